// Saving a patcher that is reached through a link, as a person does it: kel opened on a
// symbolic link to a private (0600) file that has a second hard link, a box typed on the
// canvas, ctrl+S. The real file holds the edit and keeps its mode, the link stays a link,
// the other name shares the new content, and no temporary file is left.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using kelapptest::dark_pixels;
using kelapptest::slurp;
using xdisplay::run;

namespace {

const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,500,360],"boxes":[
{"box":{"kelclass":"newobj","text":"t b","id":"obj-1","patching_rect":[40,40,60,22]}}],"lines":[]}})";
constexpr int kLeft = 100, kTop = 80;

} // namespace

TEST(LinkedSaveX, SavingThroughALinkWritesTheRealFileAndKeepsItsModeAndNames) {
    KEL_NEEDS_DISPLAY("LinkedSaveX.SavingThroughALinkWritesTheRealFileAndKeepsItsModeAndNames");
    kelapptest::WindowedRun kel("linkedsave");
    fs::create_directories(kel.dir + "/real");
    const std::string real = kel.dir + "/real/doc.kelpat", other = kel.dir + "/real/other-name.kelpat";
    const std::string link = kel.dir + "/doc.kelpat";
    std::ofstream(real) << kPatcher;
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    ASSERT_EQ(::link(real.c_str(), other.c_str()), 0);
    ASSERT_EQ(::symlink("real/doc.kelpat", link.c_str()), 0);
    int top = 0;
    std::string wid = kelapptest::start_unlocked(kel, link, kLeft, kTop, 40, 40, 60, 22, 320, 200, top);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // A new box typed at canvas point (200, 120).
    kelapptest::double_click_canvas(wid, top, 0, 200, 120);
    run({"xdotool", "type", "--delay", "60", "+ 1"});
    run({"xdotool", "key", "--delay", "80", "Return"});
    std::string saved = kelapptest::saved_matching(wid, real, R"("text":"\+1")");
    ASSERT_NE(saved.find("\"text\":\"+1\""), std::string::npos) << saved << slurp(kel.log);
    std::string png = kel.dir + "/saved.png";
    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../linkedsave-saved.png", fs::copy_options::overwrite_existing);
    EXPECT_GT(dark_pixels(png, 200, top + 120, 50, 22), 5) << png;

    struct stat st{}, ost{};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(other.c_str(), &ost), 0);
    EXPECT_EQ(ost.st_ino, st.st_ino) << "the other name no longer shares the file";
    EXPECT_EQ(slurp(other), slurp(real));
    EXPECT_FALSE(fs::exists(real + ".kel-tmp"));
    EXPECT_FALSE(fs::exists(link + ".kel-tmp"));
}
