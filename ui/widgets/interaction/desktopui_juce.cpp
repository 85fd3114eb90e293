// Desktop windows of objects: placement, fades on a 33 ms timer, painting through the
// owner's "paint" at the window's opacity, and mouse messages to the owner.
#include "ui/widgets/interaction/kel_desktopui.h"
#include "ui/view/kel_uievent.h"

#include <cmath>

#include "graphics/jgraphics_juce.h"
#include "ui/widgets/interaction/kel_interaction.h"

namespace {

// Null selects the toolkit's millisecond counter. Fade ends are set and read through now(), so a
// replaced clock governs the opacity of a step, while the steps themselves still come from the
// toolkit's timer.
t_desktopui_clock s_clock = nullptr;
juce::uint32 now() { return s_clock ? s_clock() : juce::Time::getMillisecondCounter(); }

// Halves go up below zero too: 2.5 gives 3 and -2.5 gives -2, so a window moved across zero by
// whole units keeps the same rounding.
int roundHalfUp(double v) { return (int)std::floor(v + 0.5); }

// Position and size are rounded separately, not edge by edge: x 0.5 with width 10.5 gives 1 and
// 11, a right edge at 12 although the exact edge is 11.
juce::Rectangle<int> rounded(const t_rect& r) {
    return {roundHalfUp(r.x), roundHalfUp(r.y), roundHalfUp(r.width), roundHalfUp(r.height)};
}

using t_mousefn = void (*)(t_object*, t_jdesktopui*, double, double, long);
using t_wheelfn = void (*)(t_object*, t_jdesktopui*, double, double, long, double, double);
using t_hitfn = long (*)(t_object*, t_jdesktopui*, int, int);
using t_paintfn = void (*)(t_object*, t_jdesktopui*);

} // namespace

void kel_desktopui_setclock(t_desktopui_clock fn) { s_clock = fn; }

DesktopUIComponent::DesktopUIComponent(t_object* o, t_jdesktopui_flags f) : owner(o), flags(f) { setOpaque(false); }

DesktopUIComponent::~DesktopUIComponent() { stopTimer(); }

// The method is looked up at each event and called through a typed pointer, since a message cannot
// carry doubles by value. An owner without the selector gets nothing.
void DesktopUIComponent::mouse(const char* selector, const juce::MouseEvent& e) {
    if (auto fn = (t_mousefn)zgetfn(owner, gensym(selector)))
        fn(owner, this, (double)e.getPosition().x, (double)e.getPosition().y, kel_modifiers_from_mouse_event(e));
}

void DesktopUIComponent::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& w) {
    KEL_UI_EVENT(Mouse);
    if (auto fn = (t_wheelfn)zgetfn(owner, gensym("mousewheel")))
        fn(owner, this, (double)e.getPosition().x, (double)e.getPosition().y, kel_modifiers_from_mouse_event(e),
           (double)w.deltaX, (double)w.deltaY);
}

// An owner's "hittest" replaces the default test entirely; a zero answer lets the point fall
// through the window.
bool DesktopUIComponent::hitTest(int x, int y) {
    if (auto fn = (t_hitfn)zgetfn(owner, gensym("hittest"))) return fn(owner, this, x, y) != 0;
    return juce::Component::hitTest(x, y);
}

void DesktopUIComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    auto fn = (t_paintfn)zgetfn(owner, gensym("paint"));
    if (!fn || getWidth() <= 0 || getHeight() <= 0) return;
    // The owner draws into a layer that goes onto the window at the window's opacity.
    juce::Image layer(juce::Image::ARGB, getWidth(), getHeight(), true);
    {
        // The inner block ends this context before the layer is drawn onto the window.
        juce::Graphics lg(layer);
        juce::AffineTransform identity;
        // Set for the length of the owner's "paint" call. jdesktopui_get_jgraphics hands it out,
        // and gives null at other times.
        current = jgraphics_create_internal(&lg, &identity, getWidth(), getHeight());
        fn(owner, this);
        jgraphics_destroy(current);
        current = nullptr;
    }
    // Applied once to the finished layer, so overlapping shapes fade as one picture instead of
    // showing through each other.
    g.setOpacity(opacity);
    g.drawImageAt(layer, 0, 0);
}

// Sets the direction and the end time, then leaves timerCallback to step the opacity. A fade time
// of zero skips the timer and changes visibility at once.
void DesktopUIComponent::setVisibleFading(bool visible) {
    if (visible) {
        // A show cancels a fade-out still running: left alone it would hide the window after
        // the show (its opacity is still 1 before its first step).
        const bool fadingout = isTimerRunning() && fadingin == 0.0f;
        if (fadingout) stopTimer();
        if (fadein == 0) {
            if (fadingout) {
                opacity = 1.0f;
                repaint();
            }
            setVisible(true);
            return;
        }
        fadingin = 1.0f;
        float remaining = 1.0f;
        if (!isVisible()) {
            // Zeroed before the window appears, or its first paint could show it at an earlier
            // opacity.
            opacity = 0.0f;
            setVisible(true);
        } else if (opacity == 1.0f) {
            return;
        } else {
            repaint();
            // Part way, the fade takes the rest of its time: fadein 400 at opacity 0.25 leaves 300
            // ms, and 1 - 300/400 is 0.25 again, so the opacity goes on without a jump.
            remaining = opacity > 0.0f && opacity < 1.0f ? 1.0f - opacity : 1.0f;
        }
        fadeend = now() + (juce::uint32)(int)(fadein * remaining);
        startTimer(33);
    } else {
        if (fadeout == 0) {
            stopTimer();   // a fade-in still running would go on painting a hidden window
            setVisible(false);
            return;
        }
        // A window part way into a fade-in fades out from where it is, as a show part way
        // out fades in for the rest: starting from full would flash it to full opacity.
        const bool partway = isTimerRunning() && fadingin != 0.0f && opacity > 0.0f && opacity < 1.0f;
        // Must follow the line above, which reads the old direction.
        fadingin = 0.0f;
        // With fadeout 200 and opacity 0.3 this gives 60 ms, and 60/200 starts the fade at 0.3.
        fadeend = now() + (juce::uint32)(int)(fadeout * (partway ? opacity : 1.0f));
        startTimer(33);
        repaint();
    }
}

void DesktopUIComponent::timerCallback() {
    KEL_UI_EVENT(Async);
    juce::uint32 t = now();
    // The signed difference survives the counter's wrap at 2^32: an end at 5 seen from 4294967290
    // is 11 ms ahead. Past the end it is clamped to exactly 0, which the equality test below
    // relies on to finish a fade-out.
    double remaining = (juce::int32)(fadeend - t) > 0 ? (double)(fadeend - t) : 0.0;
    opacity = fadingin != 0.0f ? (float)(1.0 - remaining / fadein) : (float)(remaining / fadeout);
    if (opacity == 0.0f) {
        setVisible(false);
        stopTimer();
    } else if (fadingin != 0.0f && opacity >= 1.0f) {
        opacity = 1.0f;
        stopTimer();
        repaint();
    } else {
        repaint();
    }
}

// The window starts hidden and belongs to the caller, who ends it with jdesktopui_destroy. A null
// rect leaves the default bounds.
KEL_API t_jdesktopui* jdesktopui_new(t_object* owner, t_jdesktopui_flags flags, t_rect* rect) {
    auto* w = new DesktopUIComponent(owner, flags);
    if (rect) w->setBounds(rounded(*rect));
    w->addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
    w->setVisible(false);
    return w;
}

KEL_API void jdesktopui_destroy(t_jdesktopui* w) { delete w; }

KEL_API void jdesktopui_setvisible(t_jdesktopui* w, long visible) {
    if (w) w->setVisibleFading(visible != 0);
}

KEL_API void jdesktopui_setalwaysontop(t_jdesktopui* w, long on) {
    if (w) w->setAlwaysOnTop(on != 0);
}

KEL_API void jdesktopui_setrect(t_jdesktopui* w, t_rect* rect) {
    if (w && rect) w->setBounds(rounded(*rect));
}

// Answers in screen coordinates; a null window gives an all-zero rectangle.
KEL_API void jdesktopui_getrect(t_jdesktopui* w, t_rect* rect) {
    if (!rect) return;
    *rect = t_rect{};
    if (!w) return;
    juce::Rectangle<int> b = w->getScreenBounds();
    *rect = t_rect{(double)b.getX(), (double)b.getY(), (double)b.getWidth(), (double)b.getHeight()};
}

KEL_API void jdesktopui_setposition(t_jdesktopui* w, double x, double y) {
    if (w) w->setTopLeftPosition(roundHalfUp(x), roundHalfUp(y));
}

// Both times are in milliseconds.
KEL_API void jdesktopui_setfadetimes(t_jdesktopui* w, int fadein, int fadeout) {
    if (!w) return;
    w->fadein = fadein;
    w->fadeout = fadeout;
}

KEL_API t_jgraphics* jdesktopui_get_jgraphics(t_jdesktopui* w) { return w ? w->current : nullptr; }

KEL_API void jdesktopui_redraw(t_jdesktopui* w) {
    if (w) w->repaint();
}

KEL_API void jdesktopui_redrawrect(t_jdesktopui* w, t_rect* rect) {
    if (w && rect) w->repaint(rounded(*rect));
}
