// Quit tasks: functions the process runs once as it quits, newest first. Any layer that
// must tidy up at the end (servers, caches, devices) installs one; the application runs
// them in its closing steps. Main thread only.
#ifndef KEL_SCHED_QUITTASK_H
#define KEL_SCHED_QUITTASK_H

#include "kernel/kel_types.h"

KEL_BEGIN_C

typedef void (*t_quittask_fn)(void* arg);
// The task's record, or null when there is no memory for it.
KEL_API void* quittask_install(t_quittask_fn fn, void* arg);
// The newest task of the function; of the function with that argument.
KEL_API void quittask_remove(t_quittask_fn fn);
KEL_API void quittask_remove2(t_quittask_fn fn, void* arg);
// Runs and forgets every task; a task installed by a running one runs next.
KEL_API void quittask_exec(void);

KEL_END_C

#endif
