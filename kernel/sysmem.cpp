// Memory blocks and handles. Every block carries its size in a 16-byte
// header just before the bytes, so sysmem_ptrsize needs no lookup.
#include "kernel/kel.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct alignas(16) BlockHeader {
    int64_t size;
    int64_t reserved;
};
static_assert(sizeof(BlockHeader) == 16);

// Larger requests are refused outright rather than handed to the allocator.
constexpr long kMaxBlock = (1L << 40) - 64;

inline BlockHeader* header_of(void* p) { return static_cast<BlockHeader*>(p) - 1; }

void* block_alloc(long size, bool clear) {
    if (size < 0 || size > kMaxBlock) return nullptr;
    size_t total = sizeof(BlockHeader) + size_t(size);
    auto* h = static_cast<BlockHeader*>(clear ? std::calloc(1, total) : std::malloc(total));
    if (!h) return nullptr;
    h->size = size;
    h->reserved = 0;
    return h + 1;
}

// A handle record: the pointer to the bytes first, so the handle itself
// (a pointer to that pointer) reads as char**.
struct HandleRec {
    char* data;
    long locked;
};

} // namespace

void* sysmem_newptr(long size) { return block_alloc(size, false); }
void* sysmem_newptrclear(long size) { return block_alloc(size, true); }

long sysmem_ptrsize(void* ptr) { return ptr ? long(header_of(ptr)->size) : 0; }

void sysmem_freeptr(void* ptr) {
    if (ptr) std::free(header_of(ptr));
}

void* sysmem_resizeptr(void* ptr, long size) {
    if (!ptr) return sysmem_newptr(size);
    if (size < 0 || size > kMaxBlock) return nullptr;
    // On failure realloc leaves the old block as it was; so do we.
    auto* h = static_cast<BlockHeader*>(std::realloc(header_of(ptr), sizeof(BlockHeader) + size_t(size)));
    if (!h) return nullptr;
    h->size = size;
    return h + 1;
}

void* sysmem_resizeptrclear(void* ptr, long size) {
    long old = sysmem_ptrsize(ptr);
    void* p = sysmem_resizeptr(ptr, size);
    if (p && size > old) std::memset(static_cast<char*>(p) + old, 0, size_t(size - old));
    return p;
}

void sysmem_copyptr(const void* src, void* dst, long bytes) {
    if (src && dst && bytes > 0) std::memmove(dst, src, size_t(bytes));
}

t_handle sysmem_newhandle(long size) {
    if (size < 0) return nullptr;
    auto* rec = static_cast<HandleRec*>(std::malloc(sizeof(HandleRec)));
    if (!rec) return nullptr;
    rec->data = static_cast<char*>(sysmem_newptr(size));
    rec->locked = 0;
    if (!rec->data) { std::free(rec); return nullptr; }
    return &rec->data;
}

t_handle sysmem_newhandleclear(long size) {
    t_handle h = sysmem_newhandle(size);
    if (h && size > 0) std::memset(*h, 0, size_t(size));
    return h;
}

long sysmem_resizehandle(t_handle h, long size) {
    if (!h) return KEL_ERR_NULLPTR;
    if (size < 0) return KEL_ERR_GENERIC;
    char* p = static_cast<char*>(sysmem_resizeptr(*h, size));
    if (!p) return KEL_ERR_OUTOFMEM;   // the old bytes stay in the handle
    *h = p;
    return KEL_ERR_NONE;
}

long sysmem_handlesize(t_handle h) { return h ? sysmem_ptrsize(*h) : 0; }

void sysmem_freehandle(t_handle h) {
    if (!h) return;
    auto* rec = reinterpret_cast<HandleRec*>(h);
    sysmem_freeptr(rec->data);
    std::free(rec);
}

long sysmem_lockhandle(t_handle h, long lock) {
    if (!h) return 0;
    auto* rec = reinterpret_cast<HandleRec*>(h);
    long old = rec->locked;
    rec->locked = lock ? 1 : 0;
    return old;
}

long sysmem_nullterminatehandle(t_handle h) {
    if (!h) return KEL_ERR_GENERIC;
    long n = sysmem_handlesize(h);
    if (n > 0 && (*h)[n - 1] == 0) return KEL_ERR_NONE;
    if (sysmem_resizehandle(h, n + 1) != KEL_ERR_NONE) return KEL_ERR_GENERIC;
    (*h)[n] = 0;
    return KEL_ERR_NONE;
}

long sysmem_hlock(t_handle h) { return sysmem_lockhandle(h, 1); }
long sysmem_hunlock(t_handle h) { return sysmem_lockhandle(h, 0); }
