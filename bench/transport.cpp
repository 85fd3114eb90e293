// Transports on the real timer thread: lateness of many pending one-shot entries at a
// fast tempo (early runs, which a pass allows up to 3 ticks ahead, counted apart), and
// how far a running transport's ticks drift from the wall clock over 10 s.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "kernel/kel.h"
#include "sched/itm_internal.h"
#include "sched/kel_itm.h"
#include "sched/kel_sched.h"
#include "sched/kel_systhread.h"
#include "sched/sched_seam.h"

namespace {

constexpr long kEntries = 2000;
constexpr double kSpacingTicks = 30;   // a 64th note
constexpr double kFastTempo = 960;
constexpr double kDriftMs = 10000;
constexpr double kSampleMs = 50;

struct Slot {
    t_object ob;   // entries hand their owner to the callback
    double wall;
    double tick;
    std::atomic<bool> ran;
};
std::vector<Slot> g_slots(kEntries);
std::atomic<long> g_ran{0};

void entry_fire(Slot* s) {
    s->wall = systimer_gettime();
    s->ran.store(true, std::memory_order_release);
    g_ran.fetch_add(1, std::memory_order_acq_rel);
}

struct Drift {
    t_clock* clock = nullptr;
    t_itm* x = nullptr;
    double due = 0, end = 0;
    double first_wall = -1, first_ticks = 0;
    double last_wall = 0, last_ticks = 0;
    std::atomic<bool> done{false};
};

void drift_fire(Drift* d) {
    double wall = systimer_gettime(), ticks = itm_getticks(d->x);
    if (d->first_wall < 0) {
        d->first_wall = wall;
        d->first_ticks = ticks;
    }
    d->last_wall = wall;
    d->last_ticks = ticks;
    d->due += kSampleMs;
    if (d->due > d->end) {
        d->done = true;
        return;
    }
    clock_fset(d->clock, d->due);
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(q * double(v.size() - 1))];
}

} // namespace

int main() {
    systhread_init();
    sched_hooks_install();
    obex_init();
    sched_setoverdrive(1);
    systimer_start();
    itm_initclass();

    // Drift: the global transport at 120 bpm, sampled from clocks on the timer thread.
    Drift d;
    d.x = itm_getglobal();
    itm_resume(d.x);
    d.clock = clock_new_withscheduler(&d, reinterpret_cast<method>(drift_fire), scheduler_getglobal());
    d.due = systimer_gettime() + 20;
    d.end = d.due + kDriftMs;
    clock_fset(d.clock, d.due);

    // Entries: all pending at once on a second transport of the same scheduler.
    t_itm* fast = itm_new(gensym("benchfast"), nullptr, nullptr);
    itm_reference(fast);
    itm_settempo(fast, kFastTempo);
    std::vector<t_itmclock*> entries;
    for (long i = 0; i < kEntries; ++i) {
        Slot& s = g_slots[size_t(i)];
        s.ob.o_magic = KEL_MAGIC;
        // Every second entry lies 2 ticks after the one before: it runs in that entry's pass, early.
        s.tick = 480 + double(i) * kSpacingTicks - (i % 2 ? kSpacingTicks - 2 : 0);
        entries.push_back(itmclock_new(&s.ob, nullptr, reinterpret_cast<method>(entry_fire), nullptr, 0));
        itmclock_set(entries.back(), fast, nullptr, s.tick);
    }
    itm_resume(fast);
    // Due times on the wall clock, from the sync point the resume set.
    double synctime, syncticks, mspertick;
    {
        kelitm::Guard g(fast);
        synctime = fast->synctime;
        syncticks = fast->syncticks;
        mspertick = fast->mspertick;
    }

    while (!d.done || g_ran.load() < kEntries) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!systimer_isrealtime()) std::fprintf(stderr, "transport bench: timer thread runs without SCHED_FIFO\n");

    std::vector<double> late;
    double early_max = 0;
    long early = 0;
    for (const Slot& s : g_slots) {
        double due = synctime + (s.tick - syncticks) * mspertick;
        double us = (s.wall - due) * 1000.0;
        if (us < 0) {
            ++early;
            early_max = std::max(early_max, -us);
        } else {
            late.push_back(us);
        }
    }
    kelbench::report("entry_late_p50_us", percentile(late, 0.50), "us");
    kelbench::report("entry_late_p99_us", percentile(late, 0.99), "us");
    kelbench::report("entry_late_max_us", percentile(late, 1.0), "us");
    kelbench::report("entry_early_count", double(early), "entries");
    kelbench::report("entry_early_max_us", early_max, "us");

    double wall_ms = d.last_wall - d.first_wall;
    double expect = wall_ms * itm_gettempo(d.x) * itm_getresolution() / 60000.0;
    double drift = std::fabs((d.last_ticks - d.first_ticks) - expect) * (10000.0 / wall_ms);
    kelbench::report("drift_ticks_per_10s", drift, "ticks");

    systimer_stop();
    for (t_itmclock* e : entries) itmclock_free(e);
    clock_free(d.clock);
    itm_pause(d.x);
    itm_dereference(fast);
    return 0;
}
