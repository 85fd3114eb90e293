// Queue elements, deferred calls, the system (redraw) queue, and the main-thread
// pump that runs them.
#ifndef KEL_QELEM_H
#define KEL_QELEM_H

#include "kernel/kel_types.h"

KEL_BEGIN_C

typedef struct qelem t_qelem;
typedef struct _sysqelem t_sysqelem;
typedef void (*t_qelemfn)(void* arg);
typedef void (*t_deferfn)(t_object* target, t_symbol* s, short ac, t_atom* av);
typedef void (*t_sysqelemfn)(void* arg, t_sysqelem* e);

// ---- queue elements ----
KEL_API t_qelem* qelem_new(void* arg, method fn);
KEL_API void qelem_set(t_qelem* q);
KEL_API void qelem_front(t_qelem* q);
KEL_API void qelem_unset(t_qelem* q);
KEL_API void qelem_setowner(t_qelem* q, t_object* owner);
KEL_API void qelem_free(t_qelem* q);
KEL_API void qelem_idleset(t_qelem* q);
KEL_API void qelem_idlefront(t_qelem* q);
KEL_API void qelem_idleunset(t_qelem* q);
KEL_API void qelem_idlefree(t_qelem* q);
KEL_API void qelem_critical_enter(void);
KEL_API void qelem_critical_exit(void);
KEL_API void sched_dequeue(void);
KEL_API long sched_idledequeue(void);
KEL_API void sched_purgeqelems(t_object* owner);
KEL_API long sched_isinqueue(void);
KEL_API void sched_printqueue(void);
KEL_API long sched_serialno(void);

// ---- deferred calls ----
KEL_API void defer_init(void);
KEL_API void* defer(void* target, method fn, t_symbol* s, short ac, t_atom* av);
KEL_API void* defer_medium(void* target, method fn, t_symbol* s, short ac, t_atom* av);
KEL_API void* defer_low(void* target, method fn, t_symbol* s, short ac, t_atom* av);
KEL_API void* defer_front(void* target, method fn, t_symbol* s, short ac, t_atom* av);
KEL_API void* defer_sys_low(void* target, method fn, t_symbol* s, short ac, t_atom* av);
// Takes every deferred call aimed at the object off both queues (also the ones without owner).
KEL_API void defer_purge_target(t_object* target);

// ---- the system queue ----
KEL_API void sysqelem_initclass(void);
KEL_API t_sysqelem* sysqelem_new(void* arg, method fn);
KEL_API void sysqelem_free(t_sysqelem* e);
KEL_API void sysqelem_set(t_sysqelem* e);
KEL_API long sysqelem_unset(t_sysqelem* e);
KEL_API void sysqelem_dequeue(void);
KEL_API long sysqelem_setthrottle(long value, long* old);
// Refresh period in ms; negative -x limits the system queue to one pass per x ms.
KEL_API void sysqelem_setrefreshperiod(double ms);
KEL_API double sysqelem_getrefreshperiod(void);

// ---- the main-thread pump ----
// Requests coalesce per kind; a pass runs the low-priority queue, the system queue
// and the scheduler poll, in this order. The seams: where time comes from, how a
// pass reaches the main thread (at once, or after a one-shot delay in ms), and how a
// single function is run there at once, outside the passes and their spacing.
typedef struct _kel_pump_seam {
    double (*now)(void);                       // default systimer_gettime
    void (*post)(void);                        // queue one call of kel_pump_invoke on the main thread
    void (*post_after)(long ms);               // call kel_pump_invoke once, ms later, on the main thread
    void (*call)(void (*fn)(void*), void* arg);   // queue one call of fn(arg) on the main thread
} t_kel_pump_seam;
KEL_API void kel_pump_seam_set(const t_kel_pump_seam* seam);
KEL_API void kel_pump_invoke(void);
// Any thread: fn(arg) runs once on the main thread as soon as its loop turns, woken by
// the post itself. -1 (and nothing queued) when no loop offers the call seam.
KEL_API long kel_pump_call(void (*fn)(void*), void* arg);
KEL_API void kel_pump_seteventinterval(double ms);
KEL_API double kel_pump_geteventinterval(void);
KEL_API void kel_pump_setdebuggerstopped(long flag);
KEL_API long kel_pump_getdebuggerstopped(void);
KEL_API void kelapplication_triggerscheddequeue(void);
KEL_API void kelapplication_triggersysqelemdequeue(void);
KEL_API void kelapplication_triggerschedpoll(void);
// The wait in ms until the next pass may run (0 = post at once).
KEL_API double kel_pump_wait(void);
// Until a poster is installed requests are only recorded; the shell installs one.
KEL_API long kel_pump_pending(void);
// The cancel key (Ctrl-period here), read by the queue pass: the kernel's key state
// (CmdPeriodDown) unless another reader is given; null gives that one back.
KEL_API void sched_setcancelkeyreader(long (*reader)(void));

KEL_END_C

#endif
