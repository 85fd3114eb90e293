// The search-path cache: first folder wins, type order, vanished files, single files, folder refresh.
#include <string>
#include <unistd.h>

#include <algorithm>

#include "data/linklist.h"
#include "files_fixture.h"
#include "tests/support/post_capture.h"

using keltest::FilesTest;

namespace {

const t_fourcc kJSON = KEL_FOURCC('J', 'S', 'O', 'N');
const t_fourcc kTEXT = KEL_FOURCC('T', 'E', 'X', 'T');

// Gives each test its own empty cache with the freshness window at 0, so a lookup checks that the
// file is still on disk. Tests about the window set it themselves.
class PathCache : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        cache = pathcache_fast_new(0);
        ASSERT_NE(cache, nullptr);
        // The setter takes no cache, so the window is shared by all of them. The value it returns
        // is kept and put back in TearDown, otherwise later tests would run with a window of 0.
        old_freshness = pathcache_fast_setfreshness(0);
    }
    void TearDown() override {
        pathcache_fast_free(cache);
        pathcache_fast_setfreshness(old_freshness);
    }
    long old_freshness = 0;
    // What the folder-changed callback of the application's cache ends with.
    void refresh(short folder) {
        // Removed first because adding a folder that is already cached does not read it again.
        // Removing and adding is what picks up new files.
        pathcache_fast_removefolder(cache, folder);
        ASSERT_EQ(pathcache_fast_addfolder(cache, folder), 0);
    }
    // Looks a name up and returns 0 when it is found, -1 when not. name is both input and output:
    // with types given, "piece" can come back as "piece.txt". With no types, a null list and a
    // count of 0 are passed and the name is matched as it stands. The type found goes to a local
    // when the caller does not want it.
    long locate(std::string& name, short* path, const std::vector<t_fourcc>& types = {}, t_fourcc* type = nullptr) {
        char buf[MAX_PATH_CHARS];
        // The lookup writes the full file name into its buffer, so it gets a writable copy of
        // MAX_PATH_CHARS and not the string's own storage.
        snprintf(buf, sizeof buf, "%s", name.c_str());
        t_fourcc t = 0;
        long r = pathcache_fast_locatefile(cache, buf, path, type ? type : &t, types.empty() ? nullptr : types.data(),
                                           short(types.size()));
        name = buf;
        return r;
    }
    t_pathcache_fast* cache = nullptr;
};

TEST_F(PathCache, TheFolderAddedFirstWinsAndDuplicatesAreReportedOnce) {
    write("one/dup.txt", "1");
    write("two/dup.txt", "2");
    short one = id("one"), two = id("two");
    ASSERT_EQ(pathcache_fast_addfolder(cache, one), 0);
    ASSERT_EQ(pathcache_fast_addfolder(cache, two), 0);
    // Capturing starts after both folders have joined, so the four lines counted below come from
    // the lookup alone.
    keltest::PostCapture cap;
    std::string name = "dup.txt";
    short path = 0;
    ASSERT_EQ(locate(name, &path), 0);
    EXPECT_EQ(path, one);
    auto texts = cap.texts();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "you have multiple files in your search path with the name dup.txt");
    EXPECT_EQ(texts[1], "  using this file: " + dir + "/one/dup.txt");
    EXPECT_EQ(texts[2], "here are the other files with this name:");
    EXPECT_EQ(texts[3], "  " + dir + "/two/dup.txt");
    // Emptied so that the second lookup is judged by its own output. It must find the same file
    // and print nothing.
    cap.clear();
    ASSERT_EQ(locate(name, &path), 0);
    EXPECT_EQ(path, one);
    EXPECT_TRUE(cap.texts().empty()) << "warned once";
}

TEST_F(PathCache, TypeOrderAndTheExactBareName) {
    write("ty/piece.kelpat", "{}");
    write("ty/piece.txt", "t");
    ASSERT_EQ(pathcache_fast_addfolder(cache, id("ty")), 0);
    // Both files share the base name "piece", so the order of the requested types decides. With
    // TEXT first the answer is piece.txt, with JSON first it is piece.kelpat. The returned name
    // carries the extension, and type reports which entry matched.
    struct Case { std::vector<t_fourcc> types; const char* want; t_fourcc type; } cases[] = {
        {{kTEXT, kJSON}, "piece.txt", kTEXT},
        {{kJSON, kTEXT}, "piece.kelpat", kJSON},
        {{kJSON}, "piece.kelpat", kJSON},
    };
    for (const auto& c : cases) {
        std::string name = "piece";
        short path = 0;
        t_fourcc type = 0;
        ASSERT_EQ(locate(name, &path, c.types, &type), 0);
        EXPECT_EQ(name, c.want);
        EXPECT_EQ(type, c.type);
    }
    // A file whose whole name is the bare name wins when its type is acceptable.
    write("ty/piece", "plain text");
    // Writing the file does not tell the cache about it, so the folder has to be read again first.
    refresh(id("ty"));
    std::string name = "piece";
    short path = 0;
    // JSON comes first and piece.kelpat would match it, yet the exact name wins, though it is only
    // acceptable as TEXT.
    ASSERT_EQ(locate(name, &path, {kJSON, kTEXT}), 0);
    EXPECT_EQ(name, "piece");
}

TEST_F(PathCache, AFileDeletedBehindTheCachesBackIsForgotten) {
    std::string f = write("del/gone.txt", "x");
    write("del/kept.txt", "x");
    ASSERT_EQ(pathcache_fast_addfolder(cache, id("del")), 0);
    long folders = 0, files = 0, bases = 0;
    pathcache_fast_counts(cache, &folders, &files, &bases);
    EXPECT_EQ(files, 2);
    ASSERT_EQ(unlink(f.c_str()), 0);
    // Looks the deleted file up both ways, by full name without types and by base name with a
    // type, so that neither index still holds it. The first failed lookup already drops the entry;
    // the second must not bring it back or drop another.
    for (const std::vector<t_fourcc>& types : {std::vector<t_fourcc>{}, std::vector<t_fourcc>{kTEXT}}) {
        std::string name = types.empty() ? "gone.txt" : "gone";
        short path = 0;
        EXPECT_EQ(locate(name, &path, types), -1);
    }
    pathcache_fast_counts(cache, &folders, &files, &bases);
    // Two files less the deleted one: the count falls by one, not once per failed lookup.
    EXPECT_EQ(files, 1);
    std::string kept = "kept.txt";
    short path = 0;
    EXPECT_EQ(locate(kept, &path), 0);
}

TEST_F(PathCache, AFileSeenMomentsAgoIsNotCheckedAgain) {
    std::string f = write("fr/recent.txt", "x");
    ASSERT_EQ(pathcache_fast_addfolder(cache, id("fr")), 0);
    // Widened after the folder was read. The lookup below happens while the file still exists, so
    // its entry counts as recently seen when the file is deleted.
    pathcache_fast_setfreshness(60000);
    std::string name = "recent.txt";
    short path = 0;
    ASSERT_EQ(locate(name, &path), 0);
    ASSERT_EQ(unlink(f.c_str()), 0);
    EXPECT_EQ(locate(name, &path), 0) << "inside the window the disk is not asked";
    // Back at 0 the same entry has to be checked on disk, and the deletion is noticed.
    pathcache_fast_setfreshness(0);
    EXPECT_EQ(locate(name, &path), -1);
}

TEST_F(PathCache, SingleFiles) {
    write("single/a.txt", "x");
    write("loose/b.txt", "x");
    ASSERT_EQ(pathcache_fast_addfolder(cache, id("single")), 0);
    // A folder that is cached whole already covers its files, so adding one of them singly is
    // refused.
    EXPECT_EQ(pathcache_fast_addfile(cache, "a.txt", id("single"), 0), -1) << "its folder is cached";
    EXPECT_EQ(pathcache_fast_addfile(cache, "b.txt", id("loose"), 0), 0);
    // A single file brings its folder's id along as its location, but the folder itself does not
    // become cached.
    EXPECT_EQ(pathcache_fast_containsfolder(cache, id("loose")), 0);
    std::string name = "b.txt";
    short path = 0;
    ASSERT_EQ(locate(name, &path), 0);
    EXPECT_EQ(path, id("loose"));
    EXPECT_EQ(pathcache_fast_removefile(cache, "b.txt"), 0);
    EXPECT_EQ(locate(name, &path), -1);
}

TEST_F(PathCache, RefreshOfAChangedFolderAndItsSignature) {
    write("ch/x.txt", "x");
    short ch = id("ch");
    ASSERT_EQ(pathcache_fast_addfolder(cache, ch), 0);
    // Room for 32 characters and the closing zero.
    char before[33], after[33];
    ASSERT_EQ(pathcache_fast_getsignature(cache, ch, before), 0);
    write("ch/y.txt", "y");
    std::string name = "y.txt";
    short path = 0;
    EXPECT_EQ(locate(name, &path), -1) << "not seen before the folder is refreshed";
    refresh(ch);
    EXPECT_EQ(locate(name, &path), 0);
    ASSERT_EQ(pathcache_fast_getsignature(cache, ch, after), 0);
    // The signature follows the folder's contents: adding y.txt changes it once the folder has
    // been refreshed.
    EXPECT_STRNE(before, after);
    EXPECT_EQ(strlen(after), 32u);
    // The callback is what a watcher's notice reaches.
    static short seen;
    // Static because the lambda is passed as a plain function pointer and so cannot capture a
    // local. Reset here since a static keeps its value if the test runs again in the same process.
    seen = 0;
    pathcache_fast_setfolderchangedcallback(cache, [](void*, short p) { seen = p; }, nullptr);
    pathcache_fast_folderchanged(cache, ch);
    EXPECT_EQ(seen, ch);
    // Removing the folder takes its files with it, so y.txt, found a moment ago, is no longer
    // answered.
    pathcache_fast_removefolder(cache, ch);
    EXPECT_EQ(pathcache_fast_containsfolder(cache, ch), 0);
    EXPECT_EQ(locate(name, &path), -1);
}

TEST_F(PathCache, SkipsDotNamesAndNodeModules) {
    write("sk/.secret", "x");
    // This node_modules is a plain file, so it is the name that is skipped, whatever kind of entry
    // carries it.
    write("sk/node_modules", "x");
    write("sk/fine.txt", "x");
    ASSERT_EQ(pathcache_fast_addfolder(cache, id("sk")), 0);
    for (const char* n : {".secret", "node_modules"}) {
        std::string name = n;
        short path = 0;
        EXPECT_EQ(locate(name, &path), -1) << n;
    }
    // A folder that cannot be added is reported with -1.
    EXPECT_EQ(pathcache_fast_addfolder(cache, id("nonexistent-folder")), -1);
}

} // namespace

namespace {

// Stands in for a real folder watcher. start and stop record the folders they are called for, and
// the callback and context handed to start are kept so that a test can send a change notice
// itself. Everything is static because the hooks are plain function pointers, so the lists outlive
// a test and must be cleared before use.
struct FakeWatcher {
    static inline std::vector<short> started, stopped;
    static inline t_folderwatch_changed_fn changed = nullptr;
    static inline void* context = nullptr;
    static void* start(short path, t_folderwatch_changed_fn fn, void* ctx) {
        started.push_back(path);
        changed = fn;
        context = ctx;
        // The handle is the folder id itself, which lets stop cast it back and tell which watch
        // ended.
        return reinterpret_cast<void*>(intptr_t(path));
    }
    static void stop(void* w) { stopped.push_back(short(reinterpret_cast<intptr_t>(w))); }
};

TEST_F(PathCache, EachCachedFolderIsWatchedWhileCached) {
    write("w1/a.txt", "x");
    short w1 = id("w1");
    FakeWatcher::started.clear();
    FakeWatcher::stopped.clear();
    // Set before the folder is added, because the watch starts as it joins. The hooks take no
    // cache and so hold for every one of them, which is why they are cleared at the end of the
    // test.
    pathcache_fast_setwatchhooks(&FakeWatcher::start, &FakeWatcher::stop);
    ASSERT_EQ(pathcache_fast_addfolder(cache, w1), 0);
    EXPECT_EQ(FakeWatcher::started, std::vector<short>{w1});
    static short told;
    told = 0;
    pathcache_fast_setfolderchangedcallback(cache, [](void*, short p) { told = p; }, nullptr);
    // Plays the watcher's part: the notice enters through the function and context the cache gave
    // to start, and comes out at the callback set above.
    FakeWatcher::changed(FakeWatcher::context, w1);
    EXPECT_EQ(told, w1) << "a watcher's notice reaches the folder-changed callback";
    pathcache_fast_removefolder(cache, w1);
    EXPECT_EQ(FakeWatcher::stopped, std::vector<short>{w1});
    pathcache_fast_setwatchhooks(nullptr, nullptr);
}

TEST_F(PathCache, GetPathsListsTheCachedFoldersAndOwnsNothing) {
    write("gp1/a.txt", "1");
    write("gp2/b.txt", "2");
    short one = id("gp1"), two = id("gp2");
    ASSERT_EQ(pathcache_fast_addfolder(cache, one), 0);
    ASSERT_EQ(pathcache_fast_addfolder(cache, two), 0);
    // Removing and adding the folder again must leave it in the list once, not twice and not
    // missing.
    pathcache_fast_removefolder(cache, one);
    ASSERT_EQ(pathcache_fast_addfolder(cache, one), 0);
    t_linklist* ll = pathcache_fast_getpaths(cache);
    ASSERT_NE(ll, nullptr);
    std::vector<short> ids;
    // The list holds the ids themselves in its pointer slots, so they are cast back and must never
    // be followed as pointers.
    for (long i = 0; i < long(linklist_getsize(ll)); ++i) ids.push_back(short(intptr_t(linklist_getindex(ll, i))));
    // Both sides are sorted, so the test does not depend on the order in which folders are listed.
    std::sort(ids.begin(), ids.end());
    std::vector<short> want{one, two};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ids, want);
    object_free(ll);   // frees the list only: the ids are not objects
    EXPECT_EQ(pathcache_fast_containsfolder(cache, one), 1);
    // The cache is an object of its class: the same list by message.
    EXPECT_STREQ(object_classname(cache)->s_name, "pathcache_fast");
    auto* bymessage = static_cast<t_linklist*>(object_method(cache, gensym("getpaths")));
    ASSERT_NE(bymessage, nullptr);
    EXPECT_EQ(linklist_getsize(bymessage), 2);
    object_free(bymessage);
    // A null cache gives a null list, not an empty one.
    EXPECT_EQ(pathcache_fast_getpaths(nullptr), nullptr);
}

} // namespace

namespace {

// A folder of reference pages is read at the first page lookup: a page written after the
// folder joined is found then, while an ordinary folder's later file is not; other
// lookups leave the pages unread.
TEST_F(PathCache, AReferencePageFolderIsReadAtTheFirstPageLookup) {
    write("refpages/print.kelref.xml", "<kelclassref name=\"print\"/>");
    write("plain/early.txt", "1");
    short pages = id("refpages"), plain = id("plain");
    ASSERT_EQ(pathcache_fast_addfolder(cache, pages), 0);
    ASSERT_EQ(pathcache_fast_addfolder(cache, plain), 0);
    EXPECT_EQ(pathcache_fast_containsfolder(cache, pages), 1) << "it is on the list before it is read";
    EXPECT_EQ(pathcache_fast_addfolder(cache, pages), 0) << "a second join changes nothing";
    // Both of these files are written after their folders joined. That is the difference under
    // test: gate.kelref.xml will be found, late.txt will not.
    write("refpages/gate.kelref.xml", "<kelclassref name=\"gate\"/>");
    write("plain/late.txt", "2");
    struct Case {
        const char* name;
        long found;
        bool in_pages;
    } cases[] = {
        {"early.txt", 0, false},
        {"late.txt", -1, false},          // an ordinary folder was read when it joined
        {"gate.kelref.xml", 0, true},     // the page folder is read now, with the later page
        {"print.kelref.xml", 0, true},
        {"nothing.kelref.xml", -1, false},
    };
    // The order of the cases matters. The two .txt lookups come first, while the pages are still
    // unread, and gate.kelref.xml is the lookup that makes the cache read them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.name;
        short path = 0;
        EXPECT_EQ(locate(name, &path), c.found);
        // path is compared only after a successful lookup, since a failed one promises no folder.
        if (c.found == 0) {
            EXPECT_EQ(path, c.in_pages ? pages : plain);
        }
    }
    // Read once: a page written after that first lookup waits for the folder's refresh.
    write("refpages/late.kelref.xml", "x");
    std::string late = "late.kelref.xml";
    short path = 0;
    EXPECT_EQ(locate(late, &path), -1);
    refresh(pages);
    // Set again because locate writes the lookup's buffer back into the string even when nothing
    // was found.
    late = "late.kelref.xml";
    EXPECT_EQ(locate(late, &path), 0);
    EXPECT_EQ(path, pages);
}

// Leaving the search path before it was read, the folder answers nothing.
TEST_F(PathCache, AReferencePageFolderRemovedUnreadAnswersNothing) {
    write("refpages/print.kelref.xml", "x");
    short pages = id("refpages");
    ASSERT_EQ(pathcache_fast_addfolder(cache, pages), 0);
    // Removed before any page lookup, so the folder is still waiting to be read. The lookup below
    // would be the one to read it, and must not bring it back.
    pathcache_fast_removefolder(cache, pages);
    EXPECT_EQ(pathcache_fast_containsfolder(cache, pages), 0);
    std::string name = "print.kelref.xml";
    short path = 0;
    EXPECT_EQ(locate(name, &path), -1);
}

} // namespace

// A folder whose listing takes the kernel several reads (over 32 KB of entries): every
// file is in the cache, first and last, and dot-names and ".DS_Store" are not.
TEST_F(PathCache, AFolderListedInSeveralReadsIsCachedWhole) {
    // Makes names of 126 to 128 characters, so 600 files are enough to overflow a single read of
    // the listing.
    const std::string pad(120, 'x');
    constexpr int kFiles = 600;   // some 80 KB of directory entries
    for (int i = 0; i < kFiles; i++) write("big/f" + std::to_string(i) + pad + ".txt", "x");
    write("big/.hidden.txt", "h");
    write("big/.DS_Store", "d");
    short big = id("big");
    ASSERT_EQ(pathcache_fast_addfolder(cache, big), 0);
    // Samples the start, middle and end (0, 1, 300 and 599), where a lost first or last read would
    // show. The count at the end covers the rest.
    for (int i : {0, 1, kFiles / 2, kFiles - 1}) {
        std::string name = "f" + std::to_string(i) + pad + ".txt";
        short path = 0;
        EXPECT_EQ(locate(name, &path), 0) << i;
        EXPECT_EQ(path, big) << i;
    }
    for (const char* hidden : {".hidden.txt", ".DS_Store"}) {
        std::string name = hidden;
        short path = 0;
        EXPECT_NE(locate(name, &path), 0) << hidden;
    }
    long folders = 0, files = 0, basenames = 0;
    ASSERT_EQ(pathcache_fast_counts(cache, &folders, &files, &basenames), 0);
    // Exactly 600: an entry lost or counted twice between reads would change the number, and so
    // would either hidden file.
    EXPECT_EQ(files, kFiles);
}
