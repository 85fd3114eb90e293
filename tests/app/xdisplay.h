// Tests that need a display: they run themselves again on a virtual display of their
// own, and drive the display with xdotool.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace xdisplay {

// Runs a program (no shell); its exit status, or -1. With wait false, *started gets the id.
int run(std::vector<std::string> args, bool wait = true, pid_t* started = nullptr);
// Runs xdotool with these steps ("mousemove", "100", "80", "click", "1", …).
void xdo(const std::vector<std::string>& steps);

// Runs this test program again on a virtual display of its own for the one test given,
// and answers true with *status its exit status (-2 when it cannot be done: no Xvfb and
// no display; -3 when KEL_SKIP_OWN_DISPLAY_TESTS is set, as in a program's whole run). In
// that run, or with a display but no Xvfb: false, the test goes on. A test runs once, or
// as often as KEL_X_TRIES says; only those of retried_tests() get a second try.
bool rerun_on_own_display(const char* test, int* status);
// The person tests that keep a second try, each with the X race it covers.
const std::vector<std::pair<std::string, std::string>>& retried_tests();
// How many tries the test gets.
int tries_of(const char* test);

// Removes the shared memory segments that programs of this user left behind when they
// ended without freeing them (the toolkit's screen images of a killed or crashed run):
// private, attached to nobody, their maker gone. Left alone they fill the system's
// table, and windows then stop taking keys. The count removed.
int reap_orphan_shared_memory();

void pump(int ms);
template <class F> bool pump_until(F f, int ms = 5000) {
    for (int i = 0; i < ms / 20; ++i) {
        if (f()) return true;
        pump(20);
    }
    return f();
}

} // namespace xdisplay

// In a test body: leaves the test after the run under the virtual display.
#define KEL_NEEDS_DISPLAY(test)                                              \
    do {                                                                     \
        int kel_status_ = 0;                                                 \
        if (xdisplay::rerun_on_own_display(test, &kel_status_)) {           \
            if (kel_status_ == -2) GTEST_SKIP() << "no display";             \
            if (kel_status_ == -3) GTEST_SKIP() << "runs on its own display, one test a process"; \
            EXPECT_EQ(kel_status_, 0) << "the run on its own display failed";    \
            return;                                                          \
        }                                                                    \
    } while (0)
