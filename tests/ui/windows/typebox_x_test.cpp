// Typing a new object box in kel's own window, driven with xdotool as a person would: a
// double click on the empty canvas of a new patcher opens an empty box there, "+ 1" and
// Return make the object (left selected), arrow keys nudge it, and ctrl+S saves it
// through the save panel.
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
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;


TEST(TypeBoxX, DoubleClickTypeReturnMakesTheObjectAndItIsSaved) {
    KEL_NEEDS_DISPLAY("TypeBoxX.DoubleClickTypeReturnMakesTheObjectAndItIsSaved");
    kelapptest::WindowedRun kel("typebox");
    std::string saved_path = kel.dir + "/typed.kelpat";
    int top = 0, left = 0;
    std::string wid = kel.open_untitled("KEL_TEST_DIALOGS=" + saved_path, top, left);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // A double click on the empty canvas at canvas point (60, 50).
    const int cx = 60, cy = 50;
    kelapptest::double_click_canvas(wid, top, left, cx, cy);
    std::string png = kel.dir + "/typing.png";
    run({"xdotool", "type", "--delay", "60", "+ 1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../typebox-typing.png", fs::copy_options::overwrite_existing);
    // The typed text shows in the box at the click.
    EXPECT_GT(dark_pixels(png, left + cx, top + cy, 40, 22), 5) << png;
    run({"xdotool", "key", "--delay", "50", "Return"});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // Return leaves the made box selected: Up nudges it one unit, Shift-Right one grid step.
    run({"xdotool", "key", "--delay", "80", "Up", "shift+Right"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    keys_in(wid, "ctrl+s");
    std::string saved = kelapptest::saved_patcher(saved_path);
    ASSERT_NE(saved.find("\"boxes\""), std::string::npos) << slurp(kel.log);
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("text"\s*:\s*"\+ 1")"))) << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("numinlets"\s*:\s*2\s*,)"))) << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("numoutlets"\s*:\s*1\s*,)"))) << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("patching_rect"\s*:\s*\[\s*75\.0\s*,\s*49\.0\s*,)"))) << saved;
    // One box only: the empty one became the object, it was not added beside it.
    const std::regex kelclass(R"("kelclass")");
    EXPECT_EQ(std::distance(std::sregex_iterator(saved.begin(), saved.end(), kelclass), std::sregex_iterator()), 1)
        << saved;
    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../typebox-made.png", fs::copy_options::overwrite_existing);
    EXPECT_GT(dark_pixels(png, left + cx + 15, top + cy - 1, 40, 22), 5) << png;
}
