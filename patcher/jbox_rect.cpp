// A box's patching and presentation rectangles, the checks that shape a new
// size, and the stacking order of a patcher's boxes.
#include "patcher/patcher_impl.h"
#include "patcher/kel_textfield.h"
#include "kernel/kel_attr.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace kelpatch;

namespace {

// Keeps a box's two rectangles and its place in the patcher's stacking order. A new rectangle is
// first limited to the canvas, then shaped by the size check, and is stored and announced only if
// it still differs from the current one. Order changes work on a back-to-front copy of the
// patcher's list, which store_order writes back and announces. Moves to the front or back and
// single steps forward or backward keep background boxes and the others in their own groups, while
// placing a box relative to another does not look at the groups.
t_rect* named_rect(t_jbox* b, t_symbol* which) {
    if (which == ps_patching_rect) return &b->patching_rect;
    if (which == ps_presentation_rect) return &b->presentation_rect;
    return nullptr;
}

// Size bounds of every box: at least 10 by 10, no upper bound.
constexpr double kMinWidth = 10, kMinHeight = 10;

// The patcher's boxes back to front. The patcher keeps its list front to back
// (the newest box first), so the stacking order is that list reversed.
std::vector<t_jbox*> back_to_front(t_jpatcher* p) {
    auto& l = impl(p)->boxes;
    // A copy, so callers can erase and insert freely; the patcher's list changes only in
    // store_order.
    return std::vector<t_jbox*>(l.rbegin(), l.rend());
}

void store_order(t_jpatcher* p, const std::vector<t_jbox*>& order) {
    auto& l = impl(p)->boxes;
    // Each box goes to the front in turn, so the last of `order` ends frontmost. Boxes not named
    // stay behind the named ones in their old order: a front-to-back list D C B A with the order
    // A, C becomes C A D B.
    for (t_jbox* b : order) l.move_to_front(b);
    jpatcher_note_edit(p);
    jpatcher_patchernotify(p, gensym("zorder"));
}

long place_of(const std::vector<t_jbox*>& v, t_jbox* b) {
    auto it = std::find(v.begin(), v.end(), b);
    return it == v.end() ? -1 : (long)(it - v.begin());
}

// With the background boxes grouped at the back, this count is also the index of the first other
// box.
long bgcount(const std::vector<t_jbox*>& v) {
    long n = 0;
    for (t_jbox* b : v)
        if (b->background) n++;
    return n;
}

bool in_list(t_jbox* b) { return b && b->patcher && extra(b) && extra(b)->linked; }

} // namespace

void kelpatch::clamp_to_canvas(t_rect& r) {
    constexpr double kMax = 1.0e6;   // the canvas reaches this far in each direction
    // std::clamp would pass a NaN through, since its comparisons with the bounds are all false, so
    // NaN becomes 0 here.
    auto clamp = [](double v, double lo, double hi) { return std::isnan(v) ? 0.0 : std::clamp(v, lo, hi); };
    r.x = clamp(r.x, -kMax, kMax);
    r.y = clamp(r.y, -kMax, kMax);
    r.width = clamp(r.width, 0.0, kMax);
    r.height = clamp(r.height, 0.0, kMax);
}

void kelpatch::jpatcher_setboxorder(t_jpatcher* p, const std::vector<t_jbox*>& back_to_front_order) {
    std::vector<t_jbox*> order;
    for (t_jbox* b : back_to_front_order)
        if (in_list(b) && b->patcher == p) order.push_back(b);
    store_order(p, order);
}

namespace {
// A bound of the box's "patching_size" attribute with at least two values, into wh.
bool bounds_of(t_jbox* b, t_symbol* bound, double wh[2]) {
    long ac = 0;
    t_atom* av = nullptr;
    bool got = object_attr_attr_getvalueof(b, gensym("patching_size"), bound, &ac, &av) == KEL_ERR_NONE && ac >= 2 && av;
    // `wh` is written only on success, so a caller's preset values survive a missing bound.
    if (got) {
        wh[0] = atom_getfloat(av);
        wh[1] = atom_getfloat(av + 1);
    }
    if (av) sysmem_freeptr(av);
    return got;
}
} // namespace

// Reshapes `r` in place and leaves the box's own rectangle alone; jbox_setrect does the storing. A
// result of 0 means the check ran or was not needed, not that the size was left as asked.
KEL_API t_kel_err jbox_checksize(t_jbox* b, t_symbol* which, t_rect* r) {
    if (!b || !r) return -1;
    t_rect* cur = named_rect(b, which);
    if (!cur) return -1;
    if (b->state & JBOX_STATE_DEFERRED) return 0;
    // Until the box is ready, and while it is validating, even an unchanged size goes through the
    // full check.
    bool ready = (b->state & JBOX_STATE_READY) && !(b->state & JBOX_STATE_VALIDATING);
    // A pure move is not checked.
    if (ready && cur->width > 0 && cur->height > 0 && r->width == cur->width && r->height == cur->height) return 0;
    // A box outside the presentation may keep the empty rectangle that jbox_setpresentation gives
    // it; the minimum size would otherwise make it 10 by 10.
    if (which == ps_presentation_rect && !b->presentation && r->width == 0 && r->height == 0) return 0;
    if (b->object)
        if (method m = zgetfn(b->object, gensym("oksize"))) {
            using fn = long (*)(t_object*, t_jbox*, t_rect*, t_symbol*);
            // The class's method may change `r` itself. Returning 0 makes its answer final:
            // neither the bounds nor the text fitting below are applied.
            if (!reinterpret_cast<fn>(reinterpret_cast<void (*)(void)>(m))(b->object, b, r, which)) return 0;
        }
    // The size bounds: the "min" and "max" of the class's "patching_size" (10 by 10 and none
    // unless the class gives others); they hold for both rectangles.
    double least[2] = {kMinWidth, kMinHeight};
    bounds_of(b, gensym("min"), least);
    if (r->width < least[0]) r->width = least[0];
    if (r->height < least[1]) r->height = least[1];
    double most[2] = {0, 0};
    // Applied after the minimum, so the maximum wins if the two conflict. Without a "max" the
    // zeros in `most` are not used.
    if (bounds_of(b, gensym("max"), most)) {
        if (r->width > most[0]) r->width = most[0];
        if (r->height > most[1]) r->height = most[1];
    }
    // A text box is at least one character wide, and as tall as its text laid out at its
    // width: its height always follows its text. A field that waits to be asked for is made
    // now, since the box is shown (not deferred).
    if (auto* tf = b->growboth ? nullptr : (t_textfield*)jbox_get_textfield(b)) {
        double w = r->width, h = r->height, minw = 0, minh = 0;
        textfield_getlayoutinfo(tf, 1, &w, &h, nullptr, &minw, &minh);
        if (minw > r->width) {
            r->width = minw;
            // Widening the box can change how its lines wrap, so the text is laid out again at the
            // new width; `w` and `h` are reset because the first call was given their addresses.
            w = r->width, h = r->height;
            textfield_getlayoutinfo(tf, 1, &w, &h, nullptr, &minw, &minh);
        }
        r->height = std::max(h, minh);
    }
    return 0;
}

KEL_API t_kel_err jbox_setrect(t_jbox* b, t_symbol* which, double x, double y, double width, double height) {
    if (!b) return -1;
    t_rect* cur = named_rect(b, which);
    if (!cur) return -1;
    t_rect r{x, y, width, height};
    clamp_to_canvas(r);
    // The result can be ignored, as the box and the rectangle's name were tested above.
    jbox_checksize(b, which, &r);
    // Compared after the check, so a request the check undoes is no change: asking 5 by 5 of a 10
    // by 10 box in the same place, with the default bounds and no text, notifies nobody.
    if (r.x == cur->x && r.y == cur->y && r.width == cur->width && r.height == cur->height) return 0;
    *cur = r;
    if (which == ps_patching_rect) jbox_io(b);
    if (b->patcher) {
        jpatcher_boxnotify(b->patcher, b, which);
        jpatcher_note_edit(b->patcher);
    }
    return 0;
}

KEL_API t_kel_err jbox_getrect(t_jbox* b, t_symbol* which, t_rect* r) {
    if (!b || !r) return -1;
    t_rect* cur = named_rect(b, which);
    if (!cur) return -1;
    *r = *cur;
    return 0;
}

KEL_API t_kel_err jbox_setpresentation(t_jbox* b, long onoff) {
    if (!b) return -1;
    char v = onoff ? 1 : 0;
    if (v == b->presentation) return 0;
    // Set before jbox_setrect, whose check treats an empty presentation rectangle differently
    // while the flag is off.
    b->presentation = v;
    // The presentation rectangle starts as a copy of the patching one. Turning the flag off clears
    // it, so an earlier presentation place does not come back.
    if (v)
        jbox_setrect(b, ps_presentation_rect, b->patching_rect.x, b->patching_rect.y, b->patching_rect.width,
                     b->patching_rect.height);
    else
        b->presentation_rect = t_rect{0, 0, 0, 0};
    if (b->patcher) {
        jpatcher_note_edit(b->patcher);
        jpatcher_boxnotify(b->patcher, b, ps_presentation);
    }
    return 0;
}

KEL_API long jbox_intersectsrect(t_jbox* b, t_symbol* which, const t_rect* r) {
    if (!b || !r || r->width <= 0 || r->height <= 0) return 0;
    t_rect* cur = named_rect(b, which);
    if (!cur) return 0;
    // Strict comparisons: rectangles that only share an edge do not intersect.
    return r->x < cur->x + cur->width && cur->x < r->x + r->width && r->y < cur->y + cur->height &&
                   cur->y < r->y + r->height
               ? 1
               : 0;
}

KEL_API long jbox_intersectspt(t_jbox* b, t_symbol* which, double px, double py) {
    if (!b) return 0;
    t_rect* cur = named_rect(b, which);
    if (!cur) return 0;
    // The left and top edges belong to the box, the right and bottom ones do not, so a point at x
    // = 10 between boxes spanning 0 to 10 and 10 to 20 hits only the second.
    return cur->x <= px && px < cur->x + cur->width && cur->y <= py && py < cur->y + cur->height ? 1 : 0;
}

// ---- stacking order ----

KEL_API t_kel_err jbox_bringtofront(t_jbox* b) {
    if (!in_list(b)) return -1;
    auto v = back_to_front(b->patcher);
    // The box itself is left out of the count because it is erased before `bg` is used as an
    // index. With A and B in the background and C and D in front, bringing A to front gives bg = 1
    // and the order B A C D.
    long bg = bgcount(v) - (b->background ? 1 : 0);
    v.erase(std::find(v.begin(), v.end(), b));
    v.insert(b->background ? v.begin() + bg : v.end(), b);
    store_order(b->patcher, v);
    return 0;
}

KEL_API t_kel_err jbox_sendtoback(t_jbox* b) {
    if (!in_list(b)) return -1;
    auto v = back_to_front(b->patcher);
    long bg = bgcount(v) - (b->background ? 1 : 0);
    v.erase(std::find(v.begin(), v.end(), b));
    v.insert(b->background ? v.begin() : v.begin() + bg, b);
    store_order(b->patcher, v);
    return 0;
}

// The last index the box may reach within its group: with 2 background boxes among 5, that is 1
// for a background box and 4 for another.
static long forward_limit(const std::vector<t_jbox*>& v, t_jbox* b) {
    return b->background ? bgcount(v) - 1 : (long)v.size() - 1;
}

KEL_API t_kel_err jbox_bringforward(t_jbox* b) {
    if (!in_list(b)) return -1;
    auto v = back_to_front(b->patcher);
    long i = place_of(v, b);
    if (i < forward_limit(v, b)) std::swap(v[i], v[i + 1]);
    store_order(b->patcher, v);
    return 0;
}

KEL_API t_kel_err jbox_sendbackward(t_jbox* b) {
    if (!in_list(b)) return -1;
    auto v = back_to_front(b->patcher);
    long i = place_of(v, b);
    if (i <= 0) return -1;
    // A front box just in front of the background group stays where it is.
    if (b->background || i > bgcount(v)) std::swap(v[i], v[i - 1]);
    store_order(b->patcher, v);
    return 0;
}

KEL_API long jbox_canmoveforward(t_jbox* b) {
    if (!in_list(b)) return 0;
    auto v = back_to_front(b->patcher);
    // The same limit as in jbox_bringforward, so both agree on when a box can move; keep them in
    // step.
    return place_of(v, b) < forward_limit(v, b) ? 1 : 0;
}

KEL_API long jbox_canmovebackward(t_jbox* b) {
    if (!in_list(b)) return 0;
    auto v = back_to_front(b->patcher);
    long i = place_of(v, b);
    return i > 0 && (b->background || i > bgcount(v)) ? 1 : 0;
}

KEL_API t_kel_err jbox_orderbefore(t_jbox* b, t_jbox* other) {
    if (!other) return jbox_bringtofront(b);
    if (!in_list(b) || !in_list(other) || other->patcher != b->patcher) return -1;
    if (other == b) return -1;
    auto v = back_to_front(b->patcher);
    v.erase(std::find(v.begin(), v.end(), b));
    // The place is looked up after the erase, which may have shifted `other`: in A B C D, putting
    // A before C finds C at 1 and gives B A C D.
    v.insert(v.begin() + place_of(v, other), b);
    store_order(b->patcher, v);
    return 0;
}

KEL_API t_kel_err jbox_orderafter(t_jbox* b, t_jbox* other) {
    if (!other) return jbox_sendtoback(b);
    if (!in_list(b) || !in_list(other) || other->patcher != b->patcher) return -1;
    if (other == b) return -1;
    auto v = back_to_front(b->patcher);
    v.erase(std::find(v.begin(), v.end(), b));
    v.insert(v.begin() + place_of(v, other) + 1, b);
    store_order(b->patcher, v);
    return 0;
}

KEL_API t_kel_err jbox_orderincrement(t_jbox* b) {
    if (!in_list(b)) return -1;
    auto v = back_to_front(b->patcher);
    long i = place_of(v, b);
    if (i + 1 >= (long)v.size()) return -1;
    // Steps past the next box whatever its group, unlike jbox_bringforward.
    return jbox_orderafter(b, v[i + 1]);
}

KEL_API t_kel_err jbox_orderdecrement(t_jbox* b) {
    if (!in_list(b)) return -1;
    auto v = back_to_front(b->patcher);
    long i = place_of(v, b);
    if (i <= 0) return -1;
    return jbox_orderbefore(b, v[i - 1]);
}

KEL_API t_kel_err jbox_setbackground(t_jbox* b, long onoff) {
    if (!b) return -1;
    char v = onoff ? 1 : 0;
    if (v == b->background) return 0;
    // The flag must change before jbox_sendtoback, which reads it to choose the group: a new
    // background box goes to the very back, one leaving the background lands just in front of that
    // group.
    b->background = v;
    if (in_list(b)) jbox_sendtoback(b);
    if (b->patcher) jpatcher_boxnotify(b->patcher, b, gensym("background"));
    return 0;
}
