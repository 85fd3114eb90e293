// Glue every bundle carries (compiled into each bundle, hidden): its pointer to the
// application's common symbols table and its own cache of patcher-layer symbols.
#ifndef KEL_GLUE_H
#define KEL_GLUE_H

#include "kernel/kel.h"
#include "kernel/kel_commonsyms.h"

KEL_BEGIN_C

// The table pointer; null until common_symbols_init ran.
extern t_common_symbols_table* _common_symbols;
// Stores and returns the application's table; null (and nothing stored) when the
// application's kernel is of another ABI version than the one this bundle was built for.
t_common_symbols_table* common_symbols_init(void);
// Fills the ps_* cache below; returns the last symbol interned.
t_symbol* jpatcher_syms_init(void);

#define KEL_PS(var, text) extern t_symbol* var;
#include "externals/glue/jpatcher_syms.def"
#undef KEL_PS

KEL_END_C

// Slot access: _sym_float, _sym_nothing ...
#define KEL_CSYMS(field) (_common_symbols->field)

#endif
