// The magnifier: a round lens window above everything that shows, twice as large, the
// patcher under the mouse through a second, working view of it, clipped to a circle.
#pragma once
#include "ui/view/kel_uievent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "kernel/kel.h"

namespace kel::widgets {

class ClippedToPathComponent;

// The holder's peer: no window of its own; it lives inside the clipped component's.
class ClippedToPathPeer : public juce::ComponentPeer {
public:
    ClippedToPathPeer(juce::Component& holder, ClippedToPathComponent& clipped, int flags);
    void* getNativeHandle() const override { return nullptr; }
    void setVisible(bool) override {}
    void setTitle(const juce::String&) override {}
    void setBounds(const juce::Rectangle<int>&, bool) override {}
    juce::Rectangle<int> getBounds() const override;
    juce::Point<float> localToGlobal(juce::Point<float> p) override;
    juce::Point<float> globalToLocal(juce::Point<float> p) override;
    using juce::ComponentPeer::globalToLocal;
    using juce::ComponentPeer::localToGlobal;
    void setMinimised(bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen(bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon(const juce::Image&) override {}
    bool contains(juce::Point<int> p, bool) const override;
    juce::ComponentPeer::OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop(bool) override { return true; }
    void toFront(bool) override {}
    void toBehind(juce::ComponentPeer*) override {}
    bool isFocused() const override;
    void grabFocus() override;
    void textInputRequired(juce::Point<int>, juce::TextInputTarget&) override {}
    void repaint(const juce::Rectangle<int>& area) override;
    void performAnyPendingRepaintsNow() override {}
    void setAlpha(float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return {}; }

private:
    ClippedToPathComponent& clipped;
};

class PeerHolderComp : public juce::Component {
public:
    explicit PeerHolderComp(ClippedToPathComponent& c) : clipped(c) {}
    juce::ComponentPeer* createNewPeer(int flags, void*) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& w) override;
    ClippedToPathComponent& clipped;
};

// Shows another component clipped to a path, that component believing it sits in a
// window of its own.
class ClippedToPathComponent : public juce::Component {
public:
    ClippedToPathComponent();
    ~ClippedToPathComponent() override;
    void setContentComponent(juce::Component* c);
    void setClippingPath(const juce::Path& p);
    bool isComponentContentComponentOrHolderComponent(juce::Component* c) const;
    juce::Component* getContentComponent() const { return content; }
    void resized() override;
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        forward(e);
    }
    void mouseUp(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        forward(e);
    }
    void mouseDrag(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        forward(e);
    }
    void mouseMove(const juce::MouseEvent& e) override {
        KEL_UI_EVENT(Mouse);
        forward(e);
    }
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& w) override;

    PeerHolderComp holder{*this};
    juce::Component* content = nullptr;
    juce::Path clip;
    juce::ComponentPeer* holderPeer = nullptr;

private:
    void forward(const juce::MouseEvent& e);
};

// The small triangle at the lens's handle that opens the mode menu.
class SettingsButtonComponent : public juce::Button {
public:
    SettingsButtonComponent() : juce::Button("settings") {}
    void paintButton(juce::Graphics& g, bool, bool) override;
};

class PatcherMagnifierComponent : public juce::Component, public juce::Button::Listener, private juce::Timer {
public:
    explicit PatcherMagnifierComponent(t_object* owner);
    ~PatcherMagnifierComponent() override;
    void toggle();
    void show();
    void hide();
    // Magnifies the patcher view under the screen point, or recentres on it.
    void updateWithScreenPosition(juce::Point<int> p);
    void forgetMagnified();
    juce::Point<int> currentPosition() const;

    void resized() override;
    void paint(juce::Graphics& g) override;
    bool hitTest(int, int) override { return !transparentToHitTest; }
    // While set, the lens window takes no points: the search for what lies under it passes through.
    void setWindowIsTransparentToHitTest(bool transparent) { transparentToHitTest = transparent; }
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void buttonClicked(juce::Button*) override;
    void chooseMode(int m);
    void timerCallback() override;

    juce::Array<t_symbol*> synchronised;
    t_object* owner;
    int mode = 1;
    SettingsButtonComponent settingsButton;
    ClippedToPathComponent lens;
    int lineThickness = 5;
    juce::Path handlePath, clipPath;
    juce::Point<int> dragStart;
    juce::Component::SafePointer<juce::Component> magnified;
    t_object* sourceView = nullptr;
    t_object* floatingView = nullptr;
    bool menuOpen = false, ignoreDrag = false;
    bool transparentToHitTest = false;
    juce::Point<int> lastPointer;   // where the timer last saw the pointer
    static juce::Point<int> s_lastPosition;
};

} // namespace kel::widgets

KEL_API void magnifier_initclass(void);
KEL_API void magnifier_toggle(void);
// The one magnifier's lens window, null until first toggled.
kel::widgets::PatcherMagnifierComponent* magnifier_component(void);
