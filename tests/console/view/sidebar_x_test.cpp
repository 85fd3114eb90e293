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

// kel on the locked patcher, its window in front of the console and painted, with the Kel
// tab opened in its side bar through Window ▸ Sidebar Kel Console; "" when that went, else
// what failed.
struct SideBarRun {
    std::string wid, rows, menus, png;
    kelapptest::Geometry g;
    int top = 0;
};
std::string open_kel_tab(kelapptest::WindowedRun& kel, SideBarRun& r) {
    const std::string file = kel.dir + "/sidebar.kelpat";
    r.rows = kel.dir + "/rows.txt", r.menus = kel.dir + "/menus.txt", r.png = kel.dir + "/shot.png";
    std::ofstream(file) << k_patcher;
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + r.rows + "\nKEL_TEST_MENU_ROWS=" + r.menus);
    r.wid = kel.window("sidebar");
    if (r.wid.empty()) return "no patcher window: " + slurp(kel.log);
    // The console window, open at start-up, moved below the patcher's: out of the drawer's way.
    if (std::string console = kel.window("Kel Console", 3000); !console.empty())
        run({"xdotool", "windowmove", "--sync", console, "0", "440"});
    r.g = kelapptest::geometry(r.wid);
    r.top = 80 - r.g.y;
    if (!wait_for([&] {
            run({"import", "-window", r.wid, r.png});
            return kelapptest::dark_pixels(r.png, 40, r.top + 40, 110, 22) > 20;
        }, 8000))
        return "the message box was never painted: " + r.png;
    if (!kelapptest::choose_menu_item(r.wid, "Window", "Sidebar Kel Console", r.menus)) return slurp(r.menus);
    // The window grows by the drawer and its divider.
    if (!wait_for([&] { return kelapptest::geometry(r.wid).w == 703; }, 5000))
        return "the window is " + std::to_string(kelapptest::geometry(r.wid).w) + " wide";
    return "";
}

} // namespace

TEST(SideBarX, TheKelTabShowsWhatPrintPostsAndClosingTheWindowKeepsKelRunning) {
    KEL_NEEDS_DISPLAY("SideBarX.TheKelTabShowsWhatPrintPostsAndClosingTheWindowKeepsKelRunning");
    kelapptest::WindowedRun kel("sidebarx");
    SideBarRun r;
    const std::string failed = open_kel_tab(kel, r);
    ASSERT_EQ(failed, "");
    const std::string &wid = r.wid, &rows = r.rows, &png = r.png;
    const kelapptest::Geometry g = r.g;
    const int top = r.top;
    // The side bar's list is empty.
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
    SideBarRun r;
    const std::string failed = open_kel_tab(kel, r);
    ASSERT_EQ(failed, "");
    auto click = [&](int x, int y) {
        run({"xdotool", "mousemove", std::to_string(r.g.x + x), std::to_string(r.g.y + y), "sleep", "0.3", "click", "1",
             "sleep", "0.3"});
    };
    click(80, r.top + 51);   // the message box: print posts
    ASSERT_TRUE(wait_for([&] { return !kelapptest::printed_by(r.rows, "print").empty(); }, 8000)) << slurp(r.rows);
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", r.wid, r.png});
        return drawer_text(r.png, r.top) > 100;
    }, 5000)) << r.png;
    EXPECT_FALSE(kelapptest::choose_menu_item(r.wid, "Edit", "Inspector", r.menus))
        << "on in a locked patcher: " << slurp(r.menus);
    run({"xdotool", "key", "Escape"});

    click(460, r.top + 32 + 9);   // the side bar's first row
    ASSERT_TRUE(kelapptest::choose_menu_item(r.wid, "Edit", "Inspector", r.menus))
        << "the side bar's Inspector is off: " << slurp(r.menus);
    // The inspector's chosen tab, light blue, in the drawer where the console's dark list was.
    auto inspector_tab = [&] {
        return kelapptest::pixels_where(r.png, 406, r.top + 30, 290, 80,
                                        [](const kelapptest::Rgb& c) { return kelapptest::near_rgb(c, 140, 179, 230, 12); });
    };
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", r.wid, r.png});
        return inspector_tab() > 500;
    }, 5000)) << "no inspector in the side bar: " << r.png;
    kelapptest::keep_shot(r.png, "sidebar-inspector.png");

    click(250, r.top + 250);   // the canvas's empty part
    EXPECT_FALSE(kelapptest::choose_menu_item(r.wid, "Edit", "Inspector", r.menus))
        << "still the side bar's: " << slurp(r.menus);
    run({"xdotool", "key", "Escape"});
    kelapptest::keys_in(r.wid, "ctrl+q");
    EXPECT_GE(kel.wait_exit(10000), 0) << slurp(kel.log);
}
