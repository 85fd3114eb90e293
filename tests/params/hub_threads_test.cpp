// One hub from three threads: a host thread sends automation with ramps and ticks,
// the main thread changes the same parameters, and a scheduler thread runs the clock
// that fires the speed-limit outputs. Run under ThreadSanitizer by scripts/tsan.sh.
#include "hub_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace kparam;

TEST(HubThreadsStress, HostMainAndSchedulerOnOneHub) {
    std::vector<std::string> boxes;
    for (int i = 0; i < 8; i++)
        boxes.push_back(named(("p" + std::to_string(i)).c_str(),
                              "\"parameter_mmin\":0.0,\"parameter_mmax\":100.0,\"parameter_speedlim\":2.0"));
    HubPatcher hp(boxes);
    param_hub_gather(hp.hub(), 0);
    param_hub_swap_data(hp.hub());
    t_object* hub = hp.hub();
    t_scheduler* s = hp.clock->s;
    double start = hp.now();
    std::atomic<bool> stop{false};
    std::atomic<long> ticks{0};

    std::thread scheduler([&] {
        double t = start;
        while (!stop.load()) {
            t += 1;
            scheduler_run(s, t);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    std::thread host([&] {
        for (int round = 0; round < 3000; round++) {
            double now = 0;
            scheduler_gettime(s, &now);
            param_hub_set_automation_value(hub, round % 8, (round * 7) % 100, now, (round % 3) * 5.0, 0);
            param_hub_set_modulation_value(hub, (round + 3) % 8, 0, now, 0, 0);
            param_hub_tick(hub);
            ticks.fetch_add(1);
        }
    });
    for (int round = 0; round < 3000; round++) {
        object_attr_setfloat(hp.box(round % 8 + 1), gensym("valueof"), (double)(round % 100));
        if (round % 50 == 0) std::this_thread::yield();
    }
    host.join();
    stop.store(true);
    scheduler.join();
    EXPECT_EQ(ticks.load(), 3000);
    for (int i = 1; i <= 8; i++) {
        double v = object_attr_getfloat(hp.box(i), gensym("valueof"));
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 100.0);
    }
}
