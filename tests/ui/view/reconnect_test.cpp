// Cords drawn and re-attached through the canvas: a drag from an inlet ends on an outlet;
// while an end handle is dragged the cord is drawn anew from its other end, the handle going
// with it; cords from one outlet into neighbouring inlets keep their spacing when their ends
// move, and none connects when one could not; back where they came from changes nothing and
// leaves no undo step; Escape puts the cords back.
#include "tests/ui/view/view_fixture.h"

#include "patcher/kel_controller.h"
#include "ui/view/kel_mousegesture.h"
#include "ui/view/overlays.h"

#include <string>

using namespace viewtest;
using namespace kelview;

namespace {

std::string box(const char* id, const char* text, int x, int y, int w = 80) {
    return std::string("{\"box\":{\"kelclass\":\"newobj\",\"text\":\"") + text + "\",\"id\":\"" + id +
           "\",\"patching_rect\":[" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + ",22]}}";
}
std::string wire(const char* a, int o, const char* b, int i) {
    return std::string("{\"patchline\":{\"source\":[\"") + a + "\"," + std::to_string(o) + "],\"destination\":[\"" + b + "\"," +
           std::to_string(i) + "]}}";
}

// One kptest_three's right outlet feeds all three inlets of another; a third stands ready.
std::string fan() {
    return "{\"patcher\":{\"rect\":[0,0,500,400],\"locked\":0,\"boxes\":[" + box("obj-1", "kptest_three", 40, 30, 160) + "," +
           box("obj-2", "kptest_three", 40, 160, 160) + "," + box("obj-3", "kptest_three", 260, 280, 160) + "," +
           box("obj-4", "print", 300, 60) + "],\"lines\":[" + wire("obj-1", 1, "obj-2", 0) + "," + wire("obj-1", 1, "obj-2", 1) +
           "," + wire("obj-1", 1, "obj-2", 2) + "]}}";
}

// A source and a print below it, no cords.
std::string fanless() {
    return "{\"patcher\":{\"rect\":[0,0,500,400],\"locked\":0,\"boxes\":[" + box("obj-1", "t b", 40, 30) + "," +
           box("obj-4", "print", 60, 160) + "],\"lines\":[]}}";
}

class Reconnect : public CanvasTest {
protected:
    juce::MouseEvent event(juce::Component* c, double cx, double cy, juce::ModifierKeys mods) {
        int px, py;
        canvas()->canvasToComponentPosition(c, cx, cy, px, py);
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float>((float)px, (float)py),
                                mods, 0, 0, 0, 0, 0, c, c, juce::Time::getCurrentTime(), juce::Point<float>(),
                                juce::Time::getCurrentTime(), 1, false);
    }
    t_jpatchline* cord(const char* a, long o, const char* b, long i) { return jpatcher_getpatchline(patcher, box(a), o, box(b), i); }
    PatchlineComponent* lc(t_jpatchline* l) { return canvas()->patchlineComponentFromLine(l); }
    t_object* ctl() { return jpatcher_get_controller(patcher); }
    // The centre of a port, in canvas units.
    t_pt port(const char* id, long n, bool outlet) {
        t_rect r = rect(id), io{};
        jbox_ioplacement(box(id), view, n, &io, nullptr, outlet);
        return {r.x + io.x + io.width / 2, r.y + io.y + io.height / 2};
    }
    // Onto the inlet handle of the cord, pressed, and dragged in steps to (x, y); stepAt runs
    // before the release, which is made unless hold.
    juce::Component::SafePointer<PatchlineHandleComponent> pressInletHandle(t_jpatchline* l, juce::ModifierKeys mods = {}) {
        canvas()->selectLine(lc(l), true);
        juce::Component::SafePointer<PatchlineHandleComponent> h = lc(l)->handles[1].get();
        if (!h) return h;
        double x0 = h->centre.x, y0 = h->centre.y;
        h->mouseEnter(event(h, x0, y0, mods));
        h->mouseMove(event(h, x0, y0, mods));
        h->mouseDown(event(h, x0, y0, mods.withFlags(juce::ModifierKeys::leftButtonModifier)));
        start = {x0, y0};
        return h;
    }
    void dragTo(juce::Component::SafePointer<PatchlineHandleComponent>& h, double x, double y, juce::ModifierKeys mods = {}) {
        for (int k = 1; k <= 4 && h; k++)
            h->mouseDrag(event(h, start.x + (x - start.x) * k / 4, start.y + (y - start.y) * k / 4,
                               mods.withFlags(juce::ModifierKeys::leftButtonModifier)));
        start = {x, y};
    }
    void release(juce::Component::SafePointer<PatchlineHandleComponent>& h, double x, double y, juce::ModifierKeys mods = {}) {
        if (h) h->mouseUp(event(h, x, y, mods));
        if (h) h->mouseExit(event(h, x, y, mods));
    }
    t_pt start{0, 0};
};

TEST_F(Reconnect, ADragFromAnInletEndsOnAnOutlet) {
    show(fanless());
    juce::Component* print = canvas()->boxComponentFromBox(box("obj-4"));
    t_pt in = port("obj-4", 0, false), out = port("obj-1", 0, true);
    juce::ModifierKeys held(juce::ModifierKeys::leftButtonModifier);
    print->mouseDown(event(print, in.x, in.y, held));
    ASSERT_EQ(canvas()->pendingLines.size(), 1u);
    t_jpatchline* pending = canvas()->pendingLines[0];
    EXPECT_EQ(jpatchline_get_box1(pending), nullptr);
    EXPECT_EQ(jpatchline_get_box2(pending), box("obj-4"));
    EXPECT_FALSE(canvas()->connectFromOutlet);
    for (int k = 1; k <= 4; k++) print->mouseDrag(event(print, in.x + (out.x - in.x) * k / 4, in.y + (out.y - in.y) * k / 4, held));
    EXPECT_EQ(canvas()->mouseNearKind, (int)HitKind::Outlet) << "the outlet is lit";
    print->mouseUp(event(print, out.x, out.y, {}));
    ASSERT_NE(cord("obj-1", 0, "obj-4", 0), nullptr);
    EXPECT_TRUE(canvas()->pendingLines.empty());
    EXPECT_STREQ(jpatchercontroller_topundoname(ctl()), "connect");
    ASSERT_EQ(jpatchercontroller_undo(ctl()), 0);
    EXPECT_EQ(cord("obj-1", 0, "obj-4", 0), nullptr);
    // Let go on empty canvas: no cord is left, pending or made.
    print->mouseDown(event(print, in.x, in.y, held));
    for (int k = 1; k <= 4; k++) print->mouseDrag(event(print, in.x + 20 * k, in.y + 30 * k, held));
    print->mouseUp(event(print, in.x + 80, in.y + 120, {}));
    EXPECT_TRUE(canvas()->pendingLines.empty());
    EXPECT_EQ(jpatcher_get_firstline(patcher), nullptr);
}

TEST_F(Reconnect, WhileAHandleIsDraggedTheCordIsDrawnFromItsOtherEnd) {
    show(fan());
    t_jpatchline* old = cord("obj-1", 1, "obj-2", 0);
    auto h = pressInletHandle(old);
    ASSERT_NE(h, nullptr);
    t_pt to = port("obj-3", 0, false);
    dragTo(h, (start.x + to.x) / 2, (start.y + to.y) / 2);
    EXPECT_TRUE(canvas()->reconnecting);
    EXPECT_TRUE(canvas()->moveConnections);
    EXPECT_EQ(canvas()->reconnectBox, box("obj-2"));
    EXPECT_EQ(canvas()->reconnectIndex, 0);
    EXPECT_EQ(cord("obj-1", 1, "obj-2", 0), nullptr) << "the old cord is taken away";
    ASSERT_FALSE(canvas()->pendingLines.empty());
    t_jpatchline* drawn = canvas()->pendingLines[0];
    EXPECT_EQ(jpatchline_get_box1(drawn), box("obj-1")) << "drawn anew from the outlet";
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->lineComponent, lc(drawn)) << "the held handle goes with the cord drawn anew";
    dragTo(h, to.x, to.y);
    release(h, to.x, to.y);
    EXPECT_NE(cord("obj-1", 1, "obj-3", 0), nullptr);
    EXPECT_FALSE(canvas()->reconnecting);
    EXPECT_TRUE(canvas()->pendingLines.empty());
    // One step puts the old cord back.
    ASSERT_EQ(jpatchercontroller_undo(ctl()), 0);
    EXPECT_NE(cord("obj-1", 1, "obj-2", 0), nullptr);
    EXPECT_EQ(cord("obj-1", 1, "obj-3", 0), nullptr);
}

TEST_F(Reconnect, CordsFromOneOutletKeepTheirSpacingOrNoneConnects) {
    show(fan());
    // All three selected; the handle of the one at inlet 0 taken to obj-3's inlet 0.
    for (long i = 0; i < 3; i++) canvas()->selectLine(lc(cord("obj-1", 1, "obj-2", i)), true);
    auto h = pressInletHandle(cord("obj-1", 1, "obj-2", 0));
    ASSERT_NE(h, nullptr);
    t_pt to = port("obj-3", 0, false);
    dragTo(h, to.x, to.y);
    EXPECT_EQ(canvas()->pendingLines.size(), 3u);
    EXPECT_EQ(canvas()->mouseNearKind, (int)HitKind::Inlet);
    release(h, to.x, to.y);
    for (long i = 0; i < 3; i++) {
        EXPECT_NE(cord("obj-1", 1, "obj-3", i), nullptr) << i;
        EXPECT_EQ(cord("obj-1", 1, "obj-2", i), nullptr) << i;
    }
    EXPECT_STREQ(jpatchercontroller_topundoname(ctl()), "movelines");
    ASSERT_EQ(jpatchercontroller_undo(ctl()), 0);
    for (long i = 0; i < 3; i++) EXPECT_NE(cord("obj-1", 1, "obj-2", i), nullptr) << "one step back, " << i;
    // The handle of the one at inlet 2 onto inlet 0: the others would need inlets -2 and -1,
    // so nothing is lit and nothing connects.
    for (long i = 0; i < 3; i++) canvas()->selectLine(lc(cord("obj-1", 1, "obj-2", i)), true);
    h = pressInletHandle(cord("obj-1", 1, "obj-2", 2));
    ASSERT_NE(h, nullptr);
    dragTo(h, to.x, to.y);
    EXPECT_EQ(canvas()->mouseNearComponent.getComponent(), nullptr) << "no inlet is lit";
    release(h, to.x, to.y);
    for (long i = 0; i < 3; i++) EXPECT_EQ(cord("obj-1", 1, "obj-3", i), nullptr) << i;
    EXPECT_STREQ(jpatchercontroller_topundoname(ctl()), "removeline") << "what is left to undo: the removal";
    ASSERT_EQ(jpatchercontroller_undo(ctl()), 0);
    for (long i = 0; i < 3; i++) EXPECT_NE(cord("obj-1", 1, "obj-2", i), nullptr) << i;
}

TEST_F(Reconnect, BackWhereItCameFromLeavesNoStepAndEscapePutsTheCordBack) {
    show(fan());
    t_jpatchline* old = cord("obj-1", 1, "obj-2", 1);
    auto h = pressInletHandle(old);
    ASSERT_NE(h, nullptr);
    t_pt home = port("obj-2", 1, false);
    dragTo(h, home.x + 60, home.y + 60);
    dragTo(h, home.x, home.y);
    release(h, home.x, home.y);
    EXPECT_NE(cord("obj-1", 1, "obj-2", 1), nullptr);
    EXPECT_FALSE(jpatchercontroller_canundo(ctl())) << "no step to undo";
    // Escape while dragging: the cord is back at once, and nothing is left to undo.
    h = pressInletHandle(cord("obj-1", 1, "obj-2", 1));
    ASSERT_NE(h, nullptr);
    dragTo(h, home.x + 100, home.y + 100);
    ASSERT_EQ(cord("obj-1", 1, "obj-2", 1), nullptr);
    EXPECT_TRUE(canvas()->pendingKeyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_NE(cord("obj-1", 1, "obj-2", 1), nullptr);
    EXPECT_TRUE(canvas()->pendingLines.empty());
    EXPECT_FALSE(jpatchercontroller_canundo(ctl()));
    release(h, home.x + 100, home.y + 100);
    EXPECT_NE(cord("obj-1", 1, "obj-2", 1), nullptr);
}

} // namespace
