// The parameter tests' box in kel's window, dragged with xdotool as a person would: the
// bar starts empty, an upward drag over its height fills it and the box sends the new
// values out (printed to the console), clipped to its range.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// The canvas starts at screen point (100, 80); the bar spans canvas (60, 40) to (80, 120). The
// first box, an object box of the class, loads the bundle for the box after it.
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,360,240],"boxes":[
{"box":{"kelclass":"newobj","text":"kelparamtest","id":"obj-8","patching_rect":[200,10,20,20]}},
{"box":{"kelclass":"kelparamtest","id":"obj-1","patching_rect":[60,40,20,80],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"level","parameter_mmax":1.0}}}},
{"box":{"kelclass":"newobj","text":"print level","id":"obj-2","patching_rect":[60,160,80,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";
constexpr int kLeft = 100, kTop = 80;
constexpr int kBarX = 60, kBarY = 40, kBarW = 20, kBarH = 80;

bool orange(const kelapptest::Rgb& c) { return c.r > 180 && c.g > 100 && c.g < 190 && c.b < 80; }
bool dark(const kelapptest::Rgb& c) { return c.r >= 0 && c.r < 80 && c.g < 80 && c.b < 80; }

// The largest value the box printed.
double printed_max(const std::string& rows) {
    double best = -1;
    for (const auto& r : kelapptest::console_rows(rows))
        for (const std::string& cell : r)
            if (cell.rfind("level: ", 0) == 0) best = std::max(best, std::atof(cell.c_str() + 7));
            else if (r.size() > 2 && r[1] == "level") best = std::max(best, std::atof(r[2].c_str()));
    return best;
}

} // namespace

TEST(KelparamtestX, AnUpwardDragFillsTheBarAndSendsTheValue) {
    KEL_NEEDS_DISPLAY("KelparamtestX.AnUpwardDragFillsTheBarAndSendsTheValue");
    kelapptest::WindowedRun kel("kelparamtest");
    std::string file = kel.dir + "/level.kelpat", rows = kel.dir + "/rows.txt", png = kel.dir + "/level.png";
    std::ofstream(file) << kPatcher;
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("level");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    ASSERT_EQ(g.x, kLeft);
    const int top = kTop - g.y;
    auto upper = [&] {
        run({"import", "-window", wid, png});
        return kelapptest::mean_rgb(png, kBarX + 4, top + kBarY + 4, kBarW - 8, kBarH / 2 - 8);
    };
    ASSERT_TRUE(wait_for([&] { return dark(upper()); }, 10000)) << "an empty bar first " << png << slurp(kel.log);
    fs::copy_file(png, kel.dir + "/../kelparamtest-empty.png", fs::copy_options::overwrite_existing);
    // From near the bottom to above the top: the whole range and more.
    const int x = kLeft + kBarX + kBarW / 2, y0 = kTop + kBarY + kBarH - 5;
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y0), "sleep", "0.2", "mousedown", "1", "sleep", "0.2"});
    for (int k = 1; k <= 10; k++) run({"xdotool", "mousemove", std::to_string(x), std::to_string(y0 - 10 * k), "sleep", "0.05"});
    run({"xdotool", "sleep", "0.2", "mouseup", "1", "sleep", "0.3"});
    ASSERT_TRUE(wait_for([&] { return orange(upper()); }, 5000)) << "a full bar " << png << slurp(kel.log);
    fs::copy_file(png, kel.dir + "/../kelparamtest-full.png", fs::copy_options::overwrite_existing);
    ASSERT_TRUE(wait_for([&] { return printed_max(rows) == 1.0; }, 5000)) << slurp(rows);
}
