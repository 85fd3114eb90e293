// snapshot~: one sample of its input in every vector, at a chosen offset, sent out as a
// float on "bang" or, while an interval is set and it is active, from its own clock.
#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "media/dsp/kel_dsp.h"
#include "objects/kel_time.h"
#include "sched/kel_sched.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <new>

namespace {

// The atomic fields are shared between the audio thread and the threads that handle messages and
// the clock. They are independent values, so relaxed order is enough. The attribute system writes
// and reads active as a plain long, and activeon mirrors it for the perform routine.
struct t_snapshot {
    t_dspobject ob;
    void* outlet;
    std::atomic<double>* values;   // the last sample of each sampled inlet
    long nvalues;
    std::atomic<long> offset;
    long active;                   // the attribute's own copy
    std::atomic<long> activeon;
    long vs;
    std::atomic<long> reportstart;
    std::atomic<long> interval;    // samples; 0 is off
    long counter;                  // the audio thread's
    t_timeobject* time;
    double msinterval;
    double spms;                   // samples per millisecond
    t_clock* clock;
};

t_class* s_class;
t_symbol* s_samples;
t_symbol* s_msinterval;
t_symbol* s_ms;
t_symbol* s_active;

// Serves both the clock and bang. It sends the last sample stored, so two bangs within one vector
// give the same number.
void snapshot_tick(t_snapshot* x) { outlet_float(x->outlet, x->values[0].load(std::memory_order_relaxed)); }
void snapshot_bang(t_snapshot* x) { snapshot_tick(x); }

bool running(t_snapshot* x) { return sys_getdspobjdspstate((t_object*)x) != 0; }

// The old flag is read before it is overwritten, so starting an active object schedules no extra
// report. A real start while audio runs sends a value at once.
void do_start(t_snapshot* x) {
    long was = x->active;
    x->active = 1;
    x->activeon.store(1, std::memory_order_relaxed);
    if (!was && running(x)) clock_delay(x->clock, 0);
}
// Clearing activeon stops the perform routine from scheduling more reports, and unsetting the
// clock drops one already waiting.
void do_stop(t_snapshot* x) {
    x->active = 0;
    x->activeon.store(0, std::memory_order_relaxed);
    clock_unset(x->clock);
}
void snapshot_start(t_snapshot* x) { do_start(x); }
void snapshot_stop(t_snapshot* x) { do_stop(x); }

t_kel_err active_set(t_snapshot* x, void*, long ac, t_atom* av) {
    if (ac && av) {
        if (atom_getlong(av)) do_start(x);
        else do_stop(x);
    }
    return 0;
}

t_kel_err msinterval_set(t_snapshot* x, void*, long ac, t_atom* av) {
    if (!ac || !av) return 0;
    double v = atom_getfloat(av);
    // Zero means off. Anything else below 5 ms becomes 5, and the negated test also catches
    // negatives and NaN. At 48 kHz an argument of 2 therefore stores 240 samples.
    if (v != 0 && !(v >= 5)) v = 5;
    x->msinterval = v;
    long old = x->interval.load(std::memory_order_relaxed);
    x->interval.store(long(v * x->spms), std::memory_order_relaxed);
    if (running(x)) {
        // Only a change between off and on touches the clock. Going from one nonzero interval to
        // another just gives the perform routine a new length.
        if (old == 0 && v != 0 && x->active) clock_delay(x->clock, 0);
        if (old != 0 && v == 0 && x->active) clock_unset(x->clock);
    }
    return 0;
}

void set_ms(t_snapshot* x, t_atom_long n) {
    t_atom a[2];
    atom_setlong(a, n);
    atom_setsym(a + 1, s_ms);
    time_setvalue(x->time, nullptr, 2, a);
}

void snapshot_int(t_snapshot* x, t_atom_long n) {
    // The right inlet sets the interval in milliseconds. The left one goes through the attribute,
    // so active_set runs and starts or stops the clock.
    if (proxy_getinlet((t_object*)x) == 1) set_ms(x, n);
    else object_attr_setlong(x, s_active, n);
}
// The fraction is dropped, so 0.9 in the left inlet turns reporting off.
void snapshot_float(t_snapshot* x, double f) { snapshot_int(x, t_atom_long(f)); }
void snapshot_list(t_snapshot* x, t_symbol*, long ac, t_atom* av) { time_setvalue(x->time, nullptr, ac, av); }
void snapshot_anything(t_snapshot* x, t_symbol* s, long ac, t_atom* av) { time_setvalue(x->time, s, ac, av); }

// Keeps the index inside the vector that the perform routine reads. With 64 samples, 100 becomes
// 63 and -3 becomes 0.
void snapshot_offset(t_snapshot* x, t_atom_long n) {
    if (n > x->vs - 1) n = x->vs - 1;
    if (n < 0) n = 0;
    x->offset.store(long(n), std::memory_order_relaxed);
}

void snapshot_sampleinterval(t_snapshot* x, t_atom_long n) {
    // Zero passes through as off, and other values are raised to at least 200 samples. The
    // millisecond minimum then applies as well: at 48 kHz, 200 samples are about 4.17 ms, which
    // msinterval_set raises to 5 ms, or 240 samples.
    if (n != 0 && n < 200) n = 200;
    t_atom a[2];
    atom_setlong(a, n);
    atom_setsym(a + 1, s_samples);
    time_setvalue(x->time, nullptr, 2, a);
    object_attr_setfloat(x, s_msinterval, time_getms(x->time));
}

void snapshot_assist(t_snapshot*, void*, long io, long index, char* s) {
    if (io == 1) std::snprintf(s, 256, "%s", index == 0 ? "(signal) In, bang Reports Signal Value" : "Internal Clock Interval in ms");
    else std::snprintf(s, 256, "(float) Signal Value");
}
void snapshot_inletinfo(t_snapshot*, void*, long index, char* hot) {
    if (index) *hot = 0;
}

void snapshot_perform(t_object* o, t_dspchain*, double** ins, long nins, double**, long, long n, long, void*) {
    auto* x = reinterpret_cast<t_snapshot*>(o);
    long at = x->offset.load(std::memory_order_relaxed);
    for (long i = 0; i < x->nvalues && i < nins; ++i) x->values[i].store(ins[i][at], std::memory_order_relaxed);
    // The first report after audio starts waits until a sample has been stored above, so it does
    // not send a leftover value.
    if (x->reportstart.load(std::memory_order_relaxed)) {
        clock_delay(x->clock, 0);
        x->reportstart.store(0, std::memory_order_relaxed);
    }
    long interval = x->interval.load(std::memory_order_relaxed);
    if (interval && x->activeon.load(std::memory_order_relaxed)) {
        x->counter += n;
        // Subtracting the interval instead of clearing the counter carries the remainder over.
        // With 64-sample vectors and an interval of 240, the fourth vector reaches 256, reports
        // and leaves 16 for the next round.
        if (x->counter > interval) {
            clock_delay(x->clock, 0);
            x->counter -= interval;
        }
    }
}

void snapshot_dsp64(t_snapshot* x, t_dspchain* chain, short*, double sr, long maxvs, long) {
    x->vs = maxvs;
    x->spms = sr * 0.001;
    if (x->offset.load(std::memory_order_relaxed) >= maxvs) x->offset.store(maxvs - 1, std::memory_order_relaxed);
    time_listen(x->time, s_msinterval, TIME_FLAGS_LISTENTICKS);
    // The sample count depends on the sampling rate, so it is worked out again at each audio
    // start: 5 ms is 240 samples at 48 kHz but 220 at 44.1 kHz, with the half sample dropped.
    long interval = long(time_getms(x->time) * x->spms);
    x->interval.store(interval, std::memory_order_relaxed);
    dsp_add64(chain, (t_object*)x, snapshot_perform, 0, nullptr);
    x->reportstart.store(interval && x->active ? 1 : 0, std::memory_order_relaxed);
}

void* snapshot_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<t_snapshot*>(object_alloc(s_class));
    if (!x) return nullptr;
    // object_alloc runs no C++ constructors, so the atomics are constructed in place before
    // anything uses them.
    new (&x->offset) std::atomic<long>(0);
    new (&x->activeon) std::atomic<long>(1);
    new (&x->reportstart) std::atomic<long>(0);
    new (&x->interval) std::atomic<long>(0);
    z_dsp_setup((t_object*)x, 2);
    x->outlet = floatout(x);
    x->nvalues = 1;
    x->values = new std::atomic<double>[1];
    x->values[0].store(0, std::memory_order_relaxed);
    x->vs = sys_getblksize();
    x->active = 1;
    x->spms = sys_getsr() * 0.001;
    x->clock = clock_new(x, (method)snapshot_tick);
    x->time = time_new((t_object*)x, gensym("interval"), nullptr, 0);
    time_listen(x->time, s_msinterval, TIME_FLAGS_LISTENTICKS);
    set_ms(x, 0);
    // Counts the atoms ahead of the first @attribute. For "100 5 @active 0" it is 2: 100 goes to
    // the time object and 5 to the offset.
    long args = attr_args_offset(short(ac), av);
    if (args > 0) time_setvalue(x->time, nullptr, 1, av);
    if (args > 1) x->offset.store(long(atom_getlong(av + 1)), std::memory_order_relaxed);
    // Attribute setters may use the clock and the samples-per-millisecond factor, so this must
    // come after both are set up.
    attr_args_process(x, short(ac), av);
    return x;
}

// The object leaves the audio chain first, so no perform call can touch the clock or values
// afterwards. The clock goes before the values because its tick reads them.
void snapshot_free(t_snapshot* x) {
    z_dsp_free((t_object*)x);
    if (x->clock) clock_free(x->clock);
    if (x->time) object_free(x->time);
    delete[] x->values;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    t_class* c = class_new("snapshot~", (method)snapshot_new, (method)snapshot_free, (long)sizeof(t_snapshot), nullptr,
                           A_GIMME, 0);
    class_addmethod(c, (method)snapshot_dsp64, "dsp64", A_CANT, 0);
    class_addmethod(c, (method)snapshot_bang, "bang", 0);
    class_addmethod(c, (method)snapshot_int, "int", A_LONG, 0);
    class_addmethod(c, (method)snapshot_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)snapshot_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)snapshot_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)snapshot_offset, "offset", A_LONG, 0);
    class_addmethod(c, (method)snapshot_start, "start", 0);
    class_addmethod(c, (method)snapshot_stop, "stop", 0);
    class_addmethod(c, (method)snapshot_sampleinterval, "sampleinterval", A_LONG, 0);
    class_addmethod(c, (method)snapshot_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)snapshot_inletinfo, "inletinfo", A_CANT, 0);
    class_addmethod(c, (method)object_obex_dumpout, "dumpout", A_CANT, 0);
    class_time_addattr(c, "interval", "Sampling Interval", 0);
    class_addattr(c, attr_offset_new("msinterval", gensym("float64"), ATTR_SET_OPAQUE_USER, nullptr,
                                     (method)msinterval_set, (long)offsetof(t_snapshot, msinterval)));
    class_attr_addattr_parse(c, "msinterval", "invisible", gensym("long"), 0, "1");
    t_attr* a = attr_offset_new("active", gensym("long"), 0, nullptr, (method)active_set, (long)offsetof(t_snapshot, active));
    // Both bounds are enabled, so the attribute is limited to 0 or 1 and a 7 is stored as 1.
    attr_addfilter_clip(a, 0, 1, 1, 1);
    class_addattr(c, a);
    class_attr_addattr_parse(c, "active", "style", gensym("symbol"), 0, "onoff");
    class_attr_addattr_parse(c, "active", "label", gensym("symbol"), 0, "Active");
    class_attr_addattr_parse(c, "active", "basic", gensym("long"), 0, "1");
    class_dspinit(c);
    class_register(gensym("box"), c);
    s_class = c;
    s_samples = gensym("samples");
    s_msinterval = gensym("msinterval");
    s_ms = gensym("ms");
    s_active = gensym("active");
}
