// "pvar": a patcher variable that follows the box of a scripting name in its patcher.
// The patcher tells it when a box takes or loses that name (pvar_connectsym,
// pvar_disconnectsym); messages it gets go to the object of that box while connected.
#include "objects/objects_impl.h"
#include "objects/kel_objects.h"
#include "patcher/jpatcher.h"

namespace {

struct t_pvar {
    t_object ob;
    t_object* patcher;   // the patcher it was made in
    t_symbol* name;      // the scripting name it follows
    char connected;
};
t_class* s_pvar_class = nullptr;

t_symbol* S(const char* t) { return gensym(t); }

// The object of the box that holds the name now, looked up at each message, so a box
// freed before the patcher's notice never receives anything.
t_object* target(t_pvar* x) {
    if (!x->connected || !x->patcher || !object_valid(x->patcher) || !jpatcher_is_patcher(x->patcher)) return nullptr;
    t_jbox* b = jpatcher_getnamedbox((t_jpatcher*)x->patcher, x->name);
    return b ? jbox_get_object(b) : nullptr;
}

void pvar_anything(t_pvar* x, t_symbol* s, long ac, t_atom* av) {
    if (t_object* o = target(x)) typedmess(o, s, (short)ac, av);
}
void pvar_bang(t_pvar* x) { pvar_anything(x, S("bang"), 0, nullptr); }
void pvar_int(t_pvar* x, t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    pvar_anything(x, S("int"), 1, &a);
}
void pvar_float(t_pvar* x, double v) {
    t_atom a;
    atom_setfloat(&a, v);
    pvar_anything(x, S("float"), 1, &a);
}

void* pvar_new(t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || av[0].a_type != A_SYM) {
        error("pvar: needs the scripting name of a box");
        return nullptr;
    }
    auto* x = (t_pvar*)object_alloc(s_pvar_class);
    if (!x) return nullptr;
    x->name = av[0].a_w.w_sym;
    x->patcher = (t_object*)S("#P")->s_thing;
    if (x->patcher && object_valid(x->patcher) && jpatcher_is_patcher(x->patcher)) {
        object_method(x->patcher, S("addpvar"), x);
        pvar_connectsym((t_object*)x, x->name);
    } else {
        x->patcher = nullptr;
    }
    return x;
}

void pvar_free(t_pvar* x) {
    if (x->patcher && object_valid(x->patcher)) object_method(x->patcher, S("deletepvar"), x);
}

} // namespace

extern "C" {

KEL_API long pvar_connectsym(t_object* pvar, t_symbol* name) {
    auto* x = (t_pvar*)pvar;
    if (!x || object_class(pvar) != s_pvar_class || x->name != name || !x->patcher) return 0;
    if (jpatcher_getnamedbox((t_jpatcher*)x->patcher, name)) x->connected = 1;
    return 0;
}

KEL_API long pvar_disconnectsym(t_object* pvar, t_symbol* name) {
    auto* x = (t_pvar*)pvar;
    if (x && object_class(pvar) == s_pvar_class && x->name == name) x->connected = 0;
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
    class_register(S("box"), c);
    s_pvar_class = c;
}

} // extern "C"
