// cuelog~: records messages against a phase ramp and plays them back as the ramp sweeps
// over them. Named sequences of events, each a circular list in ascending phase. The
// perform routine marks and erases on the audio thread; a clock sends on the scheduler's.
//
// One mutex per object guards the sequences. The perform routine only tries it: when it
// is busy, the vector's ranges wait for the next vector, so nothing is missed. Events it
// removes go on a free list that the output step frees: the audio thread never frees.
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_commonsyms.h"
#include "media/dsp/kel_dsp.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

// The bundle glue's (the patcher header declares the patcher-layer half differently).
KEL_BEGIN_C
t_common_symbols_table* common_symbols_init(void);
KEL_END_C

namespace {

// One recorded message, a node in a circular, doubly linked list; a lone event points to itself
// both ways. It owns av, which is null when there are no atoms. On the free list only next counts,
// and that list ends in null.
struct Event {
    Event* next;
    Event* prev;
    float phase;
    float pending;   // -1 while waiting to be sent, else 0
    t_symbol* sel;
    long ac;
    t_atom* av;
};

// The event with the lowest phase is first, so first->prev is the last one; first is null when the
// sequence is empty. Sequences are freed only together with the object, so a pointer to one stays
// good after the lock is released, which read_file depends on.
struct Sequence {
    Sequence* next;
    Event* first;
    t_symbol* id;
    long added;
};

// A range the perform routine could not take the lock for: searched or erased later.
struct Range {
    // The ends may come in either order, as a falling ramp gives them; run_range and search sort
    // them.
    float a, b;
    bool erase;
};
// One vector adds at most four ranges, when the ramp wraps while both playing and erasing, so
// there is room for at least four blocked vectors before ranges are merged.
constexpr int kCarry = 16;
constexpr long kMaxLineAtoms = 256;

// Who may touch what: the sequences, current, playpos, firstmarked and the free list need the
// lock. The carried ranges, laststep and wrapped belong to the perform routine alone and need
// none. The atomics pass phases and switches between threads without it.
struct t_cuelog {
    t_dspobject ob;
    void* seqout;
    void* dumpout;
    void* readout;
    std::atomic<float> phase;
    std::atomic<float> prevphase;
    // The ramp's last ordinary step per vector; perform uses it to recognise a wrap and to guess
    // how far the ramp went on each side of it.
    float laststep;
    long offset;
    std::atomic<long> erasing;
    std::atomic<long> flush;
    Sequence* sequences;
    Sequence* current;
    // Where the next search begins; null means the first event. It must point into current, so it
    // is reset whenever current changes or its event is removed.
    Event* playpos;
    Event* firstmarked;   // the first event marked since the last output step
    std::atomic<long> record, play, overdub;
    long wrapped;
    t_clock* clock;
    std::mutex* lock;
    Event* freelist;
    Range carry[kCarry];
    int ncarry;
};

t_class* s_class = nullptr;
t_symbol *s_on, *s_off, *s_all, *s_zero, *s_list, *s_int, *s_float, *s_id;

// ---------------------------------------------------------------- events

void free_event(Event* e) {
    if (e->av) sysmem_freeptr(e->av);
    sysmem_freeptr(e);
}

// Follows next until null, so it suits the free list only; a sequence is a circle and would lead
// it back to freed events.
void free_list(Event* e) {
    while (e) {
        Event* n = e->next;
        free_event(e);
        e = n;
    }
}

// Unlinks; the caller owns the event afterwards. Lock held.
void unlink(t_cuelog* x, Sequence* s, Event* e) {
    // Both pointers may refer to this event, and they would dangle once it is freed or moved to
    // the free list.
    if (x->playpos == e) x->playpos = nullptr;
    if (x->firstmarked == e) x->firstmarked = nullptr;
    if (e->next == e) {
        s->first = nullptr;
    } else {
        // The next event has the next higher phase, so it takes over as first.
        if (s->first == e) s->first = e->next;
        e->prev->next = e->next;
        e->next->prev = e->prev;
    }
}

// Removing from a handler: freed at once. Lock held.
void remove_event(t_cuelog* x, Sequence* s, Event* e) {
    unlink(x, s, e);
    free_event(e);
}

// Removing on the audio thread: onto the free list. Lock held.
void retire_event(t_cuelog* x, Sequence* s, Event* e) {
    unlink(x, s, e);
    // Reuses next as the link of the free list, so the event has to be out of its circle by now.
    // No memory is freed here; cuelog_output does that later.
    e->next = x->freelist;
    x->freelist = e;
}

// Lock held.
bool add_event(t_cuelog* x, Sequence* s, double phase, t_symbol* sel, long ac, const t_atom* av) {
    // Without a selector, as when reading a file, a leading symbol supplies it: the atoms foo 1 2
    // become selector foo with 1 2. Otherwise the event is a list.
    if (!sel && ac > 0 && atom_gettype(av) == A_SYM) {
        sel = atom_getsym(av);
        ++av;
        --ac;
    }
    if (!sel) sel = s_list;
    auto* e = static_cast<Event*>(sysmem_newptrclear(long(sizeof(Event))));
    if (!e) {
        object_error(&x->ob.d_ob, "could not get memory");
        return false;
    }
    if (ac > 0) {
        e->av = static_cast<t_atom*>(sysmem_newptr(long(sizeof(t_atom)) * ac));
        if (!e->av) {
            sysmem_freeptr(e);
            object_error(&x->ob.d_ob, "could not get atom memory");
            return false;
        }
        // The event keeps its own copy of the array, because it outlives the message that brought
        // it.
        std::memcpy(e->av, av, sizeof(t_atom) * size_t(ac));
    }
    e->ac = ac;
    e->sel = sel;
    e->phase = float(phase);
    e->pending = 0;
    s->added++;
    Event* f = s->first;
    if (!f) {
        e->next = e->prev = e;
        s->first = e;
        return true;
    }
    // Before the first event whose phase is greater: equal phases keep arrival order.
    Event* w = f;
    // A new lowest phase goes in front of the old first and takes its place. Otherwise the loop
    // stops at the first greater phase: with 0.1, 0.5 and 0.9 present, another 0.5 lands before
    // the 0.9. If none is greater, w comes round to the first event, and linking before it appends
    // at the end of the circle.
    if (e->phase < f->phase) {
        s->first = e;
    } else {
        do {
            if (w->phase > e->phase) break;
            w = w->next;
        } while (w != f);
    }
    e->next = w;
    e->prev = w->prev;
    w->prev->next = e;
    w->prev = e;
    return true;
}

// Once round the sequence from its first event; f may remove the event it is given.
template <class F> void walk_removing(Sequence* s, F&& f) {
    Event* e = s->first;
    if (!e) return;
    // The last event is fixed before the walk starts, and each next pointer is read before f runs,
    // since f may free the event. The test for an emptied sequence keeps the walk from going on to
    // a freed event. f must not remove any event but its own.
    Event* last = e->prev;
    for (;;) {
        Event* nx = e->next;
        bool end = e == last;
        f(e);
        if (end || !s->first) break;
        e = nx;
    }
}

// Both ends are included, unlike in search. The audio flag chooses between moving events to the
// free list and freeing them at once, which the perform routine must not do.
void range_erase(t_cuelog* x, Sequence* s, double lo, double hi, bool audio) {
    walk_removing(s, [&](Event* e) {
        if (lo <= e->phase && e->phase <= hi) {
            if (audio) retire_event(x, s, e);
            else remove_event(x, s, e);
        }
    });
}

// The sequence itself stays in the list, empty. Going through remove_event also resets the play
// position if it pointed here.
void list_erase(t_cuelog* x, Sequence* s) {
    while (s->first) remove_event(x, s, s->first);
}

// Compares pointers, which is enough because ids are interned symbols.
Sequence* find_sequence(t_cuelog* x, t_symbol* id) {
    for (Sequence* s = x->sequences; s; s = s->next)
        if (s->id == id) return s;
    return nullptr;
}

// Returns the existing sequence if there is one, so an id is never doubled; a new one goes to the
// head of the list. The result is null only when memory runs out. The caller holds the lock.
Sequence* make_sequence(t_cuelog* x, t_symbol* id) {
    if (Sequence* s = find_sequence(x, id)) return s;
    auto* s = static_cast<Sequence*>(sysmem_newptrclear(long(sizeof(Sequence))));
    if (!s) {
        object_error(&x->ob.d_ob, "could not make new cuelog id %s", id->s_name);
        return nullptr;
    }
    s->id = id;
    s->next = x->sequences;
    x->sequences = s;
    return s;
}

// A sequence id from an atom: symbols as they are, numbers as text; null for others.
t_symbol* id_of(const t_atom* a) {
    char buf[512];
    switch (atom_gettype(a)) {
    case A_SYM: return atom_getsym(a);
    // Text decides whether two ids are the same: the integer 1 gives "1", but the float 1.0 gives
    // "1.000000" and so names another sequence.
    case A_FLOAT: std::snprintf(buf, sizeof buf, "%f", atom_getfloat(a)); return gensym(buf);
    case A_LONG: std::snprintf(buf, sizeof buf, "%ld", long(atom_getlong(a))); return gensym(buf);
    default: error("cuelog~: bad id"); return nullptr;
    }
}

bool is_number(const t_atom* a) { return atom_gettype(a) == A_LONG || atom_gettype(a) == A_FLOAT; }

// ---------------------------------------------------------------- output

struct Outgoing {
    t_symbol* sel;
    // A copy of the atoms, since the event may be removed as soon as the lock is released.
    std::vector<t_atom> av;
};

void send_event(void* out, t_symbol* sel, long ac, t_atom* av) {
    // Lists of two or more atoms and single numbers use their own outlet calls; everything else,
    // such as a list with one atom or none, goes out under its selector.
    if (sel == s_list && ac > 1) outlet_list(out, nullptr, short(ac), av);
    else if (sel == s_float && ac == 1) outlet_float(out, atom_getfloat(av));
    else if (sel == s_int && ac == 1) outlet_int(out, atom_getlong(av));
    else outlet_anything(out, sel, short(ac), av);
}

// Collects the pending events to send, clearing their marks. Lock held. The walk starts
// at the first event marked since the last step: where several searches marked events
// before one output step (a vector that sweeps every event, or ranges the audio thread
// carried while the lock was busy), that keeps the order in which the ramp passed them.
void collect_pending(t_cuelog* x, std::vector<Outgoing>& out) {
    // Taken and reset before any early return, so a mark from this step cannot steer a later one.
    Event* marked = std::exchange(x->firstmarked, nullptr);
    if (!x->play.load(std::memory_order_relaxed) || !x->current) return;
    Sequence* s = x->current;
    Event* start = x->playpos ? x->playpos : s->first;
    if (!start) return;
    if (marked && marked->pending == 0) marked = nullptr;
    auto take = [&out](Event* e) {
        out.push_back(Outgoing{e->sel, std::vector<t_atom>(e->av, e->av + e->ac)});
        e->pending = 0;
    };
    if (x->flush.exchange(0, std::memory_order_relaxed)) {
        // After a wrap the marks lie in two runs, at the end and at the beginning of the sequence,
        // so one full turn is made and unmarked events are skipped. If the ramp passed 0.95 and
        // then 0.05, the walk starts at the 0.95 event and sends it first.
        Event* from = marked ? marked : start;
        Event* e = from;
        do {
            if (e->pending != 0) take(e);
            e = e->next;
        } while (e != from);
        return;
    }
    Event* e = marked;
    if (!e) {
        e = start;
        if (start->prev->pending != 0) {
            // No known starting mark: step back from the play position to the beginning of the run
            // of pending events. The test against start ends this loop when every event is
            // pending.
            e = start->prev;
            while (e->prev->pending != 0 && e->prev != start) e = e->prev;
        }
    }
    // Stops by itself even if the whole circle is pending, because take clears each mark as it
    // goes.
    while (e->pending != 0) {
        take(e);
        e = e->next;
    }
}

// The output step: sends what the ramp passed, and frees what the audio thread removed.
void cuelog_output(t_cuelog* x) {
    std::vector<Outgoing> out;
    Event* dead;
    {
        std::lock_guard<std::mutex> g(*x->lock);
        collect_pending(x, out);
        // The whole free list is detached under the lock and freed after it, which keeps the time
        // the audio thread may be shut out short.
        dead = x->freelist;
        x->freelist = nullptr;
    }
    free_list(dead);
    // Sent without the lock: an outlet call can lead straight back into this object, for example
    // to "add", and locking the same mutex twice on one thread would hang.
    for (Outgoing& o : out) send_event(x->seqout, o.sel, long(o.av.size()), o.av.data());
}

// ---------------------------------------------------------------- perform

// Marks the events in [lo, hi) from the play position on. Lock held.
void search(t_cuelog* x, double a, double b) {
    Sequence* s = x->current;
    if (!s || !s->first) return;
    // Sorted so that a falling ramp marks events too.
    const double lo = std::min(a, b), hi = std::max(a, b);
    Event* first = s->first;
    // Starts from the last position because the ramp normally moves little in one vector. The
    // first loop goes forward past events below lo, the second goes back to the earliest one not
    // below lo, and neither crosses from the last event to the first.
    Event* e = x->playpos ? x->playpos : first;
    while (lo > e->phase && e->next != first && !(e->next->phase < e->phase)) e = e->next;
    while (e->prev && e->prev->phase >= lo && e != first && !(e->prev->phase > e->phase)) e = e->prev;
    // Nothing in range: the position is kept for the next search and the clock is left alone. The
    // upper end is excluded, so for 0.2 to 0.3 with events at 0.2, 0.25 and 0.3 the last one waits
    // for the range that starts at 0.3 and is not sent twice.
    if (!(e->phase >= lo && e->phase < hi)) {
        x->playpos = e;
        return;
    }
    Event* start = e;
    e->pending = -1;
    if (!x->firstmarked) x->firstmarked = e;
    e = e->next;
    while (e != start && e->phase >= lo && e->phase < hi) {
        e->pending = -1;
        e = e->next;
    }
    x->playpos = e;
    // The perform routine only marks; the clock calls cuelog_output on the scheduler, which does
    // the copying and sending.
    clock_delay(x->clock, 0);
}

void run_range(t_cuelog* x, const Range& r) {
    if (r.erase) {
        // A carried range acts on whichever sequence is current when it finally runs.
        if (x->current) range_erase(x, x->current, std::min(r.a, r.b), std::max(r.a, r.b), true);
    } else {
        search(x, r.a, r.b);
    }
}

// The vector's ranges: run now when locked, else carried to the next vector.
void take_range(t_cuelog* x, bool locked, float a, float b, bool erase) {
    Range r{a, b, erase};
    if (locked) {
        run_range(x, r);
        return;
    }
    if (x->ncarry < kCarry) {
        x->carry[x->ncarry++] = r;
        return;
    }
    // Full: the newest range of the same kind grows to cover this one too.
    for (int i = kCarry - 1; i >= 0; --i)
        if (x->carry[i].erase == erase) {
            // The merged range loses its direction, which does no harm since the ends are sorted
            // before use. For example 0.2 to 0.3 joined with 0.3 to 0.35 becomes 0.2 to 0.35.
            Range& c = x->carry[i];
            const float lo = std::min({c.a, c.b, a, b}), hi = std::max({c.a, c.b, a, b});
            c.a = lo;
            c.b = hi;
            return;
        }
}

void perform(t_cuelog* x, float p) {
    // The phases are moved on before the lock is tried, so recording gets up-to-date values even
    // in a vector that finds the lock busy.
    const float prev = x->phase.load(std::memory_order_relaxed);
    x->prevphase.store(prev, std::memory_order_relaxed);
    x->phase.store(p, std::memory_order_relaxed);
    const bool locked = x->lock->try_lock();
    if (locked) {
        // Older ranges run before this vector's own, so events are marked in the order in which
        // the ramp passed them.
        for (int i = 0; i < x->ncarry; ++i) run_range(x, x->carry[i]);
        x->ncarry = 0;
        // With nothing in the current sequence there is nothing to mark or erase, so the vector
        // ends here and laststep and wrapped stay as they were.
        if (!x->playpos && (!x->current || !x->current->first)) {
            x->lock->unlock();
            return;
        }
    }
    const float d = p - prev, L = x->laststep;
    const bool playing = x->play.load(std::memory_order_relaxed) != 0;
    // Recording without overdub replaces: the ramp clears what it sweeps over while new events
    // come in.
    const bool erasing = x->record.load(std::memory_order_relaxed) && !x->overdub.load(std::memory_order_relaxed);
    // A step that differs from the last one by more than that step's own size counts as a wrap.
    // With a last step of 0.01, going from 0.995 to 0.005 is a step of -0.99, which is 1.0 away.
    // The swept part is then taken as 0.995 to 1.005 and -0.005 to 0.005.
    if (!x->wrapped && std::fabs(d - L) > std::fabs(L)) {
        // Two wraps in a row are not accepted: the next vector is handled as an ordinary step and
        // sets laststep, so a lasting change of speed is learned after one vector. The wrapping
        // step itself is not stored, as it would spoil the next comparison.
        x->wrapped = 1;
        x->flush.store(1, std::memory_order_relaxed);
        if (playing) {
            take_range(x, locked, prev, prev + L, false);
            take_range(x, locked, p - L, p, false);
        }
        if (erasing) {
            take_range(x, locked, prev, prev + L, true);
            take_range(x, locked, p - L, p, true);
        }
    } else {
        x->wrapped = 0;
        if (playing) take_range(x, locked, prev, p, false);
        if (erasing) take_range(x, locked, prev, p, true);
        x->laststep = d;
    }
    if (locked) x->lock->unlock();
}

void cuelog_perform64(t_object* o, t_dspchain*, double** ins, long, double**, long, long n, long, void*) {
    // Only the last sample of a vector is used, so each range runs from one vector's end to the
    // next one's.
    if (n > 0) perform(reinterpret_cast<t_cuelog*>(o), float(ins[0][n - 1]));
}

// The 32-bit routine: (routine, object, input vector, n).
t_dspint* cuelog_perform(t_dspint* w) {
    auto* x = reinterpret_cast<t_cuelog*>(w[1]);
    const float* in = reinterpret_cast<const float*>(w[2]);
    const long n = long(w[3]);
    if (!x->ob.d_sig.d_disabled && n > 0) perform(x, in[n - 1]);
    // The routine pointer and its three arguments take four slots; this is returned even when the
    // object is disabled, or the chain would lose its place.
    return w + 4;
}

void cuelog_dsp64(t_cuelog* x, t_dspchain* chain, short*, double, long, long) {
    dsp_add64(chain, &x->ob.d_ob, cuelog_perform64, 0, nullptr);
}

void cuelog_dsp(t_cuelog* x, t_signal** sp, short*) {
    dsp_add(cuelog_perform, 3, reinterpret_cast<t_dspint>(x), reinterpret_cast<t_dspint>(sp[0]->s_vec),
            t_dspint(sp[0]->s_n));
}

// ---------------------------------------------------------------- messages

void cuelog_record(t_cuelog* x, t_atom_long n) { x->record.store(n ? 1 : 0); }
// Events already marked are sent first, while the old play setting still holds, so "play 0" does
// not swallow them. That call takes the lock itself and therefore has to come before the guard
// below.
void cuelog_play(t_cuelog* x, t_atom_long n) {
    cuelog_output(x);
    x->play.store(n ? 1 : 0);
    std::lock_guard<std::mutex> g(*x->lock);
    x->playpos = x->firstmarked = nullptr;
}
// Sends what is pending before the change of mode takes effect.
void cuelog_overdub(t_cuelog* x, t_atom_long n) {
    cuelog_output(x);
    x->overdub.store(n ? 1 : 0);
}
void cuelog_offset(t_cuelog* x, t_atom_long n) { x->offset = long(n); }

// Makes the sequence if it does not exist yet; without an argument it chooses "0". If memory runs
// out, the current sequence stays chosen.
void cuelog_cuelognum(t_cuelog* x, t_symbol*, long ac, t_atom* av) {
    t_symbol* id = ac > 0 ? id_of(av) : s_zero;
    if (!id) return;
    std::lock_guard<std::mutex> g(*x->lock);
    if (Sequence* s = make_sequence(x, id)) x->current = s;
    // Both pointers refer to events of the sequence that was current before; a search from there
    // would walk the wrong circle.
    x->playpos = x->firstmarked = nullptr;
}

// The arguments may be nothing (the whole current sequence), two floats (a range of it), "all", an
// id, or an id with two floats. The caller holds the lock.
void erase_locked(t_cuelog* x, long ac, t_atom* av) {
    if (ac == 0) {
        if (x->current) list_erase(x, x->current);
        return;
    }
    // Both must be floats, since integers can be ids: "erase 0 1" does not mean a range but
    // empties the sequence named 0.
    if (ac >= 2 && atom_gettype(av) == A_FLOAT && atom_gettype(av + 1) == A_FLOAT) {
        double a = atom_getfloat(av), b = atom_getfloat(av + 1);
        if (x->current && a <= b) range_erase(x, x->current, a, b, false);
        return;
    }
    t_symbol* id = id_of(av);
    if (!id) return;
    if (id == s_all) {
        for (Sequence* s = x->sequences; s; s = s->next) list_erase(x, s);
        return;
    }
    Sequence* s = find_sequence(x, id);
    if (!s) {
        error("cuelog~ could not find sequence to erase");
        return;
    }
    if (ac >= 3 && atom_gettype(av + 1) == A_FLOAT && atom_gettype(av + 2) == A_FLOAT) {
        double a = atom_getfloat(av + 1), b = atom_getfloat(av + 2);
        if (a <= b) range_erase(x, s, a, b, false);
    } else {
        list_erase(x, s);
    }
}

void cuelog_erase(t_cuelog* x, t_symbol*, long ac, t_atom* av) {
    long expected = 0;
    // An erase that arrives while another is still running is dropped and does not wait for it.
    if (!x->erasing.compare_exchange_strong(expected, 1)) return;
    {
        std::lock_guard<std::mutex> g(*x->lock);
        erase_locked(x, ac, av);
    }
    x->erasing.store(0);
}

// Takes an id, a phase and at least one value, and makes the sequence if needed without making it
// current.
void cuelog_add(t_cuelog* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 3 || !is_number(av + 1)) {
        object_error(&x->ob.d_ob, "add needs <id>, <phase>, <value(s)>");
        return;
    }
    t_symbol* id = id_of(av);
    if (!id) return;
    std::lock_guard<std::mutex> g(*x->lock);
    Sequence* s = make_sequence(x, id);
    if (!s) return;
    double phase = atom_getfloat(av + 1);
    if (atom_gettype(av + 2) == A_SYM) {
        add_event(x, s, phase, atom_getsym(av + 2), ac - 3, av + 3);
    } else {
        // A single number keeps its type and several become a list: "add a 0.5 60" stores the int
        // 60 and "add a 0.5 60 100" a list of two.
        t_symbol* sel = ac == 3 ? (atom_gettype(av + 2) == A_LONG ? s_int : s_float) : s_list;
        add_event(x, s, phase, sel, ac - 2, av + 2);
    }
}

void cuelog_delete(t_cuelog* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 2) return;
    t_symbol* id = id_of(av);
    if (!id) return;
    std::lock_guard<std::mutex> g(*x->lock);
    Sequence* s = find_sequence(x, id);
    if (!s) {
        object_error(&x->ob.d_ob, "could not find sequence id");
        return;
    }
    const bool withend = ac >= 3;
    if (!is_number(av + 1) || (withend && !is_number(av + 2))) {
        object_post(&x->ob.d_ob, "id %s: %d events", id->s_name, 0);
        return;
    }
    // Without an end phase, only events at exactly the start phase are meant.
    const double start = atom_getfloat(av + 1), end = withend ? atom_getfloat(av + 2) : start;
    const long nvalues = withend ? ac - 3 : 0;
    const t_atom* values = av + 3;
    walk_removing(s, [&](Event* e) {
        if (e->phase < start || e->phase > end) return;
        const t_atom* v = values;
        long k = nvalues;
        // A leading symbol equal to the event's selector is matched against that and then skipped,
        // so only the remaining values are compared with the atoms.
        if (k > 0 && atom_gettype(v) == A_SYM && atom_getsym(v) == e->sel) {
            ++v;
            --k;
        }
        // The values need match only the beginning of an event's atoms: "delete a 0. 1. 60"
        // removes the int 60 as well as the list 60 100. With no values given, each event in the
        // range goes.
        if (k > e->ac) return;
        for (long i = 0; i < k; ++i)
            if (std::memcmp(&v[i].a_w, &e->av[i].a_w, sizeof(v[i].a_w)) != 0) return;
        remove_event(x, s, e);
    });
}

// The atoms "dump" and files give an event: its phase, its selector when it is not
// implied by the atoms, then the atoms.
std::vector<t_atom> event_atoms(const Event* e, bool file) {
    std::vector<t_atom> v(1);
    atom_setfloat(&v[0], e->phase);
    const bool plain = e->sel == s_float || e->sel == s_int || e->sel == s_list;
    // A file leaves out int, float and list, since add_event finds a selector again while reading.
    // The dump also names the selector of an event without atoms, which would otherwise show as a
    // bare phase.
    if (file ? !plain : (e->ac == 0 || !plain)) {
        t_atom a;
        atom_setsym(&a, e->sel);
        v.push_back(a);
    }
    v.insert(v.end(), e->av, e->av + e->ac);
    return v;
}

// Lines are gathered under the lock and sent after it, for the same reason as in cuelog_output.
// Each goes out with the sequence's id as its selector; without an argument the current sequence
// is used.
void cuelog_dump(t_cuelog* x, t_symbol*, long ac, t_atom* av) {
    t_symbol* id = nullptr;
    if (ac > 0 && !(id = id_of(av))) return;
    std::vector<std::vector<t_atom>> lines;
    t_symbol* sel;
    {
        std::lock_guard<std::mutex> g(*x->lock);
        Sequence* s = id ? find_sequence(x, id) : x->current;
        if (!s) {
            object_error(&x->ob.d_ob, "no sequence %s", id ? id->s_name : "");
            return;
        }
        sel = s->id;
        if (Event* e = s->first) do {
                lines.push_back(event_atoms(e, false));
                e = e->next;
            } while (e != s->first);
    }
    for (auto& l : lines) outlet_anything(x->dumpout, sel, short(l.size()), l.data());
}

void cuelog_bang(t_cuelog* x) {
    t_object* o = &x->ob.d_ob;
    std::lock_guard<std::mutex> g(*x->lock);
    long nseq = 0;
    for (Sequence* s = x->sequences; s; s = s->next, ++nseq) {
        long n = 0;
        if (Event* e = s->first) do {
                ++n;
                e = e->next;
            } while (e != s->first && n < 77776);
        // The count stops at 77776 so that the loop has an end whatever the list looks like; a
        // sequence that reaches it is reported as 77777.
        if (n >= 77776 && s->first) n = 77777;
        object_post(o, "id %s: %ld events", s->id->s_name, n);
    }
    object_post(o, "%ld sequences", nseq);
    if (x->current) object_post(o, "current sequence id: %s", x->current->id->s_name);
    else object_post(o, "uh-oh. current sequence is zero...");
    object_post(o, "playing: %s", (x->play.load() ? s_on : s_off)->s_name);
    object_post(o, "recording: %s", (x->record.load() ? s_on : s_off)->s_name);
    object_post(o, "overdub: %s", (x->overdub.load() ? s_on : s_off)->s_name);
    object_post(o, "last phase: %f", double(x->phase.load(std::memory_order_relaxed)));
}

// The event is stamped with the start of the latest range and not its end. The next range begins
// at that end and erases inclusively, so while replacing it would remove an event stamped there
// straight away.
void record_event(t_cuelog* x, t_symbol* sel, long ac, t_atom* av) {
    std::lock_guard<std::mutex> g(*x->lock);
    if (x->current) add_event(x, x->current, x->prevphase.load(std::memory_order_relaxed), sel, ac, av);
}

void cuelog_int(t_cuelog* x, t_atom_long n) {
    if (!x->record.load()) return;
    // Sends what is pending before the new event joins the sequence; it takes and releases the
    // lock itself, so it cannot move inside record_event.
    cuelog_output(x);
    t_atom a;
    atom_setlong(&a, n);
    record_event(x, s_int, 1, &a);
}
void cuelog_float(t_cuelog* x, double f) {
    if (!x->record.load()) return;
    cuelog_output(x);
    t_atom a;
    atom_setfloat(&a, f);
    record_event(x, s_float, 1, &a);
}
void cuelog_list(t_cuelog* x, t_symbol*, long ac, t_atom* av) {
    if (x->record.load()) record_event(x, s_list, ac, av);
}
// The symbol becomes the event's selector, with no atoms.
void cuelog_symbol(t_cuelog* x, t_symbol* s) {
    if (x->record.load()) record_event(x, s, 0, nullptr);
}
void cuelog_anything(t_cuelog* x, t_symbol* s, long ac, t_atom* av) {
    if (x->record.load()) record_event(x, s, ac, av);
}

// ---------------------------------------------------------------- files

// An id made from a number is written as that number, so the file reads "id 0" and reading
// makes the same text again; any other id stays a symbol (the kernel quotes one that
// would read back as a number).
t_atom id_atom(t_symbol* id) {
    t_atom a;
    atom_setsym(&a, id);
    const char* t = id->s_name;
    char* end = nullptr;
    char buf[512];
    long l = std::strtol(t, &end, 10);
    // The whole text must parse, and printing the number must give the same text again. So "7"
    // becomes a number, while "007" would come back as "7" and stays a symbol.
    if (*t && end && !*end) {
        std::snprintf(buf, sizeof buf, "%ld", l);
        if (!std::strcmp(buf, t)) atom_setlong(&a, l);
        return a;
    }
    // The same round trip for floats: "1.500000" becomes a float, but "1e3" would print as
    // "1000.000000" and stays a symbol.
    double d = std::strtod(t, &end);
    if (*t && end && !*end && std::isfinite(d)) {
        std::snprintf(buf, sizeof buf, "%f", d);
        if (!std::strcmp(buf, t)) atom_setfloat(&a, d);
    }
    return a;
}

// Starts a line with its number and a comma and leaves it open; the binbuf_insert that follows
// adds the content and the closing semicolon, which read_file looks for.
void line_start(t_binbuf* b, long line) {
    t_atom a[2];
    atom_setlong(a, line);
    a[1].a_type = A_COMMA;
    a[1].a_w.w_long = 0;
    binbuf_append(b, nullptr, 2, a);
}

void write_file(t_cuelog* x, const char* name, short path) {
    t_binbuf* b = binbuf_new();
    if (!b) return;
    {
        std::lock_guard<std::mutex> g(*x->lock);
        long line = 0;
        for (Sequence* s = x->sequences; s; s = s->next) {
            // Empty sequences are not written, so their ids do not come back on reading.
            if (!s->first) continue;
            line_start(b, line++);
            t_atom h[2];
            atom_setsym(h, s_id);
            h[1] = id_atom(s->id);
            binbuf_insert(b, nullptr, 2, h);
            Event* e = s->first;
            do {
                line_start(b, line++);
                std::vector<t_atom> v = event_atoms(e, true);
                binbuf_insert(b, nullptr, short(v.size()), v.data());
                e = e->next;
            } while (e != s->first);
        }
    }
    // The disk is written after the lock is released; until then the perform routine has to carry
    // its ranges.
    if (binbuf_write(b, name, path, 0) != 0) object_error(&x->ob.d_ob, "could not write file %s", name);
    freeobject(reinterpret_cast<t_object*>(b));
}

void read_error(t_cuelog* x, long line) { object_error(&x->ob.d_ob, "error reading file at line %ld", line); }

void read_file(t_cuelog* x, const char* name, short path) {
    t_binbuf* b = binbuf_new();
    if (!b) return;
    // A file that cannot be read leaves the sequences as they are, because erasing starts only
    // after this test.
    if (binbuf_read(b, name, path, 0) != 0) {
        object_error(&x->ob.d_ob, "could not read file");
        freeobject(reinterpret_cast<t_object*>(b));
        return;
    }
    {
        std::lock_guard<std::mutex> g(*x->lock);
        // Only the events go. The sequence objects stay, so current is still valid and receives
        // events again if the file contains its id.
        for (Sequence* s = x->sequences; s; s = s->next) list_erase(x, s);
    }
    const long n = b->b_count;
    const t_atom* av = b->b_atoms;
    long i = 0, line = 1;
    Sequence* target = nullptr;
    bool ok = true;
    while (ok && i < n) {
        // The line number and comma are optional; when present, something has to follow them. The
        // number itself is skipped and not checked.
        if (atom_gettype(av + i) == A_LONG) {
            if (i + 1 >= n || atom_gettype(av + i + 1) != A_COMMA || i + 2 >= n) {
                read_error(x, line);
                ok = false;
                break;
            }
            i += 2;
        }
        // A float at the start makes this an event line; anything else is taken as the id line
        // that begins a sequence.
        if (atom_gettype(av + i) == A_FLOAT) {
            const double phase = atom_getfloat(av + i++);
            long from = i;
            while (i < n && atom_gettype(av + i) != A_SEMI) ++i;
            if (i >= n) {
                read_error(x, line);
                ok = false;
                break;
            }
            long count = i - from;
            if (count > kMaxLineAtoms) {
                object_warn(&x->ob.d_ob, "line %ld: only the first %ld values are kept", line, kMaxLineAtoms);
                count = kMaxLineAtoms;
            }
            // Events that come before any id line have nowhere to go and are passed over. The lock
            // is taken line by line, so the audio thread gets its turns during a long file.
            if (target) {
                std::lock_guard<std::mutex> g(*x->lock);
                add_event(x, target, phase, nullptr, count, av + from);
            }
        } else {
            // The word "id" keeps an id such as 1.500000 from being taken for a phase.
            if (atom_gettype(av + i) == A_SYM && atom_getsym(av + i) == s_id) ++i;
            if (i >= n) {
                read_error(x, line);
                ok = false;
                break;
            }
            const t_atom* ida = av + i;
            if (!(atom_gettype(ida) == A_SYM || is_number(ida))) {
                error("cuelog~: bad id");
                ok = false;
                break;
            }
            t_symbol* id = id_of(ida);
            if (++i >= n || atom_gettype(av + i) != A_SEMI) {
                read_error(x, line);
                ok = false;
                break;
            }
            {
                std::lock_guard<std::mutex> g(*x->lock);
                target = make_sequence(x, id);
            }
            // Sent outside the lock, since the patch may answer with a message to this object.
            outlet_anything(x->readout, id, 0, nullptr);
        }
        ++i;   // the semicolon
        ++line;
    }
    freeobject(reinterpret_cast<t_object*>(b));
    // The bang means the whole file was read. After an error it is left out, and the events read
    // up to that point remain.
    if (ok) outlet_bang(x->readout);
}

const t_fourcc kText = KEL_FOURCC('T', 'E', 'X', 'T');

// Without an argument the user chooses the file; a name given as a symbol is written to the
// default folder.
void do_write(t_cuelog* x, t_symbol*, long ac, t_atom* av) {
    if (ac == 0) {
        char name[MAX_FILENAME_CHARS] = "cuelog.txt";
        short path = 0;
        if (saveas_dialog(name, &path, nullptr) != 0) return;
        write_file(x, name, path);
        return;
    }
    if (atom_gettype(av) != A_SYM) {
        object_error(&x->ob.d_ob, "write needs a valid filename argument");
        return;
    }
    write_file(x, atom_getsym(av)->s_name, defvolume());
}

void do_read(t_cuelog* x, t_symbol*, long ac, t_atom* av) {
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    t_fourcc type = 0;
    if (ac == 0) {
        if (open_dialog(name, &path, &type, &kText, 1) != 0) return;
        read_file(x, name, path);
        return;
    }
    if (atom_gettype(av) != A_SYM) {
        object_error(&x->ob.d_ob, "read needs a valid filename argument");
        return;
    }
    const char* asked = atom_getsym(av)->s_name;
    // The search gets a copy to work on, so the name as asked stays intact for the second attempt
    // and for the error message.
    std::snprintf(name, sizeof name, "%s", asked);
    if (locatefile_extended(name, &path, &type, &kText, 1) == 0) {
        read_file(x, name, path);
        return;
    }
    char file[MAX_FILENAME_CHARS] = "";
    // Second attempt: the argument is taken as a full path and split into folder and file name.
    if (path_frompathname(asked, &path, file) == 0) {
        read_file(x, file, path);
        return;
    }
    object_error(&x->ob.d_ob, "could not get file %s", asked);
}

// Reading and writing go through defer, because dialogs and disk work do not belong in the thread
// that delivers the message.
void cuelog_write(t_cuelog* x, t_symbol* s, long ac, t_atom* av) { defer(x, reinterpret_cast<method>(do_write), s, short(ac), av); }
void cuelog_read(t_cuelog* x, t_symbol* s, long ac, t_atom* av) { defer(x, reinterpret_cast<method>(do_read), s, short(ac), av); }

// ---------------------------------------------------------------- class

void cuelog_assist(t_cuelog*, void*, long io, long index, char* s) {
    const char* t = "";
    if (io == 1) t = "(signal) phasor~ input, commands, messages to be sequenced";
    else if (index == 0) t = "(anything) sequence output";
    else if (index == 1) t = "(list) dump output";
    else t = "(symbol) id on read, (bang) when done reading";
    std::snprintf(s, 256, "%s", t);
}

void* cuelog_new(t_symbol*, long, t_atom*) {
    auto* x = static_cast<t_cuelog*>(object_alloc(s_class));
    if (!x) return nullptr;
    // object_alloc runs no constructors, so the atomics are built in place and the mutex is made
    // separately. Fields not set here, such as the free list and the carried ranges, count on the
    // memory being cleared.
    new (&x->phase) std::atomic<float>(0.f);
    new (&x->prevphase) std::atomic<float>(0.f);
    new (&x->erasing) std::atomic<long>(0);
    new (&x->flush) std::atomic<long>(0);
    new (&x->record) std::atomic<long>(0);
    new (&x->play) std::atomic<long>(0);
    new (&x->overdub) std::atomic<long>(0);
    x->lock = new std::mutex;
    z_dsp_setup(&x->ob.d_ob, 1);
    // Made from right to left, so the sequence output, created last, is the leftmost.
    x->readout = outlet_new(x, nullptr);
    x->dumpout = outlet_new(x, nullptr);
    x->seqout = outlet_new(x, nullptr);
    x->clock = clock_new(x, reinterpret_cast<method>(cuelog_output));
    // An object starts on sequence "0". This can be null if memory ran out, which is why the other
    // functions test current before using it.
    x->current = make_sequence(x, s_zero);
    return x;
}

// The order matters: leaving the signal chain stops the perform routine, freeing the clock stops
// the output step, and only then can events be freed without the lock. The mutex goes last.
void cuelog_free(t_cuelog* x) {
    z_dsp_free(&x->ob.d_ob);
    if (x->clock) clock_free(x->clock);
    for (Sequence* s = x->sequences; s;) {
        Sequence* n = s->next;
        list_erase(x, s);
        sysmem_freeptr(s);
        s = n;
    }
    free_list(x->freelist);
    delete x->lock;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    // Without the common symbols the class is not registered at all, so no object can be made.
    if (!common_symbols_init()) {
        error("cuelog~: built for another kernel");
        return;
    }
    t_class* c = class_new("cuelog~", reinterpret_cast<method>(cuelog_new), reinterpret_cast<method>(cuelog_free),
                           long(sizeof(t_cuelog)), nullptr, A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(cuelog_dsp), "dsp", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(cuelog_dsp64), "dsp64", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(cuelog_record), "record", A_LONG, 0);
    class_addmethod(c, reinterpret_cast<method>(cuelog_play), "play", A_LONG, 0);
    class_addmethod(c, reinterpret_cast<method>(cuelog_overdub), "overdub", A_LONG, 0);
    class_addmethod(c, reinterpret_cast<method>(cuelog_cuelognum), "cuelognum", A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(cuelog_cuelognum), "cuelog", A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(cuelog_erase), "erase", A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(cuelog_erase), "clear", A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(cuelog_add), "add", A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(cuelog_delete), "delete", A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(cuelog_dump), "dump", A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(cuelog_read), "read", A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(cuelog_write), "write", A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(cuelog_bang), "bang", 0);
    class_addmethod(c, reinterpret_cast<method>(cuelog_int), "int", A_LONG, 0);
    class_addmethod(c, reinterpret_cast<method>(cuelog_float), "float", A_FLOAT, 0);
    class_addmethod(c, reinterpret_cast<method>(cuelog_list), "list", A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(cuelog_symbol), "symbol", A_SYM, 0);
    class_addmethod(c, reinterpret_cast<method>(cuelog_anything), "anything", A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(cuelog_offset), "offset", A_LONG, 0);
    class_addmethod(c, reinterpret_cast<method>(cuelog_assist), "assist", A_CANT, 0);
    class_dspinit(c);
    class_register(gensym("box"), c);
    // cuelog_new needs the class and the "0" symbol, and the handlers compare selectors by
    // pointer, so all of these must be set before the first object is made.
    s_class = c;
    s_on = gensym("on");
    s_off = gensym("off");
    s_all = gensym("all");
    s_zero = gensym("0");
    s_list = gensym("list");
    s_int = gensym("int");
    s_float = gensym("float");
    s_id = gensym("id");
}
