// Time objects and time attributes: a value of an owner in any time unit, its
// scheduling on the owner's transport or a time source, and the attributes that
// show it.
#include "objects/kel_time.h"

#include "data/hashtab.h"
#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "objects/kel_setclock.h"
#include "sched/kel_sched.h"
#include "sched/kel_sched_hooks.h"
#include "sched/sched_internal.h"
#include "prefs/kel_translation.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

// Keeps named time values for an owner object and runs them on one of two timers. All time objects
// of one owner share a table held in the owner's "time" slot, and that table also carries the
// transport they follow. A new value goes through itm_object_setparse, which decides whether it is
// fixed (ms, samples) or tempo-relative (ticks); that mark then selects the clock or the transport
// entry for scheduling. Attribute setters and time_setvalue parse first, then reschedule permanent
// objects, then copy the result to the mirrored attribute. Transport changes come back through
// notifications and a scheduler hook.
struct _timeobject {
    t_object ob;
    double ticks;
    double ms;
    // Holds the count itself when the unit is samples; refresh_samples derives ms from it.
    double samples;
    double lookahead;   // stored negated
    t_symbol* unit;
    // Key in the owner's table. value_get and value_set look it up by attribute name, so the two
    // names must match.
    t_symbol* name;
    t_atom_long flags;
    t_object* owner;
    // Timer for fixed units. It is null unless the object was made with TIME_FLAGS_SCHEDULABLE, as
    // is entry, the timer for tempo-relative units.
    t_clock* clock;
    t_itmclock* entry;
    method callback;
    t_symbol* eventlist;
    // Name of the owner's attribute that receives the value in ms, set by time_listen; null means
    // nothing is mirrored.
    t_symbol* mirror;
    // Earliest moment time_schedule_limit may call again: scheduler time in ms for a fixed unit,
    // transport ticks otherwise.
    double nexttime;
    // Quantize object of the last tempo-relative time_schedule_limit call, not owned here;
    // time_tick checks that it is still valid before use.
    t_timeobject* quantize;
    char defer;
    // Set while the object is attached to the transport for notifications, so that it attaches
    // once and transport_set knows to move it.
    char attached;
    // Set while a limited call waits on a timer; further time_schedule_limit calls are dropped
    // until time_tick clears it.
    char pending;
    // The value as it was entered in bars, beats and units. It is meaningful only while
    // TIME_FLAGS_BBUSOURCE is set.
    t_atom_long bars, beats, units;
    t_symbol* timesource;
    // Receiver of the callback. It equals owner unless time_new_custom replaces it, whereas the
    // table lookup keeps using owner.
    t_object* cbowner;
};

namespace {

// One per owner, shared by its time objects. It holds a reference on the transport but does not
// own the objects in the table.
struct t_itm_interface {
    t_object ob;
    t_hashtab* table;
    t_itm* itm;
};

t_class* g_time_class = nullptr;
t_class* g_iface_class = nullptr;
std::once_flag g_once;

// Goes through void (*)(void), the generic function pointer type that GCC leaves out of its
// function cast warning.
template <class To, class From> To fn_cast(From f) { return reinterpret_cast<To>(reinterpret_cast<void (*)(void)>(f)); }
using t_limitfn = void (*)(t_object* owner, long defer);

t_symbol* sym_time() {
    static t_symbol* const s = gensym("time");
    return s;
}

// Labels and categories in the person's language.
t_symbol* tr(const char* text) { return gensym_tr(text); }

// Finds the shared table. The class is compared as well, because the slot is reached by a plain
// name and the cast below holds only for this one type; a missing, invalid or foreign entry gives
// null.
t_itm_interface* table_of(t_object* owner) {
    if (!owner || !object_valid(owner)) return nullptr;
    t_object* v = nullptr;
    if (object_obex_lookup(owner, sym_time(), &v) != 0 || !v || !object_valid(v) || object_class(v) != g_iface_class)
        return nullptr;
    return reinterpret_cast<t_itm_interface*>(v);
}

// Creates the table and stores it on the owner, so later table_of calls find it. A null name is
// passed on as the empty symbol.
t_itm_interface* itm_interface_new(t_object* owner, t_symbol* name) {
    auto* t = static_cast<t_itm_interface*>(object_alloc(g_iface_class));
    if (!t) return nullptr;
    t->table = hashtab_new(0);
    hashtab_flags(t->table, OBJ_FLAG_REF);
    t->itm = itm_getfromarg(owner, name ? name : gensym(""));
    // Balanced by the dereference in itm_interface_free, or by transport_set when it swaps in
    // another transport.
    itm_reference(t->itm);
    object_obex_storeflags(owner, sym_time(), t, OBJ_FLAG_REF);
    return t;
}

void itm_interface_free(t_itm_interface* t) {
    if (t->table) hashtab_chuck(t->table);
    t->table = nullptr;
    itm_dereference(t->itm);
    t->itm = nullptr;
}

void iface_drop_if_empty(t_object* owner, t_itm_interface* t) {
    // The owner's table goes with its last time object (owners free theirs in their destructor).
    if (hashtab_getsize(t->table) > 0) return;
    // The slot is cleared before the free, so table_of cannot hand out the interface while it is
    // being destroyed.
    object_obex_storeflags(owner, sym_time(), nullptr, OBJ_FLAG_REF);
    object_free(t);
}

// Resolves the name at each use instead of keeping a pointer, so a setclock that has gone or been
// rebound is noticed. Null means that no setclock is bound to the name, and callers pass that null
// on.
t_object* bound_setclock(t_symbol* s) {
    if (!s || !s->s_name[0]) return nullptr;
    auto* o = static_cast<t_object*>(s->s_thing);
    return o && object_valid(o) && object_classname(o) == gensym("setclock") ? o : nullptr;
}

// The length of a sample count depends on the sample rate, so ms is derived again before use:
// 44100 samples last 1000 ms at 44.1 kHz but 500 ms at 88.2 kHz.
void refresh_samples(t_timeobject* x) {
    if (x->unit == gensym("samples")) x->ms = itm_sampstoms(time_getitm(x), x->samples);
}

void clock_after(t_timeobject* x, double delay) {
    if (x->clock) setclock_fdelay(bound_setclock(x->timesource), x->clock, delay);
}

// The one place where the callback gets the defer value. Timers made without TIME_FLAGS_USECLOCK
// call the callback directly and do not pass through here.
void call_limited(t_timeobject* x) {
    if (x->callback) fn_cast<t_limitfn>(x->callback)(x->cbowner, x->defer);
}

// Zero stands for no quantization, which time_calcquantize tests for.
double quantize_ticks(t_timeobject* q) { return q ? q->ticks : 0; }

void mirror_update(t_timeobject* x) {
    if (x->mirror) object_attr_setfloat(x->owner, x->mirror, time_getms(x));
}

// Runs for transport notifications once time_listen has attached the object. A tempo change alters
// the ms length of a tick value though its ticks stay the same, so the mirror must be written
// again.
t_kel_err time_notify(t_timeobject* x, t_symbol*, t_symbol* msg, void*, void* data) {
    if (msg == gensym("attr_modified")) {
        auto* a = static_cast<t_attr*>(data);
        if (a && object_valid(a) && a->name == gensym("tempo") && x->mirror) mirror_update(x);
    } else if (msg == gensym("timesigchanged")) {
        time_updatetimesignature(x);
    }
    return KEL_ERR_NONE;
}

t_object* time_m_getowner(t_timeobject* x) { return time_getowner(x); }
} // namespace
// Declared outside the unnamed namespace so that it names the external function defined further
// down; time_initclass needs it before that point.
void time_classfree(t_timeobject* x);
namespace {

// ---- attribute accessors ----

t_timeobject* by_timeobj(t_object* owner, t_attr* a) {
    // Companion attributes have fixed names such as "lookahead", so the time object cannot be
    // found by attribute name. Their "timeobj" sub-attribute, written by companion, holds the name
    // to look up.
    long ac = 0;
    t_atom* av = nullptr;
    t_timeobject* x = nullptr;
    if (object_attr_attr_getvalueof(owner, a->name, gensym("timeobj"), &ac, &av) == 0 && ac > 0 &&
        av[0].a_type == A_SYM)
        x = time_getnamed(owner, av[0].a_w.w_sym);
    // Freed on success and failure alike, since the array may have been allocated before one of
    // the later checks fails.
    if (av) sysmem_freeptr(av);
    return x;
}

// Gives a getter room for one atom. The getters return a nonzero result at once, before they touch
// the array.
t_kel_err one(long* ac, t_atom** av) {
    char alloc = 0;
    return atom_alloc_array(1, ac, av, &alloc);
}

t_kel_err value_get(t_object* owner, t_attr* a, long* ac, t_atom** av) {
    t_timeobject* x = time_getnamed(owner, a->name);
    if (!x) {
        if (t_kel_err e = one(ac, av)) return e;
        atom_setfloat(*av, 0);
        return KEL_ERR_NONE;
    }
    // time_getms brings a sample-based value up to date first. For tempo-relative units the ms
    // from the last parse is passed, next to the ticks that carry the value.
    double ms = time_isfixedunit(x) ? time_getms(x) : x->ms;
    return itm_format(time_getitm(x), long(x->flags), x->unit, ac, av, ms, x->ticks);
}
t_kel_err value_set(t_object* owner, t_attr* a, long ac, t_atom* av) {
    t_timeobject* x = time_getnamed(owner, a->name);
    if (!x) return KEL_ERR_NONE;
    // A value that does not parse is ignored without an error: the old value stays and nothing is
    // rescheduled.
    if (itm_object_setparse(time_getitm(x), x, ac, av) != 0) return KEL_ERR_NONE;
    if (x->flags & TIME_FLAGS_PERMANENT) time_mayschedule(x, nullptr);
    mirror_update(x);
    return KEL_ERR_NONE;
}
t_kel_err lookahead_get(t_object* owner, t_attr* a, long* ac, t_atom** av) {
    if (t_kel_err e = one(ac, av)) return e;
    t_timeobject* x = by_timeobj(owner, a);
    atom_setfloat(*av, x ? -x->lookahead : 0);
    return KEL_ERR_NONE;
}
t_kel_err lookahead_set(t_object* owner, t_attr* a, long ac, t_atom* av) {
    // The sign is flipped here and flipped back in lookahead_get: setting 20 stores -20 and reads
    // as 20.
    if (t_timeobject* x = by_timeobj(owner, a); x && ac > 0) x->lookahead = -atom_getfloat(av);
    return KEL_ERR_NONE;
}
t_kel_err defer_get(t_object* owner, t_attr* a, long* ac, t_atom** av) {
    if (t_kel_err e = one(ac, av)) return e;
    t_timeobject* x = by_timeobj(owner, a);
    atom_setlong(*av, x ? x->defer : 0);
    return KEL_ERR_NONE;
}
t_kel_err defer_set(t_object* owner, t_attr* a, long ac, t_atom* av) {
    if (t_timeobject* x = by_timeobj(owner, a); x && ac > 0) x->defer = char(atom_getlong(av));
    return KEL_ERR_NONE;
}
t_kel_err transport_get(t_object* owner, t_attr*, long* ac, t_atom** av) {
    if (t_kel_err e = one(ac, av)) return e;
    // An owner without an interface reads as the empty symbol, while the internal name of the
    // master clock is shown as "<default>".
    t_itm_interface* t = table_of(owner);
    t_symbol* name = t && t->itm ? itm_getname(t->itm) : gensym("");
    atom_setsym(*av, name == gensym("__masterclock__") ? gensym("<default>") : name);
    return KEL_ERR_NONE;
}
// Takes a snapshot of the table, so the caller can run owner code that changes the table without
// disturbing the walk.
void each_time(t_itm_interface* t, std::vector<t_timeobject*>& out) {
    long n = 0;
    t_symbol** keys = nullptr;
    hashtab_getkeys(t->table, &n, &keys);
    for (long i = 0; i < n; ++i) {
        t_object* v = nullptr;
        if (hashtab_lookup(t->table, keys[i], &v) == 0 && v) out.push_back(reinterpret_cast<t_timeobject*>(v));
    }
    if (keys) sysmem_freeptr(keys);
}
// Moves every time object of the owner to another transport. Without an interface it only creates
// one, which time objects made later will share.
t_kel_err transport_set(t_object* owner, t_attr*, long ac, t_atom* av) {
    t_symbol* name = ac > 0 ? atom_getsym(av) : gensym("");
    t_itm_interface* t = table_of(owner);
    if (!t) {
        itm_interface_new(owner, name);
        return KEL_ERR_NONE;
    }
    t_itm* next = itm_getfromarg(owner, name);
    if (!next || next == t->itm) return KEL_ERR_NONE;
    // The new transport is referenced first and the old one released last, so both stay alive
    // while timers and attachments move between them.
    itm_reference(next);
    t_itm* old = t->itm;
    t->itm = next;
    if (!old) return KEL_ERR_NONE;
    std::vector<t_timeobject*> all;
    each_time(t, all);
    for (t_timeobject* x : all) {
        // Tempo-relative timers are cancelled here, and the owner's "reschedule" method decides
        // whether to start them again on the new transport.
        itmclock_unset(x->entry);
        if (x->attached) {
            object_detach_byptr(x, old);
            object_attach_byptr(x, next);
        }
        object_method(x->owner, gensym("reschedule"), x);
    }
    itm_dereference(old);
    return KEL_ERR_NONE;
}
t_kel_err eventlist_get(t_object* owner, t_attr* a, long* ac, t_atom** av) {
    if (t_kel_err e = one(ac, av)) return e;
    t_timeobject* x = by_timeobj(owner, a);
    atom_setsym(*av, x && x->eventlist ? x->eventlist : gensym(""));
    return KEL_ERR_NONE;
}
t_kel_err eventlist_set(t_object* owner, t_attr* a, long ac, t_atom* av) {
    if (t_timeobject* x = by_timeobj(owner, a); x && ac > 0) x->eventlist = atom_getsym(av);
    return KEL_ERR_NONE;
}

void sub_sym(t_class* c, const char* attr, const char* sub, t_symbol* value) {
    t_atom a;
    atom_setsym(&a, value);
    class_attr_addattr_atoms(c, attr, sub, gensym("symbol"), 0, 1, &a);
}
// Adds an attribute that acts on a time object. It has accessors instead of storage of its own,
// and its "timeobj" sub-attribute is the link that by_timeobj follows.
void companion(t_class* c, const char* name, t_symbol* type, method get, method set, const char* label,
               const char* timeobj) {
    class_addattr(c, attribute_new(name, type, 0, get, set));
    sub_sym(c, name, "label", tr(label));
    t_atom a;
    atom_setsym(&a, gensym(timeobj));
    class_attr_addattr_atoms(c, name, "timeobj", gensym("atom"), 0, 1, &a);
}

} // namespace

// May be called repeatedly, as time_new does; call_once builds both classes the first time.
// g_iface_class must exist before table_of can recognize an interface.
KEL_API void time_initclass(void) {
    std::call_once(g_once, [] {
        t_class* c = class_new("time", nullptr, fn_cast<method>(time_classfree), sizeof(t_timeobject), nullptr, 0, 0);
        class_addmethod(c, fn_cast<method>(time_m_getowner), "getowner", A_CANT, 0);
        class_addmethod(c, fn_cast<method>(time_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), c);
        g_time_class = c;
        g_iface_class = class_new("itm_interface", nullptr, fn_cast<method>(itm_interface_free), sizeof(t_itm_interface),
                                  nullptr, 0, 0);
        class_register(gensym("nobox"), g_iface_class);
        // Permanent transport clocks hold time objects: they read again on a new time signature.
        sched_hooks()->timesignature_changed = [](t_object* o) { time_updatetimesignature((t_timeobject*)o); };
    });
}

// Adds a time attribute whose value lives in the time object of the same name. The optional
// companions have fixed names, so a class has one of each, tied to a single time attribute.
KEL_API t_kel_err class_time_addattr(t_class* c, const char* name, const char* label, long flags) {
    if (!c || !name) return KEL_ERR_NULLPTR;
    t_symbol* atomtype = gensym("atom");
    t_kel_err err = class_addattr(c, attr_offset_array_new(name, atomtype, 10, 0, fn_cast<method>(value_get),
                                                           fn_cast<method>(value_set), 0, 0));
    if (err) return err;
    sub_sym(c, name, "style", gensym("time"));
    if (label) sub_sym(c, name, "label", tr(label));
    // TIME_ATTR_TICKSONLY wins if both restricting flags are given.
    const char* units = (flags & TIME_ATTR_TICKSONLY)   ? "ticks bars.beats.units notevalues"
                        : (flags & TIME_ATTR_FIXEDONLY) ? "ms hh:mm:ss hz samples"
                                                        : "ms hh:mm:ss ticks bars.beats.units notevalues hz samples";
    class_attr_addattr_parse(c, name, "units", atomtype, 0, units);
    sub_sym(c, name, "category", tr("Timing"));
    if (flags & TIME_ATTR_LOOKAHEAD) {
        companion(c, "lookahead", gensym("float64"), fn_cast<method>(lookahead_get), fn_cast<method>(lookahead_set),
                  "Lookahead", name);
        t_atom one;
        atom_setlong(&one, 1);
        class_attr_addattr_atoms(c, "lookahead", "invisible", gensym("long"), 0, 1, &one);
    }
    if (flags & TIME_ATTR_DEFER) {
        companion(c, "defer", gensym("float64"), fn_cast<method>(defer_get), fn_cast<method>(defer_set), "Defer", name);
        sub_sym(c, "defer", "style", gensym("onoff"));
        sub_sym(c, "defer", "category", tr("Timing"));
    }
    if (flags & TIME_ATTR_TRANSPORT) {
        companion(c, "transport", gensym("symbol"), fn_cast<method>(transport_get), fn_cast<method>(transport_set),
                  "Transport", name);
        sub_sym(c, "transport", "category", tr("Timing"));
    }
    if (flags & TIME_ATTR_EVENTLIST) {
        companion(c, "eventlist", gensym("symbol"), fn_cast<method>(eventlist_get), fn_cast<method>(eventlist_set),
                  "Event List", name);
        sub_sym(c, "eventlist", "category", tr("Timing"));
    }
    return KEL_ERR_NONE;
}

// Makes a time object and enters it in the owner's table, creating the table on first use. It
// returns null for an invalid owner, a null name or a failed allocation.
KEL_API t_timeobject* time_new(t_object* owner, t_symbol* name, method callback, long flags) {
    if (!owner || !object_valid(owner) || !name) return nullptr;
    itm_initclass();
    time_initclass();
    auto* x = static_cast<t_timeobject*>(object_alloc(g_time_class));
    if (!x) return nullptr;
    t_itm_interface* t = table_of(owner);
    if (!t) t = itm_interface_new(owner, nullptr);
    if (!t) {
        object_free(x);
        return nullptr;
    }
    hashtab_storeflags(t->table, name, &x->ob, OBJ_FLAG_REF);
    object_obex_storeflags(x, gensym("#S"), scheduler_fromobject(owner), 2);
    x->owner = x->cbowner = owner;
    // The unit symbol alone does not make a value fixed. The fixed mark starts clear and is set by
    // the first successful parse, so until then the object counts as tempo-relative.
    x->unit = gensym((flags & TIME_FLAGS_TICKSONLY) ? "ticks" : "ms");
    x->callback = callback;
    // The fixed-unit and given-as-bars marks are the object's own to keep.
    x->flags = flags & ~long(TIME_FLAGS_FIXED | TIME_FLAGS_BBUSOURCE);
    x->name = name;
    x->eventlist = x->timesource = gensym("");
    if (flags & TIME_FLAGS_SCHEDULABLE) {
        // With TIME_FLAGS_USECLOCK both timers call time_tick on the time object, which keeps the
        // rate limit state and then runs the callback. Otherwise they call the callback on the
        // owner directly.
        bool own = flags & TIME_FLAGS_USECLOCK;
        t_object* clockowner = own ? &x->ob : owner;
        method fn = own ? fn_cast<method>(time_tick) : callback;
        x->clock = clock_new(clockowner, fn);
        x->entry = itmclock_new(clockowner, &x->ob, fn, nullptr, flags & TIME_FLAGS_PERMANENT);
    }
    return x;
}

KEL_API t_timeobject* time_new_custom(t_object* owner, t_symbol* name, method callback, long flags,
                                      t_object* callbackowner) {
    t_timeobject* x = time_new(owner, name, callback, flags);
    // Replaced after the timers exist, so it affects calls made through call_limited and the
    // result of time_getowner, not the receiver of a timer that calls the callback directly.
    if (x) x->cbowner = callbackowner;
    return x;
}

KEL_API void time_free(t_timeobject* x) {
    if (x && object_valid(x) && object_class(x) == g_time_class) object_free(x);
}

// Order matters: the transport is reached through the interface, so the detach must come before
// iface_drop_if_empty, which may free that interface.
void time_classfree(t_timeobject* x) {
    if (t_itm_interface* t = table_of(x->owner)) {
        t_object* held = nullptr;
        // Another time object may have been stored under the same name since, so the entry is
        // removed only if it still points to this one.
        if (hashtab_lookup(t->table, x->name, &held) == 0 && held == &x->ob) hashtab_chuckkey(t->table, x->name);
        if (x->attached && t->itm) object_detach_byptr(x, t->itm);
        x->attached = 0;
        iface_drop_if_empty(x->owner, t);
    }
    if (x->clock) {
        // The clock is cancelled on the time source it was scheduled with before it is freed.
        setclock_unset(bound_setclock(x->timesource), x->clock);
        clock_free(x->clock);
        x->clock = nullptr;
    }
    if (x->entry) itmclock_free(x->entry);
    x->entry = nullptr;
}

KEL_API t_timeobject* time_getnamed(t_object* owner, t_symbol* name) {
    t_itm_interface* t = table_of(owner);
    t_object* v = nullptr;
    if (!t || !name || hashtab_lookup(t->table, name, &v) != 0) return nullptr;
    return reinterpret_cast<t_timeobject*>(v);
}

// The transport is read from the shared interface each time and not cached, so one transport_set
// takes effect for all the owner's time objects.
KEL_API t_itm* time_getitm(t_timeobject* x) {
    t_itm_interface* t = x ? table_of(x->owner) : nullptr;
    return t ? t->itm : nullptr;
}

// Returns the callback receiver, which differs from the owner whose table holds the object after
// time_new_custom.
KEL_API t_object* time_getowner(t_timeobject* x) { return x ? x->cbowner : nullptr; }

// A fixed value is returned as stored, after a refresh for samples; a tick value is converted at
// the time of the call, so the result follows the tempo.
KEL_API double time_getms(t_timeobject* x) {
    if (!x) return 0;
    if (time_isfixedunit(x)) {
        refresh_samples(x);
        return x->ms;
    }
    return itm_tickstoms(time_getitm(x), x->ticks);
}

KEL_API double time_getticks(t_timeobject* x) { return x ? x->ticks : 0; }
KEL_API t_symbol* time_getunit(t_timeobject* x) { return x ? x->unit : nullptr; }
KEL_API long time_getflags(t_timeobject* x) { return x ? long(x->flags) : 0; }
// Returns the flag bit itself, so test it for nonzero and do not compare it with 1.
KEL_API long time_isfixedunit(t_timeobject* x) { return x ? long(x->flags & TIME_FLAGS_FIXED) : 0; }

// Parses into local copies and stores them only on success, so a nonzero result leaves the object
// unchanged. It neither schedules nor mirrors; callers do that afterwards.
KEL_API long itm_object_setparse(t_itm* transport, t_timeobject* x, long ac, t_atom* av) {
    if (!x) return -1;
    double ticks = x->ticks, ms = x->ms;
    t_symbol* unit = x->unit;
    t_itm_bbu rec{x->bars, x->beats, x->units};
    char given = 0;
    long r = itm_parse(transport, ac, av, long(x->flags), &ticks, &ms, &unit, &rec, &given);
    if (r != 0) return r;
    x->ticks = ticks;
    x->ms = ms;
    x->unit = unit;
    if (itm_isunitfixed(unit)) {
        x->flags |= TIME_FLAGS_FIXED;
        if (unit == gensym("samples")) x->samples = itm_mstosamps(transport, ms);
    } else {
        x->flags &= ~t_atom_long(TIME_FLAGS_FIXED);
    }
    if (given) {
        // Remembers that bars were entered, which lets time_updatetimesignature work out the ticks
        // again later.
        x->flags |= TIME_FLAGS_BBUSOURCE;
        x->bars = rec.bars;
        x->beats = rec.beats;
        x->units = rec.units;
    } else {
        x->flags &= ~t_atom_long(TIME_FLAGS_BBUSOURCE);
    }
    return 0;
}

KEL_API void time_setvalue(t_timeobject* x, t_symbol* s, long ac, t_atom* av) {
    if (!x || !table_of(x->owner)) return;
    t_atom buf[63];
    long n = 0;
    // A value may arrive as the message selector: "4n" comes as a selector with no arguments and
    // must become the first atom. Atoms beyond 63 are dropped.
    if (s && s != gensym("list") && s->s_name[0]) atom_setsym(buf + n++, s);
    for (long i = 0; i < ac && n < 63; ++i) buf[n++] = av[i];
    itm_object_setparse(time_getitm(x), x, n, buf);
    if (x->flags & TIME_FLAGS_PERMANENT) time_mayschedule(x, nullptr);
    mirror_update(x);
}

// Names the attribute that mirrors the value and attaches to the transport, so that time_notify
// can keep it current.
KEL_API void time_listen(t_timeobject* x, t_symbol* attrname, long flags) {
    t_itm* itm = time_getitm(x);
    if (!x || !attrname || !itm) return;
    x->mirror = attrname;
    if (!x->attached) {
        // With TIME_FLAGS_LISTENTICKS a fixed value is not attached and the mirror is not written
        // now, but its name stays recorded for later value changes.
        if (((flags | x->flags) & TIME_FLAGS_LISTENTICKS) && time_isfixedunit(x)) return;
        object_attach_byptr(x, itm);
        x->attached = 1;
    }
    mirror_update(x);
}

// Returns a delay that ends on a multiple of the quantize interval. With the transport at 100, D =
// 480 and Q = 240, the target 580 is 2.42 intervals; it rounds to 2, so a = -100 and the delay is
// 380, ending at 480.
KEL_API double time_calcquantize(t_timeobject* x, t_itm* transport, t_timeobject* quantize) {
    if (!x) return 0;
    double Q = quantize_ticks(quantize), D = x->ticks;
    if (Q == 0) return D;
    double target = itm_getticks(transport) + D;
    double n = std::trunc(target / Q);
    double f = target / Q - n;
    // If Q is longer than D, rounding down could land in the past, so any fraction goes up. At 100
    // with D = 120 and Q = 480, rounding down would give a delay of -100; rounding up gives 380.
    if (f > 0.49 || (Q > D && f > 0)) n += 1;
    double a = Q * n - target;
    return D + a < 0 ? D - a : D + a;
}

// Starts the timer that suits the unit. Quantization applies only to tempo-relative delays; a
// fixed unit ignores it.
KEL_API void time_schedule(t_timeobject* x, t_timeobject* quantize) {
    if (!x) return;
    if (time_isfixedunit(x)) {
        refresh_samples(x);
        clock_after(x, x->ms);
        return;
    }
    t_itm* itm = time_getitm(x);
    if (!x->entry || !itm) return;
    // A permanent position names a point on the transport, so it is set as an absolute tick and
    // not as a delay from now.
    if ((x->flags & TIME_FLAGS_PERMANENT) && (x->flags & TIME_FLAGS_POSITION)) {
        itmclock_set(x->entry, itm, nullptr, x->ticks);
        return;
    }
    double delay = quantize ? time_calcquantize(x, itm, quantize) : x->ticks;
    itmclock_delay(x->entry, itm, nullptr, long(std::trunc(quantize_ticks(quantize))), delay);
}

KEL_API void time_mayschedule(t_timeobject* x, t_timeobject* quantize) {
    if (!x) return;
    // With TIME_FLAGS_CHECKSCHEDULE the owner can refuse: a zero answer from "canschedule" leaves
    // the timers as they are.
    if ((x->flags & TIME_FLAGS_CHECKSCHEDULE) && !object_method(x->owner, gensym("canschedule"), x->name)) return;
    time_schedule(x, quantize);
}

KEL_API void time_now(t_timeobject* x, t_timeobject* quantize) {
    if (!x) return;
    if (time_isfixedunit(x)) {
        clock_after(x, 0);
        return;
    }
    t_itm* itm = time_getitm(x);
    if (!x->entry || !itm) return;
    if ((x->flags & TIME_FLAGS_PERMANENT) && (x->flags & TIME_FLAGS_POSITION)) {
        itmclock_set(x->entry, itm, nullptr, 0);
        return;
    }
    double delay = 0;
    if (quantize) {
        // Ticks are zeroed for a moment so that time_calcquantize measures from now to the next
        // grid line. With the transport at 100 and Q = 480 the delay is 380; exactly on a line it
        // is 0.
        double keep = x->ticks;
        x->ticks = 0;
        delay = time_calcquantize(x, itm, quantize);
        x->ticks = keep;
    }
    itmclock_delay(x->entry, itm, nullptr, long(std::trunc(quantize_ticks(quantize))), delay);
}

KEL_API void time_stop(t_timeobject* x) {
    if (!x) return;
    if (time_isfixedunit(x)) {
        if (x->clock) setclock_unset(bound_setclock(x->timesource), x->clock);
    } else {
        itmclock_unset(x->entry);
    }
}

// Limits the callback to one call per interval. At 100 ms, a request at time 0 runs at once, one
// at 30 sets a 70 ms timer, and one at 50 is dropped because a call is pending. That timer must
// lead to time_tick (TIME_FLAGS_USECLOCK), which clears pending.
KEL_API void time_schedule_limit(t_timeobject* x, t_timeobject* quantize) {
    if (!x || x->pending) return;
    if (time_isfixedunit(x)) {
        double now = 0;
        scheduler_gettime(scheduler_fromobject(&x->ob), &now);
        if (now >= x->nexttime) {
            refresh_samples(x);
            x->nexttime = now + x->ms;
            call_limited(x);
            x->pending = 0;
        } else {
            clock_after(x, x->nexttime - now);
            x->pending = 1;
        }
        return;
    }
    t_itm* itm = time_getitm(x);
    if (!itm) return;
    double interval = quantize ? time_calcquantize(x, itm, quantize) : x->ticks;
    x->quantize = quantize;
    double now = itm_getticks(itm);
    // If the transport jumps back, the old limit could lie far ahead. With an interval of 480,
    // nexttime 5000 and the transport at 0, the limit is reset to 0 and the call runs now.
    if (x->nexttime - now > interval) x->nexttime = now;
    if (now >= x->nexttime) {
        call_limited(x);
        x->pending = 0;
        x->nexttime = now + interval;
    } else if (x->entry) {
        itmclock_delay(x->entry, itm, nullptr, long(std::trunc(quantize_ticks(quantize))), x->nexttime - now);
        x->pending = 1;
    }
}

KEL_API void time_tick(t_timeobject* x) {
    if (!x) return;
    // Read before the callback and the reset, because it tells a limited call from a plain
    // time_schedule, which must not move nexttime.
    bool was = x->pending;
    call_limited(x);
    x->pending = 0;
    if (!was) return;
    if (time_isfixedunit(x)) {
        refresh_samples(x);
        double now = 0;
        scheduler_gettime(scheduler_fromobject(&x->ob), &now);
        x->nexttime = now + x->ms;
    } else if (t_itm* itm = time_getitm(x)) {
        t_timeobject* q = x->quantize && object_valid(x->quantize) ? x->quantize : nullptr;
        x->nexttime = itm_getticks(itm) + (q ? time_calcquantize(x, itm, q) : x->ticks);
    }
}

// Gives the position within the current period as 0 to 1: tick 600 with a period of 480 gives
// 0.25. For a fixed unit only phase is written, so callers must set slope and ticks beforehand.
KEL_API void time_getphase(t_timeobject* x, double* phase, double* slope, double* ticks) {
    if (!x) return;
    if (time_isfixedunit(x)) {
        if (phase) *phase = 0;
        return;
    }
    t_itm* itm = time_getitm(x);
    double t = itm_getticks(itm), P = x->ticks;
    if (ticks) *ticks = t;
    if (phase) *phase = P != 0 ? std::fmod(t, P) / P : 0;
    // Phase gained per sample, so a period lasting 24000 samples gives 1/24000; it is zero while
    // the transport is stopped or the period is zero.
    if (slope) *slope = (itm_getstate(itm) && P != 0) ? 1.0 / itm_tickstosamps(itm, P) : 0;
}

// Switches the time source and carries a running clock across with its remaining time: due at 1500
// with the old source at 1200, it is set to 300 on the new one.
KEL_API void time_setclock(t_timeobject* x, t_symbol* timesource) {
    if (!x || !x->clock) {
        if (x) x->timesource = timesource ? timesource : gensym("");
        return;
    }
    t_object* old = bound_setclock(x->timesource);
    double remaining = -1;
    if (x->clock->c_list.load(std::memory_order_acquire)) {
        double now = 0;
        // The clock's own scheduler, which is the current one (clock_returntime) on its thread.
        if (old) now = setclock_fgettime(old);
        else scheduler_gettime(x->clock->c_sched, &now);
        remaining = x->clock->c_due - now;
    }
    // This must come before timesource changes, as the clock is still scheduled on the old source.
    setclock_unset(old, x->clock);
    x->timesource = timesource ? timesource : gensym("");
    if (remaining >= 0) setclock_fdelay(bound_setclock(x->timesource), x->clock, remaining);
}

KEL_API void time_enable_attributes(t_timeobject* x) {
    if (!x) return;
    // A fixed value uses neither quantization nor the transport for scheduling, so the owner's
    // matching attributes are disabled.
    long off = time_isfixedunit(x) ? 1 : 0;
    object_attr_setdisabled(x->owner, gensym("quantize"), off);
    object_attr_setdisabled(x->owner, gensym("transport"), off);
}

// Compares bars, then beats, then units. The sign describes the recorded value: 1 if it is still
// ahead of the transport, -1 if it has passed. Transport 2.3.0 against a recorded 2.4.0 gives 1.
KEL_API long time_comparecounter(t_timeobject* x, t_itm* transport) {
    if (!x) return 0;
    long b = 0, t = 0;
    double u = 0;
    itm_tickstobarbeatunits(transport, &b, &t, &u, 1, itm_getticks(transport));
    auto cmp = [](double pos, double rec) { return pos < rec ? 1 : pos > rec ? -1 : 0; };
    if (long c = cmp(double(b), double(x->bars))) return c;
    if (long c = cmp(double(t), double(x->beats))) return c;
    return cmp(u, double(x->units));
}

KEL_API void time_updatetimesignature(t_timeobject* x) {
    if (!x || !(x->flags & TIME_FLAGS_BBUSOURCE)) return;
    t_itm* itm = time_getitm(x);
    long position = long(x->flags & TIME_FLAGS_POSITION);
    // A position the transport has already passed keeps its old ticks.
    if (position && time_comparecounter(x, itm) == -1) return;
    // The same bars span other ticks under a new signature: two bars are eight quarter notes in
    // 4/4 but six in 3/4.
    itm_barbeatunitstoticks(itm, long(x->bars), long(x->beats), &x->ticks, position, double(x->units));
    x->ms = itm_tickstoms(itm, x->ticks);
    if (time_isfixedunit(x)) mirror_update(x);
    else if (x->flags & TIME_FLAGS_PERMANENT) time_mayschedule(x, nullptr);
}
