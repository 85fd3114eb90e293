/*
 * Keeps a component on screen as a window of its own that belongs to another window.
 * AddAsChildWindow looks up the host by native handle, wraps the component in a holder and ties
 * the holder to the host through an X11 hint and the map below. From then on the holder works from
 * listener callbacks: it follows the host when it moves, hides or comes forward, and deletes
 * itself once the held component is hidden.
 */
#include "ui/widgets/popups/kel_childwindow.h"

#include <map>

#include "ui/platform/x11keys.h"
#include "ui/view/kel_uievent.h"

namespace {

using Weak = juce::Component::SafePointer<juce::Component>;

// Child component -> parent component, for the windows made children here.
std::map<juce::Component*, Weak>& parents() {
    // The keys are raw pointers, so an entry has to be erased before its component dies; the
    // holder's destructor does this through removeFromDesktop. The parent side is a safe pointer
    // and reads as null after deletion.
    static std::map<juce::Component*, Weak> m;
    return m;
}

unsigned long handle_of(juce::Component* c) {
    juce::ComponentPeer* p = c ? c->getPeer() : nullptr;
    return p ? (unsigned long)(uintptr_t)p->getNativeHandle() : 0;
}

juce::Component* kel_window_for(void* native) {
    if (!native) return nullptr;
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (juce::ComponentPeer* p = juce::ComponentPeer::getPeer(i))
            if (p->getNativeHandle() == native) return &p->getComponent();
    return nullptr;
}

} // namespace

// The position is read before the component is re-parented and moved to 0,0, because it becomes
// the offset from the host's corner.
RoviDeviceCompHolder::RoviDeviceCompHolder(juce::Component* d) : device(d) {
    setOpaque(false);
    if (!d) return;
    offset = d->getPosition();
    width = d->getWidth();
    height = d->getHeight();
    setSize(width, height);
    repositioning = true;
    addAndMakeVisible(d);
    d->setBounds(0, 0, width, height);
    repositioning = false;
    d->addComponentListener(this);
}

// The held component is taken out but not deleted; it still belongs to whoever made it.
RoviDeviceCompHolder::~RoviDeviceCompHolder() {
    if (parent) parent->removeComponentListener(this);
    if (device) {
        device->removeComponentListener(this);
        removeChildComponent(device);
    }
    removeFromDesktop();
}

RoviDeviceCompHolder* RoviDeviceCompHolder::holding(juce::Component* d) {
    return d ? dynamic_cast<RoviDeviceCompHolder*>(d->getParentComponent()) : nullptr;
}

void RoviDeviceCompHolder::preReposition(juce::Component* window) {
    if (parent) parent->removeComponentListener(this);
    parent = window;
    if (window) window->addComponentListener(this);
    reposition();
}

void RoviDeviceCompHolder::reposition() {
    // Top-down screen points: the offset is from the parent's top-left corner.
    juce::Point<int> origin = parent ? parent->getScreenPosition() : juce::Point<int>();
    // With the parent at 100,50 and an offset of 30,40 the holder lands at 130,90.
    setBounds(origin.x + offset.x, origin.y + offset.y, width, height);
}

void RoviDeviceCompHolder::removeFromDesktop() {
    // Must come before the window goes, since clearing the hint needs its native handle.
    DisassociateFromParent(this);
    if (isOnDesktop()) juce::Component::removeFromDesktop();
}

void RoviDeviceCompHolder::componentMovedOrResized(juce::Component& c, bool, bool) {
    KEL_UI_EVENT(Async);
    if (&c == parent.getComponent()) {
        reposition();
        return;
    }
    if (&c != device.getComponent() || repositioning) return;
    // The component's new position is taken as the new offset, then it is put back at 0,0. The
    // flag keeps that setBounds from coming back in here and zeroing the offset.
    repositioning = true;
    offset = c.getPosition();
    width = c.getWidth();
    height = c.getHeight();
    c.setBounds(0, 0, width, height);
    reposition();
    repositioning = false;
}

void RoviDeviceCompHolder::componentVisibilityChanged(juce::Component& c) {
    if (&c == parent.getComponent()) {
        setVisible(c.isVisible());
        return;
    }
    if (&c != device.getComponent() || c.isVisible()) return;
    // Hidden: the window goes now, the holder once the toolkit is out of this call.
    setVisible(false);
    removeFromDesktop();
    // If the holder is deleted before the message runs, the safe pointer is null and the delete
    // does nothing.
    juce::Component::SafePointer<juce::Component> self(this);
    juce::MessageManager::callAsync([self] { delete self.getComponent(); });
}

void RoviDeviceCompHolder::componentBroughtToFront(juce::Component& c) {
    if (&c == parent.getComponent() && isOnDesktop()) toFront(false);
}

void RoviDeviceCompHolder::componentBeingDeleted(juce::Component& c) {
    if (&c == parent.getComponent()) parent = nullptr;
    if (&c == device.getComponent()) device = nullptr;
}

bool AssociateWithParent(juce::Component* component, juce::Component* parent) {
    // Both need a native window by now, so addToDesktop has to run first.
    unsigned long child = handle_of(component), host = handle_of(parent);
    if (!child || !host) return false;
    kel_x11_set_transient_for(child, host);
    parents()[component] = parent;
    component->toFront(false);
    return true;
}

bool DisassociateFromParent(juce::Component* component) {
    auto it = parents().find(component);
    if (it == parents().end()) return false;
    parents().erase(it);
    if (unsigned long child = handle_of(component)) kel_x11_set_transient_for(child, 0);
    return true;
}

juce::Component* ChildWindowParent(juce::Component* component) {
    auto it = parents().find(component);
    return it == parents().end() ? nullptr : it->second.getComponent();
}

void MakeParentKeyWindow(juce::Component* component) {
    // The map is keyed by top-level windows, so an inner component is first traced up to its own.
    juce::Component* top = component ? component->getTopLevelComponent() : nullptr;
    if (juce::Component* parent = ChildWindowParent(top)) {
        parent->toFront(true);
        return;
    }
    if (unsigned long h = handle_of(top)) kel_x11_focus_parent(h);
}

void MakeParentKeyWindow(void* native) {
    if (juce::Component* c = kel_window_for(native)) MakeParentKeyWindow(c);
    else if (native) kel_x11_focus_parent((unsigned long)(uintptr_t)native);
}

void AddAsChildWindow(juce::Component* c, void* window) {
    if (!c) return;
    juce::Component* parent = kel_window_for(window);
    if (!parent) {
        // Another program's window (or none) holds the component itself.
        c->addToDesktop(0, window);
        c->setVisible(true);
        return;
    }
    auto* holder = new RoviDeviceCompHolder(c);
    holder->preReposition(parent);
    holder->addToDesktop(0);
    holder->setWantsKeyboardFocus(false);  // not while it is being shown
    holder->setVisible(true);
    holder->setWantsKeyboardFocus(true);
    AssociateWithParent(holder, parent);
    // Places the holder again now that its window exists and is shown.
    holder->reposition();
}
