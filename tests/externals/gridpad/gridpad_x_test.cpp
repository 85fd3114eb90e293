// A gridpad and an imgframe in kel's window, used as a person would with xdotool in a
// locked patcher file: a click and a drag over the grid, printed through a cable, a
// Ctrl+Shift drag of the picture saved with Ctrl+S, and a clickzone lying over a second
// grid named "g" that hands a held press on to it; the screenshots and the file checked.
#include "kernel/kel.h"
#include "graphics/jgraphics.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;
using xdisplay::xdo;

namespace {

// The canvas starts at screen point (100, 80). The grid's cell (c, r) centres at
// (49 + 16c, 49 + 16r); the picture, 40 × 20 green, starts at (220, 40).
std::string patcher(const std::string& png) {
    return R"({"patcher":{"toolbarvisible":0,"rect":[100,80,480,320],"appversion":{"modernui":1},"boxes":[
{"box":{"kelclass":"gridpad","id":"obj-1","patching_rect":[40,40,130,66],"color":[1.0,0.0,0.0,1.0],
 "elementcolor":[0.3,0.3,0.3,1.0],"bgcolor":[1.0,1.0,1.0,1.0]}},
{"box":{"kelclass":"imgframe","id":"obj-2","patching_rect":[220,40,100,50],"pic":")" + png + R"("}},
{"box":{"kelclass":"newobj","text":"print gp","id":"obj-3","patching_rect":[40,230,60,22]}},
{"box":{"kelclass":"gridpad","id":"obj-4","varname":"g","background":1,"patching_rect":[40,120,130,66],"color":[1.0,0.0,0.0,1.0],
 "elementcolor":[0.3,0.3,0.3,1.0],"bgcolor":[1.0,1.0,1.0,1.0]}},
{"box":{"kelclass":"clickzone","id":"obj-5","patching_rect":[40,120,130,66],"handoff":"g","handoffdelay":250}},
{"box":{"kelclass":"newobj","text":"print g","id":"obj-6","patching_rect":[120,230,60,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-3",0]}},
{"patchline":{"source":["obj-4",0],"destination":["obj-6",0]}}]}})";
}
constexpr int kLeft = 100, kTop = 80;

std::string at(int v) { return std::to_string(v); }
void press_drag_release(const std::vector<std::pair<int, int>>& points) {
    xdo({"mousemove", at(kLeft + points[0].first), at(kTop + points[0].second), "sleep", "0.2", "mousedown", "1", "sleep", "0.2"});
    for (size_t i = 1; i < points.size(); ++i)
        xdo({"mousemove", at(kLeft + points[i].first), at(kTop + points[i].second), "sleep", "0.15"});
    xdo({"mouseup", "1", "sleep", "0.3"});
}

using Rows = std::vector<std::string>;

} // namespace

TEST(GridpadX, ClicksDragsAndAMovedPictureAsAPersonMakesThem) {
    KEL_NEEDS_DISPLAY("GridpadX.ClicksDragsAndAMovedPictureAsAPersonMakesThem");
    kelapptest::WindowedRun kel("gridpad");
    const std::string file = kel.dir + "/grid.kelpat", rows = kel.dir + "/rows.txt", png = kel.dir + "/grid.png",
                      picture = kel.dir + "/green.png";
    t_jsurface* s = jgraphics_image_surface_create(0, 40, 20);
    for (long i = 0; i < 40; ++i)
        for (long j = 0; j < 20; ++j) jgraphics_image_surface_set_pixel(s, i, j, t_jrgba{0, 0.8, 0, 1});
    ASSERT_EQ(jgraphics_image_surface_writepng(s, picture.c_str(), 0, 72), 0);
    jgraphics_surface_destroy(s);
    std::ofstream(file) << patcher(picture);
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    const std::string wid = kel.window("grid");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    ASSERT_EQ(g.x, kLeft);
    const int top = kTop - g.y;
    auto shot = [&] { run({"import", "-window", wid, png}); };
    auto rgb = [&](int x, int y, int w, int h) { return kelapptest::mean_rgb(png, x, top + y, w, h); };
    auto green = [](const kelapptest::Rgb& c) { return c.g > 150 && c.r < 80 && c.b < 80; };
    // Drawn: the grid's dark cells on white and the picture at the box's corner.
    ASSERT_TRUE(wait_for([&] {
        shot();
        const kelapptest::Rgb cell = rgb(79, 63, 4, 4), ground = rgb(41, 41, 1, 1);
        return cell.r < 110 && ground.r > 230 && green(rgb(224, 44, 6, 6));
    }, 10000)) << png << slurp(kel.log);
    kelapptest::keep_picture(png, "gridpad-drawn.png");

    // A click on cell (2, 1): "2 1 1" at the release, and the cell drawn in "color".
    xdo({"mousemove", at(kLeft + 81), at(kTop + 65), "sleep", "0.2", "mousedown", "1", "sleep", "0.3"});
    EXPECT_TRUE(kelapptest::printed_by(rows, "gp").empty()) << "nothing at the press";
    xdo({"mouseup", "1", "sleep", "0.2"});
    ASSERT_TRUE(wait_for([&] { return kelapptest::printed_by(rows, "gp") == (Rows{"2 1 1"}); }, 5000)) << slurp(rows);
    ASSERT_TRUE(wait_for([&] {
        shot();
        const kelapptest::Rgb c = rgb(79, 63, 4, 4);
        return c.r > 200 && c.g < 60 && c.b < 60;
    }, 5000)) << "the cell in red " << png;
    kelapptest::keep_picture(png, "gridpad-cell.png");

    // A drag along row 3 over three cells: each is set as the pointer leaves it, the last at the release.
    press_drag_release({{49, 97}, {57, 97}, {65, 97}, {73, 97}, {81, 97}});
    ASSERT_TRUE(wait_for([&] { return kelapptest::printed_by(rows, "gp") == (Rows{"2 1 1", "0 3 1", "1 3 1", "2 3 1"}); }, 5000))
        << slurp(rows);

    // Ctrl+Shift drag of the picture by (20, 10), then Ctrl+S.
    xdo({"mousemove", at(kLeft + 240), at(kTop + 50), "sleep", "0.2", "keydown", "ctrl+shift", "sleep", "0.2", "mousedown", "1",
         "sleep", "0.2"});
    for (int k = 1; k <= 4; ++k) xdo({"mousemove", at(kLeft + 240 + 5 * k), at(kTop + 50 + (10 * k) / 4), "sleep", "0.1"});
    xdo({"mouseup", "1", "sleep", "0.2", "keyup", "ctrl+shift", "sleep", "0.2"});
    ASSERT_TRUE(wait_for([&] {
        shot();
        return !green(rgb(224, 44, 6, 6)) && green(rgb(244, 54, 6, 6)) && green(rgb(276, 66, 3, 3));
    }, 5000)) << "the picture moved by 20, 10 " << png;
    kelapptest::keep_picture(png, "imgframe-moved.png");
    const auto before = fs::last_write_time(file);
    xdo({"key", "ctrl+s", "sleep", "0.3"});
    const std::regex xoff("\"xoffset\"\\s*:\\s*20(\\.0*)?\\s*[,}]"), yoff("\"yoffset\"\\s*:\\s*10(\\.0*)?\\s*[,}]");
    ASSERT_TRUE(wait_for([&] {
        const std::string text = slurp(file);
        return fs::last_write_time(file) != before && std::regex_search(text, xoff) && std::regex_search(text, yoff);
    }, 5000)) << slurp(file);

    // A quick click on the zone over "g" stays with the zone; a press held past the hand-off
    // delay and moved goes on to the grid, which sets cell (0, 0) at the release.
    xdo({"mousemove", at(kLeft + 49), at(kTop + 129), "sleep", "0.2", "click", "1", "sleep", "0.4"});
    EXPECT_TRUE(kelapptest::printed_by(rows, "g").empty()) << slurp(rows);
    // Held well past the delay, and moved in small steps, each a chance for the hand-off on a loaded machine.
    xdo({"mousemove", at(kLeft + 49), at(kTop + 129), "sleep", "0.2", "mousedown", "1", "sleep", "0.6"});
    for (int d = 1; d <= 6; ++d) xdo({"mousemove", at(kLeft + 49 + d % 2 + d / 2), at(kTop + 129 + d / 2), "sleep", "0.1"});
    xdo({"mouseup", "1", "sleep", "0.3"});
    ASSERT_TRUE(wait_for([&] { return kelapptest::printed_by(rows, "g") == (Rows{"0 0 1"}); }, 5000)) << slurp(rows);
    const bool lit = wait_for([&] {
        shot();
        const kelapptest::Rgb c = rgb(52, 127, 3, 4);   // beside the cord that crosses the cell
        return c.r > 200 && c.g < 60;
    }, 5000);
    kelapptest::keep_picture(png, "gridpad-handoff.png");
    ASSERT_TRUE(lit) << "g's cell in red " << png;
    kelapptest::keep_picture(png, "gridpad-handoff.png");
    for (const auto& r : kelapptest::console_rows(rows))
        EXPECT_FALSE(!r.empty() && r[0] == std::to_string(POST_KIND_ERROR)) << (r.size() > 2 ? r[2] : "");
}
