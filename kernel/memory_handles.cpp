// The older memory names, on the kernel's blocks and handles.
#include "kernel/kel_memory.h"

#include <cstring>

#include "kernel/kel.h"

namespace {

// The largest block the kernel hands out (kept in step with sysmem.cpp).
constexpr t_atom_long kMaxBlock = (t_atom_long(1) << 40) - 64;

char* bytes(t_atom_long size, const char* who) {
    if (size < 0 || size > kMaxBlock) {
        error("%s: can't allocate %lld bytes", who, size);
        return nullptr;
    }
    auto* p = static_cast<char*>(sysmem_newptr(long(size)));
    if (!p) error("%s: out of memory for %lld bytes", who, size);
    return p;
}

// Moves the handle's bytes to make room at the front or the end, then copies ptr in.
long put_bytes(const void* ptr, t_handle h, long size, bool front) {
    if (!h || (size > 0 && !ptr)) return KEL_ERR_NULLPTR;
    if (size <= 0) return size < 0 ? KEL_ERR_GENERIC : KEL_ERR_NONE;
    long old = sysmem_handlesize(h);
    if (old > kMaxBlock - size) return KEL_ERR_GENERIC;
    // ptr may lie inside the handle's own bytes, which resizing moves: copy it first.
    char* copy = static_cast<char*>(sysmem_newptr(size));
    if (!copy) return KEL_ERR_OUTOFMEM;
    std::memcpy(copy, ptr, size_t(size));
    long err = sysmem_resizehandle(h, old + size);
    if (err == KEL_ERR_NONE) {
        if (front) {
            std::memmove(*h + size, *h, size_t(old));
            std::memcpy(*h, copy, size_t(size));
        } else {
            std::memcpy(*h + old, copy, size_t(size));
        }
    }
    sysmem_freeptr(copy);
    return err;
}

} // namespace

char* getbytes(t_atom_long size) { return bytes(size, "getbytes"); }
void freebytes(void* ptr, t_atom_long) { sysmem_freeptr(ptr); }
char* getbytes16(t_atom_long size) { return bytes(size, "getbytes16"); }
void freebytes16(char* ptr, t_atom_long) { sysmem_freeptr(ptr); }

t_handle newhandle(t_atom_long size) {
    if (size < 0 || size > kMaxBlock) return nullptr;
    return sysmem_newhandle(long(size));
}

long growhandle(t_handle h, t_atom_long size) {
    if (size < 0 || size > kMaxBlock) return KEL_ERR_GENERIC;
    return sysmem_resizehandle(h, long(size));
}

void disposhandle(t_handle h) { sysmem_freehandle(h); }

long sysmem_ptrandhand(const void* ptr, t_handle h, long size) { return put_bytes(ptr, h, size, false); }
long sysmem_ptrbeforehand(const void* ptr, t_handle h, long size) { return put_bytes(ptr, h, size, true); }
