/*
 * Draws the short-lived feedback laid over the canvas: alignment guides, fading highlights, the
 * drop target, the grey screen and the cord's delete button. The zoomable ones give their place in
 * canvas units through getBoundsCanvasRelative, and updateComponentBounds applies it. The
 * highlight and the delete button end by deleting themselves, so they must be created with new,
 * and a pointer to one may go stale after a timer tick or a mouse event.
 */
#include "ui/view/overlays.h"
#include "ui/view/kel_uievent.h"

#include "patcher/kel_controller.h"
#include "ui/widgets/interface/kel_interface.h"

#include <algorithm>

namespace kelview {

namespace {

juce::Colour tableColour(const char* name, juce::Colour fallback) {
    t_jrgba on{}, off{};
    // A nonzero result means the colour was not found, so the caller's fallback is used. Only the
    // on colour is read.
    if (jcolor_getcolor(gensym(name), &on, &off) != 0) return fallback;
    return juce::Colour::fromFloatRGBA((float)on.red, (float)on.green, (float)on.blue, (float)on.alpha);
}

juce::DropShadowEffect* shadowOf(juce::Component& c, int radius) {
    auto* s = new juce::DropShadowEffect();
    s->setShadowProperties(juce::DropShadow(juce::Colours::black.withAlpha(0.6f), radius, {0, 0}));
    c.setComponentEffect(s);
    return s;
}

} // namespace

// ---- alignment guide ----

AlignmentGuideComponent::AlignmentGuideComponent(PatcherComponent& canvas, t_pt a, t_pt b)
    : ZoomableComponent(canvas.zoom), _pt{a, b} {
    setInterceptsMouseClicks(false, false);
    canvas.toolsLayer.addAndMakeVisible(this);
    updateComponentBounds();
}

void AlignmentGuideComponent::getBoundsCanvasRelative(double& x, double& y, double& w, double& h) {
    x = std::min(_pt[0].x, _pt[1].x), y = std::min(_pt[0].y, _pt[1].y);
    // The points may come in either order. A straight line has no extent on one axis, so 1 is the
    // least: from 50, 10 to 50, 90 the guide is 1 wide and 80 high.
    w = std::max(1.0, std::abs(_pt[0].x - _pt[1].x)), h = std::max(1.0, std::abs(_pt[0].y - _pt[1].y));
}

void AlignmentGuideComponent::paint(juce::Graphics& g, const juce::AffineTransform&) {
    g.fillAll(tableColour("alignmentguide", juce::Colour(0xff2f8ce8)));
}

// ---- tinge ----

TingeComponent::TingeComponent(const t_rect& r, PatcherComponent& canvas)
    : ZoomableComponent(canvas.zoom), rect(r), owner(canvas) {
    setInterceptsMouseClicks(false, false);
}

// Can be called again on a highlight that is already fading: alpha returns to 0.5 and the wait
// starts over. A persistent one has no timer and stays until fadeAndDelete.
void TingeComponent::show(bool hilite, bool persistent) {
    owner.toolsLayer.addAndMakeVisible(this);
    updateComponentBounds();
    alpha = 0.5, fading = false;
    colour = hilite ? tableColour("patcher_tinge_hilite", juce::Colour(0xffffd040))
                    : tableColour("patcher_tinge_object", juce::Colour(0xff60a0ff));
    if (persistent) stopTimer();
    else startTimer(hilite ? kHiliteTime : kObjectTime);
}

void TingeComponent::fadeAndDelete(bool immediately) {
    if (immediately) {
        // The object is gone after this, so the caller must drop its pointer.
        delete this;
        return;
    }
    fading = true;
    startTimer(kFadeStep);
}

void TingeComponent::timerCallback() {
    KEL_UI_EVENT(Async);
    if (!fading) {
        // The wait is over: fade in steps from now on.
        fading = true;
        // Replaces the long wait by the short fade interval; this same tick already takes the
        // first step.
        startTimer(kFadeStep);
    }
    // Alpha goes from 0.5 to 0.05 in nine ticks and the tenth deletes. The tiny margin absorbs the
    // rounding of repeated subtraction, which could otherwise add one more tick.
    if (alpha <= 0.05 + 1e-9) {
        delete this;
        return;
    }
    alpha -= 0.05;
    repaint();
}

void TingeComponent::getBoundsCanvasRelative(double& x, double& y, double& w, double& h) {
    // Leaves 4 units around the rectangle on every side, hence 8 more in each size.
    x = rect.x - 4, y = rect.y - 4, w = rect.width + 8, h = rect.height + 8;
}

void TingeComponent::paint(juce::Graphics& g, const juce::AffineTransform&) {
    g.setColour(colour.withAlpha((float)std::max(0.0, alpha)));
    // Painted in pixels without the transform, so the corner radius has to be multiplied by the
    // zoom here.
    g.fillRoundedRectangle(getLocalBounds().toFloat(), (float)(9 * owner.getZoomFactor()));
}

// ---- palette target ----

PaletteTargetComponent::PaletteTargetComponent(PatcherComponent& canvas, int px, int py)
    : ZoomableComponent(canvas.zoom), owner(canvas), x(px), y(py) {
    setInterceptsMouseClicks(false, false);
    canvas.toolsLayer.addAndMakeVisible(this);
    updateComponentBounds();
    startTimer(kPulse);
}

void PaletteTargetComponent::timerCallback() {
    KEL_UI_EVENT(Async);
    alpha += step;
    // The direction turns only after a limit has been passed, so alpha swings slightly beyond 0.3
    // and 0.7.
    if (alpha > 0.7) step = -0.1;
    else if (alpha < 0.3) step = 0.1;
    repaint();
}

void PaletteTargetComponent::getBoundsCanvasRelative(double& bx, double& by, double& w, double& h) {
    bx = x, by = y, w = h = size;
}

void PaletteTargetComponent::paint(juce::Graphics& g, const juce::AffineTransform& t) {
    // From here on the drawing is in canvas units and scales with the zoom.
    g.addTransform(t);
    g.setColour(juce::Colours::red.withAlpha((float)std::clamp(alpha, 0.0, 1.0)));
    g.drawRoundedRectangle(2, 2, (float)size - 4, (float)size - 4, 6, 4);
    g.fillRoundedRectangle((float)size / 2 - 3, (float)size / 2 - 3, 6, 6, 2);
}

// ---- disable screen ----

PatcherComponentDisableScreen::PatcherComponentDisableScreen(PatcherComponent& canvas) : owner(canvas) {
    setInterceptsMouseClicks(true, true);
    setAlwaysOnTop(true);
    canvas.addAndMakeVisible(this);
    setBounds(canvas.getLocalBounds());
    canvas.addComponentListener(this);
}

// The canvas keeps a bare pointer to its listeners, so this must be taken off, and the canvas has
// to outlive the screen.
PatcherComponentDisableScreen::~PatcherComponentDisableScreen() { owner.removeComponentListener(this); }

void PatcherComponentDisableScreen::componentMovedOrResized(juce::Component& c, bool, bool resized) {
    KEL_UI_EVENT(Async);
    // The screen is a child of the canvas, so it follows a plain move by itself.
    if (resized) setBounds(c.getLocalBounds());
}

void PatcherComponentDisableScreen::paint(juce::Graphics& g) { KEL_UI_EVENT(Paint); g.fillAll(juce::Colour(245, 245, 245).withAlpha(0.7f)); }

// ---- cord deleter ----

PatchlineDeleterComponent::PatchlineDeleterComponent(PatcherComponent& canvas, PatchlineComponent* l, int px, int py)
    : ZoomableComponent(canvas.zoom), owner(canvas), line(l), x(px), y(py) {
    shadowOf(*this, 2);
    updateComponentBounds();
}

void PatchlineDeleterComponent::getBoundsCanvasRelative(double& bx, double& by, double& w, double& h) {
    bx = x, by = y, w = h = size;
}

void PatchlineDeleterComponent::paint(juce::Graphics& g, const juce::AffineTransform& t) {
    juce::Colour red = juce::Colours::red.withAlpha(0.85f);
    g.setColour(pressed ? red.darker(0.25f) : red);
    juce::Path circle;
    circle.addEllipse(0, 0, (float)size, (float)size);
    g.fillPath(circle, t);
    // The cross keeps its pixel size at every zoom.
    g.setColour(juce::Colours::white);
    g.drawLine(4, 4, 9, 9);
    g.drawLine(4, 9, 9, 4);
}

void PatchlineDeleterComponent::mouseDown(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    pressed = true;
    repaint();
}

// Deletes this component inside the call, so nothing may use a member afterwards.
void PatchlineDeleterComponent::mouseUp(const juce::MouseEvent&) { KEL_UI_EVENT(Mouse); makeDeleterDisappear(owner, this, line); }

void PatchlineDeleterComponent::mouseExit(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    // Once pressed, the button stays when the mouse leaves, so that it still gets the release.
    // mouseUp does not check the position, so letting go elsewhere removes the cord too.
    if (!pressed) delete this;
}

void makeDeleterDisappear(PatcherComponent& canvas, PatchlineDeleterComponent* deleter, PatchlineComponent* line) {
    delete deleter;
    // The cord may have gone while the button was down: only a cord still shown is asked.
    t_jpatchline* l = nullptr;
    // Only pointer values are compared, so a cord component that has been deleted is never read.
    for (auto& [k, c] : canvas.patchlineComponentTable)
        if (c == line) l = k;
    t_object* ctl = jpatcher_get_controller(canvas.patcher);
    if (!l || !ctl) return;
    t_atom a;
    atom_setobj(&a, l);
    jpatchercontroller_begintransaction_localized(ctl, gensym("clear"));
    jpatchercontroller_removelines(ctl, 1, &a);
    jpatchercontroller_endtransaction(ctl);
}

} // namespace kelview
