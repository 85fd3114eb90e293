// Archives opened as a person opens them: a package archive named on the command line of
// a windowed run asks before it installs (its Install button clicked with xdotool, or the
// question cancelled), a headless run refuses it, and a project archive unpacks and opens.
#include "run_kel.h"
#include "windowed_kel.h"
#include "xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

std::string fixture(const char* name) { return std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/fixtures/" + name; }

const char* kQuestion = "Install the package \"Foo\" version 1.4.2?";
const char* kQuestionPattern = "Install the package \"Foo\" version 1\\.4\\.2\\?";   // the window title, as a pattern

TEST(ArchivesRunX, ThePackageQuestionInstallsFooWhenItsButtonIsClicked) {
    KEL_NEEDS_DISPLAY("ArchivesRunX.ThePackageQuestionInstallsFooWhenItsButtonIsClicked");
    kelapptest::WindowedRun kel("install-foo");
    kel.start({fixture("Foo.kelpack")});
    ASSERT_GT(kel.pid, 0);
    std::string wid = kel.window(kQuestionPattern);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    std::string png = kel.dir + "/question.png";
    double grey = -1;
    wait_for([&] { return (grey = kelapptest::window_grey(wid, png)) > 0.05; }, 5000);
    EXPECT_GT(grey, 0.05);   // painted, not the black of a window not drawn yet
    std::string pkg = kel.dir + "/xdg-DATA/kel/packages/Foo";
    EXPECT_FALSE(fs::exists(pkg));   // nothing before the answer
    // The Install button sits at the right of the button row, 244 by 121 into the panel.
    kelapptest::Geometry g = kelapptest::geometry(wid);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run({"xdotool", "mousemove", std::to_string(g.x + 244), std::to_string(g.y + 121), "sleep", "0.15", "click", "1"});
    EXPECT_TRUE(wait_for([&] { return fs::exists(pkg + "/init/foo-init.kelpat"); })) << slurp(kel.log);
    EXPECT_TRUE(fs::exists(pkg + "/package-info.json"));
    // Its init folder ran once installed.
    EXPECT_TRUE(wait_for([&] { return slurp(kel.log).find("foo-init: bang") != std::string::npos; })) << slurp(kel.log);
}

TEST(ArchivesRunX, ACancelledQuestionWritesNothing) {
    KEL_NEEDS_DISPLAY("ArchivesRunX.ACancelledQuestionWritesNothing");
    kelapptest::WindowedRun kel("install-cancel");
    kel.start({fixture("Foo.kelpack")}, "KEL_TEST_DIALOGS=cancel");
    ASSERT_GT(kel.pid, 0);
    // The answered question still says what it asked on the console.
    ASSERT_TRUE(wait_for([&] { return slurp(kel.log).find(kQuestion) != std::string::npos; })) << slurp(kel.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(fs::exists(kel.dir + "/xdg-DATA/kel/packages/Foo"));
    EXPECT_EQ(slurp(kel.log).find("foo-init"), std::string::npos);
}

TEST(ArchivesRunX, FileInstallChoosesAnArchiveAndInstallsIt) {
    KEL_NEEDS_DISPLAY("ArchivesRunX.FileInstallChoosesAnArchiveAndInstallsIt");
    kelapptest::WindowedRun kel("install-menu");
    // The test switch answers the open dialog with the archive and the question with its first button.
    kel.start({}, "KEL_TEST_DIALOGS=" + fixture("Foo.kelpack"));
    ASSERT_GT(kel.pid, 0);
    std::string console = kel.window("Kel Console");
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    run({"xdotool", "windowmove", "--sync", console, "0", "0"});
    int file = kelapptest::bar_title_x(console, 1);
    ASSERT_GT(file, 0);
    kelapptest::Geometry c = kelapptest::geometry(console);
    std::string pkg = kel.dir + "/xdg-DATA/kel/packages/Foo";
    // File > Install..., 353 below the bar's top; a press lost on a loaded display is made again.
    wait_for([&] {
        run({"xdotool", "mousemove", std::to_string(file), std::to_string(c.y + 12), "click", "1"});
        run({"xdotool", "sleep", "0.6", "mousemove", std::to_string(file + 23), std::to_string(c.y + 353), "sleep", "0.3",
             "click", "1"});
        return wait_for([&] { return fs::exists(pkg + "/package-info.json"); }, 3000);
    }, 12000);
    EXPECT_TRUE(fs::exists(pkg + "/init/foo-init.kelpat")) << slurp(kel.log);
    EXPECT_TRUE(wait_for([&] { return slurp(kel.log).find("foo-init: bang") != std::string::npos; })) << slurp(kel.log);
}

TEST(ArchivesRun, HeadlessRunsRefuseAPackageAndOpenAProject) {
    if (!kelapptest::have_kel()) GTEST_SKIP() << "this build has no kel";
    std::string data = kelapptest::temp_dir() + "/data/kel";
    fs::remove_all(data + "/packages/Foo");
    kelapptest::Outcome r = kelapptest::run_kel({"--headless", fixture("Foo.kelpack")});
    std::string all = r.out + r.err;
    size_t at = all.find("package installer: Foo was not installed");
    EXPECT_NE(at, std::string::npos) << all;
    EXPECT_EQ(all.find("package installer: Foo was not installed", at + 1), std::string::npos);   // said once
    EXPECT_FALSE(fs::exists(data + "/packages/Foo"));

    fs::remove_all(data + "/Projects/Song");
    r = kelapptest::run_kel({"--headless", fixture("Song_20260105_090307.kelzip")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("song: bang"), std::string::npos) << r.out << r.err;   // its patcher's loadbang
    EXPECT_TRUE(fs::exists(data + "/Projects/Song/Song.kelproj"));
    fs::remove_all(data + "/Projects/Song");
}

} // namespace
