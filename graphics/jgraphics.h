// The drawing interface every interface object paints with, its calls named jgraphics_
// and the like: graphics contexts, paths, patterns, image surfaces, SVG images, fonts
// and text layouts, colours.
// Drawing objects are reference counted by hand: a create call returns one
// reference, reference adds one, destroy drops one and frees at zero; null is ignored.
#ifndef KEL_JGRAPHICS_H
#define KEL_JGRAPHICS_H

#include "kernel/kel.h"

// Gives C and C++ callers one flat drawing interface over handles they can't look inside. A
// surface goes into jgraphics_create to make a context; transforms, a path and a source are set on
// that context, and the fill, stroke and paint calls then put the result on the surface. Patterns,
// fonts, paths, text layouts and SVG pictures are made on their own and passed to a context when
// needed. Enum values travel as plain long arguments, so the compiler can't tell one kind from
// another, and many results come back through pointer arguments.
KEL_BEGIN_C

typedef struct _jgraphics t_jgraphics;
// The handle types stay incomplete here: callers can hold and pass pointers, but can't copy,
// measure or put such an object on the stack. Their layout can therefore change without touching
// code that includes this header.
typedef struct _jsurface t_jsurface;
typedef struct _jpattern t_jpattern;
typedef struct _jpath t_jpath;
typedef struct _jfont t_jfont;
typedef struct _jtextlayout t_jtextlayout;
typedef struct _jsvg t_jsvg;
// Built from one picture, then used in steps: jsvg_remap_create, the colour pairs,
// jsvg_remap_perform, jsvg_remap_destroy.
typedef struct _jsvg_remap t_jsvg_remap;

// yx stands before xy, the same order as the arguments of jgraphics_matrix_init. A brace
// initialiser written as xx, xy, yx, yy swaps the two middle entries; with a pure scale both are 0
// and the mistake stays hidden until something rotates or shears.
typedef struct _jmatrix { double xx, yx, xy, yy, x0, y0; } t_jmatrix;

// A pixel layout, not a file type. The values 0 and 1 also occur in t_jgraphics_fileformat, and
// the functions take both as long, so passing JPEG where RGB24 is meant compiles without
// complaint.
typedef enum _jgraphics_format {
    JGRAPHICS_FORMAT_ARGB32 = 0,
    JGRAPHICS_FORMAT_RGB24 = 1,
    JGRAPHICS_FORMAT_A8 = 2,
} t_jgraphics_format;

typedef enum _jgraphics_fileformat { JGRAPHICS_FILEFORMAT_PNG = 0, JGRAPHICS_FILEFORMAT_JPEG = 1 } t_jgraphics_fileformat;

// Zero names the winding rule here, and the butt cap and miter join in the next two enums, so a
// zeroed setting has a defined meaning in all three.
typedef enum _jgraphics_fill_rule { JGRAPHICS_FILL_RULE_WINDING = 0, JGRAPHICS_FILL_RULE_EVEN_ODD = 1 } t_jgraphics_fill_rule;
typedef enum _jgraphics_line_cap { JGRAPHICS_LINE_CAP_BUTT = 0, JGRAPHICS_LINE_CAP_ROUND = 1, JGRAPHICS_LINE_CAP_SQUARE = 2 } t_jgraphics_line_cap;
typedef enum _jgraphics_line_join { JGRAPHICS_LINE_JOIN_MITER = 0, JGRAPHICS_LINE_JOIN_ROUND = 1, JGRAPHICS_LINE_JOIN_BEVEL = 2 } t_jgraphics_line_join;

// Matches the four pattern create calls further down, one for each kind. Keep the numbers fixed,
// as jgraphics_pattern_get_type returns a bare long for callers to compare.
typedef enum _jgraphics_pattern_type {
    JGRAPHICS_PATTERN_TYPE_SOLID = 0,
    JGRAPHICS_PATTERN_TYPE_SURFACE = 1,
    JGRAPHICS_PATTERN_TYPE_LINEAR = 2,
    JGRAPHICS_PATTERN_TYPE_RADIAL = 3,
} t_jgraphics_pattern_type;

// The sides run anticlockwise from the top, so opposite sides are two apart: (side + 2) % 4 turns
// LEFT, 1, into RIGHT, 3, and BOTTOM, 2, into TOP, 0.
typedef enum _jgraphics_bubble_side {
    JGRAPHICS_BUBBLE_SIDE_TOP = 0,
    JGRAPHICS_BUBBLE_SIDE_LEFT = 1,
    JGRAPHICS_BUBBLE_SIDE_BOTTOM = 2,
    JGRAPHICS_BUBBLE_SIDE_RIGHT = 3,
} t_jgraphics_bubble_side;

// The kinds need different numbers of points: one for a move or line, two for a quadratic curve,
// three for a cubic one, none for a close. The cubic case is why an element has room for three
// pairs.
typedef enum _jgraphics_path_type {
    JGRAPHICS_PATH_MOVETO = 0,
    JGRAPHICS_PATH_LINETO = 1,
    JGRAPHICS_PATH_QUADRATICTO = 2,
    JGRAPHICS_PATH_CUBICTO = 3,
    JGRAPHICS_PATH_CLOSEPATH = 4,
} t_jgraphics_path_type;

// One element of a path as handed out by jgraphics_path_getpathelems (28 bytes).
typedef struct _jgraphics_path_elem {
    // Single precision, while the path calls take doubles, so coordinates read back may differ
    // slightly from those given; compare them with a tolerance.
    float x1, y1, x2, y2, x3, y3;
    // Six floats take 24 bytes and this field 4, giving 28 without padding. A long here would be 8
    // bytes on 64-bit macOS and raise the element to 32, breaking code that steps through the
    // array by the stated size.
    int32_t type;
} t_jgraphics_path_elem;

// Slant and weight use the same two values, so exchanging them compiles and turns bold into
// italic. Watch the order: jfont_create, jgraphics_select_font_face and jgraphics_textbox take
// slant first, but jbox_fontface_to_weight_slant gives weight first.
typedef enum _jgraphics_font_slant { JGRAPHICS_FONT_SLANT_NORMAL = 0, JGRAPHICS_FONT_SLANT_ITALIC = 1 } t_jgraphics_font_slant;
typedef enum _jgraphics_font_weight { JGRAPHICS_FONT_WEIGHT_NORMAL = 0, JGRAPHICS_FONT_WEIGHT_BOLD = 1 } t_jgraphics_font_weight;

typedef struct _jgraphics_font_extents {
    double ascent, descent, height, max_x_advance, max_y_advance;
} t_jgraphics_font_extents;

// Bits to be joined with |, at most one horizontal and one vertical: RIGHT | TOP is 2 + 8 = 10.
// Zero names no side at all.
typedef enum _jgraphics_text_justification {
    JGRAPHICS_TEXT_JUSTIFICATION_LEFT = 1,
    JGRAPHICS_TEXT_JUSTIFICATION_RIGHT = 2,
    JGRAPHICS_TEXT_JUSTIFICATION_HCENTERED = 4,
    JGRAPHICS_TEXT_JUSTIFICATION_TOP = 8,
    JGRAPHICS_TEXT_JUSTIFICATION_BOTTOM = 16,
    JGRAPHICS_TEXT_JUSTIFICATION_VCENTERED = 32,
    // Belongs to the horizontal group although it follows the vertical bits. The horizontal mask
    // is 1 + 2 + 4 + 64 = 71 and the vertical one 8 + 16 + 32 = 56.
    JGRAPHICS_TEXT_JUSTIFICATION_HJUSTIFIED = 64,
    // HCENTERED and VCENTERED together, 4 + 32. Masking with it gives a nonzero result when just
    // one of them is set, so a test for both has to compare the masked value with 36.
    JGRAPHICS_TEXT_JUSTIFICATION_CENTERED = 36,
} t_jgraphics_text_justification;

typedef enum _jgraphics_textlayout_flags {
    JGRAPHICS_TEXTLAYOUT_NOWRAP = 1,
    // Includes the NOWRAP bit, since 3 is 1 + 2. A test such as flags & 3 is also true for NOWRAP
    // alone; compare the masked value with 3 to find out whether an ellipsis was asked for.
    JGRAPHICS_TEXTLAYOUT_USEELLIPSIS = 3,
} t_jgraphics_textlayout_flags;

// A constant without a type of its own, which fits a long flags argument such as that of
// jgraphics_draw_jsvg. The value 1 has no name here.
enum { JGRAPHICS_SVG_CLIP = 2 };

// A style's fill: solid colour or linear gradient, as the style subsystem reads it.
typedef struct _fillspec {
    // Two chars ahead of a double leave padding bytes in the struct, so compare two fills field by
    // field and not with memcmp.
    char gradient;      // 0 solid
    char usepoints;     // 1: from pt1 to pt2, else by angle
    // Being proportions, the points mean nothing without a rectangle: in an area 200 wide and 100
    // high, (0.5, 0.5) lies 100 across and 50 down from its corner. That is why
    // jgraphics_setfill_fromfillspec also takes a rect.
    double pt1x, pt1y, pt2x, pt2y;   // proportions of the area
    // The matrix rotate calls take radians, so convert before passing this on to one of them: 90
    // degrees is about 1.5708.
    double angle;       // degrees
    double proportion;
    // The first two belong to a gradient and the third to a solid fill; the gradient field decides
    // which are meant.
    t_jrgba color1, color2, solid;
    double autogradient;
} t_fillspec;

// ---- contexts, state and transforms ----
KEL_API t_jgraphics* jgraphics_create(t_jsurface* target);
KEL_API t_jgraphics* jgraphics_create_zoomed(t_jsurface* target, double zoom);
KEL_API t_jgraphics* jgraphics_reference(t_jgraphics* g);
KEL_API void jgraphics_destroy(t_jgraphics* g);
KEL_API t_jsurface* jgraphics_get_target(t_jgraphics* g);
// Saves and restores nest, so an early return between the two calls leaves the context with a
// state too many. Give each way out of a drawing function its restore.
KEL_API void jgraphics_save(t_jgraphics* g);
KEL_API void jgraphics_restore(t_jgraphics* g);
KEL_API void jgraphics_translate(t_jgraphics* g, double tx, double ty);
// Scaling and translating don't commute, so the order of these calls is part of the drawing.
// Moving 1 by 10 and then doubling gives 22; doubling first and then moving gives 12.
KEL_API void jgraphics_scale(t_jgraphics* g, double sx, double sy);
KEL_API void jgraphics_rotate(t_jgraphics* g, double angle);
KEL_API void jgraphics_transform(t_jgraphics* g, const t_jmatrix* matrix);
KEL_API void jgraphics_set_matrix(t_jgraphics* g, const t_jmatrix* matrix);
// Fills a struct that the caller owns, so there is nothing to release, and the copy can be handed
// back later to jgraphics_set_matrix.
KEL_API void jgraphics_get_matrix(t_jgraphics* g, t_jmatrix* matrix);
KEL_API void jgraphics_identity_matrix(t_jgraphics* g);
// The point goes in and comes out through the same two variables; keep a copy if the untransformed
// position is still needed.
KEL_API void jgraphics_user_to_device(t_jgraphics* g, double* x, double* y);
KEL_API void jgraphics_device_to_user(t_jgraphics* g, double* x, double* y);
// The result is a long, which has 32 bits on Windows, so values beyond 2147483647 in size can't be
// represented there.
KEL_API long jgraphics_round(double d);

KEL_API void jgraphics_matrix_init(t_jmatrix* m, double xx, double yx, double xy, double yy, double x0, double y0);
KEL_API void jgraphics_matrix_init_identity(t_jmatrix* m);
KEL_API void jgraphics_matrix_init_translate(t_jmatrix* m, double tx, double ty);
KEL_API void jgraphics_matrix_init_scale(t_jmatrix* m, double sx, double sy);
KEL_API void jgraphics_matrix_init_rotate(t_jmatrix* m, double radians);
KEL_API void jgraphics_matrix_translate(t_jmatrix* m, double tx, double ty);
KEL_API void jgraphics_matrix_scale(t_jmatrix* m, double sx, double sy);
KEL_API void jgraphics_matrix_rotate(t_jmatrix* m, double radians);
// A matrix whose xx * yy - xy * yx is 0, such as a scale by 0, has no inverse, and the void return
// can't report it. Check that product first where such a scale can occur.
KEL_API void jgraphics_matrix_invert(t_jmatrix* m);
// The order of a and b matters, as matrix products don't commute. The types also let result point
// at a or b; for such a call to work, all six entries have to be computed before the first is
// stored.
KEL_API void jgraphics_matrix_multiply(t_jmatrix* result, const t_jmatrix* a, const t_jmatrix* b);
KEL_API void jgraphics_matrix_transform_point(const t_jmatrix* m, double* x, double* y);

// One push is closed by one of the three pops, which differ in where the group goes: returned as a
// pattern, made the context's source, or returned as a surface.
KEL_API void jgraphics_push_group(t_jgraphics* g);
KEL_API t_jpattern* jgraphics_pop_group(t_jgraphics* g);
KEL_API void jgraphics_pop_group_to_source(t_jgraphics* g);
KEL_API t_jsurface* jgraphics_pop_group_surface(t_jgraphics* g);
KEL_API t_jsurface* jgraphics_get_group_target(t_jgraphics* g);

KEL_API void jgraphics_init(void);
KEL_API void jgraphics_cleanup(void);
KEL_API void jgraphics_shutdown(void);
// This setter and the four after it take no context, surface or window, so what they set can't
// differ from one drawing to another.
KEL_API void jgraphics_setdebugrepaints(long flag);
KEL_API void jgraphics_setcoalescerepaintrectangles(long flag);
KEL_API void jgraphics_settriggerrepaintsfrommainthread(long flag);
KEL_API void jgraphics_setscrollmultiplier(double value);
KEL_API void jgraphics_setwindowrefreshperiod(double value);
KEL_API long jgraphics_system_canantialiastexttotransparentbg(void);

// ---- paths and shapes ----
KEL_API void jgraphics_new_path(t_jgraphics* g);
KEL_API void jgraphics_close_path(t_jgraphics* g);
KEL_API void jgraphics_move_to(t_jgraphics* g, double x, double y);
KEL_API void jgraphics_line_to(t_jgraphics* g, double x, double y);
KEL_API void jgraphics_curve_to(t_jgraphics* g, double x1, double y1, double x2, double y2, double x3, double y3);
KEL_API void jgraphics_rel_move_to(t_jgraphics* g, double x, double y);
KEL_API void jgraphics_rel_line_to(t_jgraphics* g, double x, double y);
KEL_API void jgraphics_rel_curve_to(t_jgraphics* g, double x1, double y1, double x2, double y2, double x3, double y3);
KEL_API void jgraphics_get_current_point(t_jgraphics* g, double* x, double* y);
KEL_API void jgraphics_arc(t_jgraphics* g, double xc, double yc, double radius, double angle1, double angle2);
KEL_API void jgraphics_arc_negative(t_jgraphics* g, double xc, double yc, double radius, double angle1, double angle2);
KEL_API void jgraphics_ovalarc(t_jgraphics* g, double xc, double yc, double radiusx, double radiusy, double angle1, double angle2);
// The last argument is a proportion and not a radius: with radius 40, a value of 0.5 stands for an
// inner circle of radius 20.
KEL_API void jgraphics_piesegment(t_jgraphics* g, double xc, double yc, double radius, double angle1, double angle2, double innercircleproportionalsize);
KEL_API void jgraphics_rectangle(t_jgraphics* g, double x, double y, double width, double height);
KEL_API void jgraphics_rectangle_rounded(t_jgraphics* g, double x, double y, double width, double height, double ovalwidth, double ovalheight);
// Placed by the corner and size of its box, while the arc calls take a centre. The circle with
// centre (50, 50) and radius 20 is x 30, y 30, width 40, height 40 here.
KEL_API void jgraphics_ellipse(t_jgraphics* g, double x, double y, double width, double height);
KEL_API void jgraphics_oval(t_jgraphics* g, double x, double y, double width, double height);
KEL_API void jgraphics_triangle(t_jgraphics* g, double x1, double y1, double x2, double y2, double x3, double y3);
// whichside takes a t_jgraphics_bubble_side value as a long. arrowedgeprop is a proportion, unlike
// the lengths cornersize and arrowwidth around it.
KEL_API void jgraphics_bubble(t_jgraphics* g, double bodyx, double bodyy, double bodywidth, double bodyheight,
                              double cornersize, double arrowtipx, double arrowtipy, long whichside,
                              double arrowedgeprop, double arrowwidth);
KEL_API void jgraphics_append_path(t_jgraphics* g, t_jpath* path);
KEL_API t_jpath* jgraphics_copy_path(t_jgraphics* g);
KEL_API void jgraphics_path_roundcorners(t_jgraphics* g, double cornerradius);
KEL_API long jgraphics_in_fill(t_jgraphics* g, double x, double y);
// Tests the path under construction in a context. jgraphics_path_intersectsline, one underscore
// shorter, tests a separate t_jpath; the type of the first argument is what tells them apart.
KEL_API long jgraphics_path_intersects_line(t_jgraphics* g, double x1, double y1, double x2, double y2);
// Returns two corners, while jgraphics_clip_extents returns a corner and a size. Corners (10, 20)
// and (110, 70) correspond to width 100 and height 50.
KEL_API void jgraphics_fill_extents(t_jgraphics* g, double* x1, double* y1, double* x2, double* y2);

// Paths have no reference call in this interface, unlike contexts, surfaces, patterns and fonts.
// Code that shares a path has to settle on one holder that destroys it.
KEL_API void jgraphics_path_destroy(t_jpath* path);
// Join comes before cap, and both enums run from 0 to 2, so exchanging them compiles: BEVEL would
// be read as SQUARE.
KEL_API t_jpath* jgraphics_path_createstroked(t_jpath* path, double thickness, long join, long cap);
KEL_API long jgraphics_path_intersectsline(t_jpath* path, double x1, double y1, double x2, double y2);
KEL_API double jgraphics_path_getlength(t_jpath* path);
// Expects a distance and not a fraction. For the middle of a path pass half of
// jgraphics_path_getlength.
KEL_API void jgraphics_path_getpointalongpath(t_jpath* path, double distancefromstart, double* x, double* y);
KEL_API double jgraphics_path_getnearestpoint(t_jpath* path, double x, double y, double* path_x, double* path_y);
KEL_API long jgraphics_path_getpathelems(t_jpath* path, t_jgraphics_path_elem** elems);

KEL_API long jgraphics_ptinrect(t_pt pt, t_rect rect);
KEL_API long jgraphics_ptinroundedrect(t_pt pt, t_rect rect, double ovalwidth, double ovalheight);
// Rectangles go by pointer here and in the next call, but by value in the point tests above.
KEL_API long jgraphics_rectintersectsrect(t_rect* r1, t_rect* r2);
KEL_API long jgraphics_rectcontainsrect(t_rect* outer, t_rect* inner);
// Parallel lines have no single crossing point, so read ix and iy after the result has said that
// there is one.
KEL_API long jgraphics_lines_intersect(double l1x1, double l1y1, double l1x2, double l1y2,
                                       double l2x1, double l2y1, double l2x2, double l2y2, double* ix, double* iy);
KEL_API long jgraphics_line_intersects_rect(double linex1, double liney1, double linex2, double liney2, t_rect r,
                                            double* ix, double* iy);
// For the line from (0, 0) to (10, 0), the points (3, 4) and (7, 2) share a side while (3, 4) and
// (7, -2) don't. A point exactly on the line has no side, so don't build on the answer for that
// case.
KEL_API long jgraphics_points_on_same_side_of_line(double ax, double ay, double bx, double by,
                                                   double x1, double y1, double x2, double y2);

KEL_API void jgraphics_rectangle_fill_fast(t_jgraphics* g, double x, double y, double width, double height);
// The line width is an argument here and in jgraphics_line_draw_fast, where jgraphics_stroke has
// none and depends on jgraphics_set_line_width.
KEL_API void jgraphics_rectangle_draw_fast(t_jgraphics* g, double x, double y, double width, double height, double linewidth);
KEL_API void jgraphics_line_draw_fast(t_jgraphics* g, double x1, double y1, double x2, double y2, double linewidth);
KEL_API void jgraphics_diagonal_line_fill(t_jgraphics* g, double spacing, double x, double y, double width, double height);

// ---- patterns, sources and painting ----
KEL_API t_jpattern* jgraphics_pattern_create_rgba(double red, double green, double blue, double alpha);
KEL_API t_jpattern* jgraphics_pattern_create_for_surface(t_jsurface* surface);
// Takes geometry but no colours, as does the radial form. Add colour stops before using the
// pattern as a source.
KEL_API t_jpattern* jgraphics_pattern_create_linear(double x0, double y0, double x1, double y1);
KEL_API t_jpattern* jgraphics_pattern_create_radial(double cx0, double cy0, double radius0, double cx1, double cy1, double radius1);
KEL_API void jgraphics_pattern_add_color_stop_rgba(t_jpattern* p, double offset, double red, double green, double blue, double alpha);
KEL_API void jgraphics_pattern_add_color_for_proportion(t_jpattern* p, double proportion);
KEL_API t_jpattern* jgraphics_pattern_reference(t_jpattern* p);
KEL_API void jgraphics_pattern_destroy(t_jpattern* p);
KEL_API long jgraphics_pattern_get_type(t_jpattern* p);
KEL_API void jgraphics_pattern_set_extend(t_jpattern* p, long extend);
KEL_API long jgraphics_pattern_get_extend(t_jpattern* p);
KEL_API void jgraphics_pattern_set_matrix(t_jpattern* p, const t_jmatrix* matrix);
KEL_API void jgraphics_pattern_get_matrix(t_jpattern* p, t_jmatrix* matrix);
KEL_API void jgraphics_pattern_translate(t_jpattern* p, double tx, double ty);
KEL_API void jgraphics_pattern_scale(t_jpattern* p, double sx, double sy);
KEL_API void jgraphics_pattern_rotate(t_jpattern* p, double angle);
KEL_API void jgraphics_pattern_identity_matrix(t_jpattern* p);
KEL_API t_jsurface* jgraphics_pattern_get_surface(t_jpattern* p);

KEL_API void jgraphics_set_source(t_jgraphics* g, t_jpattern* source);
KEL_API void jgraphics_set_source_rgba(t_jgraphics* g, double red, double green, double blue, double alpha);
KEL_API void jgraphics_set_source_rgb(t_jgraphics* g, double red, double green, double blue);
KEL_API void jgraphics_set_source_jrgba(t_jgraphics* g, const t_jrgba* rgba);
KEL_API void jgraphics_set_source_surface(t_jgraphics* g, t_jsurface* surface, double x, double y);
KEL_API void jgraphics_set_source_shared(t_jgraphics* g);
// Multiplies where jgraphics_translate_source_rgba adds: a component of 0.4 becomes 0.2 with a
// scale of 0.5 and 0.9 with an offset of 0.5. Scaling can't brighten black, because 0 stays 0. The
// neutral values are 1 here and 0 there.
KEL_API void jgraphics_scale_source_rgba(t_jgraphics* g, double redscale, double greenscale, double bluescale, double alphascale);
KEL_API void jgraphics_translate_source_rgba(t_jgraphics* g, double redoffset, double greenoffset, double blueoffset, double alphaoffset);

KEL_API void jgraphics_set_line_width(t_jgraphics* g, double width);
KEL_API double jgraphics_get_line_width(t_jgraphics* g);
KEL_API void jgraphics_set_line_cap(t_jgraphics* g, long cap);
KEL_API long jgraphics_get_line_cap(t_jgraphics* g);
KEL_API void jgraphics_set_line_join(t_jgraphics* g, long join);
KEL_API long jgraphics_get_line_join(t_jgraphics* g);
KEL_API void jgraphics_set_fill_rule(t_jgraphics* g, long rule);
KEL_API long jgraphics_get_fill_rule(t_jgraphics* g);
// The array carries no length, so numdashes must not exceed its number of elements; it counts
// doubles and not bytes, so {4.0, 2.0} goes with 2.
KEL_API void jgraphics_set_dash(t_jgraphics* g, double* dashes, long numdashes, double offset);

KEL_API void jgraphics_fill(t_jgraphics* g);
// For painting one path twice, as in jgraphics_fill_preserve followed by jgraphics_stroke: the
// preserve forms keep the path for the next call.
KEL_API void jgraphics_fill_preserve(t_jgraphics* g);
KEL_API void jgraphics_fill_with_alpha(t_jgraphics* g, double alpha);
KEL_API void jgraphics_fill_preserve_with_alpha(t_jgraphics* g, double alpha);
KEL_API void jgraphics_stroke(t_jgraphics* g);
KEL_API void jgraphics_stroke_preserve(t_jgraphics* g);
KEL_API void jgraphics_stroke_with_alpha(t_jgraphics* g, double alpha);
KEL_API void jgraphics_stroke_preserve_with_alpha(t_jgraphics* g, double alpha);
KEL_API void jgraphics_paint(t_jgraphics* g);
KEL_API void jgraphics_paint_with_alpha(t_jgraphics* g, double alpha);
KEL_API void jgraphics_clip(t_jgraphics* g, double x, double y, double width, double height);
KEL_API void jgraphics_clip_extents(t_jgraphics* g, double* x, double* y, double* width, double* height);

KEL_API t_jpattern* jgraphics_setfill_fromfillspec(t_jgraphics* g, t_fillspec* fill, t_rect* rect);
KEL_API void jgraphics_gradient_with_points(const t_jrgba* color1, const t_jrgba* color2, const t_rect* rect,
                                            double x1, double y1, double x2, double y2, double proportion, t_jpattern** pattern);
// Proportion comes before angle, the reverse of their order in t_fillspec. Both are doubles, so
// copying the struct's order into this call compiles and gives a wrong gradient.
KEL_API void jgraphics_gradient_setup(const t_jrgba* color1, const t_jrgba* color2, const t_rect* rect,
                                      double proportion, double angle, t_jpattern** pattern);

// ---- image surfaces ----
KEL_API t_jsurface* jgraphics_image_surface_create(long format, long width, long height);
KEL_API t_jsurface* jgraphics_surface_reference(t_jsurface* s);
KEL_API void jgraphics_surface_destroy(t_jsurface* s);
KEL_API t_jsurface* jgraphics_image_surface_create_referenced(const char* filename, short path);
KEL_API t_jsurface* jgraphics_image_surface_create_from_file(const char* filename, short path);
KEL_API long jgraphics_image_file_supported(const char* filename);
KEL_API t_jsurface* jgraphics_image_surface_create_from_filedata(const void* data, unsigned long datalen);
KEL_API t_jsurface* jgraphics_image_surface_create_from_base64(const char* base64, unsigned long datalen);
// stride is the number of bytes from one row to the next and may exceed the pixels' own size,
// which is 40 bytes for 10 ARGB32 pixels. releasefn takes one pointer, meant for releasearg, so
// that argument has to carry whatever is needed to free the pixels.
KEL_API t_jsurface* jgraphics_image_surface_create_for_data(unsigned char* data, long format, long width, long height,
                                                           long stride, void (*releasefn)(void*), void* releasearg);
// Same arguments, but colours already multiplied by alpha: white at alpha 128 is stored as 128,
// 128, 128 here and as 255, 255, 255 in the plain form. The wrong call compiles and shows up as
// wrong edges on transparent parts.
KEL_API t_jsurface* jgraphics_image_surface_create_for_data_premult(unsigned char* data, long format, long width, long height,
                                                                   long stride, void (*releasefn)(void*), void* releasearg);
KEL_API long jgraphics_image_surface_writepng(t_jsurface* s, const char* filename, short path, long dpi);
KEL_API long jgraphics_image_surface_writejpeg(t_jsurface* s, const char* filename, short path);
// With a void return, data and size are the caller's sole sign of the outcome, so set them to null
// and 0 before the call.
KEL_API void jgraphics_write_image_surface_to_filedata(t_jsurface* s, long fmt, void** data, long* size);
KEL_API void jgraphics_write_image_surface_to_base64(t_jsurface* s, long fmt, char** base64, long* size);
KEL_API long jgraphics_image_surface_get_width(t_jsurface* s);
KEL_API long jgraphics_image_surface_get_height(t_jsurface* s);
KEL_API void jgraphics_image_surface_set_pixel(t_jsurface* s, long x, long y, t_jrgba color);
KEL_API void jgraphics_image_surface_get_pixel(t_jsurface* s, long x, long y, t_jrgba* color);
KEL_API void jgraphics_image_surface_clear(t_jsurface* s, long x, long y, long width, long height);
// Walk the block by the returned strides and not by an assumed layout: with linestride 64 and
// pixelstride 4, the pixel in row 2, column 3 is 2 * 64 + 3 * 4 = 140 bytes from the start. Hand
// the returned pointer to jgraphics_image_surface_unlockpixels when done, so keep it unchanged.
KEL_API unsigned char* jgraphics_image_surface_lockpixels(t_jsurface* s, long x, long y, long width, long height,
                                                          long* linestride, long* pixelstride);
KEL_API const unsigned char* jgraphics_image_surface_lockpixels_readonly(t_jsurface* s, long x, long y, long width,
                                                                         long height, long* linestride, long* pixelstride);
KEL_API void jgraphics_image_surface_unlockpixels(t_jsurface* s, unsigned char* data);
// The const pointer from a read-only lock won't convert to the writable unlock's argument, but a
// writable pointer is accepted here without a cast. Matching the pair is up to the caller in that
// direction.
KEL_API void jgraphics_image_surface_unlockpixels_readonly(t_jsurface* s, const unsigned char* data);
// The uncovered area comes as a path because it need not be a rectangle: moving 100 by 50 pixels
// by (10, 5) uncovers an L shape of 950 pixels.
KEL_API void jgraphics_image_surface_scroll(t_jsurface* s, long x, long y, long width, long height, long dx, long dy,
                                            t_jpath** invalid);
// Two rectangles of different size ask for scaling: 50 by 50 into 100 by 100 doubles the picture.
// Both go by value, so null can't stand for the whole surface as it does in CopyFromGWorld.
KEL_API void jgraphics_image_surface_draw(t_jgraphics* g, t_jsurface* s, t_rect srcRect, t_rect destRect);
// Older names: a picture's data (an image the layer reads) as a surface; a part of one
// (the whole when src is null) drawn into dst (the same place when null): 0, or -1 for
// nothing to draw. drawstr draws nothing: no pen position exists outside painting.
KEL_API t_jsurface* GWorldFromPict(t_handle pict);
// Zero means success, the opposite sense of yes-or-no calls such as jgraphics_ptinrect, so don't
// test the result as a truth value.
KEL_API long CopyFromGWorld(t_jsurface* gworld, t_jgraphics* g, const t_rect* src, const t_rect* dst);
KEL_API void drawstr(const char* text);
KEL_API void jgraphics_image_surface_draw_fast(t_jgraphics* g, t_jsurface* s);
KEL_API void jgraphics_surface_set_device_offset(t_jsurface* s, double x_offset, double y_offset);
KEL_API void jgraphics_surface_get_device_offset(t_jsurface* s, double* x_offset, double* y_offset);
// Resources of a bundle: files in the "Resources" folder of the bundle folder named by bundle.
KEL_API t_kel_err jgraphics_get_resource_data(const char* bundle, const char* name, long count, t_atom* extensions,
                                              void** data, long* size);
KEL_API t_jsurface* jgraphics_image_surface_create_from_resource(const char* bundle, const char* name);
// The first frame of a movie file through the outside movie object, when it is there.
KEL_API t_jsurface* jgraphics_image_surface_create_from_plk_movie(const char* fullpath);
KEL_API void jgraphics_getfiletypes(void* dummy, long* count, uint32_t** filetypes, char* alloc);

// ---- SVG ----
KEL_API t_jsvg* jsvg_create_from_file(const char* filename, short path);
KEL_API t_jsvg* jsvg_create_from_xmlstring(const char* svgXML);
KEL_API t_jsvg* jsvg_create_from_resource(const char* bundle, const char* name);
KEL_API void jsvg_get_size(t_jsvg* svg, double* width, double* height);
// Lowers the figure that jsvg_live_count reports, so a test can compare the count before and after
// a piece of work to find pictures left behind.
KEL_API void jsvg_destroy(t_jsvg* svg);
// SVG pictures made and not yet destroyed.
KEL_API long jsvg_live_count(void);
KEL_API void jsvg_render(t_jsvg* svg, t_jgraphics* g);
// Takes the context first, where jsvg_render takes the picture first, and adds a target rectangle,
// flags and an opacity.
KEL_API void jgraphics_draw_jsvg(t_jgraphics* g, t_jsvg* svg, t_rect* r, long flags, double opacity);
KEL_API void* jsvg_load_drawable(const char* name, void** drawable);
KEL_API void jsvg_uncache_drawable(const char* name);
KEL_API t_jsvg_remap* jsvg_remap_create(t_jsvg* svg);
KEL_API void jsvg_remap_addcolor(t_jsvg_remap* r, const t_jrgba* src, const t_jrgba* dst);
KEL_API void jsvg_remap_addsinglecolor(t_jsvg_remap* r, const t_jrgba* color);
// The recoloured picture arrives through a pointer of its own, so source and result are two
// handles to keep track of.
KEL_API void jsvg_remap_perform(t_jsvg_remap* r, t_jsvg** remapped);
KEL_API void jsvg_remap_destroy(t_jsvg_remap* r);

// ---- fonts, text and text layout ----
KEL_API t_jfont* jfont_create(const char* family, long slant, long weight, double size);
KEL_API t_jfont* jfont_reference(t_jfont* f);
KEL_API void jfont_destroy(t_jfont* f);
KEL_API long jfont_isequalto(t_jfont* a, t_jfont* b);
KEL_API void jfont_set_family(t_jfont* f, t_symbol* family);
KEL_API t_symbol* jfont_get_family(t_jfont* f);
KEL_API void jfont_set_slant(t_jfont* f, long slant);
KEL_API long jfont_get_slant(t_jfont* f);
KEL_API void jfont_set_weight(t_jfont* f, long weight);
KEL_API long jfont_get_weight(t_jfont* f);
KEL_API void jfont_set_underline(t_jfont* f, long flag);
KEL_API long jfont_get_underline(t_jfont* f);
KEL_API void jfont_set_font_size(t_jfont* f, double size);
KEL_API double jfont_get_font_size(t_jfont* f);
KEL_API void jfont_extents(t_jfont* f, t_jgraphics_font_extents* extents);
KEL_API void jfont_text_measure(t_jfont* f, const char* utf8, double* width, double* height);
KEL_API void jfont_text_measuretext_wrapped(t_jfont* f, const char* utf8, double wrapwidth, long includewhitespace,
                                            double* width, double* height, long* numlines);
KEL_API double jfont_get_heighttocharheightratio(t_jfont* f);
KEL_API void jfont_get_em_dimensions(t_jfont* f, double* width, double* height);
// Shortens the text inside the caller's buffer, so a string literal can't be passed. size is in
// bytes and not characters: in UTF-8 an accented letter such as é takes two.
KEL_API void jfont_ellipsifytext(t_jfont* f, char* utf8, long size, double width);
// The size is a short, so a fraction is lost in the call: 10.5 arrives as 10. Use jfont_create or
// jfont_set_font_size for such sizes.
KEL_API t_jfont* jfont_create_from_kelfont(short number, short size);
KEL_API void jfont_copy_juce_default_fontname(char* buffer, long size);
KEL_API void jfont_copy_juce_platform_fontname(char* buffer, long size);
KEL_API t_kel_err jfont_getfontlist(long* count, t_symbol*** list);
KEL_API long jfont_isfixedwidth(const char* name);
KEL_API const char* jfont_get_default_fixedwidth_name(void);
KEL_API double jgraphics_getfontscale(void);

// Sets no size, which comes through jgraphics_set_font_size. A t_jfont from jfont_create is made
// with family, slant, weight and size together.
KEL_API void jgraphics_select_font_face(t_jgraphics* g, const char* family, long slant, long weight);
KEL_API void jgraphics_select_jfont(t_jgraphics* g, t_jfont* f);
KEL_API void jgraphics_set_font_size(t_jgraphics* g, double size);
KEL_API void jgraphics_set_underline(t_jgraphics* g, long flag);
KEL_API void jgraphics_font_extents(t_jgraphics* g, t_jgraphics_font_extents* extents);
KEL_API void jgraphics_text_measure(t_jgraphics* g, const char* utf8, double* width, double* height);
KEL_API void jgraphics_text_measuretext_wrapped(t_jgraphics* g, const char* utf8, double wrapwidth, long includewhitespace,
                                                double* width, double* height, long* numlines);
KEL_API void jgraphics_show_text(t_jgraphics* g, const char* utf8);
KEL_API void jgraphics_text_path(t_jgraphics* g, const char* utf8);

KEL_API t_jtextlayout* jtextlayout_create(void);
KEL_API t_jtextlayout* jtextlayout_withbgcolor(t_jgraphics* g, const t_jrgba* bgcolor);
KEL_API void jtextlayout_destroy(t_jtextlayout* l);
// justification and flags are neighbouring longs with overlapping values: exchanged, NOWRAP would
// be read as LEFT.
KEL_API void jtextlayout_set(t_jtextlayout* l, const char* utf8, t_jfont* font, double x, double y, double width,
                             double height, long justification, long flags);
KEL_API void jtextlayout_settext(t_jtextlayout* l, const char* utf8, t_jfont* font);
KEL_API void jtextlayout_settextcolor(t_jtextlayout* l, const t_jrgba* color);
// Start and count are in characters and not bytes, so strlen gives too large a count for text
// beyond ASCII; take it from jtextlayout_getnumchars.
KEL_API void jtextlayout_measuretext(t_jtextlayout* l, long startindex, long numchars, long includewhitespace,
                                     double* width, double* height, long* numlines);
KEL_API void jtextlayout_draw(t_jtextlayout* l, t_jgraphics* g);
KEL_API long jtextlayout_getnumchars(t_jtextlayout* l);
KEL_API t_kel_err jtextlayout_getcharbox(t_jtextlayout* l, long index, t_rect* rect);
// Writes a long because a char can't hold every character: code point U+1F600 is 128512.
KEL_API t_kel_err jtextlayout_getchar(t_jtextlayout* l, long index, long* pch);
KEL_API t_jpath* jtextlayout_createpath(t_jtextlayout* l);

// A box's font from its "fontname", "fontsize" and "fontface" attributes
// (face 0 regular, 1 bold, 2 italic, 3 bold italic).
KEL_API void jgraphics_textbox(t_jgraphics* g, const char* text, const t_rect* rect, const t_jrgba* color,
                               long justification, const char* fontname, double inset, double minsize,
                               double maxsize, long slant, long weight);
KEL_API void jbox_fontface_to_weight_slant(t_object* box, long* weight, long* slant);
KEL_API long jbox_get_font_weight(t_object* box);
KEL_API long jbox_get_font_slant(t_object* box);
// A create call, so the caller holds a reference and gives it up with jfont_destroy.
KEL_API t_jfont* jbox_createfont(t_object* box);


// ---- colours ----
KEL_API void jrgba_set(t_jrgba* c, double red, double green, double blue, double alpha);
KEL_API void jrgba_copy(t_jrgba* dest, const t_jrgba* src);
KEL_API long jrgba_compare(const t_jrgba* a, const t_jrgba* b);
KEL_API void jgraphics_clip_rgba(t_jrgba* c);
// No count is passed, so the array must have room for four atoms, one for each colour component.
KEL_API void jrgba_to_atoms(const t_jrgba* c, t_atom* atoms);
KEL_API t_kel_err atoms_to_jrgba(long argc, const t_atom* argv, t_jrgba* c);
KEL_API t_jrgba jgraphics_jrgba_brighter(const t_jrgba* c, double amount);
KEL_API t_jrgba jgraphics_jrgba_darker(const t_jrgba* c, double amount);
// Changes the colour it is given, while the brighter, darker and contrasting calls take a const
// colour and return a new one.
KEL_API void jgraphics_jrgba_set_brightness(t_jrgba* c, double amount);
KEL_API t_jrgba jgraphics_jrgba_contrasting(const t_jrgba* c, double amount);
KEL_API t_jrgba jgraphics_jrgba_contrastwith(const t_jrgba* c1, const t_jrgba* c2);
KEL_API t_jrgba jgraphics_jrgba_overlay(const t_jrgba* c1, const t_jrgba* c2);
KEL_API t_jrgba jgraphics_jrgba_interpolate(const t_jrgba* c1, const t_jrgba* c2, double proportion);
// Gives no alpha, yet jgraphics_jrgba_fromhsb asks for one; code that converts, adjusts and
// converts back has to carry the alpha itself.
KEL_API void jgraphics_jrgba_gethsb(const t_jrgba* c, double* h, double* s, double* b);
KEL_API t_jrgba jgraphics_jrgba_fromhsb(double h, double s, double b, double a);
KEL_API const char* jgraphics_jrgba_tohexstring(const t_jrgba* c, long withalpha);

// Declared at file scope on purpose: in C, a struct first named inside a parameter list is visible
// in that prototype alone, and the setters below would then take types that match no other _attr.
struct _attr;
// Colour attributes: four doubles in the object, or four float atoms.
KEL_API t_kel_err object_attr_getjrgba(void* object, t_symbol* name, t_jrgba* c);
KEL_API t_kel_err object_attr_setjrgba(void* object, t_symbol* name, const t_jrgba* c);
// Setters that colour attributes install as their "set" method.
KEL_API t_kel_err jgraphics_attr_setrgba(t_object* x, struct _attr* attr, long ac, t_atom* av);
KEL_API t_kel_err jgraphics_attr_setrgb_alias(t_object* x, struct _attr* attr, long ac, t_atom* av);


KEL_END_C

#endif
