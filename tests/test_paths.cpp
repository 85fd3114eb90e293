// Every test program knows the source and build trees, also when it is run by hand
// outside ctest; values already in the environment win.
//
// Every test program also gets a home and XDG folders of its own before its first test:
// ctest runs one test a process, side by side, and tests that leave preferences, recent
// items or editor logs in a shared home change what the next program finds at its start
// (a log left behind is restored into another test's patcher). A program started by a
// test program (a person test on its own display) inherits its parent's home.
#include "tests/support/temp_home.h"

#include <cstdlib>

namespace {
const bool g_paths_set = [] {
    setenv("KEL_TEST_SOURCE_DIR", KEL_TEST_SOURCE_DIR_VALUE, 0);
    setenv("KEL_TEST_BINARY_DIR", KEL_TEST_BINARY_DIR_VALUE, 0);
    const char* inherited = std::getenv("KEL_TEST_HOME");
    if (!inherited || !*inherited) {
        keltest::make_temp_home("kel-test");
        if (const char* h = std::getenv("HOME")) setenv("KEL_TEST_HOME", h, 1);
    }
    return true;
}();
} // namespace
