// The "menubar" box without a display: item texts, the script's messages and their
// errors, the script written and read back (texts holding ";" among them), the bar
// shown in place of the application's and given back, and the choices of its menus
// leaving the right outlets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "files/kel_path.h"
#include "tests/objects/harness.h"
#include "tests/support/post_capture.h"
#include "tests/ui/widgets/ui_fixture.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/menus/kel_menubarobj.h"
#include "ui/widgets/menus/kel_nativemenu.h"

using objtest::Box;
using keltest::PostCapture;

namespace {

// The shipped interface with the application's bar shown, as at start-up.
class MenubarObj : public objtest::ObjectsTest {
protected:
    static void SetUpTestSuite() {
        keltest::ui_root();
        objtest::ObjectsTest::SetUpTestSuite();
        const char* src = std::getenv("KEL_TEST_SOURCE_DIR");
        ASSERT_NE(src, nullptr);
        path_setapppath_posix(src);
        interface_init();
        path_setapppath_posix(nullptr);
        jmenu_startup();
        menubar_initclass();
    }
    void SetUp() override { app = jm_getbar(); }
    t_jmmodel* app = nullptr;
};

std::string script_of(t_object* o) {
    char* text = nullptr;
    if (menubar_scripttext(o, &text) != 0 || !text) return "?";
    std::string s = text;
    sysmem_freeptr(text);
    return s;
}

std::vector<std::string> bar_titles(t_jmmodel* m) {
    std::vector<std::string> v;
    for (long i = 0; i < jm_model_barcount(m); ++i) {
        char buf[512] = "";
        jm_gettitle(jm_model_barmenu(m, i), buf, sizeof buf);
        v.push_back(buf);
    }
    return v;
}

// The menu item of the model menu whose text is given, or null.
t_jmenuitem* item_named(const char* menu, const char* text) {
    t_jmenu* m = jmenu_lookup(gensym(menu));
    if (!m) return nullptr;
    for (long i = 0; i < (long)linklist_getsize(m->items); ++i) {
        auto* it = (t_jmenuitem*)linklist_getindex(m->items, i);
        if (it && it->command && it->command->label && it->command->label == gensym(text)) return it;
    }
    return nullptr;
}

const char* kScript =
    "#X about My About;\n"
    "#X saveas 3;\n"
    "#X file 1 Load/L;\n"
    "#X file 2 (Dim;\n"
    "#X edit 1 Clean\\; now/k;\n"
    "#X menutitle 5 Tools;\n"
    "#X item 5 1 First;\n"
    "#X item 5 2 \"two  spaces; and a semicolon\";\n"
    "#X end;\n";

TEST(MenubarText, LeadingParenthesisAndKeyLetter) {
    struct Case {
        const char* given;
        const char* text;
        long key, enabled;
    } cases[] = {
        {"Open/O", "Open", 'O', 1},  {"(Save", "Save", 0, 0},    {"(Quit/q", "Quit", 'q', 0},
        {"Page 1/2", "Page 1/2", 0, 1},   // a digit is no key
        {"/x", "/x", 0, 1},               // not longer than two characters
        {"ab/", "ab/", 0, 1},        {"", "", 0, 1},             {"((x", "(x", 0, 0},
    };
    for (const Case& c : cases) {
        char text[64] = "?";
        long key = -1, enabled = -1;
        menubar_parseitemtext(c.given, text, sizeof text, &key, &enabled);
        EXPECT_STREQ(text, c.text) << c.given;
        EXPECT_EQ(key, c.key) << c.given;
        EXPECT_EQ(enabled, c.enabled) << c.given;
    }
}

TEST_F(MenubarObj, CountGivesMenusAndOutletsAndTheirAssistance) {
    struct Case {
        const char* text;
        long outlets;
    } cases[] = {{"menubar", 4}, {"menubar 2", 4}, {"menubar 6", 6}, {"menubar 100", 64}};
    for (const Case& c : cases) {
        Box b(c.text);
        ASSERT_TRUE(b.ok()) << c.text;
        EXPECT_EQ(b.outlets(), c.outlets) << c.text;
    }
    Box b("menubar 6");
    b.send("about x");
    b.send("menutitle 5 Tools");
    b.send("end");
    EXPECT_EQ(b.assist(1, 0), "1 Enables Menus, 0 Disables Menus");
    EXPECT_EQ(b.assist(2, 1), "File Menu Item Index Chosen");
    EXPECT_EQ(b.assist(2, 4), "Tools Menu Item Index Chosen");
    EXPECT_EQ(b.assist(2, 5), "Menu 6 Item Index Chosen");
}

TEST_F(MenubarObj, ScriptErrorsNameTheProblem) {
    struct Case {
        std::vector<const char*> sent;
        const char* error;
    } cases[] = {
        {{"file 1 Open"}, "file: not reading a script"},
        {{"item 5 1 x"}, "item: not reading a script"},
        {{"about"}, "about: bad or missing arguments"},
        {{"about a", "file x"}, "file: bad or missing arguments"},
        {{"about a", "menutitle 4 Four"}, "menutitle: index must be >= 5 (was 4)"},
        {{"about a", "menutitle 7 Seven"}, "menutitle: index must be <= 6 (was 7)"},
        {{"about a", "item 3 1 x"}, "item: 3 illegal as item number"},
        {{"about a", "item 5 1 x"}, "item: menu 5 not initialized with menutitle message"},
        {{"append 5 1 x"}, "append: menu 5 not initialized"},
        {{"append 9 1 x"}, "append: 9 illegal as item number"},
    };
    for (const Case& c : cases) {
        Box b("menubar 6");
        PostCapture posts;
        for (const char* m : c.sent) b.send(m);
        EXPECT_TRUE(posts.contains(c.error)) << c.error << (posts.texts().empty() ? "" : " got " + posts.texts().back());
    }
    // After "end" the object no longer takes script lines.
    Box b("menubar 6");
    b.send("about a");
    b.send("end");
    PostCapture posts;
    b.send("edit 1 Late");
    EXPECT_TRUE(posts.contains("edit: not reading a script"));
}

TEST_F(MenubarObj, ScriptWithSemicolonsInItsTextsRoundTripsExactly) {
    Box a("menubar 5");
    menubar_loadscript(a.obj(), kScript);
    std::string first = script_of(a.obj());
    // Every part of the script is there, the semicolons inside texts among them.
    for (const char* part : {"about \"My About\"", "saveas 3", "file 1 Load/L", "file 2 (Dim", "menutitle 5 Tools",
                             "item 5 1 First", "end"})
        EXPECT_NE(first.find(part), std::string::npos) << part << " in " << first;
    Box b("menubar 5");
    menubar_loadscript(b.obj(), first.c_str());
    EXPECT_EQ(script_of(b.obj()), first);
    // The texts themselves survived: the item's text holds the semicolon and both spaces.
    menubar_loadscript(b.obj(), first.c_str());
    b.send("1");
    ASSERT_TRUE(menubar_isinstalled(b.obj()));
    EXPECT_NE(item_named("customeditmenu", "Clean; now"), nullptr);
    t_jmmodel* shown = jm_getbar();
    ASSERT_NE(shown, app);
    bool found = false;
    for (long i = 0; i < jm_model_barcount(shown); ++i) {
        t_jm* m = jm_model_barmenu(shown, i);
        for (long k = 1; k <= jm_itemcount(m); ++k) {
            char buf[512] = "";
            jm_gettext(m, k, buf, sizeof buf);
            if (std::string(buf) == "two  spaces; and a semicolon") found = true;
        }
    }
    EXPECT_TRUE(found);
    b.send("0");

    // The patcher file keeps the same text with the box.
    t_dictionary* d = dictionary_new();
    object_method(a.obj(), gensym("appendtodictionary"), d);
    Box c("menubar 5");
    object_method(c.obj(), gensym("loadfromdictionary"), d);
    EXPECT_EQ(script_of(c.obj()), first);
    object_free(d);
}

TEST_F(MenubarObj, ShowsItsBarAndGivesTheApplicationsBack) {
    ASSERT_NE(app, nullptr);
    {
        Box b("menubar 5");
        menubar_loadscript(b.obj(), kScript);
        b.send("1");
        t_jmmodel* mine = jm_getbar();
        ASSERT_NE(mine, app);
        EXPECT_EQ(bar_titles(mine), (std::vector<std::string>{"File", "Edit", "Tools", "Window", "Help"}));
        // The about item shows the script's text; the script's key works in the new bar.
        t_jmenu* help = jmenu_lookup(gensym("customhelpmenu"));
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(((t_jmenuitem*)linklist_getindex(help->items, 0))->text, gensym("My About"));
        t_jmenuitem* load = item_named("customfilemenu", "Load");
        ASSERT_NE(load, nullptr);
        t_jmkey k{};
        ASSERT_EQ(jm_model_getkey(mine, load->id, &k), 1);
        EXPECT_EQ(k.key, 'l');
        b.send("1");   // already shown: nothing changes
        EXPECT_EQ(jm_getbar(), mine);
        b.send("0");
        EXPECT_EQ(jm_getbar(), app);
        // The script's own items are gone from the shared File menu once it is freed.
        b.send("1");
    }
    EXPECT_EQ(jm_getbar(), app);
    EXPECT_EQ(item_named("customfilemenu", "Load"), nullptr);

    // A second object shown over the first keeps the application's bar to come back to.
    Box one("menubar");
    Box two("menubar");
    one.send("1");
    two.send("1");
    EXPECT_NE(jm_getbar(), app);
    two.send("0");
    EXPECT_EQ(jm_getbar(), app);
}

TEST_F(MenubarObj, ChoicesLeaveTheirMenusOutlets) {
    Box b("menubar 5");
    menubar_loadscript(b.obj(), kScript);
    b.send("1");
    t_jmenuitem* load = item_named("customfilemenu", "Load");
    ASSERT_NE(load, nullptr);
    // A chosen item reaches the receiver through its command and leaves as its number.
    EXPECT_EQ(jmenu_process(load->id, nullptr), 0);
    EXPECT_EQ(b.out(), (std::vector<std::string>{"1: int 1"}));
    t_jmenuitem* second = nullptr;
    t_jmenu* tools = nullptr;
    t_jmmodel* mine = jm_getbar();
    ASSERT_EQ(jm_model_barcount(mine), 5);
    tools = jmenu_lookup_native(jm_model_barmenu(mine, 2));
    ASSERT_NE(tools, nullptr);
    second = (t_jmenuitem*)linklist_getindex(tools->items, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(jmenu_process(second->id, nullptr), 0);
    EXPECT_EQ(b.out(), (std::vector<std::string>{"4: int 2"}));

    struct Case {
        const char* what;
        t_atom_long n;
        std::vector<std::string> out;
    } cases[] = {
        {"customsave", 0, {"1: int 2"}},     // the save-as value less one
        {"customsaveas", 0, {"1: int 3"}},
        {"customabout", 0, {"0: int 1"}},
        {"windowmenuindex", 7, {"3: int 7"}},
        {"customclose", 0, {}},   // closes the window it was chosen for (below); no outlet
    };
    for (const Case& c : cases) {
        menubar_notify(b.obj(), gensym(c.what), c.n);
        EXPECT_EQ(b.out(), c.out) << c.what;
    }
    // Through the receiver bound to "menubar", as the menu commands send them.
    t_object* receiver = (t_object*)gensym("menubar")->s_thing;
    ASSERT_NE(receiver, nullptr);
    t_atom a;
    atom_setlong(&a, 9);
    object_method_typed(receiver, gensym("windowmenuindex"), 1, &a, nullptr);
    EXPECT_EQ(b.out(), (std::vector<std::string>{"3: int 9"}));
    b.send("0");
    // Not shown: the receiver no longer hands anything to it.
    object_method_typed(receiver, gensym("windowmenuindex"), 1, &a, nullptr);
    EXPECT_TRUE(b.out().empty());
}

} // namespace

namespace {

// A patcher opened before the first pass shows its bar before the application has one:
// the application's bar built then must neither join the box's bar nor replace it.
TEST_F(MenubarObj, TheApplicationsBarBuiltLaterWaitsBehindTheBoxs) {
    Box b("menubar 5");
    menubar_loadscript(b.obj(), kScript);
    b.send("1");
    t_jmmodel* mine = jm_getbar();
    jmenu_startup();
    EXPECT_EQ(jm_getbar(), mine);
    EXPECT_EQ(bar_titles(mine), (std::vector<std::string>{"File", "Edit", "Tools", "Window", "Help"}));
    b.send("0");
    std::vector<std::string> titles = bar_titles(jm_getbar());
    EXPECT_NE(jm_getbar(), mine);
    EXPECT_EQ(titles.size(), 8u);   // the application menu is not among the bar's titles
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Options"), titles.end());
}

} // namespace

namespace {

// "#X" names the newest box until its script's "end"; a box freed before that gives the
// name back, so later script lines do not reach a freed object.
TEST_F(MenubarObj, AFreedBoxGivesBackTheScriptName) {
    t_symbol* X = gensym("#X");
    void* before = X->s_thing;
    {
        Box b("menubar");
        EXPECT_EQ(X->s_thing, (void*)b.obj());
        Box c("menubar");
        EXPECT_EQ(X->s_thing, (void*)c.obj());
        c.send("about x");
        c.send("end");
        EXPECT_EQ(X->s_thing, (void*)b.obj());
    }
    EXPECT_EQ(X->s_thing, before);
}

} // namespace

namespace {

struct Wind {
    t_object ob;
    long closed;
};
void* wind_close(Wind* w, t_symbol*, long, t_atom*) {
    ++w->closed;
    return nullptr;
}

// The bar's Close closes the window it was chosen for, as the application's Close does.
TEST_F(MenubarObj, CloseClosesTheWindowItWasChosenFor) {
    static t_class* winds = [] {
        t_class* c = class_new("mbtest_wind", nullptr, nullptr, sizeof(Wind), nullptr, 0);
        class_addmethod(c, (method)wind_close, "close", A_GIMME, 0);
        class_register(gensym("nobox"), c);
        return c;
    }();
    auto* w = (Wind*)object_alloc(winds);
    Box b("menubar 5");
    menubar_loadscript(b.obj(), kScript);
    b.send("1");
    t_jmenuitem* close = item_named("customfilemenu", "Close");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(jmenu_process(close->id, &w->ob), 0);
    EXPECT_EQ(w->closed, 1);
    EXPECT_TRUE(b.out().empty());
    // Chosen with no window in front, it closes nothing.
    EXPECT_EQ(jmenu_process(close->id, nullptr), 0);
    EXPECT_EQ(w->closed, 1);
    b.send("0");
    object_free(&w->ob);
}

// After the application's "kelinwmenu" 0 the box's Window menu leaves the console's
// command out.
TEST_F(MenubarObj, TheConsoleCommandLeavesTheWindowMenuWhenTheApplicationSaysSo) {
    auto console_listed = [] {
        t_jmenu* window = jmenu_lookup(gensym("windowmenu"));
        if (!window) return false;
        for (long i = 0; i < (long)linklist_getsize(window->items); ++i) {
            auto* it = (t_jmenuitem*)linklist_getindex(window->items, i);
            if (it && it->command && it->command->message == gensym("kelwindow")) return true;
        }
        return false;
    };
    {
        Box b("menubar 5");
        b.send("1");
        EXPECT_TRUE(console_listed());
        b.send("0");
    }
    menubar_setnostatusitem(1);
    Box b("menubar 5");
    b.send("1");
    EXPECT_FALSE(console_listed());
    b.send("0");
    menubar_setnostatusitem(0);
}

} // namespace
