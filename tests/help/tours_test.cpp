// The tour guide on the fixture tour (three stops) and on small tour files of its own:
// reading the file, the window and its layer, the masks and allowed commands of a stop,
// the buttons' actions, command filtering and the tour listener.
#include "help/kel_tours.h"
#include "tests/help/docs_support.h"
#include "tests/support/post_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "files/kel_path.h"
#include "prefs/kel_prefs_options.h"
#include "sched/kel_sched.h"
#include "ui/view/kel_patcherview.h"

namespace {

const std::string kFixtures = std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/fixtures/tours";

// The tests share the search path and one current guide, which tourguide_current() names. A usual
// test makes a guide with started(), sends it actions with act() and reads the outcome with
// info().
class Tours : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. Putting the fixture folder on the search path
    // is what lets the tests name a tour by its bare file name; a zero path id counts as failure
    // here.
    static void SetUpTestSuite() {
        docstest::env();
        short vol = path_new_fromposix(kFixtures.c_str());
        ASSERT_NE(vol, 0);
        path_addpath(vol, 0, 0);
        locatefile_setslowsearch(1);
    }
    // The guide goes first and the queue is drained after it, so work deferred by the freeing runs
    // here and not inside the next test. It also clears up after a test that stopped at a failed
    // assertion.
    void TearDown() override {
        if (t_object* g = tourguide_current()) object_free(g);
        sched_dequeue();
    }
    // The state is read at the moment of the call. A test that acts on the guide has to call this
    // again, as a TourGuideInfo it took earlier keeps the old stop and direction.
    static TourGuideInfo info(t_object* g) {
        TourGuideInfo i;
        EXPECT_TRUE(tourguide_info(g, &i));
        return i;
    }
    // The bang is what shows the window; making the guide just reads the file. The queue is not
    // drained here, so what a test sees right after this call was done by the bang itself.
    static t_object* started() {
        t_object* g = tourguide_new(gensym("kel_startuptour.keltour"));
        object_method(g, gensym("bang"));
        return g;
    }
    // Draining the queue makes work the action deferred visible to the next info(g). After "end"
    // the guide is freed, so g must not be used again.
    static void act(t_object* g, const char* a) {
        tourguide_action(g, gensym(a));
        sched_dequeue();
    }
    // Matches a box by its scripting name or its object's class name and gives the first hit in
    // the patcher's order, or null. Symbols are interned, so comparing the pointers is enough.
    static t_jbox* box_named(t_object* patcher, const char* text_or_var) {
        for (t_jbox* b = jpatcher_get_firstobject((t_jpatcher*)patcher); b; b = jbox_get_nextobject(b))
            if (jbox_get_varname(b) == gensym(text_or_var) || object_classname(jbox_get_object(b)) == gensym(text_or_var))
                return b;
        return nullptr;
    }
    // Gives back the bare name, not the full path, because the guide is to find the file through
    // the search path. The folder is shared by all calls, so a file of the same name is
    // overwritten.
    static std::string tour_file(const std::string& name, const std::string& text) {
        std::string own = std::filesystem::temp_directory_path().string() + "/kel_tours_test";
        std::filesystem::create_directories(own);
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before a guide reads it.
        std::ofstream(own + "/" + name) << text;
        short vol = path_new_fromposix(own.c_str());
        path_addpath(vol, 0, 0);
        return name;
    }
};

// A size counts with exactly two numbers: [300,200] gives 300 by 200, while [300,200,100] and
// [300] both leave 800 by 600. The rest of such a file is still used, as the one stop of the first
// case shows.
TEST_F(Tours, ReadsTheTourFileAndKeepsDefaultsWhereItSaysNothingUsable) {
    struct Case {
        const char* name;
        const char* text;
        long width, height, stops;
        // The fourth overlay component: 0.8 comes from the file's overlaycolor, 0.4 is what a file
        // without one gets.
        double alpha;
    } cases[] = {
        {"three_numbers.keltour", R"({"size":[300,200,100],"stops":[{"id":"a","patcher":"tour_last.kelpat"}]})", 800, 600, 1,
         0.4},
        {"two_numbers.keltour", R"({"size":[300,200],"overlaycolor":[0,0,0,0.8],"stops":[]})", 300, 200, 0, 0.8},
        {"one_number.keltour", R"({"size":[300]})", 800, 600, 0, 0.4},
    };
    for (const Case& c : cases) {
        t_object* g = tourguide_new(gensym(tour_file(c.name, c.text).c_str()));
        TourGuideInfo i = info(g);
        EXPECT_EQ(i.width, c.width) << c.name;
        EXPECT_EQ(i.height, c.height) << c.name;
        EXPECT_EQ(i.stopcount, c.stops) << c.name;
        EXPECT_DOUBLE_EQ(i.overlay[3], c.alpha) << c.name;
        EXPECT_DOUBLE_EQ(i.bg[0], 0.33) << c.name;
        EXPECT_EQ(i.locked, 1) << c.name;
        // Freed inside the loop because TearDown frees just the current guide, and three are made
        // here before the fixture's.
        object_free(g);
    }
    // The fixture's values differ from the defaults, 640 against 800 and 0.6 against 0.4, so these
    // checks fail if the file was not found or not read.
    TourGuideInfo fx = info(tourguide_new(gensym("kel_startuptour.keltour")));
    EXPECT_EQ(fx.stopcount, 3);
    EXPECT_EQ(fx.title, gensym("Kel Tour"));
    EXPECT_EQ(fx.width, 640);
    EXPECT_DOUBLE_EQ(fx.overlay[3], 0.6);
}

TEST_F(Tours, AnUnknownTourHasNoStopsAndShowsNothing) {
    // This flag is global and TearDown does not restore it, so a test that checks it sets it
    // first.
    g_kel_startuptour = 1;
    t_object* g = tourguide_new(gensym("no_such_tour.keltour"));
    object_method(g, gensym("bang"));
    TourGuideInfo i = info(g);
    EXPECT_EQ(i.stopcount, 0);
    EXPECT_EQ(i.window, nullptr);
    EXPECT_EQ(g_kel_startuptour, 1) << "the start-up tour was not shown, so it stays pending";
}

TEST_F(Tours, TheFirstStopShowsAtOnceWithItsMasksAndAllowedCommands) {
    g_kel_startuptour = 1;
    t_object* g = started();
    TourGuideInfo i = info(g);
    ASSERT_NE(i.window, nullptr);
    ASSERT_NE(i.layerview, nullptr);
    EXPECT_EQ(g_kel_startuptour, 0) << "shown once";
    EXPECT_EQ(i.current, 0);
    EXPECT_EQ(i.direction, 0) << "no move before the first stop: no animation";
    // The plain mask is its box moved by the stop patcher's corner in the layer; the
    // command without a toolbar item makes no hole.
    t_rect corner{0, 0, 0, 0};
    t_object* holder = nullptr;
    // The holder comes back through the pointer argument, so it starts as null and is checked
    // before it is asked for its rectangle.
    object_method(i.layerview, gensym("getholder"), &holder);
    ASSERT_NE(holder, nullptr);
    object_method(holder, gensym("getpatcherrect"), &corner);
    // The box lies at 40, 120 and measures 120 by 60. With the stop patcher's corner at 10, 20,
    // for example, the hole must start at 50, 140 and keep its size.
    auto plain = std::find_if(i.masks.begin(), i.masks.end(), [&](const t_rect& r) {
        return r.x == corner.x + 40 && r.y == corner.y + 120 && r.width == 120 && r.height == 60;
    });
    EXPECT_NE(plain, i.masks.end());
    // The number of holes depends on whether the toolbar has a New Patcher item: two with it, and
    // just the plain mask's without it.
    EXPECT_EQ(i.masks.size(), std::count(i.maskcommands.begin(), i.maskcommands.end(), gensym("newpatcher")) ? 2u : 1u);
    EXPECT_EQ(std::count(i.maskcommands.begin(), i.maskcommands.end(), gensym("nosuchtoolbarcommand")), 0);
    EXPECT_EQ(i.allowed, std::vector<t_symbol*>{gensym("toggleedit")}) << "from the \"pv_toggleedit\" button";
    // The window shows through the layer: it takes the stop's background, the stop none.
    double win[4] = {0, 0, 0, 0}, stop[4] = {1, 1, 1, 1};
    object_attr_getdouble_array(i.window, gensym("locked_bgcolor"), 4, win);
    object_attr_getdouble_array(i.stoppatcher, gensym("locked_bgcolor"), 4, stop);
    EXPECT_DOUBLE_EQ(win[0], 0.9);
    EXPECT_DOUBLE_EQ(stop[3], 0.0);
}

// When the guide takes a command over, handled is 1 and the return is 0; when it leaves the
// command alone, handled is 0 and the return is -1. A -1 in the handled column means the
// expectation depends on the toolbar.
TEST_F(Tours, OnlyTheStopsCommandsStayEnabled) {
    t_object* g = started();
    struct Case {
        const char* command;
        long handled, answer;
    } cases[] = {{"toggleedit", 0, -1}, {"save", 1, 0}, {"newpatcher", -1, -1}, {"close", 1, 0}};
    TourGuideInfo i = info(g);
    bool masked = std::count(i.maskcommands.begin(), i.maskcommands.end(), gensym("newpatcher")) > 0;
    for (const Case& c : cases) {
        // No expected result is -5, so a call that leaves handled untouched fails.
        long handled = -5;
        long r = tourguide_commandenable(g, gensym(c.command), &handled);
        // A hole over the toolbar's New Patcher item also allows that command: with it want is 0,
        // without it 1, the same as for "save".
        long want = c.handled == -1 ? (masked ? 0 : 1) : c.handled;
        EXPECT_EQ(handled, want) << c.command;
        EXPECT_EQ(r, want ? 0 : -1) << c.command;
    }
}

// The position goes 0, 0, 1, 2, 2, 1, 1. A word that is not one of the built-in actions is looked
// up as a stop's id, and an unknown one leaves the position alone and posts a message.
TEST_F(Tours, ButtonsMoveBetweenStopsAndStayAtTheEnds) {
    keltest::PostCapture posts;
    t_object* g = started();
    act(g, "prev");
    EXPECT_EQ(info(g).current, 0) << "prev on the first stop";
    act(g, "next");
    EXPECT_EQ(info(g).current, 1);
    EXPECT_EQ(info(g).direction, -1) << "forward: slides in from the right";
    act(g, "next");
    EXPECT_EQ(info(g).current, 2);
    double win[4] = {0, 0, 0, 0};
    object_attr_getdouble_array(info(g).window, gensym("locked_bgcolor"), 4, win);
    EXPECT_DOUBLE_EQ(win[0], 0.33) << "an opaque stop shows the tour's background";
    act(g, "next");
    EXPECT_EQ(info(g).current, 2) << "next on the last stop";
    act(g, "second");
    EXPECT_EQ(info(g).current, 1);
    EXPECT_EQ(info(g).direction, 1) << "back by id: from the left";
    act(g, "nosuchstop");
    EXPECT_EQ(info(g).current, 1);
    EXPECT_TRUE(posts.contains("no tour stop nosuchstop"));
}

// The "pv_" prefix is taken off and the rest goes to the tour view. The toggle is compared with
// the state before it, while "lock" and "unlock" must give a fixed state whatever the toggle left.
TEST_F(Tours, APvButtonSendsItsCommandToTheTourView) {
    t_object* g = started();
    t_object* view = info(g).tourview;
    ASSERT_NE(view, nullptr);
    char before = patcherview_get_locked(view);
    act(g, "pv_toggleedit");
    EXPECT_NE(patcherview_get_locked(view), before);
    act(g, "lock");
    EXPECT_EQ(patcherview_get_locked(view), 1);
    act(g, "unlock");
    EXPECT_EQ(patcherview_get_locked(view), 0);
}

// The fixture's second stop holds the listener, hence the "next" first. In the expected message
// "first" is a scripting name and "print" a class name, used for a box without one.
TEST_F(Tours, ListenersHearCordsOfTheirStopByScriptingOrClassName) {
    keltest::PostCapture posts;
    t_object* g = started();
    act(g, "next");
    TourGuideInfo i = info(g);
    ASSERT_EQ(i.listeners, 1);
    // One made in an ordinary patcher belongs to no guide.
    t_object* stray = (t_object*)object_new(gensym("box"), gensym("tourlistener"));
    ASSERT_NE(stray, nullptr);
    EXPECT_EQ(info(g).listeners, 1);
    object_free(stray);
    t_jbox* named = box_named(i.stoppatcher, "first");
    t_jbox* print = nullptr;
    for (t_jbox* b = jpatcher_get_firstobject((t_jpatcher*)i.stoppatcher); b; b = jbox_get_nextobject(b))
        if (object_classname(jbox_get_object(b)) == gensym("print") && b != named) print = b;
    ASSERT_NE(named, nullptr);
    ASSERT_NE(print, nullptr);
    ASSERT_EQ(jpatcher_connectobj((t_jpatcher*)i.stoppatcher, named, 0, print, 0, 0, 0, 0), KEL_ERR_NONE);
    // The listener's message is looked for after the queue has run, since it may be deferred.
    sched_dequeue();
    EXPECT_TRUE(posts.contains("lineconnected first print")) << ::testing::PrintToString(posts.texts());
}

TEST_F(Tours, EndingTheTourClosesTheWindowAndFreesTheGuide) {
    t_object* g = started();
    ASSERT_NE(info(g).window, nullptr);
    act(g, "end");
    EXPECT_EQ(tourguide_current(), nullptr);
}

// Here the window is freed directly, not through the guide's "end" action. The guide has to follow
// once the queue has run, so g is not touched after this.
TEST_F(Tours, ClosingTheWindowFreesTheGuideAndItsStop) {
    t_object* g = started();
    t_object* w = info(g).window;
    ASSERT_NE(w, nullptr);
    object_free(w);
    sched_dequeue();
    EXPECT_EQ(tourguide_current(), nullptr);
}

} // namespace

namespace {
// The action would free the stop patcher that holds the button while its mouseup is still running.
// So the position is still 0 after the release and becomes 1 when the queue is drained.
TEST_F(Tours, AReleasedTourButtonRunsItsActionLater) {
    t_object* g = started();
    TourGuideInfo i = info(g);
    t_jbox* next = nullptr;
    for (t_jbox* b = jpatcher_get_firstobject((t_jpatcher*)i.stoppatcher); b; b = jbox_get_nextobject(b))
        if (object_classname(jbox_get_object(b)) == gensym("tourbutton") &&
            object_attr_getsym(jbox_get_object(b), gensym("identifier")) == gensym("next"))
            next = b;
    ASSERT_NE(next, nullptr);
    t_pt pt{10, 10};
    object_method(jbox_get_object(next), gensym("mousedown"), i.layerview, pt, 0L);
    object_method(jbox_get_object(next), gensym("mouseup"), i.layerview, pt, 0L);
    EXPECT_EQ(info(g).current, 0) << "the button's own stop is not freed under it";
    sched_dequeue();
    EXPECT_EQ(info(g).current, 1);
}
} // namespace

namespace {
// Gives the object inside the box, not the box, because the test sends it mouse messages and sets
// its attributes.
t_object* plain_mask(t_object* stoppatcher) {
    for (t_jbox* b = jpatcher_get_firstobject((t_jpatcher*)stoppatcher); b; b = jbox_get_nextobject(b))
        if (object_classname(jbox_get_object(b)) == gensym("tourmask") &&
            object_attr_getsym(jbox_get_object(b), gensym("command")) == gensym(""))
            return jbox_get_object(b);
    return nullptr;
}

// The locked state is followed through the clicks: unchanged twice, still unchanged with a command
// but clicks off, flipped by the layer's click, then flipped back by the mask's own. The last
// check therefore expects the starting value again.
TEST_F(Tours, AMaskSendsItsCommandToTheTourViewOnlyWhenItHasOne) {
    t_object* g = started();
    TourGuideInfo i = info(g);
    t_object* mask = plain_mask(i.stoppatcher);
    ASSERT_NE(mask, nullptr);
    char before = patcherview_get_locked(i.tourview);
    t_pt pt{5, 5};
    // No command and clicks off: a click in it does nothing.
    object_method(mask, gensym("toolbarmousedown"), i.layerview, &pt);
    object_method(mask, gensym("mousedown"), i.layerview, pt, 0L);
    EXPECT_EQ(patcherview_get_locked(i.tourview), before);
    // With a command: the layer's click sends it, and so does its own click once clicks are on.
    object_attr_setsym(mask, gensym("command"), gensym("toggleedit"));
    object_method(mask, gensym("mousedown"), i.layerview, pt, 0L);
    EXPECT_EQ(patcherview_get_locked(i.tourview), before) << "its own click is off";
    object_method(mask, gensym("toolbarmousedown"), i.layerview, &pt);
    EXPECT_NE(patcherview_get_locked(i.tourview), before);
    object_attr_setchar(mask, gensym("clickenabled"), 1);
    object_method(mask, gensym("mousedown"), i.layerview, pt, 0L);
    EXPECT_EQ(patcherview_get_locked(i.tourview), before);
}

} // namespace
