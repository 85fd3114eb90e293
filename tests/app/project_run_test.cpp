// A project opened from the command line: its top-level patcher loads and runs, its open
// actions reach a "receive" in it after the load, and lookups from that patcher find the
// project's own files before files of that name on the user's search path.
#include "run_kel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace kelapptest;
namespace fs = std::filesystem;

namespace {

TEST(ProjectRun, AProjectRunsItsTopLevelPatcherThenItsOpenActions) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    std::string root = temp_dir() + "/projectrun";
    fs::remove_all(root);
    fs::create_directories(root);
    // A copy: a run must not change the fixture.
    fs::copy(std::string(std::getenv("KEL_TEST_SOURCE_DIR")) + "/fixtures/Song", root + "/Song", fs::copy_options::recursive);
    std::string before = read_text(root + "/Song/Song.kelproj");
    // A helper of the same name on the user's search path, which the project's own must hide.
    std::string lib = root + "/library";
    fs::create_directories(lib);
    std::ofstream(lib + "/songhelper.kelpat")
        << "{ \"patcher\" : { \"fileversion\" : 1, \"boxes\" : [ { \"box\" : { \"kelclass\" : \"newobj\", \"text\" : "
           "\"kelapptest post the global helper\", \"id\" : \"obj-1\", \"patching_rect\" : [ 10.0, 10.0, 120.0, 22.0 ] } } "
           "], \"lines\" : [ ] } }\n";
    std::string prefs = temp_dir() + "/config/kel";
    fs::create_directories(prefs);
    std::ofstream(prefs + "/kelsearchpath.txt") << "kel setsearchpath 5 \"" << lib << "\" library;\n";

    Outcome r = run_kel({"--headless", root + "/Song/Song.kelproj"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "the project's helper\nstarted: bang\nprint: hello\n") << r.err;
    EXPECT_TRUE(console_errors(r).empty()) << r.err;
    EXPECT_EQ(read_text(root + "/Song/Song.kelproj"), before);

    // Outside the project the same name finds the one on the search path.
    std::ofstream(root + "/elsewhere.kelpat")
        << "{ \"patcher\" : { \"fileversion\" : 1, \"boxes\" : [ { \"box\" : { \"kelclass\" : \"newobj\", \"text\" : "
           "\"songhelper\", \"id\" : \"obj-1\", \"patching_rect\" : [ 10.0, 10.0, 120.0, 22.0 ] } } ], \"lines\" : [ ] } }\n";
    r = run_kel({"--headless", root + "/elsewhere.kelpat"});
    EXPECT_EQ(r.out, "the global helper\n") << r.err;
    fs::remove(prefs + "/kelsearchpath.txt");

    // In a folder of another name the project is refused, and nothing runs.
    fs::rename(root + "/Song", root + "/Other");
    r = run_kel({"--headless", root + "/Other/Song.kelproj"});
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("project 'Song.kelproj' is probably not in its project folder"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("to avoid unwanted side effects, project 'Song.kelproj' will not be loaded."), std::string::npos)
        << r.err;
    fs::remove_all(root);
}

} // namespace
