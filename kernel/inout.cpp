// Inlets, proxies, outlets and delivery.
//
// Delivery reads an immutable snapshot of an outlet's connections and calls each
// receiver through the dispatch vector cached in the connection: no allocation, no
// lock and no atomic read-modify-write on the way. Edits publish a new snapshot under
// one mutex and retire the old one; a retired snapshot is freed once every thread that
// was delivering when it was retired has left its outermost delivery. Removing a
// connection also marks it in the snapshots still being walked, so a receiver that is
// disconnected (or freed) during a delivery does not get the rest of it.
#include <pthread.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "kernel/kel_hotpath.h"
#include "kernel/kel_inout.h"
#include "kernel/kernel_impl.h"
#include "kernel/kel_msgdebug.h"
#include "kernel/kel_post.h"

#define KEL_TLS __attribute__((tls_model("initial-exec")))
#define KEL_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define KEL_LIKELY(x) __builtin_expect(!!(x), 1)

namespace kel {

t_class* g_inlet_class = nullptr;
t_class* g_proxy_class = nullptr;
t_class* g_outlet_class = nullptr;
std::atomic<int> g_debug_active{0};

// ---- threads delivering, epochs, reclamation ----

struct ThreadRec {
    std::atomic<uint64_t> active{0};  // epoch at the outermost delivery, 0 when idle
};

static std::mutex g_threads_lock;
static std::vector<ThreadRec*>* g_threads;
static std::atomic<uint64_t> g_epoch{1};

// Set by a thread's outermost delivery: nested ones need not publish an epoch again.
static thread_local bool tls_in_delivery KEL_TLS = false;
static thread_local ThreadRec* tls_rec KEL_TLS = nullptr;
// Lowest frame address a delivery may reach; all ones until the thread's stack is known.
constexpr uintptr_t kStackUnknown = ~uintptr_t(0);
static constinit thread_local uintptr_t tls_stack_limit KEL_TLS = kStackUnknown;

static void thread_unregister();

struct ThreadGuard {
    ~ThreadGuard() { thread_unregister(); }
};

static void thread_register() {
    static thread_local ThreadGuard guard;  // unregisters when the thread ends
    (void)&guard;
    auto* r = new ThreadRec;
    std::lock_guard<std::mutex> g(g_threads_lock);
    if (!g_threads) g_threads = new std::vector<ThreadRec*>;
    g_threads->push_back(r);
    tls_rec = r;
}

static void thread_unregister() {
    if (!tls_rec) return;
    std::lock_guard<std::mutex> g(g_threads_lock);
    auto& v = *g_threads;
    v.erase(std::remove(v.begin(), v.end(), tls_rec), v.end());
    delete tls_rec;
    tls_rec = nullptr;
}

__attribute__((noinline)) KEL_HOT_PATH static void enter_outer() {
    if (!tls_rec) thread_register();
    tls_rec->active.store(g_epoch.load(std::memory_order_seq_cst), std::memory_order_seq_cst);
}

static thread_local t_object* tls_cur_owner KEL_TLS = nullptr;

// One compare for a send's common case: the stack limit while the thread is inside
// a delivery, not inside a proxy's, not tracing and not keeping outlets' last messages,
// else all ones (every send takes the slow path). On a line of its own, as every hop
// reads it.
alignas(64) static constinit thread_local uintptr_t tls_fast_limit KEL_TLS = kStackUnknown;
// Tracing or the outlet cache switched on reaches the sends of another thread from its
// next outermost delivery.
static inline void refresh_fast() {
    tls_fast_limit = (tls_in_delivery && !tls_cur_owner && !g_debug_active.load(std::memory_order_relaxed))
                         ? tls_stack_limit
                         : kStackUnknown;
}
static thread_local long tls_cur_inlet KEL_TLS = 0;

// Also hides the inlet number of an enclosing proxy delivery: a message sent on
// from inside it reaches plain receivers through their own (left) inlet.
struct DeliveryScope {
    t_object* outer_owner;
    bool outermost;
    DeliveryScope() : outer_owner(tls_cur_owner), outermost(!tls_in_delivery) {
        if (outermost) {
            enter_outer();
            tls_in_delivery = true;
        }
        if (outer_owner) tls_cur_owner = nullptr;
        refresh_fast();
    }
    ~DeliveryScope() {
        if (outer_owner) tls_cur_owner = outer_owner;
        if (outermost) {
            tls_in_delivery = false;
            tls_rec->active.store(0, std::memory_order_release);
        }
        refresh_fast();
    }
};

static std::mutex g_conn_lock;  // every edit of connections and the retired lists
struct Retired {
    ConnArray* p;
    uint64_t epoch;
    t_outlet* owner;  // null once the outlet is gone
};
static std::vector<Retired>* g_retired;
// The replaced arrays of each outlet not yet reclaimed: few outlets have any at a time.
static std::unordered_map<t_outlet*, std::vector<ConnArray*>>* g_retired_of;
static std::vector<ConnArray*>* retired_of(t_outlet* o) {
    if (!g_retired_of) return nullptr;
    auto it = g_retired_of->find(o);
    return it == g_retired_of->end() ? nullptr : &it->second;
}
static std::unordered_multimap<t_object*, t_outlet*>* g_incoming;  // target -> outlets
static std::atomic<long> g_incoming_count{0};

static uint64_t min_active_epoch() {
    std::lock_guard<std::mutex> g(g_threads_lock);
    uint64_t m = ~uint64_t(0);
    if (g_threads)
        for (ThreadRec* r : *g_threads) {
            uint64_t e = r->active.load(std::memory_order_seq_cst);
            if (e && e < m) m = e;
        }
    return m;
}

static void free_array(const Retired& r) {
    if (r.owner)
        if (std::vector<ConnArray*>* v = retired_of(r.owner)) {
            v->erase(std::remove(v->begin(), v->end(), r.p), v->end());
            if (v->empty()) g_retired_of->erase(r.owner);
        }
    ::operator delete(r.p);
}

// Called with g_conn_lock held.
static void try_reclaim() {
    if (!g_retired || g_retired->empty()) return;
    uint64_t m = min_active_epoch();
    auto& v = *g_retired;
    size_t keep = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i].epoch < m) free_array(v[i]);
        else v[keep++] = v[i];
    }
    v.resize(keep);
}

// owner: the outlet whose array it was, still listing it; null once the outlet is gone.
static void retire(ConnArray* a, t_outlet* owner) {
    if (!a) return;
    if (!g_retired) g_retired = new std::vector<Retired>;
    uint64_t epoch = g_epoch.fetch_add(1, std::memory_order_seq_cst);
    if (owner) {
        if (!g_retired_of) g_retired_of = new std::unordered_map<t_outlet*, std::vector<ConnArray*>>;
        (*g_retired_of)[owner].push_back(a);
    }
    g_retired->push_back({a, epoch, owner});
    try_reclaim();
}

static ConnArray* new_array(uint32_t n) {
    size_t bytes = sizeof(ConnArray) + (n ? n - 1 : 0) * sizeof(Conn);
    auto* a = static_cast<ConnArray*>(::operator new(bytes));
    a->n = n;
    a->pad = 0;
    return a;
}

static std::atomic_ref<uint32_t> flags_ref(const Conn& c) { return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(c.flags)); }

// Installs a new connection array (with g_conn_lock held). An enabled outlet with
// one plain connection also keeps its target next to the header, where a send
// finds it with one load.
static void publish(t_outlet* o, ConnArray* next) {
    o->o_conns.store(next, std::memory_order_release);
    t_object* single = nullptr;
    if (next && next->n == 1 && !next->c[0].flags && !o->o_disabled.load(std::memory_order_relaxed))
        single = next->c[0].target;
    o->o_single.store(single, std::memory_order_release);
    if (o->o_slot) __atomic_store_n(o->o_slot, single, __ATOMIC_RELEASE);
}

static void index_add(t_object* target, t_outlet* o) {
    class_of(target)->c_targeted.store(true, std::memory_order_relaxed);
    if (!g_incoming) g_incoming = new std::unordered_multimap<t_object*, t_outlet*>;
    g_incoming->emplace(target, o);
    g_incoming_count.fetch_add(1);
}

static void index_remove(t_object* target, t_outlet* o) {
    if (!g_incoming) return;
    auto range = g_incoming->equal_range(target);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == o) {
            g_incoming->erase(it);
            g_incoming_count.fetch_sub(1);
            return;
        }
}

// Marks connections to target as removed in the arrays readers may still walk.
static void mark_removed(t_outlet* o, t_object* target, ConnArray* current) {
    auto mark = [target](ConnArray* a) {
        if (!a) return;
        for (uint32_t i = 0; i < a->n; ++i)
            if (a->c[i].target == target) flags_ref(a->c[i]).fetch_or(CONN_REMOVED);
    };
    mark(current);
    if (std::vector<ConnArray*>* v = retired_of(o))
        for (ConnArray* a : *v) mark(a);
}

// Removes the first (or every) connection of o to target; with g_conn_lock held.
static bool remove_conn(t_outlet* o, t_object* target, bool all) {
    ConnArray* cur = o->o_conns.load(std::memory_order_relaxed);
    if (!cur) return false;
    uint32_t hits = 0;
    for (uint32_t i = 0; i < cur->n; ++i)
        if (cur->c[i].target == target) {
            ++hits;
            if (!all) break;
        }
    if (!hits) return false;
    ConnArray* next = nullptr;
    if (cur->n > hits) {
        next = new_array(cur->n - hits);
        uint32_t j = 0, skipped = 0;
        for (uint32_t i = 0; i < cur->n; ++i) {
            if (cur->c[i].target == target && skipped < hits) {
                ++skipped;
                continue;
            }
            next->c[j] = cur->c[i];
            next->c[j].flags = cur->c[i].flags & ~CONN_REMOVED;
            ++j;
        }
    }
    mark_removed(o, target, cur);
    publish(o, next);
    retire(cur, o);
    for (uint32_t i = 0; i < hits; ++i) index_remove(target, o);
    return true;
}

void conns_forget_target(t_object* target) {
    // Most objects freed (dictionaries, arrays, cords) are of classes nothing ever
    // connects to: they need no look-up in the index.
    if (!g_incoming_count.load(std::memory_order_relaxed) ||
        !class_of(target)->c_targeted.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> g(g_conn_lock);
    if (!g_incoming) return;
    std::vector<t_outlet*> outs;
    auto range = g_incoming->equal_range(target);
    for (auto it = range.first; it != range.second; ++it) outs.push_back(it->second);
    std::sort(outs.begin(), outs.end());
    outs.erase(std::unique(outs.begin(), outs.end()), outs.end());
    for (t_outlet* o : outs) remove_conn(o, target, true);
}

// ---- stack guard ----

__attribute__((noinline)) static bool stack_slow(t_outlet* o) {
    if (tls_stack_limit == kStackUnknown) {
        char* base = nullptr;
        long size = 0;
        const t_kel_hooks* h = kel_hooks();
        if (!(h->thread_stack && h->thread_stack(&base, &size) == 0 && base)) {
            pthread_attr_t attr;
            void* addr = nullptr;
            size_t sz = 0;
            if (pthread_getattr_np(pthread_self(), &attr) == 0) {
                pthread_attr_getstack(&attr, &addr, &sz);
                pthread_attr_destroy(&attr);
            }
            base = static_cast<char*>(addr);
        }
        // Keep 64 KiB for whatever the last receiver does.
        tls_stack_limit = base ? reinterpret_cast<uintptr_t>(base) + 65536 : 0;
        refresh_fast();
    }
    if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) >= tls_stack_limit) return true;
    t_object* owner = o ? o->o_owner : nullptr;
    if (owner && is_live(owner)) object_error(owner, "stack overflow");
    else error("stack overflow");
    if (kel_hooks()->patcher_disable_outlets && owner) kel_hooks()->patcher_disable_outlets(owner);
    return false;
}

static inline bool stack_ok(t_outlet* o) {
    if (KEL_UNLIKELY(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < tls_stack_limit)) return stack_slow(o);
    return true;
}

// ---- slow path: removed connections, monitors, tracing ----

// A delivery the caller still makes (true), or one already made or dropped (false).
// While tracing, the main thread's delivery stands on the debugger's stack around the
// receiver's call, and the debugger may hold it first.
typedef void (*DeliverFn)(const void* m, t_object* t, const DispatchVec* vt);
__attribute__((noinline)) static bool conn_slow(t_outlet* o, const Conn& c, t_symbol* s, long ac, t_atom* av,
                                                 DeliverFn deliver, const void* m) {
    uint32_t f = flags_ref(c).load(std::memory_order_relaxed);
    if (f & CONN_REMOVED) return false;
    if ((f & CONN_MONITOR) && c.monitor && is_live(c.monitor))
        object_method(c.monitor, syms().monitor, s, reinterpret_cast<void*>(intptr_t(ac)), av);
    if (!g_kel_trace.load(std::memory_order_relaxed) || !traceable_thread()) return true;
    message_debug_push_outlet(o, s, ac, av);
    Conn now = c;
    now.flags = f;
    if (message_debug_outlet_target(o, now)) deliver(m, c.target, c.vt);
    message_debug_pop_outlet(msg_stack_get(), o);
    return false;
}

template <class M> void deliver_thunk(const void* m, t_object* t, const DispatchVec* vt) {
    static_cast<const M*>(m)->call(t, vt);
}
// The debugger gets a copy: the walk's own message stays in registers, its address
// never taken.
template <class M>
__attribute__((noinline)) bool conn_slow_copy(t_outlet* o, const Conn& c, t_symbol* s, long ac, t_atom* av, M m) {
    return conn_slow(o, c, s, ac, av, deliver_thunk<M>, &m);
}

} // namespace kel

using namespace kel;

static inline bool outlet_usable(t_outlet* o) {
    return o && !o->o_disabled.load(std::memory_order_relaxed);
}

// ---- the last message of each outlet, kept while event probing is on ----

namespace kel {
struct OutletCache {
    std::mutex lock;
    t_symbol* sel = nullptr;
    std::vector<t_atom> atoms;   // keeps its room: a steady stream allocates nothing
    t_atom_long serial = 0;
    t_object* probe = nullptr;   // the cord told of each message, or null
};
} // namespace kel

namespace {
std::atomic<int> g_outlet_caching{0};
std::atomic<t_atom_long> g_message_serial{0};
const std::thread::id g_loading_thread = std::this_thread::get_id();

OutletCache* cache_of(t_outlet* o, bool make) {
    OutletCache* c = o->o_cache.load(std::memory_order_acquire);
    if (c || !make) return c;
    auto* fresh = new OutletCache;
    if (o->o_cache.compare_exchange_strong(c, fresh, std::memory_order_acq_rel)) return fresh;
    delete fresh;
    return c;
}

__attribute__((noinline)) void cache_message(t_outlet* o, t_symbol* s, long ac, const t_atom* av) {
    static t_symbol* const setdata = gensym("setdata");
    OutletCache* c = cache_of(o, true);
    std::unique_lock<std::mutex> g(c->lock);
    c->sel = s;
    c->atoms.assign(av, av + ac);
    c->serial = g_message_serial.fetch_add(1, std::memory_order_relaxed) + 1;
    t_object* probe = c->probe;
    if (!probe) return;
    // The probe is stopped and freed on the main thread: there the lock can go before the
    // cord answers (it reads the cache again); elsewhere it keeps the cord from going.
    if (std::this_thread::get_id() == g_loading_thread) g.unlock();
    object_method(probe, setdata, s, reinterpret_cast<void*>(intptr_t(ac)), const_cast<t_atom*>(av));
}
} // namespace

namespace {

// One kind of message on its way: how it is handed to a connection's dispatch
// vector, and its selector and atoms for the slow path.
struct BangMsg {
    void cache(t_outlet* o) const { cache_message(o, syms().bang, 0, nullptr); }
    void call(t_object* t, const DispatchVec* vt) const { vt->bang.load(std::memory_order_relaxed)(t); }
    bool slow(t_outlet* o, const Conn& c) const {
        return conn_slow_copy(o, c, syms().bang, 0, nullptr, *this);
    }
};
struct IntMsg {
    t_atom_long v;
    void cache(t_outlet* o) const {
        t_atom at;
        atom_setlong(&at, v);
        cache_message(o, syms().int_, 1, &at);
    }
    void call(t_object* t, const DispatchVec* vt) const { vt->int_.load(std::memory_order_relaxed)(t, v); }
    // By value: the walk's message never has its address taken.
    bool slow(t_outlet* o, const Conn& c) const { return slow_v(o, c, v); }
    __attribute__((noinline)) static bool slow_v(t_outlet* o, const Conn& c, t_atom_long v) {
        t_atom at;
        at.a_type = A_LONG;
        at.a_w.w_long = v;
        return conn_slow_copy(o, c, syms().int_, 1, &at, IntMsg{v});
    }
};
struct FloatMsg {
    double v;
    void cache(t_outlet* o) const {
        t_atom at;
        atom_setfloat(&at, v);
        cache_message(o, syms().float_, 1, &at);
    }
    void call(t_object* t, const DispatchVec* vt) const { vt->float_.load(std::memory_order_relaxed)(t, v); }
    // By value: the walk's message never has its address taken.
    bool slow(t_outlet* o, const Conn& c) const { return slow_v(o, c, v); }
    __attribute__((noinline)) static bool slow_v(t_outlet* o, const Conn& c, double v) {
        t_atom at;
        at.a_type = A_FLOAT;
        at.a_w.w_float = v;
        return conn_slow_copy(o, c, syms().float_, 1, &at, FloatMsg{v});
    }
};
struct GimmeMsg {
    t_symbol* s;
    long ac;
    t_atom* av;
    bool as_list;
    void cache(t_outlet* o) const { cache_message(o, as_list ? syms().list : s, ac, av); }
    void call(t_object* t, const DispatchVec* vt) const {
        if (as_list) vt->list.load(std::memory_order_relaxed)(t, s, ac, av);
        else vt->anything.load(std::memory_order_relaxed)(t, s, ac, av);
    }
    bool slow(t_outlet* o, const Conn& c) const { return conn_slow_copy(o, c, s, ac, av, *this); }
};

template <class M> inline __attribute__((always_inline)) void walk_array(t_outlet* o, const ConnArray* a, const M& m) {
    const uint32_t dbg = uint32_t(g_debug_active.load(std::memory_order_relaxed));
    const uint32_t n = a->n;
    const Conn* c = a->c;
    for (uint32_t i = 0; i < n; ++i) {
        if (KEL_UNLIKELY(flags_ref(c[i]).load(std::memory_order_relaxed) | dbg) && !m.slow(o, c[i])) continue;
        m.call(c[i].target, c[i].vt);
    }
}

template <class M> __attribute__((noinline)) KEL_HOT_PATH void* walk_many(t_outlet* o, const ConnArray* a, M m) {
    walk_array(o, a, m);
    return reinterpret_cast<void*>(1);
}

// The outermost delivery of a thread, a send from inside a proxy delivery, a
// disabled outlet, the stack nearly used up, or a thread not yet set up.
template <class M> __attribute__((noinline)) KEL_HOT_PATH void* send_slow(t_outlet* o, M m) {
    if (!outlet_usable(o) || !stack_ok(o)) return nullptr;
    if (g_outlet_caching.load(std::memory_order_relaxed)) m.cache(o);
    DeliveryScope scope;
    if (const ConnArray* a = o->o_conns.load(std::memory_order_acquire)) walk_array(o, a, m);
    return reinterpret_cast<void*>(1);
}

inline uintptr_t stack_pointer() {
    uintptr_t sp;
    asm("mov %%rsp, %0" : "=r"(sp));
    return sp;
}

// Nested inside a delivery the thread is already protected from reclamation, so
// the common case is a few loads, the checks and the call; one plain connection
// needs no loop state kept across the call.
template <class M> inline __attribute__((always_inline)) void* send(t_outlet* o, const M& m) {
    if (KEL_UNLIKELY(!o || stack_pointer() < tls_fast_limit)) return send_slow(o, m);
    t_object* t = o->o_single.load(std::memory_order_acquire);
    if (KEL_LIKELY(t != nullptr)) {
        // The receiver's vector comes from its class, as the connection's does.
        // The header points at the class record itself (its first member).
        m.call(t, &reinterpret_cast<t_class*>(t->o_messlist)->c_vt);
        return reinterpret_cast<void*>(1);
    }
    if (o->o_disabled.load(std::memory_order_relaxed)) return nullptr;
    const ConnArray* a = o->o_conns.load(std::memory_order_acquire);
    if (!a) return reinterpret_cast<void*>(1);
    return walk_many(o, a, m);
}

// Out of line, so that the hop's own path stays a few instructions in one line.
template <class M> __attribute__((noinline, cold)) void* send_outlet(t_outlet* o, M m) { return send(o, m); }

// The receiver read by the owner from its slot: one load fewer than o_single on the
// way from one box to the next. Any other case takes the outlet's own path.
template <class M> inline __attribute__((always_inline)) void* send_single(t_outlet* o, t_object* t, const M& m) {
    if (KEL_UNLIKELY(!t || stack_pointer() < tls_fast_limit)) return send_outlet(o, m);
    m.call(t, &reinterpret_cast<t_class*>(t->o_messlist)->c_vt);
    return reinterpret_cast<void*>(1);
}

} // namespace

KEL_API void outlet_setsingleslot(void* ov, t_object** slot) {
    if (!is_live(ov) || class_of(ov) != g_outlet_class) return;
    auto* o = static_cast<t_outlet*>(ov);
    // Only the owner's own memory, which lives as long as the outlet.
    auto* at = reinterpret_cast<char*>(slot);
    auto* owner = reinterpret_cast<char*>(o->o_owner);
    if (slot && (!owner || at < owner + sizeof(t_object) ||
                 at + sizeof(t_object*) > owner + class_of(o->o_owner)->c_size)) {
        error("outlet_setsingleslot: the slot is not inside the outlet's owner");
        return;
    }
    std::lock_guard<std::mutex> g(g_conn_lock);
    if (o->o_slot && o->o_slot != slot) __atomic_store_n(o->o_slot, nullptr, __ATOMIC_RELEASE);
    o->o_slot = slot;
    publish(o, o->o_conns.load(std::memory_order_relaxed));
}

KEL_API KEL_HOT_PATH void* outlet_int_single(void* o, t_object* single, t_atom_long v) {
    return send_single(static_cast<t_outlet*>(o), single, IntMsg{v});
}
KEL_API KEL_HOT_PATH void* outlet_float_single(void* o, t_object* single, double v) {
    return send_single(static_cast<t_outlet*>(o), single, FloatMsg{v});
}

KEL_API KEL_HOT_PATH void* outlet_bang(void* o) { return send(static_cast<t_outlet*>(o), BangMsg{}); }
KEL_API KEL_HOT_PATH void* outlet_int(void* o, t_atom_long v) { return send(static_cast<t_outlet*>(o), IntMsg{v}); }
KEL_API KEL_HOT_PATH void* outlet_float(void* o, double v) { return send(static_cast<t_outlet*>(o), FloatMsg{v}); }

static void* deliver_gimme(t_outlet* o, t_symbol* s, long ac, t_atom* av, bool as_list) {
    if (ac < 0 || (ac > 0 && !av)) ac = 0;
    return send(o, GimmeMsg{s, ac, av, as_list});
}

KEL_API void* outlet_list(void* o, t_symbol* s, short ac, t_atom* av) {
    (void)s;
    return deliver_gimme(static_cast<t_outlet*>(o), syms().list, ac, av, true);
}

KEL_API void* outlet_anything(void* o, t_symbol* s, short ac, t_atom* av) {
    if (!s) return nullptr;
    if (s == syms().list) return deliver_gimme(static_cast<t_outlet*>(o), s, ac, av, true);
    return deliver_gimme(static_cast<t_outlet*>(o), s, ac, av, false);
}

KEL_API void* outlet_anything_exact(void* o, t_symbol* s, short ac, t_atom* av) {
    if (!s) return nullptr;
    return deliver_gimme(static_cast<t_outlet*>(o), s, ac, av, false);
}

KEL_API void* outlet_atoms(void* o, short ac, t_atom* av) {
    if (ac <= 0 || !av) return outlet_bang(o);
    if (ac == 1 && av[0].a_type == A_LONG) return outlet_int(o, av[0].a_w.w_long);
    if (ac == 1 && av[0].a_type == A_FLOAT) return outlet_float(o, av[0].a_w.w_float);
    if (av[0].a_type == A_LONG || av[0].a_type == A_FLOAT) return outlet_list(o, syms().list, ac, av);
    if (av[0].a_type == A_SYM && av[0].a_w.w_sym) return outlet_anything(o, av[0].a_w.w_sym, short(ac - 1), av + 1);
    return nullptr;
}

KEL_API void* outlet_atom(void* o, const t_atom* a) {
    if (!o || !a) return nullptr;
    switch (a->a_type) {
    case A_LONG: return outlet_int(o, a->a_w.w_long);
    case A_FLOAT: return outlet_float(o, a->a_w.w_float);
    case A_SYM: return a->a_w.w_sym ? outlet_anything(o, a->a_w.w_sym, 0, nullptr) : nullptr;
    default: return nullptr;
    }
}

namespace {
t_object* receiver_of(void* target) {
    static t_symbol* const inlet = gensym("inlet");
    static t_symbol* const proxy = gensym("proxy");
    t_symbol* cls = object_classname(target);
    if (cls == inlet || cls == proxy) return inlet_getowner(target);
    return static_cast<t_object*>(target);
}
} // namespace

KEL_API void substmess(void* target, void** subst, t_symbol* s, long ac, t_atom* av) {
    if (!target || !s) return;
    t_object* obj = receiver_of(target);
    long n = obj ? outlet_count(obj) : 0;
    long given = 0;
    while (subst && subst[given]) given++;
    if (n > given) n = given;
    std::vector<std::vector<void*>> saved((size_t)n), added((size_t)n);
    for (long i = 0; i < n; ++i) {
        void* o = outlet_nth(obj, i);
        for (long k = 0, c = outlet_connectioncount(o); k < c; ++k) saved[(size_t)i].push_back(outlet_connection_target(o, k));
        for (void* t : saved[(size_t)i]) outlet_rm(o, t);
        for (long k = 0, c = outlet_connectioncount(subst[i]); k < c; ++k) {
            void* t = outlet_connection_target(subst[i], k);
            if (outlet_add(o, t) == 0) added[(size_t)i].push_back(t);
        }
    }
    typedmess(static_cast<t_object*>(target), s, (short)ac, av);
    for (long i = 0; i < n; ++i) {
        void* o = outlet_nth(obj, i);
        if (!o) continue;   // the receiver may have changed its outlets
        for (void* t : added[(size_t)i]) outlet_rm(o, t);
        for (void* t : saved[(size_t)i]) outlet_add(o, t);
    }
}

KEL_API void outlet_substmess(void* outlet, void** subst, t_symbol* s, long ac, t_atom* av) {
    if (!outlet) return;
    // The receivers as they are now: a delivery may change the outlet's connections.
    std::vector<void*> targets;
    for (long k = 0, c = outlet_connectioncount(outlet); k < c; ++k) targets.push_back(outlet_connection_target(outlet, k));
    for (void* t : targets) substmess(t, subst, s, ac, av);
}

KEL_API void outlet_fanmess(void* outlet, void** subst, t_symbol* s, long ac, t_atom* av) {
    outlet_substmess(outlet, subst, s, ac, av);
}

// ---- receivers of kernel kinds: typed inlets, proxies, outlets as targets ----

namespace {

t_inlet* as_inlet(t_object* x) { return reinterpret_cast<t_inlet*>(x); }

// Proxy: the owner's own methods, with the inlet number visible to proxy_getinlet.
struct InletScope;
thread_local InletScope* tls_scope_top KEL_TLS = nullptr;

struct InletScope {
    t_object* owner;
    t_object* prev_owner;
    long prev_num;
    long* stuff;
    long prev_stuff;
    InletScope* prev_scope;
    explicit InletScope(t_inlet* p)
        : owner(p->i_owner), prev_owner(tls_cur_owner), prev_num(tls_cur_inlet), stuff(p->i_stuffloc), prev_stuff(0),
          prev_scope(tls_scope_top) {
        tls_scope_top = this;
        tls_cur_owner = owner;
        refresh_fast();
        tls_cur_inlet = p->i_num;
        if (stuff) {
            prev_stuff = *stuff;
            *stuff = p->i_num;
        }
    }
    ~InletScope() {
        tls_scope_top = prev_scope;
        tls_cur_owner = prev_owner;
        refresh_fast();
        tls_cur_inlet = prev_num;
        if (stuff) *stuff = prev_stuff;  // cleared when the owner went meanwhile
    }
};

const DispatchVec* vt_of(t_object* x) { return &class_of(x)->c_vt; }

template <class Call> void* through_proxy(t_object* x, Call call) {
    t_inlet* p = as_inlet(x);
    if (!is_live(p->i_owner)) return nullptr;
    InletScope sc(p);
    return call(p->i_owner, vt_of(p->i_owner));
}

void* proxy_bang(t_object* x) {
    return through_proxy(x, [](t_object* o, const DispatchVec* v) { return v->bang.load()(o); });
}
void* proxy_int(t_object* x, t_atom_long n) {
    return through_proxy(x, [n](t_object* o, const DispatchVec* v) { return v->int_.load()(o, n); });
}
void* proxy_float(t_object* x, double f) {
    return through_proxy(x, [f](t_object* o, const DispatchVec* v) { return v->float_.load()(o, f); });
}
void* proxy_list(t_object* x, t_symbol* s, long ac, t_atom* av) {
    return through_proxy(x, [=](t_object* o, const DispatchVec* v) { return v->list.load()(o, s, ac, av); });
}
void* proxy_anything(t_object* x, t_symbol* s, long ac, t_atom* av) {
    return through_proxy(x, [=](t_object* o, const DispatchVec*) { return deliver_typed(o, s, ac, av); });
}

// Typed inlets by the class they send to, so that a method added or replaced in
// that class reaches them without a lookup per message.
std::mutex g_inlet_track_lock;

void inlet_track(t_inlet* in) {
    t_class* c = class_of(in->i_dest);
    std::lock_guard<std::mutex> g(g_inlet_track_lock);
    // Read-modify-writes of the one count are totally ordered: inlets_method_changed's
    // either comes first (and this look-up sees its table store) or sees this inlet.
    c->c_ninlets.fetch_add(1, std::memory_order_acq_rel);
    // Looked up under the lock: a change published meanwhile is either seen here
    // or applied to this inlet by inlets_method_changed afterwards.
    in->i_entry.store(class_lookup(c, in->i_sel), std::memory_order_release);
    in->i_cls = c;
    in->i_slot = (uint32_t)c->c_inlets.size();
    c->c_inlets.push_back(in);
}

void inlet_untrack(t_inlet* in) {
    std::lock_guard<std::mutex> g(g_inlet_track_lock);
    t_class* c = in->i_cls;
    if (!c) return;
    // Order does not matter: the last one takes the freed place.
    auto& v = c->c_inlets;
    t_inlet* last = v.back();
    v[in->i_slot] = last;
    last->i_slot = in->i_slot;
    v.pop_back();
    c->c_ninlets.fetch_sub(1, std::memory_order_relaxed);
    in->i_cls = nullptr;
    in->i_entry.store(nullptr, std::memory_order_release);
}

// Typed inlet: a message of its type goes to the receiver as the inlet's selector.
void* inlet_refuse(t_inlet* in, t_symbol* s) {
    object_error(in->i_owner && is_live(in->i_owner) ? in->i_owner : nullptr, "inlet: %s: wrong message or type %s",
                 in->i_type ? in->i_type->s_name : "", s ? s->s_name : "");
    return nullptr;
}

KEL_HOT_PATH void* inlet_send(t_inlet* in, t_symbol* s, long ac, t_atom* av) {
    t_object* d = in->i_dest;
    if (!d || !is_live(d)) return nullptr;
    if (!in->i_type) {
        // Untyped: every message passes on unchanged.
        const DispatchVec* v = vt_of(d);
        const Syms& y = syms();
        if (s == y.bang && ac == 0) return v->bang.load()(d);
        if (s == y.int_ && ac == 1 && av[0].a_type == A_LONG) return v->int_.load()(d, av[0].a_w.w_long);
        if (s == y.float_ && ac == 1 && av[0].a_type == A_FLOAT) return v->float_.load()(d, av[0].a_w.w_float);
        if (s == y.list) return v->list.load()(d, s, ac, av);
        return v->anything.load()(d, s, ac, av);
    }
    if (s != in->i_type) {
        const Syms& y = syms();
        bool num_in = (in->i_type == y.int_ || in->i_type == y.float_) && (s == y.int_ || s == y.float_);
        if (!num_in) return inlet_refuse(in, s);
    }
    // Instance methods come first and are not followed by the inlet's entry.
    t_class* c = class_of(d);
    MethodEntry* e = KEL_LIKELY(c == in->i_cls && !c->c_instancemethods.load(std::memory_order_relaxed))
                         ? in->i_entry.load(std::memory_order_acquire)
                         : object_lookup(d, in->i_sel);
    if (!e) return nullptr;  // reported once when the inlet was made
    // One number into a method of one number of that kind: call it as the dispatch vectors do.
    if (e->mode == CALL_TYPED && e->nkinds == 1 && ac == 1) {
        short k = e->kinds[0];
        if (av[0].a_type == A_LONG && (k == A_LONG || k == A_DEFLONG))
            return reinterpret_cast<f_int>(e->fn)(d, av[0].a_w.w_long);
        if (av[0].a_type == A_FLOAT && (k == A_FLOAT || k == A_DEFFLOAT))
            return reinterpret_cast<f_float>(e->fn)(d, av[0].a_w.w_float);
    }
    return call_typed(d, e, in->i_sel, ac, av, nullptr, true, nullptr);
}

KEL_HOT_PATH void* inlet_bang(t_object* x) { return inlet_send(as_inlet(x), syms().bang, 0, nullptr); }
KEL_HOT_PATH void* inlet_int(t_object* x, t_atom_long v) {
    t_atom a;
    a.a_type = A_LONG;
    a.a_w.w_long = v;
    return inlet_send(as_inlet(x), syms().int_, 1, &a);
}
KEL_HOT_PATH void* inlet_float(t_object* x, double v) {
    t_atom a;
    a.a_type = A_FLOAT;
    a.a_w.w_float = v;
    return inlet_send(as_inlet(x), syms().float_, 1, &a);
}
void* inlet_list(t_object* x, t_symbol*, long ac, t_atom* av) { return inlet_send(as_inlet(x), syms().list, ac, av); }
void* inlet_anything(t_object* x, t_symbol* s, long ac, t_atom* av) { return inlet_send(as_inlet(x), s, ac, av); }

// An outlet as a receiver passes every message on.
void* outl_bang(t_object* x) { return outlet_bang(x); }
void* outl_int(t_object* x, t_atom_long v) { return outlet_int(x, v); }
void* outl_float(t_object* x, double v) { return outlet_float(x, v); }
void* outl_list(t_object* x, t_symbol* s, long ac, t_atom* av) { return outlet_list(x, s, short(ac), av); }
void* outl_anything(t_object* x, t_symbol* s, long ac, t_atom* av) {
    const Syms& y = syms();
    if (s == y.bang && ac == 0) return outlet_bang(x);
    if (s == y.int_ && ac == 1 && av[0].a_type == A_LONG) return outlet_int(x, av[0].a_w.w_long);
    if (s == y.float_ && ac == 1 && av[0].a_type == A_FLOAT) return outlet_float(x, av[0].a_w.w_float);
    return outlet_anything(x, s, short(ac), av);
}

void unlink_inlet(t_inlet* in) {
    t_object* owner = in->i_owner;
    if (!owner) return;
    t_inlet** pp = &owner->o_inlet;
    while (*pp && *pp != in) pp = &(*pp)->i_next;
    if (*pp) *pp = in->i_next;
    in->i_owner = nullptr;
    in->i_next = nullptr;
}

void inlet_free_routine(t_object* x) {
    inlet_untrack(as_inlet(x));
    unlink_inlet(as_inlet(x));
}

void outlet_free_routine(t_object* x) {
    auto* o = reinterpret_cast<t_outlet*>(x);
    if (t_object* owner = o->o_owner) {
        t_outlet** pp = &owner->o_outlet;
        while (*pp && *pp != o) pp = &(*pp)->o_next;
        if (*pp) *pp = o->o_next;
        o->o_owner = nullptr;
    }
    std::lock_guard<std::mutex> g(g_conn_lock);
    ConnArray* cur = o->o_conns.load(std::memory_order_relaxed);
    // A delivery still walking one of these arrays stops here: once the outlet is
    // gone nothing marks its receivers when they are freed.
    auto stop = [](ConnArray* a) {
        for (uint32_t i = 0; i < a->n; ++i) flags_ref(a->c[i]).fetch_or(CONN_REMOVED);
    };
    std::vector<ConnArray*>* retired = retired_of(o);
    if (retired)
        for (ConnArray* a : *retired) stop(a);
    if (cur) {
        stop(cur);
        for (uint32_t i = 0; i < cur->n; ++i) index_remove(cur->c[i].target, o);
        publish(o, nullptr);
    }
    if (retired) {
        for (Retired& r : *g_retired)
            if (r.owner == o) r.owner = nullptr;
        g_retired_of->erase(o);
    }
    if (o->o_slot) __atomic_store_n(o->o_slot, nullptr, __ATOMIC_RELEASE);
    o->o_slot = nullptr;
    retire(cur, nullptr);
    delete o->o_cache.exchange(nullptr);
    o->~outlet();
}

t_class* fixed_class(const char* name, long size, method mfree, f_bang b, f_int i, f_float f, f_gimme l, f_gimme a) {
    t_class* c = make_kernel_class(name, size, mfree);
    c->c_fixedvt = true;
    c->c_vt.bang.store(b);
    c->c_vt.int_.store(i);
    c->c_vt.float_.store(f);
    c->c_vt.list.store(l);
    c->c_vt.anything.store(a);
    return c;
}

} // namespace


namespace kel {

void inout_init() {
    if (g_outlet_class) return;
    g_inlet_class = fixed_class("inlet", sizeof(t_inlet), (method)inlet_free_routine, inlet_bang, inlet_int, inlet_float,
                                inlet_list, inlet_anything);
    g_proxy_class = fixed_class("proxy", sizeof(t_inlet), (method)inlet_free_routine, proxy_bang, proxy_int, proxy_float,
                                proxy_list, proxy_anything);
    g_outlet_class = fixed_class("outlet", sizeof(t_outlet), (method)outlet_free_routine, outl_bang, outl_int, outl_float,
                                 outl_list, outl_anything);
}

// An owner freed by a message that came in through one of its proxies: the
// proxy deliveries still open on this thread must not write into it afterwards.
void inlet_scopes_forget(t_object* x) {
    for (InletScope* sc = tls_scope_top; sc; sc = sc->prev_scope)
        if (sc->owner == x) sc->stuff = nullptr;
}

void inlets_method_changed(t_class* c, const t_symbol* sel) {
    // A class no typed inlet sends to (every class while start-up makes them) skips the lock.
    // A read-modify-write, not a load, pairs with inlet_track's: the method's table store is
    // seen by its look-up, or its count here (fences would do, but the thread checker
    // cannot follow them).
    if (!c->c_ninlets.fetch_add(0, std::memory_order_acq_rel)) return;
    std::lock_guard<std::mutex> g(g_inlet_track_lock);
    for (t_inlet* in : c->c_inlets)
        if (in->i_sel == sel) in->i_entry.store(class_lookup(c, sel), std::memory_order_release);
}

void inout_free_all(t_object* x) {
    t_class* c = class_of(x);
    if (c == g_outlet_class || c == g_inlet_class || c == g_proxy_class) return;
    while (t_inlet* in = x->o_inlet) {
        unlink_inlet(in);
        object_free(in);
    }
    while (t_outlet* o = x->o_outlet) object_free(o);
}

} // namespace kel

// ---- inlets and proxies ----

static t_inlet* new_inlet(t_class* c) {
    auto* x = static_cast<t_object*>(object_alloc(c));
    if (!x) return nullptr;
    t_object head = *x;
    auto* in = new (x) t_inlet;
    in->i_ob = head;
    return in;
}

static void link_front(t_object* owner, t_inlet* in) {
    in->i_owner = owner;
    in->i_next = owner->o_inlet;
    owner->o_inlet = in;
}

static void link_back(t_object* owner, t_inlet* in) {
    in->i_owner = owner;
    t_inlet** pp = &owner->o_inlet;
    while (*pp) pp = &(*pp)->i_next;
    *pp = in;
}

KEL_API void* inlet4(void* owner, void* dest, const char* type, const char* sel) {
    if (!g_inlet_class || (owner && !is_live(owner))) return nullptr;
    t_inlet* in = new_inlet(g_inlet_class);
    if (!in) return nullptr;
    in->i_dest = static_cast<t_object*>(dest);
    in->i_type = type && type[0] ? gensym(type) : nullptr;
    in->i_sel = sel && sel[0] ? gensym(sel) : in->i_type;
    if (in->i_type && in->i_dest && is_live(in->i_dest)) {
        in->i_fn = getfn(in->i_dest, in->i_sel);
        inlet_track(in);
    }
    if (owner) link_front(static_cast<t_object*>(owner), in);
    return in;
}

KEL_API void* inlet_new(void* x, const char* msg) { return inlet4(x, x, msg, msg); }

static void* numbered_inlet(void* x, short n, bool is_float) {
    if (n < 1 || n > 9) {
        object_error(is_live(x) ? static_cast<t_object*>(x) : nullptr, "- external object error:");
        object_error(is_live(x) ? static_cast<t_object*>(x) : nullptr, "inlet %ld out of range", long(n));
        return nullptr;
    }
    const t_symbol* sel = is_float ? syms().ft[n] : syms().in[n];
    return inlet4(x, x, is_float ? "float" : "int", sel->s_name);
}

KEL_API void* intin(void* x, short n) { return numbered_inlet(x, n, false); }
KEL_API void* floatin(void* x, short n) { return numbered_inlet(x, n, true); }

KEL_API void* inlet_append(void* x, void* owner, void* unused1, void* unused2) {
    (void)unused1;
    (void)unused2;
    if (!is_live(x) || !g_inlet_class) return nullptr;
    t_inlet* in = new_inlet(g_inlet_class);
    if (!in) return nullptr;
    in->i_dest = static_cast<t_object*>(owner ? owner : x);
    link_back(static_cast<t_object*>(x), in);
    return in;
}

KEL_API long inlet_count(void* x) {
    if (!is_live(x)) return 0;
    long n = 1;
    for (t_inlet* in = static_cast<t_object*>(x)->o_inlet; in; in = in->i_next) ++n;
    return n;
}

KEL_API void* inlet_nth(void* x, long n) {
    if (!is_live(x) || n < 0) return nullptr;
    if (n == 0) return x;
    t_inlet* in = static_cast<t_object*>(x)->o_inlet;
    while (in && --n > 0) in = in->i_next;
    return in;
}

KEL_API void inlet_delete(void* in) {
    if (is_live(in) && (class_of(in) == g_inlet_class || class_of(in) == g_proxy_class)) object_free(in);
}

KEL_API void inlet_to(void* in, void* dest) {
    if (!is_live(in) || class_of(in) != g_inlet_class) return;
    auto* i = static_cast<t_inlet*>(in);
    inlet_untrack(i);
    i->i_dest = static_cast<t_object*>(dest);
    i->i_type = nullptr;
    i->i_sel = nullptr;
    i->i_fn = nullptr;
}

KEL_API void inlet_setx(void* in, short x) {
    if (is_live(in)) static_cast<t_inlet*>(in)->i_x = x;
}
KEL_API short inlet_getx(void* in) { return is_live(in) ? static_cast<t_inlet*>(in)->i_x : 0; }
KEL_API t_object* inlet_getowner(void* in) { return is_live(in) ? static_cast<t_inlet*>(in)->i_owner : nullptr; }

static t_inlet* make_proxy(t_object* owner, long id, long* stuffloc) {
    t_inlet* p = new_inlet(g_proxy_class);
    if (!p) return nullptr;
    p->i_kind = INLET_PROXY;
    p->i_dest = owner;
    p->i_num = id;
    p->i_stuffloc = stuffloc;
    return p;
}

KEL_API void* proxy_new(void* owner, long id, long* stuffloc) {
    if (!is_live(owner) || !g_proxy_class) return nullptr;
    t_inlet* p = make_proxy(static_cast<t_object*>(owner), id, stuffloc);
    if (p) link_front(static_cast<t_object*>(owner), p);
    return p;
}

KEL_API void* proxy_append(void* owner, long* stuffloc) {
    if (!is_live(owner) || !g_proxy_class) return nullptr;
    long next = 0;
    for (t_inlet* in = static_cast<t_object*>(owner)->o_inlet; in; in = in->i_next)
        if (in->i_kind == INLET_PROXY && in->i_num > next) next = in->i_num;
    t_inlet* p = make_proxy(static_cast<t_object*>(owner), next + 1, stuffloc);
    if (p) link_back(static_cast<t_object*>(owner), p);
    return p;
}

KEL_API void proxy_delete(void* proxy) { inlet_delete(proxy); }

KEL_API long proxy_getinlet(t_object* master) {
    return master && master == tls_cur_owner ? tls_cur_inlet : 0;
}

KEL_API long proxy_getinletnum(void* proxy) {
    return is_live(proxy) && class_of(proxy) == g_proxy_class ? static_cast<t_inlet*>(proxy)->i_num : -1;
}

KEL_API void proxy_initclass(void) { inout_init(); }

// ---- outlets ----

static t_outlet* new_outlet(t_object* owner, const char* type) {
    if (!g_outlet_class || !is_live(owner)) return nullptr;
    auto* x = static_cast<t_object*>(object_alloc(g_outlet_class));
    if (!x) return nullptr;
    t_object head = *x;
    auto* o = new (x) t_outlet;
    o->o_ob = head;
    o->o_owner = owner;
    o->o_type = type && type[0] ? gensym(type) : nullptr;
    return o;
}

KEL_API void* outlet_new(void* x, const char* type) {
    t_outlet* o = new_outlet(static_cast<t_object*>(x), type);
    if (!o) return nullptr;
    auto* owner = static_cast<t_object*>(x);
    o->o_next = owner->o_outlet;  // each new outlet becomes the leftmost
    owner->o_outlet = o;
    return o;
}

KEL_API void* bangout(void* x) { return outlet_new(x, "bang"); }
KEL_API void* intout(void* x) { return outlet_new(x, "int"); }
KEL_API void* floatout(void* x) { return outlet_new(x, "float"); }
KEL_API void* listout(void* x) { return outlet_new(x, "list"); }

KEL_API void* outlet_append(void* x, t_symbol* type, void* unused) {
    (void)unused;
    t_outlet* o = new_outlet(static_cast<t_object*>(x), type ? type->s_name : nullptr);
    if (!o) return nullptr;
    t_outlet** pp = &static_cast<t_object*>(x)->o_outlet;
    while (*pp) pp = &(*pp)->o_next;
    *pp = o;
    return o;
}

KEL_API void outlet_delete(void* o) {
    if (is_live(o) && class_of(o) == g_outlet_class) object_free(o);
}

KEL_API void* outlet_nth(void* x, long n) {
    if (!is_live(x) || n < 0) return nullptr;
    t_outlet* o = static_cast<t_object*>(x)->o_outlet;
    while (o && n-- > 0) o = o->o_next;
    return o;
}

KEL_API long outlet_count(void* x) {
    if (!is_live(x)) return 0;
    long n = 0;
    for (t_outlet* o = static_cast<t_object*>(x)->o_outlet; o; o = o->o_next) ++n;
    return n;
}

KEL_API long outlet_ordinal(void* ov) {
    auto* o = static_cast<t_outlet*>(ov);
    if (!is_live(o) || !o->o_owner) return 0;
    long n = 0;
    for (t_outlet* p = o->o_owner->o_outlet; p && p != o; p = p->o_next) ++n;
    return n;
}

KEL_API t_symbol* outlet_gettype(void* o) { return is_live(o) ? static_cast<t_outlet*>(o)->o_type : nullptr; }
KEL_API t_object* outlet_getowner(void* o) { return is_live(o) ? static_cast<t_outlet*>(o)->o_owner : nullptr; }

static bool is_outlet(void* o) { return is_live(o) && class_of(o) == g_outlet_class; }

// A typed inlet refuses every message but its own type (numbers convert), so a
// typed outlet may only feed it with that type; an untyped outlet may send anything.
static bool type_fits(const t_outlet* o, const t_object* target) {
    if (!o->o_type || class_of(target) != g_inlet_class) return true;
    const t_symbol* want = reinterpret_cast<const t_inlet*>(target)->i_type;
    if (!want || want == o->o_type) return true;
    const Syms& y = syms();
    auto numeric = [&y](const t_symbol* s) { return s == y.int_ || s == y.float_; };
    return numeric(want) && numeric(o->o_type);
}

KEL_API long outlet_canadd(void* ov, void* target) {
    if (!is_outlet(ov) || !is_live(target) || target == ov) return 0;
    auto* o = static_cast<t_outlet*>(ov);
    if (!type_fits(o, static_cast<t_object*>(target))) return 0;
    ConnArray* a = o->o_conns.load(std::memory_order_acquire);
    if (a)
        for (uint32_t i = 0; i < a->n; ++i)
            if (a->c[i].target == target) return 0;  // one cord per pair
    return 1;
}

KEL_API long outlet_add(void* ov, void* target) {
    if (!outlet_canadd(ov, target)) return 1;
    auto* o = static_cast<t_outlet*>(ov);
    const t_kel_hooks* h = kel_hooks();
    if (h->critical_enter) h->critical_enter(o->o_owner);
    {
        std::lock_guard<std::mutex> g(g_conn_lock);
        ConnArray* cur = o->o_conns.load(std::memory_order_relaxed);
        uint32_t n = cur ? cur->n : 0;
        ConnArray* next = new_array(n + 1);
        for (uint32_t i = 0; i < n; ++i) {
            next->c[i] = cur->c[i];
            next->c[i].flags = cur->c[i].flags & ~CONN_REMOVED;
        }
        auto* t = static_cast<t_object*>(target);
        next->c[n] = Conn{t, &class_of(t)->c_vt, 0, 0, nullptr};
        publish(o, next);
        retire(cur, o);
        index_add(t, o);
    }
    if (h->critical_exit) h->critical_exit(o->o_owner);
    return 0;
}

KEL_API long outlet_rm(void* ov, void* target) {
    if (!is_outlet(ov) || !target) return -1;
    auto* o = static_cast<t_outlet*>(ov);
    const t_kel_hooks* h = kel_hooks();
    if (h->critical_enter) h->critical_enter(o->o_owner);
    bool removed;
    {
        std::lock_guard<std::mutex> g(g_conn_lock);
        removed = remove_conn(o, static_cast<t_object*>(target), false);
    }
    if (h->critical_exit) h->critical_exit(o->o_owner);
    return removed ? 0 : -1;
}

KEL_API long outlet_getorder(void* ov, void* target) {
    if (!is_outlet(ov)) return -1;
    ConnArray* a = static_cast<t_outlet*>(ov)->o_conns.load(std::memory_order_acquire);
    if (a)
        for (uint32_t i = 0; i < a->n; ++i)
            if (a->c[i].target == target) return long(i);
    return -1;
}

KEL_API long outlet_hasmultipleconnections(void* ov) {
    if (!is_outlet(ov)) return 0;
    ConnArray* a = static_cast<t_outlet*>(ov)->o_conns.load(std::memory_order_acquire);
    return a && a->n > 1 ? 1 : 0;
}

KEL_API long outlet_connected(void* ov, void* obj) {
    if (!is_outlet(ov) || !obj) return 0;
    ConnArray* a = static_cast<t_outlet*>(ov)->o_conns.load(std::memory_order_acquire);
    if (!a) return 0;
    for (uint32_t i = 0; i < a->n; ++i) {
        t_object* t = a->c[i].target;
        if (t == obj) return 1;
        t_class* c = class_of(t);
        if ((c == g_proxy_class || c == g_inlet_class) && reinterpret_cast<t_inlet*>(t)->i_owner == obj) return 1;
    }
    return 0;
}

KEL_API long outlet_get(void* ov) {
    if (!is_outlet(ov)) return 0;
    ConnArray* a = static_cast<t_outlet*>(ov)->o_conns.load(std::memory_order_acquire);
    return a && a->n > 0 ? 1 : 0;
}

KEL_API long outlet_connectioncount(void* ov) {
    if (!is_outlet(ov)) return 0;
    ConnArray* a = static_cast<t_outlet*>(ov)->o_conns.load(std::memory_order_acquire);
    return a ? long(a->n) : 0;
}

KEL_API void* outlet_connection_target(void* ov, long n) {
    if (!is_outlet(ov) || n < 0) return nullptr;
    ConnArray* a = static_cast<t_outlet*>(ov)->o_conns.load(std::memory_order_acquire);
    return a && n < long(a->n) ? a->c[n].target : nullptr;
}

KEL_API void outlet_enable(void* ov, long flag) {
    if (!is_outlet(ov)) return;
    auto* o = static_cast<t_outlet*>(ov);
    std::lock_guard<std::mutex> g(g_conn_lock);
    o->o_disabled.store(flag ? 0 : 1);
    publish(o, o->o_conns.load(std::memory_order_relaxed));
}

KEL_API void outlet_notify(void* ov) {
    if (is_outlet(ov) && kel_hooks()->outlet_changed) kel_hooks()->outlet_changed(static_cast<t_outlet*>(ov));
}

KEL_API long outlet_sortconnections(void* ov, t_outlet_compare compare, void* ctx) {
    if (!is_outlet(ov) || !compare) return KEL_ERR_NULLPTR;
    auto* o = static_cast<t_outlet*>(ov);
    std::lock_guard<std::mutex> g(g_conn_lock);
    ConnArray* cur = o->o_conns.load(std::memory_order_relaxed);
    if (!cur || cur->n < 2) return KEL_ERR_NONE;
    std::vector<Conn> v(cur->c, cur->c + cur->n);
    std::stable_sort(v.begin(), v.end(), [&](const Conn& a, const Conn& b) { return compare(a.target, b.target, ctx) < 0; });
    ConnArray* next = new_array(cur->n);
    for (uint32_t i = 0; i < cur->n; ++i) {
        next->c[i] = v[i];
        next->c[i].flags = v[i].flags & ~CONN_REMOVED;
    }
    publish(o, next);
    retire(cur, o);
    return KEL_ERR_NONE;
}

KEL_API long outlet_setconnflags(void* ov, void* target, long flags, t_object* monitor) {
    if (!is_outlet(ov)) return KEL_ERR_NULLPTR;
    auto* o = static_cast<t_outlet*>(ov);
    std::lock_guard<std::mutex> g(g_conn_lock);
    ConnArray* cur = o->o_conns.load(std::memory_order_relaxed);
    if (!cur) return KEL_ERR_GENERIC;
    for (uint32_t i = 0; i < cur->n; ++i)
        if (cur->c[i].target == target) {
            ConnArray* next = new_array(cur->n);
            for (uint32_t j = 0; j < cur->n; ++j) next->c[j] = cur->c[j];
            next->c[i].flags = uint32_t(flags) & (CONN_MONITOR | CONN_BREAK);
            next->c[i].monitor = monitor;
            publish(o, next);
            retire(cur, o);
            return KEL_ERR_NONE;
        }
    return KEL_ERR_GENERIC;
}

// An inlet object of a higher floor (a subpatcher's port) names the object it belongs to
// through its "portowner" method; any other target is itself.
static t_object* port_owner(t_object* t) {
    static t_symbol* const owner = gensym("portowner");
    if (!t || !is_live(t)) return t;
    method m = zgetfn(t, owner);
    return m ? reinterpret_cast<t_object* (*)(t_object*)>(m)(t) : t;
}

KEL_API void* outlet_msg(void* ov, t_symbol* classname, t_symbol* s, short ac, t_atom* av) {
    if (!is_outlet(ov) || !s) return nullptr;
    DeliveryScope scope;
    ConnArray* a = static_cast<t_outlet*>(ov)->o_conns.load(std::memory_order_acquire);
    if (!a) return nullptr;
    for (uint32_t i = 0; i < a->n; ++i) {
        if (flags_ref(a->c[i]).load(std::memory_order_relaxed) & CONN_REMOVED) continue;
        t_object* t = a->c[i].target;
        t_class* c = class_of(t);
        if (c == g_proxy_class || c == g_inlet_class) t = reinterpret_cast<t_inlet*>(t)->i_owner;
        else t = port_owner(t);
        if (t && is_live(t) && object_classname(t) == classname) typedmess(t, s, ac, av);
    }
    return reinterpret_cast<void*>(1);
}

KEL_API void outlet_thread_destroy(void) {
    thread_unregister();
    std::lock_guard<std::mutex> g(g_conn_lock);
    try_reclaim();
}

constinit std::atomic<long> g_kel_trace{0};
extern "C" {
__attribute__((visibility("default"))) char g_msg_debug_intraceloop = 0;
}

KEL_API void kel_set_trace(long on) {
    long was = g_kel_trace.exchange(on ? 1 : 0);
    if (was != (on ? 1 : 0)) g_debug_active.fetch_add(on ? 1 : -1);
    refresh_fast();
}

KEL_API void kel_set_stack_limit(void* lowest) {
    tls_stack_limit = reinterpret_cast<uintptr_t>(lowest);
    refresh_fast();
}

// ---- monitors and placed proxies ----

namespace {
// The connection of the outlet whose receiver is r: r itself, or an inlet r owns.
long find_receiver(ConnArray* a, t_object* r) {
    for (uint32_t i = 0; a && i < a->n; ++i) {
        t_object* t = a->c[i].target;
        if (t == r) return long(i);
        t_class* c = is_live(t) ? class_of(t) : nullptr;
        if ((c == g_inlet_class || c == g_proxy_class) && reinterpret_cast<t_inlet*>(t)->i_owner == r) return long(i);
    }
    return -1;
}

t_kel_err set_monitor(void* ov, t_object* receiver, t_symbol* selector, uint32_t flags, t_object* monitor) {
    if (!is_outlet(ov) || !receiver) return KEL_ERR_NULLPTR;
    // Monitors hear "monitor": the only selector a connection calls.
    if (selector && selector != syms().monitor) return KEL_ERR_GENERIC;
    auto* o = static_cast<t_outlet*>(ov);
    std::lock_guard<std::mutex> g(g_conn_lock);
    ConnArray* cur = o->o_conns.load(std::memory_order_relaxed);
    long i = find_receiver(cur, receiver);
    if (i < 0) return KEL_ERR_GENERIC;
    ConnArray* next = new_array(cur->n);
    for (uint32_t j = 0; j < cur->n; ++j) next->c[j] = cur->c[j];
    next->c[i].flags = flags;
    next->c[i].monitor = monitor;
    publish(o, next);
    retire(cur, o);
    return KEL_ERR_NONE;
}
} // namespace

KEL_API t_kel_err outlet_addmonitor(void* ov, t_object* monitor, t_object* receiver, t_symbol* selector, long flags) {
    if (!monitor) return KEL_ERR_NULLPTR;
    uint32_t f = CONN_MONITOR | (uint32_t(flags) & CONN_BREAK);
    return set_monitor(ov, receiver, selector, f, monitor);
}

KEL_API t_kel_err outlet_removemonitor(void* ov, t_object* receiver, t_symbol* selector, long flags) {
    return set_monitor(ov, receiver, selector, 0, nullptr);
}

KEL_API void* proxy_new_forinlet(void* owner, long index, long* stuffloc) {
    if (!is_live(owner) || !g_proxy_class || index < 1) return nullptr;
    t_inlet* p = make_proxy(static_cast<t_object*>(owner), index, stuffloc);
    if (!p) return nullptr;
    p->i_owner = static_cast<t_object*>(owner);
    t_inlet** pp = &static_cast<t_object*>(owner)->o_inlet;
    for (long i = 1; i < index && *pp; ++i) pp = &(*pp)->i_next;
    p->i_next = *pp;
    *pp = p;
    return p;
}

KEL_API long* proxy_getinletptr(void* proxy) {
    return is_live(proxy) && class_of(proxy) == g_proxy_class ? static_cast<t_inlet*>(proxy)->i_stuffloc : nullptr;
}

KEL_API void proxy_setinletptr(void* proxy, long* stuffloc) {
    if (is_live(proxy) && class_of(proxy) == g_proxy_class) static_cast<t_inlet*>(proxy)->i_stuffloc = stuffloc;
}

// ---- the outlet cache and event probes ----

// Keeping messages takes every send off the fast path, as tracing does.
KEL_API void outlet_cache_setenabled(long on) {
    if (g_outlet_caching.exchange(on ? 1 : 0) != (on ? 1 : 0)) g_debug_active.fetch_add(on ? 1 : -1);
    refresh_fast();
}

KEL_API long outlet_cache_getdata(void* outlet, t_symbol** sel, long* count, t_atom** atoms, t_atom_long* serial) {
    if (sel) *sel = nullptr;
    if (serial) *serial = 0;
    auto* o = static_cast<t_outlet*>(outlet);
    if (!is_live(o) || class_of(o) != g_outlet_class) {
        if (count) *count = 0;
        return 0;
    }
    OutletCache* c = cache_of(o, false);
    if (!c) {
        if (count) *count = 0;
        return g_outlet_caching.load(std::memory_order_relaxed);
    }
    std::lock_guard<std::mutex> g(c->lock);
    if (sel) *sel = c->sel;
    if (serial) *serial = c->serial;
    long n = (long)c->atoms.size();
    if (count && atoms) {
        if (*atoms) n = std::min(n, std::max(*count, 0L));
        else if (n > 0) *atoms = static_cast<t_atom*>(sysmem_newptr(sizeof(t_atom) * n));
        if (n > 0 && *atoms) std::copy(c->atoms.begin(), c->atoms.begin() + n, *atoms);
    }
    if (count) *count = n;
    return g_outlet_caching.load(std::memory_order_relaxed);
}

KEL_API void outlet_cache_setprobe(void* outlet, t_object* probe) {
    auto* o = static_cast<t_outlet*>(outlet);
    if (!is_live(o) || class_of(o) != g_outlet_class) return;
    OutletCache* c = cache_of(o, probe != nullptr);
    if (!c) return;
    std::lock_guard<std::mutex> g(c->lock);
    if (probe || c->probe) c->probe = probe;
}

KEL_API t_object* outlet_cache_getprobe(void* outlet) {
    auto* o = static_cast<t_outlet*>(outlet);
    if (!is_live(o) || class_of(o) != g_outlet_class) return nullptr;
    OutletCache* c = cache_of(o, false);
    if (!c) return nullptr;
    std::lock_guard<std::mutex> g(c->lock);
    return c->probe;
}
