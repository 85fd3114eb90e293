// The search-path slot operations: on the application's own slots (Kel's four read-only,
// named paths kept in step with a slot's path and flag), and sent on to a slot provider.
#include "tests/files/files_fixture.h"

#include "files/kel_pathslot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The cast goes through void (*)(void), a neutral function pointer type, so handlers with
// different signatures can all be stored as method.
#define M(fn) ((method)(void (*)(void))(fn))

// Whether a file of that name is found walking the search path (no file cache here).
bool found(const std::string& name) {
    // The name is searched from a local copy, so the caller's string stays as it is; snprintf cuts
    // a name that would overrun MAX_PATH_CHARS.
    char n[MAX_PATH_CHARS];
    std::snprintf(n, sizeof n, "%s", name.c_str());
    short vol = 0;
    t_fourcc type = 0;
    // Slow search is on just for this one lookup. It is set back to 0 rather than to its earlier
    // value, so a test that turned it on itself would find it off after calling found().
    locatefile_setslowsearch(1);
    bool r = locatefile_extended(n, &vol, &type, nullptr, 0) == 0;
    locatefile_setslowsearch(0);
    return r;
}

class PathSlots : public keltest::FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        // Slots past every one in use, so earlier tests' slots stay out of the way.
        first = pathslot_getprefsize(nullptr) + 1;
        // Slots 1 to 4 belong to the application, so a small size must not lead into them: a size
        // of 2 gives 3, raised to 5, while a size of 6 gives 7 and stays.
        if (first < 5) first = 5;
        folder = mkdir("top");
        mkdir("top/inner");
        // The marker lies one level below the folder the tests add, so found() succeeds only when
        // the subfolders are searched too.
        write("top/inner/" + marker(), "x");
    }
    void TearDown() override {
        for (long s : touched) {
            t_symbol* p = pathslot_getpath(nullptr, s);
            if (p && p != gensym("<none>")) path_removenamed(p->s_name);
            path_setprefstring(1, s, gensym("<none>"), 0, gensym("<none>"));
        }
    }
    // The running test's name is part of the file name, so a folder left on the search path by
    // another test cannot make found() succeed here.
    std::string marker() const { return std::string("slotmarker_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt"; }
    long slot(long i) {
        // The number is noted before the caller uses it, so TearDown still clears the slot when an
        // ASSERT ends the test early.
        touched.push_back(first + i);
        return first + i;
    }
    long first = 5;
    std::string folder;
    std::vector<long> touched;
};

TEST_F(PathSlots, KelsOwnFourAreReadOnly) {
    // Slots 4 and 5 pin the border between the application's slots and the user's; 17 shows that a
    // slot this test never added also answers 0.
    struct Case { long slot, readonly; } cases[] = {{1, 1}, {2, 1}, {4, 1}, {5, 0}, {17, 0}};
    for (const Case& c : cases) EXPECT_EQ(pathslot_isreadonly(nullptr, c.slot), c.readonly) << c.slot;
}

TEST_F(PathSlots, AddedSlotGetsDefaultsAndCounts) {
    long s = slot(0);
    pathslot_addslot(nullptr, s, nullptr, 1, nullptr, 0);
    // The expected size is the slot's own number: if SetUp saw 6, s is 7 and the size must now be
    // 7.
    EXPECT_EQ(pathslot_getprefsize(nullptr), s);
    EXPECT_STREQ(pathslot_getpath(nullptr, s)->s_name, "<none>");
    EXPECT_EQ(pathslot_getname(nullptr, s)->s_name, "userpath_" + std::to_string(s));
    EXPECT_EQ(pathslot_getflags(nullptr, s), 1);
    pathslot_setname(nullptr, s, gensym("mine"));
    EXPECT_STREQ(pathslot_getname(nullptr, s)->s_name, "mine");
    EXPECT_EQ(pathslot_getflags(nullptr, s), 1) << "a new name keeps the flags";
}

TEST_F(PathSlots, PathJoinsAndLeavesTheSearchPath) {
    long s = slot(0);
    pathslot_addslot(nullptr, s, nullptr, 1, nullptr, 0);
    // Without this check first, a marker that was already reachable would let the later
    // EXPECT_TRUE pass with setpath doing nothing.
    ASSERT_FALSE(found(marker()));
    EXPECT_EQ(pathslot_setpath(nullptr, s, gensym(folder.c_str())), 0);
    EXPECT_TRUE(found(marker())) << "the folder joins with its subfolders";
    EXPECT_STREQ(pathslot_getname(nullptr, s)->s_name, ("userpath_" + std::to_string(s)).c_str()) << "the label is kept";
    pathslot_setpath(nullptr, s, gensym("<none>"));
    EXPECT_FALSE(found(marker())) << "the old folder leaves";
}

TEST_F(PathSlots, SamePathAgainLeavesNamedPathsAlone) {
    long s = slot(0);
    pathslot_addslot(nullptr, s, nullptr, 1, nullptr, 0);
    pathslot_setpath(nullptr, s, gensym(folder.c_str()));
    ASSERT_TRUE(found(marker()));
    // Taken out by hand: setting the same path neither removes nor adds it again.
    path_removenamed(pathslot_getpath(nullptr, s)->s_name);
    ASSERT_FALSE(found(marker()));
    pathslot_setpath(nullptr, s, gensym(folder.c_str()));
    // Had setpath added the folder again, the marker would be found; a miss shows that an equal
    // path leaves the search path untouched.
    EXPECT_FALSE(found(marker()));
}

TEST_F(PathSlots, ChangedFlagReAddsWithTheNewRecursion) {
    long s = slot(0);
    pathslot_addslot(nullptr, s, nullptr, 1, nullptr, 0);
    pathslot_setpath(nullptr, s, gensym(folder.c_str()));
    ASSERT_TRUE(found(marker()));
    // The path stays the same here and just the flag changes, so the slot's folder has to be taken
    // out and added again for the new recursion to count. The marker is in top/inner, so the miss
    // below says nothing about top itself.
    pathslot_setflags(nullptr, s, 0);
    EXPECT_EQ(pathslot_getflags(nullptr, s), 0);
    EXPECT_FALSE(found(marker())) << "the subfolder leaves with the flag off";
    pathslot_setflags(nullptr, s, 1);
    EXPECT_TRUE(found(marker())) << "and joins again with it on";
    // The same flag again changes nothing: a folder taken out by hand stays out.
    path_removenamed(pathslot_getpath(nullptr, s)->s_name);
    pathslot_setflags(nullptr, s, 1);
    EXPECT_FALSE(found(marker()));
}

TEST_F(PathSlots, ListedPathsNameTheFolder) {
    long s = slot(0);
    pathslot_addslot(nullptr, s, nullptr, 0, nullptr, 0);
    pathslot_setpath(nullptr, s, gensym(folder.c_str()));
    t_handle h = pathslot_listpaths(nullptr);
    ASSERT_TRUE(h);
    // The text is copied out before the handle is freed, and freeing it is the caller's job. The
    // copy relies on the text ending in a null byte.
    std::string text = *h;
    sysmem_freehandle(h);
    // The newline in the searched text makes the folder's name end its line, so a line for
    // top/inner alone would not match.
    EXPECT_NE(text.find(folder + "\n"), std::string::npos) << text;
}

// A provider that records every slot message it receives, with its arguments.
struct Provider {
    // The object carries nothing but its header; the handlers record into the shared s_heard, not
    // into the instance.
    t_object ob;
};
t_class* s_provider = nullptr;
std::vector<std::string> s_heard;
// Building a std::string from a null pointer is undefined, so a null symbol is recorded as the
// word "null".
std::string sym_of(t_symbol* s) { return s ? s->s_name : "null"; }
void* p_getname(Provider*, long slot) {
    s_heard.push_back("getname " + std::to_string(slot));
    return gensym("pname");
}
void* p_setname(Provider*, long slot, t_symbol* s) {
    s_heard.push_back("setname " + std::to_string(slot) + " " + sym_of(s));
    return nullptr;
}
void* p_getpath(Provider*, long slot) {
    s_heard.push_back("getpath " + std::to_string(slot));
    return gensym("/p/path");
}
void* p_setpath(Provider*, long slot, t_symbol* s) {
    s_heard.push_back("setpath " + std::to_string(slot) + " " + sym_of(s));
    // An arbitrary non-zero answer, so the test can tell that the provider's own result comes back
    // to the caller.
    return (void*)7;
}
void* p_getflags(Provider*, long slot) {
    s_heard.push_back("getflags " + std::to_string(slot));
    // 3 is neither 0 nor 1, so an answer reduced to a plain on or off would show.
    return (void*)3;
}
void* p_setflags(Provider*, long slot, long f) {
    s_heard.push_back("setflags " + std::to_string(slot) + " " + std::to_string(f));
    return nullptr;
}
void* p_isreadonly(Provider*, long slot) {
    s_heard.push_back("isreadonly " + std::to_string(slot));
    // Slot 2 answers 0 here but 1 among the application's own slots, so the test can tell which
    // side replied. The bool is widened to pointer size before the cast.
    return (void*)(intptr_t)(slot == 1);
}
void* p_getprefsize(Provider*) {
    s_heard.push_back("getprefsize");
    return (void*)9;
}
void* p_addslot(Provider*, long slot, t_symbol* path, long flags, t_symbol* label, long ro) {
    s_heard.push_back("addslot " + std::to_string(slot) + " " + sym_of(path) + " " + std::to_string(flags) + " " +
                      sym_of(label) + " " + std::to_string(ro));
    return nullptr;
}
void* p_removeslot(Provider*, long slot) {
    s_heard.push_back("removeslot " + std::to_string(slot));
    return nullptr;
}
void* p_listpaths(Provider*) {
    s_heard.push_back("listpaths");
    // Four bytes hold "abc" and its closing null. Ownership passes to the caller, and the test
    // frees the handle.
    t_handle h = sysmem_newhandle(4);
    std::memcpy(*h, "abc", 4);
    return h;
}

using PathSlotProvider = keltest::FilesTest;

TEST_F(PathSlotProvider, EveryOperationReachesTheProvider) {
    // The class pointer outlives the test, so running the test again in the same process reuses
    // the class instead of registering the name twice.
    if (!s_provider) {
        s_provider = class_new("kltest_slotprovider", nullptr, nullptr, sizeof(Provider), nullptr, 0);
        struct { method m; const char* n; } ms[] = {
            {M(p_getname), "pathslot_getname"},   {M(p_setname), "pathslot_setname"},     {M(p_getpath), "pathslot_getpath"},
            {M(p_setpath), "pathslot_setpath"},   {M(p_getflags), "pathslot_getflags"},   {M(p_setflags), "pathslot_setflags"},
            {M(p_isreadonly), "pathslot_isreadonly"}, {M(p_getprefsize), "pathslot_getprefsize"},
            {M(p_addslot), "pathslot_addslot"},   {M(p_removeslot), "pathslot_removeslot"}, {M(p_listpaths), "pathslot_listpaths"}};
        // The table holds no argument types, so each handler's parameters must match what the slot
        // operation passes for that message name.
        for (auto& m : ms) class_addmethod(s_provider, m.m, m.n, A_CANT, 0);
        class_register(gensym("nobox"), s_provider);
    }
    auto* p = (t_object*)object_alloc(s_provider);
    s_heard.clear();
    EXPECT_STREQ(pathslot_getname(p, 6)->s_name, "pname");
    pathslot_setname(p, 6, gensym("n"));
    EXPECT_STREQ(pathslot_getpath(p, 7)->s_name, "/p/path");
    EXPECT_EQ(pathslot_setpath(p, 7, gensym("/q")), 7);
    EXPECT_EQ(pathslot_getflags(p, 8), 3);
    pathslot_setflags(p, 8, 1);
    EXPECT_EQ(pathslot_isreadonly(p, 1), 1);
    EXPECT_EQ(pathslot_isreadonly(p, 2), 0);
    EXPECT_EQ(pathslot_getprefsize(p), 9);
    pathslot_addslot(p, 10, nullptr, 1, gensym("lab"), 0);
    pathslot_removeslot(p, 10);
    t_handle h = pathslot_listpaths(p);
    ASSERT_TRUE(h);
    EXPECT_STREQ(*h, "abc");
    sysmem_freehandle(h);
    // The whole list is compared, so a missing, repeated or reordered message fails: twelve calls
    // must give exactly these twelve entries.
    const std::vector<std::string> expected = {"getname 6",   "setname 6 n",  "getpath 7",    "setpath 7 /q",
                                               "getflags 8",  "setflags 8 1", "isreadonly 1", "isreadonly 2",
                                               "getprefsize", "addslot 10 null 1 lab 0", "removeslot 10", "listpaths"};
    EXPECT_EQ(s_heard, expected);
    object_free(p);
}

} // namespace

namespace {

// The user's slots outlive the run: written at shut-down, read back at start-up; Kel's own
// four are made again from its folders and are not written.
TEST_F(PathSlots, UsersSlotsAreSavedAndRestored) {
    long s = slot(0), t = slot(1);
    std::string other = mkdir("other");
    pathslot_addslot(nullptr, s, gensym(folder.c_str()), 1, gensym("kept"), 0);
    pathslot_addslot(nullptr, t, gensym(other.c_str()), 0, gensym("flat one"), 0);
    // The stored symbols are kept for comparison, not the strings passed in, so the test does not
    // depend on how a slot spells its path.
    t_symbol* saved_s = pathslot_getpath(nullptr, s);
    t_symbol* saved_t = pathslot_getpath(nullptr, t);
    t_symbol* kels = pathslot_getpath(nullptr, 2);
    long kelsflags = pathslot_getflags(nullptr, 2);
    t_symbol* kelslabel = pathslot_getname(nullptr, 2);
    // Slot 2 gets a false path just for the save. If the save wrote it, path_initprefs would bring
    // that path back over the restored one and the check on slot 2 would fail.
    path_setprefstring(1, 2, gensym(other.c_str()), 0, gensym("kel's"));
    path_saveprefpaths();
    path_setprefstring(1, 2, kels, kelsflags, kelslabel);
    // Both user slots are emptied after the save and before the read, so the values checked below
    // can come only from the saved preferences.
    for (long i : {s, t}) path_setprefstring(1, i, gensym("<none>"), 0, gensym("<none>"));
    path_initprefs();
    EXPECT_EQ(pathslot_getpath(nullptr, s), saved_s);
    EXPECT_STREQ(pathslot_getname(nullptr, s)->s_name, "kept");
    EXPECT_EQ(pathslot_getflags(nullptr, s), 1);
    EXPECT_EQ(pathslot_getpath(nullptr, t), saved_t);
    EXPECT_STREQ(pathslot_getname(nullptr, t)->s_name, "flat one");
    EXPECT_EQ(pathslot_getflags(nullptr, t), 0);
    EXPECT_EQ(pathslot_getpath(nullptr, 2), kels) << "slots 1 to 4 are not written";
    EXPECT_TRUE(found(marker())) << "a restored folder is searched";
    // No temporary file is left beside the preferences.
    short prefs = 0;
    ASSERT_EQ(preferences_path(nullptr, 0, &prefs), 0);
    char abs[MAX_PATH_CHARS];
    ASSERT_EQ(path_toabsolutesystempath(prefs, "", abs), 0);
    std::string listing;
    t_folderstate* f = path_openfolder(prefs);
    ASSERT_TRUE(f);
    t_fourcc type = 0;
    char name[MAX_PATH_CHARS];
    while (path_foldernextfile(f, &type, name, 0)) listing += std::string(name) + " ";
    path_closefolder(f);
    // Every name in the listing is followed by a space, so searching with the space matches the
    // end of a name; the same name with ".kel-tmp" after it would not count.
    EXPECT_NE(listing.find(std::string(PATH_SEARCHPATH_PREFS) + " "), std::string::npos) << listing;
    EXPECT_EQ(listing.find(".kel-tmp"), std::string::npos) << listing;
}

} // namespace
