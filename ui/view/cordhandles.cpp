// The end handles of a selected cord: placed just inside each end of the drawn path, and
// dragged onto another box's inlet (or outlet) to re-attach that end in one undo step.
#include "ui/view/overlays.h"

#include "patcher/kel_controller.h"

#include <algorithm>
#include <cmath>

namespace kelview {

namespace {
constexpr double kSegment = 6, kRadius = 3;

juce::Point<float> along(const juce::Path& p, double d) { return p.getPointAlongPath((float)d); }
t_pt pt(juce::Point<float> p) { return t_pt{p.x, p.y}; }
} // namespace

juce::Path cordPath(t_jpatchline* l) {
    juce::Path p;
    const t_jpatchline_pathelem* e = nullptr;
    long n = l ? jpatchline_getpath(l, &e) : 0;
    bool started = false;
    for (long i = 0; e && i < n; i++) {
        const t_jpatchline_pathelem& q = e[i];
        if (q.type == JPATCHLINE_PATH_MOVE) p.startNewSubPath((float)q.x1, (float)q.y1), started = true;
        else if (q.type == JPATCHLINE_PATH_LINE && started) p.lineTo((float)q.x1, (float)q.y1);
        else if (q.type == JPATCHLINE_PATH_CURVE && started)
            p.cubicTo((float)q.x1, (float)q.y1, (float)q.x2, (float)q.y2, (float)q.x3, (float)q.y3);
    }
    return p;
}

HandlePlacement placeCordHandle(const juce::Path& path, bool outletSide) {
    HandlePlacement h;
    if (path.isEmpty()) return h;
    double L = path.getLength();
    // A short cord has its handles pulled towards its ends, at worst right on them.
    double d = L >= 17.4 ? 3.6 : std::max(-3.0, (L - 12) / 2);
    if (d >= 0) {
        double s = outletSide ? d : L - d - kSegment;
        h.segmentStart = pt(along(path, s));
        h.segmentEnd = pt(along(path, s + kSegment));
    } else if (outletSide) {
        t_pt e = pt(along(path, 0));
        h.segmentStart = {e.x, e.y + d};
        h.segmentEnd = {e.x, e.y + d + kSegment};
    } else {
        t_pt e = pt(along(path, L));
        h.segmentEnd = {e.x, e.y - d};
        h.segmentStart = {e.x, e.y - d - kSegment};
    }
    double dx = h.segmentEnd.x - h.segmentStart.x, dy = h.segmentEnd.y - h.segmentStart.y, len = std::hypot(dx, dy);
    h.centre = len > 0 ? t_pt{h.segmentStart.x + dx * kRadius / len, h.segmentStart.y + dy * kRadius / len} : h.segmentStart;
    h.placed = true;
    return h;
}

// ---- the handle ----

PatchlineHandleComponent::PatchlineHandleComponent(PatcherComponent& o, PatchlineComponent* line, int i)
    : ZoomableComponent(o.zoom), owner(o), lineComponent(line), index(i) {
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    // Handles made while a cord end is being re-attached stay hidden until it lands.
    owner.getHideWhenDraggingLayer()->addChildComponent(this);
    setVisible(!owner.reconnecting);
    if (lineComponent) lineComponent->addComponentListener(this);
    update();
}

PatchlineHandleComponent::~PatchlineHandleComponent() {
    if (down) owner.reconnecting = false;   // a handle going mid-drag ends the re-attaching
    if (lineComponent) lineComponent->removeComponentListener(this);
}

t_jbox* PatchlineHandleComponent::getBox() const {
    t_jpatchline* l = lineComponent ? lineComponent->line : nullptr;
    return !l ? nullptr : getIsOnOutletSide() ? jpatchline_get_box1(l) : jpatchline_get_box2(l);
}

long PatchlineHandleComponent::getIndex() const {
    t_jpatchline* l = lineComponent ? lineComponent->line : nullptr;
    return !l ? -1 : getIsOnOutletSide() ? jpatchline_get_outletnum(l) : jpatchline_get_inletnum(l);
}

void PatchlineHandleComponent::getBoundsCanvasRelative(double& x, double& y, double& w, double& h) {
    x = y = w = h = 0;
    t_jpatchline* l = lineComponent ? lineComponent->line : nullptr;
    long points = l ? jpatchline_get_nummidpoints(l) + 2 : 0;
    if (!l || index >= points) return;
    HandlePlacement p = placeCordHandle(cordPath(l), getIsOnOutletSide());
    if (!p.placed) return;
    centre = p.centre, segmentStart = p.segmentStart, segmentEnd = p.segmentEnd;
    fillColour = getIsOnOutletSide() ? juce::Colours::lightgreen.withAlpha(0.3f) : juce::Colours::red.withAlpha(0.3f);
    outlineColour = getIsOnOutletSide() ? juce::Colours::darkgreen : juce::Colours::darkred;
    x = centre.x - 6, y = centre.y - 6, w = h = 12;
}

bool PatchlineHandleComponent::hitTest(int x, int y) {
    if (getWidth() == 0) return false;
    double cx, cy;
    owner.componentPositionToCanvas(this, x, y, cx, cy);
    return std::hypot(cx - centre.x, cy - centre.y) <= kRadius + 1;
}

void PatchlineHandleComponent::paint(juce::Graphics& g, const juce::AffineTransform& t) {
    if (down || getWidth() == 0) return;
    int ox, oy;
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

void PatchlineHandleComponent::mouseEnter(const juce::MouseEvent&) {
    over = true;
    updateMouseCursor();
    repaint();
}

void PatchlineHandleComponent::mouseExit(const juce::MouseEvent&) {
    over = false;
    repaint();
}

void PatchlineHandleComponent::mouseMove(const juce::MouseEvent&) { updateMouseCursor(); }

void PatchlineHandleComponent::mouseDown(const juce::MouseEvent& e) {
    down = true;
    owner.reconnecting = true;
    copyAtPress = e.mods.isAltDown();
    repaint();
}

void PatchlineHandleComponent::visibilityChanged() {
    if (isShowing()) update();
}

void PatchlineHandleComponent::mouseUp(const juce::MouseEvent& e) {
    down = false;
    owner.reconnecting = false;
    repaint();
    t_jpatchline* l = lineComponent ? lineComponent->line : nullptr;
    PatcherComponent& canvas = owner;
    t_object* ctl = jpatcher_get_controller(canvas.patcher);
    if (!l || !ctl || canvas.isLocked()) return;
    double x, y;
    canvas.componentPositionToCanvas(e.eventComponent, e.x, e.y, x, y);
    bool outletSide = getIsOnOutletSide(), copy = copyAtPress || e.mods.isAltDown();
    t_jbox *src = jpatchline_get_box1(l), *dst = jpatchline_get_box2(l);
    long outlet = jpatchline_get_outletnum(l), inlet = jpatchline_get_inletnum(l);
    // The end lands on an inlet (or, for the outlet end, an outlet) under the release.
    t_jbox* target = nullptr;
    long targetIndex = -1;
    for (auto& [b, bc] : canvas.boxComponentTable) {
        long hit = 0, i = -1;
        if (jbox_hittest(b, canvas.view, 0, &hit, &i, x, y) != 0) continue;
        if (hit == (outletSide ? JBOX_HIT_OUTLET : JBOX_HIT_INLET)) {
            target = b, targetIndex = i;
            break;
        }
    }
    if (!target) return;
    (outletSide ? src : dst) = target;
    (outletSide ? outlet : inlet) = targetIndex;
    if (src == dst || jpatcher_getpatchline(canvas.patcher, src, outlet, dst, inlet) ||
        !jbox_outletcanconnecttoinlet(dst, src, outlet, inlet))
        return;
    t_atom a;
    atom_setobj(&a, l);
    jpatchercontroller_setpatcherview(ctl, canvas.view);
    jpatchercontroller_begintransaction_localized(ctl, gensym("connect"));
    // Removing the cord deletes this handle: nothing of it is touched from here on.
    if (!copy) jpatchercontroller_removelines(ctl, 1, &a);
    jpatchercontroller_connectobjects(ctl, src, outlet, dst, inlet, nullptr);
    jpatchercontroller_endtransaction(ctl);
    jpatchercontroller_setpatcherview(ctl, nullptr);
    if (copy) deselectAllCords(canvas);
    if (t_jpatchline* made = jpatcher_getpatchline(canvas.patcher, src, outlet, dst, inlet))
        setCordSelected(canvas, canvas.patchlineComponentFromLine(made), true);
}

// ---- cord selection's handles ----

PatchlineComponent::~PatchlineComponent() = default;

void setCordSelected(PatcherComponent& canvas, PatchlineComponent* lc, bool on) { canvas.selectLine(lc, on); }

void updateCordHandles(PatcherComponent& canvas, PatchlineComponent* lc) {
    if (!lc) return;
    bool wanted = lc->isSelected() && !canvas.isLocked();
    long last = jpatchline_get_nummidpoints(lc->line) + 1;
    if (!wanted) lc->handles[0].reset(), lc->handles[1].reset();
    else if (!lc->handles[0]) {
        lc->handles[0] = std::make_unique<PatchlineHandleComponent>(canvas, lc, 0);
        lc->handles[1] = std::make_unique<PatchlineHandleComponent>(canvas, lc, (int)last);
    }
}

void deselectAllCords(PatcherComponent& canvas) { canvas.deselectAllLines(); }

} // namespace kelview
