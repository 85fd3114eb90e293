// Child windows on X11: a component's window marked as standing for a parent window
// (transient for it, so a window manager keeps it above), moved with the parent by a
// listener on the parent's component (without a window manager that listener alone
// places it), and the parent raised when the child gives up the keyboard.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Carries a device component in a window of its own, kept at the component's offset
// from the parent window's top-left corner; code that moves or resizes the component
// moves or resizes that window instead. It deletes itself when the component is hidden.
class RoviDeviceCompHolder : public juce::Component, public juce::ComponentListener {
public:
    explicit RoviDeviceCompHolder(juce::Component* device);
    ~RoviDeviceCompHolder() override;

    // Places the holder over the parent window (and follows it from then on).
    void preReposition(juce::Component* parentWindow);
    void reposition();
    // Takes the window out of its parent's child windows, then off the desktop.
    void removeFromDesktop();

    juce::Point<int> getOffset() const { return offset; }
    juce::Component* getDevice() const { return device.getComponent(); }
    juce::Component* getParentWindow() const { return parent.getComponent(); }
    // The holder carrying the component, or null.
    static RoviDeviceCompHolder* holding(juce::Component* device);

    void componentMovedOrResized(juce::Component& c, bool moved, bool resized) override;
    void componentVisibilityChanged(juce::Component& c) override;
    void componentBroughtToFront(juce::Component& c) override;
    void componentBeingDeleted(juce::Component& c) override;

private:
    juce::Component::SafePointer<juce::Component> device, parent;
    juce::Point<int> offset;
    int width = 0, height = 0;
    bool repositioning = false;
};

// Shows the component as a child window of the native window: in a holder over it
// when the window is one of Kel's, else inside it (another program's window).
void AddAsChildWindow(juce::Component* component, void* window);
// Makes the component's window a child of the parent's window; false when either has
// no window.
bool AssociateWithParent(juce::Component* component, juce::Component* parent);
// Takes the component's window out of its parent's; false when it had none.
bool DisassociateFromParent(juce::Component* component);
// Gives the parent window the keyboard (raising it): the parent of a child window made
// here, or the X parent of a window shown inside another program's window.
void MakeParentKeyWindow(juce::Component* component);
void MakeParentKeyWindow(void* native);
// The parent the component's window is a child of, or null.
juce::Component* ChildWindowParent(juce::Component* component);
