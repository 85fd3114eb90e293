// The per-object extra table: fixed slots for the patcher, box and scheduler, keyed
// entries with ownership flags, purge marks, reference count and instance methods.
// Classes with an obex offset keep the record's pointer in the instance; other
// objects get one from a side table on first use.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "kernel/kel_obex.h"
#include "kernel/kernel_impl.h"
#include "kernel/small_lock.h"

namespace kel {

struct ObexEntry {
    t_symbol* key;
    void* value;
    long flags;
};

// Method tables an object's instance methods replaced, kept while it lives (a call
// in progress may still be reading one); most objects never have any.
struct InstanceKeep {
    std::vector<MethodTable*> old_tables;
    std::vector<MethodEntry*> entries;
};

// What fewer objects have than the patcher and box slots: made by the first keyed
// entry, time or attribute table, or instance method.
struct ObexMore {
    void* time = nullptr;
    void* attributes = nullptr;
    std::vector<ObexEntry> entries;
    MethodTable* instance = nullptr;
    std::unique_ptr<InstanceKeep> kept;
};

// 40 bytes: every box and every boxed object has one, so a large patcher holds two a box.
struct Obex {
    t_object* P = nullptr;
    t_object* B = nullptr;
    t_object* S = nullptr;
    std::atomic<ObexMore*> more{nullptr};   // set once under the lock, freed with the record
    std::atomic<int32_t> refcount{1};
    bool sched_purge = false;
    bool queue_purge = false;
    bool autostimulate = false;
};
static_assert(sizeof(Obex) <= 40, "the extra table of every box and boxed object grew");

// Records share a few locks rather than keep one each (16 bytes a record): no record's
// lock is ever held while another's is taken, so two records sharing one cannot deadlock.
constinit static SmallRecursiveLock g_record_locks[64];
static SmallRecursiveLock& lock_of(const Obex* o) {
    return g_record_locks[(reinterpret_cast<uintptr_t>(o) >> 4) % 64];
}

// The record's further part; made when make is set (under the record's lock).
static ObexMore* more_of(Obex* o, bool make) {
    ObexMore* m = o->more.load(std::memory_order_acquire);
    if (m || !make) return m;
    m = new (std::nothrow) ObexMore;
    if (m) o->more.store(m, std::memory_order_release);
    return m;
}

// Taken for every look-up of an object without a slot (hundreds of thousands loading a
// large patcher), almost never contended: one atomic step rather than a mutex call.
constinit static SmallRecursiveLock g_side_lock;
// Records of objects without a slot live in the map's own nodes (one block each).
static std::unordered_map<t_object*, Obex>* g_side;

// An object without a slot that was given only its patcher and box (every object a box
// holds) keeps those two in an open table of 24-byte entries instead of a record in the
// map (a block of 64 bytes and a bucket); anything more turns them into its record.
struct Light {
    t_object* x;
    t_object* P;
    t_object* B;
};
struct LightTable {
    Light* slots = nullptr;
    size_t mask = 0, count = 0;

    static size_t home(const t_object* x, size_t mask) {
        return size_t((reinterpret_cast<uintptr_t>(x) >> 4) * 0x9E3779B97F4A7C15ULL >> 20) & mask;
    }
    Light* find(const t_object* x) {
        if (!slots) return nullptr;
        for (size_t i = home(x, mask);; i = (i + 1) & mask) {
            if (slots[i].x == x) return &slots[i];
            if (!slots[i].x) return nullptr;
        }
    }
    void place(const Light& l) {
        size_t i = home(l.x, mask);
        while (slots[i].x) i = (i + 1) & mask;
        slots[i] = l;
    }
    Light* add(t_object* x) {
        if (Light* l = find(x)) return l;
        if ((count + 1) * 4 > (mask + 1) * 3 || !slots) {
            size_t cap = slots ? (mask + 1) * 2 : 64;
            Light* old = slots;
            size_t old_cap = slots ? mask + 1 : 0;
            slots = static_cast<Light*>(std::calloc(cap, sizeof(Light)));
            if (!slots) {
                slots = old;
                return nullptr;
            }
            mask = cap - 1;
            for (size_t i = 0; i < old_cap; i++)
                if (old[i].x) place(old[i]);
            std::free(old);
        }
        count++;
        place({x, nullptr, nullptr});
        return find(x);
    }
    // Linear probing without tombstones: the entries after the hole that could sit in it move up.
    void erase(Light* l) {
        size_t i = size_t(l - slots);
        slots[i] = {};
        count--;
        for (size_t j = (i + 1) & mask; slots[j].x; j = (j + 1) & mask) {
            // It may fill the hole when its home is not between the hole and it.
            if (((j - home(slots[j].x, mask)) & mask) < ((j - i) & mask)) continue;
            slots[i] = slots[j];
            slots[j] = {};
            i = j;
        }
    }
};
static LightTable g_light;   // under g_side_lock

static Obex** slot_of(t_object* x) {
    t_class* c = class_of(x);
    if (!c->c_obexoffset) return nullptr;
    return reinterpret_cast<Obex**>(reinterpret_cast<char*>(x) + c->c_obexoffset);
}

static Obex* obex_find(t_object* x) {
    if (!is_live(x)) return nullptr;
    if (Obex** s = slot_of(x)) return *s;
    if (!class_of(x)->c_sideobex.load(std::memory_order_relaxed)) return nullptr;
    std::lock_guard<SmallRecursiveLock> g(g_side_lock);
    if (!g_side) return nullptr;
    auto it = g_side->find(x);
    return it == g_side->end() ? nullptr : &it->second;
}

// With g_side_lock held: the object's record in the map, made (from its light entry, if any).
static Obex* side_make_locked(t_object* x) {
    if (!g_side) g_side = new std::unordered_map<t_object*, Obex>;
    auto [it, made] = g_side->try_emplace(x);
    if (made)
        if (Light* l = g_light.find(x)) {
            it->second.P = l->P;
            it->second.B = l->B;
            g_light.erase(l);
        }
    return &it->second;
}

static Obex* obex_get_or_make(t_object* x) {
    if (!is_live(x)) return nullptr;
    if (Obex** s = slot_of(x)) {
        if (!*s) *s = new Obex;
        return *s;
    }
    class_of(x)->c_sideobex.store(true, std::memory_order_relaxed);
    std::lock_guard<SmallRecursiveLock> g(g_side_lock);
    return side_make_locked(x);
}

// A record, or an object's light entry made into one: the record's own flags are asked for.
static Obex* obex_find_whole(t_object* x) {
    Obex* o = obex_find(x);
    if (o || !is_live(x) || slot_of(x) || !class_of(x)->c_sideobex.load(std::memory_order_relaxed)) return o;
    std::lock_guard<SmallRecursiveLock> g(g_side_lock);
    return g_light.find(x) ? side_make_locked(x) : nullptr;
}

// Stores a patcher or box of an object that has no slot and no record in its light entry.
static bool light_store(t_object* x, bool box, t_object* value) {
    if (slot_of(x)) return false;
    class_of(x)->c_sideobex.store(true, std::memory_order_relaxed);
    std::lock_guard<SmallRecursiveLock> g(g_side_lock);
    if (g_side && g_side->count(x)) return false;
    Light* l = g_light.add(x);
    if (!l) return false;
    (box ? l->B : l->P) = value;
    return true;
}

// The light entry's patcher or box: false when the object has none.
static bool light_lookup(t_object* x, bool box, void** value) {
    if (!is_live(x) || slot_of(x) || !class_of(x)->c_sideobex.load(std::memory_order_relaxed)) return false;
    std::lock_guard<SmallRecursiveLock> g(g_side_lock);
    Light* l = g_light.find(x);
    if (!l) return false;
    *value = box ? l->B : l->P;
    return true;
}

void* obex_make(t_object* x) { return obex_get_or_make(x); }

static void release_value(void* value, long flags) {
    if (!value) return;
    long own = flags & (OBJ_FLAG_REF | OBJ_FLAG_DATA | OBJ_FLAG_MEMORY);
    if (own == OBJ_FLAG_OBJ) {
        if (is_live(value)) object_free(value);
    } else if (own & OBJ_FLAG_MEMORY) {
        sysmem_freeptr(value);
    }
}

void obex_free(t_object* x) {
    ObexMore* m = nullptr;
    if (Obex** s = slot_of(x)) {
        Obex* o = *s;
        *s = nullptr;
        if (!o) return;
        m = o->more.exchange(nullptr);
        delete o;
    } else if (class_of(x)->c_sideobex.load(std::memory_order_relaxed)) {
        std::lock_guard<SmallRecursiveLock> g(g_side_lock);
        if (Light* l = g_light.find(x)) g_light.erase(l);
        if (!g_side) return;
        auto it = g_side->find(x);
        if (it == g_side->end()) return;
        m = it->second.more.exchange(nullptr);
        g_side->erase(it);
    }
    if (!m) return;
    // The values go after the record: releasing one may free objects that look here.
    std::vector<ObexEntry> entries;
    entries.swap(m->entries);
    for (auto& e : entries) release_value(e.value, e.flags);
    delete m->instance;
    if (m->kept) {
        for (MethodTable* t : m->kept->old_tables) delete t;
        for (MethodEntry* e : m->kept->entries) delete e;
    }
    delete m;
}

unsigned obex_purge_marks(t_object* x) {
    Obex* o = obex_find(x);
    return o ? (o->sched_purge ? OBEX_PURGE_CLOCKS : 0u) | (o->queue_purge ? OBEX_PURGE_QELEMS : 0u) : 0u;
}
bool obex_holds_nothing(t_object* x) {
    Obex* o = obex_find(x);
    return !o || (!o->sched_purge && !o->queue_purge && !o->more.load(std::memory_order_acquire));
}
bool obex_autostimulate(t_object* x) {
    Obex* o = obex_find(x);
    return o && o->autostimulate;
}

long obex_retain(t_object* x, long delta) {
    Obex* o = obex_get_or_make(x);
    if (!o) return 0;
    return (long)o->refcount.fetch_add((int32_t)delta) + delta;
}

MethodTable* obex_instance_methods(t_object* x) {
    Obex* o = obex_find(x);
    ObexMore* m = o ? more_of(o, false) : nullptr;
    return m ? m->instance : nullptr;
}

t_kel_err obex_add_instance_method(t_object* x, MethodEntry* e) {
    Obex* o = obex_get_or_make(x);
    if (!o) return KEL_ERR_NULLPTR;
    std::lock_guard<SmallRecursiveLock> g(lock_of(o));
    ObexMore* m = more_of(o, true);
    if (!m) return KEL_ERR_OUTOFMEM;
    if (!m->kept) m->kept = std::make_unique<InstanceKeep>();
    m->kept->entries.push_back(e);
    MethodTable* t = method_table_with(m->instance, e);
    if (m->instance) m->kept->old_tables.push_back(m->instance);
    m->instance = t;
    return KEL_ERR_NONE;
}

// Fixed slots answer their keys; null when the key is not one of them. The time and
// attribute slots live in the further part: without make, a record that has none
// answers an empty slot of its own (never written).
static void* const s_empty_slot = nullptr;
static void** fixed_slot(Obex* o, t_symbol* key, bool make) {
    const Syms& y = syms();
    if (key == y.P) return reinterpret_cast<void**>(&o->P);
    if (key == y.B) return reinterpret_cast<void**>(&o->B);
    if (key == y.S) return reinterpret_cast<void**>(&o->S);
    if (key != y.time && key != y.attributes) return nullptr;
    ObexMore* m = more_of(o, make);
    if (!m) return const_cast<void**>(&s_empty_slot);
    return key == y.time ? &m->time : &m->attributes;
}

} // namespace kel

using namespace kel;

KEL_API t_kel_err object_obex_storeflags(void* xv, t_symbol* key, void* value, long flags) {
    auto* x = static_cast<t_object*>(xv);
    if (!is_live(x) || !key) return KEL_ERR_NULLPTR;
    const Syms& y = syms();
    if ((key == y.P || key == y.B) && light_store(x, key == y.B, static_cast<t_object*>(value))) return KEL_ERR_NONE;
    Obex* o = obex_get_or_make(x);
    if (!o) return KEL_ERR_OUTOFMEM;
    void* old = nullptr;
    long oldflags = OBJ_FLAG_REF;
    {
        std::lock_guard<SmallRecursiveLock> g(lock_of(o));
        if (void** f = fixed_slot(o, key, true)) {
            if (f == &s_empty_slot) return KEL_ERR_OUTOFMEM;
            *f = value;  // fixed slots are references
            return KEL_ERR_NONE;
        }
        ObexMore* m = more_of(o, true);
        if (!m) return KEL_ERR_OUTOFMEM;
        bool found = false;
        for (auto& e : m->entries)
            if (e.key == key) {
                old = e.value;
                oldflags = e.flags;
                e.value = value;
                e.flags = flags;
                found = true;
                break;
            }
        if (!found) m->entries.push_back({key, value, flags});
    }
    if (old && old != value) release_value(old, oldflags);
    return KEL_ERR_NONE;
}

KEL_API t_kel_err object_obex_store(void* x, t_symbol* key, t_object* value) {
    return object_obex_storeflags(x, key, value, OBJ_FLAG_OBJ);
}

KEL_API t_kel_err object_obex_storelong(void* x, t_symbol* key, t_atom_long value) {
    return object_obex_storeflags(x, key, reinterpret_cast<void*>(intptr_t(value)), OBJ_FLAG_DATA);
}

KEL_API t_kel_err object_obex_storesym(void* x, t_symbol* key, t_symbol* value) {
    return object_obex_storeflags(x, key, value, OBJ_FLAG_DATA);
}

static t_kel_err obex_lookup_word(void* xv, t_symbol* key, void** value) {
    auto* x = static_cast<t_object*>(xv);
    Obex* o = key ? obex_find(x) : nullptr;
    if (!o) {
        const Syms& y = syms();
        if (key && (key == y.P || key == y.B) && light_lookup(x, key == y.B, value) && *value) return KEL_ERR_NONE;
        return KEL_ERR_GENERIC;
    }
    std::lock_guard<SmallRecursiveLock> g(lock_of(o));
    if (void** f = fixed_slot(o, key, false)) {
        if (!*f) return KEL_ERR_GENERIC;
        *value = *f;
        return KEL_ERR_NONE;
    }
    if (ObexMore* m = more_of(o, false))
        for (auto& e : m->entries)
            if (e.key == key) {
                *value = e.value;
                return KEL_ERR_NONE;
            }
    return KEL_ERR_GENERIC;
}

KEL_API t_kel_err object_obex_lookup(void* x, t_symbol* key, t_object** value) {
    if (!value) return KEL_ERR_NULLPTR;
    *value = nullptr;
    void* v = nullptr;
    t_kel_err err = obex_lookup_word(x, key, &v);
    if (!err) *value = static_cast<t_object*>(v);
    return err;
}

KEL_API t_kel_err object_obex_lookuplong(void* x, t_symbol* key, t_atom_long* value) {
    if (!value) return KEL_ERR_NULLPTR;
    *value = 0;
    void* v = nullptr;
    t_kel_err err = obex_lookup_word(x, key, &v);
    if (!err) *value = t_atom_long(reinterpret_cast<intptr_t>(v));
    return err;
}

KEL_API t_kel_err object_obex_lookupsym(void* x, t_symbol* key, t_symbol** value) {
    if (!value) return KEL_ERR_NULLPTR;
    *value = nullptr;
    void* v = nullptr;
    t_kel_err err = obex_lookup_word(x, key, &v);
    if (!err) *value = static_cast<t_symbol*>(v);
    return err;
}

KEL_API t_kel_err object_obex_chuck(void* xv, t_symbol* key) {
    Obex* o = key ? obex_find_whole(static_cast<t_object*>(xv)) : nullptr;
    if (!o) return KEL_ERR_GENERIC;
    std::lock_guard<SmallRecursiveLock> g(lock_of(o));
    if (void** f = fixed_slot(o, key, false)) {
        if (f != &s_empty_slot) *f = nullptr;
        return KEL_ERR_NONE;
    }
    ObexMore* m = more_of(o, false);
    for (size_t i = 0; m && i < m->entries.size(); ++i)
        if (m->entries[i].key == key) {
            m->entries.erase(m->entries.begin() + long(i));
            return KEL_ERR_NONE;
        }
    return KEL_ERR_GENERIC;
}

KEL_API void* object_obex_get(void* x) { return obex_find_whole(static_cast<t_object*>(x)); }

KEL_API t_kel_err object_obex_dumpout(void* x, t_symbol* s, long ac, t_atom* av) {
    t_object* out = nullptr;
    t_kel_err err = object_obex_lookup(x, gensym("dumpout"), &out);
    if (err) return err;
    outlet_anything(out, s, short(ac), av);
    return KEL_ERR_NONE;
}

KEL_API void object_obex_needsschedpurge_set(void* x, long flag) {
    if (Obex* o = obex_get_or_make(static_cast<t_object*>(x))) o->sched_purge = flag != 0;
}

KEL_API void object_obex_needsqueuepurge_set(void* x, long flag) {
    if (Obex* o = obex_get_or_make(static_cast<t_object*>(x))) o->queue_purge = flag != 0;
}

KEL_API t_kel_err object_obex_autostimulate_set(void* x, long flag) {
    Obex* o = obex_find_whole(static_cast<t_object*>(x));
    if (!o) return KEL_ERR_GENERIC;
    o->autostimulate = flag != 0;
    return KEL_ERR_NONE;
}

// ---- the table's own life, instance methods taken away, quick reference ----

namespace kel {
void method_object_forget_instance(t_object* x, t_symbol* s);   // method_object.cpp
}

static t_kel_err remove_instance_method(void* xv, t_symbol* s, bool drop_record) {
    auto* x = static_cast<t_object*>(xv);
    Obex* o = s ? obex_find(x) : nullptr;
    if (!o) return KEL_ERR_GENERIC;
    {
        std::lock_guard<SmallRecursiveLock> g(lock_of(o));
        ObexMore* m = more_of(o, false);
        if (!m || !m->instance || !m->instance->find(s)) return KEL_ERR_GENERIC;
        MethodTable* t = nullptr;
        for (MethodEntry* e : *m->instance)
            if (e && e->sel != s) {
                MethodTable* n = method_table_with(t, e);
                delete t;
                t = n;
            }
        // Calls in progress may still read the old table: it stays with the object.
        m->kept->old_tables.push_back(m->instance);
        m->instance = t;
    }
    if (drop_record) method_object_forget_instance(x, s);
    return KEL_ERR_NONE;
}

KEL_API t_kel_err object_chuckmethod(void* x, t_symbol* s) { return remove_instance_method(x, s, false); }
KEL_API t_kel_err object_deletemethod(void* x, t_symbol* s) { return remove_instance_method(x, s, true); }

KEL_API t_kel_err object_obex_enforce(void* x) {
    return obex_get_or_make(static_cast<t_object*>(x)) ? KEL_ERR_NONE : KEL_ERR_NULLPTR;
}

KEL_API t_kel_err object_obex_free(void* x) {
    if (!is_live(x)) return KEL_ERR_NULLPTR;
    if (!obex_find_whole(static_cast<t_object*>(x))) return KEL_ERR_GENERIC;
    obex_free(static_cast<t_object*>(x));
    return KEL_ERR_NONE;
}

KEL_API t_kel_err object_obex_set(void* x, void* obex) {
    if (!is_live(x)) return KEL_ERR_NULLPTR;
    Obex* mine = obex_find_whole(static_cast<t_object*>(x));
    if (!obex) {
        if (mine) obex_free(static_cast<t_object*>(x));
        return KEL_ERR_NONE;
    }
    return obex == mine ? KEL_ERR_NONE : KEL_ERR_GENERIC;
}

KEL_API t_kel_err object_obex_quickref(void* xv, long* count, t_symbol*** names) {
    auto* x = static_cast<t_object*>(xv);
    if (!count || !names) return KEL_ERR_NULLPTR;
    *count = 0;
    *names = nullptr;
    if (!is_live(x)) return KEL_ERR_NULLPTR;
    std::vector<t_symbol*> out;
    auto add = [&](t_symbol* s) {
        if (s && s->s_name[0] && std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
    };
    auto typed = [](const MethodEntry* e) { return e->mode != CALL_CANT; };
    if (MethodTable* t = obex_instance_methods(x))
        for (MethodEntry* e : *t)
            if (e && typed(e)) add(e->sel);
    long n = 0;
    t_messlist_entry** entries = nullptr;
    if (class_getmethods(class_of(x), &n, &entries) == KEL_ERR_NONE) {
        for (long i = 0; i < n; ++i)
            if (typed(reinterpret_cast<MethodEntry*>(entries[i]))) add(entries[i]->m_sym);
        sysmem_freeptr(entries);
    }
    long na = 0;
    t_symbol** attrs = nullptr;
    if (object_attr_getnames(x, &na, &attrs) == KEL_ERR_NONE) {
        for (long i = 0; i < na; ++i)
            if (object_attr_usercanget(x, attrs[i]) || object_attr_usercanset(x, attrs[i])) add(attrs[i]);
        sysmem_freeptr(attrs);
    }
    if (out.empty()) return KEL_ERR_NONE;
    *names = static_cast<t_symbol**>(sysmem_newptr(long(out.size() * sizeof(t_symbol*))));
    if (!*names) return KEL_ERR_OUTOFMEM;
    std::copy(out.begin(), out.end(), *names);
    *count = long(out.size());
    return KEL_ERR_NONE;
}
