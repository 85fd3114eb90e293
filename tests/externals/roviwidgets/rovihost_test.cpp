// The partner host's side of the bundle: the host tests on patchers holding each kind of
// device double, and the text conversions on the cases that show each rule (escapes kept
// or dropped, sizes, quotes, the first token and the buffer it must not overrun, quoted
// JSON made a registered dictionary). The bundle keeps these functions to itself, so the
// program compiles their source in.
#include <gtest/gtest.h>

#include <string>

#include "externals/roviwidgets/rovihost.cpp"
#include "tests/externals/roviwidgets/rovi_fixture.h"
#include "tests/support/plug_host.h"

namespace {

using rovitest::RoviTest;

// The text has to be in sysmem memory because rovi_api_restring_torovi takes it over: the tests
// free only the pointer that comes back.
char* owned(const char* s) {
    auto* t = static_cast<char*>(sysmem_newptr((long)std::strlen(s) + 1));
    std::strcpy(t, s);
    return t;
}
// The text, freed.
std::string take(char* t) {
    std::string s = t ? t : "<none>";
    if (t) sysmem_freeptr(t);
    return s;
}

class Host : public RoviTest {};

TEST_F(Host, TheHostTestsAskTheBoxsPatcher) {
    EXPECT_EQ(is_host_rovi(nullptr), 0);
    t_object* loose = (t_object*)object_new(gensym("nobox"), gensym("jsonreader"));
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(is_host_rovi(loose), 0) << "no patcher";
    EXPECT_EQ(is_host_keltilde(loose), 0);
    object_free(loose);
    struct Row {
        const char* device;
        long rovi, keltilde;
    };
    for (const Row& r : {Row{nullptr, 0, 0}, Row{"roviowner", 1, 0}, Row{"keltilde_plugdevice", 0, 1}}) {
        ASSERT_NE(make(""), nullptr);
        // The device is plugged in after the box is made, so the host tests have to look at the
        // patcher when they are called and cannot rely on an answer from creation.
        kelsupport::PlugDevice* d = r.device ? kelsupport::plugdevice_new(r.device) : nullptr;
        if (d) kelsupport::plug_into((t_object*)p, d, nullptr);
        EXPECT_EQ(is_host_rovi(x), r.rovi) << (r.device ? r.device : "plain");
        EXPECT_EQ(is_host_keltilde(x), r.keltilde) << (r.device ? r.device : "plain");
        if (d) object_obex_chuck(p, gensym("##plugdevice##"));
        // The teardown is run by hand to end this row's patcher before its device is freed and
        // before the next row makes a new one.
        TearDown();
        if (d) object_free(d);
    }
}

TEST_F(Host, TextsBetweenTheTwoConventions) {
    struct Row {
        const char* in;
        const char* torovi;
        const char* fromrovi;
    };
    // Toward rovi, a backslash is dropped only before a semicolon or comma, so the one in c\d
    // stays. The other way, each separator gains a backslash even if it already has one, and a
    // complete &quot; becomes an escaped quote. Without its semicolon the entity is left as it is.
    for (const Row& r : {Row{"a\\;b\\,c\\d", "a;b,c\\d", "a\\\\;b\\\\,c\\d"}, Row{"x,&quot;y;", "x,&quot;y;", "x\\,\\\"y\\;"},
                         Row{"", "", ""}, Row{"\\", "\\", "\\"}, Row{"&quot", "&quot", "&quot"}}) {
        EXPECT_EQ(take(rovi_api_restring_torovi(owned(r.in))), r.torovi) << r.in;
        EXPECT_EQ(take(rovi_api_restring_fromrovi(r.in)), r.fromrovi) << r.in;
    }
    EXPECT_EQ(rovi_api_restring_torovi(nullptr), nullptr);
    EXPECT_EQ(rovi_api_restring_fromrovi(nullptr), nullptr);
    // The size: 10 in, less 4 for the entity, one more for each separator, the terminator.
    char* t = rovi_api_restring_fromrovi("x,&quot;y;");
    EXPECT_EQ(sysmem_ptrsize(t), 9);
    EXPECT_EQ(std::strlen(t), 8u);
    sysmem_freeptr(t);
}

TEST_F(Host, EnquotingReplacesEveryDoubleQuote) {
    char* out = nullptr;
    // With no quote to replace, the call returns -1 and leaves the pointer null, so there is
    // nothing to free.
    EXPECT_EQ(rovi_api_enquote_string("plain", &out), -1);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(rovi_api_enquote_string("say \"hi\"", &out), 0);
    // Each quote grows from 1 character to 6, so two of them add 10: 8 + 10 = 18.
    EXPECT_EQ(std::strlen(out), std::strlen("say \"hi\"") + 10);
    EXPECT_EQ(take(out), "say &quot;hi&quot;");

    t_atom in[3], *got = nullptr;
    atom_setsym(in, gensym("a\"b"));
    atom_setlong(in + 1, 7);
    atom_setsym(in + 2, gensym("c"));
    long n = 0;
    rovi_api_enquote_atoms(0, in, &n, &got);
    EXPECT_EQ(got, nullptr) << "a count of 0 does nothing";
    rovi_api_enquote_atoms(3, in, &n, &got);
    ASSERT_EQ(n, 3);
    ASSERT_NE(got, nullptr);
    // Symbols are rewritten, while the integer and the symbol without a quote come through
    // unchanged in a new array that the caller frees.
    EXPECT_EQ(atom_getsym(got), gensym("a&quot;b"));
    EXPECT_EQ(atom_getlong(got + 1), 7);
    EXPECT_EQ(atom_getsym(got + 2), gensym("c"));
    sysmem_freeptr(got);
}

TEST_F(Host, UnquotingDropsTheOuterQuotesAndTheEscapes) {
    struct Row {
        const char* in;
        const char* out;
    };
    // A lone quote gives an empty text, a backslash at the very end is dropped, and a doubled one
    // leaves a single backslash.
    for (const Row& r : {Row{"\"a\\\"b\"", "a\"b"}, Row{"\"", ""}, Row{"", ""}, Row{"ab\\", "ab"}, Row{"a\\\\b", "a\\b"},
                         Row{"no quotes", "no quotes"}})
        EXPECT_EQ(take(rovi_api_unquote(r.in)), r.out) << r.in;
}

TEST_F(Host, TheFirstTokenAndItsBuffer) {
    char buf[32] = "untouched";
    // The returned pointer skips all three spaces and stands on the next token, and the quotes
    // around the first token are not copied.
    const char* rest = rovi_api_firsttoken("\"two words\"   rest", buf, sizeof buf);
    EXPECT_STREQ(buf, "two words");
    EXPECT_STREQ(rest, "rest");
    // A last token with no separator after it returns null and is not copied, so a caller has to
    // handle the final token itself.
    EXPECT_EQ(rovi_api_firsttoken("single", buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "two words") << "untouched without an end";
    rest = rovi_api_firsttoken("abc def", buf, sizeof buf);
    EXPECT_STREQ(buf, "abc");
    EXPECT_STREQ(rest, "def");
    // A token longer than the buffer is cut, and nothing past the buffer is written.
    char small[6];
    std::memset(small, 'z', sizeof small);
    // A size of 4 leaves room for three characters and the terminator. The array is larger than
    // the size passed, so the z at index 4 shows any overrun, and the rest still begins after the
    // whole token.
    rest = rovi_api_firsttoken("abcdefghij k", small, 4);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(small[4], 'z');
    EXPECT_STREQ(rest, "k");
}

TEST_F(Host, QuotedJsonBecomesARegisteredDictionary) {
    t_dictionary* d = nullptr;
    t_symbol* name = gensym("rovihost_test_dict");
    EXPECT_EQ(rovi_api_dictionary_fromstring("{\"a\":1}", &d, &name), -1) << "no leading quote";
    // Well-formed JSON is refused too when its outer value is an array, since only an object can
    // become a dictionary.
    EXPECT_EQ(rovi_api_dictionary_fromstring("\"[1]\"", &d, &name), -1);
    EXPECT_EQ(rovi_api_dictionary_fromstring("\"{\\\"a\\\":}\"", &d, &name), -1) << "a parse error";
    EXPECT_EQ(d, nullptr);
    ASSERT_EQ(rovi_api_dictionary_fromstring("\"{\\\"a\\\":1,\\\"b\\\":\\\"x y\\\"}\"", &d, &name), 0);
    ASSERT_NE(d, nullptr);
    t_atom_long a = 0;
    dictionary_getlong(d, gensym("a"), &a);
    EXPECT_EQ(a, 1);
    t_symbol* b = nullptr;
    dictionary_getsym(d, gensym("b"), &b);
    EXPECT_EQ(b, gensym("x y"));
    // The lookup by name adds a reference of its own to the one from the conversion, so two
    // releases follow.
    EXPECT_EQ(dictobj_findregistered_retain(name), d);
    dictobj_release(d);
    dictobj_release(d);
}

} // namespace
