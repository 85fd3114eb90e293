// The frame's inner parts in a window frame that is not on the screen: the positioners
// that keep one component's edge on another's, the three bar containers between the side
// toolbars under the top toolbar (tucked up while hidden, pushing the ones below while
// shown), which bars take room from the canvas with a pinned or an unpinned top toolbar,
// the focus container holding the canvas and the toolbars, and the click screen's borders.
#include "kernel/kel_attr.h"
#include "tests/patcher/patcher_env.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/windows/kel_toolbar_juce.h"
#include "ui/windows/kel_windows_juce.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace kel::windows;

namespace {


// A toolbar on each side of the editor's group, one command each.
const char* kInterface = R"({
  "commands": [{"message": "fpt_one", "label": "One"}],
  "toolbars": [{"id": "fpt_top", "commands": ["fpt_one"]}, {"id": "fpt_bottom", "commands": ["fpt_one"]},
               {"id": "fpt_left", "commands": ["fpt_one"]}, {"id": "fpt_right", "commands": ["fpt_one"]}],
  "toolbargroups": [{"id": "patchereditor", "toolbar": "fpt_bottom", "toptoolbar": "fpt_top", "lefttoolbar": "fpt_left",
                     "righttoolbar": "fpt_right"}]
})";

TEST(ComponentPositioner, EachEdgeMovesOrResizesItsTargetAndFollowsTheAnchor) {
    struct Case {
        const char* what;
        int edge;
        bool moveOnly;
        juce::Rectangle<int> expected;   // the target (first at 10, 10, 40 by 30) against the anchor at 100, 200, 50 by 20
    };
    const std::vector<Case> cases = {
        {"to the anchor's left, resizing: the right edge there", ComponentPositioner::anchorLeft, false, {10, 10, 90 + 5, 30}},
        {"to the anchor's left, moving: ends there, width kept", ComponentPositioner::anchorLeft, true, {65, 10, 40, 30}},
        {"to the anchor's right, resizing: the left edge there", ComponentPositioner::anchorRight, false, {155, 10, 0, 30}},
        {"to the anchor's right, moving: starts there", ComponentPositioner::anchorRight, true, {155, 10, 40, 30}},
        {"to the anchor's top, resizing: the bottom edge there", ComponentPositioner::anchorTop, false, {10, 10, 40, 195}},
        {"to the anchor's top, moving: ends there, height kept", ComponentPositioner::anchorTop, true, {10, 175, 40, 30}},
        {"to the anchor's bottom, resizing: the top edge there", ComponentPositioner::anchorBottom, false, {10, 225, 40, 0}},
        {"to the anchor's bottom, moving: starts there", ComponentPositioner::anchorBottom, true, {10, 225, 40, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        juce::Component parent, anchor, target;
        parent.setBounds(0, 0, 400, 400);
        parent.addChildComponent(anchor);
        parent.addChildComponent(target);
        anchor.setBounds(100, 200, 50, 20);
        target.setBounds(10, 10, 40, 30);
        ComponentPositioner p(&anchor, target, c.edge, c.moveOnly);
        p.setOffset(5);
        p.updateBounds();
        EXPECT_EQ(target.getBounds(), c.expected);
        // The anchor moves by (7, 11): the target follows along the edge's axis.
        anchor.setTopLeftPosition(107, 211);
        bool horizontal = c.edge == ComponentPositioner::anchorLeft || c.edge == ComponentPositioner::anchorRight;
        juce::Rectangle<int> moved = c.expected;
        if (c.moveOnly) moved.translate(horizontal ? 7 : 0, horizontal ? 0 : 11);
        else if (c.edge == ComponentPositioner::anchorLeft) moved.setWidth(moved.getWidth() + 7);
        else if (c.edge == ComponentPositioner::anchorTop) moved.setHeight(moved.getHeight() + 11);
        else if (c.edge == ComponentPositioner::anchorRight) moved.setX(moved.getX() + 7);
        else moved.setY(moved.getY() + 11);
        EXPECT_EQ(target.getBounds(), moved);
    }
}

TEST(ComponentPositioner, AGoneAnchorLeavesTheTargetWhereItIs) {
    juce::Component parent, target;
    auto anchor = std::make_unique<juce::Component>();
    parent.addChildComponent(*anchor);
    parent.addChildComponent(target);
    anchor->setBounds(0, 50, 10, 10);
    target.setBounds(0, 0, 20, 20);
    ComponentPositioner p(anchor.get(), target, ComponentPositioner::anchorBottom, true);
    EXPECT_EQ(target.getY(), 60);
    anchor.reset();
    p.updateBounds();
    EXPECT_EQ(target.getBounds(), juce::Rectangle<int>(0, 60, 20, 20));
}

struct FrameParts : ::testing::Test {
    void SetUp() override {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        kptest::init();
        kel_windows_install();
        jmenu_init();
        t_dictionary* d = dictionary_fromjson(kInterface);
        ASSERT_NE(d, nullptr);
        jmenu_interface_fromdictionary(d);
        object_free(d);
        toolbar_set_window_active_override(1);
        patcher = kptest::load_string("{\"patcher\":{\"rect\":[100,120,400,260],\"boxes\":[],\"lines\":[]}}");
        ASSERT_NE(patcher, nullptr);
        view = kelview::makeView(patcher);
        ViewWindow* w = viewwindow_attach(view, patcher, kelview::componentOf(view), false);
        frame = w->frame.get();
        frame->setBounds(0, 0, 468, 328);
    }
    void TearDown() override {
        if (view) object_free(view);
        if (patcher) object_free(patcher);
        toolbar_set_window_active_override(-1);
        gui.reset();
    }
    PatcherToolbarComponent* bar(int position) const { return frame->getPatcherToolbarComponent(position); }
    juce::Rectangle<int> canvas() const { return frame->getPatcherComponent()->getBounds(); }
    // The message bar with a message, slid out at once.
    void showMessageBar() {
        frame->getMessageBar().setMessage("kptest", "full", "", "", nullptr, "");
        frame->getMessageBarContainer()->animateBar(true, 0);
    }
    // A stand-in formatting bar in its container, shown.
    void showFormatBar() {
        formatBar.setSize(100, 20);
        frame->getFormatBarContainer()->setBarComponent(&formatBar);
        frame->getFormatBarContainer()->animateBar(true, 0);
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jpatcher* patcher = nullptr;
    t_object* view = nullptr;
    PatcherFrameComponent* frame = nullptr;
    juce::Component formatBar;
};

// The canvas, the toolbars and the containers lie in the focus container, which fills the frame.
TEST_F(FrameParts, TheFocusContainerHoldsTheCanvasTheToolbarsAndTheBars) {
    PatcherFrameComponentFocusContainer* fc = frame->getFocusContainer();
    ASSERT_NE(fc, nullptr);
    EXPECT_EQ(fc->getBounds(), frame->getLocalBounds());
    EXPECT_TRUE(fc->getWantsKeyboardFocus());
    for (juce::Component* c : {frame->getPatcherComponent(), (juce::Component*)bar(0), (juce::Component*)bar(1),
                               (juce::Component*)bar(2), (juce::Component*)bar(3), (juce::Component*)frame->getFindBarContainer(),
                               (juce::Component*)frame->getMessageBarContainer(), (juce::Component*)frame->getFormatBarContainer()})
        EXPECT_EQ(c->getParentComponent(), fc);
    // The bars slide out from under the top toolbar, which the bottom one covers.
    EXPECT_LT(fc->getIndexOfChildComponent(frame->getFindBarContainer()), fc->getIndexOfChildComponent(bar(1)));
    EXPECT_LT(fc->getIndexOfChildComponent(bar(2)), fc->getIndexOfChildComponent(bar(1)));
    EXPECT_LT(fc->getIndexOfChildComponent(bar(1)), fc->getIndexOfChildComponent(bar(0)));
}

// Hidden bars lie tucked up under the top toolbar between the side toolbars; a shown one
// pushes the ones below it and the canvas down, and the window keeps its size.
TEST_F(FrameParts, TheBarsHangBetweenTheSideToolbarsUnderTheTopToolbar) {
    const int thick = PatcherToolbarComponent::thickness;
    ASSERT_TRUE(bar(0)->isVisible() && bar(1)->isVisible() && bar(2)->isVisible() && bar(3)->isVisible());
    juce::Rectangle<int> before = canvas();
    EXPECT_EQ(before, juce::Rectangle<int>(thick, thick, 468 - 2 * thick, 328 - 2 * thick));
    int under = bar(1)->getBottom();
    for (PatcherFrameBarContainerComponent* c : {frame->getFindBarContainer(), frame->getMessageBarContainer()}) {
        EXPECT_EQ(c->getX(), bar(2)->getRight());
        EXPECT_EQ(c->getRight(), bar(3)->getX());
        EXPECT_EQ(c->getBottom(), under) << "tucked up under the top toolbar";
    }
    frame->setFindVisible(true, true);
    const int h = kel::widgets::FindComponent::barHeight;
    EXPECT_EQ(frame->getFindBarContainer()->getY(), bar(1)->getBottom());
    EXPECT_EQ(frame->getMessageBarContainer()->getBottom(), frame->getFindBarContainer()->getBottom());
    EXPECT_EQ(canvas(), before.withTrimmedTop(h));
    EXPECT_EQ(frame->getHeightOfAllTopBars(), h);
    // The message bar below the find bar; both take room.
    showMessageBar();
    EXPECT_EQ(frame->getMessageBarContainer()->getY(), frame->getFindBarContainer()->getBottom());
    EXPECT_EQ(canvas(), before.withTrimmedTop(h + kel::widgets::MessageBarComponent::barHeight));
    EXPECT_EQ(frame->getMessageBarHeightForLayout(), kel::widgets::MessageBarComponent::barHeight);
    // A side toolbar that moves takes the bars' ends with it.
    bar(3)->setTopLeftPosition(bar(3)->getX() - 10, bar(3)->getY());
    EXPECT_EQ(frame->getFindBarContainer()->getRight(), bar(3)->getX());
}

// Pinned, every shown bar takes room from the canvas; unpinned, the find and formatting
// bars ride with the top toolbar and only the message bar does.
TEST_F(FrameParts, WhichBarsTakeRoomFollowsTheTopToolbarsPin) {
    showFormatBar();
    frame->setFindVisible(true, true);
    showMessageBar();
    const int find = kel::widgets::FindComponent::barHeight, message = kel::widgets::MessageBarComponent::barHeight;
    struct Case {
        const char* what;
        bool pinned;
        int consumed;
    };
    for (const Case& c : std::vector<Case>{{"pinned: all three", true, 20 + find + message},
                                           {"unpinned: the message bar only", false, message}}) {
        SCOPED_TRACE(c.what);
        bar(1)->setToolbarPinned(c.pinned, false);
        frame->resized();
        EXPECT_EQ(frame->getHeightOfAllTopBars(), 20 + find + message);
        EXPECT_EQ(frame->getHeightOfTopBarsThatShouldHideWithTheTopPatcherToolbar(), 20);
        EXPECT_EQ(frame->getHeightOfTopBarsThatCurrentlyConsumePatcherSpace(), c.consumed);
        EXPECT_EQ(canvas().getY(), frame->menuBarHeight() + (c.pinned ? PatcherToolbarComponent::thickness : 0) + c.consumed);
    }
    // A formatting container without a bar hides nothing with the toolbar.
    frame->getFormatBarContainer()->setBarComponent(nullptr);
    EXPECT_EQ(frame->getHeightOfTopBarsThatShouldHideWithTheTopPatcherToolbar(), 0);
}

// A click screen covers the frame below the bars; each non-zero border side leaves its toolbar uncovered.
TEST_F(FrameParts, TheClickScreensBorderLeavesTheToolbarsItNamesUncovered) {
    const int t = PatcherToolbarComponent::thickness;
    struct Case {
        const char* what;
        juce::BorderSize<int> border;
        juce::Rectangle<int> expected;
    };
    const std::vector<Case> cases = {
        {"all zero: the toolbars too", {0, 0, 0, 0}, {0, 0, 468, 328}},
        {"every side", {1, 1, 1, 1}, {t, t, 468 - 2 * t, 328 - 2 * t}},
        {"left and bottom", {0, 3, 2, 0}, {t, 0, 468 - t, 328 - t}},
    };
    ASSERT_EQ(frame->menuBarHeight(), 0) << "a frame of no window has no menu bar";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frame->addClickScreen(view, c.border);
        ASSERT_NE(frame->getClickScreen(), nullptr);
        EXPECT_EQ(frame->getClickScreen()->getBounds(), c.expected);
        frame->removeClickScreen();
    }
}

} // namespace
