// Parallel tasks on kept thread pools, and background tasks.
#ifndef KEL_PARALLEL_H
#define KEL_PARALLEL_H

#include "kernel/kel_types.h"

// Declares two C interfaces for running work on other threads. A parallel task joins a data
// pointer, a worker function and a maximum worker count, and its workers are records that point
// back to it. A background task is a single call paired with a completion, followed through a
// request handle. Both kinds of task are opaque here, so callers reach them through these
// functions alone.
KEL_BEGIN_C

typedef struct _sysparallel_task t_sysparallel_task;
typedef struct _sysparallel_worker t_sysparallel_worker;
// The creation functions take the worker function as a plain method, so their declarations do not
// tie it to this signature.
typedef long (*t_sysparallel_workerfn)(t_sysparallel_worker* w);

struct _sysparallel_worker {
    // Must stay the first field: a pointer to the worker is then also a pointer to its object
    // header.
    t_object w_ob;
    void* data;
    t_sysparallel_workerfn workerproc;
    // Lets a running worker function ask sysparallel_task_iscancelled(w->task) without a global.
    t_sysparallel_task* task;
    long id;
    double begintime;
    double endtime;
};

enum { SYSPARALLEL_MAX_WORKERS = 64 };
enum { SYSPARALLEL_PRIORITY_DEFAULT = 0, SYSPARALLEL_PRIORITY_MEDIUM = 4, SYSPARALLEL_PRIORITY_HIGH = 8,
       // A bit apart from the levels above, so it can be combined with one: 8 | 0x20 is 0x28, or
       // 40, which still fits the char that sysparallel_task_setpriority takes.
       SYSPARALLEL_PRIORITY_TASK_LOCAL = 0x20 };

KEL_API t_sysparallel_task* sysparallel_task_new(void* data, method workerproc, long maxworkercount);
KEL_API void sysparallel_task_free(t_sysparallel_task* x);
KEL_API long sysparallel_task_execute(t_sysparallel_task* x);
KEL_API long sysparallel_task_cancel(t_sysparallel_task* x);
KEL_API long sysparallel_task_iscancelled(t_sysparallel_task* x);
KEL_API void sysparallel_task_workerproc(t_sysparallel_task* x, method workerproc);
KEL_API void sysparallel_task_data(t_sysparallel_task* x, void* data);
KEL_API long sysparallel_task_workercount(t_sysparallel_task* x, long count);
KEL_API long sysparallel_task_getworkercount(t_sysparallel_task* x);
KEL_API void sysparallel_task_setpriority(t_sysparallel_task* x, char priority);
KEL_API void sysparallel_task_setbenchmark(t_sysparallel_task* x, char on);
KEL_API void sysparallel_task_gettimes(t_sysparallel_task* x, double* begin, double* end);
KEL_API void sysparallel_task_benchprint(t_sysparallel_task* x);
KEL_API t_sysparallel_worker* sysparallel_worker_new(void* data, method workerproc, t_sysparallel_task* task);
KEL_API long sysparallel_worker_execute(t_sysparallel_worker* x);
KEL_API void sysparallel_worker_free(t_sysparallel_worker* x);
KEL_API long sysparallel_processorcount(void);
KEL_API void sysparallel_init(void);
// Threads started so far by the shared low pool (for diagnostics).
KEL_API long sysparallel_lowpool_threadcount(void);

// ---- background tasks ----
typedef struct _backgroundtask t_backgroundtask;
// The request comes in as an argument, so the function can get its userdata through
// backgroundtask_userdata.
typedef void (*t_backgroundfn)(t_object* arg, long value, t_backgroundtask* request);

KEL_API long backgroundtask_execute(t_object* arg, long value, method task, method completion,
                                    t_backgroundtask** request, void* userdata);
// Takes two messages, each a target, selector, count and atoms, where backgroundtask_execute takes
// two functions.
KEL_API long backgroundtask_execute_method(t_object* target, t_symbol* sel, long ac, t_atom* av,
                                           t_object* ctarget, t_symbol* csel, long cac, t_atom* cav,
                                           t_backgroundtask** request, void* userdata);
KEL_API long backgroundtask_cancel(t_backgroundtask* request);
KEL_API long backgroundtask_join(t_backgroundtask* request);
// This call and the next go by object, so the caller needs no kept request handle.
KEL_API void backgroundtask_purge_object(t_object* x);
KEL_API void backgroundtask_join_object(t_object* x);
KEL_API void backgroundtask_terminate(void);
KEL_API void* backgroundtask_userdata(t_backgroundtask* request);

KEL_END_C

#endif
