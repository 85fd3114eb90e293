// The file watcher: bursts of notifications reach the owner once, 1000 ms after the
// last, and only when the file's date changed; driven by the scheduler's own time.
#include <chrono>
#include <cstdio>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "files_fixture.h"
#include "files/kel_filewatcher.h"
#include "files/kel_pathextra.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "tests/support/post_capture.h"

using keltest::FilesTest;
using keltest::PostCapture;

namespace {

struct Owner {
    t_object ob;
};
std::vector<std::pair<std::string, short>> g_told;
void owner_filechanged(Owner*, const char* name, void* path) { g_told.push_back({name ? name : "", short(intptr_t(path))}); }

t_object* new_owner() {
    static t_class* c = [] {
        t_class* k = class_new("fwtest_owner", nullptr, nullptr, sizeof(Owner), nullptr, 0, 0);
        class_addmethod(k, (method)owner_filechanged, "filechanged", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return (t_object*)object_alloc(c);
}

class FileWatcher : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        g_told.clear();
        // The owner's own scheduler, whose time only the test moves.
        sched = scheduler_new();
        scheduler_is_run_by_pluginterface(sched);
        scheduler_settime(sched, 0);
        owner = new_owner();
        object_obex_store(owner, gensym("#S"), (t_object*)sched);
    }
    void TearDown() override {
        for (t_filewatcher* w : watchers) object_free(w);
        object_free(owner);
        scheduler_free(sched);
    }
    t_filewatcher* watch(const char* name) {
        t_filewatcher* w = filewatcher_new(owner, id(""), name);
        if (w) watchers.push_back(w);
        return w;
    }
    // Runs the scheduler up to that time (ms).
    void run_to(double t) {
        scheduler_run(sched, t);
        sched_dequeue();   // the watcher's task runs on the main thread's queue
    }
    void at(double t) { scheduler_settime(sched, t); }
    // Gives the file a new modification date, seconds from now.
    void touch(const std::string& rel, int seconds) {
        struct timeval tv[2];
        gettimeofday(&tv[0], nullptr);
        tv[0].tv_sec += seconds;
        tv[1] = tv[0];
        ASSERT_EQ(utimes((dir + "/" + rel).c_str(), tv), 0);
    }
    t_scheduler* sched = nullptr;
    t_object* owner = nullptr;
    std::vector<t_filewatcher*> watchers;
};

TEST_F(FileWatcher, ABurstNotifiesOnce1000msAfterItsLastEvent) {
    write("f.txt", "one");
    t_filewatcher* w = watch("f.txt");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(filewatcher_start(w), 0);
    touch("f.txt", 100);
    for (double t : {0.0, 300.0, 600.0}) {
        at(t);
        filewatcher_notify(w);
        run_to(t + 1);
    }
    run_to(1599);
    EXPECT_TRUE(g_told.empty()) << "still inside the quiet time of the last event";
    run_to(1600);
    ASSERT_EQ(g_told.size(), 1u);
    EXPECT_EQ(g_told[0].first, "f.txt");
    EXPECT_EQ(g_told[0].second, id(""));
    // A notification without a new date tells nobody.
    at(5000);
    filewatcher_notify(w);
    run_to(7000);
    EXPECT_EQ(g_told.size(), 1u);
}

TEST_F(FileWatcher, AFolderNotifiesAfterEveryBurst) {
    t_filewatcher* w = watch(nullptr);
    ASSERT_EQ(filewatcher_start(w), 0);
    for (double burst : {0.0, 5000.0}) {
        at(burst);
        filewatcher_notify(w);
        at(burst + 200);
        filewatcher_notify(w);
        run_to(burst + 3000);
    }
    ASSERT_EQ(g_told.size(), 2u);
    EXPECT_EQ(g_told[0].first, "") << "a folder is told with an empty name";
}

TEST_F(FileWatcher, ARemovedOrRenamedFileIsReportedOnce) {
    for (bool rename_it : {false, true}) {
        g_told.clear();
        const std::string name = rename_it ? "renamed.txt" : "removed.txt";
        write(name, "x");
        t_filewatcher* w = watch(name.c_str());
        ASSERT_EQ(filewatcher_start(w), 0);
        if (rename_it) ASSERT_EQ(::rename((dir + "/" + name).c_str(), (dir + "/moved.txt").c_str()), 0);
        else ASSERT_EQ(::unlink((dir + "/" + name).c_str()), 0);
        for (double t : {0.0, 5000.0}) {
            at(t);
            filewatcher_notify(w);
            run_to(t + 2000);
        }
        EXPECT_EQ(g_told.size(), 1u) << name << ": once, not at every notification";
        write(name, "back");
        touch(name, 200);
        at(9000);
        filewatcher_notify(w);
        run_to(11000);
        EXPECT_EQ(g_told.size(), 2u) << name << ": and again when it comes back";
        filewatcher_stop(w);
    }
}

TEST_F(FileWatcher, WhatCannotBeWatched) {
    t_filewatcher* inside = filewatcher_new(owner, 12, "entry.kelpat");   // a collective's volume
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(filewatcher_start(inside), -1) << "a collective's volume";
    object_free(inside);
    t_filewatcher* missing = watch("missing.txt");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(filewatcher_start(missing), -1) << "a file without a date";
}

TEST_F(FileWatcher, WithoutFreeWatchesItStillStarts) {
    long old = folderwatch_setlimit(0);
    PostCapture posts;
    t_filewatcher* w = watch(nullptr);
    EXPECT_EQ(filewatcher_start(w), 0);
    EXPECT_EQ(object_attr_getlong(w, gensym("started")), 1);
    bool said = false;
    for (const std::string& t : posts.texts())
        said = said || t.find("can't subscribe to file, error") != std::string::npos;
    EXPECT_TRUE(said);
    folderwatch_setlimit(old);
    // Its notifications still work, from whoever sends them.
    filewatcher_notify(w);
    run_to(1000);
    EXPECT_EQ(g_told.size(), 1u);
    filewatcher_stop(w);
    EXPECT_EQ(object_attr_getlong(w, gensym("started")), 0);
}

TEST_F(FileWatcher, ChangesOnDiskReachTheOwner) {
    t_filewatcher* w = watch(nullptr);
    ASSERT_EQ(filewatcher_start(w), 0);
    write("new.txt", "x");
    // The main thread's queue runs the inotify poll; the watcher's clock does the rest.
    bool told = false;
    for (int i = 0; i < 600 && !told; ++i) {
        sched_dequeue();
        double now = 0;
        scheduler_gettime(sched, &now);
        run_to(now + 1000);
        told = !g_told.empty();
        if (!told) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(told);
    filewatcher_stop(w);
}

// While the application's watching has not started yet (a run's first seconds), a file's
// watch starts at once, since a change inside the file leaves its folder's time alone; a
// folder's watch starts with the rest and is told then what changed meanwhile.
TEST_F(FileWatcher, BeforeWatchingStartsAFileIsWatchedAtOnceAndAFolderLearnsLater) {
    folderwatch_terminate();   // a fresh watcher, as a new run has
    long old = folderwatch_setarmdelay(300);
    mkdir("docs");   // the file's folder, where nothing else changes
    write("docs/doc.txt", "old");
    touch("docs/doc.txt", -10);   // an older date, so the change below gives a new one
    t_filewatcher* file = filewatcher_new(owner, id("docs"), "doc.txt");
    ASSERT_NE(file, nullptr);
    watchers.push_back(file);
    t_filewatcher* folder = watch(nullptr);
    ASSERT_EQ(filewatcher_start(file), 0);
    ASSERT_EQ(filewatcher_start(folder), 0);
    {
        FILE* f = std::fopen((dir + "/docs/doc.txt").c_str(), "a");   // in place: the folder's time stays
        ASSERT_NE(f, nullptr);
        std::fputs(" more", f);
        std::fclose(f);
    }
    write("new.txt", "x");
    auto heard = [&](const std::string& name) {
        for (auto& t : g_told)
            if (t.first == name) return true;
        return false;
    };
    for (int i = 0; i < 600 && !(heard("doc.txt") && heard("")); ++i) {
        sched_dequeue();
        double now = 0;
        scheduler_gettime(sched, &now);
        run_to(now + 1000);
        if (!(heard("doc.txt") && heard(""))) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(heard("doc.txt")) << "the change inside the file";
    EXPECT_TRUE(heard("")) << "the folder's new entry";
    filewatcher_stop(file);
    filewatcher_stop(folder);
    folderwatch_setarmdelay(old);
}

} // namespace
