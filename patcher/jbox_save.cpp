// Which attributes a box writes when it is saved: those marked "save" that do not
// hold their defaults (all of them under the patcher's imprint), frozen ones with
// their freeze values, and the instance attributes a box gave itself.
#include "patcher/patcher_impl.h"

#include "kernel/kel_attr.h"

#include <vector>

using namespace kelpatch;

namespace {

struct Atoms {
    long ac = 0;
    t_atom* av = nullptr;
    Atoms() = default;
    Atoms(const Atoms&) = delete;
    Atoms& operator=(const Atoms&) = delete;
    ~Atoms() { sysmem_freeptr(av); }
};

t_symbol* sym(const char* s) { return gensym(s); }

bool is_array_attr(t_attr* a) {
    static t_symbol* const array_class = gensym("attr_offset_array");
    return a && object_classname(a) == array_class;
}

// One attribute's value, or its freeze value when frozen; noted in `frozen`
// unless abstraction arguments froze it.
void write_attr(t_object* x, t_symbol* name, bool imprint, t_dictionary* d, std::vector<t_symbol*>* frozen,
                bool always) {
    bool is_frozen = object_attr_attr_getlong(x, name, sym("frozen")) != 0;
    if (!always && !is_frozen && !object_attr_attr_getlong(x, name, sym("save"))) return;
    if (!is_frozen && !imprint && jbox_isdefaultattribute(x, name)) return;
    Atoms v;
    t_kel_err err = is_frozen ? object_attr_attr_getvalueof(x, name, sym("freezevalue"), &v.ac, &v.av)
                              : object_attr_getvalueof(x, name, &v.ac, &v.av);
    if (err || v.ac < 1 || !v.av) return;
    if (is_frozen && frozen && !object_attr_attr_getlong(x, name, sym("autofrozen"))) frozen->push_back(name);
    if (v.ac == 1 && !is_array_attr(object_attr_get(x, name)))
        dictionary_appendatom_flags(d, name, v.av, DICTIONARY_FLAG_CLONE);
    else
        dictionary_appendatoms_flags(d, name, v.ac, v.av, DICTIONARY_FLAG_CLONE);
}

// Attributes marked "attr_attr_save" (a parameter's "valueof") save their own
// attributes marked "save" under "saved_attribute_attributes" -> name.
void write_attrattrs(t_object* x, t_dictionary*& saa) {
    long count = 0;
    t_symbol** names_ = nullptr;
    object_attr_getnames(x, &count, &names_);
    for (long i = 0; i < count; i++) {
        t_object* a = (t_object*)object_attr_get(x, names_[i]);
        if (!a || !object_attr_attr_getlong(x, names_[i], sym("attr_attr_save"))) continue;
        long n = 0;
        t_symbol** subs = nullptr;
        object_attr_getnames(a, &n, &subs);
        t_dictionary* sub = nullptr;
        for (long k = 0; k < n; k++) {
            if (!object_attr_attr_getlong(a, subs[k], sym("save"))) continue;
            if (!sub) sub = dictionary_new();
            write_attr(a, subs[k], true, sub, nullptr, true);
        }
        if (subs) sysmem_freeptr(subs);
        if (!sub) continue;
        if (!saa) saa = dictionary_new();
        dictionary_appenddictionary(saa, names_[i], (t_object*)sub);
    }
    if (names_) sysmem_freeptr(names_);
}

} // namespace

KEL_API long jbox_isdefaultattribute(t_object* x, t_symbol* name) {
    if (!x || !name || !object_attr_get(x, name)) return 0;
    Atoms def, cur;
    if (object_attr_attr_getvalueof(x, name, sym("default"), &def.ac, &def.av) || def.ac < 1 || !def.av) return 0;
    if (object_attr_getvalueof(x, name, &cur.ac, &cur.av) || cur.ac != def.ac) return 0;
    for (long i = 0; i < cur.ac; i++)
        if (!atom_equal(cur.av + i, def.av + i)) return 0;
    return 1;
}

KEL_API void jbox_removedefaultattributes(t_object* x, t_dictionary* d) {
    if (!x || !d) return;
    long count = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys(d, &count, &keys);
    for (long i = 0; i < count; i++) {
        t_symbol* key = keys[i];
        t_object* sub = nullptr;
        t_attr* a = object_attr_get(x, key);
        if (a && dictionary_entryisdictionary(d, key) && dictionary_getdictionary(d, key, &sub) == 0 && sub) {
            // A dictionary of attribute-attributes: each entry is judged on the attribute itself.
            t_dictionary* sd = (t_dictionary*)sub;
            long n = 0;
            t_symbol** subkeys = nullptr;
            dictionary_getkeys(sd, &n, &subkeys);
            for (long k = 0; k < n; k++)
                if (jbox_isdefaultattribute((t_object*)a, subkeys[k])) dictionary_deleteentry(sd, subkeys[k]);
            if (subkeys) dictionary_freekeys(sd, n, subkeys);
            if (dictionary_getentrycount(sd) == 0) dictionary_deleteentry(d, key);
        } else if (jbox_isdefaultattribute(x, key)) {
            dictionary_deleteentry(d, key);
        }
    }
    if (keys) dictionary_freekeys(d, count, keys);
}

KEL_API void jbox_appendattributes(t_jbox* b, t_dictionary* d) {
    if (!b || !d) return;
    t_object* x = (t_object*)b;
    bool imprint = b->patcher && jpatcher_get_imprint(b->patcher);
    std::vector<t_symbol*> frozen;

    long count = 0;
    t_symbol** names_ = nullptr;
    class_attr_getnames(object_class(x), &count, &names_);
    for (long i = 0; i < count; i++) write_attr(x, names_[i], imprint, d, &frozen, false);
    if (names_) sysmem_freeptr(names_);

    // Instance attributes: everything the object lists beyond its class's own.
    count = 0;
    names_ = nullptr;
    object_attr_getnames(x, &count, &names_);
    t_dictionary* inst = nullptr;
    for (long i = 0; i < count; i++) {
        t_symbol* name = names_[i];
        if (class_attr_get(object_class(x), name) || !object_attr_attr_getlong(x, name, sym("instanceattr"))) continue;
        if (!inst) inst = dictionary_new();
        write_attr(x, name, imprint, inst, &frozen, true);
    }
    if (names_) sysmem_freeptr(names_);
    if (inst) {
        dictionary_readonly(inst, 1);
        dictionary_appenddictionary(d, sym("instance_attributes"), (t_object*)inst);
    }

    t_dictionary* saa = nullptr;
    write_attrattrs(x, saa);
    if (b->object && b->object != x) write_attrattrs(b->object, saa);
    if (saa) dictionary_appenddictionary(d, sym("saved_attribute_attributes"), (t_object*)saa);

    if (!frozen.empty()) {
        std::vector<t_atom> av(frozen.size());
        for (size_t i = 0; i < frozen.size(); i++) atom_setsym(&av[i], frozen[i]);
        dictionary_appendatoms(d, names().frozen_box_attributes, (long)av.size(), av.data());
    }
}
