// The controller's arranging steps over a headless patcher: every align and distribute
// mode against worked positions, each one undo step that puts every box back; bad
// messages refused with a console line and no step; cord bend points, typing captured
// as it starts, the automatic connection and the collision avoidance of new boxes.
#include "patcher_env.h"

#include "patcher/kel_controller.h"

#include "kernel/kel_attr.h"
#include "kernel/kel_binbuf.h"
#include "prefs/kel_prefs_options.h"
#include "prefs/kel_style.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace kptest;

namespace {

// Three boxes of different sizes spread unevenly, and a fourth joined to the first.
const char* const kDoc = R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"kptest_add 1","id":"obj-1","patching_rect":[10,40,60,22]}},
 {"box":{"kelclass":"newobj","text":"kptest_add 2","id":"obj-2","patching_rect":[100,10,80,22]}},
 {"box":{"kelclass":"newobj","text":"kptest_three","id":"obj-3","patching_rect":[250,70,40,30]}},
 {"box":{"kelclass":"newobj","text":"kptest_sink","id":"obj-4","patching_rect":[31,150,60,22]}}],
 "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-4",0]}}]}})";

// The box is looked up by id on each call, so the result is still right after an undo or redo has
// removed a box and made it again. An id with no box gives null, which later tests rely on to show
// that a box is gone.
t_jbox* B(t_jpatcher* p, int i) { return jpatcher_getboxfromid(p, gensym(("obj-" + std::to_string(i)).c_str())); }

// The atoms keep the order of the ids, which lets a test hand boxes over in an order unlike their
// positions. They hold bare pointers, so they are good only while those boxes exist.
std::vector<t_atom> atoms(t_jpatcher* p, std::vector<int> ids) {
    std::vector<t_atom> v(ids.size());
    for (size_t i = 0; i < ids.size(); i++) atom_setobj(&v[i], B(p, ids[i]));
    return v;
}

t_rect R(t_jbox* b) {
    t_rect r{};
    jbox_get_patching_rect(b, &r);
    return r;
}

// The rectangles are copied out by value, so a list taken before an edit still holds the old
// positions afterwards.
std::vector<t_rect> rects(t_jpatcher* p, std::vector<int> ids) {
    std::vector<t_rect> out;
    for (int i : ids) out.push_back(R(B(p, i)));
    return out;
}

// The size check comes first because the loop indexes both lists by the length of the first. A
// failed ASSERT here returns from this helper only; the calling test runs on. The tolerance is for
// gaps that are thirds and have no exact binary form.
void expect_rects(const std::vector<t_rect>& got, const std::vector<t_rect>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
        SCOPED_TRACE("box " + std::to_string(i + 1));
        EXPECT_NEAR(got[i].x, want[i].x, 1e-9);
        EXPECT_NEAR(got[i].y, want[i].y, 1e-9);
        EXPECT_NEAR(got[i].width, want[i].width, 1e-9);
        EXPECT_NEAR(got[i].height, want[i].height, 1e-9);
    }
}

// A box class with a style attribute, an appearance default and one named only by a default name.
struct Styled {
    // This has to be the first member: the same address is used as a t_jbox pointer by the patcher
    // and as the base for the attribute offsets below.
    t_jbox box;
    // Holds how many of the four values of bgcolor are in use; the array attribute is registered
    // with the offsets of both fields.
    long bgcount;
    double bgcolor[4];
    t_atom_long shade;
    t_atom_long legacy;
};
t_class* s_styled = nullptr;
// The order matters here. The box is set up first, then shade gets its default, then the saved
// attributes are read over it, and only then is the box declared ready. With "shade":7 in the
// dictionary the 3 is replaced by 7; with no such key the 3 stays.
void* styled_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (Styled*)object_alloc(s_styled);
    if (jbox_new(&x->box, 0, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    x->shade = 3;
    if (ac > 0 && av[0].a_type == A_OBJ) attr_dictionary_process(x, (t_dictionary*)av[0].a_w.w_obj);
    jbox_ready(&x->box);
    return x;
}
void styled_free(Styled* x) { jbox_free(&x->box); }
void styled_class() {
    // More than one test asks for this class within a single run, so later calls must leave the
    // first registration alone.
    if (s_styled) return;
    s_styled = class_new("kparr_styled", (method)styled_new, (method)styled_free, sizeof(Styled), nullptr, A_GIMME, 0);
    jbox_initclass(s_styled, 0);
    class_addattr(s_styled, attr_offset_array_new("bgcolor", gensym("float64"), 4, 0, nullptr, nullptr,
                                                  (long)offsetof(Styled, bgcount), (long)offsetof(Styled, bgcolor)));
    // Marks the colour as one that a style can supply. The defaults test relies on this when it
    // expects bgcolor to count as inherited.
    class_attr_setstyle(s_styled, "bgcolor");
    class_addattr(s_styled, attr_offset_new("shade", gensym("long"), 0, nullptr, nullptr, (long)offsetof(Styled, shade)));
    // The same 3 that styled_new assigns. The two must agree, or a box put back to its defaults
    // would differ from a freshly made one.
    class_attr_addattr_parse(s_styled, "shade", "default", gensym("long"), 0, "3");
    class_attr_addattr_parse(s_styled, "shade", "appearance_default", gensym("long"), 0, "1");
    class_addattr(s_styled, attr_offset_new("legacy", gensym("long"), 0, nullptr, nullptr, (long)offsetof(Styled, legacy)));
    // This attribute names a default instead of giving a value, which is what makes setting the
    // defaults print the console line that DefaultsComeBackAsOneStep looks for.
    class_attr_addattr_parse(s_styled, "legacy", "defaultname", gensym("symbol"), 0, "oldname");
    class_attr_addattr_parse(s_styled, "legacy", "appearance_default", gensym("long"), 0, "1");
    // Registered in the box namespace so that a document can ask for it by its kelclass.
    class_register(gensym("box"), s_styled);
}

long undo_count(t_object* c) { return undomanager_undocount(jpatchercontroller_getundomanager(c)); }

// A message to the controller: the selector, then atoms built by the caller.
t_kel_err send(t_object* c, const char* sel, std::vector<t_atom> av) {
    // The value the method returns is dropped by the null last argument; callers get only the
    // error code. The atoms live in the by-value vector, so they last for the length of the call.
    return object_method_typed(c, gensym(sel), (long)av.size(), av.data(), nullptr);
}

t_atom sym(const char* s) {
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}

// The first list is taken by value and grown, so the caller's copy is left alone and a temporary
// can be passed directly.
std::vector<t_atom> cat(std::vector<t_atom> a, const std::vector<t_atom>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives the bend points as a flat list of x and y in turn, so two points make four numbers. A cord
// without any, or a failed read, gives an empty list.
std::vector<double> midpoints(t_jpatchline* l) {
    long ac = 0;
    t_atom* av = nullptr;
    std::vector<double> out;
    // With a zero count and a null pointer passed in, the call allocates the atoms itself, which
    // is why they are freed here.
    if (object_attr_getvalueof(l, gensym("midpoints"), &ac, &av) == 0)
        for (long i = 0; i < ac; i++) out.push_back(atom_getfloat(av + i));
    if (av) sysmem_freeptr(av);
    return out;
}

class Arrange : public ::testing::Test {
protected:
    // The environment must be up before a document is loaded. The controller is fetched from the
    // patcher, so a test that loads another document has to fetch it again.
    void SetUp() override {
        init();
        p = load_string(kDoc);
        ASSERT_NE(p, nullptr);
        c = jpatcher_get_controller(p);
    }
    // Only the patcher is freed, not the controller. A test that swaps documents must leave a live
    // patcher in p for this call.
    void TearDown() override { object_free(p); }
    // Runs one step, checks it is exactly one undo step that comes and goes, and leaves it done.
    void one_step(const std::function<t_kel_err()>& run, std::vector<int> ids) {
        // Rectangles are read by id at each stage, never through kept pointers. The list of ids
        // may be longer than the set of boxes the step works on, which also shows that the others
        // stay put.
        std::vector<t_rect> before = rects(p, ids);
        long n = undo_count(c);
        ASSERT_EQ(run(), 0);
        // Exactly one more: an edit that opened a step for each box would fail here even if the
        // boxes ended up in the right places.
        EXPECT_EQ(undo_count(c), n + 1);
        EXPECT_FALSE(jpatchercontroller_insidetransaction(c));
        std::vector<t_rect> after = rects(p, ids);
        ASSERT_EQ(jpatchercontroller_undo(c), 0);
        expect_rects(rects(p, ids), before);
        // True only if the patcher had no unsaved change before the step, so callers must start
        // from a freshly loaded document or one whose edits have all been undone.
        EXPECT_FALSE(jpatcher_getdirty(p));
        ASSERT_EQ(jpatchercontroller_redo(c), 0);
        expect_rects(rects(p, ids), after);
    }
    t_jpatcher* p = nullptr;
    t_object* c = nullptr;
};

} // namespace

TEST_F(Arrange, EachAlignModePlacesEveryBoxAndUndoPutsThemBack) {
    // Extents of boxes 1 to 3: left 10, right 290, top 10, bottom 100.
    struct Row {
        const char* side;
        std::vector<t_rect> want;
    };
    // The right and bottom extents are far edges: box 3 gives 250 + 40 = 290 and 70 + 30 = 100.
    // The centre is (10 + 290) / 2 = 150, so box 1, 60 wide, goes to 120. The middle is (10 + 100)
    // / 2 = 55, so a box 22 high goes to 44 and box 3, 30 high, to 40. Bottom alignment puts box 1
    // at 100 - 22 = 78.
    const std::vector<Row> rows = {
        {"align_left", {{10, 40, 60, 22}, {10, 10, 80, 22}, {10, 70, 40, 30}}},
        {"align_center", {{120, 40, 60, 22}, {110, 10, 80, 22}, {130, 70, 40, 30}}},
        {"align_right", {{230, 40, 60, 22}, {210, 10, 80, 22}, {250, 70, 40, 30}}},
        {"align_top", {{10, 10, 60, 22}, {100, 10, 80, 22}, {250, 10, 40, 30}}},
        {"align_middle", {{10, 44, 60, 22}, {100, 44, 80, 22}, {250, 40, 40, 30}}},
        {"align_bottom", {{10, 78, 60, 22}, {100, 78, 80, 22}, {250, 70, 40, 30}}},
        // A side the menu never sends: the tops go to the bottom extent.
        {"sideways", {{10, 100, 60, 22}, {100, 100, 80, 22}, {250, 100, 40, 30}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.side);
        auto v = atoms(p, {1, 2, 3});
        one_step([&] { return jpatchercontroller_alignboxes_specific(c, gensym("patching_rect"), gensym(row.side), 3, v.data()); },
                 {1, 2, 3});
        expect_rects(rects(p, {1, 2, 3}), row.want);
        EXPECT_EQ(std::string(jpatchercontroller_topundoname(c)), std::string("alignmenu ") + row.side);
        // one_step leaves the edit done, so it is undone here. The next row then starts from the
        // document's own positions with a patcher that is not dirty.
        ASSERT_EQ(jpatchercontroller_undo(c), 0);
    }
    // The message form takes the same atoms.
    auto v = atoms(p, {1, 2, 3});
    // The atoms go in a fixed order: the rectangle attribute, the side, then the boxes.
    ASSERT_EQ(send(c, "alignboxes_specific", cat({sym("patching_rect"), sym("align_left")}, v)), 0);
    EXPECT_DOUBLE_EQ(R(B(p, 3)).x, 10);
}

TEST_F(Arrange, LineUpFollowsTheWiderSpread) {
    // Boxes 1 to 3 spread 240 across and 60 down: all take the y of the leftmost.
    auto v = atoms(p, {2, 3, 1});
    // The spreads are taken between top left corners: 250 - 10 = 240 across and 70 - 10 = 60 down.
    // Box 1 is the leftmost but is passed last, so its y of 40 cannot have been picked just for
    // coming first.
    one_step([&] { return jpatchercontroller_alignboxes(c, gensym("patching_rect"), 3, v.data()); }, {1, 2, 3});
    for (int i : {1, 2, 3}) EXPECT_DOUBLE_EQ(R(B(p, i)).y, 40);
    EXPECT_DOUBLE_EQ(R(B(p, 2)).x, 100);
    // Boxes 1 and 4 spread 21 across and 110 down: both take the x of the topmost.
    v = atoms(p, {4, 1});
    // Box 1 is still at y 40 after the first step, hence 150 - 40 = 110 down against 31 - 10 = 21
    // across. Again the box that sets the line is not the first one given.
    ASSERT_EQ(send(c, "alignboxes", cat({sym("patching_rect")}, v)), 0);
    EXPECT_DOUBLE_EQ(R(B(p, 4)).x, 10);
    EXPECT_DOUBLE_EQ(R(B(p, 4)).y, 150);
}

TEST_F(Arrange, DistributeMakesUnevenGapsEqualAndPacksOverlaps) {
    struct Row {
        const char* doc;
        const char* word;
        std::vector<int> order;      // the boxes as given, not as placed
        std::vector<t_rect> want;    // boxes 1, 2, 3, 4
    };
    const char* across = R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"kptest_add","id":"obj-1","patching_rect":[0,5,20,22]}},
 {"box":{"kelclass":"newobj","text":"kptest_add","id":"obj-2","patching_rect":[30,9,40,22]}},
 {"box":{"kelclass":"newobj","text":"kptest_add","id":"obj-3","patching_rect":[50,1,10,22]}},
 {"box":{"kelclass":"newobj","text":"kptest_add","id":"obj-4","patching_rect":[300,5,20,22]}}]}})";
    const char* stacked = R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"kptest_add","id":"obj-1","patching_rect":[0,0,20,30]}},
 {"box":{"kelclass":"newobj","text":"kptest_add","id":"obj-2","patching_rect":[5,10,20,30]}},
 {"box":{"kelclass":"newobj","text":"kptest_add","id":"obj-3","patching_rect":[9,20,20,30]}},
 {"box":{"kelclass":"newobj","text":"kptest_add","id":"obj-4","patching_rect":[2,200,20,10]}}]}})";
    // Across: right 320, widths 90, gap (320 - 90) / 3.
    const double g = 230.0 / 3;
    // With g about 76.67, box 2 starts at 20 + 76.67 = 96.67 and box 3 at 96.67 + 40 + 76.67 =
    // 213.33. Box 4 then falls at 213.33 + 10 + 76.67 = 300, where it already was: the outer boxes
    // keep their places. In the last row the bottom is 50 and the heights total 90, so the gap
    // would be negative; it becomes 0 and the tops are 0, 30 and 60.
    const std::vector<Row> rows = {
        {across, "distribute_horizontally", {4, 3, 1, 2},
         {{0, 5, 20, 22}, {20 + g, 9, 40, 22}, {60 + 2 * g, 1, 10, 22}, {300, 5, 20, 22}}},
        // Down: bottom 210, heights 100, gap (210 - 100) / 3.
        {stacked, "distribute_vertically", {3, 4, 2, 1},
         {{0, 0, 20, 30}, {5, 30 + 110.0 / 3, 20, 30}, {9, 60 + 220.0 / 3, 20, 30}, {2, 200, 20, 10}}},
        // Overlapping boxes leave no room: the gap counts as 0 and they are packed edge to edge.
        {stacked, "distribute_vertically", {1, 2, 3},
         {{0, 0, 20, 30}, {5, 30, 20, 30}, {9, 60, 20, 30}, {2, 200, 20, 10}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.word);
        // Each row has its own document. The controller has to be fetched again, since the old one
        // came from the patcher just freed, and p stays set for TearDown.
        object_free(p);
        p = load_string(row.doc);
        c = jpatcher_get_controller(p);
        auto v = atoms(p, row.order);
        // All four boxes are compared although the last row passes only three, so box 4 must be
        // left where it is.
        one_step([&] { return jpatchercontroller_distribute(c, gensym("patching_rect"), gensym(row.word), (long)v.size(), v.data()); },
                 {1, 2, 3, 4});
        expect_rects(rects(p, {1, 2, 3, 4}), row.want);
    }
}

TEST_F(Arrange, BadMessagesAreRefusedWithAConsoleLineAndNoStep) {
    struct Row {
        const char* sel;
        std::vector<t_atom> av;
        const char* line;
    };
    // A plain number, put where a symbol is required in the alignboxes_specific row and used as
    // ordinary values in the first setglobalattr row.
    t_atom none;
    atom_setlong(&none, 3);
    // The second row leaves out the attribute, so an object stands where its name should be; the
    // third has a name, but not of a rectangle the boxes have. Either way the boxes themselves are
    // good and enough in number, so the attribute is the only reason to refuse.
    const std::vector<Row> rows = {
        {"alignboxes", cat({sym("patching_rect")}, atoms(p, {1})), "alignboxes: needs at least 2 boxes"},
        {"alignboxes", atoms(p, {1, 2}), "alignboxes: needs a rectangle attribute"},
        {"alignboxes", cat({sym("bogus_rect")}, atoms(p, {1, 2})), "alignboxes: needs a rectangle attribute"},
        {"alignboxes_specific", cat({sym("patching_rect"), none}, atoms(p, {1, 2})), "alignboxes_specific: needs a rectangle"},
        {"alignboxes_specific", {sym("patching_rect"), sym("align_left")}, "alignboxes_specific: needs at least 2 boxes"},
        {"distribute", cat({sym("patching_rect"), sym("distribute_vertically")}, atoms(p, {1, 2})),
         "distribute: needs at least 3 boxes"},
        {"setglobalattr", {sym("nobody_bound_here"), sym("color"), none, none, none, none},
         "setglobalattr: no object is bound to nobody_bound_here"},
        {"setglobalattr", {sym("kel"), sym("color")}, "setglobalattr: needs a name"},
        {"includebg", {sym("obj-99")}, "includebg: needs boxes"},
    };
    std::vector<t_rect> before = rects(p, {1, 2, 3, 4});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sel);
        // A new capture for each row, so a line printed for an earlier message cannot satisfy a
        // later one.
        Capture cap;
        send(c, row.sel, row.av);
        EXPECT_TRUE(cap.has(row.line)) << cap.all();
        // Compared with 0 and not with an earlier count: nothing in this test makes a step, so the
        // count must stay empty through all the rows.
        EXPECT_EQ(undo_count(c), 0);
        EXPECT_FALSE(jpatchercontroller_insidetransaction(c));
    }
    expect_rects(rects(p, {1, 2, 3, 4}), before);
    EXPECT_FALSE(jpatcher_getdirty(p));
    // The C forms answer -1 as well.
    auto one = atoms(p, {1});
    Capture cap;
    EXPECT_EQ(jpatchercontroller_alignboxes(c, gensym("patching_rect"), 1, one.data()), -1);
    EXPECT_EQ(jpatchercontroller_distribute(c, gensym("patching_rect"), gensym("distribute_vertically"), 1, one.data()), -1);
}

TEST_F(Arrange, LiningUpConnectionsStraightensCordsFromFirstOutlets) {
    // The sink sits 21 to the right of its source: it moves left until the cord runs straight down.
    auto v = atoms(p, {1, 4});
    one_step([&] { return jpatchercontroller_alignconnections_imp(c, nullptr, 2, v.data()); }, {1, 4});
    // Looked up only after the step has been done, undone and redone, so the cord measured is the
    // one that exists now.
    t_jpatchline* l = jpatcher_getpatchline(p, B(p, 1), 0, B(p, 4), 0);
    ASSERT_NE(l, nullptr);
    double sx = 0, sy = 0, ex = 0, ey = 0;
    jpatchline_get_startpoint(l, &sx, &sy);
    jpatchline_get_endpoint(l, &ex, &ey);
    // Straightness is judged by the two ends of the cord, not by the left edges of the boxes,
    // because the cord is what the step is meant to line up.
    EXPECT_NEAR(sx, ex, 1e-9);
    EXPECT_DOUBLE_EQ(R(B(p, 1)).x, 10);   // the source stays
    EXPECT_DOUBLE_EQ(R(B(p, 4)).y, 150);
    // Boxes with no cord between them make no step.
    v = atoms(p, {2, 3});
    // The count is compared with its earlier value, because the step above is still on the undo
    // list.
    long n = undo_count(c);
    jpatchercontroller_alignconnections_imp(c, nullptr, 2, v.data());
    EXPECT_EQ(undo_count(c), n);
}

TEST_F(Arrange, TheBackgroundLayerIsOneStepWithItsOrder) {
    auto v = atoms(p, {2, 3});
    // The order of the patcher's box list is recorded as well as the flags, since undo has to
    // restore both.
    std::vector<t_jbox*> order;
    for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) order.push_back(b);
    ASSERT_EQ(jpatchercontroller_background(c, 1, 2, v.data()), 0);
    EXPECT_TRUE(jbox_get_background(B(p, 2)) && jbox_get_background(B(p, 3)));
    EXPECT_FALSE(jbox_get_background(B(p, 1)));
    jpatchercontroller_undo(c);
    EXPECT_FALSE(jbox_get_background(B(p, 2)) || jbox_get_background(B(p, 3)));
    std::vector<t_jbox*> back;
    for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) back.push_back(b);
    // This compares pointers, so it also requires undo to keep the same box objects and not make
    // new ones.
    EXPECT_EQ(back, order);
    jpatchercontroller_redo(c);
    EXPECT_TRUE(jbox_get_background(B(p, 2)) && jbox_get_background(B(p, 3)));
    // Takes only box 3 out of the background; box 2 must keep the flag that the redo gave it.
    ASSERT_EQ(send(c, "excludebg", atoms(p, {3})), 0);
    EXPECT_FALSE(jbox_get_background(B(p, 3)));
    EXPECT_TRUE(jbox_get_background(B(p, 2)));
}

TEST_F(Arrange, BendPointDragsAreOneStepBackToTheFirstPosition) {
    t_jpatchline* l = jpatcher_getpatchline(p, B(p, 1), 0, B(p, 4), 0);
    ASSERT_NE(l, nullptr);
    t_atom pts[4];
    // Away from the cord's ends, so that neither end segment is straightened.
    atom_setfloat(pts, 100);
    atom_setfloat(pts + 1, 90);
    atom_setfloat(pts + 2, 140);
    atom_setfloat(pts + 3, 120);
    // Set directly on the cord, outside any transaction. This must add no undo step, because the
    // count is expected to be exactly 1 after the drag below.
    object_attr_setvalueof(l, gensym("midpoints"), 4, pts);
    // Read back from the cord and used as the reference, so the checks depend on what the cord
    // holds and not on the numbers passed in.
    std::vector<double> start = midpoints(l);
    ASSERT_EQ(start.size(), 4u);
    t_atom a;
    atom_setobj(&a, l);
    // A drag as the canvas makes it: one transaction, the first step marked.
    jpatchercontroller_begintransaction(c, "movelines");
    // The two moves add up: 5 + 5 across and 0 + 3 down, so the first point goes from (100, 90) to
    // (110, 93). Undo must go straight back to (100, 90) and not stop at (105, 90).
    ASSERT_EQ(jpatchercontroller_movelines(c, 1, 1, &a, 5, 0), 0);
    ASSERT_EQ(jpatchercontroller_movelines(c, 0, 1, &a, 5, 3), 0);
    jpatchercontroller_endtransaction(c);
    std::vector<double> moved = midpoints(l);
    EXPECT_NEAR(moved[0], start[0] + 10, 1e-9);
    EXPECT_NEAR(moved[1], start[1] + 3, 1e-9);
    EXPECT_EQ(undo_count(c), 1);
    jpatchercontroller_undo(c);
    EXPECT_EQ(midpoints(l), start);
    jpatchercontroller_redo(c);
    EXPECT_EQ(midpoints(l), moved);
    // Back to the starting shape, so that the segment test below begins from the same points.
    jpatchercontroller_undo(c);

    // A segment moved on its own makes its own step.
    ASSERT_EQ(jpatchercontroller_movesegment(c, l, 1, 1, 0, 8), 0);
    EXPECT_NE(midpoints(l), start);
    jpatchercontroller_undo(c);
    EXPECT_EQ(midpoints(l), start);

    // Removing a bend point, undone.
    ASSERT_EQ(jpatchercontroller_removesegment(c, l, 0), 0);
    // Two numbers are one bend point: one of the two is gone.
    EXPECT_EQ(midpoints(l).size(), 2u);
    EXPECT_STREQ(jpatchercontroller_topundoname(c), "removesegment");
    jpatchercontroller_undo(c);
    EXPECT_EQ(midpoints(l), start);
    EXPECT_EQ(jpatchercontroller_removesegment(c, nullptr, 0), -1);
}

TEST_F(Arrange, TypingUndoesToTheBoxAsItWasWhenTypingBegan) {
    // While it is typed into the box grows; undo brings back its size from before.
    for (bool captured : {false, true}) {
        SCOPED_TRACE(captured ? "captured" : "not captured");
        object_free(p);
        p = load_string(kDoc);
        c = jpatcher_get_controller(p);
        t_jbox* b = B(p, 1);
        t_rect start = R(b);
        if (captured) {
            ASSERT_EQ(jpatchercontroller_beginentertext(c, b), 0);
        }
        t_rect grown{start.x, start.y, 140, 44};
        // The size is set directly on the box, as growth during typing would be, and not through
        // the controller.
        jbox_set_patching_rect(b, &grown);
        ASSERT_EQ(jpatchercontroller_entertext(c, b, "kptest_add 12345"), 0);
        // The box is looked up again and b is no longer used, so the check holds even if entering
        // text puts a new box object in place of the old one. The cord check below makes sure that
        // the connection survives.
        EXPECT_EQ(std::string(jbox_get_text(B(p, 1))->s_name), "kptest_add 12345");
        EXPECT_TRUE(jpatcher_getpatchline(p, B(p, 1), 0, B(p, 4), 0) != nullptr);
        jpatchercontroller_undo(c);
        EXPECT_EQ(std::string(jbox_get_text(B(p, 1))->s_name), "kptest_add 1");
        // Captured first, the box returns to its width of 60. Without the capture, the only size
        // known when the text is entered is the grown one, so the width stays 140.
        EXPECT_DOUBLE_EQ(R(B(p, 1)).width, captured ? start.width : grown.width);
        EXPECT_TRUE(jpatcher_getpatchline(p, B(p, 1), 0, B(p, 4), 0) != nullptr);
        jpatchercontroller_redo(c);
        EXPECT_EQ(std::string(jbox_get_text(B(p, 1))->s_name), "kptest_add 12345");
    }
    // A capture of another box is not used, and a box of no patcher is refused.
    ASSERT_EQ(jpatchercontroller_beginentertext(c, B(p, 2)), 0);
    EXPECT_EQ(jpatchercontroller_beginentertext(c, nullptr), -1);
}

TEST_F(Arrange, SavedTextReplaysAsEnterText) {
    t_jbox* b = B(p, 2);
    // Saving text needs an open transaction to record into; the same call made after the cancel is
    // refused with -1.
    jpatchercontroller_begintransaction(c, "t");
    ASSERT_EQ(jpatchercontroller_savetext(c, UNDO_LIST_UNDO, b), 0);
    jpatchercontroller_canceltransaction(c, 1);   // runs the saved "entertext" in replay
    EXPECT_EQ(std::string(jbox_get_text(B(p, 2))->s_name), "kptest_add 2");
    EXPECT_EQ(jpatchercontroller_savetext(c, UNDO_LIST_UNDO, b), -1);   // no transaction open
    // The message form with the fit-width flag and a string.
    t_atom av[3];
    atom_setobj(av, B(p, 2));
    atom_setlong(av + 1, 0);
    atom_setsym(av + 2, gensym("kptest_add 77"));
    ASSERT_EQ(object_method_typed(c, gensym("entertext"), 3, av, nullptr), 0);
    EXPECT_EQ(std::string(jbox_get_text(B(p, 2))->s_name), "kptest_add 77");
    jpatchercontroller_undo(c);
    EXPECT_EQ(std::string(jbox_get_text(B(p, 2))->s_name), "kptest_add 2");
}

TEST_F(Arrange, GlobalAttributesChangeWithoutAStep) {
    t_jbox* b = B(p, 3);
    // The target is found through the object bound to the symbol, so the box has to be bound
    // before the call.
    gensym("arrange_target")->s_thing = (t_object*)b;
    // The vector is a temporary that lives until the whole statement ends, so its data stays valid
    // during the call.
    ASSERT_EQ(jpatchercontroller_setglobalattr(c, gensym("arrange_target"), gensym("hidden"), 1, std::vector<t_atom>{[] {
                                                   t_atom a;
                                                   atom_setlong(&a, 1);
                                                   return a;
                                               }()}.data()),
              0);
    EXPECT_TRUE(jbox_get_hidden(b));
    EXPECT_EQ(undo_count(c), 0);
    // The symbol outlives this test while the box is freed with the patcher, so the binding is
    // cleared to avoid leaving a pointer to a dead box.
    gensym("arrange_target")->s_thing = nullptr;
}

TEST_F(Arrange, ANewBoxJoinsTheSelectedBoxAndComesAndGoesWithItsCord) {
    t_atom sel;
    atom_setobj(&sel, B(p, 2));
    // The controller is told what is selected: a count and atoms for boxes, then the same for
    // cords. Here one box and no cords; the splice test below passes the reverse.
    jpatchercontroller_saveselections(c, 1, &sel, 0, nullptr);
    t_dictionary* d = dictionary_fromjson(R"({"box":{"kelclass":"newobj","text":"kptest_sink","id":"obj-9","patching_rect":[100,80,60,22]}})");
    t_atom a;
    atom_setobj(&a, d);
    ASSERT_EQ(jpatchercontroller_newobjects(c, 1, &a, 0x400), 0);
    // The dictionary still belongs to the caller after the box is made, so it is freed here, and
    // the redo below has to work without it.
    object_free(d);
    ASSERT_NE(B(p, 9), nullptr);
    EXPECT_NE(jpatcher_getpatchline(p, B(p, 2), 0, B(p, 9), 0), nullptr);
    // The box and its cord share one step; two steps would leave the box behind after a single
    // undo.
    EXPECT_EQ(undo_count(c), 1);
    jpatchercontroller_undo(c);
    EXPECT_EQ(B(p, 9), nullptr);
    jpatchercontroller_redo(c);
    ASSERT_NE(B(p, 9), nullptr);
    EXPECT_NE(jpatcher_getpatchline(p, B(p, 2), 0, B(p, 9), 0), nullptr);
}

TEST_F(Arrange, ANewBoxOnASelectedCordIsSplicedIntoItAndUndoKeepsTheOneCord) {
    t_jpatchline* l = jpatcher_getpatchline(p, B(p, 1), 0, B(p, 4), 0);
    t_atom sel;
    atom_setobj(&sel, l);
    jpatchercontroller_saveselections(c, 0, nullptr, 1, &sel);
    t_dictionary* d = dictionary_fromjson(R"({"box":{"kelclass":"newobj","text":"kptest_add 5","id":"obj-9","patching_rect":[300,300,60,22]}})");
    t_atom a;
    atom_setobj(&a, d);
    ASSERT_EQ(jpatchercontroller_newobjects(c, 1, &a, 0x400), 0);
    object_free(d);
    ASSERT_NE(B(p, 9), nullptr);
    // The old cord has been replaced by two, so l must not be used from here on.
    EXPECT_EQ(jpatcher_getpatchline(p, B(p, 1), 0, B(p, 4), 0), nullptr);
    EXPECT_NE(jpatcher_getpatchline(p, B(p, 1), 0, B(p, 9), 0), nullptr);
    EXPECT_NE(jpatcher_getpatchline(p, B(p, 9), 0, B(p, 4), 0), nullptr);
    // Placed between its ends, the three spaced evenly from the top.
    double y1 = R(B(p, 1)).y, y9 = R(B(p, 9)).y, y4 = R(B(p, 4)).y;
    EXPECT_LT(y1, y9);
    EXPECT_LT(y9, y4);
    // Compares the space from the bottom of one box to the top of the next, with 22 as the height
    // of each box. Tops at 40, 95 and 150, for example, leave 33 on both sides.
    EXPECT_NEAR(y9 - (y1 + 22), y4 - (y9 + 22), 1e-9);
    EXPECT_EQ(undo_count(c), 1);
    jpatchercontroller_undo(c);
    EXPECT_EQ(B(p, 9), nullptr);
    EXPECT_NE(jpatcher_getpatchline(p, B(p, 1), 0, B(p, 4), 0), nullptr);
    // Making room may also move the lower box, so undo has to restore its position as well as the
    // single cord.
    EXPECT_EQ(R(B(p, 4)).y, 150);
    jpatchercontroller_redo(c);
    EXPECT_NE(jpatcher_getpatchline(p, B(p, 9), 0, B(p, 4), 0), nullptr);
    EXPECT_EQ(jpatcher_getpatchline(p, B(p, 1), 0, B(p, 4), 0), nullptr);
}

TEST_F(Arrange, NewBoxesMoveRightClearOfOthersButNotFar) {
    struct Row {
        double x, y;
        double want_x;
    };
    // Box 1 spans 10..70 and box 2 100..180, both near the top; box 3 250..290 lower down.
    const std::vector<Row> rows = {
        {20, 40, 73},     // onto box 1: just past its right edge (plus the 3 of room)
        {20, 20, 183},    // onto boxes 1 and 2: past both
        {400, 400, 400},  // clear already
    };
    // In the first row the box at 73 overlaps box 2 across but not down, since 40 to 62 is below
    // box 2's 10 to 32, so it stops there. In the second, 20 to 42 touches both boxes: past box 1
    // it would reach from 73 to 133 and hit box 2, so it goes on to 180 + 3 = 183.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x);
        char text[200];
        std::snprintf(text, sizeof text, R"({"box":{"kelclass":"newobj","text":"kptest_sink","id":"obj-9","patching_rect":[%g,%g,60,22]}})",
                      row.x, row.y);
        t_dictionary* d = dictionary_fromjson(text);
        t_atom a;
        atom_setobj(&a, d);
        ASSERT_EQ(jpatchercontroller_newobjects(c, 1, &a, 0x20), 0);
        object_free(d);
        EXPECT_DOUBLE_EQ(R(B(p, 9)).x, row.want_x);
        // Removes the box again, so the next row can reuse the id and meets only the document's
        // own boxes.
        jpatchercontroller_undo(c);
    }
    // A wall of overlapping boxes wider than 500: the new box stays where it was put.
    for (int i = 0; i < 12; i++) {
        char text[200];
        // Boxes 60 wide are set 55 apart, each overlapping the next by 5, so there is no gap to
        // slip into. The last starts at 500 + 11 * 55 = 1105 and ends at 1165; clearing it would
        // take the new box from 510 to 1168, a move of 658. This call takes the bare box
        // dictionary, without the "box" wrapper that newobjects is given.
        std::snprintf(text, sizeof text, R"({"kelclass":"newobj","text":"kptest_sink","patching_rect":[%d,400,60,22]})", 500 + i * 55);
        t_dictionary* d = dictionary_fromjson(text);
        ASSERT_NE(jpatchercontroller_createobject(c, d, 0), nullptr);
        object_free(d);
    }
    t_dictionary* d = dictionary_fromjson(R"({"box":{"kelclass":"newobj","text":"kptest_sink","id":"obj-9","patching_rect":[510,400,60,22]}})");
    t_atom a;
    atom_setobj(&a, d);
    ASSERT_EQ(jpatchercontroller_newobjects(c, 1, &a, 0x20), 0);
    object_free(d);
    EXPECT_DOUBLE_EQ(R(B(p, 9)).x, 510);
}


TEST_F(Arrange, DefaultsComeBackAsOneStep) {
    styled_class();
    t_dictionary* d = dictionary_fromjson(
        R"({"kelclass":"kparr_styled","id":"obj-9","patching_rect":[10,300,30,30],"shade":7,"style":"heavy"})");
    ASSERT_NE(jpatchercontroller_createobject(c, d, 0), nullptr);
    object_free(d);
    t_jbox* b = B(p, 9);
    // Confirms that the saved values really were read, since a box already at its defaults would
    // prove nothing below.
    ASSERT_EQ(object_attr_getlong(b, gensym("shade")), 7);
    ASSERT_EQ(object_attr_getsym(b, gensym("style")), gensym("heavy"));
    // Making the box is itself undoable, so the new step is counted from here.
    long steps = undo_count(c);
    t_atom a;
    atom_setobj(&a, b);
    Capture cap;
    ASSERT_EQ(jpatchercontroller_setdefaults(c, 1, &a, 0), 0);
    EXPECT_EQ(undo_count(c), steps + 1);
    EXPECT_EQ(object_attr_getlong(b, gensym("shade")), 3);
    EXPECT_EQ(object_attr_getsym(b, gensym("style")), gensym(""));
    // The dictionary gave no bgcolor and the style is now empty, so the colour must count as
    // inherited and not as set on the box.
    EXPECT_EQ(object_attr_getinherited((t_object*)b, gensym("bgcolor")), 1);
    EXPECT_TRUE(cap.has("kparr_styled: legacy attr uses defaultname, no longer supported")) << cap.all();
    jpatchercontroller_undo(c);
    EXPECT_EQ(object_attr_getlong(B(p, 9), gensym("shade")), 7);
    EXPECT_EQ(object_attr_getsym(B(p, 9), gensym("style")), gensym("heavy"));
    // Keeping the style leaves it alone.
    jpatchercontroller_setdefaults(c, 1, &a, 1);
    EXPECT_EQ(object_attr_getsym(B(p, 9), gensym("style")), gensym("heavy"));
    EXPECT_EQ(object_attr_getlong(B(p, 9), gensym("shade")), 3);
}

TEST_F(Arrange, PrefixedAttributesComeFromADictionary) {
    t_dictionary* d = dictionary_fromjson(R"({"rect":[5,6,70,22]})");
    auto v = atoms(p, {2, 3});
    // The prefix and each key are joined with an underscore: "patching" and "rect" set
    // patching_rect. Both boxes get the same rectangle, so they end up on top of each other.
    one_step([&] { return jpatchercontroller_dictionary_setattr(c, gensym("patching"), d, 2, v.data(), -1); }, {2, 3});
    object_free(d);
    expect_rects(rects(p, {2, 3}), {{5, 6, 70, 22}, {5, 6, 70, 22}});
}

TEST_F(Arrange, BoxesAnUndoRemovesComeBackOnRedoAsTheyAreNow) {
    t_dictionary* d = dictionary_fromjson(R"({"kelclass":"newobj","text":"kptest_add 4","id":"obj-9","patching_rect":[300,300,60,22]})");
    ASSERT_NE(jpatchercontroller_createobject(c, d, 0), nullptr);
    object_free(d);
    // Changed outside any step (as a box changes its own state).
    object_attr_setsym(B(p, 9), gensym("varname"), gensym("later"));
    jpatchercontroller_undo(c);
    EXPECT_EQ(B(p, 9), nullptr);
    jpatchercontroller_redo(c);
    ASSERT_NE(B(p, 9), nullptr);
    EXPECT_EQ(jpatcher_getnamedbox(p, gensym("later")), B(p, 9));
    // Four boxes from the document and this one.
    EXPECT_EQ(jpatcher_get_count(p), 5) << "the step was brought up to date, not doubled";
}

TEST_F(Arrange, DependencyEntriesGoOneAtATimeOrAllAtOnce) {
    jpatchercontroller_adddependency(c, gensym("a.txt"), 0x54455854);
    jpatchercontroller_adddependency(c, gensym("b.txt"), 0x54455854);
    ASSERT_EQ(jpatcher_getnumdependencies(p), 2);
    // With two entries, index 7 is out of range and must be refused with the list unchanged; the
    // count of 1 after the next removal confirms that.
    EXPECT_NE(jpatchercontroller_removedependencyat(c, 7), 0);
    ASSERT_EQ(jpatchercontroller_removedependencyat(c, 0), 0);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 1);
    jpatchercontroller_undo(c);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 2);
    // Counted here so that any steps made by the adds do not matter. Clearing two entries must add
    // just one.
    long steps = undo_count(c);
    ASSERT_EQ(jpatchercontroller_cleardependencies(c), 0);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 0);
    EXPECT_EQ(undo_count(c), steps + 1);
    jpatchercontroller_undo(c);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 2);
}

TEST_F(Arrange, OldMessageTextPastesAsOneStep) {
    t_binbuf* b = binbuf_new();
    const char* text = "#P newex 30 300 50 kptest_add 9;\r#P newex 30 340 50 kptest_sink;\r";
    // The extra byte is for the terminating zero copied with the text; the length given to
    // binbuf_text leaves it out.
    t_handle h = sysmem_newhandle((long)std::strlen(text) + 1);
    std::memcpy(*h, text, std::strlen(text) + 1);
    binbuf_text(b, h, (long)std::strlen(text));
    sysmem_freehandle(h);
    long boxes = jpatcher_get_count(p);
    ASSERT_EQ(jpatchercontroller_pastefrombinbuf(c, b, 1, 0), 0);
    // Freed before the undo and redo, so the redo must rebuild the boxes from what the step
    // recorded and not from the binbuf.
    freeobject((t_object*)b);
    EXPECT_EQ(jpatcher_get_count(p), boxes + 2);
    EXPECT_EQ(undo_count(c), 1);
    EXPECT_STREQ(jpatchercontroller_topundoname(c), "pastefrombinbuf");
    jpatchercontroller_undo(c);
    EXPECT_EQ(jpatcher_get_count(p), boxes);
    jpatchercontroller_redo(c);
    EXPECT_EQ(jpatcher_get_count(p), boxes + 2);
}

TEST_F(Arrange, RemovedBoxesTakeTheirGroupsAndUndoBringsThemBack) {
    auto v = atoms(p, {1, 2});
    ASSERT_EQ(jpatchercontroller_jboxgroup_create(c, 2, v.data()), 0);
    v = atoms(p, {2, 3, 4});
    ASSERT_EQ(jpatchercontroller_jboxgroup_create(c, 3, v.data()), 0);
    // Returns the number of members of each group. The group array and each member array are
    // allocated by the calls, so both are freed here.
    auto groups = [&] {
        t_jboxgroup** gs = nullptr;
        long n = jpatcher_getgroups(p, &gs);
        std::vector<long> sizes;
        for (long i = 0; i < n; i++) {
            long k = 0;
            t_atom* m = nullptr;
            jboxgroup_boxes_forgroup(gs[i], &k, &m);
            sizes.push_back(k);
            if (m) sysmem_freeptr(m);
        }
        if (gs) sysmem_freeptr(gs);
        std::sort(sizes.begin(), sizes.end());   // undo may make them in another order
        return sizes;
    };
    ASSERT_EQ(groups(), (std::vector<long>{2, 3}));
    // Creating the groups may have made steps of its own; the removal is measured from this point.
    long steps = undo_count(c);
    // Box 2 goes: its pair is deleted, the three keep two.
    v = atoms(p, {2});
    // Box 2 is in both groups. The pair would be left with box 1 alone, so it goes; the other
    // keeps boxes 3 and 4, which gives the single size 2.
    ASSERT_EQ(jpatchercontroller_removeobjects(c, 1, v.data()), 0);
    EXPECT_EQ(groups(), (std::vector<long>{2}));
    EXPECT_EQ(undo_count(c), steps + 1) << "one step with the removal";
    jpatchercontroller_undo(c);
    EXPECT_EQ(groups(), (std::vector<long>{2, 3}));
    // Boxes 1 and 3 each leave a group with one member: both go inside the one step.
    v = atoms(p, {1, 3, 4});
    // Box 2 is the only one left of either group, and one box does not make a group.
    ASSERT_EQ(jpatchercontroller_removeobjects(c, 3, v.data()), 0);
    EXPECT_TRUE(groups().empty());
    jpatchercontroller_undo(c);
    EXPECT_EQ(groups(), (std::vector<long>{2, 3}));
    jpatchercontroller_redo(c);
    EXPECT_TRUE(groups().empty());
}

TEST_F(Arrange, HelpNamesComeFromTheObjectOrTheBox) {
    char help[256], shown[256];
    jbox_get_helpname_for_namespace(B(p, 1), gensym("box"), help, shown, sizeof help);
    EXPECT_STREQ(help, "kptest_add");
    EXPECT_STREQ(shown, "");
    jbox_get_helpname_for_namespace(B(p, 1), gensym("dsp.vorm"), help, shown, sizeof help);
    EXPECT_STREQ(help, "kptest_add") << "the first word of the box's text";
    // The size counts the terminating zero, so 4 leaves room for three letters of "kptest_sink".
    jbox_get_helpname_for_namespace(B(p, 4), gensym("box"), help, shown, 4);
    EXPECT_STREQ(help, "kpt") << "cut to the given size";
}

TEST_F(Arrange, AnImprintedDocumentOpensWithItsBoxesDefaults) {
    styled_class();
    const char* doc = R"({"patcher":{"imprint":1,"boxes":[
 {"box":{"kelclass":"kparr_styled","id":"obj-1","patching_rect":[10,10,30,30],"shade":7}}]}})";
    for (char on : {0, 1}) {
        SCOPED_TRACE(on ? "the preference on" : "off");
        char was = g_kel_imprint_setdefaults;
        g_kel_imprint_setdefaults = on;
        t_jpatcher* q = load_string(doc);
        // Put back straight after loading and before any check that could end the test, so a
        // failure cannot leave the preference changed for other tests. It also means the setting
        // has to take effect during the load.
        g_kel_imprint_setdefaults = was;
        ASSERT_NE(q, nullptr);
        // With the preference on, the saved 7 gives way to the class default of 3; with it off,
        // the saved value stays.
        EXPECT_EQ(object_attr_getlong(B(q, 1), gensym("shade")), on ? 3 : 7);
        object_free(q);
    }
}
