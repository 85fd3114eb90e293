// The load-bang queue: patchers waiting for their load bangs while loading is suspended.
#ifndef KEL_LOADBANGQUEUE_H
#define KEL_LOADBANGQUEUE_H

#include "kernel/kel.h"

KEL_BEGIN_C

KEL_API void loadbang_queueobject(t_object* patcher);
KEL_API void loadbang_dequeue(void);
KEL_API void loadbang_clearqueue(void);
KEL_API void loadbang_deleteobject(t_object* patcher);
KEL_API void loadbang_patcher(t_object* patcher);
KEL_API long jpatcher_doloadbang(t_object* patcher, void* arg);
// The head of the queue (null when empty), for inspection.
KEL_API t_object* loadbang_queuehead(void);
KEL_API void loadbang_set_debug(long on);

KEL_END_C

#endif
