// "opened": files the application was asked to open, reported by type.
#include "kernel/kel_legacy.h"
#include "objects/kel_utility.h"
#include "sched/kel_qelem.h"
#include "sched/sched_seam.h"
#include "tests/objects/expr_support.h"

using namespace keltest;

namespace {

using Lines = std::vector<std::string>;

class OpenedTest : public KernelTest {
protected:
    // This hides the base class's static function, and the test framework calls only this one, so
    // the base setup has to be called explicitly.
    static void SetUpTestSuite() {
        sched_hooks_install();
        KernelTest::SetUpTestSuite();
        opened_initclass();
    }
};

// The parsed atoms belong to this function and are freed once the constructor returns. With empty
// text nothing is parsed, and the object is made with a count of zero and a null array.
t_object* make(const char* args) {
    long ac = 0;
    t_atom* av = nullptr;
    if (*args) atom_setparse(&ac, &av, args);
    auto* x = static_cast<t_object*>(classfactory_new(gensym("opened"), ac, av));
    sysmem_freeptr(av);
    return x;
}

// One recorder on all three outlets: the order of delivery shows right to left.
struct Wired {
    t_object* x;
    Recorder* r;
    explicit Wired(const char* args) : x(make(args)), r(recorder_new()) {
        for (long i = 0; i < 3; ++i) outlet_add(outlet_nth(x, i), r);
    }
    ~Wired() {
        // The object goes first, so its outlets never refer to a freed recorder.
        object_free(x);
        recorder_free(r);
    }
    // Returns what arrived since the last call and clears the record, so checks do not see each
    // other's lines.
    Lines take() {
        Lines v = received(r);
        received(r).clear();
        return v;
    }
};

void run_queue() {
    // Several passes are made so that work queued during one pass can still run in the next.
    for (int i = 0; i < 4; ++i) kel_pump_invoke();
}

// The four characters are packed with the first in the highest byte, so TEXT is 0x54455854.
const uint32_t kText = ('T' << 24) | ('E' << 16) | ('X' << 8) | 'T';
const uint32_t kWave = ('W' << 24) | ('A' << 16) | ('V' << 8) | 'E';

} // namespace

TEST_F(OpenedTest, ReportsMatchingTypesRightToLeft) {
    Wired any(""), text("TEXT"), wave("WAVE");
    ASSERT_EQ(outlet_count(any.x), 3);
    // Two objects match here, yet the result is 1: it tells whether there was a match, not how
    // many.
    EXPECT_EQ(opened_load("notes.txt", 0, kText), 1);
    EXPECT_TRUE(any.take().empty());   // output waits for the main thread's queue
    run_queue();
    for (Wired* w : {&any, &text}) {
        Lines got = w->take();
        ASSERT_EQ(got.size(), 3u);
        // The right outlet delivers first, with the type, followed by the file name from the
        // middle one. The left outlet's symbol is checked only by its prefix.
        EXPECT_EQ(got[0], "symbol TEXT");
        EXPECT_EQ(got[1], "symbol notes.txt");
        EXPECT_EQ(got[2].rfind("symbol", 0), 0u);
    }
    EXPECT_TRUE(wave.take().empty());
    // "bang" repeats the last report.
    send_text(text.x, "bang");
    // No queue run is needed between the bang and this check, since a bang outputs at once.
    EXPECT_EQ(text.take()[1], "symbol notes.txt");
    EXPECT_EQ(opened_load("take.wav", 0, kWave), 1);
    run_queue();
    EXPECT_EQ(wave.take()[0], "symbol WAVE");
    EXPECT_EQ(text.take(), Lines{});
    EXPECT_EQ(any.take()[1], "symbol take.wav");
}

TEST_F(OpenedTest, UnmatchedFilesAndMissingPatchers) {
    {
        Wired wave("WAVE");
        EXPECT_EQ(opened_load("notes.txt", 0, kText), 0);
    }
    EXPECT_EQ(opened_load("notes.txt", 0, kText), 0);   // the freed object left the list
    Wired w("TEXT kel-no-such-patcher");
    PostCapture cap;
    EXPECT_EQ(opened_load("notes.txt", 0, kText), 1);
    // Failing to open the named patcher posts an error during the load call itself, but the file
    // still counts as matched and all three outlets report it.
    EXPECT_EQ(cap.texts(), Lines{"can't open kel-no-such-patcher"});
    run_queue();
    EXPECT_EQ(w.take().size(), 3u);
}
