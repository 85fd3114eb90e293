// The canvas's side of snapping: which boxes count, the snapped move or size handed to
// the controller, and the guides shown and taken away.
#include "ui/view/overlays.h"
#include "ui/view/kel_uievent.h"

#include "kernel/kel_attr.h"
#include "patcher/kel_controller.h"
#include "prefs/kel_prefs.h"
#include "ui/widgets/popups/kel_bubbles.h"
#include "prefs/kel_translation.h"
#include "ui/view/canvaslisteners.h"

#include <algorithm>
#include <cmath>

namespace kelview {

namespace {

// One margin for the whole program. It is copied into each SnapQuery as the query is built, so a
// new value counts from the next snap on.
double s_boxsnapmargin = 2;

// No box and no description both give an empty string, so the result can go into a report without
// a null check.
const char* descriptionOf(t_jbox* b) {
    t_symbol* d = b ? object_attr_getsym(b, gensym("description")) : nullptr;
    return d ? d->s_name : "";
}

// Each box keeps one rectangle for patching and one for presentation. A gesture has to read and
// write through the same one, or a snap measured in one layout would be applied to the other.
t_symbol* rectAttrOf(const PatcherComponent& c) { return gensym(c.isPresentation() ? "presentation_rect" : "patching_rect"); }

// The comparisons include equality, so rectangles that only touch still meet: one from 0 to 10 and
// one that starts at 10 do.
bool meets(const t_rect& a, const t_rect& b) {
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

// The atoms point at the boxes themselves, and the vector has to stay alive for as long as the
// call that is given its data.
std::vector<t_atom> atomsOf(const std::vector<t_jbox*>& boxes) {
    std::vector<t_atom> atoms(boxes.size());
    for (size_t i = 0; i < boxes.size(); i++) atom_setobj(&atoms[i], boxes[i]);
    return atoms;
}

// Edges a sizing handle moves (handles numbered clockwise from the top left).
int flagsForSizingMode(int mode) {
    // Mode 0, the top left corner, gives left and top; mode 3, the right side, gives right alone.
    // A mode outside 0 to 7 gives no edges.
    int f = 0;
    if (mode == 0 || mode == 6 || mode == 7) f |= SnapLeft;
    if (mode == 0 || mode == 1 || mode == 2) f |= SnapTop;
    if (mode == 2 || mode == 3 || mode == 4) f |= SnapRight;
    if (mode == 4 || mode == 5 || mode == 6) f |= SnapBottom;
    return f;
}

} // namespace

double patchercomponent_getboxsnapmargin() { return s_boxsnapmargin; }
// A negative margin becomes 0, so the snap code can count on a margin that is not below zero.
void patchercomponent_setboxsnapmargin(double m) { s_boxsnapmargin = std::max(0.0, m); }

namespace {
t_kel_err boxsnapmargin_get(t_object*, t_attr*, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != KEL_ERR_NONE) return KEL_ERR_OUTOFMEM;
    *ac = 1;
    // The margin is held as a double but reported as a whole number, with halves rounded away from
    // zero: 2.5 reads as 3.
    atom_setlong(*av, (t_atom_long)std::lround(s_boxsnapmargin));
    return KEL_ERR_NONE;
}
t_kel_err boxsnapmargin_set(t_object*, t_attr*, long ac, t_atom* av) {
    // Anything but a number leaves the margin as it was, and the caller still gets no error. A
    // fraction is kept in full, though the getter rounds it.
    if (ac >= 1 && av && (atom_gettype(av) == A_LONG || atom_gettype(av) == A_FLOAT))
        patchercomponent_setboxsnapmargin(atom_getfloat(av));
    return KEL_ERR_NONE;
}
} // namespace

void patchercomponent_definepreferences() {
    preferences_define("patcher_boxsnapmargin", "long", "Box Snap Margin", "", "Patching", 0, (method)boxsnapmargin_get,
                       (method)boxsnapmargin_set, 0);
}

SizingPatcherComponentListener& PatcherComponent::getSizingListener() {
    // Made at the first request and kept, so the start rectangle, the guides and the bubble of a
    // gesture are found again by the calls that follow.
    if (!sizingListener) sizingListener = std::make_unique<SizingPatcherComponentListener>(*this);
    return *sizingListener;
}

SizingPatcherComponentListener::~SizingPatcherComponentListener() {
    // No fade here: the guides were made for this canvas and go at once with their owner.
    freeAlignmentGuides(false);
    freeAssistanceComponent();
}

void SizingPatcherComponentListener::makeAssistanceComponent() {
    // An earlier bubble is let go first, since only one can be reached through the pointer.
    freeAssistanceComponent();
    auto* b = new MyBubbleMessageComponent;
    b->setFadeTimes(0, 0);
    // The bubble is a window of its own, so it can reach past the canvas. It ignores clicks and
    // keys, so the drag under way keeps getting its events.
    b->addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks |
                    juce::ComponentPeer::windowIgnoresKeyPresses);
    bubble = b;
}

void SizingPatcherComponentListener::freeAssistanceComponent() {
    // The bubble is told to dispose of itself and is not deleted here. The pointer is cleared
    // right away, so no later report goes to a bubble that is on its way out.
    if (auto* b = dynamic_cast<MyBubbleMessageComponent*>(bubble.getComponent())) b->fadeOutAndDelete();
    bubble = nullptr;
}

juce::String SizingPatcherComponentListener::bubbleText() const {
    auto* b = dynamic_cast<MyBubbleMessageComponent*>(bubble.getComponent());
    return b ? b->getText() : juce::String();
}

// Beside the boxes, in screen pixels, 10 clear of them.
void SizingPatcherComponentListener::showAt(const std::vector<t_jbox*>& boxes, const std::string& text) {
    auto* b = dynamic_cast<MyBubbleMessageComponent*>(bubble.getComponent());
    if (!b || boxes.empty()) return;
    std::vector<t_atom> atoms = atomsOf(boxes);
    t_rect span{};
    // When the span can't be had the bubble stays where it was, with its old text.
    if (jpatcher_boxspan(owner.patcher, owner.view, (long)atoms.size(), atoms.data(), &span) != 0) return;
    int x0, y0, x1, y1;
    // Both corners are converted, not a corner and a size, so the screen size follows the zoom.
    // With corners at 100 and 180 the area below starts at 90 and is 100 wide, 10 clear on either
    // side.
    owner.canvasToScreen(span.x, span.y, x0, y0);
    owner.canvasToScreen(span.x + span.width, span.y + span.height, x1, y1);
    juce::Rectangle<int> r(x0 - 10, y0 - 10, std::max(0, x1 - x0 + 20), std::max(0, y1 - y0 + 20));
    b->showAt(r, juce::String::fromUTF8(text.c_str()));
}

// Gathers all that snapBoxes is asked with. refRect is the place being asked about, and flags say
// which edges may move.
SnapQuery SizingPatcherComponentListener::queryFor(const std::vector<t_jbox*>& boxes, t_jbox* ref, int flags, const t_rect& refRect) {
    SnapQuery q;
    q.ref = refRect;
    q.flags = flags;
    q.byMouse = byMouse;
    q.margin = s_boxsnapmargin;
    // The last argument is true only for a single box moved as a whole, not for a group or a
    // sizing.
    owner.getEffectiveSnapSettings(q.grid, q.objects, boxes.size() == 1 && (flags & SnapWhole));
    jpatcher_get_gridsize(owner.patcher, &q.gridX, &q.gridY);
    // The boxes being moved are left out, or they would line up with themselves.
    q.others = otherBoxes(boxes);
    // Cords are looked at only in the patching layout; in presentation the cord stays as SnapQuery
    // made it.
    if (ref && !owner.isPresentation()) q.cord = cordFor(boxes, ref, flags, refRect);
    return q;
}

// Only found tells whether there is a cord to snap to. A cord that is turned down for its distance
// leaves its coordinates filled in.
CordSnap SizingPatcherComponentListener::cordFor(const std::vector<t_jbox*>& boxes, t_jbox* ref, int flags,
                                                 const t_rect& refRect) const {
    CordSnap c;
    std::vector<t_atom> excl = atomsOf(boxes);
    // Sizing by the right edge keeps the first inlet or outlet out of it, by the left the last.
    long mode = (flags & SnapWhole) ? 0 : (flags & SnapRight) ? 3 : (flags & SnapLeft) ? 1 : 0;
    // An index still below zero after the call counts as no cord, even when the call reports
    // success.
    long index = -1, direction = 0;
    // The model measures the cord from where the box is now, and the snap asks about where it
    // would be: any downward cord is taken, and the threshold checked here.
    if (jpatcher_snapobjecttoconnection(owner.patcher, ref, (long)excl.size(), excl.data(), mode, 0, 1e9, &index, &c.nearX,
                                        &c.nearY, &direction, &c.farX, &c.farY) != 0 ||
        index < 0)
        return c;
    t_rect now{};
    jbox_get_rect_for_sym(ref, rectAttrOf(owner), &now);
    // The near end is shifted as far as the box would be, while the far end stays. If the box is
    // at 100 and the question is about 104, a near end at 110 becomes 114.
    c.nearX += refRect.x - now.x, c.nearY += refRect.y - now.y;
    // With the mouse a cord within the threshold is taken; otherwise only one that is already
    // exactly vertical passes.
    if (std::abs(c.farX - c.nearX) > (byMouse ? kSnapThreshold : 0)) return c;
    c.index = index;
    // Direction 1 means the cord meets the box at an inlet, anything else at an outlet, so index
    // and count refer to the same row.
    c.count = direction == 1 ? jbox_numinlets(ref) : jbox_numoutlets(ref);
    c.found = true;
    return c;
}

std::vector<t_rect> SizingPatcherComponentListener::otherBoxes(const std::vector<t_jbox*>& except) const {
    std::vector<t_rect> out;
    t_symbol* attr = rectAttrOf(owner);
    t_rect visible = owner.getVisibleCanvasRect();
    bool presentation = owner.isPresentation();
    // Frontmost first: the last object is drawn on top.
    for (t_jbox* b = jpatcher_get_lastobject(owner.patcher); b; b = jbox_get_prevobject(b)) {
        // Linear search is enough here, as the list holds just the boxes of the gesture.
        if (std::find(except.begin(), except.end(), b) != except.end() || jbox_get_hidden(b)) continue;
        if (presentation && !jbox_get_presentation(b)) continue;
        t_rect r{};
        if (jbox_get_rect_for_sym(b, attr, &r) != 0) continue;
        // With a visible width of 0 nothing is filtered by place, and every remaining box counts.
        if (visible.width > 0 && !meets(r, visible)) continue;
        out.push_back(r);
    }
    return out;
}

// The guides are built anew for each result, so a guide whose alignment no longer holds disappears
// with the next step.
void SizingPatcherComponentListener::showGuides(const SnapResult& r) {
    freeAlignmentGuides(false);
    if (r.vertical.shown)
        verticalGuide = std::make_unique<AlignmentGuideComponent>(owner, t_pt{r.vertical.x0, r.vertical.y0},
                                                                  t_pt{r.vertical.x1, r.vertical.y1});
    if (r.horizontal.shown)
        horizontalGuide = std::make_unique<AlignmentGuideComponent>(owner, t_pt{r.horizontal.x0, r.horizontal.y0},
                                                                    t_pt{r.horizontal.x1, r.horizontal.y1});
}

void SizingPatcherComponentListener::freeAlignmentGuides(bool fade) {
    for (auto* g : {&verticalGuide, &horizontalGuide}) {
        if (!*g) continue;
        if (fade && (*g)->isShowing()) juce::Desktop::getInstance().getAnimator().fadeOut(g->get(), PatcherComponent::s_boxfadetime);
        g->reset();
    }
}

// Has to come before movedBox and sizedBox: it sets byMouse, which decides the threshold and the
// reports, and the start rectangle that the reports measure from.
void SizingPatcherComponentListener::moveBoxBegin(bool mouse, t_jbox* ref) {
    // A hide still waiting from an earlier nudge would otherwise take away the guides of this
    // move.
    stopTimer();
    freeAlignmentGuides(false);
    byMouse = mouse;
    // Cleared first, so that without a reference box the start is zero and not left over from the
    // last gesture.
    start = t_rect{0, 0, 0, 0};
    if (ref) jbox_get_rect_for_sym(ref, rectAttrOf(owner), &start);
    if (preferences_getchar("layoutbubbles")) makeAssistanceComponent();
}

void SizingPatcherComponentListener::sizeBoxBegin(bool mouse, t_jbox* ref) { moveBoxBegin(mouse, ref); }

void SizingPatcherComponentListener::moveBoxEnd() {
    freeAssistanceComponent();
    // Without bubbles the report was in the clue window.
    if (!preferences_getchar("layoutbubbles")) clueClear();
    // After a mouse move the guides fade at once. After a nudge they stay for a while, until the
    // timer or the next begin takes them away.
    if (byMouse) freeAlignmentGuides(true);
    else startTimer(guideHideDelay);
}

// The start size is kept in the canvas's gesture and no guides are used, so only the bubble has to
// be prepared.
void SizingPatcherComponentListener::sizeOpenRectBegin() {
    if (preferences_getchar("layoutbubbles")) makeAssistanceComponent();
}

void SizingPatcherComponentListener::sizedOpenRect() {
    const auto& g = owner.gesture;
    const t_rect& s = g.openRectStart;
    t_rect now = owner.patcher->openrect;
    // In device mode the width has its own place in the patcher; the height still comes from the
    // open rectangle.
    if (g.openRectDeviceMode) now.width = owner.patcher->devicewidth;
    std::string text = openRectReport(now.width, now.height, s.width, s.height, g.openRectSizingWidth,
                                      g.openRectSizingHeight, g.openRectDeviceMode);
    auto* b = dynamic_cast<MyBubbleMessageComponent*>(bubble.getComponent());
    if (!b) {
        clueWriteText(str_tr("Initial Window Size"), text.c_str());
        return;
    }
    // Beside the 100-unit square at the rectangle's lower right corner.
    double x = std::max(0.0, now.width - 100), y = std::max(0.0, now.height - 100);
    // A rectangle of 640 by 480 gives the square from 540, 380 to 640, 480. One only 60 wide gives
    // 0 to 60, as the square is cut to fit.
    int x0, y0, x1, y1;
    owner.canvasToScreen(x, y, x0, y0);
    owner.canvasToScreen(x + std::min(100.0, now.width), y + std::min(100.0, now.height), x1, y1);
    b->showAt(juce::Rectangle<int>(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)), juce::String::fromUTF8(text.c_str()));
}

void SizingPatcherComponentListener::sizeOpenRectEnd() {
    if (preferences_getchar("layoutbubbles")) freeAssistanceComponent();
    else clueClear();
}

void SizingPatcherComponentListener::timerCallback() {
    KEL_UI_EVENT(Async);
    // A toolkit timer repeats until it is stopped, and the guides are to be hidden once.
    stopTimer();
    freeAlignmentGuides(true);
}

// The boxes are already where the mouse put them. The snap is worked out for the reference box and
// added as a correction to all of them.
void SizingPatcherComponentListener::movedBox(const std::vector<t_jbox*>& boxes, t_jbox* ref, bool snapX, bool snapY) {
    t_object* ctl = jpatcher_get_controller(owner.patcher);
    if (boxes.empty() || !ctl) return;
    if (!ref) ref = boxes.front();
    t_symbol* attr = rectAttrOf(owner);
    t_rect r{};
    jbox_get_rect_for_sym(ref, attr, &r);
    SnapResult s = snapBoxes(queryFor(boxes, ref, SnapLeft | SnapTop | SnapWhole, r));
    // An axis the move is kept off stays where the mouse put it.
    if (!snapX) s.dL = s.dR = 0, s.vertical.shown = false;
    if (!snapY) s.dT = s.dB = 0, s.horizontal.shown = false;
    if (s.apply && (s.dL != 0 || s.dT != 0)) {
        std::vector<t_atom> atoms = atomsOf(boxes);
        // All boxes shift by the same amount, which keeps their spacing: with dL at -3 a box at
        // 103 goes to 100 and its neighbour at 153 to 150.
        jpatchercontroller_moveboxes(ctl, (long)atoms.size(), atoms.data(), attr, s.dL, s.dT);
    }
    showGuides(s);
    if (byMouse) {
        // Read again after the move, so the report gives the snapped place.
        t_rect now{};
        jbox_get_rect_for_sym(ref, attr, &now);
        std::string text = moveReport(descriptionOf(ref), boxes.size() == 1, now.x, now.y, start.x, start.y);
        if (bubble) showAt(boxes, text);
        else clueWriteText(str_tr(boxes.size() == 1 ? "Move Object" : "Move Objects"), text.c_str());
    }
}

// Shows what a nudge has lined up with but moves nothing: the snap result goes to the guides
// alone.
void SizingPatcherComponentListener::nudged(const std::vector<t_jbox*>& boxes) {
    if (boxes.empty()) return;
    // Passing false makes a cord count only when exactly straight, and makes moveBoxEnd leave the
    // guides up for a while.
    moveBoxBegin(false);
    t_rect r{};
    jbox_get_rect_for_sym(boxes.front(), rectAttrOf(owner), &r);
    showGuides(snapBoxes(queryFor(boxes, boxes.front(), SnapLeft | SnapTop | SnapWhole, r)));
    moveBoxEnd();
}

void SizingPatcherComponentListener::sizedBox(const std::vector<t_jbox*>& boxes, t_jbox* ref, int mode) {
    t_object* ctl = jpatcher_get_controller(owner.patcher);
    if (boxes.empty() || !ctl) return;
    if (!ref) ref = boxes.front();
    t_symbol* attr = rectAttrOf(owner);
    t_rect r{};
    jbox_get_rect_for_sym(ref, attr, &r);
    // Only the edges under the handle may snap; the others are not in the flags.
    SnapResult s = snapBoxes(queryFor(boxes, ref, flagsForSizingMode(mode), r));
    showGuides(s);
    if (s.apply) applySize(ctl, boxes, attr, s);
    t_rect now{};
    // The size is read back, as a box may refuse to grow or be held to the smallest size.
    jbox_get_rect_for_sym(ref, attr, &now);
    std::string text = sizeReport(descriptionOf(ref), boxes.size() == 1, jbox_get_growboth(ref), now.width, now.height,
                                  start.width, start.height);
    if (bubble) showAt(boxes, text);
    else clueWriteText(str_tr(boxes.size() == 1 ? "Size Object" : "Size Objects"), text.c_str());
}

void SizingPatcherComponentListener::applySize(t_object* ctl, const std::vector<t_jbox*>& boxes, t_symbol* attr,
                                               const SnapResult& s) {
    // Edge shifts become a change of size. A left edge moved by -4 with the right one still gives
    // dw 4, and x goes 4 to the left, so the right edge stays in place.
    double dw = s.dR - s.dL, dh = s.dB - s.dT;
    for (t_jbox* b : boxes) {
        t_rect n{};
        if (jbox_get_rect_for_sym(b, attr, &n) != 0) continue;
        n.x += s.dL, n.y += s.dT;
        if (!jbox_get_nogrow(b)) {
            if (jbox_get_growboth(b)) n.width += dw, n.height += dh;
            else if (jbox_get_growy(b) && n.width > 0 && n.height > 0) {
                // Proportional boxes follow the larger change.
                double k = std::abs(dw) >= std::abs(dh) ? (n.width + dw) / n.width : (n.height + dh) / n.height;
                // A box of 100 by 50 with dw 10 and dh 2 gets the factor 1.1 from its width and
                // becomes 110 by 55.
                n.width *= k, n.height *= k;
            } else n.width += dw;
        }
        // Shrinking stops at 1 in both directions, so no box gets an empty or turned-over
        // rectangle.
        n.width = std::max(1.0, n.width), n.height = std::max(1.0, n.height);
        t_atom a;
        atom_setobj(&a, b);
        jpatchercontroller_setboxrect(ctl, 0, &a, attr, &n);
    }
}

} // namespace kelview
