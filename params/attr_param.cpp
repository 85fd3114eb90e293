// The "attr_param" attribute class: the "valueof" attribute of an object in
// parameter mode, whose own attributes are the parameter settings (shown and
// saved with the box), and the "_parameter_..." placeholders of parameter classes.
#include "params/params_impl.h"

#include "patcher/jpatcher.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace kelparam;

namespace {

// The object behind the value attribute, laid out so that it can be handled both as an attribute
// and as an object. The attribute record must stay the first member: code here casts the same
// pointer to t_attr_param, t_object and t_attr. The owner is the object that has the parameter,
// and every accessor finds the description or the box through it.
struct t_attr_param {
    t_attr a;
    t_object* owner;
};

// Null until attr_param_init has registered the class. That function sets it last and uses it as
// its run-once test.
t_class* s_attr_param_class = nullptr;

// Accepts a null value attribute or one without an owner and answers null, so the accessors test
// just the returned description.
t_param_object* desc_of_attr(t_object* valueof) {
    auto* v = reinterpret_cast<t_attr_param*>(valueof);
    return v && v->owner ? lookup_desc(v->owner) : nullptr;
}

// Unlike desc_of_attr, this does not test its argument: callers must pass a real value attribute.
t_object* owner_of(t_object* valueof) { return reinterpret_cast<t_attr_param*>(valueof)->owner; }

// Looks for the box under "#B" in the object's obex first. The result is null for an object that
// has no box there and is no interface object, so callers must test it.
t_jbox* box_of(t_object* x) {
    t_object* box = nullptr;
    object_obex_lookup(x, gensym("#B"), &box);
    if (!box && class_is_ui(object_class(x))) box = x;   // an interface object is its own box
    return (t_jbox*)box;
}

// Shape A: the description's own field, one atom.
t_kel_err get_stored(t_object* v, t_attr* a, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != 0) return -1;
    *ac = 1;
    // This is the answer when there is no description, since the function then returns before the
    // type conversion below.
    atom_setlong(*av, 0);
    t_param_object* d = desc_of_attr(v);
    if (!d) return 0;
    long n = 1;
    t_atom* got = *av;
    object_attr_getvalueof((t_object*)d, a->name, &n, &got);
    // The getter was offered the caller's atom but may answer in memory of its own. In that case
    // the first atom is copied out and that memory freed, so the caller still owns exactly the
    // buffer allocated above.
    if (got != *av) {
        if (n > 0) **av = *got;
        sysmem_freeptr(got);
    }
    // Whatever atom type the description returned, the caller gets the setting's declared type.
    // "long" and "char" settings both take the last branch.
    t_symbol* type = a->type;
    if (type == gensym("symbol")) atom_setsym(*av, atom_getsym(*av));
    else if (type == gensym("float64")) atom_setfloat(*av, atom_getfloat(*av));
    else atom_setlong(*av, atom_getlong(*av));
    return 0;
}

// Converts the first atom to the setting's declared type before handing it to the description, so
// 3.7 sent to a "long" setting arrives as 3. Further atoms are ignored, and an empty list changes
// nothing and still reports success.
t_kel_err set_stored(t_object* v, t_attr* a, long ac, t_atom* av) {
    t_param_object* d = desc_of_attr(v);
    if (!a || ac <= 0 || !av || !d) return 0;
    t_atom one;
    if (a->type == gensym("symbol")) atom_setsym(&one, atom_getsym(av));
    else if (a->type == gensym("float64")) atom_setfloat(&one, atom_getfloat(av));
    else atom_setlong(&one, atom_getlong(av));
    return object_attr_setvalueof((t_object*)d, a->name, 1, &one);
}

// Shape F: all atoms, forwarded.
t_kel_err get_forwarded(t_object* v, t_attr* a, long* ac, t_atom** av) {
    t_param_object* d = desc_of_attr(v);
    if (!d) {
        *ac = 0;
        return 0;
    }
    return object_attr_getvalueof((t_object*)d, a->name, ac, av);
}

// No conversion takes place here, unlike in set_stored. An empty list is dropped before it reaches
// the description, so it cannot be used to clear a setting.
t_kel_err set_forwarded(t_object* v, t_attr* a, long ac, t_atom* av) {
    t_param_object* d = desc_of_attr(v);
    if (!d || ac <= 0 || !av) return 0;
    return object_attr_setvalueof((t_object*)d, a->name, ac, av);
}

// The accessor family: "object_" followed by the setting's name and "_get" or "_set", one
// pair per setting of the table below.
t_kel_err object_parameter_linknames_get(t_object* v, t_attr*, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != 0) return -1;
    t_param_object* d = desc_of_attr(v);
    atom_setlong(*av, d ? d->linknames : 0);
    return 0;
}

// Turning the link on brings the two names into line at once. An existing scripting name wins and
// overwrites the long name; the long name is copied the other way if there is no scripting name
// yet. Turning it off leaves both names as they are.
t_kel_err object_parameter_linknames_set(t_object* v, t_attr*, long ac, t_atom* av) {
    t_param_object* d = desc_of_attr(v);
    if (!d || ac <= 0 || !av) return 0;
    d->linknames = atom_getlong(av) ? 1 : 0;
    if (!d->linknames) return 0;
    const t_param_symbols& p = ps();
    t_symbol* script = object_attr_getsym(v, p.scriptname);
    // Setting the scripting name leads back here through object_parameter_scriptname_set. With
    // long name "gain" and no scripting name, the box becomes "gain", the link is applied a second
    // time, and that pass finds a script name and writes "gain" to the long name, which ends the
    // exchange.
    if (!script || script == gensym("")) object_attr_setsym(v, p.scriptname, d->longname);
    else object_attr_setsym(v, p.longname, script);
    return 0;
}

// Keeps no value of its own: reads and writes go to the owner's value attribute, so setting this
// has the same effect as setting the object's value.
t_kel_err object_parameter_maxval_get(t_object* v, t_attr*, long* ac, t_atom** av) {
    return object_attr_getvalueof(owner_of(v), ps().valueof, ac, av);
}

t_kel_err object_parameter_maxval_set(t_object* v, t_attr*, long ac, t_atom* av) {
    return object_attr_setvalueof(owner_of(v), ps().valueof, ac, av);
}

// Builds the path from the inside out: it starts with the id of the owner's box and puts the id of
// each enclosing box in front, joined by "::". A box "obj-3" inside a subpatcher box "obj-7" gives
// "obj-7::obj-3". The empty symbol is stored first, so the atom is valid even when -1 is returned.
t_kel_err object_parameter_path_get(t_object* v, t_attr*, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != 0) return -1;
    t_param_object* d = desc_of_attr(v);
    atom_setsym(*av, gensym(""));
    if (!d || !d->owner) return -1;
    t_jbox* box = box_of(d->owner);
    std::string path = box && jbox_get_id(box) ? jbox_get_id(box)->s_name : "";
    t_object* patcher = nullptr;
    object_obex_lookup(d->owner, gensym("#P"), &patcher);
    while (patcher) {
        long via = 0;
        t_object* outer = parameter_jpatcher_get_box(patcher, &via);
        // A patcher without an enclosing box is the outermost one, and the path is complete.
        if (!outer) break;
        t_symbol* id = jbox_get_id((t_jbox*)outer);
        t_object* held = jbox_get_object((t_jbox*)outer);
        // Each level needs an id, and a patcher reached through its associated object also needs
        // the object in that box for the index query below. If either is missing the climb stops,
        // and the part built so far is still returned.
        if (!id || !id->s_name[0] || (via && !held)) {
            object_error(d->owner, "error constructing path for parameter object");
            break;
        }
        std::string next = std::string(id->s_name) + "::" + path;
        // A host that can hold several patchers is asked which one this is, so that copies of the
        // same patcher get different paths: instance 2 in box "obj-7" gives "obj-7.2::obj-3". An
        // index below 1 leaves the plain form.
        if (via && held && zgetfn(held, gensym("getindex"))) {
            t_atom_long index = (t_atom_long)object_method(held, gensym("getindex"), patcher);
            if (index >= 1) next = std::string(id->s_name) + "." + std::to_string(index) + "::" + path;
        }
        // Each step keeps the first 2047 characters, so a very deep path loses its innermost end
        // and keeps the outer ids.
        path = next.substr(0, 2047);
        patcher = (t_object*)jpatcher_get_parentpatcher((t_jpatcher*)patcher);
    }
    atom_setsym(*av, gensym(path.c_str()));
    return 0;
}

// The path is worked out on each read, so writes are accepted and ignored.
t_kel_err object_parameter_path_set(t_object*, t_attr*, long, t_atom*) { return 0; }

// Reads the name straight from the box, which is where it is kept; the description holds no copy
// that this getter consults.
t_kel_err object_parameter_scriptname_get(t_object* v, t_attr*, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != 0) return -1;
    t_jbox* box = box_of(owner_of(v));
    t_symbol* s = box ? jbox_get_varname(box) : nullptr;
    atom_setsym(*av, s ? s : gensym(""));
    return 0;
}

// A symbol becomes the box's scripting name. Any other input, an empty list included, asks for a
// generated name, and this is done just when the box has none yet.
t_kel_err object_parameter_scriptname_set(t_object* v, t_attr*, long ac, t_atom* av) {
    t_object* owner = owner_of(v);
    t_jbox* box = box_of(owner);
    if (!box) return -1;
    t_symbol* current = jbox_get_varname(box);
    bool has = current && current->s_name[0];
    if (ac > 0 && av && av[0].a_type == A_SYM) {
        // An unchanged name returns before the link step at the end, so writing the same name
        // again does not touch the long name.
        if (current == av[0].a_w.w_sym) return 0;
        jbox_set_varname(box, av[0].a_w.w_sym);
    } else if (!has) {
        t_symbol* base = object_classname(box);
        // A "newobj" box would give every object the same base name, so the class of the object
        // inside is used, or its help name if it offers one. jpatcher_uniqueboxname then makes the
        // result unique within the patcher.
        if (base == gensym("newobj")) {
            t_object* held = jbox_get_object(box);
            base = held ? object_classname(held) : base;
            if (held && zgetfn(held, gensym("helpname"))) {
                char name[1024] = {0};
                object_method(held, gensym("helpname"), name);
                if (name[0]) base = gensym(name);
            }
        }
        jbox_set_varname(box, jpatcher_uniqueboxname(jbox_get_patcher(box), base));
    }
    t_param_object* d = desc_of_attr(v);
    // Setting the link to 1 again runs object_parameter_linknames_set, which copies the new
    // scripting name to the long name.
    if (d && d->linknames) object_attr_setlong(v, ps().linknames, 1);
    return 0;
}

// The order and the long name by their own names, as the accessor family names them.
t_kel_err object_parameter_order_get(t_object* v, t_attr* a, long* ac, t_atom** av) { return get_stored(v, a, ac, av); }
t_kel_err object_parameter_order_set(t_object* v, t_attr* a, long ac, t_atom* av) { return set_stored(v, a, ac, av); }
t_kel_err object_parameter_longname_get(t_object* v, t_attr* a, long* ac, t_atom** av) { return get_forwarded(v, a, ac, av); }
t_kel_err object_parameter_longname_set(t_object* v, t_attr* a, long ac, t_atom* av) { return set_forwarded(v, a, ac, av); }

t_kel_err object_parameter_type_get(t_object* v, t_attr* a, long* ac, t_atom** av) { return get_stored(v, a, ac, av); }

// The type can be changed just while type_enable is 1 or 2, and types from PARAM_TYPE_BLOB upward
// need 2. Refused changes return 0, so a caller cannot tell them from accepted ones by the result.
t_kel_err object_parameter_type_set(t_object* v, t_attr* a, long ac, t_atom* av) {
    t_param_object* d = desc_of_attr(v);
    if (!d || ac <= 0 || !av) return 0;
    t_atom_long t = atom_getlong(av);
    if (d->type_enable != 1 && d->type_enable != 2) return 0;
    if (t >= PARAM_TYPE_BLOB && d->type_enable != 2) return 0;
    return set_stored(v, a, ac, av);
}

t_kel_err object_parameter_type_enable_get(t_object* v, t_attr*, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != 0) return -1;
    t_param_object* d = desc_of_attr(v);
    // Without a description the answer is 2, not the default of 1 from the settings table.
    atom_setlong(*av, d ? d->type_enable : 2);
    return 0;
}

// Decides which types the user may choose and updates the "_parameter_type" placeholder to match.
// Value 1 offers float, int and enum; 2 adds blob; other values hide and disable the placeholder.
t_kel_err object_parameter_type_enable_set(t_object* v, t_attr*, long ac, t_atom* av) {
    t_param_object* d = desc_of_attr(v);
    t_object* owner = owner_of(v);
    if (!d || !owner || ac <= 0 || !av) return 0;
    t_atom_long value = atom_getlong(av);
    bool offered = value == 1 || value == 2;
    const t_param_symbols& p = ps();
    // own_placeholder gives this object a copy of its own first, so the changes to visibility and
    // menu entries do not reach other instances of the class.
    if (t_attr* ph = own_placeholder(owner, p._type)) {
        object_attr_setinvisible(owner, p._type, offered ? 0 : 1);
        t_atom items[4];
        atom_setsym(items, p.l_float);
        atom_setsym(items + 1, p.l_int);
        atom_setsym(items + 2, p.l_enum);
        atom_setsym(items + 3, p.l_blob);
        long n = value > 1 ? 4 : 3;
        // If the placeholder has no "enumvals" to write to, the list is added as a new attribute.
        if (object_attr_setvalueof(ph, gensym("enumvals"), n, items) != 0)
            object_attr_addattr(owner, p._type, gensym("enumvals"), attribute_new_atoms("enumvals", gensym("atom"), 0, n, items));
        object_attr_setdisabled(owner, p._type, offered ? 0 : 1);
    }
    // The stored field is limited to 0 to 3, so 7 becomes 3 and -2 becomes 0, while the
    // placeholder above was set from the unlimited value.
    d->type_enable = (char)std::clamp<t_atom_long>(value, 0, 3);
    // The field was written directly, bypassing the attribute setter, so the change has to be
    // announced by hand.
    object_attr_touch((t_object*)d, p.type_enable);
    return 0;
}

// There is no field for this setting: the answer is the "inspector" flag on parameter_initial, and
// 1 if that flag does not exist.
t_kel_err object_parameter_initial_editable_get(t_object* v, t_attr*, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != 0) return -1;
    t_attr* init = object_attr_get(v, ps().initial);
    t_attr* insp = init ? object_attr_get(init, gensym("inspector")) : nullptr;
    atom_setlong(*av, insp ? object_attr_getlong(init, gensym("inspector")) : 1);
    return 0;
}

// Keeps two places in step: the "inspector" flag on this object's parameter_initial and the
// visibility of its "_parameter_initial" placeholder. The current state is compared first, so the
// placeholder is touched just when it differs.
t_kel_err object_parameter_initial_editable_set(t_object* v, t_attr*, long ac, t_atom* av) {
    if (ac <= 0 || !av) return 0;
    long on = atom_getlong(av) ? 1 : 0;
    t_attr* init = object_attr_get(v, ps().initial);
    if (init) object_attr_setlong(init, gensym("inspector"), on);
    t_object* owner = owner_of(v);
    if (owner && own_placeholder(owner, ps()._initial)) {
        long hidden = object_attr_attr_getlong(owner, ps()._initial, gensym("invisible"));
        if (on && hidden) object_attr_setinvisible(owner, ps()._initial, 0);
        else if (!on && !hidden) object_attr_setinvisible(owner, ps()._initial, 1);
    }
    return 0;
}

// The description's rovival getter reads this one: the field itself, not the attribute.
t_kel_err object_parameter_rovival_get(t_object* v, t_attr*, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != 0) return -1;
    *ac = 1;
    t_param_object* d = desc_of_attr(v);
    atom_setfloat(*av, d ? d->rovival : 0);
    return 0;
}

t_kel_err object_parameter_rovival_set(t_object* v, t_attr* a, long ac, t_atom* av) {
    t_param_object* d = desc_of_attr(v);
    if (!d || ac <= 0 || !av) return 0;
    param_object_parameter_setrovival(d, atom_getfloat(av));
    object_notify(d, gensym("attr_modified"), a);
    // Writing this value also announces parameter_maxval, so listeners showing that setting
    // refresh as well.
    object_notify(d, gensym("attr_modified"), object_attr_get((t_object*)d, ps().maxval));
    return 0;
}

t_attr* copy_setting(t_attr* src);

// Releases what attr_object_setup attached to the embedded attribute. The owner is merely referred
// to and is not freed here.
t_kel_err attr_param_free_fn(t_attr_param* x) {
    attr_object_delete(&x->a);
    return 0;
}

// The copy gets its own attribute record: the generic copy would share the original's.
void* attr_param_clone_fn(t_attr_param* x) {
    auto* c = (t_attr_param*)object_clone_generic(x);
    if (!c) return nullptr;
    // The generic copy left the original's pointer here. It must be cleared before the setup call,
    // which then builds a separate record for the copy.
    c->a.impl = nullptr;
    attr_object_setup(&c->a, x->a.name, x->a.type, x->a.flags, x->a.get, x->a.set);
    // The settings read their value attribute: they are copied with their accessors,
    // the other attribute-attributes with their values.
    long n = 0;
    t_symbol** names = nullptr;
    object_attr_getnames(&x->a, &n, &names);
    for (long i = 0; i < n; i++) {
        t_attr* sub = object_attr_get(&x->a, names[i]);
        if (!sub) continue;
        t_attr* copy = nullptr;
        // Goes by the name prefix: copy_setting carries over the accessors, so the copied setting
        // still computes its value. Names without the prefix become plain attributes holding the
        // value read now.
        if (!std::strncmp(names[i]->s_name, "parameter_", 10)) {
            copy = copy_setting(sub);
        } else {
            // Count 0 and a null pointer make the getter allocate the list, which is why it is
            // freed once the new attribute has been made from it.
            long ac = 0;
            t_atom* av = nullptr;
            object_attr_getvalueof(&x->a, names[i], &ac, &av);
            copy = attribute_new_atoms(names[i]->s_name, sub->type, sub->flags, ac, av);
            sysmem_freeptr(av);
        }
        if (copy) object_addattr(&c->a, copy);
    }
    sysmem_freeptr(names);
    return c;
}

// Chooses the accessor pair in make_setting: A converts to one atom of the declared type, F
// forwards the whole list, and SPECIAL takes the functions named in the table row.
enum Acc { A, F, SPECIAL };

// One row of the settings table. A null text means that the matching attribute is not added. The
// get and set members are read for SPECIAL rows alone, which must therefore supply both.
struct Setting {
    const char* name;
    const char* type;
    Acc acc;
    method get, set;
    const char* label;
    const char* order;
    // letters: S save, I invisible, B showforblob, F showforfile, N no "disabled", D disabled 1,
    // P inspector 1, Q inspector 0, O style onoff, E style enumindex, R showonlyinRovi9
    const char* marks;
    const char* enumvals;
    const char* enumenabled;
    const char* def;
};

// Rows are added to the class in this order. The marks also decide which settings get a
// placeholder, so changing a letter can add or remove one. The enumenabled list has one entry per
// item of enumvals: parameter_unitstyle has 11 of each, and its default 10 is the zero-based index
// of the last, "Native".
const Setting k_settings[] = {
    {"parameter_order", "long", SPECIAL, (method)object_parameter_order_get, (method)object_parameter_order_set, "Order", "15", "SBF", nullptr, nullptr, "0"},
    {"parameter_linknames", "char", SPECIAL, (method)object_parameter_linknames_get, (method)object_parameter_linknames_set, "Link to Scripting Name", "20", "SO", nullptr, nullptr, "0"},
    {"parameter_longname", "symbol", SPECIAL, (method)object_parameter_longname_get, (method)object_parameter_longname_set, "Long Name", "25", "SBF", nullptr, nullptr, nullptr},
    {"parameter_shortname", "symbol", F, nullptr, nullptr, "Short Name", "30", "SB", nullptr, nullptr, nullptr},
    {"parameter_index", "long", A, nullptr, nullptr, nullptr, nullptr, "N", nullptr, nullptr, nullptr},
    {"parameter_path", "symbol", SPECIAL, (method)object_parameter_path_get, (method)object_parameter_path_set, nullptr, nullptr, "N", nullptr, nullptr, nullptr},
    {"parameter_type", "long", SPECIAL, (method)object_parameter_type_get, (method)object_parameter_type_set, "Type", "35", "SEN", "Float \"Int (0-255)\" Enum", nullptr, nullptr},
    {"parameter_type_enable", "char", SPECIAL, (method)object_parameter_type_enable_get, (method)object_parameter_type_enable_set, nullptr, nullptr, "IN", nullptr, nullptr, "1"},
    {"parameter_mmin", "float64", A, nullptr, nullptr, "Min", "40", "SI", nullptr, nullptr, "0"},
    {"parameter_mmax", "float64", A, nullptr, nullptr, "Max", "45", "SI", nullptr, nullptr, "127"},
    {"parameter_maxval", "atom", SPECIAL, (method)object_parameter_maxval_get, (method)object_parameter_maxval_set, nullptr, nullptr, "N", nullptr, nullptr, nullptr},
    {"parameter_enum", "atom", F, nullptr, nullptr, "Enumeration Values", nullptr, "SIN", nullptr, nullptr, nullptr},
    {"parameter_range", "atom", F, nullptr, nullptr, "Range/Enum", "50", "P", nullptr, nullptr, nullptr},
    {"parameter_enum_icons", "atom", F, nullptr, nullptr, "Enumeration Icons", "55", "SD", nullptr, nullptr, nullptr},
    {"parameter_lmin", "float64", A, nullptr, nullptr, nullptr, nullptr, "N", nullptr, nullptr, nullptr},
    {"parameter_lmax", "float64", A, nullptr, nullptr, nullptr, nullptr, "N", nullptr, nullptr, nullptr},
    {"parameter_rovival", "float64", SPECIAL, (method)object_parameter_rovival_get, (method)object_parameter_rovival_set, nullptr, nullptr, "N", nullptr, nullptr, nullptr},
    {"parameter_modmode", "long", F, nullptr, nullptr, "Modulation Mode", "60", "SE", "None Unipolar Bipolar Additive Absolute", "1 1 1 1 1", "0"},
    {"parameter_modmin", "float64", A, nullptr, nullptr, "Modulation Min", "65", "SI", nullptr, nullptr, "0"},
    {"parameter_modmax", "float64", A, nullptr, nullptr, "Modulation Max", "70", "SI", nullptr, nullptr, "127"},
    {"parameter_modrange", "atom", F, nullptr, nullptr, "Modulation Range", "75", "PD", nullptr, nullptr, nullptr},
    {"parameter_initial_enable", "char", A, nullptr, nullptr, "Initial Enable", "80", "SBFO", nullptr, nullptr, "0"},
    {"parameter_initial", "atom", F, nullptr, nullptr, "Initial Value", "85", "SBFPN", nullptr, nullptr, nullptr},
    {"parameter_initial_editable", "char", SPECIAL, (method)object_parameter_initial_editable_get, (method)object_parameter_initial_editable_set, nullptr, nullptr, "QN", nullptr, nullptr, "1"},
    {"parameter_unitstyle", "long", A, nullptr, nullptr, "Unit Style", "90", "SE", "Int Float Time Hertz deciBel % Pan Semitones MIDI Custom Native", "1 1 1 1 1 1 1 1 1 1 1", "10"},
    {"parameter_units", "symbol", F, nullptr, nullptr, "Custom Units", "95", "S", nullptr, nullptr, ""},
    {"parameter_exponent", "float64", A, nullptr, nullptr, "Exponent", "100", "S", nullptr, nullptr, "1."},
    {"parameter_steps", "long", A, nullptr, nullptr, "Steps", "105", "S", nullptr, nullptr, "0"},
    {"parameter_speedlim", "float64", A, nullptr, nullptr, "Update Limit (ms)", "110", "S", nullptr, nullptr, "1."},
    {"parameter_defer", "char", A, nullptr, nullptr, "Defer Automation Output", "115", "SO", nullptr, nullptr, "0"},
    {"parameter_info", "symbol", A, nullptr, nullptr, "Info View Text", "120", "SI", nullptr, nullptr, ""},
    {"parameter_invisible", "char", A, nullptr, nullptr, "Parameter Visibility", "125", "SBE", "\"Automated and Stored\" \"Stored Only\" Hidden", "1 1 1", "0"},
    {"parameter_annotation_name", "symbol", A, nullptr, nullptr, "Annotation Name", "0", "SI", nullptr, nullptr, ""},
    {"parameter_scriptname", "symbol", SPECIAL, (method)object_parameter_scriptname_get, (method)object_parameter_scriptname_set, nullptr, nullptr, "IN", nullptr, nullptr, nullptr},
    {"parameter_mapping_index", "long", A, nullptr, nullptr, "Automapping Index", "130", "SR", nullptr, nullptr, "0"},
};

bool has(const char* marks, char c) { return std::strchr(marks, c) != nullptr; }

// The text is parsed into atoms, so a value containing spaces must carry its own quotes to remain
// one symbol. If no attribute can be made, nothing is added.
void add_aa(t_attr* a, const char* name, const char* type, const char* text) {
    if (t_attr* sub = attribute_new_parse(name, gensym(type), 0, text)) object_addattr(a, sub);
}

t_attr* make_setting(const Setting& s) {
    method get = s.acc == A ? (method)get_stored : s.acc == F ? (method)get_forwarded : s.get;
    method set = s.acc == A ? (method)set_stored : s.acc == F ? (method)set_forwarded : s.set;
    t_attr* a = attribute_new(s.name, gensym(s.type), 0, get, set);
    if (!a) return nullptr;
    // The added quotes keep a label such as "Link to Scripting Name" a single symbol instead of
    // four atoms.
    if (s.label) add_aa(a, "label", "symbol", std::string("\"").append(s.label).append("\"").c_str());
    if (s.order) add_aa(a, "order", "long", s.order);
    // Without the letter N a setting gets a "disabled" attribute even when its value is 0, so it
    // can be switched later; with N it has none.
    if (!has(s.marks, 'N')) add_aa(a, "disabled", "long", has(s.marks, 'D') ? "1" : "0");
    if (has(s.marks, 'S')) add_aa(a, "save", "long", "1");
    if (has(s.marks, 'I')) add_aa(a, "invisible", "long", "1");
    if (has(s.marks, 'B')) add_aa(a, "showforblob", "long", "1");
    if (has(s.marks, 'F')) add_aa(a, "showforfile", "long", "1");
    if (has(s.marks, 'P')) add_aa(a, "inspector", "long", "1");
    if (has(s.marks, 'Q')) add_aa(a, "inspector", "long", "0");
    if (has(s.marks, 'R')) add_aa(a, "showonlyinRovi9", "long", "1");
    if (has(s.marks, 'O')) add_aa(a, "style", "symbol", "onoff");
    if (has(s.marks, 'E')) add_aa(a, "style", "symbol", "enumindex");
    if (s.enumvals) add_aa(a, "enumvals", "atom", s.enumvals);
    if (s.enumenabled) add_aa(a, "enumenabled", "long", s.enumenabled);
    return a;
}

// A symbol default is built as a ready atom and skips the parser, so its text stays one symbol
// whatever it contains. Other types are parsed from the text.
void add_default(t_attr* a, const Setting& s) {
    if (!s.def) return;
    if (!std::strcmp(s.type, "symbol")) {
        t_atom e;
        atom_setsym(&e, gensym(s.def));
        if (t_attr* sub = attribute_new_atoms("default", gensym("symbol"), 0, 1, &e)) object_addattr(a, sub);
    } else {
        add_aa(a, "default", s.type, s.def);
    }
}

// The setting as the instance keeps it: the class's accessors and its own attributes.
t_attr* copy_setting(t_attr* src) {
    t_attr* a = attribute_new(src->name->s_name, src->type, src->flags, src->get, src->set);
    if (a) attr_object_clone(src, a);
    return a;
}

} // namespace

namespace kelparam {

// Returns the attribute that may be changed for this object alone. If the lookup on the object
// yields the very attribute held by the class, a copy is added to the object and returned; later
// calls find that copy and return it. Null means that the object has no such attribute or that the
// copy could not be made.
t_attr* own_placeholder(t_object* x, t_symbol* name) {
    if (!x || !name) return nullptr;
    t_attr* cls = class_attr_get(object_class(x), name);
    t_attr* cur = object_attr_get(x, name);
    if (!cls || !cur) return cur;
    if (cur != cls) return cur;
    // Class placeholders are shared by every instance: one that changes gets its own copy.
    t_attr* copy = copy_setting(cls);
    if (!copy) return nullptr;
    if (object_addattr(x, copy) != 0) {
        // The object did not take the copy, so it still belongs to this function and must be freed
        // here.
        object_free(copy);
        return nullptr;
    }
    return copy;
}

// Safe to call repeatedly: attr_param_new and class_parameter_dummy_attr_init both call it first,
// and whichever comes first builds the class.
void attr_param_init() {
    if (s_attr_param_class) return;
    t_class* c = class_new("attr_param", (method)nullptr, (method)attr_param_free_fn, (long)sizeof(t_attr_param),
                           (method)nullptr, 0);
    attr_setup_class(c);
    class_addmethod(c, (method)attr_param_clone_fn, "object_clone", A_CANT, 0);
    for (const Setting& s : k_settings)
        if (t_attr* a = make_setting(s)) class_addattr(c, a);
    // Defaults are attached in a second pass, to the attributes as found in the class by name.
    for (const Setting& s : k_settings) add_default(class_attr_get(c, gensym(s.name)), s);
    class_register(gensym("nobox"), c);
    s_attr_param_class = c;
}

} // namespace kelparam

// Creates the value attribute for one owner, with the caller's accessors for the value itself.
// Returns null if allocation fails.
t_object* attr_param_new(t_object* owner, t_symbol* name, t_symbol* type, long flags, method get, method set) {
    attr_param_init();
    auto* x = (t_attr_param*)object_alloc(s_attr_param_class);
    if (!x) return nullptr;
    attr_object_setup(&x->a, name, type, flags, get, set);
    x->owner = owner;
    t_attr* self = &x->a;
    add_aa(self, "invisible", "long", "1");
    add_aa(self, "label", "symbol", "\"Parameter Value\"");
    add_aa(self, "save", "long", "0");
    add_aa(self, "category", "symbol", "Parameter");
    add_aa(self, "default", "atom", "0");
    add_aa(self, "attr_attr_save", "long", "1");
    long n = 0;
    t_symbol** names = nullptr;
    class_attr_getnames(s_attr_param_class, &n, &names);
    for (long i = 0; i < n; i++)
        if (t_attr* a = copy_setting(class_attr_get(s_attr_param_class, names[i]))) object_addattr(self, a);
    sysmem_freeptr(names);
    return (t_object*)x;
}

// ---- placeholders ----

namespace {

// Translates a placeholder into the value attribute and setting it stands for. The name without
// its leading underscore is the setting: "_parameter_type" leads to "parameter_type". Objects
// without a value attribute and names without the prefix give -1.
t_kel_err dummy_target(t_object* x, t_attr* ph, t_object** valueof, t_symbol** setting) {
    *valueof = valueof_of(x);
    if (!*valueof || !ph || !ph->name) return -1;
    const char* n = ph->name->s_name;
    if (std::strncmp(n, "_parameter_", 11) != 0) return -1;
    *setting = gensym(n + 1);
    return 0;
}

t_kel_err object_annotation_name_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != 0) return -1;
    t_param_object* d = lookup_desc(x);
    atom_setsym(*av, d ? d->annotation_name : gensym(""));
    return 0;
}

// An empty list clears the name to the empty symbol, and an object without a description ignores
// the call. The field is written directly, with no notification from here.
t_kel_err object_annotation_name_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (t_param_object* d = lookup_desc(x)) d->annotation_name = ac > 0 && av ? atom_getsym(av) : gensym("");
    return 0;
}

} // namespace

// Placeholders hold no value: the read goes on to the real setting, whose getter fills the
// caller's buffer.
KEL_API t_kel_err object_parameter_dummy_attr_get(t_object* x, t_attr* ph, long* ac, t_atom** av) {
    t_object* v = nullptr;
    t_symbol* setting = nullptr;
    if (dummy_target(x, ph, &v, &setting)) return -1;
    return object_attr_getvalueof(v, setting, ac, av);
}

KEL_API t_kel_err object_parameter_dummy_attr_set(t_object* x, t_attr* ph, long ac, t_atom* av) {
    t_object* v = nullptr;
    t_symbol* setting = nullptr;
    if (dummy_target(x, ph, &v, &setting)) return -1;
    if (t_param_object* d = lookup_desc(x))
        if (d->index >= 0) object_attr_setlong((t_object*)d, ps().dirty, 1);
    return object_attr_setvalueof(v, setting, ac, av);
}

// Adds one hidden placeholder to the class for a setting that qualifies. A setting that does not
// qualify is no error and returns 0; -1 means that the setting is unknown or the attribute could
// not be created.
t_kel_err class_parameter_add_dummy_attr(t_class* c, t_class* apc, t_symbol* name) {
    t_attr* src = class_attr_get(apc, name);
    if (!src) return -1;
    t_object* s = (t_object*)src;
    // Either a saved, visible setting or one flagged for the inspector qualifies. parameter_order
    // (marks "SBF") passes by the first test and parameter_range ("P") by the second, while
    // parameter_mmin ("SI") fails both.
    bool qualifies = (object_attr_getlong(s, gensym("save")) && !object_attr_getlong(s, gensym("invisible"))) ||
                     object_attr_getlong(s, gensym("inspector"));
    if (!qualifies) return 0;
    std::string phname = std::string("_").append(name->s_name).substr(0, 1023);
    t_attr* ph = attribute_new(phname.c_str(), src->type, src->flags, (method)object_parameter_dummy_attr_get,
                               (method)object_parameter_dummy_attr_set);
    if (!ph) return -1;
    attr_object_clone(src, ph);
    // The clone brought the "save" flag along. It is removed because the value lives in the
    // setting, and the placeholder is just another way to reach it.
    object_deleteattr(ph, gensym("save"));
    // Placeholders start hidden; object_parameter_enable_dummy_attrs reveals them per object.
    add_aa(ph, "invisible", "long", "1");
    add_aa(ph, "category", "symbol", "Parameter");
    add_aa(ph, "hidefromquickref", "long", "1");
    add_aa(ph, "nofreeze", "long", "1");
    add_aa(ph, "dragdisabled", "long", "1");
    class_addattr(c, ph);
    return 0;
}

// Prepares a parameter class by giving it the placeholders and, if it does not already declare
// one, an "annotation_name" attribute. The settings class must exist first, hence the init call at
// the start.
KEL_API t_kel_err class_parameter_dummy_attr_init(t_class* c) {
    attr_param_init();
    t_class* apc = class_findbyname(gensym("nobox"), gensym("attr_param"));
    if (!apc || !c) return -1;
    long n = 0;
    t_symbol** names = nullptr;
    class_attr_getnames(apc, &n, &names);
    for (long i = 0; i < n; i++)
        if (!std::strncmp(names[i]->s_name, "parameter_", 10) && names[i] != ps().mapping_index)
            class_parameter_add_dummy_attr(c, apc, names[i]);
    sysmem_freeptr(names);
    t_symbol* an = gensym("annotation_name");
    if (!class_attr_get(c, an)) {
        t_attr* a = attribute_new("annotation_name", gensym("symbol"), 0, (method)object_annotation_name_get, (method)object_annotation_name_set);
        if (a) {
            add_aa(a, "label", "symbol", "\"Annotation Name\"");
            add_aa(a, "category", "symbol", "Description");
            t_atom e;
            atom_setsym(&e, gensym(""));
            object_addattr(a, attribute_new_atoms("default", gensym("symbol"), 0, 1, &e));
            add_aa(a, "save", "long", "1");
            add_aa(a, "invisible", "long", "1");
            class_addattr(c, a);
        }
    }
    return 0;
}

// Reveals the placeholders that suit the object's parameter type. It does not hide any, so after a
// change of type object_parameter_disable_dummy_attrs has to run first if the old ones should
// disappear. Without a value attribute or description it does nothing and returns 0.
t_kel_err object_parameter_enable_dummy_attrs(t_object* x) {
    t_object* v = valueof_of(x);
    t_param_object* d = lookup_desc(x);
    if (!v || !d) return 0;
    long n = 0;
    t_symbol** names = nullptr;
    object_attr_getnames(v, &n, &names);
    const t_param_symbols& p = ps();
    for (long i = 0; i < n; i++) {
        t_symbol* name = names[i];
        // The type and initial placeholders are skipped because object_parameter_type_enable_set
        // and object_parameter_initial_editable_set control their visibility.
        if (std::strncmp(name->s_name, "parameter_", 10) != 0 || name == p.type || name == p.initial ||
            name == p.mappable)
            continue;
        bool shown = false;
        // Types up to PARAM_TYPE_ENUM show each setting that gets this far. For a file parameter
        // the flag decides: parameter_order has the F mark and is shown, parameter_shortname has
        // not and stays as it is. Types not listed here show none.
        if (d->type <= PARAM_TYPE_ENUM) shown = true;
        else if (d->type == PARAM_TYPE_BLOB) shown = d->type_enable != 0 || object_attr_attr_getlong(v, name, p.showforblob);
        else if (d->type == PARAM_TYPE_FILE) shown = object_attr_attr_getlong(v, name, p.showforfile) != 0;
        // Settings only for the partner host stay hidden: no object lies in it here.
        if (shown && object_attr_attr_getlong(v, name, p.showonlyinRovi9)) shown = false;
        std::string ph = std::string("_") + name->s_name;
        // Settings without a placeholder, such as parameter_mmin, give null here and are passed
        // over. For the others the object has its own copy before the flag changes.
        if (shown && own_placeholder(x, gensym(ph.c_str()))) object_attr_setinvisible(x, gensym(ph.c_str()), 0);
    }
    sysmem_freeptr(names);
    if (own_placeholder(x, gensym("annotation_name"))) object_attr_setinvisible(x, gensym("annotation_name"), 0);
    return 0;
}

// Goes by the object's attribute names, so it needs neither a value attribute nor a description.
// It also hides the type and initial placeholders, which the enabling function leaves alone.
t_kel_err object_parameter_disable_dummy_attrs(t_object* x) {
    long n = 0;
    t_symbol** names = nullptr;
    object_attr_getnames(x, &n, &names);
    for (long i = 0; i < n; i++)
        if (!std::strncmp(names[i]->s_name, "_parameter_", 11) || names[i] == gensym("annotation_name"))
            object_attr_setinvisible(x, names[i], 1);
    sysmem_freeptr(names);
    return 0;
}

// Finds the box that contains a patcher. A patcher without a direct box is asked for its
// associated object, and that object's box is used. The optional flag becomes 1 just when this
// second way succeeds, which tells the path getter to ask for an instance index. Null means no
// enclosing box was found.
t_object* parameter_jpatcher_get_box(t_object* patcher, long* via_assoc) {
    if (via_assoc) *via_assoc = 0;
    if (!patcher) return nullptr;
    if (t_jbox* b = jpatcher_get_box((t_jpatcher*)patcher)) return (t_object*)b;
    t_object* assoc = nullptr;
    if (zgetfn(patcher, gensym("getassoc"))) object_method(patcher, gensym("getassoc"), &assoc);
    if (!assoc) return nullptr;
    t_object* box = nullptr;
    object_obex_lookup(assoc, gensym("#B"), &box);
    if (box && via_assoc) *via_assoc = 1;
    return box;
}
