// The gesture a press starts, as one table: place, modifier keys, lock state and the
// little state the canvas holds (pending cords, selection) in, gesture out.
#include "ui/view/kel_mousegesture.h"

#include <gtest/gtest.h>

#include <string>

using namespace kelview;

namespace {

// Builds the modifier state from a string of letters, one flag per letter in any order: "so" sets
// shift and option, while "" leaves the flags at their defaults. A letter outside s, c, o, k and r
// sets nothing and raises no error.
PressModifiers mods(const std::string& keys) {
    PressModifiers m;
    for (char k : keys) {
        if (k == 's') m.shift = true;
        if (k == 'c') m.command = true;
        if (k == 'o') m.option = true;
        if (k == 'k') m.control = true;
        if (k == 'r') m.rightButton = true;
    }
    return m;
}

// One line of the decision table. Rows are filled by position, so a new field or a changed order
// here shifts the meaning of each row below. The text in what only labels failures.
struct Row {
    const char* what;
    PressContext c;
    Gesture gesture;
    // Two separate flags, since a press may drop the box selection and keep the cords: the open
    // rect edge row expects true, false.
    bool clearBoxes, clearLines;
};

// Sets only the hit kind, modifiers and lock state; the other fields keep the defaults of
// PressContext, so the plain rows also test those defaults. Cord rows start here too, because a
// cord is not a box.
PressContext canvas(HitKind k, const std::string& keys, bool locked = false) {
    PressContext c;
    c.kind = k, c.mods = mods(keys), c.locked = locked;
    return c;
}
// The hit kind and the locked flag are set independently. The auto-locked rows rely on this: they
// pass HitKind::LockedBox with locked left false, then set autoLock through with().
PressContext box(HitKind k, const std::string& keys, bool locked = false) {
    PressContext c = canvas(k, keys, locked);
    c.onBox = true;
    return c;
}
// Takes the context by value, so the lambda edits a private copy and the changed copy goes into
// the row. The lambda must take its argument by reference (auto&), or its changes are lost.
template <class F> PressContext with(PressContext c, F f) {
    f(c);
    return c;
}

} // namespace

TEST(PressGesture, DecisionTable) {
    // Neighbouring rows often differ in one input, which shows what decides. With two midpoints, a
    // plain press on segment 1 drags a bend point, while segment 2, the last, selects the cord.
    // Near an inlet a pending cord is finished, but adding Command abandons it, so Command
    // outranks nearness.
    const Row rows[] = {
        // Empty canvas.
        {"locked canvas", canvas(HitKind::Nothing, "", true), Gesture::None, false, false},
        {"locked canvas shift+cmd", canvas(HitKind::Nothing, "sc", true), Gesture::DragScroll, false, false},
        {"empty canvas", canvas(HitKind::Nothing, ""), Gesture::RubberBand, true, true},
        {"empty canvas shift keeps selection", canvas(HitKind::Nothing, "s"), Gesture::RubberBand, false, false},
        {"empty canvas right button keeps selection", canvas(HitKind::Nothing, "r"), Gesture::RubberBand, false, false},
        {"empty canvas shift+cmd", canvas(HitKind::Nothing, "sc"), Gesture::DragScroll, false, false},
        {"open rect edge", with(canvas(HitKind::Nothing, ""), [](auto& c) { c.canSizeOpenRect = true; }),
         Gesture::SizeOpenRect, true, false},
        // Cords.
        {"cord", canvas(HitKind::Line, ""), Gesture::SelectCord, true, true},
        {"selected cord keeps selection", with(canvas(HitKind::Line, ""), [](auto& c) { c.selected = true; }),
         Gesture::SelectCord, false, false},
        {"cord shift", canvas(HitKind::Line, "s"), Gesture::AddCordToSelection, false, false},
        {"cord cmd on a segment", with(canvas(HitKind::Line, "c"), [](auto& c) { c.segment = 1, c.midpoints = 2; }),
         Gesture::RemoveBendPoint, false, false},
        {"cord cmd on the first segment", canvas(HitKind::Line, "c"), Gesture::SelectCord, true, true},
        {"cord inner bend point", with(canvas(HitKind::Line, ""), [](auto& c) { c.segment = 1, c.midpoints = 2; }),
         Gesture::DragBendPoint, true, true},
        {"cord last segment", with(canvas(HitKind::Line, ""), [](auto& c) { c.segment = 2, c.midpoints = 2; }),
         Gesture::SelectCord, true, true},
        // Pending cords on the canvas.
        {"pending, near inlet", with(canvas(HitKind::Nothing, ""), [](auto& c) { c.pendingCords = c.nearInletOrOutlet = true; }),
         Gesture::FinishPendingCord, false, false},
        {"pending, cmd near inlet", with(canvas(HitKind::Nothing, "c"), [](auto& c) { c.pendingCords = c.nearInletOrOutlet = true; }),
         Gesture::AbandonPendingCords, false, false},
        {"pending, segmented", with(canvas(HitKind::Nothing, ""), [](auto& c) { c.pendingCords = c.segmentedConnection = true; }),
         Gesture::AddBendPoint, false, false},
        {"pending, segmented option", with(canvas(HitKind::Nothing, "o"), [](auto& c) { c.pendingCords = c.segmentedConnection = true; }),
         Gesture::RemoveLastBendPoint, false, false},
        {"pending, elsewhere", with(canvas(HitKind::Nothing, ""), [](auto& c) { c.pendingCords = true; }),
         Gesture::AbandonPendingCords, false, false},
        // Boxes, locked: every press reaches the object.
        {"locked box", box(HitKind::LockedBox, "", true), Gesture::ToObject, false, false},
        {"locked box ignoreclick still locked", with(box(HitKind::LockedBox, "s", true), [](auto& c) { c.ignoreClick = true; }),
         Gesture::ToObject, false, false},
        // Boxes, unlocked.
        {"box body", box(HitKind::BoxBody, ""), Gesture::SelectAndMove, true, true},
        {"selected box body", with(box(HitKind::BoxBody, ""), [](auto& c) { c.selected = true; }),
         Gesture::SelectAndMove, false, false},
        {"box body shift", box(HitKind::BoxBody, "s"), Gesture::ShiftSelect, false, false},
        {"box body shift+option", box(HitKind::BoxBody, "so"), Gesture::SelectAndMove, true, true},
        {"box body cmd", box(HitKind::BoxBody, "c"), Gesture::ToObject, false, false},
        {"box body cmd, ignoreclick", with(box(HitKind::BoxBody, "c"), [](auto& c) { c.ignoreClick = true; }),
         Gesture::SelectAndMove, true, true},
        {"object wants interaction", with(box(HitKind::BoxBody, ""), [](auto& c) { c.interacting = true; }),
         Gesture::ToObject, false, false},
        {"outlet", box(HitKind::Outlet, ""), Gesture::Connect, true, true},
        {"outlet cmd", box(HitKind::Outlet, "c"), Gesture::ToObject, false, false},
        {"inlet", box(HitKind::Inlet, ""), Gesture::Connect, true, true},
        {"inlet right button", box(HitKind::Inlet, "r"), Gesture::InletMenu, false, false},
        {"inlet control, other name space", with(box(HitKind::Inlet, "k"), [](auto& c) { c.boxNamespace = false; }),
         Gesture::None, false, false},
        {"handle", box(HitKind::Handle, ""), Gesture::SizeBoxes, false, false},
        {"handle of the box in use", with(box(HitKind::Handle, ""), [](auto& c) { c.currentUseBox = true; }),
         Gesture::SizeBoxes, false, false},
        {"body of the box in use", with(box(HitKind::LockedBox, ""), [](auto& c) { c.currentUseBox = true; }),
         Gesture::ToObject, false, false},
        // Auto-locked unselected boxes play; Shift or Option edits them.
        {"auto-locked box", with(box(HitKind::LockedBox, ""), [](auto& c) { c.autoLock = true; }),
         Gesture::ToObject, false, false},
        {"auto-locked box shift", with(box(HitKind::LockedBox, "s"), [](auto& c) { c.autoLock = true; }),
         Gesture::ShiftSelect, false, false},
        {"auto-locked selected, operateselected off",
         with(box(HitKind::LockedBox, ""), [](auto& c) { c.autoLock = c.selected = true, c.operateSelected = false; }),
         Gesture::SelectAndMove, false, false},
        // Pending cords over a box.
        {"pending onto an inlet", with(box(HitKind::Inlet, ""), [](auto& c) { c.pendingCords = c.nearInletOrOutlet = true; }),
         Gesture::FinishPendingCord, false, false},
        {"pending, cmd on a box", with(box(HitKind::BoxBody, "c"), [](auto& c) { c.pendingCords = true; }),
         Gesture::AbandonPendingCords, false, false},
        {"pending, box body", with(box(HitKind::BoxBody, ""), [](auto& c) { c.pendingCords = true; }),
         Gesture::AbandonPendingCords, false, false},
    };
    // Each row is decided from its own context alone, so rows can be added or reordered freely.
    // The checks are EXPECTs, so one failing row does not hide the later ones.
    for (const Row& r : rows) {
        PressDecision d = decidePress(r.c);
        // Comparing names rather than enum values makes a failure print readable gestures. It also
        // means that two gestures sharing a name would count as equal here.
        EXPECT_STREQ(gestureName(d.gesture), gestureName(r.gesture)) << r.what;
        EXPECT_EQ(d.clearBoxSelection, r.clearBoxes) << r.what << ": box selection";
        EXPECT_EQ(d.clearLineSelection, r.clearLines) << r.what << ": cord selection";
    }
}

// With Shift, the smaller part of the move is dropped while it is under ten units. Size counts,
// not sign: -4, 30 becomes 0, 30. At 12, 10 the smaller part has reached ten, so both parts stay.
TEST(MoveGesture, ShiftKeepsAMoveOnOneAxisUntilItStraysTenUnits) {
    struct Case {
        double dx, dy;
        const char* keys;
        double wantX, wantY;
    } cases[] = {
        {15, 4, "s", 15, 0},      // mainly level: the small vertical part goes
        {15, 4, "sc", 15, 4},     // Command frees it
        {15, 4, "", 15, 4},
        {-4, 30, "s", 0, 30},     // mainly upright
        {12, 10, "s", 12, 10},    // ten off both axes: free
        {9.9, 9.9, "s", 9.9, 0},  // a tie counts as level
    };
    for (const Case& c : cases) {
        // The checks below carry no message of their own, so this trace tells which case failed.
        // Its numbers come from std::to_string, so 9.9 shows as 9.900000.
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy) + " " + c.keys);
        PressModifiers m = mods(c.keys);
        // axisLock changes its first two arguments in place, so it gets copies; the case itself is
        // const and keeps the input for the trace.
        double dx = c.dx, dy = c.dy;
        axisLock(dx, dy, m.shift, m.command);
        EXPECT_DOUBLE_EQ(dx, c.wantX);
        EXPECT_DOUBLE_EQ(dy, c.wantY);
    }
}

// The rectangle runs from 0, 0 to w, h. A press at x 201 is one unit off the right edge at 200 and
// takes it; x 203 is three off and does not. Exactly two still counts for the bottom edge, as y
// 152 against 150 shows.
TEST(OpenRectGesture, ThePressSizesAnEdgeWithinTwoUnitsOfIt) {
    // Size, press point, which edges may be sized, then which are expected. A zero height lifts
    // the vertical limit on the right edge, so y 500 still hits it. A zero width rules the right
    // edge out even for a press at x 0, yet the bottom edge is still found.
    struct Case {
        double w, h, x, y;
        bool allowW, allowH, wantW, wantH;
    } cases[] = {
        {200, 150, 201, 75, true, true, true, false},
        {200, 150, 100, 148, true, true, false, true},
        {200, 150, 199, 151, true, true, true, true},   // the corner
        {200, 150, 203, 75, true, true, false, false},  // too far right
        {200, 150, 200, 152, true, true, false, true},  // just below the corner: only the bottom edge
        {200, 0, 200, 500, true, true, true, false},    // no height: the whole right edge
        {200, 150, 200, 75, false, true, false, false}, // the width refused
        {0, 150, 0, 150, true, true, false, true},      // no width: nothing on the right
    };
    for (const Case& c : cases) {
        // Only the press point is traced, which is enough while each case has its own point; a
        // case that reuses one would need its size in the trace as well.
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        // Both start false, so an expected true can only come from the call itself.
        bool w = false, h = false;
        openRectEdges(c.w, c.h, c.x, c.y, c.allowW, c.allowH, w, h);
        // The two edges are checked apart because the corner press at 199, 151 must report both at
        // once.
        EXPECT_EQ(w, c.wantW);
        EXPECT_EQ(h, c.wantH);
    }
}
