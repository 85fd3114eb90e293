// speakon~ through a dummy JACK server of the test's own: the application run headless
// plays [phasor~ 375] on both channels, recorded by a second client sample for sample;
// the engine and a transport report the server's rate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "media/audio/kel_audio.h"
#include "media/dsp/kel_dsp.h"
#include "sched/kel_itm.h"
#include "tests/app/run_kel.h"
#include "tests/externals/jack_fixture.h"

KEL_BEGIN_C
void dsp_devices_init(void);
KEL_END_C

namespace {

class SpeakonJack : public jacktest::JackSignalTest {
protected:
    void SetUp() override {
        jacktest::JackSignalTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(recorder.open(server->name()));
    }
    jacktest::Recorder recorder;
};

TEST_F(SpeakonJack, AHeadlessRunPlaysTheExactRampOnBothChannels) {
    if (!kelapptest::have_kel()) GTEST_SKIP() << "this build has no application";
    std::string path = kelapptest::write_file("speakon_jack.kelpat", R"({"patcher":{"boxes":[
{"box":{"kelclass":"newobj","text":"loadbang","id":"obj-1","patching_rect":[10,10,60,22]}},
{"box":{"kelclass":"newobj","text":"t start","id":"obj-2","patching_rect":[10,50,60,22]}},
{"box":{"kelclass":"newobj","text":"phasor~ 375","id":"obj-3","patching_rect":[100,10,80,22]}},
{"box":{"kelclass":"speakon~","id":"obj-4","patching_rect":[10,90,45,45]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
{"patchline":{"source":["obj-2",0],"destination":["obj-4",0]}},
{"patchline":{"source":["obj-3",0],"destination":["obj-4",0]}},
{"patchline":{"source":["obj-3",0],"destination":["obj-4",1]}}]}})");
    kelapptest::Outcome r;
    std::thread run([&] {
        r = kelapptest::run_kel({"--headless", "--run-for", "3000", path},
                                {"JACK_NO_START_SERVER=1", "JACK_DEFAULT_SERVER=" + server->name()});
    });
    bool connected = recorder.connect_outputs(2.5);
    // One second of both outputs, from the block the connections joined the graph.
    bool recorded = connected && recorder.record(48000, 2.0);
    run.join();
    ASSERT_TRUE(connected) << r.err;
    ASSERT_TRUE(recorded) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    for (int c = 0; c < 2; ++c) {
        std::vector<float> v = recorder.sounding(c);
        // Sound from the first blocks on: the patcher starts audio as it loads.
        EXPECT_GE(v.size(), 48000u - 20 * 256) << "channel " << c;
        size_t at = jacktest::ramp_break(v);
        EXPECT_EQ(at, v.size()) << "channel " << c << " frame " << at << ": " << v[at - 1] << " -> " << v[at];
        if (!v.empty()) {
            EXPECT_GT(v[0], 0.0f);
        }
    }
    EXPECT_EQ(recorder.sounding(0), recorder.sounding(1));
}

TEST_F(SpeakonJack, TheEngineAndATransportAnswerTheServersRate) {
    jaw_typelist_initclass();
    jaudiowrapper_initclass();
    dsp_devices_init();
    setenv("JACK_DEFAULT_SERVER", server->name().c_str(), 1);
    ASSERT_EQ(dsp_setdriver(gensym("JACK")), 0);
    dsp_setformat(44100, 64);   // what the server holds wins
    dsp_start(nullptr);
    EXPECT_EQ(sys_getdspstate(), 1);
    EXPECT_EQ(dsp_getdriver(), gensym("JACK"));
    auto* dsp = (t_object*)gensym("dsp")->s_thing;
    ASSERT_NE(dsp, nullptr);
    double sr = 0;
    object_method(dsp, gensym("getsr"), &sr);
    EXPECT_EQ(sr, 48000.0);
    EXPECT_EQ(itm_getsr(itm_getglobal()), 48000.0);
    EXPECT_EQ(sys_getblksize(), 256);
    dsp_stop();
    dsp_setdriver(gensym("offline"));
    unsetenv("JACK_DEFAULT_SERVER");
}

} // namespace
