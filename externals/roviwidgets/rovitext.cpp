// rovi.text: a button or toggle showing a text or a picture for each of its two states, an
// enumerated parameter of two values whose names are its automation labels. It sends its
// own messages; the shared layer only decides whether it may.
#include "data/dictionary.h"
#include "externals/roviwidgets/rovicontrol.h"
#include "externals/roviwidgets/rovipictures.h"
#include "kernel/kel_attr.h"
#include "sched/kel_sched.h"
#include "ui/view/kel_patcherview.h"

#include <cstddef>
#include <cstdio>

namespace {

// Values of appearance; set_appearance clamps its argument into this range.
enum { LOOK_DEFAULT = 0, LOOK_LABEL = 1, LOOK_LCD = 2 };
// Values of transition: which change of value makes a button send. They follow the order of the
// attribute's menu entries.
enum { ZERO_ONE = 0, ONE_ZERO = 1, BOTH = 2 };
// MOUSE_OUT is reached only by dragging off a button set to One->Zero. MOUSE_NEW holds from
// construction until the first press, drag or release that changes it.
enum { MOUSE_UP = 0, MOUSE_IN = 1, MOUSE_OUT = 2, MOUSE_NEW = 255 };

// State of one control. The current value isn't a field here: it is read with value_of and written
// through the roviutils_apply functions, which work on u. Messages, keys and the mouse apply a
// value first, then decide about output, then ask for a redraw. The box has to stay the first
// member, because the code casts freely between t_rovitext, t_jbox and t_object pointers.
struct t_rovitext {
    t_jbox box;
    t_roviutils u;
    long appearance;
    long mode; // 0 button, 1 toggle
    long transition;
    // Returns a button to 0 after a bang. Null until the first bang in button mode.
    t_clock* release;
    // The names starting with active serve the active control and their plain counterparts the
    // inactive one; the lcd colours and labeltextcolor belong to their own display styles.
    t_jrgba bordercolor, activetextcolor, activetextoncolor, textcolor, textoffcolor, activebgcolor, activebgoncolor, bgcolor,
        bgoncolor, lcdbgcolor, lcdcolor, inactivelcdcolor, labeltextcolor;
    // The two texts are drawn on the control, sent from the right outlet and matched by the symbol
    // messages. The automation pair below is separate and only names the parameter's two values.
    t_symbol* text;
    t_symbol* texton;
    t_symbol* automation;
    t_symbol* automationon;
    double rounded;
    // 0 acts on mouse down, 1 on mouse up. Only a toggle heeds it; a button follows transition
    // instead.
    char outputmode;
    t_rovipictures pics;
    unsigned char mousestate;
    // Lets notify take over new enumeration names. It is 0 while the object is being built and
    // while notify itself stores the names.
    char constructed;
};

t_class* s_rovitext_class = nullptr;

#define TX_OFF(f) ((long)offsetof(t_rovitext, f))
// One table serves both the defaults set in rovitext_new and the attributes declared in
// rovitext_initclass, so a colour added here reaches both. It is built on the first call and kept.
const std::initializer_list<t_rovicolour>& colours() {
    static const std::initializer_list<t_rovicolour> k = {
        {"activetextcolor", TX_OFF(activetextcolor), "Text Color (Off)", 5, nullptr},
        {"activetextoncolor", TX_OFF(activetextoncolor), "Text Color (On)", 4, nullptr},
        {"textcolor", TX_OFF(textcolor), "Text Color (On / Inactive)", 27, nullptr},
        {"textoffcolor", TX_OFF(textoffcolor), "Text Off Color (Off / Inactive)", 26, "8.0.0"},
        {"activebgcolor", TX_OFF(activebgcolor), "Background Color Off (Active)", 1, nullptr},
        {"activebgoncolor", TX_OFF(activebgoncolor), "Background Color On (Active)", 6, nullptr},
        {"bgcolor", TX_OFF(bgcolor), "Background Color Off (Inactive)", 1, nullptr},
        {"bgoncolor", TX_OFF(bgoncolor), "Background Color On (Inactive)", 7, nullptr},
        {"bordercolor", TX_OFF(bordercolor), "Border Color", 13, nullptr},
        {"lcdbgcolor", TX_OFF(lcdbgcolor), "LCD Background Color", 37, "8.0.0"},
        {"lcdcolor", TX_OFF(lcdcolor), "LCD Color", 39, "8.0.0"},
        {"inactivelcdcolor", TX_OFF(inactivelcdcolor), "LCD Color (Inactive)", 41, "8.0.0"},
        {"labeltextcolor", TX_OFF(labeltextcolor), "Label Text Color", 3, "8.0.0"},
    };
    return k;
}

double value_of(t_rovitext* x) { return roviutils_getdistancevalue((t_object*)x, &x->u); }
bool on(t_rovitext* x) { return value_of(x) != 0; }
// Picks the text or picture to show. A button stays at 0 even while its value is 1, so its second
// text and picture are used in toggle mode only.
long state_index(t_rovitext* x) { return on(x) && x->mode ? 1 : 0; }
// Takes a point relative to the box's own corner, and counts points on the edges as inside. If the
// view has no rectangle for the box, the patching rectangle supplies the size.
bool inside(t_rovitext* x, t_object* view, t_pt p) {
    t_rect r{};
    if (jbox_get_rect_for_view(&x->box, view, &r) != 0) jbox_get_patching_rect(&x->box, &r);
    return p.x >= 0 && p.y >= 0 && p.x <= r.width && p.y <= r.height;
}

} // namespace

// The picture operations under this control's names, on its own slots.
void rovitext_picture_load_index(t_rovitext* x, long i) { picture_load_index((t_object*)x, &x->pics, i); }
void rovitext_picture_destroy_index(t_rovitext* x, long i) { picture_destroy_index((t_object*)x, &x->pics, i); }
// Empties each slot before loading, so an old image is released even when pictures are switched
// off or a name has become empty.
void rovitext_loadpictures(t_rovitext* x) {
    for (long i = 0; i < ROVI_PICTURES_MAX; i++) {
        rovitext_picture_destroy_index(x, i);
        if (x->pics.usepicture && i < x->pics.count) rovitext_picture_load_index(x, i);
    }
}
void rovitext_pictures_destroy(t_rovitext* x) {
    for (long i = 0; i < ROVI_PICTURES_MAX; i++) rovitext_picture_destroy_index(x, i);
}
long rovitext_is_svg(t_rovitext* x, long i) { return is_svg((t_object*)x, &x->pics, i); }
// Has the shape svg_paint expects for its render callback; rovitext_svg_paint passes it along.
void rovitext_svg_render_to_rect(t_object* x, t_rovipictures* p, t_jsvg* svg, t_jgraphics* g, t_rect* r, long on) {
    svg_render_to_rect(x, p, svg, g, r, on);
}
void rovitext_svg_paint(t_rovitext* x, t_jgraphics* g, long i, t_rect* boxrect, t_rect* r, long on) {
    svg_paint((t_object*)x, &x->pics, g, i, boxrect, r, on, &rovitext_svg_render_to_rect);
}
void rovitext_surf_paint(t_rovitext* x, t_jgraphics* g, long i, t_rect* r) { surf_paint((t_object*)x, &x->pics, g, i, r); }


void rovitext_output(t_rovitext* x, long force) {
    // The guard stops a loop: if a receiver sends a message back into this control during output,
    // the value may change but nothing more goes out. A forced call skips the enabled check, not
    // the guard.
    if (x->u.outputguard || (!force && !roviutils_output_enabled(&x->u))) return;
    x->u.outputguard = 1;
    // The right outlet fires before the left, so the text has already arrived when the number or
    // bang sets off the receiver. A button sends its off text here in either state.
    outlet_anything(x->u.rightoutlet, on(x) && x->mode ? x->texton : x->text, 0, nullptr);
    if (x->mode) outlet_int(x->u.leftoutlet, on(x) ? 1 : 0);
    else outlet_bang(x->u.leftoutlet);
    x->u.outputguard = 0;
}

// A button sends only the transitions it is set to report.
void rovitext_output_depending_on_transition(t_rovitext* x, long force, double old, double now) {
    // A toggle sends even when the value hasn't changed, as when 1 arrives while it is already on.
    if (x->mode) {
        rovitext_output(x, force);
        return;
    }
    if ((long)old == (long)now) return;
    // Since the value did change, old alone tells the direction. For a bang, the step from 0 to 1
    // passes under Zero->One, the clock's step back to 0 passes under One->Zero, and Both lets the
    // two through.
    if (x->transition == BOTH || (x->transition == ZERO_ONE && old == 0) || (x->transition == ONE_ZERO && old != 0))
        rovitext_output(x, force);
}

// The common path for messages, keys and the release clock. A locked control ignores the call
// entirely; otherwise a nonzero v is stored as 1, so 5 switches on just as 1 does.
void rovitext_setfloat(t_rovitext* x, long force, double v) {
    if (rovictl::locked(&x->u)) return;
    // Has to be read before the apply, which overwrites the value the transition test compares
    // with.
    double old = value_of(x);
    roviutils_apply((t_object*)x, &x->u, v != 0 ? 1 : 0);
    rovitext_output_depending_on_transition(x, force, old, v);
    jbox_redraw(&x->box);
}

// Ends the press that rovitext_bang began. The step back to 0 sends a bang of its own when
// transition is One->Zero or Both.
void rovitext_tick(t_rovitext* x) { rovitext_setfloat(x, 1, 0); }

// The order matters: the first name belongs to value 0, the second to value 1. The pair is always
// stored together, so both symbols must be set before the call.
void rovitext_store_symbol_as_enum(t_rovitext* x) {
    t_atom av[2];
    atom_setsym(av, x->automation);
    atom_setsym(av + 1, x->automationon);
    object_parameter_setinfo((t_object*)x, PARAM_INFO_ENUM, 2, av);
}

// In the LCD style the on state fills with the LCD colour, dimmed to its inactive variant when
// needed, and the off state uses lcdbgcolor whether active or not. The other two styles share the
// ordinary four backgrounds.
void rovitext_bgcolor_from_val(t_rovitext* x, long active, double v, t_jrgba* c) {
    bool lcd = x->appearance == LOOK_LCD;
    if (v != 0) *c = active ? (lcd ? x->lcdcolor : x->activebgoncolor) : (lcd ? x->inactivelcdcolor : x->bgoncolor);
    else *c = lcd ? x->lcdbgcolor : active ? x->activebgcolor : x->bgcolor;
}

namespace {

// Used by paint for the text and, through pics.textcolor, by the picture code, which is why it
// takes a plain t_object.
void text_colour(t_object* control, long isOn, t_jrgba* c) {
    auto* x = (t_rovitext*)control;
    long active = roviutils_is_active(&x->u);
    if (x->appearance == LOOK_LABEL) *c = x->labeltextcolor;
    else if (x->appearance == LOOK_LCD) *c = isOn ? x->lcdbgcolor : active ? x->lcdcolor : x->inactivelcdcolor;
    else *c = isOn ? (active ? x->activetextoncolor : x->textcolor) : (active ? x->activetextcolor : x->textoffcolor);
}

void disable(t_rovitext* x, std::initializer_list<const char*> names, bool off) {
    for (const char* n : names) object_attr_setdisabled(x, gensym(n), off);
}

t_kel_err set_appearance(t_rovitext* x, void*, long ac, t_atom* av) {
    long v;
    if (!rovi_arg_long(ac, av, &v)) return 0;
    // Out-of-range numbers are clamped, not refused: -3 gives Default and 7 gives LCD.
    x->appearance = v < 1 ? 0 : v > 1 ? 2 : 1;
    bool lcd = x->appearance == LOOK_LCD, label = x->appearance == LOOK_LABEL;
    // Colours the chosen style doesn't draw with are disabled. The Label style keeps the ordinary
    // backgrounds and border for its small square, but has a text colour of its own.
    disable(x, {"lcdbgcolor", "lcdcolor", "inactivelcdcolor"}, !lcd);
    disable(x, {"bgcolor", "activebgcolor", "activebgoncolor", "bgoncolor", "bordercolor"}, lcd);
    disable(x, {"activetextcolor", "textcolor", "textoffcolor", "activetextoncolor"}, lcd || label);
    disable(x, {"labeltextcolor"}, !label);
    jbox_redraw(&x->box);
    return 0;
}

t_kel_err set_mode(t_rovitext* x, void*, long ac, t_atom* av) {
    long v;
    if (!rovi_arg_long(ac, av, &v)) return 0;
    x->mode = v != 0;
    // transition matters to a button only, while texton and outputmode matter to a toggle only, so
    // each mode disables the other's settings.
    disable(x, {"transition"}, x->mode);
    disable(x, {"texton", "outputmode"}, !x->mode);
    jbox_redraw(&x->box);
    return 0;
}

// A symbol as it is, a float as "%2.2f", an integer in decimal; other atoms leave it.
bool atom_text(t_atom* a, t_symbol** out, const char* floatformat) {
    char buf[64];
    switch (atom_gettype(a)) {
    case A_SYM: *out = atom_getsym(a); return true;
    // With "%2.2f" a float of 0.5 becomes the symbol "0.50". snprintf cuts a longer number to what
    // fits in the buffer.
    case A_FLOAT: std::snprintf(buf, sizeof buf, floatformat, atom_getfloat(a)); break;
    case A_LONG: std::snprintf(buf, sizeof buf, "%ld", (long)atom_getlong(a)); break;
    default: return false;
    }
    *out = gensym(buf);
    return true;
}

// An atom that can't be turned into text leaves the field as it was and causes no redraw; the
// setter still returns 0.
t_kel_err set_text_field(t_rovitext* x, long ac, t_atom* av, t_symbol** field) {
    if (ac > 0 && av && atom_text(av, field, "%2.2f")) jbox_redraw(&x->box);
    return 0;
}
// atom_alloc makes room for the result when the caller brought none, and the caller then owns that
// memory.
t_kel_err get_sym(t_symbol* s, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc)) return -1;
    atom_setsym(*av, s);
    return 0;
}
t_kel_err set_text(t_rovitext* x, void*, long ac, t_atom* av) { return set_text_field(x, ac, av, &x->text); }
t_kel_err set_texton(t_rovitext* x, void*, long ac, t_atom* av) { return set_text_field(x, ac, av, &x->texton); }
t_kel_err get_text(t_rovitext* x, void*, long* ac, t_atom** av) { return get_sym(x->text, ac, av); }
t_kel_err get_texton(t_rovitext* x, void*, long* ac, t_atom** av) { return get_sym(x->texton, ac, av); }

t_kel_err set_automation_field(t_rovitext* x, long ac, t_atom* av, t_symbol** field) {
    if (ac < 1 || !av) return 0;
    *field = atom_getsym(av);
    // The enumeration holds both names, so changing one means storing the pair again.
    rovitext_store_symbol_as_enum(x);
    return 0;
}
t_kel_err set_automation(t_rovitext* x, void*, long ac, t_atom* av) { return set_automation_field(x, ac, av, &x->automation); }
t_kel_err set_automationon(t_rovitext* x, void*, long ac, t_atom* av) {
    return set_automation_field(x, ac, av, &x->automationon);
}

t_kel_err set_usepicture(t_rovitext* x, void*, long ac, t_atom* av) {
    long v;
    if (!rovi_arg_long(ac, av, &v)) return 0;
    // Has to be set before rovitext_loadpictures runs, which reads it to decide whether to fill
    // the slots or just empty them.
    x->pics.usepicture = (char)(v != 0);
    object_attr_setdisabled(x, gensym("pictures"), !x->pics.usepicture);
    rovitext_loadpictures(x);
    return 0;
}
t_kel_err get_usepicture(t_rovitext* x, void*, long* ac, t_atom** av) { return pictures_getusepicture(&x->pics, ac, av); }
t_kel_err set_pictures(t_rovitext* x, void*, long ac, t_atom* av) {
    // Both slots are rewritten on each call. With a single name given, the second slot falls back
    // to _rovi_sym__none_ and doesn't keep its earlier picture; an empty name is treated the same
    // way.
    for (long i = 0; i < 2; i++) {
        t_symbol* s = i < ac && av ? atom_getsym(av + i) : _rovi_sym__none_;
        x->pics.names[i] = s && s->s_name[0] ? s : _rovi_sym__none_;
    }
    rovitext_loadpictures(x);
    return 0;
}
t_kel_err get_pictures(t_rovitext* x, void*, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc_array(2, ac, av, &alloc)) return -1;
    for (long i = 0; i < 2; i++) atom_setsym(*av + i, x->pics.names[i]);
    *ac = 2;
    return 0;
}

// Builds the object in a fixed order: box, parameter, outlets, defaults, then the saved
// dictionary, so that stored settings override the defaults. Without a dictionary argument it
// makes nothing and returns null.
void* rovitext_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = (t_rovitext*)object_alloc(s_rovitext_class);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 0x1014F, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    object_parameter_init((t_object*)x, PARAM_TYPE_ENUM);
    // Outlets are created from right to left, so the first one made becomes the rightmost.
    x->u.rightoutlet = outlet_new(x, nullptr);
    x->u.leftoutlet = outlet_new(x, nullptr);
    x->u.textrefresh = 0;
    x->u.autodotx = x->u.autodoty = 1;
    x->u.active = x->u.prevactive = 1;
    x->u.focusbordercolor = rovi_default_color_rgba(28);
    rovi_colour_defaults((t_object*)x, colours());
    x->mode = 1;
    x->text = gensym("A");
    x->texton = gensym("B");
    // These need values before the first rovitext_store_symbol_as_enum, which stores both symbols
    // as they stand.
    x->automation = gensym("val1");
    x->automationon = gensym("val2");
    x->pics.family = ROVI_PICTURES_TEXTBUTTON;
    x->pics.count = 2;
    x->pics.names[0] = x->pics.names[1] = _rovi_sym__none_;
    // Lets the picture code ask for the same colour the text would have in a given state.
    x->pics.textcolor = text_colour;
    x->mousestate = MOUSE_NEW;
    object_attr_setlong(x, _rovi_sym_parameter_enable, 1);
    // Stored ahead of the dictionary step, so the parameter already has its two names when the
    // saved data is applied.
    rovitext_store_symbol_as_enum(x);
    object_parameter_dictionary_process((t_object*)x, (t_object*)d);
    roviutils_init((t_object*)x, &x->u);
    jbox_ready(&x->box);
    jbox_redraw(&x->box);
    // Raised last, so enumeration notices that arrive during construction don't replace the
    // automation labels.
    x->constructed = 1;
    return x;
}

void rovitext_free(t_rovitext* x) {
    rovitext_pictures_destroy(x);
    // Freeing the clock also cancels a pending release, which would otherwise call rovitext_tick
    // on a freed object. An object that was never banged in button mode has none.
    if (x->release) clock_free(x->release);
    roviutils_common_free((t_object*)x, &x->u);
    jbox_free(&x->box);
    object_parameter_free((t_object*)x);
}

// A toggle flips. A button goes to 1 at once and back to 0 when the clock fires, 150 milliseconds
// later.
void rovitext_bang(t_rovitext* x) {
    if (x->mode) {
        rovitext_setfloat(x, 1, on(x) ? 0 : 1);
        return;
    }
    rovitext_setfloat(x, 1, 1);
    // Made at the first use, once the box knows its patcher and so its scheduler.
    if (!x->release) x->release = clock_new(x, (method)rovitext_tick);
    // A second bang inside that time restarts the wait, so the button stays lit until 150
    // milliseconds after the latest one.
    clock_delay(x->release, 150);
}
void rovitext_outputvalue(t_rovitext* x) { rovitext_output(x, 1); }
void rovitext_float(t_rovitext* x, double v) { rovitext_setfloat(x, 1, v); }
void rovitext_int(t_rovitext* x, t_atom_long v) { rovitext_setfloat(x, 1, (double)v); }
void rovitext_init(t_rovitext* x) { rovitext_setfloat(x, 1, roviutils_getinitial((t_object*)x)); }
// Stores and redraws without sending anything, which makes it the silent counterpart of
// rovitext_float.
void rovitext_set(t_rovitext* x, double v) {
    if (rovictl::locked(&x->u)) return;
    roviutils_apply((t_object*)x, &x->u, v != 0 ? 1 : 0);
    jbox_redraw(&x->box);
}
// Follows the same steps as rovitext_setfloat with force on, but stores through
// roviutils_apply_assign.
void rovitext_assign(t_rovitext* x, double v) {
    if (rovictl::locked(&x->u)) return;
    double old = value_of(x);
    roviutils_apply_assign((t_object*)x, &x->u, v != 0 ? 1 : 0);
    rovitext_output_depending_on_transition(x, 1, old, v);
    jbox_redraw(&x->box);
}
// Takes only the first atom, and a call without atoms changes nothing. After storing, the usual
// transition rule decides on output, so a toggle sends and a button may stay silent.
t_kel_err rovitext_setvalueof(t_rovitext* x, long ac, t_atom* av) {
    if (ac < 1 || !av) return 0;
    double old = value_of(x), v = atom_getfloat(av);
    roviutils_apply_setvalueof((t_object*)x, &x->u, v != 0 ? 1 : 0);
    rovitext_output_depending_on_transition(x, 1, old, v);
    jbox_redraw(&x->box);
    return 0;
}
t_kel_err rovitext_getvalueof(t_rovitext* x, long* ac, t_atom** av) { return rovictl::c_getvalueof(x, ac, av); }

// Which state a name picks: the off text first, so a name of both selects 0.
void symbol_with(t_rovitext* x, t_symbol* s, long ac, t_atom* av, bool output) {
    if (ac < 1 || !av) return;
    if (atom_gettype(av) != A_SYM) {
        object_error((t_object*)x, "%s expects a symbol as argument.", s->s_name);
        return;
    }
    t_symbol* name = atom_getsym(av);
    // Symbols are unique per name, so comparing pointers is enough. A name that matches neither
    // text gives -1 and is dropped without an error.
    double v = name == x->text ? 0 : name == x->texton ? 1 : -1;
    if (v < 0) return;
    if (output) rovitext_setfloat(x, 1, v);
    else rovitext_set(x, v);
}
void rovitext_symbol(t_rovitext* x, t_symbol* s, long ac, t_atom* av) { symbol_with(x, s, ac, av, true); }
void rovitext_setsymbol(t_rovitext* x, t_symbol* s, long ac, t_atom* av) { symbol_with(x, s, ac, av, false); }

// Up switches a toggle on and down switches it off; neither flips it. Force is 0, so output
// depends on roviutils_output_enabled, and the return value is 0 whether or not the key was used.
long rovitext_key(t_rovitext* x, t_object*, long keycode, long, long) {
    if (!x->mode) return 0;
    if (keycode == KEL_KEY_UP) rovitext_setfloat(x, 0, 1);
    else if (keycode == KEL_KEY_DOWN) rovitext_setfloat(x, 0, 0);
    return 0;
}

void rovitext_mousedown(t_rovitext* x, t_object*, t_pt, long) {
    // A toggle set to Mouse up leaves its value alone here and waits for rovitext_mouseup.
    if (!roviutils_common_can_change_state((t_object*)x, &x->u) || (x->mode && x->outputmode == 1)) {
        if (x->outputmode == 1) jbox_redraw(&x->box);
        return;
    }
    x->mousestate = MOUSE_IN;
    // A toggle goes to its opposite state, a button to 1 whatever it held before.
    double now = x->mode ? (on(x) ? 0 : 1) : 1;
    roviutils_apply((t_object*)x, &x->u, now);
    // The old value is given as 0 and not read back, so pressing a button that already holds 1
    // still counts as a step from 0 to 1. Under One->Zero the press therefore sends nothing.
    rovitext_output_depending_on_transition(x, 0, 0, x->mode ? now : 1);
    jbox_redraw(&x->box);
}

void rovitext_mousedrag(t_rovitext* x, t_object* view, t_pt pt, long) {
    // Only a One->Zero button cares where the pointer is during a drag, because its release counts
    // only inside the box.
    if (x->mode || x->transition != ONE_ZERO || !roviutils_common_can_change_state((t_object*)x, &x->u)) return;
    unsigned char state = inside(x, view, pt) ? MOUSE_IN : MOUSE_OUT;
    // Redraws when the pointer crosses the edge, not on each movement.
    if (state != x->mousestate) {
        x->mousestate = state;
        jbox_redraw(&x->box);
    }
}

void rovitext_mouseup(t_rovitext* x, t_object* view, t_pt pt, long) {
    if (!roviutils_common_can_change_state((t_object*)x, &x->u)) return;
    bool in = inside(x, view, pt);
    if (x->mode) {
        // The delayed half of a Mouse up toggle: the flip happens on release, and only inside the
        // box, so dragging off cancels it. With Mouse down the press has already done the work.
        if (x->outputmode == 1 && in) {
            roviutils_apply((t_object*)x, &x->u, on(x) ? 0 : 1);
            rovitext_output(x, 0);
            jbox_redraw(&x->box);
        }
    } else if (x->transition == ONE_ZERO && !in) {
        // Released outside: no output, and the value stays 1 until a release inside.
        if (x->mousestate == MOUSE_IN) jbox_redraw(&x->box);
    } else {
        // A button's release puts the value back to 0. The old value is read first, since the
        // output step compares it with 0 and stays silent if the button was already at 0.
        double old = value_of(x);
        roviutils_apply((t_object*)x, &x->u, 0);
        if (x->transition == ONE_ZERO || x->transition == BOTH) rovitext_output_depending_on_transition(x, 0, old, 0);
        jbox_redraw(&x->box);
    }
    x->mousestate = MOUSE_UP;
}

// Draws in layers: background, then picture or text, then the toggle's border, then the learning,
// automation and dirty marks on top. The branches for the background also settle tr, the area left
// for text or picture.
void rovitext_paint(t_rovitext* x, t_object* view) {
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_rect r{};
    if (!g || jbox_get_rect_for_view(&x->box, view, &r) != 0) return;
    const double W = r.width, H = r.height;
    long active = roviutils_is_active(&x->u);
    double v = value_of(x);
    t_jrgba bg;
    t_rect tr{2, 2, W - 4, H - 4};
    if (x->appearance == LOOK_LABEL) {
        // The Label style draws a square of at most 11 pixels, centred vertically: in a height of
        // 20 its top is at 4.5.
        double s = H < 11 ? H : 11;
        rovitext_bgcolor_from_val(x, active, v, &bg);
        jgraphics_rectangle_rounded(g, 2, (H - s) / 2, s, s, x->rounded, x->rounded);
        jgraphics_set_source_jrgba(g, &bg);
        jgraphics_fill(g);
        jgraphics_set_line_width(g, 1);
        // A line of width 1 is centred on its path, so the path runs half a pixel outside the
        // square and the border lies around the fill. The focus ring repeats this one pixel
        // further out.
        jgraphics_rectangle_rounded(g, 1.5, (H - s) / 2 - 0.5, s + 1, s + 1, x->rounded, x->rounded);
        jgraphics_set_source_jrgba(g, &x->bordercolor);
        jgraphics_stroke(g);
        if (x->u.hasfocus) {
            jgraphics_rectangle_rounded(g, 0.5, (H - s) / 2 - 1.5, s + 3, s + 3, x->rounded, x->rounded);
            jgraphics_set_source_jrgba(g, &x->u.focusbordercolor);
            jgraphics_stroke(g);
        }
        // The text begins 5 pixels after the square and stops 1 pixel before the right edge: with
        // s = 11 it runs from 18 to W - 1.
        tr = t_rect{s + 7, 0, W - 8 - s, H};
    } else if (x->mode) {
        rovitext_bgcolor_from_val(x, active, v, &bg);
        jgraphics_rectangle_rounded(g, 2, 2, W - 4, H - 4, x->rounded, x->rounded);
        jgraphics_set_source_jrgba(g, &bg);
        jgraphics_fill(g);
    } else {
        const t_jrgba* frame = x->appearance == LOOK_LCD ? (active ? &x->lcdcolor : &x->inactivelcdcolor) : &x->bordercolor;
        jgraphics_set_line_width(g, 1);
        // A button takes its corner size from the box height and not from rounded, which shapes
        // the toggle and the Label square.
        jgraphics_rectangle_rounded(g, 1.6, 1.6, W - 3.2, H - 3.2, H, H);
        jgraphics_set_source_jrgba(g, frame);
        jgraphics_stroke(g);
        // Dragged outside, a "One->Zero" button shows what a release there leaves.
        if (x->transition == ONE_ZERO && x->mousestate == MOUSE_OUT) v = 1 - v;
        // Uses the local v, which may just have been inverted; the stored value is untouched by
        // the preview.
        rovitext_bgcolor_from_val(x, active, v, &bg);
        jgraphics_rectangle_rounded(g, 2, 2, W - 4, H - 4, H, H);
        jgraphics_set_source_jrgba(g, &bg);
        jgraphics_fill(g);
    }
    // Taken from the stored value, so the One->Zero preview above changes the background but not
    // the text or picture.
    long index = state_index(x);
    if (x->pics.usepicture) {
        jgraphics_set_source_rgba(g, 1, 1, 1, 1);
        if (rovitext_is_svg(x, index)) rovitext_svg_paint(x, g, index, &r, &tr, index);
        else rovitext_surf_paint(x, g, index, &tr);
    } else {
        t_symbol* fn = jbox_get_fontname(&x->box);
        t_jfont* f = jfont_create(fn ? fn->s_name : "", jbox_get_font_slant((t_object*)x), jbox_get_font_weight((t_object*)x),
                                  jbox_get_fontsize(&x->box));
        t_jrgba tc;
        text_colour((t_object*)x, index, &tc);
        // The layout is given the background just painted, so bg has to be filled in by whichever
        // branch ran above.
        t_jtextlayout* l = jtextlayout_withbgcolor(g, &bg);
        jtextlayout_set(l, (index ? x->texton : x->text)->s_name, f, tr.x, tr.y, tr.width, tr.height,
                        x->appearance == LOOK_LABEL ? 33 : 36, 1);
        jtextlayout_settextcolor(l, &tc);
        jtextlayout_draw(l, g);
        // The layout and the font are made anew for each paint and have to be released here, or
        // each repaint would leak them.
        jtextlayout_destroy(l);
        jfont_destroy(f);
    }
    // Buttons and the Label style have drawn their outline already; a toggle's border waits until
    // now so that it lies over the picture or text.
    if (x->mode && x->appearance != LOOK_LABEL) {
        const t_jrgba* frame = x->appearance == LOOK_LCD ? (active ? &x->lcdcolor : &x->inactivelcdcolor) : &x->bordercolor;
        roviutils_common_paintborders(&x->u, g, &r, frame, x->rounded);
    }
    roviutils_common_paintlearning((t_object*)x, &x->u, g, &r);
    roviutils_common_paintautomation((t_object*)x, &x->u, g);
    roviutils_common_dirty(g, &r, roviutils_getparaminfo_long((t_object*)x, PARAM_INFO_DIRTY));
}

void* rovitext_notify(t_rovitext* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    t_parameter_notify_data info{};
    if (object_parameter_notify((t_object*)x, s, msg, sender, data, &info) && !roviutils_handle_focus_notify((t_object*)x, &info)) {
        // Guards the cases below that read the first atom; a notice without atoms must not be
        // dereferenced.
        bool one = info.count > 0 && info.atoms;
        switch ((long)info.code) {
        case PARAM_INFO_AUTOMATION_STATE:
            if (one) x->u.automationstate = (long)atom_getlong(info.atoms);
            jbox_redraw(&x->box);
            break;
        case PARAM_INFO_ENUM:
            // The enumeration renamed from outside: its names become the labels.
            if (x->constructed && one) {
                // Storing the names can raise another enumeration notice for this object. With the
                // flag down, that nested call skips this block, so it can't recurse.
                x->constructed = 0;
                atom_text(info.atoms, &x->automation, "%2.2f");
                // If only one name came, the second label keeps its old text, and the store that
                // follows still writes a full pair.
                if (info.count > 1) atom_text(info.atoms + 1, &x->automationon, "%2.2f");
                rovitext_store_symbol_as_enum(x);
                x->constructed = 1;
            }
            break;
        case PARAM_INFO_DEVICESTATE: roviutils_setdevicestate_and_output((t_object*)x, &x->u); break;
        case PARAM_INFO_INVISIBLE:
            if (one) disable(x, {"automation", "automationon"}, atom_getlong(info.atoms) != 0);
            break;
        default: break;
        }
    }
    // Runs for each notice, whether or not the switch handled it, so the shared layer and the box
    // keep seeing their own messages.
    roviutils_notify((t_object*)x, &x->u, s, msg, sender, data);
    return jbox_notify(&x->box, s, msg, sender, data);
}

void rovitext_assist(t_rovitext* x, void*, long io, long index, char* s) {
    static const char* const bangs[] = {"Bang for Transition From 0 to 1", "Bang for Transition From 1 to 0", "Bang"};
    // An io of 1 asks about an inlet, otherwise index counts outlets from the left. The text for a
    // button's left outlet follows transition, with plain "Bang" for Both and for out-of-range
    // values.
    if (io == 1) std::snprintf(s, 256, "Messages in");
    else if (index == 0) std::snprintf(s, 256, "%s", x->mode ? "Item Index" : bangs[x->transition < 0 || x->transition > 2 ? 2 : x->transition]);
    else std::snprintf(s, 256, "Item Symbol");
}

void rovitext_fileusage(t_rovitext* x, void* usage) { fileusage((t_object*)x, &x->pics, usage); }
void rovitext_updatepath(t_rovitext* x) { updatepath((t_object*)x, &x->pics); }

// Declares a symbol attribute that is saved with the patcher and repaints on change. A null
// getter, as for the automation pair, leaves reading to the attribute's default access at the
// given offset.
void sym_attr(t_class* c, const char* name, long offset, const char* label, const char* dflt, method getter, method setter) {
    class_addattr(c, attr_offset_new(name, gensym("symbol"), 0, getter, setter, offset));
    class_attr_addattr_parse(c, name, "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, name, "paint", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, name, "default", gensym("symbol"), 0, dflt);
    class_attr_addattr_format(c, name, "label", gensym("symbol"), 0, "s", gensym(label));
    class_attr_addattr_format(c, name, "category", gensym("symbol"), 0, "s", gensym("Value"));
}

} // namespace

// Registers the class once, before a control can be made. Attributes are added ahead of
// class_register, and s_rovitext_class is what rovitext_new allocates from.
void rovitext_initclass() {
    t_class* c = class_new("rovi.text", (method)rovitext_new, (method)rovitext_free, (long)sizeof(t_rovitext), nullptr, A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0x40000);
    class_addmethod(c, (method)rovitext_bang, "bang", 0);
    class_addmethod(c, (method)rovitext_outputvalue, "outputvalue", 0);
    class_addmethod(c, (method)rovitext_int, "int", A_LONG, 0);
    class_addmethod(c, (method)rovitext_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)rovitext_assign, "assign", A_FLOAT, 0);
    class_addmethod(c, (method)rovitext_set, "set", A_FLOAT, 0);
    class_addmethod(c, (method)rovitext_init, "init", 0);
    class_addmethod(c, (method)rovitext_symbol, "symbol", A_GIMME, 0);
    class_addmethod(c, (method)rovitext_setsymbol, "setsymbol", A_GIMME, 0);
    // A_CANT marks methods the host calls directly with typed arguments, so they can't be
    // triggered by a message from a patch cord.
    class_addmethod(c, (method)rovitext_key, "key", A_CANT, 0);
    class_addmethod(c, (method)roviutils_generic_rawfloat, "rawfloat", A_FLOAT, 0);
    class_addmethod(c, (method)roviutils_preset, "preset", 0);
    class_addmethod(c, (method)roviutils_generic_focusgained, "focusgained", A_CANT, 0);
    class_addmethod(c, (method)roviutils_generic_focuslost, "focuslost", A_CANT, 0);
    class_addmethod(c, (method)rovitext_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)rovitext_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)rovitext_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)rovitext_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)rovitext_mousedrag, "mousedrag", A_CANT, 0);
    class_addmethod(c, (method)rovitext_mouseup, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)rovitext_getvalueof, "getvalueof", A_CANT, 0);
    class_addmethod(c, (method)rovitext_setvalueof, "setvalueof", A_CANT, 0);
    class_addmethod(c, (method)rovitext_fileusage, "fileusage", A_CANT, 0);
    class_addmethod(c, (method)rovitext_updatepath, "updatepath", A_CANT, 0);
    rovi_common_attrs(c, TX_OFF(u));
    rovi_attr_long_enum(c, "appearance", TX_OFF(appearance), "Display Style", "0", (method)set_appearance, "Appearance",
              "Default Label LCD");
    rovi_attr_long_enum(c, "mode", TX_OFF(mode), "Mode", "1", (method)set_mode, "Value", "Button Toggle");
    rovi_attr_long_enum(c, "transition", TX_OFF(transition), "Bang when Transition from", "0", nullptr, "Value",
              "Zero->One One->Zero Both");
    sym_attr(c, "text", TX_OFF(text), "Text Off Label", "A", (method)get_text, (method)set_text);
    sym_attr(c, "texton", TX_OFF(texton), "Text On Label", "B", (method)get_texton, (method)set_texton);
    sym_attr(c, "automation", TX_OFF(automation), "Automation Off Label", "val1", nullptr, (method)set_automation);
    sym_attr(c, "automationon", TX_OFF(automationon), "Automation On Label", "val2", nullptr, (method)set_automationon);
    for (const char* n : {"automation", "automationon"})
        class_attr_addattr_parse(c, n, "style", gensym("symbol"), 0, "text_onesymbol");
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 44 15");
    rovi_colour_attrs(c, "Color", colours());
    // The field sits inside the nested picture block, so its offset is that of pics plus its own
    // within t_rovipictures.
    rovi_attr_onoff(c, "remapsvgcolors", TX_OFF(pics) + (long)offsetof(t_rovipictures, remapsvgcolors), "Remap SVG Colors", "0",
                    nullptr, "Pictures");
    rovi_attr_onoff(c, "usesvgviewbox", TX_OFF(pics) + (long)offsetof(t_rovipictures, usesvgviewbox), "Use SVG ViewBox", "0",
                    nullptr, "Pictures");
    rovi_attr_rounded(c, TX_OFF(rounded));
    // outputmode is a char, unlike the long fields registered above with rovi_attr_long_enum.
    rovi_attr_enum(c, "outputmode", TX_OFF(outputmode), "Output Mode", "0", nullptr, "Behavior", "\"Mouse down\" \"Mouse up\"");
    rovi_focusborder_attr(c, TX_OFF(u));
    // Access goes through the getter and setter, because switching pictures on or off also has to
    // load or release the images.
    class_addattr(c, attr_offset_new("usepicture", gensym("char"), 0, (method)get_usepicture, (method)set_usepicture,
                                     TX_OFF(pics)));
    class_attr_addattr_parse(c, "usepicture", "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "usepicture", "style", gensym("symbol"), 0, "onoff");
    class_attr_addattr_parse(c, "usepicture", "label", gensym("symbol"), 0, "\"Use Pictures\"");
    class_addattr(c, attr_offset_array_new("pictures", gensym("symbol"), 2, 0, (method)get_pictures, (method)set_pictures, 0,
                                           TX_OFF(pics)));
    class_attr_addattr_parse(c, "pictures", "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "pictures", "label", gensym("symbol"), 0, "\"Images Files\"");
    class_register(gensym("box"), c);
    t_atom a;
    atom_setfloat(&a, 1.0);
    // The 1.0 agrees with the highest value the control stores, since each path reduces its input
    // to 0 or 1.
    class_parameter_setinfo(c, PARAM_INFO_MMAX, 1, &a);
    s_rovitext_class = c;
}
