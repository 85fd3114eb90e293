// The "button" box: a click in a locked patcher, or any message at its inlet, sends
// "bang" and lights the box for "blinktime" milliseconds; "set" does nothing.
#include "objects/ctlbox_impl.h"
#include "objects/kel_objects.h"

#include "kernel/kel_attr.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace {

t_class* s_button = nullptr;
std::once_flag s_once;

void button_unlight(t_buttonbox* x) {
    x->lit = 0;
    ctlbox_redraw(&x->box);
}

void button_bang(t_buttonbox* x) {
    // Lit before the output: what the bang sets off may take longer than the flash.
    x->lit = 1;
    ctlbox_redraw(&x->box);
    // Made at the first flash: most buttons of a patcher never flash while it is open.
    if (!x->clock) x->clock = clock_new(x, (method)button_unlight);
    if (x->clock) clock_fdelay(x->clock, (double)(x->blinktime > 0 ? x->blinktime : 1));
    outlet_bang(x->out);
}
void button_int(t_buttonbox* x, t_atom_long) { button_bang(x); }
void button_float(t_buttonbox* x, double) { button_bang(x); }
void button_anything(t_buttonbox* x, t_symbol*, long, t_atom*) { button_bang(x); }
void button_set(t_buttonbox*, t_symbol*, long, t_atom*) {}

void* button_mousedown(t_buttonbox* x, t_object*, t_pt, long) {
    button_bang(x);
    return nullptr;
}

void button_assist(t_buttonbox*, void*, long io, long, char* s) {
    std::snprintf(s, 256, io == 1 ? "Any Message Flashes and Sends bang" : "bang");
}

void* button_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (t_buttonbox*)object_alloc(s_button);
    if (!x) return nullptr;
    if (!ctlbox_begin(&x->box, BOXFLAG_NOBORDER, ac, av, 24, 24)) {
        object_free(x);
        return nullptr;
    }
    x->blinktime = 100;
    x->out = outlet_new(x, nullptr);
    ctlbox_finish(&x->box, ac, av);
    return x;
}

void button_free(t_buttonbox* x) {
    if (x->clock) clock_free(x->clock);
    jbox_free(&x->box);
}

t_kel_err blinktime_set(t_buttonbox* x, t_attr*, long ac, t_atom* av) {
    if (ac > 0 && av) x->blinktime = std::max<t_atom_long>(1, atom_getlong(av));
    return KEL_ERR_NONE;
}

} // namespace

void button_initclass(void) {
    std::call_once(s_once, [] {
        t_class* c = class_new("button", (method)button_new, (method)button_free, (long)sizeof(t_buttonbox), nullptr,
                               A_GIMME, 0);
        jbox_initclass(c, BOXFLAG_COLORATTR);   // its ring is the box's colour
        class_addmethod(c, (method)button_bang, "bang", 0);
        class_addmethod(c, (method)button_int, "int", A_LONG, 0);
        class_addmethod(c, (method)button_float, "float", A_FLOAT, 0);
        class_addmethod(c, (method)button_anything, "list", A_GIMME, 0);
        class_addmethod(c, (method)button_anything, "anything", A_GIMME, 0);
        class_addmethod(c, (method)button_set, "set", A_GIMME, 0);
        class_addmethod(c, (method)button_mousedown, "mousedown", A_CANT, 0);
        class_addmethod(c, (method)button_assist, "assist", A_CANT, 0);
        ctlbox_colour(c, "bgcolor", (long)offsetof(t_buttonbox, bgcolor), "bgcolor", "Background Color");
        ctlbox_colour(c, "color", -1, "color", "Ring Color");
        ctlbox_colour(c, "blinkcolor", (long)offsetof(t_buttonbox, blinkcolor), "selectioncolor", "Blink Color");
        ctlbox_setting(c, "blinktime", (long)offsetof(t_buttonbox, blinktime), (method)blinktime_set, "100",
                       "Blink Time (ms)");
        class_register(gensym("box"), c);
        s_button = c;
    });
}
