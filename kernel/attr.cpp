#include "kernel/kel_attr.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_hooks.h"
#include "kernel/address_table.h"
#include "kernel/attr_internal.h"
#include "kernel/kernel_impl.h"
#include "kernel/object_alloc.h"
#include "kernel/small_lock.h"

namespace {

enum class Kind { offset, offset_array, standalone, custom };

// Where a value lives and how it is converted.
enum class VType { chr, i32, i64, f32, f64, sym, obj, atom };

// Filters: few attributes have one, so they live apart.
struct AttrFilters {
    t_attr_filterproc filterproc = nullptr;
    t_object* getfilter = nullptr;
    t_attr_filterproc getfilterproc = nullptr;
    bool filter_owned = false;
    bool getfilter_owned = false;
};

// A stand-alone attribute's value: nearly always one atom, kept inside the record so that
// the thousands of attributes made at start-up need no allocation for it.
class AtomValue {
public:
    AtomValue() = default;
    AtomValue(const AtomValue&) = delete;
    AtomValue& operator=(const AtomValue&) = delete;
    ~AtomValue() { delete[] heap_; }
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    const t_atom* data() const { return heap_ ? heap_ : &one_; }
    // n atoms to be written through data(), their earlier contents gone.
    t_atom* reset(size_t n) {
        delete[] heap_;
        heap_ = n > 1 ? new t_atom[n] : nullptr;
        n_ = n;
        return heap_ ? heap_ : &one_;
    }
    void clear() { reset(0); }
    void set_one(const t_atom& a) { *reset(1) = a; }
    void swap(AtomValue& o) {
        std::swap(one_, o.one_);
        std::swap(heap_, o.heap_);
        std::swap(n_, o.n_);
    }

private:
    t_atom one_{};
    t_atom* heap_ = nullptr;   // more than one atom
    size_t n_ = 0;
};

// Kept small: every attribute of every class and each of their own attributes has one,
// thousands of them at start-up.
struct AttrImpl {
    Kind kind = Kind::standalone;
    bool shared = false;   // an attribute-attribute several attributes hold: copied before it changes
    bool in_template = false;   // held by classes made like a template until one asks for it
    std::atomic<uint8_t> pend{0};   // a bit (pend_bit) for each name recorded and not made yet
    long offset = 0;
    long countoffset = 0;
    long maxcount = 1;
    kel::SmallRecursiveLock value_lock;   // a stand-alone attribute's own value
    AtomValue value;
    kel::SmallRecursiveLock aa_lock;      // the attribute's own attributes
    std::vector<t_attr*> aa;              // in the order they were added
    AttrFilters* filters = nullptr;
    AttrFilters& filt() {
        if (!filters) filters = new AttrFilters;
        return *filters;
    }
    t_attr_filterproc filterproc() const { return filters ? filters->filterproc : nullptr; }
    t_object* getfilter() const { return filters ? filters->getfilter : nullptr; }
    t_attr_filterproc getfilterproc() const { return filters ? filters->getfilterproc : nullptr; }
    bool filter_owned() const { return filters && filters->filter_owned; }
    bool getfilter_owned() const { return filters && filters->getfilter_owned; }
    ~AttrImpl() { delete filters; }
};

struct StickyEntry {
    t_symbol* kind;
    t_symbol* name;
    t_attr* value;
};

// Copies of a class's sticky method settings, kept apart from their owners' changes: freed
// with the last method still waiting for them (drop them outside a record's lock).
struct StickyCopies {
    std::vector<StickyEntry> entries;
    StickyCopies() = default;
    StickyCopies(const StickyCopies&) = delete;
    StickyCopies& operator=(const StickyCopies&) = delete;
    ~StickyCopies() {
        for (const StickyEntry& e : entries)
            if (e.value) object_free(e.value);
    }
};

using kel::AddressTable;

struct ClassRec {
    kel::SmallRecursiveLock lock;
    std::vector<t_attr*> order;
    AddressTable<t_symbol, t_attr*, 16> byname;   // the same, by name: asked per attribute per instance
    std::vector<StickyEntry> sticky;
    std::vector<t_attr*> replaced;   // kept: code may still hold an attribute a class replaced
    bool is_template = false;   // its attributes are held as they are by classes made like it
    int sticky_methods = 0;     // how many of sticky are "sticky_method" settings
    std::atomic<bool> method_marks{false};   // ever had one: adding a method asks nothing else
    // Copies of those settings, made at the first method added while they hold, and the
    // methods added then whose records are not made yet: a record gets them when made.
    std::shared_ptr<const StickyCopies> sticky_copies;
    std::unordered_map<t_symbol*, std::shared_ptr<const StickyCopies>> pending_sticky;
    size_t unowned = 0;         // a template's attributes still in this table, not yet copied
    bool attr_get_checked = false;
    method attr_get = nullptr;
    bool attr_gettarget_checked = false;
    method attr_gettarget = nullptr;
};

struct ObjRec {
    std::vector<t_attr*> order;
    std::set<t_symbol*> disabled;
    bool has_disabled = false;
    std::set<t_symbol*> touched;   // per object: class attributes are shared by every instance
    std::vector<StickyEntry> sticky;   // given to attributes (and method records) added to this object
    std::recursive_mutex* attr_lock = nullptr;
};

using RecordTable = AddressTable<void, ObjRec*, 64>;

kel::SmallRecursiveLock s_objs_lock;
// Never destroyed: objects that live until the process ends (class attributes, filters) keep theirs.
RecordTable& s_objs = *new RecordTable;
std::atomic<long> s_objs_count{0};

std::recursive_mutex s_init_lock;   // making the attribute classes (which have attributes themselves)
bool s_initing = false;
std::mutex s_classes_lock;          // s_attr_classes and new class tables
t_class* s_offset_class = nullptr;
t_class* s_array_class = nullptr;
t_class* s_standalone_class = nullptr;
t_class* s_clip_class = nullptr;
std::set<const t_class*> s_attr_classes;   // every class set up with attr_setup_class

t_symbol* sym(const char* s) { return gensym(s); }
// Asked in loops over a class's settings at every method added: looked up once.
t_symbol* sticky_method_sym() {
    static t_symbol* const s = gensym("sticky_method");
    return s;
}
t_symbol* sticky_attr_sym() {
    static t_symbol* const s = gensym("sticky_attr");
    return s;
}

// How many attribute-attributes are recorded and not made yet: while there are any, every
// path that reads, changes or copies an attribute's attribute-attributes makes its first.
std::atomic<size_t> s_pend_count{0};
void pend_make_of(t_attr* a, t_symbol* name);
void pend_drop(t_attr* a);
bool pend_share_new(t_attr* to, t_attr* from);

} // namespace
namespace kel {
void attr_note_name(const t_symbol* s);   // dispatch.cpp: names typed dispatch may try
}
namespace {
void note_name(const t_symbol* s) { kel::attr_note_name(s); }

AttrImpl* impl(t_attr* a) { return static_cast<AttrImpl*>(a->impl); }

// A filter of the names an attribute has pending: most asked for are none of them.
uint8_t pend_bit(const t_symbol* s) {
    auto k = uintptr_t(s);
    return uint8_t(1u << ((k >> 4 ^ k >> 7) & 7));
}
// Whether a may have one pending, of the name when given.
bool pend_might(t_attr* a, const t_symbol* name) {
    uint8_t m = impl(a)->pend.load(std::memory_order_acquire);
    return m && (!name || (m & pend_bit(name)));
}

// a's pending attribute-attributes made, all or (name given) when one of them has the name.
void pend_make_for(t_attr* a, t_symbol* name = nullptr) {
    if (s_pend_count.load(std::memory_order_acquire) && a && a->impl && pend_might(a, name)) pend_make_of(a, name);
}

VType vtype_of(t_symbol* type) {
    if (!type || !type->s_name || !*type->s_name) return VType::atom;
    // Symbols are unique, so the usual types are found by address before any text is compared.
    struct Known {
        t_symbol* name;
        VType v;
    };
    static const Known known[] = {
        {gensym("char"), VType::chr},       {gensym("long"), VType::i64},        {gensym("float64"), VType::f64},
        {gensym("symbol"), VType::sym},     {gensym("atom"), VType::atom},       {gensym("int32"), VType::i32},
        {gensym("float32"), VType::f32},    {gensym("object"), VType::obj},      {gensym("atom_long"), VType::i64},
        {gensym("atom_float"), VType::f64}, {gensym("pointer"), VType::obj},
    };
    for (const Known& k : known)
        if (type == k.name) return k.v;
    const char* t = type->s_name;
    if (!std::strcmp(t, "char")) return VType::chr;
    if (!std::strcmp(t, "int32")) return VType::i32;
    if (!std::strcmp(t, "long") || !std::strcmp(t, "atom_long")) return VType::i64;
    if (!std::strcmp(t, "float32")) return VType::f32;
    if (!std::strcmp(t, "float64") || !std::strcmp(t, "atom_float")) return VType::f64;
    if (!std::strcmp(t, "symbol")) return VType::sym;
    if (!std::strcmp(t, "object") || !std::strcmp(t, "pointer")) return VType::obj;
    return VType::atom;
}

size_t vsize(VType v) {
    switch (v) {
    case VType::chr: return 1;
    case VType::i32: return 4;
    case VType::f32: return 4;
    case VType::i64: return sizeof(t_atom_long);
    case VType::f64: return sizeof(double);
    case VType::sym: return sizeof(t_symbol*);
    case VType::obj: return sizeof(void*);
    case VType::atom: return sizeof(t_atom);
    }
    return 0;
}

bool is_integral(VType v) { return v == VType::chr || v == VType::i32 || v == VType::i64; }
bool is_numeric(VType v) { return is_integral(v) || v == VType::f32 || v == VType::f64; }

void read_elem(const char* p, VType v, t_atom* out) {
    switch (v) {
    case VType::chr: atom_setlong(out, *(const signed char*)p); break;
    case VType::i32: { int32_t n; std::memcpy(&n, p, 4); atom_setlong(out, n); break; }
    case VType::i64: { t_atom_long n; std::memcpy(&n, p, sizeof n); atom_setlong(out, n); break; }
    case VType::f32: { float f; std::memcpy(&f, p, 4); atom_setfloat(out, f); break; }
    case VType::f64: { double f; std::memcpy(&f, p, sizeof f); atom_setfloat(out, f); break; }
    case VType::sym: {
        t_symbol* s;
        std::memcpy(&s, p, sizeof s);
        atom_setsym(out, s ? s : gensym(""));
        break;
    }
    case VType::obj: { void* o; std::memcpy(&o, p, sizeof o); atom_setobj(out, o); break; }
    case VType::atom: std::memcpy(out, p, sizeof(t_atom)); break;
    }
}

void write_elem(char* p, VType v, const t_atom* in) {
    switch (v) {
    case VType::chr: *(signed char*)p = (signed char)atom_getlong(in); break;
    case VType::i32: { int32_t n = (int32_t)atom_getlong(in); std::memcpy(p, &n, 4); break; }
    case VType::i64: { t_atom_long n = atom_getlong(in); std::memcpy(p, &n, sizeof n); break; }
    case VType::f32: { float f = (float)atom_getfloat(in); std::memcpy(p, &f, 4); break; }
    case VType::f64: { double f = atom_getfloat(in); std::memcpy(p, &f, sizeof f); break; }
    case VType::sym: { t_symbol* s = atom_getsym(in); std::memcpy(p, &s, sizeof s); break; }
    case VType::obj: { void* o = atom_gettype(in) == A_OBJ ? atom_getobj(in) : nullptr; std::memcpy(p, &o, sizeof o); break; }
    case VType::atom: std::memcpy(p, in, sizeof(t_atom)); break;
    }
}

// A value converted to a stand-alone attribute's type.
t_atom convert(VType v, const t_atom* in) {
    t_atom a{};
    switch (v) {
    case VType::chr: atom_setlong(&a, (signed char)atom_getlong(in)); break;
    case VType::i32: atom_setlong(&a, (int32_t)atom_getlong(in)); break;
    case VType::i64: atom_setlong(&a, atom_getlong(in)); break;
    case VType::f32: atom_setfloat(&a, (float)atom_getfloat(in)); break;
    case VType::f64: atom_setfloat(&a, atom_getfloat(in)); break;
    case VType::sym: atom_setsym(&a, atom_getsym(in)); break;
    case VType::obj: atom_setobj(&a, atom_gettype(in) == A_OBJ ? atom_getobj(in) : nullptr); break;
    case VType::atom: a = *in; break;
    }
    return a;
}

// Gives a getter room for n atoms: the caller's array when it is large enough, else a
// new one when the caller passed none.
t_kel_err prepare_out(long n, long* ac, t_atom** av) {
    if (!ac || !av) return KEL_ERR_NULLPTR;
    if (*ac <= 0 || !*av) {
        *av = static_cast<t_atom*>(sysmem_newptrclear((long)(std::max<long>(n, 1) * sizeof(t_atom))));
        if (!*av) {
            *ac = 0;
            return KEL_ERR_OUTOFMEM;
        }
    } else if (*ac < n) {
        return KEL_ERR_GENERIC;
    }
    *ac = n;
    return KEL_ERR_NONE;
}

t_kel_err offset_get(t_object* x, t_attr* a, long* ac, t_atom** av) {
    AttrImpl* ai = impl(a);
    VType v = vtype_of(a->type);
    const char* base = reinterpret_cast<const char*>(x);
    long n = 1;
    if (ai->kind == Kind::offset_array) {
        n = ai->maxcount;
        if (ai->countoffset) {
            long cnt;
            std::memcpy(&cnt, base + ai->countoffset, sizeof cnt);
            n = std::clamp(cnt, 0L, ai->maxcount);
        }
    }
    t_kel_err err = prepare_out(n, ac, av);
    if (err) return err;
    for (long i = 0; i < n; ++i) read_elem(base + ai->offset + i * vsize(v), v, *av + i);
    return KEL_ERR_NONE;
}

t_kel_err offset_set(t_object* x, t_attr* a, long ac, t_atom* av) {
    AttrImpl* ai = impl(a);
    VType v = vtype_of(a->type);
    char* base = reinterpret_cast<char*>(x);
    if (ac <= 0 || !av) {
        if (ai->kind == Kind::offset_array && ai->countoffset) {
            long zero = 0;
            std::memcpy(base + ai->countoffset, &zero, sizeof zero);
        }
        return KEL_ERR_NONE;
    }
    long n = ai->kind == Kind::offset_array ? std::min(ac, ai->maxcount) : 1;
    for (long i = 0; i < n; ++i) write_elem(base + ai->offset + i * vsize(v), v, av + i);
    if (ai->kind == Kind::offset_array && ai->countoffset) std::memcpy(base + ai->countoffset, &n, sizeof n);
    return KEL_ERR_NONE;
}

t_kel_err stored_get(t_object* x, t_attr* a, long* ac, t_atom** av) {
    AttrImpl* ai = impl(a);
    std::lock_guard<kel::SmallRecursiveLock> g(ai->value_lock);
    long n = (long)ai->value.size();
    t_kel_err err = prepare_out(n, ac, av);
    if (err) return err;
    if (n) std::memcpy(*av, ai->value.data(), n * sizeof(t_atom));
    return KEL_ERR_NONE;
}

t_kel_err stored_set(t_object* x, t_attr* a, long ac, t_atom* av) {
    AttrImpl* ai = impl(a);
    VType v = vtype_of(a->type);
    AtomValue next;
    t_atom* out = next.reset(av && ac > 0 ? size_t(ac) : 0);
    for (size_t i = 0; i < next.size(); ++i) out[i] = convert(v, av + i);
    std::lock_guard<kel::SmallRecursiveLock> g(ai->value_lock);
    ai->value.swap(next);
    return KEL_ERR_NONE;
}

void initial_value(t_attr* a) {
    AttrImpl* ai = impl(a);
    VType v = vtype_of(a->type);
    t_atom z{};
    if (is_integral(v)) atom_setlong(&z, 0);
    else if (is_numeric(v)) atom_setfloat(&z, 0);
    else if (v == VType::sym) {
        static t_symbol* const empty = gensym("");
        atom_setsym(&z, empty);
    }
    else if (v == VType::obj) atom_setobj(&z, nullptr);
    else {   // "atom": an empty list
        ai->value.clear();
        return;
    }
    ai->value.set_one(z);
}

// The accessors an attribute answers to "get_default" and "set_default", by its kind.
method default_get(const AttrImpl* ai) {
    return ai->kind == Kind::offset || ai->kind == Kind::offset_array ? (method)offset_get : (method)stored_get;
}
method default_set(const AttrImpl* ai) {
    return ai->kind == Kind::offset || ai->kind == Kind::offset_array ? (method)offset_set : (method)stored_set;
}

// ---- the attribute objects' own messages ----

void* am_getname(t_attr* a) { return a->name; }
void* am_gettype(t_attr* a) { return a->type; }
void* am_getflags(t_attr* a) { return (void*)(t_atom_long)a->flags; }
void* am_setflags(t_attr* a, t_atom_long f) { a->flags = (long)f; return nullptr; }
void* am_setname(t_attr* a, t_symbol* s) {
    if (s) a->name = s;
    note_name(s);
    return nullptr;
}
void* am_settype(t_attr* a, t_symbol* s) { a->type = s ? s : gensym("atom"); return nullptr; }
void* am_getmethod(t_attr* a, t_symbol* which) {
    if (which == sym("get")) return (void*)a->get;
    if (which == sym("set")) return (void*)a->set;
    return nullptr;
}
void* am_setmethod(t_attr* a, t_symbol* which, method fn) {
    AttrImpl* ai = impl(a);
    if (which == sym("get")) a->get = fn ? fn : default_get(ai);
    else if (which == sym("set")) a->set = fn ? fn : default_set(ai);
    return nullptr;
}
void* am_get_default(t_attr* a) { return (void*)default_get(impl(a)); }
void* am_set_default(t_attr* a) { return (void*)default_set(impl(a)); }
void* am_canget(t_attr* a) { return (void*)(t_atom_long)attr_canget(a); }
void* am_canset(t_attr* a) { return (void*)(t_atom_long)attr_canset(a); }
void* am_usercanget(t_attr* a) { return (void*)(t_atom_long)attr_usercanget(a); }
void* am_usercanset(t_attr* a) { return (void*)(t_atom_long)attr_usercanset(a); }
void* am_get(t_attr* a, t_object* x, long* ac, t_atom** av) {
    if (!a->get) return (void*)(t_atom_long)KEL_ERR_GENERIC;
    return (void*)(t_atom_long)((t_attr_getter)a->get)(x, a, ac, av);
}
void* am_set(t_attr* a, t_object* x, long ac, t_atom* av) {
    if (!a->set) return (void*)(t_atom_long)KEL_ERR_GENERIC;
    return (void*)(t_atom_long)((t_attr_setter)a->set)(x, a, ac, av);
}
// The value of the attribute for object x as text (allocated; the caller frees it).
void* am_gettext(t_attr* a, t_object* x, long* len, char** text, long flags) {
    if (!len || !text) return (void*)(t_atom_long)KEL_ERR_NULLPTR;
    long ac = 0;
    t_atom* av = nullptr;
    t_kel_err err = a->get ? ((t_attr_getter)a->get)(x, a, &ac, &av) : t_kel_err(KEL_ERR_GENERIC);
    if (err == KEL_ERR_NONE && ac > 0 && av) err = atom_gettext(ac, av, len, text, flags);
    sysmem_freeptr(av);
    return (void*)(t_atom_long)err;
}
void* am_filterget(t_attr* a) { return a->filter; }
void* am_filterset(t_attr* a, t_object* f) {
    AttrImpl* ai = impl(a);
    if (a->filter && ai->filter_owned() && a->filter != f) object_free(a->filter);
    a->filter = f;
    if (ai->filters) ai->filters->filter_owned = false;
    return nullptr;
}
void* am_get_filterset(t_attr* a) { return a->filter; }
void* am_getoffset(t_attr* a) { return (void*)(t_atom_long)impl(a)->offset; }

void attr_free(t_attr* a) { attr_object_delete(a); }

// The attribute classes' instances carry their private part right after the public record:
// one allocation per attribute, not two (start-up makes thousands).
constexpr size_t kImplAt = (sizeof(t_attr) + alignof(AttrImpl) - 1) / alignof(AttrImpl) * alignof(AttrImpl);
t_class* s_roomy_classes[3] = {};

AttrImpl* impl_room(t_attr* a) { return reinterpret_cast<AttrImpl*>(reinterpret_cast<char*>(a) + kImplAt); }

// A fresh private part for a, in its own room when its class is one of the attribute classes.
bool is_roomy(const t_class* c) {
    for (t_class* r : s_roomy_classes)
        if (r && r == c) return true;
    return false;
}

AttrImpl* make_impl(t_class* c, t_attr* a) {
    return is_roomy(c) ? new (impl_room(a)) AttrImpl : new AttrImpl;
}

t_class* make_attr_class(const char* name) {
    t_class* c = class_new(name, (method)nullptr, (method)attr_free, (long)(kImplAt + sizeof(AttrImpl)), (method)nullptr, 0);
    if (!c) return nullptr;
    for (t_class*& r : s_roomy_classes)
        if (!r) {
            r = c;
            break;
        }
    attr_setup_class(c);
    class_register(gensym("nobox"), c);
    return c;
}

// ---- the clip filter ----

struct t_clipfilter {
    t_object ob;
    t_symbol* type;
    double min, max;
    t_atom_long usemin, usemax;
    double scale;      // 1 unless a scaling filter: numbers are multiplied before clipping
};

void* clip_filter(t_clipfilter* f, t_object* x, t_attr* a, long ac, t_atom* av) {
    // A filter made on its own learns its attribute's type when first used.
    t_symbol* type = f->type ? f->type : (a ? a->type : nullptr);
    bool integral = is_integral(vtype_of(type));
    double scale = f->scale == 0.0 ? 1.0 : f->scale;
    for (long i = 0; i < ac; ++i) {
        t_atom* at = av + i;
        if (at->a_type != A_LONG && at->a_type != A_FLOAT) continue;
        double d = atom_getfloat(at);
        double c = d * scale;
        if (f->usemin && c < f->min) c = f->min;
        if (f->usemax && c > f->max) c = f->max;
        if (c == d && scale == 1.0) continue;
        // A bound may have a fraction: only integral attributes round it.
        if (integral) atom_setlong(at, c >= 9.2e18 ? INT64_MAX : c <= -9.2e18 ? INT64_MIN : (t_atom_long)c);
        else atom_setfloat(at, c);
    }
    return nullptr;
}

// A filter object that hands the atoms to a function.
struct t_procfilter {
    t_object ob;
    t_attr_filterproc proc;
};

void* proc_filter(t_procfilter* f, t_object* x, t_attr* a, long ac, t_atom* av) {
    if (f->proc) f->proc(x, a, ac, av);
    return nullptr;
}

t_class* s_proc_class = nullptr;

// Set once init_classes is through: every attribute made asks first, without the lock.
std::atomic<bool> s_classes_made{false};

void init_classes() {
    if (s_classes_made.load(std::memory_order_acquire)) return;
    std::lock_guard<std::recursive_mutex> g(s_init_lock);
    if (s_standalone_class || s_initing) return;
    s_initing = true;
    s_offset_class = make_attr_class("attr_offset");
    s_array_class = make_attr_class("attr_offset_array");
    t_class* standalone = make_attr_class("attribute");
    t_class* c = class_new("attr_filter_clip", (method)nullptr, (method)nullptr, (long)sizeof(t_clipfilter),
                           (method)nullptr, 0);
    if (c) {
        class_addmethod(c, (method)clip_filter, "filter", A_CANT, 0);
        class_addattr(c, attr_offset_new("min", gensym("float64"), 0, nullptr, nullptr, offsetof(t_clipfilter, min)));
        class_addattr(c, attr_offset_new("max", gensym("float64"), 0, nullptr, nullptr, offsetof(t_clipfilter, max)));
        class_addattr(c, attr_offset_new("usemin", gensym("long"), 0, nullptr, nullptr, offsetof(t_clipfilter, usemin)));
        class_addattr(c, attr_offset_new("usemax", gensym("long"), 0, nullptr, nullptr, offsetof(t_clipfilter, usemax)));
        class_addattr(c, attr_offset_new("scale", gensym("float64"), 0, nullptr, nullptr, offsetof(t_clipfilter, scale)));
        class_register(gensym("nobox"), c);
        s_clip_class = c;
    }
    t_class* pc = class_new("attr_filter_proc", (method)nullptr, (method)nullptr, (long)sizeof(t_procfilter),
                            (method)nullptr, 0);
    if (pc) {
        class_addmethod(pc, (method)proc_filter, "filter", A_CANT, 0);
        class_register(gensym("nobox"), pc);
        s_proc_class = pc;
    }
    s_standalone_class = standalone;
    s_initing = false;
    s_classes_made.store(true, std::memory_order_release);
}

t_class* standalone_class() {
    if (!s_standalone_class) init_classes();
    if (!s_standalone_class) {
        // Inside init_classes: the clip filter's own attributes are being made.
        std::lock_guard<std::recursive_mutex> g(s_init_lock);
        return s_standalone_class;
    }
    return s_standalone_class;
}

// Attributes made while a class is being set up, and those made for a class by the calls
// here (its attribute-attributes, its copies of another's), live as long as the class
// nearly always: they are cut from blocks of their own, with no header each. One freed
// early is still freed (its block goes back with its last object).
struct ClassRun {
    KelObjectRun run;
    ~ClassRun() { kel_object_run_end(&run); }
};
thread_local ClassRun t_class_run;
thread_local int t_for_class = 0;

struct ForClass {
    ForClass() { ++t_for_class; }
    ~ForClass() { --t_for_class; }
    ForClass(const ForClass&) = delete;
    ForClass& operator=(const ForClass&) = delete;
};

void* attr_alloc(t_class* c) {
    if (t_for_class || kel::class_setup_running()) return kel_object_alloc_run(&t_class_run.run, c, c->c_size, c->c_size);
    return object_alloc(c);
}

// valued: the caller gives a stand-alone attribute its value at once.
t_attr* new_attr(t_class* c, Kind kind, const char* name, t_symbol* type, long flags, method get, method set,
                 bool valued = false) {
    if (!c || !name) return nullptr;
    auto* a = static_cast<t_attr*>(attr_alloc(c));
    if (!a) return nullptr;
    auto* ai = make_impl(c, a);
    ai->kind = kind;
    a->impl = ai;
    a->name = gensym(name);
    note_name(a->name);
    static t_symbol* const atom = gensym("atom");
    a->type = (type && type->s_name && *type->s_name) ? type : atom;
    a->flags = flags;
    a->get = get ? get : default_get(ai);
    a->set = set ? set : default_set(ai);
    if (kind == Kind::standalone && !valued) initial_value(a);
    return a;
}

// The attribute classes, also kept where a test needs no lock: there are a handful
// of them, and every attribute look-up asks whether its object is one.
constexpr int kAttrClassSlots = 16;
std::atomic<const t_class*> s_attr_class_slots[kAttrClassSlots];
std::atomic<int> s_attr_class_count{0};

bool is_attr_class(const t_class* c) {
    if (!c) return false;
    int n = s_attr_class_count.load(std::memory_order_acquire);
    if (n <= kAttrClassSlots) {
        for (int i = 0; i < n; i++)
            if (s_attr_class_slots[i].load(std::memory_order_relaxed) == c) return true;
        return false;
    }
    std::lock_guard<std::mutex> g(s_classes_lock);
    return s_attr_classes.count(c) != 0;
}

bool is_attr_object(const void* x) { return x && is_attr_class(object_class((void*)x)); }

[[gnu::noinline]] ClassRec* class_rec_make(t_class* c) {
    std::lock_guard<std::mutex> g(s_classes_lock);
    auto* r = static_cast<ClassRec*>(class_attributes_get(c));
    if (!r) {
        r = kel::forever_new<ClassRec>();   // classes live until the process ends, and so do their tables
        class_attributes_set(c, r);
    }
    return r;
}

// Asked thousands of times at start-up (every attribute and attribute-attribute a class
// adds): the record is read from the class in place.
inline ClassRec* class_rec(t_class* c, bool create) {
    if (!c) return nullptr;
    auto* r = static_cast<ClassRec*>(c->c_attributes);
    return r || !create ? r : class_rec_make(c);
}

ObjRec* obj_rec(const void* x, bool create) {
    std::lock_guard<kel::SmallRecursiveLock> g(s_objs_lock);
    if (ObjRec* found = s_objs.find(x)) return found;
    if (!create) return nullptr;
    auto* r = new ObjRec;
    kel_object_watch(x);   // its record goes when it is freed
    s_objs.put(x, r);
    s_objs_count.fetch_add(1, std::memory_order_relaxed);
    return r;
}

t_attr* find_in(std::vector<t_attr*>& v, t_symbol* name) {
    for (t_attr* a : v)
        if (a->name == name) return a;
    return nullptr;
}

bool is_shared(t_attr* sub) { return sub && sub->impl && impl(sub)->shared; }

// Adds attrattr to a's own table, replacing (and freeing) one of the same name.
void aa_put_made(t_attr* a, t_attr* attrattr) {
    note_name(attrattr->name);
    AttrImpl* ai = impl(a);
    std::lock_guard<kel::SmallRecursiveLock> g(ai->aa_lock);
    for (auto& p : ai->aa)
        if (p->name == attrattr->name) {
            if (p != attrattr && !is_shared(p)) object_free(p);
            p = attrattr;
            return;
        }
    if (ai->aa.empty()) ai->aa.reserve(4);   // a label, a category, a style, an order: few grow past
    ai->aa.push_back(attrattr);
}

// Without making what is pending: for the paths that make it, or answer from it, themselves.
t_attr* aa_find_made(t_attr* a, t_symbol* name) {
    AttrImpl* ai = impl(a);
    if (!ai) return nullptr;
    std::lock_guard<kel::SmallRecursiveLock> g(ai->aa_lock);
    return find_in(ai->aa, name);
}

t_attr* aa_find(t_attr* a, t_symbol* name) {
    if (!a || !a->impl) return nullptr;
    pend_make_for(a, name);
    return aa_find_made(a, name);
}

// After those pending, which were added before it.
void aa_put(t_attr* a, t_attr* attrattr) {
    pend_make_for(a);
    aa_put_made(a, attrattr);
}

t_attr* copy_standalone(t_symbol* name, t_attr* value) {
    // A stored value of a few atoms is read onto the stack: a class's sticky settings are
    // copied for each of its methods.
    t_atom local[8];
    if (value && value->get == (method)stored_get && impl(value)->value.size() <= 8) {
        long ac = 8;
        t_atom* av = local;
        if (stored_get((t_object*)value, value, &ac, &av) == KEL_ERR_NONE)
            return attribute_new_atoms(name->s_name, value->type, value->flags, ac, ac ? av : nullptr);
    }
    long ac = 0;
    t_atom* av = nullptr;
    if (value && value->get) ((t_attr_getter)value->get)((t_object*)value, value, &ac, &av);
    t_attr* c = attribute_new_atoms(name->s_name, value ? value->type : gensym("atom"), value ? value->flags : 0,
                                    ac, av);
    sysmem_freeptr(av);
    return c;
}

void apply_sticky(t_class* c, t_attr* a) {
    ClassRec* r = class_rec(c, false);
    if (!r) return;
    std::vector<StickyEntry> sticky;
    {
        std::lock_guard<kel::SmallRecursiveLock> g(r->lock);
        sticky = r->sticky;
    }
    for (const StickyEntry& e : sticky)
        if (e.kind == sticky_attr_sym())
            if (t_attr* copy = copy_standalone(e.name, e.value)) aa_put(a, copy);
}

// A shared attribute-attribute of a about to change: a becomes the holder of its own copy.
t_attr* aa_own(t_attr* a, t_attr* sub) {
    if (!is_shared(sub)) return sub;
    t_attr* copy = copy_standalone(sub->name, sub);
    if (!copy) return nullptr;
    aa_put(a, copy);
    return copy;
}

t_object* box_held(void* x) {
    auto fn = kel_hooks()->box_heldobject;
    if (!fn) return nullptr;
    t_object* held = fn(static_cast<t_object*>(x));
    return held && held != x && object_valid(held) ? held : nullptr;
}

t_kel_err vaa_new_format(t_attr** out, const char* name, t_symbol* type, long flags, const char* fmt, va_list ap) {
    // A format of a few letters (most are one) fills a room on the stack.
    t_atom local[8];
    long ac = 8;
    t_atom* av = local;
    long alloc = atom_setformat_va(&ac, &av, fmt, ap);
    if (alloc < 0) return KEL_ERR_GENERIC;
    *out = attribute_new_atoms(name, type, flags, ac, av);
    if (alloc) sysmem_freeptr(av);
    return *out ? KEL_ERR_NONE : KEL_ERR_GENERIC;
}

// The usual text of an attribute-attribute, a single digit ("1", "0"), read without the
// parser: what it would make of it.
bool one_digit(const char* text, t_atom* a) {
    if (!text || text[0] < '0' || text[0] > '9' || text[1]) return false;
    atom_setlong(a, text[0] - '0');
    return true;
}

t_kel_err parse_atoms(const char* text, long* ac, t_atom** av) {
    *ac = 0;
    *av = nullptr;
    if (!text) return KEL_ERR_NONE;
    // The parser hands back what it read before an error; every caller here takes an error
    // as nothing read, so those atoms are freed here rather than left to leak.
    t_kel_err err = atom_setparse(ac, av, text);
    if (err != KEL_ERR_NONE) {
        sysmem_freeptr(*av);
        *ac = 0;
        *av = nullptr;
    }
    return err;
}

// The object's own copy of one of its class's offset attributes. State kept in
// attribute-attributes that must belong to one object (freezing) goes on the copy,
// which reads and writes the same field. Other attributes are returned as they are.
t_attr* own_copy(void* x, t_attr* a) {
    if (is_attr_object(x)) return a;
    AttrImpl* ai = impl(a);
    t_class* c = object_class(a);
    if (!ai || (c != s_offset_class && c != s_array_class)) return a;
    pend_make_for(a);   // before the lock: the copy takes them
    ObjRec* r = obj_rec(x, true);
    std::lock_guard<kel::SmallRecursiveLock> g(s_objs_lock);
    if (t_attr* mine = find_in(r->order, a->name)) return mine;
    t_attr* copy = new_attr(c, ai->kind, a->name->s_name, a->type, a->flags, a->get, a->set);
    if (!copy) return a;
    AttrImpl* ci = impl(copy);
    ci->offset = ai->offset;
    ci->countoffset = ai->countoffset;
    ci->maxcount = ai->maxcount;
    attr_object_clone(a, copy);
    r->order.push_back(copy);
    return copy;
}

void mark_touched(void* x, t_symbol* name) {
    ObjRec* r = obj_rec(x, true);
    std::lock_guard<kel::SmallRecursiveLock> g(s_objs_lock);
    r->touched.insert(name);
}

// ---- kernel hooks ----

void hook_free_object(t_object* x) {
    if (s_objs_count.load(std::memory_order_relaxed) == 0) return;
    ObjRec* r = nullptr;
    {
        std::lock_guard<kel::SmallRecursiveLock> g(s_objs_lock);
        r = s_objs.erase(x);
        if (!r) return;
        s_objs_count.fetch_sub(1, std::memory_order_relaxed);
    }
    for (t_attr* a : r->order) object_free(a);
    delete r->attr_lock;
    delete r;
}

long hook_clone(t_object* from, t_object* to) {
    ObjRec* r = obj_rec(from, false);
    if (!r) return 0;
    std::vector<t_attr*> own;
    {
        std::lock_guard<kel::SmallRecursiveLock> g(s_objs_lock);
        own = r->order;
    }
    for (t_attr* a : own) {
        long ac = 0;
        t_atom* av = nullptr;
        if (a->get) ((t_attr_getter)a->get)(from, a, &ac, &av);
        if (t_attr* c = attribute_new_atoms(a->name->s_name, a->type, a->flags, ac, av)) {
            attr_object_clone(a, c);
            object_addattr(to, c);
        }
        sysmem_freeptr(av);
    }
    return 1;
}

// Untyped calls on an attribute's name: set with (count, atoms), get with (&count, &atoms).
long hook_attr_method(t_object* x, t_symbol* s, void** args, void** result) {
    t_attr* a = object_attr_get(x, s);
    if (!a) return 0;
    t_atom_long n = (t_atom_long)args[0];
    if (n > 0 && n <= 65536 && args[1]) {
        t_kel_err err = object_attr_setvalueof(x, s, (long)n, static_cast<t_atom*>(args[1]));
        if (result) *result = (void*)(t_atom_long)err;
    } else if (args[0] && args[1]) {
        t_kel_err err = object_attr_getvalueof(x, s, static_cast<long*>(args[0]), static_cast<t_atom**>(args[1]));
        if (result) *result = (void*)(t_atom_long)err;
    } else if (result) {
        *result = nullptr;
    }
    return 1;
}

} // namespace

// ---- making attributes ----

void kel_attr_share_attrattrs(t_attr* to, t_attr* from) {
    if (!to || !from || !to->impl || !from->impl || to == from) return;
    pend_make_for(to);
    if (pend_share_new(to, from)) return;
    pend_make_for(from);
    std::vector<t_attr*> subs;
    {
        AttrImpl* fi = impl(from);
        std::lock_guard<kel::SmallRecursiveLock> g(fi->aa_lock);
        subs = fi->aa;
    }
    for (t_attr* sub : subs) impl(sub)->shared = true;
    AttrImpl* ti = impl(to);
    {
        std::lock_guard<kel::SmallRecursiveLock> g(ti->aa_lock);
        if (ti->aa.empty()) {   // the usual case: a new attribute with nothing of its own yet
            ti->aa = std::move(subs);
            return;
        }
    }
    for (t_attr* sub : subs) aa_put(to, sub);
}

namespace {
// A copy of a stand-alone attribute as attribute_new would make it from the same name,
// type, flags and accessors; its attribute-attributes are shared. The name needs no look-up.
t_attr* copy_for_class(t_attr* from) {
    t_class* c = standalone_class();
    auto* a = static_cast<t_attr*>(attr_alloc(c));
    if (!a) return nullptr;
    auto* ai = make_impl(c, a);
    a->impl = ai;
    a->name = from->name;
    a->type = from->type;
    a->flags = from->flags;
    a->get = from->get;
    a->set = from->set;
    initial_value(a);
    kel_attr_share_attrattrs(a, from);
    return a;
}
} // namespace

namespace {
// A class's own record of one of from's attributes: what attribute_new would make from it,
// sharing its attribute-attributes.
t_attr* class_copy_of(t_attr* f) {
    if (!f) return nullptr;
    ForClass g;
    t_attr* a = f->impl && impl(f)->kind == Kind::standalone && !impl(f)->filters ? copy_for_class(f) : nullptr;
    if (!a) {   // other kinds the long way
        a = attribute_new(f->name->s_name, f->type, f->flags, f->get, f->set);
        if (a) kel_attr_share_attrattrs(a, f);
    }
    return a;
}

// The class's copy of a template's attribute it still holds as it is, made now that
// something may change it through this class; the class's attribute of that name.
t_attr* own_template_attr(ClassRec* r, t_attr* shared) {
    t_attr* copy = class_copy_of(shared);   // made outside the lock: it makes objects
    std::lock_guard<kel::SmallRecursiveLock> g(r->lock);
    t_attr* now = r->byname.find(shared->name);
    if (now != shared || !copy) {   // another thread was first, or the class replaced it
        if (copy) object_free(copy);
        return now;
    }
    r->byname.put(copy->name, copy);
    for (auto& p : r->order)
        if (p == shared) p = copy;
    --r->unowned;
    return copy;
}

bool held_from_template(const ClassRec* r, const t_attr* a) {
    return a && r->unowned && a->impl && static_cast<const AttrImpl*>(a->impl)->in_template;
}

// The class's attribute of that name for reading only: a template's one may come back.
t_attr* class_attr_peek(t_class* c, t_symbol* name) {
    ClassRec* r = class_rec(c, false);
    if (!r || !name) return nullptr;
    std::lock_guard<kel::SmallRecursiveLock> g(r->lock);
    return r->byname.find(name);
}
} // namespace

void kel_class_attrs_template(t_class* c) {
    ClassRec* r = class_rec(c, true);
    if (!r) return;
    std::lock_guard<kel::SmallRecursiveLock> g(r->lock);
    r->is_template = true;
    for (t_attr* a : r->order) {
        if (!a->impl) continue;
        AttrImpl* ai = impl(a);
        ai->in_template = true;
        std::lock_guard<kel::SmallRecursiveLock> ga(ai->aa_lock);
        for (t_attr* sub : ai->aa) impl(sub)->shared = true;   // a class's copy changes its own copies
    }
}

void kel_class_addattrs_like(t_class* c, t_class* from) { kel_class_addattrs_like_but(c, from, nullptr); }

void kel_class_addattrs_like_but(t_class* c, t_class* from, t_symbol* leave) {
    ClassRec* fr = class_rec(from, false);
    ClassRec* r = class_rec(c, true);
    if (!fr || !r || fr == r) return;
    std::vector<t_attr*> src;
    {
        std::lock_guard<kel::SmallRecursiveLock> g(fr->lock);
        src = fr->order;
    }
    bool plain;   // a class with no attributes and no sticky settings yet: the usual case
    {
        std::lock_guard<kel::SmallRecursiveLock> g(r->lock);
        plain = r->order.empty() && r->sticky.empty();
        if (plain && fr->is_template && !leave) {
            // The template's records themselves: a class gets its own copy of one when it
            // is asked for it (class_attr_get), before anything can change it.
            std::lock_guard<kel::SmallRecursiveLock> gf(fr->lock);
            r->order = fr->order;
            r->byname = fr->byname;
            r->unowned = r->order.size();
            return;
        }
    }
    std::vector<t_attr*> made;
    made.reserve(src.size());
    for (t_attr* f : src)
        if (f->name != leave)
            if (t_attr* a = class_copy_of(f)) made.push_back(a);
    if (!plain) {
        for (t_attr* a : made) class_addattr(c, a);
        return;
    }
    std::lock_guard<kel::SmallRecursiveLock> g(r->lock);
    r->order.reserve(r->order.size() + made.size());
    r->byname.reserve(r->order.size() + made.size());
    for (t_attr* a : made) {
        if (t_attr* old = r->byname.put(a->name, a)) {   // a name twice in the source: the later one wins, as class_addattr has it
            for (auto& p : r->order)
                if (p == old) p = a;
            r->replaced.push_back(old);
            continue;
        }
        r->order.push_back(a);
    }
}

t_attr* attr_offset_new(const char* name, t_symbol* type, long flags, method get, method set, long offset) {
    init_classes();
    t_attr* a = new_attr(s_offset_class, Kind::offset, name, type, flags, get, set);
    if (a) impl(a)->offset = offset;
    return a;
}

long attr_getmaxcount(t_attr* a) { return a && a->impl ? impl(a)->maxcount : 1; }

t_attr* attr_offset_array_new(const char* name, t_symbol* type, long maxcount, long flags, method get, method set,
                              long countoffset, long offset) {
    init_classes();
    t_attr* a = new_attr(s_array_class, Kind::offset_array, name, type, flags, get, set);
    if (a) {
        impl(a)->offset = offset;
        impl(a)->countoffset = countoffset;
        impl(a)->maxcount = maxcount > 0 ? maxcount : 1;
    }
    return a;
}

t_attr* attribute_new(const char* name, t_symbol* type, long flags, method get, method set) {
    return new_attr(standalone_class(), Kind::standalone, name, type, flags, get, set);
}

t_attr* attribute_new_atoms(const char* name, t_symbol* type, long flags, long ac, t_atom* av) {
    t_attr* a = new_attr(standalone_class(), Kind::standalone, name, type, flags, nullptr, nullptr, true);
    if (!a) return nullptr;
    // A new record no one else sees yet: its value is written in place.
    VType v = vtype_of(a->type);
    if (av && ac > 0) {
        t_atom* out = impl(a)->value.reset(size_t(ac));
        for (long i = 0; i < ac; ++i) out[i] = convert(v, av + i);
    } else if (v == VType::sym) {
        initial_value(a);
    }
    return a;
}

t_attr* attribute_new_format(const char* name, t_symbol* type, long flags, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    t_attr* a = nullptr;
    vaa_new_format(&a, name, type, flags, fmt, ap);
    va_end(ap);
    return a;
}

t_attr* attribute_new_parse(const char* name, t_symbol* type, long flags, const char* text) {
    if (t_atom one; one_digit(text, &one)) return attribute_new_atoms(name, type, flags, 1, &one);
    long ac;
    t_atom* av;
    if (parse_atoms(text, &ac, &av) != 0) return nullptr;
    t_attr* a = attribute_new_atoms(name, type, flags, ac, av);
    sysmem_freeptr(av);
    return a;
}

t_kel_err attr_setup_class(t_class* c) {
    if (!c) return KEL_ERR_NULLPTR;
    class_addmethod(c, (method)am_getname, "getname", A_CANT, 0);
    class_addmethod(c, (method)am_gettype, "gettype", A_CANT, 0);
    class_addmethod(c, (method)am_getflags, "getflags", A_CANT, 0);
    class_addmethod(c, (method)am_setflags, "setflags", A_CANT, 0);
    class_addmethod(c, (method)am_setname, "setname", A_CANT, 0);
    class_addmethod(c, (method)am_settype, "settype", A_CANT, 0);
    class_addmethod(c, (method)am_getmethod, "getmethod", A_CANT, 0);
    class_addmethod(c, (method)am_setmethod, "setmethod", A_CANT, 0);
    class_addmethod(c, (method)am_get_default, "get_default", A_CANT, 0);
    class_addmethod(c, (method)am_set_default, "set_default", A_CANT, 0);
    class_addmethod(c, (method)am_canget, "canget", A_CANT, 0);
    class_addmethod(c, (method)am_canset, "canset", A_CANT, 0);
    class_addmethod(c, (method)am_usercanget, "usercanget", A_CANT, 0);
    class_addmethod(c, (method)am_usercanset, "usercanset", A_CANT, 0);
    class_addmethod(c, (method)am_get, "get", A_CANT, 0);
    class_addmethod(c, (method)am_set, "set", A_CANT, 0);
    class_addmethod(c, (method)am_gettext, "gettext", A_CANT, 0);
    class_addmethod(c, (method)am_filterget, "filterget", A_CANT, 0);
    class_addmethod(c, (method)am_filterset, "filterset", A_CANT, 0);
    class_addmethod(c, (method)am_get_filterset, "get_filterset", A_CANT, 0);
    class_addmethod(c, (method)am_getoffset, "getoffset", A_CANT, 0);
    std::lock_guard<std::mutex> g(s_classes_lock);
    if (s_attr_classes.insert(c).second) {
        int n = s_attr_class_count.load(std::memory_order_relaxed);
        if (n < kAttrClassSlots) s_attr_class_slots[n].store(c, std::memory_order_relaxed);
        s_attr_class_count.store(n + 1, std::memory_order_release);
    }
    return KEL_ERR_NONE;
}

t_kel_err attr_object_setup(t_attr* a, t_symbol* name, t_symbol* type, long flags, method get, method set) {
    if (!a || !name) return KEL_ERR_NULLPTR;
    if (!a->impl) {
        auto* ai = make_impl(object_class(a), a);
        ai->kind = Kind::custom;
        a->impl = ai;
    }
    a->name = name;
    note_name(name);
    a->type = (type && type->s_name && *type->s_name) ? type : gensym("atom");
    a->flags = flags;
    a->get = get ? get : default_get(impl(a));
    a->set = set ? set : default_set(impl(a));
    a->filter = nullptr;
    return KEL_ERR_NONE;
}

void attr_object_clone(t_attr* source, t_attr* copy) {
    if (!source || !copy || !source->impl || !copy->impl) return;
    pend_make_for(source);
    AttrImpl* si = impl(source);
    std::vector<t_attr*> aa;
    {
        std::lock_guard<kel::SmallRecursiveLock> g(si->aa_lock);
        aa = si->aa;
    }
    for (t_attr* sub : aa)
        if (t_attr* c = copy_standalone(sub->name, sub)) aa_put(copy, c);
    if (si->filterproc()) impl(copy)->filt().filterproc = si->filterproc();
    if (si->getfilterproc()) impl(copy)->filt().getfilterproc = si->getfilterproc();
    if (source->filter && object_valid(source->filter) && object_class(source->filter) == s_clip_class) {
        auto* f = reinterpret_cast<t_clipfilter*>(source->filter);
        attr_addfilterset_clip_scale(copy, f->scale, (long)f->usemin, (long)f->usemax, f->min, f->max);
    } else {
        copy->filter = source->filter;   // shared: the copy does not own it
    }
    t_object* gf = si->getfilter();
    if (gf && object_valid(gf) && object_class(gf) == s_clip_class) {
        auto* f = reinterpret_cast<t_clipfilter*>(gf);
        attr_addfilterget_clip_scale(copy, f->scale, f->min, f->max, (long)f->usemin, (long)f->usemax);
    } else {
        if (gf) impl(copy)->filt().getfilter = gf;
    }
}

void attr_object_delete(t_attr* a) {
    if (!a || !a->impl) return;
    pend_drop(a);
    AttrImpl* ai = impl(a);
    for (t_attr* sub : ai->aa)
        if (!is_shared(sub)) object_free(sub);
    ai->aa.clear();
    if (a->filter && ai->filter_owned()) object_free(a->filter);
    a->filter = nullptr;
    if (ai->getfilter() && ai->getfilter_owned()) object_free(ai->getfilter());
    if (is_roomy(object_class(a))) ai->~AttrImpl();
    else delete ai;
    a->impl = nullptr;
}

long attr_canget(t_attr* a) { return a && !(a->flags & ATTR_GET_OPAQUE) ? 1 : 0; }
long attr_canset(t_attr* a) { return a && !(a->flags & ATTR_SET_OPAQUE) && a->set ? 1 : 0; }
long attr_usercanget(t_attr* a) { return a && !(a->flags & ATTR_GET_OPAQUE_USER) ? 1 : 0; }
long attr_usercanset(t_attr* a) { return a && !(a->flags & ATTR_SET_OPAQUE_USER) && a->set ? 1 : 0; }

// ---- filters ----

namespace {
t_clipfilter* new_clip(t_symbol* type, double scale, double min, double max, long usemin, long usemax) {
    init_classes();
    if (!s_clip_class) return nullptr;
    auto* f = static_cast<t_clipfilter*>(object_alloc(s_clip_class));
    if (!f) return nullptr;
    f->type = type;
    f->scale = scale;
    f->min = min;
    f->max = max;
    f->usemin = usemin ? 1 : 0;
    f->usemax = usemax ? 1 : 0;
    return f;
}

void set_getfilter(t_attr* a, t_object* f, bool owned) {
    AttrImpl* ai = impl(a);
    if (ai->getfilter() && ai->getfilter_owned() && ai->getfilter() != f) object_free(ai->getfilter());
    if (!f && !ai->filters) return;
    ai->filt().getfilter = f;
    ai->filt().getfilter_owned = owned;
}
} // namespace

t_kel_err attr_addfilterset_clip(t_attr* a, long usemin, long usemax, double min, double max) {
    return attr_addfilterset_clip_scale(a, 1.0, usemin, usemax, min, max);
}

t_kel_err attr_addfilterset_clip_scale(t_attr* a, double scale, long usemin, long usemax, double min, double max) {
    if (!a || !a->impl) return KEL_ERR_GENERIC;
    t_clipfilter* f = new_clip(a->type, scale, min, max, usemin, usemax);
    if (!f) return KEL_ERR_GENERIC;
    am_filterset(a, &f->ob);
    impl(a)->filt().filter_owned = true;
    return KEL_ERR_NONE;
}

t_kel_err attr_addfilter_clip_scale(t_attr* a, double scale, double min, double max, long usemin, long usemax) {
    return attr_addfilterset_clip_scale(a, scale, usemin, usemax, min, max);
}

t_kel_err attr_addfilterget_clip(t_attr* a, double min, double max, long usemin, long usemax) {
    return attr_addfilterget_clip_scale(a, 1.0, min, max, usemin, usemax);
}

t_kel_err attr_addfilterget_clip_scale(t_attr* a, double scale, double min, double max, long usemin, long usemax) {
    if (!a || !a->impl) return KEL_ERR_GENERIC;
    t_clipfilter* f = new_clip(a->type, scale, min, max, usemin, usemax);
    if (!f) return KEL_ERR_GENERIC;
    set_getfilter(a, &f->ob, true);
    return KEL_ERR_NONE;
}

t_kel_err attr_addfilterget_proc(t_attr* a, method proc) {
    if (!a || !a->impl) return KEL_ERR_GENERIC;
    impl(a)->filt().getfilterproc = (t_attr_filterproc)proc;
    return KEL_ERR_NONE;
}

t_object* attr_filter_clip_new(void) {
    t_clipfilter* f = new_clip(nullptr, 1.0, 0, 0, 0, 0);
    return f ? &f->ob : nullptr;
}

t_object* attr_filter_proc_new(method proc) {
    init_classes();
    if (!s_proc_class) return nullptr;
    auto* f = static_cast<t_procfilter*>(object_alloc(s_proc_class));
    if (f) f->proc = (t_attr_filterproc)proc;
    return f ? &f->ob : nullptr;
}


t_kel_err attr_addfilter_clip(t_attr* a, double min, double max, long usemin, long usemax) {
    return attr_addfilterset_clip(a, usemin, usemax, min, max);
}

t_kel_err attr_addfilterset_proc(t_attr* a, method proc) {
    if (!a || !a->impl) return KEL_ERR_GENERIC;
    impl(a)->filt().filterproc = (t_attr_filterproc)proc;
    return KEL_ERR_NONE;
}

t_kel_err attr_filterset_wrap_method(t_object* x, t_attr* a, long ac, t_atom* av, method setter) {
    if (!a || !a->filter || !setter) return KEL_ERR_NULLPTR;
    t_atom copy[256];
    long n = std::clamp(ac, 0L, 256L);
    if (n && av) std::memcpy(copy, av, n * sizeof(t_atom));
    else n = 0;
    object_method_imp(a->filter, gensym("filter"), x, a, (void*)(t_atom_long)n, copy, nullptr, nullptr, nullptr, nullptr);
    return ((t_attr_setter)setter)(x, a, n, copy);
}

// ---- class tables ----

t_kel_err class_addattr(t_class* c, t_attr* a) {
    if (!c || !a || !a->name) return KEL_ERR_NULLPTR;
    ClassRec* r = class_rec(c, true);
    if (!r) return KEL_ERR_GENERIC;
    note_name(a->name);
    apply_sticky(c, a);
    std::lock_guard<kel::SmallRecursiveLock> g(r->lock);
    // Only a name the class already has needs its place in the order found.
    if (t_attr* old = r->byname.put(a->name, a)) {
        if (held_from_template(r, old)) --r->unowned;
        for (auto& p : r->order)
            if (p->name == a->name) {
                if (p != a) r->replaced.push_back(p);   // stays alive: code may still hold it
                p = a;
                return KEL_ERR_NONE;
            }
    }
    r->order.push_back(a);
    return KEL_ERR_NONE;
}

t_attr* class_attr_get(t_class* c, t_symbol* name) {
    ClassRec* r = class_rec(c, false);
    if (!r || !name) return nullptr;
    t_attr* a;
    {
        std::lock_guard<kel::SmallRecursiveLock> g(r->lock);
        a = r->byname.find(name);
        if (!held_from_template(r, a)) return a;
    }
    // Whoever asks may change it: from now on the class holds a copy of its own.
    return own_template_attr(r, a);
}

t_kel_err class_attr_getnames(t_class* c, long* count, t_symbol*** names) {
    if (!c || !count || !names) return KEL_ERR_NULLPTR;
    *count = 0;
    *names = nullptr;
    ClassRec* r = class_rec(c, false);
    if (!r) return KEL_ERR_NONE;
    std::lock_guard<kel::SmallRecursiveLock> g(r->lock);
    if (r->order.empty()) return KEL_ERR_NONE;
    *names = static_cast<t_symbol**>(sysmem_newptr((long)(r->order.size() * sizeof(t_symbol*))));
    if (!*names) return KEL_ERR_OUTOFMEM;
    for (t_attr* a : r->order) (*names)[(*count)++] = a->name;
    return KEL_ERR_NONE;
}

namespace {
// A class attribute's attribute-attribute of one number or symbol: the same few recur by
// the hundred over the classes made at start ("save 1", "paint 1", a style, a category),
// so one record serves each, shared as a template's are: copied for an attribute before
// that one's changes, never freed.
struct CommonKey {
    t_symbol* name;
    t_symbol* type;
    long flags;
    long atype;
    t_atom_long word;
    bool operator==(const CommonKey&) const = default;
};
struct CommonKeyHash {
    size_t operator()(const CommonKey& k) const {
        uint64_t h = (uint64_t)(uintptr_t)k.name * 0x9E3779B97F4A7C15ULL;
        h ^= ((uint64_t)(uintptr_t)k.type + (uint64_t)k.flags * 31 + (uint64_t)k.atype) * 0xff51afd7ed558ccdULL;
        h ^= (uint64_t)k.word * 0xc4ceb9fe1a85ec53ULL;
        return size_t(h ^ (h >> 29));
    }
};

// The shared records by what they hold, in open addressing at most half full: one array,
// no node per record (some 250 at start-up).
class CommonTable {
public:
    t_attr* find(const CommonKey& k) const {
        if (slots_.empty()) return nullptr;
        for (size_t i = home(k);; i = (i + 1) & mask())
            if (!slots_[i].val || slots_[i].key == k) return slots_[i].val;
    }
    // Enters val unless k has a record already; the record k has then.
    t_attr* put(const CommonKey& k, t_attr* val) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        size_t i = home(k);
        while (slots_[i].val && !(slots_[i].key == k)) i = (i + 1) & mask();
        if (slots_[i].val) return slots_[i].val;
        slots_[i] = Slot{k, val};
        ++count_;
        return val;
    }

private:
    struct Slot {
        CommonKey key{};
        t_attr* val = nullptr;
    };
    std::vector<Slot> slots_;
    size_t count_ = 0;
    size_t mask() const { return slots_.size() - 1; }
    size_t home(const CommonKey& k) const { return CommonKeyHash{}(k) & mask(); }
    void grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? 512 : old.size() * 2, Slot{});
        count_ = 0;
        for (const Slot& e : old)
            if (e.val) put(e.key, e.val);
    }
};

t_attr* common_attrattr(const char* name, t_symbol* type, long flags, const t_atom& av) {
    t_atom_long word;
    switch (av.a_type) {
    case A_LONG: word = av.a_w.w_long; break;
    case A_FLOAT: std::memcpy(&word, &av.a_w.w_float, sizeof word); break;
    case A_SYM: word = (t_atom_long)(uintptr_t)av.a_w.w_sym; break;
    default: return nullptr;   // pointers are nearly all different
    }
    static kel::SmallRecursiveLock lock;   // asked for nearly every attribute-attribute a class adds
    static auto* table = new CommonTable;   // kept for the process
    const CommonKey key{gensym(name), type, flags, av.a_type, word};
    {
        std::lock_guard<kel::SmallRecursiveLock> g(lock);
        if (t_attr* had = table->find(key)) return had;
    }
    // Made outside the lock, which making an object would nest in others.
    t_attr* sub = attribute_new_atoms(name, type, flags, 1, const_cast<t_atom*>(&av));
    if (!sub) return nullptr;
    impl(sub)->shared = true;
    t_attr* first;
    {
        std::lock_guard<kel::SmallRecursiveLock> g(lock);
        first = table->put(key, sub);
    }
    if (first != sub) object_free(sub);   // another thread's came first
    return first;
}
} // namespace

namespace {
// The attribute-attribute made as class_attr_addattr_atoms always made it; shared: given
// to a template's attribute whose attribute-attributes were marked shared since it was added.
t_kel_err make_attrattr(t_attr* a, t_symbol* name, t_symbol* type, long flags, long ac, t_atom* av, bool shared) {
    ForClass g;
    t_attr* sub = ac == 1 && av ? common_attrattr(name->s_name, type, flags, *av) : nullptr;
    if (!sub) sub = attribute_new_atoms(name->s_name, type, flags, ac, av);
    if (!sub) return KEL_ERR_GENERIC;
    if (shared) impl(sub)->shared = true;
    aa_put_made(a, sub);
    return KEL_ERR_NONE;
}

// One attribute-attribute a class set-up added, recorded to be made when something may see
// it. Most hold one atom; more atoms, or a text to parse, live in the store's blocks.
struct PendingAA {
    enum Kind : uint8_t { none, one, atoms, text_to_parse };
    t_symbol* name;
    t_symbol* type;
    int32_t flags;
    uint16_t count;      // atoms
    short one_type;
    Kind kind;
    bool was_template;   // its attribute was a template's already when it was added
    union {
        t_atom_long one_word;
        t_atom* many;
        const char* text;
    };
    PendingAA* next;     // the attribute's next one
};

// An attribute's pending ones, in the order added.
struct PendList {
    PendingAA* head;
    PendingAA* tail;
};

// Records, their atoms and texts, cut from blocks kept until all are made.
struct PendStore {
    static constexpr size_t kBytes = 8192;
    std::vector<char*> blocks;
    size_t used = kBytes;   // in the last block
    AddressTable<t_attr, PendList*, 64> lists;
    t_attr* last_attr = nullptr;   // most records follow one for the same attribute
    PendList* last_list = nullptr;
    void* room(size_t n) {
        n = (n + 15) & ~size_t(15);
        if (n > kBytes / 4) {   // a long one has a block of its own, ahead of the current one
            char* b = static_cast<char*>(::operator new(n));
            blocks.insert(blocks.end() - (blocks.empty() ? 0 : 1), b);
            return b;
        }
        if (used + n > kBytes) {
            blocks.push_back(static_cast<char*>(::operator new(kBytes)));
            used = 0;
        }
        void* p = blocks.back() + used;
        used += n;
        return p;
    }
    void clear() {
        for (char* b : blocks) ::operator delete(b);
        blocks = {};
        used = kBytes;
        lists = {};
        last_attr = nullptr;
        last_list = nullptr;
    }
};

// Held while records are added or made: one who reads an attribute-attribute waits for
// those of its attribute being made on another thread.
kel::SmallRecursiveLock& pend_lock() {
    static auto* m = new kel::SmallRecursiveLock;
    return *m;
}
PendStore& pend_store() {
    static auto* s = new PendStore;
    return *s;
}

void pend_make_one(t_attr* a, const PendingAA& p) {
    bool shared = impl(a)->in_template && !p.was_template;
    switch (p.kind) {
    case PendingAA::none: make_attrattr(a, p.name, p.type, p.flags, 0, nullptr, shared); break;
    case PendingAA::one: {
        t_atom one;
        one.a_type = p.one_type;
        std::memcpy(&one.a_w, &p.one_word, sizeof one.a_w);
        make_attrattr(a, p.name, p.type, p.flags, 1, &one, shared);
        break;
    }
    case PendingAA::atoms: make_attrattr(a, p.name, p.type, p.flags, p.count, p.many, shared); break;
    case PendingAA::text_to_parse: {
        long ac;
        t_atom* av;
        if (parse_atoms(p.text, &ac, &av) != 0) return;   // not for a text this short (see the parse entry)
        make_attrattr(a, p.name, p.type, p.flags, ac, av, shared);
        sysmem_freeptr(av);
        break;
    }
    }
}

bool pend_names(const PendList* l, t_symbol* name) {
    for (const PendingAA* p = l->head; p; p = p->next)
        if (p->name == name) return true;
    return false;
}

// Takes a's list away (under pend_lock); how many it held.
size_t pend_take(t_attr* a, PendList* l) {
    size_t n = 0;
    for (const PendingAA* p = l->head; p; p = p->next) ++n;
    PendStore& st = pend_store();
    st.lists.erase(a);
    if (st.last_attr == a) st.last_attr = nullptr;
    return n;
}

void pend_done(t_attr* a, size_t n) {
    impl(a)->pend.store(0, std::memory_order_release);
    if (s_pend_count.fetch_sub(n, std::memory_order_acq_rel) == n) pend_store().clear();
}

void pend_make_of(t_attr* a, t_symbol* name) {
    std::lock_guard<kel::SmallRecursiveLock> g(pend_lock());
    PendList* l = pend_store().lists.find(a);
    if (!l || (name && !pend_names(l, name))) return;
    PendingAA* first = l->head;
    size_t n = pend_take(a, l);
    for (PendingAA* p = first; p; p = p->next) pend_make_one(a, *p);
    pend_done(a, n);
}

// An attribute freed with ones pending: they go with it.
void pend_drop(t_attr* a) {
    if (!s_pend_count.load(std::memory_order_acquire) || !pend_might(a, nullptr)) return;
    std::lock_guard<kel::SmallRecursiveLock> g(pend_lock());
    if (PendList* l = pend_store().lists.find(a)) pend_done(a, pend_take(a, l));
}

// A record for a (under pend_lock), entered by pend_enter once filled in.
PendingAA* pend_new(t_attr* a, const char* name, t_symbol* type, long flags) {
    auto* p = static_cast<PendingAA*>(pend_store().room(sizeof(PendingAA)));
    p->name = gensym(name);
    note_name(p->name);   // typed dispatch tries it on the attribute before it is made
    p->type = type;
    p->flags = int32_t(flags);
    p->count = 0;
    p->one_type = A_NOTHING;
    p->kind = PendingAA::none;
    p->was_template = impl(a)->in_template;
    p->many = nullptr;
    p->next = nullptr;
    return p;
}

void pend_enter(t_attr* a, PendingAA* p) {
    PendStore& st = pend_store();
    if (PendList* l = st.last_attr == a ? st.last_list : st.lists.find(a)) {
        l->tail->next = p;
        l->tail = p;
        st.last_list = l;
    } else {
        auto* nl = static_cast<PendList*>(st.room(sizeof(PendList)));
        *nl = PendList{p, p};
        st.lists.put(a, nl);
        st.last_list = nl;
    }
    st.last_attr = a;
    impl(a)->pend.fetch_or(pend_bit(p->name), std::memory_order_release);
    s_pend_count.fetch_add(1, std::memory_order_release);
}

// A new attribute (to) sharing from's attribute-attributes while from has some pending: it
// takes from's made ones as they are and its own copies of the pending records, made for
// it when it is first asked, as from's are for from. False when from has none pending.
bool pend_share_new(t_attr* to, t_attr* from) {
    if (!s_pend_count.load(std::memory_order_acquire) || !pend_might(from, nullptr))
        return false;
    std::lock_guard<kel::SmallRecursiveLock> g(pend_lock());
    PendList* l = pend_store().lists.find(from);
    if (!l) return false;
    AttrImpl* ti = impl(to);
    {
        std::lock_guard<kel::SmallRecursiveLock> gt(ti->aa_lock);
        if (!ti->aa.empty()) return false;
        AttrImpl* fi = impl(from);
        std::lock_guard<kel::SmallRecursiveLock> gf(fi->aa_lock);
        for (t_attr* sub : fi->aa) impl(sub)->shared = true;
        ti->aa = fi->aa;
    }
    for (const PendingAA* p = l->head; p; p = p->next) {
        auto* q = static_cast<PendingAA*>(pend_store().room(sizeof(PendingAA)));
        *q = *p;   // its atoms and text stay where they are, in the store
        q->next = nullptr;
        q->was_template = ti->in_template;
        pend_enter(to, q);
    }
    return true;
}

// Whether a record fits: flags and counts as the compact record holds them.
bool pend_fits(long flags, long n) { return flags == long(int32_t(flags)) && n >= 0 && n <= 0xffff; }

// The value of a's pending attribute-attribute of that name, the last one added, as made
// it would give it (its atoms in its type): the start-up reads of a "save" or a "default"
// make nothing. False when none pending has the name.
bool pend_value(t_attr* a, t_symbol* name, long* ac, t_atom** av, t_kel_err* err) {
    std::lock_guard<kel::SmallRecursiveLock> g(pend_lock());
    PendList* l = pend_store().lists.find(a);
    const PendingAA* last = nullptr;
    for (const PendingAA* p = l ? l->head : nullptr; p; p = p->next)
        if (p->name == name) last = p;
    if (!last) return false;
    t_atom one;
    long n = 0;
    const t_atom* in = nullptr;
    t_atom* parsed = nullptr;
    switch (last->kind) {
    case PendingAA::none: break;
    case PendingAA::one:
        one.a_type = last->one_type;
        std::memcpy(&one.a_w, &last->one_word, sizeof one.a_w);
        n = 1;
        in = &one;
        break;
    case PendingAA::atoms:
        n = last->count;
        in = last->many;
        break;
    case PendingAA::text_to_parse:
        if (parse_atoms(last->text, &n, &parsed) != 0) return false;
        in = parsed;
        break;
    }
    VType v = vtype_of(last->type);
    if (n == 0 && v == VType::sym) {   // as initial_value has it
        atom_setsym(&one, gensym(""));
        n = 1;
        in = &one;
        v = VType::atom;
    }
    *err = prepare_out(n, ac, av);
    if (*err == KEL_ERR_NONE)
        for (long i = 0; i < n; ++i) (*av)[i] = convert(v, in + i);
    sysmem_freeptr(parsed);
    return true;
}

// Whether a has the attribute-attribute, made or pending, none made for the asking.
bool aa_has(t_attr* a, t_symbol* name) {
    if (!a || !a->impl) return false;
    if (pend_might(a, name)) {
        std::lock_guard<kel::SmallRecursiveLock> g(pend_lock());
        if (PendList* l = pend_store().lists.find(a); l && pend_names(l, name)) return true;
    }
    return aa_find_made(a, name) != nullptr;
}
} // namespace

t_kel_err class_attr_addattr_atoms(t_class* c, const char* attrname, const char* attrattrname, t_symbol* type,
                                   long flags, long ac, t_atom* av) {
    if (!c || !attrname || !attrattrname) return KEL_ERR_GENERIC;
    t_attr* a = class_attr_get(c, gensym(attrname));
    if (!a || !a->impl) return KEL_ERR_GENERIC;
    if (!av) ac = 0;
    if (!pend_fits(flags, ac)) {   // after those pending
        pend_make_for(a);
        return make_attrattr(a, gensym(attrattrname), type, flags, ac, av, false);
    }
    std::lock_guard<kel::SmallRecursiveLock> g(pend_lock());
    PendingAA* p = pend_new(a, attrattrname, type, flags);
    if (ac == 1) {
        p->kind = PendingAA::one;
        p->one_type = av->a_type;
        std::memcpy(&p->one_word, &av->a_w, sizeof p->one_word);
    } else if (ac > 1) {
        p->kind = PendingAA::atoms;
        p->count = uint16_t(ac);
        p->many = static_cast<t_atom*>(pend_store().room(size_t(ac) * sizeof(t_atom)));
        std::memcpy(p->many, av, size_t(ac) * sizeof(t_atom));
    }
    pend_enter(a, p);
    return KEL_ERR_NONE;
}

t_kel_err class_attr_addattr_parse(t_class* c, const char* attrname, const char* attrattrname, t_symbol* type,
                                   long flags, const char* text) {
    if (t_atom one; one_digit(text, &one)) return class_attr_addattr_atoms(c, attrname, attrattrname, type, flags, 1, &one);
    if (!c || !attrname || !attrattrname) return KEL_ERR_GENERIC;
    size_t len = text ? std::strlen(text) : 0;
    // A text this short holds fewer atoms than the parser takes, so it cannot fail (nor post
    // an error): it is parsed when made, from a copy (the caller's may not live that long).
    if (len && pend_fits(flags, long(len))) {
        t_attr* a = class_attr_get(c, gensym(attrname));
        if (!a || !a->impl) return KEL_ERR_GENERIC;
        std::lock_guard<kel::SmallRecursiveLock> g(pend_lock());
        PendingAA* p = pend_new(a, attrattrname, type, flags);
        p->kind = PendingAA::text_to_parse;
        auto* copy = static_cast<char*>(pend_store().room(len + 1));
        std::memcpy(copy, text, len + 1);
        p->text = copy;
        pend_enter(a, p);
        return KEL_ERR_NONE;
    }
    long ac;
    t_atom* av;
    if (parse_atoms(text, &ac, &av) != 0) return KEL_ERR_GENERIC;
    t_kel_err err = class_attr_addattr_atoms(c, attrname, attrattrname, type, flags, ac, av);
    sysmem_freeptr(av);
    return err;
}

t_kel_err class_attr_addattr_format(t_class* c, const char* attrname, const char* attrattrname, t_symbol* type,
                                    long flags, const char* fmt, ...) {
    if (!c || !attrname || !attrattrname) return KEL_ERR_GENERIC;
    // A format of a few letters (most are one) fills a room on the stack.
    t_atom local[8];
    long ac = 8;
    t_atom* av = local;
    va_list ap;
    va_start(ap, fmt);
    long alloc = atom_setformat_va(&ac, &av, fmt, ap);
    va_end(ap);
    if (alloc < 0) return KEL_ERR_GENERIC;
    t_kel_err err = class_attr_addattr_atoms(c, attrname, attrattrname, type, flags, ac, av);
    if (alloc) sysmem_freeptr(av);
    return err;
}

long kel_class_attr_attr_any(t_class* c, t_symbol* attrattrname) {
    ClassRec* r = class_rec(c, false);
    if (!r || !attrattrname) return 0;
    std::lock_guard<kel::SmallRecursiveLock> g(r->lock);   // taken before pend_lock, never after
    for (t_attr* a : r->order)
        if (aa_has(a, attrattrname)) return 1;
    return 0;
}

long kel_class_attr_attr_has(t_class* c, t_symbol* attrname, t_symbol* attrattrname) {
    return attrattrname && aa_has(class_attr_peek(c, attrname), attrattrname) ? 1 : 0;
}

t_attr* class_attr_attr_get(t_class* c, t_symbol* attrname, t_symbol* attrattrname) {
    t_attr* a = class_attr_peek(c, attrname);
    return a ? aa_find(a, attrattrname) : nullptr;
}

t_kel_err class_attr_attr_getvalueof(t_class* c, t_symbol* attrname, t_symbol* attrattrname, long* ac, t_atom** av) {
    t_attr* a = class_attr_peek(c, attrname);
    if (!a) return KEL_ERR_GENERIC;
    return object_attr_getvalueof(a, attrattrname, ac, av);
}

t_kel_err class_attr_attr_setvalueof(t_class* c, t_symbol* attrname, t_symbol* attrattrname, long ac, t_atom* av) {
    t_attr* a = class_attr_get(c, attrname);
    if (!a) return KEL_ERR_GENERIC;
    return object_attr_setvalueof(a, attrattrname, ac, av);
}

t_kel_err class_sticky(t_class* c, t_symbol* kind, t_symbol* name, t_object* value) {
    if (!c || !kind || !name || !value) return KEL_ERR_NULLPTR;
    ClassRec* r = class_rec(c, true);
    if (!r) return KEL_ERR_GENERIC;
    std::shared_ptr<const StickyCopies> stale;   // freed after the lock
    std::lock_guard<kel::SmallRecursiveLock> g(r->lock);
    if (kind == sticky_method_sym()) stale = std::move(r->sticky_copies);   // methods added from now get these
    for (auto& e : r->sticky)
        if (e.kind == kind && e.name == name) {
            e.value = reinterpret_cast<t_attr*>(value);
            return KEL_ERR_NONE;
        }
    r->sticky.push_back({kind, name, reinterpret_cast<t_attr*>(value)});
    if (kind == sticky_method_sym()) {
        ++r->sticky_methods;
        r->method_marks.store(true, std::memory_order_release);
    }
    return KEL_ERR_NONE;
}

t_kel_err class_sticky_clear(t_class* c, t_symbol* kind, t_symbol* name) {
    ClassRec* r = class_rec(c, false);
    if (!r || !kind) return KEL_ERR_GENERIC;
    std::shared_ptr<const StickyCopies> stale;   // freed after the lock
    std::lock_guard<kel::SmallRecursiveLock> g(r->lock);
    bool any = false;
    for (auto& e : r->sticky) any |= e.kind == kind;
    if (!any) return KEL_ERR_GENERIC;
    bool all = !name || name == gensym("all");
    r->sticky.erase(std::remove_if(r->sticky.begin(), r->sticky.end(),
                                   [&](const StickyEntry& e) { return e.kind == kind && (all || e.name == name); }),
                    r->sticky.end());
    if (kind == sticky_method_sym()) {
        stale = std::move(r->sticky_copies);
        r->sticky_methods = int(std::count_if(r->sticky.begin(), r->sticky.end(),
                                              [](const StickyEntry& e) { return e.kind == sticky_method_sym(); }));
    }
    return KEL_ERR_NONE;
}

// ---- objects' own attributes ----

t_kel_err object_addattr(void* x, t_attr* a) {
    if (!x || !a || !a->name || !object_valid(x)) return KEL_ERR_NULLPTR;
    note_name(a->name);
    if (is_attr_object(x)) {
        if (!static_cast<t_attr*>(x)->impl) return KEL_ERR_GENERIC;
        aa_put(static_cast<t_attr*>(x), a);
        return KEL_ERR_NONE;
    }
    ObjRec* r = obj_rec(x, true);
    if (!r) return KEL_ERR_GENERIC;
    std::vector<StickyEntry> sticky;
    {
        std::lock_guard<kel::SmallRecursiveLock> g(s_objs_lock);
        sticky = r->sticky;
    }
    for (const StickyEntry& e : sticky)
        if (e.kind == sticky_attr_sym() && a->impl)
            if (t_attr* copy = copy_standalone(e.name, e.value)) aa_put(a, copy);
    {
        std::lock_guard<kel::SmallRecursiveLock> g(s_objs_lock);
        bool replaced = false;
        for (auto& p : r->order)
            if (p->name == a->name) {
                if (p != a) object_free(p);
                p = a;
                replaced = true;
                break;
            }
        if (!replaced) r->order.push_back(a);
    }
    object_notify(x, gensym("attr_added"), a);
    return KEL_ERR_NONE;
}

t_kel_err object_deleteattr(void* x, t_symbol* name) {
    if (!x || !name) return KEL_ERR_NULLPTR;
    t_attr* victim = nullptr;
    if (is_attr_object(x)) {
        AttrImpl* ai = impl(static_cast<t_attr*>(x));
        if (!ai) return KEL_ERR_GENERIC;
        pend_make_for(static_cast<t_attr*>(x));
        std::lock_guard<kel::SmallRecursiveLock> g(ai->aa_lock);
        auto it = std::find_if(ai->aa.begin(), ai->aa.end(), [&](t_attr* a) { return a->name == name; });
        if (it == ai->aa.end()) return KEL_ERR_GENERIC;
        victim = *it;
        ai->aa.erase(it);
        if (!is_shared(victim)) object_free(victim);
        return KEL_ERR_NONE;
    }
    ObjRec* r = obj_rec(x, false);
    if (!r) return KEL_ERR_GENERIC;
    {
        std::lock_guard<kel::SmallRecursiveLock> g(s_objs_lock);
        victim = find_in(r->order, name);
    }
    if (!victim) return KEL_ERR_GENERIC;
    object_notify(x, gensym("attr_deleted"), victim);
    {
        std::lock_guard<kel::SmallRecursiveLock> g(s_objs_lock);
        r->order.erase(std::remove(r->order.begin(), r->order.end(), victim), r->order.end());
    }
    object_free(victim);
    return KEL_ERR_NONE;
}

t_kel_err object_addattr_atoms(void* x, t_symbol* name, t_symbol* type, long flags, long ac, t_atom* av) {
    if (!x || !name) return KEL_ERR_GENERIC;
    t_attr* a = attribute_new_atoms(name->s_name, type, flags, ac, av);
    if (!a) return KEL_ERR_GENERIC;
    if (object_addattr(x, a) != 0) {
        object_free(a);
        return KEL_ERR_GENERIC;
    }
    return KEL_ERR_NONE;
}

t_kel_err object_addattr_parse(void* x, const char* name, t_symbol* type, long flags, const char* text) {
    if (t_atom one; name && one_digit(text, &one)) return object_addattr_atoms(x, gensym(name), type, flags, 1, &one);
    long ac;
    t_atom* av;
    if (!name || parse_atoms(text, &ac, &av) != 0) return KEL_ERR_GENERIC;
    t_kel_err err = object_addattr_atoms(x, gensym(name), type, flags, ac, av);
    sysmem_freeptr(av);
    return err;
}

t_kel_err object_addattr_format(void* x, const char* name, t_symbol* type, long flags, const char* fmt, ...) {
    if (!x || !name) return KEL_ERR_GENERIC;
    va_list ap;
    va_start(ap, fmt);
    t_attr* a = nullptr;
    t_kel_err err = vaa_new_format(&a, name, type, flags, fmt, ap);
    va_end(ap);
    if (err) return err;
    if (object_addattr(x, a) != 0) {
        object_free(a);
        return KEL_ERR_GENERIC;
    }
    return KEL_ERR_NONE;
}

t_kel_err object_attr_addattr(void* x, t_symbol* attrname, t_symbol* attrattrname, t_attr* attrattr) {
    t_attr* a = object_attr_get(x, attrname);
    if (!a || !attrattr || !a->impl) return KEL_ERR_GENERIC;
    if (attrattrname) attrattr->name = attrattrname;
    aa_put(a, attrattr);
    return KEL_ERR_NONE;
}

t_kel_err object_attr_addattr_parse(void* x, const char* attrname, const char* attrattrname, t_symbol* type,
                                    long flags, const char* text) {
    if (!attrname || !attrattrname) return KEL_ERR_GENERIC;
    t_attr* a = object_attr_get(x, gensym(attrname));
    if (!a || !a->impl) return KEL_ERR_GENERIC;
    t_attr* sub = attribute_new_parse(attrattrname, type, flags, text);
    if (!sub) return KEL_ERR_GENERIC;
    aa_put(a, sub);
    return KEL_ERR_NONE;
}

t_kel_err object_attr_addattr_format(void* x, const char* attrname, const char* attrattrname, t_symbol* type,
                                     long flags, const char* fmt, ...) {
    if (!attrname || !attrattrname) return KEL_ERR_GENERIC;
    t_attr* a = object_attr_get(x, gensym(attrname));
    if (!a || !a->impl) return KEL_ERR_GENERIC;
    va_list ap;
    va_start(ap, fmt);
    t_attr* sub = nullptr;
    t_kel_err err = vaa_new_format(&sub, attrattrname, type, flags, fmt, ap);
    va_end(ap);
    if (err) return err;
    aa_put(a, sub);
    return KEL_ERR_NONE;
}

// ---- lookup and access ----

t_attr* object_attr_get(void* x, t_symbol* name) {
    if (!x || !name) return nullptr;
    t_class* c = object_class(x);   // none for a pointer that is no live object
    if (!c) return nullptr;
    if (is_attr_class(c)) return aa_find(static_cast<t_attr*>(x), name);
    if (ObjRec* r = obj_rec(x, false)) {
        std::lock_guard<kel::SmallRecursiveLock> g(s_objs_lock);
        if (t_attr* a = find_in(r->order, name)) return a;
    }
    if (t_attr* a = class_attr_get(c, name)) return a;
    ClassRec* r = class_rec(c, true);
    if (!r) return nullptr;
    method fn;
    {
        std::lock_guard<kel::SmallRecursiveLock> g(r->lock);
        if (!r->attr_get_checked) {
            r->attr_get = zgetfn(static_cast<t_object*>(x), gensym("attr_get"));
            r->attr_get_checked = true;
        }
        fn = r->attr_get;
    }
    if (fn) return reinterpret_cast<t_attr*>(fn(x, name));
    return nullptr;
}

void* object_attr_gettarget(void* x, t_symbol* name) {
    if (!x || !object_valid(x)) return x;
    ClassRec* r = class_rec(object_class(x), true);
    if (!r) return x;
    method fn;
    {
        std::lock_guard<kel::SmallRecursiveLock> g(r->lock);
        if (!r->attr_gettarget_checked) {
            r->attr_gettarget = zgetfn(static_cast<t_object*>(x), gensym("attr_gettarget"));
            r->attr_gettarget_checked = true;
        }
        fn = r->attr_gettarget;
    }
    if (fn) {
        void* t = fn(x, name);
        if (t) return t;
    }
    return x;
}

t_kel_err object_attr_getnames(void* x, long* count, t_symbol*** names) {
    if (!x || !count || !names || !object_valid(x)) return KEL_ERR_NULLPTR;
    *count = 0;
    *names = nullptr;
    if (method fn = zgetfn(static_cast<t_object*>(x), gensym("attr_getnames"))) {
        fn(x, count, names);
        return KEL_ERR_NONE;
    }
    std::vector<t_symbol*> out;
    if (is_attr_object(x)) {
        AttrImpl* ai = impl(static_cast<t_attr*>(x));
        if (ai) {
            pend_make_for(static_cast<t_attr*>(x));
            std::lock_guard<kel::SmallRecursiveLock> g(ai->aa_lock);
            for (t_attr* a : ai->aa) out.push_back(a->name);
        }
    } else {
        if (ClassRec* r = class_rec(object_class(x), false)) {
            std::lock_guard<kel::SmallRecursiveLock> g(r->lock);
            for (t_attr* a : r->order) out.push_back(a->name);
        }
        if (ObjRec* r = obj_rec(x, false)) {
            std::lock_guard<kel::SmallRecursiveLock> g(s_objs_lock);
            for (t_attr* a : r->order)
                if (std::find(out.begin(), out.end(), a->name) == out.end()) out.push_back(a->name);
        }
    }
    if (out.empty()) return KEL_ERR_NONE;
    *names = static_cast<t_symbol**>(sysmem_newptr((long)(out.size() * sizeof(t_symbol*))));
    if (!*names) return KEL_ERR_OUTOFMEM;
    std::copy(out.begin(), out.end(), *names);
    *count = (long)out.size();
    return KEL_ERR_NONE;
}

t_kel_err object_attr_getvalueof(void* x, t_symbol* name, long* ac, t_atom** av) {
    if (!ac || !av) return KEL_ERR_NULLPTR;
    t_attr* a = nullptr;
    bool found = false;
    if (s_pend_count.load(std::memory_order_acquire) && x && name && is_attr_object(x)) {
        auto* xa = static_cast<t_attr*>(x);
        if (xa->impl && pend_might(xa, name)) {
            if (*ac <= 0 || !*av) {
                *ac = 0;
                *av = nullptr;
            }
            if (t_kel_err err; pend_value(xa, name, ac, av, &err)) return err;
            a = aa_find_made(xa, name);   // none of the name pending
            found = true;
        }
    }
    if (!found) a = object_attr_get(x, name);
    if (!a) {
        if (t_object* held = x ? box_held(x) : nullptr) return object_attr_getvalueof(held, name, ac, av);
        return KEL_ERR_GENERIC;
    }
    if (!a->get) return KEL_ERR_GENERIC;
    if (*ac <= 0 || !*av) {
        *ac = 0;
        *av = nullptr;
    }
    t_kel_err err = ((t_attr_getter)a->get)(static_cast<t_object*>(x), a, ac, av);
    AttrImpl* ai = impl(a);
    if (err == KEL_ERR_NONE && ai && ai->filters && (ai->getfilter() || ai->getfilterproc()) && *av) {
        // The atoms are the caller's now: filters change them in place.
        if (ai->getfilterproc()) ai->getfilterproc()(static_cast<t_object*>(x), a, *ac, *av);
        if (ai->getfilter() && object_valid(ai->getfilter()))
            object_method_imp(ai->getfilter(), gensym("filter"), x, a, (void*)(t_atom_long)*ac, *av, nullptr, nullptr,
                              nullptr, nullptr);
    }
    return err;
}

t_kel_err object_attr_setvalueof(void* x, t_symbol* name, long ac, t_atom* av) {
    t_attr* a = object_attr_get(x, name);
    if (a && is_attr_object(x)) a = aa_own(static_cast<t_attr*>(x), a);
    if (!a) {
        if (t_object* held = x ? box_held(x) : nullptr) return object_attr_setvalueof(held, name, ac, av);
        return KEL_ERR_GENERIC;
    }
    if (!a->set) return KEL_ERR_GENERIC;
    if (ac < 0 || !av) ac = 0;
    t_kel_err err;
    AttrImpl* ai = impl(a);
    if ((a->filter && object_valid(a->filter)) || (ai && ai->filterproc())) {
        // Filters work on a copy, so the caller's atoms stay as they were.
        t_atom copy[256];
        long n = std::min(ac, 256L);
        if (n) std::memcpy(copy, av, n * sizeof(t_atom));
        if (ai && ai->filterproc()) ai->filterproc()(static_cast<t_object*>(x), a, n, copy);
        if (a->filter && object_valid(a->filter))
            object_method_imp(a->filter, gensym("filter"), x, a, (void*)(t_atom_long)n, copy, nullptr, nullptr, nullptr, nullptr);
        err = ((t_attr_setter)a->set)(static_cast<t_object*>(x), a, n, copy);
    } else {
        err = ((t_attr_setter)a->set)(static_cast<t_object*>(x), a, ac, av);
    }
    mark_touched(x, name);
    object_notify(x, gensym("attr_modified"), a);
    void* target = object_attr_gettarget(x, name);
    if (target && target != x && object_valid(target)) object_notify(target, gensym("attr_modified"), a);
    return err;
}

namespace {

bool first_atom(void* x, t_symbol* name, t_atom* out) {
    if (!x || !name) return false;
    long ac = 0;
    t_atom* av = nullptr;
    t_kel_err err = object_attr_getvalueof(x, name, &ac, &av);
    bool ok = err == 0 && ac > 0 && av;
    if (ok) *out = av[0];
    sysmem_freeptr(av);
    return ok;
}

t_kel_err set_one(void* x, t_symbol* name, const t_atom& a) {
    if (!x || !name) return KEL_ERR_GENERIC;
    t_atom copy = a;
    return object_attr_setvalueof(x, name, 1, &copy);
}

} // namespace

t_atom_long object_attr_getlong(void* x, t_symbol* name) {
    t_atom a;
    return first_atom(x, name, &a) ? atom_getlong(&a) : 0;
}

char object_attr_getchar(void* x, t_symbol* name) {
    t_atom a;
    return first_atom(x, name, &a) ? (char)atom_getlong(&a) : 0;
}

double object_attr_getfloat(void* x, t_symbol* name) {
    t_atom a;
    return first_atom(x, name, &a) ? atom_getfloat(&a) : 0.0;
}

t_symbol* object_attr_getsym(void* x, t_symbol* name) {
    t_atom a;
    return first_atom(x, name, &a) ? atom_getsym(&a) : nullptr;
}

void* object_attr_getobj(void* x, t_symbol* name) {
    t_atom a;
    return first_atom(x, name, &a) ? atom_getobj(&a) : nullptr;
}

t_kel_err object_attr_setlong(void* x, t_symbol* name, t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    return set_one(x, name, a);
}

t_kel_err object_attr_setchar(void* x, t_symbol* name, char v) {
    t_atom a;
    atom_setlong(&a, (signed char)v);
    return set_one(x, name, a);
}

t_kel_err object_attr_setfloat(void* x, t_symbol* name, double v) {
    t_atom a;
    atom_setfloat(&a, v);
    return set_one(x, name, a);
}

t_kel_err object_attr_setsym(void* x, t_symbol* name, t_symbol* v) {
    t_atom a;
    atom_setsym(&a, v ? v : gensym(""));
    return set_one(x, name, a);
}

t_kel_err object_attr_setobj(void* x, t_symbol* name, void* v) {
    t_atom a;
    atom_setobj(&a, v);
    return set_one(x, name, a);
}

t_kel_err object_attr_setparse(void* x, t_symbol* name, const char* text) {
    if (!x || !name) return KEL_ERR_GENERIC;
    long ac;
    t_atom* av;
    if (parse_atoms(text, &ac, &av) != 0) return KEL_ERR_GENERIC;
    t_kel_err err = object_attr_setvalueof(x, name, ac, av);
    sysmem_freeptr(av);
    return err;
}

// Reads the attribute's value into at most max numbers; answers how many it has.
template <class T, class Get>
static long get_numbers(void* x, t_symbol* name, long max, T* vals, Get get) {
    if (!x || !name) return 0;
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(x, name, &ac, &av) != 0) {
        sysmem_freeptr(av);
        return 0;
    }
    for (long i = 0; i < ac && i < max && vals; ++i) vals[i] = get(av + i);
    sysmem_freeptr(av);
    return ac;
}

template <class T, class Set>
static t_kel_err set_numbers(void* x, t_symbol* name, long count, const T* vals, Set set) {
    if (!x || !name || !vals || count < 0) return KEL_ERR_GENERIC;
    std::vector<t_atom> av(count);
    for (long i = 0; i < count; ++i) set(&av[i], vals[i]);
    return object_attr_setvalueof(x, name, count, av.data());
}

long object_attr_getlong_array(void* x, t_symbol* name, long max, t_atom_long* vals) {
    return get_numbers(x, name, max, vals, atom_getlong);
}

long object_attr_getdouble_array(void* x, t_symbol* name, long max, double* vals) {
    return get_numbers(x, name, max, vals, atom_getfloat);
}

t_kel_err object_attr_setlong_array(void* x, t_symbol* name, long count, t_atom_long* vals) {
    return set_numbers(x, name, count, vals, atom_setlong);
}

t_kel_err object_attr_setdouble_array(void* x, t_symbol* name, long count, double* vals) {
    return set_numbers(x, name, count, vals, atom_setfloat);
}

t_kel_err object_attr_setsym_array(void* x, t_symbol* name, long count, t_symbol** vals) {
    if (!x || !name || !vals || count < 0) return KEL_ERR_GENERIC;
    count = std::min(count, 256L);
    t_atom av[256];
    for (long i = 0; i < count; ++i) atom_setsym(&av[i], vals[i] ? vals[i] : gensym(""));
    return object_attr_setvalueof(x, name, count, av);
}

t_attr* object_attr_attr_get(void* x, t_symbol* attrname, t_symbol* attrattrname) {
    t_attr* a = object_attr_get(x, attrname);
    return a && a->impl ? aa_find(a, attrattrname) : nullptr;
}

t_atom_long object_attr_attr_getlong(void* x, t_symbol* attrname, t_symbol* attrattrname) {
    t_attr* a = object_attr_get(x, attrname);
    return a ? object_attr_getlong(a, attrattrname) : 0;
}

t_kel_err object_attr_attr_getvalueof(void* x, t_symbol* attrname, t_symbol* attrattrname, long* ac, t_atom** av) {
    t_attr* a = object_attr_get(x, attrname);
    if (!a) return KEL_ERR_GENERIC;
    return object_attr_getvalueof(a, attrattrname, ac, av);
}

t_kel_err object_attr_attr_setvalueof(void* x, t_symbol* attrname, t_symbol* attrattrname, long ac, t_atom* av) {
    t_attr* a = object_attr_get(x, attrname);
    if (!a) return KEL_ERR_GENERIC;
    return object_attr_setvalueof(a, attrattrname, ac, av);
}

// ---- state of attributes ----

t_kel_err object_attr_freeze(void* x, t_symbol* name, long freeze) {
    t_attr* a = object_attr_get(x, name);
    if (!a || !a->impl) return KEL_ERR_GENERIC;
    if (freeze) a = own_copy(x, a);
    t_symbol* s_frozen = gensym("frozen");
    t_symbol* s_value = gensym("freezevalue");
    t_attr* frozen = aa_find(a, s_frozen);
    if (freeze) {
        if (!frozen) {
            frozen = attribute_new(s_frozen->s_name, gensym("char"), 0, nullptr, nullptr);
            if (!frozen) return KEL_ERR_GENERIC;
            aa_put(a, frozen);
        }
        if (!aa_find(a, s_value)) {
            t_attr* v = attribute_new(s_value->s_name, gensym("atom"), 0, nullptr, nullptr);
            if (!v) return KEL_ERR_GENERIC;
            aa_put(a, v);
        }
        long ac = 0;
        t_atom* av = nullptr;
        object_attr_getvalueof(x, name, &ac, &av);
        object_attr_setvalueof(a, s_value, ac, av);
        sysmem_freeptr(av);
        object_attr_setlong(a, s_frozen, 1);
    } else {
        if (!frozen) return KEL_ERR_GENERIC;
        object_attr_setlong(a, s_frozen, 0);
    }
    object_notify(x, gensym("attr_freeze"), a);
    return KEL_ERR_NONE;
}

t_kel_err object_attr_getvalueof_frozen(void* x, t_symbol* name, long frozenonly, long* ac, t_atom** av) {
    if (!ac || !av) return KEL_ERR_NULLPTR;
    t_attr* a = object_attr_get(x, name);
    if (!a) return KEL_ERR_GENERIC;
    *ac = 0;
    *av = nullptr;
    if (a->impl && object_attr_getlong(a, gensym("frozen")))
        return object_attr_getvalueof(a, gensym("freezevalue"), ac, av);
    if (frozenonly) return KEL_ERR_GENERIC;
    return object_attr_getvalueof(x, name, ac, av);
}

t_kel_err object_attr_setdisabled(void* x, t_symbol* name, long disabled) {
    t_attr* a = object_attr_get(x, name);
    if (!a) return KEL_ERR_GENERIC;
    ObjRec* r = obj_rec(x, true);
    {
        std::lock_guard<kel::SmallRecursiveLock> g(s_objs_lock);
        r->has_disabled = true;
        if (disabled) r->disabled.insert(name);
        else r->disabled.erase(name);
    }
    object_notify(x, gensym("attr_setdisabled"), a);
    return KEL_ERR_NONE;
}

long object_attr_getdisabled(void* x, t_symbol* name) {
    if (!x || !name) return 0;
    ObjRec* r = obj_rec(x, false);
    if (!r || !r->has_disabled) {
        if (t_object* held = box_held(x)) r = obj_rec(held, false);
    }
    if (r && r->has_disabled) {
        std::lock_guard<kel::SmallRecursiveLock> g(s_objs_lock);
        return r->disabled.count(name) ? 1 : 0;
    }
    return object_attr_attr_getlong(x, name, gensym("disabled")) ? 1 : 0;
}

t_kel_err object_attr_setinvisible(void* x, t_symbol* name, long invisible) {
    t_attr* a = object_attr_get(x, name);
    if (!a || !a->impl) return KEL_ERR_GENERIC;
    t_symbol* s_inv = gensym("invisible");
    if (!aa_find(a, s_inv)) {
        t_attr* sub = attribute_new(s_inv->s_name, gensym("char"), 0, nullptr, nullptr);
        if (!sub) return KEL_ERR_GENERIC;
        aa_put(a, sub);
    }
    object_attr_setlong(a, s_inv, invisible ? 1 : 0);
    object_notify(x, gensym("attr_setinvisible"), a);
    return KEL_ERR_NONE;
}

t_kel_err object_attr_touch(void* x, t_symbol* name) {
    t_attr* a = object_attr_get(x, name);
    if (!a) return KEL_ERR_GENERIC;
    mark_touched(x, name);
    return object_notify(x, gensym("attr_modified"), a);
}

long object_attr_touched(void* x, t_symbol* name) {
    if (!x || !name) return 0;
    ObjRec* r = obj_rec(x, false);
    if (!r) return 0;
    std::lock_guard<kel::SmallRecursiveLock> g(s_objs_lock);
    return r->touched.count(name) ? 1 : 0;
}

void object_attr_cleartouched(void* x) {
    ObjRec* r = x ? obj_rec(x, false) : nullptr;
    if (!r) return;
    std::lock_guard<kel::SmallRecursiveLock> g(s_objs_lock);
    r->touched.clear();
}

long object_attr_usercanget(void* x, t_symbol* name) { return attr_usercanget(object_attr_get(x, name)); }
long object_attr_usercanset(void* x, t_symbol* name) { return attr_usercanset(object_attr_get(x, name)); }

t_kel_err object_attr_lock(void* x) {
    if (!x) return KEL_ERR_NULLPTR;
    ObjRec* r = obj_rec(x, true);
    std::recursive_mutex* m;
    {
        std::lock_guard<kel::SmallRecursiveLock> g(s_objs_lock);
        if (!r->attr_lock) r->attr_lock = new std::recursive_mutex;
        m = r->attr_lock;
    }
    m->lock();
    return KEL_ERR_NONE;
}

t_kel_err object_attr_unlock(void* x) {
    if (!x) return KEL_ERR_NULLPTR;
    ObjRec* r = obj_rec(x, false);
    std::recursive_mutex* m = nullptr;
    if (r) {
        std::lock_guard<kel::SmallRecursiveLock> g(s_objs_lock);
        m = r->attr_lock;
    }
    if (!m) return KEL_ERR_GENERIC;
    m->unlock();
    return KEL_ERR_NONE;
}

t_kel_err object_attr_obsolete_getter(t_object* x, t_attr* a, long* ac, t_atom** av) {
    if (ac) *ac = 0;
    if (av) *av = nullptr;
    return KEL_ERR_NONE;
}

t_kel_err object_attr_obsolete_setter(t_object* x, t_attr* a, long ac, t_atom* av) { return KEL_ERR_NONE; }

// ---- arguments ----

namespace {
bool is_attr_arg(const t_atom* a) {
    return a->a_type == A_SYM && a->a_w.w_sym && a->a_w.w_sym->s_name[0] == '@';
}
} // namespace

long attr_args_offset(short ac, t_atom* av) {
    if (!av || ac <= 0) return ac > 0 ? ac : 0;
    for (short i = 0; i < ac; ++i)
        if (is_attr_arg(av + i)) return i;
    return ac;
}

void attr_args_process(void* x, short ac, t_atom* av) {
    if (!x || !av || ac <= 0) return;
    long i = attr_args_offset(ac, av);
    while (i < ac) {
        t_symbol* name = gensym(av[i].a_w.w_sym->s_name + 1);
        long start = ++i;
        while (i < ac && !is_attr_arg(av + i)) ++i;
        t_attr* a = object_attr_get(x, name);
        if (!a && box_held(x)) a = object_attr_get(box_held(x), name);
        if (!a || !attr_usercanset(a)) {
            object_error(static_cast<t_object*>(x), "\"%s\" is not a valid attribute argument", name->s_name);
            continue;
        }
        object_attr_setvalueof(x, name, i - start, av + start);
    }
}

// A typed message whose selector names an attribute of x (or, for a box lacking it, of
// the object the box holds) sets that attribute with the message's atoms. Unlike code
// setting values, a message obeys the user flags and is refused atoms the type cannot
// hold, so a typo never writes a zero. Answers 0 when there is no such attribute.
namespace kel {
long attr_typed_message(t_object* x, t_symbol* s, long ac, t_atom* av, t_kel_err* err) {
    *err = KEL_ERR_GENERIC;
    t_object* target = x;
    t_attr* a = object_attr_get(x, s);
    if (!a)
        if (t_object* held = box_held(x)) {
            a = object_attr_get(held, s);
            target = held;
        }
    if (!a) return 0;
    if (!attr_usercanset(a)) {
        object_error(x, "attribute \"%s\" is read-only", s->s_name);
        return 1;
    }
    if (ac < 0 || !av) ac = 0;
    VType v = vtype_of(a->type);
    if (ac == 0 && v != VType::atom) {
        object_error(x, "missing arguments for message \"%s\"", s->s_name);
        return 1;
    }
    for (long i = 0; i < ac; ++i) {
        short t = av[i].a_type;
        bool fits = v == VType::atom || (is_numeric(v) && (t == A_LONG || t == A_FLOAT)) ||
                    (v == VType::sym && t == A_SYM) || (v == VType::obj && t == A_OBJ);
        if (!fits) {
            object_error(x, "bad arguments for message \"%s\"", s->s_name);
            return 1;
        }
    }
    *err = object_attr_setvalueof(target, s, ac, av);
    return 1;
}
} // namespace kel

void attr_init(void) {
    init_classes();
    t_kel_hooks* h = kel_hooks();
    h->attr_method = hook_attr_method;
    h->attr_free_object = hook_free_object;
    h->attr_clone = hook_clone;
}

size_t kel_attr_owncount(const void* x) {
    ObjRec* r = x ? obj_rec(x, false) : nullptr;
    if (!r) return 0;
    std::lock_guard<kel::SmallRecursiveLock> g(s_objs_lock);
    return r->order.size();
}

// ---- class attributes' own attributes, objects' own copies and sticky settings ----

t_kel_err class_attr_addattr(t_class* c, t_symbol* attrname, t_symbol* attrattrname, t_attr* attrattr) {
    t_attr* a = c && attrname ? class_attr_get(c, attrname) : nullptr;
    if (!a || !attrattr || !a->impl) return KEL_ERR_GENERIC;
    if (attrattrname) attrattr->name = attrattrname;
    aa_put(a, attrattr);
    return KEL_ERR_NONE;
}

t_kel_err object_attr_enforcelocal(void* x, t_symbol* name) {
    if (!x || !name || !object_valid(x) || is_attr_object(x)) return KEL_ERR_NULLPTR;
    t_attr* a = object_attr_get(x, name);
    if (!a || !a->impl) return KEL_ERR_GENERIC;
    if (ObjRec* r = obj_rec(x, false)) {
        std::lock_guard<kel::SmallRecursiveLock> g(s_objs_lock);
        if (find_in(r->order, name)) return KEL_ERR_NONE;   // already the object's own
    }
    switch (impl(a)->kind) {
    case Kind::offset:
    case Kind::offset_array:
        return own_copy(x, a) != a ? KEL_ERR_NONE : KEL_ERR_GENERIC;
    case Kind::standalone: {
        // A class's stand-alone value is shared: the object gets its own copy of it.
        long ac = 0;
        t_atom* av = nullptr;
        ((t_attr_getter)a->get)(static_cast<t_object*>(x), a, &ac, &av);
        t_attr* mine = attribute_new_atoms(name->s_name, a->type, a->flags, ac, av);
        sysmem_freeptr(av);
        if (!mine) return KEL_ERR_GENERIC;
        attr_object_clone(a, mine);
        return object_addattr(x, mine);
    }
    case Kind::custom:
        return KEL_ERR_NONE;   // its getter and setter already work on each object
    }
    return KEL_ERR_GENERIC;
}

t_kel_err object_chuckattr(void* x, t_symbol* name) {
    if (!x || !name) return KEL_ERR_NULLPTR;
    ObjRec* r = obj_rec(x, false);
    if (!r) return KEL_ERR_GENERIC;
    std::lock_guard<kel::SmallRecursiveLock> g(s_objs_lock);
    t_attr* a = find_in(r->order, name);
    if (!a) return KEL_ERR_GENERIC;
    r->order.erase(std::remove(r->order.begin(), r->order.end(), a), r->order.end());
    return KEL_ERR_NONE;
}

t_kel_err object_sticky(void* x, t_symbol* key, t_symbol* name, t_object* attr) {
    if (!x || !key || !name || !attr) return KEL_ERR_NULLPTR;
    ObjRec* r = obj_rec(x, true);
    if (!r) return KEL_ERR_GENERIC;
    std::lock_guard<kel::SmallRecursiveLock> g(s_objs_lock);
    if (r->sticky.empty()) r->sticky.reserve(7);
    for (auto& e : r->sticky)
        if (e.kind == key && e.name == name) {
            e.value = reinterpret_cast<t_attr*>(attr);
            return KEL_ERR_NONE;
        }
    r->sticky.push_back({key, name, reinterpret_cast<t_attr*>(attr)});
    return KEL_ERR_NONE;
}

t_kel_err object_sticky_clear(void* x, t_symbol* key, t_symbol* name) {
    ObjRec* r = x && key ? obj_rec(x, false) : nullptr;
    if (!r) return KEL_ERR_GENERIC;
    std::lock_guard<kel::SmallRecursiveLock> g(s_objs_lock);
    bool all = !name || name == gensym("all");
    size_t before = r->sticky.size();
    r->sticky.erase(std::remove_if(r->sticky.begin(), r->sticky.end(),
                                   [&](const StickyEntry& e) { return e.kind == key && (all || e.name == name); }),
                    r->sticky.end());
    return r->sticky.size() == before ? KEL_ERR_GENERIC : KEL_ERR_NONE;
}

// The object's "sticky_method" settings given to a method record of it.
void kel_attr_apply_sticky_methods(void* x, t_object* record) {
    ObjRec* r = x && record ? obj_rec(x, false) : nullptr;
    if (!r) return;
    std::vector<StickyEntry> sticky;
    {
        std::lock_guard<kel::SmallRecursiveLock> g(s_objs_lock);
        sticky = r->sticky;
    }
    for (const StickyEntry& e : sticky)
        if (e.kind == sticky_method_sym())
            if (t_attr* copy = copy_standalone(e.name, e.value)) object_addattr(record, copy);
}

long kel_attr_has_sticky_methods(void* x) {
    ObjRec* r = x ? obj_rec(x, false) : nullptr;
    if (!r) return 0;
    std::lock_guard<kel::SmallRecursiveLock> g(s_objs_lock);
    for (const StickyEntry& e : r->sticky)
        if (e.kind == sticky_method_sym()) return 1;
    return 0;
}

namespace {
// Whether copies still hold what the settings' values are now (a value may change after it
// was given): stored values are compared, any other is taken as changed.
bool copies_hold(const StickyCopies& held, const std::vector<StickyEntry>& now) {
    const std::vector<StickyEntry>& copies = held.entries;
    if (copies.size() != now.size()) return false;
    for (size_t i = 0; i < now.size(); ++i) {
        t_attr* v = now[i].value;
        t_attr* k = copies[i].value;
        if (copies[i].name != now[i].name || !v || !k || v->get != (method)stored_get || v->type != k->type ||
            v->flags != k->flags)
            return false;
        AttrImpl* vi = impl(v);
        AttrImpl* ki = impl(k);
        std::lock_guard<kel::SmallRecursiveLock> g(vi->value_lock);
        if (vi->value.size() != ki->value.size()) return false;
        for (size_t j = 0; j < vi->value.size(); ++j) {
            const t_atom& x = vi->value.data()[j];
            const t_atom& y = ki->value.data()[j];
            if (x.a_type != y.a_type || std::memcmp(&x.a_w, &y.a_w, sizeof x.a_w) != 0) return false;
        }
    }
    return true;
}
} // namespace

void kel_attr_class_method_added(t_class* c, t_symbol* selector) {
    ClassRec* r = class_rec(c, false);
    if (!r || !r->method_marks.load(std::memory_order_acquire)) return;
    std::vector<StickyEntry> sticky;
    std::shared_ptr<const StickyCopies> earlier;   // freed after the lock
    {
        std::lock_guard<kel::SmallRecursiveLock> g(r->lock);
        // Added again: as the settings hold now.
        if (auto it = r->pending_sticky.find(selector); it != r->pending_sticky.end()) {
            earlier = std::move(it->second);
            r->pending_sticky.erase(it);
        }
        if (!r->sticky_methods) return;
        for (const StickyEntry& e : r->sticky)
            if (e.kind == sticky_method_sym()) sticky.push_back(e);
    }
    // A record already made is marked now; one not made yet gets the marks when it is
    // (most never are: a class's hundreds of methods cost a record each otherwise).
    if (!kel_class_method_record_made(c, selector)) {
        std::shared_ptr<const StickyCopies> copies, replaced, waiting;   // the last two freed after the lock
        {
            std::lock_guard<kel::SmallRecursiveLock> g(r->lock);
            copies = r->sticky_copies;
        }
        if (copies && !copies_hold(*copies, sticky)) copies.reset();
        if (!copies) {   // the settings as they are now, kept apart from their owners' changes
            auto made = std::make_shared<StickyCopies>();
            for (const StickyEntry& e : sticky)
                if (t_attr* copy = copy_standalone(e.name, e.value)) made->entries.push_back({e.kind, e.name, copy});
            copies = made;
        }
        std::lock_guard<kel::SmallRecursiveLock> g(r->lock);
        if (r->sticky_copies != copies) replaced = std::exchange(r->sticky_copies, copies);
        waiting = std::exchange(r->pending_sticky[selector], copies);
        return;
    }
    t_object* record = reinterpret_cast<t_object*>(class_getmethod_object(c, selector));
    if (!record) return;
    for (const StickyEntry& e : sticky)
        if (t_attr* copy = copy_standalone(e.name, e.value)) object_addattr(record, copy);
}

void kel_attr_class_method_record_new(t_class* c, t_symbol* selector, t_object* record) {
    ClassRec* r = class_rec(c, false);
    if (!r || !record) return;
    std::shared_ptr<const StickyCopies> copies;
    {
        std::lock_guard<kel::SmallRecursiveLock> g(r->lock);
        if (r->pending_sticky.empty()) return;
        auto it = r->pending_sticky.find(selector);
        if (it == r->pending_sticky.end()) return;
        copies = std::move(it->second);
        r->pending_sticky.erase(it);
    }
    for (const StickyEntry& e : copies->entries)
        if (t_attr* copy = copy_standalone(e.name, e.value)) object_addattr(record, copy);
}
