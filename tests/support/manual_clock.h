// A scheduler whose logical time only the test moves: runs of 1 ms steps, so every
// clock fires at its own due time.
#pragma once

#include "sched/kel_sched.h"

namespace kelsupport {

struct ManualClock {
    t_scheduler* s = nullptr;
    double ms = 1000;   // kept away from 0, which reads the global scheduler's time
    ManualClock();
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;
    void advance(double by);
};

} // namespace kelsupport
