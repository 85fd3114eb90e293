// The "panel" box: its fill inside its border, the border's width and colour and the
// rounding of its corners, probed in a painted patcher; a patcher holding panels saves
// and reloads to the same text.
#include "tests/help/docs_support.h"

#include <gtest/gtest.h>

using namespace docstest;

namespace {

// Builds the text of a patcher with four panels, pairing border 1 or 4 with rounded 0 or 8, and
// checks it in two ways. One test shows and paints it, then compares single pixels with the colour
// expected there. The other loads it, saves it, reloads the saved text and saves once more. A
// panel's x is its left edge, the tail of its id and the number by which the probes find it, so
// the positions here and in the probe table must change together.
std::string panels() {
    std::string boxes;
    struct P {
        int border, rounded, x;
    } ps[] = {{1, 0, 10}, {4, 0, 110}, {1, 8, 210}, {4, 8, 310}};
    for (const P& p : ps) {
        if (!boxes.empty()) boxes += ",";
        boxes += "{\"box\":{\"kelclass\":\"panel\",\"id\":\"p" + std::to_string(p.x) + "\",\"border\":" +
                 std::to_string(p.border) + ",\"rounded\":" + std::to_string(p.rounded) +
                 ",\"bgcolor\":[1.0,0.0,0.0,1.0],\"bordercolor\":[0.0,0.0,1.0,1.0],\"patching_rect\":[" +
                 std::to_string(p.x) + ".0,10.0,80.0,60.0]}}";
    }
    return "{\"patcher\":{\"rect\":[0,0,420,100],\"locked\":1,\"boxes\":[" + boxes + "],\"lines\":[]}}";
}

class Panel : public viewtest::CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        docs_initclasses();
    }
};

TEST_F(Panel, FillBorderAndCornersAsTheAttributesSay) {
    show(panels(), 420, 100);
    paint();
    juce::Colour red = juce::Colours::red, blue = juce::Colours::blue;
    // This point is bare canvas: the last panel ends at 310 + 80 = 390 across, and the panels end
    // at 10 + 60 = 70 down.
    juce::Colour canvasColour = at(405, 90);
    struct Probe {
        int x;            // the panel's left
        double dx, dy;    // inside the panel
        juce::Colour want;
        const char* what;
    } probes[] = {
        {10, 40, 30, red, "border 1: the middle is the fill"},
        {10, 0.5, 30, blue, "border 1: its left column"},
        {10, 2.5, 30, red, "border 1: the third column is the fill"},
        {10, 0.5, 0.5, blue, "rounded 0: the corner pixel is the border"},
        {110, 2.5, 30, blue, "border 4: the third column is still the border"},
        {110, 5.5, 30, red, "border 4: the sixth column is the fill"},
        {110, 0.5, 0.5, blue, "border 4, rounded 0: the corner"},
        {210, 0.5, 0.5, canvasColour, "rounded 8: the corner is cut off"},
        {210, 0.5, 30, blue, "rounded 8: the straight left edge"},
        {310, 0.5, 0.5, canvasColour, "border 4, rounded 8: the corner is cut off"},
        {310, 40, 30, red, "border 4, rounded 8: the fill"},
        {310, 40, 1.5, blue, "border 4, rounded 8: the top edge"},
    };
    // The 10 is the panels' common top, so the probe {110, 5.5, 30} reads the pixel at (115.5,
    // 40).
    for (const Probe& p : probes)
        EXPECT_TRUE(viewtest::near(at(p.x + p.dx, 10 + p.dy), p.want, 40))
            << p.what << ": " << at(p.x + p.dx, 10 + p.dy).toDisplayString(true);
}

TEST_F(Panel, APatcherWithPanelsSavesAndReloadsToTheSameText) {
    t_jpatcher* p = kptest::load_string(panels(), "panels");
    ASSERT_NE(p, nullptr);
    std::string first = kptest::save_text(p);
    object_free(p);
    EXPECT_NE(first.find("\"rounded\" : 8"), std::string::npos) << first;
    EXPECT_NE(first.find("\"bordercolor\""), std::string::npos) << first;
    t_jpatcher* again = kptest::load_string(first, "panels again");
    ASSERT_NE(again, nullptr);
    // The second save is compared with the first, not with panels(), because the saver spaces its
    // text differently: "rounded" : 8 against "rounded":8.
    EXPECT_EQ(kptest::save_text(again), first);
    object_free(again);
}

} // namespace
