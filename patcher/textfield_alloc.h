// The allocator of text buffers; tests replace it to make growth fail.
#pragma once

namespace keltextfield {

struct Allocator {
    void* (*alloc)(long size);
    void* (*resize)(void* p, long size);   // null on failure, the old block kept
    void (*free)(void* p);
};
extern Allocator g_alloc;

} // namespace keltextfield
