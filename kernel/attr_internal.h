// Inside the engine only: what the attribute layer knows of one object.
#pragma once
#include <cstddef>

// How many attributes the object holds of its own (instance attributes and its own
// copies of class attributes, such as frozen ones); 0 when all are its class's.
size_t kel_attr_owncount(const void* x);
