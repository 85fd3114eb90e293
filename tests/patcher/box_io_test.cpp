// Inlet and outlet tabs of boxes: placement, hit testing, what may be corded,
// and the assistance text shown for a tab.
#include "patcher_env.h"

#include "prefs/kel_prefs_options.h"

#include <cstring>

using namespace kptest;

namespace {

class BoxIo : public ::testing::Test {
protected:
    void SetUp() override {
        init();
        received().clear();
    }
    void TearDown() override {
        if (p) object_free(p);
    }
    // One patcher holding the given boxes, each {"text", x, y, w, h}.
    struct Layout {
        const char* text;
        double x, y, w, h;
    };
    t_jbox* make(const std::vector<Layout>& layouts, const std::string& lines = "") {
        std::string s = "{\"patcher\":{\"boxes\":[";
        int i = 0;
        for (const Layout& b : layouts) {
            if (i++) s += ",";
            s += "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"" + std::string(b.text) + "\",\"id\":\"obj-" +
                 std::to_string(i) + "\",\"varname\":\"v" + std::to_string(i) + "\",\"patching_rect\":[" +
                 std::to_string(b.x) + "," + std::to_string(b.y) + "," + std::to_string(b.w) + "," + std::to_string(b.h) + "]}}";
        }
        s += "],\"lines\":[" + lines + "]}}";
        p = load_string(s);
        return p ? jpatcher_getboxfromid(p, gensym("obj-1")) : nullptr;
    }
    t_jbox* nth(int i) { return jpatcher_getboxfromid(p, gensym(("obj-" + std::to_string(i)).c_str())); }
    t_jpatcher* p = nullptr;
};

} // namespace

TEST_F(BoxIo, TabsArePlacedAlongTheEdges) {
    struct Case {
        const char* text;
        double width;
        long index, isoutlet;
        double x, w, y;
    };
    const Case cases[] = {
        {"kptest_three", 60, 0, 0, 6, 7, -4},     // centres 9.5, 30, 50.5
        {"kptest_three", 60, 1, 0, 26.5, 7, -4},
        {"kptest_three", 60, 2, 0, 47, 7, -4},
        {"kptest_three", 60, 1, 1, 47, 7, 18},    // outlets at the bottom edge of a 22 high box
        {"kptest_three", 20, 0, 0, 4, 4, -4},     // too narrow: tabs of 4, first centre moved in
        {"kptest_three", 20, 2, 0, 12, 4, -4},
        {"kptest_sink a", 100, 0, 0, 6, 7, -4},
        {"kptest_sink a", 16, 0, 0, 6, 7, -4},
        {"kptest_sink a", 15, 0, 0, 6, 6, -4},    // a narrower tab around the first centre
        {"kptest_sink a", 12, 0, 0, 3, 6, -4},    // pushed to the right edge
        {"kptest_sink a", 8, 0, 0, 0.8, 6, -4},   // a tenth in from the left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " width " + std::to_string(c.width) + " tab " + std::to_string(c.index));
        if (p) object_free(p);
        t_jbox* b = make({{c.text, 10, 10, c.width, 22}});
        ASSERT_NE(b, nullptr);
        t_rect r{};
        double value = 0;
        ASSERT_EQ(jbox_ioplacement(b, nullptr, c.index, &r, &value, c.isoutlet), 0);
        EXPECT_NEAR(r.x, c.x, 1e-9);
        EXPECT_NEAR(r.width, c.w, 1e-9);
        EXPECT_NEAR(r.y, c.y, 1e-9);
        EXPECT_EQ(r.height, 8);
        EXPECT_EQ(value, 3);
    }
    // Past the last tab there is none.
    t_rect r;
    EXPECT_EQ(jbox_ioplacement(nth(1), nullptr, 1, &r, nullptr, 0), -1);
    EXPECT_EQ(jbox_ioplacement(nth(1), nullptr, -1, &r, nullptr, 0), -1);
    EXPECT_EQ(jbox_ioplacement(nth(1), nullptr, 0, nullptr, nullptr, 0), -1);
}

TEST_F(BoxIo, NarrowestWidthShowsEveryTab) {
    make({{"kptest_three", 10, 10, 60, 22}, {"kptest_sink a", 10, 100, 60, 22}});
    EXPECT_DOUBLE_EQ(jbox_iowidth(nth(1)), 3 * 7 + 12 + 7);
    EXPECT_DOUBLE_EQ(jbox_iowidth(nth(2)), 7 + 12);
}

TEST_F(BoxIo, PointsHitTabsFrameOrNothing) {
    make({{"kptest_three", 100, 100, 60, 22}});
    struct Case {
        double x, y;
        long flags;
        long result, index;
    };
    const Case cases[] = {
        {107, 101, 0, JBOX_HIT_INLET, 0},
        {130, 102, 0, JBOX_HIT_INLET, 1},
        {150, 101, 0, JBOX_HIT_INLET, 2},
        {107, 120, 0, JBOX_HIT_OUTLET, 0},
        {150, 120, 0, JBOX_HIT_OUTLET, 1},
        {130, 111, 0, JBOX_HIT_FRAME, -1},
        {118, 101, 0, JBOX_HIT_FRAME, -1},   // between two tabs
        {107, 95, 0, JBOX_HIT_INLET, 0},     // a tab reaches above the box
        {107, 95, 0x8, JBOX_HIT_NONE, -1},   // unless cords come first: then it stops at the edge
        {300, 300, 0, JBOX_HIT_NONE, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " flags " + std::to_string(c.flags));
        long result = -5, index = -5;
        ASSERT_EQ(jbox_hittest(nth(1), nullptr, c.flags, &result, &index, c.x, c.y), 0);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(index, c.index);
    }
    // With the preference "prioritizepatchlines" on, cords come first unless the flag says otherwise.
    g_kel_patchlinepriority = 1;
    long result = -5, index = -5;
    jbox_hittest(nth(1), nullptr, 0, &result, &index, 107, 95);
    EXPECT_EQ(result, JBOX_HIT_NONE);
    jbox_hittest(nth(1), nullptr, 0x8, &result, &index, 107, 95);
    EXPECT_EQ(result, JBOX_HIT_INLET);
    g_kel_patchlinepriority = 0;
}

TEST_F(BoxIo, WhatMayBeCorded) {
    make({{"kptest_three", 10, 10, 60, 22}, {"kptest_sink a", 10, 100, 60, 22}, {"kptest_sink b", 100, 100, 60, 22}},
         "{\"patchline\":{\"source\":[\"obj-1\",1],\"destination\":[\"obj-2\",0]}}");
    t_jbox *three = nth(1), *a = nth(2), *b = nth(3);
    struct Case {
        t_jbox *dst, *src;
        long outlet, inlet, expect;
    };
    const Case cases[] = {
        {a, three, 0, 0, 1},   {a, three, -1, 0, 1}, {a, three, 0, -1, 1}, {a, three, -1, -1, 0},
        {a, three, 2, 0, 0},   {a, three, 0, 1, 0},  {three, three, 0, 0, 0}, {three, a, 0, 0, 0},   // a sink has no outlet
        {b, nullptr, 0, 0, 0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        EXPECT_EQ(jbox_outletcanconnecttoinlet(c.dst, c.src, c.outlet, c.inlet), c.expect);
    }
    EXPECT_EQ(jbox_io_isconnected(three, 1, 1), 1);
    EXPECT_EQ(jbox_io_isconnected(three, 0, 1), 0);
    EXPECT_EQ(jbox_io_isconnected(a, 0, 0), 1);
    EXPECT_EQ(jbox_io_isconnected(b, 0, 0), 0);
    // The object itself is inlet 0 and not in the list; the list starts with inlet 1.
    EXPECT_EQ(jbox_getinletindex(three, jbox_getinlet(three, 0)), 0);
    EXPECT_EQ(jbox_getinletindex(three, jbox_getinlet(three, 2)), 2);
    EXPECT_EQ(jbox_getoutletindex(three, jbox_getoutlet(three, 1)), 2);
    EXPECT_EQ(jbox_getoutletindex(three, jbox_getoutlet(a, 0)), 0);
}

TEST_F(BoxIo, AssistanceText) {
    make({{"kptest_three", 10, 10, 60, 22}, {"kptest_add 1", 10, 100, 60, 22}, {"gone 1 2", 10, 200, 60, 22}});
    struct Case {
        int box;
        long kind, index;
        const char* text;
        char hot;
    };
    const Case cases[] = {
        {1, 1, 0, "kptest_three (v1): in 0", 1},   // the object's own words after its description
        {1, 1, 2, "kptest_three (v1): in 2", 0},
        {1, 2, 1, "kptest_three (v1): out 1", 9},  // the hot flag belongs to inlets
        {2, 1, 1, "kptest_add (v2) inlet 2 (int)", 0},   // a number inlet is named by its kind
        {2, 2, 0, "kptest_add (v2) outlet 1 ", 0},
        {3, 2, 0, "gone (v3) outlet 1 ", 0},       // a box whose class is missing speaks for that class
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char text[512];
        std::memset(text, 'x', sizeof text);
        char hot = 9;
        t_jbox* b = nth(c.box);
        if (c.box == 3) jbogus_makeoutlet(b, 0);
        assist_getstring(b, c.kind, c.index, text, &hot);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(hot, c.hot);
    }
}

namespace {
struct KInlets {
    t_object ob;
    long stuff;
};
t_class* s_kinlets = nullptr;
// Inlets 1 to 3: a float inlet, a proxy, an inlet for "bang" only (each new inlet
// goes to the left of the ones made before it).
void* kinlets_new(t_symbol*, long, t_atom*) {
    KInlets* x = (KInlets*)object_alloc(s_kinlets);
    if (!x) return nullptr;
    inlet_new(x, "bang");
    proxy_new(x, 2, &x->stuff);
    floatin(x, 1);
    return x;
}
void* kinlets_nothing(KInlets*) { return nullptr; }
} // namespace

TEST_F(BoxIo, LaterInletsShowTheKindTheyTake) {
    if (!s_kinlets) {
        t_class* c = class_new("kptest_inlets", (method)kinlets_new, nullptr, (long)sizeof(KInlets), nullptr, A_GIMME, 0);
        class_addmethod(c, (method)kinlets_nothing, "bang", 0);
        class_register(gensym("box"), c);
        s_kinlets = c;
    }
    make({{"kptest_inlets", 10, 10, 60, 22}});
    ASSERT_NE(nth(1), nullptr);
    ASSERT_EQ(jbox_numinlets(nth(1)), 4);
    struct Case {
        long index;
        const char* text;
    } cases[] = {
        {1, "kptest_inlets (v1) inlet 2 (float)"},
        {2, "kptest_inlets (v1) inlet 3 "},   // a proxy takes anything and has no name
        {3, "kptest_inlets (v1) inlet 4 (bang)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char text[512];
        char hot = 9;
        assist_getstring(nth(1), 1, c.index, text, &hot);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(hot, 0);
    }
}

TEST_F(BoxIo, SavedBoxesNameTheirOutletTypes) {
    make({{"kptest_three", 10, 10, 60, 22}, {"kptest_add 1", 10, 100, 60, 22}});
    std::string saved = save_text(p);
    EXPECT_NE(saved.find("\"outlettype\" : [ \"bang\", \"\" ]"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"outlettype\" : \"\""), std::string::npos) << saved;
}

namespace {
void* k4_nothing(t_object*) { return nullptr; }
t_class* s_k4many = nullptr;
t_class* s_k4few = nullptr;
void* k4_new_many(t_symbol*, long, t_atom*) { return object_alloc(s_k4many); }
void* k4_new_few(t_symbol*, long, t_atom*) { return object_alloc(s_k4few); }
} // namespace

TEST_F(BoxIo, TheFirstInletListsTheClassMessagesInOrder) {
    if (!s_k4many) {
        // Skipped: code-only methods, "preset", numbered inlets; kept: "in" and "ftx".
        t_class* c = class_new("kptest_many", (method)k4_new_many, nullptr, (long)sizeof(t_object), nullptr, A_GIMME, 0);
        class_addmethod(c, (method)k4_nothing, "dsp", A_CANT, 0);
        class_addmethod(c, (method)k4_nothing, "preset", 0);
        class_addmethod(c, (method)k4_nothing, "in1", A_LONG, 0);
        class_addmethod(c, (method)k4_nothing, "ft12", A_FLOAT, 0);
        class_addmethod(c, (method)k4_nothing, "set", A_GIMME, 0);
        class_addmethod(c, (method)k4_nothing, "in", A_LONG, 0);
        class_addmethod(c, (method)k4_nothing, "ftx", A_FLOAT, 0);
        class_addmethod(c, (method)k4_nothing, "bang", 0);
        class_addmethod(c, (method)k4_nothing, "clear", 0);
        class_register(gensym("box"), c);
        s_k4many = c;
        c = class_new("kptest_few", (method)k4_new_few, nullptr, (long)sizeof(t_object), nullptr, A_GIMME, 0);
        class_addmethod(c, (method)k4_nothing, "dsp", A_CANT, 0);
        class_register(gensym("box"), c);   // the box name space adds "sendbox"
        s_k4few = c;
    }
    make({{"kptest_many", 10, 10, 60, 22},
          {"kptest_add 1", 10, 100, 60, 22},
          {"kptest_few", 10, 200, 60, 22},
          {"p", 10, 300, 60, 22}});
    ASSERT_NE(p, nullptr);
    struct Case {
        int box;
        const char* text;
    } cases[] = {
        {1, "kptest_many (v1) inlet 1 (set,in,ftx,bang...)"},
        {2, "kptest_add (v2) inlet 1 (int,sendbox)"},
        {3, "kptest_few (v3) inlet 1 (sendbox)"},
        {4, "patcher -  (v4): "},   // the patcher adds nothing to the prefix; its description ends in a space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char text[512];
        char hot = 9;
        ASSERT_NE(nth(c.box), nullptr);
        assist_getstring(nth(c.box), 1, 0, text, &hot);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(hot, 0);
    }
}
