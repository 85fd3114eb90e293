// Message buffers and atom buffers edited in place: text added, ranges deleted, atoms
// to and from handles; atom buffers grown at either end, replaced and set.
#include <algorithm>
#include <cstring>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_binbuf.h"

namespace {

long bytes_for(long n) { return (long)(offsetof(t_atombuf, a_argv) + (n > 0 ? n : 1) * sizeof(t_atom)); }

// Index of the first atom of message m (messages end at ";"); count when there are fewer.
long message_start(const t_binbuf* b, long m) {
    long i = 0;
    for (long seen = 0; i < b->b_count && seen < m; ++i)
        if (b->b_atoms[i].a_type == A_SEMI) ++seen;
    return i;
}

// Replaces atoms [start, start + count) of the buffer's atoms by ac atoms.
t_kel_err splice(t_atombuf** b, long start, long count, long ac, const t_atom* av) {
    if (!b || !*b || (ac > 0 && !av)) return KEL_ERR_NULLPTR;
    long n = (*b)->a_argc;
    if (start < 0 || count < 0 || start > n || count > n - start || ac < 0) return KEL_ERR_GENERIC;
    long total = n - count + ac;
    // The new atoms may be the buffer's own: keep a copy while it moves.
    std::vector<t_atom> add(av, av + ac);
    if (total > n) {
        auto* nb = static_cast<t_atombuf*>(sysmem_resizeptr(*b, bytes_for(total)));
        if (!nb) return KEL_ERR_OUTOFMEM;
        *b = nb;
    }
    t_atom* a = (*b)->a_argv;
    std::memmove(a + start + ac, a + start + count, size_t(n - start - count) * sizeof(t_atom));
    if (ac) std::memcpy(a + start, add.data(), size_t(ac) * sizeof(t_atom));
    (*b)->a_argc = total;
    return KEL_ERR_NONE;
}

} // namespace

t_kel_err binbuf_addtext(t_binbuf* b, t_handle text, long size) {
    if (!b || !text || !*text || size < 0) return KEL_ERR_NULLPTR;
    t_binbuf* more = binbuf_new();
    if (!more) return KEL_ERR_OUTOFMEM;
    t_kel_err err = binbuf_text(more, text, size);
    if (err == KEL_ERR_NONE) {
        for (long i = 0; i < more->b_count; i += 32767)
            binbuf_insq(b, nullptr, short(std::min(32767L, more->b_count - i)), more->b_atoms + i);
    }
    object_free(more);
    return err;
}

t_kel_err binbuf_delete(t_binbuf* b, long fromtype, long totype, long fromdata, long todata) {
    if (!b) return KEL_ERR_NULLPTR;
    long from = fromtype == BINBUF_MESSAGES ? message_start(b, fromdata) : fromdata;
    long to = totype == BINBUF_MESSAGES ? message_start(b, todata + 1) : todata + 1;
    if (from < 0 || from > b->b_count || to < from) return KEL_ERR_GENERIC;
    to = std::min(to, b->b_count);
    std::memmove(b->b_atoms + from, b->b_atoms + to, size_t(b->b_count - to) * sizeof(t_atom));
    b->b_count -= to - from;
    return KEL_ERR_NONE;
}

t_handle binbuf_gethandle(t_binbuf* b) {
    if (!b) return nullptr;
    t_handle h = sysmem_newhandle(long(b->b_count * sizeof(t_atom)));
    if (h && b->b_count) std::memcpy(*h, b->b_atoms, size_t(b->b_count) * sizeof(t_atom));
    return h;
}

t_kel_err binbuf_inshandle(t_binbuf* b, t_handle h) {
    if (!b || !h) return KEL_ERR_NULLPTR;
    long size = sysmem_handlesize(h);
    if (size % long(sizeof(t_atom))) return KEL_ERR_GENERIC;   // not atoms
    long n = size / long(sizeof(t_atom));
    auto* atoms = reinterpret_cast<t_atom*>(*h);
    for (long i = 0; i < n; ++i) {
        // Only plain values and separators; a word from a handle never becomes an object.
        short t = atoms[i].a_type;
        if (t != A_LONG && t != A_FLOAT && t != A_SYM && t != A_SEMI && t != A_COMMA && t != A_DOLLAR &&
            t != A_DOLLSYM)
            return KEL_ERR_GENERIC;
    }
    for (long i = 0; i < n; i += 32767) binbuf_insq(b, nullptr, short(std::min(32767L, n - i)), atoms + i);
    return KEL_ERR_NONE;
}

t_kel_err atombuf_append(t_atombuf** b, long ac, t_atom* av) {
    return splice(b, b && *b ? (*b)->a_argc : 0, 0, ac, av);
}

t_kel_err atombuf_prepend(t_atombuf** b, long ac, t_atom* av) { return splice(b, 0, 0, ac, av); }

t_kel_err atombuf_replace(t_atombuf** b, long start, long count, long ac, t_atom* av) {
    return splice(b, start, count, ac, av);
}

t_kel_err atombuf_set(t_atombuf** b, long ac, t_atom* av) {
    return splice(b, 0, b && *b ? (*b)->a_argc : 0, ac, av);
}
