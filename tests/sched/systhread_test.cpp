// Threads, locks, keys, marks and the millisecond clock.
#include "sched_fixture.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "sched/kel_systhread.h"
#include "sched/sched_internal.h"
#include "tests/support/post_capture.h"

using namespace schedtest;
using steady = std::chrono::steady_clock;

namespace {
// Fractional milliseconds on the steady clock, which a change of the system's date cannot disturb.
double elapsed_ms(steady::time_point t0) {
    return std::chrono::duration<double, std::milli>(steady::now() - t0).count();
}
} // namespace

TEST(Systhread, SleepFormsTable) {
    // Upper bounds leave room for a loaded machine and still catch a wrong unit.
    struct Case { long arg; double at_least_ms; double below_ms; };
    // Positive arguments are milliseconds and negative ones microseconds: -500 must last at least
    // 0.5 ms, while 2 must last at least 2 ms. Zero has no lower bound.
    const Case cases[] = {{0, 0, 100}, {-500, 0.5, 250}, {2, 2, 1000}};
    for (const Case& k : cases) {
        auto t0 = steady::now();
        systhread_sleep(k.arg);
        double e = elapsed_ms(t0);
        EXPECT_GE(e, k.at_least_ms) << k.arg;
        EXPECT_LT(e, k.below_ms) << k.arg;
    }
}

TEST(Systhread, CreateJoinPassesTheResultAndFlushesDenormals) {
    struct Out { long main; long fz; };
    // Static, so that the lambda can reach it without a capture; only a lambda without captures
    // turns into the plain function pointer that systhread_create takes.
    static Out out;
    t_systhread th = nullptr;
    ASSERT_EQ(systhread_create(+[](void*) -> void* {
        out.main = systhread_ismainthread();
        // volatile keeps the arithmetic at run time, under the new thread's floating-point mode.
        // Worked out by the compiler, the half would be about 5e-311 and not 0.
        volatile double tiny = 1e-310;   // denormal
        volatile double half = tiny * 0.5;
        out.fz = half == 0.0;
        return reinterpret_cast<void*>(uintptr_t(0x100000007));
    }, nullptr, 0, 0, 0, &th), 0);
    unsigned int rv = 0;
    // The join also orders the thread's writes to out before the reads below.
    EXPECT_EQ(systhread_join(th, &rv), 0);
    EXPECT_EQ(rv, 7u);   // the low 32 bits
    EXPECT_EQ(out.main, 0);
    EXPECT_EQ(out.fz, 1);
    EXPECT_EQ(systhread_join(nullptr, &rv), -1);
    EXPECT_EQ(systhread_ismainthread(), 1);
}

TEST(Systhread, PriorityUnderTheNormalPolicyHasNoScale) {
    // The normal policy has one priority level: asking for any gives 0, and reading
    // never divides by an empty range.
    for (long p : {-30L, 0L, 30L}) {
        EXPECT_EQ(systhread_setpriority(systhread_self(), p), 0);
        EXPECT_EQ(systhread_getpriority(systhread_self()), 0);
    }
}

TEST(Systhread, PriorityScaleUnderARealTimePolicy) {
    long at_max = 0, after_min = 0, after_zero = 0, native_min = -1, native_mid = -1;
    int err = 0;
    // A thread of its own, so that the real-time policy ends with it and does not stay on the main
    // thread for later tests.
    std::thread t([&] {
        struct sched_param sp{};
        sp.sched_priority = sched_get_priority_max(SCHED_FIFO);
        // The pthread call returns the error code itself. The value is kept because the decision
        // to skip has to wait for the join.
        err = pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);
        if (err) return;
        at_max = systhread_getpriority(systhread_self());
        systhread_setpriority(systhread_self(), -30);
        after_min = systhread_getpriority(systhread_self());
        int policy;
        pthread_getschedparam(pthread_self(), &policy, &sp);
        native_min = sp.sched_priority;
        systhread_setpriority(systhread_self(), 0);
        after_zero = systhread_getpriority(systhread_self());
        pthread_getschedparam(pthread_self(), &policy, &sp);
        native_mid = sp.sched_priority;
    });
    t.join();
    // GTEST_SKIP returns from the function it stands in, so inside the lambda it would leave only
    // the thread and the checks below would still run.
    if (err) GTEST_SKIP() << "no permission for a real-time policy";
    EXPECT_EQ(at_max, 30);
    EXPECT_EQ(after_min, -30);
    EXPECT_EQ(native_min, sched_get_priority_min(SCHED_FIFO));
    int lo = sched_get_priority_min(SCHED_FIFO), hi = sched_get_priority_max(SCHED_FIFO);
    // Zero lies halfway along the scale from -30 to 30, so it maps to the middle of the system's
    // range. With the range 1 to 99 that Linux uses, this is int(0.5 + 49.5) = 50.
    EXPECT_EQ(native_mid, int(0.5 * lo + 0.5 * hi));
    // The way there and back goes through whole numbers, so one step of rounding is allowed.
    EXPECT_LE(std::abs(after_zero), 1);
}

TEST(Systhread, TimedWaitSplitsTheTimeout) {
    struct Case { double seconds; long long add_s; long add_ns; };
    // 1.5 splits into 1 s and 500000000 ns. 3e9 is cut to 31536000 s, which is 365 days, and a
    // negative time means no wait at all.
    const Case cases[] = {{1.5, 1, 500000000}, {3e9, 31536000, 0}, {-2, 0, 0}, {0.001, 0, 1000000}};
    for (const Case& k : cases) {
        struct timespec before;
        clock_gettime(CLOCK_MONOTONIC, &before);
        struct timespec d = kelsched::deadline_after(k.seconds);
        // The seconds are subtracted as integers first, which keeps the precision. The nanosecond
        // difference may be negative: from 0.8 s, a timeout of 1.5 ends at 2.3 s, and 2 - 0.5
        // gives 1.5 again.
        double got = double(d.tv_sec - before.tv_sec) + double(d.tv_nsec - before.tv_nsec) * 1e-9;
        double want = double(k.add_s) + double(k.add_ns) * 1e-9;
        // The tolerance covers the time between the clock reading above and the one deadline_after
        // makes.
        EXPECT_NEAR(got, want, 0.01) << k.seconds;
    }
    t_systhread_cond c = nullptr;
    t_systhread_mutex m = nullptr;
    ASSERT_EQ(systhread_cond_new(&c, 0), 0);
    ASSERT_EQ(systhread_mutex_new(&m, 0), 0);
    // The wait must be entered with the mutex held, and it is held again after the timeout, hence
    // the unlock below.
    systhread_mutex_lock(m);
    auto t0 = steady::now();
    EXPECT_EQ(systhread_cond_timedwait(c, m, 0.02), ETIMEDOUT);
    EXPECT_GE(elapsed_ms(t0), 19.0);
    systhread_mutex_unlock(m);
    systhread_cond_free(c);
    systhread_mutex_free(m);
}

TEST(Systhread, MutexKindsFromFlags) {
    struct Case { long flags; long second_lock; };   // result of locking twice on one thread, by try
    // The second lock is only tried: with the flags 0 a real one on the same thread could wait for
    // itself forever.
    const Case cases[] = {{SYSTHREAD_MUTEX_RECURSIVE, 0}, {SYSTHREAD_MUTEX_ERRORCHECK, EBUSY}, {0, EBUSY}};
    for (const Case& k : cases) {
        t_systhread_mutex m = nullptr;
        ASSERT_EQ(systhread_mutex_new(&m, k.flags), 0);
        EXPECT_EQ(systhread_mutex_lock(m), 0);
        EXPECT_EQ(systhread_mutex_trylock(m), k.second_lock) << k.flags;
        // A recursive mutex is free only after as many unlocks as locks, so the successful second
        // lock needs one of its own.
        if (k.second_lock == 0) systhread_mutex_unlock(m);
        systhread_mutex_unlock(m);
        systhread_mutex_free(m);
    }
    t_systhread_mutex err = nullptr;
    systhread_mutex_new(&err, SYSTHREAD_MUTEX_ERRORCHECK);
    systhread_mutex_lock(err);
    // Here the error-checking kind shows its difference: a blocking second lock comes back with
    // EDEADLK.
    EXPECT_EQ(systhread_mutex_lock(err), EDEADLK);
    systhread_mutex_unlock(err);
    systhread_mutex_free(err);
}

// Eight threads race to make the first call on a null mutex. newlock has to create it once and
// return with it locked, since counter has no other protection. Were two mutexes made, increments
// could be lost and the total could fall short of 8 * 1000.
TEST(Systhread, NewlockCreatesOnceAcrossThreads) {
    static t_systhread_mutex lazy = nullptr;
    static long counter = 0;
    std::vector<std::thread> ts;
    for (int i = 0; i < 8; ++i)
        ts.emplace_back([] {
            for (int j = 0; j < 1000; ++j) {
                ASSERT_EQ(systhread_mutex_newlock(&lazy, 0), 0);
                ++counter;
                systhread_mutex_unlock(lazy);
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(counter, 8000);
    systhread_mutex_free(lazy);
}

TEST(Systhread, GlobalCriticalRegionIsTheSchedulersAndShared) {
    EXPECT_EQ(scheduler_get_timer_critical(scheduler_getglobal()), kelsched::global_critical());
    // Null and -1 are two names for the same global region, so entering by one and then by null is
    // a nested entry.
    for (t_critical which : {t_critical(nullptr), reinterpret_cast<t_critical>(-1)}) {
        critical_enter(which);
        critical_enter(nullptr);   // recursive
        long other = -1;
        // Tried from another thread because the region is recursive: on this thread the try would
        // succeed.
        std::thread t([&] { other = critical_tryenter(scheduler_get_timer_critical(scheduler_getglobal())); });
        t.join();
        EXPECT_NE(other, 0);
        critical_exit(nullptr);
        critical_exit(which);
        // Two entries need two exits. If one were missing, this try from a second thread would
        // still fail.
        std::thread t2([&] {
            other = critical_tryenter(nullptr);
            // The thread that got in has to leave again itself, or the next round would block at
            // its first entry.
            if (other == 0) critical_exit(nullptr);
        });
        t2.join();
        EXPECT_EQ(other, 0);
    }
}

TEST(Systhread, ReadWriteLockKinds) {
    t_systhread_rwlock l = nullptr;
    // A kind that is neither of the two known ones is refused, and no lock is handed out.
    EXPECT_EQ(systhread_rwlock_new(&l, 2), -1);
    EXPECT_EQ(l, nullptr);
    ASSERT_EQ(systhread_rwlock_new(&l, SYSTHREAD_RWLOCK_NORMAL), 0);
    double spin = 0;
    // The spin time belongs to the light kind alone, so both setting and reading it fail on a
    // normal lock.
    EXPECT_EQ(systhread_rwlock_setspintime(l, 5), -1);
    EXPECT_EQ(systhread_rwlock_getspintime(l, &spin), -1);
    EXPECT_EQ(systhread_rwlock_rdlock(l), 0);
    EXPECT_EQ(systhread_rwlock_tryrdlock(l), 0);
    EXPECT_NE(systhread_rwlock_trywrlock(l), 0);
    // Two readers were let in, so two unlocks must come before a writer can have the lock.
    systhread_rwlock_rdunlock(l);
    systhread_rwlock_rdunlock(l);
    EXPECT_EQ(systhread_rwlock_trywrlock(l), 0);
    systhread_rwlock_wrunlock(l);
    EXPECT_EQ(systhread_rwlock_free(l), 0);
    EXPECT_EQ(systhread_rwlock_rdlock(nullptr), -1);
}

TEST(Systhread, LightLockGivesUpAfterItsSpinTime) {
    t_systhread_rwlock l = nullptr;
    ASSERT_EQ(systhread_rwlock_new(&l, SYSTHREAD_RWLOCK_LITE), 0);
    ASSERT_EQ(systhread_rwlock_setspintime(l, 5), 0);
    double spin = 0;
    EXPECT_EQ(systhread_rwlock_getspintime(l, &spin), 0);
    EXPECT_EQ(spin, 5);
    EXPECT_EQ(systhread_rwlock_getspintime(l, nullptr), -1);
    ASSERT_EQ(systhread_rwlock_wrlock(l), 0);
    long rd = 0;
    double took = 0;
    // With the lock held for writing, the reader on the other thread waits out the 5 ms spin time
    // and then returns -1 instead of blocking.
    std::thread reader([&] {
        auto t0 = steady::now();
        rd = systhread_rwlock_rdlock(l);
        took = elapsed_ms(t0);
    });
    reader.join();
    EXPECT_EQ(rd, -1);
    EXPECT_GE(took, 5.0);
    EXPECT_EQ(systhread_rwlock_tryrdlock(l), -1);
    systhread_rwlock_wrunlock(l);
    // The reader's count was taken back: a writer gets in at once, then a reader.
    EXPECT_EQ(systhread_rwlock_trywrlock(l), 0);
    systhread_rwlock_wrunlock(l);
    EXPECT_EQ(systhread_rwlock_rdlock(l), 0);
    // A writer that gives up leaves the lock free for another writer.
    long wr = 0;
    // This thread still holds the lock for reading, so the writer runs out of spin time too.
    std::thread writer([&] { wr = systhread_rwlock_wrlock(l); });
    writer.join();
    EXPECT_EQ(wr, -1);
    systhread_rwlock_rdunlock(l);
    std::thread writer2([&] {
        wr = systhread_rwlock_trywrlock(l);
        if (wr == 0) systhread_rwlock_wrunlock(l);
    });
    writer2.join();
    EXPECT_EQ(wr, 0);
    EXPECT_EQ(systhread_rwlock_free(l), 0);
}

// This checks progress and not exclusion: a writer that is starved would show as a test that never
// ends. No spin time is set, so no lock call is expected to give up.
TEST(Systhread, LightLockReadersAndWritersNeverHoldEachOtherOff) {
    // With no spin limit, a writer waiting for a reader while more readers arrive must get through.
    t_systhread_rwlock l = nullptr;
    ASSERT_EQ(systhread_rwlock_new(&l, SYSTHREAD_RWLOCK_LITE), 0);
    std::atomic<bool> stop{false};
    long shared = 0;
    std::vector<std::thread> ts;
    for (int i = 0; i < 3; ++i)
        ts.emplace_back([&] {
            while (!stop) {
                systhread_rwlock_rdlock(l);
                // Relaxed atomic access keeps the reads and writes of shared well defined on their
                // own, whatever the lock does.
                long v = __atomic_load_n(&shared, __ATOMIC_RELAXED);
                (void)v;
                systhread_rwlock_rdunlock(l);
            }
        });
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(systhread_rwlock_wrlock(l), 0);
        __atomic_store_n(&shared, i, __ATOMIC_RELAXED);
        systhread_rwlock_wrunlock(l);
    }
    // Set only after all 200 writes, so that readers keep arriving for as long as the writer needs
    // the lock.
    stop = true;
    for (auto& t : ts) t.join();
    systhread_rwlock_free(l);
}

TEST(Systhread, KeysRefuseDestructors) {
    keltest::PostCapture cap;
    t_systhread_key k = 0;
    EXPECT_EQ(systhread_key_create(&k, +[](void*) {}), -1);
    EXPECT_TRUE(cap.contains("systhread_key_create: destructor must be NULL!"));
    EXPECT_EQ(systhread_key_create(nullptr, nullptr), -1);
    ASSERT_EQ(systhread_key_create(&k, nullptr), 0);
    int v = 3;
    systhread_setspecific(k, &v);
    // Starts as a non-null pointer, so that null afterwards shows the other thread has its own,
    // unset value for the key.
    void* other = &v;
    std::thread t([&] { other = systhread_getspecific(k); });
    t.join();
    EXPECT_EQ(systhread_getspecific(k), &v);
    EXPECT_EQ(other, nullptr);
    systhread_key_delete(k);
}

TEST(Systhread, TimerAndAudioMarks) {
    systhread_timerstacksetup();
    EXPECT_EQ(systhread_istimerthread(), 0);   // never on the main thread
    long before = 1, after = 0, audio_in = 0, audio_out = 1;
    // The marks belong to a thread, so they are tried on one that ends here; otherwise the main
    // thread would carry them into later tests.
    std::thread t([&] {
        before = systhread_istimerthread();
        t_scheduler* s = scheduler_new();
        // Running a scheduler is what marks the calling thread as a timer thread: the answer is 0
        // before it and 1 after.
        scheduler_run(s, 0);
        after = systhread_istimerthread();
        systhread_markasaudiothread_begin();
        // Audio marks nest: after two begins and one end the thread is still marked, and the
        // second end clears it.
        systhread_markasaudiothread_begin();
        systhread_markasaudiothread_end();
        audio_in = systhread_isaudiothread();
        systhread_markasaudiothread_end();
        audio_out = systhread_isaudiothread();
        scheduler_free(s);
    });
    t.join();
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(audio_in, 1);
    EXPECT_EQ(audio_out, 0);
}

TEST(Systhread, StackSizeAndBase) {
    char here;
    long size = systhread_getstacksize();
    EXPECT_GE(size, 524288);
    char* base = static_cast<char*>(systhread_getstackbase());
    // The base is the low end of the stack, so a local variable lies above it, and by less than
    // the stack's size.
    EXPECT_LT(base, &here);
    EXPECT_GT(base, &here - size);
    long tsize = 0;
    std::thread t([&] { tsize = systhread_getstacksize(); });
    t.join();
    EXPECT_GT(tsize, 0);
}

TEST(Systhread, MovingTheMillisecondClock) {
    double keep = systimer_gettime();
    mactimer_settime(1000);
    double a = systimer_gettime();
    EXPECT_NEAR(a, 1000, 0.5);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    double b = systimer_gettime();
    EXPECT_GE(b, 1010);
    EXPECT_LT(b, 1500);
    // Puts the clock back with the time that has passed since it was moved: b - 1000 is what
    // elapsed after the call above, so later tests do not see time step backwards.
    mactimer_settime(keep + (b - 1000));
}
