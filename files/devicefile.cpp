// The chunk layout of device files, written and read back without trusting lengths.
#include "files/kel_devicefile.h"

#include <cstdint>
#include <cstring>

namespace {

// Builds and reads a run of chunks, each a four-character tag, a four-byte little-endian length
// and that many bytes with no padding. devicefile_build writes ampf with the kind, an optional
// anno, then ptch with the patcher; devicefile_readpatcher walks the same layout and copies the
// ptch bytes into a new handle. devicefile_kindfromname supplies the four-character kind that the
// builder expects.
void put_chunk_header(char* p, const char* tag, uint32_t length) {
    std::memcpy(p, tag, 4);
    for (int i = 0; i < 4; ++i) p[4 + i] = char((length >> (8 * i)) & 0xff);
}

uint32_t get_le32(const char* p) {
    uint32_t v = 0;
    // The uint8_t cast stops sign extension where char is signed: byte 0x80 would otherwise widen
    // to 0xffffff80 and spoil the higher bytes.
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(p[i])) << (8 * i);
    return v;
}

} // namespace

extern "C" {

KEL_API const char* devicefile_kindfromname(t_symbol* name) {
    if (!name) return nullptr;
    const char* n = name->s_name;
    if (!std::strcmp(n, "audio") || !std::strcmp(n, "a")) return "aaaa";
    if (!std::strcmp(n, "midi") || !std::strcmp(n, "m")) return "mmmm";
    if (!std::strcmp(n, "instrument") || !std::strcmp(n, "i")) return "iiii";
    return nullptr;
}

KEL_API long devicefile_build(const char* kind, const char* annotation, const char* patcher, t_atom_long size,
                              char** out, t_atom_long* outsize) {
    if (!out || !outsize) return -1;
    *out = nullptr;
    *outsize = 0;
    // The size must be positive and fit the four-byte length field.
    if (!kind || std::strlen(kind) != 4 || !patcher || size <= 0 || uint64_t(size) >= (uint64_t(1) << 32)) return -1;
    uint64_t anno = annotation ? std::strlen(annotation) + 1 : 0;
    if (anno >= (uint64_t(1) << 32)) return -1;
    // With annotation "hi" and 100 patcher bytes, anno is 3 and the total is 12 + 11 + 8 + 100 =
    // 131.
    uint64_t total = 12 + (anno ? 8 + anno : 0) + 8 + uint64_t(size);
    if (total > uint64_t(0x7fffffffffffffffLL)) return -1;
    char* block = (char*)sysmem_newptrclear(long(total));
    if (!block) return -1;
    char* p = block;
    put_chunk_header(p, "ampf", 4);
    std::memcpy(p + 8, kind, 4);
    p += 12;
    if (anno) {
        put_chunk_header(p, "anno", uint32_t(anno));
        std::memcpy(p + 8, annotation, size_t(anno));   // the zero byte included
        p += 8 + anno;
    }
    put_chunk_header(p, "ptch", uint32_t(size));
    std::memcpy(p + 8, patcher, size_t(size));
    *out = block;
    *outsize = t_atom_long(total);
    return 0;
}

// kind may be null, otherwise it needs five bytes; it is written only when ampf holds at least
// four. On success the caller owns the handle.
KEL_API long devicefile_readpatcher(const char* data, t_atom_long size, t_handle* patcher, char* kind) {
    if (patcher) *patcher = nullptr;
    if (!data || size < 0 || !patcher) return -1;
    bool seen_kind = false;
    uint64_t pos = 0, end = uint64_t(size);
    // pos never passes end, so the unsigned subtraction cannot wrap. Unknown chunks, and a ptch
    // ahead of ampf, are stepped over.
    while (end - pos >= 8) {
        const char* tag = data + pos;
        uint64_t length = get_le32(data + pos + 4);
        pos += 8;
        // A length that claims more than is left ends the read: nothing past the data.
        if (length > end - pos) return -1;
        if (!seen_kind && std::memcmp(tag, "ampf", 4) == 0) {
            seen_kind = true;
            if (kind && length >= 4) {
                std::memcpy(kind, data + pos, 4);
                kind[4] = 0;
            }
        } else if (seen_kind && std::memcmp(tag, "ptch", 4) == 0) {
            t_handle h = sysmem_newhandle(long(length));
            if (!h) return -1;
            std::memcpy(*h, data + pos, size_t(length));
            *patcher = h;
            return 0;
        }
        pos += length;
    }
    return -1;
}

} // extern "C"
