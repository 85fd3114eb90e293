// speakon~ and qz.speakon~: a square speaker button that switches audio on and off and
// takes its signal inlets to the audio output (two channels, or one multichannel inlet).
#include "data/dictionary.h"
#include "graphics/jgraphics.h"
#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "media/dsp/kel_dsp.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_style.h"
#include "ui/view/kel_patcherview.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

typedef void (*t_quittask_fn)(void* arg);
extern "C" void* quittask_install(t_quittask_fn fn, void* arg);

namespace {

// The box header must stay first, because the same pointer is used as the object and as the box.
// pressed holds the state from before a click. mode is 0 for the two-channel class and 2 for the
// multichannel one.
struct t_speakon {
    t_dspbox ob;
    t_dacimpl output;
    long state;
    long pressed;
    long local;
    t_jrgba bgcolor;
    t_jrgba color;
    t_jrgba elementcolor;
    unsigned char mode;
};

t_class* s_speakon;
t_class* s_qzspeakon;
t_symbol* s_elementcolor;
t_symbol* s_local;
t_symbol* s_start;
t_symbol* s_stop;
t_jsvg* s_icon;

void redraw(t_speakon* x) { jbox_redraw(&x->ob.d_box); }

// Acts on the state already stored, so callers set it first. The local flag affects only starting;
// stopping sends the same message either way.
void speakon_switch(t_speakon* x) {
    if (x->state) object_method(x, x->local ? gensym("startwindow") : s_start);
    else object_method(x, s_stop);
}

void speakon_local(t_speakon* x, t_atom_long v) { x->local = v ? 1 : 0; }
// Follows audio being switched from elsewhere. It only stores and redraws and sends no start or
// stop, so a report cannot trigger another switch.
void speakon_dspstate(t_speakon* x, long on) {
    if (on == x->state) return;
    x->state = on;
    redraw(x);
}
// The button lights as soon as it is pressed, but audio is not touched until release. The real
// state is saved first because it is overwritten here.
void speakon_mousedown(t_speakon* x, t_object*, t_pt, long) {
    x->pressed = x->state;
    x->state = 1;
    redraw(x);
}
void speakon_mouseup(t_speakon* x, t_object*, t_pt, long) {
    // The toggle works from the saved state, since state itself has been 1 since the press. A
    // button that was off now starts audio, and one that was on stops it.
    x->state = x->pressed == 0 ? 1 : 0;
    speakon_switch(x);
    redraw(x);
}
// The output is embedded in the object, so this pointer is valid only as long as the object lives.
void* speakon_getdacimpl(t_speakon* x) { return &x->output; }
void speakon_refpagename(t_speakon*, char* text) {
    // The caller's buffer needs room for 12 bytes, terminator included.
    if (text) std::strcpy(text, "qz.speakon~");
}

void speakon_assist(t_speakon* x, void*, long io, long index, char* s) {
    // For anything but an inlet the buffer is left as the caller passed it.
    if (io != 1) return;
    if (x->mode == 2) std::snprintf(s, 256, "(multi-channel signal) Audio Out, start/stop");
    else std::snprintf(s, 256, "%s", index == 0 ? "(signal) start/stop, Audio Out Ch 1" : "(signal) Audio Out Ch 2");
}

// Turns left, top, right, bottom and an optional local flag into dictionary entries. The box is
// kept square by taking the shorter side: 10 20 70 60 is 60 wide and 40 high, so the rect becomes
// 10, 20, 40, 40. Fewer than four atoms is an error.
t_kel_err speakon_stdargs(t_dictionary* d, t_symbol*, long ac, t_atom* av) {
    if (!d || ac < 4) return -1;
    double l = double(atom_getlong(av)), t = double(atom_getlong(av + 1));
    double s = double(std::min(atom_getlong(av + 2) - atom_getlong(av), atom_getlong(av + 3) - atom_getlong(av + 1)));
    t_atom r[4];
    atom_setfloat(r, l);
    atom_setfloat(r + 1, t);
    atom_setfloat(r + 2, s);
    atom_setfloat(r + 3, s);
    dictionary_appendatoms(d, gensym("patching_rect"), 4, r);
    if (ac > 4) dictionary_appendlong(d, s_local, atom_getlong(av + 4) ? 1 : 0);
    return 0;
}

void speakon_paint(t_speakon* x, t_object* view) {
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_rect r{};
    if (!g || jbox_get_rect_for_view(&x->ob.d_box, view, &r) != 0) return;
    // The colours are read through their attributes: a colour the box does not set itself
    // comes from its style.
    t_jrgba bg{}, on{}, off{};
    object_attr_getjrgba(x, gensym("bgcolor"), &bg);
    object_attr_getjrgba(x, gensym("color"), &on);
    object_attr_getjrgba(x, s_elementcolor, &off);
    jgraphics_rectangle(g, 0, 0, r.width, r.height);
    jgraphics_set_source_jrgba(g, &bg);
    jgraphics_fill(g);
    // Without an icon the button is just its background.
    if (!s_icon) return;
    const t_jrgba black{0, 0, 0, 1};
    // The shared icon is never altered. Its black is mapped to the on or off colour in a fresh
    // copy, which is destroyed after drawing, so buttons with different colours can use the same
    // image.
    t_jsvg_remap* map = jsvg_remap_create(s_icon);
    if (!map) return;
    jsvg_remap_addcolor(map, &black, x->state ? &on : &off);
    t_jsvg* copy = nullptr;
    jsvg_remap_perform(map, &copy);
    if (copy) {
        // Leaves a margin of a fifth on each side. In a 45 by 45 box the icon is drawn at 9, 9 and
        // is 27 by 27.
        t_rect in{0.2 * r.width, 0.2 * r.height, 0.6 * r.width, 0.6 * r.height};
        jgraphics_draw_jsvg(g, copy, &in, x->state, 1.0);
        jsvg_destroy(copy);
    }
    jsvg_remap_destroy(map);
}

void* speakon_new(t_symbol* name, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    // Both classes share this constructor, and the name it was called by selects the class to
    // allocate and the channel mode.
    bool two = name == gensym("speakon~");
    auto* x = static_cast<t_speakon*>(object_alloc(two ? s_speakon : s_qzspeakon));
    if (!x) return nullptr;
    x->mode = two ? 0 : 2;
    if (jbox_new(&x->ob.d_box, 0x10027, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->ob.d_box.object = (t_object*)x;
    x->state = 0;
    dacimpl_initwithargs(&x->output, (t_object*)x, 0, nullptr, 1, x->mode);
    // Saved attributes are applied before the box is declared ready, so it first appears with its
    // stored colours and settings.
    attr_dictionary_process(x, d);
    jbox_ready(&x->ob.d_box);
    return x;
}

// The output was initialised with this object as its owner, so it is taken down while the box
// still exists.
void speakon_free(t_speakon* x) {
    dacimpl_uninitialize(&x->output);
    jbox_free(&x->ob.d_box);
}

// Registers one colour as four doubles starting at offset, so offset must point at a t_jrgba
// field. Marking it for styles is what lets the paint method obtain a colour the box does not set
// itself.
void colour(t_class* c, const char* name, long offset, const char* label, const char* preview) {
    class_addattr(c, attr_offset_array_new(name, gensym("float64"), 4, 0, nullptr, (method)jgraphics_attr_setrgba, 0, offset));
    class_attr_addattr_parse(c, name, "style", gensym("symbol"), 0, "rgba");
    class_attr_addattr_parse(c, name, "paint", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, name, "save", gensym("long"), 0, "1");
    class_attr_addattr_format(c, name, "category", gensym("symbol"), 0, "s", gensym("Color"));
    class_attr_addattr_format(c, name, "label", gensym("symbol"), 0, "s", gensym(label));
    class_attr_addattr_format(c, name, "preview", gensym("symbol"), 0, "s", gensym(preview));
    class_attr_setstyle(c, name);
}

// Runs once for each of the two classes, before that class is registered, so both get the same
// methods and attributes.
void setup(t_class* c) {
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    class_dspinitjbox(c);
    dacimpl_initclass(c);
    class_addmethod(c, (method)speakon_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)speakon_dspstate, "dspstate", A_CANT, 0);
    class_addmethod(c, (method)speakon_local, "local", A_LONG, 0);
    class_addmethod(c, (method)speakon_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)speakon_mouseup, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)speakon_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)speakon_stdargs, "stdargs", A_CANT, 0);
    class_addmethod(c, (method)jbox_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)speakon_getdacimpl, "getdacimpl", A_CANT, 0);
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 45. 45.");
    class_addattr(c, attr_offset_new("local", gensym("long"), 0, nullptr, nullptr, (long)offsetof(t_speakon, local)));
    class_attr_addattr_parse(c, "local", "style", gensym("symbol"), 0, "onoff");
    class_attr_addattr_parse(c, "local", "label", gensym("symbol"), 0, "\"Switch is Local\"");
    class_attr_addattr_parse(c, "local", "category", gensym("symbol"), 0, "Value");
    class_attr_addattr_parse(c, "local", "default", gensym("long"), 0, "0");
    class_attr_addattr_parse(c, "local", "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "local", "paint", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "local", "basic", gensym("long"), 0, "1");
    colour(c, "elementcolor", (long)offsetof(t_speakon, elementcolor), "Off Color", "circle_fill");
    colour(c, "bgcolor", (long)offsetof(t_speakon, bgcolor), "Background Color", "button_background");
    colour(c, "color", (long)offsetof(t_speakon, color), "On Color", "circle_fill");
    class_addattr(c, attr_offset_new("state", gensym("long"), 0x202, nullptr, nullptr, (long)offsetof(t_speakon, state)));
    class_attr_addattr_parse(c, "state", "invisible", gensym("long"), 0, "1");
    for (const char* old : {"border", "bordercolor", "offgradcolor1", "offgradcolor2", "ongradcolor1", "ongradcolor2"}) {
        // A name the class already has, for instance from the box setup above, is kept and not
        // replaced. The others store nothing: the getter and setter do all the work, so their
        // offset of 0 is not used as storage.
        if (class_attr_get(c, gensym(old))) continue;
        class_addattr(c, attr_offset_new(old, gensym("atom"), 0, (method)object_attr_obsolete_getter,
                                         (method)object_attr_obsolete_setter, 0));
        class_attr_addattr_parse(c, old, "obsolete", gensym("long"), 0, "1");
        class_attr_addattr_parse(c, old, "invisible", gensym("long"), 0, "1");
    }
    for (const char* n : {"color", "elementcolor", "style"}) class_attr_addattr_parse(c, n, "introduced", gensym("symbol"), 0, "7.0.0");
}

// Clearing the pointer makes a second call harmless and lets a later paint skip the icon.
void destroy_icon(void*) {
    if (s_icon) jsvg_destroy(s_icon);
    s_icon = nullptr;
}

// The bundle's folder: where this shared object was loaded from.
std::string bundle_folder() {
    Dl_info info{};
    // The address of a function in this library is enough for dladdr to report the file it was
    // loaded from.
    if (!dladdr(reinterpret_cast<void*>(&destroy_icon), &info) || !info.dli_fname) return "";
    std::string so = info.dli_fname;
    size_t slash = so.rfind('/');
    // A path such as /a/b/speakon.so gives /a/b, and a bare file name gives the current folder.
    return slash == std::string::npos ? "." : so.substr(0, slash);
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    s_elementcolor = gensym("elementcolor");
    s_local = gensym("local");
    s_start = gensym("start");
    s_stop = gensym("stop");
    s_speakon = class_new("speakon~", (method)speakon_new, (method)speakon_free, (long)sizeof(t_speakon), nullptr, A_GIMME, 0);
    setup(s_speakon);
    class_register(gensym("box"), s_speakon);
    s_qzspeakon = class_new("qz.speakon~", (method)speakon_new, (method)speakon_free, (long)sizeof(t_speakon), nullptr,
                            A_GIMME, 0);
    setup(s_qzspeakon);
    // Only the multichannel class needs this, because its name differs from that of the
    // two-channel one.
    class_addmethod(s_qzspeakon, (method)speakon_refpagename, "refpagename", A_CANT, 0);
    class_register(gensym("box"), s_qzspeakon);
    s_icon = jsvg_create_from_resource(bundle_folder().c_str(), "speakon1");
    // One icon serves all instances of both classes, so it is released when the program quits and
    // not when a box is freed. If loading failed there is nothing to release.
    if (s_icon) quittask_install(destroy_icon, nullptr);
}
