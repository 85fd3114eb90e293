// The parameter map of a top-level patcher: its tables, the event path with its
// arithmetic, learn mode, undoable edits through the patcher controller, the saved forms
// (inside patchers and in ".kelmap" files) and the reactions to parameters that are
// renamed, narrowed or freed.
#include "params/param_map_impl.h"

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_obex.h"
#include "media/midi/kel_midi.h"
#include "params/kel_param_api.h"
#include "params/kel_params.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_controller.h"
#include "sched/kel_qelem.h"
#include "data/linklist.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <shared_mutex>
#include <string>

using namespace kelmap;

namespace kelmap {
t_symbol* sym(const char* s) { return gensym(s); }
} // namespace kelmap

namespace {

// Null until parameter_map_init has run; map_of checks it before it tries to make a map.
t_class* s_map_class = nullptr;
// Stored "midi" records of all maps.
std::atomic<long> g_midi_records{0};
// Must be called with +1 when a record enters a table and with -1 before it is deleted.
// parameter_map_valueof_set returns early while the total is zero, so a missed call would either
// silence outgoing MIDI or make unmapped patchers pay for the lookup. The counter only gates that
// path and orders no other memory, hence the relaxed access.
void count_record(const t_parameter_mapinfo* r, long by) {
    if (r->srctype == gensym("midi")) g_midi_records.fetch_add(by, std::memory_order_relaxed);
}

// ---- the registry ----

struct _parameter_map_global {
    // The lists and locks are held by pointer because the struct lives in memory from
    // object_alloc, which runs no C++ constructors; parameter_map_init fills them in right after
    // the allocation.
    t_object ob;
    std::vector<t_parameter_map_source*>* sources;
    std::vector<t_parameter_map*>* maps;
    std::shared_mutex* guard;        // the sources
    std::recursive_mutex* mapguard;  // the maps: a value set while an event is handed on may make or free a map
};
_parameter_map_global* g_global = nullptr;
t_class* s_source_class = nullptr;
std::atomic<long> g_registrations{0};

// ---- lock re-entry ----

struct Held {
    const t_parameter_map* map;
    int depth;
};
// One entry for each map this thread currently holds through a ReadLock or WriteLock, with the
// nesting depth. It lets a value set from inside the event path come back into the same map
// without taking the lock again.
thread_local std::vector<Held> t_held;

// The pointer goes into the vector, so it is good only until the next enter or leave on this
// thread.
Held* held(const t_parameter_map* m) {
    for (Held& h : t_held)
        if (h.map == m) return &h;
    return nullptr;
}
// True means this is the outermost guard on the thread and the caller has to take the real lock. A
// nested guard only raises the depth and runs under whatever mode the outer guard took, so code
// that will change the tables needs a WriteLock at the outermost level.
bool enter(const t_parameter_map* m) {
    if (Held* h = held(m)) {
        h->depth++;
        return false;
    }
    t_held.push_back({m, 1});
    return true;
}
// Balances one enter. The entry goes away when its depth reaches zero, so the next guard on this
// thread takes the real lock again.
void leave(const t_parameter_map* m) {
    for (size_t i = 0; i < t_held.size(); i++)
        if (t_held[i].map == m && --t_held[i].depth == 0) {
            t_held.erase(t_held.begin() + (long)i);
            return;
        }
}

t_parameter_map* M(t_object* x) { return (t_parameter_map*)x; }
t_symbol* empty() { return gensym(""); }
// Symbols are interned, so comparing with the empty symbol by pointer is enough; null counts as
// blank too.
bool blank(t_symbol* s) { return !s || s == empty(); }

TypeTable* table_of(t_parameter_map* m, t_symbol* type) {
    if (!m->tables) return nullptr;
    for (auto& t : *m->tables)
        if (t->type == type) return t.get();
    return nullptr;
}
// A type's table is appended at the first mapping of that type and stays, even with no records
// left, until clear_tables or the end of the map. Loops that delete records can therefore walk the
// tables by index, and an empty table list means more than having no records.
TypeTable& table_make(t_parameter_map* m, t_symbol* type) {
    if (TypeTable* t = table_of(m, type)) return *t;
    m->tables->push_back(std::make_unique<TypeTable>());
    m->tables->back()->type = type;
    return *m->tables->back();
}
// The pair of source type and parameter is the key of a record: a parameter has at most one
// mapping per type, but may have one in several types. The pointer is the live record, which any
// deletion of that mapping frees, so copy it before starting an edit.
t_parameter_mapinfo* stored(t_parameter_map* m, t_symbol* type, t_symbol* param) {
    TypeTable* t = table_of(m, type);
    if (!t) return nullptr;
    auto it = t->byparam.find(param);
    return it == t->byparam.end() ? nullptr : it->second;
}
// Looks across all types, since the map is attached to a parameter once however many types map it.
bool any_mapping_of(t_parameter_map* m, t_symbol* param) {
    for (auto& t : *m->tables)
        if (t->byparam.count(param)) return true;
    return false;
}
void clear_cache(t_parameter_map* m) {
    // The cache has its own mutex because sources_of fills it while holding only the read lock,
    // where several threads may be at work at once.
    std::lock_guard<std::mutex> g(*m->cacheguard);
    m->lasttype = m->lastname = nullptr;
    m->lastsources = nullptr;
}
// The cached vector belongs to a type table. Whoever removes that vector has to drop the cache as
// well, or the next event would follow a dangling pointer.
void set_cache(t_parameter_map* m, t_symbol* type, t_symbol* name, std::vector<t_parameter_mapinfo*>* v) {
    std::lock_guard<std::mutex> g(*m->cacheguard);
    m->lasttype = type;
    m->lastname = name;
    m->lastsources = v;
}

// Only marks the work: the redraw happens later in refresh_task, so this can be called from the
// event path or with the write lock held.
void queue_refresh(t_parameter_map* m) {
    if (m->refresh) qelem_set(m->refresh);
}

// Null when no box carries that name, in which case attaching and detaching quietly do nothing.
t_object* param_object_of(t_parameter_map* m, t_symbol* param) {
    t_object* box = parameter_api_box_fromparamname(m->patcher, param);
    return box ? parameter_api_getparameter(m->patcher, box) : nullptr;
}
void attach_param(t_parameter_map* m, t_symbol* param) {
    if (t_object* d = param_object_of(m, param)) object_attach_byptr_register(m, d, gensym("nobox"));
}
// Pass the object when it is already at hand, as a lookup by name needs the parameter to be still
// reachable under that name.
void detach_param(t_parameter_map* m, t_symbol* param, t_object* d = nullptr) {
    if (!d) d = param_object_of(m, param);
    if (d) object_detach_byptr(m, d);
}

// ---- the views of the hierarchy ----

struct ViewCall {
    t_symbol* sel;
    long ac;
    t_atom* av;
    t_object* found;
};
// Works in two modes chosen by the sign of ac: a negative count asks for an object and stores the
// answer in found, any other count sends the message with its atoms. The views are checked with
// zgetfn first, so those lacking the method are passed over.
long view_call_fn(t_jpatcher* p, void* arg) {
    auto* c = (ViewCall*)arg;
    if (c->ac < 0) {
        // Only the first view is asked.
        t_object* view = jpatcher_get_firstview(p);
        c->found = view && zgetfn(view, c->sel) ? (t_object*)object_method(view, c->sel) : nullptr;
        // Each call overwrites found, so the walk has to end at the first hit for the answer to
        // survive; the 1 reports that hit.
        return c->found ? 1 : 0;
    }
    for (long i = 0; t_object* view = jpatcher_get_view(p, i); i++)
        if (zgetfn(view, c->sel)) object_method_typed(view, c->sel, c->ac, c->av, nullptr);
    return 0;
}
// Every view of the top-level patcher and of each subpatcher gets the message.
void views_send(t_parameter_map* m, t_symbol* sel, long ac, t_atom* av) {
    if (!m->patcher) return;
    ViewCall c{sel, ac, av, nullptr};
    jpatcher_traverse((t_jpatcher*)m->patcher, view_call_fn, &c, nullptr);
}
// The -1 selects the asking mode of view_call_fn. Null means that no view has a box in learning
// focus.
t_object* learning_focus_box(t_parameter_map* m) {
    if (!m->patcher) return nullptr;
    ViewCall c{gensym("getlearningfocusbox"), -1, nullptr, nullptr};
    jpatcher_traverse((t_jpatcher*)m->patcher, view_call_fn, &c, nullptr);
    return c.found;
}

// ---- direct insertion and deletion ----

t_kel_err parameter_map_dodelete_direct_imp(t_parameter_map* m, const t_parameter_mapinfo* key, bool lock);

t_kel_err parameter_map_docreate_direct_imp(t_parameter_map* m, t_parameter_mapinfo* r, bool lock) {
    // Takes ownership before any check, so a refused record is freed on return. Callers hand over
    // a heap record and must not touch it again unless they know it was stored.
    std::unique_ptr<t_parameter_mapinfo> owned(r);
    if (!m->tables || !r || !parameter_map_global_verify_srctype(r->srctype) || blank(r->srcname) || blank(r->dstname))
        return -1;
    // Callers that already hold a WriteLock pass false; the guard is then not made at all.
    std::unique_ptr<WriteLock> w(lock ? new WriteLock(m) : nullptr);
    // A second mapping of the same parameter and type replaces the first instead of joining it.
    // The new record serves as the key here and is only read.
    if (stored(m, r->srctype, r->dstname)) parameter_map_dodelete_direct_imp(m, r, false);
    // Has to be asked after the deletion above, which may have detached the parameter, and before
    // the insertion below, which would make the answer true every time.
    bool attached = any_mapping_of(m, r->dstname);
    TypeTable& t = table_make(m, r->srctype);
    // From here the type table owns the record. The order list, the parameter index and the source
    // index all hold the same pointer, so a record has to enter and leave all three together.
    t_parameter_mapinfo* rec = owned.release();
    count_record(rec, 1);
    t.order.push_back(rec);
    t.byparam[rec->dstname] = rec;
    auto& v = t.sources[rec->srcname];
    v.push_back(rec);
    // Points the cache at the list just extended, so the next event of the newly mapped source
    // finds it without a table search.
    set_cache(m, rec->srctype, rec->srcname, &v);
    queue_refresh(m);
    if (!attached) attach_param(m, rec->dstname);
    return 0;
}

// Only the type and parameter of the key find the record; its source name serves the messages and
// the cache check. Removes the record from the three indexes, frees it, and detaches from the
// parameter when no type maps it any more.
t_kel_err parameter_map_dodelete_direct_imp(t_parameter_map* m, const t_parameter_mapinfo* key, bool lock) {
    if (!m->tables || !key) return -1;
    std::unique_ptr<WriteLock> w(lock ? new WriteLock(m) : nullptr);
    TypeTable* t = table_of(m, key->srctype);
    t_parameter_mapinfo* rec = t ? stored(m, key->srctype, key->dstname) : nullptr;
    // The names are taken now because the key may be the stored record itself, as when a learn or
    // a rename passes it in. After the delete below the key must not be read, while the symbols'
    // text is still there for the message.
    const char* ty = key->srctype ? key->srctype->s_name : "";
    const char* sn = key->srcname ? key->srcname->s_name : "";
    const char* pn = key->dstname ? key->dstname->s_name : "";
    if (!rec) {
        cpost("parameter_map: error deleting MEMORY %s -> %s (%s)\n", sn, pn, ty);
        return -1;
    }
    t_symbol* srcname = rec->srcname;
    t_symbol* param = rec->dstname;
    t->byparam.erase(param);
    t->order.erase(std::remove(t->order.begin(), t->order.end(), rec), t->order.end());
    bool ref = false;
    auto it = t->sources.find(srcname);
    if (it != t->sources.end()) {
        auto& v = it->second;
        auto at = std::find(v.begin(), v.end(), rec);
        if (at != v.end()) {
            v.erase(at);
            ref = true;
        }
        // An empty source list is removed, so sources_of reports an unmapped source as null rather
        // than as an empty list.
        if (v.empty()) t->sources.erase(it);
    }
    {
        std::lock_guard<std::mutex> g(*m->cacheguard);
        // Compares names only, not the type, so it may drop a cached list that was still good;
        // that costs one search. It must happen before the lock is given up, because the cached
        // vector may just have been erased.
        if (m->lastname == srcname || m->lastname == key->srcname) m->lasttype = m->lastname = nullptr, m->lastsources = nullptr;
    }
    count_record(rec, -1);
    delete rec;
    if (!ref) {
        cpost("parameter_map: error deleting REF %s -> %s (%s)\n", sn, pn, ty);
        return -1;
    }
    if (!any_mapping_of(m, param)) detach_param(m, param);
    return 0;
}

// Expects the caller to hold the write lock. Parameters are collected first and detached last,
// after the tables are gone.
void clear_tables(t_parameter_map* m) {
    std::vector<t_symbol*> params;
    for (auto& t : *m->tables)
        for (t_parameter_mapinfo* r : t->order) {
            params.push_back(r->dstname);
            count_record(r, -1);
            delete r;
        }
    m->tables->clear();
    clear_cache(m);
    std::sort(params.begin(), params.end());
    // A parameter mapped from two types was collected twice; sorting and unique leave one detach
    // for each.
    params.erase(std::unique(params.begin(), params.end()), params.end());
    for (t_symbol* p : params) detach_param(m, p);
}

t_object* controller_of(t_parameter_map* m) { return m->patcher ? jpatcher_get_controller((t_jpatcher*)m->patcher) : nullptr; }

// ---- the controller's steps, run on the main thread ----

t_dictionary* full(const t_parameter_mapinfo* r) { return parameter_mapinfo_todictionary(r, 1); }

// With apply 1 the controller step is to carry out the change as well as record it; 0 is used by
// record_deferred, where the map has been changed already. The dictionary is freed here once the
// call returns.
t_kel_err parameter_map_docreate_step(t_object* c, const t_parameter_mapinfo* r, long apply) {
    t_dictionary* d = full(r);
    t_kel_err err = jpatchercontroller_mapping_create(c, d, apply);
    object_free(d);
    return err;
}
t_kel_err parameter_map_dodelete(t_object* c, const t_parameter_mapinfo* r, long apply) {
    t_dictionary* d = full(r);
    t_kel_err err = jpatchercontroller_mapping_delete(c, d, apply);
    object_free(d);
    return err;
}

// A learn made on another thread: recorded on the main thread once the direct change is made.
struct Deferred {
    t_parameter_map* map;
    t_dictionary* bundle;
};
void record_deferred(t_object* target, t_symbol*, short, t_atom* av) {
    (void)target;
    // The bundle was built by parameter_map_docreate on the other thread, and this call has the
    // duty to free it on every path.
    auto* b = (t_dictionary*)av[0].a_w.w_obj;
    t_object* patcher = nullptr;
    dictionary_getobject(b, gensym("patcher"), &patcher);
    // The patcher may have been freed between the learn and this call, so it is validated before
    // its controller is asked for.
    t_object* c = patcher && object_valid(patcher) ? jpatcher_get_controller((t_jpatcher*)patcher) : nullptr;
    t_object* create = nullptr;
    t_object* del = nullptr;
    dictionary_getdictionary(b, gensym("create"), &create);
    dictionary_getdictionary(b, gensym("delete"), &del);
    if (c && create) {
        // Replacing a mapping takes two steps, so they are wrapped into one; a plain create needs
        // no wrapper.
        if (del) jpatchercontroller_wrapper_begin(c, gensym("mapping_create_wrapper"));
        if (del) jpatchercontroller_mapping_delete(c, (t_dictionary*)del, 0);
        t_kel_err err = jpatchercontroller_mapping_create(c, (t_dictionary*)create, 0);
        if (del) jpatchercontroller_wrapper_end(c, err != 0);
    }
    object_free(b);
}

// Creates or replaces a mapping and keeps it undoable. On the main thread the controller makes the
// change. On any other thread the tables are changed at once, so the control responds immediately,
// and the recording is deferred to the main thread.
t_kel_err parameter_map_docreate(t_parameter_map* m, const t_parameter_mapinfo* r) {
    t_parameter_mapinfo* old = stored(m, r->srctype, r->dstname);
    if (systhread_ismainthread()) {
        t_object* c = controller_of(m);
        if (!c) return -1;
        t_kel_err err;
        if (old) {
            // A copy, because carrying out the delete step frees the stored record.
            t_parameter_mapinfo before = *old;
            jpatchercontroller_wrapper_begin(c, gensym("mapping_create_wrapper"));
            parameter_map_dodelete(c, &before, 1);
            err = parameter_map_docreate_step(c, r, 1);
            // The second argument tells the controller whether the create failed.
            jpatchercontroller_wrapper_end(c, err != 0);
        } else {
            err = parameter_map_docreate_step(c, r, 1);
        }
        queue_refresh(m);
        return err;
    }
    t_dictionary* bundle = dictionary_new();
    dictionary_appendobject_flags(bundle, gensym("patcher"), m->patcher, 1);
    dictionary_appenddictionary(bundle, gensym("create"), (t_object*)full(r));
    t_kel_err err;
    {
        // One write lock covers both the deletion and the insertion, so an event on another thread
        // cannot find the parameter unmapped in between.
        WriteLock w(m);
        // Looked up again under the lock, since the tables may have changed after the first lookup
        // at the top.
        if (t_parameter_mapinfo* now = stored(m, r->srctype, r->dstname)) {
            // The dictionary has to be made before the deletion, which frees the record it
            // describes.
            dictionary_appenddictionary(bundle, gensym("delete"), (t_object*)full(now));
            parameter_map_dodelete_direct_imp(m, now, false);
        }
        err = parameter_map_docreate_direct_imp(m, new t_parameter_mapinfo(*r), false);
    }
    queue_refresh(m);
    t_atom a;
    atom_setobj(&a, bundle);
    // Ownership of the bundle passes to record_deferred with this call.
    defer_low(m, (method)record_deferred, nullptr, 1, &a);
    return err;
}

// Only the type and parameter of the given record are used; the full description for the undo step
// comes from a copy of the stored one. Returns -1 without a controller or without such a mapping.
// Callers deleting several pass refresh as false and queue one refresh at the end.
t_kel_err parameter_map_delete(t_parameter_map* m, const t_parameter_mapinfo* r, bool refresh) {
    if (!parameter_map_global_verify_srctype(r->srctype)) return -1;
    t_object* c = controller_of(m);
    t_parameter_mapinfo* s = stored(m, r->srctype, r->dstname);
    if (!c || !s) return -1;
    t_parameter_mapinfo copy = *s;
    t_kel_err err = parameter_map_dodelete(c, &copy, 1);
    if (refresh && err == 0) queue_refresh(m);
    return err;
}

// A mapping made by learning: the parameter's whole range, all else default.
t_kel_err parameter_map_create(t_parameter_map* m, const t_parameter_mapinfo* r) {
    // The parameter must exist and report its range, because the new mapping takes that range as
    // its minimum and maximum. The flags come from the event that was learned.
    t_parameter_api_info info{};
    if (!parameter_map_global_verify_srctype(r->srctype) || blank(r->srcname) || blank(r->dstname) ||
        !parameter_api_verify_paramname(m->patcher, r->dstname) || parameter_api_getinfo(m->patcher, r->dstname, &info) != 0)
        return -1;
    t_parameter_mapinfo s;
    parameter_mapinfo_init(&s);
    s.patcher = m->patcher;
    s.srctype = r->srctype;
    s.srcname = r->srcname;
    s.dstname = r->dstname;
    s.flags = r->flags;
    s.min = info.min;
    s.max = info.max;
    return parameter_map_docreate(m, &s);
}

// ---- the event path ----

bool same_source(const t_parameter_map_sourceevent* e, t_symbol* storedname) {
    // Sources may supply their own comparison, so that two differently spelled names can count as
    // one control; without it the symbols must be identical.
    t_parameter_map_source* src = e->source;
    if (src && src->isequal) return src->isequal(src->source, storedname, e->srcname) != 0;
    return storedname == e->srcname;
}

// Learn mode; true when the event was used up.
bool learn(t_parameter_map* m, t_parameter_map_sourceevent* e) {
    t_symbol* type = m->learningtype.load();
    // This one key event deletes the mapping of the focused parameter for the type being learned,
    // whatever that type is. It is tested before the type check, so it cannot itself be learned as
    // a source.
    bool del = e->srctype == gensym("key") && e->srcname == gensym("-7.code.key");
    if (!del && e->srctype != type) return false;
    t_object* box = learning_focus_box(m);
    t_symbol* param = box ? parameter_api_getparamname(m->patcher, box) : nullptr;
    if (blank(param)) return false;
    if (del) {
        t_parameter_mapinfo key;
        parameter_mapinfo_init(&key);
        key.srctype = type;
        key.dstname = param;
        // The handled bit is set only if a mapping was really deleted, but the event is used up
        // either way.
        if (stored(m, type, param) && parameter_map_delete(m, &key, true) == 0) e->handled |= 1;
        return true;
    }
    t_parameter_mapinfo current;
    bool has;
    {
        // The record is copied under the read lock and the lock released before the edit, which
        // needs the write lock.
        ReadLock r(m);
        t_parameter_mapinfo* s = stored(m, e->srctype, param);
        has = s != nullptr;
        if (s) current = *s;
    }
    if (!has) {
        t_parameter_mapinfo r;
        parameter_mapinfo_init(&r);
        r.patcher = m->patcher;
        r.srctype = e->srctype;
        r.srcname = e->srcname;
        r.dstname = param;
        r.flags = e->flags;
        parameter_map_create(m, &r);
        e->handled |= 1;
        return true;
    }
    // The focused parameter already listens to this control, so false lets the event continue to
    // the normal mapping and move the value.
    if (same_source(e, current.srcname)) return false;
    // Only the source changes: range, exponent, steps and the other settings of the old mapping
    // survive a new learn. The last input is reset because it belonged to the previous control.
    current.srcname = e->srcname;
    current.flags = e->flags;
    current.lastinput = 0;
    parameter_map_docreate(m, &current);
    e->handled |= 1;
    return true;
}

// Gives all records fed by one source, first from the one-entry cache, as a moving control sends
// the same type and name many times in a row. The caller must hold the map's lock for as long as
// it uses the list.
std::vector<t_parameter_mapinfo*>* sources_of(t_parameter_map* m, t_symbol* type, t_symbol* name) {
    {
        std::lock_guard<std::mutex> g(*m->cacheguard);
        if (m->lasttype == type && m->lastname == name && m->lastsources) return m->lastsources;
    }
    TypeTable* t = table_of(m, type);
    if (!t) return nullptr;
    auto it = t->sources.find(name);
    if (it == t->sources.end()) return nullptr;
    set_cache(m, type, name, &it->second);
    return &it->second;
}

// Takes one source event through every record mapped to it: pickup may hold it back, relative
// decoding may turn it into a position, then the source's own mapping or the default one gives the
// value to set. The read lock stays held while values are set, which is why the guards allow
// re-entry.
void parameter_map_event(t_parameter_map* m, t_parameter_map_sourceevent* e) {
    if (!m->patcher || jpatcher_is_in_keltilde((t_jpatcher*)m->patcher)) return;
    // Learning runs before the read lock is taken, since it may have to take the write lock.
    if (m->mapping.load() && learn(m, e)) return;
    ReadLock lock(m);
    if (m->tables->empty()) return;
    std::vector<t_parameter_mapinfo*>* v = sources_of(m, e->srctype, e->srcname);
    if (!v) return;
    for (t_parameter_mapinfo* r : *v) {
        if (!r->active) continue;
        double x = e->value, out = 0;
        // A nonzero result from either stage skips this record only; others on the same source
        // still get the event. Pickup comes first and sees the raw input, relative sees what
        // pickup let through.
        if (parameter_map_apply_pickup(r, x, &x) != 0) continue;
        if (parameter_map_apply_relative(e, r, x, &x) != 0) continue;
        t_parameter_map_source* src = e->source;
        if (src && src->custommap) {
            if (src->custommap(src->source, r, &out, x) != 0) continue;
        } else {
            out = parameter_map_default_mapping(r, x);
        }
        t_atom a;
        atom_setfloat(&a, out);
        if (parameter_api_setvalue(m->patcher, r->dstname, 1, &a) == 0 && e->srctype == gensym("midi") && e->rawevent)
            parameter_map_event_handle_outgoing_event(m, e, r);
        // Set once a value was offered to the parameter, even if setting it failed. The caller of
        // parameter_map_global_sourceevent_flags gets this bit back.
        e->handled |= 1;
    }
}

// ---- notifications from parameters ----

void range_changed(t_parameter_map* m, t_symbol* param, t_object* d) {
    double lo = object_attr_getfloat(d, gensym("parameter_mmin"));
    double hi = object_attr_getfloat(d, gensym("parameter_mmax"));
    bool changed = false;
    WriteLock w(m);
    for (auto& t : *m->tables) {
        auto it = t->byparam.find(param);
        if (it == t->byparam.end()) continue;
        t_parameter_mapinfo* r = it->second;
        // A mapping may run backwards, with min above max; the direction is remembered so that it
        // survives the correction.
        bool inverted = r->min > r->max;
        double low = std::min(r->min, r->max), high = std::max(r->min, r->max);
        // If either end falls outside the new limits, the mapping takes the whole new range. With
        // limits 0 to 50, a mapping from 100 down to 20 has high 100, so it becomes 50 down to 0.
        // A mapping that still fits, including after the limits were widened, is left alone.
        if (low < lo || high > hi) {
            (inverted ? r->max : r->min) = lo;
            (inverted ? r->min : r->max) = hi;
            changed = true;
        }
    }
    if (changed) queue_refresh(m);
}

// Drops the mappings of a parameter in every type, directly and without an undo step. The object
// is detached by pointer first, since a lookup by name may no longer find it.
void forget_param(t_parameter_map* m, t_symbol* param, t_object* d) {
    object_detach_byptr(m, d);
    WriteLock w(m);
    for (size_t i = 0; i < m->tables->size(); i++) {
        t_parameter_mapinfo key;
        parameter_mapinfo_init(&key);
        key.srctype = (*m->tables)[i]->type;
        key.dstname = param;
        if (stored(m, key.srctype, param)) parameter_map_dodelete_direct_imp(m, &key, false);
    }
    queue_refresh(m);
}

void renamed(t_parameter_map* m, t_symbol* old, t_symbol* now) {
    {
        WriteLock w(m);
        for (size_t i = 0; i < m->tables->size(); i++) {
            t_parameter_mapinfo* s = stored(m, (*m->tables)[i]->type, old);
            if (!s) continue;
            // Each record is re-created under the new name rather than edited, because the
            // parameter name is a key of the index. The copy is made before the deletion frees the
            // original, and it ends up last in its type's order.
            auto* copy = new t_parameter_mapinfo(*s);
            copy->dstname = now;
            parameter_map_dodelete_direct_imp(m, s, false);
            parameter_map_docreate_direct_imp(m, copy, false);
        }
    }
    queue_refresh(m);
}

t_kel_err parameter_map_notify(t_parameter_map* m, t_symbol*, t_symbol* msg, void* sender, void* data) {
    // Events come from the registry with the event struct as data; everything after this branch is
    // about notifications sent by parameter objects.
    if (msg == gensym("event") && data) {
        parameter_map_event(m, (t_parameter_map_sourceevent*)data);
        return 0;
    }
    if (!sender || !object_classname_compare(sender, gensym("param_object"))) return 0;
    auto* d = (t_object*)sender;
    // While the whole patcher is being freed only the attachment is dropped. The records are left
    // for parameter_map_free instead of being deleted parameter by parameter.
    if (m->patcher && object_method(m->patcher, gensym("getfreed"))) {
        object_detach_byptr(m, d);
        return 0;
    }
    t_symbol* name = object_attr_getsym(d, gensym("parameter_longname"));
    if (blank(name)) return 0;
    if (msg == gensym("free")) {
        // If another object now answers to the same name, the mappings stay and the attachment
        // moves over to it. Otherwise the parameter is really gone and its mappings go too.
        if (object_attr_getlong(d, gensym("parameter_bogus")) == 3)
            if (t_object* other = param_object_of(m, name); other && other != d) {
                object_detach_byptr(m, d);
                object_attach_byptr_register(m, other, gensym("nobox"));
                return 0;
            }
        forget_param(m, name, d);
    } else if (msg == gensym("attr_modified")) {
        t_symbol* attr = data ? (t_symbol*)object_method(data, gensym("getname")) : nullptr;
        if (attr == gensym("parameter_bogus")) {
            t_atom_long b = object_attr_getlong(d, gensym("parameter_bogus"));
            // Values 0 and 3 keep the mappings; any other value removes them at once.
            if (b != 0 && b != 3) forget_param(m, name, d);
        } else if (attr == gensym("parameter_range") || attr == gensym("parameter_mmin") || attr == gensym("parameter_mmax")) {
            range_changed(m, name, d);
        } else if (attr == gensym("parameter_longname")) {
            // A name typed anew: the description keeps the name it had until its load step.
            t_symbol* old = nullptr;
            if (object_obex_lookupsym(d, gensym("old_longname"), &old) == 0 && !blank(old) && old != name) renamed(m, old, name);
        }
    } else if (msg == gensym("rename")) {
        auto* old = (t_symbol*)data;
        if (!blank(old)) renamed(m, old, name);
    }
    return 0;
}

// ---- lifetime ----

void refresh_task(t_parameter_map* m) {
    // Tells attached windows to refill and the views to repaint the box in learning focus.
    if (!m->patcher) return;
    object_notify(m, gensym("updatewindow"), nullptr);
    views_send(m, gensym("repaintlearningfocusbox"), 0, nullptr);
}

void* parameter_map_new(t_symbol*, long ac, t_atom* av) {
    auto* m = (t_parameter_map*)object_alloc(s_map_class);
    if (!m) return nullptr;
    m->patcher = ac > 0 && av[0].a_type == A_OBJ ? av[0].a_w.w_obj : nullptr;
    m->tables = new std::vector<std::unique_ptr<TypeTable>>;
    systhread_rwlock_new(&m->lock, SYSTHREAD_RWLOCK_LITE);
    m->refresh = qelem_new(m, (method)refresh_task);
    // The allocation runs no constructors, so the two atomics are constructed in place.
    new (&m->mapping) std::atomic<char>(0);
    new (&m->learningtype) std::atomic<t_symbol*>(nullptr);
    m->feedback = new std::unordered_map<t_symbol*, Feedback*>;
    m->feedbackguard = new std::mutex;
    m->cacheguard = new std::mutex;
    m->lasttype = m->lastname = nullptr;
    m->lastsources = nullptr;
    // Comes last, as events can reach the map from the moment it is in the registry's list.
    registry_addmap(m);
    return m;
}

void parameter_map_free(t_parameter_map* m) {
    // Comes first: it waits on the map mutex, which is held while events from other threads are
    // handed on, so no event starts on this map once its tables are being torn down.
    registry_removemap(m);
    feedback_free_all(m);
    if (m->tables) {
        // The records are freed here without clear_tables, which would also look up and detach
        // each parameter.
        for (auto& t : *m->tables)
            for (t_parameter_mapinfo* r : t->order) {
                count_record(r, -1);
                delete r;
            }
        delete m->tables;
        m->tables = nullptr;
    }
    if (m->refresh) qelem_free(m->refresh);
    systhread_rwlock_free(m->lock);
    delete m->feedback;
    delete m->feedbackguard;
    delete m->cacheguard;
}

// Steps the controller records: each acts directly on the map.
t_kel_err m_docreate(t_parameter_map* m, t_symbol*, long ac, t_atom* av) {
    return ac > 0 && av[0].a_type == A_OBJ ? parameter_map_docreate_direct(m->patcher, (t_dictionary*)av[0].a_w.w_obj) : -1;
}
t_kel_err m_dodelete(t_parameter_map* m, t_symbol*, long ac, t_atom* av) {
    return ac > 0 && av[0].a_type == A_OBJ ? parameter_map_dodelete_direct(m->patcher, (t_dictionary*)av[0].a_w.w_obj) : -1;
}
t_kel_err m_doupdate(t_parameter_map* m, t_symbol*, long ac, t_atom* av) {
    // Takes the old and the new mapping, in that order.
    return ac > 1 && av[0].a_type == A_OBJ && av[1].a_type == A_OBJ
               ? parameter_map_doupdate_direct(m->patcher, (t_dictionary*)av[0].a_w.w_obj, (t_dictionary*)av[1].a_w.w_obj)
               : -1;
}
t_kel_err m_dostate(t_parameter_map* m, t_symbol*, long ac, t_atom* av) {
    // The final 1 makes the load skip parameters that the patcher does not have at that moment.
    return ac > 0 && av[0].a_type == A_OBJ ? parameter_map_fromdictionary_direct(m->patcher, (t_dictionary*)av[0].a_w.w_obj, 1)
                                           : -1;
}

// The window asks to be filled: cleared, then every record.
t_kel_err parameter_map_updatewindow(t_parameter_map* m, t_object* window) {
    if (!window) return -1;
    object_method_typed(window, gensym("clear"), 0, nullptr, nullptr);
    // Null when the map has no records, so the window is then handed a null list.
    t_linklist* all = parameter_map_getmaps((t_object*)m, gensym("all"));
    {
        // The list points at live records, so the lock keeps them in place while the window reads
        // them.
        ReadLock r(m);
        object_method(window, gensym("addsomerows"), all);
    }
    if (all) object_free(all);
    return 0;
}

// Finds the one map of a patcher hierarchy, stored on its top-level patcher, from any patcher
// inside it. Without create a missing map gives null and the registry is not built, so plain
// queries cost little in a run that maps nothing.
t_parameter_map* map_of(t_object* patcher, bool create) {
    if (!patcher) return nullptr;
    if (create) registry_ensure();
    t_jpatcher* top = jpatcher_get_toppatcher((t_jpatcher*)patcher);
    if (!top) top = (t_jpatcher*)patcher;
    t_object* m = nullptr;
    if (object_obex_lookup(top, gensym("##parameter_maps##"), &m) == 0 && m) return M(m);
    if (!create || !s_map_class) return nullptr;
    t_atom a;
    atom_setobj(&a, top);
    m = (t_object*)object_new_typed(gensym("nobox"), gensym("_parameter_map"), 1, &a);
    if (m) object_obex_store(top, gensym("##parameter_maps##"), m);
    return M(m);
}

bool is_top(t_object* patcher) {
    return patcher && jpatcher_get_toppatcher((t_jpatcher*)patcher) == (t_jpatcher*)patcher;
}

// The result is null when no type table exists. Otherwise it is nested by type and then by
// parameter name, in the order the records were added, so the records themselves use the short
// form without those two names.
t_dictionary* parameter_map_doappendtodictionary(t_parameter_map* m) {
    ReadLock r(m);
    if (m->tables->empty()) return nullptr;
    t_dictionary* pm = dictionary_new();
    for (auto& t : *m->tables) {
        t_dictionary* td = dictionary_new();
        for (t_parameter_mapinfo* rec : t->order)
            dictionary_appenddictionary(td, rec->dstname, (t_object*)parameter_mapinfo_todictionary(rec, 0));
        dictionary_appenddictionary(pm, t->type, (t_object*)td);
    }
    return pm;
}

// These fields identify a mapping; an update may change anything but them.
bool same_names(const t_parameter_mapinfo* a, const t_parameter_mapinfo* b) {
    return a->patcher == b->patcher && a->srctype == b->srctype && a->srcname == b->srcname && a->dstname == b->dstname;
}

const t_fourcc kMapType = KEL_FOURCC('m', 'M', 'a', 'p');

} // namespace

// ---- lock guards ----

kelmap::ReadLock::ReadLock(t_parameter_map* m) : m_(m), took_(enter(m)) {
    // Only the outermost guard on the thread touches the lock, and only that same guard releases
    // it.
    if (took_) systhread_rwlock_rdlock(m->lock);
}
kelmap::ReadLock::~ReadLock() {
    if (took_) systhread_rwlock_rdunlock(m_->lock);
    leave(m_);
}
kelmap::WriteLock::WriteLock(t_parameter_map* m) : m_(m), took_(enter(m)) {
    if (took_) systhread_rwlock_wrlock(m->lock);
}
kelmap::WriteLock::~WriteLock() {
    if (took_) systhread_rwlock_wrunlock(m_->lock);
    leave(m_);
}

// ---- the registry ----

void kelmap::registry_addmap(t_parameter_map* m) {
    if (!g_global) return;
    std::lock_guard<std::recursive_mutex> g(*g_global->mapguard);
    g_global->maps->push_back(m);
}
void kelmap::registry_removemap(t_parameter_map* m) {
    if (!g_global) return;
    std::lock_guard<std::recursive_mutex> g(*g_global->mapguard);
    auto& v = *g_global->maps;
    // Runs under the recursive mutex, so a map freed in the middle of an event on this thread does
    // not deadlock.
    v.erase(std::remove(v.begin(), v.end(), m), v.end());
}
// The registry and its classes are made at their first use: a run that maps nothing makes none.
void kelmap::registry_ensure() {
    if (!g_global) parameter_map_init();
}
// The entry is used after the shared lock is released, so a source has to stay registered and
// allocated once it is in the list.
t_parameter_map_source* kelmap::source_for(t_symbol* type) {
    registry_ensure();
    if (!g_global || !type) return nullptr;
    std::shared_lock<std::shared_mutex> g(*g_global->guard);
    for (t_parameter_map_source* s : *g_global->sources)
        if (s->type == type) return s;
    return nullptr;
}

KEL_API t_object* parameter_map_global_get(void) {
    registry_ensure();
    return (t_object*)g_global;
}

KEL_API long parameter_map_global_register(t_object* source, t_symbol* type, uint32_t flags) {
    registry_ensure();
    if (!g_global) return -1;
    if (source_for(type)) {
        object_error(nullptr, "parameter mapping source %s already registered", type->s_name);
        return -1;
    }
    // Both name conversions are required, as the window shows and accepts readable names. The
    // custom mapping and the comparison further down are optional, and their callers check for
    // null.
    method get = source ? zgetfn(source, gensym("getreadablename")) : nullptr;
    method set = source ? zgetfn(source, gensym("setreadablename")) : nullptr;
    if (!source || blank(type) || !get || !set) {
        object_error(nullptr, "could not register parameter mapping source %s: invalid arguments", type ? type->s_name : "");
        return -1;
    }
    auto* s = (t_parameter_map_source*)object_alloc(s_source_class);
    if (!s) return -1;
    s->source = source;
    s->type = type;
    s->getreadablename = (t_map_getreadable_fn)get;
    s->setreadablename = (t_map_setreadable_fn)set;
    s->custommap = (t_map_custommap_fn)zgetfn(source, gensym("custommap"));
    s->isequal = (t_map_isequal_fn)zgetfn(source, gensym("isequal"));
    s->flags = flags;
    static const double table[9][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1},
                                       {0, 1, 1}, {1, 0.5, 0.5}, {0.5, 1, 0.5}, {0.5, 0.5, 1}};
    // Each accepted source takes the next of nine colours, wrapping round: index 9 gives 9 % 9 = 0
    // and so the first colour again. The midi and key types use up an index as well, although
    // their colours come from the interface defaults.
    long index = g_registrations.fetch_add(1);
    t_jrgba c{table[index % 9][0], table[index % 9][1], table[index % 9][2], 1};
    if (type == gensym("midi")) c = rovi_default_color_rgba(15);
    else if (type == gensym("key")) c = rovi_default_color_rgba(14);
    s->red = c.red, s->green = c.green, s->blue = c.blue;
    std::unique_lock<std::shared_mutex> g(*g_global->guard);
    g_global->sources->push_back(s);
    return 0;
}

KEL_API long parameter_map_global_verify_srctype(t_symbol* type) { return source_for(type) ? 1 : 0; }

KEL_API t_symbol* parameter_map_global_getsrctype(long index) {
    registry_ensure();
    if (!g_global || index < 0) return empty();
    std::shared_lock<std::shared_mutex> g(*g_global->guard);
    return index < (long)g_global->sources->size() ? (*g_global->sources)[(size_t)index]->type : empty();
}

// Builds one event and offers it to every map in turn. Returns 2 for an unknown source type;
// otherwise bit 0 tells whether some map used the event.
KEL_API long parameter_map_global_sourceevent_flags(t_symbol* type, t_symbol* name, void* raw, t_atom* rawvalue,
                                                    double value, long flags) {
    t_parameter_map_source* src = source_for(type);
    if (!src) return 2;
    t_parameter_map_sourceevent e{};
    e.srctype = type;
    e.srcname = name;
    e.rawevent = raw;
    if (rawvalue) e.rawvalue = *rawvalue;
    else atom_setlong(&e.rawvalue, 0);
    e.value = value;
    e.source = src;
    // A negative argument means the flags given when the source was registered.
    e.flags = flags < 0 ? src->flags : (uint32_t)flags;
    e.handled = 0;
    // Held for the whole round, so events from different threads are handed on one after another.
    // The mutex is recursive because setting a value may send another event from inside the loop.
    std::lock_guard<std::recursive_mutex> g(*g_global->mapguard);
    // By index: a map made or freed meanwhile on this thread changes the list under the loop.
    auto& maps = *g_global->maps;
    for (size_t i = 0; i < maps.size(); i++) parameter_map_notify(maps[i], nullptr, gensym("event"), g_global, &e);
    return e.handled;
}

namespace {
t_kel_err parameter_map_global_notify(_parameter_map_global*, t_symbol*, t_symbol* msg, void*, void* data) {
    return (t_kel_err)parameter_map_global_notify_impl(msg, data);
}
void source_free(t_parameter_map_source*) {}
} // namespace

namespace {
// The registry listens to the notifier once it exists (a later call attaches it then).
void attach_notifier() {
    static t_object* attached = nullptr;
    t_object* n = (t_object*)gensym("##eventnotifier##")->s_thing;
    // Remembering the attached notifier makes repeated calls harmless, while a different notifier
    // is still picked up later.
    if (!g_global || !n || n == attached || !object_valid(n)) return;
    object_attach_byptr_register(g_global, n, gensym("nobox"));
    attached = n;
}
} // namespace

KEL_API void parameter_map_init(void) {
    // May be called again at any time; a later call only tries to attach to the notifier.
    if (g_global) {
        attach_notifier();
        return;
    }
    s_map_class = class_new("_parameter_map", (method)parameter_map_new, (method)parameter_map_free, (long)sizeof(t_parameter_map), nullptr,
                            A_GIMME, 0);
    class_addmethod(s_map_class, (method)parameter_map_notify, "notify", A_CANT, 0);
    class_addmethod(s_map_class, (method)parameter_map_updatewindow, "updatewindow", A_CANT, 0);
    class_addmethod(s_map_class, (method)m_docreate, "docreate", A_GIMME, 0);
    class_addmethod(s_map_class, (method)m_dodelete, "dodelete", A_GIMME, 0);
    class_addmethod(s_map_class, (method)m_doupdate, "doupdate", A_GIMME, 0);
    class_addmethod(s_map_class, (method)m_dostate, "dostate", A_GIMME, 0);
    class_register(gensym("nobox"), s_map_class);
    box_initclass();
    window_initclass();
    s_source_class = class_new("parameter_map_source", nullptr, (method)source_free, (long)sizeof(t_parameter_map_source),
                               nullptr, 0);
    class_register(gensym("nobox"), s_source_class);
    sources_initclasses();
    t_class* g = class_new("parameter_map_global", nullptr, nullptr, (long)sizeof(_parameter_map_global), nullptr, 0);
    class_addmethod(g, (method)parameter_map_global_notify, "notify", A_CANT, 0);
    class_register(gensym("nobox"), g);
    feedback_initclass();
    g_global = (_parameter_map_global*)object_alloc(g);
    g_global->sources = new std::vector<t_parameter_map_source*>;
    g_global->maps = new std::vector<t_parameter_map*>;
    g_global->guard = new std::shared_mutex;
    g_global->mapguard = new std::recursive_mutex;
    // Must come after the global and its locks are set: registering a source calls
    // registry_ensure, which would start this function again if the global were still null.
    sources_register_defaults();
    attach_notifier();
}

// ---- maps of patchers ----

KEL_API t_object* parameter_map_frompatcher(t_object* patcher, long create) { return (t_object*)map_of(patcher, create != 0); }
KEL_API t_object* parameter_map_initpatcher(t_object* patcher) { return (t_object*)map_of(patcher, true); }

KEL_API t_kel_err parameter_map_appendtodictionary(t_object* patcher, t_dictionary* d) {
    // Only the top-level patcher saves the map, so subpatchers do not write copies of it.
    if (!d || !is_top(patcher)) return -1;
    t_parameter_map* m = map_of(patcher, false);
    if (!m) return -1;
    if (t_dictionary* pm = parameter_map_doappendtodictionary(m)) dictionary_appenddictionary(d, gensym("parameter_map"), (t_object*)pm);
    return 0;
}

namespace {
t_kel_err parameter_map_dofromdictionary_direct(t_parameter_map* m, t_dictionary* d, char check) {
    t_object* patcher = m->patcher;
    t_object* pm = nullptr;
    // Without the key the current mappings stay as they are; an empty dictionary under the key
    // clears them. Deleting all mappings relies on that difference.
    if (dictionary_getdictionary(d, gensym("parameter_map"), &pm) != 0 || !pm) return 0;
    {
        WriteLock w(m);
        clear_tables(m);
        long nt = 0;
        t_symbol** types = nullptr;
        // Ordered keys bring the tables and records back in the order in which they were saved.
        if (dictionary_getkeys_ordered((t_dictionary*)pm, &nt, &types) == 0 && types) {
            for (long i = 0; i < nt; i++) {
                t_object* td = nullptr;
                if (dictionary_getdictionary((t_dictionary*)pm, types[i], &td) != 0 || !td) continue;
                long np = 0;
                t_symbol** params = nullptr;
                if (dictionary_getkeys_ordered((t_dictionary*)td, &np, &params) != 0 || !params) continue;
                for (long j = 0; j < np; j++) {
                    t_object* rd = nullptr;
                    // A damaged or unknown entry is skipped and the rest still loads.
                    if (dictionary_getdictionary((t_dictionary*)td, params[j], &rd) != 0 || !rd) continue;
                    if (check && !parameter_api_box_fromparamname(patcher, params[j])) continue;
                    if (t_parameter_mapinfo* r = parameter_mapinfo_fromdictionary(patcher, types[i], params[j], (t_dictionary*)rd))
                        parameter_map_docreate_direct_imp(m, r, false);
                }
                dictionary_freekeys((t_dictionary*)td, np, params);
            }
            dictionary_freekeys((t_dictionary*)pm, nt, types);
        }
    }
    // A patcher opened with MIDI mappings hears its controllers without any MIDI box.
    if (parameter_map_mapcount_forsource(patcher, gensym("midi")) > 0) sysmidi_openports(nullptr);
    queue_refresh(m);
    return 0;
}

// The dictionary's "parameter_map" replaces all mappings as one undoable step.
t_kel_err parameter_map_dofromdictionary(t_parameter_map* m, t_dictionary* d) {
    t_object* pm = nullptr;
    if (dictionary_getdictionary(d, gensym("parameter_map"), &pm) != 0 || !pm) return 0;
    t_object* c = controller_of(m);
    t_dictionary* state = dictionary_new();
    // The entry belongs to the caller's dictionary, so the state gets a clone that can be freed
    // along with it.
    dictionary_appenddictionary(state, gensym("parameter_map"), (t_object*)dictionary_clone((t_dictionary*)pm));
    // Without a controller the load is made directly and cannot be undone.
    t_kel_err err = c ? jpatchercontroller_mapping_state(c, state) : parameter_map_dofromdictionary_direct(m, state, 0);
    object_free(state);
    return err;
}
} // namespace

KEL_API t_kel_err parameter_map_fromdictionary_direct(t_object* patcher, t_dictionary* d, char check) {
    if (!d || !is_top(patcher)) return -1;
    t_parameter_map* m = map_of(patcher, true);
    return m ? parameter_map_dofromdictionary_direct(m, d, check) : -1;
}

KEL_API t_kel_err parameter_map_docreate_direct(t_object* patcher, t_dictionary* mapping) {
    t_parameter_map* m = map_of(patcher, false);
    if (!m) return -1;
    // With null for type and name, both must be in the dictionary, so this needs the full form.
    t_parameter_mapinfo* r = parameter_mapinfo_fromdictionary(patcher, nullptr, nullptr, mapping);
    if (!r) return -1;
    t_kel_err err = parameter_map_docreate_direct_imp(m, r, true);
    queue_refresh(m);
    return err;
}

KEL_API t_kel_err parameter_map_dodelete_direct(t_object* patcher, t_dictionary* mapping) {
    t_parameter_map* m = map_of(patcher, false);
    if (!m) return -1;
    std::unique_ptr<t_parameter_mapinfo> key(parameter_mapinfo_fromdictionary(patcher, nullptr, nullptr, mapping));
    if (!key) return -1;
    t_kel_err err;
    {
        WriteLock w(m);
        // Asked first so that a mapping already gone returns an error without the console message
        // of the deletion.
        if (!stored(m, key->srctype, key->dstname)) return -1;
        err = parameter_map_dodelete_direct_imp(m, key.get(), false);
    }
    queue_refresh(m);
    return err;
}

// Edits the stored record in place, so its position, its indexes and pointers to it stay as they
// are. The source name, the parameter and the last input are not touched.
KEL_API t_kel_err parameter_map_doupdate_direct(t_object* patcher, t_dictionary* oldmapping, t_dictionary* newmapping) {
    t_parameter_map* m = map_of(patcher, false);
    if (!m) return -1;
    std::unique_ptr<t_parameter_mapinfo> o(parameter_mapinfo_fromdictionary(patcher, nullptr, nullptr, oldmapping));
    std::unique_ptr<t_parameter_mapinfo> n(parameter_mapinfo_fromdictionary(patcher, nullptr, nullptr, newmapping));
    if (!o || !n) return -1;
    {
        WriteLock w(m);
        t_parameter_mapinfo* s = stored(m, o->srctype, o->dstname);
        if (!s) return -1;
        // Has to be worked out before the new values overwrite the old ones.
        bool range = std::fabs(n->min - s->min) > kEps || std::fabs(n->max - s->max) > kEps;
        s->min = n->min, s->max = n->max, s->exponent = n->exponent, s->steps = n->steps, s->flags = n->flags;
        s->active = n->active, s->relative = n->relative, s->trigger = n->trigger, s->pickup = n->pickup;
        t_parameter_api_info info{};
        // The ends are limited to the parameter's range only when they changed: with a range of 0
        // to 127, a new max of 200 is stored as 127.
        if (range && parameter_api_getinfo(patcher, s->dstname, &info) == 0) {
            auto clamp = [&](double v) { return v <= info.min ? info.min : std::min(v, info.max); };
            s->min = clamp(s->min);
            s->max = clamp(s->max);
        }
    }
    queue_refresh(m);
    return 0;
}

KEL_API t_kel_err parameter_map_getmapinfo(t_object* patcher, t_symbol* type, t_symbol* param, t_parameter_mapinfo* out) {
    t_parameter_map* m = map_of(patcher, false);
    if (!m || !out) return -1;
    // The caller gets a copy, which stays usable after the mapping is deleted.
    ReadLock r(m);
    t_parameter_mapinfo* s = stored(m, type, param);
    if (!s) return -1;
    *out = *s;
    return 0;
}

KEL_API t_kel_err parameter_map_deletemap_forsource(t_object* patcher, t_symbol* type, t_symbol* param) {
    t_parameter_map* m = map_of(patcher, false);
    if (!m) return -1;
    t_parameter_mapinfo key;
    parameter_mapinfo_init(&key);
    key.srctype = type;
    key.dstname = param;
    t_kel_err err = parameter_map_delete(m, &key, true);
    queue_refresh(m);
    return err;
}

namespace {
t_kel_err parameter_map_dodeletemaps(t_parameter_map* m, t_linklist* records) {
    t_object* c = controller_of(m);
    if (!c) return -1;
    jpatchercontroller_wrapper_begin(c, gensym("mapping_delete_wrapper"));
    if (records) {
        // The list holds the map's records: copies are taken first, as each deletion frees one.
        std::vector<t_parameter_mapinfo> keys;
        for (long i = 0, n = (long)linklist_getsize(records); i < n; i++)
            if (auto* r = (t_parameter_mapinfo*)linklist_getindex(records, i)) keys.push_back(*r);
        for (const t_parameter_mapinfo& k : keys) parameter_map_delete(m, &k, false);
    } else {
        if (m->tables->empty()) {
            // Closes the wrapper with 1, as nothing was changed. The test looks at type tables,
            // not at records.
            jpatchercontroller_wrapper_end(c, 1);
            return -1;
        }
        // Applies an empty parameter map as one state step, which lets an undo bring all the
        // mappings back together.
        t_dictionary* none = dictionary_new();
        dictionary_appenddictionary(none, gensym("parameter_map"), (t_object*)dictionary_new());
        jpatchercontroller_mapping_state(c, none);
        object_free(none);
        // Clears whatever the state step may have left, as its result is not looked at.
        WriteLock w(m);
        clear_tables(m);
    }
    jpatchercontroller_wrapper_end(c, 0);
    queue_refresh(m);
    return 0;
}
} // namespace

KEL_API t_kel_err parameter_map_deletemaps(t_object* patcher, t_linklist* records) {
    t_parameter_map* m = map_of(patcher, false);
    return m ? parameter_map_dodeletemaps(m, records) : -1;
}

KEL_API t_kel_err parameter_map_active(t_object* patcher, t_parameter_mapinfo* record, unsigned long on) {
    t_parameter_map* m = map_of(patcher, false);
    if (!m || !record || !parameter_api_verify_paramname(patcher, record->dstname)) return -1;
    {
        WriteLock w(m);
        // Switches the record in place without an undo step. The passed record is updated too,
        // since it may be a copy, and a missing stored mapping is not an error.
        if (t_parameter_mapinfo* s = stored(m, record->srctype, record->dstname)) s->active = on ? 1 : 0;
        record->active = on ? 1 : 0;
    }
    queue_refresh(m);
    return 0;
}

KEL_API t_kel_err parameter_map_updatesrcdst(t_object* patcher, t_parameter_mapinfo* record, t_symbol* name, char which,
                                             t_parameter_mapinfo** out) {
    t_parameter_map* m = map_of(patcher, false);
    t_object* c = m ? controller_of(m) : nullptr;
    if (!m || !c || !record || blank(name)) return -1;
    // Copied first, because the record may be the stored one, which the deletion below frees.
    t_parameter_mapinfo copy = *record;
    // Nonzero moves the mapping to another parameter; zero gives it another source, whose readable
    // name is translated back by the source itself.
    if (which) {
        if (!parameter_api_verify_paramname(patcher, name)) return -1;
        copy.dstname = name;
    } else {
        t_parameter_map_source* src = source_for(record->srctype);
        t_symbol* sn = src ? src->setreadablename(src->source, name) : nullptr;
        if (!sn) return -1;
        copy.srcname = sn;
    }
    // Deletion and creation become one undo step. The creation may open a wrapper of its own
    // inside this one if the target is already mapped from that type.
    jpatchercontroller_wrapper_begin(c, gensym("mapping_update_wrapper"));
    t_kel_err err = parameter_map_delete(m, record, false);
    if (err == 0) err = parameter_map_docreate(m, &copy);
    // Hands out the live record, not a copy, so it must be fetched again after any later edit.
    if (err == 0 && out) *out = stored(m, copy.srctype, copy.dstname);
    jpatchercontroller_wrapper_end(c, err != 0);
    return err;
}

namespace {
t_kel_err parameter_map_doupdate(t_parameter_map* m, t_parameter_mapinfo* oldrecord, t_parameter_mapinfo* newrecord) {
    t_object* c = controller_of(m);
    if (!c || !same_names(oldrecord, newrecord)) return -1;
    {
        // The old record may be the stored one, so it is compared under the lock. If none of these
        // settings differ the call returns -1 and no step is recorded.
        ReadLock r(m);
        const t_parameter_mapinfo* a = oldrecord;
        const t_parameter_mapinfo* b = newrecord;
        if (std::fabs(a->min - b->min) <= kEps && std::fabs(a->max - b->max) <= kEps &&
            std::fabs(a->exponent - b->exponent) <= kEps && a->steps == b->steps && a->relative == b->relative &&
            a->trigger == b->trigger && a->pickup == b->pickup)
            return -1;
    }
    t_dictionary* o = full(oldrecord);
    t_dictionary* n = full(newrecord);
    t_kel_err err = jpatchercontroller_mapping_update(c, o, n);
    object_free(o);
    object_free(n);
    return err;
}
} // namespace

KEL_API t_kel_err parameter_map_updatemap(t_object* patcher, t_parameter_mapinfo* oldrecord, t_parameter_mapinfo* newrecord) {
    t_parameter_map* m = map_of(patcher, false);
    return m && oldrecord && newrecord ? parameter_map_doupdate(m, oldrecord, newrecord) : -1;
}

KEL_API long parameter_map_ismapped(t_object* patcher, t_symbol* type, t_symbol* param) {
    t_parameter_map* m = map_of(patcher, false);
    if (!m) return 0;
    ReadLock r(m);
    return stored(m, type, param) ? 1 : 0;
}

KEL_API long parameter_map_ismapping(t_object* patcher, t_symbol** type, t_jrgb* color) {
    if (type) *type = empty();
    t_parameter_map* m = map_of(patcher, false);
    if (!m || !m->mapping.load()) return 0;
    t_symbol* t = m->learningtype.load();
    // The type is reported only when the caller asks for the colour as well; with one of them
    // missing it stays the empty symbol.
    if (type && color) {
        *type = t ? t : empty();
        if (t_parameter_map_source* s = source_for(t)) *color = {s->red, s->green, s->blue};
    }
    return 1;
}

namespace {
t_kel_err parameter_map_enablemapping(t_parameter_map* m, t_symbol* type, unsigned long on) {
    t_parameter_map_source* s = on ? source_for(type) : nullptr;
    // Switching on needs a registered source type; switching off works with any type.
    if (on && !s) return -1;
    m->mapping.store(on ? 1 : 0);
    m->learningtype.store(on ? type : nullptr);
    if (on && type == gensym("midi")) sysmidi_openports(nullptr);
    // The message carries the state, the type name and a colour with alpha. When switched off the
    // name is empty and the colour is 1, 0, 0, 1.
    t_atom a[6];
    atom_setlong(a, on ? 1 : 0);
    atom_setsym(a + 1, on ? type : empty());
    atom_setfloat(a + 2, s ? s->red : 1);
    atom_setfloat(a + 3, s ? s->green : 0);
    atom_setfloat(a + 4, s ? s->blue : 0);
    atom_setfloat(a + 5, 1);
    views_send(m, gensym("mappingenabled"), 6, a);
    if (on) object_notify(m, gensym("updatefilter"), type);
    return 0;
}
} // namespace

KEL_API t_kel_err parameter_map_mappingenabled(t_object* patcher, t_symbol* type, unsigned long on) {
    t_parameter_map* m = map_of(patcher, true);
    return m ? parameter_map_enablemapping(m, type, on) : -1;
}

KEL_API t_kel_err parameter_map_setlearning_forparameter(t_object* patcher, t_symbol* param) {
    t_parameter_map* m = map_of(patcher, false);
    if (!m || !m->mapping.load()) return -1;
    // A blank name or one without a box sends a null box to the views.
    t_object* box = blank(param) ? nullptr : parameter_api_box_fromparamname(m->patcher, param);
    t_atom a;
    atom_setobj(&a, box);
    views_send(m, gensym("setlearningfocusbox"), 1, &a);
    return 0;
}

KEL_API long parameter_map_mapcount_forsource(t_object* patcher, t_symbol* type) {
    t_parameter_map* m = map_of(patcher, false);
    if (!m) return 0;
    ReadLock r(m);
    TypeTable* t = table_of(m, type);
    return t ? (long)t->order.size() : 0;
}

// Returns null, not an empty list, when nothing matches. The entries are the tables' own records
// and the lock ends with this call, so a caller that reads them holds a ReadLock of its own, as
// parameter_map_updatewindow does.
KEL_API t_linklist* parameter_map_getmaps(t_object* map, t_symbol* type) {
    t_parameter_map* m = M(map);
    if (!m || !m->tables) return nullptr;
    ReadLock r(m);
    t_linklist* l = nullptr;
    for (auto& t : *m->tables) {
        if (type != gensym("all") && t->type != type) continue;
        for (t_parameter_mapinfo* rec : t->order) {
            if (!l) {
                l = linklist_new();
                linklist_flags(l, 1);
            }
            linklist_append(l, rec);
        }
    }
    return l;
}

KEL_API t_symbol* parameter_map_readablesrcname_fromsrcname(t_symbol* type, t_symbol* name) {
    t_parameter_map_source* s = source_for(type);
    t_symbol* readable = s ? s->getreadablename(s->source, name) : nullptr;
    // Falls back to the raw name when the type is unknown or its source cannot translate it.
    return readable ? readable : name;
}

KEL_API t_kel_err parameter_map_valueof_set(t_object* patcher, t_symbol* param) {
    // Most patchers map nothing to MIDI: their values pass with one load.
    if (g_midi_records.load(std::memory_order_relaxed) == 0) return 0;
    if (parameter_map_ismapped(patcher, gensym("midi"), param)) parameter_map_midievent_outgoing_process(patcher, param);
    return 0;
}

// ---- ".kelmap" files ----

namespace {
t_kel_err parameter_map_dosavemappings(t_parameter_map* m, const char* filename) {
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    // A missing or unusable name leads to the save dialog; a nonzero result from the dialog ends
    // the save with -1 and writes nothing.
    if (!filename || path_frompotentialpathname(filename, &path, name) != 0) {
        std::strncpy(name, "Untitled.kelmap", sizeof name - 1);
        t_fourcc type = kMapType;
        if (saveasdialog_extended(name, &path, &type, &kMapType, 1) != 0) return -1;
    }
    t_dictionary* d = dictionary_new();
    // For a map without any type table the file is written without this entry, and loading such a
    // file leaves the mappings in place.
    if (t_dictionary* pm = parameter_map_doappendtodictionary(m)) dictionary_appenddictionary(d, gensym("parameter_map"), (t_object*)pm);
    t_kel_err err = dictionary_write(d, name, path);
    object_free(d);
    return err;
}
} // namespace

KEL_API t_kel_err parameter_map_savemappings(t_object* patcher, const char* filename) {
    t_parameter_map* m = map_of(patcher, false);
    return m ? parameter_map_dosavemappings(m, filename) : -1;
}

namespace {
t_kel_err parameter_map_doloadmappings(t_parameter_map* m, const char* filename) {
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    t_fourcc type = 0;
    bool found = false;
    if (filename && *filename) {
        // Names longer than the buffer are cut, as a typed name is.
        std::strncpy(name, filename, std::min<size_t>(sizeof name, 2048) - 1);
        found = locatefile_extended(name, &path, &type, &kMapType, 1) == 0;
    }
    // The dialog opens only if the given name was not found.
    if (!found && open_dialog(name, &path, &type, &kMapType, 1) != 0) return -1;
    t_dictionary* d = nullptr;
    if (dictionary_read(name, path, &d) != 0 || !d) return -1;
    t_kel_err err = parameter_map_dofromdictionary(m, d);
    object_free(d);
    return err;
}
} // namespace

KEL_API t_kel_err parameter_map_loadmappings(t_object* patcher, const char* filename) {
    t_parameter_map* m = map_of(patcher, true);
    return m ? parameter_map_doloadmappings(m, filename) : -1;
}

// ---- records and their dictionaries ----

KEL_API void parameter_mapinfo_init(t_parameter_mapinfo* r) {
    if (!r) return;
    // Everything not set below starts at zero, which gives the plain defaults: 0 to 1, linear, no
    // steps, active, and no relative, trigger or pickup mode.
    std::memset(r, 0, sizeof *r);
    r->max = 1;
    r->exponent = 1;
    r->active = 1;
}

KEL_API t_dictionary* parameter_mapinfo_todictionary(const t_parameter_mapinfo* r, long fullform) {
    if (!r) return nullptr;
    t_dictionary* d = dictionary_new();
    if (fullform) dictionary_appendsym(d, gensym("srctype"), r->srctype ? r->srctype : empty());
    dictionary_appendsym(d, gensym("srcname"), r->srcname ? r->srcname : empty());
    if (fullform) dictionary_appendsym(d, gensym("dstname"), r->dstname ? r->dstname : empty());
    dictionary_appendfloat(d, gensym("min"), r->min);
    dictionary_appendfloat(d, gensym("max"), r->max);
    // Settings at their default are left out, the exponent going under the key "scale". The
    // defaults here must agree with those parameter_mapinfo_fromdictionary assumes for absent
    // keys, or a saved mapping would come back changed.
    if (std::fabs(r->exponent - 1) > kEps) dictionary_appendfloat(d, gensym("scale"), r->exponent);
    if (r->steps) dictionary_appendfloat(d, gensym("steps"), (double)r->steps);
    if (r->flags) dictionary_appendlong(d, gensym("flags"), r->flags);
    if (!r->active) dictionary_appendlong(d, gensym("active"), 0);
    if (r->relative) dictionary_appendlong(d, gensym("relative"), r->relative);
    if (r->trigger) dictionary_appendlong(d, gensym("trigger"), r->trigger);
    if (r->pickup) dictionary_appendlong(d, gensym("pickup"), r->pickup);
    return d;
}

namespace {
// A saved name is taken only when it fits the grammar of its source type.
bool name_ok(t_symbol* s) { return s && s != empty() && std::strlen(s->s_name) < 512; }
} // namespace

// Type and name come from the arguments for the short saved form, or from the dictionary when null
// is passed. Returns a new record that the caller owns, or null if the entry is malformed.
KEL_API t_parameter_mapinfo* parameter_mapinfo_fromdictionary(t_object* patcher, t_symbol* type, t_symbol* param,
                                                              t_dictionary* d) {
    if (!d) return nullptr;
    t_symbol* srcname = nullptr;
    if (dictionary_getsym(d, gensym("srcname"), &srcname) != 0 || !name_ok(srcname)) return nullptr;
    if (!type && (dictionary_getsym(d, gensym("srctype"), &type) != 0 || !type)) return nullptr;
    if (!param && (dictionary_getsym(d, gensym("dstname"), &param) != 0 || !param)) return nullptr;
    if (!name_ok(param) || std::strlen(type->s_name) >= 512) return nullptr;
    // An unregistered type passes here without a name check; parameter_map_docreate_direct_imp
    // refuses it later.
    if (t_parameter_map_source* s = source_for(type)) {
        // A name its source cannot read is malformed (the source gives null or the name back unchanged).
        t_symbol* readable = s->getreadablename(s->source, srcname);
        if (!readable || (readable == srcname && (type == gensym("midi") || type == gensym("key")))) return nullptr;
    }
    auto* r = new t_parameter_mapinfo;
    parameter_mapinfo_init(r);
    r->patcher = patcher;
    r->srctype = type;
    r->srcname = srcname;
    r->dstname = param;
    t_atom_long v = 0;
    dictionary_getdeffloat(d, gensym("min"), &r->min, 0);
    dictionary_getdeffloat(d, gensym("max"), &r->max, 1);
    dictionary_getdeffloat(d, gensym("scale"), &r->exponent, 1);
    if (dictionary_getlong(d, gensym("steps"), &v) == 0) r->steps = v;
    if (dictionary_getlong(d, gensym("flags"), &v) == 0) r->flags = (uint32_t)v;
    if (dictionary_getlong(d, gensym("active"), &v) == 0) r->active = (char)v;
    if (dictionary_getlong(d, gensym("relative"), &v) == 0) r->relative = (int32_t)v;
    // The mode is also read from the key "toggle" when "trigger" is absent.
    if (dictionary_getlong(d, gensym("trigger"), &v) == 0 || dictionary_getlong(d, gensym("toggle"), &v) == 0)
        r->trigger = (int32_t)v;
    v = 0;
    if (dictionary_getlong(d, gensym("pickup"), &v) == 0) r->pickup = (int32_t)v;
    // An infinity or NaN here would spread through the event arithmetic into parameter values, so
    // the whole record is refused.
    if (!std::isfinite(r->min) || !std::isfinite(r->max) || !std::isfinite(r->exponent)) {
        delete r;
        return nullptr;
    }
    return r;
}

// ---- arithmetic ----

namespace {
// NaN arises from zero divided by zero when a range has no width, and it becomes 0 here; an
// infinite quotient is limited to 0 or 1 like any other value.
double clamp01(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }
bool read_value(t_object* patcher, t_symbol* name, double* v, bool normalized) {
    t_atom a;
    t_atom* av = &a;
    long ac = 1;
    t_kel_err err = normalized ? parameter_api_getnormalizedvalue(patcher, name, &ac, &av)
                               : parameter_api_getvalue(patcher, name, &ac, &av);
    if (err != 0 || ac < 1) return false;
    *v = atom_getfloat(av);
    return true;
}
} // namespace

// Turns a position from 0 to 1 into a parameter value: first the steps, then the exponent, then
// the range. With 4 steps, exponent 2 and a range of 0 to 100, 0.6 becomes 0.5, then 0.25, then
// 25. With min above max the same line runs backwards.
KEL_API double parameter_map_default_mapping(const t_parameter_mapinfo* r, double x) {
    if (std::fabs(x) <= kEps) x = 0;
    if (r->steps == 1) {
        // A single step acts as a switch: any positive input gives the full position.
        if (x > 0) x = 1;
    } else if (r->steps > 1) {
        double unit = 1.0 / (double)r->steps;
        // Rounds to the nearest multiple of the unit, so 4 steps allow five positions: 0, 0.25,
        // 0.5, 0.75 and 1.
        x = std::round(x / unit) * unit;
    }
    // The power is computed through the logarithm, so zero has to be left out; it would stay zero
    // anyway for a positive exponent.
    if (x != 0 && std::fabs(r->exponent - 1) > kEps) x = std::exp(std::log(x) * r->exponent);
    return r->min + (r->max - r->min) * x;
}

// Works out the value for a button-like source from the parameter's current value and leaves the
// setting to the caller. A result of -1 means that nothing should be sent, as for a release in
// every mode but 1.
KEL_API long parameter_map_default_trigger(t_parameter_mapinfo* r, double x, double* out) {
    bool pressed = std::fabs(x) > kEps;
    double v = 0;
    if (!read_value(r->patcher, r->dstname, &v, false)) return -1;
    switch (r->trigger) {
    case 0:
        // Mode 0 toggles to the end that is farther away: in a range of 0 to 127 the value 30 goes
        // to 127, and 100 goes to 0. Exactly in the middle it goes to min.
        if (!pressed) return -1;
        *out = std::fabs(v - r->min) < std::fabs(v - r->max) ? r->max : r->min;
        return 0;
    case 1: *out = pressed ? r->max : r->min; return 0;
    case 2: {
        t_parameter_api_info info{};
        if (parameter_api_getinfo(r->patcher, r->dstname, &info) != 0 || !pressed) return -1;
        // Parameters of type 0 toggle in this mode as in mode 0; other types step by one.
        if (info.type == 0) {
            *out = std::fabs(v - r->min) < std::fabs(v - r->max) ? r->max : r->min;
            return 0;
        }
        // Steps from min towards max and wraps: from 0 to 4 the value 4 goes on to 0, and with min
        // 4 and max 0 the value 0 goes on to 4. A range without width keeps its value.
        if (std::fabs(r->min - r->max) <= kEps) *out = v;
        else if (r->max > r->min) *out = v + 1 > r->max ? r->min : v + 1;
        else *out = v - 1 < r->max ? r->min : v - 1;
        return 0;
    }
    case 3:
        if (!pressed) return -1;
        *out = v;
        return 0;
    default: return -1;
    }
}

// Keeps a parameter from jumping when the control stands elsewhere. Mode 0 passes the input on,
// mode 1 blocks it until the control meets the current value, mode 2 eases towards it. A nonzero
// result drops the event for this record. The last input is kept in the record itself.
KEL_API long parameter_map_apply_pickup(t_parameter_mapinfo* r, double x, double* out) {
    *out = x;
    double& last = r->lastinput;
    if (r->pickup == 0) {
        last = x;
        return 0;
    }
    double p = 0;
    t_parameter_api_info info{};
    if (!read_value(r->patcher, r->dstname, &p, true) || parameter_api_getinfo(r->patcher, r->dstname, &info) != 0) {
        last = x;
        return -1;
    }
    double span = info.max - info.min;
    double a = clamp01((r->min - info.min) / span), b = clamp01((r->max - info.min) / span);
    // The parameter's position inside the mapped part of its range. With limits 0 to 100, a
    // mapping to 0 to 50 and a normalized value of 0.25, a is 0, b is 0.5 and t is 0.5.
    double t = clamp01((p - a) / (b - a));
    // The control has caught up if it was at t, is at t now, or has passed it between two events.
    // With t at 0.5, moving from 0.3 to 0.4 does not count, but from 0.3 to 0.55 does, as the sign
    // of the distance changes.
    if (std::fabs(last - t) <= kEps || std::fabs(x - t) <= kEps || std::signbit(last - t) != std::signbit(x - t)) {
        last = x;
        return 0;
    }
    if (r->pickup == 1) {
        // The input is remembered even though it is dropped, or a later crossing could not be
        // seen.
        last = x;
        return -1;
    }
    if (r->pickup != 2) return 0;
    // The direction of the movement decides how mode 2 acts. A control approaching t pushes the
    // value 0.002 beyond t in the direction of travel, so that the two meet.
    double d = x - last;
    if (std::isnan(d)) *out = x;
    else if (std::fabs(d) <= kEps) *out = 0.9 * t + 0.09999999999999998 * x;
    else if (d > 0 && t > x) *out = t + 0.002;
    else if (d < 0 && x > t) *out = t - 0.002;
    else {
        double k = std::trunc(std::fabs(x - t));
        // For a control moving away, the value stays mostly at t. With t 0.5, last 0.3 and x 0.2,
        // k is 0 and w is 0.81, which gives 0.81 * 0.5 + 0.19 * 0.2 = 0.443.
        double w = 0.9 * (0.9 + 0.1 * k);
        *out = w * t + (1 - w) * x;
    }
    last = x;
    return 0;
}

// For endless encoders: turns an increment into the new position from 0 to 1, based on the
// parameter's present value. Unless the event's source flags allow it and a mode is set, the input
// passes unchanged.
KEL_API long parameter_map_apply_relative(const t_parameter_map_sourceevent* e, t_parameter_mapinfo* r, double x,
                                          double* out) {
    *out = x;
    if (!(r->flags & PARAMETER_MAP_FLAG_RELATIVE) || r->relative == 0) return 0;
    long raw = (long)atom_getlong(&e->rawvalue);
    long d = 0;
    switch (r->relative) {
    // Three encodings of a signed step. In mode 1, 1 to 3 go up and 125 to 127 go down, so 127 is
    // -1 and 126 is -2; mode 2 counts from 64 and mode 3 from 16. Other raw values give 0, and the
    // event is dropped.
    case 1: d = raw >= 1 && raw <= 3 ? raw : raw >= 125 && raw <= 127 ? raw - 128 : 0; break;
    case 2: d = (raw >= 65 && raw <= 67) || (raw >= 61 && raw <= 63) ? raw - 64 : 0; break;
    case 3: d = (raw >= 17 && raw <= 19) || (raw >= 13 && raw <= 15) ? raw - 16 : 0; break;
    default: return -1;
    }
    if (d == 0) return -1;
    double v = 0;
    if (!read_value(r->patcher, r->dstname, &v, false)) return 0;
    double lo = std::min(r->min, r->max), hi = std::max(r->min, r->max), range = hi - lo;
    static const double big[3] = {1, 5, 10}, mid[3] = {0.1, 0.5, 1}, small[3] = {0.01, 0.05, 0.1};
    // Step sizes follow the width of the mapped range, so a narrow range is not crossed in one
    // turn.
    const double* steps = range > 20 ? big : range > 1 ? mid : small;
    // The decoding above leaves only magnitudes 1 to 3, which keeps the index within the three
    // entries.
    double step = steps[std::labs(d) - 1];
    // With a range of 0 to 100, a value of 40 and a raw 127 in mode 1, the step is 1 and the
    // position (40 - 1) / 100 = 0.39. The value is brought into the mapped range first, and the
    // result is then limited to 0 and 1.
    double pos = ((std::clamp(v, lo, hi) - lo) + (d > 0 ? step : -step)) / range;
    *out = !(pos > 0) ? 0 : !(pos < 1) ? 1 : pos;
    return 0;
}
