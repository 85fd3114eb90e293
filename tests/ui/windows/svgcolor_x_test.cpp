// An SVG colour toggle in kel's own window, clicked as a person would: the picture (one grey
// square) shows the "off" remap colour sent at load, the "on" colour after a click and the
// "off" colour again after a second.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using kelapptest::mean_rgb;
using kelapptest::near_rgb;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// These must agree with the first two numbers of "rect" in patcher().
constexpr int kLeft = 100, kTop = 80;                     // the canvas on the screen
// The box's patching_rect is 20,80,60,60, so its middle is at 100 + 20 + 30 = 150 and 80 + 80 + 30
// = 190 on the screen.
constexpr int kMidX = kLeft + 20 + 30, kMidY = kTop + 80 + 30;   // the button's middle

// Loadbang triggers both messages, so the two remaps are set before any click. In each, the first
// four numbers are the colour to replace and the last four its replacement: red for on, blue for
// off. The svg path is pasted into the JSON unescaped, so it must hold no quotes or backslashes.
std::string patcher(const std::string& svg) {
    return R"({"patcher":{"rect":[100,80,500,400],"locked":1,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"newobj","text":"loadbang","id":"lb","patching_rect":[20,10,70,22]}},
{"box":{"kelclass":"message","text":"remap_on 0.501961 0.501961 0.501961 1. 1. 0. 0. 1.","id":"on","patching_rect":[20,40,150,22]}},
{"box":{"kelclass":"message","text":"remap_off 0.501961 0.501961 0.501961 1. 0. 0. 1. 1.","id":"off","patching_rect":[180,40,150,22]}},
{"box":{"kelclass":"svgcolor","id":"b","patching_rect":[20,80,60,60],"togglemode":1,"filename":")" + svg + R"("}}],
"lines":[{"patchline":{"source":["lb",0],"destination":["on",0]}},
{"patchline":{"source":["lb",0],"destination":["off",0]}},
{"patchline":{"source":["on",0],"destination":["b",0]}},
{"patchline":{"source":["off",0],"destination":["b",0]}}]}})";
}

// Captures the whole screen, so pixel positions in the picture are screen positions. A later shot
// with the same name overwrites the earlier one.
std::string shot(const kelapptest::WindowedRun& kel, const std::string& name) {
    std::string png = kel.dir + "/" + name + ".png";
    run({"import", "-window", "root", png});
    return png;
}

// Takes a new shot on each try until the 20 by 20 patch around the button's middle, x 140 to 160
// and y 180 to 200, averages to the colour within 10. png is left naming the last shot, for the
// failure message.
bool shows(const kelapptest::WindowedRun& kel, const std::string& name, int r, int g, int b, std::string& png) {
    return wait_for([&] {
        png = shot(kel, name);
        return near_rgb(mean_rgb(png, kMidX - 10, kMidY - 10, 20, 20), r, g, b, 10);
    }, 6000);
}

} // namespace

TEST(SvgColorX, AToggleShowsItsOnThenItsOffColour) {
    KEL_NEEDS_DISPLAY("SvgColorX.AToggleShowsItsOnThenItsOffColour");
    kelapptest::WindowedRun kel("svgcolor");
    const std::string svg = kel.dir + "/square.svg";
    // The fill 0x80 is 128, and 128 / 255 = 0.501961, the grey that both remap messages name.
    std::ofstream(svg) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40">)"
                       << R"(<rect x="0" y="0" width="40" height="40" fill="#808080"/></svg>)";
    std::string wid = kelapptest::open_patcher_file(kel, kel.dir + "/toggle.kelpat", patcher(svg).c_str(), kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    std::string png;
    ASSERT_TRUE(shows(kel, "loaded", 0, 0, 255, png)) << "the off colour: " << png;
    run({"xdotool", "mousemove", std::to_string(kMidX), std::to_string(kMidY), "sleep", "0.2", "click", "1"});
    EXPECT_TRUE(shows(kel, "on", 255, 0, 0, png)) << "the on colour: " << png;
    // The pointer still rests on the button, so no move is needed.
    run({"xdotool", "click", "1"});
    EXPECT_TRUE(shows(kel, "off", 0, 0, 255, png)) << "the off colour again: " << png;
}
