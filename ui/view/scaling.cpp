// The scaling frame around a group of boxes: its handles, the mapping of every box from
// the frame at the press into the dragged frame, and one undo step for the whole drag.
#include "ui/view/overlays.h"
#include "ui/view/kel_uievent.h"

#include "kernel/kel_attr.h"
#include "patcher/kel_controller.h"
#include "prefs/kel_prefs.h"
#include "ui/widgets/popups/kel_bubbles.h"
#include "prefs/kel_translation.h"
#include "ui/view/canvaslisteners.h"
#include "ui/view/kel_mousegesture.h"
#include "ui/view/kel_viewcommands.h"

#include <algorithm>

namespace kelview {

// A box's top left corner keeps its relative place in the frame; a start frame of no width or
// height uses a factor of 1 there, so nothing divides by zero. With f0 {100, 100, 200, 100}, f 300
// wide from the same corner and a box {200, 120, 50, 20}, kx is 1.5 and the box lands at x 250.
t_rect scaleBoxRect(const t_rect& s, const t_rect& f0, const t_rect& f, bool scaleSize, BoxGrowth growth) {
    double kx = f0.width > 0 ? f.width / f0.width : 1, ky = f0.height > 0 ? f.height / f0.height : 1;
    t_rect r{f.x + (s.x - f0.x) * kx, f.y + (s.y - f0.y) * ky, s.width, s.height};
    if (!scaleSize || growth == BoxGrowth::None) return r;
    // The right edge is mapped too and the width is what lies between: (250 - 100) * 1.5 + 100 =
    // 325, less 250, gives 75 for the box that was 50 wide.
    r.width = f.x + (s.x + s.width - f0.x) * kx - r.x;
    switch (growth) {
    case BoxGrowth::Square: r.height = r.width; break;
    // The height follows the width in proportion, 20 becoming 30 when 50 becomes 75. A box without
    // width keeps its height, as there is no ratio to take.
    case BoxGrowth::WidthOnly: r.height = s.width > 0 ? s.height * r.width / s.width : s.height; break;
    default: r.height = f.y + (s.y + s.height - f0.y) * ky - r.y; break;
    }
    return r;
}

namespace {

t_symbol* rectAttrOf(const PatcherComponent& c) { return gensym(c.isPresentation() ? "presentation_rect" : "patching_rect"); }

// The order of the tests decides: a box that may not grow stays so whatever else it says, and one
// that answers to both growboth and growy counts as Both, not Square.
BoxGrowth growthOf(t_jbox* b) {
    if (jbox_get_nogrow(b)) return BoxGrowth::None;
    if (jbox_get_growboth(b)) return BoxGrowth::Both;
    if (jbox_get_growy(b)) return BoxGrowth::Square;
    return BoxGrowth::WidthOnly;
}

std::vector<t_atom> atomsOf(const std::vector<t_jbox*>& boxes) {
    std::vector<t_atom> atoms(boxes.size());
    for (size_t i = 0; i < boxes.size(); i++) atom_setobj(&atoms[i], boxes[i]);
    return atoms;
}

} // namespace

// Push space ignores the list and gathers its own boxes. The other modes take the list, or the
// canvas's selection when it is null or empty. The frame joins its layer first, because
// updateBoxes refreshes the bounds only for a component that has a parent.
BoxScalingComponent::BoxScalingComponent(PatcherComponent* o, Mode mode, long count, t_atom* list)
    : ZoomableComponent(o->zoom), owner(o), scaleMode(mode) {
    if (scaleMode == PushSpace) {
        // A small square where the canvas was last pressed marks the corner to push from.
        owner->patchingToolsLayer.addAndMakeVisible(this);
        rect = t_rect{owner->mouseDownPosition.x, owner->mouseDownPosition.y, 20, 20};
        // This must follow the setting of rect, whose corner decides which boxes are taken.
        selectObjectsBelowAndToTheRight();
    } else {
        owner->getHideWhenDraggingLayer()->addAndMakeVisible(this);
        if (count > 0 && list) updateBoxes(count, list);
        else {
            std::vector<t_jbox*> selected;
            for (BoxComponent* bc : owner->selectedBoxes) selected.push_back(bc->box);
            std::vector<t_atom> atoms = atomsOf(selected);
            updateBoxes((long)atoms.size(), atoms.data());
        }
    }
    updateComponentBounds();
}

namespace {
// The patcher allocates the array of atoms and it is released here, so the caller gets plain
// pointers to cords it does not own. No boxes, a failed call or no result all give an empty list.
std::vector<t_jpatchline*> fullyConnectedLines(t_jpatcher* p, const std::vector<t_jbox*>& boxes) {
    std::vector<t_jpatchline*> out;
    std::vector<t_atom> atoms = atomsOf(boxes);
    long n = 0;
    t_atom* found = nullptr;
    if (atoms.empty() || jpatcher_getfullyconnectedlines(p, (long)atoms.size(), atoms.data(), &n, &found) != 0 || !found)
        return out;
    for (long i = 0; i < n; i++)
        if (auto* l = (t_jpatchline*)atom_getobj(found + i)) out.push_back(l);
    sysmem_freeptr(found);
    return out;
}
} // namespace

// Push space's own choice of boxes: it walks the whole patcher, fills boxes and lines for the
// drag, and then makes the same boxes the canvas's selection, so that what will move is also what
// shows as selected.
void BoxScalingComponent::selectObjectsBelowAndToTheRight() {
    boxes.clear();
    for (t_jbox* b = jpatcher_get_firstobject(owner->patcher); b; b = jbox_get_nextobject(b)) {
        t_rect r{};
        if (jbox_get_rect_for_view(b, owner->view, &r) != 0) continue;
        // A box counts while the square's corner is not past 66 percent of its width and height. A
        // box at x 100 that is 50 wide is taken for a corner up to x 133, so one that begins
        // slightly left of or above the corner still goes along.
        if (rect.x <= r.x + 0.66 * r.width && rect.y <= r.y + 0.66 * r.height) boxes.push_back(b);
    }
    lines = fullyConnectedLines(owner->patcher, boxes);
    std::vector<t_atom> atoms = atomsOf(boxes);
    owner->setSelectedBoxes((long)atoms.size(), atoms.data());
}

namespace {
// The bubble deletes itself after this call, and the pointer is cleared at once, so the release
// and the destructor can both come here. A bubble already gone reads as null and is passed over.
void freeBubble(juce::Component::SafePointer<juce::Component>& b) {
    if (auto* m = dynamic_cast<MyBubbleMessageComponent*>(b.getComponent())) m->fadeOutAndDelete();
    b = nullptr;
}
} // namespace

// The bubble is a desktop window of its own, owned by nobody here; the member only watches it. It
// ignores clicks and keys so that it cannot take them from the drag beneath it, and without fade
// times it follows each step at once.
void BoxScalingComponent::makeScaleAssistanceComponent() {
    auto* m = new MyBubbleMessageComponent;
    m->setFadeTimes(0, 0);
    m->addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks |
                    juce::ComponentPeer::windowIgnoresKeyPresses);
    assistanceBubble = m;
}

// The frame's change beside it: its offset for a move, its size in percent for a scale.
void BoxScalingComponent::report(bool moving, bool sizes) {
    // A start width of 200 that is now 250 reports 125 percent. A start of zero reports 100, in
    // line with the factor of 1 that the mapping uses for it.
    double wp = startRect.width > 0 ? 100 * rect.width / startRect.width : 100;
    double hp = startRect.height > 0 ? 100 * rect.height / startRect.height : 100;
    std::string numbers = scaleReport(moving, rect.x - startRect.x, rect.y - startRect.y, wp, hp);
    // Without bubbles the clue window carries the report.
    if (!preferences_getchar("layoutbubbles")) {
        reportedInClue = true;
        clueWriteText(str_tr(scaleLabel(moving, sizes, false)), numbers.c_str());
        return;
    }
    // Made at the first report of a drag and reused for the following steps, until the release
    // lets it go.
    if (!assistanceBubble) makeScaleAssistanceComponent();
    auto* m = dynamic_cast<MyBubbleMessageComponent*>(assistanceBubble.getComponent());
    if (!m) return;
    std::string text = std::string(scaleLabel(moving, sizes, true)) + ": " + numbers;
    int x0, y0, x1, y1;
    owner->canvasToScreen(rect.x, rect.y, x0, y0);
    owner->canvasToScreen(rect.x + rect.width, rect.y + rect.height, x1, y1);
    // The bubble is placed around the frame on the screen, 10 pixels wider on each side. The two
    // corners are converted separately, so the zoom is already in them, and the size is held at
    // zero or more.
    m->showAt(juce::Rectangle<int>(x0 - 10, y0 - 10, std::max(0, x1 - x0 + 20), std::max(0, y1 - y0 + 20)),
              juce::String::fromUTF8(text.c_str()));
}

// A frame may go in the middle of a drag. Whichever undo transaction the drag opened is closed
// here, the canvas's through endGroupMove or the frame's own below it; left open, it would take in
// later edits.
BoxScalingComponent::~BoxScalingComponent() {
    freeBubble(assistanceBubble);
    endGroupMove();
    if (transactionOpen)
        if (t_object* ctl = jpatcher_get_controller(owner->patcher)) jpatchercontroller_endtransaction(ctl);
}

// The bend points as they are now, once per drag: every step maps from these.
void BoxScalingComponent::initMidpoints() {
    freeMidpoints();
    static t_symbol* const midpoints_ = gensym("midpoints");
    for (t_jpatchline* l : lines) {
        // The count is of numbers, two for each bend point: a cord with 3 points has n = 6.
        long n = 2 * jpatchline_get_nummidpoints(l);
        std::vector<double> v((size_t)n);
        // A cord whose points cannot be read in full is recorded with none, and mapMidpoints then
        // leaves it alone.
        if (n > 0 && object_attr_getdouble_array(l, midpoints_, n, v.data()) != n) v.clear(), n = 0;
        // Each cord gets an entry, even an empty one, because the counts and points are found by
        // the cord's index in lines.
        midpointCounts.push_back(n);
        midpoints.push_back(std::move(v));
        largestMidpointCount = std::max(largestMidpointCount, n);
    }
    // One buffer sized for the longest cord serves all of them, so the steps of a drag need no
    // allocation.
    midpointScratch.resize((size_t)largestMidpointCount);
}

void BoxScalingComponent::freeMidpoints() {
    midpointCounts.clear();
    midpoints.clear();
    largestMidpointCount = 0;
    midpointScratch.clear();
}

// Each bend point maps from the frame at the press into the frame now, as the boxes do.
void BoxScalingComponent::mapMidpoints(const t_rect& f) {
    double kx = startRect.width > 0 ? f.width / startRect.width : 1, ky = startRect.height > 0 ? f.height / startRect.height : 1;
    // The stored points are read and not changed, so the result of a step depends on the frame
    // alone and not on the steps before it.
    for (size_t i = 0; i < lines.size() && i < midpoints.size(); i++) {
        long n = midpointCounts[i];
        if (n < 2) continue;
        for (long k = 0; k + 1 < n; k += 2) {
            atom_setfloat(&midpointScratch[(size_t)k], f.x + (midpoints[i][(size_t)k] - startRect.x) * kx);
            atom_setfloat(&midpointScratch[(size_t)k + 1], f.y + (midpoints[i][(size_t)k + 1] - startRect.y) * ky);
        }
        // The length passed is the number of atoms, x and y counted apart. The scratch buffer may
        // be longer, with values of another cord behind the first n.
        jpatchline_setmidpoints(lines[i], n, midpointScratch.data());
    }
}

// The list replaces the boxes, and the cords are looked up anew to match them. Null objects are
// dropped. The frame's rectangle is cleared because it belonged to the old boxes;
// getBoundsCanvasRelative measures it again from the new ones.
void BoxScalingComponent::updateBoxes(long count, t_atom* list) {
    if (scaleMode == PushSpace) return;
    boxes.clear();
    for (long i = 0; i < count; i++)
        if (t_jbox* b = (t_jbox*)atom_getobj(list + i)) boxes.push_back(b);
    lines = fullyConnectedLines(owner->patcher, boxes);
    rect = t_rect{0, 0, 0, 0};
    if (getParentComponent()) updateComponentBounds();
}

void BoxScalingComponent::setWantsRectangles(bool on) {
    if (on == wantsRectangles) return;
    wantsRectangles = on;
    repaint();
}

// Besides answering, this refreshes rect from the span of the boxes, which the handles, the report
// and the next press then read. Push space has a rectangle of its own that must not be overwritten
// by that span. With no boxes, or when the span fails, the answer is an empty rectangle without a
// margin.
void BoxScalingComponent::getBoundsCanvasRelative(double& x, double& y, double& w, double& h) {
    if (scaleMode != PushSpace) {
        std::vector<t_atom> atoms = atomsOf(boxes);
        t_rect span{};
        if (atoms.empty() || jpatcher_boxspan(owner->patcher, owner->view, (long)atoms.size(), atoms.data(), &span) != 0) {
            x = y = w = h = 0;
            return;
        }
        rect = span;
    }
    // The component is larger than the frame by the margin on all sides, which leaves room for
    // handles that straddle the edge. paint and sizingModeForPosition take the same margin off
    // again.
    x = rect.x - margin, y = rect.y - margin, w = rect.width + 2 * margin, h = rect.height + 2 * margin;
}

// The handles are numbered clockwise from the top left corner: even numbers are corners, 1 and 5
// the top and bottom, 3 and 7 the right and left sides. Positions count from the frame's corner,
// so in a frame of 100 by 60 handle 3 is centred on (100, 30). Another number gives an empty
// rectangle.
juce::Rectangle<double> BoxScalingComponent::getRectangleBounds(int mode) const {
    double w = rect.width, h = rect.height;
    const double px[] = {0, w / 2, w, w, w, std::round(w / 2), 0, 0};
    const double py[] = {0, 0, 0, std::round(h / 2), h, h, h, h / 2};
    if (mode < 0 || mode > 7) return {};
    return {px[mode] - handleSize / 2, py[mode] - handleSize / 2, handleSize, handleSize};
}

// Pixels are divided by the zoom and the margin is taken off to reach the handles' coordinates.
// Handles are tried before the body, the lowest number first where small frames make them overlap.
// 8 stands for the body, which moves the group, and 9 for nothing to grab.
int BoxScalingComponent::sizingModeForPosition(int x, int y) {
    double z = owner->getZoomFactor();
    double fx = x / z - margin, fy = y / z - margin;
    if (wantsRectangles)
        for (int m = 0; m < 8; m++)
            if (getRectangleBounds(m).contains(fx, fy)) return m;
    return allowMoveSizingMode && getLocalBounds().contains(x, y) ? 8 : 9;
}

void BoxScalingComponent::mouseMove(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    using C = juce::MouseCursor;
    switch (sizingModeForPosition(e.x, e.y)) {
    case 0: case 4: setMouseCursor(C::TopLeftCornerResizeCursor); break;
    case 2: case 6: setMouseCursor(C::TopRightCornerResizeCursor); break;
    case 1: case 5: setMouseCursor(C::UpDownResizeCursor); break;
    case 3: case 7: setMouseCursor(C::LeftRightResizeCursor); break;
    case 8: setMouseCursor(C::DraggingHandCursor); break;
    default: break;
    }
}

void BoxScalingComponent::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    // The event may come from another component, so the point is converted to this one before the
    // test.
    grabbedMode = sizingModeForPosition(e.getEventRelativeTo(this).x, e.getEventRelativeTo(this).y);
    // The frame and the press stay fixed until the release, and every step is worked out from
    // them, so rounding cannot add up. No undo step is opened yet: a click without a drag leaves
    // none.
    startRect = rect;
    owner->componentPositionToCanvas(e.eventComponent, e.x, e.y, pressX, pressY);
    lastX = pressX, lastY = pressY;
}

// Runs at the first step that sizes the frame. It opens the undo transaction and stores what the
// later steps map from. Without a controller transactionOpen stays false, and mouseDrag goes no
// further.
void BoxScalingComponent::begin() {
    t_object* ctl = jpatcher_get_controller(owner->patcher);
    if (!ctl) return;
    jpatchercontroller_begintransaction_localized(ctl, gensym(boxes.size() == 1 ? "scalebox" : "scaleboxes"));
    transactionOpen = true;
    dragging = true;
    starts.clear();
    t_symbol* attr = rectAttrOf(*owner);
    for (t_jbox* b : boxes) {
        Start s{b, {}, 0};
        // A box without a rectangle in the current view has nothing to map and is left out of the
        // drag.
        if (jbox_get_rect_for_sym(b, attr, &s.r) != 0) continue;
        // These boxes scale their text along with their width, so the font size is saved for undo
        // before it changes. In the others it stays 0, which tells mouseDrag to leave the font
        // alone.
        if (growthOf(b) == BoxGrowth::WidthOnly) {
            s.fontsize = jbox_get_fontsize(b);
            jpatchercontroller_saveattr(ctl, b, gensym("fontsize"));
        }
        starts.push_back(s);
    }
    initMidpoints();
    std::vector<t_atom> cords(lines.size());
    for (size_t i = 0; i < lines.size(); i++) atom_setobj(&cords[i], lines[i]);
    // The undo half must be saved before the first mapMidpoints moves the points; mouseUp saves
    // the redo half once they have arrived.
    if (!cords.empty()) jpatchercontroller_savelinemidpoints(ctl, UNDO_LIST_UNDO, (long)cords.size(), cords.data());
    repaint();
}

void BoxScalingComponent::mouseDrag(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (grabbedMode == 9 || !e.mouseWasDraggedSinceMouseDown()) return;
    t_object* ctl = jpatcher_get_controller(owner->patcher);
    if (!ctl || owner->isLocked()) return;
    double x, y;
    owner->componentPositionToCanvas(e.eventComponent, e.x, e.y, x, y);
    // The offset is counted from the press, not from the last step.
    double dx = x - pressX, dy = y - pressY;
    bool moving = grabbedMode == 8 || scaleMode == PushSpace, scaled = false;
    if (moving) {
        // The group moves as dragged boxes do (their cords' bend points along), in one step.
        if (!dragging) {
            std::vector<t_atom> atoms = atomsOf(boxes);
            if (atoms.empty()) return;
            dragging = movingGroup = true;
            // The canvas opens this transaction in its own gesture, not in transactionOpen, which
            // is why movingGroup is kept apart and endGroupMove closes it.
            owner->beginMoveBoxes((long)atoms.size(), atoms.data(), scaleMode == PushSpace ? "move" : "scale", true);
            repaint();
        }
        owner->moveBoxes(dx, dy);
        if (scaleMode == PushSpace) {
            // No span is measured in push space, so the square is carried along by hand. Grabbed
            // by its body it moves; grabbed elsewhere it stretches, down to 1 by 1 at the least.
            if (grabbedMode == 8) rect.x = startRect.x + dx, rect.y = startRect.y + dy;
            else rect.width = std::max(1.0, startRect.width + dx), rect.height = std::max(1.0, startRect.height + dy);
        }
    } else {
        if (!dragging) begin();
        if (!transactionOpen) return;
        t_symbol* attr = rectAttrOf(*owner);
        t_rect frame = sizedRect(startRect, grabbedMode, dx, dy, false);
        if (e.mods.isShiftDown()) {
            double l = frame.x, t = frame.y, r = frame.x + frame.width, b = frame.y + frame.height;
            // The constraint works on the four edges, so the frame is taken apart for it and put
            // together again.
            constrainAspectRatio(grabbedMode, l, t, r, b, startRect);
            frame = t_rect{l, t, r - l, b - t};
        }
        // Command swaps scaling the boxes with scaling only their spacing.
        bool sizes = e.mods.isCommandDown() != (scaleMode == Scale);
        scaled = sizes;
        for (const Start& s : starts) {
            BoxGrowth g = growthOf(s.box);
            t_rect n = scaleBoxRect(s.r, startRect, frame, sizes, g);
            if (s.fontsize > 0) {
                // A 12 point text in a box going from 50 to 75 wide becomes 18. When only the
                // spacing scales, the size from the press is wanted instead, which puts the font
                // back if Command changed in the middle of the drag.
                double want = sizes && s.r.width > 0 ? s.fontsize * n.width / s.r.width : s.fontsize;
                if (want != jbox_get_fontsize(s.box)) object_attr_setfloat(s.box, gensym("fontsize"), want);
            }
            t_atom a;
            atom_setobj(&a, s.box);
            jpatchercontroller_setboxrect(ctl, 0, &a, attr, &n);
        }
        mapMidpoints(frame);
    }
    lastX = x, lastY = y;
    // The report reads rect, so the bounds are brought up to date before it.
    updateComponentBounds();
    report(moving, scaled);
}

// The group's move through the canvas ends with the release, or with the frame when it goes
// first (a box of the group freed): one undo step either way.
void BoxScalingComponent::endGroupMove() {
    if (!movingGroup) return;
    // The flag goes down first, so the destructor after a release finds nothing left to end.
    // endMoveBoxes comes before the transaction closes, so whatever it still records falls into
    // the same undo step.
    movingGroup = false;
    owner->endMoveBoxes();
    t_object* ctl = jpatcher_get_controller(owner->patcher);
    if (owner->gesture.transactionOpen && ctl) jpatchercontroller_endtransaction(ctl);
    owner->gesture.transactionOpen = false;
}

void BoxScalingComponent::mouseUp(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    t_object* ctl = jpatcher_get_controller(owner->patcher);
    endGroupMove();
    if (transactionOpen && ctl) {
        std::vector<t_atom> cords(lines.size());
        for (size_t i = 0; i < lines.size(); i++) atom_setobj(&cords[i], lines[i]);
        // The bend points in their final places, for redo, saved while the transaction is still
        // open. When no cord had any there is nothing to record.
        if (!cords.empty() && largestMidpointCount > 0)
            jpatchercontroller_savelinemidpoints(ctl, UNDO_LIST_DO, (long)cords.size(), cords.data());
        jpatchercontroller_endtransaction(ctl);
    }
    transactionOpen = false;
    dragging = false;
    starts.clear();
    freeMidpoints();
    freeBubble(assistanceBubble);
    // The clue window is shared, so it is cleared only if this drag wrote to it.
    if (reportedInClue) clueClear();
    reportedInClue = false;
    updateComponentBounds();
    repaint();
}

void BoxScalingComponent::paint(juce::Graphics& g, const juce::AffineTransform& t) {
    juce::AffineTransform xf = juce::AffineTransform::translation((float)(margin - 0.5), (float)(margin - 0.5)).followedBy(t);
    juce::Colour c = colour;
    if (!hasOwnColour) {
        // White stands in if the patcher gives no colour. The frame takes a contrasting tone of
        // the editing background, so it shows on light and dark canvases.
        t_jrgba bg{1, 1, 1, 1};
        jpatcher_get_editing_bgcolor(owner->patcher, &bg);
        c = juce::Colour::fromFloatRGBA((float)bg.red, (float)bg.green, (float)bg.blue, 1.0f).contrasting(0.75f).withAlpha(0.75f);
    }
    g.setColour(c);
    juce::PathStrokeType stroke((float)owner->getZoomFactor());
    auto outline = [&](juce::Rectangle<double> r) {
        juce::Path p;
        p.addRectangle(r.toFloat());
        p.applyTransform(xf);
        g.strokePath(p, stroke);
    };
    // While a scale drag runs, only the grabbed handle is drawn, and nothing when the body was
    // grabbed. The push space square lies in another layer and stays visible in full.
    if (dragging && getParentComponent() == owner->getHideWhenDraggingLayer()) {
        if (grabbedMode < 8) outline(getRectangleBounds(grabbedMode));
        return;
    }
    if (wantsRectangles)
        for (int m = 0; m < 8; m++) outline(getRectangleBounds(m));
    outline({0, 0, rect.width, rect.height});
}

// Choosing the frame's mode again takes it away; another mode replaces it. Push space
// needs no selection: it makes its own from the last press.
void handle_scale_menu(PatcherComponent& canvas, int mode) {
    if (canvas.boxScalingComponent) {
        bool same = canvas.boxScalingComponent->getScaleMode() == mode;
        // The old frame is destroyed before another is made, which also closes a drag it still had
        // open.
        canvas.boxScalingComponent.reset();
        if (same) return;
    }
    // Tested here as well as in enable_scale, so a direct call with a locked canvas or an empty
    // selection makes no frame either.
    if (canvas.isLocked() || (mode != BoxScalingComponent::PushSpace && canvas.selectedBoxes.isEmpty())) return;
    // Making a push space frame changes the selection, and the canvas lets go of its scaling frame
    // on that notice. The new frame is therefore handed over only when its constructor is done.
    auto frame = std::make_unique<BoxScalingComponent>(&canvas, (BoxScalingComponent::Mode)mode, 0, nullptr);
    canvas.boxScalingComponent = std::move(frame);
}

} // namespace kelview

// ---- the frame's menu commands ----

namespace kelview {
namespace {
// Any name but the two tested here means Scale, so a command added to
// patcherview_scale_addcommands with a mode of its own needs a line here too.
int modeOfCommand(t_symbol* name) {
    if (name == gensym("scaleboxspacing")) return BoxScalingComponent::ScaleSpacing;
    if (name == gensym("pushspace")) return BoxScalingComponent::PushSpace;
    return BoxScalingComponent::Scale;
}
void cmd_scale(t_object* v, t_symbol* name, long, t_atom*, t_atom*) {
    if (PatcherComponent* c = canvasOf(v)) handle_scale_menu(*c, modeOfCommand(name));
}
// An unlocked canvas; scaling needs boxes to scale, pushing a place to push from.
long enable_scale(t_object* v, t_symbol* name) {
    PatcherComponent* c = canvasOf(v);
    if (!c || c->isLocked()) return 0;
    return modeOfCommand(name) == BoxScalingComponent::PushSpace || !c->selectedBoxes.isEmpty() ? 1 : 0;
}
} // namespace

void patcherview_scale_addcommands(t_class* c) {
    patcherview_addcommand(c, cmd_scale, enable_scale, "scaleboxes", 0);
    patcherview_addcommand(c, cmd_scale, enable_scale, "scaleboxspacing", 0);
    patcherview_addcommand(c, cmd_scale, enable_scale, "pushspace", 0);
}

} // namespace kelview
