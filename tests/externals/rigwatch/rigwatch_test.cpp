// rigwatch with the engine on the NonRealtime and offline drivers: each mode's report and
// menu, settings sent to the engine (its own methods, or "override" with the device's
// choices unchecked), the CPU and channel rules, construction errors, and what it does
// without Kel's own engine or time code behind the names it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/kel_through.h"
#include "media/dsp/kel_dsp.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "tests/externals/signal_fixture.h"
#include "tests/support/post_capture.h"

using objtest::Box;
using Lines = std::vector<std::string>;

namespace {

// Looks the binding up on each call, with an unchecked cast, so the result holds only while "dsp"
// names the engine. TearDown calls it too, so a test that rebinds the name has to put the engine
// back before it ends.
t_dspengine* record() { return reinterpret_cast<t_dspengine*>(gensym("dsp")->s_thing); }

class Rigwatch : public signaltest::SignalTest {
protected:
    // Sets the driver and format before the start, so every test begins with sound running at
    // 48000 Hz in vectors of 64. The menu places expected below follow from that: 64 is place 2
    // among the I/O vector sizes and 48000 place 3 among the rates.
    void SetUp() override {
        // The scheduler's takeover record, as the application binds it.
        gensym("__takeover")->s_thing = (t_object*)sched_gettakeover();
        dsp_setdriver(gensym("NonRealtime"));
        dsp_setformat(48000, 64);
        dsp_start(nullptr);
        ASSERT_EQ(dsp_getdriver(), gensym("NonRealtime"));
    }
    // Runs even when an ASSERT leaves the test body early. Only the driver and the two vector
    // sizes are reset here; a test that changes a channel map, the takeover or the CPU limit has
    // to undo that itself.
    void TearDown() override {
        dsp_stop();
        dsp_setdriver(gensym("offline"));
        // Settings a test changed go back for the next.
        object_method(record(), gensym("iovs"), (void*)0);
        object_method(record(), gensym("sigvs"), (void*)0);
    }
    // Sends everything first and collects once, so the result is the output of all the messages in
    // order, together with whatever the box had sent since the last out(). Tests call out() alone
    // to drop that earlier output.
    static Lines run(Box& b, std::initializer_list<const char*> msgs) {
        for (const char* m : msgs) b.send(m);
        return b.out();
    }
};

// Each expected line is the outlet number and the message: outlet 1 carries the value, outlet 0
// the menu. For iovs, 64 is the third entry appended, so bang gives "1: int 64" and then "0: set
// 2".
TEST_F(Rigwatch, EveryModeReportsOnBangAndBuildsItsMenuOnReset) {
    struct Row {
        const char* box;
        Lines bang, reset;
    };
    const Lines offon{"0: clear", "0: append Off", "0: append On"};
    const Row rows[] = {
        {"rigwatch iovs", {"1: int 64", "0: set 2"},
         {"0: clear", "0: append 16", "0: append 32", "0: append 64", "0: append 128", "0: append 256", "0: append 512",
          "0: append 1024", "0: append 2048"}},
        {"rigwatch sr", {"1: int 48000", "0: set 3"},
         {"0: clear", "0: append 22050", "0: append 32000", "0: append 44100", "0: append 48000", "0: append 88200",
          "0: append 96000"}},
        {"rigwatch sigvs", {"1: int 64", "0: set 6"},
         {"0: clear", "0: append 1", "0: append 2", "0: append 4", "0: append 8", "0: append 16", "0: append 32",
          "0: append 64"}},
        {"rigwatch option 0", {}, {"0: clear"}},
        {"rigwatch optionname 0", {}, {"0: clear"}},
        {"rigwatch info", {"1: int 0", "0: int 0"}, {}},
        {"rigwatch switch", {"1: int 1", "0: set 1"}, offon},
        {"rigwatch takeover", {"1: int 0", "0: set 0"}, offon},
        {"rigwatch input 3", {"1: int 3", "0: set 3"}, {"0: clear", "0: append Off"}},
        {"rigwatch output 2", {"1: int 2", "0: set 2"}, {"0: clear", "0: append Off", "0: append 1 1", "0: append 2 2"}},
        {"rigwatch cpulimit", {"0: set 0"}, {"0: clear"}},
        {"rigwatch optimize", {"1: int 0", "0: set 0"}, offon},
        {"rigwatch numinputs", {"1: int 0", "0: set 0"}, {"0: clear"}},
        {"rigwatch numoutputs", {"1: int 2", "0: set 2"}, {"0: clear"}},
        {"rigwatch overdrive", {"1: int 1", "0: set 1"}, offon},
        {"rigwatch timecode", {"0: list 0f 0 0 0 0 0 0"}, {"0: clear"}},
        {"rigwatch latency", {"1: int 0", "0: int 0"}, {"0: clear"}},
        {"rigwatch controlfp", {}, {"0: clear"}},
    };
    for (const Row& r : rows) {
        Box b(r.box);
        ASSERT_TRUE(b.ok()) << r.box;
        EXPECT_EQ(run(b, {"bang"}), r.bang) << r.box;
        EXPECT_EQ(run(b, {"reset"}), r.reset) << r.box;
        // A loadbang equals reset followed by bang. The order matters to a menu, whose entries
        // have to exist before "set" can select one of them.
        Lines both = r.reset;
        both.insert(both.end(), r.bang.begin(), r.bang.end());
        EXPECT_EQ(run(b, {"loadbang"}), both) << r.box;
    }
    // The driver menu: "None", the sound devices registered in this process (none, or
    // those of the JACK tests), NonRealtime last; "bang" gives NonRealtime's place.
    Box drv("rigwatch driver");
    // The count of sound devices differs between runs, so only the fixed ends of the menu are
    // checked. The last place is size - 2: one line is the clear, and places count from 0. With
    // clear, None and NonRealtime the size is 3 and the place 1.
    Lines menu = run(drv, {"reset"});
    ASSERT_GE(menu.size(), 3u);
    EXPECT_EQ(menu[0], "0: clear");
    EXPECT_EQ(menu[1], "0: append None");
    EXPECT_EQ(menu.back(), "0: append NonRealtime");
    EXPECT_EQ(run(drv, {"bang"}), Lines{"0: set " + std::to_string(menu.size() - 2)});
    Box cpu("rigwatch cpu");
    Lines l = run(cpu, {"bang"});
    ASSERT_EQ(l.size(), 1u);
    // The measured load varies from run to run, so only the outlet is checked; rfind with position
    // 0 matches at the start of the line alone.
    EXPECT_EQ(l[0].rfind("0: ", 0), 0u);
    EXPECT_EQ(run(cpu, {"reset"}), Lines{});
}

TEST_F(Rigwatch, AnIntPicksAChoiceByItsPlaceAndOneOutOfRangeDoesNothing) {
    Box b("rigwatch iovs");
    // Place 2 is 64, the size already in use, so this shows that picking the current choice keeps
    // it.
    b.send("2");
    EXPECT_EQ(record()->e_driver->d_iovs, 64);
    b.send("3");
    EXPECT_EQ(record()->e_driver->d_iovs, 128) << "the third choice counted from 0";
    b.out();
    EXPECT_EQ(run(b, {"bang"}), (Lines{"1: int 128", "0: set 3"}));
    // Eight sizes give places 0 to 7, so 99 and -1 fall outside on either side. The size stays,
    // and the sound keeps running.
    b.send("99");
    b.send("-1");
    EXPECT_EQ(record()->e_driver->d_iovs, 128);
    EXPECT_EQ(sys_getdspstate(), 1);
    // The float form truncates; the right inlet sends the value itself.
    b.send("1.9");
    // 1.9 becomes place 1, which is 32; rounding would have given place 2, which is 64.
    EXPECT_EQ(record()->e_driver->d_iovs, 32);
    b.send(1, "256");
    EXPECT_EQ(record()->e_driver->d_iovs, 256);
}

// Blocks run on the offline driver through kelaudio_offline_run, which this test does not call, so
// the raw measure written by hand is still there when the bang reads it.
TEST_F(Rigwatch, ACpuMeasureAboveOneReportsAHundred) {
    dsp_stop();
    dsp_setdriver(gensym("offline"));
    dsp_start(nullptr);
    Box b("rigwatch cpu");
    struct Row {
        double raw;
        const char* out;
    };
    // The measure is clamped to 0..1, then scaled and truncated: 2.5 becomes 1 and reports 100,
    // 0.426 gives 42.6 and reports 42, and -0.5 becomes 0.
    for (Row r : {Row{2.5, "0: int 100"}, Row{1.0, "0: int 100"}, Row{0.426, "0: int 42"}, Row{-0.5, "0: int 0"}, Row{0, "0: int 0"}}) {
        record()->e_cpuraw = r.raw;
        EXPECT_EQ(run(b, {"bang"}), Lines{r.out}) << r.raw;
        // The bang also stores the clamped fraction in e_cpu, unrounded: 0.426 stays 0.426 there
        // although the outlet says 42.
        EXPECT_EQ(record()->e_cpu, std::max(0.0, std::min(1.0, r.raw))) << r.raw;
    }
    dsp_stop();
    b.out();
    // With the driver running this value would report 50, so the 0 comes from the stopped state
    // and not from the number.
    record()->e_cpuraw = 0.5;
    EXPECT_EQ(run(b, {"bang"}), Lines{"0: int 0"}) << "no driver, no measure";
}

// The engine's maps count from 0 and hold -1 for an unmapped channel, while the messages count
// from 1 and use 0 for Off. Logical input 3 is therefore e_inmap[2], and sending 1 stores 0 there.
TEST_F(Rigwatch, ChannelMapsReportTheDeviceChannelFromOne) {
    Box in("rigwatch input 3");
    // The engine tells every instance of the change: the new value comes at once.
    EXPECT_EQ(run(in, {"1"}), (Lines{"1: int 1", "0: set 1"})) << "device input 1, channel 0";
    EXPECT_EQ(record()->e_inmap[2], 0);
    EXPECT_EQ(run(in, {"0"}), (Lines{"1: int 0", "0: set 0"})) << "unmapped";
    EXPECT_EQ(record()->e_inmap[2], -1);
    // "set" moves the watched channel within the logical ones only.
    EXPECT_EQ(run(in, {"set 5"}), (Lines{"0: clear", "0: append Off", "1: int 5", "0: set 5"}));
    // Logical channels count from 1, so 0 lies below the range and 17 above it. A refused "set"
    // sends nothing, not even the clear.
    EXPECT_EQ(run(in, {"set 0", "set 17"}), Lines{});
    Box out("rigwatch output 1");
    out.send(1, "2");   // the right inlet acts as an int in this mode
    EXPECT_EQ(record()->e_outmap[0], 1);
    EXPECT_EQ(out.out(), (Lines{"1: int 2", "0: set 2"}));
    out.send("1");
    EXPECT_EQ(record()->e_outmap[0], 0);
    // Maps logical input 3 to device input 3 again. The map lives in the engine and outlasts the
    // box, and the table test expects "rigwatch input 3" to report 3.
    object_method(record(), gensym("inremap"), (void*)3, (void*)3);
}

TEST_F(Rigwatch, SettingsReachTheEngine) {
    Box take("rigwatch takeover"), opt("rigwatch optimize"), lim("rigwatch cpulimit"), sw("rigwatch switch");
    // An on/off setting takes any nonzero number as on: 5 is stored and reported as 1.
    EXPECT_EQ(run(take, {"5"}), (Lines{"1: int 1", "0: set 1"}));
    EXPECT_EQ(record()->e_takeover, 1);
    take.send("0");
    opt.send("1");
    EXPECT_EQ(record()->e_optimize, 1);
    opt.send("0");
    // The CPU limit has no menu entries, so the int is the limit itself and not a place: 75 comes
    // back as "set 75", and 0 takes the limit away.
    lim.send("75");
    lim.out();
    EXPECT_EQ(run(lim, {"bang"}), Lines{"0: set 75"});
    lim.send("0");
    sw.send("bang");
    sw.out();
    sw.send("0");
    EXPECT_EQ(sys_getdspstate(), 0);
    // The switch reports the change once.
    EXPECT_EQ(sw.out(), (Lines{"1: int 0", "0: set 0"}));
    // The state has not changed since the last report, so "update" stays silent.
    sw.send("update");
    EXPECT_EQ(sw.out(), Lines{});
    sw.send("1");
    EXPECT_EQ(sys_getdspstate(), 1);
}

TEST_F(Rigwatch, TakeoverAndOverdriveReadTheSchedulersRecordOnlyWhenItIsBoundThere) {
    Box take("rigwatch takeover"), over("rigwatch overdrive");
    take.send("1");
    take.out();
    over.out();
    EXPECT_EQ(run(take, {"bang"}), (Lines{"1: int 1", "0: set 1"}));
    // Overdrive reads 1 though this test never sets it, so the zeros below come from the changed
    // binding and not from a changed setting.
    EXPECT_EQ(run(over, {"bang"}), (Lines{"1: int 1", "0: set 1"}));
    t_through* t = through_new(gensym("kel-rigwatch-through"));
    // Covers an empty name and one bound to an object of another class. The second would be read
    // as a takeover record if the mode looked only for a non-null pointer.
    for (t_object* other : {(t_object*)nullptr, (t_object*)t}) {
        gensym("__takeover")->s_thing = other;
        EXPECT_EQ(run(take, {"bang"}), (Lines{"1: int 0", "0: set 0"}));
        EXPECT_EQ(run(over, {"bang"}), (Lines{"1: int 0", "0: set 0"}));
    }
    gensym("__takeover")->s_thing = (t_object*)sched_gettakeover();
    take.send("0");
}

TEST_F(Rigwatch, OverrideSendsTheSettingThroughTheEnginesOverrideMessage) {
    Box b("rigwatch iovs");
    keltest::PostCapture posts;
    b.send(1, "48");   // not a choice of the driver: the engine's own method refuses it
    EXPECT_TRUE(posts.contains("dsp: 48 is not an I/O vector size of the device"));
    EXPECT_EQ(record()->e_driver->d_iovs, 64);
    b.send("override 1");
    b.send(1, "48");   // "override iovs 48": applied unchecked
    EXPECT_EQ(record()->e_driver->d_iovs, 48);
    b.send("override 0");
    b.send(1, "40");
    // With override off again 40 is refused, and the 48 applied before remains until TearDown
    // resets the size.
    EXPECT_EQ(record()->e_driver->d_iovs, 48);
}

TEST_F(Rigwatch, TheCpuLimitModeBangsItsValueOutletWhenTheEngineSaysOverLimit) {
    Box b("rigwatch cpulimit"), other("rigwatch sr");
    b.send("overlimit");
    other.send("overlimit");
    double now = 0;
    // The bang is not sent inside the message but waits on the scheduler. Running the scheduler up
    // to its own current time delivers what is due without moving the clock on.
    scheduler_gettime(scheduler_getglobal(), &now);
    scheduler_run(scheduler_getglobal(), now);
    EXPECT_EQ(b.out(), Lines{"1: bang"});
    EXPECT_EQ(other.out(), Lines{});
}

TEST_F(Rigwatch, TheTimeCodeCountsWhileOnAndAThroughObjectOnItsNameReadsAsZeros) {
    dsp_stop();
    dsp_setdriver(gensym("offline"));
    dsp_start(nullptr);
    Box b("rigwatch timecode");
    b.send("1");
    // Ninety seconds and a half at 48000 Hz.
    for (int i = 0; i < 48000 * 90 / 4800 + 5; ++i) kelaudio_offline_run(4800, nullptr, 0);
    // 90.5 seconds are 0 hours, 1 minute, 30 seconds and 15 frames, half a second at the rate of
    // 30 that ends the list.
    EXPECT_EQ(run(b, {"bang"}), (Lines{"0: list 90.5f 0 1 30 15 0 30"}));
    b.send("0");
    // Turning the mode off has to leave the name empty, or the receive made next could not bind
    // itself there.
    EXPECT_EQ(gensym("__#rigtc__")->s_thing, nullptr);
    // A receive of the name binds its own object there: not a time code.
    t_through* t = through_new(gensym("__#rigtc__"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(gensym("__#rigtc__")->s_thing, (t_object*)t);
    EXPECT_EQ(run(b, {"bang"}), (Lines{"0: list 0f 0 0 0 0 0 0"}));
    through_detach(t);
}

TEST_F(Rigwatch, WithoutKelsEngineResetSendsOnlyClearAndTheRestNothing) {
    // Kept because the loop overwrites the binding that record() reads. It has to be back before
    // TearDown, which sends messages to the engine through it.
    t_object* engine = (t_object*)gensym("dsp")->s_thing;
    Box sr("rigwatch sr"), in("rigwatch input 1"), cpu("rigwatch cpu");
    for (void* bound : {(void*)nullptr, (void*)through_new(gensym("kel-not-an-engine"))}) {
        gensym("dsp")->s_thing = (t_object*)bound;
        EXPECT_EQ(run(sr, {"reset"}), Lines{"0: clear"});
        EXPECT_EQ(run(sr, {"bang", "2", "in1 44100"}), Lines{});
        EXPECT_EQ(run(in, {"set 2", "bang", "reset"}), Lines{"0: clear"});
        EXPECT_EQ(run(cpu, {"reset", "bang"}), Lines{});
    }
    gensym("dsp")->s_thing = engine;
    // The rate is still 48000, so neither setting sent in the loop got through: place 2 or "in1
    // 44100" would have made this "int 44100" and "set 2".
    EXPECT_EQ(run(sr, {"bang"}), (Lines{"1: int 48000", "0: set 3"}));
}

TEST_F(Rigwatch, ArgumentsThatMakeNoObject) {
    struct Row {
        const char* box;
        const char* error;
    };
    // A missing mode and a number in its place give the general error, and an unknown word is
    // named in its own. The modes that need a number refuse both a missing one and a symbol.
    for (Row r : {Row{"rigwatch", "rigwatch: bad/missing arguments"}, Row{"rigwatch 3", "rigwatch: bad/missing arguments"},
                  Row{"rigwatch volume", "rigwatch: bad argument volume"},
                  Row{"rigwatch option", "rigwatch: number argument required"},
                  Row{"rigwatch input x", "rigwatch: number argument required"},
                  Row{"rigwatch optionname", "rigwatch: number argument required"}}) {
        // The capture has to exist before the box, since the error is posted while the box is
        // being made.
        keltest::PostCapture posts;
        Box b(r.box);
        EXPECT_FALSE(b.ok()) << r.box;
        EXPECT_TRUE(posts.contains(r.error)) << r.box;
    }
}

TEST_F(Rigwatch, TheListOfInstancesAndTheUndocumentedMessages) {
    { Box load("rigwatch sr"); }   // the bundle binds its list as it loads
    auto* list = (t_rigwatchlist*)gensym("##rigwatch_head##")->s_thing;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(object_classname(list), gensym("rigwatchlist"));
    // Boxes from elsewhere may already be on the list, so the checks compare with this head and do
    // not assume an empty list.
    t_object* before = list->l_first;
    {
        Box a("rigwatch sr"), b("rigwatch iovs");
        // New instances go in at the front, so the chain reads b, a, then the former head.
        EXPECT_EQ(list->l_first, b.obj());
        EXPECT_EQ(object_method(b.obj(), gensym("next")), a.obj());
        EXPECT_EQ(object_method(a.obj(), gensym("next")), before);
        EXPECT_EQ(run(a, {"clear", "default", "rc x", "pc 3"}), Lines{});
        for (const char* m : {"clear", "default", "rc", "pc"}) {
            t_method_object* rec = class_getmethod_object(object_class(a.obj()), gensym(m));
            ASSERT_NE(rec, nullptr) << m;
            EXPECT_EQ(object_attr_getlong(rec, gensym("undocumented")), 1) << m;
        }
        EXPECT_EQ(a.assist(1, 0), "(int) Menu Index Commands");
        EXPECT_EQ(a.assist(1, 1), "(int) Value Commands");
        EXPECT_EQ(a.assist(2, 0), "Sets Menu and Menu Index State");
        EXPECT_EQ(a.assist(2, 1), "Value State");
    }
    // Leaving the scope destroys b and then a, and each has to unlink itself, or the list would
    // keep a pointer to freed memory.
    EXPECT_EQ(list->l_first, before);
}

} // namespace

namespace {

// A signal object that takes two milliseconds a vector: more than a 64-sample vector lasts.
t_class* s_busy = nullptr;
void busy_perform(t_object*, t_dspchain*, double**, long, double**, long, long, long, void*) {
    // Spins on the steady clock, so a change of the system time cannot shorten the two
    // milliseconds.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    while (std::chrono::steady_clock::now() < until) {
    }
}
void busy_dsp64(t_object* x, t_dspchain* chain, short*, double, long, long) { dsp_add64(chain, x, busy_perform, 0, nullptr); }
void* busy_new(t_symbol*, long, t_atom*) {
    auto* x = static_cast<t_object*>(object_alloc(s_busy));
    z_dsp_setup(x, 0);
    return x;
}
void busy_free(t_object* x) { z_dsp_free(x); }

// Runs the scheduler, then the main-thread queue, then the scheduler again, because a queued
// function may itself schedule something. The time is read afresh before the second pass so that
// such an event counts as due.
void run_due() {
    double now = 0;
    scheduler_gettime(scheduler_getglobal(), &now);
    scheduler_run(scheduler_getglobal(), now);
    sched_dequeue();
    scheduler_gettime(scheduler_getglobal(), &now);
    scheduler_run(scheduler_getglobal(), now);
}

TEST_F(Rigwatch, AChainSlowerThanItsBlockMeasuresAHundredAndPassesTheLimit) {
    // The class stays registered for the life of the process, so a repeated run of the test reuses
    // it.
    if (!s_busy) {
        s_busy = class_new("kbusy~", (method)busy_new, (method)busy_free, sizeof(t_dspobject), nullptr, A_GIMME, 0);
        class_addmethod(s_busy, (method)busy_dsp64, "dsp64", A_CANT, 0);
        class_dspinit(s_busy);
        class_register(gensym("box"), s_busy);
    }
    dsp_stop();
    dsp_setdriver(gensym("offline"));
    // 64 samples at 44100 Hz last about 1.45 ms, so the two-millisecond object takes about 138
    // percent of its block, which is reported as 100.
    dsp_setformat(44100, 64);
    const char* doc = R"({"patcher":{"boxes":[
{"box":{"kelclass":"newobj","text":"kbusy~","id":"obj-1","patching_rect":[10,10,80,22]}}],"lines":[]}})";
    t_jpatcher* p = jpatcher_load_text(doc, std::strlen(doc), "busy");
    ASSERT_NE(p, nullptr);
    // Sound starts after the patcher is loaded, so that the busy object is part of the chain being
    // built.
    dsp_start(nullptr);
    Box cpu("rigwatch cpu"), lim("rigwatch cpulimit"), info("rigwatch info");
    kelaudio_offline_run(64, nullptr, 0);
    run_due();
    EXPECT_EQ(run(cpu, {"bang"}), Lines{"0: int 100"});
    EXPECT_EQ(run(info, {"bang"}), (Lines{"1: int 0", "0: int 1"})) << "no late blocks offline, one signal object";
    lim.out();
    // No limit: nothing; over the limit: the engine tells the cpulimit instances from the main thread.
    kelaudio_offline_run(64, nullptr, 0);
    run_due();
    EXPECT_EQ(lim.out(), Lines{});
    lim.send("50");
    lim.out();
    kelaudio_offline_run(64, nullptr, 0);
    run_due();
    EXPECT_EQ(lim.out(), Lines{"1: bang"});
    // The over-limit notice goes to the cpulimit instance; the cpu box, open all along, has sent
    // nothing since its own bang.
    EXPECT_EQ(cpu.out(), Lines{});
    // The limit belongs to the engine and would stay in force for later tests after this box is
    // gone.
    lim.send("0");
    // Sound stops before the patcher is freed, because the running chain still calls the busy
    // object inside it.
    dsp_stop();
    object_free(p);
}

} // namespace
