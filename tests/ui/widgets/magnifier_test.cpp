// The magnifier's lens window laid out and hit-tested without a screen: the clip circle,
// the settings button's place from the window's size, and the lens letting points through
// while the search for what lies under it runs.
#if defined(JUCE_STANDALONE_APPLICATION)
#include "ui/widgets/popups/kel_magnifier_juce.h"

#include <gtest/gtest.h>

#include <string>

namespace keltest {
void toolkit();
}

namespace {

using kel::widgets::PatcherMagnifierComponent;

TEST(MagnifierLayout, TheSettingsButtonAndTheClipFollowTheWindowsSize) {
    keltest::toolkit();
    PatcherMagnifierComponent lens(nullptr);
    struct Case {
        int w, h;
        juce::Rectangle<int> button;
    } cases[] = {{200, 200, {171, 171, 14, 14}}, {300, 300, {256, 256, 22, 22}}, {200, 100, {192, 92, 4, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        lens.setSize(c.w, c.h);
        EXPECT_EQ(lens.settingsButton.getBounds(), c.button);
        // The clip circle sits 5 in from every edge, and the lens covers the window.
        EXPECT_EQ(lens.clipPath.getBounds(), juce::Rectangle<float>(5, 5, (float)c.w - 10, (float)c.h - 10));
        EXPECT_EQ(lens.lens.getBounds(), lens.getLocalBounds());
        EXPECT_TRUE(lens.lens.hitTest(c.w / 2, c.h / 2));
        EXPECT_FALSE(lens.lens.hitTest(1, 1)) << "a corner outside the circle";
    }
}

TEST(MagnifierLayout, TheWindowTakesEveryPointUnlessMadeTransparentForTheSearch) {
    keltest::toolkit();
    PatcherMagnifierComponent lens(nullptr);
    EXPECT_TRUE(lens.hitTest(1, 1));
    lens.setWindowIsTransparentToHitTest(true);
    EXPECT_FALSE(lens.hitTest(100, 100));
    lens.setWindowIsTransparentToHitTest(false);
    EXPECT_TRUE(lens.hitTest(100, 100));
}

} // namespace
#endif
