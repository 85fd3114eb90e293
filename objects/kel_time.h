// Time objects: one time value of an owner object, written in any unit, read in
// milliseconds or ticks, scheduled on the owner's transport or on a time source, and
// shown as an attribute of the owner.
#ifndef KEL_TIME_H
#define KEL_TIME_H

#include "kernel/kel_types.h"
#include "sched/kel_itm.h"

KEL_BEGIN_C

typedef struct _timeobject t_timeobject;

// Flags of a time object.
enum {
    TIME_FLAGS_POSITION = 0x1,
    TIME_FLAGS_TICKSONLY = 0x2,
    TIME_FLAGS_FIXEDONLY = 0x4,
    TIME_FLAGS_SCHEDULABLE = 0x10,
    TIME_FLAGS_USECLOCK = 0x20,      // clock and entry call time_tick
    TIME_FLAGS_FIXED = 0x40,         // kept: the unit is fixed
    TIME_FLAGS_PERMANENT = 0x80,
    TIME_FLAGS_CHECKSCHEDULE = 0x400,
    TIME_FLAGS_LISTENTICKS = 0x800,
    TIME_FLAGS_NOUNITS = 0x1000,
    TIME_FLAGS_BBUSOURCE = 0x2000,   // kept: given as bars.beats.units
    TIME_FLAGS_POSITIVE = 0x4000,
};

// Flags of class_time_addattr.
enum {
    TIME_ATTR_TICKSONLY = 0x2,
    TIME_ATTR_FIXEDONLY = 0x4,
    TIME_ATTR_LOOKAHEAD = 0x8,
    TIME_ATTR_DEFER = 0x20,
    TIME_ATTR_TRANSPORT = 0x100,
    TIME_ATTR_EVENTLIST = 0x200,
};

KEL_API void time_initclass(void);
KEL_API t_kel_err class_time_addattr(t_class* c, const char* name, const char* label, long flags);
KEL_API t_timeobject* time_new(t_object* owner, t_symbol* name, method callback, long flags);
KEL_API t_timeobject* time_new_custom(t_object* owner, t_symbol* name, method callback, long flags,
                                      t_object* callbackowner);
KEL_API void time_free(t_timeobject* x);
KEL_API t_timeobject* time_getnamed(t_object* owner, t_symbol* name);
KEL_API t_itm* time_getitm(t_timeobject* x);
KEL_API t_object* time_getowner(t_timeobject* x);
KEL_API double time_getms(t_timeobject* x);
KEL_API double time_getticks(t_timeobject* x);
KEL_API t_symbol* time_getunit(t_timeobject* x);
KEL_API long time_getflags(t_timeobject* x);
KEL_API long time_isfixedunit(t_timeobject* x);
KEL_API void time_setvalue(t_timeobject* x, t_symbol* s, long ac, t_atom* av);
KEL_API void time_listen(t_timeobject* x, t_symbol* attrname, long flags);
KEL_API void time_schedule(t_timeobject* x, t_timeobject* quantize);
KEL_API void time_mayschedule(t_timeobject* x, t_timeobject* quantize);
KEL_API void time_schedule_limit(t_timeobject* x, t_timeobject* quantize);
KEL_API void time_now(t_timeobject* x, t_timeobject* quantize);
KEL_API void time_stop(t_timeobject* x);
KEL_API void time_tick(t_timeobject* x);
KEL_API double time_calcquantize(t_timeobject* x, t_itm* transport, t_timeobject* quantize);
KEL_API void time_getphase(t_timeobject* x, double* phase, double* slope, double* ticks);
KEL_API void time_setclock(t_timeobject* x, t_symbol* timesource);
KEL_API void time_enable_attributes(t_timeobject* x);
KEL_API long time_comparecounter(t_timeobject* x, t_itm* transport);
KEL_API void time_updatetimesignature(t_timeobject* x);
KEL_API long itm_object_setparse(t_itm* transport, t_timeobject* x, long ac, t_atom* av);

KEL_END_C

#endif
