// Points where the scheduler calls into layers built after it. Each hook has a harmless
// default (null: the call is left out); the owning layer fills it once, before the call
// can happen.
#ifndef KEL_SCHED_HOOKS_H
#define KEL_SCHED_HOOKS_H

#include "kernel/kel.h"

KEL_BEGIN_C

typedef struct _sched_hooks {
    // The time objects of the built-in boxes: a permanent clock's time object reads its
    // value again after the transport's time signature changed.
    void (*timesignature_changed)(t_object* timeobj);
    // The remote framework starts: the classes other layers carry connections with.
    void (*remote_classes_init)(void);
} t_sched_hooks;

// The one table; fields may be replaced during start-up.
KEL_API t_sched_hooks* sched_hooks(void);

KEL_END_C

#endif
