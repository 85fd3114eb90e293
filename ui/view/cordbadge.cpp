// Badges on patch cords: a disc centred on the cord's longest segment that follows the cord,
// and the temporary badge that shows a multichannel signal cord's channel count while the
// mouse is over it.
#include "ui/view/view_impl.h"
#include "ui/view/kel_uievent.h"
#include "ui/view/overlays.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace kelview {

PatchlineBadgeComponent::PatchlineBadgeComponent(PatchlineComponent& c)
    : ZoomableComponent(c.zoomController), cord(c) {
    setInterceptsMouseClicks(false, false);
    shadow.setShadowProperties(juce::DropShadow(juce::Colours::black.withAlpha(0.6f), 2, {0, 0}));
    setComponentEffect(&shadow);
    cord.addChangeListener(this);
}

PatchlineBadgeComponent::~PatchlineBadgeComponent() {
    cord.removeChangeListener(this);
    setComponentEffect(nullptr);
}

void PatchlineBadgeComponent::getBoundsCanvasRelative(double& x, double& y, double& w, double& h) {
    double x1, y1, x2, y2;
    cord.getLongestSegmentCanvasRelative(x1, y1, x2, y2);
    const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    x = cx - diameter / 2, y = cy - diameter / 2, w = h = diameter + 2;
    juce::Path path = cordPath(cord.line);
    juce::Point<float> nearest;
    position = path.isEmpty() ? 0 : path.getNearestPoint({(float)cx, (float)cy}, nearest);
}

void PatchlineBadgeComponent::changeListenerCallback(juce::ChangeBroadcaster*) {
    KEL_UI_EVENT(Async);
    updateComponentBounds();
}

PatchlineInfoBadgeComponent::~PatchlineInfoBadgeComponent() = default;

void PatchlineInfoBadgeComponent::paint(juce::Graphics& g, const juce::AffineTransform& t) {
    KEL_UI_EVENT(Paint);
    t_jpatchline* l = cord.line;
    if (jpatchline_get_hidden(l) && cord.canvas.isLocked()) return;
    char text[32];
    std::snprintf(text, sizeof text, "%ld", (long)object_attr_getlong(l, gensym("channels")));
    const size_t n = std::strlen(text);
    t_jrgba c{0, 0, 0, 1};
    jpatchline_get_paintcolor(l, &c);
    g.addTransform(t);
    g.setColour(juce::Colour::fromFloatRGBA((float)c.red, (float)c.green, (float)c.blue, (float)c.alpha).darker(0.2f));
    g.fillRoundedRectangle(0, 0, diameter, diameter, 4);
    g.setColour(juce::Colours::white);
    g.setFont(juce::Font("Arial", n <= 1 ? 14.0f : n == 2 ? 12.0f : 10.0f, juce::Font::plain));
    g.drawText(text, juce::Rectangle<float>(0, 0, diameter, diameter), juce::Justification::centred, false);
}

void PatchlineComponent::getLongestSegmentCanvasRelative(double& x1, double& y1, double& x2, double& y2) const {
    x1 = y1 = x2 = y2 = 0;
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(line, gensym("allpoints"), &ac, &av) != 0) ac = 0;
    double best = -1;
    for (long i = 0; i + 3 < ac; i += 2) {
        const double ax = atom_getfloat(av + i), ay = atom_getfloat(av + i + 1);
        const double bx = atom_getfloat(av + i + 2), by = atom_getfloat(av + i + 3);
        const double d = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
        // A later segment wins only when strictly longer.
        if (d > best) best = d, x1 = ax, y1 = ay, x2 = bx, y2 = by;
    }
    if (av) sysmem_freeptr(av);
}

void PatchlineComponent::showTemporaryBadge() {
    temporaryBadge = std::make_unique<PatchlineInfoBadgeComponent>(*this);
    canvas.getPatchingToolsLayer()->addAndMakeVisible(temporaryBadge.get());
    temporaryBadge->updateComponentBounds();
}

void PatchlineComponent::updateTemporaryBadge(bool force) {
    if (!jpatchline_ismultichannelsignal(line)) return;
    if (mouseOver) {
        if (!temporaryBadge) showTemporaryBadge();
    } else if (force) {
        if (!temporaryBadge) showTemporaryBadge();
        else temporaryBadge.reset();
    } else {
        temporaryBadge.reset();
    }
}

} // namespace kelview
