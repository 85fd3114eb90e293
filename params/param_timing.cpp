// The timed output of parameter values: setting states (which way a value travels, so
// no step starts the loop again), ramps advanced by ticks, modulation, the speed limit
// that spaces outputs, deferral to the main thread, and the two small timer classes.
#include "params/params_impl.h"
#include "params/kel_param_map.h"

#include <algorithm>
#include <utility>
#include <cmath>

using namespace kelparam;

namespace {

typedef t_param_object D;

// Recursive, since the rovival setter holds it while the owner's code runs, and that code may set
// a value again on this thread.
std::recursive_mutex& outlock(D* d) { return *static_cast<std::recursive_mutex*>(d->outlock); }
// Guards the ramp fields, pending and last_output_time. It is not recursive, so it has to be
// released before a value goes out.
std::mutex& rampguard(D* d) { return *static_cast<std::mutex*>(d->rampguard); }
std::atomic_ref<int32_t> ticking(D* d) { return std::atomic_ref<int32_t>(d->ticking); }

// The innermost parameter context of this thread whose subject is the description.
t_eventcontext* find_context(D* d) {
    // Walks from the innermost context outward and skips those of other descriptions, so a nested
    // send of another parameter does not hide this one's state.
    for (t_eventcontext* c = eventcontext_get(); c; c = c->ec_next)
        if (c->ec_type == EVENTCONTEXT_PARAMETER && c->ec_object == (t_object*)d) return c;
    return nullptr;
}

// The timer records: owner, callback, data word and the clock or queue element.
struct t_datatimer {
    t_object ob;
    t_object* owner;
    t_datatimer_fn fn;
    std::atomic<t_atom_long> word;   // set by host, scheduler and main threads alike
    void* timer;
    std::atomic<char> armed;   // set while the clock waits: unsetting an idle clock costs nothing
};

t_class* s_dataclock = nullptr;
t_class* s_dataqelem = nullptr;

// The flag is cleared before the callback: if the callback sets the clock again, its new flag
// survives and a later unset still reaches the clock.
void param_dataclock_cfn(t_datatimer* x) {
    x->armed.store(0);
    if (x->fn) x->fn(x->owner, x->word.load());
}
void param_dataqelem_qfn(t_datatimer* x) {
    // The word is read when the call runs, so the last word stored before that is the one
    // delivered.
    if (x->fn) x->fn(x->owner, x->word.load());
}
void param_dataclock_free(t_datatimer* x) {
    if (x->timer) clock_free((t_clock*)x->timer);
    x->timer = nullptr;
}
void param_dataqelem_free(t_datatimer* x) {
    if (x->timer) qelem_free((t_qelem*)x->timer);
    x->timer = nullptr;
}

t_datatimer* timer_new(t_class* c, t_object* owner, t_datatimer_fn fn) {
    // Too late to supply c, which was evaluated before this call; both constructors therefore run
    // the init themselves when the class is still null.
    param_datatimers_init();
    auto* x = (t_datatimer*)object_alloc(c);
    if (!x) return nullptr;
    x->owner = owner;
    x->fn = fn;
    return x;
}

// Modulation applied to the automation value (linear domain).
double modulated(D* d, double a, double m) {
    double lo = d->lmin, hi = d->lmax;
    // std::clamp needs its bounds in order, and the range may run downward, hence the min and max.
    auto clip = [&](double v) { return std::clamp(v, std::min(lo, hi), std::max(lo, hi)); };
    switch (d->modmode) {
    // Scales between the bottom and a. With lo 0 and a 40, m = 1 gives 40, m = 0 gives 20 and m =
    // -1 gives 0.
    case 1: return a * (0.5 + 0.5 * m) + lo * (0.5 - 0.5 * m);
    // Swings by the distance to the nearer end. In 0..100, a = 40 reaches 0 to 80 and a = 80
    // reaches 60 to 100 for m from -1 to 1.
    case 2: return clip(a + m * (a <= (lo + hi) / 2 ? a - lo : hi - a));
    // Swings by up to half the range whatever a is: in 0..100, a = 40 and m = 0.5 give 65.
    case 3: return clip(a + (hi - lo) * 0.5 * m);
    case 4: return clip(a + m);
    default: return a;
    }
}

// One ramp step: value grows by rate over the time since the start, up to the remaining time.
bool advance(double& value, double& rate, double& start, double& remaining, double now) {
    if (rate == 0) return false;
    double dt = now - start;
    if (dt > 0) {
        // Time past the end of the ramp does not count. Value 10, rate 0.5, remaining 100: after
        // 30 it is 25 with 70 remaining; 200 later only 70 count, and it ends at 60.
        dt = std::min(dt, remaining);
        if (dt != 0) value += rate * dt;
        else value += rate;
    } else {
        value += rate;
        dt = 0;
    }
    remaining -= dt;
    start = now;
    // A rate of zero is the mark of a finished ramp: the next call returns false, and the ticks
    // report nothing left to run.
    if (remaining <= 0) rate = 0;
    return true;
}

} // namespace

// The description whose attribute setter this thread is running, null outside such a call.
thread_local t_param_object* g_param_sending = nullptr;

// ---- guards ----

void param_object_guards_new(t_param_object* d) {
    // Must run before the first tick or output: the accessors above dereference these pointers
    // unchecked.
    d->outlock = new std::recursive_mutex;
    d->rampguard = new std::mutex;
}

// Neither guard may be held or waited for by now. Both pointers end null, so a second call deletes
// nothing.
void param_object_guards_free(t_param_object* d) {
    delete static_cast<std::recursive_mutex*>(d->outlock);
    delete static_cast<std::mutex*>(d->rampguard);
    d->outlock = d->rampguard = nullptr;
}

double param_object_now(t_param_object* d) {
    double t = 0;
    // Asks for the time through the owner when there is one, else through the description itself.
    object_getftime(d && d->owner ? d->owner : (t_object*)d, &t);
    return t;
}

// ---- setting states ----

long param_get_notify_state(t_param_object* d) {
    t_eventcontext* c = find_context(d);
    // Outside a setting context, notifying is the default.
    return c ? ((c->ec_value & PARAM_CODE_NOTIFY) ? 1 : 0) : 1;
}

// Gives -1 when this thread is not setting the parameter, or when the code holds no state from 0
// to 3.
long param_get_setting_state(t_param_object* d) {
    t_eventcontext* c = find_context(d);
    if (!c) return -1;
    long s = (c->ec_value & 0xFFFF) - PARAM_CODE_BASE;
    return s >= 0 && s <= 3 ? s : -1;
}

// Opens a context on this thread, to be closed by one param_end_setting_state. The state is
// clamped, so 7 becomes 3 and can always be read back.
t_eventcontext* param_begin_setting_state(t_param_object* d, long state, char notify) {
    long code = PARAM_CODE_BASE + std::clamp<long>(state, 0, 3);
    if (notify) code |= PARAM_CODE_NOTIFY;
    return eventcontext_begin(EVENTCONTEXT_PARAMETER, code, nullptr, (t_object*)d);
}

// Takes no description, so begin and end calls must nest strictly on the same thread.
void param_end_setting_state(void) { eventcontext_end(); }

// ---- the rovival ----

double param_object_parameter_do_rovival_set(t_param_object* d, double x) {
    if (!d || d->type >= PARAM_TYPE_BLOB) return x;
    double v = param_object_clip_and_step((t_object*)d, x);
    // Rounding follows stepping because grid points may fall between integers: an int range 0..10
    // with 4 steps has a point at 3.33, which is stored as 3.
    if (d->type != PARAM_TYPE_FLOAT) v = round_away(v);
    // Atomic because readers such as object_parameter_value_set load it without the output lock.
    // No other data depends on its order.
    std::atomic_ref<double>(d->rovival).store(v, std::memory_order_relaxed);
    return v;
}

t_kel_err param_object_parameter_rovival_setter(t_param_object* d, double x) {
    if (!d || d->type >= PARAM_TYPE_BLOB || !d->owner) return 0;
    long s = param_get_setting_state(d);
    // This ends the loop: when the owner's setter comes back here while the value is going out, it
    // finds state 2 and stops.
    if (s == 2 || s == 3) return 0;
    // Held over both the store and the output, so values from two threads leave one after the
    // other.
    std::lock_guard<std::recursive_mutex> hold(outlock(d));
    double v = param_object_parameter_do_rovival_set(d, x);
    // Marks everything called below as state 2. The notify flag is read from the caller's context
    // before the new one opens, and so passes through.
    t_param_scope sending(d, (PARAM_CODE_BASE + 2) | (param_get_notify_state(d) ? PARAM_CODE_NOTIFY : 0));
    t_atom out;
    // The stored value is linear; the owner receives the real one.
    atom_setfloat(&out, param_object_linear2real((t_object*)d, v));
    // The value attribute is the description's own: its setter is called directly (no
    // lookup by name on every output). The owner's clients hear the value arrive once,
    // as "setvalueof" from the object itself, not a second time as an attribute change.
    auto* a = (t_attr*)param_object_get_valueof(d);
    if (a && a->set) {
        // Saved and put back, so an output nested in another leaves the outer description in
        // place.
        t_param_object* outer = g_param_sending;
        g_param_sending = d;
        ((t_attr_setter)a->set)(d->owner, a, 1, &out);
        g_param_sending = outer;
    } else {
        object_attr_setvalueof(d->owner, ps().valueof, 1, &out);
    }
    // Every value that goes out reaches the parameter map, for mapped MIDI feedback.
    if (d->patcher && d->longname) parameter_map_valueof_set(d->patcher, d->longname);
    return 0;
}

namespace kelparam {
void param_object_parameter_setrovival(t_param_object* d, double v) {
    if (!d || !d->owner || !d->loaded) {
        // Not yet loaded: the value is kept, clipped, for the load step to apply.
        param_object_parameter_do_rovival_set(d, v);
        return;
    }
    // The update follows even when the setter returned early because of the setting state.
    param_object_parameter_rovival_setter(d, v);
    param_object_update_values(d);
}
} // namespace kelparam

// ---- ticks ----

t_kel_err param_object_tick(t_param_object* d, char force, double now) { return param_object_tick_ramping(d, force, now, nullptr); }

// Steps both ramps, then sends the value now, leaves it to the speed limit clock or hands it to
// the main thread. The flag in ramping tells the caller whether further ticks are needed.
t_kel_err param_object_tick_ramping(t_param_object* d, char force, double now, bool* ramping) {
    if (ramping) *ramping = false;
    if (!d) return 0;
    if (!d->loaded || ticking(d).load() != 0) {
        // Not ticked now (its own output runs elsewhere): a running ramp stays scheduled.
        if (ramping) {
            std::lock_guard<std::mutex> g(rampguard(d));
            *ramping = d->automation_rate != 0 || d->modulation_rate != 0;
        }
        return 0;
    }
    double elapsed;
    bool ramped = false, modded = false, pending;
    {
        std::lock_guard<std::mutex> g(rampguard(d));
        // Declared after the lock, so it is destroyed first and reads the rates while the guard is
        // still held. It also covers the early return below.
        struct Still {
            t_param_object* d;
            bool* out;
            ~Still() {
                if (out) *out = d->automation_rate != 0 || d->modulation_rate != 0;
            }
        } still{d, ramping};
        elapsed = now - d->last_output_time;
        // A second tick at the same time has nothing to advance, unless it is forced.
        if (!force && elapsed == 0) return 0;
        // The clock has run backward by a whole unit or more. With a last output at 5000 and now
        // at 20, the output time restarts at 0 and elapsed becomes 20.
        if ((t_atom_long)elapsed < 0) {
            d->last_output_time = 0;
            elapsed = now;
        }
        ramped = advance(d->automation_value, d->automation_rate, d->automation_start, d->automation_remaining, now);
        modded = advance(d->modulation_value, d->modulation_rate, d->modulation_start, d->modulation_remaining, now);
        // Remembers a step that may not go out in this tick, so a later one sends it even after
        // the ramp has ended.
        if (ramped || modded) d->pending = 1;
        pending = d->pending != 0;
    }
    // This tick decides afresh, so a waiting output is cancelled here and set again below if it is
    // still too early.
    param_dataclock_unset(d->speedlim_clock);
    if (!modded && !ramped && !force && !pending) return 0;
    // Without notification, neither the speed limit nor the deferral applies and the value goes
    // out at once.
    if (param_get_notify_state(d)) {
        if (d->speedlim > elapsed) {
            // With a limit of 10 and 4 elapsed, the clock waits 6. The word 1 carries the notify
            // state to the later output.
            param_dataclock_set(d->speedlim_clock, 1, d->speedlim - elapsed);
            // Without a clock nothing would send the value later, so it falls through and goes out
            // now.
            if (d->speedlim_clock) return 0;
        } else if (!systhread_ismainthread() && d->defer) {
            param_object_defer_set(d, 1);
            return 0;
        }
    }
    return param_object_tick_finish(d, now);
}

t_kel_err param_object_tick_finish(t_param_object* d, double now) {
    if (!d) return 0;
    double result;
    {
        // The guard ends with this block: the owner's reaction to the output may need the ramp
        // fields, and would block on a guard still held.
        std::lock_guard<std::mutex> g(rampguard(d));
        result = modulated(d, d->automation_value, d->modulation_value);
        d->last_output_time = now;
        // Cleared with the value taken: a ramp step made while it goes out is pending again.
        d->pending = 0;
    }
    // A count rather than a flag, so one of several overlapping outputs cannot clear it for the
    // others. While it is above zero, ticks do nothing.
    ticking(d).fetch_add(1);
    param_object_parameter_setrovival(d, result);
    ticking(d).fetch_sub(1);
    return 0;
}

void param_object_speedlim_cfn(t_param_object* d, t_atom_long word) {
    // The word passes on unchanged, so the notify state survives the change of thread.
    if (d->defer) param_object_defer_set(d, word);
    else param_object_do_defer_qelem(d, word);
}

void param_object_do_defer_qelem(t_param_object* d, t_atom_long word) {
    // Time is taken when the output runs, not when it was asked for, so the next speed limit
    // counts from the real output.
    double now = param_object_now(d);
    // The context of the original tick is gone by now; it is rebuilt from the low byte of the
    // word.
    param_begin_setting_state(d, 0, (char)((word & 0xFF) != 0));
    // Uses the ramp values of this moment, so steps made while waiting go out as one.
    param_object_tick_finish(d, now);
    param_end_setting_state();
}

void param_object_defer_qfn(t_param_object* d, t_atom_long word) { param_object_do_defer_qelem(d, word); }

void param_object_defer_set(t_param_object* d, t_atom_long word) {
    // Made on first use, so parameters that never defer carry no queue element.
    if (!d->defer_elem) d->defer_elem = param_dataqelem_new((t_object*)d, (t_datatimer_fn)param_object_defer_qfn);
    auto* x = (t_datatimer*)d->defer_elem;
    if (!x) return;
    // Stored before the element is set, or the callback could read the previous word.
    x->word.store(word);
    qelem_set((t_qelem*)x->timer);
}

// ---- gestures ----

void param_object_rovi_gesture_begin_qfn(t_param_object* d) {
    // The device is looked up again here, since it may have changed between the request and this
    // call.
    if (t_object* device = param_object_get_plugdevice(d)) object_method(device, gensym("begingesture"));
}

void param_object_rovi_gesture_begin(t_param_object* d) {
    if (!d || !param_plugdevice_is_Rovi(param_object_get_plugdevice(d))) return;
    if (!d->gesture_elem) d->gesture_elem = qelem_new(d, (method)param_object_rovi_gesture_begin_qfn);
    if (d->gesture_elem) qelem_set(d->gesture_elem);
}

// ---- the timer classes ----

void param_datatimers_init(void) {
    // The clock class stands for both: once it is set, repeated calls return at once.
    if (s_dataclock) return;
    s_dataclock = class_new("dataclock", (method)nullptr, (method)param_dataclock_free, (long)sizeof(t_datatimer),
                            (method)nullptr, 0);
    class_register(gensym("nobox"), s_dataclock);
    s_dataqelem = class_new("dataqelem", (method)nullptr, (method)param_dataqelem_free, (long)sizeof(t_datatimer),
                            (method)nullptr, 0);
    class_register(gensym("nobox"), s_dataqelem);
}

t_object* param_dataclock_new_withscheduler(t_object* owner, t_datatimer_fn fn, t_scheduler* s) {
    t_datatimer* x = timer_new(s_dataclock ? s_dataclock : (param_datatimers_init(), s_dataclock), owner, fn);
    if (!x) return nullptr;
    // A null scheduler selects the plain clock_new.
    x->timer = s ? clock_new_withscheduler(x, (method)param_dataclock_cfn, s) : clock_new(x, (method)param_dataclock_cfn);
    return (t_object*)x;
}

t_object* param_dataclock_new(t_object* owner, t_datatimer_fn fn) { return param_dataclock_new_withscheduler(owner, fn, nullptr); }

t_object* param_dataqelem_new(t_object* owner, t_datatimer_fn fn) {
    t_datatimer* x = timer_new(s_dataqelem ? s_dataqelem : (param_datatimers_init(), s_dataqelem), owner, fn);
    if (!x) return nullptr;
    x->timer = qelem_new(x, (method)param_dataqelem_qfn);
    return (t_object*)x;
}

void param_dataclock_set(t_object* clock, t_atom_long word, double delay) {
    auto* x = (t_datatimer*)clock;
    if (!x || !x->timer) return;
    // Word and flag precede the start of the clock, which may fire at once on another thread. Set
    // afterwards, the flag would stay up with no clock waiting.
    x->word.store(word);
    x->armed.store(1);
    clock_fdelay((t_clock*)x->timer, delay);
}

void param_dataclock_unset(t_object* clock) {
    auto* x = (t_datatimer*)clock;
    // The exchange lets just one of several callers unset the clock. A null clock is accepted,
    // since ticks call this without checking.
    if (x && x->timer && x->armed.exchange(0)) clock_unset((t_clock*)x->timer);
}

// ---- setting a value from outside ----

KEL_API t_kel_err object_parameter_value_set(t_object* x, long mode, double* distance, double* real, char blobnotify) {
    // Modes 0 and 3 take a distance, 1 and 4 a real value, and 2 only reads; 3 and 4 do not
    // notify. An object without a value attribute or description is left alone and gives 0.
    if (!x || !valueof_of(x)) return 0;
    D* d = lookup_desc(x);
    if (!d) return 0;
    long s = param_get_setting_state(d);
    // The value is on its way out on this thread, so setting it here would start the loop again.
    if (s == 2) return -1;
    char notify = mode == 3 || mode == 4 ? 0 : 1;
    // No context means the call comes from outside: a gesture begins, and state 0 is used.
    if (s == -1) {
        param_object_rovi_gesture_begin(d);
        s = 0;
    }
    param_begin_setting_state(d, s, notify);
    d->blob_notify = blobnotify ? 1 : 0;
    t_kel_err result = 0;
    double zero = 0;
    // Null pointers are replaced by locals, so the branches below can read and write both values
    // freely.
    double& dist = distance ? *distance : zero;
    double scratch = 0;
    double& value = real ? *real : scratch;
    // After a set, the caller's variables receive what the parameter really holds, which clipping
    // and stepping may have moved from the request.
    auto read_back = [&]() {
        value = object_attr_getfloat(x, ps().valueof);
        double lo = param_object_parameter_do_mmin_get((t_object*)d), hi = param_object_parameter_do_mmax_get((t_object*)d);
        double r = param_object_linear2real((t_object*)d, std::atomic_ref<double>(d->rovival).load());
        dist = hi != lo ? (r - lo) / (hi - lo) : 0;
    };
    // These types have no distance: modes 0 and 3 fail, and the others report 0.
    if (d->type >= PARAM_TYPE_BLOB) {
        if (mode == 0 || mode == 3) {
            result = -1;
        } else if (mode == 1 || mode == 4) {
            if (s != 3) object_attr_setfloat(x, ps().valueof, value);
            dist = 0;
        } else if (mode == 2) {
            value = object_attr_getfloat(x, ps().valueof);
            dist = 0;
        }
    } else if (mode == 0 || mode == 3) {
        double r = param_object_distance2real((t_object*)d, dist);
        // In state 3 the value is only converted for the caller; -1 says that nothing was set.
        if (s == 3) {
            value = r;
            result = -1;
        } else {
            // Automation values are kept in the linear domain, hence the conversion.
            param_object_set_automation_value(d, param_object_real2linear((t_object*)d, r));
            read_back();
        }
    } else if (mode == 1 || mode == 4) {
        if (s == 3) {
            dist = param_object_real2distance((t_object*)d, value);
            result = -1;
        } else {
            param_object_set_automation_value(d, param_object_real2linear((t_object*)d, value));
            read_back();
        }
    } else if (mode == 2) {
        value = object_attr_getfloat(x, ps().valueof);
        dist = param_object_real2distance((t_object*)d, value);
    }
    // Raised for this call only; every path after the context opens comes through here, so flag
    // and context are both undone.
    d->blob_notify = 0;
    param_end_setting_state();
    return result;
}
