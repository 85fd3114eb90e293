// The fill demo box in kel's own window, dragged as a person would: in edit mode, dragging
// the start point of its gradient line moves it, and saving writes the edited "bgcolor" fill.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <string>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 100, kTop = 80;                   // the canvas on the screen
constexpr int kBoxX = kLeft + 20, kBoxY = kTop + 20;    // the 200 × 100 box's corner

const char* kPatcher = R"({"patcher":{"rect":[100,80,500,400],"locked":1,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"filldemo","id":"f","patching_rect":[20,20,200,100],"editmode":1,"bgcolor":[0.2,0.4,0.6,1]}}],
"lines":[]}})";

std::string num(int v) { return std::to_string(v); }

std::string shot(const kelapptest::WindowedRun& kel, const std::string& name) {
    std::string png = kel.dir + "/" + name + ".png";
    run({"import", "-window", "root", png});
    return png;
}

// The end point's white disc with its dark ring: light pixels around (x, y).
int light_pixels(const std::string& png, int x, int y) {
    return kelapptest::pixels_where(png, x - 4, y - 4, 9, 9, [](const kelapptest::Rgb& c) {
        return c.r > 230 && c.g > 230 && c.b > 230;
    });
}

} // namespace

TEST(FillDemoX, DraggingTheStartPointChangesTheSavedFill) {
    KEL_NEEDS_DISPLAY("FillDemoX.DraggingTheStartPointChangesTheSavedFill");
    kelapptest::WindowedRun kel("filldemo");
    const std::string file = kel.dir + "/fill.kelpat";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // A plain fill's line runs down the middle: its start point near the top.
    const int sx = kBoxX + 100, sy = kBoxY + 5, ex = kBoxX + 30, ey = kBoxY + 50;
    std::string png;
    ASSERT_TRUE(wait_for([&] {
        png = shot(kel, "shown");
        return light_pixels(png, sx, sy) > 3;
    }, 8000)) << png;
    EXPECT_EQ(light_pixels(png, ex, ey), 0) << png;
    run({"xdotool", "mousemove", num(sx), num(sy), "sleep", "0.2", "mousedown", "1", "sleep", "0.1", "mousemove",
         num((sx + ex) / 2), num((sy + ey) / 2), "sleep", "0.1", "mousemove", num(ex), num(ey), "sleep", "0.2", "mouseup",
         "1"});
    ASSERT_TRUE(wait_for([&] {
        png = shot(kel, "dragged");
        return light_pixels(png, ex, ey) > 3;
    }, 5000)) << "the start point follows the mouse: " << png;
    std::string saved = kelapptest::saved_matching(wid, file, R"("bgcolor_pt1":\[0\.15,0\.5\])");
    EXPECT_NE(saved.find(R"("bgcolor_pt1":[0.15,0.5])"), std::string::npos) << saved;
    EXPECT_NE(saved.find(R"("bgcolor_color":[0.2,0.4,0.6,1.0])"), std::string::npos) << saved;
}
