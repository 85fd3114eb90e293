// Finding files by name: path names, collectives, the default path, the cache and projects.
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "files_fixture.h"
#include "kernel/kel_loader.h"
#include "tests/support/post_capture.h"

using keltest::FilesTest;

namespace {

// Tests how a file name becomes a folder id and a corrected name, across path names, projects,
// collectives, the default path, the search list and its cache. The lookups share process-wide
// state: two hooks, the slow-search switch and the path lists. The fixture resets the hooks, the
// switch and the default path around each test, while entries put on the search list are taken off
// by the tests themselves. Most cases go through the fixture's find, which works on a copy of the
// name because a lookup may rewrite it. Zero means found throughout.
const t_fourcc kJSON = KEL_FOURCC('J', 'S', 'O', 'N');
const t_fourcc kTEXT = KEL_FOURCC('T', 'E', 'X', 'T');

// A collective stand-in: knows some names, some of them low-priority, and records what it is asked.
struct FakeCollective {
    // Static because the hook is a plain function pointer with no context argument. The values
    // outlive a test, so SetUp clears them.
    static inline std::vector<std::string> asked;
    static inline std::vector<std::pair<std::string, bool>> entries;   // name, low priority
    // Answers 0 with folder id 10 on an exact name match and 1 otherwise. The wanted types are
    // ignored, so a test decides by name alone what is in the collective.
    static long find(char* name, short* outvol, t_fourcc* outtype, const t_fourcc*, short, long* low) {
        asked.push_back(name);
        for (auto& e : entries)
            if (e.first == name) {
                *outvol = 10;
                // The type and priority outputs are optional, so they are checked before they are
                // written.
                if (outtype) *outtype = kTEXT;
                if (low) *low = e.second ? 1 : 0;
                return 0;
            }
        return 1;
    }
};

struct FakeProject {
    static inline long answer = 1;
    static long find(char* name, short* outvol, t_fourcc*, const t_fourcc*, short, long* handled) {
        *handled = 1;
        // The handled flag is set whatever the answer, so even a miss must end the search. The id
        // 77 is written on success only.
        if (answer == 0) *outvol = 77;
        return answer;
    }
};

class Locate : public FilesTest {
protected:
    // The hooks and lists may still hold what earlier tests set, so they are cleared here as well
    // as in TearDown. List 4 is the default path, which path_setdefault fills.
    void SetUp() override {
        FilesTest::SetUp();
        FakeCollective::asked.clear();
        FakeCollective::entries.clear();
        locatefile_sethooks(nullptr, nullptr);
        locatefile_setslowsearch(0);
        path_freelist(path_getlist(4));
    }
    // Takes the hooks out again so that no later test class calls into these fakes.
    void TearDown() override {
        locatefile_sethooks(nullptr, nullptr);
        locatefile_setslowsearch(0);
        path_freelist(path_getlist(4));
    }
    // Runs one lookup on a copy of the name and writes the result back to the caller's string. The
    // buffer has the full path size because completion can lengthen the name. An empty type list
    // is passed as null with count 0, which accepts any type.
    long find(std::string& name, short* vol, const std::vector<t_fourcc>& types = {}, t_fourcc* type = nullptr) {
        char buf[MAX_PATH_CHARS];
        snprintf(buf, sizeof buf, "%s", name.c_str());
        t_fourcc t = 0;
        long r = locatefile_extended(buf, vol, type ? type : &t, types.empty() ? nullptr : types.data(), short(types.size()));
        name = buf;
        return r;
    }
};

TEST_F(Locate, WithoutTheCacheTheSearchListIsNotWalked) {
    // Takes the cache away for this test and puts it back in the destructor, so it returns even
    // when an assertion leaves the test early.
    struct Away {
        t_pathcache_fast* kept = path_swapcache_for_testing(nullptr);
        ~Away() { path_swapcache_for_testing(kept); }
    } away;
    write("nocache/only.txt", "x");
    short folder = id("nocache");
    path_addpath(folder, 0, 0);
    std::string name = "only.txt";
    short vol = 0;
    // The default path is empty and the folder is on the search list only. Without a cache that
    // list is consulted just when slow search is on, as the second lookup shows.
    EXPECT_NE(find(name, &vol), 0);
    locatefile_setslowsearch(1);
    EXPECT_EQ(find(name, &vol), 0);
    EXPECT_EQ(vol, folder);
    path_removepath(folder);
}

TEST_F(Locate, PathNamesAndDefaultPath) {
    write("d/a.txt", "x");
    short d = id("d");
    // A full path is reduced to its last component on success, with the folder given as an id. A
    // bare name needs the default path here, and a miss leaves the name as it was.
    struct Case { std::string name; bool with_default; long found; std::string after; } cases[] = {
        {dir + "/d/a.txt", false, 0, "a.txt"},
        {"a.txt", false, 1, "a.txt"},
        {"a.txt", true, 0, "a.txt"},
    };
    for (const auto& c : cases) {
        // Drops the default folder of the case before, which would otherwise make the case without
        // one succeed.
        path_freelist(path_getlist(4));
        if (c.with_default) path_setdefault(d, 0);
        std::string name = c.name;
        short vol = 0;
        EXPECT_EQ(find(name, &vol) == 0 ? 0 : 1, c.found) << c.name;
        EXPECT_EQ(name, c.found ? c.name : c.after) << "a failed lookup gives the name back";
        if (c.found == 0) { EXPECT_EQ(vol, d); }
    }
}

TEST_F(Locate, AMissingAbsoluteNameIsLookedForInCollectivesByItsLastComponentOnly) {
    write("s/there.txt", "x");
    // The default folder does hold there.txt, so a lookup that fell back to it would succeed and
    // fail this test.
    path_setdefault(id("s"), 0);
    locatefile_sethooks(&FakeCollective::find, nullptr);
    std::string name = "/nowhere/there.txt";
    short vol = 0;
    EXPECT_NE(find(name, &vol), 0) << "never along the default or search path";
    EXPECT_EQ(name, "/nowhere/there.txt");
    ASSERT_FALSE(FakeCollective::asked.empty());
    EXPECT_EQ(FakeCollective::asked[0], "there.txt");
    // With the entry present the same full name is found, in the collective's folder 10 and not in
    // the default folder.
    FakeCollective::entries = {{"there.txt", false}};
    name = "/nowhere/there.txt";
    EXPECT_EQ(find(name, &vol), 0);
    EXPECT_EQ(vol, 10);
}

TEST_F(Locate, SuffixCompletion) {
    write("c/patch.kelpat", "{}");
    write("c/note.txt", "x");
    path_setdefault(id("c"), 0);
    // The wanted types are tried in order: "note" with JSON and TEXT becomes note.kelpat, which
    // does not exist, and then note.txt, which does. "patch" with TEXT alone has no such file, and
    // the name comes back without a suffix.
    struct Case { const char* name; std::vector<t_fourcc> types; long found; const char* after; } cases[] = {
        {"patch", {kJSON}, 0, "patch.kelpat"},
        {"patch.kelpat", {kJSON}, 0, "patch.kelpat"},
        {"note", {kJSON, kTEXT}, 0, "note.txt"},
        {"note.kelpat", {kJSON}, 1, "note.kelpat"},   // carries a wanted suffix: not completed again
        {"patch", {kTEXT}, 1, "patch"},
    };
    for (const auto& c : cases) {
        std::string name = c.name;
        short vol = 0;
        EXPECT_EQ(find(name, &vol, c.types) == 0 ? 0 : 1, c.found) << c.name;
        EXPECT_EQ(name, c.after) << c.name;
    }
}

TEST_F(Locate, LowPriorityCollectiveEntriesStandOnlyWhenNoFolderHasTheFile) {
    write("lp/shared.txt", "x");
    locatefile_sethooks(&FakeCollective::find, nullptr);
    FakeCollective::entries = {{"shared.txt", true}, {"lonely.txt", true}, {"strong.txt", false}};
    write("lp/strong.txt", "x");
    path_setdefault(id("lp"), 0);
    // shared.txt is in both places with low priority, so the folder wins. lonely.txt is nowhere
    // else, so the collective's 10 stands. strong.txt is in both with normal priority, and the
    // collective wins.
    struct Case { const char* name; short vol; } cases[] = {{"shared.txt", id("lp")}, {"lonely.txt", 10}, {"strong.txt", 10}};
    for (const auto& c : cases) {
        std::string name = c.name;
        short vol = 0;
        ASSERT_EQ(find(name, &vol), 0) << c.name;
        EXPECT_EQ(vol, c.vol) << c.name;
    }
}

TEST_F(Locate, ACurrentProjectAnswersAlone) {
    write("pj/here.txt", "x");
    // The default folder holds here.txt, so a miss when the project answers 1 proves that nothing
    // after the project was tried.
    path_setdefault(id("pj"), 0);
    locatefile_sethooks(nullptr, &FakeProject::find);
    for (long answer : {1L, 0L}) {
        FakeProject::answer = answer;
        std::string name = "here.txt";
        short vol = 0;
        EXPECT_EQ(find(name, &vol) == 0 ? 0L : 1L, answer);
        if (answer == 0) { EXPECT_EQ(vol, 77); }
        // Flag 2 does not defer to the project.
        char buf[MAX_PATH_CHARS] = "here.txt";
        t_fourcc t = 0;
        keltest::PostCapture cap;
        // The miss is expected in both passes, even when the project would answer 77 and the
        // default folder has the file.
        EXPECT_EQ(locatefile_extended_flags(buf, &vol, &t, nullptr, 0, 2) == 0 ? 0 : 1, 1) << "flag 2 searches the support list only";
        EXPECT_TRUE(cap.contains("here.txt: no such file in collective"));
    }
}

TEST_F(Locate, ThroughTheCacheAndTheLoaderSearch) {
    // This test needs the cache, which may or may not have been built by an earlier one.
    if (!path_getcache()) path_buildcache();
    write("lc/thing.txt", "x");
    mkdir("lc/ext.klo");
    write("lc/ext.klo/ext.so", "");
    short lc = id("lc");
    path_addpath(lc, 1, 0);
    std::string name = "THING.TXT";
    short vol = 0;
    ASSERT_EQ(find(name, &vol), 0) << "the cache does not mind case";
    EXPECT_EQ(vol, lc);
    EXPECT_EQ(name, "thing.txt") << "the name as it is on disk";
    char full[MAX_PATH_CHARS];
    // The name is given without its ending: "ext" leads to the folder ext.klo, and the full path
    // of that folder is returned, not the file inside it.
    ASSERT_EQ(locate_bundle("ext", full, sizeof full), 0);
    EXPECT_EQ(std::string(full), dir + "/lc/ext.klo");
    EXPECT_NE(locate_bundle("../lc/ext", full, sizeof full), 0) << "bundle names are single components";
    EXPECT_NE(locate_bundle("none", full, sizeof full), 0);
    // The setter returns the function it replaces, so setting null is the way to read it. It has
    // to be put back at once, or later bundle loads would have no search.
    t_loader_locate installed = kel_loader_set_locate(nullptr);
    kel_loader_set_locate(installed);
    EXPECT_EQ(installed, &locate_bundle) << "the bundle loader searches through the search path";
    path_removepath(lc);
    // The default path is empty, so only the search list and its cache could still find the file.
    name = "thing.txt";
    EXPECT_NE(find(name, &vol), 0) << "left the cache with the search list";
}

TEST_F(Locate, NameInPathAndUpdatePath) {
    mkdir("np/Inner");
    write("np/Inner/f.txt", "x");
    short np = id("np");
    // The 1 takes the subfolders in as well, which is how Inner gets on the search list without
    // being added by name.
    path_addpath(np, 1, 0);
    short out = 0;
    EXPECT_EQ(nameinpath("Inner", &out), 0);
    EXPECT_EQ(out, id("np/Inner"));
    EXPECT_EQ(nameinpath("inner", &out), -1) << "case matters";
    EXPECT_EQ(nameinpath("", &out), -1);
    path_setdefault(id("np/Inner"), 0);
    char buf[MAX_PATH_CHARS] = "f.txt";
    // Returns 0 when the file is still found in the folder passed in, otherwise the id of the
    // folder where it is now found: with np given, the answer is np/Inner.
    EXPECT_EQ(updatepath_pathhaschanged(buf, id("np/Inner")), 0);
    EXPECT_EQ(updatepath_pathhaschanged(buf, np), id("np/Inner"));
    path_removepath(np);
}

} // namespace

namespace {

TEST_F(Locate, AChangedSearchFolderIsRescanned) {
    if (!path_getcache()) path_buildcache();
    mkdir("rs/old");
    write("rs/old/o.txt", "x");
    // Both ids are taken while the folders exist, because old is needed for the checks after its
    // folder has been deleted.
    short rs = id("rs"), old = id("rs/old");
    path_addpath(rs, 1, 0);
    // The same list pointer is used after each rescan, so a rescan must change the list in place
    // and not replace it.
    t_pathlist* search = path_getlist(PATHLIST_SEARCH);
    ASSERT_TRUE(path_listcontains(search, old));
    // The new folders are made after the scan, so neither the list nor the cache knows them until
    // the notification below.
    write("rs/new/n.txt", "x");
    mkdir("rs/new/deeper");
    // A link back up makes a cycle on disk: the rescan enters each folder once and ends.
    ASSERT_EQ(symlink((dir + "/rs").c_str(), (dir + "/rs/new/deeper/up").c_str()), 0);
    ASSERT_EQ(system(("rm -rf '" + dir + "/rs/old'").c_str()), 0);
    // The parent's id is passed, not those of the changed subfolders: one call has to find what
    // appeared and what vanished below it.
    path_pathcache_notifyfolderchanged(nullptr, rs);
    EXPECT_TRUE(path_listcontains(search, id("rs/new")));
    EXPECT_TRUE(path_listcontains(search, id("rs/new/deeper")));
    EXPECT_FALSE(path_listcontains(search, old)) << "a vanished subfolder leaves the list";
    // The list and the cache are separate records of the same folders. An id left in just one of
    // them would give wrong lookups.
    EXPECT_FALSE(pathcache_fast_containsfolder(path_getcache(), old));
    std::string name = "n.txt";
    short vol = 0;
    EXPECT_EQ(find(name, &vol), 0);
    EXPECT_EQ(vol, id("rs/new"));
    // A folder that is gone takes its children with it.
    short newer = id("rs/new");
    ASSERT_EQ(system(("rm -rf '" + dir + "/rs'").c_str()), 0);
    path_pathcache_notifyfolderchanged(nullptr, rs);
    EXPECT_FALSE(path_listcontains(search, rs));
    EXPECT_FALSE(path_listcontains(search, newer));
}

} // namespace

namespace {

TEST_F(Locate, OldFormsOfLookup) {
    // The literal is split because "\x00b" would be read as one hex escape that takes in the b.
    // The length 8 is two leading bytes and the six letters of "binary".
    write("old/bin.pat", std::string("\x02\x00" "binary", 8));
    write("old/text.pat", "max v2;");
    write("old/other.dat", "x");
    short old = id("old");
    path_setdefault(old, 0);
    struct Case { const char* name; long found; short bin; } cases[] = {{"bin.pat", 0, 1}, {"text.pat", 0, 0}, {"none.pat", 1, 0}};
    for (const auto& c : cases) {
        // The -1 shows that the binary flag is really written: 1 for the file that starts with
        // byte 2, 0 for the text file.
        short vol = 0, bin = -1;
        EXPECT_EQ(locatefile(c.name, &vol, &bin) == 0 ? 0 : 1, c.found) << c.name;
        if (c.found == 0) {
            EXPECT_EQ(vol, old) << c.name;
            EXPECT_EQ(bin, c.bin) << c.name;
        }
    }
    short vol = 0;
    EXPECT_EQ(locatefiletype("text.pat", &vol, KEL_FOURCC('T', 'E', 'X', 'T'), 0), 0);
    EXPECT_NE(locatefiletype("text.pat", &vol, KEL_FOURCC('k', 'e', 'l', 'b'), 0), 0) << "the wrong type";
    EXPECT_EQ(locatefiletype("other.dat", &vol, 0, 0), 0) << "no type: any type";
    char out[MAX_PATH_CHARS];
    // Unlike the extended lookup, this one falls back from a missing full path to the last
    // component: /elsewhere/other.dat is answered from the default folder.
    struct Any { std::string name; long found; const char* out; } anys[] = {
        {dir + "/old/other.dat", 0, "other.dat"}, {"/elsewhere/other.dat", 0, "other.dat"}, {"other.dat", 0, "other.dat"},
        {"missing", 1, "missing"}};
    for (const auto& a : anys) {
        vol = 0;
        EXPECT_EQ(locateanyfile(a.name.c_str(), out, &vol) == 0 ? 0 : 1, a.found) << a.name;
        EXPECT_STREQ(out, a.out) << a.name;
        if (a.found == 0) { EXPECT_EQ(vol, old) << a.name; }
    }
    char buf[MAX_PATH_CHARS] = "other.dat";
    t_fourcc type = 0;
    EXPECT_EQ(locatefilelist(buf, &vol, &type, nullptr, 0), 0);
}

TEST_F(Locate, PackagesResolveAsFilesOnlyWhenAskedAndKelFilesTellBinaryFromText) {
    mkdir("pk/thing.klo/Contents");
    write("pk/plain/x.txt", "x");
    short pk = id("pk");
    // With packages set to 1, thing.klo remains a name inside pk. With 0 it opens like any folder:
    // the id becomes its own and the name is emptied. Folder 0 in the table means that the id need
    // only differ from pk. Names that climb with ".." fail and are left unchanged.
    struct Case { const char* name; long packages; long err; short folder; const char* after; } cases[] = {
        {"thing.klo", 1, 0, pk, "thing.klo"},
        {"thing.klo", 0, 0, 0, ""},   // the package's own folder
        {"plain", 1, 0, 0, ""},
        {"missing", 1, -1, 0, "missing"},
        {"../pk", 1, -1, 0, "../pk"},
    };
    for (const auto& c : cases) {
        char name[MAX_PATH_CHARS];
        snprintf(name, sizeof name, "%s", c.name);
        short out = 0;
        EXPECT_EQ(path_resolvefile_pack(name, pk, &out, c.packages), c.err) << c.name << c.packages;
        EXPECT_STREQ(name, c.after) << c.name << c.packages;
        if (c.err == 0 && c.folder) { EXPECT_EQ(out, c.folder) << c.name; }
        if (c.err == 0 && !c.folder) { EXPECT_NE(out, pk) << c.name << ": a folder answers its own id"; }
    }
    write("kf/bin.pat", std::string("\x02\x00" "binary", 8));
    write("kf/text.pat", "max v2;");
    // The help list serves here as a list of the test's own. It is emptied before use and again at
    // the end, so that no other test meets kf in it.
    path_freelist(path_getlist(PATHLIST_HELP));
    path_build(path_getlist(PATHLIST_HELP), id("kf"), 0);
    // On a miss the binary flag is not touched, so it keeps the -1 it started with.
    struct Kel { const char* name; long found; short bin; } kels[] = {{"bin.pat", 0, 1}, {"text.pat", 0, 0}, {"none.pat", 1, -1}};
    for (const auto& k : kels) {
        char name[MAX_PATH_CHARS];
        snprintf(name, sizeof name, "%s", k.name);
        short vol = 0, bin = -1;
        EXPECT_EQ(path_searchkelfile(path_getlist(PATHLIST_HELP), name, &vol, &bin) == 0 ? 0 : 1, k.found) << k.name;
        EXPECT_EQ(bin, k.bin) << k.name;
    }
    path_freelist(path_getlist(PATHLIST_HELP));
}

TEST_F(Locate, CollectiveCompletionAndNamesThatDoNotFit) {
    FakeCollective::entries = {{"song.kelpat", false}, {"quiet.kelpat", true}};
    locatefile_sethooks(&FakeCollective::find, nullptr);
    const t_fourcc json[1] = {kJSON};
    // The search tries the name with a suffix added, never the bare name. That is why "song" is
    // found as song.kelpat, while "song.kelpat", which already carries a wanted suffix, is not
    // found although the collective has it.
    struct Case { const char* name; long found; long low; const char* after; } cases[] = {
        {"song", 0, 0, "song.kelpat"}, {"quiet", 0, 1, "quiet.kelpat"}, {"song.kelpat", 1, 0, "song.kelpat"}, {"none", 1, 0, "none"},
    };
    for (const auto& c : cases) {
        char name[MAX_PATH_CHARS];
        snprintf(name, sizeof name, "%s", c.name);
        short vol = 0;
        t_fourcc type = 0;
        long low = -1;
        EXPECT_EQ(path_xpcollextendedsearch(name, &vol, &type, json, 1, &low) == 0 ? 0 : 1, c.found) << c.name;
        EXPECT_STREQ(name, c.after) << c.name;
        if (c.found == 0) { EXPECT_EQ(low, c.low) << c.name; }
    }
    // A name one byte short of the buffer cannot take a suffix: it is not tried cut.
    std::string nearly(MAX_PATH_CHARS - 3, 'q');
    std::vector<char> buf(nearly.begin(), nearly.end());
    buf.push_back(0);
    FakeCollective::asked.clear();
    short vol = 0;
    t_fourcc type = 0;
    EXPECT_NE(path_xpcollextendedsearch(buf.data(), &vol, &type, json, 1, nullptr), 0);
    EXPECT_TRUE(FakeCollective::asked.empty()) << "no cut name is asked for";
    // A caller's over-long name is refused with one console error, never cut.
    std::vector<char> huge(MAX_PATH_CHARS + 10, 'h');
    huge.back() = 0;
    keltest::PostCapture cap;
    EXPECT_NE(locatefile(huge.data(), &vol, nullptr), 0);
    EXPECT_NE(locatefiletype(huge.data(), &vol, 0, 0), 0);
    // One message for each of the two refused calls.
    EXPECT_EQ(cap.texts().size(), 2u);
    char plain[] = "plain";
    EXPECT_EQ(locatefile_conformname(plain), 0);
    EXPECT_STREQ(plain, "plain");
}

// The list given, not the search path: a path name first, then the collectives (a
// low-priority hit only when nothing else has the name), then the list; with the
// collectives exclusive, only they are asked.
TEST_F(Locate, SearchingAGivenList) {
    write("pl/only.txt", "x");
    write("pl/quiet.txt", "x");
    write("elsewhere/away.txt", "x");
    // The help list is borrowed to be the list given, and is emptied before it is filled and again
    // at the end.
    t_pathlist* list = path_getlist(PATHLIST_HELP);
    path_freelist(list);
    path_build(list, id("pl"), 0);
    locatefile_sethooks(&FakeCollective::find, nullptr);
    FakeCollective::entries = {{"song.txt", false}, {"quiet.txt", true}};
    struct Case {
        std::string name;
        long exclusive;
        long err;
        short vol;   // -1: the list's folder, -2: the full name's folder
    };
    // away.txt exists on disk but not in the list's folder, so only its full path finds it.
    // quiet.txt comes from the folder first, but from the collective, id 10, once that is
    // exclusive. only.txt is then not found, although the list has it.
    const Case cases[] = {{"only.txt", 0, 0, -1},       {"song.txt", 0, 0, 10},     {"quiet.txt", 0, 0, -1},
                          {"away.txt", 0, 1, 0},        {dir + "/elsewhere/away.txt", 0, 0, -2},
                          {"only.txt", 1, 1, 0},        {"quiet.txt", 1, 0, 10},    {"song.txt", 1, 0, 10}};
    for (const Case& c : cases) {
        locatefile_setcollectiveexclusive(c.exclusive);
        char name[MAX_PATH_CHARS];
        snprintf(name, sizeof name, "%s", c.name.c_str());
        short vol = 0;
        t_fourcc type = 0;
        keltest::PostCapture posts;
        EXPECT_EQ(locatefile_pathlist(list, name, &vol, &type, nullptr, 0), c.err) << c.name << c.exclusive;
        if (c.err == 0) {
            // The table holds -1 and -2 in place of folder ids, which are known only at run time.
            // Other values, such as 10, are compared directly.
            short want = c.vol == -1 ? id("pl") : c.vol == -2 ? id("elsewhere") : c.vol;
            EXPECT_EQ(vol, want) << c.name << c.exclusive;
        } else {
            EXPECT_EQ(std::string(name), c.name) << "a name not found is given back as it came";
        }
        // The message belongs to a miss in exclusive mode alone. An ordinary miss says nothing
        // about collectives.
        bool said = posts.contains(c.name + ": no such file in collective");
        EXPECT_EQ(said, c.err != 0 && c.exclusive != 0) << c.name << c.exclusive;
    }
    // The switch is process-wide and the fixture does not reset it, so leaving it on would break
    // later lookups.
    locatefile_setcollectiveexclusive(0);
    char longname[MAX_PATH_CHARS + 8];
    std::memset(longname, 'a', sizeof longname - 1);
    longname[sizeof longname - 1] = 0;
    short vol = 0;
    // A name longer than the path buffer and a null name both count as not found, and neither ends
    // in a crash.
    EXPECT_EQ(locatefile_pathlist(list, longname, &vol, nullptr, nullptr, 0), 1);
    EXPECT_EQ(locatefile_pathlist(list, nullptr, &vol, nullptr, nullptr, 0), 1);
    path_freelist(list);
}

// A folder named for the next load is tried first, once, for its type.
TEST_F(Locate, TheNextBundleLoadLooksInTheNamedFolderFirst) {
    if (!path_getcache()) path_buildcache();
    // The bundle exists in both folders but only the second is on the search path, so the returned
    // path tells which way it was found.
    mkdir("first/nextext.klo");
    mkdir("listed/nextext.klo");
    short listed = id("listed");
    path_addpath(listed, 0, 0);
    char full[MAX_PATH_CHARS];
    loader_setpath(KEL_FOURCC('T', 'E', 'X', 'T'), id("first"));   // another type: not taken
    ASSERT_EQ(locate_bundle("nextext", full, sizeof full), 0);
    EXPECT_EQ(std::string(full), dir + "/listed/nextext.klo");
    // Clears the folder still waiting for the other type before a matching one is set.
    loader_setpath(0, 0);
    loader_setpath(KEL_FOURCC('i', 'L', 'a', 'X'), id("first"));
    ASSERT_EQ(locate_bundle("nextext", full, sizeof full), 0);
    EXPECT_EQ(std::string(full), dir + "/first/nextext.klo");
    // Nothing is set between the two loads, so this result shows that the first one used up the
    // named folder.
    ASSERT_EQ(locate_bundle("nextext", full, sizeof full), 0);
    EXPECT_EQ(std::string(full), dir + "/listed/nextext.klo") << "once only";
    path_removepath(listed);
}

// System references lead back to a file or folder while it is the same one.
TEST_F(Locate, SystemReferencesFollowTheSameFileOnly) {
    write("refs/file.txt", "x");
    mkdir("refs/sub");
    mkdir("refs/pack.klo");
    short refs = id("refs");
    t_fsref folder{}, file{}, sub{}, pack{};
    // A null file name asks for a reference to the folder itself.
    ASSERT_EQ(path_tofsref(refs, nullptr, &folder), 0);
    ASSERT_EQ(path_tofsref(refs, "file.txt", &file), 0);
    ASSERT_EQ(path_tofsref(refs, "sub", &sub), 0);
    ASSERT_EQ(path_tofsref(refs, "pack.klo", &pack), 0);
    EXPECT_EQ(path_fromfsref(&folder), refs);
    EXPECT_EQ(path_fromfsref(&sub), id("refs/sub"));
    EXPECT_EQ(path_fromfsref(&file), 0) << "a file has no path id";
    short path = 0;
    char name[MAX_FILENAME_CHARS] = "x";
    ASSERT_EQ(pathname_fromfsref(&path, name, &file), 0);
    EXPECT_EQ(path, refs);
    EXPECT_STREQ(name, "file.txt");
    // A folder comes back as its own id with an empty name, while a file is given as its parent
    // folder's id and its name.
    ASSERT_EQ(pathname_fromfsref(&path, name, &sub), 0);
    EXPECT_EQ(path, id("refs/sub"));
    EXPECT_STREQ(name, "");
    ASSERT_EQ(pathname_fromfsref(&path, name, &pack), 0);
    EXPECT_EQ(path, refs) << "a package is named in its folder";
    EXPECT_STREQ(name, "pack.klo");

    // Missing files, unsafe names, and a file replaced by another of the same name.
    t_fsref bad{};
    EXPECT_EQ(path_tofsref(refs, "none.txt", &bad), -1);
    EXPECT_EQ(path_tofsref(refs, "../refs/file.txt", &bad), -1);
    EXPECT_EQ(path_fromfsref(&bad), 0);
    EXPECT_EQ(pathname_fromfsref(&path, name, &bad), -1);
    std::string moved = dir + "/refs/moved.txt";
    // The rename keeps the file the reference was made for under a new name, and the next line
    // puts a different file under the old one. The reference must follow neither: matching by name
    // alone would wrongly accept the new file.
    ASSERT_EQ(std::rename((dir + "/refs/file.txt").c_str(), moved.c_str()), 0);
    write("refs/file.txt", "another");
    EXPECT_EQ(pathname_fromfsref(&path, name, &file), -1);
    EXPECT_EQ(path_tofsref(refs, nullptr, nullptr), -1);
}

TEST_F(Locate, DefaultVolumeAndCollectiveNames) {
    // The older call must give the same folder id as path_getdefault.
    EXPECT_EQ(defvolume(), path_getdefault());
    mkdir("refs");
    short path = 1;
    char name[MAX_FILENAME_CHARS] = "x";
    // Neither a negative id nor 32000 belongs to a collective, so both are answered with -1.
    EXPECT_EQ(path_collpathnamefrompath(-5, &path, name), -1);
    EXPECT_EQ(path_collpathnamefrompath(32000, &path, name), -1);
    EXPECT_EQ(path_fileisresource("anything.txt", id("refs")), 0) << "a folder of the disk";
}

} // namespace
