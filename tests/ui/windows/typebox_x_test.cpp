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
using kelapptest::geometry;
using kelapptest::output_of;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

void keys(const std::string& wid, const std::string& key) {
    run({"xdotool", "windowfocus", "--sync", wid, "key", "--delay", "50", key});
}
int dark_pixels(const std::string& png, int x, int y, int w, int h) {
    std::string n = output_of("convert '" + png + "' -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                              std::to_string(x) + "+" + std::to_string(y) +
                              " +repage -colorspace Gray -threshold 45% -negate -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null");
    return std::atoi(n.c_str());
}

} // namespace

TEST(TypeBoxX, DoubleClickTypeReturnMakesTheObjectAndItIsSaved) {
    KEL_NEEDS_DISPLAY("TypeBoxX.DoubleClickTypeReturnMakesTheObjectAndItIsSaved");
    kelapptest::WindowedRun kel("typebox");
    std::string saved_path = kel.dir + "/typed.kelpat";
    std::string src = std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/examples/hello.kelpat";
    kel.start({src}, "KEL_TEST_DIALOGS=" + saved_path);
    // hello's canvas starts at screen point (100, 80): the window's own top and left give the
    // height of the menu bar and the top toolbar, and the left toolbar's width.
    std::string hello = kel.window("hello");
    ASSERT_FALSE(hello.empty()) << slurp(kel.log);
    int top = 80 - geometry(hello).y, left = 100 - geometry(hello).x;
    keys(hello, "ctrl+n");
    std::string wid = kel.window("Untitled1");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kelapptest::Geometry g = geometry(wid);
    // A double click on the empty canvas at canvas point (60, 50).
    const int cx = 60, cy = 50;
    run({"xdotool", "mousemove", std::to_string(g.x + left + cx), std::to_string(g.y + top + cy), "sleep", "0.2", "click",
         "--repeat", "2", "--delay", "80", "1", "sleep", "0.4"});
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
    keys(wid, "ctrl+s");
    std::string saved;
    ASSERT_TRUE(wait_for([&] {
        saved = fs::exists(saved_path) ? slurp(saved_path) : "";
        return saved.find("\"boxes\"") != std::string::npos;
    }, 8000)) << slurp(kel.log);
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
