// Named time sources: a "setclock" object runs the clocks scheduled on it by its own
// time. A null setclock means the scheduler's own time in every call.
#ifndef KEL_SETCLOCK_H
#define KEL_SETCLOCK_H
#include "kernel/kel_types.h"

KEL_BEGIN_C

struct clock;

KEL_API void setclock_initclass(void);
// The legacy constructor: name [mode] [factor].
KEL_API void* setclock_new(t_symbol* s, long ac, t_atom* av);

KEL_API void setclock_fdelay(t_object* x, struct clock* c, double delay);
KEL_API void setclock_delay(t_object* x, struct clock* c, long delay);
KEL_API void setclock_unset(t_object* x, struct clock* c);
KEL_API double setclock_fgettime(t_object* x);
KEL_API void setclock_getftime(t_object* x, double* time);
KEL_API long setclock_gettime(t_object* x);

KEL_END_C

#endif
