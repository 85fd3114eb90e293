// Old message text as a patcher pastes it: a new message buffer read from the text.
#pragma once

#include "kernel/kel.h"
#include "kernel/kel_binbuf.h"

#include <cstring>

namespace keltest {

// Freed by the caller with object_free.
inline t_binbuf* binbuf_from_text(const char* text) {
    t_binbuf* b = binbuf_new();
    if (!b) return nullptr;
    long n = (long)std::strlen(text);
    t_handle h = sysmem_newhandle(n + 1);
    std::memcpy(*h, text, (size_t)n + 1);
    binbuf_text(b, h, n);
    sysmem_freehandle(h);
    return b;
}

} // namespace keltest
