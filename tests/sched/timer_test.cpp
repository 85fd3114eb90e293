// The timer thread in real time: where clocks run with overdrive on and off, wake-ups,
// takeover, and a stress run of many threads against it.
#include "sched_fixture.h"

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "sched/kel_systhread.h"

using namespace schedtest;
using namespace std::chrono_literals;

namespace {
struct Seen {
    std::atomic<int> n{0};
    std::atomic<long> timer{-1}, main{-1}, inpoll{-1};
    std::atomic<double> at{0};
};
void seen_fn(Seen* s) {
    s->timer = systhread_istimerthread();
    s->main = systhread_ismainthread();
    s->inpoll = sched_isinpoll();
    s->at = systimer_gettime();
    s->n++;
}
template <class P> bool wait_for(P p, std::chrono::milliseconds limit, bool pump = false) {
    auto t0 = std::chrono::steady_clock::now();
    while (!p()) {
        if (std::chrono::steady_clock::now() - t0 > limit) return false;
        if (pump) {
            FakePump::now = FakePump::now.load() + 10;
            kel_pump_invoke();
        }
        std::this_thread::sleep_for(100us);
    }
    return true;
}
struct TimerTest : ::testing::Test {
    void SetUp() override { FakePump::reset(); }
    void TearDown() override {
        systimer_stop();
        sched_setoverdrive(0);
    }
};
} // namespace

TEST_F(TimerTest, WhereClocksRunByOverdrive) {
    struct Case { long overdrive; long on_timer; long on_main; };
    for (Case k : {Case{1, 1, 0}, Case{0, 0, 1}}) {
        sched_setoverdrive(k.overdrive);
        systimer_start();
        Seen s;
        t_clock* c = clock_new_withscheduler(&s, as_method(seen_fn), scheduler_getglobal());
        clock_fdelay(c, 5);
        EXPECT_TRUE(wait_for([&] { return s.n.load() == 1; }, 2000ms, !k.overdrive)) << "overdrive " << k.overdrive;
        EXPECT_EQ(s.timer.load(), k.on_timer);
        EXPECT_EQ(s.main.load(), k.on_main);
        EXPECT_EQ(s.inpoll.load(), 1);
        clock_free(c);
        systimer_stop();
    }
}

TEST_F(TimerTest, ANewFirstClockWakesTheSleepingThread) {
    sched_setoverdrive(1);
    systimer_start();
    std::this_thread::sleep_for(20ms);   // the thread now sleeps its full 5 s
    Seen s;
    t_clock* c = clock_new_withscheduler(&s, as_method(seen_fn), scheduler_getglobal());
    double due = systimer_gettime() + 10;
    clock_fset(c, due);
    ASSERT_TRUE(wait_for([&] { return s.n.load() == 1; }, 1000ms));
    EXPECT_GE(s.at.load(), due);
    EXPECT_LT(s.at.load(), due + 1000);   // far below the 5 s the thread would otherwise sleep
    clock_free(c);
}

long threads_now() {
    long n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory() ? 1 : 0;
    return n;
}

// The timer's thread starts at its first work, from whichever thread brings it: a clock set
// on this thread or from an audio thread, or one already set when the timer starts.
TEST_F(TimerTest, TheThreadStartsAtTheFirstClock) {
    enum How { Here, FromAudio, SetBefore };
    for (How how : {Here, FromAudio, SetBefore}) {
        sched_setoverdrive(1);
        Seen s;
        t_clock* c = clock_new_withscheduler(&s, as_method(seen_fn), scheduler_getglobal());
        const long threads = threads_now();
        if (how == SetBefore) clock_fdelay(c, 5);
        systimer_start();
        if (how == Here) {
            EXPECT_EQ(threads_now(), threads) << "no clock yet, no thread";
            clock_fdelay(c, 5);
        } else if (how == FromAudio) {
            EXPECT_EQ(threads_now(), threads) << "no clock yet, no thread";
            std::thread audio([&] {
                systhread_markasaudiothread_begin();
                clock_fdelay(c, 5);
                systhread_markasaudiothread_end();
            });
            audio.join();
        }
        EXPECT_TRUE(wait_for([&] { return s.n.load() == 1; }, 2000ms)) << "case " << how;
        EXPECT_EQ(s.timer.load(), 1) << "case " << how;
        // A sanitizer's runtime may start a thread of its own with the first one made.
        const long running = threads_now();
        EXPECT_GT(running, threads) << "case " << how;
        clock_free(c);
        systimer_stop();
        EXPECT_EQ(threads_now(), running - 1) << "case " << how;
    }
}

TEST_F(TimerTest, ClocksSetFromAnAudioThreadGoThroughTheHandOff) {
    sched_setoverdrive(1);
    systimer_start();
    Seen s;
    t_clock* c = clock_new_withscheduler(&s, as_method(seen_fn), scheduler_getglobal());
    std::thread audio([&] {
        systhread_markasaudiothread_begin();
        clock_fdelay(c, 2);
        systhread_markasaudiothread_end();
    });
    audio.join();
    EXPECT_TRUE(wait_for([&] { return s.n.load() == 1; }, 2000ms));
    EXPECT_EQ(s.timer.load(), 1);
    clock_free(c);
}

// More clocks set from an audio thread in one burst than the hand-off holds, three times
// over: the hand-off goes round and fills, and every clock still fires once, at the timer.
TEST_F(TimerTest, ABurstOfClocksFromAnAudioThreadOutrunsTheHandOffAndEachFiresOnce) {
    sched_setoverdrive(1);
    systimer_start();
    constexpr int kClocks = 3 * 4096 + 7;
    std::vector<Seen> seen(kClocks);
    std::vector<t_clock*> clocks;
    for (Seen& s : seen) clocks.push_back(clock_new_withscheduler(&s, as_method(seen_fn), scheduler_getglobal()));
    std::thread audio([&] {
        systhread_markasaudiothread_begin();
        for (size_t i = 0; i < clocks.size(); ++i) clock_fdelay(clocks[i], double(i % 3));
        systhread_markasaudiothread_end();
    });
    audio.join();
    auto fired = [&] {
        long n = 0;
        for (const Seen& s : seen) n += s.n.load();
        return n;
    };
    EXPECT_TRUE(wait_for([&] { return fired() >= kClocks; }, 5000ms)) << fired() << " of " << kClocks;
    std::this_thread::sleep_for(20ms);   // a clock fired twice would show by now
    long once = 0;
    for (const Seen& s : seen) once += s.n.load() == 1 && s.timer.load() == 1;
    EXPECT_EQ(once, kClocks);
    for (t_clock* c : clocks) clock_free(c);
}

TEST_F(TimerTest, TakeoverStopsAndRestartsTheTimer) {
    sched_setoverdrive(1);
    systimer_start();
    Seen s;
    t_clock* c = clock_new_withscheduler(&s, as_method(seen_fn), scheduler_getglobal());
    sched_set_takeover(1);
    sched_set_takeover(1);   // a second time changes nothing
    double tt = sched_gettakeover()->takeovertime;
    clock_fdelay(c, 1);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(s.n.load(), 0) << "no timer thread while taken over";
    // The audio framework polls at the takeover time once per vector.
    sched_gettakeover()->takeovertime = tt + 1000;
    systimer_takeaction();
    EXPECT_EQ(s.n.load(), 1);
    sched_set_takeover(0);
    // Moved to the takeover time (without the move it would read about tt + 30).
    double now = systimer_gettime();
    EXPECT_GE(now, tt + 1000);
    EXPECT_LT(now, tt + 1000 + 300);
    clock_fdelay(c, 1);
    EXPECT_TRUE(wait_for([&] { return s.n.load() == 2; }, 2000ms));
    clock_free(c);
}

TEST_F(TimerTest, AHeldCriticalRegionDelaysClocksWithoutSpinning) {
    sched_setoverdrive(1);
    systimer_start();
    Seen s;
    t_clock* c = clock_new_withscheduler(&s, as_method(seen_fn), scheduler_getglobal());
    critical_enter(nullptr);
    clock_fdelay(c, 1);
    struct rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(100ms);
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(s.n.load(), 0);
    critical_exit(nullptr);
    EXPECT_TRUE(wait_for([&] { return s.n.load() == 1; }, 2000ms));
    auto us = [](const struct rusage& r) {
        return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e6 + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
    };
    // A retry each millisecond costs little; spinning would cost the whole 100 ms.
    EXPECT_LT(us(after) - us(before), 40000.0);
    clock_free(c);
}

// ---- stress ----

namespace {
std::atomic<long> g_fired{0};
void stress_fn(void*) { g_fired++; }
} // namespace

TEST_F(TimerTest, StressSetUnsetAndFreeFromManyThreads) {
    sched_setoverdrive(1);
    systimer_start();
    g_fired = 0;
    std::atomic<bool> stop{false};
    auto worker = [&](int seed, bool audio) {
        if (audio) systhread_markasaudiothread_begin();
        std::mt19937 rng(seed);
        std::vector<t_clock*> clocks;
        std::vector<t_qelem*> qs;
        t_scheduler* own = scheduler_new();
        while (!stop) {
            switch (rng() % 10) {
            case 0: if (clocks.size() < 32) clocks.push_back(clock_new_withscheduler(nullptr, as_method(stress_fn), scheduler_getglobal())); break;
            case 1: if (!clocks.empty()) clock_fdelay(clocks[rng() % clocks.size()], double(rng() % 4)); break;
            case 2: if (!clocks.empty()) clock_unset(clocks[rng() % clocks.size()]); break;
            case 3: if (!clocks.empty() && !audio) { size_t i = rng() % clocks.size(); clock_free(clocks[i]); clocks.erase(clocks.begin() + long(i)); } break;
            case 4: if (qs.size() < 16) qs.push_back(qelem_new(nullptr, as_method(stress_fn))); break;
            case 5: if (!qs.empty()) qelem_set(qs[rng() % qs.size()]); break;
            case 6: if (!qs.empty()) { size_t i = rng() % qs.size(); qelem_free(qs[i]); qs.erase(qs.begin() + long(i)); } break;
            case 7: if (!qs.empty()) qelem_unset(qs[rng() % qs.size()]); break;
            case 8: {
                // A scheduler of this thread's own, chained now and then.
                t_clock* c = clock_new_withscheduler(nullptr, as_method(stress_fn), own);
                clock_fdelay(c, 0);
                scheduler_chaintoglobal(own, long(rng() % 2));
                scheduler_run(own, 1e12);
                clock_free(c);
                break;
            }
            case 9: {
                t_atom a;
                atom_setlong(&a, seed);
                defer_low(nullptr, as_method(+[](t_object*, t_symbol*, short, t_atom*) { g_fired++; }), nullptr, 1, &a);
                break;
            }
            }
        }
        if (audio) systhread_markasaudiothread_end();
        for (auto* c : clocks) clock_free(c);
        for (auto* q : qs) qelem_free(q);
        scheduler_free(own);
    };
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i) ts.emplace_back(worker, i + 1, false);
    ts.emplace_back(worker, 99, true);
    auto until = std::chrono::steady_clock::now() + 400ms;
    while (std::chrono::steady_clock::now() < until) {
        sched_dequeue();   // the main thread runs the queue meanwhile
        std::this_thread::sleep_for(200us);
    }
    stop = true;
    for (auto& t : ts) t.join();
    sched_dequeue();
    systimer_stop();
    EXPECT_GT(g_fired.load(), 0);
    // Nothing of the workers is left in the global list.
    EXPECT_EQ(*scheduler_getclkset(scheduler_getglobal()), nullptr);
}
