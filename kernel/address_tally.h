// Counts of addresses held in some record, by a hash of the address: a zero count
// says at once that nothing is held for an address, without the record's lock or
// look-up. Every object freed asks the console, the deferred calls and the attribute
// records whether they hold it, and nearly every one (dictionaries, arrays, cords)
// is held by none.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kel {

template <size_t kSlots = 1024> class AddressTally {
    static_assert((kSlots & (kSlots - 1)) == 0, "a power of two");

public:
    // The owner calls these as the record takes and lets go of an address, once each.
    // A byte a slot (the tallies are in every process, whatever it loads); a slot that
    // ever counts 255 stays there, answering "maybe" for good rather than wrongly "no".
    void add(const void* p) { step(p, +1); }
    void remove(const void* p) { step(p, -1); }
    // False only when the record holds nothing for p.
    bool maybe(const void* p) const { return counts_[slot(p)].load(std::memory_order_acquire) != 0; }

private:
    void step(const void* p, int by) {
        std::atomic<uint8_t>& c = counts_[slot(p)];
        uint8_t v = c.load(std::memory_order_relaxed);
        while (v != kStuck && !c.compare_exchange_weak(v, uint8_t(v + by), std::memory_order_release,
                                                       std::memory_order_relaxed)) {
        }
    }
    static constexpr uint8_t kStuck = 255;
    static size_t slot(const void* p) {
        return size_t((reinterpret_cast<uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ULL >> 40) & (kSlots - 1);
    }
    std::atomic<uint8_t> counts_[kSlots] = {};
};

} // namespace kel
