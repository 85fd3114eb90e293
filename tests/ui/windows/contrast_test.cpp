// The contrast reading the window walk relies on, on pictures painted here: it finds the
// texts a picture shows and measures them against their ground near the colours' own
// ratio, finds no text where there is none (lines, boxes, icons, a dotted grid), and reads
// a control's edge from its border, its fill or its marks.
#include "tests/app/contrast.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using kelcontrast::ratio;

// The picture is RGB with no alpha channel and is filled with the ground before the callback
// paints. The antialiased edges of text and ellipses are therefore blended into that ground,
// leaving in-between colours that the readings have to cope with.
juce::Image painted(int w, int h, juce::Colour ground, const std::function<void(juce::Graphics&)>& paint) {
    juce::Image img(juce::Image::RGB, w, h, true);
    juce::Graphics g(img);
    g.fillAll(ground);
    paint(g);
    return img;
}

// Drawing text needs JUCE's GUI side running, so one initialiser is created before the first test
// of this suite and deleted after its last. A test that sets a font belongs on this fixture; the
// plain Contrast tests only use colours and shapes.
struct Fonts : ::testing::Test {
    static void SetUpTestSuite() { gui = new juce::ScopedJuceInitialiser_GUI(); }
    static void TearDownTestSuite() {
        delete gui;
        gui = nullptr;
    }
    static juce::ScopedJuceInitialiser_GUI* gui;
};
juce::ScopedJuceInitialiser_GUI* Fonts::gui = nullptr;

// The expected values can be checked by hand as (lighter + 0.05) / (darker + 0.05) on relative
// luminance. For 0xff777777 on white, the grey's luminance is about 0.184, so 1.05 / 0.234 gives
// 4.48.
TEST(Contrast, RatiosFollowTheColoursRelativeLuminance) {
    struct Case {
        juce::uint32 a, b;
        double want;
    } cases[] = {
        {0xff000000, 0xffffffff, 21.0}, {0xffffffff, 0xffffffff, 1.0}, {0xff0000ff, 0xff333336, 1.47},
        {0xff777777, 0xffffffff, 4.48}, {0xff595959, 0xffffffff, 7.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ratio(juce::Colour(c.a), juce::Colour(c.b)), c.want, 0.02) << std::hex << c.a << " " << c.b;
        // Swapping text and ground must not change the result, so callers need not know which
        // colour is the lighter.
        EXPECT_DOUBLE_EQ(ratio(juce::Colour(c.a), juce::Colour(c.b)), ratio(juce::Colour(c.b), juce::Colour(c.a)));
    }
}

TEST_F(Fonts, TextIsFoundAndMeasuredNearItsColoursOwnRatio) {
    struct Case {
        juce::uint32 ink, ground;
        float size;
        double tolerance;   // small text's cores are thinner than a pixel
    } cases[] = {
        {0xffe0e0e0, 0xff333336, 13, 0.05}, {0xff0000ff, 0xff333336, 13, 0.05}, {0xffffee88, 0xfff5e05a, 13, 0.05},
        {0xff202020, 0xffffffff, 11, 0.15}, {0xff9a9a9a, 0xff2a2a2a, 8, 0.35},  {0xff5b9bd5, 0xff101214, 18, 0.05},
    };
    for (const Case& c : cases) {
        juce::Image img = painted(240, 40, juce::Colour(c.ground), [&](juce::Graphics& g) {
            g.setColour(juce::Colour(c.ink));
            g.setFont(juce::Font(c.size));
            g.drawText("Keyboard Shortcuts", 10, 5, 220, 30, juce::Justification::centredLeft);
        });
        auto runs = kelcontrast::text_runs(img, img.getBounds());
        // Both words must come back as a single run, the space between them not splitting it. The
        // assertion also guards the runs[0] reads below, and its failure ends the test with the
        // remaining cases unread.
        ASSERT_EQ(runs.size(), 1u) << std::hex << c.ink << " on " << c.ground << " at " << c.size;
        double nominal = ratio(juce::Colour(c.ink), juce::Colour(c.ground));
        // Blending only pulls the ink towards the ground, so a reading may fall short of the
        // nominal ratio but hardly exceed it. The size 8 case is nominally about 5.1, and its
        // tolerance of 0.35 accepts anything from about 3.3.
        EXPECT_LE(runs[0].ratio, nominal + 0.01) << runs[0].describe();
        EXPECT_GE(runs[0].ratio, nominal * (1 - c.tolerance)) << runs[0].describe();
        EXPECT_EQ(runs[0].ground, juce::Colour(c.ground));
        // The text starts at x 10, with one pixel allowed for a soft edge. The drawing area
        // reaches x 230, so a right end below 200 shows that the run bounds the ink and not the
        // area.
        EXPECT_TRUE(runs[0].where.getX() >= 9 && runs[0].where.getRight() < 200) << runs[0].describe();
    }
}

TEST_F(Fonts, TwoLinesOfTextAreTwoRunsAndTheLowerContrastIsTheLowest) {
    juce::Image img = painted(300, 60, juce::Colour(0xff333336), [](juce::Graphics& g) {
        g.setFont(juce::Font(13.0f));
        g.setColour(juce::Colour(0xffe0e0e0));
        g.drawText("Setting and value", 8, 4, 280, 20, juce::Justification::centredLeft);
        g.setColour(juce::Colour(0xff0000ff));
        g.drawText("a reference link", 8, 32, 280, 20, juce::Justification::centredLeft);
    });
    auto runs = kelcontrast::text_runs(img, img.getBounds());
    EXPECT_EQ(runs.size(), 2u);
    kelcontrast::Found low = kelcontrast::lowest_text(img, img.getBounds());
    EXPECT_NEAR(low.ratio, 1.47, 0.05) << low.describe();
    // The first line's area ends at y 24 and the second's starts at 32, so a top below 28 pins the
    // result to the blue link, whatever its ratio.
    EXPECT_GT(low.where.getY(), 28);
}

TEST_F(Fonts, PicturesWithoutTextShowNone) {
    struct Case {
        const char* what;
        std::function<void(juce::Graphics&)> paint;
    } cases[] = {
        {"a frame and a line",
         [](juce::Graphics& g) {
             g.setColour(juce::Colours::white);
             g.drawRect(20, 20, 120, 24);
             g.drawLine(10, 70, 280, 70);
         }},
        {"a dotted grid",
         [](juce::Graphics& g) {
             g.setColour(juce::Colour(0xffbbbbbb));
             for (int y = 5; y < 100; y += 15)
                 for (int x = 5; x < 300; x += 15) g.fillRect(x, y, 1, 1);
         }},
        {"icons apart",
         [](juce::Graphics& g) {
             g.setColour(juce::Colours::lightgrey);
             for (int x = 10; x < 200; x += 37) g.drawEllipse((float)x, 30.0f, 16.0f, 16.0f, 1.5f);
         }},
        {"stripes", [](juce::Graphics& g) {
             // The comma operator keeps both calls in the loop body, which has no braces.
             for (int y = 0; y < 100; y += 18) g.setColour(juce::Colour(0xff3a3a3a)), g.fillRect(0, y, 300, 9);
         }},
    };
    for (const Case& c : cases) {
        juce::Image img = painted(300, 100, juce::Colour(0xff2a2a2a), c.paint);
        EXPECT_TRUE(kelcontrast::text_runs(img, img.getBounds()).empty()) << c.what;
    }
}

// The wanted values come from ratio() itself, so these cases test which colour is picked, not the
// formula. In the dark border case the border gives about 1.31 and the fill about 1.11, further
// apart than the 0.15 tolerance, so picking the fill would fail.
TEST(Contrast, AControlsEdgeIsItsStrongestOwnColourAgainstItsSurroundings) {
    const juce::Colour window(0xff333336);
    struct Case {
        const char* what;
        std::function<void(juce::Graphics&)> paint;
        double want;
    } cases[] = {
        {"a field with a light border",
         [](juce::Graphics& g) {
             g.setColour(juce::Colour(0xff2a2a2a));
             g.fillRect(40, 20, 120, 22);
             g.setColour(juce::Colour(0xffa0a0a0));
             g.drawRect(40, 20, 120, 22);
         },
         ratio(juce::Colour(0xffa0a0a0), juce::Colour(0xff333336))},
        {"a field whose dark border hardly shows",
         [](juce::Graphics& g) {
             g.setColour(juce::Colour(0xff3a3a3d));
             g.fillRect(40, 20, 120, 22);
             g.setColour(juce::Colour(0xff1f1f1f));
             g.drawRect(40, 20, 120, 22);
         },
         ratio(juce::Colour(0xff1f1f1f), juce::Colour(0xff333336))},
        {"a flat button the window's colour with an icon",
         [](juce::Graphics& g) {
             g.setColour(juce::Colour(0xffc8c8c8));
             g.drawEllipse(92.0f, 23.0f, 16.0f, 16.0f, 2.0f);
         },
         ratio(juce::Colour(0xffc8c8c8), juce::Colour(0xff333336))},
        {"nothing at all", [](juce::Graphics&) {}, 1.0},
    };
    for (const Case& c : cases) {
        juce::Image img = painted(200, 60, window, c.paint);
        kelcontrast::Found f = kelcontrast::control_edge(img, {40, 20, 120, 22});
        EXPECT_NEAR(f.ratio, c.want, 0.15) << c.what << ": " << f.describe();
        // In the two field cases the paint covers the whole control rectangle, so the window
        // colour can only be read from the margin around it. A picture cropped to the control
        // would leave no ground to find.
        EXPECT_EQ(f.ground, window) << c.what;
    }
}

} // namespace
