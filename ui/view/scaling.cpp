// The scaling frame around a group of boxes: its handles, the mapping of every box from
// the frame at the press into the dragged frame, and one undo step for the whole drag.
#include "ui/view/overlays.h"

#include "kernel/kel_attr.h"
#include "patcher/kel_controller.h"
#include "prefs/kel_prefs.h"
#include "ui/widgets/popups/kel_bubbles.h"
#include "ui/view/kel_mousegesture.h"

#include <algorithm>

namespace kelview {

t_rect scaleBoxRect(const t_rect& s, const t_rect& f0, const t_rect& f, bool scaleSize, BoxGrowth growth) {
    double kx = f0.width > 0 ? f.width / f0.width : 1, ky = f0.height > 0 ? f.height / f0.height : 1;
    t_rect r{f.x + (s.x - f0.x) * kx, f.y + (s.y - f0.y) * ky, s.width, s.height};
    if (!scaleSize || growth == BoxGrowth::None) return r;
    r.width = f.x + (s.x + s.width - f0.x) * kx - r.x;
    switch (growth) {
    case BoxGrowth::Square: r.height = r.width; break;
    case BoxGrowth::WidthOnly: r.height = s.width > 0 ? s.height * r.width / s.width : s.height; break;
    default: r.height = f.y + (s.y + s.height - f0.y) * ky - r.y; break;
    }
    return r;
}

namespace {

t_symbol* rectAttrOf(const PatcherComponent& c) { return gensym(c.isPresentation() ? "presentation_rect" : "patching_rect"); }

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

BoxScalingComponent::BoxScalingComponent(PatcherComponent* o, Mode mode, long count, t_atom* list)
    : ZoomableComponent(o->zoom), owner(o), scaleMode(mode) {
    owner->getHideWhenDraggingLayer()->addAndMakeVisible(this);
    if (count > 0 && list) updateBoxes(count, list);
    else {
        std::vector<t_jbox*> selected;
        for (BoxComponent* bc : owner->selectedBoxes) selected.push_back(bc->box);
        std::vector<t_atom> atoms = atomsOf(selected);
        updateBoxes((long)atoms.size(), atoms.data());
    }
    updateComponentBounds();
}

namespace {
void freeBubble(juce::Component::SafePointer<juce::Component>& b) {
    if (auto* m = dynamic_cast<MyBubbleMessageComponent*>(b.getComponent())) m->fadeOutAndDelete();
    b = nullptr;
}
} // namespace

void BoxScalingComponent::makeScaleAssistanceComponent() {
    auto* m = new MyBubbleMessageComponent;
    m->setFadeTimes(0, 0);
    m->addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks |
                    juce::ComponentPeer::windowIgnoresKeyPresses);
    assistanceBubble = m;
}

// The frame's change beside it: its offset for a move, its size in percent for a scale.
void BoxScalingComponent::report(bool moving, bool sizes) {
    if (!preferences_getchar("layoutbubbles")) return;
    if (!assistanceBubble) makeScaleAssistanceComponent();
    auto* m = dynamic_cast<MyBubbleMessageComponent*>(assistanceBubble.getComponent());
    if (!m) return;
    double wp = startRect.width > 0 ? 100 * rect.width / startRect.width : 100;
    double hp = startRect.height > 0 ? 100 * rect.height / startRect.height : 100;
    std::string text = std::string(scaleLabel(moving, sizes, true)) + ": " +
                       scaleReport(moving, rect.x - startRect.x, rect.y - startRect.y, wp, hp);
    int x0, y0, x1, y1;
    owner->canvasToScreen(rect.x, rect.y, x0, y0);
    owner->canvasToScreen(rect.x + rect.width, rect.y + rect.height, x1, y1);
    m->showAt(juce::Rectangle<int>(x0 - 10, y0 - 10, std::max(0, x1 - x0 + 20), std::max(0, y1 - y0 + 20)),
              juce::String::fromUTF8(text.c_str()));
}

BoxScalingComponent::~BoxScalingComponent() {
    freeBubble(assistanceBubble);
    if (transactionOpen)
        if (t_object* ctl = jpatcher_get_controller(owner->patcher)) jpatchercontroller_endtransaction(ctl);
}

void BoxScalingComponent::updateBoxes(long count, t_atom* list) {
    if (scaleMode == PushSpace) return;
    boxes.clear();
    for (long i = 0; i < count; i++)
        if (t_jbox* b = (t_jbox*)atom_getobj(list + i)) boxes.push_back(b);
    rect = t_rect{0, 0, 0, 0};
    if (getParentComponent()) updateComponentBounds();
}

void BoxScalingComponent::setWantsRectangles(bool on) {
    if (on == wantsRectangles) return;
    wantsRectangles = on;
    repaint();
}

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
    x = rect.x - margin, y = rect.y - margin, w = rect.width + 2 * margin, h = rect.height + 2 * margin;
}

juce::Rectangle<double> BoxScalingComponent::getRectangleBounds(int mode) const {
    double w = rect.width, h = rect.height;
    const double px[] = {0, w / 2, w, w, w, std::round(w / 2), 0, 0};
    const double py[] = {0, 0, 0, std::round(h / 2), h, h, h, h / 2};
    if (mode < 0 || mode > 7) return {};
    return {px[mode] - handleSize / 2, py[mode] - handleSize / 2, handleSize, handleSize};
}

int BoxScalingComponent::sizingModeForPosition(int x, int y) {
    double z = owner->getZoomFactor();
    double fx = x / z - margin, fy = y / z - margin;
    if (wantsRectangles)
        for (int m = 0; m < 8; m++)
            if (getRectangleBounds(m).contains(fx, fy)) return m;
    return allowMoveSizingMode && getLocalBounds().contains(x, y) ? 8 : 9;
}

void BoxScalingComponent::mouseMove(const juce::MouseEvent& e) {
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
    grabbedMode = sizingModeForPosition(e.getEventRelativeTo(this).x, e.getEventRelativeTo(this).y);
    startRect = rect;
    owner->componentPositionToCanvas(e.eventComponent, e.x, e.y, pressX, pressY);
    lastX = pressX, lastY = pressY;
}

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
        if (jbox_get_rect_for_sym(b, attr, &s.r) != 0) continue;
        if (growthOf(b) == BoxGrowth::WidthOnly) {
            s.fontsize = jbox_get_fontsize(b);
            jpatchercontroller_saveattr(ctl, b, gensym("fontsize"));
        }
        starts.push_back(s);
    }
    repaint();
}

void BoxScalingComponent::mouseDrag(const juce::MouseEvent& e) {
    if (grabbedMode == 9 || !e.mouseWasDraggedSinceMouseDown()) return;
    t_object* ctl = jpatcher_get_controller(owner->patcher);
    if (!ctl || owner->isLocked()) return;
    double x, y;
    owner->componentPositionToCanvas(e.eventComponent, e.x, e.y, x, y);
    if (!dragging) begin();
    if (!transactionOpen) return;
    t_symbol* attr = rectAttrOf(*owner);
    bool moving = !(grabbedMode < 8 && scaleMode != PushSpace), scaled = false;
    if (!moving) {
        t_rect frame = sizedRect(startRect, grabbedMode, x - pressX, y - pressY, e.mods.isShiftDown());
        // Command swaps scaling the boxes with scaling only their spacing.
        bool sizes = e.mods.isCommandDown() != (scaleMode == Scale);
        scaled = sizes;
        for (const Start& s : starts) {
            BoxGrowth g = growthOf(s.box);
            t_rect n = scaleBoxRect(s.r, startRect, frame, sizes, g);
            if (s.fontsize > 0) {
                double want = sizes && s.r.width > 0 ? s.fontsize * n.width / s.r.width : s.fontsize;
                if (want != jbox_get_fontsize(s.box)) object_attr_setfloat(s.box, gensym("fontsize"), want);
            }
            t_atom a;
            atom_setobj(&a, s.box);
            jpatchercontroller_setboxrect(ctl, 0, &a, attr, &n);
        }
    } else {
        std::vector<t_atom> atoms = atomsOf(boxes);
        jpatchercontroller_moveboxes(ctl, (long)atoms.size(), atoms.data(), attr, x - lastX, y - lastY);
    }
    lastX = x, lastY = y;
    updateComponentBounds();
    report(moving, scaled);
}

void BoxScalingComponent::mouseUp(const juce::MouseEvent&) {
    if (transactionOpen)
        if (t_object* ctl = jpatcher_get_controller(owner->patcher)) jpatchercontroller_endtransaction(ctl);
    transactionOpen = false;
    dragging = false;
    starts.clear();
    freeBubble(assistanceBubble);
    updateComponentBounds();
    repaint();
}

void BoxScalingComponent::paint(juce::Graphics& g, const juce::AffineTransform& t) {
    juce::AffineTransform xf = juce::AffineTransform::translation((float)(margin - 0.5), (float)(margin - 0.5)).followedBy(t);
    juce::Colour c = colour;
    if (!hasOwnColour) {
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
    if (dragging) {
        if (grabbedMode < 8) outline(getRectangleBounds(grabbedMode));
        return;
    }
    if (wantsRectangles)
        for (int m = 0; m < 8; m++) outline(getRectangleBounds(m));
    outline({0, 0, rect.width, rect.height});
}

void handle_scale_menu(PatcherComponent& canvas, int mode) {
    if (canvas.boxScalingComponent) {
        canvas.boxScalingComponent.reset();
        return;
    }
    // The pushing marker needs the canvas's press record, which it does not keep yet.
    if (mode == BoxScalingComponent::PushSpace || canvas.selectedBoxes.isEmpty() || canvas.isLocked()) return;
    canvas.boxScalingComponent =
        std::make_unique<BoxScalingComponent>(&canvas, (BoxScalingComponent::Mode)mode, 0, nullptr);
}

} // namespace kelview
