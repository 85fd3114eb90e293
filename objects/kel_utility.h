// Small utility classes: switch, swap/fswap, random, the float box, freebang.
#ifndef KEL_UTILITY_H
#define KEL_UTILITY_H
#include "kernel/kel_types.h"

KEL_BEGIN_C

// Box classes.
KEL_API void switch_initclass(void);
KEL_API void random_initclass(void);
KEL_API void freebang_initclass(void);
// Classes made by name through the legacy factory; these also add "swap"/"fswap"
// and "f"/"float" to its table.
KEL_API void swap_initclass(void);
KEL_API void floatbox_initclass(void);

// The legacy constructors (gimme).
KEL_API void* xswap_new(t_symbol* s, long ac, t_atom* av);
KEL_API void* fswap_new(t_symbol* s, long ac, t_atom* av);
KEL_API void* real_new(t_symbol* s, long ac, t_atom* av);

KEL_END_C

#endif
