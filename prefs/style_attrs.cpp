// Style attributes on classes: turning attributes into style attributes, the "style"
// and "parentstyle" attributes, style-side names and legacy aliases, assigning a named
// style to an object, and dumping styles to the console.
#include "prefs/kel_style.h"
#include "prefs/style_impl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "files/kel_path.h"
#include "files/kel_sysfile.h"
#include "kernel/kel_obex.h"
#include "prefs/kel_prefs_hooks.h"
#include "prefs/kel_translation.h"

using namespace kelstyle;

namespace {

// The step through void (*)(void) lets accessors of differing signatures be cast to method without
// a function-type warning. The same macro is used to assign accessors and to compare them, so a
// pointer test against a->get or a->set compares like with like.
#define ACCESS(fn) ((method)(void (*)(void))(fn))

// The value is given as text and parsed into a long, so callers write "1" rather than a number.
void aa_long(t_class* c, const char* name, const char* aa, const char* v) {
    class_attr_addattr_parse(c, name, aa, gensym("long"), 0, v);
}
// The text is interned first and passed as a single symbol, so a value with a space in it, such as
// "Parent Style" sent by aa_tr, stays one atom.
void aa_sym(t_class* c, const char* name, const char* aa, const char* v) {
    class_attr_addattr_format(c, name, aa, gensym("symbol"), 0, "s", gensym(v));
}
// A text people read: translated.
void aa_tr(t_class* c, const char* name, const char* aa, const char* v) {
    class_attr_addattr_format(c, name, aa, gensym("symbol"), 0, "s", gensym_tr(v));
}

// An object of a UI class is its own box. Others are looked up under "#B", and b starts as null so
// that an object with no such entry gives null, which callers must test for.
t_object* box_of(t_object* x) {
    if (!x) return nullptr;
    if (class_is_ui(object_class(x))) return x;
    t_object* b = nullptr;
    object_obex_lookup(x, gensym("#B"), &b);
    return b;
}

// With no hook installed this is 0, which alias_set takes as "not reading", so legacy aliases are
// then written normally.
long reading_modernui() { return prefs_hooks()->reading_modernui ? prefs_hooks()->reading_modernui() : 0; }

void each_box(t_object* patcher, void (*fn)(t_object* box, void* arg), void* arg) {
    if (patcher && prefs_hooks()->patcher_eachbox) prefs_hooks()->patcher_eachbox(patcher, fn, arg);
}

// The alias holds no value of its own. The name of the real attribute is kept in the alias's
// "stylealias" attribute, and the read is passed on to that. With an alias of "oldcolor" for
// "color", asking for "oldcolor" returns the atoms of "color".
t_kel_err alias_get(t_object* x, t_attr* a, long* ac, t_atom** av) {
    t_symbol* target = nullptr;
    long n = 0;
    t_atom* v = nullptr;
    if (object_attr_attr_getvalueof(x, a->name, syms().stylealias, &n, &v) == 0 && n >= 1 && v[0].a_type == A_SYM)
        target = v[0].a_w.w_sym;
    // Released before the test so that both outcomes free it. The target is an interned symbol and
    // outlives the atoms it was read from.
    sysmem_freeptr(v);
    if (!target) return KEL_ERR_GENERIC;
    return object_attr_getvalueof(x, target, ac, av);
}
t_kel_err alias_set(t_object* x, t_attr* a, long ac, t_atom* av) {
    t_symbol* target = nullptr;
    long n = 0;
    t_atom* v = nullptr;
    if (object_attr_attr_getvalueof(x, a->name, syms().stylealias, &n, &v) == 0 && n >= 1 && v[0].a_type == A_SYM)
        target = v[0].a_w.w_sym;
    sysmem_freeptr(v);
    if (!target) return KEL_ERR_GENERIC;
    // All three must hold for the write to be dropped: the alias is legacy, a modern UI is being
    // read, and the alias carries the set-legacy-only mark. The drop is reported as success, so
    // the caller cannot tell it from a write.
    if (object_attr_attr_getlong(x, a->name, syms().aliaslegacy) && reading_modernui() > 0 &&
        object_attr_attr_getlong(x, a->name, syms().setlegacyonly))
        return KEL_ERR_NONE;
    return object_attr_setvalueof(x, target, ac, av);
}

void* dumpstyle_method(t_object* x) {
    box_dumpstyle(x);
    return nullptr;
}
void* dumpcolors_method(t_object* x, t_symbol* name) {
    style_dumpcolors(x, name);
    return nullptr;
}
void* attrlookup_method(t_object* x, t_symbol* name) { return object_style_attrlookup(x, name); }
void* jpatcher_attrlookup_method(t_object* x, t_symbol* name) { return jpatcher_style_attrlookup(x, name); }
// The result code travels back inside the pointer-sized return value, and the parent itself
// through the out parameter.
void* getparent_method(t_object* x, t_object* asker, t_object** parent) {
    return (void*)(t_atom_long)object_style_getparent(x, asker, parent);
}
void* jpatcher_getparent_method(t_object* x, t_object* asker, t_object** parent) {
    return (void*)(t_atom_long)jpatcher_style_getparent(x, asker, parent);
}

// Gives null when the attribute's attribute is absent, empty or not a symbol, so a caller cannot
// tell these cases apart.
t_symbol* aa_symbol(t_object* x, t_symbol* name, t_symbol* aa) {
    long n = 0;
    t_atom* v = nullptr;
    t_symbol* s = nullptr;
    if (object_attr_attr_getvalueof(x, name, aa, &n, &v) == 0 && n >= 1 && v[0].a_type == A_SYM) s = v[0].a_w.w_sym;
    sysmem_freeptr(v);
    return s;
}

// Gives an empty string for no atoms or a failed conversion. The text is copied into the string
// before the buffer is released.
std::string atoms_text(long ac, t_atom* av) {
    long len = 0;
    char* text = nullptr;
    std::string out;
    if (ac > 0 && atom_gettext(ac, av, &len, &text, OBEX_UTIL_ATOM_GETTEXT_DEFAULT) == 0 && text) out = text;
    sysmem_freeptr(text);
    return out;
}

} // namespace

// Records the accessor a class had before it became styled, both as a pointer in the attribute's
// own "get" or "set" attribute and in its AttrInfo. It has to run while a->get and a->set still
// hold the class's own functions. Any value of which other than "get" is handled as the setter.
KEL_API void style_override_custom_accessor(t_class* c, const char* name, const char* which) {
    t_attr* a = class_attr_get(c, gensym(name));
    if (!a) return;
    t_symbol* w = gensym(which);
    // The first record wins: once an accessor has been noted, later calls change nothing.
    if (class_attr_attr_get(c, gensym(name), w)) return;
    if (object_method(a, gensym("get_filterset"))) return;
    bool get = std::strcmp(which, "get") == 0;
    method current = get ? a->get : a->set;
    method def = (method)object_method(a, get ? syms().get_default : syms().set_default);
    // Only a truly custom accessor is worth recording. The default one is left out, and so are the
    // style accessors, which are what a second class_attr_setstyle on the same attribute would
    // find here.
    if (!current || current == def || current == ACCESS(object_style_getter) || current == ACCESS(object_style_setter))
        return;
    t_atom p;
    atom_setobj(&p, (void*)current);
    class_attr_addattr_atoms(c, name, which, gensym("pointer"), 0, 1, &p);
    attr_info_update(a, [&](AttrInfo& i) { (get ? i.get : i.set) = current; });
}

// Makes an existing attribute a style attribute by swapping in the style accessors. The attribute
// must already be on the class, otherwise the call does nothing.
KEL_API void class_attr_setstyle(t_class* c, const char* name) {
    t_attr* a = c && name ? class_attr_get(c, gensym(name)) : nullptr;
    if (!a) return;
    // Both calls come before the swap below, since afterwards the class's own accessors could no
    // longer be read from the attribute.
    style_override_custom_accessor(c, name, "get");
    style_override_custom_accessor(c, name, "set");
    a->get = ACCESS(object_style_getter);
    a->set = ACCESS(object_style_setter);
    note_change();   // what boxes of the class read from above was kept as it was
    aa_long(c, name, "paint", "1");
    // A class that has already stated its own save setting keeps it.
    if (!class_attr_attr_get(c, gensym(name), syms().save)) aa_long(c, name, "save", "1");
    // The first style attribute of a class brings "style" and "parentstyle" with it; for later
    // ones the test finds them already there.
    if (!class_attr_get(c, syms().style)) class_addstyleattr(c);
}

KEL_API void class_addstyleattr(t_class* c) {
    if (!c) return;
    class_addattr(c, attribute_new("style", gensym("symbol"), 0, ACCESS(object_style_attr_getnamedstyle),
                                   ACCESS(object_style_attr_setnamedstyle)));
    aa_sym(c, "style", "style", "style");
    aa_long(c, "style", "paint", "1");
    aa_tr(c, "style", "label", "Style");
    aa_tr(c, "style", "category", "Appearance");
    aa_long(c, "style", "save", "1");
    t_atom e;
    atom_setsym(&e, syms().empty);
    class_attr_addattr_atoms(c, "style", "default", gensym("symbol"), 0, 1, &e);
    // No setter is given: the value is worked out from the named style on each read.
    class_addattr(c, attribute_new("parentstyle", gensym("symbol"), 0x302, ACCESS(object_style_attr_getparentstyle),
                                   nullptr));
    aa_tr(c, "parentstyle", "category", "Appearance");
    aa_long(c, "parentstyle", "paint", "1");
    aa_tr(c, "parentstyle", "label", "Parent Style");
    class_addmethod(c, (method)dumpcolors_method, "dumpcolors", A_DEFSYM, 0);
    class_addmethod(c, (method)dumpstyle_method, "dumpstyle", 0);
    // The patcher class gets its own pair of methods under the same two message names, so a sender
    // can use "style_attrlookup" and "style_getparent" without knowing which kind of object it
    // has.
    bool patcher = class_nameget(c) == syms().jpatcher;
    class_addmethod(c, patcher ? (method)jpatcher_attrlookup_method : (method)attrlookup_method, "style_attrlookup",
                    A_CANT, 0);
    class_addmethod(c, patcher ? (method)jpatcher_getparent_method : (method)getparent_method, "style_getparent",
                    A_CANT, 0);
}

// Ties an attribute to the name it goes by in styles. The link is kept in both directions: the
// attribute's info answers object_attr_stylemapname, and a per-class table keyed by style name
// answers object_attr_attrname_forstylemap. Both have to be changed together.
KEL_API void class_attr_stylemap(t_class* c, const char* name, const char* stylename) {
    t_attr* a = c ? class_attr_get(c, gensym(name)) : nullptr;
    if (!a || !stylename) return;
    aa_sym(c, name, "stylemap", stylename);
    t_symbol* sn = gensym(stylename);
    attr_info_update(a, [&](AttrInfo& i) { i.stylemap = sn; });
    auto* tab = (t_hashtab*)class_extra_lookup(c, syms().stylemaptab);
    if (!tab) {
        tab = hashtab_new(0);
        // The table's values are symbols cast to t_object pointers, hence the data flag here and
        // on each store; they must not be handled as objects.
        hashtab_flags(tab, OBJ_FLAG_DATA);
        class_extra_store(c, syms().stylemaptab, tab);
    }
    // The table is kept read-only between registrations, so it is opened for this one store and
    // closed again.
    hashtab_readonly(tab, 0);
    hashtab_storeflags(tab, sn, (t_object*)gensym(name), OBJ_FLAG_DATA);
    hashtab_readonly(tab, 1);
}

KEL_API t_symbol* object_attr_stylemapname(t_object* x, t_symbol* name) {
    t_attr* a = object_attr_get(x, name);
    return a ? attr_info(a).stylemap : nullptr;
}

// A name with no mapping comes back unchanged, as it does for a null object, so the result can be
// used directly as an attribute name.
KEL_API t_symbol* object_attr_attrname_forstylemap(t_object* x, t_symbol* stylename) {
    if (!x) return stylename;
    auto* tab = (t_hashtab*)class_extra_lookup(object_class(x), syms().stylemaptab);
    t_object* v = nullptr;
    if (tab && hashtab_lookup(tab, stylename, &v) == 0 && v) return (t_symbol*)v;
    return stylename;
}

KEL_API void class_attr_style_alias(t_class* c, const char* stylename, const char* name, long legacy) {
    if (!c || !stylename || !name) return;
    class_addattr(c, attribute_new(name, gensym("atom"), 0, ACCESS(alias_get), ACCESS(alias_set)));
    aa_sym(c, name, "stylealias", stylename);
    if (legacy) aa_long(c, name, "aliaslegacy", "1");
}

// The test is by getter address, not by a mark on the attribute. Replacing the getter of a style
// attribute with another function therefore takes it out of every list and dump that asks here.
KEL_API long attribute_isstyleattr(t_attr* a) {
    return a && (a->get == ACCESS(object_style_getter) || a->get == ACCESS(object_attr_getfilldictionary)) ? 1 : 0;
}

KEL_API long object_attr_isstyleattr(t_object* x, t_symbol* name) {
    if (name == syms().style || name == syms().parentstyle) return 0;
    return attribute_isstyleattr(object_attr_get(x, name));
}

// Gathers the names of attributes that have a style getter and also carry a "style" attribute. The
// set is created at the first match, so a class without one stores nothing, and
// object_attr_getstylenames then reports zero names with no error.
KEL_API void class_style_buildnames(t_class* c) {
    if (!c) return;
    long n = 0;
    t_symbol** names = nullptr;
    if (class_attr_getnames(c, &n, &names) != 0) return;
    t_hashtab* set = nullptr;
    for (long i = 0; i < n; ++i) {
        if (names[i] == syms().style || names[i] == syms().parentstyle) continue;
        t_attr* a = class_attr_get(c, names[i]);
        if (!attribute_isstyleattr(a) || !class_attr_attr_get(c, names[i], syms().style)) continue;
        if (!set) {
            set = hashtab_new(0);
            hashtab_flags(set, OBJ_FLAG_DATA);
        }
        hashtab_storeflags(set, names[i], (t_object*)names[i], OBJ_FLAG_DATA);
    }
    sysmem_freeptr(names);
    if (!set) return;
    // Storing a rebuilt set replaces the old one, which is freed first. This is why
    // object_attr_getstylenames calls here under its lock.
    if (auto* old = (t_hashtab*)class_extra_lookup(c, syms().stylenames)) object_free(old);
    class_extra_store(c, syms().stylenames, set);
}

// The names array belongs to the caller, who releases it with sysmem_freeptr. Both outputs are
// cleared first, so an object without style names leaves null and 0 along with a success code.
KEL_API t_kel_err object_attr_getstylenames(t_object* x, long* count, t_symbol*** names) {
    if (!count || !names) return KEL_ERR_NULLPTR;
    *count = 0;
    *names = nullptr;
    if (!x) return KEL_ERR_NONE;
    t_class* c = object_class(x);
    // A class's list is made on its first asking, not as it is registered: start-up
    // registers hundreds of classes and a run asks of a few. Made once under the lock, so
    // that two first askings do not free each other's list.
    auto* set = (t_hashtab*)class_extra_lookup(c, syms().stylenames);
    if (!set) {
        static std::mutex lock;
        std::lock_guard<std::mutex> g(lock);
        set = (t_hashtab*)class_extra_lookup(c, syms().stylenames);
        if (!set) {
            class_style_buildnames(c);
            set = (t_hashtab*)class_extra_lookup(c, syms().stylenames);
        }
    }
    if (!set) return KEL_ERR_NONE;
    hashtab_getkeys(set, count, names);
    // Hash order is arbitrary; sorting gives callers such as style_dump a steady order.
    if (*names)
        std::sort(*names, *names + *count, [](t_symbol* a, t_symbol* b) { return std::strcmp(a->s_name, b->s_name) < 0; });
    return KEL_ERR_NONE;
}

// ---- the named style of an object ----

KEL_API t_kel_err object_style_attr_getnamedstyle(t_object* x, t_attr*, long* ac, t_atom** av) {
    if (!room(ac, av, 1)) return KEL_ERR_OUTOFMEM;
    atom_setsym(*av, named_style(x));
    return KEL_ERR_NONE;
}

// Answers with the parent of the object's named style: for an object using "dark", whose parent is
// "base", this gives "base". An object with no style, or a style with no parent, gives the empty
// symbol.
KEL_API t_kel_err object_style_attr_getparentstyle(t_object* x, t_attr*, long* ac, t_atom** av) {
    if (!room(ac, av, 1)) return KEL_ERR_OUTOFMEM;
    t_symbol* s = named_style(x);
    if (s != syms().empty)
        if (t_style* st = style_lookup(x, s)) s = st->parentstyle ? st->parentstyle : syms().empty;
    atom_setsym(*av, s);
    return KEL_ERR_NONE;
}

// Marks the object's style attributes as inherited so that the named style can supply them. With
// no style, or a name that no style answers to, it returns before touching any flag, so clearing a
// style leaves the flags as they were.
KEL_API void object_updateinherited_forstyle(t_object* x) {
    t_symbol* s = named_style(x);
    if (s == syms().empty || !style_lookup(x, s)) return;
    long n = 0;
    t_symbol** names = nullptr;
    object_attr_getstylenames(x, &n, &names);
    if (!names) {
        // Classes outside the box name space list no style names: take every style attribute.
        long na = 0;
        t_symbol** all = nullptr;
        if (class_attr_getnames(object_class(x), &na, &all) == 0) {
            for (long i = 0; i < na; ++i)
                if (object_attr_isstyleattr(x, all[i])) object_attr_setinherited(x, all[i], 1, 1);
            sysmem_freeptr(all);
        }
        return;
    }
    for (long i = 0; i < n; ++i) object_attr_setinherited(x, names[i], 1, 1);
    sysmem_freeptr(names);
}

KEL_API t_kel_err object_style_attr_setnamedstyle(t_object* x, t_attr*, long ac, t_atom* av) {
    // Missing atoms or a first atom that is not a symbol count as the empty name, which clears the
    // style.
    t_symbol* P = ac >= 1 && av && av[0].a_type == A_SYM ? av[0].a_w.w_sym : syms().empty;
    // Only clearing an already clear object is skipped. Setting the same non-empty name again runs
    // all the steps below, marking the attributes inherited once more.
    if (P == syms().empty && named_style(x) == syms().empty) return KEL_ERR_NONE;
    const t_prefs_hooks* h = prefs_hooks();
    // A box keeps its lines of text across the new style's font: measured now, refitted after.
    t_object* box = box_of(x);
    if (box && h->box_fontchange) h->box_fontchange(box, 0);
    bool patcher = object_classname(x) == syms().jpatcher;
    // A patcher keeps the name in its own record at the offset the hook supplies. Other objects,
    // and a patcher when that offset is 0, keep it in the obex.
    if (patcher && h->patcher_namedstyle_at) *record_field<t_symbol*>(x, h->patcher_namedstyle_at) = P;
    else object_obex_storesym(x, syms().style, P);
    kelstyle::note_named_style(x, P);
    // This takes the name from named_style rather than as an argument, so it has to follow the
    // storing of P.
    object_updateinherited_forstyle(x);
    // The "style" attribute itself is the object's own choice and is marked as not inherited.
    object_attr_setinherited(x, syms().style, 0, 1);
    if (box) {
        // Cleared or not found, the fonts come from the patcher again.
        if (h->box_restyle) h->box_restyle(box, nullptr);
        if (h->box_fontchange) h->box_fontchange(box, 1);
        if (h->box_redraw) h->box_redraw(box);
    }
    // Boxes inside a patcher may take values from its style, so each is restyled and redrawn, and
    // then the cords. The hooks are fetched again inside the callback because a lambda passed as a
    // plain function pointer cannot capture h.
    if (patcher) {
        each_box(x, [](t_object* b, void*) {
            if (prefs_hooks()->box_restyle) prefs_hooks()->box_restyle(b, nullptr);
            if (prefs_hooks()->box_redraw) prefs_hooks()->box_redraw(b);
        }, nullptr);
        if (h->patcher_cords_restyle) h->patcher_cords_restyle(x);
    }
    return KEL_ERR_NONE;
}

KEL_API void object_attr_style_process(t_object* x, t_dictionary* d) {
    // The entry first: most dictionaries name no style, and the look-up of the attribute costs more.
    if (!x || !d || !dictionary_hasentry(d, syms().style) || !object_attr_get(x, syms().style)) return;
    long ac = 0;
    t_atom* av = nullptr;
    // Goes through the attribute's setter, so a style read from a dictionary gets the same
    // restyling and flag changes as one set by hand.
    if (dictionary_copyatoms(d, syms().style, &ac, &av) == 0) object_attr_setvalueof(x, syms().style, ac, av);
    sysmem_freeptr(av);
}

// Tells who supplies an attribute's value: the object itself when it holds its own, otherwise its
// named style. Null means neither, either because no style is named or found, or because a held
// name is not an attribute of the object.
KEL_API t_object* object_style_attrlookup(t_object* x, t_symbol* name) {
    if (inheritab_getflags(x, name) & STYLE_FLAG_HELD) return object_attr_get(x, name) ? x : nullptr;
    t_symbol* s = named_style(x);
    return s == syms().empty ? nullptr : (t_object*)style_lookup(x, s);
}

KEL_API t_object* jpatcher_style_attrlookup(t_object* x, t_symbol* name) { return object_style_attrlookup(x, name); }

// ---- dumps ----

KEL_API void box_dumpstyle(t_object* x) {
    t_symbol* s = named_style(x);
    if (t_style* st = s != syms().empty ? style_lookup(x, s) : nullptr) style_dump((t_object*)st);
}

// Takes either a style or an ordinary object. The heading and the way values are read differ,
// while the list of attributes and the "<inherited>" test are shared.
KEL_API void style_dump(t_object* x) {
    if (!x) return;
    bool is_style = style_isstyle(x);
    if (is_style) {
        t_style* s = (t_style*)x;
        post("style object %s:\n", s->name->s_name);
        if (s->parentstyle && s->parentstyle != syms().empty) post(" parent style %s\n", s->parentstyle->s_name);
    } else {
        t_symbol* s = named_style(x);
        if (s != syms().empty) {
            post("%s (style %s):\n", object_classname(x)->s_name, s->s_name);
            t_symbol* parent = object_attr_getsym(x, syms().parentstyle);
            if (parent && parent != syms().empty) post(" parent style %s\n", parent->s_name);
        } else {
            post("%s (no style in use):\n", object_classname(x)->s_name);
        }
    }
    long n = 0;
    t_symbol** names = nullptr;
    std::vector<t_symbol*> list;
    if (object_attr_getstylenames(x, &n, &names) == 0 && names) list.assign(names, names + n);
    sysmem_freeptr(names);
    // With no list from the class, every attribute with a style getter is taken instead. This is
    // wider than the class list, which also asks for a "style" attribute on each, and it needs its
    // own sort.
    if (list.empty()) {
        long na = 0;
        t_symbol** all = nullptr;
        if (class_attr_getnames(object_class(x), &na, &all) == 0) {
            for (long i = 0; i < na; ++i)
                if (attribute_isstyleattr(object_attr_get(x, all[i])) && all[i] != syms().style &&
                    all[i] != syms().parentstyle)
                    list.push_back(all[i]);
            sysmem_freeptr(all);
        }
        std::sort(list.begin(), list.end(), [](t_symbol* a, t_symbol* b) { return std::strcmp(a->s_name, b->s_name) < 0; });
    }
    for (t_symbol* a : list) {
        if (!(inheritab_getflags(x, a) & STYLE_FLAG_HELD)) {
            post(" %s: <inherited>\n", a->s_name);
            continue;
        }
        // A style keeps each value as a dictionary under the attribute's name, so it is dumped as
        // a dictionary rather than read through the attribute getter.
        if (is_style) {
            post("%s: style value:\n", a->s_name);
            t_object* per = nullptr;
            if (dictionary_getdictionary(((t_style*)x)->values, a, &per) == 0 && per)
                dictionary_dump((t_dictionary*)per, 1, 1);
            continue;
        }
        long ac = 0;
        t_atom* av = nullptr;
        if (object_attr_getvalueof(x, a, &ac, &av) == 0 && ac > 0)
            post(" %s: %s\n", a->s_name, atoms_text(ac, av).c_str());
        else
            post(" %s: <undefined>\n", a->s_name);
        // Reached after both branches, so the atoms are released even when the read gave no
        // values.
        sysmem_freeptr(av);
    }
}

// Writes two comma-separated lines for a box: the class name with its colour attribute names, then
// the class name with their labels. A class "slider" with one such attribute "color", labelled
// "Color", gives "slider,color" and "slider,Color".
KEL_API void jpatcher_dumpboxcolor_cb(t_jbox* b, t_filehandle* fh) {
    auto emit = [&](const std::string& line) {
        if (fh) {
            // Lines for a file need their own newline; those for the console are posted without
            // one.
            std::string l = line + "\n";
            t_atom_long n = (t_atom_long)l.size();
            sysfile_write(fh, &n, l.data());
        } else {
            post("%s", line.c_str());
        }
    };
    t_object* o = prefs_hooks()->box_object ? prefs_hooks()->box_object((t_object*)b) : nullptr;
    // Without the hook, or when it gives no object, the box itself is examined.
    if (!o) o = (t_object*)b;
    long na = 0;
    t_symbol** all = nullptr;
    if (class_attr_getnames(object_class(o), &na, &all) != 0) return;
    std::vector<t_symbol*> names(all, all + na);
    sysmem_freeptr(all);
    std::sort(names.begin(), names.end(), [](t_symbol* a, t_symbol* c) { return std::strcmp(a->s_name, c->s_name) < 0; });
    std::string line1 = object_classname(o)->s_name, line2 = line1;
    for (t_symbol* n : names) {
        // Only attributes whose "style" attribute is exactly "rgba" count as colours here.
        if (aa_symbol(o, n, syms().style) != gensym("rgba")) continue;
        t_symbol* label = aa_symbol(o, n, gensym("label"));
        line1 += "," + std::string(n->s_name);
        // A missing label still adds its comma, so the columns of both lines stay matched.
        line2 += "," + std::string(label ? label->s_name : "");
    }
    emit(line1);
    emit(line2);
}

// Dumps the colours of all boxes in the patcher that the object belongs to, one pair of lines per
// box, so several boxes of one class repeat theirs.
KEL_API void style_dumpcolors(t_object* box, t_symbol* filename) {
    t_object* patcher = nullptr;
    object_obex_lookup(box, syms().pound_P, &patcher);
    // An object with no patcher entry of its own is traced through its box.
    if (!patcher) patcher = kelstyle::box_patcher(box_of(box));
    if (!patcher) return;
    t_filehandle* fh = nullptr;
    if (filename && filename != syms().empty) {
        short path = path_getdefault();
        // If the file cannot be created, fh goes back to null and the dump falls through to the
        // console, just as when no name is given.
        if (path_createsysfile(filename->s_name, path, KEL_FOURCC_S("TEXT"), &fh) != 0) fh = nullptr;
    }
    // The file handle travels as the callback's untyped argument; null is valid and selects the
    // console. The file is closed only after the last box has been written.
    each_box(patcher, [](t_object* b, void* fh) { jpatcher_dumpboxcolor_cb((t_jbox*)b, (t_filehandle*)fh); }, fh);
    if (fh) sysfile_close(fh);
}
