// Timed method calls: a function called for an object with a selector and atoms at a
// time or after a delay, on the object's scheduler; freeing the object purges them.
#include "sched/kel_sched.h"
#include "sched/sched_internal.h"
#include "sched/sched_seam.h"

#include "kernel/kel.h"
#include "kernel/kel_obex.h"

#include <cstring>

using namespace kelsched;

namespace {

// One pending call; an object of the class "schedule" so that a purge can tell it
// from other clock arguments.
struct t_schedule {
    t_object ob;
    t_object* target;
    method fn;
    t_symbol* sel;
    long ac;
    t_atom* av;
    t_clock* clock;
    char deferred;   // the call runs on the main thread
};
t_class* g_schedule_class = nullptr;

typedef void* (*t_callfn)(t_object* x, t_symbol* s, long ac, t_atom* av);

void schedule_classfree(t_schedule* r) {
    if (r->clock) clock_free(r->clock);
    r->clock = nullptr;
    if (r->av) sysmem_freeptr(r->av);
    r->av = nullptr;
}

void schedule_fire(t_schedule* r) {
    if (r->deferred) defer(r->target, r->fn, r->sel, (short)r->ac, r->av);
    else if (r->fn) fn_cast<t_callfn>(r->fn)(r->target, r->sel, r->ac, r->av);
    object_free(r);
}

t_schedule* schedule_make(void* ob, method fn, t_symbol* sel, long ac, t_atom* av, bool deferred) {
    if (!fn) return nullptr;
    schedule_initclass();
    auto* r = static_cast<t_schedule*>(object_alloc(g_schedule_class));
    if (!r) return nullptr;
    r->target = static_cast<t_object*>(ob);
    r->fn = fn;
    r->sel = sel;
    r->deferred = deferred ? 1 : 0;
    if (ac > 0 && av) {
        r->av = static_cast<t_atom*>(sysmem_newptr(long(sizeof(t_atom) * size_t(ac))));
        if (!r->av) {
            object_free(r);
            return nullptr;
        }
        std::memcpy(r->av, av, sizeof(t_atom) * size_t(ac));
        r->ac = ac;
    }
    bool owned = ob && object_valid(ob);
    t_scheduler* s = owned ? scheduler_fromobject(r->target) : scheduler_getglobal();
    r->clock = clock_new_withscheduler(r, fn_cast<method>(schedule_fire), s);
    if (!r->clock) {
        object_free(r);
        return nullptr;
    }
    // The clock belongs to the object: freeing it purges the call.
    if (owned) {
        clock_setowner(r->clock, r->target);
        object_obex_needsschedpurge_set(r->target, 1);
    }
    return r;
}

void at(t_schedule* r, double when) {
    if (r) clock_fset(r->clock, when);
}
void after(t_schedule* r, double delay) {
    if (r) clock_fdelay(r->clock, delay < 0 ? 0 : delay);
}

} // namespace

KEL_API void schedule_initclass(void) {
    if (g_schedule_class) return;
    t_class* c = class_new("schedule", nullptr, fn_cast<method>(schedule_classfree), sizeof(t_schedule), nullptr, 0, 0);
    if (!c) return;
    class_register(gensym("nobox"), c);
    g_schedule_class = c;
}

KEL_API void schedule(void* ob, method fn, long when, t_symbol* sel, short ac, t_atom* av) {
    at(schedule_make(ob, fn, sel, ac, av, false), (double)when);
}
KEL_API void schedulef(void* ob, method fn, double when, t_symbol* sel, short ac, t_atom* av) {
    at(schedule_make(ob, fn, sel, ac, av, false), when);
}
KEL_API void schedule_delay(void* ob, method fn, long delay, t_symbol* sel, short ac, t_atom* av) {
    after(schedule_make(ob, fn, sel, ac, av, false), (double)delay);
}
KEL_API void schedule_fdelay(void* ob, method fn, double delay, t_symbol* sel, short ac, t_atom* av) {
    after(schedule_make(ob, fn, sel, ac, av, false), delay);
}
KEL_API void schedule_defer(void* ob, method fn, long delay, t_symbol* sel, short ac, t_atom* av) {
    after(schedule_make(ob, fn, sel, ac, av, true), (double)delay);
}
KEL_API void schedule_fdefer(void* ob, method fn, double delay, t_symbol* sel, short ac, t_atom* av) {
    after(schedule_make(ob, fn, sel, ac, av, true), delay);
}

KEL_API long schedule_isrecord(void* x) {
    return g_schedule_class && x && object_valid(x) && object_class(x) == g_schedule_class ? 1 : 0;
}
// A record whose clock was purged with its owner: it never runs.
KEL_API void schedule_purgefree(void* x) {
    if (schedule_isrecord(x)) object_free(x);
}
KEL_API void schedule_free(void* x) { schedule_purgefree(x); }
