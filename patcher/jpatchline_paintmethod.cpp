// Which painter a patch cord uses: a registry from message types to paint functions, the
// cord's choice from its outlet's type (or its "defpaintmethod"), its paint colour, and the
// probe phase of signal cords. The painters themselves draw with the toolkit.
#include "patcher/kel_patcher_hooks.h"
#include "patcher/patcher_impl.h"
#include "sched/kel_systhread.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>
#include <unordered_map>

using namespace kelpatch;

namespace {

// The record is stored by value, so registering a type again replaces its painter, numbers and
// kind together.
struct PaintRecord {
    t_jpatchline_paintfn fn;
    double a, b;
    long kind;   // 1 signal, 2 multichannel signal: the built-in painters of those types
};

// Keys are symbol pointers, which stand for names because gensym gives one pointer per name. The
// map is built on the first call, so it exists however early a painter registers.
std::unordered_map<t_symbol*, PaintRecord>& registry() {
    static std::unordered_map<t_symbol*, PaintRecord> r;
    return r;
}

struct CordPaint {
    t_symbol* type = nullptr;        // the registry entry it paints with; null: plain
    // Consulted only when the cord has no outlet or the outlet gives no type.
    t_symbol* defpaintmethod = nullptr;
    // Runs from 0 to 31; 0 means the painter uses its plain, unshifted dash pattern.
    long phase = 0;
    char probing = 0;
    char pulsate = 0;
    t_atom_long eventserial = 0;   // the outlet's last message when plugged in: older ones are not shown
};
// Operator [] creates an entry with the defaults above at the first touch. The key is the cord's
// address, so jpatchline_paint_forget has to erase the entry before another cord can take the same
// address. No lock covers this map, and setdata_m keeps out of it on other threads.
std::unordered_map<t_jpatchline*, CordPaint>& states() {
    static std::unordered_map<t_jpatchline*, CordPaint> s;
    return s;
}

// The queue element of each probed cord, which tells the views of a message that came on
// another thread; those threads reach it under this lock only.
std::mutex& eventq_lock() {
    static std::mutex m;
    return m;
}
std::unordered_map<t_jpatchline*, t_qelem*>& eventqs() {
    static std::unordered_map<t_jpatchline*, t_qelem*> q;
    return q;
}

void (*s_painter)(t_jpatchline*, t_object*, long, long) = nullptr;

// Kel's own cord colours until the patcher defaults carry them.
const t_jrgba kSignal{0.33, 0.52, 0.28, 1.0};
const t_jrgba kMatrix{0.28, 0.44, 0.68, 1.0};
const t_jrgba kMultichannel{0.22, 0.58, 0.50, 1.0};

} // namespace

// Kind 0 means that cords of this type do not count as signal cords, whatever the type is called.
KEL_API void jpatchline_addpaintmethod(t_symbol* type, t_jpatchline_paintfn fn, double a, double b) {
    if (!type || !fn) return;
    registry()[type] = PaintRecord{fn, a, b, 0};
}

KEL_API void jpatchline_addbuiltinpaintmethod(t_symbol* type, t_jpatchline_paintfn fn, long kind) {
    if (!type || !fn) return;
    registry()[type] = PaintRecord{fn, 3.0, 3.0, kind};
}

// The outlet's type wins over defpaintmethod. A type that the outlet does give but nobody
// registered makes the cord plain: with an outlet type "foo" and defpaintmethod "signal", the cord
// is not painted as a signal.
KEL_API void jpatchline_initpaintmethod(t_jpatchline* l) {
    if (!l) return;
    CordPaint& s = states()[l];
    t_symbol* type = nullptr;
    if (l->outlet) type = outlet_gets2(l->outlet, nullptr, nullptr);
    if (!type) type = s.defpaintmethod;
    // Only registered types are stored, so the later registry()[type] look-ups find a real record
    // and never insert an empty one.
    s.type = type && registry().count(type) ? type : nullptr;
}

// The type is worked out again on each call, so a painter registered later, or an outlet that
// changed its type, takes effect at the next paint.
KEL_API t_jpatchline_paintfn jpatchline_getpaintmethod(t_jpatchline* l) {
    if (!l) return nullptr;
    jpatchline_initpaintmethod(l);
    t_symbol* t = states()[l].type;
    return t ? registry()[t].fn : nullptr;
}

KEL_API void jpatchline_setdefpaintmethod(t_jpatchline* l, t_symbol* type) {
    if (!l) return;
    states()[l].defpaintmethod = type;
    jpatchline_initpaintmethod(l);
    jpatchline_notifychanged(l);
}

// The cord must not be null: the refresh would return early, but the look-up below would still
// create an entry for it. The callers test it first.
static long paint_kind(t_jpatchline* l) {
    jpatchline_initpaintmethod(l);
    t_symbol* t = states()[l].type;
    return t ? registry()[t].kind : 0;
}

KEL_API long jpatchline_issignaltype(t_jpatchline* l) { return l && paint_kind(l) != 0 ? 1 : 0; }
KEL_API long jpatchline_ismultichannelsignal(t_jpatchline* l) { return l && paint_kind(l) == 2 ? 1 : 0; }

// The patcher's default cord colours by name; 0 when it has one.
KEL_API t_kel_err jpatcher_getdefaultcolor(t_jpatcher* p, t_symbol* name, t_jrgba* c) {
    // Sources are tried in order: the colour given to this patcher, the named default of the
    // patcher class, then the constants at the end. On -1 the caller's colour is left as it was,
    // so it can hold a fallback.
    if (!c || !name) return -1;
    const t_jrgba* given = p ? kelpatch::jpatcher_givencordcolour(p, name) : nullptr;
    if (given) {
        *c = *given;
        return 0;
    }
    // The patcher's named default for the colour, when the patcher class has one (one
    // look-up on every paint otherwise).
    static t_symbol* const jpatcher = gensym("jpatcher");
    const t_patcher_hooks* h = patcher_hooks();
    if (p && h->defaults_has_named && h->defaults_value && h->defaults_has_named(jpatcher, name)) {
        long dc = 0;
        t_atom* dv = nullptr;
        char mustfree = 0;
        // A default counts only with exactly four atoms: red, green, blue and alpha. With three,
        // the search goes on to the constants.
        bool found = h->defaults_value((t_object*)p, name, &dc, &dv, &mustfree) == 0 && dc == 4;
        if (found) *c = t_jrgba{atom_getfloat(dv), atom_getfloat(dv + 1), atom_getfloat(dv + 2), atom_getfloat(dv + 3)};
        // The atoms are freed after the colour is copied out of them, and also when their count
        // was wrong.
        if (mustfree && dv) sysmem_freeptr(dv);
        if (found) return 0;
    }
    if (name == gensym("default_sigplcolor")) *c = kSignal;
    else if (name == gensym("default_matrixplcolor")) *c = kMatrix;
    else if (name == gensym("default_multichannelplcolor")) *c = kMultichannel;
    else if (name == gensym("default_plcolor") || name == gensym("patchlinecolor")) *c = t_jrgba{0.2, 0.2, 0.2, 1.0};
    else return -1;
    return 0;
}

KEL_API void jpatchline_get_paintcolor(t_jpatchline* l, t_jrgba* c) {
    if (!l || !c) return;
    if (l->owncolor) {
        *c = cord_more_read(l).color;
        return;
    }
    // Matrix and texture cords have kind 0 and get "patchlinecolor" here; their painters look up
    // their own colour instead.
    long kind = paint_kind(l);
    const char* name = kind == 2 ? "default_multichannelplcolor" : kind == 1 ? "default_sigplcolor" : "patchlinecolor";
    if (jpatcher_getdefaultcolor(l->patcher, gensym(name), c) != 0) *c = cord_more_read(l).color;
}

// The probe phase marches while a signal cord shows its value.
KEL_API long jpatchline_showprobe(t_jpatchline* l, long value) {
    if (!l || !jpatchline_issignaltype(l)) return 0;
    CordPaint& s = states()[l];
    if (value) {
        // After 31 comes 0, a cycle of 32 steps. The signal painter takes the phase modulo 16:
        // phase 4 gives a first dash of 2 and a last one of 6, phase 5 gives 2.5 and 5.5, so the
        // pattern shifts by half a unit per step.
        s.phase = s.phase >= 31 ? 0 : s.phase + 1;
        return 1;
    }
    return s.phase == 0 ? 1 : 0;
}

KEL_API long jpatchline_exitprobe(t_jpatchline* l) {
    if (!l) return 0;
    // Phase 0 brings back the plain dash pattern, and the answer 1 reaches exitprobe_m's caller as
    // the redraw flag.
    states()[l].phase = 0;
    return 1;
}

KEL_API long jpatchline_get_probephase(t_jpatchline* l) {
    // Uses find rather than [], so asking about a cord without state adds no entry.
    auto it = l ? states().find(l) : states().end();
    return it == states().end() ? 0 : it->second.phase;
}

KEL_API void jpatchline_setpainter(void (*fn)(t_jpatchline*, t_object*, long, long)) { s_painter = fn; }

// ---- probes ----

namespace {

// The first declared type of the outlet chain whose object has a method "TYPE_NAME".
method probe_method(t_jpatchline* l, const char* name, t_object** owner, long* ordinal) {
    if (!l || !l->box1 || !l->box1->object || !l->outlet) return nullptr;
    // The search ends at the first missing type; the bound of 256 stops it on a chain that never
    // ends.
    for (long n = 0; n < 256; n++) {
        t_object* o = nullptr;
        long ord = 0;
        t_symbol* type = outlet_gets2_nth(l->outlet, n, &o, nullptr, &ord, 0);
        if (!type) return nullptr;
        char buf[512];
        // For type "signal" and name "probevalue" the method looked for is "signal_probevalue".
        std::snprintf(buf, sizeof buf, "%s_%s", type->s_name, name);
        // Owner and ordinal are written only on a hit, so callers initialise both and test the
        // returned method before using them.
        if (method m = o ? my_object_getmethod(o, gensym(buf)) : nullptr) {
            *owner = o;
            *ordinal = ord;
            return m;
        }
    }
    return nullptr;
}

} // namespace

KEL_API void* jpatchline_probemessage(t_jpatchline* l, const char* name) {
    t_object* o = nullptr;
    long ord = 0;
    method m = probe_method(l, name, &o, &ord);
    return m ? ((void* (*)(t_object*, long))m)(o, ord) : nullptr;
}

KEL_API void* jpatchline_startprobe(t_jpatchline* l) {
    if (!l) return nullptr;
    // The flag is set even if no object has a "startprobe" method; it records the request, not its
    // success.
    states()[l].probing = 1;
    return jpatchline_probemessage(l, "startprobe");
}

KEL_API void* jpatchline_endprobe(t_jpatchline* l) {
    // An end without a start sends nothing, and neither does a second end in a row.
    if (!l || !states()[l].probing) return nullptr;
    states()[l].probing = 0;
    return jpatchline_probemessage(l, "endprobe");
}

KEL_API void jpatchline_getprobevalue(t_jpatchline* l, long* count, t_atom** atoms) {
    if (!count || !atoms) return;
    *count = 0;
    t_object* o = nullptr;
    long ord = 0;
    method m = probe_method(l, "probevalue", &o, &ord);
    if (!m) return;
    long err = 0;
    ((void* (*)(t_object*, long, long, long*, long*, t_atom**))m)(o, -1, ord, &err, count, atoms);
    // A method that reports an error may already have written a count, so it is cleared and the
    // caller sees no atoms.
    if (err) *count = 0;
}

KEL_API long jpatchline_get_channels(t_jpatchline* l) {
    long channels = 1;
    t_object* o = nullptr;
    long ord = 0;
    if (method m = probe_method(l, "probechannels", &o, &ord)) {
        ((void* (*)(t_object*, long, long*))m)(o, ord, &channels);
        // Zero means that the probe gave no number, so the object is asked for its
        // "multichanneloutputs" instead. If that answers 4 the result is 4; if it is missing or
        // answers 0, the result is 1.
        if (channels == 0 && o) {
            static t_symbol* const multichanneloutputs = gensym("multichanneloutputs");
            if (method mc = zgetfn(o, multichanneloutputs)) channels = (long)(intptr_t)((void* (*)(t_object*, long))mc)(o, ord);
            if (channels == 0) channels = 1;
        }
    }
    return channels;
}

namespace kelpatch {

// Remembers where the outlet's messages stood when the cord was connected. Plugged in at serial 7,
// the cord ignores message 7 in eventprobe_getdata_m and shows 8.
void jpatchline_eventprobe_plugged(t_jpatchline* l) {
    t_atom_long serial = 0;
    if (l && l->outlet) outlet_cache_getdata(l->outlet, nullptr, nullptr, nullptr, &serial);
    if (!l) return;
    // Most cords plug into outlets that never cached a message: they keep no state for it.
    if (serial == 0) {
        auto it = states().find(l);
        // An existing entry may still hold the serial of an earlier outlet, which would hide the
        // new outlet's first messages.
        if (it != states().end()) it->second.eventserial = 0;
        return;
    }
    states()[l].eventserial = serial;
}

void jpatchline_eventprobe_stop(t_jpatchline* l) {
    // The probe is cleared only if it is this cord, so that of another cord on the same outlet
    // stays.
    if (l && l->outlet && outlet_cache_getprobe(l->outlet) == (t_object*)l) outlet_cache_setprobe(l->outlet, nullptr);
}

void jpatchline_paint_forget(t_jpatchline* l) {
    // The order matters: first the outlet lets go of the cord, then the queue element leaves the
    // map under the lock. After that no other thread can reach the element, and it can be freed
    // outside the lock. The state goes last.
    jpatchline_eventprobe_stop(l);
    t_qelem* q = nullptr;
    {
        std::lock_guard<std::mutex> g(eventq_lock());
        auto it = eventqs().find(l);
        if (it != eventqs().end()) q = it->second, eventqs().erase(it);
    }
    if (q) qelem_free(q);
    states().erase(l);
}

void* jpatchline_paint_method(t_jpatchline* l, t_object* view, long selected, long mouseover) {
    // Until jpatchline_setpainter has been called, "paint" draws nothing.
    if (s_painter) s_painter(l, view, selected, mouseover);
    return nullptr;
}

t_kel_err paintcolor_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    t_jrgba c{0, 0, 0, 1};
    jpatchline_get_paintcolor((t_jpatchline*)x, &c);
    return attr_put_doubles(ac, av, {c.red, c.green, c.blue, c.alpha});
}
t_kel_err channels_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    return attr_put_long(ac, av, jpatchline_get_channels((t_jpatchline*)x));
}
t_kel_err defpaintmethod_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    t_symbol* s = states()[(t_jpatchline*)x].defpaintmethod;
    // The attribute shows an unset method as the empty symbol, never as a null pointer.
    return attr_put_sym(ac, av, s ? s : names().empty);
}
t_kel_err defpaintmethod_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (ac < 1 || !av || av[0].a_type != A_SYM) return KEL_ERR_GENERIC;
    jpatchline_setdefpaintmethod((t_jpatchline*)x, av[0].a_w.w_sym);
    return KEL_ERR_NONE;
}
// Setter of the attributes that are computed on reading; it refuses every value.
t_kel_err readonly_set(t_object*, t_attr*, long, t_atom*) { return KEL_ERR_GENERIC; }
void* pulsate_m(t_jpatchline* l, long on) {
    states()[l].pulsate = on ? 1 : 0;
    if (l->patcher) jpatcher_linenotify(l->patcher, l, gensym("pulsate"));
    return nullptr;
}
void* showprobe_m(t_jpatchline* l, long value, long* redraw) {
    long r = jpatchline_showprobe(l, value);
    // The answer goes out through the pointer, which may be null; the method's own return value
    // carries nothing.
    if (redraw) *redraw = r;
    return nullptr;
}
void* exitprobe_m(t_jpatchline* l, long* redraw) {
    long r = jpatchline_exitprobe(l);
    if (redraw) *redraw = r;
    return nullptr;
}
void* startprobe_m(t_jpatchline* l, void** result) {
    void* r = jpatchline_startprobe(l);
    if (result) *result = r;
    return nullptr;
}
void* getprobevalue_m(t_jpatchline* l, void*, long* count, t_atom** atoms) {
    jpatchline_getprobevalue(l, count, atoms);
    return nullptr;
}

void eventprobe_gotmessage(t_jpatchline* l) {
    static t_symbol* const gotmessage = gensym("watchpoint_gotmessage");
    if (l->patcher) jpatcher_linenotify(l->patcher, l, gotmessage);
}
void* eventprobe_start_m(t_jpatchline* l) {
    if (!l->outlet) return nullptr;
    {
        std::lock_guard<std::mutex> g(eventq_lock());
        t_qelem*& q = eventqs()[l];
        // A repeated start reuses the element. It is made before the outlet learns of the probe,
        // because setdata_m on another thread can only signal through an element that exists.
        if (!q) q = qelem_new(l, (method)eventprobe_gotmessage);
    }
    outlet_cache_setprobe(l->outlet, (t_object*)l);
    return nullptr;
}
void* eventprobe_stop_m(t_jpatchline* l) {
    // The queue element stays in the map for the next start; jpatchline_paint_forget frees it.
    jpatchline_eventprobe_stop(l);
    return nullptr;
}
// The values are not kept here: the outlet's cache holds them.
void* setdata_m(t_jpatchline* l, t_symbol*, long, t_atom*) {
    if (systhread_ismainthread()) eventprobe_gotmessage(l);
    else {
        // The lock is held across both the look-up and qelem_set, so the element cannot be freed
        // between them.
        std::lock_guard<std::mutex> g(eventq_lock());
        auto it = eventqs().find(l);
        if (it != eventqs().end()) qelem_set(it->second);
    }
    return nullptr;
}
// At most *count atoms into atoms; answers 1 when the message had more. A message the
// outlet sent before the cord was plugged in is none of the cord's.
void* eventprobe_getdata_m(t_jpatchline* l, t_symbol** sel, long* count, t_atom* atoms) {
    if (!sel || !count) return nullptr;
    long room = atoms ? std::max(*count, 0L) : 0;
    *sel = nullptr;
    *count = 0;
    if (!l->outlet) return nullptr;
    t_symbol* s = nullptr;
    t_atom_long serial = 0;
    // One slot more than the caller has room for reveals a longer message: with room for 4, five
    // atoms are requested, and if five come back, four are copied and the answer is 1. The extra
    // slot also keeps the buffer from being empty.
    std::vector<t_atom> buf((size_t)room + 1);
    t_atom* p = buf.data();
    long n = room + 1;
    outlet_cache_getdata(l->outlet, &s, &n, &p, &serial);
    auto it = states().find(l);
    // A cord without state compares against 0, so any message with a positive serial passes.
    if (!s || serial <= (it == states().end() ? 0 : it->second.eventserial)) return nullptr;
    *sel = s;
    *count = std::min(n, room);
    // With null atoms the room was 0, so the count is 0 and nothing is written.
    std::copy(buf.begin(), buf.begin() + *count, atoms);
    return (void*)(intptr_t)(n > room ? 1 : 0);
}

// The cast drops the function's signature, so the compiler no longer checks it against the
// callers. Whoever changes a method's parameters must change its callers too.
#define PAINT_FN(fn) ((method)(void (*)(void))(fn))

void jpatchline_addpainting(t_class* c) {
    class_addmethod(c, PAINT_FN(jpatchline_paint_method), "paint", A_CANT, 0);
    class_addmethod(c, PAINT_FN(pulsate_m), "pulsate", A_LONG, 0);
    class_addmethod(c, PAINT_FN(showprobe_m), "showprobe", A_CANT, 0);
    class_addmethod(c, PAINT_FN(exitprobe_m), "exitprobe", A_CANT, 0);
    class_addmethod(c, PAINT_FN(startprobe_m), "startprobe", A_CANT, 0);
    // Registered without a wrapper, since it already returns a pointer and takes only the cord.
    class_addmethod(c, PAINT_FN(jpatchline_endprobe), "endprobe", A_CANT, 0);
    class_addmethod(c, PAINT_FN(getprobevalue_m), "getprobevalue", A_CANT, 0);
    class_addmethod(c, PAINT_FN(eventprobe_start_m), "eventprobe_start", A_CANT, 0);
    class_addmethod(c, PAINT_FN(eventprobe_stop_m), "eventprobe_stop", A_CANT, 0);
    class_addmethod(c, PAINT_FN(setdata_m), "setdata", A_CANT, 0);
    class_addmethod(c, PAINT_FN(eventprobe_getdata_m), "eventprobe_getdata", A_CANT, 0);
    class_addattr(c, attribute_new("paintcolor", gensym("float64"), ATTR_FLAG_READONLY, PAINT_FN(paintcolor_get),
                                   PAINT_FN(readonly_set)));
    class_addattr(c, attribute_new("channels", gensym("long"), ATTR_FLAG_READONLY, PAINT_FN(channels_get),
                                   PAINT_FN(readonly_set)));
    class_addattr(c, attribute_new("defpaintmethod", gensym("symbol"), 0, PAINT_FN(defpaintmethod_get),
                                   PAINT_FN(defpaintmethod_set)));
}

} // namespace kelpatch

char jpatchline_get_pulsate(t_jpatchline* l) {
    auto it = l ? states().find(l) : states().end();
    return it != states().end() ? it->second.pulsate : 0;
}
