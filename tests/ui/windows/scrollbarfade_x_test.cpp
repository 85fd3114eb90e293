// Scroll bars that fade, in kel's own window as a person meets them: with "Show Scroll
// Bars" set to fade (0), the bars of a patcher larger than its window go once the mouse has
// rested, come back when the wheel scrolls the canvas and go again, and come back when the
// mouse comes onto where a bar stands.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 100, kTop = 80, kWidth = 400, kHeight = 300;
// A box far beyond the window: both bars are needed. Dark, so that the bars' light outline shows.
const char* kPatcher = R"({"patcher":{"rect":[100,80,400,300],"locked":1,"toolbarvisible":0,"locked_bgcolor":[0.1,0.15,0.4,1.0],"boxes":[
{"box":{"kelclass":"newobj","text":"loadbang","id":"obj-1","patching_rect":[40,30,70,22]}},
{"box":{"kelclass":"newobj","text":"print","id":"obj-2","patching_rect":[900,700,50,22]}}],
"lines":[]}})";

// Pixels of the vertical bar's strip (the canvas's right 11 pixels, above the corner) that
// differ from the canvas beside it: the bar's thumb and track while it shows.
int bar_pixels(const std::string& png) {
    kelapptest::Picture pic(png);
    const kelapptest::Rgb canvas = pic.at(kLeft + kWidth - 40, kTop + kHeight / 2);
    int n = 0;
    for (int y = kTop + 5; y < kTop + kHeight - 20; y++)
        for (int x = kLeft + kWidth - 11; x < kLeft + kWidth; x++)
            n += !kelapptest::near_rgb(pic.at(x, y), canvas.r, canvas.g, canvas.b, 24);
    return n;
}

} // namespace

TEST(ScrollBarFadeX, FadingBarsGoAtRestAndComeBackWithTheWheelAndTheMouse) {
    KEL_NEEDS_DISPLAY("ScrollBarFadeX.FadingBarsGoAtRestAndComeBackWithTheWheelAndTheMouse");
    kelapptest::WindowedRun kel("scrollbarfade");
    std::string prefs = kel.dir + "/xdg-CONFIG/kel";
    fs::create_directories(prefs);
    std::ofstream(prefs + "/kelpreferences.kelpref") << R"({"preferences": {"setscrollbarmode": 0}})";
    std::string file = kel.dir + "/fade.kelpat";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    const std::string shot = kel.dir + "/shot.png";
    auto bars = [&] {
        run({"import", "-window", "root", shot});
        return bar_pixels(shot);
    };
    // The mouse rests on the canvas: the bars go.
    kelapptest::pointer_to(kLeft + 200, kTop + 150);
    EXPECT_TRUE(wait_for([&] { return bars() < 20; }, 6000)) << "the bars stay at rest: " << bar_pixels(shot);
    kelapptest::keep_shot(shot, "scrollbarfade_rest.png");
    // The wheel scrolls: the bars show, then go again.
    run({"xdotool", "click", "5"});
    EXPECT_TRUE(wait_for([&] { return bars() > 100; }, 3000)) << "no bars after the wheel: " << bar_pixels(shot);
    kelapptest::keep_shot(shot, "scrollbarfade_wheel.png");
    EXPECT_TRUE(wait_for([&] { return bars() < 20; }, 6000)) << "the bars stay after the scroll: " << bar_pixels(shot);
    // The mouse onto the bar's place: they show.
    kelapptest::pointer_to(kLeft + kWidth - 5, kTop + kHeight / 2);
    EXPECT_TRUE(wait_for([&] { return bars() > 100; }, 3000)) << "the mouse on the bar shows nothing: " << bar_pixels(shot);
    kelapptest::keep_shot(shot, "scrollbarfade_mouse.png");
}
