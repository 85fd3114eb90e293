// The parameter hub ("param_hub"): one per hub holder patcher. It gathers the
// descriptions of the holder's name table into a sorted list, numbers the automatable
// ones for the host, keeps the remotes and file references, writes and reads the
// saved forms, and tells its listeners about descriptions that come, go or change.
// Two parameter sets: a new gathering is built while the host still reads the old.
#include "params/param_hub_impl.h"
#include "params/param_windows.h"

#include "data/json.h"
#include "data/linklist.h"
#include "patcher/jpatcher.h"

#include <algorithm>
#include <cstring>
#include <utility>

using namespace kelparam;
using namespace kelhub;

// Keeps one hub's view of its holder's parameters in two sets, so that one can be built while the
// other is read. param_hub_gather prunes orphans and fills the spare set from the name table;
// param_hub_swap_data then hands out index numbers, moves the attachments over and makes that set
// current. The notify method drives this from the holder's messages, and adds, replaces or forgets
// single descriptions between gatherings. Saving and restoring work on the current set or the name
// table. Live hubs are listed under a lock, so that shut-down can cut them from their patchers and
// free them.
void param_hub_blobchanged_task(t_param_hub*);
// These two are declared outside the anonymous namespace so that param_hub_new can give them to
// its qelems while their definitions have external linkage.
void param_hub_valuechanged_task(t_param_hub*);

namespace {

t_class* s_hub_class = nullptr;
typedef t_param_hub HUB;

// Every live hub, so that shut-down can free those whose patchers outlive it.
std::mutex s_hubs_lock;
// A hub enters this list in param_hub_new and leaves it in param_hub_free, or earlier when
// param_hub_free_all pops it. Touch it under s_hubs_lock.
std::vector<HUB*> s_hubs;
typedef t_param_object D;

t_symbol* empty() { return gensym(""); }
// The quotation marks are part of the symbol. Registering or finding a table with the bare word
// would use a different name space.
t_symbol* name_space() {
    static t_symbol* const s = gensym("\"parameter\"");
    return s;
}

// Looks the table up afresh instead of keeping a pointer, so once param_hub_delete_hash has
// unregistered it the callers get null, as they do for a hub without an owner.
t_hashtab* hub_name_table(HUB* h) {
    if (!h->owner) return nullptr;
    return (t_hashtab*)object_findregistered(name_space(), param_object_patcher_to_hashtab_name(h->owner));
}

t_object* patcher_of(t_object* x) {
    t_object* p = nullptr;
    if (x) object_obex_lookup(x, gensym("#P"), &p);
    return p;
}

// Order numbers decide first and long names break ties. Orders 1, 0, 0 with names "c", "b", "a"
// sort to a, b, c; a missing name counts as empty text.
bool order_less(const D* a, const D* b) {
    if (a->order != b->order) return a->order < b->order;
    return std::strcmp(a->longname ? a->longname->s_name : "", b->longname ? b->longname->s_name : "") < 0;
}

void sort_list(std::vector<D*>& list) { std::stable_sort(list.begin(), list.end(), order_less); }

long collect(void* item, void* arg) {
    auto* out = static_cast<std::vector<D*>*>(arg);
    if (item && live(item)) out->push_back((D*)item);
    return 0;
}

// The table's descriptions in the table's order ("tolinklist").
std::vector<D*> table_descriptions(t_hashtab* table) {
    std::vector<D*> out;
    auto* list = table ? (t_linklist*)object_method(table, gensym("tolinklist")) : nullptr;
    if (!list) return out;
    linklist_funall(list, (t_linklist_fn)collect, &out);
    // The list is a temporary; the descriptions it pointed to stay in use through the returned
    // vector.
    object_free(list);
    return out;
}

// Resets a set to the "not gathered" state, which ensure_gathered recognises by a count of -1. An
// attached set must go through detach_set first, since that walks the same lists this clears.
void empty_set(HUB* h, t_param_set* s, bool free_descriptions) {
    if (free_descriptions)
        for (D* d : s->gathered)
            if (live(d)) object_free(d);
    s->gathered.clear();
    s->has_list = false;
    s->indexed.clear();
    s->remotes.clear();
    if (s->filetable) object_free(std::exchange(s->filetable, nullptr));
    s->filelist.clear();
    s->excluded.clear();
    s->indexed_count = s->remote_count = s->file_count = -1;
    (void)h;
}

// The attached flag makes a second call do nothing. Each remote is also told its position in the
// list, which becomes its index.
void attach_set(HUB* h, t_param_set* s) {
    if (s->attached) return;
    for (D* d : s->gathered) object_attach_byptr(h, d);
    for (size_t i = 0; i < s->remotes.size(); i++)
        if (t_object* r = s->remotes[i]) {
            object_attach_byptr_register(h, r, gensym("nobox"));
            object_method(r, gensym("index"), (void*)(intptr_t)i);
        }
    s->attached = true;
}

// Checks for life before detaching, because a description or remote may have gone since the set
// was attached.
void detach_set(HUB* h, t_param_set* s) {
    if (!s->attached) return;
    for (D* d : s->gathered)
        if (live(d)) object_detach_byptr(h, d);
    for (t_object* r : s->remotes)
        if (r && live(r)) object_detach_byptr(h, r);
    s->attached = false;
}

// Sizes both touched buffers alike, with one entry per gathered description, and drops whatever
// was recorded in them. The lock keeps out other users of the buffers while the vectors are
// reassigned.
void make_touched(HUB* h, t_atom_long capacity) {
    std::lock_guard<std::mutex> g(*h->touched_lock);
    for (t_touched* t : {h->touched_a, h->touched_b}) {
        t->entries.assign((size_t)capacity, t_touched_entry{nullptr, 0});
        t->capacity = capacity;
        t->count = 0;
    }
    h->active = h->touched_a;
}

t_atom_long lastindex(t_object* r) { return r && live(r) ? object_attr_getlong(r, gensym("lastindex")) : 0; }

// Reads the remotes from the hash kept on the holder. They come out in the hash's key order, so
// param_hub_gather_remote sorts them by lastindex.
std::vector<t_object*> registry_remotes(HUB* h) {
    std::vector<t_object*> out;
    t_object* reg = nullptr;
    if (!h->owner || object_obex_lookup(h->owner, ps()._remote_hash, &reg) != 0 || !reg) return out;
    long n = 0;
    t_symbol** keys = nullptr;
    hashtab_getkeys((t_hashtab*)reg, &n, &keys);
    for (long i = 0; i < n; i++) {
        t_object* v = nullptr;
        if (hashtab_lookup((t_hashtab*)reg, keys[i], &v) == 0 && v && live(v)) out.push_back(v);
    }
    if (keys) sysmem_freeptr(keys);
    return out;
}

void sort_remotes(std::vector<t_object*>& list) {
    std::stable_sort(list.begin(), list.end(), [](t_object* a, t_object* b) { return lastindex(a) < lastindex(b); });
}

void param_hub_gather_remote(HUB* h, long rule) {
    t_param_set* s = spare(h);
    s->remote_count = 0;
    std::vector<t_object*> list;
    // With a rule, remotes lying directly in the holder are taken from the current set and those
    // in other patchers from the registry. A remote newly placed in the holder itself thus waits
    // for a gathering without the rule. With no current remotes the registry alone is used.
    if (rule && h->current && !h->current->remotes.empty()) {
        for (t_object* r : h->current->remotes)
            if (r && live(r) && patcher_of(r) == h->owner) list.push_back(r);
        for (t_object* r : registry_remotes(h))
            if (patcher_of(r) != h->owner) list.push_back(r);
    } else {
        list = registry_remotes(h);
        if (list.empty()) return;
    }
    sort_remotes(list);
    s->remotes = list;
    s->remote_count = (t_atom_long)list.size();
}

// Counts the file parameters first, so a set without any gets no table at all.
void param_hub_gather_fileref(HUB* h) {
    t_param_set* s = spare(h);
    s->file_count = 0;
    for (D* d : s->gathered)
        if (d->type == PARAM_TYPE_FILE && d->bogus == 0) s->file_count++;
    if (s->file_count == 0) return;
    if (s->filetable) object_free(s->filetable);
    s->filetable = hashtab_new(0);
    s->filelist.clear();
    for (D* d : s->gathered)
        if (d->type == PARAM_TYPE_FILE && d->bogus == 0) {
            // Stored as a reference: empty_set frees this table while the descriptions live on
            // elsewhere.
            hashtab_storeflags(s->filetable, d->longname, (t_object*)d, OBJ_FLAG_REF);
            s->filelist.push_back(d);
        }
}

// Asks the plug device for the state of each indexed parameter. The device is found through the
// first one, so nothing is read if that slot is empty or has no device.
void param_hub_gather_automation_state(HUB* h) {
    if (!live(h) || !h->current || h->current->indexed.empty()) return;
    t_param_object* first = h->current->indexed[0];
    if (!first || !param_object_get_plugdevice(first)) return;
    t_object* device = param_object_get_plugdevice(first);
    for (size_t i = 0; i < h->current->indexed.size(); i++) {
        D* d = h->current->indexed[i];
        // Checked again in each round, because the call to the device can run code that frees the
        // hub or a description.
        if (!live(h) || !d || !live(d)) break;
        t_atom arg, rv;
        atom_setlong(&arg, d->index);
        // Preset so that a device that gives no answer, or one that is not an integer, reads as
        // state 0.
        rv.a_type = A_NOTHING;
        object_method_typed(device, ps().getparameterstate, 1, &arg, &rv);
        d->automation_state = rv.a_type == A_LONG ? (int32_t)rv.a_w.w_long : 0;
    }
}

void automation_state_task(HUB* h, t_symbol*, short, t_atom*) { param_hub_gather_automation_state(h); }

// Takes the name table off the holder and out of the registry. It needs h->owner to find the name,
// so callers must run it before they clear the owner.
void param_hub_delete_hash(HUB* h) {
    if (!h->owner) return;
    t_symbol* name = param_object_patcher_to_hashtab_name(h->owner);
    t_hashtab* table = (t_hashtab*)object_findregistered(name_space(), name);
    if (!table) return;
    object_obex_chuck(h->owner, ps()._parameter_hash);
    object_detach_byptr(h, table);
    object_unregister(table);
    // The name symbol's s_thing holds the reverse table, the one param_hub_prune keys by a
    // description's address as text. It goes together with the main table.
    if (name->s_thing && object_valid(name->s_thing)) object_free(name->s_thing);
    name->s_thing = nullptr;
    hashtab_chuck(table);
}

// Leaves one hub per holder: a patcher below the holder that is not a holder itself loses its own
// hub. The table goes first, while the hub still knows its owner, then the patcher's reference,
// then the hub.
long visit_highlander(t_jpatcher* p, void* arg) {
    auto* holder = (HUB*)arg;
    if ((t_object*)p == holder->owner || jpatcher_get_hubholder(p) == p) return 0;
    t_object* sub = parameter_get_hub_for_patcher((t_object*)p, 0);
    if (sub && sub != (t_object*)holder) {
        param_hub_delete_hash(H(sub));
        object_obex_chuck(p, ps()._parameter_hub);
        object_free(sub);
    }
    return 0;
}

void param_hub_highlander(HUB* h) {
    if (!h->owner || (t_object*)jpatcher_get_hubholder((t_jpatcher*)h->owner) != h->owner) return;
    t_object* result = nullptr;
    jpatcher_traverse((t_jpatcher*)h->owner, visit_highlander, h, &result);
}

void highlander_task(HUB* h, t_symbol*, short, t_atom*) { param_hub_highlander(h); }

void* param_hub_new(t_object* owner) {
    auto* h = (HUB*)object_alloc(s_hub_class);
    if (!h) return nullptr;
    {
        std::lock_guard<std::mutex> g(s_hubs_lock);
        s_hubs.push_back(h);
    }
    h->owner = owner;
    // The C++ members are pointers made with new, because object_alloc returns plain object
    // storage and runs no constructors for them.
    h->set_a = new t_param_set;
    h->set_b = new t_param_set;
    h->touched_a = new t_touched;
    h->touched_b = new t_touched;
    h->touched_lock = new std::mutex;
    h->visible_changed = new std::atomic<char>(0);
    // The hub listens to its owner, which is how param_hub_notify gets "pupdate", "loadbang_start"
    // and "free".
    if (owner) object_attach_byptr_register(h, owner, gensym("nobox"));
    // The owner patcher hears "param_valuechanged" (its snapshot list devalidates).
    if (owner && object_classname(owner) == gensym("jpatcher")) object_attach_byptr_register(owner, h, gensym("nobox"));
    h->blobchanged_q = qelem_new(h, (method)param_hub_blobchanged_task);
    h->valuechanged_q = qelem_new(h, (method)param_hub_valuechanged_task);
    // The device is remembered only when plugcontext is 1. Its presence changes later behaviour:
    // on "pupdate" the new set is gathered but not swapped in.
    t_object* iface = nullptr;
    if (owner && object_obex_lookup(owner, gensym("##pluginterface##"), &iface) == 0 && iface &&
        object_attr_getlong(iface, gensym("plugcontext")) == 1) {
        h->pluginterface = iface;
        object_obex_lookup(owner, gensym("##plugdevice##"), &h->plugdevice);
    }
    if (t_hashtab* table = hub_name_table(h)) object_attach_byptr(h, table);
    bool loading = false;
    // While a class load is under way the clean-up of extra hubs is left to the "loadbang_start"
    // message. Otherwise it is deferred here and highlander_armed keeps that message from doing it
    // again.
    for (t_eventcontext* c = eventcontext_get(); c; c = c->ec_next)
        if (c->ec_type == EVENTCONTEXT_CLASSLOAD) loading = true;
    if (!loading) {
        h->highlander_armed = 1;
        defer_low(h, (method)highlander_task, nullptr, 0, nullptr);
    }
    return h;
}

void param_hub_free(HUB* h) {
    {
        std::lock_guard<std::mutex> g(s_hubs_lock);
        s_hubs.erase(std::remove(s_hubs.begin(), s_hubs.end(), h), s_hubs.end());
    }
    if (h->window) object_free(std::exchange(h->window, nullptr));
    param_banks_free((t_object*)h);
    if (h->owner) object_detach_byptr(h, h->owner);
    // The current pointer is cleared before the teardown, so any call back into the hub finds no
    // current set instead of one half emptied.
    t_param_set* cur = std::exchange(h->current, nullptr);
    if (cur) {
        detach_set(h, cur);
        // Descriptions are freed here only if the holder was freed first and left them to the hub.
        // The later pass over both sets passes false, so nothing is freed twice.
        empty_set(h, cur, h->owns_descriptions != 0);
    }
    free_values(h);
    hub_free_enum_texts(h);
    if (h->saved) object_free(std::exchange(h->saved, nullptr));
    if (h->blobchanged_q) qelem_free(h->blobchanged_q);
    if (h->valuechanged_q) qelem_free(h->valuechanged_q);
    for (t_param_set* s : {h->set_a, h->set_b})
        if (s) {
            empty_set(h, s, false);
            delete s;
        }
    delete h->touched_a;
    delete h->touched_b;
    delete h->touched_lock;
    delete h->visible_changed;
    // Calls deferred on this hub, such as highlander_task and automation_state_task, must not run
    // once its memory is gone.
    defer_purge_target((t_object*)h);
}

// ---- gathering ----

void param_hub_prune(HUB* h) {
    t_hashtab* table = hub_name_table(h);
    if (!table) return;
    t_hashtab* rtab = nullptr;
    t_symbol* name = param_object_patcher_to_hashtab_name(h->owner);
    if (name->s_thing && object_valid(name->s_thing)) rtab = (t_hashtab*)name->s_thing;
    long n = 0;
    t_symbol** keys = nullptr;
    hashtab_getkeys(table, &n, &keys);
    for (long i = 0; i < n; i++) {
        t_object* v = nullptr;
        if (hashtab_lookup(table, keys[i], &v) != 0 || !v) continue;
        D* d = (D*)v;
        if (d->bogus != 2 && d->bogus != 3) continue;
        for (t_param_set* s : {h->set_a, h->set_b}) {
            s->gathered.erase(std::remove(s->gathered.begin(), s->gathered.end(), d), s->gathered.end());
            for (D*& e : s->indexed)
                if (e == d) e = nullptr;
            s->filelist.erase(std::remove(s->filelist.begin(), s->filelist.end(), d), s->filelist.end());
        }
        // Out of the tables first, then freed: freeing never re-enters the table it is deleted from.
        hashtab_chuckkey(table, keys[i]);
        if (rtab) {
            // The reverse table's keys are addresses printed with "%p", so the text must be built
            // in the same form to match.
            char text[32];
            std::snprintf(text, sizeof text, "%p", (void*)d);
            hashtab_chuckkey(rtab, gensym(text));
        }
        d->nametable = empty();
        if (h->focused == d) h->focused = nullptr;
        // Detached before it is freed, so this removal does not come back to the hub as a "free"
        // message.
        object_detach_byptr(h, d);
        object_free(d);
    }
    if (keys) sysmem_freeptr(keys);
}

} // namespace

namespace kelhub {

bool live(const void* o) { return o && static_cast<const t_object*>(o)->o_magic == KEL_MAGIC; }

// With no current set this gives set_a. After the first swap set_a is current and set_b is the
// spare, and from then on they alternate.
t_param_set* spare(t_param_hub* h) { return h->current == h->set_a ? h->set_b : h->set_a; }

// Decides who gets a host index: the description needs an owner, a type up to enum, bogus 0, and
// must not be invisible. listed() drops the owner and visibility tests, so a hidden parameter is
// listed without a number.
bool indexable(const t_param_object* d) {
    return d && d->owner && d->type <= PARAM_TYPE_ENUM && d->bogus == 0 && d->invisible == 0;
}

bool listed(const t_param_object* d) { return d && d->type <= PARAM_TYPE_ENUM && d->bogus == 0; }

// Returns null for a negative or too large index, before the first swap, and for a slot whose
// description has been pruned or freed.
t_param_object* at_index(t_param_hub* h, t_atom_long i) {
    if (i < 0 || !h->current || h->current->indexed.empty() || i >= h->current->indexed_count ||
        (size_t)i >= h->current->indexed.size())
        return nullptr;
    D* d = h->current->indexed[(size_t)i];
    return d && live(d) ? d : nullptr;
}

t_param_object* find_listed(t_param_hub* h, t_symbol* name, bool listed_only) {
    if (!h->current || !h->current->has_list) return nullptr;
    for (D* d : h->current->gathered)
        if (live(d) && d->longname == name && (!listed_only || listed(d))) return d;
    return nullptr;
}

bool order_before(const t_param_object* a, const t_param_object* b) { return order_less(a, b); }

// Call before using indices. It runs a full gathering and swap if there is no current set, or if
// the current one was filled by single additions and never counted.
void ensure_gathered(t_param_hub* h) {
    if (!h->current || h->current->indexed_count == -1) {
        param_hub_gather((t_object*)h, 0);
        param_hub_swap_data((t_object*)h);
    }
}

} // namespace kelhub

KEL_BEGIN_C

t_kel_err param_hub_gather(t_object* hub, long rule) {
    HUB* h = H(hub);
    // Pruning comes first so that the freed descriptions are no longer in the table when it is
    // read below.
    param_hub_prune(h);
    t_param_set* s = spare(h);
    // A spare set gathered before and never swapped is simply filled again.
    empty_set(h, s, false);
    if (t_hashtab* table = hub_name_table(h)) {
        s->gathered = table_descriptions(table);
        s->has_list = true;
    }
    sort_list(s->gathered);
    // The new set is only counted here; slots and index numbers are given out in
    // param_hub_swap_data, so the current numbering holds until then.
    s->indexed_count = 0;
    s->indexed.clear();
    for (size_t i = 0; i < s->gathered.size(); i++) {
        D* d = s->gathered[i];
        // The position in the sorted list, hidden and file parameters included, so it can differ
        // from index.
        d->hub_slot = (t_atom_long)i;
        if (!indexable(d)) continue;
        // With the rule set, a parameter directly in the holder that has no index stays without
        // one. Of three indexable parameters with one such, indexed_count becomes 2.
        if (rule && d->index == -1 && patcher_of(d->owner) == h->owner) {
            // Left out of the count: swapping must leave it out too (it stays without index).
            s->excluded.push_back(d);
            continue;
        }
        s->indexed_count++;
    }
    make_touched(h, (t_atom_long)s->gathered.size());
    param_hub_gather_remote(h, rule);
    param_hub_gather_fileref(h);
    return 0;
}

// Expects param_hub_gather to have filled the spare set; an ungathered spare has a count of -1 and
// is swapped in as an empty list.
t_kel_err param_hub_swap_data(t_object* hub) {
    HUB* h = H(hub);
    t_param_set* s = spare(h);
    if (s->indexed_count < 0) s->indexed_count = 0;
    s->indexed.assign((size_t)s->indexed_count, nullptr);
    t_atom_long next = 0;
    for (D* d : s->gathered) {
        // Every description without a slot reads -1: a stale index would name another's slot.
        bool excluded = std::find(s->excluded.begin(), s->excluded.end(), d) != s->excluded.end();
        // The count was taken at gathering and visibility may have changed since, so the last test
        // keeps next inside the array. With a count of 2 and a hidden B between A and C, A gets 0,
        // B gets -1 and C gets 1.
        if (!indexable(d) || excluded || next >= s->indexed_count) {
            d->index = -1;
            continue;
        }
        d->index = next;
        s->indexed[(size_t)next++] = d;
    }
    t_param_set* old = h->current;
    // The old set is detached before the new one is attached. Most descriptions can be in both,
    // and detaching last would cut the links just made.
    if (old) detach_set(h, old);
    h->current = s;
    attach_set(h, s);
    // Emptied without freeing, since the descriptions now belong to the new current set as well.
    if (old && old != s) empty_set(h, old, false);
    if (h->plugdevice) defer_low(h, (method)automation_state_task, nullptr, 0, nullptr);
    return 0;
}

// Puts one description in another's index slot, so the host number stays the same. The old pointer
// is just compared, never followed.
t_kel_err param_hub_substitute_curdata(t_object* hub, t_param_object* old, t_param_object* now) {
    HUB* h = H(hub);
    if (!h->current) return 0;
    if (t_hashtab* table = hub_name_table(h); table && h->current->has_list)
        h->current->gathered = table_descriptions(table);
    for (D*& e : h->current->indexed)
        if (e == old) {
            e = now;
            break;
        }
    return 0;
}

KEL_END_C

namespace {

void param_hub_add_parameter(HUB* h, D* d) {
    // A description may arrive before any gathering. Set_a then becomes current directly, its
    // count still -1, so ensure_gathered will build the full set later.
    if (!h->current) h->current = h->set_a;
    t_param_set* s = h->current;
    s->has_list = true;
    D* replaced = nullptr;
    for (D*& e : s->gathered) {
        if (e->longname != d->longname) continue;
        // Finding the same object again just renews the attachment. A different object under a
        // name still held by a bogus 0 or 1 description is reported, and then replaces it all the
        // same.
        if (e->bogus == 0 || e->bogus == 1) {
            if (e == d) {
                object_attach_byptr(h, d);
                return;
            }
            object_error((t_object*)h, "attempting to replace a non-bogus object in param_hub_add_parameter!");
        }
        replaced = e;
        e = d;
        break;
    }
    if (!replaced) {
        // Goes before the first entry whose order is not lower. A new order 1 added to 0, 1, 1, 2
        // lands at position 1, ahead of the older equals.
        auto it = std::find_if(s->gathered.begin(), s->gathered.end(), [&](D* e) { return e->order >= d->order; });
        s->gathered.insert(it, d);
    }
    object_attach_byptr(h, d);
    // A replacement inherits the slot and number of the one it replaces. A wholly new description
    // gets no slot until the next gathering and swap.
    if (replaced)
        for (size_t i = 0; i < s->indexed.size(); i++)
            if (s->indexed[i] == replaced) {
                s->indexed[i] = d;
                d->index = (t_atom_long)i;
            }
}

void forward(HUB* h, D* d, t_symbol* name, t_object* attr) {
    // The record lives on the stack, so listeners must copy what they need before returning.
    t_modify_record rec{(t_object*)d, name, attr};
    object_notify(h, ps().param_modify, &rec);
}

// Sorts incoming messages by name and by the class of the sender. Symbols are compared by pointer,
// which is why the names are looked up once and kept in statics.
t_kel_err param_hub_notify(HUB* h, t_symbol*, t_symbol* msg, t_object* sender, void* data) {
    static t_symbol* const attr_modified = gensym("attr_modified");
    static t_symbol* const entry_new = gensym("hashtab_entry_new");
    static t_symbol* const entry_free = gensym("hashtab_entry_free");
    static t_symbol* const pupdate = gensym("pupdate");
    static t_symbol* const loadbang_start = gensym("loadbang_start");
    static t_symbol* const s_free = gensym("free");
    const t_param_symbols& p = ps();
    if (msg == attr_modified && sender && object_classname(sender) == p.param_object) {
        D* d = (D*)sender;
        t_symbol* name = data ? (t_symbol*)object_method(data, gensym("getname")) : nullptr;
        if (name == p.order) {
            // The list is sorted again before the change is passed on, so listeners that react to
            // it see the new sequence.
            if (h->current && h->current->has_list) sort_list(h->current->gathered);
        } else if (name == p.rovival) {
            // A new value takes its own route through the hub's value handling and is not
            // forwarded as a modification.
            param_hub_update_values_for_param((t_object*)h, d);
            return 0;
        } else if (name == p.valueof || name == p.maxval) {
            if (name == p.maxval) return 0;
        } else if (name == p.bogus) {
            if (h->focused == d) h->focused = nullptr;
        }
        forward(h, d, name, (t_object*)data);
    } else if (msg == entry_new || msg == entry_free) {
        t_object* v = nullptr;
        // Here data is the entry's key, not the object. The object is looked up in the sending
        // table, so for a removal the entry must still be there when the message comes.
        if (!sender || !data || hashtab_lookup((t_hashtab*)sender, (t_symbol*)data, &v) != 0 || !v) return 0;
        if (object_classname(v) != p.param_object) return 0;
        if (msg == entry_new) {
            param_hub_add_parameter(h, (D*)v);
            object_notify(h, p.param_add, v);
        } else {
            object_detach_byptr(h, v);
            object_notify(h, p.param_remove, v);
        }
    } else if (msg == pupdate && sender == h->owner) {
        // Gathers with the rule, so unnumbered parameters of the holder stay unnumbered. With a
        // plug device the result waits in the spare set for a separate call of the "swap" method.
        param_hub_gather((t_object*)h, 1);
        if (!h->plugdevice) param_hub_swap_data((t_object*)h);
    } else if (msg == loadbang_start && sender == h->owner) {
        if (!h->highlander_armed) param_hub_highlander(h);
    } else if (msg == ps().bankschanged && sender && sender == h->bankswindow && data) {
        // The banks window's edit: a whole record written over its bank.
        param_banks_editbank_direct((t_object*)h, nullptr, (const t_param_bank*)data);
    } else if (msg == s_free) {
        if (sender == h->owner) {
            // When the holder itself dies its descriptions pass to the hub, and param_hub_free
            // will free those still alive.
            if ((t_object*)jpatcher_get_hubholder((t_jpatcher*)h->owner) == h->owner) h->owns_descriptions = 1;
            object_detach_byptr(h, h->owner);
            // Must come before the owner is cleared, because the table's name is derived from it.
            param_hub_delete_hash(h);
            h->owner = nullptr;
        } else if (sender && (sender == h->window || sender == h->bankswindow)) {
            object_detach_byptr(h, sender);
            if (sender == h->window) h->window = nullptr;
            else h->bankswindow = nullptr;
        } else if (sender && object_classname(sender) == p.param_object) {
            object_detach_byptr(h, sender);
            object_notify(h, p.param_remove, sender);
            if (h->focused == (D*)sender) h->focused = nullptr;
        } else if (sender && object_classname(sender) == p.rovi_remote) {
            object_detach_byptr(h, sender);
            // The slot is emptied but kept, so the remaining remotes still sit at the index they
            // were told.
            if (h->current)
                for (t_object*& r : h->current->remotes)
                    if (r == sender) r = nullptr;
        }
    }
    return 0;
}

// ---- saved forms ----

t_kel_err param_hub_appendtodictionary_patcher(HUB* h, t_dictionary* d) {
    t_hashtab* table = hub_name_table(h);
    if (!table || !d) return 0;
    t_dictionary* out = nullptr;
    long n = 0;
    t_symbol** keys = nullptr;
    hashtab_getkeys(table, &n, &keys);
    if (n > 0) out = dictionary_new();
    // In the order of the names, not of the table's hashing: the same patcher saves the same text.
    if (keys) std::sort(keys, keys + n, [](t_symbol* x, t_symbol* y) { return std::strcmp(x->s_name, y->s_name) < 0; });
    for (long i = 0; out && i < n; i++) {
        t_object* v = nullptr;
        if (hashtab_lookup(table, keys[i], &v) != 0 || !v) continue;
        D* desc = (D*)v;
        // A description without an owner, or whose owner has no valueof, is left out of the saved
        // form.
        t_object* valueof = desc->owner ? valueof_of(desc->owner) : nullptr;
        if (!valueof) continue;
        t_symbol* path = param_object_get_boxpath(desc);
        // Each box path maps to long name, short name and order, in that sequence;
        // param_hub_get_cachedvals_for_boxpath builds its array in the same sequence.
        t_atom three[3];
        atom_setsym(three, desc->longname);
        atom_setsym(three + 1, desc->shortname);
        atom_setlong(three + 2, desc->order);
        dictionary_appendatoms(out, path, 3, three);
        if (desc->index >= 0) desc->dirty = 0;
    }
    if (keys) sysmem_freeptr(keys);
    // Without a plug device, saving also renumbers the parameters. It runs without the rule, so
    // those left out earlier now get an index.
    if (!h->plugdevice) {
        param_hub_gather((t_object*)h, 0);
        param_hub_swap_data((t_object*)h);
    }
    if (param_banks_exist((t_object*)h)) {
        if (!out) out = dictionary_new();
        dictionary_appenddictionary(out, gensym("parameterbanks"), (t_object*)param_banks_todictionary((t_object*)h));
    }
    if (out) dictionary_appenddictionary(d, ps().parameters, (t_object*)out);
    return 0;
}

// Keeps its own copy, as the caller's dictionary may go away. A null dictionary just drops the
// copy held before.
t_kel_err param_hub_restorefromdictionary_patcher(HUB* h, t_dictionary* d) {
    if (h->saved) object_free(std::exchange(h->saved, nullptr));
    if (d) h->saved = dictionary_clone(d);
    return 0;
}

t_atomarray* param_hub_get_cachedvals_for_boxpath(HUB* h, t_symbol* path) {
    if (!path) return nullptr;
    if (h->saved && dictionary_hasentry(h->saved, path)) {
        long ac = 0;
        t_atom* av = nullptr;
        t_atomarray* out = nullptr;
        if (dictionary_getatoms(h->saved, path, &ac, &av) == 0 && ac > 0) out = atomarray_new(ac, av);
        // A saved entry is handed out once and then deleted. A second request for the same path
        // falls through to the orphans below.
        dictionary_deleteentry(h->saved, path);
        if (out) return out;
    }
    if (!h->current) return nullptr;
    // The second source is descriptions with bogus 2 or 3 that remember this box path, so an
    // object that returns to its place can get its names, order and value back.
    for (D* d : h->current->gathered) {
        if (!live(d) || d->kept_boxpath != path || (d->bogus != 2 && d->bogus != 3)) continue;
        t_atom four[4];
        atom_setsym(four, d->longname);
        atom_setsym(four + 1, d->shortname);
        atom_setlong(four + 2, d->order);
        long n = 3;
        if (d->kept_value && d->kept_count > 0) {
            atom_setobj(four + 3, atomarray_new((long)d->kept_count, d->kept_value));
            n = 4;
        }
        t_atomarray* out = atomarray_new(n, four);
        // The fourth atom holds an inner array made here. The flag ties its life to the outer
        // array, which the caller receives.
        if (out && n == 4) atomarray_flags(out, ATOMARRAY_FLAG_FREECHILDREN);
        return out;
    }
    return nullptr;
}

t_kel_err param_hub_appendtodictionary_value(HUB* h, t_dictionary* d) {
    if (!d) return -1;
    t_dictionary* values = dictionary_new();
    if (!values) return -1;
    t_kel_err err = param_hub_saveparamstodictionary((t_object*)h, values);
    if (err) {
        // The new dictionary is freed here only on failure; on success it is handed over to d.
        object_free(values);
        return err;
    }
    return dictionary_appenddictionary(d, gensym("parameter_values"), (t_object*)values);
}

t_kel_err param_hub_restorefromdictionary_value(HUB* h, t_dictionary* d) {
    // Values are restored against the current set, so it is rebuilt first if it was never counted
    // or if an indexed slot holds an orphan.
    bool stale = !h->current || h->current->indexed_count == -1;
    if (h->current)
        for (D* e : h->current->indexed)
            if (e && (e->bogus == 2 || e->bogus == 3)) stale = true;
    if (stale) {
        param_hub_gather((t_object*)h, 0);
        param_hub_swap_data((t_object*)h);
    }
    t_object* values = nullptr;
    if (!d || dictionary_getdictionary(d, gensym("parameter_values"), &values) != 0 || !values) return -1;
    return param_hub_restoreparamsfromdictionary((t_object*)h, (t_dictionary*)values);
}

t_object* param_hub_getscheduler(HUB* h) { return h->owner ? (t_object*)scheduler_fromobject(h->owner) : nullptr; }
t_object* param_hub_owner_get_m(HUB* h) { return h->owner; }

} // namespace

// ---- remotes and JSON forms ----

KEL_API t_kel_err param_hub_saveremotestodictionary(t_object* hub, t_dictionary* d) {
    HUB* h = H(hub);
    if (!hub || !d) return -1;
    if (!h->current) return 0;
    for (t_object* r : h->current->remotes) {
        if (!r || !live(r)) continue;
        t_object* box = nullptr;
        object_obex_lookup(r, gensym("#B"), &box);
        if (!box) continue;
        // Saves each remote's lastindex under the path of its box. Remotes without a box have no
        // path to be found by and are left out.
        dictionary_appendlong(d, jbox_get_boxpath((t_jbox*)box), lastindex(r));
    }
    return 0;
}

KEL_API t_kel_err param_hub_restoreremotesfromdictionary(t_object* hub, t_dictionary* d) {
    HUB* h = H(hub);
    if (!hub || !d) return -1;
    // Every entry names a remote's index: anything else refuses the whole restore.
    {
        long n = 0;
        t_symbol** keys = nullptr;
        bool ok = true;
        dictionary_getkeys(d, &n, &keys);
        for (long i = 0; i < n && ok; i++) {
            long ac = 0;
            t_atom* av = nullptr;
            ok = dictionary_getatoms(d, keys[i], &ac, &av) == 0 && ac == 1 && av[0].a_type == A_LONG;
        }
        if (keys) dictionary_freekeys(d, n, keys);
        if (!ok) return -1;
    }
    // The existing numbering is wiped only after the check above has accepted the dictionary, so a
    // refused restore changes no remote. Remotes that the dictionary does not name stay at -1
    // unless renumbered below.
    for (t_object* r : registry_remotes(h)) object_method(r, gensym("index"), (void*)(intptr_t)-1);
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys(d, &n, &keys);
    for (long i = 0; i < n && h->owner; i++) {
        t_atom_long v = 0;
        if (dictionary_getlong(d, keys[i], &v) != 0) continue;
        // A path that no longer leads to an object is skipped and the rest of the restore goes on.
        if (t_object* o = jpatcher_resolveobj_boxpath((t_jpatcher*)h->owner, keys[i]))
            object_method(o, gensym("index"), (void*)(intptr_t)v);
    }
    if (keys) dictionary_freekeys(d, n, keys);
    // Saved numbers may have gaps, so the current remotes are sorted and numbered again by
    // position: lastindex values 0, 4 and 7 become 0, 1 and 2.
    if (h->current && !h->current->remotes.empty()) {
        std::vector<t_object*> list;
        for (t_object* r : h->current->remotes)
            if (r && live(r)) list.push_back(r);
        sort_remotes(list);
        h->current->remotes = list;
        h->current->remote_count = (t_atom_long)list.size();
        for (size_t i = 0; i < list.size(); i++) object_method(list[i], gensym("index"), (void*)(intptr_t)i);
    }
    return 0;
}

namespace {

// Host text is bounded: a value set of a patcher never needs more.
constexpr size_t k_host_text_max = 16u << 20;

t_dictionary* parse_host_dictionary(const char* text) {
    // Looks at most one character past the limit of 16,777,216. A text of exactly that length is
    // accepted, one character more is refused, and longer text is not scanned to its end.
    if (!text || strnlen(text, k_host_text_max + 1) > k_host_text_max) return nullptr;
    t_jsonreader* reader = jsonreader_new();
    if (!reader) return nullptr;
    t_atom result;
    atom_setobj(&result, nullptr);
    t_dictionary* out = nullptr;
    if (jsonreader_parse(reader, text, &result) == 0 && result.a_type == A_OBJ && result.a_w.w_obj) {
        // Valid JSON with another kind of object at the top is freed and gives null. A returned
        // dictionary belongs to the caller.
        if (object_classname(result.a_w.w_obj) == gensym("dictionary")) out = (t_dictionary*)result.a_w.w_obj;
        else object_free(result.a_w.w_obj);
    }
    object_free(reader);
    return out;
}

t_kel_err write_json(t_dictionary* d, t_handle* out) {
    t_jsonwriter* w = jsonwriter_new();
    if (!w) return -1;
    t_kel_err err = jsonwriter_writedictionary(w, d);
    if (!err) err = jsonwriter_getoutput(w, out);
    // The output is detached before the writer is freed, so the handle given back remains the
    // caller's.
    if (!err) jsonwriter_detachoutput(w, 1);
    object_free(w);
    return err;
}

} // namespace

KEL_API t_kel_err param_hub_restoreremotesfromjson(t_object* hub, const char* text) {
    if (!hub || !text) return -1;
    t_dictionary* d = parse_host_dictionary(text);
    if (!d) return -1;
    t_kel_err err = param_hub_restoreremotesfromdictionary(hub, d);
    object_free(d);
    return err;
}

KEL_API t_kel_err param_hub_restoreparamsfromjson(t_object* hub, const char* text) {
    if (!hub || !text) return -1;
    t_dictionary* d = parse_host_dictionary(text);
    if (!d) return -1;
    t_kel_err err = param_hub_restoreparamsfromdictionary(hub, d);
    object_free(d);
    return err;
}

KEL_API t_kel_err param_hub_saveparamstojson(t_object* hub, t_handle* out) {
    // The caller must pass a handle set to null, which keeps an existing one from being
    // overwritten and lost.
    if (!hub || !out || *out) return -1;
    t_dictionary* d = dictionary_new();
    if (!d) return -1;
    t_kel_err err = param_hub_saveparamstodictionary(hub, d);
    if (!err) err = write_json(d, out);
    object_free(d);
    return err;
}

KEL_API t_kel_err param_hub_saveremotestojson(t_object* hub, t_handle* out) {
    if (!hub || !out || *out) return -1;
    t_dictionary* d = dictionary_new();
    if (!d) return -1;
    t_kel_err err = param_hub_saveremotestodictionary(hub, d);
    if (!err) err = write_json(d, out);
    object_free(d);
    return err;
}

KEL_API t_kel_err param_hub_set_sr(t_object* hub, double sr) {
    HUB* h = H(hub);
    h->sr = sr;
    // This is the length of one sample in milliseconds: 48000 gives 1 / 48, about 0.0208. A rate
    // of 0 gives 0 instead of a division by zero.
    h->sp = sr != 0 ? 1.0 / (sr / 1000.0) : 0;
    return 0;
}

long param_hub_lists(t_object* hub, t_param_object* d) {
    HUB* h = H(hub);
    if (!live(hub) || !h->current) return 0;
    // Compares pointers without following d, so the question can be put about a description that
    // may already be gone.
    return std::find(h->current->gathered.begin(), h->current->gathered.end(), d) != h->current->gathered.end() ? 1 : 0;
}

// One window per hub: an open one comes forward, else it is made and given the current list.
void param_hub_show_window(t_object* hub) {
    if (!live(hub)) return;
    HUB* h = H(hub);
    if (h->window) {
        kelparamwin::front((t_object*)object_method(h->window, gensym("getpatcherview")));
        return;
    }
    h->window = param_hub_window_new(hub);
    if (!h->window) return;
    // Listening to the window lets param_hub_notify clear h->window when it is freed, so the next
    // request makes a new one.
    object_attach_byptr_register(h, h->window, gensym("nobox"));
    if (h->current && h->current->has_list && !h->current->gathered.empty())
        param_hub_window_addsomerows(h->window, (long)h->current->gathered.size(), h->current->gathered.data());
}

void param_hub_initclass(void) {
    if (s_hub_class) return;
    t_class* c = class_new("param_hub", (method)param_hub_new, (method)param_hub_free, (long)sizeof(HUB), (method)nullptr,
                           A_CANT, 0);
    class_addmethod(c, (method)param_hub_show_window, "show_window", A_CANT, 0);
    class_addmethod(c, (method)param_hub_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)param_hub_gather, "gather", A_CANT, 0);
    class_addmethod(c, (method)param_hub_substitute_curdata, "substitute_curdata", A_CANT, 0);
    class_addmethod(c, (method)param_hub_swap_data, "swap", A_CANT, 0);
    class_addmethod(c, (method)param_hub_set_sr, "setsr", A_CANT, 0);
    class_addmethod(c, (method)param_hub_saveparamstodictionary, "saveparamstodictionary", A_CANT, 0);
    class_addmethod(c, (method)param_hub_saveparamstojson, "saveparamstojson", A_CANT, 0);
    class_addmethod(c, (method)param_hub_saveremotestodictionary, "saveremotestodictionary", A_CANT, 0);
    class_addmethod(c, (method)param_hub_saveremotestojson, "saveremotestojson", A_CANT, 0);
    class_addmethod(c, (method)param_hub_restoreremotesfromdictionary, "restoreremotesfromdictionary", A_CANT, 0);
    class_addmethod(c, (method)param_hub_restoreremotesfromjson, "restoreremotesfromjson", A_CANT, 0);
    class_addmethod(c, (method)param_hub_appendtodictionary_patcher, "appendtodictionary", A_CANT, 0);
    class_addmethod(c, (method)param_hub_restorefromdictionary_patcher, "restorefromdictionary", A_CANT, 0);
    class_addmethod(c, (method)param_hub_get_cachedvals_for_boxpath, "getcachedvalsforboxpath", A_CANT, 0);
    class_addmethod(c, (method)param_hub_appendtodictionary_value, "getvaluedictionary", A_CANT, 0);
    class_addmethod(c, (method)param_hub_restorefromdictionary_value, "setvaluedictionary", A_CANT, 0);
    class_addmethod(c, (method)param_hub_getscheduler, "getscheduler", A_CANT, 0);
    class_addmethod(c, (method)param_hub_owner_get_m, "getowner", A_CANT, 0);
    // The values, banks and query parts receive the class before it is registered, so they must
    // stay above class_register.
    register_values(c);
    param_banks_register(c);
    register_queries(c);
    class_register(gensym("nobox"), c);
    s_hub_class = c;
}

void param_hub_init(void) {
    param_hub_initclass();
    param_hub_window_record();
}

// Shut-down: every hub still alive goes, with its name tables and the orphans it kept.
// The descriptions of objects still alive stay theirs; they only forget the hub.
void param_hub_forget_description(t_param_object* d) {
    // Works on a copy of the hub list, so the lock is held just for the copying and not while the
    // sets are changed.
    std::vector<HUB*> hubs;
    {
        std::lock_guard<std::mutex> g(s_hubs_lock);
        hubs = s_hubs;
    }
    for (HUB* h : hubs) {
        // Both sets are cleaned, because a spare set that waits for its swap would otherwise bring
        // the pointer back as current.
        for (t_param_set* s : {h->set_a, h->set_b}) {
            if (!s) continue;
            for (auto* list : {&s->gathered, &s->filelist, &s->excluded}) list->erase(std::remove(list->begin(), list->end(), d), list->end());
            // Places keep their numbers: a freed one is empty.
            for (t_param_object*& e : s->indexed)
                if (e == d) e = nullptr;
        }
        if (h->focused == d) h->focused = nullptr;
    }
}

void param_hub_free_all(void) {
    for (;;) {
        HUB* h = nullptr;
        {
            // The lock is released before object_free, since param_hub_free takes the same mutex,
            // which is not recursive. Taking one hub per round also copes with hubs that disappear
            // during the loop.
            std::lock_guard<std::mutex> g(s_hubs_lock);
            if (s_hubs.empty()) return;
            h = s_hubs.back();
            s_hubs.pop_back();
        }
        if (h->owner && live(h->owner)) {
            // Orphans are freed now, while the table can still be found. The remaining
            // descriptions outlive the hub, so their cached pointer to it is cleared through the
            // table and both sets.
            param_hub_prune(h);
            if (t_hashtab* table = hub_name_table(h))
                for (D* d : table_descriptions(table)) d->hub_cache = nullptr;
            for (t_param_set* s : {h->set_a, h->set_b})
                for (D* d : s->gathered)
                    if (live(d)) d->hub_cache = nullptr;
            // The hub is cut from its patcher in both directions, and the table goes while the
            // owner is still known. Clearing the owner then keeps param_hub_free from detaching a
            // second time.
            object_detach_byptr(h, h->owner);
            object_obex_chuck(h->owner, ps()._parameter_hub);
            param_hub_delete_hash(h);
            h->owner = nullptr;
        }
        object_free(h);
    }
}
