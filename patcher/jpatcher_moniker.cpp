// Monikers: read-only dictionaries that name a box, the object in a box, a
// patch cord or a patcher by ids, so a recorded step finds it again.
#include "patcher/patcher_impl.h"

using namespace kelpatch;

// The symbol is interned on the first call and then kept, so no gensym runs while the program's
// statics are being set up.
static t_symbol* sym_type() { static t_symbol* s = gensym("type"); return s; }
static t_symbol* sym_isfirstin() { static t_symbol* s = gensym("isfirstin"); return s; }

// The caller gets a new read-only dictionary, or null when no name can be built. The type entry
// tells jpatcher_objectformoniker which of three layouts to read, so a change to a layout here
// must be matched there.
KEL_API t_dictionary* jpatcher_monikerforobject(t_jpatcher* p, t_object* o) {
    if (!p || !o) return nullptr;
    t_dictionary* d = nullptr;
    t_symbol* cls = object_classname(o);
    if (cls == ps_jpatchline) {
        t_jpatchline* l = (t_jpatchline*)o;
        // A cord is named by the ids of its two boxes plus the outlet and inlet numbers, so a cord
        // with an end missing gets no moniker.
        if (!l->box1 || !l->box2) return nullptr;
        d = dictionary_new();
        if (!d) return nullptr;
        dictionary_appendsym(d, sym_type(), ps_jpatchline);
        dictionary_appendsym(d, ps_box1, l->box1->id);
        dictionary_appendlong(d, ps_outletnum, l->outletnum);
        dictionary_appendsym(d, ps_box2, l->box2->id);
        dictionary_appendlong(d, ps_inletnum, l->inletnum);
    } else if (cls == ps_jpatcher) {
        d = dictionary_new();
        if (!d) return nullptr;
        dictionary_appendsym(d, sym_type(), ps_jpatcher);
        dictionary_appendsym(d, ps_id, ((t_jpatcher*)o)->patcherid);
    } else {
        t_jbox* b = jpatcher_getjboxfromobj(p, o);
        if (!b) return nullptr;
        d = dictionary_new();
        if (!d) return nullptr;
        dictionary_appendsym(d, sym_type(), gensym("jbox"));
        dictionary_appendsym(d, ps_id, b->id);
        // Written only when the caller passed the object inside the box and not the box itself. On
        // the way back it makes the lookup return b->object.
        if ((t_object*)b != o) dictionary_appendlong(d, sym_isfirstin(), 1);
    }
    dictionary_readonly(d, 1);
    return d;
}

KEL_API t_object* jpatcher_objectformoniker(t_jpatcher* p, t_object* m) {
    if (!p || !m) return nullptr;
    // Anything that isn't a dictionary is taken to be the object itself and comes back unchanged,
    // so callers may pass either form.
    if (!is_dictionary(m)) return m;
    t_dictionary* d = as_dict(m);
    t_symbol* type = nullptr;
    if (!get_sym(d, sym_type(), type)) return nullptr;
    if (type == gensym("jbox")) {
        t_symbol* id = nullptr;
        if (!get_sym(d, ps_id, id)) return nullptr;
        t_jbox* b = jpatcher_getboxfromid(p, id);
        t_atom_long first = 0;
        if (b && get_long(d, sym_isfirstin(), first) && first) return b->object;
        return (t_object*)b;
    }
    if (type == ps_jpatchline) {
        t_symbol *b1 = nullptr, *b2 = nullptr;
        t_atom_long o = 0, i = 0;
        if (!get_sym(d, ps_box1, b1) || !get_sym(d, ps_box2, b2) || !get_long(d, ps_outletnum, o) ||
            !get_long(d, ps_inletnum, i))
            return nullptr;
        return (t_object*)jpatcher_getpatchline(p, jpatcher_getboxfromid(p, b1), (long)o, jpatcher_getboxfromid(p, b2),
                                                (long)i);
    }
    if (type == ps_jpatcher) {
        t_symbol* id = nullptr;
        // The patcher is found by its id alone; p plays no part in this lookup.
        return get_sym(d, ps_id, id) ? (t_object*)jpatcher_frompatcherid(id) : nullptr;
    }
    return nullptr;
}

KEL_API long jpatcher_comparemonikers(t_jpatcher*, t_object* a, t_object* b) {
    if (!a || !b) return 0;
    if (a == b) return 1;
    if (!is_dictionary(a) || !is_dictionary(b)) return 0;
    t_dictionary *da = as_dict(a), *db = as_dict(b);
    t_symbol *ta = nullptr, *tb = nullptr;
    if (!get_sym(da, sym_type(), ta) || !get_sym(db, sym_type(), tb) || ta != tb) return 0;
    if (ta == gensym("jbox")) {
        t_symbol *ia = nullptr, *ib = nullptr;
        // The isfirstin flag isn't compared, so the monikers of a box and of the object inside it
        // count as equal.
        return get_sym(da, ps_id, ia) && get_sym(db, ps_id, ib) && ia == ib;
    }
    if (ta == ps_jpatchline) {
        t_symbol *a1, *a2, *b1, *b2;
        t_atom_long ao, ai, bo, bi;
        // The variables above start unset. Each comparison sits behind the two lookups that fill
        // its operands, and that order must stay.
        return get_sym(da, ps_box1, a1) && get_sym(db, ps_box1, b1) && a1 == b1 && get_sym(da, ps_box2, a2) &&
               get_sym(db, ps_box2, b2) && a2 == b2 && get_long(da, ps_outletnum, ao) &&
               get_long(db, ps_outletnum, bo) && ao == bo && get_long(da, ps_inletnum, ai) &&
               get_long(db, ps_inletnum, bi) && ai == bi;
    }
    return 0;
}
