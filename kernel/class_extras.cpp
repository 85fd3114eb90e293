// Subclasses, constructing through a superclass, calls that pass over instance
// methods, adornments, clonability, zeroing, the dump outlet's method.
#include <cstdarg>
#include <cstring>

#include "kernel/kel_attr.h"
#include "kernel/kernel_impl.h"

namespace kel {
// object.cpp: while set, object_alloc of `from` allocates an instance of `as`.
void object_alloc_redirect(t_class* from, t_class* as, t_class** prev_from, t_class** prev_as);
} // namespace kel

using namespace kel;

namespace {

using Words = void* (*)(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*);

void* call_entry(MethodEntry* e, t_object* x, void** w) {
    using F = void* (*)(void*, void*, void*, void*, void*, void*, void*, void*, void*);
    return reinterpret_cast<F>(e->fn)(x, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

t_symbol* s_adornments() { return gensym("adornments"); }

} // namespace

t_kel_err class_subclass(t_class* superclass, t_class* subclass) {
    if (!superclass || !subclass || superclass == subclass) return KEL_ERR_NULLPTR;
    class_setsuper(subclass, superclass);
    long n = 0;
    t_messlist_entry** entries = nullptr;
    if (class_getmethods(superclass, &n, &entries) == KEL_ERR_NONE) {
        for (long i = 0; i < n; ++i) {
            t_messlist_entry* e = entries[i];
            if (!e->m_sym || class_lookup(subclass, e->m_sym)) continue;
            int k = 0;
            while (k < 7 && e->m_type[k]) ++k;
            class_addmethod_kinds(subclass, e->m_fun, e->m_sym->s_name, k, e->m_type);
        }
        sysmem_freeptr(entries);
    }
    long na = 0;
    t_symbol** names = nullptr;
    if (class_attr_getnames(superclass, &na, &names) == KEL_ERR_NONE) {
        // The subclass's record begins with the superclass's: offsets hold for both.
        for (long i = 0; i < na; ++i)
            if (!class_attr_get(subclass, names[i])) class_addattr(subclass, class_attr_get(superclass, names[i]));
        sysmem_freeptr(names);
    }
    if (!class_obexoffset_get(subclass)) class_obexoffset_set(subclass, class_obexoffset_get(superclass));
    if (!subclass->c_free) subclass->c_free = superclass->c_free;
    return KEL_ERR_NONE;
}

__attribute__((no_sanitize_address)) void* class_super_construct(t_class* c, ...) {
    t_class* super = c ? c->c_super : nullptr;
    if (!super || !super->c_new) return nullptr;
    void* w[10];
    va_list ap;
    va_start(ap, c);
    for (auto& p : w) p = va_arg(ap, void*);
    va_end(ap);
    t_class *pf = nullptr, *pa = nullptr;
    object_alloc_redirect(super, c, &pf, &pa);
    void* r = reinterpret_cast<Words>(super->c_new)(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9]);
    object_alloc_redirect(pf, pa, nullptr, nullptr);
    return r;
}

__attribute__((no_sanitize_address)) void* object_super_method(t_object* x, t_symbol* s, ...) {
    if (!is_live(x) || !s) return nullptr;
    t_class* super = class_of(x)->c_super;
    MethodEntry* e = super ? class_lookup(super, s) : nullptr;
    if (!e || !e->fn) return nullptr;
    void* w[8];
    va_list ap;
    va_start(ap, s);
    for (auto& p : w) p = va_arg(ap, void*);
    va_end(ap);
    return call_entry(e, x, w);
}

__attribute__((no_sanitize_address)) void* object_this_method(t_object* x, t_symbol* s, ...) {
    if (!is_live(x) || !s) return nullptr;
    MethodEntry* e = class_lookup(class_of(x), s);
    if (!e || !e->fn) return nullptr;
    void* w[8];
    va_list ap;
    va_start(ap, s);
    for (auto& p : w) p = va_arg(ap, void*);
    va_end(ap);
    return call_entry(e, x, w);
}

void class_dumpout_wrap(t_class* c) {
    if (c) class_addmethod(c, (method)object_obex_dumpout, "dumpout", A_CANT, 0);
}

t_kel_err class_addadornment(t_class* c, t_object* adornment) {
    if (!c || !is_live(adornment)) return KEL_ERR_NULLPTR;
    std::lock_guard<kel::SmallRecursiveLock> g(c->c_lock);
    auto* v = static_cast<std::vector<t_object*>*>(class_extra_lookup(c, s_adornments()));
    if (!v) {
        v = new std::vector<t_object*>;   // classes live for the process, and so does this
        class_extra_store(c, s_adornments(), v);
    }
    for (auto& a : *v)
        if (class_of(a)->c_sym == class_of(adornment)->c_sym) {
            a = adornment;
            return KEL_ERR_NONE;
        }
    v->push_back(adornment);
    return KEL_ERR_NONE;
}

void* class_adornment_get(t_class* c, t_symbol* classname) {
    if (!c || !classname) return nullptr;
    std::lock_guard<kel::SmallRecursiveLock> g(c->c_lock);
    auto* v = static_cast<std::vector<t_object*>*>(class_extra_lookup(c, s_adornments()));
    if (!v) return nullptr;
    for (t_object* a : *v)
        if (is_live(a) && class_of(a)->c_sym == classname) return a;
    return nullptr;
}

long class_clonable(t_class* c) {
    if (!c) return 0;
    return class_lookup(c, syms().object_clone) || class_lookup(c, syms().clone) ? 1 : 0;
}

long object_clonable(void* x) {
    if (!is_live(x)) return 0;
    auto* o = static_cast<t_object*>(x);
    return object_lookup(o, syms().object_clone) || object_lookup(o, syms().clone) ? 1 : 0;
}

void object_zero(void* x, long size) {
    if (!x || size <= (long)sizeof(t_object)) return;
    std::memset(static_cast<char*>(x) + sizeof(t_object), 0, size_t(size) - sizeof(t_object));
}
