// A canvas in a window on a virtual display, used as a person would: a click on the
// empty canvas and ctrl+E switch a locked patcher to editing and back; the screenshot
// shows the grid only while editing.
#if defined(JUCE_STANDALONE_APPLICATION)
#include "tests/app/xdisplay.h"
#include "tests/ui/view/view_fixture.h"

#include <string>
#include <unistd.h>

using namespace viewtest;

namespace {

// Grid marks in a screen rectangle of the picture: pixels that differ from its first one.
int marks(const juce::Image& shot, juce::Rectangle<int> r) {
    juce::Colour base = shot.getPixelAt(r.getX() + 1, r.getY() + 1);
    int n = 0;
    for (int y = r.getY(); y < r.getBottom(); y++)
        for (int x = r.getX(); x < r.getRight(); x++) n += !near(shot.getPixelAt(x, y), base, 12);
    return n;
}

juce::Image screenshot(const std::string& path) {
    juce::File(path).deleteFile();
    xdisplay::run({"import", "-window", "root", path});
    return juce::ImageFileFormat::loadFrom(juce::File(path));
}

class CanvasX : public CanvasTest {};

} // namespace

TEST_F(CanvasX, CtrlETogglesEditingOnTheScreen) {
    KEL_NEEDS_DISPLAY("CanvasX.CtrlETogglesEditingOnTheScreen");
    show(fixture_text(true), 400, 300);
    juce::DocumentWindow w("KelCanvasTest", juce::Colours::darkgrey, 0);
    w.setUsingNativeTitleBar(true);
    w.setContentNonOwned(kelview::componentOf(view), true);
    w.setTopLeftPosition(60, 60);
    w.setVisible(true);
    juce::Component* c = kelview::componentOf(view);
    ASSERT_TRUE(xdisplay::pump_until([&] { return c->isShowing(); }));
    xdisplay::pump(300);
    // An empty corner of the canvas, far from every box.
    juce::Point<int> empty = c->localPointToGlobal(juce::Point<int>(330, 230));
    juce::Rectangle<int> area = c->localAreaToGlobal(juce::Rectangle<int>(300, 200, 60, 60));
    std::string shotPath = std::string(KEL_TEST_BINARY_DIR_VALUE) + "/tests/canvas_x_" + std::to_string(getpid()) + ".png";
    juce::Image locked = screenshot(shotPath);
    ASSERT_TRUE(locked.isValid());
    EXPECT_EQ(marks(locked, area), 0) << "a locked canvas shows a grid";
    xdisplay::run({"xdotool", "mousemove", std::to_string(empty.x), std::to_string(empty.y), "click", "1"});
    xdisplay::pump(200);
    xdisplay::run({"xdotool", "key", "ctrl+e"});
    ASSERT_TRUE(xdisplay::pump_until([&] { return patcherview_get_locked(view) == 0; })) << "ctrl+E did not unlock";
    EXPECT_EQ(jpatcher_get_locked(patcher), 0);
    xdisplay::pump(300);
    juce::Image editing = screenshot(shotPath);
    ASSERT_TRUE(editing.isValid());
    EXPECT_GT(marks(editing, area), 8) << "no grid while editing";
    xdisplay::run({"xdotool", "key", "ctrl+e"});
    ASSERT_TRUE(xdisplay::pump_until([&] { return patcherview_get_locked(view) == 1; })) << "ctrl+E did not lock again";
    w.setContentNonOwned(nullptr, false);
}
#endif
