// Name completion while a new box is typed in kel's own window, as a person would use it:
// "pr" in a new box of a ctrl+N patcher opens the list under the box and puts the best
// name in with its rest selected, Tab accepts it, Return makes the object, and ctrl+S
// saves the box with the accepted name.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using kelapptest::geometry;
using kelapptest::output_of;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

void keys(const std::string& wid, const std::string& key) {
    run({"xdotool", "windowfocus", "--sync", wid, "key", "--delay", "50", key});
}
// Pixels of a screen rectangle of the picture that are not the colour at its top left.
int marked_pixels(const std::string& png, int x, int y, int w, int h) {
    std::string n = output_of("convert '" + png + "' -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                              std::to_string(x) + "+" + std::to_string(y) +
                              " +repage -colorspace Gray -threshold 45% -negate -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null");
    return std::atoi(n.c_str());
}
// The mean grey of a screen rectangle (0 black … 1 white).
double mean_grey(const std::string& png, int x, int y, int w, int h) {
    std::string n = output_of("convert '" + png + "' -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                              std::to_string(x) + "+" + std::to_string(y) +
                              " +repage -colorspace Gray -format '%[fx:mean]' info: 2>/dev/null");
    return std::atof(n.c_str());
}

} // namespace

TEST(CompletionX, TypingANameShowsTheListAndTabAcceptsTheBestName) {
    KEL_NEEDS_DISPLAY("CompletionX.TypingANameShowsTheListAndTabAcceptsTheBestName");
    kelapptest::WindowedRun kel("completion");
    std::string saved_path = kel.dir + "/completed.kelpat";
    std::string src = std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/examples/hello.kelpat";
    kel.start({src}, "KEL_TEST_DIALOGS=" + saved_path);
    std::string hello = kel.window("hello");
    ASSERT_FALSE(hello.empty()) << slurp(kel.log);
    int top = 80 - geometry(hello).y;
    keys(hello, "ctrl+n");
    std::string wid = kel.window("Untitled1");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kelapptest::Geometry g = geometry(wid);
    const int cx = 60, cy = 50;
    run({"xdotool", "mousemove", std::to_string(g.x + cx), std::to_string(g.y + top + cy), "sleep", "0.2", "click",
         "--repeat", "2", "--delay", "80", "1", "sleep", "0.4"});
    std::string before = kel.dir + "/before.png";
    run({"import", "-window", "root", before});
    run({"xdotool", "type", "--delay", "120", "pr"});
    // The list opens under the box: 350 wide, at least seven rows of 20.
    const int lx = g.x + cx + 10, ly = g.y + top + cy + 30;
    std::string shot = kel.dir + "/list.png";
    bool shown = wait_for([&] {
        run({"import", "-window", "root", shot});
        return std::abs(mean_grey(shot, lx, ly, 300, 120) - mean_grey(before, lx, ly, 300, 120)) > 0.02 &&
               marked_pixels(shot, lx, ly, 300, 120) > 40;
    }, 6000);
    fs::copy_file(shot, kel.dir + "/../completion-list.png", fs::copy_options::overwrite_existing);
    ASSERT_TRUE(shown) << "no list under the box: " << shot << "\n" << slurp(kel.log);
    // The best name is filled in after the two typed letters, its rest selected (highlighted).
    EXPECT_GT(std::abs(mean_grey(shot, g.x + cx + 22, g.y + top + cy + 4, 24, 14) -
                       mean_grey(before, g.x + cx + 22, g.y + top + cy + 4, 24, 14)), 0.05) << shot;
    run({"xdotool", "key", "--delay", "80", "Tab", "Return"});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // The list went with the edit.
    std::string after = kel.dir + "/after.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", after});
        return std::abs(mean_grey(after, lx, ly + 20, 300, 100) - mean_grey(before, lx, ly + 20, 300, 100)) < 0.02;
    }, 4000)) << after;
    keys(wid, "ctrl+s");
    std::string saved;
    ASSERT_TRUE(wait_for([&] {
        saved = fs::exists(saved_path) ? slurp(saved_path) : "";
        return saved.find("\"boxes\"") != std::string::npos;
    }, 8000)) << slurp(kel.log);
    // "print" leads the shipped favourites among the names that begin with "pr".
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("text"\s*:\s*"print")"))) << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("numinlets"\s*:\s*1\s*,)"))) << saved;
}
