// The bars that slide out under the top toolbar of a patcher window (the formatting bar's,
// the find bar's and the message bar's containers) and the positioners that keep them
// there, the focus container that holds the frame's parts, and the click screen that
// catches the clicks on a window for an object that asked for it. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/view/kel_uievent.h"

#include <memory>

#include "kernel/kel.h"

namespace kel::windows {

class PatcherFrameComponent;

// Keeps one edge of a component on an edge of an anchor component: the anchor's left (0),
// right (1), top (2) or bottom (3), plus an offset. Resizing moves only the target's near
// edge; moveOnly moves the whole target. It follows the anchor as it moves or resizes.
class ComponentPositioner : public juce::ComponentListener {
public:
    enum Edge { anchorLeft = 0, anchorRight = 1, anchorTop = 2, anchorBottom = 3 };
    ComponentPositioner(juce::Component* anchor, juce::Component& target, int edge, bool moveOnly);
    ~ComponentPositioner() override;
    void setOffset(int o) { offset = o; }
    int getOffset() const { return offset; }
    juce::Component* getAnchor() const { return anchor.getComponent(); }
    // Applies the rule now (left alone while the target is being animated).
    void updateBounds();

private:
    void componentMovedOrResized(juce::Component&, bool, bool) override { KEL_UI_EVENT(Async); updateBounds(); }
    juce::Component::SafePointer<juce::Component> anchor;
    juce::Component& target;
    int edge;
    bool moveOnly;
    int offset = 0;
};

// Holds one bar between the side toolbars, below the component above it; hidden, it sits
// tucked up under that component.
class PatcherFrameBarContainerComponent : public juce::Component {
public:
    PatcherFrameBarContainerComponent(PatcherFrameComponent& frame, juce::Component* above, juce::Component* leftToolbar,
                                      juce::Component* rightToolbar);
    ~PatcherFrameBarContainerComponent() override;
    void setBarComponent(juce::Component* c);
    juce::Component* getBarComponent() const { return bar.getComponent(); }
    // Slides the bar in or out over durationMs (below 1: at once).
    void animateBar(bool show, int durationMs);
    bool isShown() const { return shown; }
    // The height it takes below the component above: the bar's while shown, else 0.
    int takenHeight() const { return shown && bar ? getHeight() : 0; }
    // Puts it where its three positioners say.
    void updatePositioners();
    ComponentPositioner& getTopPositioner() { return *top; }
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    PatcherFrameComponent& frame;
    bool shown = false;
    juce::Component::SafePointer<juce::Component> bar;
    std::unique_ptr<ComponentPositioner> left, top, right;
    juce::Image snapshot;
};

// Fills the frame and holds the canvas, the toolbars and the bars; it keeps the component
// last focused inside it and gives the focus back there, and a focus inside it activates
// the active view.
class PatcherFrameComponentFocusContainer : public juce::Component, private juce::FocusChangeListener {
public:
    explicit PatcherFrameComponentFocusContainer(PatcherFrameComponent& frame);
    ~PatcherFrameComponentFocusContainer() override;
    juce::Component* getLastFocused() const { return lastFocused.getComponent(); }
    // What is to have the focus once the window has it (asked for before it had).
    void rememberFocus(juce::Component* c) {
        if (c && isParentOf(c)) lastFocused = c;
    }
    void focusGained(FocusChangeType) override;
    void focusOfChildComponentChanged(FocusChangeType) override;

private:
    void globalFocusChanged(juce::Component* c) override;
    PatcherFrameComponent& frame;
    juce::Component::SafePointer<juce::Component> lastFocused;
};

// Catches every click on the window for its client, which hears "clickinscreen".
class PatcherFrameClickScreenComponent : public juce::Component {
public:
    PatcherFrameClickScreenComponent(PatcherFrameComponent& frame, t_object* client);
    void mouseDown(const juce::MouseEvent& e) override;
    t_object* getClient() const { return client; }

private:
    PatcherFrameComponent& frame;
    t_object* client;
};

} // namespace kel::windows
