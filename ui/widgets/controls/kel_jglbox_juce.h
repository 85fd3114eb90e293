// "jglbox": a native window inside a box of a patcher view, on which outside code (an
// external's renderer) draws directly. An external makes it by name with its box and
// forwards the view's component messages to it.
#pragma once

#include "kernel/kel.h"
#include "sched/kel_qelem.h"
#include "ui/view/kel_uievent.h"

#include <juce_gui_extra/juce_gui_extra.h>

class GLBoxComponent;

struct t_jglbox {
    t_object ob;
    t_object* box;              // attached to for the object's whole life
    GLBoxComponent* component;  // null while no view shows the box; the view owns it
    void* obex;
};

// The native window is an X11 window embedded in the view; events over the component that
// reach the toolkit go on to the box's own component.
class GLBoxComponent : public juce::XEmbedComponent, public juce::ComponentMovementWatcher {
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
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;
    // The X11 window an external draws on.
    unsigned long nativeWindow() { return getHostWindowID(); }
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
