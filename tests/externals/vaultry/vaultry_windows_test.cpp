// The client and storage windows without a display: the window patcher and its title, the
// rows the tables gather (flat, hierarchical, autopattr), indentation, cell texts, values,
// menus and edits, and the storage table's slot columns, labels, tints and italics.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "params/kel_params.h"
#include "tests/support/dictionary_text.h"
#include "tests/externals/vaultry/vaultry_fixture.h"
#include "ui/widgets/dataview/kel_dataview.h"

namespace {

using vtest::B;
using Lines = objtest::Lines;

// Drives the vaultry's client and storage windows through messages and reads their tables back
// through the dataview calls, with nothing drawn on a screen. A test loads a patcher, then open()
// sends the window message to "obj-1" and returns the table box that the helpers take. The helpers
// go from that box to its dataview and ask for rows, texts, values, styles and colours by column
// name and row pointer. Edits go in by the same route, and their effect is read from the cell, the
// client or the vaultry's own fields. The open() call stores the vaultry in v_, which later checks
// and the teardown rely on.
class Windows : public vtest::VaultryTest {
protected:
    // Closes both windows before the base teardown runs, whichever of them was opened. A test that
    // never called open(), or that closed its window and set v_ to null, skips the closing
    // messages.
    void TearDown() override {
        if (v_) {
            vaultry_client_close();
            send("obj-1", "storage_close");
        }
        v_ = nullptr;
        vtest::VaultryTest::TearDown();
    }
    void vaultry_client_close() { send("obj-1", "client_close"); }

    // Opens the window by its message and answers its table box.
    t_object* open(const char* msg) {
        // The vaultry is looked up before the message goes out, because the window the message
        // makes is read from its cwin or swin field. A message other than "clientwindow" is taken
        // to mean the storage window.
        v_ = vaultry("obj-1");
        send("obj-1", msg);
        t_object* w = std::string(msg) == "clientwindow" ? v_->cwin : v_->swin;
        if (!w) return nullptr;
        // The viewer comes back through the pointer argument, so it starts as null and a window
        // that fills in nothing gives a null table, which the tests assert against.
        t_object* table = nullptr;
        object_method(w, gensym("getviewer"), &table);
        return table;
    }
    static t_jdataview* dv(t_object* table) { return (t_jdataview*)object_attr_getobj(table, gensym("dv")); }
    // Collects the row pointers in display order, section after section. Row positions count from
    // 0 within each section, so the inner loop starts again for each one. In the client window
    // these pointers are the client items themselves, which lets tests cast a row to t_pattritem.
    static std::vector<void*> rows(t_object* table) {
        t_jdataview* d = dv(table);
        std::vector<void*> r;
        for (long s = 0; s < jdataview_numsections(d); ++s) {
            t_jdv_section* sec = jdataview_getnthsection(d, s);
            for (long i = 0, n = jdataview_section_getnumrows(d, sec); i < n; ++i) r.push_back(jdataview_id2row(d, sec, i));
        }
        return r;
    }
    static std::string text(t_object* table, const char* col, void* row) {
        // Starts empty, so a cell for which no text is written reads as "" and not as leftover
        // bytes.
        char buf[2048] = "";
        jdataview_getcelltext(dv(table), gensym(col), row, buf, sizeof buf);
        return buf;
    }
    static Lines column(t_object* table, const char* col) {
        Lines r;
        for (void* row : rows(table)) r.push_back(text(table, col, row));
        return r;
    }
    // Each row's name cell with its indentation level in front.
    static Lines indented(t_object* table) {
        Lines r;
        for (void* row : rows(table)) {
            // The indent comes in steps of 15 for each level, so 30 / 15 gives level 2. The
            // integer division drops a remainder, and an indent below 15 counts as level 0.
            long level = (long)jdataview_getcellindent(dv(table), gensym("name"), row) / 15;
            r.push_back(std::to_string(level) + " " + text(table, "name", row));
        }
        return r;
    }
    // Compares the text as shown, so a client with an alias has to be asked for as "amp (volume)",
    // and in flat mode a nested one by its whole path. The first match wins, and no match gives
    // null.
    static void* row_named(t_object* table, const char* name) {
        for (void* row : rows(table))
            if (text(table, "name", row) == name) return row;
        return nullptr;
    }
    static std::string cell(t_object* table, const char* col, void* row) {
        t_atom av[16];
        // Goes in as the room in av and comes back as the number of atoms the cell holds.
        long ac = 16;
        jdataview_getcellvalue(dv(table), gensym(col), row, &ac, av);
        // The atoms are written as a message with the selector "v", whose two leading characters
        // "v " are then cut, so "v 0" leaves "0". An empty cell is answered apart, since substr(2)
        // throws on a text shorter than two characters.
        return ac ? objtest::message_text(gensym("v"), ac, av).substr(2) : "(none)";
    }
    // Sets a cell as the table does after an edit, with the new value written as message text: "1
    // 2 3" becomes three atoms. An empty text passes zero atoms without going through the parser.
    static void edit(t_object* table, const char* col, void* row, const char* atoms) {
        std::vector<t_atom> a = *atoms ? objtest::parse(atoms) : std::vector<t_atom>{};
        jdataview_setcellvalue(dv(table), gensym(col), row, (long)a.size(), a.data());
    }
    static long component(t_object* table, const char* col, void* row) {
        // The call needs somewhere to put its flags and extra data; both are dropped, as the tests
        // compare just the returned component number.
        long flags = 0;
        void* extra = nullptr;
        return jdataview_getcellcomponent(dv(table), gensym(col), row, &flags, &extra);
    }
    static std::vector<std::string> column_names(t_object* table) {
        std::vector<std::string> r;
        t_jdataview* d = dv(table);
        for (long i = 0, n = jdataview_getnumcolumns(d); i < n; ++i)
            if (t_jcolumn* c = jdataview_getnthcolumn(d, i)) r.push_back(jcolumn_getname(c)->s_name);
        return r;
    }
    static std::string label(t_object* table, const char* col) {
        t_jcolumn* c = jdataview_getnamedcolumn(dv(table), gensym(col));
        return c ? jcolumn_getlabel(c)->s_name : "(no column)";
    }
    static long style(t_object* table, const char* col, void* row) {
        // Starts at -1, so a style left unset differs from both 0, plain, and 2, italic.
        long s = -1, align = 0;
        jdataview_getcelltextstyle(dv(table), gensym(col), row, &s, &align);
        return s;
    }
    static t_jrgba colour(t_object* table, const char* col, void* row, long parity) {
        // No real colour has negative parts, so a cell whose colour is left unset cannot match an
        // expected one by accident.
        t_jrgba c{-1, -1, -1, -1};
        jdataview_getcellcolor(dv(table), gensym(col), row, parity, &c);
        return c;
    }
    static t_jrgba attr_colour(t_object* table, const char* name) {
        // Read in the order red, green, blue, alpha; an attribute that cannot be read leaves them
        // at 0.
        double d[4] = {0, 0, 0, 0};
        object_attr_getdouble_array(table, gensym(name), 4, d);
        return {d[0], d[1], d[2], d[3]};
    }
    // The window's patcher is the one its table box sits in.
    static t_object* window_patcher(t_object* w) {
        t_object* table = nullptr;
        object_method(w, gensym("getviewer"), &table);
        return table ? (t_object*)jbox_get_patcher((t_jbox*)table) : nullptr;
    }
    static t_symbol* window_title(t_object* w) { return object_attr_getsym(window_patcher(w), gensym("title")); }
    // Null until open() sets it. A test that closes the window itself and loads another patcher
    // sets it back to null, so that no stale vaultry is used.
    t_vaultry* v_ = nullptr;
};

// The vaultry with one client beside it and two inside "p voice". The client window shows four
// rows for it in the hierarchy (amp, voice, freq, q) and three when flat, where voice has no row
// of its own. An inner box is addressed by path: "obj-3/obj-1" is freq.
const std::vector<B> kPatch = {{"obj-1", "vaultry synth", "", {}},
                               {"obj-2", "pattr amp", "", {}},
                               {"obj-3", "p voice", "", {{"obj-1", "pattr freq", "", {}}, {"obj-2", "pattr q", "", {}}}}};

TEST_F(Windows, TheClientWindowIsALockedPatcherTitledByTheVaultryHoldingOneTable) {
    load(kPatch);
    t_object* table = open("clientwindow");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(object_classname(table), gensym("pattrwin_client"));
    EXPECT_EQ(window_title(v_->cwin), gensym("Client Objects [synth]"));
    EXPECT_EQ(column_names(table),
              (std::vector<std::string>{"active", "name", "priority", "interp", "interp_arg", "data"}));
    // Comparing the pointer shows that the second message made no new window object.
    t_object* before = v_->cwin;
    send("obj-1", "clientwindow");
    EXPECT_EQ(v_->cwin, before) << "a second request brings the same window to the front";
}

TEST_F(Windows, ATitleHoldingQuotesAndAnAttributeStaysOneTitle) {
    load(kPatch);
    // The name holds a closing quote followed by "@title". Pasted as it is into quoted attribute
    // text, it would end the title after "a" and begin another title attribute.
    object_attr_setsym(vaultry("obj-1"), gensym("name"), gensym("a\" @title \"b"));
    ASSERT_NE(open("clientwindow"), nullptr);
    EXPECT_STREQ(window_title(v_->cwin)->s_name, "Client Objects [a\" @title \"b]");
    ASSERT_NE(open("storagewindow"), nullptr);
    EXPECT_STREQ(window_title(v_->swin)->s_name, "Storage Slots [a\" @title \"b]");
    object_attr_setsym(vaultry("obj-1"), gensym("name"), gensym("lead"));
    EXPECT_EQ(window_title(v_->cwin), gensym("Client Objects [lead]")) << "a new name retitles the open window";
}

TEST_F(Windows, RowsHierarchicalAndFlatWithTheirIndentation) {
    load(kPatch);
    // A lower priority comes first, here among voice's own clients: freq at -1 stands before q,
    // yet both stay behind amp, in the flat list as well.
    send("obj-1", "priority voice::freq -1");
    t_object* table = open("clientwindow");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(indented(table), (Lines{"0 amp", "0 voice", "1 freq", "1 q"}));
    send("obj-1", "flat 1");
    // The queue is run before the rows are read again, so that a refresh put off to it has taken
    // place.
    vtest::run_queue();
    EXPECT_EQ(indented(table), (Lines{"0 amp", "0 voice::freq", "0 voice::q"}))
        << "flat: paths, no indentation, no row for the subpatcher";
    send("obj-1", "flat 0");
    vtest::run_queue();
    EXPECT_EQ(indented(table), (Lines{"0 amp", "0 voice", "1 freq", "1 q"}));
}

TEST_F(Windows, RowsFollowPriorityAndAnAliasJoinsTheName) {
    load(kPatch);
    // With -2, q moves ahead of freq inside voice, while voice itself keeps its place after amp.
    send("obj-1", "priority voice::q -2");
    send("obj-1", "alias amp volume");
    t_object* table = open("clientwindow");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(column(table, "name"), (Lines{"amp (volume)", "voice", "q", "freq"}));
    EXPECT_EQ(text(table, "priority", row_named(table, "q")), "-2");
    EXPECT_EQ(text(table, "priority", row_named(table, "voice")), "") << "a branch row shows no priority of 0";
}

TEST_F(Windows, AnAutopattrRowShowsOnlyWithAutopattrVisAndItsMembersIndentOneMore) {
    // The autopattr takes in the knob by its name, whereas level is a pattr and so a client in its
    // own right. That difference decides which of the two rows moves inward once the autopattr has
    // a row.
    load({{"obj-1", "vaultry synth", "", {}},
          {"obj-2", "p panel", "",
           {{"obj-1", "autopattr ap", "", {}}, {"obj-2", "pattr level", "", {}}, {"obj-3", "vtest_knob", "knob", {}}}}});
    t_object* table = open("clientwindow");
    ASSERT_NE(table, nullptr);
    // Rows are counted instead of compared as a whole list, which leaves their order and any
    // further rows open.
    Lines off = indented(table);
    EXPECT_EQ(std::count(off.begin(), off.end(), "1 ap"), 0) << "hidden without autopattr_vis";
    EXPECT_EQ(std::count(off.begin(), off.end(), "1 level"), 1) << "the client";
    EXPECT_EQ(std::count(off.begin(), off.end(), "1 knob"), 1) << "the autopattr's member, directly";
    send("obj-1", "autopattr_vis 1");
    vtest::run_queue();
    Lines on = indented(table);
    EXPECT_EQ(std::count(on.begin(), on.end(), "1 ap"), 1);
    EXPECT_EQ(std::count(on.begin(), on.end(), "2 knob"), 1) << "the member is indented below its autopattr";
    EXPECT_EQ(std::count(on.begin(), on.end(), "1 level"), 1) << "the plain client keeps its level";
}

// One interpolation message and what the amp row must show after it: the mode's text, its extra
// datum and the menu index the cell gives as its value.
struct ModeRow {
    const char* message;
    const char* text;
    const char* arg;
    const char* index;
};

TEST_F(Windows, ModeTextsArgumentsAndMenuIndexes) {
    load(kPatch);
    t_object* table = open("clientwindow");
    ASSERT_NE(table, nullptr);
    void* amp = row_named(table, "amp");
    // Numbers show with two decimals, so 0.5 reads "0.50", while a table's name shows as it is.
    // The pow and exp modes share one text but not one index: pow gives 4 and exp gives 0. The
    // table mode comes last on purpose of the menu check below, which expects it as the current
    // item.
    for (const ModeRow& r : {ModeRow{"interp amp off", "none", "", "0"}, ModeRow{"interp amp linear", "linear", "", "1"},
                             ModeRow{"interp amp thresh 0.25", "threshold", "0.25", "2"},
                             ModeRow{"interp amp ithresh 0.5", "inverted threshold", "0.50", "3"},
                             ModeRow{"interp amp pow 2", "exponential curve", "2.00", "4"},
                             ModeRow{"interp amp exp 3", "exponential curve", "3.00", "0"},
                             ModeRow{"interp amp table curve", "table", "curve", "5"}}) {
        send("obj-1", r.message);
        EXPECT_EQ(text(table, "interp", amp), r.text) << r.message;
        EXPECT_EQ(text(table, "interp_arg", amp), r.arg) << r.message;
        EXPECT_EQ(cell(table, "interp", amp), r.index) << r.message;
    }
    long n = 0, current = -1;
    t_atom* items = nullptr;
    char* enabled = nullptr;
    jdataview_getcellmenu(dv(table), gensym("interp"), amp, &n, &items, &enabled, &current);
    // Asserted, not just expected, because the loop below reads six entries from both arrays.
    ASSERT_EQ(n, 6);
    const char* const items_expected[] = {"none", "linear", "threshold", "inverted threshold", "exponential curve", "table"};
    for (long i = 0; i < 6; ++i) {
        EXPECT_EQ(atom_getsym(items + i), gensym(items_expected[i]));
        EXPECT_TRUE(enabled[i]);
    }
    // Index 5 is "table", the mode left by the last row of the loop above.
    EXPECT_EQ(current, 5);
    // The menu call hands over both arrays, and the caller frees them.
    sysmem_freeptr(items);
    sysmem_freeptr(enabled);
    EXPECT_EQ(cell(table, "interp", row_named(table, "voice")), "255") << "a branch row's interp";
    EXPECT_EQ(component(table, "interp", amp), 5);
    EXPECT_EQ(component(table, "active", amp), 1);
    EXPECT_EQ(component(table, "data", amp), 2);
}

TEST_F(Windows, EditsReachTheClientThroughTheVaultry) {
    load(kPatch);
    t_object* table = open("clientwindow");
    ASSERT_NE(table, nullptr);
    // The same row pointer serves for every edit below, so these edits must leave the client's
    // item in place.
    void* freq = row_named(table, "freq");
    edit(table, "data", freq, "1 2 3");
    EXPECT_EQ(value("obj-3/obj-1"), "1 2 3") << "three numbers go to that client";
    EXPECT_EQ(text(table, "data", freq), "1 2 3");
    edit(table, "active", freq, "0");
    EXPECT_EQ(cell(table, "active", freq), "0");
    edit(table, "priority", freq, "7");
    EXPECT_EQ(text(table, "priority", freq), "7");
    // A mode that uses an extra datum is set first, so that the 1.5 typed next has a cell to show
    // in. Going back to mode 0 then has something to empty.
    edit(table, "interp", freq, "4");
    EXPECT_EQ(((t_pattritem*)freq)->interp, PATTR_POW) << "the menu's exponential curve is mode 4";
    edit(table, "interp_arg", freq, "1.5");
    EXPECT_EQ(text(table, "interp_arg", freq), "1.50");
    edit(table, "interp", freq, "0");
    EXPECT_EQ(text(table, "interp_arg", freq), "") << "mode none empties the extra datum at once";
    // The menu runs from 0 to 5, so 9 lies outside it and must fall back to PATTR_OFF.
    edit(table, "interp", freq, "9");
    EXPECT_EQ(((t_pattritem*)freq)->interp, PATTR_OFF) << "an index off the menu is none";
}

// The interpolation settings are saved with the patcher, so an edit of either in the window
// marks it changed (with "dirty" on), as the "interp" message does.
TEST_F(Windows, InterpEditsMarkThePatcherChanged) {
    load(kPatch);
    send("obj-1", "dirty 1");
    t_object* table = open("clientwindow");
    ASSERT_NE(table, nullptr);
    void* freq = row_named(table, "freq");
    struct Row {
        const char* column;
        const char* value;
    };
    // The mode goes first: index 2 is the threshold, and 0.25 is then its argument.
    for (const Row& r : {Row{"interp", "2"}, Row{"interp_arg", "0.25"}}) {
        // Cleared before each edit, so the mark found afterwards comes from that edit and not from
        // the one before.
        jpatcher_set_dirty(p, 0);
        edit(table, r.column, freq, r.value);
        EXPECT_EQ(jpatcher_get_dirty(p), 1) << r.column;
    }
    // An exact comparison works here because 0.25 has an exact float form.
    EXPECT_EQ(((t_pattritem*)freq)->interparg, 0.25f);
}

TEST_F(Windows, AValueHoldingSeparatorsShowsAsTextAndStaysStored) {
    load(kPatch);
    send("obj-2", "set 1");
    t_object* table = open("clientwindow");
    ASSERT_NE(table, nullptr);
    void* amp = row_named(table, "amp");
    // The quotes make the semicolon and the comma plain symbols, giving four atoms. The cell's
    // text must escape them with backslashes, or reading that text again would split the message
    // there; the stored value has no backslashes.
    edit(table, "data", amp, "a \";\" \",\" $1");
    EXPECT_EQ(text(table, "data", amp), "a \\; \\, $1") << "the text reads back as the same atoms";
    EXPECT_EQ(value("obj-2"), "a ; , $1") << "showing the value leaves it as it was";
}

TEST_F(Windows, AClosedWindowPatcherLetsTheVaultryOpenANewOne) {
    load(kPatch);
    ASSERT_NE(open("clientwindow"), nullptr);
    t_object* w = v_->cwin;
    object_free(window_patcher(w));   // as its window closing frees it
    // A pointer left behind here would be used by the next open(), which asks cwin for its viewer.
    EXPECT_EQ(v_->cwin, nullptr) << "the window object went with its patcher";
    t_object* table = open("clientwindow");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(rows(table).size(), 4u);
}

TEST_F(Windows, AForgottenClientLeavesTheRows) {
    load(kPatch);
    t_object* table = open("clientwindow");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(rows(table).size(), 4u);
    // Puts q ahead of freq, which fixes the order expected below.
    send("obj-1", "priority voice::q -1");
    jpatcher_deleteobj(p, box("obj-2"));
    // The rows are read after the queue has run, by which time the deleted amp must be out of the
    // table.
    vtest::run_queue();
    EXPECT_EQ(column(table, "name"), (Lines{"voice", "q", "freq"}));
}

// ---------------------------------------------------------------- the storage window

TEST_F(Windows, SlotColumnsTakeTheirPlaceByNumber) {
    load(kPatch);
    send("obj-1", "store 2");
    send("obj-1", "store 8");
    t_object* table = open("storagewindow");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(object_classname(table), gensym("pattrwin_storage"));
    EXPECT_EQ(window_title(v_->swin), gensym("Storage Slots [synth]"));
    EXPECT_EQ(column_names(table), (std::vector<std::string>{"active", "name", "2", "8"}));
    // The window is already open, so 5 has to go in between 2 and 8, and the 9 stored next goes to
    // the end. The columns are read straight after each message, with no run of the queue in this
    // test.
    send("obj-1", "store 5");
    EXPECT_EQ(column_names(table), (std::vector<std::string>{"active", "name", "2", "5", "8"}));
    send("obj-1", "store 9");
    EXPECT_EQ(column_names(table), (std::vector<std::string>{"active", "name", "2", "5", "8", "9"}));
    send("obj-1", "delete 5");
    EXPECT_EQ(column_names(table), (std::vector<std::string>{"active", "name", "2", "8", "9"}));
}

TEST_F(Windows, SlotLabelsShowNameAndLock) {
    load(kPatch);
    send("obj-1", "store 3");
    send("obj-1", "store 4");
    send("obj-1", "slotname 3 intro");
    send("obj-1", "lock 3 1");
    t_object* table = open("storagewindow");
    ASSERT_NE(table, nullptr);
    // Brackets around the number stand for the lock, and a name follows after a colon. Slot 4 has
    // neither yet, so its label is the bare number.
    EXPECT_EQ(label(table, "3"), "[3]: intro");
    EXPECT_EQ(label(table, "4"), "4");
    send("obj-1", "slotname 4 verse");
    EXPECT_EQ(label(table, "4"), "4: verse") << "a later name relabels the open column";
}

TEST_F(Windows, StoredCellsShowTheSlotsAndAnEditChangesALaterRecall) {
    load(kPatch);
    send("obj-2", "5");
    send("obj-1", "store 1");
    send("obj-2", "6");
    send("obj-1", "store 2");
    t_object* table = open("storagewindow");
    ASSERT_NE(table, nullptr);
    void* amp = row_named(table, "amp");
    EXPECT_EQ(text(table, "1", amp), "5");
    EXPECT_EQ(text(table, "2", amp), "6");
    EXPECT_EQ(text(table, "1", row_named(table, "voice")), "") << "a branch row holds nothing";
    EXPECT_EQ(component(table, "1", amp), 2);
    // Cleared because the stores above may have set it; what is found after the edit is then the
    // edit's doing.
    v_->datamodified = 0;
    edit(table, "1", amp, "42");
    EXPECT_EQ(cell(table, "1", amp), "42");
    EXPECT_TRUE(v_->datamodified) << "an edit in the window leaves the data to be written";
    // The client last received 6, so the 42 read after this recall can only have come from the
    // edited slot.
    send("obj-1", "1");
    EXPECT_EQ(value("obj-2"), "42");
}

// Counts the changes of the "valueof" attribute (the parameter's value) of the object it listens to.
long s_heard = 0;
// Runs for each notification from the object the hearer is attached to. For "attr_modified" the
// data is the attribute object, which is asked for its name, so changes of other attributes are
// not counted. The null test on data has to come before that question.
void* hearer_notify(t_object*, t_symbol*, t_symbol* msg, void*, void* data) {
    if (msg == gensym("attr_modified") && data && object_method(data, gensym("getname")) == gensym("valueof")) ++s_heard;
    return nullptr;
}
t_object* hearer_new() {
    // The static is set up on the first call, so the class is registered once however many hearers
    // are made. The caller owns the object returned, and detaches and frees it.
    static t_class* c = [] {
        t_class* k = class_new("vaultrytest_hearer", nullptr, nullptr, (long)sizeof(t_object), nullptr, 0);
        class_addmethod(k, (method)hearer_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return (t_object*)object_alloc(c);
}

// The parameter's initial value of a vaultry (its storage dictionary) as JSON text.
std::string initial_json(t_object* v) {
    long ac = 0;
    t_atom* av = nullptr;
    object_attr_attr_getvalueof(v, gensym("valueof"), gensym("parameter_initial"), &ac, &av);
    // The JSON text is made before the atoms are freed. No atoms, or a first atom that is not an
    // object, gives an empty text; the count is tested first, as there may be no atom to look at.
    std::string r = ac > 0 && atom_gettype(av) == A_OBJ ? keltest::json_of((t_dictionary*)atom_getobj(av)) : "";
    sysmem_freeptr(av);
    return r;
}

// With "parameter_enable" on the vaultry's parameter holds its slots: an edit of a stored cell
// changes that value, so the parameter takes it in as it does after a store, and with
// "paraminitmode" as its initial value.
TEST_F(Windows, AStoredCellEditReachesTheParameterSystem) {
    // Comes before the load, so the parameter system is ready when the vaultry is made with
    // "parameter_enable" on.
    parameter_init();
    load({{"obj-1", "vaultry synth @parameter_enable 1 @paraminitmode 1", "", {}}, {"obj-2", "pattr amp", "", {}}});
    send("obj-2", "5");
    t_object* hearer = hearer_new();
    object_attach_byptr(hearer, obj("obj-1"));
    // Whatever was heard up to here is dropped, so the count of 1 below stands for the store
    // alone. The same reset before the edit separates the two.
    s_heard = 0;
    send("obj-1", "store 1");
    EXPECT_EQ(s_heard, 1) << "a store sets the parameter's value";
    t_object* table = open("storagewindow");
    ASSERT_NE(table, nullptr);
    s_heard = 0;
    edit(table, "1", row_named(table, "amp"), "42");
    EXPECT_EQ(s_heard, 1) << "an edit in the window sets it too";
    EXPECT_NE(initial_json(obj("obj-1")).find("42"), std::string::npos)
        << "with paraminitmode the edited slots become the initial value: " << initial_json(obj("obj-1"));
    EXPECT_TRUE(v_->datamodified);
    send("obj-1", "1");
    EXPECT_EQ(value("obj-2"), "42");
    // The hearer is detached before it is freed, so the vaultry has no freed listener left to
    // notify.
    object_detach_byptr(hearer, obj("obj-1"));
    object_free(hearer);
}

// A copy into a new slot shows that slot's column in an open storage window, from this
// vaultry's own slot or another vaultry's.
TEST_F(Windows, ACopiedSlotShowsItsColumn) {
    // A copy message, the column it must add and the amp value shown there. A target of 0 takes a
    // free slot: with just slot 1 stored, that is 2. The last case copies slot 4 of the inner
    // vaultry, whose amp holds 77, into slot 7.
    struct Case {
        const char* copy;
        const char* column;
        const char* value;
    } cases[] = {{"copy 1 5", "5", "5"}, {"copy 1 0", "2", "5"}, {"copy inner::there 4 7", "7", "77"}};
    for (const Case& c : cases) {
        // Loaded afresh for each case, so the expected columns are slot 1 and the copy, with none
        // left from the case before.
        load({{"obj-1", "vaultry synth", "", {}},
              {"obj-2", "pattr amp", "", {}},
              {"obj-3", "p inner", "", {{"obj-1", "vaultry there", "", {}}, {"obj-2", "pattr amp", "", {}}}}});
        send("obj-2", "5");
        send("obj-1", "store 1");
        send("obj-3/obj-2", "77");
        send("obj-3/obj-1", "store 4");
        t_object* table = open("storagewindow");
        ASSERT_NE(table, nullptr) << c.copy;
        send("obj-1", c.copy);
        EXPECT_EQ(column_names(table), (std::vector<std::string>{"active", "name", "1", c.column})) << c.copy;
        EXPECT_EQ(text(table, c.column, row_named(table, "amp")), c.value) << c.copy;
        send("obj-1", "storage_close");
        // The next round's load makes another vaultry, so the old pointer is dropped. After the
        // last case this also makes TearDown skip its closing messages.
        v_ = nullptr;
    }
}

TEST_F(Windows, LoadingIntoALockedSlotKeepsItsDataInTheStorageWindow) {
    load(kPatch);
    send("obj-2", "1");
    send("obj-1", "store 3");
    send("obj-1", "lock 3 1");
    t_object* table = open("storagewindow");
    ASSERT_NE(table, nullptr);
    // Both slots carry new data, 33 for the locked slot 3 and 55 for slot 5, which does not exist
    // yet. The two outcomes, kept and taken in, are thus told apart in one load. The entry for 3
    // says nothing of a lock, yet the label must still show one.
    t_dictionary* d = dictionary_fromjson(
        "{\"vaultry\":{\"name\":\"synth\",\"slots\":{"
        "\"3\":{\"id\":3,\"data\":{\"amp\":[33]}},\"5\":{\"id\":5,\"data\":{\"amp\":[55]}}}}}");
    ASSERT_NE(d, nullptr);
    object_method(obj("obj-1"), gensym("json_parse"), d);
    // The dictionary remains the test's own after the call, so it is freed here.
    object_free(d);
    EXPECT_EQ(column_names(table), (std::vector<std::string>{"active", "name", "3", "5"}));
    EXPECT_EQ(label(table, "3"), "[3]");
    void* amp = row_named(table, "amp");
    EXPECT_EQ(text(table, "3", amp), "1") << "the locked slot keeps its own data";
    EXPECT_EQ(text(table, "5", amp), "55");
}

// Allows for rounding, since the expected colours are worked out here apart from the table's own
// arithmetic.
bool near(const t_jrgba& a, const t_jrgba& b) {
    return std::abs(a.red - b.red) < 1e-6 && std::abs(a.green - b.green) < 1e-6 && std::abs(a.blue - b.blue) < 1e-6 &&
           std::abs(a.alpha - b.alpha) < 1e-6;
}

TEST_F(Windows, TheRecalledSlotsAreTintedByTheFractionAndItalicBetweenSlots) {
    load(kPatch);
    send("obj-2", "1");
    send("obj-1", "store 1");
    send("obj-2", "2");
    send("obj-1", "store 2");
    send("obj-1", "store 3");
    t_object* table = open("storagewindow");
    ASSERT_NE(table, nullptr);
    void* amp = row_named(table, "amp");
    // For an untinted cell, brgba is the background of odd rows (parity 1) and brgba2 that of even
    // rows (parity 0).
    const t_jrgba tint = attr_colour(table, "frgba3"), bg = attr_colour(table, "brgba"), bg2 = attr_colour(table, "brgba2");
    // Goes from the tint at 0 to brgba at 1, with alpha fixed at 1. With a tint red of 1 and a
    // background red of 0, mix(0.25) has a red of 0.75. Tinted cells blend towards brgba in even
    // rows too, although untinted even rows show brgba2.
    auto mix = [&](double f) {
        return t_jrgba{tint.red + f * (bg.red - tint.red), tint.green + f * (bg.green - tint.green),
                       tint.blue + f * (bg.blue - tint.blue), 1};
    };
    // The fraction is the distance from slot 1 towards slot 2, so column 1 is expected at
    // mix(0.25) and column 2 at 1 - 0.25, mix(0.75).
    send("obj-1", "recall 1 2 0.25");
    EXPECT_TRUE(near(colour(table, "1", amp, 0), mix(0.25))) << "75% tint, 25% background";
    EXPECT_TRUE(near(colour(table, "2", amp, 0), mix(0.75))) << "25% tint";
    t_jrgba odd = colour(table, "1", amp, 1), even = mix(0.25);
    // An odd row multiplies red, green and blue by 0.9 and leaves alpha at 1.
    EXPECT_TRUE(near(odd, {even.red * 0.9, even.green * 0.9, even.blue * 0.9, 1})) << "odd rows darker";
    EXPECT_TRUE(near(colour(table, "3", amp, 1), bg));
    EXPECT_TRUE(near(colour(table, "3", amp, 0), bg2));
    EXPECT_EQ(style(table, "1", amp), 2);
    EXPECT_EQ(style(table, "2", amp), 2);
    EXPECT_EQ(style(table, "3", amp), 0);
    EXPECT_EQ(style(table, "name", amp), 0);
    send("obj-1", "recall 1 2 1.");
    EXPECT_EQ(style(table, "1", amp), 0) << "at fraction 1 neither is italic";
    EXPECT_EQ(style(table, "2", amp), 0);
    send("obj-1", "3");
    EXPECT_TRUE(near(colour(table, "3", amp, 0), tint)) << "a plain recall tints its column";
    EXPECT_EQ(style(table, "3", amp), 0);
    // Slot 3 was stored while amp held 2, so 9 makes the client differ from the slot last
    // recalled.
    send("obj-2", "9");
    EXPECT_EQ(style(table, "3", amp), 2) << "italic while the clients differ from the slot";
    send("obj-1", "delete 3");
    EXPECT_TRUE(near(colour(table, "2", amp, 0), bg2)) << "removing the current slot clears the tint";
}

TEST_F(Windows, ColumnCluesNameEveryColumn) {
    load(kPatch);
    // Gives the storage window a column "1" to ask about. Its clue is the general "Storage Slot",
    // not the column's own label.
    send("obj-1", "store 1");
    struct Row {
        const char* window;
        const char* column;
        const char* label;
    };
    for (Row r : {Row{"clientwindow", "interp_arg", "Interpolation Extra Data"}, Row{"clientwindow", "data", "Client Data"},
                  Row{"storagewindow", "active", "Active"}, Row{"storagewindow", "1", "Storage Slot"}}) {
        t_object* table = open(r.window);
        ASSERT_NE(table, nullptr);
        // Both come back through pointers, the label and the longer text. They start as null, so a
        // column without a clue fails the checks.
        const char *l = nullptr, *t = nullptr;
        object_method(table, gensym("columnclue"), gensym(r.column), &l, &t);
        ASSERT_NE(l, nullptr) << r.column;
        EXPECT_STREQ(l, r.label);
        EXPECT_NE(t, nullptr);
    }
}

} // namespace
