// "collection:" terms, completion while typing and snippet search against the fixture
// database, with collections and snippet files in temporary folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "browser/kel_collection.h"
#include "browser/kel_search.h"
#include "data/atomarray.h"
#include "data/dictionary.h"
#include "tests/browser/browser_fixture.h"
#include "tests/browser/collection_fixture.h"
#include "tests/support/post_capture.h"

namespace fs = std::filesystem;

namespace {

// One row for _things. The four fields stand in the order of the placeholders in the INSERT of
// SetUp.
struct Extra {
    const char* filename;
    const char* kind;
    const char* tags;
    const char* status;
};
// Rows the collections below name, and tag rows of which one is hidden.
const Extra kExtra[] = {
    {"factory.wav", "audiofile", "", ""},     {"pkg.wav", "audiofile", "", ""},
    {"only.wav", "audiofile", "", ""},        {"O'Brien.wav", "audiofile", "", ""},
    {"my file.wav", "audiofile", "", ""},     {"a, b.wav", "audiofile", "", ""},
    {"perc loop.wav", "audiofile", "perc, Loud", ""}, {"perc hid.wav", "audiofile", "percussive", "hidden"},
    {"say \"hi\" now.wav", "audiofile", "", ""},
};

// Adds a database and three user collections to the folders of the base fixture. The user's
// "drums" deliberately shares its name with a factory and a package collection, so a test can tell
// from the file found which source answered.
class CollectionSearchTest : public keltest::CollectionFolders {
protected:
    t_database* db = nullptr;
    void SetUp() override {
        // The base setup has to run first: it empties the user's folder and would remove the
        // .kelcoll files written below.
        CollectionFolders::SetUp();
        db = keltest::fixture_database();
        ASSERT_NE(db, nullptr);
        for (const Extra& e : kExtra) {
            // Bound values need no quoting, so names holding an apostrophe or double quotes reach
            // the table unchanged. The other columns are the same for each row.
            const char* v[] = {e.filename, e.kind, e.tags, e.status};
            db_query_bound(db, nullptr,
                           "INSERT INTO _things (_filename, _path, _kind, _name, _desc, _tags, _modified, _added, "
                           "_status, _filtertext) VALUES (?, '/home/u/sounds', ?, '', '', ?, '2021-01-01 00:00:00', "
                           "'2020-01-01 00:00:00', ?, '')",
                           4, v);
        }
        kel::browser::keldb_set_database_for_tests(db);
        write(user_dir() + "/drums.kelcoll", R"({"name": "drums", "type": "filelist", "contents": ["drum.wav"]})");
        write(user_dir() + "/odd.kelcoll",
              R"({"name": "odd", "type": "filelist", "contents": ["O'Brien.wav", "my file.wav", "a, b.wav"]})");
        write(user_dir() + "/Saved Search.kelcoll",
              R"({"name": "Saved Search", "type": "query", "contents": ["kind:audio", "perc"]})");
    }
    void TearDown() override {
        // The search layer is told to forget the database before it is closed, so that it is not
        // left holding a closed one.
        kel::browser::keldb_set_database_for_tests(nullptr);
        db_close(&db);
        CollectionFolders::TearDown();
    }
    // Runs one search and returns the file names as a set, so neither order nor duplicates count.
    // A failed search gives the single name "<-1>", which keeps it apart from a search that
    // succeeds and finds nothing.
    std::set<std::string> search(const std::string& text) {
        t_dictionary* d = dictionary_new();
        long err = unibrowser_search_dosearch(text.c_str(), d);
        std::vector<std::string> v = err == 0 ? keltest::result_files(d) : std::vector<std::string>{"<-1>"};
        object_free(d);
        return keltest::as_set(v);
    }
    // Completes the text and returns the names as a set; err, when given, receives the return
    // code. Mode 0 answers with file rows and mode 1 with plain symbols under "sqlresult". Mode 2
    // puts a dictionary there instead, so its tests make the call themselves.
    std::set<std::string> complete(long mode, const std::string& text, long* err = nullptr) {
        t_dictionary* d = dictionary_new();
        long e = unibrowser_search_autocomplete_dosearch(mode, text.c_str(), d);
        if (err) *err = e;
        std::set<std::string> out;
        if (mode == 0) {
            out = keltest::as_set(keltest::result_files(d));
        } else {
            long ac = 0;
            t_atom* av = nullptr;
            dictionary_getatoms(d, gensym("sqlresult"), &ac, &av);
            for (long i = 0; i < ac; ++i) out.insert(atom_getsym(av + i)->s_name);
        }
        object_free(d);
        return out;
    }
};

using Files = std::set<std::string>;

// Three collections are called "drums": the user's holds drum.wav, the factory's factory.wav and
// the package's pkg.wav. A bare name takes the first source that has it, while a name after "@"
// asks that source alone.
TEST_F(CollectionSearchTest, CollectionTermsLookInTheSourcesInOrder) {
    struct Case { const char* text; Files want; } cases[] = {
        {"collection:drums@user", {"drum.wav"}},
        {"collection:drums", {"drum.wav"}},   // the user's come first
        {"collection:'drums'", {"drum.wav"}},
        {"collection:drums@quillon", {"factory.wav"}},
        {"collection:drums@Pkg", {"pkg.wav"}},
        {"collection:pkgonly", {"only.wav"}},   // neither the user's nor the factory's: the package's
        {"collection:Factory/Loops", {}},       // the factory's one row lies in no fixture folder
        {"collection:odd", {"O'Brien.wav", "my file.wav", "a, b.wav"}},
        // The saved search "kind:audio perc" also finds the audio rows tagged perc.
        {"collection:\"Saved Search\"", {"perc loop.wav", "drum.wav", "snare_drum.aif"}},
    };
    for (auto& c : cases) EXPECT_EQ(search(c.text), c.want) << c.text;
    // Without the user's "drums" the factory content answers, then the packages.
    fs::remove(user_dir() + "/drums.kelcoll");
    EXPECT_EQ(search("collection:drums"), Files{"factory.wav"});
    // A named source has no fallback: the factory still has "drums", yet the search fails and
    // search() returns its failure mark.
    EXPECT_EQ(search("collection:drums@user"), Files{"<-1>"});
}

// The condition text is compared exactly, blanks at both ends included. An apostrophe inside a
// name is doubled, as SQL asks, and the name "a, b.wav" stays one value although it contains the
// separator ", ".
TEST_F(CollectionSearchTest, ConditionsQuoteEachFileName) {
    t_unibrowser_queryinfo q(nullptr, false);
    char* c = unibrowser_search_collection_contents_to_string("odd", &q);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c, " (_filename IN ('O''Brien.wav','my file.wav','a, b.wav')) ");
    // The condition string belongs to the caller, who frees it with sysmem_freeptr.
    sysmem_freeptr(c);
    // No condition comes back for an unknown name, an unknown source, a container, which has no
    // files of its own, or a source without a name.
    struct Case { const char* ref; } none[] = {{"missing"}, {"drums@Nobody"}, {"Factory"}, {"@user"}};
    for (auto& n : none) EXPECT_EQ(unibrowser_search_collection_contents_to_string(n.ref, &q), nullptr) << n.ref;
    // The exported text form keeps its own rule: pieces between ", ".
    char* text = static_cast<char*>(sysmem_newptr(32));
    std::strcpy(text, "x.wav, O'B.wav");
    // The 14 characters passed in grow to 18 with the quotes, so the pointer is replaced by the
    // one returned and only that one is freed.
    text = unibrowser_search_quote_filelist(text);
    EXPECT_STREQ(text, "'x.wav','O''B.wav'");
    sysmem_freeptr(text);
}

// The piece after the last comma is the word being completed, and the pieces before it narrow the
// rows. One letter finds names that start with it, so "d" leaves out kickdrum.wav; three letters
// also match inside a name, so "dru" finds it. For tags, the row tagged "perc, Loud" yields just
// "perc", since its tags are matched one by one.
TEST_F(CollectionSearchTest, CompletionOfFileNamesTagsAndCollections) {
    struct Case { long mode; const char* text; Files want; } cases[] = {
        {0, "kind:audio, dr", {"drum.wav", "snare_drum.aif", "drumnew.wav", "drumnewer.wav"}},
        {0, "dru",
         {"drum.wav", "snare_drum.aif", "kickdrum.wav", "drum_kit.kelpat", "drumXkit.kelpat", "drum-ref.kelref",
          "drumtut.kelpat", "drumnew.wav", "drumnewer.wav", "drum.kelsnip"}},
        {0, "d",
         {"drum.wav", "drum_kit.kelpat", "drumXkit.kelpat", "dream.txt", "drum-ref.kelref", "drumtut.kelpat",
          "drumnew.wav", "drumnewer.wav", "drum.kelsnip"}},
        {0, "kind:audio, my", {"my file.wav"}},
        {1, "kind:audio, pe", {"perc"}},   // "percussive" is on a hidden row
        // A context piece with blanks and quotes stays one value of its key.
        {0, "name:say \"hi\" now, sa", {"say \"hi\" now.wav"}},
    };
    for (auto& c : cases) {
        long err = 99;
        EXPECT_EQ(complete(c.mode, c.text, &err), c.want) << c.text;
        EXPECT_EQ(err, 0) << c.text;
    }
    long err = 0;
    complete(0, "", &err);
    // With no text at all there is nothing to complete, and the call reports an error.
    EXPECT_EQ(err, -1);

    t_dictionary* d = dictionary_new();
    // Mode 2 completes collection names and returns 1 where the other modes return 0. "Dr" finds
    // "drums", so case is ignored.
    EXPECT_EQ(unibrowser_search_autocomplete_dosearch(2, "kind:audio, Dr", d), 1);
    t_object* r = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, gensym("sqlresult"), &r), 0);
    // Reads the symbols under a key as strings. A missing key and an empty list both give an empty
    // vector, which is why the "zzz" case below asks dictionary_hasentry instead.
    auto names = [&](t_dictionary* from, const char* key) {
        std::vector<std::string> out;
        long ac = 0;
        t_atom* av = nullptr;
        if (dictionary_getatoms(from, gensym(key), &ac, &av) == 0)
            for (long i = 0; i < ac; ++i) out.push_back(atom_getsym(av + i)->s_name);
        return out;
    };
    auto* res = reinterpret_cast<t_dictionary*>(r);
    EXPECT_EQ(names(res, "collections"), std::vector<std::string>{"drums"});
    EXPECT_EQ(names(res, "quillon"), std::vector<std::string>{"drums"});
    long ac = 0;
    t_atom* av = nullptr;
    // Packages come as an array of dictionaries, each with the package's name as the key of its
    // matching collections.
    ASSERT_EQ(dictionary_getatoms(res, gensym("packages"), &ac, &av), 0);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(names(static_cast<t_dictionary*>(atom_getobj(av)), "Pkg"), std::vector<std::string>{"drums"});
    // The nested result is read through r and never freed separately, so all reading has to end
    // before d goes.
    object_free(d);

    // An empty word lists every name; a word matching nothing leaves "collections" out.
    d = dictionary_new();
    unibrowser_search_autocomplete_dosearch(2, "x, ", d);
    dictionary_getdictionary(d, gensym("sqlresult"), &r);
    // This comparison is of vectors, so order counts: the capital S of "Saved Search" comes ahead
    // of the lower-case names.
    EXPECT_EQ(names(reinterpret_cast<t_dictionary*>(r), "collections"),
              (std::vector<std::string>{"Saved Search", "drums", "odd"}));
    object_free(d);
    d = dictionary_new();
    unibrowser_search_autocomplete_dosearch(2, "zzz", d);
    dictionary_getdictionary(d, gensym("sqlresult"), &r);
    EXPECT_FALSE(dictionary_hasentry(reinterpret_cast<t_dictionary*>(r), gensym("collections")));
    // Unlike "collections", the "packages" entry is present even when no name matches.
    EXPECT_TRUE(dictionary_hasentry(reinterpret_cast<t_dictionary*>(r), gensym("packages")));
    object_free(d);
    // A word after a blank counts as a word start.
    d = dictionary_new();
    unibrowser_search_autocomplete_dosearch(2, "sea", d);
    dictionary_getdictionary(d, gensym("sqlresult"), &r);
    EXPECT_EQ(names(reinterpret_cast<t_dictionary*>(r), "collections"), std::vector<std::string>{"Saved Search"});
    object_free(d);
}

TEST_F(CollectionSearchTest, ListingOfAllCollectionsBySource) {
    t_dictionary* d = dictionary_new();
    // The code is -1 although the dictionary is filled, so the entries themselves show what was
    // listed.
    EXPECT_EQ(unibrowser_search_collection_getall(d), -1);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, gensym("factory"), &ac, &av), 0);
    // Only top-level entries count: "drums" and the container "Factory". "Loops" lies inside the
    // container and is not counted.
    EXPECT_EQ(ac, 2);
    ASSERT_EQ(dictionary_getatoms(d, gensym("collections"), &ac, &av), 0);
    EXPECT_EQ(ac, 3);
    ASSERT_EQ(dictionary_getatoms(d, gensym("packages"), &ac, &av), 0);
    ASSERT_EQ(ac, 1);
    // A package is listed in the form of a container collection, with the package's name and its
    // two collection files as contents.
    auto* pkg = static_cast<t_dictionary*>(atom_getobj(av));
    t_symbol* s = nullptr;
    dictionary_getsym(pkg, gensym("name"), &s);
    EXPECT_EQ(s, gensym("Pkg"));
    dictionary_getsym(pkg, gensym("type"), &s);
    EXPECT_EQ(s, gensym("container"));
    ASSERT_EQ(dictionary_getatoms(pkg, gensym("contents"), &ac, &av), 0);
    EXPECT_EQ(ac, 2);
    object_free(d);
}

TEST_F(CollectionSearchTest, NoDatabaseIsAnErrorForFileAndTagCompletionOnly) {
    // The fixture's own pointer stays set, so TearDown still closes the database.
    kel::browser::keldb_set_database_for_tests(nullptr);
    keltest::PostCapture posts;
    for (long mode : {0L, 1L}) {
        long err = 0;
        complete(mode, "dr", &err);
        EXPECT_EQ(err, -1) << mode;
    }
    EXPECT_TRUE(posts.contains("browser error: can't open the database."));
    t_dictionary* d = dictionary_new();
    // Collection names come from files and not from the database, so mode 2 still succeeds.
    EXPECT_EQ(unibrowser_search_autocomplete_dosearch(2, "dr", d), 1);
    object_free(d);
}

} // namespace
