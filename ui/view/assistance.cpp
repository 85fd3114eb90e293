// The canvas listeners that show what is under the mouse: the assistance bubble of an
// inlet or outlet after the mouse rests on it, the lit port and box, the hovered cord.
#include "ui/view/canvaslisteners.h"
#include "ui/view/kel_uievent.h"

#include "graphics/jgraphics_juce.h"
#include "kernel/kel_attr.h"
#include "prefs/kel_prefs.h"
#include "sched/kel_systime.h"
#include "ui/view/kel_mousegesture.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/interface/kel_ui_hooks.h"
#include "prefs/kel_translation.h"

#include <vector>

namespace kelview {

ClueTraffic& clueTraffic() {
    static ClueTraffic c;
    return c;
}
void clueWriteText(const char* headline, const char* text, long isusertext) {
    clueTraffic().writes++;
    clueTraffic().lastusertext = isusertext;
    ui_clue_writetext(isusertext, headline, text);
}
void clueWriteMessage(const char* classname, const char* message) {
    clueTraffic().writes++;
    clueTraffic().lastmessage = std::string(classname) + " " + message;
    ui_clue_writemessage(classname, message);
}
void clueClear() {
    clueTraffic().clears++;
    ui_clue_clear();
}

std::function<uint32_t()>& assistanceClock() {
    static std::function<uint32_t()> clock = [] { return systime_ms(); };
    return clock;
}

namespace {

juce::Colour tableColour(const char* name, juce::Colour fallback) {
    t_jrgba on{}, off{};
    if (jcolor_getcolor(gensym(name), &on, &off) != 0) return fallback;
    return juce_color_from_jrgba(&on);
}

bool commandHeld() { return juce::ModifierKeys::currentModifiers.isCommandDown(); }

BoxComponent* nearBox(PatcherComponent* c) {
    return c ? dynamic_cast<BoxComponent*>(c->mouseNearComponent.getComponent()) : nullptr;
}

} // namespace

// ---- the bubble's holder ----

AssistanceComponent::AssistanceComponent(PatcherComponent& o) : owner(o) {}

AssistanceComponent::~AssistanceComponent() {
    if (MyBubbleMessageComponent* b = bubble.getComponent()) {
        // The canvas paints where the bubble was without waiting for the window system's
        // exposure, which a menu opening at once can leave unanswered.
        const juce::Rectangle<int> was = owner.getLocalArea(nullptr, b->getScreenBounds());
        b->setFadeTimes(0, 0);
        b->fadeOutAndDelete();
        owner.repaint(was);
    }
    if (!preferences_getlong("assistance")) clueClear();
}

void AssistanceComponent::show() {
    int kind = owner.mouseNearKind;
    BoxComponent* bc = nearBox(&owner);
    if (!bc || (kind != (int)HitKind::Inlet && kind != (int)HitKind::Outlet)) return;
    bool outlet = kind == (int)HitKind::Outlet;
    long index = owner.mouseNearIndex;
    t_rect r = bc->boxRect(), io{};
    if (jbox_ioplacement(bc->box, owner.view, index, &io, nullptr, outlet) != 0) return;
    int x0, y0, x1, y1, px, py;
    owner.canvasToScreen(r.x, r.y, x0, y0);
    owner.canvasToScreen(r.x + r.width, r.y + r.height, x1, y1);
    owner.canvasToScreen(r.x + io.x + io.width / 2, r.y + io.y + io.height / 2, px, py);
    juce::Rectangle<int> R(x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0));
    // A pending cord coming from well left of the port pushes the bubble to the right.
    int bias = 0;
    if (t_jpatchline* pending = owner.firstPendingLine()) {
        t_rect pr{};
        jpatchline_getbounds(pending, &pr);
        double edge = r.x + io.x;
        bias = pr.x < edge - 20 ? 1 : pr.x + pr.width > edge ? -1 : 0;
    }
    char text[1024] = "", cold = 0;
    assist_getstring(bc->box, outlet ? 2 : 1, index, text, &cold);
    bool coldInlet = !outlet && cold;
    juce::Colour point = tableColour(coldInlet ? "patcher_cool_inlet" : outlet ? "patcher_outlet" : "patcher_hot_inlet",
                                     outlet ? juce::Colour(245, 186, 51) : coldInlet ? juce::Colour(87, 186, 212)
                                                                                     : juce::Colour(171, 214, 59));
    juce::Colour back = tableColour("assistance_background", owner.getAssistanceBackgroundColor());
    MyBubbleMessageComponent* b = bubble.getComponent();
    if (!b) {
        b = new MyBubbleMessageComponent();
        b->setAlwaysOnTop(true);
        b->addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks |
                        juce::ComponentPeer::windowIgnoresKeyPresses);
        bubble = b;
    }
    b->setFadeTimes(0, 0);
    b->setUseCircle(true, (float)(3 * owner.getZoomFactor()), 0, outlet ? 1 : 0, coldInlet);
    bool body = preferences_getlong("assistance") != 0;
    b->setShowBubble(body);
    if (!body) clueWriteText(object_classname(jbox_get_object(bc->box))->s_name, text);
    b->setShowArrow(false);
    b->setBias(bias);
    b->setColours(back, back, back.darker(0.15f).withAlpha(1.0f));
    b->setUseActivityIndicator(true, juce::Colour(40, 40, 40), point, true);
    b->setTextColour(tableColour("assistance_text", owner.getAssistanceTextColor()));
    b->setRound(4);
    b->showAt(px, py, R, juce::String::fromUTF8(text));
}

// ---- assistance ----

AssistancePatcherComponentListener::~AssistancePatcherComponentListener() { stopTimer(); }

void AssistancePatcherComponentListener::entered(PatcherComponent* c, bool outlet) {
    BoxComponent* b = nearBox(c);
    // A port of no box (one the pending cord cannot reach) has nothing to tell.
    if (commandHeld() || !b || c->isCurrentlyBlockedByAnotherModalComponent()) return;
    uint32_t now = assistanceClock()();
    int delay = assistanceDelay(b && b == lastBox.getComponent(), outlet, now, lastTime);
    pendingCanvas = c;
    startTimer(delay);
    lastBox = b;
    lastTime = now;
    bool button = juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
    clueWriteText(str_tr("connect"), str_tr(connectHint(outlet, connecting, button)));
}

void AssistancePatcherComponentListener::left(PatcherComponent*) {
    // A port the mouse has left shows nothing later.
    stopTimer();
    pendingCanvas = nullptr;
    deleteAssistanceComponent();
    clueClear();
}

void AssistancePatcherComponentListener::mouseConnectBegin(PatcherComponent*) {
    connecting = true;
    deleteAssistanceComponent();
}
void AssistancePatcherComponentListener::mouseConnectEnd(PatcherComponent*) {
    connecting = false;
    deleteAssistanceComponent();
}

void AssistancePatcherComponentListener::deleteAssistanceComponent() { assistanceComponent.reset(); }

void AssistancePatcherComponentListener::timerCallback() {
    KEL_UI_EVENT(Async);
    stopTimer();
    if (PatcherComponent* c = pendingCanvas.getComponent()) makeAssistanceComponent(c);
}

void AssistancePatcherComponentListener::makeAssistanceComponent(PatcherComponent* c) {
    assistanceComponent.reset();
    // A menu or dialog over the canvas (the inlet's own menu) has the pointer: a bubble
    // beside it would cover its items.
    if (c->isPresentation() || c->isCurrentlyBlockedByAnotherModalComponent()) return;
    assistanceComponent = std::make_unique<AssistanceComponent>(*c);
    assistanceComponent->setInterceptsMouseClicks(false, false);
    c->addChildComponent(*assistanceComponent);
    assistanceComponent->toFront(false);
    assistanceComponent->show();
}

// ---- lit ports and boxes ----

void BoxIOComponentListener::hilite(PatcherComponent* c, bool outlet) {
    if (commandHeld()) return;
    if (BoxComponent* b = nearBox(c)) b->setHilitedInletOutlet(c->mouseNearIndex, outlet);
}
void BoxIOComponentListener::unhilite(PatcherComponent* c, bool outlet) {
    if (BoxComponent* b = nearBox(c)) b->setHilitedInletOutlet(-1, outlet);
}
void BoxIOComponentListener::mouseEnterBox(PatcherComponent* c) {
    if (commandHeld()) return;
    BoxComponent* b = nearBox(c);
    if (!b) return;
    b->mouseOver = true;
    b->invalidateFrame();
    b->repaint();
    hoverBox = b;
}
void BoxIOComponentListener::mouseExitBox(PatcherComponent*) {
    if (BoxComponent* b = hoverBox.getComponent()) {
        b->mouseOver = false;
        b->invalidateFrame();
        b->repaint();
    }
    hoverBox = nullptr;
}

// ---- the hovered cord ----

void PatchlinePatcherComponentListener::mouseEnterLine(PatcherComponent* c) {
    endHover();
    auto* lc = dynamic_cast<PatchlineComponent*>(c->mouseNearComponent.getComponent());
    hoverLine = lc;
    if (!lc) return;
    lc->setMouseIsOver(true);
    long s = c->mouseNearIndex, n = jpatchline_get_nummidpoints(lc->line);
    if (s <= 0 || s >= n) return;
    std::vector<double> pts((size_t)(2 * n));
    if (object_attr_getdouble_array(lc->line, gensym("midpoints"), (long)pts.size(), pts.data()) < 2 * n) return;
    double ax = pts[(size_t)(2 * (s - 1))], ay = pts[(size_t)(2 * (s - 1) + 1)];
    double bx = pts[(size_t)(2 * s)], by = pts[(size_t)(2 * s + 1)];
    auto cursor = ax == bx   ? juce::MouseCursor::LeftRightResizeCursor
                  : ay == by ? juce::MouseCursor::UpDownResizeCursor
                             : juce::MouseCursor::UpDownLeftRightResizeCursor;
    owner.getContentComponent()->setMouseCursor(cursor);
}

void PatchlinePatcherComponentListener::endHover() {
    if (PatchlineComponent* lc = hoverLine.getComponent()) {
        lc->setMouseIsOver(false);
        hoverLine = nullptr;
        owner.getContentComponent()->setMouseCursor(juce::MouseCursor::NormalCursor);
    }
}

} // namespace kelview
