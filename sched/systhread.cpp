// Thin layer over POSIX threads, plus the monotonic millisecond clock.
#include "sched/kel_systhread.h"
#include "sched/sched_internal.h"
#include "sched/sched_seam.h"

#include <atomic>
#include <cerrno>
#include <cfenv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <xmmintrin.h>
#include <pmmintrin.h>

namespace {

// Meaningful only once g_main_known reads true: systhread_init writes this first and then releases
// the flag.
pthread_t g_main_thread;
std::atomic<bool> g_main_known{false};
// Serialises lazy creation in systhread_mutex_newlock. Its static initialiser makes it usable even
// from constructors that run before main().
pthread_mutex_t g_creation_lock = PTHREAD_MUTEX_INITIALIZER;
// Zero means not looked up yet; after the first lookup the cached size is kept, so a later change
// of the limit is not seen.
std::atomic<long> g_main_stacksize{0};

// Per-thread marks: the lowest safe stack address of a thread that has run
// scheduler work away from the main thread, and the audio nesting counter.
thread_local uintptr_t t_timer_mark = 0;
// A count rather than a flag, so begin/end pairs may nest: after two begins and one end it is 1
// and the thread still counts as audio.
thread_local long t_audio_count = 0;

// Carries the start arguments on the heap, because systhread_create may return before the new
// thread reads them. Once pthread_create succeeds the new thread owns the record and frees it; if
// it fails the creator does.
struct StartRecord {
    t_systhread_fn fn;
    void* arg;
    long priority;
};

void* thread_proc(void* p) {
    StartRecord rec = *static_cast<StartRecord*>(p);
    std::free(p);
    // Zero leaves the thread with the scheduling it was created with. The thread sets its own
    // priority, so this happens before fn sees any work.
    if (rec.priority) systhread_setpriority(systhread_self(), rec.priority);
    systhread_eliminatedenormals();
    void* result = rec.fn(rec.arg);
    // The mark is thread-local, so only the thread itself can tell that systhread_timerstacksetup
    // was called on it, and the cleanup has to run here, after fn has returned.
    if (t_timer_mark) kelsched::outlet_thread_destroy();
    return result;
}

// Records the main thread before main() runs, in case start-up never calls systhread_init.
const int s_early = (systhread_init(), 0);

long stacksize_this_thread(bool main) {
    if (main) {
        long v = g_main_stacksize.load(std::memory_order_relaxed);
        if (v) return v;
        struct rlimit rl;
        // Eight megabytes stands in when the limit can't be read, is zero or is unlimited, since
        // none of those gives a size to subtract from an address.
        v = 8388608;
        if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != 0 && rl.rlim_cur != RLIM_INFINITY)
            v = (long)rl.rlim_cur;
        g_main_stacksize.store(v, std::memory_order_relaxed);
        return v;
    }
    // Other threads are asked for their real attributes on every call, with no caching, as each
    // may have a different size. If the query fails, size stays 0 and 524288 is returned.
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    return size ? (long)size : 524288;
}

} // namespace

// ---- threads ----

KEL_API long systhread_create(t_systhread_fn fn, void* arg, unsigned long, long priority, long, t_systhread* thread) {
    auto* rec = static_cast<StartRecord*>(std::malloc(sizeof(StartRecord)));
    if (!rec) return -1;
    rec->fn = fn;
    rec->arg = arg;
    rec->priority = priority;
    pthread_t th;
    int err = pthread_create(&th, nullptr, thread_proc, rec);
    if (err) {
        std::free(rec);
        if (thread) *thread = nullptr;
        return err;
    }
    // A caller that takes the handle must later join or detach it. Without a handle nobody could,
    // so the thread is detached at once and its resources go when it ends.
    if (thread) *thread = reinterpret_cast<t_systhread>(th);
    else pthread_detach(th);
    return 0;
}

KEL_API long systhread_join(t_systhread thread, unsigned int* retval) {
    if (!thread) return -1;
    void* rv = nullptr;
    int err = pthread_join(reinterpret_cast<pthread_t>(thread), &rv);
    // Only the low 32 bits of the thread's result are kept: a thread ending with systhread_exit(5)
    // gives 5, and one ending with -1 gives 4294967295. After a failed join the value is 0.
    if (retval) *retval = (unsigned int)(uintptr_t)rv;
    return err;
}

KEL_API long systhread_detach(t_systhread thread) { return pthread_detach(reinterpret_cast<pthread_t>(thread)); }
KEL_API void systhread_exit(long status) { pthread_exit(reinterpret_cast<void*>(status)); }
KEL_API long systhread_terminate(t_systhread) { return 0; }

KEL_API void systhread_sleep(long ms) {
    // Positive values are milliseconds and negative ones microseconds: 1500 becomes 1500000 us,
    // split into 1 s and 500000000 ns, while -250 sleeps 250 us. Zero returns without sleeping.
    long long us = ms > 0 ? (long long)ms * 1000 : -(long long)ms;
    if (us <= 0) return;
    struct timespec ts{ (time_t)(us / 1000000), (long)(us % 1000000) * 1000 };
    // nanosleep writes the time left back into ts, so a signal only interrupts the sleep and the
    // next turn finishes the remainder.
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {}
}

KEL_API t_systhread systhread_self(void) { return reinterpret_cast<t_systhread>(pthread_self()); }

KEL_API long systhread_setpriority(t_systhread thread, long priority) {
    pthread_t th = reinterpret_cast<pthread_t>(thread);
    int policy;
    struct sched_param sp;
    int err = pthread_getschedparam(th, &policy, &sp);
    if (err) return err;
    if (priority < -30) priority = -30;
    if (priority > 30) priority = 30;
    // The scale of -30 to 30 is stretched over the range of the thread's current policy, which is
    // not changed. With a range of 1 to 99, -30 gives 1, 0 gives 50 and 30 gives 99; a policy with
    // a single priority gives that one whatever is asked.
    int lo = sched_get_priority_min(policy), hi = sched_get_priority_max(policy);
    double x = (priority + 30) / 60.0;
    sp.sched_priority = (int)((1 - x) * lo + x * hi);
    return pthread_setschedparam(th, policy, &sp);
}

KEL_API long systhread_getpriority(t_systhread thread) {
    int policy;
    struct sched_param sp;
    if (pthread_getschedparam(reinterpret_cast<pthread_t>(thread), &policy, &sp)) return 0;
    int lo = sched_get_priority_min(policy), hi = sched_get_priority_max(policy);
    // The normal policy has a single priority; the scale collapses to its middle.
    if (hi <= lo) return 0;
    double x = double(sp.sched_priority - lo) / double(hi - lo);
    // Inverse of the mapping in systhread_setpriority, for a range of 1 to 99: 50 gives 0 and 99
    // gives 30. Both directions truncate, so a priority of 10 is stored as 66 and read back as 9.
    return (long)(30 * x - 30 * (1 - x));
}

KEL_API long systhread_ismainthread(void) {
    // The acquire pairs with the release in systhread_init, so g_main_thread is compared only
    // after it has been written. Before that every thread gets 0.
    return g_main_known.load(std::memory_order_acquire) && pthread_equal(pthread_self(), g_main_thread) ? 1 : 0;
}
KEL_API long systhread_istimerthread(void) { return t_timer_mark ? 1 : 0; }
KEL_API long systhread_isaudiothread(void) { return t_audio_count ? 1 : 0; }
KEL_API long systhread_markasaudiothread_begin(void) { ++t_audio_count; return 0; }
KEL_API long systhread_markasaudiothread_end(void) { --t_audio_count; return 0; }

KEL_API void systhread_eliminatedenormals(void) {
    // Comes first because it resets the whole floating-point environment, which could clear the
    // two modes set below. All of this is per-thread state, so it affects the calling thread only.
    std::fesetenv(FE_DFL_ENV);
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
}

long systhread_getstacksize(void) { return stacksize_this_thread(systhread_ismainthread()); }

void* systhread_getstackbase(void) {
    // Through an integer: the address of a local may not leave the function as a pointer.
    uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // Steps down from the current frame by the stack size, then back up by a 65536-byte margin.
    // With a stack of 8388608 bytes the result lies 8323072 bytes below this frame.
    return reinterpret_cast<void*>(here - uintptr_t(systhread_getstacksize()) + 65536);
}

void systhread_timerstacksetup(void) {
    // The main thread is never marked, and a second call keeps the first mark. A nonzero mark is
    // also what makes systhread_istimerthread answer 1 and thread_proc run its outlet cleanup.
    if (systhread_ismainthread() || t_timer_mark) return;
    char here;
    t_timer_mark = reinterpret_cast<uintptr_t>(&here) - systhread_getstacksize() + 65536;
}

void systhread_init(void) {
    // Whichever thread calls this becomes the main thread for all later checks. The identity must
    // be stored before the flag is released, or a reader could compare against an unset value.
    g_main_thread = pthread_self();
    g_main_known.store(true, std::memory_order_release);
}

// ---- mutexes ----

KEL_API long systhread_mutex_new(t_systhread_mutex* pmutex, long flags) {
    if (!pmutex) return -1;
    auto* m = static_cast<pthread_mutex_t*>(std::calloc(1, sizeof(pthread_mutex_t)));
    if (!m) return -1;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Recursive wins if both flags are given; with neither, a thread that locks the mutex twice
    // deadlocks against itself.
    if (flags & SYSTHREAD_MUTEX_RECURSIVE) pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    else if (flags & SYSTHREAD_MUTEX_ERRORCHECK) pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    else pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_NORMAL);
    int err = pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
    if (err) { std::free(m); *pmutex = nullptr; return err; }
    *pmutex = m;
    return 0;
}

KEL_API long systhread_mutex_free(t_systhread_mutex mutex) {
    if (!mutex) return -1;
    long err = pthread_mutex_destroy(static_cast<pthread_mutex_t*>(mutex));
    std::free(mutex);
    return err;
}
KEL_API long systhread_mutex_lock(t_systhread_mutex m) { return m ? pthread_mutex_lock(static_cast<pthread_mutex_t*>(m)) : -1; }
KEL_API long systhread_mutex_unlock(t_systhread_mutex m) { return m ? pthread_mutex_unlock(static_cast<pthread_mutex_t*>(m)) : -1; }
KEL_API long systhread_mutex_trylock(t_systhread_mutex m) { return m ? pthread_mutex_trylock(static_cast<pthread_mutex_t*>(m)) : -1; }

// Creates the mutex on first use and returns with it locked. The variable must start out null. If
// two threads both find it null, the first creates the mutex under g_creation_lock and the second
// finds it on its repeated load, so only one is ever made.
KEL_API long systhread_mutex_newlock(t_systhread_mutex* pmutex, long flags) {
    if (!pmutex) return -1;
    // The variable is read by threads racing to create it: go through an atomic view.
    auto* slot = reinterpret_cast<std::atomic<t_systhread_mutex>*>(pmutex);
    t_systhread_mutex m = slot->load(std::memory_order_acquire);
    if (!m) {
        long err = 0;
        pthread_mutex_lock(&g_creation_lock);
        if (!(m = slot->load(std::memory_order_acquire))) {
            t_systhread_mutex made = nullptr;
            err = systhread_mutex_new(&made, flags);
            // The release store publishes the pointer only after the mutex is initialised, so a
            // thread taking the fast path above never locks a half-built one.
            if (!err) slot->store(made, std::memory_order_release);
            m = made;
        }
        // Dropped before the new mutex is locked, so waiting for a long-held mutex does not stall
        // other threads that are creating theirs.
        pthread_mutex_unlock(&g_creation_lock);
        if (!m) return err ? err : -1;
    }
    return systhread_mutex_lock(m);
}

// ---- critical regions ----

namespace {
// Both null and -1 select the one global region; any other value is taken as a mutex made by
// critical_new. Callers test the result for null.
pthread_mutex_t* region(t_critical x) {
    if (!x || x == reinterpret_cast<t_critical>(-1)) return static_cast<pthread_mutex_t*>(kelsched::global_critical());
    return static_cast<pthread_mutex_t*>(x);
}
} // namespace

KEL_API void critical_new(t_critical* x) {
    if (!x) return;
    // Recursive, so a thread already inside the region may enter again, provided it exits as many
    // times.
    systhread_mutex_new(x, SYSTHREAD_MUTEX_RECURSIVE);
}
KEL_API void critical_enter(t_critical x) { if (auto* m = region(x)) pthread_mutex_lock(m); }
KEL_API void critical_exit(t_critical x) { if (auto* m = region(x)) pthread_mutex_unlock(m); }
KEL_API long critical_tryenter(t_critical x) {
    auto* m = region(x);
    return m ? pthread_mutex_trylock(m) : -1;
}
KEL_API void critical_free(t_critical x) {
    // The global region is shared by everyone who passes null or -1, so it is not freed through
    // this call.
    if (!x || x == reinterpret_cast<t_critical>(-1)) return;
    systhread_mutex_free(x);
}

// ---- conditions ----

KEL_API long systhread_cond_new(t_systhread_cond* pcond, long) {
    if (!pcond) return -1;
    auto* c = static_cast<pthread_cond_t*>(std::calloc(1, sizeof(pthread_cond_t)));
    if (!c) return -1;
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Timed waits are relative to now; measure them on the monotonic clock.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    int err = pthread_cond_init(c, &attr);
    pthread_condattr_destroy(&attr);
    if (err) { std::free(c); *pcond = nullptr; return err; }
    *pcond = c;
    return 0;
}
KEL_API long systhread_cond_free(t_systhread_cond cond) {
    if (!cond) return 0;
    pthread_cond_destroy(static_cast<pthread_cond_t*>(cond));
    std::free(cond);
    return 0;
}
// The caller must hold m, which is released during the wait and held again on return. Wake-ups can
// be spurious, so the awaited condition has to be tested in a loop.
KEL_API long systhread_cond_wait(t_systhread_cond c, t_systhread_mutex m) {
    return pthread_cond_wait(static_cast<pthread_cond_t*>(c), static_cast<pthread_mutex_t*>(m));
}

// Splits a relative timeout; negative and NaN waits end at once, huge ones last a year.
struct timespec kelsched::deadline_after(double seconds) {
    struct timespec now;
    // Must be the clock that systhread_cond_new sets on its conditions, because the result is an
    // absolute time that pthread_cond_timedwait compares with that clock.
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long s;
    long ns;
    // Written as a negated test so that NaN, for which every comparison is false, lands here too.
    // It also keeps NaN away from the integer conversion below.
    if (!(seconds > 0)) { s = 0; ns = 0; }
    else if (seconds >= 2147483648.0) { s = 31536000; ns = 0; }
    else { s = (long long)seconds; ns = (long)((seconds - (double)s) * 1e9); }
    now.tv_sec += s;
    now.tv_nsec += ns;
    // The nanoseconds must stay below one second or the wait is refused as invalid. A wait of 1.25
    // s starting at 10 s and 900000000 ns sums to 11 s and 1150000000 ns, which carries to 12 s
    // and 150000000 ns.
    if (now.tv_nsec >= 1000000000L) { now.tv_sec += 1; now.tv_nsec -= 1000000000L; }
    return now;
}

long systhread_cond_timedwait(t_systhread_cond c, t_systhread_mutex m, double seconds) {
    struct timespec ts = kelsched::deadline_after(seconds);
    return pthread_cond_timedwait(static_cast<pthread_cond_t*>(c), static_cast<pthread_mutex_t*>(m), &ts);
}
KEL_API long systhread_cond_signal(t_systhread_cond c) { return pthread_cond_signal(static_cast<pthread_cond_t*>(c)); }
KEL_API long systhread_cond_broadcast(t_systhread_cond c) { return pthread_cond_broadcast(static_cast<pthread_cond_t*>(c)); }

// ---- read-write locks ----

typedef long (*t_rw_op)(t_systhread_rwlock);
// One set of operations per kind of lock. systhread_rwlock_new picks the table, and the public
// calls go through it without knowing which kind they hold.
struct RwTable {
    t_rw_op rdlock, tryrdlock, rdunlock, wrlock, trywrlock, wrunlock, free;
    long (*setspintime)(t_systhread_rwlock, double);
    long (*getspintime)(t_systhread_rwlock, double*);
};

// The common head of both lock structs. Handles are cast between the types, so table must stay the
// first member of SysRw and LiteRw.
struct _systhread_rwlock {
    const RwTable* table;
};
namespace {
struct SysRw {
    const RwTable* table;
    pthread_rwlock_t lock;
};
// Readers and writers announce themselves in the two counts and then look at the other one.
// writers is raised only while writer_mutex is held, so it is 0 or 1; readers also counts,
// briefly, those that are about to back off. spintime is in milliseconds, and 0 means wait without
// limit.
struct LiteRw {
    const RwTable* table;
    std::atomic<double> spintime;
    std::atomic<int32_t> readers;
    std::atomic<int32_t> writers;
    t_systhread_mutex writer_mutex;
};
SysRw* sys(t_systhread_rwlock l) { return reinterpret_cast<SysRw*>(l); }
LiteRw* lite(t_systhread_rwlock l) { return reinterpret_cast<LiteRw*>(l); }

inline void spin_pause() { _mm_pause(); }
} // namespace

long systhread_pthread_rwlock_rdlock(t_systhread_rwlock l) { return pthread_rwlock_rdlock(&sys(l)->lock); }
long systhread_pthread_rwlock_tryrdlock(t_systhread_rwlock l) { return pthread_rwlock_tryrdlock(&sys(l)->lock); }
// pthreads has one unlock for both modes; the table still keeps two entries because the light lock
// undoes different counts for readers and writers.
long systhread_pthread_rwlock_rdunlock(t_systhread_rwlock l) { return pthread_rwlock_unlock(&sys(l)->lock); }
long systhread_pthread_rwlock_wrlock(t_systhread_rwlock l) { return pthread_rwlock_wrlock(&sys(l)->lock); }
long systhread_pthread_rwlock_trywrlock(t_systhread_rwlock l) { return pthread_rwlock_trywrlock(&sys(l)->lock); }
long systhread_pthread_rwlock_wrunlock(t_systhread_rwlock l) { return pthread_rwlock_unlock(&sys(l)->lock); }
long systhread_pthread_rwlock_free(t_systhread_rwlock l) { return pthread_rwlock_destroy(&sys(l)->lock); }

// The light lock busy-waits. A reader that finds a writer takes its count back
// while it waits, so a writer waiting for earlier readers is never held off by
// it (readers and writers could otherwise wait on each other for ever).
long systhread_lite_rwlock_rdlock(t_systhread_rwlock l) {
    LiteRw* x = lite(l);
    if (!x) return -1;
    // The order matters: the reader raises its count before looking at writers, and a writer
    // raises writers before looking at readers. With sequentially consistent operations at least
    // one of them sees the other; a weaker order could let both in.
    x->readers.fetch_add(1, std::memory_order_seq_cst);
    if (x->writers.load(std::memory_order_seq_cst) == 0) return 0;
    double start = x->spintime.load(std::memory_order_relaxed) > 0 ? mactimer_gettime() : 0;
    for (;;) {
        x->readers.fetch_sub(1, std::memory_order_seq_cst);
        while (x->writers.load(std::memory_order_seq_cst) != 0) {
            double spin = x->spintime.load(std::memory_order_relaxed);
            // The reader's count was already taken back before this loop, so a timed-out caller
            // holds nothing and must not call rdunlock.
            if (spin > 0 && mactimer_gettime() - start > spin) return -1;
            spin_pause();
        }
        // Another writer may have arrived since the loop saw zero, so the count is raised and the
        // check made again, just as on the first try.
        x->readers.fetch_add(1, std::memory_order_seq_cst);
        if (x->writers.load(std::memory_order_seq_cst) == 0) return 0;
    }
}
long systhread_lite_rwlock_tryrdlock(t_systhread_rwlock l) {
    LiteRw* x = lite(l);
    if (!x) return -1;
    x->readers.fetch_add(1, std::memory_order_seq_cst);
    if (x->writers.load(std::memory_order_seq_cst) == 0) return 0;
    // A failed try must undo its count, or the next writer would wait for a reader that does not
    // exist.
    x->readers.fetch_sub(1, std::memory_order_seq_cst);
    return -1;
}
long systhread_lite_rwlock_rdunlock(t_systhread_rwlock l) {
    if (!l) return -1;
    lite(l)->readers.fetch_sub(1, std::memory_order_seq_cst);
    return 0;
}
long systhread_lite_rwlock_wrlock(t_systhread_rwlock l) {
    LiteRw* x = lite(l);
    if (!x) return -1;
    double spin = x->spintime.load(std::memory_order_relaxed);
    // Taken once for both waits: with a spin time of 5 ms, a writer that needs 3 ms to get its
    // turn has 2 ms left for the readers to leave.
    double start = spin > 0 ? mactimer_gettime() : 0;
    if (spin > 0) {
        // Writers take turns; with a spin time, waiting for the turn counts too.
        while (systhread_mutex_trylock(x->writer_mutex) != 0) {
            if (mactimer_gettime() - start > x->spintime.load(std::memory_order_relaxed)) return -1;
            spin_pause();
        }
    } else {
        // Without a spin time the turn is waited for by blocking on the mutex; only the wait for
        // readers below burns processor time.
        systhread_mutex_lock(x->writer_mutex);
    }
    // From here new readers back off, so the loop below only has to wait for those already inside
    // and for the brief counts of those backing off.
    x->writers.fetch_add(1, std::memory_order_seq_cst);
    while (x->readers.load(std::memory_order_seq_cst) != 0) {
        double s = x->spintime.load(std::memory_order_relaxed);
        if (s > 0 && mactimer_gettime() - start > s) {
            // Withdraws in reverse order: the count falls while the mutex is still held, so the
            // next writer starts from 0, and readers that were held off can go in.
            x->writers.fetch_sub(1, std::memory_order_seq_cst);
            systhread_mutex_unlock(x->writer_mutex);
            return -1;
        }
        spin_pause();
    }
    return 0;
}
long systhread_lite_rwlock_trywrlock(t_systhread_rwlock l) {
    LiteRw* x = lite(l);
    if (!x) return -1;
    if (systhread_mutex_trylock(x->writer_mutex) != 0) return -1;
    x->writers.fetch_add(1, std::memory_order_seq_cst);
    // Success keeps both the mutex and the raised count, the same state
    // systhread_lite_rwlock_wrlock leaves, so wrunlock serves for either.
    if (x->readers.load(std::memory_order_seq_cst) == 0) return 0;
    x->writers.fetch_sub(1, std::memory_order_seq_cst);
    systhread_mutex_unlock(x->writer_mutex);
    return -1;
}
long systhread_lite_rwlock_wrunlock(t_systhread_rwlock l) {
    LiteRw* x = lite(l);
    if (!x) return -1;
    // Lowered before the mutex is released, so writers never goes above 1. The mutex belongs to
    // the locking thread, so the thread that took the write lock must be the one to release it.
    x->writers.fetch_sub(1, std::memory_order_seq_cst);
    systhread_mutex_unlock(x->writer_mutex);
    return 0;
}
long systhread_lite_rwlock_free(t_systhread_rwlock l) {
    LiteRw* x = lite(l);
    if (!x) return -1;
    // Releases only what the lock owns; the struct itself is deleted by systhread_rwlock_free.
    systhread_mutex_free(x->writer_mutex);
    x->writer_mutex = nullptr;
    return 0;
}
long systhread_lite_rwlock_setspintime(t_systhread_rwlock l, double ms) {
    if (!l) return -1;
    // Waiting loops read the value again on each turn, so a new spin time also reaches threads
    // that are already spinning.
    lite(l)->spintime.store(ms, std::memory_order_relaxed);
    return 0;
}
long systhread_lite_rwlock_getspintime(t_systhread_rwlock l, double* ms) {
    if (!l || !ms) return -1;
    *ms = lite(l)->spintime.load(std::memory_order_relaxed);
    return 0;
}

namespace {
// The last two entries are null because a pthread lock has no spin time; the public spin-time
// calls test for that and return -1.
const RwTable g_sys_table = {
    systhread_pthread_rwlock_rdlock, systhread_pthread_rwlock_tryrdlock, systhread_pthread_rwlock_rdunlock,
    systhread_pthread_rwlock_wrlock, systhread_pthread_rwlock_trywrlock, systhread_pthread_rwlock_wrunlock,
    systhread_pthread_rwlock_free, nullptr, nullptr};
const RwTable g_lite_table = {
    systhread_lite_rwlock_rdlock, systhread_lite_rwlock_tryrdlock, systhread_lite_rwlock_rdunlock,
    systhread_lite_rwlock_wrlock, systhread_lite_rwlock_trywrlock, systhread_lite_rwlock_wrunlock,
    systhread_lite_rwlock_free, systhread_lite_rwlock_setspintime, systhread_lite_rwlock_getspintime};
} // namespace

KEL_API long systhread_rwlock_new(t_systhread_rwlock* plock, long kind) {
    if (!plock) return -1;
    if (kind == SYSTHREAD_RWLOCK_LITE) {
        // Starts with no readers, no writers and no spin limit, so lock calls wait as long as they
        // must until a spin time is set.
        auto* x = new (std::nothrow) LiteRw{&g_lite_table, {0.0}, {0}, {0}, nullptr};
        if (!x) return -1;
        long err = systhread_mutex_new(&x->writer_mutex, 0);
        *plock = reinterpret_cast<t_systhread_rwlock>(x);
        return err;
    }
    if (kind == SYSTHREAD_RWLOCK_NORMAL) {
        auto* x = new (std::nothrow) SysRw{&g_sys_table, {}};
        if (!x) return -1;
        int err = pthread_rwlock_init(&x->lock, nullptr);
        if (err) { delete x; *plock = nullptr; return err; }
        *plock = reinterpret_cast<t_systhread_rwlock>(x);
        return 0;
    }
    // An unknown kind creates nothing and leaves *plock as it was.
    return -1;
}

KEL_API long systhread_rwlock_free(t_systhread_rwlock l) {
    if (!l) return -1;
    long r = l->table->free(l);
    // The struct must be deleted as the type it was created with, and the table pointer is the
    // only record of that. The table's free function must therefore leave table in place. Nobody
    // may hold or wait for the lock by now.
    if (l->table == &g_lite_table) delete lite(l);
    else delete sys(l);
    return r;
}
KEL_API long systhread_rwlock_rdlock(t_systhread_rwlock l) { return l ? l->table->rdlock(l) : -1; }
KEL_API long systhread_rwlock_tryrdlock(t_systhread_rwlock l) { return l ? l->table->tryrdlock(l) : -1; }
KEL_API long systhread_rwlock_rdunlock(t_systhread_rwlock l) { return l ? l->table->rdunlock(l) : -1; }
KEL_API long systhread_rwlock_wrlock(t_systhread_rwlock l) { return l ? l->table->wrlock(l) : -1; }
KEL_API long systhread_rwlock_trywrlock(t_systhread_rwlock l) { return l ? l->table->trywrlock(l) : -1; }
KEL_API long systhread_rwlock_wrunlock(t_systhread_rwlock l) { return l ? l->table->wrunlock(l) : -1; }
KEL_API long systhread_rwlock_setspintime(t_systhread_rwlock l, double ms) {
    return l && l->table->setspintime ? l->table->setspintime(l, ms) : -1;
}
KEL_API long systhread_rwlock_getspintime(t_systhread_rwlock l, double* ms) {
    return l && l->table->getspintime ? l->table->getspintime(l, ms) : -1;
}

// ---- thread keys ----

KEL_API long systhread_key_create(t_systhread_key* key, void (*destructor)(void*)) {
    // A destructor is refused rather than ignored, so a caller cannot go on expecting its values
    // to be freed at thread exit. Threads have to release what they store under a key themselves.
    if (destructor) {
        kelsched::errorf("systhread_key_create: destructor must be NULL!");
        return -1;
    }
    if (!key) return -1;
    pthread_key_t k;
    int err = pthread_key_create(&k, nullptr);
    if (!err) *key = k;
    return err;
}
KEL_API long systhread_key_delete(t_systhread_key key) { return pthread_key_delete(key); }
KEL_API long systhread_setspecific(t_systhread_key key, const void* value) { return pthread_setspecific(key, value); }
KEL_API void* systhread_getspecific(t_systhread_key key) { return pthread_getspecific(key); }

// ---- the millisecond clock ----

namespace {
// The origin of the millisecond clock, in nanoseconds of the monotonic clock; it is set on first
// use and moved by mactimer_settime.
std::atomic<int64_t> g_clock_start{0};
std::atomic<bool> g_clock_started{false};
int64_t now_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}
} // namespace

void mactimer_init(void) {
    if (g_clock_started.load(std::memory_order_acquire)) return;
    int64_t expected = 0;
    // If several threads start the clock together, only the first exchange from 0 succeeds and the
    // rest keep that origin. The flag is released afterwards, so whoever sees it set also sees the
    // origin.
    g_clock_start.compare_exchange_strong(expected, now_ns());
    g_clock_started.store(true, std::memory_order_release);
}

double mactimer_gettime(void) {
    if (!g_clock_started.load(std::memory_order_acquire)) mactimer_init();
    // The subtraction is done in whole nanoseconds and only the difference becomes a double, which
    // keeps precision: 2500000 ns after the origin reads as 2.5.
    return double(now_ns() - g_clock_start.load(std::memory_order_relaxed)) * 1e-6;
}

void mactimer_settime(double ms) {
    double now = mactimer_gettime();
    // Moves the origin rather than the clock. If the time reads 1000 and 200 is wanted, the origin
    // goes 800 ms, or 800000000 ns, later and the next reading is about 200. The atomic add keeps
    // concurrent adjustments from overwriting each other.
    g_clock_start.fetch_add((int64_t)((now - ms) * 1e6), std::memory_order_relaxed);
}

KEL_API double systimer_gettime(void) { return mactimer_gettime(); }

// The raw clock, which mactimer_settime does not affect.
int64_t kelsched::monotonic_ns() { return now_ns(); }
// Subtracting this from monotonic_ns gives the time mactimer_gettime reports, in nanoseconds. The
// value can change with mactimer_settime, so a kept copy may go stale.
int64_t kelsched::clock_start_ns() {
    if (!g_clock_started.load(std::memory_order_acquire)) mactimer_init();
    return g_clock_start.load(std::memory_order_relaxed);
}
