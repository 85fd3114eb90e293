/*
 * Fills the two symbol caches a bundle needs before it builds a class: the common table, refused
 * on an ABI mismatch, and the patcher symbols, defined and interned from one list.
 */
#include "externals/glue/kel_glue.h"

KEL_BEGIN_C

long kel_abi_version(void);

t_common_symbols_table* _common_symbols = nullptr;

#define KEL_PS(var, text) t_symbol* var = nullptr;
#include "externals/glue/jpatcher_syms.def"
#undef KEL_PS

t_common_symbols_table* common_symbols_init(void) {
    if (kel_abi_version() != KEL_ABI_VERSION) return nullptr;
    _common_symbols = common_symbols_gettable();
    return _common_symbols;
}

t_symbol* jpatcher_syms_init(void) {
    t_symbol* last = nullptr;
#define KEL_PS(var, text) last = var = gensym(text);
#include "externals/glue/jpatcher_syms.def"
#undef KEL_PS
    return last;
}

KEL_END_C
