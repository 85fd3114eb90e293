// Classes: records, method tables with precomputed call plans, name spaces.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <mutex>
#include <utility>

#include "kernel/address_table.h"
#include "kernel/attr_internal.h"
#include "kernel/kernel_impl.h"
#include "kernel/kel_class_lazy.h"
#include "kernel/kel_symbol.h"

namespace kel {

void class_note_attr_get();   // dispatch.cpp

std::atomic<const Syms*> g_syms{nullptr};

const Syms& syms_make() {
    static const Syms s = [] {
        Syms r{};
        r.bang = gensym("bang");
        r.int_ = gensym("int");
        r.float_ = gensym("float");
        r.list = gensym("list");
        r.anything = gensym("anything");
        r.empty = gensym("");
        r.box = gensym("box");
        r.nobox = gensym("nobox");
        r.classname = gensym("classname");
        r.notify = gensym("notify");
        r.free = gensym("free");
        r.getvalueof = gensym("getvalueof");
        r.setvalueof = gensym("setvalueof");
        r.getvalueof_ext = gensym("getvalueof_ext");
        r.setvalueof_ext = gensym("setvalueof_ext");
        r.clone = gensym("clone");
        r.object_clone = gensym("object_clone");
        char buf[8];
        for (int i = 1; i <= 9; ++i) {
            std::snprintf(buf, sizeof buf, "in%d", i);
            r.in[i] = gensym(buf);
            std::snprintf(buf, sizeof buf, "ft%d", i);
            r.ft[i] = gensym(buf);
        }
        r.sendbox = gensym("sendbox");
        r.inletinfo = gensym("inletinfo");
        r.symbol = gensym("symbol");
        r.proxy = gensym("proxy");
        r.inlet = gensym("inlet");
        r.outlet = gensym("outlet");
        r.monitor = gensym("monitor");
        r.signal = gensym("signal");
        r.decorator = gensym("decorator");
        r.P = gensym("#P");
        r.B = gensym("#B");
        r.S = gensym("#S");
        r.time = gensym("time");
        r.attributes = gensym("attributes");
        r.patcher = gensym("patcher");
        r.p = gensym("p");
        return r;
    }();
    g_syms.store(&s, std::memory_order_release);
    return s;
}

// ---- call shims: one per pattern of up to seven {integer word, double} arguments ----

template <int B> struct ArgT { using type = t_atom_long; };
template <> struct ArgT<1> { using type = double; };

template <int B> inline typename ArgT<B>::type conv_word(t_atom_long w) {
    if constexpr (B) return std::bit_cast<double>(w);
    else return w;
}

template <unsigned M, size_t... I>
void* shim_impl(method fn, void* x, const t_atom_long* w, std::index_sequence<I...>) {
    using F = void* (*)(void*, typename ArgT<(M >> I) & 1>::type...);
    return reinterpret_cast<F>(fn)(x, conv_word<(M >> I) & 1>(w[I])...);
}

template <unsigned N, unsigned M> void* shim(method fn, void* x, const t_atom_long* w) {
    (void)w;
    return shim_impl<M>(fn, x, w, std::make_index_sequence<N>{});
}

template <unsigned N, size_t... M>
constexpr std::array<ShimFn, sizeof...(M)> make_row(std::index_sequence<M...>) {
    return {&shim<N, unsigned(M)>...};
}

static const auto kRow0 = make_row<0>(std::make_index_sequence<1>{});
static const auto kRow1 = make_row<1>(std::make_index_sequence<2>{});
static const auto kRow2 = make_row<2>(std::make_index_sequence<4>{});
static const auto kRow3 = make_row<3>(std::make_index_sequence<8>{});
static const auto kRow4 = make_row<4>(std::make_index_sequence<16>{});
static const auto kRow5 = make_row<5>(std::make_index_sequence<32>{});
static const auto kRow6 = make_row<6>(std::make_index_sequence<64>{});
static const auto kRow7 = make_row<7>(std::make_index_sequence<128>{});

// Constructors take no receiver: the same patterns without the leading object.
template <unsigned M, size_t... I>
void* cshim_impl(method fn, const t_atom_long* w, std::index_sequence<I...>) {
    using F = void* (*)(typename ArgT<(M >> I) & 1>::type...);
    return reinterpret_cast<F>(fn)(conv_word<(M >> I) & 1>(w[I])...);
}
template <unsigned N, unsigned M> void* cshim(method fn, void*, const t_atom_long* w) {
    (void)w;
    return cshim_impl<M>(fn, w, std::make_index_sequence<N>{});
}
template <unsigned N, size_t... M>
constexpr std::array<ShimFn, sizeof...(M)> make_crow(std::index_sequence<M...>) {
    return {&cshim<N, unsigned(M)>...};
}
static const auto kCRow0 = make_crow<0>(std::make_index_sequence<1>{});
static const auto kCRow1 = make_crow<1>(std::make_index_sequence<2>{});
static const auto kCRow2 = make_crow<2>(std::make_index_sequence<4>{});
static const auto kCRow3 = make_crow<3>(std::make_index_sequence<8>{});
static const auto kCRow4 = make_crow<4>(std::make_index_sequence<16>{});
static const auto kCRow5 = make_crow<5>(std::make_index_sequence<32>{});
static const auto kCRow6 = make_crow<6>(std::make_index_sequence<64>{});

ShimFn ctor_shim_for(unsigned n, unsigned mask) {
    switch (n) {
    case 0: return kCRow0[0];
    case 1: return kCRow1[mask];
    case 2: return kCRow2[mask];
    case 3: return kCRow3[mask];
    case 4: return kCRow4[mask];
    case 5: return kCRow5[mask];
    default: return kCRow6[mask & 63];
    }
}

static ShimFn shim_for(unsigned n, unsigned mask) {
    switch (n) {
    case 0: return kRow0[0];
    case 1: return kRow1[mask];
    case 2: return kRow2[mask];
    case 3: return kRow3[mask];
    case 4: return kRow4[mask];
    case 5: return kRow5[mask];
    case 6: return kRow6[mask];
    default: return kRow7[mask & 127];
    }
}

static bool is_required(short k) { return k == A_LONG || k == A_FLOAT || k == A_SYM || k == A_OBJ; }

// Inlined where classes add their methods (thousands at start-up).
static inline void plan_entry_here(MethodEntry* e) {
    e->mode = CALL_TYPED;
    e->nreq = 0;
    e->dblmask = 0;
    for (int i = 0; i < e->nkinds; ++i) {
        short k = e->kinds[i];
        if (k == A_GIMME) e->mode = CALL_GIMME;
        else if (k == A_GIMMEBACK) e->mode = CALL_GIMMEBACK;
        else if (k == A_CANT) { if (e->mode == CALL_TYPED) e->mode = CALL_CANT; }
        if (k == A_FLOAT || k == A_DEFFLOAT) e->dblmask |= uint8_t(1u << i);
        if (is_required(k)) e->nreq = uint8_t(i + 1);
    }
    e->shim = e->mode == CALL_TYPED ? shim_for(e->nkinds, e->dblmask) : nullptr;
}

void plan_entry(MethodEntry* e) { plan_entry_here(e); }

MethodTable* MethodTable::make(uint32_t cap) {
    void* block = ::operator new(sizeof(MethodTable) + cap * sizeof(std::atomic<MethodEntry*>));
    auto* t = new (block) MethodTable;
    t->slots = reinterpret_cast<std::atomic<MethodEntry*>*>(t + 1);
    for (uint32_t i = 0; i < cap; ++i) new (&t->slots[i]) std::atomic<MethodEntry*>(nullptr);
    t->mask = cap - 1;
    return t;
}

// Into a new table, of distinct selectors: the first empty slot, the count set once after
// (stores released as before, for whoever reads the table's pointer without a lock).
static void method_table_fill(MethodTable* t, MethodEntry* e) {
    uint32_t i = MethodTable::hash(e->sel) & t->mask;
    while (t->slots[i].load(std::memory_order_relaxed)) i = (i + 1) & t->mask;
    t->slots[i].store(e, std::memory_order_release);
}

MethodTable* method_table_with(const MethodTable* old, MethodEntry* e, uint32_t min_slots) {
    uint32_t count = old ? old->count.load(std::memory_order_relaxed) : 0;
    uint32_t cap = min_slots;
    while (cap < (count + 1) * 2) cap <<= 1;
    MethodTable* t = MethodTable::make(cap);
    uint32_t n = 0;
    if (old)
        for (size_t i = 0; i < old->size(); ++i)
            if (MethodEntry* m = old->slots[i].load(std::memory_order_relaxed); m && m->sel != e->sel) {
                method_table_fill(t, m);
                ++n;
            }
    method_table_fill(t, e);
    t->count.store(n + 1, std::memory_order_release);
    return t;
}

MethodTable* method_table_copy(const MethodTable& from) {
    MethodTable* t = MethodTable::make(uint32_t(from.size()));
    t->count.store(from.count.load(std::memory_order_relaxed), std::memory_order_relaxed);
    for (size_t i = 0; i < from.size(); ++i) t->slots[i].store(from.slots[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
    return t;
}


// Only these selectors have a slot of their own in the class's dispatch vector.
static bool has_vt_slot(const t_symbol* s) {
    const Syms& y = syms();
    return s == y.bang || s == y.int_ || s == y.float_ || s == y.list;
}

// Each thread cuts from a block of its own, so a record takes no lock; a block's first
// 16 bytes link it to the one made before it, so that all stay reachable.
void* forever_alloc(size_t size) {
    constexpr size_t kBlock = size_t(64) << 10;
    constexpr size_t kHead = 16;
    static std::atomic<void*> newest{nullptr};
    thread_local char* next = nullptr;
    thread_local char* end = nullptr;
    size = (size + 15) & ~size_t(15);
    if (size > kBlock - kHead) return nullptr;
    if (size_t(end - next) < size) {
        auto* b = static_cast<char*>(std::malloc(kBlock));   // pages are touched as records come
        if (!b) return nullptr;
        void* prev = newest.load(std::memory_order_relaxed);
        do std::memcpy(b, &prev, sizeof prev);
        while (!newest.compare_exchange_weak(prev, b, std::memory_order_release, std::memory_order_relaxed));
        next = b + kHead;
        end = b + kBlock;
    }
    void* p = next;
    next += size;
    return p;
}

// The classes this thread is setting up, the newest last: a class's set-up often makes and
// registers others before it goes on with its own attributes. See class_setup_running.
constexpr int kSetUpDepth = 8;
static thread_local t_class* t_setting_up[kSetUpDepth];
static thread_local int t_setting_up_n = 0;
bool class_setup_running() { return t_setting_up_n != 0; }
void class_setup_over() { t_setting_up_n = 0; }

static void setup_begin(t_class* c) {
    if (t_setting_up_n == kSetUpDepth) {   // the oldest, surely never registered, goes
        std::memmove(t_setting_up, t_setting_up + 1, (kSetUpDepth - 1) * sizeof(t_class*));
        --t_setting_up_n;
    }
    t_setting_up[t_setting_up_n++] = c;
}

// c is set up; so are the classes made after it and still unregistered.
static void setup_end(t_class* c) {
    for (int i = t_setting_up_n; i-- > 0;)
        if (t_setting_up[i] == c) {
            t_setting_up_n = i;
            return;
        }
}

// Class method entries live as long as the process (classes never die): start-up adds
// thousands.
static MethodEntry* new_class_entry() { return forever_new<MethodEntry>(); }

static void class_put_entry(t_class* c, MethodEntry* e) {
    std::lock_guard<kel::SmallRecursiveLock> g(c->c_lock);
    MethodTable* old = c->c_methods.load(std::memory_order_relaxed);
    // One walk finds the selector's entry or the empty slot where it goes. A replacement
    // keeps the place of its selector's first entry in the class's listing.
    uint32_t slot = 0;
    MethodEntry* was = nullptr;
    if (old)
        for (slot = MethodTable::hash(e->sel) & old->mask;; slot = (slot + 1) & old->mask) {
            MethodEntry* m = old->slots[slot].load(std::memory_order_relaxed);
            if (!m) break;
            if (m->sel == e->sel) {
                was = m;
                break;
            }
        }
    e->order = was ? was->order : c->c_nadded++;
    // The table grows in place while it has room (at most half full): copying it for every
    // method made start-up quadratic in a class's methods, and kept a copy of a published
    // class's table per method added (the application's class gets dozens after its object
    // exists). Writers hold the class's lock, so the count needs no atomic step.
    if (old) {
        uint32_t count = old->count.load(std::memory_order_relaxed);
        if (was || (count + 1) * 2 <= old->size()) {
            old->slots[slot].store(e, std::memory_order_release);
            if (!was) old->count.store(count + 1, std::memory_order_relaxed);
            if (has_vt_slot(e->sel)) class_rebuild_vt(c);
            inlets_method_changed(c, e->sel);
            return;
        }
    }
    // Most classes end with eight methods or fewer (half with four): a table starts with
    // room for eight, and the copies of a class still being set up go at once.
    MethodTable* t = method_table_with(old, e, 16);
    c->c_methods.store(t, std::memory_order_release);
    if (old) {
        if (c->c_published.load(std::memory_order_acquire)) c->c_oldtables.push_back(old);
        else delete old;   // a class still being set up: no one else can be reading it
    }
    if (has_vt_slot(e->sel)) class_rebuild_vt(c);
    inlets_method_changed(c, e->sel);
}

// Sends find a receiver's class from its header without a second load.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(_class, c_ml) == 0, "an object's messlist pointer is its class's address");
#pragma GCC diagnostic pop

static void* kernel_classname(t_object* x) { return object_classname(x); }

// Every class's first entry, "classname", is the same: one record serves them all (a class
// that adds its own puts a new entry in its place, as for any selector).
static MethodEntry* classname_entry() {
    static MethodEntry* const e = [] {
        MethodEntry* m = forever_new<MethodEntry>();
        m->sel = gensym("classname");
        m->fn = (method)kernel_classname;
        m->nkinds = 1;
        m->kinds[0] = A_CANT;   // answers a pointer: code only
        m->order = 0;
        plan_entry(m);
        return m;
    }();
    return e;
}

// ---- name spaces ----

struct NameSpace {
    AddressTable<t_symbol, t_class*, 16> byname;
    AddressTable<t_symbol, t_class*, 16> lower;   // by the lower-case name's symbol
    std::vector<t_symbol*> order;                 // byname's names in the order entered
};

// Taken for every class entered and looked up by name, nearly never contended.
constinit static kel::SmallRecursiveLock g_ns_lock;
static std::unordered_map<t_symbol*, NameSpace>* g_ns;

static std::string lowered(const char* s) {
    std::string r(s ? s : "");
    for (char& ch : r) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return r;
}

// The symbol of name's lower-case text: name itself when it has no capital (nearly every
// class), else made (make) or only looked for, so that a look-up makes no symbol.
static t_symbol* lowered_sym(t_symbol* name, bool make) {
    const char* p = name->s_name;
    // A byte that is no capital is its own lower case in any locale: the table is asked only
    // about capitals and bytes past ASCII.
    for (unsigned char ch; (ch = static_cast<unsigned char>(*p)) != 0; ++p)
        if ((ch >= 'A' && ch <= 'Z') || ch >= 0x80)
            if (std::tolower(ch) != ch) break;
    if (!*p) return name;
    std::string l = lowered(name->s_name);
    return make ? gensym(l.c_str()) : kel_symbol_find(l.c_str());
}

static NameSpace& ns_get(t_symbol* ns) {
    if (!g_ns) g_ns = new std::unordered_map<t_symbol*, NameSpace>;
    return (*g_ns)[ns];
}

static t_symbol* ns_or_default(t_symbol* ns, t_symbol* dflt) {
    return (ns && ns->s_name[0]) ? ns : dflt;
}

static t_class* ns_find(t_symbol* ns, t_symbol* name, bool casefree) {
    std::lock_guard<kel::SmallRecursiveLock> g(g_ns_lock);
    if (!g_ns) return nullptr;
    auto it = g_ns->find(ns);
    if (it == g_ns->end()) return nullptr;
    if (t_class* c = it->second.byname.find(name)) return c;
    if (casefree)
        if (t_symbol* key = lowered_sym(name, false)) return it->second.lower.find(key);
    return nullptr;
}

static t_kel_err ns_enter(t_symbol* ns, t_symbol* name, t_class* c) {
    std::lock_guard<kel::SmallRecursiveLock> g(g_ns_lock);
    NameSpace& n = ns_get(ns);
    if (t_class* had = n.byname.find(name)) return had == c ? KEL_ERR_NONE : KEL_ERR_GENERIC;  // the first one stays
    n.byname.put(name, c);
    t_symbol* key = lowered_sym(name, true);
    if (!n.lower.find(key)) n.lower.put(key, c);   // so here too
    n.order.push_back(name);
    return KEL_ERR_NONE;
}

void class_registry_init() {
    std::lock_guard<kel::SmallRecursiveLock> g(g_ns_lock);
    // An empty start-up enters some 80 and 150 classes (the others are made at first use):
    // no rehashing on the way, and no table twice that size written whole.
    for (t_symbol* ns : {syms().box, syms().nobox}) {
        NameSpace& n = ns_get(ns);
        n.byname.reserve(256);
        n.lower.reserve(256);
        n.order.reserve(256);
    }
}

t_class* make_kernel_class(const char* name, long size, method mfree) {
    t_class* c = class_new(name, nullptr, mfree, size, nullptr, 0);
    class_register(syms().nobox, c);
    return c;
}

static void* kernel_sendbox(t_object* x, t_symbol* s, long ac, t_atom* av) {
    // A box class's "sendbox": the message goes to the box that holds the object.
    void* box = nullptr;
    object_obex_lookup(x, syms().B, reinterpret_cast<t_object**>(&box));
    if (!box || ac < 1 || atom_gettype(av) != A_SYM) return nullptr;
    return typedmess(static_cast<t_object*>(box), av[0].a_w.w_sym, short(ac - 1), av + 1);
}

} // namespace kel

using namespace kel;

// ---- creation and methods ----

KEL_API t_class* class_new(const char* name, method mnew, method mfree, long size, method mmenu, short type, ...) {
    (void)mmenu;
    if (!name) return nullptr;
    t_class* c = forever_new<t_class>();   // classes are never freed
    if (!c) {
        error("class_new: could not allocate messlist handle");
        return nullptr;
    }
    c->c_ml.ml_class = c;
    // Classes live until the process ends, registered or not (objects and connections point
    // into them without counting): the record stays reachable through forever_alloc's blocks.
    c->c_sym = gensym(name);
    c->c_new = mnew;
    c->c_free = mfree;
    c->c_size = size < long(sizeof(t_object)) ? long(sizeof(t_object)) : size;
    va_list ap;
    KEL_VA_START_AFTER_SHORT(ap, type);
    int n = kel_read_kinds(type, ap, c->c_newkinds, 7);
    va_end(ap);
    if (n > 6) {
        error("class_new: %s: too many args!", name);
        n = 6;
    }
    c->c_nnewkinds = n;
    class_rebuild_vt(c);
    c->c_methods.store(method_table_with(nullptr, classname_entry(), 16), std::memory_order_release);
    c->c_nadded = 1;
    setup_begin(c);
    return c;
}

KEL_API t_kel_err class_addmethod_kinds(t_class* c, method m, const char* name, long nkinds, const short* kinds) {
    if (!c || !name) return KEL_ERR_NULLPTR;
    MethodEntry* e = new_class_entry();
    e->sel = gensym(name);
    static t_symbol* const attr_get = gensym("attr_get");
    if (e->sel == attr_get) class_note_attr_get();
    e->fn = m;
    e->nkinds = uint8_t(nkinds > kMaxMethodArgs ? kMaxMethodArgs : (nkinds < 0 ? 0 : nkinds));
    for (int i = 0; i < e->nkinds; ++i) e->kinds[i] = kinds[i];
    plan_entry_here(e);
    class_put_entry(c, e);
    // Sticky method attributes reach the method's record (only classes that have any).
    if (c->c_attributes) kel_attr_class_method_added(c, e->sel);
    return KEL_ERR_NONE;
}

KEL_API void class_addmethod(t_class* c, method m, const char* name, ...) {
    if (!c || !name) return;
    short kinds[kMaxMethodArgs + 1];
    int n = 0;
    bool cut = false;
    va_list ap;
    va_start(ap, name);
    // The list ends with 0; more than seven kinds are cut after the seventh.
    for (int guard = 0; guard < 32; ++guard) {
        int k = va_arg(ap, int);
        if (k == 0) break;
        if (n < kMaxMethodArgs) kinds[n++] = short(k);
        else cut = true;
    }
    va_end(ap);
    if (cut) error("class_addmethod: too many args!");
    class_addmethod_kinds(c, m, name, n, kinds);
}

KEL_API t_kel_err class_register(t_symbol* name_space, t_class* c) {
    if (!c) return KEL_ERR_NULLPTR;
    if (!g_ready.load()) return KEL_ERR_GENERIC;
    t_symbol* ns = ns_or_default(name_space, syms().nobox);
    setup_end(c);
    class_lazy_claim(ns, c->c_sym);
    // Added before the class is published: a published class's table is copied for each
    // method added, and the old one kept for readers.
    if (ns == syms().box && !class_lookup(c, syms().sendbox)) {
        short g = A_GIMME;
        class_addmethod_kinds(c, (method)kernel_sendbox, "sendbox", 1, &g);
    }
    c->c_published.store(true, std::memory_order_release);
    t_kel_err err = ns_enter(ns, c->c_sym, c);
    if (err) return err;
    if (!c->c_namespace) c->c_namespace = ns;
    if (ns == syms().box) c->c_flags.fetch_or(CLASS_FLAG_BOX);
    if (kel_hooks()->class_registered) kel_hooks()->class_registered(ns, c);
    return KEL_ERR_NONE;
}

static t_class* class_clone_record(t_class* from, t_symbol* name) {
    t_class* c = forever_new<t_class>();
    if (!c) return nullptr;
    c->c_ml.ml_class = c;
    c->c_published.store(true, std::memory_order_release);   // entered in a name space at once
    c->c_sym = name;
    c->c_new = from->c_new;
    c->c_free = from->c_free;
    c->c_size = from->c_size;
    std::memcpy(c->c_newkinds, from->c_newkinds, sizeof c->c_newkinds);
    c->c_nnewkinds = from->c_nnewkinds;
    c->c_flags.store(from->c_flags.load());
    c->c_noinlet = from->c_noinlet;
    c->c_obexoffset = from->c_obexoffset;
    c->c_attributes = from->c_attributes;
    c->c_path = from->c_path;
    c->c_super = from->c_super;
    {
        std::lock_guard<kel::SmallRecursiveLock> g(from->c_lock);
        c->c_extra = from->c_extra;
        MethodTable* t = from->c_methods.load();
        if (t) c->c_methods.store(method_table_copy(*t));  // entries are shared; classes never die
        c->c_nadded = from->c_nadded;                    // and so is the order they were added in
    }
    class_rebuild_vt(c);
    return c;
}

KEL_API t_kel_err class_alias(t_class* c, t_symbol* alias) {
    if (!c || !alias) return KEL_ERR_NULLPTR;
    t_symbol* ns = c->c_namespace ? c->c_namespace : syms().box;
    class_lazy_claim(ns, alias);
    t_class* copy = class_clone_record(c, alias);
    if (!copy) return KEL_ERR_OUTOFMEM;
    copy->c_namespace = ns;
    return ns_enter(ns, alias, copy);
}

KEL_API t_kel_err class_copy(t_symbol* src_ns, t_symbol* src_name, t_symbol* dst_ns, t_symbol* dst_name) {
    if (!src_name) return KEL_ERR_NULLPTR;
    t_symbol* from_ns = ns_or_default(src_ns, syms().box);
    t_class* from = ns_find(from_ns, src_name, false);
    if (!from && class_lazy_make(from_ns, src_name, 0)) from = ns_find(from_ns, src_name, false);
    if (!from) return KEL_ERR_GENERIC;
    t_symbol* ns = ns_or_default(dst_ns, syms().box);
    t_class* copy = class_clone_record(from, dst_name ? dst_name : src_name);
    if (!copy) return KEL_ERR_OUTOFMEM;
    copy->c_namespace = ns;
    return ns_enter(ns, copy->c_sym, copy);
}

// ---- lookup ----

static t_class* find_or_load(t_symbol* name_space, t_symbol* classname, bool casefree) {
    if (!classname) return nullptr;
    t_symbol* ns = ns_or_default(name_space, syms().box);
    t_class* c = ns_find(ns, classname, casefree);
    if (!c && class_lazy_make(ns, classname, casefree)) c = ns_find(ns, classname, casefree);
    if (c) return c;
    // An unknown box class may come from an external bundle; patchers are built in.
    if (ns == syms().box && classname != syms().patcher && classname != syms().p &&
        kel_hooks()->external_load && kel_hooks()->external_load(ns, classname))
        c = ns_find(ns, classname, casefree);
    return c;
}

KEL_API t_class* class_findbyname(t_symbol* name_space, t_symbol* classname) {
    return find_or_load(name_space, classname, false);
}

KEL_API t_class* class_findbyname_casefree(t_symbol* name_space, t_symbol* classname) {
    return find_or_load(name_space, classname, true);
}

KEL_API t_class* class_getifloaded(t_symbol* name_space, t_symbol* classname) {
    if (!classname) return nullptr;
    t_symbol* ns = ns_or_default(name_space, syms().box);
    if (t_class* c = ns_find(ns, classname, false)) return c;
    if (class_lazy_make(ns, classname, 0))
        if (t_class* c = ns_find(ns, classname, false)) return c;
    static const char* const suffixes[] = {".klo", ".so"};
    size_t len = std::strlen(classname->s_name);
    for (const char* suf : suffixes) {
        size_t sl = std::strlen(suf);
        if (len > sl && std::strcmp(classname->s_name + len - sl, suf) == 0) {
            std::string base(classname->s_name, len - sl);
            if (t_class* c = ns_find(ns, gensym(base.c_str()), false)) return c;
        }
    }
    return nullptr;
}

KEL_API t_kel_err class_namespace_getclassnames(t_symbol* name_space, long* count, t_symbol*** names) {
    if (!count || !names) return KEL_ERR_NULLPTR;
    *count = 0;
    *names = nullptr;
    class_lazy_make_all();   // a listing holds every class, made or only recorded
    std::lock_guard<kel::SmallRecursiveLock> g(g_ns_lock);
    t_symbol* ns = ns_or_default(name_space, syms().box);
    if (!g_ns || !g_ns->count(ns)) return KEL_ERR_NONE;
    const NameSpace& n = (*g_ns)[ns];
    if (n.order.empty()) return KEL_ERR_NONE;
    auto* out = static_cast<t_symbol**>(sysmem_newptr(long(n.order.size() * sizeof(t_symbol*))));
    if (!out) return KEL_ERR_OUTOFMEM;
    for (size_t i = 0; i < n.order.size(); ++i) out[i] = n.order[i];
    *count = long(n.order.size());
    *names = out;
    return KEL_ERR_NONE;
}

KEL_API long class_namespace_exists(t_symbol* name_space) {
    std::lock_guard<kel::SmallRecursiveLock> g(g_ns_lock);
    return g_ns && name_space && g_ns->count(name_space) ? 1 : 0;
}

// ---- record accessors ----

KEL_API t_symbol* class_nameget(t_class* c) { return c ? c->c_sym : nullptr; }
KEL_API long class_getflags(t_class* c) { return c ? c->c_flags.load() : 0; }
KEL_API void class_setflags(t_class* c, long flags) {
    if (c) c->c_flags.store(flags);
}
KEL_API void class_obexoffset_set(t_class* c, long offset) {
    if (c && offset >= long(sizeof(t_object)) && offset + long(sizeof(void*)) <= c->c_size) c->c_obexoffset = offset;
}
KEL_API long class_obexoffset_get(t_class* c) { return c ? c->c_obexoffset : 0; }
KEL_API long class_is_box(t_class* c) { return c && (c->c_flags.load() & CLASS_FLAG_BOX) ? 1 : 0; }
KEL_API long class_is_ui(t_class* c) { return c && (c->c_flags.load() & CLASS_FLAG_UIOBJECT) ? 1 : 0; }
KEL_API long class_is_multitouch(t_class* c) { return c && (c->c_flags.load() & CLASS_FLAG_MULTITOUCH) ? 1 : 0; }
KEL_API void class_set_ui(t_class* c, long on) {
    if (!c) return;
    if (on) c->c_flags.fetch_or(CLASS_FLAG_UIOBJECT);
    else c->c_flags.fetch_and(~long(CLASS_FLAG_UIOBJECT));
}
KEL_API void class_set_multitouch(t_class* c, long on) {
    if (!c) return;
    if (on) c->c_flags.fetch_or(CLASS_FLAG_MULTITOUCH);
    else c->c_flags.fetch_and(~long(CLASS_FLAG_MULTITOUCH));
}
KEL_API void class_noinlet(t_class* c) {
    if (c) c->c_noinlet = true;
}
KEL_API void class_setnoinlet(t_class* c) { class_noinlet(c); }
KEL_API long class_getnoinlet(t_class* c) { return c && c->c_noinlet ? 1 : 0; }
KEL_API short class_getpath(t_class* c) { return c ? c->c_path : 0; }
KEL_API void class_setpath(t_class* c, short path) {
    if (c) c->c_path = path;
}
KEL_API void* class_attributes_get(t_class* c) { return c ? c->c_attributes : nullptr; }
KEL_API void class_attributes_set(t_class* c, void* table) {
    if (c) c->c_attributes = table;
}
KEL_API t_class* class_getsuper(t_class* c) { return c ? c->c_super : nullptr; }
KEL_API void class_setsuper(t_class* c, t_class* super) {
    if (c) c->c_super = super;
}

KEL_API void* class_extra_lookup(t_class* c, t_symbol* key) {
    if (!c || !key) return nullptr;
    std::lock_guard<kel::SmallRecursiveLock> g(c->c_lock);
    for (auto& kv : c->c_extra)
        if (kv.first == key) return kv.second;
    return nullptr;
}

KEL_API t_kel_err class_extra_store(t_class* c, t_symbol* key, void* value) {
    if (!c || !key) return KEL_ERR_NULLPTR;
    std::lock_guard<kel::SmallRecursiveLock> g(c->c_lock);
    for (auto& kv : c->c_extra)
        if (kv.first == key) {
            kv.second = value;
            return KEL_ERR_NONE;
        }
    c->c_extra.emplace_back(key, value);
    return KEL_ERR_NONE;
}

// Box transforms: each a method of the class under its name (it hands a new box
// dictionary back through an out argument), listed with its label in the order added.
namespace {
struct Transforms {
    std::vector<std::pair<t_symbol*, t_symbol*>> entries;   // name, label
};
t_symbol* transforms_key() {
    static t_symbol* const k = gensym("transforms");
    return k;
}
} // namespace

KEL_API t_kel_err class_addtransform(t_class* c, method fn, const char* name, const char* label) {
    if (!c || !fn || !name || !*name) return KEL_ERR_NULLPTR;
    std::lock_guard<kel::SmallRecursiveLock> g(c->c_lock);
    class_addmethod(c, fn, name, A_CANT, 0);
    auto* t = static_cast<Transforms*>(class_extra_lookup(c, transforms_key()));
    if (!t) {
        t = new Transforms;   // kept with the class, which never goes
        class_extra_store(c, transforms_key(), t);
    }
    t_symbol* n = gensym(name);
    t_symbol* l = gensym(label ? label : name);
    for (auto& e : t->entries)
        if (e.first == n) {
            e.second = l;
            return KEL_ERR_NONE;
        }
    t->entries.emplace_back(n, l);
    return KEL_ERR_NONE;
}

KEL_API long class_gettransforms(t_class* c, t_symbol** names, t_symbol** labels, long max) {
    if (!c) return 0;
    std::lock_guard<kel::SmallRecursiveLock> g(c->c_lock);
    auto* t = static_cast<Transforms*>(class_extra_lookup(c, transforms_key()));
    if (!t) return 0;
    long n = 0;
    for (auto& e : t->entries) {
        if (n < max) {
            if (names) names[n] = e.first;
            if (labels) labels[n] = e.second;
        }
        n++;
    }
    return n;
}

static void* do_nothing_method(void*) { return nullptr; }

KEL_API method class_method(t_class* c, t_symbol* s) {
    if (!c || !s) return (method)method_false;
    MethodEntry* e = class_lookup(c, s);
    return e && e->fn ? e->fn : (method)method_false;
}

KEL_API t_messlist_entry* class_mess(t_class* c, t_symbol* s) {
    static t_messlist_entry nothing = {nullptr, (method)do_nothing_method, {0}, 0};
    if (!c || !s) return &nothing;
    MethodEntry* e = class_lookup(c, s);
    if (!e) return &nothing;
    // The public view of an entry shares its leading layout.
    static_assert(offsetof(MethodEntry, sel) == offsetof(t_messlist_entry, m_sym));
    static_assert(offsetof(MethodEntry, fn) == offsetof(t_messlist_entry, m_fun));
    static_assert(offsetof(MethodEntry, kinds) == offsetof(t_messlist_entry, m_type));
    static_assert(offsetof(MethodEntry, nkinds) == offsetof(t_messlist_entry, m_count));
    return reinterpret_cast<t_messlist_entry*>(e);
}

KEL_API t_kel_err class_getmethods(t_class* c, long* count, t_messlist_entry*** entries) {
    if (!count || !entries) return KEL_ERR_NULLPTR;
    *count = 0;
    *entries = nullptr;
    if (!c) return KEL_ERR_NULLPTR;
    std::vector<MethodEntry*> out;
    {
        std::lock_guard<kel::SmallRecursiveLock> g(c->c_lock);
        MethodTable* t = c->c_methods.load(std::memory_order_acquire);
        if (!t) return KEL_ERR_NONE;
        out.reserve(t->count.load(std::memory_order_relaxed));
        for (auto& slot : *t)
            if (MethodEntry* e = slot.load(std::memory_order_acquire)) out.push_back(e);
    }
    std::sort(out.begin(), out.end(), [](const MethodEntry* a, const MethodEntry* b) { return a->order < b->order; });
    if (out.empty()) return KEL_ERR_NONE;
    auto* a = static_cast<t_messlist_entry**>(sysmem_newptr(long(out.size() * sizeof(t_messlist_entry*))));
    if (!a) return KEL_ERR_OUTOFMEM;
    for (size_t i = 0; i < out.size(); ++i) a[i] = reinterpret_cast<t_messlist_entry*>(out[i]);
    *count = long(out.size());
    *entries = a;
    return KEL_ERR_NONE;
}

KEL_API t_kel_err class_free(t_class* c) {
    if (!c) return KEL_ERR_NULLPTR;
    std::lock_guard<kel::SmallRecursiveLock> g(g_ns_lock);
    if (!g_ns) return KEL_ERR_GENERIC;
    bool any = false;
    for (auto& [ns, n] : *g_ns) {
        std::vector<t_symbol*> names;
        for (t_symbol* name : n.order)
            if (n.byname.find(name) == c) names.push_back(name);
        for (t_symbol* name : names) {
            n.byname.erase(name);
            t_symbol* key = lowered_sym(name, false);
            if (key && n.lower.find(key) == c) n.lower.erase(key);
            n.order.erase(std::remove(n.order.begin(), n.order.end(), name), n.order.end());
            any = true;
        }
    }
    // The record stays (instances and connections point into it); it is simply unnamed.
    if (any) c->c_namespace = nullptr;
    return any ? KEL_ERR_NONE : KEL_ERR_GENERIC;
}
