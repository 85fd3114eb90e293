// Keys, typed entry and focus of the shared layer on the test controls: the key filter per
// unit style, a hidden number, escape, backspace, the arrow steps, committing typed text,
// the signal variants; and the overlays painted into a surface: learning without a device,
// the automation dot per state, the hatching of a dirty parameter and the focus corners.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/externals/roviwidgets/rovi_fixture.h"

namespace {

using objtest::Lines;
using rovitest::RoviTest;

class Input : public RoviTest {
protected:
    // The filter takes key, modifiers and character by address and may change them. The copies are
    // dropped here, so a test sees just the verdict: 1 for a key let through, 0 for one refused.
    long filter(long keycode, long ch) {
        long k = keycode, m = 0, c = ch;
        return roviutils_generic_keyfilter(x, nullptr, &k, &m, &c);
    }
    std::string field() {
        t_object* tf = jbox_get_textfield((t_jbox*)x);
        const char* t = tf ? (const char*)object_method(tf, gensym("getptr")) : nullptr;
        return t ? t : "<none>";
    }
    // Writes into the field directly, past the key filter, and commits nothing: the value stays
    // until "enter". A failed ASSERT in here leaves this helper, not the test that called it.
    void type(const char* text) {
        t_object* tf = jbox_get_textfield((t_jbox*)x);
        ASSERT_NE(tf, nullptr);
        object_method(tf, gensym("settext"), text);
    }
};

TEST_F(Input, TheKeyFilterFollowsTheUnitStyle) {
    struct Row {
        long unitstyle;
        char ch;
        long taken;
    };
    // Style 6 takes digits and c in either case; style 8 takes a to g in either case and the sharp
    // sign; style 1 takes digits, minus and point but no letters.
    for (const Row& r : {Row{6, 'c', 1}, Row{6, 'C', 1}, Row{6, 'l', 0}, Row{6, 'r', 0}, Row{6, '5', 1},
                         Row{8, 'a', 1}, Row{8, 'g', 1}, Row{8, 'G', 1}, Row{8, '#', 1}, Row{8, 'h', 0},
                         Row{1, 'c', 0}, Row{1, 'a', 0}, Row{1, '-', 1}, Row{1, '.', 1}, Row{1, '9', 1}, Row{0, 'x', 0}}) {
        std::string valueof = "\"parameter_mmin\":0.0,\"parameter_mmax\":127.0,\"parameter_unitstyle\":" + std::to_string(r.unitstyle);
        ASSERT_NE(make(valueof), nullptr);
        EXPECT_EQ(filter(0, r.ch), r.taken) << "unit style " << r.unitstyle << " '" << r.ch << "'";
    }
    // The signal variant takes no letters at all.
    ASSERT_NE(make("\"parameter_unitstyle\":8", "", "rovitest~"), nullptr);
    // Style 8 let an a through on the plain control, so the refusal here comes from the signal
    // filter and not from the unit style.
    long k = 0, m = 0, c = 'a';
    EXPECT_EQ(roviutils_dsp_keyfilter(x, nullptr, &k, &m, &c), 0);
    c = '4';
    EXPECT_EQ(roviutils_dsp_keyfilter(x, nullptr, &k, &m, &c), 1);
}

TEST_F(Input, AHiddenNumberRefusesDigits) {
    ASSERT_NE(make("\"parameter_mmin\":0.0,\"parameter_mmax\":127.0", ",\"shownumber\":0"), nullptr);
    EXPECT_EQ(filter(0, '5'), 0);
    // The key handler is asked as well as the filter, since a digit must not get in by either way.
    EXPECT_EQ(roviutils_generic_key(x, nullptr, 0, 0, '5'), 0);
    // The same parameter with its number showing takes the digit, so the refusal above is due to
    // shownumber alone.
    ASSERT_NE(make("\"parameter_mmin\":0.0,\"parameter_mmax\":127.0"), nullptr);
    EXPECT_EQ(filter(0, '5'), 1);
}

TEST_F(Input, EscapeRestoresTheValueTextAndLeavesTheValue) {
    ASSERT_NE(make("\"parameter_mmin\":0.0,\"parameter_mmax\":127.0,\"parameter_unitstyle\":0"), nullptr);
    object_method(x, gensym("float"), 42.0);
    char shown[256] = "";
    object_method(x, gensym("tostring"), shown, (long)sizeof shown);
    ASSERT_STREQ(shown, "42");
    type("99");
    // The answer is 0, but the call also has an effect: it puts the text of the current value back
    // over the uncommitted "99".
    EXPECT_EQ(filter(KEL_KEY_ESCAPE, 0), 0);
    EXPECT_EQ(field(), "42");
    EXPECT_DOUBLE_EQ(u()->value, 42);
}

TEST_F(Input, BackspaceResetsToTheInitialValueAndSendsIt) {
    ASSERT_NE(make("\"parameter_mmin\":0.0,\"parameter_mmax\":127.0,\"parameter_initial_enable\":1,\"parameter_initial\":[64.0]"),
              nullptr);
    object_method(x, gensym("float"), 10.0);
    out();
    for (long key : {(long)KEL_KEY_BACKSPACE, (long)KEL_KEY_DELETE}) {
        // Back to 10 without output, or the second key would start from the 64 that the first one
        // left.
        object_method(x, gensym("set"), 10.0);
        out();
        EXPECT_EQ(roviutils_generic_key(x, nullptr, key, 0, 0), 1);
        EXPECT_DOUBLE_EQ(u()->value, 64) << key;
        Lines sent = out();
        ASSERT_EQ(sent.size(), 2u) << key;
        // Only the start is compared: the raw value is 64 / 127 = 0.50393..., and its last digits
        // depend on how it is printed.
        EXPECT_EQ(sent[0].rfind("1: float 0.5039", 0), 0u) << sent[0];
        EXPECT_EQ(sent[1], "0: float 64f") << key;
    }
}

TEST_F(Input, ArrowKeysStepByTheFineStepOrTheUnit) {
    struct Row {
        long unitstyle, modifiers, key;
        double from, to;
    };
    // With style 1, Shift makes the step 0.1 instead of 1, so 10 goes down to 9.9. With style 0,
    // Shift changes nothing and the step stays 1. Up and Right add, Down and Left subtract, and
    // 127 and 0 stay where they are.
    for (const Row& r : {Row{1, KEL_MOD_SHIFT, KEL_KEY_UP, 0, 0.1}, Row{1, 0, KEL_KEY_UP, 0, 1},
                         Row{1, KEL_MOD_SHIFT, KEL_KEY_DOWN, 10, 9.9}, Row{0, KEL_MOD_SHIFT, KEL_KEY_UP, 0, 1},
                         Row{0, 0, KEL_KEY_RIGHT, 5, 6}, Row{0, 0, KEL_KEY_LEFT, 5, 4}, Row{0, 0, KEL_KEY_UP, 127, 127},
                         Row{0, 0, KEL_KEY_DOWN, 0, 0}}) {
        std::string valueof = "\"parameter_mmin\":0.0,\"parameter_mmax\":127.0,\"parameter_unitstyle\":" + std::to_string(r.unitstyle);
        ASSERT_NE(make(valueof), nullptr);
        object_method(x, gensym("set"), r.from);
        out();
        // The key counts as handled even at the end of the range, where the value cannot move.
        EXPECT_EQ(roviutils_generic_key(x, nullptr, r.key, r.modifiers, 0), 1);
        // 0.1 has no exact binary form, so the result is compared within a small margin.
        EXPECT_NEAR(u()->value, r.to, 1e-9) << valueof << " key " << r.key << " mods " << r.modifiers << " from " << r.from;
        // A step taken is sent; at the end of the range nothing is.
        EXPECT_EQ(out().size(), r.from == r.to ? 0u : 2u);
    }
}

TEST_F(Input, TypedEntryCommitsThroughTheParameterAndAnEmptyTextShowsTheValue) {
    ASSERT_NE(make("\"parameter_mmin\":0.0,\"parameter_mmax\":127.0,\"parameter_unitstyle\":0"), nullptr);
    object_method(x, gensym("set"), 3.0);
    out();
    type("64");
    object_method(x, gensym("enter"));
    EXPECT_DOUBLE_EQ(u()->value, 64);
    Lines sent = out();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], "0: float 64f");
    // Cleared first, so that a 1 further down can only come from the empty commit.
    u()->textrefresh = 0;
    type("");
    object_method(x, gensym("enter"));
    EXPECT_DOUBLE_EQ(u()->value, 64) << "an empty commit changes nothing";
    EXPECT_TRUE(out().empty());
    EXPECT_EQ(u()->textrefresh, 1) << "the value text is shown again";
    // The flag just asks for a refresh; this call is what writes the value's text into the field.
    roviutils_generic_updatetextfield(x);
    EXPECT_EQ(field(), "64");
    // Units the parameter understands are taken too.
    ASSERT_NE(make("\"parameter_mmin\":0.0,\"parameter_mmax\":127.0,\"parameter_unitstyle\":8"), nullptr);
    type("C3");
    object_method(x, gensym("enter"));
    double middle = 0;
    // The expected value comes from the parameter's own conversion, so the test does not depend on
    // how octaves are numbered.
    object_parameter_stringtovalue(x, &middle, "C3");
    EXPECT_DOUBLE_EQ(u()->value, middle);
    // A conversion that failed would leave 0, and a control still at 0 would then pass the
    // comparison above.
    EXPECT_GT(middle, 0);
}

TEST_F(Input, AMacroLockedControlTakesNoKeysAndNoMouse) {
    ASSERT_NE(make("\"parameter_mmin\":0.0,\"parameter_mmax\":127.0"), nullptr);
    u()->automationstate = ROVI_AUTO_MACRO;
    EXPECT_EQ(roviutils_generic_key(x, nullptr, KEL_KEY_UP, 0, 0), 0);
    EXPECT_EQ(roviutils_common_can_change_state(x, u()), 0);
    // A new control starts at 0, so a value still at 0 means that the 9 was dropped.
    object_method(x, gensym("float"), 9.0);
    EXPECT_DOUBLE_EQ(u()->value, 0) << "\"float\" is ignored while locked";
    // The lock is lifted before learning is switched on, so what is refused next is refused
    // because of learning.
    u()->automationstate = 0;
    // Learning: only the arrows, and the mouse only for a parameter hidden from automation.
    u()->learning = 1;
    EXPECT_EQ(roviutils_generic_key(x, nullptr, KEL_KEY_BACKSPACE, 0, 0), 0);
    EXPECT_EQ(roviutils_generic_key(x, nullptr, KEL_KEY_UP, 0, 0), 1);
    EXPECT_EQ(roviutils_common_can_change_state(x, u()), 0);
    u()->learning = 0;
    EXPECT_EQ(roviutils_common_can_change_state(x, u()), 1);
}

// ---------------------------------------------------------------- overlays

class Overlay : public RoviTest {
protected:
    static constexpr int W = 60, H = 30;
    // Starts each test on opaque white, so a pixel that is still white was not painted on.
    void SetUp() override {
        surface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, W, H);
        g = jgraphics_create(surface);
        jgraphics_rectangle(g, 0, 0, W, H);
        jgraphics_set_source_rgba(g, 1, 1, 1, 1);
        jgraphics_fill(g);
    }
    // The context draws on the surface, so it goes first.
    void TearDown() override {
        jgraphics_destroy(g);
        jgraphics_surface_destroy(surface);
        RoviTest::TearDown();
    }
    t_jrgba at(int px, int py) {
        t_jrgba c{};
        jgraphics_image_surface_get_pixel(surface, px, py, &c);
        return c;
    }
    // Alpha is not compared. The default tolerance of 0.03 is about 7 of 255 levels, enough for
    // the rounding of 8-bit pixels.
    static bool near(const t_jrgba& c, double r, double gg, double b, double tol = 0.03) {
        return std::fabs(c.red - r) < tol && std::fabs(c.green - gg) < tol && std::fabs(c.blue - b) < tol;
    }
    t_rect whole{0, 0, W, H};
    t_jsurface* surface = nullptr;
    t_jgraphics* g = nullptr;
};

TEST_F(Overlay, LearningWithoutADeviceIsARedWashLabelledFoo) {
    ASSERT_NE(make("\"parameter_mmin\":0.0,\"parameter_mmax\":1.0"), nullptr);
    roviutils_common_paintlearning(x, u(), g, &whole);
    // The point is at the bottom left, away from the label in the opposite corner, so it shows the
    // wash alone.
    EXPECT_TRUE(near(at(5, H - 5), 1, 1, 1)) << "learning is off: nothing";
    u()->learning = 1;
    EXPECT_EQ(roviutils_common_can_learning_be_enabled(x, u()), 1);
    // Over white, red stays 1 while green and blue drop to 1 - 0.35 = 0.65.
    roviutils_common_paintlearning(x, u(), g, &whole);
    // Red at alpha 0.35 over white.
    EXPECT_TRUE(near(at(5, H - 5), 1, 0.65, 0.65)) << at(5, H - 5).green;
    // The label box at the top right, as wide as the larger of "M" and "foo" plus one.
    t_jfont* f = jfont_create("Brenlow Sans Medium", 0, 0, 9.5);
    // The label's size is measured with the font found at run time, so the area searched below
    // fits whatever metrics that font has.
    double mw = 0, mh = 0, lw = 0, lh = 0;
    jfont_text_measure(f, "M", &mw, &mh);
    jfont_text_measure(f, "foo", &lw, &lh);
    jfont_destroy(f);
    double w = std::max(mw, lw) + 1, h = std::max(mh, lh) + 1;
    t_jrgba grey = rovi_default_color_rgba(17);
    int greys = 0, inks = 0;
    // Covers whole pixels inside the label, which ends 2 pixels from the right edge. Background
    // and ink are counted apart: the grey is far lighter than the 0.45 limit for ink.
    for (int px = (int)std::ceil(W - 2 - w); px < (int)(W - 2); px++)
        for (int py = 2; py < (int)(h - 1); py++) {
            t_jrgba c = at(px, py);
            if (near(c, grey.red, grey.green, grey.blue, 0.04)) greys++;
            if (c.red < 0.45 && c.green < 0.45 && c.blue < 0.45) inks++;
        }
    EXPECT_GT(greys, 10) << "the label's background";
    EXPECT_GT(inks, 3) << "the label's text";
    // In the label's columns but under its lower edge, so a label painted too tall would fail
    // here.
    EXPECT_TRUE(near(at((int)(W - 3 - w) + 1, (int)h + 2), 1, 0.65, 0.65)) << "below the label, the wash again";
}

TEST_F(Overlay, AParameterHiddenFromAutomationShowsNoLearning) {
    ASSERT_NE(make("\"parameter_mmin\":0.0,\"parameter_mmax\":1.0,\"parameter_invisible\":1"), nullptr);
    u()->learning = 1;
    EXPECT_EQ(roviutils_common_can_learning_be_enabled(x, u()), 0);
    EXPECT_EQ(roviutils_common_can_change_state(x, u()), 1) << "it can still be played";
    // Learning is set, so the white centre shows that the painter checks whether learning is
    // allowed and not just the flag.
    roviutils_common_paintlearning(x, u(), g, &whole);
    EXPECT_TRUE(near(at(W / 2, H / 2), 1, 1, 1));
}

TEST_F(Overlay, TheAutomationDotFollowsTheStateBits) {
    ASSERT_NE(make("\"parameter_mmin\":0.0,\"parameter_mmax\":1.0"), nullptr);
    struct Row {
        long state;
        long colour;   // default colour index, -1 for no dot
    };
    // Bit 1 brings up the dot and bit 2 changes its colour but shows nothing alone. 0x10 has a
    // colour of its own that wins over the lower bits, as 0x13 shows.
    for (const Row& r : {Row{0, -1}, Row{2, -1}, Row{1, 11}, Row{3, 10}, Row{0x10, 12}, Row{0x13, 12}}) {
        // Wipes the previous row's dot, which would otherwise still be there for a state that
        // paints none.
        jgraphics_rectangle(g, 0, 0, W, H);
        jgraphics_set_source_rgba(g, 1, 1, 1, 1);
        jgraphics_fill(g);
        u()->automationstate = r.state;
        u()->autodotx = 10;
        u()->autodoty = 6;
        roviutils_common_paintautomation(x, u(), g);
        // The dot's box starts at (10, 6), so this point is 4 pixels in both ways, within the
        // fill. The ring is read at the same height, 1 pixel in from the left.
        t_jrgba c = at(14, 10);
        if (r.colour < 0) {
            EXPECT_TRUE(near(c, 1, 1, 1)) << "state " << r.state;
        } else {
            t_jrgba want = rovi_default_color_rgba(r.colour);
            EXPECT_TRUE(near(c, want.red, want.green, want.blue, 0.12))
                << "state " << r.state << ": " << c.red << " " << c.green << " " << c.blue;
            t_jrgba ring = at(11, 10);
            EXPECT_LT(ring.red + ring.green + ring.blue, 1.5) << "the dark ring, state " << r.state;
        }
    }
}

TEST_F(Overlay, ADirtyParameterIsHatchedEveryTenPixels) {
    // With the flag at 0 the call must leave the white alone.
    roviutils_common_dirty(g, &whole, 0);
    EXPECT_TRUE(near(at(3, 3), 1, 1, 1));
    roviutils_common_dirty(g, &whole, 1);
    // Lines 10 wide at a pitch of two and a half times that: along a row the hatching
    // repeats every 25 pixels; some pixels are darker than others.
    int darker = 0;
    // Stops 25 short of the right edge, because each pixel is compared with the one 25 further on:
    // the last pair is 34 and 59.
    for (int px = 0; px < W - 25; px++) {
        t_jrgba a = at(px, H / 2), b = at(px + 25, H / 2);
        EXPECT_NEAR(a.red, b.red, 0.02) << px;
        if (a.red < 0.95) darker++;
    }
    EXPECT_GT(darker, 0);
    EXPECT_LT(darker, W - 25) << "lines, not a fill";
    int shaded = 0;
    // Counts fully covered pixels: 1 - 0.15 = 0.85. Those on a line's edge are lighter and fall
    // outside the margin.
    for (int px = 0; px < W; px++) shaded += std::fabs(at(px, H / 2).red - 0.85) < 0.02;
    EXPECT_GT(shaded, 5) << "black at alpha 0.15 over white";
}

TEST_F(Overlay, FocusCornersOnlyWithTheFocus) {
    ASSERT_NE(make("\"parameter_mmin\":0.0,\"parameter_mmax\":1.0", ",\"focusbordercolor\":[1.0,0.0,0.0,1.0]"), nullptr);
    EXPECT_TRUE(near(t_jrgba{u()->focusbordercolor}, 1, 0, 0)) << "the colour's setter wrote the record";
    // Without the focus the call draws nothing, although the colour is set.
    roviutils_focus_corner(u(), g, &whole);
    EXPECT_TRUE(near(at(0, 0), 1, 1, 1));
    u()->hasfocus = 1;
    // The marks are recognised by red less green, which is 0 on white and 1 on pure red. A limit
    // of 0.3 also accepts pixels that a line covers in part.
    roviutils_focus_corner(u(), g, &whole);
    // Four L-shaped marks with 4-pixel arms; nothing between them.
    for (auto [px, py] : {std::pair{0, 0}, std::pair{2, 0}, std::pair{0, 2}, std::pair{W - 1, 0}, std::pair{W - 1, H - 1},
                          std::pair{0, H - 1}, std::pair{W - 3, H - 1}})
        EXPECT_GT(at(px, py).red - at(px, py).green, 0.3) << px << "," << py;
    // The middles of two edges, the centre, and x = 8 on the top edge, which lies beyond a 4-pixel
    // arm.
    for (auto [px, py] : {std::pair{W / 2, 0}, std::pair{0, H / 2}, std::pair{W / 2, H / 2}, std::pair{8, 0}})
        EXPECT_TRUE(near(at(px, py), 1, 1, 1)) << px << "," << py;
}

TEST_F(Overlay, FocusGainedAndLostOutsideThePartnerHost) {
    ASSERT_NE(make("\"parameter_mmin\":0.0,\"parameter_mmax\":1.0"), nullptr);
    object_attr_setlong(x, gensym("hasfocus"), 1);
    object_method(x, gensym("focuslost"), nullptr);
    EXPECT_EQ(u()->hasfocus, 0);
    // The handler goes by the notice's code: a range change is answered with 0 as not its concern,
    // and the same record with the focus code gets 1.
    t_parameter_notify_data change{PARAM_INFO_MMAX, 0, nullptr};
    EXPECT_EQ(roviutils_handle_focus_notify(x, &change), 0);
    change.code = PARAM_INFO_FOCUS;
    EXPECT_EQ(roviutils_handle_focus_notify(x, &change), 1);
}

} // namespace

namespace {
// The parameter's focus (set by the hub when the control asks for it) reaches the
// control's "hasfocus" through the parameter's notice.
TEST_F(Input, TheParametersFocusNoticeSetsHasfocus) {
    ASSERT_NE(make("\"parameter_mmin\":0.0,\"parameter_mmax\":1.0"), nullptr);
    t_object* desc = object_parameter_getparameter(x);
    ASSERT_NE(desc, nullptr);
    object_attr_setlong(desc, gensym("parameter_focus"), 1);
    // The touch is what announces the change to whoever listens to the parameter; the control's
    // own attribute is not set anywhere in this test.
    object_attr_touch(desc, gensym("parameter_focus"));
    EXPECT_EQ(roviutils_getparaminfo_long(x, PARAM_INFO_FOCUS), 1);
    EXPECT_EQ(u()->hasfocus, 1);
    // The way back is checked too, so hasfocus follows the parameter and does not merely stick
    // once set.
    object_attr_setlong(desc, gensym("parameter_focus"), 0);
    object_attr_touch(desc, gensym("parameter_focus"));
    EXPECT_EQ(u()->hasfocus, 0);
}
} // namespace
