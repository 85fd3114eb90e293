// The console's side bar in a patcher window's drawer, without a display: the drawer's
// "Kel" tab makes it once; it learns the window it sits in; the window's tab changes move
// its "this patcher" row and, with "This Patcher Only" on, the patchers whose rows it
// shows; and it goes with the window.
#include "console/controller_impl.h"
#include "console/kel_controller.h"
#include "console/kel_searchrow.h"
#include "console/kel_viewermodel.h"
#include "data/kel_pcre.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_post.h"
#include "patcher/jpatcher.h"
#include "sched/sched_seam.h"
#include "tests/patcher/patcher_env.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/bars/kel_drawercontroller.h"
#include "ui/widgets/menus/kel_translation.h"
#include "ui/windows/kel_windows_juce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace kel::windows;

namespace {

t_symbol* S(const char* s) { return gensym(s); }

// Hears the objects it is attached to and counts those that said "free".
struct FreeProbe {
    t_object ob;
    std::vector<void*>* freed;
};
void* probe_notify(FreeProbe* x, t_symbol*, t_symbol* msg, void* sender, void*) {
    if (msg == gensym("free")) x->freed->push_back(sender);
    return nullptr;
}
FreeProbe* new_probe(std::vector<void*>* freed) {
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("sidebar_freeprobe", nullptr, nullptr, sizeof(FreeProbe), nullptr, 0);
        class_addmethod(c, (method)probe_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    auto* x = (FreeProbe*)object_alloc(c);
    x->freed = freed;
    return x;
}

// A patcher holding one object, whose posts are that patcher's.
t_jpatcher* one_box_patcher(const char* name) {
    return kptest::load_string(
        R"({"patcher":{"boxes":[{"box":{"kelclass":"newobj","text":"kptest_src","id":"obj-1","patching_rect":[10,10,60,22]}}],)"
        R"("lines":[]}})",
        name);
}

struct SideBar : ::testing::Test {
    void SetUp() override {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        kptest::init();
        sched_hooks_install();
        kelpcre_init();
        previous = kel_set_post_sink(nullptr);
        kel_console_install();
        kelwindow_initclass();
        kelwindow_clear();
        kel_windows_install();
        p = one_box_patcher("root");
        ASSERT_NE(p, nullptr);
        view = kelview::makeView(p);
        ASSERT_NE(view, nullptr);
        w = viewwindow_attach(view, p, kelview::componentOf(view), false);
        w->frame->setBounds(0, 0, 800, 400);
        drawer = patcherview_drawercontroller(view);
        ASSERT_NE(drawer, nullptr);
    }
    void TearDown() override {
        if (view) object_free(view);
        if (p) object_free(p);
        for (t_object* o : others) object_free(o);
        kelwindow_flush();
        kelwindow_clear();
        kel_set_post_sink(previous);
        gui.reset();
    }
    // The drawer's "Kel" tab clicked: the side bar's controller (the shown view's owner).
    t_kelwindowcontroller* open_kel_tab() {
        drawercontroller_clicked(drawer, gensym_tr("Kel"));
        shown = (t_object*)object_attr_getobj(drawer, S("activeview"));
        if (!shown) return nullptr;
        auto* c = (t_object*)object_attr_getobj(shown, S("owner"));
        return c && object_classname(c) == S("kelwindowcontroller") ? (t_kelwindowcontroller*)c : nullptr;
    }
    t_object* first_object(t_jpatcher* in) { return jbox_get_object(jpatcher_get_firstobject(in)); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_post_sink previous = nullptr;
    t_jpatcher* p = nullptr;
    t_object* view = nullptr;
    ViewWindow* w = nullptr;
    t_object* drawer = nullptr;
    t_object* shown = nullptr;
    std::vector<t_object*> others;
};

TEST_F(SideBar, ItsPatcherHasTheSideBarToolbarAndTheViewerBox) {
    t_kelwindowcontroller* c = open_kel_tab();
    ASSERT_NE(c, nullptr) << "the Kel tab shows the console";
    EXPECT_EQ(object_attr_getsym(drawer, S("activeviewname")), gensym_tr("Kel"));
    auto* sp = (t_jpatcher*)object_attr_getobj(shown, S("patcher"));
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(object_attr_getsym(sp, S("toolbarid")), S("sidebarkelwindow"));
    EXPECT_EQ(object_attr_getsym(sp, S("title")), S("kel console"));
    EXPECT_EQ(object_attr_getsym(sp, S("defaultfocusbox")), S("thekelviewer"));
    t_object* box = (t_object*)jpatcher_getnamedbox(sp, S("thekelviewer"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ((void*)jbox_get_object((t_jbox*)box), (void*)kelwindowcontroller_viewerbox(c));
    EXPECT_NE(c, kelwindowcontroller_standalone()) << "the side bar is not the console window";
    // A second click shows the same side bar again.
    t_object* first = shown;
    EXPECT_EQ(open_kel_tab(), c);
    EXPECT_EQ(shown, first);
}

TEST_F(SideBar, InTheDrawerItKnowsTheWindowItSitsIn) {
    t_kelwindowcontroller* c = open_kel_tab();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ((void*)object_attr_getobj(c, S("rootpatcher")), (void*)p);
    EXPECT_EQ((void*)object_attr_getobj(c, S("rootpatcherview")), (void*)view);
    EXPECT_EQ((void*)kelwindowcontroller_getactivepatcherview(c), (void*)view);
    EXPECT_EQ((void*)kelwindowcontroller_getactivepatcher(c), (void*)p);
}

TEST_F(SideBar, TheWindowsTabChangesMoveThisPatcherAndThisPatcherOnly) {
    t_kelwindowcontroller* c = open_kel_tab();
    ASSERT_NE(c, nullptr);
    t_jpatcher* p2 = one_box_patcher("second");
    ASSERT_NE(p2, nullptr);
    others.push_back((t_object*)p2);
    t_object* v2 = kelview::makeView(p2);
    ASSERT_NE(v2, nullptr);
    console_poststring(first_object(p), 0, 7, "from root");
    console_poststring(first_object(p2), 0, 7, "from second");
    kelwindow_flush();
    kel::KelWindowEventViewerModel* m = kel::kelviewerbox_model(kelwindowcontroller_viewerbox(c));
    auto passing = [&] {
        std::vector<std::string> out;
        for (t_postrow* r : m->rows)
            if (m->performFilter(r)) out.push_back(r->text);
        return out;
    };
    ASSERT_EQ(passing(), (std::vector<std::string>{"from root", "from second"}));

    // A Patcher row on "(this patcher)": the root's patcher, from the drawer's opening.
    object_method_typed(c, S("addsearchrow"), 0, nullptr, nullptr);
    t_searchrow* row = kelwindowcontroller_getsearchrow(c, 0);
    searchrow_choosecriterion(row, SEARCHROW_PATCHER);
    searchrow_choosevalue(row, 2);
    ASSERT_EQ(searchrow_getthispatcher(row), 1);
    EXPECT_EQ(searchrow_getvalue(row).a_w.w_obj, (t_object*)p);
    EXPECT_EQ(passing(), std::vector<std::string>{"from root"});
    // The window shows another tab: the row follows its patcher.
    object_notify(view, S("activeviewchanged"), v2);
    EXPECT_EQ(searchrow_getvalue(row).a_w.w_obj, (t_object*)p2);
    EXPECT_EQ(passing(), std::vector<std::string>{"from second"});
    // Without the row, This Patcher Only keeps to the active patcher and follows the tab.
    object_method(c, S("deletesearchrow"), row);
    ASSERT_EQ(passing(), (std::vector<std::string>{"from root", "from second"}));
    object_method_typed(c, S("sidebarpatcherkelwindow"), 0, nullptr, nullptr);
    EXPECT_EQ(m->onlypatcher, (t_object*)p) << "the current tab of the root view is the root";
    EXPECT_EQ(passing(), std::vector<std::string>{"from root"});
    object_notify(view, S("activeviewchanged"), v2);
    EXPECT_EQ(m->onlypatcher, (t_object*)p2);
    EXPECT_EQ(passing(), std::vector<std::string>{"from second"});
    // Another sender's "activeviewchanged" is not the window's.
    object_notify(v2, S("activeviewchanged"), view);
    EXPECT_EQ(m->onlypatcher, (t_object*)p2);
    t_atom_long checked = -1;
    object_method(c, S("updatecommand"), S("sidebarpatcherkelwindow"), &checked);
    EXPECT_EQ(checked, 1);
    // Off again: every patcher's rows.
    object_method_typed(c, S("sidebarpatcherkelwindow"), 0, nullptr, nullptr);
    EXPECT_EQ(m->onlypatcher, nullptr);
    EXPECT_EQ(passing(), (std::vector<std::string>{"from root", "from second"}));
    object_free(v2);
}

TEST_F(SideBar, FreeingTheWindowFreesTheSideBar) {
    t_kelwindowcontroller* c = open_kel_tab();
    ASSERT_NE(c, nullptr);
    t_object* sidebarview = shown;
    auto* sp = (t_object*)object_attr_getobj(shown, S("patcher"));
    object_method_typed(c, S("sidebarpatcherkelwindow"), 0, nullptr, nullptr);
    std::vector<void*> freed;
    FreeProbe* probe = new_probe(&freed);
    for (t_object* o : {(t_object*)c, sp, sidebarview}) object_attach_byptr_register(probe, o, S("nobox"));
    w->frame->closeDrawer();
    object_free(view);
    view = nullptr;
    object_free(probe);
    // The controller, its patcher and the side bar's view all went with the window.
    EXPECT_EQ(std::count(freed.begin(), freed.end(), (void*)c), 1);
    EXPECT_EQ(std::count(freed.begin(), freed.end(), (void*)sp), 1);
    EXPECT_EQ(std::count(freed.begin(), freed.end(), (void*)sidebarview), 1);
    // Posting after the window went reaches no freed viewer.
    console_poststring(first_object(p), 0, 7, "after");
    kelwindow_flush();
}

TEST_F(SideBar, FreeingTheSideBarFirstLeavesTheWindowWhole) {
    t_kelwindowcontroller* c = open_kel_tab();
    ASSERT_NE(c, nullptr);
    auto* sp = (t_object*)object_attr_getobj(shown, S("patcher"));
    std::vector<void*> freed;
    FreeProbe* probe = new_probe(&freed);
    object_attach_byptr_register(probe, c, S("nobox"));
    w->frame->closeDrawer();
    object_free(sp);
    object_free(probe);
    EXPECT_EQ(freed, std::vector<void*>{c}) << "the controller went with its patcher";
    EXPECT_EQ(object_attr_getobj(drawer, S("activeview")), nullptr) << "the drawer forgot the freed view";
    // The tab makes a new side bar.
    t_kelwindowcontroller* again = open_kel_tab();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ((void*)object_attr_getobj(again, S("rootpatcherview")), (void*)view);
}

} // namespace
