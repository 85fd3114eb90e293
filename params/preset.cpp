// The "preset" box: slots of recorded messages that bring objects of its patcher back to
// a stored state, saved with the patcher and in ".kelpresets" files, or the slots of a
// bound vaultry object. Slot data is outside input (saved files), so every walk over it
// checks each record's length against the atoms that are there.
#include "params/preset_impl.h"

#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_inout.h"
#include "objects/ctlbox_impl.h"
#include "sched/kel_qelem.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace {

// Slots of recorded messages are filled by asking a patcher's objects to describe themselves, and
// replayed later by sending each object its message again. A box of the first class owns a list of
// the second, one per slot. The third gathers such a list from an old patcher's lines and hands it
// to the box when that is made. All three pointers are set by initclasses, which has to run before
// any of the objects is allocated. Saved slots name objects by box id or index, and
// convert_pending turns these into object pointers before slots are used.
t_class* s_preset = nullptr;
t_class* s_preobj = nullptr;
t_class* s_vpreset = nullptr;
std::once_flag s_once;

// Symbols are compared by pointer throughout, which works because gensym returns the same pointer
// for the same text.
struct Syms {
    t_symbol *preset = gensym("preset"), *newobj = gensym("newobj"), *id = gensym("id"),
             *invalid = gensym("<invalid>"), *number = gensym("number"), *data = gensym("data"),
             *preset_data = gensym("preset_data"), *vaultry = gensym("vaultry"), *realclass = gensym("realclass"),
             *usedslotlist = gensym("usedslotlist"), *store = gensym("store"), *intsym = gensym("int"),
             *del = gensym("delete"), *read = gensym("read"), *write = gensym("write"),
             *slotname_get = gensym("slotname_get"), *slot_modified = gensym("slot_modified"),
             *poundx = gensym("#X"), *semi = gensym(";"), *set = gensym("set"), *subpatcher = gensym("subpatcher"),
             *attr_modified = gensym("attr_modified"), *box = gensym("box"), *empty = gensym("");
};
// The table is built at the first call, not during static initialisation, and C++ makes that first
// construction happen once even when threads race for it.
const Syms& S() {
    static const Syms s;
    return s;
}

// The recording calls write into the buffer of the store running on their own thread:
// boxes storing on the scheduler and the main thread at once keep their records apart.
thread_local t_binbuf* t_storebuf = nullptr;

// ---- slot records ----

void* preobj_new() {
    // A new slot holds a single zero atom. Read as a record length, that zero ends the walk at
    // once, so the slot is valid but empty; code that tests the size for more than 1 or less than
    // 2 is telling this placeholder from real data.
    auto* o = (t_preobj*)object_alloc(s_preobj);
    if (!o) return nullptr;
    t_atom zero;
    atom_setlong(&zero, 0);
    o->data = atomarray_new(1, &zero);
    return o;
}
void preobj_free(t_preobj* o) {
    if (o->data) object_free(o->data);
}
void preobj_setatoms(t_preobj* o, long ac, t_atom* av) { atomarray_setatoms(o->data, ac, av); }
void preobj_appendatoms(t_preobj* o, long ac, t_atom* av) { atomarray_appendatoms(o->data, ac, av); }

// Grows a slot list to hold the slot.
t_preobj* grow_to(t_linklist* slots, t_atom_long slot) {
    // Slot numbers start at 1 and list indexes at 0, so slot 5 needs five entries and is entry 4.
    // The slot must be at least 1, and callers check it against PRESET_MAXSLOT first, since each
    // missing slot up to it is allocated here. If an allocation fails the result is null and the
    // slots added so far stay.
    while (linklist_getsize(slots) < slot) {
        t_object* o = (t_object*)preobj_new();
        if (!o) return nullptr;
        linklist_append(slots, o);
    }
    return (t_preobj*)linklist_getindex(slots, (long)slot - 1);
}

// The records of a slot's atoms: calls fn(start, length) for each whole record, stopping
// at a length below 1 or a record running past the atoms; false for such a record.
template <class Fn> bool walk_records(long ac, const t_atom* av, Fn fn) {
    // The length at the head of a record counts itself. For the atoms [3, a, b, 2, c] fn gets (0,
    // 3) and then (3, 2), and the walk ends at index 5.
    for (long i = 0; i < ac;) {
        if (av[i].a_type != A_LONG) return false;
        t_atom_long len = av[i].a_w.w_long;
        // A zero or negative length ends the list and still counts as success, which is what makes
        // the placeholder of a new slot acceptable. It also guarantees that the index moves
        // forward on every turn.
        if (len < 1) return true;
        // The comparison is made with the atoms left rather than by adding to i, so a huge length
        // from a file can't overflow the sum.
        if (len > ac - i) return false;
        fn(i, (long)len);
        i += (long)len;
    }
    return true;
}

// Slot data from a file or a saved patcher: refused unless every record lies within it.
bool records_fit(long ac, const t_atom* av) {
    return walk_records(ac, av, [](long, long) {});
}

t_jpatcher* patcher_of(t_jpreset* x) { return jbox_get_patcher(&x->box); }

void redraw(t_jpreset* x) { jbox_redraw(&x->box); }

// The buffer's messages, each ended by a semicolon, become records laid end to end.
void jpreset_convertbinbuf(t_binbuf* b, std::vector<t_atom>& out) {
    long start = 0;
    for (long i = 0; i < b->b_count; ++i) {
        // A message is complete only at its semicolon; atoms after the last one are dropped.
        if (b->b_atoms[i].a_type != A_SEMI) continue;
        t_atom len;
        // The semicolon's place in the count is taken by the length atom itself. Four atoms from
        // index 0 with the semicolon at 4 give 4 - 0 + 1 = 5, and the record is the 5 followed by
        // the four atoms.
        atom_setlong(&len, i - start + 1);
        out.push_back(len);
        out.insert(out.end(), b->b_atoms + start, b->b_atoms + i);
        start = i + 1;
    }
}

// ---- saved form ----

t_symbol* id_of(t_jpatcher* p, t_object* o) {
    // Every failure gives the same "<invalid>" symbol, so a record keeps its length and shape even
    // when its object can't be named. object_of_id turns that symbol back into null.
    if (!p || !o) return S().invalid;
    t_jbox* b = jpatcher_getjboxfromobj(p, o);
    t_symbol* id = b ? jbox_get_id(b) : nullptr;
    return id ? id : S().invalid;
}

// Objects stay in records without being owned; recall and saving accept an object only
// while a box of the patcher still holds it.
std::unordered_set<t_object*> live_objects(t_jpatcher* p) {
    std::unordered_set<t_object*> live;
    for (t_jbox* b = p ? jpatcher_get_firstobject(p) : nullptr; b; b = jbox_get_nextobject(b)) {
        // Both the box and the object inside it go in, because a record may hold either one.
        // Without a patcher the set is empty, and so no recorded object is accepted.
        live.insert((t_object*)b);
        if (t_object* o = jbox_get_object(b)) live.insert(o);
    }
    return live;
}

// Replaces object pointers with box ids in place, so it has to be given a copy of the slot's
// atoms: run on the slot itself, it would leave symbols where recall expects objects.
void jpreset_tosaveformat(t_jpreset* x, long ac, t_atom* av) {
    t_jpatcher* p = patcher_of(x);
    auto live = live_objects(p);
    walk_records(ac, av, [&](long i, long len) {
        // A record of length 1 is only its own length and has no object atom to look at.
        if (len < 2) {
            cpost("overwrite detected\n");
            return;
        }
        t_atom* o = av + i + 1;
        t_object* obj = o->a_type == A_OBJ ? o->a_w.w_obj : nullptr;
        // The pointer is looked up in the live set before id_of uses it, because the object may
        // have been freed since it was recorded. Atoms of other types are left as they are.
        if (o->a_type == A_OBJ) atom_setsym(o, obj && live.count(obj) ? id_of(p, obj) : S().invalid);
    });
}

// The reverse of id_of. For a "newobj" box the target is the object inside; for other boxes it is
// the box itself. An id that no longer matches a box gives null.
t_object* object_of_id(t_jpatcher* p, t_symbol* id) {
    if (!p || !id || id == S().invalid) return nullptr;
    t_jbox* b = jpatcher_getboxfromid(p, id);
    if (!b) return nullptr;
    return jbox_get_kelclass(b) == S().newobj ? jbox_get_object(b) : (t_object*)b;
}

// Rewrites the slot's own atoms in place, turning the id in each record into an object. Only
// symbols are changed, so running it again over a slot that already holds object atoms does no
// harm; convert_pending relies on this, since it visits every stored slot after a file is read.
void jpreset_fromsaveformat(t_jpreset* x, t_preobj* slot) {
    long ac = 0;
    t_atom* av = nullptr;
    if (atomarray_getatoms(slot->data, &ac, &av) != 0) return;
    t_jpatcher* p = patcher_of(x);
    walk_records(ac, av, [&](long i, long len) {
        if (len < 2) return;
        t_atom* o = av + i + 1;
        if (o->a_type == A_SYM) {
            t_object* obj = object_of_id(p, o->a_w.w_sym);
            // No object: a null object atom, which recall skips.
            atom_setobj(o, obj);
        }
    });
}

// Old data: items cut at ";" of [object index, three unused, selector, arguments...].
void jpreset_convert_cb(t_jpreset* x, t_preobj* slot) {
    // Works from a copy because the new records are longer or shorter than the old items and
    // replace the slot's whole contents at the end.
    long ac = 0;
    t_atom* av = nullptr;
    if (atomarray_copyatoms(slot->data, &ac, &av) != 0) return;
    t_jpatcher* p = patcher_of(x);
    std::vector<t_atom> out;
    long start = 0;
    for (long i = 0; i <= ac; ++i) {
        // The end of the atoms closes the last item too, so a missing final semicolon loses
        // nothing. That is why the loop runs up to and including ac.
        bool end = i == ac || (av[i].a_type == A_SYM && av[i].a_w.w_sym == S().semi);
        if (!end) continue;
        long n = i - start;
        // Five atoms are the least that can hold the index, the three unused ones and a selector.
        // Shorter items, such as the empty one after a final semicolon, are left out.
        if (n >= 5) {
            t_jbox* b = p ? jpatcher_getnthobject(p, (long)atom_getlong(av + start)) : nullptr;
            t_object* obj = b ? (jbox_get_kelclass(b) == S().newobj ? jbox_get_object(b) : (t_object*)b) : nullptr;
            t_atom a[3];
            // The record has three new atoms plus the n - 4 from the selector on, which makes n -
            // 1. The item [3, a, b, c, int, 7] has n = 6 and becomes [5, object, class, int, 7].
            atom_setlong(a, n - 1);
            atom_setobj(a + 1, obj);
            atom_setsym(a + 2, obj ? object_classname(obj) : S().invalid);
            out.insert(out.end(), a, a + 3);
            out.insert(out.end(), av + start + 4, av + i);
        }
        start = i + 1;
    }
    sysmem_freeptr(av);
    atomarray_setatoms(slot->data, (long)out.size(), out.data());
}

void convert_pending(t_jpreset* x) {
    // Box ids and object indexes mean something only once the box is in its patcher.
    if ((!x->olddata && !x->saveddata) || !patcher_of(x)) return;
    // Slots without the stored flag are passed over, since they hold nothing to convert.
    for (long i = 0, n = (long)linklist_getsize(x->slots); i < n; ++i) {
        auto* s = (t_preobj*)linklist_getindex(x->slots, i);
        if (!s || !s->stored) continue;
        if (x->olddata) jpreset_convert_cb(x, s);
        else jpreset_fromsaveformat(x, s);
    }
    // The flags are cleared only after a pass made with a patcher present; until then the early
    // return leaves them set and the next store, recall or save tries again.
    x->olddata = x->saveddata = 0;
}

// ---- storing, recalling, clearing ----

void object_method_typed_long(t_object* o, t_symbol* s, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    object_method_typed(o, s, 1, &a, nullptr);
}

// Slot 0 means the slot used last, or slot 1 when there is none. That fallback is written to
// lastslot as well, so later calls agree on it.
t_atom_long resolve_slot(t_jpreset* x, t_atom_long slot) {
    if (slot != 0) return slot;
    if (x->lastslot <= 0) x->lastslot = 1;
    return x->lastslot;
}

// Collects what one target, or everything connected to an outlet, records about itself, and
// appends it to the slot. It doesn't clear the slot first, because a store calls it once for each
// object and the records add up.
void record_into(t_preobj* s, t_object* target, bool through_outlet, void* outlet) {
    t_binbuf* buf = binbuf_new();
    if (!buf) return;
    // The previous buffer is kept and put back because storing can nest: a message sent out of the
    // outlet may make another preset store on this same thread.
    t_binbuf* before = t_storebuf;
    t_storebuf = buf;
    // Objects that write their entries themselves find the buffer bound to "_preset"; that
    // binding is one for the process, so stores on two threads take turns while it holds.
    static std::recursive_mutex binding;
    // The mutex is recursive for the same nesting, which would otherwise deadlock the thread on
    // itself. It stays held until the function returns, so the binding is restored before another
    // thread can change it.
    std::lock_guard<std::recursive_mutex> hold(binding);
    static t_symbol* const bound = gensym("_preset");
    void* was = bound->s_thing;
    bound->s_thing = buf;
    if (through_outlet) outlet_anything(outlet, S().preset, 0, nullptr);
    else object_method(target, S().preset);
    bound->s_thing = was;
    t_storebuf = before;
    std::vector<t_atom> rec;
    jpreset_convertbinbuf(buf, rec);
    // An object that recorded nothing adds nothing, and the slot is left as it was.
    if (!rec.empty()) preobj_appendatoms(s, (long)rec.size(), rec.data());
    object_free(buf);
}

// Carries the box and the slot being filled through the single untyped argument of
// jpatcher_iterate.
struct StoreWalk {
    t_jpreset* x;
    t_preobj* slot;
};

long store_one(void* item, void* arg) {
    auto* w = (StoreWalk*)arg;
    auto* b = (t_jbox*)item;
    // The preset must not record itself, and plain object boxes are left out of the automatic
    // walk.
    if ((t_jpreset*)b == w->x || jbox_get_kelclass(b) == S().newobj) return 0;
    t_object* o = jbox_get_object(b);
    // Only objects that have a "preset" method can describe themselves. One that answers
    // "subpatcher" with a nonzero value is skipped as well.
    if (!o || !zgetfn(o, S().preset) || object_method(o, S().subpatcher, nullptr, nullptr)) return 0;
    // An object connected to the exclude outlet is skipped. The connection count is tested first,
    // so the lookup is made only when something is connected there.
    if (outlet_connectioncount(w->x->out_exclude) > 0 && outlet_connected(w->x->out_exclude, o)) return 0;
    record_into(w->slot, o, false, nullptr);
    return 0;
}

void jpreset_vaultry_attach(t_jpreset* x, t_symbol* name);

} // namespace

// A name set while the patcher loads binds only after the load's deferred queue runs,
// so a message sent at load (loadbang) would store into the box itself: bind first.
static void bind_pending(t_jpreset* x) {
    // Does nothing when already bound or when no name is set. If the named box can't be found the
    // object pointer stays null, and the caller carries on with the box's own slots.
    if (x->vaultry_object || !x->vaultry || x->vaultry == S().empty) return;
    jpreset_vaultry_attach(x, x->vaultry);
}

// Fills a slot from one of three sources, in this order: the bound vaultry object, the objects on
// the include outlet, or the patcher's boxes. Slot 0 stands for the last slot. The call is refused
// during a recall, so messages set off by replayed records can't overwrite slots.
void jpreset_store(t_jpreset* x, t_atom_long slot) {
    if (slot < 0 || slot > PRESET_MAXSLOT || x->recalling) return;
    bind_pending(x);
    slot = resolve_slot(x, slot);
    convert_pending(x);
    t_preobj* s = grow_to(x->slots, slot);
    if (!s) return;
    // record_into only appends, so without this a second store would add its records behind the
    // old ones and a recall would replay both.
    atomarray_clear(s->data);
    if (x->vaultry_object) {
        // The data lives in the bound object; here the slot keeps only its stored flag, for
        // drawing. Should the call lead to a slot_modified notification, jpreset_vaultry_detach
        // clears slots in place without removing them, so s still points to its slot and the flag
        // is set again below.
        object_method_typed_long(x->vaultry_object, S().store, slot);
    } else if (outlet_connectioncount(x->out_include) > 0) {
        record_into(s, nullptr, true, x->out_include);
    } else if (t_jpatcher* p = patcher_of(x)) {
        StoreWalk w{x, s};
        jpatcher_iterate(p, store_one, &w, 4, nullptr);
    }
    s->stored = 1;
    redraw(x);
}

// Replays a slot, or passes its number to the bound object. Zero and negative numbers do nothing,
// and neither does a slot beyond the current list, even when bound. Conversion comes first because
// records still holding ids would be skipped as having no object.
void jpreset_execute(t_jpreset* x, t_atom_long slot) {
    convert_pending(x);
    if (slot <= 0 || x->recalling) return;
    bind_pending(x);
    t_preobj* s = jpreset_slot(x, slot);
    if (!s || !s->data) return;
    if (x->vaultry_object) {
        object_method_typed_long(x->vaultry_object, S().intsym, slot);
    } else if (atomarray_getsize(s->data) > 1) {
        long ac = 0;
        t_atom* av = nullptr;
        // A copy: what the messages set off may store or clear this slot.
        if (atomarray_copyatoms(s->data, &ac, &av) != 0) return;
        auto live = live_objects(patcher_of(x));
        // While this is set, store, clear and execute return at once, so a replayed message that
        // reaches this box can't start a recall inside the recall.
        x->recalling = 1;
        walk_records(ac, av, [&](long i, long len) {
            // Recall needs four atoms at least: length, object, class name and selector. Their
            // types are tested because a file can put anything in these places.
            if (len < 4 || av[i + 1].a_type != A_OBJ || av[i + 2].a_type != A_SYM || av[i + 3].a_type != A_SYM) return;
            t_object* o = av[i + 1].a_w.w_obj;
            if (!o || !live.count(o)) return;
            t_symbol* cls = av[i + 2].a_w.w_sym;
            // The class must still match, either by name or by the object's "realclass" attribute,
            // so a message recorded for one kind of object isn't sent to another.
            if (object_classname(o) != cls && object_attr_getsym(o, S().realclass) != cls) return;
            // The arguments start after the four leading atoms. [5, object, class, int, 7] sends
            // "int" with one argument, 7; a record of length 4 sends its selector alone.
            object_method_typed(o, av[i + 3].a_w.w_sym, len - 4, av + i + 4, nullptr);
        });
        x->recalling = 0;
        sysmem_freeptr(av);
    }
    // Set after the replay, so while the messages run the last slot is still the previous one.
    x->lastslot = slot;
    redraw(x);
}

// Slot -1 clears every slot and 0 the last one used. Anything else outside the range is refused,
// as is any clear during a recall.
void jpreset_clear(t_jpreset* x, t_atom_long slot) {
    if (slot > PRESET_MAXSLOT || slot < -1 || x->recalling) return;
    bind_pending(x);
    if (slot == 0) slot = resolve_slot(x, 0);
    if (x->vaultry_object) {
        // "delete" without an argument stands for all slots. This branch leaves the local stored
        // flags alone; they are rebuilt from the used-slot list when preset_notify receives
        // slot_modified.
        if (slot == -1) object_method_typed(x->vaultry_object, S().del, 0, nullptr, nullptr);
        else object_method_typed_long(x->vaultry_object, S().del, slot);
    } else {
        for (long i = 0, n = (long)linklist_getsize(x->slots); i < n; ++i) {
            if (slot != -1 && i != slot - 1) continue;
            auto* s = (t_preobj*)linklist_getindex(x->slots, i);
            if (!s) continue;
            // Slots are emptied but stay in the list, so the numbers of the slots after them don't
            // shift.
            atomarray_clear(s->data);
            s->stored = 0;
        }
    }
    // Forgetting the last slot makes a following bang do nothing, because jpreset_execute ignores
    // slot 0.
    if (slot == -1 || slot == x->lastslot) x->lastslot = 0;
    redraw(x);
}

namespace {

// ---- messages ----

void preset_bang(t_jpreset* x) { jpreset_execute(x, x->lastslot); }
void preset_list(t_jpreset* x, t_symbol*, long, t_atom*) { preset_bang(x); }
void preset_intmsg(t_jpreset* x, t_atom_long n) {
    // Pending data is converted even if the number turns out to have nothing stored. State 3 then
    // stops the call before the recall and before the number is sent out.
    convert_pending(x);
    if (jpreset_getstate(x, n) == 3) return;
    jpreset_execute(x, n);
    outlet_int(x->out_recalled, n);
}
// The cast drops the fraction, so 2.9 recalls slot 2.
void preset_float(t_jpreset* x, double f) { preset_intmsg(x, (t_atom_long)f); }
void preset_storemsg(t_jpreset* x, t_atom_long n) { jpreset_store(x, n); }
void preset_clearmsg(t_jpreset* x, t_atom_long n) { jpreset_clear(x, n); }
void preset_clearall(t_jpreset* x) { jpreset_clear(x, -1); }

void preset_name(t_jpreset* x, t_symbol* s) { x->filetype = s ? s : S().empty; }

// ---- saving ----

void* jpreset_jsave(t_jpreset* x, t_dictionary* d) {
    // Slots that still hold ids are resolved first, because jpreset_tosaveformat only rewrites
    // atoms that are objects.
    convert_pending(x);
    // With a vaultry name set, only the name is saved, even if no box with that name has been
    // found yet.
    if (x->vaultry_object || x->vaultry != S().empty) {
        dictionary_appendsym(d, S().vaultry, x->vaultry);
        return nullptr;
    }
    std::vector<t_atom> dicts;
    for (long i = 0, n = (long)linklist_getsize(x->slots); i < n; ++i) {
        auto* s = (t_preobj*)linklist_getindex(x->slots, i);
        // A slot can be marked stored and yet be empty, for instance after a store that found
        // nothing to record. Such slots aren't written.
        if (!s || !s->stored || atomarray_getsize(s->data) < 1) continue;
        // The filter holds a slot number counted from 1, and 0 means no filter. jpreset_dowrite
        // sets it just for the length of its own call.
        if (x->writefilter > 0 && x->writefilter != i + 1) continue;
        long ac = 0;
        t_atom* av = nullptr;
        // The copy is what gets its objects turned into ids, so the slot in memory stays ready for
        // recall. It is freed once the dictionary has been given the atoms.
        if (atomarray_copyatoms(s->data, &ac, &av) != 0) continue;
        jpreset_tosaveformat(x, ac, av);
        t_dictionary* one = dictionary_new();
        dictionary_appendlong(one, S().number, i + 1);
        dictionary_appendatoms(one, S().data, ac, av);
        sysmem_freeptr(av);
        t_atom a;
        atom_setobj(&a, one);
        dicts.push_back(a);
    }
    if (dicts.empty()) return nullptr;
    t_atomarray* arr = atomarray_new((long)dicts.size(), dicts.data());
    // With this flag the array frees the slot dictionaries along with itself, and nothing here has
    // to release them.
    atomarray_flags(arr, ATOMARRAY_FLAG_FREECHILDREN);
    dictionary_appendatomarray(d, S().preset_data, (t_object*)arr);
    return nullptr;
}

// One saved slot dictionary into the slots.
bool jpreset_appendfromdictionary(t_jpreset* x, t_dictionary* d) {
    // Reads one slot and replaces whatever the slot held. A missing or zero number is passed over
    // silently, while a number out of range or records that don't fit are reported; in all these
    // cases the existing slots stay unchanged.
    t_atom_long number = 0;
    long ac = 0;
    t_atom* av = nullptr;
    if (!d || dictionary_getlong(d, S().number, &number) != 0 || number == 0) return false;
    if (dictionary_getatoms(d, S().data, &ac, &av) != 0) return false;
    // Tested before grow_to, which would otherwise allocate as many slots as the file asks for.
    if (number < 1 || number > PRESET_MAXSLOT) {
        object_error((t_object*)x, "preset: slot %lld out of range", (long long)number);
        return false;
    }
    if (!records_fit(ac, av)) {
        object_error((t_object*)x, "preset: slot %lld: bad record lengths, slot ignored", (long long)number);
        return false;
    }
    t_preobj* s = grow_to(x->slots, number);
    if (!s) return false;
    preobj_setatoms(s, ac, av);
    s->stored = 1;
    // The records still name their objects by id. The flag makes convert_pending look them up as
    // soon as the box is in a patcher.
    x->saveddata = 1;
    return true;
}

// Atoms that are slot dictionaries, or one array of them.
bool apply_preset_data(t_jpreset* x, long ac, t_atom* av) {
    // A single array is unwrapped by calling this function again on its contents, so both forms
    // end in the same loop.
    if (ac == 1 && atomisatomarray(av)) {
        long n = 0;
        t_atom* inner = nullptr;
        if (atomarray_getatoms((t_atomarray*)atom_getobj(av), &n, &inner) != 0) return false;
        return apply_preset_data(x, n, inner);
    }
    bool any = false;
    // One unusable slot doesn't stop the others: each dictionary is tried, and the result is true
    // if at least one was taken.
    for (long i = 0; i < ac; ++i)
        if (atomisdictionary(av + i)) any |= jpreset_appendfromdictionary(x, (t_dictionary*)atom_getobj(av + i));
    return any;
}

// Reports no error even when nothing was usable, and redraws only if at least one slot was filled.
t_kel_err preset_data_set(t_jpreset* x, t_attr*, long ac, t_atom* av) {
    if (ac > 0 && av && apply_preset_data(x, ac, av)) redraw(x);
    return KEL_ERR_NONE;
}
// Hands out no atoms: slots are written by jpreset_jsave under this same name, not by asking the
// attribute for its value.
t_kel_err preset_data_get(t_jpreset*, t_attr*, long* ac, t_atom** av) {
    *ac = 0;
    (void)av;
    return KEL_ERR_NONE;
}

void preset_loadbang(t_jpreset* x) { convert_pending(x); }

// ---- files ----

t_fourcc json_type() { return KEL_FOURCC('J', 'S', 'O', 'N'); }

// Reads slots from a named file, or from one picked in a dialog. Slots that the file doesn't
// mention keep their contents.
void jpreset_doread(t_jpreset* x, t_symbol*, long ac, t_atom* av) {
    t_fourcc types[32];
    short ntypes = 0;
    if (x->filetype == S().empty) {
        typelist_make(types, 1, &ntypes);
    } else {
        // The type code is the first four characters of the name, padded with spaces, so "abc"
        // gives 'a', 'b', 'c', ' '. The loop also stops at the end of a shorter name.
        char c[4] = {' ', ' ', ' ', ' '};
        for (int i = 0; i < 4 && x->filetype->s_name[i]; ++i) c[i] = x->filetype->s_name[i];
        types[0] = KEL_FOURCC(c[0], c[1], c[2], c[3]);
        ntypes = 1;
    }
    t_symbol* file = nullptr;
    // When there are several symbols the last one is the file name.
    for (long i = 0; i < ac; ++i)
        if (av[i].a_type == A_SYM) file = av[i].a_w.w_sym;
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    t_fourcc type = 0;
    if (file) {
        std::snprintf(name, sizeof name, "%s", file->s_name);
        if (locatefile_extended(name, &path, &type, types, ntypes) != 0) {
            object_error((t_object*)x, "preset: file %s not found", file->s_name);
            return;
        }
    } else if (open_dialog(name, &path, &type, types, ntypes) != 0) {
        return;
    }
    // The filetype only narrows the search or the dialog; whatever was found has to be JSON to be
    // read.
    if (type != json_type()) {
        object_error((t_object*)x, "importing old preset files not implemented");
        return;
    }
    t_dictionary* d = nullptr;
    if (dictionary_read(name, path, &d) != 0 || !d) {
        object_error((t_object*)x, "preset: file %s could not be read", name);
        return;
    }
    long n = 0;
    t_atom* data = nullptr;
    if (dictionary_getatoms(d, S().preset_data, &n, &data) == 0 && apply_preset_data(x, n, data)) {
        // Reading normally happens when the box is already in its patcher, so the ids are resolved
        // at once rather than at the next recall.
        convert_pending(x);
        redraw(x);
    }
    object_free(d);
}

void jpreset_dowrite(t_jpreset* x, t_symbol*, long ac, t_atom* av) {
    t_atom_long slot = 0;
    t_symbol* file = nullptr;
    for (long i = 0; i < ac; ++i) {
        // A number counts as the slot only before the file name: "write 3 a" writes slot 3 alone,
        // while in "write a 3" the 3 is ignored and all stored slots are written.
        if (av[i].a_type == A_LONG && !file) slot = av[i].a_w.w_long;
        if (av[i].a_type == A_SYM) file = av[i].a_w.w_sym;
    }
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    if (file) {
        std::snprintf(name, sizeof name, "%s", file->s_name);
    } else {
        t_fourcc type = json_type(), types[1] = {json_type()};
        std::snprintf(name, sizeof name, "untitled.kelpresets");
        if (saveasdialog_extended(name, &path, &type, types, 1) != 0) return;
    }
    t_dictionary* d = dictionary_new();
    x->writefilter = slot;
    jpreset_jsave(x, d);
    // Has to go back to 0, or the next save of the patcher would write this one slot and lose the
    // rest.
    x->writefilter = 0;
    if (dictionary_write(d, name, path) != 0) object_error((t_object*)x, "preset: could not write %s", name);
    object_free(d);
}

void preset_read(t_jpreset* x, t_symbol* s, long ac, t_atom* av) {
    // A bound object handles its own files. Otherwise the work is deferred to the main thread, as
    // it may open a dialog; preset_write does the same.
    if (x->vaultry_object) object_method_typed(x->vaultry_object, S().read, ac, av, nullptr);
    else defer(x, (method)jpreset_doread, s, (short)ac, av);
}
void preset_write(t_jpreset* x, t_symbol* s, long ac, t_atom* av) {
    if (x->vaultry_object) object_method_typed(x->vaultry_object, S().write, ac, av, nullptr);
    else defer(x, (method)jpreset_dowrite, s, (short)ac, av);
}

// ---- the vaultry binding ----

void jpreset_vaultry_detach(t_jpreset* x) {
    // Also forgets the name, the contents of every slot and the last slot. A caller that means to
    // bind again must keep the name first, as preset_notify does.
    if (x->vaultry_object) object_detach_byptr(x, x->vaultry_object);
    x->vaultry = S().empty;
    x->vaultry_object = nullptr;
    for (long i = 0, n = (long)linklist_getsize(x->slots); i < n; ++i) {
        auto* s = (t_preobj*)linklist_getindex(x->slots, i);
        if (!s) continue;
        atomarray_clear(s->data);
        s->stored = 0;
    }
    x->lastslot = 0;
}

// Finds the box with this name and takes over its list of used slots. If there is no such box or
// it has no object, nothing is changed, and callers test vaultry_object to learn whether the
// binding worked.
void jpreset_vaultry_attach(t_jpreset* x, t_symbol* name) {
    t_jpatcher* p = patcher_of(x);
    t_jbox* b = p && name ? jpatcher_resolvebox(p, name, nullptr) : nullptr;
    t_object* o = b ? jbox_get_object(b) : nullptr;
    if (!o) return;
    // Attaching is what lets the object's notifications, slot_modified among them, reach
    // preset_notify.
    object_attach_byptr_register(x, o, S().box);
    x->vaultry = name;
    x->vaultry_object = o;
    long n = 0;
    t_atom* used = nullptr;
    object_method(o, S().usedslotlist, &n, &used);
    // Only the stored flags are set, since the data stays with the bound object. Numbers out of
    // range are skipped, which also limits how far grow_to extends the list.
    for (long i = 0; i < n && used; ++i) {
        t_atom_long slot = atom_getlong(used + i);
        if (slot < 1 || slot > PRESET_MAXSLOT) continue;
        if (t_preobj* s = grow_to(x->slots, slot)) s->stored = 1;
    }
    // The list was allocated for this call and is released here; it is null if the object gave
    // none.
    sysmem_freeptr(used);
}

void vaultry_deferred(t_jpreset* x, t_symbol*, long ac, t_atom* av) {
    t_symbol* name = ac > 0 && av[0].a_type == A_SYM ? av[0].a_w.w_sym : S().empty;
    if (name == S().empty) {
        jpreset_vaultry_detach(x);
    } else if (t_jpatcher* p = patcher_of(x)) {
        // Already bound on demand to that very box: its slots and the last slot stay.
        t_jbox* b = jpatcher_resolvebox(p, name, nullptr);
        // Rebinding would clear the slots and reset the last slot, so it happens only if the name
        // differs, nothing is bound, or the name now leads to another object.
        if (name != x->vaultry || !x->vaultry_object || !b || jbox_get_object(b) != x->vaultry_object) {
            jpreset_vaultry_detach(x);
            jpreset_vaultry_attach(x, name);
            // Kept when no box has that name yet: saving still writes it.
            if (!x->vaultry_object) x->vaultry = name;
        }
    }
    redraw(x);
    // Sent here and not in the setter, because the binding takes effect only now.
    object_notify(x, S().attr_modified, object_attr_get(x, S().vaultry));
}

// Anything but a symbol counts as the empty name, which unbinds. While an object is bound, both it
// and the old name stay in force until the deferred call runs.
t_kel_err vaultry_set(t_jpreset* x, t_attr*, long ac, t_atom* av) {
    t_atom a;
    atom_setsym(&a, ac > 0 && av && av[0].a_type == A_SYM ? av[0].a_w.w_sym : S().empty);
    // Unbound: the name is kept at once, so a message before the deferred bind can bind.
    if (!x->vaultry_object) x->vaultry = atom_getsym(&a);
    defer_low(x, (method)vaultry_deferred, nullptr, 1, &a);
    return KEL_ERR_NONE;
}

void* preset_notify(t_jpreset* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    // The slots of the bound object have changed, so its used list is read again by unbinding and
    // binding. The null test on the sender keeps an unbound box, whose pointer is null too, from
    // matching.
    if (msg == S().slot_modified && sender && sender == x->vaultry_object) {
        t_symbol* name = x->vaultry;
        jpreset_vaultry_detach(x);
        jpreset_vaultry_attach(x, name);
        if (!x->vaultry_object) x->vaultry = name;
        redraw(x);
        return nullptr;
    }
    return jbox_notify(&x->box, s, msg, sender, data);
}

// ---- mouse ----

bool rect_of(t_jpreset* x, t_object* view, double& w, double& h) {
    t_rect r{};
    // Falls back to the patching rectangle when the view has none for this box. The result is
    // false for a box without area, and the mouse handlers then ignore the event.
    if (jbox_get_rect_for_view(&x->box, view, &r) != 0) r = x->box.patching_rect;
    w = r.width;
    h = r.height;
    return w > 0 && h > 0;
}

void preset_mousedown(t_jpreset* x, t_object* view, t_pt pt, long modifiers) {
    double w, h;
    if (!rect_of(x, view, w, h)) return;
    t_atom_long slot = jpreset_pt2index(x, w, h, pt.x, pt.y);
    // What is left of an earlier press is cleared first, because jpreset_getstate reports a
    // pressed slot as state 0 and would make an empty one look recallable.
    x->storegesture = 0;
    x->pressed = 0;
    x->modifiers = modifiers;
    bool shift = modifiers & PRESET_MOD_SHIFT, option = modifiers & PRESET_MOD_OPTION;
    // Shift and option together clear at once. Shift alone only marks the slot, and the store
    // waits for mouse up. A plain click recalls a slot in state 0, 1 or 2 and ignores an empty
    // one.
    if (shift && option) {
        jpreset_clear(x, slot);
    } else if (shift) {
        x->pressed = slot;
        x->storegesture = 1;
        redraw(x);
    } else if (jpreset_getstate(x, slot) <= 2) {
        jpreset_execute(x, slot);
        outlet_int(x->out_recalled, slot);
        x->pressed = slot;
    }
}

void preset_mouseup(t_jpreset* x, t_object*, t_pt, long) {
    x->modifiers = 0;
    // Stores into the slot where the press began, wherever the mouse is now. The number goes out
    // after the store, so whatever it triggers finds the slot filled.
    if (x->storegesture && x->pressed) {
        t_atom_long slot = x->pressed;
        jpreset_store(x, slot);
        outlet_int(x->out_stored, slot);
        x->storegesture = 0;
    }
    if (x->pressed) {
        x->pressed = 0;
        redraw(x);
    }
}

void preset_mousemove(t_jpreset* x, t_object* view, t_pt pt, long modifiers) {
    double w, h;
    if (!rect_of(x, view, w, h)) return;
    t_atom_long slot = jpreset_pt2index(x, w, h, pt.x, pt.y);
    // Mouse moves come in large numbers, so a redraw is asked for only when the slot or the
    // modifiers changed.
    if (slot == x->hover && modifiers == x->modifiers) return;
    x->hover = slot;
    x->modifiers = modifiers;
    redraw(x);
}

void preset_mouseleave(t_jpreset* x, t_object*, t_pt, long) {
    x->modifiers = 0;
    // Slot numbers start at 1, which leaves 0 free to mean that no slot is under the mouse.
    if (x->hover) {
        x->hover = 0;
        redraw(x);
    }
}

// ---- the rest of the class ----

void preset_assist(t_jpreset*, void*, long io, long index, char* s) {
    // The texts run from the left outlet to the right, the reverse of the order in which
    // jpreset_new makes the outlets.
    static const char* outs[] = {"Connect to Objects to Include in a Preset", "Preset Number When Recalled",
                                 "Connect to Objects to Exclude From a Preset", "Preset Number When Stored"};
    if (io == 1) std::snprintf(s, 256, "Store or Recall Presets");
    else if (index >= 0 && index < 4) std::snprintf(s, 256, "%s", outs[index]);
}

// Old creation arguments become the box's rectangle and old grid settings.
void preset_stdargs(t_jpreset*, t_dictionary* d, long ac, t_atom* av) {
    if (!d) return;
    // At most four arguments are taken, as a rectangle has four numbers.
    if (ac > 0 && av) dictionary_appendatoms(d, gensym("patching_rect"), std::min<long>(ac, 4), av);
    dictionary_appendlong(d, gensym("bubblesize"), 8);
    dictionary_appendlong(d, gensym("margin"), 4);
    dictionary_appendlong(d, gensym("spacing"), 2);
}

t_kel_err bubblesize_set(t_jpreset* x, t_attr*, long ac, t_atom* av) {
    // Sizes below 2 are raised to 2, which keeps the slots visible and the pitch of the grid
    // positive.
    if (ac > 0 && av) x->bubblesize = std::max<t_atom_long>(2, atom_getlong(av));
    redraw(x);
    return KEL_ERR_NONE;
}

// Attributes registered with this pair accept a value, drop it and read back as empty, so patchers
// that still carry them load without an error.
t_kel_err obsolete_set(t_object*, t_attr*, long, t_atom*) { return KEL_ERR_NONE; }
t_kel_err obsolete_get(t_object*, t_attr*, long* ac, t_atom**) {
    *ac = 0;
    return KEL_ERR_NONE;
}

// Needs a creation dictionary. Fields get their defaults before ctlbox_finish, and old slots are
// taken over before that too.
void* jpreset_new(t_symbol*, long ac, t_atom* av) {
    if (!object_dictionaryarg(ac, av)) return nullptr;
    auto* x = (t_jpreset*)object_alloc(s_preset);
    if (!x) return nullptr;
    if (!ctlbox_begin(&x->box, 0x1004f, ac, av, 100, 40)) {
        // jpreset_free runs for this half-made box, which is why it tests the slot list for null
        // before freeing it.
        object_free(x);
        return nullptr;
    }
    // Outlets are made from right to left, so the include outlet, made last, is the leftmost.
    x->out_stored = intout(x);
    x->out_exclude = outlet_new(x, nullptr);
    x->out_recalled = intout(x);
    x->out_include = outlet_new(x, nullptr);
    x->filetype = S().empty;
    x->vaultry = S().empty;
    x->spacing = 4;
    x->margin = 4;
    x->bubblesize = 8;
    x->embed = 1;
    // The slots an old patcher's "append" lines collected before the box was made.
    auto* collector = (t_object*)S().poundx->s_thing;
    // Other objects may be bound to "#X", so the class name is checked before the list is taken.
    // takeslots leaves the collector without a list, and freeing it therefore doesn't free the
    // slots now owned by this box.
    if (collector && object_classname(collector) == gensym("vpreset")) {
        x->slots = (t_linklist*)object_method(collector, gensym("takeslots"));
        S().poundx->s_thing = nullptr;
        object_free(collector);
        // Marks the slots as being in the old item layout; jpreset_convert_cb rewrites them once
        // the box is in its patcher.
        x->olddata = x->slots != nullptr;
    }
    // Storing, reading and drawing all use the list without testing it for null, so it must exist
    // before the box is finished.
    if (!x->slots) x->slots = linklist_new();
    if (t_dictionary* d = object_dictionaryarg(ac, av)) jbox_processlegacydefaults((t_object*)x, d, 0);
    ctlbox_finish(&x->box, ac, av);
    return x;
}

void jpreset_free(t_jpreset* x) {
    // Pending queue elements go first so that none fires on a box being taken apart. Detaching
    // then stops notifications from the vaultry object, and the box itself is freed last.
    sched_purgeqelems((t_object*)x);
    if (x->vaultry_object) object_detach_byptr(x, x->vaultry_object);
    x->vaultry_object = nullptr;
    if (x->slots) object_free(x->slots);
    jbox_free(&x->box);
}

// ---- the old patchers' collector ----

struct t_vpreset {
    t_object ob;
    t_linklist* slots;
};

void vpreset_append(t_vpreset* x, t_symbol*, long ac, t_atom* av) {
    // The first atom is the slot number, the second is dropped, and the rest is slot data. A slot
    // may be spread over several such messages.
    if (ac < 2 || !av) return;
    t_atom_long slot = atom_getlong(av);
    if (slot < 1 || slot > PRESET_MAXSLOT || !x->slots) return;
    t_preobj* s = grow_to(x->slots, slot);
    if (!s) return;
    s->stored = 1;
    // Fewer than two atoms means that the slot still has its zero placeholder, which the first
    // piece replaces; later pieces are added behind it.
    if (atomarray_getsize(s->data) < 2) preobj_setatoms(s, ac - 2, av + 2);
    else preobj_appendatoms(s, ac - 2, av + 2);
}

// The box takes the slot list over.
void* vpreset_takeslots(t_vpreset* x) {
    t_linklist* l = x->slots;
    x->slots = nullptr;
    return l;
}

void vpreset_free(t_vpreset* x) {
    // Unbinds only if the binding is still this object, since a newer collector may have taken the
    // name.
    if (S().poundx->s_thing == x) S().poundx->s_thing = nullptr;
    if (x->slots) object_free(x->slots);
}

// Runs once, under s_once. Nothing in here may make a vpreset: vpreset_new calls
// jpreset_initclass, which would enter the same call_once again.
void initclasses() {
    s_preobj = class_new("preobj", (method)preobj_new, (method)preobj_free, (long)sizeof(t_preobj), nullptr, 0, 0);
    class_addmethod(s_preobj, (method)preobj_setatoms, "setatoms", A_CANT, 0);
    class_addmethod(s_preobj, (method)preobj_appendatoms, "appendatoms", A_CANT, 0);

    s_vpreset = class_new("vpreset", (method)vpreset_new, (method)vpreset_free, (long)sizeof(t_vpreset), nullptr, 0, 0);
    class_addmethod(s_vpreset, (method)vpreset_append, "append", A_GIMME, 0);
    class_addmethod(s_vpreset, (method)vpreset_takeslots, "takeslots", A_CANT, 0);

    t_class* c = class_new("preset", (method)jpreset_new, (method)jpreset_free, (long)sizeof(t_jpreset), nullptr,
                           A_GIMME, 0);
    // Makes creation pass a dictionary, without which jpreset_new returns null.
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, BOXFLAG_FONTATTR);
    class_addmethod(c, (method)preset_bang, "bang", 0);
    class_addmethod(c, (method)preset_intmsg, "int", A_LONG, 0);
    class_addmethod(c, (method)preset_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)preset_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)preset_storemsg, "store", A_LONG, 0);
    class_addmethod(c, (method)preset_clearmsg, "clear", A_LONG, 0);
    class_addmethod(c, (method)preset_clearall, "clearall", 0);
    class_addmethod(c, (method)preset_read, "read", A_GIMME, 0);
    class_addmethod(c, (method)preset_write, "write", A_GIMME, 0);
    class_addmethod(c, (method)preset_name, "name", A_DEFSYM, 0);
    class_addmethod(c, (method)preset_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)preset_mouseup, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)preset_mousemove, "mousemove", A_CANT, 0);
    class_addmethod(c, (method)preset_mouseleave, "mouseleave", A_CANT, 0);
    class_addmethod(c, (method)preset_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)jpreset_jsave, "jsave", A_CANT, 0);
    class_addmethod(c, (method)preset_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)preset_loadbang, "loadbang", A_CANT, 0);
    class_addmethod(c, (method)preset_stdargs, "stdargs", A_CANT, 0);

    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 100. 40.");
    class_addattr(c, attr_offset_new("embed", gensym("char"), 0, nullptr, nullptr, (long)offsetof(t_jpreset, embed)));
    class_attr_addattr_parse(c, "embed", "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "embed", "default", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "embed", "style", gensym("symbol"), 0, "onoff");
    class_attr_addattr_format(c, "embed", "label", gensym("symbol"), 0, "s", gensym("Save Preset in Patcher"));
    class_attr_addattr_format(c, "embed", "category", gensym("symbol"), 0, "s", gensym("Behavior"));
    class_attr_addattr_parse(c, "embed", "basic", gensym("long"), 0, "1");

    class_addattr(c, attr_offset_new("bubblesize", gensym("long"), 0, nullptr, (method)bubblesize_set,
                                     (long)offsetof(t_jpreset, bubblesize)));
    class_attr_addattr_parse(c, "bubblesize", "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "bubblesize", "default", gensym("long"), 0, "8");
    class_attr_addattr_parse(c, "bubblesize", "paint", gensym("long"), 0, "1");
    class_attr_addattr_format(c, "bubblesize", "label", gensym("symbol"), 0, "s", gensym("Slot Size"));
    class_attr_addattr_format(c, "bubblesize", "category", gensym("symbol"), 0, "s", gensym("Appearance"));

    ctlbox_colour(c, "bgcolor", (long)offsetof(t_jpreset, bgcolor), "bgcolor", "Background Color");
    ctlbox_colour(c, "textcolor", (long)offsetof(t_jpreset, textcolor), "textcolor", "Text Color");
    ctlbox_colour(c, "stored1", (long)offsetof(t_jpreset, stored1), "accentcolor", "Stored Color");
    ctlbox_colour(c, "active1", (long)offsetof(t_jpreset, active1), "color", "Active Color");
    ctlbox_colour(c, "emptycolor", (long)offsetof(t_jpreset, emptycolor), "elementcolor", "Empty Color");
    for (const char* name : {"bgcolor", "stored1", "active1", "emptycolor"})
        class_attr_addattr_parse(c, name, "preview", gensym("symbol"), 0, "rect_fill");
    class_attr_addattr_parse(c, "textcolor", "preview", gensym("symbol"), 0, "text_number");
    class_attr_addattr_parse(c, "bgcolor", "basic", gensym("long"), 0, "1");
    // What a box of an old patcher shows without colours of its own.
    struct Legacy {
        const char* name;
        const char* value;
    };
    for (const Legacy& l : {Legacy{"bgcolor", ".94 .94 .94 1."}, Legacy{"textcolor", ".5 .5 .5 1."},
                            Legacy{"stored1", ".412 .412 .412 1."}, Legacy{"active1", ".79 .83 1. 1."},
                            Legacy{"emptycolor", ".83 .83 .83 1."}})
        class_attr_addattr_parse(c, l.name, "legacydefault", gensym("float64"), 0, l.value);

    class_addattr(c, attr_offset_new("vaultry", gensym("symbol"), 0, nullptr, (method)vaultry_set,
                                     (long)offsetof(t_jpreset, vaultry)));
    class_attr_addattr_format(c, "vaultry", "label", gensym("symbol"), 0, "s", gensym("Vaultry"));

    // The counterpart of jpreset_jsave: the array saved under this name comes back through
    // preset_data_set. The getter gives nothing, so the attribute is also kept out of sight.
    class_addattr(c, attribute_new("preset_data", gensym("atom"), ATTR_SET_OPAQUE_USER, (method)preset_data_get,
                                   (method)preset_data_set));
    class_attr_addattr_parse(c, "preset_data", "invisible", gensym("long"), 0, "1");

    for (const char* old : {"active2", "bordercolor", "circlecolor", "clicked1", "clicked2", "margin", "showtrack",
                            "spacing", "stored2"}) {
        class_addattr(c, attribute_new(old, gensym("atom"), 0, (method)obsolete_get, (method)obsolete_set));
        class_attr_addattr_parse(c, old, "invisible", gensym("long"), 0, "1");
    }
    class_register(gensym("box"), c);
    s_preset = c;
    jpreset_addfileformat();
}

} // namespace

// ---- shared with the painting ----

t_preset_grid jpreset_grid(const t_jpreset* x, double w, double h) {
    t_preset_grid g{};
    // A default box of 100 by 40 with bubblesize 8, spacing 4 and margin 4 has a pitch of 12, then
    // (100 - 4) / 12 = 8 columns and (40 - 4) / 12 = 3 rows. Each value is at least 1, so
    // jpreset_pt2index never divides by zero and a tiny box still has one slot.
    g.pitch = std::max<long>(1, (long)x->bubblesize + x->spacing);
    g.columns = std::max<long>(1, (long)((w - x->margin) / g.pitch));
    g.rows = std::max<long>(1, (long)((h - x->margin) / g.pitch));
    return g;
}

t_atom_long jpreset_pt2index(const t_jpreset* x, double w, double h, double px, double py) {
    t_preset_grid g = jpreset_grid(x, w, h);
    // In that same box the point (30, 20) gives column 26 / 12 = 2 and row 16 / 12 = 1, which is
    // slot 2 + 1 + 8 * 1 = 11. The space after a bubble belongs to that bubble.
    double col = (px - x->margin) / g.pitch, row = (py - x->margin) / g.pitch;
    // Points outside the grid go to the nearest edge cell, so the result is always a slot number
    // of 1 or more. The limit is applied before the cast to long, which a huge coordinate would
    // overflow.
    long c = col > 0 ? (long)std::min<double>(col, g.columns - 1) : 0;
    long r = row > 0 ? (long)std::min<double>(row, std::max<long>(0, g.rows - 1)) : 0;
    return c + 1 + (t_atom_long)g.columns * r;
}

// Looks a slot up without growing the list; null means that the number is out of range or was
// never reached.
t_preobj* jpreset_slot(t_jpreset* x, t_atom_long slot) {
    if (slot < 1 || slot > linklist_getsize(x->slots)) return nullptr;
    return (t_preobj*)linklist_getindex(x->slots, (long)slot - 1);
}

// Gives 0 for pressed, 1 for the last slot used, 2 for stored and 3 for empty. An empty slot
// counts as pressed only during a store gesture, so that the slot about to be filled can be shown.
long jpreset_getstate(t_jpreset* x, t_atom_long slot) {
    t_preobj* s = jpreset_slot(x, slot);
    if (s && s->stored) {
        if (slot == x->pressed) return 0;
        return slot == x->lastslot ? 1 : 2;
    }
    return slot == x->pressed && x->storegesture ? 0 : 3;
}

// Only a bound object has names for slots. An empty name comes back as null, so callers have one
// case to test.
t_symbol* jpreset_slotname(t_jpreset* x, t_atom_long slot) {
    if (!x->vaultry_object) return nullptr;
    auto* s = (t_symbol*)object_method(x->vaultry_object, S().slotname_get, (void*)(intptr_t)slot);
    return s && s->s_name[0] ? s : nullptr;
}

void* vpreset_new(void) {
    // The class must exist before the allocation, and a collector may be made before any preset
    // box.
    jpreset_initclass();
    auto* x = (t_vpreset*)object_alloc(s_vpreset);
    if (!x) return nullptr;
    x->slots = linklist_new();
    // Binding to "#X" sends the old patcher's following lines here, and it is also where
    // jpreset_new looks for the collector.
    S().poundx->s_thing = x;
    return x;
}

void jpreset_initclass(void) { std::call_once(s_once, initclasses); }

void jpreset_addfileformat(void) {
    // Has a once flag of its own because it is called both from initclasses and directly.
    static std::once_flag once;
    std::call_once(once, [] { fileformat_add(gensym(".kelpresets"), gensym("JSON"), 0, gensym("Kel presets"), gensym("presetfile")); });
}

void preset_int(t_object* x, t_atom_long n) {
    // Outside a store on this thread there is no buffer, and the call does nothing. Otherwise it
    // writes object, class name, "int" and the number, which is the layout that jpreset_execute
    // checks and replays.
    if (t_storebuf) binbuf_vinsert(t_storebuf, "ossl", x, object_classname(x), S().intsym, (long)n);
}

void preset_set(t_object* x, t_atom_long n) {
    if (t_storebuf) binbuf_vinsert(t_storebuf, "ossl", x, object_classname(x), S().set, (long)n);
}

// For messages of any shape. The arguments should begin with the object, its class name and a
// selector, because recall skips records that don't start that way.
void preset_store(const char* fmt, ...) {
    if (!t_storebuf) return;
    va_list ap;
    va_start(ap, fmt);
    binbuf_valistinsert(t_storebuf, fmt, ap);
    va_end(ap);
}
