// The box-view record of boxes that show another patcher inside themselves: one
// contained view per view of the parent patcher, made and freed with the parent's box
// components, the eight settings of those views, the size cache of shown and hidden
// views, the hit test through the scroll offset, and the drag-scroll gesture.
#include <array>
#include "patcher/kel_boxview.h"
#include "patcher/kel_patcher_hooks.h"
#include "patcher/patcher_impl.h"

#include "kernel/kel_attr.h"

#include <cmath>
#include <unordered_map>
#include <vector>

using namespace kelpatch;

// The window layer's cursor, present only in the toolkit build.
static void set_cursor(t_object* view, t_object* box, long code) {
    if (auto set = patcher_hooks()->set_cursor) set(view, box, code);
}

// The record lives beside its box, not inside it: records() leads from the box to it, jboxview_new
// makes it at first need and jbox_free_jboxview ends it. The list of views is held by pointer
// because object_alloc hands back plain memory in which no C++ constructor has run, so
// jboxview_new creates the vector and jboxview_free deletes it.
struct _jboxview {
    t_object ob;
    t_jbox* box;
    // The box's own two flags as they stood when the record was made;
    // jboxview_viewvisibilitychanged writes them back to the box when the view is hidden.
    char growboth, drawinlast;
    char viewvisibility;
    std::vector<std::pair<t_object*, t_object*>>* views;   // parent view, contained view
    // Added to the position of the contents: an offset of 10, 0 shows them ten to the right. The
    // hit test therefore subtracts it to turn a point in the box into a point in the inner
    // patcher.
    double offset[2];
    // Set from an accepted mouse down until the mouse up. Meanwhile last holds the pointer
    // position of the latest event, so that a drag adds up differences between events.
    char dragging;
    double last[2];
    char lockeddragscroll, clickthrough, enablehscroll, enablevscroll, bgmode, border;
    double sizes[8];   // shown: patching w h, presentation w h; then the same hidden; -1 unset
};

namespace {

t_class* s_boxview_class = nullptr;

t_symbol* sym(const char* s) { return gensym(s); }

// The map does not own the records: erasing an entry leaves the record alive, so whoever erases
// one must also free it.
std::unordered_map<t_jbox*, t_jboxview*>& records() {
    static std::unordered_map<t_jbox*, t_jboxview*> m;
    return m;
}

// The box's own method first (box classes answer for themselves), then its object's.
method find_method(t_jbox* b, t_symbol* s, t_object** receiver) {
    if (method m = zgetfn((t_object*)b, s)) {
        *receiver = (t_object*)b;
        return m;
    }
    // A box with nothing installed can have itself as its object; that counts as no object, since
    // its methods were searched above. The caller must call the method on the receiver written
    // here, because the method may belong to the object and not to the box.
    t_object* o = b->object && b->object != (t_object*)b ? b->object : nullptr;
    if (method m = o ? zgetfn(o, s) : nullptr) {
        *receiver = o;
        return m;
    }
    return nullptr;
}

// Calls the method with its receiver as sole argument and reads the pointer-sized result as a
// number. No answer counts as 0, so a box class takes part in a feature such as candisplayview by
// having the method.
long ask_long(t_jbox* b, const char* sel) {
    t_object* r = nullptr;
    method m = find_method(b, sym(sel), &r);
    return m ? (long)(t_atom_long)((void* (*)(t_object*))m)(r) : 0;
}

// The call goes through a pointer type that names two doubles, so they travel as doubles. A null
// view, or one without updateoffset, is passed over.
void send_offset(t_object* cv, const double* off) {
    static t_symbol* const updateoffset = gensym("updateoffset");
    if (method m = cv ? zgetfn(cv, updateoffset) : nullptr) ((void* (*)(t_object*, double, double))m)(cv, off[0], off[1]);
}

// There is at most one entry for a parent view, because jboxview_internal_newpatcherview searches
// here before it makes one. An unknown parent gives null.
t_object* contained_for(t_jboxview* x, t_object* parent) {
    for (auto& [p, cv] : *x->views)
        if (p == parent) return cv;
    return nullptr;
}

// The record attached itself to the parent view when the contained view was made, so the sender is
// that parent and leads to the matching contained view. A sender with no entry in the list is
// ignored.
void* jboxview_notify(t_jboxview* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    static t_symbol* const attr_modified = gensym("attr_modified");
    if (msg != attr_modified || !data) return nullptr;
    t_object* cv = contained_for(x, (t_object*)sender);
    if (!cv) return nullptr;
    t_symbol* name = (t_symbol*)object_method((t_object*)data, sym("getname"));
    if (name == sym("zoomfactor")) {
        object_attr_setfloat(cv, name, object_attr_getfloat(sender, name));
        for (auto& [p, v] : *x->views) send_offset(v, x->offset);
    } else if (name == sym("presentation")) {
        t_object* r = nullptr;
        if (method m = find_method(x->box, sym("notify_presentation"), &r))
            ((void* (*)(t_object*, long, t_object*))m)(r, (long)object_attr_getlong(sender, name), cv);
    }
    return nullptr;
}

// The order matters: the holder is asked for while the view still exists and is released, the
// record stops listening to the parent, and the view is freed last. Callers take the pair out of
// the list beforehand, so that no lookup can return a view that is going away.
void free_contained(t_jboxview* x, t_object* parent, t_object* cv) {
    t_object* holder = nullptr;
    static t_symbol* const getholder = gensym("getholder");
    if (zgetfn(cv, getholder)) object_method(cv, getholder, &holder);
    if (holder) object_method(holder, sym("release"));
    object_detach_byptr(x, parent);
    object_free(cv);
}

void* jboxview_free(t_jboxview* x) {
    if (x->views) {
        // The list is moved out and the member emptied before the first view is freed, so a call
        // that comes back meanwhile finds no contained view. The clear is needed because a
        // moved-from vector is not promised to be empty.
        auto views = std::move(*x->views);
        x->views->clear();
        for (auto& [p, cv] : views) free_contained(x, p, cv);
        delete x->views;
        x->views = nullptr;
    }
    return nullptr;
}

// With make set, even reading an attribute creates the record, so settings can be stored before a
// view is ever shown. The result can still be null when the allocation fails, which is why the
// accessors test it.
t_jboxview* record_of(t_object* box, bool make) {
    t_jbox* b = (t_jbox*)box;
    t_jboxview* x = jbox_get_jboxview(b);
    return x || !make ? x : jbox_init_jboxview(b);
}

// ---- the eight attributes ----

using Field = char _jboxview::*;

template <Field F>
t_kel_err flag_get(t_object* box, t_attr*, long* ac, t_atom** av) {
    t_jboxview* x = record_of(box, true);
    return attr_put_long(ac, av, x ? x->*F : 0);
}
// Non-zero numbers are stored as 1. Nothing but the field changes: contained views that already
// exist get new scrollbar flags when jboxview_updatescrollbars runs.
template <Field F>
t_kel_err flag_set(t_object* box, t_attr*, long ac, t_atom* av) {
    t_jboxview* x = record_of(box, true);
    if (!x || ac < 1 || !av) return -1;
    x->*F = atom_getlong(av) != 0;
    return 0;
}
t_kel_err bgmode_set(t_object* box, t_attr*, long ac, t_atom* av) {
    t_jboxview* x = record_of(box, true);
    if (!x || ac < 1 || !av) return -1;
    t_atom_long v = atom_getlong(av);
    // Limited to the three modes while still a wide integer: -1 becomes 0 and 5 becomes 2. Casting
    // to char first would let 256 wrap round to 0.
    x->bgmode = (char)(v < 0 ? 0 : v > 2 ? 2 : v);
    return 0;
}
t_kel_err visibility_set(t_object* box, t_attr*, long ac, t_atom* av) {
    t_jboxview* x = record_of(box, true);
    if (!x || ac < 1 || !av) return -1;
    char v = atom_getlong(av) != 0;
    // Setting the same value again leaves the enabled state of the attributes alone. The box's
    // size is not touched here either; jboxview_viewvisibilitychanged swaps it, going by the flag
    // stored below.
    if (v == x->viewvisibility) return 0;
    x->viewvisibility = v;
    jboxview_enable_containedviewattrs(x->box, v);
    return 0;
}
t_kel_err offset_get(t_object* box, t_attr*, long* ac, t_atom** av) {
    t_jboxview* x = record_of(box, true);
    return attr_put_doubles(ac, av, {x ? x->offset[0] : 0.0, x ? x->offset[1] : 0.0});
}
// Exactly two numbers; anything else leaves the offset as it was.
t_kel_err offset_set(t_object* box, t_attr*, long ac, t_atom* av) {
    t_jboxview* x = record_of(box, true);
    if (!x || ac != 2 || !av) return -1;
    // Both atoms are checked before either is stored, so a number followed by a symbol cannot
    // change half of the offset.
    for (long i = 0; i < 2; i++)
        if (av[i].a_type != A_LONG && av[i].a_type != A_FLOAT) return -1;
    x->offset[0] = atom_getfloat(av), x->offset[1] = atom_getfloat(av + 1);
    for (auto& [p, cv] : *x->views) send_offset(cv, x->offset);
    return 0;
}

// Enabling, saving, caching and restoring walk this list, so a new setting has to be added here as
// well as in jboxview_add_containedviewattrs.
const char* const kAttrNames[] = {"viewvisibility", "offset",        "lockeddragscroll", "clickthrough",
                                  "enablehscroll",  "enablevscroll", "bgmode",           "border"};
constexpr size_t kAttrCount = sizeof kAttrNames / sizeof kAttrNames[0];

// The names as symbols, made once: every box made from a file looks all eight up.
const std::array<t_symbol*, kAttrCount>& attr_syms() {
    static const std::array<t_symbol*, kAttrCount> syms = [] {
        std::array<t_symbol*, kAttrCount> a{};
        for (size_t i = 0; i < kAttrCount; ++i) a[i] = gensym(kAttrNames[i]);
        return a;
    }();
    return syms;
}

void set_rect_size(t_jbox* b, t_symbol* which, double w, double h) {
    t_rect r{0, 0, 0, 0};
    // Without this return a failed read would write back a rectangle at 0, 0 and move the box.
    if (jbox_get_rect_for_sym(b, which, &r) != 0) return;
    r.width = w, r.height = h;   // the position stays
    jbox_set_rect_for_sym(b, which, &r);
}

// One setting of the box's record, 0 for a box without one.
template <Field F> long field_of(t_jbox* b) {
    t_jboxview* r = jbox_get_jboxview(b);
    return r ? r->*F : 0;
}

} // namespace

extern "C" {

KEL_API void jboxview_init(void) {
    // jboxview_new calls this before it allocates, so the class is made by the first record and
    // kept. It has no constructor function because jboxview_new fills in the fields itself.
    if (s_boxview_class) return;
    t_class* c = class_new("jboxview", nullptr, KEL_METHOD(jboxview_free), (long)sizeof(t_jboxview), nullptr, 0);
    class_addmethod(c, KEL_METHOD(jboxview_notify), "notify", A_CANT, 0);
    class_register(names().nobox, c);
    s_boxview_class = c;
}

// The flag decides the default that is declared for the attribute. The value a record starts with
// comes from the box's defaultvisibility method, asked in jboxview_new, so a box class has to keep
// the two in agreement.
KEL_API void jboxview_add_containedviewattrs(t_class* c, long defaultvisibility) {
    if (!c) return;
    auto add = [&](const char* name, const char* type, method get, method set, const char* label, const char* category,
                   const char* style, const char* def) {
        class_addattr(c, attribute_new(name, gensym(type), 0, get, set));
        class_attr_addattr_parse(c, name, "save", gensym("long"), 0, "1");
        if (label) class_attr_addattr_format(c, name, "label", gensym("symbol"), 0, "s", gensym(label));
        class_attr_addattr_parse(c, name, "category", gensym("symbol"), 0, category);
        if (style) class_attr_addattr_parse(c, name, "style", gensym("symbol"), 0, style);
        class_attr_addattr_parse(c, name, "default", gensym(type), 0, def);
    };
    using M = method;
    add("viewvisibility", "char", M(flag_get<&_jboxview::viewvisibility>), M(visibility_set), "Show View in Patcher",
        "Appearance", "onoff", defaultvisibility ? "1" : "0");
    add("offset", "float64", M(offset_get), M(offset_set), "Offset", "Appearance", nullptr, "0. 0.");
    add("clickthrough", "char", M(flag_get<&_jboxview::clickthrough>), M(flag_set<&_jboxview::clickthrough>),
        "Click-through", "Behavior", "onoff", "0");
    add("lockeddragscroll", "char", M(flag_get<&_jboxview::lockeddragscroll>), M(flag_set<&_jboxview::lockeddragscroll>),
        "Enable Drag-Scrolling when Locked", "Behavior", "onoff", "0");
    add("enablehscroll", "char", M(flag_get<&_jboxview::enablehscroll>), M(flag_set<&_jboxview::enablehscroll>),
        "Enable Horizontal Scrollbar", "Behavior", "onoff", "0");
    add("enablevscroll", "char", M(flag_get<&_jboxview::enablevscroll>), M(flag_set<&_jboxview::enablevscroll>),
        "Enable Vertical Scrollbar", "Behavior", "onoff", "0");
    add("bgmode", "char", M(flag_get<&_jboxview::bgmode>), M(bgmode_set), "Background Mode", "Appearance", "enumindex",
        "0");
    // Three names in index order, 0 to 2, the range bgmode_set keeps to. The inner quotes hold the
    // names with spaces together.
    class_attr_addattr_parse(c, "bgmode", "enumvals", gensym("atom"), 0,
                             "Transparent \"Patcher Background Color\" \"Override Background Color\"");
    add("border", "char", M(flag_get<&_jboxview::border>), M(flag_set<&_jboxview::border>), "Border", "Appearance",
        "onoff", "0");
}

KEL_API t_jboxview* jbox_get_jboxview(t_jbox* b) {
    auto it = b ? records().find(b) : records().end();
    return it == records().end() ? nullptr : it->second;
}

static t_jboxview* jboxview_new(t_jbox* b);

KEL_API t_jboxview* jbox_init_jboxview(t_jbox* b) {
    if (!b) return nullptr;
    // A second record would replace the first in the map and strand its contained views, so an
    // existing one is returned.
    if (t_jboxview* x = jbox_get_jboxview(b)) return x;
    return jboxview_new(b);
}

static t_jboxview* jboxview_new(t_jbox* b) {
    jboxview_init();
    auto* x = (t_jboxview*)object_alloc(s_boxview_class);
    if (!x) return nullptr;
    x->box = b;
    x->growboth = b->growboth, x->drawinlast = b->drawinlast;
    x->views = new std::vector<std::pair<t_object*, t_object*>>();
    x->offset[0] = x->offset[1] = 0;
    x->dragging = 0;
    x->lockeddragscroll = x->clickthrough = x->enablehscroll = x->enablevscroll = x->border = 0;
    x->bgmode = ask_long(b, "isbkldtilde") ? 1 : 0;
    // -1 marks a size as unset. 0 cannot serve for that, because a hidden box may really be 0
    // high.
    for (double& s : x->sizes) s = -1;
    // Entered before the question about defaultvisibility, so a lookup made while the box answers
    // finds this record.
    records()[b] = x;
    x->viewvisibility = ask_long(b, "defaultvisibility") != 0;
    return x;
}

KEL_API void jbox_free_jboxview(t_jbox* b) {
    t_jboxview* x = jbox_get_jboxview(b);
    if (!x) return;
    // Out of the map first: a lookup made while the views are being freed gets no record instead
    // of a dying one.
    records().erase(b);
    object_free(x);
}

// Besides answering, this makes the record. A caller that gets 1 can use jbox_get_jboxview without
// a null test, as jboxview_display_containingview does.
KEL_API long jboxview_can_display_containingview(t_jbox* b) {
    if (!b || !ask_long(b, "candisplayview")) return 0;
    return jbox_init_jboxview(b) != nullptr;
}

KEL_API long jboxview_display_containingview(t_jbox* b) {
    if (!jboxview_can_display_containingview(b)) return 0;
    return jbox_get_jboxview(b)->viewvisibility;
}

KEL_API void jboxview_enable_containedviewattrs(t_jbox* b, long flag) {
    if (!b) return;
    for (t_symbol* n : attr_syms()) object_attr_setdisabled(b, n, flag ? 0 : 1);
    // Enabled whatever the flag says: with this one disabled too, a hidden view could not be
    // switched on again through its attribute.
    object_attr_setdisabled(b, ps_viewvisibility, 0);
}

KEL_API t_object* jboxview_find_containedview(t_jbox* b, t_object* parentview) {
    t_jboxview* x = jbox_get_jboxview(b);
    return x ? contained_for(x, parentview) : nullptr;
}

KEL_API long jboxview_count(t_jbox* b) {
    t_jboxview* x = jbox_get_jboxview(b);
    return x ? (long)x->views->size() : 0;
}

// Makes the contained view for one parent view or refreshes the one already there, so it may be
// called repeatedly. It returns 1 once a view is in place. If the box supplies none, the result of
// its bfixwidth method is returned, or 0 when it has no such method.
KEL_API long jboxview_internal_newpatcherview(t_jbox* b, t_object* parentview) {
    if (!b || !parentview || !jboxview_display_containingview(b)) return 0;
    t_jboxview* x = jbox_get_jboxview(b);
    t_object* cv = contained_for(x, parentview);
    bool fresh = false;
    if (!cv) {
        t_object* r = nullptr;
        if (method m = find_method(b, sym("getboxview"), &r)) cv = ((t_object * (*)(t_object*, t_object*)) m)(r, parentview);
        if (!cv) {
            if (method f = find_method(b, sym("bfixwidth"), &r)) return (long)(t_atom_long)((void* (*)(t_object*))f)(r);
            return 0;
        }
        // From here on the parent's attribute changes reach jboxview_notify. Attaching for new
        // views alone keeps it paired with the single detach in free_contained.
        object_attach_byptr(x, parentview);
        fresh = true;
    }
    static t_symbol* const zoomfactor = gensym("zoomfactor");
    double zoom = object_attr_get(parentview, zoomfactor) ? object_attr_getfloat(parentview, zoomfactor) : 1.0;
    object_attr_setchar(cv, sym("locked"), 1);
    object_attr_setchar(cv, sym("enablehscroll"), x->enablehscroll);
    object_attr_setchar(cv, sym("enablevscroll"), x->enablevscroll);
    if (object_attr_get(cv, zoomfactor)) object_attr_setfloat(cv, zoomfactor, zoom);
    // Listed after its first settings are made; until then a notification from the parent finds no
    // pair and does nothing.
    if (fresh) x->views->emplace_back(parentview, cv);
    void* component = nullptr;
    static t_symbol* const patchercomponent = gensym("patchercomponent");
    if (zgetfn(cv, patchercomponent)) object_method(cv, patchercomponent, &component);
    static t_symbol* const setcontained = gensym("setcontainedcomponent");
    if (component && zgetfn(parentview, setcontained)) object_method(parentview, setcontained, b, component);
    send_offset(cv, x->offset);
    t_object* r = nullptr;
    // Tells the box the parent's present state at once; later changes arrive through
    // jboxview_notify.
    if (method m = find_method(b, sym("notify_presentation"), &r)) {
        static t_symbol* const presentation = gensym("presentation");
        long pres = object_attr_get(parentview, presentation) ? (long)object_attr_getlong(parentview, presentation) : 0;
        ((void* (*)(t_object*, long, t_object*))m)(r, pres, cv);
    }
    static t_symbol* const vis = gensym("vis");
    if (zgetfn(cv, vis)) object_method(cv, vis);
    if (object_attr_get(cv, sym("patcher"))) jboxview_updatescrollbars(b);
    return 1;
}

KEL_API void jboxview_freepatcherview(t_jbox* b, t_object* parentview) {
    t_jboxview* x = jbox_get_jboxview(b);
    if (!x) return;
    for (auto it = x->views->begin(); it != x->views->end(); ++it) {
        if (it->first != parentview) continue;
        t_object* cv = it->second;
        // The erase makes the iterator invalid, so the view was copied out above and the loop is
        // left by the return below.
        x->views->erase(it);
        free_contained(x, parentview, cv);
        return;
    }
}

// Works from the end of the list. Each round removes one entry, which is what ends the loop.
KEL_API void jboxview_freeallpatcherviews(t_jbox* b) {
    t_jboxview* x = jbox_get_jboxview(b);
    if (!x) return;
    while (!x->views->empty()) jboxview_freepatcherview(b, x->views->back().first);
}

KEL_API long jboxview_hittest(t_jbox* b, t_object* parentview, long* hit, t_jbox** box, t_jpatchline** line, double x,
                              double y) {
    if (hit) *hit = 0;
    if (box) *box = nullptr;
    if (line) *line = nullptr;
    long last = 0;
    // Through nested boxes that show views themselves, each with its own offset; bounded.
    for (int depth = 0; b && depth < JPATCHER_MAX_DEPTH; depth++) {
        t_jboxview* r = jbox_get_jboxview(b);
        t_object* cv = r ? contained_for(r, parentview) : nullptr;
        if (!cv) break;
        // The point comes in relative to the box. With an offset of 10, 5 the point 50, 40 becomes
        // 40, 35 in the inner patcher.
        x -= r->offset[0], y -= r->offset[1];
        t_object* po = nullptr;
        static t_symbol* const patcher = gensym("patcher");
        long ac = 0;
        t_atom* av = nullptr;
        if (object_attr_getvalueof(cv, patcher, &ac, &av) == 0 && ac > 0 && av[0].a_type == A_OBJ) po = av[0].a_w.w_obj;
        if (av) sysmem_freeptr(av);
        if (!po || !jpatcher_is_patcher(po)) break;
        long part = 0, index = 0;
        t_jbox* found = nullptr;
        jpatcher_hittest((t_jpatcher*)po, cv, &part, &found, &index, x, y);
        last = part;
        if (hit) *hit = part;
        if (box) *box = found;
        // The search ends here with the results of this level, so the caller gets the innermost
        // box that could be reached.
        if (!found || !jbox_get_jboxview(found)) break;
        // Now relative to the found box, as the next round expects: 40, 35 in a box at 30, 20
        // becomes 10, 15. The current contained view then serves as the parent view.
        x -= found->patching_rect.x, y -= found->patching_rect.y;
        b = found, parentview = cv;
    }
    return last;
}

KEL_API void jboxview_mousedown(t_jbox* b, t_object* parentview, long modifiers, double x, double y) {
    t_jboxview* r = jbox_get_jboxview(b);
    if (!r || !jboxview_can_display_containingview(b) || !contained_for(r, parentview)) return;
    if ((modifiers & 3) != 3) return;   // command and shift together
    static t_symbol* const locked = gensym("locked");
    // A parent view without the attribute counts as unlocked. In a locked one the gesture works
    // only if lockeddragscroll is on.
    bool viewlocked = object_attr_get(parentview, locked) && object_attr_getlong(parentview, locked);
    if (viewlocked && !r->lockeddragscroll) return;
    r->last[0] = x, r->last[1] = y;
    r->dragging = 1;
    set_cursor(parentview, (t_object*)b, 7);
}

KEL_API void jboxview_mousedrag(t_jbox* b, t_object* parentview, double x, double y) {
    t_jboxview* r = jbox_get_jboxview(b);
    if (!r || !r->dragging || !contained_for(r, parentview)) return;
    // The step since the last event is added to the offset: from 0, 0 a move from 100, 100 to 110,
    // 95 gives 10, -5.
    double off[2] = {r->offset[0] + (x - r->last[0]), r->offset[1] + (y - r->last[1])};
    // Set through the attribute and not in the field, so that offset_set sends the new offset to
    // the contained views.
    object_attr_setdouble_array(b, ps_offset, 2, off);
    r->last[0] = x, r->last[1] = y;
    if (auto write = patcher_hooks()->clue_writetext) {
        char headline[128], text[128];
        format_tr(headline, sizeof headline, "Move bpatcher Contents");
        format_tr(text, sizeof text, "X Offset %ld, Y Offset %ld", (long)r->offset[0], (long)r->offset[1]);
        write(0, headline, text);
    }
}

KEL_API void jboxview_mouseup(t_jbox* b, t_object* parentview) {
    t_jboxview* r = jbox_get_jboxview(b);
    if (!r || !r->dragging) return;
    set_cursor(parentview, (t_object*)b, 1);
    r->dragging = 0;
}

KEL_API void jboxview_updatescrollbars(t_jbox* b) {
    t_jboxview* r = jbox_get_jboxview(b);
    if (!r || !jboxview_display_containingview(b)) return;
    for (auto& [p, cv] : *r->views) {
        object_attr_setchar(cv, sym("enablehscroll"), r->enablehscroll);
        object_attr_setchar(cv, sym("enablevscroll"), r->enablevscroll);
    }
}

KEL_API void jboxview_notifybgcolor(t_jbox* b) {
    t_jboxview* r = jbox_get_jboxview(b);
    if (!r || !b->object || !jboxview_display_containingview(b)) return;
    t_object* o = b->object;
    t_jpatcher* p = jpatcher_is_patcher(o) ? (t_jpatcher*)o : (t_jpatcher*)object_method(o, sym("subpatcher"), 0, 0);
    if (p && jpatcher_is_patcher((t_object*)p)) jpatcher_patchernotify(p, sym("redraw"));
    // The colour attribute can be edited in mode 2 alone, the one named Override Background Color.
    object_attr_setdisabled(b, names().bgcolor, r->bgmode == 2 ? 0 : 1);
}

KEL_API void jboxview_clearsizecache(t_jbox* b) {
    t_jboxview* r = jbox_get_jboxview(b);
    if (!r || !b->object || !jboxview_can_display_containingview(b)) return;
    // With all sizes unset, the next showing asks the box for its default size again.
    for (double& s : r->sizes) s = -1;
}

// Swaps the box between two remembered sizes; to be called once after each change of the flag,
// since a repeated call would save the current size on the wrong side. Hiding a 128 by 128 box for
// the first time stores 128, 128 as shown and leaves it 128 by 0. Showing it again stores 128, 0
// as hidden and brings 128 by 128 back.
KEL_API void jboxview_viewvisibilitychanged(t_jbox* b) {
    t_jboxview* r = jbox_get_jboxview(b);
    if (!r) return;
    double* shown = r->sizes;
    double* hidden = r->sizes + 4;
    bool display = jboxview_display_containingview(b) != 0;
    if (display) {
        // Asked just when none of the four sizes is known, so a size kept from an earlier hiding
        // wins over the default.
        if (shown[0] < 0 && shown[1] < 0 && shown[2] < 0 && shown[3] < 0) {
            t_object* o = nullptr;
            if (method m = find_method(b, sym("boxview_getdefaultsize"), &o))
                ((void* (*)(t_object*, double*, double*))m)(o, shown, shown + 2);
        }
        // The current size is saved before the new one is set; the other way round the hidden size
        // would be lost.
        hidden[0] = b->patching_rect.width, hidden[1] = b->patching_rect.height;
        if (shown[0] >= 0 && shown[1] >= 0) set_rect_size(b, ps_patching_rect, shown[0], shown[1]);
        t_rect pr{0, 0, 0, 0};
        jbox_get_rect_for_sym(b, ps_presentation_rect, &pr);
        hidden[2] = pr.width, hidden[3] = pr.height;
        if (shown[2] >= 0 && shown[3] >= 0) set_rect_size(b, ps_presentation_rect, shown[2], shown[3]);
    } else {
        b->growboth = r->growboth, b->drawinlast = r->drawinlast;
        shown[0] = b->patching_rect.width, shown[1] = b->patching_rect.height;
        if (hidden[0] >= 0 && hidden[1] >= 0) set_rect_size(b, ps_patching_rect, hidden[0], hidden[1]);
        else set_rect_size(b, ps_patching_rect, b->patching_rect.width, 0);
        t_rect pr{0, 0, 0, 0};
        jbox_get_rect_for_sym(b, ps_presentation_rect, &pr);
        shown[2] = pr.width, shown[3] = pr.height;
        if (hidden[2] >= 0 && hidden[3] >= 0) set_rect_size(b, ps_presentation_rect, hidden[2], hidden[3]);
        else set_rect_size(b, ps_presentation_rect, pr.width, 0);
    }
    jboxview_enable_containedviewattrs(b, display);
}

KEL_API void jboxview_dictionary_appendattributes(t_jbox* b, t_dictionary* d) {
    if (!b || !d || !jbox_get_jboxview(b)) return;
    for (t_symbol* n : attr_syms()) {
        long ac = 0;
        t_atom* av = nullptr;
        if (object_attr_getvalueof(b, n, &ac, &av) == 0 && ac > 0) dictionary_appendatoms(d, n, ac, av);
        if (av) sysmem_freeptr(av);
    }
}

// A box is made before its record can be: the eight settings of its dictionary wait in the
// box's table until the box is ready and says whether it shows a view.
KEL_API void jboxview_cachejboxviewattributes(t_jbox* b, t_dictionary* d) {
    if (!b || !d) return;
    static t_symbol* const key = gensym("cached_jboxview_attributes");
    t_dictionary* cached = nullptr;
    for (t_symbol* n : attr_syms()) {
        long ac = 0;
        t_atom* av = nullptr;
        if (dictionary_getatoms(d, n, &ac, &av) != 0 || ac < 1) continue;
        // Made at the first setting found, so a dictionary without settings leaves nothing in the
        // box's table.
        if (!cached) cached = dictionary_new();
        dictionary_appendatoms(cached, n, ac, av);
    }
    if (cached) object_obex_store(b, key, (t_object*)cached);
}

KEL_API void jboxview_restorejboxviewattributes(t_jbox* b) {
    static t_symbol* const key = gensym("cached_jboxview_attributes");
    t_object* cached = nullptr;
    if (!b || object_obex_lookup(b, key, &cached) != 0 || !cached) return;
    object_obex_chuck(b, key);   // out of the table without freeing; freed below
    // Without a record the cached values are dropped, because setting them would make one for a
    // box that shows no view.
    if (jbox_get_jboxview(b))
        for (t_symbol* n : attr_syms()) {
            long ac = 0;
            t_atom* av = nullptr;
            if (dictionary_getatoms((t_dictionary*)cached, n, &ac, &av) == 0 && ac > 0)
                object_attr_setvalueof(b, n, ac, av);
        }
    object_free(cached);
    // The restored values may have changed the visibility, so the enabled state is brought into
    // line last.
    if (t_jboxview* x = jbox_get_jboxview(b)) jboxview_enable_containedviewattrs(b, x->viewvisibility);
}

KEL_API void jboxview_getoffset(t_jbox* b, double* x, double* y) {
    t_jboxview* r = jbox_get_jboxview(b);
    if (x) *x = r ? r->offset[0] : 0;
    if (y) *y = r ? r->offset[1] : 0;
}
KEL_API long jboxview_get_lockeddragscroll(t_jbox* b) { return field_of<&_jboxview::lockeddragscroll>(b); }
KEL_API long jboxview_get_dragging(t_jbox* b) { return field_of<&_jboxview::dragging>(b); }
KEL_API long jboxview_get_bgmode(t_jbox* b) { return field_of<&_jboxview::bgmode>(b); }
KEL_API long jboxview_get_border(t_jbox* b) { return field_of<&_jboxview::border>(b); }
KEL_API long jboxview_get_clickthrough(t_jbox* b) { return field_of<&_jboxview::clickthrough>(b); }

} // extern "C"
