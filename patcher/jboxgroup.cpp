// Box groups: several boxes of one patcher bound together, kept in the patcher's group
// list, attached to their members (a freed box leaves its groups), renumbered after
// deletions, and read and written as the document's "boxgroups".
#include "patcher/kel_controller.h"
#include "patcher/patcher_impl.h"

#include "data/atomarray.h"
#include "data/linklist.h"

#include <algorithm>
#include <vector>

using namespace kelpatch;

// Each group is made by one constructor, which attaches it to its member boxes; only the patcher
// path then files it in a linklist stored on the patcher and gives it an index from its place
// there. From then on notifications drive it: a freed box drops out, and a change of selection,
// lock or presentation in a view refreshes that view's outline. Queries and edits start from a
// snapshot of the patcher's list, and the undoable ones go through the patcher's controller. A
// separate log, open between its begin and end calls, records groups as they are made. The class
// must be initialised before a group can exist.
struct _jboxgroup {
    t_object ob;
    // Position in the patcher's list counted from 1, or 0 while the group is in no list.
    long index;
    long made;
    // Null until the group is filed in a patcher; outlines are not drawn and freeing bypasses the
    // list while it is null.
    t_jpatcher* patcher;
    std::vector<t_jbox*>* boxes;         // not owned; the group listens to each
    std::vector<t_object*>* components;  // outline components of the views showing it
};

namespace {

// Doubles as the "initialised" flag: jboxgroup_new returns null until jboxgroup_initclass has set
// it.
t_class* s_group_class = nullptr;
t_linklist* s_log = nullptr;   // groups made while the log is on (not owned)

t_symbol* listkey() {
    static t_symbol* const s = gensym("##jboxgrouplist##");
    return s;
}

// With make false a patcher that never had groups stays without a list, so plain queries leave no
// trace on it.
t_linklist* group_list(t_jpatcher* p, bool make) {
    if (!p) return nullptr;
    t_object* found = nullptr;
    if (object_obex_lookup(p, listkey(), &found) == 0 && found) return (t_linklist*)found;
    if (!make) return nullptr;
    t_linklist* list = linklist_new();
    if (!list) return nullptr;
    object_obex_store(p, listkey(), (t_object*)list);
    return list;
}

// Returns a copy of the pointers, so callers may loop over it while groups are added to or removed
// from the list. The pointers themselves are not kept alive: a group freed during the loop must
// not be touched again.
std::vector<t_jboxgroup*> groups_of(t_jpatcher* p) {
    std::vector<t_jboxgroup*> out;
    t_linklist* list = group_list(p, false);
    if (!list) return out;
    long n = (long)linklist_getsize(list);
    for (long i = 0; i < n; i++) out.push_back((t_jboxgroup*)linklist_getindex(list, i));
    return out;
}

bool has(const t_jboxgroup* g, t_jbox* b) { return std::find(g->boxes->begin(), g->boxes->end(), b) != g->boxes->end(); }

// Hands out a new array that the caller releases with sysmem_freeptr. An empty set gives 0 with a
// null array and a zero count, and a null count or atoms argument makes the call do nothing and
// still return 0.
t_kel_err give_boxes(const std::vector<t_jbox*>& boxes, long* count, t_atom** atoms) {
    if (!count || !atoms) return 0;
    *count = 0;
    *atoms = nullptr;
    if (boxes.empty()) return 0;
    *atoms = (t_atom*)sysmem_newptr((long)(sizeof(t_atom) * boxes.size()));
    if (!*atoms) return -1;
    for (size_t i = 0; i < boxes.size(); i++) atom_setobj(*atoms + i, boxes[i]);
    *count = (long)boxes.size();
    return 0;
}

// Atoms that hold no object become null, which jboxgroup_appendbox refuses and has() never finds,
// so callers can pass mixed atom lists.
t_jbox* atom_box(const t_atom& a) { return a.a_type == A_OBJ ? (t_jbox*)a.a_w.w_obj : nullptr; }

void* group_new(t_symbol*, long ac, t_atom* av) {
    auto* g = (t_jboxgroup*)object_alloc(s_group_class);
    if (!g) return nullptr;
    g->index = 0;
    g->made = 0;
    g->patcher = nullptr;
    g->boxes = new std::vector<t_jbox*>();
    g->components = new std::vector<t_object*>();
    // Both vectors must exist by now, since appending searches the members first. Nulls and
    // duplicates are skipped there: atoms a, a, b give a group of two.
    for (long i = 0; i < ac; i++) jboxgroup_appendbox(g, atom_box(av[i]));
    if (s_log) linklist_append(s_log, g);
    return g;
}

void group_free(t_jboxgroup* g) {
    for (t_jbox* b : *g->boxes) object_detach_byptr(g, b);
    delete g->boxes;
    std::vector<t_object*> outlines;
    // Emptying the group's list before freeing the outlines means a "free" notice from one of them
    // finds no entry in drop_outline and returns, instead of freeing it again or changing the
    // vector under the loop.
    outlines.swap(*g->components);
    for (t_object* c : outlines) {
        if (auto* view = (t_object*)object_method(c, gensym("getview"))) object_detach_byptr(g, view);
        object_free(c);
    }
    delete g->components;
    // Takes the group out of the log without freeing it, so an open log never keeps a pointer to a
    // group that is gone.
    if (s_log) linklist_chuckobject(s_log, g);
}

// The outline shown in that view, or null.
t_object* outline_for(t_jboxgroup* g, t_object* view) {
    for (t_object* w : *g->components)
        if ((t_object*)object_method(w, gensym("getview")) == view) return w;
    return nullptr;
}

void drop_outline(t_jboxgroup* g, t_object* w) {
    auto& v = *g->components;
    auto it = std::find(v.begin(), v.end(), w);
    if (it == v.end()) return;
    // Erased before it is freed, so that a notice sent during the free finds nothing and the call
    // does not repeat itself.
    v.erase(it);
    object_free(w);
}

// A view without a "locked" attribute counts as unlocked.
bool view_is_locked(t_object* view) {
    return object_attr_get(view, gensym("locked")) && object_attr_getlong(view, gensym("locked")) != 0;
}

// Whether any member is among the view's selected boxes.
bool selected_in(t_jboxgroup* g, t_object* view) {
    static t_symbol* const selected = gensym("selectedboxes");
    long n = 0;
    t_atom* av = nullptr;
    bool any = false;
    if (object_attr_get(view, selected) && object_attr_getvalueof(view, selected, &n, &av) == 0)
        for (long i = 0; i < n && !any; i++) any = av[i].a_type == A_OBJ && has(g, (t_jbox*)av[i].a_w.w_obj);
    // The array belongs to this function once the attribute is read, so it is released whether or
    // not the read succeeded.
    if (av) sysmem_freeptr(av);
    return any;
}

// Hears both boxes and views. On "free" the sender is looked up among the members first and then
// among the views that have an outline.
void* group_notify(t_jboxgroup* g, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    if (msg == gensym("free") && sender) {
        auto it = std::find(g->boxes->begin(), g->boxes->end(), (t_jbox*)sender);
        if (it != g->boxes->end()) {
            object_detach_byptr(g, sender);
            // Only the member goes; the group stays in the list even with one or no box left. This
            // is why the query and saving code tests for empty groups.
            g->boxes->erase(it);
        } else if (t_object* w = outline_for(g, (t_object*)sender)) {
            drop_outline(g, w);   // a view going away takes its outline
        }
        return nullptr;
    }
    if (msg != gensym("attr_modified") || !sender || !data) return nullptr;
    t_symbol* name = (t_symbol*)object_method((t_object*)data, gensym("getname"));
    auto* view = (t_object*)sender;
    // Looked up before any refresh, so here it tells only whether an outline already existed. A
    // lock change is ignored for a view that has none.
    t_object* w = outline_for(g, view);
    if (name == gensym("selectedboxes")) {
        bool on = selected_in(g, view);
        if (on) jboxgroup_show(g, view);
        // Looked up afresh because jboxgroup_show may just have made the outline. When no member
        // is selected nothing is created, and an existing outline is only marked unselected.
        if (t_object* now = outline_for(g, view)) object_method(now, gensym("setselected"), (void*)(intptr_t)(on ? 1 : 0));
    } else if (name == gensym("locked") && w) {
        if (view_is_locked(view)) object_method(w, gensym("hidecomponent"));
        else jboxgroup_show(g, view);
    } else if (name == gensym("presentation")) {
        jboxgroup_show(g, view);
    }
    return nullptr;
}

// An outline whose view went first: the group drops (and frees) its record.
void* group_componentnotify(t_jboxgroup* g, t_symbol* msg, t_object* component) {
    if (msg == gensym("free")) drop_outline(g, component);
    return nullptr;
}

void* group_getindex(t_jboxgroup* g) { return (void*)(intptr_t)g->index; }

void* group_getboxes(t_jboxgroup* g, long* count, t_atom** atoms) {
    give_boxes(*g->boxes, count, atoms);
    return nullptr;
}

// Closes the gaps left by deletions: with groups 1, 2 and 3, freeing the second turns index 3 into
// 2.
void renumber(t_jpatcher* p) {
    long i = 1;
    for (t_jboxgroup* g : groups_of(p)) g->index = i++;
}

} // namespace

// ---- making, extending and reducing groups ----

KEL_API t_jboxgroup* jboxgroup_new(t_symbol* s, long count, t_atom* boxes) {
    if (!s_group_class) return nullptr;
    return (t_jboxgroup*)group_new(s, count, boxes);
}

// Makes a group and files it in the patcher. Given a view, the group is shown and marked selected
// in that view only; without one it is shown in each of the patcher's views.
KEL_API t_kel_err jboxgroup_newforpatcherview(t_object* view, t_jpatcher* p, long count, t_atom* boxes) {
    if (!p || !boxes || count <= 0) return -1;
    t_jboxgroup* g = jboxgroup_new(nullptr, count, boxes);
    if (!g) return -1;
    t_linklist* list = group_list(p, true);
    if (!list) {
        // Not yet in a list, so it has to be freed directly; that also removes it from the log.
        object_free(g);
        return -1;
    }
    linklist_append(list, g);
    // Must be set before jboxgroup_show, which makes no outline for a group without a patcher.
    g->patcher = p;
    g->made = 1;
    // The group was just appended, so the list size is its place: the third group gets 3.
    g->index = (long)linklist_getsize(list);
    if (view) {
        jboxgroup_show(g, view);
        if (t_object* w = outline_for(g, view)) object_method(w, gensym("setselected"), (void*)1);
    } else {
        for (long i = 0; t_object* v = jpatcher_getnthview(p, i); i++) jboxgroup_show(g, v);
    }
    return 0;
}

KEL_API void jboxgroup_appendbox(t_jboxgroup* g, t_jbox* b) {
    if (!g || !b || has(g, b)) return;
    g->boxes->push_back(b);
    object_attach_byptr_register(g, b, names().boxns);
}

// Returns 1 when the removal also freed the group, after which g must not be used, and 0
// otherwise. A group of two that loses one box has size 1 and is freed; a group of three stays
// with two.
KEL_API long jboxgroup_removebox(t_jboxgroup* g, t_jbox* b, t_object* view) {
    if (!g || !b || !has(g, b)) return 0;
    object_detach_byptr(g, b);
    g->boxes->erase(std::find(g->boxes->begin(), g->boxes->end(), b));
    if (g->boxes->size() <= 1) {
        // A filed group must go through the patcher so that it leaves the list and the rest are
        // renumbered; one that was never filed is freed directly.
        if (g->patcher) jpatcher_freegroup(g->patcher, g);
        else object_free(g);
        return 1;
    }
    if (view) jboxgroup_show(g, view);
    return 0;
}

KEL_API void jpatcher_freegroup(t_jpatcher* p, t_jboxgroup* g) {
    t_linklist* list = group_list(p, false);
    if (!list || !g) return;
    linklist_deleteobject(list, g);   // the list owns its groups
    renumber(p);
}

// ---- questions ----

KEL_API t_kel_err jboxgroup_boxes_forbox(t_jbox* b, long* count, t_atom** atoms) {
    if (!b || !b->patcher) return -1;
    std::vector<t_jboxgroup*> gs = groups_of(b->patcher);
    // Searched from the end, so a box in several groups reports the one added last. Null outputs
    // turn the call into a plain membership test, as jboxgroup_boxisgrouped uses it.
    for (auto it = gs.rbegin(); it != gs.rend(); ++it)
        if (has(*it, b)) return count && atoms ? give_boxes(*(*it)->boxes, count, atoms) : 0;
    return -1;
}

KEL_API t_kel_err jboxgroup_boxes_forgroup(t_jboxgroup* g, long* count, t_atom** atoms) {
    if (!g || g->boxes->empty()) return -1;
    return give_boxes(*g->boxes, count, atoms);
}

KEL_API long jboxgroup_boxisgrouped(t_jbox* b) { return jboxgroup_boxes_forbox(b, nullptr, nullptr) == 0 ? 1 : 0; }

KEL_API long jboxgroup_getindex(t_jboxgroup* g) { return g ? g->index : 0; }

// The array is the caller's to free, the groups in it are not. With a null out it only counts; if
// the array cannot be allocated it reports 0, so the count never exceeds what was handed over.
KEL_API long jpatcher_getgroups(t_jpatcher* p, t_jboxgroup*** out) {
    std::vector<t_jboxgroup*> gs = groups_of(p);
    if (out) {
        *out = nullptr;
        if (!gs.empty()) {
            *out = (t_jboxgroup**)sysmem_newptr((long)(sizeof(t_jboxgroup*) * gs.size()));
            if (!*out) return 0;
            std::copy(gs.begin(), gs.end(), *out);
        }
    }
    return (long)gs.size();
}

// ---- groups of a view's boxes ----

namespace {

// Null when the view is null, has no "patcher" attribute or holds something that is not a patcher.
// The list helpers then see no groups.
t_jpatcher* view_patcher(t_object* view) {
    static t_symbol* const patcher = gensym("patcher");
    if (!view || !object_attr_get(view, patcher)) return nullptr;
    t_object* p = (t_object*)object_attr_getobj(view, patcher);
    return p && jpatcher_is_patcher(p) ? (t_jpatcher*)p : nullptr;
}

// Groups touching any of the boxes, last to first, each once.
std::vector<t_jboxgroup*> touching(t_jpatcher* p, long count, t_atom* boxes) {
    std::vector<t_jboxgroup*> out;
    std::vector<t_jboxgroup*> gs = groups_of(p);
    for (auto it = gs.rbegin(); it != gs.rend(); ++it)
        for (long i = 0; i < count; i++)
            if (has(*it, atom_box(boxes[i]))) {
                out.push_back(*it);
                break;
            }
    return out;
}

} // namespace

KEL_API t_kel_err patcherview_creategroup_withboxes(t_object* view, long count, t_atom* boxes) {
    return jboxgroup_newforpatcherview(view, view_patcher(view), count, boxes);
}

KEL_API t_linklist* patcherview_getgroupsforboxes(t_object* view, long count, t_atom* boxes) {
    std::vector<t_jboxgroup*> gs = touching(view_patcher(view), count, boxes);
    if (gs.empty()) return nullptr;
    t_linklist* list = linklist_new();
    if (!list) return nullptr;
    // Marks the list as holding references, so freeing it leaves the groups alive.
    linklist_flags(list, OBJ_FLAG_REF);
    for (t_jboxgroup* g : gs) linklist_append(list, g);
    return list;
}

// Calls fn for each pairing of group and box, not just for members, so fn has to test membership
// itself and accept a null box. A nonzero result skips the remaining boxes for that group and
// moves on to the next group.
KEL_API void patcherview_iterategroupsforboxes(t_object* view, long (*fn)(t_jboxgroup*, t_jbox*, t_object*, void*),
                                               void* data, long count, t_atom* boxes) {
    if (!fn) return;
    std::vector<t_jboxgroup*> gs = groups_of(view_patcher(view));
    for (auto it = gs.rbegin(); it != gs.rend(); ++it)
        for (long i = 0; i < count; i++)
            if (fn(*it, atom_box(boxes[i]), view, data)) break;
}

KEL_API t_kel_err patcherview_appendtogroup_withboxes(t_object* view, long count, t_atom* boxes, long* outcount,
                                                      t_atom** out) {
    std::vector<t_jboxgroup*> gs = touching(view_patcher(view), count, boxes);
    // The boxes must point to exactly one group; none or several is refused because the target
    // would be unclear. With group {a, b} and boxes b, c, d, boxes c and d are added and returned.
    if (gs.size() != 1) return -1;
    std::vector<t_jbox*> added;
    for (long i = 0; i < count; i++) {
        t_jbox* b = atom_box(boxes[i]);
        if (b && !has(gs[0], b)) {
            jboxgroup_appendbox(gs[0], b);
            added.push_back(b);
        }
    }
    if (!added.empty() && view) jboxgroup_show(gs[0], view);
    give_boxes(added, outcount, out);
    return 0;
}

// When one group is touched, its full membership is handed back as it was before the removal. It
// is copied first because the removals may free the group.
KEL_API t_kel_err patcherview_removefromgroup_withboxes(t_object* view, long count, t_atom* boxes, long* outcount,
                                                        t_atom** out) {
    t_jpatcher* p = view_patcher(view);
    std::vector<t_jboxgroup*> gs = touching(p, count, boxes);
    if (outcount) *outcount = 0;
    if (out) *out = nullptr;
    if (gs.size() == 1) give_boxes(*gs[0]->boxes, outcount, out);
    for (long i = 0; i < count; i++) {
        t_jbox* b = atom_box(boxes[i]);
        // The groups are looked up again for each box, since an earlier removal may have freed
        // one. Taking a and b from {a, b, c} leaves {b, c}, then {c}, which is freed; a further
        // box no longer finds it.
        for (t_jboxgroup* g : touching(p, 1, boxes + i)) jboxgroup_removebox(g, b, view);
    }
    return 0;
}

// Changes nothing, only counts the groups that would keep fewer than two members. The caller must
// set *out to null or to an existing list beforehand, as it is read before it is written.
KEL_API long patcherview_removalwoulddeletegroup(t_object* view, long count, t_atom* boxes, t_linklist** out) {
    long n = 0;
    for (t_jboxgroup* g : touching(view_patcher(view), count, boxes)) {
        long left = 0;
        for (t_jbox* b : *g->boxes) {
            bool going = false;
            for (long i = 0; i < count && !going; i++) going = atom_box(boxes[i]) == b;
            if (!going) left++;
        }
        if (left >= 2) continue;
        n++;
        if (out) {
            if (!*out) {
                *out = linklist_new();
                if (*out) linklist_flags(*out, OBJ_FLAG_REF);
            }
            if (*out) linklist_append(*out, g);
        }
    }
    return n;
}

// Boxes going away: groups left with fewer than two members are deleted, the others lose
// the boxes; each through the patcher's controller, so that undo brings the groups back.
t_kel_err kelpatch::jboxgroup_freegroups_forboxes(t_jpatcher* p, t_object* view, long count, t_atom* boxes) {
    if (!p || !group_list(p, false)) return 0;
    t_object* ctl = jpatcher_get_controller(p);
    std::vector<t_jboxgroup*> doomed;
    for (t_jboxgroup* g : touching(p, count, boxes)) {
        long left = 0;
        for (t_jbox* b : *g->boxes) {
            bool going = false;
            for (long i = 0; i < count && !going; i++) going = atom_box(boxes[i]) == b;
            if (!going) left++;
        }
        // A box may sit in several groups: removing a dooms {a, b}, with one left, but {a, c, d}
        // keeps two and only loses a.
        if (left < 2) doomed.push_back(g);
    }
    auto remove_rest = [&] {
        // Asked again at call time, because the deletions may already have dealt with every
        // touched group; the controller then gets no empty step.
        if (!touching(p, count, boxes).empty()) jpatchercontroller_jboxgroup_remove(ctl, count, boxes);
    };
    auto delete_group = [&](t_jboxgroup* g) {
        // The controller is given the member boxes, not the group, so they are copied into an
        // array that does not depend on the group's lifetime.
        std::vector<t_atom> members(g->boxes->size());
        for (size_t i = 0; i < members.size(); i++) atom_setobj(&members[i], (*g->boxes)[i]);
        return jpatchercontroller_jboxgroup_delete(ctl, (long)members.size(), members.data());
    };
    t_kel_err err = 0;
    if (doomed.empty()) {
        remove_rest();
    } else if (doomed.size() == 1) {
        err = delete_group(doomed[0]);
        remove_rest();
    } else {
        // Several deletions and the following removal are wrapped together. The first failure
        // stops the loop, skips the removal and is passed on to the end of the wrapper.
        jpatchercontroller_wrapper_begin(ctl, gensym("boxgroup_delete_wrapper"));
        for (t_jboxgroup* g : doomed)
            if ((err = delete_group(g)) != 0) break;
        if (!err) remove_rest();
        jpatchercontroller_wrapper_end(ctl, err != 0);
    }
    renumber(p);
    return err;
}

KEL_API t_kel_err patcherview_freegroup_withboxes(t_object* view, long count, t_atom* boxes) {
    return jboxgroup_freegroups_forboxes(view_patcher(view), view, count, boxes);
}

// The view's selected boxes.
static std::vector<t_atom> selected_of(t_object* view) {
    std::vector<t_atom> out;
    static t_symbol* const selected = gensym("selectedboxes");
    long n = 0;
    t_atom* av = nullptr;
    if (view && object_attr_get(view, selected) && object_attr_getvalueof(view, selected, &n, &av) == 0) out.assign(av, av + n);
    if (av) sysmem_freeptr(av);
    return out;
}

KEL_API t_kel_err patcherview_appendtogroup(t_object* view) {
    t_jpatcher* p = view_patcher(view);
    std::vector<t_atom> sel = selected_of(view);
    if (!p || sel.empty()) return -1;
    return jpatchercontroller_jboxgroup_append(jpatcher_get_controller(p), (long)sel.size(), sel.data());
}

KEL_API t_kel_err patcherview_newgroup_fromnewobjects(t_object* view) {
    // Extending a group with the selection is tried first; a new group is made only if that fails,
    // and only from two or more new objects.
    if (patcherview_appendtogroup(view) == 0) return 0;
    t_jpatcher* p = view_patcher(view);
    long n = 0;
    t_atom* made = nullptr;
    t_kel_err err = -1;
    if (p && jpatcher_getnewobjects(p, &n, &made) == 0 && n > 1)
        err = jpatchercontroller_jboxgroup_create(jpatcher_get_controller(p), n, made);
    if (made) sysmem_freeptr(made);
    return err;
}

// Shown in a view: the outline components are the view's; the group keeps the list.
KEL_API void jboxgroup_updaterect(t_jboxgroup* g, t_object* view) {
    if (!g || !view || !g->patcher) return;
    std::vector<t_atom> av(g->boxes->size());
    for (size_t i = 0; i < av.size(); i++) atom_setobj(&av[i], (*g->boxes)[i]);
    t_rect span{0, 0, 0, 0};
    if (av.empty() || jpatcher_boxspan(g->patcher, view, (long)av.size(), av.data(), &span) != 0) return;
    if (span.width <= 0 || span.height <= 0) return;
    if (t_object* w = outline_for(g, view)) {
        object_method(w, gensym("setboxes"), (void*)(intptr_t)av.size(), av.data());
        return;
    }
    // The view's canvas makes the outline; the group keeps it and hears the view.
    static t_symbol* const make = gensym("makeboxgroupcomponent");
    if (!zgetfn(view, make)) return;
    if (auto* w = (t_object*)object_method(view, make, g, (void*)(intptr_t)av.size(), av.data())) {
        g->components->push_back(w);
        // Attaching lets the group hear this view's selection and lock changes, and its "free",
        // which drops the outline.
        object_attach_byptr(g, view);
    }
}

KEL_API void jboxgroup_show(t_jboxgroup* g, t_object* view) {
    if (!g || !view) return;
    jboxgroup_updaterect(g, view);
    if (t_object* w = outline_for(g, view))
        if (!view_is_locked(view)) object_method(w, gensym("showcomponent"));
}

KEL_API void jboxgroup_attach_patcherview(t_object* view) {
    t_jpatcher* p = view_patcher(view);
    for (t_jboxgroup* g : groups_of(p)) {
        // Attached even if no outline can be made yet, so that a later selection or presentation
        // change can still create one.
        object_attach_byptr(g, view);
        jboxgroup_show(g, view);
    }
}

// ---- the document's "boxgroups" ----

namespace {

t_kel_err append_groups(t_dictionary* d, const std::vector<t_jboxgroup*>& gs) {
    std::vector<t_atom> entries;
    for (t_jboxgroup* g : gs) {
        // A group whose boxes have all been freed has nothing to save and would come back as an
        // empty entry.
        if (g->boxes->empty()) continue;
        std::vector<t_atom> ids(g->boxes->size());
        for (size_t i = 0; i < ids.size(); i++) atom_setsym(&ids[i], jbox_get_id((*g->boxes)[i]));
        t_dictionary* entry = dictionary_new();
        dictionary_appendatoms(entry, names().boxes, (long)ids.size(), ids.data());
        t_atom a;
        atom_setobj(&a, entry);
        entries.push_back(a);
    }
    // With nothing to write the key is left out altogether; reading treats a missing key as
    // success with no groups.
    if (entries.empty()) return 0;
    return dictionary_appendatoms_flags(d, gensym("boxgroups"), (long)entries.size(), entries.data(), 0);
}

} // namespace

KEL_API t_kel_err jboxgroup_appendtodictionary(t_jpatcher* p, t_dictionary* d) {
    if (!p || !d) return -1;
    return append_groups(d, groups_of(p));
}

KEL_API t_kel_err patcherview_appendgroupstodictionary(t_object* view, t_dictionary* d, long count, t_atom* boxes) {
    if (!d) return -1;
    std::vector<t_jboxgroup*> gs = touching(view_patcher(view), count, boxes);
    // touching() lists groups last to first, so it is turned round to keep the order, and with it
    // the indexes, when the document is read again.
    std::reverse(gs.begin(), gs.end());   // list order
    return append_groups(d, gs);
}

t_kel_err kelpatch::jboxgroup_appendgroupsforboxes(t_jpatcher* p, t_dictionary* d, long count, t_atom* boxes) {
    if (!d) return -1;
    std::vector<t_jboxgroup*> gs = touching(p, count, boxes);
    std::reverse(gs.begin(), gs.end());
    return append_groups(d, gs);
}

// The boxes must already be in the patcher, since members are found by id. Entries that cannot be
// read are skipped and the result is still 0.
KEL_API t_kel_err jboxgroup_restorefromdictionary(t_jpatcher* p, t_dictionary* d) {
    if (!p || !d) return -1;
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_getatoms(d, gensym("boxgroups"), &ac, &av) != 0 || !av) return 0;
    // May be null when the patcher has no view; the groups are then made without outlines.
    t_object* view = jpatcher_getnthview(p, 0);
    for (long i = 0; i < ac; i++) {
        long nid = 0;
        t_atom* ids = nullptr;
        if (av[i].a_type != A_OBJ || !av[i].a_w.w_obj) continue;
        t_object* o = av[i].a_w.w_obj;
        // An entry may be a dictionary with a "boxes" list, as written above, or a bare atomarray
        // of ids.
        if (object_classname(o) == names().dictionary) {
            if (dictionary_getatoms((t_dictionary*)o, names().boxes, &nid, &ids) != 0) continue;
        } else if (object_classname(o) == gensym("atomarray")) {
            atomarray_getatoms((t_atomarray*)o, &nid, &ids);
        } else {
            continue;
        }
        std::vector<t_atom> members;
        for (long k = 0; k < nid; k++) {
            if (ids[k].a_type != A_SYM) continue;
            t_symbol* id = ids[k].a_w.w_sym;
            // Boxes can have been given new ids on the way in: if obj-3 became obj-7, the saved
            // obj-3 must lead to obj-7.
            if (t_symbol* changed = jpatcher_getnamechange(p, id)) id = changed;
            if (t_jbox* b = jpatcher_getboxfromid(p, id)) {
                t_atom a;
                atom_setobj(&a, b);
                members.push_back(a);
            }
        }
        // Ids without a box are dropped, so a group may come back smaller, and one with no box
        // found is not made.
        if (!members.empty()) jboxgroup_newforpatcherview(view, p, (long)members.size(), members.data());
    }
    return 0;
}

// ---- the log of new groups ----

KEL_API void jboxgroup_beginlognewgroups(void) {
    if (s_log) object_free(s_log);
    s_log = linklist_new();
    if (s_log) linklist_flags(s_log, OBJ_FLAG_REF);
}

KEL_API long jboxgroup_loggedgroupscount(void) { return s_log ? (long)linklist_getsize(s_log) : 0; }

// Counts from 0, unlike the group index. Groups freed since they were logged have left the log, so
// the numbers of later ones move down.
KEL_API t_kel_err jboxgroup_boxes_forloggedgroup(long n, long* count, t_atom** atoms) {
    if (!s_log || n < 0 || n >= (long)linklist_getsize(s_log)) return -1;
    return jboxgroup_boxes_forgroup((t_jboxgroup*)linklist_getindex(s_log, n), count, atoms);
}

KEL_API void jboxgroup_endlognewgroups(void) {
    if (s_log) object_free(s_log);
    s_log = nullptr;
}

// ---- the class ----

KEL_API void jboxgroup_initclass(void) {
    // Lets the call be repeated without registering the class twice.
    if (s_group_class) return;
    t_class* c = class_new("jboxgroup", KEL_METHOD(group_new), KEL_METHOD(group_free), (long)sizeof(t_jboxgroup), nullptr,
                           A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(group_notify), "notify", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(group_componentnotify), "componentnotify", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(group_getindex), "getindex", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(group_getboxes), "getboxes", A_CANT, 0);
    class_register(names().nobox, c);
    s_group_class = c;
}
