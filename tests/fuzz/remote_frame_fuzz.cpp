// Fuzz target: frames come from other processes, so any bytes given to the frame
// reader must give a frame or an error, never a crash, a leak or a read past them;
// whatever reads as a frame must write out and read back to the same selector.
#include <cstdint>
#include <cstring>

#include "sched/kel_remote.h"

namespace {

struct Memory {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

long mem_readbyte(void* ctx, char* byte) {
    auto* m = static_cast<Memory*>(ctx);
    if (m->pos >= m->size) return 0;
    *byte = char(m->data[m->pos++]);
    return 1;
}
long mem_readline(void* ctx, char** line, long* length) { return kelremote_readline_bytes(mem_readbyte, ctx, line, length); }
long mem_read(void* ctx, void* buffer, long length) {
    auto* m = static_cast<Memory*>(ctx);
    size_t n = m->size - m->pos < size_t(length) ? m->size - m->pos : size_t(length);
    std::memcpy(buffer, m->data + m->pos, n);
    m->pos += n;
    return n ? long(n) : -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        obex_init();
        return true;
    }();
    (void)ready;
    Memory m{data, size, 0};
    t_kelremote_source src{&m, mem_readline, mem_read};
    t_symbol* sel = nullptr;
    long ac = 0, flags = 0, length = 0;
    t_atom* av = nullptr;
    char* body = nullptr;
    if (kelremote_readframe(&src, &sel, &ac, &av, &flags, &length, &body) == 0 && sel) {
        if (m.pos > size) __builtin_trap();
        char* frame = nullptr;
        long n = 0;
        if (std::strlen(sel->s_name) < 1900 && kelremote_formatmessage(sel, 0, nullptr, flags, length, body, &frame, &n) == 0) {
            Memory again{reinterpret_cast<const uint8_t*>(frame), size_t(n), 0};
            t_kelremote_source src2{&again, mem_readline, mem_read};
            t_symbol* sel2 = nullptr;
            long len2 = 0;
            char* body2 = nullptr;
            if (kelremote_readframe(&src2, &sel2, nullptr, nullptr, nullptr, &len2, &body2) != 0 || sel2 != sel ||
                len2 != length || (length && std::memcmp(body, body2, size_t(length)) != 0))
                __builtin_trap();
            if (body2) sysmem_freeptr(body2);
        }
        if (frame) sysmem_freeptr(frame);
    }
    if (av) sysmem_freeptr(av);
    if (body) sysmem_freeptr(body);
    return 0;
}
