// "jglbox": a native window inside a box of a patcher view, on which outside code (an
// external's renderer) draws directly. An external makes it by name with its box and
// forwards the view's component messages to it.
#pragma once

#include "kernel/kel.h"
#include "sched/kel_qelem.h"
#include "ui/view/kel_uievent.h"
#include "ui/widgets/controls/kel_kelnsview.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

class GLBoxComponent;

struct t_jglbox {
    t_object ob;
    t_object* box;              // attached to for the object's whole life
    GLBoxComponent* component;  // null while no view shows the box; the view owns it
    void* obex;
};

// Made before the embedding, which takes the window in as it is made.
struct GLBoxNativeView {
    std::unique_ptr<KelNSView> nsview;
};

// The native window is a KelNSView, taken into the toolkit's embedding window, which sizes
// it to the component; events over the component that reach the toolkit go on to the box's
// own component.
class GLBoxComponent : private GLBoxNativeView, public juce::XEmbedComponent, public juce::ComponentMovementWatcher {
public:
    GLBoxComponent(t_jglbox* x, t_object* view, juce::Component* viewComponent, juce::Component* boxComponent);
    ~GLBoxComponent() override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void componentVisibilityChanged() override;
    void componentMovedOrResized(bool moved, bool resized) override;
    void componentPeerChanged() override {}
    // A hidden component hides the window, and with it what outside code drew there.
    void visibilityChanged() override {
        if (nsview) nsview->setShown(isVisible());
    }
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;
    // The X11 window an external draws on; 0 without a display.
    unsigned long nativeWindow() const { return nsview ? nsview->window() : 0; }
    t_jglbox* owner;
    t_object* view;
    juce::Component::SafePointer<juce::Component> boxComponent;
    t_qelem* qelem;

private:
    // The toolkit places the native window when the component itself changes bounds; a box
    // or canvas moving round it must place it too.
    struct Placer : juce::ComponentMovementWatcher {
        explicit Placer(GLBoxComponent& o) : juce::ComponentMovementWatcher(&o), owner(o) {}
        void componentMovedOrResized(bool, bool) override {
            KEL_UI_EVENT_FOR(Async, &owner);
            owner.updateEmbeddedBounds();
        }
        void componentPeerChanged() override {}
        void componentVisibilityChanged() override {}
        using juce::ComponentMovementWatcher::componentMovedOrResized;
        using juce::ComponentMovementWatcher::componentVisibilityChanged;
        GLBoxComponent& owner;
    } placer{*this};
    // The box's component hears the event as if no native window were there.
    template <class F> void pass(const juce::MouseEvent& e, F f) {
        if (boxComponent && e.eventComponent != boxComponent.getComponent()) f(*boxComponent, e.getEventRelativeTo(boxComponent));
    }
};

KEL_API void jglbox_initclass(void);
KEL_API void jglbox_notifymoveresize(t_jglbox* x, t_object* view);
KEL_API void jglbox_notifymoveresize_qfn(t_jglbox* x);
