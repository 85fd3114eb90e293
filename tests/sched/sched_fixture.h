// Shared set-up of the scheduler tests: the kernel with the scheduler's hooks, a
// small test class, and a main-thread pump driven by a fake clock.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "kernel/kel.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "sched/sched_seam.h"

namespace schedtest {

// A kernel object to own clocks, queue elements and deferred calls.
t_object* new_object();

// The pump's seams: time is set by the test; posts are counted, never run on their own.
struct FakePump {
    static std::atomic<double> now;
    static std::atomic<int> posts;
    static std::atomic<int> delayed;
    static std::atomic<long> last_delay;
    static void install();
    static void reset();
};

template <class F> method as_method(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// Records calls in order; safe from several threads.
struct Recorder {
    std::mutex m;
    std::vector<long> calls;
    std::vector<double> times;
    void add(long id, double t = 0) {
        std::lock_guard<std::mutex> g(m);
        calls.push_back(id);
        times.push_back(t);
    }
    std::vector<long> get() {
        std::lock_guard<std::mutex> g(m);
        return calls;
    }
};

} // namespace schedtest
