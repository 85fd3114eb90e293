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
#include "files/kel_path.h"
#include "ui/view/kel_patcherview.h"
#include "ui/inspector/inspector_impl.h"
#include "ui/inspector/kel_inspectorwindows.h"
#include "ui/view/overlays.h"
#include "ui/view/view_impl.h"
#include "ui/widgets/bars/kel_drawercontroller.h"
#include "prefs/kel_translation.h"
#include "ui/windows/kel_windows_juce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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

// A window's view saves what its owner writes when the owner saves ("saveto"): the
// console's rows as text; a view without such an owner saves its patcher.
TEST_F(SideBar, AViewSavesThroughAnOwnerThatSavesAndItsPatcherOtherwise) {
    t_kelwindowcontroller* c = open_kel_tab();
    ASSERT_NE(c, nullptr);
    console_poststring(first_object(p), 0, 7, "a row to keep");
    kelwindow_flush();
    t_object* plain = (t_object*)object_alloc([] {
        t_class* k = class_findbyname(S("nobox"), S("sidebar_plainowner"));
        if (!k) {
            k = class_new("sidebar_plainowner", nullptr, nullptr, sizeof(t_object), nullptr, 0);
            class_register(S("nobox"), k);
        }
        return k;
    }());
    others.push_back(plain);
    std::string dir = kptest::temp_dir() + "/viewsave";
    std::filesystem::create_directories(dir);
    short path = 0;
    char ignored[MAX_PATH_CHARS];
    ASSERT_EQ(path_frompathname(dir.c_str(), &path, ignored), 0);
    struct Case {
        const char* what;
        t_object* view;
        t_object* owner;    // set for the case (the side bar's view keeps its controller)
        const char* ext;
        t_fourcc type;
        bool text;          // the rows as text, else the patcher
    };
    const Case cases[] = {
        {"a patcher window", view, nullptr, ".kelpat", KEL_FOURCC('J', 'S', 'O', 'N'), false},
        {"an owner that does not save", view, plain, ".kelpat", KEL_FOURCC('J', 'S', 'O', 'N'), false},
        {"the console's view", shown, (t_object*)c, ".txt", KEL_FOURCC('T', 'E', 'X', 'T'), true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.view == view) object_attr_setobj(view, S("owner"), k.owner);
        char ext[64] = "";
        object_method(k.view, S("getdefext"), ext);
        EXPECT_STREQ(ext, k.ext);
        t_fourcc type = 0;
        object_method(k.view, S("getdeftype"), &type);
        EXPECT_EQ(type, k.type);
        long n = 0;
        t_fourcc* types = nullptr;
        object_method(k.view, S("gettypelist"), &n, &types);
        ASSERT_EQ(n, 1);
        EXPECT_EQ(types[0], k.type);
        sysmem_freeptr(types);
        std::string name = std::string(k.what) + k.ext;
        std::filesystem::remove(dir + "/" + name);
        object_method(k.view, S("saveto"), name.c_str(), (void*)(intptr_t)path, (void*)0);
        std::string saved = kptest::read_file(dir + "/" + name);
        EXPECT_EQ(saved.find("a row to keep") != std::string::npos, k.text) << saved;
        EXPECT_EQ(saved.find("\"boxes\"") != std::string::npos, !k.text) << saved;
        // Save and Save As are off only for an owner that writes nothing.
        t_atom_long mark = 0;
        long on = (long)(intptr_t)object_method(k.view, S("updatecommand"), S("saveas"), &mark);
        EXPECT_EQ(on == 0, k.owner == plain) << on;
    }
    object_attr_setobj(view, S("owner"), nullptr);
}

// The side bar's hovered row highlights its object in the active patcher once; moving to
// a row of another patcher, or of no object, takes the highlight away.
TEST_F(SideBar, TheHoveredRowTingesItsObjectInTheActivePatcherOnly) {
    t_kelwindowcontroller* c = open_kel_tab();
    ASSERT_NE(c, nullptr);
    t_jpatcher* p2 = one_box_patcher("elsewhere");
    ASSERT_NE(p2, nullptr);
    others.push_back((t_object*)p2);
    t_object* box = (t_object*)kelwindowcontroller_viewerbox(c);
    std::vector<kelview::TingeComponent*>& kept = kelview::asView(view)->canvas->tinges;
    auto tinged = [&] {
        t_jbox* b[4];
        long n = patcherview_tinged(view, b, 4);
        return std::vector<t_jbox*>(b, b + std::min(n, 4L));
    };
    object_method(box, S("tinge"), first_object(p));
    ASSERT_EQ(kept.size(), 1u);
    // Marked, as a new highlight may take the freed one's memory.
    kept[0]->setName("first");
    EXPECT_EQ(tinged(), std::vector<t_jbox*>{jpatcher_get_firstobject(p)});
    object_method(box, S("tinge"), first_object(p));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->getName(), "first") << "the same row again keeps its one highlight";
    object_method(box, S("tinge"), first_object(p2));
    EXPECT_TRUE(kept.empty()) << "a row of another patcher";
    EXPECT_TRUE(tinged().empty());
    object_method(box, S("tinge"), first_object(p));
    ASSERT_EQ(kept.size(), 1u) << "back on the row";
    object_method(box, S("tinge"), nullptr);
    EXPECT_TRUE(kept.empty()) << "a row without an object";
    EXPECT_TRUE(tinged().empty());
}

// The window's "inspector" (what the console side bar's Inspector sends) shows the side
// bar's inspector on the box given, else on the window's selection; "closesidebar" closes it.
TEST_F(SideBar, TheWindowsInspectorOpensInTheSideBarOnTheBoxGiven) {
    jinspector_initclass();
    t_kelwindowcontroller* c = open_kel_tab();
    ASSERT_NE(c, nullptr);
    t_jbox* box = jpatcher_get_firstobject(p);
    auto inspected = [&] {
        t_object* holder = nullptr;
        object_method(view, S("getholder"), &holder);
        auto* ic = (t_inspectorcontroller*)inspectorcontroller_getinstance(holder);
        auto* in = ic ? (t_jinspector*)inspectorcontroller_getinspector(ic) : nullptr;
        std::vector<t_object*> out;
        for (long i = 0; in && i < objectlist_count(in->inspectees); ++i) out.push_back(in->inspectees->objects[i]);
        return out;
    };
    t_atom a;
    atom_setobj(&a, box);
    object_method_typed(view, S("inspector"), 1, &a, nullptr);
    EXPECT_EQ(object_attr_getsym(drawer, S("activeviewname")), gensym_tr("Inspector"));
    t_object* active = (t_object*)object_attr_getobj(drawer, S("activeview"));
    EXPECT_NE(active, shown) << "the inspector took the console's place";
    std::vector<t_object*> got = inspected();
    EXPECT_EQ(got.size(), 1u);
    EXPECT_TRUE(!got.empty() && (got[0] == (t_object*)box || got[0] == jbox_get_object(box))) << "the box given";
    auto has_box = [&](const std::vector<t_object*>& in) {
        return std::find(in.begin(), in.end(), (t_object*)box) != in.end() ||
               std::find(in.begin(), in.end(), jbox_get_object(box)) != in.end();
    };
    // No box: the window's selection, first none, then the box.
    object_method_typed(view, S("inspector"), 0, nullptr, nullptr);
    EXPECT_FALSE(has_box(inspected())) << "nothing is selected";
    patcherview_addboxestoselection(view, 1, &a);
    object_method_typed(view, S("inspector"), 0, nullptr, nullptr);
    EXPECT_TRUE(has_box(inspected())) << "the selected box";
    long width = 0;
    object_method(view, S("getdrawerwidth"), &width);
    EXPECT_GT(width, 0);
    object_method(view, S("closesidebar"));
    object_method(view, S("getdrawerwidth"), &width);
    EXPECT_EQ(width, 0);
}

} // namespace
