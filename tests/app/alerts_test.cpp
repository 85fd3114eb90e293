// Warnings from other threads and the quit sequence, in-process.
#include "app/kel_app.h"
#include "kernel/kel_attr.h"
#include "sched/kel_qelem.h"
#include "sched/kel_systhread.h"
#include "sched/sched_seam.h"
#include "tests/support/post_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The quit flag of app/quit.cpp.
extern std::atomic<long> g_kel_quit;

namespace {

// The set-up runs once for the suite, not before each test, so its tests share one kernel state. A
// test that changes that state has to put it back itself, as the quit test does at its end.
struct Shell : ::testing::Test {
    static void SetUpTestSuite() {
        systhread_init();
        mess_init();
        sched_hooks_install();
        obex_init();
        defer_init();
        m_obj_init();
    }
};

// A warning raised off the main thread waits until sched_dequeue runs here. While one waits, a
// second is dropped rather than queued, which is why "second" never appears in either list.
TEST_F(Shell, WarningsFromAnotherThreadShowOneAtATimeUnformattedAgain) {
    keltest::PostCapture capture;
    std::thread t([] {
        ouchstring("first %d%%", 100);
        ouchstring("second");
    });
    // Joining first means both warnings have been raised before the list is checked, so an empty
    // list proves they were held back.
    t.join();
    EXPECT_TRUE(capture.texts().empty()) << "shown on the main thread only";
    sched_dequeue();
    EXPECT_EQ(capture.texts(), std::vector<std::string>{"first 100%"});
    // Once shown, the next one gets through.
    std::thread u([] { ouchstring("third"); });
    u.join();
    sched_dequeue();
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{"first 100%", "third"}));
}

TEST_F(Shell, WarningOnTheMainThreadShowsAtOnceAndIsCut) {
    keltest::PostCapture capture;
    // 400 characters go in and 255 come out. The null format further down still adds a text,
    // bringing the count to two.
    std::string longtext(400, 'x');
    ouchstring("%s", longtext.c_str());
    ASSERT_EQ(capture.texts().size(), 1u);
    EXPECT_EQ(capture.texts()[0].size(), 255u);
    ouchstring(nullptr);
    EXPECT_EQ(capture.texts().size(), 2u);
}

// This is what closeall returns: nonzero means a document stayed open. The test starts with 1 and
// later sets 0 to let the quit through.
long g_refuse = 1;
long g_closeall_calls = 0;
long g_endloop_calls = 0;
long closeall() {
    ++g_closeall_calls;
    return g_refuse;
}
void endloop() { ++g_endloop_calls; }

TEST_F(Shell, QuitWaitsForEveryDocumentToClose) {
    // The seam is handed over by address, so it is static and stays valid until nullptr replaces
    // it below.
    static const t_kel_quit_seam seam{closeall, endloop};
    kel_quit_seam_set(&seam);
    t_object* kel = kel_globalobject();
    ASSERT_NE(kel, nullptr);
    // closeall answers 1, so endloop is not reached, and both the flag and the attribute still
    // read 0.
    wind_quit();   // a document refuses
    EXPECT_EQ(g_closeall_calls, 1);
    EXPECT_EQ(g_endloop_calls, 0);
    EXPECT_EQ(kel_quitting(), 0);
    EXPECT_EQ(object_attr_getlong(kel, gensym("quitting")), 0);
    g_refuse = 0;
    wind_quit();
    EXPECT_EQ(g_endloop_calls, 1);
    EXPECT_EQ(kel_quitting(), 1);
    EXPECT_EQ(object_attr_getlong(kel, gensym("quitting")), 1);
    kel_quit_seam_set(nullptr);
    // The run goes on for the tests after this one, as if it had never quit.
    g_kel_quit.store(0);
    object_attr_setlong(kel, gensym("quitting"), 0);
}

TEST_F(Shell, AdviseAnswersTheFirstButtonWithoutAPanel) {
    keltest::PostCapture capture;
    EXPECT_EQ(advise("Save %s?", "x"), 1);
    // With no first text the answer is 0 and nothing is posted, so the list below has no entry for
    // this call.
    EXPECT_EQ(advise_explain(nullptr, "e", "OK", nullptr, nullptr), 0);
    EXPECT_EQ(advise_explain("Quitting is not possible now", "Before you can quit, you need to finish debugging", "OK",
                             nullptr, nullptr),
              1);
    readerror("some.kelpat");
    EXPECT_EQ(capture.texts(),
              (std::vector<std::string>{"Save x?",
                                        "Quitting is not possible now: Before you can quit, you need to finish debugging",
                                        "some.kelpat: read failed"}));
}

} // namespace
