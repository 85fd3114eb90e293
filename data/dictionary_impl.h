// Private layout of a dictionary, shared by the dictionary, JSON and text sources.
#pragma once
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>
#include "data/dictionary.h"
#include "data/hashtab.h"
#include "kernel/object_alloc.h"
#include "kernel/small_lock.h"

namespace keldata {

// Entry pointers in insertion order. The first ones live in a buffer inside the
// dictionary's own allocation, so the small dictionaries a patcher file is made
// of need no allocation for them.
class EntryList {
public:
    EntryList(t_dictionary_entry** initial, uint32_t cap) : p_(initial), cap_(cap), heap_(0) {}
    EntryList(const EntryList&) = delete;
    EntryList& operator=(const EntryList&) = delete;
    ~EntryList() {
        if (heap_) delete[] p_;
    }
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    t_dictionary_entry** begin() { return p_; }
    t_dictionary_entry** end() { return p_ + n_; }
    t_dictionary_entry* const* begin() const { return p_; }
    t_dictionary_entry* const* end() const { return p_ + n_; }
    t_dictionary_entry*& operator[](size_t i) { return p_[i]; }
    t_dictionary_entry* operator[](size_t i) const { return p_[i]; }
    bool push_back(t_dictionary_entry* e) {
        if (n_ == cap_) {
            uint32_t cap = cap_ ? cap_ * 2 : 4;
            auto* q = new (std::nothrow) t_dictionary_entry*[cap];
            if (!q) return false;
            if (n_) std::memcpy(q, p_, n_ * sizeof(*q));
            if (heap_) delete[] p_;
            p_ = q;
            cap_ = cap;
            heap_ = 1;
        }
        p_[n_++] = e;
        return true;
    }
    // n more pointers to the entries from first on, when they fit without growing.
    bool append_run(t_dictionary_entry* first, size_t n) {
        if (n > size_t(cap_ - n_)) return false;
        for (size_t i = 0; i < n; ++i) p_[n_ + i] = first + i;
        n_ += (uint32_t)n;
        return true;
    }
    void erase(t_dictionary_entry** at) {
        std::memmove(at, at + 1, size_t(end() - at - 1) * sizeof(*at));
        --n_;
    }
    void clear() { n_ = 0; }

private:
    t_dictionary_entry** p_;
    uint32_t n_ = 0;
    uint32_t cap_ : 31;
    uint32_t heap_ : 1;   // p_ was allocated here, not given
};

// The open-addressing index of a larger dictionary: a power-of-two table, or none.
// One pointer; the table's size sits in the block's first word.
class EntryIndex {
public:
    EntryIndex() = default;
    EntryIndex(const EntryIndex&) = delete;
    EntryIndex& operator=(const EntryIndex&) = delete;
    ~EntryIndex() { clear(); }
    bool empty() const { return p_ == nullptr; }
    size_t size() const { return p_ ? p_->n : 0; }
    t_dictionary_entry*& operator[](size_t i) { return p_->slots[i]; }
    t_dictionary_entry* operator[](size_t i) const { return p_->slots[i]; }
    void assign(size_t n, t_dictionary_entry* v) {
        auto* q = static_cast<Block*>(::operator new(sizeof(Block) + n * sizeof(t_dictionary_entry*)));
        q->n = n;
        for (size_t i = 0; i < n; i++) q->slots[i] = v;
        clear();
        p_ = q;
    }
    void clear() {
        ::operator delete(p_);
        p_ = nullptr;
    }

private:
    struct Block {
        size_t n;
        t_dictionary_entry* slots[];
    };
    Block* p_ = nullptr;
};

// Keys kept in insertion order; a pointer-hashed index once a dictionary grows past
// a handful of keys (small ones are scanned, which is faster).
struct DictImpl {
    // n slots for the first entries follow this record in the same allocation,
    // then as many entry pointers for the order list.
    explicit DictImpl(uint32_t n) : order(reinterpret_cast<t_dictionary_entry**>(slots() + n), n), nslots(n) {}

    kel::SmallRecursiveLock lock;
    EntryList order;
    EntryIndex index;
    uint64_t keymask = 0;
    // A hash table mirroring the keys, made when someone asks for it (to watch stores
    // through its "hashtab_entry_new" notifications); it never owns the values.
    t_hashtab* table = nullptr;

    static constexpr size_t kScan = 8;

    // The first entries live inside the dictionary's allocation: most dictionaries
    // are small, and a patcher file holds thousands of them. Later ones come from
    // chunks that grow with the dictionary; freed entries are kept for reuse.
    t_dictionary_entry* slots() const;
    uint32_t nslots;
    uint32_t used = 0;
    bool readonly = false;
    struct Chunk {
        Chunk* next;
        uint32_t cap;
        uint32_t used;
        t_dictionary_entry e[1];
    };
    Chunk* chunks = nullptr;
    t_dictionary_entry* free_list = nullptr;   // linked through the value word

    ~DictImpl() {
        while (chunks) {
            Chunk* next = chunks->next;
            ::operator delete(chunks);
            chunks = next;
        }
    }
    t_dictionary_entry* new_entry() {
        if (t_dictionary_entry* e = free_list) {
            free_list = reinterpret_cast<t_dictionary_entry*>(e->value.a_w.w_obj);
            return e;
        }
        if (used < nslots) return &slots()[used++];
        if (!chunks || chunks->used == chunks->cap) {
            uint32_t cap = order.size() < 4 ? 4 : (uint32_t)order.size();
            void* m = ::operator new(sizeof(Chunk) + (cap - 1) * sizeof(t_dictionary_entry), std::nothrow);
            if (!m) return nullptr;
            auto* c = static_cast<Chunk*>(m);
            c->next = chunks;
            c->cap = cap;
            c->used = 0;
            chunks = c;
        }
        return &chunks->e[chunks->used++];
    }
    // Under the dictionary's lock (or while it is being freed).
    void free_entry(t_dictionary_entry* e) {
        e->key = nullptr;
        e->value.a_type = A_NOTHING;
        e->value.a_w.w_obj = reinterpret_cast<t_object*>(free_list);
        free_list = e;
    }

    static size_t hash(const t_symbol* k) {
        uint64_t h = (uint64_t)(uintptr_t)k;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        return (size_t)h;
    }
    // One bit per key's hash, set as keys arrive (never cleared by a removal): most
    // lookups of a key that is absent end here without a scan.
    static uint64_t key_bit(const t_symbol* k) { return uint64_t(1) << (hash(k) & 63); }
    t_dictionary_entry* find(const t_symbol* key) const {
        if (!(keymask & key_bit(key))) return nullptr;
        if (index.empty()) {
            for (t_dictionary_entry* e : order)
                if (e->key == key) return e;
            return nullptr;
        }
        size_t mask = index.size() - 1;
        for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            t_dictionary_entry* e = index[i];
            if (!e) return nullptr;
            if (e->key == key) return e;
        }
    }
    void index_put(t_dictionary_entry* e) {
        size_t mask = index.size() - 1;
        size_t i = hash(e->key) & mask;
        while (index[i]) i = (i + 1) & mask;
        index[i] = e;
    }
    void rebuild(size_t want) {
        size_t n = 16;
        while (n < want * 2) n <<= 1;
        index.assign(n, nullptr);
        for (t_dictionary_entry* e : order) index_put(e);
    }
    void index_remove(t_dictionary_entry* e) {
        if (index.empty()) return;
        size_t mask = index.size() - 1;
        size_t i = hash(e->key) & mask;
        while (index[i] != e) i = (i + 1) & mask;
        // backward-shift deletion keeps probe chains intact
        size_t j = i;
        for (;;) {
            j = (j + 1) & mask;
            if (!index[j]) break;
            size_t home = hash(index[j]->key) & mask;
            bool between = (i <= j) ? (i < home && home <= j) : (i < home || home <= j);
            if (!between) {
                index[i] = index[j];
                i = j;
            }
        }
        index[i] = nullptr;
    }
    // Adds a new entry last (the key must be absent).
    t_dictionary_entry* add(t_symbol* key) {
        t_dictionary_entry* e = new_entry();
        if (!e) return nullptr;
        keymask |= key_bit(key);
        e->key = key;
        e->value.a_type = A_NOTHING;
        e->value.a_w.w_long = 0;
        e->flags = OBJ_FLAG_DATA;
        if (!order.push_back(e)) {
            free_entry(e);
            return nullptr;
        }
        if (!index.empty()) {
            if (order.size() * 2 > index.size()) rebuild(order.size());
            else index_put(e);
        } else if (order.size() > kScan) {
            rebuild(order.size());
        }
        return e;
    }
    void unlink(t_dictionary_entry* e) {
        if (table) hashtab_chuckkey(table, e->key);
        index_remove(e);
        for (size_t i = order.size(); i-- > 0;)
            if (order[i] == e) {
                order.erase(order.begin() + i);
                break;
            }
    }
};

inline DictImpl* impl(const t_dictionary* d) { return (DictImpl*)d->d_impl; }

// The storage sits right after the object header, in the same allocation, then
// the entry slots and the order list's first pointers.
constexpr size_t kDictImplOffset = (sizeof(t_dictionary) + alignof(DictImpl) - 1) & ~(alignof(DictImpl) - 1);
constexpr size_t kDictSlotsOffset =
    (kDictImplOffset + sizeof(DictImpl) + alignof(t_dictionary_entry) - 1) & ~(alignof(t_dictionary_entry) - 1);
constexpr uint32_t kDictDefaultSlots = 4;
inline t_dictionary_entry* DictImpl::slots() const {
    return reinterpret_cast<t_dictionary_entry*>((char*)this - kDictImplOffset + kDictSlotsOffset);
}
constexpr size_t dict_bytes(uint32_t slots) {
    return kDictSlotsOffset + slots * (sizeof(t_dictionary_entry) + sizeof(t_dictionary_entry*));
}
// A dictionary with room for n entries before any further allocation (from run's blocks
// when one is given). One made uncounted is counted later, with others, by dictionaries_made.
t_dictionary* dictionary_new_sized(uint32_t n, KelObjectRun* run = nullptr, bool counted = true);
void dictionaries_made(long n);

// Locks a dictionary unless it is read-only.
struct DictLock {
    DictImpl* p;
    explicit DictLock(const t_dictionary* d) : p(impl(d)) { if (!p->readonly) p->lock.lock(); }
    ~DictLock() { if (!p->readonly) p->lock.unlock(); }
};

// Drops a dictionary from the named-dictionary table when it is freed.
void dictobj_forget(t_dictionary* d);

// Frees an entry's value when the entry owns it.
void entry_release(t_dictionary_entry* e);
// Stores a value under the key without locking: replaces in place or adds last.
t_kel_err dict_store(t_dictionary* d, t_symbol* key, const t_atom& value, long flags);
// Stores pairs (key symbol atom, value atom) into a new, unshared dictionary as dict_store
// would, one after another; the number stored (fewer only when out of memory).
size_t dict_fill(t_dictionary* d, const t_atom* pairs, size_t n, long flags);

}  // namespace keldata
