// The console's side bar as a person uses it: kel started on a locked patcher whose
// message box reaches a print; Window ▸ Sidebar Kel Console opens the drawer on the Kel
// tab, a click on the message box makes print post, and the side bar's list shows the
// row. Closing the window with the side bar open leaves kel running and silent.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// A locked patcher at (100, 80), 400 wide: a message box over a print.
const char* k_patcher = R"({"patcher":{"toolbarvisible":0,"locked":1,"rect":[100,80,400,300],"boxes":[)"
                        R"({"box":{"kelclass":"message","text":"hello side bar","id":"obj-1","numinlets":2,"numoutlets":1,)"
                        R"("patching_rect":[40,40,110,22]}},)"
                        R"({"box":{"kelclass":"newobj","text":"print","id":"obj-2","numinlets":1,"numoutlets":0,)"
                        R"("patching_rect":[40,150,60,22]}}],)"
                        R"("lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";

// Light (text) pixels of the side bar's dark list, below its toolbar: right of the canvas's
// 400 pixels and the divider.
int drawer_text(const std::string& png, int top) {
    return kelapptest::pixels_where(png, 406, top + 32, 290, 200,
                                    [](const kelapptest::Rgb& c) { return c.r > 170 && c.g > 170 && c.b > 170; });
}

} // namespace

TEST(SideBarX, TheKelTabShowsWhatPrintPostsAndClosingTheWindowKeepsKelRunning) {
    KEL_NEEDS_DISPLAY("SideBarX.TheKelTabShowsWhatPrintPostsAndClosingTheWindowKeepsKelRunning");
    kelapptest::WindowedRun kel("sidebarx");
    const std::string file = kel.dir + "/sidebar.kelpat", rows = kel.dir + "/rows.txt", menus = kel.dir + "/menus.txt";
    std::ofstream(file) << k_patcher;
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows + "\nKEL_TEST_MENU_ROWS=" + menus);
    std::string wid = kel.window("sidebar");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // The console window, open at start-up, moved below the patcher's: out of the drawer's way.
    if (std::string console = kel.window("Kel Console", 3000); !console.empty())
        run({"xdotool", "windowmove", "--sync", console, "0", "440"});
    kelapptest::Geometry g = kelapptest::geometry(wid);
    const int top = 80 - g.y;
    const std::string png = kel.dir + "/shot.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return kelapptest::dark_pixels(png, 40, top + 40, 110, 22) > 20;
    }, 8000)) << "the message box was never painted: " << png;

    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Window", "Sidebar Kel Console", menus)) << slurp(menus);
    // The window grows by the drawer and its divider; the side bar's list is empty.
    ASSERT_TRUE(wait_for([&] { return kelapptest::geometry(wid).w == 703; }, 5000)) << kelapptest::geometry(wid).w;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run({"import", "-window", wid, png});
    kelapptest::keep_shot(png, "sidebar-open.png");
    const int before = drawer_text(png, top);
    EXPECT_TRUE(kelapptest::printed_by(rows, "print").empty()) << slurp(rows);

    // A click on the message box: print posts, the side bar lists the row.
    run({"xdotool", "windowraise", wid});
    run({"xdotool", "mousemove", std::to_string(g.x + 80), std::to_string(g.y + top + 51), "sleep", "0.3", "click", "1"});
    ASSERT_TRUE(wait_for([&] { return !kelapptest::printed_by(rows, "print").empty(); }, 8000))
        << slurp(rows) << slurp(kel.log);
    EXPECT_EQ(kelapptest::printed_by(rows, "print"), std::vector<std::string>{"hello side bar"}) << slurp(rows);
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return drawer_text(png, top) > before + 100;
    }, 5000)) << "the row's text is not painted in the drawer: " << png;
    kelapptest::keep_shot(png, "sidebar-posted.png");

    // Closed with the side bar open: kel goes on, and says nothing.
    const std::string said = slurp(kel.log);
    kelapptest::keys_in(wid, "ctrl+w");
    ASSERT_TRUE(wait_for([&] { return kel.find("sidebar").empty(); }, 5000)) << "the window did not close";
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(kel.wait_exit(500), -1) << "kel ended: " << slurp(kel.log);
    EXPECT_EQ(slurp(kel.log), said) << "closing wrote to the output";
}

// The menus follow the keys into the side bar: with the canvas (a locked patcher) in focus
// Edit ▸ Inspector is off; a click on the side bar's row gives the side bar the window's
// commands, and Inspector opens the side bar's inspector on the box that posted the row;
// a click back on the canvas gives the commands back to the patcher.
TEST(SideBarX, MenuCommandsFollowTheFocusIntoTheSideBarAndBack) {
    KEL_NEEDS_DISPLAY("SideBarX.MenuCommandsFollowTheFocusIntoTheSideBarAndBack");
    kelapptest::WindowedRun kel("sidebarcommands");
    const std::string file = kel.dir + "/sidebar.kelpat", rows = kel.dir + "/rows.txt", menus = kel.dir + "/menus.txt";
    std::ofstream(file) << k_patcher;
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows + "\nKEL_TEST_MENU_ROWS=" + menus);
    std::string wid = kel.window("sidebar");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    if (std::string console = kel.window("Kel Console", 3000); !console.empty())
        run({"xdotool", "windowmove", "--sync", console, "0", "440"});
    kelapptest::Geometry g = kelapptest::geometry(wid);
    const int top = 80 - g.y;
    const std::string png = kel.dir + "/shot.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return kelapptest::dark_pixels(png, 40, top + 40, 110, 22) > 20;
    }, 8000)) << "the message box was never painted: " << png;
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Window", "Sidebar Kel Console", menus)) << slurp(menus);
    ASSERT_TRUE(wait_for([&] { return kelapptest::geometry(wid).w == 703; }, 5000)) << kelapptest::geometry(wid).w;
    auto click = [&](int x, int y) {
        run({"xdotool", "mousemove", std::to_string(g.x + x), std::to_string(g.y + y), "sleep", "0.3", "click", "1", "sleep",
             "0.3"});
    };
    click(80, top + 51);   // the message box: print posts
    ASSERT_TRUE(wait_for([&] { return !kelapptest::printed_by(rows, "print").empty(); }, 8000)) << slurp(rows);
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return drawer_text(png, top) > 100;
    }, 5000)) << png;
    EXPECT_FALSE(kelapptest::choose_menu_item(wid, "Edit", "Inspector", menus)) << "on in a locked patcher: " << slurp(menus);
    run({"xdotool", "key", "Escape"});

    click(460, top + 32 + 9);   // the side bar's first row
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Edit", "Inspector", menus))
        << "the side bar's Inspector is off: " << slurp(menus);
    // The inspector's chosen tab, light blue, in the drawer where the console's dark list was.
    auto inspector_tab = [&] {
        return kelapptest::pixels_where(png, 406, top + 30, 290, 80,
                                        [](const kelapptest::Rgb& c) { return kelapptest::near_rgb(c, 140, 179, 230, 12); });
    };
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return inspector_tab() > 500;
    }, 5000)) << "no inspector in the side bar: " << png;
    kelapptest::keep_shot(png, "sidebar-inspector.png");

    click(250, top + 250);   // the canvas's empty part
    EXPECT_FALSE(kelapptest::choose_menu_item(wid, "Edit", "Inspector", menus)) << "still the side bar's: " << slurp(menus);
    run({"xdotool", "key", "Escape"});
    kelapptest::keys_in(wid, "ctrl+q");
    EXPECT_GE(kel.wait_exit(10000), 0) << slurp(kel.log);
}
