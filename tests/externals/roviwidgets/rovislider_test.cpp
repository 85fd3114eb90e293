// rovi.slider: where a press lands on a vertical or horizontal track (absolute and
// relative), drags by pixels or 5-pixel steps, the sizes, the inspector's greyed-out
// settings, the track and thumb as painted, and a saved slider loading back the same.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/externals/roviwidgets/rovi_controls_fixture.h"

namespace {

using objtest::Lines;
using rovitest::RoviControl;

// Each test makes a fresh slider with slider(), feeds it messages or mouse events, and then reads
// the value through u(), the sent lines through out() or the colours through pixel(). Reading
// out() also empties it, so a test calls it once to drop earlier output before the step it
// measures. Expected positions come from the box size: the track starts 6 pixels in, and 94 pixels
// of a 106-pixel height or 88 of a 100-pixel width carry the full range. Making another slider
// replaces the one the helpers act on, so settings and colours must then be given again.
class Slider : public RoviControl {
protected:
    // A slider of the given size; without name and number its track runs from 6 to H - 6.
    t_object* slider(const std::string& valueof, double w, double h, const std::string& extra = "") {
        std::string rect = ",\"patching_rect\":[10,10," + std::to_string(w) + "," + std::to_string(h) + "]";
        // An empty valueof gives a maximum of 127, on which most expected values here are built.
        // Passing other parameter settings replaces this default entirely, so they must name the
        // maximum again if the test counts on it.
        return make(valueof.empty() ? "\"parameter_mmax\":127.0" : valueof, rect + extra, "rovi.slider");
    }
    void setl(const char* attr, long v) { object_attr_setlong(x, gensym(attr), v); }
};

// Hiding the name and number leaves the whole height less 6 pixels at each end to the track, so
// expected values need no font measurement.
const char* kBare = ",\"showname\":0,\"shownumber\":0";

TEST_F(Slider, APressOnTheTrackSetsTheValueOfItsPlace) {
    struct Row {
        double w, h;
        const char* extra;
        double px, py;
        double value; // -1: unchanged
        char drags;
        const char* what;
    };
    for (const Row& r : {
             // A vertical track counts from the bottom: y is 6 + 23.5 = 29.5, a quarter down, so
             // three quarters of the range lie below it and the value is 95.25.
             Row{39, 106, kBare, 20, 6 + 94 * 0.25, 127 * 0.75, 1, "a quarter down the track"},
             Row{39, 106, kBare, 20, 3, -1, 0, "wide: above the track is outside"},
             Row{20, 106, kBare, 10, 2, 127, 1, "narrow: above the track is the top, clamped"},
             Row{39, 106, kBare, 2, 53, -1, 0, "wide: left of the thumb's column is outside"},
             Row{20, 106, kBare, 19, 53, 63.5, 1, "narrower than 25: anywhere in the box"},
             Row{100, 30, ",\"orientation\":1,\"showname\":0,\"shownumber\":0", 6 + 88 * 0.5, 10, 63.5, 1, "horizontal"},
             Row{100, 30, ",\"orientation\":1,\"showname\":0,\"shownumber\":0", 50, 6 + 15 + 2, -1, 0,
                 "below a horizontal track, beyond its bottom + 15"},
         }) {
        ASSERT_NE(slider("", r.w, r.h, r.extra), nullptr) << r.what;
        // Starting from 10 tells an ignored press apart from one clamped to 0 or 127.
        object_method(x, gensym("float"), 10.0);
        out();
        // The drag flag starts as the opposite of what the row expects, so the check after the
        // press passes only if the press itself wrote it.
        jbox_set_mousedragdelta(box(), r.drags ? 0 : 1);
        mouse("mousedown", r.px, r.py);
        EXPECT_NEAR(u()->value, r.value < 0 ? 10 : r.value, 1e-9) << r.what;
        EXPECT_EQ(jbox_get_mousedragdelta(box()), r.drags) << r.what;
        // A press that sets the value sends two lines, and one outside the track sends none.
        EXPECT_EQ(out().size(), r.value < 0 ? 0u : 2u) << r.what;
    }
}

// Name and number are shown here, so the track ends well above y 104. The press leaves the 10
// alone but still turns dragging on, and 20 pixels up then give 10 + 20 = 30.
TEST_F(Slider, BelowTheVerticalTrackAPressDragsWithoutMoving) {
    ASSERT_NE(slider("", 39, 106), nullptr);
    object_method(x, gensym("float"), 10.0);
    mouse("mousedown", 20, 104);
    EXPECT_DOUBLE_EQ(u()->value, 10);
    EXPECT_EQ(jbox_get_mousedragdelta(box()), 1);
    drag(0, -20);
    EXPECT_NEAR(u()->value, 30, 1e-9) << "up raises, one per pixel over 0..127";
}

TEST_F(Slider, RelativeModeMovesOnlyByDragging) {
    ASSERT_NE(slider("", 39, 106, std::string(kBare) + ",\"relative\":1"), nullptr);
    object_method(x, gensym("float"), 50.0);
    out();
    // In absolute mode a press at y 20 would jump to about 108, (100 - 20) / 94 of 127, so an
    // unchanged 50 shows that relative mode ignores the place.
    mouse("mousedown", 20, 20);
    EXPECT_DOUBLE_EQ(u()->value, 50);
    EXPECT_EQ(out(), Lines{});
    EXPECT_EQ(jbox_get_mousedragdelta(box()), 1);
    drag(0, -20);
    EXPECT_NEAR(u()->value, 70, 1e-9);
    // With shift a drag counts a tenth: 10 pixels down take 70 to 69.
    drag(0, 10, KEL_MOD_SHIFT);
    EXPECT_NEAR(u()->value, 69, 1e-9);
}

TEST_F(Slider, SteppedDragsMoveOneStepPer5Pixels) {
    struct Row {
        const char* extra;
        double dx, dy;
        double after4, after5;
    };
    // Up and right raise the value, down and left lower it. Each row moves one pixel per drag
    // along the slider's own axis.
    for (const Row& r : {Row{kBare, 0, -1, 5, 6}, Row{kBare, 0, 1, 5, 4},
                         Row{",\"orientation\":1,\"showname\":0,\"shownumber\":0", 1, 0, 5, 6},
                         Row{",\"orientation\":1,\"showname\":0,\"shownumber\":0", -1, 0, 5, 4}}) {
        ASSERT_NE(slider("\"parameter_type\":1,\"parameter_mmin\":0.0,\"parameter_mmax\":10.0", 100, 106, r.extra), nullptr);
        object_method(x, gensym("int"), 5L);
        // Relative mode keeps the press below from setting a value, so the drags start from
        // exactly 5.
        setl("relative", 1);
        mouse("mousedown", 50, 50);
        // Four single pixels are not yet a step, but they must be remembered between drag calls,
        // because the fifth alone completes it.
        for (int i = 0; i < 4; i++) drag(r.dx, r.dy);
        EXPECT_DOUBLE_EQ(u()->value, r.after4) << r.dx << "," << r.dy;
        drag(r.dx, r.dy);
        EXPECT_DOUBLE_EQ(u()->value, r.after5) << r.dx << "," << r.dy;
        for (int i = 0; i < 5; i++) drag(r.dx, r.dy);
        // Five more pixels repeat the same step: 5, 6, then 7 for the first row, and 5, 4, then 3
        // for the second.
        EXPECT_DOUBLE_EQ(u()->value, r.after5 + (r.after5 - r.after4)) << "each further 5 pixels one step";
    }
}

TEST_F(Slider, SizesVerticalAndHorizontal) {
    ASSERT_NE(slider("", 39, 95), nullptr);
    // The name and number take their height from the font, so the horizontal sizes are computed
    // from the measured "M" instead of being fixed numbers.
    const double h = m_height();
    struct Row {
        long orientation, showname, shownumber;
        double ask_w, ask_h, width, height;
    };
    // A vertical slider rounds the asked size and keeps at least 18 by 50, so 30.5 becomes 31. A
    // horizontal one keeps at least 50 in width and ignores the asked height, using 18 when bare,
    // h + 16 with the name and h + 2 more with the number. The last row must stay horizontal with
    // both texts shown, since the check after the loop reads the box in that state.
    for (const Row& r : {Row{0, 1, 1, 10.2, 20, 18, 50}, Row{0, 1, 1, 30.5, 120, 31, 120},
                         Row{1, 0, 0, 20, 90, 50, 18}, Row{1, 1, 0, 80, 5, 80, std::round(h + 16)},
                         Row{1, 1, 1, 80, 5, 80, std::round(h + 16 + h + 2)}}) {
        setl("showname", r.showname);
        setl("shownumber", r.shownumber);
        setl("orientation", r.orientation);
        t_rect ask{0, 0, r.ask_w, r.ask_h};
        // The method writes the corrected size back into ask.
        object_method(x, gensym("oksize"), box(), &ask, gensym("patching_rect"));
        EXPECT_DOUBLE_EQ(ask.width, r.width) << r.orientation << r.showname << r.shownumber;
        EXPECT_DOUBLE_EQ(ask.height, r.height) << r.orientation << r.showname << r.shownumber;
    }
    // A horizontal slider takes the computed height at once.
    EXPECT_DOUBLE_EQ(rect().height, std::round(h + 16 + h + 2));
    // An orientation of 5 is not stored as given; it reads back as 1.
    setl("orientation", 5);
    EXPECT_EQ(get("orientation"), 1);
}

// Name and number share the text colour, so it is greyed out only while both are hidden.
TEST_F(Slider, TheInspectorGreysOutWhatDoesNotApply) {
    ASSERT_NE(slider("", 39, 95), nullptr);
    EXPECT_EQ(object_attr_getdisabled(x, gensym("textcolor")), 0);
    setl("showname", 0);
    EXPECT_EQ(object_attr_getdisabled(x, gensym("textcolor")), 0) << "the number still shows";
    setl("shownumber", 0);
    EXPECT_EQ(object_attr_getdisabled(x, gensym("textcolor")), 1);
    setl("showname", 1);
    EXPECT_EQ(object_attr_getdisabled(x, gensym("textcolor")), 0);

    EXPECT_EQ(object_attr_getdisabled(x, gensym("relative")), 0);
    t_atom a;
    atom_setlong(&a, PARAM_TYPE_ENUM);
    object_parameter_setinfo(x, PARAM_INFO_TYPE, 1, &a);
    EXPECT_EQ(object_attr_getdisabled(x, gensym("relative")), 1) << "an enumeration has no mousing mode";
    // Going back to a float type makes the mousing mode available again, so the greying follows
    // the current type.
    atom_setlong(&a, PARAM_TYPE_FLOAT);
    object_parameter_setinfo(x, PARAM_INFO_TYPE, 1, &a);
    EXPECT_EQ(object_attr_getdisabled(x, gensym("relative")), 0);
}

TEST_F(Slider, TrackAndThumbAsPainted) {
    const t_jrgba red{1, 0, 0, 1}, blue{0, 0, 1, 1}, white{1, 1, 1, 1};
    ASSERT_NE(slider("", 20, 106, kBare), nullptr);
    object_attr_setparse(x, gensym("slidercolor"), "1. 0. 0. 1.");
    object_attr_setparse(x, gensym("tricolor"), "0. 0. 1. 1.");
    object_method(x, gensym("float"), 127.0 / 2);
    paint();
    // Half the range puts the thumb at y 53, by the same 6 + 94 mapping that presses use. The
    // pixel 10 above it must be white, which shows that the thumb is small and sits at the value.
    const double y0 = 6 + 94 * 0.5;
    EXPECT_TRUE(same(pixel(4, 20), red)) << "narrow: the track at x 4";
    EXPECT_TRUE(same(pixel(2, 20), white));
    EXPECT_TRUE(same(pixel(14, y0), blue)) << "the thumb from x 7 at the value";
    EXPECT_TRUE(same(pixel(14, y0 - 10), white));
    object_attr_setparse(x, gensym("slidercolor"), "1. 0. 0. 0.");
    paint();
    EXPECT_TRUE(same(pixel(4, 20), white)) << "a transparent track is not drawn";
    EXPECT_TRUE(same(pixel(14, y0), blue)) << "but the thumb is";

    ASSERT_NE(slider("", 100, 30, ",\"orientation\":1,\"showname\":0,\"shownumber\":0"), nullptr);
    object_attr_setparse(x, gensym("slidercolor"), "1. 0. 0. 1.");
    object_attr_setparse(x, gensym("tricolor"), "0. 0. 1. 1.");
    object_method(x, gensym("float"), 127.0 / 4);
    paint();
    EXPECT_TRUE(same(pixel(50, 4), red)) << "the horizontal track from y 4";
    // A quarter of the range lies at x 28. The pixel at x 72, three quarters along, stays white,
    // so the thumb is not mirrored.
    EXPECT_TRUE(same(pixel(6 + 88 * 0.25, 12), blue)) << "the thumb under it at a quarter";
    EXPECT_TRUE(same(pixel(6 + 88 * 0.75, 12), white));
}

TEST_F(Slider, ADoubleClickOnTheThumbResets) {
    ASSERT_NE(slider("\"parameter_mmax\":127.0,\"parameter_initial_enable\":1,\"parameter_initial\":[20.0]", 39, 106,
                     kBare),
              nullptr);
    // At 127 the thumb is at the top of the track, y 6. The double click at y 40 therefore misses
    // it, and the one at y 6 hits it and brings back the initial 20.
    object_method(x, gensym("float"), 127.0);
    mouse("mousedoubleclick", 20, 40);
    EXPECT_DOUBLE_EQ(u()->value, 127) << "away from the thumb";
    mouse("mousedoubleclick", 30, 6);
    EXPECT_DOUBLE_EQ(u()->value, 20);
}

TEST_F(Slider, ASavedSliderLoadsBackTheSame) {
    ASSERT_NE(slider("\"parameter_mmax\":64.0,\"parameter_shortname\":\"sl\"", 100, 30,
                     ",\"orientation\":1,\"relative\":1,\"showname\":0,\"tricolor\":[0.1,0.2,0.3,1.0]"),
              nullptr);
    const std::string first = reload();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(get("orientation"), 1);
    EXPECT_EQ(get("relative"), 1);
    EXPECT_EQ(get("showname"), 0);
    EXPECT_TRUE(same(colour("tricolor"), t_jrgba{0.1, 0.2, 0.3, 1}, 1e-6));
    EXPECT_DOUBLE_EQ(roviutils_getmax(x, u()), 64);
    // Saving the reloaded slider must give the same text again, which also covers settings not
    // checked one by one above.
    EXPECT_EQ(saved(), first);
}

} // namespace
