// The side drawer of a patcher window and the view's messages about it: the drawer and
// its divider, the window growing to the right for an opening drawer (or the canvas
// narrowed when the monitor has no room), and "opendrawerwithpatcherview",
// "deactivatedrawerview", "getdrawerwidth", closing and toggling the drawer.
#include "ui/windows/kel_drawer_juce.h"
#include "ui/view/kel_uievent.h"
#include "ui/windows/kel_toolbar_juce.h"

#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "prefs/kel_translation.h"
#include "ui/view/kel_patcherview.h"
#include "ui/view/view_impl.h"
#include "ui/view/kel_viewcommands.h"
#include "ui/widgets/bars/kel_drawercontroller.h"
#include "ui/inspector/kel_inspectorwindows.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/interface/kel_ui_hooks.h"
#include "ui/windows/kel_windows_juce.h"

#include <algorithm>

namespace kel::windows {

namespace {
// Slides a side panel in and out at the right of a patcher window. A request names a view, or
// falls back on the controller's active one; that view's frame becomes the drawer's content, and
// either the window's right edge or the canvas's is animated to make room. While that runs, the
// frame's layout asks FrameDrawer how much width to give up, and the animator's change message
// ends the transition. The drawer controller holds the active view, its tab name and the
// remembered width, and the side bar commands compare tab names to decide between opening and
// closing.
constexpr int kAnimationMs = 200;
constexpr int kMinimumRoom = 280, kRoomMargin = 10, kNarrowest = 50;

juce::ComponentAnimator& animator() { return juce::Desktop::getInstance().getAnimator(); }
} // namespace

// Chooses the drawer's width and whether the window must keep its size. With a monitor ending at
// 1920, a frame at x 100 and a preferred width of 300: a frame 1400 wide leaves 410, so the drawer
// gets 300; at 1520 wide 290 is left, and the drawer opens at 290; at 1600 wide only 210 is left,
// below the minimum, so it gets its full 300 and the canvas pays for it.
DrawerRoom drawer_room(int monitorRight, int frameX, int frameWidth, int preferred, bool fullScreen) {
    if (fullScreen) return {preferred, true};
    int room = monitorRight - kRoomMargin - frameX - frameWidth;
    if (room >= preferred) return {preferred, false};
    if (room >= kMinimumRoom) return {room, false};
    return {preferred, true};
}

// ---- the drawer and the divider ----

DrawerComponent::DrawerComponent(PatcherFrameComponent& f, t_object* c) : controller(c), frame(f) {
    // The width comes from the controller, where earlier drags stored it; no controller, no such
    // attribute, or a value of zero or less gives 300.
    int w = c && object_attr_get(c, gensym("drawerwidth")) ? (int)object_attr_getlong(c, gensym("drawerwidth")) : 0;
    preferredWidth = w > 0 ? w : 300;
    setSize(preferredWidth, 100);
}

// The old content is only detached, not deleted: it belongs to its own view's window record.
// Passing null empties the drawer, and passing the present content changes nothing.
void DrawerComponent::setContentComponent(juce::Component* c) {
    if (c == content.getComponent()) return;
    if (juce::Component* old = content.getComponent()) removeChildComponent(old);
    content = c;
    if (c) {
        c->setTopLeftPosition(0, 0);
        addAndMakeVisible(c);
    }
    resized();
}

void DrawerComponent::resized() {
    KEL_UI_EVENT(Async);
    if (juce::Component* c = content.getComponent()) c->setBounds(getLocalBounds());
}

// Neither flag may be dropped alone: together they keep a click on the divider from pulling the
// keyboard focus out of the canvas or a text field.
DividerComponent::DividerComponent(juce::Component& d, DividerComponentListener& l) : drawer(d), listener(l) {
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
}

void DividerComponent::mouseEnter(const juce::MouseEvent&) { KEL_UI_EVENT(Mouse); setMouseCursor(juce::MouseCursor::LeftRightResizeCursor); }
void DividerComponent::mouseExit(const juce::MouseEvent&) { KEL_UI_EVENT(Mouse); setMouseCursor(juce::MouseCursor::NormalCursor); }
void DividerComponent::mouseDown(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    listener.dividerBarDragStart();
    // Each drag step is worked out from these starting bounds and not from the previous step, so
    // pulling past a limit and coming back gives the same width again.
    dragStartBounds = drawer.getBounds();
}
void DividerComponent::mouseDrag(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    int limit = getParentComponent() ? getParentComponent()->getWidth() - getWidth() : dragStartBounds.getWidth();
    // The drawer lies right of the divider, so moving left widens it: from 300, a distance of -40
    // gives 340 and a distance of 320 is held at 0. The upper limit leaves room in the parent for
    // the divider itself.
    int w = std::min(std::max(0, dragStartBounds.getWidth() - e.getDistanceFromDragStartX()), std::max(0, limit));
    listener.dividerBarDragged(w, drawer.getHeight());
}
void DividerComponent::mouseUp(const juce::MouseEvent&) { KEL_UI_EVENT(Mouse); listener.dividerBarDragStop(dragStartBounds); }

void DividerComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    juce::Component* top = getTopLevelComponent();
    auto* window = dynamic_cast<juce::TopLevelWindow*>(top);
    // The cast gives null when the outermost component is not a toolkit window; the two window
    // layer checks then decide the colour alone.
    bool active = (window && window->isActiveWindow()) || (top && (jwind_isactivenonfloatingwindow(top) || jwind_isfloating(top)));
    g.fillAll(jcolor_named(active ? "toolbar_divider_active" : "toolbar_divider_inactive"));
}

// ---- the frame's drawer ----

FrameDrawer::FrameDrawer(PatcherFrameComponent& f) : frame(f) {}

FrameDrawer::~FrameDrawer() {
    // The animator belongs to the desktop and outlives this object, so it must not keep a pointer
    // here. If the drawer was never opened nothing was registered, and the removal does nothing.
    animator().removeChangeListener(this);
    if (drawer) drawer->setContentComponent(nullptr);
}

t_object* FrameDrawer::controller() const { return patcherview_drawercontroller(frame.getView()); }

} // namespace kel::windows

// The view's drawer controller, made on first use and freed with the view's window side.
KEL_API t_object* patcherview_drawercontroller(t_object* v) {
    kel::windows::ViewWindow* w = kel::windows::viewwindow_of(v);
    // Without a window record there is nowhere to keep a controller, so callers have to be ready
    // for null.
    if (!w) return nullptr;
    if (!w->drawercontroller) w->drawercontroller = drawercontroller_new(v);
    return w->drawercontroller;
}

namespace kel::windows {

// Closing clears drawerOpen before its animation starts, so this answers 0 while the drawer is
// still sliding away.
int FrameDrawer::getDrawerWidth() const { return drawer && drawerOpen ? drawer->getWidth() : 0; }

// The width the content must give up right now, divider included. It differs from drawerSpace,
// which reports the settled width and takes no notice of a running animation.
int FrameDrawer::spaceTaken(int frameWidth) const {
    if (!drawer || frame.isInKioskMode()) return 0;
    // The canvas keeps the width it had when the animation began and the drawer's side gets the
    // rest: with 800 kept and the frame at 950 midway, this answers 150.
    if (animatingWindow) return std::max(0, frameWidth - keptContentWidth);
    // While the canvas is animated the drawer takes what the canvas leaves.
    if (animatingContent)
        if (juce::Component* c = frame.getContentComponent())
            return std::max(0, frameWidth - c->getRight() -
                                   frame.getToolbarWidthForLayout(frame.getPatcherToolbarComponent(PatcherToolbarComponent::right)));
    return drawerOpen ? DividerComponent::width + drawer->getWidth() : 0;
}

void FrameDrawer::place(int contentRight, int top, int height) {
    if (!drawer) return;
    int h = std::max(0, height - top);
    divider->setBounds(contentRight, top, DividerComponent::width, h);
    // When the canvas is animated, the drawer fills exactly what is left of the frame. When the
    // window is animated, the drawer keeps its full width and runs past the frame's right edge, to
    // be uncovered as the window grows.
    int w = animatingContent ? std::max(0, frame.getWidth() - contentRight - DividerComponent::width) : drawer->getWidth();
    drawer->setBounds(contentRight + DividerComponent::width, top, w, h);
}

// Jumps a running transition to its end state. The components are moved to their final bounds and
// the end step is run directly, without waiting for the animator's message, so that the next
// transition measures from settled bounds and not from a halfway point.
void FrameDrawer::cancelAnimation() {
    juce::Component* top = frame.getTopLevelComponent();
    juce::Component* content = frame.getContentComponent();
    if (animatingWindow && top && animator().isAnimating(top)) animator().cancelAnimation(top, true);
    if (animatingContent && content && animator().isAnimating(content)) animator().cancelAnimation(content, true);
    if (animatingWindow || animatingContent) changeListenerCallback(&animator());
}

// Changes visibility only. drawerOpen stays as it was, so a hidden drawer that was open still
// reports its width.
void FrameDrawer::setShown(bool on) {
    if (divider) divider->setVisible(on);
    if (drawer) drawer->setVisible(on);
}

void FrameDrawer::open(juce::Component* content) {
    if (!drawer) {
        drawer = std::make_unique<DrawerComponent>(frame, controller());
        divider = std::make_unique<DividerComponent>(*drawer, *this);
        // Both are added hidden and shown further down. The divider holds a reference to the
        // drawer, so the drawer has to be made first.
        frame.addChildComponent(drawer.get());
        frame.addChildComponent(divider.get());
        animator().addChangeListener(this);
    }
    // Any earlier transition must be finished before the content is swapped and the sizes are
    // read.
    cancelAnimation();
    drawer->setContentComponent(content);
    // An open drawer only changes its content: a switch of tabs causes no animation and no change
    // to the window.
    if (drawerOpen) return;
    drawerOpen = true;
    growBlocked = false;
    divider->setVisible(true);
    drawer->setVisible(true);
    // Starts again from the preferred width, since the last opening may have been cut to the
    // monitor's room or the last drag may have ended too narrow.
    drawer->setSize(drawer->preferredWidth, frame.getHeight());
    startTransition(true);
}

void FrameDrawer::close() {
    if (!drawer || !drawerOpen) return;
    cancelAnimation();
    // Cleared after cancelAnimation, which may still have to finish an opening, and before
    // startTransition, whose end step hides the drawer when it finds this false.
    drawerOpen = false;
    startTransition(false);
}

// The window grows or shrinks by the drawer's room so that the canvas stays where it is;
// full screen, or too little room on the monitor, narrows or widens the canvas instead.
void FrameDrawer::startTransition(bool opening) {
    juce::Component* top = frame.getTopLevelComponent();
    juce::Component* content = frame.getContentComponent();
    auto* window = dynamic_cast<KelTopLevelWindow*>(top);
    // False when the frame is itself the outermost component or its parent is not on the desktop;
    // there is then no surrounding window to resize.
    bool onDesktop = top && top != &frame && top->isOnDesktop();
    if (opening) {
        juce::Rectangle<int> screen = frame.getScreenBounds();
        const juce::Displays::Display* d = juce::Desktop::getInstance().getDisplays().getDisplayForRect(screen);
        // With no display found, an edge is made up that lies far enough right: for a preferred
        // width of 300 the room comes to 310, so the window may grow.
        int right = d ? d->userArea.getRight() : screen.getRight() + drawer->preferredWidth + 2 * kRoomMargin;
        // A frame outside a desktop window is treated like full screen: it gets the preferred
        // width and may not grow.
        DrawerRoom room = drawer_room(right, screen.getX(), screen.getWidth(), drawer->preferredWidth,
                                      !onDesktop || (window && window->isFullScreen()));
        growBlocked = room.growBlocked;
        drawer->setSize(room.width, frame.getHeight());
    }
    int space = DividerComponent::width + drawer->getWidth();
    // With no window to resize or no canvas to move there is nothing to animate, so the end step
    // runs at once and the layout jumps to its final state.
    if (!onDesktop || !content) {
        if (!opening) growBlocked = false;
        transitionEnded();
        return;
    }
    // The value decided at opening is kept until closing, so that a window that did not grow for
    // the drawer is not shrunk when the drawer goes.
    if (growBlocked) {
        // The window keeps its size: the canvas narrows for the drawer, or widens back.
        if (!opening) growBlocked = false;
        juce::Rectangle<int> target = content->getBounds();
        target.setWidth(std::max(0, target.getWidth() + (opening ? -drawer->getWidth() : space)));
        // Set before the animation starts, because layouts made during it read the flag in
        // spaceTaken and place.
        animatingContent = true;
        // No proxy image is used: the real component is resized at each step, and its contents are
        // laid out as it moves.
        animator().animateComponent(content, target, 1.0f, kAnimationMs, false, 1.0, 1.0);
        return;
    }
    // Layouts made while the window changes size hold the content at this width, which is what
    // keeps the canvas still.
    keptContentWidth = content ? content->getWidth() : frame.getWidth();
    animatingWindow = true;
    juce::Rectangle<int> target = top->getBounds();
    // Only the width changes, so the left edge stays put and the right edge moves. Closing gives
    // back the drawer's present width, which a drag may have changed since it opened. The result
    // is held to at least 1.
    target.setWidth(std::max(1, target.getWidth() + (opening ? space : -space)));
    animator().animateComponent(top, target, 1.0f, kAnimationMs, false, 1.0, 1.0);
}

void FrameDrawer::changeListenerCallback(juce::ChangeBroadcaster* b) {
    KEL_UI_EVENT(Async);
    juce::Component* top = frame.getTopLevelComponent();
    juce::Component* content = frame.getContentComponent();
    // The animator is shared by the whole desktop, so messages about other components' animations
    // arrive here too and are dropped when no transition is under way.
    if (b && !animatingWindow && !animatingContent) return;
    // A message may also come while this transition is still running; only one that finds both the
    // window and the canvas at rest ends it.
    if (b && ((top && animator().isAnimating(top)) || (content && animator().isAnimating(content)))) return;
    transitionEnded();
}

// The transition is over: a closed drawer hides; a drawer that narrowed the canvas has
// the selection scrolled into view, and closing it scrolls back unless the person
// scrolled meanwhile.
void FrameDrawer::transitionEnded() {
    // Both flags go down before the layout below, so that spaceTaken uses the drawer's settled
    // width and not the animation's figures.
    animatingWindow = false;
    animatingContent = false;
    if (!drawerOpen && drawer) {
        divider->setVisible(false);
        drawer->setVisible(false);
    }
    // The canvas needs its final size before the scroll positions below are read or set.
    frame.resized();
    kelview::PatcherComponent* canvas = kelview::canvasOf(frame.getActivePatcherview());
    juce::Viewport* port = canvas ? canvas->getViewport() : nullptr;
    if (!port) return;
    if (!drawerOpen) {
        if (scrolledForDrawer && port->getViewPosition() == scrolledViewPosition) {
            port->setViewPosition(savedViewPosition);
            canvas->doUpdateBounds();
        }
        scrolledForDrawer = false;
    } else if (growBlocked) {
        // The position is read before and after the scroll. The first is where closing returns to;
        // the second tells at closing whether the view has been moved since.
        savedViewPosition = port->getViewPosition();
        canvas->scrollSelectedObjectsIntoView(false);
        scrolledViewPosition = port->getViewPosition();
        scrolledForDrawer = true;
    }
}

// Offers a change in the window's width to the drawer, so that the canvas can keep its own. True
// means the drawer took it; false leaves the drawer untouched, as when it is closed or a
// transition is running.
bool FrameDrawer::takeWindowResize(int frameWidth, int canvasWidth, int sides) {
    if (!drawer || !drawerOpen || animatingWindow || animatingContent) return false;
    // What remains for the drawer: with sides and divider together 40 and a canvas of 800, a frame
    // of 1100 leaves 260.
    int d = frameWidth - (sides + DividerComponent::width + canvasWidth);
    // Refuses to squeeze the drawer under 50, but lets a drawer that is already narrower grow: 40
    // is refused for a drawer of 200 and accepted for one of 30.
    if (d < kNarrowest && d < drawer->getWidth()) return false;
    drawer->setSize(std::max(0, d), drawer->getHeight());
    drawer->preferredWidth = drawer->getWidth();
    // The controller keeps the width too, and a drawer component made later starts from it.
    if (t_object* c = controller()) object_attr_setlong(c, gensym("drawerwidth"), drawer->preferredWidth);
    return true;
}

void FrameDrawer::dividerBarDragStart() { requestedWidth = 0; }

void FrameDrawer::dividerBarDragged(int newWidth, int height) {
    // Held to at least 1, so a drag to the window's edge leaves the drawer a sliver until the
    // button is released.
    requestedWidth = std::max(1, newWidth);
    if (drawer) drawer->setSize(requestedWidth, height);
    // The frame's layout takes the drawer's new width and gives the content the rest.
    frame.resized();
}

void FrameDrawer::dividerBarDragStop(const juce::Rectangle<int>&) {
    requestedWidth = 0;
    if (!drawer) return;
    // A drag ending at 49 closes the drawer; one ending at 50 is kept and remembered.
    if (drawer->getWidth() < kNarrowest) {
        // Too narrow to keep: the drawer closes; the width it opens at next stays what it was.
        close();
        return;
    }
    drawer->preferredWidth = drawer->getWidth();
    if (t_object* c = controller()) object_attr_setlong(c, gensym("drawerwidth"), drawer->preferredWidth);
}

// ---- the frame's share ----

void PatcherFrameComponent::openDrawer(juce::Component* content) {
    if (!drawerPart) drawerPart = std::make_unique<FrameDrawer>(*this);
    drawerPart->open(content);
}

void PatcherFrameComponent::closeDrawer() {
    if (drawerPart) drawerPart->close();
}

int PatcherFrameComponent::getDrawerWidth() const { return drawerPart ? drawerPart->getDrawerWidth() : 0; }

int PatcherFrameComponent::drawerSpace() const {
    if (isInKioskMode()) return 0;
    return drawerPart && drawerPart->isOpen() ? DividerComponent::width + drawerPart->getDrawerWidth() : 0;
}

// Lays the drawer out right of the content, below the menu bar; answers the width the
// content keeps.
int PatcherFrameComponent::layoutDrawer(int) {
    // A drawer part exists only after the first opening; until then the content has the full
    // width.
    if (!drawerPart) return getWidth();
    int w = std::max(0, getWidth() - drawerPart->spaceTaken(getWidth()));
    // The divider starts exactly where the content ends. For a closed drawer at rest that is the
    // frame's right edge, so the pair lies outside the frame.
    drawerPart->place(w, menuBarHeight(), getHeight());
    return w;
}

} // namespace kel::windows

using namespace kel::windows;

// ---- the view's messages ----

KEL_API void patcherview_opendrawerwithpatcherview(t_object* v, t_object* other) {
    PatcherFrameComponent* f = patcherview_getpatcherframe(v);
    t_object* c = patcherview_drawercontroller(v);
    if (!f || !c) return;
    t_object* active = object_attr_get(c, gensym("activeview")) ? (t_object*)object_attr_getobj(c, gensym("activeview")) : nullptr;
    // The view asked for wins; with none given, the controller's active view is shown again.
    t_object* show = other ? other : active;
    // With nothing to show, the controller is asked for a tab: the reference for a help patcher,
    // its default tab otherwise. This call opens no drawer itself in that case.
    if (!show) {
        t_jpatcher* p = patcherview_get_patcher(v);
        if (p && object_attr_get(p, gensym("ishelpfile")) && object_attr_getlong(p, gensym("ishelpfile")))
            drawercontroller_reference(c);
        else
            drawercontroller_clicked(c, drawercontroller_defaulttab(c));
        return;
    }
    // The view being replaced is deactivated and hidden first, unless it is the one about to be
    // shown or is hidden already.
    if (active && active != show && object_attr_getlong(active, gensym("visible"))) {
        object_method(active, gensym("activate"), (void*)0);
        patcherview_invis(active);
    }
    ViewWindow* w = viewwindow_of(show);
    // The drawer holds a view's frame, which lives in its window record, so a view without a
    // record is given one here.
    if (!w) w = viewwindow_attach(show, patcherview_get_patcher(show), kelview::componentOf(show), false);
    w->drawerowner = v;
    patcherview_dovisible(show, 0);
    f->openDrawer(w->frame.get());
    // Recorded once the frame is in the drawer. Closing and deactivating read it to find the view
    // to hide, and a later call without a view reopens it.
    object_attr_setobj(c, gensym("activeview"), show);
    object_attr_touch(v, gensym("patcherdraweropen"));
    object_notify(show, gensym("indrawer"), patcherview_get_patcher(v));
}

KEL_API void patcherview_closepatcherdrawer(t_object* v) {
    PatcherFrameComponent* f = patcherview_getpatcherframe(v);
    if (!f) return;
    t_object* current = patcherview_currenttabpatcherview(v);
    f->closeDrawer();
    t_object* c = patcherview_drawercontroller(v);
    t_object* active = c && object_attr_get(c, gensym("activeview")) ? (t_object*)object_attr_getobj(c, gensym("activeview")) : nullptr;
    // The current tab's view is left out, so that closing the drawer cannot hide the main canvas.
    if (active && active != current) {
        object_method(active, gensym("activate"), (void*)0);
        patcherview_invis(active);
    }
    // The canvas becomes active only after the drawer's view has been deactivated. The
    // controller's active view is not cleared here, so it can be found again at the next opening.
    if (current) patcherview_activate(current, 1);
    object_attr_touch(v, gensym("patcherdraweropen"));
}

KEL_API void patcherview_togglesidebar(t_object* v, void (*open)(t_object*, long long), long long arg, t_symbol* tab,
                                       long keepOpen) {
    PatcherFrameComponent* f = patcherview_getpatcherframe(v);
    t_object* c = patcherview_drawercontroller(v);
    if (!c || !open) return;
    t_symbol* current = object_attr_getsym(c, gensym("activeviewname"));
    // Opens unless this very tab is showing. Symbols are unique for their text, so comparing
    // pointers compares names. As the drawer's width reads 0 once closing has begun, a second
    // request during the closing animation opens it again.
    if (!f || !f->getDrawerWidth() || current != tab) {
        open(c, arg);
        return;
    }
    if (!keepOpen) patcherview_closepatcherdrawer(v);
}

KEL_API void patcherview_deactivatedrawerview(t_object* v) {
    t_object* c = patcherview_drawercontroller(v);
    t_object* active = c && object_attr_get(c, gensym("activeview")) ? (t_object*)object_attr_getobj(c, gensym("activeview")) : nullptr;
    // Only the view is hidden; the drawer itself keeps its state and width.
    if (active && object_attr_getlong(active, gensym("visible"))) {
        object_method(active, gensym("activate"), (void*)0);
        patcherview_invis(active);
    }
}

namespace {

// The view of an empty locked patcher titled for the tab, for tabs whose tools are not built.
t_object* standin_view(t_object*, t_symbol* title) {
    t_dictionary* d = dictionary_new();
    t_dictionary* inner = dictionary_new();
    if (!d || !inner) return nullptr;
    dictionary_appendlong(inner, gensym("locked"), 1);
    dictionary_appenddictionary(d, gensym("patcher"), (t_object*)inner);
    t_atom a;
    atom_setobj(&a, inner);
    auto* p = (t_jpatcher*)object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a);
    // The inner dictionary belongs to the outer one once appended, so this frees both. It has to
    // wait until the patcher has been built from the inner one.
    object_free(d);
    if (!p) return nullptr;
    if (title) object_attr_setsym(p, gensym("title"), title);
    t_atom args[2];
    atom_setobj(args, p);
    atom_setsym(args + 1, gensym(""));
    return (t_object*)object_new_typed(gensym("nobox"), gensym("patcherview"), 2, args);
}

void* m_opendrawer(t_object* v, t_object* other) {
    patcherview_opendrawerwithpatcherview(v, other);
    return nullptr;
}
void* m_deactivatedrawerview(t_object* v) {
    patcherview_deactivatedrawerview(v);
    return nullptr;
}
// Answers twice, through the pointer when one is given and as the return value. It is 0 without a
// frame or with the drawer closed.
void* m_getdrawerwidth(t_object* v, long* out) {
    PatcherFrameComponent* f = patcherview_getpatcherframe(v);
    long w = f ? f->getDrawerWidth() : 0;
    if (out) *out = w;
    return (void*)(intptr_t)w;
}
void open_search(t_object* c, long long) { drawercontroller_search(c); }
// On the window's root view (the command's targeting); a second time closes the drawer.
void cmd_showsidebarsearch(t_object* v, t_symbol*, long, t_atom*, t_atom*) {
    // A tab is known by its translated name, the symbol compared with the controller's
    // "activeviewname".
    patcherview_togglesidebar(v, open_search, 0, gensym_tr("Search"), 0);
}
long enable_showsidebarsearch(t_object* v, t_symbol* name) {
    // Kel ships no page for the side bar: a tab that could show only a blank view is off.
    long (*haspage)(void) = ui_hooks()->browser.search_haspage;
    // Only a hook that answers 0 rules the tab out; with no hook installed the decision passes to
    // the general check below.
    if (haspage && !haspage()) return 0;
    return patcherview_sidebartab_enable(v, name, gensym_tr("Search"), 0, nullptr, 1);
}
void open_snapshots(t_object* c, long long) { drawercontroller_snapshots(c); }
void cmd_showsidebarsnapshots(t_object* v, t_symbol*, long, t_atom*, t_atom*) {
    patcherview_togglesidebar(v, open_snapshots, 0, gensym_tr("Snapshots"), 0);
}
long enable_showsidebarsnapshots(t_object* v, t_symbol* name) {
    if (!class_findbyname(gensym("nobox"), gensym("snapshotwindow"))) return 0;
    return patcherview_sidebartab_enable(v, name, gensym_tr("Snapshots"), 0, nullptr, 1);
}

// The lessons' tab (the lesson browser); "lessonbrowser" is also what a tour's "meta_lessons"
// sends the view.
void open_lessons(t_object* c, long long) { drawercontroller_lessons(c); }
void cmd_lessonbrowser(t_object* v, t_symbol*, long, t_atom*, t_atom*) {
    patcherview_togglesidebar(v, open_lessons, 0, gensym_tr("Lessons"), 0);
}
long enable_lessonbrowser(t_object* v, t_symbol* name) {
    // Unlike the search tab, this one is off when its hook is missing.
    if (!ui_hooks()->help.lessons_drawerview) return 0;
    return patcherview_sidebartab_enable(v, name, gensym_tr("Lessons"), 0, nullptr, 1);
}

void open_console(t_object* c, long long) { drawercontroller_console(c); }
void cmd_showsidebarkelwindow(t_object* v, t_symbol*, long, t_atom*, t_atom*) {
    patcherview_togglesidebar(v, open_console, 0, gensym_tr("Kel"), 0);
}
// The console's tab of the side bar, opened (and left open when it shows already); the
// console's view there, for what asks to filter it.
void* m_keepopenkelsidebar(t_object* v) {
    patcherview_togglesidebar(v, open_console, 0, gensym_tr("Kel"), 1);
    t_object* c = patcherview_drawercontroller(v);
    // Opening may not have led to this tab, so its name is checked before the active view is
    // handed out; otherwise the answer is null.
    if (!c || object_attr_getsym(c, gensym("activeviewname")) != gensym_tr("Kel") || !object_attr_get(c, gensym("activeview")))
        return nullptr;
    return object_attr_getobj(c, gensym("activeview"));
}
long enable_showsidebarkelwindow(t_object* v, t_symbol* name) {
    // Off in a build without the console.
    if (!class_findbyname(gensym("nobox"), gensym("kelwindowcontroller"))) return 0;
    return patcherview_sidebartab_enable(v, name, gensym_tr("Kel"), 0, nullptr, 1);
}

// The side bar's inspector: on the box given, else on the current tab's selection (or
// its patcher when nothing is selected). Shown first, as showing it follows the selection.
void* m_inspector(t_object* v, t_symbol*, long ac, t_atom* av) {
    t_object* c = patcherview_drawercontroller(v);
    t_object* tab = patcherview_currenttabpatcherview(v);
    if (!tab) tab = v;
    inspectorcontroller_open(tab, 0, 1);
    // The argument is read only when there is one and it is an object; it is then checked to be
    // still alive before the inspector is pointed at it.
    t_object* box = ac >= 1 && atom_gettype(av) == A_OBJ ? (t_object*)atom_getobj(av) : nullptr;
    if (box && object_valid(box)) inspectorcontroller_setup(tab, 1, av, 1);
    // Names the tab for later toggles, which compare against this attribute.
    if (c) object_attr_setsym(c, gensym("activeviewname"), gensym_tr("Inspector"));
    return nullptr;
}
void* m_closesidebar(t_object* v) {
    patcherview_closepatcherdrawer(v);
    return nullptr;
}

} // namespace

KEL_API void patcherview_drawer_addmethods(t_class* c) {
    drawercontroller_setstandin(standin_view);
    // A_CANT methods are called from C with their plain arguments, so each caller must match the
    // function's signature; "inspector" is A_GIMME and receives a symbol, a count and atoms.
    class_addmethod(c, (method)m_opendrawer, "opendrawerwithpatcherview", A_CANT, 0);
    class_addmethod(c, (method)m_deactivatedrawerview, "deactivatedrawerview", A_CANT, 0);
    class_addmethod(c, (method)m_getdrawerwidth, "getdrawerwidth", A_CANT, 0);
    class_addmethod(c, (method)m_inspector, "inspector", A_GIMME, 0);
    class_addmethod(c, (method)m_closesidebar, "closesidebar", A_CANT, 0);
    class_addmethod(c, (method)m_keepopenkelsidebar, "keepopenkelsidebar", A_CANT, 0);
    // Each command is registered with the function that runs it and the one that says whether it
    // is available.
    patcherview_addcommand(c, cmd_showsidebarsearch, enable_showsidebarsearch, "showsidebarsearch", 1);
    patcherview_addcommand(c, cmd_showsidebarsnapshots, enable_showsidebarsnapshots, "showsidebarsnapshots", 1);
    patcherview_addcommand(c, cmd_showsidebarkelwindow, enable_showsidebarkelwindow, "showsidebarkelwindow", 1);
    patcherview_addcommand(c, cmd_lessonbrowser, enable_lessonbrowser, "lessonbrowser", 1);
}
