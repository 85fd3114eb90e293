// Tables keyed by address (symbols, objects) in one array each.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kel {

// A table by address in open addressing, at most half full: a look-up reads a slot or two
// of one array. Objects' records (a patcher of 10,000 boxes has one for nearly every box, and
// a chained table's look-ups missed the cache twice each), a class's attributes by name and
// the classes of a name space (a node each had cost thousands of allocations at start-up).
// Erasing shifts the following entries back.
template <class K, class V, size_t kFirst> class AddressTable {
public:
    V find(const K* key) const {
        if (slots_.empty()) return nullptr;
        for (size_t i = home(key);; i = (i + 1) & mask()) {
            if (slots_[i].key == key) return slots_[i].val;
            if (!slots_[i].key) return nullptr;
        }
    }
    // Enters or replaces key's value; the one it replaced, or null.
    V put(const K* key, V val) {
        if ((count_ + 1) * 2 > slots_.size()) grow(count_ + 1);
        size_t i = home(key);
        while (slots_[i].key && slots_[i].key != key) i = (i + 1) & mask();
        V old = slots_[i].val;
        if (!slots_[i].key) ++count_;
        slots_[i] = Slot{key, val};
        return old;
    }
    V erase(const K* key) {
        if (slots_.empty()) return nullptr;
        size_t i = home(key);
        for (;; i = (i + 1) & mask()) {
            if (!slots_[i].key) return nullptr;
            if (slots_[i].key == key) break;
        }
        V val = slots_[i].val;
        for (size_t j = (i + 1) & mask(); slots_[j].key; j = (j + 1) & mask()) {
            size_t h = home(slots_[j].key);
            // The entry at j moves into the hole when the hole lies on its way from home.
            if (((i - h) & mask()) < ((j - h) & mask())) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = Slot{};
        --count_;
        return val;
    }
    void reserve(size_t n) {
        if (n * 2 > slots_.size()) grow(n);
    }

private:
    struct Slot {
        const K* key = nullptr;
        V val = nullptr;
    };
    std::vector<Slot> slots_;   // a power of two long
    size_t count_ = 0;
    size_t mask() const { return slots_.size() - 1; }
    size_t home(const K* key) const {
        uint64_t k = (uint64_t)(uintptr_t)key;
        k ^= k >> 33;
        k *= 0xff51afd7ed558ccdULL;
        k ^= k >> 33;
        return (size_t)k & mask();
    }
    void grow(size_t n) {
        size_t cap = kFirst;
        while (cap < n * 2) cap <<= 1;
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(cap, Slot{});
        count_ = 0;
        for (const Slot& e : old)
            if (e.key) put(e.key, e.val);
    }
};

} // namespace kel
