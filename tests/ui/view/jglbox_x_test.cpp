// The "jglbox" native window of a box on a virtual display: outside code fills the window
// red through Xlib and the screen shows red where the box stands, also after the box moves;
// without a view its messages do nothing; a second view without the first's freeing says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/xdisplay.h"
#include "tests/patcher/patcher_env.h"
#include "tests/ui/view/view_fixture.h"
#include "ui/widgets/controls/kel_jglbox_juce.h"
#include "ui/widgets/controls/kel_kelnsview.h"

using namespace viewtest;

// What an external's renderer does: fills its window red through its own connection; and
// whether the screen's pixel is pure red enough (xlibpixels.cpp, apart from the toolkit's names).
void fill_red(unsigned long window);
bool red_at(int x, int y);
void window_on_screen(unsigned long window, int* x, int* y, int* w, int* h);
unsigned long window_parent(unsigned long window);
unsigned long window_under_pointer();
unsigned long listening_window(int x, int y, int w, int h);
void map_window(unsigned long window);
void destroy_window(unsigned long window);
bool window_exists(unsigned long window);
int heard_press(unsigned long window, int ms, unsigned long* from);
bool window_viewable(unsigned long window);

namespace {

const char* const kPatcher =
    "{\"patcher\":{\"rect\":[0,0,300,200],\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print gl\",\"id\":\"obj-1\","
    "\"patching_rect\":[40,40,100,60]}}],\"lines\":[]}}";

// A box whose object records the presses it hears; its "boxcontextmenu" answer 1 makes a
// locked context click the menu's.
struct GLMenu {
    t_jbox box;
};
t_class* s_glmenu = nullptr;
std::vector<std::string> s_heard;
void* glmenu_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (GLMenu*)object_alloc(s_glmenu);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 0, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    jbox_ready(&x->box);
    return x;
}
void glmenu_free(GLMenu* x) { jbox_free(&x->box); }
void* glmenu_context(GLMenu*, t_object*, t_pt, long) {
    s_heard.push_back("boxcontextmenu");
    return (void*)1;
}
void glmenu_down(GLMenu*, t_object*, t_pt, long) { s_heard.push_back("mousedown"); }
void glmenu_class() {
    if (s_glmenu) return;
    s_glmenu = class_new("kvtest_glmenu", (method)glmenu_new, (method)glmenu_free, sizeof(GLMenu), nullptr, A_GIMME, 0);
    jbox_initclass(s_glmenu, 0);
    class_addmethod(s_glmenu, (method)glmenu_context, "boxcontextmenu", A_CANT, 0);
    class_addmethod(s_glmenu, (method)glmenu_down, "mousedown", A_CANT, 0);
    class_register(gensym("box"), s_glmenu);
}
const char* const kLockedPatcher =
    "{\"patcher\":{\"rect\":[0,0,300,200],\"locked\":1,\"boxes\":[{\"box\":{\"kelclass\":\"kvtest_glmenu\",\"id\":\"obj-1\","
    "\"patching_rect\":[40,40,100,60]}}],\"lines\":[]}}";

class JGLBox : public CanvasTest {
protected:
    virtual const char* text() const { return kPatcher; }
    void SetUp() override {
        CanvasTest::SetUp();
        jglbox_initclass();
        glmenu_class();
        s_heard.clear();
        show(text(), 300, 200);
        b = box("obj-1");
        ASSERT_NE(b, nullptr);
        gl = (t_jglbox*)object_new(gensym("nobox"), gensym("jglbox"), b);
        ASSERT_NE(gl, nullptr);
    }
    void TearDown() override {
        if (window) {
            window->clearContentComponent();
            window.reset();
        }
        if (gl) object_free(gl);
        CanvasTest::TearDown();
    }
    t_jbox* b = nullptr;
    t_jglbox* gl = nullptr;
    std::unique_ptr<juce::DocumentWindow> window;
};

TEST_F(JGLBox, WithoutAViewItsMessagesDoNothing) {
    EXPECT_EQ(object_new(gensym("nobox"), gensym("jglbox"), nullptr), nullptr) << "no box, no object";
    void* native = (void*)0x1;
    object_method(gl, gensym("nativewindow"), &native);
    EXPECT_EQ(native, (void*)0x1) << "left as it was";
    t_rect r{1, 2, 3, 4};
    object_method(gl, gensym("setvisible"), (void*)1);
    object_method(gl, gensym("setrect"), &r);
    EXPECT_EQ(gl->component, nullptr);
}

TEST_F(JGLBox, ASecondViewWithoutFreeingTheFirstSaysSoAndReplacesIt) {
    kptest::Capture cap;
    object_method(gl, gensym("newpatcherview"), view);
    GLBoxComponent* first = gl->component;
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->isVisible()) << "hidden until told";
    EXPECT_FALSE(cap.has("GLBoxComponent should be NULL"));
    object_method(gl, gensym("newpatcherview"), view);
    EXPECT_TRUE(cap.has("ERROR GLBoxComponent should be NULL")) << cap.all();
    EXPECT_NE(gl->component, first);
    object_method(gl, gensym("freepatcherview"), view);
    EXPECT_EQ(gl->component, nullptr);
}

TEST_F(JGLBox, RedDrawnThroughXlibShowsAtTheBoxAndFollowsItsMove) {
    KEL_NEEDS_DISPLAY("JGLBox.RedDrawnThroughXlibShowsAtTheBoxAndFollowsItsMove");
    window = std::make_unique<juce::DocumentWindow>("jglbox", juce::Colours::white, 0, true);
    window->setUsingNativeTitleBar(true);
    window->setContentNonOwned(kelview::componentOf(view), true);
    window->setTopLeftPosition(60, 70);
    window->setVisible(true);
    ASSERT_TRUE(xdisplay::pump_until([&] { return kelview::componentOf(view)->isShowing(); }));
    object_method(gl, gensym("newpatcherview"), view);
    ASSERT_NE(gl->component, nullptr);
    object_method(gl, gensym("setvisible"), (void*)1);
    ASSERT_TRUE(xdisplay::pump_until([&] { return gl->component->isShowing(); }));
    void* native = nullptr;
    object_method(gl, gensym("nativewindow"), &native);
    ASSERT_NE(native, nullptr);
    ASSERT_TRUE(xdisplay::pump_until([&] { return window_viewable((unsigned long)(uintptr_t)native); }));
    fill_red((unsigned long)(uintptr_t)native);
    juce::Point<int> c = gl->component->getScreenBounds().getCentre();
    EXPECT_TRUE(xdisplay::pump_until([&] { return red_at(c.x, c.y); })) << "red at the box " << c.x << "," << c.y;
    EXPECT_FALSE(red_at(c.x + 150, c.y)) << "and not beside it";
    // The box moves 100 to the right: the window goes with it and is drawn again there.
    jbox_set_patching_position(b, 140, 40);
    xdisplay::pump(300);
    juce::Point<int> moved = gl->component->getScreenBounds().getCentre();
    EXPECT_EQ(moved.x - c.x, 100);
    int wx, wy, ww, wh;
    window_on_screen((unsigned long)(uintptr_t)native, &wx, &wy, &ww, &wh);
    juce::Rectangle<int> sb = gl->component->getScreenBounds();
    EXPECT_EQ(juce::Rectangle<int>(wx, wy, ww, wh), sb) << "the native window lies over the component";
    fill_red((unsigned long)(uintptr_t)native);
    EXPECT_TRUE(xdisplay::pump_until([&] { return red_at(moved.x, moved.y); })) << "red where the box went";
    // Hidden, the window takes what was drawn on it away; shown again, it can be drawn on.
    object_method(gl, gensym("setvisible"), (void*)0);
    EXPECT_TRUE(xdisplay::pump_until([&] { return !red_at(moved.x, moved.y); })) << "red over a hidden box";
    EXPECT_FALSE(window_viewable((unsigned long)(uintptr_t)native));
    object_method(gl, gensym("setvisible"), (void*)1);
    ASSERT_TRUE(xdisplay::pump_until([&] { return window_viewable((unsigned long)(uintptr_t)native); }));
    fill_red((unsigned long)(uintptr_t)native);
    EXPECT_TRUE(xdisplay::pump_until([&] { return red_at(moved.x, moved.y); })) << "red once shown again";
    object_method(gl, gensym("freepatcherview"), view);
}

// The plain native window alone, in a window of the test's own that hears presses: made
// 100 by 100 inside it, it keeps no press for itself, so the right press (and any other)
// reaches the window it lies in; it goes with its object.
TEST(KelNSViewWindow, MadeHundredSquareInsideItsParentAndHandsEveryPressOn) {
    KEL_NEEDS_DISPLAY("KelNSViewWindow.MadeHundredSquareInsideItsParentAndHandsEveryPressOn");
    unsigned long parent = listening_window(300, 300, 240, 240);
    ASSERT_NE(parent, 0u);
    auto nsview = std::make_unique<KelNSView>(parent);
    unsigned long w = nsview->window();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(window_parent(w), parent);
    int x, y, width, height;
    window_on_screen(w, &x, &y, &width, &height);
    EXPECT_EQ(juce::Rectangle<int>(x, y, width, height), juce::Rectangle<int>(300, 300, 100, 100));
    map_window(w);
    for (int button : {3, 1}) {
        SCOPED_TRACE(button);
        xdisplay::xdo({"mousemove", "350", "350", "sleep", "0.1"});
        ASSERT_TRUE(xdisplay::pump_until([&] { return window_under_pointer() == w; }));
        xdisplay::xdo({"click", std::to_string(button)});
        unsigned long from = 0;
        EXPECT_EQ(heard_press(parent, 3000, &from), button);
        EXPECT_EQ(from, w) << "the press started in the native window";
    }
    // Outside it, the parent hears the press as its own.
    xdisplay::xdo({"mousemove", "500", "500", "sleep", "0.1", "click", "3"});
    unsigned long from = 1;
    EXPECT_EQ(heard_press(parent, 3000, &from), 3);
    EXPECT_EQ(from, 0u);
    nsview.reset();
    EXPECT_FALSE(window_exists(w));
    destroy_window(parent);
}

TEST(KelNSViewWindow, WithoutAParentThereIsNoWindow) {
    KelNSView none(0);
    EXPECT_EQ(none.window(), 0u);
}

class JGLBoxLocked : public JGLBox {
protected:
    const char* text() const override { return kLockedPatcher; }
};

// In a locked view: the native window lies in the toolkit's embedding window of the box's
// component, and a right press on it reaches the box as a press of its own (a context
// click its object is asked about), a left press as a plain press.
TEST_F(JGLBoxLocked, APressOnTheNativeWindowReachesTheBox) {
    KEL_NEEDS_DISPLAY("JGLBoxLocked.APressOnTheNativeWindowReachesTheBox");
    window = std::make_unique<juce::DocumentWindow>("jglbox", juce::Colours::white, 0, true);
    window->setUsingNativeTitleBar(true);
    window->setContentNonOwned(kelview::componentOf(view), true);
    window->setTopLeftPosition(60, 70);
    window->setVisible(true);
    ASSERT_TRUE(xdisplay::pump_until([&] { return kelview::componentOf(view)->isShowing(); }));
    object_method(gl, gensym("newpatcherview"), view);
    ASSERT_NE(gl->component, nullptr);
    object_method(gl, gensym("setvisible"), (void*)1);
    ASSERT_TRUE(xdisplay::pump_until([&] { return gl->component->isShowing(); }));
    void* native = nullptr;
    object_method(gl, gensym("nativewindow"), &native);
    unsigned long w = (unsigned long)(uintptr_t)native;
    ASSERT_NE(w, 0u);
    // Inside the embedding window, which lies in the view's own window.
    unsigned long peer = (unsigned long)(uintptr_t)gl->component->getPeer()->getNativeHandle();
    EXPECT_NE(window_parent(w), peer);
    EXPECT_EQ(window_parent(window_parent(w)), peer);
    juce::Rectangle<int> sb = gl->component->getScreenBounds();
    ASSERT_TRUE(xdisplay::pump_until([&] {
        int x, y, ww, wh;
        window_on_screen(w, &x, &y, &ww, &wh);
        return juce::Rectangle<int>(x, y, ww, wh) == sb;
    })) << "sized to the component";
    juce::Point<int> c = sb.getCentre();
    xdisplay::xdo({"mousemove", std::to_string(c.x), std::to_string(c.y), "sleep", "0.1"});
    ASSERT_TRUE(xdisplay::pump_until([&] { return window_under_pointer() == w; }));
    xdisplay::xdo({"click", "3"});
    EXPECT_TRUE(xdisplay::pump_until([&] { return !s_heard.empty(); }));
    xdisplay::pump(200);
    EXPECT_EQ(s_heard, std::vector<std::string>{"boxcontextmenu"}) << "the press is the menu's";
    s_heard.clear();
    xdisplay::xdo({"click", "1"});
    EXPECT_TRUE(xdisplay::pump_until([&] { return !s_heard.empty(); }));
    EXPECT_EQ(s_heard, std::vector<std::string>{"mousedown"});
    object_method(gl, gensym("freepatcherview"), view);
}

} // namespace
