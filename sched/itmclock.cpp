// Entries due at ticks of a transport: the one-shot and permanent lists, the passes
// that run them, seeking and event lists.
#include "sched/itm_internal.h"

#include "kernel/kel.h"
#include "sched/kel_sched_hooks.h"

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace kelitm;

namespace {

t_class* g_class = nullptr;
std::once_flag g_once;

// The cast goes by way of a plain void function pointer, which compilers accept without a mismatch
// warning. The function must still be called with its real signature.
template <class To, class From> To fn_cast(From f) { return reinterpret_cast<To>(reinterpret_cast<void (*)(void)>(f)); }

// upper_bound finds the place after equal ticks, which keeps install order: a new 20 put into 10,
// 20, 30 lands between 20 and 30. The entry must not be in a list already, as e->list can name
// only one.
void insert_sorted(EntryList* l, t_itmclock* e) {
    auto pos = std::upper_bound(l->items.begin(), l->items.end(), e->tick,
                                [](double t, const t_itmclock* o) { return t < o->tick; });
    l->items.insert(pos, e);
    e->list = l;
}

// Searches by pointer and not by tick, so it works even after the entry's tick has been changed.
// It leaves e->itm alone; callers that need it cleared do so themselves.
void remove_from(t_itmclock* e) {
    if (!e->list) return;
    auto& v = e->list->items;
    v.erase(std::remove(v.begin(), v.end(), e), v.end());
    e->list = nullptr;
}

// The list is in tick order, so the first match is also the earliest. Null means that nothing is
// left at or after the tick.
t_itmclock* first_not_before(EntryList* l, double tick) {
    for (t_itmclock* e : l->items)
        if (e->tick >= tick) return e;
    return nullptr;
}

// An internal transport measures from its last sync point, an external one from its current ticks.
// With tick 960 synced at 1000 ms and tempo 120, tick 1440 is due at 1500 ms; at 1200 ms the delay
// is 300. An overdue tick gives 0, so it fires at once.
double tick_delay(t_itm* x, double tick) {
    double n = now(x);
    double due = is_external(x) ? (tick - itm_getticks(x)) * x->mspertick + n
                                : (tick - x->syncticks) * x->mspertick + x->synctime;
    return std::max(0.0, due - n);
}

// Freeing an entry takes it out of its list first, so the list does not keep a pointer to it.
void entry_classfree(t_itmclock* e) { itmclock_unset(e); }

// Walks the permanent list at the pass position P.
t_itmclock* itm_runperm(t_itm* x, double P, bool* end) {
    // Cleared first, so that a mark found after an entry has run must come from a seek made during
    // that run.
    x->seekmark = 0;
    *end = false;
    // Callbacks may reinstall or unset entries: walk a copy, skipping what left the list.
    std::vector<t_itmclock*> snapshot = x->permanent->items;
    for (t_itmclock* e : snapshot) {
        if (e->list != x->permanent) continue;
        // Entries within one tick of P count as due. The first one beyond is returned for the
        // caller to schedule; those further behind are skipped without running.
        if (e->tick > P + 1) {
            if (x->debug) post("task too late (%.2f) > %.2f", e->tick, P);
            return e;
        }
        if (e->tick < P - 1) {
            if (x->debug) post("task too early (%.2f) < %.2f", e->tick, P);
            continue;
        }
        if (x->debug) post("-> executing task at %.2f", e->tick);
        run_entry(x, e);
        x->lastperm = e;
        if (x->debug) post("assigning nextperm to %lx", (unsigned long)(uintptr_t)e);
        // After a seek, P and the rest of the copy belong to the old position. Null with end still
        // false tells itm_permtick to look again from the new one.
        if (x->seekmark) {
            if (x->debug) post("-- seek as a result of executing task");
            return nullptr;
        }
    }
    if (x->debug) post("reached END");
    *end = true;
    return nullptr;
}

void dump_entries(EntryList* l) {
    for (t_itmclock* e : l->items) {
        if (!e->owner) post("<no owner> %.2f", e->tick);
        else if (!object_valid(e->owner)) post("BAD OWNER -- this is not good");
        else post("%s %.2f", object_classname(e->owner)->s_name, e->tick);
    }
}

} // namespace

t_class* kelitm::itmclock_class() {
    std::call_once(g_once, [] {
        g_class = class_new("itmclock", nullptr, fn_cast<method>(entry_classfree), sizeof(t_itmclock), nullptr, 0, 0);
        class_register(gensym("nobox"), g_class);
    });
    return g_class;
}

// Detaches the entries without freeing them, since they belong to whoever made them. With list
// null, a later itmclock_unset returns early and does not touch the transport. curlist only points
// at one of the lists, so it is cleared but not deleted.
void kelitm::free_lists(t_itm* x) {
    auto drop = [](EntryList* l) {
        if (!l) return;
        for (t_itmclock* e : l->items) {
            e->list = nullptr;
            e->itm = nullptr;
        }
        delete l;
    };
    drop(x->regular);
    drop(x->permanent);
    if (x->eventlists)
        for (auto& p : *x->eventlists) drop(p.second);
    delete x->eventlists;
    x->regular = x->permanent = x->curlist = nullptr;
    x->eventlists = nullptr;
}

// ---- passes ----

void kelitm::itm_tick(t_itm* x) {
    // Held for the whole pass, callbacks included, so the entry functions called from a callback
    // must be able to enter the region again.
    Guard g(x);
    if (!itm_getstate(x)) return;
    x->seekmark = 0;
    double cur = itm_getticks(x);
    for (t_atom_long i = 0; i < x->passlimit; ++i) {
        if (x->regular->items.empty()) return;
        t_itmclock* e = x->regular->items.front();
        // Entries up to 3 ticks ahead run now: with cur at 100, one at 103 runs and one at 104
        // sets the clock for later.
        if (e->tick > cur + 3) {
            itm_poke(x, e->tick);
            return;
        }
        // Taken out before it runs, so the callback may install the same entry again; removing it
        // afterwards would undo that.
        remove_from(e);
        e->itm = nullptr;
        run_entry(x, e);
        // The seek has moved the remaining ticks and set the clock again, so cur no longer
        // applies.
        if (x->seekmark) return;
    }
    // The pass limit keeps one pass short; what is left runs in the next one at once.
    if (!x->regular->items.empty()) itm_poke(x, x->regular->items.front()->tick);
}

void kelitm::itm_permtick(t_itm* x) {
    Guard g(x);
    if (!itm_getstate(x)) return;
    // Reset here so that it names only an entry run by this pass; itm_updatepermtimesignature
    // compares against it.
    x->lastperm = nullptr;
    double cur = itm_getticks(x), S = x->schedperm;
    if (x->debug) post("permtick cur %.2f sched %.2f\n", cur, S);
    // A clock that fires up to 5 ticks late still works from the tick it was set for. With S at
    // 480 and cur at 482.3, P is 480 and the entry there runs; taking cur would put it outside the
    // one-tick window. At cur 490, P is 490.
    double P = (S >= 0 && cur - S >= 0 && cur - S <= 5) ? S : cur;
    bool end = false;
    t_itmclock* next = itm_runperm(x, P, &end);
    // A callback may have stopped the transport, and then nothing more is scheduled.
    if (!itm_getstate(x)) return;
    if (next) {
        if (x->debug) post("poking nextperm %.2f", next->tick);
        itm_pokeperm(x, next);
    } else if (!end) {
        // Reached when a seek cut the walk short, so the next entry is looked up from the position
        // after the seek.
        t_itmclock* e = first_not_before(x->permanent, x->seekmark ? itm_getticks(x) : P);
        if (e) itm_pokeperm(x, e);
    }
}

// ---- entries ----

KEL_API t_itmclock* itmclock_new(t_object* owner, t_object* timeobj, method fn, void* word, long permanent) {
    auto* e = static_cast<t_itmclock*>(object_alloc(itmclock_class()));
    if (!e) return nullptr;
    e->owner = owner;
    e->timeobj = timeobj;
    e->fn = fn;
    e->word = word;
    e->permanent = permanent;
    return e;
}

KEL_API void itmclock_free(t_itmclock* e) {
    if (e && object_valid(e)) object_free(e);
}

namespace {
// Expects e->tick to be set already, since it decides the place in the list.
void install(t_itmclock* e, t_itm* x, void* key) {
    Guard g(x);
    if (e->permanent) {
        // The key may choose another list and the tick may have changed, so the entry is always
        // taken out and sorted in again.
        remove_from(e);
        auto* l = static_cast<EntryList*>(itm_getlistforeventlist(x, key, 1));
        insert_sorted(l, e);
        e->itm = x;
        // The clock is set for the earliest entry still ahead, which need not be the one just
        // installed.
        t_itmclock* found = first_not_before(l, itm_getticks(x));
        // Named event lists hold entries without running them.
        if (found && l == x->permanent) itm_pokeperm(x, found);
    } else {
        // The entry may sit in another transport's list; itmclock_unset takes the guard of the
        // transport it belongs to.
        if (e->list) itmclock_unset(e);
        insert_sorted(x->regular, e);
        // Remembers whether the transport was running at install time; itm_seek treats overdue
        // entries differently by it.
        e->startedrunning = itm_getstate(x) > 0 ? 1 : 0;
        e->itm = x;
        itm_poke(x, x->regular->items.front()->tick);
    }
}
} // namespace

KEL_API void itmclock_set(t_itmclock* e, t_itm* x, void* key, double tick) {
    if (!e || !x) return;
    Guard g(x);
    e->tick = tick;
    install(e, x, key);
}

KEL_API void itmclock_delay(t_itmclock* e, t_itm* x, void* key, long interval, double delay) {
    if (!e || !x) return;
    Guard g(x);
    e->interval = interval;
    // The delay counts from the current tick. The interval does not repeat the entry here;
    // itm_seek uses it to put the entry back on its grid.
    e->tick = itm_getticks(x) + delay;
    install(e, x, key);
}

// Does nothing for an entry that is not installed. The clock is not cancelled: a pass that finds
// nothing due sets it again or simply ends.
KEL_API void itmclock_unset(t_itmclock* e) {
    if (!e || !e->list) return;
    Guard g(e->itm);
    remove_from(e);
    e->itm = nullptr;
}

KEL_API double itmclock_gettick(t_itmclock* e) { return e ? e->tick : 0; }
// Reads null inside a one-shot's own callback too, because itm_tick detaches the entry before
// running it.
KEL_API t_itm* itmclock_getitm(t_itmclock* e) { return e && e->list ? e->itm : nullptr; }

// One clock serves the whole regular list, so callers pass the tick of its first entry.
KEL_API void itm_poke(t_itm* x, double tick) {
    if (x) clock_fdelay(x->regclock, tick_delay(x, tick));
}

KEL_API void itm_pokeperm(t_itm* x, t_itmclock* e) {
    if (!x || !e) return;
    // itm_permtick compares this tick with the current one to correct for a late clock.
    x->schedperm = e->tick;
    double d = tick_delay(x, e->tick);
    if (x->debug) post("pokeperm %.2f ms (@ %.2f)", d, e->tick);
    clock_fdelay(x->permclock, d);
}

KEL_API t_itmclock* itm_repoke(t_itm* x) {
    if (!x) return nullptr;
    Guard g(x);
    double cur = itm_getticks(x);
    if (!x->regular->items.empty()) itm_poke(x, x->regular->items.front()->tick);
    t_itmclock* e = first_not_before(x->permanent, cur);
    if (e) itm_pokeperm(x, e);
    return e;
}

KEL_API void itm_seek(t_itm* x, double A, double B) {
    if (!x) return;
    Guard g(x);
    // Ties the present time to tick B. tick_delay counts from this pair, so it has to be set
    // before itm_repoke below.
    x->synctime = now(x);
    x->syncticks = B;
    itm_setlogicalticks(x, B);
    // Going back before the signature origin makes that origin meaningless, so counting starts
    // again from tick 0 at 1.1.0.
    if (B < x->otick) {
        x->otick = 0;
        x->obar = 1;
        x->obeat = 1;
        x->ounits = 0;
        x->tschanged = 0;
    } else if (x->tschanged) {
        itm_settimesigorigin(x, A, B);
        if (A > B) itm_updatepermtimesignature(x);
        x->tschanged = 0;
    }
    for (t_itmclock* e : x->regular->items) {
        if (e->interval) {
            double Q = double(e->interval);
            // An interval entry stays put if it is 0 to 3 ticks overdue. Otherwise it moves to the
            // first multiple of its interval at or after B: with Q 480, B 1000 gives 960 and then
            // 1440, while B 960 gives 960.
            if (B - e->tick > 3 || B - e->tick < 0) {
                double t = Q * std::trunc(B / Q);
                e->tick = t < B ? t + Q : t;
            }
        } else {
            // Without an interval the entry keeps its distance from the old position: due at 150
            // with A 100 and B 1000, it moves to 1050. One already overdue that was installed
            // while stopped becomes due at B itself.
            double offset = e->tick - A;
            if (offset < 0 && !e->startedrunning) offset = 0;
            e->tick = B + offset;
        }
    }
    // Entries with and without intervals move differently: keep the list in tick order,
    // so an overdue entry is not held back behind a later one.
    std::stable_sort(x->regular->items.begin(), x->regular->items.end(),
                     [](const t_itmclock* a, const t_itmclock* b) { return a->tick < b->tick; });
    if (itm_getstate(x)) {
        itm_repoke(x);
        // Tells a pass that is under way, further up the call stack, to stop using its old
        // position.
        x->seekmark = 1;
    }
}

KEL_API void itm_updatepermtimesignature(t_itm* x) {
    if (!x) return;
    Guard g(x);
    // The hook may install or unset entries, which would upset a walk over the list itself.
    std::vector<t_itmclock*> copy = x->permanent->items;
    for (t_itmclock* e : copy)
        if (e->timeobj && object_valid(e->timeobj) && sched_hooks()->timesignature_changed)
            sched_hooks()->timesignature_changed(e->timeobj);
    t_itmclock* e = first_not_before(x->permanent, itm_getticks(x));
    // The entry the current pass has just run is left out, or it would be scheduled and run a
    // second time.
    if (e && e != x->lastperm) {
        if (x->debug) post("about to poke and m_lastperm is %lx", (unsigned long)(uintptr_t)x->lastperm);
        itm_pokeperm(x, e);
    }
}

// ---- event lists ----

KEL_API void* itm_getlistforeventlist(t_itm* x, void* key, long create) {
    // A null key stands for the permanent list. Other lists are made on demand when create is set
    // and belong to eventlists until itm_deleteeventlist or free_lists deletes them.
    if (!x) return nullptr;
    if (!key) return x->permanent;
    auto it = x->eventlists->find(key);
    if (it != x->eventlists->end()) return it->second;
    if (!create) return nullptr;
    auto* l = new EntryList;
    (*x->eventlists)[key] = l;
    return l;
}

KEL_API void* itm_getlist(t_itm* x, t_itmclock* e, long) {
    if (!x || !e || !e->permanent) return nullptr;
    if (e->key) {
        auto it = x->eventlists->find(e->key);
        if (it != x->eventlists->end()) return it->second;
    }
    return x->permanent;
}

KEL_API void* itm_switcheventlist(t_itm* x, void* key) {
    if (!x) return nullptr;
    Guard g(x);
    // An unknown key makes no list: curlist becomes null and listmoved keeps its value.
    x->curlist = static_cast<EntryList*>(itm_getlistforeventlist(x, key, 0));
    if (x->curlist) x->listmoved = 1;
    return x->curlist;
}

KEL_API void itm_deleteeventlist(t_itm* x, void* key) {
    // A null key is refused, so the permanent list cannot be deleted this way.
    if (!x || !key) return;
    Guard g(x);
    auto it = x->eventlists->find(key);
    if (it == x->eventlists->end()) return;
    EntryList* l = it->second;
    x->eventlists->erase(it);
    for (t_itmclock* e : l->items) {
        // Entries outlive the list, so their links are cleared before it goes.
        e->list = nullptr;
        e->itm = nullptr;
    }
    // Falls back to the permanent list so that curlist does not point at deleted memory.
    if (x->curlist == l) x->curlist = x->permanent;
    x->listmoved = 1;
    delete l;
}

KEL_API void itm_eventlistseek(t_itm* x) {
    if (x) x->listmoved = 1;
}

// The keys come in the hash map's order, which is not sorted. The array is new memory handed to
// the caller, with room for at least one slot even when there are no lists.
KEL_API void itm_geteventlistnames(t_itm* x, long* count, t_symbol*** keys) {
    if (!x || !count || !keys) return;
    Guard g(x);
    *count = long(x->eventlists->size());
    *keys = static_cast<t_symbol**>(sysmem_newptrclear(long(std::max<size_t>(x->eventlists->size(), 1) * sizeof(t_symbol*))));
    long i = 0;
    if (*keys)
        for (auto& p : *x->eventlists) (*keys)[i++] = static_cast<t_symbol*>(p.first);
}

KEL_API void* itm_getregularlist(t_itm* x) { return x ? x->regular : nullptr; }

// Takes a list as returned by itm_getlist or itm_getregularlist and copies its entry pointers in
// tick order. An empty list succeeds with a count of 0.
KEL_API long itm_listentries(void* list, long* count, t_itmclock*** entries) {
    if (!list || !count || !entries) return -1;
    auto* l = static_cast<EntryList*>(list);
    *count = long(l->items.size());
    *entries = static_cast<t_itmclock**>(sysmem_newptrclear(long(std::max<size_t>(l->items.size(), 1) * sizeof(t_itmclock*))));
    if (!*entries) return -1;
    std::copy(l->items.begin(), l->items.end(), *entries);
    return 0;
}

KEL_API void itm_dump(t_itm* x) {
    if (!x) return;
    Guard g(x);
    post("%s regular list:", x->name->s_name);
    dump_entries(x->regular);
    post("%s permanent list:", x->name->s_name);
    dump_entries(x->permanent);
    post("%s current eventlist:", x->name->s_name);
    // curlist is null after a switch to an unknown key.
    if (x->curlist) dump_entries(x->curlist);
}
