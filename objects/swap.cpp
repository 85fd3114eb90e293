// "swap" and "fswap": exchange two numbers, right outlet first.
#include <cstdio>

#include "kernel/kel.h"
#include "kernel/kel_legacy.h"
#include "objects/kel_utility.h"

namespace {

struct t_swap {
    t_object ob;
    // is_fswap decides which member is in use: w_float for "fswap", w_long for "swap". Reads and
    // writes must test the same flag.
    t_word left;
    // Follows float_arg instead, so the two sides can hold different types.
    t_word right;
    void* out_right;   // made first
    void* out_left;
    char is_fswap;
    char float_arg;
};

t_class* s_swap_class = nullptr;
void c_swap();

// The left value goes out on the right, then the right value on the left: with 3 and 5 stored, the
// right outlet sends 3 first and the left then sends 5.
void swap_bang(t_swap* x) {
    if (x->is_fswap) outlet_float(x->out_right, x->left.w_float);
    else outlet_int(x->out_right, x->left.w_long);
    if (x->float_arg) outlet_float(x->out_left, x->right.w_float);
    else outlet_int(x->out_left, x->right.w_long);
}
void swap_int(t_swap* x, t_atom_long n) {
    if (x->is_fswap) x->left.w_float = (double)n;
    else x->left.w_long = n;
    swap_bang(x);
}
// A "swap" cuts off the fraction, so 3.7 is stored as 3.
void swap_float(t_swap* x, double f) {
    if (x->is_fswap) x->left.w_float = f;
    else x->left.w_long = (t_atom_long)f;
    swap_bang(x);
}
// Stores without output; the value waits for the next number or bang on the left.
void swap_in1(t_swap* x, t_atom_long n) {
    if (x->float_arg) x->right.w_float = (double)n;
    else x->right.w_long = n;
}
void swap_ft1(t_swap* x, double f) {
    if (x->float_arg) x->right.w_float = f;
    else x->right.w_long = (t_atom_long)f;
}
void swap_assist(t_swap*, void*, long io, long index, char* s) {
    if (io == 2) snprintf(s, 256, index == 0 ? " Value From Right Inlet" : " Value From Left Inlet");
    else snprintf(s, 256, index == 0 ? " Sets Value for Right Outlet, Causes Output" : " Sets Value for Left Outlet");
}

void* xswap_new(long ac, t_atom* av, bool fswap) {
    auto* x = static_cast<t_swap*>(box_obj_new(&s_swap_class, (method)c_swap));
    if (!x) return nullptr;
    if (ac > 1) object_warn(&x->ob, "swap: too many arguments");
    x->is_fswap = fswap;
    // Set by the type of the argument, not by the object's name: "swap 2.5" keeps a float on the
    // right and "fswap 2" an int. A missing or symbol argument gives int 0.
    x->float_arg = ac > 0 && av[0].a_type == A_FLOAT;
    if (x->float_arg) x->right.w_float = av[0].a_w.w_float;
    else x->right.w_long = ac > 0 && av[0].a_type == A_LONG ? av[0].a_w.w_long : 0;
    if (fswap) x->left.w_float = 0.0;
    else x->left.w_long = 0;
    const char* type = x->float_arg ? "float" : "int";
    x->out_right = outlet_new(x, type);
    x->out_left = outlet_new(x, type);
    // The kind of inlet decides whether numbers arrive as ft1 or in1.
    if (x->float_arg) floatin(x, 1);
    else intin(x, 1);
    return x;
}

} // namespace

// Both names build the same class and differ in the flag alone.
void* swap_new(t_symbol*, long ac, t_atom* av) { return xswap_new(ac, av, false); }
void* fswap_new(t_symbol*, long ac, t_atom* av) { return xswap_new(ac, av, true); }

namespace {

// The class, made on first use through the legacy set-up.
void c_swap() {
    c_new(gensym("swap"), nullptr, (long)sizeof(t_swap), 0, 0);
    c_addmess((method)swap_bang, gensym("bang"), 0);
    c_addmess((method)swap_int, gensym("int"), A_LONG, 0);
    c_addmess((method)swap_float, gensym("float"), A_FLOAT, 0);
    c_addmess((method)swap_in1, gensym("in1"), A_LONG, 0);
    c_addmess((method)swap_ft1, gensym("ft1"), A_FLOAT, 0);
    c_addmess((method)swap_assist, gensym("assist"), A_CANT, 0);
    c_addmess((method)stdinletinfo, gensym("inletinfo"), A_CANT, 0);
}

} // namespace

void swap_initclass(void) {
    // Registers the names; the class itself waits for the first object.
    classfactory_addmess((method)swap_new, "swap", A_GIMME, 0);
    classfactory_addmess((method)fswap_new, "fswap", A_GIMME, 0);
}
