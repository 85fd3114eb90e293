// The signal layer's C interface and its engine object bound to "dsp".
#include "media/dsp/dsp_impl.h"

#include "kernel/kel.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"

#include <algorithm>
#include <utility>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace keldsp;

void tell_outputs(long on);

namespace {

template <class To, class From> To fcast(From f) { return reinterpret_cast<To>(reinterpret_cast<void (*)(void)>(f)); }

t_class* g_engine_class = nullptr;

void recompile_task(void*) { recompile(); }

t_qelem* recompile_queue() {
    Engine& en = engine();
    if (!en.recompile_q) en.recompile_q = qelem_new(nullptr, fcast<method>(recompile_task));
    return en.recompile_q;
}

void reformat_task(void*);

void* engine_start(t_object*, t_symbol*, long, t_atom*) {
    dsp_start(nullptr);
    return nullptr;
}
void* engine_stop(t_object*) {
    dsp_stop();
    return nullptr;
}
void* engine_getsr(t_object*, double* out) {
    if (out) *out = engine().sr.load(std::memory_order_relaxed);
    return nullptr;
}
// The driver a start takes and the rate and I/O size it runs at: the chosen driver when it
// runs here, else the default rule's (why: the reason the rule passed its first choices).
const Driver* plan(double& sr, long& io, std::string* why) {
    Engine& en = engine();
    const Driver* d = en.chosen ? find_driver(en.chosen) : nullptr;
    const long want_io = en.want_iovs.load() ? en.want_iovs.load() : en.vs.load();
    sr = en.sr.load();
    io = want_io;
    if (d && d->open(&sr, &io)) {
        if (why) why->clear();
        return d;
    }
    if (en.chosen) error("audio driver %s cannot run here; using the default", en.chosen->s_name);
    d = default_driver(why);
    sr = en.sr.load();
    io = want_io;
    d->open(&sr, &io);
    return d;
}

// Off, it tells what a start would take: the driver, its rate and sizes.
void* engine_status(t_object*) {
    Engine& en = engine();
    const Chain* c = en.current.load(std::memory_order_acquire);
    const bool on = en.state.load() != 0;
    double sr = en.sr.load();
    long io = en.iovs.load(), vs = en.vs.load();
    const Driver* d = on ? en.driver : plan(sr, io, nullptr);
    if (!on) vs = signal_vector(io);
    const long xruns = on && d && d->xruns ? d->xruns() - en.xrun_base : 0;
    post("audio %s, driver %s, sample rate %g, vector size %ld, I/O vector size %ld, %ld signal objects, %ld chain "
         "entries, %ld xrun%s",
         on ? "on" : "off", d ? d->name : dsp_getdriver()->s_name, sr, vs, io, c ? long(c->objects.size()) : 0L,
         c ? long(c->entries.size()) : 0L, xruns, xruns == 1 ? "" : "s");
    return nullptr;
}

void reformat_task(void*) { reformat(); }

} // namespace

namespace keldsp {

void reformat(void) {
    Engine& en = engine();
    if (!en.state.load() || !en.driver) return;
    double sr = en.sr.load();
    long io = en.iovs.load();
    if (en.driver->format) en.driver->format(&sr, &io);
    // The frames the device hands over are the period, whatever it reports.
    if (const long seen = en.seen_frames.load(); seen > 0) io = seen;
    if (sr <= 0 || io <= 0 || (sr == en.sr.load() && io == en.iovs.load())) return;
    en.iovs.store(io);
    dsp_setformat(sr, signal_vector(io));
    recompile();
    refresh_record();
    tell_rigwatch(gensym("update"));
}

} // namespace keldsp

void dsp_setformat(double sr, long vs) {
    Engine& en = engine();
    if (sr > 0) en.sr.store(sr, std::memory_order_relaxed);
    if (vs > 0) en.vs.store(vs, std::memory_order_relaxed);
}

void tell_outputs(long on) {
    // A copy: an owner may go while it hears.
    std::vector<t_object*> owners = engine().outputs;
    for (t_object* o : owners) object_method(o, gensym("dspstate"), (void*)(intptr_t)on);
}

void dsp_start(t_jpatcher* only) {
    Engine& en = engine();
    recompile_queue();
    if (en.state.load(std::memory_order_acquire)) {
        // Already running: a new scope is a new chain on the same driver.
        en.only = only;
        recompile();
        return;
    }
    if (!en.reformat) {
        en.reformat = clock_new(nullptr, fcast<method>(reformat_task));
        clock_set_mainthread(en.reformat, 1);
    }
    measure_ticks(true);
    double sr = 0;
    long vs = 0;
    std::string why;
    const Driver* d = plan(sr, vs, &why);
    // Once a run, and again when the reason changes: why the sound goes where it goes.
    static std::string said;
    if (why != said && !why.empty()) post("audio: %s", why.c_str());
    said = why;
    en.driver = d;
    en.iovs.store(vs);
    en.seen_frames.store(0);
    en.xrun_base = d->xruns ? d->xruns() : 0;
    dsp_setformat(sr, signal_vector(vs));
    en.frames.store(0);
    en.only = only;
    en.state.store(1, std::memory_order_release);
    qelem_unset(en.recompile_q);
    recompile();
    if (d->threaded) en.thread_active.store(true, std::memory_order_release);
    d->start();
    tell_outputs(1);
    refresh_record();
    tell_rigwatch(gensym("update"));
}

void dsp_stop(void) {
    Engine& en = engine();
    if (!en.state.exchange(0, std::memory_order_acq_rel)) return;
    if (en.recompile_q) qelem_unset(en.recompile_q);
    if (en.driver) en.driver->stop();
    en.thread_active.store(false, std::memory_order_release);
    publish(nullptr);
    reap(true);
    refresh_counts(nullptr);
    tell_outputs(0);
    refresh_record();
    tell_rigwatch(gensym("update"));
}

long dsp_setdriver(t_symbol* name) {
    Engine& en = engine();
    if (name && !find_driver(name)) return -1;
    bool was = en.state.load();
    if (was) dsp_stop();
    en.chosen = name;
    if (was) dsp_start(en.only);
    else refresh_record();
    return 0;
}

t_symbol* dsp_getdriver(void) {
    Engine& en = engine();
    const Driver* d = en.state.load() && en.driver ? en.driver : en.chosen ? find_driver(en.chosen) : nullptr;
    return gensym(d ? d->name : default_driver()->name);
}

void dsp_graphchanged(void) {
    if (engine().state.load(std::memory_order_relaxed)) qelem_set(recompile_queue());
}

t_dspheader* dsp_header(t_object* x) { return header_of(x); }
long dsp_isclass(t_class* c) { return is_signal_class(c) ? 1 : 0; }

KEL_API void class_dspinit(t_class* c) { mark_class(c, false); }
KEL_API void class_dspinitjbox(t_class* c) { mark_class(c, true); }

KEL_API void z_dsp_setup(t_object* x, long nsignals) {
    t_dspheader* h = header_of(x);
    if (!h) {
        object_error(x, "z_dsp_setup: the class was not set up for signals");
        return;
    }
    h->d_disabled = 0;
    h->d_nsigins = nsignals > 0 ? nsignals : 0;
    h->d_inletnum = 0;
    h->d_proxies = nullptr;
    if (h->d_nsigins > 1) {
        h->d_proxies = static_cast<void**>(sysmem_newptrclear(long(sizeof(void*)) * (h->d_nsigins - 1)));
        // Right to left, so that each inlet stands where its number says.
        for (long i = h->d_nsigins - 1; i >= 1; --i) h->d_proxies[i - 1] = proxy_new(x, i, &h->d_inletnum);
    }
    dsp_graphchanged();
}

KEL_API void z_dsp_free(t_object* x) {
    Engine& en = engine();
    t_dspheader* h = header_of(x);
    const Chain* c = en.current.load(std::memory_order_acquire);
    if (c && c->contains(x)) {
        // Out of the running chain before the object goes: the audio thread may be inside it.
        en.leave_out.insert(x);
        recompile();
        wait_for_block(en.blocks.load(std::memory_order_acquire));
        reap(false);
        en.leave_out.erase(x);
    }
    // The proxies go with the object's inlets; only their list is the layer's.
    if (h && h->d_proxies) {
        sysmem_freeptr(h->d_proxies);
        h->d_proxies = nullptr;
    }
}

KEL_API float sys_getsr(void) { return float(engine().sr.load(std::memory_order_relaxed)); }
KEL_API int sys_getblksize(void) { return int(engine().vs.load(std::memory_order_relaxed)); }
KEL_API long sys_getdspstate(void) { return engine().state.load(std::memory_order_relaxed) ? 1 : 0; }

KEL_API long sys_getdspobjdspstate(t_object* x) {
    Engine& en = engine();
    if (!en.state.load(std::memory_order_relaxed)) return 0;
    const Chain* c = en.current.load(std::memory_order_acquire);
    return c && c->contains(x) ? 1 : 0;
}

// A patcher's signal chain object: it keeps the patchers that hold it and answers their
// CPU queries from the engine's last block.
namespace {
struct t_dspchainobj {
    t_object ob;
    std::vector<t_object*>* patchers;
};
t_class* g_chainobj_class = nullptr;

void* chainobj_new(t_symbol*, long, t_atom*) {
    auto* x = static_cast<t_dspchainobj*>(object_alloc(g_chainobj_class));
    if (x) x->patchers = new std::vector<t_object*>;
    return x;
}
void chainobj_free(t_dspchainobj* x) { delete std::exchange(x->patchers, nullptr); }
bool chainobj_holds(t_dspchainobj* x, t_object* p) {
    return std::find(x->patchers->begin(), x->patchers->end(), p) != x->patchers->end();
}
void* chainobj_refpatcher(t_dspchainobj* x, t_object* p) {
    if (p && !chainobj_holds(x, p)) x->patchers->push_back(p);
    return nullptr;
}
void* chainobj_derefpatcher(t_dspchainobj* x, t_object* p) {
    auto& v = *x->patchers;
    v.erase(std::remove(v.begin(), v.end(), p), v.end());
    return nullptr;
}
// (patcher, usage, running, patchers): the last block's CPU share in percent, whether audio
// runs, how many patchers hold the chain. An error for a patcher this chain does not run.
void* chainobj_getcpuusage(t_dspchainobj* x, t_object* p, double* usage, long* running, long* patchers) {
    static t_symbol* const getdspchain = gensym("getdspchain");
    if (!chainobj_holds(x, p) && (!p || object_method(p, getdspchain) != x)) return reinterpret_cast<void*>(intptr_t(KEL_ERR_GENERIC));
    Engine& en = engine();
    const bool on = en.state.load(std::memory_order_relaxed) != 0;
    if (usage) *usage = on ? 100.0 * en.cpu.load(std::memory_order_relaxed) : 0.0;
    if (running) *running = on ? 1 : 0;
    if (patchers) *patchers = long(x->patchers->size());
    return nullptr;
}
} // namespace

KEL_API void z_sysinit(long) {
    Engine& en = engine();
    measure_ticks(false);
    if (!g_engine_class) {
        t_class* c = class_new("dsp", nullptr, nullptr, long(sizeof(t_dspengine)), nullptr, 0, 0);
        class_addmethod(c, fcast<method>(engine_start), "start", A_GIMME, 0);
        class_addmethod(c, fcast<method>(engine_stop), "stop", 0);
        class_addmethod(c, fcast<method>(engine_getsr), "getsr", A_CANT, 0);
        class_addmethod(c, fcast<method>(engine_status), "status", 0);
        engine_record_init(c);
        class_register(gensym("nobox"), c);
        g_engine_class = c;
        t_class* k = class_new("dspchain", fcast<method>(chainobj_new), fcast<method>(chainobj_free),
                               long(sizeof(t_dspchainobj)), nullptr, A_GIMME, 0);
        class_addmethod(k, fcast<method>(chainobj_refpatcher), "refpatcher", A_CANT, 0);
        class_addmethod(k, fcast<method>(chainobj_derefpatcher), "derefpatcher", A_CANT, 0);
        class_addmethod(k, fcast<method>(chainobj_getcpuusage), "getcpuusage_forpatcher", A_CANT, 0);
        class_register(gensym("nobox"), k);
        g_chainobj_class = k;
    }
    if (!en.object) {
        en.object = static_cast<t_object*>(object_alloc(g_engine_class));
        if (en.object) engine_record_make(reinterpret_cast<t_dspengine*>(en.object));
    }
    if (en.object) gensym("dsp")->s_thing = en.object;
    mixer_init(en.object);
}
