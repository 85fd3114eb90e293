#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>

#include "data/dictionary.h"
#include "data/json.h"
#include "data/json_core.h"
#include "tests/support/patcher_json.h"
#include "tests/support/post_capture.h"

namespace {

struct JsonTest : ::testing::Test {
    void SetUp() override { obex_init(); }
};

t_symbol* S(const char* s) { return gensym(s); }

// Canonical text of a dictionary, through the writer class.
std::string write(t_dictionary* d) {
    t_jsonwriter* w = jsonwriter_new();
    EXPECT_EQ(jsonwriter_writedictionary(w, d), 0);
    t_handle h = nullptr;
    EXPECT_EQ(jsonwriter_getoutput(w, &h), 0);
    std::string out = h ? std::string(*h) : std::string();
    EXPECT_EQ(sysmem_handlesize(h), (long)out.size() + 1);   // cut to the text and its terminator
    object_free(w);
    return out;
}

t_dictionary* parse_dict(const std::string& text) {
    t_jsonreader* r = jsonreader_new();
    t_atom a;
    long err = jsonreader_parse(r, text.c_str(), &a);
    char msg[256];
    jsonreader_errorstring(r, text.c_str(), msg);
    EXPECT_EQ(err, 0) << msg;
    object_free(r);
    if (err || !atomisdictionary(&a)) return nullptr;
    return (t_dictionary*)a.a_w.w_obj;
}

// The boxes of a generated document's top patcher, or null.
t_atomarray* top_boxes(t_dictionary* d, long* ac, t_atom** av) {
    t_object* patcher = nullptr;
    t_object* boxes = nullptr;
    if (dictionary_getdictionary(d, S("patcher"), &patcher) ||
        dictionary_getatomarray((t_dictionary*)patcher, S("boxes"), &boxes))
        return nullptr;
    atomarray_getatoms((t_atomarray*)boxes, ac, av);
    return (t_atomarray*)boxes;
}

}  // namespace

TEST_F(JsonTest, PatcherDocumentRoundTripsByteForByte) {
    std::string text = keltest::make_patcher_json(10 * 1024 * 1024, 7);
    ASSERT_GE(text.size(), 10u * 1024 * 1024);
    t_dictionary* d = parse_dict(text);
    ASSERT_NE(d, nullptr);
    std::string again = write(d);
    ASSERT_EQ(again.size(), text.size());
    EXPECT_TRUE(again == text) << "first difference at byte "
                               << std::mismatch(again.begin(), again.end(), text.begin()).first - again.begin();

    // The values arrived as the right kinds.
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_NE(top_boxes(d, &ac, &av), nullptr);
    ASSERT_GT(ac, 1000);
    ASSERT_TRUE(atomisdictionary(av));
    t_object* box = nullptr;
    ASSERT_EQ(dictionary_getdictionary((t_dictionary*)av[0].a_w.w_obj, S("box"), &box), 0);
    t_symbol* id = nullptr;
    EXPECT_EQ(dictionary_getsym((t_dictionary*)box, S("id"), &id), 0);
    EXPECT_EQ(id, S("obj-1"));
    long rc = 0;
    t_atom* rv = nullptr;
    ASSERT_EQ(dictionary_getatoms((t_dictionary*)box, S("patching_rect"), &rc, &rv), 0);
    ASSERT_EQ(rc, 4);
    EXPECT_EQ(rv[3].a_type, A_FLOAT);
    t_object* patcher = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, S("patcher"), &patcher), 0);
    t_atom_long fileversion = 0;
    EXPECT_EQ(dictionary_getlong((t_dictionary*)patcher, S("fileversion"), &fileversion), 0);
    EXPECT_EQ(fileversion, 1);
    object_free(d);
}

TEST_F(JsonTest, ValuesMapToAtoms) {
    const char* text =
        "{\"i\": -9223372036854775808, \"big\": 9223372036854775807, \"f\": 0.1, \"e\": 1E3, \"z\": -0.0,"
        " \"s\": \"tab\\there \\u00e9\\ud83c\\udfb5 \\\"q\\\" \\/\", \"t\": true, \"n\": null,"
        " \"l\": [1, [2, 3], {\"k\": \"v\"}], \"empty\": {}, \"none\": []}";
    t_dictionary* d = parse_dict(text);
    ASSERT_NE(d, nullptr);
    t_atom_long l = 0;
    dictionary_getlong(d, S("i"), &l);
    EXPECT_EQ(l, INT64_MIN);
    dictionary_getlong(d, S("big"), &l);
    EXPECT_EQ(l, INT64_MAX);
    t_atom a;
    dictionary_getatom(d, S("f"), &a);
    EXPECT_EQ(a.a_type, A_FLOAT);
    EXPECT_EQ(a.a_w.w_float, 0.1);
    dictionary_getatom(d, S("e"), &a);
    EXPECT_EQ(a.a_type, A_FLOAT);
    EXPECT_EQ(a.a_w.w_float, 1000.0);
    dictionary_getatom(d, S("z"), &a);
    EXPECT_TRUE(std::signbit(a.a_w.w_float));
    t_symbol* s = nullptr;
    dictionary_getsym(d, S("s"), &s);
    EXPECT_STREQ(s->s_name, "tab\there \xc3\xa9\xf0\x9f\x8e\xb5 \"q\" /");
    dictionary_getlong(d, S("t"), &l);
    EXPECT_EQ(l, 1);
    EXPECT_TRUE(dictionary_entryisatomarray(d, S("n")));
    long ac = 0;
    t_atom* av = nullptr;
    dictionary_getatoms(d, S("l"), &ac, &av);
    ASSERT_EQ(ac, 3);
    EXPECT_TRUE(atomisatomarray(av + 1));
    EXPECT_TRUE(atomisdictionary(av + 2));
    EXPECT_TRUE(dictionary_entryisdictionary(d, S("empty")));

    // What the writer makes of them.
    std::string out = write(d);
    EXPECT_NE(out.find("\t\"big\" : 9223372036854775807,\n"), std::string::npos);
    EXPECT_NE(out.find("\t\"f\" : 0.1,\n"), std::string::npos);
    EXPECT_NE(out.find("\t\"e\" : 1000.0,\n"), std::string::npos);
    EXPECT_NE(out.find("\t\"z\" : -0.0,\n"), std::string::npos);
    EXPECT_NE(out.find("\"tab\\u0009here \xc3\xa9\xf0\x9f\x8e\xb5 \\\"q\\\" /\""), std::string::npos);
    EXPECT_NE(out.find("\t\"empty\" : {},\n"), std::string::npos);
    EXPECT_NE(out.find("\t\"none\" : []\n}\n"), std::string::npos);
    object_free(d);
}

TEST_F(JsonTest, LongTextsBecomeStringObjects) {
    std::string big(40000, 'a');
    std::string text = "{\"long\": \"" + big + "\"}";
    t_dictionary* d = parse_dict(text);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(dictionary_entryisstring(d, S("long")));
    EXPECT_EQ(write(d), "{\n\t\"long\" : \"" + big + "\"\n}\n");
    object_free(d);
}

TEST_F(JsonTest, WriterEscapesAndNumberForms) {
    t_dictionary* d = dictionary_new();
    dictionary_appendsym(d, S("ctl"), S("a\x01" "b\nc\\d\"e"));
    dictionary_appendfloat(d, S("third"), 1.0 / 3.0);
    dictionary_appendfloat(d, S("whole"), 5.0);
    dictionary_appendfloat(d, S("huge"), 1e300);
    dictionary_appendfloat(d, S("nan"), NAN);
    dictionary_appendlong(d, S("neg"), -12);
    dictionary_appendsym(d, S("key \"quoted\""), S(""));
    dictionary_appendsym(d, S("latin"), S("caf\xe9 \xc3\xa9 \xe2\x82"));
    EXPECT_EQ(write(d),
              "{\n"
              "\t\"ctl\" : \"a\\u0001b\\u000ac\\\\d\\\"e\",\n"
              "\t\"third\" : 0.3333333333333333,\n"
              "\t\"whole\" : 5.0,\n"
              "\t\"huge\" : 1e+300,\n"
              "\t\"nan\" : null,\n"
              "\t\"neg\" : -12,\n"
              "\t\"key \\\"quoted\\\"\" : \"\",\n"
              "\t\"latin\" : \"caf\\u00e9 \xc3\xa9 \\u00e2\\u0082\"\n"
              "}\n");
    // Stray bytes are written so that the file stays readable.
    t_dictionary* back = parse_dict(write(d));
    ASSERT_NE(back, nullptr);
    t_symbol* latin = nullptr;
    dictionary_getsym(back, S("latin"), &latin);
    EXPECT_STREQ(latin->s_name, "caf\xc3\xa9 \xc3\xa9 \xc3\xa2\xc2\x82");
    object_free(back);
    object_free(d);
}

TEST_F(JsonTest, MalformedInputsReportLineAndColumn) {
    std::string deep(100000, '[');
    std::string deep_objects;
    for (int i = 0; i < 100000; ++i) deep_objects += "{\"a\":";
    struct Case {
        const char* name;
        std::string text;
        long code;
        long line, column;
    } cases[] = {
        {"empty", "", JSON_ERR_TRUNCATED, 1, 1},
        {"blank", " \n ", JSON_ERR_TRUNCATED, 2, 2},
        {"truncated object", "{\"a\" : [1, 2", JSON_ERR_TRUNCATED, 1, 13},
        {"truncated string", "{\"a\" : \"abc", JSON_ERR_TRUNCATED, 1, 12},
        {"truncated after key", "{\n  \"a\"", JSON_ERR_TRUNCATED, 2, 6},
        {"truncated literal", "[tr", JSON_ERR_TRUNCATED, 1, 4},
        {"bad escape", "{\"a\" : \"x\\q\"}", JSON_ERR_BAD_ESCAPE, 1, 11},
        {"bad unicode escape", "{\"a\" : \"\\u12G4\"}", JSON_ERR_BAD_ESCAPE, 1, 13},
        {"lone low surrogate", "[\"\\udc00\"]", JSON_ERR_BAD_ESCAPE, 1, 9},
        {"high surrogate alone", "[\"\\ud800x\"]", JSON_ERR_BAD_ESCAPE, 1, 9},
        {"escaped zero", "[\"a\\u0000b\"]", JSON_ERR_BAD_ESCAPE, 1, 10},
        {"invalid utf-8 byte", "{\"a\" : \"\xff\"}", JSON_ERR_BAD_UTF8, 1, 9},
        {"overlong utf-8", "[\"\xc0\xaf\"]", JSON_ERR_BAD_UTF8, 1, 3},
        {"utf-8 surrogate", "[\"\xed\xa0\x80\"]", JSON_ERR_BAD_UTF8, 1, 3},
        {"cut utf-8", "[\"\xe2\x82\"]", JSON_ERR_BAD_UTF8, 1, 3},
        {"raw control character", "[\"a\tb\"]", JSON_ERR_CONTROL_CHAR, 1, 4},
        {"integer past 64 bits", "{\"a\" : 18446744073709551616}", JSON_ERR_NUMBER_RANGE, 1, 8},
        {"integer just past int64", "[9223372036854775808]", JSON_ERR_NUMBER_RANGE, 1, 2},
        {"negative past int64", "[\n-9223372036854775809]", JSON_ERR_NUMBER_RANGE, 2, 1},
        {"float past double", "[1e400]", JSON_ERR_NUMBER_RANGE, 1, 2},
        {"nesting 100000 arrays", deep, JSON_ERR_TOO_DEEP, 1, JSON_MAX_DEPTH + 1},
        {"nesting 100000 objects", deep_objects, JSON_ERR_TOO_DEEP, 1, 5 * JSON_MAX_DEPTH + 1},
        {"text after the value", "{} x", JSON_ERR_TRAILING, 1, 4},
        {"trailing comma", "{\"a\" : 1,}", JSON_ERR_SYNTAX, 1, 10},
        {"missing colon", "{\"a\" 1}", JSON_ERR_SYNTAX, 1, 6},
        {"unquoted key", "{a : 1}", JSON_ERR_SYNTAX, 1, 2},
        {"single quotes", "['a']", JSON_ERR_SYNTAX, 1, 2},
        {"leading zero", "[01]", JSON_ERR_SYNTAX, 1, 3},
        {"point without digits", "[1.]", JSON_ERR_SYNTAX, 1, 4},
        {"bare minus", "[-]", JSON_ERR_SYNTAX, 1, 3},
        {"misspelt literal", "[nul1]", JSON_ERR_SYNTAX, 1, 5},
        {"column counts characters", "{\"\xc3\xa9t\xc3\xa9\" : x}", JSON_ERR_SYNTAX, 1, 10},
        {"third line", "{\n\t\"a\" : 1,\n\t\"b\" : ?\n}", JSON_ERR_SYNTAX, 3, 8},
    };
    t_jsonreader* r = jsonreader_new();
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        t_atom a;
        a.a_type = A_NOTHING;
        EXPECT_EQ(jsonreader_parse_length(r, c.text.data(), (long)c.text.size(), &a), c.code);
        EXPECT_EQ(a.a_type, A_NOTHING);   // nothing half-built is handed out
        char msg[256];
        jsonreader_errorstring(r, c.text.c_str(), msg);
        std::string expect = "line " + std::to_string(c.line) + ", column " + std::to_string(c.column) + ": ";
        EXPECT_EQ(std::string(msg).substr(0, expect.size()), expect) << msg;
    }
    object_free(r);
}

TEST_F(JsonTest, TopLevelMustBeADictionaryWhereOneIsNeeded) {
    struct Case { const char* text; long code; } cases[] = {
        {"[1, 2]", JSON_ERR_NOT_OBJECT}, {"\"text\"", JSON_ERR_NOT_OBJECT}, {"3", JSON_ERR_NOT_OBJECT},
        {"{\"a\" : 1}", JSON_ERR_NONE}};
    t_jsonreader* r = jsonreader_new();
    jsonreader_requireobject(r, 1);
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        t_atom a;
        a.a_type = A_NOTHING;
        EXPECT_EQ(jsonreader_parse(r, c.text, &a), c.code);
        char msg[256];
        jsonreader_errorstring(r, c.text, msg);
        if (c.code) {
            EXPECT_STREQ(msg, "line 1, column 1: top level is not an object");
            EXPECT_EQ(dictionary_fromjson(c.text), nullptr);
            t_dictionary* d = dictionary_new();
            EXPECT_EQ(dictionary_deserializeblob(d, 0, c.text), JSON_ERR_NOT_OBJECT);
            EXPECT_EQ(dictionary_getentrycount(d), 0);
            object_free(d);
        } else {
            EXPECT_TRUE(atomisdictionary(&a));
            object_free(a.a_w.w_obj);
        }
    }
    // Without the requirement a single value is a result.
    jsonreader_requireobject(r, 0);
    t_atom a;
    EXPECT_EQ(jsonreader_parse(r, "[1, 2]", &a), 0);
    EXPECT_TRUE(atomisatomarray(&a));
    object_free(a.a_w.w_obj);
    EXPECT_EQ(jsonreader_parse(r, "\"just text\"", &a), 0);
    EXPECT_EQ(a.a_type, A_SYM);
    EXPECT_EQ(jsonreader_parse(nullptr, "{}", &a), -1);
    EXPECT_EQ(jsonreader_parse(r, nullptr, &a), -1);
    object_free(r);
}

TEST_F(JsonTest, BlobsAndMessages) {
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, S("keep"), 1);
    ASSERT_EQ(dictionary_deserializeblob(d, 0, "{\"keep\" : 2, \"new\" : [1, \"two\"]}"), 0);
    t_atom_long keep = 0;
    dictionary_getlong(d, S("keep"), &keep);
    EXPECT_EQ(keep, 2);
    EXPECT_NE(dictionary_deserializeblob(d, 0, "{\"broken\" : "), 0);
    EXPECT_FALSE(dictionary_hasentry(d, S("broken")));

    t_handle h = nullptr;
    ASSERT_EQ(dictionary_serializeblob(d, &h), 0);
    EXPECT_STREQ(*h, "{\n\t\"keep\" : 2,\n\t\"new\" : [ 1, \"two\" ]\n}\n");
    t_dictionary* back = dictionary_fromjson(*h);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(write(back), std::string(*h));
    sysmem_freehandle(h);
    EXPECT_EQ(dictionary_serializeblob(nullptr, &h), -1);
    EXPECT_EQ(dictionary_serializeblob(d, nullptr), -1);

    // The writer and reader answer their messages.
    t_object* w = (t_object*)object_new_typed(gensym("nobox"), gensym("jsonwriter"), 0, nullptr);
    ASSERT_NE(w, nullptr);
    object_method(w, gensym("writedictionary"), back);
    t_handle out = nullptr;
    object_method(w, gensym("getoutput"), &out);
    ASSERT_NE(out, nullptr);
    object_method(w, gensym("detachoutput"), (void*)1);
    object_free(w);
    EXPECT_STREQ(*out, "{\n\t\"keep\" : 2,\n\t\"new\" : [ 1, \"two\" ]\n}\n");   // still ours
    sysmem_freehandle(out);

    t_object* r = (t_object*)object_new_typed(gensym("nobox"), gensym("jsonreader"), 0, nullptr);
    ASSERT_NE(r, nullptr);
    t_atom a;
    object_method(r, gensym("parse"), "{\"x\" : 1}", &a);
    EXPECT_TRUE(atomisdictionary(&a));
    object_free(a.a_w.w_obj);
    object_free(r);
    object_free(back);
    object_free(d);
}

TEST_F(JsonTest, SkipObjectFindsTheMatchingBrace) {
    const char* text = "{\"a\" : {\"b\" : \"}\"}, \"c\" : [1]} tail";
    const char* end = json_skipobject(text);
    ASSERT_NE(end, nullptr);
    EXPECT_STREQ(end, " tail");
    EXPECT_EQ(json_skipobject("{\"a\" : "), nullptr);
    EXPECT_EQ(json_skipobject("[1]"), nullptr);
    EXPECT_EQ(json_skipobject("{\"a\" : [1}"), nullptr);
    EXPECT_STREQ(json_skipobject("{\"\\\"}\"}x"), "x");
    EXPECT_EQ(json_skipobject(nullptr), nullptr);
}

TEST_F(JsonTest, SelfHoldingDictionaryIsRefused) {
    t_dictionary* d = dictionary_new();
    dictionary_appendobject_flags(d, S("me"), (t_object*)d, OBJ_FLAG_REF);
    t_jsonwriter* w = jsonwriter_new();
    keltest::PostCapture posts;
    EXPECT_NE(jsonwriter_writedictionary(w, d), 0);
    EXPECT_EQ(posts.texts(POST_KIND_ERROR),
              (std::vector<std::string>{"jsonwriter: dictionary nested too deeply (does it hold itself?)"}));
    object_free(w);
    object_free(d);
}

// Dictionaries read from text are sized for the entries they arrive with: each
// size must keep its keys in order, take more entries later (past the room it
// was made with), lose and regain entries, and keep the first place but the last
// value of a key written twice.
TEST_F(JsonTest, ReadDictionariesOfEverySizeGrowAndShrinkLikeOthers) {
    for (int n : {0, 1, 2, 3, 4, 5, 8, 9, 17, 40}) {
        std::string text = "{";
        for (int i = 0; i < n; i++) text += (i ? ", \"k" : "\"k") + std::to_string(i) + "\" : " + std::to_string(i);
        text += "}";
        t_dictionary* d = parse_dict(text);
        ASSERT_NE(d, nullptr) << n;
        EXPECT_EQ(dictionary_getentrycount(d), n);
        for (int i = n; i < n + 10; i++)
            EXPECT_EQ(dictionary_appendlong(d, S(("k" + std::to_string(i)).c_str()), i), 0);
        EXPECT_EQ(dictionary_deleteentry(d, S("k0")), 0);   // read, or appended above when n is 0
        EXPECT_EQ(dictionary_appendlong(d, S("k0"), 100), 0);
        long count = 0;
        t_symbol** keys = nullptr;
        ASSERT_EQ(dictionary_getkeys_ordered(d, &count, &keys), 0);
        ASSERT_EQ(count, n + 10) << n;
        for (long i = 0; i + 1 < count; i++) EXPECT_EQ(keys[i], S(("k" + std::to_string(i + 1)).c_str())) << n;
        EXPECT_EQ(keys[count - 1], S("k0"));
        dictionary_freekeys(d, count, keys);
        for (int i = 1; i < n + 10; i++) {
            t_atom_long v = -1;
            EXPECT_EQ(dictionary_getlong(d, S(("k" + std::to_string(i)).c_str()), &v), 0);
            EXPECT_EQ(v, i);
        }
        object_free(d);
    }
    t_dictionary* twice = parse_dict("{\"a\" : 1, \"b\" : 2, \"a\" : 3}");
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(write(twice), "{\n\t\"a\" : 3,\n\t\"b\" : 2\n}\n");
    object_free(twice);
}

// A key written again keeps its first place and takes the last value, in dictionaries
// of every size around the reader's small-dictionary path, and every key read stays
// findable as the dictionary grows afterwards.
TEST_F(JsonTest, RepeatedKeysKeepTheirFirstPlaceAndLastValue) {
    struct Case {
        int distinct;
        std::vector<int> repeats;   // keys written again, in this order, after all of them
    } cases[] = {
        {2, {0}}, {8, {7, 0}}, {9, {3}}, {12, {0, 11, 5}}, {16, {15}}, {17, {16, 0}}, {30, {2, 29, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distinct);
        std::string text = "{";
        for (int i = 0; i < c.distinct; i++) text += (i ? ", \"key" : "\"key") + std::to_string(i) + "\" : " + std::to_string(i);
        for (size_t r = 0; r < c.repeats.size(); r++)
            text += ", \"key" + std::to_string(c.repeats[r]) + "\" : [ " + std::to_string(1000 + r) + " ]";
        text += "}";
        t_dictionary* d = parse_dict(text);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(dictionary_getentrycount(d), c.distinct);
        for (int i = 0; i < 40; i++)
            EXPECT_EQ(dictionary_appendlong(d, S(("more" + std::to_string(i)).c_str()), i), 0);
        long count = 0;
        t_symbol** keys = nullptr;
        ASSERT_EQ(dictionary_getkeys_ordered(d, &count, &keys), 0);
        ASSERT_EQ(count, c.distinct + 40);
        for (int i = 0; i < c.distinct; i++) EXPECT_EQ(keys[i], S(("key" + std::to_string(i)).c_str()));
        dictionary_freekeys(d, count, keys);
        for (int i = 0; i < c.distinct; i++) {
            long last = -1;
            for (size_t r = 0; r < c.repeats.size(); r++)
                if (c.repeats[r] == i) last = (long)r;
            long ac = 0;
            t_atom* av = nullptr;
            ASSERT_EQ(dictionary_getatoms(d, S(("key" + std::to_string(i)).c_str()), &ac, &av), 0) << i;
            ASSERT_EQ(ac, 1);
            EXPECT_EQ(atom_getlong(av), last < 0 ? i : 1000 + last) << i;
        }
        for (int i = 0; i < 40; i++) EXPECT_TRUE(dictionary_hasentry(d, S(("more" + std::to_string(i)).c_str())));
        object_free(d);
    }
}

// The reader scans plain string bytes many at a time: whatever stops a string (its quote,
// an escape, a control character, a multi-byte character, a bad byte) is found at every
// place in a text longer than one step, and what follows it is read as before.
TEST_F(JsonTest, StringsAreReadAlikeWhereverTheirSpecialBytesFall) {
    struct Stop {
        const char* name;
        std::string raw;       // as written in the text
        std::string read;      // as read, empty when the text is refused
        long code;             // JSON_ERR_NONE or the error
    } stops[] = {
        {"escape", "\\n", "\n", JSON_ERR_NONE},
        {"escaped quote", "\\\"", "\"", JSON_ERR_NONE},
        {"unicode escape", "\\u00e9", "\xc3\xa9", JSON_ERR_NONE},
        {"two-byte character", "\xc3\xa9", "\xc3\xa9", JSON_ERR_NONE},
        {"four-byte character", "\xf0\x9f\x8e\xb5", "\xf0\x9f\x8e\xb5", JSON_ERR_NONE},
        {"delete", "\x7f", "\x7f", JSON_ERR_NONE},
        {"tab", "\t", "", JSON_ERR_CONTROL_CHAR},
        {"stray continuation byte", "\x80", "", JSON_ERR_BAD_UTF8},
        {"cut sequence", "\xe2\x82", "", JSON_ERR_BAD_UTF8},
    };
    t_jsonreader* r = jsonreader_new();
    for (const Stop& s : stops) {
        for (size_t before = 0; before < 40; ++before) {
            for (size_t after : {0, 1, 15, 16, 17, 33}) {
                SCOPED_TRACE(std::string(s.name) + " after " + std::to_string(before) + ", then " + std::to_string(after));
                std::string head(before, 'a'), tail(after, 'b');
                std::string text = "[\"" + head + s.raw + tail + "\", \"x\"]";
                t_atom a;
                a.a_type = A_NOTHING;
                long err = jsonreader_parse_length(r, text.data(), (long)text.size(), &a);
                ASSERT_EQ(err, s.code);
                if (err) {
                    char msg[256];
                    jsonreader_errorstring(r, nullptr, msg);
                    // the column of the offending byte: the bracket, the quote, then the plain bytes
                    std::string at = "column " + std::to_string(before + 3) + ":";
                    EXPECT_NE(std::string(msg).find(at), std::string::npos) << msg;
                    continue;
                }
                ASSERT_TRUE(atomisatomarray(&a));
                auto* arr = (t_atomarray*)a.a_w.w_obj;
                ASSERT_EQ(arr->ac, 2);
                ASSERT_EQ(arr->av[0].a_type, A_SYM);
                EXPECT_EQ(std::string(arr->av[0].a_w.w_sym->s_name), head + s.read + tail);
                EXPECT_EQ(arr->av[1].a_w.w_sym, S("x"));
                object_free(arr);
            }
        }
    }
    object_free(r);
}

// Decimals short enough to be read by the exact quick path and those that are not give the
// same doubles as the full conversion of the same text.
TEST_F(JsonTest, NumbersReadAsTheFullConversionReadsThem) {
    const char* texts[] = {
        "0.0", "-0.0", "1.5", "0.1", "0.3", "1200.0", "780.5", "0.25", "123456.789", "-2.5e+300",
        "1e-07", "1E22", "1e23", "1e-22", "1e-23", "9007199254740992.0", "9007199254740993.0",
        "9007199254740993", "900719925474099.3", "0.30000000000000004", "4.9e-324", "2.2250738585072014e-308",
        "1.7976931348623157e308", "123456789012345678901234567890.5", "0.000000000000000000000000001",
        "1.0000000000000000000000001", "3.14159265358979323846", "-1e-400", "5e-1", "50e-2", "0.5E1",
    };
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        std::string text = std::string("{\"v\" : ") + t + "}";
        t_dictionary* d = parse_dict(text);
        ASSERT_NE(d, nullptr);
        t_atom a;
        ASSERT_EQ(dictionary_getatom(d, S("v"), &a), 0);
        object_free(d);
        if (a.a_type == A_LONG) {
            EXPECT_EQ(a.a_w.w_long, std::stoll(t));
            continue;
        }
        ASSERT_EQ(a.a_type, A_FLOAT);
        double want = std::strtod(t, nullptr);
        EXPECT_EQ(std::memcmp(&a.a_w.w_float, &want, sizeof want), 0) << a.a_w.w_float << " against " << want;
    }
}

// The containers of a large read are made together: a few taken out of the document,
// grown, and kept past its free stay whole while the next document is read, and the
// memory they shared with the freed ones is not handed to it. Small reads, made one by
// one, alike.
TEST_F(JsonTest, ContainersTakenFromAReadOutliveItAndGrow) {
    for (size_t size : {size_t(4096), size_t(3) << 20}) {
        SCOPED_TRACE(size);
        t_dictionary* doc = parse_dict(keltest::make_patcher_json(size, 11));
        ASSERT_NE(doc, nullptr);
        long ac = 0;
        t_atom* av = nullptr;
        ASSERT_NE(top_boxes(doc, &ac, &av), nullptr);
        ASSERT_GT(ac, 4);
        const long step = std::max(1L, ac / 40);   // far apart: a kept one seldom shares with another

        struct KeptRect {
            t_atomarray* rect;
            std::vector<double> values;
        };
        struct KeptBox {
            t_dictionary* box;
            std::string text;
        };
        std::vector<KeptRect> rects;
        std::vector<KeptBox> kept;
        for (long i = 0; i < ac; i += step) {
            t_dictionary* wrapper = (t_dictionary*)av[i].a_w.w_obj;
            t_object* box = nullptr;
            ASSERT_EQ(dictionary_getdictionary(wrapper, S("box"), &box), 0);
            if ((i / step) % 2 == 0) {
                t_object* rect = nullptr;
                ASSERT_EQ(dictionary_getatomarray((t_dictionary*)box, S("patching_rect"), &rect), 0);
                ASSERT_EQ(dictionary_chuckentry((t_dictionary*)box, S("patching_rect")), 0);
                for (int k = 0; k < 10; ++k) {
                    t_atom a;
                    atom_setfloat(&a, 1000.0 + k);
                    atomarray_appendatom((t_atomarray*)rect, &a);
                }
                KeptRect r{(t_atomarray*)rect, {}};
                long rc = 0;
                t_atom* rv = nullptr;
                atomarray_getatoms(r.rect, &rc, &rv);
                ASSERT_EQ(rc, 14);
                for (long k = 0; k < rc; ++k) r.values.push_back(atom_getfloat(rv + k));
                rects.push_back(r);
            } else {
                ASSERT_EQ(dictionary_chuckentry(wrapper, S("box")), 0);
                for (int k = 0; k < 30; ++k)
                    ASSERT_EQ(dictionary_appendlong((t_dictionary*)box, S(("added" + std::to_string(k)).c_str()), k), 0);
                kept.push_back({(t_dictionary*)box, write((t_dictionary*)box)});
            }
        }
        ASSERT_FALSE(rects.empty());
        object_free(doc);
        t_dictionary* next = parse_dict(keltest::make_patcher_json(size, 12));
        ASSERT_NE(next, nullptr);

        for (const KeptRect& r : rects) {
            long rc = 0;
            t_atom* rv = nullptr;
            atomarray_getatoms(r.rect, &rc, &rv);
            ASSERT_EQ(rc, (long)r.values.size());
            for (long k = 0; k < rc; ++k) EXPECT_EQ(atom_getfloat(rv + k), r.values[(size_t)k]) << k;
            object_free(r.rect);
        }
        for (const KeptBox& b : kept) {
            EXPECT_EQ(write(b.box), b.text);
            object_free(b.box);
        }
        object_free(next);
    }
}

namespace {

// What the entry hand-off saw: each entry's place and first key, and the array it told of.
struct Seen {
    std::vector<std::string> entries;
    t_object* array = nullptr;
    long arrays = 0;
};
void seen_entry(void* ctx, size_t i, t_atom* a) {
    t_symbol** keys = nullptr;
    long n = 0;
    dictionary_getkeys((t_dictionary*)a->a_w.w_obj, &n, &keys);
    static_cast<Seen*>(ctx)->entries.push_back(std::to_string(i) + ":" + (n ? keys[0]->s_name : "-"));
    if (keys) dictionary_freekeys((t_dictionary*)a->a_w.w_obj, n, keys);
    // Taken: the reader keeps what the entry was replaced by.
    object_free(a->a_w.w_obj);
    atom_setlong(a, 100 + (long)i);
}
void seen_array(void* ctx, t_object* array) {
    static_cast<Seen*>(ctx)->array = array;
    ++static_cast<Seen*>(ctx)->arrays;
}

}  // namespace

// top.p.l's atoms as "100 7 [] {}", or "-" when there is no such array.
std::string kept_atoms(const t_atom& top) {
    t_object* p = nullptr;
    t_object* l = nullptr;
    if (!atomisdictionary(const_cast<t_atom*>(&top)) || dictionary_getdictionary((t_dictionary*)top.a_w.w_obj, S("p"), &p) ||
        dictionary_getatomarray((t_dictionary*)p, S("l"), &l))
        return "-";
    std::string out;
    const t_atomarray* arr = (t_atomarray*)l;
    for (long i = 0; i < arr->ac; ++i) {
        const t_atom& v = arr->av[i];
        if (!out.empty()) out += ' ';
        if (v.a_type == A_LONG) out += std::to_string(v.a_w.w_long);
        else if (v.a_type == A_OBJ && object_isdictionary(v.a_w.w_obj)) out += "{}";
        else if (v.a_type == A_OBJ && object_isatomarray(v.a_w.w_obj)) out += "[]";
        else out += "?";
    }
    return out;
}

// The reader hands over the object entries of the first array at top[outer][inner] only,
// each with its place, keeping what they were replaced by; the hand-off serves one read.
TEST_F(JsonTest, EntriesOfOneArrayAreHandedOverAsTheyAreRead) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> entries;   // what was handed over
        long arrays;                        // times an array was told of
        const char* kept;                   // top.p.l after the read
        const char* whole;                  // top.p.l read again, with no hand-off
    };
    const std::vector<Case> cases = {
        {"objects among values", R"({"p":{"l":[{"a":1},7,{"b":{"c":2}},[{"d":3}],{"e":4}]}})", {"0:a", "2:b", "4:e"}, 1,
         "100 7 102 [] 104", "{} 7 {} [] {}"},
        {"elsewhere in the document", R"({"q":{"l":[{"a":1}]},"p":{"m":[{"a":1}],"x":{"l":[{"a":1}]}},"l":[{"a":1}]})", {}, 0,
         "-", "-"},
        // told of the first, then told it no longer stands
        {"only the first array", R"({"p":{"l":[{"a":1}],"l":[{"b":2}]}})", {"0:a"}, 2, "{}", "{}"},
        {"not an array there", R"({"p":{"l":{"a":1}}})", {}, 0, "-", "-"},
        {"a top that is an array", R"([{"p":{"l":[{"a":1}]}}])", {}, 0, "-", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        const t_keldata_json_entries handoff{S("p"), S("l"), seen_entry, seen_array, &seen};
        keldata_json_entryfilter(&handoff);
        for (int read = 0; read < 2; ++read) {   // the second read is whole
            t_jsonreader* r = jsonreader_new();
            t_atom a;
            ASSERT_EQ(jsonreader_parse(r, c.text, &a), 0);
            object_free(r);
            EXPECT_EQ(seen.entries, c.entries);
            EXPECT_EQ(seen.arrays, c.arrays);
            EXPECT_EQ(kept_atoms(a), read == 0 ? c.kept : c.whole);
            if (a.a_type == A_OBJ) object_free(a.a_w.w_obj);
        }
    }
}

namespace {

// A compact text of what a read made: {key:value,...} in order, [a,b], texts bare.
std::string shape(const t_atom& a) {
    switch (a.a_type) {
    case A_LONG: return std::to_string(a.a_w.w_long);
    case A_FLOAT: {
        char buf[40];   // the shortest text that reads back as the same double: exact to the bit
        auto r = std::to_chars(buf, buf + sizeof buf, a.a_w.w_float);
        return "f" + std::string(buf, r.ptr);
    }
    case A_SYM: return a.a_w.w_sym ? a.a_w.w_sym->s_name : "<no symbol>";
    case A_OBJ:
        if (atomisdictionary(const_cast<t_atom*>(&a))) {
            auto* d = (t_dictionary*)a.a_w.w_obj;
            long n = 0;
            t_symbol** keys = nullptr;
            dictionary_getkeys_ordered(d, &n, &keys);
            std::string out = "{";
            for (long i = 0; i < n; ++i) {
                t_atom v;
                dictionary_getatom(d, keys[i], &v);
                out += (i ? "," : "") + std::string(keys[i]->s_name) + ":" + shape(v);
            }
            dictionary_freekeys(d, n, keys);
            return out + "}";
        }
        if (atomisatomarray(const_cast<t_atom*>(&a))) {
            auto* arr = (t_atomarray*)a.a_w.w_obj;
            std::string out = "[";
            for (long i = 0; i < arr->ac; ++i) out += (i ? "," : "") + shape(arr->av[i]);
            return out + "]";
        }
        return "<object>";
    default: return "<other>";
    }
}

// Replaces $0..$9 with texts no read has met before ($L0..$L9: longer ones), alike in
// every string given, fresh on each call.
void fresh_texts(std::vector<std::string*> texts) {
    static int run = 0;
    ++run;
    for (std::string* t : texts) {
        std::string out;
        for (size_t i = 0; i < t->size(); ++i) {
            bool wide = (*t)[i] == '$' && i + 2 < t->size() && (*t)[i + 1] == 'L';
            size_t digit = i + (wide ? 2 : 1);
            if ((*t)[i] != '$' || digit >= t->size() || !std::isdigit((unsigned char)(*t)[digit])) {
                out += (*t)[i];
                continue;
            }
            std::string name = "fresh" + std::to_string(run) + "_" + (*t)[digit];
            if (wide) name += std::string(30, 'w');
            out += name;
            i = digit;
        }
        *t = out;
    }
}

}  // namespace

// Value texts met for the first time are looked up in the symbol table in batches, after
// their containers are made: each lands in its own place, wherever it sits, however many
// are waiting, and when a repeated key drops the value that held them.
TEST_F(JsonTest, TextsMetFirstLandInTheirPlaces) {
    struct Case {
        std::string text, read;
    } cases[] = {
        {R"({"a" : "$1"})", "{a:$1}"},
        {R"(["$1", "$2", 3, "$1"])", "[$1,$2,3,$1]"},
        {R"({"a" : "$1", "b" : 1, "a" : 2})", "{a:2,b:1}"},
        {R"({"a" : ["$1"], "a" : "$2"})", "{a:$2}"},
        {R"({"a" : ["$1", {"b" : "$2"}], "c" : "$3", "a" : 7})", "{a:7,c:$3}"},
        {R"({"a" : {"b" : ["$1", ["$2"]]}, "c" : [["$3"], "$4"]})", "{a:{b:[$1,[$2]]},c:[[$3],$4]}"},
        {R"({"a" : "$1", "e" : "\u0041$2", "f" : "$2"})", "{a:$1,e:A$2,f:$2}"},
        {R"([{"id" : "$1"}, {"id" : "$2", "id" : "$3"}, {"id" : "$2"}])", "[{id:$1},{id:$3},{id:$2}]"},
        {R"({"x" : "$1", "l" : ["$1", "$2"], "y" : "$2"})", "{x:$1,l:[$1,$2],y:$2}"},
        {R"([[], null, "$1", {}, "", "$1"])", "[[],[],$1,{},,$1]"},
        {R"({"a" : "$L1", "b" : ["$L1", "$L2"], "c" : "$L2", "d" : "$1"})", "{a:$L1,b:[$L1,$L2],c:$L2,d:$1}"},
        {R"("$1")", "$1"},
        // texts of one length alike at both ends and in the middle (one cache slot)
        {R"({"abcdefgh1XYZ12345678" : 1, "abcdefgh2XYZ12345678" : 2})", "{abcdefgh1XYZ12345678:1,abcdefgh2XYZ12345678:2}"},
        {R"({"abcdefgh1ijklmnopqrstuvwxyz" : 1, "abcdefgh2ijklmnopqrstuvwxyz" : 2, "x" : "abcdefgh2ijklmnopqrstuvwxyz"})",
         "{abcdefgh1ijklmnopqrstuvwxyz:1,abcdefgh2ijklmnopqrstuvwxyz:2,x:abcdefgh2ijklmnopqrstuvwxyz}"},
    };
    // Enough to fill several batches: one object, one list, a list of objects.
    std::string keys = "{", keys_read = "{", list = "[", list_read = "[", boxes = "[", boxes_read = "[";
    for (int i = 0; i < 300; ++i) {
        std::string n = std::to_string(i), v = "\"$" + std::to_string(i % 10) + "-" + n + "\"";
        std::string r = "$" + std::to_string(i % 10) + "-" + n;
        keys += (i ? ", \"k" : "\"k") + n + "\" : " + v;
        keys_read += (i ? ",k" : "k") + n + ":" + r;
        list += (i ? ", " : "") + v;
        list_read += (i ? "," : "") + r;
        boxes += std::string(i ? ", " : "") + "{\"box\" : {\"id\" : " + v + ", \"in\" : [" + v + ", 1]}}";
        boxes_read += std::string(i ? "," : "") + "{box:{id:" + r + ",in:[" + r + ",1]}}";
    }
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back({keys + "}", keys_read + "}"});
    all.push_back({list + "]", list_read + "]"});
    all.push_back({boxes + "]", boxes_read + "]"});
    all.push_back({"{\"all\" : " + boxes + "], \"all\" : " + list + "]}", "{all:" + list_read + "]}"});
    // A batch looked up inside an object that began with texts already waiting, then more.
    std::string waiting = "[", waiting_read = "[";
    for (int i = 0; i < 10; ++i) waiting += "\"$1-" + std::to_string(i) + "\", ", waiting_read += "$1-" + std::to_string(i) + ",";
    waiting += "{\"k\" : " + list + "], \"z\" : \"$2\"}, \"$3\"]";
    waiting_read += "{k:" + list_read + "],z:$2},$3]";
    all.push_back({waiting, waiting_read});

    t_jsonreader* r = jsonreader_new();
    for (Case& c : all) {
        fresh_texts({&c.text, &c.read});
        SCOPED_TRACE(c.text.substr(0, 120));
        t_atom a;
        a.a_type = A_NOTHING;
        char msg[256];
        long err = jsonreader_parse_length(r, c.text.data(), (long)c.text.size(), &a);
        jsonreader_errorstring(r, nullptr, msg);
        ASSERT_EQ(err, JSON_ERR_NONE) << msg;
        EXPECT_EQ(shape(a), c.read);
        if (a.a_type == A_OBJ) object_free(a.a_w.w_obj);
    }
    object_free(r);
}

// A text that goes wrong after values met first are waiting is refused as any other,
// where it goes wrong (| marks the place).
TEST_F(JsonTest, TextsMetFirstBeforeAnErrorAreDropped) {
    struct Case {
        std::string text;
        long code;
    } cases[] = {
        {R"({"a" : ["$1", "$2"], "b" : "$3", "c" : tru|})", JSON_ERR_SYNTAX},
        {R"(["$1", {"a" : "$2"}] |x)", JSON_ERR_TRAILING},
        {"{\"a\" : [\"$1\",\n\"$2\" |\"$3\"]}", JSON_ERR_SYNTAX},
        {R"({"a" : {"b" : "$1", "b" : ["$2"]}, "c" : "$3|)", JSON_ERR_TRUNCATED},
        {R"({"a" : [{"b" : "$1"}, "$2\|q"]})", JSON_ERR_BAD_ESCAPE},
    };
    t_jsonreader* r = jsonreader_new();
    for (Case& c : cases) {
        fresh_texts({&c.text});
        size_t at = c.text.find('|');
        c.text.erase(at, 1);
        SCOPED_TRACE(c.text);
        long line = 1 + (long)std::count(c.text.begin(), c.text.begin() + (long)at, '\n');
        long column = (long)(at - (c.text.rfind('\n', at) == std::string::npos ? 0 : c.text.rfind('\n', at) + 1)) + 1;
        t_atom a;
        a.a_type = A_NOTHING;
        EXPECT_EQ(jsonreader_parse_length(r, c.text.data(), (long)c.text.size(), &a), c.code);
        char msg[256];
        jsonreader_errorstring(r, nullptr, msg);
        std::string want = "line " + std::to_string(line) + ", column " + std::to_string(column) + ":";
        EXPECT_NE(std::string(msg).find(want), std::string::npos) << msg;
    }
    object_free(r);
}

// The writer scans a text many bytes at a time up to a page's end: whatever it must escape
// is found at every place, in texts that end right at the last byte of a readable page
// (the next one unreadable) as well as elsewhere.
TEST_F(JsonTest, WrittenTextsAreEscapedWhereverTheirSpecialBytesFall) {
    struct Special {
        const char* raw;
        const char* written;
    } specials[] = {
        {"", ""}, {"\"", "\\\""}, {"\\", "\\\\"}, {"\x01", "\\u0001"}, {"\x1f", "\\u001f"},
        {"\xc3\xa9", "\xc3\xa9"}, {"\xff", "\\u00ff"}, {"\xe2\x82", "\\u00e2\\u0082"}, {"\x7f", "\x7f"},
    };
    const size_t page = 4096;
    void* mem = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    ASSERT_EQ(mprotect((char*)mem + page, page, PROT_NONE), 0);
    char* end = (char*)mem + page;   // one past the last readable byte
    for (const Special& sp : specials) {
        for (size_t before = 0; before < 40; ++before) {
            for (size_t after : {0, 1, 15, 16, 17, 40}) {
                SCOPED_TRACE(std::string(sp.written) + " after " + std::to_string(before) + ", then " + std::to_string(after));
                std::string text = std::string(before, 'a') + sp.raw + std::string(after, 'b');
                std::string want = "\"" + std::string(before, 'a') + sp.written + std::string(after, 'b') + "\"";
                char* at_end = end - text.size() - 1;   // its terminator the page's last byte
                std::memcpy(at_end, text.c_str(), text.size() + 1);
                std::string out;
                keljson::append_string(out, at_end);
                EXPECT_EQ(out, want);
                std::string elsewhere;
                keljson::append_string(elsewhere, text.c_str());
                EXPECT_EQ(elsewhere, want);
            }
        }
    }
    munmap(mem, 2 * page);
}

// Indentation is skipped many bytes at a time: runs of tabs of every length around those
// steps, with other white space after them, read alike, in texts whose last byte is the last
// readable one of a page; an error after a run is placed after it.
TEST_F(JsonTest, IndentationOfEveryLengthIsSkipped) {
    const size_t page = 4096;
    void* mem = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    ASSERT_EQ(mprotect((char*)mem + page, page, PROT_NONE), 0);
    char* end = (char*)mem + page;   // one past the last readable byte
    t_jsonreader* r = jsonreader_new();
    auto read_at_end = [&](const std::string& text, t_atom* a) {
        char* at = end - text.size();
        std::memcpy(at, text.data(), text.size());
        a->a_type = A_NOTHING;
        return jsonreader_parse_length(r, at, (long)text.size(), a);
    };
    for (size_t n : {0, 1, 2, 7, 15, 16, 17, 31, 32, 33, 48, 70}) {
        for (std::string after : {"", " ", "\r", "  \t", "\n", "\r\n\t"}) {
            SCOPED_TRACE(std::to_string(n) + " tabs, then " + std::to_string(after.size()) + " more");
            const std::string in = "\n" + std::string(n, '\t') + after;
            std::string text = "{" + in + "\"a\" : [" + in + "1," + in + "{}" + in + "]," + in + "\"b\" : null" + in + "}";
            for (const std::string& tail : {std::string(), in}) {   // the last run ends the text, or not
                t_atom a;
                ASSERT_EQ(read_at_end(text + tail, &a), JSON_ERR_NONE);
                EXPECT_EQ(shape(a), "{a:[1,{}],b:[]}");
                object_free(a.a_w.w_obj);
            }
            // where it goes wrong: the first character after a run, or the end of the text
            struct Bad {
                std::string text;
                long code;
                const char* what;
            } bad[] = {
                {"{" + in + "x}", JSON_ERR_SYNTAX, "unexpected character 'x'"},
                {"{" + in + "\"a\" : 1," + in, JSON_ERR_TRUNCATED, "unexpected end of text"},
                {"[" + in, JSON_ERR_TRUNCATED, "unexpected end of text"},
            };
            for (const Bad& b : bad) {
                SCOPED_TRACE(b.what);
                t_atom a;
                ASSERT_EQ(read_at_end(b.text, &a), b.code);
                EXPECT_EQ(a.a_type, A_NOTHING);
                char msg[256];
                jsonreader_errorstring(r, nullptr, msg);
                const size_t at = b.code == JSON_ERR_SYNTAX ? b.text.find('x') : b.text.size();
                const long line = 1 + (long)std::count(b.text.begin(), b.text.begin() + (long)at, '\n');
                const long column = (long)(at - b.text.rfind('\n', at - 1));
                EXPECT_EQ(std::string(msg),
                          "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + b.what);
            }
        }
    }
    object_free(r);
    munmap(mem, 2 * page);
}

// A large read's containers come from blocks that an earlier read's freed ones filled:
// each case, placed after enough lists to take such blocks, reads exactly as it is written,
// what it made grows and is freed as any other, and an error is placed and told alike.
TEST_F(JsonTest, LargeReadsMadeWhereAFreedOneLayReadExactly) {
    // Lists of eight doubles with every bit pattern busy, then freed: what follows is made
    // over their bytes.
    std::string busy = "[";
    for (int i = 0; i < 3000; ++i) busy += std::string(i ? ", " : "") + "[-1.5e-300, 3.25, 1e300, -7.75, 2.5, 1.125, -9e99, 0.1]";
    busy += "]";
    std::string padding, padding_read;
    for (int i = 0; i < 1500; ++i) {
        padding += std::string(i ? ", " : "") + "[" + std::to_string(i) + ", 0.5]";
        padding_read += std::string(i ? "," : "") + "[" + std::to_string(i) + ",f0.5]";
    }
    // the deepest allowed: the top object, then the case's lists and an object inside them
    std::string deep = std::string(JSON_MAX_DEPTH - 2, '[') + "{}" + std::string(JSON_MAX_DEPTH - 2, ']');
    struct Case {
        const char* name;
        std::string value, read;   // read: as shape() gives it, or the error's text, after a | in value
        long code;
    } cases[] = {
        {"empties", "[[], {}, null, [[]], {\"e\" : {}}]", "[[],{},[],[[]],{e:{}}]", JSON_ERR_NONE},
        {"escapes", R"(["\"\\\/\b\f\n\r\t", "a\u00e9\u20ac"])", "[\"\\/\b\f\n\r\t,a\xc3\xa9\xe2\x82\xac]", JSON_ERR_NONE},
        {"surrogate pairs", R"(["\ud83c\udfb5", "x\uD834\uDD1Ey"])", "[\xf0\x9f\x8e\xb5,x\xf0\x9d\x84\x9ey]", JSON_ERR_NONE},
        {"utf-8", "[\"caf\xc3\xa9 \xf0\x9f\x8e\xb5\"]", "[caf\xc3\xa9 \xf0\x9f\x8e\xb5]", JSON_ERR_NONE},
        {"big and small numbers",
         "[9223372036854775807, -9223372036854775808, 0, -0.0, 4.9e-324, 1.7976931348623157e308, 0.1, 9007199254740993, "
         "9007199254740993.0, 1e-400, 123456789012345678901234567890.5]",
         "[9223372036854775807,-9223372036854775808,0,f-0,f5e-324,f1.7976931348623157e+308,f0.1,9007199254740993,"
         "f9007199254740992,f0,f1.2345678901234568e+29]",
         JSON_ERR_NONE},
        {"repeated keys", R"({"a" : 1, "b" : [], "a" : {"c" : 2}, "b" : null, "a" : "last"})", "{a:last,b:[]}", JSON_ERR_NONE},
        {"deep nesting", deep, deep, JSON_ERR_NONE},
        {"too deep", std::string(JSON_MAX_DEPTH - 1, '[') + "|[]", "nesting too deep", JSON_ERR_TOO_DEEP},
        {"bad escape", "[\"ab\\|x\"]", "bad escape in string", JSON_ERR_BAD_ESCAPE},
        {"lone surrogate", "[\"\\ud800\\u0041|\"]", "bad escape in string", JSON_ERR_BAD_ESCAPE},
        {"double comma", "[1, 2,|, 3]", "unexpected character ','", JSON_ERR_SYNTAX},
        {"number past 64 bits", "[1, |18446744073709551616]", "number out of range", JSON_ERR_NUMBER_RANGE},
        {"cut", "{\"a\" : [1, 2|", "unexpected end of text", JSON_ERR_TRUNCATED},
    };
    t_jsonreader* r = jsonreader_new();
    t_atom a;
    ASSERT_EQ(jsonreader_parse_length(r, busy.data(), (long)busy.size(), &a), JSON_ERR_NONE);
    object_free(a.a_w.w_obj);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string value = c.value;
        const size_t bad_at = value.find('|');
        if (c.code) value.erase(bad_at, 1);
        const std::string head = "{\n\t\"pad\" : [" + padding + "],\n\t\"case\" : ";
        std::string text = head + value;
        if (c.code != JSON_ERR_TRUNCATED) text += "\n}\n";
        a.a_type = A_NOTHING;
        const long err = jsonreader_parse_length(r, text.data(), (long)text.size(), &a);
        char msg[256];
        jsonreader_errorstring(r, nullptr, msg);
        ASSERT_EQ(err, c.code) << msg;
        if (err) {
            EXPECT_EQ(a.a_type, A_NOTHING);
            EXPECT_EQ(std::string(msg), "line 3, column " + std::to_string(11 + bad_at) + ": " + c.read);
            continue;
        }
        ASSERT_TRUE(atomisdictionary(&a));
        auto* d = (t_dictionary*)a.a_w.w_obj;
        EXPECT_EQ(shape(a), "{pad:[" + padding_read + "],case:" + c.read + "}");
        // What was read grows, lists (empty ones too) and dictionaries alike, each without
        // touching the others: all grow first, then each is looked at.
        t_atom v;
        ASSERT_EQ(dictionary_getatom(d, S("case"), &v), 0);
        std::vector<t_atom> all{v};
        for (size_t i = 0; i < all.size(); ++i) {   // in the order they were read
            if (atomisatomarray(&all[i])) {
                auto* arr = (t_atomarray*)all[i].a_w.w_obj;
                all.insert(all.end(), arr->av, arr->av + arr->ac);
            } else if (atomisdictionary(&all[i])) {
                auto* sub = (t_dictionary*)all[i].a_w.w_obj;
                long n = 0;
                t_symbol** keys = nullptr;
                ASSERT_EQ(dictionary_getkeys_ordered(sub, &n, &keys), 0);
                for (long k = 0; k < n; ++k) {
                    t_atom inner;
                    ASSERT_EQ(dictionary_getatom(sub, keys[k], &inner), 0);
                    all.push_back(inner);
                }
                dictionary_freekeys(sub, n, keys);
            }
        }
        std::vector<long> sizes;
        for (t_atom& at : all) {
            if (atomisatomarray(&at)) {
                auto* arr = (t_atomarray*)at.a_w.w_obj;
                sizes.push_back(arr->ac);
                for (int k = 0; k < 6; ++k) {
                    t_atom x;
                    atom_setlong(&x, 100 + k);
                    atomarray_appendatom(arr, &x);
                }
            } else if (atomisdictionary(&at)) {
                auto* sub = (t_dictionary*)at.a_w.w_obj;
                sizes.push_back(dictionary_getentrycount(sub));
                for (int k = 0; k < 12; ++k)
                    ASSERT_EQ(dictionary_appendlong(sub, S(("grown" + std::to_string(k)).c_str()), k), 0);
            } else {
                sizes.push_back(-1);
            }
        }
        for (size_t i = 0; i < all.size(); ++i) {
            t_atom& at = all[i];
            if (sizes[i] < 0) continue;
            if (atomisatomarray(&at)) {
                auto* arr = (t_atomarray*)at.a_w.w_obj;
                ASSERT_EQ(arr->ac, sizes[i] + 6) << i;
                for (int k = 0; k < 6; ++k) EXPECT_EQ(atom_getlong(&arr->av[sizes[i] + k]), 100 + k) << i;
            } else {
                ASSERT_TRUE(atomisdictionary(&at)) << i;
                auto* sub = (t_dictionary*)at.a_w.w_obj;
                EXPECT_EQ(dictionary_getentrycount(sub), sizes[i] + 12) << i;
                for (int k = 0; k < 12; ++k) {
                    t_atom_long got = -1;
                    EXPECT_EQ(dictionary_getlong(sub, S(("grown" + std::to_string(k)).c_str()), &got), 0);
                    EXPECT_EQ(got, k);
                }
            }
        }
        object_free(d);
    }
    object_free(r);
}

// A walk over a read dictionary visits its entries in order, less those the walk deletes
// before it reaches them; what the walk adds is not visited. Sizes on both sides of the
// walk's room on the stack, and deletions before, at and after the place being visited.
TEST_F(JsonTest, WalksOfReadDictionariesSurviveTheChangesTheyMake) {
    struct Case {
        int entries;
        int at;                    // the entry whose visit changes the dictionary
        std::vector<int> deleted;  // by that visit
        int added;                 // entries that visit appends
    };
    const Case cases[] = {
        {5, 1, {3, 0}, 0}, {5, 4, {4}, 2},       {16, 0, {15, 1, 0}, 3},
        {16, 7, {8}, 20},  {17, 3, {16, 2}, 1}, {40, 20, {39, 21, 5, 20}, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        std::string text = "{";
        for (int i = 0; i < c.entries; i++) text += (i ? ", \"k" : "\"k") + std::to_string(i) + "\" : [ " + std::to_string(i) + " ]";
        text += "}";
        t_dictionary* d = parse_dict(text);
        ASSERT_NE(d, nullptr);
        struct Walk {
            t_dictionary* d;
            const Case* c;
            std::vector<std::string> seen;
        } w{d, &c, {}};
        dictionary_funall(d, (method)(void*)+[](t_dictionary_entry* e, Walk* w) -> void* {
            w->seen.push_back(dictionary_entry_getkey(e)->s_name);
            if (dictionary_entry_getkey(e) == gensym(("k" + std::to_string(w->c->at)).c_str())) {
                for (int k : w->c->deleted) dictionary_deleteentry(w->d, gensym(("k" + std::to_string(k)).c_str()));
                for (int k = 0; k < w->c->added; k++) dictionary_appendlong(w->d, gensym(("new" + std::to_string(k)).c_str()), k);
            }
            return nullptr;
        }, &w);
        std::vector<std::string> want;
        for (int i = 0; i < c.entries; i++)
            if (i <= c.at || std::find(c.deleted.begin(), c.deleted.end(), i) == c.deleted.end())
                want.push_back("k" + std::to_string(i));
        EXPECT_EQ(w.seen, want);
        EXPECT_EQ(dictionary_getentrycount(d), c.entries - (long)c.deleted.size() + c.added);
        object_free(d);
    }
}
