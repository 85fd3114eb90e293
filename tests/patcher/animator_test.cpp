// The patcher's animator against a clock the test controls: tasks are served at the
// tick interval with their progress, end with progress 1.0, and the clock stops when
// the last task goes.
#include "patcher_env.h"
#include "patcher/jpatcheranimator.h"

#include <vector>

using namespace kptest;

namespace {

// Drives the animator by hand, with a replaced time source and clock hook, so no real time passes.
// The hook only records each delay the animator asks for; run() or the test itself then moves
// s_now forward and calls jpatcheranimator_tick. A tick reaches anim_animate through the
// animatee's "animate" method, which appends to s_calls. The tests compare both records with the
// expected sequence. The records and the time are shared globals, so the fixture resets them
// before each test.
struct Call {
    t_object* who;
    long done;
    double progress;
};

// In milliseconds, like the delays, which run() adds to it directly.
double s_now = 0;
std::vector<double> s_delays;   // every setting of the animator's clock, in ms
std::vector<Call> s_calls;

double fake_now() { return s_now; }
void fake_clock(t_jpatcheranimator*, double delay) { s_delays.push_back(delay); }

// The parameter list must match what the animator passes, because the method is registered as
// A_CANT and its arguments are not type-checked.
void anim_animate(t_object* x, void* data, long done, double progress, double duration) {
    (void)data;
    (void)duration;
    s_calls.push_back({x, done, progress});
}

t_class* anim_class() {
    // The static initialiser registers the class once per process, although SetUp asks for it
    // twice in every test.
    static t_class* c = [] {
        t_class* k = class_new("kptest_animatee", (method)object_alloc, nullptr, sizeof(t_object), nullptr, 0, 0);
        class_addmethod(k, (method)anim_animate, "animate", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

struct Animator : ::testing::Test {
    void SetUp() override {
        init();
        s_now = 1000;
        s_delays.clear();
        s_calls.clear();
        // Both hooks go in before a test can add a task, so its start time is read from s_now and
        // its first clock setting is recorded.
        jpatcheranimator_settimesource(fake_now);
        jpatcheranimator_setclockhook(fake_clock);
        patcher = load_string("{\"patcher\":{\"boxes\":[],\"lines\":[]}}");
        a = (t_object*)object_alloc(anim_class());
        b = (t_object*)object_alloc(anim_class());
    }
    void TearDown() override {
        // The patcher goes first, so the animator is gone before the animatees its tasks may still
        // point to, and before the hooks are reset.
        object_free(patcher);   // frees its animator with its extension storage
        object_free(a);
        object_free(b);
        jpatcheranimator_settimesource(nullptr);
        jpatcheranimator_setclockhook(nullptr);
    }
    // Runs the ticks the clock asked for, moving the time by each delay, until it stops.
    void run(t_jpatcheranimator* x) {
        // The size is read again on each pass because a tick may append another delay. The limit
        // of 100 ends the loop if a task never finishes.
        for (size_t served = 0; served < s_delays.size() && served < 100; ++served) {
            s_now += s_delays[served];
            jpatcheranimator_tick(x);
        }
    }
    t_jpatcher* patcher = nullptr;
    t_object* a = nullptr;
    t_object* b = nullptr;
};

TEST_F(Animator, OnePerPatcherKeptInItsStorage) {
    t_jpatcheranimator* x = jpatcheranimator_get((t_object*)patcher);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(jpatcheranimator_get((t_object*)patcher), x);
    EXPECT_STREQ(object_classname(x)->s_name, "jpatcheranimator");
}

TEST_F(Animator, TicksAtTheIntervalAndEndsWithProgressOne) {
    t_jpatcheranimator* x = jpatcheranimator_get((t_object*)patcher);
    jpatcheranimator_addtask(x, a, nullptr, 100);
    run(x);
    // Fires at once, then every 33 ms until 100 ms have passed; none after the last.
    EXPECT_EQ(s_delays, (std::vector<double>{0, 33, 33, 33, 33}));
    ASSERT_EQ(s_calls.size(), 5u);
    // Ticks fall at 1000, 1033, 1066, 1099 and 1132. The last is 132 ms in, which would be 1.32 of
    // the duration, but is delivered as exactly 1.0.
    const double want[] = {0, 0.33, 0.66, 0.99, 1.0};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(s_calls[i].progress, want[i], 1e-9) << i;
        EXPECT_EQ(s_calls[i].done, i == 4 ? 1 : 0) << i;
    }
    EXPECT_EQ(jpatcheranimator_taskcount(x), 0);
}

TEST_F(Animator, ZeroDurationEndsOnTheNextTick) {
    t_jpatcheranimator* x = jpatcheranimator_get((t_object*)patcher);
    jpatcheranimator_addtask(x, a, nullptr, 0);
    run(x);
    // There is no opening call with progress 0: the first tick already finds the task finished,
    // and a duration of 0 must not be used as a divisor.
    ASSERT_EQ(s_calls.size(), 1u);
    EXPECT_EQ(s_calls[0].done, 1);
    EXPECT_EQ(s_calls[0].progress, 1.0);
    EXPECT_EQ(s_delays, (std::vector<double>{0}));
}

TEST_F(Animator, ASecondTaskSharesTheRunningTicks) {
    t_jpatcheranimator* x = jpatcheranimator_get((t_object*)patcher);
    jpatcheranimator_addtask(x, a, nullptr, 50);
    jpatcheranimator_tick(x);   // the first tick, asked for at once
    s_now += 33;
    // Added at 1033, while the tick asked for by the first one is still pending.
    jpatcheranimator_addtask(x, b, nullptr, 33);
    EXPECT_EQ(s_delays, (std::vector<double>{0, 33}));   // the clock was not set again
    jpatcheranimator_tick(x);
    s_now += 33;
    jpatcheranimator_tick(x);
    // a: 0, 33/50, done; b: 0 at its start tick, done 33 ms later.
    ASSERT_EQ(s_calls.size(), 5u);
    EXPECT_EQ(s_calls[1].who, a);
    EXPECT_NEAR(s_calls[1].progress, 0.66, 1e-9);
    EXPECT_EQ(s_calls[2].who, b);
    EXPECT_EQ(s_calls[2].progress, 0.0);
    EXPECT_EQ(s_calls[3].who, a);
    EXPECT_EQ(s_calls[3].done, 1);
    EXPECT_EQ(s_calls[4].who, b);
    EXPECT_EQ(s_calls[4].done, 1);
    EXPECT_EQ(jpatcheranimator_taskcount(x), 0);
    // At 1066 a has run 66 of 50 ms and b 33 of 33, so one tick ends both and no fourth delay is
    // recorded.
    EXPECT_EQ(s_delays, (std::vector<double>{0, 33, 33}));
}

TEST_F(Animator, CancelledTasksAreNotCalledAndANewOneStartsOver) {
    t_jpatcheranimator* x = jpatcheranimator_get((t_object*)patcher);
    jpatcheranimator_addtask(x, a, nullptr, 100);
    jpatcheranimator_addtask(x, b, nullptr, 100);
    jpatcheranimator_tick(x);
    s_now += 33;
    jpatcheranimator_canceltasks(x, a);
    jpatcheranimator_tick(x);
    // Two calls come from the first tick and one from the second, where only b is left.
    ASSERT_EQ(s_calls.size(), 3u);
    EXPECT_EQ(s_calls[2].who, b);
    EXPECT_EQ(jpatcheranimator_taskcount(x), 1);
    jpatcheranimator_addtask(x, a, nullptr, 100);
    s_now += 33;
    jpatcheranimator_tick(x);
    ASSERT_EQ(s_calls.size(), 5u);
    EXPECT_EQ(s_calls[4].who, a);
    // The new task began at 1033 and is ticked at 1066, giving 33/100. Had it kept the old start
    // of 1000 it would show 0.66. It is called after b because it was added later.
    EXPECT_NEAR(s_calls[4].progress, 0.33, 1e-9);
}

TEST_F(Animator, AnAnimateeWithoutTheMethodIsDropped) {
    t_jpatcheranimator* x = jpatcheranimator_get((t_object*)patcher);
    // Has no "animate" method, which is the one thing that sets it apart from anim_class().
    static t_class* bare = class_new("kptest_notanimated", (method)object_alloc, nullptr, sizeof(t_object), nullptr, 0, 0);
    t_object* plain = (t_object*)object_alloc(bare);
    jpatcheranimator_addtask(x, plain, nullptr, 100);
    jpatcheranimator_tick(x);
    EXPECT_EQ(jpatcheranimator_taskcount(x), 0);
    EXPECT_TRUE(s_calls.empty());
    // Dropping the only task during the tick leaves nothing to wait for, so the clock is not set
    // again.
    EXPECT_EQ(s_delays, (std::vector<double>{0}));
    object_free(plain);
}

} // namespace
