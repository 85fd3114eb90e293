// Kel's look drawn off screen: tab widths, scroll bars, button outlines, the toolbar's
// inert missing-items button, the rounded path and table header names.
#include <gtest/gtest.h>

#include "graphics/jgraphics_juce.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/look/kel_lookandfeel.h"

namespace {

TEST(KelLook, TabWidths) {
    juce::Font font = kelgfx::makeFont("Lucida Grande", false, true, 13.6f);
    // one character: its natural width plus 30, even below 60
    EXPECT_EQ(kel_tab_best_width("i"), font.getStringWidth("i") + 30);
    EXPECT_LT(kel_tab_best_width("i"), 60);
    EXPECT_EQ(kel_tab_best_width("ab"), std::max(60, font.getStringWidth("ab") + 30));
    EXPECT_GE(kel_tab_best_width("ab"), 60);
    EXPECT_EQ(kel_tab_best_width("  A long patcher name "), font.getStringWidth("A long patcher name") + 30);
}

juce::Image drawBar(KelLookAndFeel& look, juce::ScrollBar& bar, int thumbStart, int thumbSize) {
    juce::Image img(juce::Image::ARGB, 15, 200, true);
    juce::Graphics g(img);
    look.drawScrollbar(g, bar, 0, 0, 15, 200, true, thumbStart, thumbSize, false, false);
    return img;
}

TEST(KelLook, ScrollBarThumbs) {
    KelLookAndFeel look;
    juce::ScrollBar bar(true);
    bar.setAutoHide(false);
    bar.setRangeLimits(0, 100);
    bar.setCurrentRange(0, 100);   // everything fits: no thumb
    juce::Image fits = drawBar(look, bar, 0, 200);
    for (int y = 0; y < 200; y += 10) EXPECT_EQ(fits.getPixelAt(7, y).getAlpha(), 0) << y;
    bar.setCurrentRange(0, 50);
    juce::Image half = drawBar(look, bar, 0, 100);
    EXPECT_EQ(half.getPixelAt(8, 50).getRed(), 193);   // grey 193 inside the thumb, inset 4, 8 wide
    EXPECT_EQ(half.getPixelAt(8, 150).getAlpha(), 0);
    EXPECT_EQ(half.getPixelAt(1, 50).getAlpha(), 0);
    EXPECT_EQ(look.getScrollbarButtonSize(bar), 0);
    EXPECT_EQ(look.getDefaultScrollbarWidth(), 15);
}

TEST(KelLook, ButtonOutlines) {
    KelLookAndFeel look;
    t_jrgba black{0, 0, 0, 1};
    jcolor_new(gensym("kelwindow_posttext"), &black, nullptr, JCOLOR_FLAG_NOOFF, "", "");
    juce::TextButton b("b");
    b.setBounds(0, 0, 80, 24);
    auto outline = [&](int flags) {
        b.setConnectedEdges(flags);
        juce::Image img(juce::Image::ARGB, 80, 24, true);
        juce::Graphics g(img);
        look.drawButtonBackground(g, b, juce::Colours::red, false, false);
        return img;
    };
    // connected on both sides: square corners, full width
    juce::Image square = outline(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    EXPECT_GT(square.getPixelAt(0, 2).getAlpha(), 100);    // the top-left corner is drawn
    EXPECT_GT(square.getPixelAt(79, 2).getAlpha(), 100);   // up to the last column
    juce::Image round = outline(0);
    EXPECT_LT(round.getPixelAt(0, 2).getAlpha(), 40);      // a rounded corner leaves it empty
    EXPECT_LT(round.getPixelAt(78, 2).getAlpha(), 40);
    EXPECT_EQ(round.getPixelAt(40, 12).getAlpha(), 0);     // only an outline
    juce::Image right = outline(juce::Button::ConnectedOnRight);   // rounded on the left only
    EXPECT_LT(right.getPixelAt(0, 2).getAlpha(), 40);
    EXPECT_GT(right.getPixelAt(79, 2).getAlpha(), 60);
}

TEST(KelLook, MissingItemsButtonIsInert) {
    KelLookAndFeel look;
    juce::Toolbar bar;
    std::unique_ptr<juce::Button> b(look.createToolbarMissingItemsButton(bar));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getName(), "DummyToolbarMissingItemsButton");
    EXPECT_FALSE(b->getWantsKeyboardFocus());
    int clicks = 0;
    b->onClick = [&] { ++clicks; };
    b->triggerClick();
    b->setBounds(0, 0, 20, 20);
    juce::Image img = b->createComponentSnapshot(b->getLocalBounds());
    EXPECT_EQ(img.getPixelAt(10, 10).getAlpha(), 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(clicks, 0);
}

TEST(KelLook, RoundedPathCorners) {
    juce::Path p;
    createRoundedPath(p, 0, 0, 40, 20, 8, true, false, false, true);
    EXPECT_FALSE(p.contains(0.5f, 0.5f));     // rounded top-left
    EXPECT_TRUE(p.contains(39.5f, 0.5f));     // square top-right
    EXPECT_TRUE(p.contains(0.5f, 19.5f));     // square bottom-left
    EXPECT_FALSE(p.contains(39.5f, 19.5f));   // rounded bottom-right
    EXPECT_TRUE(p.contains(20, 10));
}

// A header name takes the 14-point bold font where it fits; in a narrow column the font
// shrinks until the name fits, but not below 10 points, the drawing's squeeze (down to 0.7
// of the width) doing the rest, so a narrow column still shows its whole name.
TEST(KelLook, HeaderNamesShrinkToTheirColumn) {
    struct Case {
        const char* name;
        float room;
        bool shrunk;   // smaller than 14 points
        bool whole;    // shows whole once squeezed
    } cases[] = {{"Setting", 300, false, true}, {"Action", 40, true, true}, {"Subfolders", 52, true, true},
                 {"On", 20, true, true}, {"A very long column name", 20, true, false}};
    const float full = KelLookAndFeel::headerColumnFont("Setting", 300).getHeight();
    EXPECT_GT(full, 14.0f);   // 14 points, in pixels
    const float least = full * KelLookAndFeel::kMinHeaderFontScale;
    for (const Case& c : cases) {
        juce::Font f = KelLookAndFeel::headerColumnFont(c.name, c.room);
        float w = f.getStringWidthFloat(c.name);
        EXPECT_TRUE(f.isBold()) << c.name;
        EXPECT_EQ(f.getHeight() < full, c.shrunk) << c.name;
        EXPECT_GE(f.getHeight(), least - 0.01f) << c.name;
        EXPECT_EQ(w * 0.7f <= c.room, c.whole) << c.name << " " << w;
        // Shrunk only as far as needed: at the smallest size, or just fitting.
        if (c.shrunk && f.getHeight() > least + 0.01f) {
            EXPECT_LE(w, c.room) << c.name;
        }
    }
    // Without the shrinking, these narrow columns showed their names cut to an ellipsis.
    EXPECT_GT(KelLookAndFeel::headerColumnFont("Subfolders", 300).getStringWidthFloat("Subfolders") * 0.7f, 52.0f);
}

} // namespace
