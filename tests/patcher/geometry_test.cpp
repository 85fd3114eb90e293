// Snapping, alignment, neighbours, sorting and hit testing of boxes, each on small
// patchers laid out by hand, through a stand-in view that says whether it shows
// presentation and which part of the canvas it shows.
#include "patcher_env.h"

#include "kernel/kel_attr.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

using namespace kptest;

namespace {

// The t_object has to come first, because new_view and the tests cast the same pointer between
// View* and t_object*. The other fields are published by offset as attributes in new_view, so the
// code under test can ask for them by name while a test writes them directly.
struct View {
    t_object ob;
    char presentation;
    char locked;
    // Element count of visiblecanvasrect, which the array attribute reads through its own offset.
    long rectcount;
    double visiblecanvasrect[4];
};
// Made by the first new_view call and kept for the whole run, so the class is registered once
// however many tests make views.
t_class* s_view = nullptr;

// Returns a new unlocked view that shows practically the whole canvas. The caller frees it with
// object_free.
t_object* new_view(bool presentation = false) {
    if (!s_view) {
        s_view = class_new("kptest_geomview", (method) nullptr, (method) nullptr, sizeof(View), nullptr, 0, 0);
        class_addattr(s_view, attr_offset_new("presentation", gensym("char"), 0, nullptr, nullptr,
                                              (long)offsetof(View, presentation)));
        class_addattr(s_view, attr_offset_new("locked", gensym("char"), 0, nullptr, nullptr, (long)offsetof(View, locked)));
        class_addattr(s_view, attr_offset_array_new("visiblecanvasrect", gensym("float64"), 4, 0, nullptr, nullptr,
                                                    (long)offsetof(View, rectcount), (long)offsetof(View, visiblecanvasrect)));
        class_register(gensym("nobox"), s_view);
    }
    // The class has no constructor, so the object is allocated directly and each field is filled
    // in by hand below.
    View* v = (View*)object_alloc(s_view);
    v->presentation = presentation ? 1 : 0;
    v->locked = 0;
    v->rectcount = 4;
    // Wide enough to take in the layouts of these tests, whose farthest box stands at 1000,1000. A
    // test that wants boxes out of sight narrows the rectangle itself.
    double all[4] = {-1e6, -1e6, 2e6, 2e6};
    for (int i = 0; i < 4; i++) v->visiblecanvasrect[i] = all[i];
    return (t_object*)v;
}

// A box to lay out. The inlet count only picks the object text in layout: 0 and 3 have texts of
// their own, and any other number gives the adder.
struct BoxPlace {
    const char* id;
    double x, y, w, h;
    int inlets = 1;   // kptest_three has three; kptest_src none
};

// Boxes in the order given: the last one is the frontmost.
t_jpatcher* layout(const std::vector<BoxPlace>& boxes) {
    // The patcher is built as JSON text and loaded like a document. Ids go in unescaped, so they
    // must hold no quotes or backslashes.
    std::string s = "{\"patcher\":{\"boxes\":[";
    for (size_t i = 0; i < boxes.size(); i++) {
        const BoxPlace& b = boxes[i];
        const char* text = b.inlets == 0 ? "kptest_src 1" : b.inlets == 3 ? "kptest_three" : "kptest_add 1";
        s += std::string(i ? "," : "") + "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"" + text + "\",\"id\":\"" + b.id +
             "\",\"patching_rect\":[" + std::to_string(b.x) + "," + std::to_string(b.y) + "," + std::to_string(b.w) + "," +
             std::to_string(b.h) + "]}}";
    }
    // An empty list still gives a valid patcher with no boxes. The caller owns the result and
    // frees it with object_free.
    return load_string(s + "],\"lines\":[]}}", "geometry");
}

t_jbox* box(t_jpatcher* p, const char* id) { return jpatcher_getboxfromid(p, gensym(id)); }

// Keeps the order of the ids, which matters to the tests of ties and sorting. The sort functions
// reorder the returned vector in place through data().
std::vector<t_atom> atoms_of(t_jpatcher* p, const std::vector<const char*>& ids) {
    std::vector<t_atom> v(ids.size());
    for (size_t i = 0; i < ids.size(); i++) atom_setobj(&v[i], box(p, ids[i]));
    return v;
}

// A null box becomes "none", so the case tables can name a missing result in the same column as a
// box id.
std::string id_of(t_jbox* b) { return b ? jbox_get_id(b)->s_name : "none"; }

// Joins the ids with spaces, so the order of a sorted array is checked with one string comparison.
std::string ids(long n, const t_atom* av) {
    std::string s;
    for (long i = 0; i < n; i++) s += (i ? " " : "") + id_of((t_jbox*)av[i].a_w.w_obj);
    return s;
}

class Geometry : public ::testing::Test {
protected:
    void SetUp() override { init(); }
};

} // namespace

TEST_F(Geometry, SnappingToTheGrid) {
    t_jpatcher* p = layout({});
    ASSERT_NE(p, nullptr);
    struct Case {
        double gw, gh, x, y, wx, wy;
    };
    // Each row holds the grid, the point and the wanted point, and each axis rounds to its nearest
    // multiple. With a grid of 10 by 20, the point 14,29 is 1.4 and 1.45 steps and gives 10,20,
    // while 16,31 is 1.6 and 1.55 steps and gives 20,40.
    const Case cases[] = {
        {15, 15, 7, 8, 0, 15},     {15, 15, 7.5, -7.5, 15, -15},   // halves go away from zero
        {15, 15, -7, -8, 0, -15},  {15, 15, 30, 0, 30, 0},
        {10, 20, 14, 29, 10, 20},  {10, 20, 16, 31, 20, 40},
    };
    for (const Case& c : cases) {
        // Written straight to the field, so these cases do not depend on jpatcher_setgridsize,
        // whose own rule is tested further down.
        p->gridsize[0] = c.gw;
        p->gridsize[1] = c.gh;
        double x = c.x, y = c.y;
        jpatcher_snappointtogrid(p, &x, &y);
        EXPECT_EQ(x, c.wx) << c.x << "," << c.y;
        EXPECT_EQ(y, c.wy) << c.x << "," << c.y;
    }
    // A grid of 0 on an axis leaves it alone; a missing coordinate is skipped.
    p->gridsize[0] = 0;
    p->gridsize[1] = 10;
    double x = 7, y = 7;
    jpatcher_snappointtogrid(p, &x, nullptr);
    EXPECT_EQ(x, 7);
    // With a grid of 10, 7 rounds up to 10. The null x must not keep y from being snapped.
    jpatcher_snappointtogrid(p, nullptr, &y);
    EXPECT_EQ(y, 10);
    // The grid size takes values above 1 only, per axis.
    struct Size {
        double w, h, ww, wh;
    };
    p->gridsize[0] = p->gridsize[1] = 15;
    // The rows build on each other, so their order matters. After 20 by 25, the row {1, 30}
    // changes the height only and leaves 20 by 30, {0.5, -3} changes nothing, and {8, 1} changes
    // the width only.
    const Size sizes[] = {{20, 25, 20, 25}, {1, 30, 20, 30}, {0.5, -3, 20, 30}, {8, 1, 8, 30}};
    for (const Size& s : sizes) {
        jpatcher_setgridsize(p, s.w, s.h);
        EXPECT_EQ(p->gridsize[0], s.ww);
        EXPECT_EQ(p->gridsize[1], s.wh);
    }
    object_free(p);
}

TEST_F(Geometry, NearestBoxAndHitTesting) {
    // b overlaps a and is in front of it; c is apart; h is hidden, i ignores clicks.
    t_jpatcher* p = layout({{"a", 0, 0, 100, 40}, {"b", 50, 20, 100, 40}, {"c", 300, 0, 50, 20},
                            {"h", 400, 0, 50, 20}, {"i", 500, 0, 50, 20}});
    ASSERT_NE(p, nullptr);
    jbox_set_hidden(box(p, "h"), 1);
    jbox_set_ignoreclick(box(p, "i"), 1);
    t_object* view = new_view();
    struct Case {
        double x, y;
        const char* nearest;   // over a, b, c
        const char* hit;
        long part;   // non-zero for a hit
    };
    // A hit needs the point inside a box, while the nearest box is found from any distance. At
    // 200,10 b ends 50 to the left and c starts 100 to the right, so b is nearer. At 225,10 both
    // are 75 across, but b also starts 10 lower, so c wins.
    const Case cases[] = {
        {10, 10, "a", "a", 1},   {60, 30, "b", "b", 1},    // the overlap goes to the front box
        {200, 10, "b", "none", 0}, {320, 10, "c", "c", 1}, {225, 10, "c", "none", 0},
        {420, 10, "c", "none", 0},   // hidden: not hit
        {520, 10, "c", "none", 0},   // ignoring clicks: not hit
        {1000, 1000, "c", "none", 0},
    };
    // h and i are not among the candidates, so at 420,10 and 520,10 the nearest box is c although
    // another box lies under the point.
    std::vector<t_atom> abc = atoms_of(p, {"a", "b", "c"});
    for (const Case& c : cases) {
        t_jbox* near = nullptr;
        EXPECT_EQ(jpatcher_nearestbox(p, nullptr, 3, abc.data(), &near, c.x, c.y), 0);
        EXPECT_EQ(id_of(near), c.nearest) << c.x << "," << c.y;
        // Starts at -1, which counts as non-zero, so a miss passes the check below only if the hit
        // test writes 0 here.
        long part = -1, index = -1;
        t_jbox* hit = nullptr;
        EXPECT_EQ(jpatcher_hittest(p, view, &part, &hit, &index, c.x, c.y), 0);
        EXPECT_EQ(id_of(hit), c.hit) << c.x << "," << c.y;
        EXPECT_EQ(part != 0, c.part != 0) << c.x << "," << c.y;
    }
    // Equally near: the first of the array wins.
    t_jpatcher* q = layout({{"l", 0, 0, 10, 10}, {"r", 40, 0, 10, 10}});
    std::vector<t_atom> lr = atoms_of(q, {"l", "r"});
    std::vector<t_atom> rl = atoms_of(q, {"r", "l"});
    t_jbox* near = nullptr;
    // The point 25,5 is 15 from the right edge of l and 15 from the left edge of r, so only the
    // order of the array decides.
    jpatcher_nearestbox(q, nullptr, 2, lr.data(), &near, 25, 5);
    EXPECT_EQ(id_of(near), "l");
    jpatcher_nearestbox(q, nullptr, 2, rl.data(), &near, 25, 5);
    EXPECT_EQ(id_of(near), "r");
    // Background boxes are not hit while the background is locked.
    jbox_set_background(box(q, "l"), 1);
    t_jbox* hit = nullptr;
    jpatcher_hittest(q, view, nullptr, &hit, nullptr, 5, 5);
    EXPECT_EQ(id_of(hit), "l");
    q->bglocked = 1;
    // hit still holds l from the call before, so "none" also shows that a miss clears the caller's
    // pointer.
    jpatcher_hittest(q, view, nullptr, &hit, nullptr, 5, 5);
    EXPECT_EQ(id_of(hit), "none");
    // Without a view the hit test fails with -1, whereas finding no box is a success with a null
    // result.
    EXPECT_EQ(jpatcher_hittest(q, nullptr, nullptr, &hit, nullptr, 5, 5), -1);
    object_free(q);
    object_free(p);
    object_free(view);
}

TEST_F(Geometry, SnappingToOtherBoxes) {
    t_jpatcher* p = layout({{"a", 100, 100, 50, 20}, {"b", 300, 200, 40, 40}, {"far", 1000, 1000, 10, 10}});
    ASSERT_NE(p, nullptr);
    t_object* view = new_view();
    struct Case {
        long kind;
        double x, y;
        const char* snapped;
        double wx, wy;
    };
    // The edges and centres follow from the layout: a ends at 100 + 50 = 150 across and 100 + 20 =
    // 120 down, and b has its centre at 320,220. Kinds 1, 3 and 6 move x only, and 2, 4 and 5 move
    // y only. Kind 9 names no edge, so it finds nothing even at the exact corner of a.
    const Case cases[] = {
        {1, 103, 7, "a", 100, 7},     // left edge near x
        {1, 105, 7, "a", 100, 7},     // the tolerance is inclusive
        {1, 106, 7, "none", 106, 7},  // beyond it
        {3, 148, 0, "a", 150, 0},     // right edge
        {6, 318, 0, "b", 320, 0},     // horizontal centre
        {2, 0, 198, "b", 0, 200},     // top edge
        {4, 0, 121, "a", 0, 120},     // bottom edge
        {5, 0, 222, "b", 0, 220},     // vertical centre
        {9, 100, 100, "none", 100, 100},
    };
    for (const Case& c : cases) {
        double x = c.x, y = c.y;
        t_jbox* b = jpatcher_snappointtoobject(p, view, &x, &y, 0, nullptr, 5, 0, nullptr, c.kind);
        EXPECT_EQ(id_of(b), c.snapped) << c.kind << " " << c.x << "," << c.y;
        EXPECT_EQ(x, c.wx) << c.kind;
        EXPECT_EQ(y, c.wy) << c.kind;
    }
    // Excluded boxes and boxes outside the shown canvas are not snapped to.
    std::vector<t_atom> ex = atoms_of(p, {"a"});
    double x = 103, y = 0;
    // With a left out, the next left edge is that of b at 300, which is 197 away and far beyond
    // the tolerance of 5.
    EXPECT_EQ(jpatcher_snappointtoobject(p, view, &x, &y, 0, nullptr, 5, 1, ex.data(), 1), nullptr);
    View* v = (View*)view;
    // The shown part now starts at x 200, so a, which ends at 150, is out of sight and b is still
    // in it.
    v->visiblecanvasrect[0] = 200;
    v->visiblecanvasrect[1] = 0;
    v->visiblecanvasrect[2] = 500;
    v->visiblecanvasrect[3] = 500;
    x = 103;
    EXPECT_EQ(jpatcher_snappointtoobject(p, view, &x, &y, 0, nullptr, 5, 0, nullptr, 1), nullptr);
    x = 302;
    // 302 is 2 from the left edge of b, which shows that the narrowed view still lets visible
    // boxes be snapped to.
    EXPECT_EQ(id_of(jpatcher_snappointtoobject(p, view, &x, &y, 0, nullptr, 5, 0, nullptr, 1)), "b");
    object_free(p);
    object_free(view);
}

TEST_F(Geometry, NeighboursNavigationSpanAndSorting) {
    //        up
    //  left  mid  right
    //        down   far-down
    t_jpatcher* p = layout({{"mid", 100, 100, 40, 20}, {"up", 105, 40, 40, 20}, {"down", 100, 160, 40, 20},
                            {"left", 20, 100, 40, 20}, {"right", 200, 105, 40, 20}, {"fardown", 300, 400, 40, 20},
                            {"src", 110, 130, 20, 10, 0}});
    ASSERT_NE(p, nullptr);
    struct Nav {
        long dir;
        const char* want;
    };
    // The directions are 1 up, 2 down, 3 left and 4 right. 7 is none of them and leaves the result
    // null.
    const Nav navs[] = {{1, "up"}, {2, "down"}, {3, "left"}, {4, "right"}, {7, "none"}};
    // src is left out because it lies at y 130, between mid and down, and would compete for the
    // downward step. fardown is kept in as a more distant rival below and to the right.
    std::vector<t_atom> nav_set = atoms_of(p, {"up", "down", "left", "right", "fardown"});
    for (const Nav& n : navs) {
        t_jbox* out = nullptr;
        jpatcher_findnextbox(p, nullptr, box(p, "mid"), n.dir, (long)nav_set.size(), nav_set.data(), &out);
        EXPECT_EQ(id_of(out), n.want) << n.dir;
    }
    // The two nearest below the bottom centre of mid, leaving out the class of src.
    long n = 0;
    t_atom* av = nullptr;
    t_symbol* not_src[] = {gensym("kptest_src"), gensym("")};
    // The function allocates the array it hands back, so each result is freed before av is used
    // for the next call.
    ASSERT_EQ(jpatcher_getneighbors(p, box(p, "mid"), 0, 2, not_src, &n, &av), 0);
    std::vector<std::string> got;
    for (long i = 0; i < n; i++) got.push_back(id_of((t_jbox*)av[i].a_w.w_obj));
    // Sorted by name, so the test checks which boxes were found and not the order they came in.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"down", "up"}));
    sysmem_freeptr(av);
    // With no class left out, src is the single nearest box, starting 10 below the bottom edge of
    // mid.
    ASSERT_EQ(jpatcher_getneighbors(p, box(p, "mid"), 1, 1, nullptr, &n, &av), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(id_of((t_jbox*)av[0].a_w.w_obj), "src");
    sysmem_freeptr(av);

    t_rect span{};
    std::vector<t_atom> two = atoms_of(p, {"left", "right"});
    // left covers 20 to 60 across and right 200 to 240, so the width is 240 - 20 = 220. Downwards
    // they cover 100 to 120 and 105 to 125, which gives a height of 25.
    ASSERT_EQ(jpatcher_boxspan(p, nullptr, 2, two.data(), &span), 0);
    EXPECT_EQ(span.x, 20);
    EXPECT_EQ(span.y, 100);
    EXPECT_EQ(span.width, 220);
    EXPECT_EQ(span.height, 25);
    t_jpatcher* empty = layout({});
    // No boxes is a success with an empty span. The width of 220 left from the call above has to
    // be overwritten.
    ASSERT_EQ(jpatcher_boxspan(empty, nullptr, 0, nullptr, &span), 0);
    EXPECT_EQ(span.width, 0);
    object_free(empty);

    // Sorting by position keeps ties in their order ascending and reverses them descending.
    jbox_set_patching_position(box(p, "down"), 100, 160);
    // mid and down share x 100, and mid and left share y 100, so both sorts meet a tie. Each sort
    // starts from the order the one before it left, so the calls cannot be swapped without
    // changing the expected strings.
    std::vector<t_atom> s = atoms_of(p, {"right", "mid", "down", "left"});
    jpatcher_sortboxes_byxpos_sym(p, gensym("patching_rect"), 1, 4, s.data());
    EXPECT_EQ(ids(4, s.data()), "left mid down right");
    jpatcher_sortboxes_byxpos_sym(p, gensym("patching_rect"), 0, 4, s.data());
    EXPECT_EQ(ids(4, s.data()), "right down mid left");
    jpatcher_sortboxes_byypos_sym(p, gensym("patching_rect"), 1, 4, s.data());
    EXPECT_EQ(ids(4, s.data()), "mid left right down");
    // Stacking order: the box made last is in front.
    std::vector<t_atom> z = atoms_of(p, {"up", "src", "mid"});
    // The flag 0 gives back to front and 1 gives front to back.
    jpatcher_sortboxes_byzorder(p, 0, 3, z.data());
    EXPECT_EQ(ids(3, z.data()), "mid up src");
    jpatcher_sortboxes_byzorder(p, 1, 3, z.data());
    EXPECT_EQ(ids(3, z.data()), "src up mid");
    // This is a yes or no answer, 1 when the first string does not come after the second and 0
    // otherwise, so equal strings give 1. It cannot stand in for a three-way comparison like
    // strcmp.
    EXPECT_EQ(jpatcher_string_cmpfn("ab", "abc"), 1);
    EXPECT_EQ(jpatcher_string_cmpfn("abc", "ab"), 0);
    EXPECT_EQ(jpatcher_string_cmpfn("ab", "ab"), 1);
    object_free(p);
}

TEST_F(Geometry, MovingSizingAndRestacking) {
    t_jpatcher* p = layout({{"a", 0, 0, 50, 20}, {"b", 100, 0, 50, 20}, {"c", 200, 0, 50, 20}});
    ASSERT_NE(p, nullptr);
    // Sends by message name, so the lookup and the typed arguments are tested too. The atoms are
    // taken by value, which lets a test reuse its own vector for the next message.
    auto send = [&](const char* msg, std::vector<t_atom> args) {
        typedmess((t_object*)p, gensym(msg), (short)args.size(), args.data());
    };
    auto rect = [&](const char* id) {
        t_rect r{};
        jbox_get_patching_rect(box(p, id), &r);
        return r;
    };
    // The layout is the rectangle's attribute name, the two amounts, then the boxes, each given
    // either as an object or as the symbol of its id.
    std::vector<t_atom> args(5);
    atom_setsym(&args[0], gensym("patching_rect"));
    atom_setlong(&args[1], 10);
    atom_setlong(&args[2], 5);
    atom_setobj(&args[3], box(p, "a"));
    atom_setsym(&args[4], gensym("c"));   // by id
    send("moveboxes", args);
    EXPECT_EQ(rect("a").x, 10);
    EXPECT_EQ(rect("a").y, 5);
    EXPECT_EQ(rect("c").x, 210);
    EXPECT_EQ(rect("b").x, 100);
    // The first three atoms name no box, so there is nothing to move and the call fails with -1.
    EXPECT_EQ(jpatcher_moveboxes(p, nullptr, 3, args.data()), -1);
    // The same atoms now add to the size instead of the position: the width of a goes from 50 to
    // 60 and the height of c from 20 to 25.
    send("sizeboxes", args);
    EXPECT_EQ(rect("a").width, 60);
    EXPECT_EQ(rect("c").height, 25);
    // Restacking keeps the moved boxes' order among themselves.
    std::vector<t_atom> ab = atoms_of(p, {"a", "b"});
    send("bringtofront", ab);
    std::vector<t_atom> z = atoms_of(p, {"a", "b", "c"});
    jpatcher_sortboxes_byzorder(p, 0, 3, z.data());
    EXPECT_EQ(ids(3, z.data()), "c a b");
    std::vector<t_atom> bc = atoms_of(p, {"b", "c"});
    // The stack is c a b from back to front at this point. b and c go to the back as c b, their
    // order in the stack, although the message lists b first.
    send("sendtoback", bc);
    jpatcher_sortboxes_byzorder(p, 0, 3, z.data());
    EXPECT_EQ(ids(3, z.data()), "c b a");
    send("includebg", bc);
    EXPECT_EQ(jbox_get_background(box(p, "b")), 1);
    send("excludebg", bc);
    EXPECT_EQ(jbox_get_background(box(p, "c")), 0);
    object_free(p);
}

TEST_F(Geometry, OffsetsScalingAndHiddenBoxes) {
    t_jpatcher* p = layout({{"a", 10, 20, 50, 20}, {"b", 100, 20, 50, 20}});
    ASSERT_NE(p, nullptr);
    // New boxes land shifted by the patcher's offset.
    double ox = -1, oy = -1;
    // Both start at -1, so reading 0 proves that the call wrote the value.
    jpatcher_getoffset(p, &ox, &oy);
    EXPECT_EQ(ox, 0);
    jpatcher_setoffset(p, 15, 5);
    typedmess((t_object*)p, gensym("script"), 0, nullptr);   // nothing
    long ac = 0;
    t_atom* av = nullptr;
    // atom_setparse allocates the atoms because it is given a count of 0 and a null pointer, so
    // they are freed below. With the offset of 15,5 the box asked for at 100,200 lands at 115,205.
    atom_setparse(&ac, &av, "newdefault n 100 200 kptest_add 1");
    typedmess((t_object*)p, gensym("script"), (short)ac, av);
    sysmem_freeptr(av);
    t_rect r{};
    jbox_get_patching_rect(jpatcher_getnamedbox(p, gensym("n")), &r);
    EXPECT_EQ(r.x, 115);
    EXPECT_EQ(r.y, 205);
    jpatcher_setoffset(p, 0, 0);
    // Scaling goes from the current scale to the factor, clamped to 1..10.
    struct Case {
        double factor, ax, aw;
    };
    // The rows run in order on one patcher. The second 2 changes nothing, because the scale is
    // already 2 and factors do not pile up. 0.5 counts as 1, and 20 counts as 10, which takes x
    // from 10 to 100 and the width from 50 to 500.
    const Case cases[] = {{2, 20, 100}, {2, 20, 100}, {1, 10, 50}, {0.5, 10, 50}, {20, 100, 500}};
    for (const Case& c : cases) {
        jpatcher_scale(p, c.factor);
        jbox_get_patching_rect(box(p, "a"), &r);
        EXPECT_EQ(r.x, c.ax) << c.factor;
        EXPECT_EQ(r.width, c.aw) << c.factor;
    }
    // Back to the laid-out coordinates, on which the span widths below rely.
    jpatcher_scale(p, 1);
    // A box hidden on lock counts in the span only while the view is unlocked.
    t_object* view = new_view();
    jbox_set_hidden(box(p, "b"), 1);
    EXPECT_EQ(jbox_hiddenforview(box(p, "b"), view), 0);
    std::vector<t_atom> ab = atoms_of(p, {"a", "b"});
    t_rect span{};
    // a starts at 10 and b ends at 150, so the span is 140 wide. Once the view is locked b drops
    // out and the 50 of a alone remains.
    jpatcher_boxspan(p, view, 2, ab.data(), &span);
    EXPECT_EQ(span.width, 140);
    ((View*)view)->locked = 1;
    // The answer for a hidden box is -1 and not 1, so callers should test for non-zero.
    EXPECT_EQ(jbox_hiddenforview(box(p, "b"), view), -1);
    jpatcher_boxspan(p, view, 2, ab.data(), &span);
    EXPECT_EQ(span.width, 50);
    object_free(view);
    object_free(p);
}

TEST_F(Geometry, SnappingToANearlyVerticalCord) {
    t_jpatcher* p = layout({{"a", 100, 100, 50, 20}, {"b", 102, 200, 50, 20}, {"c", 300, 300, 50, 20}});
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(jpatcher_connectobj(p, box(p, "a"), 0, box(p, "b"), 0, 0, 0, 0), 0);
    ASSERT_EQ(jpatcher_connectobj(p, box(p, "a"), 0, box(p, "c"), 0, 0, 0, 0), 0);   // far from vertical
    struct Case {
        const char* box;
        long mode, keepall;
        double tol;
        long index, direction;
    };
    // The ends of the cord from a to b are 2 apart sideways, within a tolerance of 5 but not of 1.
    // The direction is 1 when the cord arrives at the given box, as for b, and 0 when it leaves
    // it, as for a. Mode 3 finds the cord only with keepall set.
    const Case cases[] = {
        {"b", 0, 0, 5, 0, 1}, {"b", 3, 0, 5, -1, -1}, {"b", 3, 1, 5, 0, 1}, {"b", 0, 0, 1, -1, -1},
        {"a", 0, 0, 5, 0, 0}, {"c", 0, 0, 5, -1, -1},
    };
    for (const Case& c : cases) {
        // 7 is no expected answer, so both a found index of 0 and a miss of -1 must have been
        // written by the call.
        long index = 7, direction = -1;
        double nx = 0, ny = 0, fx = 0, fy = 0;
        ASSERT_EQ(jpatcher_snapobjecttoconnection(p, box(p, c.box), 0, nullptr, c.mode, c.keepall, c.tol, &index, &nx, &ny,
                                                  &direction, &fx, &fy),
                  0);
        EXPECT_EQ(index, c.index) << c.box << " mode " << c.mode << " tol " << c.tol;
        if (c.index >= 0) {
            EXPECT_EQ(direction, c.direction) << c.box;
            // n is the end at the given box and f the far end. For an arriving cord the far end is
            // the upper one, and for a leaving cord the near end is.
            EXPECT_LT(c.direction ? fy : ny, c.direction ? ny : fy) << c.box;   // the cord runs downwards
        }
    }
    // A cord whose other end is excluded does not count.
    std::vector<t_atom> ex = atoms_of(p, {"a"});
    long index = 7;
    // The only cord of b comes from a, so leaving a out leaves no candidate. The outputs that are
    // not wanted may be null.
    jpatcher_snapobjecttoconnection(p, box(p, "b"), 1, ex.data(), 0, 0, 5, &index, nullptr, nullptr, nullptr, nullptr,
                                    nullptr);
    EXPECT_EQ(index, -1);
    object_free(p);
}

TEST_F(Geometry, ConnectedBoxesAndCordsOfBoxSets) {
    // a -> b -> c, d -> b; e alone.
    t_jpatcher* p = layout({{"a", 0, 0, 50, 20}, {"b", 0, 50, 50, 20}, {"c", 0, 100, 50, 20}, {"d", 100, 0, 50, 20},
                            {"e", 200, 0, 50, 20}});
    ASSERT_NE(p, nullptr);
    jpatcher_connectobj(p, box(p, "a"), 0, box(p, "b"), 0, 0, 0, 0);
    jpatcher_connectobj(p, box(p, "b"), 0, box(p, "c"), 0, 0, 0, 0);
    jpatcher_connectobj(p, box(p, "d"), 0, box(p, "b"), 0, 0, 0, 0);
    struct Case {
        std::vector<const char*> from;
        std::vector<std::string> reached;   // downstream only
    };
    // The starting boxes count as reached, and cords are followed from outlet to inlet only. From
    // a the walk gets to b and c but not to d, which feeds b from above.
    const Case cases[] = {{{"a"}, {"a", "b", "c"}}, {{"c"}, {"c"}}, {{"d", "e"}, {"b", "c", "d", "e"}}};
    for (const Case& c : cases) {
        std::vector<t_atom> from = atoms_of(p, c.from);
        long n = 0;
        t_atom* out = nullptr;
        ASSERT_EQ(jpatcher_findconnected(p, (long)from.size(), from.data(), &n, &out), 0);
        std::vector<std::string> got;
        for (long i = 0; i < n; i++) got.push_back(id_of((t_jbox*)out[i].a_w.w_obj));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.reached) << c.from[0];
        if (out) sysmem_freeptr(out);
    }
    struct Lines {
        t_kel_err (*fn)(t_jpatcher*, long, t_atom*, long*, t_atom**);
        std::vector<const char*> boxes;
        long want;
    };
    // The cords are a to b, b to c and d to b. Only the first has both ends in the set of a and b,
    // while all three touch b. Two of them arrive at b and one leaves it.
    const Lines lines[] = {{jpatcher_getfullyconnectedlines, {"a", "b"}, 1},
                           {jpatcher_getsemiconnectedlines_ofboxes, {"b"}, 3},
                           {jpatcher_getinletlines, {"b"}, 2},
                           {jpatcher_getoutletlines, {"b"}, 1},
                           {jpatcher_getfullyconnectedlines, {"e"}, 0}};
    for (const Lines& l : lines) {
        std::vector<t_atom> set = atoms_of(p, l.boxes);
        long n = -1;
        t_atom* out = nullptr;
        ASSERT_EQ(l.fn(p, (long)set.size(), set.data(), &n, &out), 0);
        EXPECT_EQ(n, l.want) << l.boxes[0];
        // An empty result comes with a null array, so there is something to free only when the
        // count is above 0.
        EXPECT_EQ(out == nullptr, l.want == 0);
        if (out) sysmem_freeptr(out);
    }
    long outgoing = -1, incoming = -1;
    jpatcher_getboxconnectioncounts(p, box(p, "b"), &outgoing, &incoming);
    EXPECT_EQ(outgoing, 1);
    EXPECT_EQ(incoming, 2);
    // Takes the objects inside the boxes, not the boxes themselves, with the sending one first.
    // The same pair the other way round finds no cord.
    EXPECT_NE(jpatcher_linefromobjects(p, jbox_get_object(box(p, "a")), jbox_get_object(box(p, "b")), 0, 0), nullptr);
    EXPECT_EQ(jpatcher_linefromobjects(p, jbox_get_object(box(p, "b")), jbox_get_object(box(p, "a")), 0, 0), nullptr);
    object_free(p);
}
