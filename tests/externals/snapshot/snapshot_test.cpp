// snapshot~ run offline behind a phasor~: periodic reports from its clock, set from the
// audio side, the 5 ms floor while running, "sampleinterval", the offset and stop/bang.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/kel_attr.h"
#include "kernel/kel_loader.h"
#include "media/dsp/kel_dsp.h"
#include "patcher/jpatcher.h"
#include "sched/kel_sched.h"
#include "tests/externals/signal_fixture.h"

namespace {

// kfloats: keeps every float with the vector it arrived after.
struct Floats {
    t_object ob;
};
struct Got {
    // Count of finished vectors when the float came; run() raises it before the clocks fire, so a
    // report caused by the first vector carries 1, not 0.
    long vector;
    double value;
};
std::vector<Got> g_got;
long g_vector = 0;
t_class* s_floats;
void floats_float(Floats*, double f) { g_got.push_back({g_vector, f}); }
void* floats_new(t_symbol*, long, t_atom*) { return object_alloc(s_floats); }

class Snapshot : public signaltest::SignalTest {
protected:
    // Hides the fixture's own suite setup, so it calls that first; the class can only be made and
    // registered once the base has set up the kernel.
    static void SetUpTestSuite() {
        signaltest::SignalTest::SetUpTestSuite();
        s_floats = class_new("kfloats", (method)floats_new, nullptr, sizeof(Floats), nullptr, A_GIMME, 0);
        class_addmethod(s_floats, (method)floats_float, "float", A_FLOAT, 0);
        class_register(gensym("box"), s_floats);
    }
    void SetUp() override {
        g_got.clear();
        g_vector = 0;
        // Every expected count below rests on this format: 64 samples a vector at 44100 Hz, and a
        // phasor~ at 441 Hz that climbs 0.01 a sample.
        dsp_setdriver(gensym("offline"));
        dsp_setformat(44100, 64);
    }
    // Audio stops before the patcher that holds the running chain is freed. A test that frees its
    // patcher itself must null p, or it would be freed twice here.
    void TearDown() override {
        dsp_stop();
        if (p) object_free(p);
    }
    // [phasor~ 441] -> [snapshot~ ARGS] -> [kfloats]
    void load(const std::string& args) {
        auto box = [](int id, const std::string& text) {
            return "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"" + text + "\",\"id\":\"obj-" + std::to_string(id) +
                   "\",\"patching_rect\":[10," + std::to_string(10 + 50 * id) + ",80,22]}}";
        };
        auto line = [](int a, int b) {
            return "{\"patchline\":{\"source\":[\"obj-" + std::to_string(a) + "\",0],\"destination\":[\"obj-" +
                   std::to_string(b) + "\",0]}}";
        };
        std::string doc = "{\"patcher\":{\"boxes\":[" + box(1, "phasor~ 441") + "," + box(2, "snapshot~ " + args) + "," +
                          box(3, "kfloats") + "],\"lines\":[" + line(1, 2) + "," + line(2, 3) + "]}}";
        p = jpatcher_load_text(doc.data(), doc.size(), "snapshot test");
        ASSERT_NE(p, nullptr);
        snap = jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-2")));
        ASSERT_NE(snap, nullptr);
        ASSERT_EQ(object_classname(snap), gensym("snapshot~"));
    }
    // Vectors one by one, each followed by a run of the clocks the audio side set.
    void run(long vectors) {
        for (long i = 0; i < vectors; ++i) {
            // The vector comes first since the audio side sets the clock; running the scheduler up
            // to its current time then delivers the report within the same pass, so g_got is
            // complete when the call returns.
            kelaudio_offline_run(64, nullptr, 0);
            ++g_vector;
            double now = 0;
            scheduler_gettime(scheduler_getglobal(), &now);
            scheduler_run(scheduler_getglobal(), now);
        }
    }
    void send(long inlet, const char* sel, long ac = 0, t_atom* av = nullptr) {
        // Inlet 0 is the object itself; a higher inlet is reached through what inlet_nth returns
        // for it.
        typedmess((t_object*)(inlet ? inlet_nth(snap, inlet) : (void*)snap), gensym(sel), short(ac), av);
    }
    void send_int(long inlet, long v) {
        t_atom a;
        atom_setlong(&a, v);
        send(inlet, "int", 1, &a);
    }
    t_jpatcher* p = nullptr;
    t_object* snap = nullptr;
};

TEST_F(Snapshot, AHundredMillisecondsReportEvery69Or68VectorsAnd4410SamplesOnAverage) {
    load("100");
    dsp_start(p);
    run(69 * 60);
    ASSERT_GE(g_got.size(), 50u);
    EXPECT_EQ(g_got[0].vector, 1) << "the first vector reports at once";
    long n68 = 0, n69 = 0;
    // 100 ms is 4410 samples, or 68.9 vectors, so a report lands on a vector edge after 68 or 69,
    // with 69 about nine times in ten. The gap after the immediate first report is left out.
    for (size_t i = 2; i < g_got.size(); ++i) {
        long gap = g_got[i].vector - g_got[i - 1].vector;
        EXPECT_TRUE(gap == 68 || gap == 69) << gap;
        (gap == 68 ? n68 : n69)++;
    }
    EXPECT_GT(n69, n68);
    EXPECT_GT(n68, 0);
    // From the second report to the last there are size - 2 gaps. Both ends fall on vector edges,
    // so the whole span may be off by one vector; with 61 reports that is 64 / 59, about 1.08
    // samples a gap.
    double average = 64.0 * double(g_got.back().vector - g_got[1].vector) / double(g_got.size() - 2);
    EXPECT_NEAR(average, 4410, 64.0 / double(g_got.size() - 2) + 1e-9);
}

TEST_F(Snapshot, TwoMillisecondsBecomeFiveOnlyWhileRunning) {
    // Set before the start, the chain's compile reads the time value itself: 88 samples.
    load("2");
    dsp_start(p);
    run(100);
    long before = long(g_got.size());
    // 100 vectors are 6400 samples: 72 whole intervals of 88 plus the immediate report give 73,
    // give or take 2.
    EXPECT_NEAR(before, 1 + 6400 / 88, 2);
    dsp_stop();
    g_got.clear();
    // Set while running: raised to 5 ms, 220 samples.
    object_attr_setfloat(snap, gensym("msinterval"), 0);
    dsp_start(p);
    // Sent after dsp_start because the floor applies only to a value set while running; 30 reports
    // are then expected instead of 73.
    send_int(1, 2);
    EXPECT_EQ(object_attr_getfloat(snap, gensym("msinterval")), 5.0);
    run(100);
    EXPECT_NEAR(long(g_got.size()), 1 + 6400 / 220, 2);
}

TEST_F(Snapshot, SampleIntervalRaisesShortIntervalsTo200AndZeroTurnsItOff) {
    load("");
    // The atom is static so that the pointer the lambda returns stays valid during the send.
    send(0, "sampleinterval", 1, [] { static t_atom a; atom_setlong(&a, 50); return &a; }());
    dsp_start(p);
    run(1000);
    // 64000 samples at the raised interval of 200 give 320 reports and the first one.
    EXPECT_NEAR(long(g_got.size()), 1 + 64000 / 200, 2);
    g_got.clear();
    send(0, "sampleinterval", 1, [] { static t_atom a; atom_setlong(&a, 0); return &a; }());
    run(200);
    EXPECT_TRUE(g_got.empty());
}

// An offset of 100 lies beyond the 64-sample vector and reads sample 63, hence 0.63; an offset of
// 10 reads 0.10.
TEST_F(Snapshot, AnOffsetPastTheVectorTakesItsLastSample) {
    struct Row { const char* args; double expect; };
    for (Row r : {Row{"0 100", 0.63}, Row{"0 10", 0.10}, Row{"0", 0.0}}) {
        SCOPED_TRACE(r.args);
        load(r.args);
        dsp_start(p);
        run(1);
        // Drops whatever the run reported, so that the one row left is the bang's.
        g_got.clear();
        send(0, "bang");
        ASSERT_EQ(g_got.size(), 1u);
        EXPECT_NEAR(g_got[0].value, r.expect, 1e-12);
        dsp_stop();
        object_free(p);
        p = nullptr;
    }
}

TEST_F(Snapshot, StopEndsPeriodicOutputAndBangStillReports) {
    load("10");
    dsp_start(p);
    run(50);
    EXPECT_GT(g_got.size(), 5u);
    send(0, "stop");
    g_got.clear();
    run(50);
    EXPECT_TRUE(g_got.empty());
    send(0, "bang");
    ASSERT_EQ(g_got.size(), 1u);
    // The last of 100 vectors starts at sample 99 * 64; at 0.01 a sample the ramp stands at 0.36.
    EXPECT_NEAR(g_got[0].value, 0.36, 1e-9);
    // "start" while in the running chain reports at once.
    g_got.clear();
    send(0, "start");
    // One vector is enough to tell this from a periodic report, since 10 ms is 441 samples, nearly
    // seven vectors.
    run(1);
    EXPECT_FALSE(g_got.empty());
}

} // namespace
