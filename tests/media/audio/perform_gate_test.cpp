// The plug-in wrapper's hand-off between the audio thread and freeing: a perform in
// flight always finishes before the instance goes, and none starts after. The sanitizer
// build runs this under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "media/audio/kel_performgate.h"

namespace {

struct Instance {
    std::atomic<bool> alive{true};
    std::atomic<long> blocks{0};
    long samples[64] = {};
    void process() {
        // Written without atomics: a block on a deleted instance is a race the sanitizer sees.
        for (long& s : samples) s++;
        if (!alive.load()) std::abort();
        blocks++;
    }
};

TEST(PerformGateStress, FreeingWhileAnotherThreadProcessesIsClean) {
    for (int round = 0; round < 200; round++) {
        kel::audio::PerformGate<Instance> gate;
        auto* inst = new Instance();
        gate.set(inst);
        std::atomic<bool> started{false}, stop{false};
        std::atomic<long> ran{0}, refused{0};
        std::thread audio([&] {
            while (!stop.load()) {
                started = true;
                if (gate.perform([](Instance* i) { i->process(); })) ran++;
                else refused++;
            }
        });
        while (!started.load()) std::this_thread::yield();
        Instance* taken = gate.take();
        ASSERT_EQ(taken, inst);
        taken->alive = false;
        for (long& s : taken->samples) s = -1;   // touching it now must not race a perform
        delete taken;
        // The audio thread goes on and finds nothing to process.
        long before = refused.load();
        while (refused.load() < before + 3) std::this_thread::yield();
        stop = true;
        audio.join();
        EXPECT_EQ(gate.get(), nullptr);
    }
}

TEST(PerformGate, WithoutAnInstanceNothingRuns) {
    kel::audio::PerformGate<Instance> gate;
    bool called = false;
    EXPECT_FALSE(gate.perform([&](Instance*) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_EQ(gate.take(), nullptr);
}

} // namespace
