// Kel's two named-value client classes: "pattr" holds one named value, "autopattr" exposes
// the named boxes of its patcher that have a value.
#include <cstring>

#include "data/hashtab.h"
#include "externals/vaultry/vaultry.h"
#include "kernel/kel_attr.h"

namespace {

// Both class pointers are set at the end of pattr_clients_init, and each constructor allocates
// from its own, so that function has to run before either kind of object can be made.
t_class* s_pattr = nullptr;
t_class* s_autopattr = nullptr;
t_symbol *ps_getvalueof, *ps_varname_set, *ps_varname_unset, *ps_nobox_ns;

// The value sits behind a pointer because object_alloc knows only a byte size and runs no C++
// constructor: pattr_new creates the vector and pattr_free deletes it.
struct t_pattrobj {
    t_object ob;
    void* out;
    std::vector<t_atom>* value;
    char default_active;
    t_atom_long default_priority;
    // Number of atoms in use in interp, at most 2; the "default_interp" attribute is given the
    // offsets of both fields.
    long interpc;
    t_atom interp[2];
    t_pattr_obex* companion;   // found once: every change is told through its box
};

// Listeners hear a client's changes through its box, which the vaultry attaches to.
void tell_box(t_object* x, t_symbol* msg, void* data) {
    // With no box there is nobody to tell, and the message is dropped.
    if (t_object* b = pattr_obex_getb(x)) object_notify(b, msg, data);
}

// Chooses the outlet call by the shape of the value: a lone 5 leaves as an int, "foo 1 2" as the
// message foo with two arguments, "1 2 3" as a list. An empty value sends nothing, and that early
// return is what lets the later tests read v[0].
void pattr_output(t_pattrobj* x) {
    std::vector<t_atom>& v = *x->value;
    if (v.empty()) return;
    if (v.size() == 1 && atom_gettype(&v[0]) == A_LONG) outlet_int(x->out, atom_getlong(&v[0]));
    else if (v.size() == 1 && atom_gettype(&v[0]) == A_FLOAT) outlet_float(x->out, atom_getfloat(&v[0]));
    else if (atom_gettype(&v[0]) == A_SYM) outlet_anything(x->out, atom_getsym(&v[0]), short(v.size() - 1), v.data() + 1);
    else outlet_list(x->out, nullptr, short(v.size()), v.data());
}

// Every change of value passes through here. The new atoms are stored before the outlet and the
// listeners hear of them, so whoever asks for the value in response gets the new one. A selector
// becomes the first atom: "foo 1 2" arrives as s = foo with ac = 2 and is stored as three atoms.
void pattr_take(t_pattrobj* x, t_symbol* s, long ac, const t_atom* av) {
    std::vector<t_atom>& v = *x->value;
    v.clear();
    if (s) {
        t_atom a;
        atom_setsym(&a, s);
        v.push_back(a);
    }
    v.insert(v.end(), av, av + (ac > 0 ? ac : 0));
    pattr_output(x);
    if (x->companion && x->companion->box) object_notify(x->companion->box, ps_modified, nullptr);
}

// Repeats the stored value without notifying, since nothing has changed.
void pattr_bang(t_pattrobj* x) { pattr_output(x); }
void pattr_int(t_pattrobj* x, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    pattr_take(x, nullptr, 1, &a);
}
void pattr_float(t_pattrobj* x, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    pattr_take(x, nullptr, 1, &a);
}
void pattr_list(t_pattrobj* x, t_symbol*, long ac, t_atom* av) { pattr_take(x, nullptr, ac, av); }
void pattr_anything(t_pattrobj* x, t_symbol* s, long ac, t_atom* av) { pattr_take(x, s, ac, av); }

// Copies the value out. The caller's buffer is used when *ac says it has room; otherwise *av is
// replaced by a new block, as when room for 2 meets a value of 3 atoms. An empty value still
// allocates one atom, so a null pointer can only mean that memory ran out, and *ac comes back as
// 0.
t_kel_err pattr_getvalueof(t_pattrobj* x, long* ac, t_atom** av) {
    long n = (long)x->value->size();
    if (!ac || !av) return 0;
    if (!*av || *ac < n) *av = (t_atom*)sysmem_newptr((long)sizeof(t_atom) * (n ? n : 1));
    if (!*av) return KEL_ERR_OUTOFMEM;
    if (n) std::memcpy(*av, x->value->data(), sizeof(t_atom) * size_t(n));
    *ac = n;
    return 0;
}

// A value set from outside is sent out and announced just like one received in the inlet; zero
// atoms empty it, which is announced but sends nothing.
t_kel_err pattr_setvalueof(t_pattrobj* x, long ac, t_atom* av) {
    pattr_take(x, nullptr, ac, av);
    return 0;
}

long pattr_pullvalue(t_pattrobj*) { return 0; }

void pattr_notify(t_pattrobj* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    pattr_obex_notify(&x->ob, s, msg, sender, data);
}

void* pattr_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (t_pattrobj*)object_alloc(s_pattr);
    if (!x) return nullptr;
    x->value = new std::vector<t_atom>();
    x->default_active = 1;
    // A leading symbol is the name unless it starts an attribute: "pattr foo" is named foo, "pattr
    // @default_priority 3" has no name.
    t_symbol* name = ac > 0 && atom_gettype(av) == A_SYM && atom_getsym(av)->s_name[0] != '@' ? atom_getsym(av) : nullptr;
    x->out = outlet_new(x, nullptr);
    pattr_obex_setup(&x->ob, name ? name : ps_empty);
    t_object* c = nullptr;
    object_obex_lookup(x, ps_pattr_obex, &c);
    x->companion = (t_pattr_obex*)c;
    // Attribute arguments come last so that they override the defaults set above, as
    // "@default_active 0" does.
    attr_args_process(x, short(ac), av);
    return x;
}

void pattr_free(t_pattrobj* x) { delete x->value; }

// ---- autopattr

struct t_autopattr {
    t_object ob;
    // Owned by this object and refilled on each getattachtab call.
    t_hashtab* tab;
    t_object* patcher;
};

// A named box with a value, unless its object is a client in its own right (a pattr, a
// vaultry, an autopattr): those announce themselves, and exposed again they would be held
// twice, or a vaultry would store and recall itself.
t_object* valued_box(t_autopattr* x, t_symbol* name) {
    t_jbox* b = jpatcher_getnamedbox((t_jpatcher*)x->patcher, name);
    if (!b || (t_object*)b == pattr_obex_getb(&x->ob)) return nullptr;
    t_object* o = jbox_get_object(b);
    // Having a "getvalueof" method is what counts as having a value.
    if (!o || !zgetfn(o, ps_getvalueof)) return nullptr;
    t_symbol* cls = object_classname(o);
    if (zgetfn(o, ps_ispattr) || cls == ps_vaultry || cls == ps_autopattr) return nullptr;
    return (t_object*)b;
}

// Returns the object's own table, not a copy: the next call clears and refills it, and it goes
// when the autopattr is freed.
void* autopattr_getattachtab(t_autopattr* x) {
    hashtab_clear(x->tab);
    for (t_jbox* b = jpatcher_get_firstobject((t_jpatcher*)x->patcher); b; b = jbox_get_nextobject(b)) {
        t_symbol* v = pattr_common_jbox_get_varname((t_object*)b);
        // The patcher owns the boxes, so the table holds them as references only.
        if (v && valued_box(x, v)) hashtab_storeflags(x->tab, v, (t_object*)b, OBJ_FLAG_REF);
    }
    return x->tab;
}

void* autopattr_resolvename(t_autopattr* x, t_symbol* name) { return name ? valued_box(x, name) : nullptr; }

void autopattr_notify(t_autopattr* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    // The patcher passes the affected name as data. A newly set name is announced only if its box
    // qualifies; an unset one is passed on unchecked, so listeners can hear of a name that was
    // never exposed.
    if (sender == x->patcher && data) {
        auto* name = (t_symbol*)data;
        if (msg == ps_varname_set && valued_box(x, name)) tell_box(&x->ob, ps_autopattr_notify_new, name);
        else if (msg == ps_varname_unset) tell_box(&x->ob, ps_autopattr_notify_free, name);
        return;
    }
    pattr_obex_notify(&x->ob, s, msg, sender, data);
}

void* autopattr_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (t_autopattr*)object_alloc(s_autopattr);
    if (!x) return nullptr;
    x->tab = hashtab_new(0);
    hashtab_flags(x->tab, OBJ_FLAG_REF);
    x->patcher = (t_object*)gensym("#P")->s_thing;
    // Attaching to the patcher is what brings its naming messages to autopattr_notify.
    if (x->patcher) object_attach_byptr_register(x, x->patcher, ps_nobox_ns);
    t_symbol* name = ac > 0 && atom_gettype(av) == A_SYM && atom_getsym(av)->s_name[0] != '@' ? atom_getsym(av) : nullptr;
    pattr_obex_setup(&x->ob, name ? name : ps_empty);
    return x;
}

void autopattr_free(t_autopattr* x) {
    // The patcher may already be gone by now, so it is checked before detaching.
    if (x->patcher && object_valid(x->patcher)) object_detach_byptr(x, x->patcher);
    object_free(x->tab);
}

} // namespace

// The symbols are looked up first because the methods compare against them by pointer.
void pattr_clients_init() {
    ps_getvalueof = gensym("getvalueof");
    ps_varname_set = gensym("varname_set");
    ps_varname_unset = gensym("varname_unset");
    ps_nobox_ns = gensym("nobox");
    t_class* c = class_new("pattr", (method)pattr_new, (method)pattr_free, (long)sizeof(t_pattrobj), nullptr, A_GIMME, 0);
    pattr_obex_init(c);
    class_addmethod(c, (method)pattr_bang, "bang", 0);
    class_addmethod(c, (method)pattr_int, "int", A_LONG, 0);
    class_addmethod(c, (method)pattr_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)pattr_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)pattr_anything, "anything", A_GIMME, 0);
    // A_CANT keeps these methods for C callers: they take raw pointers that a typed message could
    // not supply.
    class_addmethod(c, (method)pattr_getvalueof, "getvalueof", A_CANT, 0);
    class_addmethod(c, (method)pattr_setvalueof, "setvalueof", A_CANT, 0);
    class_addmethod(c, (method)pattr_pullvalue, "pattrpullvalue", A_CANT, 0);
    class_addmethod(c, (method)pattr_notify, "notify", A_CANT, 0);
    class_addattr(c, attr_offset_new("default_active", gensym("char"), 0, nullptr, nullptr,
                                     (long)offsetof(t_pattrobj, default_active)));
    class_addattr(c, attr_offset_new("default_priority", gensym("atom_long"), 0, nullptr, nullptr,
                                     (long)offsetof(t_pattrobj, default_priority)));
    class_addattr(c, attr_offset_array_new("default_interp", gensym("atom"), 2, 0, nullptr, nullptr,
                                           (long)offsetof(t_pattrobj, interpc), (long)offsetof(t_pattrobj, interp)));
    class_register(gensym("box"), c);
    s_pattr = c;

    c = class_new("autopattr", (method)autopattr_new, (method)autopattr_free, (long)sizeof(t_autopattr), nullptr,
                  A_GIMME, 0);
    pattr_obex_init(c);
    class_addmethod(c, (method)autopattr_getattachtab, "getattachtab", A_CANT, 0);
    class_addmethod(c, (method)autopattr_resolvename, "resolvename", A_CANT, 0);
    class_addmethod(c, (method)autopattr_notify, "notify", A_CANT, 0);
    class_register(gensym("box"), c);
    s_autopattr = c;
}
