// The end handles of a selected cord: placed just inside each end of the drawn path, and
// dragged onto another box's inlet (or outlet) to re-attach that end in one undo step.
#include "ui/view/overlays.h"
#include "ui/view/kel_uievent.h"


#include <algorithm>
#include <cmath>

namespace kelview {

namespace {
// Both are in canvas units. The radius is half the segment, so the circle's centre falls in the
// middle of its stretch of cord.
constexpr double kSegment = 6, kRadius = 3;

juce::Point<float> along(const juce::Path& p, double d) { return p.getPointAlongPath((float)d); }
t_pt pt(juce::Point<float> p) { return t_pt{p.x, p.y}; }
} // namespace

// Builds the drawn shape of a cord, which the handles, the badge and the message animation all
// measure along. A null cord or one without elements gives an empty path, which callers have to
// expect.
juce::Path cordPath(t_jpatchline* l) {
    juce::Path p;
    const t_jpatchline_pathelem* e = nullptr;
    long n = l ? jpatchline_getpath(l, &e) : 0;
    bool started = false;
    for (long i = 0; e && i < n; i++) {
        const t_jpatchline_pathelem& q = e[i];
        // Lines and curves before the first move are skipped, as they would have no starting
        // point.
        if (q.type == JPATCHLINE_PATH_MOVE) p.startNewSubPath((float)q.x1, (float)q.y1), started = true;
        else if (q.type == JPATCHLINE_PATH_LINE && started) p.lineTo((float)q.x1, (float)q.y1);
        else if (q.type == JPATCHLINE_PATH_CURVE && started)
            p.cubicTo((float)q.x1, (float)q.y1, (float)q.x2, (float)q.y2, (float)q.x3, (float)q.y3);
    }
    return p;
}

// Picks the 6 units of cord a handle stands for and the circle's centre on them. An empty path
// returns with placed unset, and the other values then mean nothing.
HandlePlacement placeCordHandle(const juce::Path& path, bool outletSide) {
    HandlePlacement h;
    if (path.isEmpty()) return h;
    double L = path.getLength();
    // A short cord has its handles pulled towards its ends, at worst right on them.
    double d = L >= 17.4 ? 3.6 : std::max(-3.0, (L - 12) / 2);
    // At a length of 100, d is 3.6: the outlet handle covers 3.6 to 9.6 and the inlet handle 90.4
    // to 96.4. At 14, d is 1 and they cover 1 to 7 and 7 to 13, meeting in the middle.
    if (d >= 0) {
        double s = outletSide ? d : L - d - kSegment;
        h.segmentStart = pt(along(path, s));
        h.segmentEnd = pt(along(path, s + kSegment));
    } else if (outletSide) {
        // Below 12 units the path is too short for both, so the segment is laid vertically through
        // the end point. At a length of 8, d is -2: it runs from 2 above the outlet end to 4
        // below, with its centre 1 below. From 6 down, d stays at -3 and the centre is the end
        // point itself.
        t_pt e = pt(along(path, 0));
        h.segmentStart = {e.x, e.y + d};
        h.segmentEnd = {e.x, e.y + d + kSegment};
    } else {
        // The mirror image for the inlet end: at a length of 8 the segment runs from 4 above the
        // end to 2 below, with its centre 1 above.
        t_pt e = pt(along(path, L));
        h.segmentEnd = {e.x, e.y - d};
        h.segmentStart = {e.x, e.y - d - kSegment};
    }
    double dx = h.segmentEnd.x - h.segmentStart.x, dy = h.segmentEnd.y - h.segmentStart.y, len = std::hypot(dx, dy);
    // Coinciding ends would divide by zero, so the start serves as the centre then.
    h.centre = len > 0 ? t_pt{h.segmentStart.x + dx * kRadius / len, h.segmentStart.y + dy * kRadius / len} : h.segmentStart;
    h.placed = true;
    return h;
}

// ---- the handle ----

PatchlineHandleComponent::PatchlineHandleComponent(PatcherComponent& o, PatchlineComponent* line, int i)
    : ZoomableComponent(o.zoom), owner(o), lineComponent(line), index(i) {
    // Pressing a handle must not take the keyboard focus from whatever holds it.
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    // Handles of cords being drawn anew while others are re-attached stay hidden.
    owner.getHideWhenDraggingLayer()->addChildComponent(this);
    setVisible(!owner.reconnecting);
    if (lineComponent) lineComponent->addComponentListener(this);
    update();
}

PatchlineHandleComponent::~PatchlineHandleComponent() {
    if (lineComponent) lineComponent->removeComponentListener(this);
    // The canvas keeps a plain pointer to the active handle, which would dangle if it were not
    // cleared here.
    if (owner.getActivePatchlineHandleComponent() == this) owner.setActivePatchlineHandleComponent(nullptr);
}

// Takes the handle out of its cord's slot and hands ownership to the caller, so that it can
// outlive the cord, for instance while that is replaced. The result is null if the handle has no
// cord or no slot holds it. From then on getBox gives null and getIndex -1.
std::unique_ptr<PatchlineHandleComponent> PatchlineHandleComponent::detach() {
    std::unique_ptr<PatchlineHandleComponent> self;
    if (!lineComponent) return self;
    lineComponent->removeComponentListener(this);
    for (auto& slot : lineComponent->handles)
        if (slot.get() == this) self.reset(slot.release());
    lineComponent = nullptr;
    return self;
}

// The handle goes on at the same end of the cord drawn anew, replacing the one it had there.
void PatchlineHandleComponent::movePatchlineHandleComponentToThisLine(PatchlineComponent* line,
                                                                      std::unique_ptr<PatchlineHandleComponent> self) {
    // A handle passed in as self is destroyed on this return, so the caller must not use it
    // afterwards.
    if (!line) return;
    if (!self) self = detach();
    // Without ownership the handle can't be put into a slot, so it is left as it is.
    if (!self) return;
    lineComponent = line;
    line->addComponentListener(this);
    // Slot 0 is the outlet end and slot 1 the inlet end, as in updateCordHandles. The assignment
    // deletes any handle that was in the slot.
    line->handles[getIsOnOutletSide() ? 0 : 1] = std::move(self);
    update();
}

t_jbox* PatchlineHandleComponent::getBox() const {
    t_jpatchline* l = lineComponent ? lineComponent->line : nullptr;
    return !l ? nullptr : getIsOnOutletSide() ? jpatchline_get_box1(l) : jpatchline_get_box2(l);
}

long PatchlineHandleComponent::getIndex() const {
    t_jpatchline* l = lineComponent ? lineComponent->line : nullptr;
    return !l ? -1 : getIsOnOutletSide() ? jpatchline_get_outletnum(l) : jpatchline_get_inletnum(l);
}

// Also stores the centre, segment and colours that hitTest and paint use. Each early return leaves
// a zero size, which those two take as "not placed".
void PatchlineHandleComponent::getBoundsCanvasRelative(double& x, double& y, double& w, double& h) {
    x = y = w = h = 0;
    t_jpatchline* l = lineComponent ? lineComponent->line : nullptr;
    long points = l ? jpatchline_get_nummidpoints(l) + 2 : 0;
    if (!l || points < 2) return;
    // The inlet end is the cord's last point, however many it has now.
    if (!getIsOnOutletSide()) index = (int)points - 1;
    HandlePlacement p = placeCordHandle(cordPath(l), getIsOnOutletSide());
    if (!p.placed) return;
    centre = p.centre, segmentStart = p.segmentStart, segmentEnd = p.segmentEnd;
    fillColour = getIsOnOutletSide() ? juce::Colours::lightgreen.withAlpha(0.3f) : juce::Colours::red.withAlpha(0.3f);
    outlineColour = getIsOnOutletSide() ? juce::Colours::darkgreen : juce::Colours::darkred;
    // The square reaches 6 units from the centre, which leaves room for the circle of radius 3,
    // its outline and the hit radius of 4.
    x = centre.x - 6, y = centre.y - 6, w = h = 12;
}

bool PatchlineHandleComponent::hitTest(int x, int y) {
    if (getWidth() == 0) return false;
    double cx, cy;
    // The distance is measured in canvas units, so the target grows and shrinks with the zoom just
    // as the circle does.
    owner.componentPositionToCanvas(this, x, y, cx, cy);
    return std::hypot(cx - centre.x, cy - centre.y) <= kRadius + 1;
}

void PatchlineHandleComponent::paint(juce::Graphics& g, const juce::AffineTransform& t) {
    // A pressed handle is not drawn; mouseUp clears the flag and repaints.
    if (down || getWidth() == 0) return;
    int ox, oy;
    // The centre is in canvas coordinates, so the circle is built there, transformed, and then
    // shifted by where the canvas origin falls within this component.
    owner.canvasToComponentPosition(this, 0, 0, ox, oy);
    juce::Path circle;
    circle.addEllipse((float)(centre.x - kRadius), (float)(centre.y - kRadius), (float)(2 * kRadius), (float)(2 * kRadius));
    circle.applyTransform(t.followedBy(juce::AffineTransform::translation((float)ox, (float)oy)));
    g.setColour(over ? fillColour.withAlpha(1.0f) : fillColour);
    g.fillPath(circle);
    g.setColour(outlineColour);
    g.strokePath(circle, juce::PathStrokeType(1.0f));
}

void PatchlineHandleComponent::updateMouseCursor() {
    setMouseCursor(juce::ModifierKeys::getCurrentModifiers().isAltDown() ? juce::MouseCursor::CopyingCursor
                                                                         : juce::MouseCursor::NormalCursor);
}

// The handle speaks for its cord's end: the canvas takes its moves, presses, drags and
// releases as its own, knowing the end by the active handle.
namespace {
// Positions arrive relative to the handle, while the canvas methods are given them relative to its
// content component.
juce::MouseEvent onCanvas(PatcherComponent& c, const juce::MouseEvent& e) { return e.getEventRelativeTo(c.getContentComponent()); }
} // namespace

void PatchlineHandleComponent::mouseEnter(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    over = true;
    updateMouseCursor();
    owner.setActivePatchlineHandleComponent(this);
    repaint();
}

void PatchlineHandleComponent::mouseExit(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    over = false;
    // Another handle may have become the active one by now, and its claim must stand.
    if (owner.getActivePatchlineHandleComponent() == this) owner.setActivePatchlineHandleComponent(nullptr);
    repaint();
}

void PatchlineHandleComponent::mouseMove(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    updateMouseCursor();
    owner.canvasMouseMove(onCanvas(owner, e));
}

void PatchlineHandleComponent::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    down = true;
    repaint();
    juce::MouseEvent c = onCanvas(owner, e);
    owner.notePress(c);
    owner.canvasMouseDown(c);
}

void PatchlineHandleComponent::mouseDrag(const juce::MouseEvent& e) { KEL_UI_EVENT(Mouse); owner.gestureMouseDrag(onCanvas(owner, e)); }

void PatchlineHandleComponent::visibilityChanged() {
    // The cord may have changed while the handle was hidden, so it is placed afresh when it shows.
    if (isShowing()) update();
}

// The release may free this handle with its cord: nothing of it is touched afterwards.
void PatchlineHandleComponent::mouseUp(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    down = false;
    repaint();
    // Taken before the call, so that no member has to be read once the release is being handled.
    PatcherComponent& canvas = owner;
    canvas.gestureMouseUp(onCanvas(canvas, e));
}

// ---- cord selection's handles ----

PatchlineComponent::~PatchlineComponent() { delete watchpointDisplay.getComponent(); }

void setCordSelected(PatcherComponent& canvas, PatchlineComponent* lc, bool on) { canvas.selectLine(lc, on); }

// Keeps a pair of handles on a cord exactly while it is selected on an unlocked canvas; otherwise
// both are destroyed. Calling it again changes nothing, since a filled slot is left alone.
void updateCordHandles(PatcherComponent& canvas, PatchlineComponent* lc) {
    if (!lc) return;
    bool wanted = lc->isSelected() && !canvas.isLocked();
    // The index of the cord's last point: 1 for a straight cord, 3 for one with two bends.
    long last = jpatchline_get_nummidpoints(lc->line) + 1;
    if (!wanted) {
        lc->handles[0].reset(), lc->handles[1].reset();
        return;
    }
    // Each end that has none gets one (one may have come from a cord being re-attached).
    if (!lc->handles[0]) lc->handles[0] = std::make_unique<PatchlineHandleComponent>(canvas, lc, 0);
    if (!lc->handles[1]) lc->handles[1] = std::make_unique<PatchlineHandleComponent>(canvas, lc, (int)last);
}

void deselectAllCords(PatcherComponent& canvas) { canvas.deselectAllLines(); }

} // namespace kelview
