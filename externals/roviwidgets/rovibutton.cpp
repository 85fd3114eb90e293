// rovi.button: a round push button, an enumerated parameter "off" "on" that bangs when its
// value passes 0 -> 1, 1 -> 0 or both. A message switches it on and the blink clock off
// again; the mouse holds it on while pressed.
#include "data/dictionary.h"
#include "externals/roviwidgets/rovicontrol.h"
#include "kernel/kel_attr.h"
#include "sched/kel_sched.h"

#include <cstddef>
#include <cstdio>

namespace {

// These values are the indexes of the "transition" attribute's enumvals, so the order here and
// there must stay the same.
enum { ZERO_ONE = 0, ONE_ZERO = 1, BOTH = 2 };

// The on or off state lives in u.value. blinkpending says that a message switched the button on
// and button_tick hasn't run since.
struct t_rovibutton {
    t_jbox box;
    t_roviutils u;
    long transition;
    char blinkpending;
    long blinktime;
    t_clock* clock;
    t_jrgba bordercolor, activebgcolor, activebgoncolor, bgcolor, bgoncolor;
};

t_class* s_rovibutton_class = nullptr;

// Offsets count from the start of the object, which is how the attributes and colour defaults find
// their fields.
#define BT_OFF(f) ((long)offsetof(t_rovibutton, f))
// One table serves both the attributes of the class and the construction of each button. It is
// static because the array behind an initializer_list lives only as long as the list it was made
// for.
const std::initializer_list<t_rovicolour>& colours() {
    static const std::initializer_list<t_rovicolour> k = {
        {"activebgcolor", BT_OFF(activebgcolor), "Background Color Off (Active)", 23, nullptr},
        {"activebgoncolor", BT_OFF(activebgoncolor), "Background Color On (Active)", 8, nullptr},
        {"bgcolor", BT_OFF(bgcolor), "Background Color Off (Inactive)", 23, nullptr},
        {"bgoncolor", BT_OFF(bgoncolor), "Background Color On (Inactive)", 7, nullptr},
        {"bordercolor", BT_OFF(bordercolor), "Border Color", 13, nullptr},
    };
    return k;
}

// p is the state being left, not the new one. The function doesn't check that anything changed;
// button_step and button_setvalueof compare first, and button_mouse always flips.
bool transition_due(t_rovibutton* x, long p) {
    return x->transition == BOTH || (p == 0 && x->transition == ZERO_ONE) || (p != 0 && x->transition == ONE_ZERO);
}

// The guard stops a loop: if the bang comes back to this button through a patch cord, the state
// may change again but no second bang goes out. A nonzero force skips the output-enabled test; the
// mouse passes 0 and so respects it.
void button_output(t_rovibutton* x, long force) {
    if (x->u.outputguard || (!force && !roviutils_output_enabled(&x->u))) return;
    x->u.outputguard = 1;
    outlet_bang(x->u.leftoutlet);
    x->u.outputguard = 0;
}

void button_tick(t_rovibutton* x);

// The transition compares the incoming number's whole part with the old state, so 0.5
// switches it on without a 0 -> 1 bang.
void button_step(t_rovibutton* x, double v, bool assign) {
    // The old state is taken before anything is applied, since the transition is judged against
    // it.
    long p = (long)x->u.value;
    if (rovictl::locked(&x->u)) return;
    // A new "on" during a blink first switches off, so that the button passes 0 -> 1 again. With
    // "Both", two quick bangs send three: on, then off and on, and the clock's off step adds a
    // fourth. The inner call has v = 0, so it goes no deeper.
    if (v != 0 && x->blinkpending) {
        button_step(x, 0, false);
        // The inner call has changed the state, so the p read above is out of date.
        p = 0;
    }
    if (assign) roviutils_apply_assign((t_object*)x, &x->u, v != 0 ? 1 : 0);
    else roviutils_apply((t_object*)x, &x->u, v != 0 ? 1 : 0);
    if (p != (long)v && transition_due(x, p)) button_output(x, 1);
    // Every "on" by message arms the clock, which later calls button_tick to switch off.
    if (x->u.value != 0) {
        x->blinkpending = 1;
        // Made at the first use, once the box knows its patcher and so its scheduler.
        if (!x->clock) x->clock = clock_new(x, (method)button_tick);
        clock_delay(x->clock, x->blinktime);
    }
    jbox_redraw(&x->box);
}

void button_tick(t_rovibutton* x) {
    x->blinkpending = 0;
    button_step(x, 0, false);
}

void button_bang(t_rovibutton* x) { button_step(x, 1, false); }
void button_float(t_rovibutton* x, double v) { button_step(x, v, false); }
void button_int(t_rovibutton* x, t_atom_long v) { button_step(x, (double)v, false); }
void button_assign(t_rovibutton* x, double v) { button_step(x, v, true); }
// The selector and its arguments are ignored: a message with no method of its own counts as a
// bang.
void button_anything(t_rovibutton* x, t_symbol*, long, t_atom*) { button_step(x, 1, false); }

// A press switches on, a release off; neither starts the blink clock.
void button_mouse(t_rovibutton* x, double from) {
    if (!roviutils_common_can_change_state((t_object*)x, &x->u)) return;
    roviutils_apply((t_object*)x, &x->u, from == 0 ? 1 : 0);
    if (transition_due(x, (long)from)) button_output(x, 0);
    jbox_redraw(&x->box);
}
void button_mousedown(t_rovibutton* x, t_object*, t_pt, long) { button_mouse(x, x->u.distance); }
void button_mouseup(t_rovibutton* x, t_object*, t_pt, long) { button_mouse(x, x->u.value); }

// Passes the value on as given, without reducing it to 0 or 1 as button_step does, and starts no
// clock, so a restored "on" isn't timed to go off. Going from 0 to 1 still bangs under Zero->One.
// An empty list changes nothing.
t_kel_err button_setvalueof(t_rovibutton* x, long ac, t_atom* av) {
    if (ac < 1 || !av) return 0;
    long p = (long)x->u.value;
    double v = atom_getfloat(av);
    roviutils_apply_setvalueof((t_object*)x, &x->u, v);
    if (p != (long)v && transition_due(x, p)) button_output(x, 1);
    jbox_redraw(&x->box);
    return 0;
}

void button_paint(t_rovibutton* x, t_object* view) {
    t_jgraphics* g;
    t_rect r{};
    if (!rovi_paint_target(&x->box, view, &g, &r)) return;
    // The whole part decides, so a value of 0.5 is drawn as off.
    bool on = (long)x->u.value != 0, active = roviutils_is_active(&x->u) != 0;
    jgraphics_set_source_jrgba(g, active ? (on ? &x->activebgoncolor : &x->activebgcolor) : (on ? &x->bgoncolor : &x->bgcolor));
    jgraphics_ellipse(g, 0.5, 0.5, r.width - 1, r.height - 1);
    // Keeps the ellipse as the path for the faint black outline stroked next.
    jgraphics_fill_preserve(g);
    jgraphics_set_source_rgba(g, 0, 0, 0, 0.2);
    jgraphics_stroke(g);
    if (roviutils_common_can_learning_be_enabled((t_object*)x, &x->u) && x->u.hasfocus) {
        jgraphics_set_line_width(g, 1);
        jgraphics_set_source_jrgba(g, &x->bordercolor);
        // The focus mark is two nested frames, bordercolor inside and focusbordercolor outside it.
        // The half-pixel offsets centre each 1-wide line on a row of pixels.
        jgraphics_rectangle(g, 1.5, 1.5, r.width - 3, r.height - 3);
        jgraphics_stroke(g);
        jgraphics_set_source_jrgba(g, &x->u.focusbordercolor);
        jgraphics_rectangle(g, 0.5, 0.5, r.width - 1, r.height - 1);
        jgraphics_stroke(g);
    }
    roviutils_common_paintlearning((t_object*)x, &x->u, g, &r);
    roviutils_common_paintautomation((t_object*)x, &x->u, g);
    roviutils_common_dirty(g, &r, roviutils_getparaminfo_long((t_object*)x, PARAM_INFO_DIRTY));
}

void button_assist(t_rovibutton* x, void*, long io, long, char* s) {
    static const char* const bangs[] = {"Bang for Transition From 0 to 1", "Bang for Transition From 1 to 0", "Bang"};
    // A transition outside 0 to 2 falls back to the plain "Bang" text, which keeps the array index
    // in range.
    if (io == 1) std::snprintf(s, 256, "Messages in");
    else std::snprintf(s, 256, "%s", bangs[x->transition < 0 || x->transition > 2 ? 2 : x->transition]);
}

void* button_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = rovi_switch_new<t_rovibutton>(s_rovibutton_class, 0x14F, ac, av, colours());
    if (!x) return nullptr;
    // Set before the dictionary goes to rovi_switch_ready, so a blink time read from it there
    // isn't overwritten.
    x->blinktime = 100;
    rovi_switch_ready(x, d);
    return x;
}

void button_free(t_rovibutton* x) {
    // The clock goes first, because its tick works on u and the box, which the next calls take
    // down. It is null if no message ever switched the button on.
    if (x->clock) clock_free(x->clock);
    roviutils_common_free((t_object*)x, &x->u);
    jbox_free(&x->box);
    object_parameter_free((t_object*)x);
}

} // namespace

void rovibutton_initclass() {
    t_class* c =
        class_new("rovi.button", (method)button_new, (method)button_free, (long)sizeof(t_rovibutton), nullptr, A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)button_bang, "bang", 0);
    class_addmethod(c, (method)button_int, "int", A_LONG, 0);
    class_addmethod(c, (method)button_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)button_assign, "assign", A_FLOAT, 0);
    class_addmethod(c, (method)button_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)button_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)button_mouseup, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)rovictl::c_getvalueof<t_rovibutton>, "getvalueof", A_CANT, 0);
    class_addmethod(c, (method)button_setvalueof, "setvalueof", A_CANT, 0);
    class_addmethod(c, (method)button_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)rovictl::c_notify<t_rovibutton>, "notify", A_CANT, 0);
    class_addmethod(c, (method)button_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)roviutils_generic_focusgained, "focusgained", A_CANT, 0);
    class_addmethod(c, (method)roviutils_generic_focuslost, "focuslost", A_CANT, 0);
    // Passes the place of u inside the button; rovi_common_attrs adds the offsets of the single
    // fields to it.
    rovi_common_attrs(c, BT_OFF(u));
    rovi_attr_long_enum(c, "transition", BT_OFF(transition), "Bang when Transition from", "0", nullptr, "Value",
                        "Zero->One One->Zero Both");
    rovi_attr_long_clipped(c, "blinktime", BT_OFF(blinktime), "Blink Time in Milliseconds", "100", "Appearance", 20, 2000);
    rovi_colour_attrs(c, "Color", colours());
    rovi_focusborder_attr(c, BT_OFF(u));
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 15. 15.");
    class_register(gensym("box"), c);
    rovi_switch_parameter_defaults(c);
    s_rovibutton_class = c;
}
