// The "obfile" class through its messages and attributes.
#include <cstring>
#include <string>
#include <vector>

#include "files_fixture.h"
#include "files/kel_obfile.h"
#include "kernel/kel_attr.h"
#include "data/atomarray.h"

using keltest::FilesTest;

namespace {

// Unpacks an array result and frees it, so the caller can use the returned vector without owning
// anything. Each result may be passed here once, because its array object is gone afterwards. Any
// type other than A_OBJ gives an empty vector, so a missing result shows up as a wrong size and
// not as a crash.
std::vector<t_atom> atoms_of(const t_atom& rv) {
    std::vector<t_atom> v;
    if (rv.a_type != A_OBJ) return v;
    auto* arr = reinterpret_cast<t_atomarray*>(rv.a_w.w_obj);
    long ac = 0;
    t_atom* av = nullptr;
    atomarray_getatoms(arr, &ac, &av);
    // The copy comes before object_free because av points into the array's own storage.
    v.assign(av, av + ac);
    object_free(arr);
    return v;
}

class Obfile : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        ASSERT_NE(class_findbyname(gensym("nobox"), gensym("obfile")), nullptr) << "made while the kernel starts";
        path_setdefault(id(""), 0);
    }
    void TearDown() override {
        // Objects stay alive until here, even those a test has closed, so attributes can still be
        // read after "close".
        for (void* x : made) object_free(x);
        path_freelist(path_getlist(4));
    }
    // Creates the object from a file name and an access word, and records it in made. TearDown
    // frees it, so a test must not. If creation fails the result is null and nothing is recorded.
    void* open(const std::string& name, const char* access) {
        t_atom av[2];
        atom_setsym(av, gensym(name.c_str()));
        atom_setsym(av + 1, gensym(access));
        void* x = object_new_typed(gensym("nobox"), gensym("obfile"), 2, av);
        if (x) made.push_back(x);
        return x;
    }
    t_atom call(void* x, const char* sel, std::vector<t_atom> args) {
        t_atom rv;
        // Preset to A_NOTHING, so a method that leaves the result untouched reads as "no result".
        // Several tests compare against exactly that.
        rv.a_type = A_NOTHING;
        rv.a_w.w_long = 0;
        object_method_typed(x, gensym(sel), long(args.size()), args.data(), &rv);
        return rv;
    }
    // Goes through atoms_of, so the array in rv is freed here too.
    std::vector<t_atom_long> longs(const t_atom& rv) {
        std::vector<t_atom_long> v;
        for (const t_atom& a : atoms_of(rv)) v.push_back(atom_getlong(&a));
        return v;
    }
    static t_atom L(t_atom_long n) {
        t_atom a;
        atom_setlong(&a, n);
        return a;
    }
    std::vector<void*> made;
};

TEST_F(Obfile, IntegersInBothByteOrders) {
    // Values are cut to their low 16 bits: 65537 is 0x10001, which leaves 0x0001, written 00 01 in
    // big order and 01 00 in little. -2 becomes 0xfffe. The native case expects 258 (0x0102) as 02
    // 01, so it holds on a little-endian machine.
    struct Case { const char* order; t_atom_long value; std::string bytes; } cases[] = {
        {"big", 65537, std::string("\x00\x01", 2)}, {"little", 65537, std::string("\x01\x00", 2)},
        {"big", -2, std::string("\xff\xfe", 2)},   {"native", 258, std::string("\x02\x01", 2)},
    };
    int i = 0;
    for (const auto& c : cases) {
        // A new file for each case, i0.bin to i3.bin, so bytes from one case cannot satisfy the
        // next.
        std::string name = "i" + std::to_string(i++) + ".bin";
        void* x = open(name, "write");
        ASSERT_NE(x, nullptr);
        ASSERT_EQ(object_attr_getlong(x, gensym("isopen")), 1) << name;
        object_attr_setsym(x, gensym("byteorder"), gensym(c.order));
        t_atom rv = call(x, "writeint16", {L(c.value)});
        EXPECT_EQ(atom_getlong(&rv), 1) << c.order;
        // Closed before the file is read back, so the comparison does not depend on when written
        // data reaches the disk.
        call(x, "close", {});
        EXPECT_EQ(read(dir + "/" + name), c.bytes) << c.order << " " << c.value;
    }
    // Little order reads ff fe as 0xfeff, which is -257 as a signed 16-bit value. The order is
    // then switched in mid-file: the position stays at 2, and 00 00 and 01 00 read in big order as
    // 0 and 256. That uses up all six bytes.
    write("r.bin", std::string("\xff\xfe\x00\x00\x01\x00", 6));
    void* x = open("r.bin", "read");
    object_attr_setsym(x, gensym("byteorder"), gensym("little"));
    EXPECT_EQ(longs(call(x, "readint16", {L(1)})), std::vector<t_atom_long>{-257});
    object_attr_setsym(x, gensym("byteorder"), gensym("big"));
    EXPECT_EQ(longs(call(x, "readint16", {L(2)})), (std::vector<t_atom_long>{0, 256}));
    t_atom none = call(x, "readint16", {L(1)});
    EXPECT_EQ(none.a_type, A_NOTHING) << "nothing read, no result";
}

TEST_F(Obfile, ReadLine) {
    // The first line ends at "\r\n", and both bytes are consumed but not returned, which puts the
    // position at 3. The last line has no break and is still returned; after it there is nothing
    // left.
    write("lines.txt", "a\r\nb");
    void* x = open("lines.txt", "read");
    ASSERT_NE(x, nullptr);
    t_atom rv = call(x, "readline", {});
    ASSERT_EQ(rv.a_type, A_SYM);
    EXPECT_STREQ(rv.a_w.w_sym->s_name, "a");
    EXPECT_EQ(object_attr_getlong(x, gensym("position")), 3);
    rv = call(x, "readline", {});
    ASSERT_EQ(rv.a_type, A_SYM);
    EXPECT_STREQ(rv.a_w.w_sym->s_name, "b");
    EXPECT_EQ(call(x, "readline", {}).a_type, A_NOTHING);
    // Without an argument one call returns at most 512 characters, so 600 leaves 88 for the calls
    // below.
    write("long.txt", std::string(600, 'q'));
    void* y = open("long.txt", "read");
    rv = call(y, "readline", {});
    ASSERT_EQ(rv.a_type, A_SYM);
    EXPECT_EQ(strlen(rv.a_w.w_sym->s_name), 512u);
    // A maximum of 0 gives no result and consumes nothing, as the 88 characters read next show.
    EXPECT_EQ(call(y, "readline", {L(0)}).a_type, A_NOTHING);
    // A maximum far beyond the file reads what is left, without asking for that much memory.
    rv = call(y, "readline", {L(t_atom_long(1) << 50)});
    ASSERT_EQ(rv.a_type, A_SYM);
    EXPECT_EQ(strlen(rv.a_w.w_sym->s_name), 88u);
}

TEST_F(Obfile, AccessIsCoercedButTheConstructorKeepsItsArgument) {
    // The unknown access word opens the existing file for reading and writing without emptying it.
    // The single byte 0x41 replaces the first character, so "abc" becomes "Abc".
    write("rw.bin", "abc");
    void* x = open("rw.bin", "bogus");
    ASSERT_NE(x, nullptr);
    EXPECT_STREQ(object_attr_getsym(x, gensym("access"))->s_name, "bogus");
    t_atom rv = call(x, "writebytes", {L(0x41)});
    EXPECT_EQ(atom_getlong(&rv), 1) << "opened for reading and writing";
    call(x, "close", {});
    EXPECT_EQ(read(dir + "/rw.bin"), "Abc");
    // Setting an attribute replaces an unknown word with a default, unlike the constructor above,
    // which left "bogus" readable in "access". The object is closed by now, and its attributes
    // still accept values.
    struct Case { const char* attr; const char* in; const char* out; } cases[] = {
        {"access", "bogus", "read"},     {"access", "readwrite", "readwrite"}, {"byteorder", "middle", "native"},
        {"byteorder", "big", "big"},     {"linebreak", "dos", "dos"},          {"linebreak", "amiga", "native"},
    };
    for (const auto& c : cases) {
        object_attr_setsym(x, gensym(c.attr), gensym(c.in));
        EXPECT_STREQ(object_attr_getsym(x, gensym(c.attr))->s_name, c.out) << c.attr << " " << c.in;
    }
    // A type code has four characters: "ab" is filled up with spaces and "abcdef" is cut to
    // "abcd".
    struct Type { const char* sym; t_fourcc code; } types[] = {
        {"ab", KEL_FOURCC('a', 'b', ' ', ' ')}, {"", KEL_FOURCC('T', 'E', 'X', 'T')}, {"abcdef", KEL_FOURCC('a', 'b', 'c', 'd')}};
    for (const auto& t : types) EXPECT_EQ(sym2type(gensym(t.sym)), t.code) << t.sym;
}

TEST_F(Obfile, WriteLinesStringsAndFloatsAndReadChars) {
    void* x = open("mixed.bin", "readwrite");
    ASSERT_NE(x, nullptr);
    object_attr_setsym(x, gensym("linebreak"), gensym("dos"));
    t_atom s;
    atom_setsym(&s, gensym("hi"));
    t_atom wrote = call(x, "writeline", {s});
    EXPECT_EQ(atom_getlong(&wrote), 2) << "text bytes, without the break";
    t_atom f;
    atom_setfloat(&f, 1.5);
    object_attr_setsym(x, gensym("byteorder"), gensym("big"));
    wrote = call(x, "writefloat32", {f});
    EXPECT_EQ(atom_getlong(&wrote), 1);
    // Two text bytes, two break bytes and a four-byte float make 8. The break counts here although
    // writeline did not report it.
    EXPECT_EQ(object_attr_getlong(x, gensym("eof")), 8);
    object_attr_setlong(x, gensym("position"), 0);
    std::vector<t_atom> chars = atoms_of(call(x, "readchars", {L(2)}));
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_STREQ(atom_getsym(&chars[0])->s_name, "h");
    EXPECT_STREQ(atom_getsym(&chars[1])->s_name, "i");
    // Skips "hi\r\n" to land on the float. 1.5 has an exact 32-bit form, 3f c0 00 00 in big order,
    // so comparing for equality is sound.
    object_attr_setlong(x, gensym("position"), 4);
    std::vector<t_atom> floats = atoms_of(call(x, "readfloat32", {L(1)}));
    ASSERT_EQ(floats.size(), 1u);
    EXPECT_EQ(atom_getfloat(&floats[0]), 1.5);
    call(x, "close", {});
    EXPECT_EQ(read(dir + "/mixed.bin"), std::string("hi\r\n\x3f\xc0\x00\x00", 8));
    EXPECT_EQ(object_attr_getlong(x, gensym("isopen")), 0);
    EXPECT_EQ(call(x, "readbytes", {L(1)}).a_type, A_NOTHING) << "closed: nothing";
}

TEST_F(Obfile, ReadTextGivesAStringObject) {
    // Both "\r\n" and a lone "\r" must come back as one "\n", while quotes and backslashes pass
    // through unchanged.
    write("t.txt", "one\r\ntwo \"quoted\" \\ back\r");
    void* x = open("t.txt", "read");
    ASSERT_NE(x, nullptr);
    t_atom rv = call(x, "readtext", {});
    ASSERT_EQ(rv.a_type, A_OBJ);
    auto* str = reinterpret_cast<t_string*>(rv.a_w.w_obj);
    EXPECT_STREQ(string_getptr(str), "one\ntwo \"quoted\" \\ back\n");
    // The string object belongs to the caller, and TearDown knows nothing of it.
    object_free(str);
    call(x, "close", {});
    t_atom closed = call(x, "readtext", {});
    // On a closed file readtext answers -1, where readbytes leaves no result at all.
    EXPECT_EQ(atom_getlong(&closed), -1);
}

} // namespace
