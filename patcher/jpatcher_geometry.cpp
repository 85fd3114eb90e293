// What editing gestures ask of a patcher: filters over arrays of boxes, the nearest
// box, hit testing of boxes, the span of boxes, snapping to the grid and to other
// boxes, nearest inlets and outlets, cords of a set of boxes, neighbours, keyboard
// navigation, sorting, and moving, sizing and restacking boxes.
#include "patcher/patcher_impl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace kelpatch;

namespace {

// The symbol is looked up once and kept, so the functions below can tell the two rectangles apart
// by comparing pointers. A rectangle name made in some other way than through gensym would not
// compare equal.
t_symbol* s_patching_rect() {
    static t_symbol* const s = gensym("patching_rect");
    return s;
}
t_symbol* s_presentation_rect() {
    static t_symbol* const s = gensym("presentation_rect");
    return s;
}

// Without a view the answer is false, so callers that pass null work on the patching rectangles.
bool view_presents(t_object* view) {
    static t_symbol* const presentation = gensym("presentation");
    return view && object_attr_getchar(view, presentation);
}

// The box's cached rectangle of that attribute (no attribute lookup: large patchers ask often).
const t_rect& rect_of(t_jbox* b, bool presentation) { return presentation ? b->presentation_rect : b->patching_rect; }
// A symbol other than patching_rect, null included, selects the presentation rectangle. That is
// why the filters replace a null name with patching_rect before they build their query.
const t_rect& rect_of(t_jbox* b, t_symbol* which) { return rect_of(b, which != s_patching_rect()); }

// A box atom of this patcher without a search when it holds the box itself.
t_jbox* box_in(t_jpatcher* p, const t_atom* a) {
    // Editing messages carry their boxes as atoms of several kinds. The quick path takes an object
    // atom whose box belongs to this patcher; what fails one of its tests goes to the slower
    // lookup at the end.
    if (!a) return nullptr;
    t_object* o = a->a_type == A_OBJ ? a->a_w.w_obj : nullptr;
    // The order of these tests matters: the object must be valid before its class is read, and its
    // class must be a UI class before the cast, since the patcher field exists only in a box. A
    // box of another patcher fails the fourth test and is left to the lookup.
    if (o && object_valid(o) && (class_getflags(object_class(o)) & CLASS_FLAG_UIOBJECT) && ((t_jbox*)o)->patcher == p &&
        extra((t_jbox*)o))
        return (t_jbox*)o;
    return jpatcher_boxfromatom(p, (t_atom*)a);
}

// Answers a reference so that callers can set and clear bits in place. A box without extra data
// gets a shared dummy that is zeroed at each such call, so a mark written to it is lost and the
// box reads as unmarked.
long& marks(t_jbox* b) {
    static long none;
    BoxExtra* e = extra(b);
    if (e) return e->marks;
    none = 0;
    return none;
}

// Marks the boxes for one scope: the patcher's mark bit is doubled, cleared in every
// box, set in the given ones and halved again at the end.
struct MarkScope {
    // Scopes may nest, since each one works with the bit its own push returned. They must close in
    // the reverse order of opening, which holds as long as they are local variables.
    t_jpatcher* p;
    long bit;
    explicit MarkScope(t_jpatcher* pp) : p(pp) {
        bit = jpatcher_box_pushtemp(p);
        // Bits left over from an earlier scope that used the same bit would make boxes look
        // marked, so the bit is cleared in the patcher's whole list before the first mark is set.
        for (t_jbox* b : impl(p)->boxes) marks(b) &= ~bit;
    }
    ~MarkScope() { jpatcher_box_poptemp(p); }
    // A copy would run the destructor a second time and pop a mark bit that belongs to an
    // enclosing scope.
    MarkScope(const MarkScope&) = delete;
    MarkScope& operator=(const MarkScope&) = delete;
    void mark(t_jbox* b) {
        if (b) marks(b) |= bit;
    }
    // Atoms that lead to no box of the patcher come back null from box_in and are skipped, and a
    // null array marks nothing, so callers can pass their arguments on unchecked.
    void mark(long n, t_atom* av) {
        for (long i = 0; i < n && av; i++) mark(box_in(p, av + i));
    }
    bool marked(t_jbox* b) const { return b && (marks(b) & bit); }
    void clear(t_jbox* b) {
        if (b) marks(b) &= ~bit;
    }
};

// Unlike box_in this trusts the atom: the object is cast without a look at its class or patcher.
// Arrays given to the filters must therefore hold boxes; atoms of other types and null objects
// come out as null and are passed over.
t_jbox* atom_box(const t_atom& a) { return a.a_type == A_OBJ ? (t_jbox*)a.a_w.w_obj : nullptr; }

// The distance is left squared, which is enough for comparing and saves a root. It is 0 inside the
// rectangle. For a rectangle at (10, 10) of 20 by 20 and the point (35, 40), dx is 5, dy is 10 and
// the answer 125.
double sqdist_to_rect(const t_rect& r, double x, double y) {
    double dx = x < r.x ? r.x - x : x > r.x + r.width ? x - (r.x + r.width) : 0;
    double dy = y < r.y ? r.y - y : y > r.y + r.height ? y - (r.y + r.height) : 0;
    return dx * dx + dy * dy;
}

// The four edges count as inside, so a point on the edge two boxes share is in both; the callers
// settle that by taking the frontmost.
bool contains(const t_rect& r, double x, double y) {
    return x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height;
}

// A null array or a count of zero or less gives an empty vector.
std::vector<t_atom> copy_atoms(long n, const t_atom* av) { return std::vector<t_atom>(av, av + (n > 0 && av ? n : 0)); }

// The block comes from sysmem_newptr and passes to whoever receives the result array. For a count
// of zero or less there is no block, so a null here means failure only when the count was
// positive.
t_atom* new_atoms(long n) { return n > 0 ? (t_atom*)sysmem_newptr((long)(n * sizeof(t_atom))) : nullptr; }

// The boxes' rectangles front to back, from the patcher's block (made again after edits).
const std::vector<PatcherImpl::RectEntry>& rects_front_to_back(t_jpatcher* p, bool pres) {
    PatcherImpl* pi = impl(p);
    // The block is good for one edit count and one kind of rectangle; a change in either rebuilds
    // it, so code that alters a box's rectangle or the order of boxes has to raise the edit count
    // or the old values are served. The returned reference shows the new contents after a rebuild,
    // so don't hold on to it across calls that may edit.
    if (pi->rects_edits != pi->edits || pi->rects_presentation != pres) {
        pi->rects.clear();
        pi->rects.reserve(pi->boxes.size());
        for (t_jbox* b : pi->boxes) pi->rects.push_back({rect_of(b, pres), b});
        pi->rects_edits = pi->edits;
        pi->rects_presentation = pres;
    }
    return pi->rects;
}

} // namespace

// A cord's ends: its own when it has them, else the middle of its outlet and inlet.
static void cord_ends(t_jpatchline* l, double& sx, double& sy, double& ex, double& ey) {
    // When one of the two points is missing, both ends are worked out again from the boxes, so a
    // lone start point is not mixed with a computed end.
    if (jpatchline_get_startpoint(l, &sx, &sy) == 0 && jpatchline_get_endpoint(l, &ex, &ey) == 0) return;
    sx = sy = ex = ey = 0;
    t_rect r{};
    // The placement is relative to the box, hence the added patching position. A cord leaves at
    // the bottom middle of its outlet and arrives at the top middle of its inlet. An end whose box
    // or placement can't be had stays at (0, 0).
    if (l->box1 && jbox_ioplacement(l->box1, nullptr, (long)l->outletnum, &r, nullptr, 1) == 0) {
        sx = l->box1->patching_rect.x + r.x + r.width / 2;
        sy = l->box1->patching_rect.y + r.y + r.height;
    }
    if (l->box2 && jbox_ioplacement(l->box2, nullptr, (long)l->inletnum, &r, nullptr, 0) == 0) {
        ex = l->box2->patching_rect.x + r.x + r.width / 2;
        ey = l->box2->patching_rect.y + r.y;
    }
}

// ---- 1. filters ----

KEL_API t_kel_err jpatcher_apply_selector(void*, long (*test)(t_jbox*, void*), void* data, long* count, t_atom* atoms) {
    // Filters the array in place: atoms that pass are moved down over those that failed, and since
    // out is at most i no unread atom is overwritten. From [A, B, C] with B refused, A and C
    // remain and the count becomes 2; what lies past the new count is stale. The order is kept, so
    // filters can be chained on one array.
    if (!test || !count || !atoms) return -1;
    long out = 0;
    for (long i = 0; i < *count; i++) {
        t_jbox* b = atom_box(atoms[i]);
        if (b && test(b, data)) atoms[out++] = atoms[i];
    }
    *count = out;
    return 0;
}

namespace {

// The macro returns from the function that uses it: -1 for a missing argument, 0 for an empty
// array. It therefore has to stand first, before a mark scope or a query is set up.
#define KEL_FILTER_CHECK(p, count, atoms)            \
    if (!(p) || !(count) || !(atoms)) return -1;     \
    if (*(count) == 0) return 0;

// The selector takes a plain function and one untyped pointer, so a query with several values
// travels as a small struct on the caller's stack. The test must cast the pointer back to the same
// struct that the filter filled in.
struct RectQuery {
    const t_rect* r;
    t_symbol* which;
};
struct PtQuery {
    double x, y;
    t_symbol* which;
};
struct IoQuery {
    t_jbox* box;
    long index;
};
using EdgeQuery = t_jpatcher_edgequery;

long test_rect(t_jbox* b, void* d) {
    auto* q = (RectQuery*)d;
    return jbox_intersectsrect(b, q->which, q->r);
}
long test_pt(t_jbox* b, void* d) {
    auto* q = (PtQuery*)d;
    return jbox_intersectspt(b, q->which, q->x, q->y);
}
long test_outlet(t_jbox* b, void* d) {
    auto* q = (IoQuery*)d;
    return jbox_outletcanconnect(b, q->box, q->index);
}
long test_inlet(t_jbox* b, void* d) {
    auto* q = (IoQuery*)d;
    return jbox_inletcanconnect(b, q->box, q->index);
}
// Both limits count as near: with a tolerance of 2 around 10, the values 8 and 12 pass. A negative
// tolerance lets nothing pass.
bool near(double v, double at, double tol) { return v >= at - tol && v <= at + tol; }

} // namespace

KEL_API t_kel_err jpatcher_rectintersectsboxrect(t_jpatcher* p, const t_rect* r, t_symbol* which, long* count, t_atom* atoms) {
    KEL_FILTER_CHECK(p, count, atoms);
    if (!r) return -1;
    RectQuery q{r, which ? which : s_patching_rect()};
    return jpatcher_apply_selector(nullptr, test_rect, &q, count, atoms);
}

KEL_API t_kel_err jpatcher_ptintersectsboxrect(t_jpatcher* p, double x, double y, t_symbol* which, long* count, t_atom* atoms) {
    KEL_FILTER_CHECK(p, count, atoms);
    PtQuery q{x, y, which ? which : s_patching_rect()};
    return jpatcher_apply_selector(nullptr, test_pt, &q, count, atoms);
}

KEL_API t_kel_err jpatcher_outletcanconnect(t_jpatcher* p, t_jbox* box, long index, long* count, t_atom* atoms) {
    KEL_FILTER_CHECK(p, count, atoms);
    IoQuery q{box, index};
    return jpatcher_apply_selector(nullptr, test_outlet, &q, count, atoms);
}

KEL_API t_kel_err jpatcher_inletcanconnect(t_jpatcher* p, t_jbox* box, long index, long* count, t_atom* atoms) {
    KEL_FILTER_CHECK(p, count, atoms);
    IoQuery q{box, index};
    return jpatcher_apply_selector(nullptr, test_inlet, &q, count, atoms);
}

KEL_API t_kel_err jpatcher_boxverticalposition(t_jpatcher* p, long above, long top, double y, long* count, t_atom* atoms) {
    KEL_FILTER_CHECK(p, count, atoms);
    // The test is a lambda without captures, since it has to become a plain function pointer; that
    // is why the arguments are packed in a struct. The two answers split the boxes without
    // overlap: a bottom edge at exactly y counts as not above.
    struct Q {
        long above, top;
        double y;
    } q{above, top, y};
    return jpatcher_apply_selector(
        nullptr,
        [](t_jbox* b, void* d) -> long {
            auto* q = (Q*)d;
            const t_rect& r = b->patching_rect;
            double edge = q->top ? r.y : r.y + r.height;
            return q->above ? edge < q->y : edge >= q->y;
        },
        &q, count, atoms);
}

KEL_API t_kel_err jpatcher_understands(t_jpatcher* p, t_symbol* selector, long* count, t_atom* atoms) {
    KEL_FILTER_CHECK(p, count, atoms);
    if (!selector) return -1;
    return jpatcher_apply_selector(
        nullptr,
        [](t_jbox* b, void* d) -> long {
            // The held object is asked when there is one; a box that holds none is asked itself.
            t_object* o = b->object ? b->object : (t_object*)b;
            return object_getmethod(o, (t_symbol*)d) != nullptr;
        },
        selector, count, atoms);
}

// Reads the patcher's current mark bit, so it has a meaning only while a mark scope is open on
// this patcher and has marked the boxes to drop.
KEL_API t_kel_err jpatcher_excludemarkedboxes(t_jpatcher* p, long* count, t_atom* atoms) {
    KEL_FILTER_CHECK(p, count, atoms);
    return jpatcher_apply_selector(
        nullptr, [](t_jbox* b, void* d) -> long { return !(marks(b) & ((t_jpatcher*)d)->temp_mark); }, p, count, atoms);
}

KEL_API t_kel_err jpatcher_excludeboxes(t_jpatcher* p, long n, t_atom* excluded, long* count, t_atom* atoms) {
    KEL_FILTER_CHECK(p, count, atoms);
    // The scope stays open through the call below, which tests the bit set here. Marking first
    // makes the cost grow with the two counts added instead of multiplied.
    MarkScope m(p);
    m.mark(n, excluded);
    return jpatcher_excludemarkedboxes(p, count, atoms);
}

// Makes one selector per edge or centre line. The data must point to an edge query; the tests for
// vertical edges compare with its x, those for horizontal ones with its y. The names have external
// linkage because snapping, and other callers, pass them as selectors.
#define KEL_EDGE_TEST(name, expr, axis)                                                                       \
    KEL_API long name(t_jbox* b, void* data) {                                                                \
        auto* q = (EdgeQuery*)data;                                                                           \
        const t_rect& r = rect_of(b, q->which);                                                               \
        return near((expr), q->axis, q->tolerance) ? 1 : 0;                                                         \
    }
KEL_EDGE_TEST(jpatcher_leftedgeisnearto_selector, r.x, x)
KEL_EDGE_TEST(jpatcher_hcenterisnearto_selector, r.x + r.width / 2, x)
KEL_EDGE_TEST(jpatcher_rightedgeisnearto_selector, r.x + r.width, x)
KEL_EDGE_TEST(jpatcher_topedgeisnearto_selector, r.y, y)
KEL_EDGE_TEST(jpatcher_vcenterisnearto_selector, r.y + r.height / 2, y)
KEL_EDGE_TEST(jpatcher_bottomedgeisnearto_selector, r.y + r.height, y)
#undef KEL_EDGE_TEST

KEL_API t_kel_err jpatcher_queryattr(t_jpatcher* p, t_symbol* attr, long op, long exclude, long vc, t_atom* vv, long* count,
                                     t_atom* atoms) {
    // The array is filtered as in the selector, but by an attribute's value. With op 0 values must
    // be equal, with -1 less than the given one, with 1 not less; exclude turns the choice round.
    // A box without the attribute is dropped whichever way exclude is set.
    if (!p || !attr || !vc || !vv || !count || !atoms) return -1;
    long out = 0;
    for (long i = 0; i < *count; i++) {
        t_jbox* b = atom_box(atoms[i]);
        if (!b) continue;
        long ac = 0;
        t_atom* av = nullptr;
        if (!object_attr_get(b, attr) || object_attr_getvalueof(b, attr, &ac, &av) != KEL_ERR_NONE) {
            if (av) sysmem_freeptr(av);
            continue;
        }
        bool match = false;
        long ex = exclude;
        // Values of a different length don't match, so such a box stays only when exclude is set.
        if (ac == vc) {
            if (op == 0) {
                match = true;
                // Equality is by type and by the bits of the value: the integer 1 and the float
                // 1.0 differ, and symbols are equal when they are the same pointer.
                for (long k = 0; match && k < ac; k++)
                    match = av[k].a_type == vv[k].a_type && std::memcmp(&av[k].a_w, &vv[k].a_w, sizeof av[k].a_w) == 0;
            } else if (op == -1 || op == 1) {
                // Not less is made by flipping the exclusion of less. Against 3, a value of 5 is
                // no match but is kept since ex is now 1; 2 matches and is dropped; 3 is no match
                // and is kept, so equal values belong to this side.
                if (op == 1) ex = !ex;
                if (ac > 1) error("jpatcher_queryattr: can't test array attr in this way");
                else if (av[0].a_type == A_FLOAT) match = av[0].a_w.w_float < atom_getfloat(vv);
                else if (av[0].a_type == A_LONG) match = av[0].a_w.w_long < atom_getlong(vv);
                else error("jpatcher_queryattr: not meaningful on this data type");
            } else {
                error("jpatcher_queryattr: unknown attr_op");
            }
        }
        // The values were allocated by the getter and are released on both ways through the loop,
        // the early continue above included.
        if (av) sysmem_freeptr(av);
        if (match ? !ex : ex) atoms[out++] = atoms[i];
    }
    *count = out;
    return 0;
}

// ---- 2, 3. nearest box and hit testing ----

KEL_API t_kel_err jpatcher_nearestbox(t_jpatcher* p, t_object* view, long count, t_atom* atoms, t_jbox** out, double x,
                                      double y) {
    if (!p || !atoms || !out) return -1;
    *out = nullptr;
    // The view decides which of the two rectangles counts. Boxes are not tested for being hidden
    // or absent from the presentation; a caller that cares must filter the array first.
    bool pres = view_presents(view);
    // Among boxes that hold the point the frontmost wins; else the nearest (the first of ties).
    t_jbox* best = nullptr;
    double best_d = 1e10;
    std::vector<t_jbox*> inside;
    for (long i = 0; i < count; i++) {
        t_jbox* b = atom_box(atoms[i]);
        if (b && contains(rect_of(b, pres), x, y)) inside.push_back(b);
    }
    // The array may be in any order, so which box is in front is read from the patcher's own list.
    // If none of the boxes found there is in that list, the search by distance below still finds
    // one, at distance 0.
    if (!inside.empty()) {
        for (const auto& e : rects_front_to_back(p, pres))
            if (std::find(inside.begin(), inside.end(), e.b) != inside.end()) {
                *out = e.b;
                return 0;
            }
    }
    for (long i = 0; i < count; i++) {
        t_jbox* b = atom_box(atoms[i]);
        if (!b) continue;
        double d = sqdist_to_rect(rect_of(b, pres), x, y);
        // The strict comparison keeps the earlier of two equally near boxes. An empty array leaves
        // the result null, and that is not an error.
        if (d < best_d) {
            best_d = d;
            best = b;
        }
    }
    *out = best;
    return 0;
}

// How far outside its rectangle a box's own hit test can answer (its inlet and outlet tabs).
static constexpr double kHitReach = 5.0;

KEL_API t_kel_err jpatcher_hittest(t_jpatcher* p, t_object* view, long* part, t_jbox** box, long* index, double x, double y) {
    // The outputs are reset before the arguments are checked, so a caller reads a miss after an
    // error as well. Part 0 means that nothing was hit.
    if (part) *part = 0;
    if (box) *box = nullptr;
    if (index) *index = 0;
    if (!p || !view) return -1;
    bool pres = view_presents(view);
    bool bglocked = p->bglocked != 0;
    // Boxes farther than the reach cannot answer, so only the near ones are asked, front to back.
    std::vector<t_jbox*> near_boxes;
    for (const auto& e : rects_front_to_back(p, pres)) {
        const t_rect& r = e.r;
        // With a reach of 5, a box from x 100 to 150 is still asked about a point at 95 but not at
        // 94. Should boxes begin to answer farther out, the reach has to grow with them or they
        // lose those clicks.
        if (x < r.x - kHitReach || x > r.x + r.width + kHitReach || y < r.y - kHitReach || y > r.y + r.height + kHitReach)
            continue;
        t_jbox* b = e.b;
        // These boxes let the click through to what lies behind them: hidden ones, ones set to
        // ignore clicks, background boxes while the background is locked, and in presentation the
        // boxes that are not part of it.
        if (b->hidden || b->ignoreclick || (bglocked && b->background) || (pres && !b->presentation)) continue;
        near_boxes.push_back(b);
    }
    // A rectangle holding the point is not yet a hit: the box itself decides. One that answers no
    // is taken out and the next best is asked, so the loop ends after at most as many rounds as
    // there were near boxes.
    while (!near_boxes.empty()) {
        // The frontmost box holding the point, else the nearest.
        size_t pick = near_boxes.size();
        for (size_t i = 0; i < near_boxes.size(); i++)
            if (contains(rect_of(near_boxes[i], pres), x, y)) {
                // The near boxes were collected front to back, so the first that holds the point
                // is the frontmost.
                pick = i;
                break;
            }
        if (pick == near_boxes.size()) {
            double best = 1e10;
            for (size_t i = 0; i < near_boxes.size(); i++) {
                double d = sqdist_to_rect(rect_of(near_boxes[i], pres), x, y);
                if (d < best) {
                    best = d;
                    pick = i;
                }
            }
        }
        if (pick == near_boxes.size()) break;
        t_jbox* b = near_boxes[pick];
        long result = 0, at = 0;
        jbox_hittest(b, view, 0, &result, &at, x, y);
        if (result) {
            if (part) *part = result;
            if (box) *box = b;
            if (index) *index = at;
            return 0;
        }
        // Erasing keeps the order of the rest, which the search for the frontmost relies on.
        near_boxes.erase(near_boxes.begin() + (long)pick);
    }
    return 0;
}

KEL_API t_kel_err jpatcher_hittest_line(t_jpatcher* p, t_object*, t_jpatchline** line, long* part, double x, double y) {
    if (line) *line = nullptr;
    if (part) *part = 0;
    if (!p) return -1;
    static t_symbol* const hittest = gensym("hittest");
    for (t_jpatchline* l : impl(p)->lines) {
        // Cords answer through a message, so one whose class lacks the method is passed over.
        if (!object_getmethod(l, hittest)) continue;
        t_atom args[4], rv;
        // The point is widened for the cord's test: a click at (10, 20) is sent as 8, 18, 5, 5,
        // which lets a thin cord be caught a little off its path.
        atom_setfloat(args, x - 2);
        atom_setfloat(args + 1, y - 2);
        atom_setfloat(args + 2, 5);
        atom_setfloat(args + 3, 5);
        // Preset to -1 so that a method which leaves the result alone counts as a miss. 0 is a
        // hit, and the first cord in the list to answer one wins.
        atom_setlong(&rv, -1);
        if (object_method_typed(l, hittest, 4, args, &rv) == KEL_ERR_NONE && atom_getlong(&rv) >= 0) {
            if (line) *line = l;
            if (part) *part = (long)atom_getlong(&rv);
            return 0;
        }
    }
    return 0;
}

// ---- 5. span ----

KEL_API long jbox_hiddenforview(t_jbox* b, t_object* view) {
    static t_symbol* const locked = gensym("locked");
    // Answers -1 for hidden and 0 for shown, so test it for nonzero and not for 1. Without a view
    // nothing counts as hidden.
    if (!b || !view) return 0;
    if (view_presents(view) && !b->presentation) return -1;
    // The hidden flag takes effect in a locked view; while editing, such a box is still shown and
    // so still counts in the span.
    return b->hidden && object_attr_getchar(view, locked) ? -1 : 0;
}

KEL_API t_kel_err jpatcher_boxspan(t_jpatcher* p, t_object* view, long count, t_atom* atoms, t_rect* out) {
    if (!p || !out) return -1;
    bool pres = view_presents(view);
    // No array, or a count of 0, stands for the whole patcher. The list is copied so that both
    // cases run through the same code.
    std::vector<t_jbox*> boxes;
    if (count == 0 || !atoms) boxes.assign(impl(p)->boxes.begin(), impl(p)->boxes.end());
    else
        for (long i = 0; i < count; i++)
            if (t_jbox* b = atom_box(atoms[i])) boxes.push_back(b);
    if (boxes.empty()) {
        *out = t_rect{0, 0, 0, 0};
        return 0;
    }
    // The limits start inverted, so the first rectangle taken replaces all four. Boxes at (10, 10)
    // of 20 by 20 and at (50, 40) of 30 by 10 give x 10 to 80 and y 10 to 50, thus a span at (10,
    // 10) of 70 by 40.
    double x0 = 1e10, y0 = 1e10, x1 = -1e10, y1 = -1e10;
    auto take = [&](double ax, double ay, double bx, double by) {
        x0 = std::min(x0, ax);
        y0 = std::min(y0, ay);
        x1 = std::max(x1, bx);
        y1 = std::max(y1, by);
    };
    bool any = false;
    for (t_jbox* b : boxes) {
        if (jbox_hiddenforview(b, view)) continue;
        const t_rect& r = rect_of(b, pres);
        take(r.x, r.y, r.x + r.width, r.y + r.height);
        any = true;
    }
    // With no visible box the inverted limits would give a huge negative size; the point (0, 0)
    // takes their place.
    if (!any) take(0, 0, 0, 0);
    if (!pres) {
        static t_symbol* const locked = gensym("locked");
        bool view_locked = view && object_attr_getchar(view, locked);
        // Cords are drawn in patching mode, so they widen the span there alone. A cord counts when
        // both its boxes are in the set, and the marks answer that without searching the array for
        // each cord.
        MarkScope m(p);
        for (t_jbox* b : boxes) m.mark(b);
        for (t_jpatchline* l : impl(p)->lines) {
            if (!m.marked(l->box1) || !m.marked(l->box2) || (view_locked && l->hidden)) continue;
            double sx = 0, sy = 0, ex = 0, ey = 0;
            cord_ends(l, sx, sy, ex, ey);
            take(std::min(sx, ex), std::min(sy, ey), std::max(sx, ex), std::max(sy, ey));
        }
    }
    *out = t_rect{x0, y0, x1 - x0, y1 - y0};
    return 0;
}

// ---- 6. snapping ----

KEL_API t_kel_err jpatcher_snappointtogrid(t_jpatcher* p, double* x, double* y) {
    if (!p) return -1;
    // Rounds to the nearest grid line, with halves going away from zero. For a grid of 15, 22
    // gives 29.5 less a remainder of 14.5, thus 15, and 23 gives 30. fmod takes the sign of its
    // first argument, so negative values need the mirrored form: -22 gives -15.
    auto snap = [](double v, double g) {
        // A grid of zero would make fmod answer NaN, so such an axis does not snap.
        if (g <= 0) return v;
        return v > 0 ? (v + g / 2) - std::fmod(v + g / 2, g) : (v - g / 2) - std::fmod(v - g / 2, g);
    };
    if (x) *x = snap(*x, p->gridsize[0]);
    if (y) *y = snap(*y, p->gridsize[1]);
    return 0;
}

KEL_API t_kel_err jpatcher_snaptogrid_notify(t_jpatcher* p) {
    if (!p) return -1;
    jpatcher_patchernotify(p, gensym("snaptogrid"));
    return 0;
}

KEL_API t_kel_err jpatcher_setgridsize(t_jpatcher* p, double w, double h) {
    if (!p) return -1;
    // Setting the size it already has sends no notification. A width or height of 1 or less leaves
    // that axis as it was, so one axis can be changed alone.
    if (w == p->gridsize[0] && h == p->gridsize[1]) return 0;
    if (w > 1) p->gridsize[0] = w;
    if (h > 1) p->gridsize[1] = h;
    return jpatcher_snaptogrid_notify(p);
}

KEL_API t_jbox* jpatcher_snappointtoobject(t_jpatcher* p, t_object* view, double* x, double* y, long count, t_atom* atoms,
                                           double tol, long nexcl, t_atom* excl, long kind) {
    if (!p || !x || !y) return nullptr;
    bool pres = view_presents(view);
    t_symbol* which = pres ? s_presentation_rect() : s_patching_rect();
    long (*test)(t_jbox*, void*) = nullptr;
    // The kind chooses the line of a box to snap to, and with it the axis that may change: 1, 3
    // and 6 move x, and 2, 4 and 5 move y. The same numbering is used in the two switches below,
    // so a new kind has to be added to all three.
    switch (kind) {
    case 1: test = jpatcher_leftedgeisnearto_selector; break;
    case 2: test = jpatcher_topedgeisnearto_selector; break;
    case 3: test = jpatcher_rightedgeisnearto_selector; break;
    case 4: test = jpatcher_bottomedgeisnearto_selector; break;
    case 5: test = jpatcher_vcenterisnearto_selector; break;
    case 6: test = jpatcher_hcenterisnearto_selector; break;
    default: return nullptr;
    }
    // The query copies the point before anything is snapped, so the tests work with the position
    // the caller gave.
    EdgeQuery q{which, *x, *y, tol};
    std::vector<t_atom> cand;
    if (count > 0 && atoms) {
        cand = copy_atoms(count, atoms);
    } else {
        // Every box: the edge test is per box, so it may run first, on the block of rectangles.
        for (const auto& e : rects_front_to_back(p, pres)) {
            const t_rect& r = e.r;
            double v = 0, at = kind == 1 || kind == 3 || kind == 6 ? q.x : q.y;
            switch (kind) {
            case 1: v = r.x; break;
            case 2: v = r.y; break;
            case 3: v = r.x + r.width; break;
            case 4: v = r.y + r.height; break;
            case 5: v = r.y + r.height / 2; break;
            default: v = r.x + r.width / 2; break;
            }
            // Dropping far boxes here keeps the later filters short in a large patcher. The
            // selector runs again on what is left, which does no harm as it applies the same test.
            if (!near(v, at, tol)) continue;
            t_atom a;
            atom_setobj(&a, e.b);
            cand.push_back(a);
        }
    }
    long n = (long)cand.size();
    if (n == 0) return nullptr;
    // From here n, not the size of the vector, says how many candidates are left: the filters
    // shorten the array in place and leave stale atoms behind.
    if (nexcl > 0 && excl) jpatcher_excludeboxes(p, nexcl, excl, &n, cand.data());
    // Only boxes in the part of the canvas the view shows; without a view every box counts.
    t_rect visible{0, 0, 0, 0};
    static t_symbol* const visiblecanvasrect = gensym("visiblecanvasrect");
    // If the view lacks the attribute or its rectangle can't be read, the candidates are left as
    // they are instead of all being dropped.
    if (n && view && object_attr_get(view, visiblecanvasrect) && object_attr_get_rect(view, visiblecanvasrect, &visible) == 0)
        jpatcher_rectintersectsboxrect(p, &visible, which, &n, cand.data());
    if (n) jpatcher_apply_selector(nullptr, test, &q, &n, cand.data());
    if (n == 0) return nullptr;
    t_jbox* b = nullptr;
    // Several boxes may have an edge within the tolerance; the one nearest to the point as a whole
    // is taken. A point at x 103 near a left edge at 100 becomes 100 with a tolerance of 5, and
    // its y stays as it was.
    jpatcher_nearestbox(p, view, n, cand.data(), &b, *x, *y);
    if (!b) return nullptr;
    const t_rect& r = rect_of(b, pres);
    switch (kind) {
    case 1: *x = r.x; break;
    case 2: *y = r.y; break;
    case 3: *x = r.x + r.width; break;
    case 4: *y = r.y + r.height; break;
    case 5: *y = r.y + r.height / 2; break;
    case 6: *x = r.x + r.width / 2; break;
    default: break;
    }
    return b;
}

// A nearly vertical cord of the box to align the box with.
struct ConnectionSnap {
    // The pointers are the caller's own outputs. The index is required and also serves as the
    // state of the search, with -1 for nothing chosen yet; the others may be null, which is why
    // the chosen direction is kept a second time in the struct.
    t_jbox* box;
    long mode, keepall;
    double tol;
    long* index;
    double *nearx, *neary, *farx, *fary;
    long* direction;
    long chosen_direction = -1;
};

// Looks at one cord and, if it suits better than the choice so far, writes it to the outputs. It
// is called for the box's cords in turn, so the result depends on what earlier calls left in the
// struct.
static void jpatcher_snapobjecttoconnection_checkline(t_jpatchline* l, ConnectionSnap* s, MarkScope* excluded) {
    bool dest = l->box2 == s->box;
    long index = (long)(dest ? l->inletnum : l->outletnum);
    t_jbox* other = dest ? l->box1 : l->box2;
    // A cord with midpoints is bent by hand, and straightening its ends would not make it
    // vertical.
    if (jpatchline_get_nummidpoints(l) > 0) return;
    // Unless keepall is set, mode 3 passes over the first inlet or outlet and mode 1 over the last
    // one.
    if (!s->keepall) {
        if (s->mode == 3 && index == 0) return;
        if (s->mode == 1 && index == (dest ? jbox_numinlets(s->box) : jbox_numoutlets(s->box)) - 1) return;
    }
    // Once a cord is chosen, one from an outlet can't replace one into an inlet, and a lower index
    // can't replace a higher one. An equal index does replace it, so of two such cords the later
    // wins.
    if (*s->index >= 0) {
        if (!dest && s->chosen_direction == 1) return;
        if (index < *s->index) return;
    }
    if (excluded && excluded->marked(other)) return;
    double sx = 0, sy = 0, ex = 0, ey = 0;
    cord_ends(l, sx, sy, ex, ey);
    // The cord must run downwards and its ends may differ in x by no more than the tolerance. With
    // 3 allowed, x values of 100 and 102 pass and 100 and 104 don't.
    if (sy >= ey || std::fabs(sx - ex) > s->tol) return;
    *s->index = index;
    s->chosen_direction = dest ? 1 : 0;
    if (s->direction) *s->direction = s->chosen_direction;
    // Near is the end at the box being moved and far the end at the other box, whichever way the
    // cord runs. The difference of the two x values is what the box must move by to make the cord
    // vertical.
    if (s->nearx) *s->nearx = dest ? ex : sx;
    if (s->neary) *s->neary = dest ? ey : sy;
    if (s->farx) *s->farx = dest ? sx : ex;
    if (s->fary) *s->fary = dest ? sy : ey;
}

KEL_API t_kel_err jpatcher_snapobjecttoconnection(t_jpatcher* p, t_jbox* box, long nexcl, t_atom* excl, long mode,
                                                  long keepall, double tol, long* index, double* nearx, double* neary,
                                                  long* direction, double* farx, double* fary) {
    if (!p || !box || !index) return -1;
    *index = -1;
    // The fields are filled by position, so this list follows the order in the struct, which
    // differs from the order of the parameters; the last field keeps its default.
    ConnectionSnap s{box, mode, keepall, tol, index, nearx, neary, farx, fary, direction};
    MarkScope m(p);
    m.mark(nexcl, excl);
    std::vector<t_jpatchline*> cords = cords_at(p, box);
    for (t_jpatchline* l : cords) jpatcher_snapobjecttoconnection_checkline(l, &s, &m);
    return 0;
}

// ---- 7. nearest inlet or outlet ----

KEL_API t_kel_err jpatcher_nearestconnectableio(t_jpatcher* p, t_object* view, t_jbox* from, long from_index, long outlets,
                                                long inlets, double x, double y, long count, t_atom* atoms, t_jbox** out,
                                                long* out_index, long* out_isinlet) {
    // A search that finds nothing still returns 0, so callers should look at the box or the index:
    // null and -1 mean that nothing could be connected.
    if (out) *out = nullptr;
    if (out_index) *out_index = -1;
    if (out_isinlet) *out_isinlet = -1;
    if (!p || !atoms) return -1;
    double best = 1e10;
    auto consider = [&](t_jbox* b, long k, long isoutlet) {
        // In both calls the box with the inlet comes first and the box with the outlet second,
        // followed by the outlet number and then the inlet number; hence the swapped arguments.
        // Without a starting box there is nothing to check and each place counts.
        if (from) {
            bool ok = isoutlet ? jbox_outletcanconnecttoinlet(from, b, k, from_index)
                               : jbox_outletcanconnecttoinlet(b, from, from_index, k);
            if (!ok) return;
        }
        t_rect r;
        if (jbox_ioplacement(b, view, k, &r, nullptr, isoutlet) != 0) return;
        // The placement is relative to the box, so the box's position in the view's mode is added.
        // The distance goes to the middle of the inlet or outlet, squared because it is just
        // compared; the first of equals stays.
        double cx = rect_of(b, view_presents(view)).x + r.x + r.width / 2;
        double cy = rect_of(b, view_presents(view)).y + r.y + r.height / 2;
        double d = (cx - x) * (cx - x) + (cy - y) * (cy - y);
        if (d < best) {
            best = d;
            if (out) *out = b;
            if (out_index) *out_index = k;
            if (out_isinlet) *out_isinlet = isoutlet ? 0 : 1;
        }
    };
    for (long i = 0; i < count; i++) {
        t_jbox* b = atom_box(atoms[i]);
        // The starting box is left out, so a drag can't end on the box it came from.
        if (!b || b == from) continue;
        if (outlets)
            for (long k = 0; k < jbox_numoutlets(b); k++) consider(b, k, 1);
        if (inlets)
            for (long k = 0; k < jbox_numinlets(b); k++) consider(b, k, 0);
    }
    return 0;
}

KEL_API t_kel_err jpatcher_nearestinlet(t_jpatcher* p, t_object* view, long count, t_atom* atoms, t_jbox** out, long* index,
                                        double x, double y) {
    // With no starting box the check for a possible connection is skipped, and this is a plain
    // search for the nearest inlet.
    return jpatcher_nearestconnectableio(p, view, nullptr, 0, 0, 1, x, y, count, atoms, out, index, nullptr);
}

KEL_API t_kel_err jpatcher_nearestoutlet(t_jpatcher* p, t_object* view, long count, t_atom* atoms, t_jbox** out, long* index,
                                         double x, double y) {
    return jpatcher_nearestconnectableio(p, view, nullptr, 0, 1, 0, x, y, count, atoms, out, index, nullptr);
}

// ---- 8. cords of a set of boxes ----

static t_kel_err lines_where(t_jpatcher* p, long count, t_atom* atoms, long* outcount, t_atom** out, int rule) {
    // The rule picks the cords: 0 takes those with both ends in the set, 1 those with at least
    // one, 2 those that end in it and 3 those that start in it. The array is new and belongs to
    // the caller; when no cord fits it stays null with a count of 0, which is success.
    if (!outcount || !out) return -1;
    *outcount = 0;
    *out = nullptr;
    if (!p) return -1;
    std::vector<t_jpatchline*> found;
    {
        MarkScope m(p);
        m.mark(count, atoms);
        for (t_jpatchline* l : impl(p)->lines) {
            bool s = m.marked(l->box1), d = m.marked(l->box2);
            if ((rule == 0 && s && d) || (rule == 1 && (s || d)) || (rule == 2 && d) || (rule == 3 && s)) found.push_back(l);
        }
    }
    if (found.empty()) return 0;
    *out = new_atoms((long)found.size());
    if (!*out) return -1;
    for (t_jpatchline* l : found) atom_setobj(*out + (*outcount)++, l);
    return 0;
}

KEL_API t_kel_err jpatcher_getfullyconnectedlines(t_jpatcher* p, long count, t_atom* atoms, long* outcount, t_atom** out) {
    return lines_where(p, count, atoms, outcount, out, 0);
}
KEL_API t_kel_err jpatcher_getsemiconnectedlines_ofboxes(t_jpatcher* p, long count, t_atom* atoms, long* outcount,
                                                         t_atom** out) {
    return lines_where(p, count, atoms, outcount, out, 1);
}
KEL_API t_kel_err jpatcher_getinletlines(t_jpatcher* p, long count, t_atom* atoms, long* outcount, t_atom** out) {
    return lines_where(p, count, atoms, outcount, out, 2);
}
KEL_API t_kel_err jpatcher_getoutletlines(t_jpatcher* p, long count, t_atom* atoms, long* outcount, t_atom** out) {
    return lines_where(p, count, atoms, outcount, out, 3);
}

KEL_API t_kel_err jpatcher_getboxconnectioncounts(t_jpatcher* p, t_jbox* b, long* outgoing, long* incoming) {
    long o = 0, i = 0;
    if (p && b)
        for (t_jpatchline* l : cords_at(p, b)) {
            // The two tests are separate, not an else, so a cord from the box to itself counts as
            // outgoing and as incoming.
            if (l->box1 == b) o++;
            if (l->box2 == b) i++;
        }
    if (outgoing) *outgoing = o;
    if (incoming) *incoming = i;
    return 0;
}

KEL_API t_jpatchline* jpatcher_linefromobjects(t_jpatcher* p, t_object* src, t_object* dst, long outlet, long) {
    if (!p) return nullptr;
    for (t_jpatchline* l : impl(p)->lines) {
        // The arguments are the objects the boxes hold, not the boxes, and the first cord in the
        // list that fits is answered.
        if (l->box1 && l->box2 && l->box1->object == src && l->box2->object == dst && l->outletnum == outlet) return l;
    }
    return nullptr;
}

// ---- 9, 10, 11. connected boxes, neighbours, keyboard navigation ----

// Marks, downstream only, every box the cords from the box reach that is not marked yet;
// answers how many it marked.
static long jpatcher_markconnected(t_jpatcher* p, t_jbox* from, MarkScope& m) {
    long reached = 0;
    // A list of boxes still to visit takes the place of recursion, so a long chain can't exhaust
    // the stack. A box is marked before it is put on the list, hence it is visited once and a loop
    // of cords comes to an end.
    std::vector<t_jbox*> todo{from};
    while (!todo.empty()) {
        t_jbox* b = todo.back();
        todo.pop_back();
        for (t_jpatchline* l : cords_at(p, b))
            if (l->box1 == b && l->box2 && !m.marked(l->box2)) {
                m.mark(l->box2);
                reached++;
                todo.push_back(l->box2);
            }
    }
    return reached;
}

KEL_API t_kel_err jpatcher_findconnected(t_jpatcher* p, long count, t_atom* atoms, long* outcount, t_atom** out) {
    if (outcount) *outcount = 0;
    if (out) *out = nullptr;
    if (!p || !outcount || !out) return -1;
    if (impl(p)->lines.empty() && count <= 0) return 0;
    std::vector<t_jbox*> todo;
    {
        MarkScope m(p);
        long given = 0;
        for (long i = 0; i < count && atoms; i++)
            if (t_jbox* b = box_in(p, atoms + i)) {
                // Testing before marking counts a box given twice once. For A given twice with
                // cords A to B to C, given is 1, the walks reach 2, and room is made for 3.
                if (!m.marked(b)) given++;
                m.mark(b);
                todo.push_back(b);
            }
        long reached = 0;
        // The given boxes were marked up front, so a walk that meets one stops there; its own
        // cords are followed when its turn comes in this loop. The walks thus cover everything
        // downstream without going over the same part twice.
        for (t_jbox* b : todo) reached += jpatcher_markconnected(p, b, m);
        long n = given + reached;
        *out = new_atoms(n);
        if (n && !*out) return -1;
        // The answer follows the patcher's list, front to back, and not the order in which boxes
        // were given or reached.
        for (t_jbox* b : impl(p)->boxes)
            if (m.marked(b) && *outcount < n) atom_setobj(*out + (*outcount)++, b);
        for (t_jbox* b : impl(p)->boxes) m.clear(b);
    }
    return 0;
}

KEL_API t_kel_err jpatcher_getneighbors(t_jpatcher* p, t_jbox* box, long flags, long maxn, t_symbol** exclude,
                                        long* outcount, t_atom** out) {
    if (outcount) *outcount = 0;
    if (out) *out = nullptr;
    if (!p || !box || !outcount || !out || maxn <= 0) return -1;
    const t_rect& br = box->patching_rect;
    // Distances are taken from the bottom middle of the box to the top middle of the other, as the
    // sum of both differences. From a box at (100, 100) of 50 by 20 to one at (110, 150) that is
    // 40 wide, it is 30 + 5 = 35.
    double rx = br.x + br.width / 2, ry = br.y + br.height;
    std::vector<std::pair<double, t_jbox*>> taken;
    for (t_jbox* b : impl(p)->boxes) {
        // Unless bit 1 of the flags is set, boxes without inlets are passed over.
        if (b == box || (!(flags & 1) && jbox_numinlets(b) == 0)) continue;
        bool skip = false;
        t_symbol* cls = b->object ? object_classname(b->object) : object_classname(b);
        // The list of class names has no count: it ends at a null or at the empty symbol, so the
        // caller must put one of them at its end.
        for (long k = 0; exclude && exclude[k] && exclude[k] != names().empty; k++)
            if (exclude[k] == cls) skip = true;
        if (skip) continue;
        const t_rect& r = b->patching_rect;
        double d = std::fabs(r.y - ry) + std::fabs(r.x + r.width / 2 - rx);
        if ((long)taken.size() < maxn) {
            taken.emplace_back(d, b);
            continue;
        }
        // When the places are full, the farthest box held gives way to a nearer one; the size of
        // the vector stands for no such place. With 10 and 40 held, 25 replaces 40 and 50 replaces
        // nothing. The result is therefore the nearest boxes, but not sorted by distance.
        size_t far = taken.size();
        for (size_t k = 0; k < taken.size(); k++)
            if (taken[k].first > d && (far == taken.size() || taken[k].first > taken[far].first)) far = k;
        if (far != taken.size()) taken[far] = {d, b};
    }
    if (taken.empty()) return 0;
    *out = new_atoms((long)taken.size());
    if (!*out) return -1;
    for (auto& t : taken) atom_setobj(*out + (*outcount)++, t.second);
    return 0;
}

KEL_API t_kel_err jpatcher_findnextbox(t_jpatcher* p, t_object* view, t_jbox* box, long direction, long count,
                                       t_atom* atoms, t_jbox** out) {
    if (out) *out = nullptr;
    if (!p || !box || !out) return -1;
    bool pres = view_presents(view);
    std::vector<t_jbox*> cands;
    if (count > 0 && atoms) {
        for (long i = 0; i < count; i++)
            if (t_jbox* b = atom_box(atoms[i])) cands.push_back(b);
    } else {
        cands.assign(impl(p)->boxes.begin(), impl(p)->boxes.end());
    }
    const t_rect& g = rect_of(box, pres);
    double L = g.x, T = g.y, R = g.x + g.width, B = g.y + g.height;
    t_jbox* best = nullptr;
    double best_axis = 0, best_cross = 0;
    for (t_jbox* c : cands) {
        if (c == box) continue;
        const t_rect& cr = rect_of(c, pres);
        double l = cr.x, t = cr.y, r = cr.x + cr.width, b = cr.y + cr.height;
        double axis = 0, cross = 0;
        bool vertical = direction == 1 || direction == 2;
        // Directions 1 to 4 are up, down, left and right. A box wholly beyond the edge is measured
        // by the gap, and one that overlaps by how far it sticks out. Going up from a top at 100,
        // a box from 40 to 80 gives 20 and one from 90 to 130 gives 10; a box that lies lower
        // gives a negative value and is dropped.
        switch (direction) {
        case 1: axis = b <= T ? T - b : T - t; break;
        case 2: axis = t >= B ? t - B : b - B; break;
        case 3: axis = r <= L ? L - r : L - l; break;
        case 4: axis = l >= R ? l - R : r - R; break;
        default: return 0;
        }
        if (axis <= 0) continue;
        double lo = vertical ? l : t, hi = vertical ? r : b, glo = vertical ? L : T, ghi = vertical ? R : B;
        // Three cases make an overlap across the direction of travel: the candidate's start or its
        // end lies within the box's extent, or it spans the whole of it. The last is needed for a
        // candidate wider than the box, whose two ends both lie outside.
        bool overlap = (lo >= glo && lo <= ghi) || (hi >= glo && hi <= ghi) || (lo <= glo && hi >= ghi);
        cross = overlap ? 0 : std::fabs(lo - glo);
        // A box in line with the current one beats one that is not, however near: one in line at
        // 50 wins over one aside at 5. Among boxes of the same kind the smaller distance wins, and
        // on a tie the later one. How far aside a box lies plays no part.
        bool take = !best || (best_cross != 0 && cross == 0) || ((best_cross == 0) == (cross == 0) && axis <= best_axis);
        if (take) {
            best = c;
            best_axis = axis;
            best_cross = cross;
        }
    }
    *out = best;
    return 0;
}

// ---- 12. sorting ----

KEL_API long jbox_cmpfn_patching_rect_leftright(t_jbox* a, t_jbox* b) { return a->patching_rect.x <= b->patching_rect.x; }
// True means that the first argument goes first. The descending comparators answer false for equal
// positions where the ascending ones answer true, so equal boxes keep their order in an ascending
// sort and come out reversed in a descending one.
KEL_API long jbox_cmpfn_patching_rect_rightleft(t_jbox* a, t_jbox* b) { return a->patching_rect.x > b->patching_rect.x; }
KEL_API long jbox_cmpfn_patching_rect_topbottom(t_jbox* a, t_jbox* b) { return a->patching_rect.y <= b->patching_rect.y; }
KEL_API long jbox_cmpfn_patching_rect_bottomtop(t_jbox* a, t_jbox* b) { return a->patching_rect.y > b->patching_rect.y; }
KEL_API long jbox_cmpfn_presentation_rect_leftright(t_jbox* a, t_jbox* b) {
    return a->presentation_rect.x <= b->presentation_rect.x;
}
KEL_API long jbox_cmpfn_presentation_rect_rightleft(t_jbox* a, t_jbox* b) {
    return a->presentation_rect.x > b->presentation_rect.x;
}
KEL_API long jbox_cmpfn_presentation_rect_topbottom(t_jbox* a, t_jbox* b) {
    return a->presentation_rect.y <= b->presentation_rect.y;
}
KEL_API long jbox_cmpfn_presentation_rect_bottomtop(t_jbox* a, t_jbox* b) {
    return a->presentation_rect.y > b->presentation_rect.y;
}

// The comparators may answer true for equal boxes, which std::sort and std::stable_sort don't
// allow, so the merge is written out here. It calls the comparator in a fixed way and can't run
// out of its bounds whatever it answers.
KEL_API t_kel_err jpatcher_sortboxes(t_jpatcher* p, long count, t_atom* atoms, long (*cmp)(t_jbox*, t_jbox*)) {
    if (!p || !atoms || !cmp) return -1;
    if (count < 2) return 0;
    std::vector<t_jbox*> v;
    for (long i = 0; i < count; i++)
        if (t_jbox* b = atom_box(atoms[i])) v.push_back(b);
    // A merge that takes from the first run while the comparator answers true (ties per the comparator).
    std::vector<t_jbox*> tmp(v.size());
    // Runs of 1, 2, 4 and so on are merged in pairs; five boxes take three passes. The ends are
    // cut to the size, so a last run without a partner is simply copied, as it must be because the
    // two vectors are swapped after the pass.
    for (size_t w = 1; w < v.size(); w *= 2) {
        for (size_t lo = 0; lo < v.size(); lo += 2 * w) {
            size_t mid = std::min(lo + w, v.size()), hi = std::min(lo + 2 * w, v.size());
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) tmp[k++] = cmp(v[i], v[j]) ? v[i++] : v[j++];
            while (i < mid) tmp[k++] = v[i++];
            while (j < hi) tmp[k++] = v[j++];
        }
        v.swap(tmp);
    }
    long n = 0;
    for (t_jbox* b : v) atom_setobj(atoms + n++, b);
    // Atoms that held no box were left out of the sort, so the boxes fill the front and the places
    // left over become null objects. The caller's count stays valid, but it must expect nulls at
    // the end.
    for (long i = n; i < count; i++) atom_setobj(atoms + i, nullptr);
    return 0;
}

KEL_API t_kel_err jpatcher_sortboxes_byxpos_sym(t_jpatcher* p, t_symbol* which, long ascending, long count, t_atom* atoms) {
    // As elsewhere here, a name other than patching_rect means the presentation rectangle.
    bool patching = which == s_patching_rect();
    auto cmp = patching ? (ascending ? jbox_cmpfn_patching_rect_leftright : jbox_cmpfn_patching_rect_rightleft)
                        : (ascending ? jbox_cmpfn_presentation_rect_leftright : jbox_cmpfn_presentation_rect_rightleft);
    return jpatcher_sortboxes(p, count, atoms, cmp);
}

KEL_API t_kel_err jpatcher_sortboxes_byypos_sym(t_jpatcher* p, t_symbol* which, long ascending, long count, t_atom* atoms) {
    bool patching = which == s_patching_rect();
    auto cmp = patching ? (ascending ? jbox_cmpfn_patching_rect_topbottom : jbox_cmpfn_patching_rect_bottomtop)
                        : (ascending ? jbox_cmpfn_presentation_rect_topbottom : jbox_cmpfn_presentation_rect_bottomtop);
    return jpatcher_sortboxes(p, count, atoms, cmp);
}

KEL_API t_kel_err jpatcher_sortboxes_byzorder(t_jpatcher* p, long direction, long count, t_atom* atoms) {
    if (!p || !atoms) return -1;
    if (count < 2) return 0;
    // The order is already in the patcher's list, so no comparing is needed: the boxes are marked
    // and then written back over the atoms as a walk through the list meets them. Direction 0 goes
    // back to front, other values front to back.
    MarkScope m(p);
    m.mark(count, atoms);
    long n = 0;
    auto put = [&](t_jbox* b) {
        if (m.marked(b) && n < count) atom_setobj(atoms + n++, b);
    };
    if (direction == 0)
        for (auto it = impl(p)->boxes.rbegin(); it != impl(p)->boxes.rend(); ++it) put(*it);
    else
        for (t_jbox* b : impl(p)->boxes) put(b);
    return 0;
}

// Follows the same rule as the box comparators: nonzero when the first string goes first, equal
// strings included. A string goes before a longer one it begins, so "ab" and "abc" give 1, and the
// reverse gives 0. A null first argument goes first.
KEL_API long jpatcher_string_cmpfn(const char* a, const char* b) {
    if (!a || !b) return a == nullptr;
    for (;; a++, b++) {
        if (*a == 0) return 1;
        if (*b == 0) return 0;
        // The cast fixes the order on platforms where plain char is unsigned: bytes from 0x80 up
        // are negative and sort before ASCII.
        if ((signed char)*a != (signed char)*b) return (signed char)*a < (signed char)*b;
    }
}

// ---- 13, 14. moving, sizing and restacking ----

KEL_API t_kel_err jpatcher_moveboxes(t_jpatcher* p, t_symbol*, long argc, t_atom* argv) {
    // The message holds the rectangle's name, the two distances and then the boxes, so it needs at
    // least four atoms. Atoms that lead to no box of this patcher are skipped.
    if (!p || argc <= 3 || !argv || argv[0].a_type != A_SYM) return -1;
    t_symbol* which = argv[0].a_w.w_sym;
    double dx = atom_getfloat(argv + 1), dy = atom_getfloat(argv + 2);
    std::vector<t_jbox*> boxes;
    for (long i = 3; i < argc; i++)
        if (t_jbox* b = box_in(p, argv + i)) boxes.push_back(b);
    t_kel_err err = 0;
    for (t_jbox* b : boxes) {
        // A copy, since rect_of answers the box's own field; changing that directly would go round
        // the setter.
        t_rect r = rect_of(b, which);
        r.x += dx;
        r.y += dy;
        err = jbox_set_rect_for_sym(b, which, &r);
    }
    // Cords belong to the patching layout, so a move in presentation leaves them alone. They are
    // shifted in one call for the whole set, so that the cords between moved boxes can be told
    // from those to other boxes.
    if (which == s_patching_rect() && !boxes.empty()) {
        std::vector<t_atom> set(boxes.size());
        for (size_t i = 0; i < boxes.size(); i++) atom_setobj(&set[i], boxes[i]);
        jpatcher_offsetlines(p, (long)set.size(), set.data(), dx, dy);
    }
    return err;
}

KEL_API t_kel_err jpatcher_sizeboxes(t_jpatcher* p, t_symbol*, long argc, t_atom* argv) {
    if (!p || argc < 4 || !argv || argv[0].a_type != A_SYM) return -1;
    t_symbol* which = argv[0].a_w.w_sym;
    double dw = atom_getfloat(argv + 1), dh = atom_getfloat(argv + 2);
    for (long i = 3; i < argc; i++)
        if (t_jbox* b = box_in(p, argv + i)) {
            // The rectangle is again copied and handed to the setter; the position stays and the
            // two amounts are added to the size.
            t_rect r = rect_of(b, which);
            r.width += dw;
            r.height += dh;
            jbox_set_rect_for_sym(b, which, &r);
        }
    return 0;
}

// Restacking messages: the marked boxes are handled in a walk that keeps their order.
static t_kel_err restack(t_jpatcher* p, long argc, t_atom* argv, bool back_first, t_kel_err (*fn)(t_jbox*)) {
    if (!p) return -1;
    // The boxes are first gathered in a list of their own because the calls at the end change the
    // patcher's list, which must not happen while it is being walked.
    std::vector<t_jbox*> order;
    {
        MarkScope m(p);
        m.mark(argc, argv);
        // back to front is the patcher's list reversed
        if (back_first) {
            for (auto it = impl(p)->boxes.rbegin(); it != impl(p)->boxes.rend(); ++it)
                if (m.marked(*it)) order.push_back(*it);
        } else {
            for (t_jbox* b : impl(p)->boxes)
                if (m.marked(b)) order.push_back(b);
        }
        for (t_jbox* b : order) m.clear(b);
    }
    // The direction of the walk keeps the boxes' order among themselves. With A, B, C front to
    // back, bringing A and B to the front handles B and then A, giving A, B, C; the other way
    // round would give B, A, C. Sending to the back needs front to back for the same reason.
    for (t_jbox* b : order) fn(b);
    return 0;
}

KEL_API t_kel_err jpatcher_bringtofront(t_jpatcher* p, t_symbol*, long argc, t_atom* argv) {
    return restack(p, argc, argv, true, jbox_bringtofront);
}
KEL_API t_kel_err jpatcher_bringforward(t_jpatcher* p, t_symbol*, long argc, t_atom* argv) {
    return restack(p, argc, argv, true, jbox_bringforward);
}
KEL_API t_kel_err jpatcher_sendtoback(t_jpatcher* p, t_symbol*, long argc, t_atom* argv) {
    return restack(p, argc, argv, false, jbox_sendtoback);
}
KEL_API t_kel_err jpatcher_sendbackward(t_jpatcher* p, t_symbol*, long argc, t_atom* argv) {
    return restack(p, argc, argv, false, jbox_sendbackward);
}
KEL_API t_kel_err jpatcher_includebg(t_jpatcher* p, t_symbol*, long argc, t_atom* argv) {
    // The lambda captures nothing, so it fits the plain function that restack expects while fixing
    // the second argument.
    return restack(p, argc, argv, false, [](t_jbox* b) { return jbox_set_background(b, 1); });
}
KEL_API t_kel_err jpatcher_excludebg(t_jpatcher* p, t_symbol*, long argc, t_atom* argv) {
    return restack(p, argc, argv, false, [](t_jbox* b) { return jbox_set_background(b, 0); });
}

// ---- offsets and scaling ----

KEL_API t_kel_err jpatcher_setoffset(t_jpatcher* p, double x, double y) {
    if (!p || !p->impl) return -1;
    ViewState& s = impl(p)->views_state();
    s.offset[0] = x;
    s.offset[1] = y;
    return 0;
}

KEL_API t_kel_err jpatcher_getoffset(t_jpatcher* p, double* x, double* y) {
    if (!p || !p->impl) return -1;
    // Reading goes to the pointer directly and doesn't ask for a state to be there: while it is
    // null the offset is (0, 0).
    const ViewState* s = impl(p)->viewstate.get();
    if (x) *x = s ? s->offset[0] : 0;
    if (y) *y = s ? s->offset[1] : 0;
    return 0;
}

KEL_API void jpatcher_offsetobject(t_jpatcher* p, t_jbox* b) {
    double dx = 0, dy = 0;
    // A null patcher makes the getter fail, and then the box stays where it is. A zero offset
    // returns early too, which spares the setters.
    if (!b || jpatcher_getoffset(p, &dx, &dy) != 0 || (dx == 0 && dy == 0)) return;
    jbox_set_patching_position(b, b->patching_rect.x + dx, b->patching_rect.y + dy);
    // A presentation rectangle with no width or no height is taken as not set and isn't moved.
    if (b->presentation_rect.width != 0 && b->presentation_rect.height != 0)
        jbox_set_presentation_position(b, b->presentation_rect.x + dx, b->presentation_rect.y + dy);
}

// "offset": the holding box's "offset" attribute, when it has one.
KEL_API void* jpatcher_offset(t_jpatcher* p, long x, long y) {
    static t_symbol* const offset = gensym("offset");
    if (!p || !p->box || !object_attr_get(p->box, offset)) return nullptr;
    t_atom a[2];
    atom_setlong(a, x);
    atom_setlong(a + 1, y);
    object_attr_setvalueof(p->box, offset, 2, a);
    return nullptr;
}

KEL_API void jpatcher_scalebox(t_jbox* b, double ratio) {
    if (!b || ratio == 1) return;
    const t_rect& r = b->patching_rect;
    // The reference r points into the box that this call changes, but the four products are worked
    // out before the call starts, so they come from the old rectangle.
    jbox_setrect(b, s_patching_rect(), r.x * ratio, r.y * ratio, r.width * ratio, r.height * ratio);
    const t_rect& q = b->presentation_rect;
    if (q.width != 0 || q.height != 0)
        jbox_setrect(b, s_presentation_rect(), q.x * ratio, q.y * ratio, q.width * ratio, q.height * ratio);
}

KEL_API void jpatcher_scaleboxfont(t_jbox* b, double ratio) {
    if (b && ratio != 1) jbox_set_fontsize(b, b->fontsize * ratio);
}

// Scales boxes (or their fonts) to the factor, clamped to 1..10, from the scale they have now.
static void scale_boxes(t_jpatcher* p, double factor, bool fonts) {
    if (!p || !p->impl) return;
    // The factor is absolute while the boxes hold sizes already scaled, so the ratio to the
    // present scale is applied. Going from 2 to 3 multiplies by 1.5: a box 200 wide becomes 300.
    // Asking for the present factor gives 1 and changes nothing.
    factor = std::clamp(factor, 1.0, 10.0);
    ViewState& s = impl(p)->views_state();
    // Boxes and fonts have separate scales. This is a reference into the view state; it is written
    // after the loop, so the next call starts from the scale applied here.
    double& current = fonts ? s.font_scale : s.box_scale;
    double ratio = factor / current;
    // The walk uses a copy, so it doesn't depend on the live list staying the same while the
    // setters run.
    std::vector<t_jbox*> order(impl(p)->boxes.begin(), impl(p)->boxes.end());
    for (t_jbox* b : order) {
        if (fonts) jpatcher_scaleboxfont(b, ratio);
        else jpatcher_scalebox(b, ratio);
    }
    current = factor;
}
KEL_API void* jpatcher_scale(t_jpatcher* p, double factor) {
    scale_boxes(p, factor, false);
    return nullptr;
}
KEL_API void* jpatcher_scalefonts(t_jpatcher* p, double factor) {
    scale_boxes(p, factor, true);
    return nullptr;
}

// Cords ascending by the smaller of their start and end x.
KEL_API long jpatcher_sortlines_cmpfun(t_jpatchline* a, t_jpatchline* b) {
    // The ends come from cord_ends, so a cord without points of its own is placed by its outlet
    // and inlet.
    auto left = [](t_jpatchline* l) {
        double sx = 0, sy = 0, ex = 0, ey = 0;
        cord_ends(l, sx, sy, ex, ey);
        return std::min(sx, ex);
    };
    return left(a) < left(b);
}

KEL_API t_kel_err jpatcher_sortlines(t_jpatcher*, long count, t_atom* atoms) {
    if (count < 2 || !atoms) return 0;
    std::vector<t_jpatchline*> v;
    for (long i = 0; i < count; i++)
        if (atoms[i].a_type == A_OBJ && atoms[i].a_w.w_obj) v.push_back((t_jpatchline*)atoms[i].a_w.w_obj);
    // Ties come out reversed, as the merge of the specified comparator gives them.
    std::reverse(v.begin(), v.end());
    // This comparator is strictly less, so the standard sort may be used, unlike for the boxes.
    // Being stable, it keeps the reversed order among equals: of A and B with the same left end, B
    // comes first.
    std::stable_sort(v.begin(), v.end(), [](t_jpatchline* a, t_jpatchline* b) { return jpatcher_sortlines_cmpfun(a, b) != 0; });
    for (size_t i = 0; i < v.size(); i++) atom_setobj(atoms + i, v[i]);
    return 0;
}

// ---- 15. cord updates ----

KEL_API void jpatcher_updatelines(t_jpatcher* p) {
    if (!p) return;
    static t_symbol* const linechanged = gensym("linechanged");
    // The cords are copied because a receiver of the notification may change the patcher's list,
    // which would upset a loop running over it.
    std::vector<t_jpatchline*> lines(impl(p)->lines.begin(), impl(p)->lines.end());
    for (t_jpatchline* l : lines) jpatcher_linenotify(p, l, linechanged);
}

KEL_API void jpatcher_applytolines(t_jpatcher* p, void (*fn)(t_jpatchline*, void*, void*, void*), void* a, void* b, void* c) {
    if (!p || !fn) return;
    // The function gets a copy of the list to run over for the same reason; the three pointers are
    // passed on to it untouched.
    std::vector<t_jpatchline*> lines(impl(p)->lines.begin(), impl(p)->lines.end());
    for (t_jpatchline* l : lines) fn(l, a, b, c);
}
