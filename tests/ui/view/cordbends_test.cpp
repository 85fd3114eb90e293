// Bend points on the canvas and the press record: dragging a cord's inner segment, Command
// removing a bend point, bend points following moved boxes and a scaled frame, pushing
// space from the last press, the boxes of a move or size, the aspect rule of sizing, and
// the double click that places an object box only after two presses on empty canvas.
#include "tests/ui/view/view_fixture.h"

#include "kernel/kel_attr.h"
#include "patcher/kel_controller.h"
#include "ui/view/kel_mousegesture.h"
#include "ui/view/overlays.h"

#include <vector>

using namespace viewtest;
using namespace kelview;

namespace {

// "t b b" down to a bend, across, and down to "print"; "loadbang" above and left of both.
const char* kBent = R"({"patcher":{"locked":0,"boxes":[
{"box":{"kelclass":"newobj","text":"loadbang","id":"l","patching_rect":[20,20,80,22]}},
{"box":{"kelclass":"newobj","text":"t b b","id":"a","patching_rect":[100,60,60,22]}},
{"box":{"kelclass":"newobj","text":"print","id":"b","patching_rect":[200,160,60,22]}}],
"lines":[{"patchline":{"source":["a",0],"destination":["b",0],"midpoints":[109.5,110.0,209.5,110.0]}},
{"patchline":{"source":["l",0],"destination":["b",0],"midpoints":[29.5,200.0,150.0,200.0]}}]}})";

class CordBends : public CanvasTest {
protected:
    juce::MouseEvent event(double cx, double cy, juce::ModifierKeys mods, int clicks = 1) {
        juce::Component* c = canvas()->getContentComponent();
        int px, py;
        canvas()->canvasToComponentPosition(c, cx, cy, px, py);
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float>((float)px, (float)py),
                                mods, 0, 0, 0, 0, 0, c, c, juce::Time::getCurrentTime(), juce::Point<float>((float)px, (float)py),
                                juce::Time::getCurrentTime(), clicks, false);
    }
    // A press on the empty canvas (or a cord) at (x, y), dragged by (dx, dy) in four steps.
    void press(double x, double y, double dx, double dy, juce::ModifierKeys mods = {}, int clicks = 1) {
        juce::ModifierKeys held = mods.withFlags(juce::ModifierKeys::leftButtonModifier);
        canvas()->canvasMouseDown(event(x, y, held, clicks));
        for (int k = 1; k <= 4 && (dx != 0 || dy != 0); k++) canvas()->gestureMouseDrag(event(x + dx * k / 4, y + dy * k / 4, held, clicks));
        canvas()->gestureMouseUp(event(x + dx, y + dy, mods, clicks));
    }
    t_jpatchline* cord(const char* from) {
        for (t_jpatchline* l = jpatcher_get_firstline(patcher); l; l = jpatchline_get_nextline(l))
            if (jpatchline_get_box1(l) == box(from)) return l;
        return nullptr;
    }
    std::vector<double> bends(const char* from) {
        t_jpatchline* l = cord(from);
        long n = l ? 2 * jpatchline_get_nummidpoints(l) : 0;
        std::vector<double> v((size_t)n);
        if (n) object_attr_getdouble_array(l, gensym("midpoints"), n, v.data());
        return v;
    }
    t_object* controller() { return jpatcher_get_controller(patcher); }
    // An event for the scaling frame at a canvas point, dragged or not.
    juce::MouseEvent frameEvent(double cx, double cy, juce::ModifierKeys m, bool dragged) {
        juce::Component* c = canvas()->getContentComponent();
        int px, py;
        canvas()->canvasToComponentPosition(c, cx, cy, px, py);
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float>((float)px, (float)py), m, 0,
                                0, 0, 0, 0, c, c, juce::Time::getCurrentTime(), juce::Point<float>(), juce::Time::getCurrentTime(),
                                1, dragged);
    }
};

TEST_F(CordBends, AnInnerSegmentDragsItsTwoBendPointsInOneUndoStep) {
    show(kBent, 400, 300);
    // Pressing the level middle segment and pulling it down 30 (and a little sideways).
    press(160, 110, 7, 30);
    EXPECT_EQ(bends("a"), (std::vector<double>{109.5, 140, 209.5, 140})) << "a level segment moves up and down only";
    EXPECT_TRUE(canvas()->patchlineComponentFromLine(cord("a"))->isSelected());
    EXPECT_EQ(canvas()->dragSegmentLine, nullptr) << "the drag ends with the release";
    ASSERT_EQ(jpatchercontroller_undo(controller()), 0);
    EXPECT_EQ(bends("a"), (std::vector<double>{109.5, 110, 209.5, 110}));
    EXPECT_FALSE(jpatchercontroller_canundo(controller())) << "one step";
    // The segment from the outlet is no inner one: a press there selects, it does not bend.
    press(109.5, 95, 20, 0);
    EXPECT_EQ(bends("a"), (std::vector<double>{109.5, 110, 209.5, 110}));
}

TEST_F(CordBends, CommandOnASegmentRemovesTheBendPointBeforeItAndKeepsTheSelection) {
    show(kBent, 400, 300);
    canvas()->selectBox(canvas()->boxComponentFromBox(box("l")), true);
    press(160, 110, 0, 0, juce::ModifierKeys::commandModifier);
    EXPECT_EQ(bends("a"), (std::vector<double>{209.5, 110})) << "the point where segment 1 begins went";
    EXPECT_TRUE(canvas()->isBoxSelected(canvas()->boxComponentFromBox(box("l")))) << "the selection stays";
    EXPECT_FALSE(canvas()->patchlineComponentFromLine(cord("a"))->isSelected());
    ASSERT_EQ(jpatchercontroller_undo(controller()), 0);
    EXPECT_EQ(bends("a"), (std::vector<double>{109.5, 110, 209.5, 110}));
}

TEST_F(CordBends, MovedBoxesTakeTheBendPointsOfCordsBetweenThemOnly) {
    show(kBent, 400, 300);
    object_attr_setlong(view, gensym("snaptoobjects"), 0);
    object_attr_setlong(view, gensym("gridsnap"), 0);
    canvas()->selectBox(canvas()->boxComponentFromBox(box("a")), true);
    canvas()->selectBox(canvas()->boxComponentFromBox(box("b")), true);
    canvas()->beginMoveSelectedBoxes(true);
    long n = 0;
    t_atom* moving = nullptr;
    ASSERT_EQ(canvas()->getCurrentBoxes(&n, &moving), 0);
    EXPECT_EQ(n, 2);
    sysmem_freeptr(moving);
    canvas()->moveBoxes(20, 10);
    canvas()->moveBoxes(40, 30);   // steps are from the start, not added up
    canvas()->endMoveBoxes();
    EXPECT_DOUBLE_EQ(rect("a").x, 140);
    EXPECT_EQ(bends("a"), (std::vector<double>{149.5, 140, 249.5, 140})) << "between two moved boxes: along";
    EXPECT_EQ(bends("l"), (std::vector<double>{29.5, 200, 150, 200})) << "from a box that stayed: in place";
    EXPECT_TRUE(canvas()->currentBoxes.isEmpty());
    EXPECT_FALSE(canvas()->boxComponentFromBox(box("a"))->getProperties().contains("start_x")) << "the start is forgotten";
}

TEST_F(CordBends, CurrentBoxesWantBothPointersAndAllocateNothingForNone) {
    show(kBent, 400, 300);
    long n = 0;
    t_atom* none = nullptr;
    EXPECT_EQ(canvas()->getCurrentBoxes(&n, &none), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(none, nullptr) << "nothing allocated for none";
    EXPECT_EQ(canvas()->getCurrentBoxes(nullptr, &none), -1);
    EXPECT_EQ(canvas()->getCurrentBoxes(&n, nullptr), -1);
}

TEST_F(CordBends, BeyondTheCallersRoomTheBoxesAreRefused) {
    show(kBent, 400, 300);
    canvas()->selectBox(canvas()->boxComponentFromBox(box("a")), true);
    canvas()->selectBox(canvas()->boxComponentFromBox(box("b")), true);
    canvas()->beginMoveSelectedBoxes(true);
    t_atom one[1], two[2];
    t_atom* p1 = one;
    t_atom* p2 = two;
    long n = 1;
    EXPECT_EQ(canvas()->getCurrentBoxes(&n, &p1), -1);
    n = 2;
    EXPECT_EQ(canvas()->getCurrentBoxes(&n, &p2), 0);
    EXPECT_EQ(p2, two) << "filled in place";
    canvas()->endMoveBoxes();
    // The move was begun by hand, outside a press: its step is closed by hand too.
    if (canvas()->gesture.transactionOpen) jpatchercontroller_endtransaction(jpatcher_get_controller(patcher));
    canvas()->gesture = {};
}

TEST(ConstrainAspectRatio, SidesCentreTheOtherAxisCornersKeepTheOppositeCorner) {
    const t_rect s{100, 100, 100, 50};
    struct Case {
        int mode;
        double l, t, r, b;   // proposed
        t_rect want;
    };
    const std::vector<Case> cases = {
        {3, 100, 100, 240, 150, {100, 90, 140, 70}},    // right edge: the height follows, centred
        {7, 60, 100, 200, 150, {60, 90, 140, 70}},      // left edge likewise
        {5, 100, 100, 200, 170, {80, 100, 140, 70}},    // bottom edge: the width follows, centred
        {4, 100, 100, 240, 160, {100, 100, 140, 70}},   // the width grew more: it leads
        {4, 100, 100, 210, 190, {100, 100, 180, 90}},   // the height grew more: it leads
        {0, 80, 90, 200, 150, {80, 90, 120, 60}},       // ties: the width leads, the top follows
        {6, 60, 100, 200, 150, {60, 100, 140, 70}},     // bottom left: the bottom follows
        {8, 1, 2, 3, 4, {1, 2, 2, 2}},                  // moving: unchanged
    };
    for (const Case& c : cases) {
        double l = c.l, t = c.t, r = c.r, b = c.b;
        constrainAspectRatio(c.mode, l, t, r, b, s);
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        EXPECT_DOUBLE_EQ(l, c.want.x);
        EXPECT_DOUBLE_EQ(t, c.want.y);
        EXPECT_DOUBLE_EQ(r - l, c.want.width);
        EXPECT_DOUBLE_EQ(b - t, c.want.height);
    }
}

TEST_F(CordBends, PushSpaceTakesTheBoxesBeyondTheLastPressAndPushesThemWithTheMarker) {
    show(kBent, 400, 300);
    object_attr_setlong(view, gensym("snaptoobjects"), 0);
    object_attr_setlong(view, gensym("gridsnap"), 0);
    // "t b b" spans 100..160: its two-thirds point 139.6 lies beyond a press at 139, not at 140.
    for (double x : {140.0, 139.0}) {
        press(x, 50, 0, 0);
        handle_scale_menu(*canvas(), BoxScalingComponent::PushSpace);
        BoxScalingComponent* f = canvas()->boxScalingComponent.get();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->getParentComponent(), &canvas()->patchingToolsLayer);
        EXPECT_DOUBLE_EQ(f->rect.x, x);
        EXPECT_DOUBLE_EQ(f->rect.width, 20);
        EXPECT_EQ(canvas()->isBoxSelected(canvas()->boxComponentFromBox(box("a"))), x == 139.0) << x;
        EXPECT_TRUE(canvas()->isBoxSelected(canvas()->boxComponentFromBox(box("b"))));
        EXPECT_FALSE(canvas()->isBoxSelected(canvas()->boxComponentFromBox(box("l"))));
        EXPECT_EQ(f->boxCount(), x == 139.0 ? 2 : 1);
        EXPECT_EQ(f->lineCount(), x == 139.0 ? 1 : 0) << "the cords between pushed boxes";
    }
    // The marker dragged from inside pushes both boxes and itself by the same distance.
    BoxScalingComponent* f = canvas()->boxScalingComponent.get();
    juce::ModifierKeys held = juce::ModifierKeys().withFlags(juce::ModifierKeys::leftButtonModifier);
    auto ev = [&](double cx, double cy, juce::ModifierKeys m, bool dragged) { return frameEvent(cx, cy, m, dragged); };
    f->mouseDown(ev(149, 60, held, false));
    for (int k = 1; k <= 4; k++) f->mouseDrag(ev(149 + 10 * k, 60 + 20 * k, held, true));
    f->mouseUp(ev(189, 140, {}, true));
    EXPECT_DOUBLE_EQ(rect("a").x, 140);
    EXPECT_DOUBLE_EQ(rect("a").y, 140);
    EXPECT_DOUBLE_EQ(rect("b").x, 240);
    EXPECT_DOUBLE_EQ(rect("l").x, 20) << "left behind";
    EXPECT_DOUBLE_EQ(f->rect.x, 179);
    EXPECT_DOUBLE_EQ(f->rect.y, 130);
    EXPECT_EQ(bends("a"), (std::vector<double>{149.5, 190, 249.5, 190}));
    ASSERT_EQ(jpatchercontroller_undo(controller()), 0);
    EXPECT_DOUBLE_EQ(rect("a").x, 100);
    EXPECT_DOUBLE_EQ(rect("b").y, 160);
    EXPECT_EQ(bends("a"), (std::vector<double>{109.5, 110, 209.5, 110})) << "one step for all of it";
    // Choosing push space again takes the marker away.
    handle_scale_menu(*canvas(), BoxScalingComponent::PushSpace);
    EXPECT_EQ(canvas()->boxScalingComponent, nullptr);
}

TEST_F(CordBends, AScaledFrameTakesTheBendPointsOfItsCordsAlong) {
    show(kBent, 400, 300);
    object_attr_setlong(view, gensym("snaptoobjects"), 0);
    canvas()->selectBox(canvas()->boxComponentFromBox(box("a")), true);
    canvas()->selectBox(canvas()->boxComponentFromBox(box("b")), true);
    handle_scale_menu(*canvas(), BoxScalingComponent::ScaleSpacing);
    BoxScalingComponent* f = canvas()->boxScalingComponent.get();
    ASSERT_NE(f, nullptr);
    // The frame spans (100, 60) to (260, 182); its bottom-right corner pulled to double it.
    EXPECT_DOUBLE_EQ(f->rect.width, 160);
    juce::ModifierKeys held = juce::ModifierKeys().withFlags(juce::ModifierKeys::leftButtonModifier);
    auto ev = [&](double cx, double cy, juce::ModifierKeys m, bool dragged) { return frameEvent(cx, cy, m, dragged); };
    f->mouseDown(ev(260, 182, held, false));
    for (int k = 1; k <= 4; k++) f->mouseDrag(ev(260 + 40 * k, 182 + 30.5 * k, held, true));
    EXPECT_GT(f->largestMidpointCount, 0) << "read at the first step";
    f->mouseUp(ev(420, 304, {}, true));
    EXPECT_EQ(f->largestMidpointCount, 0) << "freed at the release";
    // Each bend point keeps its place relative to the frame (y 110 -> 160); the end points,
    // near their ports, straighten onto them as the cord's ends do.
    EXPECT_EQ(bends("a"), (std::vector<double>{109.5, 160, 309.5, 160}));
    EXPECT_EQ(bends("l"), (std::vector<double>{29.5, 200, 150, 200})) << "a cord into the group stays";
    ASSERT_EQ(jpatchercontroller_undo(controller()), 0);
    EXPECT_EQ(bends("a"), (std::vector<double>{109.5, 110, 209.5, 110}));
    EXPECT_DOUBLE_EQ(rect("b").x, 200);
}

TEST_F(CordBends, ADoubleClickPlacesABoxOnlyAfterTwoPressesOnEmptyCanvas) {
    show(kBent, 400, 300);
    long before = jpatcher_get_count(patcher);
    // The first click on a box, the second on the canvas: no new box.
    juce::Component* a = canvas()->boxComponentFromBox(box("a"));
    juce::ModifierKeys held = juce::ModifierKeys().withFlags(juce::ModifierKeys::leftButtonModifier);
    int px, py;
    canvas()->canvasToComponentPosition(a, 110, 70, px, py);
    juce::MouseEvent onBox(juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float>((float)px, (float)py), held,
                           0, 0, 0, 0, 0, a, a, juce::Time::getCurrentTime(), juce::Point<float>((float)px, (float)py),
                           juce::Time::getCurrentTime(), 1, false);
    a->mouseDown(onBox);
    a->mouseUp(onBox.withNewPosition(onBox.position));
    press(320, 250, 0, 0, {}, 2);
    EXPECT_EQ(jpatcher_get_count(patcher), before);
    // Both on the canvas: a box at the point, being typed into.
    press(320, 250, 0, 0, {}, 1);
    press(320, 250, 0, 0, {}, 2);
    EXPECT_EQ(jpatcher_get_count(patcher), before + 1);
    ASSERT_NE(canvas()->editor, nullptr);
    canvas()->endEditBox();
}

TEST_F(CordBends, ALockedEditDeleterSitsOnTheCordUnderTheMouseOnce) {
    show(kBent, 400, 300);
    auto deleters = [&] {
        int n = 0;
        for (juce::Component* c : canvas()->toolsLayer.getChildren()) n += dynamic_cast<PatchlineDeleterComponent*>(c) != nullptr;
        return n;
    };
    canvas()->lockedLineEditMouseMove(event(300, 20, {}));
    EXPECT_EQ(deleters(), 0) << "no cord there";
    canvas()->lockedLineEditMouseMove(event(160, 110, {}));
    canvas()->lockedLineEditMouseMove(event(162, 110, {}));
    ASSERT_EQ(deleters(), 1) << "one per cord";
    auto* d = dynamic_cast<PatchlineDeleterComponent*>(canvas()->toolsLayer.getChildren().getLast());
    double x, y, w, h;
    d->getBoundsCanvasRelative(x, y, w, h);
    EXPECT_DOUBLE_EQ(x, 152);
    EXPECT_DOUBLE_EQ(y, 102);
    EXPECT_DOUBLE_EQ(w, 16) << "centred on the mouse";
    EXPECT_EQ(d->line, canvas()->patchlineComponentFromLine(cord("a")));
    delete d;
}

// The patcher's "lockededit" decides: a locked canvas hovered over a cord offers the deleter
// only with it on, and an unlocked one never.
TEST_F(CordBends, HoveringACordOffersTheDeleterOnlyInALockedPatcherWithLockedEdit) {
    show(kBent, 400, 300);
    static t_symbol* const lockededit = gensym("lockededit");
    // The patcher layer's attribute, or one of the patcher's own where that layer lacks it.
    if (!object_attr_get(patcher, lockededit)) { ASSERT_EQ(object_addattr_parse(patcher, "lockededit", gensym("char"), 0, "0"), 0); }
    auto deleters = [&] {
        int n = 0;
        for (juce::Component* c : canvas()->toolsLayer.getChildren()) n += dynamic_cast<PatchlineDeleterComponent*>(c) != nullptr;
        return n;
    };
    struct Case {
        bool locked, edit;
        int want;
    };
    for (const Case& c : {Case{true, false, 0}, Case{false, true, 0}, Case{true, true, 1}}) {
        kelview::setLocked(view, c.locked);
        ASSERT_EQ(object_attr_setchar(patcher, lockededit, c.edit ? 1 : 0), 0);
        canvas()->canvasMouseMove(event(160, 110, {}));
        EXPECT_EQ(deleters(), c.want) << "locked " << c.locked << " lockededit " << c.edit;
        std::vector<juce::Component*> shown;
        for (juce::Component* d : canvas()->toolsLayer.getChildren())
            if (dynamic_cast<PatchlineDeleterComponent*>(d)) shown.push_back(d);
        for (juce::Component* d : shown) delete d;
    }
}

} // namespace
