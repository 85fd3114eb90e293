// Boxes and cords that the lock or presentation shows or hides fade on a canvas that is on
// the screen: a hidden box stops taking the mouse at once while its picture fades, one
// shown rises to full opacity; switching presentation glides the boxes to their
// presentation places over the patcher's "boxanimatetime"; with no fade time (as other
// tests keep it) everything changes at once.
#if defined(JUCE_STANDALONE_APPLICATION)
#include "tests/app/xdisplay.h"
#include "tests/ui/view/view_fixture.h"

#include "patcher/kel_workspace.h"

#include <string>

using namespace viewtest;
using namespace kelview;

namespace {

std::string hidden_text() {
    auto box = [](const char* id, int x, int y, const char* extra) {
        return std::string("{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"") + id + "\",\"patching_rect\":[" +
               std::to_string(x) + "," + std::to_string(y) + ",60,22]" + extra + "}}";
    };
    return "{\"patcher\":{\"rect\":[0,0,400,300],\"locked\":0,\"boxanimatetime\":300,\"boxes\":[" + box("obj-1", 30, 30, "") + "," +
           box("obj-2", 30, 120, ",\"hidden\":1") + "," +
           box("obj-3", 200, 60, ",\"presentation\":1,\"presentation_rect\":[120,200,60,22]") + "],\"lines\":[]}}";
}

class FadesX : public CanvasTest {
protected:
    // The canvas in a window on the screen, painted once.
    juce::Component* onScreen() {
        show(hidden_text());
        window = std::make_unique<juce::DocumentWindow>("KelFadesTest", juce::Colours::darkgrey, 0);
        window->setUsingNativeTitleBar(true);
        window->setContentNonOwned(componentOf(view), true);
        window->setTopLeftPosition(60, 60);
        window->setVisible(true);
        juce::Component* c = componentOf(view);
        EXPECT_TRUE(xdisplay::pump_until([&] { return c->isShowing(); }));
        EXPECT_TRUE(xdisplay::pump_until([&] { return bc("obj-1")->hasBeenPainted; }));
        return c;
    }
    void TearDown() override {
        if (window) window->setContentNonOwned(nullptr, false);
        window.reset();
        CanvasTest::TearDown();
    }
    BoxComponent* bc(const char* id) { return canvas()->boxComponentFromBox(box(id)); }
    std::unique_ptr<juce::DocumentWindow> window;
};

} // namespace

TEST_F(FadesX, ABoxTheLockHidesGoesAtOnceAndOneItShowsRisesToFullOpacity) {
    KEL_NEEDS_DISPLAY("FadesX.ABoxTheLockHidesGoesAtOnceAndOneItShowsRisesToFullOpacity");
    onScreen();
    BoxComponent* hidden = bc("obj-2");
    ASSERT_TRUE(hidden->isVisible()) << "unlocked, a hidden box shows";
    ASSERT_TRUE(xdisplay::pump_until([&] { return hidden->hasBeenPainted; }));
    setLocked(view, true);
    EXPECT_FALSE(hidden->isVisible()) << "it takes no click while its picture fades";
    EXPECT_TRUE(juce::Desktop::getInstance().getAnimator().isAnimating(hidden));
    ASSERT_TRUE(xdisplay::pump_until([&] { return !juce::Desktop::getInstance().getAnimator().isAnimating(hidden); }, 2000));
    setLocked(view, false);
    EXPECT_TRUE(hidden->isVisible());
    EXPECT_LT(hidden->getAlpha(), 1.0f) << "it fades in";
    ASSERT_TRUE(xdisplay::pump_until([&] { return hidden->getAlpha() == 1.0f; }, 2000));
    // No fade time: at once.
    int saved = PatcherComponent::s_boxfadetime;
    PatcherComponent::s_boxfadetime = 0;
    setLocked(view, true);
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_FALSE(juce::Desktop::getInstance().getAnimator().isAnimating(hidden));
    setLocked(view, false);
    EXPECT_TRUE(hidden->isVisible());
    EXPECT_EQ(hidden->getAlpha(), 1.0f);
    PatcherComponent::s_boxfadetime = saved;
}

TEST_F(FadesX, PresentationGlidesItsBoxesToTheirPlacesOverTheAnimateTime) {
    KEL_NEEDS_DISPLAY("FadesX.PresentationGlidesItsBoxesToTheirPlacesOverTheAnimateTime");
    onScreen();
    BoxComponent* shown = bc("obj-3");
    BoxComponent* left = bc("obj-1");
    juce::Rectangle<int> before = shown->getBounds();
    juce::uint32 started = juce::Time::getMillisecondCounter();
    ASSERT_EQ(patcherview_set_presentation(view, 1), 0);
    EXPECT_EQ(shown->getBounds(), before) << "it glides, it does not jump";
    EXPECT_FALSE(left->isVisible()) << "a box not in presentation fades out";
    juce::Rectangle<int> target = shown->getComponentBounds();
    ASSERT_NE(target, before);
    ASSERT_TRUE(xdisplay::pump_until([&] { return shown->getBounds() == target; }, 3000));
    EXPECT_GE(juce::Time::getMillisecondCounter() - started, 200u) << "over the patcher's 300 ms";
    ASSERT_EQ(patcherview_set_presentation(view, 0), 0);
    EXPECT_TRUE(left->isVisible());
    ASSERT_TRUE(xdisplay::pump_until([&] { return shown->getBounds() == before && left->getAlpha() == 1.0f; }, 3000));
}

// A freed box leaves the canvas's tables at once, its picture fading where it stood; with no
// fade time, or while a workspace is restored, nothing is left behind at all.
TEST_F(FadesX, AFreedBoxFadesOutUnlessAWorkspaceIsRestored) {
    KEL_NEEDS_DISPLAY("FadesX.AFreedBoxFadesOutUnlessAWorkspaceIsRestored");
    onScreen();
    juce::Component& layer = canvas()->boxLayer;
    struct Case {
        const char* name;
        int fade;
        bool restoring;
        bool fades;
    };
    for (Case c : {Case{"fading", PatcherComponent::s_boxfadetime, false, true}, Case{"no fade time", 0, false, false},
                   Case{"restoring", PatcherComponent::s_boxfadetime, true, false}}) {
        SCOPED_TRACE(c.name);
        t_object* made = newobject_sprintf(patcher, "@kelclass newobj @text print @patching_rect 250 200 60 22");
        ASSERT_NE(made, nullptr);
        BoxComponent* going = canvas()->boxComponentFromBox((t_jbox*)made);
        ASSERT_TRUE(xdisplay::pump_until([&] { return going->hasBeenPainted; }));
        const int children = layer.getNumChildComponents();
        const int saved = PatcherComponent::s_boxfadetime;
        PatcherComponent::s_boxfadetime = c.fade;
        if (c.restoring) kelworkspace_set_inside_restore(kelworkspace_getglobal(), 1);
        object_free(made);
        if (c.restoring) kelworkspace_set_inside_restore(kelworkspace_getglobal(), 0);
        PatcherComponent::s_boxfadetime = saved;
        EXPECT_EQ(canvas()->boxComponentFromBox((t_jbox*)made), nullptr);
        EXPECT_EQ(canvas()->boxComponents.size(), 3);
        // While it fades its picture takes its place in the layer.
        EXPECT_EQ(layer.getNumChildComponents(), c.fades ? children : children - 1);
        ASSERT_TRUE(xdisplay::pump_until([&] { return layer.getNumChildComponents() == children - 1; }, 2000));
    }
}
#endif
