// The pointer hidden while typing, on a display of its own (the pointer is moved): asked
// twice it hides once, a move of 3 pixels keeps it hidden, 4 pixels shows it, and a press
// shows it at once.
#if defined(JUCE_STANDALONE_APPLICATION)
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/platform/kel_platformui.h"
#include "tests/app/xdisplay.h"
#include "tests/ui/widgets/listbox_fixture.h"
#include "ui/widgets/fields/kel_smallwidgets.h"

using kel::widgets::MouseHider;

namespace {

juce::MouseEvent anEvent() {
    juce::Component* none = nullptr;
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys(), 0, 0, 0, 0, 0, none,
                            none, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
}

void pointerTo(int x, int y) {
    juce::Desktop::setMousePosition({x, y});
    xdisplay::pump_until([&] { return juce::Desktop::getMousePosition() == juce::Point<int>(x, y); }, 2000);
}

} // namespace

TEST(MouseHiderX, HidesOnceAndShowsWhenTheMouseMovesMoreThanThreePixels) {
    KEL_NEEDS_DISPLAY("MouseHiderX.HidesOnceAndShowsWhenTheMouseMovesMoreThanThreePixels");
    keltest::toolkit();
    MouseHider* h = MouseHider::getInstance();
    ASSERT_EQ(h, MouseHider::getInstance()) << "one instance";
    pointerTo(200, 200);
    ASSERT_EQ(cocoa_utils_cursorhidden(), 0);
    h->hideUntilMouseMoves();
    h->hideUntilMouseMoves();
    EXPECT_TRUE(h->isHidden());
    EXPECT_EQ(cocoa_utils_cursorhidden(), 1);
    // One show undoes it: it was hidden once, not twice.
    pointerTo(203, 200);
    h->mouseMove(anEvent());
    EXPECT_TRUE(h->isHidden()) << "3 pixels keep it hidden";
    pointerTo(204, 200);
    h->mouseMove(anEvent());
    EXPECT_FALSE(h->isHidden()) << "4 pixels show it";
    EXPECT_EQ(cocoa_utils_cursorhidden(), 0);
    // A press shows it whatever the distance.
    h->hideUntilMouseMoves();
    EXPECT_EQ(cocoa_utils_cursorhidden(), 1);
    h->mouseDown(anEvent());
    EXPECT_FALSE(h->isHidden());
    EXPECT_EQ(cocoa_utils_cursorhidden(), 0);
    // A real move on the display reaches it as a global mouse listener.
    h->hideUntilMouseMoves();
    juce::Component target;
    target.setBounds(100, 100, 300, 300);
    target.addToDesktop(0);
    target.setVisible(true);
    xdisplay::pump(200);
    xdisplay::run({"xdotool", "mousemove", "260", "260"});
    EXPECT_TRUE(xdisplay::pump_until([&] { return !h->isHidden(); }, 3000)) << "a real move showed the pointer";
    EXPECT_EQ(cocoa_utils_cursorhidden(), 0);
}
#endif
