// rigwatch and cuelog~ on a dummy JACK server of the test's own (48000 Hz, 256 frames):
// the engine's record holds the server's device, rate, sizes and channels; the engine
// tells what it will take before it starts, follows the server's period and counts its
// late cycles; and the application run headless plays a cuelog~ behind [phasor~ 4] eight
// events a second while [rigwatch sr] reports the server's rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "media/audio/kel_audio.h"
#include "media/dsp/kel_dsp.h"
#include "tests/app/run_kel.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "tests/externals/jack_fixture.h"
#include "tests/support/post_capture.h"

KEL_BEGIN_C
void dsp_devices_init(void);
KEL_END_C

using objtest::Box;
using Lines = std::vector<std::string>;

namespace {

using RigwatchJack = jacktest::JackSignalTest;

// The toolkit's devices, and JACK on the test's server chosen before audio starts.
void choose_jack(const std::string& server) {
    jaw_typelist_initclass();
    jaudiowrapper_initclass();
    dsp_devices_init();
    setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    object_method(gensym("dsp")->s_thing, gensym("setdriver"), gensym("JACK"), gensym(""));
    dsp_setformat(44100, 64);
}

TEST_F(RigwatchJack, TheEngineReportsTheServersDeviceRateSizesAndChannels) {
    choose_jack(server->name());
    dsp_start(nullptr);
    ASSERT_EQ(dsp_getdriver(), gensym("JACK"));
    auto* e = reinterpret_cast<t_dspengine*>(gensym("dsp")->s_thing);
    ASSERT_NE(e->e_driver, nullptr);
    EXPECT_EQ(object_classname(e->e_driver), gensym("dspdevice"));

    Box sr("rigwatch sr"), iovs("rigwatch iovs"), drv("rigwatch driver"), outs("rigwatch numoutputs"), lat("rigwatch latency"),
        out1("rigwatch output 1");
    sr.send("bang");
    Lines l = sr.out();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0], "1: int 48000");
    iovs.send("bang");
    l = iovs.out();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0], "1: int 256");
    // The driver menu: "None", then JACK with the device the server offers, NonRealtime last.
    drv.send("reset");
    l = drv.out();
    ASSERT_GE(l.size(), 4u);
    EXPECT_EQ(l[0], "0: clear");
    EXPECT_EQ(l[1], "0: append None");
    EXPECT_EQ(l.back(), "0: append NonRealtime");
    long jack_at = -1;
    for (size_t i = 2; i < l.size(); ++i)
        if (l[i].rfind("0: append JACK ", 0) == 0 && jack_at < 0) jack_at = long(i) - 1;
    ASSERT_GT(jack_at, 0) << testing::PrintToString(l);
    drv.send("bang");
    EXPECT_EQ(drv.out(), Lines{"0: set " + std::to_string(jack_at)});
    outs.send("bang");
    l = outs.out();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0], "1: int " + std::to_string(e->e_driver->d_numoutputs));
    EXPECT_GE(e->e_driver->d_numoutputs, 2);
    // The device answers "latency": two numbers, whatever the server says.
    lat.send("bang");
    l = lat.out();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].rfind("1: int ", 0), 0u);
    out1.send("reset");
    l = out1.out();
    ASSERT_EQ(long(l.size()), 2 + e->e_driver->d_numoutputs);
    EXPECT_EQ(l[2].rfind("0: append 1 ", 0), 0u) << l[2];
    // Menu index 0 is "None": back to the default rule, which finds the server again.
    drv.send("0");
    EXPECT_EQ(dsp_getdriver(), gensym("JACK"));
    dsp_stop();
    dsp_setdriver(gensym("offline"));
    unsetenv("JACK_DEFAULT_SERVER");
}

// Main-thread work the audio thread asked for, until the condition holds or 3 s pass.
template <class F> bool pump_until(F done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        double now = 0;
        scheduler_gettime(scheduler_getglobal(), &now);
        scheduler_run(scheduler_getglobal(), now);
        sched_dequeue();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

std::string status_row() {
    keltest::PostCapture posts;
    object_method_typed(gensym("dsp")->s_thing, gensym("status"), 0, nullptr, nullptr);
    std::vector<std::string> t = posts.texts();
    return t.empty() ? "" : t.back();
}

TEST_F(RigwatchJack, TheEngineTellsWhatItWillTakeFollowsThePeriodAndCountsLateCycles) {
    choose_jack(server->name());
    // Before the start: the server's rate and period, not the engine's placeholder.
    EXPECT_EQ(status_row().rfind("audio off, driver JACK, sample rate 48000, vector size 256, I/O vector size 256,", 0), 0u)
        << status_row();
    jacktest::Recorder other;
    ASSERT_TRUE(other.open(server->name()));
    struct Back {   // the suite's server goes on at 256 frames, whatever fails
        jacktest::Recorder& r;
        ~Back() { r.set_period(256); }
    } back{other};
    dsp_start(nullptr);
    ASSERT_EQ(dsp_getdriver(), gensym("JACK"));
    Box info("rigwatch info"), iovs("rigwatch iovs");
    info.send("bang");
    EXPECT_EQ(info.out().front(), "1: int 0") << "no late cycle yet";

    // Another client takes 100 ms over one cycle: the server runs late, and says so.
    other.stall_once(100);
    auto* e = reinterpret_cast<t_dspengine*>(gensym("dsp")->s_thing);
    EXPECT_TRUE(pump_until([&] { return other.xruns() > 0 && std::atomic_ref<long>(e->e_info1).load() > 0; }))
        << other.xruns() << " late cycles told the other client";
    info.send("bang");
    const Lines l = info.out();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_NE(l[0], "1: int 0");
    const std::string row = status_row();
    EXPECT_EQ(row.rfind("audio on, driver JACK, sample rate 48000, vector size 256, I/O vector size 256,", 0), 0u) << row;
    EXPECT_EQ(row.find(", 0 xruns"), std::string::npos) << row;

    // A new period: the engine takes it, with a chain built for it, and tells rigwatch.
    ASSERT_TRUE(other.set_period(128));
    EXPECT_TRUE(pump_until([] { return sys_getblksize() == 128; })) << sys_getblksize();
    const Lines told = iovs.out();
    EXPECT_NE(std::find(told.begin(), told.end(), "1: int 128"), told.end()) << testing::PrintToString(told);
    iovs.send("bang");
    EXPECT_EQ(iovs.out().front(), "1: int 128");
    EXPECT_EQ(status_row().rfind("audio on, driver JACK, sample rate 48000, vector size 128, I/O vector size 128,", 0), 0u)
        << status_row();
    ASSERT_TRUE(other.set_period(256));
    EXPECT_TRUE(pump_until([] { return sys_getblksize() == 256; })) << sys_getblksize();
    dsp_stop();
    dsp_setdriver(gensym("offline"));
    unsetenv("JACK_DEFAULT_SERVER");
}

TEST_F(RigwatchJack, AHeadlessRunPlaysEightEventsASecondAndReportsTheServersRate) {
    if (!kelapptest::have_kel()) GTEST_SKIP() << "this build has no application";
    std::string path = kelapptest::write_file("cuelog_jack.kelpat", R"({"patcher":{"boxes":[
{"box":{"kelclass":"newobj","text":"loadbang","id":"obj-1","patching_rect":[10,10,60,22]}},
{"box":{"kelclass":"newobj","text":"t b b start","id":"obj-2","patching_rect":[10,50,100,22]}},
{"box":{"kelclass":"speakon~","id":"obj-3","patching_rect":[200,90,45,45]}},
{"box":{"kelclass":"message","text":"add 0 0.25 60, add 0 0.5 61, play 1","id":"obj-4","patching_rect":[60,90,200,22]}},
{"box":{"kelclass":"newobj","text":"phasor~ 4","id":"obj-5","patching_rect":[10,130,80,22]}},
{"box":{"kelclass":"newobj","text":"cuelog~","id":"obj-6","patching_rect":[10,170,80,22]}},
{"box":{"kelclass":"newobj","text":"print ev","id":"obj-7","patching_rect":[10,210,80,22]}},
{"box":{"kelclass":"newobj","text":"rigwatch sr","id":"obj-8","patching_rect":[300,130,80,22]}},
{"box":{"kelclass":"newobj","text":"print sr","id":"obj-9","patching_rect":[300,170,80,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
{"patchline":{"source":["obj-2",2],"destination":["obj-3",0]}},
{"patchline":{"source":["obj-2",1],"destination":["obj-4",0]}},
{"patchline":{"source":["obj-2",0],"destination":["obj-8",0]}},
{"patchline":{"source":["obj-4",0],"destination":["obj-6",0]}},
{"patchline":{"source":["obj-5",0],"destination":["obj-6",0]}},
{"patchline":{"source":["obj-6",0],"destination":["obj-7",0]}},
{"patchline":{"source":["obj-8",1],"destination":["obj-9",0]}}]}})");
    // A client of the test's own stays on the server while kel comes and goes: a dummy server
    // whose last client went away uncleanly hangs on SIGTERM and leaves its entry in the
    // shared registry of servers, which holds eight.
    jacktest::Recorder watcher;
    ASSERT_TRUE(watcher.open(server->name()));
    kelapptest::Outcome r = kelapptest::run_kel({"--headless", "--run-for", "2000", path},
                                                {"JACK_NO_START_SERVER=1", "JACK_DEFAULT_SERVER=" + server->name()});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> ev, sr;
    for (const std::string& l : r.out_lines()) {
        if (l.rfind("ev: ", 0) == 0) ev.push_back(l.substr(4));
        if (l.rfind("sr: ", 0) == 0) sr.push_back(l.substr(4));
    }
    // Its own "loadbang" reports before audio runs (the fallback rate); the engine's
    // "update" at the start and the bang after it give the server's.
    EXPECT_EQ(sr, (std::vector<std::string>{"44100", "48000", "48000"})) << r.out;
    // Two seconds at four cycles a second, less the start.
    EXPECT_GE(ev.size(), 12u) << r.out << r.err;
    EXPECT_LE(ev.size(), 17u) << r.out;
    for (size_t i = 0; i < ev.size(); ++i) {
        EXPECT_TRUE(ev[i] == "60" || ev[i] == "61") << ev[i];
        if (i) {
            EXPECT_NE(ev[i], ev[i - 1]) << "event " << i << " out of phase order";
        }
    }
}

} // namespace
