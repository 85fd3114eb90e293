// Paths and shapes: arcs, shapes, free-standing paths, geometric tests and the fast calls.
#include "graphics_fixture.h"

#include <cmath>

using namespace gfxtest;

static constexpr double kPi = 3.14159265358979323846;

// Measures a copy of the context's current path. The copy belongs to this helper and is destroyed
// before returning, while the context keeps its own path, so a test can measure, change the path
// and measure again.
static double pathLength(t_jgraphics* g) {
    t_jpath* p = jgraphics_copy_path(g);
    double len = jgraphics_path_getlength(p);
    jgraphics_path_destroy(p);
    return len;
}

TEST(JGraphicsArc, AngleNormalisationTable) {
    const double r = 10, turn = 2 * kPi * r;
    // One turn is 2π · 10, about 62.8. In the second row the end angle is below the start, so 2π
    // is added: 3π/2 to 5π/2 is a sweep of π, half a turn or about 31.4.
    const struct { double a1, a2, length; } cases[] = {
        {0, 3 * kPi, turn},                  // more than one turn draws one turn
        {3 * kPi / 2, kPi / 2, 0.5 * turn},  // wraps to 5π/2, through 0
        {0, kPi / 2, 0.25 * turn},
        {0, 0, 0},
    };
    for (auto& c : cases) {
        // Each case needs a fresh canvas, because an arc added to a path that isn't empty is
        // joined to it by a line, which would count in the length.
        Canvas cv(30, 30);
        jgraphics_arc(cv.g, 15, 15, r, c.a1, c.a2);
        // The tolerance leaves room for measuring a curve approximately, yet is far below the
        // quarter turn of 15.7 that separates the cases.
        EXPECT_NEAR(pathLength(cv.g), c.length, 0.5) << c.a1 << " " << c.a2;
    }
}

TEST(JGraphicsArc, StartsAtAngleMeasuredFromPositiveX) {
    Canvas c(30, 30);
    // Y grows downwards, so π/2 points down, to (15, 15 + 10), and π points left, to (15 - 10,
    // 15).
    jgraphics_arc(c.g, 15, 15, 10, kPi / 2, kPi);   // from straight down to the left
    t_jpath* p = jgraphics_copy_path(c.g);
    double x, y;
    jgraphics_path_getpointalongpath(p, 0, &x, &y);
    EXPECT_NEAR(x, 15, 0.01);
    EXPECT_NEAR(y, 25, 0.01);
    // The start was read from the copy at distance 0; the end comes from the context itself, whose
    // current point the arc must have moved.
    jgraphics_get_current_point(c.g, &x, &y);
    EXPECT_NEAR(x, 5, 0.01);
    EXPECT_NEAR(y, 15, 0.01);
    jgraphics_path_destroy(p);
}

TEST(JGraphicsArc, JoinsANonEmptyPathWithALine) {
    Canvas c(30, 30);
    jgraphics_move_to(c.g, 0, 0);
    jgraphics_line_to(c.g, 0, 15);
    jgraphics_arc(c.g, 15, 15, 10, 0, kPi / 2);
    t_jpath* p = jgraphics_copy_path(c.g);
    t_jgraphics_path_elem* e = nullptr;
    // The call allocates the element array and returns its length; the caller frees it with
    // sysmem_freeptr, separately from the path.
    long n = jgraphics_path_getpathelems(p, &e);
    // An assertion that ends the test, since the lines below index the array. Move, line and
    // joining line make three, and the arc must add at least one more.
    ASSERT_GT(n, 3);
    EXPECT_EQ(e[0].type, JGRAPHICS_PATH_MOVETO);
    EXPECT_EQ(e[2].type, JGRAPHICS_PATH_LINETO);   // from (0, 15) to the arc's start (25, 15)
    EXPECT_FLOAT_EQ(e[2].x1, 25);
    // A second move would mean that the arc had opened a subpath of its own instead of continuing
    // the existing one.
    for (long i = 1; i < n; ++i) EXPECT_NE(e[i].type, JGRAPHICS_PATH_MOVETO);
    sysmem_freeptr(e);
    jgraphics_path_destroy(p);
}

TEST(JGraphicsArc, NegativeArcRunsAnticlockwise) {
    Canvas c(30, 30);
    // The end angle is lowered by 2π until it lies below the start, so the sweep is three quarters
    // of a turn, about 47.1, where the plain arc call would draw only a quarter.
    jgraphics_arc_negative(c.g, 15, 15, 10, 0, kPi / 2);   // 0 down to -3π/2
    EXPECT_NEAR(pathLength(c.g), 0.75 * 2 * kPi * 10, 0.5);
    t_jpath* p = jgraphics_copy_path(c.g);
    double x, y;
    // A quarter turn is 15.7 along the path and ends at -π/2, the point (15, 5). An arc running
    // the other way would be at (15, 25) here, so this check fixes the direction that the length
    // alone can't show.
    jgraphics_path_getpointalongpath(p, 2 * kPi * 10 / 4, &x, &y);   // a quarter on: the top
    EXPECT_NEAR(x, 15, 0.3);
    EXPECT_NEAR(y, 5, 0.3);
    jgraphics_path_destroy(p);
}

TEST(JGraphicsArc, BuiltInUserSpaceUnderAScaling) {
    Canvas c(40, 40);
    jgraphics_scale(c.g, 2, 1);
    // The scaling doubles x only: centre 10 becomes 20 and radius 5 becomes 10, giving 10 to 30
    // across, while y stays at 20 ± 5.
    jgraphics_arc(c.g, 10, 20, 5, 0, 2 * kPi);   // an ellipse 20 wide, 10 high in pixels
    double x1, y1, x2, y2;
    // Extents are reported in user coordinates, so the matrix is reset to read pixels. The path
    // keeps the shape it was built with; under the old scaling x would come back as 5 to 15.
    jgraphics_identity_matrix(c.g);
    jgraphics_fill_extents(c.g, &x1, &y1, &x2, &y2);
    EXPECT_NEAR(x1, 10, 0.3);
    EXPECT_NEAR(x2, 30, 0.3);
    EXPECT_NEAR(y1, 15, 0.3);
    EXPECT_NEAR(y2, 25, 0.3);
}

TEST(JGraphicsShapes, NegativeRectangleCoversTheSameArea) {
    Canvas a(30, 10), b(30, 10);
    // A width of -10 from x 20 spans 10 to 20, the same columns as the second rectangle.
    jgraphics_rectangle(a.g, 20, 2, -10, 5);
    jgraphics_rectangle(b.g, 10, 2, 10, 5);
    jgraphics_fill(a.g);
    jgraphics_fill(b.g);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 30; ++x) ASSERT_EQ(a.alpha(x, y), b.alpha(x, y)) << x << "," << y;
    // Two empty canvases would also be equal, so the area is checked too: 10 by 5 whole pixels.
    EXPECT_EQ(a.covered(0, 0, 30, 10), 50);
}

TEST(JGraphicsShapes, RoundedRectangleTable) {
    const struct { double ow, oh; bool cornerEmpty; } cases[] = {
        {0, 10, false},   // zero oval width: a plain rectangle
        {10, 0, false},
        {8, 8, true},
        {100, 100, true}, // clamped to the size: an ellipse
    };
    for (auto& c : cases) {
        Canvas cv(20, 20);
        jgraphics_rectangle_rounded(cv.g, 0, 0, 20, 20, c.ow, c.oh);
        jgraphics_fill(cv.g);
        // With an 8 by 8 oval the corner circle has radius 4 and centre (4, 4). Even the nearest
        // point of pixel (0, 0), its corner (1, 1), is 4.24 away, so the alpha there is exactly 0
        // and not a partial value.
        EXPECT_EQ(cv.alpha(0, 0) == 0, c.cornerEmpty) << c.ow << "," << c.oh;
        EXPECT_EQ(cv.alpha(10, 10), 255);
        // Near the middle of the top edge even the clamped case is solid, since the 20 by 20
        // ellipse touches y 0 at x 10.
        EXPECT_EQ(cv.alpha(10, 2), 255);
    }
}

TEST(JGraphicsShapes, RoundedRectangleCornerRadiusIsHalfTheOval) {
    Canvas c(40, 40);
    jgraphics_rectangle_rounded(c.g, 0, 0, 40, 40, 20, 20);   // corner radius 10
    t_jpath* p = jgraphics_copy_path(c.g);
    double x, y;
    // The outline begins on the left edge, just below the top left corner curve, at one radius
    // from the top.
    jgraphics_path_getpointalongpath(p, 0, &x, &y);
    EXPECT_NEAR(x, 0, 0.01);
    EXPECT_NEAR(y, 10, 0.01);
    // Each side keeps 40 - 2 · 10 = 20 of straight line, and the four quarter curves add up to one
    // circle of radius 10: 80 + 62.8.
    EXPECT_NEAR(jgraphics_path_getlength(p), 4 * 20 + 2 * kPi * 10, 0.5);
    jgraphics_path_destroy(p);
}

TEST(JGraphicsShapes, EllipseOvalTriangleAndPie) {
    Canvas c(40, 40);
    // Had the translation been applied, the oval would lie outside the 40 by 40 canvas and the
    // probe at (10, 5) would find nothing.
    jgraphics_translate(c.g, 100, 100);   // oval ignores the user transform
    jgraphics_oval(c.g, 0, 0, 20, 10);
    jgraphics_identity_matrix(c.g);
    jgraphics_fill(c.g);
    EXPECT_EQ(c.alpha(10, 5), 255);
    EXPECT_EQ(c.alpha(0, 0), 0);

    Canvas t(20, 20);
    // The long side runs along x + y = 20, so (2, 2) is inside and (17, 17) is well beyond it.
    jgraphics_triangle(t.g, 0, 0, 20, 0, 0, 20);
    jgraphics_fill(t.g);
    EXPECT_EQ(t.alpha(2, 2), 255);
    EXPECT_EQ(t.alpha(17, 17), 0);

    Canvas p(40, 40);
    // Angles run clockwise on screen from positive x, so 0 to π/2 is the lower right. The other
    // two probes lie in quarters next to or opposite it.
    jgraphics_piesegment(p.g, 20, 20, 15, 0, kPi / 2, 0);   // the lower right quarter
    jgraphics_fill(p.g);
    EXPECT_EQ(p.alpha(25, 25), 255);
    EXPECT_EQ(p.alpha(15, 15), 0);
    EXPECT_EQ(p.alpha(25, 15), 0);

    Canvas r(40, 40);
    // The last argument is the hole's share of the radius: 0.5 of 15 leaves 7.5 empty, so the
    // centre is clear while (20, 8), 12 away from it, is in the band.
    jgraphics_piesegment(r.g, 20, 20, 15, 0, 2 * kPi, 0.5);   // a ring
    jgraphics_fill(r.g);
    EXPECT_EQ(r.alpha(20, 20), 0);
    EXPECT_EQ(r.alpha(20, 8), 255);
}

TEST(JGraphicsShapes, BubbleTable) {
    // The tip is the point the arrow aims at. The flag says whether the call should add anything
    // to the path at all.
    struct Case { double w, h; long side; int tipx, tipy; bool drawn; };
    const Case cases[] = {
        {1, 20, 0, 0, 0, false},   // w = 1 adds nothing
        {20, 1, 0, 0, 0, false},
        {20, 10, JGRAPHICS_BUBBLE_SIDE_TOP, 15, 1, true},
        {20, 10, JGRAPHICS_BUBBLE_SIDE_BOTTOM, 15, 28, true},
        {20, 10, JGRAPHICS_BUBBLE_SIDE_LEFT, 1, 15, true},
        {20, 10, JGRAPHICS_BUBBLE_SIDE_RIGHT, 38, 15, true},
    };
    for (auto& c : cases) {
        Canvas cv(40, 30);
        // The body covers x 10 to 30 and y 10 to 20, and each tip in the table lies outside it on
        // the side named. The 0.5 places the arrow halfway along that side.
        jgraphics_bubble(cv.g, 10, 10, c.w, c.h, 3, c.tipx, c.tipy, c.side, 0.5, 6);
        t_jpath* p = jgraphics_copy_path(cv.g);
        t_jgraphics_path_elem* e = nullptr;
        long n = jgraphics_path_getpathelems(p, &e);
        // Elements are counted before filling, so a size that is too small must leave the path
        // itself empty and not merely paint nothing.
        EXPECT_EQ(n > 0, c.drawn);
        sysmem_freeptr(e);
        jgraphics_path_destroy(p);
        if (!c.drawn) continue;
        jgraphics_fill(cv.g);
        EXPECT_EQ(cv.alpha(20, 15), 255);
        // The arrow reaches out towards its tip.
        int ax = (c.tipx + 20) / 2, ay = (c.tipy + 15) / 2;
        // From here the midpoint between tip and centre is replaced by fixed probes. Halfway along
        // the side is x = 10 + 0.5 · 20 = 20 for top and bottom, and y = 10 + 0.5 · 10 = 15 for
        // left and right.
        if (c.side == JGRAPHICS_BUBBLE_SIDE_TOP || c.side == JGRAPHICS_BUBBLE_SIDE_BOTTOM) ax = 20;
        if (c.side == JGRAPHICS_BUBBLE_SIDE_LEFT || c.side == JGRAPHICS_BUBBLE_SIDE_RIGHT) ay = 15;
        if (c.side == JGRAPHICS_BUBBLE_SIDE_TOP) ay = 6;
        if (c.side == JGRAPHICS_BUBBLE_SIDE_BOTTOM) ay = 23;
        if (c.side == JGRAPHICS_BUBBLE_SIDE_LEFT) ax = 6;
        if (c.side == JGRAPHICS_BUBBLE_SIDE_RIGHT) ax = 33;
        // The 5 by 5 window stays clear of the body: for the top it ends above y 10, and for the
        // right it starts at x 31, past the edge at 30. Paint found in it can only be the arrow.
        EXPECT_GT(cv.covered(ax - 2, ay - 2, ax + 3, ay + 3), 0) << "side " << c.side;
    }
}

TEST(JGraphicsPathQueries, FillExtentsOfAnEmptyPath) {
    Canvas c(4, 4);
    double x1, y1, x2, y2;
    jgraphics_fill_extents(c.g, &x1, &y1, &x2, &y2);
    // An empty path gives an inverted box, minimum above maximum, so a caller must test for that
    // before taking a width or height from it.
    EXPECT_EQ(x1, 1e9);
    EXPECT_EQ(y1, 1e9);
    EXPECT_EQ(x2, -1e9);
    EXPECT_EQ(y2, -1e9);
}

TEST(JGraphicsPathQueries, FillExtentsAreInUserCoordinates) {
    Canvas c(4, 4);
    jgraphics_scale(c.g, 2, 2);
    // In pixels this is (2, 4) to (8, 12), which also reaches past the 4 by 4 canvas: the extents
    // are converted back to user units and not clipped to the surface.
    jgraphics_rectangle(c.g, 1, 2, 3, 4);
    double x1, y1, x2, y2;
    jgraphics_fill_extents(c.g, &x1, &y1, &x2, &y2);
    EXPECT_NEAR(x1, 1, 1e-6);
    EXPECT_NEAR(y1, 2, 1e-6);
    EXPECT_NEAR(x2, 4, 1e-6);
    EXPECT_NEAR(y2, 6, 1e-6);
}

TEST(JGraphicsPathQueries, InFillAndIntersections) {
    Canvas c(20, 20);
    jgraphics_translate(c.g, 5, 5);
    jgraphics_rectangle(c.g, 0, 0, 10, 10);
    EXPECT_EQ(jgraphics_in_fill(c.g, 5, 5), 1);
    // User (12, 5) is pixel (17, 10), right of the rectangle's edge at pixel 15, so the query
    // point must go through the same translation as the path.
    EXPECT_EQ(jgraphics_in_fill(c.g, 12, 5), 0);
    EXPECT_EQ(jgraphics_path_intersects_line(c.g, -5, 5, 5, 5), 1);
    EXPECT_EQ(jgraphics_path_intersects_line(c.g, -5, -5, -2, -2), 0);

    jgraphics_new_path(c.g);
    jgraphics_identity_matrix(c.g);
    jgraphics_rectangle(c.g, 0, 0, 10, 10);
    jgraphics_rectangle(c.g, 2, 2, 6, 6);   // same winding: inside under non-zero, a hole under even-odd
    jgraphics_set_source_rgb(c.g, 0, 0, 0);
    jgraphics_set_fill_rule(c.g, JGRAPHICS_FILL_RULE_EVEN_ODD);
    // The path must survive this fill, because the second one paints it again under the other
    // rule. Point (5, 5) is enclosed twice: an even count, so a hole here, but non-zero and
    // therefore solid below.
    jgraphics_fill_preserve(c.g);
    EXPECT_EQ(c.alpha(5, 5), 0);
    EXPECT_EQ(c.alpha(1, 1), 255);
    jgraphics_set_fill_rule(c.g, JGRAPHICS_FILL_RULE_WINDING);
    jgraphics_fill(c.g);
    EXPECT_EQ(c.alpha(5, 5), 255);
}

TEST(JGraphicsPathQueries, RelativeMovesAndRoundedCorners) {
    Canvas c(20, 20);
    jgraphics_move_to(c.g, 2, 3);
    jgraphics_rel_line_to(c.g, 4, 0);
    jgraphics_rel_move_to(c.g, 1, 1);
    // The line ends at (6, 3) and the move at (7, 4). All three pairs count from that start, not
    // from one another, so the curve ends at 7 + 3 = 10; chained offsets would give 13.
    jgraphics_rel_curve_to(c.g, 1, 0, 2, 0, 3, 0);
    double x, y;
    jgraphics_get_current_point(c.g, &x, &y);
    EXPECT_DOUBLE_EQ(x, 10);
    EXPECT_DOUBLE_EQ(y, 4);

    jgraphics_new_path(c.g);
    jgraphics_rectangle(c.g, 0, 0, 20, 20);
    double before = pathLength(c.g);
    jgraphics_path_roundcorners(c.g, 4);
    // Rounding replaces the two straight pieces at a corner with a shorter curve. The margin of 1
    // on a length of 80 keeps measuring error from passing as a change.
    EXPECT_LT(pathLength(c.g), before - 1);
}

TEST(JGraphicsFreePaths, StrokedLengthNearestAndElements) {
    Canvas c(4, 4);
    jgraphics_move_to(c.g, 0, 0);
    jgraphics_line_to(c.g, 10, 0);
    jgraphics_curve_to(c.g, 12, 0, 14, 2, 14, 4);
    jgraphics_close_path(c.g);
    t_jpath* p = jgraphics_copy_path(c.g);
    t_jgraphics_path_elem* e = nullptr;
    ASSERT_EQ(jgraphics_path_getpathelems(p, &e), 4);
    // A 4-byte type and six 4-byte coordinates make 28. Code that walks the records by size relies
    // on this, so a wider field or padding stops the build.
    static_assert(sizeof(t_jgraphics_path_elem) == 28, "path element records are 28 bytes");
    EXPECT_EQ(e[0].type, JGRAPHICS_PATH_MOVETO);
    EXPECT_EQ(e[1].type, JGRAPHICS_PATH_LINETO);
    EXPECT_EQ(e[2].type, JGRAPHICS_PATH_CUBICTO);
    // A cubic holds its two control points first and its end point third.
    EXPECT_FLOAT_EQ(e[2].x3, 14);
    EXPECT_FLOAT_EQ(e[2].y3, 4);
    EXPECT_EQ(e[3].type, JGRAPHICS_PATH_CLOSEPATH);
    EXPECT_EQ(e[1].x2, 0);   // unused coordinates are zero
    sysmem_freeptr(e);
    jgraphics_path_destroy(p);

    // This path lives on the stack and is filled directly, so it is never passed to
    // jgraphics_path_destroy; only the paths returned by the calls are.
    t_jpath line{};
    line.path.startNewSubPath(0, 0);
    line.path.lineTo(10, 0);
    EXPECT_NEAR(jgraphics_path_getlength(&line), 10, 1e-4);
    double nx, ny;
    // The return value is the distance along the path, not the distance to the point. For (4, 5)
    // these are 4 and 5, so mixing them up would fail here.
    EXPECT_NEAR(jgraphics_path_getnearestpoint(&line, 4, 5, &nx, &ny), 4, 1e-4);
    EXPECT_NEAR(nx, 4, 1e-4);
    EXPECT_NEAR(ny, 0, 1e-4);
    EXPECT_EQ(jgraphics_path_intersectsline(&line, 5, -1, 5, 1), 1);
    // X 11 is past the end at 10: the path counts as a segment, not as an endless line.
    EXPECT_EQ(jgraphics_path_intersectsline(&line, 11, -1, 11, 1), 0);
    t_jpath* stroked = jgraphics_path_createstroked(&line, 4, 0, 0);
    auto b = stroked->path.getBounds();
    EXPECT_NEAR(b.getHeight(), 4, 1e-4);
    EXPECT_NEAR(b.getWidth(), 10, 1e-4);   // butt caps
    jgraphics_path_destroy(stroked);
    // Square caps add half the stroke width at each end: 10 + 2 + 2 = 14.
    stroked = jgraphics_path_createstroked(&line, 4, 1, 2);   // square caps reach out
    EXPECT_NEAR(stroked->path.getBounds().getWidth(), 14, 1e-3);
    jgraphics_path_destroy(stroked);
    // Null is accepted; the call only has to return.
    jgraphics_path_destroy(nullptr);

    t_jpath empty{};
    // A junk pointer that isn't null shows that the call itself sets the result to null for an
    // empty path. It must never be read or freed.
    e = (t_jgraphics_path_elem*)1;
    EXPECT_EQ(jgraphics_path_getpathelems(&empty, &e), 0);
    EXPECT_EQ(e, nullptr);
}

TEST(JGraphicsGeometry, PointInRectTable) {
    const t_rect r{10, 20, 30, 40};
    // The left and top edges belong to the rectangle, the right (10 + 30) and bottom (20 + 40)
    // don't, so rectangles laid side by side never both claim a point.
    const struct { double x, y; long in; } cases[] = {
        {10, 20, 1}, {40, 20, 0}, {39.99, 59.99, 1}, {10, 60, 0}, {9.99, 30, 0}, {25, 40, 1},
    };
    for (auto& c : cases) EXPECT_EQ(jgraphics_ptinrect(t_pt{c.x, c.y}, r), c.in) << c.x << "," << c.y;
}

TEST(JGraphicsGeometry, PointInRoundedRectTable) {
    const t_rect r{0, 0, 40, 20};
    // The edges follow the plain rectangle test: x 0 is in and x 40 is out, even in the middle
    // band where no corner curve applies.
    const struct { double x, y; long in; } cases[] = {
        {0.5, 0.5, 0},   // outside the corner curve
        {20, 0, 1},      // straight band
        {0, 10, 1},      // left edge, middle band
        {40, 10, 0},     // right edge is outside
        {3, 3, 1},       // inside the curve
        {-1, 10, 0},
    };
    for (auto& c : cases) EXPECT_EQ(jgraphics_ptinroundedrect(t_pt{c.x, c.y}, r, 8, 8), c.in) << c.x << "," << c.y;
}

TEST(JGraphicsGeometry, RectangleRelationsTable) {
    // True is -1 here, not 1, so callers should test for non-zero. The order of arguments matters
    // too: an empty first rectangle meets nothing, but an empty second one inside the first counts
    // as met and contained.
    const struct { t_rect a, b; long intersects, contains; } cases[] = {
        {{0, 0, 10, 10}, {10, 0, 10, 10}, 0, 0},   // touching along an edge
        {{0, 0, 10, 10}, {9, 9, 10, 10}, -1, 0},
        {{0, 0, 10, 10}, {0, 0, 10, 10}, -1, -1},  // edges included in containment
        {{0, 0, 10, 10}, {2, 2, 3, 3}, -1, -1},
        {{0, 0, 0, 10}, {0, 0, 5, 5}, 0, 0},       // first rectangle without width
        {{0, 0, 10, 10}, {2, 2, 0, 0}, -1, -1},    // second of any size
    };
    for (auto& c : cases) {
        t_rect a = c.a, b = c.b;
        EXPECT_EQ(jgraphics_rectintersectsrect(&a, &b), c.intersects);
        EXPECT_EQ(jgraphics_rectcontainsrect(&a, &b), c.contains);
    }
}

TEST(JGraphicsGeometry, LineIntersectionsTable) {
    double ix = 0, iy = 0;
    EXPECT_EQ(jgraphics_lines_intersect(0, 0, 10, 10, 0, 10, 10, 0, &ix, &iy), 1);
    EXPECT_DOUBLE_EQ(ix, 5);
    EXPECT_DOUBLE_EQ(iy, 5);
    // Both lines have slope 1, and parallel lines give 0.
    EXPECT_EQ(jgraphics_lines_intersect(0, 0, 1, 1, 5, 0, 6, 1, &ix, &iy), 0);

    const t_rect r{10, 10, 10, 10};
    // The line also crosses the bottom at y 20, so the order in which edges are tried decides
    // which point is returned.
    EXPECT_EQ(jgraphics_line_intersects_rect(15, 0, 15, 30, r, &ix, &iy), 1);   // the top is tested first
    EXPECT_DOUBLE_EQ(iy, 10);
    EXPECT_EQ(jgraphics_line_intersects_rect(0, 15, 30, 15, r, &ix, &iy), 1);   // then the left
    EXPECT_DOUBLE_EQ(ix, 10);
    // The segment ends inside at x 15, so it never gets to the left edge.
    EXPECT_EQ(jgraphics_line_intersects_rect(25, 15, 15, 15, r, &ix, &iy), 1);  // only the right edge
    EXPECT_DOUBLE_EQ(ix, 20);
    // Only edges are tested, so 0 doesn't mean that line and rectangle are apart; containment
    // needs its own check.
    EXPECT_EQ(jgraphics_line_intersects_rect(12, 12, 18, 18, r, &ix, &iy), 0);  // wholly inside

    const struct { double ax, ay, bx, by; long same; } sides[] = {
        {0, 1, 5, 2, 1}, {0, 1, 5, -2, 0}, {3, 0, 5, 2, 0},   // a point on the line gives 0
    };
    for (auto& s : sides) EXPECT_EQ(jgraphics_points_on_same_side_of_line(s.ax, s.ay, s.bx, s.by, 0, 0, 10, 0), s.same);
}

TEST(JGraphicsFast, RectangleFillRoundsCorners) {
    // The last four are the pixels expected, with the right and bottom bounds excluded.
    struct Case { double x, y, w, h; int px0, py0, px1, py1; };
    const Case cases[] = {
        {1.5, 1.5, 3, 3, 2, 2, 5, 5},        // halves go up: origin (2, 2), size 3
        {1.4, 1.4, 3.2, 3.2, 1, 1, 4, 4},    // corners 1.4 and 4.6: origin 1, size round(3.2) = 3
        {0, 0, 2.5, 1, 0, 0, 3, 1},
    };
    for (auto& c : cases) {
        Canvas cv(10, 10);
        jgraphics_set_source_rgb(cv.g, 1, 0, 0);
        jgraphics_rectangle_fill_fast(cv.g, c.x, c.y, c.w, c.h);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                bool in = x >= c.px0 && x < c.px1 && y >= c.py0 && y < c.py1;
                // Every pixel is fully painted or untouched: the rounding leaves no soft edges. In
                // the second case the far corner 4.6 would round to 5, but the size is rounded by
                // itself, so the fill stops at 1 + 3 = 4.
                ASSERT_EQ(cv.alpha(x, y), in ? 255 : 0) << c.x << " at " << x << "," << y;
            }
    }
    Canvas z(10, 10);
    jgraphics_rectangle_fill_fast(z.g, 1, 1, 0, 5);
    // A negative size draws nothing here, whereas jgraphics_rectangle covers the mirrored area.
    jgraphics_rectangle_fill_fast(z.g, 1, 1, 5, -1);
    EXPECT_EQ(z.covered(0, 0, 10, 10), 0);
}

TEST(JGraphicsFast, FastCallsUseTheSourceColourAndTransform) {
    Canvas c(20, 20);
    jgraphics_set_source_rgba(c.g, 0, 0, 1, 1);
    jgraphics_scale(c.g, 2, 2);
    jgraphics_rectangle_draw_fast(c.g, 1, 1, 5, 5, 1);   // pixels 2..12, border 2 wide
    EXPECT_EQ(c.at(2, 2).b, 255);
    EXPECT_EQ(c.alpha(3, 6), 255);
    // The border takes columns 2 and 3, so 4 is the first empty one inside, and 12 is the first
    // beyond the far edge.
    EXPECT_EQ(c.alpha(4, 6), 0);
    EXPECT_EQ(c.alpha(7, 7), 0);
    EXPECT_EQ(c.alpha(12, 6), 0);
    // Without this reset the line would still be scaled by 2 and miss the rows probed below.
    jgraphics_identity_matrix(c.g);
    jgraphics_line_draw_fast(c.g, 0, 16, 20, 16, 2);   // horizontal line from y 15 to 17
    EXPECT_EQ(c.alpha(10, 15), 255);
    EXPECT_EQ(c.alpha(10, 16), 255);
    EXPECT_EQ(c.alpha(10, 18), 0);
}

TEST(JGraphicsFast, DiagonalHatchingStrokesAreSpacedApart) {
    Canvas c(40, 20);
    jgraphics_set_source_rgb(c.g, 0, 0, 0);
    jgraphics_diagonal_line_fill(c.g, 2, 0, 0, 40, 20);
    int solid = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) solid += c.alpha(x, y) > 200;
    EXPECT_GT(solid, 40 * 20 / 5);   // strokes 2 wide every 5 pixels: about 40 % covered
    EXPECT_LT(solid, 40 * 20 * 3 / 5);
    EXPECT_EQ(jgraphics_get_line_width(c.g), 1);   // the state is restored
    jgraphics_diagonal_line_fill(c.g, 0, 0, 0, 40, 20);   // no spacing: nothing, and no endless loop
}
