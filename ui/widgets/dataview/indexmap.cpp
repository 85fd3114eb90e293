// The index map on a vector of entry records and an identity hash. Every operation,
// the three queries included, takes the map's mutex: a query from another thread would
// otherwise read an array that an append is moving.
#include "ui/widgets/dataview/kel_indexmap.h"
#include "ui/widgets/dataview/dataview_impl.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

struct Entry {
    long index;
    void* data;
    long deleted;
};

struct Impl {
    std::mutex lock;
    std::vector<Entry*> entries;
    std::unordered_map<void*, Entry*> lookup;

    Impl() { lookup.reserve(64); }
    void renumber(size_t from) {
        for (size_t i = from; i < entries.size(); ++i) entries[i]->index = (long)i;
    }
};

// Releases every entry record the lookup table knows, then empties both.
void indexmap_freeindexpointers(Impl& m) {
    for (Entry* e : m.entries) delete e;
    m.entries.clear();
}
void indexmap_dealloc(Impl& m) {
    indexmap_freeindexpointers(m);
    m.lookup.clear();
}

// Puts the entry at p, moving those after it up one slot and renumbering them.
void indexmap_array_insertatindex(Impl& m, size_t p, Entry* e) {
    m.entries.insert(m.entries.begin() + (long)p, e);
    m.renumber(p);
}

void indexmap_array_removeindex(Impl& m, size_t p) {
    m.entries.erase(m.entries.begin() + (long)p);
    m.renumber(p);
}

// One pass: marked entries are released, the others move down in their order.
void indexmap_array_sweep(Impl& m) {
    size_t out = 0;
    for (Entry* e : m.entries) {
        if (e->deleted) {
            m.lookup.erase(e->data);
            delete e;
            continue;
        }
        e->index = (long)out;
        m.entries[out++] = e;
    }
    m.entries.resize(out);
}

t_class* s_indexmap_class = nullptr;

} // namespace

struct _indexmap {
    t_object ob;
    Impl* d;
};

// Made by code only: the class is never registered in a name space.
KEL_API void indexmap_initclass(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        s_indexmap_class = class_new("indexmap", (method)indexmap_new, (method)indexmap_free, (long)sizeof(t_indexmap),
                                     nullptr, 0);
    });
}

KEL_API t_indexmap* indexmap_new(void) {
    if (!s_indexmap_class) indexmap_initclass();
    auto* x = (t_indexmap*)object_alloc(s_indexmap_class);
    if (!x) return nullptr;
    x->d = new Impl();
    return x;
}

KEL_API void indexmap_free(t_indexmap* x) {
    if (!x || !x->d) return;
    indexmap_dealloc(*x->d);
    delete x->d;
    x->d = nullptr;
}

KEL_API void indexmap_clear(t_indexmap* x) {
    if (!x || !x->d) return;
    std::lock_guard<std::mutex> g(x->d->lock);
    indexmap_dealloc(*x->d);
}

KEL_API void indexmap_append(t_indexmap* x, void* data) {
    if (!x || !x->d) return;
    Impl& m = *x->d;
    std::lock_guard<std::mutex> g(m.lock);
    auto* e = new Entry{(long)m.entries.size(), data, 0};
    m.lookup[data] = e;
    m.entries.push_back(e);
}

// A position outside 0..count is brought to the nearer end.
KEL_API void indexmap_insert(t_indexmap* x, long index, void* data) {
    if (!x || !x->d) return;
    Impl& m = *x->d;
    std::lock_guard<std::mutex> g(m.lock);
    size_t p = (size_t)std::clamp<long>(index, 0, (long)m.entries.size());
    auto* e = new Entry{(long)p, data, 0};
    m.lookup[data] = e;
    indexmap_array_insertatindex(m, p, e);
}

KEL_API long indexmap_delete(t_indexmap* x, void* data) {
    if (!x || !x->d) return -1;
    Impl& m = *x->d;
    std::lock_guard<std::mutex> g(m.lock);
    auto it = m.lookup.find(data);
    if (it == m.lookup.end()) return -1;
    Entry* e = it->second;
    m.lookup.erase(it);
    indexmap_array_removeindex(m, (size_t)e->index);
    // A pointer stored twice: its other entry is found by it from now on.
    if (m.lookup.size() < m.entries.size())
        for (Entry* other : m.entries)
            if (other->data == data) {
                m.lookup[data] = other;
                break;
            }
    delete e;
    return 0;
}

// Marks, then one sweep that keeps the order of what stays.
KEL_API long indexmap_delete_multi(t_indexmap* x, long count, void** data) {
    if (!x || !x->d || count <= 0 || !data) return 0;
    Impl& m = *x->d;
    std::lock_guard<std::mutex> g(m.lock);
    long marked = 0;
    for (long i = 0; i < count; ++i) {
        auto it = m.lookup.find(data[i]);
        if (it == m.lookup.end() || it->second->deleted) continue;
        it->second->deleted = 1;
        ++marked;
    }
    if (marked) indexmap_array_sweep(m);
    return 0;
}

KEL_API void* indexmap_datafromindex(t_indexmap* x, long index) {
    if (!x || !x->d || index < 0) return nullptr;
    std::lock_guard<std::mutex> g(x->d->lock);
    return (size_t)index < x->d->entries.size() ? x->d->entries[(size_t)index]->data : nullptr;
}

KEL_API t_kel_err indexmap_indexfromdata(t_indexmap* x, void* data, long* index) {
    if (!x || !x->d) return KEL_ERR_NULLPTR;
    std::lock_guard<std::mutex> g(x->d->lock);
    auto it = x->d->lookup.find(data);
    if (it == x->d->lookup.end()) return KEL_ERR_GENERIC;
    if (index) *index = it->second->index;
    return KEL_ERR_NONE;
}

KEL_API long indexmap_getsize(t_indexmap* x) {
    if (!x || !x->d) return 0;
    std::lock_guard<std::mutex> g(x->d->lock);
    return (long)x->d->entries.size();
}

namespace kel::dataview {

std::vector<void*> indexmap_snapshot(t_indexmap* x) {
    std::vector<void*> r;
    if (!x || !x->d) return r;
    std::lock_guard<std::mutex> g(x->d->lock);
    r.reserve(x->d->entries.size());
    for (Entry* e : x->d->entries) r.push_back(e->data);
    return r;
}

void indexmap_reorder(t_indexmap* x, const std::vector<void*>& order) {
    if (!x || !x->d) return;
    Impl& m = *x->d;
    std::lock_guard<std::mutex> g(m.lock);
    // The map changed while the order was worked out: the order no longer applies.
    if (order.size() != m.entries.size()) return;
    std::vector<Entry*> next;
    next.reserve(order.size());
    if (m.lookup.size() == m.entries.size()) {
        for (void* p : order) {
            auto it = m.lookup.find(p);
            if (it == m.lookup.end()) return;
            next.push_back(it->second);
        }
    } else {
        // A pointer stored more than once: each of its entries takes one of its places, so
        // none is placed twice (and released twice) or lost.
        std::unordered_map<void*, std::vector<Entry*>> stored;
        for (Entry* e : m.entries) stored[e->data].push_back(e);
        std::unordered_map<void*, size_t> taken;
        for (void* p : order) {
            auto it = stored.find(p);
            size_t& k = taken[p];
            if (it == stored.end() || k >= it->second.size()) return;
            next.push_back(it->second[k++]);
        }
    }
    m.entries.swap(next);
    m.renumber(0);
}

} // namespace kel::dataview

// The comparison runs outside the lock: it is the caller's code and may query the map.
KEL_API void indexmap_sort(t_indexmap* x, t_indexmap_cmp cmp) {
    if (!x || !x->d || !cmp) return;
    std::vector<void*> v = kel::dataview::indexmap_snapshot(x);
    kel::dataview::merge_sort(v, [cmp](void* a, void* b) { return cmp(a, b) != 0; });
    kel::dataview::indexmap_reorder(x, v);
}
