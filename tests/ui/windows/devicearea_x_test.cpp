// A patcher with a device size opened in kel's own window, as a person opens one: locked,
// the canvas is one flat colour; unlocked with ctrl+E, a dark line one pixel outside the
// device area marks its right and bottom sides, and beyond them the canvas is a little
// darker than inside, the grid going on over it.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

using kelapptest::dark_pixels;
using kelapptest::mean_rgb;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// The device is 260 wide; its height is the opening rectangle's, 180. The canvas starts at
// screen point (100, 80).
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,520,340],"devicewidth":260,"openrect":[0,0,0,180],)"
                       R"("gridsize":[15,15],"boxes":[)"
                       R"({"box":{"kelclass":"newobj","text":"print device","id":"obj-1","patching_rect":[30,30,90,22]}}],)"
                       R"("lines":[]}})";

constexpr int kLeft = 100, kTop = 80, kRight = 260, kBottom = 180;

} // namespace

TEST(DeviceAreaX, AnUnlockedCanvasFramesItsDeviceAreaAndShadesWhatLiesBeyond) {
    KEL_NEEDS_DISPLAY("DeviceAreaX.AnUnlockedCanvasFramesItsDeviceAreaAndShadesWhatLiesBeyond");
    kelapptest::WindowedRun kel("device-area");
    const std::string file = kel.dir + "/device.kelpat";
    std::ofstream(file) << kPatcher;
    kel.start({file});
    const std::string wid = kel.window("device");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    ASSERT_EQ(g.x, kLeft) << "the window is not where the patcher puts it";
    const int top = kTop - g.y;
    const std::string png = kel.dir + "/device.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return dark_pixels(png, 30, top + 30, 90, 22) > 10;
    }, 8000)) << "the canvas did not paint: " << slurp(kel.log);
    kelapptest::keep_shot(png, "device-area-locked.png");
    EXPECT_EQ(dark_pixels(png, kRight, top + 60, 1, 100), 0) << "a locked canvas shows the frame";
    const kelapptest::Rgb lockedIn = mean_rgb(png, 150, top + 60, 60, 50), lockedOut = mean_rgb(png, 300, top + 60, 60, 50);
    EXPECT_TRUE(kelapptest::near_rgb(lockedIn, lockedOut.r, lockedOut.g, lockedOut.b, 2)) << "a locked canvas is shaded";

    kelapptest::keys_in(wid, "ctrl+e");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return kelapptest::showsGrid(png, 150, top + 60, 60, 50);
    }, 8000)) << "ctrl+E did not unlock: " << slurp(kel.log);
    kelapptest::keep_shot(png, "device-area-unlocked.png");
    // The line: the column just right of the device width and the row just below its height,
    // dark all along; the pixels on either side of it are not.
    EXPECT_GE(dark_pixels(png, kRight, top + 5, 1, kBottom - 10), kBottom - 10) << "no line at the right side";
    EXPECT_GE(dark_pixels(png, 5, top + kBottom, kRight - 10, 1), kRight - 10) << "no line at the bottom";
    EXPECT_EQ(dark_pixels(png, kRight - 1, top + 5, 1, kBottom - 10), 0) << "the line is wider than a pixel";
    EXPECT_EQ(dark_pixels(png, kRight + 1, top + 5, 1, kBottom - 10), 0) << "the line is wider than a pixel";
    EXPECT_EQ(dark_pixels(png, kRight + 20, top + kBottom + 20, 100, 60), 0) << "a line beyond the device area";
    // Beyond the area, right, below and past the corner: the same grid, a little darker.
    const kelapptest::Rgb in = mean_rgb(png, 150, top + 60, 60, 50);
    for (auto [x, y, where] : {std::tuple{300, 60, "right"}, std::tuple{150, 200, "below"}, std::tuple{300, 200, "past the corner"}}) {
        SCOPED_TRACE(where);
        const kelapptest::Rgb out = mean_rgb(png, x, top + y, 60, 50);
        ASSERT_GE(out.r, 0);
        EXPECT_LE(out.r, in.r - 6) << "not shaded";
        EXPECT_GE(out.r, in.r - 25) << "shaded too much";
        EXPECT_TRUE(kelapptest::showsGrid(png, x, top + y, 60, 50)) << "no grid beyond the area";
        const int shade = out.r;
        EXPECT_GE(kelapptest::pixels_where(png, x, top + y, 60, 50, [&](const kelapptest::Rgb& c) { return c.r < shade - 12; }), 8)
            << "the grid's dots do not go on over the shade";
    }
}
