// Hints as tooltips: where a box's object takes the mouse (a locked canvas, or an unselected
// box under the auto-lock rule) its "hint" shows after the delay its object asks for
// ("gethintdelay"), centred under the box. A box without a hint of its own speaks for the
// hint box under the mouse, and so does the canvas where no box takes the mouse. The
// application's tooltip window asks its clients for both the delay and the place.
#include "ui/view/view_impl.h"

#include "ui/view/kel_tooltips.h"

#include "kernel/kel_attr.h"

#include <algorithm>

namespace kelview {

// ---- the box ----

// Whose hint speaks for this box: its own, none (a "hint" box's, or where its object does
// not take the mouse), or the hint box under the mouse.
BoxComponent* BoxComponent::tooltipClient() {
    bool locked = canvas.isLocked();
    bool autoLock = !locked && canvas.getAutoLockUnselected(box) && !canvas.isBoxSelected(this);
    if (!locked && !autoLock) return nullptr;
    static t_symbol* const hint_disabled = gensym("hint_disabled");
    if (jbox_get_hidden(box) || (object_attr_get(box, hint_disabled) && object_attr_getchar(box, hint_disabled))) return nullptr;
    if (autoLock) {
        // Only over the object's own part of the box.
        juce::Point<float> at = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
        double x, y;
        canvas.screenToCanvas(juce::roundToInt(at.x), juce::roundToInt(at.y), x, y);
        long hit = 0, index = 0;
        if (jbox_hittest(box, canvas.view, 0, &hit, &index, x, y) != 0 || hit != JBOX_HIT_CONTENT) return nullptr;
    }
    const char* hint = jbox_get_hintstring(box);
    if (hint && *hint) return this;
    static t_symbol* const hintClass = gensym("hint");
    t_object* o = jbox_get_object(box);
    if (o && object_classname(o) == hintClass) return nullptr;
    BoxComponent* other = canvas.getTooltipClientForHintObjectUnderMouse();
    return other != this ? other : nullptr;
}

juce::String BoxComponent::getTooltip() {
    BoxComponent* c = tooltipClient();
    const char* hint = c ? jbox_get_hintstring(c->box) : nullptr;
    return hint ? juce::String::fromUTF8(hint) : juce::String();
}

int BoxComponent::getDelayBeforeTipAppears() {
    BoxComponent* c = tooltipClient();
    if (!c) return 0;
    if (c != this) return c->getDelayBeforeTipAppears();
    // The object (or the box) writes a 32-bit count of milliseconds through the pointer.
    static t_symbol* const gethintdelay = gensym("gethintdelay");
    t_object* o = messageTarget(gethintdelay);
    method m = o ? zgetfn(o, gethintdelay) : nullptr;
    if (!m) return 0;
    int32_t ms = 0;
    ((void* (*)(t_object*, int32_t*))m)(o, &ms);
    return std::max<int32_t>(0, ms);
}

// Centred under the box, half its own height below it, and kept within the area.
bool BoxComponent::updateTooltipBounds(const juce::String& tip, juce::Point<int> pos, juce::Rectangle<int> area,
                                       juce::Rectangle<int>& bounds) {
    BoxComponent* c = tooltipClient();
    if (!c) return false;
    if (c != this) return c->updateTooltipBounds(tip, pos, area, bounds);
    juce::Rectangle<int> size = juce::LookAndFeel::getDefaultLookAndFeel().getTooltipBounds(tip, pos, area);
    t_rect r = boxRect();
    int left, top, right, bottom;
    canvas.canvasToScreen(r.x, r.y, left, top);
    canvas.canvasToScreen(r.x + r.width, r.y + r.height, right, bottom);
    int w = std::min(size.getWidth(), area.getWidth()), h = std::min(size.getHeight(), area.getHeight());
    bounds = juce::Rectangle<int>((left + right) / 2 - w / 2, bottom + h / 2, w, h).constrainedWithin(area);
    return true;
}

// ---- the canvas ----

BoxComponent* PatcherComponent::hintBoxAt(double x, double y) {
    for (PatcherLayerComponent* layer : {&boxLayer, &backgroundBoxLayer})
        for (int i = layer->getNumChildComponents(); --i >= 0;) {
            auto* bc = dynamic_cast<BoxComponent*>(layer->getChildComponent(i));
            if (!bc || !bc->isVisible()) continue;
            t_rect r = bc->boxRect();
            if (x < r.x || y < r.y || x > r.x + r.width || y > r.y + r.height) continue;
            const char* hint = jbox_get_hintstring(bc->box);
            if (hint && *hint) return bc;
        }
    return nullptr;
}

BoxComponent* PatcherComponent::getTooltipClientForHintObjectUnderMouse() {
    juce::Point<float> at = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    double x, y;
    screenToCanvas(juce::roundToInt(at.x), juce::roundToInt(at.y), x, y);
    return hintBoxAt(x, y);
}

juce::String PatcherComponent::getTooltip() {
    BoxComponent* c = isLocked() ? getTooltipClientForHintObjectUnderMouse() : nullptr;
    return c ? c->getTooltip() : juce::String();
}

int PatcherComponent::getDelayBeforeTipAppears() {
    BoxComponent* c = isLocked() ? getTooltipClientForHintObjectUnderMouse() : nullptr;
    return c ? c->getDelayBeforeTipAppears() : 0;
}

bool PatcherComponent::updateTooltipBounds(const juce::String& tip, juce::Point<int> pos, juce::Rectangle<int> area,
                                           juce::Rectangle<int>& bounds) {
    BoxComponent* c = isLocked() ? getTooltipClientForHintObjectUnderMouse() : nullptr;
    return c && c->updateTooltipBounds(tip, pos, area, bounds);
}

// ---- the tooltip window ----

namespace {

// The canvas or box whose delay and place a tip under component c follows, or null.
struct TipSpeaker {
    juce::Component::SafePointer<juce::Component> at;
    int delay() const {
        if (auto* bc = dynamic_cast<BoxComponent*>(at.getComponent())) return bc->getDelayBeforeTipAppears();
        if (auto* pc = dynamic_cast<PatcherComponent*>(at.getComponent())) return pc->getDelayBeforeTipAppears();
        return 0;
    }
    bool place(const juce::String& tip, juce::Point<int> pos, juce::Rectangle<int> area, juce::Rectangle<int>& b) const {
        if (auto* bc = dynamic_cast<BoxComponent*>(at.getComponent())) return bc->updateTooltipBounds(tip, pos, area, b);
        if (auto* pc = dynamic_cast<PatcherComponent*>(at.getComponent())) return pc->updateTooltipBounds(tip, pos, area, b);
        return false;
    }
};

juce::Component* speakerFor(juce::Component& c) {
    if (dynamic_cast<BoxComponent*>(&c)) return &c;
    // The canvas's content component speaks with the canvas's voice.
    if (auto* pc = c.findParentComponentOfClass<PatcherComponent>(); pc && pc->getContentComponent() == &c) return pc;
    return nullptr;
}

// The toolkit's tip window polls the pointer (its own timer and the desktop's global
// mouse poll) for as long as it lives. Kel's sleeps once the pointer has been still for
// the delay and a margin, by when any tip due has shown; a mouse event wakes it.
class KelTooltipWindow : public juce::TooltipWindow {
public:
    explicit KelTooltipWindow(int ms) : juce::TooltipWindow(nullptr, ms), delay(ms), defaultDelay(ms), look(*this) {
        setLookAndFeel(&look);
    }
    ~KelTooltipWindow() override { setLookAndFeel(nullptr); }
    void stir() {
        stirred = juce::Time::getMillisecondCounter();
        if (!asleep) return;
        asleep = false;
        juce::Desktop::getInstance().addGlobalMouseListener(this);
        poller().startTimer(kPollMs);
    }
    bool sleeping() const { return asleep; }
    // Awake, the window hears the pointer move over any window, Kel's own or not.
    void mouseMove(const juce::MouseEvent&) override {
        KEL_UI_EVENT(Mouse);
        stirred = juce::Time::getMillisecondCounter();
    }
    void mouseDrag(const juce::MouseEvent&) override {
        KEL_UI_EVENT(Mouse);
        stirred = juce::Time::getMillisecondCounter();
    }
    // A client without a delay of its own waits the window's.
    // A part of a client (a box's text, say) shows its client's tip.
    juce::String getTipFor(juce::Component& c) override {
        // Asked on every poll while the pointer is over a Kel window.
        if (!asleep && juce::Time::getMillisecondCounter() - stirred > (juce::uint32)(delay + kSleepMarginMs)) {
            asleep = true;
            poller().stopTimer();
            juce::Desktop::getInstance().removeGlobalMouseListener(this);
        }
        juce::Component* at = &c;
        while (at && !dynamic_cast<juce::TooltipClient*>(at)) at = at->getParentComponent();
        if (!at) return {};
        follow(*at);
        return juce::TooltipWindow::getTipFor(*at);
    }
    void follow(juce::Component& c) {
        speaker.at = speakerFor(c);
        int d = speaker.delay();
        delay = d > 0 ? d : defaultDelay;
        setMillisecondsBeforeTipAppears(delay);
    }
    int delay;

private:
    struct Look : juce::LookAndFeel_V4 {
        explicit Look(KelTooltipWindow& w) : owner(w) {}
        juce::Rectangle<int> getTooltipBounds(const juce::String& tip, juce::Point<int> pos, juce::Rectangle<int> area) override {
            juce::Rectangle<int> b = juce::LookAndFeel::getDefaultLookAndFeel().getTooltipBounds(tip, pos, area);
            owner.speaker.place(tip, pos, area, b);
            return b;
        }
        void drawTooltip(juce::Graphics& g, const juce::String& text, int w, int h) override {
            juce::LookAndFeel::getDefaultLookAndFeel().drawTooltip(g, text, w, h);
        }
        KelTooltipWindow& owner;
    };
    // The toolkit's poll interval, and how long past the delay a still pointer is polled.
    static constexpr int kPollMs = 123, kSleepMarginMs = 3 * kPollMs;
    // The window's timer is a private base of the toolkit's class; a C cast is the way
    // to it without changing the toolkit.
    juce::Timer& poller() { return *(juce::Timer*)this; }
    int defaultDelay;
    TipSpeaker speaker;
    Look look;
    juce::uint32 stirred = juce::Time::getMillisecondCounter();
    bool asleep = false;
};

} // namespace

juce::TooltipWindow* makeTooltipWindow(int delay) { return new KelTooltipWindow(delay); }

namespace {

// Listens to the mouse in every followed window; the leaving is checked once the toolkit
// has settled where the pointer went (another Kel window, or none).
class TooltipKeeper : public juce::MouseListener, private juce::AsyncUpdater {
public:
    bool enabled = false;
    std::unique_ptr<juce::TooltipWindow> window;
    void mouseEnter(const juce::MouseEvent&) override {
        KEL_UI_EVENT(Mouse);
        stir();
    }
    void mouseMove(const juce::MouseEvent&) override {
        KEL_UI_EVENT(Mouse);
        stir();
    }
    void mouseDrag(const juce::MouseEvent&) override {
        KEL_UI_EVENT(Mouse);
        stir();
    }
    // A sleeping window did not hear the press that dismisses its tip.
    void mouseDown(const juce::MouseEvent&) override {
        KEL_UI_EVENT(Mouse);
        dismiss();
    }
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override {
        KEL_UI_EVENT(Mouse);
        dismiss();
    }
    void mouseExit(const juce::MouseEvent&) override {
        KEL_UI_EVENT(Mouse);
        if (!window) return;
        // The pointer may go to a window of Kel's that is not followed: the poll watches it.
        stir();
        triggerAsyncUpdate();
    }
    void drop() {
        cancelPendingUpdate();
        window.reset();
    }

private:
    void stir() {
        if (enabled && !window) window.reset(makeTooltipWindow(700));
        if (auto* k = dynamic_cast<KelTooltipWindow*>(window.get())) k->stir();
    }
    void dismiss() {
        auto* k = dynamic_cast<KelTooltipWindow*>(window.get());
        if (k && k->sleeping()) k->hideTip();
        stir();
    }
    void handleAsyncUpdate() override {
        KEL_UI_EVENT(Async);
        if (!juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse()) window.reset();
    }
};

TooltipKeeper* s_keeper = nullptr;   // windows keep it as their listener until they go
TooltipKeeper& keeper() {
    if (!s_keeper) s_keeper = new TooltipKeeper();
    return *s_keeper;
}

} // namespace

void tooltips_enable() { keeper().enabled = true; }

// A run that showed no window made no keeper: there is nothing to turn off (and none is
// made at the end, to outlive the toolkit).
void tooltips_disable() {
    if (!s_keeper) return;
    s_keeper->enabled = false;
    s_keeper->drop();
}

void tooltips_follow_window(juce::Component& window) { window.addMouseListener(&keeper(), true); }

juce::TooltipWindow* tooltips_current() { return keeper().window.get(); }

int tooltipWindowFollow(juce::TooltipWindow* w, juce::Component& c) {
    auto* k = dynamic_cast<KelTooltipWindow*>(w);
    if (!k) return -1;
    k->follow(c);
    return k->delay;
}

} // namespace kelview
