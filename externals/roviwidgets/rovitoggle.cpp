// rovi.toggle: a square on/off switch, an enumerated parameter "off" "on" that sends 0 or 1
// from its one outlet. A click flips it on press or, by choice, on a release over the box.
#include "data/dictionary.h"
#include "externals/roviwidgets/rovicontrol.h"
#include "kernel/kel_attr.h"
#include "ui/view/kel_patcherview.h"

#include <cstddef>
#include <cstdio>

namespace {

// State lives in two places: the switch's value, focus and learning data sit in u and are handled
// by the roviutils calls, while the fields here hold only looks and the click mode. Messages, keys
// and clicks store 0 or 1 through u, send from it and then ask for a redraw; toggle_paint later
// reads u back. Attributes reach the fields by byte offset, so a field that is renamed or retyped
// must be matched in colours() and rovitoggle_initclass().
struct t_rovitoggle {
    t_jbox box;
    t_roviutils u;
    t_jrgba bordercolor, activebgcolor, activebgoncolor, bgcolor, bgoncolor, lcdcolor, inactivelcdcolor;
    double rounded;
    char outputmode; // 0 on mouse down, 1 on mouse up
    char appearance; // 0 Default, 1 LCD
};

t_class* s_rovitoggle_class = nullptr;

// Byte offset of a field inside the object, which lets the colour table and the attribute helpers
// reach the field without knowing the type.
#define TG_OFF(f) ((long)offsetof(t_rovitoggle, f))
// One table serves both toggle_new and rovitoggle_initclass, so the names, offsets and defaults
// used for a new object and for the class attributes can't drift apart. The list is static, so its
// entries outlive the call and the returned reference stays valid.
const std::initializer_list<t_rovicolour>& colours() {
    static const std::initializer_list<t_rovicolour> k = {
        {"activebgcolor", TG_OFF(activebgcolor), "Background Color Off (Active)", 1, nullptr},
        {"activebgoncolor", TG_OFF(activebgoncolor), "Background Color On (Active)", 6, nullptr},
        {"bgcolor", TG_OFF(bgcolor), "Background Color Off (Inactive)", 1, nullptr},
        {"bgoncolor", TG_OFF(bgoncolor), "Background Color On (Inactive)", 7, nullptr},
        {"bordercolor", TG_OFF(bordercolor), "Border Color", 13, nullptr},
        {"lcdcolor", TG_OFF(lcdcolor), "LCD Color", 39, "8.0.0"},
        {"inactivelcdcolor", TG_OFF(inactivelcdcolor), "LCD Color (Inactive)", 41, "8.0.0"},
    };
    return k;
}

// Sets 0 for 0 and 1 for anything else, then sends.
void toggle_apply(t_rovitoggle* x, double v, long force, bool assign) {
    // A locked switch ignores the request completely: nothing is stored, sent or redrawn.
    if (rovictl::locked(&x->u)) return;
    if (assign) roviutils_apply_assign((t_object*)x, &x->u, v != 0 ? 1 : 0);
    else roviutils_apply((t_object*)x, &x->u, v != 0 ? 1 : 0);
    // The value is stored before it is sent, because the output call is given no value and works
    // from u. Messages such as bang, int and float pass force 1; the arrow keys pass 0.
    roviutils_output((t_object*)x, &x->u, force);
    jbox_redraw(&x->box);
}

// Flips the stored value: 0 becomes 1, and anything that isn't 0 becomes 0.
void toggle_bang(t_rovitoggle* x) { toggle_apply(x, x->u.value == 0 ? 1 : 0, 1, false); }
// Sends again without storing anything, and without the lock test that toggle_apply makes.
void toggle_outputvalue(t_rovitoggle* x) { roviutils_output((t_object*)x, &x->u, 1); }
void toggle_float(t_rovitoggle* x, double v) { toggle_apply(x, v, 1, false); }
void toggle_int(t_rovitoggle* x, t_atom_long v) { toggle_apply(x, (double)v, 1, false); }
// Differs from toggle_float only in storing through roviutils_apply_assign; the reduction to 0 or
// 1 and the forced send are the same.
void toggle_assign(t_rovitoggle* x, double v) { toggle_apply(x, v, 1, true); }
// Goes through toggle_apply, so an initial value of 0.5 turns the switch on, and a locked switch
// stays as it is.
void toggle_init(t_rovitoggle* x) { toggle_apply(x, roviutils_getinitial((t_object*)x), 1, false); }
// Stores and redraws like toggle_apply but sends nothing, so a patch can update the display
// without setting off what is connected to the outlet.
void toggle_set(t_rovitoggle* x, double v) {
    if (rovictl::locked(&x->u)) return;
    roviutils_apply((t_object*)x, &x->u, v != 0 ? 1 : 0);
    jbox_redraw(&x->box);
}
// Up means on and down means off, so repeating a key doesn't flip the switch back. Other keys
// change nothing, and the result is 0 in every case.
long toggle_key(t_rovitoggle* x, t_object*, long keycode, long, long) {
    if (keycode == KEL_KEY_UP) toggle_apply(x, 1, 0, false);
    else if (keycode == KEL_KEY_DOWN) toggle_apply(x, 0, 0, false);
    return 0;
}

void toggle_mousedown(t_rovitoggle* x, t_object*, t_pt, long) {
    // Clicks ask roviutils_common_can_change_state instead of testing the lock as the message
    // handlers do. In mouse-up mode the press leaves the value alone and only redraws.
    if (x->outputmode == 0 && roviutils_common_can_change_state((t_object*)x, &x->u)) {
        roviutils_apply((t_object*)x, &x->u, x->u.value == 0 ? 1 : 0);
        roviutils_output((t_object*)x, &x->u, 0);
    }
    jbox_redraw(&x->box);
}
void toggle_mouseup(t_rovitoggle* x, t_object* view, t_pt pt, long) {
    if (x->outputmode != 1 || !roviutils_common_can_change_state((t_object*)x, &x->u)) return;
    // Letting go outside the box cancels the click: the value is kept and nothing is sent.
    if (!rovi_point_inside(&x->box, view, pt)) return;
    // Flips by subtraction, 1 - 0 = 1 and 1 - 1 = 0, which relies on the stored value being
    // exactly 0 or 1.
    roviutils_apply((t_object*)x, &x->u, 1 - x->u.value);
    roviutils_output((t_object*)x, &x->u, 0);
    jbox_redraw(&x->box);
}

// Takes the first atom only, and an empty or null list leaves the switch unchanged. The number is
// handed on as it is, without the reduction to 0 or 1 that toggle_apply makes, and without the
// lock test.
t_kel_err toggle_setvalueof(t_rovitoggle* x, long ac, t_atom* av) {
    if (ac < 1 || !av) return 0;
    roviutils_apply_setvalueof((t_object*)x, &x->u, atom_getfloat(av));
    roviutils_output((t_object*)x, &x->u, 0);
    jbox_redraw(&x->box);
    return 0;
}

t_kel_err set_appearance(t_rovitoggle* x, void*, long ac, t_atom* av) {
    long v;
    if (!rovi_arg_long(ac, av, &v)) return 0;
    // Any number is folded into the two styles: -3 gives 0 (Default) and 5 gives 1 (LCD). A call
    // without a usable number has already returned and keeps the old style.
    x->appearance = v < 1 ? 0 : 1;
    // Each style disables the colours it doesn't draw with: LCD turns off these five, and Default
    // turns off the two LCD ones below. A new colour has to join the right list as well as the
    // table.
    for (const char* n : {"bgcolor", "activebgcolor", "activebgoncolor", "bgoncolor", "bordercolor"})
        object_attr_setdisabled(x, gensym(n), x->appearance == 1);
    for (const char* n : {"lcdcolor", "inactivelcdcolor"}) object_attr_setdisabled(x, gensym(n), x->appearance == 0);
    jbox_redraw(&x->box);
    return 0;
}

void toggle_paint(t_rovitoggle* x, t_object* view) {
    t_jgraphics* g;
    t_rect r{};
    if (!rovi_paint_target(&x->box, view, &g, &r)) return;
    // The on state is taken from u.distance, not from u.value, which the click and bang handlers
    // use.
    bool on = x->u.distance != 0, active = roviutils_is_active(&x->u) != 0;
    const double rr = x->rounded;
    const t_jrgba* frame;
    if (x->appearance == 1) {
        frame = active ? &x->lcdcolor : &x->inactivelcdcolor;
        // In LCD style an off switch gets no fill at all, only its border. When on, fill and
        // border share one colour, picked by whether the switch is active.
        if (on) {
            jgraphics_set_source_jrgba(g, frame);
            jgraphics_rectangle_rounded(g, 2, 2, r.width - 4, r.height - 4, rr, rr);
            jgraphics_fill(g);
        }
    } else {
        frame = &x->bordercolor;
        const t_jrgba* fill = active ? (on ? &x->activebgoncolor : &x->activebgcolor) : (on ? &x->bgoncolor : &x->bgcolor);
        jgraphics_set_source_jrgba(g, fill);
        // The fill is inset by 2 on every side, hence the 4 taken from width and height: a 15 x 15
        // box gets an 11 x 11 fill.
        jgraphics_rectangle_rounded(g, 2, 2, r.width - 4, r.height - 4, rr, rr);
        jgraphics_fill(g);
    }
    // Border, learning, automation and dirty marks come after the fill, so they are drawn over it.
    roviutils_common_paintborders(&x->u, g, &r, frame, rr);
    roviutils_common_paintlearning((t_object*)x, &x->u, g, &r);
    roviutils_common_paintautomation((t_object*)x, &x->u, g);
    roviutils_common_dirty(g, &r, roviutils_getparaminfo_long((t_object*)x, PARAM_INFO_DIRTY));
}

void toggle_assist(t_rovitoggle*, void*, long io, long, char* s) {
    std::snprintf(s, 256, "%s", io == 1 ? "Messages in" : "(int) 0/1");
}

void* toggle_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    // Without a dictionary no object is made. The NEWDICTIONARY class flag is what makes creation
    // arrive in that form.
    if (!d) return nullptr;
    auto* x = rovi_switch_new<t_rovitoggle>(s_rovitoggle_class, 0x1014F, ac, av, colours());
    // The saved dictionary is applied only once the object exists; a failed allocation falls
    // through and returns null.
    if (x) rovi_switch_ready(x, d);
    return x;
}

void toggle_free(t_rovitoggle* x) {
    roviutils_common_free((t_object*)x, &x->u);
    jbox_free(&x->box);
    object_parameter_free((t_object*)x);
}

} // namespace

// Must run before any switch is created, since toggle_new reads the class pointer stored on the
// last line.
void rovitoggle_initclass() {
    t_class* c =
        class_new("rovi.toggle", (method)toggle_new, (method)toggle_free, (long)sizeof(t_rovitoggle), nullptr, A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)toggle_bang, "bang", 0);
    class_addmethod(c, (method)toggle_outputvalue, "outputvalue", 0);
    class_addmethod(c, (method)toggle_int, "int", A_LONG, 0);
    class_addmethod(c, (method)toggle_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)toggle_assign, "assign", A_FLOAT, 0);
    class_addmethod(c, (method)toggle_set, "set", A_FLOAT, 0);
    class_addmethod(c, (method)toggle_init, "init", 0);
    class_addmethod(c, (method)toggle_key, "key", A_CANT, 0);
    class_addmethod(c, (method)toggle_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)toggle_mouseup, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)rovictl::c_getvalueof<t_rovitoggle>, "getvalueof", A_CANT, 0);
    class_addmethod(c, (method)toggle_setvalueof, "setvalueof", A_CANT, 0);
    class_addmethod(c, (method)toggle_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)rovictl::c_notify<t_rovitoggle>, "notify", A_CANT, 0);
    class_addmethod(c, (method)toggle_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)roviutils_preset, "preset", 0);
    class_addmethod(c, (method)roviutils_generic_focusgained, "focusgained", A_CANT, 0);
    class_addmethod(c, (method)roviutils_generic_focuslost, "focuslost", A_CANT, 0);
    rovi_common_attrs(c, TG_OFF(u));
    rovi_attr_enum(c, "appearance", TG_OFF(appearance), "Display Style", "0", (method)set_appearance, "Appearance",
                   "Default LCD");
    class_attr_addattr_parse(c, "appearance", "introduced", gensym("symbol"), 0, "8.0.0");
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 15. 15.");
    rovi_colour_attrs(c, "Color", colours());
    rovi_attr_rounded(c, TG_OFF(rounded));
    // Set after rovi_attr_rounded, which has to create the attribute before its default can be
    // given; square corners are the default here.
    class_attr_addattr_parse(c, "rounded", "default", gensym("float64"), 0, "0.");
    rovi_attr_enum(c, "outputmode", TG_OFF(outputmode), "Output Mode", "0", nullptr, "Behavior", "\"Mouse down\" \"Mouse up\"");
    class_attr_addattr_parse(c, "outputmode", "basic", gensym("long"), 0, "1");
    rovi_focusborder_attr(c, TG_OFF(u));
    class_register(gensym("box"), c);
    rovi_switch_parameter_defaults(c);
    s_rovitoggle_class = c;
}
