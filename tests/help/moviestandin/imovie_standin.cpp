// A stand-in movie box for kel's own run in the person tests: kel has no movie player, so
// a lesson video never plays there. This one plays a silent 3-second movie by the clock,
// enough for a lesson to be played to its end.
#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "data/dictionary.h"
#include "patcher/jpatcher.h"
#include "sched/kel_systime.h"

namespace {

const double kDuration = 3000;

struct t_standin {
    t_jbox box;
    t_symbol* name;
    long border, autofit;
    double dim[2];
    double at;          // the position in ms when last paused or placed
    double since;       // the clock's ms when it last started playing
    long playing;
};
t_class* s_class = nullptr;

double now_ms(t_standin* x) {
    double t = x->at + (x->playing ? (double)systime_ms() - x->since : 0);
    return t < kDuration ? t : kDuration;
}

void* standin_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    auto* x = (t_standin*)object_alloc(s_class);
    if (!x || !d || jbox_new(&x->box, 0, ac, av) != KEL_ERR_NONE) return nullptr;
    x->box.object = (t_object*)x;
    x->dim[0] = 640, x->dim[1] = 480;
    x->at = x->since = 0;
    x->playing = 0;
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}
void standin_free(t_standin* x) { jbox_free(&x->box); }
void standin_duration(t_standin*, double* d) { *d = kDuration; }
void standin_playstate(t_standin* x, long* playing, double* pos) {
    double t = now_ms(x);
    if (t >= kDuration) x->playing = 0, x->at = kDuration;
    *playing = x->playing;
    *pos = t / kDuration;
}
void standin_pos(t_standin* x, double p) {
    x->at = p * kDuration;
    x->since = (double)systime_ms();
}
void standin_pause(t_standin* x) {
    x->at = now_ms(x);
    x->playing = 0;
}
void standin_resume(t_standin* x) {
    if (x->at >= kDuration) x->at = 0;
    x->since = (double)systime_ms();
    x->playing = 1;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    t_class* c = class_new("imovie", (method)standin_new, (method)standin_free, sizeof(t_standin), nullptr, A_GIMME, 0);
    class_setflags(c, class_getflags(c) | CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)standin_duration, "getdurationms", A_CANT, 0);
    class_addmethod(c, (method)standin_playstate, "getplaystate", A_CANT, 0);
    class_addmethod(c, (method)standin_pos, "pos", A_FLOAT, 0);
    class_addmethod(c, (method)standin_pause, "pause", 0);
    class_addmethod(c, (method)standin_resume, "resume", 0);
    class_addattr(c, attr_offset_new("name", gensym("symbol"), 0, nullptr, nullptr, offsetof(t_standin, name)));
    class_addattr(c, attr_offset_new("border", gensym("long"), 0, nullptr, nullptr, offsetof(t_standin, border)));
    class_addattr(c, attr_offset_new("autofit", gensym("long"), 0, nullptr, nullptr, offsetof(t_standin, autofit)));
    class_addattr(c, attr_offset_array_new("moviedim", gensym("float64"), 2, 0, nullptr, nullptr, 0, offsetof(t_standin, dim)));
    class_register(gensym("box"), c);
    s_class = c;
}
