// Plug-in editor windows on a real display, in Kel's plain window and as window objects
// of the window layer: the first "openeditor" places the window at its default corner, a
// second one moves it, and closing it the way a window manager does when the person
// clicks its close button makes the wrapper notify and forget it.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/kel_path.h"
#include "media/audio/kel_audio.h"
#include "tests/app/xdisplay.h"
#include "ui/windows/kel_windows.h"
#include "tests/media/audio/toolkit/audio_env.h"

using audiotest::call;

namespace {

const char* const kOverdrive = "http://drobilla.net/plugins/mda/Overdrive";

std::string output_of(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

// The window a person would find by its title.
unsigned long find_window(const std::string& title) {
    std::string ids = output_of("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
    return ids.empty() ? 0 : std::stoul(ids);
}

bool window_at(unsigned long id, int* x, int* y) {
    std::string g = output_of("xdotool getwindowgeometry " + std::to_string(id) + " 2>/dev/null");
    auto at = g.find("Position: ");
    return at != std::string::npos && std::sscanf(g.c_str() + at, "Position: %d,%d", x, y) == 2;
}

// What a window manager sends when the close button of the title bar is clicked.
void press_close_button(unsigned long id) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = id;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, id, False, NoEventMask, &ev);
    XFlush(d);
    XCloseDisplay(d);
}

// A window manager names its protocols before any window asks for them; without one the
// toolkit would find no close protocol. This connection stands in for it until exit.
Display* const g_wm = [] {
    Display* d = std::getenv("KEL_XVFB_CHILD") && std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
    if (d) {
        XInternAtom(d, "WM_PROTOCOLS", False);
        XInternAtom(d, "WM_DELETE_WINDOW", False);
        XSync(d, False);
    }
    return d;
}();

// Distinct colours on a grid of the window's pixels, as the screenshot shows them.
int painted(unsigned long id, const std::string& shot) {
    xdisplay::run({"import", "-window", std::to_string(id), shot});
    juce::Image img = juce::ImageFileFormat::loadFrom(juce::File(shot));
    if (!img.isValid()) return 0;
    int distinct = 0;
    juce::Colour first = img.getPixelAt(2, 2);
    for (int py = 0; py < img.getHeight(); py += 4)
        for (int px = 0; px < img.getWidth(); px += 4)
            if (img.getPixelAt(px, py) != first) distinct++;
    return distinct;
}

t_object* make_overdrive() {
    short lv2 = path_new_fromposix("/usr/lib/lv2");
    return static_cast<t_object*>(object_new(gensym("nobox"), gensym("jpluginwrapper"), gensym("LV2"), "mda.lv2",
                                             reinterpret_cast<void*>(static_cast<intptr_t>(lv2)), nullptr, kOverdrive,
                                             nullptr));
}

struct t_client {
    t_object ob;
    long closings;
};
t_class* g_client = nullptr;
void client_notify(t_client* x, t_symbol*, t_symbol* msg, void*, void*) {
    if (msg == gensym("windowclosing")) x->closings++;
}
t_client* client_new() {
    if (!g_client) {
        g_client = class_new("audiotest_client", nullptr, nullptr, sizeof(t_client), nullptr, 0, 0);
        class_addmethod(g_client, reinterpret_cast<method>(client_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), g_client);
    }
    return static_cast<t_client*>(object_alloc(g_client));
}

// Which host shows the editors.
struct EditorHost {
    const char* name;
    void (*install)();
    int x, y;       // where "openeditor" without a place puts the window
    long windows;   // window objects while the editor is open
};
void plain_host() { jpluginwrapper_seteditorhost(nullptr); }
const EditorHost kHosts[] = {
    {"PlainWindow", plain_host, 100, 100, 0},
    {"KelWindow", kel_windows_install_editorhost, 100, 100, 1},
};

void PrintTo(const EditorHost& h, std::ostream* os) { *os << h.name; }

// The window objects of the window layer's list.
long window_objects() {
    long n = 0;
    jwind_iterate([](t_object*, void* arg, t_object*) -> long { return ++*static_cast<long*>(arg), 0; }, &n);
    return n;
}

class PluginEditorWindow : public ::testing::TestWithParam<EditorHost> {};

TEST_P(PluginEditorWindow, OpensMovesAndClosesAsAPersonSeesIt) {
    KEL_NEEDS_DISPLAY((std::string("Hosts/PluginEditorWindow.OpensMovesAndClosesAsAPersonSeesIt/") + GetParam().name).c_str());
    const EditorHost& host = GetParam();
    host.install();
    if (!juce::File("/usr/lib/lv2/mda.lv2/Overdrive.so").existsAsFile()) GTEST_SKIP() << "needs mda-lv2";
    t_object* x = make_overdrive();
    ASSERT_NE(x, nullptr);
    t_client* client = client_new();
    object_attach_byptr(client, x);
    const char* name = nullptr;
    call<void>(x, "getpluginname", &name);
    ASSERT_NE(name, nullptr);
    const std::string title = name;

    EXPECT_EQ(call<long>(x, "openeditor", 0L, 0L, 0L), 0);
    unsigned long id = 0;
    ASSERT_TRUE(xdisplay::pump_until([&] { return (id = find_window(title)) != 0; }, 10000)) << "no window " << title;
    int wx = -1, wy = -1;
    ASSERT_TRUE(xdisplay::pump_until([&] { return window_at(id, &wx, &wy) && wx == host.x && wy == host.y; }, 5000))
        << "at " << wx << "," << wy;
    EXPECT_EQ(window_objects(), host.windows);
    juce::Component* editor = nullptr;
    call<void>(x, "getcomponent", &editor);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isShowing());
    double rect[4] = {};
    ASSERT_EQ(object_attr_getdouble_array(x, gensym("windowrect"), 4, rect), 4);
    EXPECT_EQ(rect[0], host.x);
    EXPECT_EQ(rect[1], host.y);
    EXPECT_GT(rect[2], 1);
    // The window fits the editor.
    EXPECT_EQ(editor->getScreenBounds().getTopLeft(), juce::Point<int>(host.x, host.y));

    // A second "openeditor" moves the same window and brings it forward.
    EXPECT_EQ(call<long>(x, "openeditor", 0L, 300L, 200L), 0);
    ASSERT_TRUE(xdisplay::pump_until([&] { return window_at(id, &wx, &wy) && wx == 300 && wy == 200; }, 5000))
        << "at " << wx << "," << wy;
    EXPECT_EQ(find_window(title), id) << "still one window";

    const std::string shot = audiotest::scratch("shots", nullptr) + "/editor.png";
    // The editor fills the window: its sliders are drawn, not an empty background.
    EXPECT_TRUE(xdisplay::pump_until([&] { return painted(id, shot) > 50; }, 10000));

    // The person closes the window.
    press_close_button(id);
    ASSERT_TRUE(xdisplay::pump_until([&] { return client->closings == 1; }, 5000));
    ASSERT_TRUE(xdisplay::pump_until([&] { return find_window(title) == 0; }, 5000));
    editor = reinterpret_cast<juce::Component*>(1);
    call<void>(x, "getcomponent", &editor);
    EXPECT_EQ(editor, nullptr) << "the wrapper forgot the window";
    EXPECT_EQ(window_objects(), 0);
    ASSERT_EQ(object_attr_getdouble_array(x, gensym("windowrect"), 4, rect), 4);
    EXPECT_EQ(rect[2], 500);

    // Opened again, then closed by the wrapper: no notification, and freeing is clean.
    call<long>(x, "openeditor", 0L, 0L, 0L);
    ASSERT_TRUE(xdisplay::pump_until([&] { return find_window(title) != 0; }, 10000));
    call<void>(x, "closeeditor");
    ASSERT_TRUE(xdisplay::pump_until([&] { return find_window(title) == 0; }, 5000));
    EXPECT_EQ(client->closings, 1);
    EXPECT_EQ(window_objects(), 0);
    call<long>(x, "openeditor", 0L, 0L, 0L);
    object_detach_byptr(client, x);
    object_free(x);   // closes the open window first
    EXPECT_TRUE(xdisplay::pump_until([&] { return find_window(title) == 0; }, 5000));
    EXPECT_EQ(window_objects(), 0);
    object_free(client);
    jpluginwrapper_seteditorhost(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Hosts, PluginEditorWindow, ::testing::ValuesIn(kHosts),
                         [](const ::testing::TestParamInfo<EditorHost>& i) { return std::string(i.param.name); });

TEST(PluginEditorView, ShowsTheGenericEditorAndItsScrollBarsAsSet) {
    KEL_NEEDS_DISPLAY("PluginEditorView.ShowsTheGenericEditorAndItsScrollBarsAsSet");
    if (!juce::File("/usr/lib/lv2/mda.lv2/Overdrive.so").existsAsFile()) GTEST_SKIP() << "needs mda-lv2";
    t_object* x = make_overdrive();
    ASSERT_NE(x, nullptr);
    auto* view = static_cast<t_object*>(call<void*>(x, "geteditor"));
    ASSERT_NE(view, nullptr);
    juce::Component* c = nullptr;
    call<void>(view, "patchercomponent", &c);
    auto* vp = dynamic_cast<juce::Viewport*>(c);
    ASSERT_NE(vp, nullptr);
    EXPECT_NE(dynamic_cast<juce::GenericAudioProcessorEditor*>(vp->getViewedComponent()), nullptr);
    t_atom one;
    atom_setlong(&one, 1);
    object_attr_setvalueof(view, gensym("enablehscroll"), 1, &one);
    EXPECT_TRUE(vp->isHorizontalScrollBarShown());
    EXPECT_FALSE(vp->isVerticalScrollBarShown());
    EXPECT_EQ(object_attr_getchar(view, gensym("enablehscroll")), 1);
    // Embedded in a parent, scrolled, and freed: the parent no longer holds it.
    juce::Component parent;
    parent.setSize(120, 60);
    vp->setSize(120, 60);
    parent.addAndMakeVisible(vp);
    call<void>(view, "updateoffset", 0.0, 7.9);
    EXPECT_EQ(vp->getViewPositionY(), std::min(7, vp->getViewedComponent()->getHeight() - 60));
    object_free(view);
    EXPECT_EQ(parent.getNumChildComponents(), 0);
    object_free(x);
}

} // namespace
