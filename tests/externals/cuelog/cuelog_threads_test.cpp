// cuelog~ on the NonRealtime driver's thread while other threads use its sequences: the
// audio thread records and erases while a second thread sends "add" and "dump"; and a
// ramp played while another thread keeps taking the lock loses no event. Run under
// ThreadSanitizer by scripts/tsan.sh.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/dsp/kel_dsp.h"
#include "patcher/jpatcher.h"
#include "sched/kel_sched.h"
#include "tests/externals/signal_fixture.h"
#include "tests/objects/harness.h"

namespace {

// Ints from any thread, kept in order.
struct Ints {
    t_object ob;
};
std::mutex g_lock;
std::vector<long> g_ints;
long g_dumps = 0;
t_class* s_ints = nullptr;
void ints_int(Ints*, t_atom_long n) {
    std::lock_guard<std::mutex> g(g_lock);
    g_ints.push_back(long(n));
}
void ints_anything(Ints*, t_symbol*, long, t_atom*) {
    std::lock_guard<std::mutex> g(g_lock);
    ++g_dumps;
}

class CuelogThreads : public signaltest::SignalTest {
protected:
    static void SetUpTestSuite() {
        signaltest::SignalTest::SetUpTestSuite();
        s_ints = class_new("kints", nullptr, nullptr, sizeof(Ints), nullptr, 0);
        class_addmethod(s_ints, (method)ints_int, "int", A_LONG, 0);
        class_addmethod(s_ints, (method)ints_anything, "anything", A_GIMME, 0);
    }
    void SetUp() override {
        {
            std::lock_guard<std::mutex> g(g_lock);
            g_ints.clear();
            g_dumps = 0;
        }
        const char* doc = R"({"patcher":{"boxes":[
{"box":{"kelclass":"newobj","text":"phasor~ 40","id":"obj-1","patching_rect":[10,10,80,22]}},
{"box":{"kelclass":"newobj","text":"cuelog~","id":"obj-2","patching_rect":[10,60,80,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";
        p = jpatcher_load_text(doc, std::strlen(doc), "cuelog threads");
        ASSERT_NE(p, nullptr);
        cue = jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-2")));
        ASSERT_NE(cue, nullptr);
        sink = static_cast<t_object*>(object_alloc(s_ints));
        outlet_add(outlet_nth(cue, 0), sink);
        outlet_add(outlet_nth(cue, 1), sink);
        dsp_setdriver(gensym("NonRealtime"));
        dsp_setformat(48000, 64);
    }
    void TearDown() override {
        dsp_stop();
        dsp_setdriver(gensym("offline"));
        if (p) object_free(p);
        if (sink) object_free(sink);
    }
    void msg(const char* text) {
        std::vector<t_atom> av = objtest::parse(text);
        typedmess(cue, atom_getsym(av.data()), short(av.size() - 1), av.data() + 1);
    }
    // Runs due clocks on this thread until the time is up.
    void run_for(std::chrono::milliseconds ms) {
        auto until = std::chrono::steady_clock::now() + ms;
        while (std::chrono::steady_clock::now() < until) {
            double now = 0;
            scheduler_gettime(scheduler_getglobal(), &now);
            scheduler_run(scheduler_getglobal(), now);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    t_jpatcher* p = nullptr;
    t_object* cue = nullptr;
    t_object* sink = nullptr;
};

TEST_F(CuelogThreads, RecordingAndErasingOnTheAudioThreadWhileAnotherThreadAddsAndDumps) {
    msg("add 5 0.5 1");
    msg("record 1");
    msg("play 1");
    dsp_start(nullptr);
    ASSERT_EQ(dsp_getdriver(), gensym("NonRealtime"));
    std::atomic<bool> stop{false};
    std::thread other([&] {
        for (int i = 0; !stop.load(); ++i) {
            std::string add = "add 0 " + std::to_string((i % 97) / 97.0) + " " + std::to_string(i);
            msg(add.c_str());
            msg("add 5 0.5 1");
            if (i % 8 == 0) msg("dump");
            if (i % 16 == 0) msg("dump 5");
        }
    });
    // Messages recorded here at the audio thread's phases, erased when the ramp comes round.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        msg("int 3");
        if (i % 50 == 0) msg("erase 5");
        double now = 0;
        scheduler_gettime(scheduler_getglobal(), &now);
        scheduler_run(scheduler_getglobal(), now);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop.store(true);
    other.join();
    dsp_stop();
    std::lock_guard<std::mutex> g(g_lock);
    EXPECT_GT(g_dumps, 0);
}

TEST_F(CuelogThreads, APlayedRampLosesNoEventWhileAnotherThreadKeepsTakingTheLock) {
    struct Row {
        bool contend;
    };
    // A slow ramp: an event passed twice before the output step runs is sent once, by
    // design, so the output step (this thread) must not fall a whole cycle behind; at 4 Hz
    // that takes a stall of a quarter second, which even a loaded machine does not cause.
    constexpr double kHz = 4;
    t_atom hz;
    atom_setfloat(&hz, kHz);
    typedmess(jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-1"))), gensym("float"), 1, &hz);
    for (Row r : {Row{false}, Row{true}}) {
        {
            std::lock_guard<std::mutex> g(g_lock);
            g_ints.clear();
        }
        msg("erase");
        msg("add 0 0.25 60");
        msg("add 0 0.5 61");
        msg("play 1");
        std::atomic<bool> stop{false};
        std::thread other([&] {
            while (r.contend && !stop.load()) msg("dump");
        });
        dsp_start(nullptr);
        const auto began = std::chrono::steady_clock::now();
        run_for(std::chrono::milliseconds(1500));
        dsp_stop();
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        stop.store(true);
        other.join();
        run_for(std::chrono::milliseconds(20));
        std::lock_guard<std::mutex> g(g_lock);
        // 4 cycles a second, two events each, in turn.
        for (size_t i = 0; i < g_ints.size(); ++i) {
            ASSERT_TRUE(g_ints[i] == 60 || g_ints[i] == 61) << g_ints[i];
            if (i) {
                ASSERT_NE(g_ints[i], g_ints[i - 1]) << "event " << i << (r.contend ? " contended" : "");
            }
        }
        EXPECT_GE(double(g_ints.size()), 2 * (kHz * secs * 0.8 - 2)) << (r.contend ? "contended" : "");
        EXPECT_LE(double(g_ints.size()), 2 * (kHz * secs + 2)) << (r.contend ? "contended" : "");
    }
}

} // namespace
