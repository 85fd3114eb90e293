// rovi.numbox: the appearance and what it changes, the size from the measured "M", the
// background, bars, triangle and LCD as painted, drags (a refused change is retried), and
// a saved box loading back with its justification.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/externals/roviwidgets/rovi_controls_fixture.h"

namespace {

using objtest::Lines;
using rovitest::RoviControl;

// Settings go through the attribute setters, so their clamping and side effects run as they would
// for a user. The justification is held both as an attribute and in the box's text field, and the
// field is read separately to show that the two agree.
class Numbox : public RoviControl {
protected:
    t_object* numbox(const std::string& valueof = "", const std::string& extra = "") {
        return make(valueof, extra, "rovi.numbox");
    }
    void setl(const char* attr, long v) { object_attr_setlong(x, gensym(attr), v); }
    // Three pure, distinct colours let a single pixel tell the background, the bar and the frame
    // apart.
    void colours() {
        object_attr_setparse(x, gensym("activebgcolor"), "0. 1. 0. 1.");
        object_attr_setparse(x, gensym("activeslidercolor"), "1. 0. 0. 1.");
        object_attr_setparse(x, gensym("bordercolor"), "0. 0. 1. 1.");
    }
    char field_justification() { return textfield_get_justification(jbox_get_textfield(box())); }
};

const t_jrgba kWhite{1, 1, 1, 1}, kGreen{0, 1, 0, 1}, kRed{1, 0, 0, 1}, kBlue{0, 0, 1, 1};

TEST_F(Numbox, AppearanceIsClampedAndLcdJustifiesLeft) {
    ASSERT_NE(numbox(), nullptr);
    EXPECT_EQ(get("textjustification"), 1);
    struct Row {
        long in, stored;
    };
    // Values outside 0 to 4 are pulled to the nearer end: -3 becomes 0 and 9 becomes 4. The last
    // row leaves the box an LCD, and the justification checks after the loop depend on that.
    for (const Row& r : {Row{2, 2}, Row{-3, 0}, Row{1, 1}, Row{3, 3}, Row{9, 4}}) {
        setl("appearance", r.in);
        EXPECT_EQ(get("appearance"), r.stored) << r.in;
    }
    EXPECT_EQ(get("textjustification"), 0);
    EXPECT_EQ(field_justification(), JGRAPHICS_TEXT_JUSTIFICATION_LEFT | JGRAPHICS_TEXT_JUSTIFICATION_VCENTERED);
    // The LCD's left is only a starting point; a justification set afterwards replaces it and
    // reaches the text field too.
    setl("textjustification", 2);
    EXPECT_EQ(field_justification(), JGRAPHICS_TEXT_JUSTIFICATION_RIGHT | JGRAPHICS_TEXT_JUSTIFICATION_VCENTERED);
}

TEST_F(Numbox, TheSavedJustificationIsAppliedAfterTheAppearance) {
    // If the appearance were applied last, its switch to left would overwrite the saved 2 with 0.
    ASSERT_NE(numbox("", ",\"appearance\":4,\"textjustification\":2"), nullptr);
    EXPECT_EQ(get("appearance"), 4);
    EXPECT_EQ(get("textjustification"), 2);
    ASSERT_NE(numbox("", ",\"appearance\":4"), nullptr);
    EXPECT_EQ(get("textjustification"), 0) << "without one the LCD's left stays";
}

TEST_F(Numbox, TheHeightComesFromTheMeasuredM) {
    ASSERT_NE(numbox(), nullptr);
    // The small amount taken off stops a height a hair above a whole number from being rounded up:
    // 12.00005 gives 12, not 13.
    const double h = std::ceil(m_height() - 0.0001);
    struct Row {
        long appearance;
        double ask_w, ask_h, width, height;
    };
    // Appearances 0 and 2 get h + 3 whether more or less is asked for. The LCD keeps a height of
    // 40 and is only raised when it falls below h + 1. A width of -1 marks the row where only a
    // lower bound is checked, because the minimum depends on the font.
    for (const Row& r : {Row{0, 60, 40, 60, h + 3}, Row{2, 60, 2, 60, h + 3}, Row{4, 60, 40, 60, 40},
                         Row{4, 60, 2, 60, h + 1}, Row{0, 1, 1, -1, h + 3}}) {
        setl("appearance", r.appearance);
        t_rect ask{0, 0, r.ask_w, r.ask_h};
        object_method(x, gensym("oksize"), box(), &ask, gensym("patching_rect"));
        EXPECT_DOUBLE_EQ(ask.height, r.height) << r.appearance << " " << r.ask_h;
        if (r.width > 0) EXPECT_DOUBLE_EQ(ask.width, r.width);
        else EXPECT_GT(ask.width, 6) << "at least an M and the margins";
    }
}

TEST_F(Numbox, BackgroundAndBarsAsPainted) {
    // With a maximum of 1 the value is itself the fraction of the bar that is filled.
    ASSERT_NE(numbox("\"parameter_mmax\":1.0", ",\"patching_rect\":[0,0,104,20]"), nullptr);
    colours();
    const double W = rect().width, H = rect().height, mid = H / 2;
    ASSERT_GT(W, 50);
    struct Row {
        long appearance;
        double value;
        double px;
        t_jrgba want;
        const char* what;
    };
    // The bar runs between margins of 2 pixels. At a width of 104 a value of 0.25 fills from 2 to
    // 27, so x 22 is red and x 32 still green. The bipolar bar grows from the middle at 52: 0.75
    // colours x 55 and leaves x 49, and 0.25 does the reverse.
    for (const Row& r : {
             Row{0, 0.25, 10, kGreen, "the active background"},
             Row{2, 0.25, 2 + (W - 4) * 0.2, kRed, "the bar up to a quarter"},
             Row{2, 0.25, 2 + (W - 4) * 0.3, kGreen, "and no further"},
             Row{3, 0.5, W / 2 + 1, kGreen, "no bipolar bar at the middle"},
             Row{3, 0.5, W / 2 - 2, kGreen, "on either side"},
             Row{3, 0.75, W / 2 + 3, kRed, "above the middle: from the middle rightwards"},
             Row{3, 0.75, W / 2 - 3, kGreen, "not to its left"},
             Row{3, 0.25, W / 2 - 3, kRed, "below: leftwards"},
         }) {
        setl("appearance", r.appearance);
        object_method(x, gensym("float"), r.value);
        paint();
        EXPECT_TRUE(same(pixel(r.px, mid), r.want)) << r.what;
    }
    // Inactive: no background, only the frame.
    setl("appearance", 0);
    setl("active", 0);
    paint();
    EXPECT_TRUE(same(pixel(10, mid), kWhite));
    EXPECT_TRUE(same(pixel(1, mid), kBlue));
}

TEST_F(Numbox, TheTriangleShowsAMovedValueAndAPressOnItResets) {
    ASSERT_NE(numbox("\"parameter_mmax\":127.0,\"parameter_initial_enable\":1,\"parameter_initial\":[10.0]",
                     ",\"appearance\":1,\"patching_rect\":[0,0,60,20]"),
              nullptr);
    object_attr_setparse(x, gensym("activetricolor"), "1. 1. 0. 1.");
    object_attr_setparse(x, gensym("activetricolor2"), "1. 0. 1. 1.");
    const double W = rect().width, H = rect().height;
    // A value equal to the initial 10 paints the triangle in the first colour; 50 differs from it
    // and brings the second.
    object_method(x, gensym("float"), 10.0);
    paint();
    EXPECT_TRUE(same(pixel(W - 4, H / 2), t_jrgba{1, 1, 0, 1}));
    object_method(x, gensym("float"), 50.0);
    paint();
    EXPECT_TRUE(same(pixel(W - 4, H / 2), t_jrgba{1, 0, 1, 1}));
    // Drops the output of the two floats, so the two lines counted below, one from each outlet,
    // are those of the reset.
    out();
    mouse("mousedown", W - 5, H / 2 + 6);
    EXPECT_DOUBLE_EQ(u()->value, 10);
    // A press on the triangle resets the value and starts no drag, so moving the mouse afterwards
    // does not count as one.
    EXPECT_EQ(jbox_get_mousedragdelta(box()), 0);
    EXPECT_EQ(out().size(), 2u);
    mouse("mousedown", W - 12, H / 2);
    EXPECT_EQ(jbox_get_mousedragdelta(box()), 1) << "left of the triangle a press drags";
}

TEST_F(Numbox, DragsStepAndARefusedChangeIsRetried) {
    ASSERT_NE(numbox("\"parameter_type\":1,\"parameter_mmin\":0.0,\"parameter_mmax\":10.0"), nullptr);
    object_method(x, gensym("int"), 5L);
    mouse("mousedown", 5, 5);
    // Up is negative y. Three pixels are too few for a step of this integer parameter, but they
    // are carried over: the next three make six, and the value goes from 5 to 6.
    drag(0, -3);
    EXPECT_DOUBLE_EQ(u()->value, 5);
    drag(0, -3);
    EXPECT_DOUBLE_EQ(u()->value, 6);

    ASSERT_NE(numbox("\"parameter_mmax\":127.0"), nullptr);
    object_method(x, gensym("float"), 127.0);
    mouse("mousedown", 5, 5);
    out();
    drag(0, -4);
    EXPECT_EQ(out(), Lines{}) << "at the end nothing changes";
    // Stands in for a refusal. The value is already at its maximum of 127, so the drag changes
    // nothing, yet the nonzero result makes the box apply and send it again. Success puts the
    // result back to 0.
    u()->lastsetresult = -1; // the parameter refused the last change
    drag(0, -4);
    EXPECT_EQ(out(), (Lines{"1: float 1f", "0: float 127f"})) << "applied again";
    EXPECT_EQ(u()->lastsetresult, 0);
}

TEST_F(Numbox, TheLcdTextColourFollowsActivity) {
    ASSERT_NE(numbox("", ",\"appearance\":4"), nullptr);
    object_attr_setparse(x, gensym("lcdcolor"), "1. 0. 0. 1.");
    object_attr_setparse(x, gensym("inactivelcdcolor"), "0. 0. 1. 1.");
    object_attr_setparse(x, gensym("textcolor"), "0. 1. 0. 1.");
    t_jrgba c{};
    // The method writes the colour through the pointer it is given.
    object_method(x, gensym("gettextdisplaycolor"), &c);
    EXPECT_TRUE(same(c, kRed));
    setl("active", 0);
    object_method(x, gensym("gettextdisplaycolor"), &c);
    EXPECT_TRUE(same(c, kBlue));
    // The box is still inactive here, so the last check also shows that outside the LCD look
    // activity does not alter this colour.
    setl("appearance", 0);
    object_method(x, gensym("gettextdisplaycolor"), &c);
    EXPECT_TRUE(same(c, kGreen));
}

TEST_F(Numbox, ASavedNumberBoxLoadsBackTheSame) {
    ASSERT_NE(numbox("\"parameter_mmax\":20.0,\"parameter_type\":1",
                     ",\"appearance\":2,\"activeslidercolor\":[0.5,0.25,0.125,1.0],\"textjustification\":2"),
              nullptr);
    // From here on the checks read the box that was loaded back, not the one first made.
    const std::string first = reload();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(get("appearance"), 2);
    EXPECT_EQ(get("textjustification"), 2);
    EXPECT_TRUE(same(colour("activeslidercolor"), t_jrgba{0.5, 0.25, 0.125, 1}, 1e-6));
    EXPECT_DOUBLE_EQ(roviutils_getmax(x, u()), 20);
    EXPECT_EQ(roviutils_gettype(x, u()), 1);
    // Saving the loaded box gives the same text again, so nothing is lost or added on the way
    // round.
    EXPECT_EQ(saved(), first);
}

} // namespace
