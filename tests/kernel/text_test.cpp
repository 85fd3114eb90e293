/*
 * Checks the path from text to atoms and back: parsing, printing, and reading the printed form
 * again. Small helpers parse a string and turn the atoms into a compact notation that shows type
 * and value, so that a table of strings can state the expected result. The other tests cover
 * argument modes, printing flags, caller-supplied buffers, limits and quoting. Arrays and texts
 * that the calls allocate are freed by whoever asked for them, while those supplied by the caller
 * are not.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_text.h"
#include "tests/support/post_capture.h"

namespace {

// A readable description of atoms: L5 F1.5 S'abc' ; , D1 Y'$1-x'
std::string describe(long ac, const t_atom* av) {
    std::string s;
    char buf[64];
    for (long i = 0; i < ac; i++) {
        if (i) s += ' ';
        const t_atom& a = av[i];
        switch (a.a_type) {
        case A_LONG: snprintf(buf, sizeof buf, "L%lld", a.a_w.w_long); s += buf; break;
        // Seventeen significant digits tell any two different doubles apart, so 0.1 appears as
        // 0.10000000000000001 in the expected strings.
        case A_FLOAT: snprintf(buf, sizeof buf, "F%.17g", a.a_w.w_float); s += buf; break;
        // The quotes make an empty symbol visible and show where a symbol with spaces ends.
        case A_SYM: s += "S'" + std::string(a.a_w.w_sym->s_name) + "'"; break;
        case A_DOLLSYM: s += "Y'" + std::string(a.a_w.w_sym->s_name) + "'"; break;
        case A_DOLLAR: snprintf(buf, sizeof buf, "D%lld", a.a_w.w_long); s += buf; break;
        case A_SEMI: s += ";"; break;
        case A_COMMA: s += ","; break;
        default: s += "?"; break;
        }
    }
    return s;
}

std::string parse(const char* text, long mode = 0) {
    long ac = 0;
    t_atom* av = nullptr;
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a string.
    EXPECT_EQ(kel_text_parse(text, -1, mode, &ac, &av), 0) << text;
    std::string d = describe(ac, av);
    sysmem_freeptr(av);
    return d;
}

// Lets atom_gettext allocate the text, and checks on each call that the size counts the closing
// zero: an empty text has size 1.
std::string gettext(long ac, const t_atom* av, long flags = 0) {
    long size = 0;
    char* text = nullptr;
    EXPECT_EQ(atom_gettext(ac, av, &size, &text, flags), 0);
    std::string s = text ? text : "<null>";
    EXPECT_EQ(size, long(s.size() + 1));
    sysmem_freeptr(text);
    return s;
}

// The reading mode and the printing flags are separate bit sets; text with arguments comes back
// unchanged only when both are set for dollars.
std::string reformat(const char* text, long lexmode = 0, long fmt = 0) {
    long ac = 0;
    t_atom* av = nullptr;
    kel_text_parse(text, -1, lexmode, &ac, &av);
    std::string s = gettext(ac, av, fmt);
    sysmem_freeptr(av);
    return s;
}

struct Case {
    const char* text;       // input
    const char* atoms;      // what it reads as
    const char* printed;    // how the atoms print (default flags); reads back to the same atoms
};

} // namespace

// Every atom of a text comes back in order, whatever its count: a few are gathered in a
// fixed room before the one allocation, more spill past it.
TEST(Text, ParseKeepsEveryAtomAroundItsFirstRoom) {
    // The counts sit just below, at and just above 16, with 33 a little past twice that.
    for (int n : {1, 15, 16, 17, 33}) {
        SCOPED_TRACE(n);
        std::string text;
        // Atom i holds the number i, so a lost, doubled or misplaced atom shows at its index.
        for (int i = 0; i < n; ++i) text += (i ? " " : "") + std::to_string(i);
        long ac = 0;
        t_atom* av = nullptr;
        ASSERT_EQ(atom_setparse(&ac, &av, text.c_str()), 0);
        ASSERT_EQ(ac, n);
        for (int i = 0; i < n; ++i) EXPECT_EQ(atom_getlong(av + i), i);
        sysmem_freeptr(av);
    }
}

TEST(Text, ParsePrintAndReadBack) {
    // Integers too large for 64 bits become floats. A whole float prints with a trailing point so
    // that it does not come back as an integer, and infinity prints as 1e999, which overflows to
    // infinity again. A quoted "1" is a symbol and keeps its quotes when printed, or it would be
    // read as a number.
    const Case cases[] = {
        {"", "", ""},
        {"   \t\n ", "", ""},
        {"1 -1 +7 0", "L1 L-1 L7 L0", "1 -1 7 0"},
        {"9223372036854775807 -9223372036854775808", "L9223372036854775807 L-9223372036854775808",
         "9223372036854775807 -9223372036854775808"},
        {"99999999999999999999", "F1e+20", "1e+20"},
        {"-123456789012345678901234", "F-1.2345678901234569e+23", "-1.2345678901234569e+23"},
        {"1.5 -0.25 .5 1. -2.", "F1.5 F-0.25 F0.5 F1 F-2", "1.5 -0.25 0.5 1. -2."},
        {"0.1 3.14159265358979", "F0.10000000000000001 F3.14159265358979", "0.1 3.14159265358979"},
        {"1e3 1E-3 -2.5e+2 1e400 -1e400 1e-400", "F1000 F0.001 F-250 Finf F-inf F0", "1000. 0.001 -250. 1e999 -1e999 0."},
        {"1e-7 12345678901234567.", "F9.9999999999999995e-08 F12345678901234568", "1e-07 1.2345678901234568e+16"},
        {"- -- 1e e5 1.2.3 0x10 inf nan 1a", "S'-' S'--' S'1e' S'e5' S'1.2.3' S'0x10' S'inf' S'nan' S'1a'",
         "- -- 1e e5 1.2.3 0x10 inf nan 1a"},
        {"a,b;c", "S'a' , S'b' ; S'c'", "a , b ; c"},
        {"set 1, 2;", "S'set' L1 , L2 ;", "set 1 , 2 ;"},
        {"\"hello world\" \"\" \"1\"", "S'hello world' S'' S'1'", "\"hello world\" \"\" \"1\""},
        {"\"a\\\"b\" \"c\\\\d\"", "S'a\"b' S'c\\d'", "a\\\"b c\\\\d"},
        {"\\, \\; a\\ b \\1", "S',' S';' S'a b' S'1'", "\\, \\; \"a b\" \"1\""},
        {"\"x,y;z\" tab\\\tx", "S'x,y;z' S'tab\tx'", "x\\,y\\;z \"tab\tx\""},
        {"$1 #1 $name a$1", "S'$1' S'#1' S'$name' S'a$1'", "$1 #1 $name a$1"},
        {"ab\"c d\"e", "S'abc de'", "\"abc de\""},
        {"unterminated \"quote here", "S'unterminated' S'quote here'", "unterminated \"quote here\""},
        {"trailing\\", "S'trailing'", "trailing"},
        {"caf\xc3\xa9 \xe2\x82\xac", "S'caf\xc3\xa9' S'\xe2\x82\xac'", "caf\xc3\xa9 \xe2\x82\xac"},
    };
    for (const Case& c : cases) {
        long ac = 0;
        t_atom* av = nullptr;
        ASSERT_EQ(atom_setparse(&ac, &av, c.text), 0) << c.text;
        EXPECT_EQ(describe(ac, av), c.atoms) << "reading [" << c.text << "]";
        std::string printed = gettext(ac, av);
        EXPECT_EQ(printed, c.printed) << "printing [" << c.text << "]";
        // Printed text reads back as the same atoms (except where reading lost a value).
        long ac2 = 0;
        t_atom* av2 = nullptr;
        atom_setparse(&ac2, &av2, printed.c_str());
        // The loop below indexes the second array by the first one's count, so a mismatch must end
        // the test here.
        ASSERT_EQ(ac2, ac) << printed;
        for (long i = 0; i < ac; i++) {
            if (av[i].a_type == A_FLOAT && av2[i].a_type == A_FLOAT)
                EXPECT_EQ(av[i].a_w.w_float, av2[i].a_w.w_float) << printed;
            else
                EXPECT_TRUE(atom_equal(av + i, av2 + i)) << printed << " atom " << i;
            // Checked apart from the value, since 2 and 2. are equal as numbers but differ in
            // type.
            EXPECT_EQ(av[i].a_type, av2[i].a_type) << printed << " atom " << i;
        }
        sysmem_freeptr(av);
        sysmem_freeptr(av2);
    }
}

TEST(Text, FloatsRoundTripExactly) {
    // Besides ordinary fractions these include values on both sides of the change to exponent
    // notation, the smallest and largest positive doubles, and negative zero. The whole number 440
    // must still come back as a float.
    const double values[] = {0.1, 1.0 / 3, -2.0 / 7, 1e-5, 9.999e-6, 1e15, 9.999999e15, 1e16, 123456.789,
                             5e-324, 1.7976931348623157e308, -0.0, 440.0, 0.001};
    for (double v : values) {
        t_atom a;
        atom_setfloat(&a, v);
        std::string s = gettext(1, &a);
        long ac = 0;
        t_atom* av = nullptr;
        atom_setparse(&ac, &av, s.c_str());
        ASSERT_EQ(ac, 1) << s;
        EXPECT_EQ(av[0].a_type, A_FLOAT) << s;
        EXPECT_EQ(av[0].a_w.w_float, v) << s;
        // Negative zero compares equal to zero, so the check above would not notice a lost sign.
        EXPECT_EQ(std::signbit(av[0].a_w.w_float), std::signbit(v)) << s;
        sysmem_freeptr(av);
    }
}

TEST(Text, ArgumentModes) {
    // Only a dollar followed by nothing but digits becomes a numbered argument. A dollar anywhere
    // else in a word makes a dollar symbol, as in a$1 or $1.5, and one that is escaped or quoted
    // stays in a plain symbol.
    EXPECT_EQ(parse("$1 $23 $0 $ $name a$1 \\$1 \"$2\" $1.5", KEL_LEX_DOLLAR),
              "D1 D23 D0 Y'$' Y'$name' Y'a$1' S'$1' S'$2' Y'$1.5'");
    // Here the pound sign introduces arguments, and one inside a word is stored as a dollar: x#2y
    // becomes x$2y. Without a digit after it, the sign stays ordinary text.
    EXPECT_EQ(parse("#1 #12 x#2y # #a", KEL_LEX_POUND), "D1 D12 Y'x$2y' S'#' S'#a'");
    EXPECT_EQ(parse("a,b;c", KEL_LEX_NOSEP), "S'a,b;c'");
    // Argument atoms print as "$n" and symbols holding "$" get escaped, so text
    // made for argument reading reads back unchanged.
    EXPECT_EQ(reformat("$1 a$2 \\$3 \"$4 x\"", KEL_LEX_DOLLAR, KEL_FMT_DOLLAR), "$1 a$2 \\$3 \"$4 x\"");
    // These are the atoms behind the round trip above: the last two are plain symbols, so they
    // have to print with an escape or quotes, or they would turn into arguments when read again.
    EXPECT_EQ(parse("$1 a$2 \\$3 \"$4 x\"", KEL_LEX_DOLLAR), "D1 Y'a$2' S'$3' S'$4 x'");
}

TEST(Text, GettextOptions) {
    t_atom a[5];
    atom_setlong(a, 3);
    atom_setfloat(a + 1, 2.5);
    atom_setsym(a + 2, gensym("two words"));
    atom_setsym(a + 3, gensym("q\"b\\s"));
    // A third has endless decimals, so it shows the precision of each setting: sixteen digits by
    // default, two in low and twelve in high resolution.
    atom_setfloat(a + 4, 1.0 / 3);
    // A space leads to surrounding quotes, while a quote or backslash in a word without spaces is
    // only escaped.
    EXPECT_EQ(gettext(5, a), "3 2.5 \"two words\" q\\\"b\\\\s 0.3333333333333333");
    // Without quoting the escapes go too, so this form may not read back: "two words" would become
    // two atoms.
    EXPECT_EQ(gettext(5, a, OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE), "3 2.5 two words q\"b\\s 0.3333333333333333");
    EXPECT_EQ(gettext(5, a, OBEX_UTIL_ATOM_GETTEXT_SYM_FORCE_QUOTE),
              "3 2.5 \"two words\" \"q\\\"b\\\\s\" 0.3333333333333333");
    EXPECT_EQ(gettext(5, a, OBEX_UTIL_ATOM_GETTEXT_COMMA_DELIM), "3, 2.5, \"two words\", q\\\"b\\\\s, 0.3333333333333333");
    EXPECT_EQ(gettext(2, a, OBEX_UTIL_ATOM_GETTEXT_FORCE_ZEROS), "3 2.500000");
    EXPECT_EQ(gettext(5, a, OBEX_UTIL_ATOM_GETTEXT_NUM_LO_RES | OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE),
              "3 2.5 two words q\"b\\s 0.33");
    EXPECT_EQ(gettext(5, a, OBEX_UTIL_ATOM_GETTEXT_NUM_HI_RES | OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE),
              "3 2.5 two words q\"b\\s 0.333333333333");
    EXPECT_EQ(gettext(2, a, OBEX_UTIL_ATOM_GETTEXT_NUM_LO_RES | OBEX_UTIL_ATOM_GETTEXT_FORCE_ZEROS), "3 2.50");
    t_atom whole;
    atom_setfloat(&whole, 2.0);
    EXPECT_EQ(gettext(1, &whole, OBEX_UTIL_ATOM_GETTEXT_NUM_LO_RES), "2.");
    EXPECT_EQ(gettext(0, a), "");
    // A null array gives an empty text even though the count says 3.
    EXPECT_EQ(gettext(3, nullptr), "");
    t_atom odd;
    odd.a_type = 77;
    odd.a_w.w_long = 0;
    EXPECT_EQ(gettext(1, &odd), "<unknown>");
}

TEST(Text, GettextIntoCallersBuffer) {
    t_atom a[3];
    atom_setsym(a, gensym("abcdef"));
    atom_setsym(a + 1, gensym("\xc3\xa9\xc3\xa9"));
    atom_setlong(a + 2, 12345);
    char buf[10];
    char* p = buf;
    // With a non-null text pointer the size goes in as the buffer's capacity, and the text is
    // written in place instead of being allocated.
    long size = sizeof buf;
    ASSERT_EQ(atom_gettext(3, a, &size, &p, 0), 0);
    EXPECT_EQ(p, buf);
    // Seven bytes for "abcdef " and two for one "é" make 9, and the closing zero makes 10.
    EXPECT_EQ(size, 10);
    // "abcdef éé" is 11 bytes: cut to 9 without splitting the second "é".
    EXPECT_STREQ(buf, "abcdef \xc3\xa9");
    EXPECT_EQ(atom_gettext(1, a, nullptr, &p, 0), KEL_ERR_NULLPTR);
}

TEST(Text, CallersArrayAndLimits) {
    t_atom own[3];
    t_atom* av = own;
    long ac = 3;
    // The count is the room on the way in and the number stored on the way out. The 4 and 5 are
    // dropped and the call still returns 0, so the return value does not reveal the cut.
    ASSERT_EQ(atom_setparse(&ac, &av, "1 2 3 4 5"), 0);
    EXPECT_EQ(av, own);
    EXPECT_EQ(ac, 3);
    EXPECT_EQ(describe(ac, av), "L1 L2 L3");
    // A null text gives no atoms and no array.
    ac = 0;
    av = nullptr;
    EXPECT_EQ(atom_setparse(&ac, &av, nullptr), 0);
    EXPECT_EQ(ac, 0);
    EXPECT_EQ(av, nullptr);
    EXPECT_EQ(atom_setparse(nullptr, &av, "1"), KEL_ERR_NULLPTR);
}

TEST(Text, AtMostOneMillionAtoms) {
    std::string big;
    big.reserve(2 * (KEL_TEXT_MAXATOMS + 3));
    for (long i = 0; i < KEL_TEXT_MAXATOMS + 3; i++) big += "7 ";
    keltest::PostCapture cap;
    long ac = 0;
    t_atom* av = nullptr;
    // Going over the limit is reported as an error, yet the atoms up to the limit are handed over
    // and still have to be freed.
    EXPECT_EQ(atom_setparse(&ac, &av, big.c_str()), KEL_ERR_GENERIC);
    EXPECT_EQ(ac, KEL_TEXT_MAXATOMS);
    ASSERT_NE(av, nullptr);
    EXPECT_EQ(av[ac - 1].a_w.w_long, 7);
    sysmem_freeptr(av);
    // One line is posted for the whole text, though three atoms were over.
    EXPECT_EQ(cap.texts(POST_KIND_ERROR).size(), 1u);
    // Exactly the limit is fine.
    big.resize(2 * KEL_TEXT_MAXATOMS);
    ac = 0;
    // The pointer still holds the freed array's address. Left as it is, it would be taken for an
    // array supplied by the caller.
    av = nullptr;
    EXPECT_EQ(atom_setparse(&ac, &av, big.c_str()), 0);
    EXPECT_EQ(ac, KEL_TEXT_MAXATOMS);
    sysmem_freeptr(av);
}

TEST(Text, TextToAtomsAndReadatom) {
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(text_toatoms("1 /usr/local/lib 2.5", &ac, &av), 0);
    EXPECT_EQ(describe(ac, av), "L1 S'/usr/local/lib' F2.5");
    sysmem_freeptr(av);

    char text[] = "sms 12 \"a b\", c;";
    char* h = text;
    // The length leaves out the closing zero. Each readatom call moves the position on, and 0
    // means that nothing is left.
    long pos = 0, len = long(sizeof text - 1);
    std::vector<t_atom> got;
    t_atom a;
    while (readatom(nullptr, &h, &pos, len, &a)) got.push_back(a);
    EXPECT_EQ(describe(long(got.size()), got.data()), "S'sms' L12 S'a b' , S'c' ;");
    EXPECT_EQ(pos, len);
    EXPECT_EQ(readatom(nullptr, &h, &pos, len, &a), 0);
    // The length bounds the read even inside a longer text.
    pos = 0;
    got.clear();
    while (readatom(nullptr, &h, &pos, 5, &a)) got.push_back(a);
    // Five characters are "sms 1", so the 12 is cut to 1.
    EXPECT_EQ(describe(long(got.size()), got.data()), "S'sms' L1");
}

TEST(Text, AtomsTotextAtomStringQuotestring) {
    t_atom a[4];
    atom_setlong(a, -4);
    atom_setfloat(a + 1, 1.5);
    atom_setsym(a + 2, gensym("a b"));
    atom_setsym(a + 3, gensym(""));
    char buf[KEL_ATOMS_TOTEXT_MAX];
    // Unlike atom_gettext, this writes floats with six decimals, leaves symbols unquoted and puts
    // a space after each printed atom. The empty symbol adds nothing, not even its space.
    EXPECT_EQ(atoms_totext(buf, 4, a), long(std::strlen("-4 1.500000 a b ")));
    EXPECT_STREQ(buf, "-4 1.500000 a b ");
    EXPECT_EQ(atoms_totext(buf, 0, a), 0);
    EXPECT_STREQ(buf, "");

    EXPECT_STREQ(atom_string(a + 1), "1.5");
    EXPECT_STREQ(atom_string(a + 2), "a b");

    EXPECT_STREQ(quotestring(""), "");
    EXPECT_STREQ(quotestring("plain"), "plain");
    // Text that is already in quotes is not wrapped a second time.
    EXPECT_STREQ(quotestring("\"already quoted\""), "\"already quoted\"");
    EXPECT_STREQ(quotestring("two words"), "\"two words\"");
    EXPECT_STREQ(quotestring("say \"hi\" now"), "\"say \\\"hi\\\" now\"");
    std::string longtext(3000, 'x');
    longtext[10] = ' ';
    const char* q = quotestring(longtext.c_str());
    EXPECT_LT(std::strlen(q), size_t(KEL_QUOTESTRING_MAX));
    EXPECT_EQ(q[0], '"');
    // The long text is cut to fit, but the closing quote is still there.
    EXPECT_EQ(q[std::strlen(q) - 1], '"');
    std::string late(3000, 'x');
    late[2500] = ' ';   // beyond what is examined
    // Two char pointers are compared by address here, so this checks that the input itself comes
    // back and not a copy.
    EXPECT_EQ(quotestring(late.c_str()), late.c_str());

    char out[KEL_QUOTESTRING_MAX];
    // The returned length counts the two quotes but not the closing zero.
    EXPECT_EQ(quotestring_copy("a b", out, 0), 5);
    EXPECT_STREQ(out, "\"a b\"");
    quotestring_copy("ab", out, 0);
    EXPECT_STREQ(out, "ab");
    // The last argument forces quotes on a word that does not need them.
    quotestring_copy("ab", out, 1);
    EXPECT_STREQ(out, "\"ab\"");
}

TEST(Text, NumbersIgnoreTheProcessLocale) {
    std::string saved = setlocale(LC_ALL, nullptr);
    bool have = setlocale(LC_ALL, "de_DE.UTF-8") || setlocale(LC_ALL, "fr_FR.UTF-8");
    // In a locale with a decimal comma, 1.5 must still print with a point, and "2,5" must still
    // read as three atoms: 2, a comma and 5.
    std::string printed = reformat("1.5 2,5");
    setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(printed, "1.5 2 , 5");
    if (!have) GTEST_SKIP() << "no locale with a decimal comma installed";
}
