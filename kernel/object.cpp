// Objects: allocation, creation by class name, freeing, cloning, values.
#include "kernel/kel_sanitizer.h"

#include <bit>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/mman.h>

#include "kernel/kernel_impl.h"
#include "kernel/object_alloc.h"
#include "kernel/kel_quietfree.h"

using namespace kel;

extern "C" {
__attribute__((visibility("default"))) t_object* g_kel_newest_object = nullptr;
__attribute__((visibility("default"))) t_object** g_kel_newest = &g_kel_newest_object;
}

namespace kel {
std::atomic<bool> g_ready{false};
std::atomic<long> g_freeing_depth{0};
void* obex_make(t_object* x);  // obex.cpp
long obex_retain(t_object* x, long delta);
}

KEL_API t_object* object_newest_get(void) { return g_kel_newest_object; }
KEL_API void object_newest_set(t_object* x) { g_kel_newest_object = x; }
KEL_API long within_freeobject(void) { return g_freeing_depth.load(); }

namespace {
// Set by class_super_construct while a superclass's constructor runs.
thread_local t_class* tls_alloc_from = nullptr;
thread_local t_class* tls_alloc_as = nullptr;
} // namespace

namespace kel {
void object_alloc_redirect(t_class* from, t_class* as, t_class** prev_from, t_class** prev_as) {
    if (prev_from) *prev_from = tls_alloc_from;
    if (prev_as) *prev_as = tls_alloc_as;
    tls_alloc_from = from;
    tls_alloc_as = as;
}
} // namespace kel

namespace {

// Box objects of at most one cache line come from one stretch of address space, a line
// each, handed out in order: boxes made one after another sit side by side, and a message
// along them touches one line a box (from the heap they came a box's other allocations
// apart, two lines each crowding a few cache sets). Freed lines are reused. Pages are
// only used as lines are; a stretch that cannot be had leaves every object to the heap.
constexpr bool kLinesOn = !KEL_UNDER_ASAN;   // the sanitizer watches heap objects
constexpr long kLine = 64;
constexpr size_t kLinesSpan = size_t(256) << 20;

struct Lines {
    std::mutex lock;
    std::atomic<char*> base{nullptr}, end{nullptr};
    char* next = nullptr;
    // Freed lines, oldest first, linked through the header's third word. One comes back
    // only behind a thousand others, so that a pointer kept to a freed object does not at
    // once name the next box made.
    char* oldest = nullptr;
    char* newest = nullptr;
    long waiting = 0;
};
constexpr long kLinesQuarantine = 1024;
Lines g_lines;
bool g_lines_failed = false;

bool from_lines(const void* p) {
    const char* c = static_cast<const char*>(p);
    return c >= g_lines.base.load(std::memory_order_acquire) && c < g_lines.end.load(std::memory_order_acquire);
}

void* line_alloc() {
    std::lock_guard<std::mutex> g(g_lines.lock);
    if (g_lines.waiting > kLinesQuarantine) {
        char* p = g_lines.oldest;
        std::memcpy(&g_lines.oldest, p + 2 * sizeof(void*), sizeof(char*));
        --g_lines.waiting;
        std::memset(p, 0, kLine);
        return p;
    }
    if (!g_lines.next) {
        if (g_lines_failed) return nullptr;
        void* m = mmap(nullptr, kLinesSpan, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (m == MAP_FAILED) {
            g_lines_failed = true;
            return nullptr;
        }
        g_lines.next = static_cast<char*>(m);
        g_lines.end.store(g_lines.next + kLinesSpan, std::memory_order_release);
        g_lines.base.store(g_lines.next, std::memory_order_release);
    }
    if (g_lines.next == g_lines.end.load(std::memory_order_relaxed)) return nullptr;
    char* p = g_lines.next;   // untouched pages read as zeros
    g_lines.next += kLine;
    return p;
}

// The first two words stay as object_free left them (no class, no mark): a stale pointer
// is not live.
void line_free(void* x) {
    char* p = static_cast<char*>(x);
    char* none = nullptr;
    std::memcpy(p + 2 * sizeof(void*), &none, sizeof(char*));
    std::lock_guard<std::mutex> g(g_lines.lock);
    if (g_lines.newest) std::memcpy(g_lines.newest + 2 * sizeof(void*), &p, sizeof(char*));
    else g_lines.oldest = p;
    g_lines.newest = p;
    ++g_lines.waiting;
}

// Runs: blocks of one aligned stretch of address space, each headed by the count of its
// live objects. While a run fills a block the count carries a bias, so that objects freed
// meanwhile cannot bring it to zero; the run settles it when it moves on. Released blocks
// are reused; past 128 MB of them their pages go back to the system.
constexpr bool kRunsOn = !KEL_UNDER_ASAN;
constexpr size_t kRunBlock = size_t(64) << 10;
constexpr size_t kRunsSpan = size_t(2) << 30;
constexpr long kRunBias = long(1) << 40;
constexpr long kRunLargest = 1024;   // larger objects are few: they come from the heap
constexpr long kRunsWarm = 2048;     // released blocks kept with their pages (128 MB)

struct RunBlock {
    std::atomic<long> live;
    RunBlock* next;   // while released
};
static_assert(sizeof(RunBlock) == 16, "objects start 16 bytes into a block");

struct Runs {
    std::mutex lock;
    std::atomic<char*> base{nullptr}, end{nullptr};
    char* fresh = nullptr;
    bool failed = false;
    RunBlock* warm = nullptr;   // released, pages kept
    RunBlock* cold = nullptr;   // released, pages given back
    long nwarm = 0;
    long inuse = 0;
};
Runs g_runs;

bool from_runs(const void* p) {
    const char* c = static_cast<const char*>(p);
    return c >= g_runs.base.load(std::memory_order_acquire) && c < g_runs.end.load(std::memory_order_acquire);
}

RunBlock* run_block_take() {
    std::lock_guard<std::mutex> g(g_runs.lock);
    RunBlock* b = nullptr;
    if ((b = g_runs.warm)) {
        g_runs.warm = b->next;
        --g_runs.nwarm;
    } else if ((b = g_runs.cold)) {
        g_runs.cold = b->next;
    } else {
        if (!g_runs.fresh) {
            if (g_runs.failed) return nullptr;
            void* m = mmap(nullptr, kRunsSpan + kRunBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                           -1, 0);
            if (m == MAP_FAILED) {
                g_runs.failed = true;
                return nullptr;
            }
            char* at = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(m) + kRunBlock - 1) & ~(uintptr_t)(kRunBlock - 1));
            g_runs.fresh = at;
            g_runs.end.store(at + kRunsSpan, std::memory_order_release);
            g_runs.base.store(at, std::memory_order_release);
        }
        if (g_runs.fresh == g_runs.end.load(std::memory_order_relaxed)) return nullptr;
        b = reinterpret_cast<RunBlock*>(g_runs.fresh);
        g_runs.fresh += kRunBlock;
    }
    b->live.store(kRunBias, std::memory_order_relaxed);
    ++g_runs.inuse;
    return b;
}

void run_block_give(RunBlock* b) {
    std::lock_guard<std::mutex> g(g_runs.lock);
    --g_runs.inuse;
    if (g_runs.nwarm < kRunsWarm) {
        b->next = g_runs.warm;
        g_runs.warm = b;
        ++g_runs.nwarm;
        return;
    }
    madvise(b, kRunBlock, MADV_DONTNEED);
    b->next = g_runs.cold;
    g_runs.cold = b;
}

void run_free(void* x) {
    auto* b = reinterpret_cast<RunBlock*>(reinterpret_cast<uintptr_t>(x) & ~(uintptr_t)(kRunBlock - 1));
    if (b->live.fetch_sub(1, std::memory_order_acq_rel) == 1) run_block_give(b);
}

} // namespace

void* kel_object_alloc_bytes(t_class* c, long size) { return kel_object_alloc_cleared(c, size, size); }

void* kel_object_alloc_cleared(t_class* c, long size, long clear) {
    if (!c) return nullptr;
    if (__builtin_expect(tls_alloc_from != nullptr, 0) && c == tls_alloc_from) {
        c = tls_alloc_as;
        tls_alloc_from = nullptr;   // the superclass's own further objects are its own
    }
    if (!g_ready.load(std::memory_order_acquire)) {
        error("trying to do this too early");
        return nullptr;
    }
    class_setup_over();   // what comes after another object is no longer surely the class's
    // Objects carry no block header: nothing asks an object's size, and a large
    // patcher holds tens of thousands of them.
    if (size < c->c_size) size = c->c_size;
    if (size < (long)sizeof(t_object)) size = (long)sizeof(t_object);
    if (clear < (long)sizeof(t_object) || clear > size || c->c_obexoffset) clear = size;
    t_object* x = nullptr;
    if (kLinesOn && size <= kLine && c->c_namespace == syms().box) x = static_cast<t_object*>(line_alloc());   // zeroed
    if (!x) {
        // malloc and a clear rather than calloc for small objects: glibc's calloc passes by
        // its per-thread cache, so every one would take the slow path.
        if (size <= 4096) {
            x = static_cast<t_object*>(std::malloc(size_t(size)));
            if (!x) return nullptr;
            std::memset(x, 0, size_t(clear));
        } else {
            x = static_cast<t_object*>(std::calloc(1, size_t(size)));
            if (!x) return nullptr;
        }
    }
    x->o_messlist = &c->c_ml;
    x->o_magic = KEL_MAGIC;
    if (!c->c_published.load(std::memory_order_relaxed)) c->c_published.store(true, std::memory_order_release);
    if (c->c_obexoffset) obex_make(x);
    // Classes that take part as parameters by value get their initial settings at once.
    if ((c->c_flags.load(std::memory_order_relaxed) & 0x40000L) && kel_hooks()->parameter_alloc)
        kel_hooks()->parameter_alloc(x);
    return x;
}

long kel_object_run_blocks() {
    std::lock_guard<std::mutex> g(g_runs.lock);
    return g_runs.inuse;
}

void kel_object_run_end(KelObjectRun* run) {
    if (!run || !run->block) return;
    auto* b = static_cast<RunBlock*>(run->block);
    long settle = run->made - kRunBias;
    if (b->live.fetch_add(settle, std::memory_order_acq_rel) + settle == 0) run_block_give(b);
    *run = KelObjectRun{};
}

void* kel_object_alloc_run(KelObjectRun* run, t_class* c, long size, long clear) {
    if (!kRunsOn || !run || !c || c->c_obexoffset || tls_alloc_from || (c->c_flags.load(std::memory_order_relaxed) & 0x40000L) ||
        !g_ready.load(std::memory_order_acquire))
        return kel_object_alloc_cleared(c, size, clear);
    if (size < c->c_size) size = c->c_size;
    if (size < (long)sizeof(t_object)) size = (long)sizeof(t_object);
    if (size > kRunLargest) return kel_object_alloc_cleared(c, size, clear);
    if (clear < (long)sizeof(t_object) || clear > size) clear = size;
    const size_t need = (size_t(size) + 15) & ~size_t(15);
    if (size_t(run->end - run->next) < need) {
        kel_object_run_end(run);
        RunBlock* b = run_block_take();
        if (!b) return kel_object_alloc_cleared(c, size, clear);
        run->block = b;
        run->next = reinterpret_cast<char*>(b) + sizeof(RunBlock);
        run->end = reinterpret_cast<char*>(b) + kRunBlock;
    }
    auto* x = reinterpret_cast<t_object*>(run->next);
    run->next += need;
    ++run->made;
    // The header's fields are set one by one; what else is to be cleared goes in whole 16-byte
    // steps (the block is 16-aligned and need covers them): a few stores, cheaper for these
    // sizes than the string instruction a memset becomes here.
    static_assert(sizeof(t_object) == 4 * sizeof(void*), "the four fields set below are the whole header");
    static_assert(sizeof(t_object) % 16 == 0);
    char* z = reinterpret_cast<char*>(x);
    for (size_t i = sizeof(t_object), n = (size_t(clear) + 15) & ~size_t(15); i < n; i += 16) {
        uint64_t zero[2] = {0, 0};
        std::memcpy(z + i, zero, sizeof zero);
    }
    x->o_inlet = nullptr;
    x->o_outlet = nullptr;
    x->o_messlist = &c->c_ml;
    x->o_magic = KEL_MAGIC;
    if (!c->c_published.load(std::memory_order_relaxed)) c->c_published.store(true, std::memory_order_release);
    return x;
}

KEL_API void* object_alloc(t_class* c) { return kel_object_alloc_bytes(c, c ? c->c_size : 0); }

static void* construct_typed(t_class* c, t_symbol* name, long ac, t_atom* av) {
    if (!c->c_new) return nullptr;
    if (ac < 0 || (ac > 0 && !av)) ac = 0;
    if (c->c_nnewkinds >= 1 && c->c_newkinds[0] == A_GIMME) {
        using F = void* (*)(t_symbol*, long, t_atom*);
        return reinterpret_cast<F>(c->c_new)(name, ac, av);
    }
    MethodEntry plan;
    plan.sel = name;
    plan.nkinds = uint8_t(c->c_nnewkinds);
    for (int i = 0; i < c->c_nnewkinds; ++i) {
        plan.kinds[i] = c->c_newkinds[i];
        if (c->c_newkinds[i] == A_CANT || c->c_newkinds[i] == A_GIMMEBACK) return nullptr;  // code only
    }
    plan_entry(&plan);
    t_atom_long w[kMaxMethodArgs] = {};
    if (plan_words(nullptr, &plan, name, ac, av, w, true) != 0) return nullptr;
    return ctor_shim_for(plan.nkinds, plan.dblmask)(c->c_new, nullptr, w);
}

static t_symbol* box_default(t_symbol* ns) { return ns && ns->s_name[0] ? ns : syms().box; }

KEL_API void* object_new_imp(void* name_space, void* classname, void* p1, void* p2, void* p3, void* p4, void* p5,
                             void* p6, void* p7, void* p8, void* p9, void* p10) {
    t_symbol* ns = box_default(static_cast<t_symbol*>(name_space));
    t_class* c = class_findbyname(ns, static_cast<t_symbol*>(classname));
    if (!c || !c->c_new) return nullptr;
    // The raw words go to the constructor in order, whatever its argument kinds.
    using F = void* (*)(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*);
    void* r = reinterpret_cast<F>(c->c_new)(p1, p2, p3, p4, p5, p6, p7, p8, p9, p10);
    if (r) g_kel_newest_object = static_cast<t_object*>(r);
    return r;
}

// Up to ten raw words follow the class name.
KEL_API __attribute__((no_sanitize_address)) void* object_new(t_symbol* name_space, t_symbol* classname, ...) {
    void* a[10];
    va_list ap;
    va_start(ap, classname);
    for (auto& w : a) w = va_arg(ap, void*);
    va_end(ap);
    return object_new_imp(name_space, classname, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
}

KEL_API void* object_new_typed(t_symbol* name_space, t_symbol* classname, long ac, t_atom* av) {
    if (!classname) return nullptr;
    t_class* c = class_findbyname(box_default(name_space), classname);
    if (!c) return nullptr;
    void* r = construct_typed(c, classname, ac, av);
    if (r) g_kel_newest_object = static_cast<t_object*>(r);
    return r;
}

KEL_API void* newinstance(t_symbol* classname, long ac, t_atom* av) {
    if (!classname) return nullptr;
    if (kel_hooks()->box_factory_new) {
        void* r = kel_hooks()->box_factory_new(classname, ac, av);
        if (r) g_kel_newest_object = static_cast<t_object*>(r);
        return r;
    }
    return object_new_typed(syms().box, classname, ac, av);
}

static_assert(offsetof(_class, c_ml) == 0, "an object's header points at its class (kel_object_of)");

KEL_API t_kel_err object_free(void* xv) {
    auto* x = static_cast<t_object*>(xv);
    if (!x) return KEL_ERR_NULLPTR;
    if (x->o_magic != KEL_MAGIC || !x->o_messlist) {
        error("freeobject: %lx: bad object", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(x)));
        return KEL_ERR_NULLPTR;
    }
    g_freeing_depth.fetch_add(1);
    t_class* c = class_of(x);
    // Each step is asked here whether it has anything to undo (nearly every object freed,
    // dictionaries and arrays, has nothing), so most cost a load rather than a call.
    if (c->c_registered.load(std::memory_order_relaxed))
        registry_object_freeing(x);  // "free" to attached clients, then unregistered
    if (c->c_targeted.load(std::memory_order_relaxed)) conns_forget_target(x);
    inlet_scopes_forget(x);
    if (c->c_free) reinterpret_cast<void (*)(t_object*)>(c->c_free)(x);
    for (t_class* s = c->c_super; s; s = s->c_super)
        if (s->c_free && s->c_free != c->c_free) reinterpret_cast<void (*)(t_object*)>(s->c_free)(x);
    const t_kel_hooks* h = kel_hooks();
    unsigned marks = obex_maybe(x) ? obex_purge_marks(x) : 0u;
    if (marks & OBEX_PURGE_CLOCKS) {
        if (h->sched_purgeclocks) h->sched_purgeclocks(x);
        marks = obex_purge_marks(x);   // as the clocks' purge left it
    }
    if ((marks & OBEX_PURGE_QELEMS) && h->sched_purgeqelems) h->sched_purgeqelems(x);
    if (h->sched_free_owned) h->sched_free_owned(x);
    if (h->attr_free_object) h->attr_free_object(x);
    // The extra table goes before the inlets and outlets: an outlet stored there as
    // owned (the usual "dumpout") is freed once, by the table, and unlinks itself.
    if (obex_maybe(x)) obex_free(x);
    if (x->o_inlet || x->o_outlet) inout_free_all(x);
    if (g_kel_newest_object == x) g_kel_newest_object = nullptr;
    // Last, so that whatever the free methods posted about the object is forgotten too.
    if (h->object_consolepurge) h->object_consolepurge(x);
    x->o_magic = 0;
    x->o_messlist = nullptr;
    if (from_lines(x)) line_free(x);
    else if (from_runs(x)) run_free(x);
    else std::free(x);
    g_freeing_depth.fetch_sub(1);
    return KEL_ERR_NONE;
}

KEL_API long object_freeisquiet(void* xv, long own_free) {
    auto* x = static_cast<t_object*>(xv);
    if (!x || x->o_magic != KEL_MAGIC || !x->o_messlist) return 0;
    t_class* c = class_of(x);
    if (!own_free)
        for (t_class* s = c; s; s = s->c_super)
            if (s->c_free) return 0;
    if (c->c_registered.load(std::memory_order_relaxed) && registry_object_involved(x)) return 0;
    return !obex_maybe(x) || obex_holds_nothing(x);
}

KEL_API void freeobject(t_object* x) { object_free(x); }

KEL_API void* object_retain(void* x) {
    if (!is_live(x)) return nullptr;
    obex_retain(static_cast<t_object*>(x), +1);
    return x;
}

KEL_API t_kel_err object_release(void* x) {
    if (!is_live(x)) return KEL_ERR_NULLPTR;
    if (obex_retain(static_cast<t_object*>(x), -1) <= 0) return object_free(x);
    return KEL_ERR_NONE;
}

KEL_API long object_valid(void* x) { return is_live(x) ? 1 : 0; }

KEL_API t_class* object_class(void* x) { return is_live(x) ? class_of(x) : nullptr; }

KEL_API t_symbol* object_classname(void* x) { return is_live(x) ? class_of(x)->c_sym : syms().empty; }

KEL_API long object_classname_compare(void* x, t_symbol* name) {
    if (!name) return 0;
    return object_classname(x) == name ? 1 : 0;
}

KEL_API t_symbol* object_namespace(void* x) {
    if (!is_live(x)) return syms().empty;
    t_symbol* ns = class_of(x)->c_namespace;
    return ns ? ns : syms().empty;
}

KEL_API void* object_clone_generic(void* xv) {
    auto* x = static_cast<t_object*>(xv);
    if (!is_live(x)) return nullptr;
    t_class* c = class_of(x);
    auto* y = static_cast<t_object*>(object_alloc(c));
    if (!y) return nullptr;
    void* keep_obex = nullptr;
    if (c->c_obexoffset) std::memcpy(&keep_obex, reinterpret_cast<char*>(y) + c->c_obexoffset, sizeof keep_obex);
    std::memcpy(reinterpret_cast<char*>(y) + sizeof(t_object), reinterpret_cast<char*>(x) + sizeof(t_object),
                size_t(c->c_size) - sizeof(t_object));
    // The copy has its own extra table; inlets and outlets are not shared.
    if (c->c_obexoffset) std::memcpy(reinterpret_cast<char*>(y) + c->c_obexoffset, &keep_obex, sizeof keep_obex);
    y->o_inlet = nullptr;
    y->o_outlet = nullptr;
    if (kel_hooks()->attr_clone) kel_hooks()->attr_clone(x, y);
    return y;
}

KEL_API void* object_clone(void* x) {
    if (!is_live(x)) return nullptr;
    method m = zgetfn(static_cast<t_object*>(x), syms().object_clone);
    if (!m) m = zgetfn(static_cast<t_object*>(x), syms().clone);
    if (!m) return nullptr;
    return reinterpret_cast<void* (*)(void*)>(m)(x);
}

KEL_API t_kel_err object_getvalueof(void* x, long* ac, t_atom** av) {
    if (!ac || !av) return KEL_ERR_NULLPTR;
    if (!is_live(x)) return KEL_ERR_GENERIC;
    method m = zgetfn(static_cast<t_object*>(x), syms().getvalueof);
    if (!m) return KEL_ERR_GENERIC;
    return t_kel_err(reinterpret_cast<intptr_t>(reinterpret_cast<void* (*)(void*, long*, t_atom**)>(m)(x, ac, av)));
}

KEL_API t_kel_err object_getvalueof_ext(void* x, long* ac, t_atom** av, void* description) {
    if (!ac || !av) return KEL_ERR_NULLPTR;
    if (!is_live(x)) return KEL_ERR_GENERIC;
    if (method m = zgetfn(static_cast<t_object*>(x), syms().getvalueof_ext))
        return t_kel_err(reinterpret_cast<intptr_t>(
            reinterpret_cast<void* (*)(void*, long*, t_atom**, void*)>(m)(x, ac, av, description)));
    return object_getvalueof(x, ac, av);
}

KEL_API t_kel_err object_setvalueof(void* x, long ac, t_atom* av) {
    if (ac <= 0 || !av) return KEL_ERR_NULLPTR;
    if (!is_live(x)) return KEL_ERR_GENERIC;
    method m = zgetfn(static_cast<t_object*>(x), syms().setvalueof);
    if (!m) return KEL_ERR_GENERIC;
    auto r = t_kel_err(reinterpret_cast<intptr_t>(reinterpret_cast<void* (*)(void*, long, t_atom*)>(m)(x, ac, av)));
    object_notify(x, syms().setvalueof, nullptr);
    return r;
}

KEL_API t_kel_err object_setvalueof_ext(void* x, long ac, t_atom* av, void* extra) {
    if (ac <= 0 || !av) return KEL_ERR_NULLPTR;
    if (!is_live(x)) return KEL_ERR_GENERIC;
    t_kel_err r;
    if (method m = zgetfn(static_cast<t_object*>(x), syms().setvalueof_ext)) {
        r = t_kel_err(reinterpret_cast<intptr_t>(
            reinterpret_cast<void* (*)(void*, long, t_atom*, void*)>(m)(x, ac, av, extra)));
    } else {
        method s = zgetfn(static_cast<t_object*>(x), syms().setvalueof);
        if (!s) return KEL_ERR_GENERIC;
        r = t_kel_err(reinterpret_cast<intptr_t>(reinterpret_cast<void* (*)(void*, long, t_atom*)>(s)(x, ac, av)));
    }
    object_notify(x, syms().setvalueof, nullptr);
    return r;
}
