// Object boxes on the canvas, painted from their own colours: a box that holds a "bgcolor"
// and "textcolor" of its own is filled and written in them, a plain box takes the built-in
// style's (its fill, its light text, its dark bands), and a box whose class could not be made
// is filled in the failed box's colour with darker bands at its top and bottom, the cords to
// and from its ports still drawn. Saved again, only the box's own colours are written.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
bool near(const Rgb& c, int r, int g, int b, int tolerance = 8) { return kelapptest::near_rgb(c, r, g, b, tolerance); }
int grey(const Rgb& c) { return (c.r + c.g + c.b) / 3; }
std::string str(const Rgb& c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); }
size_t count(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) n++;
    return n;
}

TEST(FailedBoxX, ObjectBoxesArePaintedInTheirOwnColoursTheStylesOrTheFailedBoxsColour) {
    KEL_NEEDS_DISPLAY("FailedBoxX.ObjectBoxesArePaintedInTheirOwnColoursTheStylesOrTheFailedBoxsColour");
    kelapptest::WindowedRun kel("failedbox");
    std::string file = kel.dir + "/failing.kelpat", png = kel.dir + "/failing.png";
    // "+ 1" works; "nosuchclass 1" fails; a cord runs into the failed box and one out of it;
    // "+ 3" has colours of its own.
    std::ofstream(file)
        << R"({"patcher":{"rect":[100,80,360,240],"boxes":[)"
        << R"({"box":{"kelclass":"newobj","text":"+ 1","id":"obj-1","patching_rect":[30,40,60,22]}},)"
        << R"({"box":{"kelclass":"newobj","text":"nosuchclass 1","id":"obj-2","patching_rect":[150,40,100,22]}},)"
        << R"({"box":{"kelclass":"newobj","text":"+ 2","id":"obj-3","patching_rect":[150,140,60,22]}},)"
        << R"({"box":{"kelclass":"newobj","text":"+ 3","id":"obj-4","patching_rect":[30,140,60,22],)"
        << R"("bgcolor":[0.9,0.8,0.2,1.0],"textcolor":[0.1,0.1,0.5,1.0]}}],)"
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
    auto topBand = [&](int bx, int by, int bw) { return mean_rgb(png, left + bx + bw / 2 - 10, top + by + 1, 20, 2); };
    auto bottomBand = [&](int bx, int by, int bw) { return mean_rgb(png, left + bx + bw / 2 - 10, top + by + 19, 20, 2); };
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return reddish(inside(150, 40, 100)) && near(inside(30, 140, 60), 230, 204, 51);
    }, 8000)) << "not painted in their colours: " << str(inside(150, 40, 100)) << " " << str(inside(30, 140, 60)) << " "
              << png;
    fs::copy_file(png, kel.dir + "/../failedbox.png", fs::copy_options::overwrite_existing);

    // Its own colours: the fill of "bgcolor", and the text in its dark blue "textcolor".
    auto ink = [&](int bx, int by, auto test) { return kelapptest::pixels_where(png, left + bx + 4, top + by + 4, 30, 14, test); };
    EXPECT_GT(ink(30, 140, [](const Rgb& c) { return near(c, 26, 26, 128, 30); }), 8) << "no text in its own colour";
    EXPECT_EQ(ink(30, 40, [](const Rgb& c) { return near(c, 26, 26, 128, 30); }), 0) << "a plain box has not that ink";
    // A plain box: the built-in style's fill, light text, and bands darker than the fill.
    Rgb plain = inside(30, 40, 60);
    EXPECT_TRUE(near(plain, 74, 79, 77)) << "the style's object fill: " << str(plain);
    auto light = [](const Rgb& c) { return grey(c) > 200; };
    EXPECT_GT(ink(30, 40, light), 8) << "light text on the plain box";
    for (const Rgb& band : {topBand(30, 40, 60), bottomBand(30, 40, 60)})
        EXPECT_TRUE(near(band, 46, 48, 50, 10)) << "the style's accent colour: " << str(band);
    // The box with colours of its own keeps the style's bands.
    EXPECT_TRUE(near(topBand(30, 140, 60), 46, 48, 50, 10)) << str(topBand(30, 140, 60));

    // The failed box: its own red, the bands darker still, light text that reads.
    Rgb failed = inside(150, 40, 100);
    EXPECT_FALSE(near(failed, plain.r, plain.g, plain.b, 20)) << str(failed);
    for (const Rgb& band : {topBand(150, 40, 100), bottomBand(150, 40, 100)}) {
        EXPECT_TRUE(reddish(band)) << str(band);
        EXPECT_LT(band.r, failed.r - 30) << "a band is darker than the fill: " << str(band) << " against " << str(failed);
    }
    EXPECT_GT(ink(150, 40, light), 8) << "light text on the failed box";

    // The cords are drawn: between the two boxes' rows (into the failed box's inlet) and
    // down from its outlet to "+ 2".
    EXPECT_GT(kelapptest::dark_pixels(png, left + 95, top + 20, 50, 40), 8) << "the cord into the failed box";
    EXPECT_GT(kelapptest::dark_pixels(png, left + 148, top + 70, 14, 60), 30) << "the cord out of the failed box";
    EXPECT_LT(kelapptest::dark_pixels(png, left + 260, top + 70, 60, 60), 3) << "no ink where no cord runs";

    // Saved by Kel (its file carries its version): the own colours once, no colour for the others.
    std::string saved = kelapptest::saved_matching(wid, file, R"("appversion")");
    ASSERT_NE(saved.find("\"appversion\""), std::string::npos) << saved;
    EXPECT_NE(saved.find(R"("bgcolor":[0.9,0.8,0.2,1.0])"), std::string::npos) << saved;
    EXPECT_NE(saved.find(R"("textcolor":[0.1,0.1,0.5,1.0])"), std::string::npos) << saved;
    EXPECT_EQ(count(saved, "\"bgcolor\""), 1u) << saved;
    EXPECT_EQ(count(saved, "\"textcolor\""), 1u) << saved;
}

} // namespace
