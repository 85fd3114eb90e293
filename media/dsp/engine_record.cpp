// The engine record bound to "dsp": drivers, devices, choices, channel maps and measures
// kept where the audio status objects read them, the settings they send, and the walk
// over those objects when something changed.
#include "media/dsp/dsp_impl.h"

#include "kernel/kel.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace keldsp {

namespace {

// The cast goes through void (*)(void) because handlers of many signatures are registered as one
// method type. The compiler no longer checks the match, so a handler's parameters must agree with
// the argument types given where it is registered.
template <class To, class From> To fcast(From f) { return reinterpret_cast<To>(reinterpret_cast<void (*)(void)>(f)); }

constexpr long kLogical = 16;

t_class* g_driverclass = nullptr;
t_class* g_deviceclass = nullptr;
t_class* g_tcclass = nullptr;
// Both current-driver objects are made once, in engine_record_make, and reused. refresh_record
// points e_driver at one of them while audio runs and at null otherwise, so a null e_driver means
// audio is off.
t_dspcurrentdriver* g_drvobj = nullptr;   // NonRealtime and offline
t_dspcurrentdriver* g_devobj = nullptr;   // a sound device
// Made once and then written by the audio thread in after_block. engine_timecode binds and unbinds
// it but leaves it allocated, so a block still in progress has a valid target.
t_rigtimecode* g_tc = nullptr;

// What the record's pointers point into; main thread only.
std::vector<t_dspdriverentry> g_entries;
// One inner vector per driver, in the order of g_entries, whose d_devices point into it.
std::vector<std::vector<t_dspdevice>> g_devices;
// Input names first, then output names. e_channelnames points at this vector's storage, so a
// pointer read from the record holds only until the next refresh_channels.
std::vector<t_symbol*> g_channelnames;
// Indexed by logical channel from 0, each holding a device channel from 0, or -1 for none.
short g_inmap[kLogical], g_outmap[kLogical];

t_symbol* s_rigwatchlist() {
    static t_symbol* const s = gensym("rigwatchlist");
    return s;
}

// The device audio runs on, or null.
t_object* open_wrapper() {
    Engine& en = engine();
    return en.state.load() && en.driver && en.driver->wrapper ? en.driver->wrapper() : nullptr;
}

void* device_latency(t_dspcurrentdriver*, long* in, long* out) {
    t_object* w = open_wrapper();
    long i = 0, o = 0;
    if (w) object_method(w, gensym("getlatency"), &i, &o);
    if (in) *in = i;
    if (out) *out = o;
    return nullptr;
}

// Keeps the order of v, drops values that are not positive and ignores what no longer fits in
// DSP_MAXCHOICES. The setters check requests against these stored lists, so a dropped value is
// refused unless forced.
void fill_choices(long* n, long* out, const std::vector<long>& v) {
    *n = 0;
    for (long x : v)
        if (*n < DSP_MAXCHOICES && x > 0) out[(*n)++] = x;
}

// Reads e_driver for the I/O size, so refresh_record sets that field first.
void refresh_choices(t_dspengine* r) {
    std::vector<long> srs, iovs, sigvs;
    if (t_object* w = open_wrapper()) {
        double* d = nullptr;
        long* l = nullptr;
        long n = 0;
        object_method(w, gensym("getsamplerates"), &d, &n);
        for (long i = 0; i < n; ++i) srs.push_back(long(d[i]));
        // The wrapper hands over arrays that the caller must free; the same holds for the sizes
        // below and the channel names.
        if (d) sysmem_freeptr(d);
        // Back to 0, so that an unanswered query does not leave the count of rates standing for an
        // array of sizes.
        n = 0;
        object_method(w, gensym("getvectorsizes"), &l, &n);
        for (long i = 0; i < n; ++i) iovs.push_back(l[i]);
        if (l) sysmem_freeptr(l);
    } else {
        srs = {22050, 32000, 44100, 48000, 88200, 96000};
        iovs = {16, 32, 64, 128, 256, 512, 1024, 2048};
    }
    const long io = r->e_driver ? r->e_driver->d_iovs : r->e_fallbackiovs;
    // Powers of two up to the I/O size: 256 gives 1, 2, 4 and so on to 256, while 480 also ends at
    // 256.
    for (long v = 1; v <= io; v *= 2) sigvs.push_back(v);
    fill_choices(&r->e_nsrs, r->e_srs, srs);
    fill_choices(&r->e_niovs, r->e_iovs, iovs);
    fill_choices(&r->e_nsigvs, r->e_sigvs, sigvs);
}

void refresh_channels(t_dspengine* r) {
    g_channelnames.clear();
    long ins = 0, outs = 0;
    if (t_object* w = open_wrapper()) {
        // The order matters: both lists go into one vector, and a reader splits it by d_numinputs.
        // The fourth letter of the message, 'i' or 'o', picks which count is set.
        for (const char* which : {"getinputchannelnames", "getoutputchannelnames"}) {
            t_symbol** names = nullptr;
            long n = 0;
            object_method(w, gensym(which), &names, &n);
            for (long i = 0; i < n; ++i) g_channelnames.push_back(names[i]);
            if (names) sysmem_freeptr(names);
            (which[3] == 'i' ? ins : outs) = n;
        }
    } else if (r->e_driver) {
        // A driver without a device wrapper shows two outputs, named "1" and "2", and no inputs.
        outs = 2;
        g_channelnames = {gensym("1"), gensym("2")};
    }
    // Taken only once the list is full, since push_back may move the storage.
    r->e_nchannelnames = long(g_channelnames.size());
    r->e_channelnames = g_channelnames.data();
    if (r->e_driver) {
        r->e_driver->d_numinputs = ins;
        r->e_driver->d_numoutputs = outs;
    }
}

// With devices false, the drivers' names only (no device type is asked).
void refresh_drivers(t_dspengine* r, bool devices) {
    // Rebuilds the whole table, so entry and device pointers read from the record earlier are dead
    // afterwards. Main thread only.
    g_entries.clear();
    g_devices.clear();
    std::vector<const Driver*> all = all_drivers();
    g_devices.resize(all.size());
    long menu = 1;
    for (size_t i = 0; i < all.size(); ++i) {
        const Driver* d = all[i];
        t_dspdriverentry e{gensym(d->name), std::strcmp(d->name, "offline") == 0 ? 1L : 0L, 0, 0, nullptr};
        std::vector<t_symbol*> names;
        if (devices && d->scan) d->scan(names);
        // Menu numbers run on across the drivers from 1, and 0 means not in the menu. A driver
        // with device names gives the numbers to its devices, one without takes a number itself.
        // If the first driver has two devices they get 1 and 2, a second without any gets 3,
        // NonRealtime 4, and the hidden offline stays at 0.
        for (t_symbol* n : names) g_devices[i].push_back(t_dspdevice{n, 0, e.d_hidden ? 0 : menu++});
        if (names.empty() && !e.d_hidden) e.d_menuindex = menu++;
        g_entries.push_back(e);
    }
    // A second pass, because the pointers may be taken only when the device vectors no longer
    // grow.
    for (size_t i = 0; i < g_entries.size(); ++i) {
        g_entries[i].d_ndevices = long(g_devices[i].size());
        g_entries[i].d_devices = g_devices[i].empty() ? nullptr : g_devices[i].data();
    }
    r->e_ndrivers = long(g_entries.size());
    r->e_drivers = g_entries.data();
}

} // namespace

namespace {
// False until the device types have been asked for their devices. engine_setdriver clears it to
// have them asked again.
bool scanned = false;
}

t_dspengine* record() { return reinterpret_cast<t_dspengine*>(engine().object); }

// Every audio status object, through the list they bind, when it is theirs.
void tell_rigwatch(t_symbol* msg) {
    // The symbol could be bound to something else, so the class name is checked before the cast to
    // t_rigwatchlist.
    t_object* l = static_cast<t_object*>(gensym("##rigwatch_head##")->s_thing);
    if (!l || !object_valid(l) || object_classname(l) != s_rigwatchlist()) return;
    static t_symbol* const next = gensym("next");
    // The next object is asked for after the current one has handled the message, so a handler
    // must leave its own object in place.
    for (t_object* o = reinterpret_cast<t_rigwatchlist*>(l)->l_first; o && object_valid(o);
         o = static_cast<t_object*>(object_method(o, next)))
        object_method(o, msg);
}

// Call it after the engine's state, driver and sizes are set, since it copies them. Before the
// record exists it does nothing.
void refresh_record() {
    t_dspengine* r = record();
    if (!r) return;
    Engine& en = engine();
    // Drivers registered since the last scan (the sound devices come after start-up's first).
    if (!scanned || g_entries.size() != all_drivers().size()) {
        refresh_drivers(r, true);
        scanned = true;
    }
    const bool on = en.state.load() && en.driver;
    r->e_driver = nullptr;
    if (on) {
        // Only the device object answers "latency", so the choice follows whether the driver has a
        // wrapper.
        r->e_driver = en.driver->wrapper ? g_devobj : g_drvobj;
        r->e_driver->d_iovs = en.iovs.load();
        r->e_driver->d_sigvs = en.vs.load();
        r->e_driver->d_sr = en.sr.load();
    }
    r->e_drivername = on ? gensym(en.driver->name) : en.chosen ? en.chosen : gensym("");
    t_object* w = open_wrapper();
    r->e_devicename = w ? static_cast<t_symbol*>(object_method(w, gensym("getdevicename"))) : en.device ? en.device : gensym("");
    // A wrapper that gives no name yields the empty symbol, so readers need no null check.
    if (!r->e_devicename) r->e_devicename = gensym("");
    refresh_choices(r);
    refresh_channels(r);
}

// The first counter is the device's late blocks since audio started (the audio thread
// keeps it); the second the signal objects of the chain.
void refresh_counts(const Chain* c) {
    if (t_dspengine* r = record()) {
        // dsp_stop passes null after the driver has stopped, so no block writes the counter any
        // more. With a chain, the audio thread's value is left alone.
        if (!c) std::atomic_ref<long>(r->e_info1).store(0, std::memory_order_relaxed);
        r->e_info2 = c ? long(c->objects.size()) : 0;
    }
}

// Runs on the audio thread while the main thread may read the record, whose fields are plain
// types; hence the atomic_ref stores.
void after_block(Engine& en, double cpu, long frames, double sr) {
    auto* r = reinterpret_cast<t_dspengine*>(en.object);
    if (!r) return;
    std::atomic_ref<double>(r->e_cpuraw).store(cpu, std::memory_order_relaxed);
    if (const Driver* d = en.driver; d && d->xruns)
        std::atomic_ref<long>(r->e_info1).store(d->xruns() - en.xrun_base, std::memory_order_relaxed);
    const double limit = en.cpulimit.load(std::memory_order_relaxed);
    // The clock carries the notice to the main thread, where the status objects may be walked. The
    // isset test keeps a run of slow blocks from setting it again while it is pending. A limit of
    // 0 turns the check off.
    if (limit > 0 && cpu > limit && en.overlimit && !clock_isset_nolock(en.overlimit)) clock_delay(en.overlimit, 0);
    // Only the audio thread counts frames: no read-modify-write needed.
    const uint64_t total = en.frames.load(std::memory_order_relaxed) + uint64_t(frames);
    en.frames.store(total, std::memory_order_relaxed);
    // Frames are counted before this return, so time code switched on later still shows the time
    // since audio started.
    if (!en.timecode.load(std::memory_order_relaxed) || !g_tc || sr <= 0) return;
    // Thirty frames a second.
    const double secs = double(total) / sr;
    const uint64_t whole = uint64_t(secs);
    const double fsamples = sr / 30.0;
    // For 3000100 frames at 48000, secs is about 62.502 and whole is 62, which leaves 24100
    // frames. At 1600 samples per time code frame that is frame 15 and 100 samples over, shown as
    // 0 hours, 1 minute, 2 seconds.
    const double into = double(total) - double(whole) * sr;
    const int64_t frame = int64_t(into / fsamples);
    std::atomic_ref<double>(g_tc->t_seconds).store(secs, std::memory_order_relaxed);
    std::atomic_ref<int64_t>(g_tc->t_hours).store(int64_t(whole / 3600), std::memory_order_relaxed);
    std::atomic_ref<int64_t>(g_tc->t_minutes).store(int64_t(whole / 60 % 60), std::memory_order_relaxed);
    std::atomic_ref<int64_t>(g_tc->t_secs).store(int64_t(whole % 60), std::memory_order_relaxed);
    std::atomic_ref<int64_t>(g_tc->t_frames).store(frame, std::memory_order_relaxed);
    std::atomic_ref<int64_t>(g_tc->t_samples).store(int64_t(into - double(frame) * fsamples), std::memory_order_relaxed);
}

} // namespace keldsp

using namespace keldsp;

namespace {

// A full stop and start, because a driver is given its rate and size only in open, which dsp_start
// reaches through plan. The patcher scope is kept.
void restart() {
    Engine& en = engine();
    if (en.state.load()) {
        t_jpatcher* only = en.only;
        dsp_stop();
        dsp_start(only);
    } else {
        refresh_record();
    }
    tell_rigwatch(gensym("reset"));
    tell_rigwatch(gensym("update"));
}

bool in_choices(const long* v, long n, long x) { return std::find(v, v + n, x) != v + n; }

// The sizes and rate: checked against the device's choices unless forced ("override").
// 0 goes back to the device's own size.
void set_iovs(long n, bool force) {
    t_dspengine* r = record();
    // The list is consulted only while audio runs, as e_driver is null otherwise; when off, any
    // size from 0 up is accepted.
    if (n < 0 || (n > 0 && !force && r->e_driver && !in_choices(r->e_iovs, r->e_niovs, n))) {
        error("dsp: %ld is not an I/O vector size of the device", n);
        return;
    }
    engine().want_iovs.store(n);
    restart();
}
void set_sigvs(long n, bool force) {
    t_dspengine* r = record();
    // n & (n - 1) is 0 only for 0 and powers of two: 64 & 63 is 0, but 96 & 95 is 64, so 96 is
    // refused even when forced.
    if (n < 0 || (n & (n - 1)) || (n > 0 && !force && r->e_driver && !in_choices(r->e_sigvs, r->e_nsigvs, n))) {
        error("dsp: %ld is not a signal vector size", n);
        return;
    }
    Engine& en = engine();
    // Pins the I/O size first. Without a wanted I/O size, plan takes en.vs, which holds the signal
    // vector after a start, so 512 with a signal vector of 64 would reopen at 64.
    if (n && !en.want_iovs.load()) en.want_iovs.store(en.iovs.load() ? en.iovs.load() : en.vs.load());
    en.want_sigvs.store(n);
    restart();
}
void set_sr(long n, bool force) {
    t_dspengine* r = record();
    if (n <= 0 || (!force && r->e_driver && !in_choices(r->e_srs, r->e_nsrs, n))) {
        error("dsp: %ld is not a sample rate of the device", n);
        return;
    }
    // Stored before the restart because plan reads the rate from the engine. The 0 leaves the
    // vector size as it is.
    dsp_setformat(double(n), 0);
    restart();
}

void* engine_iovs(t_object*, long n) { set_iovs(n, false); return nullptr; }
void* engine_sigvs(t_object*, long n) { set_sigvs(n, false); return nullptr; }
void* engine_sr(t_object*, long n) { set_sr(n, false); return nullptr; }

void* engine_setdriver(t_object*, t_symbol* name, t_symbol* device) {
    Engine& en = engine();
    // A missing or empty name returns to the default driver rule. An unknown one is refused before
    // anything has changed.
    const bool none = !name || !*name->s_name;
    const Driver* d = none ? nullptr : find_driver(name);
    if (!none && !d) {
        error("dsp: no audio driver %s", name->s_name);
        return nullptr;
    }
    en.device = device && *device->s_name ? device : nullptr;
    // Must precede the restart: the choice counts for the next open. Null asks for the type's
    // default device.
    if (d && d->choose) d->choose(en.device);
    // The next refresh_record asks for the devices again; with audio running that is already the
    // one inside dsp_stop.
    scanned = false;
    bool was = en.state.load() != 0;
    if (was) dsp_stop();
    en.chosen = none ? nullptr : name;
    if (was) dsp_start(en.only);
    refresh_record();
    tell_rigwatch(gensym("reset"));
    tell_rigwatch(gensym("update"));
    return nullptr;
}

void* engine_setoption(t_object*, long index, long) {
    error("dsp: no option %ld", index);
    return nullptr;
}
// (index, long* out): the option's current choice; an error for an option not there.
void* engine_xgetoption(t_object*, long index, long* out) {
    t_dspengine* r = record();
    // Cleared first, so the caller reads 0 even when the index is refused.
    if (out) *out = 0;
    return index >= 0 && index < r->e_noptions ? nullptr : reinterpret_cast<void*>(intptr_t(KEL_ERR_GENERIC));
}

void* engine_takeover(t_object*, long n) {
    record()->e_takeover = n != 0;
    tell_rigwatch(gensym("update"));
    return nullptr;
}
void* engine_optimize(t_object*, long n) {
    record()->e_optimize = n != 0;
    return nullptr;
}

// Logical channel from 1, device channel n from 1 (0: none).
void remap(short* map, long channel, long n, bool outputs) {
    if (channel < 1 || channel > kLogical || n < 0 || n > 32767) {
        error("dsp: no channel %ld to map", channel);
        return;
    }
    // Both numbers go from 1-based to 0-based: channel 3 with n 5 stores 4 in map[2], and n 0
    // stores -1. The bound of 32767 keeps n within a short.
    std::atomic_ref<short>(map[channel - 1]).store(short(n - 1), std::memory_order_relaxed);
    (void)outputs;
    tell_rigwatch(gensym("update"));
}
void* engine_inremap(t_object*, long channel, long n) {
    remap(g_inmap, channel, n, false);
    return nullptr;
}
void* engine_outremap(t_object*, long channel, long n) {
    remap(g_outmap, channel, n, true);
    return nullptr;
}

void* engine_cpulimit(t_object*, long percent) {
    // The engine measures load as a fraction, so percent is scaled to match: 85 becomes 0.85, 150
    // is held at 1.0, and 0 or less switches the limit off.
    double f = std::clamp(double(percent), 0.0, 100.0) / 100.0;
    record()->e_cpulimit = f;
    engine().cpulimit.store(f);
    return nullptr;
}

void* engine_timecode(t_object*, long n) {
    Engine& en = engine();
    record()->e_timecode = n != 0;
    en.timecode.store(n != 0);
    // The binding lets other objects find the time code by name; the flag above is what makes the
    // audio thread fill it.
    gensym("__#rigtc__")->s_thing = n ? &g_tc->t_ob : nullptr;
    return nullptr;
}

// "override" setting ints...: the setting without the check against the device's choices.
void* engine_override(t_object* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || atom_gettype(av) != A_SYM) return nullptr;
    t_symbol* what = atom_getsym(av);
    // Missing numbers count as 0. In "override inremap 3 5", a is 3 and b is 5.
    long a = ac > 1 ? long(atom_getlong(av + 1)) : 0, b = ac > 2 ? long(atom_getlong(av + 2)) : 0;
    if (what == gensym("iovs")) set_iovs(a, true);
    else if (what == gensym("sigvs")) set_sigvs(a, true);
    else if (what == gensym("sr")) set_sr(a, true);
    else if (what == gensym("inremap")) engine_inremap(x, a, b);
    else if (what == gensym("outremap")) engine_outremap(x, a, b);
    else if (what == gensym("cpulimit")) engine_cpulimit(x, a);
    else if (what == gensym("takeover")) engine_takeover(x, a);
    else if (what == gensym("optimize")) engine_optimize(x, a);
    else if (what == gensym("timecode")) engine_timecode(x, a);
    else error("dsp: override: no setting %s", what->s_name);
    return nullptr;
}

void overlimit_fire(void*) { tell_rigwatch(gensym("overlimit")); }

// The device types are asked for their devices once start-up is over, not during it; the
// audio status objects rebuild their menus then.
t_qelem* g_scan = nullptr;
// The record is refreshed first, so that objects rebuilding their menus on "reset" read the new
// entries.
void scan_fire(void*) {
    refresh_record();
    tell_rigwatch(gensym("reset"));
}
void* engine_wantdevices(t_object*) {
    if (g_scan && !scanned) qelem_set(g_scan);
    return nullptr;
}

} // namespace

// The record's own classes and fields, once: called by z_sysinit with the engine made.
void engine_record_init(t_class* engine_class) {
    class_addmethod(engine_class, fcast<method>(engine_iovs), "iovs", A_LONG, 0);
    class_addmethod(engine_class, fcast<method>(engine_sr), "sr", A_LONG, 0);
    class_addmethod(engine_class, fcast<method>(engine_sigvs), "sigvs", A_LONG, 0);
    class_addmethod(engine_class, fcast<method>(engine_setdriver), "setdriver", A_DEFSYM, A_DEFSYM, 0);
    class_addmethod(engine_class, fcast<method>(engine_setoption), "setoption", A_LONG, A_LONG, 0);
    class_addmethod(engine_class, fcast<method>(engine_xgetoption), "xgetoption", A_CANT, 0);
    class_addmethod(engine_class, fcast<method>(engine_takeover), "takeover", A_LONG, 0);
    class_addmethod(engine_class, fcast<method>(engine_inremap), "inremap", A_LONG, A_LONG, 0);
    class_addmethod(engine_class, fcast<method>(engine_outremap), "outremap", A_LONG, A_LONG, 0);
    class_addmethod(engine_class, fcast<method>(engine_cpulimit), "cpulimit", A_LONG, 0);
    class_addmethod(engine_class, fcast<method>(engine_optimize), "optimize", A_LONG, 0);
    class_addmethod(engine_class, fcast<method>(engine_timecode), "timecode", A_LONG, 0);
    class_addmethod(engine_class, fcast<method>(engine_override), "override", A_GIMME, 0);
    class_addmethod(engine_class, fcast<method>(engine_wantdevices), "wantdevices", A_CANT, 0);
    g_driverclass = class_new("dspdriver", nullptr, nullptr, long(sizeof(t_dspcurrentdriver)), nullptr, 0, 0);
    class_register(gensym("nobox"), g_driverclass);
    g_deviceclass = class_new("dspdevice", nullptr, nullptr, long(sizeof(t_dspcurrentdriver)), nullptr, 0, 0);
    class_addmethod(g_deviceclass, fcast<method>(device_latency), "latency", A_CANT, 0);
    class_register(gensym("nobox"), g_deviceclass);
    g_tcclass = class_new("rigtimecode", nullptr, nullptr, long(sizeof(t_rigtimecode)), nullptr, 0, 0);
    class_register(gensym("nobox"), g_tcclass);
    // Starts with each logical channel mapped to the device channel of the same number.
    for (long i = 0; i < kLogical; ++i) g_inmap[i] = g_outmap[i] = short(i);
}

// Needs the classes from engine_record_init, which z_sysinit calls first.
void engine_record_make(t_dspengine* r) {
    g_drvobj = static_cast<t_dspcurrentdriver*>(object_alloc(g_driverclass));
    g_devobj = static_cast<t_dspcurrentdriver*>(object_alloc(g_deviceclass));
    g_tc = static_cast<t_rigtimecode*>(object_alloc(g_tcclass));
    if (g_tc) g_tc->t_rate = 30;
    r->e_fallbacksr = 44100;
    r->e_fallbackiovs = 512;
    r->e_fallbacksigvs = 64;
    r->e_cpuscale = 1;
    r->e_nlogical = kLogical;
    // The record points at the maps themselves, so a remap shows without a refresh.
    r->e_inmap = g_inmap;
    r->e_outmap = g_outmap;
    Engine& en = engine();
    en.overlimit = clock_new(nullptr, fcast<method>(overlimit_fire));
    clock_set_mainthread(en.overlimit, 1);
    refresh_drivers(r, false);
    // Comes after the fallback sizes, because without a current driver the signal sizes are built
    // from e_fallbackiovs.
    refresh_choices(r);
    g_scan = qelem_new(nullptr, fcast<method>(scan_fire));
    // Only names were listed above and scanned is still false, so this queued task does the first
    // device scan.
    qelem_set(g_scan);
}

KEL_API void dsp_devicescan_ondemand(void) {
    // Cancels the queued scan. As long as scanned is false, "wantdevices" can queue it again, and
    // any refresh_record does the scan itself.
    if (g_scan) qelem_unset(g_scan);
}
