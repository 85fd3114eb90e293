// Debug ▸ Watchpoints as a person uses it: kel started on a patcher whose cord was saved
// with watchpoint 1 of the watch kind; the menu item opens the "Watchpoints" window, whose
// table shows that watchpoint's row with its orange badge.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// Pixels of the picture within a few percent of the colour.
long pixels_of(const std::string& png, const char* colour) {
    std::string cmd = std::string("convert '") + png + "' -fuzz 6% -fill black +opaque '" + colour + "' -fill white -opaque '" +
                      colour + "' -format '%[fx:mean*w*h]' info: 2>/dev/null";
    return std::atol(kelapptest::output_of(cmd).c_str());
}

} // namespace

TEST(WatchpointsX, DebugMenuOpensTheWindowWithTheSavedWatchpointsRow) {
    KEL_NEEDS_DISPLAY("WatchpointsX.DebugMenuOpensTheWindowWithTheSavedWatchpointsRow");
    kelapptest::WindowedRun kel("watchpointsx");
    kel.start({std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/fixtures/watched.kelpat"});
    std::string wid = kel.window("watched");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    const int debugTitle = kelapptest::bar_title_x(wid, 5);
    ASSERT_GT(debugTitle, 0);
    run({"xdotool", "mousemove", std::to_string(g.x + 200), std::to_string(g.y + 180), "click", "1"});
    // The stepping items above are disabled: the first item the keys reach is Watchpoints.
    std::string table;
    for (int attempt = 0; attempt < 3 && table.empty(); ++attempt) {
        run({"xdotool", "mousemove", std::to_string(debugTitle), std::to_string(g.y + 12), "sleep", "0.3", "click", "1",
             "sleep", "0.8", "key", "Down", "sleep", "0.3", "key", "Return"});
        table = kel.window("Watchpoints", 4000);
        if (table.empty()) run({"xdotool", "key", "Escape"});
    }
    ASSERT_FALSE(table.empty()) << slurp(kel.log);
    std::string png = kel.dir + "/../watchpoints-window.png";
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", table, png});
        return pixels_of(png, "rgb(235,161,88)") > 60;
    }, 5000)) << "no orange badge of a watch watchpoint: " << png;
    EXPECT_EQ(pixels_of(png, "rgb(95,173,210)"), 0) << "no print badge before anything changed it";
}
