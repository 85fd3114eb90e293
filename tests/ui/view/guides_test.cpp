// Snapping worked out on plain rectangles: edges, centres, the margin from neighbours,
// the grid, keyboard steps that only find exact alignments, and the guides' extent.
#include "ui/view/kel_guides.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

using namespace kelview;

namespace {

// The one neighbour of the table below. Its alignment lines are x 100, 140 and 180 (left, centre,
// right) and y 100, 111 and 122, and the expected shifts are measured from these.
const t_rect kOther{100, 100, 80, 22};
// The flags of a dragged box. The sizing rows pass a single edge flag instead, which is what keeps
// the opposite edge still.
constexpr int kMove = SnapLeft | SnapTop | SnapWhole;

struct Case {
    const char* what;
    t_rect ref;
    int flags;
    bool byMouse, grid, objects;
    double margin;
    // Shifts of the four edges, not of the box: a move has dL equal to dR and dT equal to dB,
    // while sizing changes one edge and leaves the rest 0.
    double dL, dT, dR, dB;
    // False when no shift is worth making. The shifts can still be nonzero then: a left edge at
    // 100.2 reports -0.2 but is not applied.
    bool apply;
    // Expected guides: x of the vertical one and y of the horizontal one (NAN: none).
    double vx, vy0, vy1, hy, hx0, hx1;
};

TEST(SnapBoxes, TableOfMovesAndSizes) {
    const double N = NAN;
    // Some rows traced. Centres: 111 + 60/2 is 141 against 140, so -1. Right edges: 51 + 128 is
    // 179 against 180, so 1. Margin: the neighbour ends at 180 and 2 are kept, so a left edge at
    // 183 goes to 182, while the guide stays on the edge itself at 180. Sizing down: 60 + 39 is 99
    // and must end at 100 - 2, so -1. A guide spans both boxes after the shift, which is why the
    // row with the grid starts its guide at 45, not 47.
    const std::vector<Case> cases = {
        {"left edge 2 units off lands on it, guide across both", {102, 200, 80, 22}, kMove, true, false, true, 2,
         -2, 0, -2, 0, true, 100, 100, 222, N, 0, 0},
        {"3 units off still snaps", {97, 200, 80, 22}, kMove, true, false, true, 2, 3, 0, 3, 0, true, 100, 100, 222, N, 0, 0},
        {"3.5 units off does not", {103.5, 200, 80, 22}, kMove, true, false, true, 2, 0, 0, 0, 0, false, N, 0, 0, N, 0, 0},
        {"by keyboard 2 units off: nothing", {102, 200, 80, 22}, kMove, false, false, true, 2, 0, 0, 0, 0, false, N, 0, 0, N,
         0, 0},
        {"by keyboard exactly aligned: a guide, nothing moved", {100, 200, 80, 22}, kMove, false, false, true, 2, 0, 0, 0, 0,
         false, 100, 100, 222, N, 0, 0},
        {"centres match across", {111, 300, 60, 22}, kMove, true, false, true, 2, -1, 0, -1, 0, true, 140, 100, 322, N, 0, 0},
        {"right edges match", {51, 300, 128, 22}, kMove, true, false, true, 2, 1, 0, 1, 0, true, 180, 100, 322, N, 0, 0},
        {"top edge matches down", {300, 101, 40, 22}, kMove, true, false, true, 2, 0, -1, 0, -1, true, N, 0, 0, 100, 100, 340},
        {"near the neighbour's right side: the margin is kept", {183, 130, 40, 22}, kMove, true, false, true, 2, -1, 0, -1, 0,
         true, 180, 100, 152, N, 0, 0},
        {"a negative margin counts as none", {183, 130, 40, 22}, kMove, true, false, true, -5, -3, 0, -3, 0, true, 180, 100,
         152, N, 0, 0},
        {"object snap across leaves down to the grid", {102, 47, 80, 22}, kMove, true, true, true, 2, -2, -2, -2, -2, true,
         100, 45, 122, N, 0, 0},
        {"grid alone", {102, 47, 80, 22}, kMove, true, true, false, 2, 3, -2, 3, -2, true, N, 0, 0, N, 0, 0},
        {"no snapping at all", {102, 200, 80, 22}, kMove, true, false, false, 2, 0, 0, 0, 0, false, N, 0, 0, N, 0, 0},
        {"half a unit or less is left alone", {100.2, 200, 80, 22}, kMove, true, false, true, 2, -0.2, 0, -0.2, 0, false,
         100, 100, 222, N, 0, 0},
        {"sizing by the right edge moves only it", {50, 300, 128, 22}, SnapRight, true, false, true, 2, 0, 0, 2, 0, true, 180,
         100, 322, N, 0, 0},
        {"sizing by the right edge never moves the left one", {101, 300, 40, 22}, SnapRight, true, false, true, 2, 0, 0, 0, 0,
         false, N, 0, 0, N, 0, 0},
        {"sizing by the bottom edge onto the neighbour's top keeps the margin", {150, 60, 40, 39}, SnapBottom, true, false,
         true, 2, 0, 0, 0, -1, true, N, 0, 0, 100, 100, 190},
    };
    for (const Case& c : cases) {
        SnapQuery q;
        q.ref = c.ref;
        q.others = {kOther};
        q.flags = c.flags;
        q.byMouse = c.byMouse;
        q.grid = c.grid, q.objects = c.objects;
        // With a step of 15, 102 goes to 105 and 47 to 45, the nearest multiples, which gives the
        // 3 and -2 of the row with the grid alone.
        q.gridX = q.gridY = 15;
        q.margin = c.margin;
        SnapResult r = snapBoxes(q);
        // The shifts are compared with a tolerance because 100 - 100.2 is not exactly -0.2 in
        // floating point.
        EXPECT_NEAR(r.dL, c.dL, 1e-9) << c.what;
        EXPECT_NEAR(r.dT, c.dT, 1e-9) << c.what;
        EXPECT_NEAR(r.dR, c.dR, 1e-9) << c.what;
        EXPECT_NEAR(r.dB, c.dB, 1e-9) << c.what;
        EXPECT_EQ(r.apply, c.apply) << c.what;
        EXPECT_EQ(r.vertical.shown, !std::isnan(c.vx)) << c.what;
        // Both sides must agree that there is a guide before its ends are compared; otherwise the
        // line above has already reported the mismatch and NAN would only add failures.
        if (r.vertical.shown && !std::isnan(c.vx)) {
            EXPECT_DOUBLE_EQ(r.vertical.x0, c.vx) << c.what;
            EXPECT_DOUBLE_EQ(r.vertical.x1, c.vx) << c.what;
            EXPECT_DOUBLE_EQ(r.vertical.y0, c.vy0) << c.what;
            EXPECT_DOUBLE_EQ(r.vertical.y1, c.vy1) << c.what;
        }
        EXPECT_EQ(r.horizontal.shown, !std::isnan(c.hy)) << c.what;
        if (r.horizontal.shown && !std::isnan(c.hy)) {
            EXPECT_DOUBLE_EQ(r.horizontal.y0, c.hy) << c.what;
            EXPECT_DOUBLE_EQ(r.horizontal.x0, c.hx0) << c.what;
            EXPECT_DOUBLE_EQ(r.horizontal.x1, c.hx1) << c.what;
        }
    }
}

TEST(SnapBoxes, ABoxHoldingThePointWinsElseTheNearestElseTheFirst) {
    // Box 2 covers x 99 to 129 and y 40 to 70 and so holds the point (101, 48). Boxes 3 and 4 are
    // identical, to force a tie.
    std::vector<t_rect> others = {{100, 0, 10, 10}, {100, 50, 10, 10}, {99, 40, 30, 30}, {100, 200, 5, 5}, {100, 200, 5, 5}};
    double x = 101, y = 48;
    // The third holds the point, although its edge is a unit off: it wins and x goes to 99.
    EXPECT_EQ(snapPointToBox(x, y, others, {0, 1, 2}, SnapEdge::Left, 3), 2);
    EXPECT_DOUBLE_EQ(x, 99);
    // The call writes the snapped value back into x, so the point is set anew before each search.
    x = 101, y = 48;
    // Without box 2 the distance decides: box 1 starts at y 50, 2 below the point, and box 0 ends
    // at 10, 38 above it.
    EXPECT_EQ(snapPointToBox(x, y, others, {0, 1}, SnapEdge::Left, 3), 1) << "the nearer one";
    x = 101, y = 300;
    EXPECT_EQ(snapPointToBox(x, y, others, {3, 4}, SnapEdge::Left, 3), 3) << "equal distance: the first";
    // This x lies between box 0's sides, but its left edge at 100 is 4.5 away, beyond the reach of
    // 3, so lying over a box is not enough.
    x = 104.5, y = 0;
    EXPECT_EQ(snapPointToBox(x, y, others, {0, 1}, SnapEdge::Left, 3), -1);
    EXPECT_DOUBLE_EQ(x, 104.5) << "nothing found leaves the point";
}

TEST(SnapBoxes, AStraightCordLinesTheBoxUpWithAGuideKeptClearOfItsEnds) {
    // The box is at the cord's bottom; the cord's top end is 2 units left of the box's.
    struct Case {
        const char* what;
        int flags;
        long index, count;
        double gap;      // between the cord's ends, down
        bool grid;
        double dL, dR, dT;
        double g0, g1;   // the guide's ends (both 0: none)
    };
    // At a gap of 30 the cord runs from y 170 to 200, and 4 off each end leaves 174 to 196. With
    // the grid the box rises from 200 to 195, so the lower end becomes 191. In the sizing rows the
    // cord is at index 1 of 3, half way along, so the right edge must go -4 for that point to go
    // -2; index 0 sits at the left edge, which takes the -2 unchanged.
    const std::vector<Case> cases = {
        {"a move lines it up; a long cord's guide is 4 shorter at each end", kMove, 0, 1, 30, false, -2, -2, 0, 174, 196},
        {"at a gap of 10 the guide loses 2 at each end", kMove, 0, 1, 10, false, -2, -2, 0, 192, 198},
        {"at 6 it is not shortened", kMove, 0, 1, 6, false, -2, -2, 0, 194, 200},
        {"the grid leaves the cord's alignment alone", kMove, 0, 1, 30, true, -2, -2, -5, 174, 191},
        {"sizing by the right edge spreads the shift", SnapRight, 1, 3, 30, false, 0, -4, 0, 174, 196},
        {"sizing by the left edge too", SnapLeft, 0, 3, 30, false, -2, 0, 0, 174, 196},
    };
    for (const Case& c : cases) {
        SnapQuery q;
        q.ref = {100, 200, 80, 22};
        q.flags = c.flags;
        q.grid = c.grid, q.gridX = q.gridY = 15;
        // The ends are x 112 at the box and x 110 above, so the shift that makes the cord upright
        // is -2.
        q.cord = {true, 112, 200, 110, 200 - c.gap, c.index, c.count};
        q.others = {{100, 20, 80, 22}};   // its left edge would match, but the cord comes first
        SnapResult r = snapBoxes(q);
        EXPECT_DOUBLE_EQ(r.dL, c.dL) << c.what;
        EXPECT_DOUBLE_EQ(r.dR, c.dR) << c.what;
        EXPECT_DOUBLE_EQ(r.dT, c.dT) << c.what;
        // The guide's ends are only worth reading when it is shown, so a missing guide stops the
        // test here.
        ASSERT_TRUE(r.vertical.shown) << c.what;
        EXPECT_DOUBLE_EQ(r.vertical.x0, 114) << c.what;
        EXPECT_DOUBLE_EQ(r.vertical.y0, c.g0) << c.what;
        EXPECT_DOUBLE_EQ(r.vertical.y1, c.g1) << c.what;
    }
    SnapQuery q;
    q.ref = {100, 200, 80, 22};
    q.cord = {true, 110, 200, 110, 200, 0, 1};
    EXPECT_FALSE(snapBoxes(q).vertical.shown) << "nothing left of a cord without length";
}

TEST(SnapBoxes, NeighboursAreTheBoxesWithinTenUnits) {
    const t_rect box{100, 100, 50, 20};
    // The limit of ten is inclusive. The box ends at x 150 and y 120, so 160 and 130 are exactly
    // 10 away and count; 160.5, and a box ending at 89.5 before the left edge at 100, are 10.5
    // away and do not.
    const std::vector<t_rect> others = {{160, 100, 10, 10}, {160.5, 100, 10, 10}, {100, 130, 5, 5}, {0, 0, 89.5, 89.5}};
    EXPECT_EQ(getNearBoxes(box, others), (std::vector<int>{0, 2}));
}

TEST(SnapReports, TextsOfMovesSizesAndScales) {
    // The differences are cut toward zero as well: 100.7 - 250 is -149.3 and prints as -149.
    EXPECT_EQ(moveReport("metro", true, 100.7, 170, 250, 250), "metro\nΔx: -149 Δy: -80, x: 100 y: 170");
    EXPECT_EQ(moveReport(nullptr, true, 10, 20, 0, 0), "\nΔx: 10 Δy: 20, x: 10 y: 20") << "no description: empty";
    // With the flag false, both the description and the absolute position are left out.
    EXPECT_EQ(moveReport("metro", false, 10, 20, 0, 5), "Δx: 10 Δy: 15");
    EXPECT_EQ(sizeReport("slider", true, true, 140, 30, 120, 20), "slider\nΔw: 20 Δh: 10, w: 140 h: 30");
    EXPECT_EQ(sizeReport("metro", true, false, 90, 22, 80, 22), "metro\nΔw: 10, w: 90 h: 22");
    // Both differences appear here although the second flag is false, unlike in the call above,
    // where the height did not change.
    EXPECT_EQ(sizeReport("metro", false, false, 90, 30, 80, 22), "Δw: 10 Δh: 8");
    // The initial window size: the dragged sides' changes, cut toward zero (-19.8 is -19); a
    // device width has no height.
    struct OpenCase {
        bool width, height, device;
        const char* text;
    } opens[] = {
        {true, true, false, "Δw: 40 Δh: -19, w: 240 h: 130"},
        {true, false, false, "Δw: 40, w: 240 h: 130"},
        {true, false, true, "Δw: 40, w: 240"},
        {false, true, false, "Δh: -19, w: 240 h: 130"},
    };
    for (const OpenCase& c : opens)
        EXPECT_EQ(openRectReport(240.6, 130.2, 200, 150, c.width, c.height, c.device), c.text) << c.text;
    EXPECT_EQ(scaleReport(true, 12.4, -3, 0, 0), "Δx=12 Δy=-3");
    // 150.25 lies exactly half way between two printed values, and the text takes the lower,
    // 150.2.
    EXPECT_EQ(scaleReport(false, 0, 0, 200, 150.25), "width=200.0% height=150.2%");
    EXPECT_STREQ(scaleLabel(false, false, false), "Scale Object Spacing");
    EXPECT_STREQ(scaleLabel(false, true, true), "scale");
    EXPECT_STREQ(scaleLabel(true, true, false), "Move Objects");
}

TEST(SnapBoxes, GridRoundsHalvesAwayFromZero) {
    EXPECT_DOUBLE_EQ(snapToGrid(7.5, 15), 15);
    EXPECT_DOUBLE_EQ(snapToGrid(7.4, 15), 0);
    // The negative half tells the rounding rules apart: adding a half and taking the floor would
    // give 0 here, not -15.
    EXPECT_DOUBLE_EQ(snapToGrid(-7.5, 15), -15);
    EXPECT_DOUBLE_EQ(snapToGrid(7.4, 0), 7.4) << "no grid";
}

TEST(EffectiveSnapSettings, ShiftForOneBoxOffCommandInverts) {
    struct Row {
        bool grid, obj, shift, cmd, one, g, o;
    };
    // Shift turns both off, but only for one box. Command turns both off if either is on, and with
    // both off it turns on the objects alone. The last row has Shift and Command with one box, and
    // Shift wins.
    const std::vector<Row> rows = {
        {true, true, false, false, true, true, true},    {true, false, true, false, true, false, false},
        {true, true, true, false, false, true, true},    {true, false, false, true, true, false, false},
        {false, true, false, true, false, false, false}, {false, false, false, true, false, false, true},
        {false, false, true, true, true, false, false},
    };
    for (size_t i = 0; i < rows.size(); i++) {
        const Row& r = rows[i];
        // The outputs start as the opposite of what is expected, so a call that leaves one
        // unwritten fails.
        bool g = !r.g, o = !r.o;
        effectiveSnapSettings(r.grid, r.obj, r.shift, r.cmd, r.one, g, o);
        EXPECT_EQ(g, r.g) << "row " << i;
        EXPECT_EQ(o, r.o) << "row " << i;
    }
}

} // namespace
