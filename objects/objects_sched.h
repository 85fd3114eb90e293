// The scheduler calls the built-in classes use. They are weak: a build without the
// scheduler gets null here, and the classes then act as on the main thread at time 0.
#ifndef KEL_OBJECTS_SCHED_H
#define KEL_OBJECTS_SCHED_H

#include "kernel/kel.h"

typedef struct scheduler t_scheduler;
typedef struct qelem t_qelem;

KEL_BEGIN_C
__attribute__((weak)) void clock_getftime(double* time);
__attribute__((weak)) t_scheduler* scheduler_fromobject(t_object* o);
__attribute__((weak)) void* defer(void* target, method fn, t_symbol* s, short ac, t_atom* av);
__attribute__((weak)) t_qelem* qelem_new(void* arg, method fn);
__attribute__((weak)) void qelem_set(t_qelem* q);
__attribute__((weak)) void qelem_free(t_qelem* q);
KEL_END_C

namespace kelobj {

inline double sched_now() {
    double t = 0;
    if (clock_getftime) clock_getftime(&t);
    return t;
}
inline void* sched_of(t_object* x) { return scheduler_fromobject ? (void*)scheduler_fromobject(x) : nullptr; }
// Runs fn on the main thread (at once when already there, or without a scheduler).
inline void run_deferred(void* target, method fn, t_symbol* s, short ac, t_atom* av) {
    if (defer) defer(target, fn, s, ac, av);
    else reinterpret_cast<void (*)(void*, t_symbol*, short, t_atom*)>(fn)(target, s, ac, av);
}

} // namespace kelobj

#endif
