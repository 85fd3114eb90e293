// The shape of a patch cord: where it starts and ends on its boxes, the midpoints users
// drag (snapped so segments stay horizontal or vertical, the ends kept aligned under the
// outlet and over the inlet), the path drawn through them with its bounds, hit testing,
// and the two automatic layouts: "lineup" and the grid search of "route".
#include "patcher/patcher_impl.h"

#include "prefs/kel_prefs.h"
#include "sched/kel_systhread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

using namespace kelpatch;

namespace {

// The patcher's cord look until the defaults carry it: outline on, curve height 0.3, width 3.
constexpr double kCurveHeight = 0.3;
// The width is odd, which makes jpatchline_updatepath shift the path by half a unit; an even width
// with the outline on would leave it on whole units.
constexpr double kCordWidth = 3.0;
constexpr bool kCordOutline = true;
constexpr long kMidpointCapacity = 10;

// The cord's private record: its path, built from what it was built from.
struct CordGeom : CordMore {
    // jpatchline_getpath hands out a pointer into this vector, so a rebuild makes earlier pointers
    // stale.
    std::vector<t_jpatchline_pathelem> path;
    std::vector<double> flat;   // the path as a polyline, x y pairs
    t_rect bounds{0, 0, 0, 0};
    // While this is false the next request rebuilds the path, even if the inputs have not changed.
    bool built = false;
    // The height worked out for the last build, before jpatchline_curveto scales it for length and
    // drop.
    double curveheight = 0;
    bool curved = false;
    std::vector<double> inputs;   // start, end, midpoints and mode the path was built from
    long capacity = 0;            // of the midpoint block
};

// Makes the record on first use. It is stored as a CordMore pointer and read back through that
// same type, so the casts here and in jpatchline_geometry_free have to stay in step.
CordGeom* geom(t_jpatchline* l) {
    if (!l->impl) l->impl = static_cast<CordMore*>(new CordGeom());
    return static_cast<CordGeom*>(static_cast<CordMore*>(l->impl));
}

// Points at x, with y right behind it. There is no range check, and a pointer taken before reserve
// may be stale after it.
double* mid(t_jpatchline* l, long i) { return l->midpoints + 2 * i; }

// A cord that has no record yet has no path to drop, so none is made for it.
void drop_paths(t_jpatchline* l) {
    if (l->impl) geom(l)->built = false;
}

// The common end of an edit. The path is marked stale before the notice goes out, so a listener
// that asks for the bounds gets the new ones.
void changed(t_jpatchline* l) {
    drop_paths(l);
    jpatchline_notifychanged(l);
    if (l->patcher) jpatcher_note_edit(l->patcher);
}

// Room for n midpoints: the block never holds fewer than 10, and grows by 20 past a full one.
bool reserve(t_jpatchline* l, long n) {
    CordGeom* g = geom(l);
    // The size of such a block is unknown, so it is taken to be just full; the next added point
    // then makes it grow.
    if (l->midpoints && g->capacity == 0) g->capacity = l->nummidpoints;   // a block made elsewhere
    if (l->midpoints && n <= g->capacity) return true;
    // A cord with no midpoints asking for 3 gets max(10, 3, 20) = 20. One with 20 in a full block
    // asking for 21 gets 40.
    long cap = std::max(kMidpointCapacity, std::max(n, long(l->nummidpoints) + 20));
    double* fresh = l->midpoints ? (double*)sysmem_resizeptr(l->midpoints, (long)(sizeof(double) * 2 * cap))
                                 : (double*)sysmem_newptr((long)(sizeof(double) * 2 * cap));
    // The pointer and the capacity are replaced after this check, so a failed request leaves the
    // cord's fields as they were.
    if (!fresh) return false;
    l->midpoints = fresh;
    g->capacity = cap;
    return true;
}

// The port's place is relative to the box, so the two positions are added. A box at (100, 50) with
// a port at (10, 20), 8 wide and 4 high, gives x = 114 and y = 72 for an outlet; an inlet is taken
// one unit higher, at 71. On an error x and y are left alone.
t_kel_err port_centre(t_jbox* b, long index, bool outlet, double* x, double* y) {
    t_rect r{0, 0, 0, 0}, io{0, 0, 0, 0};
    jbox_get_patching_rect(b, &r);
    t_kel_err err = jbox_ioplacement(b, nullptr, index, &io, nullptr, outlet ? 1 : 0);
    if (err) return err;
    *x = r.x + io.x + io.width * 0.5;
    *y = r.y + io.y + io.height * 0.5 - (outlet ? 0 : 1);
    return 0;
}

} // namespace

// ---- points ----

KEL_API t_kel_err jpatchline_getstartpoint(t_jpatchline* l, double* x, double* y) {
    if (!l || !x || !y) return -1;
    // With a source box its outlet decides, and a failed lookup is returned as it is, without
    // trying the midpoints.
    if (l->box1) return port_centre(l->box1, (long)l->outletnum, true, x, y);
    // A cord with no source box starts at its first midpoint, so the start and that midpoint are
    // the same spot. The straightening code relies on this.
    if (l->nummidpoints > 0) {
        *x = mid(l, 0)[0];
        *y = mid(l, 0)[1];
        return 0;
    }
    if (l->box2) return port_centre(l->box2, (long)l->inletnum, false, x, y);
    return -1;
}

// The mirror of jpatchline_getstartpoint: the inlet of box2, else the last midpoint, else the
// outlet of box1. With one box and no midpoints, start and end fall on the same port.
KEL_API t_kel_err jpatchline_getendpoint(t_jpatchline* l, double* x, double* y) {
    if (!l || !x || !y) return -1;
    if (l->box2) return port_centre(l->box2, (long)l->inletnum, false, x, y);
    if (l->nummidpoints > 0) {
        *x = mid(l, l->nummidpoints - 1)[0];
        *y = mid(l, l->nummidpoints - 1)[1];
        return 0;
    }
    if (l->box1) return port_centre(l->box1, (long)l->outletnum, true, x, y);
    return -1;
}

// ---- snapping and straightening ----

KEL_API void jpatchline_dosetmidpoint(t_jpatchline* l, long i, double x, double y) {
    // An index out of range is ignored here, not clamped. The function neither drops the path nor
    // notifies, so callers follow up with changed.
    if (!l || i < 0 || i >= l->nummidpoints) return;
    // A threshold of 0 turns snapping off and the point is stored as given.
    double t = cord_more_read(l).straightthresh;
    if (t > 0) {
        double rx = 0, ry = 0;
        bool have = true;
        // The reference is the neighbour before this point, so a list must be set in ascending
        // order for each point to snap to an already snapped one.
        if (i > 0) {
            rx = mid(l, i - 1)[0];
            ry = mid(l, i - 1)[1];
        } else if (l->box1) {
            have = jpatchline_getstartpoint(l, &rx, &ry) == 0;
        } else if (l->nummidpoints >= 2) {
            // A loose first midpoint has nothing before it and lines up with the one after it.
            rx = mid(l, 1)[0];
            ry = mid(l, 1)[1];
        } else {
            have = jpatchline_getendpoint(l, &rx, &ry) == 0;
        }
        if (have) {
            // One coordinate at most is snapped, the one that is off by less. With t = 5 and a
            // reference at (100, 100), (150, 103) becomes (150, 100), (104, 160) becomes (100,
            // 160), and (150, 140) stays.
            double dx = std::fabs(rx - x), dy = std::fabs(ry - y);
            if (dx > dy) {
                // The first midpoint under an outlet keeps its y; otherwise it could be pulled up
                // level with the outlet and the cord would leave the box sideways.
                if (dy <= t && !(i == 0 && l->box1)) y = ry;
            } else if (dx <= t) {
                x = rx;
            }
        }
    }
    mid(l, i)[0] = x;
    mid(l, i)[1] = y;
}

// Applies the straightstart and straightend flags without deciding them. Below two midpoints there
// is no separate point for each end, so nothing is done.
KEL_API void jpatchline_dostraighten(t_jpatchline* l, long notify) {
    if (!l || l->nummidpoints < 2) return;
    bool copied = false;
    double x = 0, y = 0;
    if (l->straightstart && jpatchline_getstartpoint(l, &x, &y) == 0) {
        // With a source box the first midpoint moves under the outlet. Without one the start is
        // midpoint 0 itself, so midpoint 1 takes its x and the first segment becomes vertical.
        mid(l, l->box1 ? 0 : 1)[0] = x;
        copied = true;
    }
    if (l->straightend && jpatchline_getendpoint(l, &x, &y) == 0) {
        // The same at the other end: the last midpoint goes over the inlet, or the last but one
        // over a loose end.
        mid(l, l->box2 ? l->nummidpoints - 1 : l->nummidpoints - 2)[0] = x;
        copied = true;
    }
    if (copied) drop_paths(l);
    if (notify && copied) jpatchline_notifychanged(l);
}

// Decides the two flags from where the points lie now, then lets dostraighten apply them. An end
// whose position cannot be found keeps its flag.
KEL_API void jpatchline_straightenends(t_jpatchline* l) {
    if (!l || l->nummidpoints < 2) return;
    double sx = 0, sy = 0, ex = 0, ey = 0;
    long n = l->nummidpoints;
    if (jpatchline_getstartpoint(l, &sx, &sy) == 0) {
        // When the first two midpoints are level, the first can slide along that line to the
        // start's x without tilting the segment.
        if (mid(l, 0)[1] == mid(l, 1)[1]) mid(l, 0)[0] = sx;
        double cand = l->box1 ? mid(l, 0)[0] : mid(l, 1)[0];
        // The limit of 6 is exclusive. With the outlet at x = 100, a midpoint at 104 is pulled to
        // 100 and the flag set, while one at 106 stays and clears it.
        l->straightstart = std::fabs(cand - sx) < 6 ? 1 : 0;
        if (l->straightstart) mid(l, 0)[0] = sx;
    }
    if (jpatchline_getendpoint(l, &ex, &ey) == 0) {
        if (mid(l, n - 1)[1] == mid(l, n - 2)[1]) mid(l, n - 1)[0] = ex;
        // The candidate is the point that could be out of line: the last midpoint under a box, or
        // the one before it when the end is loose, since a loose end is the last midpoint itself.
        double cand = l->box2 ? mid(l, n - 1)[0] : mid(l, n - 2)[0];
        l->straightend = std::fabs(cand - ex) < 6 ? 1 : 0;
        if (l->straightend) mid(l, n - 1)[0] = ex;
    }
    // Called without notice, because jpatchline_setmidpoints reports the whole edit once through
    // changed.
    jpatchline_dostraighten(l, 0);
}

// ---- midpoint editing ----

KEL_API t_kel_err jpatchline_insertsegment(t_jpatchline* l, long index, double x, double y) {
    if (!l) return -1;
    // Room comes first, because the shift below writes one point past the current count and the
    // block may move.
    if (!reserve(l, l->nummidpoints + 1)) return -4;
    // An index out of range, -1 for instance, appends. The shift below then moves zero bytes.
    if (index < 0 || index >= l->nummidpoints) index = l->nummidpoints;
    // Source and target overlap, so this has to be memmove.
    std::memmove(mid(l, index + 1), mid(l, index), sizeof(double) * 2 * (size_t)(l->nummidpoints - index));
    l->nummidpoints++;
    // The new point is stored exactly as given, with no snapping.
    mid(l, index)[0] = x;
    mid(l, index)[1] = y;
    changed(l);
    return 0;
}

// Out of range removes the last midpoint. On a cord with none the call succeeds without a notice.
// The block keeps its size, so later inserts can reuse it.
KEL_API t_kel_err jpatchline_removesegment(t_jpatchline* l, long index) {
    if (!l) return -1;
    if (l->nummidpoints <= 0) return 0;
    if (index < 0 || index >= l->nummidpoints) index = l->nummidpoints - 1;
    std::memmove(mid(l, index), mid(l, index + 1), sizeof(double) * 2 * (size_t)(l->nummidpoints - index - 1));
    l->nummidpoints--;
    changed(l);
    return 0;
}

KEL_API t_kel_err jpatchline_setmidpoint(t_jpatchline* l, long index, double x, double y) {
    if (!l || l->nummidpoints <= 0) return -1;
    if (index < 0 || index >= l->nummidpoints) index = l->nummidpoints - 1;
    // The old position is kept so that a drag that snaps back to the same place sends no notice
    // and marks no edit.
    double ox = mid(l, index)[0], oy = mid(l, index)[1];
    jpatchline_dosetmidpoint(l, index, x, y);
    if (mid(l, index)[0] != ox || mid(l, index)[1] != oy) changed(l);
    return 0;
}

KEL_API t_kel_err jpatchline_offsetmidpoints(t_jpatchline* l, double dx, double dy) {
    if (!l) return -1;
    for (long i = 0; i < l->nummidpoints; i++) {
        mid(l, i)[0] += dx;
        mid(l, i)[1] += dy;
    }
    // The boxes' ports were not shifted here, so ends flagged as straight are brought back in line
    // with them.
    jpatchline_dostraighten(l, 0);
    changed(l);
    return 0;
}

// The "midpoints" setter: x y pairs (an odd last value is ignored), offset by the patcher's
// offset and snapped in order; then the ends are straightened.
KEL_API t_kel_err jpatchline_setmidpoints(t_jpatchline* l, long ac, const t_atom* av) {
    // The limit of 1024 values is 512 points. An empty list passes and clears the midpoints.
    if (!l || ac < 0 || (ac > 0 && !av) || ac > 1024) return -1;
    long n = ac / 2;
    // Asked for before any field changes, so running out of memory leaves the old midpoints whole.
    if (n > 0 && !reserve(l, n)) return -4;
    double ox = 0, oy = 0;
    if (l->patcher) jpatcher_getoffset(l->patcher, &ox, &oy);
    for (long i = 0; i < n; i++) {
        mid(l, i)[0] = atom_getfloat(av + 2 * i) + ox;
        mid(l, i)[1] = atom_getfloat(av + 2 * i + 1) + oy;
    }
    // The count is set before the snapping pass, since jpatchline_dosetmidpoint ignores indices
    // beyond it and a loose first point looks ahead to the second.
    l->nummidpoints = n;
    for (long i = 0; i < n; i++) jpatchline_dosetmidpoint(l, i, mid(l, i)[0], mid(l, i)[1]);
    jpatchline_straightenends(l);
    changed(l);
    return 0;
}

// Segment k joins midpoints k - 1 and k, so with three midpoints k is 1 or 2. The stretches that
// touch a box have a port at one end and are refused.
KEL_API t_kel_err jpatchline_movesegment(t_jpatchline* l, long k, double dx, double dy, long free_move) {
    if (!l || k < 1 || k >= l->nummidpoints) return -1;
    double* a = mid(l, k - 1);
    double* b = mid(l, k);
    // Moving along its own direction would only stretch the neighbours, so that part of the move
    // is dropped. The exact comparisons work because snapping copies the coordinate from one point
    // to the other.
    if (!free_move) {
        if (a[0] == b[0]) dy = 0;        // vertical: moves sideways only
        else if (a[1] == b[1]) dx = 0;   // horizontal: moves up and down only
    }
    a[0] += dx;
    a[1] += dy;
    b[0] += dx;
    b[1] += dy;
    changed(l);
    return 0;
}

// ---- the path ----

KEL_API double jpatchline_curveheight(t_jpatchline* l) {
    if (!l) return 0;
    double h = kCurveHeight;
    double sx = 0, sy = 0, ex = 0, ey = 0;
    if (l->nummidpoints == 0 && jpatchline_getstartpoint(l, &sx, &sy) == 0 && jpatchline_getendpoint(l, &ex, &ey) == 0) {
        double ady = std::fabs(ey - sy), adx = std::fabs(ex - sx);
        // Ends nearly level but far apart get a flatter curve. A drop of 10 over 100 across gives
        // 0.3 - 10 / 40 * 0.3 = 0.225, and level ends get half the height, 0.15.
        if (ady < 20 && adx > 20) h = kCurveHeight - (20 - ady) / 40 * kCurveHeight;
    }
    return h;
}

namespace {

// The type tells which coordinates count: a move or line uses x1 and y1, a curve all six, and a
// circle its centre with the radius in x2. The rest stay 0.
void add_el(CordGeom* g, long type, double x1, double y1, double x2 = 0, double y2 = 0, double x3 = 0, double y3 = 0) {
    g->path.push_back({type, x1, y1, x2, y2, x3, y3});
}

} // namespace

// The control points of a curve from (x1, y1) to (x2, y2) with height h, animation progress t
// and pixel offset o; appended to the path as one cubic element.
KEL_API void jpatchline_curveto(t_jpatchline* l, double x1, double y1, double x2, double y2, double h, double t, double o) {
    if (!l) return;
    CordGeom* g = geom(l);
    // A vertical cord at rest has nothing to bend, so it becomes a line element instead of a
    // curve.
    if (t == 1 && x1 == x2) {
        // Whole units on pixel centres, as every point of the path.
        add_el(g, JPATCHLINE_PATH_LINE, std::trunc(x2) + o, std::trunc(y2) + o);
        return;
    }
    double L = std::hypot(x2 - x1, y2 - y1);
    // Cords shorter than 100 bend in proportion: a length of 50 with h = 0.3 uses 0.15.
    double hf = L < 100 ? h * L / 100 : h;
    double w = 0;
    if (t < 1) {
        // The sideways swing of an animated cord: two full, fading periods as t goes from 0 to 1,
        // and zero at both ends. At t = 0.125 it is about 20.7 units, less for short cords.
        w = std::sin(4 * M_PI * t) * 25 * std::exp(-1.5 * t);
        if (L < 100) w *= L / 100;
    }
    double ady = std::fabs(y2 - y1);
    // Tall cords bend more, up to 1.8 times from a drop of 190 on. A drop of 120 gives 1 + 0.8 *
    // 70 / 140 = 1.4.
    if (ady > 50) hf *= 1 + 0.8 * std::min(140.0, ady - 50) / 140;
    // Points along the line: the perpendicular offset is to the left of the direction of travel.
    double ux = L > 0 ? (x2 - x1) / L : 0, uy = L > 0 ? (y2 - y1) / L : 0;
    double px = uy, py = -ux;   // left of travel in a y-down frame
    // The first control point hangs below the start and the second stands above the end, so the
    // cord leaves downwards and arrives from above. The swing goes to opposite sides, which makes
    // an S.
    double c1x = x1 + px * w, c1y = y1 + py * w + 100 * hf;
    double c2x = x2 - px * w, c2y = y2 - py * w - 100 * hf;
    if (y1 > y2) {
        // A cord that runs upwards has its control points moved towards each other. From (0, 100)
        // to (100, 60) with hf = 0.3, k is min(30, 60, 40) = 30, so their x values go from 0 and
        // 100 to 30 and 70.
        double k = std::trunc(std::min({30.0, 2 * std::fabs(x2 - x1) * hf, y1 - y2}));
        c1x += x2 > c1x ? k : -k;
        c2x += x1 > c2x ? k : -k;
    }
    add_el(g, JPATCHLINE_PATH_CURVE, std::trunc(c1x) + o, std::trunc(c1y) + o, std::trunc(c2x) + o, std::trunc(c2y) + o,
           std::trunc(x2) + o, std::trunc(y2) + o);
}

namespace {

// Collects what the resting path depends on, so that comparing two lists tells whether a rebuild
// is needed. Something new that shapes the path has to be added here, or stale paths will be kept.
std::vector<double> path_inputs(t_jpatchline* l, bool curved) {
    std::vector<double> v;
    double x = 0, y = 0;
    // The leading 1 or 0 tells an end that lies at (0, 0) from an end that has no position.
    v.push_back(jpatchline_getstartpoint(l, &x, &y) == 0 ? 1 : 0);
    v.push_back(x);
    v.push_back(y);
    // Reset so that a failed lookup of the end records zeros and not the start's coordinates.
    x = y = 0;
    v.push_back(jpatchline_getendpoint(l, &x, &y) == 0 ? 1 : 0);
    v.push_back(x);
    v.push_back(y);
    v.push_back(curved ? 1 : 0);
    v.push_back(cord_more_read(l).straightthresh);
    v.push_back(l->box1 ? 1 : 0);
    v.push_back(l->box2 ? 1 : 0);
    v.insert(v.end(), l->midpoints, l->midpoints + 2 * l->nummidpoints);
    return v;
}

void flatten(CordGeom* g) {
    g->flat.clear();
    double cx = 0, cy = 0;
    for (const t_jpatchline_pathelem& e : g->path) {
        switch (e.type) {
        case JPATCHLINE_PATH_MOVE:
        case JPATCHLINE_PATH_LINE:
            cx = e.x1, cy = e.y1;
            g->flat.push_back(cx);
            g->flat.push_back(cy);
            break;
        case JPATCHLINE_PATH_CURVE:
            // Counts from 1, as the curve's first point is already in the list as the end of the
            // element before it.
            for (int i = 1; i <= 24; i++) {
                double t = i / 24.0, u = 1 - t;
                double x = u * u * u * cx + 3 * u * u * t * e.x1 + 3 * u * t * t * e.x2 + t * t * t * e.x3;
                double y = u * u * u * cy + 3 * u * u * t * e.y1 + 3 * u * t * t * e.y2 + t * t * t * e.y3;
                g->flat.push_back(x);
                g->flat.push_back(y);
            }
            cx = e.x3, cy = e.y3;
            break;
        case JPATCHLINE_PATH_CIRCLE:
            // Seventeen points an eighth of pi apart; the last repeats the first and closes the
            // ring.
            for (int i = 0; i <= 16; i++) {
                g->flat.push_back(e.x1 + e.x2 * std::cos(i * M_PI / 8));
                g->flat.push_back(e.y1 + e.x2 * std::sin(i * M_PI / 8));
            }
            break;
        }
    }
}

} // namespace

// The entry to the cached path, which the queries for elements, bounds and hits call first. The
// ends are read again on each call, so a moved box is noticed without having to tell the cord.
KEL_API t_kel_err jpatchline_updatepath(t_jpatchline* l) {
    if (!l) return -1;
    CordGeom* g = geom(l);
    AnimationInputs anim = jpatchline_animation_inputs(l);
    // A running animation brings its own curve mode; otherwise the preference decides.
    bool curved = anim.animated ? anim.curved : jpatchline_curved() != 0;
    std::vector<double> inputs = path_inputs(l, curved);
    // The progress values join the comparison, so each new frame of an animation rebuilds the
    // path.
    if (anim.animated) inputs.insert(inputs.end(), {anim.t1, anim.t2, anim.anchorx, anim.anchory,
                                                    (double)anim.growsstart, (double)anim.growsend});
    if (g->built && inputs == g->inputs) return 0;
    g->path.clear();
    g->flat.clear();
    // Stays false until the end of the build, so an early return with -1 leaves the path to be
    // tried again even though its inputs are already stored.
    g->built = false;
    g->inputs = inputs;
    g->curveheight = jpatchline_curveheight(l);
    g->curved = curved;
    const double t1 = anim.t1, t2 = anim.t2;
    // With the width of 3 this is 0.5: a start at 100.7 is cut to 100 and drawn at 100.5.
    double o = kCordOutline && ((long)kCordWidth) % 2 == 0 ? 0 : 0.5;
    double sx = 0, sy = 0, ex = 0, ey = 0;
    // An end growing from the animation's anchor lies between the anchor and where it goes
    // (the other end standing in when it has nowhere to go).
    auto blend = [&](double& x, double& y) {
        // t2 is the weight of the destination: from an anchor at 0 towards 100, t2 = 0.25 gives 25
        // and t2 = 1 gives 100.
        x = anim.anchorx * (1 - t2) + x * t2;
        y = anim.anchory * (1 - t2) + y * t2;
    };
    if (anim.growsstart) {
        if (jpatchline_getstartpoint(l, &sx, &sy) != 0 && jpatchline_getendpoint(l, &sx, &sy) != 0) return -1;
        blend(sx, sy);
    } else if (jpatchline_getstartpoint(l, &sx, &sy) != 0) {
        return -1;
    }
    add_el(g, JPATCHLINE_PATH_MOVE, std::trunc(sx) + o, std::trunc(sy) + o);
    // The running point is kept uncut, so curves are worked out from the real positions and each
    // point is rounded once, as it enters the path.
    double px = sx, py = sy;
    bool lacks_box = !l->box1 || !l->box2;
    for (long i = 0; i < l->nummidpoints; i++) {
        double x = mid(l, i)[0], y = mid(l, i)[1];
        // The first stretch bends only on a cord that lacks a box and has snapping turned off;
        // other stretches between midpoints are straight lines.
        if (curved && i == 0 && lacks_box && cord_more_read(l).straightthresh == 0) jpatchline_curveto(l, px, py, x, y, g->curveheight, t1, o);
        else add_el(g, JPATCHLINE_PATH_LINE, std::trunc(x) + o, std::trunc(y) + o);
        px = x, py = y;
    }
    bool hasEnd = jpatchline_getendpoint(l, &ex, &ey) == 0;
    if (anim.growsend) {
        // The start stands in for the missing end. Its lookup can fail as well, and the end then
        // counts from (0, 0).
        if (!hasEnd) jpatchline_getstartpoint(l, &ex, &ey);
        blend(ex, ey);
        hasEnd = true;
    }
    if (!hasEnd) {
        if (l->nummidpoints > 0)
            add_el(g, JPATCHLINE_PATH_CIRCLE, std::trunc(px) + o, std::trunc(py) + o, 2);
    } else if (curved && (l->nummidpoints == 0 || (l->nummidpoints == 1 && lacks_box && cord_more_read(l).straightthresh == 0))) {
        jpatchline_curveto(l, px, py, ex, ey, g->curveheight, t1, o);
    } else {
        add_el(g, JPATCHLINE_PATH_LINE, std::trunc(ex) + o, std::trunc(ey) + o);
    }
    // Must come before the bounds, which are taken from the polyline: a curve's control points can
    // lie well outside what is drawn.
    flatten(g);
    double x1 = 1e10, y1 = 1e10, x2 = -1e10, y2 = -1e10;
    for (size_t i = 0; i + 1 < g->flat.size(); i += 2) {
        x1 = std::min(x1, g->flat[i]);
        x2 = std::max(x2, g->flat[i]);
        y1 = std::min(y1, g->flat[i + 1]);
        y2 = std::max(y2, g->flat[i + 1]);
    }
    // The margin leaves room for the stroke around the centre line. Points from x = 10.5 to 50.5
    // with a margin of 2 give x = 8.5 and a width of 44.
    double m = l->box1 && l->box2 ? 2 : 3;
    g->bounds = t_rect{x1 - m, y1 - m, x2 - x1 + 2 * m, y2 - y1 + 2 * m};
    g->built = true;
    return 0;
}

// Returns the number of elements, or -1. The array belongs to the cord and holds until its path is
// rebuilt or the cord is freed, so callers must not keep or free it.
KEL_API long jpatchline_getpath(t_jpatchline* l, const t_jpatchline_pathelem** elems) {
    if (elems) *elems = nullptr;
    if (!l || jpatchline_updatepath(l) != 0) return -1;
    CordGeom* g = geom(l);
    if (elems) *elems = g->path.data();
    return (long)g->path.size();
}

// Reports the mode the path was built in, not whether it holds a curve: a vertical cord drawn as a
// line still gives 1 when curves are on.
KEL_API long jpatchline_getpathcurved(t_jpatchline* l, double* curveheight) {
    if (!l || jpatchline_updatepath(l) != 0) return -1;
    if (curveheight) *curveheight = geom(l)->curveheight;
    return geom(l)->curved ? 1 : 0;
}

KEL_API t_kel_err jpatchline_getbounds(t_jpatchline* l, t_rect* r) {
    if (!l || !r || jpatchline_updatepath(l) != 0) return -1;
    *r = geom(l)->bounds;
    return 0;
}

namespace {

// Each d is a cross product whose sign tells the side of a line on which a point lies. For
// (0,0)-(10,0) against (5,-5)-(5,5) they are -50, 50, 50 and -50: each segment has the other's
// ends on both sides, so they cross.
bool segments_cross(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
    double d1 = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    double d2 = (bx - ax) * (dy - ay) - (by - ay) * (dx - ax);
    double d3 = (dx - cx) * (ay - cy) - (dy - cy) * (ax - cx);
    double d4 = (dx - cx) * (by - cy) - (dy - cy) * (bx - cx);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    // A zero means the point is on the line through the segment; the range test then tells whether
    // it is on the segment itself. This catches touching and overlapping segments.
    auto on = [](double px, double py, double qx, double qy, double rx, double ry, double d) {
        return d == 0 && std::min(px, qx) <= rx && rx <= std::max(px, qx) && std::min(py, qy) <= ry && ry <= std::max(py, qy);
    };
    return on(ax, ay, bx, by, cx, cy, d1) || on(ax, ay, bx, by, dx, dy, d2) || on(cx, cy, dx, dy, ax, ay, d3) ||
           on(cx, cy, dx, dy, bx, by, d4);
}

} // namespace

// 1 when the segment crosses an edge of the rectangle.
KEL_API long jpatchline_lineintersectsrect(const t_pt* a, const t_pt* b, const t_rect* r) {
    if (!a || !b || !r) return 0;
    const double x0 = r->x, y0 = r->y, x1 = r->x + r->width, y1 = r->y + r->height;
    // The four sides in turn, each starting where the last one ended. A segment wholly inside the
    // rectangle meets none of them and gives 0.
    const double edges[4][4] = {{x0, y0, x1, y0}, {x1, y0, x1, y1}, {x1, y1, x0, y1}, {x0, y1, x0, y0}};
    for (const auto& e : edges)
        if (segments_cross(a->x, a->y, b->x, b->y, e[0], e[1], e[2], e[3])) return 1;
    return 0;
}

// The first segment that crosses the rectangle, or -1; an error when no path can be built.
KEL_API t_kel_err jpatchline_hittest(t_jpatchline* l, double x, double y, double w, double h, long* segment) {
    if (!l || !segment || jpatchline_updatepath(l) != 0) return -1;
    t_rect r{x, y, w, h};
    *segment = -1;
    // Segment i ends at midpoint i, and the stretch to box2 takes the next number, so two
    // midpoints make segments 0, 1 and 2. Finding nothing is still a success, with -1 in *segment.
    if (l->nummidpoints > 0) {
        t_pt prev{0, 0};
        jpatchline_getstartpoint(l, &prev.x, &prev.y);
        for (long i = 0; i < l->nummidpoints; i++) {
            t_pt cur{mid(l, i)[0], mid(l, i)[1]};
            if (jpatchline_lineintersectsrect(&prev, &cur, &r)) {
                *segment = i;
                return 0;
            }
            prev = cur;
        }
        t_pt end{0, 0};
        if (l->box2 && jpatchline_getendpoint(l, &end.x, &end.y) == 0 && jpatchline_lineintersectsrect(&prev, &end, &r))
            *segment = l->nummidpoints;
        return 0;
    }
    // Without midpoints the drawn polyline is tested, so a hit follows the curve and not the
    // straight line between the ends. All of it counts as segment 0.
    const std::vector<double>& f = geom(l)->flat;
    for (size_t i = 0; i + 3 < f.size(); i += 2) {
        t_pt a{f[i], f[i + 1]}, b{f[i + 2], f[i + 3]};
        if (jpatchline_lineintersectsrect(&a, &b, &r)) {
            *segment = 0;
            return 0;
        }
    }
    return 0;
}

// ---- layouts ----

KEL_API t_kel_err jpatchline_lineup(t_jpatchline* l) {
    double sx = 0, sy = 0, ex = 0, ey = 0;
    if (!l || jpatchline_getstartpoint(l, &sx, &sy) != 0 || jpatchline_getendpoint(l, &ex, &ey) != 0) return -1;
    std::vector<double> pts;
    // With the end below the start, two midpoints at half height are enough: (10, 20) to (110,
    // 120) turns at (10, 70) and (110, 70).
    if (ey > sy) {
        double m = (sy + ey) / 2;
        pts = {sx, m, ex, m};
    } else {
        double xm = (sx + ex) / 2;
        // Otherwise the cord goes down 10, halfway across, up to 10 above the end and over. From
        // (100, 200) to (300, 100) the points are (100, 210), (200, 210), (200, 90) and (300, 90).
        pts = {sx, sy + 10, xm, sy + 10, xm, ey - 10, ex, ey - 10};
    }
    std::vector<t_atom> av(pts.size());
    for (size_t i = 0; i < pts.size(); i++) atom_setfloat(&av[i], pts[i]);
    // Goes through the attribute rather than writing the points, so they are handled like any
    // other list of midpoints.
    return object_attr_setvalueof(l, names().midpoints, (long)av.size(), av.data());
}

// ---- the grid search ----

struct _astarnode {
    t_object ob;
    // The cell this one was reached from, null at the start. Following it from the goal gives the
    // path backwards.
    struct _astarnode* parent;
    // The index into kDirX and kDirY of the step that led here; the cord's cost compares it with
    // the next step to charge for turns.
    long direction;
    // The cell, then its costs: g from the start, h estimated to the goal, and f their sum.
    t_atom_long x, y, f, g, h;
};

// The containers are held by pointer because object_alloc runs no C++ constructors; astar_new
// makes them and astar_release deletes them.
struct _astar {
    t_object ob;
    // Asked by name for its own cost functions; with no owner, or none found, the built-in costs
    // apply.
    t_object* owner;
    // The open list in ascending total cost (among equal costs the newest first), kept as a
    // heap with stale entries skipped; the tables say which node holds each cell.
    struct Entry {
        // The cost at the time of the push. When the node's own f has since become smaller, the
        // entry is stale.
        t_atom_long f;
        unsigned long seq;
        t_astarnode* node;
        // The standard heap keeps its largest element on top, so the comparison of costs is turned
        // round: of entries with f 54, f 40 pushed first and f 40 pushed last, the last one comes
        // out first.
        bool operator<(const Entry& o) const { return f != o.f ? f > o.f : seq < o.seq; }
    };
    std::vector<Entry>* open;
    std::unordered_map<long long, t_astarnode*>* open_table;
    std::unordered_map<long long, t_astarnode*>* closed_table;
    // A deque, because adding at its end leaves pointers to earlier nodes valid, and parents,
    // tables and heap entries all hold such pointers.
    std::deque<t_astarnode>* nodes;   // every node made, freed with the search
    // Inside the window the owner names, cells are found by index instead of in the tables.
    long wx, wy, ww, wh;
    std::vector<t_astarnode*>* wnode;
    std::vector<unsigned char>* wstate;   // 0 unseen, 1 open, 2 closed
    t_astarnode* goal;                    // the goal's node once reached
    unsigned long seq;
    t_atom_long sx, sy, gx, gy;
    long orthogonal;
    double budget_ms;
    double (*clock)(void);   // milliseconds; the system timer unless a test gives its own
};

namespace {

t_class* s_astar_class = nullptr;
t_class* s_astarnode_class = nullptr;

// y sits above the low 16 bits of x, so (5, 2) gives 131077. Keys are distinct as long as the x
// values in use span less than 65536 cells.
long long cell_key(t_atom_long x, t_atom_long y) { return ((long long)y << 16) | (x & 0xffff); }

// Steps at odd indices are straight (up, right, down, left) and those at even ones diagonal. The
// orthogonal search skips by parity, so this order must stay.
const int kDirX[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
const int kDirY[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

t_astarnode* node_new(t_astar* a, t_atom_long x, t_atom_long y) {
    a->nodes->emplace_back();
    t_astarnode* n = &a->nodes->back();
    // Clears the whole node, so a new one has no parent and zero costs.
    std::memset(n, 0, sizeof *n);
    n->x = x, n->y = y;
    return n;
}

void* astar_class_new(t_symbol*, long, t_atom*) { return nullptr; }

// Serves as the class's free function and is also called by astar_free. Setting the pointers to
// null lets it run twice, since deleting a null pointer does nothing.
void astar_release(t_astar* a) {
    delete a->wnode;
    delete a->wstate;
    a->wnode = nullptr;
    a->wstate = nullptr;
    delete a->open;
    delete a->open_table;
    delete a->closed_table;
    delete a->nodes;
    a->open = nullptr;
    a->open_table = a->closed_table = nullptr;
    a->nodes = nullptr;
}

} // namespace

// The cost used when the owner has none of its own: 10 for a straight step and 14 for a diagonal
// one, about ten times their lengths.
KEL_API t_atom_long astar_movementcost(t_astar*, t_astarnode* node, t_atom_long x, t_atom_long y, long) {
    t_atom_long dx = std::llabs(node->x - x), dy = std::llabs(node->y - y);
    return dx == dy ? 14 * dx : 10 * (dx + dy);
}

// Ten for each cell across and down, with no account of obstacles: 3 across and 4 down give 70.
KEL_API t_atom_long astar_heuristiccost(t_astar* a, t_atom_long x, t_atom_long y) {
    return 10 * (std::llabs(x - a->gx) + std::llabs(y - a->gy));
}

KEL_API t_astar* astar_new(t_object* owner, double budget_ms) {
    // The class is registered by jpatchline_addgeometry; until that has run no search can be made.
    if (!s_astar_class) return nullptr;
    auto* a = (t_astar*)object_alloc(s_astar_class);
    if (!a) return nullptr;
    a->owner = owner;
    a->open = new std::vector<t_astar::Entry>();
    a->open_table = new std::unordered_map<long long, t_astarnode*>();
    a->closed_table = new std::unordered_map<long long, t_astarnode*>();
    a->nodes = new std::deque<t_astarnode>();
    a->open_table->reserve(1 << 14);
    a->closed_table->reserve(1 << 15);
    a->seq = 0;
    a->wx = a->wy = a->ww = a->wh = 0;
    a->wnode = nullptr;
    a->wstate = nullptr;
    a->goal = nullptr;
    a->sx = a->sy = a->gx = a->gy = 0;
    a->orthogonal = 0;
    a->budget_ms = budget_ms;
    a->clock = systimer_gettime;
    return a;
}

// The cells most of the search visits (the owner's obstacles): kept in arrays.
KEL_API void astar_setwindow(t_astar* a, long x, long y, long w, long h) {
    // The product is taken as a double so that large sides cannot overflow it. A refused window is
    // no failure: the search then keeps its cells in the tables.
    if (!a || w <= 0 || h <= 0 || (double)w * h > 4e7) return;
    a->wx = x, a->wy = y, a->ww = w, a->wh = h;
    delete a->wnode;
    delete a->wstate;
    a->wnode = new std::vector<t_astarnode*>((size_t)(w * h), nullptr);
    a->wstate = new std::vector<unsigned char>((size_t)(w * h), 0);
}

KEL_API void astar_setorthogonal(t_astar* a, long on) {
    if (a) a->orthogonal = on ? 1 : 0;
}

KEL_API void astar_setclock(t_astar* a, double (*clock)(void)) {
    if (a) a->clock = clock ? clock : systimer_gettime;
}

KEL_API void astar_free(t_astar* a) {
    if (!a) return;
    astar_release(a);
    object_free(a);
}

// Searches from start to goal and keeps the goal's node for astar_getpath. The lists and the
// window's states are not emptied here, so each search needs a fresh object, as jpatchline_route
// gives it.
KEL_API t_kel_err astar_process(t_astar* a, t_atom_long sx, t_atom_long sy, t_atom_long gx, t_atom_long gy) {
    if (!a || !a->open) return -1;
    a->sx = sx, a->sy = sy, a->gx = gx, a->gy = gy;
    a->goal = nullptr;
    typedef t_atom_long (*t_move)(t_object*, t_astarnode*, t_atom_long, t_atom_long, long);
    typedef t_atom_long (*t_heur)(t_object*, t_atom_long, t_atom_long);
    static t_symbol* const movementcost = gensym("movementcost");
    static t_symbol* const heuristiccost = gensym("heuristiccost");
    t_move move = a->owner ? (t_move)zgetfn(a->owner, movementcost) : nullptr;
    t_heur heur = a->owner ? (t_heur)zgetfn(a->owner, heuristiccost) : nullptr;
    auto step_cost = [&](t_astarnode* n, t_atom_long x, t_atom_long y, long d) {
        return move ? move(a->owner, n, x, y, d) : astar_movementcost(a, n, x, y, d);
    };
    auto h_cost = [&](t_atom_long x, t_atom_long y) { return heur ? heur(a->owner, x, y) : astar_heuristiccost(a, x, y); };
    auto in_window = [&](t_atom_long x, t_atom_long y) {
        return a->wnode && x >= a->wx && y >= a->wy && x < a->wx + a->ww && y < a->wy + a->wh;
    };
    auto widx = [&](t_atom_long x, t_atom_long y) { return (size_t)((y - a->wy) * a->ww + (x - a->wx)); };
    // Open and closed cells: the window's arrays, else the tables.
    auto open_node = [&](t_atom_long x, t_atom_long y) -> t_astarnode* {
        if (in_window(x, y)) return (*a->wstate)[widx(x, y)] == 1 ? (*a->wnode)[widx(x, y)] : nullptr;
        auto it = a->open_table->find(cell_key(x, y));
        return it == a->open_table->end() ? nullptr : it->second;
    };
    auto is_closed = [&](t_atom_long x, t_atom_long y) {
        if (in_window(x, y)) return (*a->wstate)[widx(x, y)] == 2;
        return a->closed_table->count(cell_key(x, y)) != 0;
    };
    // Outside the window a closed cell changes tables. Inside it the state alone changes, and
    // open_node no longer returns its node.
    auto close = [&](t_astarnode* n) {
        if (in_window(n->x, n->y)) {
            (*a->wstate)[widx(n->x, n->y)] = 2;
        } else {
            a->open_table->erase(cell_key(n->x, n->y));
            (*a->closed_table)[cell_key(n->x, n->y)] = n;
        }
    };
    // A node already in the heap is pushed again when a cheaper way to it is found; the old entry
    // stays behind and is dropped when it comes up.
    auto push = [&](t_astarnode* n) {
        a->open->push_back({n->f, a->seq++, n});
        std::push_heap(a->open->begin(), a->open->end());
        if (in_window(n->x, n->y)) {
            (*a->wstate)[widx(n->x, n->y)] = 1;
            (*a->wnode)[widx(n->x, n->y)] = n;
        } else {
            (*a->open_table)[cell_key(n->x, n->y)] = n;
        }
    };
    t_astarnode* start = node_new(a, sx, sy);
    start->h = h_cost(sx, sy);
    start->f = start->h;
    push(start);
    double began = a->clock();
    long looks = 0;
    while (!a->open->empty()) {
        // The clock is read every 64 nodes: the search stays within its budget cheaply.
        if ((looks++ & 63) == 0 && a->clock() - began > a->budget_ms) return -1;
        std::pop_heap(a->open->begin(), a->open->end());
        t_astar::Entry e = a->open->back();
        a->open->pop_back();
        t_astarnode* n = e.node;
        // Stale means that the cell has been closed already or that its node now has a lower f
        // than this entry.
        if (open_node(n->x, n->y) != n || n->f != e.f) continue;   // a stale entry
        close(n);
        // The goal is accepted when it is taken out, not when first seen, so a cheaper way to it
        // found in between still counts.
        if (n->x == gx && n->y == gy) {
            a->goal = n;
            return 0;
        }
        for (long d = 0; d < 8; d++) {
            if (a->orthogonal && d % 2 == 0) continue;
            t_atom_long x = n->x + kDirX[d], y = n->y + kDirY[d];
            if (is_closed(x, y)) continue;
            // The step into the goal costs nothing, so the goal's own cell adds no charge even
            // when it lies in a box's margin.
            t_atom_long g = n->g + ((x == gx && y == gy) ? 0 : step_cost(n, x, y, d));
            t_astarnode* m = open_node(x, y);
            if (m) {
                // A route of equal cost does not replace the one already there.
                if (g >= m->g) continue;
            } else {
                m = node_new(a, x, y);
            }
            // The node is changed in place. h depends on the cell alone, so a smaller g also
            // lowers f, and the older heap entry no longer matches.
            m->g = g;
            m->h = h_cost(x, y);
            m->f = g + m->h;
            m->parent = n;
            m->direction = d;
            push(m);
        }
    }
    return -1;
}

KEL_API t_kel_err astar_getpath(t_astar* a, long* count, t_atom_long** cells) {
    if (!a || !count || !cells || !a->goal) return -1;
    std::vector<t_atom_long> rev;
    for (t_astarnode* n = a->goal; n; n = n->parent) {
        // y goes in before x because the whole list is reversed: (1,2) then (1,3) is gathered as 3
        // 1 2 1 and turns into 1 2 1 3, pairs in order from the start.
        rev.push_back(n->y);
        rev.push_back(n->x);
    }
    std::reverse(rev.begin(), rev.end());
    *cells = (t_atom_long*)sysmem_newptr((long)(sizeof(t_atom_long) * rev.size()));
    // The block is the caller's to release with sysmem_freeptr. It is a copy, so it outlives
    // astar_free; the count is in cells, not values.
    if (!*cells) return -1;
    std::memcpy(*cells, rev.data(), sizeof(t_atom_long) * rev.size());
    *count = (long)rev.size() / 2;
    return 0;
}

// ---- routing ----

namespace {

// What each 3-unit cell of the search touches: 2 a box, 1 the margin around one, 0 nothing.
struct RouteData {
    // The window in cells, not patcher units; the cells are stored row by row and x0 or y0 may be
    // negative.
    long x0 = 0, y0 = 0, w = 0, h = 0;
    std::vector<unsigned char> cells;
    void mark(const t_rect& r, unsigned char kind) {
        // Takes in each cell whose square touches the rectangle. From x = 10 and 20 wide, cells 3
        // to 10 are marked; cell 3 covers 9 to 12.
        long cx0 = (long)std::ceil((r.x - 3) / 3), cx1 = (long)std::floor((r.x + r.width) / 3);
        long cy0 = (long)std::ceil((r.y - 3) / 3), cy1 = (long)std::floor((r.y + r.height) / 3);
        for (long y = std::max(cy0, y0); y <= std::min(cy1, y0 + h - 1); y++)
            for (long x = std::max(cx0, x0); x <= std::min(cx1, x0 + w - 1); x++) {
                unsigned char& c = cells[(size_t)((y - y0) * w + (x - x0))];
                // The stronger mark stays, so the margin of one box cannot weaken the body of
                // another.
                if (c < kind) c = kind;
            }
    }
    unsigned char at(t_atom_long x, t_atom_long y) const {
        // Outside the window nothing was marked, so those cells are open ground.
        if (x < x0 || y < y0 || x >= x0 + w || y >= y0 + h) return 0;
        return cells[(size_t)((y - y0) * w + (x - x0))];
    }
};
// Filled by jpatchline_route_init and emptied again when jpatchline_route ends.
std::unordered_map<t_jpatchline*, RouteData> s_routes;
// The search asks for every step: the last cord's data is kept at hand.
thread_local t_jpatchline* s_cache_cord = nullptr;
thread_local const RouteData* s_cache_data = nullptr;
// Clears the cached pointer whichever cord it belonged to, since it may point into the entry just
// erased.
void forget_route(t_jpatchline* l) {
    s_routes.erase(l);
    s_cache_cord = nullptr;
    s_cache_data = nullptr;
}
double (*s_route_clock)(void) = nullptr;

// Shared edges count as inside, so two equal rectangles contain each other.
bool rect_contains(const t_rect& outer, const t_rect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

} // namespace

KEL_API void jpatchline_route_init(t_jpatchline* l) {
    if (!l || !l->patcher) return;
    forget_route(l);
    RouteData& rd = s_routes[l];
    t_rect src{0, 0, 0, 0}, dst{0, 0, 0, 0};
    if (l->box1) jbox_get_patching_rect(l->box1, &src);
    if (l->box2) jbox_get_patching_rect(l->box2, &dst);
    std::vector<t_rect> hard, soft;
    // Starting from zero keeps the patcher's origin inside the window even when all the boxes lie
    // far from it.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (t_jbox* b : impl(l->patcher)->boxes) {
        t_rect r{0, 0, 0, 0};
        jbox_get_patching_rect(b, &r);
        if ((b != l->box1 && l->box1 && rect_contains(r, src)) || (b != l->box2 && l->box2 && rect_contains(r, dst)))
            continue;   // a panel behind the ends is no obstacle
        t_rect t{std::trunc(r.x), std::trunc(r.y), std::trunc(r.width), std::trunc(r.height)};
        // A box without area blocks nothing. The others block their own rectangle and, at a lower
        // cost, a margin of 10 units around it.
        if (t.width > 0 && t.height > 0) hard.push_back(t);
        if (t.width != 0 && t.height != 0)
            soft.push_back({t.x - 10, t.y - 10, std::max(0.0, t.width + 20), std::max(0.0, t.height + 20)});
    }
    for (const t_rect& r : soft) {
        x0 = std::min(x0, r.x), y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.x + r.width), y1 = std::max(y1, r.y + r.height);
    }
    // Adds a spare cell or two round the margins. With x from -10 to 200, x0 is -5 and w is 67 + 2
    // + 5 = 74, that is cells -5 to 68.
    rd.x0 = (long)std::floor(x0 / 3) - 1, rd.y0 = (long)std::floor(y0 / 3) - 1;
    rd.w = (long)std::ceil(x1 / 3) + 2 - rd.x0, rd.h = (long)std::ceil(y1 / 3) + 2 - rd.y0;
    rd.cells.assign((size_t)(rd.w * rd.h), 0);
    for (const t_rect& r : soft) rd.mark(r, 1);
    for (const t_rect& r : hard) rd.mark(r, 2);
}

KEL_API t_atom_long jpatchline_movementcost(t_jpatchline* l, t_astarnode* node, t_atom_long x, t_atom_long y, long d) {
    t_atom_long dx = std::llabs(node->x - x), dy = std::llabs(node->y - y);
    t_atom_long k = dx == dy ? 14 * dx : 10 * (dx + dy);
    // A turn doubles the step's cost, which favours long straight runs. The start has no parent,
    // so the first step may go either way for free.
    if (node->parent && d != node->direction) k *= 2;
    // Cells left of or above the origin cost ten times as much, and obstacles are not looked up
    // there.
    if (x < 0 || y < 0) return k * 10;
    if (s_cache_cord != l || !s_cache_data) {
        auto it = s_routes.find(l);
        s_cache_data = it == s_routes.end() ? nullptr : &it->second;
        s_cache_cord = l;
    }
    // Without data for the cord, as when it has no patcher, just distance, turns and negative
    // cells count.
    if (!s_cache_data) return k;
    unsigned char kind = s_cache_data->at(x, y);
    // A straight step costs 10 in the open, 20 in a margin and 500 through a box; with a turn the
    // last is 1000. Boxes are dear but not closed, so a walled-in end can still be reached.
    return kind == 2 ? k * 50 : kind == 1 ? k * 2 : k;
}

// Tests give the route search a clock of their own (null: the system timer).
KEL_API void jpatchline_setrouteclock(double (*clock)(void)) { s_route_clock = clock; }

KEL_API t_kel_err jpatchline_route(t_jpatchline* l) {
    double sx = 0, sy = 0, ex = 0, ey = 0;
    if (!l || jpatchline_getstartpoint(l, &sx, &sy) != 0 || jpatchline_getendpoint(l, &ex, &ey) != 0) return -1;
    // The search runs from one cell below the outlet to one cell above the inlet. A start at (100,
    // 50) gives cell (33, 17), and an end at (200, 150) gives cell (66, 49).
    t_atom_long cx = (t_atom_long)std::trunc(sx) / 3, cy = (t_atom_long)std::trunc(sy) / 3 + 1;
    t_atom_long gx = (t_atom_long)std::trunc(ex) / 3, gy = (t_atom_long)std::trunc(ey) / 3 - 1;
    // Has to run before the search, which takes its window and its step costs from this data.
    jpatchline_route_init(l);
    t_astar* a = astar_new((t_object*)l, 1500);
    if (!a) {
        forget_route(l);
        return -1;
    }
    astar_setorthogonal(a, 1);
    if (auto it = s_routes.find(l); it != s_routes.end())
        astar_setwindow(a, it->second.x0, it->second.y0, it->second.w, it->second.h);
    if (s_route_clock) astar_setclock(a, s_route_clock);
    t_kel_err err = astar_process(a, cx, cy, gx, gy);
    long n = 0;
    t_atom_long* cells = nullptr;
    if (err == 0) err = astar_getpath(a, &n, &cells);
    // The cells were copied out by astar_getpath, so the search and the obstacle data can go
    // before the result is looked at.
    astar_free(a);
    forget_route(l);
    if (err != 0) {
        // A failed search still changes the cord: it gets the plain layout, and the caller sees
        // the error.
        jpatchline_lineup(l);
        return err;
    }
    std::vector<t_atom_long> c(cells, cells + 2 * n);
    sysmem_freeptr(cells);
    // Start and goal in one cell give a single point; it is doubled so that the steps below find a
    // first and a last one.
    if (n == 1) c.insert(c.end(), {c[0], c[1]});
    n = (long)c.size() / 2;
    std::vector<double> pts;
    auto dir = [&](long i) { return std::make_pair(c[2 * i + 2] - c[2 * i], c[2 * i + 3] - c[2 * i + 1]); };
    pts.push_back((double)c[0] * 3);
    pts.push_back((double)c[1] * 3);
    // Keeps the cells where the direction changes. Of (1,1), (1,2), (1,3), (2,3) the second is
    // dropped and (1,3) stays as the corner.
    for (long i = 1; i + 1 < n; i++)
        if (dir(i - 1) != dir(i)) {
            pts.push_back((double)c[2 * i] * 3);
            pts.push_back((double)c[2 * i + 1] * 3);
        }
    pts.push_back((double)c[2 * n - 2] * 3);
    pts.push_back((double)c[2 * n - 1] * 3);
    if (pts.size() == 4) {
        // A path without corners is made level at the first point's height, and the stretches to
        // the two ports take up the difference.
        pts[3] = pts[1];
    } else {
        size_t k = pts.size();
        // When the last leg is vertical its final point adds nothing, as the stretch to the inlet
        // runs the same way. The next line does the same at the start. A path (99,51), (99,90),
        // (198,90), (198,147) shrinks to (99,90), (198,90).
        if (pts[k - 2] == pts[k - 4]) pts.resize(k - 2);
        if (pts.size() >= 4 && pts[2] == pts[0]) pts.erase(pts.begin(), pts.begin() + 2);
    }
    // The grid rounds to 3 units, so the outer points take the exact x of the ports; with ports at
    // 100 and 200 the example becomes (100,90), (200,90).
    pts[0] = sx;
    pts[pts.size() - 2] = ex;
    std::vector<t_atom> av(pts.size());
    for (size_t i = 0; i < pts.size(); i++) atom_setfloat(&av[i], pts[i]);
    object_attr_setvalueof(l, names().midpoints, (long)av.size(), av.data());
    return 0;
}

// ---- curved cords ----

namespace {
long s_curved = 1;   // the preference "patchline_curved", held here; cords start curved

t_kel_err curved_get(t_object*, t_attr*, long* ac, t_atom** av) { return attr_put_long(ac, av, s_curved); }
t_kel_err curved_set(t_object*, t_attr*, long ac, t_atom* av) {
    if (ac < 1 || !av) return KEL_ERR_GENERIC;
    // Goes through the setter so that a change of the preference also starts the morph of the
    // cords.
    jpatchline_setcurved((long)atom_getlong(av));
    return KEL_ERR_NONE;
}
} // namespace

KEL_API long jpatchline_curved(void) { return s_curved; }

KEL_API void jpatchline_setcurved(long on) {
    long was = s_curved;
    s_curved = on ? 1 : 0;
    // The new mode is already in place when the morph starts, and setting the same mode again
    // starts none.
    if (s_curved != was) jpatchline_morphcurves();
}

// ---- the cord's messages and attributes ----

namespace {

t_jpatchline* cord(t_object* x) { return reinterpret_cast<t_jpatchline*>(x); }

double num(long ac, t_atom* av, long i) { return i < ac ? atom_getfloat(av + i) : 0; }
// Checks the first n atoms and ignores further ones, so a symbol among the required values is
// refused instead of being read as a number.
bool numbers(long ac, t_atom* av, long n) {
    if (ac < n || !av) return false;
    for (long i = 0; i < n; i++)
        if (av[i].a_type != A_LONG && av[i].a_type != A_FLOAT) return false;
    return true;
}

// Takes an index, x and y. The result travels as a pointer-sized integer: 0 for success, -1 for
// bad arguments, or the error of the call.
void* insertsegment_m(t_jpatchline* l, t_symbol*, long ac, t_atom* av) {
    if (!numbers(ac, av, 3)) return (void*)(intptr_t)-1;
    return (void*)(intptr_t)jpatchline_insertsegment(l, (long)atom_getlong(av), num(ac, av, 1), num(ac, av, 2));
}
void* removesegment_m(t_jpatchline* l, t_symbol*, long ac, t_atom* av) {
    if (!numbers(ac, av, 1)) return (void*)(intptr_t)-1;
    return (void*)(intptr_t)jpatchline_removesegment(l, (long)atom_getlong(av));
}
void* setmidpoint_m(t_jpatchline* l, t_symbol*, long ac, t_atom* av) {
    if (!numbers(ac, av, 3)) return (void*)(intptr_t)-1;
    return (void*)(intptr_t)jpatchline_setmidpoint(l, (long)atom_getlong(av), num(ac, av, 1), num(ac, av, 2));
}
void* offsetmidpoints_m(t_jpatchline* l, t_symbol*, long ac, t_atom* av) {
    if (!numbers(ac, av, 2)) return (void*)(intptr_t)-1;
    return (void*)(intptr_t)jpatchline_offsetmidpoints(l, num(ac, av, 0), num(ac, av, 1));
}
// A fourth value that is not 0 frees the move from the segment's axis; left out, it counts as 0.
void* movesegment_m(t_jpatchline* l, t_symbol*, long ac, t_atom* av) {
    if (!numbers(ac, av, 3)) return (void*)(intptr_t)-1;
    return (void*)(intptr_t)jpatchline_movesegment(l, (long)atom_getlong(av), num(ac, av, 1), num(ac, av, 2),
                                                   ac > 3 ? (long)atom_getlong(av + 3) : 0);
}
void* straighten_m(t_jpatchline* l, t_symbol*, long ac, t_atom* av) {
    // Notifies unless the argument is 0, so a bare straighten also redraws.
    jpatchline_dostraighten(l, ac < 1 || atom_getlong(av) != 0);
    return nullptr;
}
void* hittest_m(t_jpatchline* l, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    long seg = -1;
    if (!numbers(ac, av, 4) || jpatchline_hittest(l, num(ac, av, 0), num(ac, av, 1), num(ac, av, 2), num(ac, av, 3), &seg) != 0)
        return (void*)(intptr_t)-1;
    // The segment comes back through rv while the return value tells success, so a miss is success
    // with -1 in rv.
    if (rv) atom_setlong(rv, seg);
    return nullptr;
}
void* getbounds_m(t_jpatchline* l, t_rect* r) { return (void*)(intptr_t)jpatchline_getbounds(l, r); }
void* lineup_m(t_jpatchline* l) { return (void*)(intptr_t)jpatchline_lineup(l); }
void* route_m(t_jpatchline* l) { return (void*)(intptr_t)jpatchline_route(l); }

t_kel_err point_get(t_jpatchline* l, bool start, long* ac, t_atom** av) {
    double x = 0, y = 0;
    t_kel_err err = start ? jpatchline_getstartpoint(l, &x, &y) : jpatchline_getendpoint(l, &x, &y);
    // An end without a position is reported as an empty list, not as an error.
    if (err) {
        *ac = 0;
        return KEL_ERR_NONE;
    }
    return attr_put_doubles(ac, av, {x, y});
}
t_kel_err startpoint_get(t_object* x, t_attr*, long* ac, t_atom** av) { return point_get(cord(x), true, ac, av); }
t_kel_err endpoint_get(t_object* x, t_attr*, long* ac, t_atom** av) { return point_get(cord(x), false, ac, av); }
t_kel_err allpoints_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    t_jpatchline* l = cord(x);
    std::vector<double> v;
    double px = 0, py = 0;
    // The ends are added just where there is a box. A loose end is itself a midpoint and would
    // otherwise be listed twice.
    if (l->box1 && jpatchline_getstartpoint(l, &px, &py) == 0) v.insert(v.end(), {px, py});
    v.insert(v.end(), l->midpoints, l->midpoints + 2 * l->nummidpoints);
    if (l->box2 && jpatchline_getendpoint(l, &px, &py) == 0) v.insert(v.end(), {px, py});
    // The list holds 1024 values at most, so a cord with 512 midpoints loses its box ends at the
    // tail.
    if (v.size() > 1024) v.resize(1024);
    if (v.empty()) {
        *ac = 0;
        return KEL_ERR_NONE;
    }
    if (!attr_room(ac, av, (long)v.size())) return KEL_ERR_OUTOFMEM;
    for (size_t i = 0; i < v.size(); i++) atom_setfloat(*av + i, v[i]);
    return KEL_ERR_NONE;
}
t_kel_err boundingbox_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    t_rect r{0, 0, 0, 0};
    if (jpatchline_getbounds(cord(x), &r) != 0) {
        *ac = 0;
        return KEL_ERR_NONE;
    }
    return attr_put_doubles(ac, av, {r.x, r.y, r.width, r.height});
}
t_kel_err refuse(t_object*, t_attr*, long, t_atom*) { return KEL_ERR_GENERIC; }

#define GEOM_FN(fn) ((method)(void (*)(void))(fn))

} // namespace

namespace kelpatch {

void jpatchline_addgeometry(t_class* c) {
    class_addmethod(c, GEOM_FN(insertsegment_m), "insertsegment", A_GIMME, 0);
    class_addmethod(c, GEOM_FN(removesegment_m), "removesegment", A_GIMME, 0);
    class_addmethod(c, GEOM_FN(setmidpoint_m), "setmidpoint", A_GIMME, 0);
    class_addmethod(c, GEOM_FN(offsetmidpoints_m), "offsetmidpoints", A_GIMME, 0);
    class_addmethod(c, GEOM_FN(movesegment_m), "movesegment", A_GIMME, 0);
    class_addmethod(c, GEOM_FN(straighten_m), "straighten", A_GIMME, 0);
    class_addmethod(c, GEOM_FN(hittest_m), "hittest", A_GIMMEBACK, 0);
    class_addmethod(c, GEOM_FN(getbounds_m), "getbounds", A_CANT, 0);
    class_addmethod(c, GEOM_FN(lineup_m), "lineup", 0);
    class_addmethod(c, GEOM_FN(route_m), "route", 0);
    // This is the name astar_process looks up on the owner. Without it the search would fall back
    // to plain distances and run straight through boxes.
    class_addmethod(c, GEOM_FN(jpatchline_movementcost), "movementcost", A_CANT, 0);
    using t_getter = t_kel_err (*)(t_object*, t_attr*, long*, t_atom**);
    const std::pair<const char*, t_getter> points[] = {
        {"startpoint", startpoint_get}, {"endpoint", endpoint_get}, {"allpoints", allpoints_get}, {"boundingbox", boundingbox_get}};
    for (const auto& [name, get] : points)
        class_addattr(c, attribute_new(name, gensym("float64"), ATTR_FLAG_READONLY, GEOM_FN(get), GEOM_FN(refuse)));
    jpatchline_addpainting(c);
    if (preferences_class())
        preferences_define("patchline_curved", "long", "Curved Patch Cords", "onoff", "Patching", 0, GEOM_FN(curved_get),
                           GEOM_FN(curved_set), 0);
    // The search classes are shared, so they are made once even if this function runs again.
    if (!s_astar_class) {
        s_astar_class = class_new("astar", GEOM_FN(astar_class_new), GEOM_FN(astar_release), (long)sizeof(t_astar), nullptr,
                                  A_GIMME, 0);
        class_register(names().nobox, s_astar_class);
        s_astarnode_class = class_new("astarnode", nullptr, nullptr, (long)sizeof(t_astarnode), nullptr, 0);
        class_register(names().nobox, s_astarnode_class);
    }
}

// Hands out the same record the path lives in and makes it if needed, so the private fields and
// the geometry are one allocation.
CordMore* cord_more(t_jpatchline* l) { return geom(l); }

// The painting side is told first, while the record still exists. The record is deleted as the
// CordGeom it was made as, so its vectors go too. The route entry is keyed by address, and a later
// cord at the same address must not find it. The midpoint block is not released here.
void jpatchline_geometry_free(t_jpatchline* l) {
    jpatchline_paint_forget(l);
    delete static_cast<CordGeom*>(static_cast<CordMore*>(l->impl));
    l->impl = nullptr;
    forget_route(l);
}

} // namespace kelpatch
