// rovi.toggle and rovi.button: what each message sets and sends, the mouse paths (the
// toggle's release over the box, the button's press and release), the button's bangs per
// transition on a scheduler the test drives, and what each paints for its state.
#include <gtest/gtest.h>

#include "tests/externals/roviwidgets/rovi_controls_fixture.h"
#include "tests/support/manual_clock.h"

namespace {

using objtest::Lines;
using rovitest::RoviControl;

// The tests build a 15 by 15 toggle or button, act on it by message, key or mouse, and compare its
// value, its sent lines and its painted pixels. Both builders empty the output first, so out()
// afterwards holds only what the test caused. The button's blink runs on the clock member, which
// moves only when a test calls advance(), so what happens before and after the blink ends can be
// checked without waiting.
class Switch : public RoviControl {
protected:
    t_object* toggle(const std::string& extra = "") {
        t_object* o = make("", ",\"patching_rect\":[10,10,15,15]" + extra, "rovi.toggle");
        out();
        return o;
    }
    t_object* button(const std::string& extra = "") {
        t_object* o = make("", ",\"patching_rect\":[10,10,15,15]" + extra, "rovi.button");
        // The box looks up its scheduler under this name in its patcher, so the manual clock has
        // to be stored before the first bang starts a blink.
        if (p) object_obex_store(p, gensym("#S"), (t_object*)clock.s);
        out();
        return o;
    }
    // The argument must reach the method in the C type it takes: a long for int, nothing for the
    // selectors without a value, and a double for the rest, including set and assign.
    void msg(const char* sel, double v) {
        if (!std::strcmp(sel, "int")) object_method(x, gensym(sel), (long)v);
        else if (!std::strcmp(sel, "bang") || !std::strcmp(sel, "outputvalue") || !std::strcmp(sel, "foo"))
            object_method_typed(x, gensym(sel), 0, nullptr, nullptr);
        else object_method(x, gensym(sel), v);
    }
    kelsupport::ManualClock clock;
};

TEST_F(Switch, ToggleMessagesSetZeroOrOneAndSendOnlyWhenTheyShould) {
    struct Row {
        double before;
        const char* sel;
        double arg;
        double after;
        Lines sent;
    };
    // For the toggle any value other than zero means on, so 0.3 and -4 both give 1. A bang flips,
    // outputvalue sends the current state again, and set changes it without sending.
    for (const Row& r : {Row{0, "float", 0.3, 1, {"0: int 1"}}, Row{1, "int", 0, 0, {"0: int 0"}},
                         Row{0, "int", -4, 1, {"0: int 1"}}, Row{0, "bang", 0, 1, {"0: int 1"}},
                         Row{1, "bang", 0, 0, {"0: int 0"}}, Row{0, "set", 5, 1, {}}, Row{1, "outputvalue", 0, 1, {"0: int 1"}},
                         Row{0, "assign", 2, 1, {"0: int 1"}}}) {
        ASSERT_NE(toggle(), nullptr);
        // The starting state is given by set, which sends nothing itself, and out() then leaves an
        // empty list for the message under test.
        object_method(x, gensym("set"), r.before);
        out();
        msg(r.sel, r.arg);
        EXPECT_DOUBLE_EQ(u()->value, r.after) << r.sel << " " << r.arg;
        EXPECT_EQ(out(), r.sent) << r.sel << " " << r.arg;
    }
}

TEST_F(Switch, ToggleOnMouseUpFlipsOnlyOnAReleaseOverTheBoxRightEdgeIncluded) {
    ASSERT_NE(toggle(",\"outputmode\":1"), nullptr);
    mouse("mousedown", 7, 7);
    EXPECT_DOUBLE_EQ(u()->value, 0) << "the press only redraws";
    // The box is 15 wide: x 15 still counts as inside, while 15.5 does not.
    mouse("mouseup", 15.5, 7);
    EXPECT_DOUBLE_EQ(u()->value, 0) << "released outside";
    EXPECT_EQ(out(), Lines{});
    mouse("mouseup", 15, 7);
    EXPECT_DOUBLE_EQ(u()->value, 1) << "released on the right edge";
    EXPECT_EQ(out(), Lines{"0: int 1"});
    // The top left corner counts as inside too, and this release flips the toggle back without a
    // new press before it.
    mouse("mouseup", 0, 0);
    EXPECT_EQ(out(), Lines{"0: int 0"});

    // Without outputmode the press flips the toggle and the release must add nothing, so exactly
    // one line is expected for the pair.
    ASSERT_NE(toggle(), nullptr); // on the press
    mouse("mousedown", 7, 7);
    mouse("mouseup", 7, 7);
    EXPECT_EQ(out(), Lines{"0: int 1"});
}

// Being inactive silences the mouse only: the click still changes the value to 1, and the int
// message after it both changes and sends.
TEST_F(Switch, AnInactiveToggleStillSendsOnMessagesButAClickOnlyChangesIt) {
    ASSERT_NE(toggle(",\"active\":0"), nullptr);
    mouse("mousedown", 7, 7);
    EXPECT_DOUBLE_EQ(u()->value, 1);
    EXPECT_EQ(out(), Lines{});
    object_method(x, gensym("int"), 0L);
    EXPECT_EQ(out(), Lines{"0: int 0"});
}

TEST_F(Switch, ToggleKeysSetOnAndOff) {
    ASSERT_NE(toggle(), nullptr);
    // The key code travels in a pointer-sized argument, hence the cast through long. Up sets 1 and
    // down sets 0, rather than either key flipping the state.
    object_method(x, gensym("key"), view(), (void*)(long)KEL_KEY_UP, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(u()->value, 1);
    object_method(x, gensym("key"), view(), (void*)(long)KEL_KEY_DOWN, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(u()->value, 0);
    EXPECT_EQ(out(), (Lines{"0: int 1", "0: int 0"}));
}

TEST_F(Switch, ToggleFillsByStateAndAnOffLcdToggleDrawsOnlyItsFrame) {
    ASSERT_NE(toggle(), nullptr);
    paint();
    EXPECT_TRUE(same(pixel(7, 7), colour("activebgcolor")));
    // Each change of state needs a new paint() before pixel() is read, since the pixels belong to
    // the last painting.
    object_method(x, gensym("set"), 1.0);
    paint();
    EXPECT_TRUE(same(pixel(7, 7), colour("activebgoncolor")));
    set("appearance", 1);
    paint();
    EXPECT_TRUE(same(pixel(7, 7), colour("lcdcolor"))) << "on in LCD: filled";
    object_method(x, gensym("set"), 0.0);
    paint();
    EXPECT_TRUE(same(pixel(7, 7), t_jrgba{1, 1, 1, 1})) << "off in LCD: no fill";
    // The sample lies at the box's edge, where the frame may be blended with the background, so
    // the colour is compared loosely.
    EXPECT_TRUE(same(pixel(1, 7), colour("lcdcolor"), 0.3)) << "but the frame";
    EXPECT_EQ(object_attr_getdisabled(x, gensym("bordercolor")), 1);
}

TEST_F(Switch, ButtonBangsPerTransitionAtOnceAndWhenTheBlinkEnds) {
    struct Row {
        long transition;
        Lines now, later;
    };
    // Transition 0 bangs when the button goes on, 1 when it goes off again, and 2 both times.
    for (const Row& r : {Row{0, {"0: bang"}, {}}, Row{1, {}, {"0: bang"}}, Row{2, {"0: bang"}, {"0: bang"}}}) {
        ASSERT_NE(button(",\"transition\":" + std::to_string(r.transition)), nullptr);
        object_method(x, gensym("bang"));
        EXPECT_EQ(out(), r.now) << r.transition;
        EXPECT_DOUBLE_EQ(u()->value, 1);
        // The blink lasts 100 by default: at 99 the button is still on and silent, and at 101 it
        // has gone off.
        clock.advance(99);
        EXPECT_EQ(out(), Lines{}) << r.transition;
        clock.advance(2);
        EXPECT_EQ(out(), r.later) << r.transition;
        EXPECT_DOUBLE_EQ(u()->value, 0);
    }
}

// The second bang at 30 first ends the running blink and then starts a new one, giving two lines
// at once. At 60 the first blink's 50 would have passed, yet nothing is sent, because the new one
// ends at 80. Advancing to 85 brings its single closing bang.
TEST_F(Switch, ASecondBangWithinTheBlinkEndsItFirst) {
    ASSERT_NE(button(",\"transition\":2,\"blinktime\":50"), nullptr);
    object_method(x, gensym("bang"));
    EXPECT_EQ(out().size(), 1u);
    clock.advance(30);
    object_method(x, gensym("bang"));
    EXPECT_EQ(out().size(), 2u) << "off, then on again";
    clock.advance(30);
    EXPECT_EQ(out().size(), 0u) << "the clock restarted";
    clock.advance(25);
    EXPECT_EQ(out().size(), 1u);
}

TEST_F(Switch, ButtonMessagesOtherThanNumbersActAsBangAndWholePartsDecide) {
    ASSERT_NE(button(), nullptr);
    object_method(x, gensym("int"), 0L);
    EXPECT_EQ(out(), Lines{}) << "0 while off";
    object_method_typed(x, gensym("foo"), 0, nullptr, nullptr);
    EXPECT_EQ(out(), Lines{"0: bang"});
    EXPECT_DOUBLE_EQ(u()->value, 1);
    // The first blink must be over here; otherwise the value would still be 1 from the foo message
    // and the next check would show nothing about the float.
    clock.advance(150);
    // Unlike the toggle, the button compares whole parts to decide on a bang, so 0.5 turns it on
    // silently.
    object_method(x, gensym("float"), 0.5);
    EXPECT_DOUBLE_EQ(u()->value, 1) << "on";
    EXPECT_EQ(out(), Lines{}) << "0.5 has the whole part 0: no 0 -> 1";
}

// With the mouse the release, not the clock, turns the button off. Waiting 500, five times the
// default blink, must therefore bring no third bang.
TEST_F(Switch, APressAndReleaseBangTwiceWithBothAndNeverWhenInactive) {
    ASSERT_NE(button(",\"transition\":2"), nullptr);
    mouse("mousedown", 7, 7);
    EXPECT_DOUBLE_EQ(u()->value, 1);
    mouse("mouseup", 7, 7);
    EXPECT_DOUBLE_EQ(u()->value, 0);
    EXPECT_EQ(out(), (Lines{"0: bang", "0: bang"}));
    clock.advance(500);
    EXPECT_EQ(out(), Lines{}) << "the mouse starts no blink";
    ASSERT_NE(button(",\"transition\":2,\"active\":0"), nullptr);
    mouse("mousedown", 7, 7);
    mouse("mouseup", 7, 7);
    EXPECT_EQ(out(), Lines{});
}

TEST_F(Switch, BlinkTimesAreKeptBetween20And2000) {
    ASSERT_NE(button(), nullptr);
    // The blink tests above that give no blinktime rely on this default.
    EXPECT_EQ(get("blinktime"), 100);
    for (auto [in, kept] : {std::pair{5L, 20L}, {5000L, 2000L}, {300L, 300L}}) {
        set("blinktime", (double)in);
        EXPECT_EQ(get("blinktime"), kept) << in;
    }
}

TEST_F(Switch, ButtonPaintsItsStateColour) {
    ASSERT_NE(button(), nullptr);
    paint();
    EXPECT_TRUE(same(pixel(7, 7), colour("activebgcolor")));
    // The clock is not advanced after the bang, so the button is still lit for both following
    // paintings, and the inactive one shows the inactive on colour.
    object_method(x, gensym("bang"));
    paint();
    EXPECT_TRUE(same(pixel(7, 7), colour("activebgoncolor")));
    object_attr_setlong(x, gensym("active"), 0);
    paint();
    EXPECT_TRUE(same(pixel(7, 7), colour("bgoncolor")));
    EXPECT_TRUE(same(pixel(0, 0), t_jrgba{1, 1, 1, 1})) << "round: the corner stays empty";
}

// Every setting is given at creation, saved and read back from the reloaded box; the toggle and
// the button are checked one after the other, each with its own reload.
TEST_F(Switch, BothSwitchesLoadBackTheirSavedSettings) {
    ASSERT_NE(toggle(",\"outputmode\":1,\"appearance\":1,\"rounded\":4"), nullptr);
    ASSERT_FALSE(reload().empty());
    EXPECT_EQ(get("outputmode"), 1);
    EXPECT_EQ(get("appearance"), 1);
    EXPECT_EQ(get("rounded"), 4);
    ASSERT_NE(button(",\"transition\":1,\"blinktime\":250"), nullptr);
    ASSERT_FALSE(reload().empty());
    EXPECT_EQ(get("transition"), 1);
    EXPECT_EQ(get("blinktime"), 250);
}

} // namespace
