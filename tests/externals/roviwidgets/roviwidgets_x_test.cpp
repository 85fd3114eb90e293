// The shared layer's test control in kel's window, used as a person would with xdotool:
// in a locked patcher a press and a drag upward in 2-pixel steps reach the control as
// deltas that move its value (the pointer comes back where it pressed), and "64" typed into
// the focused control with Return commits through the parameter. The console rows show the
// deltas and what the control sent to a [print]; the screenshots show its bar.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

namespace fs = std::filesystem;
using kelapptest::output_of;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// The canvas starts at screen point (100, 80); the control spans canvas (60, 60) to (140, 100).
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"locked":1,"rect":[100,80,400,300],"boxes":[
{"box":{"kelclass":"rovitest","id":"obj-1","patching_rect":[60,60,80,40],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"amount","parameter_mmin":0.0,"parameter_mmax":100.0}}}},
{"box":{"kelclass":"newobj","text":"print rt","id":"obj-2","patching_rect":[60,160,80,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";
constexpr int kLeft = 100, kTop = 80;

std::vector<std::string> rows_of(const std::string& rows, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& r : kelapptest::console_rows(rows))
        if (r.size() > 2 && r[1] == name) out.push_back(r[2]);
    return out;
}

double drag_sum(const std::string& rows, int* count) {
    double dy = 0;
    *count = 0;
    for (const std::string& s : rows_of(rows, "rovitest"))
        if (s.rfind("mousedragdelta ", 0) == 0) {
            std::istringstream in(s.substr(15));
            double a = 0, b = 0;
            in >> a >> b;
            dy += b;
            ++*count;
        }
    return dy;
}

bool printed(const std::string& rows, double v) {
    for (const std::string& s : rows_of(rows, "rt"))
        if (std::fabs(std::atof(s.c_str()) - v) < 1e-3) return true;
    return false;
}

using xdisplay::xdo;

bool orange(const kelapptest::Rgb& c) { return c.r > 180 && c.g > 90 && c.g < 190 && c.b < 90; }

} // namespace

TEST(RoviwidgetsX, ADragAndTypedEntryReachTheControlThroughTheLayer) {
    KEL_NEEDS_DISPLAY("RoviwidgetsX.ADragAndTypedEntryReachTheControlThroughTheLayer");
    kelapptest::WindowedRun kel("rovitest");
    std::string file = kel.dir + "/amount.kelpat", rows = kel.dir + "/rows.txt", png = kel.dir + "/amount.png";
    std::ofstream(file) << kPatcher;
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("amount");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    ASSERT_EQ(g.x, kLeft);
    const int top = kTop - g.y;
    // The bar along the control's bottom edge, probed at a fraction of its width.
    auto bar_at = [&](double fraction) {
        run({"import", "-window", wid, png});
        return kelapptest::mean_rgb(png, 60 + (int)(fraction * 80) - 2, top + 60 + 36, 4, 2);
    };
    ASSERT_TRUE(wait_for([&] { return !orange(bar_at(0.1)); }, 10000)) << "an empty bar first " << png << slurp(kel.log);

    // A press in the middle, ten 2-pixel steps up, the release.
    const int px = kLeft + 100, py = kTop + 80;
    xdo({"mousemove", std::to_string(px), std::to_string(py), "sleep", "0.2", "mousedown", "1"});
    ASSERT_TRUE(wait_for([&] { return !rows_of(rows, "rovitest").empty(); }, 5000)) << slurp(rows);
    for (int k = 0; k < 10; k++) xdo({"mousemove_relative", "--", "0", "-2", "sleep", "0.05"});
    int deltas = 0;
    ASSERT_TRUE(wait_for([&] { return drag_sum(rows, &deltas) <= -20; }, 5000)) << slurp(rows);
    xdo({"sleep", "0.1", "mouseup", "1", "sleep", "0.3"});
    EXPECT_DOUBLE_EQ(drag_sum(rows, &deltas), -20);
    EXPECT_GE(deltas, 2);
    EXPECT_EQ(output_of("xdotool getmouselocation --shell | head -2 | tr '\\n' ' '"),
              "X=" + std::to_string(px) + " Y=" + std::to_string(py))
        << "the pointer is back where it pressed";
    // A hundredth of the range per pixel: 20 up is 20, sent to the print.
    ASSERT_TRUE(wait_for([&] { return printed(rows, 20); }, 5000)) << slurp(rows);
    ASSERT_TRUE(wait_for([&] { return orange(bar_at(0.1)) && !orange(bar_at(0.3)); }, 5000)) << png;
    fs::copy_file(png, kel.dir + "/../rovitest-dragged.png", fs::copy_options::overwrite_existing);

    // Typed into the focused control, committed with Return.
    xdo({"type", "--delay", "80", "64"});
    xdo({"sleep", "0.3", "key", "Return"});
    ASSERT_TRUE(wait_for([&] { return printed(rows, 64); }, 5000)) << slurp(rows) << slurp(kel.log);
    ASSERT_TRUE(wait_for([&] { return orange(bar_at(0.55)) && !orange(bar_at(0.75)); }, 5000)) << png;
    fs::copy_file(png, kel.dir + "/../rovitest-typed.png", fs::copy_options::overwrite_existing);
    EXPECT_EQ(slurp(kel.log).find("rror"), std::string::npos) << slurp(kel.log);
}
