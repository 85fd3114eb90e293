// Transports and their entries on a scheduler whose time the test sets.
#include "sched_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sched/kel_itm.h"
#include "tests/support/manual_clock.h"
#include "tests/support/post_capture.h"

using namespace schedtest;

namespace {

struct Hit {
    double tick;   // the transport's ticks inside the callback
    double time;   // the scheduler's time inside the callback
    long id;
};

struct Owner;
struct ItmTest;

// An entry's owner: records where and when it ran.
struct Owner {
    t_object ob;   // callbacks get a kernel object; its header is enough here
    ItmTest* test;
    long id;
    t_itmclock* entry;
};

// The scheduler is borrowed from the manual clock, so TearDown does not free it. Time starts at
// 1000 ms: after 500 ms of advance a callback reads 1500.
struct ItmTest : ::testing::Test {
    t_scheduler* s = nullptr;
    t_itm* x = nullptr;
    kelsupport::ManualClock clock;
    double& clock_ms = clock.ms;
    std::vector<Hit> hits;
    std::vector<Owner*> owners;
    std::function<void(Owner*)> on_fire;

    void SetUp() override {
        itm_initclass();
        s = clock.s;
        x = itm_new(gensym("itmtest"), s, nullptr);
        // The test takes a reference of its own, which TearDown gives up after the entries are
        // gone.
        itm_reference(x);
    }
    void TearDown() override {
        for (Owner* o : owners) {
            // The entry is freed before its owner, because it holds the owner's address as
            // callback argument.
            itmclock_free(o->entry);
            delete o;
        }
        itm_dereference(x);
    }
    // The hit is recorded before the hook runs, so a hook that seeks cannot change the position
    // noted for its own call.
    static void fire(Owner* o) {
        double t = 0;
        scheduler_gettime(o->test->s, &t);
        o->test->hits.push_back({itm_getticks(o->test->x), t, o->id});
        if (o->test->on_fire) o->test->on_fire(o);
    }
    t_itmclock* entry(long id, long permanent = 0) {
        auto* o = new Owner{};
        // The owner comes from plain new, so the magic number is set by hand to make its header
        // pass for a kernel object.
        o->ob.o_magic = KEL_MAGIC;
        o->test = this;
        o->id = id;
        o->entry = itmclock_new(&o->ob, nullptr, as_method(fire), nullptr, permanent);
        owners.push_back(o);
        return o->entry;
    }
    // Runs the scheduler in steps of 1 ms up to the given time.
    void advance(double ms) { clock.advance(ms); }
    std::vector<long> ids() const {
        std::vector<long> v;
        for (const Hit& h : hits) v.push_back(h.id);
        return v;
    }
};

} // namespace

TEST_F(ItmTest, AFreshTransportIsStoppedAtZero) {
    EXPECT_EQ(itm_getticks(x), 0);
    EXPECT_EQ(itm_gettempo(x), 120);
    long num = 0, den = 0;
    itm_gettimesignature(x, &num, &den);
    EXPECT_EQ(num, 4);
    EXPECT_EQ(den, 4);
    EXPECT_EQ(itm_getsr(x), 44100);
    EXPECT_EQ(itm_getstate(x), 0);
    EXPECT_EQ(object_attr_getlong(x, gensym("externalsync")), 0);
    advance(100);
    EXPECT_EQ(itm_getticks(x), 0);
}

TEST_F(ItmTest, TicksFollowTheTempoAndStayContinuousAcrossAChange) {
    itm_resume(x);
    // A beat is 480 ticks, so tempo 120 gives 0.96 ticks per ms. The steps add 500 * 0.96 = 480,
    // then 500 * 0.48 = 240 at tempo 60, then 250 * 1.92 = 480 at 240, then 960 at 120 again,
    // which makes 2160.
    struct Step { double ms; double tempo; double ticks; };
    // Each step advances, reads, then sets the tempo for the next step.
    const Step steps[] = {{500, 60, 480}, {500, 240, 720}, {250, 120, 1200}, {1000, 120, 2160}};
    for (const Step& k : steps) {
        advance(k.ms);
        EXPECT_NEAR(itm_getticks(x), k.ticks, 1e-9);
        itm_settempo(x, k.tempo);
        EXPECT_NEAR(itm_getticks(x), k.ticks, 1e-9) << "a tempo change moved the ticks";
    }
    itm_pause(x);
    // Time spent paused adds no ticks. After the resume, 125 ms add 120, which gives 2280.
    advance(300);
    EXPECT_NEAR(itm_getticks(x), 2160, 1e-9);
    itm_resume(x);
    advance(125);
    EXPECT_NEAR(itm_getticks(x), 2280, 1e-9);
}

TEST_F(ItmTest, ATempoNotAboveZeroIsRefusedOnce) {
    itm_resume(x);
    advance(100);
    for (double bad : {0.0, -5.0}) {
        long before = error_count();
        object_attr_setfloat(x, gensym("tempo"), bad);
        // A refused value costs one error and leaves tempo and position alone: 100 ms at 120 is
        // tick 96, and it stays there through both attempts.
        EXPECT_EQ(error_count(), before + 1);
        EXPECT_EQ(itm_gettempo(x), 120);
        EXPECT_NEAR(itm_getticks(x), 96, 1e-9);
    }
    // The sample rate cannot be set through the attribute: the call returns an error and the rate
    // stays at 44100.
    EXPECT_NE(object_attr_setfloat(x, gensym("sr"), 48000), 0);
    EXPECT_EQ(itm_getsr(x), 44100);
}

TEST_F(ItmTest, EntriesRunAtTheirTickInInstallOrder) {
    itm_resume(x);
    t_itmclock* a = entry(1);
    t_itmclock* b = entry(2);
    t_itmclock* c = entry(3);
    for (t_itmclock* e : {a, b, c}) itmclock_set(e, x, nullptr, 480);
    // Tick 480 is 500 ms away, so 499 ms run nothing and one more runs all three, in the order of
    // these calls, at time 1000 + 500.
    advance(499);
    EXPECT_TRUE(hits.empty());
    advance(1);
    EXPECT_EQ(ids(), (std::vector<long>{1, 2, 3}));
    for (const Hit& h : hits) {
        EXPECT_EQ(h.tick, 480);
        EXPECT_DOUBLE_EQ(h.time, 1500);
    }
}

TEST_F(ItmTest, APassRunsEntriesUpToThreeTicksAhead) {
    itm_resume(x);
    // The pass at 480 reaches to 483. Entry 482 runs in it at time 1500 but still reads its own
    // tick; 484 is outside and waits until 1000 + 484 / 0.96, about 1504.17.
    itmclock_set(entry(1), x, nullptr, 480);
    itmclock_set(entry(2), x, nullptr, 482);   // in the pass of 480
    itmclock_set(entry(3), x, nullptr, 484);   // waits for its own time
    advance(500);
    EXPECT_EQ(ids(), (std::vector<long>{1, 2}));
    EXPECT_EQ(hits[1].tick, 482);
    EXPECT_DOUBLE_EQ(hits[1].time, 1500);
    advance(10);
    ASSERT_EQ(ids(), (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(hits[2].tick, 484);
    EXPECT_NEAR(hits[2].time, 1000 + 484 / 0.96, 1e-9);
}

TEST_F(ItmTest, EntriesBeyondThePassLimitRunWithoutWaitingForAnotherEvent) {
    itm_resume(x);
    advance(100);   // tick 96
    // These are overdue at once, being set for tick 50 at position 96. A single millisecond must
    // clear all 400 in order, although one pass takes a limited number.
    for (long i = 0; i < 400; ++i) itmclock_set(entry(i), x, nullptr, 50);
    advance(1);
    ASSERT_EQ(hits.size(), 400u);
    for (long i = 0; i < 400; ++i) EXPECT_EQ(hits[size_t(i)].id, i);
}

TEST_F(ItmTest, InsideAnEntryTheTicksAreItsDueTickEvenWhenLate) {
    itm_resume(x);
    itmclock_set(entry(1), x, nullptr, 0);
    itmclock_set(entry(2), x, nullptr, 960);
    // One late run: the scheduler jumps far past both due times.
    clock_ms += 3000;
    // One run covers 3000 ms, or 2880 ticks. The callbacks still read 0 and 960, and the transport
    // reads 2880 once the run is over.
    scheduler_run(s, clock_ms);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].tick, 0);
    EXPECT_EQ(hits[1].tick, 960);
    EXPECT_NEAR(itm_getticks(x), 2880, 1e-9);
}

TEST_F(ItmTest, SeeksRealignOneShotEntries) {
    struct Case {
        const char* name;
        bool running;     // transport state while installing
        double at;        // transport position when installing
        double tick;      // entry tick
        long interval;
        double from, to;  // the seek
        double expect;
    };
    // An entry ahead keeps its distance: 1200 is 200 past 1000, so it lands on 200 or 1700. An
    // overdue one at 900 lands on the target 1500 when stopped, or stays 100 behind at 1400 when
    // running. With an interval of 480 it moves to the next multiple after 1000, which is 1440,
    // unless it is within 3 ticks of the position, as 998 is.
    const Case cases[] = {
        {"back keeps distance", false, 1000, 1200, 0, 1000, 0, 200},
        {"forward keeps distance", false, 1000, 1200, 0, 1000, 1500, 1700},
        {"overdue while stopped lands on the seek", false, 1000, 900, 0, 1000, 1500, 1500},
        {"overdue while running keeps its lateness", true, 1000, 900, 0, 1000, 1500, 1400},
        {"interval: next multiple", false, 1000, 500, 480, 1000, 1000, 1440},
        {"interval: later entry too", false, 1000, 1300, 480, 1000, 1000, 1440},
        {"interval: within 3 ticks stays", false, 1000, 998, 480, 1000, 1000, 998},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A transport for each case keeps the position and the running state of one row out of the
        // next.
        t_itm* y = itm_new(gensym("seektest"), s, nullptr);
        itm_reference(y);
        itm_seek(y, 0, k.at);
        if (k.running) itm_resume(y);
        t_itmclock* e = entry(1);
        // The interval can only be given with a relative delay here, so the absolute tick is
        // turned into one: 500 - 1000 = -500.
        if (k.interval) itmclock_delay(e, y, nullptr, k.interval, k.tick - k.at);
        else itmclock_set(e, y, nullptr, k.tick);
        itm_seek(y, k.from, k.to);
        EXPECT_DOUBLE_EQ(itmclock_gettick(e), k.expect);
        itmclock_unset(e);
        itm_dereference(y);
    }
}

TEST_F(ItmTest, OverdueEntriesRunAfterASeekThatLeavesThemBehindALaterOne) {
    itm_resume(x);
    advance(1000.0 / 0.96);   // tick 1000
    t_itmclock* a = entry(1);
    t_itmclock* b = entry(2);
    itmclock_delay(a, x, nullptr, 480, -500);   // 500, interval 480: realigned to 1440
    itmclock_set(b, x, nullptr, 600);           // no interval: stays overdue
    // Seeking to the same place still realigns: a moves from 500 to 1440, while b has no interval
    // and stays at 600. The entry set second is now the earlier one, and the transport must notice
    // that it is due.
    itm_seek(x, 1000, 1000);
    advance(1);
    EXPECT_EQ(ids(), std::vector<long>{2});
    // The 460 ms add about 442 ticks, just enough to pass 1440.
    advance(460);
    EXPECT_EQ(ids(), (std::vector<long>{2, 1}));
}

TEST_F(ItmTest, APermanentEntryRunsEachTimePlayPassesIt) {
    t_itmclock* p = entry(7, 1);
    itmclock_set(p, x, nullptr, 960);
    itm_resume(x);
    advance(1000);   // tick 960
    ASSERT_EQ(ids(), std::vector<long>{7});
    EXPECT_EQ(hits[0].tick, 960);
    advance(1100);   // past 2000
    // Play has reached about tick 2016. Going back to 0 lets it pass 960 a second time, so the
    // entry runs again without being set again.
    itm_seek(x, itm_getticks(x), 0);
    advance(1000);
    EXPECT_EQ(ids(), (std::vector<long>{7, 7}));
    long n = 0;
    t_itmclock** all = nullptr;
    itm_listentries(itm_getlistforeventlist(x, nullptr, 0), &n, &all);
    // Running does not take a permanent entry out of its list. The array is allocated for the
    // caller, who frees it.
    EXPECT_EQ(n, 1);
    sysmem_freeptr(all);
    // Stopped: the pass does nothing.
    itm_pause(x);
    itm_seek(x, itm_getticks(x), 0);
    // Were the transport playing, 2000 ms would cover 1920 ticks and pass the entry at 960 again.
    advance(2000);
    EXPECT_EQ(hits.size(), 2u);
}

TEST_F(ItmTest, ACallbackThatSeeksEndsThePass) {
    itm_resume(x);
    itmclock_set(entry(1), x, nullptr, 96);
    itmclock_set(entry(2), x, nullptr, 97);   // would run in the same pass
    // The seek happens while the pass is under way. Entry 2 was 1 tick ahead, so it moves to 481
    // and must not run under its old tick 97.
    on_fire = [this](Owner* o) {
        if (o->id == 1) itm_seek(x, 96, 480);
    };
    advance(100);
    EXPECT_EQ(ids(), std::vector<long>{1});
    // The second entry kept its distance: it is now due at 481.
    advance(2);
    EXPECT_EQ(ids(), (std::vector<long>{1, 2}));
    EXPECT_EQ(hits[1].tick, 481);
}

TEST_F(ItmTest, EventLists) {
    // The addresses of these variables serve as keys; their values do not matter.
    int key1 = 0, key2 = 0;
    // Switching to a key that has no list gives null and does not create one; the lookup with 1 as
    // its last argument does. A null key stands for the default list.
    EXPECT_EQ(itm_switcheventlist(x, &key1), nullptr);
    EXPECT_EQ(itm_switcheventlist(x, nullptr), itm_getlistforeventlist(x, nullptr, 0));
    void* l1 = itm_getlistforeventlist(x, &key1, 1);
    ASSERT_NE(l1, nullptr);
    EXPECT_EQ(itm_switcheventlist(x, &key1), l1);
    EXPECT_EQ(itm_switcheventlist(x, &key2), nullptr);
    // Entries in a named list are held, not run.
    t_itmclock* p = entry(3, 1);
    itmclock_set(p, x, &key1, 10);
    itm_resume(x);
    advance(100);
    EXPECT_TRUE(hits.empty());
    itm_switcheventlist(x, &key1);
    // Deleting a list detaches its entries without freeing them: the entry no longer has a
    // transport, and TearDown still frees it.
    itm_deleteeventlist(x, &key1);
    EXPECT_EQ(itmclock_getitm(p), nullptr);
    EXPECT_EQ(itm_getlistforeventlist(x, &key1, 0), nullptr);
}

TEST_F(ItmTest, FindingTransportsByName) {
    t_itm* d = itm_getnamed(gensym("<default>"), s, nullptr, 0);
    // The first lookup does not create, so a default transport that this scheduler already has is
    // used as it is.
    if (!d) d = itm_getnamed(gensym("<default>"), s, nullptr, 1);
    ASSERT_NE(d, nullptr);
    itm_reference(d);
    EXPECT_EQ(itm_getname(d), gensym("internal"));
    EXPECT_EQ(itm_getscheduler(d), s);
    // The empty name and "<default>" lead to the same transport, whose real name is "internal".
    EXPECT_EQ(itm_getnamed(gensym(""), s, nullptr, 0), d);
    EXPECT_EQ(itm_getnamed(gensym("itmtest"), s, nullptr, 0), x);
    EXPECT_EQ(itm_getnamed(gensym("itmtest"), nullptr, nullptr, 0), nullptr);   // not on the global scheduler
    EXPECT_EQ(itm_getnamed(gensym("nosuchtransport"), s, nullptr, 0), nullptr);
    EXPECT_EQ(itm_getname(itm_getglobal()), gensym("internal"));
    EXPECT_EQ(itm_getscheduler(itm_getglobal()), scheduler_getglobal());
    EXPECT_EQ(gensym("##plugsync_host##")->s_thing, itm_gethostsync(itm_getglobal()));
    itm_dereference(d);
}

TEST_F(ItmTest, ANamedClockSourceDrivesTheTransport) {
    t_itm_clocksource* cs = itm_clocksource_getnamed(gensym("testhost"), 1);
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(itm_clocksource_getnamed(gensym("testhost"), 0), cs);
    object_attr_setsym(x, gensym("clocksource"), gensym("testhost"));
    EXPECT_EQ(object_attr_getlong(x, gensym("externalsync")), 1);
    // Tempo now comes from the source, so it reads 127 in place of the transport's own 120.
    EXPECT_EQ(itm_gettempo(x), 127);
    itm_resume(x);   // does nothing with an outside source
    EXPECT_EQ(itm_getstate(x), 0);
    // The source takes plain function pointers, so the position they report has to be static.
    static double host_ticks;
    host_ticks = 700;
    cs->getticks = [](t_itm_clocksource*, t_itm*, double* t) { *t = host_ticks; };
    cs->getstate = [](t_itm_clocksource*, t_itm*) -> long { return 1; };
    EXPECT_EQ(itm_getticks(x), 700);
    // The host stands still at 700, so the entry comes due by the reported position and not by
    // scheduler time passing.
    itmclock_set(entry(1), x, nullptr, 700);
    advance(1);
    EXPECT_EQ(ids(), std::vector<long>{1});
    // The name "default" gives the transport back its own clock.
    object_attr_setsym(x, gensym("clocksource"), gensym("default"));
    EXPECT_EQ(object_attr_getlong(x, gensym("externalsync")), 0);
    // Leave the shared source as it was made.
    cs->getticks = [](t_itm_clocksource*, t_itm*, double* t) { *t = 0; };
    cs->getstate = [](t_itm_clocksource*, t_itm*) -> long { return 0; };
}

TEST_F(ItmTest, HostSyncRecordAfterARefresh) {
    object_attr_setchar(x, gensym("resetbarcount"), 0);
    itm_settimesignature(x, 3, 4);
    itm_resume(x);
    advance(1000.0 / 0.96 * 2.5);   // tick 2500: bar 2, beat 3, units 100 in 3/4
    t_itm_hostsync* h = itm_gethostsync(x);
    // The refresh fills the record in place, so it has to come before the copy.
    h->refresh(h);
    // The checks read a byte copy at fixed offsets, which pins the binary layout and not just the
    // values: moving a field breaks the test. Reading through memcpy avoids alignment and aliasing
    // trouble.
    unsigned char raw[128];
    std::memcpy(raw, h, sizeof raw);
    auto f64 = [&](int off) { double v; std::memcpy(&v, raw + off, 8); return v; };
    auto i64 = [&](int off) { int64_t v; std::memcpy(&v, raw + off, 8); return v; };
    auto f32 = [&](int off) { float v; std::memcpy(&v, raw + off, 4); return v; };
    EXPECT_EQ(i64(8), 0);
    EXPECT_EQ(i64(16), 0);
    // The position counts in beats from 0, so 2500 / 480 is about 5.208. Five whole beats in 3/4
    // are one full bar and two beats, which makes bar 2, beat 3 when counted from 1, with 100 /
    // 480 of a beat left over.
    EXPECT_NEAR(f64(24), 2500.0 / 480, 1e-9);
    EXPECT_EQ(i64(32), 3);
    EXPECT_EQ(i64(40), 4);
    EXPECT_EQ(f32(48), 1.0f);
    EXPECT_EQ(i64(56), 3);
    EXPECT_EQ(i64(64), 2);
    EXPECT_NEAR(f64(72), 100.0 / 480, 1e-9);
    // Samples per beat: 44100 * 60 / 120 = 22050.
    EXPECT_DOUBLE_EQ(f64(80), 44100.0 * 60 / 120);
    EXPECT_EQ(i64(88), 1);
    EXPECT_EQ(i64(96), 0x1e);
    EXPECT_EQ(f64(120), 120);
    void* owner;
    std::memcpy(&owner, raw + 112, 8);
    EXPECT_EQ(owner, x);
}

TEST_F(ItmTest, NextUnitAndBeat) {
    itm_seek(x, 0, 1000);
    struct Case { double interval, expect; };
    // From position 1000 the next multiple of 480 is 1440, so 440 remain. 1000 is itself a
    // multiple of 500, which gives 0 and not a whole interval, and an interval of 0 gives 0 as
    // well.
    const Case cases[] = {{480, 440}, {500, 0}, {1920, 920}, {0, 0}};
    for (const Case& k : cases) EXPECT_DOUBLE_EQ(itm_nextunit(x, k.interval), k.expect) << k.interval;
    EXPECT_DOUBLE_EQ(itm_nextbeat(x), 440);
}

namespace {
struct Listener {
    t_object ob;
    // Held by pointer because object_alloc hands out plain memory and runs no C++ constructor, so
    // a vector stored here would not be built.
    std::vector<std::string>* heard;
};
void listener_notify(Listener* l, t_symbol*, t_symbol* msg, void*, void*) { l->heard->push_back(msg->s_name); }
} // namespace

TEST_F(ItmTest, ClientsHearStartStopAndTimeSignatureChanges) {
    // The static initialiser registers the class once, even if the test is repeated in one
    // process.
    static t_class* c = [] {
        t_class* k = class_new("itmtestlistener", nullptr, nullptr, sizeof(Listener), nullptr, 0, 0);
        class_addmethod(k, as_method(listener_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    std::vector<std::string> heard;
    auto* l = static_cast<Listener*>(object_alloc(c));
    l->heard = &heard;
    ASSERT_EQ(object_attach_byptr(l, x), 0);
    itm_resume(x);
    itm_settimesignature(x, 4, 4);   // unchanged: no notification
    itm_settimesignature(x, 7, 8);
    itm_pause(x);
    // Attribute changes send messages of their own; they are left out so that the list shows the
    // transport's events alone.
    std::vector<std::string> names;
    for (const std::string& h : heard)
        if (h != "attr_modified") names.push_back(h);
    EXPECT_EQ(names, (std::vector<std::string>{"start", "timesigchanged", "stop"}));
    // The listener leaves the transport before it is freed, so no later notification can reach it.
    object_detach_byptr(l, x);
    object_free(l);
}

TEST_F(ItmTest, NotificationsFromAnotherSchedulersThreadAreIgnored) {
    double tempo = 90;
    itm_notify(x, nullptr, gensym("tempo"), nullptr, &tempo);
    EXPECT_EQ(itm_gettempo(x), 90);
    t_scheduler* other = scheduler_new();
    // Makes the other scheduler the current one on this thread, as if the call came from its
    // thread. The tempo of 150 and the seek are then ignored, and the same seek works once the
    // previous scheduler is back.
    t_scheduler* prev = scheduler_set(other);
    tempo = 150;
    itm_notify(x, nullptr, gensym("tempo"), nullptr, &tempo);
    // The pair is the position to leave and the position to go to.
    double seek[2] = {0, 960};
    itm_notify(x, nullptr, gensym("seek"), nullptr, seek);
    scheduler_set(prev);
    EXPECT_EQ(itm_gettempo(x), 90);
    EXPECT_EQ(itm_getticks(x), 0);
    itm_notify(x, nullptr, gensym("seek"), nullptr, seek);
    EXPECT_EQ(itm_getticks(x), 960);
    int running = 1;
    itm_notify(x, nullptr, gensym("updatestate"), nullptr, &running);
    EXPECT_EQ(itm_getstate(x), 1);
    // Without data the message stops the transport, just as a value of 0 would say that it isn't
    // running.
    itm_notify(x, nullptr, gensym("updatestate"), nullptr, nullptr);
    EXPECT_EQ(itm_getstate(x), 0);
    scheduler_free(other);
}

// A scheduler chained to the global one runs on its thread (a patcher's, current while
// the patcher is built): notifications taken there reach a transport of the global one.
TEST_F(ItmTest, NotificationsUnderAChainedSchedulerAreTaken) {
    t_scheduler* chained = scheduler_new();
    // Chaining is the one difference from the unchained scheduler in the test above, where the
    // same message is ignored.
    scheduler_chaintoglobal(chained, 1);
    t_scheduler* prev = scheduler_set(chained);
    double tempo = 132;
    itm_notify(x, nullptr, gensym("tempo"), nullptr, &tempo);
    scheduler_set(prev);
    EXPECT_EQ(itm_gettempo(x), 132);
    scheduler_free(chained);
}

TEST_F(ItmTest, DumpListsEveryEntry) {
    // A real object lets the dump print the name of its class; the entries made with a null owner
    // show as "<no owner>".
    t_object* real = new_object();
    t_itmclock* a = itmclock_new(real, nullptr, as_method(fire), nullptr, 0);
    t_itmclock* b = itmclock_new(nullptr, nullptr, nullptr, nullptr, 0);
    t_itmclock* p = itmclock_new(nullptr, nullptr, nullptr, nullptr, 1);
    itmclock_set(a, x, nullptr, 480);
    // Set after the entry at 480 but listed before it, since the regular list is ordered by tick.
    itmclock_set(b, x, nullptr, 240);
    itmclock_set(p, x, nullptr, 960);
    // Makes the default list current. The permanent entry then appears twice in the dump, once
    // among the permanent entries and once in the current list.
    itm_switcheventlist(x, nullptr);
    keltest::PostCapture cap;
    itm_dump(x);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"itmtest regular list:", "<no owner> 240.00",
                                                     "schedtestobject 480.00", "itmtest permanent list:",
                                                     "<no owner> 960.00", "itmtest current eventlist:",
                                                     "<no owner> 960.00"}));
    for (t_itmclock* e : {a, b, p}) itmclock_free(e);
    object_free(real);
}

namespace {
struct Looper {
    t_object ob;
    t_itmclock* entry;
    t_itm* x;
    std::atomic<long>* runs;
};
// The entry is one-shot and sets itself again 30 ticks on, so the number of installed entries
// stays the same however often it runs.
void looper_fire(Looper* l) {
    l->runs->fetch_add(1);
    itmclock_delay(l->entry, l->x, nullptr, 0, 30);
}
} // namespace

// The main thread starts, stops, seeks and retimes a transport while its scheduler's
// thread runs entries that reinstall themselves: no entry is lost.
TEST(TransportStress, MainThreadChangesWhileEntriesRun) {
    itm_initclass();
    kelsupport::ManualClock clock;
    t_itm* x = itm_new(gensym("stress"), clock.s, nullptr);
    itm_reference(x);
    std::atomic<long> runs{0};
    // The size is final, because each entry keeps the address of its element.
    std::vector<Looper> loopers(32);
    for (size_t i = 0; i < loopers.size(); ++i) {
        Looper& l = loopers[i];
        l.ob.o_magic = KEL_MAGIC;
        l.x = x;
        l.runs = &runs;
        l.entry = itmclock_new(&l.ob, nullptr, as_method(looper_fire), nullptr, 0);
        itmclock_set(l.entry, x, nullptr, double(i) * 7);
    }
    itm_resume(x);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        double t = clock.ms;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The worker makes at least 20000 steps of 0.5 ms and goes on until 500 callbacks have
        // run, but stops after 5 seconds so that a stalled transport fails the test without
        // hanging it.
        for (int i = 0; (i < 20000 || runs.load() < 500) && std::chrono::steady_clock::now() < until; ++i) {
            t += 0.5;
            scheduler_run(clock.s, t);
        }
        done = true;
    });
    // The main thread also moves one of them far ahead (a run that catches up may still reach it).
    t_itmclock* extra = loopers.back().entry;
    for (long i = 0; !done; ++i) {
        double now = itm_getticks(x);
        // The five steps rotate with i. Tempo goes from 60 to 240 in steps of 30, and seeks go 100
        // ticks forward or back but never below 0.
        switch (i % 5) {
        case 0: itm_settempo(x, 60 + double(i % 7) * 30); break;
        case 1: itm_seek(x, now, i % 2 ? now + 100 : std::max(0.0, now - 100)); break;
        case 2: itm_pause(x); break;
        case 3: itm_resume(x); break;
        default: itmclock_set(extra, x, nullptr, now + 1e6); break;
        }
        if (i % 16 == 0) std::this_thread::yield();
    }
    // The count below is valid only after the join: until then a callback may be between leaving
    // the list and setting itself again.
    worker.join();
    itm_pause(x);
    EXPECT_GE(runs.load(), 500);
    long n = 0;
    t_itmclock** all = nullptr;
    itm_listentries(itm_getregularlist(x), &n, &all);
    sysmem_freeptr(all);
    // Each of the 32 entries must be in the list exactly as often as it was installed, so neither
    // a lost nor a doubled one goes unseen.
    EXPECT_EQ(n, long(loopers.size()));
    for (Looper& l : loopers) EXPECT_EQ(itmclock_getitm(l.entry), x);
    for (Looper& l : loopers) itmclock_free(l.entry);
    itm_dereference(x);
}

TEST_F(ItmTest, APatchersDefaultClockSourceNamesItsObjectsTransport) {
    t_object* patcher = new_object();
    t_object* box = new_object();
    object_obex_storeflags(box, gensym("#P"), patcher, OBJ_FLAG_REF);
    // The name is stored on the patcher, and the box reaches it through "#P". An empty name and
    // "<default>" both resolve to it.
    object_obex_storesym(patcher, gensym("##defaultclocksourcename##"), gensym("patcherhost"));
    t_itm* y = itm_getfromarg(box, gensym(""));
    ASSERT_NE(y, nullptr);
    itm_reference(y);
    EXPECT_EQ(itm_getname(y), gensym("patcherhost"));
    EXPECT_EQ(itm_getscheduler(y), scheduler_getglobal());   // not inside a plug-in
    EXPECT_EQ(object_attr_getlong(y, gensym("externalsync")), 1);
    EXPECT_EQ(itm_getfromarg(box, gensym("<default>")), y);
    // Without a patcher the default is the global transport.
    EXPECT_EQ(itm_getfromarg(patcher, gensym("")), itm_getglobal());
    itm_dereference(y);
    object_free(box);
    object_free(patcher);
}
