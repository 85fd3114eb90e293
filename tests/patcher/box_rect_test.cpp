// Box rectangles, the size checks, and the stacking order of a patcher's boxes.
#include "patcher_env.h"

#include <functional>

using namespace kptest;

namespace {

class BoxRect : public ::testing::Test {
public:
    void SetUp() override { init(); }
    void TearDown() override {
        if (p) object_free(p);
    }
    // Boxes "a" "b" "c" "d", made in that order.
    void make() {
        if (p) object_free(p);
        std::string s = "{\"patcher\":{\"boxes\":[";
        const char* ids[] = {"a", "b", "c", "d"};
        for (int i = 0; i < 4; i++)
            s += std::string(i ? "," : "") + "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_sink " + ids[i] +
                 "\",\"id\":\"" + ids[i] + "\",\"patching_rect\":[" + std::to_string(10 + 100 * i) + ",10,80,22]}}";
        p = load_string(s + "]}}");
        ASSERT_NE(p, nullptr);
    }
    t_jbox* box(const char* id) { return jpatcher_getboxfromid(p, gensym(id)); }
    // Back to front.
    std::string order() {
        long n = 0;
        t_atom* av = nullptr;
        jpatcher_getboxes(p, &n, &av);
        std::string s;
        for (long i = n - 1; i >= 0; i--) s += jbox_get_id((t_jbox*)atom_getobj(av + i))->s_name;
        if (av) sysmem_freeptr(av);
        return s;
    }
    t_jpatcher* p = nullptr;
};

} // namespace

TEST_F(BoxRect, StackingOrder) {
    struct Case {
        const char* name;
        std::function<long(BoxRect*)> op;
        long result;
        const char* order;   // back to front afterwards
    };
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
             jbox_setbackground(t->box("c"), 1);
             jbox_setbackground(t->box("d"), 1);   // now "dcab"
             return (long)jbox_bringtofront(t->box("d"));
         },
         0, "cdab"},
        {"front box to back stays before the background",
         [](BoxRect* t) {
             jbox_setbackground(t->box("d"), 1);   // "dabc"
             return (long)jbox_sendtoback(t->box("c"));
         },
         0, "dcab"},
        {"first front box does not go behind the background",
         [](BoxRect* t) {
             jbox_setbackground(t->box("d"), 1);   // "dabc"
             return (long)jbox_sendbackward(t->box("a"));
         },
         0, "dabc"},
        {"background box does not come forward past the group",
         [](BoxRect* t) {
             jbox_setbackground(t->box("d"), 1);
             return (long)jbox_bringforward(t->box("d"));
         },
         0, "dabc"},
        {"leaving the background",
         [](BoxRect* t) {
             jbox_setbackground(t->box("c"), 1);
             jbox_setbackground(t->box("d"), 1);   // "dcab"
             return (long)jbox_setbackground(t->box("d"), 0);
         },
         0, "cdab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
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
    const Case cases[] = {{"a", 0, 0}, {"b", 1, 0}, {"c", 1, 1}, {"d", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(jbox_canmoveforward(box(c.id)), c.forward);
        EXPECT_EQ(jbox_canmovebackward(box(c.id)), c.backward);
    }
}

TEST_F(BoxRect, StackingOrderSurvivesSaving) {
    make();
    jbox_bringtofront(box("a"));
    jbox_orderbefore(box("d"), box("b"));
    std::string before = order();
    std::string text = save_text(p);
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
    b->state &= ~JBOX_STATE_DEFERRED;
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

TEST_F(BoxRect, PresentationAndIntersection) {
    make();
    t_jbox* b = box("b");   // at 110, 10, 80 x 22
    t_rect r;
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
    const Case rects[] = {{{100, 0, 20, 20}, 1}, {{190, 10, 5, 5}, 0}, {{120, 20, 0, 5}, 0}, {{0, 0, 1000, 1000}, 1}};
    for (const Case& c : rects) EXPECT_EQ(jbox_intersectsrect(b, gensym("patching_rect"), &c.r), c.expect) << c.r.x << "," << c.r.y;
    struct Point {
        double x, y;
        long expect;
    };
    const Point points[] = {{110, 10, 1}, {189.9, 31.9, 1}, {190, 20, 0}, {150, 32, 0}, {109, 20, 0}};
    for (const Point& c : points) EXPECT_EQ(jbox_intersectspt(b, gensym("patching_rect"), c.x, c.y), c.expect) << c.x << "," << c.y;
    EXPECT_EQ(jbox_intersectspt(b, gensym("other"), 150, 20), 0);
}
