// The input side of a box component. Every pointer, wheel, key and focus event is first
// offered to the canvas, whose answer says whether the box's object hears it too; the
// object then gets its message directly: the pointers that pressed are kept so that a
// second pointer never disturbs the first, one user gesture runs from the first press to
// the last release, multitouch classes get touch records, and a box that takes drag deltas
// gets them with the pointer hidden and put back where it pressed.
#include "ui/view/boxinput.h"
#include "ui/view/kel_uievent.h"
#include "ui/view/textfieldcomponent.h"
#include "ui/view/canvaslisteners.h"

#include "kernel/kel_eventcontext.h"
#include "kernel/kel_post.h"
#include "prefs/kel_prefs.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "patcher/kel_textfield.h"

#include <algorithm>

namespace kelview {

// Turns JUCE mouse, wheel, key and focus callbacks into messages that are looked up by selector on
// a box's target object. A press asks the canvas first, then goes either to a component inside the
// box, remembered in interactionTarget, or through sendMouseMessage, which records the pointer;
// drag and release follow the route the press took. The objects' methods and the canvas may delete
// the box, so handlers hold a SafePointer and test it before touching members again. The held keys
// in this list are shared by all boxes: keyPressed fills it, keyStateChanged and focusLost empty
// it.
juce::Array<juce::KeyPress> BoxComponent::s_current_box_keys_down;

namespace {

// Selectors are interned symbols, so the code compares them by pointer. Members initialise in
// declaration order, which is why the two arrays must stay below the names they copy.
struct Syms {
    t_symbol *mouseenter = gensym("mouseenter"), *mousemove = gensym("mousemove"), *mousedown = gensym("mousedown"),
             *mousedrag = gensym("mousedrag"), *mouseup = gensym("mouseup"), *mouseleave = gensym("mouseleave"),
             *mousedoubleclick = gensym("mousedoubleclick"), *wantsunlockedinteraction = gensym("wantsunlockedinteraction"),
             *boxcontextmenu = gensym("boxcontextmenu"), *continuousfocus = gensym("unlockedinteraction_continuousfocus"),
             *mousedragdelta = gensym("mousedragdelta"), *mousewheel = gensym("mousewheel"),
             *mousewheeldirect = gensym("mousewheeldirect"), *key = gensym("key"), *keyup = gensym("keyup"),
             *keyfilter = gensym("keyfilter"), *focusgained = gensym("focusgained"), *focuslost = gensym("focuslost"),
             *boxmousemove = gensym("boxmousemove"), *boxmouseenter = gensym("boxmouseenter"),
             *boxmouseleave = gensym("boxmouseleave"), *boxmousedown = gensym("boxmousedown"),
             *boxmouseup = gensym("boxmouseup"), *boxscreenrectchanged = gensym("boxscreenrectchanged"),
             *boxvisibilitychanged = gensym("boxvisibilitychanged"), *dblclick = gensym("dblclick"),
             *newobj = gensym("newobj");
    // The six pointer messages and their multitouch forms, in the same order.
    t_symbol* pointer[6] = {mouseenter, mousemove, mousedown, mousedrag, mouseup, mouseleave};
    // sendMouseMessage finds a selector's index in pointer and uses the same index here, so a
    // change to one array's order needs the same change in the other.
    t_symbol* touch[6] = {gensym("mt_mouseenter"), gensym("mt_mousemove"), gensym("mt_mousedown"),
                          gensym("mt_mousedrag"), gensym("mt_mouseup"), gensym("mt_mouseleave")};
};
// The table is built at the first call rather than during static initialisation, so gensym does
// not run before main has begun.
const Syms& S() {
    static const Syms s;
    return s;
}

long modifiersOf(const juce::MouseEvent& e) { return kel_modifiers_from_mouse_event(e); }

// Gives the first field of a touch record: 1 for a mouse, 2 for a finger, and 3 for whatever else
// JUCE reports, such as a pen.
int32_t touchKind(const juce::MouseInputSource& s) {
    switch (s.getType()) {
    case juce::MouseInputSource::InputSourceType::mouse: return 1;
    case juce::MouseInputSource::InputSourceType::touch: return 2;
    default: return 3;
    }
}

using PointFn = void* (*)(t_object*, t_object*, t_pt, long);

} // namespace

// ---- the box listeners of the patcher and the box's place on the screen ----

BoxComponentMouseListener::BoxComponentMouseListener(BoxComponent& b) : owner(b) { owner.addMouseListener(this, false); }
// Undoes the constructor's registration, so the box must still exist here. It does when the box's
// own unique_ptr deletes the listener, since members go before the Component base.
BoxComponentMouseListener::~BoxComponentMouseListener() { owner.removeMouseListener(this); }
// These five run beside the box's own handlers and do not depend on the canvas's answer, so
// patcher listeners also hear of events the canvas keeps from the object. Registration without
// nested children limits them to events on the box component itself.
void BoxComponentMouseListener::mouseMove(const juce::MouseEvent&) { KEL_UI_EVENT(Mouse); tell(S().boxmousemove); }
void BoxComponentMouseListener::mouseEnter(const juce::MouseEvent&) { KEL_UI_EVENT(Mouse); tell(S().boxmouseenter); }
void BoxComponentMouseListener::mouseExit(const juce::MouseEvent&) { KEL_UI_EVENT(Mouse); tell(S().boxmouseleave); }
void BoxComponentMouseListener::mouseDown(const juce::MouseEvent&) { KEL_UI_EVENT(Mouse); tell(S().boxmousedown); }
void BoxComponentMouseListener::mouseUp(const juce::MouseEvent&) { KEL_UI_EVENT(Mouse); tell(S().boxmouseup); }

void BoxComponentMouseListener::tell(t_symbol* s) { jpatcher_boxlisteners_send(owner.canvas.patcher, s, owner.box, owner.canvas.view); }

// Moving and resizing send the same message; the object gets only the view and has to ask for the
// new rectangle itself.
void MyComponentMovementWatcher::componentMovedOrResized(bool, bool) {
    KEL_UI_EVENT(Async);
    if (t_object* o = owner.messageTarget(S().boxscreenrectchanged))
        if (method m = zgetfn(o, S().boxscreenrectchanged)) ((void* (*)(t_object*, t_object*))m)(o, owner.canvas.view);
}

void MyComponentMovementWatcher::componentVisibilityChanged() {
    if (t_object* o = owner.messageTarget(S().boxvisibilitychanged))
        if (method m = zgetfn(o, S().boxvisibilitychanged))
            ((void* (*)(t_object*, t_object*, long))m)(o, owner.canvas.view, owner.isVisible() ? 1 : 0);
}

// The watcher is made only if the held object or the box answers one of the two messages. That is
// decided once, when this runs, so a box without either method pays nothing for later moves.
void BoxComponent::makeInputListeners() {
    boxListener = std::make_unique<BoxComponentMouseListener>(*this);
    t_object* o = jbox_get_object(box);
    if (!o) o = (t_object*)box;
    if (zgetfn(o, S().boxscreenrectchanged) || zgetfn(o, S().boxvisibilitychanged) ||
        zgetfn((t_object*)box, S().boxscreenrectchanged) || zgetfn((t_object*)box, S().boxvisibilitychanged))
        movementWatcher = std::make_unique<MyComponentMovementWatcher>(*this);
}

// Finds which object should receive the selector for this box. The result may be null, so callers
// test it before looking up the method.
t_object* BoxComponent::messageTarget(t_symbol* selector) const {
    return object_method_direct_getobject((t_object*)box, selector);
}

// ---- pointer messages ----

bool BoxComponent::pointerIsDown(const juce::MouseInputSource& s) const {
    // A pointer is known by type and index together, because the index alone is not unique: the
    // mouse and the first finger can both have index 0.
    std::pair<int, int> p{(int)s.getType(), s.getIndex()};
    return std::find(mouseDownSources.begin(), mouseDownSources.end(), p) != mouseDownSources.end();
}

// The user gesture ends with the last pointer, and only if this box began it. With two fingers
// down, lifting one leaves an entry in the list and the gesture open; lifting the other ends it.
void BoxComponent::removePointer(const juce::MouseInputSource& s) {
    std::pair<int, int> p{(int)s.getType(), s.getIndex()};
    mouseDownSources.erase(std::remove(mouseDownSources.begin(), mouseDownSources.end(), p), mouseDownSources.end());
    if (mouseDownSources.empty() && userGestureBegun) {
        usergesture_end();
        userGestureBegun = false;
    }
}

// Returns the object's answer, or 0 if the pointer is ignored or no method is found. For a
// multitouch class the six pointer messages become touch records and also return 0; other
// selectors, such as wantsunlockedinteraction, take the ordinary path and keep their answer.
t_atom_long BoxComponent::sendMouseMessage(const juce::MouseEvent& e, t_symbol* selector) {
    const Syms& s = S();
    t_object* held = jbox_get_object(box);
    bool multitouch = class_is_multitouch(object_class(held ? held : (t_object*)box)) != 0;
    if (!multitouch) {
        // Only the pointer that pressed is heard until it lets go.
        if (!mouseDownSources.empty() && !pointerIsDown(e.source)) return 0;
        // A drag or release without a recorded press is dropped. This happens when the canvas kept
        // the press for itself, so the object does not hear the end of something it never saw
        // begin.
        if ((selector == s.mousedrag || selector == s.mouseup) && !pointerIsDown(e.source)) return 0;
    }
    // The pointer is recorded before the object is called and whether or not it has a mousedown
    // method, since later drags and releases are judged by this list.
    if (selector == s.mousedown && !pointerIsDown(e.source)) {
        bool first = mouseDownSources.empty();
        mouseDownSources.emplace_back((int)e.source.getType(), e.source.getIndex());
        // If a gesture is already open, userGestureBegun stays false and removePointer leaves the
        // closing to whoever opened it.
        if (first && !usergesture_isopen(1)) {
            usergesture_begin(1);
            userGestureBegun = true;
        }
    }
    // The event may come from another component, so its point is first turned into canvas
    // coordinates and then made relative to the box. A canvas point of (130, 75) over a box at
    // (100, 60) reaches the object as (30, 15).
    double cx = 0, cy = 0;
    canvas.componentPositionToCanvas(e.eventComponent, e.x, e.y, cx, cy);
    t_rect r = boxRect();
    t_pt pt{cx - r.x, cy - r.y};
    if (multitouch) {
        for (int i = 0; i < 6; i++) {
            if (selector != s.pointer[i]) continue;
            t_touchrecord rec{touchKind(e.source), (int64_t)e.source.getIndex(), pt.x, pt.y, (int32_t)modifiersOf(e),
                            e.pressure, e.orientation, e.rotation, e.tiltX, e.tiltY};
            if (t_object* o = messageTarget(s.touch[i]))
                if (method m = zgetfn(o, s.touch[i])) ((void* (*)(t_object*, t_object*, t_touchrecord*))m)(o, canvas.view, &rec);
            if (selector == s.mouseup) removePointer(e.source);
            return 0;
        }
    }
    // Dropped before the call, so a gesture this box began is already closed when the object
    // handles the last release. No member is used after that call, which may delete the box.
    if (selector == s.mouseup) removePointer(e.source);
    t_object* o = messageTarget(selector);
    method m = o ? zgetfn(o, selector) : nullptr;
    if (!m) return 0;
    return (t_atom_long)(intptr_t)((PointFn)m)(o, canvas.view, pt, modifiersOf(e));
}

void BoxComponent::mouseEnter(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    // The annotation is for a pointer that merely hovers: no button held and no canvas gesture
    // running. It comes before the canvas is asked, so a refusal there does not suppress it.
    if (e.source.canHover() && !e.mods.isAnyMouseButtonDown() && !canvas.gesture.active) showAnnotation();
    if (canvas.boxMouseEnter(e, this)) sendMouseMessage(e, S().mouseenter);
}

void BoxComponent::mouseMove(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    juce::Component::SafePointer<BoxComponent> self(this);
    if (canvas.boxMouseMove(e, this)) sendMouseMessage(e, S().mousemove);
    if (!self || canvas.isLocked()) return;
    // Under the auto-lock rule the outline shows where a press would edit the box.
    bool hover = false;
    // While an inner component has the mouse, hover stays false and any edit outline goes away.
    // Otherwise the frame counts as an edit area, and Shift makes the whole box one.
    if (!interactionTarget) {
        double x = 0, y = 0;
        canvas.componentPositionToCanvas(e.eventComponent, e.x, e.y, x, y);
        long hit = 0;
        jbox_hittest(box, canvas.view, modifiersOf(e), &hit, nullptr, x, y);
        hover = hit == JBOX_HIT_FRAME || e.mods.isShiftDown();
    }
    // Mouse moves come in quick succession, so repainting waits for a real change. The area
    // reaches 4 pixels past the box on each side and goes through the content component, because
    // the outline may lie outside the box's own bounds.
    if (hover != editHover) {
        editHover = hover;
        selectionLookChanged();
        canvas.getContentComponent()->repaint(getBounds().expanded(4));
    }
}

void BoxComponent::mouseExit(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    juce::Component::SafePointer<BoxComponent> self(this);
    // Cleared before the object is told, since its mouseleave method may delete the box, and only
    // if this box put the annotation up.
    if (annotationShown) {
        annotationShown = false;
        clueClear();
    }
    if (canvas.boxMouseExit(e, this)) sendMouseMessage(e, S().mouseleave);
    if (self && editHover) {
        editHover = false;
        selectionLookChanged();
        canvas.getContentComponent()->repaint(getBounds().expanded(4));
    }
}

void BoxComponent::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    const Syms& s = S();
    // The object or the canvas may free this box at any step.
    juce::Component::SafePointer<BoxComponent> self(this);
    double x = 0, y = 0;
    canvas.componentPositionToCanvas(e.eventComponent, e.x, e.y, x, y);
    long kind = 0, index = -1;
    jbox_hittest(box, canvas.view, modifiersOf(e), &kind, &index, x, y);
    // An object may take the mouse in an unlocked canvas (not on its inlets or outlets).
    bool interaction = false;
    // While patch lines are being drawn the object is not asked, so the press stays with the
    // canvas.
    if (!canvas.isLocked() && canvas.pendingLines.empty()) {
        // The object is asked wherever the press lands; on an inlet or outlet its yes is then
        // overruled. The question is not a mousedown, so it records no pointer.
        interaction = sendMouseMessage(e, s.wantsunlockedinteraction) != 0 && kind != JBOX_HIT_INLET && kind != JBOX_HIT_OUTLET;
        if (!self) return;
        if (interaction) {
            canvas.deselectAllBoxes();
            canvas.deselectAllLines();
            if (juce::Component* c = contained.getComponent()) c->setWantsKeyboardFocus(true);
            canvas.setCurrentUseBox(this);
        }
    }
    canvas.notePress(e);
    // If the canvas keeps the press, the pointer is not recorded, and mouseUp will later see that
    // and tell the object nothing. The box is tested after the call because the canvas may have
    // deleted it.
    if (!canvas.gestureMouseDown(e, this, true, interaction) || !self) return;
    // A box that already has the keys gets no focus callback from this press, so the focus work is
    // done by hand.
    if (interaction && hasKeyboardFocus(true)) focusGainedHandling();
    if (!self) return;
    bool locked = canvas.isLocked();
    // In a locked canvas a Control or popup click is first offered as boxcontextmenu. A nonzero
    // answer ends the press; with 0 it goes on as an ordinary mousedown. Holding Alt skips the
    // offer when the helpinlockedpatchers preference is on.
    if (locked && (e.mods.isCtrlDown() || e.mods.isPopupMenu()) && !(preferences_getlong("helpinlockedpatchers") && e.mods.isAltDown())) {
        if (sendMouseMessage(e, s.boxcontextmenu) || !self) return;
    }
    if (!locked && !jbox_get_textfield(box)) {
        // A component the object put into the box takes the press itself.
        juce::Component* c = contained.getComponent();
        // Shift and Command together bypass the inner component, so the press reaches the box's
        // object instead.
        if (c && (containedIntercepts || containedChildrenIntercept) && !(e.mods.isShiftDown() && e.mods.isCommandDown())) {
            // In an unlocked canvas endInteraction leaves the inner component deaf to clicks, and
            // getComponentAt would then pass over it. Its stored click settings have to be back
            // before the search.
            c->setInterceptsMouseClicks(containedIntercepts, containedChildrenIntercept);
            juce::Component* under = getComponentAt(e.getEventRelativeTo(this).getPosition());
            if (under && under != this) {
                // Set before the inner component hears the press, because mouseDrag, mouseUp and
                // the focus code use it to choose their route. This route returns without a
                // mousedown to the object and without recording a pointer.
                interactionTarget = under;
                if (interaction) under->toFront(false);
                under->mouseDown(e.getEventRelativeTo(under));
                if (!self) return;
                savedCursor = getMouseCursor();
                setMouseCursor(under->getMouseCursor());
                return;
            }
        }
    }
    savedCursor = getMouseCursor();
    sendMouseMessage(e, s.mousedown);
    if (!self) return;
    // A box that takes drag deltas hears how far the pointer moves, however far: the
    // pointer is hidden until the release and then put back where it pressed.
    if (jbox_get_mousedragdelta(box) && pointerIsDown(e.source) && e.source.canDoUnboundedMovement()) {
        // The pointer must be on record, so a second finger that sendMouseMessage ignored cannot
        // start this mode. The two positions serve different ends: one is the base for the next
        // delta, the other is where the pointer returns on release.
        draggingDeltas = true;
        lastDragPosition = e.position;
        dragStartScreen = e.source.getScreenPosition();
        e.source.enableUnboundedMouseMovement(true, false);
    }
}

void BoxComponent::mouseDrag(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    // Skips drag events that have not left the press point. Once the mouse has really been
    // dragged, coming back to exactly that point still counts.
    if (e.position == e.mouseDownPosition && !e.mouseWasDraggedSinceMouseDown()) return;
    if (juce::Component* target = interactionTarget.getComponent()) {
        target->mouseDrag(e.getEventRelativeTo(target));
        // Read again because the component's handler may have ended the interaction or removed the
        // component.
        if (interactionTarget) setMouseCursor(target->getMouseCursor());
        return;
    }
    juce::Component::SafePointer<BoxComponent> self(this);
    if (!canvas.gestureMouseDrag(e) || !self) return;
    if (!draggingDeltas) {
        sendMouseMessage(e, S().mousedrag);
        return;
    }
    // Each delta runs from the previous event, not from the press: moving from (10, 10) to (14, 9)
    // sends (4, -1). It is in the component's own units and is not converted to canvas
    // coordinates.
    juce::Point<float> d = e.position - lastDragPosition;
    lastDragPosition = e.position;
    if (d.isOrigin() || !pointerIsDown(e.source)) return;
    if (t_object* o = messageTarget(S().mousedragdelta))
        if (method m = zgetfn(o, S().mousedragdelta)) ((PointFn)m)(o, canvas.view, t_pt{d.x, d.y}, modifiersOf(e));
}

// Takes back what an unlocked interaction set up: the target, the view's flag that behavesLocked
// reads, the box in use, the inner component's clicks and the cursor. In a locked canvas the inner
// component keeps its clicks.
void BoxComponent::endInteraction() {
    interactionTarget = nullptr;
    if (canvas.view) asView(canvas.view)->unlockedinteraction = 0;
    canvas.setCurrentUseBox(nullptr);
    if (juce::Component* c = contained.getComponent(); c && !canvas.isLocked()) c->setInterceptsMouseClicks(false, false);
    setMouseCursor(savedCursor);
}

void BoxComponent::mouseUp(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    juce::Component::SafePointer<BoxComponent> self(this);
    if (juce::Component* target = interactionTarget.getComponent()) {
        target->mouseUp(e.getEventRelativeTo(target));
        if (!self) return;
        t_object* o = messageTarget(S().continuousfocus);
        method keeps = o ? zgetfn(o, S().continuousfocus) : nullptr;
        // An object whose continuousfocus method answers nonzero keeps the interaction alive after
        // the release; focusLostHandling then ends it. Without the method, or with an answer of 0,
        // it ends here.
        if (!keeps || !((void* (*)(t_object*))keeps)(o)) endInteraction();
        canvas.gestureMouseUp(e);
        return;
    }
    // Read before the canvas runs its own release handling, which may change state or delete the
    // box. Without a recorded press the object gets no mouseup.
    bool pressed = pointerIsDown(e.source);
    canvas.gestureMouseUp(e);
    if (!self || !pressed) return;
    if (draggingDeltas) {
        draggingDeltas = false;
        // setScreenPosition needs a source it may modify, and the event's is const. The copy still
        // refers to the same pointer.
        juce::MouseInputSource source = e.source;
        source.enableUnboundedMouseMovement(false, false);
        // JUCE may place the pointer itself when unbounded movement ends, so the press position
        // has to be set afterwards.
        source.setScreenPosition(dragStartScreen);
        // The release is reported at the press point, where the pointer now is again, and not at
        // the far position the hidden drag reached.
        sendMouseMessage(e.withNewPosition(e.mouseDownPosition), S().mouseup);
        return;
    }
    sendMouseMessage(e, S().mouseup);
}

void BoxComponent::mouseDoubleClick(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (canvas.boxMouseDoubleClick(e, this)) sendMouseMessage(e, S().mousedoubleclick);
}

void BoxComponent::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& w) {
    KEL_UI_EVENT(Mouse);
    // There are two routes to the object: mousewheel with a box-relative point if the canvas
    // agrees, otherwise mousewheeldirect if the object wants unlocked interaction. The second
    // passes pointers to the JUCE event and wheel details, which are valid only during the call.
    if (canvas.mouseWheelMoveOverBox(e, w, this)) {
        if (t_object* o = messageTarget(S().mousewheel))
            if (method m = zgetfn(o, S().mousewheel)) {
                double x = 0, y = 0;
                canvas.componentPositionToCanvas(e.eventComponent, e.x, e.y, x, y);
                t_rect r = boxRect();
                ((void* (*)(t_object*, t_object*, t_pt, long, double, double))m)(o, canvas.view, t_pt{x - r.x, y - r.y},
                                                                                   modifiersOf(e), w.deltaX, w.deltaY);
                return;
            }
    } else if (canvas.pendingLines.empty()) {
        juce::Component::SafePointer<BoxComponent> self(this);
        if (sendMouseMessage(e, S().wantsunlockedinteraction)) {
            if (!self) return;
            if (t_object* o = messageTarget(S().mousewheeldirect))
                if (method m = zgetfn(o, S().mousewheeldirect)) {
                    ((void* (*)(t_object*, t_object*, const juce::MouseEvent*, const juce::MouseWheelDetails*))m)(o, canvas.view,
                                                                                                             &e, &w);
                    return;
                }
        }
        if (!self) return;
    }
    // A wheel move that found no method goes to JUCE's default, which hands it to the parent
    // component, so the canvas can still scroll.
    juce::Component::mouseWheelMove(e, w);
}

// The margin around the box belongs to it only where its hit test says so: the frame of a
// selected box, its inlets and outlets.
bool BoxComponent::hitTest(int x, int y) {
    if (!juce::Component::hitTest(x, y)) return false;
    double cx = 0, cy = 0;
    canvas.componentPositionToCanvas(this, x, y, cx, cy);
    long kind = 0;
    // A hit test comes without an event, so the keyboard is read directly, and Alt is the only
    // modifier passed on. With kind 0 the mouse falls through to whatever lies behind the box.
    jbox_hittest(box, canvas.view, juce::ModifierKeys::currentModifiers.isAltDown() ? 8 : 0, &kind, nullptr, cx, cy);
    return kind != 0;
}

// A text can be typed into if its field allows it while unlocked, if the canvas is locked, or if
// the box is unselected under the auto-lock rule. Without a text field, or when the box displays a
// patcher view, the answer is no.
bool BoxComponent::canEdit() const {
    t_object* tf = jbox_get_textfield(box);
    if (!tf || doesDisplayPatcherView()) return false;
    return ((t_textfield*)tf)->editwhenunlocked || canvas.isLocked() || (!canvas.isBoxSelected(this) && canvas.getAutoLockUnselected(box));
}

bool BoxComponent::selectionAware() const {
    static t_symbol* const aware = gensym("selection_aware");
    static t_symbol* const istarget = gensym("formatpalette_istarget");
    t_object* o = messageTarget(aware);
    method m = o ? zgetfn(o, aware) : nullptr;
    // A yes from the object is still overruled when the view has formatpalette_istarget and it
    // names this box. A view without that method leaves the object's answer as it is.
    if (!m || !((long (*)(t_object*))m)(o)) return false;
    method t = canvas.view ? zgetfn(canvas.view, istarget) : nullptr;
    return !(t && ((long (*)(t_object*, t_jbox*))t)(canvas.view, box));
}

bool BoxComponent::boxWantsDoubleClick() const {
    // A newobj box stands for the object it holds, so that object's methods decide, under either
    // selector; with no held object the answer is no. Other box classes are asked directly.
    if (object_classname((t_object*)box) == S().newobj) {
        if (t_object* held = jbox_get_object(box))
            return zgetfn(held, S().dblclick) || zgetfn(held, S().mousedoubleclick);
        return false;
    }
    return zgetfn((t_object*)box, S().mousedoubleclick) != nullptr;
}

// ---- keys and focus ----

void BoxComponent::notify_canhilite(bool locked) {
    // An unlocked box can take the keys whatever its class; a locked one needs canhilite. Both
    // settings change together, so a click cannot give focus to a box that refuses it.
    bool wants = !locked || jbox_get_canhilite(box);
    setWantsKeyboardFocus(wants);
    setMouseClickGrabsKeyboardFocus(wants);
}

bool BoxComponent::keyPressed(const juce::KeyPress& k) {
    KEL_UI_EVENT(Key);
    if (canvas.keyPressed(k, this)) {
        // The toolkit repeats a held key as new presses with no release between them.
        bool repeat = false;
        // Only the key code is compared, so a held key stays a repeat when Shift changes
        // meanwhile. The key is listed even if the object declines it, and its keyup is sent all
        // the same.
        for (const juce::KeyPress& d : s_current_box_keys_down) repeat = repeat || d.getKeyCode() == k.getKeyCode();
        if (!repeat) s_current_box_keys_down.add(k);
        if (canvas.sendKeyMessageToObject(messageTarget(S().key), k, S().key, repeat)) return true;
    }
    // Escape that the object did not use gives the keys back to the canvas. The answer is still
    // false, so JUCE goes on offering the key to the parents.
    if (k.getKeyCode() == juce::KeyPress::escapeKey && canvas.isShowing()) canvas.grabKeyboardFocus();
    return false;
}

bool BoxComponent::keyStateChanged(bool) {
    KEL_UI_EVENT(Key);
    juce::Component::SafePointer<BoxComponent> self(this);
    for (int i = s_current_box_keys_down.size(); --i >= 0;) {
        // A keyup method may move the focus, and focusLost then empties the shared list under this
        // loop. If it held three keys and is now empty, index 1 would lie past its end, so the
        // index is tested again.
        if (i >= s_current_box_keys_down.size()) continue;
        const juce::KeyPress k = s_current_box_keys_down[i];
        if (juce::KeyPress::isKeyCurrentlyDown(k.getKeyCode()) || k.isCurrentlyDown()) continue;
        s_current_box_keys_down.remove(i);
        canvas.sendKeyMessageToObject(messageTarget(S().keyup), k, S().keyup);
        if (!self) return false;
    }
    return false;
}

void BoxComponent::focusGained(FocusChangeType) { KEL_UI_EVENT(Focus); }

// Keys still down when the box lets the keys go are let go for its object too.
void BoxComponent::focusLost(FocusChangeType) {
    KEL_UI_EVENT(Focus);
    juce::Component::SafePointer<BoxComponent> self(this);
    while (!s_current_box_keys_down.isEmpty()) {
        // Copied and removed before the message goes out, so a nested call cannot send the same
        // release twice.
        const juce::KeyPress k = s_current_box_keys_down.getLast();
        s_current_box_keys_down.removeLast();
        canvas.sendKeyMessageToObject(messageTarget(S().keyup), k, S().keyup);
        if (!self) return;
    }
}

void BoxComponent::focusOfChildComponentChanged(FocusChangeType) {
    KEL_UI_EVENT(Focus);
    // Keys that go nowhere (a menu of the bar opened) leave the box the one the menu's
    // commands are for; keys taken by another component end that.
    if (hasKeyboardFocus(true)) canvas.menuKeyBox = this;
    else if (canvas.menuKeyBox == this && juce::Component::getCurrentlyFocusedComponent()) canvas.menuKeyBox = nullptr;
    // The test includes children, so focus moving from the box to a text field inside it still
    // counts as having the keys.
    if (hasKeyboardFocus(true)) focusGainedHandling();
    else focusLostHandling();
}

void BoxComponent::focusGainedHandling() {
    // If the canvas refuses, focusSent stays unset and the object gets no focuslost later for a
    // focus it was not told about.
    if (!canvas.focusGained(focusChangedByMouseClick, this)) {
        repaint();
        return;
    }
    juce::Component::SafePointer<BoxComponent> self(this);
    if (t_object* o = messageTarget(S().focusgained))
        if (method m = zgetfn(o, S().focusgained)) ((void* (*)(t_object*, t_object*))m)(o, canvas.view);
    if (!self) return;
    // Set even if the object has no focusgained method: it marks that the focus was granted, and
    // focusLostHandling needs it to send focuslost.
    focusSent = true;
    // A text that is typed whenever its box has the keys (locked) begins now.
    if (t_object* tf = jbox_get_textfield(box); tf && textfieldComponent && !doesDisplayPatcherView() &&
                                               !((t_textfield*)tf)->noactivate && !((t_textfield*)tf)->editwhenunlocked)
        beginEdit(nullptr);
}

void BoxComponent::focusLostHandling() {
    // Also ends an interaction that continuousfocus kept open after the release.
    if (interactionTarget) {
        if (juce::Component* c = contained.getComponent(); c && !canvas.isLocked()) c->setInterceptsMouseClicks(false, false);
        interactionTarget = nullptr;
        if (canvas.view) asView(canvas.view)->unlockedinteraction = 0;
        canvas.setCurrentUseBox(nullptr);
    }
    repaint();
    if (!focusSent) return;
    // Cleared before the call, so a focus change made inside the object's method does not send
    // focuslost again.
    focusSent = false;
    if (t_object* o = messageTarget(S().focuslost))
        if (method m = zgetfn(o, S().focuslost)) ((void* (*)(t_object*, t_object*))m)(o, canvas.view);
}

void BoxComponent::selectionStatusChanged(bool selected) {
    selectionLookChanged();
    if (selected) {
        // Selected for editing: the object no longer has the keys (the flag stays for its return).
        if (focusSent)
            if (t_object* o = messageTarget(S().focuslost))
                if (method m = zgetfn(o, S().focuslost)) ((void* (*)(t_object*, t_object*))m)(o, canvas.view);
        return;
    }
    // Deselected under the auto-lock rule, the box behaves as locked again. If it still has the
    // keys, no focus callback will come, so the object is told here.
    if (canvas.getAutoLockUnselected(box) && hasKeyboardFocus(true)) {
        focusSent = true;
        if (t_object* o = messageTarget(S().focusgained))
            if (method m = zgetfn(o, S().focusgained)) ((void* (*)(t_object*, t_object*))m)(o, canvas.view);
    }
}

// Lets the object change or refuse a key before it is typed. False means the key is dropped;
// without a keyfilter method every key passes unchanged.
bool BoxComponent::keyPressedFilter(juce::KeyPress& k) {
    t_object* o = messageTarget(S().keyfilter);
    method m = o ? zgetfn(o, S().keyfilter) : nullptr;
    if (!m) return true;
    const juce::KeyPress kk = kel_keypress_with_system_keys(k);
    // A key pressed again while it is still held is a repeat; keys let go meanwhile (here or
    // in another component) are forgotten first.
    static juce::Array<juce::KeyPress> typed_keys_down;
    for (int i = typed_keys_down.size(); --i >= 0;)
        if (!juce::KeyPress::isKeyCurrentlyDown(typed_keys_down[i].getKeyCode()) && !typed_keys_down[i].isCurrentlyDown())
            typed_keys_down.remove(i);
    bool repeat = false;
    // This list is separate from s_current_box_keys_down and gets no release events, hence the
    // pruning above. Without it, pressing, releasing and pressing the same key again would count
    // as a repeat.
    for (const juce::KeyPress& d : typed_keys_down) repeat = repeat || d.getKeyCode() == k.getKeyCode();
    if (!repeat) typed_keys_down.add(k);
    long code = kel_keycode_from_juce_keycode(kk.getKeyCode());
    long mods = kel_modifiers_from_juce_modifier_keys(kk.getModifiers(), repeat ? 1 : 0);
    long ch = kel_character_from_juce_keypress(kk);
    // The object may rewrite code, modifiers and character through the pointers. The caller's key
    // is rebuilt from them even if the answer is to drop it.
    long keep = (long)(intptr_t)((void* (*)(t_object*, t_object*, long*, long*, long*))m)(o, canvas.view, &code, &mods, &ch);
    k = juce::KeyPress((int)juce_keycode_from_kel_keycode(code), juce_modifiers_from_kel_modifiers(mods),
                       (juce::juce_wchar)juce_textcharacter_from_kel_character(ch));
    return keep != 0;
}

void BoxComponent::moved() {
    KEL_UI_EVENT(Async);
    placeContainedComponent();
}

// ---- the canvas's side ----

bool PatcherComponent::behavesLocked(const BoxComponent* bc) const {
    // An interaction running in the view makes the canvas behave as locked for each box, not just
    // the one in use. With a null box only the canvas's own state counts and the auto-lock rule is
    // skipped.
    if (view && asView(view)->unlockedinteraction) return true;
    if (isLocked()) return true;
    return bc && getAutoLockUnselected(bc->box) && !isBoxSelected(bc);
}

// Decides whether a box's object may hear keys; the key itself plays no part. Mapping mode
// withholds them even in a locked canvas.
bool PatcherComponent::keyPressed(const juce::KeyPress&, BoxComponent* bc) const {
    KEL_UI_EVENT(Key);
    return behavesLocked(bc) && !(view && asView(view)->ismappingenabled);
}

// False leaves the key unused, so JUCE offers it to the canvas's parents.
bool PatcherComponent::keyPressed(const juce::KeyPress&) {
    KEL_UI_EVENT(Key);
    return false;
}
bool PatcherComponent::keyStateChanged(bool) {
    KEL_UI_EVENT(Key);
    return false;
}

void PatcherComponent::setCurrentUseBox(BoxComponent* bc) {
    BoxComponent* was = currentUseBox.getComponent();
    if (was == bc) return;
    // The reference is weak, so a deleted box reads as null here. It changes before the repaints,
    // and both boxes are redrawn because one loses the state and the other gains it.
    currentUseBox = bc;
    if (was) was->repaint();
    if (bc) bc->repaint();
}

} // namespace kelview
