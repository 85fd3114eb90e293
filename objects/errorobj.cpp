// The "error" box: re-sends every error posted on the console while it listens.
#include <cstdio>

#include "kernel/kel.h"
#include "objects/kel_routing.h"

namespace {

struct t_errorobj {
    t_object ob;
    long listening;
    void* outlet;
};

t_class* s_error_class = nullptr;

// Any non-zero number, negative ones too, subscribes the box to console errors; zero ends the
// subscription.
void errorobj_int(t_errorobj* x, t_atom_long n) {
    x->listening = n != 0;
    if (n) error_subscribe(&x->ob);
    else error_unsubscribe(&x->ob);
}
// The cast drops the fraction, so 0.5 becomes 0 and turns listening off.
void errorobj_float(t_errorobj* x, double f) { errorobj_int(x, (t_atom_long)f); }
// Bound to the "error" message below; passes selector and arguments on to the outlet unchanged.
void errorobj_error(t_errorobj* x, t_symbol* s, long ac, t_atom* av) { outlet_anything(x->outlet, s, (short)ac, av); }
void errorobj_assist(t_errorobj*, void*, long io, long, char* s) {
    snprintf(s, 256, io == 2 ? " Error Message Output" : " 1 Turns Error Listening On, 0 Turns It Off");
}
// Unsubscribes whatever the listening state, so that the console does not send to a box that is
// gone.
void errorobj_free(t_errorobj* x) { error_unsubscribe(&x->ob); }
void* errorobj_new(t_atom_long listen) {
    auto* x = static_cast<t_errorobj*>(object_alloc(s_error_class));
    if (!x) return nullptr;
    x->outlet = outlet_new(x, nullptr);
    x->listening = 0;
    if (listen) errorobj_int(x, listen);
    return x;
}

} // namespace

void error_initclass(void) {
    // A repeated call ends here, so the class is registered once.
    if (s_error_class) return;
    t_class* c = class_new("error", (method)errorobj_new, (method)errorobj_free, (long)sizeof(t_errorobj), nullptr,
                           A_DEFLONG, 0);
    class_addmethod(c, (method)errorobj_int, "int", A_LONG, 0);
    class_addmethod(c, (method)errorobj_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)errorobj_error, "error", A_GIMME, 0);
    class_addmethod(c, (method)errorobj_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    s_error_class = c;
}
