// Hints of boxes as tooltips. A box's hint shows where its object takes the mouse (a
// locked view, or the box under the auto-lock rule where its hit test gives the object);
// a box without a hint of its own shows the hint of a box under it. The object may ask
// for its own delay ("gethintdelay"), and the tip shows centred under its box. The tip
// window of the views asks the client under the mouse for both.
#include "ui/view/view_impl.h"

#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/look/kel_lookandfeel.h"

#include <algorithm>

namespace kelview {

namespace {
bool hintDisabled(t_jbox* b) {
    static t_symbol* const hint_disabled = gensym("hint_disabled");
    return object_attr_get(b, hint_disabled) && object_attr_getchar(b, hint_disabled);
}
bool hasHint(t_jbox* b) {
    const char* hint = jbox_get_hintstring(b);
    return hint && *hint;
}
} // namespace

BoxComponent* BoxComponent::tooltipClient() {
    if (jbox_get_hidden(box) || hintDisabled(box)) return nullptr;
    if (!canvas.isLocked()) {
        // Under the auto-lock rule only where the press would reach the object.
        if (!canvas.getAutoLockUnselected(box)) return nullptr;
        juce::Point<float> at = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
        double x = 0, y = 0;
        canvas.screenToCanvas(juce::roundToInt(at.x), juce::roundToInt(at.y), x, y);
        long kind = 0;
        jbox_hittest(box, canvas.view, 0, &kind, nullptr, x, y);
        if (kind != JBOX_HIT_CONTENT) return nullptr;
    }
    if (hasHint(box)) return this;
    static t_symbol* const hint = gensym("hint");
    if (object_classname((t_object*)box) == hint) return nullptr;
    BoxComponent* under = canvas.getTooltipClientForHintObjectUnderMouse();
    return under != this ? under : nullptr;
}

juce::String BoxComponent::getTooltip() {
    BoxComponent* c = tooltipClient();
    return c ? juce::String::fromUTF8(jbox_get_hintstring(c->box)) : juce::String();
}

int BoxComponent::getDelayBeforeTipAppears() {
    BoxComponent* c = tooltipClient();
    if (!c) return 0;
    static t_symbol* const gethintdelay = gensym("gethintdelay");
    t_object* o = c->messageTarget(gethintdelay);
    int32_t delay = 0;
    if (method m = o ? zgetfn(o, gethintdelay) : nullptr) ((void* (*)(t_object*, int32_t*))m)(o, &delay);
    return delay;
}

void BoxComponent::updateTooltipBounds(juce::Rectangle<int> area, juce::Rectangle<int>& bounds) {
    BoxComponent* c = tooltipClient();
    if (!c) return;
    int m = c->getMarginForScreen();
    juce::Rectangle<int> b = c->getScreenBounds().reduced(m);
    int w = std::min(bounds.getWidth(), area.getWidth()), h = std::min(bounds.getHeight(), area.getHeight());
    juce::Rectangle<int> r(b.getCentreX() - w / 2, b.getBottom() + h / 2, w, h);
    bounds = r.constrainedWithin(area);
}

BoxComponent* PatcherComponent::getTooltipClientForHintObjectUnderMouse() {
    juce::Point<float> at = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    double x = 0, y = 0;
    screenToCanvas(juce::roundToInt(at.x), juce::roundToInt(at.y), x, y);
    for (PatcherLayerComponent* layer : {&boxLayer, &backgroundBoxLayer})
        for (int i = layer->getNumChildComponents(); --i >= 0;) {
            auto* bc = dynamic_cast<BoxComponent*>(layer->getChildComponent(i));
            if (!bc || !bc->isVisible() || !hasHint(bc->box) || hintDisabled(bc->box)) continue;
            t_rect r = bc->boxRect();
            if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) return bc;
        }
    return nullptr;
}

juce::String PatcherComponent::getTooltip() {
    BoxComponent* c = isLocked() ? getTooltipClientForHintObjectUnderMouse() : nullptr;
    return c ? c->getTooltip() : juce::String();
}

int PatcherComponent::getDelayBeforeTipAppears() {
    BoxComponent* c = isLocked() ? getTooltipClientForHintObjectUnderMouse() : nullptr;
    return c ? c->getDelayBeforeTipAppears() : 0;
}

void PatcherComponent::updateTooltipBounds(juce::Rectangle<int> area, juce::Rectangle<int>& bounds) {
    if (BoxComponent* c = isLocked() ? getTooltipClientForHintObjectUnderMouse() : nullptr) c->updateTooltipBounds(area, bounds);
}

namespace {

// The box or canvas whose tip shows for the component under the mouse.
struct TipOwner {
    BoxComponent* box = nullptr;
    PatcherComponent* canvas = nullptr;
};
TipOwner tipOwnerFor(juce::Component* c) {
    TipOwner t;
    if (!c) return t;
    if ((t.box = dynamic_cast<BoxComponent*>(c))) return t;
    if (auto* pc = c->findParentComponentOfClass<PatcherComponent>(); pc && pc->getContentComponent() == c) t.canvas = pc;
    return t;
}

// The views' tip window: each client may ask for its own delay and place.
class KelTooltipWindow : public juce::TooltipWindow {
public:
    static constexpr int kDelay = 700;
    KelTooltipWindow() : juce::TooltipWindow(nullptr, kDelay), poll(*this) {
        setLookAndFeel(&look);
        poll.startTimer(100);
    }
    ~KelTooltipWindow() override {
        poll.stopTimer();
        setLookAndFeel(nullptr);
    }

private:
    // The delay follows the client under the mouse before the window's own timer asks for it.
    struct Poll : juce::Timer {
        explicit Poll(KelTooltipWindow& w) : window(w) {}
        void timerCallback() override {
            TipOwner t = tipOwnerFor(juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse());
            int delay = t.box ? t.box->getDelayBeforeTipAppears() : t.canvas ? t.canvas->getDelayBeforeTipAppears() : 0;
            window.setMillisecondsBeforeTipAppears(delay > 0 ? delay : kDelay);
        }
        KelTooltipWindow& window;
    } poll;
    struct Look : KelLookAndFeel {
        juce::Rectangle<int> getTooltipBounds(const juce::String& tip, juce::Point<int> at, juce::Rectangle<int> area) override {
            juce::Rectangle<int> r = KelLookAndFeel::getTooltipBounds(tip, at, area);
            TipOwner t = tipOwnerFor(juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse());
            if (t.box) t.box->updateTooltipBounds(area, r);
            else if (t.canvas) t.canvas->updateTooltipBounds(area, r);
            return r;
        }
    } look;
};

} // namespace

juce::TooltipWindow* makeTooltipWindow() { return new KelTooltipWindow(); }

} // namespace kelview
