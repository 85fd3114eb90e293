// Recent object names outlive the application: names added in one run of the
// application are saved in its simple preferences and back in the next run.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "tests/app/run_kel.h"

using namespace kelapptest;

namespace {

TEST(RecentNamesRun, NamesAddedInOneRunAreThereInTheNext) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    // "gamma" comes twice: it moves to the front and is kept once.
    std::string add = write_patcher("addrecent.kelpat", {"kelapptest recent alpha gamma beta gamma"});
    Outcome first = run_kel({"--headless", add});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(console_errors(first).empty()) << first.err;
    std::string file = read_text(temp_dir() + "/config/kel/kelsimplepreferences.json");
    EXPECT_NE(file.find("\"objectcollection\""), std::string::npos) << file;
    EXPECT_NE(file.find("\"box|newobj\""), std::string::npos) << file;

    std::string list = write_patcher("listrecent.kelpat", {"kelapptest recentlist"});
    Outcome second = run_kel({"--headless", list});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "recent: gamma beta alpha\n") << second.err;
}

TEST(RecentNamesRun, FavouritesAreKeptApartFromRecentNames) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    std::string add = write_patcher("addfav.kelpat", {"kelapptest favorite metro line", "kelapptest recent toggle"});
    Outcome first = run_kel({"--headless", add});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(console_errors(first).empty()) << first.err;

    std::string list = write_patcher("listfav.kelpat", {"kelapptest favoritelist", "kelapptest recentlist"});
    Outcome second = run_kel({"--headless", list});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("favorite: line metro\n"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("recent: toggle\n"), std::string::npos) << second.out;
}

} // namespace
