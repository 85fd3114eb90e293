// print: the console line of each message, the name shown, times and precision.
#include <cstdio>
#include "app/kel_patcherclasses.h"
#include "console/kel_controller.h"
#include "console/kel_viewermodel.h"
#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "kernel/kel_post.h"
#include "patcher/jpatcher.h"
#include "tests/objects/harness.h"
#include "tests/support/post_capture.h"

using namespace objtest;

namespace {

class Print : public ObjectsTest {
protected:
    // The console answers the object's double-click and "Show Output", as at start-up.
    static void SetUpTestSuite() {
        ObjectsTest::SetUpTestSuite();
        console_install_hooks();
    }
};

// Makes the box, sends it the messages in order and returns the text of each line posted. On the
// way it checks that every line names the box as its sender and has the plain post kind and flags.
std::vector<std::string> lines_of(const char* box, std::vector<const char*> msgs) {
    Box p(box);
    EXPECT_TRUE(p.ok()) << box;
    // Capturing starts after the box is made, so lines posted during creation would not be
    // counted.
    keltest::PostCapture posts;
    for (const char* m : msgs) p.send(m);
    std::vector<std::string> r;
    for (auto& l : posts.lines()) {
        EXPECT_EQ(l.object, p.obj());
        EXPECT_EQ(l.kind, POST_KIND_POST);
        EXPECT_EQ(l.flags, POST_LINE_FLAGS);
        r.push_back(l.text);
    }
    return r;
}

TEST_F(Print, LineTexts) {
    // A lone float and a float in a list are written differently: by default 0.5 gives "0.500000",
    // but "0.5 1" stays as it is. Precision 1 gives two decimals in both, so 0.567 becomes "0.57".
    // Precision 2 gives twelve decimals to a lone float and leaves the list "0.1 1" short. The
    // smallest 64-bit integer checks that no digits are lost.
    struct C {
        const char* box;
        std::vector<const char*> msgs;
        std::vector<std::string> lines;
    } cases[] = {
        {"print", {"bang", "5", "-9223372036854775808"}, {"bang", "5", "-9223372036854775808"}},
        {"print", {"0.5", "0.5 1", "1 2 3", "foo 1 2", "foo"}, {"0.500000", "0.5 1", "1 2 3", "foo 1 2", "foo"}},
        {"print @floatprecision 1", {"0.567", "0.567 2.5"}, {"0.57", "0.57 2.5"}},
        {"print @floatprecision 2", {"0.1", "0.1 1"}, {"0.100000000000", "0.1 1"}},
        {"print x", {"symbol a", "2.5 foo"}, {"symbol a", "2.5 foo"}},
    };
    for (const C& c : cases) EXPECT_EQ(lines_of(c.box, c.msgs), c.lines) << c.box;
}

TEST_F(Print, NameShownByTheConsole) {
    // The name is the first argument as text, so 7 gives "7". An attribute word is not taken for a
    // name: "print @time 1" has an empty one.
    struct C {
        const char* box;
        const char* name;
    } cases[] = {{"print", ""}, {"print foo", "foo"}, {"print 7", "7"}, {"print @time 1", ""}, {"print 2.5 @time 1", "2.5"}};
    for (const C& c : cases) {
        Box p(c.box);
        ASSERT_TRUE(p.ok());
        // Starts as null to show that the method wrote a symbol; a print without a name must
        // answer the empty symbol, not null.
        t_symbol* s = nullptr;
        object_method(p.obj(), gensym("postname"), &s);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->s_name, c.name) << c.box;
    }
}

TEST_F(Print, AttributesFromArguments) {
    Box p("print foo @time 1 @deltatime 1 @floatprecision 2");
    EXPECT_EQ(object_attr_getlong(p.obj(), gensym("time")), 1);
    EXPECT_EQ(object_attr_getlong(p.obj(), gensym("deltatime")), 1);
    EXPECT_EQ(object_attr_getlong(p.obj(), gensym("floatprecision")), 2);
    // Not given in the box text, so this is the default.
    EXPECT_EQ(object_attr_getlong(p.obj(), gensym("popup")), 0);
    // The first line's time since the previous one is the time itself, whatever the clock reads.
    keltest::PostCapture posts;
    p.send("bang");
    ASSERT_EQ(posts.texts().size(), 1u);
    // The two start values differ, so the equality check below cannot pass on values that were
    // never read.
    double t = -1, d = -2;
    char rest[32] = {};
    // A line such as "12.5 ms 12.5 ms - bang" fills all three fields. The width 31 leaves room in
    // rest for the closing zero.
    ASSERT_EQ(std::sscanf(posts.texts()[0].c_str(), "%lf ms %lf ms - %31[^\n]", &t, &d, rest), 3) << posts.texts()[0];
    EXPECT_GE(t, 0.0);
    EXPECT_EQ(t, d);
    EXPECT_STREQ(rest, "bang");
    // A fresh box, so its line is again a first one. With deltatime alone there is one number
    // before the dash, and the scan must return 2.
    Box q("print @deltatime 1");
    posts.clear();
    q.send("3");
    ASSERT_EQ(posts.texts().size(), 1u);
    double only = -1;
    ASSERT_EQ(std::sscanf(posts.texts()[0].c_str(), "%lf ms - %31[^\n]", &only, rest), 2) << posts.texts()[0];
    EXPECT_GE(only, 0.0);
    EXPECT_STREQ(rest, "3");
}

TEST_F(Print, PopupWithoutAViewPostsAsUsual) {
    // This box belongs to no patcher with a view, so there is nowhere to pop up and the line must
    // still reach the console.
    Box p("print @popup 1");
    EXPECT_EQ(object_attr_getlong(p.obj(), gensym("popup")), 1);
    keltest::PostCapture posts;
    p.send("hello 1");
    EXPECT_EQ(posts.texts(), std::vector<std::string>{"hello 1"});
    object_attr_setlong(p.obj(), gensym("popup"), 0);
    EXPECT_EQ(object_attr_getlong(p.obj(), gensym("popup")), 0);
}

TEST_F(Print, DictionaryNotRegisteredPostsOnlyItsLine) {
    Box p("print");
    keltest::PostCapture posts;
    // Nothing is registered under this name, so there are no contents to list, and no error line
    // may appear either.
    object_method(p.obj(), gensym("dictionary"), gensym("objtest_nodict"));
    EXPECT_EQ(posts.texts(), std::vector<std::string>{"dictionary objtest_nodict"});
}

TEST_F(Print, DictionaryContentsFollowItsLine) {
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("a"), 3);
    t_symbol* name = gensym("objtest_dict");
    t_dictionary* reg = dictobj_register(d, &name);
    // Makes sure the name now stands for this very dictionary, the one holding a = 3, before its
    // contents are looked for.
    ASSERT_EQ(reg, d);
    Box p("print");
    keltest::PostCapture posts;
    object_method(p.obj(), gensym("dictionary"), name);
    std::vector<std::string> lines = posts.texts();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "dictionary objtest_dict");
    // The contents may be spread over several lines, so all lines after the first are joined and
    // searched for the entry. The test does not depend on how the braces are laid out.
    std::string rest;
    for (size_t i = 1; i < lines.size(); ++i) rest += lines[i] + "\n";
    EXPECT_NE(rest.find("\"a\" : 3"), std::string::npos) << rest;
    for (auto& l : posts.lines()) EXPECT_EQ(l.object, p.obj());
    // Gives up the registered reference; the dictionary is not freed separately.
    dictobj_release(reg);
}

TEST_F(Print, AssistanceAndMenu) {
    Box p("print");
    EXPECT_EQ(p.assist(1, 0), " Anything to be Printed in Kel Window");
    EXPECT_EQ(p.outlets(), 0);
    long count = 0;
    t_symbol** items = nullptr;
    object_method(p.obj(), gensym("objectspecific_enumerate"), &count, &items);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(items[0]->s_name, "Show Output");
    // The caller owns the array of items, but not the symbols in it, which belong to the symbol
    // table.
    sysmem_freeptr(items);
}

// A double-click opens the console window, made on first use.
std::vector<std::string> g_windows;
// Takes the place of real window creation: it notes the title and returns a non-null address to
// serve as the window.
void* record_window(t_kelwindowcontroller*, const char* title) {
    g_windows.push_back(title);
    return &g_windows;
}

TEST_F(Print, DoubleClickOpensTheConsoleWindow) {
    // An earlier test may have left a console behind, and then the double-click would have nothing
    // to create.
    kelwindowcontroller_shutdown();
    g_windows.clear();
    kelwindowcontroller_setwindowseam(record_window);
    Box p("print");
    // Checked after the box is made, which shows that creating a print does not open the console
    // by itself.
    ASSERT_EQ(kelwindowcontroller_standalone(), nullptr);
    object_method(p.obj(), gensym("dblclick"));
    EXPECT_NE(kelwindowcontroller_standalone(), nullptr);
    EXPECT_EQ(g_windows, std::vector<std::string>{"Kel Console"});
    kelwindowcontroller_shutdown();
    kelwindowcontroller_setwindowseam(nullptr);
}

// "Show Output" asks the patcher's view for its console side bar and filters that
// side bar's list to the print object.
struct SideBarView {
    t_object ob;
    t_object* sidebar;
    // Nothing sets this to a start value: the count relies on object_alloc returning zeroed
    // memory.
    long asked;
};
struct SideBar {
    t_object ob;
    t_object* owner;
};
void* view_keepopen(SideBarView* v) {
    ++v->asked;
    return v->sidebar;
}

TEST_F(Print, ShowOutputFiltersTheSideBarConsoleToTheObject) {
    // A static local is initialised once, so the class is not registered again if the test is
    // repeated in one process.
    static t_class* views = [] {
        t_class* c = class_new("prtest_view", nullptr, nullptr, sizeof(SideBarView), nullptr, 0);
        class_addmethod(c, (method)view_keepopen, "keepopenkelsidebar", A_CANT, 0);
        class_register(gensym("nobox"), c);
        return c;
    }();
    static t_class* bars = [] {
        t_class* c = class_new("prtest_sidebar", nullptr, nullptr, sizeof(SideBar), nullptr, 0);
        // Publishes the field as an attribute, so the side bar's owner can be looked up by name
        // without knowing this struct.
        class_addattr(c, attr_offset_new("owner", gensym("object"), 0, nullptr, nullptr, offsetof(SideBar, owner)));
        class_register(gensym("nobox"), c);
        return c;
    }();
    kelwindowcontroller_setwindowseam(nullptr);
    t_kelwindowcontroller* console = kelwindowcontroller_showstandalone();
    ASSERT_TRUE(console);
    kel_patcherclasses_init();
    t_jpatcher* patcher = jpatcher_newdefault();
    ASSERT_TRUE(patcher);
    auto* view = (SideBarView*)object_alloc(views);
    auto* bar = (SideBar*)object_alloc(bars);
    // This completes the chain the menu item has to follow: patcher, view, side bar, owner. The
    // owner is the console whose list gets filtered.
    bar->owner = (t_object*)console;
    view->sidebar = &bar->ob;
    jpatcher_linkview(patcher, &view->ob);
    Box p("print");
    // The box was not made inside a patcher, so its link to one is stored by hand.
    object_obex_store(p.obj(), gensym("#P"), (t_object*)patcher);
    // Item 0 is "Show Output", the single entry of the menu.
    object_method(p.obj(), gensym("objectspecific_itemchosen"), (void*)0);
    EXPECT_EQ(view->asked, 1);
    kel::KelWindowEventViewerModel* m = kel::kelviewerbox_model(kelwindowcontroller_viewerbox(console));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->objectfilter, std::vector<t_object*>{p.obj()});
    // Without a view of its patcher nothing is asked.
    jpatcher_unlinkview(patcher, &view->ob);
    object_method(p.obj(), gensym("objectspecific_itemchosen"), (void*)0);
    EXPECT_EQ(view->asked, 1);
    // The box lives until the end of the scope, longer than the patcher, so its link is removed
    // before the patcher is freed.
    object_obex_store(p.obj(), gensym("#P"), nullptr);
    object_free(&view->ob);
    object_free(&bar->ob);
    object_free((t_object*)patcher);
    kelwindowcontroller_shutdown();
}

} // namespace
