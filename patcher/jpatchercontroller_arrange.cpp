// The controller's arranging steps: aligning and distributing boxes, fixing widths,
// lining up connections and cords, the background layer; cord bend points; typing
// captured as it starts; global attributes and defaults. Each is one undoable step
// made of "setboxrect" and "setattr" steps, so undo and redo need nothing of their own.
#include "patcher/controller_impl.h"

#include "kernel/kel_attr.h"
#include "patcher/kel_boxservices.h"
#include "prefs/kel_style.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace kelpatch;
using namespace kelctl;

namespace {

// Seeds the running minima and maxima. Coordinates have to lie within plus or minus 1e10 for the
// comparisons to pick them up.
constexpr double kBig = 1e10;

// The bounds of a set of boxes in one rectangle attribute. Origins and edges are kept apart:
// "alignboxes" compares where boxes start, the side and spacing steps need where they end. With no
// boxes the bounds stay inverted (left 1e10, right -1e10), so callers check the number of boxes
// first.
struct Extents {
    double minx = kBig, maxx = -kBig, miny = kBig, maxy = -kBig;   // of the origins
    double left = kBig, right = -kBig, top = kBig, bottom = -kBig;  // of the rectangles
    double sumw = 0, sumh = 0;
};

// The rectangle starts out as zeros, so a call that writes nothing yields an empty rectangle
// instead of stray memory.
t_rect rect_for(t_jbox* b, t_symbol* attr) {
    t_rect r{0, 0, 0, 0};
    jbox_get_rect_for_sym(b, attr, &r);
    return r;
}

// Takes a snapshot, to be made before a box is placed. Boxes at x 10, width 40 and x 100, width 20
// give minx 10, maxx 100, left 10, right 120 and sumw 60.
Extents extents_of(const std::vector<t_jbox*>& boxes, t_symbol* attr) {
    Extents e;
    for (t_jbox* b : boxes) {
        t_rect r = rect_for(b, attr);
        e.minx = std::min(e.minx, r.x);
        e.maxx = std::max(e.maxx, r.x);
        e.miny = std::min(e.miny, r.y);
        e.maxy = std::max(e.maxy, r.y);
        e.left = std::min(e.left, r.x);
        e.right = std::max(e.right, r.x + r.width);
        e.top = std::min(e.top, r.y);
        e.bottom = std::max(e.bottom, r.y + r.height);
        e.sumw += r.width;
        e.sumh += r.height;
    }
    return e;
}

// One box takes a new rectangle as a step of the open transaction.
void place(t_ctl* x, t_jbox* b, t_symbol* attr, const t_rect& r) {
    t_atom a;
    atom_setobj(&a, b);
    jpatchercontroller_setboxrect((t_object*)x, 1, &a, attr, &r);
}

// Symbols are interned, one per name, so comparing pointers compares names. The check is needed
// because rect_attr_of hands back a symbol atom as it is, whatever it names.
bool is_rect_attr(t_symbol* s) { return s == ps_patching_rect || s == gensym("presentation_rect"); }

// The boxes after the leading atoms, refused with a console line when there are too few.
bool enough(t_ctl* x, t_symbol* s, const std::vector<t_jbox*>& boxes, size_t least) {
    if (boxes.size() >= least) return true;
    object_error((t_object*)x, "%s: needs at least %ld boxes of this patcher", s->s_name, (long)least);
    return false;
}

// Chooses the direction from the boxes themselves: if the origins are spread wider than they are
// tall they become a row, otherwise a column. Origins (0,10), (100,14) and (200,8) spread 200 by
// 6, so all three take y 10 from the leftmost box.
t_kel_err jpatchercontroller_alignboxes_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av) {
    t_symbol* attr = ac > 0 ? rect_attr_of(av) : nullptr;
    if (!attr || !is_rect_attr(attr)) {
        object_error((t_object*)x, "%s: needs a rectangle attribute and at least two boxes", s->s_name);
        return -1;
    }
    std::vector<t_jbox*> boxes = boxes_of(x, ac - 1, av + 1);
    // Refusals have to come before the transaction begins, since this return does not end one.
    if (!enough(x, s, boxes, 2)) return -1;
    jpatchercontroller_begintransaction_command((t_object*)x, S("lineup"));
    Extents e = extents_of(boxes, attr);
    // Equal spreads count as a column, because the comparison is strict.
    bool rows = e.maxx - e.minx > e.maxy - e.miny;
    double to = 0;
    for (t_jbox* b : boxes) {
        t_rect r = rect_for(b, attr);
        // Exact comparison of doubles works here: minx is a copy of one of these same values and
        // no box has moved yet. If several boxes share the minimum, the first in the list sets the
        // line.
        if (rows && r.x == e.minx) {
            to = r.y;
            break;
        }
        if (!rows && r.y == e.miny) {
            to = r.x;
            break;
        }
    }
    for (t_jbox* b : boxes) {
        t_rect r = rect_for(b, attr);
        (rows ? r.y : r.x) = to;
        place(x, b, attr, r);
    }
    return jpatchercontroller_endtransaction((t_object*)x);
}

// The atoms of the submenu steps: rectangle attribute, a word, then the boxes; the step's
// transaction is begun when they are all there.
bool submenu_step(t_ctl* x, t_symbol* s, long ac, t_atom* av, const char* menu, const char* what, size_t least,
                  t_symbol*& attr, t_symbol*& word, std::vector<t_jbox*>& boxes) {
    // Returns true with the transaction open, and the caller must then end it. On false nothing
    // was begun, so the caller just returns. The outputs attr, word and boxes are meant for use
    // after true only.
    attr = ac > 0 ? rect_attr_of(av) : nullptr;
    if (!attr || !is_rect_attr(attr) || ac < 2 || av[1].a_type != A_SYM) {
        object_error((t_object*)x, "%s: needs a rectangle attribute, %s and at least %ld boxes", s->s_name, what, (long)least);
        return false;
    }
    word = atom_getsym(av + 1);
    boxes = boxes_of(x, ac - 2, av + 2);
    if (!enough(x, s, boxes, least)) return false;
    // The word serves twice: here it names the submenu entry for the step, and the caller compares
    // it to choose the side or direction.
    jpatchercontroller_begintransaction_submenu_command((t_object*)x, S(menu), word);
    return true;
}

// Each box is measured against the same edges, taken before the first one moves; bounds recomputed
// inside the loop would drift. For "align_center", boxes at x 0, width 40 and x 100, width 60 span
// 0 to 160, so their centres go to 80 and their origins to 60 and 50.
t_kel_err jpatchercontroller_alignboxes_specific_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av) {
    t_symbol *attr = nullptr, *word = nullptr;
    std::vector<t_jbox*> boxes;
    if (!submenu_step(x, s, ac, av, "alignmenu", "a side", 2, attr, word, boxes)) return -1;
    Extents e = extents_of(boxes, attr);
    for (t_jbox* b : boxes) {
        t_rect r = rect_for(b, attr);
        if (word == S("align_left")) r.x = e.left;
        else if (word == S("align_center")) r.x = (e.left + e.right) * 0.5 - r.width * 0.5;
        else if (word == S("align_right")) r.x = e.right - r.width;
        else if (word == S("align_top")) r.y = e.top;
        else if (word == S("align_middle")) r.y = (e.top + e.bottom) * 0.5 - r.height * 0.5;
        else if (word == S("align_bottom")) r.y = e.bottom - r.height;
        else r.y = e.bottom;
        place(x, b, attr, r);
    }
    return jpatchercontroller_endtransaction((t_object*)x);
}

// Keeps the outer span and shares the free space equally between neighbours. Widths 20, 30 and 40
// spanning 0 to 150 leave 60 free, a gap of 30, and the boxes land at 0, 50 and 110, the last
// still ending at 150.
t_kel_err jpatchercontroller_distribute_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av) {
    t_symbol *attr = nullptr, *word = nullptr;
    std::vector<t_jbox*> boxes;
    if (!submenu_step(x, s, ac, av, "distributemenu", "a direction", 3, attr, word, boxes)) return -1;
    Extents e = extents_of(boxes, attr);
    std::vector<t_atom> order(boxes.size());
    // The sort functions work on an array of atoms, so the boxes are wrapped as objects and
    // unwrapped again below.
    for (size_t i = 0; i < boxes.size(); i++) atom_setobj(&order[i], boxes[i]);
    bool across = word == S("distribute_horizontally");
    double gap = 0;
    if (across) {
        // The divisor is at least 2, because submenu_step has already insisted on three boxes.
        gap = (e.right - e.left - e.sumw) / (double)(boxes.size() - 1);
        jpatcher_sortboxes_byxpos_sym(x->patcher, attr, 1, (long)order.size(), order.data());
    } else if (word == S("distribute_vertically")) {
        gap = (e.bottom - e.top - e.sumh) / (double)(boxes.size() - 1);
        jpatcher_sortboxes_byypos_sym(x->patcher, attr, 1, (long)order.size(), order.data());
    }
    gap = std::max(gap, 0.0);   // overlapping boxes are packed edge to edge
    // The first box in sorted order is the anchor and is not placed again; the loop starts at
    // index 1.
    t_rect first = rect_for((t_jbox*)order[0].a_w.w_obj, attr);
    double at = across ? first.x + first.width + gap : first.y + first.height + gap;
    for (size_t i = 1; i < order.size(); i++) {
        auto* b = (t_jbox*)order[i].a_w.w_obj;
        t_rect r = rect_for(b, attr);
        (across ? r.x : r.y) = at;
        // Advances by this box's own size plus the gap, so boxes of different sizes get equal
        // spaces between them, not equal distances between origins.
        at += (across ? r.width : r.height) + gap;
        place(x, b, attr, r);
    }
    return jpatchercontroller_endtransaction((t_object*)x);
}

// Boxes without a "bfixwidth" method are passed over silently. With a view the box is handed that
// view. Without one it is asked for the patching rectangle, and for the presentation rectangle too
// if it is part of the presentation.
void fix_width(t_jbox* b, t_object* view) {
    static t_symbol* const bfixwidth = gensym("bfixwidth");
    if (!zgetfn((t_object*)b, bfixwidth)) return;
    t_atom a;
    if (view) atom_setobj(&a, view);
    else atom_setsym(&a, ps_patching_rect);
    object_method_typed((t_object*)b, bfixwidth, 1, &a, nullptr);
    if (!view && jbox_get_presentation(b)) {
        atom_setsym(&a, gensym("presentation_rect"));
        object_method_typed((t_object*)b, bfixwidth, 1, &a, nullptr);
    }
}

// Records the rectangles as they stand at the moment of the call, so callers use it once before
// the change for the undo list and once after it for the redo list. The attribute must cover what
// fix_width may touch: the one the view shows, or both when view is null.
void save_rects(t_ctl* x, long which, const std::vector<t_jbox*>& boxes, t_object* view) {
    std::vector<t_atom> atoms(boxes.size());
    for (size_t i = 0; i < boxes.size(); i++) atom_setobj(&atoms[i], boxes[i]);
    t_atom v;
    atom_setobj(&v, view);
    t_symbol* attr = view ? rect_attr_of(&v) : ps_patching_rect;
    jpatchercontroller_dosaveboxrects((t_object*)x, which, attr, (long)atoms.size(), atoms.data());
    // Without a view both rectangles may change.
    if (!view) jpatchercontroller_dosaveboxrects((t_object*)x, which, gensym("presentation_rect"), (long)atoms.size(), atoms.data());
}

// "fixwidth": the rectangle attribute or a view, then the boxes.
t_kel_err jpatchercontroller_fixwidth_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av) {
    // Too few atoms, or no boxes found, counts as nothing to do and returns 0, not an error.
    if (ac < 2) return 0;
    // A view is kept only if the first atom is an object that rect_attr_of recognises. A symbol
    // leaves view null, whichever rectangle it names, and then both rectangles are handled.
    t_object* view = rect_attr_of(av) && av->a_type == A_OBJ ? av->a_w.w_obj : nullptr;
    std::vector<t_jbox*> boxes = boxes_of(x, ac - 1, av + 1);
    if (boxes.empty()) return 0;
    // During a replay the boxes are still changed, but no transaction is opened and nothing is
    // recorded.
    bool own = !replay(x);
    if (own) {
        jpatchercontroller_begintransaction_command((t_object*)x, S("fixwidth"));
        save_rects(x, UNDO_LIST_UNDO, boxes, view);
    }
    for (t_jbox* b : boxes) fix_width(b, view);
    jpatcher_note_edit(x->patcher);
    if (own) {
        // The boxes work out their own widths, so the redo rectangles can be read only after
        // fix_width has run on all of them.
        save_rects(x, UNDO_LIST_DO, boxes, view);
        jpatchercontroller_endtransaction((t_object*)x);
    }
    return 0;
}

// The stacking order before, the background flags before, and the message that redoes it.
t_kel_err change_background(t_ctl* x, t_symbol* s, long ac, t_atom* av) {
    std::vector<t_jbox*> boxes = boxes_of(x, ac, av);
    // An empty list is an error in both cases, but a replay stays quiet on the console.
    if (boxes.empty()) {
        if (!replay(x)) object_error((t_object*)x, "%s: needs boxes of this patcher", s->s_name);
        return -1;
    }
    std::vector<t_atom> atoms(boxes.size());
    for (size_t i = 0; i < boxes.size(); i++) atom_setobj(&atoms[i], boxes[i]);
    // Redo arrives here, as the recorded message is this same one. It only passes the message on
    // to the patcher; recording again would add to the history while it is being played back.
    if (replay(x)) {
        object_method_typed((t_object*)x->patcher, s, (long)atoms.size(), atoms.data(), nullptr);
        return 0;
    }
    jpatchercontroller_begintransaction_command((t_object*)x, s);
    Owned order, ms;
    order_monikers(x, order);
    // Undo and redo are recorded differently. Undo restores state, the stacking order and each
    // box's "background" value; redo sends the message s again with the boxes named by monikers.
    record(x, UNDO_LIST_UNDO, S("setzorder"), order.n(), order.a());
    monikers(x, boxes, ms);
    record(x, UNDO_LIST_DO, s, ms.n(), ms.a());
    // Has to run before the message below, which would otherwise leave the new flags to be saved
    // as the old ones.
    for (t_jbox* b : boxes) save_attr(x, UNDO_LIST_UNDO, (t_object*)b, S("background"));
    object_method_typed((t_object*)x->patcher, s, (long)atoms.size(), atoms.data(), nullptr);
    jpatcher_note_edit(x->patcher);
    return jpatchercontroller_endtransaction((t_object*)x);
}

// The cords' bend points into a list of the open transaction.
void save_midpoints(t_ctl* x, long which, const std::vector<t_jpatchline*>& cords) {
    for (t_jpatchline* l : cords) save_attr(x, which, (t_object*)l, S("midpoints"));
}

t_kel_err jpatchercontroller_includebg_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av) {
    return change_background(x, s, ac, av);
}
t_kel_err jpatchercontroller_excludebg_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av) {
    return change_background(x, s, ac, av);
}

// "alignlines" and "route": each cord laid out anew.
t_kel_err lay_out_cords(t_ctl* x, bool route, long ac, t_atom* av) {
    // Undo and redo both hold plain "midpoints" values, saved before and after the cords lay
    // themselves out, so playing the step back does not depend on computing the same layout twice.
    std::vector<t_jpatchline*> cords = cords_of(x, ac, av);
    if (cords.empty()) return -1;
    bool own = !replay(x);
    if (own) {
        jpatchercontroller_begintransaction_command((t_object*)x, S(route ? "route" : "lineup"));
        save_midpoints(x, UNDO_LIST_UNDO, cords);
    }
    for (t_jpatchline* l : cords) object_method((t_object*)l, S(route ? "route" : "lineup"));
    jpatcher_note_edit(x->patcher);
    if (own) {
        save_midpoints(x, UNDO_LIST_DO, cords);
        jpatchercontroller_endtransaction((t_object*)x);
    }
    return 0;
}

t_kel_err jpatchercontroller_alignlines_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    return lay_out_cords(x, false, ac, av);
}
t_kel_err jpatchercontroller_route_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) { return lay_out_cords(x, true, ac, av); }

// "setglobalattr": a name, an attribute, a count, the values. Not undoable.
t_kel_err jpatchercontroller_setglobalattr_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av) {
    // Later reads of the atoms depend on this test, which is why name, attr and count fall back to
    // null and -1. At least four atoms are required, so a message with a count of 0 and no values
    // is refused.
    bool shape = ac > 3 && av[0].a_type == A_SYM && av[1].a_type == A_SYM && av[2].a_type == A_LONG;
    t_symbol* name = shape ? atom_getsym(av) : nullptr;
    t_symbol* attr = shape ? atom_getsym(av + 1) : nullptr;
    long count = shape ? (long)atom_getlong(av + 2) : -1;
    // The count may not reach past the atoms received: with five atoms a count of 2 passes (3 + 2
    // = 5) and 3 is refused. Atoms beyond the count are ignored.
    if (!shape || !name || !*name->s_name || !attr || !*attr->s_name || count < 0 || 3 + count > ac) {
        object_error((t_object*)x, "%s: needs a name, an attribute, a count and that many values", s->s_name);
        return -1;
    }
    // The name is looked up through the object bound to its symbol. The binding is checked with
    // object_valid as well as for null before it is used.
    auto* target = (t_object*)name->s_thing;
    if (!target || !object_valid(target)) {
        object_error((t_object*)x, "%s: no object is bound to %s", s->s_name, name->s_name);
        return -1;
    }
    jpatchercontroller_begintransaction((t_object*)x, "setglobalattr");
    // The error is held until the transaction has been closed, so a failed set does not leave it
    // open.
    t_kel_err err = object_attr_setvalueof(target, attr, count, av + 3);
    // Nothing was recorded: the transaction leaves no step.
    jpatchercontroller_wrapper_end((t_object*)x, 1);
    return err;
}

// ---- cord bend points ----

// The midpoints recorded around a cord message, inside the caller's transaction or one of its own.
t_kel_err move_points(t_ctl* x, const std::vector<t_jpatchline*>& cords, long before, t_symbol* msg, long ac, t_atom* av,
                      const char* key) {
    // Shared by the calls that move or remove cord segments. If a movement comes as several calls
    // inside one outer transaction, before should be nonzero on the first only. A bend at x 100
    // moved by 5 and then by 3 then has 100 on the undo side and 108 on the redo side.
    if (cords.empty()) return -1;
    bool own = !replay(x);
    if (own) {
        jpatchercontroller_begintransaction_localized((t_object*)x, S(key));
        if (before) save_midpoints(x, UNDO_LIST_UNDO, cords);
    }
    t_kel_err err = 0;
    for (t_jpatchline* l : cords) {
        t_atom rv;
        atom_setlong(&rv, 0);
        object_method_typed((t_object*)l, msg, ac, av, &rv);
    }
    jpatcher_note_edit(x->patcher);
    if (own) {
        // On every call, so that the last position wins.
        save_midpoints(x, UNDO_LIST_DO, cords);
        jpatchercontroller_endtransaction((t_object*)x);
    }
    return err;
}

} // namespace

namespace kelctl {

// Works out which rectangle a step applies to: a symbol is returned unchecked, a patcher view
// answers by its "presentation" setting, and anything else gives null. Callers rely on null to
// refuse the message or to tell that there is no view.
t_symbol* rect_attr_of(const t_atom* a) {
    if (!a) return nullptr;
    if (a->a_type == A_SYM) return atom_getsym(a);
    // A view, not just anything with a presentation flag: boxes have one too.
    t_object* o = a->a_type == A_OBJ ? a->a_w.w_obj : nullptr;
    if (!o || object_classname(o) != gensym("patcherview")) return nullptr;
    return object_attr_getlong(o, gensym("presentation")) ? gensym("presentation_rect") : ps_patching_rect;
}

// Binds the message names to the steps above. "includebg" and "excludebg" are also recorded as
// redo messages by change_background, so those entries must keep matching the selectors used
// there.
void jpatchercontroller_arrange_addmethods(t_class* c) {
    static const AtomMethod steps[] = {
        {"alignboxes", jpatchercontroller_alignboxes_imp},
        {"alignboxes_specific", jpatchercontroller_alignboxes_specific_imp},
        {"distribute", jpatchercontroller_distribute_imp},
        {"fixwidth", jpatchercontroller_fixwidth_imp},
        {"includebg", jpatchercontroller_includebg_imp},
        {"excludebg", jpatchercontroller_excludebg_imp},
        {"alignlines", jpatchercontroller_alignlines_imp},
        {"route", jpatchercontroller_route_imp},
        {"setglobalattr", jpatchercontroller_setglobalattr_imp},
    };
    add_atom_methods(c, steps);
}

} // namespace kelctl

// ---- the C forms ----

static t_kel_err with_attr(t_object* c, t_kel_err (*fn)(t_ctl*, t_symbol*, long, t_atom*), const char* sel,
                           t_symbol* attr, t_symbol* word, long count, t_atom* boxes) {
    t_ctl* x = C(c);
    if (!x || count < 0 || (count > 0 && !boxes)) return -1;
    // Room for the attribute, an optional word and the boxes. Without a word one slot stays
    // unused, so the length passed on is at, not the vector's size: three boxes and no word make
    // five slots but four atoms.
    std::vector<t_atom> av(2 + (size_t)count);
    atom_setsym(&av[0], attr ? attr : ps_patching_rect);
    size_t at = 1;
    if (word) atom_setsym(&av[at++], word);
    for (long i = 0; i < count; i++) av[at++] = boxes[i];
    return fn(x, gensym(sel), (long)at, av.data());
}

KEL_API t_kel_err jpatchercontroller_alignboxes(t_object* c, t_symbol* attr, long count, t_atom* boxes) {
    return with_attr(c, jpatchercontroller_alignboxes_imp, "alignboxes", attr, nullptr, count, boxes);
}

KEL_API t_kel_err jpatchercontroller_alignboxes_specific(t_object* c, t_symbol* attr, t_symbol* side, long count,
                                                         t_atom* boxes) {
    // A null side is replaced by a symbol because with_attr drops a null word; the first box would
    // then sit where submenu_step expects a symbol.
    return with_attr(c, jpatchercontroller_alignboxes_specific_imp, "alignboxes_specific", attr, side ? side : gensym(""), count, boxes);
}

KEL_API t_kel_err jpatchercontroller_distribute(t_object* c, t_symbol* attr, t_symbol* word, long count, t_atom* boxes) {
    return with_attr(c, jpatchercontroller_distribute_imp, "distribute", attr, word ? word : gensym(""), count, boxes);
}

KEL_API t_kel_err jpatchercontroller_fixwidth(t_object* c, t_object* view, long count, t_atom* boxes) {
    t_ctl* x = C(c);
    // Stricter than the message form: no boxes is an error here, while the message returns 0.
    if (!x || count < 1 || !boxes) return -1;
    std::vector<t_atom> av(1 + (size_t)count);
    if (view) atom_setobj(&av[0], view);
    else atom_setsym(&av[0], ps_patching_rect);
    std::copy(boxes, boxes + count, av.begin() + 1);
    return jpatchercontroller_fixwidth_imp(x, gensym("fixwidth"), (long)av.size(), av.data());
}

KEL_API t_kel_err jpatchercontroller_background(t_object* c, long include, long count, t_atom* boxes) {
    t_ctl* x = C(c);
    if (!x) return -1;
    // The selector passed along is more than a label: change_background sends it to the patcher
    // and records it for redo.
    return include ? jpatchercontroller_includebg_imp(x, gensym("includebg"), count, boxes)
                   : jpatchercontroller_excludebg_imp(x, gensym("excludebg"), count, boxes);
}

// Straightens cords between the given boxes by moving one end sideways until outlet and inlet
// centres share an x. Cords are taken in the order returned, and a box that another was lined up
// to is marked and stays put from then on. This works on the patching rectangle only.
KEL_API t_kel_err jpatchercontroller_alignconnections_imp(t_object* c, t_symbol*, long count, t_atom* boxes) {
    t_ctl* x = C(c);
    if (!x) return -1;
    std::vector<t_jbox*> list = boxes_of(x, count, boxes);
    std::vector<t_atom> atoms(list.size());
    for (size_t i = 0; i < list.size(); i++) atom_setobj(&atoms[i], list[i]);
    long n = 0;
    t_atom* cords = nullptr;
    t_kel_err err = jpatcher_getfullyconnectedlines(x->patcher, (long)atoms.size(), atoms.data(), &n, &cords);
    std::vector<t_jbox*> marked;
    auto is_marked = [&](t_jbox* b) { return std::find(marked.begin(), marked.end(), b) != marked.end(); };
    // Centre x of an inlet or outlet in patcher coordinates: the box's x plus the placement inside
    // the box. The rectangle is read anew for each cord, not cached.
    auto centre = [](t_jbox* b, long index, long outlet) {
        t_rect io{0, 0, 0, 0};
        jbox_ioplacement(b, nullptr, index, &io, nullptr, outlet);
        return b->patching_rect.x + io.x + io.width * 0.5;
    };
    bool began = false;
    for (long i = 0; i < n; i++) {
        auto* l = (t_jpatchline*)cords[i].a_w.w_obj;
        long in = jpatchline_get_inletnum(l), out = jpatchline_get_outletnum(l);
        // Only cords that use the first inlet or the first outlet take part; one with both numbers
        // above 0 is skipped.
        if (in != 0 && out != 0) continue;
        t_jbox *src = jpatchline_get_box1(l), *dst = jpatchline_get_box2(l);
        // How far the outlet lies to the right of the inlet. With the outlet centre at 110 and the
        // inlet centre at 60, d is 50: moving the destination by +50 or the source by -50 makes
        // the cord vertical.
        double d = centre(src, out, 1) - centre(dst, in, 0);
        // Begun at the first cord that qualifies, so a call with none opens no transaction. The
        // end below depends on the same flag.
        if (!began) {
            jpatchercontroller_begintransaction_command(c, gensym("lineupconnections"));
            began = true;
        }
        // A cord into a later inlet moves its source, and a cord into the first inlet moves its
        // destination. The end that stays is marked; the moved one is not, so a later cord may
        // move it again.
        if (in != 0 && !is_marked(src)) {
            marked.push_back(dst);
            t_rect r = src->patching_rect;
            r.x -= d;
            place(x, src, ps_patching_rect, r);
        } else if (in == 0 && !is_marked(dst)) {
            marked.push_back(src);
            t_rect r = dst->patching_rect;
            r.x += d;
            place(x, dst, ps_patching_rect, r);
        }
    }
    // The array of cords comes from jpatcher_getfullyconnectedlines and is released here, whatever
    // the result.
    if (cords) sysmem_freeptr(cords);
    if (began) jpatchercontroller_endtransaction(c);
    return err;
}

KEL_API t_kel_err jpatchercontroller_setglobalattr(t_object* c, t_symbol* name, t_symbol* attr, long count, t_atom* values) {
    t_ctl* x = C(c);
    if (!x || count < 0 || (count > 0 && !values)) return -1;
    // Builds the atom layout the message handler expects, with the count in the third atom equal
    // to the number of values that follow.
    std::vector<t_atom> av(3 + (size_t)count);
    atom_setsym(&av[0], name ? name : gensym(""));
    atom_setsym(&av[1], attr ? attr : gensym(""));
    atom_setlong(&av[2], count);
    std::copy(values, values + count, av.begin() + 3);
    return jpatchercontroller_setglobalattr_imp(x, gensym("setglobalattr"), (long)av.size(), av.data());
}

// Records the bend points as they are now and moves nothing; which selects the undo or the redo
// list. A caller that changes the cords itself calls it on either side of the change.
KEL_API t_kel_err jpatchercontroller_savelinemidpoints(t_object* c, long which, long count, t_atom* cords) {
    t_ctl* x = C(c);
    if (!x) return -1;
    std::vector<t_jpatchline*> list = cords_of(x, count, cords);
    if (list.empty()) return -1;
    jpatchercontroller_begintransaction_localized(c, gensym("movelines"));
    save_midpoints(x, which, list);
    return jpatchercontroller_endtransaction(c);
}

// The offsets travel as two float atoms to each cord's "offsetmidpoints" method. See move_points
// for the meaning of before over repeated calls.
KEL_API t_kel_err jpatchercontroller_movelines(t_object* c, long before, long count, t_atom* cords, double dx, double dy) {
    t_ctl* x = C(c);
    if (!x) return -1;
    t_atom av[2];
    atom_setfloat(av, dx);
    atom_setfloat(av + 1, dy);
    return move_points(x, cords_of(x, count, cords), before, gensym("offsetmidpoints"), 2, av, "movelines");
}

// The single cord is wrapped in an atom to go through cords_of like a list; if that finds nothing,
// move_points returns -1. It shares the "movelines" label with whole-cord moves.
KEL_API t_kel_err jpatchercontroller_movesegment(t_object* c, t_jpatchline* cord, long before, long segment, double dx,
                                                 double dy) {
    t_ctl* x = C(c);
    if (!x || !cord) return -1;
    t_atom a;
    atom_setobj(&a, cord);
    t_atom av[3];
    atom_setlong(av, segment);
    atom_setfloat(av + 1, dx);
    atom_setfloat(av + 2, dy);
    return move_points(x, cords_of(x, 1, &a), before, gensym("movesegment"), 3, av, "movelines");
}

KEL_API t_kel_err jpatchercontroller_removesegment(t_object* c, t_jpatchline* cord, long segment) {
    t_ctl* x = C(c);
    if (!x || !cord) return -1;
    t_atom a;
    atom_setobj(&a, cord);
    std::vector<t_jpatchline*> one = cords_of(x, 1, &a);
    if (one.empty()) return -1;
    t_atom av;
    atom_setlong(&av, segment);
    // Removing a segment is complete in one call, so before is fixed at 1 and both sides of the
    // step are saved here.
    return move_points(x, one, 1, gensym("removesegment"), 1, &av, "removesegment");
}
