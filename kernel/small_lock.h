// A recursive lock of 16 bytes whose uncontended lock and unlock are one atomic
// operation each. Dictionaries and other per-object containers are counted in
// tens of thousands in a large patcher, and almost never contended.
#pragma once
#include <atomic>
#include <cstdint>

namespace kel {

class SmallRecursiveLock {
public:
    void lock() {
        uintptr_t me = self();
        if (owner_.load(std::memory_order_relaxed) == me) {
            ++depth_;
            return;
        }
        uint32_t c = 0;
        if (!state_.compare_exchange_strong(c, 1, std::memory_order_acquire, std::memory_order_relaxed)) wait(c);
        owner_.store(me, std::memory_order_relaxed);
        depth_ = 1;
    }
    bool try_lock() {
        uintptr_t me = self();
        if (owner_.load(std::memory_order_relaxed) == me) {
            ++depth_;
            return true;
        }
        uint32_t c = 0;
        if (!state_.compare_exchange_strong(c, 1, std::memory_order_acquire, std::memory_order_relaxed)) return false;
        owner_.store(me, std::memory_order_relaxed);
        depth_ = 1;
        return true;
    }
    void unlock() {
        if (--depth_) return;
        owner_.store(0, std::memory_order_relaxed);
        // 1: no one waits; 2: wake one waiter.
        if (state_.fetch_sub(1, std::memory_order_release) != 1) {
            state_.store(0, std::memory_order_release);
            state_.notify_one();
        }
    }

private:
    static uintptr_t self() {
        static thread_local char tag;
        return reinterpret_cast<uintptr_t>(&tag);
    }
    void wait(uint32_t c) {
        if (c != 2) c = state_.exchange(2, std::memory_order_acquire);
        while (c != 0) {
            state_.wait(2, std::memory_order_relaxed);
            c = state_.exchange(2, std::memory_order_acquire);
        }
    }
    std::atomic<uint32_t> state_{0};   // 0 free, 1 held, 2 held with waiters
    uint32_t depth_ = 0;
    std::atomic<uintptr_t> owner_{0};
};

} // namespace kel
