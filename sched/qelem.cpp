// The low-priority queue of queue elements and deferred calls, the system
// (redraw) queue, and the main-thread pump that runs both and the poll.
#include "sched/sched_internal.h"
#include "sched/sched_seam.h"

#include "kernel/kel.h"
#include "kernel/kel_util.h"
#include "kernel/object_alloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>

using namespace kelsched;

// Runs three kinds of main-thread work: low-priority queue elements, system queue elements and
// scheduler polls. Setting an element on an empty queue raises a request with the pump, which
// posts to the main loop through its seam; kel_pump_invoke then runs the requested kinds in that
// order. A deferred call is a DeferRec carried by a one-shot element of either queue, and both are
// freed after the run. g_qlock guards the low queue, g_sysregion the system queue, g_defer_lock
// the pending records, and the pump has its own mutex.
void* sched_queuedisabled_value();
static double pump_time();   // the pump's time source

namespace {

// ---- the low-priority queue ----
t_systhread_mutex g_qlock = nullptr;        // made on first use
t_qelem* g_head = nullptr;
// Address of the link that the next appended element goes into: the last element's q_next, or
// g_head itself when the queue is empty. Appending therefore needs no special case for an empty
// queue.
t_qelem** g_tail = &g_head;
std::atomic<char> g_inqueue{0};
// Counts passes of both queues, since sched_dequeue and sysqelem_dequeue each add one.
std::atomic<long> g_passserial{0};
// The element whose function the main thread is running; freeing it from another
// thread waits until the function has returned.
t_qelem* g_running = nullptr;
// Signalled after each element's function returns; qelem_free waits on it under the queue lock.
pthread_cond_t g_running_done = PTHREAD_COND_INITIALIZER;
// The cancel key's reader: the kernel's key state unless a caller gives another.
long cancel_key_held(void) { return CmdPeriodDown() ? 1 : 0; }
std::atomic<long (*)(void)> g_cancelkey{cancel_key_held};

void qlock() { systhread_mutex_newlock(&g_qlock, 0); }
void qunlock() { systhread_mutex_unlock(g_qlock); }

// Under the queue lock.
bool unlink_locked(t_qelem* q) {
    for (t_qelem** p = &g_head; *p; p = &(*p)->q_next) {
        if (*p == q) {
            *p = q->q_next;
            // Removing the last element moves the tail back to the link that pointed at it. With A
            // then B queued, removing B leaves g_tail at A's q_next; left alone, the next append
            // would write into B.
            if (g_tail == &q->q_next) g_tail = p;
            q->q_next = nullptr;
            q->q_set = 0;
            return true;
        }
    }
    // An element not found on the list still has its mark cleared, so it can be set again.
    q->q_set = 0;
    return false;
}

// ---- deferred calls ----
struct DeferRec {
    t_object* target;
    t_symbol* sel;
    t_deferfn fn;
    short ac;
    // The record's own copy of the atoms, or null when there were none.
    t_atom* av;
    t_qelem* qelem;        // or
    t_sysqelem* sysqelem;
    bool dead;             // its target was freed: run nothing
    DeferRec* prev;
    DeferRec* next;
};
std::mutex g_defer_lock;   // guards the list of pending records and their dead marks
DeferRec* g_defers = nullptr;
std::atomic<long> g_defers_live{0};   // records on the list, read without the lock

// Pushes at the front. The new record's prev is already null, because defer_make zeroes the
// record.
void defer_link(DeferRec* r) {
    std::lock_guard<std::mutex> g(g_defer_lock);
    g_defers_live.fetch_add(1, std::memory_order_relaxed);
    r->next = g_defers;
    if (g_defers) g_defers->prev = r;
    g_defers = r;
}
// With g_defer_lock held; a record already off the list stays off.
void defer_unlink_locked(DeferRec* r) {
    // A record with no prev that is not the head is already off the list, so the count drops only
    // once. This matters because run_record unlinks a record and defer_release unlinks it again.
    if (r->prev || g_defers == r) g_defers_live.fetch_sub(1, std::memory_order_relaxed);
    if (r->prev) r->prev->next = r->next;
    else if (g_defers == r) g_defers = r->next;
    if (r->next) r->next->prev = r->prev;
    r->prev = r->next = nullptr;
}
void defer_unlink(DeferRec* r) {
    std::lock_guard<std::mutex> g(g_defer_lock);
    defer_unlink_locked(r);
}
// Releases the record and its atom copy; the caller has taken it off its queue.
void defer_release(DeferRec* r) {
    defer_unlink(r);
    std::free(r->av);
    std::free(r);
}

void defer_exec(void* p);
void defer_exec_sys(void* p, t_sysqelem*);

// The function pointer tells whether q_arg is a DeferRec, which decides whether sched_purgeqelems
// may free it.
bool is_defer_elem(t_qelem* q) { return q->q_fn == fn_cast<t_qelemfn>(defer_exec); }

// Returns null if memory runs out. A negative count, or a count with null atoms, becomes zero
// arguments. The atoms are copied because the caller's may be gone by the time the call runs.
DeferRec* defer_make(void* target, method fn, t_symbol* s, short ac, t_atom* av) {
    auto* r = static_cast<DeferRec*>(std::calloc(1, sizeof(DeferRec)));
    if (!r) return nullptr;
    if (ac < 0) ac = 0;
    if (ac > 0 && av) {
        r->av = static_cast<t_atom*>(std::malloc(sizeof(t_atom) * ac));
        if (!r->av) { std::free(r); return nullptr; }
        std::memcpy(r->av, av, sizeof(t_atom) * ac);
        r->ac = ac;
    }
    r->target = static_cast<t_object*>(target);
    kel_object_watch(target);   // marked dead should the target be freed first
    r->sel = s;
    r->fn = fn_cast<t_deferfn>(fn);
    return r;
}

// Compares the text of the symbol's name, and a null symbol or name counts as no match.
bool is_idlepriority(t_symbol* s) { return s && s->s_name && std::strcmp(s->s_name, "idlepriority") == 0; }

void* defer_queue(void* target, method fn, t_symbol* s, short ac, t_atom* av, bool front) {
    DeferRec* r = defer_make(target, fn, s, ac, av);
    if (!r) return nullptr;
    r->qelem = qelem_new(r, fn_cast<method>(defer_exec));
    if (!r->qelem) { std::free(r->av); std::free(r); return nullptr; }
    // The owner is how sched_purgeqelems finds the element. An "idlepriority" call gets none, so
    // that purge passes it by and only the dead mark stops it.
    if (!is_idlepriority(s)) qelem_setowner(r->qelem, r->target);
    // Linked before it is queued: once the element is set, the main thread may run and free the
    // record at any moment.
    defer_link(r);
    if (front) qelem_front(r->qelem);
    else qelem_set(r->qelem);
    // By now the call may have run and the record been freed, so callers can use the result only
    // as a sign of success and must not follow it.
    return r;
}

void run_record(DeferRec* r) {
    bool run;
    {
        std::lock_guard<std::mutex> g(g_defer_lock);
        // Whether to run is settled under the lock that also guards the dead marks. A null target
        // needs no check and is passed on as it is.
        run = !r->dead && r->fn && (!r->target || valid(r->target));
        // A running record is past needing a dead mark: off the list, the objects its call
        // frees (all of them, for the quit) skip the search by target.
        defer_unlink_locked(r);
    }
    // The function runs without the lock, so it may defer more calls or free objects, both of
    // which take it.
    if (run) {
        ec_setobject(r->target);
        r->fn(r->target, r->sel, r->ac, r->av);
    }
}

void defer_exec(void* p) {
    auto* r = static_cast<DeferRec*>(p);
    run_record(r);
    // The element is read out first, because defer_release frees the record that holds it. Freeing
    // the element from inside its own function works since sched_dequeue does not touch it after
    // the call.
    t_qelem* q = r->qelem;
    defer_release(r);
    qelem_free(q);
}

// ---- the system queue ----
t_critical g_sysregion = nullptr;
std::once_flag g_sys_once;
std::deque<t_sysqelem*> g_syslist;
std::atomic<long> g_systhrottle{1000};
// The default does not limit passes; only a negative value does, in sysqelem_dequeue.
std::atomic<double> g_refresh{33.333333};
// Far enough in the past that the first pass is not skipped.
std::atomic<double> g_sys_lastend{-1e300};

// Callers may come before sysqelem_initclass has run, so the entry points that can be first call
// this; later calls do nothing.
void sys_init() {
    std::call_once(g_sys_once, [] { critical_new(&g_sysregion); });
}

} // namespace

struct _sysqelem {
    // Stays first, as the element is also handled as an object through this header.
    t_object e_ob;
    t_sysqelemfn e_fn;
    void* e_arg;
    std::atomic<char> e_set;
};

namespace {
// Runs with the element already off the system queue, and sysqelem_dequeue does not use the
// element again after this returns.
void defer_exec_sys(void* p, t_sysqelem* e) {
    auto* r = static_cast<DeferRec*>(p);
    run_record(r);
    defer_release(r);
    sysqelem_free(e);
}
} // namespace

// ---- queue elements ----

KEL_API t_qelem* qelem_new(void* arg, method fn) {
    static std::once_flag bound;
    std::call_once(bound, [] { gensym("qelem_setowner")->s_thing = reinterpret_cast<void*>(&qelem_setowner); });
    auto* q = static_cast<t_qelem*>(std::calloc(1, sizeof(t_qelem)));
    if (!q) return nullptr;
    q->q_arg = arg;
    q->q_fn = fn_cast<t_qelemfn>(fn);
    return q;
}

// An element already queued keeps its place, so several sets before a pass give one run.
KEL_API void qelem_set(t_qelem* q) {
    if (!q) return;
    qlock();
    bool wasempty = g_head == nullptr;
    if (!q->q_set) {
        q->q_set = 1;
        q->q_next = nullptr;
        *g_tail = q;
        g_tail = &q->q_next;
    }
    qunlock();
    // Only the first element asks for a pass; later ones are covered by that request or by the one
    // sched_dequeue makes when it leaves elements behind. It is called after the queue lock is
    // released, so the pump's lock is not taken inside it.
    if (wasempty) kelapplication_triggerscheddequeue();
}

// Moves an element already queued, so A B C becomes C A B after fronting C.
KEL_API void qelem_front(t_qelem* q) {
    if (!q) return;
    qlock();
    if (q->q_set) unlink_locked(q);
    // Tested after the unlink, so fronting the only queued element counts as an empty queue and
    // sets the tail again.
    bool wasempty = g_head == nullptr;
    q->q_set = 1;
    q->q_next = g_head;
    g_head = q;
    if (wasempty) g_tail = &q->q_next;
    qunlock();
    if (wasempty) kelapplication_triggerscheddequeue();
}

KEL_API void qelem_unset(t_qelem* q) {
    if (!q) return;
    qlock();
    if (q->q_set) unlink_locked(q);
    qunlock();
}

KEL_API void qelem_setowner(t_qelem* q, t_object* owner) {
    if (!q) return;
    qlock();
    q->q_owner = owner;
    qunlock();
    // Done outside the queue lock, and skipped for an owner that is null or no longer valid.
    if (object_valid(owner)) object_obex_needsqueuepurge_set(owner, 1);
}

KEL_API void qelem_free(t_qelem* q) {
    if (!q) return;
    qlock();
    if (q->q_set) unlink_locked(q);
    // Another thread waits until the function of this very element has returned. The main thread
    // must not wait, because it would be waiting for itself when an element is freed from its own
    // function. The wait gives up the queue lock meanwhile.
    while (g_running == q && !systhread_ismainthread())
        pthread_cond_wait(&g_running_done, static_cast<pthread_mutex_t*>(g_qlock));
    qunlock();
    std::free(q);
}

KEL_API void qelem_idleset(t_qelem* q) { qelem_set(q); }
KEL_API void qelem_idlefront(t_qelem* q) { qelem_front(q); }
KEL_API void qelem_idleunset(t_qelem* q) { qelem_unset(q); }
KEL_API void qelem_idlefree(t_qelem* q) { qelem_free(q); }
// Hands the queue lock to outside code; each enter needs a matching exit, and passes stand still
// in between.
KEL_API void qelem_critical_enter(void) { qlock(); }
KEL_API void qelem_critical_exit(void) { qunlock(); }
KEL_API long sched_serialno(void) { return g_passserial.load(); }
KEL_API void sched_setcancelkeyreader(long (*reader)(void)) { g_cancelkey.store(reader ? reader : cancel_key_held); }

KEL_API void sched_dequeue(void) {
    // While disabled the elements stay queued, and a new request is raised so that a later pass
    // finds them.
    if (sched_queuedisabled_value()) {
        kelapplication_triggerscheddequeue();
        return;
    }
    long n = sched_getqueuethrottle();
    g_passserial.fetch_add(1);
    long (*key)(void) = g_cancelkey.load();
    // The key is read last, only when nothing tells the scheduler to ignore it.
    if (key && !sched_issuspended() && !sched_getdisablestop() && !sched_cancel_ignored() && key()) sched_stop();
    g_inqueue.store(1);
    serial_advance();
    qlock();
    long budget = 0;
    // The budget is the smaller of the throttle and the queue length at the start. If 250 are
    // queued and the throttle is 100, passes run 100, 100 and 50. An element that sets itself
    // again waits for the next pass instead of holding the main thread.
    for (t_qelem* q = g_head; q && budget < n; q = q->q_next) ++budget;
    while (g_head) {
        if (budget <= 0) {
            qunlock();
            g_inqueue.store(0);
            kelapplication_triggerscheddequeue();
            return;
        }
        t_qelem* q = g_head;
        g_head = q->q_next;
        if (!g_head) g_tail = &g_head;
        q->q_next = nullptr;
        // Cleared before the function runs, so the function can queue its own element again.
        q->q_set = 0;
        g_running = q;
        // Copied under the lock, because the function may free the element, as defer_exec does.
        t_qelemfn fn = q->q_fn;
        void* arg = q->q_arg;
        qunlock();
        ec_begin(EC_QUEUE, static_cast<t_object*>(arg));
        if (fn) fn(arg);
        ec_end();
        qlock();
        // Ends any wait in qelem_free. Only the global is touched, since the element may be gone
        // by now.
        g_running = nullptr;
        pthread_cond_broadcast(&g_running_done);
        --budget;
    }
    qunlock();
    g_inqueue.store(0);
}

// Runs nothing; it returns 1 when fewer than 10 elements are queued. The count stops at the
// throttle, so a throttle below 10 gives 1 whatever the length.
KEL_API long sched_idledequeue(void) {
    long n = sched_getqueuethrottle();
    qlock();
    long count = 0;
    for (t_qelem* q = g_head; q && count < n; q = q->q_next) ++count;
    qunlock();
    return count < 10 ? 1 : 0;
}

// The search starts over from the head after each hit, because the lock is let go before anything
// is freed.
KEL_API void sched_purgeqelems(t_object* owner) {
    if (!owner) return;
    for (;;) {
        qlock();
        t_qelem* found = nullptr;
        for (t_qelem* q = g_head; q; q = q->q_next)
            if (q->q_owner == owner) { found = q; break; }
        if (!found) { qunlock(); return; }
        unlink_locked(found);
        qunlock();
        // A deferred call owns both its record and its element, so both go here. Other elements
        // are only taken off the queue and remain for their holder to free.
        if (is_defer_elem(found)) {
            auto* r = static_cast<DeferRec*>(found->q_arg);
            defer_release(r);
            qelem_free(found);
        }
    }
}

bool kelsched::queues_pending() {
    qlock();
    bool any = g_head != nullptr;
    qunlock();
    if (any) return true;
    sys_init();
    critical_enter(g_sysregion);
    any = !g_syslist.empty();
    critical_exit(g_sysregion);
    return any;
}

KEL_API long sched_haspending(void) { return kelsched::global_clocks_pending() || kelsched::queues_pending() ? 1 : 0; }

// g_inqueue is visible to other threads during a pass, so the thread is checked as well.
KEL_API long sched_isinqueue(void) { return g_inqueue.load() && systhread_ismainthread() ? 1 : 0; }

KEL_API void sched_printqueue(void) {
    qlock();
    long i = 0;
    for (t_qelem* q = g_head; q; q = q->q_next, ++i) postf("%ld: %lx", i, (unsigned long)(uintptr_t)q);
    qunlock();
}

// ---- deferred calls ----

KEL_API void defer_init(void) { gensym("idlepriority"); }

// On the main thread the function runs at once, on the caller's own atoms, and null is returned,
// so null does not mean failure there. From other threads it is queued.
KEL_API void* defer(void* target, method fn, t_symbol* s, short ac, t_atom* av) {
    if (systhread_ismainthread()) {
        if (fn) fn_cast<t_deferfn>(fn)(static_cast<t_object*>(target), s, ac, av);
        return nullptr;
    }
    return defer_queue(target, fn, s, ac, av, false);
}
KEL_API void* defer_medium(void* target, method fn, t_symbol* s, short ac, t_atom* av) { return defer(target, fn, s, ac, av); }
// Queues even when called on the main thread, so the function runs in a later pass.
KEL_API void* defer_low(void* target, method fn, t_symbol* s, short ac, t_atom* av) {
    return defer_queue(target, fn, s, ac, av, false);
}
// The latest call goes first: deferring A and then B runs B before A.
KEL_API void* defer_front(void* target, method fn, t_symbol* s, short ac, t_atom* av) {
    return defer_queue(target, fn, s, ac, av, true);
}
// Uses the system queue, whose elements have no owner; a freed target is caught by the dead mark
// or the validity test in run_record.
KEL_API void* defer_sys_low(void* target, method fn, t_symbol* s, short ac, t_atom* av) {
    DeferRec* r = defer_make(target, fn, s, ac, av);
    if (!r) return nullptr;
    r->sysqelem = sysqelem_new(r, fn_cast<method>(defer_exec_sys));
    if (!r->sysqelem) { std::free(r->av); std::free(r); return nullptr; }
    defer_link(r);
    sysqelem_set(r->sysqelem);
    return r;
}

// Calls without an owner (system queue, "idlepriority") are marked here, so they
// never reach a freed target even when its memory has been reused.
KEL_API void defer_purge_target(t_object* target) {
    if (!target) return;
    // A record made for this target was linked before the target could be freed.
    if (g_defers_live.load(std::memory_order_acquire) == 0) return;
    std::lock_guard<std::mutex> g(g_defer_lock);
    // Records are only marked. Each stays on its queue, and when its turn comes it is freed
    // without calling the function.
    for (DeferRec* r = g_defers; r; r = r->next)
        if (r->target == target) r->dead = true;
}

// ---- the system queue ----

namespace {
std::atomic<t_class*> g_sysqelem_class{nullptr};
// Runs when object_free destroys the element, so a freed element does not stay on the queue.
void sysqelem_classfree(t_sysqelem* e) { sysqelem_unset(e); }
} // namespace

KEL_API void sysqelem_initclass(void) {
    sys_init();
    // A second call finds the class and returns; after a failed class_new the pointer stays null
    // and a later call tries again.
    if (g_sysqelem_class.load()) return;
    t_class* c = class_new("sysqelem", fn_cast<method>(sysqelem_new), fn_cast<method>(sysqelem_classfree),
                           sizeof(t_sysqelem), nullptr, A_CANT, 0);
    if (!c) return;
    class_addmethod(c, fn_cast<method>(sysqelem_set), "set", A_CANT, 0);
    class_addmethod(c, fn_cast<method>(sysqelem_unset), "unset", A_CANT, 0);
    class_register(gensym("nobox"), c);
    g_sysqelem_class.store(c);
}

KEL_API t_sysqelem* sysqelem_new(void* arg, method fn) {
    sys_init();
    t_class* c = g_sysqelem_class.load();
    t_sysqelem* e;
    if (c) {
        e = static_cast<t_sysqelem*>(object_alloc(c));
    } else {
        e = static_cast<t_sysqelem*>(std::calloc(1, sizeof(t_sysqelem)));
        // Without the class the element is a zeroed block with the object magic set by hand. Its
        // null o_messlist later sends sysqelem_free down the plain std::free path.
        if (e) e->e_ob.o_magic = KEL_MAGIC;
    }
    if (!e) return nullptr;
    e->e_fn = fn_cast<t_sysqelemfn>(fn);
    e->e_arg = arg;
    return e;
}

KEL_API void sysqelem_free(t_sysqelem* e) {
    if (!valid(e)) return;
    // An element made from the class goes through object_free, and the class's free function takes
    // it off the queue.
    if (e->e_ob.o_messlist) {
        object_free(e);
        return;
    }
    sysqelem_unset(e);
    e->e_ob.o_magic = 0;
    std::free(e);
}

// The first test avoids the region for an element already set; the second one, inside it, decides.
// There is no sys_init here, since sysqelem_new has already made the region.
KEL_API void sysqelem_set(t_sysqelem* e) {
    if (!e || e->e_set.load()) return;
    critical_enter(g_sysregion);
    bool wasempty = g_syslist.empty();
    if (!e->e_set.load()) {
        e->e_set.store(1);
        g_syslist.push_back(e);
    } else {
        // Another thread queued the element first and asks for the pass itself.
        wasempty = false;
    }
    critical_exit(g_sysregion);
    if (wasempty) kelapplication_triggersysqelemdequeue();
}

// Returns 1 only if this call took the element off the queue. sysqelem_dequeue relies on that to
// claim an element before running it.
KEL_API long sysqelem_unset(t_sysqelem* e) {
    if (!e) return 0;
    sys_init();
    critical_enter(g_sysregion);
    long out = 0;
    if (e->e_set.load()) {
        for (auto it = g_syslist.begin(); it != g_syslist.end(); ++it)
            if (*it == e) { g_syslist.erase(it); out = 1; break; }
        e->e_set.store(0);
    }
    critical_exit(g_sysregion);
    return out;
}

KEL_API void sysqelem_dequeue(void) {
    sys_init();
    long n = g_systhrottle.load();
    double now = pump_time();
    g_passserial.fetch_add(1);
    double period = g_refresh.load();
    // A negative period sets a least gap between passes: with -20, a pass within 20 ms of the last
    // one's end is skipped and requested again below. Zero or a positive period never skips.
    bool skip = period < 0 && now - g_sys_lastend.load() <= -period;
    if (!skip) {
        long i = 0;
        // Unlike the low-priority queue, elements set during the pass can run in this same pass,
        // up to the throttle.
        for (; i < n; ++i) {
            critical_enter(g_sysregion);
            t_sysqelem* e = g_syslist.empty() ? nullptr : g_syslist.front();
            critical_exit(g_sysregion);
            if (!e) {
                g_sys_lastend.store(pump_time());
                return;
            }
            // Taking the element off also clears its mark, so its function may set it again.
            if (sysqelem_unset(e)) {
                ec_begin(EC_SYSQUEUE, static_cast<t_object*>(e->e_arg));
                if (e->e_fn) e->e_fn(e->e_arg, e);
                ec_end();
            }
        }
        g_sys_lastend.store(pump_time());
    }
    critical_enter(g_sysregion);
    bool more = !g_syslist.empty();
    critical_exit(g_sysregion);
    // Reached when the pass was skipped or its throttle ran out with work left.
    if (more) kelapplication_triggersysqelemdequeue();
}

KEL_API long sysqelem_setthrottle(long value, long* old) {
    long o = g_systhrottle.load();
    if (old) *old = o;
    if (value != -1) g_systhrottle.store(value);
    return o;
}
KEL_API void sysqelem_setrefreshperiod(double ms) { g_refresh.store(ms); }
KEL_API double sysqelem_getrefreshperiod(void) { return g_refresh.load(); }

// ---- the main-thread pump ----

namespace {
enum { K_QUEUE = 0, K_SYS = 1, K_POLL = 2 };
struct Pump {
    std::mutex lock;
    // One outstanding request per kind, set by request() and cleared just before that kind runs.
    bool flags[3] = {false, false, false};
    // True from a post until kel_pump_invoke begins, so there is at most one post outstanding for
    // a poster.
    bool pending = false;
    // True while kel_pump_invoke works; requests made then only set flags and are posted at its
    // end.
    bool inpass = false;
    // So far back that the first request of each kind does not have to wait.
    double lastrun[3] = {-1e300, -1e300, -1e300};
    double interval = 2.0;
    bool debugger_stopped = false;
    t_kel_pump_seam seam{};
};
Pump& pump() {
    static Pump p;
    return p;
}
// Called with the pump lock held; pump_time is the form for callers without it.
double pump_now(Pump& p) { return p.seam.now ? p.seam.now() : systimer_gettime(); }
} // namespace

// Copies the function pointer under the lock and calls it outside, so the time source may use the
// pump.
static double pump_time() {
    Pump& p = pump();
    double (*now)(void);
    {
        std::lock_guard<std::mutex> g(p.lock);
        now = p.seam.now;
    }
    return now ? now() : systimer_gettime();
}

namespace {

// How long to hold off the next post so that a kind keeps its spacing. With only K_SYS requested
// and run 10 ms ago, the result is 33.3333 - 10 = 23.3333. It is 0 when nothing is requested.
double wait_locked(Pump& p) {
    double now = pump_now(p), wait = 0;
    for (int k = 0; k < 3; ++k) {
        if (!p.flags[k]) continue;
        double elapsed = now - p.lastrun[k];
        // A clock that was set back would give negative time; it counts as just run, so the wait
        // never exceeds one spacing.
        if (elapsed < 0) elapsed = 0;
        double spacing = k == K_SYS ? 33.3333 : p.interval;
        if (elapsed < spacing) {
            double cand = spacing - elapsed;
            wait = wait == 0 ? cand : (cand < wait ? cand : wait);
        }
    }
    return wait;
}

// With the lock held.
void trigger_locked(Pump& p) {
    if (p.pending || p.inpass) return;
    if (!p.seam.post) return;   // no main loop yet: the requests wait for the poster
    double wait = wait_locked(p);
    p.pending = true;
    // Waits of up to 1 ms are posted at once. Longer ones go to post_after in whole milliseconds,
    // 23.3333 as 23, or to post when the seam has no delayed form.
    if (wait > 1.0) p.seam.post_after ? p.seam.post_after((long)wait) : p.seam.post();
    else p.seam.post();
}

void request(int kind) {
    Pump& p = pump();
    std::lock_guard<std::mutex> g(p.lock);
    // A request already standing has been posted or waits for the end of the pass, so it triggers
    // nothing more.
    if (!p.flags[kind]) {
        p.flags[kind] = true;
        trigger_locked(p);
    }
}
} // namespace

KEL_API void kel_pump_seam_set(const t_kel_pump_seam* seam) {
    Pump& p = pump();
    std::lock_guard<std::mutex> g(p.lock);
    p.seam = seam ? *seam : t_kel_pump_seam{};
    // A post made through the former seam no longer counts; requests that piled up are posted
    // through the new one.
    p.pending = false;
    if (p.flags[0] || p.flags[1] || p.flags[2]) trigger_locked(p);
}

KEL_API long kel_pump_call(void (*fn)(void*), void* arg) {
    Pump& p = pump();
    void (*call)(void (*)(void*), void*);
    {
        std::lock_guard<std::mutex> g(p.lock);
        call = p.seam.call;
    }
    if (!call || !fn) return -1;
    // Called without the pump lock, so `fn` can raise requests of its own. The -1 above means no
    // call function or no `fn`.
    call(fn, arg);
    return 0;
}

KEL_API void kelapplication_triggerscheddequeue(void) { request(K_QUEUE); }
KEL_API void kelapplication_triggersysqelemdequeue(void) { request(K_SYS); }
KEL_API void kelapplication_triggerschedpoll(void) { request(K_POLL); }

KEL_API double kel_pump_wait(void) {
    Pump& p = pump();
    std::lock_guard<std::mutex> g(p.lock);
    return wait_locked(p);
}
KEL_API long kel_pump_pending(void) {
    Pump& p = pump();
    std::lock_guard<std::mutex> g(p.lock);
    return p.pending ? 1 : 0;
}
// Spaces the low-priority queue and the poll; the system queue keeps its fixed 33.3333 ms.
KEL_API void kel_pump_seteventinterval(double ms) {
    Pump& p = pump();
    std::lock_guard<std::mutex> g(p.lock);
    p.interval = ms;
}
KEL_API double kel_pump_geteventinterval(void) {
    Pump& p = pump();
    std::lock_guard<std::mutex> g(p.lock);
    return p.interval;
}
KEL_API void kel_pump_setdebuggerstopped(long flag) {
    Pump& p = pump();
    std::lock_guard<std::mutex> g(p.lock);
    p.debugger_stopped = flag != 0;
    // Queue and poll requests are held while the debugger has stopped things, so leaving that
    // state has to post them. System queue requests go on throughout.
    if (!p.debugger_stopped && (p.flags[K_QUEUE] || p.flags[K_POLL])) trigger_locked(p);
}

KEL_API long kel_pump_getdebuggerstopped(void) {
    Pump& p = pump();
    std::lock_guard<std::mutex> g(p.lock);
    return p.debugger_stopped ? 1 : 0;
}

// One pass of the pump, for the main loop to call when a post arrives. The lock is let go around
// each kind, because the work itself raises requests that take it.
KEL_API void kel_pump_invoke(void) {
    Pump& p = pump();
    std::unique_lock<std::mutex> g(p.lock);
    p.pending = false;
    p.inpass = true;
    if (!p.debugger_stopped && p.flags[K_QUEUE]) {
        // Cleared before the run, so a request raised during it survives and leads to another
        // pass.
        p.flags[K_QUEUE] = false;
        g.unlock();
        sched_dequeue();
        g.lock();
        // Stamped after the run, so the spacing is counted from the end of the work and not from
        // its start.
        p.lastrun[K_QUEUE] = pump_now(p);
    }
    if (p.flags[K_SYS]) {
        p.flags[K_SYS] = false;
        g.unlock();
        sysqelem_dequeue();
        g.lock();
        p.lastrun[K_SYS] = pump_now(p);
    }
    if (!p.debugger_stopped && p.flags[K_POLL]) {
        // With overdrive on, the request is dropped here without a poll.
        p.flags[K_POLL] = false;
        // With overdrive on the timer thread polls by itself.
        if (!sched_getoverdrive()) {
            g.unlock();
            sched_poll(1);
            g.lock();
            p.lastrun[K_POLL] = pump_now(p);
        }
    }
    p.inpass = false;
    // Held kinds wait for the debugger to go on instead of asking for pass after pass.
    bool held = !p.debugger_stopped && (p.flags[K_QUEUE] || p.flags[K_POLL]);
    // The pass flag has to be down already, or trigger_locked would return without posting. A
    // queue request raised again during the pass has just had its run stamped, so with the default
    // interval it is posted about 2 ms later.
    if (held || p.flags[K_SYS]) trigger_locked(p);
}
