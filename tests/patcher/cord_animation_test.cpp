// Cord animations against a clock the test drives: a connection made in a user's gesture
// brings its loose end home and settles, a cord given up travels back to its fixed end and
// goes, freeing a cord stops its animation, and switching the curved look morphs every
// cord; cords drawn from an inlet, and the controller's connection step with its undo.
#include "patcher_env.h"

#include "kernel/kel_attr.h"
#include "kernel/kel_eventcontext.h"
#include "patcher/jpatcheranimator.h"
#include "patcher/kel_controller.h"

#include <cmath>
#include <cstddef>
#include <vector>

using namespace kptest;

namespace {

std::string obj(const char* id, const char* text, double x, double y) {
    return std::string("{\"box\":{\"kelclass\":\"newobj\",\"text\":\"") + text + "\",\"id\":\"" + id +
           "\",\"patching_rect\":[" + std::to_string(x) + "," + std::to_string(y) + ",80,22]}}";
}

t_jbox* box_of(t_jpatcher* p, const char* id) { return jpatcher_getboxfromid(p, gensym(id)); }

double s_now = 0;
std::vector<double> s_delays;
std::vector<t_jpatcheranimator*> s_clocked;
double fake_now() { return s_now; }
void fake_clock(t_jpatcheranimator* x, double delay) {
    s_delays.push_back(delay);
    s_clocked.push_back(x);
}

// The application object's "wiggletime", on a stand-in while a test runs.
struct WigglePrefs {
    t_object ob;
    t_atom_long wiggletime;
};

struct CordAnimation : ::testing::Test {
    void SetUp() override {
        init();
        s_now = 1000;
        s_delays.clear();
        s_clocked.clear();
        jpatcheranimator_settimesource(fake_now);
        jpatcheranimator_setclockhook(fake_clock);
        static t_class* c = [] {
            t_class* k = class_new("kptest_wiggleprefs", nullptr, nullptr, sizeof(WigglePrefs), nullptr, 0);
            class_addattr(k, attr_offset_new("wiggletime", gensym("long"), 0, nullptr, nullptr,
                                             (long)offsetof(WigglePrefs, wiggletime)));
            class_register(gensym("nobox"), k);
            return k;
        }();
        prefs = (WigglePrefs*)object_alloc(c);
        prefs->wiggletime = 400;
        savedApp = (t_object*)gensym("kel")->s_thing;
        gensym("kel")->s_thing = (t_object*)prefs;
        p = load_string("{\"patcher\":{\"boxes\":[" + obj("obj-1", "kptest_src 3", 20, 10) + "," +
                            obj("obj-2", "kptest_sink a", 20, 200) + "],\"lines\":[]}}",
                        "anim");
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override {
        object_free(p);
        gensym("kel")->s_thing = savedApp;
        object_free(prefs);
        jpatcheranimator_settimesource(nullptr);
        jpatcheranimator_setclockhook(nullptr);
    }
    // A cord being drawn from obj-1's outlet, its loose end at (x, y).
    t_jpatchline* pending(double x, double y) {
        t_atom av[3];
        atom_setobj(av, p);
        atom_setsym(av + 1, gensym("obj-1"));
        atom_setlong(av + 2, 0);
        auto* l = (t_jpatchline*)object_new_typed(gensym("nobox"), gensym("jpatchline"), 3, av);
        if (l) jpatchline_insertsegment(l, -1, x, y);
        return l;
    }
    // Moves the time to `at` milliseconds after the start and serves the animator once.
    void tickAt(t_jpatcheranimator* a, double at) {
        s_now = 1000 + at;
        jpatcheranimator_tick(a);
    }
    // The last point of the drawn path.
    static t_pt pathEnd(t_jpatchline* l) {
        const t_jpatchline_pathelem* e = nullptr;
        long n = jpatchline_getpath(l, &e);
        if (n <= 0) return {-1, -1};
        const t_jpatchline_pathelem& q = e[n - 1];
        return q.type == JPATCHLINE_PATH_CURVE ? t_pt{q.x3, q.y3} : t_pt{q.x1, q.y1};
    }
    static std::vector<double> pathNumbers(t_jpatchline* l) {
        const t_jpatchline_pathelem* e = nullptr;
        long n = jpatchline_getpath(l, &e);
        std::vector<double> v;
        for (long i = 0; i < n; i++) v.insert(v.end(), {(double)e[i].type, e[i].x1, e[i].y1, e[i].x2, e[i].y2, e[i].x3, e[i].y3});
        return v;
    }
    t_jpatcher* p = nullptr;
    WigglePrefs* prefs = nullptr;
    t_object* savedApp = nullptr;
};

TEST_F(CordAnimation, AConnectionInAUsersGestureBringsItsLooseEndHomeThenSettles) {
    t_jpatchline* l = pending(300, 400);
    ASSERT_NE(l, nullptr);
    eventcontext_begin(EVENTCONTEXT_UI, 0, nullptr, nullptr);
    ASSERT_EQ(jpatchline_completeconnection(l, box_of(p, "obj-2"), 0), 0);
    eventcontext_end();
    ASSERT_TRUE(jpatchline_isanimating(l));
    t_jpatcheranimator* a = jpatcheranimator_get((t_object*)p);
    EXPECT_EQ(jpatcheranimator_taskcount(a), 1);
    double ix, iy;
    ASSERT_EQ(jpatchline_getendpoint(l, &ix, &iy), 0);
    // At the start the end is still where the mouse let go.
    t_pt e = pathEnd(l);
    EXPECT_NEAR(e.x, 300, 1);
    EXPECT_NEAR(e.y, 400, 1);
    // A quarter of the time slides it home: halfway after an eighth.
    tickAt(a, 50);
    e = pathEnd(l);
    EXPECT_NEAR(e.x, (300 + ix) / 2, 1);
    EXPECT_NEAR(e.y, (400 + iy) / 2, 1);
    // Then the end is home and the curve wobbles before it settles.
    tickAt(a, 200);
    e = pathEnd(l);
    EXPECT_NEAR(e.x, ix, 1);
    EXPECT_NEAR(e.y, iy, 1);
    std::vector<double> wobbling = pathNumbers(l);
    tickAt(a, 400);
    EXPECT_FALSE(jpatchline_isanimating(l));
    EXPECT_EQ(jpatcheranimator_taskcount(a), 0);
    std::vector<double> settled = pathNumbers(l);
    EXPECT_NE(wobbling, settled);
    // Settled, it is drawn as a cord connected outside any gesture.
    t_jpatchline* plain = pending(300, 400);
    ASSERT_NE(plain, nullptr);
    object_free(l);
    ASSERT_EQ(jpatchline_completeconnection(plain, box_of(p, "obj-2"), 0), 0);
    EXPECT_FALSE(jpatchline_isanimating(plain)) << "no user event, no animation";
    EXPECT_EQ(pathNumbers(plain), settled);
}

TEST_F(CordAnimation, ANearbyLooseEndOnlySettlesAndNoWiggleTimeMeansNone) {
    double ix, iy;
    t_jpatchline* probe = pending(0, 0);
    ASSERT_EQ(jpatchline_completeconnection(probe, box_of(p, "obj-2"), 0), 0);
    jpatchline_getendpoint(probe, &ix, &iy);
    object_free(probe);
    // Released within 10 units of the inlet: no slide, the end is home at once.
    t_jpatchline* l = pending(ix + 6, iy - 6);
    eventcontext_begin(EVENTCONTEXT_UI, 0, nullptr, nullptr);
    ASSERT_EQ(jpatchline_completeconnection(l, box_of(p, "obj-2"), 0), 0);
    eventcontext_end();
    ASSERT_TRUE(jpatchline_isanimating(l));
    tickAt(jpatcheranimator_get((t_object*)p), 1);
    t_pt e = pathEnd(l);
    EXPECT_NEAR(e.x, ix, 1);
    EXPECT_NEAR(e.y, iy, 1);
    object_free(l);
    prefs->wiggletime = 0;
    l = pending(300, 400);
    eventcontext_begin(EVENTCONTEXT_UI, 0, nullptr, nullptr);
    ASSERT_EQ(jpatchline_completeconnection(l, box_of(p, "obj-2"), 0), 0);
    eventcontext_end();
    EXPECT_FALSE(jpatchline_isanimating(l));
}

TEST_F(CordAnimation, ACordGivenUpTravelsBackToItsOutletAndGoes) {
    t_jpatchline* l = pending(300, 400);
    ASSERT_NE(l, nullptr);
    double ox, oy;
    ASSERT_EQ(jpatchline_getstartpoint(l, &ox, &oy), 0);
    jpatchline_free_animated(l, 125);
    ASSERT_EQ(jpatcher_get_firstline(p), l) << "it stays while it travels";
    EXPECT_EQ(jpatchline_get_nummidpoints(l), 0) << "its loose end is the animation's now";
    t_jpatcheranimator* a = jpatcheranimator_get((t_object*)p);
    t_pt e = pathEnd(l);
    EXPECT_NEAR(e.x, 300, 1);
    EXPECT_NEAR(e.y, 400, 1);
    tickAt(a, 62.5);
    e = pathEnd(l);
    EXPECT_NEAR(e.x, (300 + ox) / 2, 1);
    EXPECT_NEAR(e.y, (400 + oy) / 2, 1);
    tickAt(a, 125);
    EXPECT_EQ(jpatcher_get_firstline(p), nullptr) << "freed at the end";
    EXPECT_EQ(jpatcheranimator_taskcount(a), 0);
}

TEST_F(CordAnimation, WithoutTimeOrLooseEndACordGivenUpGoesAtOnce) {
    struct Case {
        const char* name;
        double length;
        bool looseEnd;
    };
    const std::vector<Case> cases = {{"no time", 0, true}, {"no loose end", 125, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t_jpatchline* l = pending(300, 400);
        ASSERT_NE(l, nullptr);
        if (!c.looseEnd) jpatchline_removesegment(l, 0);
        jpatchline_free_animated(l, c.length);
        EXPECT_EQ(jpatcher_get_firstline(p), nullptr);
        EXPECT_EQ(jpatcheranimator_taskcount(jpatcheranimator_get((t_object*)p)), 0);
    }
}

TEST_F(CordAnimation, FreeingAnAnimatedCordStopsItsAnimation) {
    t_jpatchline* l = pending(300, 400);
    eventcontext_begin(EVENTCONTEXT_UI, 0, nullptr, nullptr);
    ASSERT_EQ(jpatchline_completeconnection(l, box_of(p, "obj-2"), 0), 0);
    eventcontext_end();
    t_jpatcheranimator* a = jpatcheranimator_get((t_object*)p);
    ASSERT_EQ(jpatcheranimator_taskcount(a), 1);
    object_free(l);
    EXPECT_EQ(jpatcheranimator_taskcount(a), 0);
    tickAt(a, 100);   // nothing left to call
    // Cancelled by hand, a cord is drawn as it stands.
    l = pending(300, 400);
    jpatchline_wiggle(l, 300);
    ASSERT_TRUE(jpatchline_isanimating(l));
    jpatchline_cancelanimations(l);
    EXPECT_FALSE(jpatchline_isanimating(l));
    EXPECT_EQ(jpatcheranimator_taskcount(a), 0);
}

TEST_F(CordAnimation, SwitchingTheCurvedLookMorphsEveryCordExceptAtStartUp) {
    t_jpatchline* l = pending(0, 0);
    ASSERT_EQ(jpatchline_completeconnection(l, box_of(p, "obj-2"), 0), 0);
    ASSERT_EQ(jpatchline_curved(), 1);
    std::vector<double> curved = pathNumbers(l);
    jpatchline_setcurved(0);
    ASSERT_LT(jpatchline_morphprogress(), 1);
    ASSERT_FALSE(s_clocked.empty());
    t_jpatcheranimator* m = s_clocked.back();
    // Halfway through, the cord is still drawn curved, on its way.
    tickAt(m, 250);
    std::vector<double> midway = pathNumbers(l);
    EXPECT_NE(midway, curved);
    ASSERT_FALSE(midway.empty());
    EXPECT_EQ(midway[7], (double)JPATCHLINE_PATH_CURVE);
    tickAt(m, 500);
    EXPECT_EQ(jpatchline_morphprogress(), 1);
    std::vector<double> straight = pathNumbers(l);
    ASSERT_FALSE(straight.empty());
    EXPECT_EQ(straight[7], (double)JPATCHLINE_PATH_LINE);
    // The same value again, or a change while the application starts: no morph.
    jpatchline_setcurved(0);
    EXPECT_EQ(jpatchline_morphprogress(), 1);
    eventcontext_begin(EVENTCONTEXT_STARTUP, 0, nullptr, nullptr);
    jpatchline_setcurved(1);
    eventcontext_end();
    EXPECT_EQ(jpatchline_morphprogress(), 1);
    EXPECT_EQ(pathNumbers(l), curved);
}

TEST_F(CordAnimation, ACordDrawnFromAnInletCompletesOnAnOutlet) {
    t_atom av[5];
    atom_setobj(av, p);
    atom_setlong(av + 1, 0);
    atom_setlong(av + 2, -1);
    atom_setsym(av + 3, gensym("obj-2"));
    atom_setlong(av + 4, 0);
    auto* l = (t_jpatchline*)object_new_typed(gensym("nobox"), gensym("jpatchline"), 5, av);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(jpatchline_get_pending(l), 1);
    EXPECT_EQ(jpatchline_get_box1(l), nullptr);
    EXPECT_EQ(jpatchline_get_box2(l), box_of(p, "obj-2"));
    // Its loose end is its first point.
    jpatchline_insertsegment(l, 0, 150, 120);
    double sx, sy;
    ASSERT_EQ(jpatchline_getstartpoint(l, &sx, &sy), 0);
    EXPECT_EQ(sx, 150);
    EXPECT_EQ(sy, 120);
    ASSERT_EQ(jpatchline_completeconnection(l, box_of(p, "obj-1"), 0), 0);
    EXPECT_EQ(jpatcher_getpatchline(p, box_of(p, "obj-1"), 0, box_of(p, "obj-2"), 0), l);
    EXPECT_EQ(jpatchline_get_nummidpoints(l), 0);
    // An inlet the box lacks: refused.
    atom_setlong(av + 4, 5);
    Capture cap;
    EXPECT_EQ(object_new_typed(gensym("nobox"), gensym("jpatchline"), 5, av), nullptr);
    EXPECT_TRUE(cap.has("patchcord inlet out of range")) << cap.all();
}

TEST_F(CordAnimation, TheControllersConnectionIsOneUndoableStep) {
    t_object* ctl = jpatcher_get_controller(p);
    ASSERT_NE(ctl, nullptr);
    t_jbox *src = box_of(p, "obj-1"), *dst = box_of(p, "obj-2");
    t_jpatchline* l = pending(30, 150);
    ASSERT_EQ(jpatchercontroller_completeconnection(ctl, l, dst, 0), 0);
    ASSERT_EQ(jpatcher_getpatchline(p, src, 0, dst, 0), l);
    EXPECT_TRUE(jpatchercontroller_canundo(ctl));
    ASSERT_EQ(jpatchercontroller_undo(ctl), 0);
    EXPECT_EQ(jpatcher_getpatchline(p, src, 0, dst, 0), nullptr);
    ASSERT_EQ(jpatchercontroller_redo(ctl), 0);
    EXPECT_NE(jpatcher_getpatchline(p, src, 0, dst, 0), nullptr);
    // A refused connection records nothing.
    t_jpatchline* bad = pending(30, 150);
    while (jpatchercontroller_canundo(ctl)) jpatchercontroller_undo(ctl);
    EXPECT_EQ(jpatchercontroller_completeconnection(ctl, bad, dst, 7), -1);
    EXPECT_FALSE(jpatchercontroller_canundo(ctl));
    EXPECT_EQ(jpatchline_get_pending(bad), 1);
    object_free(bad);
    // Inside a step of its own caller it is part of that step.
    jpatchercontroller_begintransaction(ctl, "movelines");
    t_jpatchline* inner = pending(30, 150);
    ASSERT_EQ(jpatchercontroller_completeconnection(ctl, inner, dst, 0), 0);
    jpatchercontroller_endtransaction(ctl);
    EXPECT_STREQ(jpatchercontroller_topundoname(ctl), "movelines");
    ASSERT_EQ(jpatchercontroller_undo(ctl), 0);
    EXPECT_EQ(jpatcher_getpatchline(p, src, 0, dst, 0), nullptr);
}

} // namespace
