// The inspector button: shown by the canvas over a box's button strip, it opens the
// box's circular menu when pressed.
#include "ui/view/boxedgebutton.h"
#include "ui/view/kel_uievent.h"
#include "ui/view/canvaslisteners.h"

#include "patcher/jpatcher.h"
#include "ui/view/kel_mousegesture.h"

#include <algorithm>

namespace kelview {

// Attaching is mirrored by the destructor: each listener registration and flag set here is undone
// there. The flag changes before selectionLookChanged() and repaint(), so whatever the box works
// out in response already sees the new state.
InspectorButtonComponent::InspectorButtonComponent(BoxComponent& b) : ZoomableComponent(b.zoomController), box(b) {
    setInterceptsMouseClicks(true, false);
    auto* shadow = new juce::DropShadowEffect();
    shadow->setShadowProperties(juce::DropShadow(juce::Colours::black.withAlpha(0.6f), 2, {0, 0}));
    shadowEffect.reset(shadow);
    // The component keeps only a raw pointer to the effect; shadowEffect owns it. That is why the
    // destructor clears the pointer before the member is destroyed.
    setComponentEffect(shadow);
    box.addComponentListener(this);
    box.inspectorButtonAttached = true;
    box.selectionLookChanged();
    box.repaint();
}

InspectorButtonComponent::~InspectorButtonComponent() {
    setComponentEffect(nullptr);
    box.removeComponentListener(this);
    box.inspectorButtonAttached = false;
    box.selectionLookChanged();
    box.repaint();
}

void InspectorButtonComponent::getBoundsCanvasRelative(double& x, double& y, double& w, double& h) {
    // Dividing by the zoom keeps the button the same size on screen: at zoom 2 it covers half of
    // kSize in canvas units, at 0.5 twice. The floor of 0.01 prevents a division by zero.
    double size = kSize / std::max(0.01, zoomController.zoomFactor);
    t_rect r = box.boxRect();
    x = r.x - kOutside * size;
    // Centres the button on the box's height: with r.y 100, height 40 and size 20, y is 110.
    y = r.y + r.height / 2 - size / 2;
    w = h = size;
}

void InspectorButtonComponent::paint(juce::Graphics& g, const juce::AffineTransform&) {
    PostCircularMenu::paintLogoCircle(g, 2, 14, isMouseOver(), pressed);
}

void InspectorButtonComponent::mouseEnter(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    repaint();
    clueWriteMessage("jpatcher", "inspectorbutton");
}
void InspectorButtonComponent::mouseExit(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    repaint();
    clueClear();
}

void InspectorButtonComponent::mouseDown(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    pressed = true;
    repaint();
    if (!jpatcher_is_box_namespace(box.canvas.patcher)) return;
    // The menu's cycle deletes this button: nothing of it is touched afterwards.
    PatcherComponent& canvas = box.canvas;
    BoxComponent* target = &box;
    canvas.showCircleMenuFor(target);
}

void InspectorButtonComponent::mouseDrag(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    bool over = getLocalBounds().contains(e.getPosition());
    // pressed follows the pointer in and out of the button, and a repaint happens only when that
    // state flips.
    if (over == pressed) return;
    pressed = over;
    repaint();
}

void InspectorButtonComponent::mouseUp(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    pressed = false;
    repaint();
}

bool wantsInspectorButton(PatcherComponent& canvas, BoxComponent* bc, int kind, const juce::MouseEvent& e) {
    if (!bc || canvas.isLocked() || canvas.isPresentation()) return false;
    if (kind != (int)HitKind::BoxBody && kind != (int)HitKind::LockedBox) return false;
    if (e.mods.isShiftDown() || e.mods.isAltDown() || e.mods.isCommandDown()) return false;
    t_jbox* b = bc->box;
    static t_symbol* const dragtarget = gensym("dragtarget");
    bool ownObject = jbox_get_object(b) && jbox_get_object(b) != (t_object*)b;
    // A box with no object of its own, or one that is its own object, qualifies only if it answers
    // dragtarget with non-zero. zgetfn is asked first, so the message goes only to boxes that have
    // the method.
    if (!ownObject && !(zgetfn((t_object*)b, dragtarget) && object_method((t_object*)b, dragtarget))) return false;
    if (canvas.editor && canvas.editBox == b) return false;
    if (canvas.selectedBoxes.size() > 1) return false;
    return PostCircularMenu::isPointOverButton(bc, e);
}

// ---- the canvas's side ----

void PatcherComponent::updateInspectorButton(BoxComponent* bc, int kind, const juce::MouseEvent& e) {
    // While the mouse stays at exactly the dismissal position, nothing is shown or freed; the
    // first event from another position clears the mark and normal handling resumes.
    if (inspectorButtonDismissedAt) {
        if (*inspectorButtonDismissedAt == e.source.getScreenPosition()) return;
        inspectorButtonDismissedAt.reset();
    }
    if (!wantsInspectorButton(*this, bc, kind, e)) {
        freeInspectorButtonIfSafe();
        return;
    }
    auto* shown = dynamic_cast<InspectorButtonComponent*>(inspectorButton.get());
    // Keeping the button already on this box avoids detaching and rebuilding it on repeated calls.
    if (shown && &shown->box == bc) return;
    freeInspectorButtonIfSafe();
    auto button = std::make_unique<InspectorButtonComponent>(*bc);
    toolsLayer.addAndMakeVisible(button.get());
    button->updateComponentBounds();
    inspectorButton = std::move(button);
}

void PatcherComponent::freeInspectorButtonIfSafe() { inspectorButton.reset(); }

// The button holds a reference to its box and its destructor calls into it, so it has to be freed
// while the box is still alive. A button on another box is left alone.
void PatcherComponent::freeInspectorButtonFor(BoxComponent* bc) {
    auto* shown = dynamic_cast<InspectorButtonComponent*>(inspectorButton.get());
    if (shown && &shown->box == bc) inspectorButton.reset();
}

void PatcherComponent::showCircleMenuFor(BoxComponent* bc) {
    if (!bc) return;
    // Showing the menu may end with this canvas deleted; the safe pointer then turns null, and the
    // check after the call returns before any member is touched.
    juce::Component::SafePointer<PatcherComponent> self(this);
    // The menu acts on the selection: the box alone, as the view's "selectedboxes" makes it.
    selectOnlyBox(bc->box);
    PostCircularMenu::show(bc, view);
    if (!self) return;
    inspectorButton.reset();
    // Hover states are worked out again for where the mouse is now.
    juce::MouseInputSource main = juce::Desktop::getInstance().getMainMouseSource();
    if (!main.isDragging()) main.triggerFakeMove();
}

} // namespace kelview
