// The pop-over holder: a patcher view's host that is a borderless floating panel on the
// desktop, placed next to a toolbar button of its owner view, kept beside the owner's
// window, and, with "autodismiss", hidden by a click outside it. The placing arithmetic
// is in popupholder_geometry.cpp.
#include "ui/widgets/popups/kel_popupholder_juce.h"
#include "ui/windows/kel_framepace.h"

#include <cmath>
#include <cstring>

#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "ui/view/kel_patcherview.h"
#include "ui/view/kel_uievent.h"
#include "ui/widgets/popups/kel_childwindow.h"
#include "ui/windows/kel_windows.h"
#include "kernel/kel_saturate.h"

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// Null until jpopupholder_initclass() has run; also used to recognise holder objects.
t_class* s_class = nullptr;

kelpopup::IRect irect(juce::Rectangle<int> r) { return {r.getX(), r.getY(), r.getWidth(), r.getHeight()}; }
juce::Rectangle<int> jrect(const kelpopup::IRect& r) { return {r.x, r.y, r.w, r.h}; }

// The view writes its component through the pointer it is passed. A null view, or one without the
// method, gives null.
juce::Component* view_component(t_object* view, const char* sel) {
    juce::Component* c = nullptr;
    if (view && zgetfn(view, sym(sel))) object_method(view, sym(sel), &c);
    return c;
}

} // namespace

// Keeps the panel at a fixed offset from edges of the followed window.
class WindowFollower : public juce::ComponentListener {
public:
    WindowFollower(JPopupHolderComponent* panel, juce::Component* followed, int edges)
        : follower(panel), target(followed), edges(edges) {
        // The offset is measured once, from where panel and window stand now, so the panel must
        // already be placed when the follower is made.
        kelpopup::Offsets o = kelpopup::follower_offsets(irect(panel->getBounds()), irect(followed->getBounds()), edges);
        dx = o.dx;
        dy = o.dy;
        followed->addComponentListener(this);
    }
    ~WindowFollower() override {
        // A window that was deleted first has already cleared the target.
        if (target) target->removeComponentListener(this);
    }
    void componentMovedOrResized(juce::Component& c, bool, bool) override {
        KEL_UI_EVENT_FOR(Async, follower.getComponent());
        if (!follower) return;
        int x = 0, y = 0;
        // Only the position follows; the panel keeps its size when the window is resized.
        kelpopup::follower_place({dx, dy}, irect(c.getBounds()), edges, &x, &y);
        follower->setTopLeftPosition(x, y);
    }
    void componentBroughtToFront(juce::Component&) override {
        // Raises the panel above its window again, without taking the keyboard focus.
        if (follower && follower->isOnDesktop()) follower->toFront(false);
    }
    void componentVisibilityChanged(juce::Component& c) override {
        // Only visibility is copied: the panel stays on the desktop and returns with the window.
        if (follower) follower->setVisible(c.isVisible());
    }
    void componentBeingDeleted(juce::Component& c) override {
        c.removeComponentListener(this);
        target = nullptr;
    }
    juce::Component* followed() const { return target.getComponent(); }
    void setEdges(int e) { edges = e; }

private:
    // Panel and window can each be deleted before the other, so both are held by pointers that
    // turn null.
    juce::Component::SafePointer<JPopupHolderComponent> follower;
    juce::Component::SafePointer<juce::Component> target;
    int edges = 5, dx = 0, dy = 0;
};

// A transparent cover over the content that may catch clicks.
class PopupClickScreen : public juce::Component {
public:
    PopupClickScreen() { setOpaque(false); }
};

JPopupHolderComponent::JPopupHolderComponent(t_object* view) : hostedView(view) {
    setOpaque(false);
    // Both components belong to the view. The holder shows one as its child and listens to the
    // other, but deletes neither.
    patcherComponent = view_component(view, "patchercomponent");
    contentComponent = view_component(view, "patchercontentcomponent");
    if (patcherComponent) addAndMakeVisible(patcherComponent.getComponent());
    // Listens to nested children as well, so presses and drags anywhere in the patcher reach
    // mouseDown() and mouseDrag() here.
    if (contentComponent) contentComponent->addMouseListener(this, true);
}

JPopupHolderComponent::~JPopupHolderComponent() {
    // The owner view may be gone by now: the window the panel stood over is asked to repaint.
    if (isOnDesktop()) leaveDesktop(followedWindow() ? followedWindow() : beneathWhenShown.getComponent());
    // Must come after leaveDesktop(), whose argument is read from the follower.
    follower.reset();
    if (contentComponent) contentComponent->removeMouseListener(this);
    // The patcher's component is handed back, as the view owns it.
    if (patcherComponent) removeChildComponent(patcherComponent.getComponent());
    if (isCurrentlyModal(false)) exitModalState(0);
    DisassociateFromParent(this);
}

// With a thickness of 3 and a 16 point arrow at the top, the border is 19 at the top and 3
// elsewhere.
kelpopup::Border JPopupHolderComponent::border() const {
    return kelpopup::border_size(borderThickness, drawArrow, arrowSide, arrowSize);
}

// The rectangle is that of the content on the screen; the panel is larger by the border on each
// side.
void JPopupHolderComponent::setContentRect(const t_rect& r) { setBounds(jrect(kelpopup::bounds_for_content(r, border()))); }

juce::Rectangle<int> JPopupHolderComponent::contentBounds() const {
    kelpopup::Border b = border();
    // Clamped to zero because the opening animation starts with a strip one point wide: with
    // borders of 3 the width would be -5.
    return {b.left, b.top, std::max(0, getWidth() - b.left - b.right), std::max(0, getHeight() - b.top - b.bottom)};
}

void JPopupHolderComponent::resized() {
    KEL_UI_EVENT(Async);
    juce::Rectangle<int> inner = contentBounds();
    if (patcherComponent) {
        auto* vp = dynamic_cast<juce::Viewport*>(patcherComponent.getComponent());
        // The scroll position is kept across the resize, so the patcher does not jump while the
        // panel grows or changes its border.
        juce::Point<int> scroll = vp ? vp->getViewPosition() : juce::Point<int>();
        patcherComponent->setBounds(inner);
        if (vp) vp->setViewPosition(scroll);
    }
    if (clickScreen) clickScreen->setBounds(inner);
}

void JPopupHolderComponent::setBorderThickness(float t) {
    if (t == borderThickness) return;
    // Needs the old thickness, so it is worked out before the field changes.
    juce::Rectangle<int> b = jrect(kelpopup::bounds_for_thickness(irect(getBounds()), borderThickness, t));
    borderThickness = t;
    setBounds(b);
    // setBounds() lays out again only if the size changed. From 3 to 3.5 the bounds stay, yet the
    // border rounds from 3 to 4, so the content must still be moved.
    resized();
    repaint();
}

void JPopupHolderComponent::setClickScreenBlocks(bool on) {
    clickScreenBlocksMouse = on;
    // Kel lets clicks through again when the attribute goes back to 0.
    if (!on) {
        if (clickScreen) clickScreen->setInterceptsMouseClicks(false, false);
        return;
    }
    if (!clickScreen) {
        // Made on first use and then kept; switching off only lets clicks pass through it.
        clickScreen = std::make_unique<PopupClickScreen>();
        addAndMakeVisible(clickScreen.get());
        // Clicks the cover catches still reach the panel's own mouse methods, so its background
        // can be dragged.
        clickScreen->addMouseListener(this, false);
    }
    // It has to lie above the patcher's component, or that would get the clicks first.
    clickScreen->toFront(false);
    clickScreen->setInterceptsMouseClicks(true, true);
    resized();
}

void JPopupHolderComponent::positionNearToolbarButton() {
    // Without a toolbar command the panel stays where setContentRect() put it.
    if (!toolbarCommand) return;
    kelpopup::PlaceRequest r;
    if (ownerView && zgetfn(ownerView, sym("gettoolbaritemscreenboundsandbar"))) {
        t_rect b{0, 0, 0, 0};
        long bar = 0;
        object_method(ownerView, sym("gettoolbaritemscreenboundsandbar"), toolbarCommand, &b, &bar);
        // A button without a size is ignored and the request keeps its default button.
        if (b.width > 0 && b.height > 0) {
            r.button = kelpopup::bounds_for_content(b, {});
            r.bar = (int)bar;
        }
    }
    t_rect v{0, 0, 0, 0};
    if (ownerView) patcherview_get_rect(ownerView, &v);
    r.view = kelpopup::bounds_for_content(v, {});
    r.w = getWidth();
    r.h = getHeight();
    r.arrow = drawArrow;
    r.arrowSize = arrowSize;
    r.offset = toolbarOffset;
    r.inside = positionInsideToolbar;
    kelpopup::Placement p = kelpopup::place_near_button(r);
    // Kept for adjustBoundsToKeepOnScreen(), which moves the panel off the button.
    buttonRect = r.button;
    // Side and tip are set before setBounds(), because the layout it triggers calls border(),
    // which depends on the side. The tip is in screen coordinates.
    arrowSide = p.side;
    arrowTip = {p.tipx, p.tipy};
    setBounds(jrect(p.bounds));
}

void JPopupHolderComponent::adjustBoundsToKeepOnScreen() {
    const juce::Displays::Display* d = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(getBounds().getCentre());
    // A panel whose centre is on no display is measured against the primary one.
    if (!d) d = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (!d) return;
    kelpopup::IRect p = kelpopup::keep_on_screen(irect(getBounds()), irect(d->userArea), buttonRect);
    // Only the position is taken over; the panel is moved, never made smaller.
    setTopLeftPosition(p.x, p.y);
}

// Does nothing unless there is an owner view and following is switched on.
void JPopupHolderComponent::makeFollower() {
    if (!ownerView || !followOwnerView) return;
    juce::Component* top = ownerTopWindow();
    if (!top) return;
    // A follower already on this window is kept, and with it the offset it measured.
    if (follower && follower->followed() == top) return;
    follower = std::make_unique<WindowFollower>(this, top, followEdges);
}

void JPopupHolderComponent::dropFollower() { follower.reset(); }

void JPopupHolderComponent::setFollowEdges(int e) {
    followEdges = e;
    if (follower) follower->setEdges(e);
}

// Null also when the window was deleted while being followed.
juce::Component* JPopupHolderComponent::followedWindow() const { return follower ? follower->followed() : nullptr; }

void JPopupHolderComponent::show(bool makeModal) {
    // The follower comes first because the steps below ask followedWindow() for the window to
    // stand over.
    makeFollower();
    adjustBoundsToKeepOnScreen();
    // The full bounds are noted before the animation shrinks the panel; the timer grows it back to
    // them.
    finalBounds = getBounds();
    animationStart = juce::Time::getMillisecondCounterHiRes();
    if (animationTime > 0) {
        setBounds(jrect(kelpopup::grow_strip(irect(finalBounds), animationGrowPos)));
        startTimerHz(60);
    }
    setVisible(true);
    beneathWhenShown = followedWindow() ? followedWindow() : ownerTopWindow();
    addToDesktop(ignoreKeyPresses ? juce::ComponentPeer::windowIgnoresKeyPresses : 0);
    kel::toolkit::pace_frames(*this);
    // Comes after addToDesktop(), which creates the panel's native window.
    if (juce::Component* top = followedWindow()) AssociateWithParent(this, top);
    // Focus can only be taken once the panel is on screen.
    if (wantsFocus) grabKeyboardFocus();
    modal = makeModal;
    // Modal state is what makes the toolkit report clicks elsewhere to inputAttemptWhenModal().
    // The arguments take no focus, give no callback and do not delete the panel at the end.
    if (modal) enterModalState(false, nullptr, false);
}

void JPopupHolderComponent::timerCallback() {
    KEL_UI_EVENT(Async);
    // Progress follows the clock, not the number of ticks, so a late tick makes a larger step and
    // the animation still ends on time.
    double elapsed = juce::Time::getMillisecondCounterHiRes() - animationStart;
    kelpopup::IRect from = kelpopup::grow_strip(irect(finalBounds), animationGrowPos);
    setBounds(jrect(kelpopup::animate(from, irect(finalBounds), elapsed, animationTime)));
    // The progress is capped at 1, so the last step lands exactly on the final bounds before the
    // timer stops.
    if (elapsed >= animationTime) stopTimer();
}

void JPopupHolderComponent::hide() {
    // Telling the view it is hidden asks its host to hide again.
    if (hiding) return;
    // Falls back to false on every way out of the method.
    juce::ScopedValueSetter<bool> once(hiding, true);
    stopTimer();
    // If the panel is hidden while still growing, it gets its full bounds back, since the next
    // show() takes the current bounds as the final ones.
    if (animationTime > 0 && !finalBounds.isEmpty() && getBounds() != finalBounds) setBounds(finalBounds);
    if (hostedView) patcherview_set_visible(hostedView, 0);
    // As a window does, the holder tells the view's owner that the view went: a help bubble
    // dismissed by a click outside then frees itself.
    static t_symbol* const owner = sym("owner");
    static t_symbol* const invis = sym("patcherview_invis");
    // A view without the "owner" attribute, or with a null owner, has nobody to tell.
    if (t_object* o = hostedView && object_attr_get(hostedView, owner) ? (t_object*)object_attr_getobj(hostedView, owner) : nullptr)
        if (zgetfn(o, invis)) object_method(o, invis, hostedView);
    // Found before the follower is dropped, while the followed window is still known. The owner's
    // window comes next, then the one noted in show().
    juce::Component* beneath = followedWindow() ? followedWindow() : ownerTopWindow();
    if (!beneath) beneath = beneathWhenShown.getComponent();
    if (followedWindow()) dropFollower();
    // Undone while the panel still has its native window, before leaveDesktop() removes it.
    DisassociateFromParent(this);
    if (isCurrentlyModal(false)) exitModalState(0);
    modal = false;
    setVisible(false);
    if (isOnDesktop()) leaveDesktop(beneath);
}

void JPopupHolderComponent::leaveDesktop(juce::Component* beneath) {
    // Held safely, since the window could be deleted while the panel leaves the desktop.
    juce::Component::SafePointer<juce::Component> top(beneath);
    // The screen area is read first, as the panel has no place on the screen afterwards. For a
    // window at (100, 100), a panel at (150, 180) leaves (50, 80) to repaint.
    juce::Rectangle<int> was = getScreenBounds();
    removeFromDesktop();
    // The window the panel stood over is not always told the area came free: the panel's
    // picture stayed on the screen until something else repainted there.
    if (top) top->repaint(top->getLocalArea(nullptr, was));
}

// Asks the view for "getcomponent", then for "patchercomponent", and climbs from the answer to the
// window. Null when there is no owner view or it gives neither.
juce::Component* JPopupHolderComponent::ownerTopWindow() const {
    juce::Component* owner = view_component(ownerView, "getcomponent");
    if (!owner) owner = view_component(ownerView, "patchercomponent");
    return owner ? owner->getTopLevelComponent() : nullptr;
}

// The toolkit calls this for a click outside a modal panel. A panel shown without "autodismiss" is
// not modal, so nothing happens.
void JPopupHolderComponent::inputAttemptWhenModal() {
    KEL_UI_EVENT(Mouse);
    if (!modal || dismissing) return;
    dismissing = true;
    // The bounds are saved before the panel is hidden, so the patcher remembers where it stood.
    if (owner) jpopupholder_storerect(owner);
    hide();
    dismissing = false;
}

bool JPopupHolderComponent::keyPressed(const juce::KeyPress& key) {
    KEL_UI_EVENT(Key);
    // Other keys are reported as unused and pass on to the next handler.
    if (key != juce::KeyPress::escapeKey) return false;
    // The panel's owner closes it as it does for a click outside; a panel without one hides.
    static t_symbol* const click = sym("clickinscreen");
    t_object* o = hostedView && object_attr_get(hostedView, sym("owner")) ? (t_object*)object_attr_getobj(hostedView, sym("owner")) : nullptr;
    if (o && zgetfn(o, click)) object_method(o, click);
    else inputAttemptWhenModal();
    // Escape counts as used even if the panel was not modal and stayed open.
    return true;
}

void JPopupHolderComponent::mouseDown(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    // A panel that takes typing keeps the keys its click gave it.
    if (juce::Component* top = followedWindow()) top->toFront(!wantsFocus);
    // mouseDrag() adds the whole drag offset to this, so a panel pressed at (200, 100) and dragged
    // by (10, 5) goes to (210, 105).
    dragStart = getPosition();
}

void JPopupHolderComponent::mouseDrag(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    // This also runs for drags inside the patcher's content, hence the switch that allows moving.
    if (canDragBackground) setTopLeftPosition(dragStart + e.getOffsetFromDragStart());
}

void JPopupHolderComponent::mouseUp(const juce::MouseEvent&) { KEL_UI_EVENT(Mouse); }
void JPopupHolderComponent::focusGained(FocusChangeType) { KEL_UI_EVENT(Focus); }
void JPopupHolderComponent::focusLost(FocusChangeType) { KEL_UI_EVENT(Focus); }
void JPopupHolderComponent::focusOfChildComponentChanged(FocusChangeType) { KEL_UI_EVENT(Focus); }

void JPopupHolderComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    juce::Colour bg = juce::Colours::black.withAlpha(0.5f);
    if (t_jpatcher* p = hostedView ? patcherview_get_patcher(hostedView) : nullptr) {
        // Half transparent black is used when there is no patcher or its colour can't be read.
        t_jrgba c{0, 0, 0, 0.5};
        if (jpatcher_get_bgcolor(p, &c) == KEL_ERR_NONE)
            bg = juce::Colour::fromFloatRGBA((float)c.red, (float)c.green, (float)c.blue, (float)c.alpha);
    }
    float r = cornerSize, t = borderThickness;
    bool stroke = t > 0 && borderColour.getAlpha() != 0;
    if (drawArrow) {
        // The outline runs around the content and leaves the arrow in the wider border. The tip is
        // kept in screen coordinates and converted at each paint, so it goes on pointing at the
        // button when the panel moves.
        juce::Path path = arrowPath(contentBounds().toFloat(), r, getLocalPoint(nullptr, arrowTip).toFloat());
        if (bg.getAlpha() != 0) {
            g.setColour(bg);
            g.fillPath(path);
        }
        if (stroke) {
            g.setColour(borderColour);
            g.strokePath(path, juce::PathStrokeType(t));
        }
        return;
    }
    if (bg.getAlpha() != 0) {
        g.setColour(bg);
        g.fillRoundedRectangle(getLocalBounds().toFloat(), r);
    }
    if (stroke) {
        g.setColour(borderColour);
        // The outline is moved in by half its thickness so the stroke stays inside the panel: with
        // 3 it starts at 1.5 and is 3 narrower than the panel.
        g.drawRoundedRectangle(t / 2, t / 2, getWidth() - t, getHeight() - t, r, t);
    }
}

// Builds one closed outline clockwise from the top left corner, stepping out to the tip on the
// side the arrow is on.
juce::Path JPopupHolderComponent::arrowPath(juce::Rectangle<float> c, float r, juce::Point<float> tip) const {
    juce::Path p;
    float x0 = c.getX(), y0 = c.getY(), W = c.getWidth(), H = c.getHeight(), a = (float)arrowSize;
    // Content this small gives an empty path, so nothing is drawn.
    if (W < 2 || H < 2) return p;
    const float pi = juce::MathConstants<float>::pi;
    auto arc = [&](float x, float y, float from, float to) {
        // A radius of 0 leaves square corners, where the straight lines meet.
        if (r > 0) p.addArc(x, y, 2 * r, 2 * r, from, to);
    };
    p.startNewSubPath(x0 + r, y0);
    if (arrowSide == kelpopup::ARROW_TOP) {
        // The arrow is as wide at its base as arrowSize: a tip at x 100 with size 16 stands on 92
        // to 108.
        p.lineTo(tip.x - a / 2, y0);
        p.lineTo(tip);
        p.lineTo(tip.x + a / 2, y0);
    }
    p.lineTo(x0 + W - r, y0);
    arc(x0 + W - 2 * r, y0, 0, pi / 2);
    if (arrowSide == kelpopup::ARROW_RIGHT) {
        p.lineTo(x0 + W, tip.y - a / 2);
        p.lineTo(tip);
        p.lineTo(x0 + W, tip.y + a / 2);
    }
    p.lineTo(x0 + W, y0 + H - r);
    arc(x0 + W - 2 * r, y0 + H - 2 * r, pi / 2, pi);
    if (arrowSide == kelpopup::ARROW_BOTTOM) {
        // The bottom edge runs from right to left, so the right foot of the arrow comes first; the
        // left edge likewise runs upwards.
        p.lineTo(tip.x + a / 2, y0 + H);
        p.lineTo(tip);
        p.lineTo(tip.x - a / 2, y0 + H);
    }
    p.lineTo(x0 + r, y0 + H);
    arc(x0, y0 + H - 2 * r, pi, 3 * pi / 2);
    if (arrowSide == kelpopup::ARROW_LEFT) {
        p.lineTo(x0, tip.y + a / 2);
        p.lineTo(tip);
        p.lineTo(x0, tip.y - a / 2);
    }
    p.lineTo(x0, y0 + r);
    arc(x0, y0, 3 * pi / 2, 6.2331853f);
    p.closeSubPath();
    return p;
}

// ---- the kernel object ----

namespace {

// Null for a null holder, and for one whose component has been deleted.
JPopupHolderComponent* comp(t_jpopupholder* x) { return x ? x->component : nullptr; }

bool one(long ac, t_atom* av) { return ac >= 1 && av; }

t_kel_err put(long* ac, t_atom** av, long n, char* alloc) { return atom_alloc_array(n, ac, av, alloc); }

// Serves all the attributes of the class and picks the field by the attribute's name.
t_kel_err holder_get(t_jpopupholder* x, t_attr* a, long* ac, t_atom** av) {
    JPopupHolderComponent* c = comp(x);
    char alloc = 0;
    t_symbol* n = a->name;
    // Handled ahead of the rest because it needs four atoms, where the others need one.
    if (n == sym("bordercolor")) {
        if (put(ac, av, 4, &alloc)) return KEL_ERR_OUTOFMEM;
        juce::Colour k = c->borderColour;
        atom_setfloat(*av, k.getFloatRed());
        atom_setfloat(*av + 1, k.getFloatGreen());
        atom_setfloat(*av + 2, k.getFloatBlue());
        atom_setfloat(*av + 3, k.getFloatAlpha());
        return KEL_ERR_NONE;
    }
    if (put(ac, av, 1, &alloc)) return KEL_ERR_OUTOFMEM;
    *ac = 1;
    if (n == sym("ownerview")) atom_setobj(*av, c->ownerView);
    else if (n == sym("toolbarcmd")) atom_setsym(*av, c->toolbarCommand ? c->toolbarCommand : sym(""));
    else if (n == sym("autodismiss")) atom_setlong(*av, x->autodismiss);
    else if (n == sym("followownerview")) atom_setlong(*av, c->followOwnerView);
    else if (n == sym("ignorekeypresses")) atom_setlong(*av, c->ignoreKeyPresses);
    else if (n == sym("positioninsidetoolbar")) atom_setlong(*av, c->positionInsideToolbar);
    else if (n == sym("drawarrow")) atom_setlong(*av, c->drawArrow);
    else if (n == sym("candragbackground")) atom_setlong(*av, c->canDragBackground);
    else if (n == sym("clickscreenshouldblockmouse")) atom_setlong(*av, c->clickScreenBlocksMouse);
    else if (n == sym("borderthickness")) atom_setfloat(*av, c->borderThickness);
    else if (n == sym("bordercornersize")) atom_setfloat(*av, c->cornerSize);
    else if (n == sym("toolbaroffset")) atom_setfloat(*av, c->toolbarOffset);
    else if (n == sym("animationtime")) atom_setfloat(*av, c->animationTime);
    else if (n == sym("animationgrowpos")) atom_setlong(*av, c->animationGrowPos);
    else if (n == sym("followedges")) atom_setlong(*av, c->followEdges);
    return KEL_ERR_NONE;
}

t_kel_err holder_set(t_jpopupholder* x, t_attr* a, long ac, t_atom* av) {
    JPopupHolderComponent* c = comp(x);
    // An empty value is refused and leaves the attribute as it was.
    if (!one(ac, av)) return -1;
    t_symbol* n = a->name;
    bool flag = atom_getlong(av) != 0;
    if (n == sym("ownerview")) c->ownerView = av->a_type == A_OBJ ? av->a_w.w_obj : nullptr;
    else if (n == sym("toolbarcmd")) c->toolbarCommand = av->a_type == A_SYM ? av->a_w.w_sym : nullptr;
    else if (n == sym("autodismiss")) x->autodismiss = (char)atom_getlong(av);
    else if (n == sym("followownerview")) c->followOwnerView = flag;
    else if (n == sym("ignorekeypresses")) c->ignoreKeyPresses = flag;
    else if (n == sym("positioninsidetoolbar")) c->positionInsideToolbar = flag;
    else if (n == sym("drawarrow")) {
        c->drawArrow = flag;
        // Nothing is laid out here, only painted again; the border reads the flag at the next
        // layout.
        c->repaint();
    } else if (n == sym("candragbackground")) c->canDragBackground = flag;
    else if (n == sym("clickscreenshouldblockmouse")) c->setClickScreenBlocks(flag);
    else if (n == sym("borderthickness")) c->setBorderThickness((float)atom_getfloat(av));
    else if (n == sym("bordercornersize")) {
        c->cornerSize = (float)atom_getfloat(av);
        c->repaint();
    } else if (n == sym("bordercolor")) {
        // Missing parts are filled in: 1 0 0 without a fourth value gives opaque red.
        auto v = [&](long i, double def) { return i < ac ? (float)atom_getfloat(av + i) : (float)def; };
        c->borderColour = juce::Colour::fromFloatRGBA(v(0, 0), v(1, 0), v(2, 0), v(3, 1));
        c->repaint();
    } else if (n == sym("toolbaroffset")) {
        c->toolbarOffset = kel_saturate<int>(atom_getfloat(av));
        c->repaint();
    } else if (n == sym("animationtime")) c->animationTime = kel_saturate<int>(atom_getfloat(av));
    else if (n == sym("animationgrowpos")) c->animationGrowPos = (int)atom_getlong(av);
    else if (n == sym("followedges")) c->setFollowEdges((int)atom_getlong(av));
    return KEL_ERR_NONE;
}

void* holder_new(t_symbol*, long argc, t_atom* argv) {
    // The first argument must be the view to host; without one no holder is made.
    if (argc < 1 || !argv || argv[0].a_type != A_OBJ || !argv[0].a_w.w_obj) return nullptr;
    auto* x = (t_jpopupholder*)object_alloc(s_class);
    if (!x) return nullptr;
    x->view = argv[0].a_w.w_obj;
    x->autodismiss = 0;
    // Must exist before the dictionary is read, since holder_set() writes straight into it.
    x->component = new JPopupHolderComponent(x->view);
    x->component->owner = x;
    t_rect r{0, 0, 0, 0};
    if (patcherview_get_rect(x->view, &r) != KEL_ERR_NONE || r.width <= 0 || r.height <= 0) {
        // A view made for this holder is not shown yet: its canvas has the patcher's rectangle.
        juce::Component* pc = x->component->patcherComponent.getComponent();
        juce::Rectangle<int> b = pc ? pc->getBounds() : juce::Rectangle<int>();
        r = {(double)b.getX(), (double)b.getY(), (double)b.getWidth(), (double)b.getHeight()};
    }
    // The panel gets its size before the attributes are applied, because a new border thickness is
    // worked out from the current bounds.
    x->component->setContentRect(r);
    if (argc > 1 && argv[1].a_type == A_OBJ && argv[1].a_w.w_obj && object_isdictionary(argv[1].a_w.w_obj))
        attr_dictionary_process(x, (t_dictionary*)argv[1].a_w.w_obj);
    // Placed last, once the dictionary has given the toolbar command, owner view and arrow. The
    // panel is not shown until "vis" arrives.
    x->component->positionNearToolbarButton();
    return x;
}

void holder_free(t_jpopupholder* x) {
    // Takes the panel off the desktop and lets go of the view's components; the view itself is not
    // freed here.
    delete x->component;
    x->component = nullptr;
}

void* holder_notify(t_jpopupholder*, t_symbol*, t_symbol*, void*, void*) { return nullptr; }
void* holder_vis(t_jpopupholder* x) {
    // "autodismiss" is read at each showing and decides whether the panel is modal; changing it
    // while the panel is open takes effect the next time.
    if (comp(x)) comp(x)->show(x->autodismiss != 0);
    return nullptr;
}
void* holder_invis(t_jpopupholder* x) {
    if (!comp(x)) return nullptr;
    // Saved first, because hide() may set other bounds.
    jpopupholder_storerect(x);
    comp(x)->hide();
    return nullptr;
}
void* holder_getrect(t_jpopupholder* x, t_rect* r) {
    if (!r || !comp(x)) return nullptr;
    juce::Component* pc = comp(x)->patcherComponent.getComponent();
    // Without a patcher component the space inside the border stands in for it. The answer is 1
    // once the rectangle is filled in, else null.
    juce::Rectangle<int> b = pc ? pc->getBounds() : comp(x)->contentBounds();
    *r = {(double)b.getX(), (double)b.getY(), (double)b.getWidth(), (double)b.getHeight()};
    return (void*)1;
}
void* holder_setrect(t_jpopupholder* x, t_rect* r) {
    if (r && comp(x)) comp(x)->setContentRect(*r);
    return (void*)1;
}
void* holder_willsetwindowrect(t_jpopupholder* x) {
    // Before the window rectangle is set the follower is dropped, so it can't move the panel
    // meanwhile. "didsetwindowrect" makes a new one that measures its offset from the new place,
    // so the two messages belong together.
    if (comp(x)) comp(x)->dropFollower();
    return nullptr;
}
void* holder_didsetwindowrect(t_jpopupholder* x) {
    if (comp(x)) comp(x)->makeFollower();
    return nullptr;
}
void* holder_getdefaultfocuscomponent(t_jpopupholder* x, juce::Component** out) {
    // The panel offers itself for the focus only if it wants to take typing.
    if (out) *out = comp(x) && comp(x)->wantsFocus ? comp(x) : nullptr;
    return nullptr;
}
void* holder_getcomponentpeer(t_jpopupholder* x, juce::ComponentPeer** out) {
    // Null as long as the panel is not on the desktop.
    if (out) *out = comp(x) ? comp(x)->getPeer() : nullptr;
    return nullptr;
}
void* holder_paintsbackground(t_jpopupholder*) { return (void*)1; }
void* holder_helpok(t_jpopupholder*, long* out) {
    if (out) *out = 0;
    return nullptr;
}

} // namespace

// Saves the outer bounds, border included. Does nothing without a holder, a view, a patcher or a
// component.
void jpopupholder_storerect(t_jpopupholder* x) {
    t_jpatcher* p = x && x->view ? patcherview_get_patcher(x->view) : nullptr;
    if (!p || !x->component) return;
    juce::Rectangle<int> b = x->component->getBounds();
    t_rect r{(double)b.getX(), (double)b.getY(), (double)b.getWidth(), (double)b.getHeight()};
    jpatcher_set_defrect(p, &r);
}

JPopupHolderComponent* jpopupholder_component(t_object* x) {
    // The class is compared before the cast, as any other object would have something else in
    // place of the component.
    return x && s_class && object_class(x) == s_class ? ((t_jpopupholder*)x)->component : nullptr;
}

KEL_API void jpopupholder_initclass(void) {
    // A second call changes nothing, so the class is registered once.
    if (s_class) return;
    t_class* c = class_new("jpopupholder", (method)holder_new, (method)holder_free, sizeof(t_jpopupholder), nullptr, A_GIMME, 0);
    struct M {
        method fn;
        const char* name;
    } methods[] = {
        {(method)holder_notify, "notify"},
        {(method)holder_vis, "vis"},
        {(method)holder_invis, "invis"},
        {(method)holder_getrect, "getrect"},
        {(method)holder_setrect, "setrect"},
        {(method)holder_willsetwindowrect, "willsetwindowrect"},
        {(method)holder_didsetwindowrect, "didsetwindowrect"},
        {(method)holder_getdefaultfocuscomponent, "getdefaultfocuscomponent"},
        {(method)holder_getcomponentpeer, "getcomponentpeer"},
        {(method)holder_paintsbackground, "paintsbackground"},
        {(method)holder_helpok, "helpok"},
    };
    // Each message needs its row in the table above; a name left out there is not answered by the
    // holder.
    for (const M& m : methods) class_addmethod(c, m.fn, m.name, A_CANT, 0);
    struct A {
        const char* name;
        const char* type;
    } attrs[] = {
        {"ownerview", "object"},        {"toolbarcmd", "symbol"},          {"autodismiss", "char"},
        {"followownerview", "char"},    {"ignorekeypresses", "char"},      {"positioninsidetoolbar", "char"},
        {"drawarrow", "char"},          {"candragbackground", "char"},     {"clickscreenshouldblockmouse", "char"},
        {"borderthickness", "float32"}, {"bordercornersize", "float32"},   {"bordercolor", "float32"},
        {"toolbaroffset", "float32"},   {"animationtime", "float32"},      {"animationgrowpos", "char"},
        {"followedges", "char"},
    };
    // All attributes share one getter and one setter, so a new one needs a row here and a branch
    // under the same name in both holder_get() and holder_set().
    for (const A& a : attrs) class_addattr(c, attribute_new(a.name, sym(a.type), 0, (method)holder_get, (method)holder_set));
    class_register(sym("nobox"), c);
    // Set last, once the class is complete and registered.
    s_class = c;
}
