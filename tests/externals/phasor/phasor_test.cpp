// phasor~ run offline in a patcher: the ramp against frac(k / sr), the clamp, negative and
// zero frequencies, note values and tempo changes, the phase inlet and lock with the
// transport stopped. The built bundle is loaded by name, as the application does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "kernel/kel_loader.h"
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

class Phasor : public signaltest::SignalTest {
protected:
    static void SetUpTestSuite() {
        signaltest::SignalTest::SetUpTestSuite();
        s_rec = class_new("krec", (method)rec_new, (method)rec_free, sizeof(Rec), nullptr, A_GIMME, 0);
        class_addmethod(s_rec, (method)rec_dsp64, "dsp64", A_CANT, 0);
        class_dspinit(s_rec);
        class_register(gensym("box"), s_rec);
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

} // namespace
