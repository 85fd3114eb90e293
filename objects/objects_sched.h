// The scheduler calls the built-in classes use, in the forms they need.
#ifndef KEL_OBJECTS_SCHED_H
#define KEL_OBJECTS_SCHED_H

#include "kernel/kel.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"

namespace kelobj {

inline double sched_now() {
    double t = 0;
    clock_getftime(&t);
    return t;
}
inline void* sched_of(t_object* x) { return scheduler_fromobject(x); }
// Runs fn on the main thread (at once when already there).
inline void run_deferred(void* target, method fn, t_symbol* s, short ac, t_atom* av) { defer(target, fn, s, ac, av); }

} // namespace kelobj

#endif
