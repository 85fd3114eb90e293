// Desktop windows of objects on a virtual display: fades stepped on a controllable clock,
// the owner's drawing at the window's opacity (pixel probes), its hit test deciding where
// clicks land, and the window going with its object.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/xdisplay.h"
#include "ui/widgets/interaction/kel_desktopui.h"

namespace {

juce::uint32 s_now = 1000;
juce::uint32 clock_now() { return s_now; }

struct Owner {
    t_object ob;
    t_jdesktopui* window;
    long hit;          // what "hittest" answers
    long downs;        // "mousedown" calls
    long painted;      // paints that had a context
    double downx, downy;
};
t_class* s_owner = nullptr;

void owner_paint(Owner* x, t_jdesktopui* w) {
    t_jgraphics* g = jdesktopui_get_jgraphics(w);
    if (!g) return;
    ++x->painted;
    jgraphics_set_source_rgba(g, 1, 0, 0, 1);
    jgraphics_rectangle(g, 0, 0, 100, 60);
    jgraphics_fill(g);
}
long owner_hittest(Owner* x, t_jdesktopui*, int, int) { return x->hit; }
void owner_mousedown(Owner* x, t_jdesktopui*, double px, double py, long) {
    ++x->downs;
    x->downx = px;
    x->downy = py;
}
void owner_free(Owner* x) { jdesktopui_destroy(x->window); }

Owner* owner_new(t_rect r) {
    if (!s_owner) {
        s_owner = class_new("kelint_desktopowner", nullptr, (method)owner_free, sizeof(Owner), nullptr, 0);
        class_addmethod(s_owner, (method)owner_paint, "paint", A_CANT, 0);
        class_addmethod(s_owner, (method)owner_hittest, "hittest", A_CANT, 0);
        class_addmethod(s_owner, (method)owner_mousedown, "mousedown", A_CANT, 0);
        class_register(gensym("nobox"), s_owner);
    }
    auto* x = (Owner*)object_alloc(s_owner);
    x->hit = 1;
    x->window = jdesktopui_new((t_object*)x, 0, &r);
    return x;
}

float alphaOfPaint(t_jdesktopui* w) {
    juce::Image shot = w->createComponentSnapshot(w->getLocalBounds());
    return shot.getPixelAt(10, 10).getFloatAlpha();
}

TEST(DesktopUI, FadesFollowTheClock) {
    KEL_NEEDS_DISPLAY("DesktopUI.FadesFollowTheClock");
    kel_desktopui_setclock(clock_now);
    Owner* o = owner_new(t_rect{100.5, 80.4, 100, 60});
    t_jdesktopui* w = o->window;
    t_rect r{};
    jdesktopui_getrect(w, &r);
    EXPECT_EQ(r.x, 101);   // halves round upwards
    EXPECT_EQ(r.y, 80);
    EXPECT_EQ(r.width, 100);
    EXPECT_FALSE(w->isVisible());   // made hidden
    EXPECT_EQ(jdesktopui_get_jgraphics(w), nullptr);   // outside a paint

    // no fade times: at once, fully opaque
    jdesktopui_setvisible(w, 1);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->opacity, 1.0f);
    jdesktopui_setvisible(w, 0);
    EXPECT_FALSE(w->isVisible());

    // a 300 ms fade-in from hidden
    jdesktopui_setfadetimes(w, 300, 200);
    s_now = 1000;
    jdesktopui_setvisible(w, 1);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->opacity, 0.0f);
    EXPECT_TRUE(w->isTimerRunning());
    EXPECT_EQ(w->getTimerInterval(), 33);
    s_now = 1150;
    w->timerCallback();
    EXPECT_FLOAT_EQ(w->opacity, 0.5f);
    EXPECT_NEAR(alphaOfPaint(w), 0.5f, 0.02f);   // the owner's red drawn at half opacity
    s_now = 1300;
    w->timerCallback();
    EXPECT_EQ(w->opacity, 1.0f);
    EXPECT_FALSE(w->isTimerRunning());
    EXPECT_NEAR(alphaOfPaint(w), 1.0f, 0.01f);
    EXPECT_GT(o->painted, 0);

    // a show while fully visible does nothing
    jdesktopui_setvisible(w, 1);
    EXPECT_FALSE(w->isTimerRunning());

    // a 200 ms fade-out ends hidden with the timer stopped
    s_now = 2000;
    jdesktopui_setvisible(w, 0);
    EXPECT_TRUE(w->isTimerRunning());
    s_now = 2100;
    w->timerCallback();
    EXPECT_FLOAT_EQ(w->opacity, 0.5f);
    EXPECT_TRUE(w->isVisible());
    s_now = 2300;
    w->timerCallback();
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->isTimerRunning());

    // a show half-way through a fade-out takes the rest of the fade-in
    jdesktopui_setvisible(w, 1);   // hidden: from 0 again
    s_now = 2450;
    w->timerCallback();
    EXPECT_FLOAT_EQ(w->opacity, 0.5f);
    s_now = 2450;
    jdesktopui_setvisible(w, 1);   // shown at 0.5: half of 300 ms remains
    EXPECT_EQ(w->fadeend, 2450u + 150u);

    t_rect zero{1, 2, 3, 4};
    jdesktopui_getrect(nullptr, &zero);
    EXPECT_EQ(zero.x + zero.y + zero.width + zero.height, 0);
    jdesktopui_setvisible(nullptr, 1);   // null handles are ignored
    kel_desktopui_setclock(nullptr);
    object_free(o);
}

// A show that comes while a fade-out runs, before its first step (the opacity still 1), or
// with no fade-in time, keeps the window shown: the last request wins.
TEST(DesktopUI, AShowDuringAFadeOutKeepsTheWindowShown) {
    KEL_NEEDS_DISPLAY("DesktopUI.AShowDuringAFadeOutKeepsTheWindowShown");
    kel_desktopui_setclock(clock_now);
    Owner* o = owner_new(t_rect{100, 80, 100, 60});
    t_jdesktopui* w = o->window;
    struct Case {
        const char* what;
        int fadein;
        juce::uint32 showat;   // ms after the hide
    } cases[] = {
        {"fade-in, before the fade-out's first step", 300, 0},
        {"no fade-in, before the fade-out's first step", 0, 0},
        {"no fade-in, half way through the fade-out", 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        jdesktopui_setfadetimes(w, 0, 0);
        jdesktopui_setvisible(w, 1);
        ASSERT_TRUE(w->isVisible());
        ASSERT_EQ(w->opacity, 1.0f);
        jdesktopui_setfadetimes(w, c.fadein, 200);
        s_now = 5000;
        jdesktopui_setvisible(w, 0);
        if (c.showat) {
            s_now += c.showat;
            w->timerCallback();
        }
        jdesktopui_setvisible(w, 1);
        for (juce::uint32 t : {50u, 150u, 250u, 400u}) {
            s_now = 5000 + c.showat + t;
            if (w->isTimerRunning()) w->timerCallback();
        }
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->opacity, 1.0f);
        EXPECT_FALSE(w->isTimerRunning());
    }
    kel_desktopui_setclock(nullptr);
    object_free(o);
}

// A hide half way through a fade-in fades out from half opacity, over half the fade-out
// time, never brighter than it was.
TEST(DesktopUI, AHideDuringAFadeInFadesOutFromWhereItIs) {
    KEL_NEEDS_DISPLAY("DesktopUI.AHideDuringAFadeInFadesOutFromWhereItIs");
    kel_desktopui_setclock(clock_now);
    Owner* o = owner_new(t_rect{100, 80, 100, 60});
    t_jdesktopui* w = o->window;
    jdesktopui_setfadetimes(w, 300, 200);
    s_now = 8000;
    jdesktopui_setvisible(w, 1);
    s_now = 8150;
    w->timerCallback();
    ASSERT_FLOAT_EQ(w->opacity, 0.5f);
    jdesktopui_setvisible(w, 0);
    EXPECT_EQ(w->fadeend, 8150u + 100u);
    s_now = 8200;
    w->timerCallback();
    EXPECT_FLOAT_EQ(w->opacity, 0.25f);
    EXPECT_TRUE(w->isVisible());
    s_now = 8250;
    w->timerCallback();
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->isTimerRunning());
    kel_desktopui_setclock(nullptr);
    object_free(o);
}

TEST(DesktopUI, HitTestDecidesAndTheWindowGoesWithItsObject) {
    KEL_NEEDS_DISPLAY("DesktopUI.HitTestDecidesAndTheWindowGoesWithItsObject");
    Owner* o = owner_new(t_rect{200, 200, 120, 80});
    t_jdesktopui* w = o->window;
    jdesktopui_setvisible(w, 1);
    jdesktopui_setalwaysontop(w, 1);
    ASSERT_TRUE(xdisplay::pump_until([&] { return w->isShowing(); }));
    xdisplay::pump(200);
    xdisplay::run({"xdotool", "mousemove", "230", "215", "click", "1"});
    ASSERT_TRUE(xdisplay::pump_until([&] { return o->downs == 1; }));
    EXPECT_EQ(o->downx, 30);
    EXPECT_EQ(o->downy, 15);
    // a hit test answering 0 lets clicks pass through
    o->hit = 0;
    EXPECT_FALSE(w->hitTest(30, 15));
    xdisplay::run({"xdotool", "mousemove", "240", "220", "click", "1"});
    xdisplay::pump(400);
    EXPECT_EQ(o->downs, 1);
    // the screen shows the owner's drawing where the window is
    jdesktopui_setposition(w, 300, 300);
    xdisplay::pump(300);
    t_rect r{};
    jdesktopui_getrect(w, &r);
    EXPECT_EQ(r.x, 300);
    int before = juce::Desktop::getInstance().getNumComponents();
    object_free(o);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), before - 1);
}

} // namespace
