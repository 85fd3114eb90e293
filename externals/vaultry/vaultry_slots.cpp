// The vaultry's slots (storing, inserting, removing, deleting, copying, locks and names)
// and recall: one slot, an interpolation between two, or a weighted mix of several.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "externals/vaultry/vaultry.h"
#include "objects/kel_objects.h"

// Stores client values in numbered slots and sends them back, whole, interpolated or mixed. A slot
// lives in three places: a record in the slots map of each node, a flag byte in x->d->used and an
// optional entry in x->d->slotnames, and every edit has to keep them in step. Storing pulls the
// clients' values into the nodes and copies them to records; recall walks the same tree in
// vaultry_sort order and sends records through vaultry_setvalueof. The current position is held in
// current, current2 and curatoms and is changed through vaultry_setcurrent or refreshed after
// renumbering. Windows and listeners are told at the end of an edit.
t_class* pattrslot_class = nullptr;

namespace {

t_symbol *ps_store, *ps_storenext, *ps_storeagain, *ps_slotlist, *ps_lockedslots, *ps_slotname, *ps_delete,
    *ps_unnamed, *ps_undefined, *ps_done, *ps_recall, *ps_current, *ps_edited, *ps_isusedslot, *ps_getitemlist,
    *ps_slotname_get;

// Bits of the byte kept per used slot. A used and locked slot reads 0x11; a slot that is not in
// the map is free.
constexpr unsigned char kUsed = 1;
constexpr unsigned char kLocked = 0x10;

using Used = std::map<t_atom_long, unsigned char>;

bool is_used(t_vaultry* x, t_atom_long n) { return x->d->used.count(n) != 0; }
bool is_locked(t_vaultry* x, t_atom_long n) {
    auto it = x->d->used.find(n);
    // A slot that is not used cannot be locked, since the lock lives in its used byte.
    return it != x->d->used.end() && (it->second & kLocked);
}
// One past the highest used slot, at least 1.
t_atom_long table_end(t_vaultry* x) { return x->d->used.empty() ? 1 : std::max<t_atom_long>(x->d->used.rbegin()->first + 1, 1); }

// The lowest free slot from 1 up; slot 0 is never offered. It walks the sorted keys while they run
// without a gap: with 1, 2 and 4 used it stops at 4 and gives 3, and with only 2 used it gives 1.
t_atom_long first_free(t_vaultry* x) {
    t_atom_long want = 1;
    for (auto it = x->d->used.lower_bound(1); it != x->d->used.end() && it->first == want; ++it) ++want;
    return want;
}

void notify_slots(t_vaultry* x) { object_notify(x, ps_slot_modified, nullptr); }

void notify_modified(t_vaultry* x) {
    object_notify(x, ps_modified, nullptr);
    // A vaultry that is itself a client tells the vaultry above through its box.
    if (x->box && object_valid(x->box)) object_notify(x->box, ps_modified, nullptr);
}

// Writes a value into slot N of one node, reusing the record if there is one. Gives null when no
// record can be made, which includes a negative slot. It does not touch the used map, so callers
// that open a new slot must also call mark_used.
t_pattrslot* put_record(t_pattritem* node, t_atom_long n, long ac, const t_atom* av) {
    auto& m = *node->slots;
    auto it = m.find(n);
    t_pattrslot* s = it == m.end() ? nullptr : it->second;
    if (!s) {
        s = pattrslot_new(n);
        if (!s) return nullptr;
        m[n] = s;
    }
    pattrslot_set(s, ac, av);
    return s;
}

void drop_record(t_pattritem* node, t_atom_long n) {
    auto it = node->slots->find(n);
    if (it == node->slots->end()) return;
    // The map holds plain pointers, so the record is freed by hand before its entry goes.
    object_free(it->second);
    node->slots->erase(it);
}

// Visits each node before its children. The callback may change the node's records but must leave
// the lists themselves alone, since they are being iterated.
void each_node(ItemList* list, void (*fn)(t_pattritem*, void*), void* arg) {
    if (!list) return;
    for (t_pattritem* n : *list) {
        fn(n, arg);
        each_node(n->children, fn, arg);
    }
}

void dostore(ItemList* list, t_atom_long n) {
    if (!list) return;
    for (t_pattritem* node : *list) {
        // A node without a box or with an empty value is passed over, so an older record in that
        // slot stays as it is.
        if (node->box && !node->value->empty()) put_record(node, n, (long)node->value->size(), node->value->data());
        dostore(node->children, n);
    }
}

// Moves the keys at or above FROM by STEP (records, used slots and names).
template <class Map>
void shift_keys(Map& m, t_atom_long from, t_atom_long step) {
    // The entries are taken out first and put back afterwards. Moving them in place with step 1
    // would let key 3 land on key 4 before key 4 had moved.
    Map moved;
    for (auto it = m.lower_bound(from); it != m.end();) {
        auto v = std::move(it->second);
        moved.emplace(it->first + step, std::move(v));
        it = m.erase(it);
    }
    // Assignment overwrites, so when STEP is negative the key just below FROM must have been
    // emptied by the caller.
    for (auto& kv : moved) m[kv.first] = std::move(kv.second);
}

// ARG points to two numbers, FROM and STEP. The record keeps its own slot number besides the map
// key, so both are changed here.
void shift_records(t_pattritem* node, void* arg) {
    auto* a = (t_atom_long*)arg;
    for (auto& kv : *node->slots) kv.second->slot = kv.first >= a[0] ? kv.first + a[1] : kv.first;
    shift_keys(*node->slots, a[0], a[1]);
}

void drop_records(t_pattritem* node, void* arg) { drop_record(node, *(t_atom_long*)arg); }

// The names are a list of pairs, not a map, so their numbers are changed in place and need no
// move.
void shift_names(t_vaultry* x, t_atom_long from, t_atom_long step) {
    for (auto& sn : x->d->slotnames)
        if (sn.first >= from) sn.first += step;
}

void erase_name(t_vaultry* x, t_atom_long n) {
    auto& v = x->d->slotnames;
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it->first == n) {
            v.erase(it);
            return;
        }
}

t_symbol* name_of(t_vaultry* x, t_atom_long n) {
    for (auto& sn : x->d->slotnames)
        if (sn.first == n) return sn.second;
    return nullptr;
}

// Takes the flags and the name of a slot away; the records must be dropped separately with
// drop_records.
void free_slot(t_vaultry* x, t_atom_long n) {
    x->d->used.erase(n);
    erase_name(x, n);
}

void mark_used(t_vaultry* x, t_atom_long n) {
    unsigned char& b = x->d->used[n];
    // OR instead of assignment keeps a lock bit that is already set; a new slot starts from 0.
    b |= kUsed;
}

// Tells the slot window the position. A current2 of -1 means a single slot and is passed as second
// slot 0 with fraction 0.
void show_current(t_vaultry* x) {
    t_atom_long b = x->current2;
    pattrwin_swin_setslot(x, x->current, b == -1 ? 0 : b, b == -1 ? 0 : atom_getfloat(x->curatoms + 2));
}

// Called when renumbering has moved the current slots. curatoms still holds the old numbers then,
// and "getcurrent" and "getvalueof" read from it, so it is filled again with the fraction kept.
void current_changed(t_vaultry* x) {
    if (x->current2 == -1) vaultry_setcurrent(x, x->current, -1, 0, 1);
    else vaultry_setcurrent(x, x->current, x->current2, (float)atom_getfloat(x->curatoms + 2), 3);
    notify_modified(x);
    show_current(x);
}

// The text form of an atom as a symbol, used for slot names. STORE selects the form for a name
// given with "store": 0.5 becomes "0.500000" there and "0.5000" for "slotname", and an object
// gives its class name instead of null.
t_symbol* atom_name(const t_atom* a, bool store) {
    char buf[64];
    switch (atom_gettype(a)) {
    case A_LONG: std::snprintf(buf, sizeof buf, "%lld", (long long)atom_getlong(a)); return gensym(buf);
    case A_FLOAT: std::snprintf(buf, sizeof buf, store ? "%f" : "%.4f", atom_getfloat(a)); return gensym(buf);
    case A_SYM: return atom_getsym(a);
    case A_OBJ: return store && atom_getobj(a) ? object_classname(atom_getobj(a)) : nullptr;
    default: return nullptr;
    }
}

// ---- storing

void vaultry_delete_slot(t_vaultry* x, t_atom_long n, bool output);

void store_message(t_vaultry* x, t_symbol* s, long ac, t_atom* av) { vaultry_store(x, s, ac, av); }

void vaultry_insert(t_vaultry* x, t_atom_long n) {
    if (n < 1) return;
    t_atom a;
    atom_setlong(&a, n);
    // Slots are moved up only when N lies inside the table. With slots 1 and 2 used, "insert 2"
    // turns 2 into 3 and stores into the new 2, while "insert 5" is the same as a plain store.
    if (n < table_end(x) && x->d->items) {
        shift_names(x, n, 1);
        t_atom_long arg[2] = {n, 1};
        each_node(x->d->items, shift_records, arg);
        shift_keys(x->d->used, n, 1);
    }
    // After the shift slot N is free, so the lock of the slot that stood there has moved up with
    // it and does not stop the store.
    vaultry_store(x, ps_store, 1, &a);
    pattrwin_swin_rebuildslots(x);
    notify_slots(x);
}

// Takes slot N out and closes the gap, so the higher slots move down by one. N may be an unused
// number inside the table, which is how vaultry_renumber closes gaps.
void vaultry_remove(t_vaultry* x, t_atom_long n) {
    if (n < 1 || n >= table_end(x)) return;
    if (is_locked(x, n)) {
        object_error(&x->ob, "cannot remove locked slot");
        return;
    }
    if (!x->d->items) return;
    // The name and records of N go before the higher ones are moved down onto N; in the other
    // order the moved ones would be deleted or overwritten.
    erase_name(x, n);
    shift_names(x, n + 1, -1);
    each_node(x->d->items, drop_records, &n);
    t_atom_long arg[2] = {n + 1, -1};
    each_node(x->d->items, shift_records, arg);
    x->d->used.erase(n);
    shift_keys(x->d->used, n + 1, -1);
    bool changed = false;
    if (n == x->current) {
        // The current slot itself was removed, so there is no current position left. Otherwise
        // numbers above N follow their slots down by one.
        x->current = x->current2 = -1;
        changed = true;
    } else {
        if (x->current > n) {
            --x->current;
            changed = true;
        }
        if (x->current2 > n) {
            --x->current2;
            changed = true;
        }
    }
    // During a renumbering the caller gives these notices once at the end instead of once per
    // removed gap.
    if (changed && !x->renumbering) current_changed(x);
    if (!x->renumbering) {
        pattrwin_swin_rebuildslots(x);
        notify_slots(x);
    }
}

// Closes the gaps so that the used slots from 1 up run without a break, in the same order.
void vaultry_renumber(t_vaultry* x) {
    t_atom_long a = x->current, b = x->current2;
    x->renumbering = 1;
    // Runs from the top down, because removing a slot moves only those above it, which are already
    // done. With 2 and 5 used, removing 4 and 3 brings 5 down to 3, and removing 1 gives slots 1
    // and 2.
    for (t_atom_long n = table_end(x) - 1; n >= 1; --n)
        if (!is_used(x, n)) vaultry_remove(x, n);
    x->renumbering = 0;
    if (a != x->current || b != x->current2) current_changed(x);
    pattrwin_swin_rebuildslots(x);
    notify_slots(x);
}

void vaultry_clear_slots(t_vaultry* x) {
    // The numbers are collected first because free_slot erases from the map that would otherwise
    // be iterated. Locked slots are not collected and so survive.
    std::vector<t_atom_long> doomed;
    for (auto& kv : x->d->used)
        if (!(kv.second & kLocked)) doomed.push_back(kv.first);
    for (t_atom_long n : doomed) {
        each_node(x->d->items, drop_records, &n);
        free_slot(x, n);
        t_atom a;
        atom_setlong(&a, n);
        // Each deleted slot is reported on its own, as a single "delete" would report it.
        vaultry_out(x, ps_delete, 1, &a);
    }
    x->current = x->current2 = -1;
    vaultry_setcurrent(x, -1, -1, 0, 1);
    pattrwin_swin_setslot(x, -1, -1, 0);
    vaultry_store_dirty(x, 1);
    pattrwin_swin_rebuildslots(x);
    notify_slots(x);
}

// Deletes without looking at locks; callers check them first. Unlike vaultry_remove it leaves a
// gap, and the other slots keep their numbers.
void vaultry_delete_slot(t_vaultry* x, t_atom_long n, bool output) {
    each_node(x->d->items, drop_records, &n);
    free_slot(x, n);
    if (n == x->current) {
        x->current = x->current2 = -1;
        vaultry_setcurrent(x, -1, -1, 0, 1);
        notify_modified(x);
        pattrwin_swin_setslot(x, -1, -1, 0);
    }
    vaultry_store_dirty(x, 1);
    pattrwin_swin_removeslot(x, n);
    if (output) {
        t_atom a;
        atom_setlong(&a, n);
        vaultry_out(x, ps_delete, 1, &a);
    }
    notify_slots(x);
}

void vaultry_delete(t_vaultry* x, t_symbol* s, long ac, t_atom* av) {
    if (vaultry_queue(x, s, ac, av) || !x->d->items) return;
    // Without an argument "delete" works like "clear" and spares locked slots in silence; with a
    // locked slot number it reports an error.
    if (ac < 1) {
        vaultry_clear_slots(x);
        return;
    }
    t_atom_long n = atom_getlong(av);
    if (n != -1 && !is_used(x, n)) return;
    if (is_locked(x, n)) {
        object_error(&x->ob, "cannot delete locked slot");
        return;
    }
    vaultry_delete_slot(x, n, true);
}

void vaultry_clear(t_vaultry* x, t_symbol* s, long ac, t_atom* av) {
    if (vaultry_queue(x, s, ac, av) || !x->d->items) return;
    vaultry_clear_slots(x);
}

// A used destination is made free first: false when it may not be.
bool free_destination(t_vaultry* x, t_atom_long dst) {
    if (!is_used(x, dst)) return true;
    if (is_locked(x, dst)) {
        object_error(&x->ob, "cannot overwrite locked slot");
        return false;
    }
    // Deleting first also removes records of clients that have no value in the source slot, which
    // would otherwise be left mixed with the copied ones.
    vaultry_delete_slot(x, dst, true);
    return true;
}

// The source and target slots of one copy. Local copies use it too, as the argument that each_node
// carries.
struct RemoteCopy {
    t_vaultry* x;
    t_atom_long src, dst;
};

void copy_remote(ItemList* theirs, RemoteCopy& c) {
    if (!theirs) return;
    for (t_pattritem* n : *theirs) {
        // Only leaves are copied; a node with children is just walked through.
        if (n->children) {
            copy_remote(n->children, c);
            continue;
        }
        t_pattrslot* r = vaultry_record(n, c.src);
        if (!r || !n->tablepath) continue;
        // The other vaultry's tablepath is looked up in our own tree. A client that exists only on
        // the other side has no match and is left out.
        if (t_pattritem* mine = vaultry_resolve_path_long(vaultry_toplist(c.x), n->tablepath->s_name))
            put_record(mine, c.dst, (long)r->count, r->atoms);
    }
}

// put_record clones objects inside the value, so the two slots do not share them.
void copy_local(t_pattritem* node, void* arg) {
    auto* c = (RemoteCopy*)arg;
    if (t_pattrslot* r = vaultry_record(node, c->src)) put_record(node, c->dst, (long)r->count, r->atoms);
}

// Two forms: "copy src dst" inside this vaultry, and "copy path src dst" from another one in reach
// of the patcher. In both a missing or zero destination means the first free slot, a negative one
// is ignored, and a used one is replaced unless it is locked.
void vaultry_copy(t_vaultry* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || !x->d->items) return;
    if (atom_gettype(av) != A_SYM) {
        t_atom_long src = atom_getlong(av);
        t_atom_long dst = ac > 1 ? atom_getlong(av + 1) : 0;
        if (dst < 0) return;
        if (dst == 0) dst = first_free(x);
        if (!is_used(x, src)) {
            object_error(&x->ob, "invalid source slot specified");
            return;
        }
        if (dst == src) return;
        if (!free_destination(x, dst)) return;
        RemoteCopy c{x, src, dst};
        each_node(x->d->items, copy_local, &c);
        mark_used(x, dst);
        t_symbol* name = name_of(x, src);
        // A name can exist for a slot that is not used, so the destination may still have one
        // although free_destination found nothing to delete.
        erase_name(x, dst);
        if (name) x->d->slotnames.emplace_back(dst, name);
        pattrwin_swin_addslot(x, dst);
    } else {
        t_object* other = jpatcher_resolveobj((t_jpatcher*)x->patcher, atom_getsym(av), nullptr);
        if (!other || object_classname(other) != ps_vaultry) {
            object_error(&x->ob, "path does not refer to a vaultry");
            return;
        }
        t_atom_long src = ac > 1 ? atom_getlong(av + 1) : 0;
        t_atom_long dst = ac > 2 ? atom_getlong(av + 2) : 0;
        if (dst < 0) return;
        if (dst == 0) dst = first_free(x);
        // The other vaultry is asked through its registered methods for its used slots, nodes and
        // names. Without a usable "isusedslot" the copy stops here.
        method used = zgetfn(other, ps_isusedslot);
        if (!used || !(long)(intptr_t)used(other, src)) {
            object_error(&x->ob, "invalid source slot in remote object specified");
            return;
        }
        if (!free_destination(x, dst)) return;
        RemoteCopy c{x, src, dst};
        if (method items = zgetfn(other, ps_getitemlist)) copy_remote((ItemList*)items(other), c);
        mark_used(x, dst);
        if (method nm = zgetfn(other, ps_slotname_get)) {
            auto* name = (t_symbol*)nm(other, src);
            if (name && name != ps_empty) {
                erase_name(x, dst);
                x->d->slotnames.emplace_back(dst, name);
            }
        }
        pattrwin_swin_addslot(x, dst);
    }
    vaultry_store_dirty(x, 1);
    // A bound preset box redraws its marks from the used slots.
    notify_slots(x);
}

// ---- locks, names and lists

void vaultry_lock(t_vaultry* x, t_symbol*, long ac, t_atom* av) {
    t_atom_long n = ac > 0 ? atom_getlong(av) : 0;
    bool on = ac > 1 && atom_getlong(av + 1);
    auto it = x->d->used.find(n);
    // An unused slot has no byte to hold a lock, so the message is ignored.
    if (it == x->d->used.end()) return;
    it->second = on ? (it->second | kLocked) : (it->second & ~kLocked);
    vaultry_store_dirty(x, 1);
    pattrwin_swin_slotname(x, n);
}

void vaultry_lockall(t_vaultry* x, t_symbol*, long ac, t_atom* av) {
    bool on = ac > 0 && atom_getlong(av);
    for (auto& kv : x->d->used) kv.second = on ? (kv.second | kLocked) : (kv.second & ~kLocked);
    vaultry_store_dirty(x, 1);
    pattrwin_swin_update(x, nullptr);
}

void vaultry_getlockedslots(t_vaultry* x) {
    std::vector<t_atom> out;
    for (auto& kv : x->d->used)
        if (kv.second & kLocked) {
            t_atom a;
            atom_setlong(&a, kv.first);
            out.push_back(a);
        }
    vaultry_out(x, ps_lockedslots, (long)out.size(), out.data());
}

// Joins the arguments after the slot number into one name with spaces between them, so "slotname 3
// big 2" names slot 3 "big 2". With no text left the name is empty, which vaultry_slotname_set
// treats as clearing it.
void vaultry_slotname(t_vaultry* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 1) return;
    t_atom_long n = atom_getlong(av);
    if (n < 0) return;
    std::string text;
    for (long i = 1; i < ac; ++i) {
        t_symbol* part = atom_gettype(av + i) == A_OBJ ? nullptr : atom_name(av + i, false);
        if (!part) continue;
        std::string add = (text.empty() && i == 1 ? "" : " ") + std::string(part->s_name);
        // A part that would take the name past 2048 bytes is dropped whole, along with all that
        // follow it.
        if (text.size() + add.size() > 2048) {
            error("symbol too large, truncating.");
            break;
        }
        text += add;
    }
    vaultry_slotname_set(x, n, gensym(text.c_str()));
}

// Sends the slot number and a name. A name given to an unused slot is shown in parentheses. With
// only 1 and 3 used and no names, slot 2 is undefined, while 3 and also 5, past the end of the
// table, are shown as unnamed.
void output_slotname(t_vaultry* x, t_atom_long n) {
    t_symbol* name = name_of(x, n);
    t_symbol* shown;
    if (is_used(x, n) && name) shown = name;
    else if (name) shown = gensym(("(" + std::string(name->s_name) + ")").c_str());
    else if (is_used(x, n) || n >= table_end(x)) shown = ps_unnamed;
    else shown = ps_undefined;
    t_atom out[2];
    atom_setlong(out, n);
    atom_setsym(out + 1, shown);
    vaultry_out(x, ps_slotname, 2, out);
}

void vaultry_getslotname(t_vaultry* x, t_atom_long n) {
    if (n >= 0) output_slotname(x, n);
}

void vaultry_getslotnamelist(t_vaultry* x, t_atom_long usedonly) {
    if (usedonly) {
        for (auto& kv : x->d->used)
            if (kv.first >= 0) output_slotname(x, kv.first);
    } else {
        // The full list starts at slot 0 and includes gaps, which output_slotname marks as
        // undefined.
        for (t_atom_long n = 0; n < table_end(x); ++n) output_slotname(x, n);
    }
    t_atom a;
    // Marks the end of the list, since the receiver cannot know how many names will come.
    atom_setsym(&a, ps_done);
    vaultry_out(x, ps_slotname, 1, &a);
}

void vaultry_getslotlist(t_vaultry* x, t_symbol* s, long ac, t_atom* av) {
    if (vaultry_queue(x, s, ac, av)) return;
    std::vector<t_atom> out(x->d->used.size());
    size_t i = 0;
    for (auto& kv : x->d->used) atom_setlong(&out[i++], kv.first);
    vaultry_out(x, ps_slotlist, (long)out.size(), out.data());
}

// Gives the used slots as a newly allocated atom array, which the caller has to free. The result
// is 0, -1 for null arguments or -4 when memory runs out.
long vaultry_usedslotlist(t_vaultry* x, long* count, t_atom** atoms) {
    if (!count || !atoms) return -1;
    *count = (long)x->d->used.size();
    *atoms = (t_atom*)sysmem_newptr((long)sizeof(t_atom) * (*count ? *count : 1));
    if (!*atoms) return -4;
    long i = 0;
    for (auto& kv : x->d->used) atom_setlong(*atoms + i++, kv.first);
    return 0;
}

long vaultry_isusedslot(t_vaultry* x, t_atom_long n) {
    auto it = x->d->used.find(n);
    // Hands out the flag byte itself, not just 0 or 1: 1 for a used slot and 0x11 for a locked
    // one. Callers may test it for non-zero.
    return n < 0 || it == x->d->used.end() ? 0 : it->second;
}

void* vaultry_slotname_get(t_vaultry* x, t_atom_long n) {
    t_symbol* name = name_of(x, n);
    // Gives the empty symbol instead of null, so callers can tell a missing name by comparing with
    // ps_empty.
    return name ? name : ps_empty;
}

// ---- stored data of one client

void vaultry_getstoredvalue(t_vaultry* x, t_symbol* s, long ac, t_atom* av) {
    if (vaultry_queue(x, s, ac, av) || ac < 2 || atom_gettype(av) != A_SYM) return;
    t_atom_long n = atom_getlong(av + 1);
    t_pattritem* node = n >= 0 ? vaultry_find(x, atom_getsym(av)) : nullptr;
    t_pattrslot* r = node && node->box ? vaultry_record(node, n) : nullptr;
    // A client without a record in that slot gives no output at all; the message name is the path
    // as the sender wrote it.
    if (r) vaultry_out(x, atom_getsym(av), (long)r->count, r->atoms);
}

void vaultry_setstoredvalue(t_vaultry* x, t_symbol* s, long ac, t_atom* av) {
    if (vaultry_queue(x, s, ac, av) || ac < 3 || atom_gettype(av) != A_SYM) return;
    t_atom_long n = atom_getlong(av + 1);
    t_pattritem* node = n >= 0 ? vaultry_find(x, atom_getsym(av)) : nullptr;
    if (!node || !node->box) return;
    // The two leading atoms are path and slot; the rest is the value.
    put_record(node, n, ac - 2, av + 2);
    char was = x->edited;
    // The edited flag compares the clients with one stored slot, so it is worked out anew only
    // when the position is a single slot, not an interpolation.
    if (x->current2 == -1) x->edited = (char)vaultry_compare_current_to_stored(x, x->d->items, x->current);
    vaultry_store_dirty(x, 1);
    // If the edited state did not change, redrawing this one client is enough; otherwise the whole
    // window is updated.
    pattrwin_swin_update(x, x->edited == was ? node : nullptr);
}

void vaultry_setall(t_vaultry* x, t_symbol* s, long ac, t_atom* av) {
    if (vaultry_queue(x, s, ac, av) || ac < 2 || atom_gettype(av) != A_SYM) return;
    t_pattritem* node = vaultry_find(x, atom_getsym(av));
    if (!node || !node->box) return;
    // Writes the same value into every used slot that is not locked. put_record adds a record
    // where the client had none, but no new slot is opened.
    for (auto& kv : x->d->used)
        if (!(kv.second & kLocked)) put_record(node, kv.first, ac - 1, av + 1);
    x->edited = 1;
    if (!x->harvesting) pattrwin_swin_update(x, nullptr);
}

} // namespace

// ---------------------------------------------------------------- records

void pattrslot_init() {
    // Registered under "nobox" because records are internal objects that nobody types into a
    // patcher. pattrslot_new allocates from this class, so this has to run before the first store.
    pattrslot_class = class_new("pattrslot", nullptr, (method)pattrslot_free, (long)sizeof(t_pattrslot), nullptr, 0);
    class_register(gensym("nobox"), pattrslot_class);
    ps_store = gensym("store");
    ps_storenext = gensym("storenext");
    ps_storeagain = gensym("storeagain");
    ps_slotlist = gensym("slotlist");
    ps_lockedslots = gensym("lockedslots");
    ps_slotname = gensym("slotname");
    ps_delete = gensym("delete");
    ps_unnamed = gensym("<(unnamed)>");
    ps_undefined = gensym("(undefined)");
    ps_done = gensym("done");
    ps_recall = gensym("recall");
    ps_current = gensym("current");
    ps_edited = gensym("edited");
    ps_isusedslot = gensym("isusedslot");
    ps_getitemlist = gensym("getitemlist");
    ps_slotname_get = gensym("slotname_get");
}

t_pattrslot* pattrslot_new(t_atom_long slot) {
    // Negative numbers are refused here, so no record with such a number can come into a node's
    // map.
    if (slot < 0) return nullptr;
    auto* x = (t_pattrslot*)object_alloc(pattrslot_class);
    if (x) x->slot = slot;
    return x;
}

void pattrslot_freedata(t_pattrslot* x) {
    for (t_atom_long i = 0; i < x->count; ++i)
        if (atom_gettype(x->atoms + i) == A_OBJ && atom_getobj(x->atoms + i)) object_free(atom_getobj(x->atoms + i));
    sysmem_freeptr(x->atoms);
    x->atoms = nullptr;
    x->count = 0;
}

void pattrslot_free(t_pattrslot* x) { pattrslot_freedata(x); }

// Replaces the value of a record and clones any objects in it, so the caller keeps its own. AV
// must not point into this record's own atoms, which may be freed before they are read.
void pattrslot_set(t_pattrslot* s, long ac, const t_atom* av) {
    if (s->count == ac && ac > 0) {
        bool plain = true;
        for (long i = 0; i < ac && plain; ++i) plain = atom_gettype(s->atoms + i) != A_OBJ && atom_gettype(av + i) != A_OBJ;
        // Same length and no object on either side: the atoms are overwritten in place without a
        // new allocation. An object would need its old copy freed and its new one cloned, so it
        // takes the long way.
        if (plain) {
            std::memcpy(s->atoms, av, sizeof(t_atom) * size_t(ac));
            return;
        }
    }
    pattrslot_freedata(s);
    if (ac < 1) return;
    s->atoms = (t_atom*)sysmem_newptr((long)sizeof(t_atom) * ac);
    // Count is still 0 from pattrslot_freedata here, so a failed allocation leaves a valid empty
    // record.
    if (!s->atoms) return;
    s->count = ac;
    for (long i = 0; i < ac; ++i) {
        s->atoms[i] = av[i];
        if (atom_gettype(av + i) == A_OBJ && atom_getobj(av + i)) atom_setobj(s->atoms + i, object_clone(atom_getobj(av + i)));
    }
}

t_pattrslot* vaultry_record(t_pattritem* node, t_atom_long n) {
    auto it = node->slots->find(n);
    return it == node->slots->end() ? nullptr : it->second;
}

const std::map<t_atom_long, unsigned char>* vaultry_usedslots_get(t_vaultry* x) { return &x->d->used; }

// Sets the position in both forms, as fields and as atoms. COUNT says how many atoms are valid: 1
// for a single slot, where B is -1, and 3 for an interpolation between A and B at F.
void vaultry_setcurrent(t_vaultry* x, t_atom_long a, t_atom_long b, float f, long count) {
    x->current = a;
    x->current2 = b;
    x->curcount = count;
    atom_setlong(x->curatoms, a);
    atom_setlong(x->curatoms + 1, b);
    atom_setfloat(x->curatoms + 2, f);
}

// Handles "store", "storenext" and "storeagain", told apart by the selector. A leading path stores
// one client or its children; without one all clients are stored and the slot becomes the current
// one.
void vaultry_store(t_vaultry* x, t_symbol* s, long ac, t_atom* av) {
    if (vaultry_queue(x, s, ac, av) || !x->d->items) return;
    // The nodes hold cached values, so they are refreshed from the clients before anything is
    // copied into records.
    vaultry_pull(x, x->d->items, true);
    bool next = s == ps_storenext, again = s == ps_storeagain;
    if (!next && !again && ac < 1) return;
    t_atom_long n = -1;
    if (ac < 1 || atom_gettype(av) != A_SYM) {
        if (next) {
            // The first free slot is unused and so cannot be locked, which is why the lock test
            // below leaves "storenext" out.
            n = first_free(x);
        } else if (again) {
            n = x->laststored;
            if (n < 0) return;
        } else {
            n = atom_getlong(av);
            if (n < 0) {
                object_error(&x->ob, "invalid slot number");
                return;
            }
        }
        // A lock protects the slot from "storeagain" too.
        if (!next && is_locked(x, n)) {
            object_error(&x->ob, "cannot overwrite locked slot");
            return;
        }
        // The clients and the slot now agree, so edited is cleared, the slot is remembered for
        // "storeagain" and it becomes the current one.
        dostore(x->d->items, n);
        x->edited = 0;
        x->laststored = n;
        vaultry_setcurrent(x, n, -1, 0, 1);
        notify_modified(x);
        mark_used(x, n);
        pattrwin_swin_addslot(x, n);
        // Only "store 3 name" carries a name. A plain "store 3" leaves an existing name alone, and
        // an atom with no text form clears it.
        if (!next && !again && ac > 1) vaultry_slotname_set(x, n, atom_name(av + 1, true) ? atom_name(av + 1, true) : ps_empty);
        if (!x->harvesting) pattrwin_swin_update(x, nullptr);
    } else {
        if (next) n = first_free(x);
        else if (again) n = x->laststored;
        else if (ac > 1) n = atom_getlong(av + 1);
        else return;
        if (n < 0) {
            if (!again) object_error(&x->ob, "invalid slot number");
            return;
        }
        if (is_locked(x, n)) {
            object_error(&x->ob, "cannot overwrite locked slot");
            return;
        }
        t_pattritem* node = vaultry_find(x, atom_getsym(av));
        if (!node || !node->box) return;
        // A client with a value of its own is stored directly; one without, such as a container,
        // has its children stored instead. The current position stays, as only part of the slot
        // was written.
        if (!node->value->empty()) put_record(node, n, (long)node->value->size(), node->value->data());
        else dostore(node->children, n);
        mark_used(x, n);
        pattrwin_swin_addslot(x, n);
        x->laststored = n;
    }
    notify_slots(x);
    vaultry_store_dirty(x, 1);
}

void vaultry_slotname_set(t_vaultry* x, t_atom_long n, t_symbol* name) {
    if (!name || name == ps_empty) {
        erase_name(x, n);
        pattrwin_swin_slotname(x, n);
        return;
    }
    if (is_locked(x, n)) {
        object_error(&x->ob, "cannot set name of locked slot");
        return;
    }
    // A slot has at most one entry in the list, which name_of and erase_name rely on when they
    // stop at the first match.
    bool found = false;
    for (auto& sn : x->d->slotnames)
        if (sn.first == n) {
            sn.second = name;
            found = true;
        }
    if (!found) x->d->slotnames.emplace_back(n, name);
    pattrwin_swin_slotname(x, n);
    vaultry_markchanged(x);
}

// The three store messages share one handler, which needs the selector and so gets it through
// A_GIMME. The A_CANT methods are called from code, for instance by vaultry_copy in another
// vaultry, and cannot be sent as messages.
void vaultry_slots_methods(t_class* c) {
    class_addmethod(c, (method)store_message, "store", A_GIMME, 0);
    class_addmethod(c, (method)store_message, "storenext", A_GIMME, 0);
    class_addmethod(c, (method)store_message, "storeagain", A_GIMME, 0);
    class_addmethod(c, (method)vaultry_insert, "insert", A_LONG, 0);
    class_addmethod(c, (method)vaultry_remove, "remove", A_LONG, 0);
    class_addmethod(c, (method)vaultry_renumber, "renumber", 0);
    class_addmethod(c, (method)vaultry_delete, "delete", A_GIMME, 0);
    class_addmethod(c, (method)vaultry_clear, "clear", A_GIMME, 0);
    class_addmethod(c, (method)vaultry_copy, "copy", A_GIMME, 0);
    class_addmethod(c, (method)vaultry_lock, "lock", A_GIMME, 0);
    class_addmethod(c, (method)vaultry_lockall, "lockall", A_GIMME, 0);
    class_addmethod(c, (method)vaultry_getlockedslots, "getlockedslots", 0);
    class_addmethod(c, (method)vaultry_slotname, "slotname", A_GIMME, 0);
    class_addmethod(c, (method)vaultry_getslotname, "getslotname", A_LONG, 0);
    class_addmethod(c, (method)vaultry_getslotnamelist, "getslotnamelist", A_DEFLONG, 0);
    class_addmethod(c, (method)vaultry_getslotlist, "getslotlist", A_GIMME, 0);
    class_addmethod(c, (method)vaultry_usedslotlist, "usedslotlist", A_CANT, 0);
    class_addmethod(c, (method)vaultry_isusedslot, "isusedslot", A_CANT, 0);
    class_addmethod(c, (method)vaultry_slotname_get, "slotname_get", A_CANT, 0);
    class_addmethod(c, (method)vaultry_getstoredvalue, "getstoredvalue", A_GIMME, 0);
    class_addmethod(c, (method)vaultry_setstoredvalue, "setstoredvalue", A_GIMME, 0);
    class_addmethod(c, (method)vaultry_setall, "setall", A_GIMME, 0);
}

// ---------------------------------------------------------------- recall

namespace {

// Updates the node's cached value after a recall. Plain atoms of the same length are copied over
// in place; objects or a new length go through vaultry_copyatoms.
void set_cached(t_pattritem* node, long ac, const t_atom* av) {
    std::vector<t_atom>& v = *node->value;
    bool plain = v.size() == size_t(ac);
    for (long i = 0; i < ac && plain; ++i) plain = atom_gettype(av + i) != A_OBJ && atom_gettype(&v[size_t(i)]) != A_OBJ;
    if (plain && ac) std::memcpy(v.data(), av, sizeof(t_atom) * size_t(ac));
    else if (plain) return;
    else vaultry_copyatoms(v, ac, av);
}

// Sends a value into a client; with "changemode" a value equal to the client's is kept back.
void send(t_vaultry* x, t_pattritem* node, long ac, t_atom* av, bool test) {
    // While x->suspended is set the comparison reports a difference, so the value is sent even
    // with "changemode" on.
    if (test && x->changemode && vaultry_compare_atoms(x, ac, av, (long)node->value->size(), node->value->data())) return;
    vaultry_setvalueof(x, node->box, node->attr, ac, av);
}

void send_record(t_vaultry* x, t_pattritem* node, t_pattrslot* r, bool cache) {
    send(x, node, (long)r->count, r->atoms, true);
    if (cache) set_cached(node, (long)r->count, r->atoms);
}

void dorecall_int(t_vaultry* x, ItemList* list, t_atom_long n) {
    if (!list) return;
    // Sorted before each walk, as the order of the list decides which client gets its value first.
    vaultry_sort(list);
    for (t_pattritem* node : *list) {
        // An inactive node, or one without a box, is skipped together with everything below it.
        if (!node->box || !node->active) continue;
        if (!node->slots->empty())
            if (t_pattrslot* r = vaultry_record(node, n)) send_record(x, node, r, true);
        dorecall_int(x, node->children, n);
    }
}

// Symbols and objects count as 0 here, so mixing them with numbers cannot fail.
float num(const t_atom* a) {
    return atom_gettype(a) == A_LONG || atom_gettype(a) == A_FLOAT ? (float)atom_getfloat(a) : 0.f;
}
bool is_num(const t_atom* a) { return atom_gettype(a) == A_LONG || atom_gettype(a) == A_FLOAT; }

// The weight of a "table" client at F; false when there is no table (slot A is sent).
bool table_weight(t_symbol* name, float f, float* w) {
    long** h = nullptr;
    long count = 0;
    if (!name || table_get(name, &h, &count) != 0 || !h || !*h || count < 1) return false;
    const long* t = *h;
    // The fade position is spread over the table's entries. With 101 entries and F 0.505 the
    // position is 50.5, halfway between entries 50 and 51.
    float pos = float(count - 1) * f;
    long i = (long)std::trunc(pos);
    if (i < 0) i = 0;
    double wt;
    // At the last entry there is no next one to interpolate with, so it is taken alone and t[i +
    // 1] stays inside the table.
    if (i >= count - 1) wt = double(t[count - 1]) * 0.01;
    else wt = double((pos - float(i)) * float(t[i + 1] - t[i]) + float(t[i])) * 0.01;
    *w = !(wt > 0) ? 0.f : wt >= 1 ? 1.f : float(wt);
    return true;
}

// Turns the fade F into the client's own weight W according to its mode, then blends the two
// records or sends one of them. The cached value is not updated, unlike in a recall of one slot.
void dorecall_interp(t_vaultry* x, t_pattritem* node, t_pattrslot* a, t_pattrslot* b, float f) {
    float arg = node->interparg;
    float w = f;
    switch (node->interp) {
    // The two threshold modes do not blend. With argument 0.5 and F 0.3, PATTR_THRESH sends slot A
    // and PATTR_ITHRESH sends slot B.
    case PATTR_THRESH: send_record(x, node, f < arg ? a : b, false); return;
    case PATTR_ITHRESH: send_record(x, node, f >= arg ? a : b, false); return;
    case PATTR_POW:
    // The fade is raised to the power of the argument: F 0.5 with argument 2 gives the weight
    // 0.25.
    case PATTR_EXP: w = float(std::pow(double(f), double(arg))); break;
    case PATTR_TABLE:
        if (!table_weight(node->tablename, f, &w)) {
            send_record(x, node, a, false);
            return;
        }
        break;
    default: break;
    }
    // A nested client holds slot numbers, and blending 2 and 4 into 3 would recall an unrelated
    // slot. It is sent both numbers and the weight instead, so that it can interpolate by itself.
    if (node->nested) {
        if (a->count < 1 || b->count < 1) return;
        t_atom three[3];
        atom_setlong(three, atom_getlong(a->atoms));
        atom_setlong(three + 1, atom_getlong(b->atoms));
        atom_setfloat(three + 2, w);
        vaultry_setvalueof(x, node->box, nullptr, 3, three);
        return;
    }
    // Only the length common to both records is sent.
    long n = (long)std::min(a->count, b->count);
    if (n < 1) return;
    // Up to 8 atoms fit on the stack, so short lists need no allocation during a fade, when this
    // runs often.
    t_atom stack[8];
    std::vector<t_atom> heap;
    t_atom* out = stack;
    if (n > 8) {
        heap.resize(size_t(n));
        out = heap.data();
    }
    for (long k = 0; k < n; ++k) {
        const t_atom* ak = a->atoms + k;
        // Text and objects cannot be blended and come from slot A. Where only slot B has something
        // other than a number, A's number is kept, since BV is set to AV.
        if (atom_gettype(ak) == A_SYM || atom_gettype(ak) == A_OBJ) {
            out[k] = *ak;
            continue;
        }
        float av = num(ak);
        float bv = is_num(b->atoms + k) ? num(b->atoms + k) : av;
        // Linear blend: from 10 to 20 with weight 0.25 gives 12.5. The result is a float even when
        // both slots hold integers.
        atom_setfloat(out + k, (bv - av) * w + av);
    }
    send(x, node, n, out, true);
}

void dorecall_float(t_vaultry* x, ItemList* list, t_atom_long a, t_atom_long b, float f) {
    if (!list) return;
    vaultry_sort(list);
    for (t_pattritem* node : *list) {
        if (node->box && node->active && !node->slots->empty())
            if (t_pattrslot* ra = vaultry_record(node, a)) {
                // PATTR_OFF needs no record in slot B and sends slot A's value unchanged; the
                // other modes do nothing if either record is missing.
                if (node->interp == PATTR_OFF) send_record(x, node, ra, false);
                else if (t_pattrslot* rb = vaultry_record(node, b)) dorecall_interp(x, node, ra, rb, f);
            }
        dorecall_float(x, node->children, a, b, f);
    }
}

void vaultry_recallmulti(t_vaultry* x, t_symbol* s, long ac, t_atom* av);

// Slots and weights of one "recallmulti", matched by index.
struct Mix {
    std::vector<t_atom_long> slots;
    std::vector<float> weights;
};

void mix_walk(t_vaultry* x, ItemList* list, const Mix& m) {
    if (!list) return;
    vaultry_sort(list);
    std::vector<t_pattrslot*> recs(m.slots.size());
    for (t_pattritem* node : *list) {
        // Nested clients are left out because a weighted sum of slot numbers means nothing; their
        // children are still walked below.
        if (node->box && node->active && !node->nested && !node->slots->empty()) {
            long n = -1;
            for (size_t j = 0; j < m.slots.size(); ++j) {
                // A negative slot or a missing record leaves a null at its index, so the weights
                // stay lined up with the slots.
                recs[j] = m.slots[j] >= 0 ? vaultry_record(node, m.slots[j]) : nullptr;
                // N becomes the length of the shortest record that is not empty, or stays -1 when
                // no slot has a value for this client, and then nothing is sent.
                if (recs[j] && recs[j]->count > 0 && (n < 0 || recs[j]->count < n)) n = (long)recs[j]->count;
            }
            if (n > 0) {
                std::vector<t_atom> out;
                out.resize(size_t(n));
                for (t_atom& a : out) atom_setfloat(&a, 0);
                for (size_t j = 0; j < m.slots.size(); ++j) {
                    t_pattrslot* r = recs[j];
                    if (!r) continue;
                    long upto = std::min<long>(n, (long)r->count);
                    for (long k = 0; k < upto; ++k) {
                        const t_atom* ak = r->atoms + k;
                        if (atom_gettype(ak) == A_SYM) {
                            // A symbol is taken from the first slot only, and then stays: numbers
                            // from later slots are not added to it. A symbol in a later slot adds
                            // nothing.
                            if (j == 0) out[size_t(k)] = *ak;
                        } else if (atom_gettype(&out[size_t(k)]) != A_SYM) {
                            atom_setfloat(&out[size_t(k)], atom_getfloat(&out[size_t(k)]) +
                                                               double(num(ak)) * double(m.weights[j]));
                        }
                    }
                    for (long k = 0; k < upto; ++k) {
                        t_atom& o = out[size_t(k)];
                        if (atom_gettype(&o) != A_FLOAT) continue;
                        double v = atom_getfloat(&o);
                        if (v > 0) atom_setfloat(&o, v + 0.00005);
                        else if (v < 0) atom_setfloat(&o, v - 0.00005);
                    }
                }
                send(x, node, n, out.data(), true);
            }
        }
        mix_walk(x, node->children, m);
    }
}

void vaultry_recallmulti(t_vaultry* x, t_symbol* s, long ac, t_atom* av) {
    if (vaultry_queue(x, s, ac, av) || !x->d->items || ac < 1) return;
    // A leading symbol recalls nothing and just lifts the suspended state.
    if (atom_gettype(av) == A_SYM) {
        x->suspended = 0;
        return;
    }
    Mix m;
    float sum = 0;
    std::vector<float> raw;
    for (long i = 0; i < ac; ++i) {
        float w = 0;
        t_atom_long slot = -1;
        if (atom_gettype(av + i) == A_LONG) {
            slot = atom_getlong(av + i);
            // An integer takes its slot with full weight, while a float carries the weight in its
            // fraction: 3 is slot 3 with weight 1, and 2.25 is slot 2 with weight 0.25.
            w = 1;
        } else if (atom_gettype(av + i) == A_FLOAT) {
            float f = (float)atom_getfloat(av + i);
            float t = std::trunc(f);
            slot = (t_atom_long)t;
            w = f - t;
        }
        m.slots.push_back(slot);
        raw.push_back(w);
        sum += w;
    }
    // The weights are scaled to a sum of 1: "1 2.5" gives raw weights 1 and 0.5, sum 1.5, and so
    // about 0.667 and 0.333. Below a sum of 0.01 the factor stays at 100, which avoids a division
    // by zero and lets very small weights fade towards nothing.
    double factor = double(sum) >= 0.01 ? 1.0 / double(sum) : 100.0;
    for (float w : raw) m.weights.push_back(float(double(w) * factor));
    mix_walk(x, x->d->items, m);
    x->suspended = 0;
}

void vaultry_getcurrent(t_vaultry* x, t_symbol* s, long ac, t_atom* av) {
    if (vaultry_queue(x, s, ac, av)) return;
    vaultry_out(x, ps_current, (long)x->curcount, x->curatoms);
}

void vaultry_getedited(t_vaultry* x) {
    t_atom a;
    atom_setlong(&a, x->edited ? 1 : 0);
    vaultry_out(x, ps_edited, 1, &a);
}

t_kel_err vaultry_getvalueof_m(t_vaultry* x, long* ac, t_atom** av) {
    if (!ac || !av) return 0;
    // Room for three atoms, the longest position there is; curcount says how many of them are
    // filled.
    if (!*av || *ac < x->curcount) *av = (t_atom*)sysmem_newptr((long)sizeof(t_atom) * 3);
    if (!*av) return -4;
    std::memcpy(*av, x->curatoms, sizeof(t_atom) * size_t(x->curcount));
    *ac = (long)x->curcount;
    return 0;
}

t_kel_err vaultry_setvalueof_m(t_vaultry* x, long ac, t_atom* av) {
    // Setting the value from outside is the same as a "recall" message with these atoms, so the
    // position from "getvalueof" can be given back as it is.
    vaultry_recall_gimme(x, ps_recall, ac, av);
    return 0;
}

} // namespace

// Reads the forms of "recall" and "fade" and passes them to vaultry_recall_int or
// vaultry_recall_float. An optional path in front limits the recall to one client. The forms are a
// slot, a float whose fraction is the fade to the next slot, or two slots and a fade.
void vaultry_recall_gimme(t_vaultry* x, t_symbol* s, long ac, t_atom* av) {
    if (vaultry_queue(x, s, ac, av) || ac < 1) return;
    t_pattritem* one = nullptr;
    t_atom* a = av;
    long n = ac;
    if (atom_gettype(a) == A_SYM) {
        one = vaultry_find(x, atom_getsym(a));
        ++a;
        --n;
        if (n < 1 || !one) return;
    }
    long echo = ac;
    if (atom_gettype(a) == A_FLOAT) {
        float fx = (float)atom_getfloat(a);
        // A negative value does nothing, as a negative slot does.
        if (fx < 0) return;
        float t = std::trunc(fx);
        float f = fx - t;
        if (f != 0) {
            // 2.25 recalls between slots 2 and 3 at 0.25. A float without a fraction, such as 2.0,
            // takes the other branch as a plain recall of slot 2.
            vaultry_recall_float(x, one, (t_atom_long)t, (t_atom_long)std::trunc(fx + 1), f);
        } else {
            vaultry_recall_int(x, one, (t_atom_long)t);
            vaultry_windows_update(x, nullptr);
        }
    } else {
        t_atom_long sa = atom_getlong(a);
        t_atom_long sb = n > 1 ? atom_getlong(a + 1) : -1;
        float f = n > 2 ? (float)atom_getfloat(a + 2) : 0.f;
        if (sa == -1) return;
        // The fade is clipped: at 0 or below slot A is recalled whole, at 1 or above slot B, so a
        // blend runs only strictly between the two.
        if (f > 0) {
            if (sb == -1) return;
            if (f >= 1) {
                vaultry_recall_int(x, one, sb);
                vaultry_windows_update(x, nullptr);
            } else {
                vaultry_recall_float(x, one, sa, sb, f);
                // Atoms after the fade are not repeated in the output; the path, if there is one,
                // adds one to the three.
                echo = std::min<long>(ac, one ? 4 : 3);
            }
        } else {
            vaultry_recall_int(x, one, sa);
            vaultry_windows_update(x, nullptr);
        }
    }
    vaultry_out(x, ps_recall, echo, av);
    x->suspended = 0;
}

// Recalls one slot, for all clients or for ONE. Only the full form moves the current position,
// since after a partial recall the clients no longer stand for one slot.
void vaultry_recall_int(t_vaultry* x, t_pattritem* one, t_atom_long n) {
    if (n < 0) return;
    if (!one) {
        // The recalling flag covers just the sending, so other code can tell these value changes
        // from those of the user; it must be cleared again on the way out.
        x->recalling = 1;
        dorecall_int(x, x->d->items, n);
        x->recalling = 0;
        vaultry_setcurrent(x, n, -1, 0, 1);
        notify_modified(x);
        pattrwin_swin_setslot(x, n, 0, 0);
        // Cleared last, after the values are sent and the listeners told, since the clients now
        // hold what the slot holds.
        x->edited = 0;
        return;
    }
    if (!one->box || !one->active) return;
    x->recalling = 1;
    if (!one->slots->empty()) {
        if (t_pattrslot* r = vaultry_record(one, n)) send_record(x, one, r, true);
    } else if (one->children) {
        dorecall_int(x, one->children, n);
        x->edited = 1;
    }
    x->recalling = 0;
}

void vaultry_recall_float(t_vaultry* x, t_pattritem* one, t_atom_long a, t_atom_long b, float f) {
    if (!one) {
        dorecall_float(x, x->d->items, a, b, f);
        vaultry_setcurrent(x, a, b, f, 3);
        notify_modified(x);
        pattrwin_swin_setslot(x, a, b, f);
        // Blended values match no stored slot, so the set counts as edited.
        x->edited = 1;
        return;
    }
    if (!one->box || !one->active) return;
    if (!one->slots->empty()) {
        t_pattrslot* ra = vaultry_record(one, a);
        if (!ra) return;
        if (one->interp == PATTR_OFF) send_record(x, one, ra, false);
        else if (t_pattrslot* rb = vaultry_record(one, b)) dorecall_interp(x, one, ra, rb, f);
    } else if (one->children) {
        dorecall_float(x, one->children, a, b, f);
        x->edited = 1;
    }
}

// Gives 1 when two values count as equal. Lengths must match, two empty values are not equal, and
// nothing is equal while suspended. The order of the arguments matters for mixed numbers, as the
// type of the first decides how the second is converted.
long vaultry_compare_atoms(t_vaultry* x, long ac, const t_atom* av, long bc, const t_atom* bv) {
    if (x->suspended || ac != bc || ac == 0) return 0;
    for (long i = 0; i < ac; ++i) {
        const t_atom* a = av + i;
        const t_atom* b = bv + i;
        long tb = atom_gettype(b);
        switch (atom_gettype(a)) {
        case A_LONG:
            if (tb == A_LONG && atom_getlong(b) != atom_getlong(a)) return 0;
            // An integer against a float compares with the fraction cut off, so 3 equals 3.7 in
            // this order; with the float first, 3.7 does not equal 3.
            if (tb == A_FLOAT && (t_atom_long)std::trunc(atom_getfloat(b)) != atom_getlong(a)) return 0;
            if (tb == A_SYM || tb == A_OBJ) return 0;
            break;
        case A_FLOAT:
            if (tb == A_FLOAT && atom_getfloat(b) != atom_getfloat(a)) return 0;
            // The integer passes through single precision first, to match floats that were stored
            // or blended at that precision.
            if (tb == A_LONG && double(float(atom_getlong(b))) != atom_getfloat(a)) return 0;
            if (tb == A_SYM || tb == A_OBJ) return 0;
            break;
        case A_SYM:
            if (tb == A_SYM && atom_getsym(b) != atom_getsym(a)) return 0;
            if (tb == A_LONG || tb == A_FLOAT || tb == A_OBJ) return 0;
            break;
        case A_OBJ:
            if (tb == A_OBJ && atom_getobj(b) != atom_getobj(a)) return 0;
            if (tb == A_LONG || tb == A_FLOAT || tb == A_SYM) return 0;
            break;
        default: break;
        }
    }
    return 1;
}

// Gives 1 at the first active client whose cached value differs from its record in slot N. Clients
// without a record there are ignored, and an inactive node is skipped with its children, as in a
// recall.
long vaultry_compare_current_to_stored(t_vaultry* x, ItemList* list, t_atom_long n) {
    if (!list) return 0;
    vaultry_sort(list);
    for (t_pattritem* node : *list) {
        if (!node->box || !node->active) continue;
        if (t_pattrslot* r = vaultry_record(node, n))
            if (!vaultry_compare_atoms(x, (long)node->value->size(), node->value->data(), (long)r->count, r->atoms))
                return 1;
        if (vaultry_compare_current_to_stored(x, node->children, n)) return 1;
    }
    return 0;
}

// "fade" is another name for "recall" and runs the same code, including the output under the name
// "recall".
void vaultry_recall_methods(t_class* c) {
    class_addmethod(c, (method)vaultry_recall_gimme, "recall", A_GIMME, 0);
    class_addmethod(c, (method)vaultry_recall_gimme, "fade", A_GIMME, 0);
    class_addmethod(c, (method)vaultry_recallmulti, "recallmulti", A_GIMME, 0);
    class_addmethod(c, (method)vaultry_getcurrent, "getcurrent", A_GIMME, 0);
    class_addmethod(c, (method)vaultry_getedited, "getedited", 0);
    class_addmethod(c, (method)vaultry_getvalueof_m, "getvalueof", A_CANT, 0);
    class_addmethod(c, (method)vaultry_setvalueof_m, "setvalueof", A_CANT, 0);
}
