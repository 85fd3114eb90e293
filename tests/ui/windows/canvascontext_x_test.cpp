// kel started with no file, File ▸ New Patcher chosen from the console's menu bar, then a
// right click on the new patcher's empty canvas, as a person does with xdotool: the click
// opens no menu and changes nothing (the patcher closes with ctrl+W without asking).
// The bar's own menu opening counts as a window, so the count would see a context menu.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using kelapptest::output_of;
using kelapptest::slurp;
using kelapptest::wait_for;

// kel's visible windows, menus included.
int visible_windows(const kelapptest::WindowedRun& kel) {
    std::istringstream ids(output_of("xdotool search --all --onlyvisible --pid " + std::to_string(kel.pid) + " 2>/dev/null"));
    int n = 0;
    for (std::string id; std::getline(ids, id);) n += !id.empty();
    return n;
}

} // namespace

TEST(CanvasContextX, ARightClickOnTheEmptyUnlockedCanvasOpensNoMenuAndChangesNothing) {
    KEL_NEEDS_DISPLAY("CanvasContextX.ARightClickOnTheEmptyUnlockedCanvasOpensNoMenuAndChangesNothing");
    kelapptest::WindowedRun kel("canvascontext");
    const std::string rows = kel.dir + "/menus.txt";
    kel.start({}, "KEL_TEST_MENU_ROWS=" + rows);
    std::string console = kel.window("Kel Console", 20000);
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    ASSERT_TRUE(kelapptest::choose_menu_item(console, "File", "New Patcher", rows)) << slurp(rows);
    std::string wid = kel.window("Untitled1", 8000);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    std::string png = kel.dir + "/canvas.png";
    // Unlocked: the empty canvas shows the grid.
    ASSERT_TRUE(wait_for([&] {
        xdisplay::run({"import", "-window", wid, png});
        return kelapptest::showsGrid(png, 150, 150, 80, 80);
    }, 8000));
    // Held open, the File menu is one more window of kel's.
    const int before = visible_windows(kel);
    int bar = kelapptest::bar_title_x(wid, 1);
    ASSERT_GT(bar, 0);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    xdisplay::run({"xdotool", "mousemove", std::to_string(bar), std::to_string(g.y + 10), "sleep", "0.3", "click", "1"});
    EXPECT_TRUE(wait_for([&] { return visible_windows(kel) > before; }, 3000)) << "the bar's menu was not seen";
    xdisplay::run({"xdotool", "key", "Escape"});
    ASSERT_TRUE(wait_for([&] { return visible_windows(kel) == before; }, 3000));
    // The right click on the empty canvas: no menu comes.
    xdisplay::run({"xdotool", "mousemove", "--window", wid, "200", "200", "sleep", "0.3", "click", "3"});
    EXPECT_FALSE(wait_for([&] { return visible_windows(kel) > before; }, 2000)) << "a menu opened";
    xdisplay::run({"import", "-window", "root", png});
    kelapptest::keep_shot(png, "canvascontext-rightclick.png");
    EXPECT_TRUE(kelapptest::showsGrid(png, g.x + 250, g.y + 150, 80, 80));
    // Nothing changed: ctrl+W closes the patcher without asking to save.
    kelapptest::keys_in(wid, "ctrl+w");
    EXPECT_TRUE(wait_for([&] { return kel.find("Untitled1").empty(); }, 5000)) << "the patcher asked or stayed";
    EXPECT_FALSE(kel.find("Kel Console").empty()) << slurp(kel.log);
}
