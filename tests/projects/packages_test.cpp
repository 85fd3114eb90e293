// Packages found in temporary roots: names, domains, checks, sub-path lists, the
// search path and the "packages" object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/atomarray.h"
#include "data/dictionary.h"
#include "data/linklist.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_post.h"
#include "projects/kel_packages.h"
#include "tests/support/post_capture.h"
#include "tests/support/xdg_tree.h"

namespace fs = std::filesystem;

namespace {

// Lines sent to the syslog, kept apart from the posts that PostCapture gathers. A message is
// looked for with syslog_has or count_posts depending on which of the two ways it is sent.
std::vector<std::string> g_syslog;
void syslog_sink(const char* text) { g_syslog.emplace_back(text); }

// Each test has its own application folder: <dir>/app/resources/packages is the factory
// root, <dir>/app/packages the application root, $XDG_DATA_HOME/kel/packages the user's.
class PackagesTest : public ::testing::Test {
protected:
    std::string dir, factory, app, user, config;
    keltest::PostCapture posts;
    t_syslog_sink old_sink = nullptr;

    static void SetUpTestSuite() {
        // Initialized once per process, so the libraries are not set up again if the suite is
        // repeated. The string itself is not used afterwards.
        static std::string root = [] {
            std::string r = keltest::xdg_tree("packages-test");
            obex_init();
            path_init();
            fileformat_init();
            return r;
        }();
    }
    // Leaves the package roots empty and does not build the package list. A test first lays out
    // its folders and preferences, then calls packages_path_build, then asks questions. Folders
    // added after that call would need another build to be seen.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::string(std::getenv("HOME")) + "/t/" + info->name();
        fs::remove_all(dir);
        app = dir + "/app/packages";
        factory = dir + "/app/resources/packages";
        user = std::string(std::getenv("XDG_DATA_HOME")) + "/kel/packages";
        config = std::string(std::getenv("XDG_CONFIG_HOME")) + "/kel";
        fs::remove_all(user);
        fs::remove_all(config);
        fs::create_directories(dir + "/app/resources");
        path_setapppath_posix((dir + "/app").c_str());
        // Runs after the config folder is deleted, so settings from an earlier test are dropped. A
        // test that wants its own kelpackages.json writes it before the build.
        packages_reloadpreferences();
        g_syslog.clear();
        old_sink = kel_set_syslog_sink(syslog_sink);
    }
    // Only the sink is put back. The folders stay on disk, and the next SetUp clears the user and
    // config folders, while dir is separate for each test name.
    void TearDown() override { kel_set_syslog_sink(old_sink); }

    void write(const std::string& file, const std::string& text) {
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file) << text;
    }
    // Makes one package folder under the given root. Without info no package-info.json is written,
    // so the package has nothing but its folder name. The names in subs become empty sub-folders.
    void pkg(const std::string& root, const std::string& folder, const std::string& info = "",
             std::vector<std::string> subs = {}) {
        fs::create_directories(root + "/" + folder);
        if (!info.empty()) write(root + "/" + folder + "/package-info.json", info);
        for (auto& s : subs) fs::create_directories(root + "/" + folder + "/" + s);
    }
    // The record belongs to the clone of the whole list, so it is cloned once more before that
    // list is freed. The result is null for an unknown package, and otherwise the caller must free
    // it.
    t_dictionary* record(const char* name) {
        t_dictionary* all = packages_cloneinfo(0);
        t_object* r = nullptr;
        dictionary_getdictionary(all, gensym(name), &r);
        t_dictionary* copy = r ? dictionary_clone((t_dictionary*)r) : nullptr;
        object_free(all);
        return copy;
    }
    // -99 stands for "no such number", as for "vol" of a base package that has no folder. A real 0
    // can thus be told from a missing key.
    t_atom_long num(t_dictionary* r, const char* key) {
        t_atom_long v = -99;
        dictionary_getlong(r, gensym(key), &v);
        return v;
    }
    // A missing key and an empty text both come back as "". Use dictionary_hasentry where that
    // difference matters.
    std::string text(t_dictionary* r, const char* key) {
        t_symbol* s = nullptr;
        return dictionary_getsym(r, gensym(key), &s) == 0 ? s->s_name : "";
    }
    // The names are copied into strings before the keys are freed, and the keys are freed before
    // the dictionary they came from.
    std::vector<std::string> keys() {
        t_dictionary* all = packages_cloneinfo(0);
        long n = 0;
        t_symbol** k = nullptr;
        dictionary_getkeys_ordered(all, &n, &k);
        std::vector<std::string> out;
        for (long i = 0; i < n; ++i) out.push_back(k[i]->s_name);
        dictionary_freekeys(all, n, k);
        object_free(all);
        return out;
    }
    // Keeps the order of the list, since order is part of what the tests check. The lead is 0 for
    // packages alone, 1 to put the application's own resources folder first, or the path id of a
    // folder that should move to the front.
    std::vector<std::string> subpaths(const char* name, long lead) {
        t_linklist* l = packages_createsubpathlist(name, lead);
        std::vector<std::string> out;
        for (long i = 0; i < (long)linklist_getsize(l); ++i) {
            char p[MAX_PATH_CHARS];
            // The list stores short path ids in its pointer slots, not pointers to objects. The
            // cast goes through intptr_t to get the number back.
            path_toposix((short)(intptr_t)linklist_getindex(l, i), p);
            // Resolves links so that two spellings of one folder compare equal. It throws if the
            // folder does not exist, so a stale id in the list fails the test.
            out.push_back(fs::canonical(p).string());
        }
        object_free(l);
        return out;
    }
    std::string canon(const std::string& p) { return fs::canonical(p).string(); }
    bool syslog_has(const std::string& t) {
        return std::any_of(g_syslog.begin(), g_syslog.end(), [&](auto& s) { return s.find(t) != std::string::npos; });
    }
    // Counts posts that contain the text anywhere. Tests compare with an exact 1 where a warning
    // must appear and must not be repeated.
    long count_posts(const std::string& t) {
        auto all = posts.texts();
        return std::count_if(all.begin(), all.end(), [&](auto& s) { return s.find(t) != std::string::npos; });
    }
};

TEST_F(PackagesTest, NamesFromTheInfoFileFoldCaseAndPostOnlyRealDifferences) {
    // "foo" and "Foo" differ only in case, so nothing is logged, while "bar" and "Foo" are really
    // different names. In both rounds the record is called "Foo" and its path keeps the folder's
    // own spelling.
    struct Case { const char* folder; bool message; } cases[] = {{"foo", false}, {"bar", true}};
    for (auto& c : cases) {
        // Both folders claim the name "Foo", so the first must be gone before the second is built.
        fs::remove_all(app);
        pkg(app, c.folder, R"({"name": "Foo"})");
        g_syslog.clear();
        packages_path_build();
        t_dictionary* r = record("Foo");
        ASSERT_NE(r, nullptr) << c.folder;
        EXPECT_EQ(text(r, "name"), "Foo");
        EXPECT_EQ(text(r, "path"), app + "/" + c.folder);
        EXPECT_EQ(syslog_has("is different from folder name"), c.message) << c.folder;
        object_free(r);
    }
}

TEST_F(PackagesTest, BasePackagesAreAlwaysListedFirstWithoutAFolder) {
    pkg(app, "Other");
    packages_path_build();
    auto k = keys();
    // Taking five entries needs at least five keys. The base packages provide them, even when no
    // package folder is found.
    std::vector<std::string> first(k.begin(), k.begin() + 5);
    EXPECT_EQ(first, (std::vector<std::string>{"Kel", "Rux", "Plenko", "Kel for Rovi", "Vorm"}));
    EXPECT_NE(std::find(k.begin(), k.end(), "Other"), k.end());
    t_dictionary* r = record("Kel");
    EXPECT_EQ(num(r, "domain"), 1);
    // With no folder behind it the record has no "vol" at all, and the path lookup gives 0.
    EXPECT_EQ(num(r, "vol"), -99);
    object_free(r);
    EXPECT_EQ(packages_getpackagepath("Kel"), 0);
}

TEST_F(PackagesTest, DomainsOfTheRoots) {
    // The two copies of "Twice" have equal versions, so the version can't decide, and the one in
    // the application root wins over the factory one.
    pkg(factory, "Twice", R"({"version": "1.0.0"})");
    pkg(app, "Twice", R"({"version": "1.0.0"})");
    pkg(user, "Mine");
    pkg(app, "Kel");
    packages_path_build();
    // Both the factory and application roots count as domain 32, so "Twice" has 32 in "domains"
    // though it was found in two places. The user root is 4 and is the one whose package is
    // removable. "Kel" stays in domain 1 even when a folder supplies its path.
    struct Case { const char* name; long domain, domains, removable, q09; std::string path; } cases[] = {
        {"Twice", 32, 32, 0, 1, app + "/Twice"},
        {"Mine", 4, 4, 1, 0, user + "/Mine"},
        {"Kel", 1, 1, 0, 1, app + "/Kel"},
    };
    for (auto& c : cases) {
        t_dictionary* r = record(c.name);
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_EQ(num(r, "domain"), c.domain) << c.name;
        EXPECT_EQ(num(r, "domains"), c.domains) << c.name;
        EXPECT_EQ(num(r, "removable"), c.removable) << c.name;
        EXPECT_EQ(num(r, "q09install"), c.q09) << c.name;
        EXPECT_EQ(text(r, "path"), c.path) << c.name;
        EXPECT_EQ(text(r, "type"), "package");
        object_free(r);
    }
}

TEST_F(PackagesTest, AnOlderUserCopyLeavesTheNewerFactoryCopy) {
    pkg(factory, "Pk", R"({"version": "2.0.0"})");
    pkg(user, "Pk", R"({"version": "1.0.0"})");
    pkg(factory, "Up", R"({"version": "1.0.0"})");
    pkg(user, "Up", R"({"version": "1.5.0"})");
    packages_path_build();
    // The newer copy gives the path: for "Pk" 2.0.0 in the factory root beats 1.0.0, for "Up" the
    // user's 1.5.0 beats 1.0.0. "domains" is a set of bits for the places where copies were found,
    // so both get 32 | 4 = 36, whichever copy wins.
    struct Case { const char* name; std::string path; long domains; } cases[] = {
        {"Pk", factory + "/Pk", 32 | 4}, {"Up", user + "/Up", 32 | 4}};
    for (auto& c : cases) {
        t_dictionary* r = record(c.name);
        EXPECT_EQ(text(r, "path"), c.path) << c.name;
        EXPECT_EQ(num(r, "domains"), c.domains) << c.name;
        object_free(r);
    }
}

TEST_F(PackagesTest, VersionAndPlatformChecks) {
    // A minimum that is too high keeps a package out, but a maximum that is too low only warns.
    // Values that are no version number, such as "", "v99.0.0" and "none", set no limit. The
    // expected results for "os" and "platform" assume that the tests run on 64-bit x64 Linux.
    struct Case { const char* folder; const char* info; bool loads; const char* warning; } cases[] = {
        {"minhigh", R"({"kel_version_min": "99.0.0"})", false, "your version of Kel is outdated. Kel 99.0.0 or higher required."},
        {"minempty", R"({"kel_version_min": ""})", true, nullptr},
        {"minword", R"({"kel_version_min": "v99.0.0"})", true, nullptr},
        {"minlow", R"({"kel_version_min": "0.0.1"})", true, nullptr},
        {"maxlow", R"({"kel_version_max": "0.0.1"})", true, "listed maximum version (Kel 0.0.1). Loading anyway."},
        {"osother", R"({"os": {"macintosh": {}}})", false, "unsupported platform 'linux'"},
        {"oslinux", R"({"os": {"linux": {}}})", true, nullptr},
        {"archarm", R"({"os": {"linux": {"platform": ["arm64"]}}})", false, "64-bit architecture unsupported"},
        {"archx64", R"({"os": {"linux": {"platform": ["arm64", "x64"]}}})", true, nullptr},
        {"osfuture", R"({"os": {"linux": {"min_version": "999.0"}}})", false, "OS version unsupported"},
        {"osnone", R"({"os": {"linux": {"min_version": "none"}}})", true, nullptr},
    };
    for (auto& c : cases) pkg(app, c.folder, c.info);
    packages_path_build();
    auto k = keys();
    for (auto& c : cases) {
        bool found = std::find(k.begin(), k.end(), c.folder) != k.end();
        EXPECT_EQ(found, c.loads) << c.folder;
        if (c.warning) {
            // One post must carry the folder name in quotes. The line below counts the warning
            // text over all packages, so a warning in the table must not match the post of another
            // row.
            EXPECT_EQ(count_posts(std::string("'") + c.folder + "'"), 1) << c.folder;
            EXPECT_EQ(count_posts(c.warning), 1) << c.folder;
        }
    }
}

TEST_F(PackagesTest, SubPathListsFollowTheLeadAndThePackageOrder) {
    // This folder belongs to the application and not to a package, so it shows up with lead 1 and
    // not with lead 0.
    fs::create_directories(dir + "/app/resources/snippets");
    pkg(app, "A", "", {"snippets", "help"});
    pkg(app, "B", "", {"help"});
    pkg(user, "C", "", {"snippets"});
    packages_path_build();
    EXPECT_EQ(subpaths("snippets", 1),
              (std::vector<std::string>{canon(dir + "/app/resources/snippets"), canon(app + "/A/snippets"),
                                        canon(user + "/C/snippets")}));
    EXPECT_EQ(subpaths("snippets", 0), (std::vector<std::string>{canon(app + "/A/snippets"), canon(user + "/C/snippets")}));
    // "." asks for the package folders themselves. The application root's packages come before the
    // user's.
    EXPECT_EQ(subpaths(".", 0), (std::vector<std::string>{canon(app + "/A"), canon(app + "/B"), canon(user + "/C")}));
    // Without a lead A would come before B. Passing the id of B's help folder moves it to the
    // front, and it is not listed a second time in its old place.
    short lead = path_new_fromposix((app + "/B/help").c_str());
    EXPECT_EQ(subpaths("help", lead), (std::vector<std::string>{canon(app + "/B/help"), canon(app + "/A/help")}));
    EXPECT_TRUE(subpaths("missing", 0).empty());
}

TEST_F(PackagesTest, NamesThatLeaveThePackageAreRefused) {
    pkg(app, "Safe", "", {"help"});
    // The name in the info file would point at its neighbour "Safe". It is refused with one post,
    // and the package is listed under its folder name "Escape" instead.
    pkg(app, "Escape", R"({"name": "../Safe"})");
    fs::create_directories(dir + "/outside/media");
    pkg(app, "Linker");
    // The name "media" is harmless here, but the link behind it leads out of the package, so the
    // check has to look at where the folder really is.
    fs::create_directory_symlink(dir + "/outside/media", app + "/Linker/media");
    packages_path_build();
    auto k = keys();
    EXPECT_NE(std::find(k.begin(), k.end(), "Escape"), k.end());
    EXPECT_EQ(count_posts("is not a folder name"), 1);
    EXPECT_TRUE(subpaths("../Safe", 0).empty());
    // "help/.." would end at the package folder itself, still inside the package, and is refused
    // all the same.
    EXPECT_TRUE(subpaths("help/..", 0).empty());
    EXPECT_TRUE(subpaths("media", 0).empty());
    // At least one, since the same link may be reported by the build and again by the query.
    EXPECT_GE(count_posts("leads outside its package"), 1);
}

TEST_F(PackagesTest, AFolderWithALinkOutOfItsPackageStaysOffTheSearchPath) {
    fs::create_directories(dir + "/outside/secret");
    pkg(app, "Deep", "", {"help/inner", "media/inner"});
    // The link sits two levels below the package folder. It keeps the whole "help" folder off the
    // search path, not just the link, whereas the link in "media" that ends inside the package
    // does no harm.
    fs::create_directory_symlink(dir + "/outside", app + "/Deep/help/inner/away");
    fs::create_directory_symlink(app + "/Deep/media/inner", app + "/Deep/media/again");   // stays inside
    packages_path_build();
    // Compares path ids. id starts at 0 and path_getnext moves it to the next entry until it
    // returns something other than 0.
    auto on_search = [](const std::string& p) {
        short want = path_new_fromposix(p.c_str());
        short id = 0;
        t_pathlist* search = path_getlist(PATHLIST_SEARCH);
        while (path_getnext(search, &id) == 0)
            if (id == want) return true;
        return false;
    };
    EXPECT_FALSE(on_search(app + "/Deep/help"));
    EXPECT_FALSE(on_search(dir + "/outside/secret"));
    EXPECT_TRUE(on_search(app + "/Deep/media"));
    EXPECT_EQ(count_posts("holds a link that leads outside its package"), 1);
}

TEST_F(PackagesTest, DuplicateFilesWarnOnceAndTheFirstPackageWins) {
    pkg(app, "A", "", {"styles"});
    pkg(app, "B", "", {"styles"});
    write(app + "/A/styles/blue.json", "{}");
    write(app + "/B/styles/blue.json", "{}");
    write(app + "/B/styles/Apple.json", "{}");
    write(app + "/B/styles/green.txt", "x");
    // Filtering for "json" looks at the last extension, so "red.json.bak" is left out along with
    // "green.txt". That leaves "blue" and "Apple", hence the count of 2.
    write(app + "/B/styles/red.json.bak", "x");
    packages_path_build();
    t_linklist* l = nullptr;
    t_dictionary* d = nullptr;
    EXPECT_EQ(packages_getsubpathcontents("styles", "json", 0, &l, &d), 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(linklist_getsize(l), 2);
    long n = 0;
    t_symbol** k = nullptr;
    dictionary_getkeys_ordered(d, &n, &k);
    ASSERT_EQ(n, 2);
    // "Apple" comes first although it exists only in B, the later package, so the keys follow the
    // names and not the package order.
    EXPECT_STREQ(k[0]->s_name, "Apple");
    EXPECT_STREQ(k[1]->s_name, "blue");
    dictionary_freekeys(d, n, k);
    t_atom a;
    dictionary_getatom(d, gensym("blue"), &a);
    // The atom's object slot carries a plain record, which is why it is cast. Its fields are read
    // before the dictionary and the list are freed.
    auto* rec = (t_package_subpathcontent*)a.a_w.w_obj;
    EXPECT_STREQ(rec->filename->s_name, "blue.json");
    EXPECT_EQ(rec->path, path_new_fromposix((app + "/A/styles").c_str()));
    EXPECT_EQ(count_posts("multiple styles files named 'blue', only the first one will be used"), 1);
    object_free(d);
    object_free(l);
}

TEST_F(PackagesTest, ADisabledPackageIsListedButAddsNoFolder) {
    // "On" has an entry without "enable" and still counts as enabled. Its "domain" of 4 is what
    // packages_getactivedomain gives back, although the folder lies in the application root.
    write(config + "/kelpackages.json", R"({"Off": {"enable": 0}, "On": {"domain": 4}})");
    pkg(app, "Off", "", {"help", "externals"});
    pkg(app, "On", "", {"help"});
    packages_path_build();
    t_dictionary* r = record("Off");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(num(r, "enable"), 0);
    object_free(r);
    EXPECT_EQ(packages_getenable(gensym("Off")), 0);
    // A name that is in no preference and no folder counts as enabled, so being enabled does not
    // mean that the package exists.
    EXPECT_EQ(packages_getenable(gensym("Unknown")), 1);
    EXPECT_EQ(packages_getactivedomain(gensym("On")), 4);
    EXPECT_EQ(subpaths("help", 0), (std::vector<std::string>{canon(app + "/On/help")}));
    EXPECT_EQ(subpaths(".", 0), (std::vector<std::string>{canon(app + "/On")}));
    // The enabled package's folder is on the search path, the disabled one's is not.
    short on = path_new_fromposix((app + "/On/help").c_str()), off = path_new_fromposix((app + "/Off/help").c_str());
    bool on_found = false, off_found = false;
    short id = 0;
    t_pathlist* search = path_getlist(PATHLIST_SEARCH);
    // Runs through the whole search path without stopping early, because the absence of the
    // disabled folder can be told only at the end.
    while (path_getnext(search, &id) == 0) {
        on_found |= id == on;
        off_found |= id == off;
    }
    EXPECT_TRUE(on_found);
    EXPECT_FALSE(off_found);
}

TEST_F(PackagesTest, BrokenMetadataIsSaidAndThePackageKeepsItsFolderName) {
    write(config + "/kelpackages.json", "{ not json");
    pkg(app, "Broken", "{ \"name\": ", {"help", "media"});
    // This file is valid JSON, but its name is a number and not a text, so the folder name is used
    // here too.
    pkg(app, "Numbered", R"({"name": 12})");
    packages_path_build();
    auto k = keys();
    EXPECT_NE(std::find(k.begin(), k.end(), "Broken"), k.end());
    EXPECT_NE(std::find(k.begin(), k.end(), "Numbered"), k.end());
    // One post is expected although the package also has two sub-folders that the build has to
    // look at.
    EXPECT_EQ(count_posts("can't read " + app + "/Broken/package-info.json"), 1);
    EXPECT_EQ(count_posts("can't read kelpackages.json"), 1);
}

TEST_F(PackagesTest, LookupsAndSummary) {
    pkg(app, "Versioned", R"({"version": "1.2.3", "extends": "Base"})");
    pkg(app, "Base", R"({"extensible": 1})");
    pkg(app, "Plain", R"({"extends": "Plain2"})");
    packages_path_build();
    EXPECT_EQ(packages_getpackagepath("versioned"), path_new_fromposix((app + "/Versioned").c_str()));
    EXPECT_EQ(packages_getpackagepath("Nope"), 0);
    // Finds the name whatever its case and gives back the spelling of the record. An unknown name
    // gives the empty symbol, not null.
    EXPECT_EQ(packages_verifypackagename(gensym("VERSIONED")), gensym("Versioned"));
    EXPECT_EQ(packages_verifypackagename(gensym("Nope")), gensym(""));
    // "Versioned" extends "Base", which exists and is marked extensible, so it goes by that name.
    // "Plain" extends a package that does not exist and keeps its own.
    EXPECT_EQ(packages_getlogicalname(gensym("Versioned")), gensym("Base"));
    EXPECT_EQ(packages_getlogicalname(gensym("Plain")), gensym("Plain"));
    EXPECT_EQ(packages_getserverpackages(), nullptr);
    EXPECT_EQ(packages_hasupdates(), 0);
    // With 1 the result is a summary that maps a package name straight to its version text, where
    // 0 gives whole records.
    t_dictionary* s = packages_cloneinfo(1);
    t_symbol* v = nullptr;
    EXPECT_EQ(dictionary_getsym(s, gensym("Versioned"), &v), 0);
    EXPECT_EQ(v, gensym("1.2.3"));
    EXPECT_FALSE(dictionary_hasentry(s, gensym("Plain")));   // factory, not removable, no version
    EXPECT_FALSE(dictionary_hasentry(s, gensym("Kel")));
    object_free(s);
}

TEST_F(PackagesTest, ThePackagesObjectAnswersFullFolderNames) {
    pkg(app, "A", "", {"help"});
    packages_path_build();
    t_object* x = (t_object*)gensym("##packages##")->s_thing;
    ASSERT_NE(x, nullptr);
    t_atom args[2], rv;
    atom_setsym(args, gensym("help"));
    atom_setlong(args + 1, 0);
    // Set beforehand so that a call which leaves the result alone can be seen, as in the last
    // check of this test.
    rv.a_type = A_NOTHING;
    EXPECT_EQ(object_method_typed(x, gensym("getsubpaths"), 2, args, &rv), 0);
    ASSERT_EQ(rv.a_type, A_OBJ);
    long ac = 0;
    t_atom* av = nullptr;
    atomarray_getatoms((t_atomarray*)rv.a_w.w_obj, &ac, &av);
    ASSERT_EQ(ac, 1);
    char expect[MAX_PATH_CHARS];
    // An empty file name gives the full name of the folder itself, in the same form as the
    // object's answer.
    path_topathname(path_new_fromposix((app + "/A/help").c_str()), "", expect);
    EXPECT_STREQ(atom_getsym(av)->s_name, expect);
    // The array in the result belongs to the caller and must be freed here, after the last use of
    // av.
    object_free(rv.a_w.w_obj);
    // A number where the folder name belongs is an error, -1. A name that no package has is not:
    // the call returns 0 and sets no result. The lead may be left out.
    atom_setlong(args, 3);
    EXPECT_EQ(object_method_typed(x, gensym("getsubpaths"), 1, args, &rv), -1);
    atom_setsym(args, gensym("none"));
    rv.a_type = A_NOTHING;
    EXPECT_EQ(object_method_typed(x, gensym("getsubpaths"), 1, args, &rv), 0);
    EXPECT_EQ(rv.a_type, A_NOTHING);
}

} // namespace

namespace {

TEST_F(PackagesTest, ATranslationsPackagesStandInForTheirOriginals) {
    std::string tr = dir + "/fr";
    pkg(tr + "/packages", "Foo", R"({"displayname": "Fou"})");
    pkg(tr + "/packages", "OnlyHere");
    std::string other = dir + "/de";
    pkg(other + "/packages", "Foo", R"({"displayname": "Fuh"})");
    // The original of the translated "Foo". The record takes its text and path from the
    // translation but its domain, 32, from here. "OnlyHere" has no original, so its domain is 0.
    pkg(app, "Foo", R"({"displayname": "Foo"})", {"help"});
    // SetUp does not take the translation back. The test after this one uses neither "Foo" nor
    // "OnlyHere", and new tests placed below should avoid those names too.
    packages_settranslation(gensym("fr"), path_new_fromposix(tr.c_str()));
    packages_settranslation(gensym("de"), path_new_fromposix(other.c_str()));   // only the first call counts
    packages_path_build();
    struct Case { const char* name; const char* display; std::string path; long domain; } cases[] = {
        {"Foo", "Fou", tr + "/packages/Foo", 32},
        {"OnlyHere", "", tr + "/packages/OnlyHere", 0},
    };
    for (auto& c : cases) {
        t_dictionary* r = record(c.name);
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_EQ(text(r, "displayname"), c.display) << c.name;
        EXPECT_EQ(text(r, "path"), c.path) << c.name;
        EXPECT_EQ(num(r, "domain"), c.domain) << c.name;
        object_free(r);
    }
}

} // namespace

// The package page reads these four from the record just as the package's file gives them,
// whatever their shape: a text, a list of files, a nested dictionary.
TEST_F(PackagesTest, ThePagesKeysAreKeptInTheRecordAsGiven) {
    pkg(app, "Paged",
        R"({"displayname": "Paged Tools", "website": "https://example.invalid/paged", "homepatcher": "Paged Home.kelpat",)"
        R"( "filelist": ["a.kelpat", "help/b.kelhelp"], "version": "2.0.0"})");
    pkg(app, "Bare", R"({"version": "1.0.0"})");
    // Gives two of the keys an unusual shape, a dictionary and a number, to show that they are not
    // turned into lists or texts on the way into the record.
    pkg(app, "Odd", R"({"filelist": {"patchers": ["c.kelpat"]}, "homepatcher": 7})");
    packages_path_build();
    struct Case {
        const char* package;
        const char* displayname;
        const char* website;
        const char* homepatcher;
        long files;   // -1: no "filelist" entry
    } cases[] = {
        {"Paged", "Paged Tools", "https://example.invalid/paged", "Paged Home.kelpat", 2},
        {"Bare", "", "", "", -1},
    };
    for (const Case& c : cases) {
        t_dictionary* r = record(c.package);
        ASSERT_NE(r, nullptr) << c.package;
        EXPECT_EQ(text(r, "displayname"), c.displayname) << c.package;
        EXPECT_EQ(text(r, "website"), c.website) << c.package;
        EXPECT_EQ(text(r, "homepatcher"), c.homepatcher) << c.package;
        long ac = -1;
        t_atom* av = nullptr;
        // The key is looked up only if it is there, so ac keeps its -1 for a missing list, which
        // differs from an empty one.
        if (dictionary_hasentry(r, gensym("filelist"))) dictionary_getatoms(r, gensym("filelist"), &ac, &av);
        EXPECT_EQ(ac, c.files) << c.package;
        if (c.files == 2) {
            EXPECT_EQ(atom_getsym(av), gensym("a.kelpat"));
            EXPECT_EQ(atom_getsym(av + 1), gensym("help/b.kelhelp"));
        }
        EXPECT_EQ(text(r, "type"), "package") << "the record's own keys sit beside them";
        object_free(r);
    }
    t_dictionary* odd = record("Odd");
    ASSERT_NE(odd, nullptr);
    t_object* files = nullptr;
    EXPECT_EQ(dictionary_getdictionary(odd, gensym("filelist"), &files), KEL_ERR_NONE) << "a dictionary stays one";
    EXPECT_EQ(num(odd, "homepatcher"), 7) << "a number stays a number";
    object_free(odd);
}
