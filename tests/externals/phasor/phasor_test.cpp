// phasor~ run offline in a patcher: the ramp against frac(k / sr), the clamp, negative and
// zero frequencies, note values and tempo changes, the phase inlet and lock with the
// transport stopped. The built bundle is loaded by name, as the application does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "kernel/kel_attr.h"
#include "kernel/kel_loader.h"
#include "kernel/kel_obex.h"
#include "media/dsp/kel_dsp.h"
#include "patcher/jpatcher.h"
#include "sched/kel_itm.h"
#include "tests/externals/signal_fixture.h"

namespace {

// krec: one signal inlet, appends every sample it gets to a buffer reserved up front.
struct Rec {
    t_dspobject ob;
    std::vector<double>* got;
};
t_class* s_rec;
void rec_perform(t_object* o, t_dspchain*, double** ins, long, double**, long, long n, long, void*) {
    auto* r = reinterpret_cast<Rec*>(o);
    for (long i = 0; i < n && r->got->size() < r->got->capacity(); ++i) r->got->push_back(ins[0][i]);
}
void rec_dsp64(Rec* x, t_dspchain* c, short*, double, long, long) { dsp_add64(c, (t_object*)x, rec_perform, 0, nullptr); }
void* rec_new(t_symbol*, long, t_atom*) {
    auto* x = (Rec*)object_alloc(s_rec);
    if (!x) return nullptr;
    x->got = new std::vector<double>();
    x->got->reserve(200000);
    z_dsp_setup((t_object*)x, 1);
    return x;
}
void rec_free(Rec* x) {
    z_dsp_free((t_object*)x);
    delete x->got;
}

// ksteady VALUE: a signal that is VALUE at every sample (a frequency no shipped class makes).
struct Steady {
    t_dspobject ob;
    double value;
};
t_class* s_steady;
void steady_perform(t_object* o, t_dspchain*, double**, long, double** outs, long, long n, long, void*) {
    for (long i = 0; i < n; ++i) outs[0][i] = reinterpret_cast<Steady*>(o)->value;
}
void steady_dsp64(Steady* x, t_dspchain* c, short*, double, long, long) { dsp_add64(c, (t_object*)x, steady_perform, 0, nullptr); }
void* steady_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (Steady*)object_alloc(s_steady);
    if (!x) return nullptr;
    x->value = ac ? atom_getfloat(av) : 0;
    z_dsp_setup((t_object*)x, 0);
    outlet_new(x, "signal");
    return x;
}
void steady_free(Steady* x) { z_dsp_free((t_object*)x); }

// A plug-in host's interface object: its context and the sync record it hands out.
struct Plug {
    t_object ob;
    t_atom_long plugcontext;
    t_plugsyncinfo sync;
    long asked;
};
t_class* s_plug;
void* plug_syncinfo(Plug* x) {
    x->asked++;
    return &x->sync;
}

class Phasor : public signaltest::SignalTest {
protected:
    static void SetUpTestSuite() {
        signaltest::SignalTest::SetUpTestSuite();
        s_rec = class_new("krec", (method)rec_new, (method)rec_free, sizeof(Rec), nullptr, A_GIMME, 0);
        class_addmethod(s_rec, (method)rec_dsp64, "dsp64", A_CANT, 0);
        class_dspinit(s_rec);
        class_register(gensym("box"), s_rec);
        s_steady = class_new("ksteady", (method)steady_new, (method)steady_free, sizeof(Steady), nullptr, A_GIMME, 0);
        class_addmethod(s_steady, (method)steady_dsp64, "dsp64", A_CANT, 0);
        class_dspinit(s_steady);
        class_register(gensym("box"), s_steady);
        s_plug = class_new("kplug", nullptr, nullptr, sizeof(Plug), nullptr, 0);
        class_addmethod(s_plug, (method)plug_syncinfo, "plugsyncinfo", A_CANT, 0);
        class_addattr(s_plug, attr_offset_new("plugcontext", gensym("long"), 0, nullptr, nullptr, (long)offsetof(Plug, plugcontext)));
        class_register(gensym("nobox"), s_plug);
    }
    void TearDown() override {
        dsp_stop();
        if (p) object_free(p);
        itm_settempo(itm_getglobal(), 120);
    }
    // [phasor~ ARGS] into [krec]; a second source into the phasor's left inlet when given.
    void load(const std::string& args, const std::string& source = "") {
        std::string boxes = "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"phasor~ " + args +
                            "\",\"id\":\"obj-1\",\"patching_rect\":[10,10,80,22]}},"
                            "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"krec\",\"id\":\"obj-2\",\"patching_rect\":[10,60,80,22]}}";
        std::string lines = "{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}}";
        if (!source.empty()) {
            boxes += ",{\"box\":{\"kelclass\":\"newobj\",\"text\":\"" + source +
                     "\",\"id\":\"obj-3\",\"patching_rect\":[10,110,80,22]}}";
            lines += ",{\"patchline\":{\"source\":[\"obj-3\",0],\"destination\":[\"obj-1\",0]}}";
        }
        std::string doc = "{\"patcher\":{\"boxes\":[" + boxes + "],\"lines\":[" + lines + "]}}";
        p = jpatcher_load_text(doc.data(), doc.size(), "phasor test");
        ASSERT_NE(p, nullptr);
        ph = jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-1")));
        ASSERT_NE(ph, nullptr);
        ASSERT_EQ(object_classname(ph), gensym("phasor~"));
        rec = (Rec*)jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-2")));
    }
    void start(double sr = 44100, long vs = 64) {
        dsp_setdriver(gensym("offline"));
        dsp_setformat(sr, vs);
        dsp_start(p);
    }
    void send(long inlet, double v) {
        t_atom a;
        atom_setfloat(&a, v);
        void* target = inlet ? inlet_nth(ph, inlet) : (void*)ph;
        typedmess((t_object*)target, gensym("float"), 1, &a);
    }
    void message(const char* sel) { typedmess(ph, gensym(sel), 0, nullptr); }
    double msfrq() {
        return object_attr_getfloat(ph, gensym("msfrq"));
    }
    const std::vector<double>& got() { return *rec->got; }
    long wraps() {
        long w = 0;
        for (size_t k = 1; k < got().size(); ++k)
            if (got()[k] < got()[k - 1]) ++w;
        return w;
    }
    t_jpatcher* p = nullptr;
    t_object* ph = nullptr;
    Rec* rec = nullptr;
};

// Distance of two ramp values modulo 1 (a wrap may show as 1.0 or 0.0).
double dist1(double a, double b) {
    double d = std::fabs(a - b);
    return std::min(d, 1 - d);
}

TEST_F(Phasor, OneHertzIsTheFractionOfKOverTheRateAndWrapsOnceASecond) {
    load("1");
    start();
    kelaudio_offline_run(2 * 44100 + 64 - (2 * 44100) % 64, nullptr, 0);
    ASSERT_GE(got().size(), size_t(2 * 44100));
    double worst = 0;
    for (long k = 0; k < 2 * 44100; ++k) worst = std::max(worst, dist1(got()[size_t(k)], std::fmod(k / 44100.0, 1.0)));
    EXPECT_LT(worst, 1e-9);
    // Two seconds and a vector: wraps after 1 s and 2 s.
    EXPECT_EQ(wraps(), 2);
}

TEST_F(Phasor, FrequenciesPastHalfTheRateAreClampedAndNegativeOnesRampDown) {
    struct Row { double hz, expect_step; };
    for (Row r : {Row{30000, 0.5}, Row{-30000, -0.5}, Row{-441, -0.01}}) {
        SCOPED_TRACE(r.hz);
        load("0");
        start();
        send(0, r.hz);
        kelaudio_offline_run(64, nullptr, 0);
        ASSERT_EQ(got().size(), 64u);
        for (size_t k = 1; k < 64; ++k) EXPECT_LT(dist1(got()[k] - got()[k - 1], r.expect_step), 1e-9) << k;
        for (double v : got()) EXPECT_TRUE(v >= 0 && v <= 1) << v;
        dsp_stop();
        object_free(p);
        p = nullptr;
    }
}

// The number asked for is kept: made while the engine still says 44100 (audio not yet on),
// or at one rate and run at another, it plays that frequency, clamped to half the rate the
// chain runs at.
TEST_F(Phasor, ANumberPastHalfTheRateAtCreationPlaysAtTheRunningRate) {
    struct Row { const char* args; double made, runs, hz; };
    for (Row r : {Row{"23000", 44100, 48000, 23000}, Row{"30000", 44100, 96000, 30000}, Row{"30000", 48000, 96000, 30000},
                  Row{"30000", 96000, 48000, 24000}, Row{"-30000", 44100, 96000, -30000}}) {
        SCOPED_TRACE(std::string(r.args) + " made at " + std::to_string(r.made) + ", run at " + std::to_string(r.runs));
        dsp_setformat(r.made, 64);
        load(r.args);
        start(r.runs, 64);
        kelaudio_offline_run(4096, nullptr, 0);
        ASSERT_EQ(got().size(), 4096u);
        double worst = 0;
        for (long k = 0; k < 4096; ++k) worst = std::max(worst, dist1(got()[size_t(k)], std::fmod(k * r.hz / r.runs, 1.0) + (r.hz < 0)));
        EXPECT_LT(worst, 1e-9);
        for (double v : got()) ASSERT_TRUE(v >= 0 && v <= 1) << v;
        dsp_stop();
        object_free(p);
        p = nullptr;
    }
}

// A signal frequency past the sample rate steps more than a cycle a sample: the phase still
// comes into [0, 1] whole, as the fraction of k x f / sr.
TEST_F(Phasor, ASignalFrequencyPastTheRateStaysWithinZeroAndOne) {
    load("0", "ksteady 100000");
    start(48000, 64);
    const long frames = 2 * 48000;
    kelaudio_offline_run(frames, nullptr, 0);
    ASSERT_EQ(got().size(), size_t(frames));
    double worst = 0;
    for (long k = 0; k < frames; ++k) {
        const double v = got()[size_t(k)];
        ASSERT_TRUE(v >= 0 && v <= 1) << "sample " << k << ": " << v;
        worst = std::max(worst, dist1(v, std::fmod(k * 100000.0 / 48000, 1.0)));
    }
    EXPECT_LT(worst, 1e-9);
}

// Any phase at the phase inlet comes into range by whole cycles; exactly 1 stays 1.
TEST_F(Phasor, APhaseOutsideZeroAndOneComesIntoRange) {
    struct Row { double phase, first; };
    for (Row r : {Row{5.25, 0.25}, Row{-1.75, 0.25}, Row{1.0, 1.0}, Row{-3.0, 0.0}, Row{2.0, 1.0}, Row{std::nan(""), 0.0}}) {
        SCOPED_TRACE(r.phase);
        load("0");
        start(48000, 64);
        send(1, r.phase);
        kelaudio_offline_run(64, nullptr, 0);
        EXPECT_EQ(got(), std::vector<double>(64, r.first));
        dsp_stop();
        object_free(p);
        p = nullptr;
    }
}

TEST_F(Phasor, ZeroHertzAndNoArgumentHoldTheRamp) {
    for (const char* args : {"", "0"}) {
        SCOPED_TRACE(args);
        load(args);
        start();
        send(1, 0.25);
        kelaudio_offline_run(128, nullptr, 0);
        EXPECT_EQ(got(), std::vector<double>(128, 0.25));
        dsp_stop();
        object_free(p);
        p = nullptr;
    }
}

TEST_F(Phasor, AQuarterNoteAt120IsTwoHertzAndFollowsTheTempo) {
    itm_settempo(itm_getglobal(), 120);
    load("4n");
    EXPECT_NEAR(msfrq(), 500, 1e-9);
    start();
    kelaudio_offline_run(64, nullptr, 0);
    EXPECT_NEAR(got()[1] - got()[0], 2.0 / 44100, 1e-12);
    itm_settempo(itm_getglobal(), 60);
    EXPECT_NEAR(msfrq(), 1000, 1e-9);
    kelaudio_offline_run(64, nullptr, 0);
    EXPECT_NEAR(got()[101] - got()[100], 1.0 / 44100, 1e-12);
}

TEST_F(Phasor, AFloatAtThePhaseInletRestartsTheRampFromIt) {
    load("441");
    start();
    kelaudio_offline_run(64, nullptr, 0);
    send(1, 0.5);
    kelaudio_offline_run(64, nullptr, 0);
    EXPECT_DOUBLE_EQ(got()[64], 0.5);
    EXPECT_NEAR(got()[65], 0.51, 1e-12);
}

TEST_F(Phasor, ASignalSetsTheFrequencySampleBySample) {
    // A second phasor~ at 0 Hz held at 0.5: its output is a steady 0.5 Hz frequency signal.
    load("0", "phasor~ 0");
    t_object* src = jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-3")));
    t_atom a;
    atom_setfloat(&a, 0.5);
    typedmess((t_object*)inlet_nth(src, 1), gensym("float"), 1, &a);
    start();
    kelaudio_offline_run(64, nullptr, 0);
    for (size_t k = 1; k < 64; ++k) EXPECT_NEAR(got()[k] - got()[k - 1], 0.5 / 44100, 1e-15);
}

TEST_F(Phasor, LockedWithTheTransportStoppedItHoldsTheTransportsPhase) {
    load("4n @lock 1");
    start();
    send(1, 0.7);
    kelaudio_offline_run(128, nullptr, 0);
    // The transport stands at 0 ticks: phase 0, no step.
    EXPECT_EQ(got(), std::vector<double>(128, 0.0));
}

// [phasor~ ARGS] made in a patcher that runs inside a plug-in host, into [krec].
class PhasorInHost : public Phasor {
protected:
    void TearDown() override {
        Phasor::TearDown();
        p = nullptr;
        if (plug) object_free(plug);
    }
    void make(const std::string& args, t_atom_long context) {
        std::string doc = "{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"krec\",\"id\":\"obj-2\",\"patching_rect\":[10,60,80,22]}}],\"lines\":[]}}";
        p = jpatcher_load_text(doc.data(), doc.size(), "host test");
        ASSERT_NE(p, nullptr);
        plug = (Plug*)object_alloc(s_plug);
        plug->plugcontext = context;
        plug->asked = 0;
        plug->sync = t_plugsyncinfo{0, 0, 0, 0, 0};
        object_obex_storeflags(p, gensym("##pluginterface##"), plug, OBJ_FLAG_REF);
        std::string text = "@kelclass newobj @text \"phasor~ " + args + "\" @patching_rect 10 10 80 22";
        auto* b = (t_jbox*)newobject_fromboxtext(p, text.c_str());
        ASSERT_NE(b, nullptr);
        ph = jbox_get_object(b);
        t_jbox* r = jpatcher_getboxfromid(p, gensym("obj-2"));
        rec = (Rec*)jbox_get_object(r);
        ASSERT_NE(jpatcher_doconnectobj(p, b, 0, r, 0), nullptr);
    }
    void block(double sample, double beat) {
        plug->sync.p_sampleposition = sample;
        plug->sync.p_beatposition = beat;
        kelaudio_offline_run(64, nullptr, 0);
    }
    Plug* plug = nullptr;
};

TEST_F(PhasorInHost, LockedItFollowsTheHostsBeatPosition) {
    make("4n @lock 1", 1);
    start(48000, 64);
    EXPECT_EQ(plug->asked, 1) << "the record is asked for when the chain is built";
    // 120 bpm at 48000: 24000 samples a quarter; a quarter note is 480 ticks.
    plug->sync = t_plugsyncinfo{0, 0, 24000, 1, PLUGSYNC_FLAG_BEATS | PLUGSYNC_FLAG_CURRENT};
    block(4800, 2.25);   // a quarter past a beat: phase 0.25
    ASSERT_EQ(got().size(), 64u);
    for (size_t i = 0; i < 64; ++i) EXPECT_NEAR(got()[i], 0.25 + double(i) / 24000, 1e-12) << i;
    // The same beat again: the ramp goes on from where it was, not from the beat.
    block(4864, 2.25);
    EXPECT_NEAR(got()[64], 0.25 + 64.0 / 24000, 1e-12);
    // The host jumped: the ramp takes the new beat's phase.
    block(10000, 7.5);
    EXPECT_NEAR(got()[128], 0.5, 1e-12);
    EXPECT_NEAR(got()[129] - got()[128], 1.0 / 24000, 1e-15);
}

TEST_F(PhasorInHost, AHostThatIsStoppedOrNotCurrentHoldsThePhase) {
    make("4n @lock 1", 1);
    start(48000, 64);
    plug->sync = t_plugsyncinfo{0, 0, 24000, 1, PLUGSYNC_FLAG_BEATS | PLUGSYNC_FLAG_CURRENT};
    block(4800, 2.25);
    const double held = got()[63] + 1.0 / 24000;
    struct Row { long playing; unsigned char flags; double spq; };
    for (const Row& r : {Row{0, PLUGSYNC_FLAG_BEATS | PLUGSYNC_FLAG_CURRENT, 24000}, Row{1, PLUGSYNC_FLAG_BEATS, 24000},
                         Row{1, PLUGSYNC_FLAG_BEATS | PLUGSYNC_FLAG_CURRENT, 0}}) {
        plug->sync.p_playing = r.playing;
        plug->sync.p_flags = r.flags;
        plug->sync.p_samplesperquarter = r.spq;
        size_t from = got().size();
        block(20000, 9.0);
        for (size_t i = from; i < got().size(); ++i) ASSERT_NEAR(got()[i], held, 1e-12) << r.playing << " " << int(r.flags);
    }
}

TEST_F(PhasorInHost, WithoutTheBeatsFlagOrInContextThreeItFollowsTheTransport) {
    struct Row { t_atom_long context; unsigned char flags; long asked; };
    for (const Row& r : {Row{1, PLUGSYNC_FLAG_CURRENT, 1}, Row{3, PLUGSYNC_FLAG_BEATS | PLUGSYNC_FLAG_CURRENT, 0}}) {
        make("4n @lock 1", r.context);
        start(48000, 64);
        EXPECT_EQ(plug->asked, r.asked) << r.context;
        plug->sync = t_plugsyncinfo{4800, 2.25, 24000, 1, r.flags};
        kelaudio_offline_run(64, nullptr, 0);
        // The transport stands at 0 ticks: phase 0, no step.
        EXPECT_EQ(got(), std::vector<double>(64, 0.0)) << r.context;
        dsp_stop();
        object_free(p);
        p = nullptr;
        object_free(plug);
        plug = nullptr;
    }
}

} // namespace
