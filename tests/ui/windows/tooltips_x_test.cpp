// A box's hint in kel's own window, as a person sees it: resting the mouse on a box of a
// locked patcher shows its hint in a tip centred under the box; unlocked, no tip comes.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using kelapptest::dark_pixels;
using kelapptest::geometry;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {
constexpr int kLeft = 100, kTop = 80;
std::string at(int v) { return std::to_string(v); }
} // namespace

TEST(TooltipsX, RestingTheMouseOnALockedBoxShowsItsHintCentredUnderIt) {
    KEL_NEEDS_DISPLAY("TooltipsX.RestingTheMouseOnALockedBoxShowsItsHintCentredUnderIt");
    kelapptest::WindowedRun kel("tooltips");
    std::string file = kel.dir + "/hinted.kelpat";
    std::ofstream(file) << R"({"patcher":{"toolbarvisible":0,"locked":1,"rect":[100,80,500,360],"boxes":[
{"box":{"kelclass":"newobj","text":"print","id":"obj-1","hint":"Prints what it gets","patching_rect":[200,100,60,22]}}],
"lines":[]}})";
    kel.start({file});
    std::string wid = kel.window("hinted");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    ASSERT_EQ(geometry(wid).x, kLeft);
    std::string png = kel.dir + "/shot.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return dark_pixels(png, kLeft + 200, kTop + 100, 60, 22) > 10;
    }, 8000));
    run({"xdotool", "windowfocus", "--sync", wid});
    // The mouse comes to rest on the box.
    run({"xdotool", "mousemove", at(kLeft + 220), at(kTop + 111), "sleep", "0.2", "mousemove", at(kLeft + 225), at(kTop + 111)});
    // The tip lies below the box (its bottom at canvas y 122), centred on the box's middle (x 230).
    auto tipShown = [&] {
        run({"import", "-window", "root", png});
        return dark_pixels(png, kLeft + 180, kTop + 128, 100, 12) > 400;
    };
    ASSERT_TRUE(wait_for(tipShown, 5000)) << png;
    fs::copy_file(png, kel.dir + "/../tooltip-shown.png", fs::copy_options::overwrite_existing);
    int left = dark_pixels(png, kLeft + 150, kTop + 128, 80, 12), right = dark_pixels(png, kLeft + 230, kTop + 128, 80, 12);
    EXPECT_LT(std::abs(left - right), 120) << "centred under the box: " << left << " / " << right << "\n" << png;
    EXPECT_LT(dark_pixels(png, kLeft + 180, kTop + 150, 100, 20), 20) << "only one line below the box\n" << png;
    // Unlocked, the mouse resting on the box brings no tip.
    run({"xdotool", "mousemove", at(kLeft + 400), at(kTop + 300), "sleep", "0.8"});
    run({"xdotool", "windowfocus", "--sync", wid, "key", "ctrl+e"});
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return kelapptest::showsGrid(png, 420, (kTop - geometry(wid).y) + 60, 60, 50);
    }, 8000));
    run({"xdotool", "mousemove", at(kLeft + 220), at(kTop + 111), "sleep", "0.2", "mousemove", at(kLeft + 225), at(kTop + 111)});
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    run({"import", "-window", "root", png});
    EXPECT_LT(dark_pixels(png, kLeft + 180, kTop + 128, 100, 12), 100) << "a tip in an unlocked patcher\n" << png;
}
