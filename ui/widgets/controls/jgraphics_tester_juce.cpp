// The drawing test box: paints one of 31 built-in demonstrations of the drawing
// interface under a transform and a background pattern set by messages, or a loaded
// image or SVG file.
#include "graphics/drawing_args.h"
#include "graphics/jgraphics_juce.h"
#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "patcher/jpatcher.h"
#include "sched/kel_qelem.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "patcher/kel_textfield.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace kelgfx;

namespace {

constexpr double kPi = 3.14159265358979323846;
using Painter = void (*)(t_jgraphics* g, double w, double h);

// One gradient colour stop: its place along the gradient, then red, green, blue and alpha.
struct Stop {
    double offset, r, g, b, a;
};

// The box comes first so that the same pointer also serves as the t_object.
struct Tester {
    t_jbox box;
    // -1 leaves the cursor alone, 0 to 18 picks a standard one, and -2 uses the one drawn in
    // t_mouseenter.
    long cursor;
    // When null, just the background pattern is painted.
    Painter painter;
    double params[4];
    t_jmatrix transform;
    // Owned by the tester; replaced by setpattern and by every change to the colour stops.
    t_jpattern* pattern;
    // Kept apart from the pattern and put on it at each paint, so it survives the pattern being
    // rebuilt.
    t_jmatrix patterntransform;
    t_jsurface* image;
    t_jsvg* svg;
    // The gradient's numbers, kept so that it can be built again when a stop is added. A linear
    // gradient uses the first four, a radial one all six.
    double geometry[6];
    long radial;
    // A pointer because object_alloc runs no C++ constructors. It also shows t_free whether t_new
    // got this far.
    std::vector<Stop>* stops;
    long autoscale;
    t_symbol* text;
};

t_class* s_class = nullptr;
// The tester being painted: the image, SVG and text painters read from it.
Tester* s_current = nullptr;

t_symbol* S(const char* s) { return gensym(s); }

// Makes the area one unit wide and high, so the painters that use it fit any size. Line widths are
// in the same units: 0.04 is 8 pixels in an area 200 by 200.
void unit(t_jgraphics* g, double w, double h) {
    jgraphics_scale(g, w, h);
    jgraphics_set_line_width(g, 0.04);
}

// Fills a rectangle with a pattern and lets the pattern go.
void fillRect(t_jgraphics* g, t_jpattern* p, double x, double y, double w, double h) {
    jgraphics_set_source(g, p);
    jgraphics_rectangle(g, x, y, w, h);
    jgraphics_fill(g);
    jgraphics_pattern_destroy(p);
}

// Adds a grey level at each end and returns the same pattern, so that the call can be nested in
// fillRect.
t_jpattern* twoStops(t_jpattern* p, double from, double to) {
    jgraphics_pattern_add_color_stop_rgba(p, 0, from, from, from, 1);
    jgraphics_pattern_add_color_stop_rgba(p, 1, to, to, to, 1);
    return p;
}

// ---- the painters ----

void p_rectangle(t_jgraphics* g, double w, double h) {
    unit(g, w, h);
    jgraphics_translate(g, 0.5, 0.5);
    jgraphics_scale(g, 0.8, 0.8);
    jgraphics_rectangle(g, -0.5, -0.5, 1, 1);
    jgraphics_stroke(g);
}

// Both variants use the same two angles, 45 and 180 degrees. The plain arc covers the 135 degrees
// between them, the negative one goes the other way round through 225. The red dot and lines mark
// the centre and both angles.
void arcDemo(t_jgraphics* g, double w, double h, bool negative) {
    unit(g, w, h);
    const double xc = 0.5, yc = 0.5, r = 0.4, a1 = kPi / 4, a2 = kPi;
    if (negative) jgraphics_arc_negative(g, xc, yc, r, a1, a2);
    else jgraphics_arc(g, xc, yc, r, a1, a2);
    jgraphics_stroke(g);
    jgraphics_set_source_rgba(g, 1, 0.2, 0.2, 0.6);
    jgraphics_arc(g, xc, yc, 0.05, 0, 2 * kPi);
    jgraphics_fill(g);
    jgraphics_set_line_width(g, 0.03);
    jgraphics_move_to(g, xc, yc);
    jgraphics_line_to(g, xc + r * std::cos(a1), yc + r * std::sin(a1));
    jgraphics_move_to(g, xc, yc);
    jgraphics_line_to(g, xc + r * std::cos(a2), yc + r * std::sin(a2));
    jgraphics_stroke(g);
}
void p_arc(t_jgraphics* g, double w, double h) { arcDemo(g, w, h, false); }
void p_arc_negative(t_jgraphics* g, double w, double h) { arcDemo(g, w, h, true); }

void p_curve_rectangle(t_jgraphics* g, double w, double h) {
    unit(g, w, h);
    const double x0 = 0.1, y0 = 0.1, x1 = 0.9, y1 = 0.9, r = 0.2;
    jgraphics_move_to(g, x0, y0 + r);
    // Both control points sit on the corner itself, which pulls the curve towards it; it starts
    // and ends 0.2 away along the sides.
    jgraphics_curve_to(g, x0, y0, x0, y0, x0 + r, y0);
    jgraphics_line_to(g, x1 - r, y0);
    jgraphics_curve_to(g, x1, y0, x1, y0, x1, y0 + r);
    jgraphics_line_to(g, x1, y1 - r);
    jgraphics_curve_to(g, x1, y1, x1, y1, x1 - r, y1);
    jgraphics_line_to(g, x0 + r, y1);
    jgraphics_curve_to(g, x0, y1, x0, y1, x0, y1 - r);
    jgraphics_close_path(g);
    jgraphics_set_source_rgb(g, 0.5, 0.5, 1);
    // Keeps the path, so the half transparent stroke follows the same outline over the fill.
    jgraphics_fill_preserve(g);
    jgraphics_set_source_rgba(g, 0.5, 0, 0, 0.5);
    jgraphics_stroke(g);
}

void p_curve_to(t_jgraphics* g, double w, double h) {
    unit(g, w, h);
    jgraphics_move_to(g, 0.1, 0.5);
    jgraphics_curve_to(g, 0.4, 0.9, 0.6, 0.1, 0.9, 0.5);
    jgraphics_stroke(g);
    // The red lines join each end of the curve to its control point.
    jgraphics_set_source_rgba(g, 1, 0.2, 0.2, 0.6);
    jgraphics_set_line_width(g, 0.03);
    jgraphics_move_to(g, 0.1, 0.5);
    jgraphics_line_to(g, 0.4, 0.9);
    jgraphics_move_to(g, 0.6, 0.1);
    jgraphics_line_to(g, 0.9, 0.5);
    jgraphics_stroke(g);
}

// Leaves the path in the context for the caller to fill or stroke. The relative line goes from
// (0.9, 0.9) to (0.5, 0.9), and the curve ends at (0.5, 0.5).
void curvedShape(t_jgraphics* g, bool close) {
    jgraphics_move_to(g, 0.5, 0.1);
    jgraphics_line_to(g, 0.9, 0.9);
    jgraphics_rel_line_to(g, -0.4, 0);
    jgraphics_curve_to(g, 0.2, 0.9, 0.2, 0.5, 0.5, 0.5);
    if (close) jgraphics_close_path(g);
}
// The fill must keep the path, or nothing would be left for the stroke.
void fillStroke(t_jgraphics* g) {
    jgraphics_set_source_rgb(g, 0, 0, 1);
    jgraphics_fill_preserve(g);
    jgraphics_set_source_rgb(g, 0, 0, 0);
    jgraphics_stroke(g);
}
void p_fill_and_stroke2(t_jgraphics* g, double w, double h) {
    unit(g, w, h);
    curvedShape(g, true);
    // A second closed figure in the same path, a diamond through (0.25, 0.1), (0.45, 0.3), (0.25,
    // 0.5) and (0.05, 0.3), so one fill and one stroke cover both.
    jgraphics_move_to(g, 0.25, 0.1);
    jgraphics_rel_line_to(g, 0.2, 0.2);
    jgraphics_rel_line_to(g, -0.2, 0.2);
    jgraphics_rel_line_to(g, -0.2, -0.2);
    jgraphics_close_path(g);
    fillStroke(g);
}
void p_fill_and_stroke(t_jgraphics* g, double w, double h) {
    unit(g, w, h);
    curvedShape(g, true);
    fillStroke(g);
}

void p_gradient(t_jgraphics* g, double w, double h) {
    unit(g, w, h);
    fillRect(g, twoStops(jgraphics_pattern_create_linear(0, 0, 0, 1), 1, 0), 0, 0, 1, 1);
    // The inner circle lies off the centre of the disc, so the white looks like a highlight on a
    // ball. The pattern is destroyed here because fillRect, which would do it, draws rectangles
    // only.
    t_jpattern* rad = twoStops(jgraphics_pattern_create_radial(0.45, 0.4, 0.1, 0.4, 0.4, 0.5), 1, 0);
    jgraphics_set_source(g, rad);
    jgraphics_arc(g, 0.5, 0.5, 0.3, 0, 2 * kPi);
    jgraphics_fill(g);
    jgraphics_pattern_destroy(rad);
}

// Kel's own demonstration picture, found along the search path; the caller lets it go.
t_jsurface* demoImage() {
    short path = 0;
    if (!locateFile("prototypes1.png", &path)) {
        error("can't find prototypes1.png");
        return nullptr;
    }
    return jgraphics_image_surface_create_referenced("prototypes1.png", path);
}

// The transforms act on the image in reverse order: its centre moves to the origin, it shrinks to
// one unit, turns 45 degrees, moves to the middle and grows to the area. In a 200 by 100 image,
// pixel (100, 50) ends up at the centre.
void p_image(t_jgraphics* g, double w, double h) {
    t_jsurface* img = demoImage();
    if (!img) return;
    const double iw = (double)jgraphics_image_surface_get_width(img), ih = (double)jgraphics_image_surface_get_height(img);
    jgraphics_scale(g, w, h);
    jgraphics_translate(g, 0.5, 0.5);
    jgraphics_rotate(g, kPi / 4);
    jgraphics_scale(g, 1 / iw, 1 / ih);
    jgraphics_translate(g, -iw / 2, -ih / 2);
    jgraphics_set_source_surface(g, img, 0, 0);
    jgraphics_rectangle(g, 0, 0, iw, ih);
    jgraphics_fill(g);
    jgraphics_surface_destroy(img);
}

void p_image_pattern(t_jgraphics* g, double w, double h) {
    t_jsurface* img = demoImage();
    if (!img) return;
    unit(g, w, h);
    t_jpattern* p = jgraphics_pattern_create_for_surface(img);
    jgraphics_pattern_set_extend(p, 1);
    jgraphics_pattern_rotate(p, kPi / 4);
    // The pattern's matrix maps the drawing's space into the image's: a quarter of the area per copy.
    jgraphics_pattern_scale(p, 4 * (double)jgraphics_image_surface_get_width(img), 4 * (double)jgraphics_image_surface_get_height(img));
    // fillRect destroys the pattern, so just the surface is left to release here.
    fillRect(g, p, 0, 0, 1, 1);
    jgraphics_surface_destroy(img);
}

void p_path(t_jgraphics* g, double w, double h) {
    unit(g, w, h);
    curvedShape(g, false);
    jgraphics_stroke(g);
}

// Draws one thick line for each of the three cap styles, 0 to 2. The thin red lines mark the true
// ends at 0.2 and 0.8, so that any overshoot of a cap can be seen.
void p_line_caps(t_jgraphics* g, double w, double h) {
    unit(g, w, h);
    jgraphics_set_line_width(g, 0.12);
    const double xs[3] = {0.25, 0.5, 0.75};
    for (int i = 0; i < 3; ++i) {
        jgraphics_set_line_cap(g, i);
        jgraphics_move_to(g, xs[i], 0.2);
        jgraphics_line_to(g, xs[i], 0.8);
        jgraphics_stroke(g);
    }
    jgraphics_set_source_rgb(g, 1, 0.2, 0.2);
    jgraphics_set_line_width(g, 0.01);
    for (double x : xs) {
        jgraphics_move_to(g, x, 0.2);
        jgraphics_line_to(g, x, 0.8);
    }
    jgraphics_move_to(g, 0.1, 0.2);
    jgraphics_line_to(g, 0.9, 0.2);
    jgraphics_move_to(g, 0.1, 0.8);
    jgraphics_line_to(g, 0.9, 0.8);
    jgraphics_stroke(g);
}

void p_line_joins(t_jgraphics* g, double w, double h) {
    unit(g, w, h);
    jgraphics_set_line_width(g, 0.16);
    const long joins[3] = {0, 2, 1};
    for (int i = 0; i < 3; ++i) {
        jgraphics_move_to(g, 0.3, 0.33 + 0.3 * i);
        jgraphics_rel_line_to(g, 0.2, -0.2);
        jgraphics_rel_line_to(g, 0.2, 0.2);
        // Setting the join after building the path is enough, because it takes effect when the
        // path is stroked.
        jgraphics_set_line_join(g, joins[i]);
        jgraphics_stroke(g);
    }
}

void p_dash(t_jgraphics* g, double w, double h) {
    unit(g, w, h);
    // Lengths drawn and skipped in turn: 0.2 on, 0.05 off, 0.05 on, 0.05 off, which repeats every
    // 0.35 units.
    double dashes[4] = {0.2, 0.05, 0.05, 0.05};
    jgraphics_set_dash(g, dashes, 4, 0);
    jgraphics_set_line_width(g, 0.1);
    curvedShape(g, false);
    jgraphics_stroke(g);
}

// The lines run 1000 units beyond the area in both directions, so nearly all of each has to be
// clipped. They stand at x 0.2, 0.4, 0.6 and 0.8.
void p_long_lines(t_jgraphics* g, double w, double h) {
    unit(g, w, h);
    const double colours[4][3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        jgraphics_move_to(g, 0.2 + 0.2 * i, -1000);
        jgraphics_line_to(g, 0.2 + 0.2 * i, 1000);
        jgraphics_set_source_rgb(g, colours[i][0], colours[i][1], colours[i][2]);
        jgraphics_stroke(g);
    }
}

// The three lines are separate parts of one path, drawn by a single stroke, and each gets its own
// round ends. At width 0.16 and spacing 0.2, gaps of 0.04 remain.
void p_multi_segment_caps(t_jgraphics* g, double w, double h) {
    unit(g, w, h);
    for (int i = 0; i < 3; ++i) {
        jgraphics_move_to(g, 0.2, 0.3 + 0.2 * i);
        jgraphics_line_to(g, 0.8, 0.3 + 0.2 * i);
    }
    jgraphics_set_line_width(g, 0.16);
    jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_ROUND);
    jgraphics_stroke(g);
}

// The path goes right to 0.7, doubles back to 0.5 and then turns down, so the stroke overlaps
// itself within a single path.
void p_self_intersect(t_jgraphics* g, double w, double h) {
    unit(g, w, h);
    jgraphics_move_to(g, 0.3, 0.3);
    jgraphics_line_to(g, 0.7, 0.3);
    jgraphics_line_to(g, 0.5, 0.3);
    jgraphics_line_to(g, 0.5, 0.7);
    jgraphics_set_line_width(g, 0.16);
    jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_ROUND);
    jgraphics_set_line_join(g, JGRAPHICS_LINE_JOIN_ROUND);
    jgraphics_stroke(g);
}

void p_clock(t_jgraphics* g, double w, double h) {
    unit(g, w, h);
    jgraphics_arc(g, 0.5, 0.5, 0.4, 0, 2 * kPi);
    jgraphics_stroke(g);
    jgraphics_arc(g, 0.5, 0.15, 0.04, 0, 2 * kPi);
    jgraphics_fill(g);
    jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_ROUND);
    jgraphics_move_to(g, 0.5, 0.5);
    // Angles start at three o'clock and grow clockwise, as y points down. -30 degrees points at
    // two o'clock, and the longer hand's 126 degrees points to the lower left.
    jgraphics_line_to(g, 0.5 + 0.2 * std::cos(-kPi / 6), 0.5 + 0.2 * std::sin(-kPi / 6));
    jgraphics_move_to(g, 0.5, 0.5);
    jgraphics_line_to(g, 0.5 + 0.3 * std::cos(kPi * 0.7), 0.5 + 0.3 * std::sin(kPi * 0.7));
    jgraphics_stroke(g);
}

void p_group(t_jgraphics* g, double w, double h) {
    unit(g, w, h);
    jgraphics_set_source_rgb(g, 1, 0, 0);
    jgraphics_paint(g);
    // The square is drawn into a group of its own and then laid over the red at half strength,
    // giving dark red (0.5, 0, 0). The rest of the group is transparent and leaves the red as it
    // was.
    jgraphics_push_group(g);
    jgraphics_rectangle(g, 0.25, 0.25, 0.5, 0.5);
    jgraphics_set_source_rgb(g, 0, 0, 0);
    jgraphics_fill(g);
    jgraphics_pop_group_to_source(g);
    jgraphics_paint_with_alpha(g, 0.5);
}

// Gets the same picture as p_group through an offscreen surface. If the surface can't be made, the
// plain red background is left.
void p_offscreen(t_jgraphics* g, double w, double h) {
    unit(g, w, h);
    jgraphics_set_source_rgb(g, 1, 0, 0);
    jgraphics_paint(g);
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 100, 100);
    if (!s) return;
    t_jgraphics* og = jgraphics_create(s);
    jgraphics_rectangle(og, 25, 25, 50, 50);
    jgraphics_set_source_rgb(og, 0, 0, 0);
    jgraphics_fill(og);
    jgraphics_destroy(og);
    t_jpattern* p = jgraphics_pattern_create_for_surface(s);
    // Maps one unit of the drawing to the surface's 100 pixels, so its square from 25 to 75
    // appears from 0.25 to 0.75.
    jgraphics_pattern_scale(p, 100, 100);
    jgraphics_set_source(g, p);
    jgraphics_paint_with_alpha(g, 0.5);
    jgraphics_pattern_destroy(p);
    jgraphics_surface_destroy(s);
}

// Works in the given width and height without scaling to units. Where the two squares overlap, the
// even-odd rule leaves a hole: at 150 by 150 they overlap from 50 to 100.
void p_doughnut(t_jgraphics* g, double w, double h) {
    jgraphics_set_fill_rule(g, JGRAPHICS_FILL_RULE_EVEN_ODD);
    jgraphics_rectangle(g, 0, 0, 100, 100);
    jgraphics_rectangle(g, w - 100, h - 100, 100, 100);
    jgraphics_fill(g);
}

void p_fill_path_with_surface(t_jgraphics* g, double w, double h) {
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 16, 16);
    if (!s) return;
    t_jgraphics* sg = jgraphics_create(s);
    jgraphics_set_source_rgb(sg, 0.2, 0.6, 0.3);
    jgraphics_set_line_width(sg, 3);
    // The diagonals start up to 16 pixels left of the tile, so the corners are covered as well and
    // the stripes carry on from one tile to the next.
    for (int i = -16; i <= 16; i += 8) {
        jgraphics_move_to(sg, i, 16);
        jgraphics_line_to(sg, i + 16, 0);
    }
    jgraphics_stroke(sg);
    jgraphics_destroy(sg);
    t_jpattern* p = jgraphics_pattern_create_for_surface(s);
    jgraphics_pattern_set_extend(p, 1);
    jgraphics_set_source(g, p);
    jgraphics_rectangle_rounded(g, 1, 1, w - 2, h - 2, 20, 20);
    jgraphics_fill_preserve(g);
    jgraphics_set_source_rgb(g, 0, 0, 0);
    jgraphics_set_line_width(g, 1);
    jgraphics_stroke(g);
    // The pattern was made from the surface, so it is let go first.
    jgraphics_pattern_destroy(p);
    jgraphics_surface_destroy(s);
}

void p_antialiased_lines(t_jgraphics* g, double w, double h) {
    jgraphics_set_line_width(g, 1);
    for (int i = 0; i < 4; ++i) {
        // Gives 10, 20.5, 30 and 40.5. A line one pixel wide at 10 covers two half pixels and
        // looks blurred; at 20.5 it fills exactly one.
        const double x = 10 + 10 * i + (i % 2 ? 0.5 : 0);   // between pixels, then on centres
        jgraphics_move_to(g, x, 0);
        jgraphics_line_to(g, x, h);
        const double y = 10 + 10 * i + (i % 2 ? 0.5 : 0);
        jgraphics_move_to(g, w / 2, y);
        jgraphics_line_to(g, w, y);
    }
    jgraphics_stroke(g);
}

void p_image_surface_draw(t_jgraphics* g, double w, double h) {
    t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 256, 256);
    if (!s) return;
    // Red grows with x and green with y; dividing by 255 makes the last column and row reach
    // exactly 1. The surface is then stretched over the whole area.
    for (long y = 0; y < 256; ++y)
        for (long x = 0; x < 256; ++x) jgraphics_image_surface_set_pixel(s, x, y, t_jrgba{x / 255.0, y / 255.0, 0.5, 1});
    jgraphics_image_surface_draw(g, s, t_rect{0, 0, 256, 256}, t_rect{0, 0, w, h});
    jgraphics_surface_destroy(s);
}

// Falls back on the default text when no tester is being painted or its text is null.
t_symbol* currentText() { return s_current && s_current->text ? s_current->text : S("testing the textlayout stuff"); }

void p_text_layout(t_jgraphics* g, double w, double h) {
    const long horizontal[3] = {JGRAPHICS_TEXT_JUSTIFICATION_LEFT, JGRAPHICS_TEXT_JUSTIFICATION_HCENTERED,
                                JGRAPHICS_TEXT_JUSTIFICATION_RIGHT};
    const long vertical[3] = {JGRAPHICS_TEXT_JUSTIFICATION_TOP, JGRAPHICS_TEXT_JUSTIFICATION_VCENTERED,
                              JGRAPHICS_TEXT_JUSTIFICATION_BOTTOM};
    t_jfont* f = jfont_create("Arial", 0, 0, 16);
    t_jtextlayout* l = jtextlayout_create();
    const double cw = w / 3, ch = h / 3;
    // The remainder picks the column and the quotient the row: cell 5 is column 2, row 1, so its
    // text sits at the right and is centred vertically. One layout object is set again for each
    // cell.
    for (int i = 0; i < 9; ++i) {
        const double x = (i % 3) * cw, y = (i / 3) * ch;
        jgraphics_set_source_rgb(g, 0.8, 0.8, 0.8);
        jgraphics_set_line_width(g, 1);
        jgraphics_rectangle(g, x, y, cw, ch);
        jgraphics_stroke(g);
        jtextlayout_set(l, currentText()->s_name, f, x, y, cw, ch, horizontal[i % 3] | vertical[i / 3], 0);
        jtextlayout_draw(l, g);
    }
    jtextlayout_destroy(l);
    jfont_destroy(f);
}

// Shared by every tester while any lives.
t_jsurface* s_scroll = nullptr;
// Counts the testers that t_new got as far as giving a stop list. The last one to be freed also
// releases the scroll surface.
long s_testers = 0;

void p_scroll(t_jgraphics* g, double w, double h) {
    // Shared like the surface, so two visible testers both push the same animation on. It advances
    // with each paint, not with time.
    static long frame = 0;
    t_jsurface*& s = s_scroll;
    if (!s) s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 64, 64);
    if (!s) return;
    // Moves the picture one pixel left before the rightmost column, 63, is drawn afresh. In the
    // other order the new column would be shifted away from the edge at once.
    jgraphics_image_surface_scroll(s, 0, 0, 64, 64, -1, 0, nullptr);
    const double shade = 0.5 + 0.5 * std::sin(frame * 0.2);
    for (long y = 0; y < 64; ++y) jgraphics_image_surface_set_pixel(s, 63, y, t_jrgba{shade, 0.3, 1 - shade, 1});
    // Swings at most 24 around 32, so the dot stays between rows 8 and 56 of the 64.
    const long dot = 32 + (long)(24 * std::sin(frame * 0.1));
    jgraphics_image_surface_set_pixel(s, 63, dot, t_jrgba{1, 1, 1, 1});
    ++frame;
    jgraphics_image_surface_draw(g, s, t_rect{0, 0, 64, 64}, t_rect{0, 0, w, h});
}

void p_show_text(t_jgraphics* g, double, double) {
    jgraphics_select_font_face(g, "Arial", JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_BOLD);
    jgraphics_set_font_size(g, 8);
    // The point is the left end of the text's baseline, not its top corner.
    jgraphics_move_to(g, 5, 13);
    jgraphics_show_text(g, "Kel draws text");
}

void p_stroke_rounded_rect(t_jgraphics* g, double w, double h) {
    // The stroke lies half on each side of its path. With the path 50 pixels in from the edge, it
    // covers the band from 25 to 75 pixels.
    jgraphics_set_line_width(g, 50);
    jgraphics_rectangle_rounded(g, 50, 50, w - 100, h - 100, 20, 20);
    jgraphics_stroke(g);
}

// The layout is set once and drawn twice. The second copy lands in the lower half through the
// context's translation alone, so it shows whether text follows the transform.
void p_text_layout_transformed(t_jgraphics* g, double w, double h) {
    t_jfont* f = jfont_create("Arial", 0, 0, 16);
    t_jtextlayout* l = jtextlayout_create();
    jtextlayout_set(l, "herding cats", f, 0, 0, w, h / 2, JGRAPHICS_TEXT_JUSTIFICATION_CENTERED, 0);
    jtextlayout_draw(l, g);
    jgraphics_translate(g, 0, h / 2);
    jtextlayout_draw(l, g);
    jtextlayout_destroy(l);
    jfont_destroy(f);
}

// Both shapes get the same rectangle in a space two units wide and high. Green is drawn last, so
// red remains visible just where the oval and the ellipse differ.
void p_ellipse_oval(t_jgraphics* g, double w, double h) {
    jgraphics_scale(g, w / 2, h / 2);
    jgraphics_set_line_width(g, 0.04);
    jgraphics_oval(g, 0.2, 0.4, 1.6, 1.2);
    jgraphics_set_source_rgb(g, 1, 0, 0);
    jgraphics_stroke(g);
    jgraphics_ellipse(g, 0.2, 0.4, 1.6, 1.2);
    jgraphics_set_source_rgb(g, 0, 1, 0);
    jgraphics_stroke(g);
}

void p_gradient_math(t_jgraphics* g, double w, double h) {
    // Runs from black at the top to white at the bottom, with the gradient's end given as the
    // height instead of scaling the context.
    fillRect(g, twoStops(jgraphics_pattern_create_linear(0, 0, 0, h), 0, 1), 0, 0, w, h);
}

// The loaded image scaled to the area, and the loaded SVG image tiled across it.
void p_loaded_image(t_jgraphics* g, double w, double h) {
    // s_current is set just while t_paint runs a painter; at other times this draws nothing.
    t_jsurface* s = s_current ? s_current->image : nullptr;
    if (!s) return;
    jgraphics_image_surface_draw(g, s,
                                 t_rect{0, 0, (double)jgraphics_image_surface_get_width(s), (double)jgraphics_image_surface_get_height(s)},
                                 t_rect{0, 0, w, h});
}
void p_loaded_svg(t_jgraphics* g, double w, double h) {
    t_jsvg* svg = s_current ? s_current->svg : nullptr;
    if (!svg) return;
    double sw = 0, sh = 0;
    jsvg_get_size(svg, &sw, &sh);
    // Written with negations so that a size that is not a number is refused too. Refusing sizes
    // below 1 also keeps the loops' steps above zero.
    if (!(sw >= 1) || !(sh >= 1)) return;
    // A tiny image over a large box would mean millions of draws: at most 64 a side.
    sw = std::max(sw, w / 64);
    // An image 10 high over an area 6400 high is drawn 100 high, which makes 64 rows.
    sh = std::max(sh, h / 64);
    for (double y = 0; y < h; y += sh)
        for (double x = 0; x < w; x += sw) {
            // Tiles in the last row and column may reach past the area.
            t_rect r{x, y, sw, sh};
            jgraphics_draw_jsvg(g, svg, &r, 0, 1);
        }
}

// The position in this table is the number that the int message takes, so reordering changes what
// saved patches show. The loaded image and SVG painters are absent because reading a file selects
// them. The length must match the check in t_int.
const Painter kPainters[31] = {
    p_rectangle,         p_arc,          p_arc_negative,       p_curve_rectangle,  p_curve_to,
    p_fill_and_stroke2,  p_fill_and_stroke, p_gradient,        p_image,            p_image_pattern,
    p_path,              p_line_caps,    p_line_joins,         p_dash,             p_long_lines,
    p_multi_segment_caps, p_self_intersect, p_clock,           p_group,            p_offscreen,
    p_doughnut,          p_fill_path_with_surface, p_antialiased_lines, p_image_surface_draw, p_text_layout,
    p_scroll,            p_show_text,    p_stroke_rounded_rect, p_text_layout_transformed, p_ellipse_oval,
    p_gradient_math,
};

// ---- messages ----

void redraw(Tester* x) { jbox_redraw(&x->box); }

// Builds the gradient anew from the stored numbers and stops. With fewer than two stops there is
// no pattern at all, and the method returns without a redraw, so its callers ask for one
// themselves.
void rebuildGradient(Tester* x) {
    jgraphics_pattern_destroy(x->pattern);
    x->pattern = nullptr;
    if (x->stops->size() < 2) return;
    const double* v = x->geometry;
    x->pattern = x->radial ? jgraphics_pattern_create_radial(v[0], v[1], v[2], v[3], v[4], v[5])
                           : jgraphics_pattern_create_linear(v[0], v[1], v[2], v[3]);
    for (const Stop& s : *x->stops) jgraphics_pattern_add_color_stop_rgba(x->pattern, s.offset, s.r, s.g, s.b, s.a);
    redraw(x);
}

// Save and restore keep the tester's transform and source from affecting later drawing. The
// pattern goes down first and the painter draws over it.
void* t_paint(Tester* x, t_object* view) {
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_rect r;
    if (!g || jbox_get_rect_for_view(&x->box, view, &r) != 0) return nullptr;
    jgraphics_save(g);
    // Scaling comes before the tester's own transform, so with autoscale on, a translation of 0.5
    // moves by half the box.
    if (x->autoscale) jgraphics_scale(g, r.width, r.height);
    jgraphics_transform(g, &x->transform);
    if (x->pattern) {
        jgraphics_pattern_set_matrix(x->pattern, &x->patterntransform);
        jgraphics_set_source(g, x->pattern);
        jgraphics_paint(g);
    }
    if (x->painter) {
        // The pattern may still be the source, so painters that set no colour rely on this black.
        jgraphics_set_source_rgb(g, 0, 0, 0);
        // The earlier value is put back afterwards, so a paint inside another paint doesn't lose
        // its tester.
        Tester* previous = s_current;
        s_current = x;
        // The context is already scaled to the box here, so the painter is told that its area is 1
        // by 1.
        if (x->autoscale) x->painter(g, 1, 1);
        else x->painter(g, r.width, r.height);
        s_current = previous;
    }
    jgraphics_restore(g);
    return nullptr;
}

// Just stores the code; the cursor changes the next time the mouse enters the box.
void* t_setmouse(Tester* x, t_atom_long code) {
    x->cursor = (long)code;
    redraw(x);
    return nullptr;
}

void* t_mouseenter(Tester* x, t_object* view, t_pt, long) {
    if (x->cursor >= 0 && x->cursor <= 18) {
        jmouse_setcursor(view, (t_object*)x, x->cursor);
    } else if (x->cursor == -2) {
        t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 32, 32);
        if (!s) return nullptr;
        t_jgraphics* g = jgraphics_create(s);
        // Radius 15 in a 32 pixel surface leaves room for the outline. The hot spot at (16, 16) is
        // the circle's centre.
        jgraphics_arc(g, 16, 16, 15, 0, 2 * kPi);
        jgraphics_set_source_rgba(g, 0.8, 0.1, 0.1, 0.5);
        jgraphics_fill_preserve(g);
        jgraphics_set_source_rgb(g, 0, 0, 0);
        jgraphics_set_line_width(g, 1);
        jgraphics_stroke(g);
        jgraphics_destroy(g);
        jmouse_setcursor_surface(view, (t_object*)x, s, 16, 16);
        jgraphics_surface_destroy(s);
    }
    return nullptr;
}

// Needs at least one character before the extension: "a.SVG" passes, ".svg" alone does not.
bool endsWithSvg(const char* name) {
    const size_t n = std::strlen(name);
    return n >= 5 && strcasecmp(name + n - 4, ".svg") == 0;
}

// Takes the file from the message or, without a name, from a dialog. The new picture is loaded
// before the old one is destroyed, so a failed load keeps both the old picture and the current
// painter.
void* t_doread(Tester* x, t_symbol*, long ac, t_atom* av) {
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    t_symbol* given = symArg(ac, av, 0, nullptr);
    if (given && given->s_name[0]) {
        std::snprintf(name, sizeof name, "%s", given->s_name);
        if (!locateFile(name, &path)) {
            object_error((t_object*)x, "can't find %s", name);
            return nullptr;
        }
    } else if (open_dialog(name, &path, nullptr, nullptr, 0) != 0) {
        return nullptr;
    }
    if (endsWithSvg(name)) {
        t_jsvg* svg = jsvg_create_from_file(name, path);
        if (!svg) return nullptr;
        jsvg_destroy(x->svg);
        x->svg = svg;
        x->painter = p_loaded_svg;
    } else {
        t_jsurface* s = jgraphics_image_surface_create_from_file(name, path);
        if (!s) return nullptr;
        jgraphics_surface_destroy(x->image);
        x->image = s;
        x->painter = p_loaded_image;
    }
    redraw(x);
    return nullptr;
}

// Puts the reading off to the main thread's low priority queue, since it may open a dialog. At
// most one atom is passed on.
void* t_read(Tester* x, t_symbol* s, long ac, t_atom* av) {
    defer_low(x, (method)t_doread, s, (short)(ac > 1 ? 1 : ac), av);
    return nullptr;
}

// The angle is in degrees, so 90 becomes about 1.571. Missing numbers count as 0, which makes the
// origin the default centre.
void rotateAbout(t_jmatrix* m, long ac, t_atom* av) {
    const double a = numArg(ac, av, 0, 0) * kPi / 180, cx = numArg(ac, av, 1, 0), cy = numArg(ac, av, 2, 0);
    jgraphics_matrix_translate(m, -cx, -cy);
    jgraphics_matrix_rotate(m, a);
    jgraphics_matrix_translate(m, cx, cy);
}

// The transform messages change the stored matrix, so they add up: translating by 10 twice moves
// by 20. This message starts over.
void* t_identity(Tester* x) { jgraphics_matrix_init_identity(&x->transform); redraw(x); return nullptr; }
void* t_translate(Tester* x, double tx, double ty) { jgraphics_matrix_translate(&x->transform, tx, ty); redraw(x); return nullptr; }
void* t_rotate(Tester* x, t_symbol*, long ac, t_atom* av) { rotateAbout(&x->transform, ac, av); redraw(x); return nullptr; }
void* t_scale(Tester* x, double sx, double sy) { jgraphics_matrix_scale(&x->transform, sx, sy); redraw(x); return nullptr; }
// This and the next three do the same for the pattern's matrix, which shows only while a pattern
// is set.
void* t_pidentity(Tester* x) { jgraphics_matrix_init_identity(&x->patterntransform); redraw(x); return nullptr; }
void* t_ptranslate(Tester* x, double tx, double ty) { jgraphics_matrix_translate(&x->patterntransform, tx, ty); redraw(x); return nullptr; }
void* t_protate(Tester* x, t_symbol*, long ac, t_atom* av) { rotateAbout(&x->patterntransform, ac, av); redraw(x); return nullptr; }
void* t_pscale(Tester* x, double sx, double sy) { jgraphics_matrix_scale(&x->patterntransform, sx, sy); redraw(x); return nullptr; }

// A number first means a solid colour with alpha 1 unless given; "linear" or "radial" means a
// gradient; anything else just removes the pattern. A gradient stays absent until there are two
// colour stops, which may be added before or after this message.
void* t_setpattern(Tester* x, t_symbol*, long ac, t_atom* av) {
    jgraphics_pattern_destroy(x->pattern);
    x->pattern = nullptr;
    t_symbol* kind = symArg(ac, av, 0, nullptr);
    if (ac > 0 && isNumber(&av[0])) {
        x->pattern = jgraphics_pattern_create_rgba(numArg(ac, av, 0, 0), numArg(ac, av, 1, 0), numArg(ac, av, 2, 0), numArg(ac, av, 3, 1));
    } else if (kind == S("linear") || kind == S("radial")) {
        x->radial = kind == S("radial");
        // Skips the kind in atom 0. Missing numbers become 0 instead of keeping earlier values.
        for (int i = 0; i < 6; ++i) x->geometry[i] = numArg(ac, av, i + 1, 0);
        rebuildGradient(x);
    }
    redraw(x);
    return nullptr;
}

// Takes offset, red, green, blue and alpha, the last being 1 if left out. Once there are two
// stops, the gradient also replaces a solid colour.
void* t_addcolorstop(Tester* x, t_symbol*, long ac, t_atom* av) {
    x->stops->push_back(Stop{numArg(ac, av, 0, 0), numArg(ac, av, 1, 0), numArg(ac, av, 2, 0), numArg(ac, av, 3, 0), numArg(ac, av, 4, 1)});
    rebuildGradient(x);
    redraw(x);
    return nullptr;
}

// A solid colour survives this. A gradient is removed, because rebuilding it without stops leaves
// no pattern.
void* t_clearcolorstops(Tester* x) {
    x->stops->clear();
    const long type = x->pattern ? jgraphics_pattern_get_type(x->pattern) : -1;
    if (type == JGRAPHICS_PATTERN_TYPE_LINEAR || type == JGRAPHICS_PATTERN_TYPE_RADIAL) rebuildGradient(x);
    redraw(x);
    return nullptr;
}

void* t_autoscale(Tester* x, t_atom_long v) { x->autoscale = (long)v; redraw(x); return nullptr; }
void* t_setsize(Tester* x, t_atom_long w, t_atom_long h) { jbox_set_size(&x->box, (double)w, (double)h); redraw(x); return nullptr; }
// The index is not checked; the four wrappers below keep it between 0 and 3.
void* t_param(Tester* x, double v, int i) { x->params[i] = v; redraw(x); return nullptr; }
void* t_param1(Tester* x, double v) { return t_param(x, v, 0); }
void* t_param2(Tester* x, double v) { return t_param(x, v, 1); }
void* t_param3(Tester* x, double v) { return t_param(x, v, 2); }
void* t_param4(Tester* x, double v) { return t_param(x, v, 3); }
void* t_settext(Tester* x, t_symbol* s) { x->text = s; redraw(x); return nullptr; }

// A number outside the table keeps the current painter.
void* t_int(Tester* x, t_atom_long i) {
    if (i >= 0 && i < 31) x->painter = kPainters[i];
    redraw(x);
    return nullptr;
}

// "rectangle" is the one name known here; any other clears the painter and leaves the background
// alone.
void* t_paintmeth(Tester* x, t_symbol* s) {
    x->painter = s == S("rectangle") ? p_rectangle : nullptr;
    redraw(x);
    return nullptr;
}

void* t_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = nullptr;
    // The loop doesn't stop at the first match, so the last dictionary among the arguments is
    // used.
    for (long i = 0; i < ac; i++)
        if (av[i].a_type == A_OBJ && object_classname(av[i].a_w.w_obj) == S("dictionary")) d = (t_dictionary*)av[i].a_w.w_obj;
    if (!d) return nullptr;
    // A box made without a rectangle takes the class's default one.
    if (!dictionary_hasentry(d, S("patching_rect")) && !dictionary_hasentry(d, S("rect"))) {
        // Reads the rectangle that the init function put in the class prototype, and copies it
        // only if it has exactly four numbers.
        long rc = 0;
        t_atom* rv = nullptr;
        if (dictionary_getatoms(dictionary_prototypefromclass(s_class), S("rect"), &rc, &rv) == 0 && rc == 4)
            dictionary_appendatoms(d, S("patching_rect"), rc, rv);
    }
    auto* x = (Tester*)object_alloc(s_class);
    if (!x) return nullptr;
    // Grows both ways, hilites, draws its first inlet, and keeps its own look in the patcher.
    const long flags = BOXFLAG_DRAWFIRSTIN | 0x8 | BOXFLAG_GROWBOTH | BOXFLAG_CANHILITE;
    if (jbox_new(&x->box, flags, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    x->cursor = -1;
    jgraphics_matrix_init_identity(&x->transform);
    jgraphics_matrix_init_identity(&x->patterntransform);
    // The matrices and the stop list must exist before the attributes are processed and the box is
    // made ready, as it may be painted from then on.
    x->stops = new std::vector<Stop>;
    ++s_testers;
    x->text = S("testing the textlayout stuff");
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

// Also runs for a tester whose jbox_new failed. That one has no stop list and was never counted,
// so the count is left alone.
void t_free(Tester* x) {
    jbox_free(&x->box);
    jgraphics_pattern_destroy(x->pattern);
    jgraphics_surface_destroy(x->image);
    jsvg_destroy(x->svg);
    if (!x->stops) return;   // not made all the way
    delete x->stops;
    x->stops = nullptr;
    if (--s_testers == 0) {
        jgraphics_surface_destroy(s_scroll);
        s_scroll = nullptr;
    }
}

} // namespace

extern "C" {

// A second call does nothing, and the class pointer is stored last.
KEL_API void jgraphics_tester_initclass(void) {
    if (s_class) return;
    t_class* c = class_new("jgraphics_tester", (method)t_new, (method)t_free, (long)sizeof(Tester), nullptr, A_GIMME, 0);
    if (!c) return;
    jbox_initclass(c, 0);
    class_addmethod(c, (method)t_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)t_mouseenter, "mouseenter", A_CANT, 0);
    class_addmethod(c, (method)t_setmouse, "setmouse", A_LONG, 0);
    class_addmethod(c, (method)t_read, "read", A_GIMME, 0);
    class_addmethod(c, (method)t_identity, "identity", 0);
    class_addmethod(c, (method)t_translate, "translate", A_FLOAT, A_FLOAT, 0);
    class_addmethod(c, (method)t_rotate, "rotate", A_GIMME, 0);
    class_addmethod(c, (method)t_scale, "scale", A_FLOAT, A_FLOAT, 0);
    class_addmethod(c, (method)t_pidentity, "patternidentity", 0);
    class_addmethod(c, (method)t_ptranslate, "patterntranslate", A_FLOAT, A_FLOAT, 0);
    class_addmethod(c, (method)t_protate, "patternrotate", A_GIMME, 0);
    class_addmethod(c, (method)t_pscale, "patternscale", A_FLOAT, A_FLOAT, 0);
    class_addmethod(c, (method)t_setpattern, "setpattern", A_GIMME, 0);
    class_addmethod(c, (method)t_addcolorstop, "addcolorstop", A_GIMME, 0);
    class_addmethod(c, (method)t_clearcolorstops, "clearcolorstops", 0);
    class_addmethod(c, (method)t_autoscale, "autoscale", A_LONG, 0);
    class_addmethod(c, (method)t_setsize, "size", A_LONG, A_LONG, 0);
    class_addmethod(c, (method)t_param1, "param1", A_FLOAT, 0);
    class_addmethod(c, (method)t_param2, "param2", A_FLOAT, 0);
    class_addmethod(c, (method)t_param3, "param3", A_FLOAT, 0);
    class_addmethod(c, (method)t_param4, "param4", A_FLOAT, 0);
    class_addmethod(c, (method)t_settext, "settext", A_SYM, 0);
    class_addmethod(c, (method)t_int, "int", A_LONG, 0);
    class_addmethod(c, (method)t_paintmeth, "paintmeth", A_SYM, 0);
    t_atom rect[4];
    // Gives 0 0 128 128, the size of a box created without a rectangle.
    for (int i = 0; i < 4; ++i) atom_setlong(&rect[i], i < 2 ? 0 : 128);
    dictionary_appendatoms(dictionary_prototypefromclass(c), S("rect"), 4, rect);
    class_register(S("box"), c);
    s_class = c;
}

} // extern "C"
