/*
 * Works out where a dragged or resized box should snap, which guide lines to draw for it, and the
 * short texts that report a move, resize or scale. snapBoxes is the centre: it takes the box and
 * its neighbours in a SnapQuery, tries a cord alignment, then the edges of other boxes, then the
 * grid, and returns edge shifts plus up to two guides. The object search runs per axis through
 * Search, which rests on snapPointToBox for each single edge. Nothing is stored between calls, and
 * no box is moved here; the result only says whether the shifts should be applied.
 */
#include "ui/view/kel_guides.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <numeric>

namespace kelview {

namespace {

double edgeOf(const t_rect& r, SnapEdge e) {
    switch (e) {
    case SnapEdge::Left: return r.x;
    case SnapEdge::Right: return r.x + r.width;
    case SnapEdge::Top: return r.y;
    case SnapEdge::Bottom: return r.y + r.height;
    case SnapEdge::HorizontalCentre: return r.x + r.width / 2;
    case SnapEdge::VerticalCentre: return r.y + r.height / 2;
    }
    // Reached only by a value outside the enumerators.
    return 0;
}

bool alongX(SnapEdge e) { return e == SnapEdge::Left || e == SnapEdge::Right || e == SnapEdge::HorizontalCentre; }

// Borders count as inside, and so do touching rectangles in meets.
bool holds(const t_rect& r, double x, double y) { return x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height; }

// Zero inside the rectangle. For a 10 by 10 box at the origin, the point (13, 14) gives 3 and 4,
// so 25; the root is never taken because the values are only compared.
double squaredDistance(const t_rect& r, double x, double y) {
    double dx = x < r.x ? r.x - x : x > r.x + r.width ? x - r.x - r.width : 0;
    double dy = y < r.y ? r.y - y : y > r.y + r.height ? y - r.y - r.height : 0;
    return dx * dx + dy * dy;
}

bool meets(const t_rect& a, const t_rect& b) {
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

// The edges of one axis: low, centre and high (left, centre, right across; top, middle,
// bottom down).
struct Axis {
    SnapEdge lo, centre, hi;
    bool alongX;
};

// The object search along one axis; the first match ends it. lo and hi are the working
// edges of that axis, the other axis's edges give the point's other coordinate.
struct Search {
    const SnapQuery& q;
    const std::vector<int>& all;
    const std::vector<int>& near;
    // t is the snapping tolerance and m the margin to keep from a neighbour.
    double t, m;
    // True when the box moves as one, so a match on its high edge must shift lo instead of
    // changing the size.
    bool whole;
    // Turns an axis coordinate into a point, lets snapPointToBox adjust it, and reads the same
    // coordinate back. out is written without a match too, and then simply equals v.
    int at(const Axis& a, double v, double other, const std::vector<int>& cands, SnapEdge e, double& out) const {
        double x = a.alongX ? v : other, y = a.alongX ? other : v;
        int i = snapPointToBox(x, y, q.others, cands, e, t);
        out = a.alongX ? x : y;
        return i;
    }
    // Tries low edge, centre, high edge, then the facing edges of near boxes, and stops at the
    // first hit. g receives the line the guide is drawn on, which differs from the box's own edge
    // when a centre or a margin was matched.
    int axis(const Axis& a, double& lo, double& hi, double otherLo, double otherHi, double size, double otherSize,
             bool changesLo, bool changesHi, double& g) const {
        double v = 0;
        int found = -1;
        if (changesLo && (found = at(a, lo, otherLo, all, a.lo, v)) >= 0) lo = g = v;
        if (found < 0 && changesLo) {
            double c = lo + size / 2;
            // The low edge takes the centre's shift: with lo 10 and size 40 the centre is 30, and
            // a match at 32 moves lo to 12.
            if ((found = at(a, c, otherLo + otherSize / 2, all, a.centre, v)) >= 0) lo += v - c, g = v;
        }
        if (found < 0 && changesHi && (found = at(a, hi, otherHi, all, a.hi, v)) >= 0) {
            if (whole) lo += v - hi;
            else hi = v;
            g = v;
        }
        // Near a neighbour the margin is kept from its facing edge.
        if (found < 0 && changesLo && !near.empty() && (found = at(a, lo, otherLo, near, a.hi, v)) >= 0) g = v, lo = v + m;
        // With a margin of 5 and a neighbour starting at 100, the high edge stops at 95 while the
        // guide stays on 100. The tolerance is measured to the neighbour's edge, not to the margin
        // line.
        if (found < 0 && changesHi && !near.empty() && (found = at(a, hi, otherHi, near, a.lo, v)) >= 0) {
            g = v;
            if (whole) lo += (v - m) - hi;
            else hi = v - m;
        }
        return found;
    }
};

} // namespace

int snapPointToBox(double& x, double& y, const std::vector<t_rect>& others, const std::vector<int>& candidates, SnapEdge edge,
                   double tolerance) {
    // A reference into x or y, so the assignment at the end moves the caller's point along this
    // axis only.
    double& coord = alongX(edge) ? x : y;
    int found = -1;
    double best = 0;
    for (int i : candidates) {
        const t_rect& r = others[(size_t)i];
        // A tolerance of 0 still lets exact alignments through.
        if (std::abs(edgeOf(r, edge) - coord) > tolerance) continue;
        if (holds(r, x, y)) {
            found = i;   // the front of the list is the front of the canvas
            break;
        }
        double d = squaredDistance(r, x, y);
        // Equal distances keep the earlier candidate, the one further to the front.
        if (found < 0 || d < best) found = i, best = d;
    }
    if (found >= 0) coord = edgeOf(others[(size_t)found], edge);
    return found;
}

std::vector<int> getNearBoxes(const t_rect& box, const std::vector<t_rect>& others) {
    std::vector<int> near;
    // Grown by the reach on every side, hence twice the reach in width and height.
    t_rect reach{box.x - kNeighbourReach, box.y - kNeighbourReach, box.width + 2 * kNeighbourReach,
                 box.height + 2 * kNeighbourReach};
    for (size_t i = 0; i < others.size(); i++)
        if (meets(reach, others[i])) near.push_back((int)i);
    return near;
}

namespace {
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Output is cut at 511 bytes; the attribute on the declaration makes the compiler check the
// arguments against the pattern.
std::string format(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}
// Drops the fraction towards zero, so 2.9 reads 2 and -2.9 reads -2.
int whole(double v) { return (int)v; }
} // namespace

// sx and sy are the starting position. A move from 10 to 15.7 reports a difference of 5 and an x
// of 15, each cut separately.
std::string moveReport(const char* description, bool oneBox, double x, double y, double sx, double sy) {
    if (!oneBox) return format("Δx: %d Δy: %d", whole(x - sx), whole(y - sy));
    return format("%s\nΔx: %d Δy: %d, x: %d y: %d", description ? description : "", whole(x - sx), whole(y - sy), whole(x),
                  whole(y));
}

std::string openRectReport(double w, double h, double sw, double sh, bool width, bool height, bool deviceWidth) {
    if (width && height) return format("Δw: %d Δh: %d, w: %d h: %d", whole(w - sw), whole(h - sh), whole(w), whole(h));
    // deviceWidth matters only when the width alone changes; it leaves the height out of the text.
    if (width) return deviceWidth ? format("Δw: %d, w: %d", whole(w - sw), whole(w))
                                  : format("Δw: %d, w: %d h: %d", whole(w - sw), whole(w), whole(h));
    return format("Δh: %d, w: %d h: %d", whole(h - sh), whole(w), whole(h));
}

std::string sizeReport(const char* description, bool oneBox, bool growsBoth, double w, double h, double sw, double sh) {
    const char* d = description ? description : "";
    if (!oneBox) return format("Δw: %d Δh: %d", whole(w - sw), whole(h - sh));
    if (growsBoth) return format("%s\nΔw: %d Δh: %d, w: %d h: %d", d, whole(w - sw), whole(h - sh), whole(w), whole(h));
    return format("%s\nΔw: %d, w: %d h: %d", d, whole(w - sw), whole(w), whole(h));
}

std::string scaleReport(bool moving, double dx, double dy, double wp, double hp) {
    // Rounded by printf, unlike the other reports, which cut the fraction.
    if (moving) return format("Δx=%.0f Δy=%.0f", dx, dy);
    return format("%s=%.1f%% %s=%.1f%%", "width", wp, "height", hp);
}

const char* scaleLabel(bool moving, bool sizes, bool shortForm) {
    if (moving) return shortForm ? "move" : "Move Objects";
    if (sizes) return shortForm ? "scale" : "Scale Objects";
    return shortForm ? "scale spacing" : "Scale Object Spacing";
}

// With a step of 10, 14 goes to 10 and 15 to 20, as std::round takes halves away from zero. A step
// of 0 or less leaves the value alone and avoids the division.
double snapToGrid(double v, double step) { return step > 0 ? std::round(v / step) * step : v; }

void effectiveSnapSettings(bool gridsnap, bool snaptoobjects, bool shift, bool command, bool movingOneBox, bool& snapToGrid,
                           bool& snapToObjects) {
    snapToGrid = gridsnap, snapToObjects = snaptoobjects;
    // Shift wins over command, but only while a single box is moved.
    if (shift && movingOneBox) snapToGrid = snapToObjects = false;
    else if (command) {
        bool either = snapToGrid || snapToObjects;
        snapToGrid = false;
        // Command inverts the settings: if either kind of snapping was on, both go off; if both
        // were off, snapping to objects comes on.
        snapToObjects = !either;
    }
}

SnapResult snapBoxes(const SnapQuery& q) {
    SnapResult res;
    if (!q.grid && !q.objects) return res;
    // Without the mouse only exact alignments match, so guides can be shown for a box that already
    // lines up.
    const double t = q.byMouse ? kSnapThreshold : 0, m = std::max(0.0, q.margin);
    const bool whole = q.flags & SnapWhole;
    const bool left = q.flags & SnapLeft, top = q.flags & SnapTop;
    const bool right = whole || (q.flags & SnapRight), bottom = whole || (q.flags & SnapBottom);
    const double L0 = q.ref.x, T0 = q.ref.y, W0 = q.ref.width, H0 = q.ref.height;
    double L = L0, T = T0, Rt = L0 + W0, B = T0 + H0;

    std::vector<int> all((size_t)q.others.size());
    std::iota(all.begin(), all.end(), 0);
    std::vector<int> near = getNearBoxes(q.ref, q.others);

    int H = -1, V = -1;
    double gx = 0, gy = 0;
    bool cord = q.objects && q.cord.found;
    if (cord) {
        // Across, the box lines its end up with the cord's other end; a size change spreads
        // the shift over the inlets or outlets on the way to the moved edge.
        const CordSnap& c = q.cord;
        // farX - nearX is the sideways distance that would make the cord run straight down.
        double d = c.farX - c.nearX, k = (double)c.count, i = (double)c.index;
        // A whole move takes the full distance. In a resize an inlet moves by only part of the
        // edge's shift: with 3 inlets, index 1 and a distance of 4, the right edge must go 8. An
        // inlet on the fixed edge cannot move, and the tests on i also prevent a division by zero.
        if (whole) L += d;
        else if ((q.flags & SnapRight) && i > 0) Rt += d * (k - 1) / i;
        else if ((q.flags & SnapLeft) && k - 1 - i > 0) L += d * (k - 1) / (k - 1 - i);
    }
    if (q.objects) {
        Search s{q, all, near, t, m, whole};
        if (!cord)
            H = s.axis({SnapEdge::Left, SnapEdge::HorizontalCentre, SnapEdge::Right, true}, L, Rt, T, B, W0, H0, left, right,
                       gx);
        // Runs after the horizontal pass, so the points tested use the left edge as already
        // snapped.
        V = s.axis({SnapEdge::Top, SnapEdge::VerticalCentre, SnapEdge::Bottom, false}, T, B, L, Rt, H0, W0, top, bottom, gy);
    }
    if (q.grid) {
        // The grid acts per axis and only where neither an object nor a cord has settled it.
        if (H < 0 && !cord) L = snapToGrid(L, q.gridX), Rt = snapToGrid(Rt, q.gridX);
        if (V < 0) T = snapToGrid(T, q.gridY), B = snapToGrid(B, q.gridY);
    }
    // The grid step rounds all four edges, so those the query does not let move are put back here.
    if (!(q.flags & SnapLeft)) L = L0;
    if (!(q.flags & SnapTop)) T = T0;
    if (!(q.flags & SnapRight)) Rt = L0 + W0;
    if (!(q.flags & SnapBottom)) B = T0 + H0;
    res.dL = L - L0, res.dT = T - T0;
    // Right and bottom copy the left and top shifts in a whole move, which keeps the size
    // unchanged.
    if (whole) res.dR = res.dL, res.dB = res.dT;
    else res.dR = Rt - (L0 + W0), res.dB = B - (T0 + H0);

    double newTop = T0 + res.dT, newBottom = T0 + H0 + res.dB, newLeft = L0 + res.dL, newRight = L0 + W0 + res.dR;
    if (cord) {
        // Beside the cord as it will be, kept clear of the boxes at its ends.
        const CordSnap& c = q.cord;
        double nearY = c.nearY + res.dT;
        double top = std::min(nearY, c.farY), bottom = std::max(nearY, c.farY), gap = bottom - top;
        // Shortens the guide at both ends: 4 from a gap of 14 up, 2 at a gap of 10, nothing at 6
        // or less. The two formulas meet at 14, so the length does not jump.
        double cut = gap >= 14 ? 4 : std::max(0.0, (gap - 6) / 2);
        if (bottom - cut > top + cut) res.vertical = {true, c.farX + 4, top + cut, c.farX + 4, bottom - cut};
    }
    if (H >= 0) {
        const t_rect& h = q.others[(size_t)H];
        // Long enough to span both the matched box and the moved one at its new place.
        res.vertical = {true, gx, std::min(h.y, newTop), gx, std::max(h.y + h.height, newBottom)};
    }
    if (V >= 0) {
        const t_rect& v = q.others[(size_t)V];
        res.horizontal = {true, std::min(v.x, newLeft), gy, std::max(v.x + v.width, newRight), gy};
    }
    // Sums all four shifts, so a whole move counts twice: 0.3 sideways gives 0.6 and is applied,
    // while the same shift of one edge is not.
    res.apply = q.byMouse && std::abs(res.dL) + std::abs(res.dT) + std::abs(res.dR) + std::abs(res.dB) > 0.5;
    return res;
}

} // namespace kelview
