// Hosted plug-ins made the way outside host objects make them: an mda LV2 plug-in from
// Debian processes a test signal, keeps and restores its state, and the wrapper's edge
// cases hold (format names, fall-back descriptions, refused calls, empty state).
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "files/kel_path.h"
#include "media/audio/kel_audio.h"
#include "tests/media/audio/toolkit/audio_env.h"
#include "tests/support/post_capture.h"

using audiotest::call;

namespace {

const char* const kBundleDir = "/usr/lib/lv2";
const char* const kBundle = "mda.lv2";
const char* const kOverdrive = "http://drobilla.net/plugins/mda/Overdrive";

// One binary of the bundle is enough of a check: when it is absent the fixture skips its tests
// rather than failing them on a machine without the plug-ins.
bool have_mda() { return juce::File(juce::String(kBundleDir) + "/" + kBundle + "/Overdrive.so").existsAsFile(); }

// object_new takes its creation arguments as pointers, so the short path and the integer id are
// widened to intptr_t before the cast. The result is null when the wrapper refuses to make the
// plug-in, which the creation cases rely on. The caller frees a non-null result with object_free.
t_object* make_plugin(const char* format, const char* file, short path, t_object* owner, const char* location,
                      t_atom_long id = 0) {
    return static_cast<t_object*>(object_new(gensym("nobox"), gensym("jpluginwrapper"), gensym(format), file,
                                             reinterpret_cast<void*>(static_cast<intptr_t>(path)), owner, location,
                                             reinterpret_cast<void*>(static_cast<intptr_t>(id))));
}

// Sums in double so that many small float squares don't lose precision. The vector must not be
// empty, since the mean would then be 0 divided by 0.
double rms(const std::vector<float>& v) {
    double s = 0;
    for (float f : v) s += static_cast<double>(f) * f;
    return std::sqrt(s / static_cast<double>(v.size()));
}

// The phase starts at zero on each call, so every block made this way is identical and can be
// compared with a fresh copy. 256 frames at 48 kHz hold about 2.35 cycles of 440 Hz, so
// consecutive blocks do not join smoothly.
std::vector<float> sine(int frames, float amp) {
    std::vector<float> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; i++) v[static_cast<size_t>(i)] = amp * std::sin(2 * 3.14159265f * 440.0f * static_cast<float>(i) / 48000.0f);
    return v;
}

// Processes `blocks` blocks of a stereo sine in place; the RMS of the last block's left channel.
double process(t_object* x, int blocks, float amp = 0.5f) {
    // Both buffers are refilled for each block because perform overwrites its input. Measuring
    // just the last block gives a changed parameter the earlier ones to take effect. `blocks` must
    // be at least 1, or rms gets an empty vector.
    std::vector<float> l, r;
    for (int b = 0; b < blocks; b++) {
        l = sine(256, amp);
        r = sine(256, amp);
        float* ch[2] = {l.data(), r.data()};
        call<void>(x, "perform", ch, 2L, 256L, static_cast<t_midieventqueue*>(nullptr), static_cast<t_midieventqueue*>(nullptr));
    }
    return rms(l);
}

// `lv2` names the folder that holds the bundle, not the bundle itself, which the tests pass
// separately as the file name.
struct PluginTest : ::testing::Test {
    short lv2 = 0;
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once, so the path is not looked up and the test body
        // does not run.
        if (!have_mda()) GTEST_SKIP() << "needs the mda LV2 plug-ins (scripts/setup.sh)";
        lv2 = path_new_fromposix(kBundleDir);
        ASSERT_NE(lv2, 0);
    }
};

TEST_F(PluginTest, AnMdaPluginProcessesATestSignalAndFollowsItsParameters) {
    t_object* x = make_plugin("LV2", kBundle, lv2, nullptr, kOverdrive);
    ASSERT_NE(x, nullptr);
    // The rate and block size match what sine() and process() use: 48 kHz and 256 frames.
    call<void>(x, "setsamplerateandvectorsize", 48000L, 256L);
    const char* name = nullptr;
    call<void>(x, "getpluginname", &name);
    ASSERT_NE(name, nullptr);
    EXPECT_NE(std::string(name).find("Overdrive"), std::string::npos);
    EXPECT_EQ(object_attr_getlong(x, gensym("parametercount")), 3);
    EXPECT_EQ(object_attr_getlong(x, gensym("numinputs")), 2);
    EXPECT_EQ(object_attr_getlong(x, gensym("nummainoutputs")), 2);
    EXPECT_EQ(object_attr_getlong(x, gensym("issynth")), 0);
    // For this plug-in the title is the location it was made from, not the readable name that
    // getpluginname stores.
    EXPECT_STREQ(object_attr_getsym(x, gensym("title"))->s_name, kOverdrive);

    long out = call<long>(x, "getparameterindex", gensym("Output"));
    long drive = call<long>(x, "getparameterindex", gensym("Drive"));
    ASSERT_GE(out, 0);
    ASSERT_GE(drive, 0);
    EXPECT_EQ(call<long>(x, "getparameterindex", gensym("output")), -1) << "names match exactly";
    const char* pname = nullptr;
    call<void>(x, "getparametername", out, &pname);
    EXPECT_STREQ(pname, "Output");

    // The reference level is about 0.36 for this block. The later checks divide by it, so they
    // depend on the gain and not on how many cycles fit in 256 frames.
    const double in = rms(sine(256, 0.5f));
    const double plain = process(x, 8);
    EXPECT_NEAR(plain / in, 1.0, 0.1) << "at its defaults the plug-in passes the signal";
    call<void>(x, "setparameter", out, 0.0);
    // Starts at a value the parameter can't have, so the check below shows that the getter stored
    // something.
    double v = -1;
    EXPECT_EQ(call<long>(x, "getparameter", out, &v), 1);
    EXPECT_NEAR(v, 0.0, 1e-6);
    const double quiet = process(x, 8);
    // 20 dB is a factor of ten in amplitude, hence 0.1; the tolerance accepts ratios from 0.07 to
    // 0.13.
    EXPECT_NEAR(quiet / in, 0.1, 0.03) << "output at its minimum is 20 dB down";
    // Output goes back up before Drive is raised, since the cut of 20 dB would otherwise shrink
    // the distortion being looked for.
    call<void>(x, "setparameter", out, 0.5);
    call<void>(x, "setparameter", drive, 1.0);
    // The loop is written out because process() returns just a level, while this check needs the
    // samples of the last block.
    std::vector<float> l = sine(256, 0.5f), r = sine(256, 0.5f);
    for (int b = 0; b < 8; b++) {
        l = sine(256, 0.5f);
        r = sine(256, 0.5f);
        float* ch[2] = {l.data(), r.data()};
        call<void>(x, "perform", ch, 2L, 256L, static_cast<t_midieventqueue*>(nullptr), static_cast<t_midieventqueue*>(nullptr));
    }
    // Drive bends the sine: its shape changes, not just its level.
    std::vector<float> ref = sine(256, 0.5f);
    // Keeps the largest gap at any one frame. The limit of 0.05 is a tenth of the sine's amplitude
    // of 0.5.
    double diff = 0;
    for (size_t i = 0; i < l.size(); i++) diff = std::max(diff, std::fabs(static_cast<double>(l[i]) - ref[i]));
    EXPECT_GT(diff, 0.05);
    object_free(x);
}

TEST_F(PluginTest, StateIsSavedAndRestoredAsTextAndAsFiles) {
    t_object* x = make_plugin("LV2", kBundle, lv2, nullptr, kOverdrive);
    ASSERT_NE(x, nullptr);
    long out = call<long>(x, "getparameterindex", gensym("Output"));
    call<void>(x, "setparameter", out, 0.25);
    process(x, 1);   // parameter changes reach the plug-in's ports as it processes
    uint64_t size = 0;
    char* text = nullptr;
    // The wrapper allocates the text and the caller must release it with sysmem_freeptr, as is
    // done once the last use of it is over.
    call<void>(x, "getpresetblobbase64", 1L, &size, &text);
    ASSERT_NE(text, nullptr);
    // The reported size counts the terminating zero as well as the characters.
    EXPECT_EQ(size, std::strlen(text) + 1);
    // The point separates a leading byte count from the encoded data, the same shape as the absurd
    // text tried further down.
    EXPECT_NE(std::string(text).find('.'), std::string::npos);
    // Moves the parameter away from the saved 0.25 and processes a block, so that 0.9 has reached
    // the plug-in before the state is set. Without this the restored value could not be told from
    // one that had simply stayed.
    call<void>(x, "setparameter", out, 0.9);
    process(x, 1);
    call<void>(x, "setpresetblobbase64", 1L, static_cast<const char*>(text));
    process(x, 1);
    double v = 0;
    call<long>(x, "getparameter", out, &v);
    EXPECT_NEAR(v, 0.25, 1e-3) << "the state text brings the parameter back";

    // A text whose byte count is absurd, or that is not state at all, changes nothing.
    call<void>(x, "setpresetblobbase64", 1L, "999999999999.ABCD");
    call<void>(x, "setpresetblobbase64", 1L, "garbage");
    call<long>(x, "getparameter", out, &v);
    EXPECT_NEAR(v, 0.25, 1e-3);
    sysmem_freeptr(text);

    // scratch gives the same folder in two forms: a text path for the juce::File checks and a path
    // id for the wrapper's calls.
    short dir = 0;
    std::string folder = audiotest::scratch("presets", &dir);
    // The parameter is still 0.25 here, so that is the value the file must bring back after it is
    // moved to 0.75.
    call<void>(x, "savepresetfile", "drive.state", dir, 1L);
    ASSERT_TRUE(juce::File(folder + "/drive.state").existsAsFile());
    call<void>(x, "setparameter", out, 0.75);
    process(x, 1);
    call<void>(x, "loadpresetfile", "drive.state", dir, 1L);
    process(x, 1);
    call<long>(x, "getparameter", out, &v);
    EXPECT_NEAR(v, 0.25, 1e-3);
    call<void>(x, "loadpresetfile", "missing.state", dir, 1L);   // silently nothing
    // A preset file that is not state is handed over whole and refused by the plug-in.
    juce::File(folder + "/bad.state").replaceWithText("not a state at all");
    // The value was 0.25 before this call, so reading 0.25 again shows that the refused data left
    // the plug-in's state alone.
    call<void>(x, "loadpresetfile", "bad.state", dir, 1L);
    call<long>(x, "getparameter", out, &v);
    EXPECT_NEAR(v, 0.25, 1e-3);
    object_free(x);
}

// Runs one table of creation arguments through make_plugin. A refused case must give null and post
// its message; a case that succeeds goes on to the preset queries, which must find nothing.
TEST_F(PluginTest, CreationCases) {
    keltest::PostCapture posts;
    struct Case {
        const char* format;
        const char* file;
        const char* location;
        t_atom_long id;
        bool made;
        const char* message;
    };
    const Case cases[] = {
        {"lv2", kBundle, kOverdrive, 0, true, nullptr},             // the format matches without regard to case
        {"LV2", kBundle, kOverdrive, 123456, true, nullptr},        // no description has the id: the first
        {"VST", kBundle, kOverdrive, 0, false, "VST: not a valid plug-in format"},
        {"LV2", "nothere.lv2", kOverdrive, 0, false, "nothere.lv2: plugin file not found"},
        {"LV2", kBundle, "http://example.invalid/none", 0, false, "mda.lv2: no format LV2 exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.location);
        // Clears what earlier cases posted, so a message can't be matched by a leftover from
        // another row.
        posts.clear();
        t_object* x = make_plugin(c.format, c.file, lv2, nullptr, c.location, c.id);
        // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, which is why
        // the null check below is still needed.
        EXPECT_EQ(x != nullptr, c.made);
        if (c.message) {
            EXPECT_TRUE(posts.contains(c.message)) << "posted: " << ::testing::PrintToString(posts.texts());
        }
        if (!x) continue;
        // The preset record belongs to the name as given: none for these formats.
        uint32_t types[2] = {7, 7};
        t_symbol* exts[2] = {nullptr, nullptr};
        short count = 5;
        call<void>(x, "presetfiletypes", types, exts, &count);
        EXPECT_EQ(count, 0);
        const char* nm = nullptr;
        // With no user presets, index 0 is already one past the end of the list.
        call<void>(x, "getpresetname", 0L, &nm);
        EXPECT_EQ(nm, nullptr) << "an index equal to the user-preset count";
        EXPECT_EQ(object_attr_getlong(x, gensym("presetcount")), 0);
        object_free(x);
    }
}

TEST_F(PluginTest, RefusedCallsLeaveBuffersAndOutputsAlone) {
    t_object* x = make_plugin("LV2", kBundle, lv2, nullptr, kOverdrive);
    ASSERT_NE(x, nullptr);
    // No double precision here: perform64 leaves the buffers as they were.
    EXPECT_EQ(call<long>(x, "canperform64"), 0);
    EXPECT_EQ(call<long>(x, "wantsperform64"), 0);
    // 0.125 is exact in binary, so the buffers can be compared for equality; any processing at all
    // would show.
    std::vector<double> l(256, 0.125), r(256, -0.125);
    double* ch[2] = {l.data(), r.data()};
    call<void>(x, "perform64", ch, 2L, 256L, static_cast<t_midieventqueue*>(nullptr), static_cast<t_midieventqueue*>(nullptr));
    for (size_t i = 0; i < l.size(); i++) {
        ASSERT_EQ(l[i], 0.125);
        ASSERT_EQ(r[i], -0.125);
    }
    // Absurd channel counts are refused, not wrapped; fewer channels than the plug-in's
    // buses would have it run past the arrays, so that block is refused too.
    float* none[1] = {nullptr};
    call<void>(x, "perform", none, 100000L, 256L, static_cast<t_midieventqueue*>(nullptr), static_cast<t_midieventqueue*>(nullptr));
    std::vector<float> mono(256, 0.25f);
    float* one[1] = {mono.data()};
    // With Output at its minimum, a processed block would come out at about a tenth of its level.
    // Finding exactly 0.25 in every frame therefore shows that the block was left alone.
    call<void>(x, "setparameter", call<long>(x, "getparameterindex", gensym("Output")), 0.0);
    call<void>(x, "perform", one, 1L, 256L, static_cast<t_midieventqueue*>(nullptr), static_cast<t_midieventqueue*>(nullptr));
    for (float f : mono) ASSERT_EQ(f, 0.25f);
    // Getters past the parameter list store null and answer 0.
    const char* t = "unchanged";
    call<void>(x, "getparametername", 99L, &t);
    EXPECT_EQ(t, nullptr);
    // On failure the value is left as it was, unlike the name getter above, which overwrites its
    // output with null.
    double v = 7;
    EXPECT_EQ(call<long>(x, "getparameter", 99L, &v), 0);
    EXPECT_EQ(v, 7);
    // The window rectangle with no window.
    double rect[4] = {};
    EXPECT_EQ(object_attr_getdouble_array(x, gensym("windowrect"), 4, rect), 4);
    EXPECT_EQ(std::vector<double>(rect, rect + 4), (std::vector<double>{0, 0, 500, 200}));
    // Read-only attributes refuse to be set.
    t_atom a;
    // 99 differs from the real count of 3, so a set that got through would show in the next read.
    atom_setlong(&a, 99);
    object_attr_setvalueof(x, gensym("parametercount"), 1, &a);
    EXPECT_EQ(object_attr_getlong(x, gensym("parametercount")), 3);
    EXPECT_EQ(call<long>(x, "canclose"), 1);
    object_free(x);
}

TEST_F(PluginTest, BlocksLongerThanPreparedArePiecedAndEditorViewsOutliveTheWrapper) {
    t_object* x = make_plugin("LV2", kBundle, lv2, nullptr, kOverdrive);
    ASSERT_NE(x, nullptr);
    // Prepares for 64 frames on purpose: the 256-frame blocks of process() and the 1000-frame
    // block below are both longer than that.
    call<void>(x, "setsamplerateandvectorsize", 48000L, 64L);
    call<void>(x, "setparameter", call<long>(x, "getparameterindex", gensym("Output")), 0.0);
    // Lets the new Output value take effect first, because the long block is checked as early as
    // frame 10.
    process(x, 2);
    // 1000 is not a multiple of 64: fifteen full pieces cover 960 frames and leave a last one of
    // 40.
    std::vector<float> l = sine(1000, 0.5f), r = sine(1000, 0.5f);
    float* ch[2] = {l.data(), r.data()};
    call<void>(x, "perform", ch, 2L, 1000L, static_cast<t_midieventqueue*>(nullptr), static_cast<t_midieventqueue*>(nullptr));
    // Every piece was processed, the last short one included.
    const std::vector<float> ref = sine(1000, 0.5f);
    // Frames 10 and 990 fall in the first and last pieces and 500 in between. The untouched sine
    // is about 0.27, 0.25 and 0.23 there, so an unprocessed piece would be far over the limit. The
    // limit is twice the expected tenth, plus a little slack.
    for (size_t at : {size_t(10), size_t(500), size_t(990)})
        EXPECT_LT(std::fabs(l[at]), std::fabs(ref[at]) * 0.2f + 1e-3f) << "frame " << at;

    // The view is an object of its own: it stays valid after the wrapper is freed, and the test
    // frees it separately.
    auto* view = static_cast<t_object*>(call<void*>(x, "geteditor"));
    ASSERT_NE(view, nullptr);
    object_free(x);   // the view's editor goes with the instance it showed
    // Seeded with a non-null pointer that is never followed, so reading null afterwards proves
    // that the view stored it.
    juce::Component* c = reinterpret_cast<juce::Component*>(1);
    call<void>(view, "patchercomponent", &c);
    EXPECT_EQ(c, nullptr);
    object_free(view);
}

TEST_F(PluginTest, MidiQueuesCarryEventsOfTheRightLength) {
    // A queue round trip and its bound; the instrument below turns notes into sound.
    t_midieventqueue* q = midieventqueue_new(2);
    EXPECT_EQ(midieventqueue_push(q, 0x1), 1);
    EXPECT_EQ(midieventqueue_push(q, 0x2), 1);
    EXPECT_EQ(midieventqueue_push(q, 0x3), 0) << "full";
    unsigned int item = 0;
    EXPECT_EQ(midieventqueue_pop(q, &item), 1);
    EXPECT_EQ(item, 0x1u);
    midieventqueue_free(q);

    t_object* synth = make_plugin("LV2", kBundle, lv2, nullptr, "http://drobilla.net/plugins/mda/JX10");
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(object_attr_getlong(synth, gensym("acceptsmidi")), 1);
    call<void>(synth, "setsamplerateandvectorsize", 48000L, 256L);
    t_midieventqueue* in = midieventqueue_new(64);
    // A program change (2 bytes) then a note on (3 bytes): the note must still sound.
    midieventqueue_push(in, 0xC0u | (0u << 8));
    midieventqueue_push(in, 0x90u | (60u << 8) | (100u << 16));
    // Adds up the level of eight blocks, so a note that starts softly still counts.
    double energy = 0;
    for (int b = 0; b < 8; b++) {
        // The input is silent, so any energy in the output was made by the instrument.
        std::vector<float> l(256, 0.0f), r(256, 0.0f);
        float* ch[2] = {l.data(), r.data()};
        call<void>(synth, "perform", ch, 2L, 256L, in, static_cast<t_midieventqueue*>(nullptr));
        energy += rms(l);
    }
    EXPECT_GT(energy, 0.01) << "the note sounds";
    EXPECT_EQ(midieventqueue_pop(in, &item), 0) << "the wrapper drained the queue";
    midieventqueue_free(in);
    object_free(synth);
}

} // namespace

namespace {

// Kel's own VST3 test plug-in, built beside the tests.
struct Vst3Test : ::testing::Test {
    short dir = 0;
    void SetUp() override {
        const std::string folder = std::string(KEL_TEST_BINARY_DIR_VALUE) + "/tests/vst3";
        // A VST3 plug-in here is a bundle, a folder rather than a single file, hence isDirectory.
        if (!juce::File(folder + "/KelTestGain.vst3").isDirectory()) GTEST_SKIP() << "the VST3 test plug-in is not built";
        dir = path_new_fromposix(folder.c_str());
        ASSERT_NE(dir, 0);
    }
};

TEST_F(Vst3Test, TheTestPluginProcessesAndKeepsItsState) {
    t_object* x = make_plugin("vst3", "KelTestGain.vst3", dir, nullptr, "");
    ASSERT_NE(x, nullptr);
    // Here the title is the file name, where the LV2 plug-in reports its location.
    EXPECT_STREQ(object_attr_getsym(x, gensym("title"))->s_name, "KelTestGain.vst3");
    EXPECT_EQ(object_attr_getlong(x, gensym("haseditor")), 1);
    EXPECT_EQ(object_attr_getlong(x, gensym("acceptsmidi")), 0);
    call<void>(x, "setsamplerateandvectorsize", 48000L, 256L);
    long g = call<long>(x, "getparameterindex", gensym("Gain"));
    ASSERT_GE(g, 0);
    const double in = rms(sine(256, 0.5f));
    // The untouched gain passes the signal at its own level, which makes the later ratios read
    // directly as the gain.
    EXPECT_NEAR(process(x, 2) / in, 1.0, 1e-3);
    call<void>(x, "setparameter", g, 0.25);
    EXPECT_NEAR(process(x, 2) / in, 0.25, 1e-3) << "the gain follows its parameter";
    // This text is borrowed and is not freed here, unlike the state text further down.
    const char* text = nullptr;
    call<void>(x, "getparametertext", g, &text);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(text).find("0.25"), std::string::npos) << text;

    uint64_t size = 0;
    char* blob = nullptr;
    call<void>(x, "getpresetblobbase64", 1L, &size, &blob);
    ASSERT_NE(blob, nullptr);
    // The gain is moved to 1.0 and a block is processed, so the 0.25 measured next can come only
    // from the state text.
    call<void>(x, "setparameter", g, 1.0);
    process(x, 1);
    call<void>(x, "setpresetblobbase64", 1L, static_cast<const char*>(blob));
    EXPECT_NEAR(process(x, 2) / in, 0.25, 1e-3) << "the state text brings the gain back";
    sysmem_freeptr(blob);

    short presets = 0;
    audiotest::scratch("vst3presets", &presets);
    call<void>(x, "savepresetfile", "gain.state", presets, 1L);
    // The preset was saved at 0.25. Setting 0.5 first means that the load has something to undo.
    call<void>(x, "setparameter", g, 0.5);
    call<void>(x, "loadpresetfile", "gain.state", presets, 1L);
    EXPECT_NEAR(process(x, 2) / in, 0.25, 1e-3) << "the preset file brings the gain back";
    object_free(x);
}

} // namespace

namespace {

// A host object as the wrapper sees it: it answers "parameterchanged", "processorchanged"
// and "timeupdate", and keeps a transport record laid out as the wrapper reads it.
struct t_host {
    t_object ob;
    std::atomic<long> changes;
    std::atomic<long> lastIndex;
    std::atomic<float> lastValue;
    std::atomic<long> processorChanges;
    unsigned char transport[128];
    bool giveTransport;
};
t_class* g_host = nullptr;

// The count goes up last, so whoever sees it rise also finds the index and value that belong to
// the change.
void host_parameterchanged(t_host* h, long index, float value) {
    h->lastIndex = index;
    h->lastValue = value;
    h->changes++;
}
void host_processorchanged(t_host* h) { h->processorChanges++; }
// Leaves the caller's pointer untouched when there is no record to give. Otherwise it lends the
// host's own array, which stays owned by the host.
void host_timeupdate(t_host* h, void** rec) {
    if (h->giveTransport) *rec = h->transport;
}

t_host* host_new() {
    // The class is registered on the first call and reused afterwards. A_CANT marks the messages
    // as direct calls whose arguments are not checked, so the handler signatures must match what
    // the wrapper passes.
    if (!g_host) {
        g_host = class_new("audiotest_host", nullptr, nullptr, sizeof(t_host), nullptr, 0, 0);
        class_addmethod(g_host, reinterpret_cast<method>(host_parameterchanged), "parameterchanged", A_CANT, 0);
        class_addmethod(g_host, reinterpret_cast<method>(host_processorchanged), "processorchanged", A_CANT, 0);
        class_addmethod(g_host, reinterpret_cast<method>(host_timeupdate), "timeupdate", A_CANT, 0);
        class_register(gensym("nobox"), g_host);
    }
    return static_cast<t_host*>(object_alloc(g_host));
}

template <class T>
void put(t_host* h, size_t offset, T v) {
    std::memcpy(h->transport + offset, &v, sizeof v);
}

TEST_F(Vst3Test, TheOwnerHearsParameterChangesAndGivesThePlayHead) {
    t_host* host = host_new();
    t_object* x = make_plugin("VST3", "KelTestGain.vst3", dir, reinterpret_cast<t_object*>(host), "");
    ASSERT_NE(x, nullptr);
    call<void>(x, "setsamplerateandvectorsize", 48000L, 256L);
    long g = call<long>(x, "getparameterindex", gensym("Gain"));
    call<void>(x, "setparameter", g, 0.5);
    // At least one report is required, not exactly one; the last report must carry the right index
    // and value.
    EXPECT_GE(host->changes.load(), 1);
    EXPECT_EQ(host->lastIndex.load(), g);
    EXPECT_NEAR(host->lastValue.load(), 0.5f, 1e-6);

    // Feeds silence, so a non-zero first sample was written by the plug-in itself.
    auto first_sample = [&] {
        std::vector<float> l(256, 0.0f), r(256, 0.0f);
        float* ch[2] = {l.data(), r.data()};
        call<void>(x, "perform", ch, 2L, 256L, static_cast<t_midieventqueue*>(nullptr), static_cast<t_midieventqueue*>(nullptr));
        return l[0];
    };
    struct Case {
        bool give;
        uint64_t flags;
        double tempo;
        float want;   // the first sample the plug-in leaves
    };
    // While playing, the plug-in leaves the tempo divided by 1000: 120 gives 0.12 and 96 gives
    // 0.096. Flags 0x18 and 0x08 differ in bit 0x10, and without that bit the output stays 0.
    const Case cases[] = {
        {false, 0x18, 120, 0.0f},        // the owner gives no record: no play head
        {true, 0x18, 120, 0.12f},        // playing at 120
        {true, 0x18, 96, 0.096f},
        {true, 0x08, 120, 0.0f},         // not playing
    };
    for (const auto& c : cases) {
        // The record is filled in even when it is withheld, so the first case depends on the
        // host's answer and not on an empty record.
        host->giveTransport = c.give;
        put<uint64_t>(host, 96, c.flags | 0x2 | 0x4);
        put<double>(host, 120, c.tempo);
        put<double>(host, 24, 8.0);
        put<double>(host, 72, 1.0);
        put<int64_t>(host, 32, 3);
        put<int64_t>(host, 40, 4);
        EXPECT_NEAR(first_sample(), c.want, 1e-4) << "flags " << c.flags << " tempo " << c.tempo;
    }
    // The wrapper is freed before the host, because it was given the host as its owner and calls
    // into it.
    object_free(x);
    object_free(host);
}

} // namespace
