// The object catalogue read from the interfaces folder and a package, its category
// index and filter; the finder; the object-search results source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "browser/kel_objdata.h"
#include "data/dictionary.h"
#include "data/hashtab.h"
#include "data/linklist.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_post.h"
#include "projects/kel_packages.h"
#include "tests/support/post_capture.h"
#include "tests/support/xdg_tree.h"

namespace fs = std::filesystem;

namespace {

// Filled by the sink while SetUp runs objdata_init, so a test body can count the lines that
// loading wrote.
std::vector<std::string> g_syslog;
void syslog_sink(const char* text) { g_syslog.emplace_back(text); }

// Each entry exercises one rule of the category reader: a marker in the middle of the list, an
// empty string and a number among the names, a palette with its own category list, and names whose
// order depends on letter case.
const char* kMain = R"({
  "metro": {"digest": "main metro", "category": ["Timing", "Basic"]},
  "cycle": {"digest": "osc", "category": ["Audio", "basic tools"]},
  "split": {"digest": "s", "category": ["A", "Unlisted", "B"]},
  "secret": {"digest": "p", "category": ["Plenko Unlisted", "C"]},
  "blank": {"digest": "b", "category": ["", 3, "Timing"]},
  "Button": {"digest": "ui", "category": ["UI"], "palette": {"category": ["Basic"], "action": "btn", "pic": "b.svg"}},
  "apple": {"digest": "a", "category": ["Basic"]}
})";
// "metro" repeats a class of kMain with a different digest, so a test can tell which file supplied
// the entry.
const char* kPackage = R"({
  "metro": {"digest": "package metro", "category": ["Timing"]},
  "pkgobj": {"digest": "from a package", "category": ["Timing"]}
})";

class ObjdataTest : public ::testing::Test {
protected:
    std::string dir;
    keltest::PostCapture posts;
    t_syslog_sink old_sink = nullptr;

    void SetUp() override {
        // A function-local static is initialised once per process, so the subsystems start before
        // the first test and are not started again for later ones.
        static bool started = [] {
            keltest::xdg_tree("objdata-test");
            obex_init();
            path_init();
            fileformat_init();
            return true;
        }();
        (void)started;
        // The folder carries the test's name and is emptied first, so neither another test nor an
        // earlier run can leave files for the catalogue to pick up.
        dir = std::string(std::getenv("HOME")) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        write(dir + "/app/resources/interfaces/obj-qlookup.json", kMain);
        write(dir + "/app/packages/Pkg/interfaces/obj-qlookup.json", kPackage);
        write(dir + "/app/packages/Bad/interfaces/more-obj-qlookup.json", "{ broken");
        // The order matters: the files exist before the application path is set, the package path
        // is built from that, and objdata_init comes last because it reads through both.
        path_setapppath_posix((dir + "/app").c_str());
        packages_path_build();
        // Clearing before the sink goes in leaves just the lines of this test's own load.
        g_syslog.clear();
        old_sink = kel_set_syslog_sink(syslog_sink);
        ASSERT_EQ(objdata_init(), 0);
    }
    // GoogleTest runs this even when the assertion in SetUp fails, so the previous sink always
    // comes back.
    void TearDown() override { kel_set_syslog_sink(old_sink); }
    // The stream is a temporary, closed at the end of its statement, so the text is written out
    // before anything reads the file.
    void write(const std::string& file, const std::string& text) {
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file) << text;
    }
    // Returns null when the lookup finds nothing, because e then keeps its starting value. The
    // catalogue keeps the entry, so callers don't free it.
    t_dictionary* entry(const char* name) {
        t_object* e = nullptr;
        dictionary_getdictionary(objdata_getcatalogue(), gensym(name), &e);
        return (t_dictionary*)e;
    }
    // A null list gives an empty vector, and an entry without a name shows up as "?" instead of
    // crashing the test.
    std::vector<std::string> names(t_linklist* l) {
        std::vector<std::string> out;
        for (long i = 0; l && i < (long)linklist_getsize(l); ++i) {
            t_symbol* n = nullptr;
            dictionary_getsym((t_dictionary*)linklist_getindex(l, i), gensym("name"), &n);
            out.push_back(n ? n->s_name : "?");
        }
        return out;
    }
    // The returned list belongs to the caller and is freed here, after the names have been copied
    // out. The entries in it stay in the catalogue.
    std::vector<std::string> category(const char* c) {
        t_linklist* l = objdata_getcategoryentries(gensym(c));
        auto out = names(l);
        if (l) object_free(l);
        return out;
    }
};

TEST_F(ObjdataTest, TheMainFileWinsAndPackagesAddNewClasses) {
    t_symbol* digest = nullptr;
    dictionary_getsym(entry("metro"), gensym("digest"), &digest);
    // Symbols are compared by pointer, which works because gensym returns the same symbol for
    // equal text.
    EXPECT_EQ(digest, gensym("main metro"));
    EXPECT_NE(entry("pkgobj"), nullptr);
    // Both files put "metro" under Timing, yet it is listed once.
    EXPECT_EQ(category("Timing"), (std::vector<std::string>{"blank", "metro", "pkgobj"}));
    EXPECT_EQ(posts.texts().size(), 1u);
    EXPECT_TRUE(posts.contains("objdata_init: error reading dictionary more-obj-qlookup.json"));
}

TEST_F(ObjdataTest, CategoriesAndFlagsOfEntries) {
    long n = 0;
    t_symbol** cats = nullptr;
    objdata_getcategories(&n, &cats);
    std::vector<std::string> got;
    for (long i = 0; i < n; ++i) got.push_back(cats[i]->s_name);
    sysmem_freeptr(cats);
    // The order ignores case: by byte value "basic tools" would come after "Timing". "C" is
    // missing because it follows a marker in "secret", and "UI" because Button's palette list
    // replaces its own.
    EXPECT_EQ(got, (std::vector<std::string>{"A", "Audio", "Basic", "basic tools", "Timing"}));
    // The in list holds categories the entry must belong to, the out list ones it must not. For
    // "split", A stands before "Unlisted" and counts, while B stands after it and doesn't.
    struct Case { const char* name; long flags; std::vector<std::string> in, out; } cases[] = {
        {"split", 0, {"A"}, {"B"}},
        {"secret", 16, {}, {"C"}},
        {"cycle", 8, {"Audio", "basic tools"}, {}},
        {"Button", 1, {"Basic"}, {"UI"}},
        {"blank", 0, {"Timing"}, {}},
    };
    for (auto& c : cases) {
        // Starting at -1 makes a missing flags key fail, even where 0 is expected.
        t_atom_long flags = -1;
        dictionary_getlong(entry(c.name), gensym("flags"), &flags);
        EXPECT_EQ(flags, c.flags) << c.name;
        for (auto& cat : c.in) EXPECT_TRUE(objdata_ismemberofcategory(gensym(c.name), gensym(cat.c_str()))) << c.name << cat;
        for (auto& cat : c.out) EXPECT_FALSE(objdata_ismemberofcategory(gensym(c.name), gensym(cat.c_str()))) << c.name << cat;
    }
    EXPECT_EQ(category("Basic"), (std::vector<std::string>{"apple", "Button", "metro"}));
    t_symbol* caption = nullptr;
    dictionary_getsym(entry("Button"), gensym("palette_caption"), &caption);
    // Button's palette has no caption, so the class name serves as one, while the action comes
    // straight from the palette.
    EXPECT_EQ(caption, gensym("Button"));
    t_symbol* action = nullptr;
    dictionary_getsym(entry("Button"), gensym("palette_action"), &action);
    EXPECT_EQ(action, gensym("btn"));
    // One line for the empty string and one for the number 3; the valid "Timing" after them is
    // still taken.
    EXPECT_EQ(std::count_if(g_syslog.begin(), g_syslog.end(), [](auto& s) { return s == "blank has an empty category\n"; }), 2);
    // The function is also published on the symbol of its own name, where code can find it without
    // linking to it.
    EXPECT_EQ(gensym("objdata_ismemberofcategory")->s_thing, (void*)&objdata_ismemberofcategory);
}

// Records each entry before deciding, so refused entries are in the vector too. A zero result
// drops the entry.
long accept_timing_or_sources(void* data, t_symbol* name, t_symbol* digest, long flags, t_symbol* kind) {
    auto* seen = static_cast<std::vector<std::string>*>(data);
    seen->push_back(std::string(name->s_name) + "/" + kind->s_name);
    return name != gensym("split") && name != gensym("hidden");
}

TEST_F(ObjdataTest, FilteringGroupsByCategoryAndSortsBasicFirst) {
    std::vector<std::string> seen;
    t_hashtab* r = objdata_performfilter(accept_timing_or_sources, &seen, 0, 0, nullptr);
    ASSERT_NE(r, nullptr);
    // Seven classes from the main file plus "pkgobj"; the package's second "metro" is not offered.
    EXPECT_EQ(seen.size(), 8u);
    long n = 0;
    t_symbol** keys = nullptr;
    hashtab_getkeys(r, &n, &keys);
    std::vector<t_symbol*> cats(keys, keys + n);
    sysmem_freeptr(keys);
    // The table's key order is not relied on. This comparison puts "Basic" first and the rest in
    // byte order, so "basic tools" comes last, unlike in objdata_getcategories. "C" does appear
    // here, through "secret".
    std::sort(cats.begin(), cats.end(), [](t_symbol* a, t_symbol* b) { return objdata_categoryname_sort(a, b) < 0; });
    std::vector<std::string> order;
    for (t_symbol* c : cats) order.push_back(c->s_name);
    // "split" is refused; palette categories stand for an entry's own; "Unlisted" is never a category.
    EXPECT_EQ(order, (std::vector<std::string>{"Basic", "Audio", "C", "Plenko Unlisted", "Timing", "basic tools"}));
    // Each category maps to a dictionary whose "entries" value is the list of accepted entries.
    t_object* rec = nullptr;
    hashtab_lookup(r, gensym("Basic"), &rec);
    t_object* list = nullptr;
    dictionary_getobject((t_dictionary*)rec, gensym("entries"), &list);
    EXPECT_EQ(names((t_linklist*)list), (std::vector<std::string>{"apple", "Button", "metro"}));
    object_free(r);
    EXPECT_NE(entry("apple"), nullptr);   // the result did not own the entries
}

// An unknown class or an unknown category changes nothing: "Nowhere" is not created, although
// "apple" exists. For Button the call updates the category index and also the palette's own list,
// which grows from Basic to Basic, Timing.
TEST_F(ObjdataTest, AddingToCategoriesAndBadges) {
    objdata_addobjecttocategory(gensym("Button"), gensym("Timing"));
    objdata_addobjecttocategory(gensym("nosuch"), gensym("Timing"));
    objdata_addobjecttocategory(gensym("apple"), gensym("Nowhere"));
    EXPECT_EQ(category("Timing"), (std::vector<std::string>{"blank", "Button", "metro", "pkgobj"}));
    EXPECT_EQ(category("Nowhere"), std::vector<std::string>{});
    t_object* palette = nullptr;
    dictionary_getdictionary(entry("Button"), gensym("palette"), &palette);
    long ac = 0;
    t_atom* av = nullptr;
    dictionary_getatoms_ext((t_dictionary*)palette, gensym("category"), 1, &ac, &av);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getsym(av + 1), gensym("Timing"));
    EXPECT_EQ(objdata_getcategorybadge(gensym("Timing")), nullptr);
    objdata_setcategorybadge(gensym("Timing"), gensym("new"));
    EXPECT_EQ(objdata_getcategorybadge(gensym("Timing")), gensym("new"));
}

TEST(Finder, ClassesByCategoryInOrder) {
    // The repeated math/plus pair must be stored once. The exact lists below also need a finder
    // that holds no classes from elsewhere in the process.
    struct Add { const char* category; const char* classname; } adds[] = {
        {"math", "plus"}, {"Audio", "osc"}, {"math", "Abs"}, {"math", "plus"}, {"b", "z"}};
    for (auto& a : adds) finder_symaddclass(gensym(a.category), gensym(a.classname));
    // This call registers nothing, as the empty answer for "ignored" shows further down.
    finder_addclass("ignored", "nothing");
    auto read = [](long n, t_symbol** s) {
        std::vector<std::string> v;
        for (long i = 0; i < n; ++i) v.push_back(s[i]->s_name);
        if (s) sysmem_freeptr(s);
        return v;
    };
    long n = 0;
    t_symbol** s = nullptr;
    finder_getcategories(&n, &s);
    EXPECT_EQ(read(n, s), (std::vector<std::string>{"Audio", "b", "math"}));
    finder_getclasses(gensym("math"), &n, &s);
    EXPECT_EQ(read(n, s), (std::vector<std::string>{"Abs", "plus"}));
    // Before this call n is 2 and s points to an array that read has freed, so the call must
    // overwrite both even when it finds nothing.
    finder_getclasses(gensym("ignored"), &n, &s);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s, nullptr);
    keltest::PostCapture posts;
    finder_test();
    EXPECT_EQ(posts.texts(), (std::vector<std::string>{"cat: Audio", " osc", "cat: b", " z", "cat: math", " Abs", " plus"}));
}

TEST(ObjectSearch, PlaceholderRowsCarryTheSearchText) {
    obex_init();
    objectsearch_initclass();
    t_object* x = (t_object*)object_new(gensym("nobox"), gensym("objectsearch"), nullptr, nullptr);
    ASSERT_NE(x, nullptr);
    // The search text arrives as a notification, and must be sent before the rows are read because
    // each row's text ends with it.
    object_method(x, gensym("notify"), gensym("x"), gensym("searchtext"), nullptr, gensym("met"));
    long count = 0;
    EXPECT_EQ((long)(intptr_t)object_method(x, gensym("results_count"), &count), 3);
    EXPECT_EQ(count, 3) << "the list reads the count through its pointer";
    EXPECT_EQ((long)(intptr_t)object_method(x, gensym("results_getrowheight")), 22);
    std::vector<std::string> rows;
    // Row 5 lies past the count of 3 and is still answered. It is not wrapped round: 5 modulo 4
    // would repeat row 1 and break the check for four distinct texts.
    for (long row : {0L, 1L, 2L, 5L}) {
        // As the results list asks: row, selected flag, text, file name, info, must-free.
        const char *t = nullptr, *t2 = nullptr, *t3 = nullptr;
        // Starts at 1 so that a 0 afterwards proves the call wrote it, meaning the caller must not
        // free the text.
        char mustfree = 1;
        object_method(x, gensym("results_getitem"), (void*)(intptr_t)row, (void*)1, &t, &t2, &t3, &mustfree);
        ASSERT_NE(t, nullptr);
        rows.push_back(t);
        EXPECT_STREQ(t2, "");
        EXPECT_STREQ(t3, "");
        EXPECT_EQ(mustfree, 0);
    }
    EXPECT_EQ(rows.size(), 4u);
    EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()).size(), 4u);
    for (auto& r : rows) EXPECT_EQ(r.substr(r.size() - 4), "_met") << r;
    EXPECT_EQ(rows[3], std::string("result_met")) << "row 5 takes the fourth word";
    object_free(x);
}

// Each object search is entered under its list view: the latest for a view is found, and
// freeing one takes out only its own entry.
TEST(ObjectSearch, InstancesAreFoundByTheirView) {
    obex_init();
    objectsearch_initclass();
    // The two views are merely distinct objects to serve as keys. They are created with a null
    // view themselves, and looking up null still finds nothing.
    t_object* viewA = (t_object*)object_new(gensym("nobox"), gensym("objectsearch"), nullptr, nullptr);
    t_object* viewB = (t_object*)object_new(gensym("nobox"), gensym("objectsearch"), nullptr, nullptr);
    auto make = [](t_object* view) { return (t_object*)object_new(gensym("nobox"), gensym("objectsearch"), nullptr, view); };
    EXPECT_EQ(objectsearch_findforview(viewA), nullptr);
    EXPECT_EQ(objectsearch_findforview(nullptr), nullptr);
    t_object* a1 = make(viewA);
    t_object* b1 = make(viewB);
    EXPECT_EQ(objectsearch_findforview(viewA), a1);
    EXPECT_EQ(objectsearch_findforview(viewB), b1);
    t_object* a2 = make(viewA);
    EXPECT_EQ(objectsearch_findforview(viewA), a2);
    object_free(a1);   // no longer the entry: the newer one stays
    EXPECT_EQ(objectsearch_findforview(viewA), a2);
    // With a1 already gone, freeing the current entry leaves the view with none, and viewB's entry
    // is untouched.
    object_free(a2);
    EXPECT_EQ(objectsearch_findforview(viewA), nullptr);
    EXPECT_EQ(objectsearch_findforview(viewB), b1);
    object_free(b1);
    EXPECT_EQ(objectsearch_findforview(viewB), nullptr);
    // The views go last, after the searches that were entered under them.
    object_free(viewA);
    object_free(viewB);
}

} // namespace
