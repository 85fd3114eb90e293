// Quit tasks: newest first, once each, a task a running one installs runs next, and
// removal takes the newest match.
#include "sched/kel_quittask.h"
#include "kernel/kel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Labels in the order the tasks ran. The callbacks append here, and the tests compare the whole
// vector, so a task run twice or out of turn shows up.
std::vector<std::string> g_ran;
void record(void* arg) { g_ran.push_back(static_cast<const char*>(arg)); }
void other(void* arg) { g_ran.push_back(std::string("other ") + static_cast<const char*>(arg)); }
// The install happens while quittask_exec is still working through its tasks, so "late" must run
// in the same pass, ahead of "first".
void installs_more(void* arg) {
    g_ran.push_back(static_cast<const char*>(arg));
    quittask_install(record, (void*)"late");
}

struct QuitTasks : ::testing::Test {
    void SetUp() override {
        mess_init();
        g_ran.clear();
    }
    // Drains tasks that a failed test left installed; the labels this adds are cleared by the next
    // SetUp.
    void TearDown() override { quittask_exec(); }
};

TEST_F(QuitTasks, RunNewestFirstAndOnlyOnce) {
    quittask_install(record, (void*)"A");
    quittask_install(record, (void*)"B");
    quittask_install(record, (void*)"C");
    quittask_exec();
    EXPECT_EQ(g_ran, (std::vector<std::string>{"C", "B", "A"}));
    quittask_exec();
    EXPECT_EQ(g_ran.size(), 3u);
}

TEST_F(QuitTasks, TaskInstalledWhileRunningRunsNext) {
    quittask_install(record, (void*)"first");
    quittask_install(installs_more, (void*)"installer");
    quittask_exec();
    EXPECT_EQ(g_ran, (std::vector<std::string>{"installer", "late", "first"}));
}

TEST_F(QuitTasks, RemoveTakesTheNewestMatch) {
    // With nothing removed, the three installs below run as "other y", "x2", "x1". Removing record
    // by function drops x2, the newer of its two entries, which leaves "other y", "x1".
    struct Case {
        const char* what;
        void (*act)();
        std::vector<std::string> ran;
    } cases[] = {
        {"remove by function", [] { quittask_remove(record); }, {"other y", "x1"}},
        {"remove by function and argument", [] { quittask_remove2(record, (void*)"x1"); }, {"other y", "x2"}},
        {"remove2 with no match", [] { quittask_remove2(other, (void*)"x1"); }, {"other y", "x2", "x1"}},
        {"remove of a function never installed", [] { quittask_remove(installs_more); }, {"other y", "x2", "x1"}},
    };
    static const char* x1 = "x1";
    static const char* x2 = "x2";
    for (const Case& c : cases) {
        g_ran.clear();
        quittask_install(record, (void*)x1);
        quittask_install(record, (void*)x2);
        quittask_install(other, (void*)"y");
        c.act();
        // Also empties the task list, so the next case starts from its own three installs.
        quittask_exec();
        EXPECT_EQ(g_ran, c.ran) << c.what;
    }
}

} // namespace
