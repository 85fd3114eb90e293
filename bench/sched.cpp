// Lateness of a 1 ms periodic clock on the timer thread against a bare 1 ms sleep
// of the operating system, both measured at the same time (so both see the same
// machine load), and the cost of set plus unset.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "kernel/kel.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "sched/kel_systhread.h"
#include "sched/sched_seam.h"

namespace {

constexpr double kPeriodMs = 1.0;
constexpr double kRunMs = 5000.0;

struct Periodic {
    t_clock* clock = nullptr;
    double due = 0;
    std::vector<double> late_us;
    std::atomic<bool> done{false};
};

void periodic_fire(Periodic* p) {
    double now = systimer_gettime();
    p->late_us.push_back((now - p->due) * 1000.0);
    if (p->late_us.size() >= size_t(kRunMs / kPeriodMs)) {
        p->done = true;
        return;
    }
    // Absolute due times, so lateness never accumulates.
    p->due += kPeriodMs;
    clock_fset(p->clock, p->due);
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = size_t(q * double(v.size() - 1));
    return v[i];
}

// The same thread policy as the timer thread, then 1 ms absolute sleeps.
void os_sleep_lateness(size_t count, std::vector<double>& late) {
    late.reserve(count);
    {
        struct sched_param sp {};
        sp.sched_priority = std::min(70, sched_get_priority_max(SCHED_FIFO));
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);
        struct timespec next;
        clock_gettime(CLOCK_MONOTONIC, &next);
        for (size_t i = 0; i < count; ++i) {
            next.tv_nsec += 1000000;
            if (next.tv_nsec >= 1000000000) { next.tv_nsec -= 1000000000; next.tv_sec++; }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            late.push_back(double(now.tv_sec - next.tv_sec) * 1e6 + double(now.tv_nsec - next.tv_nsec) / 1e3);
        }
    }
}

} // namespace

int main() {
    systhread_init();
    sched_hooks_install();
    obex_init();
    sched_setoverdrive(1);
    systimer_start();

    std::vector<double> os;
    std::thread sleeper([&] { os_sleep_lateness(size_t(kRunMs / kPeriodMs), os); });
    Periodic p;
    p.late_us.reserve(size_t(kRunMs / kPeriodMs) + 1);
    p.clock = clock_new_withscheduler(&p, reinterpret_cast<method>(periodic_fire), scheduler_getglobal());
    p.due = systimer_gettime() + 10;
    clock_fset(p.clock, p.due);
    while (!p.done) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!systimer_isrealtime()) std::fprintf(stderr, "sched bench: timer thread runs without SCHED_FIFO\n");

    sleeper.join();
    kelbench::report("clock_late_p50_us", percentile(p.late_us, 0.50), "us");
    kelbench::report("clock_late_p99_us", percentile(p.late_us, 0.99), "us");
    kelbench::report("clock_late_max_us", percentile(p.late_us, 1.0), "us");
    kelbench::report("os_sleep_late_p50_us", percentile(os, 0.50), "us");
    kelbench::report("os_sleep_late_p99_us", percentile(os, 0.99), "us");
    kelbench::report("os_sleep_late_max_us", percentile(os, 1.0), "us");
    systimer_stop();

    // Set and unset of a clock on the global list, timer stopped, other clocks far ahead.
    std::vector<t_clock*> others;
    for (int i = 0; i < 64; ++i) {
        others.push_back(clock_new_withscheduler(nullptr, reinterpret_cast<method>(periodic_fire), scheduler_getglobal()));
        clock_fset(others.back(), 1e12 + i);
    }
    t_clock* c = clock_new_withscheduler(nullptr, reinterpret_cast<method>(periodic_fire), scheduler_getglobal());
    const long n = 2000000;
    auto t0 = kelbench::clock::now();
    for (long i = 0; i < n; ++i) {
        clock_fset(c, 1e9 + double(i & 1023));
        clock_unset(c);
    }
    double secs = kelbench::seconds_since(t0);
    kelbench::report("clock_set_unset_ns", secs * 1e9 / double(n), "ns");
    clock_free(c);
    for (t_clock* o : others) clock_free(o);
    clock_free(p.clock);
    return 0;
}
