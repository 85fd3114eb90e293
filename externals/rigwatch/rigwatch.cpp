// rigwatch: one setting of the audio engine bound to "dsp", chosen by the first argument:
// its value on "bang", a menu of its choices on "reset", and changes from numbers. The
// engine reaches every instance through the list bound to "##rigwatch_head##".
#include "kernel/kel.h"
#include "media/dsp/kel_dsp.h"
#include "sched/kel_sched.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// The values index kModes and s_modes, so all three keep one order. The order also matters to
// rigwatch_in1, which passes on only modes up to M_TIMECODE.
enum Mode {
    M_CPU, M_IOVS, M_SR, M_SIGVS, M_DRIVER, M_OPTION, M_INFO, M_SWITCH, M_TAKEOVER, M_INPUT, M_OUTPUT,
    M_OPTIONNAME, M_CPULIMIT, M_OPTIMIZE, M_NUMINPUTS, M_NUMOUTPUTS, M_OVERDRIVE, M_TIMECODE, M_LATENCY, M_CONTROLFP,
    M_COUNT
};
// These names are the object's first argument. For iovs, sr and sigvs they are also the engine
// message that changes the setting, so renaming one of those changes both.
const char* const kModes[M_COUNT] = {"cpu",        "iovs",     "sr",       "sigvs",     "driver",     "option",  "info",
                                     "switch",     "takeover", "input",    "output",    "optionname", "cpulimit",
                                     "optimize",   "numinputs", "numoutputs", "overdrive", "timecode", "latency",
                                     "controlfp"};

// One instance. ob must stay first, because the list and the engine hold t_object pointers that
// are cast back to this type.
struct t_rigwatch {
    t_object ob;
    t_symbol* modesym;
    long mode;
    // Which option or channel is meant. Options count from 0, channels from 1.
    long index;
    // The next instance in the list that starts at s_list->l_first, or null at the end.
    t_rigwatch* next;
    void* valueout;
    void* menuout;
    // 1 sends engine changes as "override" messages instead of calling the engine's own methods.
    long override_;
    // Made in cpulimit mode only and null in the others.
    t_clock* clock;
    // The on/off state last reported in switch mode, so that update can stay quiet when nothing
    // changed.
    long laststate;
};

t_class* s_class = nullptr;
t_class* s_listclass = nullptr;
t_rigwatchlist* s_list = nullptr;
t_symbol* s_modes[M_COUNT];
t_symbol *s_set, *s_clear, *s_append, *s_override;

// The engine's record, only when "dsp" holds Kel's own engine.
t_dspengine* eng() {
    // Callers read the engine's fields directly, so the object must be valid and of the class
    // named dsp before the cast. Otherwise this gives null, and callers do nothing.
    static t_symbol* const dsp = gensym("dsp");
    t_object* o = static_cast<t_object*>(dsp->s_thing);
    return o && object_valid(o) && object_classname(o) == dsp ? reinterpret_cast<t_dspengine*>(o) : nullptr;
}

// The scheduler's takeover record, only when "__takeover" holds it.
t_sched_takeover* takeover_record() {
    void* t = gensym("__takeover")->s_thing;
    // The bound pointer is compared with the scheduler's own record before the cast, so another
    // object bound to that name gives null.
    return t && t == sched_gettakeover() ? static_cast<t_sched_takeover*>(t) : nullptr;
}
// The flag is read through a pointer the scheduler's record holds, with an atomic load because it
// can change on another thread. With no record or no flag it reads as 0.
long overdrive_flag() {
    t_sched_takeover* t = takeover_record();
    return t && t->overdrive ? long(static_cast<signed char>(__atomic_load_n(t->overdrive, __ATOMIC_RELAXED))) : 0;
}

// Moves the menu with "set" instead of a plain number. poplist takes "set" as choosing without
// sending, so showing a value does not send it back here as a change.
void send_set(t_rigwatch* x, long n) {
    t_atom a;
    atom_setlong(&a, n);
    outlet_anything(x->menuout, s_set, 1, &a);
}
// v is the setting itself and set its place in the menu. The value goes out first.
void value_and_set(t_rigwatch* x, long v, long set) {
    outlet_int(x->valueout, v);
    send_set(x, set);
}
void append_sym(t_rigwatch* x, t_symbol* s) {
    t_atom a;
    atom_setsym(&a, s);
    outlet_anything(x->menuout, s_append, 1, &a);
}
void append_int(t_rigwatch* x, long n) {
    t_atom a;
    atom_setlong(&a, n);
    outlet_anything(x->menuout, s_append, 1, &a);
}
// Off is entry 0 and On entry 1, so a 0 or 1 state is also its menu position.
void append_offon(t_rigwatch* x) {
    append_sym(x, gensym("Off"));
    append_sym(x, gensym("On"));
}

// With choices 64, 128 and 256, the value 128 gives 1. A value not among them gives 0, the same as
// the first choice.
long position(const long* v, long n, long value) {
    for (long i = 0; i < n; ++i)
        if (v[i] == value) return i;
    return 0;
}

// A setting with one or two ints: the engine's own method, or "override" when asked.
void send_setting(t_rigwatch* x, t_dspengine* e, const char* sel, long n, long a, long b = 0) {
    t_object* o = &e->e_ob;
    // The override message carries the setting's name and n numbers. b is filled in even when n is
    // 1, but the count n + 1 leaves it out.
    if (x->override_) {
        t_atom av[3];
        atom_setsym(av, gensym(sel));
        atom_setlong(av + 1, a);
        atom_setlong(av + 2, b);
        typedmess(o, s_override, short(n + 1), av);
        return;
    }
    // The engine's method is called directly, so the cast must match its real arguments: one long
    // or two. If the engine has no such method nothing is sent.
    method m = getfn(o, gensym(sel));
    if (!m) return;
    if (n == 1) reinterpret_cast<void* (*)(t_object*, long)>(m)(o, a);
    else reinterpret_cast<void* (*)(t_object*, long, long)>(m)(o, a, b);
}

void send_typed(t_object* o, const char* sel, long ac, t_atom* av) { typedmess(o, gensym(sel), short(ac), av); }

// Gives the engine's own table and its length, not a copy. A menu position is an index into this
// table, both in bang and in int.
const long* choices(t_dspengine* e, long mode, long* n) {
    switch (mode) {
    case M_IOVS: *n = e->e_niovs; return e->e_iovs;
    case M_SR: *n = e->e_nsrs; return e->e_srs;
    default: *n = e->e_nsigvs; return e->e_sigvs;
    }
}
// The running driver's value, or the engine's fallback when no driver is open, so these modes have
// something to report with audio off.
long current_size(t_dspengine* e, long mode) {
    t_dspcurrentdriver* d = e->e_driver;
    switch (mode) {
    case M_IOVS: return d ? d->d_iovs : e->e_fallbackiovs;
    case M_SR: return long(d ? d->d_sr : e->e_fallbacksr);
    default: return d ? d->d_sigvs : e->e_fallbacksigvs;
    }
}

// Finds the menu position of the current driver, and of its device when the driver lists devices.
// An unknown device gives the driver's first one, and an unknown driver gives 0, the None entry.
long driver_index(t_dspengine* e) {
    for (long i = 0; i < e->e_ndrivers; ++i) {
        const t_dspdriverentry& d = e->e_drivers[i];
        if (d.d_hidden || d.d_name != e->e_drivername) continue;
        if (!d.d_ndevices) return d.d_menuindex;
        for (long k = 0; k < d.d_ndevices; ++k)
            if (!d.d_devices[k].d_hidden && d.d_devices[k].d_name == e->e_devicename) return d.d_devices[k].d_menuindex;
        return d.d_devices[0].d_menuindex;
    }
    return 0;
}

// The other way round from driver_index: looks for the entry whose menu index is n and sends its
// names with "setdriver". A number that belongs to no visible entry sends nothing.
void choose_driver(t_dspengine* e, long n) {
    t_atom av[2];
    t_symbol* empty = gensym("");
    atom_setsym(av, empty);
    atom_setsym(av + 1, empty);
    // Position 0 is the None entry that reset puts first in the menu, so it is handled before the
    // search through the drivers.
    if (n == 0) {
        send_typed(&e->e_ob, "setdriver", 2, av);
        return;
    }
    for (long i = 0; i < e->e_ndrivers; ++i) {
        const t_dspdriverentry& d = e->e_drivers[i];
        if (d.d_hidden) continue;
        if (!d.d_ndevices) {
            if (d.d_menuindex != n) continue;
            atom_setsym(av, d.d_name);
            send_typed(&e->e_ob, "setdriver", 2, av);
            return;
        }
        for (long k = 0; k < d.d_ndevices; ++k)
            if (!d.d_devices[k].d_hidden && d.d_devices[k].d_menuindex == n) {
                atom_setsym(av, d.d_name);
                atom_setsym(av + 1, d.d_devices[k].d_name);
                send_typed(&e->e_ob, "setdriver", 2, av);
                return;
            }
    }
}

// The map counts device channels from 0 and the menu from 1, because Off is entry 0. A stored 4
// gives 5, and a stored -1 gives 0, which is Off. index is checked first, since it comes from the
// user and is used to read the map.
long channel_value(t_rigwatch* x, t_dspengine* e) {
    if (!e->e_driver || x->index < 1 || x->index > e->e_nlogical) return 0;
    const short* map = x->mode == M_INPUT ? e->e_inmap : e->e_outmap;
    return map ? long(map[x->index - 1]) + 1 : 0;
}

// Reports the setting's present state and changes nothing in the engine but the computed CPU
// figure. Modes with nothing to report, such as optionname, fall to the default.
void rigwatch_bang(t_rigwatch* x) {
    t_dspengine* e = eng();
    if (!e) return;
    t_dspcurrentdriver* d = e->e_driver;
    switch (x->mode) {
    case M_CPU: {
        double raw = std::atomic_ref<double>(e->e_cpuraw).load(std::memory_order_relaxed), v = 0;
        // The load is raw time multiplied by the engine's scale and held between 0 and 1. It stays
        // 0 while there is no driver.
        if (raw != 0 && d) v = std::max(0.0, std::min(1.0, raw * e->e_cpuscale));
        e->e_cpu = v;
        // Sent as a whole percentage with the fraction dropped: 0.427 goes out as 42.
        outlet_int(x->menuout, long(v * 100));
        break;
    }
    case M_IOVS:
    case M_SR:
    case M_SIGVS: {
        long n = 0;
        const long* v = choices(e, x->mode, &n);
        long cur = current_size(e, x->mode);
        // The left side shows the menu position and the right the real figure: for 128 among 64,
        // 128 and 256, the value is 128 and the position 1.
        value_and_set(x, cur, position(v, n, cur));
        break;
    }
    case M_DRIVER: send_set(x, driver_index(e)); break;
    case M_OPTION:
        if (x->index >= 0 && x->index < e->e_noptions) {
            long v = 0;
            // The engine writes the option's present choice into v. That number is used both as
            // the value and as the menu position.
            object_method(&e->e_ob, gensym("xgetoption"), (void*)(intptr_t)x->index, &v);
            value_and_set(x, v, v);
        }
        break;
    case M_INFO:
        outlet_int(x->valueout, std::atomic_ref<long>(e->e_info1).load(std::memory_order_relaxed));
        outlet_int(x->menuout, e->e_info2);
        break;
    case M_SWITCH: {
        long state = sys_getdspstate();
        value_and_set(x, state, state);
        // Stored so that a later update with the same state stops in rigwatch_update. Objects
        // listening to this one are then told the state as well.
        x->laststate = state;
        object_notify(x, gensym("dspstate_changed"), (void*)(intptr_t)state);
        break;
    }
    case M_TAKEOVER: {
        // Takeover counts only while overdrive is on, so without it this reports 0 whatever the
        // engine has stored.
        long v = takeover_record() && overdrive_flag() ? e->e_takeover : 0;
        value_and_set(x, v, v);
        break;
    }
    case M_INPUT:
    case M_OUTPUT: {
        long v = channel_value(x, e);
        value_and_set(x, v, v);
        break;
    }
    // The engine keeps the limit as a fraction and the menu shows a percentage, so 0.5 goes out as
    // 50.
    case M_CPULIMIT: send_set(x, long(e->e_cpulimit * 100)); break;
    case M_OPTIMIZE: value_and_set(x, e->e_optimize, e->e_optimize); break;
    case M_NUMINPUTS:
    case M_NUMOUTPUTS: {
        long v = d ? (x->mode == M_NUMINPUTS ? d->d_numinputs : d->d_numoutputs) : 0;
        value_and_set(x, v, v);
        break;
    }
    case M_OVERDRIVE: {
        long v = overdrive_flag();
        value_and_set(x, v, v);
        break;
    }
    case M_TIMECODE: {
        // The list holds the time in seconds as a float, then hours, minutes, seconds, frames and
        // samples, and last the rate. It has seven atoms even when there is no timecode.
        t_atom av[7];
        double secs = 0;
        int64_t parts[5] = {0, 0, 0, 0, 0};
        uint32_t rate = 0;
        // Only Kel's own record: anything else bound there reads as zeros.
        t_object* tc = static_cast<t_object*>(gensym("__#rigtc__")->s_thing);
        if (tc && object_valid(tc) && object_classname(tc) == gensym("rigtimecode")) {
            auto* r = reinterpret_cast<t_rigtimecode*>(tc);
            secs = std::atomic_ref<double>(r->t_seconds).load(std::memory_order_relaxed);
            int64_t* f[5] = {&r->t_hours, &r->t_minutes, &r->t_secs, &r->t_frames, &r->t_samples};
            for (int i = 0; i < 5; ++i) parts[i] = std::atomic_ref<int64_t>(*f[i]).load(std::memory_order_relaxed);
            rate = r->t_rate;
        }
        atom_setfloat(av, secs);
        for (int i = 0; i < 5; ++i) atom_setlong(av + 1 + i, t_atom_long(parts[i]));
        atom_setlong(av + 6, t_atom_long(rate));
        outlet_list(x->menuout, nullptr, 7, av);
        break;
    }
    case M_LATENCY: {
        // Both figures stay 0 when no driver is open or the driver has no "latency" method.
        long a = 0, b = 0;
        if (d) {
            if (method m = zgetfn(&d->d_ob, gensym("latency")))
                reinterpret_cast<void* (*)(t_object*, long*, long*)>(m)(&d->d_ob, &a, &b);
        }
        outlet_int(x->valueout, b);
        outlet_int(x->menuout, a);
        break;
    }
    default: break;
    }
}

// Empties the menu and fills it with the setting's choices. Their order matters, because
// rigwatch_int takes a menu position and not a name. It does not choose an entry; bang does that
// afterwards.
void rigwatch_reset(t_rigwatch* x) {
    if (x->mode == M_CPU || x->mode == M_INFO) return;
    // Forgets the last reported state, so an update that finds audio running reports it again.
    if (x->mode == M_SWITCH) x->laststate = 0;
    // The menu is cleared before the engine is looked up, so without an engine it is left empty
    // and not showing old choices.
    outlet_anything(x->menuout, s_clear, 0, nullptr);
    t_dspengine* e = eng();
    if (!e) return;
    switch (x->mode) {
    case M_IOVS:
    case M_SR:
    case M_SIGVS: {
        long n = 0;
        const long* v = choices(e, x->mode, &n);
        for (long i = 0; i < n; ++i) append_int(x, v[i]);
        break;
    }
    case M_DRIVER:
        // None comes first, which is what makes position 0 mean no driver in choose_driver.
        append_sym(x, gensym("None"));
        for (long i = 0; i < e->e_ndrivers; ++i) {
            const t_dspdriverentry& d = e->e_drivers[i];
            if (d.d_hidden) continue;
            if (!d.d_ndevices) {
                append_sym(x, d.d_name);
                continue;
            }
            for (long k = 0; k < d.d_ndevices; ++k) {
                t_atom av[2];
                atom_setsym(av, d.d_name);
                atom_setsym(av + 1, d.d_devices[k].d_name);
                outlet_anything(x->menuout, s_append, 2, av);
            }
        }
        break;
    case M_OPTION:
        if (x->index >= 0 && x->index < e->e_noptions)
            for (long i = 0; i < e->e_options[x->index].o_nchoices; ++i) append_sym(x, e->e_options[x->index].o_choices[i]);
        break;
    case M_OPTIONNAME:
        if (x->index >= 0 && x->index < e->e_noptions) append_sym(x, e->e_options[x->index].o_name);
        break;
    case M_SWITCH:
    case M_TAKEOVER:
    case M_OPTIMIZE:
    case M_OVERDRIVE: append_offon(x); break;
    case M_INPUT:
    case M_OUTPUT: {
        // Off takes position 0, so channel 1 sits at position 1 and the position can be used as
        // the channel number.
        append_sym(x, gensym("Off"));
        t_dspcurrentdriver* d = e->e_driver;
        if (!d) break;
        long n = x->mode == M_INPUT ? d->d_numinputs : d->d_numoutputs;
        // The engine keeps one table of channel names with the inputs first. With 2 inputs, output
        // 1 finds its name at index 2.
        long first = x->mode == M_INPUT ? 0 : d->d_numinputs;
        for (long i = 1; i <= n; ++i) {
            long at = first + i - 1;
            t_atom av[2];
            atom_setlong(av, i);
            atom_setsym(av + 1, at < e->e_nchannelnames ? e->e_channelnames[at] : gensym(""));
            outlet_anything(x->menuout, s_append, 2, av);
        }
        break;
    }
    default: break;
    }
}

// Takes a number from the left inlet, usually a menu position, and asks the engine for the change.
// The result is not reported here. Modes that only show a value ignore it.
void rigwatch_int(t_rigwatch* x, t_atom_long n) {
    t_dspengine* e = eng();
    if (!e) return;
    const long v = long(n);
    switch (x->mode) {
    case M_IOVS:
    case M_SR:
    case M_SIGVS: {
        long count = 0;
        const long* c = choices(e, x->mode, &count);
        // The position is turned into the real figure here: 1 among 64, 128 and 256 sends 128.
        // Positions outside the table are ignored.
        if (v >= 0 && v < count) send_setting(x, e, kModes[x->mode], 1, c[v]);
        break;
    }
    case M_DRIVER: choose_driver(e, v); break;
    case M_OPTION: {
        t_atom av[2];
        atom_setlong(av, x->index);
        atom_setlong(av + 1, v);
        send_typed(&e->e_ob, "setoption", 2, av);
        break;
    }
    case M_SWITCH:
        if (v) {
            t_atom a;
            atom_setlong(&a, 0);
            send_typed(&e->e_ob, "start", 1, &a);
        } else {
            send_typed(&e->e_ob, "stop", 0, nullptr);
        }
        break;
    case M_TAKEOVER: send_setting(x, e, "takeover", 1, v != 0); break;
    case M_INPUT: send_setting(x, e, "inremap", 2, x->index, v); break;
    case M_OUTPUT: send_setting(x, e, "outremap", 2, x->index, v); break;
    case M_CPULIMIT: send_setting(x, e, "cpulimit", 1, v); break;
    case M_OPTIMIZE: send_setting(x, e, "optimize", 1, v != 0); break;
    case M_OVERDRIVE: {
        // Overdrive belongs to the main kel object and not to the engine, so this mode sends
        // "preempt" there and the override setting has no effect on it.
        t_object* k = static_cast<t_object*>(gensym("kel")->s_thing);
        if (k && object_valid(k)) {
            t_atom a;
            atom_setlong(&a, v != 0);
            send_typed(k, "preempt", 1, &a);
        }
        break;
    }
    case M_TIMECODE: send_setting(x, e, "timecode", 1, v != 0); break;
    default: break;
    }
}

void rigwatch_float(t_rigwatch* x, double f) { rigwatch_int(x, t_atom_long(f)); }

// The right inlet takes the real value where the left takes a menu position: for iovs, 128 here
// means 128 and not entry 128. Where position and value are the same, it passes the number on to
// rigwatch_int.
void rigwatch_in1(t_rigwatch* x, t_atom_long n) {
    t_dspengine* e = eng();
    if (!e) return;
    switch (x->mode) {
    case M_IOVS:
    case M_SR:
    case M_SIGVS: send_setting(x, e, kModes[x->mode], 1, long(n)); break;
    case M_CPU:
    case M_INFO:
    case M_OPTIONNAME:
    case M_NUMINPUTS:
    case M_NUMOUTPUTS: break;
    default:
        if (x->mode <= M_TIMECODE) rigwatch_int(x, n);
        break;
    }
}

// Points an input or output instance at another logical channel. The menu is rebuilt before the
// bang so that the channel reported has an entry to land on.
void rigwatch_set(t_rigwatch* x, t_atom_long n) {
    t_dspengine* e = eng();
    if (!e || (x->mode != M_INPUT && x->mode != M_OUTPUT)) return;
    if (n < 1 || n > e->e_nlogical) return;
    x->index = long(n);
    rigwatch_reset(x);
    rigwatch_bang(x);
}

// A change of other settings is reported each time, but in switch mode an unchanged state is
// dropped. That also keeps bang from sending its dspstate_changed notification again.
void rigwatch_update(t_rigwatch* x) {
    if (x->mode == M_SWITCH && sys_getdspstate() == x->laststate) return;
    rigwatch_bang(x);
}

// The entries must exist before bang sets the position, so reset comes first.
void rigwatch_loadbang(t_rigwatch* x) {
    rigwatch_reset(x);
    rigwatch_bang(x);
}

void rigwatch_override(t_rigwatch* x, t_atom_long n) { x->override_ = n ? 1 : 0; }

// The bang is put on a clock with no delay, so it leaves from the scheduler and not from inside
// the caller. Only cpulimit instances have the clock.
void rigwatch_overlimit(t_rigwatch* x) {
    if (x->mode == M_CPULIMIT && x->clock) clock_delay(x->clock, 0);
}
void rigwatch_tick(t_rigwatch* x) { outlet_bang(x->valueout); }

// Lets a caller walk the list of instances by message, without knowing how this struct is laid
// out.
void* rigwatch_next(t_rigwatch* x) { return x->next; }

// Accepts a message and does nothing, so the names bound to it cause no error.
void rigwatch_nothing(t_rigwatch*) {}

void rigwatch_assist(t_rigwatch*, void*, long io, long index, char* s) {
    if (io == 1) std::snprintf(s, 256, "%s", index == 0 ? "(int) Menu Index Commands" : "(int) Value Commands");
    else std::snprintf(s, 256, "%s", index == 0 ? "Sets Menu and Menu Index State" : "Value State");
}

void* rigwatch_new(t_symbol*, long ac, t_atom* av) {
    // The device lists, when the run has not asked for them yet; the reset after the scan rebuilds menus.
    if (t_dspengine* e = eng()) object_method(reinterpret_cast<t_object*>(e), gensym("wantdevices"));
    // All the arguments are checked before the object is allocated, so a refused one never enters
    // the list.
    if (ac < 1 || atom_gettype(av) != A_SYM) {
        error("rigwatch: bad/missing arguments");
        return nullptr;
    }
    t_symbol* m = atom_getsym(av);
    long mode = -1;
    for (long i = 0; i < M_COUNT; ++i)
        if (s_modes[i] == m) mode = i;
    if (mode < 0) {
        error("rigwatch: bad argument %s", m->s_name);
        return nullptr;
    }
    long index = 0;
    // These modes name one option or channel among several, so they need an integer as second
    // argument. The engine may not be there yet, so its range is checked later, when the index is
    // used.
    if (mode == M_OPTION || mode == M_INPUT || mode == M_OUTPUT || mode == M_OPTIONNAME) {
        if (ac < 2 || atom_gettype(av + 1) != A_LONG) {
            error("rigwatch: number argument required");
            return nullptr;
        }
        index = long(atom_getlong(av + 1));
    }
    auto* x = static_cast<t_rigwatch*>(object_alloc(s_class));
    if (!x) return nullptr;
    x->modesym = m;
    x->mode = mode;
    x->index = index;
    intin(x, 1);
    // Outlets are made from right to left, so menuout ends up leftmost, as the assist texts say.
    // Swapping these two lines would swap the outlets in saved patches.
    x->valueout = intout(x);
    x->menuout = outlet_new(x, nullptr);
    x->override_ = 0;
    x->laststate = 0;
    x->clock = mode == M_CPULIMIT ? clock_new(x, reinterpret_cast<method>(rigwatch_tick)) : nullptr;
    // The instance goes in at the head of the list once its fields are filled, so whatever walks
    // the list does not meet a half-made one.
    x->next = reinterpret_cast<t_rigwatch*>(s_list->l_first);
    s_list->l_first = &x->ob;
    return x;
}

// Takes the instance out of the list before its memory goes, because the engine reaches instances
// through it. The head has no predecessor and is handled apart; for the others the list is
// searched for the one that points here.
void rigwatch_free(t_rigwatch* x) {
    if (x->clock) clock_free(x->clock);
    if (s_list->l_first == &x->ob) {
        s_list->l_first = x->next ? &x->next->ob : nullptr;
        return;
    }
    for (auto* r = reinterpret_cast<t_rigwatch*>(s_list->l_first); r; r = r->next)
        if (r->next == x) {
            r->next = x->next;
            return;
        }
}

// Adds a message and then marks its record as undocumented. kind is its one argument type, or 0
// for a message without arguments.
void add_undocumented(t_class* c, method fn, const char* name, short kind) {
    if (kind) class_addmethod(c, fn, name, kind, 0);
    else class_addmethod(c, fn, name, 0);
    if (t_method_object* rec = class_getmethod_object(c, gensym(name)))
        object_addattr_parse(reinterpret_cast<t_object*>(rec), "undocumented", gensym("long"), 0, "1");
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    t_class* c = class_new("rigwatch", reinterpret_cast<method>(rigwatch_new), reinterpret_cast<method>(rigwatch_free),
                           long(sizeof(t_rigwatch)), nullptr, A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(rigwatch_next), "next", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(rigwatch_reset), "reset", 0);
    class_addmethod(c, reinterpret_cast<method>(rigwatch_overlimit), "overlimit", 0);
    class_addmethod(c, reinterpret_cast<method>(rigwatch_update), "update", 0);
    class_addmethod(c, reinterpret_cast<method>(rigwatch_bang), "bang", 0);
    class_addmethod(c, reinterpret_cast<method>(rigwatch_assist), "assist", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(rigwatch_loadbang), "loadbang", 0);
    class_addmethod(c, reinterpret_cast<method>(rigwatch_override), "override", A_LONG, 0);
    class_addmethod(c, reinterpret_cast<method>(rigwatch_set), "set", A_LONG, 0);
    class_addmethod(c, reinterpret_cast<method>(rigwatch_float), "float", A_FLOAT, 0);
    class_addmethod(c, reinterpret_cast<method>(rigwatch_int), "int", A_LONG, 0);
    class_addmethod(c, reinterpret_cast<method>(rigwatch_in1), "in1", A_LONG, 0);
    add_undocumented(c, reinterpret_cast<method>(rigwatch_nothing), "clear", 0);
    add_undocumented(c, reinterpret_cast<method>(rigwatch_nothing), "default", 0);
    add_undocumented(c, reinterpret_cast<method>(rigwatch_nothing), "rc", A_SYM);
    add_undocumented(c, reinterpret_cast<method>(rigwatch_nothing), "pc", A_LONG);
    z_sysinit(0);
    // The list is an object of its own class, so the engine can tell it from anything
    // else a patcher binds to the name.
    s_listclass = class_new("rigwatchlist", nullptr, nullptr, long(sizeof(t_rigwatchlist)), nullptr, 0, 0);
    class_register(gensym("nobox"), s_listclass);
    // The list object is made once, when the external loads, and must be there before the first
    // instance, since rigwatch_new links into it without a test.
    s_list = static_cast<t_rigwatchlist*>(object_alloc(s_listclass));
    s_list->l_first = nullptr;
    gensym("##rigwatch_head##")->s_thing = &s_list->l_ob;
    // The mode names are interned once, so rigwatch_new can find a mode by comparing symbol
    // pointers.
    for (long i = 0; i < M_COUNT; ++i) s_modes[i] = gensym(kModes[i]);
    s_set = gensym("set");
    s_clear = gensym("clear");
    s_append = gensym("append");
    s_override = gensym("override");
    class_register(gensym("box"), c);
    s_class = c;
}
