// The patcher's hook table after a whole start-up: every floor built on the patcher has
// answered what the patcher asks of it, so no drop, window, watchpoint, parameter,
// project or prototype the patcher reaches through a hook is silently missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_kel.h"

namespace {

TEST(PatcherHooksRun, AFullStartUpLeavesNoHookOfThePatcherEmpty) {
    if (!kelapptest::have_kel()) GTEST_SKIP() << "this build has no application";
    kelapptest::Outcome r = kelapptest::run_kel(
        {"--headless", kelapptest::write_patcher("patcherhooks.kelpat", {"kelapptest patcherhooks"})});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string count, unset;
    for (const std::string& l : r.out_lines()) {
        if (l.rfind("patcherhooks: ", 0) == 0) count = l;
        else if (l.rfind("patcherhook ", 0) == 0) unset += "\n" + l;
    }
    EXPECT_TRUE(unset.empty()) << unset;
    // Counted from the table itself, so a line missing from the output shows too.
    EXPECT_EQ(count, "patcherhooks: 83 of 83 set") << r.out;
}

} // namespace
