// The calling interface of parameter classes and objects: class set-up and class
// defaults, switching parameter mode, the settings by info code, values and
// notifications, and the wrapped messages of parameter classes.
#include "params/params_impl.h"

#include "params/kel_param_api.h"
#include "params/kel_param_map.h"
#include "kernel/kel_class_lazy.h"
#include "patcher/jpatcher.h"
#include "ui/widgets/interface/kel_ui_hooks.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

using namespace kelparam;

namespace {

void (*s_previous_class_registered)(t_symbol*, t_class*) = nullptr;

t_symbol* sym(const char* s) { return gensym(s); }

t_kel_err one_atom(long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != 0) return -1;
    *ac = 1;
    return 0;
}

bool enabled(t_object* x) { return x && object_attr_getlong(x, ps().enable) != 0; }

t_jbox* box_of(t_object* x) {
    t_object* box = nullptr;
    object_obex_lookup(x, sym("#B"), &box);
    if (!box && class_is_ui(object_class(x))) box = x;   // an interface object is its own box
    return (t_jbox*)box;
}

t_kel_err object_parameter_mappable_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    if (one_atom(ac, av)) return -1;
    t_atom_long v = 1;
    if (object_obex_lookuplong(x, ps().mappable, &v) != 0) v = 1;   // absent: mappable
    atom_setlong(*av, v ? 1 : 0);
    return 0;
}

t_kel_err object_parameter_mappable_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (ac > 0 && av) object_obex_storelong(x, ps().mappable, atom_getlong(av) ? 1 : 0);
    return 0;
}

void hide_from_mapping(t_object* x) {
    object_obex_storelong(x, ps().mappable, 0);
    if (own_placeholder(x, ps().mappable)) {
        object_attr_touch(x, ps().mappable);
        object_attr_setinvisible(x, ps().mappable, 1);
    }
}

void add_aa(t_attr* a, const char* name, const char* type, const char* text) {
    if (t_attr* sub = attribute_new_parse(name, sym(type), 0, text)) object_addattr(a, sub);
}

t_dictionary* prototype_sub(t_class* c, bool create) {
    t_dictionary* proto = dictionary_prototypefromclass(c);
    if (!proto) return nullptr;
    t_object* sub = nullptr;
    if (dictionary_getdictionary(proto, ps().prototype, &sub) == 0 && sub) return (t_dictionary*)sub;
    if (!create) return nullptr;
    t_dictionary* d = dictionary_new();
    if (d) dictionary_appenddictionary(proto, ps().prototype, (t_object*)d);
    return d;
}

bool info_code_ok(long code) { return code != 19 && object_parameter_symbol2type(object_parameter_type2symbol(code)) == code && code >= 0; }

// The saved settings of the box: its "valueof" attribute-attributes, taken out.
t_dictionary* take_saved_settings(t_object* x) {
    t_jbox* box = box_of(x);
    t_dictionary* d = box ? jbox_take_saved_attribute_attributes(box, ps().valueof) : nullptr;
    if (!d) return nullptr;
    t_atom_long speed = 0;
    // A speed limit saved as the integer 0 means the default.
    if (dictionary_hasentry(d, ps().speedlim) && !dictionary_entryisatomarray(d, ps().speedlim)) {
        t_atom a;
        if (dictionary_getatom(d, ps().speedlim, &a) == 0 && a.a_type == A_LONG && (speed = a.a_w.w_long) == 0) {
            dictionary_deleteentry(d, ps().speedlim);
            dictionary_appendfloat(d, ps().speedlim, 1.0);
        }
    }
    return d;
}

bool apply_and_remove(t_dictionary* d, t_symbol* key, t_object* target) {
    if (!dictionary_hasentry(d, key)) return false;
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_copyatoms(d, key, &ac, &av) == 0) object_attr_setvalueof(target, key, ac, av);
    sysmem_freeptr(av);
    dictionary_deleteentry(d, key);
    return true;
}

t_kel_err object_valueof_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    t_param_object* d = lookup_desc(x);
    if (!d || d->type > PARAM_TYPE_ENUM) return object_getvalueof_ext(x, ac, av, d);
    if (one_atom(ac, av)) return -1;
    double v = 0;
    if (!param_get_notify_state(d)) {
        v = d->last_out;
    } else {
        long n = 0;
        t_atom* got = nullptr;
        if (object_getvalueof_ext(x, &n, &got, d) == 0 && n > 0 && got) v = atom_getfloat(got);
        sysmem_freeptr(got);
    }
    if (d->type != PARAM_TYPE_FLOAT) v = std::floor(v);
    atom_setfloat(*av, v);
    return 0;
}

// The value travels by setting state: taken in as an automation value from outside,
// given back to the object when the timed output sends it out, ignored on the way in.
t_kel_err object_valueof_set(t_object* x, t_attr* a, long ac, t_atom* av) {
    t_param_object* d = g_param_sending && g_param_sending->owner == x ? g_param_sending : lookup_desc(x);
    if (ac <= 0 || !av || !d) return 0;
    long state = param_get_setting_state(d);
    if (state == 3) return 0;
    long notify = param_get_notify_state(d);
    if (d->type <= PARAM_TYPE_ENUM) {
        if (state == -1 || state == 0) {
            double v = atom_getfloat(av);
            eventcontext_begin(EVENTCONTEXT_PARAMETER, notify ? (0x10000000L | 0x901) : 0x901, nullptr, (t_object*)d);
            param_object_set_automation_value(d, param_object_real2linear((t_object*)d, v));
            eventcontext_end();
            param_object_parameter_setblobval(d, ac, av);
        } else if (state == 2) {
            d->last_out = atom_getfloat(av);
            if (notify) {
                t_atom out;
                atom_setfloat(&out, d->last_out);
                t_param_scope applying(d, PARAM_CODE_NOTIFY | (PARAM_CODE_BASE + 3));
                object_setvalueof_ext(x, 1, &out, d);
            }
            param_object_parameter_setblobval(d, ac, av);
        }
        return 0;
    }
    if (!d->loaded) return 0;
    param_object_parameter_setblobval(d, ac, av);
    if (d->type == PARAM_TYPE_FILE && av[0].a_type != A_SYM) return 0;
    long n = d->type == PARAM_TYPE_FILE ? 1 : ac;
    t_kel_err err = 0;
    if (notify) err = object_setvalueof_ext(x, n, av, d);
    object_notify(d, sym("attr_modified"), a);
    return err;
}

// The "valueof" attribute of an object entering parameter mode.
t_object* object_parameter_enable(t_object* x, t_param_object* d) {
    t_object* v = attr_param_new(x, ps().valueof, sym("float64"), 0, (method)object_valueof_get, (method)object_valueof_set);
    if (!v) return nullptr;
    if (object_addattr(x, (t_attr*)v) != 0) {
        object_free(v);
        return nullptr;
    }
    object_attach_byptr_register(x, v, sym("nobox"));
    d->valueof_cache = v;
    d->valueof_looked = 1;
    object_attr_setlong(v, ps().type_enable, d->type_enable);
    object_attr_setlong(v, ps().initial_editable, 1);
    if (zgetfn(x, sym("parameter_attr_override"))) object_method(x, sym("parameter_attr_override"), v);
    object_parameter_enable_dummy_attrs(x);
    return v;
}

void hook_class_registered(t_symbol* ns, t_class* c) {
    if (s_previous_class_registered) s_previous_class_registered(ns, c);
    if (ns != sym("box") || !c) return;
    if (class_attr_get(c, ps().enable)) return;
    method g = class_method(c, sym("getvalueof")), s = class_method(c, sym("setvalueof"));
    if (!g || !s || g == (method)method_false || s == (method)method_false) return;
    class_setflags(c, class_getflags(c) | CLASS_FLAG_PARAMETER_BYVALUE);
    class_parameter_init(c);
}

typedef void* (*t_bang)(t_object*);
typedef void* (*t_int)(t_object*, t_atom_long);
typedef t_atom_long (*t_intpre)(t_object*, t_atom_long);
typedef void* (*t_float)(t_object*, double);
typedef double (*t_floatpre)(t_object*, double);
typedef void* (*t_any)(t_object*, t_symbol*, long, t_atom*);

struct t_parammethod {
    t_object ob;
    t_symbol* selector;
    method real, pre, post;
};

t_class* s_method_class = nullptr;

t_class* method_class() {
    if (!s_method_class) {
        s_method_class = class_new("parameter_method", (method)nullptr, (method)nullptr, (long)sizeof(t_parammethod),
                                   (method)nullptr, 0);
        class_register(sym("nobox"), s_method_class);
    }
    return s_method_class;
}

std::vector<std::pair<t_symbol*, t_parammethod*>>* methods_of(t_class* c, bool create) {
    auto* table = (std::vector<std::pair<t_symbol*, t_parammethod*>>*)class_extra_lookup(c, sym("methods"));
    if (!table && create) {
        table = new std::vector<std::pair<t_symbol*, t_parammethod*>>;   // classes live for the process
        class_extra_store(c, sym("methods"), table);
    }
    return table;
}

method parameter_get_methods(t_object* x, t_symbol* s, bool on, method* pre, method* post) {
    *pre = *post = nullptr;
    auto* table = methods_of(object_class(x), false);
    if (!table) return nullptr;
    t_parammethod* rec = nullptr;
    for (auto& [name, r] : *table)
        if (name == s) rec = r;
    if (!rec)
        for (auto& [name, r] : *table)
            if (name == sym("anything")) rec = r;
    if (!rec) return nullptr;
    if (on) {
        *pre = rec->pre;
        *post = rec->post;
    }
    return rec->real;
}

void* parameter_default_bang(t_object* x) {
    method pre, post;
    if (method real = parameter_get_methods(x, sym("bang"), false, &pre, &post)) ((t_bang)real)(x);
    return nullptr;
}

void* parameter_default_anything_post(t_object* x, t_symbol* s, long ac, t_atom* av) {
    if (s == sym("list")) return (void*)(t_atom_long)object_attr_setvalueof(x, ps().valueof, ac, av);
    std::vector<t_atom> list((size_t)ac + 1);
    atom_setsym(&list[0], s);
    for (long i = 0; i < ac; i++) list[(size_t)i + 1] = av[i];
    object_attr_setvalueof(x, ps().valueof, ac + 1, list.data());
    return nullptr;
}

method class_parameter_get_override_method_for_name(t_symbol* s) {
    if (s == sym("bang")) return (method)parameter_default_bang;
    if (s == sym("int")) return (method)parameter_default_int;
    if (s == sym("float")) return (method)parameter_default_float;
    return (method)parameter_default_anything;
}

} // namespace

// ---- event contexts ----

// 1 when a mapping operation is under way on this thread.
long object_parameter_enable_inmapping(void) {
    for (t_eventcontext* c = eventcontext_get(); c; c = c->ec_next)
        if (c->ec_type == EVENTCONTEXT_MAPPING && c->ec_value == 4096) return 1;
    return 0;
}

// 1 inside the end of a preset restore for this object (the notify bit aside).
long object_parameter_is_in_endrestorepreset(t_object* x) {
    for (t_eventcontext* c = eventcontext_get(); c; c = c->ec_next)
        if (c->ec_type == EVENTCONTEXT_PARAMETER && c->ec_object == x && (c->ec_value & ~0x10000000L) == 2308) return 1;
    return 0;
}

// ---- start-up ----

KEL_API void parameter_init(void) {
    // The tables come back after a shut-down; the classes live for the process.
    parameter_symtab_init();
    kel_hooks()->parameter_shutdown = parameter_free;
    static bool done = false;
    if (done) return;
    done = true;
    param_object_initclass();
    parameter_symbol_init();
    parameter_symtab_init();
    // Its 150 settings are made with the first value attribute, or a look-up by name.
    class_lazy_record("nobox", {"attr_param"}, [] { attr_param_init(); });
    param_global_init();
    // The patcher's backgrounds in parameter mode follow the palette's surface colour.
    if (t_class* patcher = class_findbyname(gensym("nobox"), gensym("jpatcher"))) {
        class_parameter_register_default_color_flags(patcher, gensym("locked_bgcolor"), rovi_default_color_symbol(0), 1);
        class_parameter_register_default_color_flags(patcher, gensym("editing_bgcolor"), rovi_default_color_symbol(0), 1);
        // Its default cord colour follows the palette's foreground.
        class_parameter_register_default_color(patcher, gensym("default_plcolor"), rovi_default_color_symbol(3));
    }
    param_hub_init();
    param_banks_init();
    param_datatimers_init();
    s_previous_class_registered = kel_hooks()->class_registered;
    kel_hooks()->class_registered = hook_class_registered;
    kel_hooks()->parameter_alloc = [](t_object* x) { object_parameter_alloc(x); };
    // What the windows ask of the parameters: the hub, the colours and the mappings.
    auto& ui = ui_hooks()->params;
    ui.hub = object_parameter_get_hub;
    ui.color_get = object_parameter_color_get;
    ui.isparameter = parameter_api_objectisparameter;
    ui.ismappable = parameter_api_objectismappable;
    ui.enablestate = parameter_api_getparameterenablestate;
    ui.name = parameter_api_getparamname;
    ui.map_ismapped = parameter_map_ismapped;
    ui.map_ismapping = parameter_map_ismapping;
    ui.map_enable = parameter_map_mappingenabled;
    ui.map_learn = parameter_map_setlearning_forparameter;
    ui.map_delete = parameter_map_deletemap_forsource;
    ui.map_drawerview = parameter_map_showmappings;
}

KEL_API void parameter_free(void) {
    param_hub_free_all();
    parameter_symtab_free();
    param_global_release();
}

// ---- class set-up ----

KEL_API t_kel_err class_parameter_init(t_class* c) {
    if (!c) return -1;
    t_attr* en = attribute_new("parameter_enable", sym("char"), 0, (method)object_parameter_enable_get,
                               (method)object_parameter_enable_set);
    if (en) {
        add_aa(en, "style", "symbol", "onoff");
        add_aa(en, "label", "symbol", "\"Parameter Mode Enable\"");
        add_aa(en, "order", "long", "5");
        add_aa(en, "save", "long", "1");
        add_aa(en, "default", "char", "0");   // boxes not in parameter mode save as before
        add_aa(en, "category", "symbol", "Parameter");
        class_addattr(c, en);
    }
    t_attr* mp = attribute_new("parameter_mappable", sym("char"), 0, (method)object_parameter_mappable_get, (method)object_parameter_mappable_set);
    if (mp) {
        add_aa(mp, "style", "symbol", "onoff");
        add_aa(mp, "label", "symbol", "\"Visible to Mapping\"");
        add_aa(mp, "order", "long", "10");
        add_aa(mp, "default", "char", "1");
        add_aa(mp, "save", "long", "1");
        add_aa(mp, "category", "symbol", "Parameter");
        class_addattr(c, mp);
    }
    class_parameter_dummy_attr_init(c);
    return 0;
}

KEL_API t_kel_err class_parameter_setinfo(t_class* c, long code, long argc, t_atom* argv) {
    if (!c || !info_code_ok(code)) return -1;
    t_dictionary* sub = prototype_sub(c, true);
    if (!sub) return -1;
    t_symbol* key = object_parameter_type2symbol(code);
    dictionary_deleteentry(sub, key);
    if (argc == 1) return dictionary_appendatom(sub, key, argv);
    return dictionary_appendatoms(sub, key, argc, argv);
}

KEL_API t_kel_err class_parameter_getinfo(t_class* c, long code, long* argc, t_atom** argv) {
    if (!c || !argc || !argv || !info_code_ok(code)) return -1;
    t_dictionary* sub = prototype_sub(c, false);
    if (!sub) return -1;
    t_symbol* key = object_parameter_type2symbol(code);
    if (!dictionary_hasentry(sub, key)) return -1;
    return dictionary_copyatoms(sub, key, argc, argv);
}

KEL_API t_kel_err class_parameter_addmethod(t_class* c, method m, const char* selector, long flags, ...) {
    if (!c) return -2;
    if (!selector) return -1;
    t_symbol* s = sym(selector);
    va_list ap;
    va_start(ap, flags);
    method handler = nullptr, real = nullptr, pre = nullptr, post = nullptr;
    if (flags == PARAM_METHOD_NOWRAP) {
        handler = m;
    } else if (flags & PARAM_METHOD_OWNHANDLER) {
        handler = va_arg(ap, method);
        real = m;
    } else {
        handler = class_parameter_get_override_method_for_name(s);
        real = m;
        if (flags & PARAM_METHOD_PRE) pre = va_arg(ap, method);
        if (flags & PARAM_METHOD_POST) post = va_arg(ap, method);
    }
    short kinds[8] = {0};
    long n = 0;
    for (; n < 7; n++) {
        int k = va_arg(ap, int);
        if (!k) break;
        kinds[n] = (short)k;
    }
    va_end(ap);
    class_addmethod_kinds(c, handler, selector, n, kinds);
    auto* rec = (t_parammethod*)object_alloc(method_class());
    if (rec) {
        rec->selector = s;
        rec->real = real;
        rec->pre = pre;
        rec->post = post;
        auto* table = methods_of(c, true);
        for (auto& entry : *table)
            if (entry.first == s) {
                entry.second = rec;
                return 0;
            }
        table->emplace_back(s, rec);
    }
    return 0;
}

KEL_API void* parameter_default_int(t_object* x, t_atom_long v) {
    if (!x) return nullptr;
    bool on = enabled(x);
    method pre, post;
    method real = parameter_get_methods(x, sym("int"), on, &pre, &post);
    if (on && pre) v = ((t_intpre)pre)(x, v);
    if (real) ((t_int)real)(x, v);
    if (on) {
        if (post) ((t_int)post)(x, v);
        else object_attr_setlong(x, ps().valueof, v);
    }
    return nullptr;
}

KEL_API void* parameter_default_float(t_object* x, double v) {
    if (!x) return nullptr;
    bool on = enabled(x);
    method pre, post;
    method real = parameter_get_methods(x, sym("float"), on, &pre, &post);
    if (on && pre) v = ((t_floatpre)pre)(x, v);
    if (real) ((t_float)real)(x, v);
    if (on) {
        if (post) ((t_float)post)(x, v);
        else object_attr_setfloat(x, ps().valueof, v);
    }
    return nullptr;
}

KEL_API void* parameter_default_anything(t_object* x, t_symbol* s, long argc, t_atom* argv) {
    if (!x) return nullptr;
    bool on = enabled(x);
    method pre, post;
    method real = parameter_get_methods(x, s, on, &pre, &post);
    if (on && pre) ((t_any)pre)(x, s, argc, argv);
    if (real) ((t_any)real)(x, s, argc, argv);
    if (on) {
        if (post) ((t_any)post)(x, s, argc, argv);
        else parameter_default_anything_post(x, s, argc, argv);
    }
    return nullptr;
}

// ---- object life ----

KEL_API t_kel_err object_parameter_init(t_object* x, long type) { return object_parameter_init_flags(x, type, 0); }

KEL_API t_kel_err object_parameter_init_flags(t_object* x, long type, long flags) {
    if (!x || !object_obex_get(x)) {
        // The extra table is made on first store: make it now so the record has a home.
        if (!x || object_obex_storelong(x, sym("#parameter_init"), 1) != 0) return -1;
        object_obex_chuck(x, sym("#parameter_init"));
    }
    if (lookup_desc(x)) return 0;
    object_parameter_process_boxdict(x);
    t_dictionary* info = dictionary_new();
    if (!info) return 0;
    const t_param_symbols& p = ps();
    if (type != -1) dictionary_appendlong(info, p.type, type);
    bool byvalue = (class_getflags(object_class(x)) & CLASS_FLAG_PARAMETER_BYVALUE) != 0;
    if (flags & PARAM_INIT_FLAG_FIXEDTYPE) {
        dictionary_appendlong(info, p.type_enable, 0);
        if (type == PARAM_TYPE_BLOB) hide_from_mapping(x);
    } else if (byvalue) {
        dictionary_appendlong(info, p.type_enable, 2);
    } else if (type == PARAM_TYPE_BLOB) {
        dictionary_appendlong(info, p.type_enable, 3);
        hide_from_mapping(x);
    }
    t_object* old = nullptr;
    if (object_obex_lookup(x, p._parameter_initinfo, &old) == 0 && old) {
        object_obex_chuck(x, p._parameter_initinfo);
        object_free(old);
    }
    object_obex_store(x, p._parameter_initinfo, (t_object*)info);
    return 0;
}

t_kel_err object_parameter_alloc(t_object* x) { return object_parameter_init_flags(x, -1, 0); }

// The saved value of the box being made (the dictionary bound to "#D", or its
// "saved_object_attributes") is the parameter's to restore, not an attribute to apply.
void object_parameter_process_boxdict(t_object*) {
    static t_symbol* const pound_D = gensym("#D");
    static t_symbol* const saved = gensym("saved_object_attributes");
    static t_symbol* const valueof = gensym("valueof");
    t_object* d = (t_object*)pound_D->s_thing;
    if (!d || !object_valid(d) || object_classname(d) != gensym("dictionary")) return;
    t_dictionary* dict = (t_dictionary*)d;
    t_object* sub = nullptr;
    if (dictionary_getdictionary(dict, saved, &sub) == 0 && sub) dict = (t_dictionary*)sub;
    if (dictionary_hasentry(dict, valueof)) dictionary_deleteentry(dict, valueof);
}

t_object* object_parameter_lookup(t_object* x, long create) {
    if (!x) return nullptr;
    if (t_param_object* d = lookup_desc(x)) return (t_object*)d;
    if (!create) return nullptr;
    const t_param_symbols& p = ps();
    t_class* c = object_class(x);
    bool byvalue = (class_getflags(c) & CLASS_FLAG_PARAMETER_BYVALUE) != 0;
    t_object* initinfo = nullptr;
    // Classes that take part by value get their initial settings at allocation;
    // until the kernel calls that hook, they are made here.
    if (byvalue && object_obex_lookup(x, p._parameter_initinfo, &initinfo) != 0) object_parameter_alloc(x);
    auto* d = (t_param_object*)param_object_new(x);
    if (!d) {
        object_error(x, "%s: could not create parameter object", object_classname(x)->s_name);
        return nullptr;
    }
    if (!d->patcher)
        if (t_jbox* b = box_of(x))
            if (t_jpatcher* pt = jbox_get_patcher(b))
                if (object_attach_byptr_register(d, pt, sym("nobox"))) d->patcher = (t_object*)pt;
    object_attach_byptr_register(d, x, sym("box"));
    d->enabled = 1;
    object_obex_storeflags(x, p._parameter, d, OBJ_FLAG_REF);

    t_dictionary* settings = take_saved_settings(x);
    t_dictionary* proto = prototype_sub(c, false);
    // What a saved box leaves out keeps the class's default (a tab's names, a dial's range).
    if (!settings) settings = proto ? dictionary_clone(proto) : dictionary_new();
    else if (proto) dictionary_copyunique(settings, proto);
    if (!settings) return (t_object*)d;
    initinfo = nullptr;
    if (object_obex_lookup(x, p._parameter_initinfo, &initinfo) == 0 && initinfo) {
        // Saved settings win over class defaults; both win over the initial settings.
        dictionary_copyunique(settings, (t_dictionary*)initinfo);
        object_obex_chuck(x, p._parameter_initinfo);
        object_free(initinfo);
    }
    apply_and_remove(settings, p.type_enable, (t_object*)d);
    bool typed = apply_and_remove(settings, p.type, (t_object*)d);
    apply_and_remove(settings, p.mmin, (t_object*)d);
    apply_and_remove(settings, p.mmax, (t_object*)d);
    if (object_attr_get(x, p.minmax)) {
        if (!typed && object_parameter_enable_inmapping()) object_attr_setlong(x, p.hasminmax, 1);
        if (object_attr_getlong(x, p.hasminmax)) {
            long n = 0;
            t_atom* mm = nullptr;
            if (object_attr_getvalueof(x, p.minmax, &n, &mm) == 0 && n >= 2) {
                d->mmin = atom_getfloat(mm);
                d->mmax = atom_getfloat(mm + 1);
            }
            sysmem_freeptr(mm);
            if (d->type == PARAM_TYPE_ENUM) {
                long en = 0;
                t_atom* ev = nullptr;
                if (object_parameter_range_from_minmax(x, PARAM_TYPE_ENUM, &en, &ev) == 0 && en > 0) {
                    free_atoms(d->enumvals);
                    d->enumvals = ev;
                    d->enumcount = en;
                }
            }
        }
    }
    t_symbol* ln = nullptr;
    if (dictionary_getsym(settings, p.longname, &ln) == 0 && ln) d->longname = ln;
    dictionary_deleteentry(settings, p.longname);
    apply_and_remove(settings, p.linknames, (t_object*)d);
    apply_and_remove(settings, p.initial_enable, (t_object*)d);
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys(settings, &n, &keys);
    for (long i = 0; i < n; i++) dictionary_getattribute(settings, keys[i], keys[i], (t_object*)d);
    if (keys) dictionary_freekeys(settings, n, keys);
    object_free(settings);
    if (!typed) {
        long t = byvalue && object_attr_get(x, p.hasminmax) && object_attr_getlong(x, p.hasminmax) ? 0 : 3;
        object_attr_setlong((t_object*)d, p.type, t);
    }
    return (t_object*)d;
}

KEL_API t_object* object_parameter_getparameter(t_object* x) { return (t_object*)lookup_desc(x); }

t_kel_err object_parameter_enable_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    if (one_atom(ac, av)) return -1;
    t_param_object* d = lookup_desc(x);
    atom_setlong(*av, d ? d->enabled : 0);
    return 0;
}

t_kel_err object_parameter_enable_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (!x || ac <= 0 || !av) return 0;
    const t_param_symbols& p = ps();
    if (!atom_getlong(av)) {
        if (t_param_object* d = lookup_desc(x)) {
            d->enabled = 0;
            d->bogus = 1;
            object_parameter_free(x);
        }
        return 0;
    }
    auto* d = (t_param_object*)object_parameter_lookup(x, 1);
    if (!d) return 0;
    d->enabled = 1;
    if (!valueof_of(x) && !object_parameter_enable(x, d)) return -1;
    d->owner = x;
    if (d->bogus) {
        object_attach_byptr(x, d);
        d->bogus = 0;
    }
    if (d->loaded) return 0;
    object_attr_setlong((t_object*)d, p.type, d->type);
    t_object* v = valueof_of(x);
    object_attr_setvalueof(v, p.scriptname, 0, nullptr);
    object_attr_setsym(v, p.longname, d->longname);
    // Switched on in a patcher that has already loaded: no later loadbang would name and
    // register the parameter, so it is done now.
    t_jpatcher* top = (t_jpatcher*)param_object_toplevelpatcher(d);
    if (top && top->loadbang_serial != 0 && !jpatcher_is_tlp_loading(top)) param_object_loadfn(d);
    return 0;
}

KEL_API t_kel_err object_parameter_free(t_object* x) {
    if (!x) return 0;
    object_parameter_disable_dummy_attrs(x);
    if (t_param_object* d = lookup_desc(x)) {
        // The object stops hearing its description; the description still hears the
        // object, so that freeing it leaves no stale owner behind.
        object_detach_byptr(x, d);
        d->valueof_cache = nullptr;
        d->valueof_looked = 0;
    }
    if (t_object* v = valueof_of(x)) {
        object_detach_byptr(x, v);
        object_deleteattr(x, ps().valueof);
    }
    return 0;
}

KEL_API t_kel_err object_parameter_dictionary_process(t_object* x, t_object* dictionary) {
    auto* d = (t_dictionary*)dictionary;
    if (!x || !d) return 0;
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys(d, &n, &keys);
    for (long i = 0; i < n; i++)
        // Placeholders are never applied; their entries are freed, not left behind.
        if (!std::strncmp(keys[i]->s_name, "_parameter_", 11)) dictionary_deleteentry(d, keys[i]);
    if (keys) dictionary_freekeys(d, n, keys);
    attr_dictionary_process(x, d);
    return 0;
}

// ---- queries ----

KEL_API long object_parameter_is_parameter(t_object* x) { return enabled(x) && lookup_desc(x) ? 1 : 0; }

KEL_API long object_parameter_is_initialized(t_object* x) {
    t_param_object* d = x && enabled(x) ? lookup_desc(x) : nullptr;
    return d && d->loaded ? 1 : 0;
}

KEL_API t_atom_long object_parameter_get_order(t_object* x) {
    t_param_object* d = enabled(x) ? lookup_desc(x) : nullptr;
    return d ? d->order : 0;
}

KEL_API t_kel_err object_parameter_getinfo(t_object* x, long code, long* argc, t_atom** argv) {
    if (code == PARAM_INFO_DEVICESTATE) {
        t_object* hub = object_parameter_get_hub(x);
        if (!hub || !argc || !argv || one_atom(argc, argv)) return -1;
        atom_setlong(*argv, (t_atom_long)(intptr_t)object_method(hub, sym("getdevicestate")));
        return 0;
    }
    if (!x || !argc || !argv || !enabled(x)) return -1;
    t_param_object* d = lookup_desc(x);
    if (!d || !info_code_ok(code)) return -1;
    return object_attr_getvalueof((t_object*)d, object_parameter_type2symbol(code), argc, argv);
}

KEL_API t_kel_err object_parameter_setinfo(t_object* x, long code, long argc, t_atom* argv) {
    if (code == PARAM_INFO_DEVICESTATE || !x || argc <= 0 || !argv || !enabled(x)) return -1;
    t_param_object* d = lookup_desc(x);
    if (!d || !info_code_ok(code)) return -1;
    t_symbol* name = object_parameter_type2symbol(code);
    t_attr* a = object_attr_get((t_object*)d, name);
    if (!a) return -1;
    if (object_attr_getlong(a, sym("readonly"))) return 0;
    return object_attr_setvalueof((t_object*)d, name, argc, argv);
}

KEL_API t_kel_err object_parameter_value_get(t_object* x, long which, long how, double* out) {
    if (!out) return 0;
    t_param_object* d = lookup_desc(x);
    if (!d) {
        *out = 0;
        return 0;
    }
    double v;
    if (which == 0) {
        t_object* va = valueof_of(x);
        v = va ? object_attr_getfloat(va, ps().rovival) : 0;
    } else if (which == 1) {
        v = d->automation_value;
    } else {
        return 0;
    }
    double lo = range_min(d), hi = range_max(d);
    if (how == 0) v = hi == lo ? 0 : (v - lo) / (hi - lo);
    else if (how == 2) v = param_object_linear2real((t_object*)d, v);
    *out = v;
    return 0;
}

KEL_API t_kel_err object_parameter_value_getvalueof(t_object* x, long* argc, t_atom** argv) {
    return object_attr_getvalueof(x, ps().valueof, argc, argv);
}

KEL_API t_kel_err object_parameter_string_get(t_object* x, char** text, double value) {
    if (!x) return 0;
    if (!enabled(x)) return -1;
    t_param_object* d = lookup_desc(x);
    if (!d) return -1;
    param_object_parameter_string_get((t_object*)d, text, value);
    return 0;
}

KEL_API t_kel_err object_parameter_stringtovalue(t_object* x, double* value, const char* text) {
    if (!x) return 0;
    if (!enabled(x)) return -1;
    t_param_object* d = lookup_desc(x);
    if (!d) return -1;
    param_object_parameter_stringtovalue((t_object*)d, value, text);
    return 0;
}

KEL_API t_kel_err object_parameter_wants_focus(t_object* x) {
    t_param_object* d = x && enabled(x) ? lookup_desc(x) : nullptr;
    t_object* hub = d ? param_object_get_hub(d) : nullptr;
    if (!hub) return -1;
    object_method(hub, sym("wantsfocus"), d);
    return 0;
}

// The parameter items a host adds to a box's context menu.
t_kel_err object_parameter_getcontextmenuitems(t_object* x, long* count, t_symbol** items, t_symbol** shortcuts, char* flags) {
    if (!count) return -1;
    *count = 0;
    t_param_object* d = lookup_desc(x);
    t_object* device = d ? param_object_get_plugdevice(d) : nullptr;
    if (device && object_parameter_is_automated(x))
        object_method(device, sym("contextmenu_items"), (void*)(intptr_t)d->index, count, items, shortcuts, flags);
    return 0;
}

t_kel_err object_parameter_contextaction(t_object* x, long index) {
    t_param_object* d = lookup_desc(x);
    t_object* device = d ? param_object_get_plugdevice(d) : nullptr;
    if (device) object_method(device, sym("contextmenu_action"), (void*)(intptr_t)d->index, (void*)(intptr_t)index);
    return 0;
}

// ---- value changes ----

// Sets the value from atoms: numbers become the automation value, opaque values go
// through "valueof". Without notification the value is only taken in.
static t_kel_err do_setvalueof(t_object* x, long argc, t_atom* argv, long nonotify, long flag) {
    t_param_object* d = lookup_desc(x);
    if (!d) return 0;
    d->blob_notify = (char)flag;
    t_kel_err err = 0;
    if (d->type <= PARAM_TYPE_ENUM && argc > 0 && argv) {
        double real = atom_getfloat(argv), dist = 0;
        err = object_parameter_value_set(x, nonotify ? 4 : 1, &dist, &real, (char)flag);
    } else {
        err = object_attr_setvalueof(x, ps().valueof, argc, argv);
    }
    d->blob_notify = 0;
    return err;
}

t_kel_err object_parameter_value_do_setvalueof(t_object* x, long argc, t_atom* argv, long nonotify, long flag) {
    t_param_object* d = lookup_desc(x);
    if (!d || !nonotify) return do_setvalueof(x, argc, argv, nonotify, flag);
    param_begin_setting_state(d, std::max(0L, param_get_setting_state(d)), 0);
    t_kel_err err = do_setvalueof(x, argc, argv, 1, flag);
    param_end_setting_state();
    return err;
}

KEL_API t_kel_err object_parameter_value_setvalueof(t_object* x, long argc, t_atom* argv, long flag) {
    return object_parameter_value_do_setvalueof(x, argc, argv, 0, flag);
}

KEL_API t_kel_err object_parameter_value_setvalueof_nonotify(t_object* x, long argc, t_atom* argv, long flag) {
    return object_parameter_value_do_setvalueof(x, argc, argv, 1, flag);
}

static t_kel_err value_changed(t_object* x, bool nonotify, long flag) {
    t_param_object* d = lookup_desc(x);
    if (!d) return 0;
    if (d->type > PARAM_TYPE_FILE || (d->type == PARAM_TYPE_FILE && object_parameter_is_in_Rovi(x))) {
        if (t_attr* v = (t_attr*)valueof_of(x)) {
            d->blob_notify = (char)flag;
            object_notify(d, sym("attr_modified"), v);
            d->blob_notify = 0;
        }
        return 0;
    }
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(x, ps().valueof, &ac, &av) != 0 || ac <= 0) {
        sysmem_freeptr(av);
        return 0;
    }
    if (d->loaded)
        if (t_object* device = param_object_get_plugdevice(d))
            if (!object_parameter_is_in_endrestorepreset(device)) param_object_rovi_gesture_begin(d);
    object_parameter_value_do_setvalueof(x, ac, av, nonotify ? 1 : 0, flag);
    sysmem_freeptr(av);
    return 0;
}

KEL_API t_kel_err object_parameter_value_changed(t_object* x, long flag) { return value_changed(x, false, flag); }
KEL_API t_kel_err object_parameter_value_changed_nonotify(t_object* x, long flag) {
    return value_changed(x, true, flag);
}

// ---- notifications ----

KEL_API long object_parameter_notify(t_object* x, t_symbol* s, t_symbol* msg, void* sender, void* data,
                                     t_parameter_notify_data* info) {
    if (info) {
        info->code = -1;
        info->count = 0;
        info->atoms = nullptr;
    }
    if (!sender || !object_valid(sender) || object_classname(sender) != ps().param_object) return 0;
    if (msg == sym("attr_modified") && data) {
        auto* name = (t_symbol*)object_method(data, sym("getname"));
        long code = name ? object_parameter_symbol2type(name) : -1;
        if (code < 0) return 0;
        if (info) {
            long ac = 0;
            t_atom* av = nullptr;
            object_attr_getvalueof((t_object*)sender, name, &ac, &av);
            info->code = code;
            info->count = ac;
            info->atoms = av;
        }
        std::string ph = std::string("_") + name->s_name;
        if (object_attr_get(x, sym(ph.c_str()))) object_attr_touch(x, sym(ph.c_str()));
        return 1;
    }
    if (msg == ps().devicestatechanged) {
        if (info) {
            long ac = 0;
            t_atom* av = nullptr;
            if (one_atom(&ac, &av) == 0) {
                atom_setlong(av, (t_atom_long)data);
                info->code = PARAM_INFO_DEVICESTATE;
                info->count = 1;
                info->atoms = av;
            }
        }
        return 1;
    }
    return 0;
}
