// Inside the engine only: an object with room for a variable tail after its
// class's fields (a container sized for what it will hold).
#pragma once
#include "kernel/kel.h"

void* kel_object_alloc_bytes(t_class* c, long size);
// The same, only the first clear bytes zeroed: for a tail the caller fills at once.
void* kel_object_alloc_cleared(t_class* c, long size, long clear);
// Whether x is a live instance of c (object_valid and object_class, without the calls): a
// header points at its class's first field. The containers' type tests ask this at every read.
inline bool kel_object_of(const void* x, const t_class* c) {
    const t_object* o = static_cast<const t_object*>(x);
    return o && c && o->o_magic == KEL_MAGIC && static_cast<const void*>(o->o_messlist) == static_cast<const void*>(c);
}

// Objects made together by one thread (the containers of a document being read) can
// come from shared blocks: a bump each instead of a heap allocation. A block goes back
// once the run has moved past it and its last object is freed, whichever thread frees it.
struct KelObjectRun {
    char* next = nullptr;
    char* end = nullptr;
    void* block = nullptr;
    long made = 0;   // objects made in the current block
};
// As kel_object_alloc_cleared; objects a block cannot take (large ones, those with an
// extra table) come from the heap as usual. run may be null.
void* kel_object_alloc_run(KelObjectRun* run, t_class* c, long size, long clear);
// Lets go of the current block (call when the run is over; the objects stay).
void kel_object_run_end(KelObjectRun* run);
// Blocks in use by runs.
long kel_object_run_blocks();
