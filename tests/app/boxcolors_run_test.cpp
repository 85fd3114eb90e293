// The legacy box colours through whole runs: a patcher's "kel boxcolor" with the save flag
// sets the entry and writes "kelboxcolors.txt", "getboxcolor" answers it as bytes, and the
// next start reads the file back; a line of that file that is no box colour is not run.
#include "run_kel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace kelapptest;

namespace {

// A patcher whose loadbang sends the message box's text; "bcreply" prints what comes back.
std::string patcher(const std::string& name, const std::string& message) {
    return write_file(name, R"({"patcher":{"rect":[100,80,400,300],"boxes":[
{"box":{"kelclass":"newobj","text":"loadbang","id":"obj-1","patching_rect":[20,20,60,22]}},
{"box":{"kelclass":"message","text":")" + message + R"(","id":"obj-2","patching_rect":[20,60,200,22]}},
{"box":{"kelclass":"newobj","text":"receive bcreply","id":"obj-3","patching_rect":[20,100,100,22]}},
{"box":{"kelclass":"newobj","text":"print reply","id":"obj-4","patching_rect":[20,140,100,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
{"patchline":{"source":["obj-3",0],"destination":["obj-4",0]}}]}})");
}

} // namespace

TEST(BoxColorsRun, ASavedBoxColourIsAnsweredWrittenAndReadAtTheNextStart) {
    if (!have_kel()) GTEST_SKIP() << "no application in this build";
    const std::string config = temp_dir() + "/boxcolors-config";
    std::filesystem::remove_all(config);
    std::filesystem::create_directories(config);
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + config};
    const std::string file = config + "/kel/kelboxcolors.txt";

    Outcome r = run_kel({"--headless", patcher("bc-set.kelpat", ";kel boxcolor 3 255 0 0 1;kel getboxcolor 3 bcreply;"
                                                                 "kel boxcolor 0 1 2 3 1;kel getboxcolor 0 bcreply"),
                         "--run-for", "300"},
                        env);
    EXPECT_EQ(r.posted_by("reply"), (std::vector<std::string>{"255 0 0", "170 170 170"})) << r.out << r.err;
    std::string text = read_text(file);
    EXPECT_NE(text.find("kel boxcolor 3 255 0 0 0"), std::string::npos) << text;
    EXPECT_NE(text.find("kel boxcolor 0 170 170 170 0"), std::string::npos) << "entry 0 never changes: " << text;

    // The next start reads the file; a line that is not a box colour is reported, not run.
    std::ofstream(file, std::ios::app) << "kel boxcolor 5 0 0 255 0;\nbcreply tampered;\n";
    r = run_kel({"--headless", patcher("bc-get.kelpat", ";kel getboxcolor 3 bcreply;kel getboxcolor 5 bcreply"), "--run-for",
                 "300"},
                env);
    EXPECT_EQ(r.posted_by("reply"), (std::vector<std::string>{"255 0 0", "0 0 255"})) << r.out << r.err;
    EXPECT_NE(r.err.find("kelboxcolors.txt: ignored 1 line"), std::string::npos) << r.err;
}
