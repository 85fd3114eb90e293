// Find in a patcher window on a virtual display: the view searches once the find bar's text
// changes, shows the counts, steps through the matches with wrap-around, opens the one
// subpatcher holding matches with its own search, and a locked view without a find master
// neither shows the bar nor searches.
#include "tests/app/xdisplay.h"
#include "tests/patcher/patcher_env.h"
#include "sched/kel_qelem.h"
#include "ui/view/kel_patcherview.h"
#include "ui/view/view_impl.h"
#include "ui/windows/kel_windows_juce.h"

#include <gtest/gtest.h>

#include <string>

using namespace kel::windows;
using kelview::patcherview_find_index;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// Builds the JSON for one 90 by 20 box at x 20. `extra` is pasted straight after the closing
// bracket of the rectangle, so it must start with its own comma. `text` goes in unescaped; a quote
// in it would break the JSON.
std::string box(const char* id, const char* text, int y, const std::string& extra = "") {
    return "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"" + std::string(text) + "\",\"id\":\"" + id +
           "\",\"patching_rect\":[20," + std::to_string(y) + ",90,20]" + extra + "}}";
}

// Each test calls open() first: it fills `p`, `view`, `frame` and `bar`, which search() and
// selected() then use without checking them. TearDown frees the patcher only; the other raw
// pointers are borrowed.
struct FindX : ::testing::Test {
    void SetUp() override {
        // JUCE counts the process as a standalone application when this pointer is set. The
        // function returns null, so no application object comes with it. It is set before the
        // initialiser below starts JUCE.
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        kptest::init();
        kel_windows_install();
    }
    void TearDown() override {
        // `p` is null if the test stopped before loading, and object_valid skips a patcher that is
        // already gone.
        for (t_jpatcher* q : {p})
            if (q && object_valid((t_object*)q)) object_free(q);
        // JUCE goes last, so that freeing the patcher above still runs with the GUI alive.
        gui.reset();
    }
    // Three adders at the top, two more in one subpatcher.
    void open(bool withSub = true) {
        std::string sub = "{\"boxes\":[" + box("obj-1", "kptest_add 7", 20) + "," + box("obj-2", "kptest_add 8", 60) +
                          "],\"lines\":[]}";
        std::string boxes = box("obj-1", "kptest_add 1", 20) + "," + box("obj-2", "kptest_add 2", 60) + "," +
                            box("obj-3", "kptest_add 3", 100);
        // The nested patcher travels as the box's `extra`, hence the leading comma. Without it the
        // second result text has nothing to count and stays empty.
        if (withSub) boxes += "," + box("obj-4", "p inner", 140, ",\"patcher\":" + sub);
        p = kptest::load_string("{\"patcher\":{\"rect\":[200,150,520,360],\"locked\":0,\"boxes\":[" + boxes + "],\"lines\":[]}}");
        ASSERT_NE(p, nullptr);
        object_method(p, sym("vis"));
        // The view may not exist right after "vis", so it is fetched again on each round, and its
        // window is looked at only once the view is non-null.
        ASSERT_TRUE(xdisplay::pump_until([&] {
            view = jpatcher_getnthview(p, 0);
            return view && viewwindow_of(view)->visible && viewwindow_of(view)->frame->isShowing();
        }));
        frame = patcherview_getpatcherframe(view);
        ASSERT_NE(frame, nullptr);
        bar = frame->getFindComponent();
        // The searches below rely on an unlocked view; the locked test locks it itself.
        ASSERT_EQ(patcherview_get_locked(view), 0);
    }
    // Types the text into the bar as the field does, and waits for the search it queues.
    void search(t_object* v, const char* text, unsigned long flags = 0xffff) {
        object_method(v, sym("setfindflags"), (void*)(intptr_t)flags);
        object_method(v, sym("setfindtext"), (char*)text);
        // A marker no search result equals. Without it, a second search would find the previous
        // result, say "3 matches", still in place and stop waiting before the new one ran. It must
        // be set before "findtextchanged".
        bar->setFindResult1Text("?");
        object_method(v, sym("findtextchanged"));
        ASSERT_TRUE(xdisplay::pump_until([&] {
            sysqelem_dequeue();   // the application's pump runs the system queue; here the test does
            return result1(bar) != "?";
        }));
    }
    static std::string result1(kel::widgets::FindComponent* b) { return b->result1.getText().toStdString(); }
    static std::string result2(kel::widgets::FindComponent* b) { return b->result2.getText().toStdString(); }
    // The ids of the selected boxes joined by single spaces, such as "obj-1 obj-2", or an empty
    // string when nothing is selected.
    std::string selected() {
        long ac = 0;
        t_atom* av = nullptr;
        object_attr_getvalueof(view, sym("selectedboxes"), &ac, &av);
        std::string out;
        for (long i = 0; i < ac; i++) out += (i ? " " : "") + std::string(jbox_get_id((t_jbox*)atom_getobj(av + i))->s_name);
        // The attribute call allocates the atom array because it is handed a null pointer, so it
        // is released here.
        if (av) sysmem_freeptr(av);
        return out;
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jpatcher* p = nullptr;
    t_object* view = nullptr;
    PatcherFrameComponent* frame = nullptr;
    kel::widgets::FindComponent* bar = nullptr;
};

TEST_F(FindX, AnEmptyTextGivesNoMatchesAndNoNavigation) {
    KEL_NEEDS_DISPLAY("FindX.AnEmptyTextGivesNoMatchesAndNoNavigation");
    open();
    patcherview_find(view);
    EXPECT_TRUE(frame->isFindVisible());
    EXPECT_EQ((long)(intptr_t)object_method(view, sym("find_active")), 1);
    // A search with matches comes first, so that the disabled buttons below are a change made by
    // the empty text and not their starting state.
    search(view, "kptest_add");
    EXPECT_TRUE(bar->nextButton.isEnabled());
    search(view, "");
    EXPECT_EQ(result1(bar), "0 matches");
    EXPECT_EQ(result2(bar), "");
    EXPECT_FALSE(bar->nextButton.isEnabled());
    EXPECT_FALSE(bar->prevButton.isEnabled());
    EXPECT_FALSE(bar->selectAllButton.isEnabled());
    // Sent to the view directly, past the disabled button: with no matches it must still select
    // nothing.
    object_method(view, sym("findnextclicked"));
    EXPECT_EQ(selected(), "");
}

TEST_F(FindX, NextWrapsAfterTheLastMatchAndPreviousFromTheFirstGoesToTheLast) {
    KEL_NEEDS_DISPLAY("FindX.NextWrapsAfterTheLastMatchAndPreviousFromTheFirstGoesToTheLast");
    open(false);
    patcherview_find(view);
    search(view, "kptest_add");
    EXPECT_EQ(result1(bar), "3 matches");
    EXPECT_EQ(result2(bar), "");
    // The matches in the patcher's own search order.
    long n = 0, ns = 0;
    t_atom *m = nullptr, *subs = nullptr;
    ASSERT_EQ(jpatcher_find(p, "kptest_add", 0xffff, &n, &m, &ns, &subs), 0);
    ASSERT_EQ(n, 3);
    std::string id[3];
    // The matches come back as box id symbols; they are copied before the array is freed.
    for (int i = 0; i < 3; i++) id[i] = atom_getsym(m + i)->s_name;
    sysmem_freeptr(m);
    // The first Next lands on match 0, and the fourth, after match 2, wraps to 0 again.
    for (int i : {0, 1, 2, 0}) {
        object_method(view, sym("findnextclicked"));
        EXPECT_EQ(selected(), id[i]);
    }
    // The loop ended on match 0, so one step back wraps to index 2.
    object_method(view, sym("findprevclicked"));
    EXPECT_EQ(patcherview_find_index(view), 2);
    EXPECT_EQ(selected(), id[2]);
    object_method(view, sym("findselectallclicked"));
    // The selection keeps no order: all three are in it.
    std::string all = selected();
    // Three ids of five characters and two spaces make 17, so nothing else is selected.
    EXPECT_EQ(all.size(), 17u);
    for (const std::string& i : id) EXPECT_NE(all.find(i), std::string::npos) << all;
    search(view, "kptest_add 2");
    EXPECT_EQ(result1(bar), "1 match");
}

TEST_F(FindX, CaseAndWholeStringFlagsReachThePatchersSearch) {
    KEL_NEEDS_DISPLAY("FindX.CaseAndWholeStringFlagsReachThePatchersSearch");
    open(false);
    patcherview_find(view);
    struct Case {
        const char* text;
        unsigned long flags;
        const char* result;
    };
    // Adding 0x10000 makes case count: "KPTEST_ADD" drops from 3 matches to 0. Adding 0x20000 asks
    // for the whole string: "kptest" drops to 0 while "kptest_add" keeps 3. The default flags of
    // search() hold neither bit.
    const Case cases[] = {
        {"KPTEST_ADD", 0x1, "3 matches"},   {"KPTEST_ADD", 0x10001, "0 matches"},
        {"kptest", 0x1, "3 matches"},       {"kptest", 0x20001, "0 matches"},
        {"kptest_add", 0x20001, "3 matches"}, {"kptest_add 3", 0x2, "1 match"},
    };
    for (const Case& c : cases) {
        search(view, c.text, c.flags);
        EXPECT_EQ(result1(bar), c.result) << c.text << " " << c.flags;
        unsigned long flags = 0;
        object_method(view, sym("getfindflags"), &flags);
        EXPECT_EQ(flags, c.flags);
    }
}

TEST_F(FindX, OneSubpatcherWithMatchesOpensWithItsOwnSearch) {
    KEL_NEEDS_DISPLAY("FindX.OneSubpatcherWithMatchesOpensWithItsOwnSearch");
    open();
    patcherview_find(view);
    search(view, "kptest_add");
    // Five boxes match in all, but the first text counts only the three in this patcher; the two
    // inner ones appear in the second.
    EXPECT_EQ(result1(bar), "3 matches");
    EXPECT_EQ(result2(bar), "(2 in a subpatcher)");
    t_jpatcher* inner = (t_jpatcher*)jbox_get_object(jpatcher_getboxfromid(p, sym("obj-4")));
    ASSERT_NE(inner, nullptr);
    // The second result text as the bar's label click calls it.
    bar->findComponentLabelClicked(&bar->result2);
    t_object* subview = nullptr;
    // Opening the subpatcher and its search both take time, so the wait covers the whole chain: a
    // view, its frame, a visible bar and the finished count.
    ASSERT_TRUE(xdisplay::pump_until([&] {
        sysqelem_dequeue();
        subview = jpatcher_get_firstview(inner);
        PatcherFrameComponent* f = subview ? patcherview_getpatcherframe(subview) : nullptr;
        return f && f->isFindVisible() && result1(f->getFindComponent()) == "2 matches";
    }));
    kel::widgets::FindComponent* subbar = patcherview_getpatcherframe(subview)->getFindComponent();
    EXPECT_EQ(subbar->getFindText().toStdString(), "kptest_add");
    EXPECT_EQ(result2(subbar), "");
}

TEST_F(FindX, ALockedViewWithoutAFindMasterShowsNoBarAndDoesNotSearch) {
    KEL_NEEDS_DISPLAY("FindX.ALockedViewWithoutAFindMasterShowsNoBarAndDoesNotSearch");
    open(false);
    patcherview_set_locked(view, 1);
    patcherview_find(view);
    // There is no event to wait for when nothing should happen, so the messages run for a fixed
    // time before the check.
    xdisplay::pump(100);
    EXPECT_FALSE(frame->isFindVisible());
    EXPECT_EQ((long)(intptr_t)object_method(view, sym("find_active")), 0);
    object_method(view, sym("setfindtext"), (char*)"kptest_add");
    bar->setFindResult1Text("unchanged");
    object_method(view, sym("updatefind"));
    sysqelem_dequeue();
    xdisplay::pump(100);
    EXPECT_EQ(result1(bar), "unchanged");
    // "executefind" does nothing while locked either.
    object_method(view, sym("executefind"), (char*)"kptest");
    xdisplay::pump(100);
    EXPECT_FALSE(frame->isFindVisible());
    // The bar keeps the text from "setfindtext", which a locked view accepts; "kptest" from
    // "executefind" never reached it.
    EXPECT_EQ(bar->getFindText().toStdString(), "kptest_add");
}

TEST_F(FindX, DoneHidesTheBarAndClearsTheShownFlag) {
    KEL_NEEDS_DISPLAY("FindX.DoneHidesTheBarAndClearsTheShownFlag");
    open(false);
    patcherview_find(view);
    ASSERT_TRUE(frame->isFindVisible());
    bar->handleDoneClicked();
    EXPECT_FALSE(frame->isFindVisible());
    EXPECT_EQ((long)(intptr_t)object_method(view, sym("find_active")), 0);
}

} // namespace
