// Paths and shapes: path building, arcs, ready-made shapes, free-standing paths,
// geometric tests and the immediate rectangle and line calls.
#include "graphics/jgraphics_juce.h"

#include <algorithm>
#include <cmath>

using juce::AffineTransform;
using juce::Path;
using namespace kelgfx;

// Builds, tests and measures paths, and draws plain rectangles and lines at once without the
// current path. Points and shapes pass through the user transform as they are added, so a later
// change of transform does not move what is already there; the base transform is left to drawing
// time. Simple shapes are built in a temporary path and added transformed, while arcs carry the
// whole path back to user space so that they can join its open end. Free-standing paths have no
// context or transform. The immediate calls work in whole pixels for rectangles under a solid
// source, and turn to the path fill for other patterns.
static constexpr double kPi = 3.14159265358979323846;
static constexpr double kTwoPi = 2 * kPi;
static constexpr float kHalfPi = (float)(kPi / 2);

static bool isIdentity(const AffineTransform& t) { return t.isIdentity(); }

// Coordinates that are not numbers would poison the path (and its bounds) for good:
// calls that carry one add nothing.
template <class... T> static bool finite(T... v) { return (std::isfinite((double)v) && ...); }

// An elliptical arc in a box, angles as the toolkit's addArc takes them (from twelve
// o'clock, clockwise), starting a sub-path or joined by a line like addArc. It is built
// from cubic pieces of at most a quarter turn (off the true ellipse by under 0.03 % of
// the radius) instead of the toolkit's short lines every 0.05 radians: the same shape
// within the flattening tolerance, at a fraction of the cost to fill and stroke.
static void addArc(Path& p, float x, float y, float w, float h, double from, double to, bool startNew) {
    const double rx = w / 2.0, ry = h / 2.0, cx = x + rx, cy = y + ry;
    // An empty, negative or non-numeric radius adds nothing, not even the starting point or the
    // joining line.
    if (!(rx > 0 && ry > 0)) return;
    // Angle 0 is the top of the box and angles grow clockwise: a quarter turn gives the rightmost
    // point, (cx + rx, cy).
    auto at = [&](double a) { return juce::Point<float>((float)(cx + rx * std::sin(a)), (float)(cy - ry * std::cos(a))); };
    if (startNew) p.startNewSubPath(at(from));
    else p.lineTo(at(from));
    const double span = to - from;
    if (span == 0 || !std::isfinite(span)) return;
    // A full turn gives 4 pieces and three quarters give 3. The small subtraction keeps a rounding
    // error just above a whole number of quarters from adding another piece.
    const int pieces = (int)std::min(64.0, std::max(1.0, std::ceil(std::abs(span) / (kPi / 2) - 1e-9)));
    // k is the length of a control arm as a share of the radius, about 0.5523 for a quarter turn.
    // For a backward arc step and k are both negative, so the same formulas serve both directions.
    const double step = span / pieces, k = 4.0 / 3.0 * std::tan(step / 4);
    for (int i = 0; i < pieces; ++i) {
        // The last piece ends at the given angle itself, so rounding in the steps cannot leave the
        // end short of it.
        const double a0 = from + step * i, a1 = (i == pieces - 1) ? to : from + step * (i + 1);
        const double s0 = std::sin(a0), c0 = std::cos(a0), s1 = std::sin(a1), c1 = std::cos(a1);
        // Both control points lie on the ellipse's tangents at the ends of the piece, which makes
        // neighbouring pieces meet without a corner.
        p.cubicTo((float)(cx + rx * (s0 + k * c0)), (float)(cy - ry * (c0 - k * s0)),
                  (float)(cx + rx * (s1 - k * c1)), (float)(cy - ry * (c1 + k * s1)), (float)(cx + rx * s1), (float)(cy - ry * c1));
    }
}

static void addUser(t_jgraphics* g, const Path& temp) { g->path.addPath(temp, g->state->user); }

// Carries a user point into the space the context's path is kept in, in single precision. The base
// transform is not applied, so it must be added when the path is drawn.
static juce::Point<float> toTarget(t_jgraphics* g, double x, double y) {
    float fx = (float)x, fy = (float)y;
    g->state->user.transformPoint(fx, fy);
    return {fx, fy};
}

KEL_API void jgraphics_new_path(t_jgraphics* g) { g->path.clear(); }
KEL_API void jgraphics_close_path(t_jgraphics* g) { g->path.closeSubPath(); }

KEL_API void jgraphics_move_to(t_jgraphics* g, double x, double y) {
    if (!finite(x, y)) return;
    g->path.startNewSubPath(toTarget(g, x, y));
}
KEL_API void jgraphics_line_to(t_jgraphics* g, double x, double y) {
    if (!finite(x, y)) return;
    // On an empty path the toolkit first starts a sub-path at (0, 0), so the line begins there.
    g->path.lineTo(toTarget(g, x, y));
}
KEL_API void jgraphics_curve_to(t_jgraphics* g, double x1, double y1, double x2, double y2, double x3, double y3) {
    if (!finite(x1, y1, x2, y2, x3, y3)) return;
    g->path.cubicTo(toTarget(g, x1, y1), toTarget(g, x2, y2), toTarget(g, x3, y3));
}

KEL_API void jgraphics_get_current_point(t_jgraphics* g, double* x, double* y) {
    auto p = g->path.getCurrentPosition();
    double px = p.x, py = p.y;
    // The path holds transformed points, so the answer is carried back into the user space of the
    // moment. If the transform changed since the point was added, these are not the numbers it was
    // added with.
    g->state->inverse.transformPoint(px, py);
    *x = px;
    *y = py;
}

// Offsets are in user units: under a scale of 2, an offset of 10 moves 20 in the stored path.
// After a zero scale the inverse is not finite, so the current point is not either and the
// absolute call adds nothing.
KEL_API void jgraphics_rel_move_to(t_jgraphics* g, double x, double y) {
    double cx, cy;
    jgraphics_get_current_point(g, &cx, &cy);
    jgraphics_move_to(g, cx + x, cy + y);
}
KEL_API void jgraphics_rel_line_to(t_jgraphics* g, double x, double y) {
    double cx, cy;
    jgraphics_get_current_point(g, &cx, &cy);
    jgraphics_line_to(g, cx + x, cy + y);
}
// All three points are relative to the same starting point, not each to the one before.
KEL_API void jgraphics_rel_curve_to(t_jgraphics* g, double x1, double y1, double x2, double y2, double x3, double y3) {
    double cx, cy;
    jgraphics_get_current_point(g, &cx, &cy);
    jgraphics_curve_to(g, cx + x1, cy + y1, cx + x2, cy + y2, cx + x3, cy + y3);
}

// Arcs are built in user space: the path is carried back through the inverse
// transform, the shape added, and the whole path carried forward again.
template <class F> static void inUserSpace(t_jgraphics* g, F&& add) {
    auto& st = *g->state;
    // Without a transform the path is used as it stands, which spares it the rounding of a trip
    // there and back.
    if (isIdentity(st.user)) {
        add(g->path);
        return;
    }
    // Under a flattening transform (a zero scale) the arc has no area to show, and the
    // round trip through the infinite inverse would destroy the path drawn so far.
    const float det = st.user.getDeterminant();
    // Written as a negated comparison so that a determinant that is not a number is refused as
    // well.
    if (!(std::abs(det) > 0) || !std::isfinite(det) || !std::isfinite(st.inverse.getDeterminant())) return;
    // The existing path comes along because an arc may be joined by a line to its current point; a
    // separate temporary path would lose that connection.
    g->path.applyTransform(st.inverse);
    add(g->path);
    g->path.applyTransform(st.user);
}

// Makes the arc run forward and at most one turn. From 3π/2 to 0 the end becomes 2π, a quarter
// turn; from 0 to 10 the span is over 2π, so the end becomes 2π, a full circle. The angles must be
// finite.
static void normaliseForward(double a1, double& a2) {
    while (a1 > a2) a2 += kTwoPi;
    if (a2 - a1 > kTwoPi) a2 = a1 + kTwoPi;
}

static void arcInBox(t_jgraphics* g, double bx, double by, double bw, double bh, double a1, double a2) {
    // An empty path starts a new sub-path at the arc; otherwise a line joins the current point to
    // it. This is read before the path is handed on for changing.
    bool newsub = g->path.isEmpty();
    inUserSpace(g, [&](Path& p) {
        // Context angles start at three o'clock and the toolkit's at twelve, hence the added
        // quarter turn on both ends.
        addArc(p, (float)bx, (float)by, (float)bw, (float)bh, a1 + kPi / 2, a2 + kPi / 2, newsub);
    });
}

KEL_API void jgraphics_arc(t_jgraphics* g, double xc, double yc, double r, double a1, double a2) {
    if (!finite(xc, yc, r, a1, a2)) return;
    normaliseForward(a1, a2);
    arcInBox(g, xc - r, yc - r, 2 * r, 2 * r, a1, a2);
}

KEL_API void jgraphics_arc_negative(t_jgraphics* g, double xc, double yc, double r, double a1, double a2) {
    if (!finite(xc, yc, r, a1, a2)) return;
    while (a1 < a2) a2 -= kTwoPi;
    // The mirror of the forward rule: the end is lowered until it is not above the start, then
    // held to one turn. From 0 to π/2 the end becomes -3π/2, so the arc takes the long way round,
    // three quarters of a turn.
    if (a1 - a2 > kTwoPi) a2 = a1 - kTwoPi;
    arcInBox(g, xc - r, yc - r, 2 * r, 2 * r, a1, a2);
}

KEL_API void jgraphics_ovalarc(t_jgraphics* g, double xc, double yc, double rx, double ry, double a1, double a2) {
    if (!finite(xc, yc, rx, ry, a1, a2)) return;
    normaliseForward(a1, a2);
    arcInBox(g, xc - rx, yc - ry, 2 * rx, 2 * ry, a1, a2);
}

KEL_API void jgraphics_piesegment(t_jgraphics* g, double xc, double yc, double r, double a1, double a2, double inner) {
    if (!finite(xc, yc, r, a1, a2, inner)) return;
    normaliseForward(a1, a2);
    inUserSpace(g, [&](Path& p) {
        // The segment is a closed sub-path of its own and is not joined to the current point. The
        // inner value is a share of the outer size, not a radius: 0.5 with a radius of 10 leaves a
        // hole of radius 5.
        p.addPieSegment((float)(xc - r), (float)(yc - r), (float)(2 * r), (float)(2 * r), (float)(a1 + kPi / 2),
                        (float)(a2 + kPi / 2), (float)inner);
    });
}

KEL_API void jgraphics_rectangle(t_jgraphics* g, double x, double y, double w, double h) {
    if (!finite(x, y, w, h)) return;
    // Negative sizes are turned round first, so the outline runs the same way whatever the signs,
    // which matters for non-zero winding. With x = 10 and w = -4 the rectangle spans 6 to 10.
    double left = std::min(x, x + w), top = std::min(y, y + h);
    double right = std::max(x, x + w), bottom = std::max(y, y + h);
    Path t;
    t.startNewSubPath((float)left, (float)top);
    t.lineTo((float)right, (float)top);
    t.lineTo((float)right, (float)bottom);
    t.lineTo((float)left, (float)bottom);
    t.closeSubPath();
    addUser(g, t);
}

KEL_API void jgraphics_rectangle_rounded(t_jgraphics* g, double x, double y, double w, double h, double ow, double oh) {
    if (!finite(x, y, w, h, ow, oh)) return;
    // ow and oh are the full width and height of the corner ellipse, so 20 rounds 10 units along
    // each edge. They are held to the rectangle's size; a negative width or height leaves no
    // corner, and the plain rectangle takes over.
    double R = std::max(0.0, std::min(w, ow)), G = std::max(0.0, std::min(h, oh));
    if (R == 0 || G == 0) {
        jgraphics_rectangle(g, x, y, w, h);
        return;
    }
    Path t;
    const float fx = (float)x, fy = (float)y, fw = (float)w, fh = (float)h, fR = (float)R, fG = (float)G;
    // Starts on the left edge below the top corner and runs clockwise. When the corners use up a
    // whole side, the straight line between them is left out.
    t.startNewSubPath(fx, fy + fG / 2);
    addArc(t, fx, fy, fR, fG, 3 * kHalfPi, 4 * kHalfPi, false);
    if (w - R > 0) t.lineTo(fx + fw - fR / 2, fy);
    addArc(t, fx + fw - fR, fy, fR, fG, 0, kHalfPi, false);
    if (h - G > 0) t.lineTo(fx + fw, fy + fh - fG / 2);
    addArc(t, fx + fw - fR, fy + fh - fG, fR, fG, kHalfPi, 2 * kHalfPi, false);
    if (w - R > 0) t.lineTo(fx + fR / 2, fy + fh);
    addArc(t, fx, fy + fh - fG, fR, fG, 2 * kHalfPi, 3 * kHalfPi, false);
    t.closeSubPath();
    addUser(g, t);
}

KEL_API void jgraphics_ellipse(t_jgraphics* g, double x, double y, double w, double h) {
    if (!finite(x, y, w, h)) return;
    Path t;
    t.addEllipse((float)x, (float)y, (float)w, (float)h);
    addUser(g, t);
}

KEL_API void jgraphics_oval(t_jgraphics* g, double x, double y, double w, double h) {
    if (!finite(x, y, w, h)) return;
    g->path.startNewSubPath((float)(x + w / 2), (float)y);
    addArc(g->path, (float)x, (float)y, (float)w, (float)h, 0, kTwoPi, false);
    g->path.closeSubPath();
}

KEL_API void jgraphics_triangle(t_jgraphics* g, double x1, double y1, double x2, double y2, double x3, double y3) {
    if (!finite(x1, y1, x2, y2, x3, y3)) return;
    Path t;
    t.addTriangle((float)x1, (float)y1, (float)x2, (float)y2, (float)x3, (float)y3);
    addUser(g, t);
}

KEL_API void jgraphics_bubble(t_jgraphics* g, double bx, double by, double bw, double bh, double cornersize, double tipx,
                              double tipy, long side, double pos, double arrowwidth) {
    if (!finite(bx, by, bw, bh, cornersize, tipx, tipy, pos, arrowwidth)) return;
    // Written so that sizes that are not above 1 add nothing at all.
    if (!(bw > 1 && bh > 1)) return;
    const float x = (float)bx, y = (float)by, w = (float)bw, h = (float)bh;
    // The radius is held to half of each side, so opposite corners can meet but not overlap.
    const float r = std::min({(float)cornersize, w / 2, h / 2}), d = 2 * r;
    const float tx = (float)tipx, ty = (float)tipy, p = (float)pos, awid = (float)arrowwidth;
    // The arrow's base is held to the straight part of the side, and pos slides it along what is
    // left. With w = 100, r = 10, an arrow of 20 and pos = 0.5, the free run is 60 and the base
    // spans 40 to 60 from the left edge.
    const float aw = std::min(w - d, awid), ax = x + r + std::max(0.0f, (w - (d + aw)) * p);
    const float ah = std::min(h - d, awid), ay = y + r + std::max(0.0f, (h - (d + ah)) * p);
    Path t;
    t.startNewSubPath(x + r, y);
    // The outline runs clockwise and detours to the tip on the chosen side only; any other side
    // value draws no arrow. The tip is used as given, not held near the box.
    if (side == JGRAPHICS_BUBBLE_SIDE_TOP) {
        t.lineTo(ax, y);
        t.lineTo(tx, ty);
        t.lineTo(ax + aw, y);
    }
    t.lineTo(x + w - r, y);
    if (r > 0) addArc(t, x + w - d, y, d, d, 0, kHalfPi, false);
    if (side == JGRAPHICS_BUBBLE_SIDE_RIGHT) {
        t.lineTo(x + w, ay);
        t.lineTo(tx, ty);
        t.lineTo(x + w, ay + ah);
    }
    t.lineTo(x + w, y + h - r);
    if (r > 0) addArc(t, x + w - d, y + h - d, d, d, kHalfPi, 2 * kHalfPi, false);
    if (side == JGRAPHICS_BUBBLE_SIDE_BOTTOM) {
        // The bottom runs right to left and the left side upwards, so there the far end of the
        // arrow's base comes first, or the outline would cross itself.
        t.lineTo(ax + aw, y + h);
        t.lineTo(tx, ty);
        t.lineTo(ax, y + h);
    }
    t.lineTo(x + r, y + h);
    if (r > 0) addArc(t, x, y + h - d, d, d, 2 * kHalfPi, 3 * kHalfPi, false);
    if (side == JGRAPHICS_BUBBLE_SIDE_LEFT) {
        t.lineTo(x, ay + ah);
        t.lineTo(tx, ty);
        t.lineTo(x, ay);
    }
    t.lineTo(x, y + r);
    if (r > 0) addArc(t, x, y, d, d, 3 * kHalfPi, 4 * kHalfPi, false);
    t.closeSubPath();
    addUser(g, t);
}

// The path is read as user coordinates, so the current user transform applies to it; null adds
// nothing.
KEL_API void jgraphics_append_path(t_jgraphics* g, t_jpath* path) {
    if (path) addUser(g, path->path);
}

// The copy holds points that have already been through the user transform. Appending it to a
// context applies that context's transform on top, so it lands where it was only under identity.
// The caller owns the copy.
KEL_API t_jpath* jgraphics_copy_path(t_jgraphics* g) { return new t_jpath{g->path}; }

// The radius is in the stored path's units, after the user transform, so a scale does not enlarge
// it.
KEL_API void jgraphics_path_roundcorners(t_jgraphics* g, double radius) {
    g->path = g->path.createPathWithRoundedCorners((float)radius);
}

// The point is carried into the path's space before the test. The winding rule is the path's own;
// the state's fillrule is not consulted here.
KEL_API long jgraphics_in_fill(t_jgraphics* g, double x, double y) { return g->path.contains(toTarget(g, x, y), 1.0f) ? 1 : 0; }

KEL_API long jgraphics_path_intersects_line(t_jgraphics* g, double x1, double y1, double x2, double y2) {
    return g->path.intersectsLine({toTarget(g, x1, y1), toTarget(g, x2, y2)}, 1.0f) ? 1 : 0;
}

KEL_API void jgraphics_fill_extents(t_jgraphics* g, double* x1, double* y1, double* x2, double* y2) {
    double minx = 1e9, miny = 1e9, maxx = -1e9, maxy = -1e9;
    // Flattening measures the curves themselves, not their control points, which may lie well
    // outside the shape.
    juce::PathFlatteningIterator it(g->path, AffineTransform(), 0.6f);
    while (it.next()) {
        minx = std::min({minx, (double)it.x1, (double)it.x2});
        maxx = std::max({maxx, (double)it.x1, (double)it.x2});
        miny = std::min({miny, (double)it.y1, (double)it.y2});
        maxy = std::max({maxy, (double)it.y1, (double)it.y2});
    }
    // The extents are found in the path's space, so the two corners are carried back to user
    // space. With an empty path under identity the results stay at 1e9 and -1e9, the first corner
    // beyond the second.
    g->state->inverse.transformPoint(minx, miny);
    g->state->inverse.transformPoint(maxx, maxy);
    *x1 = minx;
    *y1 = miny;
    *x2 = maxx;
    *y2 = maxy;
}

// ---- free-standing paths ----

KEL_API juce::Path* jgraphics_juce_path_from_path(t_jpath* path) { return path ? &path->path : nullptr; }

KEL_API void jgraphics_path_destroy(t_jpath* path) { delete path; }

// 0 and 1 pick the first two styles; any other number gives a bevelled join or a square cap.
static juce::PathStrokeType strokeType(float thickness, long join, long cap) {
    auto j = join == 0 ? juce::PathStrokeType::mitered : join == 1 ? juce::PathStrokeType::curved : juce::PathStrokeType::beveled;
    auto c = cap == 0 ? juce::PathStrokeType::butt : cap == 1 ? juce::PathStrokeType::rounded : juce::PathStrokeType::square;
    return juce::PathStrokeType(thickness, j, c);
}

// The result is a new path even for a null input, then an empty one, and the caller must destroy
// it.
KEL_API t_jpath* jgraphics_path_createstroked(t_jpath* path, double thickness, long join, long cap) {
    auto* out = new t_jpath;
    if (path) strokeType((float)thickness, join, cap).createStrokedPath(out->path, path->path, AffineTransform(), 1.0f);
    return out;
}

KEL_API long jgraphics_path_intersectsline(t_jpath* path, double x1, double y1, double x2, double y2) {
    if (!path) return 0;
    return path->path.intersectsLine(juce::Line<float>((float)x1, (float)y1, (float)x2, (float)y2), 1.0f) ? 1 : 0;
}

KEL_API double jgraphics_path_getlength(t_jpath* path) { return path ? path->path.getLength(AffineTransform(), 0.6f) : 0; }

KEL_API void jgraphics_path_getpointalongpath(t_jpath* path, double distance, double* x, double* y) {
    juce::Point<float> p;
    // A null path leaves the point at (0, 0), which is what the caller then receives.
    if (path) p = path->path.getPointAlongPath((float)distance, AffineTransform(), 0.6f);
    if (x) *x = p.x;
    if (y) *y = p.y;
}

// The return value is how far along the path the nearest point lies, not how far it is from (x,
// y).
KEL_API double jgraphics_path_getnearestpoint(t_jpath* path, double x, double y, double* nx, double* ny) {
    juce::Point<float> p;
    float along = 0;
    if (path) along = path->path.getNearestPoint({(float)x, (float)y}, p, AffineTransform(), 0.6f);
    if (nx) *nx = p.x;
    if (ny) *ny = p.y;
    return along;
}

// Returns the number of elements and gives the caller a new array to own. With a null or empty
// path, or when memory runs out, it returns 0 and leaves the pointer null.
KEL_API long jgraphics_path_getpathelems(t_jpath* path, t_jgraphics_path_elem** elems) {
    if (!elems) return 0;
    *elems = nullptr;
    if (!path) return 0;
    long n = 0;
    // The iterator gives no count in advance, so the path is walked once to size the array and
    // again to fill it.
    for (Path::Iterator it(path->path); it.next();) ++n;
    if (n == 0) return 0;
    auto* out = (t_jgraphics_path_elem*)sysmem_newptrclear((long)(n * sizeof(t_jgraphics_path_elem)));
    if (!out) return 0;
    long i = 0;
    for (Path::Iterator it(path->path); it.next(); ++i) {
        auto& e = out[i];
        switch (it.elementType) {
            case Path::Iterator::startNewSubPath: e = {it.x1, it.y1, 0, 0, 0, 0, JGRAPHICS_PATH_MOVETO}; break;
            case Path::Iterator::lineTo: e = {it.x1, it.y1, 0, 0, 0, 0, JGRAPHICS_PATH_LINETO}; break;
            case Path::Iterator::quadraticTo: e = {it.x1, it.y1, it.x2, it.y2, 0, 0, JGRAPHICS_PATH_QUADRATICTO}; break;
            case Path::Iterator::cubicTo: e = {it.x1, it.y1, it.x2, it.y2, it.x3, it.y3, JGRAPHICS_PATH_CUBICTO}; break;
            case Path::Iterator::closePath: e = {0, 0, 0, 0, 0, 0, JGRAPHICS_PATH_CLOSEPATH}; break;
        }
    }
    *elems = out;
    return n;
}

// ---- geometric tests ----

KEL_API long jgraphics_ptinrect(t_pt p, t_rect r) {
    // Left and top edges count as inside, right and bottom do not, so a point on the border shared
    // by two adjoining rectangles belongs to one of them only.
    return (p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height) ? 1 : 0;
}

KEL_API long jgraphics_ptinroundedrect(t_pt p, t_rect r, double ow, double oh) {
    if (!jgraphics_ptinrect(p, r)) return 0;
    // Points clear of the corners in one direction are settled without building a path: with a
    // width of 100 and ow = 10, x from 10 up to but not including 90 is inside. Here ow and oh
    // reach from the edge like radii, where jgraphics_rectangle_rounded takes full corner widths.
    if (r.width >= 2 * ow && p.x >= r.x + ow && p.x < r.x + r.width - ow) return 1;
    if (r.height >= 2 * oh && p.y >= r.y + oh && p.y < r.y + r.height - oh) return 1;
    Path t;
    t.addRoundedRectangle((float)r.x, (float)r.y, (float)r.width, (float)r.height, (float)ow, (float)oh);
    return t.contains((float)p.x, (float)p.y) ? 1 : 0;
}

// A hit returns -1, so test for non-zero and not for 1. Rectangles that only touch at an edge do
// not intersect. The size of a must be positive; that of b is not checked.
KEL_API long jgraphics_rectintersectsrect(t_rect* a, t_rect* b) {
    if (!a || !b || !(a->width > 0 && a->height > 0)) return 0;
    bool hit = b->x < a->x + a->width && a->x < b->x + b->width && b->y < a->y + a->height && a->y < b->y + b->height;
    return hit ? -1 : 0;
}

KEL_API long jgraphics_rectcontainsrect(t_rect* o, t_rect* i) {
    if (!o || !i) return 0;
    // Shared edges count as contained, so a rectangle contains itself; yes is again -1.
    bool in = i->x >= o->x && i->x + i->width <= o->x + o->width && i->y >= o->y && i->y + i->height <= o->y + o->height;
    return in ? -1 : 0;
}

KEL_API long jgraphics_lines_intersect(double ax1, double ay1, double ax2, double ay2, double bx1, double by1, double bx2,
                                       double by2, double* ix, double* iy) {
    juce::Line<double> a(ax1, ay1, ax2, ay2), b(bx1, by1, bx2, by2);
    juce::Point<double> p;
    bool hit = a.intersects(b, p);
    // The point is written whether or not the segments meet, so it means something only when the
    // result is 1.
    if (ix) *ix = p.x;
    if (iy) *iy = p.y;
    return hit ? 1 : 0;
}

// The edges are tried in the order top, left, right, bottom and the first hit wins, which need not
// be the one nearest the line's start. A line wholly inside meets no edge and gives 0, leaving ix
// and iy untouched.
KEL_API long jgraphics_line_intersects_rect(double x1, double y1, double x2, double y2, t_rect r, double* ix, double* iy) {
    const double l = r.x, t = r.y, rt = r.x + r.width, b = r.y + r.height;
    const double edges[4][4] = {{l, t, rt, t}, {l, t, l, b}, {rt, t, rt, b}, {l, b, rt, b}};
    for (auto& e : edges) {
        double px, py;
        if (jgraphics_lines_intersect(x1, y1, x2, y2, e[0], e[1], e[2], e[3], &px, &py)) {
            if (ix) *ix = px;
            if (iy) *iy = py;
            return 1;
        }
    }
    return 0;
}

KEL_API long jgraphics_points_on_same_side_of_line(double ax, double ay, double bx, double by, double x1, double y1,
                                                   double x2, double y2) {
    // The sign of each cross product tells which side of the line its point is on, so a positive
    // product of the two means the same side. A point exactly on the line gives 0 and counts as
    // not on the same side.
    double ca = (x2 - x1) * (ay - y1) - (y2 - y1) * (ax - x1);
    double cb = (x2 - x1) * (by - y1) - (y2 - y1) * (bx - x1);
    return ca * cb > 0 ? 1 : 0;
}

// ---- immediate drawing ----

// A pattern source (a picture, the shared checkerboard) fills through the path; the
// current path is kept, as the fast forms never touch it.
static void fill_rects_with_pattern(t_jgraphics* g, const double (*rects)[4], int n) {
    juce::Path keep;
    // The swap leaves the context with an empty path to build in, without copying the caller's;
    // the second swap puts that one back.
    keep.swapWithPath(g->path);
    // Empty rectangles are skipped because jgraphics_rectangle would turn a negative size round
    // and fill it. All the rest go into a single fill.
    for (int i = 0; i < n; ++i)
        if (rects[i][2] > 0 && rects[i][3] > 0) jgraphics_rectangle(g, rects[i][0], rects[i][1], rects[i][2], rects[i][3]);
    jgraphics_fill(g);
    g->path.swapWithPath(keep);
}

KEL_API void jgraphics_rectangle_fill_fast(t_jgraphics* g, double x, double y, double w, double h) {
    if (!(w > 0 && h > 0)) return;
    auto* gr = graphicsOf(g->state->surface);
    if (!gr) return;
    // A state without a source pattern takes the solid route and uses sourcecolour.
    if (g->state->source && g->state->source->getType() != JGRAPHICS_PATTERN_TYPE_SOLID) {
        const double r[1][4] = {{x, y, w, h}};
        fill_rects_with_pattern(g, r, 1);
        return;
    }
    auto t = combined(*g->state);
    double ax = x, ay = y, bx = x + w, by = y + h;
    t.transformPoint(ax, ay);
    t.transformPoint(bx, by);
    gr->setColour(g->state->sourcecolour);
    // The width is the rounded difference of the corners, not the difference of the rounded
    // corners: from 0.4 to 10.6 gives 10, where rounding each end would give 11.
    gr->fillRect((int)jgraphics_round(ax), (int)jgraphics_round(ay), (int)jgraphics_round(bx - ax), (int)jgraphics_round(by - ay));
}

KEL_API void jgraphics_rectangle_draw_fast(t_jgraphics* g, double x, double y, double w, double h, double lw) {
    auto* gr = graphicsOf(g->state->surface);
    if (!gr) return;
    if (g->state->source && g->state->source->getType() != JGRAPHICS_PATTERN_TYPE_SOLID) {
        // The sides are shortened by the line width at both ends, so the four bars do not overlap.
        // A 40 by 20 frame with a width of 2 has bars 40 by 2 and sides 2 by 16. In a frame too
        // low for sides, their height is not positive and they are skipped.
        const double r[4][4] = {{x, y, w, lw}, {x, y + h - lw, w, lw}, {x, y + lw, lw, h - 2 * lw}, {x + w - lw, y + lw, lw, h - 2 * lw}};
        fill_rects_with_pattern(g, r, 4);
        return;
    }
    auto t = combined(*g->state);
    // The third point lies one line width in from the corner; its transformed x distance gives the
    // thickness used for all four sides.
    double ax = x, ay = y, bx = x + w, by = y + h, lx = x + lw, ly = y + lw;
    t.transformPoint(ax, ay);
    t.transformPoint(bx, by);
    t.transformPoint(lx, ly);
    gr->setColour(g->state->sourcecolour);
    gr->drawRect((int)jgraphics_round(ax), (int)jgraphics_round(ay), (int)jgraphics_round(bx - ax), (int)jgraphics_round(by - ay),
                 (int)jgraphics_round(lx - ax));
}

// The toolkit keeps a stroked line's bounds in ints and its edges in fixed point: a line
// reaching past this many pixels from the origin is cut at that square first, and one more
// than twice this wide is drawn that wide. Either reaches far past any surface (at most
// 32768 a side), so what shows is the same.
static constexpr double kLineReach = 1 << 16;

// Cuts the segment to the square of kLineReach about the origin; false when none of it lies
// inside. An end outside moves along the segment onto the edge it is past, set on that
// edge exactly: the share of the segment cut off is not precise beside ends 1e30 away.
static bool cut_to_reach(double& ax, double& ay, double& bx, double& by) {
    const double L = kLineReach;
    // One bit for each edge the point is past, so 0 means inside, and a bit shared by both ends
    // means that the whole segment lies beyond that edge.
    auto outside = [L](double x, double y) { return (x < -L ? 1 : 0) | (x > L ? 2 : 0) | (y < -L ? 4 : 0) | (y > L ? 8 : 0); };
    int ca = outside(ax, ay), cb = outside(bx, by);
    // The count bounds the loop should rounding keep an end outside.
    for (int step = 0; step < 8; ++step) {   // each step puts one end on an edge
        if (!(ca | cb)) return true;
        if (ca & cb) return false;   // both past the same edge
        const bool first = ca != 0;
        const int c = first ? ca : cb;
        double& x = first ? ax : bx;
        double& y = first ? ay : by;
        if (c & 3) {
            const double edge = c & 1 ? -L : L;
            // The other coordinate is worked out first, because x and y refer to the very ends the
            // formula reads. From (0, 0) to (131072, 65536) the second end becomes (65536, 32768).
            // The divisor is not zero, as the other end is not past this edge.
            y = ay + (by - ay) * ((edge - ax) / (bx - ax));
            x = edge;
        } else {
            const double edge = c & 4 ? -L : L;
            x = ax + (bx - ax) * ((edge - ay) / (by - ay));
            y = edge;
        }
        (first ? ca : cb) = outside(x, y);
    }
    return !(ca | cb);
}

KEL_API void jgraphics_line_draw_fast(t_jgraphics* g, double x1, double y1, double x2, double y2, double lw) {
    auto* gr = graphicsOf(g->state->surface);
    if (!gr) return;
    auto t = combined(*g->state);
    // The width is the transform's stretch of the line width, taken about the origin: beside
    // an end 1e30 away, (x1 + lw) - x1 would be 0.
    double ax = x1, ay = y1, bx = x2, by = y2, ox = 0, oy = 0, lx = lw, ly = lw;
    t.transformPoint(ax, ay);
    t.transformPoint(bx, by);
    t.transformPoint(ox, oy);
    t.transformPoint(lx, ly);
    // An end or width that overflowed or is not a number draws nothing, and must be stopped before
    // the clamp and the cutting.
    if (!(std::isfinite(ax) && std::isfinite(ay) && std::isfinite(bx) && std::isfinite(by) && std::isfinite(lx - ox))) return;
    const double width = std::clamp(lx - ox, -2 * kLineReach, 2 * kLineReach);
    if (!cut_to_reach(ax, ay, bx, by)) return;
    // The line takes sourcecolour whatever kind of pattern is the source.
    gr->setColour(g->state->sourcecolour);
    gr->drawLine((float)ax, (float)ay, (float)bx, (float)by, (float)width);
}

KEL_API void jgraphics_diagonal_line_fill(t_jgraphics* g, double spacing, double x, double y, double w, double h) {
    // Callers always pass x = y = 0; y is used inside the scaled space and x takes
    // no part. A spacing or size that is not positive would never end the loop.
    if (!(w > 0 && h > 0) || !(spacing > 0)) return;
    // Everything is measured in box widths, since the context is scaled by w below. Strokes are
    // one spacing thick and start 2.5 spacings apart. For 100 by 50 with a spacing of 4, k is 0.5,
    // step 0.1 and limit 4, about 40 strokes. The limit is at least 1 + k, so the last strokes
    // pass the far corner.
    const double k = h / w, step = 2.5 * spacing / w, limit = std::max(2 * w / h, 2 * h / w);
    if (!(limit / step < 100000)) return;   // far more strokes than pixels: nothing sensible to draw
    jgraphics_save(g);
    jgraphics_scale(g, w, w);
    jgraphics_set_line_width(g, spacing / w);
    for (double s = 0; s < limit; s += step) {
        // This replaces the context's current path, and the restore at the end does not bring it
        // back, as the path is not part of the saved state.
        jgraphics_new_path(g);
        jgraphics_move_to(g, s, y);
        // Each stroke falls one box height while moving left by the same amount, a 45 degree
        // slant. Nothing here clips the strokes to the box, so they reach outside it.
        jgraphics_line_to(g, s - k, y + k);
        jgraphics_stroke_with_alpha(g, 1);
    }
    jgraphics_restore(g);
}
