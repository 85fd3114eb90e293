// led: a round lamp that shows an on/off value; an int sets it and sends it on, a click
// toggles it, "bang" flashes it for its blink time. A mappable on/off parameter.
#include "externals/glue/kel_boxattrs.h"

#include "data/dictionary.h"
#include "graphics/jgraphics.h"
#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_binbuf.h"
#include "params/kel_params.h"
#include "patcher/jpatcher.h"
#include "sched/kel_sched.h"
#include "ui/view/kel_patcherview.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>

namespace {

// Keeps two states for one lamp: value, the 0 or 1 that is sent out and stored, and lit, which
// decides whether led_paint draws the lit disc. Messages, clicks and setvalueof go through
// led_put, which writes both, while a bang raises lit alone and arms the clock whose led_tick
// lowers it again. Colours are read and changed through the attributes, so the drawing follows
// whatever those report. Setup runs in one direction: ext_main makes the symbols, then the class,
// and led_new needs both.
struct t_led {
    // Stays first in the struct, since the object is also handled through a t_object* cast of the
    // same pointer.
    t_jbox box;
    t_clock* blinkclock;
    t_atom_long blinktime;
    std::atomic<t_atom_long> lit;   // cleared by the clock on the timer thread, read by paint
    // Kept at 0 or 1 by led_put, so it can be sent, saved or inverted without further checks.
    t_atom_long value;
    char useoffcolor;
    // A percentage of the box width, turned into disc radii in led_paint.
    double thickness;
    t_jrgba bgcolor;
    t_jrgba oncolor;
    t_jrgba offcolor;
    void* outlet;
};

t_class* s_led;
t_symbol *ps_blinktime, *ps_modified, *ps_oncolor, *ps_offcolor;

void led_symbols_init() {
    ps_blinktime = gensym("blinktime");
    ps_modified = gensym("modified");
    ps_oncolor = gensym("oncolor");
    ps_offcolor = gensym("offcolor");
}

void led_redraw(t_led* x) { jbox_redraw(&x->box); }

// Any nonzero input becomes 1, so 5 and -3 both store 1. Assigning to the atomic yields the value
// assigned, not a second read, so a tick that clears lit in between can't leak a 0 into value.
void led_put(t_led* x, t_atom_long v) { x->value = x->lit = v ? 1 : 0; }

// Ends a flash by clearing lit alone; value is left as it was, so a flash neither sends nor stores
// a change.
void led_tick(t_led* x) {
    x->lit = 0;
    led_redraw(x);
}

// Sends the current value unchanged, and raises no modified notice because nothing that is stored
// has changed.
void led_bang(t_led* x) {
    x->lit = 1;
    outlet_int(x->outlet, x->value);
    led_redraw(x);
    // The object's own scheduler time: the same as the global one in the application.
    clock_set(x->blinkclock, (long)gettime_forobject(x) + (long)x->blinktime);
}

// The state is stored before the outlet fires, so a patch that feeds the output back or asks for
// the value already meets the new one.
void led_int(t_led* x, t_atom_long n) {
    led_put(x, n);
    led_redraw(x);
    object_notify(x, ps_modified, nullptr);
    outlet_int(x->outlet, x->value);
}

// The cast drops the fraction towards zero before the on/off test: 0.7 and -0.5 both switch the
// lamp off, 1.2 switches it on.
void led_float(t_led* x, double f) { led_int(x, (t_atom_long)f); }

// Same as led_int without the output, so it can mirror a state without starting a feedback loop.
void led_set(t_led* x, t_atom_long n) {
    led_put(x, n);
    led_redraw(x);
    object_notify(x, ps_modified, nullptr);
}

void led_toggle(t_led* x) {
    // Inverts value rather than lit, so a click in the middle of a flash toggles the stored state
    // and not the momentary light.
    led_put(x, x->value == 0);
    object_notify(x, ps_modified, nullptr);
    outlet_int(x->outlet, x->value);
    led_redraw(x);
}

void led_mousedown(t_led* x, t_object*, t_pt, long) { led_toggle(x); }
// Takes mouseup and info without acting on them; the press alone does the toggling.
void led_nothing(t_led*) {}

// The preset box's record: this object, its class and "int" with the value.
void led_preset(t_led* x) {
    void* buf = gensym("_preset")->s_thing;
    // The symbol is bound to an object only at certain times, so an empty or stale binding means
    // there is nothing to record into.
    if (!buf || !object_valid(buf)) return;
    // The format letters must match the arguments that follow: object, symbol, symbol, long. The
    // cast makes the last one a true long for the variable argument list.
    binbuf_vinsert(static_cast<t_binbuf*>(buf), "ossl", x, object_classname(x), gensym("int"), (long)x->value);
}

// Colour schemes 0 red, 1 green, 2 cyan, 3 yellow on grey, 4 white on black.
void led_scheme(long n, t_jrgba* bg, t_jrgba* on) {
    static const t_jrgba lit[5] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 1, 1, 1}, {1, 1, 0, 1}, {1, 1, 1, 1}};
    // Clamps to the nearest end, so "pict -2" uses scheme 0 and "pict 9" scheme 4, and the table
    // index stays in bounds.
    n = n < 0 ? 0 : n > 4 ? 4 : n;
    *on = lit[n];
    *bg = n == 4 ? t_jrgba{0, 0, 0, 1} : t_jrgba{0.35294, 0.35294, 0.35294, 1};
}

// Changes the background and lit colours but not offcolor. With useoffcolor at 0 the unlit shade
// still follows, as led_paint derives it from oncolor.
void led_pict(t_led* x, t_atom_long n) {
    t_jrgba bg, on;
    led_scheme((long)n, &bg, &on);
    object_attr_setjrgba(x, gensym("bgcolor"), &bg);
    object_attr_setjrgba(x, ps_oncolor, &on);
    led_redraw(x);
}

void led_assist(t_led*, void*, long io, long, char* s) {
    std::snprintf(s, 256, "%s", io == 1 ? "int Sets LED, bang Reverses It" : "Outputs 1 or 0 When LED is Changed or Set");
}

t_kel_err led_getvalueof(t_led* x, long* ac, t_atom** av) {
    if (!ac || !av) return 0;
    // Must succeed before the atom is written, as it provides the place *av points to; failure is
    // returned as -4.
    if (!kelbox::value_atom(ac, av)) return -4;
    *ac = 1;
    atom_setlong(*av, x->value);
    return 0;
}

// Uses the first atom and ignores an empty list. It sends the value on like led_int but raises no
// modified notice.
t_kel_err led_setvalueof(t_led* x, long ac, t_atom* av) {
    if (ac <= 0 || !av) return 0;
    led_put(x, atom_getlong(av));
    led_redraw(x);
    outlet_int(x->outlet, x->value);
    return 0;
}

// Keeps hue and alpha and takes 60 percent of saturation and brightness, so a fully saturated,
// fully bright colour comes out at 0.6 of both.
t_jrgba led_calcoffcolor(const t_jrgba* c) {
    double h = 0, s = 0, b = 0;
    jgraphics_jrgba_gethsb(c, &h, &s, &b);
    return jgraphics_jrgba_fromhsb(h, s * 0.6, b * 0.6, c->alpha);
}

// Replaces the plain store, so it must write the field itself. It also disables offcolor while
// that colour isn't used; an empty list changes nothing.
t_kel_err led_setattr_useoffcolor(t_led* x, void*, long ac, t_atom* av) {
    if (ac < 1 || !av) return 0;
    x->useoffcolor = (char)atom_getlong(av);
    object_attr_setdisabled(x, ps_offcolor, x->useoffcolor == 0);
    return 0;
}

void led_disc(t_jgraphics* g, double cx, double cy, double r, const t_jrgba* c) {
    jgraphics_set_source_jrgba(g, c);
    jgraphics_arc(g, cx, cy, r, 0, 2 * M_PI);
    jgraphics_close_path(g);
    jgraphics_fill(g);
}

void led_paint(t_led* x, t_object* view) {
    t_jrgba bg{}, on{}, off{};
    // Read through the attribute and not from the field, so that a colour supplied by a style is
    // the one drawn.
    object_attr_getjrgba(x, gensym("bgcolor"), &bg);
    object_attr_getjrgba(x, ps_oncolor, &on);
    if (x->useoffcolor) object_attr_getjrgba(x, ps_offcolor, &off);
    else off = led_calcoffcolor(&on);
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_rect r{};
    if (!g || jbox_get_rect_for_view(&x->box, view, &r) != 0) return;
    jgraphics_set_source_jrgba(g, &bg);
    // Drawing coordinates are relative to the box, so the fill starts at 0, 0 and not at the
    // rectangle's own position.
    jgraphics_rectangle_fill_fast(g, 0, 0, r.width, r.height);
    // Sized by the width alone, also in tall boxes.
    const double size = x->thickness * 0.01 * r.width;
    // The unlit disc is drawn in both states and the lit one is smaller, which leaves a rim around
    // it. At width 24 and thickness 95, size is 22.8, giving radii of 9.12 and 6.84.
    led_disc(g, r.width * 0.5, r.height * 0.5, 0.4 * size, &off);
    if (x->lit) led_disc(g, r.width * 0.5, r.height * 0.5, 0.3 * size, &on);
}

// Translates positional arguments into dictionary entries: four for the rectangle, then scheme,
// then blink time. For example, 10 20 24 24 2 300 gives a 24 by 24 box at 10, 20, cyan on grey,
// flashing for 300 ms. Fewer than four arguments leave the dictionary as it was.
t_kel_err led_stdargs(t_dictionary* d, t_symbol*, long ac, t_atom* av) {
    if (!d || ac < 4 || !av) return 0;
    t_atom rect[4];
    for (int i = 0; i < 4; ++i) atom_setlong(rect + i, atom_getlong(av + i));
    dictionary_appendatoms(d, gensym("patching_rect"), 4, rect);
    long n = ac > 4 ? (long)atom_getlong(av + 4) : 0;
    if (n < 0 || n > 4) n = 0;   // unlike "pict", any value out of range is the first scheme
    t_jrgba bg, on;
    led_scheme(n, &bg, &on);
    dictionary_appendjrgba(d, gensym("bgcolor"), &bg);
    dictionary_appendjrgba(d, ps_oncolor, &on);
    // Added only when a sixth argument exists, so that shorter forms keep the default set in
    // led_new.
    if (ac >= 6) dictionary_appendlong(d, ps_blinktime, atom_getlong(av + 5));
    return 0;
}

void* led_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = static_cast<t_led*>(object_alloc(s_led));
    if (!x) return nullptr;
    if (jbox_new(&x->box, BOXFLAG_DRAWFIRSTIN | BOXFLAG_NOBORDER | BOXFLAG_DRAWINLAST | BOXFLAG_GROWY | BOXFLAG_BACKGROUND,
                 ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->value = 0;
    x->lit = 0;
    x->box.object = (t_object*)x;
    x->outlet = intout(x);
    // The attribute defaults; a style's colours, read through the attributes, come first.
    x->blinktime = 150;
    x->useoffcolor = 1;
    x->thickness = 95;
    x->bgcolor = t_jrgba{0.5, 0.5, 0.5, 1};
    x->oncolor = t_jrgba{1, 0, 0, 1};
    x->offcolor = t_jrgba{0.6, 0, 0, 1};
    // The order decides which value wins: the fields set above are the fallback, and the
    // dictionary's saved attributes are applied last. A default assigned after this point would
    // overwrite what was saved.
    jbox_processlegacydefaults((t_object*)x, d, 0);
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    // Made once the box knows its patcher, so that it runs on the patcher's scheduler.
    x->blinkclock = clock_new(x, (method)led_tick);
    return x;
}

void led_free(t_led* x) {
    // The clock goes first, because its tick redraws the box that is released next.
    clock_free(x->blinkclock);
    jbox_free(&x->box);
}

void led_initclass() {
    using namespace kelbox;
    t_class* c = class_new("led", (method)led_new, (method)led_free, (long)sizeof(t_led), nullptr, A_GIMME, 0);
    // Asks for the creation arguments as a dictionary, without which led_new returns null.
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    // Has to come before the changes to patching_rect and patching_size below, which are not added
    // in this function.
    jbox_initclass(c, 0);
    class_addmethod(c, (method)led_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)led_bang, "bang", 0);
    class_addmethod(c, (method)led_int, "int", A_LONG, 0);
    class_addmethod(c, (method)led_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)led_set, "set", A_LONG, 0);
    class_addmethod(c, (method)led_toggle, "toggle", 0);
    class_addmethod(c, (method)led_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)led_nothing, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)led_nothing, "info", A_CANT, 0);
    class_addmethod(c, (method)led_preset, "preset", 0);
    class_addmethod(c, (method)led_pict, "pict", A_LONG, 0);
    class_addmethod(c, (method)led_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)led_getvalueof, "getvalueof", A_CANT, 0);
    class_addmethod(c, (method)led_setvalueof, "setvalueof", A_CANT, 0);
    class_addmethod(c, (method)jbox_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)led_stdargs, "stdargs", A_CANT, 0);

    clip(add(c, "blinktime", "long", (long)offsetof(t_led, blinktime), "Blink Time in Milliseconds", "150", SAVE | BASIC), 1,
         2000);
    category(c, "blinktime", "Value");
    colour(c, "bgcolor", (long)offsetof(t_led, bgcolor), "Background Color", "button_background", "0.5 0.5 0.5 1.0", nullptr);
    // The offset is that of a t_jrgba, not of three chars, so this attribute depends on its alias
    // setter to store the colour.
    class_addattr(c, attr_offset_array_new("brgb", gensym("char"), 3, 0, nullptr, (method)jgraphics_attr_setrgb_alias, 0,
                                           (long)offsetof(t_led, bgcolor)));
    flags(c, "brgb", INVISIBLE | PAINT);
    // The older integer colours set the style colours they stand for, which then hold them.
    class_attr_addattr_format(c, "brgb", "stylealias", gensym("symbol"), 0, "s", gensym("bgcolor"));
    colour(c, "oncolor", (long)offsetof(t_led, oncolor), "Hilited LED Color", nullptr, "1.0 0. 0. 1.0", "color");
    class_addattr(c, attr_offset_array_new("frgb", gensym("char"), 3, 0, nullptr, (method)jgraphics_attr_setrgb_alias, 0,
                                           (long)offsetof(t_led, oncolor)));
    flags(c, "frgb", INVISIBLE | PAINT);
    class_attr_addattr_format(c, "frgb", "stylealias", gensym("symbol"), 0, "s", gensym("oncolor"));
    colour(c, "offcolor", (long)offsetof(t_led, offcolor), "Inactive LED Color", nullptr, "0.6 0. 0. 1.0", "elementcolor");
    add(c, "useoffcolor", "char", (long)offsetof(t_led, useoffcolor), "Use Inactive Color", "1", SAVE | PAINT,
        (method)led_setattr_useoffcolor);
    style(c, "useoffcolor", "onoff");
    // The upper limit of 100 keeps the unlit disc's radius at or below 0.4 of the width, so it
    // can't spill over the sides.
    clip(add(c, "thickness", "float64", (long)offsetof(t_led, thickness), "LED Size (Proportional)", "95", SAVE | PAINT), 1,
         100);
    for (const char* n : {"bgcolor", "oncolor", "offcolor", "useoffcolor", "thickness"}) category(c, n, "Color");
    for (const char* n : {"useoffcolor", "thickness", "style"})
        class_attr_addattr_format(c, n, "introduced", gensym("symbol"), 0, "s", gensym_tr("7.0.0"));
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 24. 24.");
    class_attr_addattr_parse(c, "patching_size", "min", gensym("float64"), 0, "10. 10.");
    class_register(gensym("box"), c);
    mappable_onoff(c);
    s_led = c;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    if (!common_symbols_init()) {
        error("led: built for another kernel");
        return;
    }
    // Comes before the class, whose methods use these symbols without checking them.
    led_symbols_init();
    led_initclass();
}
