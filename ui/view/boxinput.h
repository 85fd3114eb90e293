// The two helpers a box component keeps for its object: one tells the patcher's box
// listeners of the mouse over the box, the other tells the object that the box moved on
// the screen or was shown or hidden.
#pragma once

#include "ui/view/view_impl.h"

namespace kelview {

// "boxmousemove", "boxmouseenter", "boxmouseleave", "boxmousedown" and "boxmouseup" (with
// the box and the view) to every box listener of the patcher.
class BoxComponentMouseListener : public juce::MouseListener {
public:
    explicit BoxComponentMouseListener(BoxComponent& b);
    ~BoxComponentMouseListener() override;
    void mouseMove(const juce::MouseEvent&) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;

private:
    void tell(t_symbol* s);
    BoxComponent& owner;
};

// "boxscreenrectchanged" (view) and "boxvisibilitychanged" (view, visible) to the object.
class MyComponentMovementWatcher : public juce::ComponentMovementWatcher {
public:
    explicit MyComponentMovementWatcher(BoxComponent& b) : juce::ComponentMovementWatcher(&b), owner(b) {}
    void componentMovedOrResized(bool wasMoved, bool wasResized) override;
    void componentPeerChanged() override { componentMovedOrResized(true, false); }
    void componentVisibilityChanged() override;
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

private:
    BoxComponent& owner;
};

} // namespace kelview
