// What the rovi value controls (dial, number box, slider) share beyond the layer: the
// "M" measure their layouts start from, colour attributes with the partner host's
// defaults, the value messages, and the drag step rule.
#ifndef KEL_ROVICONTROL_H
#define KEL_ROVICONTROL_H

#include "externals/roviwidgets/roviutils.h"

#include <initializer_list>

// One colour attribute: its name, where it lives, its label and its default's index in
// the partner host's colour table.
struct t_rovicolour {
    const char* name;
    long offset;
    const char* label;
    long index;
    const char* introduced;
};

// Width and line height of "M" in the box's font.
void rovi_measure_m(t_jbox* b, double* width, double* height);
// Registers the colour attributes in order, each saved, repainting, with its host default.
void rovi_colour_attrs(t_class* c, const char* category, std::initializer_list<t_rovicolour> colours);
// Gives each colour attribute of the object its host default.
void rovi_colour_defaults(t_object* x, std::initializer_list<t_rovicolour> colours);
// "hasfocus", "active", "parameter_enable" (hidden), "learning" and the box font defaults.
void rovi_common_attrs(t_class* c, long ubase);
void rovi_attr_char(t_class* c, const char* name, long offset, const char* label, const char* dflt, method setter,
                    const char* category);
void rovi_attr_onoff(t_class* c, const char* name, long offset, const char* label, const char* dflt, method setter,
                     const char* category);
void rovi_attr_enum(t_class* c, const char* name, long offset, const char* label, const char* dflt, method setter,
                    const char* category, const char* enumvals);
// The parameter prototype's unit style 0, maximum 127 (when `mmax`) and type choice on.
void rovi_parameter_defaults(t_class* c, bool mmax);
// The text field as the value controls set it up: shown, never opened by a click.
t_object* rovi_textfield_setup(t_jbox* b, double l, double t, double r, double bottom);
// The first argument of a setter as a long; false without one.
bool rovi_arg_long(long ac, t_atom* av, long* v);

// The dial's and number box's drag: stepped parameters move one step per 5 pixels in
// total (the accumulator keeps the rest), continuous ones 1/127 of the range per pixel,
// a tenth of that with Shift. Gives the new position in [0, 1].
// `negate` turns the step's direction round (the horizontal slider).
double rovi_drag_position(t_object* x, t_roviutils* u, double* accumulator, double d, long modifiers, double s,
                          double factor, bool negate, bool* moved);
// "focusbordercolor", on the layer's record at `ubase`, with its host default.
void rovi_focusborder_attr(t_class* c, long ubase);

// The messages every value control answers alike; T has `box` and `u`.
namespace rovictl {

inline bool locked(t_roviutils* u) { return (u->automationstate & ROVI_AUTO_MACRO) != 0; }

template <typename T> void c_bang(T* x) { roviutils_output((t_object*)x, &x->u, 1); }
template <typename T> void c_float(T* x, double v) {
    if (locked(&x->u)) return;
    roviutils_apply((t_object*)x, &x->u, v);
    roviutils_output((t_object*)x, &x->u, 1);
    roviutils_redraw((t_object*)x, &x->u);
}
template <typename T> void c_int(T* x, t_atom_long v) { c_float(x, (double)v); }
template <typename T> void c_init(T* x) { c_float(x, roviutils_getinitial((t_object*)x)); }
template <typename T> void c_set(T* x, double v) {
    if (locked(&x->u)) return;
    roviutils_apply((t_object*)x, &x->u, v);
    roviutils_redraw((t_object*)x, &x->u);
}
template <typename T> void c_assign(T* x, double v) {
    if (locked(&x->u)) return;
    roviutils_apply_assign((t_object*)x, &x->u, v);
    roviutils_output((t_object*)x, &x->u, 1);
    roviutils_redraw((t_object*)x, &x->u);
}
template <typename T> t_kel_err c_getvalueof(T* x, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc)) return -1;
    atom_setfloat(*av, x->u.value);
    return 0;
}
template <typename T> t_kel_err c_setvalueof(T* x, long ac, t_atom* av) {
    if (ac < 1 || !av) return 0;
    roviutils_apply_setvalueof((t_object*)x, &x->u, atom_getfloat(av));
    roviutils_output((t_object*)x, &x->u, 0);
    roviutils_redraw((t_object*)x, &x->u);
    return 0;
}
template <typename T> void* c_notify(T* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    roviutils_notify((t_object*)x, &x->u, s, msg, sender, data);
    return jbox_notify(&x->box, s, msg, sender, data);
}
inline void c_getcaretcolor(t_object*, t_jrgba* c) {
    if (c) *c = t_jrgba{1, 0, 0, 1};
}

// The value messages: "bang", "outputvalue", "int", "float", "set", "init", "assign",
// "getvalueof", "setvalueof".
template <typename T> void value_messages(t_class* c) {
    class_addmethod(c, (method)c_bang<T>, "bang", 0);
    class_addmethod(c, (method)c_bang<T>, "outputvalue", 0);
    class_addmethod(c, (method)c_int<T>, "int", A_LONG, 0);
    class_addmethod(c, (method)c_float<T>, "float", A_FLOAT, 0);
    class_addmethod(c, (method)c_set<T>, "set", A_FLOAT, 0);
    class_addmethod(c, (method)c_init<T>, "init", 0);
    class_addmethod(c, (method)c_assign<T>, "assign", A_FLOAT, 0);
    class_addmethod(c, (method)c_getvalueof<T>, "getvalueof", A_CANT, 0);
    class_addmethod(c, (method)c_setvalueof<T>, "setvalueof", A_CANT, 0);
}

// The layer's methods, "getcaretcolor", "preset", "assist"; "notify" and the layer's
// double click when asked.
template <typename T> void layer_methods(t_class* c, bool notify, bool doubleclick) {
    class_addmethod(c, (method)c_getcaretcolor, "getcaretcolor", A_CANT, 0);
    class_addmethod(c, (method)roviutils_preset, "preset", 0);
    class_addmethod(c, (method)roviutils_assist, "assist", A_CANT, 0);
    if (notify) class_addmethod(c, (method)c_notify<T>, "notify", A_CANT, 0);
    roviutils_class_generic_methods(c);
    if (doubleclick) class_addmethod(c, (method)roviutils_generic_mousedoubleclick, "mousedoubleclick", A_CANT, 0);
}

} // namespace rovictl

// A value control made as they all start: the box with its flags, the parameter, the
// layer's two outlets with the number shown, the host's default colours, enabled.
// Null without memory or a box.
// A rovi box of class c with its box made and its parameter of the type; null without
// memory or a box.
template <typename T> T* rovi_box_new(t_class* c, long boxflags, long ac, t_atom* av, long paramtype) {
    auto* x = (T*)object_alloc(c);
    if (!x) return nullptr;
    if (jbox_new(&x->box, boxflags, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    if (paramtype >= 0) object_parameter_init((t_object*)x, paramtype);
    return x;
}

template <typename T>
T* rovi_value_control_new(t_class* c, long boxflags, long ac, t_atom* av, std::initializer_list<t_rovicolour> colours) {
    auto* x = rovi_box_new<T>(c, boxflags, ac, av, 0);
    if (!x) return nullptr;
    roviutils_common_new((t_object*)x, &x->u, 1);
    rovi_colour_defaults((t_object*)x, colours);
    x->u.focusbordercolor = rovi_default_color_rgba(28);
    x->u.active = 1;
    return x;
}

// A 64-bit attribute, saved, clipped to [lo, hi] (the blink times).
void rovi_attr_long_clipped(t_class* c, const char* name, long offset, const char* label, const char* dflt,
                            const char* category, double lo, double hi);
// A 64-bit enumerated attribute, saved and repainting.
void rovi_attr_long_enum(t_class* c, const char* name, long offset, const char* label, const char* dflt, method setter,
                         const char* category, const char* vals);
// "rounded": corner roundness, saved, repainting, never below 0.
void rovi_attr_rounded(t_class* c, long offset);
// The two-state switches (toggle, button): enumerated "off" "on", maximum 1.
void rovi_switch_parameter_defaults(t_class* c);
// A switch made as both start: the box, its enumerated parameter, one outlet as the
// layer's value outlet, the host's colours, enabled, the indicator at (1, 1).
template <typename T> T* rovi_switch_new(t_class* c, long boxflags, long ac, t_atom* av, std::initializer_list<t_rovicolour> colours) {
    auto* x = rovi_box_new<T>(c, boxflags, ac, av, PARAM_TYPE_ENUM);
    if (!x) return nullptr;
    x->u.leftoutlet = outlet_new(x, nullptr);
    x->u.textrefresh = 0;
    x->u.autodotx = x->u.autodoty = 1;
    x->u.active = x->u.prevactive = 1;
    x->u.focusbordercolor = rovi_default_color_rgba(28);
    rovi_colour_defaults((t_object*)x, colours);
    return x;
}
// The rest of a switch's construction: enabled as a parameter, the saved dictionary, ready.
template <typename T> void rovi_switch_ready(T* x, t_dictionary* d) {
    object_attr_setlong(x, _rovi_sym_parameter_enable, 1);
    object_parameter_dictionary_process((t_object*)x, (t_object*)d);
    jbox_ready(&x->box);
    roviutils_init((t_object*)x, &x->u);
    jbox_redraw(&x->box);
}
// Whether a point of the view lies on the box, edges included.
bool rovi_point_inside(t_jbox* b, t_object* view, t_pt p);
// The box's rectangle in the view and the view's graphics; false when it cannot paint.
bool rovi_paint_target(t_jbox* b, t_object* view, t_jgraphics** g, t_rect* r);

// The classes' registrations, called by the bundle entry in its order.
void rovidial_initclass();
void rovinumbox_initclass();
void rovislider_initclass();
void rovitext_initclass();
void rovitab_initclass();
void rovitoggle_initclass();
void rovibutton_initclass();
void roviarrows_initclass();
void roviline_initclass();
void rovimenu_initclass();
void rovitoolbar_initclass();
void rovidrop_initclass();

#endif
