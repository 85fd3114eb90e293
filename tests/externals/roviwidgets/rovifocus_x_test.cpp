// The shared layer's focus, keys and learning overlay in kel's window, as a person meets
// them in a locked patcher: a click on the dial gives it the keys and its focus corners; the
// arrow keys step it and backspace brings back its initial value, each sent to a [print];
// a click on the slider moves the keys and the corners to it, and its arrow key steps it; a
// message box's "learning 1" washes the dial red with its label, and
// "learning 0" takes the wash away. The screenshots show each state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"
#include "tests/externals/roviwidgets/rovi_person_x.h"

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;
using xdisplay::xdo;

namespace {

const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"locked":1,"rect":[100,80,500,300],"boxes":[
{"box":{"kelclass":"rovi.dial","id":"di","patching_rect":[40,40,41,47],"showname":0,
 "focusbordercolor":[0.0,1.0,0.0,1.0],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"turn","parameter_initial_enable":1,"parameter_initial":[100.0]}}}},
{"box":{"kelclass":"rovi.slider","id":"sl","patching_rect":[140,40,39,139],"showname":0,"shownumber":0,
 "focusbordercolor":[0.0,1.0,0.0,1.0],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"level"}}}},
{"box":{"kelclass":"message","text":"learning 1","id":"on","patching_rect":[260,40,70,22]}},
{"box":{"kelclass":"message","text":"learning 0","id":"off","patching_rect":[260,80,70,22]}},
{"box":{"kelclass":"newobj","text":"print di","id":"p1","patching_rect":[40,220,60,22]}},
{"box":{"kelclass":"newobj","text":"print sl","id":"p2","patching_rect":[140,220,60,22]}}],
"lines":[{"patchline":{"source":["di",0],"destination":["p1",0]}},{"patchline":{"source":["sl",0],"destination":["p2",0]}},
{"patchline":{"source":["on",0],"destination":["di",0]}},{"patchline":{"source":["off",0],"destination":["di",0]}}]}})";
constexpr int kLeft = 100, kTop = 80;

bool last_is(const std::string& rows, const std::string& name, double v) {
    auto r = kelapptest::printed_by(rows, name);
    return !r.empty() && std::fabs(std::atof(r.back().c_str()) - v) < 1e-3;
}
bool green(const kelapptest::Rgb& c) { return c.g > 180 && c.r < 90 && c.b < 90; }
bool washed(const kelapptest::Rgb& c) { return c.r > 200 && c.r - c.g > 50 && c.r - c.b > 50; }

} // namespace

TEST(RoviFocusX, FocusCornersKeysAndTheLearningWashFollowAPerson) {
    KEL_NEEDS_DISPLAY("RoviFocusX.FocusCornersKeysAndTheLearningWashFollowAPerson");
    kelapptest::WindowedRun kel("rovifocus");
    std::string file = kel.dir + "/focus.kelpat", rows = kel.dir + "/rows.txt", png = kel.dir + "/focus.png";
    std::ofstream(file) << kPatcher;
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("focus");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    ASSERT_EQ(g.x, kLeft);
    const int top = kTop - g.y;
    auto shot = [&] { roviperson::shoot(wid, png); };
    // Green pixels of the focus mark at a box's top-left corner (canvas point x, y).
    auto corner = [&](int x, int y) { return kelapptest::pixels_where(png, x, top + y, 6, 6, green); };
    auto click = [&](int cx, int cy) {
        xdo({"mousemove", std::to_string(kLeft + cx), std::to_string(kTop + cy), "sleep", "0.2", "click", "1", "sleep", "0.3"});
    };
    ASSERT_TRUE(wait_for([&] { return last_is(rows, "di", 100); }, 10000)) << slurp(rows) << slurp(kel.log);
    run({"xdotool", "windowraise", wid, "windowfocus", "--sync", wid});
    click(450, 250);   // a first click on the empty canvas, as a person's lands on the window
    shot();
    EXPECT_EQ(corner(40, 40), 0) << "no focus yet: " << png;

    // A click on the dial: its corners, and the keys.
    click(60, 70);
    EXPECT_TRUE(wait_for([&] { shot(); return corner(40, 40) >= 4; }, 5000)) << "the dial's focus corners: " << png;
    kelapptest::keep_shot(png, "rovifocus-dial.png");
    xdo({"key", "Up", "sleep", "0.3"});
    ASSERT_TRUE(wait_for([&] { return last_is(rows, "di", 101); }, 5000)) << slurp(rows);
    xdo({"key", "BackSpace", "sleep", "0.3"});
    ASSERT_TRUE(wait_for([&] { return last_is(rows, "di", 100); }, 5000)) << "back to the initial value\n" << slurp(rows);

    // A click on the slider: the keys and the corners go to it; its arrow key steps it.
    size_t dialRows = kelapptest::printed_by(rows, "di").size();
    click(160, 110);
    ASSERT_TRUE(wait_for([&] { return !kelapptest::printed_by(rows, "sl").empty(); }, 5000)) << slurp(rows);
    EXPECT_TRUE(wait_for([&] { shot(); return corner(140, 40) >= 4 && corner(40, 40) == 0; }, 5000))
        << "the corners move to the slider: " << png;
    kelapptest::keep_shot(png, "rovifocus-slider.png");
    double clicked = std::atof(kelapptest::printed_by(rows, "sl").back().c_str());
    xdo({"key", "Up", "sleep", "0.3"});
    EXPECT_TRUE(wait_for([&] { return last_is(rows, "sl", clicked + 1); }, 5000)) << slurp(rows);
    EXPECT_EQ(kelapptest::printed_by(rows, "di").size(), dialRows) << "the dial no longer takes the keys";

    // Learning: the dial washed red over its drawing, and clear again.
    click(290, 51);
    auto wash = [&] { shot(); return kelapptest::pixels_where(png, 42, top + 60, 8, 20, washed); };
    EXPECT_TRUE(wait_for([&] { return wash() > 100; }, 5000)) << "the learning wash: " << png;
    kelapptest::keep_shot(png, "rovifocus-learning.png");
    click(290, 91);
    EXPECT_TRUE(wait_for([&] { return wash() == 0; }, 5000)) << "the wash goes: " << png;
    EXPECT_EQ(kel.wait_exit(200), -1) << slurp(kel.log);
}
