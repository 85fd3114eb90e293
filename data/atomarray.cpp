// Atom arrays: a counted, growable run of atoms, optionally owning its object atoms.
#include "data/atomarray.h"
#include "data/data_impl.h"
#include "kernel/object_alloc.h"
#include "data/dictionary.h"
#include <cstring>
#include <new>
#include <vector>

using namespace keldata;

namespace {

void atomarray_free(t_atomarray* x);

void* atomarray_gimme(t_symbol*, long ac, t_atom* av) { return atomarray_new(ac, av); }

ClassOnce g_class;

// Short lists (rectangles, cord ends, a few outlet types) fit in the object itself.
constexpr long kInlineAtoms = 4;
// The inline atoms start right behind the struct, so this address may be read or written only as
// far as the room added when the object was allocated.
t_atom* inline_atoms(t_atomarray* x) { return (t_atom*)((char*)x + sizeof(t_atomarray)); }
// Tells where the atoms live by address, not by a flag. An array made with no inline room still
// counts as inline, so its av is never passed to sysmem_resizeptr or sysmem_freeptr.
bool is_inline(t_atomarray* x) { return x->av == inline_atoms(x); }

// Makes room for at least need atoms by doubling: capacity 4 and need 9 give 16, capacity 3 and
// need 4 give 6, capacity 0 starts at 4. On failure av, ac and capacity stay as they were.
bool reserve(t_atomarray* x, long need) {
    if (need <= x->capacity) return true;
    long cap = x->capacity ? x->capacity : 4;
    while (cap < need) cap *= 2;
    t_atom* nv;
    // Inline atoms are part of the object and can't be resized, so the first growth copies them to
    // a heap block; later growth resizes that block.
    if (is_inline(x)) {
        nv = (t_atom*)sysmem_newptr(cap * (long)sizeof(t_atom));
        if (nv && x->ac) std::memcpy(nv, x->av, x->ac * sizeof(t_atom));
    } else {
        nv = (t_atom*)sysmem_resizeptr(x->av, cap * (long)sizeof(t_atom));
    }
    if (!nv) return false;
    x->av = nv;
    x->capacity = cap;
    return true;
}

// Leaves ac and the atoms in place, so the caller must reset or overwrite them before anything
// reads the freed pointers.
void free_children(t_atomarray* x) {
    if (!(x->flags & ATOMARRAY_FLAG_FREECHILDREN)) return;
    for (long i = 0; i < x->ac; ++i)
        if (x->av[i].a_type == A_OBJ && x->av[i].a_w.w_obj) object_free(x->av[i].a_w.w_obj);
}

void atomarray_free(t_atomarray* x) {
    // Children go first, because finding them needs av. Inline atoms have no block of their own
    // and go with the object.
    free_children(x);
    if (!is_inline(x)) sysmem_freeptr(x->av);
    x->av = nullptr;
    x->ac = x->capacity = 0;
}

}  // namespace

t_class* keldata::atomarray_class() {
    return g_class.get([] {
        t_class* c = class_new("atomarray", (method)(void*)atomarray_gimme, (method)(void*)atomarray_free,
                               (long)sizeof(t_atomarray),
                               nullptr, A_GIMME, 0);
        // The list-object messages, for holders that take any atom list by message.
        class_addmethod(c, (method)(void*)+[](t_atomarray* x, long* ac, t_atom** av) -> void* {
            atomarray_getatoms(x, ac, av);
            return nullptr;
        }, "getatoms", A_CANT, 0);
        class_addmethod(c, (method)(void*)+[](t_atomarray* x, long ac, t_atom* av) -> void* {
            atomarray_setatoms(x, ac, av);
            return nullptr;
        }, "setatoms", A_CANT, 0);
        class_addmethod(c, (method)(void*)+[](t_atomarray* x, long* ac, t_atom** av) -> void* {
            atomarray_copyatoms(x, ac, av);
            return nullptr;
        }, "copyatoms", A_CANT, 0);
        class_addmethod(c, (method)(void*)+[](t_atomarray* x) -> void* {
            return (void*)(intptr_t)atomarray_getsize(x);
        }, "getsize", A_CANT, 0);
        class_register(nobox(), c);
        return c;
    });
}

KEL_API void atomarray_initclass(void) { atomarray_class(); }

// An empty array with room for `room` atoms inside the object.
static t_atomarray* new_with_room(long room) {
    auto* x = (t_atomarray*)kel_object_alloc_bytes(atomarray_class(), (long)(sizeof(t_atomarray) + room * sizeof(t_atom)));
    if (!x) return nullptr;
    x->ac = x->flags = 0;
    x->av = inline_atoms(x);
    x->capacity = room;
    return x;
}

// A null av or a count of zero or less gives an empty array, not a failure. More atoms than room
// move to the heap at once: room 4 and 5 atoms give a block of 8.
static t_atomarray* new_holding(long room, long ac, const t_atom* av) {
    t_atomarray* x = new_with_room(room);
    if (x && ac > 0 && av && atomarray_setatoms(x, ac, av) != KEL_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    return x;
}

// The block becomes the array's and is released in atomarray_free; if null comes back, the caller
// still owns it. With capacity equal to ac, the first append has to resize it.
KEL_API t_atomarray* atomarray_new_adopt(long ac, t_atom* av) {
    t_atomarray* x = new_with_room(0);
    if (!x) return nullptr;
    x->ac = ac;
    x->av = av;
    x->capacity = ac;
    x->flags = 0;
    return x;
}

KEL_API t_atomarray* atomarray_new(long ac, const t_atom* av) { return new_holding(kInlineAtoms, ac, av); }

// Arrays read from files rarely change: a short one is made with room for exactly its atoms
// (an empty one, a file's null or [], with none: one that grows later moves to the heap).
struct _atomarray* keldata::atomarray_new_exact(long ac, const t_atom* av, KelObjectRun* run) {
    // Up to 8 atoms are stored inline at their exact number, so 6 atoms give capacity 6. 9 atoms
    // take the general way and end in a heap block of 16. A negative count, or a null av with a
    // count, also goes there and gives an empty array.
    if (ac < 0 || ac > 2 * kInlineAtoms || (ac && !av)) return new_holding(kInlineAtoms, ac, av);
    auto* x = (t_atomarray*)kel_object_alloc_run(run, atomarray_class(), (long)(sizeof(t_atomarray) + ac * sizeof(t_atom)),
                                                 (long)sizeof(t_object));   // the array's fields are set here
    if (!x) return nullptr;
    x->flags = 0;
    x->av = inline_atoms(x);
    x->capacity = ac;
    if (ac) std::memcpy(x->av, av, (size_t)ac * sizeof(t_atom));   // a new array: nothing to free or overlap
    x->ac = ac;
    return x;
}

// Replaces all flags at once, so to add one, combine it with atomarray_getflags first.
KEL_API void atomarray_flags(t_atomarray* x, long flags) { if (x) x->flags = flags; }
KEL_API long atomarray_getflags(t_atomarray* x) { return x ? x->flags : 0; }

KEL_API t_kel_err atomarray_setatoms(t_atomarray* x, long ac, const t_atom* av) {
    if (!x) return KEL_ERR_NULLPTR;
    if (ac < 0 || (ac > 0 && !av)) return KEL_ERR_GENERIC;
    bool overlaps = x->av && av < x->av + x->capacity && av + ac > x->av;
    // The quick way needs both conditions: memcpy can't take overlapping memory and reserve may
    // move it, and an owning array must first free what it loses.
    if (!overlaps && !(x->flags & ATOMARRAY_FLAG_FREECHILDREN)) {
        // With ac at 0, reserve has no inline atoms to carry over, and a failed reserve leaves the
        // array empty.
        x->ac = 0;
        if (!reserve(x, ac)) return KEL_ERR_OUTOFMEM;
        if (ac) std::memcpy(x->av, av, ac * sizeof(t_atom));
        x->ac = ac;
        return KEL_ERR_NONE;
    }
    // The new atoms may be the array's own, or hold objects it already owns.
    std::vector<t_atom> incoming(av, av + ac);
    // Owned objects that also appear in the new atoms are kept: setting [A, B] to [B] frees only
    // A.
    if (x->flags & ATOMARRAY_FLAG_FREECHILDREN)
        for (long i = 0; i < x->ac; ++i) {
            const t_atom& old = x->av[i];
            if (old.a_type != A_OBJ || !old.a_w.w_obj) continue;
            bool kept = false;
            for (const t_atom& a : incoming) kept = kept || (a.a_type == A_OBJ && a.a_w.w_obj == old.a_w.w_obj);
            if (!kept) object_free(old.a_w.w_obj);
        }
    x->ac = 0;
    if (!reserve(x, ac)) return KEL_ERR_OUTOFMEM;
    if (ac) std::memcpy(x->av, incoming.data(), ac * sizeof(t_atom));
    x->ac = ac;
    return KEL_ERR_NONE;
}

// Hands out the array's own storage, not a copy. The pointer holds until the array grows or is
// freed, and the count doesn't follow later changes.
KEL_API t_kel_err atomarray_getatoms(t_atomarray* x, long* ac, t_atom** av) {
    if (!x || !ac || !av) return KEL_ERR_NULLPTR;
    *ac = x->ac;
    *av = x->av;
    return KEL_ERR_NONE;
}

// The caller gets a block of its own to free with sysmem_freeptr. An empty array succeeds with a
// null pointer and count 0. Object atoms are copied as pointers, so both refer to the same
// objects.
KEL_API t_kel_err atomarray_copyatoms(t_atomarray* x, long* ac, t_atom** av) {
    if (!x || !ac || !av) return KEL_ERR_GENERIC;
    *ac = 0;
    *av = nullptr;
    if (x->ac == 0) return KEL_ERR_NONE;
    t_atom* out = (t_atom*)sysmem_newptr(x->ac * (long)sizeof(t_atom));
    if (!out) return KEL_ERR_OUTOFMEM;
    std::memcpy(out, x->av, x->ac * sizeof(t_atom));
    *ac = x->ac;
    *av = out;
    return KEL_ERR_NONE;
}

KEL_API t_atom_long atomarray_getsize(t_atomarray* x) { return x ? x->ac : 0; }

KEL_API t_kel_err atomarray_getindex(t_atomarray* x, long index, t_atom* av) {
    if (!x || !av) return KEL_ERR_NULLPTR;
    if (index < 0 || index >= x->ac) return KEL_ERR_GENERIC;
    *av = x->av[index];
    return KEL_ERR_NONE;
}

KEL_API t_kel_err atomarray_setindex(t_atomarray* x, long index, const t_atom* av) {
    if (!x || !av) return KEL_ERR_NULLPTR;
    if (index < 0 || index >= x->ac) return KEL_ERR_GENERIC;
    x->av[index] = *av;
    return KEL_ERR_NONE;
}

KEL_API void atomarray_appendatom(t_atomarray* x, const t_atom* a) {
    if (!x || !a) return;
    t_atom copy = *a;   // a may point into the array
    if (!reserve(x, x->ac + 1)) return;
    x->av[x->ac++] = copy;
}

KEL_API void atomarray_appendatoms(t_atomarray* x, long ac, const t_atom* av) {
    if (!x || ac <= 0 || !av) return;
    std::vector<t_atom> incoming(av, av + ac);   // av may point into the array
    if (!reserve(x, x->ac + ac)) return;
    std::memcpy(x->av + x->ac, incoming.data(), ac * sizeof(t_atom));
    x->ac += ac;
}

KEL_API void atomarray_insertatom(t_atomarray* x, const t_atom* a) {
    if (!x || !a) return;
    t_atom copy = *a;  // a may point into the array
    if (!reserve(x, x->ac + 1)) return;
    std::memmove(x->av + 1, x->av, x->ac * sizeof(t_atom));
    x->av[0] = copy;
    x->ac++;
}

KEL_API void atomarray_chuckindex(t_atomarray* x, long index) {
    if (!x || index < 0 || index >= x->ac) return;
    std::memmove(x->av + index, x->av + index + 1, (x->ac - index - 1) * sizeof(t_atom));
    x->ac--;
}

// Only the sign of direction counts, and ac doesn't change, so an atom can end up twice. With [a b
// c d] and index 1, a negative direction gives [a c d d] and a positive one [a b b c].
KEL_API void atomarray_shift(t_atomarray* x, long index, long direction) {
    if (!x || index < 0 || index >= x->ac) return;
    if (direction < 0) {
        // the atoms after the index move one place towards the front
        std::memmove(x->av + index, x->av + index + 1, (x->ac - index - 1) * sizeof(t_atom));
    } else if (direction > 0) {
        // the atoms from the index move one place towards the end (the last drops off)
        std::memmove(x->av + index + 1, x->av + index, (x->ac - index - 1) * sizeof(t_atom));
    }
}

// Keeps the block and its capacity for later atoms.
KEL_API void atomarray_clear(t_atomarray* x) {
    if (!x) return;
    free_children(x);
    x->ac = 0;
}

KEL_API t_atomarray* atomarray_duplicate(t_atomarray* x) {
    if (!x) return nullptr;
    t_atomarray* y = atomarray_new(x->ac, x->av);
    if (y) y->flags = x->flags & ~ATOMARRAY_FLAG_FREECHILDREN;  // the copy shares the objects
    return y;
}

// Each call gets the address of the atom in place, so fun may change it.
KEL_API void atomarray_funall(t_atomarray* x, method fun, void* arg) {
    if (!x || !fun) return;
    for (long i = 0; i < x->ac; ++i) fun(&x->av[i], arg);
}

KEL_API long object_isatomarray(void* x) { return is_class(x, atomarray_class()) ? 1 : 0; }
KEL_API long object_isstring(void* x) { return is_class(x, string_class()) ? 1 : 0; }
KEL_API long object_isdictionary(void* x) { return is_class(x, dictionary_class()) ? 1 : 0; }
KEL_API long atomisatomarray(const t_atom* a) { return a && a->a_type == A_OBJ && object_isatomarray(a->a_w.w_obj); }
KEL_API long atomisstring(const t_atom* a) { return a && a->a_type == A_OBJ && object_isstring(a->a_w.w_obj); }
KEL_API long atomisdictionary(const t_atom* a) { return a && a->a_type == A_OBJ && object_isdictionary(a->a_w.w_obj); }

KEL_API void* atom_getobjclass(const t_atom* a, t_symbol* classname) {
    if (!a || a->a_type != A_OBJ || !a->a_w.w_obj || !classname) return nullptr;
    void* o = a->a_w.w_obj;
    // The object is checked before its class name is read. Names are compared by pointer, so
    // classname must be the interned symbol.
    if (!object_valid(o) || object_classname(o) != classname) return nullptr;
    return o;
}
