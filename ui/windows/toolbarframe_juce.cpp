// The frame's side of its toolbars: the four toolbars round the canvas, the room they take,
// toolbar modes, and the window animation that grows or shrinks the window when a toolbar
// is pinned or unpinned while the canvas keeps its place on the screen.
#include "ui/windows/kel_toolbar_juce.h"
#include "ui/view/kel_uievent.h"

#include "kernel/kel_attr.h"
#include "ui/view/kel_patcherview.h"
#include "ui/windows/kel_windows_juce.h"

namespace kel::windows {

namespace {
t_symbol* sym(const char* s) { return gensym(s); }
// The menu bar is see-through: what lies under it is the frame's own white.
struct MenuBackdrop : juce::Component {
    // Clicks pass through the backdrop, so it only paints and never takes input from what lies
    // round it.
    MenuBackdrop() { setInterceptsMouseClicks(false, false); }
    void paint(juce::Graphics& g) override { KEL_UI_EVENT(Paint); g.fillAll(juce::Colours::white); }
};
} // namespace

// Falls back to "patchereditor" in three cases: no view, a view without the attribute, or an
// attribute holding an empty name. The result is therefore never null, and since gensym returns
// one pointer per name, callers can compare it with ==, as setToolbarMode does.
t_symbol* PatcherFrameComponent::getToolbarIdForLayout() const {
    t_symbol* id = view && object_attr_get(view, sym("toolbarid")) ? object_attr_getsym(view, sym("toolbarid")) : nullptr;
    return id && id->s_name[0] ? id : sym("patchereditor");
}

void PatcherFrameComponent::createToolbars() {
    bool visible = view && object_attr_get(view, sym("toolbarvisible")) && object_attr_getlong(view, sym("toolbarvisible"));
    // On a first call the four toolbar pointers are still null here. With animate false the call
    // ends in a plain resized(), and the layout helpers below accept null toolbars.
    setToolbarMode(visible ? PatcherToolbarComponent::pinnable : PatcherToolbarComponent::noToolbars, false);
    bottomToolbar = std::make_unique<PatcherToolbarComponent>(this, PatcherToolbarComponent::bottom);
    topToolbar = std::make_unique<PatcherToolbarComponent>(this, PatcherToolbarComponent::top);
    leftToolbar = std::make_unique<PatcherToolbarComponent>(this, PatcherToolbarComponent::left);
    rightToolbar = std::make_unique<PatcherToolbarComponent>(this, PatcherToolbarComponent::right);
    // Side toolbars lie behind the top one, the top one behind the bottom one, the menu bar over all.
    for (PatcherToolbarComponent* t : {leftToolbar.get(), rightToolbar.get(), topToolbar.get(), bottomToolbar.get()}) {
        // JUCE puts each added child in front of the earlier ones, so the order of this list is
        // the stacking order. addChildComponent leaves the toolbar hidden until the next line
        // decides by its items.
        focusContainer->addChildComponent(t);
        t->setVisible(t->hasItems());
    }
    menuBackdrop = std::make_unique<MenuBackdrop>();
    addAndMakeVisible(menuBackdrop.get());
    // The backdrop was added last and so lies on top; without this step it would cover the menu
    // bar. Passing false leaves the keyboard focus where it is.
    menubar.toFront(false);
    resized();
}

PatcherToolbarComponent* PatcherFrameComponent::getPatcherToolbarComponent(int position) const {
    switch (position) {
        case PatcherToolbarComponent::bottom: return bottomToolbar.get();
        case PatcherToolbarComponent::top: return topToolbar.get();
        case PatcherToolbarComponent::left: return leftToolbar.get();
        case PatcherToolbarComponent::right: return rightToolbar.get();
        default: return nullptr;
    }
}

// Asks the toolbars in position order and returns the first match, so a command present in two
// toolbars resolves to the lower position. Null when no toolbar holds it.
PatcherToolbarItemComponent* PatcherFrameComponent::getToolbarItemForCommand(t_symbol* name) const {
    // This loop, like the others over p, reaches all four toolbars only while the position
    // constants are exactly 0 to 3.
    for (int p = 0; p < 4; ++p)
        if (PatcherToolbarComponent* t = getPatcherToolbarComponent(p))
            if (PatcherToolbarItemComponent* c = t->getToolbarItemComponent(name)) return c;
    return nullptr;
}

// Updates the toolbars in place; unlike toolbarChanged, it neither recomputes their visibility nor
// lays out the frame.
void PatcherFrameComponent::invalidateToolbar() {
    for (int p = 0; p < 4; ++p)
        if (PatcherToolbarComponent* t = getPatcherToolbarComponent(p)) t->updateToolbar();
}
void PatcherFrameComponent::toolbarChanged() {
    for (int p = 0; p < 4; ++p)
        if (PatcherToolbarComponent* t = getPatcherToolbarComponent(p)) {
            t->toolbarChanged();
            // A toolbar can gain its first item or lose its last one here. The visible flag must
            // be set before resized(), because a hidden toolbar is given no room in the layout.
            t->setVisible(t->hasItems());
        }
    resized();
}
void PatcherFrameComponent::updateToolbarTimers() {
    for (int p = 0; p < 4; ++p)
        if (PatcherToolbarComponent* t = getPatcherToolbarComponent(p)) t->updateTimer();
}

// The room a top or bottom toolbar takes from the frame: its full height or 0, never a part of it.
// While the window animates, a toolbar in transition counts in full even if it should no longer be
// showing, so a toolbar being unpinned keeps its strip until the animation ends.
int PatcherFrameComponent::getToolbarHeightForLayout(const PatcherToolbarComponent* t) const {
    if (!t || !t->isVisible() || !t->isHorizontalBar()) return 0;
    bool moving = animatingWindow && (allToolbarsTransition || t == transitioning);
    return moving || t->shouldToolbarBeShowing() ? t->getHeight() : 0;
}
// The same rule for the left and right toolbars. A horizontal toolbar answers 0 here and a side
// one answers 0 in the height version, so no toolbar is counted twice.
int PatcherFrameComponent::getToolbarWidthForLayout(const PatcherToolbarComponent* t) const {
    if (!t || !t->isVisible() || t->isHorizontalBar()) return 0;
    bool moving = animatingWindow && (allToolbarsTransition || t == transitioning);
    return moving || t->shouldToolbarBeShowing() ? t->getWidth() : 0;
}

juce::BorderSize<int> PatcherFrameComponent::toolbarInsets() const {
    // Kiosk mode shows the canvas over the toolbars' strips.
    if (isInKioskMode()) return {};
    // juce::BorderSize takes its values in the order top, left, bottom, right.
    return {getToolbarHeightForLayout(topToolbar.get()), getToolbarWidthForLayout(leftToolbar.get()),
            getToolbarHeightForLayout(bottomToolbar.get()), getToolbarWidthForLayout(rightToolbar.get())};
}

juce::Rectangle<int> PatcherFrameComponent::canvasBoundsForLayout() const {
    juce::Component* c = patcherComponent.getComponent();
    // While the window moves the canvas stays where it is on the screen.
    if (animatingWindow && c)
        return juce::Rectangle<int>(c->getWidth(), c->getHeight()).withPosition(contentTargetScreenBounds.getPosition() - getScreenPosition());
    juce::BorderSize<int> t = toolbarInsets();
    int top = menuBarHeight() + getHeightOfTopBarsThatCurrentlyConsumePatcherSpace() + t.getTop();
    // The clamp keeps a very small window from giving a negative size: height 100 with 80 above
    // and 30 below gives 0, not -10.
    return {t.getLeft(), top, std::max(0, getWidth() - t.getLeftAndRight()), std::max(0, getHeight() - top - t.getBottom())};
}

// Places the toolbars round the canvas rectangle, where bars is the height of whatever lies
// between the top toolbar and the canvas. With content (30, 80, 500, 300), bars 20, thickness 30
// and the left and top toolbars showing, the top one gets (0, 30, 530, 30) and the left one (0,
// 30, 30, 350).
void PatcherFrameComponent::layoutToolbars(juce::Rectangle<int> content, int bars) {
    auto placed = [this](PatcherToolbarComponent* t) {
        // A slid-in unpinned toolbar keeps the place its slide gave it.
        return t && !(toolbarMode == PatcherToolbarComponent::pinnable && !t->isPinned() && t->isDynamicShown() &&
                      !(animatingWindow && t == transitioning));
    };
    int w2 = getToolbarWidthForLayout(leftToolbar.get()), w3 = getToolbarWidthForLayout(rightToolbar.get());
    int h1 = getToolbarHeightForLayout(topToolbar.get()), h0 = getToolbarHeightForLayout(bottomToolbar.get());
    int x = content.getX() - w2, width = w2 + w3 + content.getWidth();
    int thick = PatcherToolbarComponent::thickness;
    // Each toolbar gets its full thickness even when it takes no room; it then lies just beyond
    // the content's edge instead of shrinking to nothing.
    if (placed(bottomToolbar.get())) bottomToolbar->setBounds(x, content.getBottom(), width, thick);
    if (placed(topToolbar.get())) topToolbar->setBounds(x, content.getY() - bars - thick, width, thick);
    // The side toolbars run the whole height, including the corners shared with the top and bottom
    // ones. The stacking order set in createToolbars decides which is seen there.
    int sideTop = content.getY() - bars - h1, sideHeight = h1 + bars + content.getHeight() + h0;
    if (placed(leftToolbar.get())) leftToolbar->setBounds(content.getX() - thick, sideTop, thick, sideHeight);
    if (placed(rightToolbar.get())) rightToolbar->setBounds(content.getRight(), sideTop, thick, sideHeight);
    keepMenuBarInFront();
}

void PatcherFrameComponent::keepMenuBarInFront() {
    // The backdrop is raised first and the menu bar after it; the other order would hide the menu
    // bar. The backdrop is still null when a layout runs before createToolbars has made it.
    if (menuBackdrop) {
        menuBackdrop->setBounds(0, 0, getWidth(), menuBarHeight());
        menuBackdrop->toFront(false);
    }
    menubar.toFront(false);
}

// Any running window animation is cancelled first, so the new mode isn't laid out against the old
// target. The mode stored can differ from the one asked for: pinnable is kept for two toolbar ids
// only and becomes alwaysShown for any other.
void PatcherFrameComponent::setToolbarMode(int mode, bool animate) {
    cancelCurrentWindowAnimation();
    if (mode == PatcherToolbarComponent::pinnable) {
        t_symbol* id = getToolbarIdForLayout();
        if (id != sym("patchereditor") && id != sym("rovieditor9")) mode = PatcherToolbarComponent::alwaysShown;
    }
    toolbarMode = mode;
    auto* top = dynamic_cast<KelTopLevelWindow*>(getTopLevelComponent());
    // A full-screen window can't grow to make room, so the canvas gives up or regains the space
    // through an ordinary layout.
    if ((top && top->isFullScreen()) || !animate) {
        resized();
        return;
    }
    // Must be set before updateWindowBounds, whose closing layout reads it to count every toolbar
    // as moving.
    allToolbarsTransition = true;
    updateWindowBounds();
}

// Records which toolbar is in transition before anything is laid out, then stores the new pin
// state in the patcher, then moves the window. In full screen there is no animation to clear the
// transition, so it is cleared at once.
void PatcherFrameComponent::notifyToolbarPinChanged(PatcherToolbarComponent* t) {
    transitioning = t;
    patcherview_update_jpatcher_toolbars_unpinned_last_save_attr(view);
    auto* top = dynamic_cast<KelTopLevelWindow*>(getTopLevelComponent());
    if (top && top->isFullScreen()) {
        transitioning = nullptr;
        resized();
        return;
    }
    updateWindowBounds();
}

void PatcherFrameComponent::cancelCurrentWindowAnimation() {
    // The animation runs on the top-level window, not on the frame, so it is cancelled under that
    // same component.
    if (animatingWindow) cancel_animation(getTopLevelComponent());
}

// The usable area of the display under the window's centre. An empty rectangle means that no
// display was found, and updateWindowBounds then leaves the target unfitted.
juce::Rectangle<int> PatcherFrameComponent::getMonitorRectReducedByWindowBorders() const {
    juce::Component* top = getTopLevelComponent();
    const juce::Displays::Display* d =
        top ? juce::Desktop::getInstance().getDisplays().getDisplayForPoint(top->getScreenBounds().getCentre()) : nullptr;
    if (!d) return {};
    juce::Rectangle<int> m = d->userArea;
    // A document window's title bar lies above its content.
    if (dynamic_cast<juce::DocumentWindow*>(top)) m = m.withTrimmedTop(std::min(22, m.getHeight()));
    return m;
}

// Works outwards from the canvas: takes its present screen bounds as fixed, asks which frame would
// hold them with the toolbars as they now are, and animates the top-level window to match. Without
// a canvas or a top-level window it only lays out.
void PatcherFrameComponent::updateWindowBounds() {
    juce::Component* c = patcherComponent.getComponent();
    juce::Component* top = getTopLevelComponent();
    if (!c || !top) {
        resized();
        return;
    }
    contentTargetScreenBounds = c->getScreenBounds();
    juce::Rectangle<int> frameTarget = getBoundsForPatcherComponentBounds(contentTargetScreenBounds);
    // The top-level window's bounds differ from the frame's by its own edges.
    juce::Rectangle<int> frameNow = getScreenBounds(), topNow = top->getScreenBounds();
    // With the frame at x 108, width 800, inside a window at x 100, width 816, a frame target of x
    // 68, width 840 gives a window target of x 60, width 856.
    juce::Rectangle<int> target(frameTarget.getX() - (frameNow.getX() - topNow.getX()),
                                frameTarget.getY() - (frameNow.getY() - topNow.getY()),
                                frameTarget.getWidth() + topNow.getWidth() - frameNow.getWidth(),
                                frameTarget.getHeight() + topNow.getHeight() - frameNow.getHeight());
    if (top->isOnDesktop()) {
        if (juce::Rectangle<int> m = getMonitorRectReducedByWindowBorders(); !m.isEmpty()) {
            // The size is cut to the monitor before the position is constrained, so that the
            // rectangle can fit inside it.
            juce::Rectangle<int> fitted = target.withSize(std::min(target.getWidth(), m.getWidth()),
                                                          std::min(target.getHeight(), m.getHeight()));
            fitted = fitted.constrainedWithin(m);
            // The canvas moves along with any correction: if the target at x -40 is pushed to 0, a
            // canvas at x 300 now aims for 340. Without this it would be held at a place the
            // window no longer surrounds.
            contentTargetScreenBounds += fitted.getPosition() - target.getPosition();
            target = fitted;
        }
    }
    // Set before the animation starts, so that each layout during the move takes the fixed-canvas
    // branch of canvasBoundsForLayout.
    animatingWindow = true;
    // The frame can be deleted while the window is still moving; the SafePointer then turns null
    // and the callback does nothing.
    juce::Component::SafePointer<PatcherFrameComponent> self(this);
    // The window's own bounds are the frame's parent's business: only the top-level moves.
    animate_bounds(top, target, 200, 1, 1, [self] {
        if (self) self->windowAnimationEnded();
    });
    resized();
}

// The flags are cleared before resized(), so this last layout computes the canvas from the toolbar
// insets again. A second call finds animatingWindow false and changes nothing.
void PatcherFrameComponent::windowAnimationEnded() {
    if (!animatingWindow) return;
    animatingWindow = false;
    allToolbarsTransition = false;
    transitioning = nullptr;
    resized();
}

} // namespace kel::windows

using namespace kel::windows;

// Takes one-bit codes (1, 2, 4, 8), not the position constants. A combination such as 3 matches no
// case and gives null.
KEL_API PatcherToolbarComponent* patcherview_getpatchertoolbarcomponent(t_object* v, long which) {
    PatcherFrameComponent* f = patcherview_getpatcherframe(v);
    if (!f) return nullptr;
    switch (which) {
        case 1: return f->getPatcherToolbarComponent(PatcherToolbarComponent::left);
        case 2: return f->getPatcherToolbarComponent(PatcherToolbarComponent::top);
        case 4: return f->getPatcherToolbarComponent(PatcherToolbarComponent::right);
        case 8: return f->getPatcherToolbarComponent(PatcherToolbarComponent::bottom);
        default: return nullptr;
    }
}

KEL_API void patcherview_unlockunpinnedtoolbar(t_object* v, long which) {
    if (PatcherToolbarComponent* t = patcherview_getpatchertoolbarcomponent(v, which)) t->lockDynamicToolbar(false);
}

// Stores the unpinned toolbars as a sum of the codes above: left and right unpinned give 1 + 4 =
// 5. A toolbar without items adds nothing, even when it is unpinned.
KEL_API void patcherview_update_jpatcher_toolbars_unpinned_last_save_attr(t_object* v) {
    PatcherFrameComponent* f = patcherview_getpatcherframe(v);
    t_jpatcher* p = v ? patcherview_get_patcher(v) : nullptr;
    if (!f || !p) return;
    long mask = 0;
    for (long code : {1L, 2L, 4L, 8L})
        if (PatcherToolbarComponent* t = patcherview_getpatchertoolbarcomponent(v, code); t && t->hasItems() && !t->isPinned())
            mask += code;
    // Only a change is an edit: a window closing with its toolbars as they were leaves the
    // patcher (and the document holding it) unedited.
    static t_symbol* const unpinned = gensym("toolbars_unpinned_last_save");
    if (object_attr_getlong(p, unpinned) != mask) object_attr_setlong(p, unpinned, mask);
}

// ---- the view's toolbar messages ----

namespace {

void* m_invalidatetoolbar(t_object* v) {
    if (PatcherFrameComponent* f = patcherview_getpatcherframe(v)) f->invalidateToolbar();
    return nullptr;
}
void* m_refreshtoolbars(t_object* v) {
    PatcherFrameComponent* f = patcherview_getpatcherframe(v);
    // Does nothing unless the view has the attribute and it is nonzero, so a view with hidden
    // toolbars isn't laid out again.
    if (f && object_attr_get(v, gensym("toolbarvisible")) && object_attr_getlong(v, gensym("toolbarvisible"))) f->toolbarChanged();
    return nullptr;
}
// The screen bounds of the item bound to a command, and the position of its toolbar.
void* m_itemscreenboundsandbar(t_object* v, t_symbol* command, t_rect* r, long* bar) {
    // The rectangle is zeroed before the search, so a caller recognises a missing item by its zero
    // size. In that case bar is left untouched and needs a value of its own beforehand.
    if (!r) return nullptr;
    *r = t_rect{0, 0, 0, 0};
    PatcherFrameComponent* f = patcherview_getpatcherframe(v);
    PatcherToolbarItemComponent* item = f && command ? f->getToolbarItemForCommand(command) : nullptr;
    if (!item) return nullptr;
    juce::Rectangle<int> b = item->getScreenBounds();
    *r = t_rect{(double)b.getX(), (double)b.getY(), (double)b.getWidth(), (double)b.getHeight()};
    if (bar) *bar = item->getToolbar()->getPosition();
    return nullptr;
}
void* m_itemscreenbounds(t_object* v, t_symbol* command, t_rect* r) { return m_itemscreenboundsandbar(v, command, r, nullptr); }
void* m_itemcanvasboundsandbar(t_object* v, t_symbol* command, t_rect* r, long* bar) {
    m_itemscreenboundsandbar(v, command, r, bar);
    // A zero size means that no item was found; converting it would turn the plain zeros into some
    // canvas position.
    if (!r || (r->width == 0 && r->height == 0)) return nullptr;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    patcherview_screentocanvas(v, (long)r->x, (long)r->y, &x0, &y0);
    // Both corners are converted and the size is taken from their difference, so it follows the
    // canvas scale. If (100, 50) maps to (40, 20) and (140, 74) to (60, 32), the item measures 20
    // by 12.
    patcherview_screentocanvas(v, (long)(r->x + r->width), (long)(r->y + r->height), &x1, &y1);
    *r = t_rect{x0, y0, x1 - x0, y1 - y0};
    return nullptr;
}
void* m_itemcanvasbounds(t_object* v, t_symbol* command, t_rect* r) { return m_itemcanvasboundsandbar(v, command, r, nullptr); }
// The frame; a view without one answers with its window's root view's.
void* m_getframecomponent(t_object* v, juce::Component** out) {
    PatcherFrameComponent* f = patcherview_getpatcherframe(v);
    if (!f)
        if (t_object* top = patcherview_get_topview(v); top && top != v) f = patcherview_getpatcherframe(top);
    // The out value is converted to juce::Component*, while the returned void* holds the
    // PatcherFrameComponent address. Cast the return value back to PatcherFrameComponent* only, as
    // the two addresses need not be equal. Both are null when no frame is found.
    if (out) *out = f;
    return f;
}
// Items the view now shows or leaves out take their places again.
void* m_updatevisibletoolbarcommands(t_object* v) {
    if (PatcherFrameComponent* f = patcherview_getpatcherframe(v))
        for (int p = 0; p < 4; ++p)
            if (PatcherToolbarComponent* t = f->getPatcherToolbarComponent(p)) t->resized();
    return nullptr;
}
// Accepted so that callers need not ask first.
void* m_ignored(t_object*, t_symbol*, long, t_atom*) { return nullptr; }

} // namespace

// The cast to method drops each function's signature, so the compiler can't check callers.
// Changing a handler's parameters means changing every place that sends its message.
void patcherview_toolbar_addmethods(t_class* c) {
    class_addmethod(c, (method)m_invalidatetoolbar, "invalidatetoolbar", A_CANT, 0);
    class_addmethod(c, (method)m_refreshtoolbars, "refreshtoolbars", A_CANT, 0);
    class_addmethod(c, (method)m_itemscreenboundsandbar, "gettoolbaritemscreenboundsandbar", A_CANT, 0);
    class_addmethod(c, (method)m_itemscreenbounds, "gettoolbaritemscreenbounds", A_CANT, 0);
    class_addmethod(c, (method)m_itemcanvasboundsandbar, "gettoolbaritemcanvasboundsandbar", A_CANT, 0);
    class_addmethod(c, (method)m_itemcanvasbounds, "gettoolbaritemcanvasbounds", A_CANT, 0);
    class_addmethod(c, (method)m_getframecomponent, "getframecomponent", A_CANT, 0);
    class_addmethod(c, (method)m_updatevisibletoolbarcommands, "updatevisibletoolbarcommands", A_CANT, 0);
    class_addmethod(c, (method)m_ignored, "toolbarclick", A_GIMME, 0);
    class_addmethod(c, (method)m_ignored, "atbclick", A_GIMME, 0);
}
