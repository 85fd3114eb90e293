/*
 * Checks UTF-8 validation, counting and stepping, conversion to and from UTF-16, conversion
 * between named encodings, encoding detection and URL escaping. Most tests walk a table of inputs
 * and expected results. The last one feeds seeded random bytes to several of these functions and
 * requires their answers to fit together. Converted text comes back in new blocks, which the tests
 * release with sysmem_freeptr.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data/kel_charset.h"

namespace {

using U16 = std::vector<t_kel_utf16>;

TEST(Utf8, ValidityTable) {
    // C0 AF, E0 80 AF and F0 80 80 AF all carry the value 0x2F, a plain '/', which fits in one
    // byte, so the longer forms are invalid.
    struct Case { const char* text; long valid; } cases[] = {
        {"", 1}, {"plain", 1}, {"caf\xc3\xa9", 1}, {"\xe2\x82\xac", 1}, {"\xf0\x9f\x8e\xb5", 1},
        {"\xf4\x8f\xbf\xbf", 1},          // U+10FFFF, the last code point
        {"\xc0\xaf", 0}, {"\xc1\xbf", 0},  // overlong two-byte forms
        {"\xe0\x80\xaf", 0},              // overlong three-byte form
        {"\xf0\x80\x80\xaf", 0},          // overlong four-byte form
        {"\xed\xa0\x80", 0},              // a surrogate written as UTF-8
        {"\xed\xbf\xbf", 0},
        {"\xf4\x90\x80\x80", 0},          // above U+10FFFF
        {"\xf5\x80\x80\x80", 0}, {"\xff", 0}, {"\x80", 0},
        {"\xc3", 0}, {"\xe2\x82", 0},     // cut short
        {"\xc3\x28", 0},                  // continuation missing
    };
    for (const auto& c : cases) {
        long flag = -1;
        // A length of -1 means the text runs to its terminator. Invalid text is not an error: the
        // call returns 0 and the answer is in the flag.
        ASSERT_EQ(charset_isvalidutf8(c.text, -1, &flag), 0);
        EXPECT_EQ(flag, c.valid) << c.text;
    }
    // Starts at 1, so the 0 expected below must have been written by the call.
    long flag = 1;
    EXPECT_EQ(charset_isvalidutf8("ab\xc3\xa9", 3, &flag), 0);   // the length cuts the character
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(charset_isvalidutf8(nullptr, -1, &flag), KEL_ERR_NULLPTR);
}

TEST(Utf8, CountAndOffsetFollowLeadBytes) {
    // Counting does not fail on bad text: a byte that cannot start a character counts as one by
    // itself. The literal after \xac is split because a hex escape would otherwise take the
    // following "1" as another digit.
    struct Case { const char* text; long chars, bytes; } cases[] = {
        {"", 0, 0}, {"abc", 3, 3}, {"caf\xc3\xa9", 4, 5}, {"\xe2\x82\xac" "1", 2, 4}, {"\xf0\x9f\x8e\xb5", 1, 4},
        {"\x80\x80", 2, 2},        // stray continuation bytes count one each
        {"\xc1\x81", 2, 2},        // 0xC1 is not a lead byte
        {"a\xe2\x82", 2, 3},       // a cut character stops at the terminator
        {"\xf5\x80", 2, 2},
    };
    for (const auto& c : cases) {
        long bytes = -1;
        EXPECT_EQ(charset_utf8_count(c.text, &bytes), c.chars) << c.text;
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
    EXPECT_EQ(charset_utf8_count(nullptr, nullptr), 0);

    const char* t = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5z";   // a é € 🎵 z
    long off = -1;
    // The characters take 1, 2, 3, 4 and 1 bytes, so they start at 0, 1, 3, 6 and 10. Steps past
    // the fifth stay at the terminator, offset 11.
    const long want[] = {0, 1, 3, 6, 10, 11, 11, 11};
    for (long n = 0; n < 8; ++n) {
        const char* p = charset_utf8_offset(t, n, &off);
        EXPECT_EQ(off, want[n]) << n;
        EXPECT_EQ(p, t + want[n]);
    }
    const char* end = t + 11;
    // A negative count steps backwards and gives a negative offset. Three steps back from 11 pass
    // z, the note and the euro sign and land on 3, an offset of -8.
    EXPECT_EQ(charset_utf8_offset(end, -1, &off), t + 10);
    EXPECT_EQ(off, -1);
    EXPECT_EQ(charset_utf8_offset(end, -3, &off), t + 3);
    EXPECT_EQ(off, -8);
    EXPECT_EQ(charset_utf8_offset(nullptr, 2, &off), nullptr);
    EXPECT_EQ(off, 0);
}

TEST(Utf16, ConversionsWithSurrogates) {
    // The note is U+1F3B5. Less 0x10000 this is 0xF3B5, whose upper ten bits 0x3C give 0xD83C and
    // whose lower ten bits 0x3B5 give 0xDFB5. U+FFFF is the last value held in one unit and
    // U+10000 the first that needs a pair.
    struct Case { const char* utf8; U16 utf16; } cases[] = {
        {"", {}},
        {"Az", {0x41, 0x7A}},
        {"\xc3\xa9\xe2\x82\xac", {0xE9, 0x20AC}},
        {"\xf0\x9f\x8e\xb5", {0xD83C, 0xDFB5}},
        {"\xf4\x8f\xbf\xbf", {0xDBFF, 0xDFFF}},
        {"\xef\xbf\xbf", {0xFFFF}},
        {"\xf0\x90\x80\x80", {0xD800, 0xDC00}},
    };
    for (const auto& c : cases) {
        long n = -1;
        t_kel_utf16* w = UTF8ToUnicode(c.utf8, &n);
        ASSERT_NE(w, nullptr) << c.utf8;
        EXPECT_EQ(U16(w, w + n), c.utf16) << c.utf8;
        // A zero unit follows the text and is not part of n.
        EXPECT_EQ(w[n], 0);
        sysmem_freeptr(w);
        U16 z = c.utf16;
        z.push_back(0);
        for (long len : {long(c.utf16.size()), 0L}) {   // given length, and zero-terminated
            // Length 0 means "read up to the zero unit". For the empty text both lengths are 0, so
            // it is checked in the forward direction only.
            if (len == 0 && c.utf16.empty()) continue;
            long m = -1;
            char* back = UnicodeToUTF8(z.data(), len, &m);
            ASSERT_NE(back, nullptr);
            EXPECT_STREQ(back, c.utf8);
            EXPECT_EQ(m, long(std::strlen(c.utf8)));
            sysmem_freeptr(back);
        }
    }
}

TEST(Utf16, BadInputGivesNull) {
    // "ok\xc0\xaf" starts well and then goes bad: the whole conversion fails, with no partial
    // result.
    for (const char* bad : {"\xed\xa0\x80", "\xc3", "\xff", "ok\xc0\xaf"}) {
        long n = 5;
        EXPECT_EQ(UTF8ToUnicode(bad, &n), nullptr) << bad;
        EXPECT_EQ(n, 0);
    }
    // A high unit alone, a low unit alone, a high unit at the end, a high unit before a letter,
    // and a pair in the wrong order.
    const U16 unpaired[] = {{0xD800}, {0xDC00}, {0x41, 0xD83C}, {0xD83C, 0x41}, {0xDFB5, 0xD83C}};
    for (const auto& u : unpaired) EXPECT_EQ(UnicodeToUTF8(u.data(), long(u.size()), nullptr), nullptr);
    EXPECT_EQ(UnicodeToUTF8(nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(UTF8ToUnicode(nullptr, nullptr), nullptr);
}

// Returns the converted text, or "<error>" when the call fails; err, if given, receives the code.
// A failed call must leave the output null.
std::string convert(const char* from, const std::string& text, const char* to, t_kel_err* err = nullptr) {
    char* out = nullptr;
    long n = -1;
    t_kel_err e = charset_convert(gensym(from), text.data(), long(text.size()), gensym(to), &out, &n);
    if (err) *err = e;
    if (e) {
        EXPECT_EQ(out, nullptr);
        return "<error>";
    }
    std::string s(out, size_t(n));
    // A zero byte follows the n bytes of text.
    EXPECT_EQ(out[n], 0);
    sysmem_freeptr(out);
    return s;
}

TEST(Charset, ConvertsBetweenUtf8AndMacRoman) {
    struct Case { std::string utf8, mac; } cases[] = {
        {"", ""}, {"plain", "plain"}, {"caf\xc3\xa9", "caf\x8e"}, {"\xe2\x80\xa2", "\xa5"}, {"\xe2\x80\x94", "\xd1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convert("utf-8", c.utf8, "macroman"), c.mac);
        EXPECT_EQ(convert("macroman", c.mac, "utf-8"), c.utf8);
    }
    t_kel_err err = 0;
    EXPECT_EQ(convert("utf-8", "\xe2\x82", "macroman", &err), "<error>");          // cut short
    EXPECT_NE(err, 0);
    // A character that the target lacks makes the call fail; it is not dropped or replaced.
    EXPECT_EQ(convert("utf-8", "\xf0\x9f\x8e\xb5", "macroman", &err), "<error>");  // no such character there
    EXPECT_NE(err, 0);
    EXPECT_EQ(convert("utf-8", "x", "no-such-encoding", &err), "<error>");
    EXPECT_EQ(err, KEL_ERR_GENERIC);
    char* out = nullptr;
    EXPECT_EQ(charset_convert(nullptr, "x", 1, gensym("utf-8"), &out, nullptr), KEL_ERR_GENERIC);
    EXPECT_EQ(out, nullptr);
    // A long text grows the buffer more than once.
    std::string many;
    for (int i = 0; i < 10000; ++i) many += "\x8e";
    std::string back = convert("macroman", many, "utf-8");
    // Each 0x8E becomes the two bytes C3 A9, so 10000 bytes grow to 20000.
    EXPECT_EQ(back.size(), 20000u);
    EXPECT_EQ(convert("utf-8", back, "macroman"), many);
}

TEST(Charset, Utf16TargetIsTerminated) {
    char* out = nullptr;
    long n = 0;
    ASSERT_EQ(charset_convert(gensym("utf-8"), "\xc3\xa9!", -1, gensym("utf-16le"), &out, &n), 0);
    ASSERT_EQ(n, 4);
    // n counts the four bytes of two units. The last two zeros are the terminator, which has to be
    // a whole unit because single zero bytes are ordinary in UTF-16.
    const unsigned char want[] = {0xE9, 0, '!', 0, 0, 0};
    EXPECT_EQ(std::memcmp(out, want, 6), 0);
    sysmem_freeptr(out);
}

TEST(Charset, ConverterObject) {
    obex_init();
    charset_init();
    // A repeated call must do no harm.
    charset_init();
    // The first encoding is the source and the second the target. The null pointers fill up the
    // fixed argument list.
    t_object* c = static_cast<t_object*>(object_new_imp(gensym("nobox"), gensym("charset_converter"), gensym("macroman"),
                                                         gensym("utf-8"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(c, nullptr);
    char* out = nullptr;
    long n = 0;
    // The method gets its arguments as pointers, so the length 4 is cast to one.
    long err = (long)object_method(c, gensym("convert"), (void*)"caf\x8e", (void*)4L, &out, &n);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(std::string(out, size_t(n)), "caf\xc3\xa9");
    sysmem_freeptr(out);
    object_free(c);
}

TEST(Charset, WhichEncoding) {
    // Tab and line ends count as text, while other control characters, 0x7F and zero bytes make it
    // binary. Bytes above 0x7F that are not valid UTF-8, such as a lone C3, fall back to macroman.
    struct Case { std::string text; const char* name; } cases[] = {
        {"", "utf-8"}, {"{ \"a\" : 1 }\r\n\t", "utf-8"}, {"\xef\xbb\xbf{}", "utf-8"}, {"caf\xc3\xa9", "utf-8"},
        {"caf\x8e", "macroman"}, {"\xc3", "macroman"},
        {std::string("ab\0cd", 5), "binary"}, {"\x01\x02PNG", "binary"}, {"x\x7f", "binary"},
        {"\xff\xfe" "a\0", "utf-16"}, {"\xfe\xff\0a", "utf-16"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(charset_whichencoding(c.text.data(), long(c.text.size()))->s_name, c.name) << c.text;
}

TEST(Charset, UrlEncode) {
    // Letters, digits and "-._~" stay; each other byte becomes '%' and two upper-case hex digits,
    // so é gives two escapes. A space is "%20", and '+' is escaped too.
    struct Case { const char* in, *out; } cases[] = {
        {"", ""}, {"abcXYZ019-._~", "abcXYZ019-._~"}, {"a b", "a%20b"}, {"100%", "100%25"},
        {"a/b?c=d&e#f+g", "a%2Fb%3Fc%3Dd%26e%23f%2Bg"}, {"caf\xc3\xa9", "caf%C3%A9"},
    };
    for (const auto& c : cases) {
        char out[64];
        // The caller supplies the buffer. Filling it with 'X' exposes a missing terminator.
        std::memset(out, 'X', sizeof out);
        charset_urlencode(c.in, out);
        EXPECT_STREQ(out, c.out);
    }
}

} // namespace

namespace {

// Random byte strings, biased towards UTF-8 lead and continuation bytes.
std::string random_text(std::mt19937& g, size_t max) {
    static const unsigned char pool[] = {'a', ' ', 0x7f, 0x80, 0x8f, 0x9f, 0xa0, 0xbf, 0xc0, 0xc2, 0xdf, 0xe0,
                                         0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
    std::string s(g() % max, '\0');
    // Two bytes in three come from the pool and the rest are 1 to 255. Zero is left out because
    // the text is also passed as a C string.
    for (auto& c : s) c = char(g() % 3 ? pool[g() % sizeof pool] : (g() % 255) + 1);
    return s;
}

TEST(Utf16, AgreesWithIconvOnRandomText) {
    std::mt19937 g(5);
    int valid = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string s = random_text(g, 12);
        long flag = -1;
        ASSERT_EQ(charset_isvalidutf8(s.c_str(), -1, &flag), 0);
        long n = 0;
        t_kel_utf16* w = UTF8ToUnicode(s.c_str(), &n);
        // The validator and the converter must agree on every string.
        ASSERT_EQ(w != nullptr, flag == 1) << s;
        char* conv = nullptr;
        long bytes = 0;
        t_kel_err err = charset_convert(gensym("utf-8"), s.data(), long(s.size()), gensym("utf-16le"), &conv, &bytes);
        if (w) {
            ++valid;
            ASSERT_EQ(err, 0) << s;
            ASSERT_EQ(bytes, n * 2);
            for (long k = 0; k < n; ++k) {
                // The target is little-endian, so the low byte comes first: E9 00 is the unit
                // 0x00E9.
                unsigned lo = (unsigned char)conv[2 * k], hi = (unsigned char)conv[2 * k + 1];
                ASSERT_EQ(w[k], (hi << 8) | lo) << s;
            }
            char* back = UnicodeToUTF8(w, n, nullptr);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(std::string(back), s);
            sysmem_freeptr(back);
        }
        long chars = charset_utf8_count(s.c_str(), &bytes);
        // Holds for invalid text too: counting must reach the end whatever the bytes are.
        EXPECT_EQ(bytes, long(s.size()));
        EXPECT_LE(chars, bytes);
        const char* end = charset_utf8_offset(s.c_str(), chars, &bytes);
        // Stepping over the counted characters must land exactly on the end, so both functions
        // have to split bad text in the same way.
        EXPECT_EQ(end, s.c_str() + s.size());
        sysmem_freeptr(conv);
        sysmem_freeptr(w);
    }
    EXPECT_GT(valid, 1000);   // the mix reaches both sides
}

} // namespace
