// Typed and untyped dispatch, the fallback chain, method lookup without calling.
//
// Fallback chain of a message to an object (also what outlets deliver):
//   the exact selector -> an attribute of that name (set with the atoms; a box passes
//   it to the object it holds) -> for "int" the "float" method (converted), for "float"
//   the "int" method (truncated) -> for "int"/"float" the "list" method -> "anything"
//   -> "doesn't understand". The attribute step mirrors untyped calls, where an
//   attribute answers right after the class's own methods. The five hot selectors are resolved once per class into
//   its dispatch vector; a method that takes exactly the delivered value is called
//   directly from the vector.
#include <bit>
#include <cstring>

#include "kernel/kernel_impl.h"
#include "kernel/kel_saturate.h"

namespace kel {

MethodTable* obex_instance_methods(t_object* x);  // obex.cpp
long attr_typed_message(t_object* x, t_symbol* s, long ac, t_atom* av, t_kel_err* err);  // attr.cpp

MethodEntry* object_lookup(t_object* x, const t_symbol* s) {
    t_class* c = class_of(x);
    if (c->c_instancemethods.load(std::memory_order_relaxed)) {
        if (MethodTable* t = obex_instance_methods(x))
            if (MethodEntry* e = t->find(s)) return e;
    }
    return class_lookup(c, s);
}

static void* do_nothing(void*) { return nullptr; }

enum { TC_OK = 0, TC_BAD = 1, TC_MISSING = 2, TC_CANT = 3 };

// Converts the atoms by the entry's plan; posts the refusals when asked.
int plan_words(t_object* x, MethodEntry* e, t_symbol* s, long ac, t_atom* av, t_atom_long* w, bool report) {
    for (int i = 0; i < e->nkinds; ++i) {
        short k = e->kinds[i];
        if (i < ac) {
            const t_atom& a = av[i];
            switch (k) {
            case A_LONG:
            case A_DEFLONG:
                if (a.a_type == A_LONG) w[i] = a.a_w.w_long;
                else if (a.a_type == A_FLOAT) w[i] = kel_saturate<t_atom_long>(a.a_w.w_float);
                else goto bad;
                break;
            case A_FLOAT:
            case A_DEFFLOAT:
                if (a.a_type == A_FLOAT) w[i] = std::bit_cast<t_atom_long>(double(a.a_w.w_float));
                else if (a.a_type == A_LONG) w[i] = std::bit_cast<t_atom_long>(double(a.a_w.w_long));
                else goto bad;
                break;
            case A_SYM:
            case A_DEFSYM:
                if (a.a_type != A_SYM || !a.a_w.w_sym) goto bad;
                w[i] = t_atom_long(reinterpret_cast<intptr_t>(a.a_w.w_sym));
                break;
            case A_OBJ:
                if (a.a_type != A_OBJ) goto bad;
                w[i] = t_atom_long(reinterpret_cast<intptr_t>(a.a_w.w_obj));
                break;
            default:
                goto bad;
            }
        } else {
            switch (k) {
            case A_DEFLONG: w[i] = 0; break;
            case A_DEFFLOAT: w[i] = std::bit_cast<t_atom_long>(0.0); break;
            case A_DEFSYM: w[i] = t_atom_long(reinterpret_cast<intptr_t>(syms().empty)); break;
            default:
                if (report) object_error(x, "missing arguments for message \"%s\"", s->s_name);
                return TC_MISSING;
            }
        }
    }
    if (ac > e->nkinds && report) object_error(x, "extra arguments for message \"%s\"", s->s_name);
    return TC_OK;
bad:
    if (report) object_error(x, "bad arguments for message \"%s\"", s->s_name);
    return TC_BAD;
}

void* call_typed(t_object* x, MethodEntry* e, t_symbol* s, long ac, t_atom* av, t_atom* rv, bool report,
                 bool* refused) {
    if (refused) *refused = false;
    switch (e->mode) {
    case CALL_GIMME:
        return reinterpret_cast<f_gimme>(e->fn)(x, s, ac, av);
    case CALL_GIMMEBACK: {
        using F = void* (*)(t_object*, t_symbol*, long, t_atom*, t_atom*);
        t_atom scratch;
        scratch.a_type = A_NOTHING;
        scratch.a_w.w_long = 0;
        return reinterpret_cast<F>(e->fn)(x, s, ac, av, rv ? rv : &scratch);
    }
    case CALL_CANT:
        if (refused) *refused = true;
        return nullptr;
    case CALL_TYPED:
        break;
    }
    t_atom_long w[kMaxMethodArgs] = {};
    if (plan_words(x, e, s, ac, av, w, report) != TC_OK) {
        if (refused) *refused = true;
        return nullptr;
    }
    return e->shim(e->fn, x, w);
}

// Every name an attribute has had, as bits hashed by symbol address, so that a typed
// message whose selector never named an attribute (the usual case for "anything"
// receivers) skips the attribute tables and their locks. A class with "attr_get" may
// answer any name; once one exists every selector is tried.
static std::atomic<uint64_t> g_attr_names[1024];
static std::atomic<bool> g_any_attr_get{false};

static size_t attr_name_bit(const t_symbol* s) {
    uint64_t v = reinterpret_cast<uintptr_t>(s) >> 4;
    return size_t((v * 0x9E3779B97F4A7C15ULL) >> 48);   // 16 bits: 1024 words of 64
}

void attr_note_name(const t_symbol* s) {
    if (!s) return;
    size_t b = attr_name_bit(s);
    g_attr_names[b >> 6].fetch_or(uint64_t(1) << (b & 63), std::memory_order_release);
}

void class_note_attr_get() { g_any_attr_get.store(true, std::memory_order_release); }

static bool maybe_attr_name(const t_symbol* s) {
    size_t b = attr_name_bit(s);
    return ((g_attr_names[b >> 6].load(std::memory_order_acquire) >> (b & 63)) & 1) ||
           g_any_attr_get.load(std::memory_order_acquire);
}

static bool is_hot(const Syms& y, const t_symbol* s) {
    return s == y.bang || s == y.int_ || s == y.float_ || s == y.list || s == y.anything;
}

// Resolves a selector through the fallback chain; null when nothing answers. When
// attr is given and the selector names an attribute, the attribute is set, *attr
// receives the setter's result and null is returned with *handled set.
static MethodEntry* resolve(t_object* x, t_symbol* s, long ac = 0, t_atom* av = nullptr, bool* handled = nullptr,
                            t_kel_err* attr = nullptr) {
    const Syms& y = syms();
    MethodEntry* e = object_lookup(x, s);
    if (e && e->mode != CALL_CANT) return e;
    if (handled && !is_hot(y, s) && maybe_attr_name(s)) {
        t_kel_err err = KEL_ERR_NONE;
        if (attr_typed_message(x, s, ac, av, &err)) {
            *handled = true;
            if (attr) *attr = err;
            return nullptr;
        }
    }
    if (s == y.int_ || s == y.float_) {
        e = object_lookup(x, s == y.int_ ? y.float_ : y.int_);
        if (e && e->mode != CALL_CANT) return e;
        e = object_lookup(x, y.list);
        if (e && e->mode != CALL_CANT) return e;
    }
    e = object_lookup(x, y.anything);
    if (e && e->mode != CALL_CANT) return e;
    return nullptr;
}

// Selector the resolved method is called with: "anything" keeps the original one.
static t_symbol* call_selector(MethodEntry* e, t_symbol* s) {
    const Syms& y = syms();
    if (e->sel == y.anything || e->sel == s) return s;
    return e->sel;
}

void* deliver_typed(t_object* x, t_symbol* s, long ac, t_atom* av) {
    t_class* c = class_of(x);
    if (c->c_fixedvt) return c->c_vt.anything.load(std::memory_order_relaxed)(x, s, ac, av);
    bool handled = false;
    MethodEntry* e = resolve(x, s, ac, av, &handled);
    if (!e) {
        if (!handled) object_error(x, "doesn't understand \"%s\"", s->s_name);
        return nullptr;
    }
    return call_typed(x, e, call_selector(e, s), ac, av, nullptr, true, nullptr);
}

// ---- generic entries of the dispatch vector ----

static void* vt_bang(t_object* x) { return deliver_typed(x, syms().bang, 0, nullptr); }
static void* vt_int(t_object* x, t_atom_long v) {
    t_atom a;
    a.a_type = A_LONG;
    a.a_w.w_long = v;
    return deliver_typed(x, syms().int_, 1, &a);
}
static void* vt_float(t_object* x, double v) {
    t_atom a;
    a.a_type = A_FLOAT;
    a.a_w.w_float = v;
    return deliver_typed(x, syms().float_, 1, &a);
}
static void* vt_list(t_object* x, t_symbol*, long ac, t_atom* av) { return deliver_typed(x, syms().list, ac, av); }
static void* vt_anything(t_object* x, t_symbol* s, long ac, t_atom* av) { return deliver_typed(x, s, ac, av); }

static bool single_kind(const MethodEntry* e, short a, short b) {
    return e && e->mode == CALL_TYPED && e->nkinds == 1 && (e->kinds[0] == a || e->kinds[0] == b);
}

void class_rebuild_vt(t_class* c) {
    if (c->c_fixedvt) return;
    DispatchVec& v = c->c_vt;
    const Syms& y = syms();
    if (c->c_instancemethods.load()) {
        v.bang.store(vt_bang);
        v.int_.store(vt_int);
        v.float_.store(vt_float);
        v.list.store(vt_list);
        v.anything.store(vt_anything);
        return;
    }
    MethodEntry* e = class_lookup(c, y.bang);
    v.bang.store(e && e->mode == CALL_TYPED && e->nkinds == 0 ? reinterpret_cast<f_bang>(e->fn) : vt_bang);
    e = class_lookup(c, y.int_);
    v.int_.store(single_kind(e, A_LONG, A_DEFLONG) ? reinterpret_cast<f_int>(e->fn) : vt_int);
    e = class_lookup(c, y.float_);
    v.float_.store(single_kind(e, A_FLOAT, A_DEFFLOAT) ? reinterpret_cast<f_float>(e->fn) : vt_float);
    e = class_lookup(c, y.list);
    v.list.store(e && e->mode == CALL_GIMME ? reinterpret_cast<f_gimme>(e->fn) : vt_list);
    // Any selector: the exact method comes before "anything", so this slot always looks up.
    v.anything.store(vt_anything);
}

} // namespace kel

using namespace kel;

KEL_API void* method_true(void* x) {
    (void)x;
    return reinterpret_cast<void*>(1);
}
KEL_API void* method_false(void* x) {
    (void)x;
    return nullptr;
}

KEL_API void* typedmess(t_object* x, t_symbol* s, short ac, t_atom* av) {
    if (!is_live(x)) {
        error("typedmess: %s: corrupt object", s ? s->s_name : "");
        return nullptr;
    }
    if (!s) return nullptr;
    if (ac < 0) ac = 0;
    return deliver_typed(x, s, ac, av);
}

KEL_API t_kel_err object_method_typed(void* xv, t_symbol* s, long ac, t_atom* av, t_atom* rv) {
    auto* x = static_cast<t_object*>(xv);
    if (rv) {
        rv->a_type = A_NOTHING;
        rv->a_w.w_long = 0;
    }
    if (!is_live(x)) {
        warn("method %s called on invalid object", s ? s->s_name : "(null)");
        return KEL_ERR_GENERIC;
    }
    if (ac < 0 || (ac > 0 && !av)) ac = 0;
    if (!s) {
        if (ac > 0 && av[0].a_type == A_SYM && av[0].a_w.w_sym) {
            s = av[0].a_w.w_sym;
            ++av;
            --ac;
        } else {
            s = syms().list;
        }
    }
    t_class* c = class_of(x);
    if (c->c_fixedvt) {
        c->c_vt.anything.load()(x, s, ac, av);
        return KEL_ERR_NONE;
    }
    bool handled = false;
    t_kel_err attr_err = KEL_ERR_NONE;
    MethodEntry* e = resolve(x, s, ac, av, &handled, &attr_err);
    if (handled) return attr_err;
    if (!e || e->sel != s) {
        // A code-only method of that name may have a typed wrapper.
        MethodEntry* exact = object_lookup(x, s);
        if (exact && exact->mode == CALL_CANT)
            if (t_messlist_entry* w = class_typedwrapper_get(c, s))
                return object_method_typedfun(x, reinterpret_cast<struct _messlist_entry*>(w), s, ac, av, rv);
    }
    if (!e) return KEL_ERR_GENERIC;  // probing callers rely on silence here
    bool refused = false;
    void* r = call_typed(x, e, call_selector(e, s), ac, av, rv, true, &refused);
    if (refused) return KEL_ERR_GENERIC;
    if (e->mode == CALL_GIMMEBACK) return t_kel_err(reinterpret_cast<intptr_t>(r));
    return KEL_ERR_NONE;
}

KEL_API t_kel_err object_method_parse(void* x, t_symbol* s, const char* text, t_atom* rv) {
    long ac = 0;
    t_atom* av = nullptr;
    if (text && atom_setparse(&ac, &av, text) != KEL_ERR_NONE) return KEL_ERR_GENERIC;
    t_kel_err r = object_method_typed(x, s, ac, av, rv);
    if (av) sysmem_freeptr(av);
    return r;
}

// Untyped call: whatever the argument kinds, the words are passed on as given.
static void* untyped_call(t_object* x, t_symbol* s, void** a) {
    if (!s) {
        warn("trying to call NULL method");
        return nullptr;
    }
    if (!is_live(x)) {
        warn("method %s called on invalid object", s->s_name);
        return nullptr;
    }
    using F = void* (*)(void*, void*, void*, void*, void*, void*, void*, void*, void*);
    MethodEntry* e = object_lookup(x, s);
    if (e && e->fn) return reinterpret_cast<F>(e->fn)(x, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    const t_kel_hooks* h = kel_hooks();
    void* result = nullptr;
    if (h->attr_method && h->attr_method(x, s, a, &result)) return result;
    if (MethodEntry* d = object_lookup(x, syms().decorator)) {
        // A decorator names another object that answers in its place.
        auto* other = static_cast<t_object*>(reinterpret_cast<void* (*)(void*, void*)>(d->fn)(x, s));
        if (other && other != x && is_live(other)) return untyped_call(other, s, a);
    }
    if (h->box_heldobject) {
        t_object* held = h->box_heldobject(x);
        if (held && held != x && is_live(held)) return untyped_call(held, s, a);
    }
    return nullptr;
}

KEL_API void* object_method_imp(void* x, void* s, void* p1, void* p2, void* p3, void* p4, void* p5, void* p6,
                                void* p7, void* p8) {
    void* a[8] = {p1, p2, p3, p4, p5, p6, p7, p8};
    return untyped_call(static_cast<t_object*>(x), static_cast<t_symbol*>(s), a);
}

// The caller passes up to eight words; reading eight is how an untyped call works.
KEL_API __attribute__((no_sanitize_address)) void* object_method(void* x, t_symbol* s, ...) {
    void* a[8];
    va_list ap;
    va_start(ap, s);
    for (auto& w : a) w = va_arg(ap, void*);
    va_end(ap);
    return untyped_call(static_cast<t_object*>(x), s, a);
}

KEL_API method zgetfn(t_object* x, t_symbol* s) {
    if (!is_live(x)) {
        error("zgetfn (%s): corrupt object", s ? s->s_name : "");
        return nullptr;
    }
    if (!s) return nullptr;
    MethodEntry* e = object_lookup(x, s);
    return e ? e->fn : nullptr;
}

// The method the object's class (or the object itself) registered under the selector;
// no fallback to a method for unknown messages.
KEL_API method my_object_getmethod(t_object* x, t_symbol* s) {
    if (!s || !is_live(x)) return nullptr;
    MethodEntry* e = object_lookup(x, s);
    return e ? e->fn : nullptr;
}

KEL_API method getfn(t_object* x, t_symbol* s) {
    if (!is_live(x)) {
        error("getfn (%s): corrupt object", s ? s->s_name : "");
        return (method)do_nothing;
    }
    MethodEntry* e = s ? object_lookup(x, s) : nullptr;
    if (e && e->fn) return e->fn;
    object_error(x, "doesn't understand \"%s\"", s ? s->s_name : "");
    return (method)do_nothing;
}

KEL_API method egetfn(t_object* x, t_symbol* s) {
    if (!is_live(x) || !s) return (method)do_nothing;
    MethodEntry* e = object_lookup(x, s);
    return e && e->fn ? e->fn : (method)do_nothing;
}

KEL_API t_messlist_entry* getml(t_object* x, t_symbol* s) {
    if (!is_live(x) || !s) return nullptr;
    return reinterpret_cast<t_messlist_entry*>(object_lookup(x, s));
}

KEL_API method object_getmethod(void* xv, t_symbol* s) {
    auto* x = static_cast<t_object*>(xv);
    if (!is_live(x) || !s) return (method)method_false;
    if (MethodEntry* e = object_lookup(x, s))
        if (e->fn) return e->fn;
    if (s == syms().free && class_of(x)->c_free) return class_of(x)->c_free;
    return (method)method_false;
}

static void* direct_nothing(void*, ...) { return nullptr; }

KEL_API method object_method_direct_getmethod(t_object* x, t_symbol* s) {
    if (!s) {
        warn("trying to call NULL method");
        return (method)direct_nothing;
    }
    if (!is_live(x)) {
        warn("method %s called on invalid object", s->s_name);
        return (method)direct_nothing;
    }
    t_object* target = object_method_direct_getobject(x, s);
    MethodEntry* e = is_live(target) ? object_lookup(target, s) : nullptr;
    if (!e || !e->fn || s == syms().getvalueof) return (method)direct_nothing;
    return e->fn;
}

KEL_API t_object* object_method_direct_getobject(t_object* x, t_symbol* s) {
    if (!s || !is_live(x)) return x;
    if (object_lookup(x, s)) return x;
    if (MethodEntry* d = object_lookup(x, syms().decorator)) {
        auto* other = static_cast<t_object*>(reinterpret_cast<void* (*)(void*, void*)>(d->fn)(x, s));
        if (other && is_live(other)) return other;
    }
    if (kel_hooks()->box_heldobject) {
        t_object* held = kel_hooks()->box_heldobject(x);
        if (held && is_live(held)) return held;
    }
    return x;
}

KEL_API void* stdfloat(t_object* x, double f) {
    if (!is_live(x)) return nullptr;
    t_atom a;
    a.a_type = A_LONG;
    a.a_w.w_long = kel_saturate<t_atom_long>(f);
    MethodEntry* e = object_lookup(x, syms().int_);
    if (!e) {
        object_error(x, "doesn't understand \"%s\"", "int");
        return nullptr;
    }
    return call_typed(x, e, syms().int_, 1, &a, nullptr, true, nullptr);
}

KEL_API void stdinletinfo(t_object* x, void* b, long index, char* t) {
    (void)x;
    (void)b;
    if (t) *t = index > 0 ? 1 : 0;
}

namespace kel {
t_kel_err obex_add_instance_method(t_object* x, MethodEntry* e);  // obex.cpp
void method_object_instance_added(t_object* x, t_symbol* s);     // method_object.cpp
}

KEL_API t_kel_err object_addmethod(void* xv, method m, const char* name, ...) {
    auto* x = static_cast<t_object*>(xv);
    if (!is_live(x) || !name) return KEL_ERR_NULLPTR;
    auto* e = new MethodEntry;
    e->sel = gensym(name);
    e->fn = m;
    if (!std::strcmp(name, "attr_get")) class_note_attr_get();
    va_list ap;
    va_start(ap, name);
    int n = 0;
    for (int guard = 0; guard < 32; ++guard) {
        int k = va_arg(ap, int);
        if (k == 0) break;
        if (n < kMaxMethodArgs) e->kinds[n++] = short(k);
    }
    va_end(ap);
    e->nkinds = uint8_t(n);
    t_class* c = class_of(x);
    plan_entry(e);
    t_kel_err err = obex_add_instance_method(x, e);
    if (err) {
        delete e;
        return err;
    }
    {
        std::lock_guard<kel::SmallRecursiveLock> g(c->c_lock);
        if (!c->c_instancemethods.exchange(true)) class_rebuild_vt(c);
    }
    method_object_instance_added(x, e->sel);
    return KEL_ERR_NONE;
}
