// A two-key map: each first key maps to one second key and back (pointer-sized keys:
// symbols or integers).
#ifndef KEL_DATA_QUICKMAP_H
#define KEL_DATA_QUICKMAP_H

#include "kernel/kel.h"

KEL_BEGIN_C

typedef struct _quickmap {
    t_object ob;
    void* q_impl;
} t_quickmap;

KEL_API void quickmap_initclass(void);
KEL_API t_quickmap* quickmap_new(void);
KEL_API void quickmap_add(t_quickmap* x, void* key1, void* key2);
KEL_API void quickmap_drop(t_quickmap* x, void* key1, void* key2);
KEL_API t_kel_err quickmap_lookup_key1(t_quickmap* x, void* key1, void** key2);
KEL_API t_kel_err quickmap_lookup_key2(t_quickmap* x, void* key2, void** key1);
KEL_API void quickmap_readonly(t_quickmap* x, long way);

KEL_END_C

#endif
