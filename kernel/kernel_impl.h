// Private records of the object kernel: classes, method tables, inlets, outlets.
// Bundles never see these; they go through the functions of kel.h.
#pragma once

#include <cstdarg>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_hooks.h"
#include "kernel/small_lock.h"

// The public signatures of class_new, setup and addmess end in a short before their list of
// argument kinds; on every ABI Kel builds for, the list still starts after it, though the
// language calls a va_start after a promoted parameter undefined.
#if defined(__clang__)
#define KEL_VA_START_AFTER_SHORT(ap, last)                                                 \
    _Pragma("clang diagnostic push") _Pragma("clang diagnostic ignored \"-Wvarargs\"") \
        va_start(ap, last);                                                                \
    _Pragma("clang diagnostic pop")
#else
#define KEL_VA_START_AFTER_SHORT(ap, last) va_start(ap, last)
#endif

// A zero-ended list of argument kinds that begins with first, at most max of them, into out.
inline int kel_read_kinds(short first, va_list ap, short* out, int max) {
    int n = 0;
    if (first == 0) return 0;
    out[n++] = first;
    for (int v; n < max && (v = va_arg(ap, int)) != 0;) out[n++] = (short)v;
    return n;
}


namespace kel {

using f_bang = void* (*)(t_object*);
using f_int = void* (*)(t_object*, t_atom_long);
using f_float = void* (*)(t_object*, double);
using f_gimme = void* (*)(t_object*, t_symbol*, long, t_atom*);

// The five hot entry points of a receiver, precomputed per class (or per inlet kind).
// Connections cache a pointer to it; a method replacement rewrites it in place.
struct DispatchVec {
    std::atomic<f_bang> bang{nullptr};
    std::atomic<f_int> int_{nullptr};
    std::atomic<f_float> float_{nullptr};
    std::atomic<f_gimme> list{nullptr};
    std::atomic<f_gimme> anything{nullptr};
};

enum CallMode : uint8_t { CALL_TYPED, CALL_GIMME, CALL_GIMMEBACK, CALL_CANT };

// Calls a typed method with converted argument words (doubles stored bit for bit).
using ShimFn = void* (*)(method fn, void* x, const t_atom_long* words);

constexpr int kMaxMethodArgs = 7;

struct MethodEntry {
    t_symbol* sel = nullptr;
    method fn = nullptr;
    short kinds[kMaxMethodArgs + 1] = {};
    uint8_t nkinds = 0;
    CallMode mode = CALL_TYPED;
    uint8_t nreq = 0;       // leading arguments that must be present
    uint8_t dblmask = 0;    // bit i: argument i travels as a double
    uint32_t order = 0;     // a class's entry: when its selector was first added to the class
    ShimFn shim = nullptr;
};
static_assert(sizeof(MethodEntry) == 48, "a method entry grew");

// Open addressing by symbol pointer. Entries are only ever added to an empty slot or put
// in place of the entry of the same selector, with release stores, so a reader racing a
// writer finds every entry that was there before, and the new one or not; a full table
// is copied instead.
struct MethodTable {
    uint32_t mask = 0;
    std::atomic<uint32_t> count{0};
    std::atomic<MethodEntry*>* slots = nullptr;   // mask + 1 of them, in the table's own block
    size_t size() const { return size_t(mask) + 1; }
    std::atomic<MethodEntry*>* begin() const { return slots; }
    std::atomic<MethodEntry*>* end() const { return slots + size(); }
    // One block for the table and its slots (cap a power of two), all empty.
    static MethodTable* make(uint32_t cap);
    static void* operator new(size_t, void* at) { return at; }
    static void operator delete(void* p) { ::operator delete(p); }
    MethodEntry* find(const t_symbol* s) const {
        if (!count.load(std::memory_order_relaxed)) return nullptr;
        uint32_t i = hash(s) & mask;
        for (;;) {
            MethodEntry* e = slots[i].load(std::memory_order_acquire);
            if (!e) return nullptr;
            if (e->sel == s) return e;
            i = (i + 1) & mask;
        }
    }
    static uint32_t hash(const t_symbol* s) {
        uint64_t v = reinterpret_cast<uintptr_t>(s) >> 4;
        return uint32_t((v * 0x9E3779B97F4A7C15ULL) >> 32);
    }
};

// Hot selectors resolved through the fallback chain, cached per class.
struct HotSel {
    MethodEntry* bang = nullptr;
    MethodEntry* int_ = nullptr;
    MethodEntry* float_ = nullptr;
    MethodEntry* list = nullptr;
    MethodEntry* anything = nullptr;
};

} // namespace kel

struct messlist {
    t_class* ml_class;
};

struct _class {
    messlist c_ml;                 // object headers point here; first word leads back to the class
    t_symbol* c_sym = nullptr;
    method c_new = nullptr;
    method c_free = nullptr;
    long c_size = 0;
    short c_newkinds[7] = {};
    int c_nnewkinds = 0;
    std::atomic<long> c_flags{0};
    std::atomic<kel::MethodTable*> c_methods{nullptr};
    std::vector<kel::MethodTable*> c_oldtables;   // readers may still hold them; classes never die
    // Set once another thread can reach the class (registered, aliased, or an instance
    // made); before that a replaced method table has no reader and is freed at once.
    std::atomic<bool> c_published{false};
    uint32_t c_nadded = 0;        // selectors added so far: the next entry's order
    kel::DispatchVec c_vt;
    t_symbol* c_namespace = nullptr;  // null while unregistered
    bool c_noinlet = false;
    std::atomic<bool> c_instancemethods{false};
    // Set once some instance has been a connection's target, been registered (or a
    // registry client), or had a side-table extra record: freeing instances of other
    // classes skips those look-ups.
    std::atomic<bool> c_targeted{false};
    std::atomic<bool> c_registered{false};
    std::atomic<bool> c_sideobex{false};
    // Set once some instance has been kept by a subsystem's free hook (posted about, a
    // deferred call's target, attributes of its own): see kel_object_watch.
    std::atomic<bool> c_watched{false};
    bool c_fixedvt = false;           // kernel receivers (inlets, proxies, outlets) keep their own vector
    long c_obexoffset = 0;            // 0: no obex pointer in the instance
    void* c_attributes = nullptr;     // attribute table, made by the attribute layer
    short c_path = 0;                 // path id of the file the class came from (0 built in)
    t_class* c_super = nullptr;
    std::vector<std::pair<t_symbol*, void*>> c_extra;
    std::vector<t_inlet*> c_inlets;   // typed inlets sending here, kept current by inlets_method_changed
    std::atomic<uint32_t> c_ninlets{0};   // c_inlets' size, read without the lock
    kel::SmallRecursiveLock c_lock;   // edits of the method table (one atomic step when uncontended)
};

// Extra inlets: typed inlets and proxies. Each is itself an object, so connections
// target objects only and find the receiver's dispatch vector through the class.
enum { INLET_TYPED = 0, INLET_PROXY = 1 };

struct inlet {
    t_object i_ob;
    t_inlet* i_next = nullptr;
    t_object* i_owner = nullptr;
    t_object* i_dest = nullptr;     // typed inlet: receiver; proxy: the owner
    t_symbol* i_type = nullptr;     // typed inlet: message type accepted (null: any)
    t_symbol* i_sel = nullptr;      // selector re-sent to the receiver
    method i_fn = nullptr;          // receiver's method for i_sel, looked up once
    std::atomic<kel::MethodEntry*> i_entry{nullptr};  // the same as an entry, kept current
    t_class* i_cls = nullptr;       // receiver's class while registered there
    long i_num = 0;                 // proxy number
    long* i_stuffloc = nullptr;
    uint32_t i_slot = 0;            // position in that class's c_inlets
    short i_x = 0;                  // box layer's x offset
    short i_kind = INLET_TYPED;
};
// 120 bytes, a 128-byte block: most boxes of a large patcher have an inlet past their first.
static_assert(sizeof(inlet) <= 120, "an inlet grew past its memory block");

namespace kel {

struct Conn {
    t_object* target;
    const DispatchVec* vt;
    uint32_t flags;       // CONN_* bits; nonzero sends the delivery down the slow path
    uint32_t pad;
    t_object* monitor;
};
enum : uint32_t { CONN_MONITOR = 1, CONN_BREAK = 2, CONN_REMOVED = 0x80000000u };

struct OutletCache;

// 40 bytes with one connection, a 48-byte block: most outlets of a large patcher have one.
// What retiring an array needs (its epoch, its outlet) is kept with the retired entry.
struct ConnArray {
    uint32_t n = 0;
    uint32_t pad = 0;
    Conn c[1];
};
static_assert(sizeof(ConnArray) <= 40, "a one-connection array grew past its memory block");

} // namespace kel

// 104 bytes, a 112-byte block: most boxes of a large patcher have one. The arrays an edit
// replaced and readers may still walk are listed beside, by outlet (inout.cpp).
struct outlet {
    t_object o_ob;
    std::atomic<t_object*> o_single{nullptr};       // the one plain connection's target, else null
    std::atomic<kel::ConnArray*> o_conns{nullptr};  // next to the header: one cache line for a send
    std::atomic<int> o_disabled{0};
    t_outlet* o_next = nullptr;
    t_object* o_owner = nullptr;
    t_symbol* o_type = nullptr;
    std::atomic<kel::OutletCache*> o_cache{nullptr};  // the last message, made by the first cached send
    t_object** o_slot = nullptr;  // the owner's copy of o_single (outlet_setsingleslot), or null
};
static_assert(sizeof(outlet) <= 104, "an outlet grew past its memory block");

namespace kel {

// Shared state and helpers used across the kernel's files.
extern std::atomic<bool> g_ready;
extern std::atomic<int> g_debug_active;
extern t_class* g_inlet_class;
extern t_class* g_proxy_class;
extern t_class* g_outlet_class;

// The message debugger's side of a traced delivery (msgdebug.cpp): the entry goes on
// before the connection is known; the connection's answer false drops the delivery (an
// abort is under way).
void message_debug_push_outlet(t_outlet* o, t_symbol* s, long ac, t_atom* av);
bool message_debug_outlet_target(t_outlet* o, const Conn& c);
// Only the main thread's deliveries go on the stack: it is nobody else's.
bool traceable_thread();

inline t_class* class_of(const void* x) {
    return static_cast<const t_object*>(x)->o_messlist->ml_class;
}
inline bool is_live(const void* x) {
    return x && static_cast<const t_object*>(x)->o_magic == KEL_MAGIC &&
           static_cast<const t_object*>(x)->o_messlist;
}

// Symbols the kernel uses everywhere.
struct Syms {
    t_symbol *bang, *int_, *float_, *list, *anything, *empty, *box, *nobox, *classname,
        *notify, *free, *getvalueof, *setvalueof, *getvalueof_ext, *setvalueof_ext, *clone,
        *object_clone, *in[10], *ft[10], *sendbox, *inletinfo, *symbol, *proxy, *inlet, *outlet,
        *monitor, *signal, *decorator, *P, *B, *S, *time, *attributes, *patcher, *p;
};
const Syms& syms_make();
extern std::atomic<const Syms*> g_syms;
// Inline so that dispatch paths pay one load, not a call and a guard.
inline const Syms& syms() {
    const Syms* y = g_syms.load(std::memory_order_acquire);
    return __builtin_expect(y != nullptr, 1) ? *y : syms_make();
}

void plan_entry(MethodEntry* e);
ShimFn ctor_shim_for(unsigned n, unsigned mask);
int plan_words(t_object* x, MethodEntry* e, t_symbol* s, long ac, t_atom* av, t_atom_long* w, bool report);
// A new table with the entry added, or replacing the one of the same selector.
// min_slots: a power of two.
MethodTable* method_table_with(const MethodTable* old, MethodEntry* e, uint32_t min_slots = 8);
MethodTable* method_table_copy(const MethodTable& from);
inline MethodEntry* class_lookup(t_class* c, const t_symbol* s) {
    MethodTable* t = c->c_methods.load(std::memory_order_acquire);
    return t ? t->find(s) : nullptr;
}
MethodEntry* object_lookup(t_object* x, const t_symbol* s);  // instance methods first
void class_rebuild_vt(t_class* c);
void* call_typed(t_object* x, MethodEntry* e, t_symbol* s, long ac, t_atom* av, t_atom* rv, bool report,
                 bool* refused);
void* deliver_typed(t_object* x, t_symbol* s, long ac, t_atom* av);  // fallback chain + errors
t_class* make_kernel_class(const char* name, long size, method mfree);

// Records that live as long as the process (classes, their method entries, their attribute
// tables): cut from large blocks, with no header each and on pages of their own; never
// freed. 16-aligned; null when out of memory.
void* forever_alloc(size_t size);
template <class T> T* forever_new() {
    static_assert(alignof(T) <= 16);
    void* p = forever_alloc(sizeof(T));
    return p ? new (p) T : nullptr;
}
// Whether this thread is setting up a class: it made one (class_new) and has made no object
// since, nor registered it. What it makes meanwhile is nearly always the class's.
bool class_setup_running();
void class_setup_over();

// Connections: a target is going away; drop every connection to it.
void conns_forget_target(t_object* target);
// A method of the class was added or replaced: typed inlets sending to it look it up again.
void inlets_method_changed(t_class* c, const t_symbol* sel);
void inout_free_all(t_object* x);
void inlet_scopes_forget(t_object* x);

// Obex side of object_free.
void obex_free(t_object* x);
bool obex_needs_sched_purge(t_object* x);
bool obex_needs_queue_purge(t_object* x);
// No clocks or queue elements to purge, no keyed entries, instance methods or further slots.
bool obex_holds_nothing(t_object* x);
// Registered, attached, subscribed or referring to a global name: its freeing is heard.
bool registry_object_involved(t_object* x);
void registry_object_freeing(t_object* x);
void registry_init();
void class_registry_init();
void inout_init();

// Deferred reclamation for connection arrays and outlets.
struct DeliveryScope;
void reclaim_retire(void* p, void (*deleter)(void*));

// A table by symbol that the kernel keeps with a class under a key of the class's extras
// (commands, typed wrappers, method records): made on first store and kept as long as the
// class, which is for the process. Its lock guards the map.
template <class V> struct ClassTable {
    std::mutex lock;
    std::unordered_map<t_symbol*, V> map;
};
template <class V> ClassTable<V>* class_table_of(t_class* c, t_symbol* key, bool create) {
    if (!c || !key) return nullptr;
    std::lock_guard<kel::SmallRecursiveLock> g(c->c_lock);
    auto* t = static_cast<ClassTable<V>*>(class_extra_lookup(c, key));
    if (!t && create) {
        t = new ClassTable<V>;
        class_extra_store(c, key, t);
    }
    return t;
}

} // namespace kel
