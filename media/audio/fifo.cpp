// The bounded recent-items list over a linklist that never owns its items.
#include "media/audio/kel_fifo.h"

#include "data/linklist.h"
#include "kernel/kel.h"

#include <cstddef>

// The newest item sits at index 0 and the oldest at the end. ob comes first because object_alloc's
// memory is used both as an object and as this struct.
struct _fifo {
    t_object ob;
    t_linklist* list;
    long maxcount;
    long keepitems;
};

namespace {

t_class* g_fifo_class = nullptr;

void fifo_free(t_fifo* x) {
    if (x->list) {
        linklist_chuck(x->list);   // unlinks without freeing the items
        x->list = nullptr;
    }
}

void fifo_register() {
    // fifo_new calls this each time, so only the first call builds the class.
    if (g_fifo_class) return;
    t_class* c = class_new("fifo", nullptr, reinterpret_cast<method>(fifo_free), sizeof(t_fifo), nullptr, 0, 0);
    class_register(gensym("nobox"), c);
    g_fifo_class = c;
}

}  // namespace

KEL_API t_fifo* fifo_new(long maxcount) {
    fifo_register();
    auto* x = static_cast<t_fifo*>(object_alloc(g_fifo_class));
    if (!x) return nullptr;
    x->list = linklist_new();
    linklist_flags(x->list, OBJ_FLAG_DATA);
    x->maxcount = maxcount < 0 ? 0 : maxcount;
    x->keepitems = 1;
    return x;
}

KEL_API long fifo_getitemcount(t_fifo* x) { return x && x->list ? static_cast<long>(linklist_getsize(x->list)) : 0; }

// Returns the item pushed out, which the caller may then release, or null if none was. With room
// for 3, adding D to C, B, A returns A; with maxcount 0 the new item itself comes straight back.
KEL_API void* fifo_add(t_fifo* x, void* item) {
    if (!x || !x->list) return nullptr;
    linklist_insertindex(x->list, item, 0);
    long n = fifo_getitemcount(x);
    if (n <= x->maxcount) return nullptr;
    void* oldest = linklist_getindex(x->list, n - 1);
    linklist_chuckindex(x->list, n - 1);
    return oldest;
}

KEL_API void* fifo_add_unique(t_fifo* x, void* item) {
    if (!x || !x->list) return nullptr;
    t_atom_long at = linklist_objptr2index(x->list, item);
    // Already the newest, so the order stands.
    if (at == 0) return nullptr;
    // Unlinking first makes this a move to the front: adding A to C, B, A gives A, C, B and pushes
    // nothing out.
    if (at > 0) linklist_chuckindex(x->list, static_cast<long>(at));
    return fifo_add(x, item);
}

KEL_API void fifo_deleteindex(t_fifo* x, long index) {
    if (x && x->list && index >= 0 && index < fifo_getitemcount(x)) linklist_chuckindex(x->list, index);
}

KEL_API void fifo_clear(t_fifo* x) {
    if (!x || !x->list) return;
    while (fifo_getitemcount(x) > 0) linklist_chuckindex(x->list, 0);
}

KEL_API long fifo_contains(t_fifo* x, void* item) {
    return x && x->list && linklist_objptr2index(x->list, item) >= 0 ? 1 : 0;
}

KEL_API void fifo_getall_newestfirst(t_fifo* x, long* count, void*** items) {
    if (!x || !count || !items) return;
    long n = fifo_getitemcount(x);
    // An empty list still gets one slot, so the caller receives a real block to free along with
    // count 0.
    auto* out = static_cast<void**>(sysmem_newptr(static_cast<long>(sizeof(void*)) * (n > 0 ? n : 1)));
    if (!out) return;
    for (long i = 0; i < n; i++) out[i] = linklist_getindex(x->list, i);
    *count = n;
    *items = out;
}

KEL_API void fifo_symbols_toatoms_newestfirst(t_fifo* x, long* count, t_atom** atoms) {
    if (!x || !count || !atoms) return;
    long n = fifo_getitemcount(x);
    // Here an empty list leaves count and atoms unwritten, so callers should set them beforehand.
    if (n <= 0) return;
    auto* out = static_cast<t_atom*>(sysmem_newptr(static_cast<long>(sizeof(t_atom)) * n));
    if (!out) return;
    for (long i = 0; i < n; i++) atom_setsym(out + i, static_cast<t_symbol*>(linklist_getindex(x->list, i)));
    *count = n;
    *atoms = out;
}

KEL_API void fifo_symbols_fromatoms(t_fifo* x, long count, t_atom* atoms, long flags) {
    if (!x || !atoms || count <= 0) return;
    auto addone = [&](long i) {
        t_symbol* s = atom_getsym(atoms + i);
        if (flags & FIFO_FLAG_UNIQUE) fifo_add_unique(x, s);
        else fifo_add(x, s);
    };
    if (flags & FIFO_FLAG_FIRSTTOLAST) {
        for (long i = 0; i < count; i++) addone(i);
    } else {
        // Adding from the back makes the first atom the newest, matching the order
        // fifo_symbols_toatoms_newestfirst writes.
        for (long i = count - 1; i >= 0; i--) addone(i);
    }
}
