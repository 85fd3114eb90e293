// The "jglbox" native window of a box on a virtual display: outside code fills the window
// red through Xlib and the screen shows red where the box stands, also after the box moves;
// without a view its messages do nothing; a second view without the first's freeing says so.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/xdisplay.h"
#include "tests/patcher/patcher_env.h"
#include "tests/ui/view/view_fixture.h"
#include "ui/widgets/controls/kel_jglbox_juce.h"

using namespace viewtest;

// What an external's renderer does: fills its window red through its own connection; and
// whether the screen's pixel is pure red enough (xlibpixels.cpp, apart from the toolkit's names).
void fill_red(unsigned long window);
bool red_at(int x, int y);
void window_on_screen(unsigned long window, int* x, int* y, int* w, int* h);

namespace {

const char* const kPatcher =
    "{\"patcher\":{\"rect\":[0,0,300,200],\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print gl\",\"id\":\"obj-1\","
    "\"patching_rect\":[40,40,100,60]}}],\"lines\":[]}}";

class JGLBox : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        jglbox_initclass();
        show(kPatcher, 300, 200);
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
    xdisplay::pump(200);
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
    object_method(gl, gensym("freepatcherview"), view);
}

} // namespace
