// A cord that pulsates (a message stopped on it) shows a dot running from its start to its
// middle, again and again, on the canvas's patching tools layer; when it stops pulsating
// the dot runs on to the end and goes. The canvas's accessors for the layer and the cord
// near the mouse.
#include "tests/ui/view/view_fixture.h"

#include "tests/app/xdisplay.h"
#include "ui/view/overlays.h"

using namespace viewtest;

namespace {

class CordAnimation : public CanvasTest {
protected:
    t_jpatchline* cord() { return jpatcher_getpatchline(patcher, box("obj-1"), 0, box("obj-2"), 0); }
    kelview::PatchlineComponent* lc() { return canvas()->patchlineComponentFromLine(cord()); }
    // The dot's centre in canvas units, from its component's bounds.
    juce::Point<double> dot() {
        auto* z = dynamic_cast<kelview::ZoomableComponent*>(lc()->animation.get());
        double x, y, w, h;
        z->getBoundsCanvasRelative(x, y, w, h);
        return {x + w / 2 - 1, y + h / 2 - 1};
    }
};

} // namespace

TEST_F(CordAnimation, APulsatingCordRunsADotToItsMiddleAndOnToItsEndWhenItStops) {
    show(fixture_text());
    ASSERT_NE(cord(), nullptr);
    EXPECT_EQ(lc()->animation, nullptr);
    object_method(cord(), gensym("pulsate"), (void*)1);
    ASSERT_NE(lc()->animation, nullptr);
    EXPECT_EQ(lc()->animation->getParentComponent(), canvas()->getPatchingToolsLayer());
    juce::Path p = kelview::cordPath(cord());
    float length = p.getLength();
    juce::Point<float> start = p.getPointAlongPath(0), middle = p.getPointAlongPath(length / 2);
    EXPECT_NEAR(dot().x, start.x, 1);
    EXPECT_NEAR(dot().y, start.y, 1);
    // After the 250 ms run the dot rests at the middle.
    xdisplay::pump(330);
    EXPECT_NEAR(dot().y, middle.y, 1.5);
    // It runs again from the start after its 500 ms rest.
    xdisplay::pump(560);
    EXPECT_LT(dot().y, middle.y - 2) << "the dot set off again";
    // No longer pulsating: on to the end, then gone.
    object_method(cord(), gensym("pulsate"), (void*)0);
    EXPECT_NEAR(dot().y, middle.y, 1.5) << "the run on starts at the middle";
    ASSERT_TRUE(xdisplay::pump_until([&] { return lc()->animation == nullptr; }, 2000));
}

TEST_F(CordAnimation, TheDotFollowsTheCord) {
    show(fixture_text());
    object_method(cord(), gensym("pulsate"), (void*)1);
    xdisplay::pump(330);
    juce::Point<double> before = dot();
    t_rect r{};
    jbox_get_patching_rect(box("obj-2"), &r);
    r.y += 60;
    jbox_set_patching_rect(box("obj-2"), &r);
    xdisplay::pump(60);
    EXPECT_GT(dot().y, before.y + 20) << "the resting dot moved to the longer cord's middle";
    object_method(cord(), gensym("pulsate"), (void*)0);
    xdisplay::pump_until([&] { return lc()->animation == nullptr; }, 2000);
}

TEST_F(CordAnimation, TheCordNearTheMouse) {
    show(fixture_text());
    EXPECT_EQ(canvas()->getMouseNearLine(), nullptr);
    canvas()->updateMouseNearParameters((int)kelview::HitKind::Line, lc(), 0);
    EXPECT_EQ(canvas()->getMouseNearLine(), lc());
    canvas()->updateMouseNearParameters((int)kelview::HitKind::LockedBox, canvas()->boxComponentFromBox(box("obj-1")), 0);
    EXPECT_EQ(canvas()->getMouseNearLine(), nullptr) << "a box near the mouse is no cord";
}

// A canvas that stops showing forgets what was near the mouse.
TEST_F(CordAnimation, ACanvasThatStopsShowingForgetsWhatWasNearTheMouse) {
    KEL_NEEDS_DISPLAY("CordAnimation.ACanvasThatStopsShowingForgetsWhatWasNearTheMouse");
    show(fixture_text());
    juce::DocumentWindow w("KelNearTest", juce::Colours::darkgrey, 0);
    w.setUsingNativeTitleBar(true);
    w.setContentNonOwned(kelview::componentOf(view), true);
    w.setVisible(true);
    ASSERT_TRUE(xdisplay::pump_until([&] { return canvas()->isShowing(); }));
    canvas()->updateMouseNearParameters((int)kelview::HitKind::Line, lc(), 0);
    ASSERT_EQ(canvas()->getMouseNearLine(), lc());
    canvas()->setVisible(false);
    EXPECT_EQ(canvas()->mouseNearKind, 0);
    EXPECT_EQ(canvas()->getMouseNearLine(), nullptr);
    w.setContentNonOwned(nullptr, false);
}
