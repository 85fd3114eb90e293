// print and the console: its double-click opens the console window, its "Show Output"
// filters the patcher's console side bar to it.
#include "app/kel_patcherclasses.h"
#include "console/kel_controller.h"
#include "console/kel_viewermodel.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "tests/objects/harness.h"

#include <string>
#include <vector>

using namespace objtest;

namespace {

class PrintConsole : public ObjectsTest {
protected:
    // The console answers the object's double-click and "Show Output", as at start-up.
    static void SetUpTestSuite() {
        ObjectsTest::SetUpTestSuite();
        console_install_hooks();
    }
};

// A double-click opens the console window, made on first use.
std::vector<std::string> g_windows;
void* record_window(t_kelwindowcontroller*, const char* title) {
    g_windows.push_back(title);
    return &g_windows;
}

TEST_F(PrintConsole, DoubleClickOpensTheConsoleWindow) {
    kelwindowcontroller_shutdown();
    g_windows.clear();
    kelwindowcontroller_setwindowseam(record_window);
    Box p("print");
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

TEST_F(PrintConsole, ShowOutputFiltersTheSideBarConsoleToTheObject) {
    static t_class* views = [] {
        t_class* c = class_new("prtest_view", nullptr, nullptr, sizeof(SideBarView), nullptr, 0);
        class_addmethod(c, (method)view_keepopen, "keepopenkelsidebar", A_CANT, 0);
        class_register(gensym("nobox"), c);
        return c;
    }();
    static t_class* bars = [] {
        t_class* c = class_new("prtest_sidebar", nullptr, nullptr, sizeof(SideBar), nullptr, 0);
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
    bar->owner = (t_object*)console;
    view->sidebar = &bar->ob;
    jpatcher_linkview(patcher, &view->ob);
    Box p("print");
    object_obex_store(p.obj(), gensym("#P"), (t_object*)patcher);
    object_method(p.obj(), gensym("objectspecific_itemchosen"), (void*)0);
    EXPECT_EQ(view->asked, 1);
    kel::KelWindowEventViewerModel* m = kel::kelviewerbox_model(kelwindowcontroller_viewerbox(console));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->objectfilter, std::vector<t_object*>{p.obj()});
    // Without a view of its patcher nothing is asked.
    jpatcher_unlinkview(patcher, &view->ob);
    object_method(p.obj(), gensym("objectspecific_itemchosen"), (void*)0);
    EXPECT_EQ(view->asked, 1);
    object_obex_store(p.obj(), gensym("#P"), nullptr);
    object_free(&view->ob);
    object_free(&bar->ob);
    object_free((t_object*)patcher);
    kelwindowcontroller_shutdown();
}

} // namespace
