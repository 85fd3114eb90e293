// Dictionaries: symbol keys in insertion order, values owned by their entry flags.
#include "data/dictionary.h"
#include "data/data_impl.h"
#include "data/dictionary_impl.h"
#include "kernel/kel_debugstatus.h"
#include "kernel/kel_saturate.h"
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

using namespace keldata;

namespace {

// Keeps an insertion-ordered map from symbols to atoms and tracks who must free the objects stored
// in it. The append calls build one atom and pass it to dict_store, which replaces or adds an
// entry; dict_fill is the bulk route and writes slots directly where it can. An entry with none of
// the REF, DATA or MEMORY flags owns its object, and cloning, replacing and clearing all act on
// that. Readers lock, find the entry and often hand out pointers into it, which hold only until
// the entry changes. Deleting and clearing first unlink entries under the lock, then release the
// values unlocked, and give the slots back last.
ClassOnce g_class;

// Live dictionaries, published as "dictionary_instances".
constinit kel::DebugCount g_dictionaries{"dictionary_instances", nullptr};

void dictionary_free(t_dictionary* d);

// The class constructor ignores its arguments: instances made through the class get the same
// default room as those from dictionary_new.
void* dictionary_make(t_symbol*, long, t_atom*) { return dictionary_new(); }

// "getkeys": count and key array in stored order.
t_kel_err dictionary_getkeys_method(t_dictionary* d, long* n, t_symbol*** keys) { return dictionary_getkeys(d, n, keys); }
void dictionary_freekeys_method(t_dictionary* d, long n, t_symbol** keys) { dictionary_freekeys(d, n, keys); }

// Interned on the first call and kept, so later calls skip the symbol table.
t_symbol* empty_sym() {
    static t_symbol* s = gensym("");
    return s;
}

// Takes no lock itself; the callers here already hold a DictLock. A null dictionary or key reads
// as a missing entry.
t_dictionary_entry* lookup(const t_dictionary* d, t_symbol* key) {
    if (!d || !key) return nullptr;
    return impl(d)->find(key);
}

// A string-object entry turns into a symbol when read as one.
void string_to_symbol(t_dictionary_entry* e) {
    if (e->value.a_type == A_OBJ && object_isstring(e->value.a_w.w_obj)) {
        t_string* s = (t_string*)e->value.a_w.w_obj;
        // The text must be interned before entry_release, which may free the string that holds it.
        t_symbol* sym = gensym(string_getptr(s));
        entry_release(e);
        e->value.a_type = A_SYM;
        e->value.a_w.w_sym = sym;
        // Symbols belong to the symbol table, so the entry stops being an owner once it holds one.
        e->flags = OBJ_FLAG_DATA;
    }
}

void strings_to_symbols(long ac, t_atom* av) {
    for (long i = 0; i < ac; ++i)
        if (av[i].a_type == A_OBJ && object_isstring(av[i].a_w.w_obj)) {
            // the array does not own a string we convert; it stays with its owner
            atom_setsym(&av[i], gensym(string_getptr((t_string*)av[i].a_w.w_obj)));
        }
}

// Where an entry's atoms live: an atom array's own atoms, else the entry's one atom.
void entry_atoms(t_dictionary_entry* e, long* ac, t_atom** av) {
    // Both results point into live storage, not a copy: writing through av changes the entry, and
    // the pointer goes stale once the entry is replaced or released. An array of three atoms gives
    // ac 3, an empty one ac 0, and a plain long ac 1.
    if (e->value.a_type == A_OBJ && object_isatomarray(e->value.a_w.w_obj)) {
        t_atomarray* a = (t_atomarray*)e->value.a_w.w_obj;
        *ac = a->ac;
        *av = a->av;
    } else {
        *ac = 1;
        *av = &e->value;
    }
}

// Null stands for an entry that holds an empty atom array, which get_number reports as an error.
const t_atom* first_atom(t_dictionary_entry* e) {
    long ac;
    t_atom* av;
    entry_atoms(e, &ac, &av);
    return ac > 0 ? av : nullptr;
}

void dictionary_free(t_dictionary* d) {
    DictImpl* p = impl(d);
    if (!p) return;
    g_dictionaries.change(-1, 0);
    dictobj_forget(d);
    // The table holds the same object pointers under OBJ_FLAG_DATA; releasing the values is left
    // to the loop over the entries.
    if (p->table) object_free(p->table);
    p->table = nullptr;
    // Values go before the destructor runs, because the order list and the entries are part of
    // what it takes down.
    for (t_dictionary_entry* e : p->order) entry_release(e);
    // place_impl built this inside the object's own allocation, so the destructor is called by
    // hand and no delete follows.
    p->~DictImpl();   // the entries go with their slots and chunks
    d->d_impl = nullptr;
}

// Stores a list under one key. A single atom that is not an object is stored as it is; anything
// else, even an empty list, is wrapped in an atom array owned by the entry. Who owns the objects
// inside that array is a separate matter, decided by flags: CLONE gives the array its own copies,
// REF or DATA leaves them with the caller, and neither hands them over to the array.
t_kel_err store_atoms(t_dictionary* d, t_symbol* key, long ac, const t_atom* av, long flags) {
    if (!d || !key) return KEL_ERR_NULLPTR;
    // An empty list may come with a null av; a count above zero may not.
    if (ac < 0 || (ac > 0 && !av)) return KEL_ERR_GENERIC;
    bool clone = flags & DICTIONARY_FLAG_CLONE;
    // A lone object still gets an array, since the array's flags are what record the ownership of
    // its children.
    if (ac == 1 && av[0].a_type != A_OBJ) {
        DictLock l(d);
        return dict_store(d, key, av[0], OBJ_FLAG_DATA);
    }
    t_atomarray* arr = atomarray_new(ac, av);
    if (!arr) return KEL_ERR_OUTOFMEM;
    if (clone) {
        for (long i = 0; i < arr->ac; ++i)
            if (arr->av[i].a_type == A_OBJ && arr->av[i].a_w.w_obj) {
                // The clone replaces the pointer in the new array, so the caller's object keeps
                // its owner.
                t_object* c = clone_container(arr->av[i].a_w.w_obj);
                if (c) arr->av[i].a_w.w_obj = c;
                else atom_setsym(&arr->av[i], empty_sym());  // not clonable: never share ownership
            }
        arr->flags = ATOMARRAY_FLAG_FREECHILDREN;
    } else if (!(flags & (OBJ_FLAG_REF | OBJ_FLAG_DATA))) {
        // With no REF or DATA flag the caller gives its objects away, and the array frees them
        // when it goes.
        arr->flags = ATOMARRAY_FLAG_FREECHILDREN;
    }
    t_atom a;
    atom_setobj(&a, arr);
    DictLock l(d);
    // The entry owns the array in each case, whatever the flags said about its children.
    return dict_store(d, key, a, OBJ_FLAG_OBJ);
}

}  // namespace

// Drops the value but leaves the key and the slot alone. The flags tell free_owned what to do with
// an object; resetting the type to A_NOTHING makes a second release of the same entry do nothing.
void keldata::entry_release(t_dictionary_entry* e) {
    if (e->value.a_type == A_OBJ) free_owned(e->value.a_w.w_obj, e->flags);
    e->value.a_type = A_NOTHING;
    e->value.a_w.w_long = 0;
}

// Takes no lock: the caller holds it, or works on a dictionary nobody else can reach yet. A known
// key keeps its place in the order and just gets a new value, so storing a, b, a leaves the order
// a, b.
t_kel_err keldata::dict_store(t_dictionary* d, t_symbol* key, const t_atom& value, long flags) {
    DictImpl* p = impl(d);
    t_dictionary_entry* e = p->find(key);
    if (e) {
        // storing the value it already holds must not free it
        if (!(e->value.a_type == A_OBJ && value.a_type == A_OBJ && e->value.a_w.w_obj == value.a_w.w_obj))
            entry_release(e);
    } else if (!(e = p->add(key))) {
        return KEL_ERR_OUTOFMEM;
    }
    e->value = value;
    // Ownership flags make sense for objects alone. A long stored through dictionary_appendatom
    // arrives with OBJ_FLAG_OBJ and is still marked DATA here.
    e->flags = value.a_type == A_OBJ ? flags : (long)OBJ_FLAG_DATA;
    // Keeps the mirror table in step once dictionary_gethashtab has made one. The atom's raw word
    // is stored whatever its type, so for a long the table holds the number's bits, not an object
    // pointer.
    if (p->table) hashtab_storeflags(p->table, key, value.a_w.w_obj, OBJ_FLAG_DATA);
    return KEL_ERR_NONE;
}

// Stores n pairs laid out as key, value, key, value: pair k sits at kv[2k] and kv[2k + 1]. The
// result is the number of pairs taken in from the front; a value below n means memory ran out, and
// the pairs from that index on were not stored.
size_t keldata::dict_fill(t_dictionary* d, const t_atom* kv, size_t n, long flags) {
    DictImpl* p = impl(d);
    // A new dictionary with room for distinct keys (a read object's, mostly) takes them in
    // its slots in order, one pass.
    if (p->order.empty() && !p->used && !p->free_list && !p->table && n <= p->nslots && n <= 64) {
        // Collects one mask bit pattern per key. If no two keys share a bit, they must all differ;
        // a shared bit may be a real repeat or just two keys with the same bit, and both cases go
        // to the slower loop. With 64 bits to share out, more than 64 pairs could not each have
        // their own.
        uint64_t seen = 0;
        bool repeat = false;
        for (size_t k = 0; k < n; ++k) {
            uint64_t bit = DictImpl::key_bit(kv[2 * k].a_w.w_sym);
            repeat |= (seen & bit) != 0;
            seen |= bit;
        }
        // The order list is touched only after the keys are known to differ, so a refusal leaves
        // the dictionary empty for the loop below.
        if (!repeat && p->order.append_run(p->slots(), n)) {
            t_dictionary_entry* s = p->slots();
            for (size_t k = 0; k < n; ++k) {
                const t_atom& v = kv[2 * k + 1];
                s[k].key = kv[2 * k].a_w.w_sym;
                s[k].value = v;
                s[k].flags = v.a_type == A_OBJ ? flags : (long)OBJ_FLAG_DATA;
            }
            // Marks the first n slots as taken, so that later entries are not placed over them.
            p->used = (uint32_t)n;
            p->keymask = seen;
            // The slots were filled without touching the index, so it is built here when the count
            // passes kScan.
            if (n > DictImpl::kScan) p->rebuild(n);
            return n;
        }
    }
    // A key seen first needs no search and, in a small dictionary, no index: it goes
    // straight into the next slot. Repeats and larger dictionaries take the usual way.
    constexpr size_t kFast = 16;
    // Shared by both loops: the second goes on at the pair where the first stopped.
    size_t i = 0;
    // The limit counts entries already present. When the single pass was refused, 20 distinct keys
    // going into an empty dictionary put 16 here and leave 4 to dict_store.
    for (; i < n && !p->table && p->index.empty() && p->order.size() < kFast; ++i) {
        t_symbol* key = kv[2 * i].a_w.w_sym;
        const t_atom& v = kv[2 * i + 1];
        uint64_t bit = DictImpl::key_bit(key);
        // A clear bit in keymask proves the key is new and saves the search. A set bit may come
        // from another key, so find settles it.
        if ((p->keymask & bit) && p->find(key)) {
            dict_store(d, key, v, flags);   // a repeat: its value replaced in place (no allocation)
            continue;
        }
        t_dictionary_entry* e = p->new_entry();
        if (!e) return i;
        if (!p->order.push_back(e)) {
            // A slot that could not be put in the order must go back, or nothing would refer to it
            // any more.
            p->free_entry(e);
            return i;
        }
        p->keymask |= bit;
        e->key = key;
        e->value = v;
        e->flags = v.a_type == A_OBJ ? flags : (long)OBJ_FLAG_DATA;
    }
    // The loop above adds entries without indexing them, so past kScan the index is built before
    // dict_store starts to search.
    if (p->index.empty() && p->order.size() > DictImpl::kScan) p->rebuild(p->order.size());
    for (; i < n; ++i)
        if (dict_store(d, kv[2 * i].a_w.w_sym, kv[2 * i + 1], flags) != KEL_ERR_NONE) return i;
    return n;
}

// Allocation asks for the class through here, so a dictionary can be made before
// dictionary_initclass has been called.
t_class* keldata::dictionary_class() {
    return g_class.get([] {
        // The class's size is the header alone: one sized for fewer entries (a file's one-key
        // wrappers) is not rounded up to the default room.
        t_class* c = class_new("dictionary", (method)(void*)dictionary_make, (method)(void*)dictionary_free, (long)dict_bytes(0),
                               nullptr, A_GIMME, 0);
        class_addmethod(c, (method)(void*)dictionary_getkeys_method, "getkeys", A_CANT, 0);
        class_addmethod(c, (method)(void*)dictionary_freekeys_method, "freekeys", A_CANT, 0);
        class_register(nobox(), c);
        return c;
    });
}

// Makes a copy that belongs to the caller, for dictionaries, strings and atom arrays; nested
// containers are copied in turn. Null means the object is of another kind or the copy failed, and
// each caller settles that its own way: copy_entries leaves the entry out, the array loops put a
// symbol in its place, and the append calls return an error.
t_object* keldata::clone_container(t_object* o) {
    if (!o) return nullptr;
    if (object_isdictionary(o)) return (t_object*)dictionary_clone((t_dictionary*)o);
    if (object_isstring(o)) return (t_object*)string_new(string_getptr((t_string*)o));
    if (object_isatomarray(o)) {
        t_atomarray* src = (t_atomarray*)o;
        t_atomarray* a = atomarray_new(src->ac, src->av);
        if (!a) return nullptr;
        // An array that does not own its objects is copied with the same pointers, and its copy
        // does not own them either.
        if (src->flags & ATOMARRAY_FLAG_FREECHILDREN) {
            // the source owns its objects: the copy needs its own
            for (long i = 0; i < a->ac; ++i)
                if (a->av[i].a_type == A_OBJ && a->av[i].a_w.w_obj) {
                    t_object* c = clone_container(a->av[i].a_w.w_obj);
                    if (c) a->av[i].a_w.w_obj = c;
                    else atom_setsym(&a->av[i], gensym(""));
                }
            // Ownership is switched on last, when the copy no longer holds any object of the
            // source.
            a->flags = src->flags;
        }
        return (t_object*)a;
    }
    return nullptr;
}

KEL_API void dictionary_initclass(void) { dictionary_class(); }

// Builds the DictImpl inside the object's own memory, at a fixed offset. The n given here must
// match the room the caller allocated with dict_bytes(n). A failed allocation passes through as
// null and is not counted.
static t_dictionary* place_impl(t_dictionary* d, uint32_t n, bool counted = true) {
    if (!d) return nullptr;
    if (counted) g_dictionaries.change(1, 0);
    d->d_impl = new ((char*)d + kDictImplOffset) DictImpl(n);
    return d;
}

KEL_API t_dictionary* dictionary_new(void) {
    return place_impl((t_dictionary*)kel_object_alloc_bytes(dictionary_class(), (long)dict_bytes(kDictDefaultSlots)),
                      kDictDefaultSlots);
}

// Adds a batch of dictionaries made with counted false in one step. dictionary_free takes one off
// for each dictionary, counted or not, so those left out at creation have to be added here to keep
// the total right.
void keldata::dictionaries_made(long n) {
    if (n) g_dictionaries.change(n, 0);
}

t_dictionary* keldata::dictionary_new_sized(uint32_t n, KelObjectRun* run, bool counted) {
    // A run or an uncounted dictionary goes on even at the default size, because dictionary_new
    // uses no run and does its own counting.
    if (n == kDictDefaultSlots && !run && counted) return dictionary_new();
    if (n > 4096) n = 4096;   // the rest grow as usual
    // The storage is constructed in place and entry slots and order pointers are written as
    // entries arrive: only the object header is cleared.
    return place_impl((t_dictionary*)kel_object_alloc_run(run, dictionary_class(), (long)dict_bytes(n), (long)sizeof(t_dictionary)),
                      n, counted);
}

// Copies src's entries into dst (dst locked by the caller); owned objects are cloned.
static t_kel_err copy_entries(const t_dictionary* src, t_dictionary* dst, bool only_missing) {
    // The source is locked second, while callers that share dst already hold its lock.
    DictLock ls(src);
    for (t_dictionary_entry* e : impl(src)->order) {
        // With only_missing set, a key already in dst keeps its value.
        if (only_missing && impl(dst)->find(e->key)) continue;
        t_atom v = e->value;
        long flags = e->flags;
        if (v.a_type == A_OBJ && v.a_w.w_obj) {
            long own = flags & (OBJ_FLAG_REF | OBJ_FLAG_DATA | OBJ_FLAG_MEMORY);
            // No ownership flag means src will free this object, so dst needs its own clone. An
            // object held by REF or DATA is shared as it is, and its flags travel along so that
            // dst does not free it either.
            if (own == 0) {
                t_object* c = clone_container(v.a_w.w_obj);
                if (!c) continue;  // an owned object that cannot be copied is left out, never shared
                v.a_w.w_obj = c;
            } else if (own & OBJ_FLAG_MEMORY) {
                continue;  // a memory block has no known size to copy
            }
        }
        t_kel_err err = dict_store(dst, e->key, v, flags);
        // Entries copied before the error stay in dst; dictionary_clone throws its half-filled
        // copy away, while the other callers just pass the error on.
        if (err) return err;
    }
    return KEL_ERR_NONE;
}

// The copy needs no lock, as nobody else has it yet. Its readonly state is not taken from d, and
// entries that cannot be copied are missing from it without an error.
KEL_API t_dictionary* dictionary_clone(t_dictionary* d) {
    if (!d) return nullptr;
    t_dictionary* c = dictionary_new();
    if (!c) return nullptr;
    if (copy_entries(d, c, false) != KEL_ERR_NONE) {
        object_free(c);
        return nullptr;
    }
    return c;
}

KEL_API t_kel_err dictionary_clone_to_existing(const t_dictionary* src, t_dictionary* dst) {
    // Source and target must differ, since clearing the target would wipe the source.
    if (!src || !dst || src == dst) return KEL_ERR_GENERIC;
    // Runs before the lock is taken: dictionary_clear locks in steps of its own so that values are
    // freed unlocked. From here the old contents of dst are gone, even if the copy then fails.
    dictionary_clear(dst);
    DictLock l(dst);
    return copy_entries(src, dst, false);
}

KEL_API t_kel_err dictionary_copyunique(t_dictionary* dst, t_dictionary* src) {
    if (!src || !dst) return KEL_ERR_NULLPTR;
    // Nothing can be missing from a dictionary compared with itself, so this counts as success.
    if (src == dst) return KEL_ERR_NONE;
    DictLock l(dst);
    return copy_entries(src, dst, true);
}

// Copies the entries named in keys, a list ended by a null pointer. They pass through a temporary
// dictionary so that src and dst are not locked at the same time. Keys that src lacks and values
// that cannot be copied are skipped; keys already in dst are overwritten.
KEL_API t_kel_err dictionary_copyentries(t_dictionary* src, t_dictionary* dst, t_symbol** keys) {
    if (!src || !dst || !keys || src == dst) return KEL_ERR_GENERIC;
    t_dictionary* tmp = dictionary_new();
    if (!tmp) return KEL_ERR_OUTOFMEM;
    {
        DictLock ls(src);
        for (long i = 0; keys[i]; ++i) {
            t_dictionary_entry* e = impl(src)->find(keys[i]);
            if (!e) continue;
            t_atom v = e->value;
            long flags = e->flags;
            // An owned object is cloned here for tmp and once more by copy_entries for dst,
            // because tmp frees its own clones at the end.
            if (v.a_type == A_OBJ && (flags & (OBJ_FLAG_REF | OBJ_FLAG_DATA | OBJ_FLAG_MEMORY)) == 0) {
                t_object* c = clone_container(v.a_w.w_obj);
                if (!c) continue;
                v.a_w.w_obj = c;
            } else if (v.a_type == A_OBJ && (flags & OBJ_FLAG_MEMORY)) {
                continue;
            }
            dict_store(tmp, e->key, v, flags);
        }
    }
    t_kel_err err;
    {
        DictLock ld(dst);
        err = copy_entries(tmp, dst, false);
    }
    object_free(tmp);
    return err;
}

// Works in three steps: take the entries out under the lock, release their values unlocked, then
// return the slots under the lock. The slots come last because a store made in between could
// otherwise reuse an entry whose value is still being released.
KEL_API t_kel_err dictionary_clear(t_dictionary* d) {
    if (!d) return KEL_ERR_NULLPTR;
    std::vector<t_dictionary_entry*> old;
    {
        DictLock l(d);
        old.assign(impl(d)->order.begin(), impl(d)->order.end());
        impl(d)->order.clear();
        impl(d)->keymask = 0;
        impl(d)->index.clear();
        // Clearing also lifts the readonly state.
        impl(d)->readonly = false;
        // The table is emptied before the objects it points at are released.
        if (impl(d)->table) hashtab_clear(impl(d)->table);
    }
    // values are freed outside the lock: freeing may notify code that reads d
    for (t_dictionary_entry* e : old) entry_release(e);
    DictLock l(d);
    for (t_dictionary_entry* e : old) impl(d)->free_entry(e);
    return KEL_ERR_NONE;
}

KEL_API t_kel_err dictionary_readonly(t_dictionary* d, long on) {
    if (!d) return KEL_ERR_NULLPTR;
    DictImpl* p = impl(d);
    if (on && !p->readonly) {
        // Taking the lock makes the switch wait until another thread that holds it has finished.
        // Asking for the state already set does nothing.
        p->lock.lock();
        p->readonly = true;
        p->lock.unlock();
    } else if (!on && p->readonly) {
        p->readonly = false;
    }
    return KEL_ERR_NONE;
}

// ---- store ----

// One atom that owns nothing.
static t_kel_err store_plain(t_dictionary* d, t_symbol* key, const t_atom& a) {
    if (!d || !key) return KEL_ERR_NULLPTR;
    DictLock l(d);
    return dict_store(d, key, a, OBJ_FLAG_DATA);
}

KEL_API t_kel_err dictionary_appendlong(t_dictionary* d, t_symbol* key, t_atom_long value) {
    t_atom a;
    atom_setlong(&a, value);
    return store_plain(d, key, a);
}

KEL_API t_kel_err dictionary_appendfloat(t_dictionary* d, t_symbol* key, double value) {
    t_atom a;
    atom_setfloat(&a, value);
    return store_plain(d, key, a);
}

KEL_API t_kel_err dictionary_appendsym(t_dictionary* d, t_symbol* key, t_symbol* value) {
    t_atom a;
    // A null value is replaced, so the entry holds a real symbol whose name can be read.
    atom_setsym(&a, value ? value : empty_sym());
    return store_plain(d, key, a);
}

KEL_API t_kel_err dictionary_appendatom_flags(t_dictionary* d, t_symbol* key, const t_atom* value, long flags) {
    if (!d || !key || !value) return KEL_ERR_NULLPTR;
    t_atom a = *value;
    // CLONE matters only for objects. The clone is made before locking and belongs to the
    // dictionary whatever else was asked: CLONE with REF still ends up owned, because flags is
    // overwritten. The caller keeps the original.
    if (a.a_type == A_OBJ && (flags & DICTIONARY_FLAG_CLONE)) {
        t_object* c = clone_container(a.a_w.w_obj);
        if (!c) return KEL_ERR_GENERIC;
        a.a_w.w_obj = c;
        flags = OBJ_FLAG_OBJ;
    }
    DictLock l(d);
    // Keeps just the ownership bits, as those are what a later release or copy looks at.
    return dict_store(d, key, a, flags & (OBJ_FLAG_REF | OBJ_FLAG_DATA | OBJ_FLAG_MEMORY));
}

// Hands an object over to the dictionary, unlike dictionary_appendatoms, which leaves object atoms
// with the caller.
KEL_API t_kel_err dictionary_appendatom(t_dictionary* d, t_symbol* key, const t_atom* value) {
    return dictionary_appendatom_flags(d, key, value, OBJ_FLAG_OBJ);
}

// Stored as a string object, not a symbol; the text is interned only if the entry is later read as
// a symbol or an atom.
KEL_API t_kel_err dictionary_appendstring(t_dictionary* d, t_symbol* key, const char* value) {
    if (!d || !key) return KEL_ERR_NULLPTR;
    t_string* s = string_new(value);
    if (!s) return KEL_ERR_OUTOFMEM;
    t_atom a;
    atom_setobj(&a, s);
    DictLock l(d);
    return dict_store(d, key, a, OBJ_FLAG_OBJ);
}

KEL_API t_kel_err dictionary_appendatoms(t_dictionary* d, t_symbol* key, long ac, const t_atom* av) {
    // a plain copy: object atoms stay owned by the caller
    return store_atoms(d, key, ac, av, OBJ_FLAG_REF);
}

KEL_API t_kel_err dictionary_appendatoms_flags(t_dictionary* d, t_symbol* key, long ac, const t_atom* av, long flags) {
    return store_atoms(d, key, ac, av, flags);
}

KEL_API t_kel_err dictionary_appendatomarray(t_dictionary* d, t_symbol* key, t_object* value) {
    if (!d || !key || !value) return KEL_ERR_NULLPTR;
    // A refusal leaves the object with the caller; a successful store passes it to the dictionary.
    if (!object_isatomarray(value)) return KEL_ERR_GENERIC;
    t_atom a;
    atom_setobj(&a, value);
    DictLock l(d);
    return dict_store(d, key, a, OBJ_FLAG_OBJ);
}

KEL_API t_kel_err dictionary_appenddictionary(t_dictionary* d, t_symbol* key, t_object* value) {
    if (!d || !key || !value) return KEL_ERR_GENERIC;
    // A dictionary stored in itself would be its own owner, and freeing it would lead back to it.
    if (!object_isdictionary(value) || value == (t_object*)d) return KEL_ERR_GENERIC;
    t_atom a;
    atom_setobj(&a, value);
    DictLock l(d);
    return dict_store(d, key, a, OBJ_FLAG_OBJ);
}

KEL_API t_kel_err dictionary_appendobject_flags(t_dictionary* d, t_symbol* key, t_object* value, long flags) {
    if (!d || !key) return KEL_ERR_NULLPTR;
    t_atom a;
    // A null value is not cloned and is stored as it is, as an object atom without an object.
    if (value && (flags & DICTIONARY_FLAG_CLONE)) {
        t_object* c = clone_container(value);
        if (!c) return KEL_ERR_GENERIC;
        value = c;
        flags = OBJ_FLAG_OBJ;
    }
    atom_setobj(&a, value);
    DictLock l(d);
    return dict_store(d, key, a, flags & (OBJ_FLAG_REF | OBJ_FLAG_DATA | OBJ_FLAG_MEMORY));
}

KEL_API t_kel_err dictionary_appendobject(t_dictionary* d, t_symbol* key, t_object* value) {
    return dictionary_appendobject_flags(d, key, value, OBJ_FLAG_OBJ);
}

// ---- read ----

// The entry's first atom as a number: numbers convert, a symbol is read as one.
template <class T>
static t_kel_err get_number(const t_dictionary* d, t_symbol* key, T* value) {
    // Only the first atom counts, so an array holding 7, 8, 9 reads as 7. An empty array, a string
    // object or another container is an error, and value is then left untouched, which get_or
    // makes up for with its default.
    if (!d || !key || !value) return KEL_ERR_NULLPTR;
    DictLock l(d);
    t_dictionary_entry* e = lookup(d, key);
    if (!e) return KEL_ERR_GENERIC;
    const t_atom* a = first_atom(e);
    if (!a) return KEL_ERR_GENERIC;
    if (a->a_type == A_LONG) *value = (T)a->a_w.w_long;
    else if (a->a_type == A_FLOAT) {
        if constexpr (std::is_floating_point_v<T>) *value = (T)a->a_w.w_float;
        else *value = kel_saturate<T>(a->a_w.w_float);   // a float past the range is no UB
    }
    else if (a->a_type == A_SYM) *value = std::is_same_v<T, double> ? (T)atom_getfloat(a) : (T)atom_getlong(a);
    else return KEL_ERR_GENERIC;
    return KEL_ERR_NONE;
}

KEL_API t_kel_err dictionary_getlong(const t_dictionary* d, t_symbol* key, t_atom_long* value) {
    return get_number(d, key, value);
}

KEL_API t_kel_err dictionary_getfloat(const t_dictionary* d, t_symbol* key, double* value) {
    return get_number(d, key, value);
}

KEL_API t_kel_err dictionary_getsym(const t_dictionary* d, t_symbol* key, t_symbol** value) {
    if (!d || !key || !value) return KEL_ERR_NULLPTR;
    DictLock l(d);
    t_dictionary_entry* e = lookup(d, key);
    if (!e) return KEL_ERR_GENERIC;
    // This read changes the entry although d is const: a string is replaced by a symbol for good,
    // so dictionary_entryisstring answers 0 afterwards and a text pointer taken from the string
    // earlier must not be used.
    string_to_symbol(e);
    if (e->value.a_type == A_SYM) {
        *value = e->value.a_w.w_sym;
        return KEL_ERR_NONE;
    }
    *value = empty_sym();
    return KEL_ERR_GENERIC;
}

// The text is borrowed, not copied: that of a string object lasts as long as the object stays in
// the entry. The entry itself is not converted. A value with no text, such as a long, gives an
// empty text and still KEL_ERR_NONE; errors are kept for null arguments and missing keys.
KEL_API t_kel_err dictionary_getstring(const t_dictionary* d, t_symbol* key, const char** value) {
    if (!d || !key || !value) return KEL_ERR_NULLPTR;
    DictLock l(d);
    t_dictionary_entry* e = lookup(d, key);
    if (!e) return KEL_ERR_GENERIC;
    const t_atom& a = e->value;
    static const char* const semi = ";";
    static const char* const comma = ",";
    if (a.a_type == A_OBJ && object_isstring(a.a_w.w_obj)) *value = string_getptr((t_string*)a.a_w.w_obj);
    else if (a.a_type == A_SYM && a.a_w.w_sym) *value = a.a_w.w_sym->s_name;
    else if (a.a_type == A_SEMI) *value = semi;
    else if (a.a_type == A_COMMA) *value = comma;
    else if (a.a_type == A_DOLLAR || a.a_type == A_DOLLSYM) {
        // the placeholder's text, kept as a symbol so it stays owned by the table
        char buf[64];
        if (a.a_type == A_DOLLAR) {
            long n = (long)a.a_w.w_long;
            // One digit is kept: 3 gives "$3", while 12 or -1 gives "$0".
            if (n >= 10 || n < 0) n = 0;
            std::snprintf(buf, sizeof buf, "$%ld", n);
            *value = gensym(buf)->s_name;
        } else {
            // Symbol names can be longer than buf, so this text is built in a growing string.
            std::string t = "$";
            t += a.a_w.w_sym ? a.a_w.w_sym->s_name : "";
            *value = gensym(t.c_str())->s_name;
        }
    } else *value = "";
    return KEL_ERR_NONE;
}

KEL_API t_kel_err dictionary_getatom(const t_dictionary* d, t_symbol* key, t_atom* value) {
    if (!d || !key || !value) return KEL_ERR_GENERIC;
    DictLock l(d);
    t_dictionary_entry* e = lookup(d, key);
    if (!e) return KEL_ERR_GENERIC;
    // Converts a string entry for good, as dictionary_getsym does. The atom is then copied but an
    // object in it is not: it stays under the entry's ownership. An atom array comes back as one
    // object atom, not as its contents.
    string_to_symbol(e);
    *value = e->value;
    return KEL_ERR_NONE;
}

KEL_API t_kel_err dictionary_getatoms_ext(const t_dictionary* d, t_symbol* key, long stringstosymbols, long* ac,
                                         t_atom** av) {
    if (!d || !key || !ac || !av) return KEL_ERR_NULLPTR;
    DictLock l(d);
    t_dictionary_entry* e = lookup(d, key);
    if (!e) return KEL_ERR_GENERIC;
    if (stringstosymbols) string_to_symbol(e);
    entry_atoms(e, ac, av);
    // A pointer other than the entry's own atom means the entry holds an atom array.
    if (stringstosymbols && *av != &e->value) {
        // an owning array keeps its string objects; convert only atoms it does not own
        t_atomarray* arr = (t_atomarray*)e->value.a_w.w_obj;
        if (arr->flags & ATOMARRAY_FLAG_FREECHILDREN) {
            for (long i = 0; i < arr->ac; ++i)
                if (arr->av[i].a_type == A_OBJ && object_isstring(arr->av[i].a_w.w_obj)) {
                    // Kept aside because atom_setsym overwrites the atom. The array owned this
                    // string and now lets go of it, so it is freed here, after its text has been
                    // interned.
                    t_object* s = arr->av[i].a_w.w_obj;
                    atom_setsym(&arr->av[i], gensym(string_getptr((t_string*)s)));
                    object_free(s);
                }
        } else {
            strings_to_symbols(arr->ac, arr->av);
        }
    }
    return KEL_ERR_NONE;
}

KEL_API t_kel_err dictionary_getatoms(const t_dictionary* d, t_symbol* key, long* ac, t_atom** av) {
    return dictionary_getatoms_ext(d, key, 1, ac, av);
}

KEL_API t_kel_err dictionary_copyatoms(const t_dictionary* d, t_symbol* key, long* ac, t_atom** av) {
    if (!d || !key || !ac || !av) return KEL_ERR_NULLPTR;
    DictLock l(d);
    long n;
    t_atom* src;
    // Locks d again while it is already held, so DictLock has to allow nesting on one thread.
    if (dictionary_getatoms(d, key, &n, &src) != KEL_ERR_NONE) return KEL_ERR_GENERIC;
    // An empty array still gets room for one atom, so success comes with a real pointer and a
    // count of 0. The caller frees the block; objects inside the copied atoms remain the
    // dictionary's.
    t_atom* out = (t_atom*)sysmem_newptr((n > 0 ? n : 1) * (long)sizeof(t_atom));
    if (!out) return KEL_ERR_OUTOFMEM;
    if (n) std::memcpy(out, src, n * sizeof(t_atom));
    *ac = n;
    *av = out;
    return KEL_ERR_NONE;
}

// The array is lent, not given: it stays owned as the entry's flags say.
KEL_API t_kel_err dictionary_getatomarray(const t_dictionary* d, t_symbol* key, t_object** value) {
    if (!d || !key || !value) return KEL_ERR_NULLPTR;
    DictLock l(d);
    t_dictionary_entry* e = lookup(d, key);
    if (!e) return KEL_ERR_GENERIC;
    if (e->value.a_type != A_OBJ || !object_isatomarray(e->value.a_w.w_obj)) return KEL_ERR_GENERIC;
    *value = e->value.a_w.w_obj;
    return KEL_ERR_NONE;
}

KEL_API t_kel_err dictionary_getdictionary(const t_dictionary* d, t_symbol* key, t_object** value) {
    if (!d || !key || !value) return KEL_ERR_NULLPTR;
    DictLock l(d);
    t_dictionary_entry* e = lookup(d, key);
    if (!e) return KEL_ERR_GENERIC;
    // Another kind of value is still handed out, with the error.
    *value = e->value.a_type == A_OBJ ? e->value.a_w.w_obj : nullptr;
    if (e->value.a_type != A_OBJ || !object_isdictionary(e->value.a_w.w_obj)) return KEL_ERR_GENERIC;
    return KEL_ERR_NONE;
}

KEL_API t_kel_err dictionary_getobject(const t_dictionary* d, t_symbol* key, t_object** value) {
    if (!value) return KEL_ERR_NULLPTR;
    *value = nullptr;
    // The result was cleared first, so from here on an error leaves it null, unlike in getters
    // that leave it alone.
    if (!d || !key) return KEL_ERR_NULLPTR;
    DictLock l(d);
    t_dictionary_entry* e = lookup(d, key);
    if (!e || e->value.a_type != A_OBJ) return KEL_ERR_GENERIC;
    *value = e->value.a_w.w_obj;
    return KEL_ERR_NONE;
}

// A value, or the default when the entry is missing or of another kind.
template <class T>
static t_kel_err get_or(t_kel_err (*get)(const t_dictionary*, t_symbol*, T*), const t_dictionary* d, t_symbol* key,
                        T* value, T def) {
    if (!value) return KEL_ERR_NULLPTR;
    t_kel_err err = get(d, key, value);
    // Written after the getter has run, because a failing one may have left something behind, as
    // dictionary_getsym does with empty_sym(). The error is still returned, so the caller can tell
    // a default from a stored value.
    if (err) *value = def;
    return err;
}

KEL_API t_kel_err dictionary_getdeflong(const t_dictionary* d, t_symbol* key, t_atom_long* value, t_atom_long def) {
    return get_or(dictionary_getlong, d, key, value, def);
}

KEL_API t_kel_err dictionary_getdeffloat(const t_dictionary* d, t_symbol* key, double* value, double def) {
    return get_or(dictionary_getfloat, d, key, value, def);
}

KEL_API t_kel_err dictionary_getdefsym(const t_dictionary* d, t_symbol* key, t_symbol** value, t_symbol* def) {
    return get_or(dictionary_getsym, d, key, value, def);
}

KEL_API long dictionary_hasentry(const t_dictionary* d, t_symbol* key) {
    if (!d || !key) return 0;
    DictLock l(d);
    return lookup(d, key) ? 1 : 0;
}

static long entry_is(const t_dictionary* d, t_symbol* key, long (*test)(void*)) {
    if (!d || !key) return 0;
    DictLock l(d);
    t_dictionary_entry* e = lookup(d, key);
    // The type is tested first, since for other atoms the word is not an object pointer. Asking
    // does not convert a string entry.
    return e && e->value.a_type == A_OBJ && test(e->value.a_w.w_obj) ? 1 : 0;
}
KEL_API long dictionary_entryisdictionary(const t_dictionary* d, t_symbol* key) { return entry_is(d, key, object_isdictionary); }
KEL_API long dictionary_entryisatomarray(const t_dictionary* d, t_symbol* key) { return entry_is(d, key, object_isatomarray); }
KEL_API long dictionary_entryisstring(const t_dictionary* d, t_symbol* key) { return entry_is(d, key, object_isstring); }

KEL_API t_atom_long dictionary_getentrycount(const t_dictionary* d) {
    if (!d) return 0;
    DictLock l(d);
    return (t_atom_long)impl(d)->order.size();
}

KEL_API t_kel_err dictionary_getkeys_ordered(const t_dictionary* d, long* numkeys, t_symbol*** keys) {
    if (!d || !numkeys || !keys) return KEL_ERR_GENERIC;
    DictLock l(d);
    auto& order = impl(d)->order;
    *numkeys = 0;
    *keys = nullptr;
    // An empty dictionary is a success with a count of 0 and no array.
    if (order.empty()) return KEL_ERR_NONE;
    // The caller gets a fresh array to give back through dictionary_freekeys; the symbols in it
    // are not copies.
    t_symbol** out = (t_symbol**)sysmem_newptr((long)(order.size() * sizeof(t_symbol*)));
    if (!out) return KEL_ERR_OUTOFMEM;
    for (size_t i = 0; i < order.size(); ++i) out[i] = order[i]->key;
    *numkeys = (long)order.size();
    *keys = out;
    return KEL_ERR_NONE;
}

KEL_API t_kel_err dictionary_getkeys(const t_dictionary* d, long* numkeys, t_symbol*** keys) {
    return dictionary_getkeys_ordered(d, numkeys, keys);
}

KEL_API void dictionary_freekeys(t_dictionary*, long, t_symbol** keys) {
    if (keys) sysmem_freeptr(keys);
}

KEL_API void dictionary_funall(t_dictionary* d, method fun, void* arg) {
    if (!d || !fun) return;
    // The lock is held during the calls, so other threads wait until the whole walk is done, while
    // the function itself may use d again.
    DictLock l(d);
    // Walks a snapshot of the order so the function may add or delete entries (a small
    // dictionary's on the stack: boxes are walked as they are loaded). An entry is visited
    // while it still holds its key: a deleted one's memory may hold an entry added since.
    struct Seen {
        t_dictionary_entry* e;
        t_symbol* key;
    };
    auto& order = impl(d)->order;
    Seen room[16];
    std::vector<Seen> heap;
    Seen* snap = room;
    const size_t n = order.size();
    // Sixteen entries fit on the stack; the seventeenth moves the snapshot to the heap.
    if (n > std::size(room)) {
        heap.resize(n);
        snap = heap.data();
    }
    for (size_t i = 0; i < n; ++i) snap[i] = {order[i], order[i]->key};
    for (size_t i = 0; i < n; ++i) {
        t_dictionary_entry* e = snap[i].e;
        // still in its place (nothing before it went), else looked for
        bool live = i < order.size() && order[i] == e;
        // Example: with a, b, c, the call for a deletes a. Position 1 then holds c instead of b,
        // so b is searched for and found at position 0.
        for (size_t j = 0; j < order.size() && !live; ++j) live = order[j] == e;
        // The key is read only once the entry is known to be in the order; a differing key means
        // the memory now serves another entry.
        if (live && e->key == snap[i].key) fun(e, arg);
    }
}

// Builds the table on the first request and fills it from the current entries; after that
// dict_store keeps it up to date, and dict_fill gives up its direct paths. The table belongs to d
// and is freed with it.
KEL_API t_hashtab* dictionary_gethashtab(t_dictionary* d) {
    if (!d || !object_isdictionary(d)) return nullptr;
    DictLock l(d);
    DictImpl* p = impl(d);
    if (!p->table) {
        p->table = hashtab_new(0);
        if (!p->table) return nullptr;
        hashtab_flags(p->table, OBJ_FLAG_DATA);
        for (t_dictionary_entry* e : p->order) hashtab_storeflags(p->table, e->key, e->value.a_w.w_obj, OBJ_FLAG_DATA);
    }
    return p->table;
}

KEL_API t_symbol* dictionary_entry_getkey(t_dictionary_entry* x) { return x ? x->key : nullptr; }

// Copies the atom as stored; unlike dictionary_getatom, it leaves a string a string.
KEL_API void dictionary_entry_getvalue(t_dictionary_entry* x, t_atom* value) {
    if (x && value) *value = x->value;
}

KEL_API void dictionary_entry_getvalues(t_dictionary_entry* x, long* ac, t_atom** av) {
    if (!x || !ac || !av) return;
    entry_atoms(x, ac, av);
}

KEL_API t_kel_err dictionary_deleteentry(t_dictionary* d, t_symbol* key) {
    if (!d || !key) return KEL_ERR_NULLPTR;
    t_dictionary_entry* e;
    {
        DictLock l(d);
        e = lookup(d, key);
        if (!e) return KEL_ERR_GENERIC;
        // Unlinked first, so no lookup can find the entry while its value is being released.
        impl(d)->unlink(e);
    }
    // Done without the lock because freeing may run code that reads d. The slot is not yet free
    // for reuse, so e stays valid until free_entry.
    entry_release(e);
    DictLock l(d);
    impl(d)->free_entry(e);
    return KEL_ERR_NONE;
}

// Removes the entry without releasing its value, so an object in it lives on and is no longer the
// dictionary's to free. A caller who wants it must fetch the pointer beforehand. With nothing
// freed, one lock covers both steps.
KEL_API t_kel_err dictionary_chuckentry(t_dictionary* d, t_symbol* key) {
    if (!d || !key) return KEL_ERR_NULLPTR;
    DictLock l(d);
    t_dictionary_entry* e = lookup(d, key);
    if (!e) return KEL_ERR_GENERIC;
    impl(d)->unlink(e);
    impl(d)->free_entry(e);
    return KEL_ERR_NONE;
}
