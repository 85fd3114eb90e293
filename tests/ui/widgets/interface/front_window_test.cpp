// The patcher's "select" with the interface's front window: it reaches the view of the
// window in front only when that view is the patcher's own and the window is active.
#include "tests/patcher/views_fixture.h"

#include "kernel/kel_attr.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>

using namespace kptest;
using namespace kptest::views;

namespace {

class FrontWindow : public ViewsTest {};

// The application's front window as the interface reads it: "activewindow" of "kel".
struct FakeApp {
    t_object ob;
    t_object* activewindow;
};
struct FakeWind {
    t_object ob;
    char active;
    t_object* assoc;
};
// A stand-in class with attributes given as name -> (type, offset).
t_class* fake_class(const char* name, long size, std::initializer_list<std::pair<const char*, std::pair<const char*, long>>> attrs) {
    if (t_class* c = class_findbyname(gensym("nobox"), gensym(name))) return c;
    t_class* c = class_new(name, nullptr, nullptr, size, nullptr, 0);
    for (auto& [attr, typed] : attrs) class_addattr(c, attr_offset_new(attr, gensym(typed.first), 0, nullptr, nullptr, typed.second));
    class_register(gensym("nobox"), c);
    return c;
}

// "select" reaches the view of the front window only when that view is the patcher's own
// and the window is active.
TEST_F(FrontWindow, SelectGoesToTheFrontWindowsViewOfThisPatcher) {
    t_class* appc = fake_class("kptest_fakeapp", sizeof(FakeApp), {{"activewindow", {"object", (long)offsetof(FakeApp, activewindow)}}});
    t_class* windc = fake_class("kptest_fakewind", sizeof(FakeWind),
                                {{"active", {"char", (long)offsetof(FakeWind, active)}},
                                 {"assoc", {"object", (long)offsetof(FakeWind, assoc)}}});
    FakeApp* app = (FakeApp*)object_alloc(appc);
    FakeWind* wind = (FakeWind*)object_alloc(windc);
    app->activewindow = (t_object*)wind;
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":[],\"lines\":[]}}", "select");
    t_jpatcher* other = load_string("{\"patcher\":{\"boxes\":[],\"lines\":[]}}", "other");
    jpatcher_vis(p);
    jpatcher_vis(other);
    StandInView* mine = nullptr;
    StandInView* theirs = nullptr;
    for (StandInView* v : s_made) (v->patcher == p ? mine : theirs) = v;
    ASSERT_TRUE(mine && theirs);
    auto selected = [](StandInView* v) { return std::count(v->heard->begin(), v->heard->end(), std::string("select")); };
    struct Case {
        const char* what;
        char active;
        StandInView* front;
        long mine_after, theirs_after;
    } cases[] = {
        {"front and active", 1, nullptr, 1, 0},
        {"another patcher's window in front", 1, theirs, 1, 0},
        {"not active", 0, nullptr, 1, 0},
    };
    for (const Case& c : cases) {
        wind->active = c.active;
        wind->assoc = (t_object*)(c.front ? c.front : mine);
        object_method(p, gensym("select"));
        void* old = gensym("kel")->s_thing;
        gensym("kel")->s_thing = app;
        run_until([] { return false; });
        gensym("kel")->s_thing = old;
        EXPECT_EQ(selected(mine), c.mine_after) << c.what;
        EXPECT_EQ(selected(theirs), c.theirs_after) << c.what;
    }
    free_views();
    object_free(p);
    object_free(other);
    object_free(app);
    object_free(wind);
}

} // namespace
