// The SVG colour button: its remap tables (eight pairs a kind, a repeated source replaced),
// clearing, the remap attributes, which state's pairs a paint takes, the drawing area, a
// toggle's press and release with and without a drag, and pulsing against ticks the test gives.
#include "ui/widgets/controls/kel_svgcolor.h"

#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "tests/support/post_capture.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using kelsvg::SvgButtonComponent;

// Shared by every listener in this file and emptied in SetUp, so a test never sees names heard by
// an earlier one.
std::vector<std::string> g_heard;
struct Listener {
    t_object ob;
};
// Attribute changes are left out because the tests set attributes themselves, and those would mix
// with the mouse messages being compared.
t_kel_err listener_notify(Listener*, t_symbol*, t_symbol* msg, void*, void*) {
    if (msg != gensym("attr_modified")) g_heard.emplace_back(msg->s_name);
    return KEL_ERR_NONE;
}

// The count starts at -1 so that a box that does not answer differs from one with no pairs. The
// box writes straight into the arrays, so they must hold as many entries as a kind can have,
// eight.
struct Remaps {
    long count = -1;
    t_jrgba src[8], dst[8];
};

// The kernel, the JUCE set-up and the classes are shared by the whole suite, while patcher and box
// are new for each test. Remap kinds are read back by number: 3 is on and 4 is off.
class SvgColor : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui = new juce::ScopedJuceInitialiser_GUI();
        // Comes before the kernel starts, so that a home made for the test is already in place; a
        // configuration folder set from outside is kept.
        if (!std::getenv("XDG_CONFIG_HOME")) keltest::make_temp_home("kel-svgcolor");
        mess_init();
        obex_init();
        jpatcher_api_init();
        svgcolor_initclass();
        s_listener = class_new("svgcolor_test_listener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
        class_addmethod(s_listener, (method)listener_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), s_listener);
    }
    static void TearDownTestSuite() {
        delete gui;
        gui = nullptr;
    }
    void SetUp() override {
        g_heard.clear();
        patcher = jpatcher_new(gensym("jpatcher"), 0, nullptr);
        box = (t_object*)newobject_sprintf(patcher, "@kelclass svgcolor @patching_rect 0 0 40 20");
        ASSERT_NE(box, nullptr);
    }
    // Only the patcher is freed: the box was made inside it and is not freed separately, so a test
    // that replaces the patcher must replace the box pointer as well.
    void TearDown() override { object_free(patcher); }
    // Sends every value as a float. An empty list is allowed and goes out as a message without
    // arguments.
    void send(const char* sel, std::vector<double> v) {
        std::vector<t_atom> av(v.size());
        for (size_t i = 0; i < v.size(); ++i) atom_setfloat(&av[i], v[i]);
        object_method_typed(box, gensym(sel), (long)av.size(), av.data(), nullptr);
    }
    Remaps remaps(long kind) {
        Remaps r;
        object_method(box, gensym("getremap"), (void*)(intptr_t)kind, &r.count, r.src, r.dst);
        return r;
    }
    // The component is made in answer to newpatcherview, so that message has to come before asking
    // for it. No view is passed.
    SvgButtonComponent* component() {
        object_method(box, gensym("newpatcherview"), nullptr);
        return kelsvg::svgcolor_component(box);
    }
    static inline juce::ScopedJuceInitialiser_GUI* gui = nullptr;
    static inline t_class* s_listener = nullptr;
    t_jpatcher* patcher = nullptr;
    t_object* box = nullptr;
};

TEST_F(SvgColor, EightPairsAKindAndARepeatedSourceReplacesItsTarget) {
    // The first four numbers are the source colour and the last four its target. The sources
    // differ only in red, 0.0 to 0.8, which makes each a separate pair; slot 7 therefore holds 0.7
    // and the ninth, 0.8, finds no room.
    for (int i = 0; i < 9; ++i) send("remap_off", {i / 10.0, 0, 0, 1, 0, 0, 1, 1});
    Remaps r = remaps(4);
    ASSERT_EQ(r.count, 8) << "the ninth is ignored";
    EXPECT_EQ(r.src[7].red, 0.7);
    // Matches the pair from i = 0, so its target changes from blue to green in place. This works
    // although the table is full, because no new slot is needed.
    send("remap_off", {0, 0, 0, 1, 0, 1, 0, 1});   // the first source again
    r = remaps(4);
    EXPECT_EQ(r.count, 8);
    EXPECT_EQ(r.dst[0].green, 1);
    EXPECT_EQ(r.dst[0].blue, 0);
    EXPECT_EQ(remaps(3).count, 0) << "other kinds untouched";
    keltest::PostCapture posts;
    // Seven values instead of eight: the message is refused as a whole and no partial pair is
    // stored.
    send("remap_on", {1, 0, 0, 1, 0, 0, 0});
    EXPECT_TRUE(posts.contains("remap_on requires 8 arguments"));
    EXPECT_EQ(remaps(3).count, 0);
}

TEST_F(SvgColor, ClearingAKindAllOrNothing) {
    struct Case {
        std::vector<std::string> args;
        std::vector<long> left;   // counts of kinds 0 to 4 after
    };
    // A known name empties that kind alone, an unknown one empties nothing, and no name at all
    // empties all five.
    const Case cases[] = {{{"remap_on"}, {1, 1, 1, 0, 1}}, {{"remap_sideways"}, {1, 1, 1, 1, 1}}, {{}, {0, 0, 0, 0, 0}}};
    for (const Case& c : cases) {
        // Empties every kind so that each case starts from exactly one pair a kind, whatever the
        // case before it left.
        object_method_typed(box, gensym("clear"), 0, nullptr, nullptr);
        for (const char* k : {"remap_global", "remap_mouseover", "remap_mousedown", "remap_on", "remap_off"})
            send(k, {1, 1, 1, 1, 0, 0, 0, 1});
        std::vector<t_atom> av(c.args.size());
        for (size_t i = 0; i < av.size(); ++i) atom_setsym(&av[i], gensym(c.args[i].c_str()));
        object_method_typed(box, gensym("clear"), (long)av.size(), av.data(), nullptr);
        for (long k = 0; k < 5; ++k) EXPECT_EQ(remaps(k).count, c.left[(size_t)k]) << k;
    }
}

TEST_F(SvgColor, RemapAttributesReplaceTheFirstPairsTarget) {
    double target[4] = {0.1, 0.2, 0.3, 0.4};
    // There is no pair to change yet, so setting the attribute creates the first one.
    object_attr_setdouble_array(box, gensym("on_remap"), 4, target);
    Remaps r = remaps(3);
    ASSERT_EQ(r.count, 1);
    EXPECT_EQ(r.src[0].alpha, 0) << "transparent black before any pair";
    EXPECT_EQ(r.dst[0].green, 0.2);
    send("remap_off", {0.5, 0.5, 0.5, 1, 1, 1, 1, 1});
    double off[4] = {0, 0, 1, 1};
    // Only the target is replaced; the grey source given by the message above stays.
    object_attr_setdouble_array(box, gensym("off_remap"), 4, off);
    r = remaps(4);
    ASSERT_EQ(r.count, 1);
    EXPECT_EQ(r.src[0].red, 0.5);
    EXPECT_EQ(r.dst[0].blue, 1);
    EXPECT_EQ(r.dst[0].red, 0);
    double three[3] = {1, 1, 1};
    object_attr_setdouble_array(box, gensym("off_remap"), 3, three);
    EXPECT_EQ(remaps(4).dst[0].red, 0) << "only exactly four values";
    // The nines show that the getter writes all four values. It gives zeros here, although the
    // stored target is 0, 0, 1, 1.
    double got[4] = {9, 9, 9, 9};
    object_attr_getdouble_array(box, gensym("off_remap"), 4, got);
    EXPECT_EQ(std::vector<double>(got, got + 4), (std::vector<double>{0, 0, 0, 0}));
}

TEST_F(SvgColor, ThePaintTakesTheOnOrOffPairs) {
    SvgButtonComponent* c = component();
    ASSERT_NE(c, nullptr);
    c->setSize(40, 20);
    send("remap_on", {1, 1, 1, 1, 1, 0, 0, 1});
    c->getAndApplyRemaps();
    // The kind follows the toggle and not the contents of the tables: off is taken although only
    // on has a pair.
    EXPECT_EQ(c->lastKind, 4) << "off while the toggle is 0";
    object_method(box, gensym("int"), (void*)1);
    EXPECT_EQ(c->toggleState, 1);
    // The kind is chosen while the remaps are applied, so a changed toggle shows in lastKind only
    // after another call.
    c->getAndApplyRemaps();
    EXPECT_EQ(c->lastKind, 3);
}

TEST_F(SvgColor, TheDrawingArea) {
    SvgButtonComponent* c = component();
    ASSERT_NE(c, nullptr);
    c->setSize(40, 20);
    struct Case {
        long border;
        bool square;
        juce::Rectangle<float> want;
    };
    // In a 40 by 20 box a square takes the shorter side, 20, and starts at the left edge rather
    // than in the middle. A border of 3 comes off both sides: 20 - 6 = 14, and without the square
    // 40 - 6 = 34 wide.
    const Case cases[] = {{0, true, {0, 0, 20, 20}}, {3, true, {3, 3, 14, 14}}, {3, false, {3, 3, 34, 14}}};
    for (const Case& k : cases) {
        object_attr_setlong(box, gensym("bordersize"), k.border);
        c->square = k.square;
        EXPECT_EQ(c->targetArea(), k.want) << k.border << " " << k.square;
    }
    // The old box goes with its patcher, so the component pointer from above must not be used
    // after this. TearDown frees the new patcher.
    object_free(patcher);
    patcher = jpatcher_new(gensym("jpatcher"), 0, nullptr);
    box = (t_object*)newobject_sprintf(patcher, "@kelclass svgcolor @patching_rect 0 0 40 20 @freesize 1");
    EXPECT_FALSE(component()->square) << "freesize draws in the whole box";
}

TEST_F(SvgColor, AToggleFlipsOnEveryReleaseAndTellsOnlyAReleaseWithoutADrag) {
    object_attr_setchar(box, gensym("togglemode"), 1);
    SvgButtonComponent* c = component();
    ASSERT_NE(c, nullptr);
    c->setSize(40, 20);
    auto* l = (t_object*)object_alloc(s_listener);
    object_attach_byptr_register(l, box, gensym("box"));
    juce::MouseInputSource mouse = juce::Desktop::getInstance().getMainMouseSource();
    // Builds a single click at 5, 5, inside the component, with no modifiers. The last argument is
    // what tells a drag from a plain click.
    auto event = [&](bool dragged) {
        juce::Time now = juce::Time::getCurrentTime();
        return juce::MouseEvent(mouse, {5, 5}, juce::ModifierKeys(), 0, 0, 0, 0, 0, c, c, now, {5, 5}, now, 1, dragged);
    };
    c->mouseDown(event(false));
    c->mouseUp(event(false));
    EXPECT_EQ(c->toggleState, 1);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"mousedown", "mouseup"}));
    // Forgets the first click, so that the next list shows the messages of the drag alone.
    g_heard.clear();
    c->mouseDown(event(false));
    c->mouseDrag(event(true));
    c->mouseUp(event(true));
    EXPECT_EQ(c->toggleState, 0) << "a drag still flips the state";
    EXPECT_EQ(g_heard, (std::vector<std::string>{"mousedown"})) << "but tells no mouseup";
    // The box outlives the listener, so the link is cut before the listener is freed.
    object_detach_byptr(l, box);
    object_free(l);
}

TEST_F(SvgColor, PulsingSwingsBetweenHalfAndFull) {
    SvgButtonComponent* c = component();
    ASSERT_NE(c, nullptr);
    object_method(box, gensym("pulsate"), (void*)1);
    EXPECT_TRUE(c->isTimerRunning());
    EXPECT_EQ(c->getTimerInterval(), 50);
    std::vector<float> seen{c->opacity};
    // The ticks are called by hand, so the result does not depend on real time. Each one changes
    // the opacity by 0.05, so the low point comes after about ten; fourteen leave room to see it
    // rise again.
    for (int i = 0; i < 14; ++i) {
        c->timerCallback();   // one 50 ms tick
        seen.push_back(c->opacity);
    }
    EXPECT_FLOAT_EQ(seen[0], 1.0f);
    EXPECT_FLOAT_EQ(seen[1], 0.95f);
    size_t low = 0;
    for (size_t i = 1; i < seen.size(); ++i)
        if (seen[i] < seen[low]) low = i;
    // The small allowance is for rounding that builds up over repeated steps of 0.05, which a
    // float cannot hold exactly.
    EXPECT_LE(seen[low], 0.5f + 1e-4f);
    EXPECT_GT(seen[low], 0.44f) << "turns back at about a half";
    EXPECT_NEAR(seen[low], 0.5f, 0.02f);
    EXPECT_GT(seen[low + 1], seen[low]) << "then back up";
    object_method(box, gensym("pulsate"), (void*)0);
    EXPECT_FALSE(c->isTimerRunning());
}

TEST_F(SvgColor, ADictionaryNamedButMissingIsAnError) {
    keltest::PostCapture posts;
    object_method(box, gensym("dictionary"), gensym("nowhere_dict"));
    EXPECT_TRUE(posts.contains("no dictionary named nowhere_dict"));
    // The name is kept even though the lookup failed and an error was posted.
    EXPECT_EQ(object_attr_getsym(box, gensym("dataname")), gensym("nowhere_dict"));
    EXPECT_EQ(object_attr_getsym(box, gensym("dragrole")), gensym("patcherdictionary"));
}

}   // namespace
