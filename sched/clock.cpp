// Clocks and schedulers: time-ordered lists of timed callbacks.
#include "sched/sched_internal.h"
#include "sched/sched_seam.h"

#include "kernel/kel.h"
#include "kernel/kel_attr.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

using namespace kelsched;

namespace {

t_scheduler* g_global = nullptr;
t_class* g_clock_class = nullptr;
t_class* g_sched_class = nullptr;
std::once_flag g_init_once;
thread_local t_scheduler* t_current = nullptr;
thread_local int t_inrun = 0;   // scheduler_run calls in progress on this thread
std::atomic<int32_t> g_sched_count{0};
std::atomic<int32_t> g_chained_count{0};

// Every live scheduler, so freeing an owner can find the scheduler it owns.
std::mutex g_registry_lock;
// Never destroyed: schedulers of patchers alive at exit stay reachable from it, for the
// leak check that runs after static destructors.
std::vector<t_scheduler*>& registry() {
    static auto* v = new std::vector<t_scheduler*>;
    return *v;
}

// Lock-free hand-off for threads that must never block (the audio thread):
// a bounded multi-producer multi-consumer ring drained under the global clock mutex.
struct Request {
    t_clock* clock;
    double due;
    double fire;
    int op;   // 1 set, 0 unset
};
// A cell keeps its sequence number less its own index: the zeroed ring is the empty ring,
// so its 160 KB stay untouched (and unmapped) until the audio thread first hands over.
struct Cell {
    std::atomic<size_t> seq{0};
    Request req{};
};
constexpr size_t kRing = 4096;
constinit Cell g_ring[kRing]{};
std::atomic<size_t> g_ring_head{0}, g_ring_tail{0};

size_t seq_of(const Cell& c, size_t pos, std::memory_order o) { return c.seq.load(o) + pos % kRing; }
void set_seq(Cell& c, size_t pos, size_t seq) { c.seq.store(seq - pos % kRing, std::memory_order_release); }
bool ring_push(const Request& r) {
    size_t pos = g_ring_tail.load(std::memory_order_relaxed);
    for (;;) {
        Cell& c = g_ring[pos % kRing];
        size_t seq = seq_of(c, pos, std::memory_order_acquire);
        intptr_t dif = (intptr_t)seq - (intptr_t)pos;
        if (dif == 0) {
            if (g_ring_tail.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                c.req = r;
                set_seq(c, pos, pos + 1);
                return true;
            }
        } else if (dif < 0) {
            return false;
        } else {
            pos = g_ring_tail.load(std::memory_order_relaxed);
        }
    }
}
bool ring_pop(Request& out) {
    size_t pos = g_ring_head.load(std::memory_order_relaxed);
    for (;;) {
        Cell& c = g_ring[pos % kRing];
        size_t seq = seq_of(c, pos, std::memory_order_acquire);
        intptr_t dif = (intptr_t)seq - (intptr_t)(pos + 1);
        if (dif == 0) {
            if (g_ring_head.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                out = c.req;
                set_seq(c, pos, pos + kRing);
                return true;
            }
        } else if (dif < 0) {
            return false;
        } else {
            pos = g_ring_head.load(std::memory_order_relaxed);
        }
    }
}

bool is_chained(t_scheduler* s) { return s->s_chained.load(std::memory_order_acquire) != 0; }

void lock(t_scheduler* owner) { systhread_mutex_lock(owner->s_mutex); }
void unlock(t_scheduler* owner) { systhread_mutex_unlock(owner->s_mutex); }

// Both under the list owner's mutex.
void unlink_locked(t_clock* c) {
    t_clock** list = c->c_list.load(std::memory_order_relaxed);
    if (!list) return;
    for (t_clock** p = list; *p; p = &(*p)->c_next) {
        if (*p == c) {
            *p = c->c_next;
            break;
        }
    }
    c->c_next = nullptr;
    c->c_list.store(nullptr, std::memory_order_release);
}

// Returns true when the head's fire time changed.
bool insert_locked(t_scheduler* lo, t_clock* c, double due, double fire) {
    if (c->c_list.load(std::memory_order_relaxed)) unlink_locked(c);
    t_clock** head = &lo->s_clocks;
    double oldfirst = *head ? (*head)->c_fire : 0;
    bool wasempty = *head == nullptr;
    t_clock** p = head;
    while (*p && (*p)->c_fire <= fire) p = &(*p)->c_next;
    c->c_next = *p;
    *p = c;
    c->c_due = due;
    c->c_fire = fire;
    c->c_list.store(head, std::memory_order_release);
    return wasempty || (*head)->c_fire != oldfirst;
}

void apply_set(t_clock* c, double due, double fire);

void mainthread_fire(void* p) {
    t_clock* c = static_cast<t_clock*>(p);
    ec_setobject(static_cast<t_object*>(c->c_arg));
    if (c->c_fn) c->c_fn(c->c_arg);
}

void scheduler_classfree(t_scheduler* s);

// Kernel objects once the kernel runs; plain records led by an object header before.
void* alloc_record(t_class* c, size_t size) {
    if (c) return object_alloc(c);
    auto* x = static_cast<t_object*>(std::calloc(1, size));
    if (x) x->o_magic = KEL_MAGIC;
    return x;
}
void free_record(void* x) {
    auto* o = static_cast<t_object*>(x);
    if (o->o_messlist) object_free(o);
    else {
        o->o_magic = 0;
        std::free(o);
    }
}

t_scheduler* make_scheduler() {
    auto* s = static_cast<t_scheduler*>(alloc_record(g_sched_class, sizeof(t_scheduler)));
    if (!s) return nullptr;
    if (systhread_mutex_new(&s->s_mutex, 0) != 0) { free_record(s); return nullptr; }
    critical_new(&s->s_critical);
    if (!s->s_critical) { systhread_mutex_free(s->s_mutex); s->s_mutex = nullptr; free_record(s); return nullptr; }
    g_sched_count.fetch_add(1, std::memory_order_seq_cst);
    std::lock_guard<std::mutex> g(g_registry_lock);
    registry().push_back(s);
    return s;
}

// Under the registry lock.
bool registered(t_scheduler* s) {
    auto& v = registry();
    return std::find(v.begin(), v.end(), s) != v.end();
}

// A clock on a scheduler other than the global one is known to it, so that freeing or
// resetting the scheduler can hand the clock to the global one. A scheduler already
// being freed gives its new clocks to the global one at once.
void track(t_clock* c, t_scheduler* s) {
    if (!s || s == g_global) {
        c->c_sched.store(s);
        return;
    }
    std::lock_guard<std::mutex> g(g_registry_lock);
    if (!registered(s)) {
        c->c_sched.store(g_global);
        return;
    }
    if (!s->s_made) s->s_made = new std::unordered_set<t_clock*>;
    s->s_made->insert(c);
    c->c_sched.store(s);
}

// The clock's scheduler, told the clock is going; one other than the global is read under
// the lock that re-points it.
t_scheduler* untrack(t_clock* c) {
    // A clock of the global scheduler (most are) is never re-pointed: no lock for it.
    t_scheduler* s = c->c_sched.load();
    if (!s || s == g_global) return g_global;
    std::lock_guard<std::mutex> g(g_registry_lock);
    s = c->c_sched.load();
    if (s != g_global && s->s_made) s->s_made->erase(c);
    return s;
}

void init_once() {
    std::call_once(g_init_once, [] {
        g_global = make_scheduler();
        g_global->s_chained.store(1, std::memory_order_release);
    });
}

} // namespace

// ---- internals shared with the poll ----

t_scheduler* kelsched::global() {
    init_once();
    return g_global;
}
void* kelsched::global_critical() { return global()->s_critical; }
t_scheduler* kelsched::list_owner(t_scheduler* s) {
    if (!s) return global();
    return is_chained(s) ? global() : s;
}

bool kelsched::all_chained() {
    return g_sched_count.load(std::memory_order_acquire) - 1 == g_chained_count.load(std::memory_order_acquire);
}

namespace {
std::atomic<long> g_clock_runs{0};
std::atomic<long> g_clocks_firing{0};   // taken off their list, function not yet returned
} // namespace

long sched_clockruns(void) { return g_clock_runs.load(std::memory_order_acquire); }
long sched_clocksfiring(void) { return g_clocks_firing.load(std::memory_order_acquire); }

// Counted before the list's mutex is let go, so that a clock is at every moment either
// on its list or firing: a look for pending work never finds neither.
void kelsched::take_for_firing(t_scheduler* lo, t_clock* c) {
    lo->s_clocks = c->c_next;
    c->c_next = nullptr;
    c->c_list.store(nullptr, std::memory_order_release);
    g_clocks_firing.fetch_add(1, std::memory_order_acq_rel);
}

void kelsched::clock_execute(t_clock* c) {
    g_clock_runs.fetch_add(1, std::memory_order_acq_rel);
    if (c->c_mainthread) {
        qelem_set(c->c_mainthread);
        return;
    }
    ec_begin(EC_SCHEDULER, static_cast<t_object*>(c->c_arg));
    if (c->c_fn) c->c_fn(c->c_arg);
    ec_end();
}

void kelsched::drop_list(t_scheduler* lo) {
    while (t_clock* c = lo->s_clocks) {
        lo->s_clocks = c->c_next;
        c->c_next = nullptr;
        c->c_list.store(nullptr, std::memory_order_release);
    }
}

void kelsched::drain_handoff() {
    Request r;
    while (ring_pop(r)) {
        t_clock* c = r.clock;
        if (r.op) insert_locked(global(), c, r.due, r.fire);
        else unlink_locked(c);
        c->c_pending.fetch_sub(1, std::memory_order_acq_rel);
    }
}

namespace {

void apply_set(t_clock* c, double due, double fire) {
    t_scheduler* lo = list_owner(c->c_sched);
    if (systhread_isaudiothread() && lo == global()) {
        // Never block here: hand the request to the timer thread.
        c->c_pending.fetch_add(1, std::memory_order_acq_rel);
        if (ring_push({c, due, fire, 1})) {
            wake_timer();
            return;
        }
        c->c_pending.fetch_sub(1, std::memory_order_acq_rel);
    }
    lock(lo);
    if (lo == global()) drain_handoff();
    bool headchanged = insert_locked(lo, c, due, fire);
    if (headchanged && lo == global()) wake_timer();
    unlock(lo);
}

double now_for(t_clock* c) {
    if (!c->c_sched) return sched_gettakeover()->takeovertime;
    double t;
    scheduler_gettime(c->c_sched, &t);
    return t;
}

} // namespace

// ---- clocks ----

KEL_API t_clock* clock_new_withscheduler(void* obj, method fn, t_scheduler* s) {
    auto* c = static_cast<t_clock*>(alloc_record(g_clock_class, sizeof(t_clock)));
    if (!c) return nullptr;
    c->c_arg = obj;
    c->c_fn = fn_cast<t_clockfn>(fn);
    track(c, s);
    if (object_valid(obj)) {
        c->c_owner = static_cast<t_object*>(obj);
        object_obex_needsschedpurge_set(obj, 1);
    }
    return c;
}

KEL_API t_clock* clock_new(void* obj, method fn) {
    return clock_new_withscheduler(obj, fn, scheduler_fromobject(static_cast<t_object*>(obj)));
}

KEL_API void clock_fset2(t_clock* c, double time, double offset) { if (c) apply_set(c, time, time + offset); }
KEL_API void clock_fset(t_clock* c, double time) { if (c) apply_set(c, time, time); }
KEL_API void clock_insert(t_clock* c, double time) { clock_fset(c, time); }
KEL_API void clock_set(t_clock* c, long time) { clock_fset(c, (double)time); }
KEL_API void clock_xset(t_clock* c, long time) { clock_fset(c, (double)time); }
KEL_API void clock_fdelay2(t_clock* c, double delay, double offset) {
    if (!c) return;
    double due = now_for(c) + delay;
    apply_set(c, due, due + offset);
}
KEL_API void clock_fdelay(t_clock* c, double delay) { clock_fdelay2(c, delay, 0); }
KEL_API void clock_delay(t_clock* c, long delay) { clock_fdelay(c, delay < 0 ? 0.0 : (double)delay); }
KEL_API void clock_xdelay(t_clock* c, long delay) { clock_delay(c, delay); }

KEL_API void clock_unset(t_clock* c) {
    if (!c) return;
    t_scheduler* lo = list_owner(c->c_sched);
    bool pending = c->c_pending.load(std::memory_order_acquire) != 0;
    if (!pending && !c->c_list.load(std::memory_order_acquire)) {
        // Not set: no lock taken. A queued main-thread call is still cancelled.
        if (c->c_mainthread) qelem_unset(c->c_mainthread);
        return;
    }
    if (systhread_isaudiothread() && lo == global()) {
        c->c_pending.fetch_add(1, std::memory_order_acq_rel);
        if (ring_push({c, 0, 0, 0})) {
            wake_timer();
            return;
        }
        c->c_pending.fetch_sub(1, std::memory_order_acq_rel);
    }
    lock(lo);
    if (lo == global()) drain_handoff();
    unlink_locked(c);
    unlock(lo);
    if (c->c_mainthread) qelem_unset(c->c_mainthread);
}
KEL_API void clock_xunset(t_clock* c) { clock_unset(c); }

KEL_API long clock_isset_nolock(t_clock* c) { return c && c->c_list.load(std::memory_order_acquire) ? 1 : 0; }
KEL_API void clock_setowner(t_clock* c, t_object* owner) { if (c) c->c_owner = owner; }

KEL_API void clock_set_mainthread(t_clock* c, long flag) {
    if (!c) return;
    if (flag) {
        if (!c->c_mainthread) c->c_mainthread = qelem_new(c, fn_cast<method>(mainthread_fire));
    } else if (c->c_mainthread) {
        qelem_free(c->c_mainthread);
        c->c_mainthread = nullptr;
    }
}

// The class's free routine: unset (waiting for a run of its list in progress, so the
// clock is not released while it fires) and drop its main-thread element.
static void clock_classfree(t_clock* c) {
    t_scheduler* own = untrack(c);
    t_scheduler* lo = list_owner(own);
    lock(lo);
    if (lo == global()) drain_handoff();
    unlink_locked(c);
    unlock(lo);
    // A run that took the clock off its list may still be firing it, under the region
    // of whichever list held it then (chaining can have changed that since): wait for both.
    critical_enter(own->s_critical);
    critical_exit(own->s_critical);
    if (own != global()) {
        critical_enter(global()->s_critical);
        critical_exit(global()->s_critical);
    }
    if (c->c_mainthread) qelem_free(c->c_mainthread);
    c->c_mainthread = nullptr;
}

KEL_API void clock_free(t_clock* c) {
    if (!valid(c)) return;
    if (c->c_ob.o_messlist) {
        object_free(c);
        return;
    }
    clock_classfree(c);
    free_record(c);
}

void kelsched::clock_setarg(t_clock* c, void* arg) { if (c) c->c_arg = arg; }

KEL_API void clock_getftime(double* time) { scheduler_gettime(scheduler_get(), time); }
KEL_API double clock_returntime(void) {
    double t = 0;
    clock_getftime(&t);
    return t;
}
KEL_API void clock_getftime_nocache(double* time) { scheduler_gettime_nocache(scheduler_get(), time); }
KEL_API void object_getftime(void* obj, double* time) { scheduler_gettime(scheduler_fromobject(static_cast<t_object*>(obj)), time); }
KEL_API double gettime_forobject(void* obj) { double t; object_getftime(obj, &t); return t; }
KEL_API long getschedtime(void) { double t; clock_getftime(&t); return (long)t; }
KEL_API long gettime(void) { return getschedtime(); }
KEL_API long getexttime(void) { return 0; }
KEL_API long clock_getextfmt(void) { return 0; }

// ---- schedulers ----

namespace {
t_kel_err attr_chain_get(t_scheduler* s, t_attr*, long* ac, t_atom** av) {
    return scheduler_chaintoglobal_get(s, ac, av);
}
t_kel_err attr_chain_set(t_scheduler* s, t_attr*, long ac, t_atom* av) {
    return scheduler_chaintoglobal_set(s, ac, av);
}
t_kel_err attr_owner_set(t_scheduler* s, t_attr*, long ac, t_atom* av) {
    if (ac < 1 || !av) return KEL_ERR_GENERIC;
    scheduler_setowner(s, av->a_type == A_OBJ ? av->a_w.w_obj : nullptr);
    return KEL_ERR_NONE;
}
} // namespace

KEL_API void scheduler_initclass(void) {
    if (g_sched_class) return;
    t_class* c = class_new("scheduler", nullptr, fn_cast<method>(scheduler_classfree), sizeof(t_scheduler), nullptr, 0, 0);
    if (!c) return;
    class_addattr(c, attr_offset_new("owner", gensym("object"), 0x202, nullptr, fn_cast<method>(attr_owner_set), offsetof(t_scheduler, s_owner)));
    class_addattr(c, attribute_new("chaintoglobal", gensym("long"), 0, fn_cast<method>(attr_chain_get), fn_cast<method>(attr_chain_set)));
    class_register(gensym("nobox"), c);
    g_clock_class = class_new("clock", nullptr, fn_cast<method>(clock_classfree), sizeof(t_clock), nullptr, 0, 0);
    // Other code finds the owner setter by name.
    gensym("clock_setowner")->s_thing = reinterpret_cast<void*>(&clock_setowner);
    schedule_initclass();
    g_sched_class = c;
}

KEL_API void scheduler_init(void) {
    scheduler_initclass();
    init_once();
}

KEL_API t_scheduler* scheduler_new(void) {
    init_once();
    return make_scheduler();
}

namespace {
// Unsets every clock of the scheduler and hands them all, set or not, to the global one:
// their makers may outlive the scheduler (an object outside its patcher), and setting a
// clock again after the scheduler is freed or reused is then safe and runs it with the
// global clocks. Set ones are not kept set: a box that left its clock set is gone by now.
void release_clocks(t_scheduler* s) {
    t_scheduler* lo = list_owner(s);
    critical_enter(lo->s_critical);
    lock(lo);
    if (lo == global()) drain_handoff();
    for (t_clock** p = &lo->s_clocks; *p;) {
        t_clock* c = *p;
        if (c->c_sched.load(std::memory_order_relaxed) == s) {
            *p = c->c_next;
            c->c_next = nullptr;
            c->c_list.store(nullptr, std::memory_order_release);
        } else {
            p = &c->c_next;
        }
    }
    {
        std::lock_guard<std::mutex> r(g_registry_lock);
        if (s->s_made)
            for (t_clock* c : *s->s_made) c->c_sched.store(g_global);
        delete std::exchange(s->s_made, nullptr);
    }
    unlock(lo);
    critical_exit(lo->s_critical);
}

void scheduler_classfree(t_scheduler* s) {
    if (s == g_global) return;
    if (t_current == s) t_current = nullptr;
    {
        std::lock_guard<std::mutex> g(g_registry_lock);
        auto& v = registry();
        v.erase(std::remove(v.begin(), v.end(), s), v.end());
    }
    release_clocks(s);
    if (is_chained(s)) g_chained_count.fetch_sub(1, std::memory_order_seq_cst);
    g_sched_count.fetch_sub(1, std::memory_order_seq_cst);
    systhread_mutex_free(s->s_mutex);
    critical_free(s->s_critical);
    s->s_mutex = nullptr;
    s->s_critical = nullptr;
}
} // namespace

KEL_API void scheduler_free(t_scheduler* s) {
    if (!valid(s) || s == g_global) return;
    if (s->s_ob.o_messlist) {
        object_free(s);
        return;
    }
    scheduler_classfree(s);
    free_record(s);
}

void scheduler_reset(t_scheduler* s) {
    if (!valid(s) || s == g_global) return;
    if (t_current == s) t_current = nullptr;
    release_clocks(s);
    s->s_owner.store(nullptr);
    s->s_time.store(0, std::memory_order_relaxed);
    s->s_audiotime.store(0, std::memory_order_relaxed);
    s->s_lastrun.store(0, std::memory_order_relaxed);
    s->s_lastgiven.store(0, std::memory_order_relaxed);
    s->s_runbyplug.store(0);
}

KEL_API t_scheduler* scheduler_getglobal(void) { return global(); }
KEL_API t_scheduler* scheduler_get(void) { return t_current ? t_current : global(); }
KEL_API t_scheduler* scheduler_set(t_scheduler* s) {
    t_scheduler* prev = t_current ? t_current : global();
    t_current = s;
    return prev;
}

KEL_API t_scheduler* scheduler_fromobject(t_object* o) {
    // With only the global scheduler alive, every object runs on it.
    if (g_sched_count.load(std::memory_order_acquire) <= 1 || !valid(o)) return global();
    static t_symbol* const sharp_s = gensym("#S");
    static t_symbol* const sharp_p = gensym("#P");
    void* s = obex_lookup(o, sharp_s);
    if (valid(s)) return static_cast<t_scheduler*>(s);
    void* p = obex_lookup(o, sharp_p);
    if (valid(p)) {
        void* ps = obex_lookup(static_cast<t_object*>(p), sharp_s);
        if (valid(ps)) {
            obex_store(o, sharp_s, ps);
            return static_cast<t_scheduler*>(ps);
        }
    }
    return global();
}

KEL_API void scheduler_chaintoglobal(t_scheduler* s, long flag) {
    if (!valid(s) || s == global()) return;
    t_scheduler* g = global();
    // Global list first, then the scheduler's own: one order for both directions.
    lock(g);
    lock(s);
    bool was = is_chained(s);
    if ((flag != 0) == was) { unlock(s); unlock(g); return; }
    t_scheduler* from = was ? g : s;
    t_scheduler* to = was ? s : g;
    if (from == g) drain_handoff();
    g_chained_count.fetch_add(flag ? 1 : -1, std::memory_order_seq_cst);
    s->s_chained.store(flag ? 1 : 0, std::memory_order_release);
    std::vector<t_clock*> moved;
    for (t_clock** p = &from->s_clocks; *p;) {
        t_clock* c = *p;
        if (c->c_sched == s) {
            *p = c->c_next;
            c->c_next = nullptr;
            c->c_list.store(nullptr, std::memory_order_relaxed);
            moved.push_back(c);
        } else {
            p = &c->c_next;
        }
    }
    bool wake = false;
    for (t_clock* c : moved) wake |= insert_locked(to, c, c->c_due, c->c_due);
    if (wake && to == g) wake_timer();
    unlock(s);
    unlock(g);
}

KEL_API t_clock** scheduler_getclkset(t_scheduler* s) { return &list_owner(s)->s_clocks; }
KEL_API long scheduler_hasclocks_besides(t_scheduler* s, t_symbol* ownerclass) {
    if (!valid(s)) return 0;
    t_scheduler* lo = list_owner(s);
    lock(lo);
    long found = 0;
    for (t_clock* c = lo->s_clocks; c && !found; c = c->c_next)
        if (!(ownerclass && c->c_owner && object_classname(c->c_owner) == ownerclass)) found = 1;
    unlock(lo);
    return found;
}
KEL_API t_systhread_mutex scheduler_get_clock_mutex(t_scheduler* s) { return list_owner(s)->s_mutex; }
KEL_API t_critical scheduler_get_timer_critical(t_scheduler* s) { return list_owner(s)->s_critical; }

KEL_API void scheduler_run(t_scheduler* s, double until) { scheduler_run_flags(s, 0, until); }

KEL_API void scheduler_run_flags(t_scheduler* s, long flags, double t) {
    if (!valid(s)) return;
    t_scheduler* lo = list_owner(s);
    bool locks = !(flags & SCHEDULER_RUN_NOLOCK);
    long n = pollthrottle();
    bool audio = systhread_isaudiothread();
    double keptaudio = s->s_audiotime.load(std::memory_order_relaxed);
    s->s_lastrun.store(mactimer_gettime(), std::memory_order_relaxed);
    if (stopped()) {
        if (locks) lock(lo);
        drop_list(lo);
        if (locks) unlock(lo);
        return;
    }
    if (!(flags & SCHEDULER_RUN_NOMARK)) systhread_timerstacksetup();
    if (locks && critical_tryenter(lo->s_critical) != 0) return;
    serial_advance();
    t_scheduler* prev = t_current;
    t_current = s;
    if (locks) lock(lo);
    if (lo == global()) drain_handoff();
    double sl = slop();
    for (long i = 0; i < n; ++i) {
        t_clock* c = lo->s_clocks;
        if (!c || t < c->c_due) break;
        // Lateness is measured against the run's time, not the scheduler's previous time.
        double tm = sl > (t - c->c_fire) ? c->c_due : t;
        s->s_time.store(tm, std::memory_order_relaxed);
        if (audio) s->s_audiotime.store(tm, std::memory_order_relaxed);
        take_for_firing(lo, c);
        if (locks) unlock(lo);
        fire_in_run(c);
        if (locks) lock(lo);
    }
    if (locks) unlock(lo);
    s->s_time.store(t, std::memory_order_relaxed);
    if (audio) s->s_audiotime.store(keptaudio, std::memory_order_relaxed);
    if (locks) critical_exit(lo->s_critical);
    t_current = prev;
}

KEL_API void scheduler_settime(t_scheduler* s, double time) {
    if (!s) {
        sched_gettakeover()->takeovertime = time;
        global()->s_time.store(time, std::memory_order_relaxed);
        return;
    }
    // The time set is the time now: readings outside a run count on from here, not from
    // a run that never happened (which would answer the process's age).
    s->s_time.store(time, std::memory_order_relaxed);
    s->s_lastrun.store(mactimer_gettime(), std::memory_order_relaxed);
}

KEL_API void scheduler_gettime_nocache(t_scheduler* s, double* time) {
    if (!time) return;
    if (!s) { *time = global()->s_time.load(std::memory_order_relaxed); return; }
    t_scheduler* g = is_chained(s) ? global() : s;
    if (sched_isinpoll() || s->s_runbyplug.load(std::memory_order_relaxed)) {
        if (s->s_time.load(std::memory_order_relaxed) == 0)
            s->s_time.store(global()->s_time.load(std::memory_order_relaxed), std::memory_order_relaxed);
        *time = g->s_time.load(std::memory_order_relaxed);
        return;
    }
    double e = mactimer_gettime() - g->s_lastrun.load(std::memory_order_relaxed) + g->s_time.load(std::memory_order_relaxed);
    double given = s->s_lastgiven.load(std::memory_order_relaxed);
    // Moves in steps of more than 2 ms and never goes back. Racing readers may both
    // advance it; the larger value wins.
    if (e - given > 2) {
        while (!s->s_lastgiven.compare_exchange_weak(given, e, std::memory_order_relaxed) && e - given > 2) {}
        if (e - given > 2 || given == e) { *time = e; return; }
    }
    *time = s->s_lastgiven.load(std::memory_order_relaxed);
}

KEL_API void scheduler_gettime(t_scheduler* s, double* time) {
    if (!time) return;
    if (s && systhread_isaudiothread()) {
        t_scheduler* g = is_chained(s) ? global() : s;
        *time = g->s_audiotime.load(std::memory_order_relaxed);
        return;
    }
    scheduler_gettime_nocache(s, time);
}

KEL_API void scheduler_setaudioschedulertime(t_scheduler* s, double time) {
    if (!s) return;
    (is_chained(s) ? global() : s)->s_audiotime.store(time, std::memory_order_relaxed);
}
KEL_API void scheduler_getaudioschedulertime(t_scheduler* s, double* time) {
    if (!s || !time) return;
    double a = (is_chained(s) ? global() : s)->s_audiotime.load(std::memory_order_relaxed);
    if (a != 0) *time = a;
    else scheduler_gettime(s, time);
}

KEL_API void scheduler_shift(t_scheduler* s, double delta) {
    if (!valid(s)) return;
    t_scheduler* lo = list_owner(s);
    lock(lo);
    s->s_time.store(s->s_time.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
    for (t_clock* c = s->s_clocks; c; c = c->c_next) {
        if (c->c_sched == s) { c->c_fire += delta; c->c_due += delta; }
    }
    unlock(lo);
}

KEL_API void scheduler_purgeclocks(t_scheduler* s, t_object* owner) {
    if (!valid(s) || !owner) return;
    t_scheduler* lo = list_owner(s);
    std::vector<void*> calls;   // timed method calls of the owner, released after the lock
    lock(lo);
    if (lo == global()) drain_handoff();
    for (t_clock** p = &lo->s_clocks; *p;) {
        t_clock* c = *p;
        if (c->c_owner == owner && c->c_sched == s) {
            *p = c->c_next;
            c->c_next = nullptr;
            // Cleared, so the clock reads as not set afterwards.
            c->c_list.store(nullptr, std::memory_order_release);
            if (schedule_isrecord(c->c_arg)) calls.push_back(c->c_arg);
        } else {
            p = &c->c_next;
        }
    }
    unlock(lo);
    for (void* r : calls) schedule_purgefree(r);
}

KEL_API void scheduler_is_run_by_pluginterface(t_scheduler* s) { if (valid(s)) s->s_runbyplug.store(1); }

KEL_API long scheduler_any_threads_possible(void) {
    if (sched_getoverdrive()) return 1;
    return (g_sched_count.load(std::memory_order_seq_cst) - 1) != g_chained_count.load(std::memory_order_seq_cst) ? 1 : 0;
}

KEL_API t_object* scheduler_getowner(t_scheduler* s) { return valid(s) ? s->s_owner.load() : nullptr; }
KEL_API void scheduler_setowner(t_scheduler* s, t_object* owner) {
    if (!valid(s)) return;
    s->s_owner.store(owner);
    // Only objects marked so look for schedulers they own when they go.
    if (object_valid(owner)) object_obex_needsschedpurge_set(owner, 1);
}

KEL_API long scheduler_chaintoglobal_get(t_scheduler* s, long* ac, t_atom** av) {
    if (!valid(s) || !ac || !av) return -1;
    if (!*av || *ac < 1) {
        *av = static_cast<t_atom*>(sysmem_newptrclear(sizeof(t_atom)));
        if (!*av) return -1;
    }
    *ac = 1;
    (*av)->a_type = A_LONG;
    (*av)->a_w.w_long = is_chained(s) ? 1 : 0;
    return 0;
}
KEL_API long scheduler_chaintoglobal_set(t_scheduler* s, long ac, t_atom* av) {
    if (!valid(s) || ac < 1 || !av) return -1;
    long v = av->a_type == A_FLOAT ? (long)av->a_w.w_float : av->a_type == A_LONG ? (long)av->a_w.w_long : 0;
    scheduler_chaintoglobal(s, v);
    return 0;
}

bool kelsched::in_scheduler_run() { return t_inrun != 0; }

void kelsched::fire_in_run(t_clock* c) {
    ++t_inrun;
    clock_execute(c);
    --t_inrun;
    // A function that set its clock again has put it back on the list by now.
    g_clocks_firing.fetch_sub(1, std::memory_order_acq_rel);
}

bool kelsched::global_clocks_pending() {
    t_scheduler* g = global();
    lock(g);
    bool any = g->s_clocks != nullptr || g_ring_head.load() != g_ring_tail.load();
    unlock(g);
    return any;
}
bool kelsched::kernel_classes_ready() { return g_sched_class != nullptr; }

// ---- freeing objects ----

void kelsched::free_owned_schedulers(t_object* x) {
    // Only the global scheduler lives: nothing can be owned (the usual case).
    if (g_sched_count.load(std::memory_order_seq_cst) <= 1) return;
    std::vector<t_scheduler*> owned;
    {
        std::lock_guard<std::mutex> g(g_registry_lock);
        for (t_scheduler* r : registry())
            if (r != g_global && r->s_owner.load() == x) owned.push_back(r);
    }
    for (t_scheduler* r : owned) scheduler_free(r);
}
