// Device files: the chunk bytes written for each kind, read back, and lengths that
// lie about the data refused without reading past it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/kel_devicefile.h"

namespace {

// Returns the built bytes, or the marker "<refused>" when devicefile_build answers non-zero, so a
// refusal can be compared like any other result. The block is the caller's to free, so its n bytes
// are copied before sysmem_freeptr.
std::string build(const char* kind, const char* anno, const std::string& patcher) {
    char* out = nullptr;
    t_atom_long n = 0;
    if (devicefile_build(kind, anno, patcher.data(), t_atom_long(patcher.size()), &out, &n) != 0) return "<refused>";
    std::string s(out, size_t(n));
    sysmem_freeptr(out);
    return s;
}

// Least significant byte first whatever the host's own order: 1000 is 0x3e8 and gives the bytes e8
// 03 00 00.
std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = char((v >> (8 * i)) & 0xff);
    return s;
}

TEST(DeviceFiles, KindsNamesAndChunkBytes) {
    obex_init();
    struct Name {
        const char* name;
        const char* kind;
    };
    for (Name k : {Name{"audio", "aaaa"}, Name{"a", "aaaa"}, Name{"midi", "mmmm"}, Name{"m", "mmmm"},
                   Name{"instrument", "iiii"}, Name{"i", "iiii"}, Name{"video", nullptr}, Name{"", nullptr}}) {
        const char* got = devicefile_kindfromname(gensym(k.name));
        EXPECT_STREQ(got, k.kind) << k.name;
    }
    std::string patcher(1000, 'p');
    patcher[0] = '{';
    std::string plain = build("mmmm", nullptr, patcher);
    // 1020 is 12 bytes for the "ampf" chunk (tag, length, kind), 8 for the "ptch" header and 1000
    // of patcher.
    ASSERT_EQ(plain.size(), 1020u);
    EXPECT_EQ(plain.substr(0, 12), "ampf" + le32(4) + "mmmm");
    EXPECT_EQ(plain.substr(12, 8), "ptch" + le32(1000));
    EXPECT_EQ(plain.substr(20), patcher);

    std::string annotated = build("iiii", "hello", patcher);
    // The annotation adds 14 bytes: an 8-byte header and "hello" with its closing zero, which the
    // stored length 6 counts.
    ASSERT_EQ(annotated.size(), 1034u);
    EXPECT_EQ(annotated.substr(12, 14), "anno" + le32(6) + std::string("hello\0", 6));
    EXPECT_EQ(annotated.substr(26, 8), "ptch" + le32(1000));

    EXPECT_EQ(build("aaaa", nullptr, ""), "<refused>") << "an empty patcher";
    EXPECT_EQ(build("aaa", nullptr, "x"), "<refused>") << "a kind is four bytes";
}

TEST(DeviceFiles, ReadingFindsThePatcherAndRefusesLyingLengths) {
    obex_init();
    std::string patcher = "{\"patcher\":{}}";
    std::string file = build("aaaa", "note", patcher);
    t_handle h = nullptr;
    char kind[5] = {};
    ASSERT_EQ(devicefile_readpatcher(file.data(), t_atom_long(file.size()), &h, kind), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::string(*h, size_t(sysmem_handlesize(h))), patcher);
    EXPECT_STREQ(kind, "aaaa");
    sysmem_freehandle(h);

    // Unknown chunks are skipped; a "ptch" before "ampf" does not count.
    std::string odd = "ptch" + le32(1) + "X" + "ampf" + le32(4) + "mmmm" + "zzzz" + le32(3) + "abc" + "ptch" + le32(2) + "ok";
    ASSERT_EQ(devicefile_readpatcher(odd.data(), t_atom_long(odd.size()), &h, nullptr), 0);
    EXPECT_EQ(std::string(*h, 2), "ok");
    sysmem_freehandle(h);

    struct Case {
        const char* what;
        std::string bytes;
    };
    // Cutting one byte leaves 13 of the 14 that the "ptch" length promises. The length 0xfffffff0
    // would wrap a 32-bit sum of offset and length, so a bounds check done that way would let it
    // pass.
    const Case cases[] = {
        {"truncated payload", file.substr(0, file.size() - 1)},
        {"lying length", "ampf" + le32(4) + "aaaa" + "ptch" + le32(0xfffffff0u) + "tiny"},
        {"no ptch", "ampf" + le32(4) + "aaaa"},
        {"no ampf", "ptch" + le32(2) + "ok"},
        {"half a header", "ampf" + le32(4) + "aaaa" + "ptc"},
        {"empty", ""},
    };
    for (const Case& k : cases) {
        // The data is copied to a block of exactly its size, so a read past it is caught.
        std::vector<char> exact(k.bytes.begin(), k.bytes.end());
        // A non-null start value shows that a refused read sets the handle to null itself; the
        // value is compared but not dereferenced.
        h = reinterpret_cast<t_handle>(1);
        EXPECT_EQ(devicefile_readpatcher(exact.data(), t_atom_long(exact.size()), &h, nullptr), -1) << k.what;
        EXPECT_EQ(h, nullptr) << k.what;
    }
}

} // namespace
