// The patcher window frame: the menu bar across the top, the toolbars round the view's
// patcherComponent (toolbarframe_juce.cpp), the message bar sliding out above the canvas
// while it shows something, with the conversions between the window's bounds and the
// patcherComponent's.
#include "ui/windows/kel_windows_juce.h"
#include "ui/windows/kel_favoritesave_juce.h"
#include "ui/view/kel_uievent.h"
#include "ui/windows/kel_toolbar_juce.h"

#include "ui/widgets/interface/kel_ui_hooks.h"
#include "kernel/kel_obex.h"
#include "ui/view/kel_patcherview.h"

namespace kel::windows {

PatcherFrameComponent::PatcherFrameComponent(t_object* v, juce::Component* c) : view(v), patcherComponent(c) {
    setWantsKeyboardFocus(false);
    focusContainer = std::make_unique<PatcherFrameComponentFocusContainer>(*this);
    addAndMakeVisible(focusContainer.get());
    addChildComponent(menubar);
    messageBar.addListener(this);
    if (c) {
        focusContainer->addAndMakeVisible(c);
        c->addComponentListener(this);
    }
    createToolbars();
    makeTopBars();
    resized();
}

PatcherFrameComponent::~PatcherFrameComponent() {
    clickScreen.reset();
    drawerPart.reset();
    if (tabbedComponent) tabbedComponent->removeComponentListener(this);
    tabbedComponent.reset();
    messageBar.removeListener(this);
    if (juce::Component* c = patcherComponent.getComponent()) {
        c->removeComponentListener(this);
        if (c->getParentComponent()) c->getParentComponent()->removeChildComponent(c);
    }
    // The containers let go of the bars and stop watching the toolbars before either goes.
    messageBarContainer.reset();
    findBarContainer.reset();
    formatBarContainer.reset();
}

int PatcherFrameComponent::menuBarHeight() const { return menubar.isVisible() ? kel::menus::MenuBarHost::height : 0; }

namespace {
constexpr int kMessageSlideMs = 250;
t_jpatcher* frame_patcher(t_object* view) { return view ? patcherview_get_patcher(view) : nullptr; }
} // namespace

void PatcherFrameComponent::updateObtrusiveErrors() {
    t_jpatcher* p = frame_patcher(view);
    if (!p) return;
    t_object* o = nullptr;
    const char *text = nullptr, *link = nullptr, *address = nullptr, *dontshow = nullptr;
    jpatcher_get_obtrusiveerror(p, 0, &o, &text, nullptr, nullptr, &link, &address, &dontshow);
    bool empty = messageBar.setMessage(o ? object_classname(o)->s_name : "", juce::String::fromUTF8(text ? text : ""),
                                       juce::String::fromUTF8(link ? link : ""),
                                       juce::String::fromUTF8(address ? address : ""),
                                       dontshow && *dontshow ? gensym(dontshow) : nullptr, "");
    // The bar slides out and takes its room from the canvas; the window keeps its size.
    if (messageBar.getHeight() > 0 && messageBarContainer) messageBarContainer->animateBar(!empty, kMessageSlideMs);
    resized();
}

void PatcherFrameComponent::messageBarClicked(kel::widgets::MessageBarComponent*) {
    t_jpatcher* p = frame_patcher(view);
    t_object* o = nullptr;
    if (!p || !jpatcher_get_obtrusiveerror(p, 0, &o, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) || !o) return;
    t_object* home = nullptr;
    object_obex_lookup(o, gensym("#P"), &home);
    if (home == (t_object*)p) {
        // Highlight the object that raised the error in this view.
        if (ui_hooks()->console.tinge) ui_hooks()->console.tinge(view, 1, &o, nullptr);
    } else if (ui_hooks()->console.showobjects) {
        ui_hooks()->console.showobjects(1, &o, nullptr);
    }
}

void PatcherFrameComponent::messageBarClearButtonClicked(kel::widgets::MessageBarComponent*) {
    if (t_jpatcher* p = frame_patcher(view)) jpatcher_clear_obtrusiveerror(p, 0);
}

void PatcherFrameComponent::messageBarLinkButtonClicked(kel::widgets::MessageBarComponent*, juce::Button* b) {
    auto* link = dynamic_cast<juce::HyperlinkButton*>(b);
    t_jpatcher* p = frame_patcher(view);
    if (link && p)
        jpatcher_obtrusiveerror_linkclicked(p, link->getButtonText().toRawUTF8(), link->getURL().toString(false).toRawUTF8());
}

juce::Rectangle<int> PatcherFrameComponent::getBoundsForPatcherComponentBounds(const juce::Rectangle<int>& r) const {
    juce::BorderSize<int> t = toolbarInsets();
    int top = menuBarHeight() + getHeightOfTopBarsThatCurrentlyConsumePatcherSpace() + t.getTop();
    int left = r.getX() - t.getLeft(), y = r.getY() - top;
    return {left, y, std::max(0, r.getRight() + t.getRight() - left) + drawerSpace(), std::max(0, r.getBottom() + t.getBottom() - y)};
}

juce::Rectangle<int> PatcherFrameComponent::getPatcherComponentBoundsForWindowBounds(const juce::Rectangle<int>& r) const {
    juce::BorderSize<int> t = toolbarInsets();
    int top = menuBarHeight() + getHeightOfTopBarsThatCurrentlyConsumePatcherSpace() + t.getTop();
    int x = r.getX() + t.getLeft(), y = r.getY() + top;
    return {x, y, std::max(0, r.getRight() - t.getRight() - x - drawerSpace()), std::max(0, r.getBottom() - t.getBottom() - y)};
}

juce::Rectangle<int> PatcherFrameComponent::getBoundsForPatcherAndVisibleBars() const {
    juce::Component* c = getContentComponent();
    if (!c) return {};
    juce::BorderSize<int> t = toolbarInsets();
    juce::Rectangle<int> b = c->getBounds();
    int bars = getHeightOfTopBarsThatCurrentlyConsumePatcherSpace();
    return {b.getX() - t.getLeft(), b.getY() - t.getTop() - bars, std::max(0, b.getWidth() + t.getLeftAndRight()),
            std::max(0, b.getHeight() + t.getTopAndBottom() + bars)};
}

void PatcherFrameComponent::adjustPatcherRectForSave(t_rect* r) const {
    if (!r) return;
    int b = getHeightOfTopBarsThatCurrentlyConsumePatcherSpace();
    r->y -= b;
    r->height += b;
}

void PatcherFrameComponent::paint(juce::Graphics& g) { KEL_UI_EVENT(Paint); g.fillAll(juce::Colours::white); }

bool PatcherFrameComponent::isInKioskMode() const {
    juce::Component* k = juce::Desktop::getInstance().getKioskModeComponent();
    return k && (k == this || k->isParentOf(this));
}

void PatcherFrameComponent::resized() {
    KEL_UI_EVENT(Async);
    int m = menuBarHeight(), bars = getHeightOfTopBarsThatCurrentlyConsumePatcherSpace();
    menubar.setBounds(0, 0, getWidth(), m);
    if (focusContainer) focusContainer->setBounds(getLocalBounds());
    // Kiosk mode has no drawer; leaving it shows an open drawer again.
    if (bool kiosk = isInKioskMode(); kiosk != lastKioskState) {
        lastKioskState = kiosk;
        if (drawerPart) drawerPart->setShown(!kiosk && drawerPart->isOpen());
    }
    juce::Rectangle<int> content = canvasBoundsForLayout();
    // While the canvas is animated for the drawer it keeps the width the animation gives it.
    bool keepCanvas = drawerPart && drawerPart->isAnimatingContent();
    juce::Component* c = getContentComponent();
    if (c && keepCanvas) content = c->getBounds();
    // The person resizing the window with Command held resizes the drawer instead.
    if (c && !keepCanvas && drawerPart && drawerPart->isOpen() && !animatingWindow && !lastKioskState && laidOutWidth > 0 &&
        getWidth() != laidOutWidth && juce::ModifierKeys::getCurrentModifiersRealtime().isCommandDown()) {
        juce::BorderSize<int> t = toolbarInsets();
        if (drawerPart->takeWindowResize(getWidth(), c->getWidth(), t.getLeftAndRight())) content.setWidth(c->getWidth());
    }
    laidOutWidth = getWidth();
    // The drawer takes its room at the right, beyond the right toolbar.
    int right = layoutDrawer(content.getY());
    if (!animatingWindow && !keepCanvas) content.setRight(std::max(content.getX(), right - toolbarInsets().getRight()));
    if (c) c->setBounds(content);
    layoutToolbars(content, bars);
    updateTopBarPositions();
    layoutClickScreen();
}

void PatcherFrameComponent::componentMovedOrResized(juce::Component& c, bool, bool wasResized) {
    KEL_UI_EVENT(Async);
    if (!wasResized || &c != getContentComponent()) return;
    if ((drawerPart && drawerPart->isAnimatingContent()) || c.getBounds() != canvasBoundsForLayout().withWidth(c.getWidth()))
        resized();
}

// The bar's key presses are heard on the window the frame is shown in; a frame inside
// another window's drawer leaves the bar, the keys and the editor's toolbars to that
// window's frame, but a side-bar view with a toolbar set of its own shows it there.
void PatcherFrameComponent::parentHierarchyChanged() {
    bool windowContent = getParentComponent() == nullptr || dynamic_cast<juce::ResizableWindow*>(getParentComponent());
    if (!windowContent) {
        t_symbol* id = getToolbarIdForLayout();
        bool own = id != gensym("patchereditor") && id != gensym("rovieditor9");
        int mode = own ? PatcherToolbarComponent::alwaysShown : PatcherToolbarComponent::noToolbars;
        if (toolbarMode != mode) setToolbarMode(mode, false);
    }
    menubar.suppressed = !windowContent;
    menubar.watchKeys(windowContent && getTopLevelComponent() != this ? getTopLevelComponent() : nullptr);
    menubar.showModel(jm_getbar());
    resized();
}

} // namespace kel::windows
