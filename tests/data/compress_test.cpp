/*
 * Checks the text form of compressed JSON: a compressed stream written as six-bit digits, cut into
 * short lines and framed by marker lines. The helper compress produces such text, and the tests
 * pass it on to compression_decompressjson whole, rewrapped or damaged. Results go into a handle
 * that the caller owns. A failed call must leave that handle as it was, which the tests see by
 * filling it with "old" first.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data/kel_base64.h"
#include "data/kel_compress.h"

namespace {

// Owns one handle and frees it at the end of the scope. Do not copy it, or two objects would free
// the same handle.
struct Handle {
    t_handle h = sysmem_newhandle(0);
    ~Handle() { sysmem_freehandle(h); }
    // Stops at the first zero byte, so it suits text only, and only after a call has filled the
    // handle.
    std::string str() const { return std::string(*h); }
};

std::string compress(const std::string& json) {
    Handle h;
    EXPECT_EQ(compression_compressjson(json.data(), long(json.size()), h.h), 0);
    EXPECT_EQ(sysmem_handlesize(h.h), long(std::strlen(*h.h)) + 1);   // zero-terminated, resized to fit
    return h.str();
}

const std::string kPatcher = "{\n\t\"patcher\" : {\n\t\t\"boxes\" : [ {\n\t\t\t\"box\" : {\n"
                             "\t\t\t\t\"kelclass\" : \"newobj\",\n\t\t\t\t\"text\" : \"+ 1\"\n\t\t\t}\n\t\t} ]\n\t}\n}\n";

TEST(CompressedText, FramedInMarkerLines) {
    std::string t = compress(kPatcher);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t cr; (cr = t.find('\r', start)) != std::string::npos; start = cr + 1) lines.push_back(t.substr(start, cr - start));
    EXPECT_EQ(start, t.size());   // the text ends with a line end; no "\n" anywhere
    EXPECT_EQ(t.find('\n'), std::string::npos);
    // Two opening lines, at least one line of data and two closing lines.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "<pre><code>");
    EXPECT_EQ(lines[1], "----------begin_kel5_patcher----------");
    EXPECT_EQ(lines[lines.size() - 2], "-----------end_kel5_patcher-----------");
    EXPECT_EQ(lines.back(), "</code></pre>");
    for (size_t i = 2; i + 2 < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), 60u);
        EXPECT_FALSE(lines[i].empty());
        for (char c : lines[i]) EXPECT_TRUE(kel_bintext_isdigit((unsigned char)c)) << c;
    }
    EXPECT_TRUE(compression_istextcompressedjson(t.data(), long(t.size())));
    EXPECT_FALSE(compression_istextcompressedjson(kPatcher.data(), long(kPatcher.size())));
    // The first line and its line end take 12 characters, so a length of 20 shows only 8
    // characters of the marker.
    EXPECT_FALSE(compression_istextcompressedjson(t.data(), 20));   // the marker lies beyond the length
}

TEST(CompressedText, RoundTrips) {
    std::mt19937 g(7);
    std::string big;
    while (big.size() < 300000) big += "\"numinlets\" : " + std::to_string(g() % 100) + ",\n";
    // Random bytes include zeros, so the checks below use the handle's size and memcmp instead of
    // string functions.
    std::string binary(5000, '\0');
    for (auto& c : binary) c = char(g());
    for (const std::string& in : {std::string(), std::string("{}"), kPatcher, big, binary}) {
        std::string t = compress(in);
        Handle h;
        ASSERT_EQ(compression_decompressjson(t.data(), long(t.size()), h.h), 0);
        // The size counts the terminator, so even empty input gives a handle of one byte.
        ASSERT_EQ(sysmem_handlesize(h.h), long(in.size()) + 1);
        EXPECT_EQ(std::memcmp(*h.h, in.data(), in.size()), 0);
        EXPECT_EQ((*h.h)[in.size()], 0);
    }
}

TEST(CompressedText, DecoderFindsTheBlockInsideOtherText) {
    std::string t = compress(kPatcher);
    // Mail programs and forums rewrap the block: surrounding text, "\n" line ends, indentation.
    std::string wrapped = "Here is my patch:\n\n";
    // Each line end becomes a newline and four spaces, also between the lines of data, so the
    // decoder has to skip white space among the digits.
    for (char c : t) wrapped += c == '\r' ? std::string("\n    ") : std::string(1, c);
    wrapped += "\nthanks";
    Handle h;
    ASSERT_EQ(compression_decompressjson(wrapped.data(), long(wrapped.size()), h.h), 0);
    EXPECT_EQ(h.str(), kPatcher);
}

TEST(CompressedText, GzipStreamsAreAccepted) {
    // A gzip stream (not a zlib one) carried in the same frame.
    std::string packed(compressBound(uLong(kPatcher.size())) + 64, '\0');
    z_stream z{};
    // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer.
    ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(kPatcher.data()));
    z.avail_in = uInt(kPatcher.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = uInt(packed.size());
    // One call can finish the stream because the buffer was sized with compressBound plus 64 bytes
    // for the larger wrapper.
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Cuts off the unused rest of the buffer, which would otherwise be encoded as data.
    packed.resize(z.total_out);
    deflateEnd(&z);
    char* body = nullptr;
    ASSERT_EQ(kel_bintext_encode(packed.data(), long(packed.size()), &body, nullptr), 0);
    // Only the two markers frame this text; the surrounding HTML lines are not needed for
    // decoding.
    std::string t = std::string(KEL_COMPRESSED_BEGIN "\r") + body + "\r" KEL_COMPRESSED_END "\r";
    sysmem_freeptr(body);
    Handle h;
    ASSERT_EQ(compression_decompressjson(t.data(), long(t.size()), h.h), 0);
    EXPECT_EQ(h.str(), kPatcher);
}

TEST(CompressedText, DamagedInputFailsAndLeavesTheHandle) {
    std::string good = compress(kPatcher);
    size_t body = good.find('\r', 12 + 39) + 1;   // first line of data
    // Keeps the end marker but loses data, the opposite of noend below, which loses only the
    // closing lines and must still decode.
    std::string truncated = good.substr(0, body + 20) + "\r" KEL_COMPRESSED_END;
    std::string flipped = good;
    // Swaps in another valid digit, so the damage shows only when the stream is decoded.
    flipped[body + 10] = flipped[body + 10] == 'A' ? 'B' : 'A';
    std::string noend = good.substr(0, good.find(KEL_COMPRESSED_END));
    std::string cases[] = {
        "",
        kPatcher,                                               // no marker
        KEL_COMPRESSED_BEGIN,                                   // marker and nothing else
        KEL_COMPRESSED_BEGIN "\r" KEL_COMPRESSED_END,           // empty body
        KEL_COMPRESSED_BEGIN "\r----------\r" KEL_COMPRESSED_END,  // no digits at all
        KEL_COMPRESSED_BEGIN "\rAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r" KEL_COMPRESSED_END,
        truncated,
        flipped,
        "-----------end_kel5_patcher----------- before " KEL_COMPRESSED_BEGIN,
    };
    for (const auto& c : cases) {
        Handle h;
        ASSERT_EQ(sysmem_resizehandle(h.h, 4), 0);
        std::memcpy(*h.h, "old", 4);
        EXPECT_EQ(compression_decompressjson(c.data(), long(c.size()), h.h), KEL_ERR_GENERIC) << c;
        EXPECT_STREQ(*h.h, "old");
    }
    // A block cut before its end marker still decodes when its data is whole.
    Handle h;
    EXPECT_EQ(compression_decompressjson(noend.data(), long(noend.size()), h.h), 0);
    EXPECT_EQ(h.str(), kPatcher);
    // A null handle is reported as a general error, but null source text to the compressor has its
    // own code.
    EXPECT_EQ(compression_decompressjson(good.data(), long(good.size()), nullptr), KEL_ERR_GENERIC);
    EXPECT_EQ(compression_compressjson(nullptr, 4, h.h), KEL_ERR_NULLPTR);
}

TEST(CompressedText, InflationIsCappedAtSixtyFourMebibytes) {
    // Text that inflates just under the cap decodes; a block of a few hundred kilobytes that would
    // inflate past it fails and leaves the handle alone.
    for (auto [size, ok] : {std::pair{(size_t(64) << 20) - 1024, true}, std::pair{(size_t(64) << 20) + 1, false}}) {
        // The sizes are 67107840 and 67108865 bytes, around a cap of 67108864. The last kilobyte
        // below the cap is not tested.
        std::string packed = compress(std::string(size, ' '));
        EXPECT_LT(packed.size(), size_t(1) << 20);
        Handle h;
        ASSERT_EQ(sysmem_resizehandle(h.h, 4), 0);
        std::memcpy(*h.h, "old", 4);
        EXPECT_EQ(compression_decompressjson(packed.data(), long(packed.size()), h.h), ok ? 0 : KEL_ERR_GENERIC) << size;
        if (ok) EXPECT_EQ(std::strlen(*h.h), size);
        else EXPECT_STREQ(*h.h, "old");
    }
}

TEST(CompressedText, RandomDamageNeverCrashes) {
    std::string good = compress(kPatcher + kPatcher);
    std::mt19937 g(11);
    for (int i = 0; i < 2000; ++i) {
        std::string t = good;
        int hits = 1 + int(g() % 4);
        // A hit may repeat a position, write the byte already there or fall outside the data, so
        // some damaged texts still decode.
        for (int k = 0; k < hits; ++k) t[g() % t.size()] = char(g());
        Handle h;
        t_kel_err err = compression_decompressjson(t.data(), long(t.size()), h.h);
        // The stream's checksum means a success can only give back the original.
        if (err == 0) EXPECT_EQ(h.str(), kPatcher + kPatcher);
        else EXPECT_EQ(err, KEL_ERR_GENERIC);
    }
}

} // namespace
