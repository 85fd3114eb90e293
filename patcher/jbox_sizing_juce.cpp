// Resize handles: where each square sits on its box's border line, how it looks, its
// cursor, and the mouse events it hands to the canvas.
#include "patcher/kel_boxsizing.h"

namespace kel {

// Listening to the box's component is what keeps the handle in place: each move or resize of it
// ends in updateComponentBounds. Without a layer from the host, the handle is neither shown nor
// placed here.
BoxSizingComponent::BoxSizingComponent(BoxSizingHost& h, int action, int place)
    : host(h), actionMode(action), placeMode(place) {
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    host.boxComponent().addComponentListener(this);
    setMouseCursor(juce::MouseCursor(cursorForMode(actionMode)));
    if (juce::Component* layer = host.hideWhenDraggingLayer()) {
        layer->addAndMakeVisible(this);
        updateComponentBounds();
    }
}

// Undoes the constructor's registration, so the host and its box component must still exist when a
// handle is destroyed.
BoxSizingComponent::~BoxSizingComponent() { host.boxComponent().removeComponentListener(this); }

// The side is in canvas units: 8 until that would cover less than 2 on screen, then 2 / zoom. At
// zoom 0.1 it gives 20, which scales back to 2; a zoom of zero skips the division and gives 8.
double BoxSizingComponent::getSquareSizeForBox(BoxSizingHost& h) {
    double zoom = h.zoomFactor();
    if (8 * zoom < 2 && zoom > 0) return 2 / zoom;
    return 8;
}

// Works in canvas coordinates and writes through all four pointers unchecked, so none may be null.
void BoxSizingComponent::getBoundsCanvasRelativeForBox(BoxSizingHost& h, int place, double* x, double* y, double* width,
                                                       double* height) {
    double s = getSquareSizeForBox(h);
    juce::Rectangle<double> world = h.worldRect();
    juce::Point<double> tl = h.worldToCanvas(world.getTopLeft());
    juce::Point<double> br = h.worldToCanvas(world.getBottomRight());
    // The margin comes off every side: corners at 10 and 130 with a margin of 5 leave left = 15
    // and w = 110.
    double m = h.margin();
    double left = tl.x + m, top = tl.y + m, w = br.x - tl.x - 2 * m, ht = br.y - tl.y - 2 * m;
    // Without a box the parameters stay zero, so the squares centre on the bare edge.
    t_jboxdrawparams params = {};
    if (t_jbox* b = h.box()) jbox_getdrawparams(b, h.view(), &params);
    // Half values in single precision, so the square sits where the border line is drawn.
    float hs = float(s) / 2, hb = params.d_borderthickness / 2;
    double dx, dy;
    // With w = 100, s = 8 and a border of 2, dx is -3 on the left, 46 in the middle and 95 on the
    // right, centring the squares at 1, 50 and 99.
    switch (place) {
    case SizingTopLeft: case SizingBottomLeft: case SizingLeft: dx = hb - hs; break;
    case SizingTop: case SizingBottom: dx = w / 2 - hs; break;
    default: dx = w - hb - hs; break;
    }
    switch (place) {
    case SizingTopLeft: case SizingTop: case SizingTopRight: dy = hb - hs; break;
    case SizingRight: case SizingLeft: dy = ht / 2 - s / 2; break;
    default: dy = ht - hb - hs; break;
    }
    *x = left + dx;
    *y = top + dy;
    *width = s;
    *height = s;
}

void BoxSizingComponent::getBoundsCanvasRelative(double* x, double* y, double* width, double* height) {
    getBoundsCanvasRelativeForBox(host, placeMode, x, y, width, height);
}

juce::MouseCursor::StandardCursorType BoxSizingComponent::cursorForMode(int action) {
    // Only the low two bits choose the cursor, so 4 gives the same one as 0.
    switch (action & 3) {
    case 0: return juce::MouseCursor::BottomRightCornerResizeCursor;
    case 1: return juce::MouseCursor::UpDownResizeCursor;
    case 2: return juce::MouseCursor::BottomLeftCornerResizeCursor;
    default: return juce::MouseCursor::LeftRightResizeCursor;
    }
}

void BoxSizingComponent::updateComponentBounds() {
    double x, y, w, h;
    getBoundsCanvasRelative(&x, &y, &w, &h);
    setBounds(host.canvasToLayer({x, y, w, h}));
}

void BoxSizingComponent::paint(juce::Graphics& g) {
    // Painting is in the component's own pixels, hence the canvas size times the zoom: 16 at zoom
    // 2.
    float side = float(getSquareSizeForBox(host) * host.zoomFactor());
    juce::Rectangle<float> r(0.5f, 0.5f, side - 1, side - 1);
    g.setColour(juce::Colours::white.withAlpha(0.7f));
    g.fillRect(r);
    g.setColour(host.presentation() ? juce::Colours::black : juce::Colours::black.withAlpha(0.5f));
    g.drawRect(r, 1.0f);
}

void BoxSizingComponent::mouseEnter(const juce::MouseEvent&) { host.showHint("jpatcher", "growbox"); }
void BoxSizingComponent::mouseExit(const juce::MouseEvent&) { host.clearHint(); }
// The action mode is passed on only here; drag and release forward just the event.
void BoxSizingComponent::mouseDown(const juce::MouseEvent& e) { host.boxMouseDown(e, 4, actionMode); }
void BoxSizingComponent::mouseDrag(const juce::MouseEvent& e) { host.boxMouseDrag(e); }
void BoxSizingComponent::mouseUp(const juce::MouseEvent& e) { host.boxMouseUp(e); }

void BoxSizingComponent::componentMovedOrResized(juce::Component&, bool, bool) { updateComponentBounds(); }

} // namespace kel
