// The matrix layer, reached through the object bound to "plenko": its bundle is loaded on
// first use, its objects made by class name, and its matrices found by name.
#pragma once

#include "kernel/kel.h"

#ifdef __cplusplus
extern "C" {
#endif

// A matrix's description as "getinfo" gives it and "setinfo" takes it: the cell type, the
// planes per cell, the dimensions and the byte distance between neighbours along each.
#define KEL_PLK_MAXDIMS 8
typedef struct _plk_matrix_info {
    t_symbol* type;
    long planecount;
    long dimcount;
    long dim[KEL_PLK_MAXDIMS];
    long dimstride[KEL_PLK_MAXDIMS];
    long size;
} t_plk_matrix_info;

// 0 once the layer is there (loading it through the placeholder when needed), else -1.
KEL_API t_kel_err obex_plk_init(void);
// An object of the layer's class; the first argument is unused and should be null.
KEL_API void* plk_object_new_imp(void* p, t_symbol* classname, long ac, t_atom* av);
KEL_API t_kel_err plk_attr_setlong(void* x, t_symbol* name, t_atom_long value);
// The matrix registered under the name, or null.
KEL_API void* plk_matrix_findregistered(t_symbol* name);

#ifdef __cplusplus
}
#endif
