// Speech bubbles without a display: placement next to rectangles and at points on an
// injected display area, the body's bounds, message texts and their wrapping, and the
// life of a bubble that watches a component, on a clock the test moves.
#if defined(JUCE_STANDALONE_APPLICATION)
#include "tests/ui/widgets/bubbles_fixture.h"

#include <memory>

using namespace keltest;

namespace keltest {

// The services are one global set, so the constructor keeps a copy in saved_ and then overwrites
// the entries it fakes. The lambdas hold this pointer, so the object must stay at its address and
// outlive any bubble that may still call them.
ManualBubbleServices::ManualBubbleServices(juce::Rectangle<int> a) : area(a), saved_(kelbubbles::services()) {
    kelbubbles::Services& s = kelbubbles::services();
    // Due times are absolute on the fake clock. Starting a timer that already runs overwrites its
    // entry, so it begins its full wait again.
    s.startTimer = [this](kelbubbles::BubbleTimer* t, int ms) { due_[t] = now_ + ms; };
    s.stopTimer = [this](kelbubbles::BubbleTimer* t) { due_.erase(t); };
    // Fades take effect at once: the length is only logged, and visibility changes before the call
    // returns. Tests can therefore check isVisible() without moving the clock.
    s.fadeIn = [this](juce::Component* c, int ms) {
        fades.push_back("in " + std::to_string(ms));
        c->setVisible(true);
    };
    s.fadeOut = [this](juce::Component* c, int ms) {
        fades.push_back("out " + std::to_string(ms));
        c->setVisible(false);
    };
    // Both lambdas read the members when called, so a test may change area or foreground after
    // construction.
    s.displayArea = [this](juce::Point<int>) { return area; };
    s.isForeground = [this] { return foreground; };
}

ManualBubbleServices::~ManualBubbleServices() { kelbubbles::services() = saved_; }

// Fires the earliest timer due up to and including end, then scans again, because a callback may
// start or stop others. Starting the search at end + 1 with a strict comparison lets a timer due
// exactly at end fire: with one set for 1500 at time 0, advance(1499) leaves it and advance(1)
// fires it.
void ManualBubbleServices::advance(int ms) {
    const long end = now_ + ms;
    for (;;) {
        kelbubbles::BubbleTimer* next = nullptr;
        long when = end + 1;
        for (auto& [t, d] : due_)
            if (d < when) next = t, when = d;
        if (!next) break;
        // The clock stands at the due time during the callback, so a timer restarted there counts
        // from that moment and not from end.
        now_ = when;
        // Erasing comes before firing, or the entry of a timer restarted by its own callback would
        // be lost. It also means next is not touched after a callback that may have destroyed it.
        due_.erase(next);   // one-shot here; a callback that wants more starts it again
        kelbubbles::fire(next);
    }
    now_ = end;
}

} // namespace keltest

namespace {

// A bubble with content of a fixed size.
struct Fixed : MyBubbleContentComponent {
    int cw, ch;
    Fixed(int w, int h) : cw(w), ch(h) {}
    void getContentSize(int& w, int& h) override {
        w = cw;
        h = ch;
    }
    // A small green square in the content's own corner; the painting test looks for it to find
    // where the content was placed.
    void paintContent(juce::Graphics& g, int, int) override {
        g.setColour(juce::Colours::green);
        g.fillRect(0, 0, 10, 10);
    }
};

class Bubbles : public ::testing::Test {
protected:
    void SetUp() override {
        toolkit();
        services = std::make_unique<ManualBubbleServices>();
    }
    // Runs after the test body's locals are gone, so bubbles on the stack are destroyed while the
    // fake services are still installed.
    void TearDown() override { services.reset(); }
    // Builds an event that tests pass straight to mouseEnter and mouseExit, so no real pointer has
    // to move.
    juce::MouseEvent mouse(juce::Component* c) {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {1, 1}, {}, 0, 0, 0, 0, 0, c, c,
                                juce::Time::getCurrentTime(), {1, 1}, juce::Time::getCurrentTime(), 1, false);
    }
    std::unique_ptr<ManualBubbleServices> services;
};

struct NextTo {
    const char* name;
    juce::Rectangle<int> r;
    int extra, minwidth;
    juce::Point<float> tip;
    juce::Rectangle<int> body;
};

// The content is 84 by 34; with the margins of 16 the body is 100 by 50.
TEST_F(Bubbles, NextToARectangleOnTheSideWithMostRoom) {
    // The tip lies 10 from the rectangle and the body 6 beyond it. In the first case 950 is free
    // on the left and 10 on the right, so the tip is at 950 - 10 = 940 and the body starts at 940
    // - 6 - 100 = 834. Its top is 410 - 25 = 385; with 10 of extra height the whole is 60 high and
    // starts at 410 - 30 = 380.
    const NextTo cases[] = {
        {"RightEdgeGoesLeft", {950, 400, 40, 20}, 0, 0, {940, 410}, {834, 385, 100, 50}},
        {"LeftEdgeGoesRight", {10, 400, 40, 20}, 0, 0, {60, 410}, {66, 385, 100, 50}},
        {"TopGoesBelow", {0, 10, 1000, 20}, 0, 0, {500, 40}, {450, 46, 100, 50}},
        {"BottomGoesAbove", {0, 760, 1000, 20}, 0, 0, {500, 750}, {450, 694, 100, 50}},
        {"ExtraHeightCentresTheWholeBody", {950, 400, 40, 20}, 10, 0, {940, 410}, {834, 380, 100, 50}},
        {"MinimumWidth", {950, 400, 40, 20}, 0, 150, {940, 410}, {784, 385, 150, 50}},
    };
    for (const NextTo& c : cases) {
        Fixed b(84, 34);
        b.setMargins(16, 16, c.extra);
        b.setMinimumWidth(c.minwidth);
        b.setPosition(c.r);
        EXPECT_EQ(b.getTip(), c.tip) << c.name;
        EXPECT_EQ(b.getBody(), c.body) << c.name;
        // Without a pointer the component is the body grown by the outer margin of 3.
        juce::Rectangle<int> drawn = c.body.withHeight(c.body.getHeight() + c.extra);
        EXPECT_EQ(b.getBounds(), drawn.expanded(3)) << c.name;
        // The content area is in the component's own coordinates, so its origin is the outer
        // margin wherever the bubble stands, and the extra height is left out.
        EXPECT_EQ(b.getContentArea(), c.body.withPosition(3, 3)) << c.name;
    }
}

TEST_F(Bubbles, APointerReachesItsTipTenPointsFromTheRectangle) {
    Fixed b(84, 34);
    b.setShowArrow(true);
    b.setPosition(juce::Rectangle<int>(950, 400, 40, 20));
    EXPECT_EQ(b.getTip(), juce::Point<float>(940, 410));
    // The bounds now reach from the body to the tip, plus the margin.
    EXPECT_EQ(b.getBounds().getX(), 834 - 3);
    EXPECT_GE(b.getBounds().getRight(), 940 + 3);
    // One point of slack allows for rounding the fractional tip outwards to whole bounds.
    EXPECT_LE(b.getBounds().getRight(), 940 + 3 + 1);
    // A circle around the tip joins the bounds.
    b.setUseCircle(true, 12, 3, 0, false);
    b.setPosition(950, 410, juce::Rectangle<int>(900, 400, 80, 20));   // a point: the circle is kept
    // The tip is read back because placement at a point chooses its own side and offset.
    EXPECT_GE(b.getBounds().getRight(), (int)b.getTip().x + 12 + 3);
    b.setPosition(juce::Rectangle<int>(950, 400, 40, 20));   // next to a rectangle: no circle
    EXPECT_LE(b.getBounds().getRight(), 940 + 3 + 1);
}

struct AtPoint {
    const char* name;
    juce::Point<int> p;
    juce::Rectangle<int> r;
    // Negative puts the bubble to the left, positive to the right; with 0 the half of r that holds
    // the point decides, if there is room.
    int bias;
    bool centre;
    juce::Point<float> tip;
    juce::Point<int> body;
};

TEST_F(Bubbles, AtAPointByHalfBiasAndRoom) {
    const juce::Rectangle<int> r(450, 280, 100, 40);   // centre (500, 300)
    // The tip is 5 from the point on both axes, and the body starts 10 beyond the tip sideways and
    // 8 clear of r vertically. For (500, 300) that gives 505 + 10 = 515 and 320 + 8 = 328; above,
    // it is 280 - 8 - 50 = 222. A point exactly on the centre counts as lower right. Centre mode
    // puts the body's middle at the point's x: 500 - 50 = 450.
    const AtPoint cases[] = {
        {"LowerRightHalfGoesBelowRight", {500, 300}, r, 0, false, {505, 305}, {515, 328}},
        {"UpperLeftHalfGoesAboveLeft", {480, 285}, r, 0, false, {475, 280}, {365, 222}},
        {"BiasLeftWinsOverRoom", {500, 300}, r, -1, false, {495, 305}, {385, 328}},
        {"BiasRightLeftOfCentre", {480, 305}, r, 1, false, {485, 310}, {495, 328}},
        {"NoRoomOnTheLeftGoesRight", {90, 305}, {40, 280, 100, 40}, 0, false, {95, 310}, {105, 328}},
        {"NoRoomOnTheRightGoesLeft", {950, 305}, {900, 280, 100, 40}, 0, false, {945, 310}, {835, 328}},
        {"NoRoomBelowGoesAbove", {500, 780}, {450, 760, 100, 40}, 0, false, {505, 775}, {515, 702}},
        {"NoRoomAboveGoesBelow", {500, 15}, {450, 10, 100, 40}, 0, false, {505, 20}, {515, 58}},
        {"CentreModeBelow", {500, 300}, r, 0, true, {500, 300}, {450, 328}},
        {"CentreModeAboveAtTheBottom", {500, 760}, {450, 740, 100, 40}, 0, true, {500, 740}, {450, 682}},
    };
    for (const AtPoint& c : cases) {
        // A new bubble for each case keeps bias and centre mode from carrying over. Both are set
        // before setPosition, which works out the placement.
        Fixed b(84, 34);
        b.setBias(c.bias);
        b.centreMode = c.centre;
        b.setPosition(c.p.x, c.p.y, c.r);
        EXPECT_EQ(b.getTip(), c.tip) << c.name;
        EXPECT_EQ(b.getBody().getPosition(), c.body) << c.name;
        EXPECT_EQ(b.getBody().getWidth(), 100) << c.name;
    }
}

TEST_F(Bubbles, LongMessagesWrapIntoBalancedLines) {
    MyBubbleMessageComponent m;
    // Must match the font the message component measures with, or the expected widths below no
    // longer hold.
    juce::Font font(juce::String::fromUTF8("DejaVu Sans"), 13.0f, juce::Font::bold);
    juce::String text;
    while (font.getStringWidthFloat(text + "word ") < 250.0f) text += "word ";
    text = text.trimEnd();
    ASSERT_LT(font.getStringWidthFloat(text), 251.0f);
    m.setText(text);
    // Text under 250 wide stays on one line and needs no layout. Its width is the text's, rounded
    // up, plus 8; the activity dot adds 11, giving 19.
    EXPECT_FALSE(m.isLaidOut());
    int w = 0, h = 0;
    m.getContentSize(w, h);
    EXPECT_EQ(w, (int)std::ceil(font.getStringWidthFloat(text)) + 8);
    EXPECT_EQ(h, (int)std::ceil(font.getHeight()));
    m.setUseActivityIndicator(true, juce::Colours::yellow, juce::Colours::grey, false);
    m.getContentSize(w, h);
    EXPECT_EQ(w, (int)std::ceil(font.getStringWidthFloat(text)) + 19);
    m.setUseActivityIndicator(false);
    // About 300 points: lines of at most 250, of balanced lengths.
    juce::String longer = text + " more words here";
    ASSERT_GE(font.getStringWidthFloat(longer), 280.0f);
    m.setText(longer);
    ASSERT_TRUE(m.isLaidOut());
    const juce::TextLayout& l = m.getLayout();
    // An assertion that stops the test, since getLine(1) below needs a second line.
    ASSERT_EQ(l.getNumLines(), 2);
    float a = l.getLine(0).getLineBoundsX().getLength(), b = l.getLine(1).getLineBoundsX().getLength();
    EXPECT_LE(std::max(a, b), 250.0f);
    // Filling the first line greedily would leave roughly 250 and 50 for a text of 300, about 200
    // apart; a gap under 60 shows the lines were evened out.
    EXPECT_LT(std::abs(a - b), 60.0f);
    m.getContentSize(w, h);
    EXPECT_EQ(w, (int)std::ceil(l.getWidth()) + 8);
    EXPECT_EQ(h, (int)std::ceil(l.getHeight()));
    // Line breaks become spaces.
    m.setText("one\ntwo\rthree");
    EXPECT_EQ(m.getText(), "one two three");
}

TEST_F(Bubbles, ABubbleLivesItsDurationUnlessThePointerIsOverIt) {
    juce::Component target;
    target.setBounds(100, 100, 80, 20);
    auto* m = new MyBubbleMessageComponent;
    // The bubble deletes itself when its life ends, so the test doesn't free it and watches it
    // through a pointer that turns null.
    juce::Component::SafePointer<juce::Component> alive(m);
    // A fade-in time of 0 shows the bubble without calling the fade service, which is why the log
    // at the end holds only the fade-out.
    m->setFadeTimes(0, 250);
    m->setDuration(1500);
    m->showAt(&target, "hello");
    EXPECT_TRUE(m->isVisible());
    EXPECT_TRUE(m->isLifeTimerRunning());
    services->advance(1499);
    ASSERT_TRUE(alive);
    m->mouseEnter(mouse(m));
    services->advance(5000);
    ASSERT_TRUE(alive);
    // Leaving starts the full 1500 again, not the 1 that remained when the pointer entered.
    m->mouseExit(mouse(m));
    services->advance(1499);
    ASSERT_TRUE(alive);
    services->advance(1);
    EXPECT_FALSE(alive);
    EXPECT_EQ(services->fades, std::vector<std::string>{"out 250"});
}

TEST_F(Bubbles, ABubbleFollowsItsTargetAndGoesWithIt) {
    auto target = std::make_unique<juce::Component>();
    target->setBounds(100, 100, 80, 20);
    target->setVisible(true);
    auto* m = new MyBubbleMessageComponent;
    juce::Component::SafePointer<juce::Component> alive(m);
    m->showAt(target.get(), "hello");
    juce::Point<float> before = m->getTip();
    target->setBounds(300, 200, 80, 20);
    EXPECT_NE(m->getTip(), before);
    // The tip is beside the target, level with its middle: 200 + 20 / 2 = 210.
    EXPECT_EQ(m->getTip().y, 210.0f);
    // Hiding the target removes the bubble during this call; the clock isn't moved in this test.
    target->setVisible(false);
    EXPECT_FALSE(alive);
    // Deleting the target deletes its bubble.
    target->setVisible(true);
    m = new MyBubbleMessageComponent;
    alive = m;
    m->showAt(target.get(), "again");
    target.reset();
    EXPECT_FALSE(alive);
}

TEST_F(Bubbles, NothingShowsWhileTheApplicationIsBehind) {
    juce::Component target;
    target.setBounds(100, 100, 80, 20);
    services->foreground = false;
    Fixed b(40, 10);
    b.setDuration(1500);
    EXPECT_FALSE(b.showContentAt(&target));
    EXPECT_FALSE(b.isVisible());
    EXPECT_FALSE(b.isLifeTimerRunning());
    EXPECT_FALSE(b.showContentAt(nullptr));
    services->foreground = true;
    b.setFadeTimes(120, 0);
    EXPECT_TRUE(b.showContentAt(&target));
    // One entry only: the refused calls left no trace in the log.
    EXPECT_EQ(services->fades, std::vector<std::string>{"in 120"});
}

TEST_F(Bubbles, TheActivityDotLightsFor175Milliseconds) {
    MyBubbleMessageComponent m;
    m.setUseActivityIndicator(true, juce::Colours::yellow, juce::Colours::grey, false);
    ActivityIndicator* dot = m.getActivityIndicator();
    ASSERT_NE(dot, nullptr);
    // The second call's colours are ignored too: the pixels below are still yellow and grey.
    m.setUseActivityIndicator(true, juce::Colours::red, juce::Colours::red, true);   // one is kept
    EXPECT_EQ(m.getActivityIndicator(), dot);
    EXPECT_FALSE(dot->isLit());
    m.setText("changed");
    EXPECT_TRUE(dot->isLit());
    services->advance(174);
    EXPECT_TRUE(dot->isLit());
    services->advance(1);
    EXPECT_FALSE(dot->isLit());
    // Lit and unlit colours, a circle of 9 at x 4.
    m.setText("again");
    juce::Image img(juce::Image::ARGB, 30, 20, true);
    {
        // The inner scope ends the drawing before the pixels are read.
        juce::Graphics g(img);
        dot->paint(g, 20);
    }
    EXPECT_EQ(img.getPixelAt(8, 10), juce::Colours::yellow);
    services->advance(175);
    {
        juce::Graphics g(img);
        dot->paint(g, 20);
    }
    EXPECT_EQ(img.getPixelAt(8, 10), juce::Colours::grey);
    // The circle spans x 4 to 13, so 8 lies inside it and 16 outside, where the image stays
    // transparent.
    EXPECT_EQ(img.getPixelAt(16, 10).getAlpha(), 0);
}

TEST_F(Bubbles, TheBodyPaintsInItsColoursWithTheContentInside) {
    Fixed b(84, 34);
    b.setColours(juce::Colours::blue, juce::Colours::blue, juce::Colours::red);
    b.setPosition(juce::Rectangle<int>(950, 400, 40, 20));
    juce::Image img = b.createComponentSnapshot(b.getLocalBounds(), false);
    // The point (40, 25) of the body is clear of the 10 by 10 green square, so the fill shows
    // there.
    EXPECT_EQ(img.getPixelAt(3 + 40, 3 + 25), juce::Colours::blue);   // the body
    EXPECT_EQ(img.getPixelAt(3 + 5, 3 + 5), juce::Colours::green);     // the content, at the content area
    juce::Colour edge = img.getPixelAt(2, 30);                         // its outline
    EXPECT_GT(edge.getAlpha(), 0);
    // x 2 is just outside the body, which starts at 3, so only the outline's soft edge reaches it.
    // Comparing red with blue avoids relying on an exact blended colour.
    EXPECT_GT(edge.getRed(), edge.getBlue());
    b.setShowBubble(false);
    EXPECT_EQ(b.createComponentSnapshot(b.getLocalBounds(), false).getPixelAt(43, 28).getAlpha(), 0);
}

} // namespace
#endif
