// rovi.arrows: which arrow each message, index and click fires, the blink, showing and
// hiding arrows resizing the box (and a saved box loading at its saved size); rovi.line:
// where its line lies for each justification, the border's range and the editing frame.
#include <gtest/gtest.h>

#include "tests/externals/roviwidgets/rovi_controls_fixture.h"
#include "tests/support/manual_clock.h"

namespace {

using objtest::Lines;
using rovitest::RoviControl;

// Loads a patcher holding one control, acts on it by message, mouse call or attribute, then checks
// the captured outlet lines, the box rectangle or painted pixels. A picture must be painted before
// a pixel is read, and a later change shows only after another paint. The arrows tests also store
// a manual clock in the patcher, so the blink test moves time itself instead of waiting.
class Arrows : public RoviControl {
protected:
    t_object* arrows(const std::string& extra = "", const char* rect = "[10,10,70,15]") {
        t_object* o = make("", std::string(",\"patching_rect\":") + rect + extra, "rovi.arrows");
        // The clock can be stored only once make() has loaded the patcher. Each make() or reload()
        // replaces p, and reload() does not store the clock again.
        if (p) object_obex_store(p, gensym("#S"), (t_object*)clock.s);
        out();
        return o;
    }
    void send(const char* sel) { object_method_typed(x, gensym(sel), 0, nullptr, nullptr); }
    kelsupport::ManualClock clock;
};

TEST_F(Arrows, MessagesAndIndexesFireOnlyShownArrows) {
    ASSERT_NE(arrows(",\"leftarrow\":0,\"downarrow\":0"), nullptr);
    struct Row {
        const char* sel;
        long index;
        Lines sent;
    };
    // An index counts shown arrows only: with left and down hidden, 0 is up, 1 is right and 2 is
    // past the end. A hidden arrow called by name sends nothing either.
    for (const Row& r : {Row{"int", 1, {"0: right"}}, Row{"int", 2, {}}, Row{"int", 0, {"0: up"}}, Row{"int", -1, {}},
                         Row{"left", 0, {}}, Row{"down", 0, {}}, Row{"up", 0, {"0: up"}}, Row{"right", 0, {"0: right"}}}) {
        // "int" takes its index as a plain long argument, while the arrow names go as typed
        // messages with no atoms.
        if (!std::strcmp(r.sel, "int")) object_method(x, gensym("int"), r.index);
        else send(r.sel);
        EXPECT_EQ(out(), r.sent) << r.sel << " " << r.index;
    }
}

TEST_F(Arrows, AClickFiresTheArrowUnderItAndTheRightEdgeNothing) {
    ASSERT_NE(arrows(), nullptr);
    struct Row {
        double px;
        Lines sent;
    };
    // Four arrows share 70 pixels, 17.5 each, so 20 falls in the second cell, 40 in the third and
    // 69 in the fourth; 71 is outside the box.
    for (const Row& r : {Row{0, {"0: left"}}, Row{20, {"0: up"}}, Row{40, {"0: down"}}, Row{69, {"0: right"}}, Row{71, {}}}) {
        mouse("mousedown", r.px, 7);
        EXPECT_EQ(out(), r.sent) << r.px;
    }
}

TEST_F(Arrows, AFiredArrowBlinksForTheBlinkTime) {
    ASSERT_NE(arrows(",\"blinktime\":10"), nullptr);
    EXPECT_EQ(get("blinktime"), 20) << "kept at 20 at least";
    send("left");
    paint();
    t_jrgba blink = colour("blinkcolor");
    EXPECT_TRUE(same(pixel(8, 2), blink)) << "the left cell's fill";
    EXPECT_FALSE(same(pixel(26, 2), blink)) << "not the up cell's";
    // One past the 20 that was kept, not the 10 asked for.
    clock.advance(21);
    paint();
    EXPECT_FALSE(same(pixel(8, 2), blink));
}

TEST_F(Arrows, HidingArrowsShrinksTheBoxAndTheLastOneStays) {
    ASSERT_NE(arrows(), nullptr);
    set("leftarrow", 0);
    // One of four 17.5 cells is gone: 70 - 17.5 = 52.5.
    EXPECT_DOUBLE_EQ(rect().width, 52.5);
    set("leftarrow", 0);
    EXPECT_DOUBLE_EQ(rect().width, 52.5) << "already hidden";
    set("uparrow", 0);
    set("downarrow", 0);
    EXPECT_DOUBLE_EQ(rect().width, 17.5);
    set("rightarrow", 0);
    EXPECT_EQ(get("rightarrow"), 1) << "the last arrow is refused";
    EXPECT_DOUBLE_EQ(rect().width, 17.5);
    set("uparrow", 1);
    EXPECT_DOUBLE_EQ(rect().width, 35);
    EXPECT_DOUBLE_EQ(rect().height, 15);
}

TEST_F(Arrows, ASavedBoxLoadsAtItsSavedSizeAndOksizeKeepsTheMinimum) {
    // 52.5 is already the width of three cells. Loading with leftarrow 0 must not take off another
    // cell, as hiding an arrow in a live box does.
    ASSERT_NE(arrows(",\"leftarrow\":0", "[10,10,52.5,15]"), nullptr);
    EXPECT_DOUBLE_EQ(rect().width, 52.5);
    ASSERT_FALSE(reload().empty());
    EXPECT_DOUBLE_EQ(rect().width, 52.5);
    EXPECT_EQ(get("leftarrow"), 0);
    // Starts below both minimums; oksize corrects the rectangle in place.
    t_rect r{0, 0, 5, 8};
    object_method(x, gensym("oksize"), box(), &r, nullptr);
    EXPECT_DOUBLE_EQ(r.height, 10);
    EXPECT_DOUBLE_EQ(r.width, 34) << "three arrows: 12 each less 2";
}

class Line : public RoviControl {
protected:
    t_object* line(const std::string& extra = "", const char* rect = "[10,10,5,100]") {
        return make("", std::string(",\"patching_rect\":") + rect + extra, "rovi.line");
    }
    // Where the line crosses the picture's middle (columns across, rows down): the centre of
    // the pixels at least 40% inked in the line colour, so the faint frame does not count.
    double centre(bool columns) {
        // Ink is read from the red channel: white gives 0, the full line colour 1, a partly
        // covered pixel something between. This needs a line colour whose red is below 1.
        t_jrgba c = colour("linecolor");
        int n = (int)(columns ? rect().width : rect().height);
        double sum = 0, weight = 0;
        for (int i = 0; i < n; i++) {
            t_jrgba px = columns ? pixel(i, rect().height / 2) : pixel(rect().width / 2, i);
            double ink = (1 - px.red) / (1 - c.red);
            if (ink < 0.4) continue;
            // Weighs pixel centres, so equal ink in rows 6 and 7 gives (6.5 + 7.5) / 2 = 7.
            sum += (i + 0.5) * ink;
            weight += ink;
        }
        return weight > 0 ? sum / weight : -1;
    }
};

TEST_F(Line, TheLineLiesWhereItsJustificationPutsIt) {
    struct Row {
        const char* rect;
        std::string extra;
        bool columns;
        double at;
    };
    // A line at the far side lies half its border in: 16 - 3 / 2 = 14.5. With an arrowhead, a line
    // at either side moves 4 in, to 4 or to 15 - 4 = 11.
    for (const Row& r : {Row{"[0,0,5,100]", "", true, 0.5}, Row{"[0,0,100,100]", "", true, 0.5},
                         Row{"[0,0,11,100]", ",\"justification\":1", true, 5.5},
                         Row{"[0,0,5,100]", ",\"justification\":2", true, 4.5},
                         Row{"[0,0,15,100]", ",\"justification\":2,\"arrows\":1", true, 11},
                         Row{"[0,0,100,15]", ",\"justification\":1,\"arrows\":3", false, 7},
                         Row{"[0,0,100,15]", ",\"justification\":1", false, 7},
                         Row{"[0,0,100,15]", ",\"arrows\":2", false, 4},
                         Row{"[0,0,100,16]", ",\"justification\":2,\"border\":3", false, 14.5}}) {
        ASSERT_NE(line(r.extra, r.rect), nullptr);
        paint();
        EXPECT_NEAR(centre(r.columns), r.at, 0.05) << r.rect << r.extra;
    }
}

TEST_F(Line, ArrowheadsFillTheLineEndsAndTheUnlockedFrameIsFaint) {
    ASSERT_NE(line(",\"arrows\":3,\"justification\":1", "[0,0,100,15]"), nullptr);
    paint();
    t_jrgba c = colour("linecolor");
    EXPECT_TRUE(same(pixel(4, 8), c, 0.15)) << "the start head is wider than the line";
    EXPECT_TRUE(same(pixel(95, 8), c, 0.15)) << "the end head";
    // The frame of an unlocked view: half the line colour's alpha over white.
    t_jrgba frame = pixel(50, 0);
    EXPECT_FALSE(same(frame, t_jrgba{1, 1, 1, 1}));
    EXPECT_FALSE(same(frame, c));
}

TEST_F(Line, ADiagonalRunsCornerToCorner) {
    ASSERT_NE(line(",\"justification\":3", "[0,0,40,40]"), nullptr);
    paint();
    t_jrgba c = colour("linecolor");
    EXPECT_TRUE(same(pixel(20, 20), c, 0.3));
    EXPECT_FALSE(same(pixel(30, 10), c, 0.3));
    ASSERT_NE(line(",\"justification\":4", "[0,0,40,40]"), nullptr);
    paint();
    // The centre of this pixel is (30.5, 9.5); the sum is 40, so it lies exactly on the rising
    // diagonal of a 40 by 40 box.
    EXPECT_TRUE(same(pixel(30, 9), c, 0.3)) << "Xing 2 rises";
    EXPECT_FALSE(same(pixel(10, 10), c, 0.3));
}

TEST_F(Line, TheBorderIsKeptBetweenHalfAndFive) {
    ASSERT_NE(line(), nullptr);
    for (auto [in, kept] : {std::pair{9.0, 5.0}, {0.1, 0.5}, {2.5, 2.5}}) {
        set("border", in);
        // Read as a float because get() cuts to a long, which would turn 0.5 into 0.
        EXPECT_DOUBLE_EQ(object_attr_getfloat(x, gensym("border")), kept) << in;
    }
}

} // namespace
