// speakon~ as a patcher holds it: legacy arguments, "local", clicks that switch audio and
// the state the engine reports back, its output channels and qz.speakon~'s one inlet.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_loader.h"
#include "media/dsp/kel_dsp.h"
#include "patcher/jpatcher.h"
#include "tests/externals/signal_fixture.h"

namespace {

// The drawing layer parses the speaker icon on the toolkit's message thread.
class Toolkit : public ::testing::Environment {
public:
    void SetUp() override {
        // The application factory gives null, so the initialiser on the next line brings up the
        // toolkit's message manager without any application object. The thread that runs this
        // becomes the message thread.
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        init = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    // Shuts the toolkit down after the last test, while main still runs, instead of leaving it to
    // the destruction of the environment object.
    void TearDown() override { init.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
};
// The initialiser of this namespace-scope variable registers the environment before main runs the
// tests. GoogleTest takes ownership of the pointer, so it must not be deleted here.
const auto* toolkit = ::testing::AddGlobalTestEnvironment(new Toolkit);

class Speakon : public signaltest::SignalTest {
protected:
    static void SetUpTestSuite() {
        signaltest::SignalTest::SetUpTestSuite();
        // Ties the twin's name to speakon~ once for the suite, after the base set-up, so that
        // load("qz.speakon~") can make its box from a patcher's text.
        nametab_add(gensym("qz.speakon~"), gensym("speakon~"), gensym("speakon~"), nullptr);
    }
    void SetUp() override {
        // With the offline driver no device pulls blocks: sound is computed when a test calls
        // kelaudio_offline_run. At 64 frames a block, a run of 256 frames returns 4.
        dsp_setdriver(gensym("offline"));
        dsp_setformat(48000, 64);
    }
    void TearDown() override {
        // Audio stops before the patcher is freed, so no running chain still refers to its
        // objects. p stays null when a test never got a patcher loaded.
        dsp_stop();
        if (p) object_free(p);
    }
    // [phasor~ 375] into both inlets of the output box.
    void load(const char* cls, const std::string& extra = "") {
        // extra is spliced in straight after patching_rect, so it must begin with a comma, as
        // ",\"local\":1" does. The second cord, into inlet 1, is written for speakon~ alone,
        // because qz.speakon~ has one inlet.
        std::string doc = std::string("{\"patcher\":{\"boxes\":[") +
                          "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"phasor~ 375\",\"id\":\"obj-1\",\"patching_rect\":[10,10,80,22]}}," +
                          "{\"box\":{\"kelclass\":\"" + cls + "\",\"id\":\"obj-2\",\"patching_rect\":[10,60,45,45]" + extra + "}}]," +
                          "\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}}" +
                          (std::string(cls) == "speakon~" ? ",{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",1]}}" : "") +
                          "]}}";
        p = jpatcher_load_text(doc.data(), doc.size(), "speakon test");
        ASSERT_NE(p, nullptr);
        box = jpatcher_getboxfromid(p, gensym("obj-2"));
        ASSERT_NE(box, nullptr);
        x = jbox_get_object(box);
        ASSERT_NE(x, nullptr);
        ASSERT_EQ(object_classname(x), gensym(cls));
    }
    void click() {
        // Press and release share one point inside the 45 by 45 box. The state is read between
        // them, so a test can tell what the press alone did from what the release left.
        t_pt pt{5, 5};
        object_method(x, gensym("mousedown"), nullptr, pt, (void*)0);
        state_while_pressed = object_attr_getlong(x, gensym("state"));
        object_method(x, gensym("mouseup"), nullptr, pt, (void*)0);
    }
    t_jpatcher* p = nullptr;
    t_jbox* box = nullptr;
    t_object* x = nullptr;
    // -1 is neither on nor off, so a test that reads this before any click cannot pass by
    // accident.
    long state_while_pressed = -1;
};

TEST_F(Speakon, LegacyArgumentsMakeASquareAtTheirCorner) {
    load("speakon~");
    // stdargs fills a dictionary from the old argument list and is not sent to the box as a
    // message, so it is looked up and called as a plain function.
    auto stdargs = reinterpret_cast<t_kel_err (*)(t_dictionary*, t_symbol*, long, t_atom*)>(zgetfn(x, gensym("stdargs")));
    ASSERT_NE(stdargs, nullptr);
    struct Row { std::vector<long> args; std::vector<double> rect; long local; };
    // The arguments are left, top, right, bottom and an optional local, and the shorter side gives
    // the square. 10 10 70 50 is 60 wide and 40 high, so the side is 40; 5 8 25 108 is 20 by 100,
    // so it is 20. Without a fifth argument no local is stored, and the -1 set before the lookup
    // must survive it.
    for (const Row& r : {Row{{10, 10, 70, 50}, {10, 10, 40, 40}, -1}, Row{{5, 8, 25, 108, 1}, {5, 8, 20, 20}, 1}}) {
        t_dictionary* d = dictionary_new();
        std::vector<t_atom> av(r.args.size());
        for (size_t i = 0; i < av.size(); ++i) atom_setlong(&av[i], r.args[i]);
        EXPECT_EQ(stdargs(d, nullptr, long(av.size()), av.data()), 0);
        long ac = 0;
        t_atom* got = nullptr;
        ASSERT_EQ(dictionary_getatoms(d, gensym("patching_rect"), &ac, &got), 0);
        ASSERT_EQ(ac, 4);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(atom_getfloat(got + i), r.rect[size_t(i)]) << i;
        t_atom_long local = -1;
        dictionary_getlong(d, gensym("local"), &local);
        EXPECT_EQ(local, r.local);
        object_free(d);
    }
    t_atom three[3];
    for (auto& a : three) atom_setlong(&a, 1);
    EXPECT_NE(stdargs(dictionary_new(), nullptr, 3, three), 0) << "fewer than four arguments are refused";
}

TEST_F(Speakon, LocalStoresOneForAnyNonzeroValue) {
    load("speakon~");
    // Zero follows 5 to show that the message also clears the attribute; -2 shows that a negative
    // value counts as on.
    for (long v : {5L, 0L, -2L}) {
        t_atom a;
        atom_setlong(&a, v);
        typedmess(x, gensym("local"), 1, &a);
        EXPECT_EQ(object_attr_getlong(x, gensym("local")), v ? 1 : 0) << v;
    }
}

TEST_F(Speakon, AClickStartsAudioAndASecondStopsIt) {
    load("speakon~");
    EXPECT_EQ(object_attr_getlong(x, gensym("state")), 0);
    click();
    EXPECT_EQ(state_while_pressed, 1) << "pressed shows the on colour at once";
    EXPECT_EQ(sys_getdspstate(), 1);
    EXPECT_EQ(object_attr_getlong(x, gensym("state")), 1);
    // Both inlets carry the ramp of step 375 / 48000 = 1/128 into both channels; the step is
    // exact, so the ramp meets 1 exactly and sends it before wrapping.
    std::vector<float> ch[2];
    // -1 lies outside the ramp, so a frame the engine leaves unwritten fails the comparison below.
    for (auto& c : ch) c.assign(256, -1);
    float* outs[2] = {ch[0].data(), ch[1].data()};
    ASSERT_EQ(kelaudio_offline_run(256, outs, 2), 4);
    // Frame 0 is 0 and frame 1 is 1/128; frame 128 gives 127 % 128 + 1 = 128, which is 1.0, and
    // frame 129 is back at 1/128.
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 256; ++k) ASSERT_EQ(ch[c][size_t(k)], k == 0 ? 0.0f : float((k - 1) % 128 + 1) / 128.0f) << c << " " << k;
    click();
    EXPECT_EQ(sys_getdspstate(), 0);
    EXPECT_EQ(object_attr_getlong(x, gensym("state")), 0);
    // The engine's own stop reaches a box that is on.
    click();
    // Stops the engine without touching the box, so the state read next can be 0 only if the box
    // learned of the stop.
    dsp_stop();
    EXPECT_EQ(object_attr_getlong(x, gensym("state")), 0);
}

TEST_F(Speakon, ALocalSwitchStartsOnlyItsOwnPatcher) {
    load("speakon~", ",\"local\":1");
    EXPECT_EQ(object_attr_getlong(x, gensym("local")), 1);
    // Another patcher's phasor~ stays out of the chain.
    std::string other = "{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"phasor~ 1\",\"id\":\"obj-1\",\"patching_rect\":[10,10,80,22]}}],\"lines\":[]}}";
    // The fixture frees only p, so this second patcher is freed at the end of the test, after
    // audio has stopped.
    t_jpatcher* q = jpatcher_load_text(other.data(), other.size(), "other");
    ASSERT_NE(q, nullptr);
    t_object* far = jbox_get_object(jpatcher_getboxfromid(q, gensym("obj-1")));
    click();
    EXPECT_EQ(sys_getdspobjdspstate(x), 1);
    EXPECT_EQ(sys_getdspobjdspstate(far), 0);
    dsp_stop();
    object_free(q);
}

TEST_F(Speakon, TheMultichannelTwinTakesOneInletToTheFirstChannel) {
    load("qz.speakon~");
    EXPECT_EQ(inlet_count(x), 1);
    char text[64] = "";
    object_method(x, gensym("refpagename"), text);
    EXPECT_STREQ(text, "qz.speakon~");
    char help[256] = "";
    object_method(x, gensym("assist"), nullptr, (void*)1, (void*)0, help);
    EXPECT_STREQ(help, "(multi-channel signal) Audio Out, start/stop");
    // Started by message here, not by a click; 64 frames are then exactly one block.
    object_method(x, gensym("start"));
    std::vector<float> ch[2];
    for (auto& c : ch) c.assign(64, -1);
    float* outs[2] = {ch[0].data(), ch[1].data()};
    ASSERT_EQ(kelaudio_offline_run(64, outs, 2), 1);
    EXPECT_EQ(ch[0][3], 3.0f / 128);
    // The buffer was filled with -1, so zeros prove that the second channel was written as silence
    // and not merely skipped.
    EXPECT_EQ(ch[1], std::vector<float>(64, 0.0f));
}

} // namespace
