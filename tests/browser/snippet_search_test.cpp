// Snippets found by id and by name through the fixture database, each with the
// information of its file and what the database adds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "browser/kel_search.h"
#include "browser/kel_snippet.h"
#include "data/dictionary.h"
#include "files/kel_path.h"
#include "patcher/jpatcher.h"
#include "tests/browser/browser_fixture.h"
#include "tests/support/post_capture.h"

namespace fs = std::filesystem;

namespace {

// The name goes into the JSON text unescaped, so it must hold no quote or backslash. The objects
// entry reads "metro" for any name, whatever the matching row has in _refs.
std::string snippet_json(const char* name) {
    return std::string(R"({"patcher": {"boxes": [], "snippetinfo": {"name": ")") + name + R"(", "objects": "metro"}}})";
}

// Each test starts with snippet files in two folders and a database whose rows describe most of
// them. A few rows and files disagree on purpose, so a result shows whether it came from the row,
// the file or both.
class SnippetSearchTest : public keltest::BrowserTest {
protected:
    t_database* db = nullptr;
    std::string user, other, userdb, otherdb;

    void SetUp() override {
        BrowserTest::SetUp();
        // std::string cannot be built from a null pointer, so XDG_DATA_HOME must be set by the
        // time this runs. The base SetUp therefore comes first.
        user = std::string(std::getenv("XDG_DATA_HOME")) + "/kel/snippets";
        other = std::string(std::getenv("XDG_DATA_HOME")) + "/../factory-snippets";
        fs::create_directories(user);
        fs::create_directories(other);
        // canonical fails on a path that doesn't exist, so the folder is created first. It also
        // resolves the "..", and the same plain path then serves for the files, the rows and the
        // folder lookups.
        other = fs::canonical(other).string();
        // Rows hold folders in the database's form, as an indexer writes them.
        auto dbform = [](const std::string& dir) {
            char out[MAX_PATH_CHARS];
            keldb_pathname_conform(dir.c_str(), out);
            return std::string(out);
        };
        userdb = dbform(user);
        otherdb = dbform(other);
        // There is no nofile.kelsnip here although row 6 names it. A null name produces a file
        // whose patcher has no snippetinfo.
        struct File { std::string dir; const char* file; const char* name; } files[] = {
            {user, "drum loop.kelsnip", "drum loop"}, {other, "loopy.kelsnip", "Loopy"},
            {user, "drummer.kelsnip", "Drummer"},     {user, "kit.kelsnip", "kit"},
            {user, "hidden.kelsnip", "drum hidden"},  {user, "other.kelsnip", "other"},
            {user, "bare.kelsnip", nullptr},
        };
        for (auto& f : files)
            std::ofstream(f.dir + "/" + f.file) << (f.name ? snippet_json(f.name) : R"({"patcher": {}})");
        db = keltest::fixture_database();
        ASSERT_NE(db, nullptr);
        // Rows that must stay out of a "drum" search each fail for one reason: 5 is hidden, 6 has
        // no file, 8 has a file without information. Row 4 can match only through its object
        // seq-drum, since its name is "kit".
        struct Row { const char* id; const char* file; std::string path; const char* name; const char* refs;
                     const char* meta; const char* status; } rows[] = {
            {"1", "drum loop.kelsnip", userdb, "drum loop", ":metro:print:", R"({"type" : "vormaudio"})", ""},
            {"2", "loopy.kelsnip", otherdb, "Loopy", ":plk.grab:", nullptr, ""},
            {"3", "drummer.kelsnip", userdb, "Drummer", ":pad:", nullptr, ""},
            {"4", "kit.kelsnip", userdb, "kit", ":seq-drum:", nullptr, ""},
            {"5", "hidden.kelsnip", userdb, "drum hidden", ":x:", nullptr, "hidden"},
            {"6", "nofile.kelsnip", userdb, "drum gone", ":x:", nullptr, ""},
            {"7", "other.kelsnip", userdb, "other", ":foo:", nullptr, ""},
            {"8", "bare.kelsnip", userdb, "drum bare", ":x:", nullptr, ""},   // its file holds no information
        };
        for (auto& r : rows) {
            // The order follows the column list of the INSERT, and the count 7 must equal both the
            // entries and the placeholders. A null pointer stands for a row without metadata.
            const char* v[] = {r.id, r.file, r.path.c_str(), r.name, r.refs, r.meta, r.status};
            db_query_bound(db, nullptr,
                           "INSERT INTO _things (_id, _filename, _path, _name, _refs, _meta, _status, _kind) VALUES "
                           "(?, ?, ?, ?, ?, ?, ?, 'snippetfile')",
                           7, v);
        }
        kel::browser::keldb_set_database_for_tests(db);
    }
    void TearDown() override {
        // The browser code lets go of the database before it is closed, so nothing can query a
        // closed handle.
        kel::browser::keldb_set_database_for_tests(nullptr);
        db_close(&db);
    }
    // Runs one search into a fresh dictionary and returns its keys, which are file names. A set
    // drops their order, so the tests don't depend on how results are sorted.
    std::set<std::string> found(long id, const char* text, long exact, long* err = nullptr) {
        t_dictionary* d = dictionary_new();
        long e = unibrowser_search_snippets_dosearch(id, text, d, exact);
        if (err) *err = e;
        long n = 0;
        t_symbol** keys = nullptr;
        dictionary_getkeys(d, &n, &keys);
        std::set<std::string> out;
        for (long i = 0; i < n; ++i) out.insert(keys[i]->s_name);
        // The key array is released while its dictionary still exists; keys stays null if none
        // were handed out.
        if (keys) dictionary_freekeys(d, n, keys);
        object_free(d);
        return out;
    }
};

using Names = std::set<std::string>;

TEST_F(SnippetSearchTest, ByNameWordsAndObjects) {
    // With exact 0, "drum loop" also finds Loopy through "loop", Drummer through "drum" and kit
    // through the part of seq-drum after the hyphen. With exact 1 a whole name or object name has
    // to match, so "met" doesn't find metro. A nonzero id decides alone: 2 ignores its text, and 5
    // finds nothing because that row is hidden.
    struct Case { long id; const char* text; long exact; Names want; } cases[] = {
        // A word of the name or of an object name begins with the text or with one of its words.
        {0, "drum loop", 0, {"drum loop.kelsnip", "loopy.kelsnip", "drummer.kelsnip", "kit.kelsnip"}},
        {0, "drum", 0, {"drum loop.kelsnip", "drummer.kelsnip", "kit.kelsnip"}},
        {0, "grab", 0, {"loopy.kelsnip"}},   // after a "." in an object name
        {0, "metro", 1, {"drum loop.kelsnip"}},
        {0, "drum loop", 1, {"drum loop.kelsnip"}},
        {0, "met", 1, {}},
        {2, "ignored", 0, {"loopy.kelsnip"}},
        {5, "", 0, {}},
    };
    for (auto& c : cases) {
        // 99 is neither expected result, so a search that left the value unset would show up.
        long err = 99;
        EXPECT_EQ(found(c.id, c.text, c.exact, &err), c.want) << c.text << " " << c.id;
        EXPECT_EQ(err, c.want.empty() ? -1 : 0) << c.text;
    }
}

TEST_F(SnippetSearchTest, InformationCarriesIdReadOnlyAndType) {
    t_dictionary* d = dictionary_new();
    ASSERT_EQ(unibrowser_search_snippets_dosearch(0, "loop", d, 0), 0);
    // The files' own information has no type, so the vormsnippet mark of the first must come from
    // the metadata in row 1. The second is read-only because it lies outside the user's snippet
    // folder.
    struct Case { const char* file; long id; bool readonly; bool vorm; } cases[] = {
        {"drum loop.kelsnip", 1, false, true}, {"loopy.kelsnip", 2, true, false}};
    for (auto& c : cases) {
        t_object* o = nullptr;
        ASSERT_EQ(dictionary_getdictionary(d, gensym(c.file), &o), 0) << c.file;
        // The entry is borrowed from d, so only d is freed at the end.
        auto* info = reinterpret_cast<t_dictionary*>(o);
        t_atom_long id = 0;
        dictionary_getlong(info, gensym("id"), &id);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(dictionary_hasentry(info, gensym("readonly")) != 0, c.readonly) << c.file;
        EXPECT_EQ(dictionary_hasentry(info, gensym("vormsnippet")) != 0, c.vorm) << c.file;
        EXPECT_TRUE(dictionary_hasentry(info, gensym("objects")));
    }
    object_free(d);
}

TEST_F(SnippetSearchTest, LookupsByIdAndName) {
    char name[512] = "";
    short folder = 0;
    // A name that matches no row still returns 0 and leaves the file name empty; -1 is for a
    // dictionary with neither id nor name. Callers have to look at the name as well as the result.
    struct Case { const char* json; long err; const char* file; bool infolder; } cases[] = {
        {R"({"id": 3})", 0, "drummer.kelsnip", true},
        {R"({"name": "Loopy"})", 0, "loopy.kelsnip", true},
        {R"({"name": "O'Brien \"x\""})", 0, "", false},   // quotes bind, they do not steer
        {R"({"other": 1})", -1, "", false},
    };
    for (auto& c : cases) {
        std::string file = std::string(std::getenv("XDG_DATA_HOME")) + "/lookup.json";
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // dictionary_read opens it.
        std::ofstream(file) << c.json;
        t_dictionary* d = nullptr;
        ASSERT_EQ(dictionary_read(file.c_str(), 0, &d), 0);
        // Cleared for each case, or the file found by the one before could pass for this one's.
        name[0] = 0;
        folder = 0;
        EXPECT_EQ(snippet_locate(d, name, &folder), c.err) << c.json;
        EXPECT_STREQ(name, c.file) << c.json;
        EXPECT_EQ(folder != 0, c.infolder) << c.json;
        object_free(d);
    }
    EXPECT_EQ(snippet_locate(nullptr, name, &folder), -1);
    short userfolder = snippet_getuserfolder();
    ASSERT_NE(userfolder, 0);
    EXPECT_FALSE(snippet_pathisreadonly(userfolder));
    short otherfolder = 0;
    char rest[MAX_PATH_CHARS];
    ASSERT_EQ(path_frompathname(other.c_str(), &otherfolder, rest), 0);
    EXPECT_TRUE(snippet_pathisreadonly(otherfolder));
    EXPECT_EQ(snippet_file_to_dbid("kit.kelsnip", userfolder), 4);
    // The folder is part of the match: kit.kelsnip has a row only under the user's folder, so the
    // same name elsewhere gives 0, meaning no row.
    EXPECT_EQ(snippet_file_to_dbid("kit.kelsnip", otherfolder), 0);
    EXPECT_EQ(snippet_file_to_dbid("loopy.kelsnip", otherfolder), 2);
}

TEST_F(SnippetSearchTest, ObjectOfTheDayAsksForAnExampleSnippet) {
    const char* v[] = {userdb.c_str()};
    db_query_bound(db, nullptr,
                   "INSERT INTO _things (_id, _filename, _path, _name, _kind, _status) VALUES (9, 'ex.kelsnip', ?, "
                   "'pad Example', 'snippetfile', '')",
                   1, v);
    // The lookup joins the class name and " Example": "pad" meets the row just added, "metro" has
    // none, and an empty name is answered with 0.
    struct Case { const char* cls; long want; } cases[] = {{"pad", 1}, {"metro", 0}, {"", 0}};
    for (auto& c : cases) EXPECT_EQ(snippet_exists_forobjectname(c.cls), c.want) << c.cls;
}

TEST_F(SnippetSearchTest, NoIdAndNoTextRunsNoQuery) {
    kel::browser::keldb_set_database_for_tests(nullptr);
    keltest::PostCapture posts;
    // These two calls come before the "drum" one because the capture keeps what was posted.
    // Without a database, silence shows that they returned before trying to open it.
    EXPECT_EQ(unibrowser_search_snippets_dosearch(0, "", nullptr, 0), -1);
    EXPECT_EQ(unibrowser_search_snippets_dosearch(0, nullptr, nullptr, 1), -1);
    EXPECT_FALSE(posts.contains("browser error: can't open the database."));
    EXPECT_EQ(unibrowser_search_snippets_dosearch(0, "drum", nullptr, 0), -1);
    EXPECT_TRUE(posts.contains("browser error: can't open the database."));
}

} // namespace

namespace {

TEST_F(SnippetSearchTest, ObjectOfTheDayPicksAnObjectWithAnExampleSnippet) {
    // Each candidate has an object row and a reffile row, so the two differ only in which has an
    // example snippet.
    const char* rows[][5] = {{"kick~", "object", "", "hits", "Kel"},
                             {"kick~", "reffile", "Q09:/docs/refpages", "", "Kel"},
                             {"snare~", "object", "", "snares", "Kel"},
                             {"snare~", "reffile", "Q09:/docs/refpages", "", "Kel"}};
    for (auto& row : rows)
        db_query_bound(db, nullptr, "INSERT INTO _things (_name, _kind, _path, _desc, _package) VALUES (?, ?, ?, ?, ?)",
                       5, row);
    // Whichever the day's shuffle puts first, the one with a snippet is picked.
    for (const char* with : {"kick~", "snare~"}) {
        // Removes the example of the round before, which also frees id 20 for the next insert. In
        // the second round only "snare~ Example" is left, so kick~ must be passed over.
        db_query_direct(db, nullptr, "DELETE FROM _things WHERE _name LIKE '% Example'");
        std::string example = std::string(with) + " Example";
        const char* v[] = {example.c_str(), userdb.c_str()};
        db_query_bound(db, nullptr,
                       "INSERT INTO _things (_id, _filename, _name, _path, _kind, _status) VALUES (20, 'ex.kelsnip', "
                       "?, ?, 'snippetfile', '')",
                       2, v);
        t_dictionary* d = dictionary_new();
        ASSERT_EQ(unibrowser_search_ootd(d), 0);
        const char* n = nullptr;
        dictionary_getstring(d, gensym("name"), &n);
        EXPECT_STREQ(n, with);
        object_free(d);
    }
}

} // namespace
