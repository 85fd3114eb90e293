#include "sched/sched_seam.h"
#include "sched/sched_internal.h"

#include "kernel/kel.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_through.h"
#include "sched/kel_multigraph.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched_hooks.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace kelsched {
namespace {
std::atomic<void (*)(const char*)> g_alert{nullptr};

void vline(void (*sink)(const char*, const char*), const char* fmt, va_list ap) {
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    sink("%s", buf);
}
void post_sink(const char* f, const char* t) { post(f, t); }
void error_sink(const char* f, const char* t) { error(f, t); }
void cpost_sink(const char* f, const char* t) { cpost(f, t); }
} // namespace

void postf(const char* fmt, ...) { va_list ap; va_start(ap, fmt); vline(post_sink, fmt, ap); va_end(ap); }
void errorf(const char* fmt, ...) { va_list ap; va_start(ap, fmt); vline(error_sink, fmt, ap); va_end(ap); }
void cpostf(const char* fmt, ...) { va_list ap; va_start(ap, fmt); vline(cpost_sink, fmt, ap); va_end(ap); }
void alert(const char* text) {
    if (auto h = g_alert.load()) h(text);
    else error("%s", text);
}
void ec_begin(long kind, t_object* subject) { eventcontext_begin(kind, 0, nullptr, subject); }
void ec_end() { eventcontext_end(); }
void ec_setobject(t_object* subject) {
    if (t_eventcontext* c = eventcontext_get()) c->ec_object = subject;
}
void serial_advance() { evnum_incr(); }
void* obex_lookup(t_object* x, t_symbol* key) {
    if (!object_valid(x)) return nullptr;
    t_object* v = nullptr;
    return object_obex_lookup(x, key, &v) == 0 ? v : nullptr;
}
void obex_store(t_object* x, t_symbol* key, void* value) {
    // The scheduler belongs to its patcher; the object only points at it.
    if (object_valid(x)) object_obex_storeflags(x, key, value, OBJ_FLAG_REF);
}
long method_typed(t_object* x, t_symbol* s, long ac, t_atom* av) {
    if (!object_valid(x) || !s) return KEL_ERR_GENERIC;
    t_atom rv;
    return object_method_typed(x, s, ac, av, &rv);
}
void outlet_thread_destroy() { ::outlet_thread_destroy(); }
} // namespace kelsched

KEL_API void sched_setalerthandler(void (*handler)(const char* text)) { kelsched::g_alert.store(handler); }

// ---- hooks ----

namespace {
// The kernel calls this only for objects marked as needing a purge: those that made a
// clock, and owners of schedulers (so other objects do not search for schedulers).
void hook_purgeclocks(t_object* x) {
    t_scheduler* s = scheduler_fromobject(x);
    scheduler_purgeclocks(s, x);
    if (s != scheduler_getglobal()) scheduler_purgeclocks(scheduler_getglobal(), x);
    kelsched::free_owned_schedulers(x);
}
void hook_purgeqelems(t_object* x) { sched_purgeqelems(x); }
void hook_free_owned(t_object* x) {
    // Calls without an owner link (system queue, "idlepriority") are dropped by target.
    defer_purge_target(x);
}
// A scheduler chained to the global one shares its region: while every scheduler is
// chained (the usual case, a patcher's own included) no object needs looking up.
t_critical timer_critical_of(t_object* owner) {
    return scheduler_get_timer_critical(kelsched::all_chained() ? scheduler_getglobal() : scheduler_fromobject(owner));
}
void hook_critical_enter(t_object* owner) { critical_enter(timer_critical_of(owner)); }
void hook_critical_exit(t_object* owner) { critical_exit(timer_critical_of(owner)); }
long hook_thread_stack(char** base, long* size) {
    long sz = systhread_getstacksize();
    char* b = static_cast<char*>(systhread_getstackbase());
    if (!b || sz <= 0) return -1;
    if (base) *base = b - 65536;   // the kernel keeps its own margin
    if (size) *size = sz;
    return 0;
}
void hook_scheduler_init() { sched_init(); }

long through_is_main() { return systhread_ismainthread(); }

struct Crossing {
    t_clock* clock;
    t_through_delivery* d;
};
void crossing_fire(Crossing* c) {
    through_delivery_run(c->d);
    through_delivery_free(c->d);
    clock_free(c->clock);
    delete c;
}
// The copy runs on the target scheduler's thread at its next run. Schedulers chained
// together run on one thread under one region: there it is delivered at once, in order.
void through_queue(void* target, void* source, t_through_delivery* d) {
    if (source && kelsched::list_owner(static_cast<t_scheduler*>(target)) == kelsched::list_owner(static_cast<t_scheduler*>(source))) {
        through_delivery_run(d);
        through_delivery_free(d);
        return;
    }
    auto* c = new Crossing{nullptr, d};
    c->clock = clock_new_withscheduler(nullptr, kelsched::fn_cast<method>(crossing_fire), static_cast<t_scheduler*>(target));
    if (!c->clock) {
        through_delivery_free(d);
        delete c;
        return;
    }
    // The clock's argument is the record itself.
    kelsched::clock_setarg(c->clock, c);
    clock_fdelay(c->clock, 0);
}
} // namespace

KEL_API t_sched_hooks* sched_hooks(void) {
    static t_sched_hooks hooks{};
    return &hooks;
}

KEL_API void sched_hooks_install(void) {
    t_kel_hooks* h = kel_hooks();
    h->sched_purgeclocks = hook_purgeclocks;
    h->sched_purgeqelems = hook_purgeqelems;
    h->sched_free_owned = hook_free_owned;
    h->critical_enter = hook_critical_enter;
    h->critical_exit = hook_critical_exit;
    h->thread_stack = hook_thread_stack;
    h->scheduler_init = hook_scheduler_init;
    h->multigraph_init = multigraph_init;
    h->debug_loop_ended = kelapplication_triggerscheddequeue;
    static const t_through_hooks th = {through_is_main, through_queue};
    kel_through_sethooks(&th);
}

KEL_API void sched_object_freeing(t_object* x) {
    if (!x) return;
    hook_purgeclocks(x);
    sched_purgeqelems(x);
    hook_free_owned(x);
}
