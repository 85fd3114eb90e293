// Visual cues over the canvas: highlights of rectangles (the boxes another window points
// at), the palette's drop target and the screen that greys out a disabled patcher; and the
// view's notices of its span, presentation and activation.
#include "ui/view/view_impl.h"
#include "ui/view/overlays.h"

#include "prefs/kel_prefs.h"
#include "ui/widgets/look/kel_lookandfeel.h"

#include <algorithm>

namespace kelview {

TingeComponent* PatcherComponent::tinge(const t_rect& r, bool hilite, bool scroll, bool animate, bool persistent) {
    juce::Viewport* vp = getViewport();
    if (scroll && vp && vp->isVerticalScrollBarShown() && vp->isHorizontalScrollBarShown())
        scrollViewportToShow(r, animate);
    auto* t = new TingeComponent(r, *this);
    t->show(hilite, persistent);
    tingesShown.emplace_back(t);
    std::erase_if(tingesShown, [](const auto& p) { return p.getComponent() == nullptr; });
    if (!persistent) return nullptr;   // the tools layer's until it fades
    tinges.push_back(t);
    return t;
}

void PatcherComponent::fadeTingeAndDelete(void* tinge, long time) {
    auto it = std::find(tinges.begin(), tinges.end(), (TingeComponent*)tinge);
    if (it == tinges.end()) return;
    TingeComponent* t = *it;
    tinges.erase(it);
    if (time < 0) {
        t->alpha = 0;
        t->repaint();
    }
    t->fadeAndDelete(time < 0);
}

void PatcherComponent::showTarget(int x, int y) {
    paletteTarget.reset();
    paletteTarget = std::make_unique<PaletteTargetComponent>(*this, x, y);
}
void PatcherComponent::hideTarget() { paletteTarget.reset(); }

void PatcherComponent::setPatcherDisabled(bool disabled) {
    disableScreen.reset();
    if (disabled) disableScreen = std::make_unique<PatcherComponentDisableScreen>(*this);
}

// Tinges fading by themselves must not outlive the canvas they point at.
void PatcherComponent::freeVisualCues() {
    tinges.clear();
    for (auto& t : std::exchange(tingesShown, {}))
        if (juce::Component* c = t.getComponent()) delete c;
    paletteTarget.reset();
    disableScreen.reset();
}

void PatcherComponent::patcherviewnotify_viewspan() { doUpdateBounds(); }
void PatcherComponent::patcherviewnotify_presentation() { updateVisibilityOfContent(true); }
void PatcherComponent::patcherviewnotify_activate(bool active) {
    if (!active && !pendingLines.empty()) abandonPendingLine();
    repaint();
}


} // namespace kelview

// ---- the canvas's scroll bars ----

namespace kelview {

// The canvas's scroll bars: those that fade (the "Dynamically" mode) are narrower than those always shown.
class PatcherLookAndFeel : public KelLookAndFeel {
public:
    int getDefaultScrollbarWidth() override { return getScrollbarFadeOutTime() < 1 ? 15 : 11; }
    // 0 fades after 700 ms, 1 always shows; the system's choice (2) is always shown here,
    // as the desktop states no preference.
    static int getScrollbarFadeOutTime() {
        switch (preferences_getlong("setscrollbarmode")) {
        case 0: return 700;
        default: return 0;
        }
    }
};

PatcherLookAndFeel& patcherLookAndFeel() {
    static PatcherLookAndFeel look;
    return look;
}

void PatcherComponent::refreshScrollbarMode() {
    juce::Viewport* vp = getViewport();
    if (!vp) return;
    vp->setScrollBarThickness(patcherLookAndFeel().getDefaultScrollbarWidth());
    viewport->setScrollBarFadeOutTime(PatcherLookAndFeel::getScrollbarFadeOutTime());
}

} // namespace kelview

// ---- the focus order of a locked patcher ----

namespace kelview {

namespace {

// A box's "nextfocus" or "prevfocus" names the box to go to, by scripting name or id.
juce::Component* namedFocus(PatcherComponent& c, juce::Component* current, t_symbol* attr, juce::Component* fallback) {
    auto* bc = dynamic_cast<BoxComponent*>(current);
    // The focus may be on a part of the box (its text being typed into).
    if (!bc && current) bc = current->findParentComponentOfClass<BoxComponent>();
    if (!current || !c.isLocked() || !bc || !bc->box) return fallback;
    t_symbol* name = object_attr_get(bc->box, attr) ? object_attr_getsym(bc->box, attr) : nullptr;
    if (!name || !*name->s_name) return fallback;
    t_jbox* to = jpatcher_getnamedbox(c.patcher, name);
    if (!to) to = jpatcher_getboxfromid(c.patcher, name);
    BoxComponent* target = to ? c.boxComponentFromBox(to) : nullptr;
    return target && target->getWantsKeyboardFocus() ? target : fallback;
}

} // namespace

juce::Component* PatcherKeyboardFocusTraverser::getNextComponent(juce::Component* current) {
    static t_symbol* const next = gensym("nextfocus");
    if (!current || !canvas.isLocked()) return canvas.getContentComponent();
    return namedFocus(canvas, current, next, canvas.getContentComponent());
}
juce::Component* PatcherKeyboardFocusTraverser::getPreviousComponent(juce::Component* current) {
    static t_symbol* const prev = gensym("prevfocus");
    if (!current || !canvas.isLocked()) return &canvas;
    return namedFocus(canvas, current, prev, &canvas);
}

} // namespace kelview
