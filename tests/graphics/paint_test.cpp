// Patterns, sources, line settings, filling, stroking, painting, clipping and fill descriptions.
#include "graphics_fixture.h"

#include <cmath>
#include <functional>

using namespace gfxtest;

// The cast is unchecked, so pass only patterns made as linear or radial gradients; a solid or
// surface pattern would be read as the wrong type.
static t_jpattern_gradient* gradientOf(t_jpattern* p) { return static_cast<t_jpattern_gradient*>(p); }

TEST(JGraphicsSource, ColourTransformScalesLaterColours) {
    Canvas c(4, 4);
    // The transform is set before the colour because it is the colours set afterwards that it is
    // checked on.
    jgraphics_scale_source_rgba(c.g, 0.5, 1, 1, 1);
    jgraphics_set_source_rgb(c.g, 1, 1, 1);
    jgraphics_paint(c.g);
    Probe p = c.at(1, 1);
    // 1 * 0.5 is 127.5 of 255, which rounds up to 128; the other channels keep their scale of 1.
    EXPECT_EQ(p.r, 128);
    EXPECT_EQ(p.g, 255);
    EXPECT_EQ(p.b, 255);
    EXPECT_EQ(p.a, 255);
    // Offsets add after the scale: 1 * 0.5 + 0.25 = 0.75 of red.
    jgraphics_translate_source_rgba(c.g, 0.25, 0, 0, 0);
    jgraphics_set_source_rgb(c.g, 1, 0, 0);
    jgraphics_paint(c.g);
    // 0.75 * 255 is 191.25. The scale from the start of the test must still hold here: without it
    // red would be 1 + 0.25 and clamp to 255.
    EXPECT_EQ(c.at(1, 1).r, 191);
}

TEST(JGraphicsSource, ColourAboveOneIsKeptButPaintedClamped) {
    Canvas c(4, 4);
    jgraphics_set_source_rgba(c.g, 2, 0, -1, 1);
    // The stored colour is read straight from the state, since the painted pixels cannot show
    // values outside 0..1. The cast relies on a colour source being a solid pattern.
    auto* solid = static_cast<t_jpattern_solid*>(c.g->state->source);
    EXPECT_EQ(solid->r, 2);
    EXPECT_EQ(solid->b, -1);
    jgraphics_paint(c.g);
    Probe p = c.at(0, 0);
    EXPECT_EQ(p.r, 255);
    EXPECT_EQ(p.b, 0);
}

TEST(JGraphicsSource, SameSourceWithOtherAlphaGetsAFreshFill) {
    Canvas c(8, 4);
    jgraphics_set_source_rgb(c.g, 0, 0, 1);
    jgraphics_rectangle(c.g, 0, 0, 2, 2);
    jgraphics_fill_with_alpha(c.g, 0.5);
    // The first fill has emptied the path, so this second square stands alone. If the first square
    // were still in the path, the opaque fill below would cover it again and pixel (1, 1) would no
    // longer read 128.
    jgraphics_rectangle(c.g, 4, 0, 2, 2);
    jgraphics_fill(c.g);
    EXPECT_NEAR(c.alpha(1, 1), 128, 1);
    EXPECT_EQ(c.alpha(5, 1), 255);
    // A solid colour with its own alpha multiplies with the call's alpha.
    jgraphics_set_source_rgba(c.g, 0, 0, 1, 0.5);
    jgraphics_rectangle(c.g, 0, 2, 2, 2);
    jgraphics_fill_with_alpha(c.g, 0.5);
    // 0.5 * 0.5 is 0.25, or about 64 of 255. The square sits in rows 2 and 3, below the first one,
    // so nothing painted earlier adds to its alpha.
    EXPECT_NEAR(c.alpha(1, 3), 64, 1);
}

TEST(JGraphicsSource, NullSourcePaintsOpaqueBlack) {
    Canvas c(4, 4);
    // White goes in first so that a null source that was simply ignored would show up: the pixel
    // would then sum to 765 instead of 0.
    jgraphics_set_source_rgb(c.g, 1, 1, 1);
    jgraphics_set_source(c.g, nullptr);
    EXPECT_EQ(c.g->state->source, nullptr);
    jgraphics_rectangle(c.g, 0, 0, 4, 4);
    jgraphics_fill(c.g);
    Probe p = c.at(2, 2);
    EXPECT_EQ(p.a, 255);
    EXPECT_EQ(p.r + p.g + p.b, 0);
}

TEST(JGraphicsSource, SurfaceSourcePutsTheImageOriginAtXY) {
    t_jsurface* img = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 4, 4);
    // One red pixel in a blue image marks the image's corner, so each red pixel found on the
    // canvas tells where a copy of the image begins.
    img->image.clear(img->image.getBounds(), juce::Colours::blue);
    img->image.setPixelAt(0, 0, juce::Colours::red);
    Canvas c(32, 32);
    jgraphics_set_source_surface(c.g, img, 10, 20);
    jgraphics_surface_destroy(img);   // the source keeps its own reference
    jgraphics_paint(c.g);
    EXPECT_EQ(c.at(10, 20).r, 255);
    EXPECT_EQ(c.at(11, 20).b, 255);
    EXPECT_EQ(c.at(10, 21).b, 255);
    EXPECT_EQ(c.at(14, 24).r, 255);   // image fills tile
    // The image is 4 by 4, so its corner at (10, 20) repeats at (14, 24) and, going back, at (6,
    // 16): the tiling also reaches left of and above the given origin.
    EXPECT_EQ(c.at(6, 16).r, 255);
}

TEST(JGraphicsSource, SharedCheckerboard) {
    Canvas c(16, 16);
    jgraphics_set_source_shared(c.g);
    EXPECT_EQ(jgraphics_pattern_get_type(c.g->state->source), JGRAPHICS_PATTERN_TYPE_SURFACE);
    jgraphics_paint(c.g);
    // A pixel is white where x + y is odd: (9, 4) sums to 13 and reads 255, (8, 0) is even and
    // reads 0. The points at columns 7, 8 and 9 check that the alternation runs on without a seam.
    const struct { int x, y, v; } cases[] = {{0, 0, 0}, {1, 0, 255}, {0, 1, 255}, {1, 1, 0}, {7, 0, 255}, {8, 0, 0}, {9, 4, 255}};
    for (auto& k : cases) {
        Probe p = c.at(k.x, k.y);
        EXPECT_EQ(p.a, 255);
        EXPECT_EQ(p.r, k.v) << k.x << "," << k.y;
    }
}

TEST(JGraphicsPattern, KindsExtendsAndSurfaces) {
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 2, 2);
    t_jpattern* solid = jgraphics_pattern_create_rgba(1, 0, 0, 1);
    t_jpattern* image = jgraphics_pattern_create_for_surface(s);
    t_jpattern* linear = jgraphics_pattern_create_linear(0, 0, 10, 0);
    t_jpattern* radial = jgraphics_pattern_create_radial(1, 2, 3.3, 4, 5, 6.1);
    // Besides the type, each row gives the extend mode a new pattern starts with: 0 for solid and
    // surface patterns, 3 for both kinds of gradient. Only the surface pattern hands back a
    // surface.
    const struct { t_jpattern* p; long type, extend; t_jsurface* surface; } cases[] = {
        {solid, 0, 0, nullptr}, {image, 1, 0, s}, {linear, 2, 3, nullptr}, {radial, 3, 3, nullptr},
    };
    for (auto& k : cases) {
        EXPECT_EQ(jgraphics_pattern_get_type(k.p), k.type);
        EXPECT_EQ(jgraphics_pattern_get_extend(k.p), k.extend);
        EXPECT_EQ(jgraphics_pattern_get_surface(k.p), k.surface);
    }
    // One reference belongs to this test and one to the surface pattern.
    EXPECT_EQ(s->refcount, 2);
    // The radii pass through float on their way in. 3.3f widened to double is not equal to 3.3, so
    // the expected value has to take the same route for an exact comparison.
    EXPECT_EQ(gradientOf(radial)->radius0, (double)3.3f);
    EXPECT_EQ(gradientOf(radial)->radius1, (double)6.1f);
    jgraphics_pattern_set_extend(image, 2);
    EXPECT_EQ(jgraphics_pattern_get_extend(image), 2);
    // Colour stops only on gradients.
    jgraphics_pattern_add_color_stop_rgba(solid, 0.5, 0, 1, 0, 1);
    jgraphics_pattern_add_color_stop_rgba(linear, 0, 1, 0, 0, 1);
    jgraphics_pattern_add_color_stop_rgba(linear, 1, 0, 0, 1, 1);
    EXPECT_EQ(gradientOf(linear)->gradient.getNumColours(), 2);
    // The midpoint colour is taken before the next call, because adding a stop at 0.25 bends the
    // ramp and changes what lies at 0.5.
    const juce::Colour middle = gradientOf(linear)->gradient.getColourAtPosition(0.5);
    jgraphics_pattern_add_color_for_proportion(linear, 0.25);
    EXPECT_EQ(gradientOf(linear)->gradient.getNumColours(), 3);
    // Stops are ordered by position, so the new one lands at index 1, between those at 0 and 1. It
    // carries the colour found half way, not the one the ramp had at 0.25.
    EXPECT_NEAR(gradientOf(linear)->gradient.getColourPosition(1), 0.25, 1e-6);
    EXPECT_EQ(gradientOf(linear)->gradient.getColour(1), middle);
    // Reference counting: one more reference, two destroys; null is ignored.
    EXPECT_EQ(jgraphics_pattern_reference(solid), solid);
    jgraphics_pattern_destroy(solid);
    // Created with 1, raised to 2 by the reference call, back to 1 after one destroy; the loop
    // below gives up the last one.
    EXPECT_EQ(solid->refcount, 1);
    jgraphics_pattern_destroy(nullptr);
    for (auto* p : {solid, image, linear, radial}) jgraphics_pattern_destroy(p);
    // Destroying the surface pattern has released its hold on the surface, which leaves only the
    // reference dropped on the next line.
    EXPECT_EQ(s->refcount, 1);
    jgraphics_surface_destroy(s);
}

TEST(JGraphicsPattern, MatrixCallsAndNullPatterns) {
    t_jpattern* p = jgraphics_pattern_create_linear(0, 0, 1, 0);
    t_jmatrix m{2, 0, 0, 2, 0, 0};
    jgraphics_pattern_set_matrix(p, &m);
    jgraphics_pattern_translate(p, 5, 5);
    jgraphics_pattern_get_matrix(p, &m);
    EXPECT_EQ(m.xx, 2);
    // The move is applied after the matrix already there: x0 is 5, where the other order would
    // give 2 * 5 = 10.
    EXPECT_EQ(m.x0, 5);
    EXPECT_EQ(m.y0, 5);
    jgraphics_pattern_scale(p, 2, 3);
    jgraphics_pattern_get_matrix(p, &m);
    // Scaling also comes after what is there, so it multiplies the offset too: x0 goes from 5 to
    // 10, and yy from 2 to 2 * 3 = 6.
    EXPECT_EQ(m.x0, 10);
    EXPECT_EQ(m.yy, 6);
    jgraphics_pattern_identity_matrix(p);
    jgraphics_pattern_get_matrix(p, &m);
    EXPECT_EQ(m.xx, 1);
    EXPECT_EQ(m.x0, 0);
    // The calls with a null pattern must simply return; reaching the end of the test is the check,
    // apart from the surface query, which answers null.
    jgraphics_pattern_translate(nullptr, 1, 1);
    jgraphics_pattern_scale(nullptr, 1, 1);
    jgraphics_pattern_rotate(nullptr, 1);
    jgraphics_pattern_identity_matrix(nullptr);
    EXPECT_EQ(jgraphics_pattern_get_surface(nullptr), nullptr);
    jgraphics_pattern_destroy(p);
}

TEST(JGraphicsPattern, LinearGradientPaintsAlongItsAxisAndFollowsItsMatrix) {
    Canvas c(20, 2);
    t_jpattern* p = jgraphics_pattern_create_linear(0, 0, 10, 0);
    jgraphics_pattern_add_color_stop_rgba(p, 0, 1, 0, 0, 1);
    jgraphics_pattern_add_color_stop_rgba(p, 1, 0, 0, 1, 1);
    jgraphics_set_source(c.g, p);
    jgraphics_paint(c.g);
    // Pixel 0 has its centre at 0.5, 5% along the ramp, so red is a little under 255; the
    // threshold leaves room for that. Pixel 9 mirrors it at the blue end.
    EXPECT_GT(c.at(0, 0).r, 230);
    EXPECT_GT(c.at(9, 0).b, 230);
    EXPECT_EQ(c.at(15, 0).b, 255);   // past the end: the last colour
    // The pattern matrix maps user to pattern space: translating it by -10 moves the ramp right by 10.
    jgraphics_pattern_translate(p, -10, 0);
    // The source is taken out and set again so that the context starts afresh with the changed
    // matrix. The test does not cover a matrix changed while its pattern stays the current source.
    jgraphics_set_source(c.g, nullptr);
    jgraphics_set_source(c.g, p);
    jgraphics_paint(c.g);
    // Column 5 maps to -5 in pattern space, before the start of the ramp, and so shows the first
    // colour unmixed. Columns 10 and 19 map to 0 and 9, the two ends checked before the move.
    EXPECT_EQ(c.at(5, 0).r, 255);
    EXPECT_GT(c.at(10, 0).r, 230);
    EXPECT_GT(c.at(19, 0).b, 230);
    jgraphics_pattern_destroy(p);
}

TEST(JGraphicsLines, SettingsRoundTrip) {
    Canvas c(2, 2);
    // Every expected value differs from the starting 0 checked in the loop, so a setter that did
    // nothing would be caught.
    const struct { void (*set)(t_jgraphics*, long); long (*get)(t_jgraphics*); long value; } cases[] = {
        {jgraphics_set_line_cap, jgraphics_get_line_cap, 2},
        {jgraphics_set_line_join, jgraphics_get_line_join, 1},
        {jgraphics_set_fill_rule, jgraphics_get_fill_rule, 1},
    };
    for (auto& k : cases) {
        EXPECT_EQ(k.get(c.g), 0);
        k.set(c.g, k.value);
        EXPECT_EQ(k.get(c.g), k.value);
    }
    jgraphics_set_line_width(c.g, 2.5);
    EXPECT_EQ(jgraphics_get_line_width(c.g), 2.5);
}

TEST(JGraphicsLines, FillRuleDecidesNestedShapes) {
    for (long rule : {0L, 1L}) {
        Canvas c(12, 12);
        jgraphics_set_fill_rule(c.g, rule);
        jgraphics_rectangle(c.g, 0, 0, 12, 12);
        jgraphics_rectangle(c.g, 4, 4, 4, 4);
        jgraphics_fill(c.g);
        EXPECT_EQ(c.alpha(1, 1), 255);
        // The inner square is covered twice by rectangles running the same way round. Rule 0
        // counts a winding of 2 as inside; rule 1 goes by odd and even, and 2 is even, so a hole
        // is left.
        EXPECT_EQ(c.alpha(6, 6), rule == 0 ? 255 : 0) << rule;
    }
}

TEST(JGraphicsLines, StrokeWidthFollowsBothTransforms) {
    // lo and hi are the first and last opaque rows. With either factor at 2, the centre moves to y
    // = 20 and the thickness grows to 4, covering 18 to 22, which is rows 18 to 21.
    const struct { double zoom, userscale, width; int lo, hi; } cases[] = {
        {1, 1, 2, 9, 10},   // rows 9 and 10 around y = 10
        {2, 1, 2, 18, 21},  // zoom doubles the thickness
        {1, 2, 2, 18, 21},  // so does the user transform
    };
    for (auto& k : cases) {
        t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 60, 40);
        t_jgraphics* g = jgraphics_create_zoomed(s, k.zoom);
        jgraphics_scale(g, k.userscale, k.userscale);
        jgraphics_set_line_width(g, k.width);
        jgraphics_move_to(g, 1, 10);
        jgraphics_line_to(g, 20, 10);
        jgraphics_stroke(g);
        // Column 10 lies on the line in every case: it runs from 1 to 20 at factor 1 and from 2 to
        // 40 at factor 2.
        const int x = 10;
        EXPECT_EQ(alphaAt(s, x, k.lo), 255) << k.zoom << " " << k.userscale;
        EXPECT_EQ(alphaAt(s, x, k.hi), 255);
        EXPECT_EQ(alphaAt(s, x, k.lo - 1), 0);
        EXPECT_EQ(alphaAt(s, x, k.hi + 1), 0);
        // Stroking uses up the path, so the next shape starts from nothing.
        EXPECT_TRUE(g->path.isEmpty());
        jgraphics_destroy(g);
        jgraphics_surface_destroy(s);
    }
}

TEST(JGraphicsLines, DashesScaleWithTheUserTransform) {
    Canvas c(64, 16);
    double dashes[] = {4, 4};
    jgraphics_set_dash(c.g, dashes, 2, 1.5);
    EXPECT_EQ(c.g->state->dashcount, 2);
    EXPECT_EQ(c.g->state->dashoffset, 1.5);
    // The dashes were set before this scale and still grow with it, so their lengths are kept in
    // user units and converted when the line is stroked.
    jgraphics_scale(c.g, 2, 2);
    jgraphics_set_line_width(c.g, 2);
    jgraphics_move_to(c.g, 0, 2);
    jgraphics_line_to(c.g, 30, 2);
    jgraphics_stroke(c.g);
    // In pixels: 8 on, 8 off, 4 thick around y = 4; the offset takes no part.
    const struct { int x, y, a; } cases[] = {
        {1, 4, 255}, {6, 4, 255}, {9, 4, 0}, {14, 4, 0}, {17, 4, 255}, {22, 4, 255}, {25, 4, 0},
        {4, 2, 255}, {4, 5, 255}, {4, 1, 0}, {4, 6, 0},
    };
    // The point (6, 4) settles the offset: shifted by 1.5 units, or 3 pixels, the first dash would
    // end at 5 and this pixel would be empty.
    for (auto& k : cases) EXPECT_EQ(c.alpha(k.x, k.y), k.a) << k.x << "," << k.y;
    // Count 0 makes lines solid again; a pattern of zero lengths draws nothing and ends.
    jgraphics_set_dash(c.g, nullptr, 0, 0);
    EXPECT_EQ(c.g->state->dashcount, 0);
    double zeros[] = {0, 0};
    jgraphics_set_dash(c.g, zeros, 2, 0);
    jgraphics_move_to(c.g, 0, 6);
    jgraphics_line_to(c.g, 30, 6);
    jgraphics_stroke(c.g);
    // The second line is centred on pixel row 12 and would cover rows 10 to 13, clear of the first
    // line's rows 2 to 5, so any alpha here could only come from the zero-length dashes.
    EXPECT_EQ(c.alpha(4, 12), 0);
}

TEST(JGraphicsLines, DashesSurviveSaveAndRestoreAsCopies) {
    Canvas c(2, 2);
    double dashes[] = {3, 1, 2};
    jgraphics_set_dash(c.g, dashes, 3, 0);
    jgraphics_save(c.g);
    // The settings are overwritten between save and restore with a count of 1. If the saved state
    // shared its dash list with the current one, this change would show after the restore.
    jgraphics_set_dash(c.g, dashes, 1, 0);
    jgraphics_restore(c.g);
    // This has to stop the test on failure, since the next line reads the third entry. The lengths
    // are kept as floats, hence 2.0f.
    ASSERT_EQ(c.g->state->dashcount, 3);
    EXPECT_EQ(c.g->state->dashes[2], 2.0f);
}

TEST(JGraphicsClip, TruncatesToWholePixels) {
    // first and last are the columns left open, both included: last is first plus the whole width
    // minus 1. For x = 0.2 and w = 2.9 that is 0 + 2 - 1 = 1, where rounding outwards would have
    // reached column 3.
    const struct { double x, y, w, h; int first, last; } cases[] = {
        {1.7, 0, 5, 5, 1, 5},     // origin 1, width trunc(6.7 - 1.7) = 5
        {2.0, 0, 3.9, 5, 2, 4},   // width truncated to 3
        {0.2, 0, 2.9, 5, 0, 1},   // width trunc(3.1 - 0.2) = 2
    };
    for (auto& k : cases) {
        Canvas c(10, 6);
        jgraphics_clip(c.g, k.x, k.y, k.w, k.h);
        jgraphics_set_source_rgb(c.g, 0, 1, 0);
        jgraphics_paint(c.g);
        for (int x = 0; x < 10; ++x) EXPECT_EQ(c.alpha(x, 2), (x >= k.first && x <= k.last) ? 255 : 0) << k.x << " col " << x;
        EXPECT_TRUE(c.g->path.isEmpty());
    }
}

TEST(JGraphicsClip, UnbalancedSavesAreUndoneWhenTheContextGoes) {
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 8, 8);
    t_jgraphics* g = jgraphics_create(s);
    // Neither this save nor the clip after it is undone by hand. The second context draws on the
    // same surface, so a clip left behind would keep its paint to the single pixel (0, 0) and (5,
    // 5) would stay empty.
    jgraphics_save(g);
    jgraphics_clip(g, 0, 0, 1, 1);
    jgraphics_destroy(g);
    g = jgraphics_create(s);
    jgraphics_set_source_rgb(g, 1, 0, 0);
    jgraphics_paint(g);
    EXPECT_EQ(alphaAt(s, 5, 5), 255);
    jgraphics_destroy(g);
    jgraphics_surface_destroy(s);
}

TEST(JGraphicsFillSpec, GradientAngleTable) {
    const t_jrgba c1{1, 0, 0, 1}, c2{0, 0, 1, 1};
    const t_rect r{7, 9, 100, 50};   // x and y are not added
    // The box is 100 by 50 with its centre at (50, 25). Angle 0 runs from left to right and 90
    // from bottom to top, as y grows downwards; 450 wraps round to 90.
    const struct { double angle; float x1, y1, x2, y2; } cases[] = {
        {0, 0, 25, 100, 25}, {90, 50, 50, 50, 0}, {270, 50, 0, 50, 50}, {180, 100, 25, 0, 25}, {450, 50, 50, 50, 0},
    };
    for (auto& k : cases) {
        t_jpattern* p = nullptr;
        // The new pattern comes back through the last argument and belongs to the caller, who
        // destroys it at the end of each pass.
        jgraphics_gradient_setup(&c1, &c2, &r, 0.5, k.angle, &p);
        ASSERT_NE(p, nullptr);
        auto& gr = gradientOf(p)->gradient;
        EXPECT_NEAR(gr.point1.x, k.x1, 1e-3) << k.angle;
        EXPECT_NEAR(gr.point1.y, k.y1, 1e-3) << k.angle;
        EXPECT_NEAR(gr.point2.x, k.x2, 1e-3) << k.angle;
        EXPECT_NEAR(gr.point2.y, k.y2, 1e-3) << k.angle;
        // A proportion of exactly 0.5 adds no stop, because the midpoint colour is already there.
        EXPECT_EQ(gr.getNumColours(), 2);
        jgraphics_pattern_destroy(p);
    }
}

TEST(JGraphicsFillSpec, ProportionAddsTheMidpointColour) {
    const t_jrgba c1{1, 0, 0, 1}, c2{0, 0, 1, 1};
    const t_rect r{0, 0, 10, 10};
    // Clamped to 0..1; a stop at 0 takes the place of the first colour.
    const struct { double proportion; int stops; double at; } cases[] = {{0.2, 3, 0.2}, {0.5, 2, -1}, {1.7, 3, 1.0}, {-1, 2, 0}};
    // A proportion of 1.7 becomes 1 and adds a third stop beside the last colour; -1 becomes 0 and
    // replaces the first, leaving two. An "at" of -1 means that no stop was added and skips the
    // search.
    for (auto& k : cases) {
        t_jpattern* p = nullptr;
        jgraphics_gradient_with_points(&c1, &c2, &r, 0, 0, 1, 1, k.proportion, &p);
        auto& gr = gradientOf(p)->gradient;
        EXPECT_EQ(gr.getNumColours(), k.stops) << k.proportion;
        if (k.at >= 0) {
            // Stops are kept in order: find the added one by its colour.
            bool found = false;
            juce::Colour mid = juce_color_from_doubles(0.5, 0, 0.5, 1);
            // Red alone is enough to tell the added stop: the end colours have 255 and 0, the
            // midpoint about 128. One step of difference is allowed for rounding.
            for (int i = 0; i < gr.getNumColours(); ++i)
                if (std::abs(gr.getColourPosition(i) - k.at) < 1e-6 && std::abs(gr.getColour(i).getRed() - mid.getRed()) <= 1) found = true;
            EXPECT_TRUE(found) << k.proportion;
        }
        // The end points are given as fractions of the rectangle, so (1, 1) becomes (10, 10).
        EXPECT_EQ(gr.point2, juce::Point<float>(10, 10));
        jgraphics_pattern_destroy(p);
    }
}

TEST(JGraphicsFillSpec, FromFillSpecSetsTheSource) {
    Canvas c(10, 10);
    t_fillspec solid{};
    solid.solid = t_jrgba{0, 1, 0, 1};
    // A solid description needs no rectangle and yields no pattern to release, so null goes in and
    // null comes back, yet the source has been set.
    EXPECT_EQ(jgraphics_setfill_fromfillspec(c.g, &solid, nullptr), nullptr);
    jgraphics_paint(c.g);
    EXPECT_EQ(c.at(5, 5).g, 255);

    t_fillspec grad{};
    grad.gradient = 1;
    grad.angle = 0;
    grad.proportion = 0.5;
    grad.color1 = t_jrgba{1, 1, 1, 0.5};
    grad.color2 = t_jrgba{0, 0, 0, 1};   // replaced by the autogradient colour
    grad.autogradient = 0.5;
    t_rect r{0, 0, 10, 10};
    t_jpattern* p = jgraphics_setfill_fromfillspec(c.g, &grad, &r);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(c.g->state->source, p);
    // One reference is held by the context as its source and one by the caller, so the caller must
    // destroy the returned pattern even though it is in use.
    EXPECT_EQ(p->refcount, 2);
    auto& gr = gradientOf(p)->gradient;
    // The second colour is derived from color1: white at alpha 0.5 turns to mid grey with its
    // alpha unchanged. The black in color2 plays no part.
    EXPECT_EQ(gr.getColour(1), juce_color_from_doubles(0.5, 0.5, 0.5, 0.5));
    jgraphics_pattern_destroy(p);

    grad.usepoints = 1;
    grad.pt1x = 0, grad.pt1y = 0, grad.pt2x = 0, grad.pt2y = 1;
    p = jgraphics_setfill_fromfillspec(c.g, &grad, &r);
    // The points now take precedence over the angle: (0, 1) of a 10 by 10 box is (0, 10), while
    // angle 0 would have ended at the right edge.
    EXPECT_EQ(gradientOf(p)->gradient.point2, juce::Point<float>(0, 10));
    jgraphics_pattern_destroy(p);
}

TEST(JGraphicsFillSpec, ToolkitFillTypes) {
    t_fillspec fill{};
    fill.solid = t_jrgba{1, 0, 0, 1};
    juce::FillType f;
    jgraphics_filltype_from_fillspec(&fill, 5, 5, 10, 10, &f);
    EXPECT_TRUE(f.isColour());
    EXPECT_EQ(f.colour, juce::Colour(0xffff0000));

    fill.gradient = 1;
    fill.usepoints = 1;
    fill.pt1x = 0, fill.pt1y = 0, fill.pt2x = 1, fill.pt2y = 0.5;
    fill.proportion = 0.3;
    fill.color1 = t_jrgba{1, 0, 0, 1};
    fill.color2 = t_jrgba{0, 0, 1, 1};
    fill.autogradient = 0.5;   // not applied here
    jgraphics_filltype_from_fillspec(&fill, 5, 6, 10, 20, &f);
    ASSERT_TRUE(f.isGradient());
    EXPECT_EQ(f.gradient->point1, juce::Point<float>(5, 6));
    // Here the box's position is added to the points: 5 + 1 * 10 = 15 and 6 + 0.5 * 20 = 16.
    EXPECT_EQ(f.gradient->point2, juce::Point<float>(15, 16));
    // The proportion of 0.3 differs from 0.5, so a midpoint stop joins the two end colours, and
    // color2 moves to index 2.
    ASSERT_EQ(f.gradient->getNumColours(), 3);
    EXPECT_EQ(f.gradient->getColour(2), juce::Colour(0xff0000ff));
}

TEST(JGraphicsRobustness, BadNumbersDrawNothingAndReturn) {
    const double nan = std::nan(""), inf = INFINITY;
    // Besides values that are not finite, the table has pairs that go wrong only together, as -inf
    // + inf is not a number, and a size that is finite but far beyond any surface.
    const struct { double x, y, w, h; } shapes[] = {{nan, 0, 4, 4}, {0, inf, 4, 4}, {0, 0, nan, 4}, {-inf, 0, inf, 4}, {0, 0, 1e30, 1e30}};
    for (auto& k : shapes) {
        Canvas c(8, 8);
        jgraphics_rectangle(c.g, k.x, k.y, k.w, k.h);
        jgraphics_ellipse(c.g, k.x, k.y, k.w, k.h);
        // The path is preserved here so that the stroke gets the same shapes; the stroke then
        // empties it.
        jgraphics_fill_preserve(c.g);
        jgraphics_stroke(c.g);
        jgraphics_rectangle_fill_fast(c.g, k.x, k.y, k.w, k.h);
        jgraphics_line_draw_fast(c.g, k.x, k.y, k.w, k.h, 1);
        EXPECT_TRUE(c.g->path.isEmpty());
    }
    // A line reaching far past the surface, or far too wide, draws what of it lies on the
    // surface, and only that.
    const struct {
        double x1, y1, x2, y2, w;
        int covered, above;   // pixels with coverage: all of them, and in the rows above y 3
    } far[] = {{0, 4, 1e30, 4, 2, 16, 0}, {-1e30, 4, 1e30, 4, 2, 16, 0}, {1e30, -1e30, 1e30, 1e30, 2, 0, 0},
               {-1e20, 4, 1e20, 4, 1e30, 64, 24}};
    for (auto& k : far) {
        Canvas c(8, 8);
        jgraphics_set_source_rgba(c.g, 0, 0, 0, 1);
        jgraphics_line_draw_fast(c.g, k.x1, k.y1, k.x2, k.y2, k.w);
        EXPECT_EQ(c.covered(0, 0, 8, 8), k.covered) << k.x1 << " " << k.x2 << " " << k.w;
        EXPECT_EQ(c.covered(0, 0, 8, 3), k.above) << k.x1 << " " << k.x2 << " " << k.w;
    }
    // A bad point is left out; the rest of the path stays usable.
    Canvas c0(8, 8);
    jgraphics_move_to(c0.g, 0, 0);
    jgraphics_line_to(c0.g, nan, 3);
    // A single bad control point drops the whole curve, not just that point.
    jgraphics_curve_to(c0.g, 1, 1, inf, 2, 3, 3);
    jgraphics_arc(c0.g, 4, 4, nan, 0, 1);
    jgraphics_rectangle(c0.g, 2, 2, 4, 4);
    EXPECT_TRUE(c0.g->path.getBounds().isFinite());
    jgraphics_fill(c0.g);
    EXPECT_EQ(c0.alpha(4, 4), 255);
    // An arc under a zero scale leaves the path drawn so far as it was.
    Canvas z(8, 8);
    // The rectangle is added before the zero scale, so its points are already transformed and the
    // scale cannot flatten them.
    jgraphics_rectangle(z.g, 1, 1, 3, 3);
    jgraphics_save(z.g);
    jgraphics_scale(z.g, 0, 1);
    jgraphics_arc(z.g, 2, 2, 1, 0, 3);
    jgraphics_restore(z.g);
    // The path is not part of what save and restore cover: it outlives the restore, with the
    // rectangle's bounds neither stretched nor lost.
    EXPECT_EQ(z.g->path.getBounds(), juce::Rectangle<float>(1, 1, 3, 3));

    // Dash lengths far below a pixel: the line is drawn solid instead of in a billion pieces.
    Canvas c(40, 8);
    double tiny[] = {1e-7, 1e-7};
    jgraphics_set_dash(c.g, tiny, 2, 0);
    jgraphics_set_line_width(c.g, 2);
    jgraphics_move_to(c.g, 2, 4);
    jgraphics_line_to(c.g, 38, 4);
    jgraphics_stroke(c.g);
    EXPECT_EQ(c.alpha(20, 4), 255);
    // Hatching finer than anything that can be seen ends at once, and leaves the context
    // as it found it: the line width and transform of the drawing that follows hold.
    for (double spacing : {1e-12, 1e-4}) {
        SCOPED_TRACE(spacing);
        Canvas after(40, 8);
        jgraphics_set_line_width(after.g, 2);
        jgraphics_diagonal_line_fill(after.g, spacing, 0, 0, 40, 8);
        EXPECT_EQ(jgraphics_get_line_width(after.g), 2);
        t_jmatrix m;
        // The matrix is checked as well as the width, because a scale left behind would thicken
        // the next line even with the width put back.
        jgraphics_get_matrix(after.g, &m);
        EXPECT_EQ(m.xx, 1);
        EXPECT_EQ(m.yy, 1);
        jgraphics_set_source_rgb(after.g, 0, 0, 0);
        jgraphics_move_to(after.g, 2, 4);
        jgraphics_line_to(after.g, 38, 4);
        jgraphics_stroke(after.g);
        EXPECT_EQ(after.alpha(20, 4), 255);
        // The line covers y 3 to 5, so row 1 must stay clear.
        EXPECT_EQ(after.alpha(20, 1), 0) << "a line drawn 2 wide, not 40 times wider";
    }
}

TEST(JGraphicsLines, StrokingAClosedShapeLeavesItsInsideEmpty) {
    for (double oval : {0.0, 8.0}) {
        Canvas c(40, 30);
        jgraphics_rectangle_rounded(c.g, 5, 5, 30, 20, oval, oval);
        jgraphics_set_line_width(c.g, 2);
        jgraphics_stroke(c.g);
        EXPECT_EQ(c.alpha(20, 15), 0) << oval;
        EXPECT_EQ(c.alpha(20, 5), 255) << oval;    // top edge, 4..6
        // The shape's lower edge is at 5 + 20 = 25, and half of the width of 2 falls on either
        // side.
        EXPECT_EQ(c.alpha(20, 24), 255) << oval;   // bottom edge, 24..26
        EXPECT_EQ(c.alpha(20, 2), 0) << oval;
    }
}

TEST(JGraphicsPaint, OpaquePaintKeepsToClipAndOrigin) {
    // Opaque, translucent and image sources must all respect the clip and the device offset alike.
    for (int kind = 0; kind < 3; ++kind) {
        t_jsurface* s = jgraphics_image_surface_create(0, 16, 12);
        // The offset is set before the context is created and changed after, so the paint has to
        // follow the value in force when it draws.
        jgraphics_surface_set_device_offset(s, 2, 1);
        t_jgraphics* g = jgraphics_create(s);
        ASSERT_NE(kelgfx::graphicsOf(s), nullptr);
        jgraphics_surface_set_device_offset(s, 3, 2);   // moved again once the drawing object exists
        jgraphics_save(g);
        // With the offset of (3, 2), the clip's corner (1, 1) lands on pixel (4, 3); 4 by 3 pixels
        // further on it ends before column 8 and row 6.
        jgraphics_clip(g, 1, 1, 4, 3);   // pixels (4, 3)..(8, 6)
        t_jsurface* img = nullptr;
        if (kind == 0) jgraphics_set_source_rgb(g, 1, 0, 0);
        if (kind == 1) jgraphics_set_source_rgba(g, 1, 0, 0, 0.5);
        if (kind == 2) {
            // A single red pixel is enough, as an image source tiles and so covers the whole clip.
            img = jgraphics_image_surface_create(0, 1, 1);
            img->image.setPixelAt(0, 0, juce::Colours::red);
            jgraphics_set_source_surface(g, img, 0, 0);
        }
        jgraphics_paint(g);
        jgraphics_restore(g);
        const int full = kind == 1 ? 128 : 255;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool inside = x >= 4 && x < 8 && y >= 3 && y < 6;
                EXPECT_NEAR(alphaAt(s, x, y), inside ? full : 0, 1) << kind << " at " << x << "," << y;
            }
        // After the restore the whole surface is open again.
        jgraphics_set_source_rgb(g, 0, 0, 1);
        jgraphics_paint(g);
        // Pixel (0, 0) lies left of and above the offset origin, so a paint must also reach
        // negative user coordinates.
        EXPECT_EQ(s->image.getPixelAt(0, 0), juce::Colours::blue);
        EXPECT_EQ(s->image.getPixelAt(15, 11), juce::Colours::blue);
        jgraphics_destroy(g);
        // For the two colour sources img is still null, which this call has to accept.
        jgraphics_surface_destroy(img);
        jgraphics_surface_destroy(s);
    }
}

TEST(JGraphicsPaint, OwnSurfacesPaintExactlyAsTheToolkitDoes) {
    // The same drawing through a surface's own drawing object and through a handed-over
    // toolkit Graphics (which takes the toolkit's own route) must give the same pixels.
    auto draw = [](t_jgraphics* g) {
        jgraphics_set_source_rgba(g, 0.8, 0.3, 0.1, 0.7);
        jgraphics_rectangle_rounded(g, 3.3, 2.6, 40, 17, 9, 6);
        // The path is kept so that the stroke below follows the outline just filled, with a new
        // colour on top.
        jgraphics_fill_preserve_with_alpha(g, 0.8);
        jgraphics_set_source_rgb(g, 0.1, 0.2, 0.9);
        jgraphics_set_line_width(g, 1.5);
        jgraphics_stroke(g);
        // The smaller ellipse lies wholly inside the larger one, so under this rule the fill
        // leaves a ring.
        jgraphics_set_fill_rule(g, 1);
        jgraphics_ellipse(g, 20, 10, 30, 25);
        jgraphics_ellipse(g, 28, 16, 12, 10);
        jgraphics_fill(g);
        double dash[] = {3, 2};
        jgraphics_set_dash(g, dash, 2, 0);
        jgraphics_arc(g, 30, 30, 12, 0.3, 4);
        jgraphics_stroke(g);
    };
    // At 1.5 the shapes fall differently between the pixels, which tests the soft edges and the
    // scaled line width as well.
    for (double zoom : {1.0, 1.5}) {
        t_jsurface* own = jgraphics_image_surface_create(0, 64, 48);
        jgraphics_surface_set_device_offset(own, 1, 2);
        t_jgraphics* g = jgraphics_create_zoomed(own, zoom);
        draw(g);
        jgraphics_destroy(g);
        juce::Image other(juce::Image::ARGB, 64, 48, true, juce::SoftwareImageType());
        {
            // The inner block ends the toolkit's Graphics before the pixels are compared. Its
            // origin and base transform repeat the offset and zoom of the surface above; both
            // sides must agree for an exact match.
            juce::Graphics gr(other);
            gr.setOrigin(1, 2);
            auto base = juce::AffineTransform::scale((float)zoom);
            t_jgraphics* h = jgraphics_create_internal(&gr, &base, 64, 48);
            draw(h);
            jgraphics_destroy(h);
        }
        int differing = 0, inked = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                inked += other.getPixelAt(x, y).getAlpha() > 0;
                differing += own->image.getPixelAt(x, y) != other.getPixelAt(x, y);
            }
        // Two blank images would also be equal, so enough pixels must have been drawn for the next
        // check to mean something.
        EXPECT_GT(inked, 500) << zoom;
        EXPECT_EQ(differing, 0) << zoom;
        jgraphics_surface_destroy(own);
    }
}

// A recorder on a wrapper surface: solid fills and strokes go straight into its image as the
// toolkit would draw them and are kept, so that drawing the kept fills at another place
// shows the same pixels moved; anything else spoils the record but is still drawn.
TEST(JGraphicsFillRecorder, KeptFillsRedrawTheSameAndOtherDrawingSpoilsThem) {
    auto solid = [](t_jgraphics* g) {
        jgraphics_set_source_rgba(g, 0.8, 0.2, 0.1, 1);
        // The left edge at 4.5 cuts through a pixel column, so partly covered pixels have to match
        // too.
        jgraphics_rectangle(g, 4.5, 3, 20, 11);
        jgraphics_fill(g);
    };
    auto strokes = [](t_jgraphics* g) {
        jgraphics_set_source_rgba(g, 0.1, 0.3, 0.9, 0.6);
        jgraphics_set_line_width(g, 3.5);
        jgraphics_move_to(g, 2, 30);
        jgraphics_curve_to(g, 10, 0, 30, 40, 50, 8);
        jgraphics_stroke(g);
        jgraphics_set_source_rgba(g, 0, 0, 0, 1);
        jgraphics_ellipse(g, 30, 20, 9, 9);
        jgraphics_fill(g);
    };
    auto gradient = [](t_jgraphics* g) {
        t_jpattern* p = jgraphics_pattern_create_linear(0, 0, 40, 0);
        jgraphics_pattern_add_color_stop_rgba(p, 0, 1, 0, 0, 1);
        jgraphics_pattern_add_color_stop_rgba(p, 1, 0, 0, 1, 1);
        jgraphics_set_source(g, p);
        // The source holds its own reference, so the pattern can be given up before the fill that
        // uses it.
        jgraphics_pattern_destroy(p);
        jgraphics_rectangle(g, 2, 2, 40, 20);
        jgraphics_fill(g);
    };
    auto clipped = [&](t_jgraphics* g) {
        jgraphics_clip(g, 0, 0, 12, 40);
        solid(g);
    };
    auto painted = [&](t_jgraphics* g) {
        solid(g);
        jgraphics_set_source_rgba(g, 0, 1, 0, 0.25);
        jgraphics_paint(g);
    };
    // fills counts what was kept even when the record is spoiled: in the last case the solid fill
    // is recorded first, and the paint after it spoils the record without removing that fill.
    struct Case {
        const char* what;
        std::function<void(t_jgraphics*)> draw;
        bool spoiled;
        size_t fills;
    } cases[] = {
        {"a solid fill", solid, false, 1},
        {"strokes and a fill with alpha", strokes, false, 2},
        {"a gradient fill", gradient, true, 0},
        {"a fill after a clip", clipped, true, 0},
        {"a paint after a fill", painted, true, 1},
    };
    const juce::Point<int> origin(3, 4), moved(13, 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        juce::Image recorded(juce::Image::ARGB, 64, 56, true, juce::SoftwareImageType());
        // A plain copy of a juce::Image shares its pixels, so the comparison image needs
        // createCopy. The recorder's image below relies on that sharing: what it draws appears in
        // recorded.
        juce::Image toolkit = recorded.createCopy();
        kelgfx::FillRecorder r;
        r.image = recorded;
        r.origin = origin;
        r.clip = recorded.getBounds();
        auto drawInto = [&](juce::Image& image, kelgfx::FillRecorder* recorder) {
            juce::Graphics gr(image);
            gr.setOrigin(origin);
            t_jgraphics* g = jgraphics_create_internal(&gr, nullptr, 64, 56);
            // The recorder hangs on the context's target surface and is taken off again before the
            // context is destroyed, so no pointer to this test's local object stays behind.
            jgraphics_get_target(g)->recorder = recorder;
            c.draw(g);
            jgraphics_get_target(g)->recorder = nullptr;
            jgraphics_destroy(g);
        };
        drawInto(recorded, &r);
        drawInto(toolkit, nullptr);
        EXPECT_EQ(r.spoiled, c.spoiled);
        EXPECT_EQ(r.fills.size(), c.fills);
        int inked = 0, differing = 0;
        for (int y = 0; y < 56; y++)
            for (int x = 0; x < 64; x++) {
                inked += toolkit.getPixelAt(x, y).getAlpha() > 0;
                differing += recorded.getPixelAt(x, y) != toolkit.getPixelAt(x, y);
            }
        EXPECT_GT(inked, 50);
        EXPECT_EQ(differing, 0) << "drawn with the recorder unlike the toolkit";
        // A spoiled record lacks part of the drawing, so redrawing from it could not match.
        if (c.spoiled) continue;
        // Put down again elsewhere, and clipped to the image below row 18.
        juce::Image again(juce::Image::ARGB, 64, 56, true, juce::SoftwareImageType());
        const juce::Rectangle<int> clip(0, 18, 64, 38);
        kelgfx::drawFills(r.fills.data(), r.fills.size(), again, moved, clip);
        int shown = 0;
        differing = 0;
        for (int y = 0; y < 56; y++)
            for (int x = 0; x < 64; x++) {
                // Each pixel is traced back to where it was first drawn: (20, 20) less (13, 11)
                // plus (3, 4) is (10, 13) in the recorded image.
                const juce::Point<int> from = juce::Point<int>(x, y) - moved + origin;
                const bool inside = clip.contains(x, y) && recorded.getBounds().contains(from);
                // Outside the clip, or where the source would lie off the recorded image, the
                // pixel must be fully transparent, so drawing beyond the clip counts as a
                // difference.
                const juce::Colour want = inside ? recorded.getPixelAt(from.x, from.y) : juce::Colour();
                shown += inside && want.getAlpha() > 0;
                differing += again.getPixelAt(x, y) != want;
            }
        // The move and the clip could hide the whole drawing, and an empty result would match
        // trivially; this makes sure that something was compared.
        EXPECT_GT(shown, 20);
        EXPECT_EQ(differing, 0) << "the kept fills drawn elsewhere differ";
    }
}

TEST(JPatternRadial, ConcentricCirclesSpreadTheStopsBetweenTheirRadii) {
    gfxtest::Canvas c(100, 100);
    // Stops from the inner circle (radius 20) to the outer one (radius 40).
    t_jpattern* p = jgraphics_pattern_create_radial(50, 50, 20, 50, 50, 40);
    jgraphics_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 1);
    jgraphics_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 1);
    jgraphics_set_source(c.g, p);
    jgraphics_paint(c.g);
    jgraphics_pattern_destroy(p);
    EXPECT_GT(c.at(50, 50).r, 250) << "inside the inner circle: the first colour";
    EXPECT_GT(c.at(60, 50).r, 250);
    // Column 80 is 30 from the centre, and (30 - 20) / (40 - 20) is 0.5, so white to black gives
    // about 128. Measured from the centre instead of the inner circle, 30 / 40 would give about
    // 64.
    EXPECT_NEAR(c.at(80, 50).r, 128, 12) << "half way between the circles";
    EXPECT_LT(c.at(95, 50).r, 5) << "outside the outer circle: the last colour";
}
