// The binding table. Each function is referred to weakly, so the table stands before
// every subsystem that defines one exists: a function Kel does not have is null.
// No header that declares these functions is included: only their addresses count.
#include "app/kel_apibinding.h"

extern "C" {
#define KEL_API_GROUP(number, routine)
#define KEL_API_ENTRY(group, fn, kind) KEL_API_DECLARE_##kind(fn)
#define KEL_API_DECLARE_EXPORTED(fn) __attribute__((weak)) void fn(void);
#define KEL_API_DECLARE_HIDDEN(fn) __attribute__((weak)) void fn(void);
#define KEL_API_DECLARE_AGAIN(fn)
#include "app/kel_apibinding.def"
#undef KEL_API_ENTRY
}

namespace {
const t_kel_apientry s_entries[] = {
#define KEL_API_ENTRY(group, fn, kind) {group, #fn, reinterpret_cast<void*>(&fn), KEL_APIENTRY_##kind},
#include "app/kel_apibinding.def"
#undef KEL_API_ENTRY
};
} // namespace

long kel_apibinding_table(const t_kel_apientry** entries) {
    if (entries) *entries = s_entries;
    return (long)(sizeof s_entries / sizeof s_entries[0]);
}
