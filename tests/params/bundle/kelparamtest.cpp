// A bundle the parameter tests load: one box class, "kelparamtest", a Float parameter
// (its range and type set by its parameter settings) drawn as a bar. A vertical mouse
// drag changes it; it sends its value out when the value changes and takes "float"
// (set and output) and "set" (set without output). A preset box records its value as a
// "float" message. "partnerdevice" puts the box's patcher into a stand-in of the partner
// host's device (where the process has no such device class of its own) and "showbanks"
// opens the patcher's parameter banks window.
#include "data/dictionary.h"
#include "graphics/jgraphics.h"
#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "params/kel_params.h"
#include "params/kel_preset.h"
#include "patcher/jpatcher.h"
#include "ui/view/kel_patcherview.h"

#include <algorithm>

namespace {

struct t_kelparamtest {
    t_jbox box;
    double value;
    double drag_from_y;
    double drag_from_value;
    void* out;
};

t_class* s_class = nullptr;

// A setting of the box's parameter read as a number (its range ends).
double setting(t_kelparamtest* x, long code, double otherwise) {
    long ac = 0;
    t_atom* av = nullptr;
    double v = otherwise;
    if (object_parameter_getinfo((t_object*)x, code, &ac, &av) == 0 && ac > 0) v = atom_getfloat(av);
    sysmem_freeptr(av);
    return v;
}
double lo_of(t_kelparamtest* x) { return setting(x, PARAM_INFO_MMIN, 0); }
double hi_of(t_kelparamtest* x) { return setting(x, PARAM_INFO_MMAX, 1); }

// The value arrives here from the parameter layer: kept, drawn and sent out.
t_kel_err kpt_setvalueof(t_kelparamtest* x, long ac, t_atom* av) {
    if (ac < 1 || !av) return 0;
    double v = atom_getfloat(av);
    bool changed = v != x->value;
    x->value = v;
    jbox_redraw(&x->box);
    if (changed) outlet_float(x->out, v);
    return 0;
}

t_kel_err kpt_getvalueof(t_kelparamtest* x, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc)) return -1;
    atom_setfloat(*av, x->value);
    return 0;
}

// A value from outside goes through the parameter: clipped, stepped and timed there.
void kpt_float(t_kelparamtest* x, double v) {
    t_atom a;
    atom_setfloat(&a, v);
    object_parameter_value_setvalueof((t_object*)x, 1, &a, 1);
}

void kpt_set(t_kelparamtest* x, double v) {
    double lo = lo_of(x), hi = hi_of(x);
    x->value = std::clamp(v, std::min(lo, hi), std::max(lo, hi));
    object_parameter_value_changed_nonotify((t_object*)x, 1);
    jbox_redraw(&x->box);
}

void kpt_preset(t_kelparamtest* x) { preset_store("ossf", x, object_classname(x), gensym("float"), x->value); }

// Standing in for the partner host: the device a patcher runs in, which hears of bank changes.
struct t_partnerdevice {
    t_object ob;
    long bankschanged;
};
t_class* s_device = nullptr;
void* device_bankschanged(t_partnerdevice* d) {
    ++d->bankschanged;
    return nullptr;
}

t_object* holder_of(t_kelparamtest* x) {
    t_object* p = nullptr;
    object_obex_lookup(x, gensym("#P"), &p);
    return p ? (t_object*)jpatcher_get_hubholder((t_jpatcher*)p) : nullptr;
}

// "partnerdevice": the box's patcher runs as a device of the stand-in host from now on.
void kpt_partnerdevice(t_kelparamtest* x) {
    t_object* top = holder_of(x);
    t_object* had = nullptr;
    if (!s_device || !top || (object_obex_lookup(top, gensym("##plugdevice##"), &had) == 0 && had)) return;
    object_obex_store(top, gensym("##plugdevice##"), (t_object*)object_alloc(s_device));
}
// "showbanks": the patcher's hub opens its banks window.
void kpt_showbanks(t_kelparamtest* x) {
    if (t_object* hub = object_parameter_get_hub((t_object*)x)) object_method(hub, gensym("showbankswindow"));
}

void kpt_mousedown(t_kelparamtest* x, t_object*, t_pt pt, long) {
    x->drag_from_y = pt.y;
    x->drag_from_value = x->value;
}

void kpt_mousedrag(t_kelparamtest* x, t_object* view, t_pt pt, long) {
    t_rect r{};
    if (jbox_get_rect_for_view(&x->box, view, &r) != 0 || r.height <= 0) return;
    double lo = lo_of(x), hi = hi_of(x);
    double v = x->drag_from_value + (x->drag_from_y - pt.y) / r.height * (hi - lo);
    kpt_float(x, std::clamp(v, std::min(lo, hi), std::max(lo, hi)));
}

void kpt_paint(t_kelparamtest* x, t_object* view) {
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_rect r{};
    if (!g || jbox_get_rect_for_view(&x->box, view, &r) != 0) return;
    const t_jrgba back{0.2, 0.2, 0.2, 1}, bar{0.95, 0.6, 0.1, 1};
    jgraphics_rectangle(g, 0, 0, r.width, r.height);
    jgraphics_set_source_jrgba(g, &back);
    jgraphics_fill(g);
    double lo = lo_of(x), hi = hi_of(x);
    double f = hi != lo ? std::clamp((x->value - lo) / (hi - lo), 0.0, 1.0) : 0;
    jgraphics_rectangle(g, 0, r.height * (1 - f), r.width, r.height * f);
    jgraphics_set_source_jrgba(g, &bar);
    jgraphics_fill(g);
}

void* kpt_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = (t_kelparamtest*)object_alloc(s_class);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 0, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    x->out = floatout(x);
    object_parameter_init((t_object*)x, PARAM_TYPE_FLOAT);
    object_parameter_dictionary_process((t_object*)x, (t_object*)d);
    jbox_ready(&x->box);
    return x;
}

void kpt_free(t_kelparamtest* x) {
    jbox_free(&x->box);
    object_parameter_free((t_object*)x);
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    t_class* c = class_new("kelparamtest", (method)kpt_new, (method)kpt_free, (long)sizeof(t_kelparamtest), nullptr,
                           A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)kpt_getvalueof, "getvalueof", A_CANT, 0);
    class_addmethod(c, (method)kpt_setvalueof, "setvalueof", A_CANT, 0);
    class_addmethod(c, (method)kpt_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)kpt_set, "set", A_FLOAT, 0);
    class_addmethod(c, (method)kpt_preset, "preset", 0);
    class_addmethod(c, (method)kpt_partnerdevice, "partnerdevice", 0);
    class_addmethod(c, (method)kpt_showbanks, "showbanks", 0);
    class_addmethod(c, (method)kpt_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)kpt_mousedrag, "mousedrag", A_CANT, 0);
    class_addmethod(c, (method)kpt_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)jbox_notify, "notify", A_CANT, 0);
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 20. 80.");
    class_parameter_init(c);
    class_register(gensym("box"), c);
    s_class = c;
    // The stand-in device's class bears the name the parameter layer knows the host's by.
    if (!class_findbyname(gensym("nobox"), gensym("roviowner"))) {
        s_device = class_new("roviowner", nullptr, nullptr, (long)sizeof(t_partnerdevice), nullptr, 0);
        class_addmethod(s_device, (method)device_bankschanged, "bankschanged", A_CANT, 0);
        class_register(gensym("nobox"), s_device);
    }
}
