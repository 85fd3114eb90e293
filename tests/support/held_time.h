// A scheduler driven from a time the test holds: read once, moved only by the test's own
// runs, and changes made from inside a run at that time, where the scheduler reads its own
// time. Outside a run the scheduler adds the wall clock's time since its last run; a test
// that read the time and then set a clock outside a run would count on a loaded machine's
// delays between the two.
#pragma once

#include "kernel/kel.h"
#include "sched/kel_sched.h"

#include <functional>

namespace kelsupport {

struct HeldTime {
    t_scheduler* s = nullptr;
    double now = 0;   // the held time
    explicit HeldTime(t_scheduler* sched = scheduler_getglobal());
    ~HeldTime();
    HeldTime(const HeldTime&) = delete;
    HeldTime& operator=(const HeldTime&) = delete;
    // Calls f inside a run of the scheduler at the held time (clocks due by then fire too).
    void at_now(const std::function<void()>& f);
    // Runs the scheduler every step ms up to ms past the held time; the held time moves by ms.
    void advance(double ms, double step = 10);

private:
    // The clock's argument: no live object (the clock reads an object's header to tell, so
    // the room is there, zero), and the helper it calls back.
    struct Arg {
        t_object header{};
        HeldTime* owner = nullptr;
    } arg;
    t_clock* clock = nullptr;
    std::function<void()> pending;
    static void fire(Arg* a);
};

} // namespace kelsupport
