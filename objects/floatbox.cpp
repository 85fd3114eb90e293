// The "f" / "float" box: stores one float; "freebang": bang when the patcher goes.
#include <cstdio>

#include "kernel/kel.h"
#include "kernel/kel_legacy.h"
#include "objects/kel_utility.h"

namespace {

// Holds one float that messages store, output or forward to a named receiver, beside a second
// small class whose single handler sends a bang. Float and int messages store and then output,
// whereas the right inlet and "set" only store. The float class is built lazily when the first box
// is made, through real_new and c_real; the other is registered at start-up.
struct t_real {
    t_object ob;
    double value;
    void* outlet;
};

t_class* s_real_class = nullptr;
// Declared early because real_new passes it on, while its body needs the handlers defined first.
void c_real();
t_class* s_freebang_class = nullptr;

void real_bang(t_real* x) { outlet_float(x->outlet, x->value); }
void real_float(t_real* x, double f) {
    x->value = f;
    real_bang(x);
}
// Goes through real_float so that storing and sending stay in one place.
void real_int(t_real* x, t_atom_long n) { real_float(x, (double)n); }
// Shared by "set" and the right inlet: stores without output.
void real_in1(t_real* x, double f) { x->value = f; }

// Sends the value to the object bound to the given name; the outlet is not used. An optional
// number after the name is stored first, so "send foo 2.5" leaves 2.5 in the box as well.
void real_send(t_real* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || av[0].a_type != A_SYM || !av[0].a_w.w_sym) {
        object_error(&x->ob, "missing or incorrect arguments to send");
        return;
    }
    void* target = av[0].a_w.w_sym->s_thing;
    // A name with nothing valid bound to it is no error: the message is dropped, before any new
    // value is stored.
    if (!target || !object_valid(target)) return;
    if (ac > 1) {
        if (av[1].a_type == A_LONG) x->value = (double)(float)av[1].a_w.w_long;
        else if (av[1].a_type == A_FLOAT) x->value = av[1].a_w.w_float;
    }
    t_atom a;
    atom_setfloat(&a, x->value);
    typedmess(static_cast<t_object*>(target), gensym("float"), 1, &a);
}

void real_assist(t_real*, void*, long io, long index, char* s) {
    if (io == 2) snprintf(s, 256, " Value");
    else snprintf(s, 256, index == 0 ? " bang Outputs Value, int Sets and Outputs Value" : " Set Value Without Output");
}

struct t_freebang {
    t_object ob;
    void* outlet;
};

// Bound to "freebang" below as A_CANT, so it is called by the program and not by a typed message.
void freebang_bang(t_freebang* x) { outlet_bang(x->outlet); }
void freebang_assist(t_freebang*, void*, long, long, char* s) { snprintf(s, 256, " Sends bang When Patcher Is Freed"); }
void* freebang_new() {
    auto* x = static_cast<t_freebang*>(object_alloc(s_freebang_class));
    if (x) x->outlet = bangout(x);
    return x;
}

} // namespace

void* real_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<t_real*>(box_obj_new(&s_real_class, (method)c_real));
    if (!x) return nullptr;
    // A missing or non-numeric argument gives 0.0; an int argument is converted.
    x->value = ac > 0 && (av[0].a_type == A_FLOAT || av[0].a_type == A_LONG) ? atom_getfloat(av) : 0.0;
    x->outlet = floatout(x);
    // Creates the right inlet, whose floats arrive as "ft1" and so reach real_in1.
    floatin(x, 1);
    return x;
}

namespace {

// The class, made on first use through the legacy set-up.
void c_real() {
    c_new(gensym("float"), nullptr, (long)sizeof(t_real), 0, 0);
    c_addmess((method)real_bang, gensym("bang"), 0);
    c_addmess((method)real_int, gensym("int"), A_LONG, 0);
    c_addmess((method)real_float, gensym("float"), A_FLOAT, 0);
    c_addmess((method)real_in1, gensym("in1"), A_FLOAT, 0);
    c_addmess((method)real_in1, gensym("ft1"), A_FLOAT, 0);
    c_addmess((method)real_send, gensym("send"), A_GIMME, 0);
    c_addmess((method)real_in1, gensym("set"), A_FLOAT, 0);
    c_addmess((method)real_assist, gensym("assist"), A_CANT, 0);
    c_addmess((method)stdinletinfo, gensym("inletinfo"), A_CANT, 0);
}

} // namespace

// Both names share one constructor, and c_real waits until a box is made.
void floatbox_initclass(void) {
    classfactory_addmess((method)real_new, "f", A_GIMME, 0);
    classfactory_addmess((method)real_new, "float", A_GIMME, 0);
}

// The guard keeps a repeated call from registering the class twice.
void freebang_initclass(void) {
    if (s_freebang_class) return;
    t_class* c = class_new("freebang", (method)freebang_new, nullptr, (long)sizeof(t_freebang), nullptr, 0);
    class_addmethod(c, (method)freebang_bang, "freebang", A_CANT, 0);
    class_addmethod(c, (method)freebang_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    s_freebang_class = c;
}
