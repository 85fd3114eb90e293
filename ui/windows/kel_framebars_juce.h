// The bars that slide out under the top of a patcher window (the formatting bar's and the
// find bar's containers), and the click screen that catches the clicks on a window for
// an object that asked for it. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "kernel/kel.h"

namespace kel::windows {

class PatcherFrameComponent;

// Holds one bar; hidden, it sits tucked up under the component above it.
class PatcherFrameBarContainerComponent : public juce::Component {
public:
    explicit PatcherFrameBarContainerComponent(PatcherFrameComponent& frame);
    void setBarComponent(juce::Component* c);
    juce::Component* getBarComponent() const { return bar.getComponent(); }
    // Slides the bar in or out over durationMs (below 1: at once).
    void animateBar(bool show, int durationMs);
    bool isShown() const { return shown; }
    // The height it takes below the component above: the bar's while shown, else 0.
    int takenHeight() const { return shown && bar ? getHeight() : 0; }
    // Places it below the top edge y across width (tucked up above y while hidden).
    void place(int y, int width);
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    PatcherFrameComponent& frame;
    bool shown = false;
    juce::Component::SafePointer<juce::Component> bar;
    juce::Image snapshot;
    int anchorY = 0;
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
