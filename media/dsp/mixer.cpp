// The output mixer: each top-level patcher's mixer owner names a strip, the patcher's share
// of the output; a gain control scales the strip and an audio meter reads its peaks. The
// strips are the only state the audio thread sees; the objects here live on the main thread.
#include "media/dsp/dsp_impl.h"

#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_classes.h"
#include "kernel/kel_obex.h"
#include "patcher/patcher_impl.h"
#include "sched/kel_qelem.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <vector>

using namespace keldsp;
using kelpatch::attr_put_doubles;
using kelpatch::attr_put_long;

namespace {

template <class To, class From> To fcast(From f) { return reinterpret_cast<To>(reinterpret_cast<void (*)(void)>(f)); }

t_symbol* owner_key() {
    static t_symbol* const s = gensym("##mixerpatcherowner##");
    return s;
}

// Strips by the owner's unique name; a name is never given twice, so a strip is never shared
// by two patchers one after the other.
Strip* strip_for(t_symbol* name) {
    static std::unordered_map<t_symbol*, std::unique_ptr<Strip>> strips;
    auto& s = strips[name];
    if (!s) s = std::make_unique<Strip>();
    return s.get();
}

struct t_mixerowner {
    t_object ob;
    t_object* engine;
    t_symbol* uniquename;
    t_atom_long exclusivepatcher;
    Strip* strip;
};
struct t_gaincontrol {
    t_object ob;
    t_symbol* name;
    double gain;        // while no strip is bound
    Strip* strip;
};
struct t_audiometer {
    t_object ob;
    Strip* strip;
};
t_class *s_owner, *s_global, *s_gain, *s_meter;

// The live owners, told when audio starts or stops (main thread only).
std::vector<t_object*>& owners() {
    static std::vector<t_object*> v;
    return v;
}

// Live gain controls by name, for the global mixer's "patcher".
std::unordered_map<t_symbol*, t_gaincontrol*>& gain_controls() {
    static std::unordered_map<t_symbol*, t_gaincontrol*> m;
    return m;
}

// (engine, top-level patcher): stores itself in the patcher, which owns it from then on.
void* owner_new(t_symbol*, long ac, t_atom* av) {
    t_object* top = ac > 1 ? (t_object*)atom_getobj(av + 1) : nullptr;
    if (!top || object_classname(top) != gensym("jpatcher")) {
        error("mixerpatcherowner: needs the mixer engine and a top-level patcher");
        return nullptr;
    }
    auto* x = static_cast<t_mixerowner*>(object_alloc(s_owner));
    if (!x) return nullptr;
    static long serial = 0;
    t_symbol* n = jpatcher_get_name((t_jpatcher*)top);
    char name[512];
    std::snprintf(name, sizeof name, "%s-%ld", n && *n->s_name ? n->s_name : "patcher", ++serial);
    x->engine = (t_object*)atom_getobj(av);
    x->uniquename = gensym(name);
    x->exclusivepatcher = 0;
    x->strip = strip_for(x->uniquename);
    object_obex_store(top, owner_key(), &x->ob);
    owners().push_back(&x->ob);
    // Outputs compiled before the owner existed go through its strip from now on.
    dsp_graphchanged();
    return x;
}
void owner_free(t_object* x) {
    auto& v = owners();
    v.erase(std::remove(v.begin(), v.end(), x), v.end());
}
// Every owner's clients (the toolbars' audio switches) hear that "started" changed, on the
// main thread however audio was started: a message, a box's click or the switch itself.
void tell_owners(t_object*, t_symbol*, short, t_atom*) {
    std::vector<t_object*> now = owners();   // a client may free an owner while it hears
    for (t_object* o : now)
        if (std::find(owners().begin(), owners().end(), o) != owners().end()) object_attr_touch(o, gensym("started"));
}
t_kel_err owner_started_get(t_object*, t_attr*, long* ac, t_atom** av) { return attr_put_long(ac, av, sys_getdspstate()); }
t_kel_err readonly_set(t_object*, t_attr*, long, t_atom*) { return KEL_ERR_GENERIC; }
// "audiopower" 1 or 0 (the toolbar's audio switch): starts or stops audio (the engine tells
// every owner's clients that "started" changed); 1 when handled.
long owner_audiopower(t_object*, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    if (ac < 1 || !av) return 0;
    if (atom_getlong(av)) dsp_start(nullptr);
    else dsp_stop();
    if (rv) atom_setlong(rv, sys_getdspstate());
    return 1;
}

void* gain_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<t_gaincontrol*>(object_alloc(s_gain));
    if (!x) return nullptr;
    x->name = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : gensym("");
    x->gain = 1.0;
    x->strip = nullptr;
    if (*x->name->s_name) gain_controls()[x->name] = x;
    return x;
}
void gain_free(t_gaincontrol* x) {
    auto& m = gain_controls();
    auto it = m.find(x->name);
    if (it != m.end() && it->second == x) m.erase(it);
}
t_kel_err gain_get(t_gaincontrol* x, t_attr*, long* ac, t_atom** av) {
    return attr_put_doubles(ac, av, {x->strip ? x->strip->gain.load(std::memory_order_relaxed) : x->gain});
}
// A gain is at least 0; a value that is not a number is refused.
t_kel_err gain_set(t_gaincontrol* x, t_attr*, long ac, t_atom* av) {
    if (ac < 1 || !av) return KEL_ERR_GENERIC;
    double g = atom_getfloat(av);
    if (std::isnan(g)) return KEL_ERR_GENERIC;
    x->gain = std::max(0.0, g);
    if (x->strip) x->strip->gain.store(x->gain, std::memory_order_relaxed);
    return KEL_ERR_NONE;
}

bool names_output(long ac, t_atom* av) {
    return ac >= 3 && atom_gettype(av) == A_SYM && atom_getsym(av + 1) == gensym("audiooutput") &&
           atom_getsym(av + 2) == gensym("Output");
}

// "patcher" N audiooutput Output gaincontrol G: the gain control G sets N's output gain.
void* global_patcher(t_object* x, t_symbol*, long ac, t_atom* av) {
    auto it = ac == 5 && names_output(ac, av) && atom_getsym(av + 3) == gensym("gaincontrol")
                  ? gain_controls().find(atom_getsym(av + 4))
                  : gain_controls().end();
    if (it == gain_controls().end()) {
        object_error(x, "patcher: expects a patcher's name, audiooutput, Output, gaincontrol and a gain control's name");
        return nullptr;
    }
    it->second->strip = strip_for(atom_getsym(av));
    return nullptr;
}

// "patcher" N audiooutput Output: the meter reads N's output.
void* meter_patcher(t_audiometer* x, t_symbol*, long ac, t_atom* av) {
    if (ac != 3 || !names_output(ac, av)) {
        object_error(&x->ob, "patcher: expects a patcher's name, audiooutput and Output");
        return nullptr;
    }
    x->strip = strip_for(atom_getsym(av));
    return nullptr;
}
// Left and right in decibels, at least -200; nothing before the meter knows its patcher.
t_kel_err meter_peak_get(t_audiometer* x, t_attr*, long* ac, t_atom** av) {
    if (!x->strip) {
        *ac = 0;
        return KEL_ERR_NONE;
    }
    double db[2];
    for (int ch = 0; ch < 2; ++ch) {
        double p = x->strip->peak[ch].load(std::memory_order_relaxed);
        db[ch] = p > 1e-10 ? std::max(-200.0, 20.0 * std::log10(p)) : -200.0;
    }
    return attr_put_doubles(ac, av, {db[0], db[1]});
}

void* global_new(t_symbol*, long, t_atom*) { return object_alloc(s_global); }
void* meter_new(t_symbol*, long, t_atom*) { return object_alloc(s_meter); }

} // namespace

namespace keldsp {

Strip* strip_of_output(t_object* output) {
    t_object* p = nullptr;
    object_obex_lookup(output, gensym("#P"), &p);
    t_jpatcher* top = p ? jpatcher_get_toppatcher((t_jpatcher*)p) : nullptr;
    t_object* owner = nullptr;
    if (!top || object_obex_lookup(top, owner_key(), &owner) != 0 || !owner || object_class(owner) != s_owner) return nullptr;
    return reinterpret_cast<t_mixerowner*>(owner)->strip;
}

void mixer_tell_started() { defer(nullptr, fcast<method>(tell_owners), nullptr, 0, nullptr); }

void mixer_init(t_object* engine) {
    if (!s_owner) {
        t_symbol* nobox = gensym("nobox");
        s_owner = class_new("mixerpatcherowner", fcast<method>(owner_new), fcast<method>(owner_free), long(sizeof(t_mixerowner)), nullptr, A_GIMME, 0);
        class_addattr(s_owner, attr_offset_new("uniquename", gensym("symbol"), ATTR_FLAG_READONLY, nullptr, fcast<method>(readonly_set),
                                               long(offsetof(t_mixerowner, uniquename))));
        class_addattr(s_owner, attr_offset_new("exclusivepatcher", gensym("long"), 0, nullptr, nullptr,
                                               long(offsetof(t_mixerowner, exclusivepatcher))));
        class_addattr(s_owner, attribute_new("started", gensym("long"), ATTR_FLAG_READONLY, fcast<method>(owner_started_get),
                                             fcast<method>(readonly_set)));
        class_addcommand(s_owner, fcast<method>(owner_audiopower), nullptr, nullptr, "audiopower");
        s_global = class_new("mixer_global", fcast<method>(global_new), nullptr, long(sizeof(t_object)), nullptr, A_GIMME, 0);
        class_addmethod(s_global, fcast<method>(global_patcher), "patcher", A_GIMME, 0);
        s_gain = class_new("mixer_gaincontrol", fcast<method>(gain_new), fcast<method>(gain_free), long(sizeof(t_gaincontrol)),
                           nullptr, A_GIMME, 0);
        class_addattr(s_gain, attribute_new("gain", gensym("float64"), 0, fcast<method>(gain_get), fcast<method>(gain_set)));
        s_meter = class_new("mixer_audiometer", fcast<method>(meter_new), nullptr, long(sizeof(t_audiometer)), nullptr, A_GIMME, 0);
        class_addmethod(s_meter, fcast<method>(meter_patcher), "patcher", A_GIMME, 0);
        class_addattr(s_meter, attribute_new("peakvalue", gensym("float64"), ATTR_FLAG_READONLY, fcast<method>(meter_peak_get),
                                             fcast<method>(readonly_set)));
        for (t_class* c : {s_owner, s_global, s_gain, s_meter}) class_register(nobox, c);
    }
    // With the engine bound, a patcher's "makemixerpatcherowner" makes its owner.
    gensym("##mixerengineinstance##")->s_thing = engine;
}

} // namespace keldsp
