// "setclock": a named time source with its own list of clocks, ordered by due time.
// Clocks join its list through their own link field, so clock_unset removes them
// from it as from any scheduler list.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kernel/kel.h"
#include "kernel/kel_legacy.h"
#include "objects/kel_setclock.h"
#include "sched/sched_internal.h"

namespace {

// Pass and add move when a message arrives. Ext, interp, mul and smpte are also driven by the
// object's own clock.
enum Mode { M_NONE = 0, M_PASS = 1, M_ADD = 2, M_EXT = 4, M_INTERP = 5, M_MUL = 6, M_SMPTE = 7 };

struct t_setclock {
    t_object ob;
    // Fires setclock_tick. Null until setclock_setup makes this object the holder of its name.
    t_clock* own;
    // Clocks waiting on this time source, earliest due first; they belong to whoever made them.
    t_clock* list;
    t_symbol* name;
    long mode;
    double time;
    double prev_real;
    double factor;
    // Delay between two ticks of the own clock, 5 by default and kept within 0.001 to 50000 by
    // setclock_ft1.
    double interval;
    // Advance per tick: in time units for mul, in 1/1024 units for interp.
    double incr;
    // In interp mode, the running time multiplied by 1024.
    double accum;
    // In interp mode, the length of the current segment, which starts at base.
    double period;
    double base;
    // The setclock whose time drives the own clock; null means the scheduler.
    t_setclock* source;
    t_setclock* next;
    // Null in the object that holds the name. Otherwise the holder, to which the work is
    // forwarded.
    t_setclock* owner;
    // Kept as a symbol because a forwarding object may inherit the name later and must then set up
    // its own mode.
    t_symbol* modesym;
    void* outlet;
};

t_class* s_setclock_class = nullptr;
void c_setclock();

// The s_thing of this symbol heads the linked list of setclock objects, joined through next.
t_symbol* all_sym() {
    static t_symbol* const s = gensym("_clox");
    return s;
}
t_setclock* all_head() { return static_cast<t_setclock*>(all_sym()->s_thing); }

// object_valid comes before object_class because the pointer often comes from a symbol and may be
// bound to something else.
bool is_setclock(void* o) { return o && s_setclock_class && object_valid(o) && object_class(o) == s_setclock_class; }
bool self_running(long m) { return m == M_EXT || m == M_INTERP || m == M_MUL || m == M_SMPTE; }
double sched_time() {
    double t = 0;
    clock_getftime(&t);
    return t;
}
// One step is enough: setclock_new links to the final holder and setclock_unshadow redirects the
// rest, so an owner has no owner itself.
t_setclock* target(t_setclock* x) { return x->owner ? x->owner : x; }

void start_own(t_setclock* x, double delay) {
    if (x->own) setclock_fdelay(x->source ? &x->source->ob : nullptr, x->own, delay);
}

// Runs every clock due up to upto, each seeing its own due time as the current time.
void setclock_dequeue(t_setclock* x, double upto) {
    // The head is read again on each turn, since a clock that runs may add others. If one due at
    // 100 sets itself again by 10 and upto is 125, it runs at 100, 110 and 120, then waits for
    // 130.
    while (x->list && x->list->c_due <= upto) {
        t_clock* c = x->list;
        x->time = c->c_due;
        // The clock is fully unlinked before it runs, so its function can schedule it again.
        // Nothing touches c after the call.
        x->list = c->c_next;
        c->c_next = nullptr;
        c->c_list.store(nullptr, std::memory_order_release);
        kelsched::clock_execute(c);
    }
    x->time = upto;
}

// The current time from the value read for the mode.
void setclock_update(t_setclock* x, double read) {
    switch (x->mode) {
        // setclock_fgettime returns the stored time in this mode, so a tick keeps the value that
        // setclock_float or setclock_set put there.
        case M_PASS: x->time = read; break;
        case M_EXT: case M_SMPTE:
            if (std::fabs(read - x->time) > 500) {
                // The clocks keep their distance to the current time across the jump.
                double diff = read - x->time;
                // One amount is added throughout, so the order holds. With the time at 1000 and a
                // read of 3000, a clock due at 1010 moves to 3010 and is still 10 away.
                for (t_clock* c = x->list; c; c = c->c_next) c->c_due += diff;
            }
            x->time = read;
            break;
        case M_INTERP:
            x->accum += x->incr;
            // Held one unit short of the segment's end, so the time waits there for the next
            // value: base 1000 and period 500 stop it at 1499.
            x->time = std::min(x->accum / 1024.0, x->base + x->period - 1);
            break;
        case M_MUL:
            x->time += x->incr;
            x->prev_real = read;
            break;
        // Add mode ends here; its callers have already moved the time.
        default: break;
    }
}

// Called by the own clock and directly after a new value. The time is brought up to date, the due
// clocks run, and the next tick is set last.
void setclock_tick(t_setclock* x) {
    setclock_update(x, setclock_fgettime(&x->ob));
    setclock_dequeue(x, x->time);
    if (self_running(x->mode)) start_own(x, x->interval);
}

// Null or empty means pass, and an unknown word gives -1. Matching is exact, including case.
long setclock_symtomode(t_symbol* s) {
    const char* n = s ? s->s_name : "";
    if (!*n || !strcmp(n, "pass")) return M_PASS;
    if (!strcmp(n, "add")) return M_ADD;
    if (!strcmp(n, "ext")) return M_EXT;
    if (!strcmp(n, "interp")) return M_INTERP;
    if (!strcmp(n, "mul")) return M_MUL;
    if (!strcmp(n, "smpte")) return M_SMPTE;
    return -1;
}

// Makes x the holder of its name, either at creation or when the former holder is freed. The own
// clock is kept if there already.
void setclock_setup(t_setclock* x) {
    x->owner = nullptr;
    if (!x->own) x->own = clock_new(x, (method)setclock_tick);
    x->name->s_thing = x;
    long m = setclock_symtomode(x->modesym);
    if (m < 0) {
        object_error(&x->ob, "setclock: no mode %s", x->modesym->s_name);
        // The object still holds the name, but setclock_float and setclock_set then do nothing.
        m = M_NONE;
    }
    x->mode = m;
    // These modes start ticking at once. Interp is not started here: its first number does that.
    if (m == M_EXT || m == M_SMPTE) {
        x->time = x->prev_real = 0;
        start_own(x, 0);
    } else if (m == M_MUL) {
        x->time = x->prev_real = sched_time();
        if (x->factor == 0) x->factor = 1;
        // A larger factor runs slower: interval 5 and factor 2 advance the time by 2.5 per tick,
        // half speed.
        x->incr = x->interval / x->factor;
        x->accum = 0;
        start_own(x, 0);
    }
}

void setclock_float(t_setclock* x, double v) {
    x = target(x);
    switch (x->mode) {
        case M_PASS:
            x->time = v;
            setclock_tick(x);
            break;
        case M_ADD:
            x->time += v;
            setclock_tick(x);
            break;
        case M_MUL:
            // Zero would be a division by zero, so it leaves the factor alone and just restarts
            // the tick.
            if (v != 0) {
                x->factor = v;
                x->incr = x->interval / v;
                x->accum = 0;
            }
            start_own(x, 0);
            break;
        case M_INTERP: {
            // The number is the length of the next segment, not a time. First the old segment is
            // finished: clocks due up to its last unit run, then the time steps to base + period,
            // where the new one begins.
            double upto = x->base + x->period - 1;
            setclock_dequeue(x, upto);
            x->time = upto + 1;
            x->period = v;
            double r = sched_time();
            double d = r - x->prev_real;
            // Two values at the same scheduler time would otherwise divide by zero below.
            if (d <= 0) d = 1;
            // The gap since the last value predicts the next one. For v 500, interval 5 and a gap
            // of 1000, incr is 2560, or 2.5 units a tick; 200 ticks then cover the 500 units.
            x->incr = v * x->interval * 1024.0 / d;
            x->accum = 1024.0 * x->time;
            x->prev_real = r;
            x->base = x->time;
            start_own(x, 0);
            break;
        }
        default: break;
    }
}
void setclock_int(t_setclock* x, t_atom_long n) { setclock_float(x, (double)n); }

void setclock_set(t_setclock* x, double v) {
    x = target(x);
    if (x->mode == M_NONE) return;
    // Here v is the new time itself, and the tick below runs the clocks this makes due.
    if (x->mode == M_PASS || x->mode == M_ADD) x->time = v;
    else x->time += v;
    setclock_tick(x);
}

void setclock_ft1(t_setclock* x, double v) {
    x = target(x);
    // A tick already pending keeps its old delay; the new interval counts from the next start. In
    // mul mode incr is recomputed with it, so the speed stays the same.
    x->interval = v < 0.001 ? 0.001 : v > 50000 ? 50000 : v;
    if (x->mode == M_MUL) {
        if (x->factor == 0) x->factor = 1;
        x->incr = x->interval / x->factor;
        x->accum = 0;
    }
}

void setclock_bang(t_setclock* x) {
    t_setclock* t = target(x);
    // The time comes from the holder of the name, but it leaves by the outlet of the object that
    // got the bang.
    if (t->mode != M_NONE) outlet_float(x->outlet, t->time);
}

void setclock_clock(t_setclock* x, t_symbol* s) {
    if (x->owner || x->mode == M_NONE) return;
    t_setclock* src = nullptr;
    if (s && s->s_name[0]) {
        if (!is_setclock(s->s_thing)) {
            object_error(&x->ob, "%s not a setclock", s->s_name);
            return;
        }
        src = static_cast<t_setclock*>(s->s_thing);
        if (src == x) {
            // Its own time cannot drive its own clock.
            object_error(&x->ob, "%s not a setclock", s->s_name);
            return;
        }
    }
    x->source = src;
    if (self_running(x->mode) && x->own) {
        // The clock may be waiting in the former source's list, so it is taken out before it joins
        // the new one.
        clock_unset(x->own);
        if (src) setclock_fdelay(&src->ob, x->own, 0);
    }
}

void setclock_reset(t_setclock* x, double v) {
    x = target(x);
    if (x->mode != M_INTERP) return;
    x->accum = x->base = x->time = x->prev_real = v;
}

void setclock_print(t_setclock* x) {
    x = target(x);
    post("setclock %s at %.4f:", x->name->s_name, x->time);
    long i = 0;
    for (t_clock* c = x->list; c; c = c->c_next, ++i) {
        // c_arg is tested for being a valid object before its class name is asked for.
        t_symbol* cls = c->c_arg && object_valid(c->c_arg) ? object_classname(c->c_arg) : nullptr;
        post(" %ld time %.4f fun %lx owner %s", i, c->c_due, (unsigned long)(uintptr_t)c->c_fn,
             cls ? cls->s_name : "");
    }
}

void setclock_assist(t_setclock*, void*, long io, long index, char* s) {
    if (io == 2) snprintf(s, 256, " Current Time of Clock (bang Message)");
    else snprintf(s, 256, index == 0 ? " Time Values or Adjustments" : " Time Update Interval");
}

void unlink_all(t_setclock* x) {
    // Walks the links rather than the objects, so the head in s_thing needs no special case. An
    // object not in the list changes nothing.
    for (t_setclock** p = reinterpret_cast<t_setclock**>(&all_sym()->s_thing); *p; p = &(*p)->next)
        if (*p == x) {
            *p = x->next;
            break;
        }
    x->next = nullptr;
}

// The name passes to the first other object of it; the rest forward to that one.
void setclock_unshadow(t_setclock* x) {
    // Noted first, because setclock_setup below rebinds the name. x also leaves the list before
    // the loops, so it cannot be its own heir.
    bool owned = x->name && x->name->s_thing == x;
    unlink_all(x);
    if (!owned) return;
    t_setclock* heir = nullptr;
    for (t_setclock* s = all_head(); s; s = s->next)
        if (s->owner == x) {
            if (!heir) {
                heir = s;
                // Clears the heir's owner and binds the name to it. New objects go to the head of
                // the list, so the heir is the most recently listed one.
                setclock_setup(s);
            } else {
                s->owner = heir;
            }
        }
    if (!heir) x->name->s_thing = nullptr;
    // Clocks sourced from this object fall back to the scheduler.
    for (t_setclock* s = all_head(); s; s = s->next)
        if (s->source == x) s->source = nullptr;
}

void setclock_free(t_setclock* x) {
    // The waiting clocks are detached, not freed. With c_list null, a later clock_unset by their
    // owners does not reach into this object's memory.
    while (x->list) {
        t_clock* c = x->list;
        x->list = c->c_next;
        c->c_next = nullptr;
        c->c_list.store(nullptr, std::memory_order_release);
    }
    if (x->own) {
        clock_unset(x->own);
        clock_free(x->own);
        x->own = nullptr;
    }
    setclock_unshadow(x);
}

void setclock_m_fdelay(t_setclock* x, t_clock* c, double d) { setclock_fdelay(&x->ob, c, d); }
void setclock_m_delay(t_setclock* x, t_clock* c, long d) { setclock_delay(&x->ob, c, d); }
void setclock_m_unset(t_setclock* x, t_clock* c) { setclock_unset(&x->ob, c); }

} // namespace

void* setclock_new(t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || av[0].a_type != A_SYM || !av[0].a_w.w_sym) {
        object_error(static_cast<t_object*>(gensym("#B")->s_thing), "setclock: bad arguments");
        return nullptr;
    }
    auto* x = static_cast<t_setclock*>(box_obj_new(&s_setclock_class, (method)c_setclock));
    if (!x) return nullptr;
    x->name = av[0].a_w.w_sym;
    x->modesym = ac > 1 && av[1].a_type == A_SYM ? av[1].a_w.w_sym : gensym("");
    x->factor = ac >= 3 ? atom_getfloat(av + 2) : 1.0;
    if (x->factor == 0) x->factor = 1;
    x->interval = 5;
    floatin(x, 1);
    x->outlet = outlet_new(x, nullptr);
    // Three cases: a setclock holds the name and this object forwards to it; something else holds
    // it and this object stays idle; or the name is free and is taken.
    void* held = x->name->s_thing;
    if (is_setclock(held)) {
        t_setclock* h = static_cast<t_setclock*>(held);
        x->owner = h->owner ? h->owner : h;
    } else if (held) {
        object_error(&x->ob, "%s in use", x->name->s_name);
        return x;   // idle and not listed
    } else {
        setclock_setup(x);
    }
    x->next = all_head();
    all_sym()->s_thing = x;
    return x;
}

void setclock_fdelay(t_object* ob, t_clock* c, double delay) {
    if (!c) return;
    if (!ob) {
        clock_fdelay(c, delay);
        return;
    }
    if (!is_setclock(ob)) return;
    t_setclock* x = target(reinterpret_cast<t_setclock*>(ob));
    // A clock waits in one list at a time, so setting it again moves it.
    if (c->c_list.load(std::memory_order_acquire)) clock_unset(c);
    double due = x->time + delay;
    // Goes past clocks with the same due time, so equal ones run in the order they were set: a new
    // 20 among 10, 20, 20, 30 lands just before 30.
    t_clock** p = &x->list;
    while (*p && (*p)->c_due <= due) p = &(*p)->c_next;
    c->c_next = *p;
    *p = c;
    c->c_due = due;
    // Stored last, once the link and the due time are in place. This field tells clock_unset which
    // list to remove the clock from.
    c->c_list.store(&x->list, std::memory_order_release);
}

void setclock_delay(t_object* x, t_clock* c, long delay) { setclock_fdelay(x, c, (double)delay); }
void setclock_unset(t_object*, t_clock* c) { clock_unset(c); }

double setclock_fgettime(t_object* ob) {
    if (!ob || !is_setclock(ob)) return sched_time();
    t_setclock* x = target(reinterpret_cast<t_setclock*>(ob));
    switch (x->mode) {
        // While clocks are being run, this is the due time of the one running, so a delay set from
        // inside it counts from there.
        case M_PASS: case M_ADD: case M_MUL: return x->time;
        case M_EXT: case M_SMPTE: return 0;   // no external time source is connected
        default: return sched_time();
    }
}
void setclock_getftime(t_object* x, double* time) {
    if (time) *time = setclock_fgettime(x);
}
// The fraction is cut off: 12.9 gives 12.
long setclock_gettime(t_object* x) { return (long)setclock_fgettime(x); }

namespace {

// The class, made on first use through the legacy set-up.
void c_setclock() {
    c_new(gensym("setclock"), (method)setclock_free, (long)sizeof(t_setclock), 0, 0);
    c_addmess((method)setclock_int, gensym("int"), A_LONG, 0);
    c_addmess((method)setclock_ft1, gensym("ft1"), A_FLOAT, 0);
    c_addmess((method)setclock_set, gensym("set"), A_FLOAT, 0);
    // A_CANT keeps this from being typed in a patcher; it is for calls from code, as are fdelay
    // and unset.
    c_addmess((method)setclock_m_delay, gensym("delay"), A_CANT, 0);
    c_addmess((method)setclock_m_fdelay, gensym("fdelay"), A_CANT, 0);
    c_addmess((method)setclock_bang, gensym("bang"), 0);
    c_addmess((method)setclock_float, gensym("float"), A_FLOAT, 0);
    c_addmess((method)setclock_clock, gensym("clock"), A_DEFSYM, 0);
    c_addmess((method)setclock_m_unset, gensym("unset"), A_CANT, 0);
    c_addmess((method)setclock_print, gensym("dblclick"), A_CANT, 0);
    c_addmess((method)setclock_reset, gensym("reset"), A_DEFFLOAT, 0);
    c_addmess((method)setclock_assist, gensym("assist"), A_CANT, 0);
}

} // namespace

void setclock_initclass(void) {
    classfactory_addmess((method)setclock_new, "setclock", A_GIMME, 0);
}
