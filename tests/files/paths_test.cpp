#include <algorithm>
// Path table, lists, default path and preference slots.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files_fixture.h"
#include "files/files_internal.h"
#include "files/kel_files_hooks.h"
#include "tests/support/post_capture.h"

using keltest::FilesTest;

namespace {

std::vector<short> list_ids(t_pathlist* l) {
    std::vector<short> ids;
    short id = 0;
    while (path_getnext(l, &id) == 0) ids.push_back(id);
    return ids;
}

std::string name_of(short id) {
    char buf[MAX_PATH_CHARS];
    return path_toposix(id, buf) == 0 ? std::string(buf) : std::string();
}

class Paths : public FilesTest {};

TEST_F(Paths, DefaultPathResolvesZeroToTheFirstDefaultFolder) {
    t_pathlist* def = path_getlist(4);
    path_freelist(def);
    EXPECT_EQ(path_indexlookup(0), nullptr);
    short a = id("");
    path_setdefault(a, 0);
    ASSERT_NE(path_indexlookup(0), nullptr);
    EXPECT_EQ(path_indexlookup(0)->id, a);
    EXPECT_EQ(path_getdefault(), a);
    // Ids without bit 15 are not folder ids.
    path_setdefault(5, 0);
    EXPECT_EQ(path_getdefault(), a);
}

TEST_F(Paths, SetDefaultIsIgnoredWhileAProjectIsCurrentOrDuringStartup) {
    short a = id("");
    short b = path_new_fromposix(mkdir("b").c_str());
    path_setdefault(a, 0);
    struct Case { long project, startup; short expect; } cases[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const auto& c : cases) {
        static long project, startup;
        project = c.project;
        startup = c.startup;
        path_sethooks([] { return project; }, [] { return startup; });
        path_setdefault(a, 0);
        path_setdefault(b, 0);
        EXPECT_EQ(path_getdefault(), c.expect ? b : a) << c.project << c.startup;
    }
    path_sethooks(nullptr, nullptr);
}

TEST_F(Paths, SameFolderTwiceGivesTheSameIdAndAMovedFolderKeepsIt) {
    std::string p = mkdir("x");
    short first = path_new_fromposix(p.c_str());
    ASSERT_LT(first, 0);
    EXPECT_EQ(path_new_fromposix((dir + "/./x").c_str()), first);
    EXPECT_EQ(path_new_fromposix((p + "/").c_str()), first);
    std::string moved = dir + "/y";
    ASSERT_EQ(rename(p.c_str(), moved.c_str()), 0);
    EXPECT_EQ(path_new_fromposix(moved.c_str()), first);
    EXPECT_EQ(name_of(first), moved);
    EXPECT_EQ(path_new_fromposix(p.c_str()), 0) << "the old name names no folder";
}

// A name below a folder the table holds is taken as real without resolving every part,
// so its last part is what can differ: a link there still names its target, and a file,
// nothing or a dangling link names no folder.
TEST_F(Paths, NamesBelowAKnownFolderAreTheirRealNames) {
    std::string base = mkdir("known");
    mkdir("known/real");
    mkdir("outside");
    ASSERT_EQ(symlink("real", (base + "/rel").c_str()), 0);
    ASSERT_EQ(symlink((dir + "/outside").c_str(), (base + "/abs").c_str()), 0);
    ASSERT_EQ(symlink((dir + "/gone").c_str(), (base + "/dangling").c_str()), 0);
    FILE* f = fopen((base + "/file").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    ASSERT_LT(path_new_fromposix(base.c_str()), 0);
    struct Case { const char* name; const char* real; } cases[] = {
        {"real", "known/real"}, {"rel", "known/real"}, {"abs", "outside"},
        {"dangling", nullptr}, {"file", nullptr}, {"none", nullptr},
    };
    for (const Case& c : cases) {
        short id = path_new_fromposix((base + "/" + c.name).c_str());
        if (!c.real) {
            EXPECT_EQ(id, 0) << c.name;
            continue;
        }
        EXPECT_EQ(name_of(id), dir + "/" + c.real) << c.name;
        EXPECT_EQ(id, path_new_fromposix((dir + "/" + c.real).c_str())) << c.name;
    }
}

TEST_F(Paths, TableGrowsBy512AndKeepsIssuedIds) {
    std::string firstdir = mkdir("g0");
    short first = path_new_fromposix(firstdir.c_str());
    ASSERT_LT(first, 0);
    long start = path_tablesize();
    short last = 0;
    for (int i = 1; path_tablesize() == start && i < 40000; ++i) {
        last = path_new_fromposix(mkdir("g" + std::to_string(i)).c_str());
        ASSERT_LT(last, 0);
    }
    EXPECT_EQ(path_tablesize(), start + 512);
    EXPECT_EQ(-long(last), start) << "the first id of the grown part";
    EXPECT_EQ(name_of(first), firstdir);
    EXPECT_EQ(path_new_fromposix(firstdir.c_str()), first);
}

TEST_F(Paths, TheApplicationFolderHoldsTheFirstSlot) {
    EXPECT_EQ(path_getapppath(), -1) << "-1 stands for no folder in several calls";
    EXPECT_NE(id(""), -1);
}

TEST_F(Paths, LookupOfUnusedIdsGivesNothing) {
    keltest::PostCapture cap;
    struct Case { short id; } cases[] = {{1}, {100}, {short(-32767)}};
    for (const auto& c : cases) EXPECT_EQ(path_indexlookup(c.id), nullptr) << c.id;
    EXPECT_FALSE(cap.contains("path_indexlookup: NULL pointer at 32767")) << "beyond the highest slot used: silent";
}

TEST_F(Paths, RecursiveBuildSkipsDotNamesAndNodeModulesAndScansNothingTwice) {
    mkdir("top/a/deep");
    mkdir("top/.hidden/inner");
    mkdir("top/node_modules/pkg");
    mkdir("top/b");
    t_pathlist* help = path_getlist(PATHLIST_HELP);
    path_freelist(help);
    short top = id("top");
    path_build(help, top, 1);
    std::vector<short> want = {top, id("top/a"), id("top/a/deep"), id("top/b")};
    EXPECT_EQ(list_ids(help), want);
    path_build(help, top, 1);
    path_build(help, id("top/a"), 1);
    EXPECT_EQ(list_ids(help), want) << "no node is added twice";
    path_freelist(help);
}

TEST_F(Paths, RemovingARootKeepsFoldersThatCameUnderAnotherRoot) {
    mkdir("r1/shared");
    mkdir("r1/own");
    t_pathlist* help = path_getlist(PATHLIST_HELP);
    path_freelist(help);
    short shared = id("r1/shared");
    path_build(help, shared, 0);
    short r1 = id("r1");
    path_build(help, r1, 1);
    EXPECT_EQ(path_listcount(help), 3);
    path_removefromlist(help, r1);
    EXPECT_EQ(list_ids(help), std::vector<short>{shared});
    path_freelist(help);
}

TEST_F(Paths, RemoveChildrenFollowsParents) {
    mkdir("p/c1/g1");
    mkdir("p/c2");
    t_pathlist* help = path_getlist(PATHLIST_HELP);
    path_freelist(help);
    short p = id("p");
    path_build(help, p, 1);
    ASSERT_EQ(path_listcount(help), 4);
    path_removechildren(help, p, 0);
    EXPECT_EQ(list_ids(help), (std::vector<short>{p, id("p/c1/g1")}));
    path_remove(help, p, 1);
    EXPECT_EQ(path_listcount(help), 1);
    path_freelist(help);
}

TEST_F(Paths, RecursiveBuildOfTheRootIsRefused) {
    keltest::PostCapture cap;
    t_pathlist* help = path_getlist(PATHLIST_HELP);
    path_freelist(help);
    path_build(help, path_new_fromposix("/"), 1);
    EXPECT_EQ(path_listcount(help), 0);
    EXPECT_TRUE(cap.contains("cannot build search path from root directory"));
}

TEST_F(Paths, NamesParentsAndAncestry) {
    mkdir("n/m");
    short n = id("n"), m = id("n/m");
    char name[MAX_FILENAME_CHARS];
    short parent = 0;
    ASSERT_EQ(path_getname(m, name, &parent), 0);
    EXPECT_STREQ(name, "m");
    EXPECT_EQ(parent, n);
    short sub = 0;
    EXPECT_EQ(path_getpath(n, "m", &sub), 0);
    EXPECT_EQ(sub, m);
    EXPECT_EQ(path_getpath(n, "missing", &sub), -1);
    write("n/file", "x");
    EXPECT_EQ(path_getpath(n, "file", &sub), -1) << "a file is no folder";
    struct Case { short a, b; long in; } cases[] = {{m, n, 1}, {n, n, 1}, {n, m, 0}, {0, n, 0}, {m, 0, 0}};
    for (const auto& c : cases) EXPECT_EQ(path_inpath(c.a, c.b), c.in) << c.a << " in " << c.b;
}

TEST_F(Paths, PreferenceSlots) {
    // Created on first use with 16 empty slots; an index beyond the count reads the last.
    t_symbol* s = nullptr;
    EXPECT_EQ(path_getprefstring(1, 99, &s), 0);
    EXPECT_STREQ(s->s_name, "<none>");
    std::string folder = mkdir("slot");
    path_setprefstring(1, 3, gensym(folder.c_str()), 1, gensym("mine"));
    long n = path_getprefsize(1);
    EXPECT_GE(n, 3);
    long flags = 0;
    t_symbol* label = nullptr;
    path_getprefflags(3, &flags);
    path_getpreflabel(3, &label);
    EXPECT_EQ(flags, 1);
    EXPECT_STREQ(label->s_name, "mine");
    ASSERT_EQ(path_getprefstring(1, 3, &s), 0);
    char back[MAX_PATH_CHARS];
    ASSERT_EQ(path_nameconform(s->s_name, back, PATH_STYLE_NATIVE, PATH_TYPE_PATH), 0);
    EXPECT_EQ(std::string(back), folder);
    // The last slot answers for every index beyond the count.
    path_setprefstring(1, 40, gensym(folder.c_str()), 0, gensym("<none>"));
    EXPECT_EQ(path_getprefsize(1), 40);
    ASSERT_EQ(path_getprefstring(1, 500, &s), 0);
    EXPECT_NE(std::string(s->s_name), "<none>");
    // Index resolution.
    EXPECT_EQ(path_expandsearchnames(2, 0, 0), 2);
    long freeslot = path_expandsearchnames(0, 0, 0);
    EXPECT_EQ(freeslot, 1) << "index 0 asks for the first empty slot";
    EXPECT_GE(path_expandsearchnames(3, 1, 0), 5) << "find-free starts at slot 5";
}

TEST_F(Paths, SetSearchPathBuildsAndStoresTheSlot) {
    mkdir("sp/sub");
    std::string sp = dir + "/sp";
    t_atom av[3];
    atom_setlong(av, 7);
    atom_setsym(av + 1, gensym(sp.c_str()));
    atom_setsym(av + 2, gensym("lbl"));
    t_pathlist* search = path_getlist(PATHLIST_SEARCH);
    struct Case { const char* sel; long subfolder_in; long flags; } cases[] = {
        {"setsearchpath_nonrecursive", 0, 0}, {"setsearchpath", 1, 1}};
    for (const auto& c : cases) {
        path_removefromlist(search, id("sp"));
        EXPECT_EQ(path_setsearchpath(nullptr, gensym(c.sel), 3, av), 0);
        EXPECT_TRUE(path_listcontains(search, id("sp"))) << c.sel;
        EXPECT_EQ(path_listcontains(search, id("sp/sub")), c.subfolder_in) << c.sel;
        long flags = -1;
        path_getprefflags(7, &flags);
        EXPECT_EQ(flags, c.flags) << c.sel;
    }
    path_removefromlist(search, id("sp"));
    EXPECT_FALSE(path_listcontains(search, id("sp/sub")));
}

TEST_F(Paths, ToBufferListsEveryFolderOnItsOwnLine) {
    mkdir("tb/x");
    t_pathlist* help = path_getlist(PATHLIST_HELP);
    path_freelist(help);
    path_build(help, id("tb"), 1);
    t_handle h = path_tobuffer(help);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::string(*h), dir + "/tb\n" + dir + "/tb/x\n");
    EXPECT_EQ(sysmem_handlesize(h), long(std::string(*h).size() + 1));
    sysmem_freehandle(h);
    path_freelist(help);
}

} // namespace

namespace {

TEST_F(Paths, StartupBuildsTheSupportFolderThenTheApplicationFolder) {
    for (const char* d : {"app/resources/help/deep", "app/resources/externals/sub", "app/resources/unibrowser",
                          "app/resources/patchers/.hidden", "app/resources/patchers/node_modules", "app/resources/other",
                          "app/tools", "app/CMakeFiles/kel.dir"})
        mkdir(d);
    path_setapppath_posix((dir + "/app").c_str());
    t_pathlist* search = path_getlist(PATHLIST_SEARCH);
    path_startup();
    std::vector<short> ids = list_ids(search);
    auto pos = [&](const std::string& rel) {
        short want = id(rel);
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == want) return long(i);
        return -1L;
    };
    long support = pos("app/resources");
    ASSERT_GE(support, 0);
    // The support folder, then its known subfolders in their fixed order, each with its own.
    EXPECT_LT(support, pos("app/resources/externals"));
    EXPECT_LT(pos("app/resources/externals"), pos("app/resources/externals/sub"));
    EXPECT_LT(pos("app/resources/externals/sub"), pos("app/resources/patchers"));
    EXPECT_LT(pos("app/resources/patchers"), pos("app/resources/help"));
    EXPECT_LT(pos("app/resources/help"), pos("app/resources/help/deep"));
    EXPECT_EQ(pos("app/resources/unibrowser"), -1) << "skipped while the support folder is built";
    EXPECT_EQ(pos("app/resources/patchers/.hidden"), -1);
    EXPECT_EQ(pos("app/resources/patchers/node_modules"), -1);
    EXPECT_LT(pos("app/resources/help/deep"), pos("app")) << "then the application folder";
    EXPECT_GT(pos("app/tools"), pos("app"));
    EXPECT_EQ(pos("app/CMakeFiles"), -1) << "a build tree's bookkeeping is not searched";
    EXPECT_EQ(pos("app/resources/other"), -1) << "only the known subfolders: the support folder is not scanned again";
    EXPECT_EQ(path_getdefault(), path_getapppath());
    path_removefromlist(search, id("app/resources"));
    path_removefromlist(search, id("app"));
    path_setapppath_posix(nullptr);
}

// Stands in for the application's answer to whether it runs stand-alone.
bool g_single = false;
short single_check() { return g_single ? 1 : 0; }

// A stand-alone application searches its own folder without its subfolders and its
// resources folder with them, which also makes the support list of collective-only lookups.
TEST_F(Paths, AStandAloneApplicationSearchesItsResourcesFolderAndSupportListsIt) {
    for (const char* d : {"solo/resources/bundled/loops", "solo/tools"}) mkdir(d);
    struct Case {
        bool single;
        bool tools_searched, loops_searched, support_has_resources, support_has_loops;
    };
    const Case cases[] = {{false, true, false, false, false}, {true, false, true, true, true}};
    short (*kept)(void) = files_hooks()->standalone;
    files_hooks()->standalone = single_check;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.single);
        g_single = c.single;
        path_setapppath_posix((dir + "/solo").c_str());
        t_pathlist* search = path_getlist(PATHLIST_SEARCH);
        t_pathlist* support = path_getlist(5);
        path_freelist(support);
        path_startup();
        std::vector<short> ids = list_ids(search), sup = list_ids(support);
        auto in = [&](const std::vector<short>& v, const std::string& rel) { return std::find(v.begin(), v.end(), id(rel)) != v.end(); };
        EXPECT_TRUE(in(ids, "solo"));
        EXPECT_EQ(in(ids, "solo/tools"), c.tools_searched);
        EXPECT_EQ(in(ids, "solo/resources/bundled/loops"), c.loops_searched);
        EXPECT_EQ(in(sup, "solo/resources"), c.support_has_resources);
        EXPECT_EQ(in(sup, "solo/resources/bundled/loops"), c.support_has_loops);
        path_freelist(support);
        for (const char* rel : {"solo/resources/bundled/loops", "solo/resources/bundled", "solo/resources", "solo/tools", "solo"})
            path_removefromlist(search, id(rel));
    }
    g_single = false;
    files_hooks()->standalone = kept;
    path_setapppath_posix(nullptr);
}

// Start-up's folders are walked at the search list's first use, once, whichever threads
// ask at the same moment; a folder named while they wait joins after them, and what was
// made in the application folder meanwhile is found by that walk.
TEST_F(Paths, StartupsFoldersAreWalkedOnceAtTheFirstUseInTheirOrder) {
    for (const char* d : {"lazy/resources/patchers", "lazy/tools", "extra/sub"}) mkdir(d);
    path_setapppath_posix((dir + "/lazy").c_str());
    path_startup();
    path_addpath(id("extra"), 1, 0);
    mkdir("lazy/made/later");
    std::vector<std::vector<short>> seen(4);
    std::vector<std::thread> readers;
    for (auto& v : seen) readers.emplace_back([&v] { v = list_ids(path_getlist(PATHLIST_SEARCH)); });
    for (auto& t : readers) t.join();
    for (const auto& v : seen) EXPECT_EQ(v, seen[0]);
    const std::vector<short>& ids = seen[0];
    auto pos = [&](const std::string& rel) {
        auto it = std::find(ids.begin(), ids.end(), id(rel));
        return it == ids.end() ? -1L : long(it - ids.begin());
    };
    EXPECT_LT(pos("lazy/resources"), pos("lazy/resources/patchers"));
    EXPECT_LT(pos("lazy/resources/patchers"), pos("lazy"));
    EXPECT_LT(pos("lazy"), pos("lazy/tools"));
    EXPECT_GE(pos("lazy/made/later"), 0) << "made before the first use";
    EXPECT_LT(pos("lazy/made/later"), pos("extra")) << "the application folder's walk comes first";
    EXPECT_LT(pos("extra"), pos("extra/sub"));
    EXPECT_EQ(std::count(ids.begin(), ids.end(), id("lazy/tools")), 1);
    for (const char* rel : {"extra", "lazy/resources", "lazy"}) path_removefromlist(path_getlist(PATHLIST_SEARCH), id(rel));
    path_setapppath_posix(nullptr);
}

// While start-up's folders wait, a look-up by name that no folder of theirs can answer
// walks nothing; one they can answer walks them and finds the folder as the walk lists it
// (a link under its target's name). After start-up the walk answers, so a folder made
// meanwhile is found.
TEST_F(Paths, StartupsLookUpsByNameFindWhatTheWalkFinds) {
    struct Case {
        const char* name;
        const char* found;   // below the case's folder, or beside it ("-out/..."); nullptr: none
    };
    const Case cases[] = {
        {"wanted", "resources/media/deep/wanted"},   // deep in a support subfolder
        {"alsowanted", "tools/inner/alsowanted"},    // deep in the application folder
        {"linked", "outside/linked"},                // a link's target's name
        {"plug", nullptr},                           // the link's own name is not listed
        {"absent", nullptr},
        {"resources", "resources"},                  // a search folder itself
        {"far", "-out/far"},                         // a link's target beside the application folder
        {"beyond", "-out/far/beyond"},               // below it
    };
    t_pathlist* search = path_getlist(PATHLIST_SEARCH);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An application folder of its own, not listed yet: each look-up is the first.
        std::string base = "c" + std::to_string(++n);
        for (const char* d : {"/resources/media/deep/wanted", "/tools/inner/alsowanted", "/outside/linked", "-out/far/beyond"})
            mkdir(base + d);
        ASSERT_EQ(::symlink((dir + "/" + base + "-out/far").c_str(), (dir + "/" + base + "/tools/faraway").c_str()), 0);
        ASSERT_EQ(::symlink((dir + "/" + base + "/outside/linked").c_str(), (dir + "/" + base + "/tools/plug").c_str()), 0);
        // The application folder meets a support subfolder again through a link.
        ASSERT_EQ(::symlink("../resources/media", (dir + "/" + base + "/tools/back").c_str()), 0);
        path_setapppath_posix((dir + "/" + base).c_str());
        path_startup();
        short found = 0;
        EXPECT_EQ(nameinpath(c.name, &found), c.found ? 0 : -1);
        if (c.found) {
            EXPECT_EQ(found, id(base + (c.found[0] == '-' ? "" : "/") + c.found));
        }
        for (const std::string& rel : {base + "/resources", base}) path_removefromlist(search, id(rel));
    }
    // An application folder not listed yet: its walk is still to come.
    mkdir("second/resources");
    path_setapppath_posix((dir + "/second").c_str());
    path_startup();
    EXPECT_EQ(nameinpath("latecomer", nullptr), -1);
    mkdir("second/tools/latecomer");
    path_searchpath_endprobe();
    short late = 0;
    EXPECT_EQ(nameinpath("latecomer", &late), 0) << "looked up after start-up, so walked";
    EXPECT_EQ(late, id("second/tools/latecomer"));
    for (const char* rel : {"second/resources", "second"}) path_removefromlist(search, id(rel));
    path_setapppath_posix(nullptr);
}

// An installed Kel runs from a "bin" folder full of other programs: only its support
// folder (../share/kel) is searched, not the folder of the program.
TEST_F(Paths, AnInstalledApplicationsBinFolderIsNotSearched) {
    for (const char* d : {"usr/bin/other", "usr/share/kel/patchers"}) mkdir(d);
    path_setapppath_posix((dir + "/usr/bin").c_str());
    t_pathlist* search = path_getlist(PATHLIST_SEARCH);
    path_startup();
    std::vector<short> ids = list_ids(search);
    auto listed = [&](const std::string& rel) { return std::find(ids.begin(), ids.end(), id(rel)) != ids.end(); };
    EXPECT_TRUE(listed("usr/share/kel"));
    EXPECT_TRUE(listed("usr/share/kel/patchers"));
    EXPECT_FALSE(listed("usr/bin"));
    EXPECT_FALSE(listed("usr/bin/other"));
    path_removefromlist(search, id("usr/share/kel"));
    path_setapppath_posix(nullptr);
}

} // namespace

#include <atomic>
#include <thread>

namespace {

TEST_F(Paths, TheTableIsSafeFromManyThreads) {
    write("mt/f.txt", "x");
    short mt = id("mt");
    std::atomic<bool> stop{false};
    std::atomic<long> opened{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t)
        pool.emplace_back([&, t] {
            for (int i = 0; !stop.load(); ++i) {
                t_filehandle* fh = nullptr;
                if (path_opensysfile("f.txt", mt, &fh, PATH_READ_PERM) == 0) {
                    sysfile_close(fh);
                    ++opened;
                }
                // New folders enter the table from every thread.
                if (i % 50 == 0) path_new_fromposix((dir + "/mt").c_str());
            }
        });
    // The folder moves back and forth; each lookup of the new name refreshes the record.
    for (int i = 0; i < 200; ++i) {
        std::string from = dir + (i % 2 ? "/mt2" : "/mt"), to = dir + (i % 2 ? "/mt" : "/mt2");
        ASSERT_EQ(rename(from.c_str(), to.c_str()), 0);
        EXPECT_EQ(path_new_fromposix(to.c_str()), mt);
    }
    stop = true;
    for (auto& th : pool) th.join();
    EXPECT_GT(opened.load(), 0);
}

} // namespace

namespace {

TEST_F(Paths, RecordsAreLookedUpBeforeTheyAreEnteredAndSubfoldersStayInside) {
    mkdir("top/sub");
    write("top/file.txt", "x");
    short top = id("top");
    t_pathobject* rec = path_indexlookup(top);
    ASSERT_NE(rec, nullptr);
    t_pathobject copy = *rec;
    copy.id = 0;
    EXPECT_EQ(pathobject_lookup(&copy), top);
    EXPECT_EQ(copy.id, top);
    ASSERT_NE(pathobject_revlowerhash(&copy), nullptr);
    std::string reversed(copy.name);
    for (auto& c : reversed) c = char(tolower(c));
    EXPECT_EQ(std::string(copy.key->s_name), std::string(reversed.rbegin(), reversed.rend()));

    struct Case { const char* name; long result; } cases[] = {
        {"sub", 0}, {"..", -1}, {".", -1}, {"sub/..", -1}, {"file.txt", -1}, {"missing", -1}, {"", -1},
    };
    for (const auto& c : cases) {
        t_pathobject sub;
        memset(&sub, 0, sizeof sub);
        EXPECT_EQ(pathobject_subfolder(rec, c.name, &sub), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(sub.id, 0) << "a found subfolder is not entered by the lookup";
            EXPECT_EQ(pathobject_lookup(&sub), 0);
            short entered = path_newfrompathobject(&sub);
            EXPECT_NE(entered, 0);
            EXPECT_EQ(pathobject_genpath_dir(&sub), entered);
            short again = 0;
            EXPECT_EQ(path_getpath(top, c.name, &again), 0);
            EXPECT_EQ(again, entered);
        }
    }
}

TEST_F(Paths, AppendingAFolderTwiceHandsBackTheListedNode) {
    t_pathlist* help = path_getlist(PATHLIST_HELP);
    short a = id("");
    path_removefromlist(help, a);
    auto* first = (t_pathlink*)calloc(1, sizeof(t_pathlink));
    first->path = first->root = a;
    auto* second = (t_pathlink*)calloc(1, sizeof(t_pathlink));
    second->path = second->root = a;
    t_pathlink* existing = nullptr;
    EXPECT_EQ(pathlink_append(help, first, &existing), 1);
    EXPECT_EQ(existing, nullptr);
    EXPECT_EQ(pathlink_append(help, second, &existing), 0);
    EXPECT_EQ(existing, first);
    free(second);
    path_removefromlist(help, a);
    EXPECT_FALSE(path_listcontains(help, a));
}

TEST_F(Paths, EachDoEntersOnlySubfoldersTheCallbackTook) {
    mkdir("w/a/deep");
    mkdir("w/b/deep");
    mkdir("w/.hidden");
    mkdir("w/node_modules");
    static std::vector<std::string> seen;
    seen.clear();
    // Takes "a" only: "b" is visited but not entered.
    path_eachdo(id("w"), [](t_pathlist*, t_pathobject* po, long value, short) -> long {
        std::string n(po->name);
        seen.push_back(n.substr(n.rfind('/') + 1));
        EXPECT_EQ(value, 7);
        return seen.back() == "a";
    }, nullptr, 7);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "deep", "b"}));
}

TEST_F(Paths, EachDoSeesFoldersAndLinksToFoldersOnly) {
    // The walk reads entry types from the listing: files, links to files and dangling
    // links must not count as folders, and a link to a folder must.
    mkdir("v/Beta");
    mkdir("v/alpha");
    mkdir("elsewhere/inside");
    write("v/file.txt", "x");
    write("v/Zfile", "x");
    ASSERT_EQ(symlink((dir + "/elsewhere").c_str(), (dir + "/v/linked").c_str()), 0);
    ASSERT_EQ(symlink((dir + "/v/file.txt").c_str(), (dir + "/v/filelink").c_str()), 0);
    ASSERT_EQ(symlink((dir + "/nothing").c_str(), (dir + "/v/dangling").c_str()), 0);
    static std::vector<std::string> seen;
    seen.clear();
    path_eachdo(id("v"), [](t_pathlist*, t_pathobject* po, long, short) -> long {
        std::string n(po->name);
        seen.push_back(n.substr(n.rfind('/') + 1));
        return 1;
    }, nullptr, 0);
    // A linked folder is listed under its real name.
    EXPECT_EQ(seen, (std::vector<std::string>{"alpha", "Beta", "elsewhere", "inside"}));
}

// The program's file is read from the link the system keeps for the running process.
TEST(AppFile, TheLinkOfTheRunningProgramNamesItsFile) {
    struct Case {
        const char* link;
        const char* file;
    } cases[] = {
        {"/opt/kel/bin/kel", "/opt/kel/bin/kel"},
        // Replaced on disk while it runs (an update): still the file it started from.
        {"/opt/kel/bin/kel (deleted)", "/opt/kel/bin/kel"},
        {"/opt/kel (deleted)/kel", "/opt/kel (deleted)/kel"},
        {" (deleted)", ""},
        {"kel", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(kelfiles::app_file_of_link(c.link), c.file) << c.link;
}

// The start-up name gathering resolves its folders' names itself, asking a folder already
// found plain only once: every name gets the system resolver's answer, the first time and
// from what was kept, and a cleared resolver sees a folder that became a link.
TEST_F(Paths, RealNamesAnswerAsTheSystemResolverDoes) {
    std::string base = mkdir("real");
    mkdir("real/a/b/c");
    mkdir("real/other/deep");
    write("real/a/file", "x");
    auto link = [&](const char* target, const char* at) { ASSERT_EQ(::symlink(target, (base + "/" + at).c_str()), 0) << at; };
    link("a/b", "rel");                      // relative, beside it
    link("../other", "a/up");                // relative, climbing
    link((base + "/other/deep").c_str(), "abs");
    link("rel", "chain");                    // a link to a link
    link("loop2", "loop1");
    link("loop1", "loop2");
    link("nowhere", "dangling");
    const char* names[] = {"", "/a/b/c", "/rel", "/rel/c", "/a/up/deep", "/abs", "/chain/c", "/a/./b//c/", "/a/b/../../other",
                           "/rel/../up", "/a/up/..", "/loop1", "/dangling", "/missing", "/a/file", "/a/file/x", "/a/b/c/.."};
    kelfiles::RealNames kept;
    for (int pass = 0; pass < 2; ++pass)
        for (const char* n : names) {
            std::string p = base + n;
            char sys[PATH_MAX];
            bool want = ::realpath(p.c_str(), sys) != nullptr;
            std::string got;
            kelfiles::RealNames fresh;
            EXPECT_EQ(fresh.resolve(p, got), want) << p;
            if (want) {
                EXPECT_EQ(got, sys) << p;
            }
            got.clear();
            EXPECT_EQ(kept.resolve(p, got), want) << "pass " << pass << " " << p;
            if (want) {
                EXPECT_EQ(got, sys) << "pass " << pass << " " << p;
            }
        }
    std::string got;
    EXPECT_FALSE(kept.resolve("relative/name", got));
    // A folder that becomes a link is seen once what was kept is cleared.
    ASSERT_TRUE(kept.resolve(base + "/a/b/c", got));
    ASSERT_EQ(std::rename((base + "/a/b").c_str(), (base + "/a/moved").c_str()), 0);
    link("moved", "a/b");
    kept.clear();
    ASSERT_TRUE(kept.resolve(base + "/a/b/c", got));
    char sys[PATH_MAX];
    ASSERT_NE(::realpath((base + "/a/moved/c").c_str(), sys), nullptr);
    EXPECT_EQ(got, sys);
}

// A real name asks only below the folders the table holds: whatever the table knows, and
// where a link leads out of a known folder, the answer is the system resolver's; a known
// folder that became a link is asked again.
TEST_F(Paths, RealNamesBelowKnownFoldersAnswerAsTheSystemResolverDoes) {
    std::string base = mkdir("kn");
    mkdir("kn/a/b/c");
    mkdir("kn/other/deep");
    mkdir("kn/moved/x");
    write("kn/a/file", "x");
    auto link = [&](const std::string& target, const char* at) { ASSERT_EQ(::symlink(target.c_str(), (base + "/" + at).c_str()), 0) << at; };
    link("b", "a/rel");
    link("../other", "a/b/up");
    link(base + "/other/deep", "a/abs");
    link("nowhere", "a/dangling");
    const char* names[] = {"/a", "/a/b/c", "/a/rel/c", "/a/b/up/deep", "/a/abs", "/a/b/c/../../rel", "/a/dangling",
                           "/a/missing", "/a/file", "/a/file/x", "/link/x", "/link"};
    struct Known {
        const char* folder;   // entered first; null: none
    } const known[] = {{nullptr}, {"/a"}, {"/a/b"}, {"/a/b/c"}, {"/other"}, {"/link"}};
    for (const Known& k : known) {
        std::remove((base + "/link").c_str());
        mkdir("kn/link/x");
        if (k.folder) {
            ASSERT_LT(path_new_fromposix((base + k.folder).c_str()), 0) << k.folder;
        }
        // The folder the table knows as "link" is moved away, and a link to another takes its name.
        std::filesystem::remove_all(base + "/link");
        link("moved", "link");
        for (const char* n : names) {
            std::string p = base + n;
            char sys[PATH_MAX], got[PATH_MAX];
            bool want = ::realpath(p.c_str(), sys) != nullptr;
            std::string at = std::string(k.folder ? k.folder : "none") + ": " + n;
            ASSERT_EQ(kelfiles::real_name(p, got), want) << at;
            if (want) {
                EXPECT_STREQ(got, sys) << at;
            }
        }
    }
}

// Within one of Kel's own start-up steps a folder seen still there is taken as still there;
// outside a step, in the next step, and once Kel itself moved or removed a folder, a folder
// a person removed is seen gone.
TEST_F(Paths, AFolderSeenInALookStepStaysSeenOnlyUntilTheStepEndsOrKelChangesAFolder) {
    std::string base = mkdir("seen");
    const short parent = path_new_fromposix(base.c_str());
    ASSERT_LT(parent, 0);
    enum How { person, kel_deletes, kel_renames, step_ends, next_step };
    struct Case {
        bool step;
        How how;
        bool still_found;
    } const cases[] = {
        {false, person, false},     {true, person, true},       {true, kel_deletes, false},
        {true, kel_renames, false}, {true, step_ends, false},   {true, next_step, false},
    };
    // Every folder is made first: one made after another was removed could take its inode,
    // and a table slot still holding that inode under the old name is refreshed, not seen.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        mkdir("seen/f" + std::to_string(i) + "-other");
        mkdir("seen/f" + std::to_string(i));
    }
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "f" + std::to_string(n++), other = name + "-other";
        std::string f = base + "/" + name;
        if (c.step) path_lookstep(1);
        ASSERT_LT(path_new_fromposix(f.c_str()), 0) << n;
        switch (c.how) {
        case person: break;
        case kel_deletes: ASSERT_EQ(path_deletefolder(parent, other.c_str()), 0); break;
        case kel_renames: ASSERT_EQ(path_renamefile(other.c_str(), parent, (other + "-moved").c_str()), 0); break;
        case step_ends: path_lookstep(0); break;
        case next_step: path_lookstep(1); break;
        }
        ASSERT_EQ(::rmdir(f.c_str()), 0);   // the person's removal
        EXPECT_EQ(path_new_fromposix(f.c_str()) != 0, c.still_found) << "case " << n;
        path_lookstep(0);
        EXPECT_EQ(path_new_fromposix(f.c_str()), 0) << "case " << n << ", after the step";
    }
}

TEST(AppFile, StartUpFindsTheProgramsOwnFile) {
    path_getappfileref();
    char real[4096];
    ASSERT_NE(realpath("/proc/self/exe", real), nullptr);
    EXPECT_EQ(kelfiles::app_file(), real);
    path_getappfileref();
    EXPECT_EQ(kelfiles::app_file(), real);
}

} // namespace
