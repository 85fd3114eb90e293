// The patcher's side of its views, through a stand-in "patcherview" that links
// itself to the patcher it is made for and records what it is sent: showing and
// fronting with the queue of waiting messages, "view", "window", "hidden",
// "selectbox", and the attributes kept in the patcher while it has no view.
#include "tests/patcher/views_fixture.h"

#include "data/kel_fontinfo.h"
#include "files/kel_fileformat.h"
#include "files/kel_filewatcher.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "patcher/kel_controller.h"
#include "kernel/kel_post.h"
#include "objects/kel_objects.h"
#include "patcher/patcher_impl.h"
#include "sched/kel_qelem.h"

#include <algorithm>
#include <sys/stat.h>
#include <cstddef>
#include <functional>
#include <thread>
#include <string>
#include <vector>

using namespace kptest;
using namespace kptest::views;

namespace {

class Views : public ViewsTest {};

bool has_view(t_jpatcher* p) {
    for (StandInView* v : s_made)
        if (v->patcher == p) return true;
    return false;
}

#define M(fn) ((method)(void (*)(void))(fn))

} // namespace

TEST_F(Views, FrontMakesAWindowViewAndRunsTheWaitingMessages) {
    t_jpatcher* p = load_with_thispatcher();
    ASSERT_NE(p, nullptr);
    p->defrect = t_rect{100, 50, 400, 300};
    t_object* tp = jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-1")));
    // Without a view "getsize" answers from the stored rectangle; other words wait.
    send(tp, "window getsize");
    EXPECT_EQ(s_heard, std::vector<std::string>{"window size 100 50 500 350"});
    send(tp, "window flags float");
    send((t_object*)p, "selectbox obj-3");
    EXPECT_TRUE(s_made.empty());
    jpatcher_front(p);
    ASSERT_TRUE(run_until([] { return !s_made.empty(); }));
    ASSERT_EQ(s_made.size(), 1u);
    StandInView* v = s_made[0];
    EXPECT_EQ(jpatcher_getnthview(p, 0), (t_object*)v);
    auto heard_vis = [v] {
        for (const std::string& l : *v->heard)
            if (l == "patchernotify obj vis") return true;
        return false;
    };
    EXPECT_TRUE(run_until(heard_vis));
    const std::vector<std::string> want = {"window flags float", "begineditbox obj-3",
                                           "seteditboxhighlightedregion 0 -1", "moveifoffdisplay"};
    std::vector<std::string> got;
    for (const std::string& l : *v->heard)
        if (l.rfind("patchernotify", 0) != 0) got.push_back(l);
    EXPECT_EQ(got, want);
    // Shown again: the queue is empty and a window view exists, so no new view.
    v->heard->clear();
    jpatcher_vis(p);
    EXPECT_EQ(s_made.size(), 1u);
    // A patcher whose only view has no window of its own gets one.
    v->viewownswindow = 0;
    jpatcher_vis(p);
    EXPECT_EQ(s_made.size(), 2u);
    // With a view "window" goes to it.
    send(tp, "window getsize");
    EXPECT_EQ(v->heard->back(), "window getsize");
    EXPECT_EQ(s_heard.size(), 1u);
    // Views go before their patcher, as windows close before the document.
    for (StandInView* made : s_made) object_free(made);
    object_free(p);
}

// "window setfont" from an old document keeps the font as the old numbering knows it:
// the generic face is the patcher's own font, other names go through the font map (a
// mapped face has the number -200), and a face with no old number gets -100.
TEST_F(Views, WindowSetfontKeepsTheOldFontNumberOrItsMapping) {
    fontinfo_add(7301, gensym("kptest Numbered"));
    fontinfo_add(7302, gensym("kptest Own"));
    fontmap_add(nullptr, gensym("kptest Retired"), gensym("kptest Numbered"));
    t_jpatcher* p = load_with_thispatcher();
    ASSERT_NE(p, nullptr);
    p->fontname = gensym("kptest Own");
    t_object* tp = jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-1")));
    struct Case {
        const char* message;
        const char* name;
        long number;
        double size;
    };
    const Case cases[] = {
        {"window setfont \"Sans Serif\" 9.", "kptest Own", 7302, 9},
        {"window setfont \"kptest Numbered\" 10", "kptest Numbered", 7301, 10},
        {"window setfont \"kptest Retired\" 12.", "kptest Numbered", -200, 12},
        {"window setfont \"kptest Unknown\"", "kptest Unknown", -100, 12},   // no size: the size stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        send(tp, c.message);
        const kelpatch::ViewState& vs = kelpatch::impl(p)->views_state();
        ASSERT_NE(vs.legacy_fontname, nullptr);
        EXPECT_STREQ(vs.legacy_fontname->s_name, c.name);
        EXPECT_EQ(vs.legacy_fontnumber, c.number);
        EXPECT_DOUBLE_EQ(vs.legacy_fontsize, c.size);
    }
    p->fontname = gensym("kptest Faceless");   // the patcher's font has no old number
    send(tp, "window setfont \"Sans Serif\" 9");
    EXPECT_EQ(kelpatch::impl(p)->views_state().legacy_fontnumber, -100);
    object_free(p);
}

// The old background messages set the locked background as the attribute does: the
// document keeps it and the views hear of it. Missing parts are 0, a missing alpha 1.
TEST_F(Views, BackgroundMessagesSetTheSavedLockedBackground) {
    t_jpatcher* p = load_with_thispatcher();
    ASSERT_NE(p, nullptr);
    StandInView* v = (StandInView*)jpatcher_makeview(p, nullptr);
    t_object* tp = jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-1")));
    struct Case {
        const char* message;
        double rgba[4];
    };
    const Case cases[] = {
        {"brgb 255", {1, 0, 0, 1}},
        {"brgb 0 255 51", {0, 1, 0.2, 1}},
        {"brgb", {0, 0, 0, 1}},
        {"brgba 0 0.5 0 0.25", {0, 0.5, 0, 0.25}},
        {"locked_bgcolor 1 0", {1, 0, 0, 1}},
        {"bgcolor 0 0 1", {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        v->heard->clear();
        send(tp, c.message);
        t_dictionary* d = dictionary_new();
        jpatcher_appendtodictionary(p, d);
        t_object* pd = nullptr;
        ASSERT_EQ(dictionary_getdictionary(d, gensym("patcher"), &pd), KEL_ERR_NONE);
        long ac = 0;
        t_atom* av = nullptr;
        ASSERT_EQ(dictionary_getatoms((t_dictionary*)pd, gensym("bgcolor"), &ac, &av), KEL_ERR_NONE);
        ASSERT_EQ(ac, 4);
        t_jrgba painted{};
        jpatcher_get_bgcolor(p, &painted);
        const double got[4] = {painted.red, painted.green, painted.blue, painted.alpha};
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(atom_getfloat(av + i), c.rgba[i], 1e-6) << "saved, component " << i;
            EXPECT_NEAR(got[i], c.rgba[i], 1e-6) << "painted, component " << i;
        }
        object_free(d);
        EXPECT_NE(std::find(v->heard->begin(), v->heard->end(), "patchernotify obj locked_bgcolor"), v->heard->end());
    }
    object_free(v);
    object_free(p);
}

// Messages a patch sends its patchers: a pcontrol's "enable" reaches the objects of the
// subpatcher it is connected to ("setrock"; with its second number the deeper ones too)
// and its "open" shows that subpatcher,
// "border" from inside a bpatcher sets the bpatcher's border, and "dispose" frees the
// subpatcher's box (and a top-level patcher itself).
TEST_F(Views, PcontrolBorderAndDisposeReachThePatcher) {
    const std::string hear = "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_viewhear\",\"id\":\"obj-9\",\"patching_rect\":[10,60,80,22]}}";
    const std::string deeper = "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p deeper\",\"id\":\"obj-8\",\"patching_rect\":[10,90,80,22],"
                               "\"patcher\":{\"boxes\":[" + hear + "],\"lines\":[]}}}";
    const std::string sub = "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p sub\",\"id\":\"obj-2\",\"patching_rect\":[10,60,80,22],"
                            "\"patcher\":{\"boxes\":["
                            "{\"box\":{\"kelclass\":\"inlet\",\"id\":\"obj-7\",\"patching_rect\":[10,10,30,30]}}," + hear + "," + deeper + "],\"lines\":[]}}}";
    const std::string bp = "{\"box\":{\"kelclass\":\"bpatcher\",\"id\":\"obj-3\",\"embed\":1,\"border\":0,\"patching_rect\":[100,10,200,100],"
                           "\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"thispatcher\",\"id\":\"obj-1\",\"patching_rect\":[10,10,80,22]}}],\"lines\":[]}}}";
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":["
                                "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"pcontrol\",\"id\":\"obj-1\",\"patching_rect\":[10,10,80,22]}}," +
                                    sub + "," + bp + "],\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}}]}}",
                                "messages");
    ASSERT_NE(p, nullptr);
    t_object* pc = jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-1")));
    struct Case {
        const char* message;
        size_t enables;
    };
    for (const Case& c : {Case{"enable 0", 1}, Case{"enable 1 1", 2}}) {
        SCOPED_TRACE(c.message);
        s_heard.clear();
        send(pc, c.message);
        EXPECT_TRUE(run_until([&] { return s_heard.size() >= c.enables; }));
        std::string want = std::string("enable ") + (c.message[7] == '0' ? "0" : "1");
        EXPECT_EQ(s_heard, std::vector<std::string>(c.enables, want));
    }

    t_jbox* bpbox = jpatcher_getboxfromid(p, gensym("obj-3"));
    auto* inner = (t_jpatcher*)jbox_get_object(bpbox);
    ASSERT_TRUE(inner && jpatcher_is_patcher((t_object*)inner));
    EXPECT_EQ(object_attr_getlong(bpbox, gensym("border")), 0);
    t_object* tp = jbox_get_object(jpatcher_getboxfromid(inner, gensym("obj-1")));
    send(tp, "border 1");
    EXPECT_EQ(object_attr_getlong(bpbox, gensym("border")), 1);

    auto* subp = (t_jpatcher*)jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-2")));
    ASSERT_TRUE(subp && jpatcher_is_patcher((t_object*)subp));
    send(pc, "open");   // a pcontrol opens the subpatcher's window
    EXPECT_TRUE(run_until([&] { return has_view(subp); }));
    free_views();
    send((t_object*)subp, "dispose");
    EXPECT_TRUE(run_until([&] { return jpatcher_getboxfromid(p, gensym("obj-2")) == nullptr; }));
    EXPECT_EQ(jpatcher_get_count(p), 2);
    t_jpatcher* top = load_with_thispatcher();
    ASSERT_NE(top, nullptr);
    // Registered, the patcher is found by its name until it is freed (its pointer is not
    // read once it may be gone).
    t_symbol* const nobox = gensym("nobox");
    t_symbol* const name = gensym("views-disposed-top");
    object_register(nobox, name, top);
    send(jbox_get_object(jpatcher_getboxfromid(top, gensym("obj-1"))), "dispose");
    EXPECT_TRUE(run_until([&] { return object_findregistered(nobox, name) == nullptr; }));
    object_free(p);
}

// A patcher without a view answers "window getsize" from the rectangle its document
// gave, and a rectangle set while it has no view is the one its document then keeps.
TEST_F(Views, WithoutAViewTheRectangleIsTheDocuments) {
    t_jpatcher* p = load_string("{\"patcher\":{\"rect\":[10,20,400,300],\"boxes\":["
                                "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"thispatcher\",\"id\":\"obj-1\",\"patching_rect\":[10,10,80,22]}},"
                                "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_viewhear\",\"id\":\"obj-2\",\"patching_rect\":[10,60,80,22]}}],"
                                "\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}}]}}",
                                "docrect");
    ASSERT_NE(p, nullptr);
    t_object* tp = jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-1")));
    auto saved_rect = [&] {
        t_dictionary* d = dictionary_new();
        jpatcher_appendtodictionary(p, d);
        t_object* pd = nullptr;
        dictionary_getdictionary(d, gensym("patcher"), &pd);
        t_rect r{};
        if (pd) dictionary_gettrect((t_dictionary*)pd, gensym("rect"), &r);
        object_free(d);
        return std::vector<double>{r.x, r.y, r.width, r.height};
    };
    send(tp, "window getsize");
    EXPECT_EQ(s_heard, std::vector<std::string>{"window size 10 20 410 320"});
    send(tp, "rect 5 6 70 80");
    EXPECT_EQ(saved_rect(), (std::vector<double>{5, 6, 70, 80}));
    s_heard.clear();
    send(tp, "window getsize");
    EXPECT_EQ(s_heard, std::vector<std::string>{"window size 5 6 75 86"});
    object_free(p);
}

// The help a subpatcher's box opens: the patcher names its help file, a subpatcher
// without one of its own name is helped as its box's class; a box's progress reaches the
// views; the old messages a patch may send ("setundoredopos", "updatedependencies") are
// understood.
TEST_F(Views, ASubpatchersHelpIsItsBoxsClassAndOldMessagesAreUnderstood) {
    const std::string bp = "{\"box\":{\"kelclass\":\"bpatcher\",\"id\":\"obj-2\",\"embed\":1,\"patching_rect\":[100,10,200,100],"
                           "\"patcher\":{\"boxes\":[],\"lines\":[]}}}";
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":["
                                "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p sub\",\"id\":\"obj-1\",\"patching_rect\":[10,10,80,22],"
                                "\"patcher\":{\"boxes\":[],\"lines\":[]}}}," + bp + ","
                                "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"thispatcher\",\"id\":\"obj-3\",\"patching_rect\":[10,60,80,22]}}],"
                                "\"lines\":[]}}",
                                "helpdoc");
    ASSERT_NE(p, nullptr);
    struct Case {
        const char* box;
        const char* help;
    };
    for (const Case& c : {Case{"obj-1", "patcher"}, Case{"obj-2", "bpatcher"}}) {
        SCOPED_TRACE(c.box);
        char help[256] = "", shown[256] = "";
        jbox_get_helpname_for_namespace(jpatcher_getboxfromid(p, gensym(c.box)), gensym("box"), help, shown, sizeof help);
        EXPECT_STREQ(help, c.help);
    }
    char top[512] = "";
    object_method(p, gensym("helpname"), top);
    EXPECT_STREQ(top, "patcher") << "an unnamed top-level patcher";
    jpatcher_filename(p, "helpdoc.kelpat", 0);
    object_method(p, gensym("helpname"), top);
    EXPECT_STREQ(top, "helpdoc") << "a top-level patcher is helped by its own name";
    // A box's progress shows in its patcher's views.
    StandInView* v = (StandInView*)jpatcher_makeview(p, nullptr);
    jbox_startprogress(jpatcher_getboxfromid(p, gensym("obj-1")), 0.25);
    jbox_stopprogress(jpatcher_getboxfromid(p, gensym("obj-1")));
    EXPECT_EQ(*v->heard, (std::vector<std::string>{"startprogress 0.25", "stopprogress"}));
    object_free(v);
    Capture cap;
    t_object* tp = jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-3")));
    send(tp, "setundoredopos 2");
    send(tp, "updatedependencies");
    EXPECT_FALSE(cap.has("understand")) << cap.all();
    object_free(p);
}

// A patcher given no toolbar no longer shows its status bar by default; the same id
// again changes nothing and tells nobody.
TEST_F(Views, NoToolbarTakesTheDefaultStatusBarAway) {
    t_jpatcher* p = load_with_thispatcher();
    ASSERT_NE(p, nullptr);
    StandInView* v = (StandInView*)jpatcher_makeview(p, nullptr);
    t_object* tp = jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-1")));
    ASSERT_EQ(p->statusbarvisible, 2);
    v->heard->clear();
    send(tp, "toolbarid kptest_no_such_toolbar");
    EXPECT_EQ(p->statusbarvisible, 2) << "an id naming no toolbar keeps it";
    EXPECT_EQ(std::count(v->heard->begin(), v->heard->end(), "patchernotify obj toolbarid"), 1);
    v->heard->clear();
    send(tp, "toolbarid kptest_no_such_toolbar");
    EXPECT_EQ(std::count(v->heard->begin(), v->heard->end(), "patchernotify obj toolbarid"), 0);
    t_atom empty;
    atom_setsym(&empty, gensym(""));
    object_attr_setvalueof(p, gensym("toolbarid"), 1, &empty);
    EXPECT_EQ(p->statusbarvisible, 0);
    object_free(v);
    object_free(p);
}

TEST_F(Views, ViewMessageAndAttributesThatFollowTheViews) {
    t_jpatcher* p = load_with_thispatcher();
    ASSERT_NE(p, nullptr);
    // No view: the patcher keeps the values.
    jpatcher_setpresentation(p, 1);
    EXPECT_EQ(jpatcher_getpresentation(p), 1);
    jpatcher_setzoomfactor(p, 1.5);
    EXPECT_EQ(jpatcher_getzoomfactor(p), 1.5);
    jpatcher_setrect(p, 1, 2, 3, 4);
    t_rect r{};
    jpatcher_getrect_imp(p, &r, 0);
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.height, 4);
    send((t_object*)p, "view zoomfactor 2");   // no view to tell
    jpatcher_setpresentation(p, 0);
    EXPECT_EQ(jpatcher_getpresentation(p), 0);

    StandInView* a = (StandInView*)jpatcher_makeview(p, nullptr);
    StandInView* b = (StandInView*)jpatcher_makeview(p, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    send((t_object*)p, "view 1 zoomfactor 3");   // to the second view alone
    EXPECT_EQ(a->zoomfactor, 1);
    EXPECT_EQ(b->zoomfactor, 3);
    send((t_object*)p, "view 5 zoomfactor 4");   // no such view
    send((t_object*)p, "view zoomfactor 2");
    EXPECT_EQ(a->zoomfactor, 2);
    EXPECT_EQ(b->zoomfactor, 2);
    EXPECT_EQ(jpatcher_getzoomfactor(p), 2);
    jpatcher_setpresentation(p, 1);
    EXPECT_EQ(a->presentation, 1);
    EXPECT_EQ(b->presentation, 1);
    b->presentation = 0;
    EXPECT_EQ(jpatcher_getpresentation(p), 1);   // the first view answers
    send((t_object*)p, "wclose");
    EXPECT_EQ(a->heard->back(), "wclose");
    EXPECT_EQ(b->heard->back(), "wclose");
    // The first visible view; with flag 4 a subpatcher without one finds its parent's.
    a->visible = 0;
    EXPECT_EQ(jpatcher_getview(p, 1), (t_object*)b);
    EXPECT_EQ(jpatcher_getview(p, 0), (t_object*)a);
    // Views go before their patcher, as windows close before the document.
    for (StandInView* made : s_made) object_free(made);
    object_free(p);
}

// The patcher's rectangle is its first held view's: a view without a holder is passed
// over, and the holder is read from the out word alone (the canvas's view answers there).
TEST_F(Views, RectIsTheFirstHeldViewsSaveRect) {
    t_jpatcher* p = load_with_thispatcher();
    ASSERT_NE(p, nullptr);
    jpatcher_setrect(p, 1, 2, 3, 4);
    StandInView* loose = (StandInView*)jpatcher_makeview(p, nullptr);
    StandInView* held = (StandInView*)jpatcher_makeview(p, nullptr);
    ASSERT_NE(loose, nullptr);
    ASSERT_NE(held, nullptr);
    loose->saverect = {50, 60, 70, 80};
    held->saverect = {10, 20, 300, 400};
    struct Case {
        t_object* loose_holder;
        t_object* held_holder;
        t_rect want;
    };
    for (const Case& c : {Case{nullptr, nullptr, {1, 2, 3, 4}},
                          Case{nullptr, (t_object*)held, {10, 20, 300, 400}},
                          Case{(t_object*)loose, (t_object*)held, {50, 60, 70, 80}}}) {
        loose->holder = c.loose_holder;
        held->holder = c.held_holder;
        t_rect r{};
        EXPECT_EQ(jpatcher_getrect_imp(p, &r, 0), 0);
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.width, c.want.width);
        EXPECT_EQ(r.height, c.want.height);
    }
    for (StandInView* made : s_made) object_free(made);
    object_free(p);
}

TEST_F(Views, HiddenRunsScriptingWithHiddenBoxes) {
    t_jpatcher* p = load_with_thispatcher();
    ASSERT_NE(p, nullptr);
    Capture cap;
    send((t_object*)p, "hidden script newdefault h 10 10 kptest_add 2");
    send((t_object*)p, "script newdefault s 10 50 kptest_add 3");
    send((t_object*)p, "hidden 5");   // not a message name: nothing
    EXPECT_EQ(cap.all(), "");
    ASSERT_NE(jpatcher_getnamedbox(p, gensym("h")), nullptr);
    ASSERT_NE(jpatcher_getnamedbox(p, gensym("s")), nullptr);
    EXPECT_EQ(jbox_get_hidden(jpatcher_getnamedbox(p, gensym("h"))), 1);
    EXPECT_EQ(jbox_get_hidden(jpatcher_getnamedbox(p, gensym("s"))), 0);
    // Placing a patcher held by one box into another is refused.
    t_jpatcher* loose = load_string("{\"patcher\":{\"boxes\":[],\"lines\":[]}}", "loose");
    t_jbox* box = jpatcher_getboxfromid(p, gensym("obj-3"));
    EXPECT_EQ(jpatcher_imbed(loose, box), 0);
    EXPECT_EQ(jpatcher_get_box(loose), box);
    EXPECT_EQ(jpatcher_imbed(loose, box), 0);   // the same box again: nothing to do
    EXPECT_EQ(cap.all(), "");
    EXPECT_EQ(jpatcher_imbed(loose, jpatcher_getboxfromid(p, gensym("obj-2"))), -1);
    EXPECT_TRUE(cap.has("patcher: already in a box")) << cap.all();
    loose->box = nullptr;
    object_free(loose);
    // Window titles: the title when set, else the name.
    p->name = gensym("top");
    long from_title = -1;
    EXPECT_EQ(jpatcher_get_windowtitle(p, &from_title), gensym("top"));
    EXPECT_EQ(from_title, 0);
    p->title = gensym("Shown");
    EXPECT_EQ(jpatcher_get_windowtitle(p, &from_title), gensym("Shown"));
    EXPECT_EQ(from_title, 1);
    object_free(p);
}

TEST_F(Views, ErrorsShownInThePatcherWindow) {
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p sub\",\"id\":"
                                "\"obj-1\",\"patching_rect\":[10,10,80,22],\"patcher\":{\"boxes\":[],\"lines\":[]}}}],"
                                "\"lines\":[]}}",
                                "errors");
    ASSERT_NE(p, nullptr);
    t_jpatcher* sub = (t_jpatcher*)jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-1")));
    ASSERT_TRUE(jpatcher_is_patcher(sub));
    {
        // No window: the console has it.
        Capture cap;
        jpatcher_error_obtrusive(p, nullptr, "no window yet", nullptr, nullptr, nullptr);
        EXPECT_TRUE(cap.has("no window yet")) << cap.all();
        EXPECT_EQ(jpatcher_get_obtrusiveerror(p, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    }
    StandInView* v = (StandInView*)jpatcher_makeview(p, nullptr);
    ASSERT_NE(v, nullptr);
    Owner* owner = (Owner*)owner_new();
    Capture cap;
    jpatcher_error_obtrusive_owner(p, (t_object*)sub, "first", (t_object*)owner, 42, "Fix", "kel:fix", "hide-first");
    jpatcher_error_obtrusive_owner(p, (t_object*)sub, "first", (t_object*)owner, 43, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::count(v->heard->begin(), v->heard->end(), std::string("vis")), 1);
    // A subpatcher without a window of its own lands in its parent's list.
    jpatcher_error_obtrusive(sub, nullptr, "from inside", nullptr, nullptr, nullptr);
    send((t_object*)p, "error something went wrong");
    send((t_object*)p, "errorwithlink see the manual Manual");
    send((t_object*)p, "errorwithlink lonely");   // no text before the link: nothing
    EXPECT_EQ(cap.all(), "");
    struct Entry {
        long index;
        const char* text;
        const char* link;
    };
    const Entry entries[] = {{0, "first", "Fix"}, {1, "from inside", nullptr}, {2, "something went wrong", nullptr},
                             {3, "see the manual", "Manual"}};
    for (const Entry& e : entries) {
        const char* text = nullptr;
        const char* link = nullptr;
        t_object* o = nullptr;
        ASSERT_EQ(jpatcher_get_obtrusiveerror(p, e.index, &o, &text, nullptr, nullptr, &link, nullptr, nullptr), 1);
        EXPECT_STREQ(text, e.text);
        if (e.link) EXPECT_STREQ(link, e.link);
        else EXPECT_EQ(link, nullptr);
    }
    EXPECT_EQ(jpatcher_get_obtrusiveerror(p, 4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(jpatcher_get_obtrusiveerror(sub, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    t_object* o = nullptr;
    t_object* own = nullptr;
    long param = 0;
    const char* dontshow = nullptr;
    jpatcher_get_obtrusiveerror(p, 0, &o, nullptr, &own, &param, nullptr, nullptr, &dontshow);
    EXPECT_EQ(o, (t_object*)sub);
    EXPECT_EQ(own, (t_object*)owner);
    EXPECT_EQ(param, 42);
    EXPECT_STREQ(dontshow, "hide-first");
    // Clearing tells the owner once; freeing the patcher clears the rest.
    jpatcher_clear_obtrusiveerror(p, 0);
    jpatcher_clear_obtrusiveerror(p, 9);
    EXPECT_EQ(*owner->dismissed, std::vector<long>{42});
    const char* text = nullptr;
    jpatcher_get_obtrusiveerror(p, 0, nullptr, &text, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(text, "from inside");

    // Links: only "kel:" addresses do something, sent to the application object.
    StandInView* app = (StandInView*)jpatcher_makeview(sub, nullptr);
    t_symbol* kel = gensym("kel");
    void* old = kel->s_thing;
    kel->s_thing = app;
    jpatcher_obtrusiveerror_linkclicked(p, "Fix", "kel:window flags float");
    jpatcher_obtrusiveerror_linkclicked(p, "Web", "https://example.org");
    kel->s_thing = old;
    EXPECT_EQ(*app->heard, std::vector<std::string>{"window flags float"});

    char desc[64];
    jpatcher_getdescription(sub, desc, sizeof desc);
    EXPECT_STREQ(desc, "subpatcher sub");
    jpatcher_getdescription(p, desc, sizeof desc);
    EXPECT_STREQ(desc, "");
    // Views go before their patcher, as windows close before the document.
    for (StandInView* made : s_made) object_free(made);
    object_free(p);
    delete owner->dismissed;
    object_free(owner);
}

TEST_F(Views, FindingBoxesByClassTextAndName) {
    std::string sub = "{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_add 3\",\"id\":\"obj-1\","
                      "\"patching_rect\":[0,0,50,20]}}],\"lines\":[]}";
    t_jpatcher* p = load_string(
        "{\"patcher\":{\"boxes\":["
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_add 1\",\"id\":\"obj-1\",\"patching_rect\":[0,0,50,20]}},"
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_add 2\",\"id\":\"obj-2\",\"varname\":\"Adder\","
        "\"patching_rect\":[0,40,50,20]}},"
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p inner\",\"id\":\"obj-3\",\"patching_rect\":[0,80,50,20],"
        "\"patcher\":" + sub + "}}],\"lines\":[]}}",
        "find");
    ASSERT_NE(p, nullptr);
    t_jpatcher* inner = (t_jpatcher*)jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-3")));
    struct Case {
        const char* text;
        long flags;
        long boxes;
        long subs;
    };
    const Case cases[] = {
        {"kptest_add", 0x1, 2, 1},        {"KPTEST_ADD", 0x1, 2, 1},  {"KPTEST_ADD", 0x10001, 0, 0},
        {"add", 0x1, 2, 1},               {"add", 0x20001, 0, 0},     {"kptest_add 2", 0x2, 1, 0},
        {"adder", 0x4, 1, 0},             {"Adder", 0x10004, 1, 0},   {"", 0x7, 0, 0},
        {"jpatcher", 0x1, 1, 0},          {"nothing", 0x7, 0, 0},
    };
    for (const Case& c : cases) {
        long n = -1, ns = -1;
        t_atom* boxes = nullptr;
        t_atom* subs = nullptr;
        ASSERT_EQ(jpatcher_find(p, c.text, c.flags, &n, &boxes, &ns, &subs), 0) << c.text;
        EXPECT_EQ(n, c.boxes) << c.text << " " << c.flags;
        EXPECT_EQ(ns, c.subs) << c.text << " " << c.flags;
        if (ns == 1) {
            EXPECT_EQ(atom_getsym(subs), inner->patcherid);
            EXPECT_EQ(atom_getlong(subs + 1), 1);
        }
        if (boxes) sysmem_freeptr(boxes);
        if (subs) sysmem_freeptr(subs);
    }
    long n = 0, ns = 0;
    t_atom* boxes = nullptr;
    t_atom* subs = nullptr;
    EXPECT_EQ(jpatcher_find(p, nullptr, 1, &n, &boxes, &ns, &subs), -1);
    object_free(p);
}

// The kernel's obtrusive errors of an object in a box reach the box's patcher: with a window
// they are kept there (no console row), without one they are console rows; from another
// thread they arrive on the main thread.
TEST_F(Views, ObtrusiveErrorsOfObjectsReachTheirPatcher) {
    t_jpatcher* p = load_with_thispatcher();
    ASSERT_NE(p, nullptr);
    t_object* adder = jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-3")));
    ASSERT_NE(adder, nullptr);
    {
        Capture cap;
        object_error_obtrusive(adder, "no window %d", 1);
        EXPECT_TRUE(cap.has("no window 1")) << cap.all();
    }
    StandInView* v = (StandInView*)jpatcher_makeview(p, nullptr);
    ASSERT_NE(v, nullptr);
    Capture cap;
    object_error_obtrusive(adder, "loud %d", 2);
    std::thread([adder] { object_error_obtrusive(adder, "from a thread"); }).join();
    ASSERT_TRUE(run_until([p] {
        return jpatcher_get_obtrusiveerror(p, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 1;
    }));
    EXPECT_EQ(cap.all(), "");
    const char* texts[] = {"loud 2", "from a thread"};
    for (long i = 0; i < 2; i++) {
        const char* text = nullptr;
        t_object* o = nullptr;
        ASSERT_EQ(jpatcher_get_obtrusiveerror(p, i, &o, &text, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
        EXPECT_STREQ(text, texts[i]);
        EXPECT_EQ(o, adder);
    }
    object_free((t_object*)v);
    object_free(p);
}

// "allowmod" marks the nearest patcher with a file and the patchers of its tree that have
// none; a tree without files is left alone.
TEST_F(Views, AllowmodMarksTheAbstractionTree) {
    const char* doc = "{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p sub\",\"id\":\"obj-1\","
                      "\"patching_rect\":[10,10,80,22],\"patcher\":{\"boxes\":[],\"lines\":[]}}}],\"lines\":[]}}";
    t_jpatcher* p = load_string(doc, "allowmod");
    ASSERT_NE(p, nullptr);
    t_jpatcher* sub = (t_jpatcher*)jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-1")));
    ASSERT_TRUE(jpatcher_is_patcher(sub));
    object_method((t_object*)sub, gensym("allowmod"));
    EXPECT_EQ(jpatcher_get_editedabstraction(p), 0);
    EXPECT_EQ(jpatcher_get_editedabstraction(sub), 0);
    p->path = -1;   // as if loaded from a folder
    jpatcher_allowmod(sub);
    EXPECT_EQ(jpatcher_get_editedabstraction(p), 1);
    EXPECT_EQ(jpatcher_get_editedabstraction(sub), 1);
    p->path = 0;
    object_free(p);
}

// The patcher as a bpatcher box: by file name when it has one, else embedded whole.
TEST_F(Views, PatcherToBpatcherDictionary) {
    t_jpatcher* p = load_with_thispatcher();
    ASSERT_NE(p, nullptr);
    t_dictionary* d = nullptr;
    ASSERT_EQ(jpatcher_transform_tobpatcher(p, nullptr, &d), KEL_ERR_NONE);
    ASSERT_NE(d, nullptr);
    t_symbol* cls = nullptr;
    t_atom_long embed = 0;
    EXPECT_EQ(dictionary_getsym(d, gensym("kelclass"), &cls), KEL_ERR_NONE);
    EXPECT_EQ(cls, gensym("bpatcher"));
    EXPECT_EQ(dictionary_getlong(d, gensym("embed"), &embed), KEL_ERR_NONE);
    EXPECT_EQ(embed, 1);
    t_object* doc = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, gensym("patcher"), &doc), KEL_ERR_NONE);
    long nboxes = 0;
    t_atom* boxes = nullptr;
    EXPECT_EQ(dictionary_getatoms((t_dictionary*)doc, gensym("boxes"), &nboxes, &boxes), KEL_ERR_NONE);
    EXPECT_EQ(nboxes, 3);
    object_free((t_object*)d);
    p->path = -1;
    p->filename = gensym("my patch.kelpat");
    ASSERT_EQ(jpatcher_transform_tobpatcher(p, nullptr, &d), KEL_ERR_NONE);
    t_symbol* name = nullptr;
    EXPECT_EQ(dictionary_getsym(d, gensym("name"), &name), KEL_ERR_NONE);
    EXPECT_EQ(name, gensym("my patch.kelpat"));
    EXPECT_FALSE(dictionary_hasentry(d, gensym("patcher")));
    object_free((t_object*)d);
    p->path = 0;
    p->filename = gensym("");
    EXPECT_EQ(jpatcher_transform_tobpatcher(p, nullptr, nullptr), -1);
    object_free(p);
}

namespace {
// A stand-in for the text editor "listfiles" writes into.
struct StandInEditor {
    t_object ob;
    t_symbol* title;
    t_atom_long dirty;
};
t_class* s_editor = nullptr;
std::vector<StandInEditor*> s_editors;
std::string s_editor_text;
void* editor_new() {
    auto* e = (StandInEditor*)object_alloc(s_editor);
    e->dirty = 1;
    s_editors.push_back(e);
    return e;
}
void* editor_inserttext(StandInEditor*, const char* text, t_symbol* encoding) {
    if (encoding == gensym("utf-8")) s_editor_text += text;
    return nullptr;
}
} // namespace

TEST_F(Views, ListfilesWritesAbstractionsAndClassesIntoAnEditor) {
    t_jpatcher* p = load_with_thispatcher();
    ASSERT_NE(p, nullptr);
    typedmess((t_object*)p, gensym("listfiles"), 0, nullptr);   // no editor class: nothing
    if (!s_editor) {
        s_editor = class_new("jed", M(editor_new), nullptr, sizeof(StandInEditor), nullptr, 0, 0);
        class_addmethod(s_editor, M(editor_inserttext), "inserttext", A_CANT, 0);
        class_addattr(s_editor, attr_offset_new("title", gensym("symbol"), 0, nullptr, nullptr,
                                                (long)offsetof(StandInEditor, title)));
        class_addattr(s_editor, attr_offset_new("dirty", gensym("long"), 0, nullptr, nullptr,
                                                (long)offsetof(StandInEditor, dirty)));
        class_register(gensym("nobox"), s_editor);
    }
    t_jbox* adder = jpatcher_getboxfromid(p, gensym("obj-3"));
    t_class* c = object_class(jbox_get_object(adder));
    short oldpath = class_getpath(c);
    short folder = 0;
    char filename[MAX_FILENAME_CHARS] = "";
    ASSERT_EQ(path_frompathname(temp_dir().c_str(), &folder, filename), 0);
    char folder_text[MAX_PATH_CHARS] = "";
    path_topathname(folder, "", folder_text);
    class_setpath(c, folder);
    jpatcher_setname(p, gensym("demo"));
    s_editors.clear();
    s_editor_text.clear();
    typedmess((t_object*)p, gensym("listfiles"), 0, nullptr);
    class_setpath(c, oldpath);
    ASSERT_EQ(s_editors.size(), 1u);
    EXPECT_EQ(s_editors[0]->title, gensym("File List (demo)"));
    EXPECT_EQ(s_editors[0]->dirty, 0);
    std::string want_head = "Externals and subpatcher files for demo:\n";
    ASSERT_EQ(s_editor_text.substr(0, want_head.size()), want_head);
    std::string rest = s_editor_text.substr(want_head.size());
    // One class line: its label, "kptest_add.klo" padded to the widest name plus 19, then its folder.
    std::string left = "Kel Object     kptest_add.klo";
    ASSERT_GE(rest.size(), std::string("kptest_add.klo").size() + 19);
    EXPECT_EQ(rest.substr(0, left.size()), left);
    EXPECT_EQ(rest.find_first_not_of(' ', left.size()), std::string("kptest_add.klo").size() + 19);
    EXPECT_EQ(rest.substr(std::string("kptest_add.klo").size() + 19), std::string(folder_text) + "\n");
    object_free((t_object*)s_editors[0]);
    object_free(p);
}

// Setting the file: the name loses the suffix, the file name keeps it, and views hear of both.
TEST_F(Views, FileNameSetsNameAndTellsTheViews) {
    t_jpatcher* p = load_with_thispatcher();
    ASSERT_NE(p, nullptr);
    StandInView* v = (StandInView*)jpatcher_makeview(p, nullptr);
    ASSERT_NE(v, nullptr);
    struct Case {
        const char* given;
        const char* name;
    };
    for (const Case& c : {Case{"demo.kelpat", "demo"}, Case{"data.json", "data"}, Case{"plain", "plain"},
                          Case{".kelpat", ".kelpat"}}) {
        v->heard->clear();
        jpatcher_filename(p, c.given, 0);
        EXPECT_EQ(p->name, gensym(c.name)) << c.given;
        EXPECT_EQ(p->filename, gensym(c.given));
        auto heard = [v](const char* what) {
            return std::any_of(v->heard->begin(), v->heard->end(),
                               [what](const std::string& s) { return s.find(what) != std::string::npos; });
        };
        EXPECT_TRUE(run_until([&] { return heard("filepath") && heard("title"); })) << c.given;
    }
    object_free((t_object*)v);
    object_free(p);
}

namespace {
// A top-level patcher holding "p outer", which holds "p inner".
const char* kNested =
    "{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p outer\",\"id\":\"obj-1\","
    "\"patching_rect\":[10,10,80,22],\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p inner\","
    "\"id\":\"obj-1\",\"patching_rect\":[10,10,80,22],\"patcher\":{\"boxes\":[],\"lines\":[]}}}],\"lines\":[]}}}],"
    "\"lines\":[]}}";
t_jpatcher* sub_of(t_jpatcher* p) {
    t_object* o = jbox_get_object(jpatcher_get_firstobject(p));
    return o && jpatcher_is_patcher(o) ? (t_jpatcher*)o : nullptr;
}
} // namespace

// "openparent" and "opentoppatcher" show the window of the patcher above, or of the top.
TEST_F(Views, OpenParentAndOpenTopPatcherShowThoseWindows) {
    t_jpatcher* top = load_string(kNested, "nested");
    ASSERT_NE(top, nullptr);
    t_jpatcher* outer = sub_of(top);
    ASSERT_NE(outer, nullptr);
    t_jpatcher* inner = sub_of(outer);
    ASSERT_NE(inner, nullptr);
    object_method(inner, gensym("openparent"));
    EXPECT_TRUE(has_view(outer));
    EXPECT_FALSE(has_view(top));
    object_method(inner, gensym("opentoppatcher"));
    EXPECT_TRUE(has_view(top));
    // A top-level patcher has no parent: nothing opens.
    size_t made = s_made.size();
    object_method(top, gensym("openparent"));
    EXPECT_EQ(s_made.size(), made);
    free_views();
    object_free(top);
}

// A subpatcher saved with its window open opens it again when loaded, unless loading keeps
// subpatcher windows shut (the process-wide flag or anything bound to "inhibit_subpatcher_vis").
TEST_F(Views, ASubpatcherSavedOpenReopensUnlessSubpatcherWindowsAreKeptShut) {
    t_jpatcher* top = load_string(kNested, "nested");
    t_jpatcher* outer = sub_of(top);
    ASSERT_NE(outer, nullptr);
    jpatcher_vis(outer);
    std::string saved = save_text(top);
    EXPECT_NE(saved.find("\"visible\" : 1"), std::string::npos) << saved;
    free_views();
    object_free(top);
    t_jpatcher* closed = load_string(kNested, "closed");
    EXPECT_EQ(save_text(closed).find("\"visible\""), std::string::npos) << "a closed subpatcher writes no \"visible\"";
    object_free(closed);

    struct Case {
        const char* what;
        long dontshow;
        bool inhibit;
        bool opens;
    } cases[] = {{"shown", 0, false, true}, {"flag", 1, false, false}, {"binding", 0, true, false}};
    t_object* p0 = (t_object*)load_string("{\"patcher\":{\"boxes\":[],\"lines\":[]}}", "probe");
    for (const Case& c : cases) {
        s_made.clear();
        object_method(p0, gensym("setdontshowsubpatcher"), (void*)(intptr_t)c.dontshow);
        EXPECT_EQ((long)(intptr_t)object_method(p0, gensym("getdontshowsubpatcher")), c.dontshow);
        gensym("inhibit_subpatcher_vis")->s_thing = c.inhibit ? p0 : nullptr;
        t_jpatcher* again = load_string(saved, c.what);
        gensym("inhibit_subpatcher_vis")->s_thing = nullptr;
        object_method(p0, gensym("setdontshowsubpatcher"), (void*)0);
        ASSERT_NE(again, nullptr);
        t_jpatcher* sub = sub_of(again);
        run_until([&] { return has_view(sub); });
        EXPECT_EQ(has_view(sub), c.opens) << c.what;
        EXPECT_FALSE(has_view(sub_of(sub))) << c.what << ": the inner one was saved closed";
        free_views();
        object_free(again);
    }
    object_free(p0);
}

// The items a patcher adds to its box's menu: an abstraction offers its original file,
// which the chosen item opens in a window of its own.
TEST_F(Views, TheBoxMenuOfAnAbstractionOpensItsOriginal) {
    fileformat_init();   // the loader knows a patcher file by its suffix
    std::string dir = temp_dir() + "/views-original";
    mkdir(dir.c_str(), 0700);
    write_file(dir + "/kvorig.json", "{\"patcher\":{\"boxes\":[],\"lines\":[]}}");
    short folder = path_new_fromposix(dir.c_str());
    ASSERT_NE(folder, 0);
    t_jpatcher* top = load_string(kNested, "nested");
    t_jpatcher* outer = sub_of(top);
    long choice = 0;
    t_symbol* one = nullptr;
    t_symbol* two = nullptr;
    // Neither an abstraction nor shown inside its box: nothing to offer.
    object_method(outer, gensym("contextmenu"), &choice, &one, &two);
    EXPECT_EQ(choice, 0);
    EXPECT_EQ(one, nullptr);
    object_method(outer, gensym("setclass"));
    jpatcher_filename(outer, "kvorig.json", folder);
    object_method(outer, gensym("contextmenu"), &choice, &one, &two);
    ASSERT_EQ(choice, 1);
    ASSERT_NE(one, nullptr);
    EXPECT_STREQ(one->s_name, "Open Original \"kvorig\"");
    s_made.clear();
    Capture cap;
    object_method(outer, gensym("contextmenu"), &choice, &one, &two);
    ASSERT_EQ(s_made.size(), 1u) << cap.all();
    EXPECT_NE(s_made[0]->patcher, outer) << "the file is loaded afresh";
    EXPECT_EQ(s_made[0]->patcher->filename, gensym("kvorig.json"));
    t_jpatcher* original = s_made[0]->patcher;
    free_views();
    object_free(original);
    // Opened for editing, it is no longer offered.
    object_attr_setlong(outer, gensym("editedabstraction"), 1);
    choice = 0;
    one = nullptr;
    object_method(outer, gensym("contextmenu"), &choice, &one, &two);
    EXPECT_EQ(choice, 0);
    EXPECT_EQ(jpatcher_openoriginal(sub_of(outer)), -1) << "a patcher without a file has nothing to open";
    free_views();
    object_free(top);
}


// Boxes selected in one view are tinted in the patcher's other unlocked views of the other
// mode; the tint of boxes being moved lasts until the move ends, then fades.
TEST_F(Views, SelectionTintsReachTheOtherModesViews) {
    t_jpatcher* p = load_with_thispatcher();
    ASSERT_NE(p, nullptr);
    t_atom a[2];
    atom_setobj(a, p);
    auto* patching = (StandInView*)object_new_typed(gensym("nobox"), gensym("patcherview"), 1, a);
    auto* presenting = (StandInView*)object_new_typed(gensym("nobox"), gensym("patcherview"), 1, a);
    auto* locked = (StandInView*)object_new_typed(gensym("nobox"), gensym("patcherview"), 1, a);
    ASSERT_TRUE(patching && presenting && locked);
    presenting->presentation = 1;
    locked->presentation = 1;
    locked->locked = 1;
    patching->selected->resize(2);
    atom_setobj(&(*patching->selected)[0], jpatcher_getboxfromid(p, gensym("obj-1")));
    atom_setobj(&(*patching->selected)[1], jpatcher_getboxfromid(p, gensym("obj-3")));
    t_object* attr = (t_object*)object_attr_get(patching, gensym("selectedboxes"));
    auto notify = [&](const char* msg, void* data = nullptr) { jpatcher_notify(p, nullptr, gensym(msg), patching, data); };
    notify("attr_modified", attr);
    EXPECT_EQ(*presenting->heard, std::vector<std::string>{"tinge 2"});
    EXPECT_TRUE(locked->heard->empty()) << "a locked view shows no tint";
    EXPECT_TRUE(patching->heard->empty()) << "nor the view the selection is in";
    // While dragging the selection changes tint nothing; the drag's end does.
    presenting->heard->clear();
    notify("startdrag");
    notify("attr_modified", attr);
    EXPECT_TRUE(presenting->heard->empty());
    notify("enddrag");
    EXPECT_EQ(*presenting->heard, std::vector<std::string>{"tinge 2"});
    // A move keeps its tint and fades it at its end.
    presenting->heard->clear();
    notify("startmoveboxes");
    ASSERT_EQ(presenting->heard->size(), 1u);
    EXPECT_EQ((*presenting->heard)[0], "tinge 2 kept");
    notify("endmoveboxes");
    ASSERT_EQ(presenting->heard->size(), 2u);
    EXPECT_EQ((*presenting->heard)[1], "fadetinge " + std::to_string(s_tint_serial));
    // Nothing selected: nothing tinted.
    presenting->heard->clear();
    patching->selected->clear();
    notify("attr_modified", attr);
    EXPECT_TRUE(presenting->heard->empty());
    object_free(patching);
    object_free(presenting);
    object_free(locked);
    object_free(p);
}

// A patcher attribute set through the controller is announced to the patcher's clients,
// and the patcher redraws its views.
TEST_F(Views, PatcherAttributesSetThroughTheControllerAreAnnouncedAndRedrawn) {
    t_jpatcher* p = load_with_thispatcher();
    jpatcher_vis(p);
    ASSERT_EQ(s_made.size(), 1u);
    StandInView* v = s_made[0];
    run_until([] { return false; });
    v->heard->clear();
    t_atom size[2];
    atom_setlong(size, 20);
    atom_setlong(size + 1, 20);
    ASSERT_EQ(jpatchercontroller_setpatcherattr(jpatcher_get_controller(p), gensym("gridsize"), 2, size), 0);
    run_until([v] { return std::count(v->heard->begin(), v->heard->end(), std::string("patchernotify obj redraw")) > 0; });
    EXPECT_EQ(std::count(v->heard->begin(), v->heard->end(), std::string("patchernotify obj redraw")), 1);
    double w = 0, h = 0;
    jpatcher_get_gridsize(p, &w, &h);
    EXPECT_EQ(w, 20);
    free_views();
    object_free(p);
}

// The old text form's "pop" ends a subpatcher: "#P" goes back to the patcher it was made
// in, and with a non-zero flag its window opens unless subpatcher windows are kept shut.
TEST_F(Views, PopEndsAnOldFormSubpatcherAndMayShowIt) {
    t_jpatcher* parent = load_string("{\"patcher\":{\"boxes\":[],\"lines\":[]}}", "popparent");
    t_symbol* P = gensym("#P");
    void* before = P->s_thing;
    for (long show : {0L, 1L, 2L}) {
        P->s_thing = parent;
        t_atom a[6];
        for (int i = 0; i < 4; i++) atom_setlong(a + i, 10 * (i + 1));
        atom_setlong(a + 4, 1);
        atom_setlong(a + 5, 0);
        auto* sub = (t_jpatcher*)object_new_typed(gensym("nobox"), gensym("jpatcher"), 6, a);
        ASSERT_NE(sub, nullptr);
        P->s_thing = sub;   // what the old form's lines inside the subpatcher see
        s_made.clear();
        if (show == 2) gensym("inhibit_subpatcher_vis")->s_thing = parent;
        t_atom flag;
        atom_setlong(&flag, show ? 1 : 0);
        typedmess((t_object*)sub, gensym("pop"), 1, &flag);
        gensym("inhibit_subpatcher_vis")->s_thing = nullptr;
        EXPECT_EQ(P->s_thing, (void*)parent) << show;
        EXPECT_EQ(has_view(sub), show == 1) << show;
        free_views();
        object_free(sub);
    }
    P->s_thing = before;
    object_free(parent);
}

