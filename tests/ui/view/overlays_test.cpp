// The canvas's overlays: guides shown while a box is dragged and snapped, the guides of a
// keyboard step and their hide delay, the tinge's and the palette target's timer steps
// (ticks driven by the test), the cord deleter and the disable screen.
#include "tests/ui/view/view_fixture.h"

#include "help/kel_clue.h"
#include "patcher/kel_controller.h"
#include "ui/view/overlays.h"

#include <string>
#include <vector>

using namespace viewtest;
using namespace kelview;

namespace {

// Two boxes apart: the second is dragged next to the first.
const char* kTwo = "{\"patcher\":{\"locked\":0,\"rect\":[0,0,500,400],\"gridsize\":[15,15],\"boxes\":["
                   "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"a\",\"patching_rect\":[100,100,80,22]}},"
                   "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"b\",\"patching_rect\":[250,250,80,22]}}],"
                   "\"lines\":[]}}";

class Overlays : public CanvasTest {
protected:
    juce::MouseEvent event(juce::Component* c, int px, int py, juce::ModifierKeys mods) {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float>((float)px, (float)py),
                                mods, 0, 0, 0, 0, 0, c, c, juce::Time::getCurrentTime(), juce::Point<float>(),
                                juce::Time::getCurrentTime(), 1, false);
    }
    // Events on c at canvas point (x, y) moved by (dx, dy) pixels, followed in the content.
    juce::MouseEvent at(juce::Component* c, double x, double y, int dx, int dy, bool held) {
        juce::Component* content = canvas()->getContentComponent();
        int px, py;
        canvas()->canvasToComponentPosition(content, x, y, px, py);
        juce::Point<int> p = c->getLocalPoint(content, juce::Point<int>(px + dx, py + dy));
        return event(c, p.x, p.y, held ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys());
    }
    SizingPatcherComponentListener& listener() { return canvas()->getSizingListener(); }
};

TEST_F(Overlays, ADraggedBoxLandsOnAnEdgeWithAGuideThatGoesAtTheRelease) {
    for (double zoom : {1.0, 2.0}) {
        show(kTwo);
        canvas()->ZoomTo(zoom);
        juce::Component* b = canvas()->boxComponentFromBox(box("b"));
        ASSERT_NE(b, nullptr);
        // Pressed in the box, dragged so that its left edge would be 2 units right of a's.
        double dx = -148 * zoom, dy = -80 * zoom;
        b->mouseDown(at(b, 270, 260, 0, 0, true));
        for (int k = 1; k <= 4; k++) b->mouseDrag(at(b, 270, 260, (int)(dx * k / 4), (int)(dy * k / 4), true));
        EXPECT_DOUBLE_EQ(rect("b").x, 100) << zoom;
        EXPECT_DOUBLE_EQ(rect("b").y, 170) << zoom;
        ASSERT_NE(listener().verticalGuide, nullptr) << zoom;
        EXPECT_EQ(listener().horizontalGuide, nullptr) << zoom;
        // The guide runs along x 100 from a's top to b's bottom, one unit wide.
        double x, y, w, h;
        listener().verticalGuide->getBoundsCanvasRelative(x, y, w, h);
        EXPECT_DOUBLE_EQ(x, 100);
        EXPECT_DOUBLE_EQ(y, 100);
        EXPECT_DOUBLE_EQ(h, 92);
        EXPECT_DOUBLE_EQ(w, 1);
        EXPECT_EQ(listener().verticalGuide->getWidth(), (int)zoom) << "one unit at every zoom";
        EXPECT_EQ(listener().verticalGuide->getParentComponent(), &canvas()->toolsLayer);
        paint();
        save(zoom == 1 ? "overlays-guide" : "overlays-guide-zoom2");
        // Moving on out of reach frees the box from the edge: it follows the mouse again.
        b->mouseDrag(at(b, 270, 260, (int)(dx - 20 * zoom), (int)dy, true));
        EXPECT_DOUBLE_EQ(rect("b").x, 82) << zoom;
        EXPECT_EQ(listener().verticalGuide, nullptr) << zoom;
        b->mouseDrag(at(b, 270, 260, (int)dx, (int)dy, true));
        b->mouseUp(at(b, 270, 260, (int)dx, (int)dy, false));
        EXPECT_DOUBLE_EQ(rect("b").x, 100);
        EXPECT_EQ(listener().verticalGuide, nullptr) << "gone at the release";
        // The whole drag, snap included, was one step.
        t_object* ctl = jpatcher_get_controller(patcher);
        ASSERT_EQ(jpatchercontroller_undo(ctl), 0);
        EXPECT_DOUBLE_EQ(rect("b").x, 250);
        EXPECT_FALSE(jpatchercontroller_canundo(ctl));
        TearDown();
    }
}

TEST_F(Overlays, ABoxDraggedNearlyUnderItsCordsOtherEndStraightensTheCord) {
    show("{\"patcher\":{\"locked\":0,\"rect\":[0,0,500,400],\"boxes\":["
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"a\",\"patching_rect\":[100,100,80,22]}},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"b\",\"patching_rect\":[140,200,50,22]}}],"
         "\"lines\":[{\"patchline\":{\"source\":[\"a\",0],\"destination\":[\"b\",0]}}]}}");
    t_jpatchline* l = jpatcher_getpatchline(patcher, box("a"), 0, box("b"), 0);
    ASSERT_NE(l, nullptr);
    double sx, sy;
    jpatchline_get_startpoint(l, &sx, &sy);
    juce::Component* b = canvas()->boxComponentFromBox(box("b"));
    // 38 units left: the inlet would be 2 units right of the outlet above it.
    b->mouseDown(at(b, 160, 210, 0, 0, true));
    for (int k = 1; k <= 4; k++) b->mouseDrag(at(b, 160, 210, -38 * k / 4, 0, true));
    EXPECT_DOUBLE_EQ(rect("b").x, 100) << "the cord runs straight down";
    ASSERT_NE(listener().verticalGuide, nullptr);
    double x, y, w, h;
    listener().verticalGuide->getBoundsCanvasRelative(x, y, w, h);
    EXPECT_DOUBLE_EQ(x, sx + 4) << "beside the cord";
    EXPECT_GT(y, sy);
    EXPECT_LT(y + h, 200);
    b->mouseUp(at(b, 160, 210, -38, 0, false));
    EXPECT_DOUBLE_EQ(rect("b").x, 100);
}

TEST_F(Overlays, WithLayoutBubblesAMoveIsReportedBesideTheBoxesUntilTheRelease) {
    for (bool on : {false, true}) {
        set_layoutbubbles(on);
        show(kTwo);
        juce::Component* b = canvas()->boxComponentFromBox(box("b"));
        b->mouseDown(at(b, 270, 260, 0, 0, true));
        for (int k = 1; k <= 4; k++) b->mouseDrag(at(b, 270, 260, -160 * k / 4, -80 * k / 4, true));
        if (on) {
            EXPECT_TRUE(listener().bubbleText().contains("Δx: -160 Δy: -80, x: 90 y: 170")) << listener().bubbleText();
            EXPECT_STRNE(jclue_lastheadline(), "Move Object");
        } else {
            EXPECT_EQ(listener().bubble, nullptr);
            // Without bubbles the clue window reports the move, and the release clears it.
            EXPECT_STREQ(jclue_lastheadline(), "Move Object");
            EXPECT_NE(std::string(jclue_lasttext()).find("Δx: -160 Δy: -80, x: 90 y: 170"), std::string::npos)
                << jclue_lasttext();
        }
        b->mouseUp(at(b, 270, 260, -160, -80, false));
        EXPECT_EQ(listener().bubble, nullptr) << "gone with the release";
        EXPECT_STREQ(jclue_lasttext(), "") << on;
        jclue_clear();
        TearDown();
    }
    set_layoutbubbles(false);
}

TEST_F(Overlays, AKeyboardStepShowsAGuideOnlyWhenExactlyAlignedAndHidesItLater) {
    show(kTwo);
    std::vector<t_jbox*> b{box("b")};
    ASSERT_TRUE(canvas()->nudgeBoxes(b, -148, 0));
    EXPECT_DOUBLE_EQ(rect("b").x, 102) << "a key step is never snapped";
    EXPECT_EQ(listener().verticalGuide, nullptr) << "2 units off: no guide by keyboard";
    ASSERT_TRUE(canvas()->nudgeBoxes(b, -2, 0));
    ASSERT_NE(listener().verticalGuide, nullptr);
    // It stays for the hide delay; the timer's tick takes it away.
    EXPECT_TRUE(listener().isTimerRunning());
    EXPECT_EQ(listener().getTimerInterval(), 950);
    listener().timerCallback();
    EXPECT_EQ(listener().verticalGuide, nullptr);
    EXPECT_FALSE(listener().isTimerRunning());
    // A new step stops the pending hide before it shows its own guides.
    ASSERT_TRUE(canvas()->nudgeBoxes(b, 0, -150));
    ASSERT_NE(listener().horizontalGuide, nullptr) << "tops aligned";
    ASSERT_NE(listener().verticalGuide, nullptr);
    ASSERT_TRUE(canvas()->nudgeBoxes(b, 1, 0));
    EXPECT_EQ(listener().verticalGuide, nullptr);
    EXPECT_NE(listener().horizontalGuide, nullptr);
}

TEST_F(Overlays, SizingByAHandleSnapsTheRightEdge) {
    show(kTwo);
    juce::Component* bc = canvas()->boxComponentFromBox(box("b"));
    // b below a, 2 units narrower at the right: selected, then sized by its right handle.
    ASSERT_TRUE(canvas()->nudgeBoxes({box("b")}, -150, -100));
    t_atom a;
    atom_setobj(&a, box("b"));
    t_rect r{100, 150, 78, 22};
    jpatchercontroller_setboxrect(jpatcher_get_controller(patcher), 0, &a, gensym("patching_rect"), &r);
    bc->mouseDown(at(bc, 120, 160, 0, 0, true));
    bc->mouseUp(at(bc, 120, 160, 0, 0, false));
    ASSERT_TRUE(canvas()->isBoxSelected(canvas()->boxComponentFromBox(box("b"))));
    juce::MouseEvent down = at(canvas()->getContentComponent(), 178, 161, 0, 0, true);
    canvas()->beginSizing(down, canvas()->boxComponentFromBox(box("b")), 3);
    canvas()->gestureMouseDrag(at(canvas()->getContentComponent(), 178, 161, 1, 0, true));
    EXPECT_DOUBLE_EQ(rect("b").width, 80) << "right edge onto a's right edge";
    EXPECT_DOUBLE_EQ(rect("b").x, 100);
    EXPECT_NE(listener().verticalGuide, nullptr);
    canvas()->gestureMouseUp(at(canvas()->getContentComponent(), 178, 161, 1, 0, false));
    EXPECT_EQ(listener().verticalGuide, nullptr);
}

// Two boxes moved together, the pressed one passing a third: Shift keeps the move level,
// so the third's top, 2 units below, is not snapped to, while its left edge still is.
TEST_F(Overlays, AMoveKeptLevelByShiftIsSnappedOnlyAlongItsAxis) {
    const char* kThree = "{\"patcher\":{\"locked\":0,\"rect\":[0,0,600,400],\"gridsize\":[15,15],\"boxes\":["
                         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"a\",\"patching_rect\":[400,100,80,22]}},"
                         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"b\",\"patching_rect\":[250,250,80,22]}},"
                         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"t b\",\"id\":\"c\",\"patching_rect\":[100,252,40,22]}}],"
                         "\"lines\":[]}}";
    struct Case {
        bool shift;
        double y;   // where b's top ends
    };
    for (const Case& c : {Case{false, 252}, Case{true, 250}}) {
        show(kThree);
        juce::Component* b = canvas()->boxComponentFromBox(box("b"));
        canvas()->selectBox(canvas()->boxComponentFromBox(box("a")), true);
        canvas()->selectBox(canvas()->boxComponentFromBox(box("b")), true);
        b->mouseDown(at(b, 270, 260, 0, 0, true));
        if (c.shift) juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
        // b's left edge 2 units right of c's, its top 1 below where it was.
        for (int k = 1; k <= 4; k++) b->mouseDrag(at(b, 270, 260, -148 * k / 4, k == 4 ? 1 : 0, true));
        EXPECT_DOUBLE_EQ(rect("b").x, 100) << c.shift;
        EXPECT_DOUBLE_EQ(rect("b").y, c.y) << c.shift;
        EXPECT_DOUBLE_EQ(rect("a").x, 250) << "a goes along: " << c.shift;
        EXPECT_DOUBLE_EQ(rect("a").y, 100 + c.y - 250) << c.shift;
        EXPECT_EQ(listener().horizontalGuide != nullptr, !c.shift) << c.shift;
        b->mouseUp(at(b, 270, 260, -148, 1, false));
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        TearDown();
    }
}

// Option-dragging two boxes drags their copies; the pressed box stays behind, so the box
// snapped is the copy nearest the copies' top-left corner, whichever of the two that is: its
// left edge comes within 2 units of c's, the other copy's is 8 units off.
TEST_F(Overlays, AnOptionDraggedCopyIsSnappedByTheCopyNearestTheTopLeft) {
    // The upper box first in the patcher, or second; the box pressed is "print" either way.
    const std::string upperAt = "\"patching_rect\":[100,100,80,22]", lowerAt = "\"patching_rect\":[110,200,80,22]";
    struct Case {
        const char* upper;   // the text of the box at the top left
        bool upperFirst;
    };
    for (const Case& c : {Case{"loadbang", true}, Case{"loadbang", false}, Case{"print", true}, Case{"print", false}}) {
        SCOPED_TRACE(std::string(c.upper) + (c.upperFirst ? " first" : " second"));
        const std::string lowerText = std::string(c.upper) == "print" ? "loadbang" : "print";
        const std::string up = std::string("{\"box\":{\"kelclass\":\"newobj\",\"text\":\"") + c.upper + "\",\"id\":\"" +
                               (std::string(c.upper) == "print" ? "b" : "a") + "\"," + upperAt + "}}";
        const std::string low = "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"" + lowerText + "\",\"id\":\"" +
                                (lowerText == "print" ? "b" : "a") + "\"," + lowerAt + "}}";
        show(std::string("{\"patcher\":{\"locked\":0,\"rect\":[0,0,600,400],\"gridsize\":[15,15],\"boxes\":[") +
             (c.upperFirst ? up + "," + low : low + "," + up) + "," +
             "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"t b\",\"id\":\"c\",\"patching_rect\":[254,280,40,22]}}],"
             "\"lines\":[]}}");
        object_attr_setlong(view, gensym("gridsnap"), 0);
        object_attr_setlong(view, gensym("snaptoobjects"), 1);
        for (const char* id : {"a", "b"}) canvas()->selectBox(canvas()->boxComponentFromBox(box(id)), true);
        juce::Component* bb = canvas()->boxComponentFromBox(box("b"));
        const t_rect pressed = rect("b");
        const juce::ModifierKeys option(juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
        auto step = [&](int dx, int dy, juce::ModifierKeys m) {
            juce::MouseEvent e = at(bb, pressed.x + 20, pressed.y + 10, dx, dy, true);
            return juce::MouseEvent(e.source, e.position, m, 0, 0, 0, 0, 0, e.eventComponent, e.originalComponent, e.eventTime,
                                    e.mouseDownPosition, e.mouseDownTime, 1, false);
        };
        bb->mouseDown(step(0, 0, option));
        for (int k = 1; k <= 4; k++) bb->mouseDrag(step(152 * k / 4, 40 * k / 4, option));
        // The copies, by their texts.
        t_rect upper{}, lower{};
        for (t_jbox* x = jpatcher_get_firstobject(patcher); x; x = jbox_get_nextobject(x)) {
            if (x == box("a") || x == box("b") || x == box("c")) continue;
            t_rect r{};
            jbox_get_rect_for_sym(x, gensym("patching_rect"), &r);
            (std::string(jbox_get_text(x)->s_name) == c.upper ? upper : lower) = r;
        }
        EXPECT_DOUBLE_EQ(upper.x, 254) << "the upper copy's left edge onto c's";
        EXPECT_DOUBLE_EQ(lower.x, 264) << "the other copy goes along";
        EXPECT_DOUBLE_EQ(upper.y, 140);
        EXPECT_NE(listener().verticalGuide, nullptr);
        EXPECT_DOUBLE_EQ(rect("b").x, pressed.x) << "the original stays";
        bb->mouseUp(step(152, 40, juce::ModifierKeys(juce::ModifierKeys::altModifier)));
        TearDown();
    }
}

TEST_F(Overlays, ATingeWaitsThenFadesInTenthSecondStepsUntilItIsGone) {
    show(kTwo);
    juce::Component::SafePointer<TingeComponent> t = new TingeComponent(rect("a"), *canvas());
    t->show(true, false);
    EXPECT_EQ(t->getParentComponent(), &canvas()->toolsLayer);
    EXPECT_EQ(t->getTimerInterval(), 2500);
    EXPECT_DOUBLE_EQ(t->alpha, 0.5);
    double x, y, w, h;
    t->getBoundsCanvasRelative(x, y, w, h);
    EXPECT_DOUBLE_EQ(x, 96);
    EXPECT_DOUBLE_EQ(w, 88) << "4 units beyond the rectangle on every side";
    t->timerCallback();
    EXPECT_TRUE(t->fading);
    EXPECT_EQ(t->getTimerInterval(), 100);
    int ticks = 1;
    while (t != nullptr && ticks < 20) t->timerCallback(), ticks++;
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(ticks, 10) << "the wait's tick and nine fading ticks";
    // An object tinge waits a second; a persistent one waits for its fade.
    juce::Component::SafePointer<TingeComponent> o = new TingeComponent(rect("a"), *canvas());
    o->show(false, false);
    EXPECT_EQ(o->getTimerInterval(), 1000);
    o->show(false, true);
    EXPECT_FALSE(o->isTimerRunning());
    o->fadeAndDelete(false);
    EXPECT_EQ(o->getTimerInterval(), 100);
    EXPECT_TRUE(o->fading);
    o->fadeAndDelete(true);
    EXPECT_EQ(o, nullptr);
}

TEST_F(Overlays, ThePaletteTargetPulsesBetweenItsBounds) {
    show(kTwo);
    auto target = std::make_unique<PaletteTargetComponent>(*canvas(), 40, 50);
    EXPECT_EQ(target->getTimerInterval(), 200);
    EXPECT_DOUBLE_EQ(target->alpha, 0.2);
    std::vector<double> seen;
    for (int k = 0; k < 14; k++) target->timerCallback(), seen.push_back(target->alpha);
    // Up by a tenth each tick to its top, down to its bottom, and up again.
    EXPECT_NEAR(seen[0], 0.3, 1e-9);
    EXPECT_NEAR(seen[4], 0.7, 1e-9);
    int turns = 0;
    for (size_t i = 1; i < seen.size(); i++) {
        EXPECT_NEAR(std::abs(seen[i] - seen[i - 1]), 0.1, 1e-9) << i;
        EXPECT_GT(seen[i], 0.15);
        EXPECT_LT(seen[i], 0.85);
        if (i >= 2 && (seen[i] - seen[i - 1]) * (seen[i - 1] - seen[i - 2]) < 0) turns++;
    }
    EXPECT_EQ(turns, 2);
    EXPECT_EQ(target->getParentComponent(), &canvas()->toolsLayer);
}

TEST_F(Overlays, TheDeleterRemovesItsCordInOneStepAndKeepsItsCrossAtEveryZoom) {
    show(fixture_text());
    t_jpatchline* line = jpatcher_getpatchline(patcher, box("obj-1"), 0, box("obj-2"), 0);
    ASSERT_NE(line, nullptr);
    PatchlineComponent* lc = canvas()->patchlineComponentFromLine(line);
    canvas()->ZoomTo(2);
    juce::Component::SafePointer<PatchlineDeleterComponent> d = new PatchlineDeleterComponent(*canvas(), lc, 40, 70);
    canvas()->toolsLayer.addAndMakeVisible(d.getComponent());
    EXPECT_EQ(d->getWidth(), 26) << "13 units at zoom 2";
    // Leaving without a press takes the deleter away and leaves the cord.
    d->mouseExit(event(d, 30, 30, {}));
    EXPECT_EQ(d, nullptr);
    ASSERT_NE(jpatcher_getpatchline(patcher, box("obj-1"), 0, box("obj-2"), 0), nullptr);
    d = new PatchlineDeleterComponent(*canvas(), lc, 40, 70);
    canvas()->toolsLayer.addAndMakeVisible(d.getComponent());
    d->mouseDown(event(d, 5, 5, juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE(d->pressed);
    d->mouseExit(event(d, 30, 30, juce::ModifierKeys::leftButtonModifier));
    ASSERT_NE(d, nullptr) << "a pressed deleter stays until the release";
    d->mouseUp(event(d, 30, 30, {}));
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(jpatcher_getpatchline(patcher, box("obj-1"), 0, box("obj-2"), 0), nullptr);
    t_object* ctl = jpatcher_get_controller(patcher);
    ASSERT_EQ(jpatchercontroller_undo(ctl), 0);
    EXPECT_NE(jpatcher_getpatchline(patcher, box("obj-1"), 0, box("obj-2"), 0), nullptr);
}

TEST_F(Overlays, TheDisableScreenCoversTheCanvasAndTakesItsClicks) {
    show(fixture_text());
    canvas()->setVisible(true);
    auto screen = std::make_unique<PatcherComponentDisableScreen>(*canvas());
    EXPECT_EQ(screen->getBounds(), canvas()->getLocalBounds());
    int px, py;
    canvas()->canvasToComponentPosition(canvas(), 60, 40, px, py);
    EXPECT_EQ(canvas()->getComponentAt(px, py), screen.get()) << "a click on a box reaches the screen";
    canvas()->setSize(300, 200);
    EXPECT_EQ(screen->getBounds(), canvas()->getLocalBounds()) << "it follows the canvas's size";
    screen.reset();
    EXPECT_EQ(dynamic_cast<PatcherComponentDisableScreen*>(canvas()->getComponentAt(px, py)), nullptr);
}

} // namespace
