// Hints as tooltips: only where a box's object takes the mouse, after the delay its object
// asks for, centred under the box and kept on the screen; the frontmost hint box speaks for
// the canvas and for a box without a hint; the tooltip window follows its client's delay.
#include "tests/ui/view/view_fixture.h"

#include <memory>
#include <string>

using namespace viewtest;
using namespace kelview;

namespace {

// "kvtest_hinted" asks for a hint delay of its first argument in milliseconds.
struct Hinted {
    t_object ob;
    int32_t delay;
};
t_class* s_hinted = nullptr;
void* hinted_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (Hinted*)object_alloc(s_hinted);
    if (x) x->delay = ac > 0 ? (int32_t)atom_getlong(av) : 0;
    return x;
}
// The delay goes out as a 32-bit count, as objects write it.
void* hinted_delay(Hinted* x, int32_t* ms) {
    *ms = x->delay;
    return nullptr;
}

std::string box(const char* id, const char* text, int x, int y, const char* extra = "") {
    return std::string("{\"box\":{\"kelclass\":\"newobj\",\"text\":\"") + text + "\",\"id\":\"" + id +
           "\",\"patching_rect\":[" + std::to_string(x) + "," + std::to_string(y) + ",80,22]" + extra + "}}";
}

std::string text(bool locked) {
    return std::string("{\"patcher\":{\"rect\":[0,0,400,300],\"locked\":") + (locked ? "1" : "0") + ",\"boxes\":[" +
           box("obj-1", "kvtest_hinted 900", 40, 40, ",\"hint\":\"Slow hint\"") + "," +
           box("obj-2", "print", 200, 40, ",\"hint\":\"Print hint\"") + "," + box("obj-3", "loadbang", 40, 150) + "," +
           // A hint box under a box without a hint, overlapping it.
           box("obj-4", "print", 60, 160, ",\"hint\":\"Under\",\"background\":1") + "," +
           box("obj-5", "print", 300, 250, ",\"hint\":\"Corner\"") + "],\"lines\":[]}}";
}

class Tooltips : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        if (!s_hinted) {
            s_hinted = class_new("kvtest_hinted", (method)hinted_new, nullptr, sizeof(Hinted), nullptr, A_GIMME, 0);
            class_addmethod(s_hinted, (method)hinted_delay, "gethintdelay", A_CANT, 0);
            class_register(gensym("box"), s_hinted);
        }
    }
    BoxComponent* bc(const char* id) { return canvas()->boxComponentFromBox(box(id)); }
    // The main pointer at canvas point (x, y).
    void pointAt(double x, double y) {
        int sx, sy;
        canvas()->canvasToScreen(x, y, sx, sy);
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition({(float)sx, (float)sy});
    }
};

TEST_F(Tooltips, AHintShowsOnlyWhereTheObjectTakesTheMouseAfterItsOwnDelay) {
    show(text(true));
    struct Case {
        const char* id;
        const char* tip;
        int delay;
    };
    const Case cases[] = {{"obj-1", "Slow hint", 900}, {"obj-2", "Print hint", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(bc(c.id)->getTooltip(), c.tip) << c.id;
        EXPECT_EQ(bc(c.id)->getDelayBeforeTipAppears(), c.delay) << c.id;
    }
    setLocked(view, false);
    for (const Case& c : cases) {
        EXPECT_EQ(bc(c.id)->getTooltip(), "") << "unlocked: no hint";
        EXPECT_EQ(bc(c.id)->getDelayBeforeTipAppears(), 0);
    }
    setLocked(view, true);
    jbox_set_hidden(box("obj-1"), 1);
    EXPECT_EQ(bc("obj-1")->getTooltip(), "") << "a hidden box";
}

TEST_F(Tooltips, TheFrontmostHintBoxUnderThePointSpeaks) {
    show(text(true));
    t_rect a = rect("obj-2");
    EXPECT_EQ(canvas()->hintBoxAt(a.x + 5, a.y + 5), bc("obj-2"));
    EXPECT_EQ(canvas()->hintBoxAt(300, 150), nullptr) << "empty canvas";
    // loadbang has no hint: the background box under it speaks for the point.
    EXPECT_EQ(canvas()->hintBoxAt(70, 165), bc("obj-4"));
    bc("obj-2")->setVisible(false);
    EXPECT_EQ(canvas()->hintBoxAt(a.x + 5, a.y + 5), nullptr) << "a hidden box has no say";
    bc("obj-2")->setVisible(true);
    // Under the main pointer: a box without a hint and the canvas speak with its voice.
    pointAt(70, 165);
    EXPECT_EQ(canvas()->getTooltipClientForHintObjectUnderMouse(), bc("obj-4"));
    EXPECT_EQ(bc("obj-3")->getTooltip(), "Under");
    EXPECT_EQ(canvas()->getTooltip(), "Under");
    auto* content = dynamic_cast<juce::TooltipClient*>(canvas()->getContentComponent());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->getTooltip(), "Under");
    pointAt(a.x + 5, a.y + 5);
    EXPECT_EQ(canvas()->getTooltip(), "Print hint");
    setLocked(view, false);
    EXPECT_EQ(canvas()->getTooltip(), "") << "unlocked, the canvas shows no hint";
}

TEST_F(Tooltips, TheTipSitsCentredUnderTheBoxWithinTheScreen) {
    show(text(true));
    juce::Rectangle<int> area(0, 0, 400, 300);
    juce::Rectangle<int> size = juce::LookAndFeel::getDefaultLookAndFeel().getTooltipBounds("Print hint", {0, 0}, area);
    juce::Rectangle<int> b;
    ASSERT_TRUE(bc("obj-2")->updateTooltipBounds("Print hint", {0, 0}, area, b));
    t_rect r = rect("obj-2");
    int left, top, right, bottom;
    canvas()->canvasToScreen(r.x, r.y, left, top);
    canvas()->canvasToScreen(r.x + r.width, r.y + r.height, right, bottom);
    EXPECT_NEAR(b.getCentreX(), (left + right) / 2, 1);
    EXPECT_EQ(b.getY(), bottom + size.getHeight() / 2);
    EXPECT_EQ(b.getWidth(), size.getWidth());
    // Near the corner it is moved back inside the area.
    ASSERT_TRUE(bc("obj-5")->updateTooltipBounds("Corner", {0, 0}, area, b));
    EXPECT_TRUE(area.contains(b)) << b.toString();
    setLocked(view, false);
    EXPECT_FALSE(bc("obj-2")->updateTooltipBounds("Print hint", {0, 0}, area, b)) << "no hint, the window's rule";
}

TEST_F(Tooltips, TheWindowWaitsTheDelayOfTheBoxUnderTheMouse) {
    show(text(true));
    std::unique_ptr<juce::TooltipWindow> w(makeTooltipWindow(700));
    EXPECT_EQ(tooltipWindowFollow(w.get(), *bc("obj-1")), 900);
    EXPECT_EQ(tooltipWindowFollow(w.get(), *bc("obj-2")), 700) << "no delay of its own: the window's";
    // The window places the tip as the box says.
    juce::Rectangle<int> area(0, 0, 400, 300), b;
    ASSERT_TRUE(bc("obj-2")->updateTooltipBounds("Print hint", {0, 0}, area, b));
    EXPECT_EQ(w->getLookAndFeel().getTooltipBounds("Print hint", {0, 0}, area), b);
    juce::Label plain;
    EXPECT_EQ(tooltipWindowFollow(w.get(), plain), 700);
    EXPECT_EQ(w->getLookAndFeel().getTooltipBounds("Print hint", {0, 0}, area),
              juce::LookAndFeel::getDefaultLookAndFeel().getTooltipBounds("Print hint", {0, 0}, area))
        << "elsewhere, the window's own rule";
}

} // namespace
