// The hook tables of the upper floors after a whole start-up: every layer that answers
// the interface, the built-in objects, the MIDI layer or the projects has filled its
// entries, so no command they serve is left disabled and no call is dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_kel.h"

namespace {

TEST(FloorHooks, AHeadlessStartUpFillsEveryEntry) {
    if (!kelapptest::have_kel()) GTEST_SKIP() << "this build has no application";
    kelapptest::Outcome r =
        kelapptest::run_kel({"--headless", kelapptest::write_patcher("floorhooks.kelpat", {"kelapptest floorhooks"})});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string count, unset;
    for (const std::string& l : r.out_lines()) {
        if (l.find("floorhooks: ") != std::string::npos) count = l.substr(l.find("floorhooks: "));
        else if (l.find("floorhook ") != std::string::npos) unset += "\n" + l;
    }
    EXPECT_TRUE(unset.empty()) << unset;
    // Counted from the tables themselves, so a line missing from the output shows too.
    EXPECT_EQ(count, "floorhooks: 59 of 59 set") << r.out;
}

} // namespace
