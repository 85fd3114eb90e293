// Hash tables: an odd number of slots, each a small array of entries kept in
// arrival order; keys hashed and compared as pointer values.
#include "data/kel_charset.h"
#include "data/kel_pcre.h"
#include "data/kel_xml.h"
#include "data/hashtab.h"
#include "data/kel_data_hooks.h"
#include "kernel/kel_attr.h"
#include "data/data_impl.h"
#include "data/json.h"
#include "data/linklist.h"
#include "data/quickmap.h"

#include <algorithm>
#include <cstdarg>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

using namespace keldata;

// Keeps pointer-keyed entries in a vector of slots behind an opaque impl pointer, so callers see
// only an object header. Adding and deleting go through the shared helpers store and remove, and
// the calls that walk entries work on a snapshot. Table state is read and changed under a Guard,
// while values are freed and client callbacks run after the Guard has gone, so they can call back
// into the table. Whether a value is freed depends on the table's flags combined with the entry's.
// The end of the file installs the kernel's start-up hooks and adds symbol objects and attribute
// copying.
struct _hashtab {
    t_object ob;
    void* impl;
};

namespace {

// One key with its value. The value may be an object, a memory block or a plain word cast to a
// pointer; flags, joined with the table's, tell which.
struct Entry {
    t_symbol* key;
    t_object* value;
    long flags;
};

struct Table {
    std::recursive_mutex lock;
    // Atomic because Guard reads it before it holds the lock.
    std::atomic<bool> readonly{false};
    long flags = 0;
    // Must equal the number of entries over all slots: hashtab_getkeys sizes its array from it, so
    // any code that adds or drops an entry has to update it under the same Guard.
    long count = 0;
    std::vector<std::vector<Entry>> slots;

    // The address itself is the hash: with 59 slots, key value 1000 goes to slot 56 (1000 - 16 *
    // 59). An entry's place depends on the slot count, so that must not change while entries
    // exist, and it must not be zero here.
    size_t slot_of(const t_symbol* key) const { return (size_t)((uintptr_t)key % slots.size()); }
    Entry* find(const t_symbol* key) {
        // The scan runs in arrival order, so when a key was added twice the older entry is the one
        // found.
        for (Entry& e : slots[slot_of(key)])
            if (e.key == key) return &e;
        return nullptr;
    }
};

Table* T(t_hashtab* x) { return (Table*)x->impl; }

// Scoped lock that is skipped while the table is readonly. The choice is made once and kept in
// held, so the destructor unlocks exactly when the constructor locked, even if readonly is
// switched in between.
struct Guard {
    Table* t;
    bool held;
    explicit Guard(Table* t_) : t(t_), held(!t_->readonly.load(std::memory_order_relaxed)) { if (held) t->lock.lock(); }
    ~Guard() { if (held) t->lock.unlock(); }
    void release() { if (held) { t->lock.unlock(); held = false; } }
};

// Values the table or the entry says it does not own are left alone.
bool not_owned(long table_flags, long entry_flags) {
    // Either side is enough: an entry with flags 0 in a table flagged OBJ_FLAG_REF is not owned,
    // nor is an OBJ_FLAG_DATA entry in a table with flags 0.
    return ((table_flags | entry_flags) & (OBJ_FLAG_REF | OBJ_FLAG_DATA)) != 0;
}

// Ownership is tested before the kind of memory, so a value flagged both OBJ_FLAG_MEMORY and
// OBJ_FLAG_REF is left alone. Call it without the table's lock, since freeing an object runs that
// object's own code.
void release_value(long table_flags, const Entry& e) {
    if (!e.value || not_owned(table_flags, e.flags)) return;
    if ((table_flags | e.flags) & OBJ_FLAG_MEMORY) sysmem_freeptr(e.value);
    else object_free(e.value);
}

// Tells remove when to skip the notice: clients hear only of entries whose value the table owns,
// and not when the table or the entry is marked silent.
bool quiet_entry(long table_flags, long entry_flags) {
    return not_owned(table_flags, entry_flags) || ((table_flags | entry_flags) & OBJ_FLAG_SILENT);
}

void notify(t_hashtab* x, t_symbol* msg, void* data) { object_notify(x, msg, data); }

void hashtab_free(t_hashtab* x) {
    Table* t = T(x);
    // hashtab_new sets impl as its last step, so without one there is nothing to tear down.
    if (!t) return;
    // Sent while the entries are still in place, so a listener can read them one last time.
    if (!(t->flags & OBJ_FLAG_SILENT)) notify(x, KEL_CSYM(s_hashtab_free), nullptr);
    std::vector<std::vector<Entry>> slots;
    long flags;
    {
        Guard g(t);
        // Moves all entries out under the lock so that the values can be freed below with the lock
        // released.
        slots.swap(t->slots);
        flags = t->flags;
        t->count = 0;
    }
    for (auto& s : slots)
        for (Entry& e : s) release_value(flags, e);
    delete t;
    x->impl = nullptr;
}

// Marks the table so that its free routine keeps the values.
void hashtab_forget_values(t_hashtab* x) {
    // Only the entries go; the slots stay, so the table remains usable. With no entries left,
    // hashtab_free finds no values to release.
    Table* t = T(x);
    Guard g(t);
    for (auto& s : t->slots) s.clear();
    t->count = 0;
}

void* hashtab_gimme(t_symbol*, long ac, t_atom* av) {
    // The first argument, if there is one, is the slot count; without it the 0 makes hashtab_new
    // take the default.
    return hashtab_new(ac > 0 ? (long)atom_getlong(av) : 0);
}

ClassOnce g_class;

// Declared ahead because the class below registers it as a method before its definition.
void* hashtab_tolinklist(t_hashtab* x);

t_class* hashtab_class() {
    return g_class.get([] {
        t_class* c = class_new("hashtab", (method)(void*)hashtab_gimme, (method)(void*)hashtab_free, sizeof(t_hashtab), nullptr,
                               A_GIMME, 0);
        class_addmethod(c, (method)(void*)hashtab_tolinklist, "tolinklist", A_CANT, 0);
        class_register(nobox(), c);
        return c;
    });
}

bool live(t_hashtab* x) { return x && x->impl; }

// Common path of the store calls. A replaced entry keeps its place in the slot and takes both the
// new value and the new flags. free_old tells whether the value it held is released. Replacing and
// adding send the same entry_new notice.
t_kel_err store(t_hashtab* x, t_symbol* key, t_object* value, long flags, bool free_old) {
    if (!live(x)) return KEL_ERR_GENERIC;
    Table* t = T(x);
    Entry old{nullptr, nullptr, 0};
    bool had_old = false;
    long table_flags;
    {
        Guard g(t);
        table_flags = t->flags;
        // HASHTAB_FLAG_ADD_NEW skips the search, so a second entry for the key lands behind the
        // first. After storing A and then B this way, look-ups give A until it is removed, then B.
        Entry* e = (flags & HASHTAB_FLAG_ADD_NEW) ? nullptr : t->find(key);
        // The add-new bit is an instruction for this call, not a property of the entry, so it is
        // not kept.
        long entry_flags = flags & ~HASHTAB_FLAG_ADD_NEW;
        if (e) {
            old = *e;
            had_old = true;
            e->value = value;
            e->flags = entry_flags;
        } else {
            try {
                t->slots[t->slot_of(key)].push_back(Entry{key, value, entry_flags});
            } catch (const std::bad_alloc&) {
                // Nothing was added and the count is unchanged; the value still belongs to the
                // caller.
                return KEL_ERR_OUTOFMEM;
            }
            ++t->count;
        }
    }
    // Judged by the old entry's flags, not the new ones: storing a long over an owned object still
    // frees the object. Storing the same pointer again must not free it, as the table now holds
    // it.
    if (had_old && free_old && old.value != value) release_value(table_flags, old);
    notify(x, KEL_CSYM(s_hashtab_entry_new), key);
    return KEL_ERR_NONE;
}

// Removes the key's first entry; frees its value when asked and owned.
t_kel_err remove(t_hashtab* x, t_symbol* key, bool free_value) {
    if (!live(x)) return KEL_ERR_GENERIC;
    Table* t = T(x);
    bool quiet;
    {
        Guard g(t);
        Entry* e = t->find(key);
        if (!e) return KEL_ERR_GENERIC;
        // Copied out because e may not be used once the Guard ends.
        quiet = quiet_entry(t->flags, e->flags);
    }
    // Clients hear of the entry while it is still there.
    if (!quiet) notify(x, KEL_CSYM(s_hashtab_entry_free), key);
    Entry taken{nullptr, nullptr, 0};
    long table_flags;
    {
        Guard g(t);
        table_flags = t->flags;
        auto& s = t->slots[t->slot_of(key)];
        // Searched afresh, since the notice ran unlocked and a listener or another thread may have
        // removed the entry. In that case the call reports an error and frees nothing.
        auto it = std::find_if(s.begin(), s.end(), [&](const Entry& e) { return e.key == key; });
        if (it == s.end()) return KEL_ERR_GENERIC;
        taken = *it;
        s.erase(it);
        --t->count;
    }
    if (free_value) release_value(table_flags, taken);
    return KEL_ERR_NONE;
}

// Copies of the entries in slot order, taken under the lock, so callbacks run unlocked.
std::vector<t_hashtab_entry> snapshot(t_hashtab* x) {
    // The walk covers the entries present now; those that a callback adds or removes do not alter
    // it. The copies hold the same value pointers as the table.
    std::vector<t_hashtab_entry> out;
    Table* t = T(x);
    Guard g(t);
    out.reserve((size_t)t->count);
    for (auto& s : t->slots)
        for (Entry& e : s) out.push_back(t_hashtab_entry{e.key, e.value, e.flags, x});
    return out;
}

// "tolinklist": a new list of the values in the table's order; it holds references only.
void* hashtab_tolinklist(t_hashtab* x) {
    if (!live(x)) return nullptr;
    t_linklist* list = linklist_new();
    if (!list) return nullptr;
    linklist_flags(list, OBJ_FLAG_REF);
    // Values are not filtered, so a stored long goes into the list as its raw word.
    for (t_hashtab_entry& e : snapshot(x)) linklist_append(list, e.value);
    return list;
}

}  // namespace

KEL_API void hashtab_initclass(void) { hashtab_class(); }

KEL_API t_hashtab* hashtab_new(long slotcount) {
    // Zero or less means the default of 59.
    if (slotcount <= 0) slotcount = HASHTAB_DEFAULT_SLOTS;
    // Pointers are multiples of a power of two, and an odd divisor shares no factor with that.
    // Keys 16 bytes apart would reach only 4 of 64 slots, but all of 65.
    if (!(slotcount & 1)) ++slotcount;
    t_hashtab* x = (t_hashtab*)object_alloc(hashtab_class());
    if (!x) return nullptr;
    Table* t = new (std::nothrow) Table;
    if (!t) {
        object_free(x);
        return nullptr;
    }
    try {
        t->slots.resize((size_t)slotcount);
    } catch (const std::bad_alloc&) {
        delete t;
        object_free(x);
        return nullptr;
    }
    // Attached only when the slots exist, so live() is true just for a complete table.
    x->impl = t;
    return x;
}

KEL_API t_kel_err hashtab_store(t_hashtab* x, t_symbol* key, t_object* value) { return store(x, key, value, 0, true); }

KEL_API t_kel_err hashtab_storeflags(t_hashtab* x, t_symbol* key, t_object* value, long flags) {
    return store(x, key, value, flags, true);
}

KEL_API t_kel_err hashtab_storelong(t_hashtab* x, t_symbol* key, t_atom_long value) {
    // OBJ_FLAG_DATA keeps release_value from treating the number as a pointer to free.
    return store(x, key, (t_object*)(intptr_t)value, OBJ_FLAG_DATA, true);
}

KEL_API t_kel_err hashtab_storesym(t_hashtab* x, t_symbol* key, t_symbol* value) {
    return store(x, key, (t_object*)value, OBJ_FLAG_DATA, true);
}

KEL_API t_kel_err hashtab_store_safe(t_hashtab* x, t_symbol* key, t_object* value) {
    // Flags 0 mean the table owns the new value; the replaced one is left to the caller.
    return store(x, key, value, 0, false);
}

// On a miss *value is null and *flags is untouched. An entry can itself hold null or the long 0,
// so the return code, not the value, tells whether the key exists.
KEL_API t_kel_err hashtab_lookupflags(t_hashtab* x, t_symbol* key, t_object** value, long* flags) {
    if (!value) return KEL_ERR_GENERIC;
    *value = nullptr;
    if (!live(x)) return KEL_ERR_GENERIC;
    Table* t = T(x);
    Guard g(t);
    Entry* e = t->find(key);
    if (!e) return KEL_ERR_GENERIC;
    *value = e->value;
    if (flags) *flags = e->flags;
    return KEL_ERR_NONE;
}

KEL_API t_kel_err hashtab_lookup(t_hashtab* x, t_symbol* key, t_object** value) {
    return hashtab_lookupflags(x, key, value, nullptr);
}

KEL_API t_kel_err hashtab_lookuplong(t_hashtab* x, t_symbol* key, t_atom_long* value) {
    if (!value) return KEL_ERR_GENERIC;
    // The local takes the null that hashtab_lookupflags writes on a miss, so a caller's default
    // survives: *value set to 7 beforehand is still 7 when the key is absent.
    t_object* v = nullptr;
    if (hashtab_lookupflags(x, key, &v, nullptr) != KEL_ERR_NONE) return KEL_ERR_GENERIC;
    *value = (t_atom_long)(intptr_t)v;
    return KEL_ERR_NONE;
}

KEL_API t_kel_err hashtab_lookupsym(t_hashtab* x, t_symbol* key, t_symbol** value) {
    return hashtab_lookupflags(x, key, (t_object**)value, nullptr);
}

KEL_API t_kel_err hashtab_delete(t_hashtab* x, t_symbol* key) { return remove(x, key, true); }

// Takes the key out and leaves its value to the caller, though the entry_free notice still goes
// out as for hashtab_delete.
KEL_API t_kel_err hashtab_chuckkey(t_hashtab* x, t_symbol* key) { return remove(x, key, false); }

KEL_API t_kel_err hashtab_chuck(t_hashtab* x) {
    if (!live(x)) return KEL_ERR_GENERIC;
    Table* t = T(x);
    // The order matters: listeners are told while the entries exist, the silent flag then stops
    // hashtab_free from telling them again, and the entries are dropped before object_free so that
    // no value is released.
    if (!(t->flags & OBJ_FLAG_SILENT)) notify(x, KEL_CSYM(s_hashtab_free), nullptr);
    {
        Guard g(t);
        t->flags |= OBJ_FLAG_SILENT;   // told once already
    }
    hashtab_forget_values(x);
    return object_free(x);
}

// Empties the table for reuse, releasing the owned values after the lock is dropped. No notice is
// sent for the entries.
KEL_API t_kel_err hashtab_clear(t_hashtab* x) {
    if (!live(x)) return KEL_ERR_GENERIC;
    Table* t = T(x);
    std::vector<Entry> taken;
    long flags;
    {
        Guard g(t);
        flags = t->flags;
        taken.reserve((size_t)t->count);
        for (auto& s : t->slots) {
            for (Entry& e : s) taken.push_back(e);
            s.clear();
        }
        t->count = 0;
    }
    for (Entry& e : taken) release_value(flags, e);
    return KEL_ERR_NONE;
}

KEL_API void hashtab_flags(t_hashtab* x, long flags) {
    if (!live(x)) return;
    Guard g(T(x));
    // Replaces the whole word rather than adding bits. The new flags also govern entries already
    // stored, because ownership is decided when a value is released.
    T(x)->flags = flags;
}

KEL_API long hashtab_getflags(t_hashtab* x) {
    if (!live(x)) return 0;
    Guard g(T(x));
    return T(x)->flags;
}

KEL_API t_kel_err hashtab_keyflags(t_hashtab* x, t_symbol* key, long flags) {
    if (!live(x)) return KEL_ERR_GENERIC;
    Guard g(T(x));
    Entry* e = T(x)->find(key);
    if (!e) return KEL_ERR_GENERIC;
    e->flags = flags;
    return KEL_ERR_NONE;
}

KEL_API long hashtab_getkeyflags(t_hashtab* x, t_symbol* key) {
    if (!live(x)) return -1;
    Guard g(T(x));
    Entry* e = T(x)->find(key);
    // -1 stands for a missing key, since 0 is the ordinary flag value of an owned object.
    return e ? e->flags : -1;
}

// Turns locking off, not writing: store and remove still go through. While it is on, the callers
// must see to it that no thread changes the table.
KEL_API void hashtab_readonly(t_hashtab* x, long readonly) {
    if (!live(x)) return;
    Table* t = T(x);
    if (readonly) {
        // Take the lock once so no other thread is inside when locking stops.
        std::lock_guard<std::recursive_mutex> g(t->lock);
        t->readonly.store(true);
    } else {
        t->readonly.store(false);
    }
}

KEL_API t_kel_err hashtab_funall(t_hashtab* x, t_hashtab_fn fn, void* arg) {
    if (!live(x) || !fn) return KEL_ERR_GENERIC;
    std::vector<t_hashtab_entry> all = snapshot(x);
    // fn gets a copy of the entry, so changing its fields does not change the table.
    for (t_hashtab_entry& e : all) fn(&e, arg);
    return KEL_ERR_NONE;
}

KEL_API t_kel_err hashtab_funall_sorted(t_hashtab* x, t_hashtab_fn fn, void* arg, t_hashtab_cmp cmp) {
    if (!live(x) || !fn) return KEL_ERR_GENERIC;
    std::vector<t_hashtab_entry> all = snapshot(x);
    // Without a comparison the entries stay in slot order.
    if (cmp)
        std::stable_sort(all.begin(), all.end(),
                         [&](const t_hashtab_entry& a, const t_hashtab_entry& b) {
                             // cmp takes non-const pointers, hence the copies. If it is written as
                             // "a <= b", equal entries answer 1 both ways; the test then gives
                             // false for both orders, they count as equal, and the stable sort
                             // keeps their slot order.
                             t_hashtab_entry ca = a, cb = b;
                             // Strict either way the comparison is written.
                             return cmp(&ca, &cb) && !cmp(&cb, &ca);
                         });
    for (t_hashtab_entry& e : all) fn(&e, arg);
    return KEL_ERR_NONE;
}

// Sends the message to the values one after another and drops their results; KEL_ERR_NONE says
// only that the walk was made.
KEL_API t_kel_err hashtab_methodall_imp(t_hashtab* x, t_symbol* s, void* p1, void* p2, void* p3, void* p4, void* p5,
                                        void* p6, void* p7, void* p8) {
    if (!live(x) || !s) return KEL_ERR_GENERIC;
    std::vector<t_hashtab_entry> all = snapshot(x);
    long flags = hashtab_getflags(x);
    for (t_hashtab_entry& e : all) {
        // Plain data and memory blocks are not objects to talk to.
        if ((flags | e.flags) & (OBJ_FLAG_DATA | OBJ_FLAG_MEMORY)) continue;
        if (e.value && object_valid(e.value)) object_method_imp(e.value, s, p1, p2, p3, p4, p5, p6, p7, p8);
    }
    return KEL_ERR_NONE;
}

KEL_API t_kel_err hashtab_getkeys(t_hashtab* x, long* count, t_symbol*** keys) {
    if (!count || !keys) return KEL_ERR_GENERIC;
    // *keys and *count are read as input, so a caller who wants a new array must set *keys to null
    // first.
    bool given = *keys && *count > 0;
    long capacity = given ? *count : 0;
    if (!live(x)) {
        *count = 0;
        if (!given) *keys = nullptr;
        return KEL_ERR_NONE;
    }
    Table* t = T(x);
    Guard g(t);
    if (t->count == 0) {
        *count = 0;
        if (!given) *keys = nullptr;
        return KEL_ERR_NONE;
    }
    t_symbol** out = *keys;
    // A caller's array that is too small is left alone and replaced in *keys: with room for 4 and
    // 10 entries, a new array of 10 comes back. The caller has to compare pointers to know whether
    // there is one to free.
    if (!given || capacity < t->count) {
        out = (t_symbol**)sysmem_newptr(t->count * (long)sizeof(t_symbol*));
        if (!out) return KEL_ERR_OUTOFMEM;
    }
    long n = 0;
    // A key added twice with HASHTAB_FLAG_ADD_NEW is listed twice. The Guard is held from the
    // count check to here, so the array fits.
    for (auto& s : t->slots)
        for (Entry& e : s) out[n++] = e.key;
    *count = n;
    *keys = out;
    return KEL_ERR_NONE;
}

KEL_API t_atom_long hashtab_getsize(t_hashtab* x) {
    if (!live(x)) return 0;
    Guard g(T(x));
    return T(x)->count;
}

KEL_API long hashtab_getslotcount(t_hashtab* x) {
    if (!live(x)) return 0;
    // Read without the lock, as the number of slots stays fixed from hashtab_new until the table
    // is freed.
    return (long)T(x)->slots.size();
}

KEL_API void hashtab_print(t_hashtab* x) {
    if (!live(x)) return;
    Table* t = T(x);
    std::vector<long> sizes;
    {
        Guard g(t);
        // Only the sizes are taken under the lock; the posting happens after it. Sizes 3, 0 and 1
        // give a total of 4 in 2 used slots, an average of 2.
        for (auto& s : t->slots) sizes.push_back((long)s.size());
    }
    long total = 0, used = 0, most = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (!sizes[i]) continue;
        post("slot[%d] contains %d entries", (int)i, (int)sizes[i]);
        total += sizes[i];
        ++used;
        most = std::max(most, sizes[i]);
    }
    post("total size is %d entries", (int)total);
    post("using %d out of %d slots", (int)used, (int)sizes.size());
    post("average entries per non-empty slot is %f", used ? (double)total / (double)used : 0.0);
    post("maximum entries in a slot is %d", (int)most);
}

KEL_API t_data_hooks* data_hooks(void) {
    // A local static is set up on the first call, so initialisers in other files can use the hooks
    // whatever order they run in.
    static t_data_hooks hooks{};
    return &hooks;
}

// The kernel makes the container classes while it starts (its data_init step), so
// that they can be made by name from then on.
static const bool g_hook_set = [] {
    // The registry's tables of a name space's objects hold references only.
    kel_hooks()->names_table_new = []() -> void* {
        t_hashtab* h = hashtab_new(0);
        if (h) hashtab_flags(h, OBJ_FLAG_REF);
        return h;
    };
    kel_hooks()->names_table_store = [](void* h, t_symbol* name, t_object* x) { hashtab_store((t_hashtab*)h, name, x); };
    // The OBJ_FLAG_REF set above also makes the removal quiet, so no entry_free notice goes out
    // when a name is dropped.
    kel_hooks()->names_table_remove = [](void* h, t_symbol* name) { hashtab_chuckkey((t_hashtab*)h, name); };
    // Only stored here, during static initialisation; the classes are made when the kernel calls
    // it.
    kel_hooks()->data_init = [] {
        hashtab_initclass();
        linklist_initclass();
        atomarray_initclass();
        string_initclass();
        dictionary_initclass();
        quickmap_initclass();
        jsonreader_initclass();
        jsonwriter_initclass();
        // Need nothing but the kernel, so they are made here rather than late in start-up.
        charset_init();
        kelpcre_init();
        xmltree_init();
    };
    return true;
}();

// ---- finding, whole entries, calls on every value ----

KEL_API t_kel_err hashtab_findfirst(t_hashtab* x, void** out, t_hashtab_findfn test, void* arg) {
    // Cleared before the checks so that every failure leaves null. A matching entry may hold null
    // too, so go by the return code.
    if (out) *out = nullptr;
    if (!live(x) || !test || !out) return KEL_ERR_GENERIC;
    for (t_hashtab_entry& e : snapshot(x))
        if (test(&e, arg)) {
            *out = e.value;
            return KEL_ERR_NONE;
        }
    return KEL_ERR_GENERIC;
}

KEL_API t_kel_err hashtab_lookupentry(t_hashtab* x, t_symbol* key, t_hashtab_entry* out) {
    if (!out) return KEL_ERR_NULLPTR;
    t_object* value = nullptr;
    long flags = 0;
    t_kel_err err = hashtab_lookupflags(x, key, &value, &flags);
    // On a miss *out is left as the caller had it.
    if (err) return err;
    out->key = key;
    out->value = value;
    out->flags = flags;
    out->parent = x;
    return KEL_ERR_NONE;
}

// Reads its eight words whatever the caller passed, as object_method does.
KEL_API __attribute__((no_sanitize_address)) t_kel_err hashtab_methodall(t_hashtab* x, t_symbol* s, ...) {
    void* w[8];
    va_list ap;
    va_start(ap, s);
    for (auto& p : w) p = va_arg(ap, void*);
    va_end(ap);
    return hashtab_methodall_imp(x, s, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

KEL_API t_kel_err hashtab_objfunall(t_hashtab* x, t_hashtab_objfn fn, void* arg) {
    if (!live(x) || !fn) return KEL_ERR_GENERIC;
    // Unlike hashtab_methodall_imp this filters nothing: a value from hashtab_storelong reaches fn
    // as a raw word that it must not dereference.
    for (t_hashtab_entry& e : snapshot(x)) fn(e.value, arg);
    return KEL_ERR_NONE;
}

// ---- symbol objects ----

namespace {
ClassOnce s_symobject;
}

KEL_API t_symobject* symobject_new(t_symbol* sym) {
    // The class is made on first use, so it needs no place in the data_init step.
    t_class* c = s_symobject.get([] {
        t_class* k = class_new("symobject", nullptr, nullptr, (long)sizeof(t_symobject), nullptr, 0);
        class_register(nobox(), k);
        return k;
    });
    auto* x = c ? static_cast<t_symobject*>(object_alloc(c)) : nullptr;
    if (x) x->sym = sym;
    return x;
}

KEL_API long symobject_linklist_match(void* item, void* sym) {
    auto* x = static_cast<t_symobject*>(item);
    // The class is checked before sym is read, since a list may hold other kinds of object.
    // Symbols are unique per text, so comparing pointers compares names.
    return x && object_classname(x) == gensym("symobject") && x->sym == sym ? 1 : 0;
}

KEL_API t_kel_err object_attrhash_apply(t_attr* a, t_hashtab* table) {
    // Nothing to copy, or nowhere to put it, counts as success.
    if (!a || !table) return KEL_ERR_NONE;
    hashtab_funall(
        table,
        [](t_hashtab_entry* e, void* arg) {
            auto* target = static_cast<t_attr*>(arg);
            auto* aa = reinterpret_cast<t_attr*>(e->value);
            if (!aa || !object_valid(aa)) return;
            long ac = 0;
            t_atom* av = nullptr;
            // The attribute is passed as both object and attribute, so the getter reads its own
            // value. With no getter, ac stays 0 and av null, and the copy is made without atoms.
            if (aa->get) ((t_attr_getter)aa->get)((t_object*)aa, aa, &ac, &av);
            // The copy is named by the table's key, not by the source attribute. If the target
            // does not accept it, it is freed here.
            if (t_attr* copy = attribute_new_atoms(e->key->s_name, aa->type, aa->flags, ac, av))
                if (object_addattr(target, copy) != KEL_ERR_NONE) object_free(copy);
            // The atoms from the getter belong to this function and go only after the copy has
            // been made from them.
            sysmem_freeptr(av);
        },
        a);
    return KEL_ERR_NONE;
}
