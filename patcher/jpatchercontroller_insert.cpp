// What happens to boxes just made by an insertion, by its flags: brought to the front,
// fitted, placed in view, moved clear of other boxes, connected to the box or cord that
// was selected, opened for typing. The insertion records the boxes afterwards, so the
// cords and places made here come back with them on redo.
#include "patcher/controller_impl.h"

#include "kernel/kel_attr.h"
#include "patcher/kel_boxservices.h"
#include "patcher/kel_patcher_hooks.h"
#include "prefs/kel_prefs.h"
#include "prefs/kel_prefs_options.h"

#include <algorithm>
#include <vector>

using namespace kelpatch;
using namespace kelctl;


namespace {

// The atoms point at the boxes without owning them, and keep the order of the list.
std::vector<t_atom> atoms_of(const std::vector<t_jbox*>& boxes) {
    std::vector<t_atom> v(boxes.size());
    for (size_t i = 0; i < boxes.size(); i++) atom_setobj(&v[i], boxes[i]);
    return v;
}

// A missing view or a view without the attribute counts as false, so callers need not test for
// either first.
bool view_flag(t_object* view, const char* name) {
    return view && object_attr_get(view, gensym(name)) && object_attr_getlong(view, gensym(name)) != 0;
}

// Without a view the patching rectangle is used, since view_flag is false then.
t_symbol* view_rect_attr(t_object* view) {
    return view_flag(view, "presentation") ? gensym("presentation_rect") : ps_patching_rect;
}

// Boxes moved without a step of their own: the insertion records where they end up.
void shift(const std::vector<t_jbox*>& boxes, t_symbol* attr, double dx, double dy) {
    if (dx == 0 && dy == 0) return;
    for (t_jbox* b : boxes) {
        t_rect r{0, 0, 0, 0};
        jbox_get_rect_for_sym(b, attr, &r);
        r.x += dx;
        r.y += dy;
        jbox_set_rect_for_sym(b, attr, &r);
    }
}

// Touching edges do not count as overlap: a box from 0 to 10 and one that starts at 10 are apart,
// because 10 < 10 is false.
bool intersects(const t_rect& a, const t_rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The view's selection, as its attribute gives it.
void read_selection(t_object* view, const char* name, std::vector<t_atom>& out) {
    // On a missing attribute or a failed read, out keeps its former content; on success it is
    // replaced, not added to.
    if (!view || !object_attr_get(view, gensym(name))) return;
    long n = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(view, gensym(name), &n, &av) != 0) return;
    out.assign(av, av + n);
    if (av) sysmem_freeptr(av);
}

void select_new(t_object* view, const std::vector<t_jbox*>& boxes) {
    static t_symbol* const selected = gensym("selectedboxes");
    if (!view || !object_attr_get(view, selected)) return;
    std::vector<t_atom> sel;
    // The present selection is read first and the new boxes are added to its end, so boxes that
    // were selected stay selected.
    read_selection(view, "selectedboxes", sel);
    for (t_jbox* b : boxes) {
        t_atom a;
        atom_setobj(&a, b);
        sel.push_back(a);
    }
    object_attr_setvalueof(view, selected, (long)sel.size(), sel.data());
}

// Gives the horizontal middle of one inlet or outlet. On failure x is left as it was, so the
// result must be checked before x is used.
bool io_centre(t_jbox* b, long index, long outlet, double& x) {
    t_rect io{0, 0, 0, 0};
    if (jbox_ioplacement(b, nullptr, index, &io, nullptr, outlet) != 0) return false;
    x = io.x + io.width * 0.5;
    return true;
}

// The point the pointer is at, in the view's canvas; false without a windowed layer.
bool mouse_in_canvas(t_object* view, double& x, double& y) {
    // The pointer and the view's coordinates live in the windowed layer.
    const t_patcher_hooks* h = patcher_hooks();
    // The output values are untouched when false is returned, which lets a caller fill in a
    // fallback point beforehand.
    if (!view || !h->pointer_position || !h->screen_to_canvas) return false;
    int sx = 0, sy = 0;
    h->pointer_position(&sx, &sy);
    h->screen_to_canvas(view, sx, sy, &x, &y);
    return true;
}

// Works in one of two ways by preference. Without the pointer the boxes stay put and the cord runs
// from the upper one to the lower. With it, the nearest inlet or outlet of the selected box is
// chosen, the new box is moved into line with it, and then the two are joined.
void connect_to_selected_box(t_ctl* x, t_jbox* sel, t_jbox* nb, t_object* view, double gap) {
    bool by_mouse = g_kel_autoconnect_position_by_mouse != 0;
    if (!by_mouse) {
        // Outlet 0 to inlet 0, downwards.
        if (nb == sel) return;
        // At equal heights the selected box counts as the upper one and gives the outlet.
        if (nb->patching_rect.y >= sel->patching_rect.y) jpatchercontroller_doconnectobj(x->patcher, sel, 0, nb, 0);
        else jpatchercontroller_doconnectobj(x->patcher, nb, 0, sel, 0);
        return;
    }
    t_rect sr{0, 0, 0, 0}, nr{0, 0, 0, 0};
    if (jbox_get_rect_for_view(sel, view, &sr) != 0) sr = sel->patching_rect;
    if (jbox_get_rect_for_view(nb, view, &nr) != 0) nr = nb->patching_rect;
    // This fallback point lies below the selected box, so without a pointer the new box goes
    // underneath. With a top of 100, a height of 20 and a gap of 10 it is at 130, beyond the
    // middle at 110.
    double px = sr.x, py = sr.y + sr.height + gap;
    mouse_in_canvas(view, px, py);
    t_atom a;
    atom_setobj(&a, sel);
    t_jbox* partner = nullptr;
    long index = -1;
    double at = 0, mine = 0;
    bool above = py < sr.y + sr.height * 0.5;
    if (above) {
        jpatcher_nearestinlet(x->patcher, view, 1, &a, &partner, &index, px, py);
        // A box that has no height yet is taken as 25 high. With the selected box's top at 100 and
        // a gap of 10, the new top is 100 - 25 - 10 = 65.
        double h = nr.height > 0 ? nr.height : 25;
        // Gives up before anything is moved or joined when no inlet is found or a position cannot
        // be read.
        if (!partner || index < 0 || !io_centre(sel, index, 0, at) || !io_centre(nb, 0, 1, mine)) return;
        nr.x = sr.x + at - mine;
        nr.y = sr.y - h - gap;
    } else {
        jpatcher_nearestoutlet(x->patcher, view, 1, &a, &partner, &index, px, py);
        if (!partner || index < 0 || !io_centre(sel, index, 1, at) || !io_centre(nb, 0, 0, mine)) return;
        // Puts the new box's inlet straight under the chosen outlet: a box at 100 with its outlet
        // centre 30 in, and an inlet centre 10 in, gives 100 + 30 - 10 = 120, and both centres
        // fall at 130.
        nr.x = sr.x + at - mine;
        nr.y = sr.y + sr.height + gap;
    }
    // Snapping comes after the alignment, so with the grid on the cord may end up slightly off
    // vertical.
    if (view_flag(view, "gridsnap")) jpatcher_snappointtogrid(x->patcher, &nr.x, &nr.y);
    if (jbox_set_rect_for_view(nb, view, &nr) != 0) jbox_set_rect_for_sym(nb, ps_patching_rect, &nr);
    if (above) jpatchercontroller_doconnectobj(x->patcher, nb, 0, sel, index);
    else jpatchercontroller_doconnectobj(x->patcher, sel, index, nb, 0);
}

// The new box is spliced into the selected cord, keeping its look.
void splice_into_cord(t_ctl* x, t_jpatchline* l, t_jbox* nb) {
    t_jbox *src = jpatchline_get_box1(l), *dst = jpatchline_get_box2(l);
    // The ends, their numbers and the formatting are read before the cord is removed, because the
    // cord must not be used after that.
    long out = jpatchline_get_outletnum(l), in = jpatchline_get_inletnum(l);
    // A cord with a missing end, or one already attached to the new box, is left alone. This
    // return precedes fetching the formatting, so there is nothing to free.
    if (!src || !dst || src == nb || dst == nb) return;
    t_dictionary* format = jpatchline_getformatting(l);
    t_rect r = nb->patching_rect;
    // Halfway between the tops of the two ends: 100 and 300 give 200. The horizontal place is set
    // by the alignment below.
    r.y = (src->patching_rect.y + dst->patching_rect.y) * 0.5;
    jbox_set_rect_for_sym(nb, ps_patching_rect, &r);
    t_atom a;
    atom_setobj(&a, l);
    jpatchercontroller_removelines_imp(x, gensym("removelines"), 1, &a);
    jpatcher_connectobj_withlineformat(x->patcher, src, out, nb, 0, format);
    jpatcher_connectobj_withlineformat(x->patcher, nb, 0, dst, in, format);
    t_atom pair[2];
    atom_setobj(pair, src);
    atom_setobj(pair + 1, nb);
    // The first pair is aligned once the new cords exist, and then all three boxes are spaced
    // vertically from source to destination.
    jpatchercontroller_alignconnections_imp((t_object*)x, nullptr, 2, pair);
    t_atom three[3];
    atom_setobj(three, src);
    atom_setobj(three + 1, nb);
    atom_setobj(three + 2, dst);
    jpatchercontroller_distribute((t_object*)x, ps_patching_rect, gensym("distribute_vertically"), 3, three);
    // Released last, since both new cords were made from it.
    if (format) object_free(format);
}

} // namespace

// Gives the listed boxes one and the same pending position, which is read but not cleared.
KEL_API void jpatchercontroller_assignboxposition(t_object* c, long count, t_atom* boxes) {
    t_ctl* x = C(c);
    if (!x) return;
    for (t_jbox* b : boxes_of(x, count, boxes))
        jbox_set_patching_position(b, x->pending_position[0], x->pending_position[1]);
}

// Looks for free room to the right of the boxes and moves them there as a group, so their places
// relative to each other are kept. Vertical positions do not change.
KEL_API t_kel_err jpatchercontroller_movetoavoidcollision(t_object* c, long count, t_atom* boxes, t_object* view) {
    t_ctl* x = C(c);
    if (!x || count < 1 || !boxes) return -1;
    t_symbol* attr = view_rect_attr(view);
    std::vector<t_jbox*> made = boxes_of(x, count, boxes);
    std::vector<t_atom> mine = atoms_of(made);
    t_rect span{0, 0, 0, 0};
    jpatcher_boxspan(x->patcher, view, (long)mine.size(), mine.data(), &span);
    // The boxes' span with a margin of 3 on each side, so they also keep clear of near neighbours.
    t_rect test{span.x - 3, span.y - 3, span.width + 6, span.height + 6};
    std::vector<t_jbox*> all(impl(x->patcher)->boxes.begin(), impl(x->patcher)->boxes.end());
    std::vector<t_atom> others = atoms_of(all);
    long n = (long)others.size();
    // The exclusion writes the remaining count to n, and the list is cut to it below. With no
    // other box there is nothing to avoid.
    jpatcher_excludeboxes(x->patcher, (long)mine.size(), mine.data(), &n, others.data());
    if (n == 0) return 0;
    others.resize((size_t)n);
    double moved = 0;
    for (;;) {
        // The test shrinks the list to the boxes it hits, so each round starts from a fresh copy.
        std::vector<t_atom> hit = others;
        long h = (long)hit.size();
        jpatcher_rectintersectsboxrect(x->patcher, &test, attr, &h, hit.data());
        if (h == 0) break;
        t_rect in{0, 0, 0, 0};
        jpatcher_boxspan(x->patcher, view, h, hit.data(), &in);
        test.x = in.x + in.width;
        // The margin is part of the distance. With the span at 100 the test starts at 97; if the
        // boxes hit end at 200, the move is 200 - 97 = 103 and the span lands at 203, 3 clear of
        // them.
        moved = test.x - (span.x - 3);
        // A move of exactly 500 is still made. Beyond that the distance becomes 0, which shift
        // treats as nothing to do.
        if (moved > 500) {
            moved = 0;   // too far: the boxes stay where they were put
            break;
        }
    }
    shift(made, attr, moved, 0);
    return 0;
}

KEL_API t_kel_err jpatchercontroller_autoconnectnewobjects(t_object* c, long count, t_atom* made) {
    t_ctl* x = C(c);
    if (!x || count < 1 || !made) return -1;
    // Works from the selection saved by capture_selection before the insertion, as the view's own
    // may already include the new boxes.
    std::vector<t_jbox*> sel = boxes_of(x, (long)x->saved_boxes->size(), x->saved_boxes->data());
    std::vector<t_jpatchline*> lines = cords_of(x, (long)x->saved_lines->size(), x->saved_lines->data());
    // The selection must have been one box that can still be found, or one cord with no boxes.
    // Other selections leave the new boxes unconnected, and that counts as success.
    bool one_box = x->saved_boxes->size() == 1 && sel.size() == 1;
    bool one_cord = x->saved_boxes->empty() && lines.size() == 1;
    if (!one_box && !one_cord) return 0;
    // Only the first of the new boxes is connected.
    t_jbox* nb = box_of(x, made);
    if (!nb) return 0;
    double gw = 0, gh = 0;
    jpatcher_get_gridsize(x->patcher, &gw, &gh);
    // The gap follows the grid but is at most 10: a grid height of 5 gives 5, one of 15 gives 10,
    // and one of 0 gives 10.
    double gap = std::min(gh > 0 ? gh : 10.0, 10.0);
    if (one_box) connect_to_selected_box(x, sel[0], nb, x->view, gap);
    else splice_into_cord(x, lines[0], nb);
    return 0;
}

namespace kelctl {

// Applies the insertion flags in a fixed order: appearance and selection, then placement,
// collision, connection and typing. Later steps work from the positions left by earlier ones, so
// their order matters.
void process_new_objects(t_ctl* x, std::vector<t_jbox*>& made, long flags) {
    if (made.empty()) {
        // The request to open a box for typing lasts for one insertion, so it is cleared even when
        // nothing was made.
        x->autoedit_next = 0;
        return;
    }
    bool rep = replay(x), logrep = log_replay(x);
    // A replay scrolls to the boxes even without flag 2, while a log replay does not scroll at
    // all.
    bool scroll = !logrep && (rep || (flags & 2));
    t_symbol* cls = object_classname((t_object*)made[0]);
    bool autoedit = x->autoedit_next && made.size() == 1 &&
                    (cls == gensym("newobj") || cls == gensym("message") || cls == gensym("comment"));
    t_object* view = x->view;
    std::vector<t_atom> atoms = atoms_of(made);
    long n = (long)atoms.size();
    if (view) {
        if (!rep && view_flag(view, "presentation")) {
            t_atom on;
            atom_setlong(&on, 1);
            for (t_jbox* b : made) jpatchercontroller_setattr((t_object*)x, b, gensym("presentation"), 1, &on);
        }
        // A box about to be opened for typing is not selected here, and neither are boxes in a
        // locked view or during a log replay.
        if ((flags & 0x10) && !logrep && !autoedit && !view_flag(view, "locked")) select_new(view, made);
    }
    if ((flags & 1) && !rep) object_method_typed((t_object*)x->patcher, gensym("bringtofront"), n, atoms.data(), nullptr);
    if (flags & 8) {
        t_atom a;
        atom_setsym(&a, ps_patching_rect);
        for (t_jbox* b : made)
            if (zgetfn((t_object*)b, gensym("bfixwidth"))) object_method_typed((t_object*)b, gensym("bfixwidth"), 1, &a, nullptr);
    }
    if ((flags & 0x80) && x->pending_prototype) {
        for (t_jbox* b : made) jbox_set_prototypename(b, x->pending_prototype);
        // The prototype name is used up by the first insertion that asks for it, so later boxes do
        // not inherit it.
        x->pending_prototype = nullptr;
    }
    if (flags & 0x800) {
        t_symbol* ns = x->patcher->classnamespace ? x->patcher->classnamespace : gensym("box");
        for (t_jbox* b : made) objectcollection_addobject(ns, gensym("recent"), (t_object*)b);
    }
    bool keepvisible = (flags & 0x40) && !logrep;
    if (view && (keepvisible || (flags & 0x100) || (flags & 4) || scroll)) {
        t_symbol* attr = view_rect_attr(view);
        t_rect span{0, 0, 0, 0};
        jpatcher_boxspan(x->patcher, view, n, atoms.data(), &span);
        if (keepvisible && zgetfn(view, gensym("getvisiblecanvasrect"))) {
            t_rect vis{0, 0, 0, 0};
            object_method(view, gensym("getvisiblecanvasrect"), &vis);
            if (x->paste_offset[0] > vis.x + vis.width - 50 || x->paste_offset[1] > vis.y + vis.height - 50)
                x->paste_offset[0] = x->paste_offset[1] = 15;
            // Boxes that are even partly in view stay where they are.
            if (!intersects(vis, span)) {
                // Brings the span's corner to the paste offset inside the visible area: with an
                // offset of 15, a visible left edge of 200 and a span at 900, dx is -685 and the
                // span moves to 215.
                double dx = x->paste_offset[0] + vis.x - span.x, dy = x->paste_offset[1] + vis.y - span.y;
                shift(made, attr, dx, dy);
                // The span must follow the boxes, since the steps below measure from it.
                span.x += dx;
                span.y += dy;
            }
        }
        if (flags & 4) {
            double ox = 0, oy = 0;
            jpatcher_getoffset(x->patcher, &ox, &oy);
            shift(made, attr, ox - span.x, oy - span.y);
            span.x = ox;
            span.y = oy;
        }
        if (scroll && zgetfn(view, gensym("scrollviewtoshow")))
            object_method(view, gensym("scrollviewtoshow"), &span, (void*)(intptr_t)1);
        if (flags & 0x100) jpatchercontroller_assignboxposition((t_object*)x, n, atoms.data());
    }
    if (flags & 0x20) jpatchercontroller_movetoavoidcollision((t_object*)x, n, atoms.data(), view);
    // Comes after the collision step because connecting may place the box itself, and that place
    // should stand.
    if (flags & 0x400) jpatchercontroller_autoconnectnewobjects((t_object*)x, n, atoms.data());
    // Typing opens last, when the box is in its final place and connected.
    if (view && autoedit && zgetfn(view, gensym("begineditbox")))
        object_method_typed(view, gensym("begineditbox"), 1, atoms.data(), nullptr);
    x->autoedit_next = 0;
}

} // namespace kelctl

namespace kelctl {
// Has to run before the new boxes are made and selected. Without a view, or with one that has no
// box selection, the saved lists keep what they held.
void capture_selection(t_ctl* x) {
    if (!x->view || !object_attr_get(x->view, gensym("selectedboxes"))) return;
    read_selection(x->view, "selectedboxes", *x->saved_boxes);
    read_selection(x->view, "selectedlines", *x->saved_lines);
}
} // namespace kelctl
