/*
 * Checks a base64 codec and a second six-bit text codec, bintext, through their C functions. The
 * helpers enc, dec and bintext copy the block a call returns into a std::string and free it with
 * sysmem_freeptr, so the tests compare plain strings. The base64 tests go from fixed vectors
 * through round trips to white space and refused text, and the bintext tests pin down bit order,
 * tail sizes and mismatched lengths. Random input is seeded, so a failing size fails again on the
 * next run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data/kel_base64.h"

namespace {

std::string enc(const std::string& bytes, long linebreaks = 0) {
    char* out = nullptr;
    long n = -1;
    EXPECT_EQ(kel_base64_encode(bytes.data(), long(bytes.size()), linebreaks, &out, &n), 0);
    std::string s(out, size_t(n));
    // The reported size leaves out the terminator. Base64 text has no zero byte inside it, so
    // strlen must give the same number.
    EXPECT_EQ(std::strlen(out), size_t(n));
    sysmem_freeptr(out);
    return s;
}

bool dec(const std::string& text, std::string& bytes) {
    void* out = nullptr;
    long n = -1;
    t_kel_err err = kel_base64_decode(text.data(), long(text.size()), &out, &n);
    if (err) {
        // A failed decode must leave the pointer null, which is why this path has nothing to free.
        EXPECT_EQ(out, nullptr);
        return false;
    }
    // Copied by length, because decoded bytes may include zeros.
    bytes.assign(static_cast<char*>(out), size_t(n));
    sysmem_freeptr(out);
    return true;
}

std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = char(g() & 0xff);
    return s;
}

TEST(Base64, KnownVectors) {
    // The last vector, 00 FF FE, splits into 0, 15, 63 and 62, which is "AP/+", so it covers both
    // digits that are not alphanumeric.
    struct Case { std::string in, out; } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(enc(c.in), c.out) << c.in;
        std::string back;
        ASSERT_TRUE(dec(c.out, back)) << c.out;
        EXPECT_EQ(back, c.in);
    }
}

TEST(Base64, RoundTripsBinaryWithAndWithoutLineBreaks) {
    // 47 and 48 bytes both give 64 digits, exactly one full line, while 49 bytes give 68 and spill
    // onto a second line.
    for (size_t n : {0, 1, 2, 3, 47, 48, 49, 64, 1000, 70000}) {
        std::string bytes = random_bytes(n, unsigned(n));
        std::string flat = enc(bytes, 0);
        EXPECT_EQ(flat.find('\n'), std::string::npos);
        std::string wrapped = enc(bytes, 1);
        size_t start = 0;
        while (start < wrapped.size()) {   // every line at most 64 characters and ended by "\n"
            size_t nl = wrapped.find('\n', start);
            // This has to stop the test: with npos, nl + 1 would wrap to 0 and the loop would
            // never end.
            ASSERT_NE(nl, std::string::npos) << n;
            EXPECT_LE(nl - start, 64u);
            start = nl + 1;
        }
        std::string back;
        ASSERT_TRUE(dec(flat, back));
        EXPECT_EQ(back, bytes);
        ASSERT_TRUE(dec(wrapped, back));
        EXPECT_EQ(back, bytes);
    }
}

TEST(Base64, DecodingSkipsAnyWhiteSpace) {
    std::string back;
    ASSERT_TRUE(dec(" Zm9v\r\nYmFy\t\n", back));
    EXPECT_EQ(back, "foobar");
    // White space may even stand between the last digit and its padding.
    ASSERT_TRUE(dec("Zm9vYg\n==", back));
    EXPECT_EQ(back, "foob");
}

TEST(Base64, BadTextIsRefused) {
    // Covers incomplete groups of four, foreign characters, padding that is misplaced or alone,
    // and text that goes on after padding.
    const char* bad[] = {"Zm9", "Zm9vY", "Zm9v*mFy", "Zg=a", "Z===", "====", "Zg==Zg==", "Zm9v.A==", "\xc3\xa9\xc3\xa9"};
    for (const char* t : bad) {
        std::string back;
        EXPECT_FALSE(dec(t, back)) << t;
    }
    EXPECT_EQ(kel_base64_decode("Zg==", 4, nullptr, nullptr), KEL_ERR_NULLPTR);
    char* out = nullptr;
    EXPECT_EQ(kel_base64_encode(nullptr, 3, 0, &out, nullptr), KEL_ERR_NULLPTR);
}

std::string bintext(const std::string& bytes) {
    char* out = nullptr;
    long n = -1;
    EXPECT_EQ(kel_bintext_encode(bytes.data(), long(bytes.size()), &out, &n), 0);
    std::string s(out, size_t(n));
    sysmem_freeptr(out);
    return s;
}

TEST(BinText, BitsAreReadFromTheLowEndOfEachByte) {
    // In these digits '.' is 0, 'A' is 1 and '+' is 63. 0xff gives its low six bits first, 63,
    // then the two left over, 3, hence "+C".
    struct Case { std::string in, out; } cases[] = {
        {"", ""},
        {std::string("\x00", 1), ".."},
        {"\x01", "A."},              // the lowest bit is the lowest bit of the first digit
        {"\x40", ".A"},              // bit 6 begins the second digit
        {"\xff", "+C"},
        {std::string("\x00\x10", 2), "..A"},   // bit 12 begins the third digit
        {"\xff\xff\xff", "++++"},
        {std::string("\x3f\x00\x00\x01", 4), "+...A."},   // bit 24 is the lowest of the fifth digit
    };
    for (const auto& c : cases) {
        std::string t = bintext(c.in);
        EXPECT_EQ(t, c.out);
        EXPECT_EQ(long(t.size()), kel_bintext_length(long(c.in.size())));
    }
}

TEST(BinText, RoundTripsEverySizeOfTail) {
    for (size_t n = 1; n < 40; ++n) {
        std::string bytes = random_bytes(n, unsigned(100 + n));
        std::string t = bintext(bytes);
        // Bits divided by six, rounded up: 1 byte needs 2 digits, 4 bytes need 6.
        ASSERT_EQ(long(t.size()), long((n * 8 + 5) / 6));
        for (char c : t) ASSERT_TRUE(kel_bintext_isdigit((unsigned char)c)) << c;
        void* out = nullptr;
        ASSERT_EQ(kel_bintext_decode(t.data(), long(t.size()), long(n), &out), 0);
        EXPECT_EQ(std::string(static_cast<char*>(out), n), bytes) << n;
        sysmem_freeptr(out);
    }
}

TEST(BinText, DecodingShortLongAndBadText) {
    void* out = nullptr;
    // Characters beyond the byte count are ignored, a shorter text leaves zeros.
    ASSERT_EQ(kel_bintext_decode("+C+C+C", 6, 1, &out), 0);
    EXPECT_EQ(static_cast<unsigned char*>(out)[0], 0xff);
    sysmem_freeptr(out);
    ASSERT_EQ(kel_bintext_decode("+C", 2, 4, &out), 0);
    const unsigned char want[4] = {0xff, 0, 0, 0};
    EXPECT_EQ(std::memcmp(out, want, 4), 0);
    sysmem_freeptr(out);
    // A foreign character inside the used part is an error; past it, it is not looked at.
    for (const char* t : {"/C", "+=", "+ ", "-."}) {
        // Starts non-null so that the check below proves the failing call cleared it.
        out = reinterpret_cast<void*>(1);
        EXPECT_EQ(kel_bintext_decode(t, 2, 1, &out), KEL_ERR_GENERIC) << t;
        EXPECT_EQ(out, nullptr);
    }
    ASSERT_EQ(kel_bintext_decode("+C/", 3, 1, &out), 0);
    sysmem_freeptr(out);
}

} // namespace
