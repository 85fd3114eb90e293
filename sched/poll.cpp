// The scheduler poll, its settings, stopping and takeover, and the timer thread.
#include "sched/sched_internal.h"
#include "sched/sched_seam.h"

#include "kernel/kel.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <linux/futex.h>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xmmintrin.h>

using namespace kelsched;

// Delivers clocks and MIDI packets when they fall due, and runs the timer thread that notices
// them. That thread sleeps on a sequence word until the head clock's fire time, then polls by
// itself or, with overdrive off, asks the main-thread pump for a poll. sched_takepoll does the
// delivery inside the global critical region and gives up at once if another thread holds it. In a
// takeover with overdrive on, the timer is stopped and polls run at the takeover record's time
// instead. The clock list is touched under s_mutex, and a stop drops what is on it.
std::atomic<char> kelsched::g_overdrive_flag{1};

// Set when this thread's last poll found the global critical region held.
static thread_local bool t_poll_busy = false;

namespace {

// Upper bound on the passes of one sched_takepoll; a pass takes at most one MIDI packet and one
// clock.
std::atomic<long> g_pollthrottle{40};
std::atomic<long> g_queuethrottle{100};
// Lateness in milliseconds below which a clock still runs at its own due time; sched_takepoll
// makes the choice.
std::atomic<double> g_slop{25.0};
// Zero means not set yet, and mactimer_start then makes it 1.
std::atomic<double> g_interval{0.0};

// Nonzero means stopped; sched_stop raises it and sched_restart puts it back to 0.
std::atomic<int32_t> g_stop{0};
std::atomic<char> g_suspended{0};
std::atomic<char> g_takeover_flag{0};
std::atomic<char> g_inpoll{0};
std::atomic<char> g_disablestop{0};
std::atomic<char> g_cancelignore{0};
// When the ignoring of the cancel key ends, on the millisecond clock; 0 means no end is set.
std::atomic<double> g_cancelignore_until{0};
std::atomic<char> g_dialog{0};
std::atomic<void*> g_queuedisable{nullptr};
// The time a poll takes as now. The timer thread stores it before it asks for a poll, so a poll
// the main thread runs a little later still works at the time the work was found due.
std::atomic<double> g_timerpolltime{0};

double g_timedummy = 0;
// The last field points at the live overdrive flag, so a reader of the record sees a change
// without calling in. This is why the flag has to stay one byte.
t_sched_takeover g_takeover = {
    systimer_takeaction, sched_set_takeover, 0.0, 44.1, 1.0 / 44.1, 44.1, 1.0 / 44.1,
    &g_timedummy, nullptr, reinterpret_cast<char*>(&kelsched::g_overdrive_flag)};
// Code that reaches the record through the __takeover symbol depends on its layout: ten 8-byte
// fields make 80, two pointers ahead of takeovertime put it at 16, and the last field starts at 9
// * 8 = 72.
static_assert(sizeof(t_sched_takeover) == 80, "takeover record is ten 8-byte fields");
static_assert(offsetof(t_sched_takeover, takeovertime) == 16, "takeover time is the third field");
static_assert(offsetof(t_sched_takeover, overdrive) == 72, "overdrive pointer is the last field");
static_assert(sizeof(std::atomic<char>) == 1, "overdrive flag stays one byte");

// The field stays a plain double in the shared record, while the code here loads and stores it
// through this atomic view.
std::atomic<double>& takeover_time() {
    return *reinterpret_cast<std::atomic<double>*>(&g_takeover.takeovertime);
}

t_sched_midi_seam g_midi{};

// Outside code may store an outlet here to hear of suspend (0) and resume (1).
struct SuspendHolder {
    void* outlet;
} g_suspend_holder{nullptr};

void suspend_notify(t_object*, t_symbol*, short ac, t_atom* av) {
    // The outlet is read once into a local, so the null test and the call see the same pointer
    // even if the holder changes in between.
    void* o = __atomic_load_n(&g_suspend_holder.outlet, __ATOMIC_ACQUIRE);
    if (o && ac > 0) outlet_int(o, atom_getlong(av));
}

// Timer thread state. Wake-ups go through a sequence word and a futex so that
// a thread that must never block can wake the timer without taking its mutex.
std::atomic<uint32_t> g_wakeseq{0};
// Nonzero only around the futex wait, which lets wake_timer skip the system call while the timer
// is awake.
std::atomic<int> g_sleeping{0};
std::atomic<char> g_facade_started{0};
// Set once a thread start has been tried, even if it failed; wake_timer then leaves the start
// alone until mactimer_stop clears it.
std::atomic<char> g_acquired{0};
std::atomic<char> g_exit{0};
// The timer was asked for and its thread waits for its first work: every clock set, audio
// hand-off, MIDI packet and setting change wakes the timer, and the first wake-up starts the
// thread. A run that never sets a clock never starts it (nor pays its stack and arena).
std::atomic<char> g_timer_wanted{0};
std::mutex g_timer_life;   // the thread's start and stop
void timer_start_locked();
std::atomic<char> g_realtime{0};
t_systhread g_timer_thread = nullptr;
// True only while there is a thread for mactimer_stop to join.
bool g_timer_running = false;

// FUTEX_WAIT_BITSET takes an absolute deadline on the monotonic clock, where plain FUTEX_WAIT
// takes a relative one. It returns at once if the word no longer equals `expected`, so a wake-up
// that comes just before the call is not lost.
long futex_wait_abs(std::atomic<uint32_t>* word, uint32_t expected, int64_t deadline_ns) {
    struct timespec ts{ (time_t)(deadline_ns / 1000000000LL), (long)(deadline_ns % 1000000000LL) };
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected, &ts,
                   nullptr, FUTEX_BITSET_MATCH_ANY);
}
void futex_wake(std::atomic<uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT_MAX, nullptr, nullptr, 0);
}

// Sleeps until the millisecond clock reads `until` or a wake-up arrives.
// Under the real-time policy the last stretch before the deadline is spun: the
// operating system's wake-up latency then no longer adds to the clocks' lateness.
constexpr int64_t kSpinNs = 60000;

// `seq` must be read before the caller looks for work. Any wake-up after that read changes the
// word and ends the wait. With until_ms 5.0 the deadline is 5,000,000 ns past the clock's start;
// when spinning, the sleep ends at 4,940,000 ns and the loop covers the last 60,000.
void timer_wait(uint32_t seq, double until_ms) {
    int64_t deadline = clock_start_ns() + (int64_t)(until_ms * 1e6);
    bool spin = g_realtime.load(std::memory_order_relaxed) != 0;
    int64_t sleep_until = spin ? deadline - kSpinNs : deadline;
    if (monotonic_ns() < sleep_until) {
        // The sleeper raises g_sleeping and then reads the word; wake_timer changes the word and
        // then reads g_sleeping. With sequentially consistent order at least one side sees the
        // other, so the timer cannot sleep through a wake-up. Weaker ordering or swapped lines
        // would break this.
        g_sleeping.store(1, std::memory_order_seq_cst);
        if (g_wakeseq.load(std::memory_order_seq_cst) == seq) futex_wait_abs(&g_wakeseq, seq, sleep_until);
        g_sleeping.store(0, std::memory_order_relaxed);
    }
    if (spin)
        while (g_wakeseq.load(std::memory_order_acquire) == seq && monotonic_ns() < deadline) _mm_pause();
}

// Pulls the timer clock and the poll time back to the takeover time once they differ by more than
// `tolerance` milliseconds either way. With tolerance 100 and takeover time 5000, a clock at 5100
// is left alone and one at 5101 is set to 5000.
void keep_in_step(double tolerance) {
    double tt = takeover_time().load(std::memory_order_relaxed);
    double d = mactimer_gettime() - tt;
    if (d > tolerance || d < -tolerance) {
        g_timerpolltime.store(tt, std::memory_order_relaxed);
        mactimer_settime(tt);
    }
}

void* mactimer_isr(void*) {
    // A refusal is only reported: the thread carries on under ordinary scheduling, and timer_wait
    // then does not spin.
    if (move_pthread_to_realtime_scheduling_class() != 0)
        std::fprintf(stderr, "mactimer: move_pthread_to_realtime_scheduling_class failed!\n");
    systhread_timerstacksetup();
    t_scheduler* g = global();
    g_timerpolltime.store(mactimer_gettime(), std::memory_order_relaxed);
    systhread_mutex_lock(g->s_mutex);
    while (!g_exit.load(std::memory_order_acquire)) {
        // Read ahead of the hand-off, the MIDI test and the clock list, so work that arrives after
        // any of these looks changes the word and cuts the wait short.
        uint32_t seq = g_wakeseq.load(std::memory_order_seq_cst);
        drain_handoff();
        bool midi = g_midi.packet_waiting && g_midi.packet_waiting();
        double now = mactimer_gettime();
        // Milliseconds until the head clock fires, for example 2.5 for a fire time of 1010.5 at
        // 1008. An empty list waits 5000, which is also the longest wait; after it the loop simply
        // looks again.
        double wait = g->s_clocks ? g->s_clocks->c_fire - now : 5000;
        if (wait > 5000) wait = 5000;
        if (!midi && wait > 0) {
            systhread_mutex_unlock(g->s_mutex);
            timer_wait(seq, now + wait);
            systhread_mutex_lock(g->s_mutex);
            continue;
        }
        // Noted before the dispatch, since sched_poll reads this value and not the clock.
        g_timerpolltime.store(now, std::memory_order_relaxed);
        if (g_overdrive_flag.load(std::memory_order_relaxed)) {
            // The mutex is not held across the poll, because sched_takepoll locks s_mutex itself.
            systhread_mutex_unlock(g->s_mutex);
            systimer_pollaction();
            // While another thread holds the region, retry each millisecond rather
            // than spin at real-time priority against the holder.
            if (t_poll_busy) timer_wait(g_wakeseq.load(std::memory_order_seq_cst), mactimer_gettime() + 1.0);
            systhread_mutex_lock(g->s_mutex);
        } else {
            systhread_mutex_unlock(g->s_mutex);
            kelapplication_triggerschedpoll();
            // Gives the main thread up to one millisecond to run the poll before the loop looks
            // again. The wait uses the `seq` from the top of the loop, so a wake-up since then
            // ends it at once.
            timer_wait(seq, now + 1.0);
            systhread_mutex_lock(g->s_mutex);
        }
    }
    systhread_mutex_unlock(g->s_mutex);
    return nullptr;
}

} // namespace

// ---- internals ----

void kelsched::wake_timer() {
    // The word has to change before g_sleeping is read; timer_wait relies on that order.
    g_wakeseq.fetch_add(1, std::memory_order_seq_cst);
    if (g_sleeping.load(std::memory_order_seq_cst)) futex_wake(&g_wakeseq);
    // The first wake-up after mactimer_start creates the thread. The flag is tested again under
    // the mutex because another waker may have started the thread, or mactimer_stop may have
    // withdrawn the request, in the meantime.
    if (g_timer_wanted.load(std::memory_order_acquire) && !g_acquired.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> g(g_timer_life);
        if (g_timer_wanted.load(std::memory_order_relaxed)) timer_start_locked();
    }
}
double kelsched::slop() { return g_slop.load(std::memory_order_relaxed); }
long kelsched::pollthrottle() { return g_pollthrottle.load(std::memory_order_relaxed); }
bool kelsched::stopped() { return g_stop.load(std::memory_order_acquire) != 0; }

// ---- settings ----

KEL_API long sched_setpollthrottle(long value, long* old) {
    long o = g_pollthrottle.load();
    if (old) *old = o;
    if (value != -1) g_pollthrottle.store(value);
    return o;
}
KEL_API long sched_setqueuethrottle(long value, long* old) {
    long o = g_queuethrottle.load();
    if (old) *old = o;
    if (value != -1) g_queuethrottle.store(value);
    return o;
}
KEL_API long sched_getqueuethrottle(void) { return g_queuethrottle.load(std::memory_order_relaxed); }
KEL_API double sched_setslop(double value, double* old) {
    double o = g_slop.load();
    if (old) *old = o;
    if (value != -1.0) g_slop.store(value);
    return o;
}
// The stored interval is at least 1, but the caller's own value is returned: 0.5 stores 1 and
// returns 0.5.
KEL_API double systimer_setinterval(double ms) {
    g_interval.store(ms > 1 ? ms : 1);
    return ms;
}
KEL_API double systimer_getinterval(void) { return g_interval.load(); }
// Nonzero lets the timer thread poll directly; zero makes it ask for polls through
// kelapplication_triggerschedpoll.
KEL_API void sched_setoverdrive(long flag) {
    g_overdrive_flag.store(flag ? 1 : 0);
    wake_timer();
}
KEL_API long sched_getoverdrive(void) { return g_overdrive_flag.load(std::memory_order_relaxed); }
// A non-null value holds the low-priority queue back in sched_dequeue. The previous value is
// returned, so a caller can put it back afterwards.
KEL_API void* sched_disablequeue(void* value) { return g_queuedisable.exchange(value); }
KEL_API void sched_setdisablestop(long flag) { g_disablestop.store(flag ? 1 : 0); }
KEL_API long sched_getdisablestop(void) { return g_disablestop.load(); }
KEL_API t_sched_takeover* sched_gettakeover(void) { return &g_takeover; }
// The record is copied, so the caller's own need not outlive the call. Null clears the functions,
// which is why each use tests its pointer first.
KEL_API void sched_midi_seam_set(const t_sched_midi_seam* seam) { g_midi = seam ? *seam : t_sched_midi_seam{}; }
void* sched_queuedisabled_value() { return g_queuedisable.load(std::memory_order_relaxed); }

// ---- lifecycle ----

KEL_API void sched_init(void) {
    scheduler_init();
    sysqelem_initclass();
    // Outside callers find these by name.
    gensym("sched_start")->s_thing = reinterpret_cast<void*>(&systimer_start);
    gensym("sched_disablequeue")->s_thing = reinterpret_cast<void*>(&sched_disablequeue);
    gensym("__takeover")->s_thing = &g_takeover;
    gensym("##suspend##")->s_thing = &g_suspend_holder;
    gensym("##_initialenable_##")->s_thing = reinterpret_cast<void*>(intptr_t(1));
}
KEL_API void sched_start(void) { systimer_start(); }
KEL_API void sched_midiinit(void) { if (g_midi.start) g_midi.start(); }
KEL_API void sched_close(void) {
    systimer_stop();
    if (g_midi.stop) g_midi.stop();
}

// ---- the poll ----

KEL_API void sched_poll(long flag) {
    // Polls at the time last noted in g_timerpolltime, not at the clock's present reading.
    double t = g_timerpolltime.load(std::memory_order_relaxed);
    sched_takepoll(flag, &t);
}

// Runs the work due at one fixed time T. Callers on the timer side pass flag 0, which also
// prepares the stack; a nonzero flag wakes the timer afterwards if clocks remain. A null `ptime`
// falls back to g_timerpolltime.
KEL_API void sched_takepoll(long flag, double* ptime) {
    t_scheduler* g = global();
    double T = ptime ? *ptime : g_timerpolltime.load(std::memory_order_relaxed);
    long budget = pollthrottle();
    bool audio = systhread_isaudiothread();
    // While stopped, clocks set since the stop are taken in and dropped instead of fired, so they
    // do not pile up for the restart.
    if (stopped()) {
        systhread_mutex_lock(g->s_mutex);
        drain_handoff();
        drop_list(g);
        systhread_mutex_unlock(g->s_mutex);
        return;
    }
    if (flag == 0) systhread_timerstacksetup();
    // Never waits for the region. t_poll_busy tells the timer loop on this same thread that
    // nothing ran, so it pauses before it tries again.
    if (critical_tryenter(g->s_critical) != 0) {
        t_poll_busy = true;
        return;
    }
    t_poll_busy = false;
    // Sets the scheduler's logical time, which can differ from the real clock during a poll. The
    // audio time follows only when the audio thread runs the poll.
    auto settime = [&](double v) {
        g->s_time.store(v, std::memory_order_relaxed);
        if (audio) g->s_audiotime.store(v, std::memory_order_relaxed);
    };
    settime(T);
    g->s_lastrun.store(mactimer_gettime(), std::memory_order_relaxed);
    serial_advance();
    g_inpoll.store(1, std::memory_order_relaxed);
    bool driver = g_midi.driver_in_use && g_midi.driver_in_use();
    double sl = slop();
    // T does not move during the loop, so a clock set by a running one fires in this poll only if
    // its fire time is not past T. The budget ends a poll whose clocks keep setting themselves
    // due.
    for (long i = 0; i < budget; ++i) {
        settime(T);
        bool delivered = false;
        if (driver && g_midi.take_packet) {
            t_sched_midi_packet p{};
            if (g_midi.take_packet(&p)) {
                // A packet stamped more than 1000 ms before T is treated as arriving now. With T
                // at 5000, a stamp of 3999 becomes 5000 while 4500 is kept.
                double when = p.time < T - 1000 ? T : p.time;
                if (g_midi.deliver) g_midi.deliver(&p, when);
                if (g_midi.release) g_midi.release(&p);
                settime(T);
                delivered = true;
            }
        }
        systhread_mutex_lock(g->s_mutex);
        drain_handoff();
        t_clock* c = g->s_clocks;
        if (c && c->c_fire <= T) {
            // A clock late by less than the slop sees its own due time, so small delays do not
            // shift its timing. With slop 25 and T 1000, a fire time of 980 is 20 late and runs at
            // c_due; 970 is 30 late and runs at T. Exactly 25 late also runs at T.
            settime(sl > (T - c->c_fire) ? c->c_due : T);
            take_for_firing(g, c);
            // The clock is off the list by now and runs without s_mutex, though still inside the
            // critical region.
            systhread_mutex_unlock(g->s_mutex);
            fire_in_run(c);
        } else {
            systhread_mutex_unlock(g->s_mutex);
            // Ends the poll when a pass found neither a packet nor a due clock; after a packet it
            // goes round again, as more may be waiting.
            if (!delivered) break;
        }
    }
    // Clocks may have set the time back to their due times, so it returns to T before the region
    // is left.
    settime(T);
    g_inpoll.store(0, std::memory_order_relaxed);
    if (flag) {
        systhread_mutex_lock(g->s_mutex);
        // The main thread ran this poll, so the timer has to work out its wait again from the new
        // head clock.
        bool remain = g->s_clocks != nullptr;
        if (remain) wake_timer();
        systhread_mutex_unlock(g->s_mutex);
    }
    critical_exit(g->s_critical);
}

KEL_API long sched_isinpoll(void) {
    // A thread running a scheduler of its own is inside that run, timer thread or not.
    if (in_scheduler_run()) return 1;
    // Where other threads may run the scheduler, only the timer thread counts as inside the poll;
    // otherwise the main thread does while g_inpoll is set.
    if (scheduler_any_threads_possible()) return systhread_istimerthread();
    return systhread_ismainthread() && g_inpoll.load(std::memory_order_relaxed) ? 1 : 0;
}
KEL_API long isr(void) { return systhread_istimerthread(); }
KEL_API long isr_set(long) { postf("isr_set: not supported!"); return 0; }
KEL_API long inisr_set(long) { postf("inisr_set: not supported!"); return 0; }

// ---- stopping, suspending ----

KEL_API void sched_stop(void) {
    // Only the call that takes the count from 0 to 1 goes on, so a repeated stop drops no list and
    // shows no second alert. A higher count still reads as stopped.
    if (g_stop.fetch_add(1, std::memory_order_acq_rel) + 1 != 1) return;
    g_stop.store(1, std::memory_order_release);
    t_scheduler* g = global();
    systhread_mutex_lock(g->s_mutex);
    drain_handoff();
    drop_list(g);
    systhread_mutex_unlock(g->s_mutex);
    // The alert is shown on the main thread; other threads send it there through the low-priority
    // queue.
    if (systhread_ismainthread()) alert("Choose Resume to restart the scheduler.");
    else defer_low(nullptr, fn_cast<method>(+[](t_object*, t_symbol*, short, t_atom*) {
                       alert("Choose Resume to restart the scheduler.");
                   }), nullptr, 0, nullptr);
}
// Clears the count however many stops were made. Clocks dropped by the stop are not brought back.
KEL_API void sched_restart(void) { g_stop.store(0, std::memory_order_release); }
KEL_API long sched_isstopped(void) { return stopped() ? 1 : 0; }
// The atom may live on this stack because the deferred call copies it. The notice is queued even
// on the main thread, so it arrives after this function returns.
static void suspend_change(long resumed) {
    g_suspended.store(resumed ? 0 : 1);
    t_atom a;
    atom_setlong(&a, resumed);
    defer_low(nullptr, fn_cast<method>(suspend_notify), nullptr, 1, &a);
}
KEL_API void sched_suspend(void) { suspend_change(0); }
KEL_API void sched_resume(void) { suspend_change(1); }
KEL_API long sched_issuspended(void) { return g_suspended.load(); }

// Nonzero ignores the cancel key with no end; zero lets the ignoring run out. The result is the
// flag given by the previous call, as 0 or 1.
KEL_API short sched_ignorecancel(short flag) {
    if (flag) {
        g_cancelignore.store(1);
        g_cancelignore_until.store(0);
    } else {
        // Cleared one second later, so the key press that closed a dialog does not stop the scheduler.
        g_cancelignore_until.store(mactimer_gettime() + 1000);
    }
    return (short)g_dialog.exchange(flag ? 1 : 0);
}

KEL_API long sched_cancel_ignored(void) {
    if (!g_cancelignore.load()) return 0;
    double until = g_cancelignore_until.load();
    // The grace time is checked only when somebody asks. If the flag was cleared at 2000, the end
    // is 3000, and the first query at or after that drops the ignore mark.
    if (until > 0 && mactimer_gettime() >= until) {
        g_cancelignore.store(0);
        return 0;
    }
    return 1;
}

// ---- takeover ----

KEL_API void sched_set_takeover(long flag) {
    // With overdrive on, the timer stops first and the takeover time then starts from the clock's
    // reading. On the way back the clock is set from the takeover time before the timer starts, so
    // scheduler time runs on without a jump. A repeated call with the same state changes nothing.
    if (flag && !g_takeover_flag.load()) {
        if (sched_getoverdrive()) systimer_stop();
        takeover_time().store(mactimer_gettime());
        g_takeover_flag.store(1);
    } else if (!flag && g_takeover_flag.load()) {
        if (sched_getoverdrive()) {
            systimer_settime(takeover_time().load());
            systimer_start();
        }
        g_takeover_flag.store(0);
    }
}

// Handles an overdrive change during a takeover with the same hand-overs as sched_set_takeover.
// Two values that are both zero or both nonzero change nothing.
KEL_API void sched_preempt(short oldod, short newod) {
    if (!g_takeover_flag.load()) return;
    if (oldod && !newod) {
        systimer_settime(takeover_time().load());
        systimer_start();
    } else if (!oldod && newod) {
        systimer_stop();
        takeover_time().store(mactimer_gettime());
    }
}

// Polls at the takeover time after bringing a clock more than 100 ms off back into line. Without
// overdrive it does nothing.
KEL_API void systimer_takeaction(void) {
    if (!sched_getoverdrive()) return;
    keep_in_step(100);
    double t = takeover_time().load();
    sched_takepoll(0, &t);
}
KEL_API void systimer_notifystartiovector(void) { keep_in_step(1); }

// ---- dump ----

KEL_API void sched_takedump(void) {
    t_scheduler* g = global();
    postf("time %.4f", g->s_time.load());
    // Held for the whole walk, so the list cannot change between one line printed and the next.
    systhread_mutex_lock(g->s_mutex);
    long i = 1;
    for (t_clock* c = g->s_clocks; c; c = c->c_next, ++i) postf("%3ld: t %8.2f %8.2f", i, c->c_fire, c->c_due);
    systhread_mutex_unlock(g->s_mutex);
}
KEL_API void sched_printthreads(void) {}

// ---- the timer facade ----

KEL_API void systimer_start(void) {
    // The flag makes start and stop repeatable: a second start, or a stop without a start, returns
    // at once.
    if (g_facade_started.load()) return;
    gensym("systimer_notifystartiovector")->s_thing = reinterpret_cast<void*>(&systimer_notifystartiovector);
    mactimer_start();
    g_facade_started.store(1);
}
KEL_API void systimer_stop(void) {
    if (!g_facade_started.load()) return;
    mactimer_stop();
    g_facade_started.store(0);
}
// Clock and poll time move together. The wake-up makes the timer drop a wait computed against the
// old clock.
KEL_API void systimer_settime(double ms) {
    g_timerpolltime.store(ms);
    mactimer_settime(ms);
    wake_timer();
}
KEL_API void systimer_signal(void) { mactimer_signal(); }
KEL_API void systimer_pollaction(void) { sched_poll(0); }
KEL_API long systimer_isrealtime(void) { return g_realtime.load(); }

void mactimer_signal(void) { wake_timer(); }

namespace {
// The caller holds g_timer_life. The request is used up here, so later wake-ups do not come back
// to it.
void timer_start_locked() {
    if (g_acquired.load()) return;
    g_timer_wanted.store(0, std::memory_order_relaxed);
    // Must be 0 before the thread exists, as its loop tests the flag first.
    g_exit.store(0);
    long err = systhread_create(mactimer_isr, nullptr, 0, 0, 0, &g_timer_thread);
    if (err) errorf("mactimer thread could not be created: %ld", err);
    else g_timer_running = true;
    // Also set when creation failed, so there is one attempt per mactimer_start; g_timer_running
    // stays false and there is nothing to join.
    g_acquired.store(1, std::memory_order_release);
}
} // namespace

// Only records that a timer is wanted; wake_timer creates the thread when there is work. A second
// call returns early.
void mactimer_start(void) {
    std::unique_lock<std::mutex> g(g_timer_life);
    if (g_acquired.load() || g_timer_wanted.load()) return;
    mactimer_init();
    t_scheduler* s = global();
    if (g_interval.load() == 0) g_interval.store(1);
    // The time the thread would have noted as it started, for polls before it does.
    g_timerpolltime.store(mactimer_gettime(), std::memory_order_relaxed);
    g_timer_wanted.store(1, std::memory_order_release);
    // wake_timer locks this same mutex. It may also be called with s_mutex held, as sched_takepoll
    // does, so s_mutex must not be taken while g_timer_life is held here.
    g.unlock();
    // Clocks set before the start (or a packet already waiting) are work now.
    systhread_mutex_lock(s->s_mutex);
    bool waiting = s->s_clocks != nullptr || (g_midi.packet_waiting && g_midi.packet_waiting());
    systhread_mutex_unlock(s->s_mutex);
    if (waiting) wake_timer();
}

// The caller must not hold s_mutex: a running timer thread takes it again before it tests the exit
// flag, so the join would never end. Nor may the timer thread itself call this, since it would
// join itself.
void mactimer_stop(void) {
    std::lock_guard<std::mutex> g(g_timer_life);
    g_timer_wanted.store(0);
    g_acquired.store(0);
    // The flag goes up before the word changes, so a wait ended by that change finds it set.
    g_exit.store(1, std::memory_order_release);
    g_wakeseq.fetch_add(1, std::memory_order_seq_cst);
    if (g_sleeping.load(std::memory_order_seq_cst)) futex_wake(&g_wakeseq);
    if (g_timer_running) {
        systhread_join(g_timer_thread, nullptr);
        g_timer_thread = nullptr;
        g_timer_running = false;
    }
    g_exit.store(0);
}

long move_pthread_to_realtime_scheduling_class(void) {
    struct sched_param sp{};
    // High enough to preempt ordinary work, below the kernel's own threads and typical audio servers.
    sp.sched_priority = sched_get_priority_max(SCHED_FIFO) > 70 ? 70 : sched_get_priority_max(SCHED_FIFO);
    int err = pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);
    // timer_wait spins only when this is 1, so a thread left under ordinary scheduling does not
    // burn the processor before its deadlines.
    g_realtime.store(err == 0 ? 1 : 0);
    return err;
}
