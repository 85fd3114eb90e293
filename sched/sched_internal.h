// Records and helpers shared by the scheduler's source files.
//
// Lock order: a scheduler's critical region, then its clock mutex. The queue lock,
// the system queue's region and the clock mutex are all released before the
// main-thread pump's lock is taken (a trigger), and the pump's lock is never held
// while work runs.
#pragma once

#include "sched/kel_sched.h"
#include "sched/kel_qelem.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <unordered_set>

struct clock {
    t_object c_ob;
    t_clock* c_next;
    void* c_arg;
    t_clockfn c_fn;
    std::atomic<t_clock**> c_list;   // read without the lock by clock_isset_nolock
    double c_fire;
    double c_due;
    std::atomic<t_scheduler*> c_sched;   // the global one once its own is freed or reset
    t_object* c_owner;
    t_qelem* c_mainthread;
    std::atomic<int> c_pending;      // requests from never-blocking threads not yet applied
};
// Allocated zero-filled by the kernel: every atomic member starts as zero.

struct scheduler {
    t_object s_ob;
    std::atomic<t_object*> s_owner;
    t_clock* s_clocks;
    std::atomic<double> s_time;
    std::atomic<double> s_audiotime;
    std::atomic<double> s_lastrun;
    std::atomic<double> s_lastgiven;
    t_systhread_mutex s_mutex;
    t_critical s_critical;
    std::atomic<intptr_t> s_chained;
    std::atomic<char> s_runbyplug;
    std::unordered_set<t_clock*>* s_made;   // its live clocks, set or not; under the registry lock
};

struct qelem {
    t_qelem* q_next;
    void* q_arg;
    t_qelemfn q_fn;
    short q_set;
    t_object* q_owner;
};

namespace kelsched {
// Function pointers of the C interface are stored and called through their real types.
template <class To, class From> inline To fn_cast(From f) { return reinterpret_cast<To>(reinterpret_cast<void (*)(void)>(f)); }
struct timespec deadline_after(double seconds);
int64_t monotonic_ns();
int64_t clock_start_ns();
void* global_critical();

// Scheduler internals used by the poll.
t_scheduler* global();
t_scheduler* list_owner(t_scheduler* s);    // the scheduler whose list and mutex hold s's clocks
bool all_chained();                         // every scheduler but the global one is chained to it
void clock_execute(t_clock* c);
void drop_list(t_scheduler* s);             // under the list's mutex
void drain_handoff();                       // caller holds the global clock mutex
void wake_timer();
void clock_setarg(t_clock* c, void* arg);
void free_owned_schedulers(t_object* x);
bool in_scheduler_run();                    // a clock function of a run or poll is running on this thread
void take_for_firing(t_scheduler* lo, t_clock* c);  // c, the head of lo's list, under its mutex
void fire_in_run(t_clock* c);               // fires with the thread marked as running clocks
bool global_clocks_pending();
bool queues_pending();
bool kernel_classes_ready();                // the kernel runs and the scheduler's classes exist
double slop();
long pollthrottle();
bool stopped();
extern std::atomic<char> g_overdrive_flag;
} // namespace kelsched
