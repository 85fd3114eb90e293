// The "chooser" box without a window: items from messages and the "items" attribute, what
// leaves the outlets for the messages that pick, sorting, the prefix and selection rules,
// and filling from a folder tree (depth, dot files, file types, the filter, a link loop).
#include "tests/browser/browser_fixture.h"
#include "browser/kel_chooser.h"
#include "browser/kel_collection.h"
#include "browser/kel_db.h"
#include "browser/kel_keldb.h"
#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "tests/patcher/patcher_env.h"
#include "tests/support/post_capture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Returns the atoms as one string with blanks between them. atom_gettext is handed a null pointer,
// so it allocates the text, and this function frees it after copying. No atoms, an error or no
// text all give "", so a caller cannot tell these apart.
std::string text_of(long ac, t_atom* av) {
    long size = 0;
    char* t = nullptr;
    if (ac <= 0 || atom_gettext(ac, av, &size, &t, 0) != KEL_ERR_NONE || !t) return "";
    std::string out = t;
    sysmem_freeptr(t);
    return out;
}

// Catches what one outlet sends, as "selector args".
struct t_catch {
    // Must stay the first member: the same pointer is used as t_object* and as t_catch*.
    t_object ob;
    // Points at one list of the fixture's got array and is not owned, so a catcher must not
    // receive anything after the fixture is gone.
    std::vector<std::string>* out;
};
// Shared by all tests in the process. SetUp registers the class while this is null, so it happens
// once.
t_class* s_catch = nullptr;
// A message without arguments is recorded as its bare selector, with no trailing blank, which is
// what the expected strings rely on.
void catch_any(t_catch* x, t_symbol* s, long ac, t_atom* av) {
    std::string line = s->s_name;
    if (ac > 0) line += " " + text_of(ac, av);
    x->out->push_back(line);
}
// Records only the number: an index arrives in the list as "1", not "int 1".
void catch_int(t_catch* x, long n) { x->out->push_back(std::to_string(n)); }

class Chooser : public keltest::BrowserTest {
protected:
    // The chooser itself, not the t_jbox around it. The helpers below work on it, so make() has to
    // succeed before any of them is called.
    t_object* box = nullptr;
    t_jpatcher* patcher = nullptr;
    // One list per outlet: 0 gets the index, 1 the item, 5 the "count" and "populate" reports.
    // Outlet 4 is the one the preview tests connect to a player.
    std::vector<std::string> got[6];
    std::vector<t_object*> catchers;
    std::string dir;

    void SetUp() override {
        BrowserTest::SetUp();
        kptest::init();
        chooser_initclass();
        if (!s_catch) {
            s_catch = class_new("choosertest_catch", nullptr, nullptr, sizeof(t_catch), nullptr, 0);
            class_addmethod(s_catch, (method)catch_any, "anything", A_GIMME, 0);
            class_addmethod(s_catch, (method)catch_int, "int", A_LONG, 0);
            class_register(gensym("nobox"), s_catch);
        }
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal. Each test gets its own folder, removed in TearDown.
        char tmpl[] = "/tmp/choosertest-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override {
        // The patcher goes first and takes the chooser and its outlets with it, so no outlet is
        // left pointing at a freed catcher.
        if (patcher) object_free(patcher);
        for (t_object* c : catchers) object_free(c);
        fs::remove_all(dir);
    }
    // A chooser made from a box dictionary with these attributes, its outlets caught.
    t_chooser* make(const std::string& attrs = "") {
        patcher = kptest::load_string("{\"patcher\":{\"rect\":[0,0,300,300],\"boxes\":[],\"lines\":[]}}");
        if (!patcher) return nullptr;
        box = newobject_sprintf(patcher, "@kelclass chooser");
        // newobject_sprintf returns the box, and the messages and attributes under test belong to
        // the object behind it.
        if (box) box = jbox_get_object((t_jbox*)box);
        if (!box) return nullptr;
        auto* x = (t_chooser*)box;
        // Each outlet gets a catcher of its own, so a test can tell which outlet a value left by.
        // TearDown frees them.
        for (int k = 0; k < 6; ++k) {
            auto* c = (t_catch*)object_alloc(s_catch);
            c->out = &got[k];
            catchers.push_back((t_object*)c);
            outlet_add(x->outlets[k], c);
        }
        if (!attrs.empty()) send("dummy " + attrs, true);
        return x;
    }
    // A message as typed; attributes ("@name values") when attr is set.
    void send(const std::string& text, bool attr = false) {
        long ac = 0;
        t_atom* av = nullptr;
        // With a zero count and a null pointer atom_setparse allocates the atoms, which are freed
        // at the end of this method.
        atom_setparse(&ac, &av, text.c_str());
        // For a message the first atom is the selector and the rest are its arguments: "insert 1 x
        // y" calls "insert" with three atoms. Empty text yields no atoms and sends nothing.
        if (attr) attr_args_process(box, (short)ac, av);
        else if (ac > 0) object_method_typed(box, atom_getsym(av), ac - 1, av + 1, nullptr);
        if (av) sysmem_freeptr(av);
    }
    std::vector<std::string> items() {
        std::vector<std::string> out;
        for (long i = 0; i < chooser_itemcount((t_chooser*)box); ++i) out.push_back(chooser_itemtext((t_chooser*)box, i));
        return out;
    }
    // Reads through the attribute getter, not the row accessors, so it shows the flat form with
    // commas between items. The atoms returned belong to the caller.
    std::string items_attr() {
        long ac = 0;
        t_atom* av = nullptr;
        object_attr_getvalueof(box, gensym("items"), &ac, &av);
        std::string t = text_of(ac, av);
        if (av) sysmem_freeptr(av);
        return t;
    }
    void clear_got() {
        for (auto& g : got) g.clear();
    }
    void touch(const std::string& rel) {
        // The parent folders are made first, so "sub/c.wav" works in an empty folder, and existing
        // folders are left alone.
        fs::create_directories(fs::path(dir + "/" + rel).parent_path());
        std::ofstream(dir + "/" + rel) << "x";
    }
};

using V = std::vector<std::string>;

TEST_F(Chooser, NotMadeWithoutABoxDictionary) {
    chooser_initclass();
    // With no arguments there is no box dictionary to build from, so the constructor has to give
    // null and not a half-made box.
    EXPECT_EQ(object_new_typed(gensym("box"), gensym("chooser"), 0, nullptr), nullptr);
}

TEST_F(Chooser, AppendAndTheItemsAttributeReadBack) {
    ASSERT_NE(make(), nullptr);
    // An empty list reads back as a marker symbol, and sending that marker below empties the list
    // again, so the value survives a round trip.
    EXPECT_EQ(items_attr(), "<empty>");
    send("append foo bar");
    EXPECT_EQ(items(), (V{"foo bar"}));
    send("clear");
    send("items foo bar , baz");
    EXPECT_EQ(items(), (V{"foo bar", "baz"}));
    EXPECT_EQ(items_attr(), "foo bar , baz");
    // As a saved patcher gives them back: the commas are symbols.
    t_atom saved[3];
    // A blank inside one symbol does not split the item. Only the separate "," symbol ends it.
    atom_setsym(saved, gensym("x y"));
    atom_setsym(saved + 1, gensym(","));
    atom_setsym(saved + 2, gensym("z"));
    object_attr_setvalueof(box, gensym("items"), 3, saved);
    EXPECT_EQ(items(), (V{"x y", "z"}));
    send("items <empty>");
    EXPECT_EQ(items(), V{});
    send("append");
    EXPECT_EQ(items(), (V{""})) << "no arguments append an empty item";
    send("clear");
    send("items a , b , c");
    send("insert 1 x y");
    // Index 9 lies past the four items and there is no text to insert, so the list stays as it
    // was.
    send("insert 9");
    EXPECT_EQ(items(), (V{"a", "x y", "b", "c"}));
    // The indices all refer to the list before the message: 0 and 2 remove "a" and "b". The second
    // 0 and the 7, which is out of range, have no effect.
    send("delete 0 2 0 7");
    EXPECT_EQ(items(), (V{"x y", "c"}));
}

TEST_F(Chooser, PickingMessagesSendTheItemThenTheIndex) {
    ASSERT_NE(make(), nullptr);
    send("items a , b c , d");
    struct Case {
        const char* msg;
        V item, index;
    } const cases[] = {
        {"int 1", {"b c"}, {"1"}},   {"float 2.7", {"d"}, {"2"}}, {"int 3", {}, {}},      {"int -1", {}, {}},
        {"bang", {"d"}, {"2"}},      {"next", {}, {}},           {"set 0", {}, {}},      {"next", {"b c"}, {"1"}},
        {"setnext", {}, {}},         {"prev", {"b c"}, {"1"}},   {"setprev", {}, {}},    {"prev", {}, {}},
        {"b c", {"b c"}, {"1"}},     {"B c", {}, {}},            {"count", {}, {}},
    };
    // The cases share one chooser, so the selection carries over and their order matters. "float
    // 2.7" truncates to row 2, and the out-of-range 3 and -1 leave it there for "bang". "next" at
    // the last row sends nothing. "set 0" moves silently, so the following "next" reports row 1,
    // and "setnext" and "setprev" are likewise silent steps. The text "b c" picks the equal item,
    // while "B c" does not match.
    for (const Case& c : cases) {
        clear_got();
        send(c.msg);
        EXPECT_EQ(got[1], c.item) << c.msg;
        EXPECT_EQ(got[0], c.index) << c.msg;
        EXPECT_TRUE(got[2].empty() && got[3].empty()) << c.msg;
    }
    // "count" was the last case and the lists were cleared just before it, so its answer is the
    // only entry.
    EXPECT_EQ(got[5], (V{"count 3"}));
}

TEST_F(Chooser, SortsWithoutRegardToCase) {
    ASSERT_NE(make(), nullptr);
    send("items b , A , c");
    send("sort");
    // Without an argument the order is descending, as with the negative argument below, while 1
    // gives ascending order.
    EXPECT_EQ(items(), (V{"c", "b", "A"}));
    send("sort 1");
    EXPECT_EQ(items(), (V{"A", "b", "c"}));
    send("sort -3");
    EXPECT_EQ(items(), (V{"c", "b", "A"}));
}

TEST_F(Chooser, PrefixModesShapeTheOutput) {
    touch("a.wav");
    ASSERT_NE(make(), nullptr);
    send("items a.wav");
    send("@prefix " + dir, true);
    struct Case {
        long mode;
        std::string item;
    } const cases[] = {{0, dir + "/a.wav"}, {1, dir + "/ a.wav"}, {2, "a.wav"}, {7, "a.wav"}, {-2, dir + "/a.wav"}};
    // Mode 0 joins folder and item into one path, mode 1 sends them as two parts, hence the blank
    // after the slash, and mode 2 sends the item alone. 7 acts as 2 and -2 as 0. The index is the
    // same in every mode.
    for (const Case& c : cases) {
        object_attr_setlong(box, gensym("prefix_mode"), c.mode);
        clear_got();
        send("int 0");
        EXPECT_EQ(got[1], (V{c.item})) << c.mode;
        EXPECT_EQ(got[0], (V{"0"})) << c.mode;
    }
}

TEST_F(Chooser, MultipleSelectionAndPrefixModeOneExcludeEachOther) {
    ASSERT_NE(make(), nullptr);
    // Has to exist before the attributes are set, because the posts are made while they are being
    // set.
    keltest::PostCapture posts;
    object_attr_setlong(box, gensym("prefix_mode"), 1);
    // The later setting wins here: turning multiselect on puts prefix mode back to 0. In the other
    // order, below, the multiselect already set wins and mode 1 is refused.
    object_attr_setlong(box, gensym("multiselect"), 1);
    EXPECT_TRUE(posts.contains("multiple selection disables prefix mode 1")) << posts.texts().size();
    EXPECT_EQ(object_attr_getlong(box, gensym("prefix_mode")), 0);
    object_attr_setlong(box, gensym("prefix_mode"), 1);
    EXPECT_TRUE(posts.contains("cannot use prefix mode 1 with multiple selection"));
    EXPECT_EQ(object_attr_getlong(box, gensym("prefix_mode")), 0);
}

TEST_F(Chooser, HeaderHeightOutsideItsRangeIsIgnored) {
    ASSERT_NE(make(), nullptr);
    // 40 is accepted and the other three are dropped, not clipped, so 40 is still there at the
    // end. 100 is already out of range.
    for (long h : {40L, 150L, -1L, 100L}) object_attr_setlong(box, gensym("headerheight"), h);
    EXPECT_EQ(object_attr_getlong(box, gensym("headerheight")), 40);
}

TEST_F(Chooser, FillsFromAFolderByDepthDotFilesTypesAndFilter) {
    for (const char* f : {"a.wav", "b.txt", ".hidden.wav", "sub/c.wav", ".dot/d.wav"}) touch(f);
    ASSERT_NE(make(), nullptr);
    struct Case {
        const char* attrs;
        V rows;
    } const cases[] = {
        {"@depth 0", {".dot", ".hidden.wav", "a.wav", "b.txt", "sub"}},   // with dot files on first
        {"@showdotfiles 0", {"a.wav", "b.txt", "sub"}},
        {"@depth 1", {".dot/d.wav", "a.wav", "b.txt", "sub", "sub/c.wav"}},
        // The filter tests an entry's own name: "c.wav" inside "sub" does not begin with s.
        {"@filtertext s", {"sub"}},
        {"@filtertext .wav", {".dot/d.wav", "a.wav", "sub/c.wav"}},
        {"@filtertext \"\"", {".dot/d.wav", "a.wav", "b.txt", "sub", "sub/c.wav"}},
    };
    // This first fill only sets the starting state. Its report is dropped by clear_got before the
    // first case is checked.
    send("@showdotfiles 1 @depth 3 @prefix " + dir + " @autopopulate 1", true);
    // Each case changes one attribute on top of those before it. At depth 1 dot files are off, so
    // ".dot" is not a row, yet the folder is still walked and ".dot/d.wav" appears. Filter "s" is
    // a single letter and matches the start of a name, while ".wav" matches anywhere in it.
    for (const Case& c : cases) {
        clear_got();
        send(std::string("dummy ") + c.attrs, true);
        std::vector<std::string> rows = items();
        // Sorted so that the result does not depend on the order in which the folder is read.
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, c.rows) << c.attrs;
        // One attribute change must cause exactly one fill, reported with its row count, such as
        // "populate 5" for depth 0.
        EXPECT_EQ(got[5], (V{"populate " + std::to_string(c.rows.size())})) << c.attrs;
    }
}

TEST_F(Chooser, AFolderWithoutAnEndMakesNoFill) {
    ASSERT_NE(make(), nullptr);
    send("items keep");
    send("@prefix /no/such/folder/here @autopopulate 1", true);
    EXPECT_EQ(items(), V{});
    EXPECT_TRUE(got[5].empty()) << "folder mode without a folder sends nothing";
}

TEST_F(Chooser, ALinkLoopUnderDepthEnds) {
    touch("a/x.wav");
    // The link sits inside the folder it leads to, so following it would yield a/loop/x.wav,
    // a/loop/loop and so on down to the depth limit.
    fs::create_directory_symlink(dir + "/a", dir + "/a/loop");
    ASSERT_NE(make(), nullptr);
    send("@prefix " + dir + " @depth 5 @autopopulate 1", true);
    std::vector<std::string> rows = items();
    std::sort(rows.begin(), rows.end());
    // The loop is listed as an entry once; the folder it leads to is not walked again.
    EXPECT_EQ(rows, (V{"a", "a/loop", "a/x.wav"}));
}

// A kind of the test's own for files ending ".ctk".
void define_test_kind() {
    // Formats are added before the kind, because the kind's type is looked up from the suffix
    // registered here.
    fileformat_add(gensym(".ctk"), gensym("Ctk "), 0, gensym("chooser test file"), gensym("choosertestkind"));
    // Kinds are keyed by the type as the formats name it, trailing blank dropped.
    filekind_add(gensym("choosertestkind"), gensym(".ctk"), fileformat_filetypetosym(fileformat_suffixtotype(gensym(".ctk"))));
}

TEST_F(Chooser, ADraggedRowNamesItsFileAndKind) {
    define_test_kind();
    touch("a.ctk");
    ASSERT_NE(make(), nullptr);
    send("items a.ctk , notes");
    auto* x = (t_chooser*)box;
    // "getrowobject" takes the row's item pointer from the list, not its index.
    auto row = [&](long i) { return (void*)linklist_getindex(x->items, i); };
    auto getrow = [&](long i) { return (t_object*)object_method(box, gensym("getrowobject"), row(i)); };
    t_object* d = getrow(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(object_classname(d), gensym("chooserdrag"));
    EXPECT_EQ(object_attr_getsym(d, gensym("dragrole")), gensym("choosertestkind"));
    EXPECT_EQ((t_symbol*)object_method(d, gensym("getname")), gensym("a.ctk"));
    // The drag object belongs to the caller, so each one obtained is freed here.
    object_free(d);
    EXPECT_EQ(getrow(1), nullptr) << "a text of no file kind gives no drag object";
    send("@prefix " + dir + " @prefix_mode 2", true);
    d = getrow(0);
    ASSERT_NE(d, nullptr);
    // Prefix mode 2 would send the bare item from the outlet, but a drag carries the full path so
    // the receiver can find the file.
    EXPECT_EQ((t_symbol*)object_method(d, gensym("getname")), gensym((dir + "/a.ctk").c_str())) << "whatever the prefix mode";
    object_free(d);
}

TEST_F(Chooser, TheKindChoicesAreTheEmptyKindThenEveryKind) {
    define_test_kind();
    ASSERT_NE(make(), nullptr);
    send("@filekind choosertestkind", true);
    long ac = 0;
    t_atom* av = nullptr;
    object_attr_attr_getvalueof(box, gensym("filekind"), gensym("enumvals"), &ac, &av);
    long kinds = 0;
    t_symbol** names = nullptr;
    // The expected number is taken from the registry because other kinds may be registered too.
    // Only the array is freed, as symbols are shared.
    filekind_getnames(&kinds, &names);
    if (names) sysmem_freeptr(names);
    // Fatal on purpose, since the lines after it read into av.
    ASSERT_EQ(ac, kinds + 1);
    EXPECT_EQ(atom_getsym(av), gensym(""));
    bool ours = false;
    // Starts at 1 because entry 0 is the empty kind.
    for (long k = 1; k < ac; ++k) ours = ours || atom_getsym(av + k) == gensym("choosertestkind");
    EXPECT_TRUE(ours);
    sysmem_freeptr(av);
}

TEST_F(Chooser, TheFilterTestAndTheSearchText) {
    struct F {
        const char *filter, *name;
        long match;
    } const fs_[] = {{"a", "abc", 1}, {"a", "bac", 0}, {"ac", "bac", 1}, {"AC", "bac", 0}, {"", "x", 0}};
    // A one-letter filter must begin the name and a longer one may stand anywhere in it, with case
    // counting in both. An empty filter matches nothing here, though an empty "filtertext" lists
    // everything in a folder fill, so that case is not decided by this function.
    for (const F& f : fs_) EXPECT_EQ(chooser_filtermatch(f.filter, f.name), f.match) << f.filter << " " << f.name;
    t_chooser* x = make();
    ASSERT_NE(x, nullptr);
    char text[2048];
    struct S {
        const char* attrs;
        const char* text;
    } const ss[] = {
        {"@filekind audio", "kind:audio"},
        {"@factorycontent 1", "kind:audio factory:true"},
        {"@collection my sounds", "collection:\"my sounds\" factory:true"},
        {"@factorycontent 0", "collection:\"my sounds\""},
        {"@filekind \"\"", "collection:\"my sounds\""},
    };
    // The settings accumulate. Setting a collection replaces the kind but keeps the factory term,
    // and its two words become one quoted name. Emptying the kind at the end leaves the collection
    // in place.
    for (const S& s : ss) {
        send(std::string("dummy ") + s.attrs, true);
        chooser_searchtext(x, text, sizeof text);
        EXPECT_STREQ(text, s.text) << s.attrs;
    }
    EXPECT_EQ(object_attr_getsym(box, gensym("filekind")), gensym("")) << "a collection empties the kind";
}

} // namespace

namespace {

// The database modes over the browser tests' fixture database, with rows of the test's own
// that carry a file type.
class ChooserDb : public Chooser {
protected:
    // Owned by this fixture and closed in TearDown.
    t_database* db = nullptr;
    void SetUp() override {
        Chooser::SetUp();
        db = keltest::fixture_database();
        ASSERT_NE(db, nullptr);
        struct R {
            const char *file, *path, *kind, *type, *status;
        } const rows[] = {
            {"kick.wav", "/s", "audiofile", "WAVE", ""},  {"snare.aif", "/s", "audiofile", "AIFF", ""},
            {".hidden.wav", "/s", "audiofile", "WAVE", ""}, {"keys.wav", "/s", "audiofile", "WAVE", ""},
            {"untyped.wav", "/s", "audiofile", "", ""},    {"k.txt", "/t", "textfile", "TEXT", ""},
        };
        for (const R& r : rows) {
            const char* v[] = {r.file, r.path, r.kind, r.type, r.status};
            // The five question marks take v in order, so the count of 5, the array and the column
            // list must change together.
            db_query_bound(db, nullptr,
                           "INSERT INTO _things (_filename, _path, _kind, _type, _status, _name, _desc, _tags, "
                           "_modified, _added, _filtertext) VALUES (?, ?, ?, ?, ?, '', '', '', "
                           "'2021-01-01 00:00:00', '2020-01-01 00:00:00', '')",
                           5, v);
        }
        // Set before any test makes a chooser, so that its queries run against this database.
        kel::browser::keldb_set_database_for_tests(db);
    }
    void TearDown() override {
        // The global pointer is cleared before the database is closed, so nothing can reach it
        // through a stale pointer.
        kel::browser::keldb_set_database_for_tests(nullptr);
        db_close(&db);
        Chooser::TearDown();
    }
};

TEST_F(ChooserDb, AKindListsItsTypedFilesByTypeDotFilesAndFilter) {
    ASSERT_NE(make(), nullptr);
    send("@autopopulate 1", true);
    struct Case {
        const char* attrs;
        V rows;
    } const cases[] = {
        {"@filekind audiofile", {"keys.wav", "kick.wav", "snare.aif"}},
        {"@showdotfiles 1", {".hidden.wav", "keys.wav", "kick.wav", "snare.aif"}},
        {"@types WAVE", {".hidden.wav", "keys.wav", "kick.wav"}},
        {"@filtertext k", {"keys.wav", "kick.wav"}},
        {"@filtertext ck", {"kick.wav"}},
    };
    // The attributes accumulate from case to case. "untyped.wav" never appears because it has no
    // type, and "k.txt" is of another kind. "WAVE" then removes snare.aif, "k" keeps the names
    // beginning with it, and "ck" keeps only kick.wav.
    for (const Case& c : cases) {
        clear_got();
        send(std::string("dummy ") + c.attrs, true);
        V rows = items();
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, c.rows) << c.attrs;
        EXPECT_EQ(got[5], (V{"populate " + std::to_string(c.rows.size())})) << c.attrs;
    }
    // An empty kind empties the kind but leaves the list as it was.
    clear_got();
    send("@filekind \"\"", true);
    EXPECT_EQ(items().size(), 1u);
    EXPECT_TRUE(got[5].empty());
}

// A collection whose name holds blanks, quotes or parentheses lists its own files: the name
// stays one term of the search text and adds no terms of its own.
TEST_F(ChooserDb, ACollectionNameWithQuotesBlanksAndParenthesesListsItsFiles) {
    collection_initclass();
    const std::string folder = std::string(std::getenv("XDG_DATA_HOME")) + "/kel/collections";
    fs::create_directories(folder);
    // (A backslash cannot stand in a user collection's name: it would be a folder separator.)
    const char* names[] = {"plain", "say \"hi\" now", "a\" b", "drums(old)", "tab\there"};
    ASSERT_NE(make(), nullptr);
    send("@autopopulate 1", true);
    for (const char* name : names) {
        const std::string file = folder + "/" + name + ".kelcoll";   // a user collection's file is named after it
        std::string json;
        // Escapes the name for JSON only: a quote or backslash gets a backslash before it and a
        // tab becomes \t. The file name keeps the raw characters.
        for (const char* p = name; *p; ++p)
            json += *p == '\t' ? std::string("\\t") : (*p == '"' || *p == '\\') ? std::string("\\") + *p : std::string(1, *p);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the collection is chosen.
        std::ofstream(file) << "{\"name\": \"" << json << "\", \"type\": \"filelist\", \"contents\": [\"kick.wav\", \"keys.wav\"]}";
        clear_got();
        // Set as a symbol and not through send(), whose parsing would take the blanks and quotes
        // apart.
        object_attr_setsym(box, gensym("collection"), gensym(name));
        V rows = items();
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, (V{"keys.wav", "kick.wav"})) << name;
        fs::remove(file);
    }
}

// A player double of the outside player classes: it links itself when asked
// "__controller__", records what it is told, toggles its play state and answers it.
struct t_player {
    t_object ob;
    long playing;
    double position;
    long automatic;
};
// Points at the running preview test's log and is null otherwise, in which case heard() drops the
// message.
std::vector<std::string>* s_heard = nullptr;
void heard(const std::string& s) {
    if (s_heard) s_heard->push_back(s);
}
void player_controller(t_player* x) {
    // The asking chooser is found in the symbol's s_thing, and the player answers by calling its
    // "link" method with itself. With nothing there it does not link.
    auto* c = (t_object*)gensym("__controller__")->s_thing;
    if (c) object_method(c, gensym("link"), x);
}
void player_any(t_player*, t_symbol* s, long ac, t_atom* av) { heard(s->s_name + (ac ? " " + text_of(ac, av) : "")); }
// Pausing, resuming and starting all look the same in the log, so the tests tell them apart by the
// play state.
void player_toggle(t_player* x) {
    x->playing = !x->playing;
    heard("toggleplay");
}
void player_state(t_player* x, long* p, double* pos, long* third) {
    *p = x->playing;
    *pos = x->position;
    *third = 7;
}
void player_bang(t_player*) { heard("bang"); }
// Declared ahead because player_class needs it as constructor while it looks up the class that
// player_class registers.
void* player_new(t_symbol*, long, t_atom*);
t_class* player_class(const char* name) {
    // Returns a class already registered under this name, so repeated loads do not register it
    // twice.
    t_class* c = class_findbyname(gensym("box"), gensym(name));
    if (c) return c;
    c = class_new(name, (method)player_new, nullptr, sizeof(t_player), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)player_controller, "__controller__", 0);
    for (const char* m : {"read", "open", "loop"}) class_addmethod(c, (method)player_any, m, A_GIMME, 0);
    class_addmethod(c, (method)player_toggle, "toggleplay", 0);
    // A_CANT because the method fills in values through raw pointers and cannot be called with
    // atoms from a patch.
    class_addmethod(c, (method)player_state, "getplaystate", A_CANT, 0);
    class_addmethod(c, (method)player_bang, "bang", 0);
    // Exposed as an attribute so that the chooser can query it, while the tests write the field
    // directly.
    class_addattr(c, attr_offset_new("automatic", gensym("long"), 0, nullptr, nullptr, (long)offsetof(t_player, automatic)));
    class_register(gensym("box"), c);
    return c;
}
void* player_new(t_symbol* s, long, t_atom*) {
    // One constructor serves all the doubles: the symbol it is called with names the class to
    // allocate.
    auto* x = (t_player*)object_alloc(class_findbyname(gensym("box"), s));
    if (x) {
        x->playing = 0;
        x->position = 0;
        x->automatic = 0;
        outlet_new(x, nullptr);
    }
    return x;
}

class ChooserPreview : public Chooser {
protected:
    std::vector<std::string> log;
    t_chooser* ch = nullptr;
    t_player* pl = nullptr;
    // A chooser with three items and a cord from its preview outlet to a player of that class.
    void load(const char* cls) {
        kptest::init();
        chooser_initclass();
        player_class(cls);
        // Set before the patch is loaded, so that nothing the player hears during loading and
        // linking is lost.
        s_heard = &log;
        std::string text = std::string(R"({"patcher":{"rect":[0,0,300,300],"boxes":[
{"box":{"kelclass":"chooser","id":"obj-1","patching_rect":[10,10,100,100],"preview":1,"items":["a.wav",",","b.wav",",","c.wav"]}},
{"box":{"kelclass":"newobj","text":")") + cls + R"(","id":"obj-2","patching_rect":[10,200,80,22]}}],
"lines":[{"patchline":{"source":["obj-1",4],"destination":["obj-2",0]}}]}})";
        patcher = kptest::load_string(text);
        ASSERT_NE(patcher, nullptr);
        for (t_jbox* b = jpatcher_get_firstobject(patcher); b; b = jbox_get_nextobject(b)) {
            if (jbox_get_id(b) == gensym("obj-1")) ch = (t_chooser*)jbox_get_object(b);
            if (jbox_get_id(b) == gensym("obj-2")) pl = (t_player*)jbox_get_object(b);
        }
        ASSERT_NE(ch, nullptr);
        ASSERT_NE(pl, nullptr);
        // These tests use ch. The helpers that work on box, such as send() and items(), are not
        // available after load().
        box = nullptr;
        // Fixed so that the click positions hold: with margin 10 the button spans x 14 to 26, and
        // the default press at 15, 10 falls inside it.
        ch->rowheight = 20;
        ch->margin = 10;
    }
    void TearDown() override {
        // Cleared before the base class frees the patcher, so messages sent while it is torn down
        // are not recorded.
        s_heard = nullptr;
        Chooser::TearDown();
    }
    // The play button's square of a row: x from margin + 4 to margin + 16, y from 4 to 16.
    void press(long row, double px = 15, double py = 10) { chooser_click(ch, gensym("list"), (void*)linklist_getindex(ch->items, row), px, py); }
};

TEST_F(ChooserPreview, ACordToAPlayerLinksItAndItsLoadSelectorFollowsTheClass) {
    struct Case {
        const char* cls;
        const char* load;
        char kind;
    } const cases[] = {{"plk.movie", "read", 1}, {"movie", "read", 2}, {"sfplay~", "open", 3}};
    for (const Case& c : cases) {
        // TearDown frees only the last patcher, so each earlier one goes here. The pointer is then
        // nulled, so a load that stops early cannot lead to a second free.
        if (patcher) object_free(patcher);
        patcher = nullptr;
        ch = nullptr;
        log.clear();
        load(c.cls);
        ASSERT_EQ(ch->player, (t_object*)pl) << c.cls;
        EXPECT_EQ(ch->loadsel, gensym(c.load)) << c.cls;
        EXPECT_EQ(ch->playerkind, c.kind) << c.cls;
        t_symbol *ns = nullptr, *name = nullptr;
        EXPECT_EQ(object_findregisteredbyptr(&ns, &name, pl), KEL_ERR_NONE) << c.cls << " registered under a made-up name";
        // The 1 switches playing on and is not a row number: with no row previewed yet, row 0,
        // "a.wav", is loaded. The player is told the file, then the loop setting, then to start.
        object_method(ch, gensym("play"), (void*)1);
        EXPECT_EQ(log, (V{std::string(c.load) + " a.wav", "loop 0", "toggleplay"})) << c.cls;
    }
}

TEST_F(ChooserPreview, PlayButtonsPauseResumeAndSwitchRows) {
    load("sfplay~");
    struct Step {
        long row;
        double position;   // the player's position before the click
        V told;
        long previewed;
        char playing;   // as the player then tells it
    } const steps[] = {
        {1, 0, {"open b.wav", "loop 0", "toggleplay"}, 1, 1},   // start row 1
        {1, 0.4, {"toggleplay"}, 1, 0},                        // progress > 0: pause
        {1, 0.4, {"toggleplay"}, 1, 1},                        // and resume
        {2, 0.4, {"toggleplay", "open c.wav", "loop 0", "toggleplay"}, 2, 1},   // stop row 1, start row 2
    };
    // A click on the previewed row with progress above 0 only toggles, without loading again. For
    // row 2, row 1 is still playing, so the first "toggleplay" stops it before the new file is
    // opened and started.
    for (const Step& s : steps) {
        log.clear();
        pl->position = s.position;
        // Makes the chooser read the position through "getplaystate", since its choice between
        // loading and toggling depends on the progress it knows at the click.
        object_notify(pl, gensym("update"), nullptr);   // the player tells its state
        // Cleared again so that the log compared below holds only what the click caused.
        log.clear();
        press(s.row);
        EXPECT_EQ(log, s.told) << "row " << s.row;
        object_notify(pl, gensym("update"), nullptr);   // and hears how it plays now
        EXPECT_EQ(ch->previewrow, s.previewed);
        EXPECT_EQ(ch->playing, s.playing);
    }
    // Outside the button's square nothing happens.
    log.clear();
    // Each press misses on one axis only: x 40 is past 26, and y 18 is past 16 though still within
    // the 20 high row.
    press(0, 40, 10);
    press(0, 15, 18);
    EXPECT_TRUE(log.empty());
}

TEST_F(ChooserPreview, AMatrixPlayerIsPolledWhilePlayingAndDeletingTheCordUnlinksIt) {
    load("plk.movie");
    object_method(ch, gensym("play"), (void*)1);
    pl->position = 0.25;
    log.clear();
    // Called directly, so the test does not have to wait for a timer. The position 0.25 read from
    // the player becomes the progress.
    chooser_poll(ch);
    EXPECT_EQ(ch->progress, 0.25);
    EXPECT_EQ(log, (V{"bang"})) << "playing with \"automatic\" 0: the next frame";
    // A player with "automatic" on advances by itself, so polling must no longer bang it.
    pl->automatic = 1;
    log.clear();
    chooser_poll(ch);
    EXPECT_TRUE(log.empty());
    // The cord deleted: no player, no progress, nothing polled.
    jpatcher_deleteobj(patcher, (t_jbox*)jpatcher_get_firstline(patcher));
    EXPECT_EQ(ch->player, nullptr);
    EXPECT_EQ(ch->progress, 0);
    EXPECT_EQ(ch->playing, 0);
    log.clear();
    // Neither polling nor "play" may reach the player now, although its box is still in the
    // patcher.
    chooser_poll(ch);
    object_method(ch, gensym("play"), (void*)1);
    EXPECT_TRUE(log.empty());
}

TEST_F(ChooserPreview, APlayerGoneAwayIsForgotten) {
    load("movie");
    object_method(ch, gensym("play"), (void*)1);
    // The notification is sent by hand while the player still exists, so the patcher can free it
    // as usual in TearDown.
    object_notify(pl, gensym("free"), nullptr);
    EXPECT_EQ(ch->player, nullptr);
    EXPECT_EQ(ch->playing, 0);
}

} // namespace
