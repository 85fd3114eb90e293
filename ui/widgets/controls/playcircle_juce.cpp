/*
 * Draws a round play button with a progress ring, flips it on mouse press and reports the flip to
 * the owning object. Setters store a value and ask for a repaint only if it differs, and paint
 * reads the stored values. A second type lets the circle be driven by messages: it makes a small
 * object that holds a pointer back to the circle and passes reset and progress calls on to it.
 */
#include "ui/view/kel_uievent.h"
#include "ui/widgets/controls/kel_playcircle_juce.h"

#include "ui/widgets/look/kel_lookandfeel.h"

#include <algorithm>

namespace kel::widgets {

// A preview with nothing of its own to forget.
void PreviewComponent::initializePreview() {}

void PlayCircleComponent::changed() {
    ++repaints;
    repaint();
}

void PlayCircleComponent::setState(int s) {
    if (s == state) return;
    state = s;
    changed();
}

void PlayCircleComponent::setProgress(double p) {
    if (p == progress) return;
    progress = p;
    changed();
}

void PlayCircleComponent::initializePreview() {
    if (state != 0) {
        state = 0;
        changed();
    }
    if (progress != 0) {
        progress = 0;
        changed();
    }
}

void PlayCircleComponent::reset() {
    state = 0;
    progress = 0;
    changed();
}

// The margins are 28% of the width and 25% of the height on each side, inside the 1.5 pixel inset
// of the ring. At 100 by 100 the box is 41 by 47 at (29.5, 26.5). At a width of 6 the result would
// be negative, so it is held at 0 and paint leaves the symbol out.
juce::Rectangle<float> PlayCircleComponent::symbolBox(float w, float h) {
    const float gx = 0.28f * w, gy = 0.25f * h;
    return {gx + 1.5f, gy + 1.5f, std::max(0.0f, (w - 3) - 2 * gx), std::max(0.0f, (h - 3) - 2 * gy)};
}

void PlayCircleComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    const float w = (float)getWidth(), h = (float)getHeight();
    // The 3 pixel stroke is centred on its path, so the radii stop 1.5 pixels short of the edges
    // to keep it from being cut off.
    const float rx = (w - 3) / 2, ry = (h - 3) / 2, cx = rx + 1.5f, cy = ry + 1.5f;
    const juce::Colour ink = KelLookAndFeel::themeColour("toolbar_enabled_off", juce::Colours::black);
    const juce::PathStrokeType stroke(3.0f);
    juce::Path ring;
    ring.addCentredArc(cx, cy, rx, ry, 0, 0, juce::MathConstants<float>::twoPi, true);
    g.setColour(juce::Colour(160, 160, 160));
    g.strokePath(ring, stroke);
    // Strictly between 0 and 1 an arc; a progress of 0 or 1 and past shows the full ring.
    const double turn = progress > 0 && progress < 1 ? progress : 1.0;
    juce::Path arc;
    arc.addCentredArc(cx, cy, rx, ry, 0, 0, (float)(turn * juce::MathConstants<double>::twoPi), true);
    g.setColour(ink);
    g.strokePath(arc, stroke);
    const juce::Rectangle<float> b = symbolBox(w, h);
    if (b.isEmpty()) return;
    if (state) {
        g.fillRect(b.getX(), b.getY(), 0.4f * b.getWidth(), b.getHeight());
        g.fillRect(b.getX() + 0.6f * b.getWidth(), b.getY(), 0.4f * b.getWidth(), b.getHeight());
    } else {
        juce::Path t;
        t.addTriangle(b.getX() + 0.1f * b.getWidth(), b.getY(), b.getRight(), b.getCentreY(),
                      b.getX() + 0.1f * b.getWidth(), b.getBottom());
        g.fillPath(t);
    }
}

void PlayCircleComponent::mouseDown(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    pressed = true;
    state = state ? 0 : 1;
    changed();
    // Without an owner the press still flips the picture, and no message goes out.
    if (!owner) return;
    static t_symbol* const resume = gensym("resume");
    static t_symbol* const pause = gensym("pause");
    if (state) object_method(owner, resume, gensym(getComponentID().toRawUTF8()), resumeHandle());
    else object_method(owner, pause);
}

void PlayCircleComponent::mouseUp(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    pressed = false;
    changed();
}

namespace {
struct t_circlestandin {
    t_object ob;
    PlayCircleComponent* circle;   // cleared before the circle goes
};
void* standin_reset(t_circlestandin* x) {
    if (x->circle) x->circle->reset();
    return nullptr;
}
void* standin_setprogress(t_circlestandin* x, double* p) {
    if (x->circle && p) x->circle->setProgress(*p);
    return nullptr;
}
t_class* standin_class() {
    static t_class* const c = [] {
        t_class* k = class_new("playcircle_standin", nullptr, nullptr, (long)sizeof(t_circlestandin), nullptr, A_CANT, 0);
        class_addmethod(k, (method)standin_reset, "reset", A_CANT, 0);
        class_addmethod(k, (method)standin_setprogress, "setprogress", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}
} // namespace

MessagedPlayCircle::MessagedPlayCircle(t_object* o) : PlayCircleComponent(o) {
    auto* s = (t_circlestandin*)object_alloc(standin_class());
    if (s) s->circle = this;
    stand = (t_object*)s;
}

MessagedPlayCircle::~MessagedPlayCircle() {
    // The allocation in the constructor may have failed, which leaves nothing to detach.
    if (!stand) return;
    ((t_circlestandin*)stand)->circle = nullptr;
    object_free(stand);
}

} // namespace kel::widgets
