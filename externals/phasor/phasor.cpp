// phasor~: a ramp from 0 to 1 that wraps, at a frequency in hertz, from a signal, or from
// a time value (a note value follows the tempo); with "lock" on it follows the transport.
#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "media/dsp/kel_dsp.h"
#include "objects/kel_time.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <new>

namespace {

struct t_phasor {
    t_dspobject ob;
    std::atomic<double> phase;     // next output before wrapping; the audio thread's
    double sr;
    // 1 / sr, set by "dsp64", which a recompile sends while the old chain still runs.
    std::atomic<double> period;
    std::atomic<double> freq;
    double msfrq;
    // A frequency given as a number is kept as asked (NaN: the time value came otherwise)
    // and clamped to half the running rate whenever that is known anew.
    double asked;
    double askedms;                // the time value's milliseconds that number gave
    bool bynumber;                 // set_hz is setting the time value
    std::atomic<char> lockon;
    char lock;                     // the attribute's own copy
    t_timeobject* time;
    // Following a plug-in host: its record and what the host routine last saw of it
    // ("dsp64" sets the record and clears the sample position).
    double hostbeat;
    std::atomic<double> hostsample;
    std::atomic<const t_plugsyncinfo*> hostsync;
    t_object* pluginterface;
    long plugcontext;
    double hostphase;
    double hoststep;
};

t_class* s_class;
t_symbol* s_msfrq;
t_symbol* s_hz;
t_symbol* s_plugsyncinfo;
t_symbol* s_pluginterface;

// Any phase into [0, 1] by whole cycles: exactly 1 stays 1 (a ramp arriving at its top
// sends it), whole numbers above give 1, below 0 give 0; what has no fraction left gives 0.
[[gnu::noinline]] double wrap_far(double p) {
    if (!(std::fabs(p) < 4503599627370496.0)) return 0;   // NaN, infinite, or past 2^52
    return p > 1 ? p - std::ceil(p) + 1 : p - std::floor(p);
}
inline double wrap(double p) { return p >= 0 && p <= 1 ? p : wrap_far(p); }
// The same for a phase at most a cycle out of range, without a call.
inline double wrap_near(double p) {
    if (p >= 0 && p <= 1) return p;
    if (p > 1 && p <= 2) return p - 1;
    if (p >= -1 && p < 0) return p + 1;
    return wrap_far(p);
}

// 0 ms (0 Hz, or nothing given) is a held ramp, not an infinite frequency. A number's
// frequency is clamped to half the rate the chain runs at.
void recompute(t_phasor* x, double ms) {
    x->msfrq = ms;
    double f = ms != 0 ? 1000.0 / ms : 0.0;
    if (!std::isnan(x->asked)) {
        const double half = 0.5 * x->sr;
        f = std::clamp(x->asked, -half, half);
    }
    x->freq.store(f, std::memory_order_relaxed);
}

// Every change of the time value ends here (and each "time_listen" repeats the value);
// another value than the number's ends the clamp.
t_kel_err msfrq_set(t_phasor* x, void*, long ac, t_atom* av) {
    if (!ac || !av) return 0;
    const double ms = atom_getfloat(av);
    if (!x->bynumber && ms != x->askedms) x->asked = std::nan("");
    recompute(x, ms);
    return 0;
}
t_kel_err lock_set(t_phasor* x, void*, long ac, t_atom* av) {
    if (ac && av) {
        x->lock = atom_getlong(av) ? 1 : 0;
        x->lockon.store(x->lock, std::memory_order_relaxed);
    }
    return 0;
}

// The time value holds the frequency asked for; the clamp is the ramp's, against the rate
// it runs at (a patcher made before audio starts, or run at another rate, plays what it asks).
void set_hz(t_phasor* x, double f) {
    x->asked = f;
    t_atom a[2];
    atom_setfloat(a, f);
    atom_setsym(a + 1, s_hz);
    x->bynumber = true;
    time_setvalue(x->time, nullptr, 2, a);
    x->bynumber = false;
    x->askedms = time_getms(x->time);
    recompute(x, x->askedms);
}

void phasor_float(t_phasor* x, double f) {
    if (proxy_getinlet((t_object*)x) == 1) x->phase.store(f, std::memory_order_relaxed);
    else set_hz(x, f);
}
void phasor_int(t_phasor* x, t_atom_long n) { phasor_float(x, double(n)); }
void phasor_list(t_phasor* x, t_symbol*, long ac, t_atom* av) {
    x->asked = std::nan("");
    time_setvalue(x->time, nullptr, ac, av);
    recompute(x, time_getms(x->time));
}
void phasor_anything(t_phasor* x, t_symbol* s, long ac, t_atom* av) {
    x->asked = std::nan("");
    time_setvalue(x->time, s, ac, av);
    recompute(x, time_getms(x->time));
}
void phasor_reschedule(t_phasor* x) { recompute(x, time_getms(x->time)); }

void phasor_assist(t_phasor*, void*, long io, long index, char* s) {
    if (io == 1) std::snprintf(s, 256, "%s", index == 0 ? "(signal/float/symbol) Frequency or Time Period" : "(float) Phase");
    else std::snprintf(s, 256, "(signal) Output (ramp cycle from 0 to 1)");
}

// The ramp at a fixed step from phase p; answers the phase after the vector. Sample i is
// p + i x step brought into range, so no sample waits on the one before and no rounding
// adds up along the vector. In pieces of at most one cycle one step brings it into range.
[[gnu::always_inline]] inline double ramp(double p, double step, double* out, long n) {
    if (!std::isfinite(step)) step = 0;
    p = wrap(p);
    if (n <= 4) {   // a vector this short is not worth the pieces
        for (long i = 0; i < n; ++i) out[i] = wrap_near(p + double(i) * step);
        return wrap_near(p + double(n) * step);
    }
    const double a = std::fabs(step);
    const long piece = a * double(n) <= 1 ? n : a >= 1 ? 1 : long(1 / a);
    for (long at = 0; at < n; at += piece) {
        const int m = int(std::min(piece, n - at));
        double* __restrict o = out + at;
        // From p in [0, 1] a rising ramp only passes 1, a falling one only 0 (an int counts
        // in vector registers).
        if (step >= 0)
            for (int i = 0; i < m; ++i) {
                const double v = p + double(i) * step;
                o[i] = v > 1 ? v - 1 : v;
            }
        else
            for (int i = 0; i < m; ++i) {
                const double v = p + double(i) * step;
                o[i] = v < 0 ? v + 1 : v;
            }
        p = wrap_near(p + double(m) * step);
    }
    return p;
}

// The ticks of a quarter note.
constexpr double kQuarterTicks = 480;

// Locked inside a plug-in host: the phase of the host's beat position in the time value.
void perform_host(t_phasor* x, double* out, long n) {
    const t_plugsyncinfo* h = x->hostsync.load(std::memory_order_relaxed);
    const double k = time_getticks(x->time);
    if (k == 0 || !h->p_playing || h->p_samplesperquarter == 0 || !(h->p_flags & PLUGSYNC_FLAG_CURRENT)) {
        for (long i = 0; i < n; ++i) out[i] = x->hostphase;
        return;
    }
    if (h->p_sampleposition != x->hostsample.load(std::memory_order_relaxed) && h->p_beatposition != x->hostbeat) {
        x->hostphase = std::fmod(h->p_beatposition * kQuarterTicks, k) / k;
        x->hoststep = kQuarterTicks / (k * h->p_samplesperquarter);
        x->hostsample.store(h->p_sampleposition, std::memory_order_relaxed);
    }
    x->hostbeat = h->p_beatposition;
    double p = x->hostphase;
    const double step = x->hoststep;
    for (long i = 0; i < n; ++i) {
        p = wrap(p);
        out[i] = p;
        p += step;
    }
    x->hostphase = p;
}

// Built twice, for wider vector registers where the processor has them (the same sums).
[[gnu::target_clones("avx2", "default")]] void perform_control(t_object* o, t_dspchain*, double**, long, double** outs, long,
                                                                long n, long, void*) {
    auto* x = reinterpret_cast<t_phasor*>(o);
    double p = x->phase.load(std::memory_order_relaxed);
    double step;
    if (!x->lockon.load(std::memory_order_relaxed)) {
        step = x->freq.load(std::memory_order_relaxed) * x->period.load(std::memory_order_relaxed);
    } else if (const t_plugsyncinfo* h = x->hostsync.load(std::memory_order_relaxed); h && (h->p_flags & PLUGSYNC_FLAG_BEATS)) {
        perform_host(x, outs[0], n);
        return;
    } else {
        double t = 0, s = 0;
        time_getphase(x->time, &t, &s, nullptr);
        double own = wrap(p);
        p = std::fabs(own - t) >= s ? t : own;
        step = s;
    }
    x->phase.store(ramp(p, step, outs[0], n), std::memory_order_relaxed);
}

void perform_signal(t_object* o, t_dspchain*, double** ins, long, double** outs, long, long n, long, void*) {
    auto* x = reinterpret_cast<t_phasor*>(o);
    const double* in = ins[0];
    double* out = outs[0];
    const double period = x->period.load(std::memory_order_relaxed);
    double p = x->phase.load(std::memory_order_relaxed);
    for (long i = 0; i < n; ++i) {
        p = wrap(p);
        out[i] = p;
        p += in[i] * period;
    }
    x->phase.store(p, std::memory_order_relaxed);
}

void phasor_dsp64(t_phasor* x, t_dspchain* chain, short* count, double sr, long, long) {
    time_listen(x->time, s_msfrq, TIME_FLAGS_LISTENTICKS);
    x->sr = sr;
    x->period.store(sr > 0 ? 1.0 / sr : 0, std::memory_order_relaxed);
    recompute(x, x->msfrq);   // the clamp against this rate
    if (x->pluginterface && x->plugcontext != 3)
        x->hostsync.store(static_cast<const t_plugsyncinfo*>(object_method(x->pluginterface, s_plugsyncinfo)),
                          std::memory_order_relaxed);
    x->hostsample.store(0, std::memory_order_relaxed);
    dsp_add64(chain, (t_object*)x, count[0] ? perform_signal : perform_control, 0, nullptr);
}

// The patcher's plug-in host object, when the patcher runs inside a plug-in.
void find_host(t_phasor* x) {
    t_object* patcher = nullptr;
    if (object_obex_lookup(x, gensym("#P"), &patcher) || !patcher) {
        void* p = gensym("#P")->s_thing;
        patcher = p && object_valid(p) ? static_cast<t_object*>(p) : nullptr;
    }
    t_object* iface = nullptr;
    if (!patcher || object_obex_lookup(patcher, s_pluginterface, &iface) || !iface || !object_valid(iface)) return;
    x->pluginterface = iface;
    x->plugcontext = object_attr_getlong(iface, gensym("plugcontext"));
}

void* phasor_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<t_phasor*>(object_alloc(s_class));
    if (!x) return nullptr;
    new (&x->phase) std::atomic<double>(0.0);
    new (&x->freq) std::atomic<double>(0.0);
    new (&x->lockon) std::atomic<char>(0);
    x->sr = sys_getsr();
    x->asked = x->askedms = std::nan("");
    x->bynumber = false;
    new (&x->period) std::atomic<double>(0.0);
    new (&x->hostsample) std::atomic<double>(0.0);
    new (&x->hostsync) std::atomic<const t_plugsyncinfo*>(nullptr);
    z_dsp_setup((t_object*)x, 2);
    outlet_new(x, "signal");
    x->time = time_new((t_object*)x, gensym("frequency"), nullptr, 0);
    time_listen(x->time, s_msfrq, TIME_FLAGS_LISTENTICKS);
    long args = attr_args_offset(short(ac), av);
    if (args > 0 && atom_gettype(av) == A_SYM) {
        time_setvalue(x->time, atom_getsym(av), 0, nullptr);
        recompute(x, time_getms(x->time));
    } else {
        set_hz(x, args > 0 ? atom_getfloat(av) : 0.0);
    }
    x->phase.store(0, std::memory_order_relaxed);
    x->lock = 0;
    x->lockon.store(0, std::memory_order_relaxed);
    x->hostbeat = x->hostphase = x->hoststep = 0;
    x->pluginterface = nullptr;
    x->plugcontext = 2;
    find_host(x);
    attr_args_process(x, short(ac), av);
    return x;
}

void phasor_free(t_phasor* x) {
    z_dsp_free((t_object*)x);
    if (x->time) object_free(x->time);
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    t_class* c = class_new("phasor~", (method)phasor_new, (method)phasor_free, (long)sizeof(t_phasor), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)phasor_int, "int", A_LONG, 0);
    class_addmethod(c, (method)phasor_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)phasor_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)phasor_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)phasor_dsp64, "dsp64", A_CANT, 0);
    class_addmethod(c, (method)phasor_reschedule, "reschedule", A_CANT, 0);
    class_addmethod(c, (method)phasor_assist, "assist", A_CANT, 0);
    class_time_addattr(c, "frequency", "Frequency", TIME_ATTR_TRANSPORT);
    class_addattr(c, attr_offset_new("lock", gensym("char"), 0, nullptr, (method)lock_set, (long)offsetof(t_phasor, lock)));
    class_attr_addattr_parse(c, "lock", "style", gensym("symbol"), 0, "onoff");
    class_addattr(c, attr_offset_new("msfrq", gensym("float64"), ATTR_SET_OPAQUE_USER, nullptr, (method)msfrq_set,
                                     (long)offsetof(t_phasor, msfrq)));
    class_attr_addattr_parse(c, "msfrq", "invisible", gensym("long"), 0, "1");
    class_dspinit(c);
    class_register(gensym("box"), c);
    s_class = c;
    s_msfrq = gensym("msfrq");
    s_hz = gensym("hz");
    s_plugsyncinfo = gensym("plugsyncinfo");
    s_pluginterface = gensym("##pluginterface##");
}
