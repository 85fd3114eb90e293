// "pvar NAME [OUTLETS]": stands in for the box whose scripting name is NAME in its own
// patcher. Messages into it go to that box's object; what the object sends from its
// first OUTLETS outlets comes out of the pvar's outlets of the same numbers. The patcher
// tells its pvars when names appear and disappear (pvar_connectsym, pvar_disconnectsym).
#include <vector>

#include "kernel/kel.h"
#include "objects/kel_objects.h"
#include "patcher/jpatcher.h"
#include "sched/kel_qelem.h"

namespace {

constexpr long kMaxOutlets = 64;

struct t_pvar {
    t_object ob;
    t_symbol* name;
    t_object* patcher;     // the patcher it registered with
    t_jbox* box;           // the box it is connected to, or null
    long count;
    void* outs[kMaxOutlets];
};
t_class* s_pvar_class = nullptr;

t_symbol* sym(const char* s) { return gensym(s); }

t_pvar* as_pvar(t_object* x) {
    return x && s_pvar_class && object_valid(x) && object_class(x) == s_pvar_class ? reinterpret_cast<t_pvar*>(x)
                                                                                    : nullptr;
}

// The box's outlets feed the pvar's outlets straight: an outlet passes on what it receives.
void link_outlets(t_pvar* x, bool on) {
    t_object* o = x->box ? jbox_get_object(x->box) : nullptr;
    if (!o) return;
    for (long i = 0; i < x->count; i++) {
        void* src = outlet_nth(o, i);
        if (!src) break;
        if (on) outlet_add(src, x->outs[i]);
        else outlet_rm(src, x->outs[i]);
    }
}

void disconnect(t_pvar* x) {
    if (!x->box) return;
    link_outlets(x, false);
    object_detach_byptr(x, x->box);
    x->box = nullptr;
}

void connect_box(t_pvar* x, t_jbox* b) {
    if (b == x->box) return;
    disconnect(x);
    t_object* o = jbox_get_object(b);
    if (!o) return;
    if (o == &x->ob) {
        object_error(&x->ob, "%s names this pvar's own box", x->name->s_name);
        return;
    }
    x->box = b;
    // The box's "free" reaches the pvar before its object goes, so nothing dangles.
    object_attach_byptr_register(x, b, sym("box"));
    link_outlets(x, true);
}

void* pvar_notify(t_pvar* x, t_symbol*, t_symbol* msg, void* sender, void*) {
    static t_symbol* const free_sym = sym("free");
    if (msg == free_sym && sender == x->box) disconnect(x);
    return nullptr;
}

void pvar_deliver(t_pvar* x, t_symbol* s, long ac, t_atom* av) {
    t_object* o = x->box ? jbox_get_object(x->box) : nullptr;
    if (o) typedmess(o, s, (short)ac, av);
}
void pvar_bang(t_pvar* x) { pvar_deliver(x, sym("bang"), 0, nullptr); }
void pvar_int(t_pvar* x, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    pvar_deliver(x, sym("int"), 1, &a);
}
void pvar_float(t_pvar* x, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    pvar_deliver(x, sym("float"), 1, &a);
}
void pvar_anything(t_pvar* x, t_symbol* s, long ac, t_atom* av) { pvar_deliver(x, s, ac, av); }

// A pvar made in a patcher that is already running finds its box once the current event ends;
// one loaded with its patcher finds it at loadbang, when every box of the file exists.
void pvar_findbox(t_object* ob, t_symbol*, short, t_atom*) {
    auto* x = reinterpret_cast<t_pvar*>(ob);
    pvar_connectsym(ob, x->name);
}
void pvar_loadbang(t_pvar* x) { pvar_findbox(&x->ob, nullptr, 0, nullptr); }

void pvar_assist(t_pvar* x, void*, long io, long index, char* s) {
    if (io == 1) snprintf(s, 256, "Messages to the Box Named %s", x->name->s_name);
    else snprintf(s, 256, "Outlet %ld of the Box Named %s", index + 1, x->name->s_name);
}

void* pvar_new(t_symbol*, long ac, t_atom* av) {
    const char* usage = "pvar needs the scripting name of a box, then optionally a number of outlets";
    if (ac < 1 || ac > 2 || av[0].a_type != A_SYM || !av[0].a_w.w_sym->s_name[0]) {
        error("%s", usage);
        return nullptr;
    }
    long count = 1;
    if (ac == 2) {
        if (av[1].a_type != A_LONG || av[1].a_w.w_long < 1 || av[1].a_w.w_long > kMaxOutlets) {
            error("pvar %s: the number of outlets must be a whole number from 1 to %ld", av[0].a_w.w_sym->s_name,
                  kMaxOutlets);
            return nullptr;
        }
        count = (long)av[1].a_w.w_long;
    }
    auto* x = static_cast<t_pvar*>(object_alloc(s_pvar_class));
    if (!x) return nullptr;
    x->name = av[0].a_w.w_sym;
    x->box = nullptr;
    x->count = count;
    for (long i = count - 1; i >= 0; i--) x->outs[i] = outlet_new(x, nullptr);
    void* p = sym("#P")->s_thing;
    // Only a patcher keeps a list of its pvars and boxes by name.
    x->patcher = p && object_valid(p) && jpatcher_is_patcher(p) ? static_cast<t_object*>(p) : nullptr;
    if (x->patcher) {
        object_method(x->patcher, sym("addpvar"), x);
        defer_low(x, (method)pvar_findbox, nullptr, 0, nullptr);
    }
    return x;
}

void pvar_free(t_pvar* x) {
    disconnect(x);
    defer_purge_target(&x->ob);
    if (x->patcher && object_valid(x->patcher)) object_method(x->patcher, sym("deletepvar"), x);
}

} // namespace

KEL_API t_kel_err pvar_connectsym(t_object* pvar, t_symbol* name) {
    t_pvar* x = as_pvar(pvar);
    if (!x || !name || name != x->name || !x->patcher) return 0;
    if (t_jbox* b = jpatcher_getnamedbox((t_jpatcher*)x->patcher, name)) connect_box(x, b);
    return 0;
}

// A notice that arrives after the box took the name back changes nothing.
KEL_API t_kel_err pvar_disconnectsym(t_object* pvar, t_symbol* name) {
    t_pvar* x = as_pvar(pvar);
    if (!x || !name || name != x->name || !x->box) return 0;
    if (jbox_get_varname(x->box) != name) disconnect(x);
    return 0;
}

void pvar_initclass(void) {
    if (s_pvar_class) return;
    t_class* c = class_new("pvar", (method)pvar_new, (method)pvar_free, (long)sizeof(t_pvar), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)pvar_bang, "bang", 0);
    class_addmethod(c, (method)pvar_int, "int", A_LONG, 0);
    class_addmethod(c, (method)pvar_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)pvar_anything, "list", A_GIMME, 0);
    class_addmethod(c, (method)pvar_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)pvar_loadbang, "loadbang", A_CANT, 0);
    class_addmethod(c, (method)pvar_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)pvar_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    s_pvar_class = c;
}
