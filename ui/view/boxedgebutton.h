// The round button a box shows at its left edge while the mouse is over the edge in an
// unlocked canvas: pressing it opens the box's circular menu.
#pragma once

#include "ui/view/view_impl.h"
#include "ui/view/kel_uievent.h"

#include <memory>

namespace kelview {

class InspectorButtonComponent : public ZoomableComponent, private juce::ComponentListener {
public:
    // 18 pixels wide at every zoom, at the box's left edge, 0.8 of it outside the box.
    static constexpr double kSize = 18, kOutside = 0.8;
    explicit InspectorButtonComponent(BoxComponent& box);
    ~InspectorButtonComponent() override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g, const juce::AffineTransform& t) override;
    void getBoundsCanvasRelative(double& x, double& y, double& w, double& h) override;
    BoxComponent& box;
    bool pressed = false;

private:
    std::unique_ptr<juce::DropShadowEffect> shadowEffect;
    void componentMovedOrResized(juce::Component&, bool, bool) override { KEL_UI_EVENT(Async); updateComponentBounds(); }
};

// Whether a box shows the button for a hover of that kind (a kelview::HitKind) at the
// event: unlocked, not in presentation, the box holds an object of its own (or offers a
// drag target), it is not being typed into, no Shift, Option or Command, the mouse on
// the box's button strip, and at most one box selected.
bool wantsInspectorButton(PatcherComponent& canvas, BoxComponent* bc, int kind, const juce::MouseEvent& e);

} // namespace kelview
