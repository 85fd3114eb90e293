// Transports: named counters of ticks driven by a clock source, with tempo, time
// signature, running state and the host sync record.
#include "sched/itm_internal.h"

#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_eventcontext.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string_view>

using namespace kelitm;

// Code outside this module reads the record through a raw pointer, so its size and field offsets
// are a binary contract. Moving or resizing a field stops the build here rather than giving the
// reader wrong values.
static_assert(sizeof(t_itm_hostsync) == 128, "the host sync record is 128 bytes");
static_assert(offsetof(t_itm_hostsync, ppqpos) == 24 && offsetof(t_itm_hostsync, beatlength) == 48 &&
                  offsetof(t_itm_hostsync, beat) == 56 && offsetof(t_itm_hostsync, flags) == 96 &&
                  offsetof(t_itm_hostsync, refresh) == 104 && offsetof(t_itm_hostsync, tempo) == 120,
              "host sync record layout");

namespace {

// Ticks per quarter note, shared by all transports. It is atomic because it is read without taking
// a lock.
std::atomic<double> g_resolution{480.0};
t_class* g_itm_class = nullptr;
t_class* g_cs_class = nullptr;
t_itm* g_global = nullptr;
t_itm_clocksource* g_internal = nullptr;
t_symbol* g_default_csname = nullptr;
std::once_flag g_init_once;
// The tables of transports and clock sources.
std::recursive_mutex g_tables;
// Maps a name to one transport that carries it; others with the same name are reached through the
// vector in samename. Access happens under g_tables, which must be recursive: itm_getnamed still
// holds it when make_transport locks it again.
std::unordered_map<t_symbol*, t_itm*>& transports() {
    static std::unordered_map<t_symbol*, t_itm*> m;
    return m;
}
// Kept in creation order, which is also the order itm_getclocksources reports. Since init_once
// creates "internal" before anything else can be added, that entry comes first.
std::vector<std::pair<t_symbol*, t_itm_clocksource*>>& sources() {
    static std::vector<std::pair<t_symbol*, t_itm_clocksource*>> v;
    return v;
}

// The detour through void (*)(void) is the conventional way to convert between unrelated function
// pointer types without a compiler warning. The callee must still be called with the signature it
// really has.
template <class To, class From> To fn_cast(From f) { return reinterpret_cast<To>(reinterpret_cast<void (*)(void)>(f)); }

// ---- the internal clock source ----
void internal_getticks(t_itm_clocksource*, t_itm* x, double* out) {
    *out = x->running ? (now(x) - x->synctime) * x->ticksperms + x->syncticks : x->syncticks;
}
long internal_getstate(t_itm_clocksource*, t_itm* x) { return long(x->running); }
void internal_gettempo(t_itm_clocksource*, t_itm* x, double* out) { *out = x->tempo; }
void internal_gettimesig(t_itm_clocksource*, t_itm* x, long* num, long* den) {
    *num = long(x->num);
    *den = long(x->den);
}
// Leaves *out untouched when no valid dsp object exists. itm_getsr starts from 0, so that case
// ends in the 44100 fallback of safe_sr.
void internal_getsr(t_itm_clocksource*, t_itm*, double* out) {
    t_object* dsp = static_cast<t_object*>(gensym("dsp")->s_thing);
    if (dsp && object_valid(dsp)) object_method(dsp, gensym("getsr"), out);
}

// ---- a new named source until its provider fills it ----
void named_getticks(t_itm_clocksource*, t_itm*, double* out) { *out = 0; }
long named_getstate(t_itm_clocksource*, t_itm*) { return 0; }
void named_gettempo(t_itm_clocksource*, t_itm*, double* out) { *out = 127.0; }

// Does not look for an existing source of that name, so callers run find_source first. A named
// source starts with placeholder ticks, state and tempo, but shares the internal time signature
// and sample rate functions. Returns null if allocation fails.
t_itm_clocksource* make_source(t_symbol* name, bool internal) {
    auto* cs = static_cast<t_itm_clocksource*>(object_alloc(g_cs_class));
    if (!cs) return nullptr;
    cs->name = name;
    cs->getticks = internal ? internal_getticks : named_getticks;
    cs->getstate = internal ? internal_getstate : named_getstate;
    cs->gettempo = internal ? internal_gettempo : named_gettempo;
    cs->gettimesig = internal_gettimesig;
    cs->getsr = internal_getsr;
    object_register(gensym("nobox"), symbol_unique(), cs);
    std::lock_guard<std::recursive_mutex> g(g_tables);
    sources().push_back({name, cs});
    return cs;
}

// Names are compared by pointer, which works because gensym returns the same symbol for equal
// strings.
t_itm_clocksource* find_source(t_symbol* name) {
    std::lock_guard<std::recursive_mutex> g(g_tables);
    for (auto& p : sources())
        if (p.first == name) return p.second;
    return nullptr;
}

bool empty_or_default(t_symbol* s) { return !s || !s->s_name[0] || s == gensym("<default>"); }

// Only an external source is subscribed to; its notifications then arrive in itm_notify. The
// internal source needs no subscription, since the transport's own fields drive it.
void attach(t_itm* x) {
    if (is_external(x)) object_attach_byptr(x, x->cs);
}
// Reads x->cs, so it has to run before that field is changed to another source.
void detach(t_itm* x) {
    if (is_external(x)) object_detach_byptr(x, x->cs);
}

// ---- attributes ----
t_kel_err one_atom(long* ac, t_atom** av) {
    char alloc = 0;
    return atom_alloc_array(1, ac, av, &alloc);
}
t_kel_err attr_sr_get(t_itm* x, t_attr*, long* ac, t_atom** av) {
    if (t_kel_err e = one_atom(ac, av)) return e;
    atom_setfloat(*av, itm_getsr(x));
    return KEL_ERR_NONE;
}
// The sample rate comes from the clock source, so writing the attribute is refused with an error.
t_kel_err attr_sr_set(t_itm*, t_attr*, long, t_atom*) { return KEL_ERR_GENERIC; }
t_kel_err attr_tempo_get(t_itm* x, t_attr*, long* ac, t_atom** av) {
    if (t_kel_err e = one_atom(ac, av)) return e;
    atom_setfloat(*av, itm_gettempo(x));
    return KEL_ERR_NONE;
}
void settempo(t_itm* x, double v);
// An empty argument list changes nothing and still reports success.
t_kel_err attr_tempo_set(t_itm* x, t_attr*, long ac, t_atom* av) {
    if (ac > 0 && av) settempo(x, atom_getfloat(av));
    return KEL_ERR_NONE;
}
t_kel_err attr_cs_get(t_itm* x, t_attr*, long* ac, t_atom** av) {
    if (t_kel_err e = one_atom(ac, av)) return e;
    atom_setsym(*av, x->csname ? x->csname : gensym(""));
    return KEL_ERR_NONE;
}
t_kel_err attr_cs_set(t_itm* x, t_attr*, long ac, t_atom* av) {
    if (ac > 0 && av) itm_clocksource_assign(x, atom_getsym(av));
    return KEL_ERR_NONE;
}
t_kel_err attr_ext_get(t_itm* x, t_attr*, long* ac, t_atom** av) {
    if (t_kel_err e = one_atom(ac, av)) return e;
    atom_setlong(*av, is_external(x) ? 1 : 0);
    return KEL_ERR_NONE;
}

// Changes the tempo without moving the current position. The position is fixed at the old rate
// first, and the new rate counts from there. With 480 ticks per quarter, 500 ms at 120 bpm gives
// tick 480; after a change to 60 bpm counting goes on from 480 at 0.48 ticks per ms.
void settempo(t_itm* x, double v) {
    // Written as a negated comparison so that NaN is rejected along with zero and negative values.
    if (!(v > 0)) {
        object_error(&x->ob, "cannot set master clock tempo negative or zero");
        return;
    }
    Guard g(x);
    if (v == x->lasttempo) return;
    // With any other tempo function the source supplies the tempo itself, so the transport's own
    // field is left alone.
    if (x->cs->gettempo == internal_gettempo) x->tempo = v;
    // Must come before itm_calctempo. With the new rate already in place, the time elapsed since
    // the last sync would be recounted at that rate and the position would jump.
    x->syncticks = itm_getticks(x);
    x->synctime = now(x);
    itm_calctempo(x);
    if (itm_getstate(x)) itm_repoke(x);
    x->lasttempo = v;
}

void itm_free(t_itm* x);
t_itm* make_transport(t_symbol* name, t_scheduler* s, t_symbol* csname);

// The order matters: the classes must exist before make_source and make_transport allocate from
// them, and g_internal must be set before the global transport, which is created without a source
// name and falls back to it.
void init_once() {
    std::call_once(g_init_once, [] {
        t_symbol* nobox = gensym("nobox");
        g_resolution = 480.0;
        itmclock_class();
        t_class* c = class_new("itm", nullptr, fn_cast<method>(itm_free), sizeof(t_itm), nullptr, 0, 0);
        class_addattr(c, attribute_new("sr", gensym("float64"), 0, fn_cast<method>(attr_sr_get), fn_cast<method>(attr_sr_set)));
        class_addattr(c, attribute_new("tempo", gensym("float64"), 0, fn_cast<method>(attr_tempo_get),
                                       fn_cast<method>(attr_tempo_set)));
        class_addattr(c, attribute_new("clocksource", gensym("symbol"), 0, fn_cast<method>(attr_cs_get),
                                       fn_cast<method>(attr_cs_set)));
        class_addattr(c, attr_offset_new("resetbarcount", gensym("char"), 0, nullptr, nullptr,
                                         offsetof(t_itm, resetbarcount)));
        class_addattr(c, attribute_new("externalsync", gensym("char"), 0x202, fn_cast<method>(attr_ext_get), nullptr));
        class_addmethod(c, fn_cast<method>(itm_notify), "notify", A_CANT, 0);
        class_register(nobox, c);
        g_itm_class = c;
        g_cs_class = class_new("itm_clocksource", nullptr, nullptr, sizeof(t_itm_clocksource), nullptr, 0, 0);
        class_register(nobox, g_cs_class);
        g_default_csname = gensym("internal");
        g_internal = make_source(g_default_csname, true);
        notevalues_build();
        // Calls make_transport directly because itm_new would enter init_once again, and a nested
        // call_once on the same flag deadlocks.
        g_global = make_transport(gensym("internal"), nullptr, nullptr);
        // Published for an outside host; the two references keep it for the process.
        gensym("##plugsync_host##")->s_thing = &g_global->hostsync;
        g_global->refcount += 2;
    });
}

void itm_free(t_itm* x) {
    {
        std::lock_guard<std::recursive_mutex> g(g_tables);
        if (x->samename) {
            auto& v = *x->samename;
            v.erase(std::remove(v.begin(), v.end(), x), v.end());
            // If the table entry pointed at this transport, it moves to the next one of the same
            // name, so the name keeps resolving. With A and B sharing a name, freeing A makes the
            // entry point at B; freeing B as well removes it.
            auto it = transports().find(x->name);
            if (it != transports().end() && it->second == x) {
                if (v.empty()) transports().erase(it);
                else it->second = v.front();
            }
            // The vector is shared by the transports of one name, so only the last of them deletes
            // it.
            if (v.empty()) delete x->samename;
            x->samename = nullptr;
        }
    }
    detach(x);
    // Both clocks were created with x as their argument, so they are freed before the entry lists
    // they work for.
    clock_free(x->regclock);
    clock_free(x->permclock);
    x->regclock = x->permclock = nullptr;
    free_lists(x);
}

} // namespace

// ---- shared helpers ----

kelitm::Guard::Guard(t_itm* x) : c(x && x->sched ? scheduler_get_timer_critical(x->sched) : nullptr) {
    // Without a transport or scheduler the guard does nothing. Guards nest on one thread, for
    // example when itm_resume calls itm_sync, so the critical region has to be re-entrant.
    if (c) critical_enter(c);
}
kelitm::Guard::~Guard() {
    if (c) critical_exit(c);
}

double kelitm::now(t_itm* x) {
    double t = 0;
    scheduler_gettime(x && x->sched ? x->sched : scheduler_getglobal(), &t);
    return t;
}
// The comparison is false for NaN too, so that also yields 120. Callers can therefore divide by
// the result.
double kelitm::safe_tempo(double t) { return t > 0 ? t : 120.0; }
double kelitm::safe_sr(double sr) { return sr > 0 ? sr : 44100.0; }
// Decided by the tick function, not by the name. A source made by name counts as external from its
// creation, even while it still has the placeholder functions.
bool kelitm::is_external(t_itm* x) { return x->cs && x->cs->getticks != internal_getticks; }

// Caches the rate in both directions, so it must be rerun when the tempo changes. At 120 bpm and
// 480 ticks per quarter, ticksperms is 480 * 120 / 60000 = 0.96 and mspertick is about 1.0417.
void kelitm::itm_calctempo(t_itm* x) {
    double T = itm_gettempo(x), R = itm_getresolution();
    x->ticksperms = R * T / 60000.0;
    x->mspertick = 60000.0 / (T * R);
}

// Walks the whole chain of contexts, so it also holds when an entry of another transport runs
// nested inside one of x.
bool kelitm::in_entry(t_itm* x) {
    for (t_eventcontext* c = eventcontext_get(); c; c = c->ec_next)
        if (c->ec_type == EVENTCONTEXT_TRANSPORT && c->ec_object == &x->ob && object_valid(x)) return true;
    return false;
}

// Has no effect outside an entry, because curtick is only read while one is running.
void kelitm::itm_setlogicalticks(t_itm* x, double ticks) {
    if (in_entry(x)) x->curtick = ticks;
}

// Runs the callback with the transport's time frozen at the entry's due tick, so a late call still
// sees the exact tick. The previous curtick is restored afterwards because an entry can run inside
// another entry of the same transport. Nothing reads e after the callback returns.
void kelitm::run_entry(t_itm* x, t_itmclock* e) {
    eventcontext_begin(EVENTCONTEXT_TRANSPORT, 0, nullptr, &x->ob);
    double outer = x->curtick;
    x->curtick = e->tick;
    if (e->fn) fn_cast<void (*)(t_object*)>(e->fn)(e->owner);
    x->curtick = outer;
    eventcontext_end();
}

// ---- transports ----

KEL_API void itm_initclass(void) { init_once(); }

// Zero, negative and NaN values are ignored, which keeps the divisions by the resolution defined.
KEL_API void itm_setresolution(double r) {
    if (r > 0) g_resolution = r;
}
KEL_API double itm_getresolution(void) { return g_resolution.load(std::memory_order_relaxed); }

KEL_API t_itm* itm_new(t_symbol* name, t_scheduler* s, t_symbol* csname) {
    init_once();
    return make_transport(name, s, csname);
}

namespace {
t_itm* make_transport(t_symbol* name, t_scheduler* s, t_symbol* csname) {
    auto* x = static_cast<t_itm*>(object_alloc(g_itm_class));
    if (!x) return nullptr;
    x->name = name ? name : gensym("internal");
    x->sched = s ? s : scheduler_getglobal();
    object_obex_storeflags(x, gensym("#S"), x->sched, 2);
    x->regular = new EntryList;
    x->permanent = new EntryList;
    x->eventlists = new std::unordered_map<void*, EntryList*>;
    x->regclock = clock_new_withscheduler(x, fn_cast<method>(itm_tick), x->sched);
    x->permclock = clock_new_withscheduler(x, fn_cast<method>(itm_permtick), x->sched);
    x->passlimit = 300;
    x->tempo = 120;
    x->lasttempo = 120;
    x->num = 4;
    x->den = 4;
    x->schedperm = -1;
    x->obar = 1;
    x->obeat = 1;
    // An unknown source name creates a placeholder source, so a transport can refer to a source
    // before its provider has filled it in.
    if (csname) {
        std::lock_guard<std::recursive_mutex> g(g_tables);
        x->cs = find_source(csname);
        if (!x->cs) x->cs = make_source(csname, false);
        x->csname = csname;
    } else {
        x->cs = g_internal;
        x->csname = g_default_csname;
    }
    t_itm_hostsync& h = x->hostsync;
    h.num = 4;
    h.den = 4;
    h.beatlength = 1.0f;
    h.refresh = itm_syncproc;
    // The refresh function receives only the record, and finds its transport through this pointer.
    h.owner = x;
    // Has to follow the choice of clock source, since the tempo is read from it.
    itm_calctempo(x);
    {
        std::lock_guard<std::recursive_mutex> g(g_tables);
        // The first transport of a name owns the table entry; later ones join its vector without
        // replacing it.
        auto it = transports().find(x->name);
        if (it == transports().end()) {
            x->samename = new std::vector<t_itm*>;
            transports()[x->name] = x;
        } else {
            x->samename = it->second->samename;
        }
        x->samename->push_back(x);
    }
    object_register(gensym("nobox"), symbol_unique(), x);
    attach(x);
    return x;
}
} // namespace

KEL_API t_itm* itm_getglobal(void) {
    init_once();
    return g_global;
}

// A transport is identified by name and scheduler together, so one name can stand for several
// transports on different schedulers. A match is returned with the source it already has, and
// csname then plays no part. Returns null if nothing matches and create is 0.
KEL_API t_itm* itm_getnamed(t_symbol* name, t_scheduler* s, t_symbol* csname, long create) {
    init_once();
    if (!s) s = scheduler_getglobal();
    // Without a usable name the transport takes the name of its clock source. An empty name with
    // csname "foo" looks up "foo"; with both empty it looks up "internal".
    if (empty_or_default(name)) name = empty_or_default(csname) ? gensym("internal") : csname;
    {
        // Held through the creation below, so two threads asking for the same pair cannot both
        // create it.
        std::lock_guard<std::recursive_mutex> g(g_tables);
        auto it = transports().find(name);
        if (it != transports().end()) {
            if (it->second->sched == s) return it->second;
            for (t_itm* t : *it->second->samename)
                if (t->sched == s) return t;
        }
        if (create) return itm_new(name, s, csname);
    }
    return nullptr;
}

KEL_API t_itm* itm_getfromarg(t_object* o, t_symbol* name) {
    init_once();
    t_scheduler* s = scheduler_getglobal();
    t_scheduler* own = scheduler_fromobject(o);
    if (own && own != s) {
        // A scheduler of its own only inside a plug-in.
        t_object* owner = scheduler_getowner(own);
        t_object* iface = nullptr;
        if (owner && object_obex_lookup(owner, gensym("##pluginterface##"), &iface) == 0 && object_valid(iface) &&
            object_attr_getlong(iface, gensym("plugcontext")) == 1)
            s = own;
    }
    t_symbol* csname = nullptr;
    t_object* patcher = nullptr;
    // The patcher can name a default clock source. If it does not, csname stays null and a new
    // transport uses the internal source.
    if (o && object_obex_lookup(o, gensym("#P"), &patcher) == 0 && patcher)
        object_obex_lookupsym(patcher, gensym("##defaultclocksourcename##"), &csname);
    return itm_getnamed(name, s, csname, 1);
}

KEL_API void itm_reference(t_itm* x) {
    if (!x) return;
    std::lock_guard<std::recursive_mutex> g(g_tables);
    ++x->refcount;
}
KEL_API void itm_dereference(t_itm* x) {
    if (!x) return;
    bool last;
    {
        std::lock_guard<std::recursive_mutex> g(g_tables);
        // Only the step from 1 to 0 counts as the last release. The object is freed after this
        // lock is dropped, and the global transport is not freed here at all.
        last = x->refcount-- == 1;
    }
    if (last && x != g_global) object_free(x);
}

KEL_API t_symbol* itm_getname(t_itm* x) { return x ? x->name : nullptr; }
KEL_API t_scheduler* itm_getscheduler(t_itm* x) { return x ? x->sched : nullptr; }

KEL_API t_itm_clocksource* itm_clocksource_getnamed(t_symbol* name, long create) {
    init_once();
    if (!name) return nullptr;
    // Covers lookup and creation together, so a name cannot end up with two sources.
    std::lock_guard<std::recursive_mutex> g(g_tables);
    t_itm_clocksource* cs = find_source(name);
    if (!cs && create) cs = make_source(name, false);
    return cs;
}

KEL_API void itm_getclocksources(long* count, t_symbol*** names) {
    init_once();
    if (!count || !names) return;
    std::lock_guard<std::recursive_mutex> g(g_tables);
    auto& v = sources();
    *count = long(v.size());
    *names = static_cast<t_symbol**>(sysmem_newptrclear(long(std::max<size_t>(v.size(), 1) * sizeof(t_symbol*))));
    for (size_t i = 0; i < v.size() && *names; ++i) (*names)[i] = v[i].first;
}

// Null, empty or "default" selects the internal source, and assigning the current source does
// nothing. The old position is read before the switch because the new source has its own tick
// count; itm_seek is then told of the jump from one to the other.
KEL_API void itm_clocksource_assign(t_itm* x, t_symbol* name) {
    if (!x) return;
    t_itm_clocksource* cs =
        (!name || !name->s_name[0] || name == gensym("default")) ? g_internal : itm_clocksource_getnamed(name, 1);
    if (!cs || cs == x->cs) return;
    Guard g(x);
    double before = itm_getticks(x);
    detach(x);
    x->cs = cs;
    x->csname = name ? name : gensym("");
    attach(x);
    itm_settempo(x, itm_gettempo(x));
    itm_seek(x, before, itm_getticks(x));
    // Needed even after itm_settempo, which returns before updating the rates when the tempo
    // equals the last one set.
    itm_calctempo(x);
}

KEL_API long itm_getstate(t_itm* x) { return x && x->cs ? x->cs->getstate(x->cs, x) : 0; }

KEL_API double itm_getticks(t_itm* x) {
    if (!x) return 0;
    // Inside one of its entries a transport reads the entry's due tick, also when that is 0.
    if (in_entry(x)) return x->curtick;
    // Keeps syncticks, synctime and ticksperms from being read halfway through a tempo change or
    // sync.
    Guard g(x);
    double t = 0;
    x->cs->getticks(x->cs, x, &t);
    return t;
}

KEL_API double itm_gettempo(t_itm* x) {
    double t = 0;
    if (x && x->cs) x->cs->gettempo(x->cs, x, &t);
    return safe_tempo(t);
}

KEL_API double itm_getsr(t_itm* x) {
    double sr = 0;
    if (x && x->cs) x->cs->getsr(x->cs, x, &sr);
    return safe_sr(sr);
}

KEL_API void itm_gettimesignature(t_itm* x, long* num, long* den) {
    long n = 4, d = 4;
    if (x && x->cs) x->cs->gettimesig(x->cs, x, &n, &d);
    if (num) *num = n;
    if (den) *den = d;
}

KEL_API void itm_settimesignature(t_itm* x, long num, long den) { itm_settimesignature_base(x, num, den, -1, -1.0); }

// Passing -1 for both bar and tick puts the origin of bar counting at the current position.
// Otherwise the given tick becomes the start of the given bar: bar 5 at tick 7680 sets otick 7680,
// obar 5, obeat 1 and ounits 0.
KEL_API void itm_settimesignature_base(t_itm* x, long num, long den, long bar, double tick) {
    if (!x) return;
    // A bar of no beats has no length: every bar conversion would divide by it.
    if (num < 1) {
        object_error(&x->ob, "time signature numerator must be at least 1");
        return;
    }
    Guard g(x);
    if (tick == -1.0 && bar == -1) {
        // Runs before num and den are replaced, so the position reached so far is still converted
        // with the old signature.
        itm_settimesigorigin(x, 0, itm_getticks(x));
    } else {
        x->otick = tick;
        x->obar = bar;
        x->obeat = 1;
        x->ounits = 0;
    }
    if (den < 1) den = 1;
    bool changed = num != x->num || den != x->den;
    x->num = num;
    x->den = den;
    if (changed) {
        // Sent after the new values are stored, so a listener that asks the transport reads the
        // new signature. The guard is still held while listeners run.
        object_notify(x, gensym("timesigchanged"), nullptr);
        itm_updatepermtimesignature(x);
        x->tschanged = 1;
    }
}

KEL_API void itm_settimesigorigin(t_itm* x, double oldticks, double newticks) {
    if (!x || newticks < 0 || is_external(x)) return;
    Guard g(x);
    long bar, beat;
    double units;
    // A jump backwards counts bars afresh from tick 0 with the current signature. That conversion
    // is zero-based, hence the added ones.
    if (oldticks > newticks) {
        long num, den;
        itm_gettimesignature(x, &num, &den);
        itm_tickstobarbeatunits_timesig(num, den, &bar, &beat, &units, 0, newticks);
        bar += 1;
        if (x->resetbarcount) {
            beat = 1;
            units = 0;
        } else {
            beat += 1;
        }
    } else {
        itm_tickstobarbeatunits_relative(x, &bar, &beat, &units, newticks);
        if (x->resetbarcount) {
            // With resetbarcount on, the origin must lie on the start of a bar. Bar 3 beat 2
            // becomes bar 4 beat 1, while bar 3 beat 1 with 100 units stays in bar 3 and drops the
            // units.
            if (beat > 1 || units > 240) {
                beat = 1;
                bar += 1;
            }
            units = 0;
        }
    }
    x->otick = newticks;
    x->obar = bar;
    x->obeat = beat;
    x->ounits = units;
}

KEL_API void itm_gettimesigorigin(t_itm* x, double* tick, long* bar, long* beat, double* units) {
    if (!x) return;
    if (tick) *tick = x->otick;
    if (bar) *bar = long(x->obar);
    if (beat) *beat = long(x->obeat);
    if (units) *units = x->ounits;
}

KEL_API double itm_gettime(void) {
    double t = 0;
    clock_getftime(&t);
    return t;
}

// Makes the present moment the new base for counting: later positions are syncticks plus the time
// since synctime.
KEL_API void itm_sync(t_itm* x) {
    if (!x) return;
    Guard g(x);
    x->syncticks = itm_getticks(x);
    x->synctime = now(x);
}

KEL_API void itm_pause(t_itm* x) {
    if (!x || is_external(x)) return;
    {
        Guard g(x);
        // Must come before running is cleared. A stopped internal transport reports syncticks
        // alone, so the ticks since the last sync would be lost.
        itm_sync(x);
        x->running = 0;
        // Only the regular clock stops; permclock is left as it is.
        clock_unset(x->regclock);
    }
    object_notify(x, gensym("stop"), nullptr);
}

KEL_API void itm_resume(t_itm* x) {
    if (!x || is_external(x)) return;
    {
        Guard g(x);
        // Moves synctime to now while the transport still counts as stopped, so the pause is not
        // counted as playing time. Without it, a 2000 ms pause at 0.96 ticks per ms would add 1920
        // ticks.
        itm_sync(x);
        x->running = 1;
        itm_seek(x, x->syncticks, x->syncticks);
    }
    object_notify(x, gensym("start"), nullptr);
}

// Unlike itm_pause and itm_resume this accepts external sources, whose state changes arrive
// through itm_notify. The pointer is only a flag: non-null starts, null stops.
KEL_API void itm_updatestate(t_itm* x, void* state) {
    if (!x) return;
    {
        Guard g(x);
        itm_sync(x);
        if (state) {
            itm_calctempo(x);
            x->running = 1;
            itm_seek(x, x->syncticks, x->syncticks);
        } else {
            x->running = 0;
            clock_unset(x->regclock);
        }
    }
    object_notify(x, gensym(state ? "start" : "stop"), nullptr);
}

// Returns the distance in ticks to the next multiple of interval, and 0 when already on one. At
// tick 1000 with interval 480 the quotient is about 2.08, so the result is 3 * 480 - 1000 = 440.
KEL_API double itm_nextunit(t_itm* x, double interval) {
    if (!x || interval == 0) return 0;
    double t = itm_getticks(x);
    double q = t / interval;
    if (q == std::trunc(q)) return 0;
    return (std::trunc(q) + 1) * interval - t;
}

KEL_API double itm_nextbeat(t_itm* x) {
    long num, den;
    itm_gettimesignature(x, &num, &den);
    return itm_nextunit(x, double(den) * itm_getresolution() / 4.0);
}

KEL_API void itm_settempo(t_itm* x, double tempo) {
    if (!x) return;
    // Through the attribute, so listeners hear "attr_modified".
    object_attr_setfloat(x, gensym("tempo"), tempo);
}

namespace {
// Received as an untyped pointer in itm_notify, so the order and types of the fields must match
// what the sender fills in.
struct TimesigRecord {
    t_atom_long num;
    t_atom_long den;
    double tick;
    t_atom_long bar;
};
// The bits in flags say which parts apply: 1 tempo, 2 state, 4 seek, 8 time signature.
struct MultRecord {
    t_atom_long flags;
    double tempo;
    double oldticks;
    double newticks;
    void* state;
    TimesigRecord* timesig;
};
} // namespace

KEL_API t_kel_err itm_notify(t_itm* x, t_symbol*, t_symbol* msg, void*, void* data) {
    if (!x || !msg) return KEL_ERR_NONE;
    // A thread without a scheduler of its own, or with one chained to the global one, reads as the global scheduler's.
    t_scheduler* cur = scheduler_get();
    // A message arriving on a thread that belongs to some other scheduler is dropped without an
    // error.
    if (cur != x->sched && scheduler_getclkset(cur) != scheduler_getclkset(scheduler_getglobal())) return KEL_ERR_NONE;
    const std::string_view m = msg->s_name;
    // The only message accepted with null data, because null here means stop.
    if (m == "updatestate") {
        itm_updatestate(x, data);
    } else if (m == "tempo" && data) {
        itm_settempo(x, *static_cast<double*>(data));
    } else if (m == "seek" && data) {
        const double* d = static_cast<const double*>(data);
        itm_seek(x, d[0], d[1]);
    } else if (m == "timesigchanged" && data) {
        auto* r = static_cast<TimesigRecord*>(data);
        itm_settimesignature_base(x, long(r->num), long(r->den), long(r->bar), r->tick);
    } else if (m == "notifymult" && data) {
        auto* r = static_cast<MultRecord*>(data);
        // The order is state, tempo, seek, signature. With the signature last, an origin requested
        // at the current position lands where the seek has moved to.
        if (r->flags & 2) itm_updatestate(x, r->state);
        if (r->flags & 1) itm_settempo(x, r->tempo);
        if (r->flags & 4) itm_seek(x, r->oldticks, r->newticks);
        if ((r->flags & 8) && r->timesig)
            itm_settimesignature_base(x, long(r->timesig->num), long(r->timesig->den), long(r->timesig->bar),
                                      r->timesig->tick);
    }
    return KEL_ERR_NONE;
}

KEL_API void itm_syncproc(t_itm_hostsync* h) {
    if (!h || !h->owner) return;
    t_itm* x = h->owner;
    h->flags = 0;
    h->zero16 = 0;
    h->zero8 = 0;
    h->state = itm_getstate(x);
    long num, den;
    itm_gettimesignature(x, &num, &den);
    h->num = num;
    h->den = den;
    // Length of one beat in quarter notes: a denominator of 8 gives 0.5. A zero from the source is
    // treated as 1 to avoid dividing by it.
    h->beatlength = float(4.0 / double(den ? den : 1));
    double ticks = itm_getticks(x), R = itm_getresolution();
    long bar, beat;
    double units;
    itm_tickstobarbeatunits_relative(x, &bar, &beat, &units, ticks);
    // Positions in the record are in quarter notes: tick 1200 at resolution 480 becomes 2.5.
    h->ppqpos = ticks / R;
    h->bar = bar;
    h->beat = beat;
    h->units = units / R;
    h->flags |= 0x1e;
    double tempo = itm_gettempo(x);
    // itm_gettempo returns only positive values, so the division is defined. At 44100 Hz and 120
    // bpm the result is 22050 samples.
    h->sampsperquarter = itm_getsr(x) * 60.0 / tempo;
    h->tempo = tempo;
}

// The pointer leads into the transport itself, so it is valid only as long as the transport lives.
// The values are those of the last itm_syncproc call.
KEL_API t_itm_hostsync* itm_gethostsync(t_itm* x) { return x ? &x->hostsync : nullptr; }
