// Running searches against a fixture database, and the database interface.
#include <string>
#include <vector>

#include "data/atomarray.h"
#include "files/kel_path.h"
#include "browser/kel_collection.h"
#include "kernel/kel_attr.h"
#include "tests/browser/browser_fixture.h"
#include "tests/support/post_capture.h"

namespace keltest {
namespace {

using Files = std::vector<std::string>;
using FileSet = std::set<std::string>;

// Runs whole searches against a fixture database and compares the file names they return, then
// repeats the calls with no database to check the failure results. Many tests use search(), whose
// answer is the list of files, or the single entry "<-1>" when the search fails; others call the
// search functions directly to look into the result dictionary. Expected sets are put together
// from the constants with plus() and minus(), so a row added to the fixture may have to be entered
// here and in the row counts of 31. Open projects and the snippet check are state outside a single
// test, so the tests that set them also clear them.
const FileSet kDrum = {"drum.wav",      "snare_drum.aif", "kickdrum.wav",  "drum_kit.kelpat", "drumXkit.kelpat",
                       "groove.mov",    "drumnew.wav",    "drumnewer.wav", "drum.kelsnip"};
// The audio rows of a plain search. The factory files drumloop.wav and drumfx.wav are left out,
// because they show only when a search sets a scope.
const FileSet kAudio = {"drum.wav", "snare_drum.aif", "kickdrum.wav", "foofile.wav", "drumnew.wav", "drumnewer.wav"};
// Every row a search may show: current, a file, not a folder or application, not factory, not documentation.
const FileSet kVisible = {"drum.wav",       "snare_drum.aif", "kickdrum.wav",  "drum_kit.kelpat", "drumXkit.kelpat",
                          "groove.mov",     "dream.txt",      "my dr-notes.txt", "adrenaline.json", "O'Brien.txt",
                          "img.png",        "vec.svg",        "code.js",       "other.xyz",       "clip.mp4",
                          "foofile.wav",    "drumnew.wav",    "drumnewer.wav", "a\\b.txt",        "100%.txt",
                          "50_50.txt",      "drum.kelsnip"};

// Takes its first set by value, so the shared constants stay as they are. Names that are not in
// the set are passed over.
FileSet minus(FileSet a, const FileSet& b) {
    for (auto& x : b) a.erase(x);
    return a;
}
FileSet plus(FileSet a, const FileSet& b) {
    a.insert(b.begin(), b.end());
    return a;
}

class Searching : public FixtureDbTest {};

// The fixture rows are chosen in near-miss pairs. drumXkit.kelpat would turn up for drum_kit if
// the underscore still meant any character, and adrenaline.json holds "dr" only inside a word, so
// the search "dr" must leave it out. DRUM finds the same rows as drum because the match ignores
// case.
TEST_F(Searching, QueriesReturnTheirRows) {
    struct Case {
        const char* text;
        FileSet rows;
    } cases[] = {
        {"drum", kDrum},
        {"DRUM", kDrum},
        {"dr", {"drum.wav", "drum_kit.kelpat", "drumXkit.kelpat", "dream.txt", "my dr-notes.txt", "snare_drum.aif",
                "drumnew.wav", "drumnewer.wav", "drum.kelsnip"}},
        {"d", {"drum.wav", "drum_kit.kelpat", "drumXkit.kelpat", "dream.txt", "drumnew.wav", "drumnewer.wav",
               "drum.kelsnip"}},
        {"drum_kit", {"drum_kit.kelpat"}},
        {"O'Brien", {"O'Brien.txt"}},
        {"NOT drum", minus(kVisible, kDrum)},
        {"kind:audio kind:video", {"drum.wav", "snare_drum.aif", "kickdrum.wav", "groove.mov", "clip.mp4",
                                   "foofile.wav", "drumnew.wav", "drumnewer.wav"}},
        {"kind:other", {"other.xyz"}},
        // Either a known or a documentation kind (documentation shows because a kind was asked for).
        {"NOT kind:other", plus(minus(kVisible, {"other.xyz"}), {"drum-ref.kelref", "drumtut.kelpat"})},
        {"kind:picture", {"img.png", "vec.svg"}},
        {"kind:image", {"img.png", "vec.svg"}},
        {"kind:code", {"code.js"}},
        {"kind:reffile drum", {"drum-ref.kelref"}},
        {"path:foo", {"foofile.wav"}},
        {"factory:true drum", plus(kDrum, {"drumloop.wav", "drumfx.wav"})},
        {"factory:false drum", kDrum},
        {"before:2020/1/5", {"drum.wav"}},
        {"recent:true", {}},
        {"tag:perc", {"drum.wav", "snare_drum.aif"}},
        {"name:notes", {"my dr-notes.txt"}},
        {"package:Beatbox", {"img.png", "clip.mp4"}},
        {"package:NULL", plus(minus(kVisible, {"img.png", "clip.mp4"}), {"drumloop.wav", "drumfx.wav"})},
        // Rows with an empty package are no package rows either.
        {"NOT package:NULL", {"img.png", "clip.mp4"}},
        // A kind was asked for, so documentation rows come too.
        {"drum NOT kind:audio", {"drum_kit.kelpat", "drumXkit.kelpat", "groove.mov", "drum.kelsnip",
                                 "drum-ref.kelref", "drumtut.kelpat"}},
        {"(kick OR snare) kind:audio", {"kickdrum.wav", "snare_drum.aif"}},
        // An OR at the top stays inside the search's frame: no hidden, factory, documentation,
        // folder or application row comes in through its second half.
        {"dream OR drum", plus(kDrum, {"dream.txt"})},
        {"kick OR snare", {"kickdrum.wav", "snare_drum.aif"}},
        {"drum OR dream", plus(kDrum, {"dream.txt"})},
        {"path:foo OR drum", plus(kDrum, {"foofile.wav", "drumloop.wav", "drumfx.wav"})},   // a path is a scope
        // Kinds and packages asked for are alternatives; those ruled out all hold.
        {"NOT kind:audio NOT kind:video",
         plus(minus(minus(kVisible, kAudio), {"groove.mov", "clip.mp4"}), {"drum-ref.kelref", "drumtut.kelpat"})},
        {"kind:audio NOT kind:snippet", kAudio},
        {"NOT package:Beatbox NOT package:NULL", {}},
        {"package:Beatbox NOT package:NULL", {"img.png", "clip.mp4"}},
        {"a\\b", {"a\\b.txt"}},
        {"0%", {"100%.txt"}},
        {"0_5", {"50_50.txt"}},
    };
    // Compared as sets, since these searches promise no order; the order is tested with lastadded
    // below.
    for (const Case& c : cases) EXPECT_EQ(as_set(search(c.text)), c.rows) << "search: " << c.text;
}

TEST_F(Searching, LastAddedOrdersAndLimits) {
    EXPECT_EQ(search("lastadded:20 drum"), (Files{"drumnewer.wav", "drumnew.wav"}));
    EXPECT_EQ(search("drum lastadded:20"), (Files{"drumnewer.wav", "drumnew.wav"}));
    EXPECT_EQ(search("lastadded:1 drum"), (Files{"drumnewer.wav"}));
}

// These texts hold no term, only operators, or only terms that write no condition. The search must
// then return -1 before it puts anything in the dictionary, so a caller can keep an earlier
// result, and it posts nothing to the console.
TEST_F(Searching, NoTokenOrNoConditionFailsQuietly) {
    PostCapture posts;
    for (const char* text : {"", "   ", "AND OR", "before:soon", "factory:true", "()"}) {
        t_dictionary* d = dictionary_new();
        EXPECT_EQ(unibrowser_search_dosearch(text, d), -1) << text;
        EXPECT_EQ(dictionary_getentrycount(d), 0) << "untouched: " << text;
        object_free(d);
    }
    // A valid search fails the same quiet way when there is no dictionary to write to.
    EXPECT_EQ(unibrowser_search_dosearch("drum", nullptr), -1) << "no dictionary to fill";
    EXPECT_EQ(unibrowser_search_ootd(nullptr), -1);
    EXPECT_TRUE(posts.texts().empty());
}

TEST_F(Searching, ResultDictionaryHoldsRowsTextAndElements) {
    t_dictionary* d = dictionary_new();
    // No row is both drum_kit and audio or video, yet this is a success: 0 means the search ran,
    // not that it found something.
    ASSERT_EQ(unibrowser_search_dosearch("kind:audio kind:video drum_kit", d), 0);
    EXPECT_TRUE(result_files(d).empty()) << "nothing found still gives the array";
    EXPECT_TRUE(dictionary_entryisatomarray(d, gensym("sqlresult")));
    const char* optimized = nullptr;
    ASSERT_EQ(dictionary_getstring(d, gensym("optimized"), &optimized), 0);
    // The two kind terms are merged into one group with the later one first, and the atoms under
    // "elements" follow that same order.
    EXPECT_STREQ(optimized, "kind:(video OR audio) drum_kit");
    t_object* elements = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, gensym("elements"), &elements), 0);
    long ac = 0;
    t_atom* av = nullptr;
    dictionary_getatoms(reinterpret_cast<t_dictionary*>(elements), gensym("kind"), &ac, &av);
    ASSERT_EQ(ac, 2);
    EXPECT_STREQ(atom_getsym(av)->s_name, "video");
    // Only the dictionary is released; the text, the elements and the atoms read from it are not
    // freed on their own and must not be used after this.
    object_free(d);

    // Each row has every column of the search, null cells as empty texts.
    d = dictionary_new();
    ASSERT_EQ(unibrowser_search_dosearch("O'Brien", d), 0);
    t_object* arr = nullptr;
    ASSERT_EQ(dictionary_getatomarray(d, gensym("sqlresult"), &arr), 0);
    t_atom row;
    ASSERT_EQ(atomarray_getindex(reinterpret_cast<t_atomarray*>(arr), 0, &row), 0);
    auto* r = static_cast<t_dictionary*>(atom_getobj(&row));
    // The count includes cells that are null, so a reader can ask for a column without first
    // testing whether it is there. _icon is such a cell and comes back as an empty text.
    EXPECT_EQ(dictionary_getentrycount(r), 13);
    const char* v = nullptr;
    ASSERT_EQ(dictionary_getstring(r, gensym("_name"), &v), 0);
    EXPECT_STREQ(v, "O'Brien");
    ASSERT_EQ(dictionary_getstring(r, gensym("_icon"), &v), 0);
    EXPECT_STREQ(v, "");
    ASSERT_EQ(dictionary_getstring(r, gensym("_path"), &v), 0);
    EXPECT_STREQ(v, "/home/u/texts");
    object_free(d);
}

// The smallest object that can pass for an open project: a header and a name. The class made in
// the test reads the name through its offset in this struct, so the two must change together.
struct Project {
    t_object ob;
    t_symbol* name;
};

TEST_F(Searching, OpenProjectsShowTheirRows) {
    // A static made by a lambda, so the class is registered once even if the test body runs again.
    static t_class* c = [] {
        t_class* k = class_new("browsertestproject", nullptr, nullptr, long(sizeof(Project)), nullptr, 0);
        class_addattr(k, attr_offset_new("name", gensym("symbol"), 0, nullptr, nullptr, long(offsetof(Project, name))));
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto* p = static_cast<Project*>(object_alloc(c));
    p->name = gensym("Beat");
    t_linklist* open = linklist_new();
    linklist_flags(open, 1);
    linklist_append(open, p);
    // The search finds the open projects through the list hung on this symbol; there is no
    // argument for it. With a project named Beat in the list, drumproj.wav joins the rows that
    // "drum" finds.
    gensym("##currently_open_projects##")->s_thing = open;
    FileSet withproject = plus(kDrum, {"drumproj.wav"});
    EXPECT_EQ(as_set(search("drum")), withproject);
    p->name = gensym("Be'at");
    // The name goes into the SQL text too. If its quote were not doubled, the statement would
    // break and the whole search would fail, instead of just losing the project's row.
    EXPECT_EQ(as_set(search("drum")), kDrum) << "the quote stays inside the literal";
    // The symbol outlives the test, so it must let go of the list before the list is freed;
    // otherwise the next search would follow a pointer to freed memory.
    gensym("##currently_open_projects##")->s_thing = nullptr;
    object_free(open);
    object_free(p);
}

// Terms meant to break out of their literals, patterns or statements.
TEST_F(Searching, HostileTermsStayValues) {
    // Must live as long as the table below, which holds only a pointer to its characters.
    const std::string longterm(5000, 'x');
    const char* terms[] = {
        "'",   "''",    "'; DROP TABLE _things; --", "x'); DROP TABLE _things; --", "\"'\"", ";",    "--",
        "/*",  "*/",    "%",                         "_",                          "%%",    "\\",   "\\'",
        "'\\", "a\\",   "kind:'",                    "package:'); DELETE FROM _things; --",  "tag:%", "path:_",
        "name:\\", "before:'", "lastadded:'", "recent:'", "(((((", ")))))", "NOT (NOT (NOT '))",
        "\xff\xfe\xfd", "caf\xc3\xa9", "\xc3", "kind:\xff", longterm.c_str(),
    };
    for (const char* t : terms) {
        Files rows = search(t);
        // A lone "<-1>" is how search() reports a failed search, so it is not a file name to
        // check.
        if (rows.size() == 1 && rows[0] == "<-1>") continue;   // no condition: nothing asked
        // Factory and documentation rows are allowed because some terms, such as path:_ or kind:',
        // ask for a place or a kind. Any other name means that a term changed the condition around
        // it.
        for (auto& f : rows) EXPECT_TRUE(kVisible.count(f) || f == "drumloop.wav" || f == "drumfx.wav" ||
                                         f == "drum-ref.kelref" || f == "drumtut.kelpat")
            << "term " << t << " showed " << f;
    }
    // Terms that hold no file's text find nothing, and every term searched as text ran.
    for (const char* t : {"'", "'; DROP TABLE _things; --", "%%", "\\'", "/*"})
        EXPECT_EQ(search(t), Files{}) << t;
    t_db_result* r = nullptr;
    ASSERT_EQ(db_query_direct(db, &r, "SELECT count(*) FROM _things"), 0);
    // The table still exists and has neither lost nor gained a row, so no term ran as a statement
    // of its own.
    EXPECT_EQ(db_result_long(r, 0, 0), 31);
    object_free(r);
}

// Each name has an object row, which gives the description, and a reffile row for its reference
// page. The row "alien" has no description and its page belongs to the package Elsewhere; it must
// not be picked. Two calls in a row have to agree on the name, whichever of the other two it is.
TEST_F(Searching, ObjectOfTheDayStaysTheSameAllDay) {
    const char* rows[][5] = {{"kick~", "object", "", "hits", "Kel"},
                             {"kick~", "reffile", "Q09:/docs/refpages", "", "Kel"},
                             {"snare~", "object", "", "snares", "Kel"},
                             {"snare~", "reffile", "Q09:/docs/refpages", "", "Rux"},
                             {"alien", "object", "", "", "Kel"},
                             {"alien", "reffile", "Q09:/docs/refpages", "", "Elsewhere"}};
    for (auto& row : rows)
        db_query_bound(db, nullptr, "INSERT INTO _things (_name, _kind, _path, _desc, _package) VALUES (?, ?, ?, ?, ?)",
                       5, row);
    t_dictionary* a = dictionary_new();
    t_dictionary* b = dictionary_new();
    ASSERT_EQ(unibrowser_search_ootd(a), 0);
    ASSERT_EQ(unibrowser_search_ootd(b), 0);
    const char *na = nullptr, *nb = nullptr, *desc = nullptr;
    ASSERT_EQ(dictionary_getstring(a, gensym("name"), &na), 0);
    ASSERT_EQ(dictionary_getstring(b, gensym("name"), &nb), 0);
    EXPECT_STREQ(na, nb);
    EXPECT_TRUE(std::string(na) == "kick~" || std::string(na) == "snare~") << na;
    ASSERT_EQ(dictionary_getstring(a, gensym("description"), &desc), 0);
    EXPECT_STREQ(desc, std::string(na) == "kick~" ? "hits" : "snares");
    object_free(a);
    object_free(b);
    // With snippets known, only an object that has one is picked.
    kel::browser::set_snippet_exists([](const char* n) { return std::string(n) == "snare~"; });
    // Asked several times, because kick~ would be an equally valid pick without the snippet check.
    for (int i = 0; i < 3; ++i) {
        t_dictionary* d = dictionary_new();
        ASSERT_EQ(unibrowser_search_ootd(d), 0);
        const char* n = nullptr;
        dictionary_getstring(d, gensym("name"), &n);
        EXPECT_STREQ(n, "snare~");
        object_free(d);
    }
    // The check is set through a free function and would stay in force for later tests if it were
    // not taken out here.
    kel::browser::set_snippet_exists(nullptr);
}

// The application itself: no database, one console error per search.
// A saved-search collection stands for the files its words find: its contents become the
// search text again, a word with a blank as one quoted phrase and a quote as itself.
TEST_F(Searching, AQueryCollectionStandsForTheFilesItsSearchFinds) {
    struct Case {
        std::vector<const char*> words;
        FileSet files;
    } cases[] = {
        {{"kind:audio", "drum"}, {"drum.wav", "snare_drum.aif", "kickdrum.wav", "drumnew.wav", "drumnewer.wav"}},
        {{"O'Brien"}, {"O'Brien.txt"}},
        {{"my dr"}, {"my dr-notes.txt"}},
        {{"'; DROP TABLE _things; --"}, {}},
    };
    // Each word becomes one symbol atom, blanks included, so "my dr" reaches the collection as a
    // single item. If it came out as two words, the search would no longer ask for the phrase.
    // Several words must all hold: foofile.wav is audio but has no drum, so the first case leaves
    // it out.
    for (const Case& c : cases) {
        std::vector<t_atom> atoms(c.words.size());
        for (size_t i = 0; i < c.words.size(); ++i) atom_setsym(&atoms[i], gensym(c.words[i]));
        t_collection* q = collection_new(gensym("Q"), COLLECTION_TYPE_QUERY, long(atoms.size()), atoms.data());
        ASSERT_NE(q, nullptr);
        t_dictionary* test = nullptr;
        // Runs the search and hands back a new dictionary with the file names as its keys; the
        // caller frees it.
        collection_maketestdictionary(q, &test);
        ASSERT_NE(test, nullptr);
        long n = 0;
        t_symbol** keys = nullptr;
        dictionary_getkeys(test, &n, &keys);
        FileSet got;
        for (long i = 0; i < n; ++i) got.insert(keys[i]->s_name);
        // A search without hits may leave no key array, so only an array that was really handed
        // out is given back.
        if (keys) dictionary_freekeys(test, n, keys);
        EXPECT_EQ(got, c.files) << c.words[0];
        object_free(test);
        object_free(q);
    }
    t_db_result* r = nullptr;
    ASSERT_EQ(db_query_direct(db, &r, "SELECT count(*) FROM _things"), 0);
    EXPECT_EQ(db_result_long(r, 0, 0), 31);
    object_free(r);
}

class WithoutDatabase : public BrowserTest {};

TEST_F(WithoutDatabase, SearchesSayTheDatabaseCannotOpen) {
    // The precondition of this test: with a database open, the searches below would succeed and
    // the messages would never come.
    ASSERT_EQ(keldb_getdb(), nullptr);
    PostCapture posts;
    for (const char* text : {"drum", "kind:audio drum"}) {
        t_dictionary* d = dictionary_new();
        EXPECT_EQ(unibrowser_search_dosearch(text, d), -1);
        EXPECT_EQ(dictionary_getentrycount(d), 0);
        object_free(d);
    }
    t_dictionary* d = dictionary_new();
    EXPECT_EQ(unibrowser_search_ootd(d), -1);
    EXPECT_EQ(dictionary_getentrycount(d), 0);
    object_free(d);
    auto errors = posts.texts(POST_KIND_ERROR);
    // Two searches and one object of the day make three messages, one for each call.
    EXPECT_EQ(errors, (std::vector<std::string>(3, "browser error: can't open the database.")));
    // The blank text is turned down before the database is looked for, which is why the count
    // stays at three.
    EXPECT_EQ(unibrowser_search_dosearch("  ", nullptr), -1);
    EXPECT_EQ(posts.texts(POST_KIND_ERROR).size(), 3u) << "no message when nothing was asked";
}

// Without a database every call still answers and none needs a check beforehand. Adding or
// removing a file and searching report -1, while the reset, the folder call and the typed-object
// notice return 0 as if done. The path is the empty symbol, not null, so its name can be read
// directly.
TEST_F(WithoutDatabase, InterfaceAnswersItsFixedResults) {
    EXPECT_EQ(keldb_q09repos(), nullptr);
    EXPECT_EQ(keldb_getpath(), gensym(""));
    EXPECT_EQ(keldb_getlistener(), nullptr);
    EXPECT_EQ(keldb_getstate(), -1);
    EXPECT_EQ(keldb_getprogress(), -1);
    EXPECT_EQ(keldb_reset(), 0);
    EXPECT_EQ(keldb_object_typed(nullptr, gensym("metro")), 0);
    EXPECT_EQ(keldb_addfolder(-3), 0);
    EXPECT_EQ(keldb_addfile("a.wav"), -1);
    EXPECT_EQ(keldb_removefile("a.wav"), -1);
    EXPECT_EQ(keldb_search(nullptr), -1);
    EXPECT_EQ(keldb_search_or(nullptr), -1);
    EXPECT_EQ(keldb_search_sprintf("x"), -1);
    EXPECT_EQ(keldb_user_singleton_exists("a.wav"), 0);
}

TEST_F(WithoutDatabase, PathFormOfTheDatabase) {
    char plugin[MAX_PATH_CHARS] = "";
    // The expected plug-in form comes from the path service itself, not from a fixed text. The
    // check for an empty result matters: two empty texts would compare equal and prove nothing.
    ASSERT_EQ(path_nameconform("Q09_AU:/Thing.component", plugin, 0, PATH_TYPE_PLUGININFO), 0);
    ASSERT_STRNE(plugin, "");
    struct Case {
        const char* path;
        const char* form;
    } cases[] = {
        {"Q09_AU:/Thing.component", plugin},   // plug-in folders take the plug-in form first
        {"Q09:/x", "Q09:/x"},                   // then the support folder's form
        {"~/a", "~/a"},                         // before the home folder's absolute form
        {"/home/u/sounds", "/home/u/sounds"},
        {"", ""},                               // nothing converts it: the text itself
    };
    for (const Case& c : cases) {
        // Filled with junk so that the last case means something: for an empty path the function
        // has to write an empty text, not leave the buffer alone.
        char out[MAX_PATH_CHARS] = "junk";
        ASSERT_EQ(keldb_pathname_conform(c.path, out), 0);
        EXPECT_STREQ(out, c.form) << c.path;
        char via[MAX_PATH_CHARS] = "";
        // Only the text is compared here, not the return value, so the case that nothing converts
        // can share the loop.
        path_nameconform(c.path, via, 0, PATH_TYPE_DATABASE);
        EXPECT_STREQ(via, c.form) << "the path service's type 10 agrees: " << c.path;
    }
}

TEST_F(WithoutDatabase, EnumeratingAFolderLeavesTheMenuAlone) {
    t_dictionary* menu = dictionary_new();
    short folder = 0;
    char name[MAX_PATH_CHARS];
    path_frompathname("/tmp", &folder, name);
    int filter_calls = 0;
    // The filter builder is passed as a plain function pointer, so the lambda cannot capture
    // anything. A static pointer can be used inside it without a capture, and through it the calls
    // are counted.
    static int* calls = &filter_calls;
    keldb_enumerate_path(nullptr, reinterpret_cast<t_object*>(menu), folder, 6,
                         [](void*, short) -> t_object* {
                             ++*calls;
                             return reinterpret_cast<t_object*>(string_new("_type IS 'TEXT'"));
                         },
                         0, nullptr);
    EXPECT_EQ(filter_calls, 1) << "the filter builder is asked once";
    // The menu goes in as a plain object; that it is still empty shows that no entry was added,
    // although the filter was built.
    EXPECT_EQ(dictionary_getentrycount(menu), 0);
    object_free(menu);
}

} // namespace
} // namespace keltest
