// Cords following the boxes they join: moved midpoints, renumbered ends after box
// changes, and the wedge tests the canvas uses to find connectable inlets and outlets.
#include "patcher/patcher_impl.h"

#include <algorithm>
#include <vector>

using namespace kelpatch;

namespace {

// Strictly on the same side of the line through (x1, y1) and (x2, y2).
bool same_side(double ax, double ay, double bx, double by, const double line[4]) {
    double ca = (line[2] - line[0]) * (ay - line[1]) - (line[3] - line[1]) * (ax - line[0]);
    double cb = (line[2] - line[0]) * (by - line[1]) - (line[3] - line[1]) * (bx - line[0]);
    return ca * cb > 0;
}

// Keeps a candidate when one of its ports (outlets when `outlets`) can join the box's port of
// that index and lies inside the wedge: on the reference point's side of both lines.
t_kel_err wedge_filter(t_jpatcher* p, t_object* view, t_jbox* box, long index, long* count, t_atom* atoms, double rx,
                       double ry, const double l1[4], const double l2[4], bool outlets) {
    if (!p || !box || !count || (*count > 0 && !atoms)) return -1;
    long kept = 0;
    for (long i = 0; i < *count; i++) {
        t_jbox* c = atoms[i].a_type == A_OBJ ? (t_jbox*)atoms[i].a_w.w_obj : nullptr;
        if (!c) continue;
        t_rect r{0, 0, 0, 0};
        if (jbox_get_rect_for_view(c, view, &r) != KEL_ERR_NONE) continue;
        long n = outlets ? jbox_numoutlets(c) : jbox_numinlets(c);
        bool hit = false;
        for (long k = 0; k < n && !hit; k++) {
            bool can = outlets ? jbox_outletcanconnecttoinlet(box, c, k, index) != 0
                               : jbox_outletcanconnecttoinlet(c, box, index, k) != 0;
            if (!can) continue;
            t_rect io{0, 0, 0, 0};
            if (jbox_ioplacement(c, view, k, &io, nullptr, outlets ? 1 : 0) != KEL_ERR_NONE) continue;
            double cx = r.x + io.x + io.width * 0.5, cy = r.y + io.y + io.height * 0.5;
            hit = same_side(cx, cy, rx, ry, l1) && same_side(cx, cy, rx, ry, l2);
        }
        if (hit) atoms[kept++] = atoms[i];
    }
    *count = kept;
    return 0;
}

// Renumbers the cord's ends and straightens it after its box changed.
void update_cord(t_jpatchline* l, bool source, bool destination) {
    if (destination) {
        jpatchline_updateinletnum(l, 0);
        if (l->box1 && l->outlet) jbox_sort_outlet(l->box1, l->outlet);
    }
    if (source) jpatchline_updateoutletnum(l, 0);
    static t_symbol* const straighten = gensym("straighten");
    t_atom a;
    atom_setlong(&a, 0);
    object_method_typed(l, straighten, 1, &a, nullptr);
    jpatchline_notifychanged(l);
}

} // namespace

KEL_API t_kel_err jpatcher_hasconnectableinletbetweenlines(t_jpatcher* p, t_object* view, t_jbox* box, long index,
                                                           long* count, t_atom* atoms, double rx, double ry, double a1x,
                                                           double a1y, double a2x, double a2y, double b1x, double b1y,
                                                           double b2x, double b2y) {
    const double l1[4] = {a1x, a1y, a2x, a2y}, l2[4] = {b1x, b1y, b2x, b2y};
    return wedge_filter(p, view, box, index, count, atoms, rx, ry, l1, l2, false);
}

KEL_API t_kel_err jpatcher_hasconnectableoutletbetweenlines(t_jpatcher* p, t_object* view, t_jbox* box, long index,
                                                            long* count, t_atom* atoms, double rx, double ry, double a1x,
                                                            double a1y, double a2x, double a2y, double b1x, double b1y,
                                                            double b2x, double b2y) {
    const double l1[4] = {a1x, a1y, a2x, a2y}, l2[4] = {b1x, b1y, b2x, b2y};
    return wedge_filter(p, view, box, index, count, atoms, rx, ry, l1, l2, true);
}

// Moves the midpoints of the cords that leave one of the boxes for another of them.
KEL_API void jpatcher_offsetlines(t_jpatcher* p, long count, t_atom* boxes, double dx, double dy) {
    if (!p || count <= 0 || !boxes) return;
    std::vector<t_jbox*> set;
    for (long i = 0; i < count; i++)
        if (t_jbox* b = jpatcher_boxfromatom(p, boxes + i)) set.push_back(b);
    auto in_set = [&](t_jbox* b) { return std::find(set.begin(), set.end(), b) != set.end(); };
    static t_symbol* const offsetmidpoints = gensym("offsetmidpoints");
    for (t_jbox* b : set) {
        std::vector<t_jpatchline*> cords = cords_at(p, b);
        for (t_jpatchline* l : cords)
            if (l->box1 == b && in_set(l->box2) && l->nummidpoints > 0) {
                t_atom av[2];
                atom_setfloat(av, dx);
                atom_setfloat(av + 1, dy);
                object_method_typed(l, offsetmidpoints, 2, av, nullptr);
            }
    }
}

KEL_API void jpatchline_updateifconnected_func(t_jpatchline* l, t_jbox* b) {
    if (!l || !b || (l->box1 != b && l->box2 != b)) return;
    update_cord(l, l->box1 == b, l->box2 == b);
}

KEL_API void jpatchline_updateifboxmarked_func(t_jpatchline* l) {
    if (!l || !l->patcher) return;
    bool src = l->box1 && jpatcher_box_checktemp(l->patcher, l->box1);
    bool dst = l->box2 && jpatcher_box_checktemp(l->patcher, l->box2);
    if (src || dst) update_cord(l, src, dst);
}
