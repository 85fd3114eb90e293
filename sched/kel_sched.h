// Clocks, schedulers, the scheduler poll, its settings and the timer thread.
#ifndef KEL_SCHED_H
#define KEL_SCHED_H

#include "kernel/kel_types.h"
#include "sched/kel_systhread.h"

KEL_BEGIN_C

typedef struct clock t_clock;
typedef struct scheduler t_scheduler;
typedef struct qelem t_qelem;
typedef void (*t_clockfn)(void* arg);

// ---- clocks ----
KEL_API t_clock* clock_new(void* obj, method fn);
KEL_API t_clock* clock_new_withscheduler(void* obj, method fn, t_scheduler* s);
KEL_API void clock_set(t_clock* c, long time);
KEL_API void clock_xset(t_clock* c, long time);
KEL_API void clock_fset(t_clock* c, double time);
KEL_API void clock_insert(t_clock* c, double time);
KEL_API void clock_fset2(t_clock* c, double time, double offset);
KEL_API void clock_delay(t_clock* c, long delay);
KEL_API void clock_xdelay(t_clock* c, long delay);
KEL_API void clock_fdelay(t_clock* c, double delay);
KEL_API void clock_fdelay2(t_clock* c, double delay, double offset);
KEL_API void clock_unset(t_clock* c);
KEL_API void clock_xunset(t_clock* c);
KEL_API long clock_isset_nolock(t_clock* c);
KEL_API void clock_setowner(t_clock* c, t_object* owner);
KEL_API void clock_set_mainthread(t_clock* c, long flag);
KEL_API void clock_free(t_clock* c);
KEL_API void clock_getftime(double* time);
KEL_API void clock_getftime_nocache(double* time);
// The current scheduler's logical time in ms (the global scheduler's when none is current).
KEL_API double clock_returntime(void);
KEL_API void object_getftime(void* obj, double* time);
KEL_API double gettime_forobject(void* obj);
KEL_API long getschedtime(void);
KEL_API long gettime(void);
KEL_API long getexttime(void);
KEL_API long clock_getextfmt(void);

// ---- schedulers ----
KEL_API void scheduler_init(void);
KEL_API void scheduler_initclass(void);
KEL_API t_scheduler* scheduler_new(void);
KEL_API void scheduler_free(t_scheduler* s);
KEL_API t_scheduler* scheduler_getglobal(void);
KEL_API t_scheduler* scheduler_get(void);
KEL_API t_scheduler* scheduler_set(t_scheduler* s);
KEL_API t_scheduler* scheduler_fromobject(t_object* o);
KEL_API void scheduler_chaintoglobal(t_scheduler* s, long flag);
KEL_API t_clock** scheduler_getclkset(t_scheduler* s);
// Whether a clock is set whose owner is not of that class (any clock for a null class).
KEL_API long scheduler_hasclocks_besides(t_scheduler* s, t_symbol* ownerclass);
// Inside Kel: how many clocks have fired so far (a run is idle only while it stays put).
long sched_clockruns(void);
// Inside Kel: how many clock functions are running now (the run is busy meanwhile).
long sched_clocksfiring(void);
// Inside Kel: unsets every clock of the scheduler and gives it back as made (time 0, no
// owner, not run by a plug interface), its chaining kept, for another owner to take.
void scheduler_reset(t_scheduler* s);
KEL_API t_systhread_mutex scheduler_get_clock_mutex(t_scheduler* s);
KEL_API t_critical scheduler_get_timer_critical(t_scheduler* s);
KEL_API void scheduler_run(t_scheduler* s, double until);
KEL_API void scheduler_run_flags(t_scheduler* s, long flags, double until);
KEL_API void scheduler_settime(t_scheduler* s, double time);
KEL_API void scheduler_gettime(t_scheduler* s, double* time);
KEL_API void scheduler_gettime_nocache(t_scheduler* s, double* time);
KEL_API void scheduler_setaudioschedulertime(t_scheduler* s, double time);
KEL_API void scheduler_getaudioschedulertime(t_scheduler* s, double* time);
KEL_API void scheduler_shift(t_scheduler* s, double delta);
KEL_API void scheduler_purgeclocks(t_scheduler* s, t_object* owner);
KEL_API void scheduler_is_run_by_pluginterface(t_scheduler* s);
KEL_API long scheduler_any_threads_possible(void);
// The "owner" and "chaintoglobal" attributes.
KEL_API t_object* scheduler_getowner(t_scheduler* s);
KEL_API void scheduler_setowner(t_scheduler* s, t_object* owner);
KEL_API long scheduler_chaintoglobal_get(t_scheduler* s, long* ac, t_atom** av);
KEL_API long scheduler_chaintoglobal_set(t_scheduler* s, long ac, t_atom* av);

enum { SCHEDULER_RUN_NOMARK = 1, SCHEDULER_RUN_NOLOCK = 2 };

// ---- poll, settings, timer ----
KEL_API void sched_init(void);
KEL_API void sched_start(void);
KEL_API void sched_midiinit(void);
KEL_API void sched_close(void);
KEL_API void sched_poll(long flag);
KEL_API void sched_takepoll(long flag, double* time);
KEL_API long sched_setpollthrottle(long value, long* old);
KEL_API long sched_setqueuethrottle(long value, long* old);
KEL_API double sched_setslop(double value, double* old);
KEL_API void sched_stop(void);
KEL_API void sched_restart(void);
KEL_API void sched_suspend(void);
KEL_API void sched_resume(void);
KEL_API short sched_ignorecancel(short flag);
KEL_API long sched_isinpoll(void);
KEL_API long isr(void);
KEL_API long isr_set(long);
KEL_API long inisr_set(long);
KEL_API void sched_set_takeover(long flag);
KEL_API void sched_preempt(short oldoverdrive, short newoverdrive);
KEL_API void* sched_disablequeue(void* value);
KEL_API void sched_takedump(void);
KEL_API void sched_printthreads(void);
KEL_API void systimer_start(void);
KEL_API void systimer_stop(void);
KEL_API void systimer_settime(double ms);
KEL_API void systimer_signal(void);
KEL_API void systimer_pollaction(void);
KEL_API void systimer_takeaction(void);
KEL_API void systimer_notifystartiovector(void);
KEL_API double systimer_setinterval(double ms);
KEL_API double systimer_getinterval(void);
void mactimer_start(void);
void mactimer_stop(void);
void mactimer_signal(void);
long move_pthread_to_realtime_scheduling_class(void);

// Overdrive (the global object's "overdrive"): non-zero polls on the timer thread.
KEL_API void sched_setoverdrive(long flag);
KEL_API long sched_getoverdrive(void);
KEL_API long sched_isstopped(void);
KEL_API long sched_issuspended(void);
KEL_API long sched_getqueuethrottle(void);
// The event interval (ms) the application keeps: beyond it the main queue's passes are
// spaced so far apart that the application stops answering. Throttles are at least 1.
#define KEL_EVENTINTERVAL_MIN 1
#define KEL_EVENTINTERVAL_MAX 1000
// Stopping by the cancel key: 1 when the key should be ignored now.
KEL_API long sched_cancel_ignored(void);
// Disables stopping by the cancel key (the preference "disableschedstop").
KEL_API void sched_setdisablestop(long flag);
KEL_API long sched_getdisablestop(void);
// 1 while anything waits to run: a clock in the global list, a queue element or
// deferred call, or a system queue element (a headless run ends when nothing does).
KEL_API long sched_haspending(void);
// The timer thread's real-time policy: 1 when it runs under SCHED_FIFO.
KEL_API long systimer_isrealtime(void);

// The takeover record published on "__takeover"; its layout is shared with the audio framework.
typedef struct _sched_takeover {
    void (*takeaction)(void);
    void (*settakeover)(long);
    double takeovertime;
    double rate1;
    double period1;
    double rate2;
    double period2;
    double* timedummy;
    void* reserved;
    char* overdrive;
} t_sched_takeover;
KEL_API t_sched_takeover* sched_gettakeover(void);

// ---- MIDI seam ----
// The MIDI layer fills this; until then no driver is in use.
typedef struct _sched_midi_packet {
    double time;          // stamp, ms
    unsigned char* data;
    long length;
    void* port;
    void* bigdata;        // released by the MIDI layer after delivery
} t_sched_midi_packet;
typedef struct _sched_midi_seam {
    long (*driver_in_use)(void);
    long (*packet_waiting)(void);
    long (*take_packet)(t_sched_midi_packet* out);    // 1 when a packet was taken
    void (*deliver)(const t_sched_midi_packet* p, double time);
    void (*release)(t_sched_midi_packet* p);
    void (*start)(void);
    void (*stop)(void);
} t_sched_midi_seam;
KEL_API void sched_midi_seam_set(const t_sched_midi_seam* seam);

// ---- timed method calls ----
// fn(ob, sel, ac, av) at a time or after a delay on the object's scheduler (the global
// one without an object); the defer forms call it on the main thread. The atoms are
// copied. Freeing the object purges its calls.
KEL_API void schedule_initclass(void);
KEL_API void schedule(void* ob, method fn, long when, t_symbol* sel, short ac, t_atom* av);
KEL_API void schedulef(void* ob, method fn, double when, t_symbol* sel, short ac, t_atom* av);
KEL_API void schedule_delay(void* ob, method fn, long delay, t_symbol* sel, short ac, t_atom* av);
KEL_API void schedule_fdelay(void* ob, method fn, double delay, t_symbol* sel, short ac, t_atom* av);
KEL_API void schedule_defer(void* ob, method fn, long delay, t_symbol* sel, short ac, t_atom* av);
KEL_API void schedule_fdefer(void* ob, method fn, double delay, t_symbol* sel, short ac, t_atom* av);
KEL_API long schedule_isrecord(void* x);
KEL_API void schedule_purgefree(void* x);
KEL_API void schedule_free(void* x);

KEL_END_C

#endif
