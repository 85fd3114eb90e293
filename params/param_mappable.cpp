// Mappable classes: interface classes that are not parameters themselves but can
// become one, with their range read and set through their own attributes.
#include "params/params_impl.h"

#include <cstring>
#include <string>

using namespace kelparam;

namespace {

typedef long (*t_hasminmax_get)(t_object*);
typedef void (*t_hasminmax_set)(t_object*, char);
typedef t_kel_err (*t_enum_get)(t_object*, long*, t_atom**);
typedef t_kel_err (*t_range_get)(t_object*, double*, double*);
typedef t_kel_err (*t_range_set)(t_object*, double, double);

t_symbol* sym(const char* s) { return gensym(s); }

} // namespace

// Functions kept as "pointer" attribute-attributes of the range attributes.
void* kelparam::pointer_aa(t_object* x, t_symbol* attr, t_symbol* aa) {
    long ac = 0;
    t_atom* av = nullptr;
    void* fn = nullptr;
    if (object_attr_attr_getvalueof(x, attr, aa, &ac, &av) == 0 && ac > 0 && av[0].a_type == A_OBJ)
        fn = av[0].a_w.w_obj;
    sysmem_freeptr(av);
    return fn;
}

namespace {

void add_pointer(t_class* c, t_symbol* attr, t_symbol* name, void* fn) {
    t_attr* a = class_attr_get(c, attr);
    if (!a || !fn) return;
    t_atom v;
    atom_setobj(&v, fn);
    if (t_attr* sub = attribute_new_atoms(name->s_name, sym("pointer"), 0, 1, &v)) object_addattr(a, sub);
}

// An override: the class attribute's name and its previous setter.
void add_override(t_class* c, t_symbol* which, t_symbol* attrname) {
    t_attr* target = class_attr_get(c, attrname);
    t_attr* mm = class_attr_get(c, ps().minmax);
    if (!target || !mm) return;
    t_atom v[2];
    atom_setsym(v, attrname);
    atom_setobj(v + 1, (void*)target->set);
    if (t_attr* sub = attribute_new_atoms(which->s_name, sym("atom"), 0, 2, v)) object_addattr(mm, sub);
}

bool override_of(t_object* x, t_symbol* which, t_symbol** name, method* setter) {
    if (!object_attr_get(x, ps().minmax)) return false;
    long ac = 0;
    t_atom* av = nullptr;
    bool ok = object_attr_attr_getvalueof(x, ps().minmax, which, &ac, &av) == 0 && ac == 2 && av[0].a_type == A_SYM &&
              av[1].a_type == A_OBJ;
    if (ok) {
        *name = av[0].a_w.w_sym;
        *setter = (method)av[1].a_w.w_obj;
    }
    sysmem_freeptr(av);
    return ok;
}

t_kel_err call_previous(t_object* x, t_attr* a, long ac, t_atom* av, method setter) {
    if (a->filter) return attr_filterset_wrap_method(x, a, ac, av, setter);
    return ((t_attr_setter)setter)(x, a, ac, av);
}

t_kel_err object_parameter_hasminmax_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != 0) return -4;
    *ac = 1;
    auto fn = (t_hasminmax_get)pointer_aa(x, ps().hasminmax, ps().getter);
    atom_setlong(*av, fn ? fn(x) : 0);
    return 0;
}

t_kel_err object_parameter_hasminmax_set(t_object* x, t_attr*, long ac, t_atom* av) {
    auto fn = (t_hasminmax_set)pointer_aa(x, ps().hasminmax, ps().setter);
    if (fn && ac > 0 && av) fn(x, (char)atom_getlong(av));
    return 0;
}

t_kel_err object_parameter_minmax_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc_array(2, ac, av, &alloc) != 0) return -4;
    *ac = 2;
    t_symbol* lo_name = nullptr;
    t_symbol* hi_name = nullptr;
    method prev = nullptr;
    if (override_of(x, ps().override_minimum, &lo_name, &prev) && override_of(x, ps().override_maximum, &hi_name, &prev)) {
        if (!object_attr_get(x, lo_name) || !object_attr_get(x, hi_name) || !object_attr_getlong(x, ps().hasminmax))
            return -1;
        atom_setfloat(*av, object_attr_getfloat(x, lo_name));
        atom_setfloat(*av + 1, object_attr_getfloat(x, hi_name));
        return 0;
    }
    t_symbol* size_name = nullptr;
    if (override_of(x, ps().override_size, &size_name, &prev)) {
        atom_setfloat(*av, 0);
        atom_setfloat(*av + 1, object_attr_getfloat(x, size_name) - 1);
        return 0;
    }
    if (auto fn = (t_range_get)pointer_aa(x, ps().minmax, ps().getter)) {
        double lo = 0, hi = 0;
        if (fn(x, &lo, &hi) != 0) return -1;
        atom_setfloat(*av, lo);
        atom_setfloat(*av + 1, hi);
        return 0;
    }
    t_param_object* d = lookup_desc(x);
    if (!d) return -1;
    atom_setfloat(*av, d->mmin);
    atom_setfloat(*av + 1, d->mmax);
    return 0;
}

t_kel_err object_parameter_minmax_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (ac < 2 || !av) return -1;
    t_symbol* lo_name = nullptr;
    t_symbol* hi_name = nullptr;
    method prev = nullptr;
    if (override_of(x, ps().override_minimum, &lo_name, &prev) && override_of(x, ps().override_maximum, &hi_name, &prev)) {
        if (object_attr_setvalueof(x, lo_name, 1, av) == 0) object_attr_setvalueof(x, hi_name, 1, av + 1);
        return -1;   // the range is read back from the attributes
    }
    t_symbol* size_name = nullptr;
    if (override_of(x, ps().override_size, &size_name, &prev)) {
        t_atom size;
        atom_setfloat(&size, atom_getfloat(av + 1) + 1);
        return object_attr_setvalueof(x, size_name, 1, &size);
    }
    if (auto fn = (t_range_set)pointer_aa(x, ps().minmax, ps().setter))
        return fn(x, atom_getfloat(av), atom_getfloat(av + 1));
    return -1;
}

} // namespace

KEL_API long object_parameter_hasminmax_true(void) { return 1; }
KEL_API long object_parameter_hasminmax_false(void) { return 0; }

KEL_API t_kel_err object_parameter_enum_toggle_zeroone(t_object* x, long* ac, t_atom** av) {
    if (!ac || !av) return -1;
    char alloc = 0;
    if (atom_alloc_array(2, ac, av, &alloc) != 0) return -4;
    *ac = 2;
    atom_setlong(*av, 0);
    atom_setlong(*av + 1, 1);
    return 0;
}

KEL_API t_kel_err object_parameter_enum_toggle_offon(t_object* x, long* ac, t_atom** av) {
    if (!ac || !av) return -1;
    char alloc = 0;
    if (atom_alloc_array(2, ac, av, &alloc) != 0) return -4;
    *ac = 2;
    atom_setsym(*av, sym("off"));
    atom_setsym(*av + 1, sym("on"));
    return 0;
}

t_kel_err object_parameter_range_from_minmax(t_object* x, long type, long* ac, t_atom** av) {
    long n = 0;
    t_atom* mm = nullptr;
    if (object_attr_getvalueof(x, ps().minmax, &n, &mm) != 0 || n < 2) {
        sysmem_freeptr(mm);
        return -1;
    }
    double lo = atom_getfloat(mm), hi = atom_getfloat(mm + 1);
    sysmem_freeptr(mm);
    *ac = 0;
    *av = nullptr;
    if (type == PARAM_TYPE_ENUM) {
        if (object_attr_attr_get(x, ps().minmax, ps().enumgetter)) {
            auto fn = (t_enum_get)pointer_aa(x, ps().minmax, ps().enumgetter);
            return fn ? fn(x, ac, av) : -1;
        }
        long count = (long)hi + 1;
        if (count <= 0) return -1;
        *av = (t_atom*)sysmem_newptr(count * (long)sizeof(t_atom));
        if (!*av) return -4;
        for (long i = 0; i < count; i++) atom_setlong(*av + i, i);
        *ac = count;
        return 0;
    }
    if (type != PARAM_TYPE_FLOAT && type != PARAM_TYPE_INT) return -1;
    *av = (t_atom*)sysmem_newptr(2 * (long)sizeof(t_atom));
    if (!*av) return -4;
    if (type == PARAM_TYPE_INT) {
        atom_setlong(*av, (t_atom_long)lo);
        atom_setlong(*av + 1, (t_atom_long)hi);
    } else {
        atom_setfloat(*av, lo);
        atom_setfloat(*av + 1, hi);
    }
    *ac = 2;
    return 0;
}

static t_kel_err override_minmax_set(t_object* x, t_attr* a, long ac, t_atom* av, t_symbol* which, long code) {
    t_symbol* name = nullptr;
    method prev = nullptr;
    if (!override_of(x, which, &name, &prev) || !prev) return -1;
    call_previous(x, a, ac ? 1 : 0, av, prev);
    if (ac && av) object_parameter_setinfo(x, code, 1, av);
    return 0;
}

KEL_API t_kel_err object_parameter_override_minimum_set(t_object* x, t_attr* a, long ac, t_atom* av) {
    return override_minmax_set(x, a, ac, av, ps().override_minimum, PARAM_INFO_MMIN);
}

KEL_API t_kel_err object_parameter_override_maximum_set(t_object* x, t_attr* a, long ac, t_atom* av) {
    return override_minmax_set(x, a, ac, av, ps().override_maximum, PARAM_INFO_MMAX);
}

KEL_API t_kel_err object_parameter_override_size_set(t_object* x, t_attr* a, long ac, t_atom* av) {
    t_symbol* name = nullptr;
    method prev = nullptr;
    if (!override_of(x, ps().override_size, &name, &prev) || !prev) return -1;
    double size = ac && av ? atom_getfloat(av) : 1;
    t_atom s;
    atom_setfloat(&s, size);
    call_previous(x, a, ac ? 1 : 0, &s, prev);
    t_param_object* d = lookup_desc(x);
    if (!d) return 0;
    if (d->type != PARAM_TYPE_ENUM) {
        t_atom r[2];
        atom_setfloat(r, 0);
        atom_setfloat(r + 1, size - 1);
        object_parameter_setinfo(x, PARAM_INFO_RANGE, 2, r);
        return 0;
    }
    long n = 0;
    t_atom* items = nullptr;
    auto fn = (t_enum_get)pointer_aa(x, ps().minmax, ps().enumgetter);
    if (!fn || fn(x, &n, &items) != 0) {
        n = size > 0 ? (long)size : 0;
        items = n ? (t_atom*)sysmem_newptr(n * (long)sizeof(t_atom)) : nullptr;
        for (long i = 0; items && i < n; i++) atom_setlong(items + i, i);
    }
    if (items && n) object_parameter_setinfo(x, PARAM_INFO_RANGE, n, items);
    sysmem_freeptr(items);
    return 0;
}

KEL_API void class_parameter_mappable(t_class* c, t_parameter_mappable_info* info) {
    if (!c || !info || !(class_getflags(c) & CLASS_FLAG_PARAMETER_BYVALUE)) return;
    const t_param_symbols& p = ps();
    if (class_attr_get(c, p.hasminmax) || class_attr_get(c, p.minmax)) return;
    t_attr* hm = attribute_new(p.hasminmax->s_name, sym("char"), 0, (method)object_parameter_hasminmax_get, (method)object_parameter_hasminmax_set);
    t_attr* mm = attribute_new(p.minmax->s_name, sym("atom"), 0, (method)object_parameter_minmax_get, (method)object_parameter_minmax_set);
    if (!hm || !mm) return;
    object_addattr(hm, attribute_new_parse("invisible", sym("long"), 0, "1"));
    object_addattr(mm, attribute_new_parse("invisible", sym("long"), 0, "1"));
    class_addattr(c, hm);
    class_addattr(c, mm);
    long kind = (long)(info->kind_flags & 0xF);
    bool written = false;
    if (t_dictionary* proto = dictionary_prototypefromclass(c)) {
        t_object* subo = nullptr;
        t_dictionary* sub = nullptr;
        if (dictionary_getdictionary(proto, p.prototype, &subo) == 0 && subo) sub = (t_dictionary*)subo;
        else if ((sub = dictionary_new())) dictionary_appenddictionary(proto, p.prototype, (t_object*)sub);
        if (sub && kind >= 1 && kind <= 6) {
            written = true;
            auto put = [&](t_symbol* k, double v, bool integer) {
                dictionary_deleteentry(sub, k);
                if (integer) dictionary_appendlong(sub, k, (t_atom_long)v);
                else dictionary_appendfloat(sub, k, v);
            };
            put(p.type, kind <= 3 ? PARAM_TYPE_ENUM : PARAM_TYPE_INT, true);
            if (kind <= 3) {
                put(p.mmin, 0, false);
                put(p.mmax, 1, false);
            } else if (kind <= 5) {
                put(p.mmin, 0, false);
                put(p.mmax, kind == 4 ? 127 : 255, false);
            }
            if (kind == 1 && !info->enum_get) info->enum_get = (void*)object_parameter_enum_toggle_zeroone;
            if (kind == 2 && !info->enum_get) info->enum_get = (void*)object_parameter_enum_toggle_offon;
            if (kind == 3 || kind == 6) info->kind_flags |= 0x10;
        }
    }
    bool kind_readonly = written && (kind == 1 || kind == 2 || kind == 4 || kind == 5);
    if (kind >= 1 && kind <= 3) {
        add_pointer(c, p.minmax, p.enumgetter, info->enum_get);
        add_pointer(c, p.minmax, p.enumsetter, info->enum_set);
    }
    if (!info->hasminmax_get) info->hasminmax_get = (void*)object_parameter_hasminmax_true;
    add_pointer(c, p.hasminmax, p.getter, info->hasminmax_get);
    add_pointer(c, p.hasminmax, p.setter, info->hasminmax_set);
    bool readonly = true;
    if (info->kind_flags & 0x10) {
        switch (info->override_style) {
        case 3:
            add_pointer(c, p.minmax, p.getter, info->override_first);
            add_pointer(c, p.minmax, p.setter, info->override_second);
            readonly = !info->override_second || kind_readonly;
            break;
        case 2: {
            auto* name = (t_symbol*)info->override_first;
            t_attr* size = name ? class_attr_get(c, name) : nullptr;
            if (size) {
                add_override(c, p.override_size, name);
                size->set = (method)object_parameter_override_size_set;
                readonly = ((intptr_t)info->override_second & 0xFF) != 0;
            } else {
                readonly = kind_readonly;
            }
            break;
        }
        case 1: {
            auto* lo = (t_symbol*)info->override_first;
            auto* hi = (t_symbol*)info->override_second;
            t_attr* la = lo ? class_attr_get(c, lo) : nullptr;
            t_attr* ha = hi ? class_attr_get(c, hi) : nullptr;
            if (la && ha) {
                add_override(c, p.override_minimum, lo);
                add_override(c, p.override_maximum, hi);
                la->set = (method)object_parameter_override_minimum_set;
                ha->set = (method)object_parameter_override_maximum_set;
                readonly = (info->readonly & 0xFF) != 0;
            } else {
                readonly = kind_readonly;
            }
            break;
        }
        default: break;
        }
    }
    object_addattr(mm, attribute_new_parse("readonly", sym("char"), 0, readonly ? "1" : "0"));
}
