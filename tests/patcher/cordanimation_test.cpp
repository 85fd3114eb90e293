// Cords in motion, on the patcher's animator driven by a clock the test controls: a cord
// the person connects wiggles in from where its loose end was and ends on the static path;
// one connected by code does not move; a cord given up runs back and is freed at the end;
// freeing a cord stops its animation; switching curved cords keeps them curved while the
// morph runs, except at start-up.
#include "patcher_env.h"

#include "kernel/kel_attr.h"
#include "kernel/kel_eventcontext.h"
#include "patcher/jpatcheranimator.h"
#include "prefs/kel_prefs.h"

#include <cmath>
#include <cstddef>
#include <vector>

using namespace kptest;

namespace {

double s_now = 0;
double fake_now() { return s_now; }
void fake_clock(t_jpatcheranimator*, double) {}

// The application's "wiggletime" preference, on a stand-in when the test program has none.
struct PrefsApp {
    t_object ob;
    t_atom_long wiggletime;
};
bool set_wiggletime(t_atom_long ms) {
    t_symbol* kel = gensym("kel");
    if (!kel->s_thing) {
        static t_class* c = [] {
            t_class* k = class_new("kptest_wiggleprefs", nullptr, nullptr, sizeof(PrefsApp), nullptr, 0);
            class_addattr(k, attr_offset_new("wiggletime", gensym("long"), 0, nullptr, nullptr, offsetof(PrefsApp, wiggletime)));
            class_register(gensym("nobox"), k);
            return k;
        }();
        kel->s_thing = object_alloc(c);
    }
    return preferences_setlong("wiggletime", ms) == 0;
}

const char* kTwoBoxes = R"({"patcher":{"rect":[0,0,400,300],"boxes":[
{"box":{"kelclass":"newobj","text":"kptest_src 1","id":"a","patching_rect":[20,20,80,22]}},
{"box":{"kelclass":"newobj","text":"kptest_sink s","id":"b","patching_rect":[20,200,80,22]}},
{"box":{"kelclass":"newobj","text":"kptest_sink t","id":"c","patching_rect":[220,200,80,22]}}],"lines":[]}})";

struct PatcherCordAnimation : ::testing::Test {
    void SetUp() override {
        init();
        s_now = 1000;
        jpatcheranimator_settimesource(fake_now);
        jpatcheranimator_setclockhook(fake_clock);
        patcher = load_string(kTwoBoxes);
        ASSERT_NE(patcher, nullptr);
        animator = jpatcheranimator_get((t_object*)patcher);
        ASSERT_NE(animator, nullptr);
    }
    void TearDown() override {
        object_free(patcher);
        jpatcheranimator_settimesource(nullptr);
        jpatcheranimator_setclockhook(nullptr);
    }
    t_jbox* box(const char* id) { return jpatcher_getboxfromid(patcher, gensym(id)); }
    // A cord from a's outlet whose loose end lies at (x, y).
    t_jpatchline* pending(double x, double y) {
        t_atom av[3];
        atom_setobj(av, patcher);
        atom_setobj(av + 1, box("a"));
        atom_setlong(av + 2, 0);
        t_jpatchline* l = jpatchline_new(gensym("jpatchline"), 3, av);
        if (l) jpatchline_insertsegment(l, -1, x, y);
        return l;
    }
    // The path's last point.
    t_pt end_of_path(t_jpatchline* l) {
        const t_jpatchline_pathelem* e = nullptr;
        long n = jpatchline_getpath(l, &e);
        if (n <= 0) return {-1, -1};
        const t_jpatchline_pathelem& last = e[n - 1];
        return last.type == JPATCHLINE_PATH_CURVE ? t_pt{last.x3, last.y3} : t_pt{last.x1, last.y1};
    }
    std::vector<double> control_points(t_jpatchline* l) {
        const t_jpatchline_pathelem* e = nullptr;
        long n = jpatchline_getpath(l, &e);
        std::vector<double> v;
        for (long i = 0; i < n; i++)
            if (e[i].type == JPATCHLINE_PATH_CURVE) v.insert(v.end(), {e[i].x1, e[i].y1, e[i].x2, e[i].y2});
        return v;
    }
    void run_to(double ms) {
        while (s_now < ms) {
            s_now += (double)(int)JPATCHERANIMATOR_INTERVAL;
            jpatcheranimator_tick(animator);
        }
    }
    t_jpatcher* patcher = nullptr;
    t_jpatcheranimator* animator = nullptr;
};

} // namespace

TEST_F(PatcherCordAnimation, APersonsConnectionWigglesInFromTheLooseEnd) {
    ASSERT_TRUE(set_wiggletime(300));
    t_jpatchline* l = pending(300, 120);
    eventcontext_begin(EVENTCONTEXT_UI, 0, nullptr, nullptr);
    ASSERT_EQ(jpatchline_completeconnection(l, box("b"), 0), 0);
    eventcontext_end();
    EXPECT_EQ(jpatcheranimator_taskcount(animator), 1);
    // At the start the end is still where the loose end was; at the end it is at the inlet.
    t_pt first = end_of_path(l);
    EXPECT_NEAR(first.x, 300, 1);
    EXPECT_NEAR(first.y, 120, 1);
    double ex = 0, ey = 0;
    ASSERT_EQ(jpatchline_getendpoint(l, &ex, &ey), 0);
    // A quarter of the way the end is on its way down; then the curve wobbles, and settles.
    run_to(1000 + 20);
    t_pt middle = end_of_path(l);
    EXPECT_GT(middle.y, 130);
    EXPECT_LT(middle.y, ey - 10);
    run_to(1000 + 130);
    std::vector<double> wobbling = control_points(l);
    run_to(1000 + 400);
    EXPECT_NE(control_points(l), wobbling);
    EXPECT_EQ(jpatcheranimator_taskcount(animator), 0);
    t_pt last = end_of_path(l);
    EXPECT_NEAR(last.x, std::trunc(ex) + 0.5, 0.01);
    EXPECT_NEAR(last.y, std::trunc(ey) + 0.5, 0.01);
}

TEST_F(PatcherCordAnimation, ACordConnectedByCodeDoesNotMove) {
    ASSERT_TRUE(set_wiggletime(300));
    t_jpatchline* l = pending(300, 120);
    ASSERT_EQ(jpatchline_completeconnection(l, box("b"), 0), 0);
    EXPECT_EQ(jpatcheranimator_taskcount(animator), 0);
    // With no wiggle time, neither does a person's.
    ASSERT_TRUE(set_wiggletime(0));
    t_jpatchline* m = pending(250, 100);
    eventcontext_begin(EVENTCONTEXT_UI, 0, nullptr, nullptr);
    ASSERT_EQ(jpatchline_completeconnection(m, box("c"), 0), 0);
    eventcontext_end();
    EXPECT_EQ(jpatcheranimator_taskcount(animator), 0);
}

TEST_F(PatcherCordAnimation, ACordGivenUpRunsBackAndIsFreed) {
    t_jpatchline* l = pending(300, 150);
    auto count = [&] {
        long n = 0;
        for (t_jpatchline* c = jpatcher_get_firstline(patcher); c; c = jpatchline_get_nextline(c)) n++;
        return n;
    };
    ASSERT_EQ(count(), 1);
    jpatchline_free_animated(l, 200);
    EXPECT_EQ(l->nummidpoints, 0) << "the loose end's point is the anchor now";
    EXPECT_EQ(jpatcheranimator_taskcount(animator), 1);
    t_pt first = end_of_path(l);
    EXPECT_NEAR(first.x, 300, 1);
    EXPECT_NEAR(first.y, 150, 1);
    run_to(1000 + 100);
    EXPECT_EQ(count(), 1);
    run_to(1000 + 300);
    EXPECT_EQ(count(), 0) << "freed at the end";
    EXPECT_EQ(jpatcheranimator_taskcount(animator), 0);
}

TEST_F(PatcherCordAnimation, FreeingACordStopsItsAnimation) {
    t_jpatchline* l = pending(300, 150);
    jpatchline_wiggle(l, 500);
    EXPECT_EQ(jpatcheranimator_taskcount(animator), 1);
    object_free(l);
    EXPECT_EQ(jpatcheranimator_taskcount(animator), 0);
    run_to(1000 + 600);   // nothing left to call
}

TEST_F(PatcherCordAnimation, SwitchingCurvedCordsMorphsExceptAtStartUp) {
    t_jpatchline* l = pending(300, 120);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(jpatchline_completeconnection(l, box("b"), 0), 0);
    ASSERT_EQ(jpatchline_curved(), 1);
    double h = 0;
    // While starting up the look changes at once.
    eventcontext_begin(EVENTCONTEXT_STARTUP, 0, nullptr, nullptr);
    jpatchline_setcurved(0);
    eventcontext_end();
    EXPECT_EQ(jpatchline_getpathcurved(l, &h), 0);
    jpatchline_setcurved(1);   // morphs back: curved during and after
    EXPECT_EQ(jpatchline_getpathcurved(l, &h), 1);
    jpatchline_setcurved(0);   // the morph keeps the cords curved until it has run
    EXPECT_EQ(jpatchline_getpathcurved(l, &h), 1);
    EXPECT_EQ(jpatchline_curved(), 0);
    eventcontext_begin(EVENTCONTEXT_STARTUP, 0, nullptr, nullptr);
    jpatchline_setcurved(1);
    eventcontext_end();
}
