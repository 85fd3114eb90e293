// Contexts: state stack, transforms, matrices, rounding, groups, legacy settings.
#include "graphics_fixture.h"

#include <cmath>

#include "tests/support/post_capture.h"

using namespace gfxtest;

static constexpr double kPi = 3.14159265358979323846;

TEST(JGraphicsRound, HalvesGoUpEverythingElseToNearest) {
    // The rule is floor(x + 0.5): -2.5 gives floor(-2) = -2 and -3.6 gives floor(-3.1) = -4.
    // std::lround would turn -2.5 into -3, so it cannot stand in here.
    const struct { double in; long out; } cases[] = {
        {2.5, 3}, {-2.5, -2}, {0.5, 1}, {-0.5, 0}, {1.4999, 1}, {1.5, 2}, {3.5, 4}, {-3.5, -3}, {-3.6, -4}, {0, 0}, {1e6 + 0.5, 1000001},
    };
    for (auto& c : cases) EXPECT_EQ(jgraphics_round(c.in), c.out) << c.in;
}

TEST(JGraphicsState, RestoreWithoutSaveChangesNothing) {
    Canvas c(4, 4);
    jgraphics_set_line_width(c.g, 3);
    // Nothing was saved, so this must leave the one state in place; the getter below still has to
    // read from it.
    jgraphics_restore(c.g);
    EXPECT_EQ(jgraphics_get_line_width(c.g), 3);
}

TEST(JGraphicsState, SaveRestoreBringsBackSettingsButNotThePath) {
    Canvas c(4, 4);
    jgraphics_move_to(c.g, 1, 1);
    jgraphics_line_to(c.g, 3, 1);
    jgraphics_save(c.g);
    jgraphics_set_line_width(c.g, 5);
    jgraphics_set_line_cap(c.g, 2);
    jgraphics_translate(c.g, 10, 10);
    // The path is kept in target coordinates and outside the saved state, so this point outlives
    // the restore along with the two before it.
    jgraphics_line_to(c.g, 0, 0);   // lands at (10, 10) in target coordinates
    jgraphics_restore(c.g);
    EXPECT_EQ(jgraphics_get_line_width(c.g), 1);
    EXPECT_EQ(jgraphics_get_line_cap(c.g), 0);
    double x, y;
    // The translation is gone by now, so user and target coordinates agree and the point reads
    // (10, 10); before the restore it would have read (0, 0).
    jgraphics_get_current_point(c.g, &x, &y);
    EXPECT_DOUBLE_EQ(x, 10);
    EXPECT_DOUBLE_EQ(y, 10);
    t_jmatrix m;
    jgraphics_get_matrix(c.g, &m);
    EXPECT_EQ(m.x0, 0);
}

TEST(JGraphicsState, ClipEndsAtTheMatchingRestore) {
    Canvas c(8, 8);
    jgraphics_save(c.g);
    jgraphics_clip(c.g, 0, 0, 2, 2);
    jgraphics_set_source_rgb(c.g, 1, 0, 0);
    jgraphics_paint(c.g);
    EXPECT_EQ(c.alpha(1, 1), 255);
    EXPECT_EQ(c.alpha(5, 5), 0);
    jgraphics_restore(c.g);
    // The red source went away with the restore too, so this paints with the source from before
    // the save. Only alpha is checked, which asks no more of that source than being opaque.
    jgraphics_paint(c.g);
    EXPECT_EQ(c.alpha(5, 5), 255);
}

TEST(JGraphicsTransform, UserToDeviceAndBack) {
    Canvas c(4, 4);
    jgraphics_translate(c.g, 10, 0);
    // On a context the newest call acts on the points first: x is 1 * 2 + 10 = 12. The other order
    // would give (1 + 10) * 2 = 22.
    jgraphics_scale(c.g, 2, 2);
    double x = 1, y = 1;
    jgraphics_user_to_device(c.g, &x, &y);
    EXPECT_DOUBLE_EQ(x, 12);
    EXPECT_DOUBLE_EQ(y, 2);
    x = 12, y = 2;
    jgraphics_device_to_user(c.g, &x, &y);
    EXPECT_NEAR(x, 1, 1e-6);
    EXPECT_NEAR(y, 1, 1e-6);
}

TEST(JGraphicsTransform, RotationTurnsClockwiseOnScreen) {
    Canvas c(4, 4);
    // The y axis points down, so a positive angle takes (1, 0) to (0, 1), which is below the
    // origin on screen.
    jgraphics_rotate(c.g, kPi / 2);
    double x = 1, y = 0;
    jgraphics_user_to_device(c.g, &x, &y);
    EXPECT_NEAR(x, 0, 1e-6);
    EXPECT_NEAR(y, 1, 1e-6);
    jgraphics_device_to_user(c.g, &x, &y);
    EXPECT_NEAR(x, 1, 1e-6);
    EXPECT_NEAR(y, 0, 1e-6);
}

TEST(JGraphicsTransform, SetTransformAndIdentityKeepTheInverse) {
    Canvas c(4, 4);
    // The fields run xx, yx, xy, yy, x0, y0, so this maps x to 2x + 5 and y to 4y + 6.
    t_jmatrix m{2, 0, 0, 4, 5, 6};
    jgraphics_set_matrix(c.g, &m);
    double x = 7, y = 10;   // (2·1 + 5, 4·1 + 6)
    jgraphics_device_to_user(c.g, &x, &y);
    EXPECT_NEAR(x, 1, 1e-6);
    EXPECT_NEAR(y, 1, 1e-6);
    // Applied twice, (1, 1) goes to (7, 10) and then to (19, 46). The way back must follow this
    // change as well.
    jgraphics_transform(c.g, &m);   // m followed by m
    x = 1, y = 1;
    jgraphics_user_to_device(c.g, &x, &y);
    EXPECT_NEAR(x, 2 * 7 + 5, 1e-5);
    EXPECT_NEAR(y, 4 * 10 + 6, 1e-5);
    jgraphics_device_to_user(c.g, &x, &y);
    EXPECT_NEAR(x, 1, 1e-5);
    // The combined x mapping was 4x + 15, so an inverse left over from it would turn 3 into (3 -
    // 15) / 4 = -3.
    jgraphics_identity_matrix(c.g);
    x = 3, y = 4;
    jgraphics_device_to_user(c.g, &x, &y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
}

TEST(JGraphicsMatrix, OperationsTable) {
    t_jmatrix m;
    double x, y;

    jgraphics_matrix_init_scale(&m, 2, 2);
    // On a bare matrix the newest step acts last, the reverse of the calls on a context: x0 stays
    // 5, where a context would give 10.
    jgraphics_matrix_translate(&m, 5, 5);   // applied after the scaling
    EXPECT_EQ(m.xx, 2); EXPECT_EQ(m.yy, 2); EXPECT_EQ(m.x0, 5); EXPECT_EQ(m.y0, 5);

    jgraphics_matrix_init_translate(&m, 3, 4);
    jgraphics_matrix_scale(&m, 2, 3);       // x0 and y0 scale too
    EXPECT_EQ(m.xx, 2); EXPECT_EQ(m.yy, 3); EXPECT_EQ(m.x0, 6); EXPECT_EQ(m.y0, 12);

    t_jmatrix a, b, r;
    jgraphics_matrix_init_translate(&a, 10, 0);
    jgraphics_matrix_init_scale(&b, 2, 2);
    // a acts first and b second: (0 + 10) * 2 = 20. Swapping the operands would give 10.
    jgraphics_matrix_multiply(&r, &a, &b);
    x = 0, y = 0;
    jgraphics_matrix_transform_point(&r, &x, &y);
    EXPECT_EQ(x, 20); EXPECT_EQ(y, 0);

    jgraphics_matrix_init(&m, 1, 0, 0, 0, 0, 0);
    // The determinant is 0 and there is no inverse, so the matrix must be left as it was and not
    // filled with infinities.
    jgraphics_matrix_invert(&m);
    EXPECT_EQ(m.xx, 1); EXPECT_EQ(m.yx, 0); EXPECT_EQ(m.xy, 0); EXPECT_EQ(m.yy, 0);

    jgraphics_matrix_init(&m, 2, 0, 0, 4, 6, 8);
    // The scales become 1/2 and 1/4 and the offsets -6 / 2 = -3 and -8 / 4 = -2.
    jgraphics_matrix_invert(&m);
    EXPECT_FLOAT_EQ(m.xx, 0.5); EXPECT_FLOAT_EQ(m.yy, 0.25); EXPECT_FLOAT_EQ(m.x0, -3); EXPECT_FLOAT_EQ(m.y0, -2);

    jgraphics_matrix_init_rotate(&m, kPi / 2);   // double precision, no conversion
    // In double precision cos(kPi / 2) is about 6e-17, not 0, so a detour through float would
    // already show in this comparison.
    EXPECT_DOUBLE_EQ(m.xx, std::cos(kPi / 2)); EXPECT_DOUBLE_EQ(m.yx, 1); EXPECT_DOUBLE_EQ(m.xy, -1);

    jgraphics_matrix_init_identity(&m);
    jgraphics_matrix_rotate(&m, kPi / 2);
    x = 1, y = 0;
    jgraphics_matrix_transform_point(&m, &x, &y);
    EXPECT_NEAR(x, 0, 1e-6); EXPECT_NEAR(y, 1, 1e-6);

    // Operations go through single precision.
    jgraphics_matrix_init(&m, 1, 0, 0, 1, 0.1, 0);
    // A move by nothing still rewrites the matrix: 0.1 comes back as the nearest float, about
    // 0.1000000015.
    jgraphics_matrix_translate(&m, 0, 0);
    EXPECT_EQ(m.x0, (double)0.1f);
}

TEST(JGraphicsCreate, NullSurfaceGetsItsOwnOnePixelSurface) {
    t_jgraphics* g = jgraphics_create(nullptr);
    t_jsurface* s = jgraphics_get_target(g);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(s), 1);
    EXPECT_EQ(jgraphics_image_surface_get_height(s), 1);
    // Both references are accounted for, so jgraphics_get_target adds none and the test must not
    // destroy s itself.
    EXPECT_EQ(s->refcount, 2);   // the context and its state
    jgraphics_set_source_rgb(g, 1, 1, 1);
    jgraphics_paint(g);
    EXPECT_EQ(alphaAt(s, 0, 0), 255);
    jgraphics_destroy(g);   // frees the surface: LeakSanitizer keeps this honest
}

TEST(JGraphicsCreate, ZoomedContextScalesEverythingDrawn) {
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 20, 20);
    t_jgraphics* g = jgraphics_create_zoomed(s, 2);
    jgraphics_set_source_rgb(g, 0, 0, 1);
    // User (1, 1)..(4, 4) becomes pixels 2 to 7 in each direction, so 7 is the last one filled and
    // 8 the first left alone.
    jgraphics_rectangle(g, 1, 1, 3, 3);
    jgraphics_fill(g);
    EXPECT_EQ(alphaAt(s, 2, 2), 255);
    EXPECT_EQ(alphaAt(s, 7, 7), 255);
    EXPECT_EQ(alphaAt(s, 8, 8), 0);
    EXPECT_EQ(alphaAt(s, 1, 1), 0);
    jgraphics_destroy(g);
    jgraphics_surface_destroy(s);
}

TEST(JGraphicsCreate, InternalContextDrawsThroughTheGivenGraphics) {
    juce::Image im(juce::Image::ARGB, 10, 10, true);
    {
        // The context draws through this object, so it must be destroyed before gr is; the scope
        // then closes gr before the pixels are read.
        juce::Graphics gr(im);
        auto t = juce::AffineTransform::translation(2, 3);
        t_jgraphics* g = jgraphics_create_internal(&gr, &t, 10, 10);
        // The target only carries a size here and has no image of its own, since the drawing goes
        // straight to gr.
        EXPECT_FALSE(jgraphics_get_target(g)->image.isValid());
        EXPECT_EQ(jgraphics_get_target(g)->width, 10);
        jgraphics_set_source_rgb(g, 1, 0, 0);
        jgraphics_rectangle(g, 0, 0, 2, 2);
        jgraphics_fill(g);
        jgraphics_destroy(g);
    }
    EXPECT_EQ(im.getPixelAt(2, 3).getAlpha(), 255);
    EXPECT_EQ(im.getPixelAt(3, 4).getAlpha(), 255);
    EXPECT_EQ(im.getPixelAt(1, 3).getAlpha(), 0);
    EXPECT_EQ(im.getPixelAt(4, 3).getAlpha(), 0);
}

TEST(JGraphicsGroup, PopGroupToSourcePaintsWhatTheGroupDrew) {
    Canvas c(10, 10);
    jgraphics_push_group(c.g);
    EXPECT_NE(jgraphics_get_group_target(c.g), c.surface);
    jgraphics_set_source_rgb(c.g, 0, 1, 0);
    jgraphics_rectangle(c.g, 2, 2, 4, 4);
    jgraphics_fill(c.g);
    EXPECT_EQ(c.alpha(3, 3), 0);   // nothing reaches the target yet
    jgraphics_pop_group_to_source(c.g);
    EXPECT_EQ(jgraphics_get_group_target(c.g), c.surface);
    jgraphics_paint_with_alpha(c.g, 0.5);
    EXPECT_NEAR(c.alpha(3, 3), 128, 1);
    // Green reads 255 although alpha is halved, so at() gives the colour without alpha multiplied
    // into it.
    EXPECT_EQ(c.at(3, 3).g, 255);
    EXPECT_EQ(c.alpha(7, 7), 0);
}

TEST(JGraphicsGroup, PopGroupUnderATranslationLandsInPlace) {
    Canvas c(12, 12);
    jgraphics_translate(c.g, 4, 4);
    jgraphics_push_group(c.g);
    jgraphics_set_source_rgb(c.g, 1, 0, 0);
    jgraphics_rectangle(c.g, 0, 0, 2, 2);   // target (4, 4)..(6, 6)
    jgraphics_fill(c.g);
    t_jpattern* p = jgraphics_pop_group(c.g);
    EXPECT_EQ(jgraphics_pattern_get_type(p), JGRAPHICS_PATTERN_TYPE_SURFACE);
    jgraphics_set_source(c.g, p);
    // The context keeps its own hold on the pattern, so the caller's reference can go before the
    // paint that uses it.
    jgraphics_pattern_destroy(p);
    // The translation is dropped before painting: the group must land at (4, 4) because its place
    // was fixed earlier, not because the current matrix puts it there.
    jgraphics_identity_matrix(c.g);
    jgraphics_paint(c.g);
    EXPECT_EQ(c.alpha(4, 4), 255);
    EXPECT_EQ(c.alpha(5, 5), 255);
    EXPECT_EQ(c.alpha(7, 7), 0);
    EXPECT_EQ(c.alpha(3, 3), 0);
}

TEST(JGraphicsGroup, ZoomedGroupLandsWhereItWasDrawn) {
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 24, 24);
    juce::Graphics gr(s->image);
    auto zoom = juce::AffineTransform::scale(2);
    t_jgraphics* g = jgraphics_create_internal(&gr, &zoom, 12, 12);
    jgraphics_translate(g, 1, 1);
    jgraphics_push_group(g);
    // The group is made at device size, 12 * 2 = 24, so a zoomed drawing keeps its full
    // resolution.
    EXPECT_EQ(jgraphics_image_surface_get_width(jgraphics_get_group_target(g)), 24);
    jgraphics_set_source_rgb(g, 1, 0, 0);
    jgraphics_rectangle(g, 2, 2, 2, 2);   // device (6, 6)..(10, 10)
    jgraphics_fill(g);
    jgraphics_pop_group_to_source(g);
    jgraphics_paint(g);
    jgraphics_destroy(g);
    // Pixel 9 is the last one inside and 10 the first outside. With the zoom applied twice the
    // square would cover 12 to 20, which the (13, 13) row would catch.
    const struct { int x, y, a; } cases[] = {{6, 6, 255}, {9, 9, 255}, {5, 5, 0}, {10, 10, 0}, {13, 13, 0}};
    for (auto& k : cases) EXPECT_EQ(alphaAt(s, k.x, k.y), k.a) << k.x << "," << k.y;
    jgraphics_surface_destroy(s);
}

TEST(JGraphicsGroup, PopGroupSurfaceHandsOverTheGroup) {
    Canvas c(6, 5);
    jgraphics_push_group(c.g);
    t_jsurface* s = jgraphics_pop_group_surface(c.g);
    EXPECT_EQ(jgraphics_image_surface_get_width(s), 6);
    EXPECT_EQ(jgraphics_image_surface_get_height(s), 5);
    // The one reference left belongs to the caller, who has to destroy the surface.
    EXPECT_EQ(s->refcount, 1);
    jgraphics_surface_destroy(s);
}

TEST(JGraphicsLegacy, RetiredSettingsPostTheirErrors) {
    keltest::PostCapture cap;
    jgraphics_setdebugrepaints(1);
    jgraphics_setcoalescerepaintrectangles(1);
    jgraphics_settriggerrepaintsfrommainthread(0);
    jgraphics_setscrollmultiplier(2);
    jgraphics_setwindowrefreshperiod(10);
    auto t = cap.texts(POST_KIND_ERROR);
    // Five calls but three errors: the scroll multiplier and the refresh period post none. The
    // assert also stops the test before the indexing below could run past a shorter list.
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0], "debugrepaints message is no longer supported!");
    EXPECT_EQ(t[1], "coalescerepaintrectangles message is no longer supported!");
    EXPECT_EQ(t[2], "triggerrepaintsfrommainthread message is no longer supported!");
    EXPECT_EQ(jgraphics_system_canantialiastexttotransparentbg(), 1);
}
