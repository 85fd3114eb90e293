// What the patcher tests read of a scheduler's state.
#pragma once

#include "kernel/kel.h"
#include "sched/kel_sched.h"

namespace kptest {

// Whether the scheduler runs with the global one, as its "chaintoglobal" getter answers.
inline long chained(t_scheduler* s) {
    long ac = 0;
    t_atom* av = nullptr;
    if (scheduler_chaintoglobal_get(s, &ac, &av) != 0 || ac != 1) return -1;
    long v = (long)av->a_w.w_long;
    sysmem_freeptr(av);
    return v;
}
// Whether some scheduler runs on its own (overdrive aside).
inline long own_runs() {
    long od = sched_getoverdrive();
    sched_setoverdrive(0);
    long r = scheduler_any_threads_possible();
    sched_setoverdrive(od);
    return r;
}

} // namespace kptest
