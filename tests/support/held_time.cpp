/*
 * Drives a scheduler by hand, handing work to its runs through one clock.
 */
#include "held_time.h"

namespace kelsupport {

void HeldTime::fire(Arg* a) {
    std::function<void()> f;
    // Empties pending before the call, so f can set it anew.
    f.swap(a->owner->pending);
    if (f) f();
}

HeldTime::HeldTime(t_scheduler* sched) : s(sched) {
    arg.owner = this;
    scheduler_gettime(s, &now);
    clock = clock_new_withscheduler(&arg, (method)(void (*)(void))(&HeldTime::fire), s);
}

HeldTime::~HeldTime() { clock_free(clock); }

void HeldTime::at_now(const std::function<void()>& f) {
    pending = f;
    clock_fset(clock, now);
    scheduler_run(s, now);
}

void HeldTime::advance(double ms, double step) {
    double from = now;
    // With ms 25 and step 10, runs happen at +10 and +20.
    for (double t = step; t <= ms; t += step) scheduler_run(s, from + t);
    now = from + ms;
}

} // namespace kelsupport
