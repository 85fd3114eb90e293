// speakon~ through a dummy JACK server of the test's own: the application run headless
// plays [phasor~ 375] on both channels under Kel's own client name, recorded by a second
// client sample for sample, and goes on playing when the server's period changes; the
// engine and a transport report the server's rate.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// [phasor~ 375] into both inlets of a [speakon~] that a loadbang starts.
const char* const kRamp = R"({"patcher":{"boxes":[
{"box":{"kelclass":"newobj","text":"loadbang","id":"obj-1","patching_rect":[10,10,60,22]}},
{"box":{"kelclass":"newobj","text":"t start","id":"obj-2","patching_rect":[10,50,60,22]}},
{"box":{"kelclass":"newobj","text":"phasor~ 375","id":"obj-3","patching_rect":[100,10,80,22]}},
{"box":{"kelclass":"speakon~","id":"obj-4","patching_rect":[10,90,45,45]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
{"patchline":{"source":["obj-2",0],"destination":["obj-4",0]}},
{"patchline":{"source":["obj-3",0],"destination":["obj-4",0]}},
{"patchline":{"source":["obj-3",0],"destination":["obj-4",1]}}]}})";

// The recorded frames of both channels from the first that sounds: the exact ramp, the same
// on both, at least min long.
void expect_ramp(const jacktest::Recorder& recorder, size_t min, const char* when) {
    for (int c = 0; c < 2; ++c) {
        std::vector<float> v = recorder.sounding(c);
        EXPECT_GE(v.size(), min) << when << ", channel " << c;
        size_t at = jacktest::ramp_break(v);
        EXPECT_EQ(at, v.size()) << when << ", channel " << c << " frame " << at << ": " << v[at - 1] << " -> " << v[at];
        if (!v.empty()) {
            EXPECT_GT(v[0], 0.0f) << when;
        }
    }
    EXPECT_EQ(recorder.sounding(0), recorder.sounding(1)) << when;
}

TEST_F(SpeakonJack, AHeadlessRunPlaysTheExactRampOnBothChannels) {
    if (!kelapptest::have_kel()) GTEST_SKIP() << "this build has no application";
    std::string path = kelapptest::write_file("speakon_jack.kelpat", kRamp);
    kelapptest::Outcome r;
    std::thread run([&] {
        r = kelapptest::run_kel({"--headless", "--run-for", "3000", path},
                                {"JACK_NO_START_SERVER=1", "JACK_DEFAULT_SERVER=" + server->name()});
    });
    bool connected = recorder.connect_outputs(2.5);
    // Kel's ports stand under Kel's own name.
    const std::vector<std::string> ports = recorder.audio_outputs();
    // One second of both outputs, from the block the connections joined the graph.
    bool recorded = connected && recorder.record(48000, 2.0);
    run.join();
    ASSERT_TRUE(connected) << r.err;
    ASSERT_TRUE(recorded) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ports, (std::vector<std::string>{"kel:out_1", "kel:out_2"}));
    // Sound from the first blocks on: the patcher starts audio as it loads.
    expect_ramp(recorder, 48000u - 20 * 256, "at 256 frames");
}

// The server's period changes while Kel plays: the sound goes on, sample for sample.
TEST_F(SpeakonJack, APeriodChangeWhilePlayingKeepsTheRampGoing) {
    if (!kelapptest::have_kel()) GTEST_SKIP() << "this build has no application";
    // A [rigwatch iovs] tells each size the engine takes ("update" bangs it).
    std::string doc = kRamp;
    const std::string seam = "}],\n\"lines\":[";
    doc.replace(doc.find(seam), seam.size(), R"(},
{"box":{"kelclass":"newobj","text":"rigwatch iovs","id":"obj-5","patching_rect":[200,10,80,22]}},
{"box":{"kelclass":"newobj","text":"print iovs","id":"obj-6","patching_rect":[200,50,80,22]}}],
"lines":[{"patchline":{"source":["obj-5",1],"destination":["obj-6",0]}},)");
    std::string path = kelapptest::write_file("speakon_period.kelpat", doc);
    kelapptest::Outcome r;
    std::thread run([&] {
        r = kelapptest::run_kel({"--headless", "--run-for", "3500", path},
                                {"JACK_NO_START_SERVER=1", "JACK_DEFAULT_SERVER=" + server->name()});
    });
    struct Back {   // the suite's server goes on at 256 frames, whatever fails
        jacktest::Recorder& r;
        ~Back() { r.set_period(256); }
    } back{recorder};
    bool connected = recorder.connect_outputs(2.5);
    bool before = connected && recorder.record(12000, 2.0);
    // Shorter than Kel's vector of 256, then longer and no whole number of it.
    struct Step { jack_nframes_t frames; const char* when; };
    std::vector<std::pair<bool, bool>> steps;
    for (Step s : {Step{128, "at 128 frames"}, Step{384, "at 384 frames"}}) {
        bool changed = connected && recorder.set_period(s.frames);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        bool recorded = changed && recorder.record(24000, 2.0);
        steps.push_back({changed, recorded});
        if (recorded) expect_ramp(recorder, 24000 - 128, s.when);
    }
    run.join();
    ASSERT_TRUE(connected) << r.err;
    ASSERT_TRUE(before) << r.err;
    for (auto [changed, recorded] : steps) {
        EXPECT_TRUE(changed) << "the server took the period";
        EXPECT_TRUE(recorded) << r.err;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(kelapptest::console_errors(r), std::vector<std::string>{}) << r.err;
    std::vector<std::string> sizes;
    for (const std::string& l : r.out_lines())
        if (l.rfind("iovs: ", 0) == 0 && (sizes.empty() || sizes.back() != l.substr(6))) sizes.push_back(l.substr(6));
    // The fallback before audio runs, then the server's period each time it changes.
    EXPECT_EQ(sizes, (std::vector<std::string>{"512", "256", "128", "384"})) << r.out;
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

namespace {

// No server runs under the name the run is given: libjack is not heard on standard error,
// and one console row says where the sound goes and why.
TEST(SpeakonNoServer, AHeadlessRunSaysWhereTheSoundGoesAndNothingElse) {
    if (!kelapptest::have_kel()) GTEST_SKIP() << "this build has no application";
    std::string path = kelapptest::write_file("speakon_noserver.kelpat", kRamp);
    kelapptest::Outcome r = kelapptest::run_kel(
        {"--headless", "--run-for", "300", path},
        {"JACK_NO_START_SERVER=1", "JACK_DEFAULT_SERVER=kel-none-" + std::to_string(getpid())});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(kelapptest::console_errors(r), std::vector<std::string>{}) << r.err;
    std::vector<std::string> rows;
    for (const std::string& l : r.out_lines())
        if (l.rfind("audio: ", 0) == 0) rows.push_back(l);
    ASSERT_EQ(rows.size(), 1u) << r.out;
    const std::vector<std::string> either = {
        "audio: no JACK server is running; playing through ALSA",
        "audio: no JACK server is running and no sound card opens; running without sound (NonRealtime)"};
    EXPECT_NE(std::find(either.begin(), either.end(), rows[0]), either.end()) << rows[0];
}

} // namespace
