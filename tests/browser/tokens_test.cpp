// The search language: token trees, normalised texts and the element dictionary.
#include <string>

#include "tests/browser/browser_fixture.h"

namespace keltest {
namespace {

// Flags come out in a fixed order, each with a space after it, so the expected texts don't depend
// on the order in which they were set.
std::string flags_text(long f) {
    std::string s;
    if (f & SEARCHTERM_NOT) s += "NOT ";
    if (f & SEARCHTERM_AND) s += "AND ";
    if (f & SEARCHTERM_OR) s += "OR ";
    return s;
}

// Terms as 'text' and groups as (...), each led by its flags and key.
std::string dump(t_linklist* list, t_searchterm_token* parent) {
    std::string out;
    long n = long(linklist_getsize(list));
    for (long i = 0; i < n; ++i) {
        auto* t = static_cast<t_searchterm_token*>(linklist_getindex(list, i));
        // Parents are checked on every dump, so each tree comparison also covers the links upward:
        // null at the top level, the enclosing group below it.
        EXPECT_EQ(t->parent, parent) << "parent of token " << i;
        if (i) out += " ";
        out += flags_text(t->flags);
        if (t->key) out += std::string(t->key) + ":";
        // What value points to depends on the type: text for a term, a list of tokens for a group.
        if (t->type == SEARCHTERM_TERM) out += "'" + std::string(static_cast<const char*>(t->value)) + "'";
        else out += "(" + dump(static_cast<t_linklist*>(t->value), t) + ")";
    }
    return out;
}

std::string tree(const char* text) {
    t_linklist* list = unibrowser_search_searchstring_to_tokenlist(text);
    std::string s = dump(list, nullptr);
    object_free(list);
    return s;
}

class SearchLanguage : public BrowserTest {};

TEST_F(SearchLanguage, TokenTrees) {
    // A key or NOT in front of a group is kept on the group and also given to its first term, but
    // not to the others. A group with one term becomes that term. Operators count only as whole
    // words, and of several in a row the rules leave one: "OR AND NOT x" ends as NOT. An unclosed
    // parenthesis or quote runs to the end of the text.
    struct Case {
        const char* text;
        const char* tree;
    } cases[] = {
        {"", ""},
        {"   \t\n", ""},
        {"AND OR", ""},
        {"\"my file\" kind:audio", "'my file' kind:'audio'"},
        {"kind:(audio video)", "kind:(kind:'audio' 'video')"},
        {"kind:(audio)", "kind:'audio'"},
        {"kind: audio", "kind:'audio'"},
        {"kind:", "'kind:'"},
        {"kind:   ", "'kind:'"},
        {"NOT(loop)", "NOT 'loop'"},
        {"NOT (loop)", "NOT 'loop'"},
        {"NOT(a b)", "NOT (NOT 'a' 'b')"},
        {"a) b", "'a' 'b'"},
        {"(a b", "('a' 'b')"},
        {"((a b) c", "(('a' 'b') 'c')"},
        {"ANDROID NOTE ORANGE", "'ANDROID' 'NOTE' 'ORANGE'"},
        {"AND (x y)", "AND (AND 'x' 'y')"},
        {"OR AND NOT x", "NOT 'x'"},
        {"OR AND x", "AND 'x'"},
        {"a OR b", "'a' OR 'b'"},
        {"\"\" a", "'a'"},
        {"\"open quote", "'open quote'"},
        {"\"(not a group)\"", "'(not a group)'"},
        {"tag:loop NOT tags:drum", "tag:'loop' NOT tags:'drum'"},
        {"a:b:c", "a:'b:c'"},
        {"x(y)z", "'x' 'y' 'z'"},
        // A quote escaped inside quotes is part of the term and adds no term of its own.
        {"collection:\"a\\\" kind:x\"", "collection:'a\" kind:x'"},
        {"\"back\\\\slash\"", "'back\\slash'"},
        {"\"a\\b\"", "'a\\b'"},
    };
    for (const Case& c : cases) EXPECT_EQ(tree(c.text), c.tree) << "text: " << c.text;
    EXPECT_EQ(tree(nullptr), "");
}

TEST_F(SearchLanguage, LongKeysAndTermsAreCut) {
    // Both lengths lie above the limits, so the results must be exactly SEARCHTERM_KEY_MAX and
    // SEARCHTERM_VALUE_MAX long: the excess is dropped and the term itself is kept.
    std::string key(300, 'k'), value(3000, 'v');
    t_linklist* list = unibrowser_search_searchstring_to_tokenlist((key + ":" + value).c_str());
    ASSERT_EQ(linklist_getsize(list), 1);
    auto* t = static_cast<t_searchterm_token*>(linklist_getindex(list, 0));
    EXPECT_EQ(std::string(t->key), std::string(SEARCHTERM_KEY_MAX, 'k'));
    EXPECT_EQ(std::string(static_cast<const char*>(t->value)), std::string(SEARCHTERM_VALUE_MAX, 'v'));
    object_free(list);
}

TEST_F(SearchLanguage, TokensRefuseEmptyTerms) {
    // A term without text gives null, so callers have to test the result. A group needs no value
    // and starts with an empty list.
    EXPECT_EQ(searchterm_token_new(SEARCHTERM_TERM, nullptr, "kind", "", 0), nullptr);
    EXPECT_EQ(searchterm_token_new(SEARCHTERM_TERM, nullptr, "kind", nullptr, 0), nullptr);
    t_searchterm_token* g = searchterm_token_new(SEARCHTERM_GROUP, nullptr, nullptr, nullptr, SEARCHTERM_OR);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(linklist_getsize(static_cast<t_linklist*>(g->value)), 0);
    // Value initialisation zeroes the pattern, so it asks for a group and names no key. Once it
    // names "kind", the keyless group no longer matches.
    t_searchterm_token pattern{};
    pattern.type = SEARCHTERM_GROUP;
    EXPECT_EQ(unibrowser_search_optimize_find(g, &pattern), 1);
    pattern.key = const_cast<char*>("kind");
    EXPECT_EQ(unibrowser_search_optimize_find(g, &pattern), 0);
    object_free(g);
}

struct Normalised {
    std::string text;
    std::string elements;   // key=value,value;key=... in the dictionary's order of keys
};

// Takes a text through parsing and optimising and returns both results as strings. Everything is
// copied into out before the list, string and dictionary are freed.
Normalised normalise(const char* text) {
    t_linklist* list = unibrowser_search_searchstring_to_tokenlist(text);
    t_string* s = string_new("");
    t_dictionary* d = dictionary_new();
    unibrowser_search_optimize(list, s, d, nullptr);
    Normalised out;
    out.text = string_getptr(s);
    // One trailing space is dropped, so the expected texts can be written without it.
    if (!out.text.empty() && out.text.back() == ' ') out.text.pop_back();
    long nkeys = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys_ordered(d, &nkeys, &keys);
    for (long k = 0; k < nkeys; ++k) {
        long ac = 0;
        t_atom* av = nullptr;
        dictionary_getatoms(d, keys[k], &ac, &av);
        out.elements += (k ? ";" : "") + std::string(keys[k]->s_name) + "=";
        for (long i = 0; i < ac; ++i) out.elements += (i ? "," : "") + std::string(atom_getsym(av + i)->s_name);
    }
    if (keys) dictionary_freekeys(d, nkeys, keys);
    object_free(d);
    object_free(s);
    object_free(list);
    return out;
}

TEST_F(SearchLanguage, NormalisedTextsAndElements) {
    // Loose terms of one key are gathered with the latest first, so audio then video reads "video
    // OR audio", while a group typed by hand keeps its order. Negated terms stay in the text but
    // not among the elements. Terms without a key are filed under "other", and tag and tags both
    // under "tags". In "NOT (a (b c))" the inner group is not negated itself, so b and c are
    // listed.
    struct Case {
        const char* text;
        const char* normalised;
        const char* elements;
    } cases[] = {
        {"kind:audio kind:video drum", "kind:(video OR audio) drum", "kind=video,audio;other=drum"},
        {"drum", "drum", "other=drum"},
        {"NOT drum", "NOT drum", ""},
        {"kind:(audio video)", "kind:(audio OR video)", "kind=audio,video"},
        {"NOT kind:other", "NOT kind:other", ""},
        {"package:A package:B loop", "package:(B OR A) loop", "package=B,A;other=loop"},
        {"tag:loop tags:drum", "tag:loop tags:drum", "tags=loop,drum"},
        {"name:kick path:foo", "name:kick path:foo", "name=kick;path=foo"},
        // Only the direct parent's negation counts.
        {"NOT (a (b c))", "NOT (NOT a (b c))", "other=b,c"},
        {"NOT (a b)", "NOT (NOT a b)", ""},
        {"a OR b", "a OR b", "other=a,b"},
        {"kind:audio drum kind:video NOT kind:text", "kind:(NOT text OR video OR audio) drum",
         "kind=video,audio;other=drum"},
    };
    for (const Case& c : cases) {
        Normalised n = normalise(c.text);
        EXPECT_EQ(n.text, c.normalised) << "text: " << c.text;
        EXPECT_EQ(n.elements, c.elements) << "text: " << c.text;
    }
}

TEST_F(SearchLanguage, GroupingMovesKindTermsIntoOneGroup) {
    t_linklist* list = unibrowser_search_searchstring_to_tokenlist("kind:audio drum kind:video");
    // Changes the list in place. The new group stands where the first kind term was, ahead of
    // drum, and is flagged AND. Since dump checks parents, the moved terms must also point to
    // their new group.
    unibrowser_search_do_optimize(list, gensym("kind"));
    EXPECT_EQ(dump(list, nullptr), "AND kind:(kind:'video' kind:'audio') 'drum'");
    // An existing group of the key takes the loose terms.
    object_free(list);
    list = unibrowser_search_searchstring_to_tokenlist("kind:(audio video) kind:text");
    unibrowser_search_do_optimize(list, gensym("kind"));
    // Here the loose term goes to the end of the group that was there, which gains no AND flag and
    // keeps its own order.
    EXPECT_EQ(dump(list, nullptr), "kind:(kind:'audio' 'video' kind:'text')");
    object_free(list);
}

} // namespace
} // namespace keltest
