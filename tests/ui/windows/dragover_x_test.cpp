// A drag-over badge in kel's own window, as a person sees it: a box dragged over a box that
// would take it shows the picture that box names at its top-right corner while it is held
// there, and the badge is gone once the mouse lets go.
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
// The badge's red in the 8-pixel square at (x, y) of the picture.
int badge_pixels(const std::string& png, int x, int y) {
    return kelapptest::pixels_where(png, x, y, 8, 8, [](const kelapptest::Rgb& c) { return c.r > 180 && c.g < 70 && c.b < 70; });
}

} // namespace

TEST(DragoverX, ABoxHeldOverOneThatWouldTakeItShowsItsBadgeUntilLetGo) {
    KEL_NEEDS_DISPLAY("DragoverX.ABoxHeldOverOneThatWouldTakeItShowsItsBadgeUntilLetGo");
    kelapptest::WindowedRun kel("dragover");
    // The badge's picture: a red square (no box has that colour), named by the box that would take the drop.
    std::string svg = kel.dir + "/badge.svg";
    std::ofstream(svg) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect x="2" y="2" width="12" height="12" fill="#e00000"/></svg>)";
    std::string file = kel.dir + "/dragover.kelpat";
    std::ofstream(file) << R"({"patcher":{"toolbarvisible":0,"rect":[100,80,500,360],"boxes":[
{"box":{"kelclass":"newobj","text":"print","id":"obj-2","patching_rect":[40,60,60,22]}},
{"box":{"kelclass":"newobj","text":"keldroptest )" << svg << R"(","id":"obj-1","patching_rect":[200,160,260,22]}}],
"lines":[]}})";
    kel.start({file});
    std::string wid = kel.window("dragover");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = geometry(wid);
    ASSERT_EQ(g.x, kLeft);
    int top = kTop - g.y;
    std::string png = kel.dir + "/shot.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return dark_pixels(png, 40, top + 60, 60, 22) > 10;
    }, 8000));
    run({"xdotool", "windowfocus", "--sync", wid, "key", "ctrl+e"});
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return kelapptest::showsGrid(png, 420, top + 60, 60, 50);
    }, 8000));
    // The print box pressed and dragged 200 right and 110 down, onto the other box, and held.
    run({"xdotool", "mousemove", at(kLeft + 70), at(kTop + 71), "sleep", "0.3", "mousedown", "1"});
    for (int k = 1; k <= 10; k++) run({"xdotool", "mousemove", at(kLeft + 70 + 20 * k), at(kTop + 71 + 11 * k), "sleep", "0.04"});
    std::string held = kel.dir + "/held.png";
    // Its top-right corner is now at canvas point (300, 170).
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, held});
        return badge_pixels(held, 288, top + 174) > 40;
    }, 5000)) << "no badge on the box held over the other\n" << held;
    fs::copy_file(held, kel.dir + "/../dragover-held.png", fs::copy_options::overwrite_existing);
    run({"xdotool", "sleep", "0.1", "mouseup", "1", "sleep", "0.5"});
    std::string after = kel.dir + "/after.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, after});
        return badge_pixels(after, 288, top + 174) < 10;
    }, 5000)) << "the badge stays after the release\n" << after;
    EXPECT_GT(dark_pixels(after, 240, top + 170, 60, 22), 10) << "the box stays where it was let go\n" << after;
}
