// The patcher's table of hooks into the floors built on it (kel_patcher_hooks.h).
#include "patcher/kel_patcher_hooks.h"

KEL_API t_patcher_hooks* patcher_hooks(void) {
    static t_patcher_hooks table{};
    return &table;
}
