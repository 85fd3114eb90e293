// The "toggle" box: a click in a locked patcher or "bang" flips it between 0 and its
// "nonzero" value and sends that; an int sets and sends it; "set" sets it silently.
// It shows a cross while on.
#include "objects/ctlbox_impl.h"
#include "objects/kel_objects.h"

#include "kernel/kel_attr.h"

#include <cstdio>
#include <mutex>

namespace {

// Implements a two-state box whose state is a single integer, where zero is off and anything else
// is on. Messages that send pass through toggle_int, which stores the value with toggle_set and
// then outputs it; "set" stops at toggle_set. The colours and the on value are attributes
// registered with the class.
t_class* s_toggle = nullptr;
std::once_flag s_once;

// Redraws only on a real change; a repeated value returns early.
void toggle_set(t_togglebox* x, t_atom_long v) {
    if (x->value == v) return;
    x->value = v;
    ctlbox_redraw(&x->box);
}

void toggle_int(t_togglebox* x, t_atom_long v) {
    toggle_set(x, v);
    // Sent even when the value did not change, so repeated input still gives output.
    outlet_int(x->out, x->value);
}
void toggle_float(t_togglebox* x, double v) { toggle_int(x, ctlbox_toint(v)); }
// Any on state flips to 0, not just the nonzero value: with nonzero at 5, a stored 3 goes to 0 and
// the next bang sends 5.
void toggle_bang(t_togglebox* x) { toggle_int(x, x->value ? 0 : x->nonzero); }
void toggle_setmsg(t_togglebox* x, t_symbol*, long ac, t_atom* av) {
    // Only the first atom counts, and only if it is a number; a symbol or an empty message leaves
    // the state alone.
    if (ac > 0 && av && (atom_gettype(av) == A_LONG || atom_gettype(av) == A_FLOAT)) toggle_set(x, atom_getlong(av));
}
void toggle_list(t_togglebox* x, t_symbol*, long ac, t_atom* av) {
    if (ac > 0 && av && (atom_gettype(av) == A_LONG || atom_gettype(av) == A_FLOAT)) toggle_int(x, atom_getlong(av));
}

void* toggle_mousedown(t_togglebox* x, t_object*, t_pt, long) {
    toggle_bang(x);
    return nullptr;
}

void toggle_assist(t_togglebox*, void*, long io, long, char* s) {
    std::snprintf(s, 256, io == 1 ? "int Sets and Sends, bang Flips, set Sets Silently" : "0 or the Non-Zero Value");
}

// Zero would make a click that turns the toggle on send the same as one that turns it off.
t_kel_err nonzero_set(t_togglebox* x, t_attr*, long ac, t_atom* av) {
    if (ac > 0 && av) {
        t_atom_long v = atom_getlong(av);
        if (v == 0) {
            object_error((t_object*)x, "nonzero: 0 is not a non-zero value, keeping %lld", (long long)x->nonzero);
            return KEL_ERR_GENERIC;
        }
        x->nonzero = v;
        // A toggle that is on takes the new value without sending it: changing nonzero from 1 to 5
        // turns a stored 1 into 5. One that is off stays at 0.
        if (x->value) toggle_set(x, v);
    }
    return KEL_ERR_NONE;
}

void* toggle_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (t_togglebox*)object_alloc(s_toggle);
    if (!x) return nullptr;
    if (!ctlbox_begin(&x->box, BOXFLAG_NOBORDER, ac, av, 24, 24)) {
        object_free(x);
        return nullptr;
    }
    // Set before ctlbox_finish receives the creation arguments, so this default does not overwrite
    // what that call sets.
    x->nonzero = 1;
    x->out = outlet_new(x, nullptr);
    ctlbox_finish(&x->box, ac, av);
    return x;
}

void toggle_free(t_togglebox* x) { jbox_free(&x->box); }

} // namespace

void toggle_initclass(void) {
    // Repeated calls do nothing, so the class is registered once.
    std::call_once(s_once, [] {
        t_class* c = class_new("toggle", (method)toggle_new, (method)toggle_free, (long)sizeof(t_togglebox), nullptr,
                               A_GIMME, 0);
        jbox_initclass(c, 0);
        class_addmethod(c, (method)toggle_bang, "bang", 0);
        class_addmethod(c, (method)toggle_int, "int", A_LONG, 0);
        class_addmethod(c, (method)toggle_float, "float", A_FLOAT, 0);
        class_addmethod(c, (method)toggle_list, "list", A_GIMME, 0);
        class_addmethod(c, (method)toggle_setmsg, "set", A_GIMME, 0);
        class_addmethod(c, (method)toggle_mousedown, "mousedown", A_CANT, 0);
        class_addmethod(c, (method)toggle_assist, "assist", A_CANT, 0);
        ctlbox_colour(c, "bgcolor", (long)offsetof(t_togglebox, bgcolor), "bgcolor", "Background Color");
        ctlbox_colour(c, "checkedcolor", (long)offsetof(t_togglebox, checkedcolor), "selectioncolor", "Check Color");
        ctlbox_colour(c, "uncheckedcolor", (long)offsetof(t_togglebox, uncheckedcolor), "elementcolor",
                      "Unchecked Color");
        ctlbox_setting(c, "nonzero", (long)offsetof(t_togglebox, nonzero), (method)nonzero_set, "1", "Non-Zero Value");
        class_register(gensym("box"), c);
        s_toggle = c;
    });
}
