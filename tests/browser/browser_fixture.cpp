/*
 * Gives browser tests a temporary set of user directories, a small database with known rows, and a
 * way to search it. browser_init redirects the XDG directories before it starts the libraries,
 * once a process. fixture_database fills a new database from kRows, and FixtureDbTest installs it
 * as the browser's database in SetUp and takes it out again in TearDown. Between the two, search
 * sends text through the browser's own search and reduces the result dictionary to file names,
 * which as_set makes comparable without regard to order.
 */
#include "tests/browser/browser_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "browser/things.h"
#include "data/atomarray.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "tests/support/temp_home.h"

namespace keltest {

void browser_init() {
    // A static local's initializer runs once, even with several threads calling, so later calls do
    // nothing.
    static bool done = [] {
        // An array rather than a pointer to a literal: mkdtemp writes the final name over the X's
        // in place.
        char tmpl[] = "/tmp/kel-browser-test-XXXXXX";
        const char* root = mkdtemp(tmpl);
        std::string r = root ? root : "/tmp";
        keltest::remove_at_exit(r);
        // Each directory is named after its variable, so XDG_DATA_HOME ends in "/XDG_DATA_HOME".
        // Mode 0700 suits the runtime directory, which must be open to its owner alone. The
        // variables are set ahead of the init calls below, so whatever those read from the
        // environment is already the temporary place.
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            std::string d = r + "/" + v;
            mkdir(d.c_str(), 0700);
            setenv(v, d.c_str(), 1);
        }
        obex_init();
        path_init();
        fileformat_init();
        db_init();
        unibrowser_search_initclass();
        return true;
    }();
    (void)done;
}

namespace {

// One row of _things, its fields in the order of the insert in fixture_database; a new field needs
// a place in both. Some rows are there as near misses: drum_kit.kelpat and drumXkit.kelpat differ
// only at the underscore, which in an SQL LIKE pattern matches any one character, so a search that
// fails to escape it finds both.
struct Row {
    // Null in the drumobject row alone, which has a name but no file.
    const char* filename;
    const char* path;
    const char* kind;
    const char* name;
    const char* desc;
    const char* tags;
    const char* package;   // null stays NULL
    // Dates are text from year down to second with leading zeros, so comparing them as strings
    // also orders them in time.
    const char* modified;
    // Only drumnew.wav and drumnewer.wav are later than the builddate that fixture_database
    // stores; the other rows date from 2020.
    const char* added;
    // Empty for an ordinary row; the table also has one "hidden" and one "project:Beat".
    const char* status;
};

// Text columns hold '' where an indexer has nothing to say; _package may be NULL.
const Row kRows[] = {
    {"drum.wav", "/home/u/sounds", "audiofile", "drum", "A drum hit", "perc", nullptr, "2019-06-01 10:00:00",
     "2020-01-01 00:00:00", ""},
    {"snare_drum.aif", "/home/u/sounds", "audiofile", "", "snare", "perc, drum", nullptr, "2021-01-01 00:00:00",
     "2020-01-01 00:00:00", ""},
    {"kickdrum.wav", "/home/u/sounds", "audiofile", "", "kick", "", "", "2021-01-01 00:00:00", "2020-01-01 00:00:00",
     ""},
    {"drum_kit.kelpat", "/home/u/patchers", "patcher", "", "kit", "", nullptr, "2021-01-01 00:00:00",
     "2020-01-01 00:00:00", ""},
    {"drumXkit.kelpat", "/home/u/patchers", "patcher", "", "other kit", "", nullptr, "2021-01-01 00:00:00",
     "2020-01-01 00:00:00", ""},
    {"groove.mov", "/home/u/movies", "moviefile", "", "a drum video", "", nullptr, "2021-01-01 00:00:00",
     "2020-01-01 00:00:00", ""},
    {"dream.txt", "/home/u/texts", "textfile", "", "notes", "", nullptr, "2021-01-01 00:00:00",
     "2020-01-01 00:00:00", ""},
    {"my dr-notes.txt", "/home/u/texts", "textfile", "", "", "", nullptr, "2021-01-01 00:00:00",
     "2020-01-01 00:00:00", ""},
    {"adrenaline.json", "/home/u/texts", "json", "", "", "", nullptr, "2021-01-01 00:00:00", "2020-01-01 00:00:00",
     ""},
    {"O'Brien.txt", "/home/u/texts", "textfile", "O'Brien", "", "", nullptr, "2021-01-01 00:00:00",
     "2020-01-01 00:00:00", ""},
    {"drumloop.wav", "Q09:/sounds", "audiofile", "", "", "", nullptr, "2018-01-01 00:00:00", "2020-01-01 00:00:00",
     ""},
    {"drumfx.wav", "./extras", "audiofile", "", "", "", nullptr, "2021-01-01 00:00:00", "2020-01-01 00:00:00", ""},
    {"drum-ref.kelref", "/home/u/docs", "reffile", "drum", "", "", nullptr, "2021-01-01 00:00:00",
     "2020-01-01 00:00:00", ""},
    {"drumtut.kelpat", "/home/u/docs", "tutorial", "", "", "", nullptr, "2021-01-01 00:00:00",
     "2020-01-01 00:00:00", ""},
    {"drums", "/home/u", "folder", "", "", "", nullptr, "2021-01-01 00:00:00", "2020-01-01 00:00:00", ""},
    {"drumhidden.wav", "/home/u/sounds", "audiofile", "", "", "", nullptr, "2021-01-01 00:00:00",
     "2020-01-01 00:00:00", "hidden"},
    {"drumproj.wav", "/home/u/Beat", "audiofile", "", "", "", nullptr, "2021-01-01 00:00:00", "2020-01-01 00:00:00",
     "project:Beat"},
    {"img.png", "/home/u/pictures", "imagefile", "", "", "", "Beatbox", "2021-01-01 00:00:00",
     "2020-01-01 00:00:00", ""},
    {"vec.svg", "/home/u/pictures", "vectorimagefile", "", "", "", nullptr, "2021-01-01 00:00:00",
     "2020-01-01 00:00:00", ""},
    {"code.js", "/home/u/code", "javascript", "", "", "", nullptr, "2021-01-01 00:00:00", "2020-01-01 00:00:00", ""},
    {"other.xyz", "/home/u/misc", "weird", "", "", "", nullptr, "2021-01-01 00:00:00", "2020-01-01 00:00:00", ""},
    {"clip.mp4", "/home/u/movies", "moviefile", "clip", "", "", "Beatbox", "2021-01-01 00:00:00",
     "2020-01-01 00:00:00", ""},
    {"foofile.wav", "/home/u/foo", "audiofile", "", "", "", nullptr, "2021-01-01 00:00:00", "2020-01-01 00:00:00",
     ""},
    {"drumnew.wav", "/home/u/sounds", "audiofile", "", "", "", nullptr, "2021-01-01 00:00:00",
     "2025-06-01 00:00:00", ""},
    {"drumnewer.wav", "/home/u/sounds", "audiofile", "", "", "", nullptr, "2021-01-01 00:00:00",
     "2025-07-01 00:00:00", ""},
    {nullptr, "/home/u", "object", "drumobject", "", "", nullptr, "2021-01-01 00:00:00", "2020-01-01 00:00:00", ""},
    {"a\\b.txt", "/home/u/texts", "textfile", "", "", "", nullptr, "2021-01-01 00:00:00", "2020-01-01 00:00:00", ""},
    {"100%.txt", "/home/u/texts", "textfile", "", "", "", nullptr, "2021-01-01 00:00:00", "2020-01-01 00:00:00", ""},
    {"50_50.txt", "/home/u/texts", "textfile", "", "", "", nullptr, "2021-01-01 00:00:00", "2020-01-01 00:00:00", ""},
    {"drum.kelsnip", "/home/u/snippets", "snippetfile", "", "", "", nullptr, "2021-01-01 00:00:00",
     "2020-01-01 00:00:00", ""},
    {"Drum App", "/usr/bin", "application", "", "", "", nullptr, "2021-01-01 00:00:00", "2020-01-01 00:00:00", ""},
};

} // namespace

// The caller owns the database and closes it with db_close. Null when it cannot be opened or its
// tables cannot be created.
t_database* fixture_database() {
    t_database* db = nullptr;
    if (db_open(gensym("fixture"), nullptr, &db) != 0) return nullptr;
    if (kel::browser::create_tables(db) != 0) {
        db_close(&db);
        return nullptr;
    }
    // Lies between the 2020 and the 2025 _added dates of kRows, which splits the rows into those
    // older and those newer than the build.
    const char* env[] = {"builddate", "2025-01-01 00:00:00"};
    db_query_bound(db, nullptr, "INSERT INTO _environment (_key, _value) VALUES (?, ?)", 2, env);
    for (const Row& r : kRows) {
        // Ten fields of the row and an empty _filtertext make the 11 values bound below. Binding
        // lets the quote in O'Brien.txt and the backslash in a\b.txt go in without escaping.
        const char* v[] = {r.filename, r.path, r.kind, r.name, r.desc, r.tags, r.package, r.modified, r.added,
                           r.status, ""};
        db_query_bound(db, nullptr,
                       "INSERT INTO _things (_filename, _path, _kind, _name, _desc, _tags, _package, _modified, "
                       "_added, _status, _filtertext) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       11, v);
    }
    return db;
}

// Keeps the order of the results, with one entry a row. A dictionary without "sqlresult" gives an
// empty list, the same as a search that found nothing.
std::vector<std::string> result_files(t_dictionary* d) {
    std::vector<std::string> out;
    t_object* arr = nullptr;
    if (dictionary_getatomarray(d, gensym("sqlresult"), &arr) != 0 || !arr) return out;
    long ac = 0;
    t_atom* av = nullptr;
    atomarray_getatoms(reinterpret_cast<t_atomarray*>(arr), &ac, &av);
    for (long i = 0; i < ac; ++i) {
        auto* row = static_cast<t_dictionary*>(atom_getobj(av + i));
        const char* f = nullptr;
        // A row without a file name still takes its place, so the count and the positions match
        // the results.
        out.push_back(row && dictionary_getstring(row, gensym("_filename"), &f) == 0 && f ? f : "<none>");
    }
    return out;
}

// Drops order and duplicates; a test that cares for either compares the vector itself.
std::set<std::string> as_set(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

void FixtureDbTest::SetUp() {
    BrowserTest::SetUp();
    db = fixture_database();
    // A failed assertion returns from SetUp here, so a null database is not installed as the
    // fixture's.
    ASSERT_NE(db, nullptr);
    kel::browser::keldb_set_database_for_tests(db);
}

void FixtureDbTest::TearDown() {
    // Uninstalled before it is closed, so the browser is not left with a pointer to a closed
    // database.
    kel::browser::keldb_set_database_for_tests(nullptr);
    db_close(&db);
}

// A failed search gives the single entry "<-1>", which keeps it apart from one that succeeded with
// no results.
std::vector<std::string> FixtureDbTest::search(const std::string& text) {
    t_dictionary* d = dictionary_new();
    long err = unibrowser_search_dosearch(text.c_str(), d);
    std::vector<std::string> out = err == 0 ? result_files(d) : std::vector<std::string>{"<-1>"};
    // The names were copied into strings above, so out stays valid once the dictionary is freed.
    object_free(d);
    return out;
}

} // namespace keltest
