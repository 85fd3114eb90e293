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
using kelapptest::dark_pixels;
using kelapptest::geometry;
using kelapptest::keys_in;
using kelapptest::mean_grey;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;


TEST(CompletionX, TypingANameShowsTheListAndTabAcceptsTheBestName) {
    KEL_NEEDS_DISPLAY("CompletionX.TypingANameShowsTheListAndTabAcceptsTheBestName");
    kelapptest::WindowedRun kel("completion");
    std::string saved_path = kel.dir + "/completed.kelpat";
    int top = 0, left = 0;
    std::string wid = kel.open_untitled("KEL_TEST_DIALOGS=" + saved_path, top, left);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = geometry(wid);
    const int cx = 60, cy = 50;
    kelapptest::double_click_canvas(wid, top, left, cx, cy);
    std::string before = kel.dir + "/before.png";
    run({"import", "-window", "root", before});
    run({"xdotool", "type", "--delay", "120", "pr"});
    // The list opens under the box: 350 wide, at least seven rows of 20.
    const int lx = g.x + cx + 10, ly = g.y + top + cy + 30;
    std::string shot = kel.dir + "/list.png";
    bool shown = wait_for([&] {
        run({"import", "-window", "root", shot});
        return std::abs(mean_grey(shot, lx, ly, 300, 120) - mean_grey(before, lx, ly, 300, 120)) > 0.02 &&
               dark_pixels(shot, lx, ly, 300, 120) > 40;
    }, 6000);
    fs::copy_file(shot, kel.dir + "/../completion-list.png", fs::copy_options::overwrite_existing);
    ASSERT_TRUE(shown) << "no list under the box: " << shot << "\n" << slurp(kel.log);
    // The best name is filled in after the two typed letters: the box, grown with its text,
    // shows the rest highlighted, as selected, where the empty box had no highlight.
    auto selected = [](const kelapptest::Rgb& c) { return c.b > 150 && c.b - c.r > 60; };
    const int rx = g.x + left + cx + 18, ry = g.y + top + cy + 4;   // right of the typed "pr"
    EXPECT_GT(kelapptest::pixels_where(shot, rx, ry, 18, 14, selected), 10) << shot;
    EXPECT_LT(kelapptest::pixels_where(before, rx, ry, 18, 14, selected), 3) << before;
    run({"xdotool", "key", "--delay", "80", "Tab", "Return"});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // The list went with the edit.
    std::string after = kel.dir + "/after.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", after});
        return std::abs(mean_grey(after, lx, ly + 20, 300, 100) - mean_grey(before, lx, ly + 20, 300, 100)) < 0.02;
    }, 4000)) << after;
    keys_in(wid, "ctrl+s");
    std::string saved = kelapptest::saved_patcher(saved_path);
    ASSERT_NE(saved.find("\"boxes\""), std::string::npos) << slurp(kel.log);
    // "print" leads the shipped favourites among the names that begin with "pr".
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("text"\s*:\s*"print")"))) << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("numinlets"\s*:\s*1\s*,)"))) << saved;
}
