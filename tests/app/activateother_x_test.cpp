// Another program's window brought to the front by sysprocess_activate, with small X
// clients of the test's own (this test program started again in a helper role): without
// a window manager the window is raised over the one covering it and given the focus;
// with a manager that keeps the desktop's convention, the manager is asked through
// _NET_ACTIVE_WINDOW on the root window and the window is left for it to raise.
#include "ui/platform/kel_platformui.h"
#include "sched/kel_sysprocess.h"
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/activatehelper.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// This program started again in a helper's role runs it and never reaches the tests.
const bool g_helper_checked = [] {
    if (const char* role = std::getenv("KEL_ACTIVATE_HELPER")) activatehelper_run(role);
    return true;
}();

// ---- the test's side ----

pid_t start_helper(const std::string& role) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("KEL_ACTIVATE_HELPER=" + role);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// The helper's window (by the owner it names), once shown.
std::string window_of(pid_t pid) {
    std::string id;
    kelapptest::wait_for([&] {
        id = kelapptest::output_of("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null | head -1");
        return !id.empty();
    }, 5000);
    return id;
}

// Where the window lies in the root's stacking order (0 at the bottom), -1 when absent.
long stack_place(const std::string& wid) {
    std::vector<long> ids;
    std::stringstream in(kelapptest::output_of("xwininfo -root -children 2>/dev/null"));
    for (std::string line; std::getline(in, line);) {
        long id = 0;
        if (std::sscanf(line.c_str(), " 0x%lx", &id) == 1) ids.push_back(id);
    }
    std::reverse(ids.begin(), ids.end());
    auto it = std::find(ids.begin(), ids.end(), std::stol(wid));
    return it == ids.end() ? -1 : long(it - ids.begin());
}

std::string focused() { return kelapptest::output_of("xdotool getwindowfocus 2>/dev/null"); }

struct ActivateOther : ::testing::Test {
    void SetUp() override {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        // The window layer's hooks, as the application installs them.
        cocoa_utils_trackwindows(1);
    }
    void TearDown() override {
        cocoa_utils_trackwindows(0);
        for (pid_t p : helpers) stop(p);
        gui.reset();
    }
    pid_t helper(const std::string& role) {
        pid_t p = start_helper(role);
        helpers.push_back(p);
        return p;
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::vector<pid_t> helpers;
};

} // namespace

TEST_F(ActivateOther, WithoutAWindowManagerTheWindowIsRaisedAndFocused) {
    KEL_NEEDS_DISPLAY("ActivateOther.WithoutAWindowManagerTheWindowIsRaisedAndFocused");
    pid_t a = helper("client 100 100");
    std::string wa = window_of(a);
    ASSERT_FALSE(wa.empty());
    pid_t b = helper("client 150 130");
    std::string wb = window_of(b);
    ASSERT_FALSE(wb.empty());
    ASSERT_GT(stack_place(wb), stack_place(wa)) << "the second covers the first";
    EXPECT_EQ(sysprocess_activate(a), 0);
    EXPECT_TRUE(kelapptest::wait_for([&] { return stack_place(wa) > stack_place(wb); }, 3000))
        << kelapptest::output_of("xwininfo -root -children");
    EXPECT_TRUE(kelapptest::wait_for([&] { return focused() == wa; }, 3000)) << focused() << " not " << wa;
    // And back: the other one comes over it again.
    EXPECT_EQ(sysprocess_activate(b), 0);
    EXPECT_TRUE(kelapptest::wait_for([&] { return stack_place(wb) > stack_place(wa) && focused() == wb; }, 3000));
    // A process that has no window here (the one that started this run): nothing moves.
    EXPECT_EQ(sysprocess_activate(getppid()), 0);
    EXPECT_GT(stack_place(wb), stack_place(wa));
}

TEST_F(ActivateOther, AWindowManagerIsAskedAndRaisesItItself) {
    KEL_NEEDS_DISPLAY("ActivateOther.AWindowManagerIsAskedAndRaisesItItself");
    pid_t a = helper("client 100 100");
    std::string wa = window_of(a);
    pid_t b = helper("client 150 130");
    std::string wb = window_of(b);
    ASSERT_FALSE(wa.empty() || wb.empty());
    std::string heard = kelapptest::temp_dir() + "/activate-manager.txt";
    std::remove(heard.c_str());
    helper("manager " + heard);
    ASSERT_TRUE(kelapptest::wait_for([&] { return kelapptest::slurp(heard).find("ready") != std::string::npos; }, 5000));
    EXPECT_EQ(sysprocess_activate(a), 0);
    // The manager hears the request for the first window, as a pager's (source 2).
    EXPECT_TRUE(kelapptest::wait_for([&] { return kelapptest::slurp(heard).find(std::to_string(std::stol(wa)) + " 2") != std::string::npos; }, 3000))
        << kelapptest::slurp(heard);
    // This manager only listens: the window stays where it was.
    EXPECT_GT(stack_place(wb), stack_place(wa));
}
