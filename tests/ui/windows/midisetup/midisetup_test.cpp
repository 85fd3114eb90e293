// The MIDI Setup window without a screen, on the loopback driver's ports: one window for
// the run, a row per port in the Inputs and Outputs sections, the letter menu that offers
// only letters no port of the row's direction has, the offset menu, and rows that follow
// ports going away and a driver change.
#include "tests/support/midi_loop.h"
#include "tests/ui/view/view_fixture.h"

#include "data/linklist.h"
#include "kernel/kel_attr.h"
#include "ui/windows/kel_midisetup.h"
#include "patcher/jpatcher.h"
#include "ui/widgets/dataview/kel_dataview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Opens the MIDI Setup window for each test and drives its table through the jdataview calls, so
// cells and menus are read and set without a pointer. SetUp keeps the patcher, its viewer and the
// table, and the tests find rows by port name within a section. They then compare cells with the
// port records in both directions: fields written on a port must show in its row, and values set
// in a cell must reach the port. TearDown frees the window, so the next test opens its own.
class MidiSetup : public ::testing::Test {
protected:
    void SetUp() override {
        midiloop::fresh_start();
        viewtest::view_env();
        midisetup_show();
        // This must follow the show, since with no window open it returns null. A failed assertion
        // here skips the test body, but TearDown still runs.
        viewer = midisetup_parts(&patcher);
        ASSERT_TRUE(viewer);
        dv = (t_jdataview*)object_attr_getobj(viewer, gensym("dv"));
        ASSERT_TRUE(dv);
    }
    void TearDown() override {
        // The validity check covers a patcher that a test has already freed.
        if (patcher && object_valid(patcher)) object_free(patcher);
    }
    t_jdv_section* section(bool input) {
        // gensym gives one symbol per string, so names can be compared as pointers.
        for (long i = 0; i < jdataview_numsections(dv); ++i)
            if (t_jdv_section* s = jdataview_getnthsection(dv, i); jdataview_section_getname(dv, s) == gensym(input ? "Inputs" : "Outputs"))
                return s;
        return nullptr;
    }
    // The row showing that port, or null.
    void* row(t_midiportinfo* port, bool input) {
        // Rows are matched by displayed name, so of two ports with the same name in one direction
        // the first is returned. A null or nameless port matches nothing.
        for (long i = 0, n = jdataview_section_getnumrows(dv, section(input)); i < n; ++i) {
            void* r = jdataview_id2row(dv, section(input), i);
            char name[128] = "";
            jdataview_getcelltext(dv, gensym("name"), r, name, sizeof name);
            if (port && port->p_name && std::string(name) == port->p_name->s_name) return r;
        }
        return nullptr;
    }
    std::string text(const char* col, void* r) {
        // The question mark stays if the call writes no text, so a missing answer differs from an
        // empty cell.
        char t[64] = "?";
        jdataview_getcelltext(dv, gensym(col), r, t, sizeof t);
        return t;
    }
    t_object* patcher = nullptr;
    t_object* viewer = nullptr;
    t_jdataview* dv = nullptr;
};

TEST_F(MidiSetup, OneWindowWithARowPerPort) {
    ASSERT_TRUE(section(true));
    ASSERT_TRUE(section(false));
    EXPECT_EQ(jdataview_section_getnumrows(dv, section(true)), sysmidi_numinports());
    EXPECT_EQ(jdataview_section_getnumrows(dv, section(false)), sysmidi_numoutports());
    ASSERT_TRUE(row(midiloop::inport(2), true));
    EXPECT_EQ(object_attr_getsym(patcher, gensym("title")), gensym("MIDI Setup"));
    // With the window already open, this must leave both the viewer and the patcher as they were.
    midisetup_show();
    t_object* again = nullptr;
    EXPECT_EQ(midisetup_parts(&again), viewer) << "the command a second time keeps the same window";
    EXPECT_EQ(again, patcher);
    const char* cols[] = {"enable", "mappingenable", "name", "abbrev", "offset"};
    ASSERT_EQ(jdataview_getnumcolumns(dv), 5);
    for (long i = 0; i < 5; ++i) EXPECT_EQ(jcolumn_getname(jdataview_getnthcolumn(dv, i)), gensym(cols[i]));
}

TEST_F(MidiSetup, LetterMenuOffersOnlyLettersFreeInTheRowsDirection) {
    // The letters are written straight to the port records; 0 means none, 1 is a and 26 is z, the
    // same numbers as the menu items.
    midiloop::inport(0)->p_abbrev = 3;    // c
    midiloop::inport(1)->p_abbrev = 1;    // a: the row asked about
    midiloop::outport(0)->p_abbrev = 2;   // b, on the other side
    void* r = row(midiloop::inport(1), true);
    ASSERT_TRUE(r);
    EXPECT_EQ(text("abbrev", r), "a");
    // A port without a letter reads as a dash in its cell, though the menu's item for none is an
    // underscore.
    EXPECT_EQ(text("abbrev", row(midiloop::inport(2), true)), "-");
    long n = 0, current = -1;
    t_atom* items = nullptr;
    char* enabled = nullptr;
    ASSERT_EQ(jdataview_getcellmenu(dv, gensym("abbrev"), r, &n, &items, &enabled, &current), 0);
    ASSERT_EQ(n, 27);
    ASSERT_TRUE(enabled);
    EXPECT_EQ(atom_getsym(items)->s_name, std::string("_"));
    EXPECT_EQ(atom_getsym(items + 26)->s_name, std::string("z"));
    // Items 1 and 3 are off because inputs hold a and c, the row's own letter included. Item 2
    // stays on because only an output holds b.
    struct Case { long item; char on; } cases[] = {{0, 1}, {1, 0}, {2, 1}, {3, 0}, {4, 1}, {26, 1}};
    for (const Case& c : cases) EXPECT_EQ(enabled[c.item], c.on) << c.item;
    EXPECT_EQ(current, 1);
    // The caller owns both arrays the menu call fills in and must free them.
    sysmem_freeptr(items);
    sysmem_freeptr(enabled);
}

TEST_F(MidiSetup, FourthOffsetItemIs48) {
    void* r = row(midiloop::inport(0), true);
    ASSERT_TRUE(r);
    long n = 0, current = -1;
    t_atom* items = nullptr;
    char* enabled = nullptr;
    jdataview_getcellmenu(dv, gensym("offset"), r, &n, &items, &enabled, &current);
    ASSERT_EQ(n, 20);
    // Offsets rise by 16 an item: item 3 is 3 * 16 = 48 and the last, item 19, is 304.
    EXPECT_EQ(atom_getlong(items + 3), 48);
    EXPECT_EQ(atom_getlong(items + 19), 304);
    sysmem_freeptr(items);
    // This menu may come without an enabled array, so the pointer is tested first.
    if (enabled) sysmem_freeptr(enabled);
    t_atom a;
    // The cell is set by item index, not by offset: 3 goes in and the port gets 48.
    atom_setlong(&a, 3);
    jdataview_setcellvalue(dv, gensym("offset"), r, 1, &a);
    EXPECT_EQ(midiloop::inport(0)->p_offset, 48);
    EXPECT_EQ(text("offset", r), "48");
}

TEST_F(MidiSetup, OnCheckBoxSwitchesThePort) {
    t_midiportinfo* p = midiloop::inport(1);
    void* r = row(p, true);
    ASSERT_TRUE(r);
    // Off comes first, so the second pass has to switch the port back on.
    for (long on : {0L, 1L}) {
        t_atom a;
        atom_setlong(&a, on);
        jdataview_setcellvalue(dv, gensym("enable"), r, 1, &a);
        EXPECT_EQ(p->p_enabled, on);
        long ac = 1;
        t_atom v;
        jdataview_getcellvalue(dv, gensym("enable"), r, &ac, &v);
        EXPECT_EQ(atom_getlong(&v), on);
    }
}

TEST_F(MidiSetup, RowsFollowPortsAndDriverChanges) {
    long before = jdataview_section_getnumrows(dv, section(true));
    t_midiportinfo* gone = midiloop::inport(2);
    // The name is copied before the port is deleted.
    std::string name = gone->p_name->s_name;
    gone->p_deleted = 1;
    sysmidi_deletemarked(1);
    // The row goes with the deletion itself; no driver change has been announced yet.
    EXPECT_EQ(jdataview_section_getnumrows(dv, section(true)), before - 1) << "a removed port loses its row";
    // A port the window did not hear of appears when a driver announces a change.
    sysmidi_createport(sysmidi_uniqueid(), nullptr, gensym("late port"), midiloop::driver(), 1, SYSMIDI_PORT_ENABLED);
    object_method(sysmidi_getinstance(), gensym("notify"), gensym("nobox"), gensym("driverchanged"), midiloop::driver(), nullptr);
    // One port removed and one added bring the count back to where it began.
    EXPECT_EQ(jdataview_section_getnumrows(dv, section(true)), before);
    bool late = false;
    // The count alone would not show which port came in, so the rows are searched for the new
    // name.
    for (long i = 0; i < before; ++i) late |= text("name", jdataview_id2row(dv, section(true), i)) == "late port";
    EXPECT_TRUE(late);
}

TEST_F(MidiSetup, ClosingFreesTheWindowAndOpeningMakesANewOne) {
    object_free(patcher);
    // With the window gone, both the returned viewer and the patcher written through the argument
    // must be null.
    t_object* p = nullptr;
    EXPECT_EQ(midisetup_parts(&p), nullptr);
    EXPECT_EQ(p, nullptr);
    midisetup_show();
    // Storing the new patcher in the fixture lets TearDown free the second window; dv still
    // belongs to the first and must not be used from here on.
    viewer = midisetup_parts(&patcher);
    EXPECT_TRUE(viewer);
    t_rect r{};
    jpatcher_get_rect((t_jpatcher*)patcher, &r);
    EXPECT_EQ(r.x, 300);
    EXPECT_EQ(r.width, 386);
}

} // namespace
