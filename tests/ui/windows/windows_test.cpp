// Document windows on a virtual display, without the application: untitled names, the
// cascade, the legacy "window" messages and their batching, "savewindow", the title
// rules, hiding (the patcher keeps its place), and closing a modified patcher with each
// answer of the save prompt given by the test switch.
#include "browser/kel_browser.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_controller.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "patcher/kel_workspace.h"
#include "tests/app/xdisplay.h"
#include "tests/patcher/patcher_env.h"
#include "ui/view/kel_patcherview.h"
#include "ui/view/kel_viewcommands.h"
#include "ui/widgets/bars/kel_drawercontroller.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/menus/kel_windowitems.h"
#include "ui/windows/kel_windows_juce.h"

#include "app/kel_app.h"
#include "tests/support/debug_stub.h"
#include "app/kel_supportinfo.h"
#include "prefs/kel_prefs_options.h"
#include "kernel/kel_attr.h"
#include "files/kel_path.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_obex.h"
#include "projects/kel_project.h"
#include "browser/kel_sidebarsearch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

using namespace kel::windows;
namespace fs = std::filesystem;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

struct Windows : ::testing::Test {
    void start() {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        kptest::init();
        kel_windows_install();
        browser_install_hooks();   // the search side bar's page, as after start-up
        unsetenv("KEL_TEST_DIALOGS");
        for (int i = 0; i < 6; ++i) s_wind_canons[i] = 0;
    }
    void TearDown() override {
        for (t_jpatcher* p : made)
            if (object_valid((t_object*)p)) object_free(p);
        unsetenv("KEL_TEST_DIALOGS");
        gui.reset();
    }
    // A patcher shown in a window; rect places its canvas (0 0 leaves it to the cascade).
    t_jpatcher* shown(const std::string& rect, const std::string& extra = "") {
        t_jpatcher* p = kptest::load_string("{\"patcher\":{\"rect\":[" + rect + "]" + extra +
                                            ",\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_sink a\","
                                            "\"id\":\"obj-1\",\"patching_rect\":[20,20,80,22]}}],\"lines\":[]}}");
        made.push_back(p);
        object_method(p, sym("vis"));
        xdisplay::pump_until([&] { return view(p) && viewwindow_of(view(p))->visible; });
        return p;
    }
    static t_object* view(t_jpatcher* p) { return jpatcher_getnthview(p, 0); }
    static t_object* wind(t_jpatcher* p) { return viewwindow_of(view(p))->wind; }
    static KelTopLevelWindow* top(t_jpatcher* p) { return toplevel_of(wind(p)); }
    static void window(t_jpatcher* p, const char* text) {
        long ac = 0;
        t_atom* av = nullptr;
        atom_setparse(&ac, &av, text);
        object_method_typed(view(p), sym("window"), ac, av, nullptr);
        sysmem_freeptr(av);
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::vector<t_jpatcher*> made;
};

} // namespace

TEST(WindowNames, UntitledNamesCountUpAndSkipNamesInUse) {
    t_symbol* a = jwind_nextuntitled();
    t_symbol* b = jwind_nextuntitled();
    long n = std::atol(a->s_name + 8);
    EXPECT_EQ(std::string(a->s_name), "Untitled" + std::to_string(n));
    EXPECT_EQ(std::string(b->s_name), "Untitled" + std::to_string(n + 1));
    jwind_setuntitlednum_inuse(n + 7);
    EXPECT_EQ(std::string(jwind_nextuntitled()->s_name), "Untitled" + std::to_string(n + 8));
    jwind_setuntitlednum_inuse(1);   // a smaller number leaves the counter alone
    EXPECT_EQ(std::string(jwind_nextuntitled()->s_name), "Untitled" + std::to_string(n + 9));
    EXPECT_STREQ(jwind_getuntitledprefix(), "Untitled");
}

// A document restored after a crash under an untitled name keeps its number: new
// untitled windows do not take it again. Other names reserve nothing.
TEST(WindowNames, ARestoredUntitledNameKeepsItsNumber) {
    kptest::init();
    long n = std::atol(jwind_nextuntitled()->s_name + 8);
    const std::string kept = "Untitled" + std::to_string(n + 20);
    for (const std::string& name : {kept, std::string("Untitled0"), std::string("Untitled5x"), std::string("Untitled"),
                                    std::string("Song") + std::to_string(n + 40)}) {
        SCOPED_TRACE(name);
        t_dictionary* e = dictionary_fromjson(("{\"name\":\"" + name + "\"}").c_str());
        t_jpatcher* p = jpatcher_restorefromkelworkspace(e, 1);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::string(jpatcher_get_name(p)->s_name), name);
        object_free(p);
        object_free(e);
    }
    EXPECT_EQ(std::string(jwind_nextuntitled()->s_name), "Untitled" + std::to_string(n + 21));
}

TEST_F(Windows, NewWindowsCascadeAndAMovedOneFreesItsPlace) {
    KEL_NEEDS_DISPLAY("Windows.NewWindowsCascadeAndAMovedOneFreesItsPlace");
    start();
    juce::Rectangle<int> area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    std::vector<t_jpatcher*> ps;
    for (int i = 0; i < 4; ++i) ps.push_back(shown("0, 0, 300, 200"));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(top(ps[(size_t)i])->getPosition(), area.getTopLeft() + juce::Point<int>(25 * (i + 1), 25 * (i + 1)));
        EXPECT_EQ(top(ps[(size_t)i])->cascadeSlot(), i);
    }
    top(ps[1])->setTopLeftPosition(400, 300);
    t_jpatcher* fifth = shown("0, 0, 300, 200");
    EXPECT_EQ(top(fifth)->cascadeSlot(), 1);
    EXPECT_EQ(top(fifth)->getPosition(), area.getTopLeft() + juce::Point<int>(50, 50));
    // A patcher with a place of its own opens there, its canvas at the rectangle.
    t_jpatcher* placed = shown("200, 150, 320, 240");
    juce::Component* canvas = viewwindow_of(view(placed))->canvas.getComponent();
    EXPECT_EQ(canvas->getScreenBounds(), juce::Rectangle<int>(200, 150, 320, 240));
    t_rect r;
    patcherview_getrect(view(placed), &r);
    EXPECT_EQ(juce::Rectangle<int>((int)r.x, (int)r.y, (int)r.width, (int)r.height), juce::Rectangle<int>(200, 150, 320, 240));
}

TEST_F(Windows, LegacyFlagsApplyAtExecWithOneRecreationAndLimitsClamp) {
    KEL_NEEDS_DISPLAY("Windows.LegacyFlagsApplyAtExecWithOneRecreationAndLimitsClamp");
    start();
    t_jpatcher* p = shown("100, 100, 300, 200");
    KelTopLevelWindow* t = top(p);
    int before = t->recreations();
    window(p, "flags nogrow noclose nozoom");
    EXPECT_EQ(object_attr_getchar(wind(p), sym("hasgrow")), 1);   // queued, not yet applied
    window(p, "exec");
    EXPECT_EQ(object_attr_getchar(wind(p), sym("hasgrow")), 0);
    EXPECT_EQ(object_attr_getchar(wind(p), sym("hasclose")), 0);
    EXPECT_EQ(object_attr_getchar(wind(p), sym("haszoom")), 0);
    EXPECT_EQ(t->recreations(), before + 1);
    // One at a time, each change recreates the native window.
    object_attr_setchar(wind(p), sym("hasclose"), 1);
    object_attr_setchar(wind(p), sym("haszoom"), 1);
    EXPECT_EQ(t->recreations(), before + 3);
    // Twenty-one flags queued: the last is dropped, so "grow" never arrives.
    std::string many = "flags";
    for (int i = 0; i < 20; ++i) many += " nogrow";
    window(p, (many + " grow").c_str());
    window(p, "exec");
    EXPECT_EQ(object_attr_getchar(wind(p), sym("hasgrow")), 0);

    struct Case {
        const char* msg;
        int lim[4];
    } cases[] = {
        {"constrain 10 20 40", {50, 50, 50, 32768}},
        {"constrain", {50, 50, 32768, 32768}},
        {"constrain 100 80 90000 60", {100, 80, 32768, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg);
        window(p, c.msg);
        EXPECT_EQ(t->constrainer.getMinimumWidth(), c.lim[0]);
        EXPECT_EQ(t->constrainer.getMinimumHeight(), c.lim[1]);
        EXPECT_EQ(t->constrainer.getMaximumWidth(), c.lim[2]);
        EXPECT_EQ(t->constrainer.getMaximumHeight(), c.lim[3]);
    }
    kptest::Capture capture;
    window(p, "nosuchthing");
    EXPECT_TRUE(capture.has("patcher: window: bad arguments"));
}

TEST_F(Windows, SaveWindowWritesTheWindowsMessages) {
    KEL_NEEDS_DISPLAY("Windows.SaveWindowWritesTheWindowsMessages");
    start();
    t_jpatcher* p = shown("120, 90, 300, 200");
    auto text_of = [&] {
        t_binbuf* b = binbuf_new();
        object_method(view(p), sym("savewindow"), b, sym("#Q"));
        long size = 0;
        t_handle h = sysmem_newhandle(0);
        binbuf_totext(b, h, &size);
        std::string s(*h ? *h : "", (size_t)size);
        sysmem_freehandle(h);
        object_free(b);
        return s;
    };
    std::string s = text_of();
    for (const char* line : {"#Q window flags grow close zoom nofloat menu minimize", "#Q window constrain 50 50 32768 32768",
                             "#Q window size 120 90 420 290", "#Q window title", "#Q window exec"})
        EXPECT_NE(s.find(line), std::string::npos) << line << " in " << s;
    window(p, "constraincontent 200 100");
    window(p, "flags nogrow notitle");
    window(p, "exec");
    s = text_of();
    EXPECT_NE(s.find("#Q window flags nogrow"), std::string::npos) << s;
    EXPECT_NE(s.find("#Q window constraincontent 200 100 32768 32768"), std::string::npos) << s;
    EXPECT_NE(s.find("#Q window notitle"), std::string::npos) << s;
}

TEST_F(Windows, TitleFollowsThePatchersTitleNameLockAndBox) {
    KEL_NEEDS_DISPLAY("Windows.TitleFollowsThePatchersTitleNameLockAndBox");
    start();
    t_jpatcher* p = shown("100, 100, 300, 200");
    struct Case {
        const char* name;
        const char* title;
        char locked;
        const char* shows;
    } cases[] = {
        {"song", "", 1, "song"},
        {"song", "", 0, "song"},
        {"song", "My Title", 1, "My Title"},
        {"", "", 1, ""},
        {"", "", 0, "sub patch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.title);
        p->name = sym(c.name);
        jpatcher_set_title(p, sym(c.title));
        p->locked = c.locked;
        patcherview_updatetitle(view(p));
        EXPECT_EQ(top(p)->getName(), juce::String(c.shows));
        EXPECT_STREQ(object_attr_getsym(wind(p), sym("title"))->s_name, c.shows);
    }
    // The view's own title overrides the patcher's.
    object_attr_setsym(view(p), sym("title"), sym("Mine"));
    EXPECT_EQ(top(p)->getName(), juce::String("Mine"));
    EXPECT_EQ(object_attr_getlong(view(p), sym("titleoverride")), 1);
}

// The window's background is its view's "bgcolor", which is the patcher's locked background:
// opaque under a title bar, its own transparency without one.
TEST_F(Windows, TheWindowsBackgroundIsThePatchersLockedColourOpaqueUnlessUntitled) {
    KEL_NEEDS_DISPLAY("Windows.TheWindowsBackgroundIsThePatchersLockedColourOpaqueUnlessUntitled");
    start();
    t_jpatcher* p = shown("100, 100, 300, 200", ",\"bgcolor\":[0.2,0.4,0.6,0.5]");
    double c[4] = {0, 0, 0, 0};
    ASSERT_EQ(object_attr_getdouble_array(view(p), sym("bgcolor"), 4, c), 4);
    EXPECT_NEAR(c[0], 0.2, 1e-9);
    EXPECT_NEAR(c[3], 0.5, 1e-9);
    KelTopLevelWindow* t = top(p);
    juce::Colour want = juce::Colour::fromFloatRGBA(0.2f, 0.4f, 0.6f, 0.5f);
    EXPECT_EQ(t->getOwnerBackgroundColor(), want);
    EXPECT_EQ(t->getBackgroundColour(), want.withAlpha(1.0f));
    // What the window paints (a display without a compositor makes the native window opaque).
    auto painted = [&] {
        juce::Image img(juce::Image::ARGB, 4, 4, true);
        juce::Graphics g(img);
        static_cast<juce::Component*>(t)->paint(g);   // the window's own paint, through its base
        return img.getPixelAt(1, 1);
    };
    EXPECT_EQ(painted(), want.withAlpha(1.0f));
    window(p, "flags notitle");
    window(p, "exec");
    ASSERT_TRUE(t->titleBarHidden);
    EXPECT_NEAR(painted().getAlpha(), 128, 1);
    EXPECT_NEAR(painted().getFloatRed(), 0.2, 0.02);
    // Written through the view, the colour is the patcher's.
    double blue[4] = {0, 0, 1, 1};
    ASSERT_EQ(object_attr_setdouble_array(view(p), sym("bgcolor"), 4, blue), 0);
    t_jrgba locked{};
    jpatcher_get_bgcolor(p, &locked);
    EXPECT_EQ(juce::Colour::fromFloatRGBA((float)locked.red, (float)locked.green, (float)locked.blue, (float)locked.alpha),
              juce::Colours::blue);
    EXPECT_EQ(t->getOwnerBackgroundColor(), juce::Colours::blue);
}

TEST_F(Windows, HidingKeepsThePlaceAndShowingRestoresIt) {
    KEL_NEEDS_DISPLAY("Windows.HidingKeepsThePlaceAndShowingRestoresIt");
    start();
    t_jpatcher* p = shown("100, 100, 300, 200");
    t_rect r{260, 180, 340, 220};
    object_attr_set_rect(view(p), sym("rect"), &r);
    xdisplay::pump(100);
    object_method(view(p), sym("invis"));
    EXPECT_FALSE(top(p)->isVisible());
    t_rect d;
    jpatcher_get_defrect(p, &d);
    EXPECT_EQ(juce::Rectangle<double>(d.x, d.y, d.width, d.height), juce::Rectangle<double>(260, 180, 340, 220));
    object_method(p, sym("vis"));
    xdisplay::pump_until([&] { return top(p)->isVisible(); });
    EXPECT_EQ(viewwindow_of(view(p))->canvas->getScreenBounds(), juce::Rectangle<int>(260, 180, 340, 220));
}

// The patcher's view is the canvas's own: its canvas is in the window below the menu bar,
// and its "visible", "viewownswindow" and "presentation" follow the window it shows in.
TEST_F(Windows, TheCanvasViewsAttributesFollowItsWindow) {
    KEL_NEEDS_DISPLAY("Windows.TheCanvasViewsAttributesFollowItsWindow");
    start();
    t_jpatcher* p = shown("100, 100, 300, 200");
    t_object* v = view(p);
    ASSERT_NE(kelview::componentOf(v), nullptr);
    EXPECT_EQ(viewwindow_of(v)->canvas.getComponent(), kelview::componentOf(v));
    EXPECT_EQ(kelview::componentOf(v)->getParentComponent(), viewwindow_of(v)->frame->getFocusContainer());
    EXPECT_EQ(kelview::componentOf(v)->getScreenBounds(), juce::Rectangle<int>(100, 100, 300, 200));
    EXPECT_EQ(object_attr_getlong(v, sym("viewownswindow")), 1);
    EXPECT_EQ(object_attr_getlong(v, sym("visible")), 1);
    object_attr_setlong(v, sym("visible"), 0);
    EXPECT_FALSE(top(p)->isVisible());
    EXPECT_EQ(object_attr_getlong(v, sym("visible")), 0);
    EXPECT_EQ(patcherview_get_visible(v), 0);
    patcherview_set_visible(v, 1);
    xdisplay::pump_until([&] { return top(p)->isVisible(); });
    EXPECT_TRUE(top(p)->isVisible());
    EXPECT_EQ(object_attr_getlong(v, sym("visible")), 1);
    // Presentation set on the view reaches the window side, and the window side's reaches the canvas.
    p->locked = 1;
    object_attr_setlong(v, sym("presentation"), 1);
    EXPECT_EQ(viewwindow_of(v)->presentation, 1);
    patcherview_setpresentation(v, 0);
    EXPECT_EQ(patcherview_get_presentation(v), 0);
}

TEST_F(Windows, ClosingAModifiedPatcherAsksAndFollowsTheAnswer) {
    KEL_NEEDS_DISPLAY("Windows.ClosingAModifiedPatcherAsksAndFollowsTheAnswer");
    start();
    keltest::debugstub_install();
    struct Remove {
        ~Remove() { keltest::debugstub_remove(); }
    } remove;
    std::string dir = kptest::temp_dir() + "/closing";
    fs::create_directories(dir);
    std::string file = dir + "/tune.kelpat";
    struct Case {
        const char* answer;   // the test switch: button2 is Cancel, button3 Don't Save, ok Save
        bool closes, saved;
    } cases[] = {{"button2", false, false}, {"button3", true, false}, {"ok", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        t_jpatcher* p = shown("100, 100, 300, 200");
        short path = 0;
        char name[MAX_PATH_CHARS];
        ASSERT_EQ(path_frompathname(dir.c_str(), &path, name), 0);
        jpatcher_saveto(p, nullptr, "tune.kelpat", path, 0);
        ASSERT_TRUE(fs::exists(file));
        jpatcher_filename(p, "tune.kelpat", path);
        std::string change = std::string("changed by ") + c.answer;
        jpatcher_set_title(p, sym(change.c_str()));
        jpatcher_set_dirty(p, 1);
        setenv("KEL_TEST_DIALOGS", c.answer, 1);
        kptest::Capture capture;
        // Counted, not asked of the pointer: a freed patcher's memory may already hold another object.
        long patchers = keltest::debugstub_entry("jpatcher_instances");
        long r = jwind_close(wind(p));
        EXPECT_TRUE(capture.has("Save changes to tune.kelpat before closing?")) << capture.all();
        EXPECT_EQ(r, c.closes ? 0 : -1);
        EXPECT_EQ(keltest::debugstub_entry("jpatcher_instances"), patchers - (c.closes ? 1 : 0));
        EXPECT_EQ(kptest::read_file(file).find(change) != std::string::npos, c.saved);
        if (c.closes) made.pop_back();
        else jpatcher_set_dirty(p, 0);
    }
}

TEST_F(Windows, HidingSendsCloseBangExceptWhileAWindowMessageRecreatesTheWindow) {
    KEL_NEEDS_DISPLAY("Windows.HidingSendsCloseBangExceptWhileAWindowMessageRecreatesTheWindow");
    start();
    t_jpatcher* p = shown("100, 100, 300, 200");
    auto closebangs = [] {
        long n = 0;
        for (const std::string& s : kptest::received()) n += s.rfind("closebang:", 0) == 0;
        return n;
    };
    kptest::received().clear();
    window(p, "flags notitle");
    window(p, "exec");
    EXPECT_EQ(closebangs(), 0);
    EXPECT_EQ(object_attr_getchar(wind(p), sym("hastitlebar")), 0);
    object_method(view(p), sym("invis"));
    EXPECT_EQ(closebangs(), 1);
}

TEST_F(Windows, ASecondWindowOnAPatcherClosesAloneAndNeedsNoPrompt) {
    KEL_NEEDS_DISPLAY("Windows.ASecondWindowOnAPatcherClosesAloneAndNeedsNoPrompt");
    start();
    t_jpatcher* p = shown("100, 100, 300, 200");
    t_object* second = jpatcher_makeview(p, nullptr);
    ASSERT_NE(second, nullptr);
    patcherview_dovisible(second, 1);
    short answer = 0;
    object_method(second, sym("okclose"), (void*)"prompt", &answer);
    EXPECT_EQ(answer, 3);   // another window still shows the patcher
    jpatcher_set_dirty(p, 1);
    kptest::Capture capture;
    EXPECT_EQ(jwind_close(viewwindow_of(second)->wind), 0);
    EXPECT_FALSE(capture.has("Save changes"));
    EXPECT_TRUE(object_valid((t_object*)p));
    EXPECT_EQ(jpatcher_getnthview(p, 1), nullptr);
    // The window list: the patcher's own window, then a newer one in front of it.
    t_jpatcher* q = shown("400, 100, 300, 200");
    xdisplay::pump(100);
    EXPECT_EQ(jwind_gettopwindow(), wind(q));
    EXPECT_EQ(object_attr_getobj(wind(q), sym("next")), wind(p));
    object_method(wind(q), sym("sendtoback"));
    EXPECT_EQ(jwind_gettopwindow(), wind(p));
    // Full screen tells the owner and the window's clients.
    object_method(wind(p), sym("fullscreen"), (void*)1);
    EXPECT_EQ(object_attr_getchar(wind(p), sym("fullscreen")), top(p)->isFullScreen() ? 1 : 0);
}

// The patcher of a window already open on a file: found by its file name (and folder,
// unless the folder is 0); a subpatcher's window gives its top-level patcher.
TEST_F(Windows, AWindowAlreadyOpenOnAFileGivesItsTopLevelPatcher) {
    KEL_NEEDS_DISPLAY("Windows.AWindowAlreadyOpenOnAFileGivesItsTopLevelPatcher");
    start();
    t_jpatcher* p = kptest::load_string("{\"patcher\":{\"rect\":[40,40,300,200],\"boxes\":[{\"box\":{\"kelclass\":\"newobj\","
                                        "\"text\":\"p inner\",\"id\":\"obj-1\",\"patching_rect\":[20,20,80,22],"
                                        "\"patcher\":{\"boxes\":[],\"lines\":[]}}}],\"lines\":[]}}");
    made.push_back(p);
    t_jpatcher* inner = (t_jpatcher*)jbox_get_object(jpatcher_get_firstobject(p));
    jpatcher_filename(p, "opened.kelpat", -5);
    EXPECT_EQ(jpatcher_windowalreadyopen("opened.kelpat", 0), nullptr) << "no window yet";
    object_method(inner, sym("vis"));
    xdisplay::pump_until([&] { return view(inner) && viewwindow_of(view(inner))->visible; });
    inner->filename = gensym("opened.kelpat");   // the subpatcher's window shows the same file
    inner->path = -5;
    struct Case {
        const char* name;
        short path;
        t_jpatcher* expect;
    } cases[] = {{"opened.kelpat", 0, p}, {"opened.kelpat", -5, p}, {"opened.kelpat", -6, nullptr}, {"other.kelpat", 0, nullptr}};
    for (const Case& c : cases) EXPECT_EQ(jpatcher_windowalreadyopen(c.name, c.path), c.expect) << c.name << " " << c.path;
}

namespace {
std::vector<std::string> g_shown, g_launched;
long record_shown(const char* folder) {
    g_shown.push_back(folder);
    return 0;
}
long record_launched(const char* program, const char* file) {
    g_launched.push_back(std::string(program) + " " + file);
    return 0;
}
// A folder of the test's own holding "doc.kelpat", with the desktop's opener and launcher
// recorded from here on; the folder's id (0 when it cannot be made).
short desktop_doc(const std::string& name, std::string& folder) {
    workspace_initclass();
    workspace_setopener(record_shown);
    workspace_setlauncher(record_launched);
    g_shown.clear();
    g_launched.clear();
    folder = kptest::temp_dir() + "/" + name;
    fs::create_directories(folder);
    std::ofstream(folder + "/doc.kelpat") << "{\"patcher\":{}}";
    char file[MAX_PATH_CHARS];
    short path = 0;
    return path_frompathname((folder + "/doc.kelpat").c_str(), &path, file) == 0 ? path : 0;
}
} // namespace

// The window object's "showinfinder" and "openexternaleditor" hand the document's file to a
// "workspace" object: its folder to the file manager, the file to the user's editor.
TEST_F(Windows, TheDocumentsFileIsShownInTheFileManagerOrOpenedInTheEditor) {
    KEL_NEEDS_DISPLAY("Windows.TheDocumentsFileIsShownInTheFileManagerOrOpenedInTheEditor");
    start();
    std::string folder;
    short path = desktop_doc("workspacedoc", folder);
    ASSERT_NE(path, 0);
    t_jpatcher* p = shown("100, 100, 200, 150");
    t_object* w = wind(p);
    // Without a file there is nothing to show or open.
    object_method(w, sym("showinfinder"));
    object_method(w, sym("openexternaleditor"));
    EXPECT_TRUE(g_shown.empty() && g_launched.empty());
    jpatcher_filename(p, "doc.kelpat", path);
    object_method(w, sym("showinfinder"));
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0], folder);
    // No editor chosen: the desktop's own program; an editor chosen: that one.
    object_method(w, sym("openexternaleditor"));
    g_kelapp_externaleditor = gensym("gedit");
    object_method(w, sym("openexternaleditor"));
    g_kelapp_externaleditor = nullptr;
    ASSERT_EQ(g_launched.size(), 2u);
    EXPECT_EQ(g_launched[0], "xdg-open " + folder + "/doc.kelpat");
    EXPECT_EQ(g_launched[1], "gedit " + folder + "/doc.kelpat");
    workspace_setopener(nullptr);
    workspace_setlauncher(nullptr);
}


// File > Show in File Manager and Open in External Editor in a patcher window: its view hands
// them to its window, and enables them once the patcher has a file.
TEST_F(Windows, APatcherViewHandsItsFileToTheDesktopThroughItsWindow) {
    KEL_NEEDS_DISPLAY("Windows.APatcherViewHandsItsFileToTheDesktopThroughItsWindow");
    start();
    std::string folder;
    short path = desktop_doc("viewdoc", folder);
    ASSERT_NE(path, 0);
    t_jpatcher* p = shown("100, 100, 200, 150");
    t_object* v = view(p);
    auto enabled = [&](const char* command) {
        t_atom_long handled = 0;
        return (long)(intptr_t)object_method(v, sym("updatecommand"), sym(command), &handled);
    };
    EXPECT_EQ(enabled("showinfinder"), 0) << "no file yet";
    EXPECT_EQ(enabled("openexternaleditor"), 0);
    jpatcher_filename(p, "doc.kelpat", path);
    EXPECT_EQ(enabled("showinfinder"), 1);
    EXPECT_EQ(enabled("openexternaleditor"), 1);
    object_method_typed(v, sym("showinfinder"), 0, nullptr, nullptr);
    object_method_typed(v, sym("openexternaleditor"), 0, nullptr, nullptr);
    EXPECT_EQ(g_shown, std::vector<std::string>{folder});
    EXPECT_EQ(g_launched, std::vector<std::string>{"xdg-open " + folder + "/doc.kelpat"});
    EXPECT_TRUE(object_valid((t_object*)p)) << "the patcher window stays";
    workspace_setopener(nullptr);
    workspace_setlauncher(nullptr);
    g_shown.clear();
    g_launched.clear();
}

// With a debugging component's status class set, the views alive are counted.
TEST_F(Windows, ViewsAreCountedForADebugComponent) {
    KEL_NEEDS_DISPLAY("Windows.ViewsAreCountedForADebugComponent");
    start();
    keltest::debugstub_install();
    struct Remove {
        ~Remove() { keltest::debugstub_remove(); }
    } remove;
    t_jpatcher* a = shown("100, 100, 200, 150");
    long views = keltest::debugstub_entry("patcherview_instances");
    EXPECT_GE(views, 1);
    shown("140, 140, 200, 150");
    EXPECT_EQ(keltest::debugstub_entry("patcherview_instances"), views + 1);
    // A view freed (its window goes with it) is counted off.
    object_free(view(a));
    EXPECT_EQ(keltest::debugstub_entry("patcherview_instances"), views);
}

// The view's rectangle under the accessor names, and a window moved with its size kept
// and brought to the front.
TEST_F(Windows, ViewRectanglesAndAWindowMovedWithItsSizeKept) {
    KEL_NEEDS_DISPLAY("Windows.ViewRectanglesAndAWindowMovedWithItsSizeKept");
    start();
    t_jpatcher* a = shown("100, 100, 300, 200");
    t_jpatcher* b = shown("500, 120, 200, 150");
    t_object* v = view(a);
    t_rect r{};
    ASSERT_EQ(patcherview_get_rect(v, &r), KEL_ERR_NONE);
    t_rect older{};
    patcherview_getrect(v, &older);
    EXPECT_EQ(r.width, older.width);
    EXPECT_EQ(r.height, older.height);
    t_rect wanted = {r.x, r.y, 320, 210};
    EXPECT_EQ(patcherview_set_rect(v, &wanted), KEL_ERR_NONE);
    ASSERT_EQ(patcherview_get_rect(v, &r), KEL_ERR_NONE);
    EXPECT_EQ(r.width, 320);
    EXPECT_EQ(r.height, 210);
    EXPECT_EQ(patcherview_get_rect(nullptr, &r), KEL_ERR_NULLPTR);
    EXPECT_EQ(patcherview_get_rect(v, nullptr), KEL_ERR_NULLPTR);
    t_object* plain = (t_object*)object_new(sym("nobox"), sym("kptest_sink"), sym("x"));
    if (plain) {
        EXPECT_NE(patcherview_get_rect(plain, &r), KEL_ERR_NONE) << "no rectangle to read";
        object_free(plain);
    }

    t_object* w = wind(a);
    double before[4] = {};
    ASSERT_EQ(object_attr_getdouble_array(w, sym("rect"), 4, before), 4);
    wind_noworrymove(w, 40, 60, 1);
    xdisplay::pump_until([&] { return jwind_getactive() == w; });
    double after[4] = {};
    ASSERT_EQ(object_attr_getdouble_array(w, sym("rect"), 4, after), 4);
    EXPECT_EQ(after[0], 40);
    EXPECT_EQ(after[1], 60);
    EXPECT_EQ(after[2], before[2]);
    EXPECT_EQ(after[3], before[3]);
    EXPECT_EQ(jwind_getactive(), w) << "brought to the front";
    (void)b;
    wind_noworrymove(nullptr, 1, 2, 1);   // no window: nothing
}

// Closing a patcher's only window frees the patcher, and the patcher takes its view and
// the window with it; an edited abstraction that another object holds ("setassoc") stays,
// and only its view and window go.
// A full disk while a patcher is shown: its editor log's failed write is told in the
// window's message bar once, and the notice goes when a retry writes the log.
TEST_F(Windows, AFailedLogWriteShowsInTheMessageBarUntilARetryWritesIt) {
    KEL_NEEDS_DISPLAY("Windows.AFailedLogWriteShowsInTheMessageBarUntilARetryWritesIt");
    start();
    kptest::DataHome home("windows-fulldisk");
    t_jpatcher* p = shown("100, 100, 300, 200");
    t_object* c = jpatcher_get_controller(p);
    // Retyping makes the box again: it is looked up each time.
    auto box = [&] { return jpatcher_getboxfromid(p, sym("obj-1")); };
    auto notices = [&] {
        long n = 0;
        const char* text = nullptr;
        for (long i = 0; jpatcher_get_obtrusiveerror(p, i, nullptr, &text, nullptr, nullptr, nullptr, nullptr, nullptr); i++)
            n += text && std::string(text).find("editor log of this patcher could not be written") != std::string::npos;
        return n;
    };
    jpatchercontroller_entertext(c, box(), "kptest_sink b");
    xdisplay::pump_until([] { return sched_dequeue(), false; }, 300);
    EXPECT_EQ(notices(), 0);
    char log[512] = "";
    jpatchercontroller_getlogfilepath(c, nullptr, log);
    ASSERT_TRUE(*log) << "the change is logged";
    {
        kptest::FileSizeLimit full(16);
        for (const char* t : {"kptest_sink c", "kptest_sink d"}) {
            jpatchercontroller_entertext(c, box(), t);
            xdisplay::pump_until([] { return sched_dequeue(), false; }, 300);
        }
        EXPECT_EQ(notices(), 1) << "said once, however many writes fail";
    }

    double now = 0;
    clock_getftime(&now);
    for (int i = 0; i < 30 && notices(); i++) {
        scheduler_run(scheduler_getglobal(), now + 250.0 * (i + 1));
        xdisplay::pump_until([] { return sched_dequeue(), false; }, 50);
    }
    EXPECT_EQ(notices(), 0);
}

TEST_F(Windows, ClosingTheOnlyWindowFreesThePatcherUnlessAnObjectHoldsIt) {
    KEL_NEEDS_DISPLAY("Windows.ClosingTheOnlyWindowFreesThePatcherUnlessAnObjectHoldsIt");
    start();
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "held by an object" : "on its own");
        long before = jwind_getcount();
        t_jpatcher* p = shown("100, 100, 300, 200");
        ASSERT_EQ(jwind_getcount(), before + 1);
        t_object* holder = held ? (t_object*)kptest::load_string("{\"patcher\":{\"boxes\":[],\"lines\":[]}}") : nullptr;
        if (holder) {
            object_method(p, sym("setassoc"), holder);
            jpatcher_allowmod_fun(p, nullptr);
            ASSERT_EQ(jpatcher_get_editedabstraction(p), 1);
        }
        EXPECT_EQ(jpatcher_getassoc(p), holder);
        ASSERT_EQ(jwind_close(wind(p)), 0);
        EXPECT_EQ(jwind_getcount(), before) << "the window went with the view";
        if (held) {
            EXPECT_EQ(jpatcher_getnthview(p, 0), nullptr);
            EXPECT_EQ(jpatcher_getassoc(p), holder) << "the patcher stays";
            object_free(p);
            object_free(holder);
        }
        made.clear();
    }
}

// The rule of a command that opens a drawer tab: only a resizable window has the side bar; the
// tab counts as open while the drawer shows it, and its command's check mark follows.
TEST_F(Windows, TheSideBarTabRuleFollowsTheWindowAndTheOpenTab) {
    KEL_NEEDS_DISPLAY("Windows.TheSideBarTabRuleFollowsTheWindowAndTheOpenTab");
    start();
    t_jpatcher* p = shown("100, 100, 400, 300");
    t_object* view = Windows::view(p);
    PatcherFrameComponent* frame = patcherview_getpatcherframe(view);
    ASSERT_NE(frame, nullptr);
    t_object* c = patcherview_drawercontroller(view);
    ASSERT_NE(c, nullptr);
    object_attr_setlong(c, gensym("drawerwidth"), 300);
    t_object* wind = nullptr;
    object_method(view, gensym("getwind"), &wind);
    ASSERT_NE(wind, nullptr);
    t_symbol* search = gensym("showsidebarsearch");
    t_symbol* tab = gensym("Search");
    // The command as Kel's interface defines it, for its check mark.
    if (!jcommand_lookup(search))
        jcommand_new(search, gensym("Sidebar Search"), gensym("owner"), nullptr, gensym(""), gensym(""), gensym(""),
                     gensym(""), 0, 0, nullptr, nullptr, nullptr, nullptr, gensym(""), gensym(""), 0, nullptr);
    // The rule below holds once the side bar has its page; Kel ships none.
    kel::sidebarsearch::set_page_for_tests(true);
    struct Case {
        long hasgrow, drawerOpen, needsSelection;
        long answer;
        unsigned char open;
        t_atom_long check;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},
        {0, 1, 0, 0, 0, 0},   // no side bar in a window that cannot grow, even with the drawer showing the tab
        {1, 0, 0, 1, 0, 0},
        {1, 0, 1, 0, 0, 0},   // nothing selected
        {1, 1, 0, 1, 1, 1},
        {1, 1, 1, 1, 1, 0},   // open: the mark shows the selection's count
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.hasgrow << k.drawerOpen << k.needsSelection);
        object_attr_setchar(wind, gensym("hasgrow"), (char)k.hasgrow);
        if (k.drawerOpen != (frame->getDrawerWidth() > 0))
            patcherview_command(view, search, 0, nullptr, nullptr);
        ASSERT_EQ(frame->getDrawerWidth() > 0, k.drawerOpen != 0);
        jmenu_command_setstate(search, 7);
        unsigned char open = 0;
        EXPECT_EQ(patcherview_sidebartab_enable(view, search, tab, k.needsSelection, &open, 1), k.answer);
        EXPECT_EQ(open, k.open);
        t_atom_long state = -1;
        jmenu_command_getstate(search, &state);
        EXPECT_EQ(state, k.hasgrow ? k.check : 7) << "the mark is left alone without a side bar";
        EXPECT_EQ(patcherview_sidebartab_enable(view, search, gensym("Kel"), 0, &open, 0), k.hasgrow);
    }
    // The menus ask the view, whose search command answers by the rule.
    long (*enabled)(t_object*, t_symbol*, t_atom_long*) =
        (long (*)(t_object*, t_symbol*, t_atom_long*))zgetfn(view, gensym("updatecommand"));
    ASSERT_NE(enabled, nullptr);
    object_attr_setchar(wind, gensym("hasgrow"), 0);
    EXPECT_EQ(enabled(view, search, nullptr), 0);
    object_attr_setchar(wind, gensym("hasgrow"), 1);
    EXPECT_EQ(enabled(view, search, nullptr), 1);
    // Without the page there is nothing to show: the command is off in any window.
    kel::sidebarsearch::set_page_for_tests(false);
    EXPECT_EQ(enabled(view, search, nullptr), 0);
}

// A device's workspace entry without a file finds its patcher by the window's title,
// and a title no window shows finds nothing.
TEST_F(Windows, ADeviceEntryFindsTheOpenPatcherByItsWindowTitle) {
    KEL_NEEDS_DISPLAY("Windows.ADeviceEntryFindsTheOpenPatcherByItsWindowTitle");
    start();
    t_jpatcher* other = shown("100, 100, 300, 200");
    t_jpatcher* p = shown("140, 140, 300, 200");
    other->name = sym("other");
    patcherview_updatetitle(view(other));
    jpatcher_set_title(p, sym("Bass Device"));
    patcherview_updatetitle(view(p));
    t_dictionary* e = dictionary_fromjson(R"({"roviowner":1,"title":"Bass Device","savedserialnumber":0})");
    EXPECT_EQ(jpatcher_restorefromkelworkspace(e, 1), p);
    object_free(e);
    t_object* w = kelworkspace_getglobal();
    t_dictionary* kept = nullptr;
    EXPECT_NE(kelworkspace_getdata(w, sym("Bass Device"), &kept), 0);
    // Not shown: the entry waits under its title.
    e = dictionary_fromjson(R"({"roviowner":1,"title":"Lead Device"})");
    EXPECT_EQ(jpatcher_restorefromkelworkspace(e, 1), nullptr);
    object_free(e);
    EXPECT_EQ(kelworkspace_getdata(w, sym("Lead Device"), &kept), 0);
    kelworkspace_removedata(w, sym("Lead Device"));
}

// A window an object made for itself (its view has an owner) shows no document: the menus
// find Save and Save As disabled there, and the view's other commands answer as before.
TEST_F(Windows, AViewAnObjectOwnsOffersNoSave) {
    KEL_NEEDS_DISPLAY("Windows.AViewAnObjectOwnsOffersNoSave");
    start();
    t_jpatcher* p = shown("100, 100, 400, 300");
    t_object* view = Windows::view(p);
    auto enabled = (long (*)(t_object*, t_symbol*, t_atom_long*))zgetfn(view, gensym("updatecommand"));
    ASSERT_NE(enabled, nullptr);
    const char* names[] = {"save", "saveas", "selectall", "copy", "undo"};
    std::map<std::string, long> alone;
    for (const char* n : names) alone[n] = enabled(view, gensym(n), nullptr);
    EXPECT_NE(alone["save"], 0) << "a document's view offers Save";
    t_jpatcher* owner = kptest::load_string("{\"patcher\":{\"rect\":[0,0,100,100],\"boxes\":[],\"lines\":[]}}");
    made.push_back(owner);
    object_attr_setobj(view, gensym("owner"), (t_object*)owner);
    for (const char* n : names) {
        SCOPED_TRACE(n);
        const bool saving = std::string(n).rfind("save", 0) == 0;
        EXPECT_EQ(enabled(view, gensym(n), nullptr), saving ? 0 : alone[n]);
    }
    object_attr_setobj(view, gensym("owner"), nullptr);
    EXPECT_EQ(enabled(view, gensym("save"), nullptr), alone["save"]);
}

namespace {
// An object that made a window: it has "selectall" and "copy" of its own and claims the
// enabling of the names in `claimed`, answering `answer` for them.
struct OwnerStub {
    t_object ob;
    std::set<std::string>* claimed;
    long answer;
};
void* ownerstub_nothing(OwnerStub*) { return nullptr; }
void* ownerstub_updatecommand(OwnerStub* x, t_symbol* name, long* handled) {
    if (!x->claimed->count(name->s_name)) return nullptr;
    if (handled) *handled = 1;
    return reinterpret_cast<void*>(intptr_t(x->answer));
}
t_class* ownerstub_class() {
    static t_class* c = [] {
        t_class* k = class_new("windowsownerstub", nullptr, nullptr, sizeof(OwnerStub), nullptr, 0);
        class_addmethod(k, (method)ownerstub_nothing, "selectall", A_CANT, 0);
        class_addmethod(k, (method)ownerstub_nothing, "copy", A_CANT, 0);
        class_addmethod(k, (method)ownerstub_updatecommand, "updatecommand", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}
} // namespace

// The owner's rule comes before the view's for a command the owner has itself (it runs
// the command first); a command it does not claim, or has no method for, keeps the view's.
TEST_F(Windows, TheOwnersRuleEnablesItsOwnCommandsBeforeTheViews) {
    KEL_NEEDS_DISPLAY("Windows.TheOwnersRuleEnablesItsOwnCommandsBeforeTheViews");
    start();
    t_jpatcher* p = shown("100, 100, 400, 300");
    t_object* view = Windows::view(p);
    auto enabled = (long (*)(t_object*, t_symbol*, t_atom_long*))zgetfn(view, gensym("updatecommand"));
    ASSERT_NE(enabled, nullptr);
    const char* names[] = {"selectall", "copy", "undo"};
    std::map<std::string, long> alone;
    for (const char* n : names) alone[n] = enabled(view, gensym(n), nullptr);
    ASSERT_NE(alone["selectall"], -1) << "the view has a rule of its own for Select All";
    std::set<std::string> claimed;
    auto* owner = (OwnerStub*)object_alloc(ownerstub_class());
    owner->claimed = &claimed;
    object_attr_setobj(view, gensym("owner"), &owner->ob);
    struct Case {
        const char* name;
        bool claim;
        long answer;
        long expected;   // -2: the view's own answer
    } cases[] = {
        {"selectall", true, 0, 0},     // the owner disables what the view would enable
        {"selectall", true, 1, 1},
        {"selectall", false, 0, -2},   // not claimed: the view decides
        {"copy", true, 1, 1},
        {"undo", true, 1, -2},         // claimed but no method of the owner's: never asked
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.name << " claim " << k.claim << " answer " << k.answer);
        claimed.clear();
        if (k.claim) claimed.insert(k.name);
        owner->answer = k.answer;
        EXPECT_EQ(enabled(view, gensym(k.name), nullptr), k.expected == -2 ? alone[k.name] : k.expected);
    }
    object_attr_setobj(view, gensym("owner"), nullptr);
    object_free(&owner->ob);
}

namespace {

// A device known only by its file's name saves into its project's device folder; without
// such a folder, or with a read-only project, the save panel comes (cancelled here).
TEST_F(Windows, ADeviceKnownByNameAloneSavesIntoItsProjectsDeviceFolder) {
    KEL_NEEDS_DISPLAY("Windows.ADeviceKnownByNameAloneSavesIntoItsProjectsDeviceFolder");
    start();
    project_init();
    std::string dir = kptest::temp_dir() + "/devicefolder";
    fs::create_directories(dir);
    short folder = 0;
    char name[MAX_PATH_CHARS];
    ASSERT_EQ(path_frompathname(dir.c_str(), &folder, name), 0);
    struct Case {
        bool project;
        char readonly;
        bool pluginvol;
        long result;
    } cases[] = {{false, 0, true, -1}, {true, 1, true, -1}, {true, 0, false, -1}, {true, 0, true, 0}};
    setenv("KEL_TEST_DIALOGS", "cancel", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.project << int(c.readonly) << c.pluginvol);
        std::ofstream(dir + "/Bass.bkld") << "old";
        t_jpatcher* p = shown("100, 100, 300, 200");
        if (c.project) {
            t_project* x = project_newfromdevicepatcher(sym("Bass.bkld"), (t_object*)p);
            ASSERT_NE(x, nullptr);
            object_obex_storeflags(p, sym("##bkld##"), nullptr, OBJ_FLAG_DATA);
            x->readonly = c.readonly;
            x->pluginvol = c.pluginvol ? folder : 0;
        }
        jpatcher_filename(p, "Bass.bkld", PROJECT_NOFOLDER);
        ASSERT_EQ(object_attr_getsym(view(p), sym("filepath")), sym("Bass.bkld")) << "the name alone";
        EXPECT_EQ(jwind_save(wind(p)), c.result);
        std::string text = kptest::read_file(dir + "/Bass.bkld");
        EXPECT_EQ(text.find("\"project\"") != std::string::npos, c.result == 0) << text.substr(0, 80);
    }
}

} // namespace

// Window ▸ Hide Subpatchers and Close All on the window layer's own windows (the menu
// commands' tests reach them through a stand-in window class): only a patcher inside
// another is hidden, and closing all leaves no window.
TEST_F(Windows, HidingSubpatchersAndClosingAllActOnTheRealWindows) {
    KEL_NEEDS_DISPLAY("Windows.HidingSubpatchersAndClosingAllActOnTheRealWindows");
    start();
    long before = jwind_getcount();
    t_jpatcher* p = kptest::load_string(R"({"patcher":{"rect":[100,100,300,200],"boxes":[
        {"box":{"kelclass":"newobj","text":"p inside","id":"obj-1","patching_rect":[20,20,60,22],
         "patcher":{"rect":[450,100,300,200],"boxes":[],"lines":[]}}}],"lines":[]}})");
    ASSERT_NE(p, nullptr);
    made.push_back(p);
    auto* inside = (t_jpatcher*)jbox_get_object(jpatcher_getboxfromid(p, sym("obj-1")));
    ASSERT_TRUE(jpatcher_is_patcher((t_object*)inside));
    for (t_jpatcher* q : {p, inside}) {
        object_method(q, sym("vis"));
        ASSERT_TRUE(xdisplay::pump_until([&] { return view(q) && top(q) && top(q)->isVisible(); })) << "a window shows";
    }
    ASSERT_EQ(jwind_getcount(), before + 2);
    windowlist_hidesubwindows();
    xdisplay::pump(100);
    EXPECT_TRUE(top(p)->isVisible()) << "the top-level patcher's window stays";
    EXPECT_TRUE(!view(inside) || !top(inside) || !top(inside)->isVisible()) << "the subpatcher's window is hidden";
    t_class* c = class_findbyname(sym("nobox"), sym("jwind"));
    ASSERT_NE(c, nullptr);
    method closeall = class_method(c, sym("closeall"));
    ASSERT_NE(closeall, nullptr);
    // Whatever asks to be saved is answered Don't Save.
    setenv("KEL_TEST_DIALOGS", "button3", 1);
    EXPECT_EQ(((long (*)(void))closeall)(), 0);
    xdisplay::pump(100);
    EXPECT_EQ(jwind_getcount(), before) << "no window is left";
    made.clear();   // closing the last window freed the patcher
}
