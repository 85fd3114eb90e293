// Two-key map: two pointer-keyed tables kept in step, one lock (off when read-only).
#include "data/quickmap.h"
#include "data/data_impl.h"
#include <mutex>
#include <new>
#include <unordered_map>

using namespace keldata;

namespace {

// Keeps a one-to-one map as two hash tables, one for each direction, so a lookup from either key
// is a single find. Adding and dropping change both tables under one Guard, which takes the mutex
// unless the map is in read-only mode. A new map gets its Impl right after the object is
// allocated, and the entry points reach it through get, which gives null for a null map.
struct Impl {
    std::mutex lock;
    bool readonly = false;
    std::unordered_map<void*, void*> one, two;
};

struct Guard {
    Impl* p;
    explicit Guard(Impl* i) : p(i) { if (!p->readonly) p->lock.lock(); }
    ~Guard() { if (!p->readonly) p->lock.unlock(); }
};

ClassOnce g_class;

// Deleting null does nothing, so this also suits a map whose Impl could not be allocated.
void quickmap_free(t_quickmap* x) {
    delete (Impl*)x->q_impl;
    x->q_impl = nullptr;
}
void* quickmap_make(t_symbol*, long, t_atom*) { return quickmap_new(); }

t_class* qm_class() {
    return g_class.get([] {
        t_class* c = class_new("quickmap", (method)(void*)quickmap_make, (method)(void*)quickmap_free, sizeof(t_quickmap), nullptr,
                               A_GIMME, 0);
        class_addmethod(c, (method)(void*)quickmap_add, "add", A_CANT, 0);
        class_addmethod(c, (method)(void*)quickmap_drop, "drop", A_CANT, 0);
        class_addmethod(c, (method)(void*)quickmap_lookup_key1, "lookup_key1", A_CANT, 0);
        class_addmethod(c, (method)(void*)quickmap_lookup_key2, "lookup_key2", A_CANT, 0);
        class_addmethod(c, (method)(void*)quickmap_readonly, "readonly", A_CANT, 0);
        class_register(nobox(), c);
        return c;
    });
}

Impl* get(t_quickmap* x) { return x ? (Impl*)x->q_impl : nullptr; }

}  // namespace

KEL_API void quickmap_initclass(void) { qm_class(); }

KEL_API t_quickmap* quickmap_new(void) {
    t_quickmap* x = (t_quickmap*)object_alloc(qm_class());
    if (!x) return nullptr;
    x->q_impl = new (std::nothrow) Impl;
    if (!x->q_impl) {
        object_free(x);
        return nullptr;
    }
    return x;
}

// With A-1 and B-2 stored, adding A-2 first erases 1 from two, then erases B from one, and leaves
// just A-2 in both tables.
KEL_API void quickmap_add(t_quickmap* x, void* key1, void* key2) {
    Impl* p = get(x);
    if (!p) return;
    Guard g(p);
    // a key re-added drops its old partner so both sides stay one-to-one
    auto a = p->one.find(key1);
    if (a != p->one.end()) p->two.erase(a->second);
    auto b = p->two.find(key2);
    if (b != p->two.end()) p->one.erase(b->second);
    p->one[key1] = key2;
    p->two[key2] = key1;
}

// Drops the pair only when key1 really maps to key2; with A-1 stored, dropping A-2 changes
// nothing.
KEL_API void quickmap_drop(t_quickmap* x, void* key1, void* key2) {
    Impl* p = get(x);
    if (!p) return;
    Guard g(p);
    auto a = p->one.find(key1);
    if (a != p->one.end() && a->second == key2) {
        p->one.erase(a);
        p->two.erase(key2);
    }
}

// On a miss the caller's key2 is left untouched, so the return code must be checked before using
// it.
KEL_API t_kel_err quickmap_lookup_key1(t_quickmap* x, void* key1, void** key2) {
    Impl* p = get(x);
    if (!p || !key2) return KEL_ERR_NULLPTR;
    Guard g(p);
    auto a = p->one.find(key1);
    if (a == p->one.end()) return KEL_ERR_GENERIC;
    *key2 = a->second;
    return KEL_ERR_NONE;
}

KEL_API t_kel_err quickmap_lookup_key2(t_quickmap* x, void* key2, void** key1) {
    Impl* p = get(x);
    if (!p || !key1) return KEL_ERR_NULLPTR;
    Guard g(p);
    auto a = p->two.find(key2);
    if (a == p->two.end()) return KEL_ERR_GENERIC;
    *key1 = a->second;
    return KEL_ERR_NONE;
}

KEL_API void quickmap_readonly(t_quickmap* x, long way) {
    Impl* p = get(x);
    if (!p) return;
    // Turning read-only on waits for the mutex, so a change already in progress finishes first.
    if (way) {
        std::lock_guard<std::mutex> g(p->lock);
        p->readonly = true;
    } else {
        p->readonly = false;
    }
}
