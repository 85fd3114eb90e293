// The application run headless twice: a preference changed through "kel" in the
// first run is in force in the second.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "tests/app/run_kel.h"

using namespace kelapptest;

namespace {

// The two runs are separate processes, so the preferences file is the only thing that can carry
// the values across.
TEST(PrefsRun, AChangeThroughKelIsInForceAtTheNextStart) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    std::string set = write_patcher("set.kelpat", {"kelapptest ask wiggletime 512 then autoboxedit 7 then "
                                                   "glengine gl3 then export_dpi 150 then quit"});
    Outcome first = run_kel({"--headless", set});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(console_errors(first).empty()) << first.err;
    // Looking at the file between the runs tells a failed save from a failed restore.
    std::string file = read_text(temp_dir() + "/config/kel/kelpreferences.kelpref");
    EXPECT_NE(file.find("\"wiggletime\" : 512"), std::string::npos) << file;

    std::string get = write_patcher("get.kelpat", {"kelapptest ask sendattr wiggletime apptest_reply then "
                                                   "getautoboxedit_patching apptest_reply then sendattr glengine "
                                                   "apptest_reply then sendattr export_dpi apptest_reply then quit"});
    Outcome second = run_kel({"--headless", get});
    ASSERT_EQ(second.status, 0) << second.err;
    // The whole output is compared, so order matters and nothing else may be printed. The 7 given
    // to "autoboxedit" comes back as 1.
    EXPECT_EQ(second.out, "reply wiggletime 512\nreply int 1\nreply glengine gl3\nreply export_dpi 150\n") << second.err;
}

// Starts with a file cut off in the middle of its JSON. The run must still end normally, answer
// with the default of 350 and say on the error output what happened.
TEST(PrefsRun, AnUnreadableFileStartsWithTheDefaultsAndIsKept) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    const std::string dir = temp_dir() + "/config/kel";
    ::mkdir(dir.c_str(), 0700);
    std::ofstream(dir + "/kelpreferences.kelpref") << "{\"preferences\": {\"wiggletime\": ";
    std::string get = write_patcher("get.kelpat", {"kelapptest ask sendattr wiggletime apptest_reply then quit"});
    Outcome r = run_kel({"--headless", get});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("reply wiggletime 350"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("kelpreferences.kelpref: not a readable JSON file; the defaults apply"), std::string::npos)
        << r.err;
    // The broken text is kept unchanged under the new name, so a user can still rescue settings
    // from it.
    EXPECT_EQ(read_text(dir + "/kelpreferences.kelpref.unreadable"), "{\"preferences\": {\"wiggletime\": ");
}

} // namespace
