// The Watchpoints window's table headless: one row per watchpoint in number order and a
// new one last; the action menu changes the cord's kind as one undoable edit (none for
// the kind already set); removal and its undo keep the number; the number menu resets
// the count and clears the history.
#include "tests/patcher/patcher_env.h"
#include "tests/patcher/cordwatch_helpers.h"

#include "console/kel_tapwindow.h"
#include "console/kel_wiretap.h"
#include "console/tapwindow_impl.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_hooks.h"
#include "kernel/kel_post.h"
#include "patcher/kel_controller.h"
#include "sched/kel_qelem.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace kptest;

namespace {

// One box of the patcher's JSON text. Only id, text and x vary; the boxes stand side by side at y
// 20.
std::string box(const char* id, const char* text, int x) {
    return std::string("{\"box\":{\"kelclass\":\"newobj\",\"id\":\"") + id + "\",\"text\":\"" + text +
           "\",\"patching_rect\":[" + std::to_string(x) + ",20,60,22]}}";
}
// A cord from the source's first outlet to the sink's first inlet. With id 0 both watchpoint keys
// are left out, so the cord loads unwatched; with id 9 and flags 1 it carries "watchpoint_id":9
// and "watchpoint_flags":1.
std::string cord(const char* sink, long id, long flags) {
    std::string tap = id ? ",\"watchpoint_id\":" + std::to_string(id) + ",\"watchpoint_flags\":" + std::to_string(flags) : "";
    return std::string("{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"") + sink + "\",0]" + tap + "}}";
}
// A source wired to three sinks; the cords carry the numbers given (0: unwatched), kind watch.
std::string patch(long a, long b, long c) {
    return "{\"patcher\":{\"boxes\":[" + box("obj-1", "kptest_src 7", 20) + "," + box("obj-2", "kptest_sink a", 120) + "," +
           box("obj-3", "kptest_sink b", 220) + "," + box("obj-4", "kptest_sink c", 320) + "],\"lines\":[" +
           cord("obj-2", a, 1) + "," + cord("obj-3", b, 1) + "," + cord("obj-4", c, 1) + "]}}";
}

// Loads patchers from JSON text, opens the window with tapcontroller_show and works its table
// through the data view's cell functions, with no mouse. The window and the count of watchpoints
// are shared by the whole process, so each test has to start and end with a count of 0.
class TapWindow : public ::testing::Test {
protected:
    void SetUp() override {
        init();
        wiretap_initclass();
        ASSERT_EQ(wiretap_count(), 0) << "a test left watchpoints behind";
    }
    // The window is closed before the patchers go. Freeing the patchers frees their watchpoints,
    // which is why the count can be checked right after. The debugger flag is put back because a
    // test sets it.
    void TearDown() override {
        close_window();
        for (t_jpatcher* p : open) object_free((t_object*)p);
        EXPECT_EQ(wiretap_count(), 0);
        g_msg_debug_intraceloop = 0;
    }
    void close_window() {
        // Does nothing when the window was not opened. The controller is not freed directly: it
        // goes with its patcher, and the viewer goes too.
        if (t_tapcontroller* c = kel::tapcontroller_instance()) object_free(kel::tapcontroller_patcher(c));
        EXPECT_EQ(kel::tapcontroller_instance(), nullptr) << "freeing the window's patcher frees its controller";
        EXPECT_EQ(kel::tapviewer_instance(), nullptr);
    }
    // The fixture frees what is loaded here. A text that fails to load gives null and is not
    // recorded.
    t_jpatcher* load(const std::string& text) {
        t_jpatcher* p = load_string(text);
        if (p) open.push_back(p);
        return p;
    }
    t_tapviewer* viewer() {
        // Showing comes first, since the viewer instance belongs to the open window.
        tapcontroller_show();
        return kel::tapviewer_instance();
    }
    t_jdataview* dv() { return kel::tapviewer_dataview(kel::tapviewer_instance()); }
    // The watchpoint numbers in the order of the table's rows, so one comparison checks both the
    // content and the order.
    std::vector<long> numbers() {
        std::vector<long> out;
        t_tapviewer* v = kel::tapviewer_instance();
        for (long i = 0; i < kel::tapviewer_rowcount(v); ++i)
            out.push_back(wiretap_get_id((t_wiretap*)kel::tapdisplay_watchpoint(kel::tapviewer_row(v, i))));
        return out;
    }
    void* row(long i) { return kel::tapviewer_row(kel::tapviewer_instance(), i); }
    std::string text(const char* col, void* r) {
        // If the call writes nothing, the comparison fails with the word "untouched" and not with
        // random bytes.
        char buf[256] = "untouched";
        jdataview_getcelltext(dv(), gensym(col), r, buf, sizeof buf);
        return buf;
    }
    // Sets a cell as choosing from its menu does; item counts from 0.
    void choose(const char* col, void* r, long item) {
        t_atom a;
        atom_setlong(&a, item);
        jdataview_setcellvalue(dv(), gensym(col), r, 1, &a);
    }
    // The menu's items with their enabled flags.
    std::vector<std::pair<std::string, bool>> menu(const char* col, void* r) {
        long n = 0, current = -1;
        t_atom* items = nullptr;
        char* on = nullptr;
        // The call hands back two arrays of n entries, the labels and their enabled flags, which
        // the caller has to free. The labels are copied into strings before that.
        jdataview_getcellmenu(dv(), gensym(col), r, &n, &items, &on, &current);
        std::vector<std::pair<std::string, bool>> out;
        for (long i = 0; i < n; ++i) out.push_back({atom_getsym(items + i)->s_name, on[i] != 0});
        if (items) sysmem_freeptr(items);
        if (on) sysmem_freeptr(on);
        return out;
    }
    std::vector<t_jpatcher*> open;
};

TEST_F(TapWindow, RowsComeInNumberOrderAndANewWatchpointLast) {
    t_jpatcher* p = load(patch(9, 2, 5));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(viewer(), nullptr);
    // The cords are written as 9, 2, 5, so this order cannot come from the file.
    EXPECT_EQ(numbers(), (std::vector<long>{2, 5, 9}));
    EXPECT_EQ(jdataview_getnumrows(dv()), 3);
    t_jpatcher* q = load(patch(0, 3, 0));
    ASSERT_NE(q, nullptr);
    // The rows are not sorted again: 3 stays behind 9.
    EXPECT_EQ(numbers(), (std::vector<long>{2, 5, 9, 3})) << "a watchpoint made while the window is open comes last";
    // Freeing a watchpoint takes its row.
    object_free((t_object*)q);
    // q was freed by hand, so it has to leave the list, or TearDown would free it a second time.
    open.pop_back();
    EXPECT_EQ(numbers(), (std::vector<long>{2, 5, 9}));
    EXPECT_EQ(jdataview_getnumrows(dv()), 3);
}

TEST_F(TapWindow, CellsShowTheSenderPatcherLastMessageCountAndHistory) {
    t_jpatcher* p = load(patch(4, 0, 0));
    ASSERT_NE(p, nullptr);
    jpatcher_setname(p, gensym("mix"));
    ASSERT_NE(viewer(), nullptr);
    void* r = row(0);
    // Tracing is on just for the three loadbangs, each of which sends one 7 through the watched
    // cord.
    kel_set_trace(1);
    for (int i = 0; i < 3; ++i) jpatcher_loadbang(p);
    kel_set_trace(0);
    EXPECT_EQ(text("classname", r), "kptest_src");
    EXPECT_EQ(text("patchername", r), "mix") << "a patcher without a title goes by its name";
    EXPECT_EQ(text("value", r), "7");
    EXPECT_EQ(text("count", r), "3");
    // Three messages came, but the latest is in the value column, so the history holds the two
    // before it.
    EXPECT_EQ(text("history", r), "7 7");
    long n = 1;
    t_atom v;
    jdataview_getcellvalue(dv(), gensym("action"), r, &n, &v);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(atom_getlong(&v), 1) << "watch is the action menu's second item";
}

TEST_F(TapWindow, PrintOnAWatchWatchpointIsOneUndoableEdit) {
    t_jpatcher* p = load(patch(3, 0, 0));
    ASSERT_NE(p, nullptr);
    t_jpatchline* l = cord_to(p, "obj-2");
    t_object* c = jpatcher_get_controller(p);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(viewer(), nullptr);
    const long before = jpatchercontroller_canundo(c);
    // The cord is already at item 1, so the undo state has to stay as it was.
    choose("action", row(0), 1);   // watch again: nothing to record
    EXPECT_EQ(jpatchercontroller_canundo(c), before);
    EXPECT_EQ(info(l), std::make_pair(3L, 1L));
    choose("action", row(0), 4);
    // The pair is the watchpoint's number and its flags. The flags are not the item's index: item
    // 1 goes with flags 1, item 4 with flags 5. The number 3 stays through the edit and its undo.
    EXPECT_EQ(info(l), std::make_pair(3L, 5L));
    ASSERT_TRUE(jpatchercontroller_canundo(c));
    EXPECT_STREQ(jpatchercontroller_topundoname(c), "Modify Watchpoint");
    long n = 1;
    t_atom v;
    jdataview_getcellvalue(dv(), gensym("action"), row(0), &n, &v);
    EXPECT_EQ(atom_getlong(&v), 4) << "the action cell shows print";
    ASSERT_EQ(jpatchercontroller_undo(c), KEL_ERR_NONE);
    EXPECT_EQ(info(l), std::make_pair(3L, 1L));
    // A choice outside the menu changes nothing.
    choose("action", row(0), 7);
    // The menu's items run from 0 to 4, so 7 is refused and the flags stay at 1.
    EXPECT_EQ(info(l), std::make_pair(3L, 1L));
}

TEST_F(TapWindow, RemoveWatchpointAndItsUndoKeepTheNumber) {
    t_jpatcher* p = load(patch(6, 0, 0));
    ASSERT_NE(p, nullptr);
    t_jpatchline* l = cord_to(p, "obj-2");
    t_object* c = jpatcher_get_controller(p);
    ASSERT_NE(viewer(), nullptr);
    // Item 0 of the number menu is Remove Watchpoint.
    choose("number", row(0), 0);
    EXPECT_EQ(wiretap_count(), 1) << "removal waits for the low-priority queue";
    // Runs the waiting removal; before this call the watchpoint is still counted.
    sysqelem_dequeue();
    EXPECT_EQ(wiretap_count(), 0);
    // A cord without a watchpoint reads as number 0 with flags 0.
    EXPECT_EQ(info(l), std::make_pair(0L, 0L));
    EXPECT_EQ(kel::tapviewer_rowcount(kel::tapviewer_instance()), 0);
    EXPECT_STREQ(jpatchercontroller_topundoname(c), "Remove Watchpoint");
    ASSERT_EQ(jpatchercontroller_undo(c), KEL_ERR_NONE);
    EXPECT_EQ(info(l), std::make_pair(6L, 1L));
    // The undo makes the watchpoint again under its old number, and the open table takes its row
    // back without being reopened.
    EXPECT_EQ(numbers(), (std::vector<long>{6}));
}

TEST_F(TapWindow, NumberMenuResetsTheCountAndClearsTheHistory) {
    t_jpatcher* p = load(patch(1, 0, 0));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(viewer(), nullptr);
    void* r = row(0);
    using Menu = std::vector<std::pair<std::string, bool>>;
    // The order matters beyond the comparison, because choose() goes by index: 2 resets the count,
    // 4 switches the history off or on, 5 clears it.
    const Menu empty{{"Remove Watchpoint", true}, {"Show in Patcher", true},  {"Reset Count", true}, {"-", false},
                     {"Disable History", true},   {"Clear History", false}, {"Open History in Text Window", false}};
    EXPECT_EQ(menu("number", r), empty);
    // Two messages are needed: the latest is shown as the value, and the one before it goes into
    // the history.
    kel_set_trace(1);
    jpatcher_loadbang(p);
    jpatcher_loadbang(p);
    kel_set_trace(0);
    // The same menu with items 5 and 6 on, which is the one difference a held history makes.
    Menu held = empty;
    held[5].second = held[6].second = true;
    EXPECT_EQ(menu("number", r), held);
    choose("number", r, 2);
    EXPECT_EQ(text("count", r), "0");
    choose("number", r, 5);
    EXPECT_EQ(menu("number", r), empty) << "a cleared history disables its two items";
    // Item 4 is a switch: once the history is off, its label offers to enable it.
    choose("number", r, 4);
    EXPECT_EQ(menu("number", r)[4].first, "Enable History");
    // Set by hand to act as a debugger stopped in its loop; TearDown clears it, even when a check
    // here fails.
    g_msg_debug_intraceloop = 1;
    EXPECT_FALSE(menu("number", r)[0].second) << "no removal while the debugger is stopped";
    const Menu actions{{"none", true}, {"watch", true}, {"break", true}, {"break/watch", true}, {"print", true}};
    EXPECT_EQ(menu("action", r), actions);
}

} // namespace
