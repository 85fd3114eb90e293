// Hand-made collective bytes for tests: the chunk layout written out independently of
// the writer, so a fixture can also be made wrong on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace keltest {

// Most significant byte first: 0x01020304 becomes the bytes 01 02 03 04.
inline std::string be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
// Reads exactly four bytes, so a three-letter type takes its terminating NUL as the fourth.
inline uint32_t code(const char* c4) {
    return uint32_t((unsigned char)c4[0]) << 24 | uint32_t((unsigned char)c4[1]) << 16 | uint32_t((unsigned char)c4[2]) << 8 |
           (unsigned char)c4[3];
}
// The size field counts the 8 header bytes as well: a 4-byte payload is stored with size 12.
inline std::string chunk(const char* type, const std::string& payload) { return std::string(type, 4) + be32(uint32_t(payload.size() + 8)) + payload; }
inline std::string value_chunk(const char* type, uint32_t v) { return chunk(type, be32(v)); }
inline std::string string_chunk(const char* type, const std::string& text) {
    // One NUL is always added before the padding to four, so "abc" takes 4 bytes and "abcd" takes
    // 8.
    std::string p = text + '\0';
    while (p.size() % 4) p += '\0';
    return chunk(type, p);
}

struct CollectiveBytes {
    struct Entry {
        std::string name;
        std::string type;
        uint32_t flags;
        std::string bytes;
        std::string extra;   // more value chunks for its "dire"
    };
    std::vector<Entry> entries;

    CollectiveBytes& add(const std::string& name, const char* type, const std::string& bytes, uint32_t flags = 0, std::string extra = {}) {
        entries.push_back({name, type, flags, bytes, std::move(extra)});
        return *this;
    }
    // Offsets follow the order of the add calls with no gaps, matching how build joins the data:
    // from 16, entries of 10 and 5 bytes get offsets 16 and 26.
    std::string directory(uint32_t first_offset) const {
        std::string dir;
        uint32_t off = first_offset;
        for (const Entry& e : entries) {
            std::string d = value_chunk("type", code(e.type.c_str()));
            if (!e.name.empty()) d += string_chunk("fnam", e.name);
            d += value_chunk("sz32", uint32_t(e.bytes.size())) + value_chunk("of32", off) + value_chunk("vers", 0) + e.extra +
                 value_chunk("flag", e.flags) + value_chunk("mdat", 0);
            dir += chunk("dire", d);
            off += uint32_t(e.bytes.size());
        }
        return chunk("dlst", dir);
    }
    std::string build() const {
        std::string data;
        for (const Entry& e : entries) data += e.bytes;
        // The header is 16 bytes, ending with this offset as two 32-bit halves, high half first.
        // With 15 data bytes the directory starts at 31.
        uint64_t diroff = 16 + data.size();
        return std::string("kl@c", 4) + be32(16) + be32(uint32_t(diroff >> 32)) + be32(uint32_t(diroff)) + data + directory(16);
    }
};

} // namespace keltest
