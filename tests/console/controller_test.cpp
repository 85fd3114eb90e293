// The console window's controller headless: commands and their enabling over a viewer's
// selection, the console's preferences, and filtering by one object.
#include "console/kel_controller.h"
#include "console/kel_reveal.h"
#include "console/kel_viewermodel.h"
#include "files/kel_path.h"
#include "prefs/kel_prefs.h"
#include "prefs/kel_prefs_options.h"
#include "tests/console/console_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The list's selection, kept as the on-screen list would.
struct Selection : kel::ViewerSelection {
    std::vector<int> rows;
    int refreshes = 0;
    std::vector<int> selectedRows() override { return rows; }
    void selectRange(int first, int last) override {
        for (int i = std::min(first, last); i <= std::max(first, last); ++i)
            if (std::find(rows.begin(), rows.end(), i) == rows.end()) rows.push_back(i);
    }
    void deselectAll() override { rows.clear(); }
    void refresh() override { ++refreshes; }
    void scrollToEnd() override {}
};

std::string g_clipboard;
t_object* new_poster() { return static_cast<t_object*>(object_alloc(keltest::plain_class("ctl_poster"))); }

struct Controller : keltest::ConsoleTest {
    void SetUp() override {
        ConsoleTest::SetUp();
        poster = new_poster();
        console_poststring(poster, 0, 7, "one");
        console_poststring(nullptr, 1, 7, "two");
        console_poststring(poster, 2, 7, "three");
        kelwindow_flush();
        kelwindowcontroller_setclipboard([](const char* t) { g_clipboard = t; });
        ASSERT_NE(poster, nullptr);
        c = kelwindowcontroller_showstandalone();
        ASSERT_NE(c, nullptr);
        kel::kelviewerbox_setselection(kelwindowcontroller_viewerbox(c), &sel);
    }
    void TearDown() override {
        kelwindowcontroller_shutdown();
        if (poster) object_free(poster);
        ConsoleTest::TearDown();
    }
    long enabled(const char* cmd, t_atom_long* check = nullptr) {
        t_atom_long mark = 0;
        long e = long(reinterpret_cast<intptr_t>(object_method(c, gensym("updatecommand"), gensym(cmd), &mark)));
        if (check) *check = mark;
        return e;
    }
    // The commands are typed messages, as a window's view sends them.
    void run(const char* cmd) { object_method_typed(c, gensym(cmd), 0, nullptr, nullptr); }
    std::vector<std::string> shown() {
        std::vector<std::string> v;
        for (t_postrow* r : kel::kelviewerbox_model(kelwindowcontroller_viewerbox(c))->rows) v.push_back(r->text);
        return v;
    }
    t_kelwindowcontroller* c = nullptr;
    t_object* poster = nullptr;
    Selection sel;
};

TEST_F(Controller, CommandsFollowTheSelection) {
    EXPECT_EQ(enabled("copy"), 0);
    EXPECT_EQ(enabled("reveal"), 0);
    EXPECT_EQ(enabled("selectall"), 1);
    sel.rows = {0};
    EXPECT_EQ(enabled("copy"), 1);
    EXPECT_EQ(enabled("reveal"), 1);  // one row, its object valid
    sel.rows = {1};
    EXPECT_EQ(enabled("reveal"), 0);  // no object
    run("selectall");
    EXPECT_EQ(sel.rows.size(), 3u);
    EXPECT_EQ(enabled("reveal"), 0);  // more than one row
    sel.rows = {2, 0};
    run("copy");
    EXPECT_NE(g_clipboard.find("one"), std::string::npos);
    EXPECT_NE(g_clipboard.find("three"), std::string::npos);
    EXPECT_EQ(g_clipboard.find("two"), std::string::npos);
    g_clipboard.clear();
    sel.rows = {1};
    run("cut");
    EXPECT_NE(g_clipboard.find("two"), std::string::npos);
    EXPECT_EQ(shown(), (std::vector<std::string>{"one", "three"}));
    EXPECT_TRUE(sel.rows.empty());
    run("kelclearall");
    EXPECT_TRUE(shown().empty());
}

TEST_F(Controller, TogglesCarryTheirCheckMarks) {
    t_atom_long mark = -1;
    EXPECT_EQ(enabled("showonlyerrors", &mark), 1);
    EXPECT_EQ(mark, 0);
    run("showonlyerrors");
    enabled("showonlyerrors", &mark);
    EXPECT_EQ(mark, 1);
    EXPECT_EQ(shown(), std::vector<std::string>{"two"});
    run("showonlyerrors");
    EXPECT_EQ(shown().size(), 3u);
    enabled("now", &mark);
    EXPECT_EQ(mark, 1);  // follows new output from the start
    kel::KelWindowEventViewerModel* m = kel::kelviewerbox_model(kelwindowcontroller_viewerbox(c));
    run("showtimestamps");
    EXPECT_TRUE(m->showtimes);
    EXPECT_EQ(object_attr_getlong(c, gensym("showtimestamps")), 1);
    EXPECT_GT(sel.refreshes, 0);
    object_method(c, gensym("performsearch"), "thr");
    EXPECT_EQ(shown(), std::vector<std::string>{"three"});
}

TEST_F(Controller, FilteringByAnObjectTwiceKeepsOneObject) {
    t_object* other = new_poster();
    console_poststring(other, 0, 7, "four");
    kelwindow_flush();
    kelwindowcontroller_filterbyobject(reinterpret_cast<t_object*>(c), other);
    kelwindowcontroller_filterbyobject(reinterpret_cast<t_object*>(c), poster);
    EXPECT_EQ(shown(), (std::vector<std::string>{"one", "three"}));
    object_free(other);
}

TEST_F(Controller, ClosingRecordsTheConsoleClosedUnlessQuitting) {
    kelwindowcontroller_closed(c, 1);
    EXPECT_EQ(kelwindowcontroller_atstartup(), 1);
    c = kelwindowcontroller_showstandalone();
    kel::kelviewerbox_setselection(kelwindowcontroller_viewerbox(c), &sel);
    kelwindowcontroller_closed(c, 0);
    EXPECT_EQ(kelwindowcontroller_standalone(), nullptr);
    EXPECT_EQ(kelwindowcontroller_atstartup(), 0);
    EXPECT_EQ(g_kel_startupwind, 0) << "the preference \"kelatstartup\" records it";
    c = kelwindowcontroller_showstandalone();
    EXPECT_EQ(kelwindowcontroller_atstartup(), 1);
    EXPECT_EQ(g_kel_startupwind, 1);
    // The preference read from the file decides what the next start shows.
    g_kel_startupwind = 0;
    EXPECT_EQ(kelwindowcontroller_atstartup(), 0);
    g_kel_startupwind = 1;
}

TEST_F(Controller, PreferencesRefuseWhatTheConsoleCannotUse) {
    // A stand-in application object of class "kel" holds the preferences.
    t_class* k = class_findbyname(gensym("nobox"), gensym("kel"));
    if (!k) {
        k = class_new("kel", (method)object_alloc, nullptr, sizeof(t_object), nullptr, 0);
        class_register(gensym("nobox"), k);
    }
    t_object* app = static_cast<t_object*>(object_alloc(k));
    gensym("kel")->s_thing = app;
    kelwindowcontroller_initclass();
    ASSERT_EQ(preferences_class(), k);
    EXPECT_NE(preferences_setlong("kelwindow_queuesize", 9999), KEL_ERR_NONE);
    EXPECT_EQ(preferences_getlong("kelwindow_queuesize"), 10000);
    EXPECT_EQ(preferences_setlong("kelwindow_queuesize", 20000), KEL_ERR_NONE);
    EXPECT_EQ(preferences_getlong("kelwindow_queuesize"), 20000);
    EXPECT_NE(preferences_setlong("kelwindow_dequeuesize", 100), KEL_ERR_NONE);
    t_atom r[4];
    for (int i = 0; i < 4; ++i) atom_setfloat(r + i, i == 2 ? 50 : 200);
    preferences_setatoms("kelwindow_rect", 4, r);
    double rect[4];
    kelwindowcontroller_getrect(rect);
    EXPECT_EQ(rect[2], 100);
    EXPECT_EQ(rect[3], 200);
    kelwindow_setqueuesize(10000);
    gensym("kel")->s_thing = nullptr;
    object_free(app);
}

} // namespace

namespace {

// What the window asks before saving the console's text: plain text, ".txt".
TEST_F(Controller, SavingAsksForPlainText) {
    long count = 0;
    t_fourcc* types = nullptr;
    EXPECT_EQ(object_method(c, gensym("gettypelist"), &count, &types), nullptr);
    ASSERT_EQ(count, 1);
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types[0], KEL_FOURCC('T', 'E', 'X', 'T'));
    sysmem_freeptr(types);
    t_fourcc type = 0;
    EXPECT_EQ(object_method(c, gensym("getdeftype"), &type), nullptr);
    EXPECT_EQ(type, KEL_FOURCC('T', 'E', 'X', 'T'));
    char ext[64] = "";
    EXPECT_EQ(object_method(c, gensym("getdefext"), ext), nullptr);
    EXPECT_STREQ(ext, ".txt");
    // Null places to answer into give back -1.
    EXPECT_EQ(object_method(c, gensym("gettypelist"), nullptr, nullptr), reinterpret_cast<void*>(-1));
    EXPECT_EQ(object_method(c, gensym("getdeftype"), nullptr), reinterpret_cast<void*>(-1));
    EXPECT_EQ(object_method(c, gensym("getdefext"), nullptr), reinterpret_cast<void*>(-1));
}

} // namespace
