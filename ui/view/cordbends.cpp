// Cords pressed on an unlocked canvas: selecting them, removing a bend point with Command,
// and dragging an inner segment (its two bend points) in one undo step.
#include "ui/view/view_impl.h"

#include "patcher/kel_controller.h"
#include "ui/view/canvaslisteners.h"
#include "ui/view/kel_mousegesture.h"
#include "ui/view/overlays.h"

#include <cmath>

namespace kelview {

void PatcherComponent::handleClickOnPatchline(const juce::MouseEvent& e, PatchlineComponent* lc, long segment) {
    if (!lc) return;
    mouseDownKind = (int)HitKind::Line;
    mouseDownIndex = segment;
    mouseDownModifiers = e.mods;
    clickedItem = lc;
    callListeners([&](PatcherComponentListener& L) { L.mouseDownOverLine(this); });
    t_object* ctl = jpatcher_get_controller(patcher);
    bool popup = e.mods.isPopupMenu();
    if (e.mods.isCommandDown() && segment > 0) {
        // The bend point where the segment begins goes; the selection stays as it was.
        if (ctl) jpatchercontroller_removesegment(ctl, lc->line, segment - 1);
        mouseDownHandled = true;
        return;
    }
    if (e.mods.isShiftDown()) {
        if (!lc->isSelected()) {
            selectLine(lc, true);
            gesture.lineAddedByShift = true;
            mouseDownHandled = true;
        }
        if (popup && !selectedLines.isEmpty()) contextClickPending = !contextClickPending;
        return;
    }
    if (!lc->isSelected()) {
        deselectAllBoxes();
        deselectAllLines();
    }
    selectLine(lc, true);
    mouseDownHandled = true;
    if (popup) {
        contextClickPending = !contextClickPending;
        return;
    }
    if (segment > 0 && segment < jpatchline_get_nummidpoints(lc->line) && ctl) {
        dragSegmentLine = lc;
        dragSegmentIndex = segment;
        if (!gesture.transactionOpen) {
            jpatchercontroller_begintransaction_localized(ctl, gensym("movesegment"));
            gesture.transactionOpen = true;
        }
        segmentDragPending = true;
    }
}

// Each step moves the segment by what the mouse moved since the last one; the cord keeps
// a straight segment straight (a vertical one moves sideways only).
void PatcherComponent::handleDragPatchline(const juce::MouseEvent& e) {
    t_object* ctl = jpatcher_get_controller(patcher);
    if (!dragSegmentLine || !ctl) return;
    double x, y;
    componentPositionToCanvas(e.eventComponent, e.x, e.y, x, y);
    suspendBoundsUpdate = true;
    jpatchercontroller_movesegment(ctl, dragSegmentLine->line, segmentDragPending, dragSegmentIndex, x - lastMousePosition.x,
                                   y - lastMousePosition.y);
    segmentDragPending = false;
    lastMousePosition = {x, y};
    addMousePositionToHistory(x, y);
}

// A locked patcher that allows editing cords offers a deleter on the cord under the mouse:
// 16 units square, centred on the mouse; it goes again when the mouse leaves it.
void PatcherComponent::lockedLineEditMouseMove(const juce::MouseEvent& e) {
    double x, y;
    componentPositionToCanvas(e.eventComponent, e.x, e.y, x, y);
    PatchlineComponent* l = getPatchLineForMouseEvent(x, y);
    if (!l) return;
    for (juce::Component* c : toolsLayer.getChildren())
        if (auto* d = dynamic_cast<PatchlineDeleterComponent*>(c); d && d->line == l) return;
    auto* d = new PatchlineDeleterComponent(*this, l, (int)std::lround(x) - 8, (int)std::lround(y) - 8);
    d->size = 16;
    d->updateComponentBounds();
    toolsLayer.addAndMakeVisible(d);
}

} // namespace kelview
