// Values between the hub and a host: automation and modulation by index become ramps,
// a tick advances the ramps of the touched descriptions, changes made inside the
// patcher go back as automation records; restores are staged (collected, then applied
// together) and state travels as the values dictionary, an opaque blob or file references.
#include "params/param_hub_impl.h"

#include <cmath>
#include <cstring>
#include <utility>

using namespace kelparam;
using namespace kelhub;

namespace {

typedef t_param_hub HUB;
typedef t_param_object D;

// Host blobs are bounded: a patcher's state never needs more.
constexpr long k_blob_max = 16L << 20;

// Wraps the plain int32 field for atomic use. The count is above zero while setrovival_ticking is
// pushing a value, and the update functions below read it to tell such a push from a change made
// in the patcher.
std::atomic_ref<int32_t> ticking(D* d) { return std::atomic_ref<int32_t>(d->ticking); }
// The field is an untyped pointer to a std::mutex and is dereferenced without a check, so it must
// be set before any ramp value is touched.
std::mutex& rampguard(D* d) { return *static_cast<std::mutex*>(d->rampguard); }

// Handed by pointer to the description's param_automate or param_modulate method. The receiver
// reads it by layout, so field order and types must agree on both sides.
struct t_automation_record {
    double time;
    t_atom_long index;
    float value;
    double ramp;
    double extra;
};

// One entry for the plug-in interface's output buffer, fixed in layout like the record above but
// with 64-bit integer time and index.
struct t_automation_output_record {
    int64_t time;
    int64_t index;
    float value;
    float pad;
    int64_t reserved[2];
};

// True only while values are being collected. endrestore moves the table to applying_table first,
// so this is already false while the values are applied.
bool restore_open(HUB* h) { return h->restore_table != nullptr; }

t_atomarray* one_float(double v) {
    t_atom a;
    atom_setfloat(&a, v);
    return atomarray_new(1, &a);
}

// Restores build on storing twice under one name: beginrestore puts in the current value, and a
// value from the host stored later takes its place. A failed array allocation leaves the earlier
// entry alone.
void store_restore(HUB* h, t_symbol* name, t_atomarray* value) {
    if (!value) return;
    hashtab_store(h->restore_table, name, (t_object*)value);
}

bool in_rovi(D* d) { return d->owner && object_parameter_is_in_Rovi(d->owner); }

// Every case needs an owner, and invisible 2 is refused throughout. A numeric type with invisible
// 1 passes at once, while one with invisible 0 passes only if its owner is in keltilde. Past that
// last test, the conditions match blob_transferred.
bool restorable(D* d) {
    if (!d->owner) return false;
    if (d->type <= PARAM_TYPE_ENUM && d->invisible == 1) return true;
    if (d->invisible != 2 && d->type == PARAM_TYPE_BLOB) return true;
    if (d->invisible != 2 && d->type == PARAM_TYPE_FILE && !in_rovi(d)) return true;
    return d->invisible != 2 && object_parameter_is_in_keltilde(d->owner);
}

t_object* automationoutput(HUB* h) {
    return h->pluginterface ? (t_object*)object_method(h->pluginterface, gensym("automationoutput")) : nullptr;
}

// The time stays 0 when the interface has no audio buffer. A refused write is reported and the
// record is dropped, with no retry here.
t_kel_err param_hub_write_param_automation(HUB* h, t_atom_long index, float value) {
    t_object* out = automationoutput(h);
    if (!out) return -1;
    t_automation_output_record rec{};
    if (t_object* buffer = (t_object*)object_method(h->pluginterface, gensym("audiobuffer")))
        object_method(buffer, gensym("server_getschedtime"), &rec.time);
    rec.index = index;
    rec.value = value;
    if (!object_method(out, gensym("write"), (void*)1, (void*)1, &rec)) {
        cpost("create_param_automation: parambuffer is full!\n");
        return -1;
    }
    return 0;
}

// Nothing is sent while applying_table is set, so values that came from the host in a restore are
// not echoed back as automation. The index must also fall inside the current indexed set.
t_kel_err param_hub_create_param_automation(HUB* h, D* d) {
    if (d->index < 0 || h->applying_table || !h->current || h->current->indexed.empty() ||
        d->index >= h->current->indexed_count || !h->pluginterface)
        return -1;
    double v;
    {
        // The value is only copied under the guard. The write calls into the interface, which
        // should not happen with the lock held.
        std::lock_guard<std::mutex> g(rampguard(d));
        v = d->automation_value;
    }
    return param_hub_write_param_automation(h, d->index, (float)v);
}

// Only queues the notice; the task sends it later. It stays quiet during a restore or a setblob,
// when the state being changed is the host's own.
void param_hub_handle_blobchanged(HUB* h, D* d) {
    if (blob_transferred(d) && !h->restore_table && !h->applying_table && d->blob_notify && h->plugdevice &&
        !h->applying_blob)
        qelem_set(h->blobchanged_q);
}

// Clip and step in the linear domain (the hub's values are linear).
double clip_step(D* d, double v) { return param_object_clip_and_step((t_object*)d, v); }

// Value is a reference so that the distance is measured from the current position under the lock.
// A new ramp thus continues from wherever the last one got to. The value itself does not move
// here; a tick does that.
void set_ramp(D* d, double& value, double& rate, double& start, double& remaining, double target, double time,
              double ramp) {
    std::lock_guard<std::mutex> g(rampguard(d));
    double delta = target - value;
    // From 0.2 to 0.8 over a ramp of 100 the rate is 0.006 per time unit. With ramp 0 the rate is
    // the whole step, 0.6, and nothing remains, which makes it a jump.
    rate = delta == 0 ? 0 : (ramp != 0 ? delta / ramp : delta);
    remaining = ramp;
    start = time;
}

// ---- restores ----

t_atom* taken_value(D* d, long* n) {
    *n = 0;
    // Returns atoms the caller must free with sysmem_freeptr, or null.
    t_atom* av = nullptr;
    // The first restore of a description with initial_enable takes its stored initial value. Later
    // ones, and descriptions without it, take the owner's present value.
    if (!d->initial_enable || d->initial_used) {
        if (object_attr_getvalueof(d->owner, ps().valueof, n, &av) != 0) return nullptr;
        // Restore values are linear, so an automated parameter's real value is converted before it
        // goes into the table.
        if (*n > 0 && av && param_object_is_automated(d)) atom_setfloat(av, param_object_real2linear((t_object*)d, atom_getfloat(av)));
        return av;
    }
    long ic = 0;
    t_atom* items = nullptr;
    if (d->initial) atomarray_getatoms(d->initial, &ic, &items);
    // Marked used even if the initial turns out empty, so the next restore reads the owner
    // instead.
    d->initial_used = 1;
    if (ic <= 0) return nullptr;
    *n = ic;
    // The items still belong to the initial atomarray, and the caller frees what it gets, so it
    // must be given a copy.
    return dup_atoms(ic, items);
}

void set_owner_value(D* d, long n, t_atom* av) {
    if (d->owner && n > 0) object_attr_setvalueof(d->owner, ps().valueof, n, av);
}

// While the count is raised, param_object_update_values returns at once, so the setter's own
// change notice does not go back to the host as automation. A count, unlike a flag, stays right
// when such calls nest.
void setrovival_ticking(D* d) {
    ticking(d).fetch_add(1);
    param_object_parameter_setrovival(d, d->automation_value);
    ticking(d).fetch_sub(1);
}

// The event context lets code that runs inside the owner's setter see that the value is a file
// reference and which description it belongs to. Begin and end must stay paired around the set.
void set_fileref_value(D* d, t_symbol* path) {
    t_atom a;
    atom_setsym(&a, path);
    eventcontext_begin(EVENTCONTEXT_PARAMETER, PARAM_CODE_NOTIFY | PARAM_CODE_FILEREF, nullptr, (t_object*)d);
    set_owner_value(d, 1, &a);
    eventcontext_end();
}

// ---- blobs ----

t_dictionary* param_hub_getblob_dictionary(HUB* h) {
    // Returns a new dictionary the caller owns, or null when there is nothing to transfer. It is
    // created on the first value, so callers never get an empty one.
    if (!h->current) return nullptr;
    t_dictionary* out = nullptr;
    for (D* d : h->current->gathered) {
        if (!live(d) || !d->owner || !blob_transferred(d) || d->bogus != 0) continue;
        // The cached value is used unless there is none or caching is off. If the owner then gives
        // nothing, a cached value that exists is still written.
        if (!d->blobval || d->noblobcache) {
            long n = 0;
            t_atom* av = nullptr;
            if (object_getvalueof_ext(d->owner, &n, &av, d) == 0 && n > 0 && av) param_object_parameter_setblobval(d, n, av);
            sysmem_freeptr(av);
        }
        if (!d->blobval) continue;
        long n = 0;
        t_atom* av = nullptr;
        atomarray_getatoms(d->blobval, &n, &av);
        // The fix-up rewrites atoms in place, so it works on a copy and leaves the cached blobval
        // as it was. The last argument is 0 on the way out and 1 on the way in.
        std::vector<t_atom> copy(av, av + n);
        for (t_atom& a : copy) parameter_atom_fix_objects(&a, &a, 0);
        if (!out) out = dictionary_new();
        if (out) dictionary_appendatoms(out, d->longname, n, copy.data());
    }
    return out;
}

// Works in two ways. With a restore open, values go into its table and endrestore applies them.
// Otherwise they go into a temporary table and are applied before returning. Names not in the
// current set are ignored.
t_kel_err param_hub_setblob_dictionary(HUB* h, t_dictionary* blob) {
    if (!h->current || !blob) return 0;
    t_hashtab* table = h->restore_table ? h->restore_table : hashtab_new(0);
    if (!table) return -1;
    for (D* d : h->current->gathered) {
        if (!live(d) || !blob_transferred(d)) continue;
        long n = 0;
        t_atom* av = nullptr;
        if (dictionary_getatoms(blob, d->longname, &n, &av) != 0 || n <= 0 || !av) continue;
        std::vector<t_atom> clone(av, av + n);
        for (t_atom& a : clone) {
            // Integer and enum parameters may arrive as floats. The cast cuts toward zero, so half
            // is added away from zero first: 2.6 becomes 3.1 and then 3, and -2.6 becomes -3.1 and
            // then -3.
            if (a.a_type == A_FLOAT && (d->type == PARAM_TYPE_INT || d->type == PARAM_TYPE_ENUM)) {
                double f = (float)a.a_w.w_float;
                atom_setlong(&a, (t_atom_long)(f < 0 ? f - 0.5 : f + 0.5));
            }
            parameter_atom_fix_objects(&a, &a, 1);
        }
        t_atomarray* arr = atomarray_new(n, clone.data());
        if (arr) hashtab_store(table, d->longname, (t_object*)arr);
    }
    if (h->restore_table) return 0;
    // A second pass, so that every value has been read and converted before the first owner setter
    // runs.
    for (D* d : h->current->gathered) {
        if (!live(d) || !d->owner || !blob_transferred(d)) continue;
        t_object* v = nullptr;
        if (hashtab_lookup(table, d->longname, &v) != 0 || !v) continue;
        long n = 0;
        t_atom* av = nullptr;
        atomarray_getatoms((t_atomarray*)v, &n, &av);
        set_owner_value(d, n, av);
    }
    object_free(table);
    return 0;
}

// Host data is outside input: every value a restore names must have the type its
// description takes, or nothing of it is applied.
bool values_well_typed(HUB* h, t_dictionary* d) {
    // With no current set there are no descriptions to check against, and the restore steps find
    // nothing to apply either.
    if (!h->current) return true;
    // An indexed parameter may be absent, but if it is named it must hold exactly one number.
    for (D* e : h->current->indexed) {
        if (!e || !dictionary_hasentry(d, e->longname)) continue;
        long n = 0;
        t_atom* av = nullptr;
        if (dictionary_getatoms(d, e->longname, &n, &av) != 0 || n != 1 || (av[0].a_type != A_LONG && av[0].a_type != A_FLOAT))
            return false;
    }
    for (const char* key : {"blob", "fileref"})
        if (dictionary_hasentry(d, gensym(key)) && !dictionary_entryisdictionary(d, gensym(key))) return false;
    t_object* blob = nullptr;
    // Inside the blob only numeric types are checked, and each of their atoms must be a number.
    // Entries for blob and file parameters pass unchecked here.
    if (dictionary_getdictionary(d, gensym("blob"), &blob) == 0 && blob)
        for (D* e : h->current->gathered) {
            long n = 0;
            t_atom* av = nullptr;
            if (!live(e) || e->type > PARAM_TYPE_ENUM ||
                dictionary_getatoms((t_dictionary*)blob, e->longname, &n, &av) != 0)
                continue;
            for (long i = 0; i < n; i++)
                if (av[i].a_type != A_LONG && av[i].a_type != A_FLOAT) return false;
        }
    return true;
}

// ---- the tasks on the main thread ----

} // namespace

// The device is tested again because it may have gone between the queueing and this call.
void param_hub_blobchanged_task(HUB* h) {
    if (h->plugdevice) object_method(h->plugdevice, ps().blob_changed);
}

void param_hub_valuechanged_task(HUB* h) {
    // Reads and clears the flag in one step, so a visible change stored at the same moment is
    // either reported now or kept for the next run.
    char taken = h->visible_changed->exchange(0);
    object_notify(h, ps().param_valuechanged, (void*)(intptr_t)taken);
}

namespace kelhub {

// For file parameters this is the exact complement of file_transferred: each one travels either in
// the blob or as a file reference, never in both.
bool blob_transferred(t_param_object* d) {
    if (d->type <= PARAM_TYPE_ENUM && d->invisible == 1) return true;
    if (d->invisible != 2 && d->type == PARAM_TYPE_BLOB) return true;
    return d->invisible != 2 && d->type == PARAM_TYPE_FILE && !in_rovi(d);
}

bool file_transferred(t_param_object* d) { return d->type == PARAM_TYPE_FILE && (d->invisible == 2 || in_rovi(d)); }

// Puts the description in the active touched list for the next tick. With no active list, or a
// slot outside its capacity, the call does nothing.
void schedule_param_change(t_param_hub* h, t_param_object* d) {
    char notify = (char)param_get_notify_state(d);
    std::lock_guard<std::mutex> g(*h->touched_lock);
    t_touched* t = h->active;
    if (!t || d->hub_slot < 0 || d->hub_slot >= t->capacity) return;
    t_touched_entry& e = t->entries[(size_t)d->hub_slot];
    // Each slot is taken once per tick. Further changes keep the first entry and its notify state,
    // so count is the number of distinct descriptions.
    if (e.desc) return;
    e.desc = d;
    e.notify = notify;
    t->count++;
}

// Each pointer is nulled as it is freed. The sizes are left to the callers, and a pointer handed
// out earlier by param_hub_getblob is no longer valid after this.
void free_values(t_param_hub* h) {
    if (h->restore_table) object_free(std::exchange(h->restore_table, nullptr));
    if (h->applying_table) object_free(std::exchange(h->applying_table, nullptr));
    sysmem_freeptr(std::exchange(h->last_blob, nullptr));
    sysmem_freeptr(std::exchange(h->pending_blob, nullptr));
}

} // namespace kelhub

namespace {

// A ramp from the host: set, ticked at once when it is a jump due now, passed to the
// description's automation clients, and scheduled for the next tick.
void host_ramp(HUB* h, D* d, bool automation, t_atom_long index, double value, double time, double ramp, double extra) {
    double now = param_object_now(d);
    // Automation and modulation keep separate ramp state on the same description, so one does not
    // disturb the other's progress.
    if (automation) set_ramp(d, d->automation_value, d->automation_rate, d->automation_start, d->automation_remaining, value, time, ramp);
    else set_ramp(d, d->modulation_value, d->modulation_rate, d->modulation_start, d->modulation_remaining, value, time, ramp);
    if (ramp == 0 && time >= now) param_object_tick(d, 0, time);
    // The record lives on the stack and is valid only during the call below.
    t_automation_record rec{time, index, (float)value, ramp, extra};
    object_method(d, automation ? ps().param_automate : ps().param_modulate, &rec);
    schedule_param_change(h, d);
}

} // namespace

// An index without a description is ignored and still returns 0. The value is clipped and stepped
// before either path, so the restore table holds only values in range.
KEL_API t_kel_err param_hub_set_automation_value(t_object* hub, double index, double value, double time, double ramp,
                                                 double extra) {
    HUB* h = H(hub);
    D* d = at_index(h, (t_atom_long)index);
    if (!d) return 0;
    double v = clip_step(d, value);
    // While a restore is collecting, only the value is kept; time and ramp are dropped and nothing
    // ticks.
    if (restore_open(h)) {
        store_restore(h, d->longname, one_float(v));
        return 0;
    }
    host_ramp(h, d, true, (t_atom_long)index, v, time, ramp, extra);
    return 0;
}

// Unlike automation, the value is passed on unclipped, and it is dropped while a restore is
// collecting, since saved state holds automation values only.
KEL_API t_kel_err param_hub_set_modulation_value(t_object* hub, double index, double value, double time, double ramp,
                                                 double extra) {
    HUB* h = H(hub);
    D* d = at_index(h, (t_atom_long)index);
    if (!d || restore_open(h)) return 0;
    host_ramp(h, d, false, (t_atom_long)index, value, time, ramp, extra);
    return 0;
}

KEL_API t_kel_err param_hub_tick(t_object* hub) {
    HUB* h = H(hub);
    t_touched* prev;
    {
        std::lock_guard<std::mutex> g(*h->touched_lock);
        if (!h->current || h->current->indexed_count == 0 || !h->active || h->active->count == 0) return 0;
        prev = h->active;
        // The two lists trade places under the lock. Whatever is scheduled while this tick runs,
        // including ramps that need another tick, lands in the other list and waits for the next
        // call.
        h->active = prev == h->touched_a ? h->touched_b : h->touched_a;
    }
    double now = 0;
    for (t_touched_entry& e : prev->entries) {
        D* d = e.desc;
        if (!d || !live(d)) continue;
        // Time is taken once, from the first live description, so all ramps in this tick advance
        // to the same moment.
        if (now == 0) now = param_object_now(d);
        // Uses the notify state recorded when the change was scheduled, not the one in force now.
        t_param_scope plain(d, PARAM_CODE_BASE | (e.notify ? PARAM_CODE_NOTIFY : 0));
        bool again = false;
        param_object_tick_ramping(d, 0, now, &again);
        if (again) schedule_param_change(h, d);
    }
    std::lock_guard<std::mutex> g(*h->touched_lock);
    // The list has to be emptied before the next swap makes it active again: a slot still holding
    // a description would make schedule_param_change skip it.
    for (t_touched_entry& e : prev->entries) e = t_touched_entry{nullptr, 0};
    prev->count = 0;
    return 0;
}

// Entry point for changes made in the patcher. It sets the value locally or through the hub, then
// offers it to the host as an automation record.
t_kel_err param_object_set_automation_value(t_param_object* d, double value) {
    t_object* hub = d->loaded ? param_object_get_hub(d) : nullptr;
    if (!hub) {
        // Outside a loaded patcher tree no hub times the output: the value goes out at once.
        double v = clip_step(d, value);
        {
            std::lock_guard<std::mutex> g(rampguard(d));
            d->automation_value = v;
            d->automation_rate = 0;
        }
        if (d->owner && d->type <= PARAM_TYPE_ENUM) {
            param_begin_setting_state(d, 0, (char)param_get_notify_state(d));
            param_object_parameter_rovival_setter(d, v);
            param_end_setting_state();
        }
        return 0;
    }
    HUB* h = H(hub);
    // During a restore, a change is ignored until endrestore reaches that description. If
    // restoring A makes the patcher set B, B is left alone while its own turn is still to come,
    // but the change is accepted if B has been done. Descriptions with invisible 2 are exempt.
    if ((h->restore_table || h->applying_table) && !d->restore_pass && d->invisible != 2) return 0;
    double v = clip_step(d, value);
    double now = param_object_now(d);
    // An index the hub's current set does not give this description (one copied from an
    // orphan before the next swap) is no automation slot: the value is set locally.
    if (d->index < 0 || at_index(h, d->index) != d) {
        {
            std::lock_guard<std::mutex> g(rampguard(d));
            d->automation_value = v;
            d->automation_rate = 0;
            d->automation_remaining = 0;
        }
        param_object_tick(d, 1, now);
    } else {
        param_hub_set_automation_value(hub, (double)d->index, v, now, 0, 0);
        // Forced: a second value at the logical time of the last output would be dropped
        // for good (no later tick need come); the speed limit spaces it instead.
        param_object_tick(d, 1, now);
    }
    param_hub_create_param_automation(h, d);
    return 0;
}

// Changes that come from a push by setrovival_ticking stop here.
t_kel_err param_object_update_values(t_param_object* d) {
    if (!d || ticking(d).load() != 0) return 0;
    return param_hub_update_values_for_param(param_object_get_hub(d), d);
}

t_kel_err param_hub_update_values_for_param(t_object* hub, t_param_object* d) {
    if (!hub || !d) return 0;
    HUB* h = H(hub);
    // A direct caller can arrive during such a push. The automation record is then left out, but
    // blob handling and the notices still go ahead.
    if (ticking(d).load() == 0) param_hub_create_param_automation(h, d);
    param_hub_handle_blobchanged(h, d);
    object_notify(h, ps().valuemodified, d->longname);
    // The flag is stored before the task is queued, so the task that runs for this change sees it.
    if (param_object_is_visible(d)) h->visible_changed->store(1);
    qelem_set(h->valuechanged_q);
    return 0;
}

// Opens a restore by filling the table with the values the patcher has now. Parameters the host
// does not mention therefore keep their value, or get their initial one the first time.
KEL_API t_kel_err param_hub_beginrestore(t_object* hub, void*) {
    HUB* h = H(hub);
    // A table left over from a restore that was not ended is discarded, along with what it had
    // collected.
    if (h->restore_table) {
        cpost("param hub restore -- recursive restore: THIS IS BAD\n");
        object_free(std::exchange(h->restore_table, nullptr));
    }
    if (h->applying_table) {
        cpost("param hub restore -- recursive restore (inrestore): THIS IS BAD\n");
        object_free(std::exchange(h->applying_table, nullptr));
    }
    h->restore_table = hashtab_new(0);
    if (!h->current) return 0;
    for (D* d : h->current->gathered) {
        if (!live(d) || !d->owner) continue;
        // Reset before the restorable test, so that every live description with an owner starts
        // the restore as not yet done.
        d->restore_pass = 0;
        if (!restorable(d)) continue;
        long n = 0;
        t_atom* av = taken_value(d, &n);
        if (av && n > 0) store_restore(h, d->longname, atomarray_new(n, av));
        sysmem_freeptr(av);
    }
    return 0;
}

KEL_API t_kel_err param_hub_endrestore(t_object* hub) {
    HUB* h = H(hub);
    if (!h->restore_table) {
        cpost("param hub restore -- end restore called without begin: THIS IS BAD\n");
        return 0;
    }
    // The move changes the mode for everything called below: values set by index take effect
    // instead of being collected, while automation output and blob notices are held back.
    h->applying_table = std::exchange(h->restore_table, nullptr);
    if (hashtab_getsize(h->applying_table) > 0 && h->current && h->current->has_list) {
        // A copy, because the setters run patcher code that may change the gathered list. For the
        // same reason each description is checked for being live at its turn.
        std::vector<D*> list = h->current->gathered;
        for (D* d : list) {
            if (!live(d) || !d->owner) continue;
            // Set before the value is applied, so that changes to this description caused by the
            // setter are let through.
            d->restore_pass = 1;
            t_object* v = nullptr;
            bool found = hashtab_lookup(h->applying_table, d->longname, &v) == 0 && v;
            long n = 0;
            t_atom* av = nullptr;
            if (found) atomarray_getatoms((t_atomarray*)v, &n, &av);
            // Without a collected value, a numeric parameter goes back to its own rovival and a
            // file parameter is given its known path again.
            if (!found) {
                if (d->type <= PARAM_TYPE_ENUM) {
                    if (d->invisible == 2) continue;
                    {
                        std::lock_guard<std::mutex> g(rampguard(d));
                        d->automation_value = d->rovival;
                        d->automation_rate = 0;
                    }
                    setrovival_ticking(d);
                } else if (d->type == PARAM_TYPE_FILE) {
                    t_atom a;
                    atom_setsym(&a, d->fileref_path);
                    set_owner_value(d, 1, &a);
                }
            } else if (d->type == PARAM_TYPE_FILE && (d->invisible == 2 || in_rovi(d))) {
                // An entry that is not a symbol is skipped, so the owner keeps the file it has.
                if (n > 0 && av[0].a_type == A_SYM) set_fileref_value(d, av[0].a_w.w_sym);
            } else if (d->type <= PARAM_TYPE_ENUM && d->index >= 0 && d->invisible == 0 && n > 0) {
                {
                    std::lock_guard<std::mutex> g(rampguard(d));
                    d->automation_value = atom_getfloat(av);
                    d->automation_rate = 0;
                }
                setrovival_ticking(d);
            } else {
                set_owner_value(d, n, av);
            }
        }
    }
    object_free(std::exchange(h->applying_table, nullptr));
    // The pending bytes stood in for the state only while it was being collected; from here
    // param_hub_getblob reads the real values again.
    sysmem_freeptr(std::exchange(h->pending_blob, nullptr));
    h->pending_blob_size = 0;
    return 0;
}

// Same as endrestore, but inside an event context, so that code run by the setters can ask
// param_hub_is_in_endrestorepreset.
KEL_API t_kel_err param_hub_endrestorepreset(t_object* hub) {
    HUB* h = H(hub);
    eventcontext_begin(EVENTCONTEXT_PARAMETER, PARAM_CODE_NOTIFY | PARAM_CODE_ENDRESTOREPRESET, nullptr, h->plugdevice);
    t_kel_err err = param_hub_endrestore(hub);
    eventcontext_end();
    return err;
}

// Abandons an open restore: the collected values are dropped and no owner is touched.
KEL_API t_kel_err param_hub_endrestorepreset_invalid(t_object* hub) {
    HUB* h = H(hub);
    if (!h->restore_table) return 0;
    free_values(h);
    h->pending_blob_size = 0;
    return 0;
}

KEL_API long param_hub_is_in_endrestorepreset(t_object* hub) {
    HUB* h = H(hub);
    // Walks outward through all enclosing contexts, because setters open their own inside this
    // one, as set_fileref_value does. The notify bit is masked off since endrestorepreset adds it
    // to the code.
    for (t_eventcontext* c = eventcontext_get(); c; c = c->ec_next)
        if (c->ec_type == EVENTCONTEXT_PARAMETER && c->ec_object == h->plugdevice &&
            (c->ec_value & ~PARAM_CODE_NOTIFY) == PARAM_CODE_ENDRESTOREPRESET)
            return 1;
    return 0;
}

KEL_API t_kel_err param_hub_restoreparamsfromdictionary(t_object* hub, t_dictionary* d) {
    if (!hub || !d) return -1;
    HUB* h = H(hub);
    // Checked before the restore is opened, so a rejected dictionary changes nothing and leaves no
    // table behind.
    if (!values_well_typed(h, d)) return -1;
    t_atom_long count = h->current ? h->current->indexed_count : 0;
    param_hub_beginrestore(hub, nullptr);
    for (t_atom_long i = 0; i < count; i++) {
        D* e = at_index(h, i);
        double v = 0;
        // A restore is open at this point, so the call only stores the clipped value in the table.
        if (e && e->longname && dictionary_getfloat(d, e->longname, &v) == 0)
            param_hub_set_automation_value(hub, (double)i, v, 0, 0, 0);
    }
    t_object* blob = nullptr;
    if (dictionary_getdictionary(d, ps().blob, &blob) == 0 && blob) param_hub_setblob_dictionary(h, (t_dictionary*)blob);
    t_object* fileref = nullptr;
    // Runs after the blob, so a file named in both places ends up with its file reference. Only
    // the first atom is kept.
    if (dictionary_getdictionary(d, ps().fileref, &fileref) == 0 && fileref && h->restore_table && h->current)
        for (D* e : h->current->gathered) {
            long n = 0;
            t_atom* av = nullptr;
            if (!live(e) || e->type != PARAM_TYPE_FILE ||
                dictionary_getatoms((t_dictionary*)fileref, e->longname, &n, &av) != 0 || n < 1)
                continue;
            store_restore(h, e->longname, atomarray_new(1, av));
        }
    param_hub_endrestore(hub);
    return 0;
}

KEL_API t_kel_err param_hub_saveparamstodictionary(t_object* hub, t_dictionary* d) {
    if (!hub || !d) return -1;
    HUB* h = H(hub);
    // Gathering and swapping come first, so that the values are saved from an up-to-date set of
    // descriptions.
    param_hub_gather(hub, 0);
    param_hub_swap_data(hub);
    for (t_atom_long i = 0; h->current && i < h->current->indexed_count; i++)
        if (D* e = at_index(h, i)) dictionary_appendfloat(d, e->longname, e->automation_value);
    param_hub_saveblobtodictionary(hub, d);
    param_hub_savefilereftodictionary(hub, d);
    return 0;
}

t_kel_err param_hub_saveblobtodictionary(t_object* hub, t_dictionary* d) {
    // The dictionary passes to d, which is why it is not freed here, as param_hub_getblob has to
    // do.
    if (t_dictionary* blob = param_hub_getblob_dictionary(H(hub))) dictionary_appenddictionary(d, ps().blob, (t_object*)blob);
    return 0;
}

t_kel_err param_hub_savefilereftodictionary(t_object* hub, t_dictionary* d) {
    HUB* h = H(hub);
    t_dictionary* files = nullptr;
    // The conditional expression yields a temporary vector, so the loop runs over a copy of the
    // list, or over nothing when there is no current set.
    for (D* e : h->current ? h->current->gathered : std::vector<D*>{}) {
        if (!live(e) || !file_transferred(e)) continue;
        if (!files) files = dictionary_new();
        if (files) dictionary_appendsym(files, e->longname, e->fileref_path);
    }
    if (files) dictionary_appenddictionary(d, ps().fileref, (t_object*)files);
    return 0;
}

// The hub keeps ownership of the bytes. They stay valid until the next call or until free_values
// runs, so a host must copy what it wants to keep. With nothing to save it returns -1, a null
// pointer and size 0.
KEL_API t_kel_err param_hub_getblob(t_object* hub, char** bytes, long* size) {
    HUB* h = H(hub);
    sysmem_freeptr(std::exchange(h->last_blob, nullptr));
    h->last_blob_size = 0;
    if (!bytes || !size) return -1;
    *bytes = nullptr;
    *size = 0;
    // Blob values set during a restore have not reached their owners yet, so the host gets back
    // the bytes it set. It gets a copy, since the next setblob frees the pending buffer.
    if (h->restore_table && h->pending_blob) {
        h->last_blob = (char*)sysmem_newptr(h->pending_blob_size);
        if (!h->last_blob) return -1;
        std::memcpy(h->last_blob, h->pending_blob, (size_t)h->pending_blob_size);
        h->last_blob_size = h->pending_blob_size;
    } else if (t_dictionary* blob = param_hub_getblob_dictionary(h)) {
        t_handle handle = nullptr;
        if (dictionary_serializeblob(blob, &handle) == 0 && handle) {
            long n = sysmem_handlesize(handle);
            h->last_blob = (char*)sysmem_newptr(n);
            if (h->last_blob) {
                std::memcpy(h->last_blob, *handle, (size_t)n);
                h->last_blob_size = n;
            }
            sysmem_freehandle(handle);
        }
        object_free(blob);
    }
    if (!h->last_blob) return -1;
    *bytes = h->last_blob;
    *size = h->last_blob_size;
    return 0;
}

// Null bytes or size 0 count as nothing to do and return 0. A negative size or one above 16777216
// bytes is refused.
KEL_API t_kel_err param_hub_setblob(t_object* hub, const char* bytes, long size) {
    HUB* h = H(hub);
    if (!bytes || size == 0) return 0;
    if (size < 0 || size > k_blob_max) return -1;
    t_dictionary* d = dictionary_new();
    if (!d) return -1;
    t_kel_err result = -1;
    // Keeps values applied from the host from being announced to it as a blob change.
    h->applying_blob = 1;
    t_object* inner = nullptr;
    // The blob is one dictionary of long names; anything else changes nothing.
    if (dictionary_deserializeblob(d, size, bytes) == 0) {
        t_dictionary* probe = dictionary_new();
        // The type check looks for the values under the blob key, so they are wrapped the same
        // way. A clone is used because freeing the probe frees its contents, and d is still
        // needed.
        dictionary_appenddictionary(probe, ps().blob, (t_object*)dictionary_clone(d));
        bool ok = values_well_typed(h, probe);
        object_free(probe);
        if (ok) {
            if (h->restore_table) {
                sysmem_freeptr(h->pending_blob);
                h->pending_blob = (char*)sysmem_newptr(size);
                if (h->pending_blob) std::memcpy(h->pending_blob, bytes, (size_t)size);
                h->pending_blob_size = h->pending_blob ? size : 0;
            }
            param_hub_setblob_dictionary(h, d);
            result = 0;
        }
    }
    (void)inner;
    object_free(d);
    h->applying_blob = 0;
    return result;
}

// Sends the blob through one full round: serialized, read back into an open restore, then applied.
KEL_API t_kel_err param_hub_blobtest(t_object* hub, void* arg) {
    param_hub_beginrestore(hub, arg);
    char* bytes = nullptr;
    long size = 0;
    if (param_hub_getblob(hub, &bytes, &size) == 0) param_hub_setblob(hub, bytes, size);
    param_hub_endrestore(hub);
    return 0;
}

namespace {

D* named_file(HUB* h, const char* name) {
    if (!name || !h->current || !h->current->filetable) return nullptr;
    t_object* v = nullptr;
    if (hashtab_lookup(h->current->filetable, gensym(name), &v) != 0 || !v) return nullptr;
    D* d = (D*)v;
    // Symbols are interned, so comparing pointers compares names. An entry whose description now
    // has another long name, or no owner, counts as not found.
    return d->longname == gensym(name) && d->owner ? d : nullptr;
}

// The three path fields change at once, even during a restore; only the owner's value waits for
// endrestore. Null strings become empty ones and an unknown name is ignored.
t_kel_err param_hub_fileref_open(HUB* h, const char* name, const char* dname, const char* dpath, const char* path) {
    D* d = named_file(h, name);
    if (!d) return 0;
    d->fileref_path = gensym(path ? path : "");
    d->fileref_displayname = gensym(dname ? dname : "");
    d->fileref_displaypath = gensym(dpath ? dpath : "");
    if (h->restore_table) {
        t_atom a;
        atom_setsym(&a, d->fileref_path);
        store_restore(h, d->longname, atomarray_new(1, &a));
    } else {
        set_fileref_value(d, d->fileref_path);
    }
    return 0;
}

t_kel_err param_hub_fileref_clear(HUB* h, const char* name) { return param_hub_fileref_open(h, name, "", "", ""); }

t_kel_err param_hub_fileref_progress(HUB* h, const char* name, t_atom_long progress) {
    if (D* d = named_file(h, name)) object_attr_setlong(d->owner, gensym("filerefprogress"), progress);
    return 0;
}

t_kel_err param_hub_fileref_decodemode(HUB* h, const char* name, t_atom_long* mode) {
    D* d = named_file(h, name);
    // For an unknown name mode is left untouched and the result is still 0, so the caller should
    // set a default first.
    if (d && mode) *mode = object_attr_getlong(d->owner, gensym("decodemode"));
    return 0;
}

bool gestures_go(HUB* h) {
    if (!h->pluginterface || !h->owner) return false;
    t_object* device = nullptr;
    // The owner is asked whether it has the method before it is called.
    if (zgetfn(h->owner, gensym("getplugdevice"))) device = (t_object*)object_method(h->owner, gensym("getplugdevice"));
    return param_plugdevice_is_Rovi(device) != 0;
}

// Begin and end share one index and differ only in the value, 1 or 0. When gestures do not apply,
// both return 0 and write nothing.
t_kel_err param_hub_param_gesture_begin(HUB* h) { return gestures_go(h) ? param_hub_write_param_automation(h, 999999, 1) : 0; }
t_kel_err param_hub_param_gesture_end(HUB* h) { return gestures_go(h) ? param_hub_write_param_automation(h, 999999, 0) : 0; }

t_kel_err param_hub_backtodefault(HUB* h) {
    t_kel_err result = 0;
    if (!h->current) return 0;
    // Iterates over a copy for the same reason as endrestore.
    std::vector<D*> list = h->current->gathered;
    for (D* d : list) {
        if (!live(d) || !d->owner || !d->initial_enable || !d->initial) continue;
        long n = 0;
        t_atom* av = nullptr;
        atomarray_getatoms(d->initial, &n, &av);
        if (n > 0) result = object_attr_setvalueof((t_object*)d, ps().maxval, n, av);
    }
    return result;
}

} // namespace

// Reports only the applying phase; while values are still being collected the answer is 0.
long param_hub_is_applying(t_object* hub) { return hub && H(hub)->applying_table ? 1 : 0; }

t_kel_err param_object_fileref_changed(t_param_object* d) {
    if (!d || !d->owner) return 0;
    t_object* hub = param_object_get_hub(d);
    if (!hub) return 0;
    HUB* h = H(hub);
    // Only the description the file table holds under this long name is reported, which is also
    // the one that the openfileref message would reach.
    if (!h->plugdevice || named_file(h, d->longname->s_name) != d) return 0;
    t_atom two[2];
    atom_setsym(two, d->longname);
    atom_setsym(two + 1, d->fileref_path);
    object_method_typed(h->plugdevice, gensym("fileref_changed"), 2, two, nullptr);
    return 0;
}

namespace kelhub {

// These names are how other code reaches the hub by message. For the functions in the unnamed
// namespace, such as the file reference and gesture ones, they are the only way in. A_CANT means
// arguments are passed unchecked, so callers must match each C signature exactly.
void register_values(t_class* c) {
    class_addmethod(c, (method)param_hub_restoreparamsfromdictionary, "restoreparamsfromdictionary", A_CANT, 0);
    class_addmethod(c, (method)param_hub_restoreparamsfromjson, "restoreparamsfromjson", A_CANT, 0);
    class_addmethod(c, (method)param_hub_beginrestore, "beginrestore", A_CANT, 0);
    class_addmethod(c, (method)param_hub_endrestore, "endrestore", A_CANT, 0);
    class_addmethod(c, (method)param_hub_endrestorepreset, "endrestorepreset", A_CANT, 0);
    class_addmethod(c, (method)param_hub_endrestorepreset_invalid, "endrestorepreset_invalid", A_CANT, 0);
    class_addmethod(c, (method)param_hub_getblob, "getblob", A_CANT, 0);
    class_addmethod(c, (method)param_hub_setblob, "setblob", A_CANT, 0);
    class_addmethod(c, (method)param_hub_blobtest, "blobtest", A_CANT, 0);
    // Real-number arguments: hosts call param_hub_set_automation_value and the rest directly.
    class_addmethod(c, (method)param_hub_set_automation_value, "setautomationvalue", A_CANT, 0);
    class_addmethod(c, (method)param_hub_set_modulation_value, "setmodulationvalue", A_CANT, 0);
    class_addmethod(c, (method)param_hub_tick, "tick", A_CANT, 0);
    class_addmethod(c, (method)param_hub_backtodefault, "backtodefault", A_CANT, 0);
    class_addmethod(c, (method)param_hub_fileref_open, "openfileref", A_CANT, 0);
    class_addmethod(c, (method)param_hub_fileref_clear, "clearfileref", A_CANT, 0);
    class_addmethod(c, (method)param_hub_fileref_progress, "filerefprogress", A_CANT, 0);
    class_addmethod(c, (method)param_hub_fileref_decodemode, "filerefdecodemode", A_CANT, 0);
    class_addmethod(c, (method)param_hub_param_gesture_begin, "begingesture", A_CANT, 0);
    class_addmethod(c, (method)param_hub_param_gesture_end, "endgesture", A_CANT, 0);
    class_addmethod(c, (method)param_hub_is_in_endrestorepreset, "is_in_endrestorepreset", A_CANT, 0);
}

} // namespace kelhub
