#include "ui/view/kel_mousegesture.h"

namespace kelview {

bool pressReachesObject(const PressContext& c) {
    if (c.locked) return true;
    if (c.ignoreClick || c.pendingCords) return false;
    if (c.mods.command || c.interacting) return true;
    switch (c.kind) {
    case HitKind::Inlet:
    case HitKind::Outlet:
    case HitKind::Handle:
    case HitKind::BoxBody: return false;
    default: break;
    }
    if (c.currentUseBox) return true;
    if (c.kind == HitKind::LockedBox && c.autoLock) {
        if (!c.operateSelected && c.selected) return false;
        return !c.mods.shift && !c.mods.option;
    }
    return false;
}

namespace {

// Cords already pending: the press goes to them and starts nothing else.
Gesture pendingGesture(const PressContext& c) {
    if (c.onBox && (c.mods.command || c.currentUseBox)) return Gesture::AbandonPendingCords;
    if (!c.onBox && c.segmentedConnection && c.mods.option) return Gesture::RemoveLastBendPoint;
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
        if (c.mods.command && c.segment > 0) d.gesture = Gesture::RemoveBendPoint;
        else if (c.mods.shift) d.gesture = c.selected ? Gesture::SelectCord : Gesture::AddCordToSelection;
        else {
            d.clearBoxSelection = d.clearLineSelection = !c.selected;
            bool bend = !c.mods.popup() && c.segment > 0 && c.segment < c.midpoints;
            d.gesture = bend ? Gesture::DragBendPoint : Gesture::SelectCord;
        }
        return d;
    }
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

const char* gestureName(Gesture g) {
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
