// The web view box in kel's window with the real web engine, as a person sees and uses it:
// unlocked it shows the grey placeholder with the page's address, locked the page (its red
// block), clicking the page's link prints the message, the window's keys work over the
// clicked page, closing the window ends the kel-webview program; without the program the
// placeholder stays and the console says so.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

namespace fs = std::filesystem;

// The fixture patcher, its page's address made absolute, written into the run's folder.
std::string fixture(const std::string& dir) {
    std::string text = slurp(std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/fixtures/web.kelpat");
    const std::string mark = "file:///FIXTURES/";
    size_t at = text.find(mark);
    if (at != std::string::npos) text.replace(at, mark.size(), "file://" + std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/fixtures/");
    std::string path = dir + "/web.kelpat";
    std::ofstream(path) << text;
    return path;
}

// The kel-webview children of the process.
std::vector<int> webviews(int parent) {
    std::vector<int> out;
    for (auto& e : fs::directory_iterator("/proc")) {
        std::string stat = slurp(e.path().string() + "/stat");
        size_t close = stat.rfind(')');
        if (stat.empty() || close == std::string::npos) continue;
        std::string comm = stat.substr(stat.find('(') + 1, close - stat.find('(') - 1);
        int ppid = std::atoi(stat.c_str() + close + 4);
        if (comm == "kel-webview" && ppid == parent) out.push_back(std::atoi(e.path().filename().c_str()));
    }
    return out;
}

// The program is built only where the engine's development files are.
bool have_webview() {
    return ::access((fs::path(kelapptest::kel_path()).parent_path() / "kel-webview").c_str(), X_OK) == 0;
}

bool alive(int pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

} // namespace

TEST(JwebX, UnlockedPlaceholderLockedPageAClickedLinkAndTheProgramEndsWithTheWindow) {
    KEL_NEEDS_DISPLAY("JwebX.UnlockedPlaceholderLockedPageAClickedLinkAndTheProgramEndsWithTheWindow");
    if (!have_webview()) GTEST_SKIP() << "kel-webview is not built";
    kelapptest::WindowedRun kel("jwebx");
    std::string rows = kel.dir + "/rows.txt", png = kel.dir + "/web.png";
    kel.start({fixture(kel.dir)}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("web");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // The box is at canvas (20, 20), 320 by 240; the canvas starts at screen (100, 80).
    kelapptest::Geometry g = kelapptest::geometry(wid);
    const int left = 100 - g.x, top = 80 - g.y;
    const std::string page = "file://" + std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/fixtures/web.html";

    // The saved address loads while the window is unlocked: title and address go out.
    ASSERT_TRUE(wait_for([&] { return kelapptest::console_rows_with(rows, "url " + page, "print") >= 1; }, 20000))
        << slurp(rows) << slurp(kel.log);
    EXPECT_GE(kelapptest::console_rows_with(rows, "title Fixture", "print"), 1) << slurp(rows);
    ASSERT_EQ(webviews(kel.pid).size(), 1u) << "one program for the one view";
    int program = webviews(kel.pid)[0];

    // Unlocked: the grey placeholder, the address written in it, no red page.
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        kelapptest::Rgb c = kelapptest::mean_rgb(png, left + 40, top + 150, 40, 40);
        return kelapptest::near_rgb(c, 221, 221, 221, 6);
    }, 10000)) << png;
    kelapptest::keep_picture(png, "jweb_unlocked");
    EXPECT_GT(kelapptest::dark_pixels(png, left + 22, top + 28, 316, 12), 20) << "the address in the placeholder " << png;
    auto red = [](const kelapptest::Rgb& c) { return c.r > 200 && c.g < 60 && c.b < 60; };
    EXPECT_EQ(kelapptest::pixels_where(png, left + 20, top + 20, 120, 80, red), 0) << png;

    // Locked: the page, its red block at the box's top left.
    run({"xdotool", "mousemove", std::to_string(100 + 420), std::to_string(80 + 340), "click", "1"});
    kelapptest::keys_in(wid, "ctrl+e");
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return kelapptest::pixels_where(png, 100 + 30, 80 + 30, 80, 50, red) > 3000;
    }, 15000)) << png << slurp(kel.log);
    kelapptest::keep_picture(png, "jweb_locked");

    // The page's link, clicked as a hand does: the message out of the box's outlet.
    run({"xdotool", "mousemove", std::to_string(100 + 20 + 60), std::to_string(80 + 20 + 122), "sleep", "0.3", "click", "1"});
    EXPECT_TRUE(wait_for([&] { return kelapptest::console_rows_with(rows, "kelmessage set 1 2.5 hello", "print") == 1; },
                         10000))
        << slurp(rows) << slurp(kel.log);

    // The window's keys work over the page a person has just clicked in: ctrl+E unlocks the
    // window (the placeholder again), and after the page is locked and clicked again ctrl+W
    // closes the window, which ends the program.
    run({"xdotool", "sleep", "0.5", "key", "ctrl+e"});
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return kelapptest::near_rgb(kelapptest::mean_rgb(png, left + 40, top + 150, 40, 40), 221, 221, 221, 6);
    }, 10000)) << "ctrl+E over the page " << png;
    kelapptest::keep_shot(png, "jweb_unlocked_by_key_over_page.png");
    run({"xdotool", "mousemove", std::to_string(100 + 420), std::to_string(80 + 340), "click", "1"});
    kelapptest::keys_in(wid, "ctrl+e");
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return kelapptest::pixels_where(png, 100 + 30, 80 + 30, 80, 50, red) > 3000;
    }, 15000)) << png;
    run({"xdotool", "mousemove", std::to_string(100 + 20 + 200), std::to_string(80 + 20 + 200), "sleep", "0.3", "click", "1"});
    run({"xdotool", "sleep", "0.5", "key", "ctrl+w"});
    EXPECT_TRUE(wait_for([&] { return !alive(program); }, 10000)) << "kel-webview " << program << " still runs";
    EXPECT_TRUE(wait_for([&] { return run({"xdotool", "getwindowname", wid}) != 0; }, 5000)) << "the window is open";
}

TEST(JwebX, WithoutTheProgramThePlaceholderStaysAndTheConsoleSaysSo) {
    KEL_NEEDS_DISPLAY("JwebX.WithoutTheProgramThePlaceholderStaysAndTheConsoleSaysSo");
    kelapptest::WindowedRun kel("jwebx-missing");
    // kel alone in a folder of its own (a link to the same program), with its resources.
    std::string bin = kel.dir + "/alone";
    fs::create_directories(bin);
    std::string built = kelapptest::kel_path();
    fs::create_hard_link(built, bin + "/kel");
    fs::create_directory_symlink(fs::canonical(fs::path(built).parent_path() / "resources"), bin + "/resources");
    std::string rows = kel.dir + "/rows.txt", png = kel.dir + "/web.png";
    const char* old = std::getenv("KEL_TEST_BINARY_DIR");
    std::string restore = old ? old : "";
    setenv("KEL_TEST_BINARY_DIR", bin.c_str(), 1);
    kel.start({fixture(kel.dir)}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    if (old) setenv("KEL_TEST_BINARY_DIR", restore.c_str(), 1);
    else unsetenv("KEL_TEST_BINARY_DIR");
    std::string wid = kel.window("web");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    EXPECT_TRUE(wait_for([&] { return kelapptest::console_holds(rows, "error loading instance of cocoa bundle"); }, 10000))
        << slurp(rows) << slurp(kel.log);
    EXPECT_TRUE(webviews(kel.pid).empty());
    kelapptest::keys_in(wid, "ctrl+e");
    kelapptest::Geometry g = kelapptest::geometry(wid);
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return kelapptest::near_rgb(kelapptest::mean_rgb(png, 100 - g.x + 40, 80 - g.y + 150, 40, 40), 221, 221, 221, 6);
    }, 10000)) << "the placeholder, locked or not " << png;
    kelapptest::keep_picture(png, "jweb_missing");
}

TEST(JwebX, ClickingAMessageThatSendsOpenWebOpensTheLockedPageInAWindowNamedByIt) {
    KEL_NEEDS_DISPLAY("JwebX.ClickingAMessageThatSendsOpenWebOpensTheLockedPageInAWindowNamedByIt");
    if (!have_webview()) GTEST_SKIP() << "kel-webview is not built";
    kelapptest::WindowedRun kel("jwebx-open");
    std::string page = "file://" + std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/fixtures/web.html";
    std::string file = kel.dir + "/opener.kelpat", png = kel.dir + "/open.png";
    std::ofstream(file) << R"({"patcher":{"fileversion":1,"classnamespace":"box","rect":[700,500,300,120],"locked":1,)"
                        << R"("toolbarvisible":0,"boxes":[{"box":{"kelclass":"message","text":"; kel openweb )" << page
                        << R"(","id":"obj-1","numinlets":2,"numoutlets":1,"patching_rect":[10,10,280,22]}}],"lines":[]}})";
    kel.start({file});
    std::string opener = kel.window("opener");
    ASSERT_FALSE(opener.empty()) << slurp(kel.log);
    EXPECT_TRUE(kel.find("Fixture").empty());
    run({"xdotool", "mousemove", "760", "520", "sleep", "0.3", "click", "1"});
    std::string wid = kel.window("Fixture", 20000);
    ASSERT_FALSE(wid.empty()) << "the new window takes the page's title\n" << slurp(kel.log);
    auto red = [](const kelapptest::Rgb& c) { return c.r > 200 && c.g < 60 && c.b < 60; };
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        kelapptest::Geometry g = kelapptest::geometry(wid);
        return kelapptest::pixels_where(png, g.x + 10, g.y + 30, 80, 50, red) > 3000;
    }, 15000)) << png;
    kelapptest::keep_picture(png, "jweb_openweb");
}
