// A "playcircle" box in kel's window, clicked as a person would with xdotool: the first
// click turns the play sign into the pause bars and the box, told "resume", starts filling
// the ring; the second click brings the play sign back and, told "pause", the ring holds.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;
using xdisplay::xdo;

namespace {

// The window stands at screen point (100, 80); its box spans (60, 60) to (104, 104) of it.
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,300,220],"boxes":[
{"box":{"kelclass":"playcircle","id":"obj-1","patching_rect":[60,60,44,44]}}],"lines":[]}})";
constexpr int kLeft = 100 + 60, kTop = 80 + 60;   // the circle's corner on the screen

// The mean brightness (0 … 1) of a rectangle given in the circle's own pixels.
double grey(const std::string& png, int x, int y, int w, int h) { return kelapptest::mean_grey(png, kLeft + x, kTop + y, w, h); }
// For a 44-pixel circle the symbol box spans about (13.8, 12.5) to (30.2, 31.5): the pause
// bars cover its top right corner and leave its middle column light; the play triangle
// does the opposite. The sign is a mid grey on the white canvas.
bool shows_bars(const std::string& png) { return grey(png, 26, 14, 3, 3) < 0.85 && grey(png, 21, 20, 2, 4) > 0.95; }
bool shows_triangle(const std::string& png) { return grey(png, 26, 14, 3, 3) > 0.95 && grey(png, 21, 20, 2, 4) < 0.85; }
// Pixels of the circle that differ between two pictures: the ring's fill moves only while
// the box's clock runs.
long circle_changes(const std::string& a, const std::string& b) {
    const std::string crop = "[44x44+" + std::to_string(kLeft) + "+" + std::to_string(kTop) + "]";
    return std::atol(kelapptest::output_of("compare -metric AE '" + a + crop + "' '" + b + crop + "' null: 2>&1").c_str());
}

} // namespace

TEST(PlayCircleX, AClickShowsThePauseBarsAndFillsTheRingTheNextShowsPlayAndHoldsIt) {
    KEL_NEEDS_DISPLAY("PlayCircleX.AClickShowsThePauseBarsAndFillsTheRingTheNextShowsPlayAndHoldsIt");
    kelapptest::WindowedRun kel("playcircle");
    std::string file = kel.dir + "/circle.kelpat";
    std::string before = kel.dir + "/before.png", playing = kel.dir + "/playing.png", paused = kel.dir + "/paused.png",
                later = kel.dir + "/later.png";
    std::ofstream(file) << kPatcher;
    kel.start({file});
    std::string wid = kel.window("circle");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    const bool drawn = wait_for([&] {
        run({"import", "-window", "root", before});
        return shows_triangle(before);
    }, 10000);
    kelapptest::keep_shot(before, "playcircle-before.png");
    ASSERT_TRUE(drawn) << before << slurp(kel.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    run({"import", "-window", "root", later});
    ASSERT_EQ(circle_changes(before, later), 0) << "still before any click";

    xdo({"mousemove", std::to_string(kLeft + 22), std::to_string(kTop + 22), "sleep", "0.2", "click", "1"});
    const bool bars = wait_for([&] {
        run({"import", "-window", "root", playing});
        return shows_bars(playing);
    }, 8000);
    kelapptest::keep_shot(playing, "playcircle-playing.png");
    ASSERT_TRUE(bars) << playing << slurp(kel.log);
    // "resume" reached the box: its clock runs the progress up, so the ring's fill moves.
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", later});
        return circle_changes(playing, later) > 0 && shows_bars(later);
    }, 5000)) << playing << " " << later;

    xdo({"mousemove", std::to_string(kLeft + 22), std::to_string(kTop + 22), "sleep", "0.2", "click", "1"});
    const bool triangle = wait_for([&] {
        run({"import", "-window", "root", paused});
        return shows_triangle(paused);
    }, 5000);
    kelapptest::keep_shot(paused, "playcircle-paused.png");
    ASSERT_TRUE(triangle) << paused;
    // "pause" reached the box: the ring holds where it was, short of full.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    run({"import", "-window", "root", later});
    EXPECT_EQ(circle_changes(paused, later), 0) << paused << " " << later;
    EXPECT_GT(circle_changes(before, paused), 0) << "the fill kept differs from the full ring at 0";
}
