// The parameter description ("param_object"): one per object in parameter mode,
// holding type, range, names, unit style and the rest, with setters that keep the
// settings consistent with each other and with the owner's "valueof" attribute.
#include "params/params_impl.h"

#include "patcher/kel_fileload.h"
#include "kernel/kel_saturate.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

using namespace kelparam;

namespace {

// Set once, at the end of make_class. A non-null value tells param_object_initclass that the class
// is already registered.
t_class* s_param_class = nullptr;

typedef t_param_object D;

// Symbols are interned, so the setters can test for this one by comparing pointers.
t_symbol* empty() { return gensym(""); }

bool has_atoms(long ac, t_atom* av) { return ac > 0 && av; }

// A single symbol atom is returned as it is. Anything else is written out as text, so the atoms
// "Low", "Pass" and 2 become the one symbol "Low Pass 2". The text is cut at max bytes, and the
// buffer that atom_gettext allocates is freed here. If the conversion fails, the result is
// empty().
t_symbol* atoms_symbol(long ac, t_atom* av, long max) {
    if (ac == 1 && av[0].a_type == A_SYM) return av[0].a_w.w_sym;
    char* text = nullptr;
    long size = 0;
    if (atom_gettext(ac, av, &size, &text, OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE) != 0 || !text) return empty();
    std::string s(text, strnlen(text, (size_t)max));
    sysmem_freeptr(text);
    return gensym(s.c_str());
}

// Makes room for a getter's result. On success *ac is exactly n and the getter must fill that many
// atoms. The memory belongs to whoever called the getter.
t_kel_err give_atoms(long n, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc_array(n, ac, av, &alloc) != 0) return KEL_ERR_OUTOFMEM;
    *ac = n;
    return KEL_ERR_NONE;
}

void set_attr_long(t_object* x, t_symbol* name, t_atom_long v) { object_attr_setlong(x, name, v); }
void set_attr_float(t_object* x, t_symbol* name, double v) { object_attr_setfloat(x, name, v); }

// Both arguments are references, so the pointer and the count are reset together and no count
// outlives its list.
void free_items(t_atom*& items, t_atom_long& count) {
    free_atoms(items);
    items = nullptr;
    count = 0;
}

// The old list goes first, so empty input clears the setting. For the same reason av must not
// point into the list being replaced. The count is written last, after the allocation has
// succeeded, which keeps a non-zero count from standing beside a null pointer. Items are kept as
// symbols: the number 3 is stored as the symbol "3".
void store_items(t_atom*& items, t_atom_long& count, long ac, t_atom* av) {
    free_items(items, count);
    if (ac <= 0 || !av) return;
    items = (t_atom*)sysmem_newptrclear(ac * (long)sizeof(t_atom));
    if (!items) return;
    for (long i = 0; i < ac; i++) atom_setsym(items + i, atoms_symbol(1, av + i, 1024));
    count = ac;
}

// An empty list is a success with *ac at 0, and *av is left untouched. Otherwise the caller
// receives its own array, which matters to apply_type_rules: it feeds a list it has read back into
// the setter that frees the stored one.
t_kel_err copy_items(const t_atom* items, t_atom_long count, long* ac, t_atom** av) {
    if (!items || count <= 0) {
        *ac = 0;
        return KEL_ERR_NONE;
    }
    if (give_atoms((long)count, ac, av)) return KEL_ERR_GENERIC;
    std::memcpy(*av, items, (size_t)count * sizeof(t_atom));
    return KEL_ERR_NONE;
}

// The allowed-choices list of a setting ("1 0 0 0 1") on "valueof" and on the owner's placeholder.
void set_enumenabled(D* d, t_symbol* name, t_symbol* placeholder, const char* text) {
    long ac = 0;
    t_atom* av = nullptr;
    // atom_setparse allocates av, which is freed at the end of the function, after both places
    // have been updated.
    if (atom_setparse(&ac, &av, text) != 0) return;
    if (t_object* v = param_object_get_valueof(d)) {
        if (object_attr_attr_setvalueof(v, name, ps().enumenabled, ac, av) != 0)
            object_attr_addattr(v, name, ps().enumenabled,
                                attribute_new_atoms("enumenabled", gensym("long"), 0, ac, av));
    }
    // The owner's inspector row is a separate attribute with its own copy of the choices. The
    // notification tells whoever watches the owner that the row has changed.
    if (t_attr* a = d->owner ? own_placeholder(d->owner, placeholder) : nullptr) {
        if (object_attr_setvalueof(a, ps().enumenabled, ac, av) != 0)
            object_attr_addattr(d->owner, placeholder, ps().enumenabled,
                                attribute_new_atoms("enumenabled", gensym("long"), 0, ac, av));
        object_notify(d->owner, gensym("attr_modified"), a);
    }
    sysmem_freeptr(av);
}

// Declared ahead because the type setter below calls it, while its body needs helpers that come
// later. "previous" is the type before the change. When it equals the current type, the range is
// not set again, and that is what ends the recursion between the type, range and choices setters.
void apply_type_rules(D* d, int32_t previous);

// ---- setters (the description, the attribute, count, atoms) ----

t_kel_err param_object_parameter_order_set(D* d, t_attr*, long ac, t_atom* av) {
    // Just an integer atom is taken. A float or a symbol leaves the order as it was.
    if (has_atoms(ac, av) && av[0].a_type == A_LONG) d->order = av[0].a_w.w_long;
    return 0;
}

// Renames the parameter, and also the owner's box when linknames is on. A name that comes out
// empty is ignored, so a parameter cannot lose its long name through this setter.
t_kel_err param_object_parameter_longname_set(D* d, t_attr*, long ac, t_atom* av) {
    if (!has_atoms(ac, av)) return 0;
    t_symbol* s = atoms_symbol(ac, av, 4096);
    if (s == empty()) return 0;
    // The outgoing name has to be stored before longname is overwritten, as nothing else here
    // remembers it.
    object_obex_storesym(d, ps().old_longname, d->longname ? d->longname : empty());
    d->longname = s;
    if (d->linknames && d->owner) {
        t_object* box = nullptr;
        object_obex_lookup(d->owner, gensym("#B"), &box);
        if (box) {
            // Changing the box's varname can come back through param_object_notify, which would
            // set the long name from it again. The guard makes that notification return early.
            d->nameguard = 1;
            object_attr_setsym(box, gensym("varname"), s);
            d->nameguard = 0;
        }
    }
    // Inside a low-level load the load step comes with the patcher's load bang.
    if (!g_loader_inlowload) {
        d->loaded = 0;
        param_object_loadfn(d);
    }
    return 0;
}

// An empty result is ignored here too, so the short name can be replaced but not cleared.
t_kel_err param_object_parameter_shortname_set(D* d, t_attr*, long ac, t_atom* av) {
    if (!has_atoms(ac, av)) return 0;
    t_symbol* s = atoms_symbol(ac, av, 4096);
    if (s != empty()) d->shortname = s;
    return 0;
}

// For settings whose value lives in the "valueof" attribute and not in the description. The
// attribute's own name is used for the lookup there, so both sides must call the setting the same.
// Without "valueof" the setting reads as no atoms, with no error.
t_kel_err get_forward(D* d, t_attr* a, long* ac, t_atom** av) {
    t_object* v = param_object_get_valueof(d);
    if (!v) {
        *ac = 0;
        return 0;
    }
    return object_attr_getvalueof(v, a->name, ac, av);
}

// The writing half of get_forward. Without "valueof" the value is dropped and success is returned.
t_kel_err set_forward(D* d, t_attr* a, long ac, t_atom* av) {
    t_object* v = param_object_get_valueof(d);
    return v ? object_attr_setvalueof(v, a->name, ac, av) : 0;
}

t_kel_err param_object_parameter_type_set(D* d, t_attr*, long ac, t_atom* av) {
    if (!has_atoms(ac, av)) return 0;
    int32_t previous = d->type;
    // The clamp also protects the table of modulation choices in apply_type_rules, which has five
    // rows and is indexed by the type.
    d->type = (int32_t)std::clamp<t_atom_long>(atom_getlong(av), 0, 4);
    apply_type_rules(d, previous);
    return 0;
}

// For a list of choices the lower limit is reported as 0 whatever mmin holds, so the stored number
// is still there if the type goes back to a numeric one.
t_kel_err param_object_parameter_mmin_get(D* d, t_attr*, long* ac, t_atom** av) {
    if (give_atoms(1, ac, av)) return -1;
    if (d->type == PARAM_TYPE_ENUM) atom_setlong(*av, 0);
    else atom_setfloat(*av, d->mmin);
    return 0;
}

// For a list of choices the upper limit is the last index: three choices report 2. It is computed
// from enumcount, not read from mmax.
t_kel_err param_object_parameter_mmax_get(D* d, t_attr*, long* ac, t_atom** av) {
    if (give_atoms(1, ac, av)) return -1;
    if (d->type == PARAM_TYPE_ENUM) atom_setlong(*av, d->enumcount - 1);
    else atom_setfloat(*av, d->mmax);
    return 0;
}

// Called after a limit has moved. The clipped result serves just as a test of whether the value
// still fits; the stored value itself is what goes to param_object_parameter_setrovival.
void reclip_rovival(D* d) {
    double c = param_object_clip_and_step((t_object*)d, d->rovival);
    if (c != d->rovival) param_object_parameter_setrovival(d, d->rovival);
}

// A symbol atom stands for "keep the present limit", yet the rest of the setter still runs with
// it. The upper limit is not moved to make room; the new value gives way instead.
t_kel_err param_object_parameter_mmin_set(D* d, t_attr*, long ac, t_atom* av) {
    if (!has_atoms(ac, av)) return 0;
    double v = av[0].a_type == A_SYM ? d->mmin : atom_getfloat(av);
    // An integer parameter spans at most 255. With mmax at 127, asking for -200 gives max(-200,
    // 127 - 255) = -128.
    if (d->type == PARAM_TYPE_ENUM) v = 0;
    else if (d->type == PARAM_TYPE_INT) v = std::max(v, d->mmax - 255);
    d->mmin = v;
    d->automation_value = std::max(d->automation_value, v);
    // lmin is written through its attribute and not as a field, so that a change to it can be
    // heard by whoever watches the description.
    set_attr_float((t_object*)d, ps().lmin, v);
    reclip_rovival(d);
    return 0;
}

// Mirror of the lower limit's setter: with an integer mmin of 0, asking for 1000 gives 255. As
// each limit is clipped against the other, the order in which the two are set matters; see the
// integer branch of the range setter.
t_kel_err param_object_parameter_mmax_set(D* d, t_attr*, long ac, t_atom* av) {
    if (!has_atoms(ac, av)) return 0;
    double v = av[0].a_type == A_SYM ? d->mmax : atom_getfloat(av);
    if (d->type == PARAM_TYPE_INT) v = std::min(v, d->mmin + 255);
    d->mmax = v;
    d->automation_value = std::min(d->automation_value, v);
    set_attr_float((t_object*)d, ps().lmax, v);
    reclip_rovival(d);
    // A list type that has no choices yet gets numbered ones. A maximum of 2 makes three items, 0,
    // 1 and 2, stored as integers where store_items would have made symbols. An existing list is
    // left alone, and a failed allocation leaves the count at 0.
    if (d->type == PARAM_TYPE_ENUM && d->enumcount == 0 && v >= 0) {
        long n = (long)v + 1;
        std::vector<t_atom> items((size_t)n);
        for (long i = 0; i < n; i++) atom_setlong(&items[(size_t)i], i);
        d->enumvals = dup_atoms(n, items.data());
        d->enumcount = d->enumvals ? n : 0;
    }
    return 0;
}

// The current value is held by the owner, so reading and writing both go to the owner's "valueof"
// attribute. The description's own maxval field is not consulted.
t_kel_err param_object_parameter_maxval_get(D* d, t_attr*, long* ac, t_atom** av) {
    if (!d->owner) {
        *ac = 0;
        return 0;
    }
    return object_attr_getvalueof(d->owner, ps().valueof, ac, av);
}

t_kel_err param_object_parameter_maxval_set(D* d, t_attr*, long ac, t_atom* av) {
    return d->owner ? object_attr_setvalueof(d->owner, ps().valueof, ac, av) : 0;
}

t_kel_err param_object_parameter_enum_get(D* d, t_attr*, long* ac, t_atom** av) { return copy_items(d->enumvals, d->enumcount, ac, av); }

// The new list must be in place before the type is set again to its present value, because
// apply_type_rules reads enumcount: with four choices lmax becomes 3. Since the type has not
// changed, the range setter is not called from there, and the chain stops.
t_kel_err param_object_parameter_enum_set(D* d, t_attr*, long ac, t_atom* av) {
    store_items(d->enumvals, d->enumcount, ac, av);
    set_attr_long((t_object*)d, ps().type, d->type);   // recomputes the linear range
    return 0;
}

t_kel_err param_object_parameter_enum_icons_get(D* d, t_attr*, long* ac, t_atom** av) {
    return copy_items(d->enumicons, d->enumiconcount, ac, av);
}

t_kel_err param_object_parameter_enum_icons_set(D* d, t_attr*, long ac, t_atom* av) {
    store_items(d->enumicons, d->enumiconcount, ac, av);
    return 0;
}

// The shape of the answer follows the type: the choices for a list, two numbers for a numeric
// type, and an error with no atoms for the opaque types.
t_kel_err param_object_parameter_range_get(D* d, t_attr*, long* ac, t_atom** av) {
    if (d->type == PARAM_TYPE_ENUM) return copy_items(d->enumvals, d->enumcount, ac, av) ? -4 : 0;
    if (d->type >= PARAM_TYPE_BLOB) {
        *ac = 0;
        return -1;
    }
    double lo = d->mmin, hi = d->mmax;
    // An owner with its own minmax attribute is the authority on its limits, so its numbers win
    // over mmin and mmax. They are used just when exactly two atoms come back; otherwise the
    // description's limits stand.
    if (d->owner && object_attr_get(d->owner, ps().minmax)) {
        long n = 0;
        t_atom* mm = nullptr;
        if (object_attr_getvalueof(d->owner, ps().minmax, &n, &mm) == 0 && n == 2) {
            lo = atom_getfloat(mm);
            hi = atom_getfloat(mm + 1);
        }
        sysmem_freeptr(mm);
    }
    if (give_atoms(2, ac, av)) return -4;
    if (d->type == PARAM_TYPE_INT) {
        atom_setlong(*av, (t_atom_long)lo);
        atom_setlong(*av + 1, (t_atom_long)hi);
    } else {
        atom_setfloat(*av, lo);
        atom_setfloat(*av + 1, hi);
    }
    return 0;
}

// Takes either two numbers in any order or the full list of choices. For a numeric type a symbol
// among the first two atoms makes the call do nothing, and the opaque types ignore it altogether.
t_kel_err param_object_parameter_range_set(D* d, t_attr*, long ac, t_atom* av) {
    if (ac < 2 || !av) return 0;
    bool numbers = av[0].a_type != A_SYM && av[1].a_type != A_SYM;
    t_atom lo, hi;
    if (d->type == PARAM_TYPE_INT && numbers) {
        t_atom_long a = atom_getlong(av), b = atom_getlong(av + 1);
        // The limits are sorted first and the span is then cut from the top. For "300 10" this
        // gives 10 and 300, and as 300 exceeds 10 + 255 the upper limit becomes 265.
        t_atom_long mn = std::min(a, b), mx = std::max(a, b);
        if (mx >= mn + 255) mx = mn + 255;
        atom_setlong(&lo, mn);
        atom_setlong(&hi, mx);
    } else if (d->type == PARAM_TYPE_FLOAT && numbers) {
        double a = atom_getfloat(av), b = atom_getfloat(av + 1);
        atom_setfloat(&lo, std::min(a, b));
        atom_setfloat(&hi, std::max(a, b));
    } else if (d->type == PARAM_TYPE_ENUM) {
        // The atoms are the choices themselves, so the limits are indexes: four atoms give 0 to 3.
        atom_setlong(&lo, 0);
        atom_setlong(&hi, ac - 1);
    } else {
        return 0;
    }
    long rac = 0;
    t_atom* rav = nullptr;
    // The owner may overrule the request. On return lo and hi can hold the owner's limits, and rav
    // can be av itself, a newly allocated list or null. The lines below must therefore use these
    // results and not the arguments.
    object_parameter_minmax_set_fromrange(d->owner, d->type, &lo, &hi, ac, av, &rac, &rav);
    if (d->type == PARAM_TYPE_ENUM) {
        if (rac > 0 && rav) object_attr_setvalueof((t_object*)d, ps().enumvals, rac, rav);
    } else if (d->type == PARAM_TYPE_INT) {
        // Both fields are written before either setter runs, since each setter clips against the
        // other limit. Take 0 to 127 changing to -1000 to -900: without these two lines mmin would
        // be clipped to 127 - 255 = -128 while mmax went to -900, leaving the limits crossed. With
        // both in place, -1000 lies above -900 - 255 and passes unchanged.
        d->mmin = (double)atom_getlong(&lo);
        d->mmax = (double)atom_getlong(&hi);
        set_attr_long((t_object*)d, ps().mmin, atom_getlong(&lo));
        set_attr_long((t_object*)d, ps().mmax, atom_getlong(&hi));
    } else {
        // Float limits are not clipped against each other, so they can be set one after the other.
        set_attr_float((t_object*)d, ps().mmin, atom_getfloat(&lo));
        set_attr_float((t_object*)d, ps().mmax, atom_getfloat(&hi));
    }
    // When the owner had nothing to say, rav is the caller's own array, which must not be freed
    // here.
    if (rav && rav != av) sysmem_freeptr(rav);
    return 0;
}

// The "valueof" attribute answers when there is one. The number kept in the description is the
// fallback.
t_kel_err param_object_parameter_rovival_get(D* d, t_attr* a, long* ac, t_atom** av) {
    t_object* v = param_object_get_valueof(d);
    if (v) return object_attr_getvalueof(v, ps().rovival, ac, av);
    if (give_atoms(1, ac, av)) return -1;
    atom_setfloat(*av, d->rovival);
    return 0;
}

// Ignored until the load step is done, and for a description without an owner. No error is
// reported in either case.
t_kel_err param_object_parameter_rovival_set(D* d, t_attr*, long ac, t_atom* av) {
    if (has_atoms(ac, av) && d->owner && d->loaded) param_object_parameter_setrovival(d, atom_getfloat(av));
    return 0;
}

// The mode as the present type allows it, computed without touching the stored one. A float
// parameter in mode 2 reads 0 while its type is integer, and reads 2 again once it is back to
// float.
int32_t effective_modmode(const D* d) {
    if (d->type == PARAM_TYPE_FLOAT) return d->modmode;
    if (d->type == PARAM_TYPE_INT) return d->modmode == 4 ? 4 : 0;
    return 0;
}

t_kel_err param_object_parameter_modmode_get(D* d, t_attr*, long* ac, t_atom** av) {
    if (give_atoms(1, ac, av)) return -1;
    atom_setlong(*av, effective_modmode(d));
    return 0;
}

// Unlike the getter, this stores the reduced mode: asking for 3 on an integer parameter stores 0
// for good. The modulation range can be edited in mode 4 alone.
t_kel_err param_object_parameter_modmode_set(D* d, t_attr*, long ac, t_atom* av) {
    if (!has_atoms(ac, av)) return 0;
    int32_t m = (int32_t)std::clamp<t_atom_long>(atom_getlong(av), 0, 4);
    if (d->type == PARAM_TYPE_INT) m = (m == 0 || m == 4) ? m : 0;
    else if (d->type != PARAM_TYPE_FLOAT) m = 0;
    d->modmode = m;
    set_setting_disabled(d, ps().modrange, ps()._modrange, m != 4);
    // The modulation starts afresh with the mode, from 1 in mode 1 and from 0 in the others, so an
    // amount left from the earlier mode does not carry over.
    d->modulation_value = m == 1 ? 1.0 : 0;
    d->modulation_rate = 0;
    return 0;
}

t_kel_err param_object_parameter_modmin_set(D* d, t_attr*, long ac, t_atom* av) {
    if (has_atoms(ac, av)) d->modmin = atom_getfloat(av);
    return 0;
}

t_kel_err param_object_parameter_modmax_set(D* d, t_attr*, long ac, t_atom* av) {
    if (has_atoms(ac, av)) d->modmax = atom_getfloat(av);
    return 0;
}

// If no memory can be had, the range reads as empty and no error is returned.
t_kel_err param_object_parameter_modrange_get(D* d, t_attr*, long* ac, t_atom** av) {
    if (give_atoms(2, ac, av)) {
        *ac = 0;
        return 0;
    }
    atom_setfloat(*av, d->modmin);
    atom_setfloat(*av + 1, d->modmax);
    return 0;
}

// The two numbers may come in either order: "0.8 0.2" sets modmin to 0.2 and modmax to 0.8. They
// go through the single attributes, so setting the pair has the same effects as setting them one
// by one.
t_kel_err param_object_parameter_modrange_set(D* d, t_attr*, long ac, t_atom* av) {
    if (ac < 2 || !av || av[0].a_type == A_SYM || av[1].a_type == A_SYM) return 0;
    double a = atom_getfloat(av), b = atom_getfloat(av + 1);
    set_attr_float((t_object*)d, ps().modmin, std::min(a, b));
    set_attr_float((t_object*)d, ps().modmax, std::max(a, b));
    return 0;
}

t_kel_err param_object_parameter_initial_enable_set(D* d, t_attr*, long ac, t_atom* av) {
    if (!has_atoms(ac, av)) return 0;
    d->initial_enable = atom_getlong(av) ? 1 : 0;
    // Switching this on once loaded takes the current value as the initial one. Before loading is
    // done the step is skipped, so that restoring the flag does not overwrite an initial value
    // restored with it.
    if (d->loaded && d->initial_enable && d->owner) object_parameter_current_to_initial(d->owner);
    return 0;
}

t_kel_err param_object_parameter_initial_get(D* d, t_attr*, long* ac, t_atom** av) {
    if (!d->initial) {
        *ac = 0;
        return 0;
    }
    long n = 0;
    t_atom* items = nullptr;
    atomarray_getatoms(d->initial, &n, &items);
    if (n <= 0) {
        *ac = 0;
        return 0;
    }
    if (give_atoms(n, ac, av)) return -1;
    // A shallow copy: dictionaries in it still belong to d->initial, so the caller frees the array
    // but not the objects.
    std::memcpy(*av, items, (size_t)n * sizeof(t_atom));
    return 0;
}

// The initial value owns every object it holds: dictionaries are cloned, other
// objects become storable values, so nothing the caller keeps is freed with it.
t_atomarray* owned_array(long n, const t_atom* av) {
    std::vector<t_atom> copy((size_t)n);
    for (long i = 0; i < n; i++) parameter_atom_fix_objects(av + i, &copy[(size_t)i], 0);
    t_atomarray* a = atomarray_new(n, copy.data());
    // The flag makes freeing the array free the clones too, so replacing d->initial takes one
    // object_free.
    if (a) atomarray_flags(a, ATOMARRAY_FLAG_FREECHILDREN);
    return a;
}

// Accepts the value as plain atoms or packed into one atomarray. In both cases the new array is
// complete before the old one is freed, because the incoming atoms may refer to objects that the
// old one owns, for instance after a round trip through the getter.
t_kel_err param_object_parameter_initial_set(D* d, t_attr*, long ac, t_atom* av) {
    if (!has_atoms(ac, av)) return 0;
    if (atomisatomarray(av)) {
        long n = 0;
        t_atom* items = nullptr;
        atomarray_getatoms((t_atomarray*)av[0].a_w.w_obj, &n, &items);
        t_atomarray* next = owned_array(n, items);
        if (d->initial) object_free(d->initial);
        d->initial = next;
        return 0;
    }
    // Numeric and list types hold one value, so further atoms are dropped. The opaque types keep
    // them all.
    long n = d->type <= PARAM_TYPE_ENUM ? 1 : ac;
    t_atomarray* next = owned_array(n, av);
    if (d->initial) object_free(d->initial);
    d->initial = next;
    // During loading the initial value is also the first current value. For a parameter that does
    // not store its value as atoms, the call returns without doing anything.
    if (!d->loaded) param_object_parameter_setblobval(d, n, av);
    return 0;
}

t_kel_err param_object_parameter_scriptname_get(D* d, t_attr* a, long* ac, t_atom** av) { return get_forward(d, a, ac, av); }
t_kel_err param_object_parameter_scriptname_set(D* d, t_attr* a, long ac, t_atom* av) { return set_forward(d, a, ac, av); }
t_kel_err param_object_parameter_initial_editable_get(D* d, t_attr* a, long* ac, t_atom** av) { return get_forward(d, a, ac, av); }
t_kel_err param_object_parameter_initial_editable_set(D* d, t_attr* a, long ac, t_atom* av) { return set_forward(d, a, ac, av); }

// Needs an owner. The custom units text can be edited just when the style is custom and the type
// is float or integer; apply_type_rules repeats this condition when the type changes, so the two
// must stay the same.
t_kel_err param_object_parameter_unitstyle_set(D* d, t_attr*, long ac, t_atom* av) {
    if (!has_atoms(ac, av) || !d->owner) return 0;
    d->unitstyle = (int32_t)std::clamp<t_atom_long>(atom_getlong(av), 0, 10);
    set_setting_disabled(d, ps().units, ps()._units,
                         !(d->unitstyle == PARAM_UNIT_CUSTOM && d->type <= PARAM_TYPE_INT));
    return 0;
}

t_kel_err param_object_parameter_steps_set(D* d, t_attr*, long ac, t_atom* av) {
    if (!has_atoms(ac, av)) return 0;
    // A negative count becomes 0. The stored value is then sent through its setter again, as the
    // step grid it was placed on has changed.
    d->steps = std::max<t_atom_long>(0, atom_getlong(av));
    if (param_object_get_valueof(d)) param_object_parameter_setrovival(d, d->rovival);
    return 0;
}

// Unlike the names, the units may be cleared, by sending no atoms.
t_kel_err param_object_parameter_units_set(D* d, t_attr*, long ac, t_atom* av) {
    d->units = has_atoms(ac, av) ? atoms_symbol(ac, av, 4096) : empty();
    return 0;
}

// Brings a visibility setting into what the type allows. Numeric and list types take 0, 1 or 2.
// The opaque types have no 0: a request for 0 gives 1, and 2 or more gives 2.
char visible_for_type(const D* d, t_atom_long v) {
    if (d->type >= PARAM_TYPE_BLOB) return v < 2 ? 1 : 2;
    return (char)std::clamp<t_atom_long>(v, 0, 2);
}

t_kel_err param_object_parameter_invisible_get(D* d, t_attr*, long* ac, t_atom** av) {
    if (give_atoms(1, ac, av)) return -1;
    atom_setlong(*av, visible_for_type(d, d->invisible));
    return 0;
}

t_kel_err param_object_parameter_invisible_set(D* d, t_attr*, long ac, t_atom* av) {
    if (has_atoms(ac, av)) d->invisible = visible_for_type(d, atom_getlong(av));
    return 0;
}

// No atoms means 0. The value is then passed to the matching attribute on "valueof" by calling its
// setter directly, which is done just when that attribute exists and has a setter.
t_kel_err param_object_parameter_type_enable_set(D* d, t_attr*, long ac, t_atom* av) {
    d->type_enable = has_atoms(ac, av) ? (char)atom_getlong(av) : 0;
    if (d->owner)
        if (t_object* v = param_object_get_valueof(d)) {
            t_atom one;
            atom_setlong(&one, d->type_enable);
            t_attr* a = object_attr_get(v, ps().type_enable);
            if (a && a->set) ((t_attr_setter)a->set)(v, a, 1, &one);
        }
    return 0;
}

// Asked of the device on every read; the field just keeps the last answer. Without a device, or
// with one that lacks the method, the mode is 0. The colour array is there because the method
// fills it in, and its contents are not used.
t_kel_err param_object_parameter_learning_mode_get(D* d, t_attr*, long* ac, t_atom** av) {
    if (give_atoms(1, ac, av)) return -1;
    int32_t mode = 0;
    if (t_object* device = param_object_get_plugdevice(d)) {
        typedef void (*t_learning)(t_object*, double*, int32_t*);
        double colour[4] = {0, 0, 0, 0};
        if (auto fn = (t_learning)object_method_direct_getmethod(device, gensym("getlearningcolor"))) fn(device, colour, &mode);
    }
    d->learning_mode = mode;
    atom_setlong(*av, mode);
    return 0;
}

t_kel_err param_object_parameter_mapping_index_get(D* d, t_attr*, long* ac, t_atom** av) {
    if (give_atoms(1, ac, av)) return -1;
    atom_setlong(*av, d->mapping_index);
    return 0;
}

// Strict compared with its neighbours: anything but an integer atom is refused with -1.
t_kel_err param_object_parameter_mapping_index_set(D* d, t_attr*, long ac, t_atom* av) {
    if (!has_atoms(ac, av) || av[0].a_type != A_LONG) return -1;
    d->mapping_index = av[0].a_w.w_long;
    return 0;
}

t_kel_err param_object_parameter_fileref_path_set(D* d, t_attr*, long ac, t_atom* av) {
    if (has_atoms(ac, av) && av[0].a_type == A_SYM) d->fileref_path = av[0].a_w.w_sym;
    return 0;
}

// The settings whose inspector rows depend on the type, and the allowed choices.
void apply_type_rules(D* d, int32_t previous) {
    t_object* self = (t_object*)d;
    // The linear limits follow the type, with a list running from 0 to its last index. The value
    // is set again afterwards, since it may lie outside the new limits.
    if (d->type <= PARAM_TYPE_ENUM) {
        set_attr_float(self, ps().lmin, d->type == PARAM_TYPE_ENUM ? 0 : d->mmin);
        set_attr_float(self, ps().lmax, d->type == PARAM_TYPE_ENUM ? (double)(d->enumcount - 1) : d->mmax);
        param_object_parameter_setrovival(d, d->rovival);
    }
    // Done before the owner check, so the visibility fits the type even for a description that has
    // no owner.
    d->invisible = visible_for_type(d, d->invisible);
    if (!d->owner) return;
    bool opaque = d->type >= PARAM_TYPE_BLOB;
    // Not all owners have this attribute, so its presence is tested first.
    if (object_attr_get(d->owner, ps().mappable)) object_attr_setdisabled(d->owner, ps().mappable, opaque);
    const t_param_symbols& p = ps();
    struct Rule { t_symbol* name; t_symbol* ph; bool disabled; };
    // One row per setting: its name on "valueof", the name of its placeholder on the owner, and
    // whether it is greyed out for this type. All rows are written on each call, so a setting that
    // becomes usable again is switched back on.
    const Rule rules[] = {
        {p.range, p._range, opaque},
        {p.exponent, p._exponent, opaque},
        {p.steps, p._steps, opaque},
        {p.speedlim, p._speedlim, opaque},
        {p.defer, p._defer, opaque},
        {p.info, p._info, opaque},
        {p.unitstyle, p._unitstyle, d->type >= PARAM_TYPE_ENUM},
        {p.modmode, p._modmode, d->type >= PARAM_TYPE_ENUM},
        {p.units, p._units, !(d->unitstyle == PARAM_UNIT_CUSTOM && d->type <= PARAM_TYPE_INT)},
        {p.modrange, p._modrange, !(d->type <= PARAM_TYPE_INT && d->modmode == 4)},
        {p.enum_icons, p._enum_icons, d->type != PARAM_TYPE_ENUM},
    };
    for (const Rule& r : rules) set_setting_disabled(d, r.name, r.ph, r.disabled);
    // Indexed by type, one flag per modulation mode from 0 to 4. The second row allows just modes
    // 0 and 4, the same limit that the mode's getter and setter put on integers. These places must
    // be changed together.
    static const char* const modes[] = {"1 1 1 1 1", "1 0 0 0 1", "1 0 0 0 0", "0 0 0 0 0", "0 0 0 0 0"};
    set_enumenabled(d, p.modmode, p._modmode, modes[d->type]);
    set_enumenabled(d, p.invisible, p._invisible, opaque ? "0 1 1" : "1 1 1");
    // Reads the range in the terms of the new type and sets it again, which converts it. Going
    // from float limits 0.5 and 1000 to integer, with an owner that has no minmax, the getter
    // gives 0 and 1000 and the setter cuts this to 0 and 255. The opaque types return no atoms, so
    // nothing is set for them.
    if (d->type != previous) {
        long ac = 0;
        t_atom* av = nullptr;
        if (object_attr_getvalueof(self, p.range, &ac, &av) == 0 && ac > 0) object_attr_setvalueof(self, p.range, ac, av);
        sysmem_freeptr(av);
    }
}

t_kel_err param_object_notify(D* d, t_symbol* s, t_symbol* msg, t_object* sender, void* data) {
    // Heard on every output of the owner's value: the names are made once.
    static t_symbol* const s_free = gensym("free");
    static t_symbol* const s_attr_modified = gensym("attr_modified");
    static t_symbol* const s_modified = gensym("modified");
    static t_symbol* const s_setvalueof = gensym("setvalueof");
    static t_symbol* const s_varname = gensym("varname");
    if (msg == s_free) {
        if (sender == d->owner) {
            // Orphaned: it keeps the owner's last value under its long name, for a new
            // object to take over or the hub to prune. One that nothing holds goes now.
            bool attached = d->patcher != nullptr;
            // All of this is read before param_object_bogusify runs, and the owner is kept in a
            // local, because the decision below needs the state as it was when the owner went
            // away.
            t_object* hub = param_object_get_hub(d);
            bool held = param_object_is_registered(d) || (hub && param_hub_lists(hub, d));
            t_object* owner = d->owner;
            param_object_bogusify(d, owner);
            if (!attached && !held) {
                // The owner's own free routine still looks its description up: it must find none.
                t_object* stored = nullptr;
                if (owner && object_obex_lookup(owner, ps()._parameter, &stored) == 0 && stored == (t_object*)d)
                    object_obex_chuck(owner, ps()._parameter);
                object_free(d);
            }
        } else if (sender == d->patcher) {
            // The patcher went before the description. Clearing the pointer stops
            // param_object_free from detaching from it later.
            object_detach_byptr(d, d->patcher);
            d->patcher = nullptr;
        }
    } else if (msg == ps().loadbang_parameter) {
        param_object_loadfn(d);
    } else if (msg == s_attr_modified && sender && d->owner) {
        // Just linked names are followed, and not while the long name setter is itself renaming
        // the box.
        if (!d->linknames || d->nameguard) return 0;
        t_symbol* name = data ? (t_symbol*)object_method(data, gensym("getname")) : nullptr;
        if (name == s_varname)
            if (t_object* v = param_object_get_valueof(d))
                object_attr_setsym(v, ps().longname, object_attr_getsym(sender, gensym("varname")));
    } else if ((msg == s_modified || msg == s_setvalueof) && sender == d->owner) {
        // The owner taking a value this description sends out: nothing to take in.
        if (!is_blobstored(d) && std::atomic_ref<int32_t>(d->ticking).load() != 0) return 0;
        // While the hub applies values it is the source of the owner's change, so reading the
        // value back in would only repeat it.
        t_object* hub = param_object_get_hub(d);
        if (hub && param_hub_is_applying(hub)) return 0;
        if (is_blobstored(d)) {
            long ac = 0;
            t_atom* av = nullptr;
            // The stored value makes its own copies of dictionaries, so the array read here can be
            // freed right after.
            if (object_getvalueof_ext(d->owner, &ac, &av, d) == 0 && ac > 0) param_object_parameter_setblobval(d, ac, av);
            sysmem_freeptr(av);
        } else if (d->type <= PARAM_TYPE_ENUM && (class_getflags(object_class(d->owner)) & CLASS_FLAG_PARAMETER_BYVALUE) &&
                   std::atomic_ref<int32_t>(d->ticking).load() == 0) {
            // Classes made parameters by the kernel change their value themselves: it is taken in.
            long ac = 0;
            t_atom* av = nullptr;
            // The owner is first asked for its value on behalf of this description, and then in
            // the plain way if that gives no number. A symbol does not count as a number.
            bool number = object_getvalueof_ext(d->owner, &ac, &av, d) == 0 && ac > 0 && av && av[0].a_type != A_SYM;
            if (!number) {
                // The first answer is freed and the pointer and count cleared, so that the second
                // call starts with no buffer.
                sysmem_freeptr(av);
                av = nullptr;
                ac = 0;
                number = object_getvalueof(d->owner, &ac, &av) == 0 && ac > 0 && av && av[0].a_type != A_SYM;
            }
            if (number) {
                double real = (double)kel_saturate<t_atom_long>(atom_getfloat(av)), dist = 0;
                object_parameter_value_set(d->owner, 4, &dist, &real, 0);
            }
            sysmem_freeptr(av);
        }
        // Raised just around the update, so that code reached from it can tell that the change
        // came from the owner's own notification.
        d->blob_notify = 1;
        param_object_update_values(d);
        d->blob_notify = 0;
    }
    return 0;
}

// Counts the listeners to automation and modulation. Each add needs one matching remove, since the
// two senders below stay silent when the count is not above 0.
t_kel_err param_object_parameter_autoclient_add(D* d) {
    d->autoclients++;
    return 0;
}

t_kel_err param_object_parameter_autoclient_remove(D* d) {
    d->autoclients--;
    return 0;
}

// With no listeners the notification is skipped altogether. The data pointer is passed on as it
// came.
t_kel_err param_object_automate(D* d, void* data) {
    if (d->autoclients > 0) object_notify(d, ps().param_automate, data);
    return 0;
}

t_kel_err param_object_modulate(D* d, void* data) {
    if (d->autoclients > 0) object_notify(d, ps().param_modulate, data);
    return 0;
}

// Lets the class create descriptions by the same path as a direct call, so both get the same
// defaults and attachments.
void* desc_new(t_object* owner) { return param_object_new(owner); }

// A null getter or setter selects the standard accessor, which reads or writes the field at the
// offset directly. The type name must then match the field's real size and kind: "char" for a
// char, "int32" for an int32_t.
void add(t_class* c, const char* name, const char* type, method get, method set, size_t offset, long flags = 0) {
    class_addattr(c, attr_offset_new(name, gensym(type), flags, get, set, (long)offset));
}

// Attributes reached only through accessors still need a field: a dummy offset.
#define OFF(f) offsetof(t_param_object, f)

void make_class() {
    t_class* c = class_new("param_object", (method)desc_new, (method)param_object_free, (long)sizeof(t_param_object),
                           (method)nullptr, A_CANT, 0);
    class_addmethod(c, (method)param_object_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)param_object_automate, "param_automate", A_CANT, 0);
    class_addmethod(c, (method)param_object_modulate, "param_modulate", A_CANT, 0);
    class_addmethod(c, (method)param_object_parameter_autoclient_add, "parameter_autoclient_add", 0);
    class_addmethod(c, (method)param_object_parameter_autoclient_remove, "parameter_autoclient_remove", 0);
    method no = nullptr;
    add(c, "parameter_order", "long", no, (method)param_object_parameter_order_set, OFF(order));
    add(c, "parameter_index", "long", no, no, OFF(index), 0x300);
    add(c, "parameter_linknames", "char", no, no, OFF(linknames));
    add(c, "parameter_longname", "symbol", no, (method)param_object_parameter_longname_set, OFF(longname));
    add(c, "parameter_scriptname", "symbol", (method)param_object_parameter_scriptname_get,
        (method)param_object_parameter_scriptname_set, OFF(longname));
    add(c, "parameter_shortname", "symbol", no, (method)param_object_parameter_shortname_set, OFF(shortname));
    add(c, "parameter_type", "int32", no, (method)param_object_parameter_type_set, OFF(type));
    add(c, "parameter_mmin", "float64", (method)param_object_parameter_mmin_get, (method)param_object_parameter_mmin_set, OFF(mmin));
    add(c, "parameter_mmax", "float64", (method)param_object_parameter_mmax_get, (method)param_object_parameter_mmax_set, OFF(mmax));
    add(c, "parameter_maxval", "atom", (method)param_object_parameter_maxval_get, (method)param_object_parameter_maxval_set, OFF(maxval));
    // The count offset is 0 in these array attributes because their accessors supply the number of
    // atoms themselves. 256 is the most atoms the attribute declares.
    class_addattr(c, attr_offset_array_new("parameter_enum", gensym("atom"), 256, 0, (method)param_object_parameter_enum_get,
                                           (method)param_object_parameter_enum_set, 0, (long)OFF(enumvals)));
    class_addattr(c, attr_offset_array_new("parameter_enum_icons", gensym("atom"), 256, 0, (method)param_object_parameter_enum_icons_get,
                                           (method)param_object_parameter_enum_icons_set, 0, (long)OFF(enumicons)));
    class_addattr(c, attr_offset_array_new("parameter_range", gensym("atom"), 256, 0, (method)param_object_parameter_range_get,
                                           (method)param_object_parameter_range_set, 0, (long)OFF(mmin)));
    add(c, "parameter_lmin", "float64", no, no, OFF(lmin));
    add(c, "parameter_lmax", "float64", no, no, OFF(lmax));
    add(c, "parameter_rovival", "float64", (method)param_object_parameter_rovival_get, (method)param_object_parameter_rovival_set, OFF(rovival));
    add(c, "parameter_modmode", "int32", (method)param_object_parameter_modmode_get, (method)param_object_parameter_modmode_set, OFF(modmode));
    add(c, "parameter_modmin", "float64", no, (method)param_object_parameter_modmin_set, OFF(modmin));
    add(c, "parameter_modmax", "float64", no, (method)param_object_parameter_modmax_set, OFF(modmax));
    class_addattr(c, attr_offset_array_new("parameter_modrange", gensym("atom"), 256, 0, (method)param_object_parameter_modrange_get,
                                           (method)param_object_parameter_modrange_set, 0, (long)OFF(modmin)));
    add(c, "parameter_initial_enable", "char", no, (method)param_object_parameter_initial_enable_set, OFF(initial_enable));
    class_addattr(c, attr_offset_array_new("parameter_initial", gensym("atom"), 256, 0, (method)param_object_parameter_initial_get,
                                           (method)param_object_parameter_initial_set, 0, (long)OFF(initial)));
    add(c, "parameter_initial_editable", "char", (method)param_object_parameter_initial_editable_get, (method)param_object_parameter_initial_editable_set,
        OFF(initial_used));
    add(c, "parameter_unitstyle", "int32", no, (method)param_object_parameter_unitstyle_set, OFF(unitstyle));
    add(c, "parameter_exponent", "float64", no, no, OFF(exponent));
    add(c, "parameter_steps", "long", no, (method)param_object_parameter_steps_set, OFF(steps));
    add(c, "parameter_speedlim", "float64", no, no, OFF(speedlim));
    add(c, "parameter_defer", "char", no, no, OFF(defer));
    add(c, "parameter_units", "symbol", no, (method)param_object_parameter_units_set, OFF(units));
    add(c, "parameter_info", "symbol", no, no, OFF(info));
    add(c, "parameter_bogus", "int32", no, no, OFF(bogus));
    add(c, "parameter_focus", "char", no, no, OFF(focus));
    // Added after the attribute itself, because the property is attached to an attribute that must
    // already exist.
    class_attr_addattr_parse(c, "parameter_focus", "readonly", gensym("long"), 0, "1");
    add(c, "parameter_annotation_name", "symbol", no, no, OFF(annotation_name));
    add(c, "parameter_invisible", "char", (method)param_object_parameter_invisible_get, (method)param_object_parameter_invisible_set, OFF(invisible));
    add(c, "parameter_type_enable", "char", no, (method)param_object_parameter_type_enable_set, OFF(type_enable));
    add(c, "parameter_automation_value", "float64", no, no, OFF(automation_value));
    add(c, "parameter_modulation_value", "float64", no, no, OFF(modulation_value));
    add(c, "parameter_automation_state", "int32", no, no, OFF(automation_state));
    add(c, "parameter_dirty", "char", no, no, OFF(dirty));
    add(c, "parameter_assignment_text_midi", "symbol", no, no, OFF(assign_midi));
    add(c, "parameter_assignment_text_key", "symbol", no, no, OFF(assign_key));
    add(c, "parameter_assignment_text_macro", "symbol", no, no, OFF(assign_macro));
    add(c, "parameter_learning_mode", "int32", (method)param_object_parameter_learning_mode_get, no, OFF(learning_mode), 0x202);
    add(c, "parameter_mapping_index", "long", (method)param_object_parameter_mapping_index_get, (method)param_object_parameter_mapping_index_set, OFF(mapping_index));
    class_attr_addattr_parse(c, "parameter_mapping_index", "invisible", gensym("long"), 0, "1");
    add(c, "parameter_fileref_path", "symbol", no, (method)param_object_parameter_fileref_path_set, OFF(fileref_path), 0x200);
    add(c, "parameter_fileref_displaypath", "symbol", no, no, OFF(fileref_displaypath), 0x202);
    add(c, "parameter_fileref_displayname", "symbol", no, no, OFF(fileref_displayname), 0x202);
    add(c, "parameter_noblobcache", "char", no, no, OFF(noblobcache));
    // The same name space that param_object_new registers its objects in.
    class_register(gensym("nobox"), c);
    s_param_class = c;
}

} // namespace

namespace kelparam {

// May be called any number of times; the class is made on the first call.
void param_object_initclass() {
    if (!s_param_class) make_class();
}

// Tells whether the current value is kept as atoms in blobval. The order of the tests matters: a
// numeric or list type qualifies just at visibility 1, visibility 2 rules out all types, and what
// remains depends on the type being blob or file. A float at visibility 0 gives false, a blob at
// visibility 1 gives true.
bool is_blobstored(const t_param_object* d) {
    if (d->type <= PARAM_TYPE_ENUM && d->invisible == 1) return true;
    if (d->invisible == 2) return false;
    // Outside the partner host a file parameter keeps its reference as atoms.
    return d->type == PARAM_TYPE_BLOB || d->type == PARAM_TYPE_FILE;
}

// A plain memory copy, so objects in the atoms are shared and not cloned. Empty input and a failed
// allocation both give null, which is why the caller takes its count from the result.
t_atom* dup_atoms(long ac, const t_atom* av) {
    if (ac <= 0 || !av) return nullptr;
    auto* out = (t_atom*)sysmem_newptr(ac * (long)sizeof(t_atom));
    if (out) std::memcpy(out, av, (size_t)ac * sizeof(t_atom));
    return out;
}

// A setting shows up in two places, on "valueof" and as a placeholder on the owner, and both must
// agree. On "valueof" the "disabled" property is set if it is there already and added if setting
// it fails.
void set_setting_disabled(t_param_object* d, t_symbol* name, t_symbol* placeholder, bool disabled) {
    t_atom v;
    atom_setlong(&v, disabled ? 1 : 0);
    if (t_object* va = param_object_get_valueof(d))
        if (object_attr_get(va, name) && object_attr_attr_setvalueof(va, name, gensym("disabled"), 1, &v) != 0)
            object_attr_addattr(va, name, gensym("disabled"), attribute_new_atoms("disabled", gensym("long"), 0, 1, &v));
    if (d->owner && object_attr_get(d->owner, placeholder)) object_attr_setdisabled(d->owner, placeholder, disabled);
}

// Finds the description stored with an object. Null means that the object is null or has none.
t_param_object* lookup_desc(t_object* x) {
    if (!x) return nullptr;
    t_object* d = nullptr;
    if (object_obex_lookup(x, ps()._parameter, &d) != 0 || !d) return nullptr;
    return desc_of(d);
}

// The class check tells a parameter's attribute from an ordinary one that happens to have the same
// name, for which the result is null.
t_object* valueof_of(t_object* x) {
    t_attr* a = x ? object_attr_get(x, ps().valueof) : nullptr;
    return a && object_classname(a) == gensym("attr_param") ? (t_object*)a : nullptr;
}

} // namespace kelparam

// Creates a description with its defaults and attaches it to the owner and the patcher. It does
// not store itself with the owner under the name that lookup_desc searches for; that is left to
// the caller.
t_object* param_object_new(t_object* owner) {
    if (!owner) return nullptr;
    param_object_initclass();
    auto* d = (t_param_object*)object_alloc(s_param_class);
    if (!d) return nullptr;
    t_symbol* e = empty();
    d->owner = owner;
    d->type_enable = 1;
    // No index yet. param_object_is_automated needs 0 or more, so a new description does not count
    // as automated.
    d->index = -1;
    d->longname = d->shortname = d->units = d->info = d->annotation_name = e;
    d->assign_midi = d->assign_key = d->assign_macro = e;
    d->fileref_path = d->fileref_displaypath = d->fileref_displayname = d->nametable = e;
    // Together with the zero lower limits this gives 0 to 127, which lies within the integer span
    // of 255.
    d->mmax = d->lmax = d->modmax = 127;
    atom_setlong(&d->maxval, 0);
    d->unitstyle = PARAM_UNIT_NATIVE;
    d->exponent = 1.0;
    d->speedlim = 1.0;
    d->restore_pass = 1;
    param_object_guards_new(d);
    // Registration comes before attaching, because an object can only be attached to once it is
    // registered. In the next line the owner is the listener and the description the sender.
    object_register_unique(gensym("nobox"), nullptr, d);
    object_attach_byptr(owner, d);
    t_object* patcher = nullptr;
    object_obex_lookup(owner, gensym("#P"), &patcher);
    if (patcher) {
        // Here the description is the listener: this is how param_object_notify hears that the
        // patcher is freed. An owner outside a patcher leaves d->patcher null.
        object_attach_byptr_register(d, patcher, gensym("nobox"));
        d->patcher = patcher;
    }
    return (t_object*)d;
}

void param_object_free(t_param_object* d) {
    // No hub keeps a freed description in its lists.
    param_hub_forget_description(d);
    // The field is cleared before the object is freed, so code that runs during the free finds
    // null and not a dying pointer.
    if (d->speedlim_clock) object_free(std::exchange(d->speedlim_clock, nullptr));
    if (d->defer_elem) object_free(std::exchange(d->defer_elem, nullptr));
    // Both directions are detached. The entry stored with the owner is removed just if it is this
    // description, since another one may have taken its place there.
    if (d->owner) {
        object_detach_byptr(d->owner, d);
        object_detach_byptr(d, d->owner);
        t_object* stored = nullptr;
        if (object_obex_lookup(d->owner, ps()._parameter, &stored) == 0 && stored == (t_object*)d)
            object_obex_chuck(d->owner, ps()._parameter);
    }
    if (d->patcher) object_detach_byptr(d, d->patcher);
    d->patcher = nullptr;
    // Comes after the owner and the patcher have been let go, and before the data below is
    // released.
    object_unregister(d);
    free_items(d->enumvals, d->enumcount);
    free_items(d->enumicons, d->enumiconcount);
    if (d->initial) object_free(d->initial);
    param_object_free_cachedvalue(d);
    param_object_unregister_name(d);
    if (d->blobval) object_free(d->blobval);
    if (d->gesture_elem) qelem_free(std::exchange(d->gesture_elem, nullptr));
    param_object_guards_free(d);
}

// Does nothing unless the value is kept as atoms, so callers need not check first. No atoms store
// an empty array and not null.
t_kel_err param_object_parameter_setblobval(t_param_object* d, long ac, t_atom* av) {
    if (!d || !is_blobstored(d)) return 0;
    t_atomarray* next = atomarray_new(0, nullptr);
    if (!next) return KEL_ERR_OUTOFMEM;
    atomarray_flags(next, ATOMARRAY_FLAG_FREECHILDREN);
    if (ac > 0 && av) {
        std::vector<t_atom> fixed((size_t)ac);
        for (long i = 0; i < ac; i++) parameter_atom_fix_objects(av + i, &fixed[(size_t)i], 0);
        atomarray_setatoms(next, ac, fixed.data());
    }
    // The old array is freed last, as av may refer to objects that it owns; by now the new one
    // holds its own copies.
    t_atomarray* old = d->blobval;
    d->blobval = next;
    if (old) object_free(old);
    return 0;
}

// Turns one atom into a form that can be kept. Numbers and symbols are copied, strings become
// symbols, dictionaries are cloned, and any other object is replaced by the empty symbol. The
// caller owns the clone. freeflag concerns strings alone: a source dictionary or other object
// stays with the caller whatever the flag says.
void parameter_atom_fix_objects(const t_atom* from, t_atom* to, long freeflag) {
    if (from->a_type != A_OBJ) {
        *to = *from;
        return;
    }
    t_object* o = from->a_w.w_obj;
    if (atomisstring(from)) {
        const char* text = string_getptr((t_string*)o);
        atom_setsym(to, gensym(text ? text : ""));
        if (freeflag) object_free(o);
    } else if (atomisdictionary(from)) {
        // Holds an extra reference so that the source cannot go away while it is being cloned.
        object_retain(o);
        atom_setobj(to, dictionary_clone((t_dictionary*)o));
        object_release(o);
    } else {
        atom_setsym(to, empty());
    }
}

// A found attribute is cached. A miss is not, so "valueof" is picked up on a later call if the
// owner gains it after the description was made.
t_object* param_object_get_valueof(t_param_object* d) {
    if (!d || !d->owner) return nullptr;
    if (!d->valueof_looked || !d->valueof_cache) {
        d->valueof_cache = valueof_of(d->owner);
        d->valueof_looked = d->valueof_cache ? 1 : 0;
    }
    return d->valueof_cache;
}

// The id of the owner's box, or the empty symbol when there is no owner or it has no box.
t_symbol* param_object_get_boxpath(t_param_object* d) {
    if (!d || !d->owner) return empty();
    t_object* box = nullptr;
    object_obex_lookup(d->owner, gensym("#B"), &box);
    return box ? object_attr_getsym(box, gensym("id")) : empty();
}

// Visibility 0 and 1 both count as visible; the difference between them matters to
// param_object_is_automated, which asks for 0.
long param_object_is_visible(t_param_object* d) { return d && d->invisible != 2 ? 1 : 0; }

long param_object_is_automated(t_param_object* d) {
    return d && d->type <= PARAM_TYPE_ENUM && d->index >= 0 && d->invisible == 0 ? 1 : 0;
}

// Decides whether an inspector row can be used. The tests run from the general to the particular:
// the state of the whole description, single names, what "valueof" says about the setting, and
// last what the type allows. The first one that settles the matter returns.
long param_object_display_enabled(t_param_object* d, t_symbol* name) {
    if (!d || !name || d->bogus) return 0;
    const t_param_symbols& p = ps();
    if (d->readonly && name != p.longname && name != p.shortname && name != p.order) return 0;
    if (name == p.mapping_index) return 0;
    // Answered here, before "valueof" is asked, so the type row depends on type_enable and not on
    // a "disabled" property.
    if (name == p.type) return d->type_enable != 0 && d->type_enable != 3 ? 1 : 0;
    if (t_object* v = param_object_get_valueof(d)) {
        if (object_attr_get(v, name)) {
            if (object_attr_attr_getlong(v, name, gensym("invisible"))) return 0;
            // A missing "inspector" property does not hide the row; one that is present and 0
            // does.
            if (object_attr_attr_get(v, name, gensym("inspector")) && !object_attr_attr_getlong(v, name, gensym("inspector")))
                return 0;
            if (object_attr_attr_getlong(v, name, gensym("disabled"))) return 0;
        }
    }
    if (d->type <= PARAM_TYPE_ENUM) return 1;
    bool allowed = name == p.longname || name == p.order || name == p.linknames || name == p.maxval ||
                   name == p.initial_enable || name == p.initial;
    if (d->type == PARAM_TYPE_BLOB) allowed = allowed || name == p.shortname || name == p.invisible || name == p.path;
    if (!allowed || d->type > PARAM_TYPE_FILE) return 0;
    // These two can hold an object in place of plain atoms, and then the row is off. An empty
    // value leaves it on.
    if (name == p.initial || name == p.maxval) {
        long ac = 0;
        t_atom* av = nullptr;
        object_attr_getvalueof((t_object*)d, name, &ac, &av);
        long r = ac > 0 && av && av[0].a_type == A_OBJ ? 0 : 1;
        sysmem_freeptr(av);
        return r;
    }
    return 1;
}

// An object that is not in parameter mode is not automated, even if a description is still stored
// with it. A missing description also gives 0.
KEL_API long object_parameter_is_automated(t_object* x) {
    if (!x || !object_attr_getlong(x, ps().enable)) return 0;
    return param_object_is_automated(lookup_desc(x));
}

// Copies the current value into the "initial" property of "valueof", then touches the owner's
// placeholder so that views of it refresh. An empty value leaves the initial one as it was and
// still returns 0; -1 means the object is not in parameter mode.
KEL_API t_kel_err object_parameter_current_to_initial(t_object* x) {
    if (!x) return 0;
    if (!object_attr_getlong(x, ps().enable)) return -1;
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(x, ps().valueof, &ac, &av) == 0 && ac > 0) {
        object_attr_attr_setvalueof(x, ps().valueof, ps().initial, ac, av);
        object_attr_touch(x, gensym("_parameter_initial"));
    }
    sysmem_freeptr(av);
    return 0;
}

// Offers a new range to the owner's minmax attribute and reports what to store. The return value
// is 0 on every path, so the outcome is in the out arguments: minatom and maxatom may be
// rewritten, and *rav may be av, a list the caller must free, or null.
t_kel_err object_parameter_minmax_set_fromrange(t_object* owner, long type, t_atom* minatom, t_atom* maxatom, long ac,
                                                t_atom* av, long* rac, t_atom** rav) {
    *rac = ac;
    *rav = av;
    // An owner without minmax has no say: the request is handed back unchanged.
    if (!owner || !object_attr_get(owner, ps().minmax)) return 0;
    *rac = 0;
    *rav = nullptr;
    t_atom_long setting = 0;
    // Setting the owner's minmax can lead back to the range setter and so to here. The nested call
    // stops at this flag with an empty list, which keeps the two from calling each other without
    // end.
    if (object_obex_lookuplong(owner, ps().minmax_setting, &setting) == 0 && setting) return 0;
    bool readonly = object_attr_attr_getlong(owner, ps().minmax, gensym("readonly")) != 0;
    auto done = [&](long n, t_atom* v) {
        *rac = n;
        *rav = v;
        object_obex_storelong(owner, ps().minmax_setting, 0);
        return (t_kel_err)0;
    };
    if (!readonly) {
        // Raised before the owner is first called. The exits below go through done, which lowers
        // it again.
        object_obex_storelong(owner, ps().minmax_setting, 1);
        t_atom two[2];
        if (type == PARAM_TYPE_ENUM) {
            typedef t_kel_err (*t_enumset)(t_object*, long, t_atom*);
            // An owner may take the choices themselves through its own setter. If it has none or
            // that one fails, it is given index limits instead: four choices become 0 and 3.
            auto fn = (t_enumset)pointer_aa(owner, ps().minmax, ps().enumsetter);
            if (fn && fn(owner, ac, av) == 0) return done(ac, av);
            atom_setfloat(two, 0);
            atom_setfloat(two + 1, (double)(ac - 1));
        } else {
            atom_setfloat(two, atom_getfloat(minatom));
            atom_setfloat(two + 1, atom_getfloat(maxatom));
        }
        // If the owner accepts the limits, the request stands as it was made. If it refuses, the
        // code below asks what its range is.
        if (object_attr_setvalueof(owner, ps().minmax, 2, two) == 0) return done(ac, av);
    }
    // Reached when minmax is read-only or was refused. The owner's own range then replaces the
    // request.
    long n = 0;
    t_atom* got = nullptr;
    if (object_parameter_range_from_minmax(owner, type, &n, &got) == 0 && got) {
        // The list is passed on to the caller, which frees it because it differs from av.
        if (type == PARAM_TYPE_ENUM) return done(n, got);
        // The owner's limits are written over the requested ones, so the caller stores numbers
        // that agree with the owner. With fewer than two values the request is kept.
        if (n >= 2) {
            if (type == PARAM_TYPE_INT) {
                atom_setlong(minatom, atom_getlong(got));
                atom_setlong(maxatom, atom_getlong(got + 1));
            } else {
                atom_setfloat(minatom, atom_getfloat(got));
                atom_setfloat(maxatom, atom_getfloat(got + 1));
            }
        }
        sysmem_freeptr(got);
    }
    return done(ac, av);
}
