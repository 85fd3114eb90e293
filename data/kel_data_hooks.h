// Points where the data layer calls into layers built after it. Each hook has a harmless
// default (null: the call is left out, as the comment says); the owning layer fills it
// once during start-up, before the call can happen.
#ifndef KEL_DATA_HOOKS_H
#define KEL_DATA_HOOKS_H

#include "kernel/kel.h"

KEL_BEGIN_C

typedef struct _data_hooks {
    // The files layer: the system path of a folder id (out holds 2048 bytes); 0, or
    // nonzero when there is no such folder. Unset, a document read by folder id finds none.
    long (*folder_toposix)(short folder, char* out);
    // The named defaults: a class's prototype holds an attribute with a named default.
    void (*named_default_found)(t_class* c, t_attr* attr);
} t_data_hooks;

// The one table; fields may be replaced during start-up.
KEL_API t_data_hooks* data_hooks(void);

KEL_END_C

#endif
