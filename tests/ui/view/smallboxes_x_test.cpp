// The "closebutton" and "playcircle" boxes: made only from a box dictionary with their
// default sizes; the close button's component handed to the view, painted in theme
// colours with its cross from 0.3 to 0.7 of its size, and clicked with xdotool on a
// virtual display, which the box's clients hear as "mousedown"; the play circle's
// progress over a driven scheduler: 150 ticks to 1, one clock however often it starts,
// stopping keeps the progress, a finished run starts again from 0.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "files/kel_path.h"
#include "ui/widgets/interface/kel_interface.h"
#include <cstdlib>
#include "sched/kel_qelem.h"
#include "tests/app/xdisplay.h"
#include "tests/support/held_time.h"
#include "tests/ui/view/view_fixture.h"
#include "ui/widgets/bars/kel_findbar_juce.h"
#include "ui/widgets/controls/kel_controls.h"
#include "ui/widgets/controls/kel_playcircle_juce.h"
#include "ui/widgets/interaction/kel_interaction.h"

using namespace viewtest;

namespace {

std::vector<std::string> s_notes;
struct Watcher {
    t_object ob;
};
void* watcher_notify(Watcher*, t_symbol*, t_symbol* msg, void*, void*) {
    s_notes.push_back(msg->s_name);
    return nullptr;
}
t_object* watcher_new() {
    static t_class* c = [] {
        t_class* k = class_new("smallboxtest_watcher", nullptr, nullptr, sizeof(Watcher), nullptr, 0);
        class_addmethod(k, (method)watcher_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return (t_object*)object_alloc(c);
}

const char* const s_empty = "{\"patcher\":{\"rect\":[0,0,200,120],\"boxes\":[],\"lines\":[]}}";

// A box of the class made in the patcher from a dictionary naming only its class.
t_object* make_box(t_jpatcher* p, const char* cls) {
    return newobject_sprintf(p, "@kelclass %s", cls);
}

// The shipped interface's colours, as at start-up.
void load_interface() { ASSERT_TRUE(load_shipped_interface()); }

t_rect rect_of(t_object* b) {
    t_rect r{};
    jbox_get_patching_rect((t_jbox*)b, &r);
    return r;
}

kel::widgets::CloseButton* find_button(juce::Component* c) {
    if (auto* b = dynamic_cast<kel::widgets::CloseButton*>(c)) return b;
    for (auto* child : c->getChildren())
        if (auto* b = find_button(child)) return b;
    return nullptr;
}

class SmallBoxes : public CanvasTest {};

TEST_F(SmallBoxes, MadeOnlyFromADictionaryWithTheirDefaultSizes) {
    for (const char* cls : {"closebutton", "playcircle"})
        EXPECT_EQ(object_new_typed(gensym("box"), gensym(cls), 0, nullptr), nullptr) << cls << " without a dictionary";
    struct Case {
        const char* cls;
        double w, h;
    } cases[] = {{"closebutton", 13, 13}, {"playcircle", 22, 22}};
    show(s_empty);
    for (const Case& c : cases) {
        t_object* b = make_box(patcher, c.cls);
        ASSERT_NE(b, nullptr) << c.cls;
        t_rect r = rect_of(b);
        EXPECT_EQ(r.width, c.w) << c.cls;
        EXPECT_EQ(r.height, c.h) << c.cls;
        jpatcher_deleteobj(patcher, (t_jbox*)b);
    }
}

TEST_F(SmallBoxes, CloseButtonInAViewPaintsItsCrossInThemeColours) {
    load_interface();
    show("{\"patcher\":{\"rect\":[0,0,200,120],\"boxes\":[{\"box\":{\"kelclass\":\"closebutton\",\"id\":\"obj-1\","
         "\"patching_rect\":[40,40,13,13]}}],\"lines\":[]}}",
         200, 120);
    auto* x = (t_closebutton*)box("obj-1");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->component, nullptr) << "the view asked the box for its component";
    kel::widgets::CloseButton* b = find_button(canvas());
    ASSERT_EQ(b, x->component) << "the view holds the button the box made";
    EXPECT_FALSE(b->getWantsKeyboardFocus());
    EXPECT_FALSE(b->getMouseClickGrabsKeyboardFocus());
    b->setSize(13, 13);
    b->setColours(juce::Colours::red, juce::Colours::red, juce::Colours::red);   // not used
    juce::Image im = b->createComponentSnapshot(b->getLocalBounds(), true, 1.0f);
    juce::Colour fill = jcolor_named("toolbar_enabled_off"), cross = jcolor_named("toolbar_background_active");
    ASSERT_FALSE(near(fill, cross)) << "the theme's two colours tell apart";
    struct Probe {
        int x, y;
        bool onCross;
    } probes[] = {{6, 6, true}, {4, 4, true}, {8, 8, true}, {8, 4, true}, {4, 8, true},
                  {6, 3, false}, {3, 6, false}, {9, 6, false}, {6, 9, false}};
    for (const Probe& p : probes)
        EXPECT_TRUE(near(im.getPixelAt(p.x, p.y), p.onCross ? cross : fill, 60))
            << p.x << "," << p.y << " " << im.getPixelAt(p.x, p.y).toDisplayString(true);
    EXPECT_LT(im.getPixelAt(0, 0).getAlpha(), 40) << "outside the circle";
    // The cross stops at 0.3 of the size: the corners inside the circle's edge are fill.
    EXPECT_FALSE(near(im.getPixelAt(2, 2), cross, 40));
}

template <class T>
T* find_child(juce::Component* c) {
    if (auto* b = dynamic_cast<T*>(c)) return b;
    for (auto* child : c->getChildren())
        if (auto* b = find_child<T>(child)) return b;
    return nullptr;
}

// Shown in a view, the play circle box hands the view its indicator, which follows the box's
// state and progress; a press on the indicator starts the box and the next one stops it.
TEST_F(SmallBoxes, ThePlayCircleInAViewShowsTheBoxAndItsClicksStartAndStopIt) {
    show("{\"patcher\":{\"rect\":[0,0,200,120],\"boxes\":[{\"box\":{\"kelclass\":\"playcircle\",\"id\":\"obj-1\","
         "\"patching_rect\":[40,40,22,22]}}],\"lines\":[]}}",
         200, 120);
    auto* x = (t_playcircle*)box("obj-1");
    ASSERT_NE(x, nullptr);
    auto* c = find_child<kel::widgets::PlayCircleComponent>(canvas());
    ASSERT_NE(c, nullptr) << "the view holds the box's indicator";
    EXPECT_EQ(c, x->component);
    object_method(x, gensym("int"), (void*)1);
    EXPECT_EQ(c->getState(), 1);
    x->progress = 0.25;
    playcircle_qfn(x);
    EXPECT_EQ(c->getProgress(), 0.25);
    object_method(x, gensym("int"), (void*)0);
    EXPECT_EQ(c->getState(), 0);
    const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), {5, 5}, {}, 0, 0, 0, 0, 0, c, c,
                             juce::Time::getCurrentTime(), {5, 5}, juce::Time::getCurrentTime(), 1, false);
    c->mouseDown(e);
    EXPECT_EQ(x->state, 1) << "the press resumed the box";
    c->mouseUp(e);
    c->mouseDown(e);
    EXPECT_EQ(x->state, 0) << "the next press paused it";
    EXPECT_EQ(c->getState(), 0);
}

TEST_F(SmallBoxes, ClickingTheCloseButtonNotifiesMousedown) {
    KEL_NEEDS_DISPLAY("SmallBoxes.ClickingTheCloseButtonNotifiesMousedown");
    show("{\"patcher\":{\"rect\":[0,0,200,120],\"boxes\":[{\"box\":{\"kelclass\":\"closebutton\",\"id\":\"obj-1\","
         "\"patching_rect\":[40,40,13,13]}}],\"lines\":[]}}",
         200, 120);
    auto* x = (t_closebutton*)box("obj-1");
    ASSERT_NE(x, nullptr);
    t_object* w = watcher_new();
    object_attach_byptr_register(w, x, gensym("nobox"));
    s_notes.clear();
    auto window = std::make_unique<juce::DocumentWindow>("closebutton", juce::Colours::white, 0, true);
    window->setUsingNativeTitleBar(true);
    window->setContentNonOwned(kelview::componentOf(view), true);
    window->setTopLeftPosition(80, 90);
    window->setVisible(true);
    auto* b = find_button(canvas());
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(xdisplay::pump_until([&] { return b->isShowing(); }));
    xdisplay::pump(200);
    juce::Point<int> p = b->getScreenBounds().getCentre();
    xdisplay::run({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y), "sleep", "0.15", "click", "1"});
    EXPECT_TRUE(xdisplay::pump_until([] {
        for (auto& n : s_notes)
            if (n == "mousedown") return true;
        return false;
    })) << "the box's clients heard the click";
    object_detach_byptr(w, x);
    window->clearContentComponent();
    window.reset();
    object_free(w);
}

// The play circle's clock is run by the global scheduler, which runs every scheduler chained
// to it (its patcher's own too), as the main thread does; driven here from a time the test
// holds, the box in no view.
class PlayCircle : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        show(s_empty);
        x = (t_playcircle*)make_box(patcher, "playcircle");
        ASSERT_NE(x, nullptr);
        time = std::make_unique<kelsupport::HeldTime>(scheduler_getglobal());
    }
    void TearDown() override {
        time.reset();
        CanvasTest::TearDown();
    }
    // Advances the scheduler by ms and runs the queue, as the main thread would.
    void advance(double ms) {
        time->advance(ms);
        for (int i = 0; i < 5; ++i) sched_dequeue();
    }
    // Sent inside a run at the held time: the box's clock counts from that time.
    void send(long n) {
        time->at_now([&] { object_method(x, gensym("int"), (void*)n); });
    }
    std::unique_ptr<kelsupport::HeldTime> time;
    t_playcircle* x = nullptr;
};

TEST_F(PlayCircle, OneHundredFiftyTicksReachOneAndStop) {
    EXPECT_EQ(x->progress, 0);
    send(1);
    EXPECT_EQ(x->state, 1);
    advance(100 * 75 + 5);
    EXPECT_NEAR(x->progress, 0.5, 1e-9);
    EXPECT_EQ(x->state, 1);
    advance(100 * 75);
    EXPECT_EQ(x->progress, 1);
    EXPECT_EQ(x->state, 0) << "the queue stops it at 1";
    advance(1000);
    EXPECT_EQ(x->progress, 1) << "no clock runs after the end";
    // A finished run starts again from 0.
    send(1);
    EXPECT_EQ(x->progress, 0);
    advance(105);
    EXPECT_NEAR(x->progress, 1.0 / 150, 1e-9);
}

TEST_F(PlayCircle, StartingTwiceRunsOneClockAndStoppingKeepsTheProgress) {
    send(1);
    advance(50);
    send(1);   // reschedules the same clock: 100 ms from now
    advance(60);
    EXPECT_EQ(x->progress, 0) << "the second start moved the tick";
    advance(50);
    EXPECT_NEAR(x->progress, 1.0 / 150, 1e-9) << "one clock, one step";
    advance(100 * 9);
    EXPECT_NEAR(x->progress, 10.0 / 150, 1e-9);
    send(0);
    EXPECT_EQ(x->state, 0);
    advance(1000);
    EXPECT_NEAR(x->progress, 10.0 / 150, 1e-9) << "stopped, it stays";
    send(0);   // stopping while stopped only says so again
    EXPECT_EQ(x->state, 0);
    EXPECT_NEAR(x->progress, 10.0 / 150, 1e-9);
    send(1);
    advance(105);
    EXPECT_NEAR(x->progress, 11.0 / 150, 1e-9) << "a later start resumes";
}

} // namespace
