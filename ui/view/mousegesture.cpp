/*
 * Decides what a mouse press on the canvas, a cord or a box starts, and does the arithmetic for
 * sizing rectangles by a handle. decidePress splits on c.onBox, and each branch builds a
 * PressDecision from the PressContext alone: a gesture plus whether the box and cord selections
 * are cleared first. Nothing here keeps state or touches a component, so the caller carries out
 * the result. The order of the tests is the priority of the gestures, so moving a test changes
 * what a modifier key means.
 */
#include "ui/view/kel_mousegesture.h"

#include <algorithm>
#include <cmath>

namespace kelview {

// True when the press belongs to the object in the box rather than to the editor. Pending cords
// are tested before Command, so a Command press cannot operate an object while a cord is being
// laid, except in a locked view, where the first test has already let it through.
bool pressReachesObject(const PressContext& c) {
    if (c.locked) return true;
    if (c.ignoreClick || c.pendingCords) return false;
    if (c.mods.command || c.interacting) return true;
    // These parts belong to the editor even for the box now in use, which is why they are ruled
    // out before currentUseBox is looked at.
    switch (c.kind) {
    case HitKind::Inlet:
    case HitKind::Outlet:
    case HitKind::Handle:
    case HitKind::BoxBody: return false;
    default: break;
    }
    if (c.currentUseBox) return true;
    // With autoLock, a plain press on an unselected box operates it. Shift or Option keeps the
    // press for editing, and a selected box is operated only when operateSelected is set.
    if (c.kind == HitKind::LockedBox && c.autoLock) {
        if (!c.operateSelected && c.selected) return false;
        return !c.mods.shift && !c.mods.option;
    }
    return false;
}

namespace {

// Cords already pending: the press goes to them and starts nothing else.
Gesture pendingGesture(const PressContext& c) {
    // boxPress arrives here too, since pressReachesObject turns down pending cords in an unlocked
    // view. A Command press on a box, or a press on the box in use, therefore drops the cords.
    if (c.onBox && (c.mods.command || c.currentUseBox)) return Gesture::AbandonPendingCords;
    if (!c.onBox && c.segmentedConnection && c.mods.option) return Gesture::RemoveLastBendPoint;
    // Command over empty canvas skips the nearby inlet or outlet, so a bend point can be set close
    // to one.
    if (c.nearInletOrOutlet && !(c.mods.command && !c.onBox)) return Gesture::FinishPendingCord;
    return c.segmentedConnection ? Gesture::AddBendPoint : Gesture::AbandonPendingCords;
}

PressDecision canvasPress(const PressContext& c) {
    PressDecision d;
    if (c.locked) {
        d.gesture = c.mods.shift && c.mods.command ? Gesture::DragScroll : Gesture::None;
        return d;
    }
    if (c.pendingCords) return {pendingGesture(c), false, false};
    bool plain = !(c.mods.shift || c.mods.popup());
    if (c.kind == HitKind::Line) {
        // Segment 0 has no bend point to remove, so Command there falls through to the Shift and
        // plain cases.
        if (c.mods.command && c.segment > 0) d.gesture = Gesture::RemoveBendPoint;
        else if (c.mods.shift) d.gesture = c.selected ? Gesture::SelectCord : Gesture::AddCordToSelection;
        else {
            // Pressing a cord that is already selected leaves the selection whole.
            d.clearBoxSelection = d.clearLineSelection = !c.selected;
            // Only the inner segments can be dragged: with midpoints at 3, segments 1 and 2 give
            // DragBendPoint, while 0 and 3 just select the cord.
            bool bend = !c.mods.popup() && c.segment > 0 && c.segment < c.midpoints;
            d.gesture = bend ? Gesture::DragBendPoint : Gesture::SelectCord;
        }
        return d;
    }
    // Set before the window-size test, so sizing the open rectangle clears the boxes but leaves
    // selected cords alone.
    d.clearBoxSelection = plain;
    if (c.canSizeOpenRect) {
        d.gesture = Gesture::SizeOpenRect;
        return d;
    }
    if (c.mods.shift && c.mods.command) {
        d.gesture = Gesture::DragScroll;
        return d;
    }
    d.clearLineSelection = plain;
    d.gesture = Gesture::RubberBand;
    return d;
}

PressDecision boxPress(const PressContext& c) {
    PressDecision d;
    if (pressReachesObject(c)) {
        d.gesture = Gesture::ToObject;
        return d;
    }
    if (c.pendingCords) return {pendingGesture(c), false, false};
    switch (c.kind) {
    case HitKind::Outlet: d = {Gesture::Connect, true, true}; break;
    case HitKind::Inlet:
        if (!c.mods.popup()) d = {Gesture::Connect, true, true};
        else d.gesture = c.boxNamespace ? Gesture::InletMenu : Gesture::None;
        break;
    case HitKind::Handle: d.gesture = Gesture::SizeBoxes; break;
    case HitKind::BoxBody:
    case HitKind::LockedBox:
        if (c.mods.shift && !c.mods.option) d.gesture = Gesture::ShiftSelect;
        else d = {Gesture::SelectAndMove, !c.selected, !c.selected};
        break;
    default: break;
    }
    return d;
}

} // namespace

PressDecision decidePress(const PressContext& c) { return c.onBox ? boxPress(c) : canvasPress(c); }

namespace {
// Modes run clockwise from the top left corner: 0, 2, 4 and 6 are corners, 1 is the top, 3 the
// right, 5 the bottom and 7 the left side.
bool movesLeft(int mode) { return mode == 0 || mode == 6 || mode == 7; }
bool movesTop(int mode) { return mode == 0 || mode == 1 || mode == 2; }
bool sizesWidth(int mode) { return mode != 1 && mode != 5; }
bool sizesHeight(int mode) { return mode != 3 && mode != 7; }
} // namespace

// Works from the rectangle at the start of the drag and the total distance, so rounding does not
// add up over steps. Neither side goes below 1. For 100 by 50, mode 4, dx 20, dy 5 and keep, the
// sides first become 120 by 55; the scales are 1.2 and 1.1, the larger change wins, and the result
// is 120 by 60.
t_rect sizedRect(const t_rect& s, int mode, double dx, double dy, bool keep) {
    t_rect r = s;
    if (sizesWidth(mode)) r.width = std::max(1.0, movesLeft(mode) ? s.width - dx : s.width + dx);
    if (sizesHeight(mode)) r.height = std::max(1.0, movesTop(mode) ? s.height - dy : s.height + dy);
    if (keep && s.width > 0 && s.height > 0) {
        // The edge pulled further sets the scale of both.
        double sw = r.width / s.width, sh = r.height / s.height;
        double k = !sizesHeight(mode) ? sw : !sizesWidth(mode) ? sh : (std::abs(sw - 1) >= std::abs(sh - 1) ? sw : sh);
        r.width = std::max(1.0, s.width * k), r.height = std::max(1.0, s.height * k);
    }
    return anchoredRect(s, mode, r);
}

// Takes only the size from c and places it so that the side opposite the handle stays put. In mode
// 0, a width going from 100 to 120 moves x left by 20.
t_rect anchoredRect(const t_rect& s, int mode, const t_rect& c) {
    t_rect r = c;
    r.x = movesLeft(mode) ? s.x + s.width - c.width : s.x;
    r.y = movesTop(mode) ? s.y + s.height - c.height : s.y;
    return r;
}

void constrainAspectRatio(int mode, double& left, double& top, double& right, double& bottom, const t_rect& s) {
    if (s.width <= 0 || s.height <= 0) return;
    // A side handle spreads the other dimension evenly about the start rectangle. With s at 0, 0
    // of 100 by 50 and the right edge at 120, h is 60, so top becomes -5 and bottom 55.
    if (mode == 3 || mode == 7) {
        double h = (right - left) * s.height / s.width;
        top = s.y - (h - s.height) / 2, bottom = s.y + s.height + (h - s.height) / 2;
    } else if (mode == 1 || mode == 5) {
        double w = (bottom - top) * s.width / s.height;
        left = s.x - (w - s.width) / 2, right = s.x + s.width + (w - s.width) / 2;
    } else if (mode == 0 || mode == 2 || mode == 4 || mode == 6) {
        double gw = mode == 0 || mode == 6 ? s.x - left : right - s.x - s.width;
        double gh = mode == 0 || mode == 2 ? s.y - top : bottom - s.y - s.height;
        // Compares growth relative to the start size, multiplied out to avoid dividing. The values
        // are signed, so when both sides shrink the one that shrank less decides, unlike
        // sizedRect, which compares absolute change.
        if (gw * s.height >= gh * s.width) {
            double h = s.height * (right - left) / s.width;
            if (mode == 0 || mode == 2) top = bottom - h;
            else bottom = top + h;
        } else {
            double w = s.width * (bottom - top) / s.height;
            if (mode == 0 || mode == 6) left = right - w;
            else right = left + w;
        }
    }
}

// Both edges can be hit at once near the corner: for 400 by 300, the point 401, 299 sizes width
// and height. A dimension below 1 does not limit the strip along the other edge.
void openRectEdges(double w, double h, double x, double y, bool allowWidth, bool allowHeight, bool& sizeWidth,
                   bool& sizeHeight) {
    sizeWidth = allowWidth && w > 0 && std::abs(x - w) <= 2 && (h < 1 || y < h + 2);
    sizeHeight = allowHeight && h != 0 && std::abs(y - h) <= 2 && (w < 1 || x < w + 2);
}

// Returns 2 when the move is held horizontal, 1 when vertical and 0 when free. The lock lasts
// while the smaller distance is under 10: dx 40 with dy 6 zeroes dy, but dy 12 leaves both as they
// are.
int axisLock(double& dx, double& dy, bool shift, bool command) {
    if (!shift || command) return 0;
    if (std::abs(dy) <= std::abs(dx)) {
        if (std::abs(dy) < 10) return dy = 0, 2;
    } else if (std::abs(dx) < 10) {
        return dx = 0, 1;
    }
    return 0;
}

int assistanceDelay(bool same, bool outlet, uint32_t now, uint32_t last) {
    // Unsigned: a clock that wrapped since the last rest still gives the time between.
    return same && now - last < (outlet ? 1000u : 2000u) ? 200 : 750;
}

const char* connectHint(bool outlet, bool connecting, bool buttonDown) {
    if (outlet)
        return !connecting ? "Click and drag to connect from the outlet"
               : buttonDown ? "Release mouse button to connect to highlighted outlet"
                            : "Click and drag to connect to highlighted outlet";
    return !connecting ? "Drag to connect from this inlet"
           : buttonDown ? "Release mouse button to connect to highlighted inlet"
                        : "Click to connect to highlighted inlet";
}

const char* gestureName(Gesture g) {
    // Without a default label, a compiler that warns about unhandled enumerators points here when
    // a gesture is added.
    switch (g) {
    case Gesture::None: return "none";
    case Gesture::ToObject: return "to object";
    case Gesture::DragScroll: return "drag scroll";
    case Gesture::RemoveLastBendPoint: return "remove last bend point";
    case Gesture::FinishPendingCord: return "finish pending cord";
    case Gesture::AbandonPendingCords: return "abandon pending cords";
    case Gesture::AddBendPoint: return "add bend point";
    case Gesture::RemoveBendPoint: return "remove bend point";
    case Gesture::AddCordToSelection: return "add cord to selection";
    case Gesture::SelectCord: return "select cord";
    case Gesture::DragBendPoint: return "drag bend point";
    case Gesture::SizeOpenRect: return "size open rect";
    case Gesture::RubberBand: return "rubber band";
    case Gesture::Connect: return "connect";
    case Gesture::InletMenu: return "inlet menu";
    case Gesture::SelectAndMove: return "select and move";
    case Gesture::ShiftSelect: return "shift select";
    case Gesture::SizeBoxes: return "size boxes";
    }
    return "?";
}

} // namespace kelview
