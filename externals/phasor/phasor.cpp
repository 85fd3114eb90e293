// phasor~: a ramp from 0 to 1 that wraps, at a frequency in hertz, from a signal, or from
// a time value (a note value follows the tempo); with "lock" on it follows the transport.
#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "media/dsp/kel_dsp.h"
#include "objects/kel_time.h"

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
    double period;                 // 1 / sr, set by "dsp64"
    std::atomic<double> freq;
    double msfrq;
    std::atomic<char> lockon;
    char lock;                     // the attribute's own copy
    t_timeobject* time;
};

t_class* s_class;
t_symbol* s_msfrq;
t_symbol* s_hz;

// Brings p into range by one step (exactly 1 stays 1).
inline double wrap(double p) {
    if (p < 0) p += 1;
    if (p > 1) p -= 1;
    return p;
}

// 0 ms (0 Hz, or nothing given) is a held ramp, not an infinite frequency.
void recompute(t_phasor* x, double ms) {
    x->msfrq = ms;
    x->freq.store(ms != 0 ? 1000.0 / ms : 0.0, std::memory_order_relaxed);
}

t_kel_err msfrq_set(t_phasor* x, void*, long ac, t_atom* av) {
    if (ac && av) recompute(x, atom_getfloat(av));
    return 0;
}
t_kel_err lock_set(t_phasor* x, void*, long ac, t_atom* av) {
    if (ac && av) {
        x->lock = atom_getlong(av) ? 1 : 0;
        x->lockon.store(x->lock, std::memory_order_relaxed);
    }
    return 0;
}

void set_hz(t_phasor* x, double f) {
    double half = 0.5 * x->sr;
    if (f > half) f = half;
    if (f < -half) f = -half;
    t_atom a[2];
    atom_setfloat(a, f);
    atom_setsym(a + 1, s_hz);
    time_setvalue(x->time, nullptr, 2, a);
    recompute(x, time_getms(x->time));
}

void phasor_float(t_phasor* x, double f) {
    if (proxy_getinlet((t_object*)x) == 1) x->phase.store(f, std::memory_order_relaxed);
    else set_hz(x, f);
}
void phasor_int(t_phasor* x, t_atom_long n) { phasor_float(x, double(n)); }
void phasor_list(t_phasor* x, t_symbol*, long ac, t_atom* av) {
    time_setvalue(x->time, nullptr, ac, av);
    recompute(x, time_getms(x->time));
}
void phasor_anything(t_phasor* x, t_symbol* s, long ac, t_atom* av) {
    time_setvalue(x->time, s, ac, av);
    recompute(x, time_getms(x->time));
}
void phasor_reschedule(t_phasor* x) { recompute(x, time_getms(x->time)); }

void phasor_assist(t_phasor*, void*, long io, long index, char* s) {
    if (io == 1) std::snprintf(s, 256, "%s", index == 0 ? "(signal/float/symbol) Frequency or Time Period" : "(float) Phase");
    else std::snprintf(s, 256, "(signal) Output (ramp cycle from 0 to 1)");
}

// The ramp at a fixed step, from p; answers the phase after the vector.
inline double ramp(double p, double step, double* out, long n) {
    for (long i = 0; i < n; ++i) {
        if (p < 0) p += 1;
        if (p > 1) p -= 1;
        out[i] = p;
        p += step;
    }
    return p;
}

void perform_control(t_object* o, t_dspchain*, double**, long, double** outs, long, long n, long, void*) {
    auto* x = reinterpret_cast<t_phasor*>(o);
    double p = x->phase.load(std::memory_order_relaxed);
    double step;
    if (!x->lockon.load(std::memory_order_relaxed)) {
        step = x->freq.load(std::memory_order_relaxed) * x->period;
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
    const double period = x->period;
    double p = x->phase.load(std::memory_order_relaxed);
    for (long i = 0; i < n; ++i) {
        if (p < 0) p += 1;
        if (p > 1) p -= 1;
        out[i] = p;
        p += in[i] * period;
    }
    x->phase.store(p, std::memory_order_relaxed);
}

void phasor_dsp64(t_phasor* x, t_dspchain* chain, short* count, double sr, long, long) {
    time_listen(x->time, s_msfrq, TIME_FLAGS_LISTENTICKS);
    x->sr = sr;
    x->period = sr > 0 ? 1.0 / sr : 0;
    dsp_add64(chain, (t_object*)x, count[0] ? perform_signal : perform_control, 0, nullptr);
}

void* phasor_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<t_phasor*>(object_alloc(s_class));
    if (!x) return nullptr;
    new (&x->phase) std::atomic<double>(0.0);
    new (&x->freq) std::atomic<double>(0.0);
    new (&x->lockon) std::atomic<char>(0);
    x->sr = sys_getsr();
    x->period = 0;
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
}
