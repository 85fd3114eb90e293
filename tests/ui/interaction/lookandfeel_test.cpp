// Kel's look drawn off screen: tab widths, scroll bars, button outlines, the toolbar's
// inert missing-items button, the rounded path and table header names; the look's and
// widgets' theme colours following a change of the colour table.
#include <gtest/gtest.h>

#include "graphics/jgraphics_juce.h"
#include "ui/widgets/interaction/kel_interaction.h"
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

void setThemeColour(const char* name, juce::Colour c) {
    t_jrgba rgba{c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), c.getFloatAlpha()};
    if (!jcolor_lookup(gensym(name))) jcolor_new(gensym(name), &rgba, nullptr, JCOLOR_FLAG_NOOFF, "", "");
    jcolor_setcolor(gensym(name), &rgba, nullptr);
}

bool near(juce::Colour a, juce::Colour b) {
    return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
               std::abs(a.getBlue() - b.getBlue()) + std::abs(a.getAlpha() - b.getAlpha()) <= 4;
}

void paintThePaintPaths(KelLookAndFeel& look) {
    juce::Image img(juce::Image::ARGB, 60, 40, true);
    juce::Graphics g(img);
    juce::ResizableWindow window("w", false);
    look.fillResizableWindowBackground(g, 60, 40, {}, window);
    look.drawTooltip(g, "tip", 60, 40);
    look.getAlertWindowTitleFont();
    look.getAlertWindowMessageFont();
}

// A theme change reaches the colours the look gives the toolkit's widgets, translucent
// where the look makes them so, in every look made; a window already themed is not read
// again as it paints.
TEST(KelLook, ThemeChangesReachTheLooksColoursAndPaintingReadsNone) {
    const char* names[] = {"kelwindow_posttext", "inspector_background", "inspector_selectedrow", "refbar_stripe2"};
    for (const char* n : names) setThemeColour(n, juce::Colours::grey);
    KelLookAndFeel look, other;
    paintThePaintPaths(look);   // the first use reads the theme
    paintThePaintPaths(other);
    const long read = KelLookAndFeel::themeLookups();
    for (int i = 0; i < 5; ++i) paintThePaintPaths(look);
    EXPECT_EQ(KelLookAndFeel::themeLookups(), read) << "painting looked the theme up";

    struct Case {
        int id;
        const char* name;
        juce::Colour set;
        float alpha;
    } cases[] = {
        {juce::Label::textColourId, "kelwindow_posttext", juce::Colour(0xff10a040), 1},
        {juce::TextEditor::outlineColourId, "kelwindow_posttext", juce::Colour(0xff2030c0), 0.6f},
        {juce::ResizableWindow::backgroundColourId, "inspector_background", juce::Colour(0xff602010), 1},
        {juce::TextEditor::highlightColourId, "inspector_selectedrow", juce::Colour(0xffc0c020), 0.6f},
        {juce::ComboBox::buttonColourId, "refbar_stripe2", juce::Colour(0xff30e0e0), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setThemeColour(c.name, c.set);
        juce::Colour want = c.set.withMultipliedAlpha(c.alpha);
        EXPECT_TRUE(near(look.findColour(c.id), want)) << look.findColour(c.id).toString();
        EXPECT_TRUE(near(other.findColour(c.id), want)) << other.findColour(c.id).toString();
    }
    // A colour the look makes nothing from is not looked up.
    const long before = KelLookAndFeel::themeLookups();
    setThemeColour("patcher_tab_top_line", juce::Colours::orange);
    EXPECT_EQ(KelLookAndFeel::themeLookups(), before);
    // Painted again, a translucent colour keeps its alpha.
    paintThePaintPaths(look);
    EXPECT_TRUE(near(look.findColour(juce::TextEditor::outlineColourId), juce::Colour(0xff2030c0).withMultipliedAlpha(0.6f)));
}

// A widget's own copy of a theme colour follows the change once the message loop comes
// round (or when asked now); a follower gone hears nothing.
TEST(KelLook, ThemeFollowersSetTheirCopiesAgain) {
    setThemeColour("toolbar_searchbar_text", juce::Colours::white);
    int applied = 0;
    auto label = std::make_unique<juce::Label>();
    auto follower = std::make_unique<ThemeFollower>(*label, [&] {
        ++applied;
        label->setColour(juce::Label::textColourId, jcolor_named("toolbar_searchbar_text"));
    });
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(label->findColour(juce::Label::textColourId), juce::Colours::white);
    setThemeColour("toolbar_searchbar_text", juce::Colours::red);
    setThemeColour("toolbar_searchbar_background", juce::Colours::blue);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(applied, 2) << "one round for the changes together";
    EXPECT_EQ(label->findColour(juce::Label::textColourId), juce::Colours::red);
    setThemeColour("toolbar_searchbar_text", juce::Colours::green);
    kel_theme_followers_update();
    EXPECT_EQ(label->findColour(juce::Label::textColourId), juce::Colours::green);
    follower.reset();
    label.reset();
    setThemeColour("toolbar_searchbar_text", juce::Colours::white);
    kel_theme_followers_update();
    EXPECT_EQ(applied, 3);
}

// The rows of each column's ink in a header picture: the top and bottom row holding text.
std::pair<int, int> inkRows(const juce::Image& img, int x0, int x1) {
    int top = -1, bottom = -1;
    for (int y = 0; y < img.getHeight() - 1; ++y)
        for (int x = x0; x < x1; ++x)
            if (img.getPixelAt(x, y).getRed() > 160) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
    return {top, bottom};
}

// One narrow column shrinks the names of the whole header to the size it needs: a name
// drawn in a wide and in a narrow column of one header stands equally high. (A column too
// narrow for the name at the least size and the most squeeze has the toolkit shrink it
// further, alone.)
TEST(KelLook, AHeadersNamesShareOneSize) {
    setThemeColour("toolbar_background_active", juce::Colours::black);
    setThemeColour("kelwindow_posttext", juce::Colours::white);
    KelLookAndFeel look;
    struct Case {
        int narrow;      // the second column's width
        bool sorted;     // the narrow column sorted: its triangle takes room
        bool shrunk;     // smaller than the full size
    } cases[] = {{300, false, false}, {58, false, true}, {80, true, true}, {48, false, true}};
    const float full = KelLookAndFeel::headerColumnFont("Setting", 300).getHeight();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.narrow);
        juce::TableHeaderComponent header;
        header.setLookAndFeel(&look);
        header.addColumn("Setting", 1, 300);
        header.addColumn("Setting", 2, c.narrow);
        if (c.sorted) header.setSortColumnId(2, true);
        header.setSize(300 + c.narrow, 24);
        juce::Font shared = KelLookAndFeel::headerFont(header);
        EXPECT_EQ(shared.getHeight() < full, c.shrunk);
        float narrowest = std::min(KelLookAndFeel::headerColumnFont("Setting", 300 - 14).getHeight(),
                                   KelLookAndFeel::headerColumnFont("Setting", c.narrow - 14 - (c.sorted ? 9 : 0)).getHeight());
        EXPECT_NEAR(shared.getHeight(), narrowest, 0.01f);
        juce::Image img = header.createComponentSnapshot(header.getLocalBounds());
        std::pair<int, int> wide = inkRows(img, 0, 290), narrow = inkRows(img, 300, 300 + c.narrow - 2);
        EXPECT_GE(wide.first, 0);
        EXPECT_EQ(wide, narrow) << "wide " << wide.first << "-" << wide.second << ", narrow " << narrow.first << "-"
                                << narrow.second;
        header.setLookAndFeel(nullptr);
    }
}

} // namespace

