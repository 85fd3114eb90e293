// A dictionary as the JSON text the patcher files hold ("" when it cannot be written).
#pragma once

#include "data/dictionary.h"

#include <string>

namespace keltest {

inline std::string json_of(t_dictionary* d) {
    t_handle h = nullptr;
    if (dictionary_serializeblob(d, &h) != 0 || !h) return "";
    std::string s(*h);
    sysmem_freehandle(h);
    return s;
}

} // namespace keltest
