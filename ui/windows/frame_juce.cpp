// The patcher window frame: the menu bar across the top and the view's patcherComponent below
// it, with the conversions between the window's bounds and the patcherComponent's.
#include "ui/windows/kel_windows_juce.h"

namespace kel::windows {

PatcherFrameComponent::PatcherFrameComponent(t_object* v, juce::Component* c) : view(v), patcherComponent(c) {
    setWantsKeyboardFocus(false);
    addChildComponent(menubar);
    if (c) {
        addAndMakeVisible(c);
        c->addComponentListener(this);
    }
}

PatcherFrameComponent::~PatcherFrameComponent() {
    if (juce::Component* c = patcherComponent.getComponent()) {
        c->removeComponentListener(this);
        removeChildComponent(c);
    }
}

int PatcherFrameComponent::menuBarHeight() const { return menubar.isVisible() ? kel::menus::MenuBarHost::height : 0; }

juce::Rectangle<int> PatcherFrameComponent::getBoundsForPatcherComponentBounds(const juce::Rectangle<int>& r) const {
    int top = menuBarHeight() + getHeightOfAllTopBars();
    int left = r.getX(), y = r.getY() - top;
    return {left, y, std::max(0, r.getWidth()), std::max(0, r.getBottom() - y)};
}

juce::Rectangle<int> PatcherFrameComponent::getPatcherComponentBoundsForWindowBounds(const juce::Rectangle<int>& r) const {
    int top = menuBarHeight() + getHeightOfAllTopBars();
    int y = r.getY() + top;
    return {r.getX(), y, std::max(0, r.getWidth()), std::max(0, r.getBottom() - y)};
}

juce::Rectangle<int> PatcherFrameComponent::getBoundsForPatcherAndVisibleBars() const {
    juce::Component* c = patcherComponent.getComponent();
    return c ? c->getBounds().withTrimmedTop(-getHeightOfAllTopBars()) : juce::Rectangle<int>();
}

void PatcherFrameComponent::adjustPatcherRectForSave(t_rect* r) const {
    if (!r) return;
    int b = getHeightOfAllTopBars();
    r->y -= b;
    r->height += b;
}

void PatcherFrameComponent::paint(juce::Graphics& g) { g.fillAll(juce::Colours::white); }

void PatcherFrameComponent::resized() {
    int m = menuBarHeight();
    menubar.setBounds(0, 0, getWidth(), m);
    if (juce::Component* c = patcherComponent.getComponent()) c->setBounds(0, m, getWidth(), std::max(0, getHeight() - m));
}

void PatcherFrameComponent::componentMovedOrResized(juce::Component& c, bool, bool wasResized) {
    if (wasResized && &c == patcherComponent.getComponent() && c.getBounds() != getLocalBounds().withTrimmedTop(menuBarHeight()))
        resized();
}

// The bar's key presses are heard on the window the frame is shown in.
void PatcherFrameComponent::parentHierarchyChanged() {
    menubar.watchKeys(getTopLevelComponent() != this ? getTopLevelComponent() : nullptr);
    menubar.showModel(jm_getbar());
    resized();
}

} // namespace kel::windows
