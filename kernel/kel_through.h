// Named distribution: the "through" object bound to a name symbol, behind send,
// receive and value. Receivers connect to its outlet (outlet_add) or add outlets of
// their own (through_add); senders emit through it; value objects keep the stored list.
#ifndef KEL_THROUGH_H
#define KEL_THROUGH_H

#include "kernel/kel_types.h"

KEL_BEGIN_C

typedef struct _through {
    t_object t_ob;
    t_symbol* t_name;
    void* t_outlet;            // receivers connect here
    long t_count;              // the stored value list
    t_atom* t_av;
    long t_refcount;           // changed atomically
    void* t_sched;             // null for the main distribution; a peer's scheduler otherwise
    struct _through* t_main;   // a peer's main through object
    void* t_impl;              // peers (under a read-write lock) and added outlets
} t_through;

KEL_API void through_initclass(void);
KEL_API t_through* through_new(t_symbol* name);
KEL_API void through_detach(t_through* t);
KEL_API t_atom* through_newdata(t_through* t, long count);
KEL_API void through_add(t_through* t, void* sched, void* outlet);
KEL_API void through_rm(t_through* t, void* sched, void* outlet);
// The distribution of that scheduler (null: the main one); the main one when that
// scheduler has no receivers of the name.
KEL_API t_through* through_findpeer(t_through* t, void* sched);
// The message, with the given outlets substituted (outlet_substmess), to the objects
// connected to the distribution's own outlet and to every receiver's outlet added to it.
KEL_API void through_substmess(t_through* t, void** subst, t_symbol* s, long ac, t_atom* av);

// Flags of the sending functions.
enum { THROUGH_FLAG_DROP_CROSS = 0x1 };   // drop a delivery that would have to cross schedulers

KEL_API void through_scheduler_bang(t_through* t, void* sched, t_object* device, long flags);
KEL_API void through_scheduler_int(t_through* t, void* sched, t_object* device, long flags, t_atom_long n);
KEL_API void through_scheduler_float(t_through* t, void* sched, t_object* device, long flags, double f);
KEL_API void through_scheduler_list(t_through* t, void* sched, t_object* device, long flags, t_symbol* s, long ac, t_atom* av);
KEL_API void through_scheduler_anything(t_through* t, void* sched, t_object* device, long flags, t_symbol* s, long ac, t_atom* av);
KEL_API void through_scheduler_sendit(t_through* t, void* sched, t_object* handler, long flags, t_symbol* s, long ac, t_atom* av);
typedef void (*t_through_done)(void* arg);
KEL_API void through_scheduler_sendit_extended(t_through* t, void* sched, t_object* handler, long flags, t_symbol* s,
                                               long ac, t_atom* av, t_through_done done, void* arg);

// The crossing to another scheduler, filled by the scheduler subsystem. Until then every
// delivery happens at once on the calling thread.
typedef struct _through_delivery t_through_delivery;   // one queued copy of a message
typedef struct _through_hooks {
    long (*is_main_thread)(void);                         // default: 1
    // Queue d on target (a clock set to the difference of the two schedulers' times);
    // the scheduler later calls through_delivery_run(d) then through_delivery_free(d).
    void (*queue)(void* target_sched, void* source_sched, t_through_delivery* d);
} t_through_hooks;
KEL_API void kel_through_sethooks(const t_through_hooks* hooks);
KEL_API void through_delivery_run(t_through_delivery* d);
KEL_API void through_delivery_free(t_through_delivery* d);

KEL_END_C

#endif
