// The preferences tests: a private folder tree (every XDG folder points into it, a
// fresh preferences folder per test), an application object of class "kel" built
// the way the shell builds it, and the queue run by hand.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/kel.h"
#include "prefs/kel_prefs.h"
#include "tests/support/post_capture.h"

namespace prefstest {

// The application object (made once per program).
t_object* app();
// The folder the preferences of the running test live in.
std::string prefs_dir();
std::string prefs_file(const std::string& name);
void write_text(const std::string& full, const std::string& text);
std::string read_text(const std::string& full);
bool exists(const std::string& full);
// Runs what waits in the low-priority queue.
void run_queue();

// Each test starts with an empty preferences folder of its own and the store forgotten.
struct Prefs : ::testing::Test {
    void SetUp() override;
    void TearDown() override;
    keltest::PostCapture posts;
};

} // namespace prefstest
