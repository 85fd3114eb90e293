// An object box whose class could not be made is told apart on the canvas: filled in the
// failed box's colour with darker bands at its top and bottom, beside a working box in
// the usual look, and the cords to and from its ports still drawn.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using kelapptest::Geometry;
using kelapptest::Rgb;
using kelapptest::mean_rgb;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

bool reddish(const Rgb& c) { return c.r - c.b > 30 && c.r - c.g > 20; }
bool neutral(const Rgb& c) { return std::abs(c.r - c.b) < 12 && std::abs(c.r - c.g) < 12; }
std::string str(const Rgb& c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); }

TEST(FailedBoxX, AFailedBoxIsPaintedInItsOwnColourAndKeepsItsCords) {
    KEL_NEEDS_DISPLAY("FailedBoxX.AFailedBoxIsPaintedInItsOwnColourAndKeepsItsCords");
    kelapptest::WindowedRun kel("failedbox");
    std::string file = kel.dir + "/failing.kelpat", png = kel.dir + "/failing.png";
    // "+ 1" works; "nosuchclass 1" fails; a cord runs into the failed box and one out of it.
    std::ofstream(file)
        << R"({"patcher":{"rect":[100,80,360,240],"boxes":[)"
        << R"({"box":{"kelclass":"newobj","text":"+ 1","id":"obj-1","patching_rect":[30,40,60,22]}},)"
        << R"({"box":{"kelclass":"newobj","text":"nosuchclass 1","id":"obj-2","patching_rect":[150,40,100,22]}},)"
        << R"({"box":{"kelclass":"newobj","text":"+ 2","id":"obj-3","patching_rect":[150,140,60,22]}}],)"
        << R"("lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},)"
        << R"({"patchline":{"source":["obj-2",0],"destination":["obj-3",0]}}]}})";
    kel.start({file});
    std::string wid = kel.window("failing", 20000);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    EXPECT_NE(slurp(kel.log).find("nosuchclass: no such object"), std::string::npos) << slurp(kel.log);
    // The canvas starts at screen (100, 80); a box's inside, clear of its text, at its right end.
    Geometry g = kelapptest::geometry(wid);
    int left = 100 - g.x, top = 80 - g.y;
    auto inside = [&](int bx, int by, int bw) { return mean_rgb(png, left + bx + bw - 14, top + by + 8, 10, 6); };
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return reddish(inside(150, 40, 100));
    }, 8000)) << "the failed box is not in its colour: " << str(inside(150, 40, 100)) << " " << png;
    fs::copy_file(png, kel.dir + "/../failedbox.png", fs::copy_options::overwrite_existing);

    Rgb failed = inside(150, 40, 100), working = inside(30, 40, 60);
    EXPECT_TRUE(neutral(working) && working.r > 230) << "a working box keeps the usual white fill: " << str(working);
    // The bands: the top and bottom rows inside the border, darker and redder than the fill.
    Rgb topBand = mean_rgb(png, left + 150 + 30, top + 40 + 1, 60, 2);
    Rgb bottomBand = mean_rgb(png, left + 150 + 30, top + 40 + 19, 60, 2);
    for (const Rgb& band : {topBand, bottomBand}) {
        EXPECT_TRUE(reddish(band)) << str(band);
        EXPECT_LT(band.g, failed.g - 60) << "a band is darker than the fill: " << str(band) << " against " << str(failed);
    }
    // The working box shows no band: its top rows are as light as its middle.
    Rgb workingTop = mean_rgb(png, left + 30 + 25, top + 40 + 1, 20, 2);
    EXPECT_GT(workingTop.g, 200) << str(workingTop);

    // The cords are drawn: between the two boxes' rows (into the failed box's inlet) and
    // down from its outlet to "+ 2".
    EXPECT_GT(kelapptest::dark_pixels(png, left + 95, top + 20, 50, 40), 8) << "the cord into the failed box";
    EXPECT_GT(kelapptest::dark_pixels(png, left + 148, top + 70, 14, 60), 30) << "the cord out of the failed box";
    EXPECT_LT(kelapptest::dark_pixels(png, left + 260, top + 70, 60, 60), 3) << "no ink where no cord runs";
}

} // namespace
