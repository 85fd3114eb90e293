// Dictionaries as YAML: what the reader makes of each form, the errors with their
// positions, what the writer gives, and both round trips.
#include <gtest/gtest.h>

#include <string>

#include "data/atomarray.h"
#include "data/dictionary.h"
#include "data/json.h"
#include "data/kel_yaml.h"

namespace {

// Only the object system is set up, once for the suite. The tests create and free their own
// dictionaries.
struct Yaml : ::testing::Test {
    static void SetUpTestSuite() { obex_init(); }
};

// The dictionary as canonical JSON, which shows every value's kind.
std::string json_of(t_dictionary* d) {
    // The output is copied into a string before the writer is freed, and a missing handle counts
    // as empty text.
    t_jsonwriter* w = jsonwriter_new();
    t_handle h = nullptr;
    jsonwriter_writedictionary(w, d);
    jsonwriter_getoutput(w, &h);
    std::string s = h && *h ? *h : "";
    object_free(w);
    // Without the blanks outside strings, so cases read on one line.
    std::string flat;
    bool in_string = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // A quote after a backslash belongs to the string and does not end it, so in "say \"x y\""
        // the inner blank is kept.
        if (c == '"' && (i == 0 || s[i - 1] != '\\')) in_string = !in_string;
        if (!in_string && (c == ' ' || c == '\n' || c == '\t')) continue;
        flat += c;
    }
    return flat;
}

// A failure returns "<error>", which no dictionary gives as JSON, so one comparison covers both
// outcomes. The message buffer is read only after a failure, and the dictionary is freed only
// after a success.
std::string read_as_json(const std::string& yaml, std::string* error = nullptr) {
    t_dictionary* d = nullptr;
    char why[256];
    t_kel_err err = yaml_to_dictionary(yaml.data(), long(yaml.size()), &d, why, sizeof why);
    if (err) {
        if (error) *error = why;
        return "<error>";
    }
    std::string j = json_of(d);
    object_free(d);
    return j;
}

// The caller owns the returned text and releases it with sysmem_freeptr once it is copied.
std::string yaml_of(t_dictionary* d) {
    char* text = nullptr;
    long n = 0;
    EXPECT_EQ(dictionary_to_yaml(d, &text, &n), KEL_ERR_NONE);
    std::string s(text, size_t(n));
    sysmem_freeptr(text);
    return s;
}

TEST_F(Yaml, EachFormReadsAsItsValue) {
    struct Case {
        const char* yaml;
        const char* json;
    };
    // Booleans arrive as the integers 1 and 0, and all three spellings of null as an empty list.
    // Quotes keep "12" a string, while -1e3 is a float. In the address neither the colon nor the #
    // has a blank beside it, so both are plain text. "|" keeps its line breaks, and ">-" joins the
    // lines with a blank and drops the last break. Whatever follows "..." is not read, and empty
    // input is an empty dictionary.
    const Case cases[] = {
        {"n: 3\n", "{\"n\":3}"},
        {"f: 2.5\ng: -1e3\n", "{\"f\":2.5,\"g\":-1000.0}"},
        {"name: violet\n", "{\"name\":\"violet\"}"},
        {"s: \"12\"\nt: '3.5'\n", "{\"s\":\"12\",\"t\":\"3.5\"}"},
        {"yes: true\nno: false\n", "{\"yes\":1,\"no\":0}"},
        {"none: null\ntilde: ~\nempty:\n", "{\"none\":[],\"tilde\":[],\"empty\":[]}"},
        {"list:\n  - 1\n  - two\n  - 3.5\n", "{\"list\":[1,\"two\",3.5]}"},
        {"list:\n- a\n- b\n", "{\"list\":[\"a\",\"b\"]}"},
        {"flow: [1, [2, 3], {k: v}]\n", "{\"flow\":[1,[2,3],{\"k\":\"v\"}]}"},
        {"map: {a: 1, b: \"x y\"}\n", "{\"map\":{\"a\":1,\"b\":\"x y\"}}"},
        {"outer:\n  inner:\n    deep: 1\n  next: 2\n", "{\"outer\":{\"inner\":{\"deep\":1},\"next\":2}}"},
        {"people:\n  - name: ada\n    age: 36\n  - name: bo\n",
         "{\"people\":[{\"name\":\"ada\",\"age\":36},{\"name\":\"bo\"}]}"},
        {"nested:\n  - - 1\n    - 2\n  - - 3\n", "{\"nested\":[[1,2],[3]]}"},
        {"# a comment\n---\nkey: value # trailing\n...\nignored: 1\n", "{\"key\":\"value\"}"},
        {"text: \"line\\nnext \\\"q\\\" \\u00e9\"\n", "{\"text\":\"line\\u000anext \\\"q\\\" \xc3\xa9\"}"},
        {"lit: |\n  one\n  two\nafter: 1\n", "{\"lit\":\"one\\u000atwo\\u000a\",\"after\":1}"},
        {"fold: >-\n  one\n  two\n", "{\"fold\":\"one two\"}"},
        {"url: http://x.org/a#b\n", "{\"url\":\"http://x.org/a#b\"}"},
        {"\"key with: colon\": 1\n", "{\"key with: colon\":1}"},
        {"{}\n", "{}"},
        {"", "{}"},
        {"top: [ ]\n", "{\"top\":[]}"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(read_as_json(c.yaml, &why), c.json) << c.yaml << why;
    }
}

TEST_F(Yaml, ErrorsSayWhereTheyAre) {
    struct Case {
        const char* yaml;
        const char* error;
    };
    // The column points at what is wrong, counted from 1. An unclosed quote is reported where it
    // opens, column 4, but an unclosed "[" at the end of its line, column 9 after eight
    // characters. For "a: b: c" it is the second colon, for the bad escape the letter after the
    // backslash, and for a duplicate key its second appearance.
    const Case cases[] = {
        {"- a\n- b\n", "line 1, column 1: the top level is a sequence, not a mapping"},
        {"just text\n", "line 1, column 1: the top level is a scalar, not a mapping"},
        {"\n\n  42\n", "line 3, column 3: the top level is a scalar, not a mapping"},
        {"a: 1\na: 2\n", "line 2, column 1: duplicate key \"a\""},
        {"a: 1\n  b: 2\n", "line 2, column 3: this line is indented deeper than the mapping it is in"},
        {"a:\n\tb: 1\n", "line 2, column 1: a tab is not allowed in indentation"},
        {"a: [1, 2\n", "line 1, column 9: a \"[\" is not closed on its line"},
        {"a: \"open\n", "line 1, column 4: a quoted scalar is not closed on its line"},
        {"a: b: c\n", "line 1, column 5: a \": \" inside a plain scalar (quote the text)"},
        {"a: &anchor 1\n", "line 1, column 4: anchors, aliases and tags are not read"},
        {"a: 1\nb\n", "line 2, column 1: a mapping key (\"key: value\") was expected"},
        {"a: 1\n- b\n", "line 2, column 1: a sequence entry where a mapping key was expected"},
        {"a: \"\\q\"\n", "line 1, column 6: unknown escape \\q"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(read_as_json(c.yaml, &why), "<error>") << c.yaml;
        EXPECT_EQ(why, c.error) << c.yaml;
    }
    // The pointer starts as a non-null dummy, so finding null proves that a failed read resets it.
    // A null message buffer of size 0 is accepted as well.
    t_dictionary* d = reinterpret_cast<t_dictionary*>(1);
    EXPECT_NE(yaml_to_dictionary("x", 1, &d, nullptr, 0), KEL_ERR_NONE);
    EXPECT_EQ(d, nullptr);
}

TEST_F(Yaml, DeepNestingIsRefusedNotFollowed) {
    std::string deep;
    // Level i is indented by 2*i blanks, so each key becomes the value of the one above it, 200
    // deep.
    for (int i = 0; i < 200; ++i) deep += std::string(size_t(i) * 2, ' ') + "k:\n";
    std::string why;
    EXPECT_EQ(read_as_json(deep, &why), "<error>");
    EXPECT_NE(why.find("nesting deeper than 64 levels"), std::string::npos) << why;
    // Brackets on a single line nest without any indentation, and they have to meet the same limit
    // of 64 as the indented form.
    std::string flow = "a: " + std::string(500, '[') + std::string(500, ']') + "\n";
    EXPECT_EQ(read_as_json(flow, &why), "<error>");
    EXPECT_NE(why.find("nesting deeper than 64 levels"), std::string::npos) << why;
}

TEST_F(Yaml, TheWriterKeepsKindsAndQuotesWhatWouldReadOtherwise) {
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("n"), 7);
    // A whole float is written as 2.0, because a bare 2 would read back as an integer.
    dictionary_appendfloat(d, gensym("whole"), 2.0);
    dictionary_appendfloat(d, gensym("third"), 1.0 / 3);
    dictionary_appendsym(d, gensym("word"), gensym("plain"));
    // Symbols that would read as something else need quotes: 42 as a number, true as 1, and "a: b
    // #c" as a nested key and a comment. As keys, words with blanks stay bare.
    dictionary_appendsym(d, gensym("looks like a number"), gensym("42"));
    dictionary_appendsym(d, gensym("truth"), gensym("true"));
    dictionary_appendsym(d, gensym("tricky"), gensym("a: b #c"));
    dictionary_appendstring(d, gensym("string"), "two\nlines");
    t_atom list[3];
    atom_setlong(list, 1);
    atom_setsym(list + 1, gensym("x"));
    atom_setfloat(list + 2, 0.5);
    dictionary_appendatoms(d, gensym("list"), 3, list);
    // No atoms at all is still an entry, written as "[]". A bare "none:" would also read as an
    // empty list.
    dictionary_appendatoms(d, gensym("none"), 0, nullptr);
    t_dictionary* sub = dictionary_new();
    dictionary_appendlong(sub, gensym("inner"), 1);
    // The parent takes over the dictionaries appended to it, so only d is freed at the end.
    dictionary_appenddictionary(d, gensym("sub"), (t_object*)sub);
    dictionary_appenddictionary(d, gensym("emptysub"), (t_object*)dictionary_new());
    std::string y = yaml_of(d);
    // Entries come out in the order they were added, so the whole text can be compared at once.
    EXPECT_EQ(y,
              "n: 7\n"
              "whole: 2.0\n"
              "third: 0.3333333333333333\n"
              "word: plain\n"
              "looks like a number: \"42\"\n"
              "truth: \"true\"\n"
              "tricky: \"a: b #c\"\n"
              "string: \"two\\nlines\"\n"
              "list:\n"
              "  - 1\n"
              "  - x\n"
              "  - 0.5\n"
              "none: []\n"
              "sub:\n"
              "  inner: 1\n"
              "emptysub: {}\n");
    // Read back, the same dictionary.
    t_dictionary* back = nullptr;
    ASSERT_EQ(yaml_to_dictionary(y.data(), long(y.size()), &back, nullptr, 0), KEL_ERR_NONE);
    // The JSON form tells 2.0 from 2 and "42" from 42, so a value that changed its kind on the way
    // would show.
    EXPECT_EQ(json_of(back), json_of(d));
    object_free(back);
    object_free(d);
}

TEST_F(Yaml, DictionariesInsideListsRoundTrip) {
    // This is laid out just as the writer does it, with two blanks per level, sequences indented
    // under their key, and the first key of an entry on the line of its dash. Other valid layouts
    // would read the same but not come back byte for byte.
    const char* text = "rows:\n  - name: ada\n    tags:\n      - a\n      - b\n  - name: bo\n    size: 3\n";
    t_dictionary* d = nullptr;
    ASSERT_EQ(yaml_to_dictionary(text, long(strlen(text)), &d, nullptr, 0), KEL_ERR_NONE);
    EXPECT_EQ(yaml_of(d), text);
    object_free(d);
}

} // namespace
