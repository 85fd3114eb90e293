// The hypertext component without a window, in a pinned font: the spacing of appended
// runs, hits on links by position, presses and releases, tooltips, the narrowing for the
// scroll bar in a viewport, and clearing.
#include "tests/ui/widgets/richtext/richtext_support.h"

#include <gtest/gtest.h>

using namespace richtexttest;

namespace {

// Hrefs are kept in call order as std::string, so a test can compare the whole vector and catch a
// doubled or misordered call as well as a wrong one.
struct Heard : HypertextComponent::Listener {
    std::vector<std::string> hrefs;
    void linkClicked(HypertextComponent*, juce::String& href) override { hrefs.push_back(href.toStdString()); }
};


// The middle of the glyph of a character of the laid-out text; the layout makes no
// glyphs for spaces inside a line.
juce::Point<float> glyph_centre(const HypertextComponent& h, int index, int border = 0) {
    // The index counts characters of the text, so it is turned into a glyph number by leaving out
    // the whitespace before it. In "go there and then go", index 19 has four spaces before it and
    // becomes glyph 15. The index must name a visible character: that of a space would give the
    // glyph after it.
    juce::String t = h.getAttributedText().getText();
    int n = 0;
    for (int i = 0; i < index; i++) n += juce::CharacterFunctions::isWhitespace(t[i]) ? 0 : 1;
    int k = 0;
    // k runs on across lines and runs without a reset, because n is a position in the whole
    // layout. The point lies 2 pixels above the line origin, so it falls inside the letters rather
    // than on the line's edge.
    for (const juce::TextLayout::Line& line : h.getTextLayout())
        for (const juce::TextLayout::Run* run : line.runs)
            for (const juce::TextLayout::Glyph& g : run->glyphs)
                if (k++ == n)
                    return {(float)border + line.lineOrigin.x + g.anchor.x + g.width / 2,
                            (float)border + line.lineOrigin.y - 2};
    // The failure is recorded without ending the test, since a fatal assertion cannot be used in a
    // function that returns a value; the caller goes on with the point (0, 0).
    ADD_FAILURE() << "no glyph for character " << index;
    return {};
}

class Hypertext : public ::testing::Test {
protected:
    void SetUp() override { env(); }
    juce::Font font = pinned();
    juce::Colour ink = juce::Colours::black, blue = juce::Colours::blue;
};

TEST_F(Hypertext, RunsAreJoinedByOneSpaceAndNoneBeforePunctuation) {
    // The pieces are appended in order and the joined text is compared whole. A space already at a
    // seam is not doubled, and a carriage return gets no space on either side.
    struct Case {
        std::vector<const char*> pieces;
        const char* text;
    } cases[] = {
        {{"one", "two"}, "one two"},
        {{"one ", "two"}, "one two"},
        {{"one ", "  two"}, "one two"},
        {{"one", ", two", "."}, "one, two."},
        {{"one", ""}, "one "},
        // The empty piece leaves the last character a letter: the next word is spaced again.
        {{"one", "", "two"}, "one  two"},
        {{"one", "\r", "two"}, "one\rtwo"},
        {{"(a", ")"}, "(a)"},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh component, as the spacing depends on the last character already
        // held.
        HypertextComponent h;
        for (const char* p : c.pieces) h.appendText(p, font, ink);
        EXPECT_EQ(h.getAttributedText().getText().toStdString(), c.text);
    }
}

TEST_F(Hypertext, ALinkIsHitAtItsOwnPlaceNotAtAnEarlierCopyOfItsText) {
    HypertextComponent h;
    h.appendText("go there and then", font, ink);
    h.appendLink("go", "second", "", font, blue);
    h.setSize(400, 40);
    // glyph_centre and linkAt work on laid-out text, so the layout has to follow the last append
    // and the setting of the width.
    h.relayout();
    ASSERT_EQ(h.getLinks().size(), 1);
    const HypertextComponent::Link* link = h.getLinks()[0];
    // The plain text fills 0 to 16 and the joining space is 17, so the link's two letters are 18
    // and 19; end is one past the last.
    EXPECT_EQ(link->start, 18);
    EXPECT_EQ(link->end, 20);
    EXPECT_EQ(h.linkAt(glyph_centre(h, 0)), nullptr) << "the first 'go' is plain text";
    EXPECT_EQ(h.linkAt(glyph_centre(h, 19)), link) << "the link's own 'go'";
    // The x still lies within the link, so the height alone must rule the point out.
    EXPECT_EQ(h.linkAt(glyph_centre(h, 19) + juce::Point<float>(0, 30)), nullptr) << "below every line";
}

TEST_F(Hypertext, OnlyAPressAndReleaseOnTheSameLinkCallsTheListenersWithItsHref) {
    HypertextComponent h;
    Heard a, b;
    h.addLinkListener(&a);
    h.addLinkListener(&a);   // once only
    h.addLinkListener(&b);
    h.appendLink("first", "go 1", "", font, blue);
    h.appendText("and", font, ink);
    h.appendLink("second", "go 2", "", font, blue);
    h.setSize(400, 40);
    h.relayout();
    // The joined text is "first and second": index 1 is the i of the first link, and index 12 the
    // c of the second, which starts at 10.
    juce::Point<float> one = glyph_centre(h, 1), two = glyph_centre(h, 12);
    h.mouseDown(event(&h, one));
    h.mouseUp(event(&h, two));
    EXPECT_TRUE(a.hrefs.empty()) << "pressed on one link, released on another";
    h.mouseDown(event(&h, two));
    h.mouseUp(event(&h, two));
    // One entry, although a was added twice.
    EXPECT_EQ(a.hrefs, std::vector<std::string>{"go 2"});
    EXPECT_EQ(b.hrefs, std::vector<std::string>{"go 2"});
    // After the removal a third click makes a's list grow to two while b's stays at one.
    h.removeLinkListener(&b);
    h.mouseDown(event(&h, one));
    h.mouseUp(event(&h, one));
    EXPECT_EQ(a.hrefs, (std::vector<std::string>{"go 2", "go 1"}));
    EXPECT_EQ(b.hrefs.size(), 1u) << "removed";
}

TEST_F(Hypertext, HoveringALinkShowsItsTitleOrNothing) {
    HypertextComponent h;
    h.appendLink("titled", "a", "Open it", font, blue);
    // Another colour: a run of the same font and colour would count as the first link.
    h.appendLink("bare", "b", "", font, juce::Colours::darkblue);
    h.setSize(400, 40);
    h.relayout();
    // The handler is called directly, as there is no window to deliver the move; the tooltip is
    // then read from the component.
    h.mouseMove(event(&h, glyph_centre(h, 1)));
    EXPECT_EQ(h.getTooltip(), "Open it");
    // Index 8 is the a of "bare" in "titled bare". Its empty title has to replace the one shown
    // before.
    h.mouseMove(event(&h, glyph_centre(h, 8)));
    EXPECT_EQ(h.getTooltip(), "");
    // Going back to the titled link first makes sure that the empty tooltip comes from leaving a
    // link, not from the untitled one.
    h.mouseMove(event(&h, glyph_centre(h, 1)));
    h.mouseMove(event(&h, {399, 39}));
    EXPECT_EQ(h.getTooltip(), "") << "off every link";
}

TEST_F(Hypertext, TextTallerThanTheViewportNarrowsForTheScrollBar) {
    juce::Viewport vp;
    vp.setSize(200, 60);
    HypertextComponent h(&vp);
    // The false keeps the viewport from deleting h, which lives on the stack.
    vp.setViewedComponent(&h, false);
    h.setBorder(4, 4);
    h.appendText("short", font, ink);
    h.relayout();
    EXPECT_EQ(h.getWidth(), 200) << "fits: the viewport's width";
    int fitted = h.getHeight();
    // The 8 is the border of 4 above and 4 below the text.
    EXPECT_EQ(fitted, (int)(8 + h.getTextLayout().getHeight()));
    h.clear();
    juce::String lots;
    for (int i = 0; i < 60; i++) lots << "word" << i << " ";
    h.appendText(lots, font, ink);
    h.relayout();
    int bar = vp.getScrollBarThickness();
    // Sixty words do not fit into 60 pixels of height at this width, so the scroll bar's thickness
    // comes off the component.
    EXPECT_EQ(h.getWidth(), 200 - bar);
    // The text may use what is left after the bar and two borders of 4; half a pixel allows for
    // rounding.
    EXPECT_LE(h.getTextLayout().getWidth(), (float)(200 - bar - 8) + 0.5f) << "laid out again to the narrower width";
    EXPECT_GT(h.getHeight(), 60);
    // h is declared after vp and so destroyed before it; taking it out here leaves the viewport no
    // pointer to a dead component.
    vp.setViewedComponent(nullptr, false);
}

TEST_F(Hypertext, AfterClearTheOldPlaceOfALinkFindsNothing) {
    HypertextComponent h;
    Heard a;
    h.addLinkListener(&a);
    h.appendLink("link", "x", "", font, blue);
    h.setSize(300, 40);
    h.relayout();
    // The point is taken while the link exists, for after the clear there is no glyph to look up.
    juce::Point<float> at = glyph_centre(h, 1);
    ASSERT_NE(h.linkAt(at), nullptr);
    h.clear();
    h.relayout();
    EXPECT_EQ(h.linkAt(at), nullptr);
    EXPECT_TRUE(h.getLinks().isEmpty());
    h.mouseDown(event(&h, at));
    h.mouseUp(event(&h, at));
    EXPECT_TRUE(a.hrefs.empty());
    EXPECT_EQ(h.getAttributedText().getText(), "");
    h.appendText("fresh", font, ink);
    // A remembered last character would have given " fresh" with the joining space in front.
    EXPECT_EQ(h.getAttributedText().getText(), "fresh") << "no space after a clear";
}

} // namespace
