// A patcher made in code from attribute text ("@name value …").
#pragma once

#include "patcher/jpatcher.h"

namespace kelbrowser {
// The patcher ("nobox" name space) with the attributes the text gives; null when none is made.
t_jpatcher* patcher_from_text(const char* attributes);
} // namespace kelbrowser
