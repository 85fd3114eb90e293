// Private helpers shared by the data sources.
#pragma once
#include <atomic>
#include <mutex>
#include "kernel/kel.h"
#include "kernel/object_alloc.h"

namespace keldata {

// Registers a class in "nobox" once, whichever entry point comes first.
struct ClassOnce {
    std::once_flag once;
    std::atomic<t_class*> cls{nullptr};
    // Asked on every type test of a container: once made, one load answers.
    template <class F> t_class* get(F make) {
        if (t_class* c = cls.load(std::memory_order_acquire)) return c;
        std::call_once(once, [&] { cls.store(make(), std::memory_order_release); });
        return cls.load(std::memory_order_acquire);
    }
};

inline t_symbol* nobox() {
    static t_symbol* s = gensym("nobox");
    return s;
}

t_class* atomarray_class();
// An array sized for exactly its atoms when they are few (arrays read from text).
struct _atomarray* atomarray_new_exact(long ac, const t_atom* av, KelObjectRun* run = nullptr);
t_class* string_class();
t_class* dictionary_class();

inline bool is_class(void* o, t_class* c) { return kel_object_of(o, c); }

// Frees an owned value by the shared ownership flags: 0 object, 1/2 not owned, 4 memory.
inline void free_owned(void* p, long flags) {
    if (!p) return;
    long own = flags & (OBJ_FLAG_REF | OBJ_FLAG_DATA | OBJ_FLAG_MEMORY);
    if (own & (OBJ_FLAG_REF | OBJ_FLAG_DATA)) return;
    if (own & OBJ_FLAG_MEMORY) { sysmem_freeptr(p); return; }
    object_free(p);
}

// Deep copy of a container object (dictionary, atom array, string); other objects
// are not copied and give null.
t_object* clone_container(t_object* o);

}  // namespace keldata
