// "setclock": clocks scheduled on a named time source run by its time.
#include <cmath>
#include <cstdio>

#include "kernel/kel_legacy.h"
#include "objects/kel_setclock.h"
#include "sched/kel_sched.h"
#include "sched/sched_seam.h"
#include "tests/support/held_time.h"
#include "tests/objects/expr_support.h"
#include "tests/support/counting_object.h"

using namespace keltest;

namespace {

using Lines = std::vector<std::string>;

class SetclockTest : public KernelTest {
protected:
    static void SetUpTestSuite() {
        sched_hooks_install();
        KernelTest::SetUpTestSuite();
        setclock_initclass();
    }
};

t_object* make(const char* args) {
    long ac = 0;
    t_atom* av = nullptr;
    if (*args) atom_setparse(&ac, &av, args);
    auto* x = static_cast<t_object*>(classfactory_new(gensym("setclock"), ac, av));
    sysmem_freeptr(av);
    return x;
}

// A clock owner that logs its id and the source's time when its clock fires.
struct Probe {
    t_object ob;
    long id;
    t_object* source;
    std::vector<std::string>* log;
    t_clock* clock;
    long again;   // reschedule this many more times for "now"
};
t_class* s_probe = nullptr;
void probe_fire(Probe* p) {
    char buf[64];
    snprintf(buf, sizeof buf, "%ld@%g", p->id, setclock_fgettime(p->source));
    p->log->push_back(buf);
    if (p->again > 0) {
        --p->again;
        setclock_fdelay(p->source, p->clock, 0);
    }
}
Probe* probe(long id, t_object* source, std::vector<std::string>* log) {
    if (!s_probe) {
        s_probe = class_new("kelprobe", nullptr, nullptr, sizeof(Probe), nullptr, 0);
        class_register(gensym("nobox"), s_probe);
    }
    auto* p = static_cast<Probe*>(object_alloc(s_probe));
    p->id = id;
    p->source = source;
    p->log = log;
    p->clock = clock_new(p, (method)probe_fire);
    p->again = 0;
    return p;
}
void probe_free(Probe* p) {
    clock_free(p->clock);
    object_free(p);
}

Lines bang_of(t_object* x) {
    Recorder* r = recorder_new();
    outlet_add(outlet_nth(x, 0), r);
    send_text(x, "bang");
    Lines got = received(r);
    outlet_rm(outlet_nth(x, 0), r);
    recorder_free(r);
    return got;
}

} // namespace

TEST_F(SetclockTest, PassModeRunsDueClocksAtTheirOwnTimes) {
    t_object* sc = make("sc_pass");
    ASSERT_NE(sc, nullptr);
    std::vector<std::string> log;
    Probe* a = probe(1, sc, &log);
    Probe* b = probe(2, sc, &log);
    Probe* c = probe(3, sc, &log);
    Probe* d = probe(4, sc, &log);
    setclock_fdelay(sc, c->clock, 150);
    setclock_fdelay(sc, b->clock, 100);
    setclock_fdelay(sc, a->clock, 50);
    setclock_fdelay(sc, d->clock, 50);   // same due time: after a
    EXPECT_TRUE(clock_isset_nolock(a->clock));
    send_text(sc, "float 100");
    EXPECT_EQ(log, (Lines{"1@50", "4@50", "2@100"}));
    EXPECT_FALSE(clock_isset_nolock(a->clock));
    EXPECT_TRUE(clock_isset_nolock(c->clock));
    EXPECT_EQ(bang_of(sc), Lines{"float 100"});
    // Unset clocks never run; a clock rescheduled for "now" runs again in the same pass.
    log.clear();
    setclock_unset(sc, c->clock);
    a->again = 2;
    setclock_fdelay(sc, a->clock, 10);
    send_text(sc, "int 200");
    EXPECT_EQ(log, (Lines{"1@110", "1@110", "1@110"}));
    // Clocks still listed when the source goes are dropped, unarmed.
    setclock_fdelay(sc, b->clock, 10);
    object_free(sc);
    EXPECT_FALSE(clock_isset_nolock(b->clock));
    for (Probe* p : {a, b, c, d}) probe_free(p);
}

TEST_F(SetclockTest, AddModeAndSet) {
    t_object* sc = make("sc_add add");
    for (int i = 0; i < 3; ++i) send_text(sc, "float 10");
    EXPECT_EQ(bang_of(sc), Lines{"float 30"});
    EXPECT_EQ(setclock_gettime(sc), 30);
    send_text(sc, "set 5");
    EXPECT_EQ(bang_of(sc), Lines{"float 5"});
    object_free(sc);
}

TEST_F(SetclockTest, SecondObjectsForwardAndInherit) {
    t_object* first = make("sc_shared");
    t_object* second = make("sc_shared");
    t_object* third = make("sc_shared");
    EXPECT_EQ(gensym("sc_shared")->s_thing, first);
    send_text(second, "float 42");
    EXPECT_EQ(bang_of(first), Lines{"float 42"});
    EXPECT_EQ(bang_of(third), Lines{"float 42"});
    object_free(first);
    // The first remaining one of the name takes it over, the other forwards to it.
    void* heir = gensym("sc_shared")->s_thing;
    EXPECT_TRUE(heir == second || heir == third);
    send_text(heir == second ? third : second, "float 7");
    EXPECT_EQ(bang_of(static_cast<t_object*>(heir)), Lines{"float 7"});
    object_free(second);
    object_free(third);
    EXPECT_EQ(gensym("sc_shared")->s_thing, nullptr);
}

TEST_F(SetclockTest, RefusalsAndMessages) {
    t_object* making = reinterpret_cast<t_object*>(counting_new(9113));
    gensym("#B")->s_thing = making;
    struct Case {
        const char* args;
        bool made;
        const char* posted;
    } cases[] = {
        {"", false, "setclock: bad arguments"},
        {"5", false, "setclock: bad arguments"},
        {"sc_odd wobble", true, "setclock: no mode wobble"},
        {"sc_taken", true, "sc_taken in use"},
    };
    t_object* holder = reinterpret_cast<t_object*>(counting_new(1));
    gensym("sc_taken")->s_thing = holder;
    for (auto& c : cases) {
        PostCapture cap;
        t_object* x = make(c.args);
        EXPECT_EQ(x != nullptr, c.made) << c.args;
        auto lines = cap.lines();
        ASSERT_EQ(lines.size(), 1u) << c.args;
        EXPECT_EQ(lines[0].text, c.posted) << c.args;
        if (!c.made) { EXPECT_EQ(lines[0].object, making); }
        if (x) {
            // Idle objects ignore time input and report nothing.
            send_text(x, "float 10");
            EXPECT_EQ(bang_of(x), Lines{}) << c.args;
            object_free(x);
        }
    }
    EXPECT_EQ(gensym("sc_taken")->s_thing, holder);
    gensym("sc_taken")->s_thing = nullptr;
    gensym("#B")->s_thing = nullptr;
    object_free(holder);
    object_free(making);

    t_object* sc = make("sc_msgs");
    PostCapture cap;
    send_text(sc, "clock sc_unbound");
    EXPECT_EQ(cap.texts(), Lines{"sc_unbound not a setclock"});
    cap.clear();
    std::vector<std::string> log;
    Probe* p = probe(1, sc, &log);
    setclock_fdelay(sc, p->clock, 2.5);
    object_method(sc, gensym("dblclick"));
    auto t = cap.texts();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0], "setclock sc_msgs at 0.0000:");
    EXPECT_EQ(t[1].rfind(" 0 time 2.5000 fun ", 0), 0u) << t[1];
    EXPECT_NE(t[1].find(" owner kelprobe"), std::string::npos) << t[1];
    probe_free(p);
    object_free(sc);
}

TEST_F(SetclockTest, NullSourceIsTheScheduler) {
    // Read inside a run, where the scheduler's time stands still: outside one, each reading
    // adds the wall clock's time since the last run.
    kelsupport::HeldTime time(scheduler_getglobal());
    double now = 0, fnow = -1, t = -1;
    time.at_now([&] {
        clock_getftime(&now);
        fnow = setclock_fgettime(nullptr);
        setclock_getftime(nullptr, &t);
    });
    EXPECT_EQ(now, time.now);
    EXPECT_EQ(fnow, now);
    EXPECT_EQ(t, now);
    std::vector<std::string> log;
    Probe* p = probe(1, nullptr, &log);
    setclock_fdelay(nullptr, p->clock, 1000);
    EXPECT_TRUE(clock_isset_nolock(p->clock));
    clock_unset(p->clock);
    EXPECT_FALSE(clock_isset_nolock(p->clock));
    probe_free(p);
}

TEST_F(SetclockTest, MulModeAdvancesByIntervalOverFactor) {
    t_scheduler* s = scheduler_getglobal();
    struct Case {
        const char* args;
        const char* interval;   // to the right inlet, or null
        double per_tick;
    } cases[] = {{"sc_mul1 mul 2", nullptr, 2.5}, {"sc_mul2 mul 0", nullptr, 5}, {"sc_mul3 mul 4", "float 0", 0.00025}};
    for (auto& c : cases) {
        // Made inside a run at a time the test holds, so its ticks count from that time.
        kelsupport::HeldTime time(s);
        t_object* sc = nullptr;
        double t0 = 0;
        time.at_now([&] {
            sc = make(c.args);
            if (sc && c.interval) send_text(inlet_at(sc, 1), c.interval);
            if (sc) t0 = setclock_fgettime(sc);
        });
        ASSERT_NE(sc, nullptr);
        // The first tick is due at once; then one every 5 ms of scheduler time.
        time.advance(20, 20);
        double ticks = (setclock_fgettime(sc) - t0) / c.per_tick;
        EXPECT_GE(ticks, 1) << c.args;
        EXPECT_NEAR(ticks, std::round(ticks), 1e-6) << c.args;
        object_free(sc);
    }
}
