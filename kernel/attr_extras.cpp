// Attributes made from other values, arrays of C values, the attribute methods of
// untyped calls, typed method wrappers, and the remaining object_attr_ helpers.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kernel_impl.h"

namespace {

// Carries the count and atom array that a getter allocates, and frees the array on every way out
// of the function holding it, early error returns included. Hand it on by reference: a copy would
// hold the same av, and both destructors would free it.
struct Owned {
    long ac = 0;
    t_atom* av = nullptr;
    ~Owned() { sysmem_freeptr(av); }
};

// Checks err before using the atoms, so callers can pass on the result of their fetch unexamined.
// The atoms still belong to o and are freed when the caller returns.
t_attr* standalone_from(const char* name, t_symbol* type, long flags, Owned& o, t_kel_err err) {
    if (err || !name) return nullptr;
    return attribute_new_atoms(name, type, flags, o.ac, o.av);
}

// Returns how many values the attribute has, not how many were written. With five values and max
// 3, vals[0] to vals[2] are filled and the result is 5; a null vals writes nothing and still
// yields 5, so it can serve to ask for the size. A failed fetch gives 0, the same as an empty
// value.
template <class T, class Get>
long get_values(void* x, t_symbol* name, long max, T* vals, Get get) {
    Owned o;
    if (!x || !name || object_attr_getvalueof(x, name, &o.ac, &o.av) != KEL_ERR_NONE) return 0;
    for (long i = 0; i < o.ac && i < max && vals; ++i) vals[i] = get(o.av + i);
    return o.ac;
}

template <class T, class Set>
t_kel_err set_values(void* x, t_symbol* name, long count, const T* vals, Set set) {
    if (!x || !name || count < 0 || (count && !vals)) return KEL_ERR_GENERIC;
    // At least one atom is allocated, so av.data() points at real storage even when count is 0 and
    // an empty value is being set.
    std::vector<t_atom> av(size_t(std::max(count, 1L)));
    for (long i = 0; i < count; ++i) set(&av[size_t(i)], vals[i]);
    return object_attr_setvalueof(x, name, count, av.data());
}

// "name" sets the attribute, "getname" gets it.
t_attr* attr_of_method(t_attr* (*find)(void*, t_symbol*), void* owner, t_symbol* methodname, long* get) {
    if (!methodname) return nullptr;
    // The full name is tried first, so an attribute really named "getter" is found as itself and
    // not taken as a request to read "ter".
    if (t_attr* a = find(owner, methodname)) {
        if (get) *get = 0;
        return a;
    }
    const char* n = methodname->s_name;
    // The n[3] test rejects a bare "get", which would otherwise look up an attribute with an empty
    // name.
    if (!std::strncmp(n, "get", 3) && n[3])
        if (t_attr* a = find(owner, gensym(n + 3))) {
            if (get) *get = 1;
            return a;
        }
    // *get is left untouched here, which is why callers start it at 0.
    return nullptr;
}

// These two give the class and object lookups one signature, so attr_of_method can search either
// kind of owner.
t_attr* find_class_attr(void* c, t_symbol* name) { return class_attr_get(static_cast<t_class*>(c), name); }
t_attr* find_object_attr(void* x, t_symbol* name) { return object_attr_get(x, name); }

t_symbol* s_wrappers() { return gensym("typedwrappers"); }

} // namespace

// ---- stand-alone attributes made from other values ----

t_attr* attribute_new_attrval(const char* name, t_symbol* type, long flags, void* obj, t_symbol* attrname) {
    Owned o;
    // A missing obj or attrname is turned into an error code, which standalone_from answers with
    // null.
    t_kel_err err = obj && attrname ? object_attr_getvalueof(obj, attrname, &o.ac, &o.av) : t_kel_err(KEL_ERR_NULLPTR);
    return standalone_from(name, type, flags, o, err);
}

t_attr* attribute_new_objval(const char* name, t_symbol* type, long flags, void* obj) {
    Owned o;
    t_kel_err err = obj ? object_getvalueof(obj, &o.ac, &o.av) : t_kel_err(KEL_ERR_NULLPTR);
    return standalone_from(name, type, flags, o, err);
}

t_attr* attribute_new_binbuf(const char* name, t_symbol* type, long flags, void* binbuf) {
    auto* b = static_cast<t_binbuf*>(binbuf);
    if (!name || !b) return nullptr;
    // The atoms are borrowed from the binbuf, so no Owned is used here; its destructor would free
    // an array the binbuf still holds.
    return attribute_new_atoms(name, type, flags, b->b_count, b->b_atoms);
}

// ---- class attributes holding their own value ----

t_kel_err class_addattr_atoms(t_class* c, const char* name, t_symbol* type, long flags, long ac, t_atom* av) {
    if (!c || !name) return KEL_ERR_NULLPTR;
    t_attr* a = attribute_new_atoms(name, type, flags, ac, av);
    return a ? class_addattr(c, a) : t_kel_err(KEL_ERR_GENERIC);
}

t_kel_err class_addattr_parse(t_class* c, const char* name, t_symbol* type, long flags, const char* text) {
    if (!c || !name) return KEL_ERR_NULLPTR;
    t_attr* a = attribute_new_parse(name, type, flags, text);
    return a ? class_addattr(c, a) : t_kel_err(KEL_ERR_GENERIC);
}

t_kel_err class_addattr_format(t_class* c, const char* name, t_symbol* type, long flags, const char* fmt, ...) {
    if (!c || !name || !fmt) return KEL_ERR_NULLPTR;
    Owned o;
    va_list ap;
    va_start(ap, fmt);
    long r = atom_setformat_va(&o.ac, &o.av, fmt, ap);
    // The list is closed before r is tested, so the failure path ends it too.
    va_end(ap);
    if (r < 0) return KEL_ERR_GENERIC;
    return class_addattr_atoms(c, name, type, flags, o.ac, o.av);
}

// ---- attributes reached as methods ----

method class_attr_method(t_class* c, t_symbol* methodname, void** attr, long* get) {
    // With an attribute "color", the name "color" returns its set function and *get 0, while
    // "getcolor" returns its get function and *get 1. Both outputs are written even if nothing
    // matches. A null result can also mean a found attribute without that accessor; *attr tells
    // the two apart.
    long g = 0;
    t_attr* a = attr_of_method(find_class_attr, c, methodname, &g);
    if (attr) *attr = a;
    if (get) *get = g;
    return a ? (g ? a->get : a->set) : nullptr;
}

method object_attr_method(void* x, t_symbol* methodname, void** attr, long* get) {
    long g = 0;
    // x is tested here because attr_of_method hands the owner straight to the lookup.
    t_attr* a = x ? attr_of_method(find_object_attr, x, methodname, &g) : nullptr;
    if (attr) *attr = a;
    if (get) *get = g;
    return a ? (g ? a->get : a->set) : nullptr;
}

t_kel_err object_attr_addattr_atoms(void* x, const char* attrname, const char* attrattrname, t_symbol* type, long flags,
                                    long ac, t_atom* av) {
    if (!x || !attrname || !attrattrname) return KEL_ERR_NULLPTR;
    t_attr* aa = attribute_new_atoms(attrattrname, type, flags, ac, av);
    if (!aa) return KEL_ERR_GENERIC;
    t_kel_err err = object_attr_addattr(x, gensym(attrname), gensym(attrattrname), aa);
    // If attaching fails, aa still belongs to this function and must be released; after success it
    // must not be.
    if (err) object_free(aa);
    return err;
}

// ---- values as arrays ----

long object_attr_getchar_array(void* x, t_symbol* name, long max, unsigned char* vals) {
    // Values are clamped before narrowing: 300 becomes 255 and -5 becomes 0, where a plain cast
    // would wrap them to 44 and 251.
    return get_values(x, name, max, vals,
                      [](const t_atom* a) { return (unsigned char)std::clamp<t_atom_long>(atom_getlong(a), 0, 255); });
}
long object_attr_getfloat_array(void* x, t_symbol* name, long max, float* vals) {
    return get_values(x, name, max, vals, [](const t_atom* a) { return float(atom_getfloat(a)); });
}
long object_attr_getsym_array(void* x, t_symbol* name, long max, t_symbol** vals) {
    return get_values(x, name, max, vals, atom_getsym);
}
t_kel_err object_attr_setchar_array(void* x, t_symbol* name, long count, const unsigned char* vals) {
    return set_values(x, name, count, vals, [](t_atom* a, unsigned char v) { atom_setlong(a, v); });
}
t_kel_err object_attr_setfloat_array(void* x, t_symbol* name, long count, const float* vals) {
    return set_values(x, name, count, vals, [](t_atom* a, float v) { atom_setfloat(a, v); });
}

// ---- values from elsewhere ----

t_kel_err object_attr_setattrval(void* x, t_symbol* name, void* obj, t_symbol* attrname) {
    Owned o;
    if (!x || !name || !obj || !attrname) return KEL_ERR_NULLPTR;
    t_kel_err err = object_attr_getvalueof(obj, attrname, &o.ac, &o.av);
    // If reading the source fails, its error is returned and the target attribute is not set.
    return err ? err : object_attr_setvalueof(x, name, o.ac, o.av);
}

t_kel_err object_attr_setobjval(void* x, t_symbol* name, void* obj) {
    Owned o;
    if (!x || !name || !obj) return KEL_ERR_NULLPTR;
    t_kel_err err = object_getvalueof(obj, &o.ac, &o.av);
    return err ? err : object_attr_setvalueof(x, name, o.ac, o.av);
}

t_kel_err object_attr_setbinbuf(void* x, t_symbol* name, void* binbuf) {
    auto* b = static_cast<t_binbuf*>(binbuf);
    if (!x || !name || !b) return KEL_ERR_NULLPTR;
    return object_attr_setvalueof(x, name, b->b_count, b->b_atoms);
}

t_kel_err object_attr_setformat(void* x, t_symbol* name, const char* fmt, ...) {
    if (!x || !name || !fmt) return KEL_ERR_NULLPTR;
    Owned o;
    va_list ap;
    va_start(ap, fmt);
    long r = atom_setformat_va(&o.ac, &o.av, fmt, ap);
    va_end(ap);
    if (r < 0) return KEL_ERR_GENERIC;
    return object_attr_setvalueof(x, name, o.ac, o.av);
}

// ---- state ----

t_kel_err object_attr_touch_parse(void* x, const char* names) {
    if (!x || !names) return KEL_ERR_NULLPTR;
    Owned o;
    if (atom_setparse(&o.ac, &o.av, names) != KEL_ERR_NONE) return KEL_ERR_GENERIC;
    t_kel_err err = KEL_ERR_NONE;
    // One failure does not stop the loop: the remaining names are still touched and the error is
    // reported at the end. Atoms that are not symbols are skipped without an error, so color, 12,
    // size touches color and size.
    for (long i = 0; i < o.ac; ++i)
        if (o.av[i].a_type == A_SYM && object_attr_touch(x, o.av[i].a_w.w_sym) != KEL_ERR_NONE) err = KEL_ERR_GENERIC;
    return err;
}

// A result of 0 also covers an attribute that does not exist.
long object_attr_getdirty(void* x, t_symbol* name) { return object_attr_get(x, name) ? object_attr_touched(x, name) : 0; }

t_kel_err object_attr_getdump(void* x, t_symbol* name, long ac, t_atom* av) {
    if (!x || !name) return KEL_ERR_NULLPTR;
    t_attr* a = object_attr_get(x, name);
    if (!a) return KEL_ERR_GENERIC;
    // Tested before the value is fetched, so an attribute users may not get is never sent out.
    if (!attr_usercanget(a)) {
        object_error(static_cast<t_object*>(x), "attribute %s is not gettable", name->s_name);
        return KEL_ERR_GENERIC;
    }
    Owned o;
    t_kel_err err = object_attr_getvalueof(x, name, &o.ac, &o.av);
    if (err) return err;
    return object_obex_dumpout(x, name, o.ac, o.av);
}

// ---- typed wrappers of code-only methods ----

t_kel_err class_addtypedwrapper(t_class* c, method m, const char* name, ...) {
    if (!c || !m || !name) return KEL_ERR_NULLPTR;
    auto* e = static_cast<t_messlist_entry*>(sysmem_newptrclear(sizeof(t_messlist_entry)));
    if (!e) return KEL_ERR_OUTOFMEM;
    e->m_sym = gensym(name);
    e->m_fun = m;
    va_list ap;
    va_start(ap, name);
    int n = 0;
    // The type list ends at the first 0 or after seven entries. The n < 7 test comes first, so
    // with seven types no further argument is read; with fewer, the caller must supply the closing
    // 0. Two types and a 0 give m_count 2.
    for (int k; n < 7 && (k = va_arg(ap, int)) != 0;) e->m_type[n++] = short(k);
    va_end(ap);
    e->m_count = (unsigned char)n;
    // The table owns its entries: a wrapper of the same name replaces (and frees) the old one.
    auto* table = kel::class_table_of<t_messlist_entry*>(c, s_wrappers(), true);
    t_messlist_entry* old = nullptr;
    {
        std::lock_guard<std::mutex> g(table->lock);
        // For a new name the map creates a null slot, so old stays null and nothing is freed
        // below.
        t_messlist_entry*& slot = table->map[e->m_sym];
        old = slot;
        slot = e;
    }
    // Freed after the lock is released, once the table no longer refers to it.
    if (old) sysmem_freeptr(old);
    return KEL_ERR_NONE;
}

// Returns null for a null argument, a class without a wrapper table or an unknown name. The entry
// remains the table's: callers must not free it, and it lasts only until a wrapper of the same
// name replaces it.
t_messlist_entry* class_typedwrapper_get(t_class* c, t_symbol* s) {
    auto* table = c && s ? kel::class_table_of<t_messlist_entry*>(c, s_wrappers(), false) : nullptr;
    if (!table) return nullptr;
    std::lock_guard<std::mutex> g(table->lock);
    auto it = table->map.find(s);
    return it == table->map.end() ? nullptr : it->second;
}

t_kel_err attr_typedfun_set(t_object* x, t_attr* a, long ac, t_atom* av) {
    if (!x || !a || !object_valid(x)) return KEL_ERR_NULLPTR;
    // The method of the attribute's name itself (never the attribute again), or its wrapper.
    t_messlist_entry* m = class_typedwrapper_get(object_class(x), a->name);
    if (!m) m = getml(x, a->name);
    if (!m || !m->m_fun) return KEL_ERR_GENERIC;
    return object_method_typedfun(x, m, a->name, ac, av, nullptr);
}
