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

juce::Rectangle<float> PlayCircleComponent::symbolBox(float w, float h) {
    const float gx = 0.28f * w, gy = 0.25f * h;
    return {gx + 1.5f, gy + 1.5f, std::max(0.0f, (w - 3) - 2 * gx), std::max(0.0f, (h - 3) - 2 * gy)};
}

void PlayCircleComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    const float w = (float)getWidth(), h = (float)getHeight();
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
    if (!owner) return;
    static t_symbol* const resume = gensym("resume");
    static t_symbol* const pause = gensym("pause");
    if (state) object_method(owner, resume, gensym(getComponentID().toRawUTF8()), (void*)this);
    else object_method(owner, pause);
}

void PlayCircleComponent::mouseUp(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    pressed = false;
    changed();
}

} // namespace kel::widgets
