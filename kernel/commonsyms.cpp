// Builds the common symbols table from commonsyms.def.
#include "kernel/kel.h"
#include "kernel/kel_commonsyms.h"
#include "kernel/kel_symbol.h"

#include <mutex>

t_common_symbols_table g_kel_csyms;

namespace {

// The texts end to end, each ended by its zero byte: one run of read-only bytes, with no
// table of pointers for the loader to relocate and no texts scattered over pages.
constexpr char kTexts[] =
#define KEL_COMMONSYM(field, text) text "\0"
#include "kernel/commonsyms.def"
#undef KEL_COMMONSYM
    ;
constexpr long kCount = 0
#define KEL_COMMONSYM(field, text) +1
#include "kernel/commonsyms.def"
#undef KEL_COMMONSYM
    ;
static_assert(sizeof(t_common_symbols_table) == sizeof(long) + kCount * sizeof(t_symbol*));
// No text holds a zero byte of its own: one per text, and the literal's closing one.
constexpr long zero_bytes() {
    long n = 0;
    for (char c : kTexts) n += c == 0;
    return n;
}
static_assert(zero_bytes() == kCount + 1);

std::once_flag g_once;

void fill() {
    auto** slots = reinterpret_cast<t_symbol**>(&g_kel_csyms.stablesize + 1);
    kel_gensym_literals(kTexts, kCount, slots);
    g_kel_csyms.stablesize = KEL_COMMONSYMS_HEADER;
}

// Filled as the program loads, so kernel code may use KEL_CSYM before start-up runs.
struct FillAtLoad {
    FillAtLoad() { kel_common_symbols_init(); }
} g_fill_at_load;

} // namespace

void kel_common_symbols_init(void) { std::call_once(g_once, fill); }

t_common_symbols_table* common_symbols_gettable(void) {
    kel_common_symbols_init();
    return &g_kel_csyms;
}

long common_symbols_count(void) { return kCount; }
