// The scaling frame: the mapping of boxes into a stretched frame, the frame a Command
// rubber band leaves around the selection, dragging its corner (one undo step), scaling
// only the spacing, moving the group from inside, and the frame going with the selection.
#include "tests/ui/view/view_fixture.h"

#include "help/kel_clue.h"
#include "patcher/kel_controller.h"
#include "ui/view/overlays.h"
#include "ui/widgets/popups/kel_bubbles.h"

#include <string>
#include <vector>

using namespace viewtest;
using namespace kelview;

namespace {

TEST(ScaleBoxRect, PlacesMapIntoTheFrameAndSizesFollowWhenAsked) {
    const t_rect f0{100, 100, 50, 20}, f{100, 100, 100, 40};
    struct Case {
        const char* what;
        t_rect start;
        bool sizes;
        BoxGrowth growth;
        t_rect want;
    };
    const std::vector<Case> cases = {
        {"first box doubles", {100, 100, 20, 20}, true, BoxGrowth::Both, {100, 100, 40, 40}},
        {"second box doubles and so does the gap", {130, 100, 20, 20}, true, BoxGrowth::Both, {160, 100, 40, 40}},
        {"spacing only: the size stays", {130, 100, 20, 20}, false, BoxGrowth::Both, {160, 100, 20, 20}},
        {"a box that cannot grow keeps its size", {130, 100, 20, 20}, true, BoxGrowth::None, {160, 100, 20, 20}},
        {"width-only keeps its ratio", {130, 100, 20, 10}, true, BoxGrowth::WidthOnly, {160, 100, 40, 20}},
        {"a proportional box stays square", {130, 110, 20, 10}, true, BoxGrowth::Square, {160, 120, 40, 40}},
    };
    for (const Case& c : cases) {
        t_rect r = scaleBoxRect(c.start, f0, f, c.sizes, c.growth);
        EXPECT_DOUBLE_EQ(r.x, c.want.x) << c.what;
        EXPECT_DOUBLE_EQ(r.y, c.want.y) << c.what;
        EXPECT_DOUBLE_EQ(r.width, c.want.width) << c.what;
        EXPECT_DOUBLE_EQ(r.height, c.want.height) << c.what;
    }
}

// Two object boxes 10 units apart.
const char* kPair = "{\"patcher\":{\"locked\":0,\"rect\":[0,0,600,400],\"boxes\":["
                    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"a\",\"patching_rect\":[100,100,80,22]}},"
                    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"b\",\"patching_rect\":[190,100,80,22]}}],"
                    "\"lines\":[]}}";

class Scaling : public CanvasTest {
protected:
    juce::MouseEvent event(double cx, double cy, juce::ModifierKeys mods, bool dragged) {
        juce::Component* c = canvas()->getContentComponent();
        int px, py;
        canvas()->canvasToComponentPosition(c, cx, cy, px, py);
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float>((float)px, (float)py),
                                mods, 0, 0, 0, 0, 0, c, c, juce::Time::getCurrentTime(), juce::Point<float>(),
                                juce::Time::getCurrentTime(), 1, dragged);
    }
    // A rubber band from (x0, y0) to (x1, y1) on the empty canvas.
    void band(double x0, double y0, double x1, double y1, juce::ModifierKeys mods) {
        juce::ModifierKeys held = mods.withFlags(juce::ModifierKeys::leftButtonModifier);
        canvas()->canvasMouseDown(event(x0, y0, held, false));
        canvas()->gestureMouseDrag(event(x1, y1, held, true));
        canvas()->gestureMouseUp(event(x1, y1, mods, true));
    }
    // The height a new object box of that text, width and font size takes once shown.
    double fresh_height(const char* text, double w, double size) {
        auto* b = (t_jbox*)newobject_sprintf(patcher, "@kelclass newobj @text %s @fontsize %g @patching_rect 300 300 %g 1", text,
                                             size, w);
        if (!b) return -1;
        b->state &= ~JBOX_STATE_DEFERRED;
        jbox_get_textfield(b);
        jbox_validaterects(b);
        double h = b->patching_rect.height;
        object_free(b);
        return h;
    }
    // The frame's height share as it reports it: the boxes' span against the 22 of the start.
    std::string heightShare() { return juce::String(100.0 * rect("a").height / 22, 1).toStdString() + "%"; }
    // A press on the frame at canvas point (x, y), dragged by (dx, dy) units in steps.
    void dragFrame(double x, double y, double dx, double dy, juce::ModifierKeys mods = {}) {
        BoxScalingComponent* f = canvas()->boxScalingComponent.get();
        ASSERT_NE(f, nullptr);
        juce::ModifierKeys held = mods.withFlags(juce::ModifierKeys::leftButtonModifier);
        f->mouseDown(event(x, y, held, false));
        for (int k = 1; k <= 4; k++) f->mouseDrag(event(x + dx * k / 4, y + dy * k / 4, held, true));
        f->mouseUp(event(x + dx, y + dy, mods, true));
    }
};

TEST_F(Scaling, ACommandRubberBandLeavesAFrameWhoseCornerDoublesTheGroupInOneStep) {
    show(kPair, 600, 400);
    band(90, 90, 280, 130, {});
    EXPECT_EQ(canvas()->boxScalingComponent, nullptr) << "a plain band leaves no frame";
    band(90, 90, 280, 130, juce::ModifierKeys::commandModifier);
    BoxScalingComponent* f = canvas()->boxScalingComponent.get();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->getScaleMode(), BoxScalingComponent::Scale);
    EXPECT_EQ(f->getParentComponent(), canvas()->getHideWhenDraggingLayer());
    EXPECT_DOUBLE_EQ(f->rect.x, 100);
    EXPECT_DOUBLE_EQ(f->rect.width, 170);
    // The bottom-right handle, 6 units beyond the frame's corner in the component.
    EXPECT_EQ(f->sizingModeForPosition(6 + 170, 6 + 22), 4);
    EXPECT_EQ(f->sizingModeForPosition(6 + 85, 6 + 11), 8) << "inside: moving";
    paint();
    save("scaling-frame");
    double fontBefore = jbox_get_fontsize(box("a"));
    dragFrame(270, 122, 170, 22);
    t_rect a = rect("a"), b = rect("b");
    EXPECT_DOUBLE_EQ(a.x, 100);
    EXPECT_DOUBLE_EQ(a.width, 160);
    EXPECT_DOUBLE_EQ(b.x, 280) << "the gap doubled too";
    EXPECT_DOUBLE_EQ(b.width, 160);
    // The height follows the text: what a new box of the scaled font and that text takes.
    EXPECT_DOUBLE_EQ(a.height, fresh_height("loadbang", 160, 2 * fontBefore));
    EXPECT_GT(a.height, 22);
    EXPECT_DOUBLE_EQ(b.height, a.height);
    EXPECT_DOUBLE_EQ(jbox_get_fontsize(box("a")), 2 * fontBefore) << "an object box's text scales along";
    t_object* ctl = jpatcher_get_controller(patcher);
    ASSERT_EQ(jpatchercontroller_undo(ctl), 0);
    EXPECT_DOUBLE_EQ(rect("a").width, 80);
    EXPECT_DOUBLE_EQ(rect("b").x, 190);
    EXPECT_DOUBLE_EQ(jbox_get_fontsize(box("a")), fontBefore);
    EXPECT_FALSE(jpatchercontroller_canundo(ctl)) << "one step";
}

TEST_F(Scaling, SpacingModeKeepsSizesCommandSwapsAndInsideMoves) {
    show(kPair, 600, 400);
    band(90, 90, 280, 130, {});
    handle_scale_menu(*canvas(), BoxScalingComponent::ScaleSpacing);
    ASSERT_NE(canvas()->boxScalingComponent, nullptr);
    dragFrame(270, 122, 170, 0);
    EXPECT_DOUBLE_EQ(rect("a").width, 80);
    EXPECT_DOUBLE_EQ(rect("b").x, 280) << "only the place scales";
    EXPECT_DOUBLE_EQ(rect("b").width, 80);
    jpatchercontroller_undo(jpatcher_get_controller(patcher));
    // Command during the drag: the sizes scale after all.
    dragFrame(270, 122, 170, 0, juce::ModifierKeys::commandModifier);
    EXPECT_DOUBLE_EQ(rect("b").width, 160);
    jpatchercontroller_undo(jpatcher_get_controller(patcher));
    // Inside the frame the group moves.
    dragFrame(150, 111, 30, 40);
    EXPECT_DOUBLE_EQ(rect("a").x, 130);
    EXPECT_DOUBLE_EQ(rect("b").y, 140);
    EXPECT_DOUBLE_EQ(rect("b").width, 80);
    // The command again takes the frame away; so does a change of the selection.
    handle_scale_menu(*canvas(), BoxScalingComponent::ScaleSpacing);
    EXPECT_EQ(canvas()->boxScalingComponent, nullptr);
    handle_scale_menu(*canvas(), BoxScalingComponent::Scale);
    ASSERT_NE(canvas()->boxScalingComponent, nullptr);
    canvas()->deselectAllBoxes();
    EXPECT_EQ(canvas()->boxScalingComponent, nullptr);
    // Deleting a box of the group takes the frame away too.
    band(90, 90, 400, 200, juce::ModifierKeys::commandModifier);
    ASSERT_NE(canvas()->boxScalingComponent, nullptr);
    ASSERT_TRUE(canvas()->deleteBoxes({box("b")}));
    EXPECT_EQ(canvas()->boxScalingComponent, nullptr);
}

// A box of the group freed while the group is moved from inside the frame takes the frame
// away mid-drag: the move ends there, one closed undo step for the box that stays.
TEST_F(Scaling, AGroupMoveCutShortByAFreedBoxIsOneClosedUndoStep) {
    show(kPair, 600, 400);
    band(90, 90, 280, 130, {});
    handle_scale_menu(*canvas(), BoxScalingComponent::ScaleSpacing);
    BoxScalingComponent* f = canvas()->boxScalingComponent.get();
    ASSERT_NE(f, nullptr);
    t_object* ctl = jpatcher_get_controller(patcher);
    const juce::ModifierKeys held(juce::ModifierKeys::leftButtonModifier);
    f->mouseDown(event(150, 111, held, false));
    f->mouseDrag(event(165, 131, held, true));
    f->mouseDrag(event(180, 151, held, true));
    ASSERT_DOUBLE_EQ(rect("a").x, 130);
    ASSERT_TRUE(canvas()->gesture.movingBoxes);
    object_free(box("b"));
    EXPECT_EQ(canvas()->boxScalingComponent, nullptr);
    EXPECT_FALSE(canvas()->gesture.movingBoxes);
    EXPECT_FALSE(canvas()->gesture.transactionOpen);
    EXPECT_TRUE(canvas()->currentBoxes.isEmpty());
    EXPECT_FALSE(canvas()->suspendBoundsUpdate);
    EXPECT_FALSE(jpatchercontroller_insidetransaction(ctl)) << "the move's step is left open";
    ASSERT_EQ(jpatchercontroller_undo(ctl), 0);
    EXPECT_DOUBLE_EQ(rect("a").x, 100);
    EXPECT_DOUBLE_EQ(rect("a").y, 100);
    EXPECT_FALSE(jpatchercontroller_canundo(ctl)) << "the move was one step";
}

TEST_F(Scaling, WithLayoutBubblesTheDragIsReportedBesideTheFrame) {
    set_layoutbubbles(true);
    show(kPair, 600, 400);
    band(90, 90, 280, 130, juce::ModifierKeys::commandModifier);
    BoxScalingComponent* f = canvas()->boxScalingComponent.get();
    ASSERT_NE(f, nullptr);
    juce::ModifierKeys held(juce::ModifierKeys::leftButtonModifier);
    f->mouseDown(event(270, 122, held, false));
    f->mouseDrag(event(440, 144, held, true));
    auto* b = dynamic_cast<MyBubbleMessageComponent*>(f->assistanceBubble.getComponent());
    ASSERT_NE(b, nullptr);
    // The frame spans the boxes, whose height follows their text.
    EXPECT_EQ(b->getText().toStdString(), "scale: width=200.0% height=" + heightShare());
    EXPECT_LT(rect("a").height, 44);
    f->mouseDrag(event(440, 144, held.withFlags(juce::ModifierKeys::commandModifier), true));
    // Only the places scale: the frame, the span of the boxes, is 260 of the 170 wide.
    EXPECT_EQ(b->getText(), "scale spacing: width=152.9% height=100.0%") << "Command swaps, and the label follows";
    f->mouseUp(event(440, 144, {}, true));
    EXPECT_EQ(f->assistanceBubble, nullptr);
    set_layoutbubbles(false);
}

// Without layout bubbles the clue window carries the label and the numbers, and the
// release clears it.
TEST_F(Scaling, WithoutLayoutBubblesTheClueWindowReportsTheDragUntilTheRelease) {
    set_layoutbubbles(false);
    jclue_clear();
    show(kPair, 600, 400);
    band(90, 90, 280, 130, juce::ModifierKeys::commandModifier);
    BoxScalingComponent* f = canvas()->boxScalingComponent.get();
    ASSERT_NE(f, nullptr);
    juce::ModifierKeys held(juce::ModifierKeys::leftButtonModifier);
    f->mouseDown(event(270, 122, held, false));
    f->mouseDrag(event(440, 144, held, true));
    EXPECT_EQ(f->assistanceBubble, nullptr);
    EXPECT_STREQ(jclue_lastheadline(), "Scale Objects");
    EXPECT_EQ(std::string(jclue_lasttext()), "width=200.0% height=" + heightShare());
    EXPECT_LT(rect("a").height, 44);
    f->mouseDrag(event(440, 144, held.withFlags(juce::ModifierKeys::commandModifier), true));
    EXPECT_STREQ(jclue_lastheadline(), "Scale Object Spacing");
    EXPECT_STREQ(jclue_lasttext(), "width=152.9% height=100.0%");
    f->mouseUp(event(440, 144, {}, true));
    EXPECT_STREQ(jclue_lasttext(), "");
    EXPECT_STREQ(jclue_lastheadline(), "");
}

TEST_F(Scaling, WithoutRectanglesNoHandleIsGrabbedAndWithoutMovingTheInsideIsNot) {
    show(kPair, 600, 400);
    band(90, 90, 280, 130, juce::ModifierKeys::commandModifier);
    BoxScalingComponent* f = canvas()->boxScalingComponent.get();
    ASSERT_NE(f, nullptr);
    f->setWantsRectangles(false);
    EXPECT_EQ(f->sizingModeForPosition(6 + 170, 6 + 22), 8);
    f->setAllowMoveSizingMode(false);
    EXPECT_EQ(f->sizingModeForPosition(6 + 85, 6 + 11), 9);
    EXPECT_FALSE(f->hitTest(6 + 85, 6 + 11));
    dragFrame(150, 111, 30, 40);
    EXPECT_DOUBLE_EQ(rect("a").x, 100) << "nothing grabbed, nothing moved";
}

} // namespace
