// The hand-off between an audio thread that processes through an instance and the main
// thread that takes it away: perform raises its flag before it looks at the instance,
// taking away clears the instance before it waits for the flag to fall. Both sides use
// sequentially consistent order, so either perform sees no instance or taking away sees
// the raised flag: no block ever runs on an instance being deleted.
#pragma once

#include <atomic>
#include <thread>

namespace kel::audio {

template <class T>
class PerformGate {
public:
    void set(T* instance) { instance_.store(instance); }
    T* get() const { return instance_.load(); }

    // Runs fn(instance) when there is one; answers whether it ran.
    template <class F>
    bool perform(F&& fn) {
        inperform_.store(true);
        T* inst = instance_.load();
        if (inst) fn(inst);
        inperform_.store(false);
        return inst != nullptr;
    }

    // Takes the instance out; once this returns no perform is using it.
    T* take() {
        T* inst = instance_.exchange(nullptr);
        while (inperform_.load()) std::this_thread::yield();
        return inst;
    }

    bool inperform() const { return inperform_.load(); }

private:
    std::atomic<T*> instance_{nullptr};
    std::atomic<bool> inperform_{false};
};

}  // namespace kel::audio
