// A patcher's boxes by id: an open table of (id, box) pairs in one block. A large patcher
// has an entry for every box, where a node-based map costs a heap block and a bucket each.
#pragma once

#include "patcher/jpatcher.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace kelpatch {

class IdTable {
public:
    IdTable() = default;
    IdTable(const IdTable&) = delete;
    IdTable& operator=(const IdTable&) = delete;
    ~IdTable() { std::free(slots_); }

    size_t size() const { return count_; }

    t_jbox* find(const t_symbol* id) const {
        const Slot* s = slot_of(id);
        return s ? s->box : nullptr;
    }
    // The id names this box from now on (in place of any box it named before).
    void set(t_symbol* id, t_jbox* box) {
        if (!id) return;
        if (Slot* s = slot_of(id)) {
            s->box = box;
            return;
        }
        if ((count_ + 1) * 4 > capacity() * 3) grow();
        place({id, box});
        count_++;
    }
    // Forgets the id when it names this box.
    void erase(const t_symbol* id, const t_jbox* box) {
        Slot* s = slot_of(id);
        if (!s || s->box != box) return;
        // Linear probing without tombstones: the entries after the hole that may sit in it move up.
        size_t i = size_t(s - slots_);
        slots_[i] = {};
        count_--;
        for (size_t j = (i + 1) & mask_; slots_[j].id; j = (j + 1) & mask_) {
            if (((j - home(slots_[j].id)) & mask_) < ((j - i) & mask_)) continue;
            slots_[i] = slots_[j];
            slots_[j] = {};
            i = j;
        }
    }
    void clear() {
        std::free(slots_);
        slots_ = nullptr;
        mask_ = count_ = 0;
    }

private:
    struct Slot {
        t_symbol* id;
        t_jbox* box;
    };
    Slot* slots_ = nullptr;
    size_t mask_ = 0, count_ = 0;

    size_t capacity() const { return slots_ ? mask_ + 1 : 0; }
    size_t home(const t_symbol* id) const {
        return size_t((reinterpret_cast<uintptr_t>(id) >> 4) * 0x9E3779B97F4A7C15ULL >> 24) & mask_;
    }
    Slot* slot_of(const t_symbol* id) const {
        if (!slots_ || !id) return nullptr;
        for (size_t i = home(id);; i = (i + 1) & mask_) {
            if (slots_[i].id == id) return &slots_[i];
            if (!slots_[i].id) return nullptr;
        }
    }
    void place(const Slot& s) {
        size_t i = home(s.id);
        while (slots_[i].id) i = (i + 1) & mask_;
        slots_[i] = s;
    }
    void grow() {
        size_t old_cap = capacity(), cap = old_cap ? old_cap * 2 : 16;
        Slot* old = slots_;
        slots_ = static_cast<Slot*>(std::calloc(cap, sizeof(Slot)));
        if (!slots_) {
            slots_ = old;
            throw std::bad_alloc();
        }
        mask_ = cap - 1;
        for (size_t i = 0; i < old_cap; i++)
            if (old[i].id) place(old[i]);
        std::free(old);
    }
};

} // namespace kelpatch
