// A resize handle on a real display, driven as a person would: the pointer that
// reaches the handle shows the layout hint and the action's cursor, and a press and
// release on it reach the canvas as a resize of the handle's action mode.
#include "patcher/kel_boxsizing.h"
#include "tests/app/xdisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stands in for the canvas with no box and no border at a fixed zoom of 2, and records what the
// handle sends it.
struct ScreenHost : kel::BoxSizingHost {
    juce::Component boxComp, layer;
    std::vector<std::string> calls;
    juce::Component& boxComponent() override { return boxComp; }
    t_jbox* box() override { return nullptr; }
    t_object* view() override { return nullptr; }
    // Has to match the factor in canvasToLayer, or the square's size and its position on the layer
    // would follow different scales.
    double zoomFactor() override { return 2; }
    double margin() override { return 0; }
    juce::Rectangle<double> worldRect() override { return boxComp.getBounds().toDouble(); }
    juce::Point<double> worldToCanvas(juce::Point<double> p) override { return p; }
    juce::Component* hideWhenDraggingLayer() override { return &layer; }
    juce::Rectangle<int> canvasToLayer(juce::Rectangle<double> r) override { return (r * 2.0).getSmallestIntegerContainer(); }
    bool presentation() override { return false; }
    void boxMouseDown(const juce::MouseEvent&, long hit, long mode) override {
        calls.push_back("down " + std::to_string(hit) + " " + std::to_string(mode));
    }
    void boxMouseDrag(const juce::MouseEvent&) override { calls.push_back("drag"); }
    void boxMouseUp(const juce::MouseEvent&) override { calls.push_back("up"); }
    void showHint(const char* set, const char* name) override { calls.push_back(std::string("hint ") + set + " " + name); }
    void clearHint() override { calls.push_back("clear"); }
    // Looks for an exact entry anywhere in the record, since a real pointer may cause further
    // calls, such as drags, between the expected ones.
    bool heard(const std::string& what) const {
        for (auto& c : calls)
            if (c == what) return true;
        return false;
    }
};

} // namespace

TEST(BoxSizingX, APersonPressesAHandle) {
    KEL_NEEDS_DISPLAY("BoxSizingX.APersonPressesAHandle");
    // JUCE counts a process as a standalone application once this pointer is set. It returns null
    // because the test needs no application object.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    // Declared before the host and the handle, so the components are destroyed first and JUCE's
    // GUI shuts down last.
    juce::ScopedJuceInitialiser_GUI gui;
    ScreenHost host;
    host.layer.setBounds(100, 100, 400, 300);
    host.layer.setOpaque(true);
    host.layer.addToDesktop(0);
    host.layer.setVisible(true);
    host.boxComp.setBounds(50, 40, 60, 20);   // canvas units; the layer shows them twice as large
    kel::BoxSizingComponent handle(host, kel::SizingRight, kel::SizingBottomRight);
    // The box's corner is at 110,60, so the square of 8 starts at 106,56, and doubling gives
    // 212,112 with a side of 16.
    EXPECT_EQ(handle.getBounds(), juce::Rectangle<int>(212, 112, 16, 16));
    // The windows appear asynchronously, so the screen position is read only after both components
    // report that they are showing.
    ASSERT_TRUE(xdisplay::pump_until([&] { return host.layer.isShowing() && handle.isShowing(); }));
    xdisplay::pump(200);
    // Taken from the handle's real screen bounds instead of being computed from the layer's
    // 100,100, so the pointer still finds it if the window ends up elsewhere.
    juce::Point<int> c = handle.getScreenBounds().getCentre();
    xdisplay::run({"xdotool", "mousemove", std::to_string(c.x), std::to_string(c.y)});
    EXPECT_TRUE(xdisplay::pump_until([&] { return host.heard("hint jpatcher growbox"); })) << "the hint on entering";
    // Presses and releases the left button where the pointer already is, so the canvas should hear
    // both "down" and "up".
    xdisplay::run({"xdotool", "click", "1"});
    // The release comes after the press, so once "up" has been recorded the "down" can be checked
    // without waiting again.
    EXPECT_TRUE(xdisplay::pump_until([&] { return host.heard("up"); }));
    EXPECT_TRUE(host.heard("down 4 3")) << "a resize (hit 4) of the right edge";
    EXPECT_EQ(handle.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::LeftRightResizeCursor));
    // This point lies outside the layer, which was placed at 100,100, so the pointer leaves the
    // handle.
    xdisplay::run({"xdotool", "mousemove", "20", "20"});
    EXPECT_TRUE(xdisplay::pump_until([&] { return host.heard("clear"); })) << "the hint goes when the pointer leaves";
    host.layer.removeFromDesktop();
}
