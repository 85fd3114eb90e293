// A collective given to kel --headless loads the patchers it marks for loading.
#include "run_kel.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "tests/support/collective_bytes.h"

using namespace kelapptest;

namespace {

// Reads in binary so the bytes go into a collective unchanged. A file that cannot be opened gives
// an empty string, not an error.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(KelRun, ACollectiveRunsItsPatcher) {
    std::string main = slurp(write_patcher("colmain.kelpat", {"kelapptest post from the collective"}));
    std::string other = slurp(write_patcher("colother.kelpat", {"kelapptest post not loaded"}));
    keltest::CollectiveBytes c;
    // The entry given 0 goes in first, so being first in the collective is not enough to pass:
    // only the entry given 0x11 may post.
    c.add("colother.kelpat", "JSON", other, 0).add("colmain.kelpat", "JSON", main, 0x11);
    std::string file = write_file("run.klf", c.build());
    Outcome r = run_kel({"--headless", file});
    // Both words must appear, so an error about some other missing object does not skip the test.
    if (r.err.find("no such object") != std::string::npos && r.err.find("kelapptest") != std::string::npos)
        GTEST_SKIP() << "the test bundle is not in this build:\n" << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "from the collective\n") << "only the entry marked for loading runs";
    EXPECT_TRUE(console_errors(r).empty()) << r.err;
}

TEST(KelRun, AMalformedCollectiveIsOneError) {
    // The length 24 is needed because the bytes hold zeros: without it the string would end after
    // "kl@c". The literal is split before "dlsX" because the "d" would otherwise be read as a
    // third hex digit of \x10.
    std::string file = write_file("broken.klf", std::string("kl@c\0\0\0\x10\0\0\0\0\0\0\0\x10" "dlsX\0\0\0\x08", 24));
    Outcome r = run_kel({"--headless", file});
    std::vector<std::string> errors = console_errors(r);
    // An ASSERT, since errors[0] below needs an element.
    ASSERT_EQ(errors.size(), 1u) << r.err;
    EXPECT_NE(errors[0].find("broken.klf: error -1 making directory"), std::string::npos) << errors[0];
}

} // namespace

namespace {

// An "init*" text entry is a script of messages run before the collective's patchers load:
// here it adds the folder the loaded patcher's abstraction is found in.
TEST(KelRun, ACollectivesInitMessagesRunBeforeItsPatcher) {
    std::string folder = temp_dir() + "/initsearch";
    std::filesystem::create_directories(folder);
    write_patcher("initsearch/initabs.kelpat", {"kelapptest post from the init folder"});
    std::string main = slurp(write_patcher("initmain.kelpat", {"initabs"}));
    keltest::CollectiveBytes c;
    c.add("init*search", "TEXT", "kel setsearchpath_nonrecursive 7 \"" + folder + "\";\n", 0).add("initmain.kelpat", "JSON", main, 0x11);
    std::string file = write_file("init.klf", c.build());
    // The bytes are already in the collective; with the loose file gone, initmain can't be loaded
    // from the temporary folder instead.
    std::filesystem::remove(temp_dir() + "/initmain.kelpat");
    Outcome r = run_kel({"--headless", file});
    if (r.err.find("no such object") != std::string::npos && r.err.find("kelapptest") != std::string::npos)
        GTEST_SKIP() << "the test bundle is not in this build:\n" << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    // The post is made inside initabs, so this line appears only if the box "initabs" was resolved
    // when initmain loaded.
    EXPECT_EQ(r.out, "from the init folder\n") << r.err;
    EXPECT_TRUE(console_errors(r).empty()) << r.err;
}

} // namespace
