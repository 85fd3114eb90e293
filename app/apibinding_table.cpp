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
// The names end to end, each ended by its zero byte, and each entry the offset of its own:
// no pointer to a name for the loader to relocate at every start, half the table to write.
constexpr char kNames[] =
#define KEL_API_ENTRY(group, fn, kind) #fn "\0"
#include "app/kel_apibinding.def"
#undef KEL_API_ENTRY
    ;

constexpr unsigned kNameCount = 0
#define KEL_API_ENTRY(group, fn, kind) +1
#include "app/kel_apibinding.def"
#undef KEL_API_ENTRY
    ;

// Where each name starts, counted out of the names themselves.
struct Offsets {
    unsigned at[kNameCount];
};
constexpr Offsets offsets() {
    Offsets o{};
    unsigned p = 0;
    for (unsigned i = 0; i < kNameCount; ++i) {
        o.at[i] = p;
        while (kNames[p]) ++p;
        ++p;
    }
    return o;
}
constexpr Offsets kOffsets = offsets();
// No name holds a zero byte of its own: one per name, and the literal's closing one.
constexpr unsigned zero_bytes() {
    unsigned n = 0;
    for (char c : kNames) n += c == 0;
    return n;
}
static_assert(zero_bytes() == kNameCount + 1);

enum : unsigned {
#define KEL_API_ENTRY(group, fn, kind) kEntry_##group##_##fn##_##kind,
#include "app/kel_apibinding.def"
#undef KEL_API_ENTRY
};

const t_kel_apientry s_entries[] = {
#define KEL_API_ENTRY(group, fn, kind) \
    {reinterpret_cast<void*>(&fn), kOffsets.at[kEntry_##group##_##fn##_##kind], group, KEL_APIENTRY_##kind},
#include "app/kel_apibinding.def"
#undef KEL_API_ENTRY
};
static_assert(sizeof s_entries / sizeof s_entries[0] == kNameCount);
} // namespace

long kel_apibinding_table(const t_kel_apientry** entries) {
    if (entries) *entries = s_entries;
    return (long)(sizeof s_entries / sizeof s_entries[0]);
}

const char* kel_apientry_name(const t_kel_apientry* entry) { return entry ? kNames + entry->name : ""; }
