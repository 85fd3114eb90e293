// The Parameters window without a display: opened by the hub's "show_window", one per hub,
// titled with the patcher's name, a row per description; the cells' texts, values, kinds
// and menus by column; edits through the patcher controller as undoable steps; the tool
// column's actions; the window's commands; rows following the hub's notifications.
#include "hub_fixture.h"

#include "patcher/kel_controller.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/dataview/kel_dataview.h"

#include <gtest/gtest.h>

using namespace kparam;

namespace {

// Each test builds a patcher with two described parameter boxes, has the hub open its window, and
// then asks the table for cells much as a drawn one would. The way in is a chain: window() reads
// the hub's pointer, viewer() asks that window for its viewer, and dv() takes the table from the
// viewer, so open() must come before any helper that touches cells. A row is addressed by the
// description of its box, which row(n) fetches. Edits made through the table are mostly read back
// from the description or the box, and the reverse for changes made outside it.
struct HubWindow : ::testing::Test {
    std::unique_ptr<HubPatcher> hp;
    void SetUp() override {
        init();
        // Box 1 is a Float with order 2 and box 2 an Int with order 1, so the settings' order runs
        // against the box numbers. The two types also give the menu and text tests one row of each
        // kind.
        hp = std::make_unique<HubPatcher>(std::vector<std::string>{
            named("cutoff", "\"parameter_type\":0,\"parameter_order\":2,\"parameter_unitstyle\":3"),
            named("steps", "\"parameter_type\":1,\"parameter_order\":1,\"parameter_shortname\":\"st\""),
        });
        object_method(hp->p, gensym("setname"), gensym("my synth.kelpat"));
    }
    void TearDown() override {
        // The window goes first: window() reads through hp, which is gone after the reset. A test
        // that has closed the window already gets null here and nothing is freed twice.
        if (t_object* w = window()) object_free(w);
        hp.reset();
    }
    t_object* window() const { return hp->h()->window; }
    // The viewer comes back through the pointer argument, not as a return value. v starts null, so
    // a missing window or an unanswered message gives null.
    t_object* viewer() const {
        t_object* v = nullptr;
        if (window()) object_method(window(), gensym("getviewer"), &v);
        return v;
    }
    // There is no null check on the way, so this is for use after open() has succeeded.
    t_jdataview* dv() const { return (t_jdataview*)object_attr_getobj(viewer(), gensym("dv")); }
    // A failed ASSERT returns from this helper, not from the test that called it, and it needs a
    // function returning void.
    void open() {
        object_method(hp->hub(), gensym("show_window"));
        ASSERT_TRUE(window());
        ASSERT_TRUE(viewer());
    }
    std::vector<void*> rows() const {
        return table_rows(dv());
    }
    void* row(int n) const { return hp->desc(n); }
    std::string text(const char* col, void* r) const {
        // The buffer starts as an empty string, so a cell that writes nothing reads as empty text
        // and not as leftover stack bytes.
        char buf[256] = "";
        jdataview_getcelltext(dv(), gensym(col), r, buf, sizeof buf);
        return buf;
    }
    // Returns the item labels and, if asked, appends one enabled mark per item to on. The vector
    // is not cleared here, which is why a caller reusing it clears it between calls. Separators
    // count as items, so positions in the result are the menu's own indices.
    std::vector<std::string> menu(const char* col, void* r, std::vector<int>* on = nullptr) const {
        long count = 0, current = -1;
        t_atom* items = nullptr;
        char* enabled = nullptr;
        jdataview_getcellmenu(dv(), gensym(col), r, &count, &items, &enabled, &current);
        std::vector<std::string> out;
        for (long i = 0; i < count; ++i) {
            out.push_back(atom_getsym(items + i)->s_name);
            // A menu without an enabled array gives -1 per item, which keeps "not told" apart from
            // 0, a disabled item.
            if (on) on->push_back(enabled ? enabled[i] : -1);
        }
        // Both arrays belong to the caller once the call returns. The labels have been copied into
        // strings by now, so freeing them here leaves the result intact.
        if (items) sysmem_freeptr(items);
        if (enabled) sysmem_freeptr(enabled);
        return out;
    }
    // Picks a menu item by its label. The tool column is driven by item index instead, so its
    // tests set the cell themselves.
    void choose(const char* col, void* r, const char* label) {
        t_atom a;
        atom_setsym(&a, gensym(label));
        jdataview_setcellvalue(dv(), gensym(col), r, 1, &a);
    }
    // This is the patcher that holds the viewer, the window's own one, and not hp->p, whose
    // parameters are listed.
    t_object* patcher_of_window() const {
        t_object* p = nullptr;
        object_obex_lookup(viewer(), gensym("#P"), &p);
        return p;
    }
};

TEST_F(HubWindow, OpensOnceTitledWithThePatcherAndListsEveryDescription) {
    open();
    t_object* p = patcher_of_window();
    ASSERT_TRUE(p);
    // A name holding a space stays one title.
    EXPECT_STREQ(jpatcher_get_title((t_jpatcher*)p)->s_name, "Parameter Objects in my synth.kelpat");
    t_rect r{};
    jpatcher_get_rect((t_jpatcher*)p, &r);
    EXPECT_EQ((std::vector<double>{r.x, r.y, r.width, r.height}), (std::vector<double>{50, 100, 1050, 300}));
    EXPECT_EQ(rows().size(), 2u);
    // The first window's pointer is kept, so a second "show_window" that made another window would
    // show up as a different address.
    t_object* first = window();
    object_method(hp->hub(), gensym("show_window"));
    EXPECT_EQ(window(), first);
}

TEST_F(HubWindow, ColumnsInOrderWithTheirLabels) {
    open();
    const char* const names[][2] = {{"tool", ""}, {"parameter_order", "#"}, {"parameter_linknames", "L"},
                                    {"parameter_longname", "Name"}, {"parameter_scriptname", "Scripting Name"},
                                    {"parameter_shortname", "Short Name"}, {"parameter_type", "Type"},
                                    {"parameter_range", "Range"}, {"parameter_modmode", "Mod Mode"},
                                    {"parameter_modrange", "Mod Range"}, {"parameter_invisible", "Visibility"},
                                    {"parameter_unitstyle", "Unit Style"}, {"parameter_units", "Custom Units"},
                                    {"parameter_exponent", "Exponent"}, {"parameter_steps", "Steps"},
                                    {"parameter_speedlim", "Speedlim"}, {"parameter_defer", "D"},
                                    {"parameter_initial_enable", "I"}, {"parameter_initial", "Initial Value"},
                                    {"parameter_rovival", "Lin Value"}, {"parameter_maxval", "Value"}};
    // Fatal on purpose: with fewer columns the loop below would read names and labels from columns
    // that do not exist.
    ASSERT_EQ(jdataview_getnumcolumns(dv()), 21);
    for (long i = 0; i < 21; ++i) {
        t_jcolumn* c = jdataview_getnthcolumn(dv(), i);
        EXPECT_STREQ(jcolumn_getname(c)->s_name, names[i][0]) << i;
        EXPECT_STREQ(jcolumn_getlabel(c)->s_name, names[i][1]) << i;
    }
    // A hidden column still exists and still has its place among the 21; visibility is a property
    // of the column, not a reason to leave it out.
    EXPECT_EQ(jcolumn_getvisible(jdataview_getnamedcolumn(dv(), gensym("parameter_scriptname"))), 0);
    EXPECT_EQ(jcolumn_getvisible(jdataview_getnamedcolumn(dv(), gensym("parameter_invisible"))), 1);
    EXPECT_EQ(jcolumn_getmaxwidth(jdataview_getnamedcolumn(dv(), gensym("tool"))), 21);
}

TEST_F(HubWindow, CellTextsAndKindsByColumn) {
    open();
    struct Case {
        int box;
        const char* col;
        const char* text;
        long kind;
    } cases[] = {
        {1, "parameter_longname", "cutoff", 2},   {1, "parameter_type", "Float", 5},
        {2, "parameter_type", "Int (0-255)", 5},  {1, "parameter_unitstyle", "Frequency (Hertz)", 5},
        {1, "parameter_invisible", "Automated and Stored", 5}, {2, "parameter_shortname", "st", 2},
        {1, "parameter_order", "2", 2},           {1, "parameter_modmode", "None", 5},
        {1, "parameter_linknames", "0", 1},       {1, "tool", "", 5},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(text(k.col, row(k.box)), k.text) << k.col;
        // flags starts at -1, a value no row of the table expects, so a call that leaves it
        // untouched fails the check two lines down.
        long flags = -1;
        EXPECT_EQ(jdataview_getcellcomponent(dv(), gensym(k.col), row(k.box), &flags, nullptr), k.kind) << k.col;
        // The tool column alone carries flags, 13; the other columns tested here expect 0. Kind 5
        // is shared by the tool column and the menu cells, 2 goes with the names and the order,
        // and 1 with the link column.
        EXPECT_EQ(flags, std::string(k.col) == "tool" ? 13 : 0) << k.col;
    }
    // A value message's menu cell gives the label as its value.
    t_atom v[2];
    // Starting from 2 makes the 1 asserted below a count that the call itself has written.
    long n = 2;
    jdataview_getcellvalue(dv(), gensym("parameter_type"), row(2), &n, v);
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(atom_getsym(v)->s_name, "Int (0-255)");
}

TEST_F(HubWindow, MenusOfferWhatTheRowAllows) {
    open();
    std::vector<int> on;
    EXPECT_EQ(menu("parameter_modmode", row(2), &on),
              (std::vector<std::string>{"None", "Unipolar", "Bipolar", "Additive", "Absolute"}));
    // Disallowed items stay in the menu and are merely disabled, so an item's index is the same
    // whatever the row's type. "Absolute" is at index 4 for an Int as for a Float.
    EXPECT_EQ(on, (std::vector<int>{1, 0, 0, 0, 1})) << "an Int row: only None and Absolute";
    on.clear();
    menu("parameter_modmode", row(1), &on);
    EXPECT_EQ(on, (std::vector<int>{1, 1, 1, 1, 1}));
    on.clear();
    EXPECT_EQ(menu("parameter_invisible", row(1), &on),
              (std::vector<std::string>{"Automated and Stored", "Stored Only", "Hidden"}));
    EXPECT_EQ(on, (std::vector<int>{1, 1, 1}));
    // Eleven items put "Native (Type-based)" at index 10, which is also the code the edit test
    // reads back after choosing that label.
    EXPECT_EQ(menu("parameter_unitstyle", row(1)).size(), 11u);
    EXPECT_EQ(menu("parameter_unitstyle", row(1)).back(), "Native (Type-based)");
    on.clear();
    EXPECT_EQ(menu("tool", row(1), &on),
              (std::vector<std::string>{"Reveal in Patcher", "-", "Set to Initial Value", "Update Initial Value"}));
    // The 0 at index 1 belongs to the separator; the one at index 2 is "Set to Initial Value",
    // which has nothing to set yet.
    EXPECT_EQ(on, (std::vector<int>{1, 0, 0, 1})) << "no initial value yet";
}

TEST_F(HubWindow, EditsAreUndoableStepsOfThePatcher) {
    open();
    t_object* c = jpatcher_get_controller(hp->p);
    ASSERT_TRUE(c);
    choose("parameter_invisible", row(1), "Hidden");
    EXPECT_EQ(object_attr_getlong(hp->desc(1), gensym("parameter_invisible")), 2);
    EXPECT_EQ(text("parameter_invisible", row(1)), "Hidden");
    // One undo must take the setting from 2 back to 0, so the edit has to be a single step of the
    // patcher's controller.
    ASSERT_EQ(jpatchercontroller_undo(c), 0);
    EXPECT_EQ(object_attr_getlong(hp->desc(1), gensym("parameter_invisible")), 0);
    struct Case {
        const char* col;
        const char* label;
        const char* attr;
        long code;
    } cases[] = {{"parameter_unitstyle", "Native (Type-based)", "parameter_unitstyle", 10},
                 {"parameter_unitstyle", "Percent", "parameter_unitstyle", 5},
                 {"parameter_unitstyle", "no such style", "parameter_unitstyle", 10},
                 {"parameter_modmode", "Bipolar", "parameter_modmode", 2},
                 {"parameter_modmode", "nonsense", "parameter_modmode", 0},
                 {"parameter_invisible", "Stored Only", "parameter_invisible", 1}};
    // The order of the cases matters, since they act on the same row. "Percent" leaves 5 before
    // the unknown style is tried, so the 10 that follows is a written fallback and not the old
    // value. In the same way "Bipolar" leaves 2 before "nonsense" gives 0.
    for (const Case& k : cases) {
        choose(k.col, row(1), k.label);
        EXPECT_EQ(object_attr_getlong(hp->desc(1), gensym(k.attr)), k.code) << k.label;
    }
    // Text cells take the atoms as typed.
    t_atom a;
    atom_setsym(&a, gensym("ctf"));
    jdataview_setcellvalue(dv(), gensym("parameter_shortname"), row(1), 1, &a);
    EXPECT_EQ(text("parameter_shortname", row(1)), "ctf");
    atom_setfloat(&a, 2.5);
    jdataview_setcellvalue(dv(), gensym("parameter_exponent"), row(1), 1, &a);
    EXPECT_DOUBLE_EQ(object_attr_getfloat(hp->desc(1), gensym("parameter_exponent")), 2.5);
}

TEST_F(HubWindow, TheToolColumnsActions) {
    open();
    t_atom a;
    // "Update Initial Value" without an enabled initial value only switches it on.
    atom_setlong(&a, 3);
    jdataview_setcellvalue(dv(), gensym("tool"), row(1), 1, &a);
    EXPECT_EQ(object_attr_getlong(hp->desc(1), gensym("parameter_initial_enable")), 1);
    // Again: the current value becomes the initial value.
    t_atom v;
    atom_setfloat(&v, 42.);
    object_attr_setvalueof(hp->box(1), gensym("valueof"), 1, &v);
    jdataview_setcellvalue(dv(), gensym("tool"), row(1), 1, &a);
    EXPECT_EQ(text("parameter_initial", row(1)), "42.");
    // "Set to Initial Value" sets the box back to it.
    atom_setfloat(&v, 7.);
    object_attr_setvalueof(hp->box(1), gensym("valueof"), 1, &v);
    atom_setlong(&a, 2);
    jdataview_setcellvalue(dv(), gensym("tool"), row(1), 1, &a);
    long n = 0;
    // The null pointer leaves the allocation to the call, and the test frees the atoms when it has
    // read them.
    t_atom* got = nullptr;
    object_attr_getvalueof(hp->box(1), gensym("valueof"), &n, &got);
    ASSERT_EQ(n, 1);
    EXPECT_DOUBLE_EQ(atom_getfloat(got), 42.);
    sysmem_freeptr(got);
}

TEST_F(HubWindow, CommandsActOnTheHubHolder) {
    open();
    EXPECT_EQ(object_commandenabled(window(), gensym("snapshotpatcher")), 1);
    EXPECT_EQ(object_commandenabled(window(), gensym("backtodefault")), 1);
    EXPECT_EQ(object_commandenabled(window(), gensym("autosavesnapshotenabler")), 1);
    // Back to default sets every parameter to its initial value.
    t_atom a, v;
    atom_setlong(&v, 3);
    object_attr_setvalueof(hp->box(2), gensym("valueof"), 1, &v);
    atom_setlong(&a, 3);   // "Update Initial Value": on, then the value taken
    jdataview_setcellvalue(dv(), gensym("tool"), row(2), 1, &a);
    jdataview_setcellvalue(dv(), gensym("tool"), row(2), 1, &a);
    // The initial value is 3 by now. Moving the box to 9 makes the command's effect visible:
    // without it the final read would give 9.
    atom_setlong(&v, 9);
    object_attr_setvalueof(hp->box(2), gensym("valueof"), 1, &v);
    hp->advance(100);
    t_atom rv;
    object_handlecommand(window(), gensym("backtodefault"), 0, nullptr, &rv);
    hp->advance(100);
    EXPECT_EQ(object_attr_getlong(hp->box(2), gensym("valueof")), 3);
}

TEST_F(HubWindow, RowsFollowTheHub) {
    open();
    // A setting changed elsewhere re-enables the row's cells.
    t_atom blob;
    atom_setlong(&blob, 2);
    // Written on the description directly, past the table, so the text "Hidden" shows that the
    // cell reads the description and keeps no copy of its own. 2 is the code of that label.
    object_attr_setvalueof(hp->desc(1), gensym("parameter_invisible"), 1, &blob);
    EXPECT_EQ(text("parameter_invisible", row(1)), "Hidden");
    // A deleted box's description stays an orphan (its box may come back with undo): its
    // row stays, no cell of it edits, and its texts show disabled.
    void* orphan = row(2);
    ASSERT_EQ(jdataview_getcelleditable(dv(), gensym("parameter_longname"), orphan), 1);
    jpatcher_deleteobj(hp->p, (t_jbox*)hp->box(2));
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_EQ(jdataview_getcelleditable(dv(), gensym("parameter_longname"), orphan), 0);
    t_jrgba shown{}, off{}, unused{};
    // The colour is compared with the inspector's disabled text colour looked up at run time, not
    // with fixed numbers, so a changed colour scheme does not break the test. Alpha is left out of
    // the comparison.
    jdataview_getcelltextcolor(dv(), gensym("parameter_longname"), orphan, &shown);
    jcolor_getcolor(gensym("inspector_disabled_text"), &off, &unused);
    EXPECT_EQ((std::vector<double>{shown.red, shown.green, shown.blue}), (std::vector<double>{off.red, off.green, off.blue}));
}

TEST_F(HubWindow, ClosingTheWindowsPatcherFreesTheWindow) {
    open();
    object_free(patcher_of_window());
    // The hub must forget a window that goes away from its own side. A stale pointer would be
    // freed again in TearDown, and the open() below would have no reason to make a new window.
    EXPECT_EQ(window(), nullptr);
    open();
    EXPECT_EQ(rows().size(), 2u);
}

TEST(HubWindowViewer, IsNotMadeWithoutABoxDictionary) {
    init();
    // No arguments are passed, so the viewer has no dictionary to build itself from and its
    // creation must give null.
    t_object* x = (t_object*)object_new(gensym("box"), gensym("param_hub_windata"), 0, nullptr);
    EXPECT_EQ(x, nullptr);
}

} // namespace
