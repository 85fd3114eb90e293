// Drives the kelpcre object by direct calls and by messages, and compares the matches it hands
// back as text. show() flattens the returned atoms, so one string per case checks the count, order
// and type of the results together. A successful execute leaves an array, and with a replacement
// set also a new text, both of which the test releases. The suite calls obex_init and then
// kelpcre_init once, before its first pattern is made. The width macro has to stand before
// pcre2.h, which picks its 8-bit names by it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <gtest/gtest.h>
#include <pcre2.h>

#include <string>

#include "data/kel_pcre.h"
#include "tests/support/post_capture.h"

namespace {

// Matches as text: integers plain, floats with "f", symbols quoted, arrays in brackets.
std::string show(long ac, const t_atom* av) {
    std::string s;
    for (long i = 0; i < ac; ++i) {
        if (i) s += ' ';
        const t_atom* a = av + i;
        char buf[64];
        switch (atom_gettype(a)) {
        case A_LONG: s += std::to_string(atom_getlong(a)); break;
        // The suffix keeps the number types apart: -3e2 prints as -300f, where an integer would
        // print as -300. %g drops a trailing point, so 1. shows as 1f.
        case A_FLOAT: snprintf(buf, sizeof buf, "%gf", atom_getfloat(a)); s += buf; break;
        case A_SYM: s += '"' + std::string(atom_getsym(a)->s_name) + '"'; break;
        case A_OBJ: {
            long n = 0;
            t_atom* v = nullptr;
            EXPECT_TRUE(atomisatomarray(a));
            // Groups are held in a nested array that follows the whole match, so x=1 comes out as
            // "x=1" ["x" 1].
            atomarray_getatoms(static_cast<t_atomarray*>(static_cast<void*>(atom_getobj(a))), &n, &v);
            s += "[" + show(n, v) + "]";
            break;
        }
        default: s += "?";
        }
    }
    return s;
}

class Kelpcre : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        obex_init();
        kelpcre_init();
    }
};

TEST_F(Kelpcre, MatchesGroupsAndNumbers) {
    // Text that is a decimal number in full becomes an integer or a float, and the rest stays a
    // symbol. 99999999999999999999 does not fit 64 bits and turns into the float 1e+20, +4 loses
    // its sign, and 1e lacks its exponent digits and remains text.
    struct Case { const char* pattern; const char* text; const char* want; } cases[] = {
        {"\\d+", "a1b22c333", "1 22 333"},
        {"([a-z]+)=([0-9.e+-]+)", "x=1 yy=2.5 z=-3e2", "\"x=1\" [\"x\" 1] \"yy=2.5\" [\"yy\" 2.5f] \"z=-3e2\" [\"z\" -300f]"},
        {"\\[(\\d.*)\\]$", "name[12]", "\"[12]\" [12]"},
        {"([0-9]*[A-G,a-g]?#?) *([\\+|-]?\\d|)", "C#3", "\"C#3\" [\"C#\" 3] \"\" [\"\" \"\"]"},
        {"([-+]?[0-9]*\\.?[0-9]+|-INF|) *(ST|HZ|KHZ|DB|S|MS|%|L|R|)", "-INF DB", "\"-INF DB\" [\"-INF\" \"DB\"] \"\" [\"\" \"\"]"},
        {"(a)|(b)", "b", "\"b\" [\"\" \"b\"]"},                       // a group that took no part
        {"x*", "axb", "\"\" \"x\" \"\" \"\""},                           // empty matches move on
        {"\xc3\xa9+", "caf\xc3\xa9\xc3\xa9!", "\"\xc3\xa9\xc3\xa9\""},  // UTF-8 characters, not bytes
        {".", "\xe2\x82\xac" "1", "\"\xe2\x82\xac\" 1"},
        {"\\w+", "ab\xff" "cd", "\"ab\" \"cd\""},                        // invalid bytes are stepped over
        {"\\S+", "+4 -0 1. .5 1e3 99999999999999999999 12abc 0x1F 1e", "4 0 1f 0.5f 1000f 1e+20f \"12abc\" \"0x1F\" \"1e\""},
    };
    for (const auto& c : cases) {
        t_kelpcre* x = kelpcre_new(c.pattern);
        ASSERT_NE(x, nullptr) << c.pattern;
        t_atomarray* m = nullptr;
        ASSERT_EQ(kelpcre_execute(x, c.text, &m, nullptr), 0) << c.pattern;
        ASSERT_NE(m, nullptr);
        long ac = 0;
        t_atom* av = nullptr;
        atomarray_getatoms(m, &ac, &av);
        EXPECT_EQ(show(ac, av), c.want) << c.pattern << " on " << c.text;
        object_free(m);
        object_free(x);
    }
}

TEST_F(Kelpcre, NoMatchGivesNoArray) {
    t_kelpcre* x = kelpcre_new("z+");
    ASSERT_NE(x, nullptr);
    // Both out pointers start as non-null dummies, so the null checks below prove that a failed
    // call clears them.
    t_atomarray* m = reinterpret_cast<t_atomarray*>(1);
    char* sub = reinterpret_cast<char*>(1);
    EXPECT_NE(kelpcre_execute(x, "abc", &m, &sub), 0);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(sub, nullptr);
    EXPECT_NE(kelpcre_execute(x, "", &m, nullptr), 0);
    EXPECT_NE(kelpcre_execute(x, nullptr, &m, nullptr), 0);
    object_free(x);
}

TEST_F(Kelpcre, ExecuteMessageAndReplacement) {
    auto* x = static_cast<t_object*>(object_new_imp(gensym("nobox"), gensym("kelpcre"), (void*)"(\\w+)@(\\w+)", nullptr,
                                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(kelpcre_groupcount(reinterpret_cast<t_kelpcre*>(x)), 2);
    // Groups are taken by number: me@home has me as $1 and home as $2, which gives "home at me".
    EXPECT_EQ((long)object_method(x, gensym("replacement"), (void*)"$2 at $1"), 0);
    struct Case { const char* text; const char* want; } cases[] = {
        {"me@home, you@work", "home at me, work at you"},
        {"@ nothing to change @", nullptr},
        {"caf\xc3\xa9 me@home \xe2\x82\xac", "caf\xc3\xa9 home at me \xe2\x82\xac"},   // other text kept as it was
    };
    for (const auto& c : cases) {
        t_atomarray* m = nullptr;
        char* sub = nullptr;
        long err = (long)object_method(x, gensym("execute"), (void*)c.text, &m, &sub);
        if (!c.want) {
            EXPECT_NE(err, 0);
            // Without a match the text stays null even though a replacement is set, so a caller
            // has to fall back on its own input.
            EXPECT_EQ(sub, nullptr);
            continue;
        }
        ASSERT_EQ(err, 0);
        ASSERT_NE(sub, nullptr);
        EXPECT_STREQ(sub, c.want);
        // The two results are released differently: the text as a memory block, the array as an
        // object.
        sysmem_freeptr(sub);
        object_free(m);
    }
    object_free(x);
}

TEST_F(Kelpcre, BadPatternsAndRunawayMatchesAreErrors) {
    keltest::PostCapture posts;
    for (const char* bad : {"(", "[a-", "a{2,1}", "\\", "\xff"}) {
        EXPECT_EQ(kelpcre_new(bad), nullptr) << bad;
    }
    // Counted before the null pattern is tried, so the five errors belong to the five texts above.
    EXPECT_EQ(posts.texts(POST_KIND_ERROR).size(), 5u);
    EXPECT_EQ(kelpcre_new(nullptr), nullptr);
    t_atom sym;
    atom_setsym(&sym, gensym("a+"));   // the pattern is a C text: typed creation is refused, not misread
    EXPECT_EQ(object_new_typed(gensym("nobox"), gensym("kelpcre"), 1, &sym), nullptr);
    // Exponential backtracking hits the match limit and is reported instead of hanging.
    t_kelpcre* x = kelpcre_new("(a+)+$");
    ASSERT_NE(x, nullptr);
    // Forty letters can be split among the nested repeats in 2 to the 39 ways, and the "!" makes
    // each of them fail at the $.
    std::string text(40, 'a');
    text += '!';
    posts.clear();
    t_atomarray* m = nullptr;
    EXPECT_NE(kelpcre_execute(x, text.c_str(), &m, nullptr), 0);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(posts.texts(POST_KIND_ERROR).size(), 1u);
    object_free(x);
}

TEST_F(Kelpcre, CompiledToMachineCodeWhereAvailable) {
    // JIT support depends on how PCRE2 was built, so the expected answer comes from the library
    // itself; the matches must be the same either way.
    uint32_t jit = 0;
    pcre2_config(PCRE2_CONFIG_JIT, &jit);
    t_kelpcre* x = kelpcre_new("[a-z]+\\d");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(kelpcre_isjit(x), long(jit != 0));
    t_atomarray* m = nullptr;
    ASSERT_EQ(kelpcre_execute(x, "ab1 cd2", &m, nullptr), 0);
    // The pattern has no groups, so each match is a single atom: ab1 and cd2 make 2.
    EXPECT_EQ(atomarray_getsize(m), 2);
    object_free(m);
    object_free(x);
}

} // namespace
