// Watching cached folders: changes reach the cache from the main thread's poll, after the debounce.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "files_fixture.h"
#include "files/kel_pathextra.h"

using keltest::FilesTest;

namespace {

class FolderWatch : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        folderwatch_install();
        old_debounce = folderwatch_setdebounce(0);
        cache = pathcache_fast_new(0);
        old_fresh = pathcache_fast_setfreshness(0);
        seen.clear();
        pathcache_fast_setfolderchangedcallback(cache, [](void*, short p) { seen.push_back(p); }, nullptr);
    }
    void TearDown() override {
        pathcache_fast_free(cache);
        pathcache_fast_setwatchhooks(nullptr, nullptr);
        folderwatch_setdebounce(old_debounce);
        pathcache_fast_setfreshness(old_fresh);
    }
    // Polls like the main thread does until a folder is reported or time runs out.
    bool wait_for_notice(long ms) {
        for (long waited = 0; waited < ms; waited += 5) {
            if (folderwatch_poll() > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    t_pathcache_fast* cache = nullptr;
    long old_debounce = 0, old_fresh = 0;
    static inline std::vector<short> seen;
};

TEST_F(FolderWatch, AChangeInACachedFolderReachesTheCache) {
    mkdir("wf");
    short wf = id("wf");
    long before = folderwatch_count();
    ASSERT_EQ(pathcache_fast_addfolder(cache, wf), 0);
    EXPECT_EQ(folderwatch_count(), before + 1);
    EXPECT_EQ(folderwatch_poll(), 0) << "nothing happened yet";
    write("wf/new.txt", "x");
    ASSERT_TRUE(wait_for_notice(3000));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), wf);
    pathcache_fast_removefolder(cache, wf);
    EXPECT_EQ(folderwatch_count(), before);
    seen.clear();
    write("wf/later.txt", "x");
    EXPECT_FALSE(wait_for_notice(200)) << "a folder that left the cache is not reported";
}

TEST_F(FolderWatch, NoticesWaitForTheFolderToBeQuiet) {
    mkdir("q");
    ASSERT_EQ(pathcache_fast_addfolder(cache, id("q")), 0);
    folderwatch_setdebounce(60000);
    for (const char* n : {"q/a.txt", "q/b.txt", "q/c.txt"}) write(n, "x");
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(folderwatch_poll(), 0) << "inside the debounce time";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(seen.empty());
    folderwatch_setdebounce(0);
    EXPECT_TRUE(wait_for_notice(3000));
    EXPECT_EQ(seen.front(), id("q"));
}

// Kernel watches asked for while the start delay runs start later: a folder changed
// meanwhile, or gone, is reported when they start; one left alone is not; later
// changes are reported as usual.
TEST_F(FolderWatch, WatchesThatStartLateReportWhatChangedMeanwhile) {
    // The start delay holds only while the watcher starts: start it afresh, as a new run does.
    folderwatch_terminate();
    long old = folderwatch_setarmdelay(300);
    for (const char* f : {"early", "quiet", "gone"}) mkdir(f);
    short early = id("early"), quiet = id("quiet"), gone = id("gone");
    for (short f : {early, quiet, gone}) ASSERT_EQ(pathcache_fast_addfolder(cache, f), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));   // a later folder time
    write("early/new.txt", "x");
    ASSERT_EQ(::rmdir((dir + "/gone").c_str()), 0);
    EXPECT_EQ(folderwatch_poll(), 0) << "no watch has started yet";
    ASSERT_TRUE(wait_for_notice(3000));
    wait_for_notice(200);   // the rest of that round
    auto told = [&](short f) { return std::find(seen.begin(), seen.end(), f) != seen.end(); };
    EXPECT_TRUE(told(early));
    EXPECT_TRUE(told(gone));
    EXPECT_FALSE(told(quiet));
    seen.clear();
    write("quiet/later.txt", "x");
    ASSERT_TRUE(wait_for_notice(3000));
    EXPECT_TRUE(told(quiet));
    folderwatch_setarmdelay(old);
}

// With a main-loop timer for the arming (the application's), watches asked for during
// the delay start no thread: the timer is asked for the delay, and the arming it calls
// reports what changed meanwhile and starts the thread for what follows.
long threads_now() {
    long n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory() ? 1 : 0;
    return n;
}
std::vector<long> s_timer_asks;

TEST_F(FolderWatch, WithALoopTimerTheThreadWaitsForTheArming) {
    folderwatch_terminate();
    long old = folderwatch_setarmdelay(300);
    s_timer_asks.clear();
    folderwatch_setarmtimer([](long ms) { s_timer_asks.push_back(ms); });
    const long threads = threads_now();
    mkdir("timed");
    short timed = id("timed");
    ASSERT_EQ(pathcache_fast_addfolder(cache, timed), 0);
    EXPECT_EQ(s_timer_asks, std::vector<long>{300});
    EXPECT_EQ(threads_now(), threads) << "no thread before the arming";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));   // a later folder time
    write("timed/new.txt", "x");
    EXPECT_FALSE(wait_for_notice(400)) << "nothing is armed until the timer says so";
    folderwatch_armdue();
    EXPECT_GT(threads_now(), threads);   // a sanitizer's runtime may add one of its own
    ASSERT_TRUE(wait_for_notice(3000)) << "the change made before the arming";
    EXPECT_EQ(seen.back(), timed);
    seen.clear();
    write("timed/later.txt", "x");
    ASSERT_TRUE(wait_for_notice(3000)) << "a change after the arming, through the thread";
    EXPECT_EQ(seen.back(), timed);
    EXPECT_EQ(s_timer_asks.size(), 1u);
    pathcache_fast_removefolder(cache, timed);
    folderwatch_setarmtimer(nullptr);
    folderwatch_terminate();
    folderwatch_setarmdelay(old);
}

TEST_F(FolderWatch, TheApplicationCacheRefreshesAChangedSearchFolder) {
    if (!path_getcache()) path_buildcache();
    write("sf/one.txt", "x");
    short sf = id("sf");
    path_addpath(sf, 0, 0);
    write("sf/two.txt", "x");
    char name[MAX_PATH_CHARS] = "two.txt";
    short vol = 0;
    t_fourcc type = 0;
    bool found = false;
    for (long waited = 0; waited < 3000 && !found; waited += 5) {
        folderwatch_poll();
        snprintf(name, sizeof name, "two.txt");
        found = pathcache_fast_locatefile(path_getcache(), name, &vol, &type, nullptr, 0) == 0;
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(found) << "the folder was rescanned after the watcher's notice";
    EXPECT_EQ(vol, sf);
    path_removepath(sf);
}

} // namespace
