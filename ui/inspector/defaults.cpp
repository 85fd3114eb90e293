// Named object defaults: a class-wide default value per attribute that new objects take
// and that existing objects still holding the old default follow; their files (the
// changed defaults, skins and definition files) and the patcher defaults for externals.
#include "ui/inspector/kel_inspector.h"
#include "ui/inspector/inspector_impl.h"
#include "prefs/kel_translation.h"

#include "data/atomarray.h"
#include "data/dictionary.h"
#include "data/hashtab.h"
#include "data/json.h"
#include "data/kel_data_hooks.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/attr_internal.h"
#include "kernel/kel_hooks.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_prefs.h"
#include "prefs/prefs_impl.h"
#include "ui/widgets/interface/kel_ui_hooks.h"
#include "ui/widgets/interface/kel_interface.h"
#include "kernel/kel_filewrite.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

extern "C" {
// The text dialog lives with the toolkit; without it "saveskin" asks nobody.
__attribute__((weak)) long jdialog_showtext(const char* prompt, const char* text, long unused, char** out);
}

namespace {

using kelinsp::same_atoms;
using kelinsp::Value;

t_symbol* sym(const char* s) { return gensym(s); }

using Atoms = std::vector<t_atom>;

// One recorded change inside an update transaction: the value before the transaction
// and the latest one.
struct Pending {
    t_symbol* attrname;
    t_symbol* classname;
    t_symbol* name;
    Atoms before, after;
};

struct Impl {
    // class name -> attribute name -> the defaults attribute (owned by the object's attribute table)
    std::unordered_map<t_symbol*, std::unordered_map<t_symbol*, t_attr*>> classes;
    // class name -> ordered records, while a transaction is open
    std::unordered_map<t_symbol*, std::map<t_symbol*, Pending>> updates;
    bool has_updates = false;
};

struct t_defaults {
    t_object ob;
    Impl* impl;
    t_atom_long intransaction;
};

t_class* s_defaults_class = nullptr;
t_defaults* s_defaults_instance = nullptr;
bool s_defaults_dirty = false;
t_dictionary* s_filedict = nullptr;
std::vector<short> s_defaultdefinition_paths;
short s_defaultsettings_path = 0;
bool s_settings_looked = false;

t_defaults* D(t_object* x) {
    return x && s_defaults_class && object_class(x) == s_defaults_class ? (t_defaults*)x : nullptr;
}

Atoms copy(long ac, const t_atom* av) { return av && ac > 0 ? Atoms(av, av + ac) : Atoms(); }

void read_attr(t_object* x, t_symbol* name, Value& v) { v.ok = object_attr_getvalueof(x, name, &v.ac, &v.av) == KEL_ERR_NONE; }
void read_aa(t_object* x, t_symbol* name, t_symbol* aa, Value& v) {
    v.ok = object_attr_attr_getvalueof(x, name, aa, &v.ac, &v.av) == KEL_ERR_NONE && v.ac > 0;
}

// An attribute-attribute of the defaults object's attribute `name`, made or replaced.
void set_aa(t_object* x, t_symbol* name, const char* aa, const char* type, long ac, t_atom* av) {
    if (object_attr_attr_get(x, name, sym(aa))) object_attr_attr_setvalueof(x, name, sym(aa), ac, av);
    else object_attr_addattr_atoms(x, name->s_name, aa, sym(type), 0, ac, av);
}
void set_aa_sym(t_object* x, t_symbol* name, const char* aa, t_symbol* v) {
    t_atom a;
    atom_setsym(&a, v ? v : sym(""));
    set_aa(x, name, aa, "symbol", 1, &a);
}
t_symbol* aa_sym(t_object* x, t_symbol* name, const char* aa) {
    Value v;
    read_aa(x, name, sym(aa), v);
    return v.ok && atom_gettype(v.av) == A_SYM ? atom_getsym(v.av) : sym("");
}

t_symbol* class_category(t_symbol* classname) { return classname == sym("jpatcher") ? sym("Patcher") : classname; }

// A default held as a list object (an atom array answering "getatoms", "setatoms",
// "copyatoms" and "getsize"), or null.
t_object* list_of(long ac, const t_atom* av) {
    if (ac != 1 || !av || atom_gettype(av) != A_OBJ) return nullptr;
    auto* o = (t_object*)atom_getobj(av);
    return o && zgetfn(o, gensym("getatoms")) && zgetfn(o, gensym("setatoms")) ? o : nullptr;
}

// The default's atoms as a new copy (a list object's atoms too).
bool value_atoms(t_object* x, t_symbol* name, Value& v) {
    read_aa(x, name, sym("value"), v);
    if (!v.ok) return false;
    if (t_object* list = list_of(v.ac, v.av)) {
        long n = 0;
        t_atom* atoms = nullptr;
        object_method(list, gensym("copyatoms"), &n, &atoms);
        sysmem_freeptr(v.av);
        v.ac = n;
        v.av = atoms;
    }
    return v.ok;
}

t_kel_err default_get(t_object* x, t_attr* a, long* ac, t_atom** av) {
    Value v;
    if (!value_atoms(x, a->name, v)) return KEL_ERR_GENERIC;
    char alloc = 0;
    if (atom_alloc_array(v.ac, ac, av, &alloc) != KEL_ERR_NONE) return KEL_ERR_OUTOFMEM;
    if (v.ac) std::memcpy(*av, v.av, sizeof(t_atom) * size_t(v.ac));
    *ac = v.ac;
    return KEL_ERR_NONE;
}

void record_change(t_defaults* d, const t_defaults_change& c) {
    auto& byattr = d->impl->updates[c.classname];
    auto it = byattr.find(c.attrname);
    if (it == byattr.end())
        byattr.emplace(c.attrname, Pending{c.attrname, c.classname, c.name, copy(long(c.oldcount), c.oldatoms),
                                           copy(long(c.newcount), c.newatoms)});
    else
        it->second.after = copy(long(c.newcount), c.newatoms);
}

t_kel_err default_set(t_object* x, t_attr* a, long ac, t_atom* av) {
    t_defaults* d = D(x);
    Value old;
    read_aa(x, a->name, sym("value"), old);
    if (!d || !old.ok) return KEL_ERR_NONE;
    t_object* list = list_of(old.ac, old.av);
    long oc = old.ac;
    t_atom* ov = old.av;
    if (list) object_method(list, gensym("getatoms"), &oc, &ov);
    t_defaults_change c{x, oc, ov, aa_sym(x, a->name, "attrname"), aa_sym(x, a->name, "classname"), ac, av, a->name};
    if (d->intransaction) record_change(d, c);
    else object_notify(x, sym("defaultvaluechanged"), &c);
    if (list) object_method(list, gensym("setatoms"), ac, av);
    else set_aa(x, a->name, "value", "atom", ac, av);
    if (d == s_defaults_instance) s_defaults_dirty = true;
    return KEL_ERR_NONE;
}

void defaults_free(t_defaults* x) {
    delete x->impl;
    x->impl = nullptr;
    object_unregister(x);
}

// The inspector's questions, answered for a window over the defaults.
void* m_command_enable(t_defaults*, t_symbol*, t_symbol*) { return (void*)1; }
void m_notify(t_defaults*, t_symbol*, t_symbol*, void*, void*) {}
// As every client of the single inspector: a symbol hook answers its symbol, the rectangle
// hook fills the rectangle it is given.
void* m_title(t_defaults*) { return gensym_tr("Object Defaults"); }
void* m_rect(t_defaults*, t_rect* r) {
    if (r) r->width = 500, r->height = 400;
    return nullptr;
}
void* m_clueclass(t_defaults*) { return sym("defaults"); }
void* m_toolbarid(t_defaults*) { return sym("defaultswindow"); }
void m_customize(t_defaults*, t_object* inspector) { if (inspector) object_attr_setlong(inspector, sym("name_width"), 240); }
void* m_commontabname(t_defaults*) { return sym("Patcher"); }
// The common tab of the defaults window: the rows of the "Patcher" category.
long patcher_category_filter(t_jinspector*, t_attreditor* e) { return e && attreditor_category(e) == sym("Patcher") ? 1 : 0; }
void* m_commontabfilter(t_defaults*) { return (void*)patcher_category_filter; }
void m_color(t_defaults*, double* r, double* g, double* b, double* a) {
    if (r) *r = 0.9;
    if (g) *g = 0.9;
    if (b) *b = 0.9;
    if (a) *a = 1.0;
}
void m_tabheight(t_defaults*, double* h) { if (h) *h = 30; }
void m_tabextras(t_defaults*, const char** out) { if (out) *out = "@scrollmode 1 @tabcolor 0.9 0.9 0.9 1."; }

void dumpclass(t_defaults* x, t_symbol* s, long ac, t_atom* av);
void loadskin(t_defaults* x, t_symbol* s, long ac, t_atom* av);
void saveskin(t_defaults* x, t_symbol* s, long ac, t_atom* av);
void defaultdefaults(t_defaults* x, t_symbol* s, long ac, t_atom* av);
void initnameddefault(t_defaults* x, t_symbol* classname, t_symbol* attrname);
t_dictionary* createoverriddenprototype(t_defaults* x, t_symbol* classname);

void* defaults_new(void) {
    auto* x = (t_defaults*)object_alloc(s_defaults_class);
    if (!x) return nullptr;
    x->impl = new Impl();
    object_register(sym("nobox"), symbol_unique(), x);
    return x;
}

void register_class() {
    if (s_defaults_class) return;
    t_class* c = class_new("defaults", (method)defaults_new, (method)defaults_free, sizeof(t_defaults), nullptr, 0);
    class_addmethod(c, (method)dumpclass, "dumpclass", A_GIMME, 0);
    class_addmethod(c, (method)loadskin, "loadskin", A_GIMME, 0);
    class_addmethod(c, (method)saveskin, "saveskin", A_GIMME, 0);
    class_addmethod(c, (method)defaultdefaults, "defaultdefaults", A_GIMME, 0);
    class_addmethod(c, (method)m_command_enable, "command_enable", A_CANT, 0);
    class_addmethod(c, (method)m_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)initnameddefault, "initnameddefault", A_CANT, 0);
    class_addmethod(c, (method)createoverriddenprototype, "createoverriddenprototype", A_CANT, 0);
    class_addmethod(c, (method)m_title, "inspector_title", A_CANT, 0);
    class_addmethod(c, (method)m_rect, "inspector_rect", A_CANT, 0);
    class_addmethod(c, (method)m_clueclass, "inspector_clueclass", A_CANT, 0);
    class_addmethod(c, (method)m_toolbarid, "inspector_toolbarid", A_CANT, 0);
    class_addmethod(c, (method)m_customize, "inspector_customize", A_CANT, 0);
    class_addmethod(c, (method)m_commontabname, "inspector_getcommontabname", A_CANT, 0);
    class_addmethod(c, (method)m_commontabfilter, "inspector_getcommontabfiltermethod", A_CANT, 0);
    class_addmethod(c, (method)m_color, "inspector_color", A_CANT, 0);
    class_addmethod(c, (method)m_tabheight, "inspector_tabheight", A_CANT, 0);
    class_addmethod(c, (method)m_tabextras, "inspector_tabextras", A_CANT, 0);
    class_register(sym("nobox"), c);
    s_defaults_class = c;
}

// ---- definitions ----

t_attr* defaults_define(t_symbol* classname, t_symbol* attrname, t_symbol* label, t_symbol* style, t_symbol* category,
               long enumc, t_atom* enumv, long vc, t_atom* vv, t_object* owner) {
    t_symbol* name = defaults_sym(classname, attrname);
    t_attr* a = attribute_new(name->s_name, sym("atom"), 0, (method)default_get, (method)default_set);
    if (!a || object_addattr(owner, a) != KEL_ERR_NONE) return nullptr;
    t_atom zero;
    atom_setlong(&zero, 0);
    if (vc <= 0 || !vv) {
        vc = 1;
        vv = &zero;
    }
    t_atom own;
    if (t_object* list = list_of(vc, vv)) {
        // The definition owns a copy of a list object.
        long n = 0;
        t_atom* atoms = nullptr;
        object_method(list, gensym("copyatoms"), &n, &atoms);
        atom_setobj(&own, atomarray_new_adopt(n, atoms));
        vv = &own;
    }
    set_aa(owner, name, "value", "atom", vc, vv);
    set_aa_sym(owner, name, "label", label);
    set_aa_sym(owner, name, "style", style);
    set_aa_sym(owner, name, "classname", classname);
    set_aa_sym(owner, name, "attrname", attrname);
    if (enumc > 0 && enumv) set_aa(owner, name, "enumvals", "atom", enumc, enumv);
    if (!category || category == sym("")) category = class_category(classname);
    set_aa_sym(owner, name, "category", category);
    if (category == sym("Patcher")) {
        t_atom one;
        atom_setlong(&one, 1);
        set_aa(owner, name, "category_first", "long", 1, &one);
    }
    // Every default is read back from the changed-defaults file and written to it.
    t_atom one;
    atom_setlong(&one, 1);
    set_aa(owner, name, "save", "long", 1, &one);
    // The factory value, which restoring and saving compare against.
    if (t_dictionary* proto = dictionary_prototypefromclass(s_defaults_class))
        if (!dictionary_hasentry(proto, name)) {
            if (t_object* list = list_of(vc, vv)) {
                long n = 0;
                t_atom* atoms = nullptr;
                object_method(list, gensym("copyatoms"), &n, &atoms);
                dictionary_appendatomarray(proto, name, (t_object*)atomarray_new_adopt(n, atoms));
            } else {
                dictionary_appendatoms(proto, name, vc, vv);
            }
        }
    return a;
}

void defaults_class_addattr(t_defaults* x, t_symbol* classname, t_attr* a) {
    x->impl->classes[classname][aa_sym((t_object*)x, a->name, "attrname")] = a;
}

t_attr* defaults_fromclass(t_class* c, t_symbol* attrname) {
    t_attr* ca = class_attr_get(c, attrname);
    if (ca && object_attr_getlong(ca, sym("nodefaultname"))) return nullptr;
    t_symbol* classname = class_nameget(c);
    t_symbol *label = sym(""), *style = sym("");
    Value en;
    if (ca) {
        if (t_symbol* l = object_attr_getsym(ca, sym("label"))) label = l;
        if (t_symbol* s = object_attr_getsym(ca, sym("style"))) style = s;
        read_attr((t_object*)ca, sym("enumvals"), en);
    }
    long vc = 0;
    t_atom* vv = nullptr;
    if (t_dictionary* proto = dictionary_prototypefromclass(c)) dictionary_getatoms(proto, attrname, &vc, &vv);
    return defaults_define(classname, attrname, label, style, class_category(classname), en.ok ? en.ac : 0, en.av, vc, vv,
                  (t_object*)s_defaults_instance);
}

void defaults_update(t_defaults* x, t_symbol* classname, t_symbol* attrname, t_class* c) {
    t_attr* ca = class_attr_get(c, attrname);
    t_attr* a = defaults_class_attr_get((t_object*)x, classname, attrname);
    if (!ca || !a) return;
    t_object* o = (t_object*)x;
    if (aa_sym(o, a->name, "label") == sym("")) {
        char buf[256];
        t_symbol* cl = object_attr_getsym(ca, sym("label"));
        std::snprintf(buf, sizeof buf, "%s (%s)", cl ? cl->s_name : "", classname->s_name);
        set_aa_sym(o, a->name, "label", sym(buf));
    }
    if (t_symbol* s = object_attr_getsym(ca, sym("style")); s && s != sym("")) set_aa_sym(o, a->name, "style", s);
    set_aa_sym(o, a->name, "category", class_category(classname));
    long pc = 0;
    t_atom* pv = nullptr;
    t_dictionary* proto = dictionary_prototypefromclass(c);
    if (!proto || dictionary_getatoms(proto, attrname, &pc, &pv) != KEL_ERR_NONE || pc < 1) return;
    // Sizes: a list object counts its elements, any other value 1.
    Value cur;
    read_aa(o, a->name, sym("value"), cur);
    auto size_of = [](long ac, t_atom* av) {
        t_object* l = list_of(ac, av);
        return l ? (long)(t_atom_long)object_method(l, gensym("getsize")) : 1L;
    };
    if (!cur.ok || size_of(cur.ac, cur.av) != size_of(pc, pv)) set_aa(o, a->name, "value", "atom", pc, pv);
}

// The defaults object that applies to x: its own, its patcher's, else the global one;
// a carried one without a definition for the pair gives way to the global one.
t_attr* applying(t_object* x, t_symbol* attrname, t_object** owner) {
    t_object* global = defaults_getinstance();
    t_symbol* classname = object_classname(x);
    t_object* carried = nullptr;
    if (object_obex_lookup(x, sym("defaults"), &carried) != 0 || !D(carried)) {
        carried = nullptr;
        t_object* p = nullptr;
        if (object_obex_lookup(x, sym("#P"), &p) == 0 && p && object_obex_lookup(p, sym("defaults"), &carried) != 0)
            carried = nullptr;
        if (!D(carried)) carried = nullptr;
    }
    if (carried)
        if (t_attr* a = defaults_class_attr_get(carried, classname, attrname)) {
            *owner = carried;
            return a;
        }
    *owner = global;
    return defaults_class_attr_get(global, classname, attrname);
}

// ---- files ----

bool plain_name(t_symbol* s, const char* what) {
    if (s && path_namesafe(s->s_name) && !std::strstr(s->s_name, "..")) return true;
    error("defaults: %s name \"%s\" is not a plain file name", what, s ? s->s_name : "");
    return false;
}

short settings_path() {
    if (!s_settings_looked) {
        s_settings_looked = true;
        short p = 0;
        if (path_sysnameinpath("default-settings", &p) == 0) s_defaultsettings_path = p;
    }
    return s_defaultsettings_path;
}

void read_definitions(t_dictionary* d) {
    t_object* arr = nullptr;
    if (dictionary_getatomarray(d, sym("definitions"), &arr) != KEL_ERR_NONE || !arr) return;
    long n = 0;
    t_atom* entries = nullptr;
    atomarray_getatoms((t_atomarray*)arr, &n, &entries);
    for (long i = 0; i < n; ++i) {
        if (atom_gettype(entries + i) != A_OBJ || !object_isdictionary(atom_getobj(entries + i))) continue;
        auto* e = (t_dictionary*)atom_getobj(entries + i);
        t_symbol *cls = nullptr, *attr = nullptr, *style = sym(""), *label = sym("");
        if (dictionary_getsym(e, sym("class"), &cls) != KEL_ERR_NONE || dictionary_getsym(e, sym("attr"), &attr) != KEL_ERR_NONE ||
            !cls || !attr)
            continue;
        dictionary_getdefsym(e, sym("style"), &style, sym(""));
        dictionary_getdefsym(e, sym("label"), &label, sym(""));
        long vc = 0, ec = 0;
        t_atom *vv = nullptr, *ev = nullptr;
        dictionary_getatoms(e, sym("default"), &vc, &vv);
        dictionary_getatoms(e, sym("enumvals"), &ec, &ev);
        if (defaults_class_attr_get((t_object*)s_defaults_instance, cls, attr)) continue;
        if (t_attr* a = defaults_define(cls, attr, label, style, class_category(cls), ec, ev, vc, vv, (t_object*)s_defaults_instance))
            defaults_class_addattr(s_defaults_instance, cls, a);
    }
}

bool is_definition_file(const char* name, t_fourcc type) {
    size_t n = std::strlen(name);
    auto ends = [&](const char* ext) { size_t e = std::strlen(ext); return n > e && std::strcmp(name + n - e, ext) == 0; };
    return type == KEL_FOURCC('J', 'S', 'O', 'N') || ends(".keldefines") || ends(".json");
}

void read_definition_folders() {
    s_defaultdefinition_paths.clear();
    // The search path's own folder, looked for once: the packages' list takes it as its first.
    short own = 0;
    if (path_sysnameinpath("default-definitions", &own) != 0) own = 0;
    if (t_linklist* l = ui_package_folders("default-definitions", own)) {
        for (long i = 0, n = (long)linklist_getsize(l); i < n; ++i)
            s_defaultdefinition_paths.push_back((short)(intptr_t)linklist_getindex(l, i));
        object_free(l);
    }
    // Without the package records (a run without packages) the search path's own folder counts.
    if (own &&
        std::find(s_defaultdefinition_paths.begin(), s_defaultdefinition_paths.end(), own) == s_defaultdefinition_paths.end())
        s_defaultdefinition_paths.insert(s_defaultdefinition_paths.begin(), own);
    for (short path : s_defaultdefinition_paths) {
        t_folderstate* f = path_openfolder(path);
        if (!f) continue;
        char name[MAX_FILENAME_CHARS];
        t_fourcc type = 0;
        while (path_foldernextfile(f, &type, name, 0)) {
            if (!is_definition_file(name, type)) continue;
            t_dictionary* d = nullptr;
            if (dictionary_read(name, path, &d) == KEL_ERR_NONE && d) read_definitions(d);
            if (d) object_free(d);
        }
        path_closefolder(f);
    }
}

void dumpclass(t_defaults*, t_symbol*, long ac, t_atom* av) {
    t_symbol* classname = ac > 0 ? atom_getsym(av) : sym("");
    t_symbol* ns = ac > 1 ? atom_getsym(av + 1) : sym("");
    if (ns == sym("")) ns = sym("box");
    t_class* c = class_findbyname(ns, classname);
    if (!c) {
        error("defaults dump: unknown class %s", classname->s_name);
        return;
    }
    if (s_defaultdefinition_paths.empty()) read_definition_folders();
    if (s_defaultdefinition_paths.empty()) {
        error("defaults dump: no default-definitions folder");
        return;
    }
    if (!plain_name(classname, "class")) return;
    long n = 0;
    t_symbol** names = nullptr;
    class_attr_getnames(c, &n, &names);
    t_atomarray* arr = atomarray_new(0, nullptr);
    // The entries' dictionaries go with the array.
    atomarray_flags(arr, ATOMARRAY_FLAG_FREECHILDREN);
    for (long i = 0; i < n; ++i) {
        long dc = 0;
        t_atom* dv = nullptr;
        if (class_attr_attr_getvalueof(c, names[i], sym("defaultname"), &dc, &dv) != KEL_ERR_NONE || dc < 1) {
            if (dv) sysmem_freeptr(dv);
            continue;
        }
        t_dictionary* e = dictionary_new();
        dictionary_appendatoms(e, sym("default"), dc, dv);
        sysmem_freeptr(dv);
        dictionary_appendsym(e, sym("class"), classname);
        dictionary_appendsym(e, sym("attr"), names[i]);
        t_attr* ca = class_attr_get(c, names[i]);
        for (const char* key : {"label", "style"})
            if (t_symbol* v = ca && object_attr_get(ca, sym(key)) ? object_attr_getsym(ca, sym(key)) : nullptr; v && v != sym(""))
                dictionary_appendsym(e, sym(key), v);
        Value en;
        if (ca) read_attr((t_object*)ca, sym("enumvals"), en);
        if (en.ok && en.ac > 0) dictionary_appendatoms(e, sym("enumvals"), en.ac, en.av);
        t_atom a;
        atom_setobj(&a, e);
        atomarray_appendatom(arr, &a);
    }
    if (names) sysmem_freeptr(names);
    if (atomarray_getsize(arr) == 0) {
        object_free(arr);
        return;
    }
    t_dictionary* d = dictionary_new();
    dictionary_appendatomarray(d, sym("definitions"), (t_object*)arr);
    t_jsonwriter* w = jsonwriter_new();
    t_handle h = nullptr;
    char filename[512];
    std::snprintf(filename, sizeof filename, "%s.keldefines", classname->s_name);
    if (w && jsonwriter_writedictionary(w, d) == KEL_ERR_NONE && jsonwriter_getoutput(w, &h) == KEL_ERR_NONE && h) {
        long err = kelprefs::write_file_atomic(s_defaultdefinition_paths.front(), filename, *h, (long)std::strlen(*h));
        if (err) error("error writing %s: %s", filename, kel_errorwords(err));
    }
    if (w) object_free(w);
    object_free(d);
}

void loadskin(t_defaults* x, t_symbol*, long ac, t_atom* av) {
    t_symbol* name = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : nullptr;
    short path = settings_path();
    if (!name || !path || !plain_name(name, "skin")) return;
    char filename[512];
    std::snprintf(filename, sizeof filename, "%s.keldefaults", name->s_name);
    t_dictionary* d = nullptr;
    preferences_restore((t_object*)x, filename, sym("defaults"), path, &d, nullptr);
    if (d) object_free(d);
}

void saveskin(t_defaults* x, t_symbol*, long ac, t_atom* av) {
    short path = settings_path();
    if (!path) return;
    char* text = nullptr;
    t_symbol* name = nullptr;
    // A name given with the message (tests, scripts) is used without asking.
    if (ac > 0 && atom_gettype(av) == A_SYM) name = atom_getsym(av);
    else if (jdialog_showtext && jdialog_showtext("Settings Filename", "untitled", 0, &text) != 0 && text && *text)
        name = sym(text);
    if (text) sysmem_freeptr(text);
    if (!name || !plain_name(name, "skin")) return;
    char filename[512];
    std::snprintf(filename, sizeof filename, "%s.keldefaults", name->s_name);
    preferences_savefile((t_object*)x, sym("defaults"), filename, path, 1);
    jmenu_command_invalidate(sym("loadskin"), nullptr, (t_object*)x);
}

void defaultdefaults(t_defaults* x, t_symbol*, long, t_atom*) {
    t_dictionary* proto = dictionary_prototypefromclass(s_defaults_class);
    long n = 0;
    t_symbol** names = nullptr;
    if (!proto || object_attr_getnames(x, &n, &names) != KEL_ERR_NONE) return;
    for (long i = 0; i < n; ++i) {
        long pc = 0;
        t_atom* pv = nullptr;
        if (dictionary_getatoms(proto, names[i], &pc, &pv) == KEL_ERR_NONE && pc > 0) {
            Atoms keep = copy(pc, pv);
            object_attr_setvalueof(x, names[i], pc, keep.data());
        }
    }
    if (names) sysmem_freeptr(names);
}

void initnameddefault(t_defaults* x, t_symbol* classname, t_symbol* attrname) {
    t_object* global = defaults_getinstance();
    if (!x || (t_object*)x == global || defaults_class_attr_get((t_object*)x, classname, attrname)) return;
    t_attr* g = defaults_class_attr_get(global, classname, attrname);
    if (!g) return;
    Value v, en;
    read_aa(global, g->name, sym("value"), v);
    read_aa(global, g->name, sym("enumvals"), en);
    if (t_attr* a = defaults_define(classname, attrname, aa_sym(global, g->name, "label"), aa_sym(global, g->name, "style"),
                           aa_sym(global, g->name, "category"), en.ok ? en.ac : 0, en.av, v.ok ? v.ac : 0, v.av,
                           (t_object*)x))
        defaults_class_addattr(x, classname, a);
}

t_dictionary* createoverriddenprototype(t_defaults* x, t_symbol* classname) {
    t_class* c = class_findbyname(sym("box"), classname);
    t_dictionary* proto = c ? dictionary_prototypefromclass(c) : nullptr;
    if (!proto) return nullptr;
    t_dictionary* d = dictionary_clone(proto);
    auto it = x->impl->classes.find(classname);
    if (it != x->impl->classes.end())
        for (auto& [attrname, a] : it->second) {
            Value v;
            if (!value_atoms((t_object*)x, a->name, v)) continue;
            dictionary_deleteentry(d, attrname);
            dictionary_appendatoms(d, attrname, v.ac, v.av);
        }
    dictionary_readonly(d, 1);
    return d;
}

// ---- patcher defaults ----

using PatcherTable = std::unordered_map<t_object*, Atoms>;
std::unordered_map<t_symbol*, PatcherTable>* s_default_symtab = nullptr;
t_object* const kGlobalEntry = (t_object*)(intptr_t)-1;

void (*s_previous_class_registered)(t_symbol*, t_class*) = nullptr;

// A class that declares named defaults builds its prototype as it is registered, which
// makes the defaults learn of those attributes.
void hook_class_registered(t_symbol* ns, t_class* c) {
    if (s_previous_class_registered) s_previous_class_registered(ns, c);
    static t_symbol* const defaultname = gensym("defaultname");
    if (c && kel_class_attr_attr_any(c, defaultname)) class_buildprototype(c);
}

} // namespace

// ---------------------------------------------------------------- interface

KEL_API void defaults_init(void) {
    static bool done = false;
    if (done) return;
    done = true;
    s_previous_class_registered = kel_hooks()->class_registered;
    kel_hooks()->class_registered = hook_class_registered;
    // Class prototypes built from then on tell the defaults of their named defaults.
    data_hooks()->named_default_found = defaults_register;
}

void defaults_forgetfolders(void) {
    s_defaultdefinition_paths.clear();
    s_defaultsettings_path = 0;
    s_settings_looked = false;
}

KEL_API t_object* defaults_getinstance(void) {
    if (!s_defaults_instance) {
        register_class();
        s_defaults_instance = (t_defaults*)object_new(sym("nobox"), sym("defaults"));
        if (s_defaults_instance) sym("defs")->s_thing = (t_object*)s_defaults_instance;
    }
    return (t_object*)s_defaults_instance;
}

KEL_API void defaults_register(t_class* c, t_attr* attr) {
    if (!c || !attr) return;
    auto* global = (t_defaults*)defaults_getinstance();
    if (!global) return;
    t_symbol* classname = class_nameget(c);
    if (defaults_class_attr_get((t_object*)global, classname, attr->name)) defaults_update(global, classname, attr->name, c);
    else if (t_attr* a = defaults_fromclass(c, attr->name)) defaults_class_addattr(global, classname, a);
}

KEL_API t_attr* defaults_class_attr_get(t_object* defaults, t_symbol* classname, t_symbol* attrname) {
    t_defaults* x = D(defaults);
    if (!x || !classname || !attrname) return nullptr;
    auto it = x->impl->classes.find(classname);
    if (it == x->impl->classes.end()) return nullptr;
    auto at = it->second.find(attrname);
    return at == it->second.end() ? nullptr : at->second;
}

KEL_API t_symbol* defaults_sym(t_symbol* classname, t_symbol* attrname) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s_%s", classname ? classname->s_name : "", attrname ? attrname->s_name : "");
    return gensym(buf);
}

KEL_API long defaults_attr_getvalueof(t_object* x, t_symbol* attrname, long* ac, t_atom** av, char* mustfree) {
    if (!x || !attrname || !ac || !av) return -1;
    t_object* owner = nullptr;
    t_attr* a = applying(x, attrname, &owner);
    if (!a) return -1;
    Value v;
    read_aa(owner, a->name, sym("value"), v);
    if (!v.ok) return -1;
    if (t_object* list = list_of(v.ac, v.av)) {
        // The list object's own atoms: not the caller's to free.
        object_method(list, gensym("getatoms"), ac, av);
        if (mustfree) *mustfree = 0;
        return 0;
    }
    *ac = v.ac;
    *av = std::exchange(v.av, nullptr);
    if (mustfree) *mustfree = 1;
    return 0;
}

KEL_API long defaults_comparevalue(t_object* x, t_symbol* attrname) {
    long dc = 0;
    t_atom* dv = nullptr;
    char mustfree = 0;
    if (defaults_attr_getvalueof(x, attrname, &dc, &dv, &mustfree) != 0) return 0;
    Value cur;
    read_attr(x, attrname, cur);
    bool eq = cur.ok && same_atoms(cur.ac, cur.av, dc, dv);
    if (mustfree && dv) sysmem_freeptr(dv);
    return eq ? 1 : 0;
}

KEL_API long defaults_comparecolor(t_object* x, t_symbol* attrname, const t_jrgba* color) {
    long dc = 0;
    t_atom* dv = nullptr;
    char mustfree = 0;
    if (!color || defaults_attr_getvalueof(x, attrname, &dc, &dv, &mustfree) != 0) return 0;
    bool eq = dc == 4 && atom_getfloat(dv) == color->red && atom_getfloat(dv + 1) == color->green &&
              atom_getfloat(dv + 2) == color->blue && atom_getfloat(dv + 3) == color->alpha;
    if (mustfree && dv) sysmem_freeptr(dv);
    return eq ? 1 : 0;
}

KEL_API void defaults_setdefaultvalue(t_object* x, t_defaults_change* c) {
    if (!x || !c || !c->attrname) return;
    Value cur;
    read_attr(x, c->attrname, cur);
    if (!cur.ok || !same_atoms(cur.ac, cur.av, long(c->oldcount), c->oldatoms)) return;
    object_attr_setvalueof(x, c->attrname, long(c->newcount), c->newatoms);
}

KEL_API void defaults_update_transaction_begin(t_object* defaults) {
    if (t_defaults* x = D(defaults)) {
        x->intransaction = 1;
        x->impl->has_updates = true;
    }
}

KEL_API void defaults_update_transaction_end(t_object* defaults) {
    t_defaults* x = D(defaults);
    if (!x || !x->intransaction) return;
    object_notify(x, sym("defaultupdatetransaction"), nullptr);
    x->impl->updates.clear();
    x->impl->has_updates = false;
    x->intransaction = 0;
}

KEL_API void defaults_update_transaction_object_apply(t_object* defaults, t_object* o) {
    t_defaults* x = D(defaults);
    if (!x || !o || !x->impl->has_updates) return;
    auto it = x->impl->updates.find(object_classname(o));
    if (it == x->impl->updates.end()) return;
    for (auto& [attrname, p] : it->second) {
        t_defaults_change c{defaults, (t_atom_long)p.before.size(), p.before.data(), p.attrname, p.classname,
                            (t_atom_long)p.after.size(), p.after.data(), p.name};
        defaults_setdefaultvalue(o, &c);
    }
}

void defaults_patcher_notify(t_jpatcher* p, t_symbol* msg, void* sender, void* data) {
    static t_symbol* const changed = gensym("defaultvaluechanged");
    static t_symbol* const transaction = gensym("defaultupdatetransaction");
    if (!p || (msg != changed && msg != transaction) || !D((t_object*)sender)) return;
    t_object* own = nullptr;
    if (object_obex_lookup(p, sym("defaults"), &own) != 0 || !D(own)) own = nullptr;
    auto named = [](t_object* o, t_symbol* attr) { return object_attr_attr_get(o, attr, gensym("defaultname")) != nullptr; };
    if (msg == changed) {
        auto* c = (t_defaults_change*)data;
        if (!c) return;
        if (own && own != sender && defaults_class_attr_get(own, c->classname, c->attrname)) return;
        if (object_classname(p) == c->classname && named((t_object*)p, c->attrname)) defaults_setdefaultvalue((t_object*)p, c);
        for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) {
            t_object* o = jbox_get_object(b);
            if (!o) o = (t_object*)b;
            if (object_classname(o) == c->classname && named(o, c->attrname)) defaults_setdefaultvalue(o, c);
        }
        return;
    }
    if (own && own != sender) return;
    defaults_update_transaction_object_apply((t_object*)sender, (t_object*)p);
    for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) {
        t_object* o = jbox_get_object(b);
        defaults_update_transaction_object_apply((t_object*)sender, o ? o : (t_object*)b);
    }
}

t_dictionary* defaults_patcher_overriddenprototype(t_jpatcher* p, t_symbol* classname) {
    t_object* own = nullptr;
    if (!p || !classname || object_obex_lookup(p, sym("defaults"), &own) != 0 || !D(own)) return nullptr;
    t_object* table = nullptr;
    if (object_obex_lookup(p, sym("overriddenprototypes"), &table) != 0 || !table) {
        table = (t_object*)hashtab_new(0);
        if (!table) return nullptr;
        object_obex_store(p, sym("overriddenprototypes"), table);
    }
    t_object* cached = nullptr;
    if (hashtab_lookup((t_hashtab*)table, classname, &cached) == KEL_ERR_NONE && cached) return (t_dictionary*)cached;
    auto* d = (t_dictionary*)object_method(own, sym("createoverriddenprototype"), classname);
    if (!d) return nullptr;
    dictionary_readonly(d, 0);
    dictionary_appendobject_flags(d, sym("#P"), (t_object*)p, OBJ_FLAG_REF);
    dictionary_readonly(d, 1);
    hashtab_store((t_hashtab*)table, classname, (t_object*)d);
    return d;
}

KEL_API void defaults_startup(void) {
    t_object* global = defaults_getinstance();
    if (!global) return;
    read_definition_folders();
    short path = 0;
    if (preferences_path("", 1, &path) == 0 && path) {
        if (s_filedict) object_free(std::exchange(s_filedict, nullptr));
        preferences_restore(global, "defaults.keldefaults", sym("defaults"), path, &s_filedict, nullptr);
    }
}

KEL_API void defaults_shutdown(void) {
    short path = 0;
    if (s_defaults_instance && s_defaults_dirty && preferences_path("", 1, &path) == 0 && path) {
        preferences_savefile((t_object*)s_defaults_instance, sym("defaults"), "defaults.keldefaults", path, 3);
        s_defaults_dirty = false;
    }
    if (s_filedict) object_free(std::exchange(s_filedict, nullptr));
}

KEL_API long patcher_setdefault(t_object* patcher, t_symbol* name, long ac, t_atom* av) {
    if (!name || !patcher) return -1;
    if (!s_default_symtab) s_default_symtab = new std::unordered_map<t_symbol*, PatcherTable>();
    (*s_default_symtab)[name][patcher] = copy(ac, av);
    return 0;
}

KEL_API long patcher_getdefault(t_object* patcher, t_symbol* name, long* ac, t_atom* av) {
    if (!name || !s_default_symtab || !ac) return -1;
    auto it = s_default_symtab->find(name);
    if (it == s_default_symtab->end()) return -1;
    const Atoms* found = nullptr;
    static t_symbol* const jpatcher = gensym("jpatcher");
    for (t_object* p = patcher; p && p != kGlobalEntry && !found && object_valid(p) && object_classname(p) == jpatcher;
         p = (t_object*)jpatcher_get_parentpatcher((t_jpatcher*)p)) {
        auto e = it->second.find(p);
        if (e != it->second.end()) found = &e->second;
    }
    if (!found) {
        auto g = it->second.find(kGlobalEntry);
        if (g == it->second.end()) return -1;
        found = &g->second;
    }
    *ac = (long)found->size();
    if (av && !found->empty()) std::memcpy(av, found->data(), sizeof(t_atom) * found->size());
    return 0;
}

KEL_API long patcher_removedefault(t_object* patcher, t_symbol* name) {
    if (!name || !patcher || !s_default_symtab) return -1;
    auto it = s_default_symtab->find(name);
    if (it == s_default_symtab->end() || !it->second.erase(patcher)) return -1;
    return 0;
}
