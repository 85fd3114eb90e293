// The console window's controller headless: commands and their enabling over a viewer's
// selection, the console's preferences, and filtering by one object.
#include "console/kel_controller.h"
#include "console/kel_reveal.h"
#include "console/kel_viewermodel.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "prefs/kel_prefs.h"
#include "prefs/kel_prefs_options.h"
#include "tests/console/console_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The list's selection, kept as the on-screen list would.
struct Selection : kel::ViewerSelection {
    // Row indices in the order they were chosen, not sorted; tests also assign them directly.
    std::vector<int> rows;
    int refreshes = 0;
    std::vector<int> selectedRows() override { return rows; }
    // Accepts its ends in either order, adds to the selection and skips rows already in it. With
    // rows {2}, selectRange(3, 1) gives {2, 1, 3}.
    void selectRange(int first, int last) override {
        for (int i = std::min(first, last); i <= std::max(first, last); ++i)
            if (std::find(rows.begin(), rows.end(), i) == rows.end()) rows.push_back(i);
    }
    void deselectAll() override { rows.clear(); }
    // Counted so that a test can tell that a command asked the list to redraw.
    void refresh() override { ++refreshes; }
    void scrollToEnd() override {}
};

// Global because the clipboard function set in SetUp captures nothing. It is not reset between
// tests, so a test that looks for new text clears it first.
std::string g_clipboard;
t_object* new_poster() { return static_cast<t_object*>(object_alloc(keltest::plain_class("ctl_poster"))); }

// Shows a standalone console over three rows that the tests rely on: 0 is "one" with kind 0, 1 is
// "two" with kind 1 and no object, and 2 is "three" with kind 2. Rows 0 and 2 belong to poster.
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
        // The viewer is given a pointer to sel, so sel has to outlive the window; TearDown shuts
        // the controller down while the fixture still exists.
        kel::kelviewerbox_setselection(kelwindowcontroller_viewerbox(c), &sel);
    }
    // The window goes first, so nothing on screen refers to poster or to the rows when they are
    // freed and cleared.
    void TearDown() override {
        kelwindowcontroller_shutdown();
        if (poster) object_free(poster);
        ConsoleTest::TearDown();
    }
    // Asks "updatecommand", which returns the enabled state in a pointer-sized result and writes
    // the check mark through its last argument. The mark starts at 0, so a command that leaves it
    // alone reads as unchecked.
    long enabled(const char* cmd, t_atom_long* check = nullptr) {
        t_atom_long mark = 0;
        long e = long(reinterpret_cast<intptr_t>(object_method(c, gensym("updatecommand"), gensym(cmd), &mark)));
        if (check) *check = mark;
        return e;
    }
    // The commands are typed messages, as a window's view sends them.
    void run(const char* cmd) { object_method_typed(c, gensym(cmd), 0, nullptr, nullptr); }
    // Reads the viewer's model, not the console's list, so filters and searches show in the
    // result.
    std::vector<std::string> shown() {
        std::vector<std::string> v;
        for (t_postrow* r : kel::kelviewerbox_model(kelwindowcontroller_viewerbox(c))->rows) v.push_back(r->text);
        return v;
    }
    t_kelwindowcontroller* c = nullptr;
    t_object* poster = nullptr;
    Selection sel;
};

// "copy" needs some selected row, "reveal" exactly one with a valid object, and "selectall" is on
// even with nothing selected.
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
    // Chosen out of order on purpose of the checks below: they ask which texts were copied, not in
    // which order.
    sel.rows = {2, 0};
    run("copy");
    EXPECT_NE(g_clipboard.find("one"), std::string::npos);
    EXPECT_NE(g_clipboard.find("three"), std::string::npos);
    EXPECT_EQ(g_clipboard.find("two"), std::string::npos);
    // Emptied so that "two" can only come from the cut and not from an earlier copy.
    g_clipboard.clear();
    sel.rows = {1};
    // Cutting copies the row, removes it and leaves nothing selected; the index would otherwise
    // point at "three", which has moved up to 1.
    run("cut");
    EXPECT_NE(g_clipboard.find("two"), std::string::npos);
    EXPECT_EQ(shown(), (std::vector<std::string>{"one", "three"}));
    EXPECT_TRUE(sel.rows.empty());
    run("kelclearall");
    EXPECT_TRUE(shown().empty());
}

// A toggle stays enabled and shows its state in the check mark; running it twice brings back the
// starting view.
TEST_F(Controller, TogglesCarryTheirCheckMarks) {
    t_atom_long mark = -1;
    EXPECT_EQ(enabled("showonlyerrors", &mark), 1);
    EXPECT_EQ(mark, 0);
    run("showonlyerrors");
    enabled("showonlyerrors", &mark);
    EXPECT_EQ(mark, 1);
    // Only kind 1 passes this filter, so "three" with kind 2 is hidden along with "one".
    EXPECT_EQ(shown(), std::vector<std::string>{"two"});
    run("showonlyerrors");
    EXPECT_EQ(shown().size(), 3u);
    enabled("now", &mark);
    EXPECT_EQ(mark, 1);  // follows new output from the start
    kel::KelWindowEventViewerModel* m = kel::kelviewerbox_model(kelwindowcontroller_viewerbox(c));
    run("showtimestamps");
    EXPECT_TRUE(m->showtimes);
    // The same switch is visible in the viewer's model and as an attribute of the controller, and
    // the two have to agree.
    EXPECT_EQ(object_attr_getlong(c, gensym("showtimestamps")), 1);
    EXPECT_GT(sel.refreshes, 0);
    // Sent as an untyped message with a plain C string. "thr" is found in "three" alone, so a part
    // of a word is enough.
    object_method(c, gensym("performsearch"), "thr");
    EXPECT_EQ(shown(), std::vector<std::string>{"three"});
}

// The second filter replaces the first. If they were combined, the list would be empty, as no row
// belongs to both objects, or would also hold "four". "two" is hidden because it has no object.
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
    // The second argument says whether the program is quitting. With 1 the startup state stays on,
    // so a console open at quit is shown again at the next start; with 0 it is recorded as closed.
    kelwindowcontroller_closed(c, 1);
    EXPECT_EQ(kelwindowcontroller_atstartup(), 1);
    c = kelwindowcontroller_showstandalone();
    // The newly shown controller has its own viewer, which does not know the fixture's selection
    // until it is set again.
    kel::kelviewerbox_setselection(kelwindowcontroller_viewerbox(c), &sel);
    kelwindowcontroller_closed(c, 0);
    EXPECT_EQ(kelwindowcontroller_standalone(), nullptr);
    EXPECT_EQ(kelwindowcontroller_atstartup(), 0);
    EXPECT_EQ(g_kel_startupwind, 0) << "the preference \"kelatstartup\" records it";
    // Showing the console turns the startup state back on, and leaves c pointing at a live
    // controller.
    c = kelwindowcontroller_showstandalone();
    EXPECT_EQ(kelwindowcontroller_atstartup(), 1);
    EXPECT_EQ(g_kel_startupwind, 1);
    // The preference read from the file decides what the next start shows.
    g_kel_startupwind = 0;
    EXPECT_EQ(kelwindowcontroller_atstartup(), 0);
    // This global outlasts the test, so it is put back to on for the tests that follow.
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
    // Bound before the controller's class is initialised and before any preference is set, since
    // the preference calls depend on finding the application's class; the ASSERT below confirms it
    // is k.
    gensym("kel")->s_thing = app;
    kelwindowcontroller_initclass();
    ASSERT_EQ(preferences_class(), k);
    // A refused value leaves the old one in place: after 9999 the size still reads 10000.
    EXPECT_NE(preferences_setlong("kelwindow_queuesize", 9999), KEL_ERR_NONE);
    EXPECT_EQ(preferences_getlong("kelwindow_queuesize"), 10000);
    EXPECT_EQ(preferences_setlong("kelwindow_queuesize", 20000), KEL_ERR_NONE);
    EXPECT_EQ(preferences_getlong("kelwindow_queuesize"), 20000);
    EXPECT_NE(preferences_setlong("kelwindow_dequeuesize", 100), KEL_ERR_NONE);
    t_atom r[4];
    // Makes the rectangle 200, 200, 50, 200. Reading it back raises the third value to the minimum
    // of 100 and keeps the fourth at 200.
    for (int i = 0; i < 4; ++i) atom_setfloat(r + i, i == 2 ? 50 : 200);
    preferences_setatoms("kelwindow_rect", 4, r);
    double rect[4];
    kelwindowcontroller_getrect(rect);
    EXPECT_EQ(rect[2], 100);
    EXPECT_EQ(rect[3], 200);
    // The 20000 accepted above would otherwise remain for later tests, which expect the default
    // queue.
    kelwindow_setqueuesize(10000);
    // The symbol is cleared before the object is freed, so a lookup of "kel" cannot return a dead
    // pointer.
    gensym("kel")->s_thing = nullptr;
    object_free(app);
}

} // namespace

namespace {

// What the window asks before saving the console's text: plain text, ".txt".
TEST_F(Controller, SavingAsksForPlainText) {
    // Both places are written by the method: count gives the length of types, an array the caller
    // owns and frees with sysmem_freeptr. A null result means success, as the -1 for null places
    // shows.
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

namespace {
// The application, its active window and views, as "dialog" asks them: the window's
// command target and each view's root view, which may take "inspector".
struct DlgApp {
    // The class describes this field as an attribute by its offset, so the controller can ask for
    // "activewindow" without knowing the struct.
    t_object ob;
    t_object* activewindow;
};
struct DlgWindow {
    t_object ob;
    t_object* commandtarget;
};
struct DlgView {
    t_object ob;
    t_object* root;
    // A pointer, because object_alloc works from a byte size and runs no C++ constructor; a vector
    // stored here directly would never be constructed. The test owns the vector and keeps it alive
    // longer than the view.
    std::vector<std::vector<t_object*>>* heard;
};
// A view without a root of its own answers itself, so it acts as the root view.
void* dlgview_root(DlgView* x, t_object** out) {
    *out = x->root ? x->root : &x->ob;
    return nullptr;
}
// Logs one list per call, so {{}} means called once without arguments, while {} means not called
// at all.
void* dlgview_inspector(DlgView* x, t_symbol*, long ac, t_atom* av) {
    std::vector<t_object*> args;
    for (long i = 0; i < ac; ++i) args.push_back((t_object*)atom_getobj(av + i));
    x->heard->push_back(args);
    return nullptr;
}
// Returns an existing class of that name without looking at T or offset, so a name has to stay
// paired with one struct.
template <class T> t_class* dlg_class(const char* name, const char* attr, long offset) {
    t_class* c = class_findbyname(gensym("nobox"), gensym(name));
    if (c) return c;
    c = class_new(name, nullptr, nullptr, sizeof(T), nullptr, 0);
    if (attr) class_addattr(c, attr_offset_new(attr, gensym("object"), 0, nullptr, nullptr, offset));
    class_register(gensym("nobox"), c);
    return c;
}
// Makes two classes that differ only in having an "inspector" method. Whether a view can inspect
// is thus decided by its class, not by a field.
t_class* view_class(bool inspects) {
    const char* name = inspects ? "dlg_inspectingview" : "dlg_view";
    if (t_class* c = class_findbyname(gensym("nobox"), gensym(name))) return c;
    t_class* c = class_new(name, nullptr, nullptr, sizeof(DlgView), nullptr, 0);
    class_addmethod(c, (method)dlgview_root, "rootpatcherview", A_CANT, 0);
    if (inspects) class_addmethod(c, (method)dlgview_inspector, "inspector", A_GIMME, 0);
    class_register(gensym("nobox"), c);
    return c;
}
} // namespace

// "dialog" follows the active window's command target to its root view and needs that root to take
// "inspector". A tab enables it even with no row chosen; the root itself needs a selected row with
// a valid object.
TEST_F(Controller, DialogOpensTheInspectorThroughTheRootViewAndIsOffWithoutOne) {
    t_symbol* kel = gensym("kel");
    void* previous = kel->s_thing;
    auto* app = (DlgApp*)object_alloc(dlg_class<DlgApp>("dlg_app", "activewindow", offsetof(DlgApp, activewindow)));
    auto* wind = (DlgWindow*)object_alloc(dlg_class<DlgWindow>("dlg_window", "commandtarget", offsetof(DlgWindow, commandtarget)));
    std::vector<std::vector<t_object*>> heard;
    auto view = [&](bool inspects, t_object* root) {
        auto* v = (DlgView*)object_alloc(view_class(inspects));
        v->root = root;
        v->heard = &heard;
        return &v->ob;
    };
    t_object* root = view(true, nullptr);
    t_object* tab = view(false, root);
    t_object* plainroot = view(false, nullptr);
    t_object* box = new_poster();
    // "#B" is the key for the poster's box. The inspector is sent this box, not the poster, which
    // is why the sixth case expects box.
    object_obex_store(poster, gensym("#B"), box);
    kel->s_thing = app;
    app->activewindow = nullptr;
    EXPECT_EQ(enabled("dialog"), 0) << "no active window";
    app->activewindow = &wind->ob;
    struct Case {
        t_object* target;
        std::vector<int> rows;
        long enabled;
        std::vector<std::vector<t_object*>> heard;   // what the root view was sent
    };
    // The last case is enabled yet sends nothing: a tab is enough to enable the command, but row 1
    // has no object to inspect.
    const std::vector<Case> cases = {
        {nullptr, {}, 0, {}},
        {plainroot, {0}, 0, {}},       // a root view without an inspector
        {root, {}, 0, {}},             // the root itself: a row must be chosen
        {root, {1}, 0, {}},            // ... whose object is valid
        {tab, {}, 1, {{}}},            // a tab: its root's inspector, on nothing
        {tab, {0}, 1, {{box}}},        // ... on the row's object's box
        {tab, {1}, 1, {}},             // a row without an object: nothing
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& k = cases[i];
        wind->commandtarget = k.target;
        sel.rows = k.rows;
        heard.clear();
        EXPECT_EQ(enabled("dialog"), k.enabled) << i;
        if (k.enabled) run("dialog");
        EXPECT_EQ(heard, k.heard) << i;
    }
    sel.rows = {0};
    // The root view refused an empty selection and row 1 above; row 0 has a valid object and
    // enables the command. "caninspect" is asked in the same state and has to agree.
    wind->commandtarget = root;
    EXPECT_EQ(enabled("dialog"), 1) << "one valid row with the root view as the target";
    EXPECT_EQ((long)(intptr_t)object_method(c, gensym("caninspect")), 1);
    // The symbol gets its former value back before app is freed, or it would point at freed
    // memory.
    kel->s_thing = previous;
    for (t_object* o : {root, tab, plainroot, box, &wind->ob, &app->ob}) object_free(o);
}

namespace {
// A view as the window commands ask it: its window, its focus and its root view; it and
// its window record what they are told, with their names.
struct CmdView {
    // One struct plays both views and windows, and name tells them apart in the shared log: a line
    // reads "root closesidebar".
    t_object ob;
    const char* name;
    t_object* wind;
    t_object* root;
    t_object* patcher;
    long focus;
    std::vector<std::string>* heard;
};
void tell(CmdView* x, const char* what) { x->heard->push_back(std::string(x->name) + " " + what); }
// Gives the window both through out and as the result, so either way of asking gets the same
// answer.
void* cmdview_getwind(CmdView* x, t_object** out) {
    *out = x->wind;
    return x->wind;
}
void* cmdview_hasfocus(CmdView* x) { return reinterpret_cast<void*>(intptr_t(x->focus)); }
void* cmdview_root(CmdView* x, t_object** out) {
    *out = x->root ? x->root : &x->ob;
    return nullptr;
}
void* cmdview_closesidebar(CmdView* x) {
    tell(x, "closesidebar");
    return nullptr;
}
void* cmdview_save(CmdView* x) {
    tell(x, "save");
    return nullptr;
}
void* cmdview_saveas(CmdView* x) {
    tell(x, "saveas");
    return nullptr;
}
void* cmdview_tinge(CmdView* x, void*, t_atom*, t_atom*, void*, void*, void*) {
    tell(x, "tinge");
    return nullptr;
}
void* cmdview_fadetinge(CmdView* x, void*, void*) {
    tell(x, "fadetinge");
    return nullptr;
}
// Keeps the two pointers without copying, so name should be a literal and heard has to outlive the
// view. The other fields are left as allocated for the test to fill in; a null root makes the view
// its own root.
CmdView* new_cmdview(const char* name, std::vector<std::string>* heard) {
    t_class* c = class_findbyname(gensym("nobox"), gensym("cmd_view"));
    if (!c) {
        c = class_new("cmd_view", nullptr, nullptr, sizeof(CmdView), nullptr, 0);
        class_addmethod(c, (method)cmdview_getwind, "getwind", A_CANT, 0);
        class_addmethod(c, (method)cmdview_hasfocus, "hasfocus", A_CANT, 0);
        class_addmethod(c, (method)cmdview_root, "rootpatcherview", A_CANT, 0);
        class_addmethod(c, (method)cmdview_closesidebar, "closesidebar", A_CANT, 0);
        // The same class stands in for the window, which takes "save" and "saveas".
        class_addmethod(c, (method)cmdview_save, "save", A_CANT, 0);
        class_addmethod(c, (method)cmdview_saveas, "saveas", A_CANT, 0);
        class_addmethod(c, (method)cmdview_tinge, "tinge", A_CANT, 0);
        class_addmethod(c, (method)cmdview_fadetinge, "fadetinge", A_CANT, 0);
        class_addattr(c, attr_offset_new("patcher", gensym("object"), 0, nullptr, nullptr, offsetof(CmdView, patcher)));
        class_register(gensym("nobox"), c);
    }
    auto* v = (CmdView*)object_alloc(c);
    v->name = name;
    v->heard = heard;
    return v;
}
} // namespace

// Save, Save As, closing the side bar and the title's enabler: each is always on, is
// handled, and goes to the window of the console's view or the active view's root view.
TEST_F(Controller, WindowCommandsReachTheWindowAndTheRootView) {
    std::vector<std::string> heard;
    CmdView* wind = new_cmdview("window", &heard);
    CmdView* mine = new_cmdview("console view", &heard);
    CmdView* root = new_cmdview("root", &heard);
    CmdView* tab = new_cmdview("tab", &heard);
    // Two separate routes are set up: saving goes from the console's view to its window, while
    // closing the side bar goes from the active window's target, tab, to that view's root.
    mine->wind = &wind->ob;
    tab->root = &root->ob;
    t_symbol* kel = gensym("kel");
    void* previous = kel->s_thing;
    auto* app = (DlgApp*)object_alloc(dlg_class<DlgApp>("dlg_app", "activewindow", offsetof(DlgApp, activewindow)));
    auto* active = (DlgWindow*)object_alloc(dlg_class<DlgWindow>("dlg_window", "commandtarget", offsetof(DlgWindow, commandtarget)));
    active->commandtarget = &tab->ob;
    app->activewindow = &active->ob;
    kel->s_thing = app;
    struct Case {
        const char* command;
        bool view;     // the console shows its view
        long focus;    // the view has the keyboard focus
        t_atom_long check;
        std::vector<std::string> heard;
    };
    // Without a view, "windsaveas" reaches no window, yet it still counts as enabled and handled.
    // The title's check mark needs both a view and its focus: only the case with true and 1
    // expects 1.
    const std::vector<Case> cases = {
        {"windsaveas", true, 0, 1, {"window saveas"}},
        {"windsave", true, 0, 1, {"window save"}},
        {"windsaveas", false, 0, 1, {}},   // no view, no window: nothing
        {"closesidebar", true, 0, 1, {"root closesidebar"}},
        {"titleenabler", true, 0, 0, {}},
        {"titleenabler", true, 1, 1, {}},
        {"titleenabler", false, 1, 0, {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& k = cases[i];
        object_attr_setobj(c, gensym("patcherview"), k.view ? &mine->ob : nullptr);
        mine->focus = k.focus;
        heard.clear();
        t_atom_long check = -1;
        EXPECT_EQ(enabled(k.command, &check), 1) << i;
        EXPECT_EQ(check, k.check) << i;
        t_atom rv;
        // Starts at 0, so the 1 checked afterwards has to come from the command's own answer.
        atom_setlong(&rv, 0);
        object_method_typed(c, gensym(k.command), 0, nullptr, &rv);
        EXPECT_EQ(atom_getlong(&rv), 1) << i << ": handled";
        EXPECT_EQ(heard, k.heard) << i;
    }
    // Takes mine out of the controller before it is freed, since the attribute would otherwise
    // keep pointing at it.
    object_attr_setobj(c, gensym("patcherview"), nullptr);
    kel->s_thing = previous;
    for (t_object* o : {&wind->ob, &mine->ob, &root->ob, &tab->ob, &active->ob, &app->ob}) object_free(o);
}

// The console window (no root view) never highlights the hovered row's object, even in
// the active view of the row's patcher.
TEST_F(Controller, TheConsoleWindowTingesNothing) {
    std::vector<std::string> heard;
    CmdView* v = new_cmdview("active", &heard);
    t_object* patcher = new_poster();
    // The poster's patcher, the view's patcher and the active patcher are made the same object, so
    // an empty log cannot be put down to a view of some other patcher.
    object_obex_store(poster, gensym("#P"), patcher);
    v->patcher = patcher;
    t_symbol* kel = gensym("kel");
    void* previous = kel->s_thing;
    auto* app = (DlgApp*)object_alloc(dlg_class<DlgApp>("dlg_app", "activewindow", offsetof(DlgApp, activewindow)));
    auto* active = (DlgWindow*)object_alloc(dlg_class<DlgWindow>("dlg_window", "commandtarget", offsetof(DlgWindow, commandtarget)));
    active->commandtarget = &v->ob;
    app->activewindow = &active->ob;
    kel->s_thing = app;
    // Checked first as a precondition: if the active patcher were not found, the silence expected
    // below would prove nothing.
    ASSERT_EQ(kelwindowcontroller_getactivepatcher(c), patcher);
    // Hovering over a row and then leaving it, with null, are both sent, so neither "tinge" nor
    // "fadetinge" may reach the view.
    object_method(kelwindowcontroller_viewerbox(c), gensym("tinge"), poster);
    object_method(kelwindowcontroller_viewerbox(c), gensym("tinge"), nullptr);
    EXPECT_TRUE(heard.empty());
    kel->s_thing = previous;
    for (t_object* o : {&v->ob, patcher, &active->ob, &app->ob}) object_free(o);
}
