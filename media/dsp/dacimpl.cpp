// The audio-output behaviour a box embeds: its signal inlets go to the output channels,
// and "start", "stop" and "startwindow" switch audio on and off.
#include "media/dsp/dsp_impl.h"

#include "kernel/kel.h"
#include "kernel/kel_obex.h"

#include <algorithm>

using namespace keldsp;

namespace {

template <class To, class From> To fcast(From f) { return reinterpret_cast<To>(reinterpret_cast<void (*)(void)>(f)); }

t_dacimpl* record_of(t_object* x) {
    method m = zgetfn(x, gensym("getdacimpl"));
    return m ? static_cast<t_dacimpl*>(m(x)) : nullptr;
}

// Adds each inlet into its output channel, or into its patcher's strip (flags: the strip's
// number + 1); audio-thread only, the chain owns the channels.
void dac_perform(t_object*, t_dspchain* chain, double** ins, long nins, double**, long, long n, long flags, void*) {
    double* base = flags ? chain->stripbus.data() + (flags - 1) * chain->nbus * n : chain->bus.data();
    for (long ch = 0; ch < nins && ch < chain->nbus; ++ch) {
        double* bus = base + ch * n;
        const double* in = ins[ch];
        for (long i = 0; i < n; ++i) bus[i] += in[i];
    }
}

void dac_dsp64(t_object* x, t_dspchain* chain, short*, double, long, long) {
    if (!record_of(x)) return;
    long flags = 0;
    if (Strip* s = strip_of_output(x)) {
        auto& strips = chain->strips;
        auto it = std::find(strips.begin(), strips.end(), s);
        flags = long(it - strips.begin()) + 1;
        if (it == strips.end()) strips.push_back(s);
    }
    dsp_add64(chain, x, dac_perform, flags, nullptr);
}

void dac_start(t_object*) { dsp_start(nullptr); }
void dac_stop(t_object*) { dsp_stop(); }
void dac_startwindow(t_object* x) {
    t_jpatcher* p = nullptr;
    object_obex_lookup(x, gensym("#P"), reinterpret_cast<t_object**>(&p));
    dsp_start(p);
}

} // namespace

KEL_API void dacimpl_initclass(t_class* c) {
    class_addmethod(c, fcast<method>(dac_dsp64), "dsp64", A_CANT, 0);
    class_addmethod(c, fcast<method>(dac_start), "start", 0);
    class_addmethod(c, fcast<method>(dac_stop), "stop", 0);
    class_addmethod(c, fcast<method>(dac_startwindow), "startwindow", 0);
}

KEL_API void dacimpl_initwithargs(t_dacimpl* x, t_object* owner, long, t_atom*, long, long mode) {
    if (!x || !owner) return;
    x->d_owner = owner;
    x->d_mode = mode;
    // One multichannel inlet carries its source's channels: one each, as outlets make them.
    z_dsp_setup(owner, mode == 2 ? 1 : 2);
    engine().outputs.push_back(owner);
}

KEL_API void dacimpl_uninitialize(t_dacimpl* x) {
    if (!x || !x->d_owner) return;
    auto& o = engine().outputs;
    o.erase(std::remove(o.begin(), o.end(), x->d_owner), o.end());
    z_dsp_free(x->d_owner);
    x->d_owner = nullptr;
}
