// The end handles of a selected cord: where they sit on cords of every length, that
// selecting shows them and deselecting takes them away, and that dragging one onto
// another box's inlet re-attaches the cord in one undo step (with Alt: a copy), and that
// letting go where nothing takes it leaves the cord taken away, one step to undo.
#include "tests/ui/view/view_fixture.h"

#include "patcher/kel_controller.h"
#include "ui/view/overlays.h"

#include <cmath>
#include <functional>
#include <vector>

using namespace viewtest;
using namespace kelview;

namespace {

juce::Path straightDown(double length) {
    juce::Path p;
    p.startNewSubPath(50, 100);
    p.lineTo(50, (float)(100 + length));
    return p;
}

TEST(CordHandles, TheyCentreJustInsideEachEndByTheCordsLength) {
    struct Case {
        double length, fromEnd;   // centre's distance from the outlet end and from the inlet end
    };
    // Long cords: 3.6 in plus half the 6-unit piece; shorter ones draw the handles towards
    // the ends until they sit right on them.
    const std::vector<Case> cases = {{60, 6.6}, {17.4, 6.6}, {14, 4}, {12, 3}, {8, 1}, {4, 0}, {2, 0}};
    for (const Case& c : cases) {
        HandlePlacement out = placeCordHandle(straightDown(c.length), true);
        HandlePlacement in = placeCordHandle(straightDown(c.length), false);
        ASSERT_TRUE(out.placed && in.placed) << c.length;
        EXPECT_NEAR(out.centre.x, 50, 1e-3) << c.length;
        EXPECT_NEAR(out.centre.y, 100 + c.fromEnd, 1e-3) << c.length;
        EXPECT_NEAR(in.centre.y, 100 + c.length - c.fromEnd, 1e-3) << c.length;
        EXPECT_NEAR(std::hypot(out.segmentEnd.x - out.segmentStart.x, out.segmentEnd.y - out.segmentStart.y), 6, 1e-3);
    }
    // A sloping cord: the centre lies on it.
    juce::Path slope;
    slope.startNewSubPath(0, 0);
    slope.lineTo(30, 40);
    HandlePlacement s = placeCordHandle(slope, true);
    EXPECT_NEAR(s.centre.x, 6.6 * 0.6, 1e-3);
    EXPECT_NEAR(s.centre.y, 6.6 * 0.8, 1e-3);
    EXPECT_FALSE(placeCordHandle(juce::Path(), true).placed) << "no path, no handle";
}

class CordHandlesOnCanvas : public CanvasTest {
protected:
    juce::MouseEvent event(juce::Component* c, double cx, double cy, juce::ModifierKeys mods) {
        int px, py;
        canvas()->canvasToComponentPosition(c, cx, cy, px, py);
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float>((float)px, (float)py),
                                mods, 0, 0, 0, 0, 0, c, c, juce::Time::getCurrentTime(), juce::Point<float>(),
                                juce::Time::getCurrentTime(), 1, false);
    }
    t_jpatchline* cord(const char* a, const char* b) { return jpatcher_getpatchline(patcher, box(a), 0, box(b), 0); }
    PatchlineComponent* lc(const char* a, const char* b) { return canvas()->patchlineComponentFromLine(cord(a, b)); }
    // The inlet end's handle, as a person uses it: the mouse comes onto it, presses, drags in
    // steps to canvas point (x, y) and lets go there.
    void dragInletHandle(PatchlineComponent* l, double x, double y, juce::ModifierKeys mods = {}) {
        juce::Component::SafePointer<PatchlineHandleComponent> h = l->handles[1].get();
        ASSERT_NE(h, nullptr);
        double x0 = h->centre.x, y0 = h->centre.y;
        h->mouseEnter(event(h, x0, y0, mods));
        h->mouseMove(event(h, x0, y0, mods));
        juce::ModifierKeys held = mods.withFlags(juce::ModifierKeys::leftButtonModifier);
        h->mouseDown(event(h, x0, y0, held));
        for (int k = 1; k <= 4; k++) {
            ASSERT_NE(h, nullptr) << "the handle the mouse holds stays while it drags";
            h->mouseDrag(event(h, x0 + (x - x0) * k / 4, y0 + (y - y0) * k / 4, held));
        }
        h->mouseUp(event(h, x, y, mods));
        if (h) h->mouseExit(event(h, x, y, mods));
    }
};

TEST_F(CordHandlesOnCanvas, SelectingACordShowsAGreenAndARedHandleAtItsEnds) {
    show(fixture_text());
    PatchlineComponent* l = lc("obj-1", "obj-2");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->handles[0], nullptr);
    // A click on the middle of the cord selects it.
    double sx, sy, ex, ey;
    jpatchline_get_startpoint(l->line, &sx, &sy);
    jpatchline_get_endpoint(l->line, &ex, &ey);
    juce::Component* content = canvas()->getContentComponent();
    canvas()->canvasMouseDown(event(content, (sx + ex) / 2, (sy + ey) / 2, juce::ModifierKeys::leftButtonModifier));
    canvas()->gestureMouseUp(event(content, (sx + ex) / 2, (sy + ey) / 2, {}));
    ASSERT_TRUE(l->isSelected());
    ASSERT_NE(l->handles[0], nullptr);
    ASSERT_NE(l->handles[1], nullptr);
    PatchlineHandleComponent *out = l->handles[0].get(), *in = l->handles[1].get();
    EXPECT_TRUE(out->getIsOnOutletSide());
    EXPECT_EQ(out->getBox(), box("obj-1"));
    EXPECT_EQ(in->getBox(), box("obj-2"));
    EXPECT_EQ(in->getIndex(), 0);
    EXPECT_EQ(out->getParentComponent(), canvas()->getHideWhenDraggingLayer());
    // 6.6 units in from each end of the cord as drawn.
    juce::Path drawn = cordPath(l->line);
    juce::Point<float> a = drawn.getPointAlongPath(0), b = drawn.getPointAlongPath(drawn.getLength());
    EXPECT_NEAR(std::hypot(out->centre.x - a.x, out->centre.y - a.y), 6.6, 1e-3);
    EXPECT_NEAR(std::hypot(in->centre.x - b.x, in->centre.y - b.y), 6.6, 1e-3);
    EXPECT_EQ(out->getWidth(), 12);
    // The circle takes the mouse, the rest of its square does not.
    int px, py;
    canvas()->canvasToComponentPosition(out, out->centre.x, out->centre.y, px, py);
    EXPECT_TRUE(out->hitTest(px, py));
    EXPECT_FALSE(out->hitTest(px + 5, py + 5));
    paint();
    save("cordhandles");
    EXPECT_GT(at(out->centre.x, out->centre.y).getGreen(), at(out->centre.x, out->centre.y).getRed()) << "green";
    EXPECT_GT(at(in->centre.x, in->centre.y).getRed(), at(in->centre.x, in->centre.y).getGreen()) << "red";
    // Locking empties the selection and takes the handles away; unlocking selects the cord
    // again and brings them back.
    kelview::setLocked(view, true);
    EXPECT_EQ(l->handles[0], nullptr);
    EXPECT_FALSE(l->isSelected());
    EXPECT_TRUE(canvas()->selectedLines.isEmpty());
    kelview::setLocked(view, false);
    ASSERT_NE(l->handles[0], nullptr);
    EXPECT_TRUE(l->isSelected());
    ASSERT_EQ(canvas()->selectedLines.size(), 1);
    EXPECT_EQ(canvas()->selectedLines[0], l);
    // A click on empty canvas deselects: the handles go.
    canvas()->canvasMouseDown(event(content, 350, 250, juce::ModifierKeys::leftButtonModifier));
    canvas()->gestureMouseUp(event(content, 350, 250, {}));
    EXPECT_FALSE(l->isSelected());
    EXPECT_EQ(l->handles[0], nullptr);
}

// Every way of selecting a cord (mouse, keys, band, code) makes its handles, and every way
// of letting it go removes them.
TEST_F(CordHandlesOnCanvas, EveryWayOfSelectingACordMakesItsHandlesAndEveryWayOfLettingGoRemovesThem) {
    show(fixture_text());
    PatchlineComponent* l = lc("obj-1", "obj-2");
    ASSERT_NE(l, nullptr);
    juce::Component* content = canvas()->getContentComponent();
    double sx, sy, ex, ey;
    jpatchline_get_startpoint(l->line, &sx, &sy);
    jpatchline_get_endpoint(l->line, &ex, &ey);
    double mx = (sx + ex) / 2, my = (sy + ey) / 2;
    auto press = [&](double x, double y, juce::ModifierKeys mods) {
        canvas()->canvasMouseDown(event(content, x, y, mods.withFlags(juce::ModifierKeys::leftButtonModifier)));
        canvas()->gestureMouseUp(event(content, x, y, mods));
    };
    struct Way {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Way> selecting = {
        {"click", [&] { press(mx, my, {}); }},
        {"shift click", [&] { press(mx, my, juce::ModifierKeys::shiftModifier); }},
        {"keys", [&] { canvas()->selectOnlyLine(l->line); }},
        {"option band", [&] { canvas()->selectWithin(t_rect{mx - 3, my - 3, 6, 6}, false, true); }},
        {"selectLine", [&] { canvas()->selectLine(l, true); }},
    };
    const std::vector<Way> releasing = {
        {"click on the canvas", [&] { press(350, 250, {}); }},
        {"shift click", [&] { press(mx, my, juce::ModifierKeys::shiftModifier); }},
        {"tab", [&] { canvas()->editKeyPressed(juce::KeyPress(juce::KeyPress::tabKey)); }},
        {"a box alone", [&] { canvas()->selectOnlyBox(box("obj-3")); }},
        {"deselectAllLines", [&] { canvas()->deselectAllLines(); }},
    };
    for (const Way& on : selecting)
        for (const Way& off : releasing) {
            canvas()->deselectAllBoxes();
            canvas()->deselectAllLines();
            on.run();
            ASSERT_TRUE(l->isSelected()) << on.name;
            EXPECT_TRUE(canvas()->selectedLines.contains(l)) << on.name;
            EXPECT_NE(l->handles[0], nullptr) << on.name;
            EXPECT_NE(l->handles[1], nullptr) << on.name;
            off.run();
            EXPECT_FALSE(l->isSelected()) << on.name << " / " << off.name;
            EXPECT_FALSE(canvas()->selectedLines.contains(l)) << on.name << " / " << off.name;
            EXPECT_EQ(l->handles[0], nullptr) << on.name << " / " << off.name;
            EXPECT_EQ(l->handles[1], nullptr) << on.name << " / " << off.name;
        }
}

TEST_F(CordHandlesOnCanvas, DraggingTheInletHandleOntoAnotherInletReattachesInOneStep) {
    show(fixture_text());
    t_rect c = rect("obj-3");
    setCordSelected(*canvas(), lc("obj-1", "obj-2"), true);
    // Onto print's inlet tab: the cord now runs from loadbang to print.
    dragInletHandle(lc("obj-1", "obj-2"), c.x + 9, c.y + 1);
    EXPECT_EQ(cord("obj-1", "obj-2"), nullptr);
    ASSERT_NE(cord("obj-1", "obj-3"), nullptr);
    EXPECT_TRUE(lc("obj-1", "obj-3")->isSelected()) << "the new cord is the selection";
    t_object* ctl = jpatcher_get_controller(patcher);
    ASSERT_EQ(jpatchercontroller_undo(ctl), 0);
    EXPECT_NE(cord("obj-1", "obj-2"), nullptr);
    EXPECT_EQ(cord("obj-1", "obj-3"), nullptr);
    EXPECT_FALSE(jpatchercontroller_canundo(ctl)) << "one step";
    // Released away from any inlet: the cord stays taken away, one step to undo.
    setCordSelected(*canvas(), lc("obj-1", "obj-2"), true);
    dragInletHandle(lc("obj-1", "obj-2"), 300, 250);
    EXPECT_EQ(cord("obj-1", "obj-2"), nullptr);
    EXPECT_EQ(jpatcher_get_firstline(patcher) != nullptr, true) << "the other cord stays";
    ASSERT_TRUE(jpatchercontroller_canundo(ctl));
    ASSERT_EQ(jpatchercontroller_undo(ctl), 0);
    EXPECT_NE(cord("obj-1", "obj-2"), nullptr);
    EXPECT_FALSE(jpatchercontroller_canundo(ctl));
    // With Alt the old cord stays and a copy goes to print.
    setCordSelected(*canvas(), lc("obj-1", "obj-2"), true);
    dragInletHandle(lc("obj-1", "obj-2"), c.x + 9, c.y + 1, juce::ModifierKeys::altModifier);
    EXPECT_NE(cord("obj-1", "obj-2"), nullptr);
    EXPECT_NE(cord("obj-1", "obj-3"), nullptr);
}

} // namespace

// While one cord end is pressed to be re-attached, handles made for another cord stay
// hidden; once it lands they show again.
TEST_F(CordHandlesOnCanvas, HandlesMadeWhileACordIsReattachedStayHidden) {
    show(fixture_text());
    PatchlineComponent *first = lc("obj-1", "obj-2"), *second = lc("obj-2", "obj-3");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    canvas()->selectLine(first, true);
    PatchlineHandleComponent* h = first->handles[1].get();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->isVisible());
    // The mouse onto the handle, pressed and dragged away: the end is being re-attached.
    juce::ModifierKeys held = juce::ModifierKeys::leftButtonModifier;
    juce::Component::SafePointer<PatchlineHandleComponent> held_h = h;
    double x0 = h->centre.x, y0 = h->centre.y;
    h->mouseEnter(event(h, x0, y0, {}));
    h->mouseMove(event(h, x0, y0, {}));
    h->mouseDown(event(h, x0, y0, held));
    h->mouseDrag(event(h, x0 + 40, y0 + 30, held));
    EXPECT_TRUE(canvas()->reconnecting);
    canvas()->selectLine(second, true);
    ASSERT_NE(second->handles[0], nullptr);
    EXPECT_FALSE(second->handles[0]->isVisible()) << "made while reconnecting";
    ASSERT_NE(held_h, nullptr);
    held_h->mouseUp(event(held_h, x0 + 40, y0 + 30, {}));
    EXPECT_FALSE(canvas()->reconnecting);
    canvas()->selectLine(second, false);
    canvas()->selectLine(second, true);
    ASSERT_NE(second->handles[0], nullptr);
    EXPECT_TRUE(second->handles[0]->isVisible());
}
