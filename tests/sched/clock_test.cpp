// Clocks on a scheduler of their own, driven by explicit run times.
#include "sched_fixture.h"

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "sched/sched_internal.h"

using namespace schedtest;

namespace {

// Filled by aggregate initialisation as Probe{&rec, id}, so these two fields must stay first and
// in this order; the pointers after them then default to null.
struct Probe {
    Recorder* rec;
    long id;
    t_clock* unset_other = nullptr;   // unset this clock from inside the callback
    t_scheduler* sched = nullptr;
};

// The time is read before the other clock is unset, so the recorded value is the logical time this
// callback was started with.
void probe_fire(Probe* p) {
    double t = 0;
    clock_getftime(&t);
    if (p->unset_other) clock_unset(p->unset_other);
    p->rec->add(p->id, t);
}

// The fixture owns the scheduler, the clocks and their probes. gtest builds a new fixture for each
// test, so no clock carries over from one TEST_F to the next.
struct ClockTest : ::testing::Test {
    t_scheduler* s = nullptr;
    Recorder rec;
    std::vector<Probe*> probes;
    std::vector<t_clock*> clocks;
    void SetUp() override {
        s = scheduler_new();
        ASSERT_NE(s, nullptr);
        scheduler_settime(s, 0);
    }
    void TearDown() override {
        // Clocks go first because each holds a pointer to its probe as callback argument; the
        // scheduler goes last, after the clocks that may still be set on it.
        for (t_clock* c : clocks) clock_free(c);
        for (Probe* p : probes) delete p;
        scheduler_free(s);
    }
    // Clock and probe are both kept for TearDown, so a test must not free what it gets here. The
    // two vectors grow together: probes[0] belongs to the first clock made. A null scheduler means
    // the fixture's own.
    t_clock* make(long id, t_scheduler* on = nullptr) {
        auto* p = new Probe{&rec, id};
        probes.push_back(p);
        t_clock* c = clock_new_withscheduler(p, as_method(probe_fire), on ? on : s);
        clocks.push_back(c);
        return c;
    }
};

} // namespace

// The first row sets 100, 50, 100: id 1 is earliest, then 0 and 2 share a time and run in the
// order they were set. The third row shows that the fire time outranks the order of setting.
TEST_F(ClockTest, EqualFireTimesKeepTheOrderTheyWereSetIn) {
    struct Case { std::vector<double> times; std::vector<long> order; };
    const Case cases[] = {
        {{100, 50, 100}, {1, 0, 2}},
        {{10, 10, 10, 10}, {0, 1, 2, 3}},
        {{30, 20, 10}, {2, 1, 0}},
    };
    for (const Case& k : cases) {
        rec.calls.clear();
        std::vector<t_clock*> cs;
        for (size_t i = 0; i < k.times.size(); ++i) cs.push_back(make(long(i)));
        // From the second case on, the scheduler has already run to 1000, so these times lie in
        // the past when they are set. The order must still follow the times and not the moment of
        // setting.
        for (size_t i = 0; i < k.times.size(); ++i) clock_fset(cs[i], k.times[i]);
        scheduler_run(s, 1000);
        EXPECT_EQ(rec.get(), k.order);
    }
}

TEST_F(ClockTest, DelaysAndMovesTable) {
    // Each case sets one clock at scheduler time 100, then runs at the given time. Off a
    // run the present is read as an estimate a little past 100, hence the 1 ms margins.
    struct Case { const char* name; void (*set)(t_clock*); double run_at; bool fires; };
    // The first three rows tell the two delay calls apart. clock_delay takes -20 as 0, so the
    // clock is due just after 100: a run at 101 reaches it and one at 99 does not. clock_fdelay
    // keeps the sign, so the clock is due just after 80 and a run at 81 reaches it. In the move
    // row 300 replaces 105, so a run at 200 finds nothing.
    const Case cases[] = {
        {"delay -20 counts as now", [](t_clock* c) { clock_delay(c, -20); }, 101, true},
        {"delay -20 is not before now", [](t_clock* c) { clock_delay(c, -20); }, 99, false},
        {"fdelay -20 is before now", [](t_clock* c) { clock_fdelay(c, -20); }, 81, true},
        {"delay 10 not yet at 109", [](t_clock* c) { clock_delay(c, 10); }, 109, false},
        {"delay 10 at 111", [](t_clock* c) { clock_delay(c, 10); }, 111, true},
        {"set twice moves it", [](t_clock* c) { clock_fset(c, 105); clock_fset(c, 300); }, 200, false},
        {"set then unset", [](t_clock* c) { clock_fset(c, 105); clock_unset(c); }, 200, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        rec.calls.clear();
        scheduler_run(s, 100);   // time 100; nothing is due
        // The case before this one ended with a run at 100000, so the time has to be put back to
        // 100 before a relative delay is taken from it.
        scheduler_settime(s, 100);
        t_clock* c = make(7);
        k.set(c);
        scheduler_run(s, k.run_at);
        EXPECT_EQ(rec.get().size(), k.fires ? 1u : 0u);
        // A row that expects no call can leave its clock set, for example at 300. Unsetting it
        // keeps it from firing in the long run below or in a later case.
        clock_unset(c);
        scheduler_run(s, 100000);
        rec.calls.clear();
    }
}

// A clock has one pending fire time. Setting 10, then 20, then 20 again leaves a single call at
// 20, and firing leaves the clock unset.
TEST_F(ClockTest, SettingASetClockAgainFiresItOnce) {
    t_clock* c = make(1);
    clock_fset(c, 10);
    clock_fset(c, 20);
    clock_fset(c, 20);
    scheduler_run(s, 100);
    EXPECT_EQ(rec.get(), std::vector<long>{1});
    EXPECT_EQ(clock_isset_nolock(c), 0);
}

TEST_F(ClockTest, UnsetInsideACallbackStopsALaterClockOfTheSameRun) {
    t_clock* a = make(1);
    t_clock* b = make(2);
    // Clock a was made first, so its probe is probes[0]. Both clocks are due at 10 and a is set
    // first, so b is still waiting in the same run when a's callback unsets it.
    probes[0]->unset_other = b;
    clock_fset(a, 10);
    clock_fset(b, 10);
    scheduler_run(s, 50);
    EXPECT_EQ(rec.get(), std::vector<long>{1});
    EXPECT_EQ(clock_isset_nolock(b), 0);
}

TEST_F(ClockTest, ACallbackMaySetItsOwnClockAgain) {
    // Carries the clock handle to the callback, which has no captures and needs the handle to set
    // its own clock again.
    struct Self { t_clock* c; int n; };
    static Self self;
    // The static object survives a repeat of the test in one process, so the count has to start
    // again from 0.
    self = {nullptr, 0};
    self.c = clock_new_withscheduler(&self, as_method(+[](Self* x) {
        // The delay counts from the callback's logical time. In the run at 30 the call due at 15
        // is 15 ms late, inside the slop of 25, so it reads 15 and sets 20, which the same run
        // still reaches. Counted from 30 it would be due at 35 and n would stop at 2.
        if (++x->n < 3) clock_fdelay(x->c, 5);
    }), s);
    clock_fset(self.c, 10);
    scheduler_run(s, 10);
    EXPECT_EQ(self.n, 1);
    scheduler_run(s, 30);   // 15 then 20 fall inside this run
    EXPECT_EQ(self.n, 3);
    // This clock was not made through make(), so TearDown does not know of it.
    clock_free(self.c);
}

TEST(GlobalPoll, OffsetFiresLaterWithTheDueTimeAsLogicalTime) {
    Recorder rec;
    Probe p{&rec, 1};
    t_clock* c = clock_new_withscheduler(&p, as_method(probe_fire), scheduler_getglobal());
    // The global scheduler is shared by the tests of the process, so each GlobalPoll test works
    // around a large base time of its own.
    double base = 1e6;
    // The third argument holds the call back without changing its logical time: it is due at base
    // + 100 but runs once a poll reaches base + 105. The poll at base + 102 is past the due time
    // and still runs nothing.
    clock_fset2(c, base + 100, 5);
    double t = base + 102;
    sched_takepoll(1, &t);
    EXPECT_TRUE(rec.get().empty());
    t = base + 105;
    sched_takepoll(1, &t);
    ASSERT_EQ(rec.get().size(), 1u);
    EXPECT_DOUBLE_EQ(rec.times[0], base + 100);
    clock_free(c);
}

TEST(GlobalPoll, SlopAndThrottleInThePoll) {
    Recorder rec;
    // The vector has its final size from the start, because the clocks keep the addresses of its
    // elements.
    std::vector<Probe> ps(3, Probe{&rec, 0});
    std::vector<t_clock*> cs;
    for (int i = 0; i < 3; ++i) {
        ps[i].id = i;
        cs.push_back(clock_new_withscheduler(&ps[i], as_method(probe_fire), scheduler_getglobal()));
    }
    double T = 2e6;
    clock_fset(cs[0], T - 10);   // within the slop: its own time
    clock_fset(cs[1], T - 40);   // beyond it: the poll's time
    sched_takepoll(1, &T);
    // Clock 1 is due first, at T - 40. It is 40 ms late, beyond the slop, so it reads T; clock 0
    // is 10 ms late and reads T - 10. The later callback therefore sees the earlier time.
    ASSERT_EQ(rec.get(), (std::vector<long>{1, 0}));
    EXPECT_DOUBLE_EQ(rec.times[0], T);
    EXPECT_DOUBLE_EQ(rec.times[1], T - 10);
    long old = 0;
    // With a throttle of 1 a poll runs one clock. Two calls are already recorded, so the count
    // goes to 3 after the next poll, and two more polls bring the remaining clocks in the order
    // they were set.
    sched_setpollthrottle(1, &old);
    for (t_clock* c : cs) clock_fset(c, T);
    sched_takepoll(1, &T);
    EXPECT_EQ(rec.get().size(), 3u);
    sched_takepoll(1, &T);
    sched_takepoll(1, &T);
    EXPECT_EQ(rec.get(), (std::vector<long>{1, 0, 0, 1, 2}));
    // The throttle is shared by the process, so the old value goes back for the tests that follow.
    sched_setpollthrottle(old, nullptr);
    for (t_clock* c : cs) clock_free(c);
}

TEST(GlobalPoll, StoppedSchedulerDropsItsClocksUntilResumed) {
    Recorder rec;
    Probe p{&rec, 1};
    t_clock* c = clock_new_withscheduler(&p, as_method(probe_fire), scheduler_getglobal());
    double T = 3e6;
    clock_fset(c, T);
    // The alert handler is a plain function pointer, so the lambda cannot capture and has to reach
    // its list through static storage.
    static std::vector<std::string> alerts;
    alerts.clear();
    sched_setalerthandler(+[](const char* text) { alerts.push_back(text); });
    sched_stop();
    sched_stop();   // the second stop changes nothing
    sched_setalerthandler(nullptr);
    EXPECT_EQ(alerts, std::vector<std::string>{"Choose Resume to restart the scheduler."});
    EXPECT_EQ(clock_isset_nolock(c), 0);
    // Stopping has unset the clock. Setting it again while stopped does not make the poll run it,
    // so the test sets it once more after the restart.
    clock_fset(c, T);
    sched_takepoll(1, &T);
    EXPECT_TRUE(rec.get().empty());
    // The stopped state belongs to the shared global scheduler; left in place, it would keep
    // clocks from firing in later tests.
    sched_restart();
    clock_fset(c, T);
    sched_takepoll(1, &T);
    EXPECT_EQ(rec.get(), std::vector<long>{1});
    clock_free(c);
}

TEST(GlobalPoll, HeldCriticalRegionKeepsClocksFromRunning) {
    Recorder rec;
    Probe p{&rec, 1};
    t_clock* c = clock_new_withscheduler(&p, as_method(probe_fire), scheduler_getglobal());
    double T = 4e6;
    clock_fset(c, T);
    // A handshake of two flags: held tells the main thread that the region is taken before it
    // polls, and release lets the holder leave it. The region is entered and left on the same
    // thread.
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        critical_enter(nullptr);
        held = true;
        while (!release) std::this_thread::yield();
        critical_exit(nullptr);
    });
    while (!held) std::this_thread::yield();
    // The poll has to return without waiting for the region, since release is set after it; a poll
    // that blocked here would hang the test. The clock stays set and runs in the poll after the
    // join.
    sched_takepoll(1, &T);
    EXPECT_TRUE(rec.get().empty());
    release = true;
    holder.join();
    sched_takepoll(1, &T);
    EXPECT_EQ(rec.get(), std::vector<long>{1});
    clock_free(c);
}

// The slop is 25 ms. A clock 24 ms late, due at 976, reads 976; one 40 ms late, due at 960, reads
// 960 + 40 = 1000, the time of the run.
TEST_F(ClockTest, SlopDecidesTheLogicalTimeOfLateClocks) {
    struct Case { double late; double expect_offset_from_due; };
    // Run at 1000: a clock 10 ms late sees its due time, one 40 ms late the run's time.
    const Case cases[] = {{0, 0}, {10, 0}, {24, 0}, {40, 40}, {100, 100}};
    for (const Case& k : cases) {
        rec.calls.clear();
        rec.times.clear();
        // The previous case left the scheduler at 1000, so the time is set back before the next
        // clock is set.
        scheduler_settime(s, 0);
        t_clock* c = make(1);
        double due = 1000 - k.late;
        clock_fset(c, due);
        scheduler_run(s, 1000);
        ASSERT_EQ(rec.times.size(), 1u) << k.late;
        EXPECT_DOUBLE_EQ(rec.times[0], due + k.expect_offset_from_due) << "late by " << k.late;
    }
}

TEST_F(ClockTest, PollThrottleBoundsOneRun) {
    long old = 0;
    sched_setpollthrottle(1, &old);
    // The three clocks share one due time, so the order of setting decides which one a run takes.
    // Repeating the run at the same time 20 takes the next one.
    for (long i = 0; i < 3; ++i) clock_fset(make(i), 10);
    scheduler_run(s, 20);
    EXPECT_EQ(rec.get().size(), 1u);
    scheduler_run(s, 20);
    scheduler_run(s, 20);
    EXPECT_EQ(rec.get(), (std::vector<long>{0, 1, 2}));
    sched_setpollthrottle(old, nullptr);
}

// An argument of -1 returns the current value, and also writes it through the pointer when there
// is one. The figures expected here are the defaults, so a test that changes a throttle has to
// restore it or this one fails.
TEST(SchedSettings, QueriesWithMinusOneChangeNothing) {
    double oldslop = 0;
    EXPECT_EQ(sched_setslop(-1.0, &oldslop), 25.0);
    EXPECT_EQ(oldslop, 25.0);
    EXPECT_EQ(sched_setslop(-1.0, nullptr), 25.0);
    long old = 0;
    EXPECT_EQ(sched_setpollthrottle(-1, &old), 40);
    EXPECT_EQ(old, 40);
    EXPECT_EQ(sched_setpollthrottle(-1, nullptr), 40);
    EXPECT_EQ(sched_setqueuethrottle(-1, &old), 100);
    struct Case { double given, stored; };
    for (Case k : {Case{0.2, 1}, Case{0, 1}, Case{-5, 1}, Case{3.5, 3.5}}) {
        // The setter returns its argument as given, while the stored interval is at least 1: given
        // 0.2 it returns 0.2 and stores 1, and 3.5 is stored unchanged.
        EXPECT_EQ(systimer_setinterval(k.given), k.given);
        EXPECT_EQ(systimer_getinterval(), k.stored);
    }
    EXPECT_EQ(getexttime(), 0);
    EXPECT_EQ(clock_getextfmt(), 0);
}

TEST_F(ClockTest, ChainingMovesClocksBetweenLists) {
    t_clock* c = make(1);
    clock_fset(c, 500);
    t_clock** own = scheduler_getclkset(s);
    ASSERT_EQ(*own, c);
    scheduler_chaintoglobal(s, 1);
    t_clock** global_list = scheduler_getclkset(scheduler_getglobal());
    // While chained, the scheduler answers with the global list itself, so a caller must not keep
    // the list pointer it had before the change.
    EXPECT_EQ(scheduler_getclkset(s), global_list);
    bool in_global = false;
    // The global list may hold other clocks too, so the test searches it for c and does not expect
    // c at its head.
    for (t_clock* p = *global_list; p; p = p->c_next)
        in_global |= p == c;
    EXPECT_TRUE(in_global);
    // With s chained, no scheduler runs on its own here, so the answer depends on overdrive alone.
    // Once s is unchained it is 1 whatever overdrive says.
    EXPECT_EQ(scheduler_any_threads_possible(), sched_getoverdrive() ? 1 : 0);
    scheduler_chaintoglobal(s, 0);
    EXPECT_EQ(*scheduler_getclkset(s), c);
    EXPECT_EQ(scheduler_any_threads_possible(), 1);
    scheduler_run(s, 500);
    EXPECT_EQ(rec.get(), std::vector<long>{1});
}

TEST_F(ClockTest, ChainToGlobalAttribute) {
    t_atom a;
    atom_setlong(&a, 1);
    EXPECT_EQ(scheduler_chaintoglobal_set(s, 1, &a), 0);
    long ac = 0;
    t_atom* av = nullptr;
    // Both outputs start as zero and null, so the getter supplies the atom memory, and the caller
    // gives it back with sysmem_freeptr.
    ASSERT_EQ(scheduler_chaintoglobal_get(s, &ac, &av), 0);
    EXPECT_EQ(atom_getlong(av), 1);
    // Without an argument the setter reports failure.
    EXPECT_EQ(scheduler_chaintoglobal_set(s, 0, nullptr), -1);
    atom_setlong(&a, 0);
    scheduler_chaintoglobal_set(s, 1, &a);
    scheduler_chaintoglobal_get(s, &ac, &av);
    EXPECT_EQ(atom_getlong(av), 0);
    sysmem_freeptr(av);
}

TEST_F(ClockTest, ShiftMovesTimeAndOwnClocks) {
    t_clock* c = make(1);
    scheduler_settime(s, 10);
    clock_fset(c, 50);
    // Shifting by 100 takes the time from 10 to 110 and the clock from 50 to 150, so the distance
    // of 40 is kept. The runs at 149 and 150 pin the new due time to the millisecond.
    scheduler_shift(s, 100);
    EXPECT_DOUBLE_EQ(s->s_time.load(), 110);
    scheduler_run(s, 149);
    EXPECT_TRUE(rec.get().empty());
    scheduler_run(s, 150);
    EXPECT_EQ(rec.get().size(), 1u);
}

TEST_F(ClockTest, FreeingTheSchedulerUnsetsItsClocks) {
    t_scheduler* other = scheduler_new();
    // The clock lives on the second scheduler but is freed by the fixture's TearDown, after that
    // scheduler is gone.
    t_clock* c = make(1, other);
    clock_fset(c, 5);
    EXPECT_EQ(clock_isset_nolock(c), 1);
    scheduler_free(other);
    EXPECT_EQ(clock_isset_nolock(c), 0);
}

// A clock outlives the scheduler it was made on (its maker may be outside the scheduler's
// patcher): freed, or reset to be reused, the scheduler unsets its clocks and hands them to
// the global one. Set again, a clock runs with the global clocks, also when the scheduler
// is reused and runs on its own; its new clocks are its own again.
TEST(SchedulerGone, ItsClocksSetAgainRunOnTheGlobalScheduler) {
    struct Case {
        const char* what;
        bool chained, reset, set_before;
    } cases[] = {
        {"freed, on its own, set", false, false, true},
        {"freed, chained, set", true, false, true},
        {"freed, chained, not set", true, false, false},
        {"reset, chained, set, reused on its own", true, true, true},
        {"reset, on its own, not set, reused on its own", false, true, false},
    };
    double base = 11e6;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case gets a stretch of 1000 ms of global time, so its polls at +20, +49 and +50
        // stay ahead of the case before.
        base += 1000;
        sched_takepoll(1, &base);   // the global time is base
        t_scheduler* ps = scheduler_new();
        scheduler_chaintoglobal(ps, k.chained);
        scheduler_settime(ps, base);
        t_object* inside = new_object();
        // Stored under "#S", the scheduler is what scheduler_fromobject finds for this object. The
        // flag makes it a plain reference, so freeing the object leaves the scheduler alive for
        // the steps below.
        object_obex_storeflags(inside, gensym("#S"), ps, OBJ_FLAG_REF);
        Recorder rec;
        Probe p{&rec, 1};
        t_clock* c = clock_new_withscheduler(&p, as_method(probe_fire), scheduler_fromobject(inside));
        ASSERT_EQ(c->c_sched.load(), ps);
        // The cases without this call check that a clock in no list at all is handed over too.
        if (k.set_before) clock_fset(c, base + 20);
        object_free(inside);
        if (k.reset) {
            scheduler_reset(ps);
            scheduler_chaintoglobal(ps, 0);
        } else {
            scheduler_free(ps);
        }
        EXPECT_EQ(c->c_sched.load(), scheduler_getglobal());
        EXPECT_EQ(clock_isset_nolock(c), 0);
        // This is the old due time. Nothing may run at it, because the clock was unset when it
        // changed schedulers and its pending call was not carried along.
        double t = base + 20;
        sched_takepoll(1, &t);
        EXPECT_TRUE(rec.get().empty());
        clock_fset(c, base + 50);
        EXPECT_EQ(clock_isset_nolock(c), 1);
        t = base + 49;
        sched_takepoll(1, &t);
        EXPECT_TRUE(rec.get().empty());
        t = base + 50;
        sched_takepoll(1, &t);
        EXPECT_EQ(rec.get().size(), 1u) << "set again, it fires on the global scheduler";
        if (k.reset) {
            // After a reset, a clock made on the scheduler belongs to it again, and freeing the
            // scheduler then hands this one over as well.
            t_clock* fresh = clock_new_withscheduler(&p, as_method(probe_fire), ps);
            EXPECT_EQ(fresh->c_sched.load(), ps);
            clock_fset(fresh, 10);
            scheduler_free(ps);
            EXPECT_EQ(fresh->c_sched.load(), scheduler_getglobal());
            EXPECT_EQ(clock_isset_nolock(fresh), 0);
            clock_free(fresh);
        }
        clock_free(c);
    }
}

// The lookup goes from the box through "#P" to its patcher and there through "#S" to the
// scheduler, then stores the result on the box under "#S". Null, or an object with neither entry,
// gives the global scheduler.
TEST(SchedulerFromObject, PatcherSchedulerIsFoundAndCached) {
    t_object* patcher = new_object();
    t_object* box = new_object();
    t_scheduler* ps = scheduler_new();
    object_obex_storeflags(patcher, gensym("#S"), ps, OBJ_FLAG_REF);
    object_obex_storeflags(box, gensym("#P"), patcher, OBJ_FLAG_REF);
    EXPECT_EQ(scheduler_fromobject(box), ps);
    t_object* cached = nullptr;
    ASSERT_EQ(object_obex_lookup(box, gensym("#S"), &cached), 0);
    EXPECT_EQ(cached, reinterpret_cast<t_object*>(ps));
    EXPECT_EQ(scheduler_fromobject(nullptr), scheduler_getglobal());
    t_object* loose = new_object();
    EXPECT_EQ(scheduler_fromobject(loose), scheduler_getglobal());
    // The entries are references, so the test frees the objects and the scheduler one by one
    // itself.
    object_free(box);
    object_free(loose);
    object_free(patcher);
    scheduler_free(ps);
}

TEST(SchedulerOwner, FreeingTheOwnerFreesTheScheduler) {
    t_object* owner = new_object();
    t_scheduler* ps = scheduler_new();
    scheduler_setowner(ps, owner);
    EXPECT_EQ(scheduler_getowner(ps), owner);
    struct Count { t_object header{}; int n = 0; } count;   // not a live object
    t_clock* c = clock_new_withscheduler(&count, as_method(+[](Count* k) { k->n++; }), ps);
    clock_fset(c, 10);
    EXPECT_EQ(scheduler_any_threads_possible(), 1);
    // This call also frees ps, so no scheduler_free follows.
    object_free(owner);
    // The scheduler went with its owner: its clock is unset and nothing runs on its own.
    EXPECT_EQ(clock_isset_nolock(c), 0);
    // The scheduler was unchained and made the answer 1 while it lived; 0 shows that it is really
    // gone and not just cleared of clocks.
    EXPECT_EQ(scheduler_any_threads_possible(), 0);
    clock_free(c);   // a clock may outlive its scheduler
    EXPECT_EQ(count.n, 0);
}

// The "owner" attribute gives the scheduler to its owner as scheduler_setowner does.
TEST(SchedulerOwner, AnOwnerGivenByTheAttributeFreesTheScheduler) {
    t_object* owner = new_object();
    t_scheduler* ps = scheduler_new();
    ASSERT_EQ(object_attr_setobj(ps, gensym("owner"), owner), KEL_ERR_NONE);
    EXPECT_EQ(scheduler_getowner(ps), owner);
    EXPECT_EQ(scheduler_any_threads_possible(), 1);
    object_free(owner);
    EXPECT_EQ(scheduler_any_threads_possible(), 0) << "the scheduler went with its owner";
}

namespace {
std::atomic<int> g_owned_fired{0};
void owned_fire(t_object*) { g_owned_fired++; }
}

TEST(ClockOwner, FreeingTheOwnerPurgesItsClocks) {
    // Once the owner is gone, its set clocks are out of every list and never run.
    t_object* obj = new_object();
    t_scheduler* ps = scheduler_new();
    object_obex_storeflags(obj, gensym("#S"), ps, OBJ_FLAG_REF);
    // clock_new takes the scheduler from its owner, here ps through "#S". The second clock is put
    // on the global scheduler, so the purge has to cover two lists.
    t_clock* on_own = clock_new(obj, as_method(owned_fire));
    t_clock* on_global = clock_new_withscheduler(obj, as_method(owned_fire), scheduler_getglobal());
    clock_fset(on_own, 10);
    // The time lies far beyond the polls in these tests, so the clock is still set when its owner
    // is freed.
    clock_fset(on_global, 1e9);
    g_owned_fired = 0;
    object_free(obj);
    EXPECT_EQ(clock_isset_nolock(on_own), 0);
    EXPECT_EQ(clock_isset_nolock(on_global), 0);
    scheduler_run(ps, 100);
    EXPECT_EQ(g_owned_fired.load(), 0);
    // Freeing the owner unset the clocks but did not free them; that is still up to whoever made
    // them.
    clock_free(on_own);
    clock_free(on_global);
    scheduler_free(ps);
}

// A scheduler given a time before its first run reads that time, not the age of the
// process that made it.
TEST(ClockNocache, ATimeSetBeforeAnyRunIsTheTimeRead) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));   // the process is older than the slack
    t_scheduler* ps = scheduler_new();
    scheduler_settime(ps, 0);
    double t = -1;
    scheduler_gettime_nocache(ps, &t);
    EXPECT_GE(t, 0);
    // The process has lived at least 60 ms by now, so a reading based on its age would fail this
    // bound, while one counted from the time just set stays near 0.
    EXPECT_LT(t, 50);
    scheduler_free(ps);
}

TEST(ClockNocache, OffPollReadingsStepAndNeverGoBack) {
    t_scheduler* ps = scheduler_new();
    scheduler_run(ps, 1000);   // last run now, time 1000
    double a = 0, b = 0;
    scheduler_gettime_nocache(ps, &a);
    scheduler_gettime_nocache(ps, &b);
    // Readings outside a run advance in steps, so two taken in a row give the same value.
    EXPECT_EQ(a, b);
    EXPECT_GE(a, 1000);
    scheduler_settime(ps, 0);
    double c = 0;
    scheduler_gettime_nocache(ps, &c);
    // Setting the time back to 0 must not take the reading below one already given out.
    EXPECT_GE(c, a);
    scheduler_free(ps);
}

TEST(ClockMainThread, FiresThroughTheQueueOnTheMainThread) {
    FakePump::reset();
    t_scheduler* ps = scheduler_new();
    // The -1 stands for a callback that has not run, so it can't be mistaken for an answer of 0 or
    // 1.
    struct R { long thread_main = -1; int n = 0; } r;
    t_clock* c = clock_new_withscheduler(&r, as_method(+[](R* x) {
        x->n++;
        x->thread_main = systhread_ismainthread();
    }), ps);
    clock_set_mainthread(c, 1);
    clock_fset(c, 5);
    // Running the scheduler on another thread forces the call through the queue. After the join
    // the count is still 0, and sched_dequeue on this thread then makes the call.
    std::thread t([&] { scheduler_run(ps, 10); });
    t.join();
    EXPECT_EQ(r.n, 0);
    sched_dequeue();
    EXPECT_EQ(r.n, 1);
    EXPECT_EQ(r.thread_main, 1);
    // Unsetting cancels a main-thread call that has not run yet.
    clock_fset(c, 20);
    std::thread t2([&] { scheduler_run(ps, 20); });
    t2.join();
    // The run at 20 has already queued the call, so this unset has to reach past the clock list
    // into the queue; the count stays at 1.
    clock_unset(c);
    sched_dequeue();
    EXPECT_EQ(r.n, 1);
    clock_free(c);
    scheduler_free(ps);
}

TEST_F(ClockTest, UnsettingAClockThatIsNotSetTakesNoLock) {
    t_clock* c = make(1);
    // The main thread holds the clock mutex while the other thread unsets, so an unset that took
    // the lock could not return.
    systhread_mutex_lock(scheduler_get_clock_mutex(s));
    std::atomic<bool> returned{false};
    std::thread t([&] {
        clock_unset(c);
        returned = true;
    });
    // The wait is bounded, 2000 sleeps of 0.5 ms or about a second, so a blocked call fails the
    // test without hanging it.
    for (int i = 0; i < 2000 && !returned; ++i) std::this_thread::sleep_for(std::chrono::microseconds(500));
    // Read before the mutex is released: afterwards a blocked unset would return too and hide the
    // failure.
    bool quick = returned;
    systhread_mutex_unlock(scheduler_get_clock_mutex(s));
    t.join();
    EXPECT_TRUE(quick);
}

TEST(GlobalPoll, ClockFunctionsSeeExactTimesWhileAnotherSchedulerRunsOnItsOwn) {
    t_scheduler* alone = scheduler_new();   // unchained: work may run on several threads
    ASSERT_EQ(scheduler_any_threads_possible(), 1);
    Recorder rec;
    struct P { Recorder* r; long inpoll; } p{&rec, -1};
    t_clock* c = clock_new_withscheduler(&p, as_method(+[](P* x) {
        double t = 0;
        clock_getftime(&t);
        x->inpoll = sched_isinpoll();
        x->r->add(1, t);
    }), scheduler_getglobal());
    double T = 9e6;
    // The clock is 3 ms late, inside the slop, so its callback must read T - 3 and not the poll's
    // T, even though another scheduler could be running on a thread of its own.
    clock_fset(c, T - 3);
    sched_takepoll(1, &T);
    ASSERT_EQ(rec.get().size(), 1u);
    EXPECT_EQ(p.inpoll, 1);
    EXPECT_DOUBLE_EQ(rec.times[0], T - 3);
    clock_free(c);
    scheduler_free(alone);
}

TEST_F(ClockTest, InsideARunTheCurrentTimeIsTheRunningSchedulers) {
    // The callback has no captures and gets a null argument, so the result goes through a static,
    // set to -1 first to show whether it ran.
    static double seen;
    seen = -1;
    t_clock* c = clock_new_withscheduler(nullptr, as_method(+[](void*) { seen = clock_returntime(); }), s);
    clock_fset(c, 40);
    // The run is 1 ms past the due time and within the slop, so the callback reads 40 and not 41.
    scheduler_run(s, 41);
    EXPECT_EQ(seen, 40);
    clock_free(c);
}
