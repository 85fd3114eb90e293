// Cords being drawn: from an outlet to an inlet or from an inlet to an outlet, their loose
// end following the mouse, the port they would reach lit, completed through the controller
// as one step each or given up (travelling back to their fixed end); and cords re-attached
// or copied by dragging the end handle of a selected cord, the old cords taken away in the
// same undo step, several cords from one port fanning out over neighbouring ports.
#include "ui/view/overlays.h"

#include "patcher/kel_controller.h"
#include "ui/view/canvaslisteners.h"
#include "ui/view/kel_mousegesture.h"

#include <cmath>
#include <utility>
#include <vector>

namespace kelview {

namespace {

t_jbox* fixedBox(t_jpatchline* l) { return jpatchline_get_box1(l) ? jpatchline_get_box1(l) : jpatchline_get_box2(l); }
bool fromOutlet(t_jpatchline* l) { return jpatchline_get_box1(l) != nullptr; }
long fixedNumber(t_jpatchline* l) { return fromOutlet(l) ? jpatchline_get_outletnum(l) : jpatchline_get_inletnum(l); }

// The horizontal distance between a box's first two ports of that side, or 0 with fewer.
double portSpacing(t_jbox* b, t_object* view, bool outlets) {
    if ((outlets ? jbox_numoutlets(b) : jbox_numinlets(b)) < 2) return 0;
    t_rect p0{}, p1{};
    if (jbox_ioplacement(b, view, 0, &p0, nullptr, outlets) != 0 || jbox_ioplacement(b, view, 1, &p1, nullptr, outlets) != 0)
        return 0;
    return p1.x - p0.x;
}

std::vector<double> midpointsOf(t_jpatchline* l) {
    long n = jpatchline_get_nummidpoints(l);
    std::vector<double> pts((size_t)std::max(0L, 2 * n));
    static t_symbol* const midpoints = gensym("midpoints");
    if (n > 0 && object_attr_getdouble_array(l, midpoints, (long)pts.size(), pts.data()) != 2 * n) pts.clear();
    return pts;
}

} // namespace

// ---- the active end handle ----

PatchlineHandleComponent* PatcherComponent::getActivePatchlineHandleComponent() const {
    return activePatchlineHandle.getComponent();
}
void PatcherComponent::setActivePatchlineHandleComponent(PatchlineHandleComponent* h) { activePatchlineHandle = h; }

// ---- the mouse's way ----

void PatcherComponent::addMousePositionToHistory(double x, double y) {
    mousePositionHistory.insert(mousePositionHistory.begin(), {x, y});
    if (mousePositionHistory.size() > 10) mousePositionHistory.resize(10);
}

bool PatcherComponent::getMouseDragLine(juce::Line<double>& line) const {
    if (mousePositionHistory.size() < 2) return false;
    juce::Point<double> newest = mousePositionHistory.front(), oldest = mousePositionHistory.back();
    double d = newest.getDistanceFrom(oldest);
    if (d < 4) return false;
    line = {newest, newest + (newest - oldest) * (200 / d)};
    return true;
}

// ---- pending cords ----

t_jpatchline* PatcherComponent::startConnecting(t_jbox* box, long index, bool outlet, double x, double y) {
    t_atom av[5];
    atom_setobj(av, patcher);
    t_jpatchline* l = nullptr;
    if (outlet) {
        atom_setobj(av + 1, box);
        atom_setlong(av + 2, index);
        l = jpatchline_new(gensym("jpatchline"), 3, av);
    } else {
        atom_setlong(av + 1, 0);
        atom_setlong(av + 2, -1);
        atom_setobj(av + 3, box);
        atom_setlong(av + 4, index);
        l = jpatchline_new(gensym("jpatchline"), 5, av);
    }
    if (!l) return nullptr;
    connectFromOutlet = outlet;
    pendingLines.push_back(l);
    if (pendingLines.size() == 1) hoveredPortsChanged();
    callListeners([&](PatcherComponentListener& L) { L.mouseConnectBegin(this); });
    jpatchline_set_straightthresh(l, segmentedConnection ? 5 : 0);
    insertPendingLineEndpoint(l, x, y);
    updatePendingLinesEndpoint(x, y);
    return l;
}

// The loose end is the cord's last point when it comes from an outlet, its first otherwise.
void PatcherComponent::insertPendingLineEndpoint(t_jpatchline* l, double x, double y) {
    if (l) jpatchline_insertsegment(l, fromOutlet(l) ? -1 : 0, x, y);
}

void PatcherComponent::updatePendingLinesEndpoint(double x, double y) {
    if (pendingLines.empty()) return;
    auto* nearBox = dynamic_cast<BoxComponent*>(mouseNearComponent.getComponent());
    t_jbox* reference = nearBox ? nearBox->box : reconnectBox;
    static t_symbol* const straighten = gensym("straighten");
    for (t_jpatchline* l : pendingLines) {
        if (reference) {
            double in = connectFromOutlet ? portSpacing(reference, view, false) : 0;
            double out = portSpacing(reference, view, true);
            ioSpacing = in != 0 ? in : out != 0 ? out : 40;
        }
        double offset = reconnecting ? (pendingFormer[l] - reconnectIndex) * ioSpacing : 0;
        jpatchline_setmidpoint(l, fromOutlet(l) ? -1 : 0, x + offset, y);
        if (moveConnections) {
            t_atom one;
            atom_setlong(&one, 1);
            typedmess((t_object*)l, straighten, 1, &one);
        }
    }
    updateHighlightedInletOrOutlet(x, y);
}

// The port the loose ends would reach: under the mouse, else the nearest one around it
// that every cord can take, preferring boxes ahead of the way the mouse moves.
void PatcherComponent::updateHighlightedInletOrOutlet(double x, double y) {
    t_jpatchline* first = firstPendingLine();
    if (!first) return;
    bool seekInlet = fromOutlet(first);
    t_jbox* fixed = fixedBox(first);
    long number = fixedNumber(first);
    long part = 0, index = 0;
    t_jbox* under = nullptr;
    jpatcher_hittest(patcher, view, &part, &under, &index, x, y);
    if (under && under == fixed) {
        updateMouseNearParameters((int)HitKind::LockedBox, boxComponentFromBox(fixed), 0);
        return;
    }
    long count = 0;
    t_atom* all = nullptr;
    if (jpatcher_getboxes(patcher, &count, &all) != 0 || !all) {
        updateMouseNearParameters((int)part, nullptr, 0);
        return;
    }
    std::vector<t_atom> boxes(all, all + count);
    sysmem_freeptr(all);
    double half = segmentedConnection ? 1 : 100;
    t_rect search{x - half, y - half, 2 * half, 2 * half};
    static t_symbol* const patching_rect = gensym("patching_rect");
    jpatcher_rectintersectsboxrect(patcher, &search, patching_rect, &count, boxes.data());
    juce::Line<double> drag;
    if (count > 0 && getMouseDragLine(drag)) {
        double theta = drag.getAngle(), s2 = std::sin(theta) * std::sin(theta), c2 = std::cos(theta) * std::cos(theta);
        juce::Point<double> dir = (drag.getEnd() - drag.getStart()) / drag.getLength();
        juce::Point<double> S = drag.getStart() - dir * (30 * s2 + 50 * c2), F = S + dir * 200.0;
        juce::Point<double> side(-dir.y, dir.x), A = S + dir * 20.0 + side * 200.0, B = S + dir * 20.0 - side * 200.0;
        (seekInlet ? jpatcher_hasconnectableinletbetweenlines : jpatcher_hasconnectableoutletbetweenlines)(
            patcher, view, fixed, number, &count, boxes.data(), F.x, F.y, S.x, S.y, A.x, A.y, S.x, S.y, B.x, B.y);
    }
    if (count > 0) {
        std::vector<t_atom> fixedBoxes(pendingLines.size());
        for (size_t i = 0; i < pendingLines.size(); i++) atom_setobj(&fixedBoxes[i], fixedBox(pendingLines[i]));
        jpatcher_excludeboxes(patcher, (long)fixedBoxes.size(), fixedBoxes.data(), &count, boxes.data());
    }
    if (count > 0 && jpatcher_get_bglocked(patcher)) {
        // A locked background takes no cords.
        t_atom zero;
        atom_setlong(&zero, 0);
        static t_symbol* const background = gensym("background");
        jpatcher_queryattr(patcher, background, 0, 0, 1, &zero, &count, boxes.data());
    }
    if (count > 0)
        for (t_jpatchline* l : pendingLines) {
            if (fromOutlet(l)) jpatcher_outletcanconnect(patcher, jpatchline_get_box1(l), jpatchline_get_outletnum(l), &count, boxes.data());
            else jpatcher_inletcanconnect(patcher, jpatchline_get_box2(l), jpatchline_get_inletnum(l), &count, boxes.data());
        }
    if (count > 0) {
        bool underWasCandidate = false;
        for (long i = 0; i < count; i++) underWasCandidate |= atom_getobj(&boxes[(size_t)i]) == (t_object*)under;
        t_rect r{};
        jbox_get_rect_for_view(fixed, view, &r);
        double reference = seekInlet ? r.y + r.height : r.y;
        jpatcher_boxverticalposition(patcher, y < reference, seekInlet, y, &count, boxes.data());
        bool kept = false;
        for (long i = 0; i < count; i++) kept |= atom_getobj(&boxes[(size_t)i]) == (t_object*)under;
        if (underWasCandidate && !kept) {
            if ((size_t)count >= boxes.size()) boxes.resize((size_t)count + 1);
            atom_setobj(&boxes[(size_t)count++], under);
        }
    }
    t_jbox* target = nullptr;
    long port = -1;
    if (count > 0 &&
        (seekInlet ? jpatcher_nearestinlet : jpatcher_nearestoutlet)(patcher, view, count, boxes.data(), &target, &port, x, y) == 0 &&
        target)
        for (t_jpatchline* l : pendingLines) {
            long n = port + (reconnecting ? pendingFormer[l] - reconnectIndex : 0);
            bool ok = n >= 0 && (fromOutlet(l) ? jbox_outletcanconnecttoinlet(target, jpatchline_get_box1(l), jpatchline_get_outletnum(l), n)
                                               : jbox_outletcanconnecttoinlet(jpatchline_get_box2(l), target, n, jpatchline_get_inletnum(l)));
            if (!ok) target = nullptr;
        }
    if (target) updateMouseNearParameters((int)(seekInlet ? HitKind::Inlet : HitKind::Outlet), boxComponentFromBox(target), port);
    else updateMouseNearParameters((int)part, nullptr, 0);
}

bool PatcherComponent::finishPendingLine(bool shift) {
    mouseDownHandled = true;
    auto* target = dynamic_cast<BoxComponent*>(mouseNearComponent.getComponent());
    bool onPort = target && (mouseNearKind == (int)HitKind::Inlet || mouseNearKind == (int)HitKind::Outlet);
    t_object* ctl = jpatcher_get_controller(patcher);
    if (!onPort || !ctl || pendingLines.empty()) {
        // Cords taken away and let go where nothing takes them stay taken away.
        if (ctl && transactionOpen) jpatchercontroller_renametransaction_localized(ctl, gensym("removeline"));
        abandonPendingLine();
        return false;
    }
    long port = mouseNearIndex;
    // Back where they came from: the patcher ends as it was, with no undo step.
    if (reconnecting && target->box == reconnectBox && port == reconnectIndex) {
        if (transactionOpen) jpatchercontroller_canceltransaction(ctl, 0);
        transactionOpen = false;
        for (t_jpatchline* l : std::exchange(pendingLines, {})) {
            long n = port + pendingFormer[l] - reconnectIndex;
            if (jpatchline_completeconnection(l, target->box, n) == 0) {
                if (void* out = jbox_getoutlet(jpatchline_get_box1(l), jpatchline_get_outletnum(l))) outlet_notify(out);
            } else {
                object_free(l);
            }
        }
        abandonPendingLine();
        return true;
    }
    // Shift goes on from the same end with the same look.
    t_jbox* againBox = fixedBox(pendingLines.front());
    long againNumber = fixedNumber(pendingLines.front());
    bool againFromOutlet = fromOutlet(pendingLines.front());
    t_dictionary* againLook = shift ? jpatchline_getformatting(pendingLines.front()) : nullptr;
    bool connected = false;
    std::vector<t_jpatchline*> refused;
    jpatchercontroller_setpatcherview(ctl, view);
    while (!pendingLines.empty()) {
        t_jpatchline* l = pendingLines.front();
        pendingLines.erase(pendingLines.begin());
        long n = port + (reconnecting ? pendingFormer[l] - reconnectIndex : 0);
        if (!shift) selectLine(patchlineComponentFromLine(l), true);
        if (jpatchercontroller_completeconnection(ctl, l, target->box, n) == 0) connected = true;
        else refused.push_back(l);   // it goes back to its end below
    }
    jpatchercontroller_setpatcherview(ctl, nullptr);
    pendingLines = refused;
    // Only the cords taken away are left to undo.
    if (!connected && transactionOpen) jpatchercontroller_renametransaction_localized(ctl, gensym("removeline"));
    abandonPendingLine();
    if (shift && connected && !mousePositionHistory.empty()) {
        juce::Point<double> at = mousePositionHistory.front();
        if (t_jpatchline* next = startConnecting(againBox, againNumber, againFromOutlet, at.x, at.y)) {
            if (againLook) jpatchline_applyformatting(next, againLook);
            connectionContinued = true;
        }
    }
    if (againLook) object_free(againLook);
    return connected;
}

// Each cord travels back to its end (at once when immediately; slowly with Shift), and the
// step of a re-attachment is closed: undone, restoring the old cords, when given up at once.
void PatcherComponent::abandonPendingLine(bool immediately) {
    mouseDownHandled = true;
    bool had = !pendingLines.empty();
    int time = immediately || !isShowing() ? 0 : juce::ModifierKeys::currentModifiers.isShiftDown() ? 2000 : 125;
    for (t_jpatchline* l : std::exchange(pendingLines, {})) {
        pendingFormer.erase(l);
        jpatchline_free_animated(l, time);
    }
    if (had) {
        hoveredPortsChanged();
        callListeners([&](PatcherComponentListener& L) { L.mouseConnectEnd(this); });
        // The port it aimed at is no longer a target; the next move finds what is near.
        updateMouseNearParameters(0, nullptr, 0);
    }
    t_object* ctl = jpatcher_get_controller(patcher);
    if (transactionOpen && ctl) {
        jpatchercontroller_setpatcherview(ctl, view);
        if (had && moveConnections && immediately) jpatchercontroller_canceltransaction(ctl, 1);
        else jpatchercontroller_endtransaction(ctl);
        jpatchercontroller_setpatcherview(ctl, nullptr);
        transactionOpen = false;
    }
    if (reconnecting) setVisibleOnAllChildComponents(&hideWhenDraggingLayer, true);
    moveConnections = reconnecting = connectionContinued = false;
    reconnectBox = nullptr;
    ioSpacing = 0;
    pendingFormer.clear();
}

// While cords hang from the mouse, Escape gives them up and every other key but h and z
// is swallowed: a nudge, a Delete or a key command would edit under the loose ends.
bool PatcherComponent::pendingKeyPressed(const juce::KeyPress& k) {
    if (pendingLines.empty()) return false;
    if (k.getKeyCode() == juce::KeyPress::escapeKey) {
        abandonPendingLine(true);
        return true;
    }
    // With Control the toolkit may give no letter: the key code still names it.
    auto hz = [](int c) {
        juce::juce_wchar lower = juce::CharacterFunctions::toLowerCase((juce::juce_wchar)c);
        return lower == 'h' || lower == 'z';
    };
    return !hz((int)k.getTextCharacter()) && !hz(k.getKeyCode());
}

// ---- re-attaching or copying cords by an end handle ----

void PatcherComponent::handleDragConnection(const juce::MouseEvent& e) {
    PatchlineHandleComponent* handle = getActivePatchlineHandleComponent();
    if (reconnecting || !handle) return;
    setVisibleOnAllChildComponents(&hideWhenDraggingLayer, false);
    if (!dynamic_cast<PatchlineComponent*>(mouseNearComponent.getComponent())) return;
    t_object* ctl = jpatcher_get_controller(patcher);
    if (!ctl) return;
    bool outletSide = handle->getIsOnOutletSide();
    reconnecting = true;
    moveConnections = !e.mods.isAltDown();
    ioSpacing = 0;
    segmentedConnection = false;
    if (!transactionOpen) {
        jpatchercontroller_begintransaction_localized(ctl, gensym(moveConnections ? "movelines" : "dupconnection"));
        transactionOpen = true;
    }
    reconnectBox = handle->getBox();
    reconnectIndex = handle->getIndex();
    double x, y;
    componentPositionToCanvas(e.eventComponent, e.x, e.y, x, y);
    static t_symbol* const midpoints = gensym("midpoints");
    static t_symbol* const defpaintmethod = gensym("defpaintmethod");
    static t_symbol* const addwiretap = gensym("addwiretap");
    std::vector<t_atom> doomed;
    // The handle the mouse holds goes on with a cord drawn anew, whatever becomes of its own.
    std::unique_ptr<PatchlineHandleComponent> held = handle->detach();
    std::vector<PatchlineComponent*> cords;
    for (PatchlineComponent* lc : selectedLines) cords.push_back(lc);
    for (PatchlineComponent* old : cords) {
        t_jpatchline* l = old->line;
        if ((outletSide ? jpatchline_get_box1(l) : jpatchline_get_box2(l)) != reconnectBox) continue;
        t_symbol* type = jpatchline_gettype(l);
        t_dictionary* look = jpatchline_getformatting(l);
        std::vector<double> bends;
        long tap[2] = {0, 0};
        bool tapped = false;
        if (moveConnections) {
            bends = midpointsOf(l);
            // A watched cord passes its watchpoint on.
            if (t_object* w = jpatchline_get_wiretap(l))
                tap[0] = object_attr_getlong(w, gensym("id")), tap[1] = object_attr_getlong(w, gensym("flags")), tapped = true;
            t_atom a;
            atom_setobj(&a, l);
            doomed.push_back(a);
        } else {
            deselectAllLines();
        }
        long former = outletSide ? jpatchline_get_outletnum(l) : jpatchline_get_inletnum(l);
        // Drawn anew from the cord's other end.
        t_jpatchline* pending = outletSide ? startConnecting(jpatchline_get_box2(l), jpatchline_get_inletnum(l), false, x, y)
                                           : startConnecting(jpatchline_get_box1(l), jpatchline_get_outletnum(l), true, x, y);
        if (!pending) {
            if (look) object_free(look);
            continue;
        }
        pendingFormer[pending] = former;
        PatchlineComponent* lc = patchlineComponentFromLine(pending);
        if (lc && former == reconnectIndex && held) handle->movePatchlineHandleComponentToThisLine(lc, std::move(held));
        if (lc) selectLine(lc, true);
        if (type) {
            t_atom a;
            atom_setsym(&a, type);
            object_attr_setvalueof(pending, defpaintmethod, 1, &a);
        }
        if (!bends.empty()) {
            // The cord's bend points, and the mouse at the end being dragged.
            std::vector<double> pts = bends;
            if (outletSide) pts.insert(pts.begin(), {x, y});
            else pts.insert(pts.end(), {x, y});
            std::vector<t_atom> av(pts.size());
            for (size_t i = 0; i < pts.size(); i++) atom_setfloat(&av[i], pts[i]);
            object_attr_setvalueof(pending, midpoints, (long)av.size(), av.data());
        }
        if (look) {
            jpatchline_applyformatting(pending, look);
            object_free(look);
        }
        if (tapped && zgetfn((t_object*)pending, addwiretap)) object_method(pending, addwiretap, (void*)(intptr_t)tap[0], (void*)(intptr_t)tap[1]);
    }
    if (!doomed.empty()) {
        jpatchercontroller_setpatcherview(ctl, view);
        jpatchercontroller_removelines(ctl, (long)doomed.size(), doomed.data());
        jpatchercontroller_setpatcherview(ctl, nullptr);
    }
    updatePendingLinesEndpoint(x, y);
}

} // namespace kelview
