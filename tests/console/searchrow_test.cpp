// The console's search rows headless: a new row reads Class is Any; the criterion menu
// (the shown one changes nothing, another resets the value to Any); removing the middle
// of three rows moves the third up 30 pixels; the Patcher menu lists the active patcher
// first as "(this patcher)" and a row chosen so follows it; a print object named foo in
// a patcher named mix reads "print foo (in mix)"; the rows become the list's filters.
#include "console/controller_impl.h"
#include "app/kel_patcherclasses.h"
#include "console/kel_controller.h"
#include "console/kel_searchrow.h"
#include "console/kel_viewermodel.h"
#include "objects/kel_objects.h"
#include "patcher/jpatcher.h"
#include "tests/console/console_fixture.h"

#include <string>
#include <vector>

namespace {

t_atom value(t_searchrow* r) { return searchrow_getvalue(r); }

// Shows the standalone console without a real window, sends its controller the messages for
// adding, inserting and deleting rows, and compares the rows' labels, menus and positions with
// what the list's model then holds. Patchers made through patcher() belong to the fixture.
struct SearchRows : keltest::ConsoleTest {
    void SetUp() override {
        ConsoleTest::SetUp();
        kel_patcherclasses_init();
        obj2_init();
        internals_initclass();
        c = kelwindowcontroller_showstandalone();
        ASSERT_NE(c, nullptr);
        // The view size that the layout test starts from.
        kelwindowcontroller_setviewwidth(c, 575, 480);
    }
    // The console goes first, while the patchers and objects its rows may point to still exist.
    void TearDown() override {
        kelwindowcontroller_shutdown();
        for (t_jpatcher* p : patchers) object_free((t_object*)p);
        ConsoleTest::TearDown();
    }
    // The patcher is remembered for TearDown, so a test must not free it itself.
    t_jpatcher* patcher(const char* name) {
        t_jpatcher* p = jpatcher_newdefault();
        p->name = gensym(name);
        patchers.push_back(p);
        return p;
    }
    // A box of the patcher that posts a line.
    t_object* poster(t_jpatcher* p, const char* text) {
        // The text is put in quotes so that one with a space, such as "print foo", stays a single
        // attribute value.
        t_object* b = newobject_sprintf(p, "@kelclass newobj @text \"%s\" @patching_rect 10 10 60 22", text);
        // If the box could not be made, null is returned and nothing is posted.
        t_object* o = b ? jbox_get_object((t_jbox*)b) : nullptr;
        if (o) console_poststring(o, 0, 7, "hello");
        return o;
    }
    void add_row() { object_method_typed(c, gensym("addsearchrow"), 0, nullptr, nullptr); }
    t_searchrow* row(long i) { return kelwindowcontroller_getsearchrow(c, i); }
    // The y of a row's criterion label, used as a measure of where the row stands. Row i has to
    // exist.
    double label_y(long i) {
        t_rect r{};
        jbox_get_patching_rect((t_jbox*)kel::searchrow_box(row(i), "criterionlabel"), &r);
        return r.y;
    }
    // Reads the list by each row's refname, such as "foo" for "print foo"; a row without one gives
    // an empty string. The flush comes first, so that lines posted just before are in the model
    // when it is read.
    std::vector<std::string> shown() {
        kelwindow_flush();
        std::vector<std::string> out;
        for (t_postrow* r : kel::kelviewerbox_model(kelwindowcontroller_viewerbox(c))->rows)
            out.push_back(r->refname ? r->refname->s_name : "");
        return out;
    }
    t_kelwindowcontroller* c = nullptr;
    std::vector<t_jpatcher*> patchers;
};

TEST_F(SearchRows, ANewRowReadsClassIsAnyAndTheShownCriterionChangesNothing) {
    add_row();
    ASSERT_EQ(kelwindowcontroller_searchrowcount(c), 1);
    t_searchrow* r = row(0);
    EXPECT_EQ(searchrow_getcriterion(r), SEARCHROW_CLASS);
    // -1 is the value that stands for Any.
    EXPECT_EQ(value(r).a_w.w_long, -1);
    EXPECT_EQ(searchrow_getthispatcher(r), 0);
    EXPECT_EQ(kel::searchrow_labeltext(r, false), "Class");
    EXPECT_EQ(kel::searchrow_labeltext(r, true), "Any");
    t_jpatcher* mix = patcher("mix");
    poster(mix, "print foo");
    kelwindow_flush();
    std::vector<std::string> classes = kel::searchrow_valuemenu(r);
    ASSERT_EQ(classes, std::vector<std::string>{"print"});
    // Choices count from 1 and Any is the first, while searchrow_valuemenu leaves Any out. Choice
    // 2 is therefore entry 0 of that list, here "print".
    searchrow_choosevalue(r, 2);
    EXPECT_EQ(kel::searchrow_labeltext(r, true), "print");
    struct Case {
        long choice, criterion;
        const char *label, *value;
    };
    // In turn: the shown criterion (nothing changes), none, out of range, then another (value to Any).
    for (const Case& k : {Case{1, 1, "Class", "print"}, Case{0, 1, "Class", "print"}, Case{4, 1, "Class", "print"},
                          Case{3, 3, "Object", "Any"}, Case{2, 2, "Patcher", "Any"}}) {
        // The same row goes through the cases, so each one starts from what the last left behind:
        // choices 1, 0 and 4 must keep "print", choice 3 then drops it to Any, and choice 2
        // changes the criterion once more.
        searchrow_choosecriterion(r, k.choice);
        EXPECT_EQ(searchrow_getcriterion(r), k.criterion) << k.choice;
        EXPECT_EQ(kel::searchrow_labeltext(r, false), k.label) << k.choice;
        EXPECT_EQ(kel::searchrow_labeltext(r, true), k.value) << k.choice;
    }
}

TEST_F(SearchRows, RemovingTheMiddleOfThreeRowsMovesTheThirdUp) {
    for (int i = 0; i < 3; ++i) add_row();
    ASSERT_EQ(kelwindowcontroller_searchrowcount(c), 3);
    ASSERT_NE(kel::searchrow_box(row(0), "criterionlabel"), nullptr);
    // A label stands 4 pixels below the top of its row and rows are 30 high, so row i has its
    // label at 4 + 30 * i.
    EXPECT_EQ(label_y(0), 4);
    EXPECT_EQ(label_y(1), 34);
    EXPECT_EQ(label_y(2), 64);
    // Kept as a pointer, to show later that the same row moved up and was not made anew.
    t_searchrow* third = row(2);
    // Null means the row was found and deleted; the call below with a row that is not in the list
    // answers with something else.
    EXPECT_EQ(object_method(c, gensym("deletesearchrow"), row(1)), nullptr);
    ASSERT_EQ(kelwindowcontroller_searchrowcount(c), 2);
    EXPECT_EQ(row(1), third);
    EXPECT_EQ(label_y(1), 34) << "the third row moved up by 30";
    EXPECT_NE(object_method(c, gensym("deletesearchrow"), nullptr), nullptr) << "a row not in the list";
    // A new row below the first goes between it and the other.
    object_method(c, gensym("insertsearchrow"), row(0));
    // The order is now first, new, third, so the third is back at index 2 with its label at 4 +
    // 60.
    EXPECT_EQ(row(2), third);
    EXPECT_EQ(label_y(2), 64);
}

TEST_F(SearchRows, ThePatcherMenuListsThisPatcherFirstAndARowFollowsIt) {
    t_jpatcher* mix = patcher("mix");
    t_jpatcher* other = patcher("other");
    poster(mix, "print a");
    poster(other, "print b");
    kelwindow_flush();
    // The second patcher is made the active one, so the menu order checked below cannot come from
    // the order of creation.
    kelwindowcontroller_updateactivepatcher(c, (t_object*)other);
    add_row();
    t_searchrow* r = row(0);
    searchrow_choosecriterion(r, SEARCHROW_PATCHER);
    EXPECT_EQ(kel::searchrow_valuemenu(r), (std::vector<std::string>{"other (this patcher)", "mix"}));
    // Any is choice 1, so choice 2 is "other (this patcher)". The label afterwards shows the plain
    // name, without the note.
    searchrow_choosevalue(r, 2);
    EXPECT_EQ(searchrow_getthispatcher(r), 1);
    EXPECT_EQ(kel::searchrow_labeltext(r, true), "other");
    EXPECT_EQ(shown(), std::vector<std::string>{"b"});
    // The active patcher changes: the row follows it.
    kelwindowcontroller_updateactivepatcher(c, (t_object*)mix);
    // Nobody touched the row: the update put the new active patcher into its value, and the list
    // is filtered by it.
    EXPECT_EQ((void*)value(r).a_w.w_obj, (void*)mix);
    EXPECT_EQ(shown(), std::vector<std::string>{"a"});
    // Choosing the other patcher by name does not follow.
    searchrow_choosevalue(r, 3);
    EXPECT_EQ(searchrow_getthispatcher(r), 0);
}

TEST_F(SearchRows, ObjectsReadTheirClassPostNameAndPatcher) {
    t_jpatcher* mix = patcher("mix");
    t_object* foo = poster(mix, "print foo");
    ASSERT_NE(foo, nullptr);
    kelwindow_flush();
    add_row();
    t_searchrow* r = row(0);
    searchrow_choosecriterion(r, SEARCHROW_OBJECT);
    EXPECT_EQ(kel::searchrow_valuemenu(r), std::vector<std::string>{"print foo (in mix)"});
    searchrow_choosevalue(r, 2);
    EXPECT_EQ((void*)value(r).a_w.w_obj, (void*)foo);
    // The menu entry carries the class, the post name and the patcher, but once chosen the label
    // is the class alone.
    EXPECT_EQ(kel::searchrow_labeltext(r, true), "print");
}

TEST_F(SearchRows, RowsFilterTheListAndRemovingThemBringsAllBack) {
    t_jpatcher* mix = patcher("mix");
    poster(mix, "print one");
    t_object* t = poster(mix, "t b");
    // A line from an object of another class, so that filtering by print has something to leave
    // out.
    if (t) console_poststring(t, 0, 7, "not a print");
    std::vector<std::string> all = shown();
    ASSERT_GE(all.size(), 1u);
    add_row();
    t_searchrow* r = row(0);
    EXPECT_EQ(shown(), all) << "Any filters nothing";
    std::vector<std::string> classes = kel::searchrow_valuemenu(r);
    // The place of print is searched for because the list may hold other classes too. Index i is
    // choice i + 2, so a found entry gives at least 2 and 0 means it is missing.
    long print = 0;
    for (size_t i = 0; i < classes.size(); ++i)
        if (classes[i] == "print") print = long(i) + 2;
    ASSERT_GT(print, 0);
    searchrow_choosevalue(r, print);
    EXPECT_EQ(shown(), std::vector<std::string>{"one"});
    object_method(c, gensym("deletesearchrow"), r);
    EXPECT_EQ(shown(), all);
}

} // namespace

namespace {

// The viewer box of the controller's patcher: found by its name, as the window's focus finds it.
t_object* viewer_in(t_kelwindowcontroller* c) {
    // Names are symbols, and gensym gives the same pointer for the same text, so comparing
    // pointers is enough.
    for (t_jbox* b = jpatcher_get_firstobject((t_jpatcher*)c->patcher); b; b = jbox_get_nextobject(b))
        if (jbox_get_varname(b) == gensym("thekelviewer")) return (t_object*)b;
    return nullptr;
}

TEST_F(SearchRows, TheListLiesBelowTheLastRowAndMovesWithTheRows) {
    ASSERT_NE(c->patcher, nullptr);
    t_object* box = viewer_in(c);
    ASSERT_NE(box, nullptr) << "no box named thekelviewer in the console's patcher";
    EXPECT_EQ(object_classname(jbox_get_object((t_jbox*)box)), gensym("kelviewerbox"));
    EXPECT_EQ((void*)jbox_get_object((t_jbox*)box), (void*)kelwindowcontroller_viewerbox(c));
    EXPECT_EQ(object_attr_getlong(c->patcher, gensym("locked")), 1);
    // Reads the box's rectangle afresh on each call, as x, y, width and height.
    auto rect = [&] {
        t_rect r{};
        jbox_get_patching_rect((t_jbox*)box, &r);
        return std::vector<double>{r.x, r.y, r.width, r.height};
    };
    // Rows added and removed, and the view resized: the list starts 30 pixels below each row.
    struct Step {
        int add, remove;
        double width, height;
        std::vector<double> want;
    };
    // The steps build on each other, leaving 0, 2, 1, 1 and 0 rows. The list gives up in height
    // what it moves down: two rows put it at y 60 with 480 - 60 = 420 left, and one row in a view
    // 300 high leaves 270.
    for (const Step& s : {Step{0, 0, 575, 480, {0, 0, 575, 480}}, Step{2, 0, 575, 480, {0, 60, 575, 420}},
                          Step{0, 1, 575, 480, {0, 30, 575, 450}}, Step{0, 0, 400, 300, {0, 30, 400, 270}},
                          Step{0, 1, 400, 300, {0, 0, 400, 300}}}) {
        for (int i = 0; i < s.add; ++i) add_row();
        // Deleting row 0 repeatedly works because the rows after it move up one index.
        for (int i = 0; i < s.remove; ++i) object_method(c, gensym("deletesearchrow"), row(0));
        kelwindowcontroller_setviewwidth(c, s.width, s.height);
        EXPECT_EQ(rect(), s.want) << kelwindowcontroller_searchrowcount(c) << " rows";
    }
}

TEST_F(SearchRows, AViewerBoxWithoutABoxDictionaryIsNotMade) {
    // The class is registered first, so that the null below comes from the missing dictionary and
    // not from an unknown class.
    kelviewerbox_initclass();
    EXPECT_EQ(object_new_typed(gensym("box"), gensym("kelviewerbox"), 0, nullptr), nullptr);
    t_atom a;
    // An argument that is no dictionary is refused just like no argument.
    atom_setlong(&a, 3);
    EXPECT_EQ(object_new_typed(gensym("box"), gensym("kelviewerbox"), 1, &a), nullptr);
}

TEST_F(SearchRows, ThePatcherWindowsEditingCommandsAreOffInTheConsole) {
    for (const char* cmd : {"toggleedit", "find", "saveastemplate", "enablemidimapping", "enablekeymapping",
                            "showsidebarsearch", "showsidebarsnapshots"}) {
        // Two answers are read: the result says whether the command is on, and handled says
        // whether the controller decided it. handled is set back to 0 each time, so a 1 from the
        // command before cannot pass for this one.
        long handled = 0;
        EXPECT_EQ(object_method(c, gensym("updatecommand"), gensym(cmd), &handled), nullptr) << cmd;
        EXPECT_EQ(handled, 1) << cmd << ": the view's own rule would enable it";
    }
    long handled = 0;
    // The counterpart: a command of the console's own is handled as well, but reported as on.
    EXPECT_NE(object_method(c, gensym("updatecommand"), gensym("addsearchrow"), &handled), nullptr);
    EXPECT_EQ(handled, 1);
}

} // namespace
