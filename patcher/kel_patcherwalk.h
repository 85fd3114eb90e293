// Walking patchers: the subpatchers an object holds, one at a time, and every patcher
// of every window with the subpatchers inside them.
#ifndef KEL_PATCHERWALK_H
#define KEL_PATCHERWALK_H

#include "kernel/kel.h"

KEL_BEGIN_C

// The subpatcher at *index of an object that answers "subpatcher" (null after the last);
// *index then moves on by one.
KEL_API t_object* object_subpatcher(t_object* x, long* index, void* arg);
typedef long (*t_patcher_eachfn)(t_object* patcher, void* arg);
// Calls fn on every patcher the windows show, each once; fn answers nonzero to stop.
KEL_API void patcher_eachdo(t_patcher_eachfn fn, void* arg);
long patcher_doeachdo(t_object* patcher, void* state);

KEL_END_C

#endif
