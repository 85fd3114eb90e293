// rovi.dial: its appearance and layout from the measured "M", the arcs, needle and
// triangle as painted, the stepped and continuous drags, where a press starts a drag or
// resets, and a saved dial loading back the same.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/externals/roviwidgets/rovi_controls_fixture.h"

namespace {

using objtest::Lines;
using rovitest::RoviControl;

class Dial : public RoviControl {
protected:
    // Both arguments are raw JSON pieces: valueof holds parameter attributes, and extra holds box
    // attributes and must begin with its own comma.
    t_object* dial(const std::string& valueof = "", const std::string& extra = "") { return make(valueof, extra, "rovi.dial"); }
    void setl(const char* attr, long v) { object_attr_setlong(x, gensym(attr), v); }
    // Each part gets a different pure colour, so a single pixel tells the value arc, the track,
    // the needle and the triangle apart.
    void colours() {
        object_attr_setparse(x, gensym("activedialcolor"), "1. 0. 0. 1.");
        object_attr_setparse(x, gensym("activefgdialcolor"), "0. 1. 0. 1.");
        object_attr_setparse(x, gensym("activeneedlecolor"), "0. 0. 1. 1.");
        object_attr_setparse(x, gensym("tricolor"), "1. 1. 0. 1.");
    }
    // The pixel on the arc (radius r about cx, cy) at position t of the dial's sweep.
    t_jrgba on_arc(double cx, double cy, double r, double t) {
        // The sweep runs from -150 to 150 and a quarter turn is taken off, so t = 0.5 gives -pi/2,
        // straight up on a canvas whose y grows downward. Dividing by 359 makes each angle
        // slightly wider: t = 0.25 lands at about -75.2 degrees.
        double a = (-150 + 300 * t) * 2 * M_PI / 359 - M_PI / 2;
        return pixel(cx + r * std::cos(a), cy + r * std::sin(a));
    }
};

TEST_F(Dial, AppearanceIsClampedAndEachLayoutSizesFromTheMeasuredM) {
    ASSERT_NE(dial(), nullptr);
    // The two values out of range come first, so 3 and then 0 have to be stored by the clamp and
    // cannot be left from an earlier row.
    for (auto [in, stored] : {std::pair{7L, 3L}, {-1L, 0L}, {2L, 2L}, {1L, 1L}}) {
        setl("appearance", in);
        EXPECT_EQ(get("appearance"), stored) << in;
    }
    const double f = m_height();
    struct Row {
        long appearance, showname, shownumber, triangle;
        double width, height;
    };
    // The name and the number add one "M" height each in appearances 0 and 3, and the triangle
    // adds 6. With f = 10 the first row is 10 + 10 + 6 + 26 = 52. Appearance 2 and the full
    // appearance 1 have fixed heights. The truncation matters when f has a fraction.
    for (const Row& r : {
             Row{0, 1, 1, 1, 27, std::trunc(f + f + 6 + 26)}, // g = 26 with a 10-pixel "M"
             Row{0, 0, 1, 0, 27, std::trunc(f + 26)},
             Row{0, 0, 0, 0, 27, 28},                          // no number: 2 pixels for it
             Row{1, 1, 1, 0, 25, 36},
             Row{1, 0, 0, 0, 25, std::trunc(0.5 * f + 18)},
             Row{2, 1, 1, 1, 50, 80},
             Row{3, 1, 1, 0, 50, std::trunc(f + f + 41)},
             Row{3, 0, 0, 1, 50, std::trunc(2 + 6 + 41)},
         }) {
        ASSERT_NE(dial(), nullptr);
        setl("showname", r.showname);
        setl("shownumber", r.shownumber);
        setl("triangle", r.triangle);
        setl("appearance", r.appearance);
        // The modulo sends appearance 3 by way of 0. A plain 4 would be clamped back to 3 and
        // change nothing.
        setl("appearance", (r.appearance + 1) % 4); // a change, then back: the layout runs last
        setl("appearance", r.appearance);
        EXPECT_DOUBLE_EQ(rect().width, r.width) << r.appearance << r.showname << r.shownumber << r.triangle;
        EXPECT_DOUBLE_EQ(rect().height, r.height) << r.appearance << r.showname << r.shownumber << r.triangle;
    }
}

TEST_F(Dial, ARequestedSizeIsALowerBoundAndAPanelStays80High) {
    struct Row {
        long appearance;
        double ask_w, ask_h, width, height;
    };
    ASSERT_NE(dial(), nullptr);
    const double f = m_height();
    // The smallest width a panel accepts is 30, though it starts out 50 wide. A larger width is
    // kept, as with 90 and 70, while the height asked for is replaced whether it is too small or
    // too large.
    for (const Row& r : {Row{2, 20, 10, 30, 80}, Row{2, 90, 200, 90, 80}, Row{0, 10, 5, 27, std::trunc(f + f + 26)},
                         Row{0, 70, 5, 70, std::trunc(f + f + 26)}, Row{3, 20, 5, 50, std::trunc(f + f + 41)}}) {
        ASSERT_NE(dial(), nullptr);
        setl("appearance", r.appearance);
        // The rectangle goes in as the request and is rewritten in place, so the answer is read
        // from the same variable.
        t_rect ask{0, 0, r.ask_w, r.ask_h};
        object_method(x, gensym("oksize"), box(), &ask, gensym("patching_rect"));
        EXPECT_DOUBLE_EQ(ask.width, r.width) << r.appearance << " " << r.ask_w;
        EXPECT_DOUBLE_EQ(ask.height, r.height) << r.appearance << " " << r.ask_w;
    }
}

TEST_F(Dial, TheValueArcTrackAndNeedleArePaintedAtTheirAngles) {
    ASSERT_NE(dial("\"parameter_mmax\":127.0", ",\"appearance\":3,\"showname\":0,\"shownumber\":0"), nullptr);
    colours();
    object_method(x, gensym("float"), 63.5); // v = 0.5
    paint();
    // This centre holds for appearance 3 with the name, number and triangle all off. With the
    // triangle on, the centre lies 6 lower, at 25.75, as the next test uses.
    const double cx = rect().width / 2, cy = 19.75, r = 17;
    const t_jrgba red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
    EXPECT_TRUE(same(on_arc(cx, cy, r, 0.25), red)) << "the value arc fills up to the value";
    EXPECT_TRUE(same(on_arc(cx, cy, r, 0.1), red));
    EXPECT_TRUE(same(on_arc(cx, cy, r, 0.75), green)) << "the track runs on to the end";
    EXPECT_TRUE(same(pixel(cx, 10), blue)) << "the needle points straight up at the middle";
    // At a quarter the needle points to the upper left, at -75 degrees.
    object_method(x, gensym("float"), 127.0 / 4);
    paint();
    // 31.75 / 127 = 0.25, and -150 + 300 * 0.25 = -75. The point tested is 12 pixels out from the
    // centre, about 11.6 to the left and 3.1 up, which is well inside the arc's radius of 17.
    double t = -75 * M_PI / 180;
    EXPECT_TRUE(same(pixel(cx + std::sin(t) * 12, cy - std::cos(t) * 12), blue));
    EXPECT_TRUE(same(on_arc(cx, cy, r, 0.5), green)) << "past the value only the track";
}

TEST_F(Dial, TheTriangleTakesTheValueColourOnlyAwayFromTheInitialValue) {
    // 63.5 is the initial value and also the middle of 0..127, so the dial at rest sits at t =
    // 0.5.
    ASSERT_NE(dial("\"parameter_mmax\":127.0,\"parameter_initial_enable\":1,\"parameter_initial\":[63.5]",
                   ",\"appearance\":3,\"showname\":0,\"shownumber\":0,\"triangle\":1"),
              nullptr);
    colours();
    object_method(x, gensym("float"), 63.5);
    paint();
    // The triangle stands on the tip above the middle of the arc, radius + 1.5 from the centre.
    const double cx = rect().width / 2, tip = 19.75 + 6 - 18.5;
    EXPECT_TRUE(same(pixel(cx, tip - 3), t_jrgba{1, 1, 0, 1})) << "at the initial value: tricolor";
    EXPECT_FALSE(same(on_arc(cx, 25.75, 17, 0.5), t_jrgba{1, 0, 0, 1})) << "a value arc of no length";
    // 100 / 127 is about 0.79, so the value arc now covers 0.5 to 0.79 and the point at 0.6 falls
    // inside it.
    object_method(x, gensym("float"), 100.0);
    paint();
    EXPECT_TRUE(same(pixel(cx, tip - 3), t_jrgba{1, 0, 0, 1})) << "moved: the value colour";
    EXPECT_TRUE(same(on_arc(cx, 25.75, 17, 0.6), t_jrgba{1, 0, 0, 1})) << "the arc runs from the middle";
    // A press on the triangle resets to the initial value and sends it.
    out();
    mouse("mousedown", cx, tip - 4);
    EXPECT_DOUBLE_EQ(u()->value, 63.5);
    // The reset must not also start a drag, or the next mouse movement would take the value away
    // from the initial one again.
    EXPECT_EQ(jbox_get_mousedragdelta(box()), 0);
    // Outlet 1 sends the position in the range, 63.5 / 127 = 0.5, before outlet 0 sends the value
    // itself.
    EXPECT_EQ(out(), (Lines{"1: float 0.5f", "0: float 63.5f"}));
}

TEST_F(Dial, DragsMoveByStepsOf5PixelsOrByPixelsOverTheRange) {
    ASSERT_NE(dial("\"parameter_type\":1,\"parameter_mmin\":0.0,\"parameter_mmax\":10.0"), nullptr);
    object_method(x, gensym("int"), 5L);
    out();
    mouse("mousedown", 13, 14);
    drag(0, 3);
    EXPECT_DOUBLE_EQ(u()->value, 5) << "3 pixels are not a step";
    EXPECT_EQ(out(), Lines{});
    drag(0, 3);
    EXPECT_DOUBLE_EQ(u()->value, 4) << "the second 3 pixels make one step down";
    EXPECT_EQ(out(), (Lines{"1: float 0.4f", "0: int 4"}));
    // Four pixels up are too few for a step. The third movement is enough even if the pixel left
    // over from 6 - 5 still counts downward, since 1 - 6 = -5.
    drag(0, -2);
    drag(0, -2);
    EXPECT_DOUBLE_EQ(u()->value, 4);
    drag(0, -2);
    EXPECT_DOUBLE_EQ(u()->value, 5);
    // A new press forgets what was left over.
    drag(0, 4);
    // Without the reset at the press, 4 + 4 = 8 pixels would pass the threshold of 5 and lower the
    // value to 4.
    mouse("mousedown", 13, 14);
    drag(0, 4);
    EXPECT_DOUBLE_EQ(u()->value, 5);

    ASSERT_NE(dial("\"parameter_mmax\":127.0"), nullptr);
    object_method(x, gensym("float"), 100.0);
    mouse("mousedown", 13, 14);
    drag(0, 30);
    EXPECT_NEAR(u()->value, 70, 1e-9) << "down lowers, one per pixel over 0..127";
    drag(0, -10, KEL_MOD_SHIFT);
    EXPECT_NEAR(u()->value, 71, 1e-9) << "Shift: a tenth";
    // 71 - 500 is far below the range, so the value stops at the minimum.
    drag(0, 500);
    EXPECT_DOUBLE_EQ(u()->value, 0);
}

TEST_F(Dial, APressInsideTheCircleOrTheValueTextStartsADragElsewhereNot) {
    ASSERT_NE(dial("\"parameter_mmax\":127.0"), nullptr);
    // The name takes one line at the top, so the circle's centre moves down by one "M" height. The
    // rows place the edge of the circle between 11 and 13 pixels from it, and the value text at
    // the bottom.
    const double h = rect().height, cx = rect().width / 2, cy = 14 + m_height();
    struct Row {
        double px, py;
        char drags;
    };
    for (const Row& r : {Row{cx, cy, 1}, Row{cx + 11, cy, 1}, Row{cx + 13, cy, 0}, Row{2, h - 2, 1}, Row{0.5, 0.5, 0},
                         Row{rect().width - 1, 1, 0}}) {
        // The delta starts at the opposite of what is expected, so a press that did nothing would
        // fail its row.
        jbox_set_mousedragdelta(box(), r.drags ? 0 : 1);
        mouse("mousedown", r.px, r.py);
        EXPECT_EQ(jbox_get_mousedragdelta(box()), r.drags) << r.px << "," << r.py;
    }
    // A locked dial takes no drag at all.
    u()->automationstate = ROVI_AUTO_MACRO;
    // The last row left the delta at 0 and this same point started a drag in the first row, so the
    // 0 that follows comes from the lock.
    mouse("mousedown", cx, cy);
    EXPECT_EQ(jbox_get_mousedragdelta(box()), 0);
    object_method(x, gensym("float"), 12.0);
    // The lock also refuses a value sent by message: 12 never arrives and the dial keeps its 0.
    EXPECT_DOUBLE_EQ(u()->value, 0);
}

TEST_F(Dial, ASavedDialLoadsBackWithItsAttributesAndParameter) {
    ASSERT_NE(dial("\"parameter_mmax\":50.0,\"parameter_shortname\":\"dd\"",
                   ",\"appearance\":2,\"showname\":0,\"triangle\":1,\"textcolor\":[0.2,0.3,0.4,1.0]"),
              nullptr);
    const std::string first = reload();
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first.find("\"appearance\""), std::string::npos);
    EXPECT_EQ(get("appearance"), 2);
    EXPECT_EQ(get("showname"), 0);
    EXPECT_EQ(get("triangle"), 1);
    EXPECT_TRUE(same(colour("textcolor"), t_jrgba{0.2, 0.3, 0.4, 1}, 1e-6));
    EXPECT_DOUBLE_EQ(roviutils_getmax(x, u()), 50);
    EXPECT_STREQ(roviutils_getshortname(x)->s_name, "dd");
    EXPECT_DOUBLE_EQ(rect().height, 80);
    // Saving the loaded dial must give the same text again, which also catches attributes the
    // checks above do not read.
    EXPECT_EQ(saved(), first);
}

TEST_F(Dial, WithoutABoxDictionaryThereIsNoDial) {
    t_atom a;
    // The creation argument is a plain integer where a box dictionary is expected, and creation
    // has to fail with null.
    atom_setlong(&a, 3);
    EXPECT_EQ(object_new_typed(gensym("box"), gensym("rovi.dial"), 1, &a), nullptr);
}

} // namespace
