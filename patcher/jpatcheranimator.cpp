// The patcher animator: a task list served by one main-thread clock that stops when
// the list runs empty and starts again with the next task.
#include "patcher/jpatcheranimator.h"

#include "data/linklist.h"
#include "kernel/kel_obex.h"
#include "sched/kel_sched.h"
#include "sched/kel_systhread.h"

struct _jpatcheranimator {
    t_object ob;
    t_object* owner;
    t_clock* clock;
    t_linklist* tasks;
    // Read once at the start of a tick, so that the tasks served in one pass are measured against
    // the same moment.
    double ticktime;
};

namespace {

struct Task {
    double start;
    t_jpatcheranimator_fn method;
    t_object* animatee;
    void* data;
    double duration;
};

t_class* s_class = nullptr;
t_symbol* s_animate = nullptr;
t_symbol* s_key = nullptr;
double (*s_now)(void) = nullptr;
void (*s_clockhook)(t_jpatcheranimator*, double) = nullptr;

double now() { return s_now ? s_now() : systimer_gettime(); }

void set_clock(t_jpatcheranimator* x, double delay) {
    if (s_clockhook)
        s_clockhook(x, delay);
    else
        clock_fdelay(x->clock, delay);
}

// Answers nonzero for a task that is over (the list then frees it).
long serve(void* item, void* arg) {
    Task* t = static_cast<Task*>(item);
    double ticktime = static_cast<t_jpatcheranimator*>(arg)->ticktime;
    // A task stored without a method has nothing to call and leaves the list on its first tick.
    if (!t->method) return 1;
    double elapsed = ticktime - t->start;
    // With a duration of 100, a tick at 33 calls with progress 0.33 and a tick at 132 makes the
    // last call with 1.0. A duration of 0 goes straight to the last call, so the division is not
    // reached.
    if (t->duration > elapsed) {
        t->method(t->animatee, t->data, 0, elapsed / t->duration, t->duration);
        return 0;
    }
    t->method(t->animatee, t->data, 1, 1.0, t->duration);
    return 1;
}

long of_animatee(void* item, void* arg) { return static_cast<Task*>(item)->animatee == arg; }

void* animator_new(t_object* owner) {
    t_jpatcheranimator* x = static_cast<t_jpatcheranimator*>(object_alloc(s_class));
    if (!x) return nullptr;
    x->owner = owner;
    x->clock = clock_new(x, reinterpret_cast<method>(jpatcheranimator_tick));
    clock_set_mainthread(x->clock, 1);
    x->tasks = linklist_new();
    linklist_readonly(x->tasks, 1);
    // The tasks are plain sysmem blocks, not objects, so the list must free them as memory.
    linklist_flags(x->tasks, OBJ_FLAG_MEMORY);
    x->ticktime = 0;
    return x;
}

void animator_free(t_jpatcheranimator* x) {
    // The clock goes first, since its tick reads the task list.
    if (x->clock) clock_free(x->clock);
    if (x->tasks) object_free(x->tasks);
}

} // namespace

KEL_API void jpatcheranimator_initclass(void) {
    if (s_class) return;
    t_class* c = class_new("jpatcheranimator", reinterpret_cast<method>(animator_new),
        reinterpret_cast<method>(animator_free), (long)sizeof(t_jpatcheranimator), nullptr, A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_animate = gensym("animate");
    s_key = gensym("##patcheranimator##");
    s_class = c;
}

KEL_API t_jpatcheranimator* jpatcheranimator_new(t_object* owner) {
    jpatcheranimator_initclass();
    return static_cast<t_jpatcheranimator*>(animator_new(owner));
}

KEL_API void jpatcheranimator_free(t_jpatcheranimator* x) {
    if (x) object_free(x);
}

KEL_API t_jpatcheranimator* jpatcheranimator_get(t_object* owner) {
    if (!owner) return nullptr;
    jpatcheranimator_initclass();
    t_object* found = nullptr;
    if (object_obex_lookup(owner, s_key, &found) == KEL_ERR_NONE && found)
        return reinterpret_cast<t_jpatcheranimator*>(found);
    t_jpatcheranimator* x = jpatcheranimator_new(owner);
    if (x) object_obex_store(owner, s_key, &x->ob);
    return x;
}

KEL_API void jpatcheranimator_addtask(t_jpatcheranimator* x, t_object* animatee, void* data, double duration) {
    if (!x || !animatee) return;
    Task* t = static_cast<Task*>(sysmem_newptrclear((long)sizeof(Task)));
    if (!t) return;
    t->start = now();
    t->method = reinterpret_cast<t_jpatcheranimator_fn>(zgetfn(animatee, s_animate));
    t->animatee = animatee;
    t->data = data;
    t->duration = duration;
    // Only the task that finds the list empty sets the clock; a later one joins the ticks already
    // running. The delay of 0 gives the first call without waiting out an interval.
    if (linklist_append(x->tasks, t) == 1) set_clock(x, 0);
}

KEL_API void jpatcheranimator_canceltasks(t_jpatcheranimator* x, t_object* animatee) {
    // Cancelled tasks get no last call with done at 1. The clock stays set even when the list is
    // now empty: the next tick serves nothing and does not set it again.
    if (x) linklist_prune(x->tasks, of_animatee, animatee, 0);
}

KEL_API void jpatcheranimator_tick(t_jpatcheranimator* x) {
    x->ticktime = now();
    linklist_prune(x->tasks, serve, x, 0);
    // A late tick is not caught up: the next one just sees more elapsed time.
    if (linklist_getsize(x->tasks) > 0) set_clock(x, JPATCHERANIMATOR_INTERVAL);
}

KEL_API long jpatcheranimator_taskcount(t_jpatcheranimator* x) { return x ? (long)linklist_getsize(x->tasks) : 0; }

KEL_API void jpatcheranimator_settimesource(double (*fn)(void)) { s_now = fn; }

KEL_API void jpatcheranimator_setclockhook(void (*hook)(t_jpatcheranimator*, double)) { s_clockhook = hook; }
