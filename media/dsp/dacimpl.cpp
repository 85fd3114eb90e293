// The audio-output behaviour a box embeds: its signal inlets go to the output channels,
// and "start", "stop" and "startwindow" switch audio on and off.
#include "media/dsp/dsp_impl.h"

#include "kernel/kel.h"
#include "kernel/kel_obex.h"

#include <algorithm>
#include <utility>

using namespace keldsp;

namespace {

template <class To, class From> To fcast(From f) { return reinterpret_cast<To>(reinterpret_cast<void (*)(void)>(f)); }

t_dacimpl* record_of(t_object* x) {
    method m = zgetfn(x, gensym("getdacimpl"));
    return m ? static_cast<t_dacimpl*>(m(x)) : nullptr;
}

// Each connected inlet (user: their bits, and above bit 32 those it writes first) into its
// output channel, or into its patcher's strip (flags: the strip's number + 1); a channel
// only it writes goes to the device's float frames at once. Audio-thread only, the chain
// owns the channels.
KEL_DSP_CLONES void dac_perform(t_object*, t_dspchain* chain, double** ins, long nins, double**,
                                                            long, long n, long flags, void* user) {
    const long vs = chain->vs, nbus = std::min(std::min(nins, chain->nbus), Chain::kMaxBus);
    const auto bits = reinterpret_cast<uintptr_t>(user);
    for (long ch = 0; ch < nbus; ++ch) {
        if (!(bits >> ch & 1)) continue;
        const double* __restrict in = ins[ch];
        if (!flags && chain->single[ch]) {
            float* __restrict to = chain->out[ch];
            if (!to) continue;
            if (chain->shared[ch])
                for (long i = 0; i < n; ++i) to[i] += float(in[i]);
            else
                for (long i = 0; i < n; ++i) to[i] = float(in[i]);
            continue;
        }
        double* __restrict to = (flags ? chain->stripbus.data() + (flags - 1) * chain->nbus * vs : chain->bus.data()) + ch * vs;
        if (bits >> (32 + ch) & 1) std::copy(in, in + n, to);
        else
            for (long i = 0; i < n; ++i) to[i] += in[i];
    }
}

void dac_dsp64(t_object* x, t_dspchain* chain, short* count, double, long, long) {
    if (!record_of(x)) return;
    long flags = 0;
    if (Strip* s = strip_of_output(x)) {
        auto& strips = chain->strips;
        auto it = std::find(strips.begin(), strips.end(), s);
        flags = long(it - strips.begin()) + 1;
        if (it == strips.end()) strips.push_back(s);
    }
    // The channels this output writes first: in its strip, or among those written directly.
    const size_t need = chain->strips.size() * size_t(Chain::kMaxBus);
    if (chain->claimed.size() < need) chain->claimed.resize(need, 0);
    const long nins = std::min<long>(header_of(x) ? header_of(x)->d_nsigins : 0, std::min(chain->nbus, Chain::kMaxBus));
    auto first = [&](long i) {
        if (!flags) return chain->writers[i]++ == 0;
        char& written = chain->claimed[size_t(flags - 1) * Chain::kMaxBus + size_t(i)];
        return !std::exchange(written, char(1));
    };
    uintptr_t bits = 0;
    for (long i = 0; i < nins; ++i)
        if (count[i]) bits |= uintptr_t(1) << i | (first(i) ? uintptr_t(1) << (32 + i) : 0);
    dsp_add64(chain, x, dac_perform, flags, reinterpret_cast<void*>(bits));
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
