// Every patcher is a snapshot client: its snapshot list is made with it, its payload
// is its hub's value dictionary, and it saves, restores after loading and devalidates
// its list as its parameters change.
#include "patcher_impl.h"

#include "patcher/kel_patcher_hooks.h"
#include "patcher/kel_patchersnapshots.h"
#include "kernel/kel_obex.h"
#include "sched/kel_qelem.h"

#include <cstring>

namespace {

// Ties a patcher to its snapshot list and to the parameter hub that holds its values. The list is
// made through a hook, stored on the patcher under one key and found again by that key. Saving
// asks the hub for its value dictionary and wraps it; applying gives it back to the hub, then
// passes child snapshots to the objects that their box paths name.
t_symbol* key_patcher() {
    static t_symbol* s = gensym("jpatcher_snaphotlist");
    return s;
}

// The callers here pass 0 for make and take a null hub to mean that there are no parameters to
// handle.
t_object* hub_of(t_jpatcher* p, long make) {
    auto hub = patcher_hooks()->parameter_hub;
    return hub ? hub((t_object*)p, make) : nullptr;
}

void valid_task(t_jpatcher* p) { object_attr_setlong(p, gensym("snapshotvalid"), 1); }

} // namespace

KEL_API t_snapshotlist* jpatcher_get_snapshotlist(t_jpatcher* p) {
    t_object* v = nullptr;
    if (!p || object_obex_lookup(p, key_patcher(), &v) != 0) return nullptr;
    return (t_snapshotlist*)v;
}

KEL_API void jpatcher_init_snapshotlist(t_jpatcher* p, t_dictionary* doc) {
    auto made = patcher_hooks()->snapshots_new;
    // A list that already exists stays, so a second call ignores its doc.
    if (!p || !made || jpatcher_get_snapshotlist(p)) return;
    t_symbol* types[2] = {gensym("patcher"), gensym("list")};
    t_object* x = made((t_object*)p, gensym("snapshotlist"), object_classname(p), 2, types, doc, 0);
    if (x) object_obex_storeflags(p, key_patcher(), x, 1);
}

KEL_API void jpatcher_free_snapshotlist(t_jpatcher* p) {
    t_snapshotlist* x = jpatcher_get_snapshotlist(p);
    if (!x) return;
    // An unsaved "Untitled" patcher takes along the files its own list wrote.
    t_symbol* name = jpatcher_get_name(p);
    if (!p->box && jpatcher_get_filename(p) == gensym("") && name && !std::strncmp(name->s_name, "Untitled", 8))
        patcher_hooks()->snapshots_delete_all((t_object*)x);
    // Both entries are cleared before the list is freed, so a lookup made during the free can't
    // return a dying object.
    object_obex_storeflags(p, key_patcher(), nullptr, 1);
    object_obex_storeflags(p, gensym("snapshotlist"), nullptr, 1);
    object_free((t_object*)x);
}

KEL_API t_atom_long jpatcher_cansnapshot(t_jpatcher* p) {
    t_object* hub = hub_of(p, 0);
    return hub ? (t_atom_long)(intptr_t)object_method(hub, gensym("hasparameters")) : 0;
}

KEL_API t_symbol* jpatcher_snapshotname(t_jpatcher* p) { return jpatcher_get_name(p); }

KEL_API t_kel_err jpatcher_createsnapshotpayload(t_jpatcher* p, t_symbol** kind, t_symbol** type, t_symbol** name,
                                                 t_dictionary** payload) {
    t_object* hub = hub_of(p, 0);
    // Cleared before the hub is tested: without a hub the call still returns 0, and a null payload
    // is what tells the caller that there is nothing to save.
    if (payload) *payload = nullptr;
    if (!hub) return 0;
    if (kind) *kind = gensym("patcher");
    if (type) *type = gensym("Undefined");
    if (name) *name = jpatcher_get_name(p);
    if (!payload) return 0;
    t_dictionary* values = dictionary_new();
    object_method(hub, gensym("getvaluedictionary"), values);
    t_dictionary* d = dictionary_new();
    // jpatcher_applysnapshotpayload reads the values back under this same key, so the two must
    // change together.
    dictionary_appenddictionary(d, gensym("valuedictionary"), (t_object*)values);
    *payload = d;
    return 0;
}

KEL_API t_kel_err jpatcher_applysnapshotpayload(t_jpatcher* p, t_dictionary* payload) {
    if (!p) return -1;
    if (payload) {
        t_object* values = nullptr;
        if (dictionary_getdictionary(payload, gensym("valuedictionary"), &values) == 0 && values)
            if (t_object* hub = hub_of(p, 0)) object_method(hub, gensym("setvaluedictionary"), values);
        t_object* children = nullptr;
        if (dictionary_getdictionary(payload, gensym("childsnapshots"), &children) == 0 && children) {
            long n = 0;
            t_symbol** keys = nullptr;
            dictionary_getkeys((t_dictionary*)children, &n, &keys);
            for (long i = 0; i < n; i++) {
                t_object* child = nullptr;
                t_symbol* path = nullptr;
                // An entry that isn't a dictionary, or that has no boxpath, is skipped and the
                // rest still apply.
                if (dictionary_getdictionary((t_dictionary*)children, keys[i], &child) != 0 || !child) continue;
                if (dictionary_getsym((t_dictionary*)child, gensym("boxpath"), &path) != 0 || !path) continue;
                if (t_object* o = jpatcher_resolveobj_boxpath(p, path)) object_method(o, gensym("applysnapshot"), child);
            }
            if (keys) dictionary_freekeys((t_dictionary*)children, n, keys);
        }
    }
    jpatcher_aftersnapshotrestore(p);
    // Deferred to the low-priority queue, so the list is marked valid after this call and the
    // parameter changes it made. This happens for a null payload too.
    defer_low(p, (method)valid_task, nullptr, 0, nullptr);
    return 0;
}

KEL_API void jpatcher_getsearchdata(t_jpatcher* p, t_symbol** name, t_symbol** origin, t_symbol** type, t_symbol** subtype) {
    (void)name;
    (void)subtype;
    if (origin) *origin = jpatcher_get_name(p);
    if (type) *type = gensym("patcher");
}

void jpatcher_snapshots_addmethods(t_class* c) {
    class_addmethod(c, (method)jpatcher_cansnapshot, "cansnapshot", A_CANT, 0);
    class_addmethod(c, (method)jpatcher_snapshotname, "snapshotname", A_CANT, 0);
    class_addmethod(c, (method)jpatcher_createsnapshotpayload, "createsnapshotpayload", A_CANT, 0);
    class_addmethod(c, (method)jpatcher_applysnapshotpayload, "applysnapshotpayload", A_CANT, 0);
    class_addmethod(c, (method)jpatcher_getsearchdata, "getsearchdata", A_CANT, 0);
    class_addmethod(c, (method)jpatcher_get_snapshotlist, "getsnapshotlist", A_CANT, 0);
}
