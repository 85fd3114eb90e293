// The objects, snippets and collections owners, "exportobjects", and the operator,
// patch-compiler file, package and plug-in owners, against the test's own rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "browser/kel_collection.h"
#include "browser/kel_snippet.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "tests/browser/category_fixture.h"

using namespace keltest;
namespace fs = std::filesystem;

namespace {

// Builds one database row whose name is also its file name. The tags stay a single comma-separated
// string, as in "Kel,Kel Data"; splitting them into subcategories is left to the owner under test.
ThingRow object_row(const char* name, const char* package, const char* tags) {
    return {{"_name", name}, {"_filename", name}, {"_kind", "object"}, {"_type", "iLaX"}, {"_package", package},
            {"_tags", tags}};
}

// Starts from null, so a null result means the owner handed out no tabs. A result that is not null
// is the caller's to free or pass on.
t_dictionary* filtertab(t_object* o) {
    t_dictionary* d = nullptr;
    object_method(o, gensym("filtertab"), &d);
    return d;
}

// Asks the owner for the query dictionary of a chosen tab and subcategory, both counted from 0,
// where 0 is "All". The numbers travel as pointer-sized arguments, hence the casts. With the tabs
// "All", "Beat", "Kel", ouc(o, 2, 2) means "Kel" and its third entry. The caller frees the result.
t_dictionary* ouc(t_object* o, long tab, long sub = 0) {
    t_dictionary* d = nullptr;
    object_method(o, gensym("ouc_dictionary"), (void*)(intptr_t)tab, (void*)(intptr_t)sub, &d);
    return d;
}

// Reads the labels under one tab. A missing tab or a missing list comes back as a marker string,
// so the comparison in the test fails with readable text instead of reading past the atoms.
std::vector<std::string> subcategories(t_dictionary* tabs, size_t tab) {
    std::vector<std::string> out;
    long ac = 0;
    t_atom* av = nullptr;
    // The lookup must succeed before ac means anything, and the index is checked against it before
    // av is advanced.
    if (dictionary_getatoms(tabs, gensym("tabs"), &ac, &av) != 0 || long(tab) >= ac) return {"<no tab>"};
    auto* t = static_cast<t_dictionary*>(atom_getobj(av + tab));
    long sc = 0;
    t_atom* sv = nullptr;
    if (dictionary_getatoms(t, gensym("subcategories"), &sc, &sv) != 0) return {"<none>"};
    for (long i = 0; i < sc; ++i) out.push_back(atom_getsym(sv + i)->s_name);
    return out;
}

} // namespace

TEST_F(CategoryTest, ObjectsTagsBecomeSubcategories) {
    // The rows cover each way a tag can go. For package "Kel", "Kel" equals the package and gives
    // nothing, "Kel Data" loses its prefix and gives "Data", "math" gives "Math", and "Rux
    // Synthesis" gives nothing. "Kel Data" on both "buffer" and "table" must still give one entry.
    // "Devices" gives none for its package.
    add_rows({object_row("buffer", "Kel", "Kel,Kel Data,Rux Synthesis,math"), object_row("gain", "Kel", "Audio"),
              object_row("rovi", "Kel for Rovi", "Kel for Rovi,Devices"), object_row("x", "testpackage", "T"),
              object_row("y", "Beat", "Beat Drums,Kel Data"), object_row("table", "Kel", "Kel Data")});
    std::string ns = fresh_namespace();
    t_object* o = owner("browser_objects", ns);
    EXPECT_EQ(filtertab(o), nullptr);   // no tabs before the base passes
    // The base pass is what fills the tabs, so each check of labels or subcategories has to come
    // after it.
    object_method(model, gensym("basequery"), gensym("browser_objects"), gensym(ns.c_str()));
    t_dictionary* tabs = filtertab(o);
    ASSERT_NE(tabs, nullptr);
    // Packages in the order the base pass gave them (grouped by lower-cased name).
    std::vector<std::string> labels;
    {
        // The labels are read from a clone because the original is still needed for the
        // subcategory checks and is freed on its own further down.
        t_dictionary* copy = dictionary_clone(tabs);
        labels = tab_labels(copy);
    }
    // "testpackage" has a row but no tab.
    EXPECT_EQ(labels, (std::vector<std::string>{"All", "Beat", "Kel", "Kel for Rovi"}));
    EXPECT_EQ(subcategories(tabs, 1), (std::vector<std::string>{"All", "Drums"}));   // "Kel Data" dropped: not Kel
    EXPECT_EQ(subcategories(tabs, 2), (std::vector<std::string>{"All", "Audio", "Data", "Math"}));
    EXPECT_EQ(subcategories(tabs, 3), (std::vector<std::string>{"All"}));
    object_free(tabs);
    long count = -1;
    // Tab 2 is "Kel" with "All", "Audio", "Data" and "Math". The count is 3, so "All" is not
    // counted.
    object_method(o, gensym("submenucount"), (void*)(intptr_t)2, &count);
    EXPECT_EQ(count, 3);
    // There is no tab 9. The variable still holds 3 from the call before, so reading 0 proves that
    // the method writes its result for an index out of range too.
    object_method(o, gensym("submenucount"), (void*)(intptr_t)9, &count);
    EXPECT_EQ(count, 0);
    // A subcategory choice finds the objects of its full tag.
    t_dictionary* extra = ouc(o, 2, 2);   // Kel, Data
    // The dictionary carries the short labels as the tabs show them, while the row of "table"
    // holds the full tag "Kel Data".
    EXPECT_EQ(dict_text(extra, "category"), "Kel");
    EXPECT_EQ(dict_text(extra, "subcategory"), "Data");
    // "buffer" has the tag "math": hidden while the math operators are.
    EXPECT_EQ(names(query("browser_objects", ns, "", extra)), std::vector<std::string>{"table"});
    // The same dictionary is used before and after the switch, so the owner has to look at the
    // attribute when it queries, not when the dictionary is made. "y" also has the tag "Kel Data"
    // but belongs to package "Beat", and stays out both times.
    object_attr_setchar(o, gensym("operators"), 1);
    EXPECT_EQ(names(query("browser_objects", ns, "", extra)), (std::vector<std::string>{"buffer", "table"}));
    object_attr_setchar(o, gensym("operators"), 0);
    object_free(extra);
    // Tab 0 sets no package. "buffer" is missing from the list below because the operators are
    // switched off again.
    extra = ouc(o, 0);
    // The query lists every package's objects; only the tabs leave the test package out.
    EXPECT_EQ(names(query("browser_objects", ns, "", extra)),
              (std::vector<std::string>{"gain", "rovi", "table", "x", "y"}));
    object_free(extra);
    // A second base pass adds nothing.
    object_method(model, gensym("basequery"), gensym("browser_objects"), gensym(ns.c_str()));
    EXPECT_EQ(tab_labels(filtertab(o)).size(), 4u);
}

TEST_F(CategoryTest, ObjectsOperatorsSwitch) {
    // "plus", "abs" and "cos" are hidden through "Operators", "Math" and "math", so the case of
    // the tag does not matter. The "Audio" tag of "abs" does not keep it in view, and "Matrix"
    // must not be taken for "Math".
    add_rows({object_row("plus", "Kel", "Operators"), object_row("abs", "Kel", "Audio,Math"),
              object_row("cos", "Kel", "math"), object_row("gain", "Kel", "Audio"),
              object_row("matrix", "Kel", "Matrix")});
    std::string ns = fresh_namespace();
    t_object* o = owner("browser_objects", ns);
    // One dictionary serves both queries, so the attribute alone accounts for the difference
    // between the two lists.
    t_dictionary* all = ouc(o, 0);
    EXPECT_EQ(names(query("browser_objects", ns, "", all)), (std::vector<std::string>{"gain", "matrix"}));
    object_attr_setchar(o, gensym("operators"), 1);
    EXPECT_EQ(names(query("browser_objects", ns, "", all)),
              (std::vector<std::string>{"abs", "cos", "gain", "matrix", "plus"}));
    object_attr_setchar(o, gensym("operators"), 0);
    object_free(all);
    // The calls above do not look at what setting the attribute returns, so this checks that the
    // owner's class really has an attribute of that name.
    t_attr* a = (t_attr*)object_attr_get(o, gensym("operators"));
    ASSERT_NE(a, nullptr);
}

TEST_F(CategoryTest, ObjectsDetailsEscapeTheName) {
    t_object* o = owner("browser_objects", fresh_namespace());
    t_dictionary* e = dictionary_sprintf("@filename \"a<b&c>\"");
    const char* text = nullptr;
    // Starts at 1 so that the 0 expected below can only come from the method. With 0 the text is
    // not the caller's to free, and the test leaves it alone.
    char mustfree = 1;
    object_method(o, gensym("makedetails"), e, &text, &mustfree);
    // The entry holds a name and no description, so the text ends right after the dash.
    EXPECT_STREQ(text, "<b>a&lt;b&amp;c&gt;</b> - ");
    EXPECT_EQ(mustfree, 0);
    object_free(e);
}

// A file name or folder holding markup characters shows as text in every owner's details.
TEST_F(CategoryTest, DetailsShowNamesAndFoldersAsText) {
    // Each row pairs a category with the exact text it must give for the same entry. The name
    // "a<b&c>.kelpat" must come out with its three markup characters replaced. Images, video and
    // snippets add the folder, "browseglowen" drops the extension, and "browsecollections" ends
    // with the kind of file.
    struct Case {
        const char* category;
        const char* want;
    } const cases[] = {
        {"browser_images", "<b>a&lt;b&amp;c&gt;.kelpat</b> <br />/p&lt;q&gt;"},
        {"browser_video", "<b>a&lt;b&amp;c&gt;.kelpat</b> <br />/p&lt;q&gt;"},
        {"browser_snippet", "<b>a&lt;b&amp;c&gt;.kelpat</b> <br />/p&lt;q&gt;"},
        {"browsevormdsp", "<b>a&lt;b&amp;c&gt;.kelpat</b><br />"},
        {"browsezelk", "<b>a&lt;b&amp;c&gt;.kelpat</b><br />"},
        {"browseglowen", "<b>a&lt;b&amp;c&gt;</b>"},
        {"browsecollections", "<b>a&lt;b&amp;c&gt;.kelpat</b><br />patcher"},
    };
    const std::string ns = fresh_namespace();
    for (const Case& c : cases) {
        t_dictionary* e = dictionary_new();
        // The file name sits at the top of the entry and the folder in its nested "metadata"
        // dictionary. Both hold markup characters, so escaping only one of them would show in the
        // first three cases.
        dictionary_appendsym(e, gensym("filename"), gensym("a<b&c>.kelpat"));
        t_dictionary* m = dictionary_new();
        dictionary_appendstring(m, gensym("path"), "/p<q>");
        // From here m is part of the entry: the test frees e alone.
        dictionary_appenddictionary(e, gensym("metadata"), (t_object*)m);
        const char* text = nullptr;
        char mustfree = 1;
        object_method(owner(c.category, ns), gensym("makedetails"), e, &text, &mustfree);
        EXPECT_STREQ(text, c.want) << c.category;
        EXPECT_EQ(mustfree, 0) << c.category;
        object_free(e);
    }
}

// Sorts the same five rows into name spaces by the "domain" in their "_meta", and checks that the
// display name is the file name less its extension.
TEST_F(CategoryTest, SnippetsByNamespaceAndDisplayName) {
    // "plain" has no extension and must keep its whole name. Rows without "_meta" belong to "box".
    // The row under "Q09:/snippets" turns up in none of the cases below.
    add_rows({{{"_filename", "drum loop.kelsnip"}, {"_path", "/u/snippets"}, {"_kind", "snippetfile"}},
              {{"_filename", "plain"}, {"_path", "/u/snippets"}, {"_kind", "snippetfile"}},
              {{"_filename", "vorm.kelsnip"}, {"_path", "/u/snippets"}, {"_kind", "snippetfile"},
               {"_meta", R"({"domain": "vormaudio"})"}},
              {{"_filename", "plk.kelsnip"}, {"_path", "/u/snippets"}, {"_kind", "snippetfile"},
               {"_meta", R"({"domain": "vormplenko"})"}},
              {{"_filename", "factory.kelsnip"}, {"_path", "Q09:/snippets/x"}, {"_kind", "snippetfile"}}});
    struct Case {
        const char* ns;
        std::vector<std::string> display;
    };
    // "dsp.vorm" takes the domain "vormaudio" and "plk.vorm" takes "vormplenko". "zurn" matches no
    // row and must give an empty list, not fall back to the "box" snippets.
    const Case cases[] = {{"box", {"drum loop", "plain"}}, {"dsp.vorm", {"vorm"}}, {"plk.vorm", {"plk"}},
                          {"zurn", {}}};
    for (const Case& c : cases) {
        // Each pass uses a name space of its own kind, so the owner is made afresh when needed.
        auto r = query("browser_snippet", c.ns, "");
        std::vector<std::string> shown;
        for (auto& e : r) shown.push_back(e.displayname);
        EXPECT_EQ(shown, c.display) << c.ns;
        for (auto& e : r) {
            EXPECT_EQ(e.kind, "snippetfile");
            EXPECT_EQ(dict_text(e.metadata, "path"), "/u/snippets");
        }
    }
}

TEST_F(CategoryTest, SnippetsCollectionTabsFilter) {
    write(user_dir() + "/fav.kelcoll", R"({"name": "fav", "type": "filelist", "contents": ["b.kelsnip"]})");
    // Has to follow the write, so that the file is in the user's folder when the collections are
    // set up again and can become a tab.
    categoryowner_reinitializecollections();
    // Rows of files that are there, so their paths split.
    std::string dir = std::getenv("XDG_DATA_HOME");
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete on disk before the rows that name them are queried.
    for (const char* f : {"a.kelsnip", "b.kelsnip"}) std::ofstream(dir + "/" + f) << "{}";
    add_rows({{{"_filename", "a.kelsnip"}, {"_path", dir}, {"_kind", "snippetfile"}},
              {{"_filename", "b.kelsnip"}, {"_path", dir}, {"_kind", "snippetfile"}}});
    std::string ns = fresh_namespace();
    t_object* o = owner("browser_snippet", ns);
    object_method(model, gensym("basequery"), gensym("browser_snippet"), gensym(ns.c_str()));
    // The tab takes the "name" inside the collection file.
    EXPECT_EQ(tab_labels(filtertab(o)), (std::vector<std::string>{"All", "fav"}));
    // Tab 1 is "fav", whose contents name only "b.kelsnip". The row for "a.kelsnip" is in the same
    // folder, so only the collection can keep it out.
    t_dictionary* extra = ouc(o, 1);
    EXPECT_EQ(names(query("browser_snippet", ns, "", extra)), std::vector<std::string>{"b.kelsnip"});
    object_free(extra);
    extra = ouc(o, 0);
    EXPECT_EQ(names(query("browser_snippet", ns, "", extra)), (std::vector<std::string>{"a.kelsnip", "b.kelsnip"}));
    object_free(extra);
}

// Follows a changed collection through the owner: notify, then base pass, then a look at the tabs.
// Before the first "close" a change leaves the tabs as they were; after it, the next base pass
// after a change builds them anew.
TEST_F(CategoryTest, SnippetsTeardownWaitsForCloseUntilClosedOnce) {
    std::ofstream(std::string(std::getenv("XDG_DATA_HOME")) + "/a.kelsnip") << "{}";
    // The row for "lost.kelsnip" names a folder that does not exist. The base pass has to get past
    // it and still build the tabs.
    add_rows({{{"_filename", "a.kelsnip"}, {"_path", std::getenv("XDG_DATA_HOME")}, {"_kind", "snippetfile"}},
              {{"_filename", "lost.kelsnip"}, {"_path", "/no/such/folder"}, {"_kind", "snippetfile"}}});
    write(user_dir() + "/one.kelcoll", R"({"name": "one", "type": "filelist", "contents": ["a.kelsnip"]})");
    categoryowner_reinitializecollections();
    std::string ns = fresh_namespace();
    t_object* o = owner("browser_snippet", ns);
    auto base = [&] { object_method(model, gensym("basequery"), gensym("browser_snippet"), gensym(ns.c_str())); };
    // Writes a new collection file and then sends the owner the "modified" notification by hand,
    // with the collection's name as the last argument. The file comes first, so it is there for
    // whatever the owner reads in answer.
    auto change = [&](const char* name, const char* file) {
        write(user_dir() + "/" + name + ".kelcoll",
              std::string(R"({"name": ")") + name + R"(", "type": "filelist", "contents": [")" + file + "\"]}");
        object_method(o, gensym("notify"), gensym("collectionmanager"), gensym("modified"), collection_getmanager(),
                      gensym(name));
    };
    base();
    EXPECT_EQ(tab_labels(filtertab(o)), (std::vector<std::string>{"All", "one"}));
    // Never closed: the change waits for the first "close".
    change("two", "a.kelsnip");
    base();
    // "two" is on disk and the owner was told of it, yet a new base pass alone must not change the
    // tabs.
    EXPECT_EQ(tab_labels(filtertab(o)), (std::vector<std::string>{"All", "one"}));
    // "close" lets the waiting change through, and the base pass after it finds "two".
    object_method(o, gensym("close"));
    base();
    EXPECT_EQ(tab_labels(filtertab(o)), (std::vector<std::string>{"All", "one", "two"}));
    // Closed before: the next change tears down at once.
    change("three", "a.kelsnip");
    base();
    // No "close" comes between the notification and this check. The tabs are in alphabetical
    // order, so "three" stands before "two" although it was added later.
    EXPECT_EQ(tab_labels(filtertab(o)), (std::vector<std::string>{"All", "one", "three", "two"}));
}

namespace {
// Shared with the alert double below: it adds each message here and returns s_answer. A test that
// counts alerts must clear the list and set the answer before each case.
std::vector<std::string> s_alerts;
long s_answer = 1;
} // namespace

// The alert double: the test binary has no window layer, so its answer is the test's.
extern "C" long cocoa_utils_advise(void*, const char* message, const char*, const char*, const char*, const char*, long,
                                   long, long) {
    // A null message is stored as an empty string, since a std::string cannot be made from null.
    // The alert is counted either way.
    s_alerts.push_back(message ? message : "");
    return s_answer;
}

namespace {

// Just enough of a browser for the context menu methods: an object header and a "getnthresult"
// method that hands out s_entry.
struct FakeBrowser {
    t_object ob;
};
t_class* s_fakebrowser = nullptr;
t_dictionary* s_entry = nullptr;
// Ignores the index and gives the same entry for any row. The entry stays the test's, which frees
// it after each case, so s_entry must be set before a menu method is called.
void* fake_getnth(FakeBrowser*, intptr_t, t_dictionary** out) {
    *out = s_entry;
    return nullptr;
}
t_object* fake_browser() {
    // The class is made and registered on the first call and kept in the static pointer; later
    // calls only make a new object of it.
    if (!s_fakebrowser) {
        s_fakebrowser = class_new("categorytest_browser", nullptr, nullptr, long(sizeof(FakeBrowser)), nullptr, A_CANT, 0);
        class_addmethod(s_fakebrowser, (method)fake_getnth, "getnthresult", A_CANT, 0);
        class_register(gensym("nobox"), s_fakebrowser);
    }
    return (t_object*)object_alloc(s_fakebrowser);
}

} // namespace

TEST_F(CategoryTest, SnippetRemoveConfirmsAndStaysInsideTheUsersFolder) {
    short user = snippet_getuserfolder();
    // Zero means the user's snippets folder was not found. It is made and looked up a second time,
    // and the assertion below stops the test before a path is built from 0.
    if (!user) {
        fs::create_directories(std::string(std::getenv("XDG_DATA_HOME")) + "/kel/snippets");
        user = snippet_getuserfolder();
    }
    ASSERT_NE(user, 0);
    char userdir[MAX_PATH_CHARS];
    // An empty file name gives the path of the folder itself.
    path_toabsolutesystempath(user, "", userdir);
    std::string mine = std::string(userdir) + "/mine.kelsnip";
    std::string other = std::string(std::getenv("XDG_DATA_HOME")) + "/elsewhere";
    fs::create_directories(other);
    std::ofstream(mine) << "{}";
    std::ofstream(other + "/theirs.kelsnip") << "{}";
    t_object* o = owner("browser_snippet", fresh_namespace());
    t_object* browser = fake_browser();
    struct Case {
        const char* dir;
        const char* file;
        long answer;
        bool gone;
        size_t alerts;
    };
    // The order matters: the cancelled case needs "mine.kelsnip" to be there still, and only the
    // last case removes it. The alert count separates a removal the user declined (1) from one
    // refused with no question (0).
    const Case cases[] = {
        {userdir, "mine.kelsnip", 3, false, 1},            // cancelled
        {other.c_str(), "theirs.kelsnip", 1, false, 0},    // outside: refused without asking
        {userdir, "mine.kelsnip", 1, true, 1},             // confirmed
    };
    for (const Case& c : cases) {
        // Alerts and console are emptied for each case, so that a message left from the case
        // before cannot satisfy the checks.
        s_alerts.clear();
        s_answer = c.answer;
        console.clear();
        s_entry = dictionary_sprintf("@filename %s @displayname mine", c.file);
        t_dictionary* m = dictionary_new();
        dictionary_appendstring(m, gensym("path"), c.dir);
        dictionary_appenddictionary(s_entry, gensym("metadata"), (t_object*)m);
        long n = 0;
        t_symbol** items = nullptr;
        object_method(o, gensym("getcontextmenu"), browser, (void*)0, &n, &items);
        // The menu offers the item for the outside file as well; the refusal comes only when the
        // item is chosen. The label uses the display name, "mine" in each case, and not the file
        // name.
        ASSERT_EQ(n, 1);
        EXPECT_EQ(items[0], gensym("Remove mine"));
        object_method(o, gensym("contextmenu"), browser, (void*)0, items[0]);
        // The array of items is the caller's to free; the symbols in it are not.
        sysmem_freeptr(items);
        std::string path = std::string(c.dir) + "/" + c.file;
        EXPECT_EQ(!fs::exists(path), c.gone) << path;
        EXPECT_EQ(s_alerts.size(), c.alerts) << path;
        if (c.alerts == 0) {
            EXPECT_TRUE(console_has("not in your snippets folder")) << path;
        }
        object_free(s_entry);
        s_entry = nullptr;
    }
    EXPECT_TRUE(fs::exists(other + "/theirs.kelsnip"));
    object_free(browser);
}

TEST_F(CategoryTest, CollectionsOwnerListsAndMatchesNames) {
    // Only "Abc.wav" gets a database row below. The other two names are listed all the same, so
    // the list comes from the collection's contents and not from the database.
    write(user_dir() + "/sounds.kelcoll",
          R"({"name": "sounds", "type": "filelist", "contents": ["Abc.wav", "xabc.wav", "other.wav"]})");
    add_rows({{{"_filename", "Abc.wav"}, {"_kind", "audiofile"}}});
    std::string ns = fresh_namespace();
    t_object* o = owner("browsecollections", ns);
    object_method(model, gensym("basequery"), gensym("browsecollections"), gensym(ns.c_str()));
    std::vector<std::string> labels = tab_labels(filtertab(o));
    ASSERT_FALSE(labels.empty());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "sounds"), labels.end());
    // Unlike the snippets, collections have no "All" tab.
    EXPECT_EQ(std::find(labels.begin(), labels.end(), "All"), labels.end());
    t_dictionary* extra = dictionary_new();
    dictionary_appendstring(extra, gensym("category"), "sounds");
    struct Case {
        const char* text;
        std::vector<std::string> want;
    };
    // Two letters match the start of a name and three match anywhere in it: "ab" finds only
    // "Abc.wav", while "abc" finds "xabc.wav" too. Case does not matter, and an empty text lists
    // the contents in the order of the file.
    const Case cases[] = {{"ab", {"Abc.wav"}},
                          {"abc", {"Abc.wav", "xabc.wav"}},
                          {"AB", {"Abc.wav"}},
                          {"", {"Abc.wav", "xabc.wav", "other.wav"}}};
    for (const Case& c : cases) {
        auto r = query("browsecollections", ns, c.text, extra);
        EXPECT_EQ(names(r), c.want) << c.text;
        // "Abc.wav" comes first in each of these lists and is the name with a row, so its kind can
        // be checked against the database.
        if (!r.empty()) {
            EXPECT_EQ(r[0].kind, "audiofile");   // the kind the database stores
        }
    }
    object_free(extra);
}

TEST_F(CategoryTest, ExportObjectsWritesCsv) {
    // The values are picked to need quoting: a comma between tags, quotes inside a name and a line
    // end inside a tag.
    add_rows({object_row("buffer", "Kel", "Kel,Kel Data"), object_row("say \"hi\"", "Kel", "Words"),
              object_row("line", "Kel", "a\nb")});
    std::string dir = std::string(std::getenv("XDG_DATA_HOME")) + "/export";
    fs::create_directories(dir);
    // A file that exists is needed so that path_frompathname can split its path and give the
    // folder's number.
    std::ofstream(dir + "/x") << "";
    short folder = 0;
    char name[MAX_FILENAME_CHARS];
    ASSERT_EQ(path_frompathname((dir + "/x").c_str(), &folder, name), 0);
    // The default folder is shared by the whole process, so the old one is kept here and put back
    // after the export.
    short previous = path_getdefault();
    path_setdefault(folder, 0);
    std::string file = dir + "/objects-export.csv";
    // Clears away any earlier export, so the text read below can only come from this call.
    fs::remove(file);
    kel_exportobjects(nullptr, gensym("objects-export.csv"));
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    // A small reader: quoted fields, doubled quotes, line ends inside quotes.
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (quoted) {
            // Two quotes in a row inside a quoted field stand for one, and the extra step of i
            // skips the second. So "say ""hi""" gives say "hi". The bound is checked first because
            // the closing quote may be the last character of the text.
            if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') rows.back().back() += '"', ++i;
            else if (ch == '"') quoted = false;
            else rows.back().back() += ch;
        } else if (ch == '"') quoted = true;
        else if (ch == ',') rows.back().emplace_back();
        else if (ch == '\n') rows.emplace_back(1);
        else rows.back().back() += ch;
    }
    // The line end after the last row has already opened a new row with one empty field. It is
    // dropped so that the count is of real rows.
    if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
    ASSERT_EQ(rows.size(), 3u) << text;
    for (auto& r : rows) EXPECT_EQ(r.size(), 5u) << text;
    // The rows are ordered by name, not as they were added: "buffer", "line", then the name with
    // quotes.
    EXPECT_EQ(rows[0][0], "buffer");
    EXPECT_EQ(rows[0][4], "Kel,Kel Data");
    EXPECT_EQ(rows[1][4], "a\nb");
    EXPECT_EQ(rows[2][0], "say \"hi\"");
    fs::remove(file);
    path_setdefault(previous, 0);
    // Without a file name the lines go to the console.
    console.clear();
    kel_exportobjects(nullptr, gensym(""));
    // Only the field with a comma is quoted. The two fields between name and package are empty but
    // keep their commas, so the line still has five fields.
    EXPECT_TRUE(console_has("buffer,,,Kel,\"Kel,Kel Data\""));
    // Without a database nothing happens.
    kel::browser::keldb_set_database_for_tests(nullptr);
    console.clear();
    kel_exportobjects(nullptr, gensym(""));
    EXPECT_FALSE(console_has("buffer"));
    // The database is global, so it is put back for whatever uses it next.
    kel::browser::keldb_set_database_for_tests(db);
}

TEST_F(CategoryTest, OperatorsFromTheCompilersDictionary) {
    t_dictionary* ops = dictionary_new();
    t_dictionary* math = dictionary_new();
    // The names differ in just the ways the search has to tell apart: a shared beginning, "abs"
    // inside "cabs", a dot, and a capital. The expected lists below keep this order.
    for (const char* n : {"abs", "absdiff", "cabs", "ab.x", "Abs"}) dictionary_appendlong(math, gensym(n), 1);
    dictionary_appenddictionary(ops, gensym("Math"), (t_object*)math);
    // A category with no operators still gets its tab.
    dictionary_appenddictionary(ops, gensym("Logic"), (t_object*)dictionary_new());
    // The owner finds the operators through this symbol's s_thing. It has to be set before the
    // owner is made, because the tabs are checked below with no base pass between.
    gensym("dsp.vorm")->s_thing = ops;
    std::string ns = fresh_namespace();
    t_object* o = owner("browsevormop_dsp", ns);
    EXPECT_EQ(tab_labels(filtertab(o)), (std::vector<std::string>{"All", "Math", "Logic"}));
    t_dictionary* extra = ouc(o, 1);
    struct Case {
        const char* text;
        std::vector<std::string> want;
    };
    // Here case counts, unlike in the collections search: "Ab" finds only "Abs", and "abs" does
    // not find it. Two letters match the start of a name, and three match anywhere, so "cabs"
    // joins for "abs" but not for "ab".
    const Case cases[] = {{"ab", {"abs", "absdiff", "ab.x"}},
                          {"abs", {"abs", "absdiff", "cabs"}},
                          {"Ab", {"Abs"}},
                          {"", {"abs", "absdiff", "cabs", "ab.x", "Abs"}}};
    for (const Case& c : cases) EXPECT_EQ(names(query("browsevormop_dsp", ns, c.text, extra)), c.want) << c.text;
    // "All": the class names of the compiler's name space, sorted, less "newobj".
    for (const char* n : {"zeta", "newobj", "alpha"}) {
        t_class* c = class_new(n, nullptr, nullptr, long(sizeof(t_object)), nullptr, A_CANT, 0);
        class_register(gensym("dsp.vorm"), c);
    }
    // Runs after the classes are registered, so that the names listed under "All" can include
    // them.
    object_method(model, gensym("basequery"), gensym("browsevormop_dsp"), gensym(ns.c_str()));
    t_dictionary* all = ouc(o, 0);
    EXPECT_EQ(names(query("browsevormop_dsp", ns, "", all)), (std::vector<std::string>{"alpha", "zeta"}));
    object_free(all);
    // The dot is matched as plain text, so only "ab.x" is found. Its display name stops before the
    // dot.
    auto r = query("browsevormop_dsp", ns, "ab.", extra);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].displayname, "ab");
    EXPECT_EQ(r[0].kind, "object");
    object_free(extra);
    // Cleared before the dictionary is freed, so the symbol is never left pointing at freed
    // memory. It also sets up the cases below, which need the dictionary to be missing.
    gensym("dsp.vorm")->s_thing = nullptr;
    object_free(ops);
    // Missing dictionaries: the error of each domain, and nothing listed.
    struct Missing {
        const char* category;
        const char* error;
    };
    const Missing missing[] = {{"browsevormop_dsp", "vormop_dsp can't get operator dictionary"},
                               {"browsevormop_plk", "vormop_plk can't get operator dictionary"}};
    for (const Missing& m : missing) {
        // Emptied here and again before the query, since the error must appear both when the tabs
        // are made and when the list is asked for.
        console.clear();
        t_object* mo = owner(m.category, ns);
        EXPECT_EQ(tab_labels(filtertab(mo)), std::vector<std::string>{"All"});
        EXPECT_TRUE(console_has(m.error)) << m.category;
        console.clear();
        EXPECT_TRUE(query(m.category, ns, "", nullptr).empty());
        EXPECT_TRUE(console_has(m.error)) << m.category;
    }
}

TEST_F(CategoryTest, ZelkGlowenAndPlugins) {
    // The last folder of "_path" becomes the category, as "Effects" does here. The part of "_text"
    // between the two "##" marks becomes the description, without the spaces around it. The
    // apostrophe in "Bob's Effects" has to come through the plug-in query as plain text.
    add_rows({{{"_filename", "zk.delay.kelpat"}, {"_path", "/p/Zelk/clippings/Effects"}, {"_kind", "clipping"},
               {"_package", "Zelk"}, {"_text", "x ## a delay ## y"}},
              {{"_filename", "delay.kelpat"}, {"_path", "/p/Zelk/clippings/Effects"}, {"_kind", "clipping"},
               {"_package", "Zelk"}},
              {{"_filename", "zk.osc.kelpat"}, {"_path", "/p/Zelk/clippings/Sources"}, {"_kind", "clipping"},
               {"_package", "Zelk"}},
              {{"_filename", "glow.kelpat"}, {"_path", "/p/glowen/clips/Shapes"}, {"_kind", "clipping"},
               {"_package", "glowen"}},
              {{"_filename", "verb.so"}, {"_name", "Verb"}, {"_kind", "audioplugin"}, {"_type", "VST3"},
               {"_typedesc", "Bob's Effects"}},
              {{"_filename", "comp.so"}, {"_name", "Comp"}, {"_kind", "audioplugin"}, {"_type", "VST3"},
               {"_typedesc", "Dynamics"}}});
    std::string ns = fresh_namespace();
    auto shown = [](const std::vector<ResultEntry>& r) {
        std::vector<std::string> out;
        for (auto& e : r) out.push_back(e.displayname);
        return out;
    };
    object_method(model, gensym("basequery"), gensym("browsezelk"), gensym(ns.c_str()));
    EXPECT_EQ(tab_labels(filtertab(owner("browsezelk", ns))), (std::vector<std::string>{"All", "Effects", "Sources"}));
    auto z = query("browsezelk", ns, "");
    EXPECT_EQ(shown(z), (std::vector<std::string>{"delay", "osc"}));   // "delay.kelpat" lacks the prefix
    ASSERT_FALSE(z.empty());
    EXPECT_EQ(dict_text(z[0].metadata, "description"), "a delay");
    // Tab 2 is "Sources", which leaves only "zk.osc.kelpat". It is shown without its prefix and
    // extension.
    t_dictionary* extra = ouc(owner("browsezelk", ns), 2);
    EXPECT_EQ(shown(query("browsezelk", ns, "", extra)), std::vector<std::string>{"osc"});
    object_free(extra);
    // Files of this category need no prefix: "glow.kelpat" only loses its extension.
    EXPECT_EQ(shown(query("browseglowen", ns, "")), std::vector<std::string>{"glow"});
    t_object* p = owner("browser_plugin", ns);
    object_method(model, gensym("basequery"), gensym("browser_plugin"), gensym(ns.c_str()));
    EXPECT_EQ(tab_labels(filtertab(p)), (std::vector<std::string>{"All", "Bob's Effects", "Dynamics"}));
    extra = ouc(p, 1);
    auto pr = query("browser_plugin", ns, "", extra);
    object_free(extra);
    ASSERT_EQ(pr.size(), 1u);
    // The plug-in is shown by its "_name", not by the file name "verb.so".
    EXPECT_EQ(pr[0].displayname, "Verb");
    EXPECT_EQ(pr[0].kind, "audioplugin");
    EXPECT_EQ(dict_text(pr[0].metadata, "category"), "Bob's Effects");
}

// Without a file database the objects category lists the registered box classes whose names
// hold the text in any case, sorted, each of kind "object".
TEST_F(CategoryTest, WithoutADatabaseObjectsAreTheRegisteredBoxClassesHoldingTheText) {
    // The static makes the registration happen once in the process, even if the test body runs
    // again.
    static t_class* k = [] {
        t_class* c = class_new("ownertest_Toggler", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_register(gensym("box"), c);
        t_class* d = class_new("ownertest_atoggle", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_register(gensym("box"), d);
        return c;
    }();
    (void)k;
    std::string ns = fresh_namespace();
    kel::browser::keldb_set_database_for_tests(nullptr);
    // Read as a database pattern, "%" would stand for any run of characters and could match both
    // class names. Taken literally it is in neither of them.
    std::vector<ResultEntry> found = query("browser_objects", ns, "OWNERTEST_%TOGGL");
    EXPECT_TRUE(found.empty()) << "the text is matched as it is, not as a pattern";
    found = query("browser_objects", ns, "ownertest_");
    // The order is by character code, which puts the capital "T" before the small "a".
    EXPECT_EQ(names(found), (std::vector<std::string>{"ownertest_Toggler", "ownertest_atoggle"}));
    for (const ResultEntry& e : found) EXPECT_EQ(e.kind, "object") << e.filename;
    // The case is ignored but the whole text must be there: "ownertest_atoggle" lacks the final
    // "r".
    found = query("browser_objects", ns, "TOGGLER");
    EXPECT_EQ(names(found), std::vector<std::string>{"ownertest_Toggler"});
    kel::browser::keldb_set_database_for_tests(db);
}
