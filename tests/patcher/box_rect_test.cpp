// Box rectangles, the size checks, and the stacking order of a patcher's boxes.
#include "patcher_env.h"

#include <functional>
#include <limits>

using namespace kptest;

namespace {

// Holds the one patcher a test works on. gtest builds a new fixture for each TEST_F, so p starts
// null every time. A test that loads or reloads by itself must keep p pointing at the live
// patcher, since every helper and TearDown() go through it.
class BoxRect : public ::testing::Test {
public:
    void SetUp() override { init(); }
    void TearDown() override {
        // p is null when a load failed and its ASSERT ended the test, so there may be nothing to
        // free.
        if (p) object_free(p);
    }
    // Boxes "a" "b" "c" "d", made in that order.
    void make() {
        // The tables below call make() once a case, so the last patcher goes first. Any t_jbox
        // pointer taken before the call is stale afterwards and has to be fetched again with
        // box().
        if (p) object_free(p);
        std::string s = "{\"patcher\":{\"boxes\":[";
        const char* ids[] = {"a", "b", "c", "d"};
        // The boxes stand side by side at x 10, 110, 210 and 310, all at y 10 and 80 by 22. Later
        // tests count on these numbers. The text ends in the id, which tells the sinks apart.
        for (int i = 0; i < 4; i++)
            s += std::string(i ? "," : "") + "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_sink " + ids[i] +
                 "\",\"id\":\"" + ids[i] + "\",\"patching_rect\":[" + std::to_string(10 + 100 * i) + ",10,80,22]}}";
        p = load_string(s + "]}}");
        ASSERT_NE(p, nullptr);
    }
    // The pointer belongs to the patcher and lasts no longer than p does.
    t_jbox* box(const char* id) { return jpatcher_getboxfromid(p, gensym(id)); }
    // Back to front.
    std::string order() {
        long n = 0;
        t_atom* av = nullptr;
        jpatcher_getboxes(p, &n, &av);
        std::string s;
        // The array comes front box first, so it is walked from its end: boxes made as a, b, c, d
        // are listed d, c, b, a and give "abcd". Only the array is the caller's to free, not the
        // boxes in it.
        for (long i = n - 1; i >= 0; i--) s += jbox_get_id((t_jbox*)atom_getobj(av + i))->s_name;
        if (av) sysmem_freeptr(av);
        return s;
    }
    t_jpatcher* p = nullptr;
};

} // namespace

// Each row makes one call on a fresh "abcd" and checks both the return value and the whole order,
// so a call that fails must also leave the order alone.
TEST_F(BoxRect, StackingOrder) {
    struct Case {
        const char* name;
        std::function<long(BoxRect*)> op;
        long result;
        const char* order;   // back to front afterwards
    };
    // "Before" means directly behind the other box: d before b gives "adbc". Without another box,
    // before goes to the front ("acdb" for b) and after goes to the back ("cabd" for c). At the
    // end of the list the calls differ: jbox_bringforward on the front box returns 0, while
    // jbox_orderincrement, jbox_orderdecrement and jbox_sendbackward return -1.
    const Case cases[] = {
        {"made in order", [](BoxRect*) { return 0L; }, 0, "abcd"},
        {"bring a to front", [](BoxRect* t) { return (long)jbox_bringtofront(t->box("a")); }, 0, "bcda"},
        {"send d to back", [](BoxRect* t) { return (long)jbox_sendtoback(t->box("d")); }, 0, "dabc"},
        {"bring b forward", [](BoxRect* t) { return (long)jbox_bringforward(t->box("b")); }, 0, "acbd"},
        {"bring d forward", [](BoxRect* t) { return (long)jbox_bringforward(t->box("d")); }, 0, "abcd"},
        {"send c backward", [](BoxRect* t) { return (long)jbox_sendbackward(t->box("c")); }, 0, "acbd"},
        {"send a backward", [](BoxRect* t) { return (long)jbox_sendbackward(t->box("a")); }, -1, "abcd"},
        {"d before b", [](BoxRect* t) { return (long)jbox_orderbefore(t->box("d"), t->box("b")); }, 0, "adbc"},
        {"a after c", [](BoxRect* t) { return (long)jbox_orderafter(t->box("a"), t->box("c")); }, 0, "bcad"},
        {"b before nothing", [](BoxRect* t) { return (long)jbox_orderbefore(t->box("b"), nullptr); }, 0, "acdb"},
        {"c after nothing", [](BoxRect* t) { return (long)jbox_orderafter(t->box("c"), nullptr); }, 0, "cabd"},
        {"a one up", [](BoxRect* t) { return (long)jbox_orderincrement(t->box("a")); }, 0, "bacd"},
        {"d one up", [](BoxRect* t) { return (long)jbox_orderincrement(t->box("d")); }, -1, "abcd"},
        {"c one down", [](BoxRect* t) { return (long)jbox_orderdecrement(t->box("c")); }, 0, "acbd"},
        {"a one down", [](BoxRect* t) { return (long)jbox_orderdecrement(t->box("a")); }, -1, "abcd"},
        {"c joins the background", [](BoxRect* t) { return (long)jbox_setbackground(t->box("c"), 1); }, 0, "cabd"},
        {"background box to front",
         [](BoxRect* t) {
             // A box joining the background goes behind those already there: c gives "cabd", then
             // d gives "dcab". Bringing d to the front then moves it only past c, the other
             // background box, and leaves it behind a.
             jbox_setbackground(t->box("c"), 1);
             jbox_setbackground(t->box("d"), 1);   // now "dcab"
             return (long)jbox_bringtofront(t->box("d"));
         },
         0, "cdab"},
        {"front box to back stays before the background",
         [](BoxRect* t) {
             jbox_setbackground(t->box("d"), 1);   // "dabc"
             // c is not in the background, so the back it can reach is the place just in front of
             // d: "dabc" becomes "dcab".
             return (long)jbox_sendtoback(t->box("c"));
         },
         0, "dcab"},
        {"first front box does not go behind the background",
         [](BoxRect* t) {
             jbox_setbackground(t->box("d"), 1);   // "dabc"
             // a is already the rearmost box outside the background. The call returns 0 here and
             // changes nothing, unlike the row above where a is the last box of all and the result
             // is -1.
             return (long)jbox_sendbackward(t->box("a"));
         },
         0, "dabc"},
        {"background box does not come forward past the group",
         [](BoxRect* t) {
             jbox_setbackground(t->box("d"), 1);
             // d is alone in the background, so it has no neighbour of its group to pass; the call
             // still returns 0.
             return (long)jbox_bringforward(t->box("d"));
         },
         0, "dabc"},
        {"leaving the background",
         [](BoxRect* t) {
             jbox_setbackground(t->box("c"), 1);
             jbox_setbackground(t->box("d"), 1);   // "dcab"
             // d leaves from behind c and lands in front of it, at the back of the ordinary boxes:
             // "dcab" becomes "cdab", and c is then the only background box.
             return (long)jbox_setbackground(t->box("d"), 0);
         },
         0, "cdab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        // The call stands in its own statement, so the order read on the next line is the one it
        // left.
        EXPECT_EQ(c.op(this), c.result);
        EXPECT_EQ(order(), c.order);
    }
}

TEST_F(BoxRect, WhatMayMove) {
    make();
    jbox_setbackground(box("a"), 1);   // "abcd" with "a" behind
    struct Case {
        const char* id;
        long forward, backward;
    };
    // Movement is judged within a box's own group. a is alone in the background and can go neither
    // way; b is the rearmost of b, c, d, so it can only go forward, although a lies behind it; d
    // is in front and can only go backward.
    const Case cases[] = {{"a", 0, 0}, {"b", 1, 0}, {"c", 1, 1}, {"d", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(jbox_canmoveforward(box(c.id)), c.forward);
        EXPECT_EQ(jbox_canmovebackward(box(c.id)), c.backward);
    }
}

TEST_F(BoxRect, StackingOrderSurvivesSaving) {
    make();
    // The two moves turn "abcd" into "bcda" and then "dbca". That differs from the order the boxes
    // were made in, so a reload that fell back on that order would not pass.
    jbox_bringtofront(box("a"));
    jbox_orderbefore(box("d"), box("b"));
    std::string before = order();
    std::string text = save_text(p);
    // The text is taken while the patcher still exists. p is then overwritten by the load, with
    // null if it fails, so TearDown() does not free the old patcher twice.
    object_free(p);
    p = load_string(text);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(order(), before);
}

TEST_F(BoxRect, SizesAreCheckedOnceBoxesAreShown) {
    make();
    t_jbox* b = box("a");
    t_rect r;
    // While no view shows the patcher a size is taken as it is.
    ASSERT_EQ(jbox_setrect(b, gensym("patching_rect"), 5, 6, 3, 3), 0);
    ASSERT_EQ(jbox_getrect(b, gensym("patching_rect"), &r), 0);
    EXPECT_EQ(r.width, 3);
    EXPECT_EQ(r.height, 3);
    // Clearing the flag by hand puts the box in the state of one that is shown, without opening a
    // view.
    b->state &= ~JBOX_STATE_DEFERRED;
    // The rows run in turn on one box and lean on each other. The first asks for the 3 by 3 the
    // box already has and keeps it; 4 by 4 is new and grows to 10 by 10; 50 by 2 has only its
    // height raised. The last leaves the width of 120 that the end of the test looks for.
    struct Case {
        double w, h, ew, eh;
    };
    // A move that keeps the size is not checked; any new size is.
    const Case cases[] = {{3, 3, 3, 3}, {4, 4, 10, 10}, {50, 2, 50, 10}, {120, 40, 120, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        ASSERT_EQ(jbox_setrect(b, gensym("patching_rect"), 7, 8, c.w, c.h), 0);
        ASSERT_EQ(jbox_getrect(b, gensym("patching_rect"), &r), 0);
        EXPECT_EQ(r.x, 7);
        EXPECT_EQ(r.y, 8);
        EXPECT_EQ(r.width, c.ew);
        EXPECT_EQ(r.height, c.eh);
    }
    // Another name changes nothing.
    EXPECT_EQ(jbox_setrect(b, gensym("rect"), 0, 0, 500, 500), -1);
    ASSERT_EQ(jbox_getrect(b, gensym("patching_rect"), &r), 0);
    EXPECT_EQ(r.width, 120);
}

// A class that gives its boxes other size bounds: at least 20 by 5, at most 50 by 40.
struct Bounded {
    // Must stay the first member: the same pointer is used as the object, as the Bounded and,
    // through jbox_free, as the box.
    t_jbox box;
};
void* bounded_new(t_symbol*, long ac, t_atom* av);
t_class* bounded_class() {
    // The static runs the lambda at the first call only, so the class is registered once however
    // often bounded_class() is called. bounded_new() calls it too, for the class to allocate from.
    static t_class* c = [] {
        t_class* k = class_new("kprect_bounded", (method)bounded_new, (method)jbox_free, sizeof(Bounded), nullptr, A_GIMME, 0);
        jbox_initclass(k, 0);
        // The two numbers are width, then height. The bounds are set on patching_size alone, yet
        // the test below expects them to hold for presentation_rect as well.
        class_attr_addattr_parse(k, "patching_size", "min", gensym("float64"), 0, "20. 5.");
        class_attr_addattr_parse(k, "patching_size", "max", gensym("float64"), 0, "50. 40.");
        class_register(gensym("box"), k);
        return k;
    }();
    return c;
}
void* bounded_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (Bounded*)object_alloc(bounded_class());
    if (!x || jbox_new(&x->box, 0, ac, av) != 0) return nullptr;
    // The box is its own object here, with no separate one inside it. The link is set before
    // jbox_ready(), which comes last, once the box is complete.
    x->box.object = (t_object*)x;
    jbox_ready(&x->box);
    return x;
}

TEST_F(BoxRect, AClassesSizeBoundsHoldForBothRectangles) {
    // The class has to be registered before the load, which finds it by the name in "kelclass".
    bounded_class();
    p = load_string("{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"kprect_bounded\",\"id\":\"k\","
                    "\"patching_rect\":[10,10,30,30]}}]}}");
    ASSERT_NE(p, nullptr);
    t_jbox* b = box("k");
    ASSERT_NE(b, nullptr);
    b->state &= ~JBOX_STATE_DEFERRED;
    // Turned on before presentation_rect is tried: the next test shows that this rectangle reads
    // as zeros for a box that is not in the presentation.
    jbox_setpresentation(b, 1);
    struct Case {
        // Width and height are bounded separately: 15 by 30 becomes 20 by 30, and 21 by 2 becomes
        // 21 by 5. Each row asks for a size other than the one the row before left, so none passes
        // as a mere move, which is not checked.
        double w, h, ew, eh;
    } cases[] = {{3, 3, 20, 5}, {15, 30, 20, 30}, {45, 39, 45, 39}, {80, 90, 50, 40}, {21, 2, 21, 5}};
    for (const char* which : {"patching_rect", "presentation_rect"})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(which) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
            ASSERT_EQ(jbox_setrect(b, gensym(which), 1, 2, c.w, c.h), 0);
            t_rect r{};
            ASSERT_EQ(jbox_getrect(b, gensym(which), &r), 0);
            EXPECT_EQ(r.width, c.ew);
            EXPECT_EQ(r.height, c.eh);
        }
}

TEST_F(BoxRect, PresentationAndIntersection) {
    make();
    t_jbox* b = box("b");   // at 110, 10, 80 x 22
    t_rect r;
    // Joining the presentation gives the box a presentation rectangle taken from its patching one,
    // hence x 110 and width 80; leaving it makes the rectangle read as zeros again.
    ASSERT_EQ(jbox_setpresentation(b, 1), 0);
    ASSERT_EQ(jbox_getrect(b, gensym("presentation_rect"), &r), 0);
    EXPECT_EQ(r.x, 110);
    EXPECT_EQ(r.width, 80);
    ASSERT_EQ(jbox_setpresentation(b, 0), 0);
    ASSERT_EQ(jbox_getrect(b, gensym("presentation_rect"), &r), 0);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.width, 0);
    struct Case {
        t_rect r;
        long expect;
    };
    // The box covers x 110 to 190 and y 10 to 32. A rectangle starting at 190 only touches its
    // right edge and does not count, nor does one of zero width lying inside.
    const Case rects[] = {{{100, 0, 20, 20}, 1}, {{190, 10, 5, 5}, 0}, {{120, 20, 0, 5}, 0}, {{0, 0, 1000, 1000}, 1}};
    for (const Case& c : rects) EXPECT_EQ(jbox_intersectsrect(b, gensym("patching_rect"), &c.r), c.expect) << c.r.x << "," << c.r.y;
    struct Point {
        double x, y;
        long expect;
    };
    // The left and top edges belong to the box, the right and bottom ones do not: 110, 10 is in,
    // while x 190 and y 32 are out.
    const Point points[] = {{110, 10, 1}, {189.9, 31.9, 1}, {190, 20, 0}, {150, 32, 0}, {109, 20, 0}};
    for (const Point& c : points) EXPECT_EQ(jbox_intersectspt(b, gensym("patching_rect"), c.x, c.y), c.expect) << c.x << "," << c.y;
    EXPECT_EQ(jbox_intersectspt(b, gensym("other"), 150, 20), 0);
}

TEST_F(BoxRect, AccessorsChangeBoxesLikeEdits) {
    make();
    t_jbox* a = box("a");
    jpatcher_clean(p);
    struct Case {
        const char* name;
        std::function<long()> set;
        std::function<bool()> holds;
        bool dirties;
    };
    // The lambdas capture a by reference. The loop makes a new patcher for each row and assigns a
    // again, and the rows then see the new box. Rows that expect a refusal turn its -1 into 0, so
    // that one check of the result serves the whole table.
    const Case cases[] = {
        {"hidden", [&] { return (long)jbox_set_hidden(a, 1); }, [&] { return jbox_get_hidden(a) == 1; }, true},
        {"ignoreclick", [&] { return (long)jbox_set_ignoreclick(a, 1); }, [&] { return jbox_get_ignoreclick(a) == 1; }, true},
        {"background", [&] { return (long)jbox_set_background(a, 1); }, [&] { return jbox_get_background(a) == 1; }, true},
        {"fontsize", [&] { return (long)jbox_set_fontsize(a, 18); }, [&] { return jbox_get_fontsize(a) == 18; }, true},
        {"bad fontsize", [&] { return (long)jbox_set_fontsize(a, -1) == -1 ? 0L : 1L; }, [&] { return jbox_get_fontsize(a) != -1; }, false},
        {"fontname", [&] { return (long)jbox_set_fontname(a, gensym("Mono")); },
         [&] { return jbox_get_fontname(a) == gensym("Mono"); }, true},
        {"hint", [&] { return (long)jbox_set_hintstring(a, "adds"); }, [&] { return std::string(jbox_get_hintstring(a)) == "adds"; }, true},
        {"annotation", [&] { return (long)jbox_set_annotation(a, "note"); },
         [&] { return std::string(jbox_get_annotation(a)) == "note"; }, true},
        {"varname", [&] { return (long)jbox_set_varname(a, gensym("first")); },
         [&] { return jpatcher_getnamedbox(p, gensym("first")) == a; }, true},
        {"taken varname",
         [&] {
             // Naming b is itself an edit, so the patcher is cleaned again before the refused
             // call; the dirty flag then speaks for that call alone.
             jbox_set_varname(box("b"), gensym("taken"));
             jpatcher_clean(p);
             return jbox_set_varname(a, gensym("taken")) == -1 ? 0L : 1L;
         },
         [&] { return jpatcher_getnamedbox(p, gensym("taken")) == box("b"); }, false},
        {"position", [&] { return (long)jbox_set_patching_position(a, 300, 200); },
         [&] {
             double x = 0, y = 0;
             return jbox_get_patching_position(a, &x, &y) == 0 && x == 300 && y == 200;
         },
         true},
        {"size", [&] { return (long)jbox_set_patching_size(a, 150, 40); },
         [&] {
             double w = 0, h = 0;
             return jbox_get_patching_size(a, &w, &h) == 0 && w == 150 && h == 40;
         },
         true},
        {"colour", [&] {
             t_jrgba c{0.5, 0.25, 0, 1};
             return (long)jbox_set_color(a, &c);
         },
         [&] {
             t_jrgba c{};
             return jbox_get_color(a, &c) == 0 && c.red == 0.5 && c.green == 0.25;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        a = box("a");
        // Cleaned after the load and just before the setter, so that a dirty patcher can only come
        // from the setter.
        jpatcher_clean(p);
        EXPECT_EQ(c.set(), 0);
        EXPECT_TRUE(c.holds());
        EXPECT_EQ(jpatcher_getdirty(p), c.dirties ? 1 : 0);
    }
    // Renaming announces the old name's going and frees it.
    make();
    a = box("a");
    ASSERT_EQ(jbox_set_varname(a, gensym("one")), 0);
    ASSERT_EQ(jbox_set_varname(a, gensym("two")), 0);
    EXPECT_EQ(jpatcher_getnamedbox(p, gensym("one")), nullptr);
    EXPECT_EQ(jpatcher_getnamedbox(p, gensym("two")), a);
    // The name is saved and read back.
    std::string text = save_text(p);
    object_free(p);
    p = load_string(text);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(jpatcher_getnamedbox(p, gensym("two")), box("a"));
}

TEST_F(BoxRect, RetiredHintTracking) {
    make();
    // Has to exist before the first call so that it catches what is posted. After the read and the
    // setting to 0 there is one line, the read's own: switching the tracking off is accepted
    // silently, and only switching it on is refused with -1.
    Capture cap;
    EXPECT_EQ(jbox_get_hinttrack(box("a")), 0);
    EXPECT_EQ(jbox_set_hinttrack(box("a"), 0), 0);
    EXPECT_EQ(cap.lines.size(), 1u);
    EXPECT_EQ(jbox_set_hinttrack(box("a"), 1), -1);
    EXPECT_TRUE(cap.has("jbox_get_hintrack: no longer supported")) << cap.all();
    EXPECT_TRUE(cap.has("jbox_set_hintrack: no longer supported")) << cap.all();
}

TEST_F(BoxRect, BoxAttributesGoThroughTheBox) {
    make();
    t_jbox* a = box("a");
    struct Case {
        const char* attr;
        std::vector<double> set;      // numbers to set, empty for a symbol case
        const char* symbol;           // symbol to set
        std::vector<double> numbers;  // what reading gives afterwards
        const char* reads;            // or the symbol it gives
    };
    const Case cases[] = {
        {"patching_rect", {5, 6, 70, 30}, nullptr, {5, 6, 70, 30}, nullptr},
        {"patching_position", {40, 50}, nullptr, {40, 50}, nullptr},
        {"patching_size", {90, 25}, nullptr, {90, 25}, nullptr},
        {"hidden", {1}, nullptr, {1}, nullptr},
        {"fontsize", {14}, nullptr, {14}, nullptr},
        {"color", {0.1, 0.2, 0.3}, nullptr, {0.1, 0.2, 0.3, 1}, nullptr},
        {"varname", {}, "named", {}, "named"},
        {"hint", {}, "does things", {}, "does things"},
    };
    // All rows act on the same box, with no make() between them, so the checks after the loop can
    // still find the name and the hidden flag set here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attr);
        // A symbol row leaves its number list empty, yet needs one atom to carry the symbol.
        std::vector<t_atom> in(c.set.size() ? c.set.size() : 1);
        if (c.symbol)
            atom_setsym(&in[0], gensym(c.symbol));
        else
            for (size_t i = 0; i < c.set.size(); i++) atom_setfloat(&in[i], c.set[i]);
        ASSERT_EQ(object_attr_setvalueof(a, gensym(c.attr), (long)in.size(), in.data()), 0);
        long ac = 0;
        // A null pointer and a count of 0 ask the getter to allocate the atoms, which are freed at
        // the end of each row. A row may read back more than it set: a colour given as three
        // numbers returns four, with alpha 1.
        t_atom* av = nullptr;
        ASSERT_EQ(object_attr_getvalueof(a, gensym(c.attr), &ac, &av), 0);
        if (c.reads) {
            ASSERT_EQ(ac, 1);
            EXPECT_STREQ(atom_getsym(av)->s_name, c.reads);
        } else {
            ASSERT_EQ(ac, (long)c.numbers.size());
            for (long i = 0; i < ac; i++) EXPECT_DOUBLE_EQ(atom_getfloat(av + i), c.numbers[i]);
        }
        sysmem_freeptr(av);
    }
    EXPECT_EQ(jpatcher_getnamedbox(p, gensym("named")), a);
    EXPECT_EQ(jbox_get_hidden(a), 1);
    // The id is read only.
    t_atom s;
    atom_setsym(&s, gensym("other"));
    EXPECT_NE(object_attr_setvalueof(a, gensym("id"), 1, &s), 0);
    EXPECT_EQ(jbox_get_id(a), gensym("a"));
}

TEST_F(BoxRect, MovingABoxByItsAttributeReordersItsCords) {
    // A source above two sinks; moving the left sink right of the other through
    // its "patching_position" attribute changes which one is served first.
    std::string s =
        "{\"patcher\":{\"boxes\":["
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_src 1\",\"id\":\"s\",\"patching_rect\":[10,10,80,22]}},"
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_sink l\",\"id\":\"l\",\"patching_rect\":[10,100,80,22]}},"
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_sink r\",\"id\":\"r\",\"patching_rect\":[200,100,80,22]}}],"
        "\"lines\":[{\"patchline\":{\"source\":[\"s\",0],\"destination\":[\"l\",0]}},"
        "{\"patchline\":{\"source\":[\"s\",0],\"destination\":[\"r\",0]}}]}}";
    p = load_string(s);
    ASSERT_NE(p, nullptr);
    // The sinks write to one shared list, so it is emptied before each run and holds only what
    // that run delivered.
    received().clear();
    jpatcher_loadbang(p);
    EXPECT_EQ(received(), (std::vector<std::string>{"r:1", "l:1"}));
    t_atom pos[2];
    atom_setfloat(pos, 400);
    atom_setfloat(pos + 1, 100);
    ASSERT_EQ(object_attr_setvalueof(box("l"), gensym("patching_position"), 2, pos), 0);
    received().clear();
    // The sink further right is served first: r at 200 came before l at 10, and l at 400 now comes
    // before r. The bang goes straight to the source's object, so the cords must have been
    // reordered by the attribute change itself, with no reload.
    typedmess(jbox_get_object(box("s")), gensym("bang"), 0, nullptr);
    EXPECT_EQ(received(), (std::vector<std::string>{"l:1", "r:1"}));
}

TEST_F(BoxRect, CoordinatesPastTheCanvasAreClampedOnLoadAndOnEntry) {
    // Read from a file: a box at 1e308 and one sized past the canvas come within its bounds.
    if (p) object_free(p);
    p = load_string("{\"patcher\":{\"boxes\":["
                    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_sink far\",\"id\":\"far\","
                    "\"patching_rect\":[1e308,-1e308,60,22]}},"
                    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_sink big\",\"id\":\"big\","
                    "\"patching_rect\":[10,10,1e300,1e300] }}]}}");
    ASSERT_NE(p, nullptr);
    t_rect r{};
    jbox_get_patching_rect(box("far"), &r);
    // Each number is held to the range -1e6 to 1e6 by itself, so the far box keeps its width of
    // 60.
    EXPECT_EQ(r.x, 1e6);
    EXPECT_EQ(r.y, -1e6);
    EXPECT_EQ(r.width, 60);
    jbox_get_patching_rect(box("big"), &r);
    EXPECT_EQ(r.width, 1e6);
    EXPECT_EQ(r.height, 1e6);
    // Entered as the attribute's value: past the bounds, and not a number at all.
    struct Case {
        const char* name;
        double in[4];
        double out[4];
    };
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"within", {5, 6, 70, 30}, {5, 6, 70, 30}},
        {"far right and up", {1e308, -1e308, 70, 30}, {1e6, -1e6, 70, 30}},
        {"infinite", {inf, -inf, inf, 30}, {1e6, -1e6, 1e6, 30}},
        {"not a number", {nan, 8, 70, nan}, {0, 8, 70, 0}},
    };
    // Infinities go to the nearer bound and a value that is not a number becomes 0. The height of
    // 0 stays because this box is still deferred, so the smallest size is not yet enforced. Each
    // row sets all four numbers, and nothing carries over from the row before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t_atom in[4];
        for (int i = 0; i < 4; i++) atom_setfloat(in + i, c.in[i]);
        ASSERT_EQ(object_attr_setvalueof(box("far"), gensym("patching_rect"), 4, in), 0);
        jbox_get_patching_rect(box("far"), &r);
        EXPECT_EQ(r.x, c.out[0]);
        EXPECT_EQ(r.y, c.out[1]);
        EXPECT_EQ(r.width, c.out[2]);
        EXPECT_EQ(r.height, c.out[3]);
    }
}
