// The "qd" object: old pen-and-rectangle drawing calls mapped onto the drawing
// context it was made over. An object makes one for a paint and frees it after.
#include "graphics/kel_qd.h"

#include "graphics/kel_boxpalette.h"

#include <cmath>

namespace {

// Null until qd_initclass has run, so it also serves as the "not registered yet" flag.
t_class* s_qd_class = nullptr;
const t_jrgba kBlack = {0, 0, 0, 1};

double to_component(unsigned short v) { return v / 65535.0; }
// Rounds to the nearest step by adding a half before truncating: 0.5 gives 32767.5 + 0.5, stored
// as 32768. A value made by to_component comes back unchanged.
unsigned short from_component(double v) {
    double s = v * 65535.0 + 0.5;
    // Written as a negated test so that NaN, which fails every comparison, also ends as 0 instead
    // of reaching the cast.
    if (!(s > 0)) return 0;
    if (s >= 65535.0) return 65535;
    return (unsigned short)(int)s;
}

// The fills and strokes below set no colour of their own, so the context's source has to follow
// forecolor. Every foreground setter therefore goes through here. Without a context the colour is
// only remembered.
void set_fore(t_qd* x, const t_jrgba& c) {
    x->forecolor = c;
    if (x->g) jgraphics_set_source_jrgba(x->g, &x->forecolor);
}

// The subtractions run in int, so a rectangle from -32768 to 32767 gets its true width of 65535
// instead of wrapping in a short.
t_rect as_trect(const t_qdrect* r) {
    return {double(r->left), double(r->top), double(r->right - r->left), double(r->bottom - r->top)};
}

// Truncation of a double into a short, clamped so no value is undefined.
short to_short(double v) {
    // Only NaN differs from itself; it becomes 0 here because the range tests below would let it
    // through to the cast.
    if (!(v == v)) return 0;
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    return (short)(int)v;
}

// Angles arrive in degrees and are turned by three quarters of a circle: startangle 0 with
// arcangle 90 runs from 270 to 360 degrees in the context's terms. shrink comes off both radii,
// which lets a framed arc keep its stroke inside the rectangle.
void arc_path(t_qd* x, const t_qdrect* r, double startangle, double arcangle, double shrink) {
    t_rect t = as_trect(r);
    double start = startangle * M_PI / 180.0 + 3.0 * M_PI / 2.0;
    double end = start + arcangle * M_PI / 180.0;
    jgraphics_ovalarc(x->g, t.x + t.width / 2, t.y + t.height / 2, t.width / 2 - shrink, t.height / 2 - shrink, start, end);
}

// Starting a new path keeps leftovers of earlier drawing out of the fill or stroke that follows. A
// null path leaves the current path empty, so nothing is drawn.
void append_fresh(t_qd* x, t_jpath* path) {
    jgraphics_new_path(x->g);
    if (path) jgraphics_append_path(x->g, path);
}

// kind is 1 for a polygon and 2 for a region. Closing with the wrong kind returns null and leaves
// the recording open. The path returned is a copy that belongs to the caller, who releases it with
// qd_KillPoly or qd_DisposeRgn.
t_jpath* close_recording(t_qd* x, short kind) {
    if (x->recording != kind) return nullptr;
    jgraphics_close_path(x->g);
    x->recording = 0;
    return jgraphics_copy_path(x->g);
}

} // namespace

KEL_API void qd_initclass(void) {
    if (s_qd_class) return;
    t_class* c = class_new("qd", nullptr, nullptr, (long)sizeof(t_qd), nullptr, 0);
    class_register(gensym("nobox"), c);
    s_qd_class = c;
}

// The context is borrowed: it is stored here and never released by this object, so it must outlive
// the drawing calls.
KEL_API void qd_initialize(t_qd* x, t_jgraphics* g) {
    if (!x) return;
    x->penx = x->peny = 0;
    x->g = g;
    x->forecolor = kBlack;
    x->backcolor = kBlack;
    x->penwidth = x->penheight = 1;
    x->recording = 0;
    x->opcolor = {0, 0, 0, 0};
}

KEL_API t_qd* qd_new(t_jgraphics* g) {
    // Registering on demand lets callers make an object without any set-up call; repeated calls
    // return at once.
    qd_initclass();
    t_qd* x = (t_qd*)object_alloc(s_qd_class);
    qd_initialize(x, g);
    return x;
}

// Everything but the context is copied, so dst goes on drawing where it did before.
KEL_API void qd_copystate(t_qd* dst, t_qd* src) {
    if (!dst || !src) return;
    dst->penx = src->penx;
    dst->peny = src->peny;
    dst->forecolor = src->forecolor;
    dst->backcolor = src->backcolor;
    dst->opcolor = src->opcolor;
    dst->penwidth = src->penwidth;
    dst->penheight = src->penheight;
    dst->recording = src->recording;
}

KEL_API void qd_PenNormal(t_qd* x) { qd_PenSize(x, 1, 1); }
KEL_API void qd_PenSize(t_qd* x, double width, double height) {
    x->penwidth = width;
    x->penheight = height;
}
KEL_API void qd_GetPenLoc(t_qd* x, double* px, double* py) {
    if (px) *px = x->penx;
    if (py) *py = x->peny;
}

// ---- colours ----

KEL_API void qd_RGBColorToJRGBA(const t_rgbcolor16* c, t_jrgba* out) {
    *out = {to_component(c->red), to_component(c->green), to_component(c->blue), 1};
}
// Alpha is dropped, since the 16-bit colour has no place for it; qd_RGBColorToJRGBA fills in 1 on
// the way back.
KEL_API void qd_JRGBAToRGBColor(const t_jrgba* c, t_rgbcolor16* out) {
    *out = {from_component(c->red), from_component(c->green), from_component(c->blue)};
}
KEL_API void qd_SetForeJColor(t_qd* x, const t_jrgba* c) { set_fore(x, *c); }
KEL_API void qd_RGBForeColor(t_qd* x, const t_rgbcolor16* c) {
    t_jrgba j;
    qd_RGBColorToJRGBA(c, &j);
    set_fore(x, j);
}
KEL_API void qd_BoxcolorIndexForeColor(t_qd* x, int index) {
    set_fore(x, kelgfx::boxpalette_colour(index));
}
KEL_API void qd_Black(t_qd* x) { set_fore(x, kBlack); }
KEL_API void qd_White(t_qd* x) { set_fore(x, {1, 1, 1, 1}); }
// The back colour is only stored. It reaches the context when qd_EraseRect swaps it in.
KEL_API void qd_SetBackJColor(t_qd* x, const t_jrgba* c) { x->backcolor = *c; }
KEL_API void qd_RGBBackColor(t_qd* x, const t_rgbcolor16* c) { qd_RGBColorToJRGBA(c, &x->backcolor); }
KEL_UNEXPORTED void qd_SetOpJColor(t_qd* x, const t_jrgba* c) { x->opcolor = *c; }
KEL_UNEXPORTED void qd_OpColor(t_qd* x, const t_rgbcolor16* c) { qd_RGBColorToJRGBA(c, &x->opcolor); }
KEL_API void qd_GetForeJColor(t_qd* x, t_jrgba* c) { *c = x->forecolor; }
KEL_API void qd_GetBackJColor(t_qd* x, t_jrgba* c) { *c = x->backcolor; }
KEL_UNEXPORTED void qd_GetOpJColor(t_qd* x, t_jrgba* c) { *c = x->opcolor; }
KEL_API void qd_GetForeColor(t_qd* x, t_rgbcolor16* c) { qd_JRGBAToRGBColor(&x->forecolor, c); }
KEL_API void qd_GetBackColor(t_qd* x, t_rgbcolor16* c) { qd_JRGBAToRGBColor(&x->backcolor, c); }
KEL_UNEXPORTED void qd_GetPortOpColor(t_qd* x, t_rgbcolor16* c) { qd_JRGBAToRGBColor(&x->opcolor, c); }

KEL_API void qd_SetCPixel(t_jsurface* s, int x, int y, const t_rgbcolor16* c) {
    if (!s || !c) return;
    t_jrgba j;
    qd_RGBColorToJRGBA(c, &j);
    jgraphics_image_surface_set_pixel(s, x, y, j);
}
KEL_API void qd_GetCPixel(t_jsurface* s, double x, double y, t_rgbcolor16* c) {
    if (!s || !c) return;
    // Starts at zero so that a read which writes nothing reports black.
    t_jrgba j = {0, 0, 0, 0};
    // Coordinates are truncated towards zero, so 3.9 reads column 3.
    jgraphics_image_surface_get_pixel(s, (long)to_short(x), (long)to_short(y), &j);
    qd_JRGBAToRGBColor(&j, c);
}

// ---- lines ----

KEL_API void qd_LineSegment(t_qd* x, double x1, double y1, double x2, double y2) {
    // While a polygon or region is recorded the segment only joins the path, unshifted and
    // unstroked. Starting a new path here would throw away what was recorded so far.
    if (x->recording) {
        jgraphics_move_to(x->g, x1, y1);
        jgraphics_line_to(x->g, x2, y2);
        return;
    }
    // The old pen hangs right and down from its coordinate, while a stroke is centred on it, hence
    // the shift by half the pen. With pen 1, a line from (2,5) to (10,5) is stroked along y 5.5
    // and, with its square caps, covers x 2 to 11 and y 5 to 6.
    double p = x->penwidth, q = p / 2;
    jgraphics_new_path(x->g);
    jgraphics_move_to(x->g, x1 + q, y1 + q);
    jgraphics_line_to(x->g, x2 + q, y2 + q);
    jgraphics_set_line_width(x->g, p);
    bool diagonal = x1 != x2 && y1 != y2;
    jgraphics_set_line_cap(x->g, diagonal ? JGRAPHICS_LINE_CAP_ROUND : JGRAPHICS_LINE_CAP_SQUARE);
    jgraphics_stroke(x->g);
}

KEL_API void qd_MoveTo(t_qd* x, double px, double py) {
    // The path's current point must follow the pen, because qd_LineTo continues from that point
    // while recording.
    if (x->recording) jgraphics_move_to(x->g, px, py);
    x->penx = px;
    x->peny = py;
}
KEL_API void qd_Move(t_qd* x, double dx, double dy) {
    x->penx += dx;
    x->peny += dy;
    if (x->recording) jgraphics_move_to(x->g, x->penx, x->peny);
}
KEL_API void qd_LineTo(t_qd* x, double px, double py) {
    if (x->recording)
        jgraphics_line_to(x->g, px, py);
    else
        qd_LineSegment(x, x->penx, x->peny, px, py);
    // Moved only after drawing, since the old position is the start of the segment.
    x->penx = px;
    x->peny = py;
}
KEL_API void qd_Line(t_qd* x, double dx, double dy) { qd_LineTo(x, x->penx + dx, x->peny + dy); }

// ---- rectangles ----

KEL_API void qd_SetRect(t_qdrect* r, int left, int top, int right, int bottom) {
    r->left = (short)left;
    r->top = (short)top;
    r->right = (short)right;
    r->bottom = (short)bottom;
}
// Both sides move, so the width changes by twice dx: 10 to 50 inset by 5 becomes 15 to 45.
// Negative amounts grow the rectangle.
KEL_API void qd_InsetRect(t_qdrect* r, int dx, int dy) {
    r->left = short(r->left + dx);
    r->right = short(r->right - dx);
    r->top = short(r->top + dy);
    r->bottom = short(r->bottom - dy);
}
KEL_API void qd_OffsetRect(t_qdrect* r, int dx, int dy) {
    r->left = short(r->left + dx);
    r->right = short(r->right + dx);
    r->top = short(r->top + dy);
    r->bottom = short(r->bottom + dy);
}
KEL_API void qd_InsetTRect(t_rect* r, double dx, double dy) {
    r->x += dx;
    r->y += dy;
    r->width -= 2 * dx;
    r->height -= 2 * dy;
}
KEL_API void qd_OffsetTRect(t_rect* r, double dx, double dy) {
    r->x += dx;
    r->y += dy;
}
KEL_API long qd_EqualTRect(const t_rect* a, const t_rect* b) {
    return a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height;
}
// All four edges count as inside, so a point on the border shared by two touching rectangles is in
// both.
KEL_API long qd_TPtInTRect(const t_rect* r, double px, double py) {
    return px >= r->x && px <= r->x + r->width && py >= r->y && py <= r->y + r->height;
}
// Edges are truncated, not sizes: x 1.6 with width 2.6 gives left 1 and right 4, thus a width of
// 3.
KEL_API void qd_TRectToRect(const t_rect* r, t_qdrect* out) {
    out->left = to_short(r->x);
    out->top = to_short(r->y);
    out->right = to_short(r->x + r->width);
    out->bottom = to_short(r->y + r->height);
}
KEL_API void qd_RectToTRect(const t_qdrect* r, t_rect* out) { *out = as_trect(r); }
KEL_API void qd_TRectToRectZero(const t_rect* r, t_qdrect* out) {
    out->top = out->left = 0;
    out->right = to_short(r->width);
    out->bottom = to_short(r->height);
}

// ---- shapes ----

KEL_API void qd_PaintRect(t_qd* x, const t_qdrect* r) {
    t_rect t = as_trect(r);
    jgraphics_rectangle_fill_fast(x->g, t.x, t.y, t.width, t.height);
}
KEL_API void qd_PaintTRect(t_qd* x, const t_rect* r) { jgraphics_rectangle_fill_fast(x->g, r->x, r->y, r->width, r->height); }
KEL_API void qd_FrameRect(t_qd* x, const t_qdrect* r) {
    t_rect t = as_trect(r);
    jgraphics_rectangle_draw_fast(x->g, t.x, t.y, t.width, t.height, x->penwidth);
}
KEL_API void qd_EraseRect(t_qd* x, const t_qdrect* r) {
    t_rect t = as_trect(r);
    jgraphics_set_source_jrgba(x->g, &x->backcolor);
    jgraphics_rectangle_fill_fast(x->g, t.x, t.y, t.width, t.height);
    // Later shapes expect the foreground as source, so it is put back from the stored colour.
    jgraphics_set_source_jrgba(x->g, &x->forecolor);
}
KEL_API void qd_PaintOval(t_qd* x, const t_qdrect* r) {
    t_rect t = as_trect(r);
    jgraphics_ellipse(x->g, t.x, t.y, t.width, t.height);
    jgraphics_fill(x->g);
}
KEL_API void qd_FrameOval(t_qd* x, const t_qdrect* r) {
    t_rect t = as_trect(r);
    // Insetting by half the pen puts the stroke's outer edge on the rectangle: with pen 2, a width
    // of 20 gives an ellipse 18 wide whose stroke reaches 20.
    double h = x->penwidth / 2;
    jgraphics_ellipse(x->g, t.x + h, t.y + h, t.width - 2 * h, t.height - 2 * h);
    jgraphics_set_line_width(x->g, x->penwidth);
    jgraphics_stroke(x->g);
}
KEL_API void qd_PaintArc(t_qd* x, const t_qdrect* r, double startangle, double arcangle) {
    t_rect t = as_trect(r);
    arc_path(x, r, startangle, arcangle, 0);
    // The line to the centre makes a pie wedge; without it the fill would cut straight across
    // between the arc's ends.
    jgraphics_line_to(x->g, t.x + t.width / 2, t.y + t.height / 2);
    jgraphics_close_path(x->g);
    jgraphics_fill(x->g);
}
KEL_API void qd_FrameArc(t_qd* x, const t_qdrect* r, double startangle, double arcangle) {
    arc_path(x, r, startangle, arcangle, x->penwidth / 2);
    jgraphics_set_line_width(x->g, x->penwidth);
    jgraphics_stroke(x->g);
}
KEL_API void qd_PaintRoundRect(t_qd* x, const t_qdrect* r, int ovalwidth, int ovalheight) {
    t_rect t = as_trect(r);
    double h = x->penwidth / 2;
    jgraphics_rectangle_rounded(x->g, t.x + h, t.y + h, t.width - 2 * h, t.height - 2 * h, ovalwidth, ovalheight);
    // A plain fill would consume the path and leave nothing for the stroke below.
    jgraphics_fill_preserve(x->g);
    jgraphics_stroke(x->g);
}
KEL_API void qd_FrameRoundRect(t_qd* x, const t_qdrect* r, int ovalwidth, int ovalheight) {
    t_rect t = as_trect(r);
    double h = x->penwidth / 2;
    jgraphics_rectangle_rounded(x->g, t.x + h, t.y + h, t.width - 2 * h, t.height - 2 * h, ovalwidth, ovalheight);
    jgraphics_set_line_width(x->g, x->penwidth);
    jgraphics_stroke(x->g);
}

// ---- polygons and regions ----

KEL_API void qd_OpenPoly(t_qd* x) {
    // One recording at a time: opening another is ignored, so the path already begun survives.
    if (x->recording) return;
    x->recording = 1;
    jgraphics_new_path(x->g);
}
KEL_API t_jpath* qd_ClosePoly(t_qd* x) { return close_recording(x, 1); }
// The polygon stays the caller's and can be painted or framed again until it is killed.
KEL_API void qd_PaintPoly(t_qd* x, t_jpath* poly) {
    append_fresh(x, poly);
    jgraphics_fill(x->g);
}
KEL_API void qd_FramePoly(t_qd* x, t_jpath* poly) {
    append_fresh(x, poly);
    jgraphics_set_line_width(x->g, x->penwidth);
    jgraphics_stroke(x->g);
}
KEL_API void qd_KillPoly(t_qd*, t_jpath* poly) { jgraphics_path_destroy(poly); }
KEL_API void qd_OpenRgn(t_qd* x) {
    if (x->recording) return;
    x->recording = 2;
    jgraphics_new_path(x->g);
}
KEL_API t_jpath* qd_CloseRgn(t_qd* x) { return close_recording(x, 2); }
KEL_API void qd_PaintRgn(t_qd* x, t_jpath* rgn) {
    append_fresh(x, rgn);
    jgraphics_fill(x->g);
}
KEL_API void qd_FrameRgn(t_qd* x, t_jpath* rgn) {
    append_fresh(x, rgn);
    jgraphics_stroke(x->g);
}
KEL_API void qd_DisposeRgn(t_qd*, t_jpath* rgn) { jgraphics_path_destroy(rgn); }
