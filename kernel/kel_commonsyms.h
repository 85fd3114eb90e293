// The common symbols table: pre-made symbols that bundles read by slot
// instead of interning them again. Its layout is ABI (see commonsyms.def).
#ifndef KEL_COMMONSYMS_H
#define KEL_COMMONSYMS_H

#include "kernel/kel_types.h"

KEL_BEGIN_C

#define KEL_COMMONSYMS_HEADER 500

typedef struct _common_symbols_table {
    long stablesize;   // KEL_COMMONSYMS_HEADER
#define KEL_COMMONSYM(field, text) t_symbol* field;
#include "kernel/commonsyms.def"
#undef KEL_COMMONSYM
} t_common_symbols_table;

// The table, filled before first use; the same pointer on every call.
KEL_API t_common_symbols_table* common_symbols_gettable(void);

// Number of symbol slots in the table.
KEL_API long common_symbols_count(void);

KEL_END_C

#ifdef __cplusplus
// Kernel-internal fast access: filled when the program starts (and by mess_init).
extern t_common_symbols_table g_kel_csyms;
#define KEL_CSYM(field) (g_kel_csyms.field)
#endif

#endif
