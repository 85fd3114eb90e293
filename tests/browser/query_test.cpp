// Query building: the exact SQL texts of the search language, and the escaping module.
#include <string>

#include "browser/sqltext.h"
#include "tests/browser/browser_fixture.h"

namespace keltest {
namespace {

// Checks the SQL condition that a search text turns into, down to its blanks and parentheses,
// without running it. Search texts go through build(), which tokenises, normalises and parses
// them, and the exact results are compared with texts that framed() brings into the shape the
// parse gives. The other tests call single pieces directly: the record that hands order and limit
// upwards, the date rewriting, the trimming and the escaping. F, the factory condition, ends the
// expected text of a search that sets no scope, so changing one blank in it touches many cases at
// once.
const std::string F = " (_path NOT LIKE 'Q09:/%%' AND _path NOT LIKE './%%') ";
// Keeps only rows added after the time stored under 'builddate', so lastadded:20 can give fewer
// than 20 rows.
const std::string LASTADDED = " (_added > (SELECT _value from _environment WHERE _key IS 'builddate')) ";
// Eleven patterns for one term. Names match at the start or anywhere, tags at the start or after a
// blank, descriptions at the start or after a blank, dot, hyphen or underscore. Only the last
// pattern needs ESCAPE, because its underscore means itself and not LIKE's any-one-character sign.
const std::string DRUM =
    R"(((_filename LIKE 'drum%' ) OR (_name LIKE 'drum%'  OR (_filename LIKE '%drum%' ) OR (_name LIKE '%drum%' ) )"
    R"(OR (_tags LIKE 'drum%' OR _tags LIKE '% drum%' ) OR (_desc LIKE 'drum%' OR _desc LIKE '% drum%' )"
    R"(OR _desc LIKE '%.drum%' OR _desc LIKE '%-drum%' OR _desc LIKE '%\_drum%' ESCAPE '\'))) )";

// The texts below are the conditions as the parts write them; the parse puts the whole
// condition in parentheses before the factory condition, ORDER BY and LIMIT come.
std::string framed(const std::string& text) {
    std::string body = text, tail, factory;
    // LIMIT follows ORDER BY, so a cut at ORDER BY takes both along. Cutting at LIMIT first would
    // leave the order inside the parentheses.
    size_t at = body.find(" ORDER BY ");
    if (at == std::string::npos) at = body.find(" LIMIT ");
    if (at != std::string::npos) {
        tail = body.substr(at);
        body.resize(at);
    }
    const std::string andF = "AND" + F;
    // The tail must be off by now, since the factory condition is looked for at the very end. The
    // size test keeps the subtraction from wrapping round on a short body.
    if (body.size() >= andF.size() && body.compare(body.size() - andF.size(), andF.size(), andF) == 0) {
        factory = andF;
        body.resize(body.size() - andF.size());
    }
    // AND binds tighter than OR in SQL: without the parentheses, "d OR e" followed by the factory
    // condition would apply that condition to e alone.
    return " (" + body + ") " + factory + tail;
}

struct Built {
    // 0 when a condition was built, -1 when the text gives none.
    long err;
    std::string query;   // the querystring: condition, ORDER BY and LIMIT
    // True when the text itself says where to look, as path:foo or factory:true do.
    bool scope;
};

// As a search does it: tokens, normalising, then the parse without a default key.
Built build(const char* text) {
    t_linklist* list = unibrowser_search_searchstring_to_tokenlist(text);
    t_string* s = string_new("");
    t_dictionary* d = dictionary_new();
    // Has to run before the parse, which reads the same list: two kind terms become one group
    // here. The string and the dictionary are needed for the call, but these tests do not look at
    // them.
    unibrowser_search_optimize(list, s, d, nullptr);
    t_unibrowser_queryinfo q(list, false);
    Built b;
    b.err = unibrowser_search_parse(q, nullptr);
    b.query = q.querystring();
    b.scope = q.scope;
    object_free(d);
    object_free(s);
    object_free(list);
    return b;
}

class QueryBuilding : public BrowserTest {};

// The terms "d", "dr" and "drum" show how the condition widens: name starts only, then word starts
// inside names, then any place in a name plus tags and descriptions. Exact comparison also fixes
// the order of merged kinds, so kind:audio kind:video gives the movie kind first.
TEST_F(QueryBuilding, ExactTexts) {
    struct Case {
        const char* text;
        std::string query;
    } cases[] = {
        {"drum", DRUM + "AND" + F},
        {"dr", R"(((_filename LIKE 'dr%' ) OR (_name LIKE 'dr%'  OR _filename LIKE '% dr%' OR _filename LIKE '%.dr%' )"
               R"(OR _filename LIKE '%-dr%' OR _filename LIKE '%\_dr%' ESCAPE '\' OR _name LIKE '% dr%' )"
               R"(OR _name LIKE '%.dr%' OR _name LIKE '%-dr%' OR _name LIKE '%\_dr%' ESCAPE '\')) AND)" + F},
        {"d", "((_filename LIKE 'd%' ) OR (_name LIKE 'd%' )) AND" + F},
        {"drum_kit",
         R"(((_filename LIKE 'drum\_kit%' ESCAPE '\' ) OR (_name LIKE 'drum\_kit%' ESCAPE '\'  )"
         R"(OR (_filename LIKE '%drum\_kit%' ESCAPE '\' ) OR (_name LIKE '%drum\_kit%' ESCAPE '\' ) )"
         R"(OR (_tags LIKE 'drum\_kit%' ESCAPE '\' OR _tags LIKE '% drum\_kit%' ESCAPE '\' ) )"
         R"(OR (_desc LIKE 'drum\_kit%' ESCAPE '\' OR _desc LIKE '% drum\_kit%' ESCAPE '\' )"
         R"(OR _desc LIKE '%.drum\_kit%' ESCAPE '\' OR _desc LIKE '%-drum\_kit%' ESCAPE '\' )"
         R"(OR _desc LIKE '%\_drum\_kit%' ESCAPE '\'))) AND)" + F},
        {"NOT drum", "NOT" + DRUM + "AND" + F},
        {"kind:audio kind:video", "  (  ((_kind = 'moviefile') OR (_kind = 'audiofile') )  ) AND" + F},
        {"kind:other",
         " ((_kind NOT IN (  'object', 'patcher', 'project', 'helpfile', 'java', 'javascript', 'shader', 'pass', "
         "'material', 'model', 'textfile', 'json', 'xmlfile', 'yaml', 'audiofile', 'moviefile', 'imagefile', "
         "'vectorimagefile', 'snippetfile', 'kelforrovi', 'collective', 'vormdsp', 'vormplk', 'vormexpr', "
         "'vormobject_common', 'vormobject_dsp', 'vormobject_plenko')AND _kind NOT IN ('reffile', 'tutorial', "
         "'vignette')) ) AND" + F},
        {"kind:code", " ((_kind IN ('java', 'javascript')) ) AND" + F},
        {"NOT kind:vormobject", R"( ((_kind NOT LIKE 'vormobject\_%' ESCAPE '\') ) AND)" + F},
        {"kind:snippet", " ((_kind = 'snippetfile') ) AND" + F},
        {"NOT kind:snippet", " ((_kind != 'snippetfile') ) AND" + F},
        {"path:foo", " (_path LIKE '%foo%' ) "},
        {"factory:true drum", DRUM},
        {"factory:false drum", DRUM + "AND" + F},
        {"lastadded:20 drum", DRUM + " AND " + LASTADDED + " ORDER BY _added DESC  LIMIT 20 "},
        {"drum lastadded:20", DRUM + " AND " + LASTADDED + " ORDER BY _added DESC  LIMIT 20 "},
        {"NOT lastadded:0", "NOT" + LASTADDED + " ORDER BY _added DESC "},
        {"before:2020/1/5", " (_modified < '2020-01-05') AND" + F},
        {"after:2021-3-04", " (_modified > '2021-03-04') AND" + F},
        {"recent:true", " (_filename IN ()) "},
        {"recent:false", " (_filename NOT IN ()) "},
        {"tag:loop", " (_tags LIKE 'loop%' OR _tags LIKE '% loop%' OR _tags LIKE '%,loop%' ) AND" + F},
        {"text:kick", " (_filtertext LIKE 'kick%' OR _filtertext LIKE '% kick%' ) AND" + F},
        {"name:ki",
         R"( ((_filename LIKE 'ki%' OR _filename LIKE '% ki%' OR _filename LIKE '%.ki%' OR _filename LIKE '%-ki%' )"
         R"(OR _filename LIKE '%\_ki%' ESCAPE '\') OR (_name LIKE 'ki%' OR _name LIKE '% ki%' OR _name LIKE '%.ki%' )"
         R"(OR _name LIKE '%-ki%' OR _name LIKE '%\_ki%' ESCAPE '\')) AND)" + F},
        {"package:Beat", " ((_package IS 'Beat') ) "},
        {"package:NULL", " ((_package IS NULL OR _package IS '') ) "},
        {"d OR e", "((_filename LIKE 'd%' ) OR (_name LIKE 'd%' )) OR((_filename LIKE 'e%' ) OR (_name LIKE 'e%' )) AND" + F},
        {"d NOT e", "((_filename LIKE 'd%' ) OR (_name LIKE 'd%' )) AND NOT((_filename LIKE 'e%' ) OR (_name LIKE 'e%' )) AND" + F},
    };
    for (const Case& c : cases) {
        Built b = build(c.text);
        EXPECT_EQ(b.err, 0) << c.text;
        EXPECT_EQ(b.query, framed(c.query)) << "text: " << c.text;
    }
}

// A date that cannot be read, an unknown key, a bare factory:true and empty groups all leave no
// condition. The parse then reports -1 with an empty text, not a bare factory condition that would
// list everything.
TEST_F(QueryBuilding, NothingToAskGivesNoCondition) {
    for (const char* text : {"before:soon", "after:2020", "unknownkey:x", "factory:true", "()", "( ( ) )"}) {
        Built b = build(text);
        EXPECT_EQ(b.err, -1) << text;
        EXPECT_EQ(b.query, "") << text;
    }
}

TEST_F(QueryBuilding, EmptyGroupsWriteNothing) {
    // An empty group must not leave "()" or a loose AND behind; the text is the one that "d" alone
    // gives.
    EXPECT_EQ(build("() d").query, framed("((_filename LIKE 'd%' ) OR (_name LIKE 'd%' )) AND" + F));
    EXPECT_EQ(build("(before:soon) d").query, framed("((_filename LIKE 'd%' ) OR (_name LIKE 'd%' )) AND" + F));
}

// The flag decides whether the factory condition is added, and it also travels out of a group:
// path:foo inside the parentheses makes the whole search scoped.
TEST_F(QueryBuilding, ScopeFlag) {
    struct Case {
        const char* text;
        bool scope;
    } cases[] = {{"drum", false},          {"path:foo", true},        {"location:foo drum", true},
                 {"factory:true d", true}, {"factory:false d", false}, {"package:x", true},
                 {"recent:true", true},    {"lastadded:3", true},      {"kind:audio", false},
                 {"(path:foo d) e", true}};
    for (const Case& c : cases) EXPECT_EQ(build(c.text).scope, c.scope) << c.text;
}

TEST_F(QueryBuilding, QuotesAreDoubledInEveryLiteral) {
    Built b = build("O'Brien");
    size_t doubled = 0;
    for (size_t at = b.query.find("O''Brien"); at != std::string::npos; at = b.query.find("O''Brien", at + 1))
        ++doubled;
    // One for each pattern of a plain term: four on names, two on tags, five on descriptions.
    EXPECT_EQ(doubled, 11u);
    EXPECT_EQ(b.query.find("O'B"), std::string::npos);
    EXPECT_EQ(build("kind:a'b").query, framed(" ((_kind = 'a''b') ) AND" + F));
    EXPECT_EQ(build("package:a'b").query, framed(" ((_package IS 'a''b') ) "));
}

TEST_F(QueryBuilding, QueryRecordPassesOrderAndLimitUp) {
    t_unibrowser_queryinfo parent(nullptr, false), nested(nullptr, true);
    nested.order = "_added DESC";
    nested.limit = 5;
    // Order and limit move rather than copy: the nested record is empty afterwards, so the same
    // ORDER BY cannot be written twice. The scope flag goes up as well.
    nested.passto(parent);
    EXPECT_EQ(parent.order, "_added DESC");
    EXPECT_EQ(parent.limit, 5u);
    EXPECT_TRUE(parent.scope);
    EXPECT_EQ(nested.order, "");
    EXPECT_EQ(nested.limit, 0u);
    t_unibrowser_queryinfo keeps(nullptr, false);
    keeps.order = "_name";
    keeps.limit = 2;
    t_unibrowser_queryinfo other(nullptr, false);
    other.order = "_added DESC";
    other.limit = 9;
    // A parent that already has an order and a limit keeps its own: _name and 2 stay, _added DESC
    // and 9 are not taken over.
    other.passto(keeps);
    EXPECT_EQ(keeps.order, "_name");
    EXPECT_EQ(keeps.limit, 2u);
    keeps.prefix = "SELECT 1 WHERE ";
    keeps.condition = "1 ";
    EXPECT_EQ(keeps.querystring(), "SELECT 1 WHERE 1  ORDER BY _name  LIMIT 2 ");
}

// Month and day are padded to two digits and the year to four, because as text '2020-1-5' would
// sort after '2020-01-20'. A two-digit year is not expanded: 99 becomes 0099.
TEST_F(QueryBuilding, FixDate) {
    struct Case {
        const char* value;
        const char* fixed;   // null: no date
    } cases[] = {{"2020/1/5", "2020-01-05"}, {"2020-1-5", "2020-01-05"}, {"99-12-31", "0099-12-31"},
                 {"2020/01/05", "2020-01-05"}, {"soon", nullptr}, {"2020", nullptr}, {"2020-1", nullptr},
                 {"2020-1-5x", nullptr}};
    for (const Case& c : cases) {
        t_searchterm_token* t = searchterm_token_new(SEARCHTERM_TERM, nullptr, "before", c.value, 0);
        ASSERT_NE(t, nullptr);
        long err = unibrowser_search_fixdate(t);
        if (c.fixed) {
            EXPECT_EQ(err, 0) << c.value;
            EXPECT_STREQ(static_cast<const char*>(t->value), c.fixed);
        } else {
            EXPECT_EQ(err, -1) << c.value;
            // A value that is no full date, or has text after the day, stays as it was in the
            // token.
            EXPECT_STREQ(static_cast<const char*>(t->value), c.value);
        }
        object_free(t);
    }
}

TEST_F(QueryBuilding, TrimRemovesBlanksAtBothEnds) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"  a b \t", "a b"}, {"", ""}, {" \n ", ""}, {"x", "x"}};
    for (const Case& c : cases) {
        std::string s = c.in;
        // Works in place; tabs and line ends count as blanks, and the blank between a and b stays.
        trim(s);
        EXPECT_EQ(s, c.out);
    }
}

// The escaping module, against the texts the conditions must hold.
TEST(SqlText, Escaping) {
    namespace sq = kel::sqltext;
    // like is the text for use inside a pattern, without outer quotes, while literal brings its
    // own. Both double the quotes, but only like puts a backslash before _, % and the backslash
    // itself.
    struct Case {
        const char* raw;
        const char* like;
        const char* suffix;
        const char* literal;
    } cases[] = {
        {"drum", "drum", " ", "'drum'"},
        {"drum_kit", "drum\\_kit", " ESCAPE '\\' ", "'drum_kit'"},
        {"100%", "100\\%", " ESCAPE '\\' ", "'100%'"},
        {"O'Brien", "O''Brien", " ", "'O''Brien'"},
        {"a\\b", "a\\\\b", " ESCAPE '\\' ", "'a\\b'"},
        {"''", "''''", " ", "''''''"},
        {"", "", " ", "''"},
        {"x'); DROP TABLE t; --", "x''); DROP TABLE t; --", " ", "'x''); DROP TABLE t; --'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sq::escape_forlike(c.raw), c.like) << c.raw;
        // The suffix must fit the escaped text: ESCAPE appears exactly where a backslash was
        // added, so 100% gets it and O'Brien gets a single blank.
        EXPECT_STREQ(sq::like_suffix(c.raw), c.suffix) << c.raw;
        EXPECT_EQ(sq::literal(c.raw), c.literal) << c.raw;
        // The global function must give the same text as the one in the module.
        EXPECT_EQ(::escape_forlike(std::string(c.raw)), c.like);
    }
    EXPECT_EQ(sq::quote_inner("it's"), "it''s");
}

} // namespace
} // namespace keltest
