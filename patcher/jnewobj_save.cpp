// What an object box keeps of the object it holds beyond its text: the object's own
// "save2" messages, its attributes marked for saving (and those frozen), and the saved
// attributes of its attributes; and, when the box is made again, all of it given back.
#include "patcher/patcher_impl.h"

#include "kernel/kel_attr.h"
#include "kernel/kel_binbuf.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace kelpatch;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// Owns the array that object_attr_getvalueof hands out. Each attribute gets a fresh one, because
// ac and av must start at zero and null, and the destructor also runs on the paths that leave
// through "continue". Pass it by reference: a copy would free the same array twice.
struct Atoms {
    long ac = 0;
    t_atom* av = nullptr;
    ~Atoms() {
        if (av) sysmem_freeptr(av);
    }
};

// Names in ascending byte order, a shorter prefix first (std::string's order).
void sort_names(std::vector<t_symbol*>& names) {
    // The order counts because the entries are appended to the dictionaries as the names come.
    // Bytes are compared, not letters, so "Zoom" comes before "alpha", and "color" before
    // "colors".
    std::sort(names.begin(), names.end(),
              [](t_symbol* a, t_symbol* b) { return std::strcmp(a->s_name, b->s_name) < 0; });
}

std::vector<t_symbol*> attr_names(t_object* o) {
    long count = 0;
    t_symbol** names = nullptr;
    object_attr_getnames(o, &count, &names);
    // A null array counts as empty whatever count says. Only the array is released afterwards; the
    // symbols in the vector are interned and stay valid.
    std::vector<t_symbol*> v(names, names + (names ? count : 0));
    if (names) sysmem_freeptr(names);
    return v;
}

// One value as one atom, more (or a value of an array attribute) as a list.
void put(t_dictionary* d, t_symbol* name, t_attr* a, long ac, t_atom* av) {
    static t_symbol* const array_class = sym("attr_offset_array");
    // An array attribute that happens to hold one value still goes down as a list: a single 5 is a
    // plain atom under an ordinary attribute, but a list of length one under an array attribute.
    if (ac == 1 && object_classname(a) != array_class) dictionary_appendatom_flags(d, name, av, DICTIONARY_FLAG_CLONE);
    else dictionary_appendatoms_flags(d, name, ac, av, DICTIONARY_FLAG_CLONE);
}

// Takes d over in either case: an empty one is freed and leaves no key behind, any other is handed
// to the outer dictionary. The caller must not touch d afterwards. The transforms below rely on
// the missing key to tell that nothing differs.
void store(t_dictionary* into, t_symbol* key, t_dictionary* d) {
    if (dictionary_getentrycount(d) == 0) {
        object_free(d);
        return;
    }
    dictionary_appenddictionary(into, key, (t_object*)d);
}

// The messages a "save2" method wrote, as atoms; their separators become the symbols ";"
// and "," so that the document keeps them.
std::vector<t_atom> binbuf_atoms(t_binbuf* b) {
    std::vector<t_atom> out;
    long position = 0, cursor = 0;
    t_atom a;
    // The two positions carry the reading point from call to call, and a nonzero answer ends the
    // loop. A message "#B size 12;" gives four atoms: "#B", "size", 12 and the symbol ";".
    while (binbuf_getatom(b, &position, &cursor, &a) == 0) {
        if (a.a_type == A_SEMI) atom_setsym(&a, sym(";"));
        else if (a.a_type == A_COMMA) atom_setsym(&a, sym(","));
        out.push_back(a);
    }
    return out;
}
// And back: the separators of saved messages as the message buffer's own.
std::vector<t_atom> message_atoms(long ac, const t_atom* av) {
    // Works on a copy, so the atoms that still belong to the box's dictionary keep their symbols.
    // Only the type of a separator changes.
    std::vector<t_atom> out(av, av + ac);
    for (t_atom& a : out)
        if (a.a_type == A_SYM && a.a_w.w_sym == sym(";")) a.a_type = A_SEMI;
        else if (a.a_type == A_SYM && a.a_w.w_sym == sym(",")) a.a_type = A_COMMA;
    return out;
}

} // namespace

KEL_API void jnewobj_appendobjectattributes(t_object* o, t_dictionary* d) {
    if (!o || !d) return;
    static t_symbol* const save = sym("save"), *const frozen = sym("frozen"), *const freezevalue = sym("freezevalue");
    std::vector<t_symbol*> names = attr_names(o);
    sort_names(names);
    t_dictionary* saved = dictionary_new();
    t_dictionary* frozen_values = dictionary_new();
    for (t_symbol* name : names) {
        t_attr* a = object_attr_get(o, name);
        if (!a) continue;
        // Asked before the "save" test below, so an attribute that is frozen but not marked for
        // saving still gets its entry. The frozen value is read from the attribute itself, not
        // from the object.
        if (object_attr_getlong(a, frozen)) {
            Atoms v;
            if (object_attr_getvalueof(a, freezevalue, &v.ac, &v.av) == 0 && v.ac > 0) put(frozen_values, name, a, v.ac, v.av);
        }
        if (!object_attr_attr_getlong(o, name, save)) continue;
        Atoms v;   // the value the object holds, not the frozen one
        if (object_attr_getvalueof(o, name, &v.ac, &v.av) == 0 && v.ac > 0) put(saved, name, a, v.ac, v.av);
    }
    // Just the saved values are compared with the defaults. A frozen value equal to its default
    // stays, since the freezing itself has to come back.
    jbox_removedefaultattributes(o, saved);
    store(d, sym("saved_object_attributes"), saved);
    store(d, sym("frozen_object_attributes"), frozen_values);
}

KEL_API void jnewobj_appendattrattributes(t_object* o, t_dictionary* d) {
    if (!o || !d) return;
    static t_symbol* const attr_attr_save = sym("attr_attr_save"), *const save = sym("save"),
                          *const key = sym("saved_attribute_attributes");
    std::vector<t_symbol*> names = attr_names(o);
    sort_names(names);
    t_object* existing = nullptr;
    // The object's own "appendtodictionary" may already have written this key; its dictionary is
    // then added to instead of being replaced.
    t_dictionary* saa = dictionary_getdictionary(d, key, &existing) == 0 && existing ? (t_dictionary*)existing : nullptr;
    // Set only when the outer dictionary is made here. One that was found belongs to d already,
    // and storing it again at the end would hand it over twice.
    t_dictionary* made = nullptr;
    for (t_symbol* name : names) {
        auto* a = (t_object*)object_attr_get(o, name);
        if (!a || !object_attr_attr_getlong(o, name, attr_attr_save)) continue;
        std::vector<t_symbol*> subs = attr_names(a);
        sort_names(subs);
        t_dictionary* sub = dictionary_new();
        for (t_symbol* s : subs) {
            if (!object_attr_attr_getlong(a, s, save)) continue;
            Atoms v;
            if (object_attr_getvalueof(a, s, &v.ac, &v.av) == 0 && v.ac > 0) put(sub, s, object_attr_get(a, s), v.ac, v.av);
        }
        jbox_removedefaultattributes(a, sub);
        // With nothing left after the defaults are gone, the sub-dictionary is dropped before the
        // outer one is made, and an entry already present under this name stays as it was.
        if (dictionary_getentrycount(sub) == 0) {
            object_free(sub);
            continue;
        }
        if (!saa) saa = made = dictionary_new();
        if (dictionary_hasentry(saa, name)) dictionary_deleteentry(saa, name);
        dictionary_appenddictionary(saa, name, (t_object*)sub);
    }
    if (made) store(d, key, made);
}

KEL_API void jnewobj_getattrattributes(t_object* o, t_dictionary* d) {
    static t_symbol* const saved = sym("saved_attribute_attributes");
    t_object* saa = nullptr;
    if (!o || !d || dictionary_getdictionary(d, saved, &saa) != 0 || !saa) return;
    long count = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys((t_dictionary*)saa, &count, &keys);
    for (long i = 0; i < count; i++) {
        t_object* sub = nullptr;
        auto* a = (t_object*)object_attr_get(o, keys[i]);
        // A name the object no longer has as an attribute, or an entry that is not a dictionary,
        // is passed over; the rest is still restored.
        if (!a || dictionary_getdictionary((t_dictionary*)saa, keys[i], &sub) != 0 || !sub) continue;
        long n = 0;
        t_symbol** entries = nullptr;
        dictionary_getkeys((t_dictionary*)sub, &n, &entries);
        for (long k = 0; k < n; k++) {
            long ac = 0;
            t_atom* av = nullptr;
            if (dictionary_getatoms((t_dictionary*)sub, entries[k], &ac, &av) == 0) object_attr_setvalueof(a, entries[k], ac, av);
        }
        if (entries) dictionary_freekeys((t_dictionary*)sub, n, entries);
    }
    if (keys) dictionary_freekeys((t_dictionary*)saa, count, keys);
}

// The held object's changed attributes as "@name value" arguments of the box's text: the
// box's dictionary with that text and without the separately saved attributes.
static t_kel_err transform_changedattrs(t_jbox* b, t_dictionary** out) {
    // A box that is its own object has no separate text to carry arguments, so it is refused here
    // and in the enable method below.
    if (!b || !out || !b->object || b->object == (t_object*)b) return -1;
    t_dictionary* attrs = dictionary_new();
    jnewobj_appendobjectattributes(b->object, attrs);
    t_object* saved = nullptr;
    if (dictionary_getdictionary(attrs, sym("saved_object_attributes"), &saved) != 0 || !saved) {
        object_free(attrs);
        return -1;
    }
    std::string text = jbox_get_text(b)->s_name;
    long count = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys((t_dictionary*)saved, &count, &keys);
    for (long i = 0; i < count; i++) {
        long ac = 0;
        t_atom* av = nullptr;
        if (dictionary_getatoms((t_dictionary*)saved, keys[i], &ac, &av) != 0) continue;
        char* value = nullptr;
        long size = 0;
        atom_gettext(ac, av, &size, &value, OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE);
        // With the text "foo 5" and a saved entry "size" of 12, the text becomes "foo 5 @size 12".
        // The keys and atoms belong to the dictionary inside attrs, so attrs is freed only after
        // this loop.
        text += std::string(" @") + keys[i]->s_name + " " + (value ? value : "");
        if (value) sysmem_freeptr(value);
    }
    if (keys) dictionary_freekeys((t_dictionary*)saved, count, keys);
    object_free(attrs);
    t_dictionary* d = dictionary_new();
    jbox_appendtodictionary(b, d);
    for (const char* k : {"saved_object_attributes", "frozen_object_attributes", "text"})
        if (dictionary_hasentry(d, sym(k))) dictionary_deleteentry(d, sym(k));
    // The old text entry was removed just above, so the key appears once. The caller receives the
    // finished dictionary and owns it.
    dictionary_appendsym(d, sym("text"), gensym(text.c_str()));
    *out = d;
    return 0;
}

// Offered when the held object has attributes that differ from their defaults.
static long transform_changedattrs_enable(t_jbox* b) {
    if (!b || !b->object || b->object == (t_object*)b) return 0;
    t_dictionary* attrs = dictionary_new();
    // Does the same collecting as the transform and throws the result away, so the menu entry is
    // on exactly when the transform would find a "saved_object_attributes" entry.
    jnewobj_appendobjectattributes(b->object, attrs);
    long on = dictionary_hasentry(attrs, sym("saved_object_attributes")) ? 1 : 0;
    object_free(attrs);
    return on;
}

KEL_API void jnewobj_addstandardtransforms(t_class* c) {
    if (!c) return;
    class_addtransform(c, (method)transform_changedattrs, "transform_changedattrs", "Changed Attributes to Arguments");
    // The name is that of the transform with "_enable" added; the two have to stay in step.
    class_addmethod(c, (method)transform_changedattrs_enable, "transform_changedattrs_enable", A_CANT, 0);
}

namespace kelpatch {

// The object's own "appendtodictionary" runs before the attributes are added.
// jnewobj_appendattrattributes then finds whatever the object wrote under its key and merges into
// it.
void jnewobj_save_held(t_object* held, t_dictionary* d) {
    static t_symbol* const save2 = sym("save2");
    if (method m = zgetfn(held, save2)) {
        t_binbuf* b = binbuf_new();
        if (b) {
            ((void* (*)(t_object*, t_binbuf*))m)(held, b);
            std::vector<t_atom> atoms = binbuf_atoms(b);
            if (!atoms.empty()) dictionary_appendatoms(d, save2, (long)atoms.size(), atoms.data());
            object_free(b);
        }
    }
    if (method m = zgetfn(held, names().appendtodictionary)) ((void* (*)(t_object*, t_dictionary*))m)(held, d);
    jnewobj_appendobjectattributes(held, d);
    jnewobj_appendattrattributes(held, d);
}

void jnewobj_restore_held(t_jbox* b, t_object* held, t_dictionary* bd) {
    static t_symbol* const save2 = sym("save2"), *const parameter_enable = sym("parameter_enable");
    long ac = 0;
    t_atom* av = nullptr;
    // Its messages are addressed to "#B", the box being made; they are meant for the object it holds.
    if (dictionary_getatoms(bd, save2, &ac, &av) == 0 && ac > 0)
        if (t_binbuf* bb = binbuf_new()) {
            Binding to_held(names().pound_B, held);
            std::vector<t_atom> messages = message_atoms(ac, av);
            // The count is passed as a short, so it is capped. Without the cap, 40000 atoms would
            // turn into -25536; with it the first 32767 are taken.
            binbuf_set(bb, nullptr, (short)std::min<long>((long)messages.size(), 32767), messages.data());
            binbuf_eval(bb, 0, nullptr, nullptr);
            object_free(bb);
        }
    t_atom_long enable = 0;
    static t_symbol* const saved = sym("saved_object_attributes"), *const frozen_attrs = sym("frozen_object_attributes");
    // Saved values go first and frozen ones second, so an attribute found in both ends with its
    // frozen value and is frozen at that value.
    for (t_symbol* key : {saved, frozen_attrs}) {
        t_object* sub = nullptr;
        if (dictionary_getdictionary(bd, key, &sub) != 0 || !sub) continue;
        bool frozen = key == frozen_attrs;
        long count = 0;
        t_symbol** keys = nullptr;
        dictionary_getkeys((t_dictionary*)sub, &count, &keys);
        for (long i = 0; i < count; i++) {
            if (dictionary_getatoms((t_dictionary*)sub, keys[i], &ac, &av) != 0) continue;
            // Held back until the other attributes are set. If both dictionaries name it, the
            // later one decides; a zero is not sent at all, and it is never frozen.
            if (keys[i] == parameter_enable) {
                enable = ac > 0 ? atom_getlong(av) : 0;
                continue;
            }
            object_attr_setvalueof(held, keys[i], ac, av);
            if (frozen) object_attr_freeze(held, keys[i], 1);
        }
        if (keys) dictionary_freekeys((t_dictionary*)sub, count, keys);
    }
    if (enable) {
        t_atom one;
        atom_setlong(&one, 1);
        object_attr_setvalueof(held ? held : (t_object*)b, parameter_enable, 1, &one);
    }
    // Comes last, once the attributes themselves have their values; it sets attributes on those
    // attributes.
    jnewobj_getattrattributes(held, bd);
}

} // namespace kelpatch
