// Badges on patch cords: a disc centred on the cord's longest segment that follows the cord
// (a watched or disabled cord's badge), and the temporary badge that shows a multichannel signal cord's channel count while the
// mouse is over it.
#include "ui/view/view_impl.h"
#include "ui/view/kel_uievent.h"
#include "ui/view/overlays.h"
#include "kernel/kel_post.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/interface/kel_ui_hooks.h"
#include "ui/widgets/popups/kel_bubbles.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace kelview {

namespace {

// The four badge colours, read from the named colours the first time a badge is made.
struct BadgeColours {
    // The literals are defaults: each lookup below gets a member that already holds a colour, so a
    // lookup that writes nothing leaves that colour in use.
    juce::Colour monitor{235, 161, 88}, breaking{221, 70, 82}, post{95, 173, 210}, disabled{204, 219, 204};
    BadgeColours() {
        jcolor_getjucecolor(gensym("patchline_badge_monitor"), &monitor);
        jcolor_getjucecolor(gensym("patchline_badge_break"), &breaking);
        jcolor_getjucecolor(gensym("patchline_badge_post"), &post);
        jcolor_getjucecolor(gensym("patchline_badge_disabled"), &disabled);
    }
};
// The static is built once, by the first call, so a named colour changed later does not reach the
// badges.
const BadgeColours& badgeColours() {
    static const BadgeColours colours;
    return colours;
}

// Relaxed order is enough because the flag is read alone and no other data is published through
// it.
bool tracing() { return g_kel_trace.load(std::memory_order_relaxed) != 0; }

} // namespace

// The bubble at a watched cord's badge with the last message through it: it stays 1.5 s and
// takes clicks, so a person can keep it by resting the pointer on it.
class WatchpointDisplayComponent : public MyBubbleMessageComponent {
public:
    explicit WatchpointDisplayComponent(PatchlineComponent& c) : cord(c) {
        setInterceptsMouseClicks(true, true);
        setUseActivityIndicator(true, juce::Colour(255, 230, 128), juce::Colour(153, 153, 153), false);
        setFadeTimes(0, 250);
        setDuration(1500);
    }
    // Puts the wiretap's last message in the bubble and opens it at the badge. It does nothing
    // when there is no text or the cord has lost its badge, since the badge is what the bubble
    // points at.
    void show() {
        long ac = 0;
        t_atom* av = nullptr;
        char* text = nullptr;
        long size = 0;
        if (object_attr_getvalueof(jpatchline_get_wiretap(cord.line), gensym("lastmessage"), &ac, &av) == 0 && ac > 0)
            atom_gettext(ac, av, &size, &text, 0);
        // Both buffers start null, are filled by the calls above and belong to this method. The
        // atoms can go once the text exists, and the text once the String has copied it.
        if (av) sysmem_freeptr(av);
        const juce::String message = juce::String::fromUTF8(text ? text : "");
        if (text) sysmem_freeptr(text);
        if (message.isEmpty() || !cord.badge) return;
        // The bubble is a window of its own, made on the first show and reused while it stays on
        // the desktop. The flags keep it from taking key presses.
        if (!isOnDesktop()) addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
        showAt(cord.badge.get(), message);
    }
    // The reference stays valid because the cord's destructor deletes this bubble.
    PatchlineComponent& cord;
};

PatchlineBadgeComponent::PatchlineBadgeComponent(PatchlineComponent& c)
    : ZoomableComponent(c.zoomController), cord(c) {
    // Called for its effect only: it makes the colour lookups happen now and not in the first
    // paint.
    badgeColours();
    shadow.setShadowProperties(juce::DropShadow(juce::Colours::black.withAlpha(0.6f), 2, {0, 0}));
    setComponentEffect(&shadow);
    cord.addChangeListener(this);
}

PatchlineBadgeComponent::~PatchlineBadgeComponent() {
    cord.removeChangeListener(this);
    // The shadow is a member and dies before the Component base, so the base must let go of it
    // here.
    setComponentEffect(nullptr);
}

// Centres the disc on the longest segment: for a segment from (0, 0) to (100, 0) the centre is
// (50, 0). The box is 2 units larger than the disc, which paint draws from the top left corner. It
// also refreshes position, the distance along the path nearest that centre, where the message
// animation stops its dot.
void PatchlineBadgeComponent::getBoundsCanvasRelative(double& x, double& y, double& w, double& h) {
    double x1, y1, x2, y2;
    cord.getLongestSegmentCanvasRelative(x1, y1, x2, y2);
    const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    x = cx - diameter / 2, y = cy - diameter / 2, w = h = diameter + 2;
    juce::Path path = cordPath(cord.line);
    juce::Point<float> nearest;
    position = path.isEmpty() ? 0 : path.getNearestPoint({(float)cx, (float)cy}, nearest);
}

// Reached through the change message that notify_linechanged sends. Such messages are delivered
// later and may be merged, so one call can stand for several changes.
void PatchlineBadgeComponent::changeListenerCallback(juce::ChangeBroadcaster*) {
    KEL_UI_EVENT(Async);
    updateComponentBounds();
}

// The order of the tests matters. Watch and break match only as the exact pair; with the print
// flag added the first test fails and the second gives "print". The tracing state changes the
// answer for a break without watch only.
const char* PatchlineBadgeComponent::clueFor(long flags, bool on) {
    if (flags == (WIRETAP_WATCH | WIRETAP_BREAK)) return "monitor_break";
    if (flags & WIRETAP_WATCH) return (flags & WIRETAP_PRINT) ? "print" : "monitor";
    if (flags & WIRETAP_BREAK) return on ? "break_enabled" : "break_disabled";
    return "disabled";
}

void PatchlineBadgeComponent::paint(juce::Graphics& g, const juce::AffineTransform& t) {
    KEL_UI_EVENT(Paint);
    t_jpatchline* l = cord.line;
    const bool locked = cord.canvas.isLocked(), on = tracing();
    const bool disabled = object_attr_getlong(l, gensym("disabled")) != 0;
    if (jpatchline_get_hidden(l) && locked) return;
    // On a locked canvas a badge is drawn only while tracing is on or when its cord is disabled;
    // an unlocked canvas draws it in either case.
    if (!on && !disabled && locked) return;
    t_object* w = jpatchline_get_wiretap(l);
    const long flags = w ? object_attr_getlong(w, gensym("flags")) : 0;
    char text[32] = "x";
    if (!disabled) {
        // A missing wiretap and an id of -1 both leave the disc without text. A disabled cord
        // skips this and keeps the "x".
        const long id = w ? object_attr_getlong(w, gensym("id")) : -1;
        if (id == -1) text[0] = 0;
        else std::snprintf(text, sizeof text, "%ld", id);
    }
    const float alpha = on ? 1.0f : 0.4f;
    const BadgeColours& c = badgeColours();
    // The first match wins: disabled or break, then no watch, then print, then plain watch. Watch
    // with print gives the post colour, while break with print gives the break colour. The exact
    // pair of watch and break on an enabled cord does not use this value.
    const juce::Colour fill = disabled || (flags & WIRETAP_BREAK) ? c.breaking
                              : !(flags & WIRETAP_WATCH)          ? c.disabled
                              : (flags & WIRETAP_PRINT)            ? c.post
                                                                   : c.monitor;
    g.addTransform(t);
    if (flags == (WIRETAP_WATCH | WIRETAP_BREAK) && !disabled) {
        // Watch and break: the watch colour round a break-coloured core.
        g.setColour(c.monitor.withAlpha(alpha));
        g.fillEllipse(0, 0, diameter, diameter);
        g.setColour(c.breaking.withAlpha(alpha));
        // The core starts at 0.2 of the diameter and is 0.6 wide, which leaves 0.2 on the far side
        // too, so the two discs share a centre.
        g.fillEllipse(0.2f * diameter, 0.2f * diameter, 0.6f * diameter, 0.6f * diameter);
    } else {
        g.setColour(fill.withAlpha(alpha));
        g.fillEllipse(0, 0, diameter, diameter);
    }
    // Dark grey text is used only for an enabled cord with no flags, whose disc has the pale
    // disabled colour by default.
    g.setColour((disabled || flags ? juce::Colours::white : juce::Colours::darkgrey).withAlpha(alpha));
    g.setFont(juce::Font("Arial", std::strlen(text) <= 1 ? 14.0f : 12.0f, juce::Font::plain));
    g.drawText(text, juce::Rectangle<float>(0, 0, diameter, diameter), juce::Justification::centred, false);
}

void PatchlineBadgeComponent::mouseEnter(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    // The cord lights up only when it could be picked: canvas unlocked and at most one cord
    // selected. The clue below is written in either case.
    if (!cord.canvas.isLocked() && cord.canvas.lineselectcount() <= 1) cord.setMouseIsOver(true);
    if (t_object* w = jpatchline_get_wiretap(cord.line))
        ui_clue_writemessage("patchline_badge", clueFor(object_attr_getlong(w, gensym("flags")), tracing()));
}

void PatchlineBadgeComponent::mouseExit(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    // Leaving the badge may still leave the pointer near the cord, and then the cord stays lit.
    if (cord.canvas.getMouseNearLine() != &cord) cord.setMouseIsOver(false);
    ui_clue_clear();
}

void PatchlineBadgeComponent::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    // A press on the badge picks its cord alone, as a press on the cord would.
    if (cord.canvas.isLocked() || cord.canvas.lineselectcount() > 1) return;
    // Everything is deselected first, so the menu opened below finds this cord as the whole
    // selection. Any mouse button opens it, as the button is not checked.
    cord.canvas.deselectAllBoxes();
    cord.canvas.deselectAllLines();
    cord.canvas.selectLine(&cord, true);
    cord.canvas.lineContextualMenu(e);
}

void PatchlineComponent::watchpointGotMessage() {
    if (!badge) return;
    badge->repaint();
    auto* display = dynamic_cast<WatchpointDisplayComponent*>(watchpointDisplay.getComponent());
    // The pointer empties itself when the bubble is deleted, so a new one is made only if none is
    // left; otherwise the next message reuses the old one.
    if (!display) watchpointDisplay = display = new WatchpointDisplayComponent(*this);
    display->show();
}

// Brings the badge in line with the cord's state: a wiretap or the disabled attribute calls for
// one, and with neither it is destroyed. An existing badge is kept, then moved and repainted,
// because its flags or number may have changed.
void PatchlineComponent::updateBadge() {
    const bool wanted = jpatchline_get_wiretap(line) || object_attr_getlong(line, gensym("disabled"));
    if (!wanted) {
        badge.reset();
        return;
    }
    if (!badge) {
        badge = std::make_unique<PatchlineBadgeComponent>(*this);
        // The layer only shows the badge; the cord's unique_ptr owns it, and deleting it takes it
        // off the layer.
        canvas.getPatchingToolsLayer()->addAndMakeVisible(badge.get());
    }
    badge->updateComponentBounds();
    badge->repaint();
}

PatchlineInfoBadgeComponent::~PatchlineInfoBadgeComponent() = default;

void PatchlineInfoBadgeComponent::paint(juce::Graphics& g, const juce::AffineTransform& t) {
    KEL_UI_EVENT(Paint);
    t_jpatchline* l = cord.line;
    if (jpatchline_get_hidden(l) && cord.canvas.isLocked()) return;
    char text[32];
    std::snprintf(text, sizeof text, "%ld", (long)object_attr_getlong(l, gensym("channels")));
    const size_t n = std::strlen(text);
    t_jrgba c{0, 0, 0, 1};
    jpatchline_get_paintcolor(l, &c);
    g.addTransform(t);
    g.setColour(juce::Colour::fromFloatRGBA((float)c.red, (float)c.green, (float)c.blue, (float)c.alpha).darker(0.2f));
    g.fillRoundedRectangle(0, 0, diameter, diameter, 4);
    g.setColour(juce::Colours::white);
    // The type shrinks so that longer counts fit the same square: "8" is set at 14, "64" at 12 and
    // "128" at 10.
    g.setFont(juce::Font("Arial", n <= 1 ? 14.0f : n == 2 ? 12.0f : 10.0f, juce::Font::plain));
    g.drawText(text, juce::Rectangle<float>(0, 0, diameter, diameter), juce::Justification::centred, false);
}

// Finds the longest straight stretch between neighbouring points, or gives four zeros when the
// points can't be read or are fewer than two.
void PatchlineComponent::getLongestSegmentCanvasRelative(double& x1, double& y1, double& x2, double& y2) const {
    x1 = y1 = x2 = y2 = 0;
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(line, gensym("allpoints"), &ac, &av) != 0) ac = 0;
    // Starting below zero lets even a segment of no length be taken, so a cord whose points
    // coincide still gives its real place.
    double best = -1;
    // The atoms are x, y pairs and each step moves on one point. With (0, 0), (0, 10), (30, 10)
    // there are 6 atoms: i = 0 gives 100, i = 2 gives 900 and wins, and i = 4 ends the loop.
    // Squared lengths are enough to compare.
    for (long i = 0; i + 3 < ac; i += 2) {
        const double ax = atom_getfloat(av + i), ay = atom_getfloat(av + i + 1);
        const double bx = atom_getfloat(av + i + 2), by = atom_getfloat(av + i + 3);
        const double d = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
        // A later segment wins only when strictly longer.
        if (d > best) best = d, x1 = ax, y1 = ay, x2 = bx, y2 = by;
    }
    if (av) sysmem_freeptr(av);
}

void PatchlineComponent::showTemporaryBadge() {
    temporaryBadge = std::make_unique<PatchlineInfoBadgeComponent>(*this);
    canvas.getPatchingToolsLayer()->addAndMakeVisible(temporaryBadge.get());
    temporaryBadge->updateComponentBounds();
}

// The mouse over the cord makes sure the badge is there. Without the mouse, force switches it on
// or off at each call, and a call without force removes it.
void PatchlineComponent::updateTemporaryBadge(bool force) {
    if (!jpatchline_ismultichannelsignal(line)) return;
    if (mouseOver) {
        if (!temporaryBadge) showTemporaryBadge();
    } else if (force) {
        if (!temporaryBadge) showTemporaryBadge();
        else temporaryBadge.reset();
    } else {
        temporaryBadge.reset();
    }
}

} // namespace kelview
