/*
 * Checks how a block of bytes is kept in a dictionary as an array of three atoms, byte count,
 * format symbol and six-bit text, and how it is read back. The fixture gives each test a new
 * dictionary; binarydata_appendtodictionary writes an entry and atomarray_decodebinarydata turns
 * the array into a block that the test must free. Two tests build their arrays by hand, to control
 * the type and value of each atom.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "data/kel_binarydata.h"

namespace {

class BinaryData : public ::testing::Test {
protected:
    // Runs once, before SetUp creates the first dictionary.
    static void SetUpTestSuite() { obex_init(); }
    void SetUp() override { d = dictionary_new(); }
    void TearDown() override { object_free(d); }
    t_dictionary* d = nullptr;
};

TEST_F(BinaryData, StoredAsCountFormatAndText) {
    const unsigned char bytes[] = {0x01, 0xff, 0x00, 0x10};
    ASSERT_EQ(binarydata_appendtodictionary(bytes, 4, gensym("img"), gensym("png"), d), 0);
    t_object* o = nullptr;
    ASSERT_EQ(dictionary_getatomarray(d, gensym("img"), &o), 0);
    auto* aa = reinterpret_cast<t_atomarray*>(o);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(atomarray_getatoms(aa, &ac, &av), 0);
    ASSERT_EQ(ac, 3);
    EXPECT_EQ(atom_getlong(av), 4);
    EXPECT_EQ(atom_getsym(av + 1), gensym("png"));
    ASSERT_TRUE(atomisstring(av + 2));
    // Read as the little-endian word 0x1000ff01, six bits at a time from the bottom:
    // 1 'A', 60 '7', 15 'O', 0 '.', 16 'P', 0 '.'; 32 bits give 6 digits.
    EXPECT_STREQ(string_getptr(reinterpret_cast<t_string*>(atom_getobj(av + 2))), "A7O.P.");
    void* data = nullptr;
    long size = 0;
    t_symbol* fmt = nullptr;
    ASSERT_EQ(atomarray_decodebinarydata(aa, &data, &size, &fmt), 0);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(fmt, gensym("png"));
    EXPECT_EQ(std::memcmp(data, bytes, 4), 0);
    sysmem_freeptr(data);
}

// A patcher read back from its file holds texts of up to 32,767 characters as symbols.
TEST_F(BinaryData, TextAsASymbolDecodesAsWell) {
    const unsigned char bytes[] = {0x01, 0xff, 0x00, 0x10};
    t_atom av[3];
    atom_setlong(av, 4);
    atom_setsym(av + 1, gensym("png"));
    // The same text as in the test above, but held by a symbol atom instead of a string object.
    atom_setsym(av + 2, gensym("A7O.P."));
    t_atomarray* aa = atomarray_new(3, av);
    void* data = nullptr;
    long size = 0;
    t_symbol* fmt = nullptr;
    ASSERT_EQ(atomarray_decodebinarydata(aa, &data, &size, &fmt), 0);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(std::memcmp(data, bytes, 4), 0);
    sysmem_freeptr(data);
    object_free(aa);
}

TEST_F(BinaryData, RoundTripOfEveryByteValue) {
    std::string bytes;
    // 7 shares no factor with 256, so each run of 256 steps yields every byte value once. The
    // extra byte makes 769, which leaves a tail of one byte after the groups of three.
    for (int i = 0; i < 256 * 3 + 1; ++i) bytes += char(i * 7);
    ASSERT_EQ(binarydata_appendtodictionary(bytes.data(), long(bytes.size()), gensym("b"), gensym("raw"), d), 0);
    t_object* o = nullptr;
    ASSERT_EQ(dictionary_getatomarray(d, gensym("b"), &o), 0);
    void* data = nullptr;
    long size = 0;
    t_symbol* fmt = nullptr;
    ASSERT_EQ(atomarray_decodebinarydata(reinterpret_cast<t_atomarray*>(o), &data, &size, &fmt), 0);
    // Must stop the test on a mismatch, since memcmp below reads bytes.size() bytes from data.
    ASSERT_EQ(size, long(bytes.size()));
    EXPECT_EQ(std::memcmp(data, bytes.data(), bytes.size()), 0);
    sysmem_freeptr(data);
}

TEST_F(BinaryData, MalformedArraysAreRefused) {
    // Four digits carry 24 bits, so this text holds 3 bytes: a count of 2 fits, while a count of 9
    // would need 12 digits.
    t_string* good = string_new("A+C.");
    t_string* bad = string_new("A/C.");
    struct Case { const char* what; t_atom av[3]; long ac; };
    // A null f or s puts a number in that atom, which gives the cases with a wrong atom type.
    auto make = [](t_atom_long n, t_symbol* f, void* s, long ac) {
        Case c{};
        atom_setlong(c.av, n);
        if (f) atom_setsym(c.av + 1, f);
        else atom_setlong(c.av + 1, 0);
        if (s) atom_setobj(c.av + 2, s);
        else atom_setlong(c.av + 2, 7);
        c.ac = ac;
        return c;
    };
    Case cases[] = {
        make(2, gensym("raw"), good, 2),          // fewer than three atoms
        make(0, gensym("raw"), good, 3),          // no bytes
        make(-3, gensym("raw"), good, 3),
        make(2, nullptr, good, 3),                // no format symbol
        make(2, gensym("raw"), nullptr, 3),       // a number instead of the text
        make(9, gensym("raw"), good, 3),          // more bytes than the text can hold
        make(2, gensym("raw"), bad, 3),           // a character outside the alphabet
    };
    for (auto& c : cases) {
        t_atomarray* aa = atomarray_new(c.ac, c.av);
        // The outputs start with non-empty values, so the checks below prove that a refusal resets
        // all three.
        void* data = reinterpret_cast<void*>(1);
        long size = 9;
        t_symbol* fmt = gensym("x");
        EXPECT_EQ(atomarray_decodebinarydata(aa, &data, &size, &fmt), -1);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(fmt, nullptr);
        object_free(aa);
    }
    void* data = nullptr;
    long size = 0;
    t_symbol* fmt = nullptr;
    EXPECT_EQ(atomarray_decodebinarydata(nullptr, &data, &size, &fmt), -1);
    EXPECT_EQ(binarydata_appendtodictionary("x", 1, gensym("k"), gensym("raw"), nullptr), -1);
    EXPECT_FALSE(dictionary_hasentry(d, gensym("k")));
    // Several arrays share this string and each array is freed inside the loop, so the test counts
    // on freeing an array without freeing the objects in its atoms. Both strings are freed once,
    // after the last use.
    object_free(good);
    object_free(bad);
}

} // namespace
