// The table view model and its columns against recording views: defaults, what each
// change tells the views (and that an unchanged value tells nothing), the replay when a
// view opens, sections, rows, selection requests and redraws from any thread.
#include "tests/ui/widgets/dataview/dataview_fixture.h"

#include "data/dictionary.h"
#include "sched/kel_sched.h"
#include "tests/support/held_time.h"

#include <atomic>
#include <thread>

using namespace dvtest;
using Lines = std::vector<std::string>;

namespace {

// Gives each test a fresh model and its own recording views. The member views is built before
// SetUp runs, so the factory is in place before anything opens, and it is destroyed after TearDown
// has freed the model. By then modelGone has cleared each fake's dv, so the FakeViews destructor
// skips its patcherinvis calls instead of reaching into a freed model.
class Dataview : public DataviewTest {
protected:
    void SetUp() override {
        dv = jdataview_new();
        ASSERT_NE(dv, nullptr);
    }
    void TearDown() override {
        // TearDown runs even when the assertion in SetUp fails, and dv is null then. A test that
        // frees a model of its own must not free this one, or it would be freed twice.
        if (dv) object_free(dv);
    }
    t_jdataview* dv = nullptr;
    FakeViews views;
};

TEST_F(Dataview, NewModelDefaults) {
    EXPECT_EQ(jdataview_numsections(dv), 1);
    t_jdv_section* s = jdataview_getnthsection(dv, 0);
    EXPECT_STREQ(jdataview_section_getname(dv, s)->s_name, "default");
    EXPECT_EQ(jdataview_section_isopen(dv, s), 1);
    EXPECT_EQ(jdataview_section_headervisible(dv, s), 0);
    EXPECT_EQ(jdataview_getnumrows(dv), 0);
    EXPECT_EQ(jdataview_getnumcolumns(dv), 0);
    EXPECT_EQ(jdataview_getheight(dv), 18);
    EXPECT_EQ(jdataview_getfontsize(dv), 14);
    EXPECT_EQ(jdataview_getcolumnheaderheight(dv), 22);
    EXPECT_EQ(jdataview_getdrawgrid(dv), 1);
    EXPECT_EQ(jdataview_getkeyfocusable(dv), 1);
    EXPECT_EQ(jdataview_getdrawheadertopline(dv), 1);
    EXPECT_EQ(jdataview_getdrawheaderbottomline(dv), 0);
    // The nines are a marker: the getter returns 0 while no border colour is set, and red must
    // still be 9 afterwards.
    t_jrgba c{9, 9, 9, 9};
    EXPECT_EQ(jdataview_getbordercolor(dv, &c), 0);
    EXPECT_EQ(c.red, 9) << "nothing written before a border colour is set";
    EXPECT_EQ(jdataview_getselectedrows(dv), nullptr) << "no view";
    EXPECT_EQ(jdataview_getsortcolumn(dv), 0);
    double a = 0;
    // Without a view there is nothing to ask for scroll values, and the result is -1; with a view
    // that answers it is 0, as the selection and scroll test checks.
    EXPECT_EQ(jdataview_getvertscrollvalues(dv, &a, &a, &a, &a), -1);
}

// The replay in its order, then the pending sort column, which is then forgotten.
TEST_F(Dataview, OpeningAViewReplaysTheStateThenThePendingSort) {
    jdataview_addcolumn(dv, gensym("name"), nullptr);
    // No view is open yet, so the request has to be held by the model until one arrives.
    jdataview_sortcolumn(dv, gensym("name"), 0);
    jdataview_setusecharheightfont(dv, 1);
    jdataview_setscrollvisible(dv, 0, 1);
    FakeView* v = views.open(dv);
    ASSERT_NE(v, nullptr);
    // The order is part of the check. "scrollbars 0 1" carries the two arguments of
    // jdataview_setscrollvisible, vertical off and horizontal on, and the held sort comes last,
    // after the view has been told the rest of the state.
    EXPECT_EQ(v->take(), (Lines{"usecharheight", "patchervis", "rowheightchanged", "fontnamechanged", "fontsizechanged",
                                "canselectchanged", "update", "keyfocuschanged", "borderchanged", "scrollbars 0 1",
                                "sortcolumn name"}));
    FakeView* w = views.open(dv);
    Lines second = w->take();
    EXPECT_EQ(std::count(second.begin(), second.end(), "sortcolumn name"), 0) << "the pending sort went to the first view";
    EXPECT_EQ(jcolumn_getname(jdataview_getnamedcolumn(dv, gensym("name")))->s_name, std::string("name"));
}

// Each setter of the table: a change sends its notification (or none), the same value nothing.
TEST_F(Dataview, SettersNotifyOnlyOnChange) {
    FakeView* v = views.open(dv);
    // Drops the lines of the opening replay, so that the comparisons below see only what a setter
    // caused.
    v->take();
    t_jrgba red{1, 0, 0, 1};
    struct Case {
        const char* what;
        void (*set)(t_jdataview*);
        Lines once;
    } cases[] = {
        {"height", [](t_jdataview* d) { jdataview_setheight(d, 25); }, {"rowheightchanged"}},
        {"header height", [](t_jdataview* d) { jdataview_setcolumnheaderheight(d, 30); }, {"columnheaderheightchanged"}},
        {"row colour 1", [](t_jdataview* d) { t_jrgba c{1, 0, 0, 1}; jdataview_setrowcolor1(d, &c); }, {"rowcolorchanged"}},
        {"row colour 2", [](t_jdataview* d) { t_jrgba c{0, 1, 0, 1}; jdataview_setrowcolor2(d, &c); }, {"rowcolorchanged"}},
        {"select colour", [](t_jdataview* d) { t_jrgba c{0, 0, 1, 1}; jdataview_setselectcolor(d, &c); }, {"rowcolorchanged"}},
        {"border colour", [](t_jdataview* d) { t_jrgba c{0.5, 0, 0, 1}; jdataview_setbordercolor(d, &c); }, {"borderchanged"}},
        {"border thickness", [](t_jdataview* d) { jdataview_setborderthickness(d, 2); }, {"borderchanged"}},
        {"key focus", [](t_jdataview* d) { jdataview_setkeyfocusable(d, 0); }, {"keyfocuschanged"}},
        {"select multiple", [](t_jdataview* d) { jdataview_setcanselectmultiple(d, 5); }, {"canselectchanged"}},
        {"font name", [](t_jdataview* d) { jdataview_setfontname(d, gensym("DejaVu Sans Mono")); }, {"fontnamechanged"}},
        {"font size", [](t_jdataview* d) { jdataview_setfontsize(d, 11); }, {"fontsizechanged"}},
        {"gradient", [](t_jdataview* d) { jdataview_setusegradient(d, 1); }, {}},
        {"grid", [](t_jdataview* d) { jdataview_setdrawgrid(d, 0); }, {}},
    };
    // The cases run on one model, one after another, so a new case needs a value that differs from
    // the default and from what earlier cases left. Height goes from 18 to 25 and logs one line;
    // setting 25 again must log none. "select multiple" passes 5, which is stored as 1, and the
    // second 5 must compare equal to that stored 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set(dv);
        EXPECT_EQ(v->take(), c.once);
        c.set(dv);
        EXPECT_EQ(v->take(), Lines{}) << "the same value again";
    }
    // The variable starts with blue at 0, so reading 1 proves that the getter filled in the select
    // colour set in the loop.
    jdataview_getselectcolor(dv, &red);
    EXPECT_EQ(red.blue, 1);
    EXPECT_EQ(jdataview_getcanselectmultiple(dv), 1) << "flags are stored as 0 or 1";
    t_jrgba b{};
    // The return value now says a colour is set, where a new model answered 0.
    EXPECT_EQ(jdataview_getbordercolor(dv, &b), 1);
    EXPECT_EQ(b.red, 0.5);
}

TEST_F(Dataview, ColumnsDefaultsIdsAndNotifications) {
    FakeView* v = views.open(dv);
    v->take();
    t_jcolumn* a = jdataview_addcolumn(dv, gensym("a"), nullptr);
    t_jcolumn* c = jdataview_addcolumn(dv, gensym("c"), nullptr);
    // The third argument names the column to go in front of. After a and c, placing b before c
    // gives a, b, c; h names a column that doesn't exist and goes to the end, so b has index 1 and
    // h index 3.
    t_jcolumn* b = jdataview_addcolumn(dv, gensym("b"), gensym("c"));
    t_jcolumn* h = jdataview_addcolumn_hidden(dv, gensym("h"), gensym("nosuch"));
    EXPECT_EQ(v->take(), (Lines{"columnadded a", "columnadded c", "columnadded b", "columnadded_hidden h"}));
    EXPECT_EQ(jdataview_colname2index(dv, gensym("b")), 1) << "placed before c";
    EXPECT_EQ(jdataview_colname2index(dv, gensym("h")), 3) << "unknown before-name appends";
    EXPECT_EQ(jcolumn_getwidth(a), 50);
    EXPECT_EQ(jcolumn_getminwidth(a), 50);
    EXPECT_EQ(jcolumn_getmaxwidth(a), 100);
    EXPECT_EQ(jcolumn_getsortable(a), 1);
    EXPECT_EQ(jcolumn_getdraggable(a), 1);
    EXPECT_EQ(jcolumn_getvisible(a), 1);
    EXPECT_EQ(jcolumn_getvisible(h), 0);
    EXPECT_EQ(jcolumn_gethideable(a), 0);
    EXPECT_STREQ(jcolumn_getlabel(a)->s_name, "");
    EXPECT_EQ(jcolumn_getinsertbefore(b), gensym("c"));
    // Ids are unique across models.
    t_jdataview* other = jdataview_new();
    // The name "a" is used in both models on purpose of the check: equal names must still get
    // different ids.
    t_jcolumn* o = jdataview_addcolumn(other, gensym("a"), nullptr);
    for (t_jcolumn* x : {a, b, c, h}) EXPECT_NE(jcolumn_getid(x), jcolumn_getid(o));
    object_free(other);
    EXPECT_EQ(jdataview_id2column(dv, jcolumn_getid(b)), b);
    // An unknown name gives -1 as its id, so a caller must test for that before using the result
    // as a column.
    EXPECT_EQ(jdataview_colname2id(dv, gensym("nosuch")), -1);
    EXPECT_EQ(jdataview_id2colname(dv, jcolumn_getid(c)), gensym("c"));

    struct Case {
        const char* what;
        void (*set)(t_jcolumn*);
        const char* note;  // null: stored only
    } cases[] = {
        {"width", [](t_jcolumn* x) { jcolumn_setwidth(x, 70); }, "columnwidthchanged a"},
        {"max width", [](t_jcolumn* x) { jcolumn_setmaxwidth(x, 200); }, "columnminmaxchanged a"},
        {"min width", [](t_jcolumn* x) { jcolumn_setminwidth(x, 20); }, "columnminmaxchanged a"},
        {"label", [](t_jcolumn* x) { jcolumn_setlabel(x, gensym("A")); }, "columnnamechanged a"},
        {"sortable", [](t_jcolumn* x) { jcolumn_setsortable(x, 0); }, "sortablechanged a"},
        {"draggable", [](t_jcolumn* x) { jcolumn_setdraggable(x, 0); }, "draggablechanged a"},
        {"hideable", [](t_jcolumn* x) { jcolumn_sethideable(x, 1); }, "hideablechanged a"},
        {"hidden", [](t_jcolumn* x) { jcolumn_setvisible(x, 0); }, "visibilitychanged a"},
        {"numeric", [](t_jcolumn* x) { jcolumn_setnumeric(x, 1); }, nullptr},
    };
    // Each setter runs twice on column a: the first call must log its one line, or none where note
    // is null, and the second must log nothing. The changes add up from case to case; the width of
    // 70 lies within the default limits of 50 to 100 and still within 20 to 200 once both limits
    // have moved.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.set(a);
        EXPECT_EQ(v->take(), k.note ? Lines{k.note} : Lines{});
        k.set(a);
        EXPECT_EQ(v->take(), Lines{}) << "unchanged";
    }
    jcolumn_setvisible(h, 1);
    EXPECT_EQ(v->take(), (Lines{"visibilitychanged h"}));
    // A checkbox name makes the column a component column and also numeric. Passing null takes
    // both back to 0, and the return value follows the new state.
    EXPECT_EQ(jcolumn_setcheckbox(c, gensym("tick")), 1);
    EXPECT_EQ(jcolumn_getcomponent(c), 1);
    EXPECT_EQ(jcolumn_getnumeric(c), 1);
    EXPECT_EQ(jcolumn_setcheckbox(c, nullptr), 0);
    EXPECT_EQ(jcolumn_getcomponent(c), 0);
    EXPECT_EQ(jcolumn_getnumeric(c), 0);
    // The symbol is passed to the view as it is. FakeView adds a column name only for the
    // notifications it knows, so the line is the bare word.
    jcolumn_update(b, gensym("anything"));
    EXPECT_EQ(v->take(), (Lines{"anything"}));
    jdataview_deletecolumn(dv, b);
    EXPECT_EQ(v->take(), (Lines{"columndeleted b"}));
    EXPECT_EQ(jdataview_getnamedcolumn(dv, gensym("b")), nullptr);
    EXPECT_EQ(jdataview_getnumcolumns(dv), 3);
    // The header's order wins when the view has one.
    v->headerOrder = {jcolumn_getid(c), jcolumn_getid(a)};
    // The header lists c and a, so index 0 is c although the model's order is now a, c, h. Index 2
    // lies past the header's two entries, where FakeView answers 0, and the model's own third
    // column, h, is used.
    EXPECT_EQ(jdataview_getnthcolumn(dv, 0), c);
    EXPECT_EQ(jdataview_getnthcolumn(dv, 2), h) << "past the header: the model's order";
}

TEST_F(Dataview, ColumnWidthsSaveAndRestore) {
    FakeView* v = views.open(dv);
    t_jcolumn* a = jdataview_addcolumn(dv, gensym("a"), nullptr);
    t_jcolumn* b = jdataview_addcolumn(dv, gensym("b"), nullptr);
    jcolumn_setwidth(a, 80);
    // A hidden column is saved with width 0 whatever width it has, which is why b reads 0 below
    // while a reads 80.
    jcolumn_setvisible(b, 0);
    t_dictionary* d = nullptr;
    jdataview_savecolumnwidths(dv, &d);
    ASSERT_NE(d, nullptr);
    t_atom_long w = -1;
    dictionary_getlong(d, gensym("a"), &w);
    EXPECT_EQ(w, 80);
    dictionary_getlong(d, gensym("b"), &w);
    EXPECT_EQ(w, 0);
    // The dictionary was created by the save call, since d went in as null, and the caller has to
    // free it.
    object_free(d);
    v->take();
    d = dictionary_new();
    // On restoring, 0 hides a column and another width shows it. So a becomes hidden, b becomes
    // visible at 60, and "zz", which matches no column, is passed over without a line.
    dictionary_appendlong(d, gensym("a"), 0);
    dictionary_appendlong(d, gensym("b"), 60);
    dictionary_appendlong(d, gensym("zz"), 90);
    jdataview_restorecolumnwidths(dv, d);
    object_free(d);
    EXPECT_EQ(jcolumn_getvisible(a), 0);
    EXPECT_EQ(jcolumn_getvisible(b), 1);
    EXPECT_EQ(jcolumn_getwidth(b), 60);
    // Column a gets no width notification: its 0 is taken as hidden and not as a new width. For b
    // the visibility is reported before the width.
    EXPECT_EQ(v->take(), (Lines{"visibilitychanged a", "visibilitychanged b", "columnwidthchanged b"}));
}

TEST_F(Dataview, SectionsAndRows) {
    FakeView* v = views.open(dv);
    v->take();
    void* rows[] = {R(1), R(2), R(3)};
    jdataview_addrows(dv, 3, rows);
    EXPECT_EQ(v->take(), (Lines{"numrowschanged"})) << "one notification for many rows";
    t_jdv_section* s1 = jdataview_newsection(dv, "more", nullptr, nullptr, 1, 1);
    EXPECT_EQ(v->take(), Lines{}) << "a new section is silent";
    jdataview_addrowtosection(dv, s1, R(10));
    // Goes in front of the first section's rows, which are then R(0) to R(3), so R(3) has index 3.
    // R(0) is a null pointer, yet it counts as a row: four here and one in s1 make the five below.
    jdataview_insertrow(dv, 0, R(0));
    EXPECT_EQ(jdataview_getnumrows(dv), 5);
    t_jdv_section* s = nullptr;
    // The result is an index within the row's own section, not within the whole table, so it means
    // little without the section written to s.
    EXPECT_EQ(jdataview_row2id(dv, R(10), &s), 0);
    EXPECT_EQ(s, s1);
    EXPECT_EQ(jdataview_row2id(dv, R(3), &s), 3);
    EXPECT_EQ(s, jdataview_getnthsection(dv, 0));
    // Set to s1 beforehand so the check shows that s is overwritten. An unknown row yields index 0
    // and the first section, which is also the answer for a row that really is first there, so the
    // result alone can't tell a caller that a row is missing.
    s = s1;
    EXPECT_EQ(jdataview_row2id(dv, R(99), &s), 0) << "a row in no section";
    EXPECT_EQ(s, jdataview_getnthsection(dv, 0));
    EXPECT_EQ(jdataview_id2row(dv, s1, 0), R(10));
    EXPECT_EQ(jdataview_id2row(dv, s1, 1), nullptr);
    v->take();

    // The same open state changes nothing and keeps the selection.
    v->selection = {{jdataview_getnthsection(dv, 0), R(2)}, {s1, R(10)}};
    jdataview_section_setopen(dv, s1, 1);
    EXPECT_EQ(v->take(), Lines{});
    // A change of openness makes the view recount its rows, then the selection is rebuilt: cleared
    // once and each row added back, since selecting "alone" would drop the one before. R(2) is at
    // index 2 because R(0) was put in front, and R(10) is selected again although its section is
    // now closed.
    jdataview_section_setopen(dv, s1, 0);
    EXPECT_EQ(v->take(), (Lines{"numrowschanged", "deselectall", "select s0 2 adding", "select s1 0 adding"}));
    char* open = nullptr;
    // Allocates one byte per section plus a spare zero, so three bytes for two sections. The
    // caller owns the array, may edit it and hand it back, and frees it with sysmem_freeptr.
    jdataview_getsectionopenness(dv, &open);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open[0], 1);
    EXPECT_EQ(open[1], 0);
    EXPECT_EQ(open[2], 0) << "one spare byte";
    open[1] = 1;
    jdataview_setsectionopenness(dv, open);
    sysmem_freeptr(open);
    EXPECT_EQ(jdataview_section_isopen(dv, s1), 1);

    // getallrows gives the last section's rows in the view's order.
    void** all = jdataview_getallrows(dv);
    ASSERT_NE(all, nullptr);
    // The array ends with a null pointer and is the caller's to free. Only R(10) precedes the end,
    // though the table holds five rows, because s1 is the last section.
    EXPECT_EQ(all[0], R(10));
    EXPECT_EQ(all[1], nullptr);
    sysmem_freeptr(all);

    jdataview_scrolltotop(dv);
    jdataview_scrolltosection(dv, s1);
    v->take();
    // Removes the added section along with the rows, so s1 must not be used after this. The views
    // get one notification for the whole clear.
    jdataview_clear(dv);
    EXPECT_EQ(v->take(), (Lines{"numrowschanged"}));
    EXPECT_EQ(jdataview_numsections(dv), 1);
    EXPECT_EQ(jdataview_getnumrows(dv), 0);
}

// Two sections have to go here. A loop that stepped over the next entry after removing one would
// still pass with two sections but leave two out of three. The last section is created closed, so
// openness must not matter either.
TEST_F(Dataview, ClearWithThreeSectionsLeavesOneEmpty) {
    jdataview_addrow(dv, R(1));
    jdataview_addrowtosection(dv, jdataview_newsection(dv, "b", nullptr, nullptr, 1, 1), R(2));
    jdataview_addrowtosection(dv, jdataview_newsection(dv, "c", nullptr, nullptr, 0, 1), R(3));
    jdataview_clear(dv);
    EXPECT_EQ(jdataview_numsections(dv), 1);
    EXPECT_EQ(jdataview_section_getnumrows(dv, jdataview_getnthsection(dv, 0)), 0);
    EXPECT_STREQ(jdataview_section_getname(dv, jdataview_getnthsection(dv, 0))->s_name, "default");
}

// The rows of two sections share references; deleting a selection that spans both
// removes each selected row from its own section and nothing else.
TEST_F(Dataview, DeletingTheSelectionTakesEachRowFromItsOwnSection) {
    FakeView* v = views.open(dv);
    void* first[] = {R(1), R(2), R(3), R(4)};
    jdataview_addrows(dv, 4, first);
    t_jdv_section* s1 = jdataview_newsection(dv, "second", nullptr, nullptr, 1, 1);
    void* second[] = {R(1), R(2), R(3), R(4)};
    jdataview_addrowstosection(dv, s1, 4, second);
    t_jdv_section* s0 = jdataview_getnthsection(dv, 0);
    // With an empty selection the call must leave all eight rows in place.
    jdataview_deleteselectedrows(dv);
    EXPECT_EQ(jdataview_getnumrows(dv), 8) << "nothing selected, nothing deleted";
    // Sets what the fake will report as selected. R(1) and R(2) also exist in s0, so a lookup by
    // reference alone would take them from the wrong section. With the section respected, s0 loses
    // only R(4) and s1 keeps R(3) and R(4).
    v->selection = {{s0, R(4)}, {s1, R(1)}, {s1, R(2)}};
    v->take();
    jdataview_deleteselectedrows(dv);
    // The selection is dropped before the views hear of the new row count, and three deletions
    // give a single "numrowschanged".
    EXPECT_EQ(v->take(), (Lines{"deselectall", "numrowschanged"}));
    EXPECT_EQ(v->getRowsForSection(s0), (std::vector<void*>{R(1), R(2), R(3)}));
    EXPECT_EQ(v->getRowsForSection(s1), (std::vector<void*>{R(3), R(4)}));
}

TEST_F(Dataview, SelectionScrollAndEditRequests) {
    t_object* pv1 = plain_object();
    t_object* pv2 = plain_object();
    t_object* pv3 = plain_object();
    // The order of opening matters below: v is the first view, which receives the plain selection
    // calls, while w can be reached by naming pv2.
    FakeView* v = views.open(dv, pv1);
    FakeView* w = views.open(dv, pv2);
    jdataview_addcolumn(dv, gensym("a"), nullptr);
    long id = jdataview_colname2id(dv, gensym("a"));
    void* rows[] = {R(5), R(6), R(7)};
    jdataview_addrows(dv, 3, rows);
    v->take();
    w->take();
    // The last argument asks for the other rows to be deselected, logged as "alone". R(6) is the
    // second of three rows, hence index 1.
    jdataview_selectrow(dv, R(6), 1);
    jdataview_selectrow(dv, R(99), 1);
    EXPECT_EQ(v->take(), (Lines{"select s0 1 alone"})) << "an unknown row selects nothing";
    EXPECT_EQ(jdataview_selectedrowcount(dv), 1);
    void** sel = jdataview_getselectedrows(dv);
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel[0], R(6));
    // The array ends with a null pointer, as the one from jdataview_getallrows does, and is freed
    // in the same way.
    EXPECT_EQ(sel[1], nullptr);
    sysmem_freeptr(sel);
    // A null row means no row: the selection is cleared and nothing is selected in its place.
    jdataview_selectrow(dv, nullptr, 0);
    EXPECT_EQ(v->take(), (Lines{"deselectall"}));
    EXPECT_EQ(w->take(), Lines{}) << "selection goes to the first view only";
    // Two scopes in one call: the row is selected only in the view of pv2, while "selectcell" goes
    // to both views. So w logs two lines and v one.
    jdataview_selectcellinview(dv, pv2, gensym("a"), R(7));
    std::string cell = "selectcell 2 " + std::to_string(id) + " s0";
    EXPECT_EQ(w->take(), (Lines{"select s0 2 alone", cell}));
    EXPECT_EQ(v->take(), (Lines{cell}));
    jdataview_forcecellvisible(dv, gensym("a"), R(7));
    EXPECT_EQ(v->take(), (Lines{"scrolltocell " + std::to_string(id) + " s0 2"}));
    jdataview_showrow(dv, R(5));
    EXPECT_EQ(v->take(), (Lines{"showrow 5"}));
    jdataview_setvertscrollvalues(dv, 30, 90);
    EXPECT_EQ(v->take(), (Lines{"vscroll 30 90"}));
    // The lines of three calls are compared at once, which shows that cell scrolling, "showrow"
    // and the vertical scroll reach the second view too, in the order of the calls.
    EXPECT_EQ(w->take(), (Lines{"scrolltocell " + std::to_string(id) + " s0 2", "showrow 5", "vscroll 30 90"}));
    double mn, mx, st, sz;
    EXPECT_EQ(jdataview_gethorizscrollvalues(dv, &mn, &mx, &st, &sz), 0);
    EXPECT_EQ(mx, 300);
    EXPECT_EQ(st, 10);
    jdataview_obscuring(dv, pv2);
    // With no patcher view named, the repaint goes to the first view only. It shows up in the log
    // of v further down, and w has just "obscuring".
    jdataview_repaintforview(dv, nullptr);
    EXPECT_EQ(w->take(), (Lines{"obscuring"}));
    // A patcher view that never opened this model gives 0, and one that did gives 1.
    EXPECT_EQ(jdataview_patcherinvis(dv, pv3), 0);
    EXPECT_EQ(jdataview_patcherinvis(dv, pv1), 1);
    EXPECT_TRUE(v->invis);
    jdataview_resort(dv);
    EXPECT_EQ(v->take(), (Lines{"repaint", "patcherinvis"})) << "a view that left hears nothing more";
    EXPECT_EQ(w->take(), (Lines{"resort"}));
    // The view w is still open on pv2 here, but TearDown frees the model before the FakeViews
    // destructor runs, so that destructor doesn't pass the freed pv2 on.
    for (t_object* o : {pv1, pv2, pv3}) object_free(o);
}

TEST_F(Dataview, EditCellArrivesAfter300msAndNotAfterTheModelWent) {
    // The model is in no patcher: its calls run on the global scheduler, driven here from a
    // time the test holds, the edits asked for inside a run at that time.
    kelsupport::HeldTime time(scheduler_getglobal());
    FakeView* v = views.open(dv);
    jdataview_addcolumn(dv, gensym("a"), nullptr);
    long id = jdataview_colname2id(dv, gensym("a"));
    jdataview_addrow(dv, R(2));
    jdataview_addrow(dv, R(3));
    v->take();
    // A second model freed before its edit arrives.
    t_jdataview* gone = jdataview_new();
    FakeView* g = views.open(gone);
    jdataview_addcolumn(gone, gensym("a"), nullptr);
    jdataview_addrow(gone, R(3));
    time.at_now([&] {
        jdataview_editcell(dv, gensym("a"), R(3));
        jdataview_editcell(gone, gensym("a"), R(3));
    });
    // The edit is still pending here, so its delayed call must be dropped with the model. The fake
    // itself stays valid, since FakeViews owns it, and g can be read to the end of the test.
    object_free(gone);
    EXPECT_TRUE(g->gone);
    g->take();
    // The two steps lie on either side of the delay: nothing may have come at 299 ms, and the edit
    // must be there by 301. The queue is run before each check, so a line can't be missed because
    // it was still waiting there.
    time.advance(299, 299);
    run_queue();
    EXPECT_EQ(v->take(), Lines{}) << "not before 300 ms";
    time.advance(2, 2);
    run_queue();
    // R(3) was added second, so its row index is 1.
    EXPECT_EQ(v->take(), (Lines{"editcell 1 " + std::to_string(id) + " s0"}));
    EXPECT_EQ(g->take(), Lines{});
}

// A thousand cell redraws before the queue runs reach each view as one "cellschanged".
TEST_F(Dataview, RedrawsCollapse) {
    FakeView* v = views.open(dv);
    FakeView* w = views.open(dv);
    jdataview_addcolumn(dv, gensym("a"), nullptr);
    jdataview_addrow(dv, R(1));
    v->take();
    w->take();
    // Two kinds of call, two thousand in all, are folded together here, and each view still gets
    // one line.
    for (int i = 0; i < 1000; ++i) jdataview_redrawcell(dv, gensym("a"), R(1));
    for (int i = 0; i < 1000; ++i) jdataview_redrawcolumn(dv, gensym(""));
    EXPECT_EQ(v->take(), Lines{}) << "nothing before the queue runs";
    run_queue();
    EXPECT_EQ(v->take(), (Lines{"cellschanged"}));
    EXPECT_EQ(w->take(), (Lines{"cellschanged"}));
    // A row in a closed section is not redrawn.
    t_jdv_section* closed = jdataview_newsection(dv, "closed", nullptr, nullptr, 0, 1);
    jdataview_addrowtosection(dv, closed, R(2));
    v->take();
    // The column and the row both exist, so only the closed section can be the reason that nothing
    // is logged.
    jdataview_redrawcell(dv, gensym("a"), R(2));
    run_queue();
    EXPECT_EQ(v->take(), Lines{});
}

TEST_F(Dataview, RowAndColumnRedrawsOnTheMainThread) {
    FakeView* v = views.open(dv);
    jdataview_addcolumn(dv, gensym("a"), nullptr);
    long id = jdataview_colname2id(dv, gensym("a"));
    void* rows[] = {R(1), R(2), R(3)};
    jdataview_addrows(dv, 3, rows);
    v->take();
    // From the main thread at once.
    jdataview_redrawrow(dv, R(3));
    jdataview_redrawcolumn(dv, gensym("a"));
    jdataview_redrawcolumn(dv, gensym("nosuch"));
    EXPECT_EQ(v->take(), (Lines{"rowchanged 2 -1 s0", "columnchanged -1 " + std::to_string(id) + " s0", "cellschanged"}));
    // Each call sends the new state first and then the redraw. The last number is the enabled
    // value, 0 for the row and 1 for the cell.
    jdataview_enablerow(dv, R(2), 0);
    jdataview_enablecell(dv, gensym("a"), R(1), 1);
    EXPECT_EQ(v->take(), (Lines{"rowenabled 1 -1 s0 0", "rowchanged 1 -1 s0", "cellenabled 0 " + std::to_string(id) + " s0 1",
                                "cellschanged"}));

    // From a worker: nothing reaches the view until the main thread runs the calls.
    std::thread worker([&] {
        jdataview_redrawrow(dv, R(2));
        jdataview_redrawcolumn(dv, gensym("a"));
        jdataview_redrawcell(dv, gensym("a"), R(1));
    });
    // Joining first means the worker has made its calls, so an empty log shows that they were put
    // off and not that the thread was late.
    worker.join();
    EXPECT_EQ(v->take(), Lines{});
    run_queue();
    run_queue();
    // The row and column calls arrive one by one in the order they were asked for, while the cell
    // redraw comes as the collapsed "cellschanged" after them.
    EXPECT_EQ(v->take(), (Lines{"rowchanged 1 -1 s0", "columnchanged -1 " + std::to_string(id) + " s0", "cellschanged"}));
}

// Run under AddressSanitizer: the deferred calls find the model gone or its rows cleared
// and touch nothing.
TEST_F(Dataview, RedrawsAskedOffThreadForAModelClearedOrFreedMeanwhile) {
    t_jdataview* doomed = jdataview_new();
    FakeView* g = views.open(doomed);
    jdataview_addcolumn(doomed, gensym("a"), nullptr);
    t_jdv_section* s1 = jdataview_newsection(doomed, "b", nullptr, nullptr, 1, 1);
    // The row lives in an added section, not the first one. The first section survives a clear and
    // this kind doesn't, so a deferred call that kept a section pointer would be left with a dead
    // one.
    jdataview_addrowtosection(doomed, s1, R(4));
    FakeView* v = views.open(dv);
    jdataview_addcolumn(dv, gensym("a"), nullptr);
    t_jdv_section* t1 = jdataview_newsection(dv, "b", nullptr, nullptr, 1, 1);
    jdataview_addrowtosection(dv, t1, R(4));
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            jdataview_redrawrow(doomed, R(4));
            jdataview_redrawcolumn(doomed, gensym("a"));
            jdataview_redrawrow(dv, R(4));
        }
    });
    worker.join();
    // Must come after the join and before run_queue: the calls for both models are still waiting
    // when one model is freed and the other loses its row.
    object_free(doomed);
    jdataview_clear(dv);
    // Drops what freeing and clearing logged themselves, so a line found after the queue has run
    // could come only from a deferred call.
    g->take();
    v->take();
    run_queue();
    run_queue();
    EXPECT_EQ(g->take(), Lines{});
    EXPECT_EQ(v->take(), Lines{}) << "the row left with its section";
}

TEST_F(Dataview, FreeingDuringACellChangeTellsTheViews) {
    t_jdataview* m = jdataview_new();
    FakeView* v = views.open(m);
    jdataview_addcolumn(m, gensym("a"), nullptr);
    v->take();
    // Leaves a cell change open, with no matching end. Freeing in that state sends "wantfree" to
    // the view before modelGone is called, which sets the flag but logs nothing.
    jdataview_begincellchange(m, gensym("a"), R(1));
    object_free(m);
    EXPECT_EQ(v->take(), (Lines{"wantfree"}));
    EXPECT_TRUE(v->gone);
}

TEST_F(Dataview, WatchersHearEachChangeOnce) {
    FakeView* v = views.open(dv);
    FakeView* w = views.open(dv);
    (void)v, (void)w;
    struct Watch {
        // The object header has to be the first member, because the object system treats a Watch
        // pointer as a t_object pointer.
        t_object ob;
        int count;
    };
    static t_class* k = [] {
        t_class* c = class_new("dvtest_watch", nullptr, nullptr, (long)sizeof(Watch), nullptr, 0);
        // The plus sign turns the lambda, which captures nothing, into a plain function pointer
        // that can be cast to method. A_CANT registers it without checked argument types, so the
        // parameter list must match what the notifier passes.
        class_addmethod(c, (method)(void (*)(void))+[](Watch* x, t_symbol* s, t_symbol* msg, void*, void*) {
            if (msg == gensym("numrowschanged")) ++x->count;
            (void)s;
            return (void*)nullptr;
        }, "notify", A_CANT, 0);
        class_register(gensym("nobox"), c);
        return c;
    }();
    auto* watcher = (Watch*)object_alloc(k);
    watcher->count = 0;
    // Makes the watcher a client of the model, so the model's notices arrive at its "notify"
    // method.
    object_attach_byptr_register(watcher, dv, gensym("nobox"));
    jdataview_addrow(dv, R(1));
    EXPECT_EQ(watcher->count, 1) << "two views, one notice";
    // The model outlives the watcher, so the watcher has to detach before it is freed or a later
    // notice would go to a dead object.
    object_detach_byptr(watcher, dv);
    object_free(watcher);
}

TEST_F(Dataview, ContainerSize) {
    double w = 0, h = 0;
    // With no edge set to follow the container, the call returns 0. Once the right edge follows,
    // it returns 1 and w takes the container's 300, while h keeps the 0 it started with.
    EXPECT_EQ(jdataview_containersize(dv, nullptr, &w, &h, 300, 200), 0);
    jdataview_setautosizeright(dv, 1);
    EXPECT_EQ(jdataview_containersize(dv, nullptr, &w, &h, 300, 200), 1);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 0) << "only the right edge follows";
}

} // namespace
