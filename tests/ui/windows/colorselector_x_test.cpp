// A colour selector box in kel's own window, driven with xdotool as a person would: the load
// bang's "color 1 0 0 1" shows red in its preview, a drag in its colour field changes the
// box's "color" (the preview follows), and saving writes the new colour.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

using kelapptest::mean_rgb;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 100, kTop = 80;                  // the canvas on the screen
constexpr int kSelX = kLeft + 20, kSelY = kTop + 80;   // the selector's corner
// The parts of a 300 × 420 selector: the preview band and the colour field.
constexpr int kPreviewX = kSelX + 150, kPreviewY = kSelY + 19;
constexpr int kFieldX = kSelX + 4, kFieldY = kSelY + 38, kFieldW = 247, kFieldH = 100;

const char* kPatcher = R"({"patcher":{"rect":[100,80,700,560],"locked":1,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"newobj","text":"loadbang","id":"lb","patching_rect":[20,10,70,22]}},
{"box":{"kelclass":"message","text":"color 1 0 0 1","id":"m","patching_rect":[20,40,100,22]}},
{"box":{"kelclass":"colorselector","id":"cs","patching_rect":[20,80,300,420]}}],
"lines":[{"patchline":{"source":["lb",0],"destination":["m",0]}},
{"patchline":{"source":["m",0],"destination":["cs",0]}}]}})";

std::string num(int v) { return std::to_string(v); }

std::string shot(const kelapptest::WindowedRun& kel, const std::string& name) {
    std::string png = kel.dir + "/" + name + ".png";
    run({"import", "-window", "root", png});
    return png;
}

} // namespace

TEST(ColorSelectorX, LoadBangShowsRedAndADragChangesTheSavedColour) {
    KEL_NEEDS_DISPLAY("ColorSelectorX.LoadBangShowsRedAndADragChangesTheSavedColour");
    kelapptest::WindowedRun kel("colorselector");
    const std::string file = kel.dir + "/picker.kelpat";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    std::string png;
    ASSERT_TRUE(wait_for([&] {
        png = shot(kel, "loaded");
        return kelapptest::near_rgb(mean_rgb(png, kPreviewX - 20, kPreviewY - 3, 40, 6), 255, 0, 0, 12);
    }, 8000)) << "the preview shows the colour the load bang sent: " << png;
    // The field of a red hue: nearly white at its top left, strong red at its right.
    kelapptest::Rgb pale = mean_rgb(png, kFieldX + 8, kFieldY + 8, 4, 4);
    kelapptest::Rgb strong = mean_rgb(png, kFieldX + kFieldW - 20, kFieldY + 20, 4, 4);
    EXPECT_TRUE(pale.r > 235 && pale.g > 220 && pale.b > 220) << png;
    EXPECT_TRUE(strong.r > 180 && strong.g < 40 && strong.b < 40) << png;

    // A drag down the field to its lower middle: half saturation, dark.
    const int x0 = kFieldX + kFieldW - 20, y0 = kFieldY + 10;
    const int x1 = kFieldX + kFieldW / 2, y1 = kFieldY + kFieldH * 3 / 4;
    run({"xdotool", "mousemove", num(x0), num(y0), "sleep", "0.2", "mousedown", "1", "sleep", "0.1", "mousemove",
         num((x0 + x1) / 2), num((y0 + y1) / 2), "sleep", "0.1", "mousemove", num(x1), num(y1), "sleep", "0.2", "mouseup",
         "1"});
    ASSERT_TRUE(wait_for([&] {
        png = shot(kel, "dragged");
        kelapptest::Rgb c = mean_rgb(png, kPreviewX - 20, kPreviewY - 3, 40, 6);
        return c.r < 120 && c.r > 20 && c.g < c.r;
    }, 5000)) << png;
    kelapptest::Rgb shown = mean_rgb(png, kPreviewX - 20, kPreviewY - 3, 40, 6);

    std::string saved = kelapptest::saved_matching(wid, file, R"("kelclass":"colorselector")");
    std::smatch m;
    const std::regex colour(R"re("color":\[([-0-9.e]+),([-0-9.e]+),([-0-9.e]+),([-0-9.e]+)\])re");
    ASSERT_TRUE(std::regex_search(saved, m, colour)) << saved;
    const double r = std::stod(m[1]), g = std::stod(m[2]), b = std::stod(m[3]), a = std::stod(m[4]);
    EXPECT_NE(r, 1.0) << saved;
    EXPECT_NEAR(r * 255, shown.r, 12) << "the saved colour is the one shown";
    EXPECT_NEAR(g * 255, shown.g, 12);
    EXPECT_NEAR(b * 255, shown.b, 12);
    EXPECT_EQ(a, 1.0);
    EXPECT_NEAR(g, b, 0.02) << "still a red hue";
}
