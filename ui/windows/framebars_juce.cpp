// The frame's sliding bars (the formatting bar's container, empty until that bar exists,
// and the find bar's) under the menu bar, and the click screen.
#include "ui/windows/kel_framebars_juce.h"

#include "ui/widgets/bars/kel_findbar_juce.h"
#include "ui/windows/kel_windows_juce.h"

#include <algorithm>

namespace kel::windows {

namespace {
constexpr int kFindSlideMs = 150;
} // namespace

// ---- a bar's container ----

PatcherFrameBarContainerComponent::PatcherFrameBarContainerComponent(PatcherFrameComponent& f) : frame(f) {
    setInterceptsMouseClicks(false, true);
}

void PatcherFrameBarContainerComponent::setBarComponent(juce::Component* c) {
    juce::Component* old = bar.getComponent();
    if (old == c) return;
    // A bar taken away can still slide out of sight: its picture stays painted meanwhile.
    if (old && !c && getWidth() > 0 && getHeight() > 0) snapshot = createComponentSnapshot(getLocalBounds());
    if (old) removeChildComponent(old);
    bar = c;
    if (c) {
        setSize(getWidth(), c->getHeight());
        addAndMakeVisible(c);
    }
    resized();
    frame.resized();
}

void PatcherFrameBarContainerComponent::place(int y, int width) {
    anchorY = y;
    if (juce::Desktop::getInstance().getAnimator().isAnimating(this)) return;
    int h = bar ? bar->getHeight() : getHeight();
    setBounds(0, shown ? y : y - h, width, h);
    // A tucked-up bar takes neither clicks nor the keyboard focus.
    if (juce::Component* c = bar.getComponent()) c->setVisible(shown);
}

void PatcherFrameBarContainerComponent::animateBar(bool show, int durationMs) {
    if (shown == show) return;
    juce::Rectangle<int> before = getBounds();
    shown = show;
    int h = bar ? bar->getHeight() : getHeight();
    juce::Rectangle<int> target(0, show ? anchorY : anchorY - h, getWidth(), h);
    if (juce::Component* c = bar.getComponent(); c && show) c->setVisible(true);
    if (durationMs < 1 || !isShowing()) {
        setBounds(target);
    } else {
        setBounds(before);
        juce::Desktop::getInstance().getAnimator().animateComponent(this, target, 1.0f, durationMs, false, 3.0, 0.0);
        // Once slid away, the bar is hidden.
        juce::Component::SafePointer<PatcherFrameBarContainerComponent> self(this);
        if (!show)
            juce::Timer::callAfterDelay(durationMs + 50, [self] {
                if (self && !self->shown)
                    if (juce::Component* c = self->bar.getComponent()) c->setVisible(false);
            });
    }
    frame.resized();
}

void PatcherFrameBarContainerComponent::paint(juce::Graphics& g) {
    if (!bar && snapshot.isValid()) g.drawImageAt(snapshot, 0, 0);
}

void PatcherFrameBarContainerComponent::resized() {
    if (juce::Component* c = bar.getComponent()) c->setBounds(getLocalBounds());
}

// ---- the click screen ----

PatcherFrameClickScreenComponent::PatcherFrameClickScreenComponent(PatcherFrameComponent& f, t_object* c)
    : frame(f), client(c) {
    setInterceptsMouseClicks(true, false);
}

void PatcherFrameClickScreenComponent::mouseDown(const juce::MouseEvent&) {
    if (client) object_method(client, gensym("clickinscreen"));
}

// ---- the frame's share ----

void PatcherFrameComponent::makeTopBars() {
    formatBarContainer = std::make_unique<PatcherFrameBarContainerComponent>(*this);
    findComponent = std::make_unique<kel::widgets::FindComponent>(true);
    findComponent->setFindMaster(view);
    findComponent->setSize(400, kel::widgets::FindComponent::barHeight);
    findBarContainer = std::make_unique<PatcherFrameBarContainerComponent>(*this);
    findBarContainer->setBarComponent(findComponent.get());
    addAndMakeVisible(findBarContainer.get());
    addAndMakeVisible(formatBarContainer.get());
    // Hidden bars lie tucked up under the menu bar.
    menubar.toFront(false);
}

int PatcherFrameComponent::layoutTopBars(int y) {
    for (PatcherFrameBarContainerComponent* c : {formatBarContainer.get(), findBarContainer.get()})
        if (c) {
            c->place(y, getWidth());
            y += c->takenHeight();
        }
    return y;
}

int PatcherFrameComponent::heightOfSlidingBars() const {
    int h = 0;
    for (PatcherFrameBarContainerComponent* c : {formatBarContainer.get(), findBarContainer.get()})
        if (c) h += c->takenHeight();
    return h;
}

void PatcherFrameComponent::setFindVisible(bool show, bool selectAllVisible) {
    if (!findComponent) return;
    bool hadFocus = findComponent->hasKeyboardFocus(true);
    findComponent->setSelectAllVisible(selectAllVisible);
    findComponent->setVisible(true);
    findComponent->activateFind(show);
    findBarContainer->animateBar(show, kFindSlideMs);
    if (!show && hadFocus)
        if (juce::Component* c = getActivePatcherComponent(); c && c->isShowing()) c->grabKeyboardFocus();
    resized();
}

bool PatcherFrameComponent::isFindVisible() const {
    return findBarContainer && findBarContainer->getBarComponent() && findBarContainer->isShown();
}

bool PatcherFrameComponent::isFormatPaletteVisible() const {
    return formatBarContainer && formatBarContainer->getBarComponent() && formatBarContainer->isShown();
}

bool PatcherFrameComponent::anyTopBarsHaveFocus() const {
    for (const juce::Component* c : {(const juce::Component*)formatBarContainer.get(),
                                     (const juce::Component*)findBarContainer.get(), (const juce::Component*)&messageBar})
        if (c && c->hasKeyboardFocus(true)) return true;
    return false;
}

void PatcherFrameComponent::addClickScreen(t_object* client, juce::BorderSize<int> border) {
    clickScreenBorder = border;
    clickScreen = std::make_unique<PatcherFrameClickScreenComponent>(*this, client);
    layoutClickScreen();
    addAndMakeVisible(clickScreen.get());
    clickScreen->setAlwaysOnTop(true);
}

void PatcherFrameComponent::removeClickScreen() { clickScreen.reset(); }

// The frame below the menu bar and the top bars; a non-zero border side would leave that
// side's toolbar uncovered (the frame has none yet).
void PatcherFrameComponent::layoutClickScreen() {
    if (!clickScreen) return;
    int top = menuBarHeight() + getHeightOfAllTopBars();
    clickScreen->setBounds(0, top, getWidth(), std::max(0, getHeight() - top));
}

PatcherFrameClickScreenComponent* PatcherFrameComponent::getClickScreen() const { return clickScreen.get(); }

} // namespace kel::windows

using namespace kel::windows;

namespace {

void* m_addclickscreen(t_object* v, t_object* client, long top, long left, long bottom, long right) {
    if (PatcherFrameComponent* f = patcherview_getpatcherframe(v))
        f->addClickScreen(client, juce::BorderSize<int>((int)top, (int)left, (int)bottom, (int)right));
    return nullptr;
}
void* m_removeclickscreen(t_object* v) {
    if (PatcherFrameComponent* f = patcherview_getpatcherframe(v)) f->removeClickScreen();
    return nullptr;
}
// The find bar's Done: the bar slides away.
void* m_finddoneclicked(t_object* v) {
    if (PatcherFrameComponent* f = patcherview_getpatcherframe(v)) f->setFindVisible(false, true);
    return nullptr;
}

} // namespace

KEL_API void patcherview_framebars_addmethods(t_class* c) {
    class_addmethod(c, (method)m_addclickscreen, "addclickscreen", A_CANT, 0);
    class_addmethod(c, (method)m_removeclickscreen, "removeclickscreen", A_CANT, 0);
    class_addmethod(c, (method)m_finddoneclicked, "finddoneclicked", A_CANT, 0);
}
