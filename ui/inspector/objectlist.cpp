// Object lists: the inspector's model of a selection, a fixed array of objects with the
// questions and edits the inspector needs over all of them at once.
#include "ui/inspector/kel_inspector.h"

#include "ui/widgets/interface/kel_ui_hooks.h"
#include "data/atomarray.h"
#include "data/dictionary.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_controller.h"
#include "prefs/kel_style.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

t_class* s_objectlist_class = nullptr;

t_symbol* sym(const char* s) { return gensym(s); }

// Frees the pointer array alone. The list does not own the objects in it, so they outlive it.
void objectlist_free_method(t_objectlist* x) {
    if (x->objects) sysmem_freeptr(x->objects);
    x->objects = nullptr;
    x->count = 0;
}

// Runs at the start of every objectlist_new, so no separate setup call is needed; the guard keeps
// the class from being registered twice.
void register_class() {
    if (s_objectlist_class) return;
    s_objectlist_class = class_new("objectlist", nullptr, (method)objectlist_free_method, sizeof(t_objectlist), nullptr, 0);
    class_register(sym("nobox"), s_objectlist_class);
}

// A null list counts as empty. The loops below rest on this and need no null check of their own.
long n_of(t_objectlist* x) { return x ? (long)x->count : 0; }

bool has_attr(t_object* o, t_symbol* name) { return o && name && object_attr_get(o, name); }

t_jpatcher* patcher_of(t_object* o) { return inspector_patcherof(o); }
t_jbox* box_of(t_object* o) { return inspector_boxof(o); }

t_object* controller_of(t_object* o) {
    t_jpatcher* p = patcher_of(o);
    return p ? jpatcher_get_controller(p) : nullptr;
}

// Symbols from gensym are unique per name, so comparing pointers compares names.
bool is_patcher(t_object* o) { return o && object_classname(o) == sym("jpatcher"); }

// An empty or null list answers 0, not the usual "true for nothing", so a row over no objects is
// never called basic or saveable. The first object that fails ends the walk.
template <typename F> long all_of(t_objectlist* x, F f) {
    if (!n_of(x)) return 0;
    for (long i = 0; i < n_of(x); ++i)
        if (!f(x->objects[i])) return 0;
    return 1;
}
template <typename F> long any_of(t_objectlist* x, F f) {
    for (long i = 0; i < n_of(x); ++i)
        if (f(x->objects[i])) return 1;
    return 0;
}

// The caller owns the array and frees it with sysmem_freeptr; the symbols in it are not copied. No
// names gives null.
t_symbol** to_array(const std::vector<t_symbol*>& v) {
    if (v.empty()) return nullptr;
    auto** out = (t_symbol**)sysmem_newptr(long(v.size() * sizeof(t_symbol*)));
    if (out) std::copy(v.begin(), v.end(), out);
    return out;
}

} // namespace

// Tries the "#P" entry first and then the box itself; an object that offers neither has no patcher
// and gives null.
t_jpatcher* inspector_patcherof(t_object* o) {
    if (!o) return nullptr;
    t_object* p = nullptr;
    if (object_obex_lookup(o, gensym("#P"), &p) == 0 && p) return (t_jpatcher*)p;
    // An object box keeps its patcher itself; the object it holds carries the entry.
    static t_symbol* const patching_rect = gensym("patching_rect");
    // Having "patching_rect" is taken as the sign that the object is a box. The cast to t_jbox
    // depends on this test, so it must come first.
    if (object_attr_get(o, patching_rect)) return jbox_get_patcher((t_jbox*)o);
    return nullptr;
}

t_jbox* inspector_boxof(t_object* o) {
    t_jpatcher* p = inspector_patcherof(o);
    return p ? jpatcher_getjboxfromobj(p, o) : nullptr;
}

// A count of zero or less makes an empty list with a null array. Without a source the entries
// start as null for the caller to fill, as objectlist_new_fromatoms does. With one, only the
// pointers are copied, so the source array may go away afterwards.
KEL_API t_objectlist* objectlist_new(long count, t_object** source) {
    register_class();
    auto* x = (t_objectlist*)object_alloc(s_objectlist_class);
    if (!x) return nullptr;
    x->count = count > 0 ? count : 0;
    x->objects = x->count ? (t_object**)sysmem_newptrclear(long(x->count * sizeof(t_object*))) : nullptr;
    if (source && x->objects) std::memcpy(x->objects, source, size_t(x->count) * sizeof(t_object*));
    return x;
}

// With pointers set, each atom carries an object's address as an integer; otherwise it is an
// object atom. A null av leaves every entry null but keeps the count.
KEL_API t_objectlist* objectlist_new_fromatoms(long count, t_atom* av, long pointers) {
    t_objectlist* x = objectlist_new(count, nullptr);
    if (!x) return nullptr;
    for (long i = 0; i < n_of(x); ++i)
        x->objects[i] = !av ? nullptr : pointers ? (t_object*)(intptr_t)atom_getlong(av + i) : (t_object*)atom_getobj(av + i);
    return x;
}

KEL_API void objectlist_free(t_objectlist* x) {
    if (x) object_free(x);
}

// The atoms follow the list's order and refer to the same objects, with no new ownership. The
// count is written once more at the end so that it is the list's own length.
KEL_API t_kel_err objectlist_toatoms(t_objectlist* x, long* ac, t_atom** av) {
    if (!x || !ac || !av) return KEL_ERR_NULLPTR;
    char alloc = 0;
    if (atom_alloc_array(n_of(x), ac, av, &alloc) != KEL_ERR_NONE) return KEL_ERR_OUTOFMEM;
    for (long i = 0; i < n_of(x); ++i) atom_setobj(*av + i, x->objects[i]);
    *ac = n_of(x);
    return KEL_ERR_NONE;
}

KEL_API long objectlist_count(t_objectlist* x) { return n_of(x); }
KEL_API t_object* objectlist_getfirst(t_objectlist* x) { return n_of(x) ? x->objects[0] : nullptr; }

// Entry i of the new list is the object held by box i, so indexes match between the two. The box
// list stays as it was, and the caller frees the new one.
KEL_API t_objectlist* objectlist_fromboxobjectlist(t_objectlist* boxes) {
    t_objectlist* x = objectlist_new(n_of(boxes), nullptr);
    if (!x) return nullptr;
    for (long i = 0; i < n_of(x); ++i) x->objects[i] = jbox_get_object((t_jbox*)boxes->objects[i]);
    return x;
}

// Takes one entry out per call, the last match, because the search does not stop at the first. The
// object itself is neither freed nor detached. With 4 entries and a match at 1, 4 - 1 - 1 = 2
// pointers move down and the count becomes 3.
KEL_API void objectlist_remove(t_objectlist* x, t_object* o) {
    if (!n_of(x)) return;
    long at = -1;
    for (long i = 0; i < n_of(x); ++i)
        if (x->objects[i] == o) at = i;
    if (at < 0) return;
    // The array is kept, only shortened.
    std::memmove(x->objects + at, x->objects + at + 1, size_t(n_of(x) - at - 1) * sizeof(t_object*));
    x->count--;
}

// Order matters here, unlike in objectlist_matchlist. A null list and an empty one are the same.
KEL_API long objectlist_same(t_objectlist* a, t_objectlist* b) {
    if (n_of(a) != n_of(b)) return 0;
    for (long i = 0; i < n_of(a); ++i)
        if (a->objects[i] != b->objects[i]) return 0;
    return 1;
}

KEL_API long objectlist_contains(t_objectlist* x, t_object* o) {
    return any_of(x, [&](t_object* e) { return e == o; });
}

// Equal counts and membership, in any order: A, B matches B, A. A null list matches only a count
// of 0.
KEL_API long objectlist_matchlist(t_objectlist* x, long count, t_object** objects) {
    if (!x) return count == 0 ? 1 : 0;
    if (n_of(x) != count) return 0;
    for (long i = 0; i < count; ++i)
        if (!objectlist_contains(x, objects[i])) return 0;
    return 1;
}

// Compares position by position. A null list answers 0 even for a count of 0, where
// objectlist_matchlist answers 1.
KEL_API long objectlist_atom_sameobjects(t_objectlist* x, long count, t_atom* av) {
    if (!x || count != n_of(x)) return 0;
    for (long i = 0; i < count; ++i)
        if ((t_object*)atom_getobj(av + i) != x->objects[i]) return 0;
    return 1;
}

KEL_API long objectlist_sameclass(t_objectlist* x) {
    if (!n_of(x)) return 0;
    t_symbol* first = object_classname(x->objects[0]);
    return all_of(x, [&](t_object* o) { return object_classname(o) == first; });
}

// Null for a mixed list as well as for an empty one, since objectlist_sameclass refuses both.
KEL_API t_symbol* objectlist_classname(t_objectlist* x) {
    return objectlist_sameclass(x) ? object_classname(x->objects[0]) : nullptr;
}

// With useobject a box is named after the object it holds, if there is one; box_of giving back the
// entry itself shows that the entry is a box. Two boxes of one class holding different objects
// thus share a name without useobject, and give "multiple objects" with it, or an empty name when
// quiet.
KEL_API t_symbol* objectlist_objectname(t_objectlist* x, long useobject, long quiet) {
    auto name = [&](t_object* o) -> t_symbol* {
        t_object* held = useobject && box_of(o) == (t_jbox*)o ? jbox_get_object((t_jbox*)o) : nullptr;
        return object_classname(held ? held : o);
    };
    if (!n_of(x)) return sym("");
    t_symbol* first = name(x->objects[0]);
    for (long i = 1; i < n_of(x); ++i)
        if (name(x->objects[i]) != first) return quiet ? sym("") : sym("multiple objects");
    return first;
}

// Both results are cleared before the early returns, so a caller who passed both pointers gets 0
// and null on failure. The names array belongs to the caller.
KEL_API void objectlist_getcommonboxattributes(t_objectlist* x, long* count, t_symbol*** names) {
    if (count) *count = 0;
    if (names) *names = nullptr;
    if (!n_of(x) || !count || !names) return;
    long n = 0;
    t_symbol** cand = nullptr;
    if (object_attr_getnames(x->objects[0], &n, &cand) != KEL_ERR_NONE) return;
    std::vector<t_symbol*> keep;
    bool several = n_of(x) > 1;
    for (long k = 0; k < n; ++k) {
        bool ok = true;
        // The candidates come from object 0, so with several objects the test starts at 1: of
        // three, 1 and 2 are asked. A lone object is asked itself, or its hidden attributes would
        // be listed. Unique attributes drop out only when there are several objects.
        for (long i = several ? 1 : 0; ok && i < n_of(x); ++i) {
            t_object* o = x->objects[i];
            ok = has_attr(o, cand[k]) && object_attr_inspectable(o, cand[k]) && !(several && object_attr_unique(o, cand[k]));
        }
        if (ok) keep.push_back(cand[k]);
    }
    if (cand) sysmem_freeptr(cand);
    *count = (long)keep.size();
    *names = to_array(keep);
}

// Works only for objects of one class, which is why asking the first is enough. A list of patchers
// gives nothing. objectlist_sameclass also refuses an empty list, so objects[0] exists when it is
// read.
KEL_API void objectlist_getcommonobjattributes(t_objectlist* x, long* count, t_symbol*** names) {
    if (count) *count = 0;
    if (names) *names = nullptr;
    if (!count || !names || !objectlist_sameclass(x) || is_patcher(x->objects[0])) return;
    long n = 0;
    t_symbol** all = nullptr;
    if (object_attr_getnames(x->objects[0], &n, &all) != KEL_ERR_NONE || n == 0) {
        if (all) sysmem_freeptr(all);
        return;
    }
    std::vector<t_symbol*> keep;
    for (long k = 0; k < n; ++k)
        if (object_attr_inspectable(x->objects[0], all[k])) keep.push_back(all[k]);
    sysmem_freeptr(all);
    *count = (long)keep.size();
    *names = to_array(keep);
}

KEL_API long objectlist_attr_allbasic(t_objectlist* x, t_symbol* name) {
    return all_of(x, [&](t_object* o) { return object_attr_attr_getlong(o, name, sym("basic")) != 0; });
}
KEL_API long objectlist_attr_alljboxattr(t_objectlist* x, t_symbol* name) {
    return all_of(x, [&](t_object* o) { return object_attr_jboxattr(o, name) != 0; });
}
KEL_API long objectlist_attr_allsaveable(t_objectlist* x, t_symbol* name) {
    return all_of(x, [&](t_object* o) { return object_attr_saveable(o, name) != 0; });
}
KEL_API long objectlist_attr_anyfrozen(t_objectlist* x, t_symbol* name) {
    return any_of(x, [&](t_object* o) { return object_attr_frozen(o, name) != 0; });
}
// One and the same object must be frozen and compare as different (0). A frozen object that
// matches beside an unfrozen one that differs does not count.
KEL_API long objectlist_attr_anyfrozen_deviating(t_objectlist* x, t_symbol* name) {
    return any_of(x, [&](t_object* o) { return object_attr_frozen(o, name) && !frozen_comparevalue(o, name); });
}
// Again both tests apply to the same object: it has a named default, and its value compares as
// different from it.
KEL_API long objectlist_attr_hasnameddefault_deviating(t_objectlist* x, t_symbol* name) {
    return any_of(x, [&](t_object* o) { return object_attr_hasdefault(o, name) && !defaults_comparevalue(o, name); });
}
// Doesn't use all_of: an empty list answers 1 here, and 0 from objectlist_anyhasstyle.
KEL_API long objectlist_allhavestyle(t_objectlist* x) {
    for (long i = 0; i < n_of(x); ++i)
        if (!object_hasstyle(x->objects[i])) return 0;
    return 1;
}
KEL_API long objectlist_anyhasstyle(t_objectlist* x) {
    return any_of(x, [](t_object* o) { return object_hasstyle(o) != 0; });
}

// The first object's answer stands for the whole list.
KEL_API t_kel_err objectlist_attr_getenumenabled(t_objectlist* x, t_symbol* name, long* ac, t_atom** av) {
    t_object* first = objectlist_getfirst(x);
    if (!first || !ac || !av) return KEL_ERR_GENERIC;
    return object_attr_attr_getvalueof(first, name, sym("enumenabled"), ac, av);
}

KEL_API void objectlist_attr_setunits(t_objectlist* x, t_symbol* name, t_symbol* unit) {
    for (long i = 0; i < n_of(x); ++i) object_method(x->objects[i], sym("setunitsym"), name, unit);
}

KEL_API void objectlist_freeze(t_objectlist* x, t_symbol* name, long freeze) {
    for (long i = 0; i < n_of(x); ++i) object_attr_freeze(x->objects[i], name, freeze ? 1 : 0);
}

// Each object gets an attribute of its own. An object that refuses it is skipped and the rest
// still get theirs. The result is the one from the first object that accepted, or null if none
// did.
KEL_API t_attr* objectlist_addattr(t_objectlist* x, t_symbol* name, t_symbol* type, long flags, long ac, t_atom* av) {
    t_attr* first = nullptr;
    for (long i = 0; i < n_of(x); ++i) {
        t_attr* a = attribute_new(name->s_name, type, flags, nullptr, nullptr);
        if (!a || object_addattr(x->objects[i], a) != KEL_ERR_NONE) continue;
        // The value is set by name, so the attribute must already be on the object.
        object_attr_setvalueof(x->objects[i], name, ac, av);
        // jinspector_tool_removeinstance looks for this mark and won't delete an attribute without
        // it.
        object_attr_addattr_parse(x->objects[i], name->s_name, "instanceattr", sym("long"), 0, "1");
        if (!first) first = a;
    }
    return first;
}

// Deletes by name without looking at the "instanceattr" mark; that check is the caller's.
KEL_API void objectlist_deleteattr(t_objectlist* x, t_symbol* name) {
    for (long i = 0; i < n_of(x); ++i) object_deleteattr(x->objects[i], name);
}

KEL_API void objectlist_notify(t_objectlist* x, t_symbol* msg, void* data) {
    for (long i = 0; i < n_of(x); ++i) object_notify(x->objects[i], msg, data);
}

// The hook may be unset, and nothing is shown then.
KEL_API void objectlist_show(t_objectlist* x) {
    void (*show)(long, t_object**, void*) = ui_hooks()->console.showobjects;
    if (n_of(x) && show) show(n_of(x), x->objects, nullptr);
}

// Patchers and patch lines have their own ways to redraw; anything else goes through its box, and
// an object without one is skipped.
KEL_API void objectlist_redraw(t_objectlist* x) {
    for (long i = 0; i < n_of(x); ++i) {
        t_object* o = x->objects[i];
        if (is_patcher(o)) jpatcher_redraw((t_jpatcher*)o);
        else if (object_classname(o) == sym("jpatchline")) jpatchline_notifychanged((t_jpatchline*)o);
        else if (t_jbox* b = box_of(o)) jbox_redraw(b);
    }
}

KEL_API void objectlist_attach(t_objectlist* x, t_object* client) {
    for (long i = 0; i < n_of(x); ++i) object_attach_byptr_register(client, x->objects[i], sym("box"));
}

// Undoes objectlist_attach for the objects now in the list. One taken out with objectlist_remove
// in between stays attached.
KEL_API void objectlist_detach(t_objectlist* x, t_object* client) {
    for (long i = 0; i < n_of(x); ++i) object_detach_byptr(client, x->objects[i]);
}

KEL_API void objectlist_attr_setvalueof(t_objectlist* x, t_symbol* name, long ac, t_atom* av) {
    for (long i = 0; i < n_of(x); ++i) {
        t_object* o = x->objects[i];
        t_jpatcher* top = is_patcher(o) ? jpatcher_get_toppatcher((t_jpatcher*)o) : patcher_of(o) ? jpatcher_get_toppatcher(patcher_of(o)) : nullptr;
        // Each object gets its own context, under its own top patcher, which is null when it lives
        // in none. Every begin needs its end, so the steps between must not leave the loop.
        eventcontext_begin(EVENTCONTEXT_PATCHER, 0, nullptr, (t_object*)top);
        if (is_patcher(o) && jpatcher_get_controller((t_jpatcher*)o))
            jpatchercontroller_setpatcherattr(jpatcher_get_controller((t_jpatcher*)o), name, ac, av);
        else
            object_attr_setvalueof(o, name, ac, av);
        eventcontext_end();
    }
}

// Sets the value through one controller for all boxes; entries without a box are left out. Nothing
// happens without a controller.
KEL_API void objectlist_setattr(t_objectlist* x, t_symbol* name, t_object* controller, long ac, t_atom* av) {
    if (!n_of(x) || !controller) return;
    std::vector<t_atom> boxes;
    for (long i = 0; i < n_of(x); ++i)
        if (t_jbox* b = box_of(x->objects[i])) {
            t_atom a;
            atom_setobj(&a, b);
            boxes.push_back(a);
        }
    // The count is tested first, so av is not read when there are no atoms. A dictionary value
    // goes to the controller whole, with all the boxes in one call.
    if (ac == 1 && atom_gettype(av) == A_OBJ && object_isdictionary(atom_getobj(av))) {
        jpatchercontroller_dictionary_setattr(controller, name, (t_dictionary*)atom_getobj(av), (long)boxes.size(),
                                              boxes.data(), 0);
        return;
    }
    // One transaction for all of them, the value each box's own.
    jpatchercontroller_begintransaction_localized(controller, sym("attrchange"));
    for (t_atom& b : boxes) jpatchercontroller_setattr_inherited(controller, (t_jbox*)atom_getobj(&b), name, 0, ac, av);
    jpatchercontroller_endtransaction(controller);
}

// Hands each box its own current value again, with the mode deciding how the controller takes it:
// jinspector_tool_default passes 1, while objectlist_setattr uses 0.
KEL_API void objectlist_setinherited(t_objectlist* x, t_symbol* name, t_object* controller, long mode) {
    if (!controller) return;
    for (long i = 0; i < n_of(x); ++i) {
        t_object* o = x->objects[i];
        // A style may know the attribute under another name; both the read and the write must use
        // that one. Without a mapping the given name stays.
        t_symbol* mapped = object_attr_attrname_forstylemap(o, name);
        if (!mapped) mapped = name;
        long ac = 0;
        t_atom* av = nullptr;
        if (object_attr_getvalueof(o, mapped, &ac, &av) == KEL_ERR_NONE)
            if (t_jbox* b = box_of(o)) jpatchercontroller_setattr_inherited(controller, b, mapped, mode, ac, av);
        if (av) sysmem_freeptr(av);
    }
}

// Only the first object's controller is used, so the list is expected to lie within one patcher.
// Without a controller each object reads the value from the dictionary directly, outside any
// transaction.
KEL_API void objectlist_apply(t_objectlist* x, t_symbol* name, t_dictionary* d) {
    if (!n_of(x) || !name || !d) return;
    t_object* controller = controller_of(x->objects[0]);
    if (!controller) {
        for (long i = 0; i < n_of(x); ++i) dictionary_getattribute(d, name, name, x->objects[i]);
        return;
    }
    long ac = 0;
    t_atom* av = nullptr;
    // Leaving here, before the transaction begins, means a missing or empty value opens no
    // "pasteattr" step.
    if (dictionary_getatoms(d, name, &ac, &av) != KEL_ERR_NONE || ac < 1) return;
    // The copy keeps the value independent of the dictionary's atoms while the controller changes
    // the boxes.
    std::vector<t_atom> value(av, av + ac);
    // Before and after values go into the one "pasteattr" step.
    jpatchercontroller_begintransaction_localized(controller, sym("pasteattr"));
    for (long i = 0; i < n_of(x); ++i)
        if (t_jbox* b = box_of(x->objects[i])) jpatchercontroller_setattr(controller, b, name, ac, value.data());
    jpatchercontroller_endtransaction(controller);
}
