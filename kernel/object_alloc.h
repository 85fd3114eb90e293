// Inside the engine only: an object with room for a variable tail after its
// class's fields (a container sized for what it will hold).
#pragma once
#include "kernel/kel.h"

void* kel_object_alloc_bytes(t_class* c, long size);
// The same, only the first clear bytes zeroed: for a tail the caller fills at once.
void* kel_object_alloc_cleared(t_class* c, long size, long clear);
