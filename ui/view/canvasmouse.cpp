// The canvas's mouse gestures in an unlocked view: selection, the rubber band, moving
// the selection and drawing cords. Each gesture is one controller transaction.
#include "ui/view/view_impl.h"

#include "graphics/jgraphics_juce.h"
#include "ui/view/canvaslisteners.h"
#include "ui/widgets/interface/kel_interface.h"

#include "patcher/kel_controller.h"
#include "ui/view/kel_mousegesture.h"
#include "ui/widgets/interaction/kel_interaction.h"

#include <vector>

namespace kelview {

namespace {

PressModifiers modifiersOf(const juce::MouseEvent& e) {
    PressModifiers m;
    m.shift = e.mods.isShiftDown();
    m.command = e.mods.isCommandDown();
    m.option = e.mods.isAltDown();
    m.rightButton = e.mods.isPopupMenu() && !e.mods.isCommandDown();
    return m;
}

t_symbol* rectAttr(const PatcherComponent& c) {
    return gensym(c.isPresentation() ? "presentation_rect" : "patching_rect");
}

bool touches(const t_rect& a, const t_rect& b) {
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

} // namespace

// A press that reaches the object: "mousedown", "mousedrag" and "mouseup" with the view,
// the point in the box's own coordinates and the modifier keys.
static void sendToObject(PatcherComponent& pc, BoxComponent* bc, const char* sel, const juce::MouseEvent& e) {
    if (!bc) return;
    t_object* o = jbox_get_object(bc->box);
    if (!o) o = (t_object*)bc->box;
    method m = zgetfn(o, gensym(sel));
    if (!m) return;
    double x, y;
    pc.componentPositionToCanvas(e.eventComponent, e.x, e.y, x, y);
    t_rect r = bc->boxRect();
    t_pt pt{x - r.x, y - r.y};
    ((void* (*)(t_object*, t_object*, t_pt, long))m)(o, pc.view, pt, kel_modifiers_from_juce_modifier_keys(e.mods, 0));
}

void PatcherComponent::selectBox(BoxComponent* bc, bool on) {
    if (!bc || on == isBoxSelected(bc)) return;
    if (on) selectedBoxes.add(bc);
    else selectedBoxes.removeAllInstancesOf(bc);
    bc->getProperties().set("selected", on ? 1 : 0);
    updateSizingHandles(bc);
    bc->repaint();
}

// A selected box has handles at its corners; they size the width only unless the box
// grows in height too.
void PatcherComponent::updateSizingHandles(BoxComponent* bc) {
    freeBoxSizingComponentsForBoxComponent(bc);
    if (!isBoxSelected(bc) || isLocked()) return;
    bool both = jbox_get_growy(bc->box) || jbox_get_growboth(bc->box);
    const int place[] = {0, 2, 4, 6}, widthOnly[] = {7, 3, 3, 7};
    for (int k = 0; k < 4; k++) createBoxSizingComponent(bc, both ? place[k] : widthOnly[k], place[k]);
}

void PatcherComponent::beginSizing(const juce::MouseEvent& e, BoxComponent* bc, int mode) {
    gesture = Gesture{};
    componentPositionToCanvas(e.eventComponent, e.x, e.y, gesture.x0, gesture.y0);
    gesture.lastX = gesture.x0, gesture.lastY = gesture.y0;
    gesture.kind = (int)kelview::Gesture::SizeBoxes;
    gesture.box = bc, gesture.sizingMode = mode, gesture.active = true;
    for (BoxComponent* s : selectedBoxes) {
        t_rect r{};
        if (jbox_get_rect_for_sym(s->box, rectAttr(*this), &r) == 0) gesture.startRects.emplace_back(s, r);
    }
}

void PatcherComponent::deselectAllBoxes() {
    for (int i = selectedBoxes.size(); --i >= 0;) selectBox(selectedBoxes[i], false);
}

void PatcherComponent::selectLine(PatchlineComponent* lc, bool on) {
    if (!lc || on == selectedLines.contains(lc)) return;
    if (on) selectedLines.add(lc), lc->toFront(false);
    else selectedLines.removeAllInstancesOf(lc);
    lc->selected = on;
    lc->getProperties().set("selected", on ? 1 : 0);
    lc->repaint();
}

void PatcherComponent::deselectAllLines() {
    for (int i = selectedLines.size(); --i >= 0;) selectLine(selectedLines[i], false);
}

// A cord component about to go: nothing may keep pointing at it.
void PatcherComponent::forgetLine(PatchlineComponent* lc) {
    callListeners([&](PatcherComponentListener& L) { L.freeingLine(this, lc); });
    if (mouseNearComponent.getComponent() == lc) updateMouseNearParameters(0, nullptr, 0);
    selectedLines.removeAllInstancesOf(lc);
    if (gesture.line == lc) gesture.line = nullptr;
}

bool PatcherComponent::deleteSelectedLines(const std::vector<t_jbox*>& boxes) {
    t_object* ctl = jpatcher_get_controller(patcher);
    if (!ctl || isLocked() || editor) return false;
    std::vector<t_atom> lines((size_t)selectedLines.size()), objects(boxes.size());
    for (int i = 0; i < selectedLines.size(); i++) atom_setobj(&lines[(size_t)i], selectedLines[i]->line);
    for (size_t i = 0; i < boxes.size(); i++) atom_setobj(&objects[i], boxes[i]);
    jpatchercontroller_setpatcherview(ctl, view);
    jpatchercontroller_begintransaction_localized(ctl, gensym("clear"));
    jpatchercontroller_removelines(ctl, (long)lines.size(), lines.data());
    if (!objects.empty()) jpatchercontroller_removeobjects(ctl, (long)objects.size(), objects.data());
    jpatchercontroller_endtransaction(ctl);
    jpatchercontroller_setpatcherview(ctl, nullptr);
    return true;
}

namespace {
juce::Rectangle<float> contentArea(PatcherComponent& pc, juce::Component& content, const t_rect& r) {
    int x0, y0, x1, y1;
    pc.canvasToComponentPosition(&content, r.x, r.y, x0, y0);
    pc.canvasToComponentPosition(&content, r.x + r.width, r.y + r.height, x1, y1);
    return juce::Rectangle<int>(x0, y0, x1 - x0, y1 - y0).toFloat();
}
juce::Colour selectionColour() {
    t_jrgba on{0.33, 0.6, 0.83, 1}, off{};
    jcolor_getcolor(gensym("patcher_box_selection"), &on, &off);
    return juce_color_from_jrgba(&on);
}
} // namespace

void PatcherComponent::paintSelection(juce::Graphics& g, juce::Component& content) {
    if (isLocked()) return;
    juce::Colour c = selectionColour();
    g.setColour(c);
    for (BoxComponent* bc : selectedBoxes)
        if (bc->isVisible()) g.drawRect(contentArea(*this, content, bc->boxRect()).expanded(2.0f), 2.0f);
    if (gesture.rubberBandActive) {
        juce::Rectangle<float> band = contentArea(*this, content, gesture.band);
        g.setColour(c.withMultipliedAlpha(0.15f));
        g.fillRect(band);
        g.setColour(c);
        g.drawRect(band, 1.0f);
    }
}

void PatcherComponent::repaintDragRect(const t_rect& r) {
    if (r.width <= 0 && r.height <= 0) return;
    juce::Component* content = getContentComponent();
    content->repaint(contentArea(*this, *content, r).expanded(2.0f).getSmallestIntegerContainer());
}

void PatcherComponent::selectWithin(const t_rect& area, bool toggle, bool lines) {
    if (isLocked()) return;
    if (lines && !isPresentation())
        for (auto& [l, owned] : patchlineComponentTable) {
            if (!owned->isVisible()) continue;
            long segment = -1;
            bool hit = jpatchline_hittest(l, area.x, area.y, std::max(area.width, 1.0), std::max(area.height, 1.0), &segment) == 0 &&
                       segment >= 0;
            bool was = (int)owned->getProperties()["selected_at_drag_start"] != 0;
            selectLine(owned.get(), toggle ? hit != was : hit);
        }
    for (auto& [b, owned] : boxComponentTable) {
        BoxComponent* bc = owned.get();
        if (isPresentation() && !jbox_get_presentation(b)) continue;
        if (jbox_get_hidden(b)) continue;
        bool hit = touches(bc->boxRect(), area);
        bool was = (int)bc->getProperties()["selected_at_drag_start"] != 0;
        selectBox(bc, toggle ? hit != was : hit);
    }
}

// Shift-dropping a box without cords onto a cord puts it between the cord's ends: the
// cord found under the centre of the box's first inlet, and both ends able to connect.
t_jpatchline* PatcherComponent::cordUnderDroppedBox(BoxComponent* bc) {
    if (!bc || isPresentation() || selectedBoxes.size() != 1 || selectedBoxes[0] != bc) return nullptr;
    t_jbox* b = bc->box;
    long out = 0, in = 0;
    if (jbox_numinlets(b) < 1 || jbox_numoutlets(b) < 1) return nullptr;
    if (jpatcher_getboxconnectioncounts(patcher, b, &out, &in) != 0 || out || in) return nullptr;
    t_rect r = bc->boxRect(), tab{};
    if (jbox_ioplacement(b, view, 0, &tab, nullptr, 0) != 0) return nullptr;
    t_jpatchline* line = nullptr;
    long part = 0;
    if (jpatcher_hittest_line(patcher, view, &line, &part, r.x + tab.x + tab.width / 2, r.y + tab.y + tab.height / 2) != 0 ||
        !line)
        return nullptr;
    t_jbox* src = jpatchline_get_box1(line);
    t_jbox* dst = jpatchline_get_box2(line);
    if (!jbox_outletcanconnecttoinlet(b, src, jpatchline_get_outletnum(line), 0) ||
        !jbox_outletcanconnecttoinlet(dst, b, 0, jpatchline_get_inletnum(line)))
        return nullptr;
    return line;
}

// ---- what is near the mouse ----

void PatcherComponent::updateMouseNearParameters(int kind, juce::Component* c, long index) {
    if (kind == mouseNearKind && c == mouseNearComponent.getComponent() && index == mouseNearIndex) return;
    // The exit is heard while the old target is still held, the enter once the new one is.
    switch ((HitKind)mouseNearKind) {
    case HitKind::LockedBox: callListeners([&](PatcherComponentListener& l) { l.mouseExitBox(this); }); break;
    case HitKind::Inlet: callListeners([&](PatcherComponentListener& l) { l.mouseExitInletArea(this); }); break;
    case HitKind::Outlet: callListeners([&](PatcherComponentListener& l) { l.mouseExitOutletArea(this); }); break;
    case HitKind::Line: callListeners([&](PatcherComponentListener& l) { l.mouseExitLine(this); }); break;
    case HitKind::LineLocked: callListeners([&](PatcherComponentListener& l) { l.mouseExitLineLocked(this); }); break;
    default: break;
    }
    mouseNearKind = kind, mouseNearComponent = c, mouseNearIndex = index;
    switch ((HitKind)kind) {
    case HitKind::LockedBox: callListeners([&](PatcherComponentListener& l) { l.mouseEnterBox(this); }); break;
    case HitKind::Inlet: callListeners([&](PatcherComponentListener& l) { l.mouseEnterInletArea(this); }); break;
    case HitKind::Outlet: callListeners([&](PatcherComponentListener& l) { l.mouseEnterOutletArea(this); }); break;
    case HitKind::Line: callListeners([&](PatcherComponentListener& l) { l.mouseEnterLine(this); }); break;
    case HitKind::LineLocked: callListeners([&](PatcherComponentListener& l) { l.mouseEnterLineLocked(this); }); break;
    default: break;
    }
}

// Hovering is heard only between presses, and only from pointers that can hover.
static bool hovers(const juce::MouseEvent& e) { return e.source.canHover() && !e.mods.isAnyMouseButtonDown(); }

void PatcherComponent::canvasMouseMove(const juce::MouseEvent& e) {
    if (!hovers(e) || gesture.active) return;
    double x, y;
    componentPositionToCanvas(e.eventComponent, e.x, e.y, x, y);
    long segment = 0;
    if (PatchlineComponent* l = lineAtCanvasPoint(x, y, &segment)) {
        updateMouseNearParameters((int)(isLocked() ? HitKind::LineLocked : HitKind::Line), l, segment);
        if (!isLocked()) callListeners([&](PatcherComponentListener& L) { L.mouseMoveOverLine(this); });
        return;
    }
    updateMouseNearParameters(0, nullptr, 0);
}

void PatcherComponent::canvasMouseExit(const juce::MouseEvent& e) {
    if (!hovers(e) || gesture.active) return;
    // Onto one of its boxes: that box takes over the hover.
    if (mouseNearComponent.getComponent() && dynamic_cast<BoxComponent*>(mouseNearComponent.getComponent())) return;
    updateMouseNearParameters(0, nullptr, 0);
}

void PatcherComponent::boxMouseEnter(const juce::MouseEvent& e, BoxComponent* bc) { boxMouseMove(e, bc); }

// In an unlocked canvas the box's inlets and outlets are near the mouse, else the box
// itself; a cord over the box wins over its body.
void PatcherComponent::boxMouseMove(const juce::MouseEvent& e, BoxComponent* bc) {
    if (!hovers(e) || gesture.active || !bc) return;
    if (isLocked()) {
        updateMouseNearParameters(0, nullptr, 0);
        return;
    }
    double x, y;
    componentPositionToCanvas(e.eventComponent, e.x, e.y, x, y);
    long hit = 0, index = 0;
    jbox_hittest(bc->box, view, kel_modifiers_from_juce_modifier_keys(e.mods, 0), &hit, &index, x, y);
    long segment = 0;
    if (hit != JBOX_HIT_INLET && hit != JBOX_HIT_OUTLET)
        if (PatchlineComponent* l = lineAtCanvasPoint(x, y, &segment)) {
            updateMouseNearParameters((int)HitKind::Line, l, segment);
            return;
        }
    int kind = hit == JBOX_HIT_INLET ? (int)HitKind::Inlet : hit == JBOX_HIT_OUTLET ? (int)HitKind::Outlet : (int)HitKind::LockedBox;
    updateMouseNearParameters(kind, bc, kind == (int)HitKind::LockedBox ? 0 : index);
}

void PatcherComponent::boxMouseExit(const juce::MouseEvent& e, BoxComponent* bc) {
    if (!hovers(e) || gesture.active) return;
    if (mouseNearComponent.getComponent() == bc) updateMouseNearParameters(0, nullptr, 0);
}

// ---- presses ----

void PatcherComponent::canvasMouseDown(const juce::MouseEvent& e) { gestureMouseDown(e, nullptr); }

void PatcherComponent::gestureMouseDown(const juce::MouseEvent& e, BoxComponent* bc) {
    gesture = Gesture{};
    double x, y;
    componentPositionToCanvas(e.eventComponent, e.x, e.y, x, y);
    gesture.x0 = gesture.lastX = x, gesture.y0 = gesture.lastY = y;
    PressContext c;
    c.mods = modifiersOf(e);
    c.locked = isLocked();
    if (bc) {
        long hit = 0, index = -1;
        jbox_hittest(bc->box, view, 0, &hit, &index, x, y);
        c.onBox = true;
        c.kind = hit == JBOX_HIT_INLET ? HitKind::Inlet
                 : hit == JBOX_HIT_OUTLET ? HitKind::Outlet
                 : c.locked ? HitKind::LockedBox : HitKind::BoxBody;
        c.ignoreClick = jbox_get_ignoreclick(bc->box) != 0;
        c.selected = isBoxSelected(bc);
        c.autoLock = getAutoLockUnselected(bc->box) && !c.selected;
        gesture.index = index;
    } else if (PatchlineComponent* l = lineAtCanvasPoint(x, y, &c.segment)) {
        c.kind = c.locked ? HitKind::LineLocked : HitKind::Line;
        c.selected = l->selected;
        c.midpoints = jpatchline_get_nummidpoints(l->line);
        gesture.line = l;
        if (!c.locked) callListeners([&](PatcherComponentListener& L) { L.mouseDownOverLine(this); });
    }
    PressDecision d = decidePress(c);
    if (d.clearBoxSelection) deselectAllBoxes();
    if (d.clearLineSelection) deselectAllLines();
    gesture.kind = (int)d.gesture;
    gesture.box = bc;
    gesture.active = true;
    switch (d.gesture) {
    case kelview::Gesture::ToObject: sendToObject(*this, bc, "mousedown", e); break;
    case kelview::Gesture::SelectAndMove: selectBox(bc, true); break;
    case kelview::Gesture::Connect: callListeners([&](PatcherComponentListener& l) { l.mouseConnectBegin(this); }); break;
    case kelview::Gesture::ShiftSelect:
        if (!isBoxSelected(bc)) selectBox(bc, true), gesture.addedByShift = true;
        break;
    case kelview::Gesture::RubberBand:
        for (auto& [b, owned] : boxComponentTable)
            owned->getProperties().set("selected_at_drag_start", isBoxSelected(owned.get()) ? 1 : 0);
        for (auto& [l, owned] : patchlineComponentTable)
            owned->getProperties().set("selected_at_drag_start", owned->selected ? 1 : 0);
        break;
    case kelview::Gesture::AddCordToSelection:
        selectLine(gesture.line, true);
        gesture.lineAddedByShift = true;
        break;
    case kelview::Gesture::SelectCord:
    case kelview::Gesture::DragBendPoint: selectLine(gesture.line, true); break;
    default: break;
    }
}

void PatcherComponent::gestureMouseDrag(const juce::MouseEvent& e) {
    if (!gesture.active) return;
    if ((kelview::Gesture)gesture.kind == kelview::Gesture::ToObject) {
        sendToObject(*this, gesture.box, "mousedrag", e);
        return;
    }
    if (isLocked()) return;
    double x, y;
    componentPositionToCanvas(e.eventComponent, e.x, e.y, x, y);
    if (x == gesture.lastX && y == gesture.lastY) return;
    t_object* ctl = jpatcher_get_controller(patcher);
    switch ((kelview::Gesture)gesture.kind) {
    case kelview::Gesture::RubberBand: {
        repaintDragRect(gesture.band);
        gesture.rubberBandActive = true;
        gesture.band = t_rect{std::min(x, gesture.x0), std::min(y, gesture.y0), std::abs(x - gesture.x0),
                              std::abs(y - gesture.y0)};
        repaintDragRect(gesture.band);
        // Boxes always; cords only with Option.
        selectWithin(gesture.band, e.mods.isShiftDown(), e.mods.isAltDown());
        break;
    }
    case kelview::Gesture::SelectAndMove:
    case kelview::Gesture::ShiftSelect: {
        if (selectedBoxes.isEmpty() || !ctl) break;
        if (!gesture.transactionOpen) {
            jpatchercontroller_begintransaction_localized(ctl, gensym(selectedBoxes.size() == 1 ? "movebox" : "moveboxes"));
            gesture.transactionOpen = true;
        }
        std::vector<t_atom> atoms((size_t)selectedBoxes.size());
        for (int i = 0; i < selectedBoxes.size(); i++) atom_setobj(&atoms[(size_t)i], selectedBoxes[i]->box);
        jpatchercontroller_moveboxes(ctl, (long)atoms.size(), atoms.data(), rectAttr(*this), x - gesture.lastX,
                                     y - gesture.lastY);
        gesture.moved = true;
        break;
    }
    case kelview::Gesture::SizeBoxes: {
        if (gesture.startRects.empty() || !ctl) break;
        if (!gesture.transactionOpen) {
            jpatchercontroller_begintransaction_localized(ctl, gensym(gesture.startRects.size() == 1 ? "sizebox" : "sizeboxes"));
            gesture.transactionOpen = true;
        }
        t_symbol* attr = rectAttr(*this);
        for (auto& [bc, start] : gesture.startRects) {
            t_rect r = sizedRect(start, gesture.sizingMode, x - gesture.x0, y - gesture.y0, e.mods.isShiftDown());
            jbox_checksize(bc->box, attr, &r);
            r = anchoredRect(start, gesture.sizingMode, r);
            t_atom a;
            atom_setobj(&a, bc->box);
            jpatchercontroller_setboxrect(ctl, 0, &a, attr, &r);
        }
        gesture.moved = true;
        break;
    }
    default: break;
    }
    gesture.lastX = x, gesture.lastY = y;
}

void PatcherComponent::gestureMouseUp(const juce::MouseEvent& e) {
    if (!gesture.active) return;
    Gesture g = gesture;
    gesture = Gesture{};
    if (g.rubberBandActive) repaintDragRect(g.band);
    // A Shift-click on a cord selected before the press takes it out.
    if ((kelview::Gesture)g.kind == kelview::Gesture::SelectCord && g.line && e.mods.isShiftDown() && !g.lineAddedByShift)
        selectLine(g.line, false);
    if (g.line && !isLocked()) callListeners([&](PatcherComponentListener& L) { L.mouseUpOverLine(this); });
    t_object* ctl = jpatcher_get_controller(patcher);
    bool moving = (kelview::Gesture)g.kind == kelview::Gesture::SelectAndMove || (kelview::Gesture)g.kind == kelview::Gesture::ShiftSelect;
    if (moving && g.moved && g.transactionOpen && ctl && e.mods.isShiftDown())
        if (t_jpatchline* line = cordUnderDroppedBox(g.box)) {
            t_jbox *src = jpatchline_get_box1(line), *dst = jpatchline_get_box2(line);
            long outlet = jpatchline_get_outletnum(line), inlet = jpatchline_get_inletnum(line);
            t_atom a;
            atom_setobj(&a, line);
            jpatchercontroller_removelines(ctl, 1, &a);
            jpatchercontroller_connectobjects(ctl, src, outlet, g.box->box, 0, nullptr);
            jpatchercontroller_connectobjects(ctl, g.box->box, 0, dst, inlet, nullptr);
        }
    if (g.transactionOpen && ctl) jpatchercontroller_endtransaction(ctl);
    if ((kelview::Gesture)g.kind == kelview::Gesture::ToObject) sendToObject(*this, g.box, "mouseup", e);
    if ((kelview::Gesture)g.kind == kelview::Gesture::ShiftSelect && g.box && !g.moved && !g.addedByShift)
        selectBox(g.box, false);
    if ((kelview::Gesture)g.kind == kelview::Gesture::Connect)
        callListeners([&](PatcherComponentListener& l) { l.mouseConnectEnd(this); });
    if ((kelview::Gesture)g.kind == kelview::Gesture::Connect && g.box && ctl) {
        double x, y;
        componentPositionToCanvas(e.eventComponent, e.x, e.y, x, y);
        for (auto& [b, owned] : boxComponentTable) {
            if (b == g.box->box) continue;
            long hit = 0, index = -1;
            if (jbox_hittest(b, view, 0, &hit, &index, x, y) != 0 || hit == 0) continue;
            // A press on an outlet ends on an inlet and the other way round.
            bool fromOutlet = jbox_hittest(g.box->box, view, 0, &hit, nullptr, g.x0, g.y0) == 0 && hit == JBOX_HIT_OUTLET;
            long endHit = 0;
            jbox_hittest(b, view, 0, &endHit, &index, x, y);
            if (fromOutlet && endHit == JBOX_HIT_INLET) jpatchercontroller_connectobjects(ctl, g.box->box, g.index, b, index, nullptr);
            else if (!fromOutlet && endHit == JBOX_HIT_OUTLET)
                jpatchercontroller_connectobjects(ctl, b, index, g.box->box, g.index, nullptr);
            break;
        }
    }
}

} // namespace kelview
