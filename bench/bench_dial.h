// The parameter benchmarks' dial box: an explicit parameter class ("benchdial") holding
// one value; a hook hears each value that reaches it.
#pragma once

#include "params/kel_params.h"
#include "patcher/jpatcher.h"

namespace kelbench {

// Defines a minimal box class whose single value is its parameter. dial_initclass has to run
// before a box is made, because dial_new allocates from s_dial; the parameter system then reads
// and writes the value through getvalueof and setvalueof.
struct Dial {
    t_jbox box;
    double value;
};
inline t_class* s_dial = nullptr;
// While this is null, values are stored without being reported.
inline void (*g_dial_heard)(double) = nullptr;

inline void* dial_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = (Dial*)object_alloc(s_dial);
    if (!x || jbox_new(&x->box, 0, ac, av) != 0) return nullptr;
    x->box.object = (t_object*)x;
    // The parameter part is set up before the dictionary is applied to it, and jbox_ready comes
    // last.
    object_parameter_init((t_object*)x, 0);
    object_parameter_dictionary_process((t_object*)x, (t_object*)d);
    jbox_ready(&x->box);
    return x;
}
inline void dial_free(Dial* x) {
    jbox_free(&x->box);
    object_parameter_free((t_object*)x);
}
inline t_kel_err dial_getvalueof(Dial* x, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc)) return -1;
    atom_setfloat(*av, x->value);
    return 0;
}
inline t_kel_err dial_setvalueof(Dial* x, long ac, t_atom* av) {
    // An empty message keeps the old value, yet the hook below is still called with it.
    if (ac && av) x->value = atom_getfloat(av);
    if (g_dial_heard) g_dial_heard(x->value);
    return 0;
}

inline void dial_initclass() {
    s_dial = class_new("benchdial", (method)dial_new, (method)dial_free, (long)sizeof(Dial), nullptr, A_GIMME, 0);
    jbox_initclass(s_dial, 0);
    class_addmethod(s_dial, (method)dial_getvalueof, "getvalueof", A_CANT, 0);
    class_addmethod(s_dial, (method)dial_setvalueof, "setvalueof", A_CANT, 0);
    class_parameter_init(s_dial);
    class_register(gensym("box"), s_dial);
}

} // namespace kelbench
