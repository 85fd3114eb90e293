// Which attributes a box writes when it is saved: those marked "save" that do not
// hold their defaults (all of them under the patcher's imprint), frozen ones with
// their freeze values, and the instance attributes a box gave itself.
#include "patcher/kel_patcher_hooks.h"
#include "patcher/patcher_impl.h"

#include "kernel/attr_internal.h"
#include "kernel/kel_attr.h"
#include "prefs/kel_style.h"

#include <unordered_map>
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

// Attribute-attribute names, made once: a save asks them of every attribute of every box.
struct AttrKeys {
    t_symbol* frozen = gensym("frozen");
    t_symbol* save = gensym("save");
    t_symbol* freezevalue = gensym("freezevalue");
    t_symbol* autofrozen = gensym("autofrozen");
    t_symbol* def = gensym("default");
    t_symbol* instanceattr = gensym("instanceattr");
    t_symbol* array_class = gensym("attr_offset_array");
};
const AttrKeys& keys() {
    static const AttrKeys k;
    return k;
}

// Whether the attribute holds the class's named default (never, without the named defaults).
bool holds_named_default(t_object* x, t_symbol* name) {
    auto holds = patcher_hooks()->defaults_holds_default;
    return holds && holds(x, name) != 0;
}

// Whether x's attribute a (found under name) holds its default value.
bool holds_default(t_object* x, t_attr* a, t_symbol* name) {
    // An attribute with a named default holds its default when it equals the named one.
    static t_symbol* const defaultname = gensym("defaultname");
    if (object_attr_get(a, defaultname)) return holds_named_default(x, name);
    Atoms def, cur;
    if (object_attr_getvalueof(a, keys().def, &def.ac, &def.av) || def.ac < 1 || !def.av) return false;
    if (object_attr_getvalueof(x, name, &cur.ac, &cur.av) || cur.ac != def.ac) return false;
    for (long i = 0; i < cur.ac; i++)
        if (!atom_equal(cur.av + i, def.av + i)) return false;
    return true;
}

// One attribute's value, or its freeze value when frozen; noted in `frozen`
// unless abstraction arguments froze it.
void write_attr(t_object* x, t_symbol* name, bool imprint, t_dictionary* d, std::vector<t_symbol*>* frozen,
                bool always) {
    const AttrKeys& k = keys();
    t_attr* a = object_attr_get(x, name);
    if (!a) return;
    bool is_frozen = object_attr_getlong(a, k.frozen) != 0;
    if (!always && !is_frozen && !object_attr_getlong(a, k.save)) return;
    // A style attribute the box does not hold itself comes from its style or patcher; one it
    // holds is written even at its default, or the inherited value would replace it on loading.
    bool style = !is_frozen && !imprint && object_attr_isstyleattr(x, name);
    if (style && object_attr_getinherited(x, name)) return;
    if (!is_frozen && !imprint && !style && holds_default(x, a, name)) return;
    Atoms v;
    t_kel_err err = is_frozen ? object_attr_getvalueof(a, k.freezevalue, &v.ac, &v.av)
                              : object_attr_getvalueof(x, name, &v.ac, &v.av);
    if (err || v.ac < 1 || !v.av) return;
    if (is_frozen && frozen && !object_attr_getlong(a, k.autofrozen)) frozen->push_back(name);
    if (v.ac == 1 && object_classname(a) != k.array_class)
        dictionary_appendatom_flags(d, name, v.av, DICTIONARY_FLAG_CLONE);
    else
        dictionary_appendatoms_flags(d, name, v.ac, v.av, DICTIONARY_FLAG_CLONE);
}

// What a class's attributes say about saving, read once per patcher save: a save
// asks it of every attribute of every box, and boxes of one class share it.
struct AttrInfo {
    t_symbol* name;
    t_attr* attr;          // the class's attribute
    bool save = false;
    bool array = false;
    bool has_default = false;
    bool named = false;   // judged against its named default
    bool style = false;    // a style attribute: not written while inherited
    std::vector<t_atom> def;
};
struct SaveCache {
    std::unordered_map<t_class*, std::vector<AttrInfo>> classes;
    const std::vector<AttrInfo>& of(t_class* c) {
        auto it = classes.find(c);
        if (it != classes.end()) return it->second;
        std::vector<AttrInfo>& v = classes[c];
        const AttrKeys& k = keys();
        long count = 0;
        t_symbol** names_ = nullptr;
        class_attr_getnames(c, &count, &names_);
        for (long i = 0; i < count; i++) {
            AttrInfo info;
            info.name = names_[i];
            info.attr = class_attr_get(c, names_[i]);
            if (!info.attr) continue;
            info.save = object_attr_getlong(info.attr, k.save) != 0;
            info.array = object_classname(info.attr) == k.array_class;
            info.style = attribute_isstyleattr(info.attr) && info.name != gensym("style") &&
                         info.name != gensym("parentstyle");
            Atoms def;
            info.named = object_attr_get(info.attr, gensym("defaultname")) != nullptr;
            if (info.named) {
                // Left to the named defaults below.
            } else if (!object_attr_getvalueof(info.attr, k.def, &def.ac, &def.av) && def.ac >= 1 && def.av) {
                info.has_default = true;
                info.def.assign(def.av, def.av + def.ac);
            }
            v.push_back(std::move(info));
        }
        if (names_) sysmem_freeptr(names_);
        return v;
    }
};
thread_local SaveCache* t_save_cache = nullptr;

// A box whose attributes are all its class's: the cached answers hold for it.
void write_class_attrs(t_object* x, const std::vector<AttrInfo>& attrs, bool imprint, t_dictionary* d) {
    for (const AttrInfo& info : attrs) {
        if (!info.save || !info.attr->get) continue;
        if (!imprint && info.style && object_attr_getinherited(x, info.name)) continue;
        // The class's getter straight into a small array: most values are short.
        t_atom small[8];
        long ac = 8;
        t_atom* got = small;
        t_kel_err err = ((t_attr_getter)info.attr->get)(x, info.attr, &ac, &got);
        Atoms v;   // frees what a getter made itself
        if (got != small) v.av = got;
        if (err) {
            sysmem_freeptr(v.av);
            v.av = nullptr;
            if (object_attr_getvalueof(x, info.name, &v.ac, &v.av)) continue;
            ac = v.ac;
            got = v.av;
        }
        if (ac < 1 || !got) continue;
        if (!imprint && info.named && !info.style && holds_named_default(x, info.name)) continue;
        if (!imprint && info.has_default && !info.style && (size_t)ac == info.def.size()) {
            bool same = true;
            for (long i = 0; i < ac && same; i++) same = atom_equal(got + i, &info.def[(size_t)i]);
            if (same) continue;
        }
        if (ac == 1 && !info.array) dictionary_appendatom_flags(d, info.name, got, DICTIONARY_FLAG_CLONE);
        else dictionary_appendatoms_flags(d, info.name, ac, got, DICTIONARY_FLAG_CLONE);
    }
}

// Attributes marked "attr_attr_save" (a parameter's "valueof") save their own
// attributes marked "save" under "saved_attribute_attributes" -> name.
void write_attrattrs(t_object* x, t_dictionary*& saa) {
    static t_symbol* const attr_attr_save = gensym("attr_attr_save");
    long count = 0;
    t_symbol** names_ = nullptr;
    object_attr_getnames(x, &count, &names_);
    for (long i = 0; i < count; i++) {
        t_object* a = (t_object*)object_attr_get(x, names_[i]);
        if (!a || !object_attr_attr_getlong(x, names_[i], attr_attr_save)) continue;
        long n = 0;
        t_symbol** subs = nullptr;
        object_attr_getnames(a, &n, &subs);
        t_dictionary* sub = nullptr;
        for (long k = 0; k < n; k++) {
            if (!object_attr_attr_getlong(a, subs[k], keys().save)) continue;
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
    if (!x || !name) return 0;
    t_attr* a = object_attr_get(x, name);
    return a && holds_default(x, a, name) ? 1 : 0;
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
    bool own = kel_attr_owncount(x) != 0;
    t_dictionary* saa = nullptr;
    if (own) write_attrattrs(x, saa);
    // An object box writes its held object's own (jnewobj_appendattrattributes).
    if (b->object && b->object != x && kel_attr_owncount(b->object) && object_classname(x) != names().newobj)
        write_attrattrs(b->object, saa);
    if (saa) dictionary_appenddictionary(d, sym("saved_attribute_attributes"), (t_object*)saa);
    if (t_save_cache && !own) {
        write_class_attrs(x, t_save_cache->of(object_class(x)), imprint, d);
        return;   // no frozen and no instance attributes either
    }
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
        if (class_attr_get(object_class(x), name) || !object_attr_attr_getlong(x, name, keys().instanceattr)) continue;
        if (!inst) inst = dictionary_new();
        write_attr(x, name, imprint, inst, &frozen, true);
    }
    if (names_) sysmem_freeptr(names_);
    if (inst) {
        dictionary_readonly(inst, 1);
        dictionary_appenddictionary(d, sym("instance_attributes"), (t_object*)inst);
    }

    if (!frozen.empty()) {
        std::vector<t_atom> av(frozen.size());
        for (size_t i = 0; i < frozen.size(); i++) atom_setsym(&av[i], frozen[i]);
        dictionary_appendatoms(d, names().frozen_box_attributes, (long)av.size(), av.data());
    }
}

namespace kelpatch {
AttrSaveScope::AttrSaveScope() {
    if (!t_save_cache) {
        t_save_cache = new SaveCache;
        outer_ = true;
    }
}
AttrSaveScope::~AttrSaveScope() {
    if (!outer_) return;
    delete t_save_cache;
    t_save_cache = nullptr;
}
} // namespace kelpatch
