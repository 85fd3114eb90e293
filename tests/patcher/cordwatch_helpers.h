// What the watchpoint tests read of a cord: the cord from box "obj-1" to a sink and its
// "wiretap_info" pair (number, kind; -1 -1 when unreadable).
#pragma once

#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"

#include <utility>

namespace kptest {

inline t_jpatchline* cord_to(t_jpatcher* p, const char* sink) {
    return jpatcher_getpatchline(p, jpatcher_getboxfromid(p, gensym("obj-1")), 0, jpatcher_getboxfromid(p, gensym(sink)), 0);
}

inline std::pair<long, long> info(t_jpatchline* l) {
    long ac = 0;
    t_atom* av = nullptr;
    std::pair<long, long> r{-1, -1};
    if (object_attr_getvalueof(l, gensym("wiretap_info"), &ac, &av) == KEL_ERR_NONE && ac == 2)
        r = {(long)atom_getlong(av), (long)atom_getlong(av + 1)};
    if (av) sysmem_freeptr(av);
    return r;
}

} // namespace kptest
