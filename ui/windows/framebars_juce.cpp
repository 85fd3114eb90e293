// The frame's sliding bars (the formatting bar's container, empty until that bar exists,
// the find bar's and the message bar's) under the top toolbar, kept between the side
// toolbars by their positioners; the focus container; the click screen.
#include "ui/windows/kel_framebars_juce.h"
#include "ui/view/kel_uievent.h"

#include "ui/widgets/bars/kel_findbar_juce.h"
#include "ui/windows/kel_windows_juce.h"
#include "ui/windows/kel_toolbar_juce.h"

#include "kernel/kel_attr.h"

#include <algorithm>

namespace kel::windows {

namespace {
constexpr int kFindSlideMs = 150;
} // namespace

// ---- positioners ----

ComponentPositioner::ComponentPositioner(juce::Component* a, juce::Component& t, int e, bool move)
    : anchor(a), target(t), edge(e), moveOnly(move) {
    // A positioner may be made without an anchor. It then listens to nothing, and updateBounds
    // returns at once, leaving the target's bounds alone.
    if (a) a->addComponentListener(this);
    updateBounds();
}

ComponentPositioner::~ComponentPositioner() {
    // The anchor may have been deleted first; the pointer then reads null and there is no listener
    // to remove.
    if (juce::Component* a = anchor.getComponent()) a->removeComponentListener(this);
}

// Reads the anchor's present bounds and moves or stretches the target to meet the chosen edge.
// While the desktop animator is moving the target it does nothing, so a layout pass during a slide
// does not snap the bar to its end position. Anyone who wants a new position at once has to cancel
// the animation first.
void ComponentPositioner::updateBounds() {
    juce::Component* a = anchor.getComponent();
    if (!a || juce::Desktop::getInstance().getAnimator().isAnimating(&target)) return;
    // The anchor's edge in the target's parent's coordinates.
    juce::Rectangle<int> ab = a->getBounds();
    // Bounds are relative to a component's own parent, so they can only be compared directly when
    // anchor and target are siblings.
    if (juce::Component* tp = target.getParentComponent(); tp && a->getParentComponent() != tp)
        ab = tp->getLocalArea(a->getParentComponent(), ab);
    int f = offset;
    switch (edge) {
        case anchorLeft: f += ab.getX(); break;
        case anchorRight: f += ab.getRight(); break;
        case anchorTop: f += ab.getY(); break;
        default: f += ab.getBottom(); break;
    }
    juce::Rectangle<int> b = target.getBounds();
    switch (edge) {
        case anchorLeft:
            // The target ends where the anchor begins. Moving keeps its width; stretching keeps
            // its left edge. A target from 40 to 300 with f at 260 becomes 220 wide; with f at 20
            // it collapses to zero width at 20 instead of getting a negative width.
            if (moveOnly) b.setX(f - b.getWidth());
            else b = b.withRight(f).withX(std::min(b.getX(), f));
            break;
        case anchorRight:
            // The mirror case: the target starts at the anchor's right edge and its own right edge
            // stays. A target from 0 to 500 with f at 40 becomes x 40, width 460.
            if (moveOnly) b.setX(f);
            else b = juce::Rectangle<int>(f, b.getY(), std::max(0, b.getRight() - f), b.getHeight());
            break;
        case anchorTop:
            if (moveOnly) b.setY(f - b.getHeight());
            else b = b.withBottom(f).withY(std::min(b.getY(), f));
            break;
        default:
            if (moveOnly) b.setY(f);
            else b = juce::Rectangle<int>(b.getX(), f, b.getWidth(), std::max(0, b.getBottom() - f));
            break;
    }
    target.setBounds(b);
}

// ---- a bar's container ----

PatcherFrameBarContainerComponent::PatcherFrameBarContainerComponent(PatcherFrameComponent& f, juce::Component* above,
                                                                     juce::Component* leftToolbar, juce::Component* rightToolbar)
    : frame(f) {
    // The container itself lets clicks through to what lies beneath; only the bar inside it
    // receives them.
    setInterceptsMouseClicks(false, true);
    // The side positioners stretch the container, so its width follows the gap between the side
    // toolbars. The top one only moves it, so its height stays that of the bar.
    left = std::make_unique<ComponentPositioner>(leftToolbar, *this, ComponentPositioner::anchorRight, false);
    top = std::make_unique<ComponentPositioner>(above, *this, ComponentPositioner::anchorBottom, true);
    right = std::make_unique<ComponentPositioner>(rightToolbar, *this, ComponentPositioner::anchorLeft, false);
    // The height is still 0 here, so this offset is 0 too; setBarComponent works it out again once
    // a bar has given the container its height.
    top->setOffset(-getHeight());
}

PatcherFrameBarContainerComponent::~PatcherFrameBarContainerComponent() {
    // Each positioner holds a reference to this container as its target and listens to another
    // component, so all three go before the rest of the container is taken down.
    left.reset();
    top.reset();
    right.reset();
}

// The offset depends on both the shown flag and the height, so this has to run after either
// changes. With an anchor ending at 30 and a bar 24 high, a shown container sits at y 30 and a
// hidden one at y 6. The hidden one still ends at 30, so the next container, anchored to its
// bottom, closes up without a gap.
void PatcherFrameBarContainerComponent::updatePositioners() {
    top->setOffset(shown ? 0 : -getHeight());
    left->updateBounds();
    top->updateBounds();
    right->updateBounds();
}

// Swaps the bar inside the container; setting the same bar again does nothing. With null the
// container keeps its old size, which leaves room for the snapshot to be painted.
void PatcherFrameBarContainerComponent::setBarComponent(juce::Component* c) {
    juce::Component* old = bar.getComponent();
    if (old == c) return;
    // A bar taken away can still slide out of sight: its picture stays painted meanwhile.
    if (old && !c && getWidth() > 0 && getHeight() > 0) snapshot = createComponentSnapshot(getLocalBounds());
    // The old bar is removed only after the snapshot, which would otherwise be a picture of an
    // empty container.
    if (old) removeChildComponent(old);
    bar = c;
    if (c) {
        setSize(getWidth(), c->getHeight());
        addAndMakeVisible(c);
        // A tucked-up bar takes neither clicks nor the keyboard focus.
        c->setVisible(shown);
    }
    // Called directly because setSize gives no resize callback when the size is unchanged, and the
    // new bar would then keep its own bounds.
    resized();
    updatePositioners();
    frame.resized();
}

// Finds the end position by letting the positioners lay the container out under the new flag, then
// puts it back and animates between the two. The flag changes at once, so isShown already gives
// the new state while the bar is still sliding.
void PatcherFrameBarContainerComponent::animateBar(bool show, int durationMs) {
    if (shown == show) return;
    juce::Rectangle<int> before = getBounds();
    shown = show;
    if (juce::Component* c = bar.getComponent(); c && show) c->setVisible(true);
    auto& animator = juce::Desktop::getInstance().getAnimator();
    // Has to come before updatePositioners, which cannot move a container that is still being
    // animated. Passing false leaves the container where it stands, so a reversed slide starts
    // from there.
    animator.cancelAnimation(this, false);
    updatePositioners();
    juce::Rectangle<int> target = getBounds();
    // With no duration, nothing on screen or no distance to cover, the container simply stays at
    // the target the positioners gave it.
    if (durationMs >= 1 && isShowing() && target != before) {
        setBounds(before);
        animator.animateComponent(this, target, 1.0f, durationMs, false, 3.0, 0.0);
    }
    // Once slid away, the bar is hidden.
    juce::Component::SafePointer<PatcherFrameBarContainerComponent> self(this);
    if (!show)
        juce::Timer::callAfterDelay(std::max(0, durationMs) + 50, [self] {
            // By the time the delay ends the container may be gone or shown again, so both are
            // checked before the bar is hidden.
            if (self && !self->shown)
                if (juce::Component* c = self->bar.getComponent()) c->setVisible(false);
        });
    // The slide is already running here, so this layout makes room for the bar while the
    // positioners leave the moving container alone.
    frame.resized();
}

void PatcherFrameBarContainerComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    if (!bar && snapshot.isValid()) g.drawImageAt(snapshot, 0, 0);
}

void PatcherFrameBarContainerComponent::resized() {
    KEL_UI_EVENT(Async);
    if (juce::Component* c = bar.getComponent()) c->setBounds(getLocalBounds());
}

// ---- the focus container ----

PatcherFrameComponentFocusContainer::PatcherFrameComponentFocusContainer(PatcherFrameComponent& f) : frame(f) {
    setInterceptsMouseClicks(false, true);
    setWantsKeyboardFocus(true);
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

PatcherFrameComponentFocusContainer::~PatcherFrameComponentFocusContainer() {
    juce::Desktop::getInstance().removeFocusChangeListener(this);
}

// The container passes focus on rather than keeping it: first to the child that last had it, if
// that is still showing, otherwise to the active patcher component. Leaving itself out keeps it
// from handing the focus to itself.
void PatcherFrameComponentFocusContainer::focusGained(FocusChangeType) {
    KEL_UI_EVENT(Focus);
    juce::Component* last = lastFocused.getComponent();
    if (last && last != this && last->isShowing()) {
        last->grabKeyboardFocus();
        return;
    }
    if (juce::Component* c = frame.getActivePatcherComponent(); c && c->isShowing()) c->grabKeyboardFocus();
}

void PatcherFrameComponentFocusContainer::globalFocusChanged(juce::Component* c) {
    KEL_UI_EVENT(Focus);
    // Focus going to nothing or outside the frame is not recorded, so the last child is still
    // known when the window gets the focus back.
    if (c && isParentOf(c)) lastFocused = c;
}

void PatcherFrameComponentFocusContainer::focusOfChildComponentChanged(FocusChangeType) {
    KEL_UI_EVENT(Focus);
    juce::Component* c = juce::Component::getCurrentlyFocusedComponent();
    // This callback also comes when a child loses the focus, so the rest runs only if the focus is
    // now in this container or below it.
    if (!c || (c != this && !isParentOf(c))) return;
    // At once too: the desktop tells its focus listeners later, and the window may get
    // the focus back before then.
    if (c != this) lastFocused = c;
    // The view takes the window's commands too when it already is active (a drawer's view
    // active beside its root's): activating an active command target does nothing.
    if (t_object* v = frame.getActivePatcherview(); v && zgetfn(v, gensym("activate"))) object_method(v, gensym("activate"), (void*)1);
}

// ---- the click screen ----

PatcherFrameClickScreenComponent::PatcherFrameClickScreenComponent(PatcherFrameComponent& f, t_object* c)
    : frame(f), client(c) {
    setInterceptsMouseClicks(true, false);
}

void PatcherFrameClickScreenComponent::mouseDown(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    if (client) object_method(client, gensym("clickinscreen"));
}

// ---- the frame's share ----

// The containers slide out from under the top toolbar: the formatting bar's first (empty
// until that bar exists), the find bar's below it, the message bar's below that.
void PatcherFrameComponent::makeTopBars() {
    // The toolbars have to exist already, as the stacking below uses them unchecked. Each
    // container is anchored to the one made before it, so the order of creation is also the order
    // from top to bottom.
    juce::Component* l = leftToolbar.get();
    juce::Component* r = rightToolbar.get();
    formatBarContainer = std::make_unique<PatcherFrameBarContainerComponent>(*this, topToolbar.get(), l, r);
    findComponent = std::make_unique<kel::widgets::FindComponent>(true);
    findComponent->setFindMaster(view);
    // The height matters, since setBarComponent copies it to the container; the width is
    // provisional and is replaced when the container lays out its bar.
    findComponent->setSize(400, kel::widgets::FindComponent::barHeight);
    findBarContainer = std::make_unique<PatcherFrameBarContainerComponent>(*this, formatBarContainer.get(), l, r);
    findBarContainer->setBarComponent(findComponent.get());
    messageBarContainer = std::make_unique<PatcherFrameBarContainerComponent>(*this, findBarContainer.get(), l, r);
    messageBar.setSize(400, kel::widgets::MessageBarComponent::barHeight);
    messageBarContainer->setBarComponent(&messageBar);
    // The order runs from the lowest bar up. Each toBehind puts its container directly behind the
    // top toolbar and so in front of the previous one, which lets every bar slide out from under
    // the one above it.
    for (PatcherFrameBarContainerComponent* c : {messageBarContainer.get(), findBarContainer.get(), formatBarContainer.get()})
        focusContainer->addAndMakeVisible(c);
    // Behind the top toolbar, which lies behind the bottom one.
    for (PatcherFrameBarContainerComponent* c : {messageBarContainer.get(), findBarContainer.get(), formatBarContainer.get()})
        c->toBehind(topToolbar.get());
    // Placed behind the top toolbar after the containers, the side toolbars end up in front of
    // them.
    for (PatcherToolbarComponent* t : {leftToolbar.get(), rightToolbar.get()}) t->toBehind(topToolbar.get());
    topToolbar->toBehind(bottomToolbar.get());
}

int PatcherFrameComponent::getHeightOfAllTopBars() const {
    int h = 0;
    // The frame is laid out while makeTopBars is still running, because setBarComponent calls its
    // resized, so later containers can still be null here.
    for (PatcherFrameBarContainerComponent* c : {formatBarContainer.get(), findBarContainer.get(), messageBarContainer.get()})
        if (c) h += c->takenHeight();
    return h;
}

int PatcherFrameComponent::getHeightOfTopBarsThatShouldHideWithTheTopPatcherToolbar() const {
    return isFormatPaletteVisible() ? formatBarContainer->getHeight() : 0;
}

// With an unpinned top toolbar the find and formatting bars ride with it over the canvas;
// only the message bar takes room from the canvas then.
int PatcherFrameComponent::getHeightOfTopBarsThatCurrentlyConsumePatcherSpace() const {
    // If the find bar takes 30 and the message bar 24, the result is 24 with an unpinned toolbar
    // and 54 with a pinned one. Without toolbars the pin does not count and the result is 54 as
    // well.
    if (topToolbar && toolbarMode != PatcherToolbarComponent::noToolbars && !topToolbar->isPinned())
        return getMessageBarHeightForLayout();
    return getHeightOfAllTopBars();
}

int PatcherFrameComponent::getMessageBarHeightForLayout() const {
    return messageBarContainer ? messageBarContainer->takenHeight() : 0;
}

void PatcherFrameComponent::updateTopBarPositions() {
    // Goes from the top down, because each container reads the bounds its anchor has just been
    // given.
    for (PatcherFrameBarContainerComponent* c : {formatBarContainer.get(), findBarContainer.get(), messageBarContainer.get()})
        if (c) c->updatePositioners();
}

void PatcherFrameComponent::setFindVisible(bool show, bool selectAllVisible) {
    if (!findComponent) return;
    // Read before the bar is deactivated and slid away, since either step could move the focus.
    // The canvas gets the focus back only if the bar had it, so closing the bar does not take it
    // from elsewhere.
    bool hadFocus = findComponent->hasKeyboardFocus(true);
    findComponent->setSelectAllVisible(selectAllVisible);
    findComponent->setVisible(true);
    findComponent->activateFind(show);
    findBarContainer->animateBar(show, kFindSlideMs);
    if (!show && hadFocus)
        if (juce::Component* c = getActivePatcherComponent(); c && c->isShowing()) c->grabKeyboardFocus();
    resized();
}

bool PatcherFrameComponent::isFindVisible() const {
    return findBarContainer && findBarContainer->getBarComponent() && findBarContainer->isShown();
}

bool PatcherFrameComponent::isFormatPaletteVisible() const {
    return formatBarContainer && formatBarContainer->getBarComponent() && formatBarContainer->isShown();
}

bool PatcherFrameComponent::anyTopBarsHaveFocus() const {
    // Focus on a child, such as a text field within a bar, counts as well.
    for (const juce::Component* c : {(const juce::Component*)formatBarContainer.get(),
                                     (const juce::Component*)findBarContainer.get(),
                                     (const juce::Component*)messageBarContainer.get()})
        if (c && c->hasKeyboardFocus(true)) return true;
    return false;
}

void PatcherFrameComponent::addClickScreen(t_object* client, juce::BorderSize<int> border) {
    // Stored before the layout that reads it, and kept because resized lays the screen out again.
    // Adding a second screen replaces the first.
    clickScreenBorder = border;
    clickScreen = std::make_unique<PatcherFrameClickScreenComponent>(*this, client);
    layoutClickScreen();
    addAndMakeVisible(clickScreen.get());
    clickScreen->setAlwaysOnTop(true);
}

void PatcherFrameComponent::removeClickScreen() { clickScreen.reset(); }

// The frame below the menu bar and the top bars; a non-zero border side also leaves that
// side's toolbar uncovered.
void PatcherFrameComponent::layoutClickScreen() {
    if (!clickScreen) return;
    juce::BorderSize<int> t = toolbarInsets();
    // Counts all the bars, even those riding over the canvas, so an open find bar stays clickable.
    // With a menu bar of 24, a find bar of 30 and a top inset of 32, the screen starts at 86 if
    // the top border is non-zero and at 54 if it is zero.
    int top = menuBarHeight() + getHeightOfAllTopBars() + (clickScreenBorder.getTop() ? t.getTop() : 0);
    int left = clickScreenBorder.getLeft() ? t.getLeft() : 0, right = clickScreenBorder.getRight() ? t.getRight() : 0;
    int bottom = clickScreenBorder.getBottom() ? t.getBottom() : 0;
    clickScreen->setBounds(left, top, std::max(0, getWidth() - left - right), std::max(0, getHeight() - top - bottom));
}

PatcherFrameClickScreenComponent* PatcherFrameComponent::getClickScreen() const { return clickScreen.get(); }

} // namespace kel::windows

using namespace kel::windows;

namespace {

// The four sides come in the order BorderSize takes them: top, left, bottom, right. A view without
// a frame ignores the call.
void* m_addclickscreen(t_object* v, t_object* client, long top, long left, long bottom, long right) {
    if (PatcherFrameComponent* f = patcherview_getpatcherframe(v))
        f->addClickScreen(client, juce::BorderSize<int>((int)top, (int)left, (int)bottom, (int)right));
    return nullptr;
}
void* m_removeclickscreen(t_object* v) {
    if (PatcherFrameComponent* f = patcherview_getpatcherframe(v)) f->removeClickScreen();
    return nullptr;
}

} // namespace

KEL_API void patcherview_framebars_addmethods(t_class* c) {
    // A_CANT means the arguments are not type-checked, so callers have to pass exactly the client
    // and four longs.
    class_addmethod(c, (method)m_addclickscreen, "addclickscreen", A_CANT, 0);
    class_addmethod(c, (method)m_removeclickscreen, "removeclickscreen", A_CANT, 0);
}
