// The side drawer in kel's window, driven with xdotool: ctrl+shift+D opens the drawer's
// search tab. With room on the monitor the window grows to the right by the drawer and
// its divider while the canvas stays where it was on the screen, and the same key closes
// it again; a window near the monitor's right edge keeps its size and its canvas narrows.
// Screenshots are kept in the build tree.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using kelapptest::dark_pixels;
using kelapptest::geometry;
using kelapptest::keys_in;
using kelapptest::output_of;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// Two boxes, the second near the canvas's right edge; the canvas at (x, 80).
std::string patcher(int x, int width) {
    return "{\"patcher\":{\"toolbarvisible\":0,\"rect\":[" + std::to_string(x) + ",80," + std::to_string(width) + ",300],\"boxes\":["
           "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"obj-1\",\"patching_rect\":[40,40,80,22]}},"
           "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-2\",\"patching_rect\":[" +
           std::to_string(width - 100) + ",200,60,22]}}],\"lines\":[]}}";
}

// Pixels of the rectangle that are not the search side bar's plain background (0.2 0.2 0.21).
int off_sidebar(const std::string& png, int x, int y, int w, int h) {
    return kelapptest::pixels_where(png, x, y, w, h, [](const kelapptest::Rgb& c) { return !kelapptest::near_rgb(c, 51, 51, 54, 12); });
}

struct DrawerRun {
    kelapptest::WindowedRun kel;
    std::string wid, png;
    kelapptest::Geometry g;
    int top = 0;
    DrawerRun(const std::string& name, int x, int width) : kel(name) {
        std::string file = kel.dir + "/drawer.kelpat";
        std::ofstream(file) << patcher(x, width);
        kel.start({file});
        wid = kel.window("drawer");
        if (wid.empty()) return;
        g = geometry(wid);
        top = 80 - g.y;
        png = kel.dir + "/shot.png";
        wait_for([&] {
            shot();
            return dark_pixels(png, 40, top + 40, 80, 22) > 20;
        }, 8000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    void shot() { run({"import", "-window", wid, png}); }
    void keep(const std::string& name) { fs::copy_file(png, kel.dir + "/../" + name, fs::copy_options::overwrite_existing); }
};

} // namespace

TEST(DrawerX, OpeningTheDrawerGrowsTheWindowAndTheCanvasStays) {
    KEL_NEEDS_DISPLAY("DrawerX.OpeningTheDrawerGrowsTheWindowAndTheCanvasStays");
    DrawerRun r("drawer-grow", 100, 400);
    ASSERT_FALSE(r.wid.empty()) << slurp(r.kel.log);
    ASSERT_EQ(r.g.w, 400);
    keys_in(r.wid, "ctrl+shift+d");
    // The window grows by the drawer (300) and the divider (3); its left edge stays.
    ASSERT_TRUE(wait_for([&] { return geometry(r.wid).w == 703; }, 5000)) << geometry(r.wid).w << slurp(r.kel.log);
    EXPECT_EQ(geometry(r.wid).x, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    r.shot();
    r.keep("drawer-open.png");
    // Both boxes where they were; the drawer right of the divider at canvas x 400.
    EXPECT_GT(dark_pixels(r.png, 40, r.top + 40, 80, 22), 20);
    EXPECT_GT(dark_pixels(r.png, 300, r.top + 200, 60, 22), 20);
    EXPECT_EQ(off_sidebar(r.png, 420, r.top + 40, 260, 200), 0) << r.png;
    // The same key closes it: the window gives the room back.
    keys_in(r.wid, "ctrl+shift+d");
    ASSERT_TRUE(wait_for([&] { return geometry(r.wid).w == 400; }, 5000)) << geometry(r.wid).w;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    r.shot();
    r.keep("drawer-closed.png");
    EXPECT_GT(dark_pixels(r.png, 300, r.top + 200, 60, 22), 20);
}

TEST(DrawerX, WithoutRoomOnTheMonitorTheCanvasNarrowsInstead) {
    KEL_NEEDS_DISPLAY("DrawerX.WithoutRoomOnTheMonitorTheCanvasNarrowsInstead");
    // 10 pixels between the window and the monitor's right edge (1280).
    DrawerRun r("drawer-blocked", 700, 560);
    ASSERT_FALSE(r.wid.empty()) << slurp(r.kel.log);
    ASSERT_EQ(r.g.x + r.g.w, 1260);
    ASSERT_GT(dark_pixels(r.png, 460, r.top + 200, 60, 22), 20);
    keys_in(r.wid, "ctrl+shift+d");
    // The drawer covers the canvas's right 303 pixels; the window keeps its place and size.
    ASSERT_TRUE(wait_for([&] {
        r.shot();
        return off_sidebar(r.png, 460, r.top + 200, 60, 22) == 0;
    }, 5000)) << r.png;
    r.keep("drawer-blocked.png");
    kelapptest::Geometry now = geometry(r.wid);
    EXPECT_EQ(now.w, 560);
    EXPECT_EQ(now.x, 700);
    EXPECT_GT(dark_pixels(r.png, 40, r.top + 40, 80, 22), 20);
    keys_in(r.wid, "ctrl+shift+d");
    ASSERT_TRUE(wait_for([&] {
        r.shot();
        return dark_pixels(r.png, 460, r.top + 200, 60, 22) > 20;
    }, 5000)) << r.png;
    EXPECT_EQ(geometry(r.wid).w, 560);
}

// A box the person selected stays in sight while the drawer narrows the canvas: the
// canvas scrolls to it, and scrolls back when the drawer closes.
TEST(DrawerX, ASelectedBoxStaysInSightWhileTheDrawerNarrowsTheCanvas) {
    KEL_NEEDS_DISPLAY("DrawerX.ASelectedBoxStaysInSightWhileTheDrawerNarrowsTheCanvas");
    DrawerRun r("drawer-selected", 700, 560);
    ASSERT_FALSE(r.wid.empty()) << slurp(r.kel.log);
    ASSERT_EQ(r.g.x + r.g.w, 1260);
    // Unlocked (ctrl+E), a click on "print" (canvas 460, 200) selects it.
    keys_in(r.wid, "ctrl+e");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run({"xdotool", "mousemove", std::to_string(r.g.x + 490), std::to_string(r.g.y + r.top + 211), "sleep", "0.2", "click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    keys_in(r.wid, "ctrl+shift+d");
    // The canvas, 257 wide now, shows "print" and no longer "loadbang" at its left.
    ASSERT_TRUE(wait_for([&] {
        r.shot();
        return dark_pixels(r.png, 40, r.top + 40, 80, 22) == 0 && dark_pixels(r.png, 0, r.top + 195, 257, 32) > 20;
    }, 5000)) << r.png;
    r.keep("drawer-selected.png");
    EXPECT_EQ(geometry(r.wid).w, 560);
    EXPECT_EQ(off_sidebar(r.png, 460, r.top + 200, 60, 22), 0) << "the drawer lies where the box was";
    // Closed again: both boxes back where they were, the canvas as wide as the window
    // (its grey, not the drawer's white, at the right edge).
    keys_in(r.wid, "ctrl+shift+d");
    ASSERT_TRUE(wait_for([&] {
        r.shot();
        return dark_pixels(r.png, 40, r.top + 40, 80, 22) > 20 && dark_pixels(r.png, 460, r.top + 200, 60, 22) > 20 &&
               kelapptest::mean_grey(r.png, 530, r.top + 20, 25, 150) < 0.97;
    }, 5000)) << r.png;
    r.keep("drawer-selected-closed.png");
}

// The person widens the window by 100 pixels with Command (ctrl) held while the drawer is
// open: the drawer takes the room, not the canvas, and opens that wide from then on; the
// same resize without Command widens the canvas and leaves the drawer as it was.
TEST(DrawerX, ResizingTheWindowWithCommandHeldResizesTheDrawer) {
    KEL_NEEDS_DISPLAY("DrawerX.ResizingTheWindowWithCommandHeldResizesTheDrawer");
    DrawerRun r("drawer-resize", 100, 400);
    ASSERT_FALSE(r.wid.empty()) << slurp(r.kel.log);
    struct Case {
        const char* what;
        bool command;
        int closedWidth, reopenedWidth;   // after closing, and after opening the drawer again
    };
    const Case cases[] = {
        {"without Command: the canvas widens and the drawer opens 300 wide again", false, 500, 500 + 303},
        {"with Command: the canvas keeps its 400 and the drawer opens 400 wide from now on", true, 400, 400 + 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int before = geometry(r.wid).w;
        keys_in(r.wid, "ctrl+shift+d");
        int open = before + 303;
        ASSERT_TRUE(wait_for([&] { return geometry(r.wid).w == open; }, 5000)) << geometry(r.wid).w;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kelapptest::Geometry g = geometry(r.wid);
        if (c.command) run({"xdotool", "keydown", "ctrl"});
        run({"xdotool", "windowsize", r.wid, std::to_string(g.w + 100), std::to_string(g.h)});
        ASSERT_TRUE(wait_for([&] { return geometry(r.wid).w == g.w + 100; }, 3000));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (c.command) run({"xdotool", "keyup", "ctrl"});
        r.shot();
        r.keep(std::string("drawer-resize-") + (c.command ? "command" : "plain") + ".png");
        // Closing gives back the drawer's room: 303, or 403 once the drawer took the 100.
        keys_in(r.wid, "ctrl+shift+d");
        ASSERT_TRUE(wait_for([&] { return geometry(r.wid).w == g.w + 100 - (c.command ? 403 : 303); }, 5000))
            << geometry(r.wid).w;
        EXPECT_EQ(geometry(r.wid).w, c.closedWidth);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        keys_in(r.wid, "ctrl+shift+d");
        ASSERT_TRUE(wait_for([&] { return geometry(r.wid).w == c.reopenedWidth; }, 5000)) << geometry(r.wid).w;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        keys_in(r.wid, "ctrl+shift+d");
        ASSERT_TRUE(wait_for([&] { return geometry(r.wid).w == c.closedWidth; }, 5000)) << geometry(r.wid).w;
        // Back to the window's first width for the next case.
        run({"xdotool", "windowsize", r.wid, "400", std::to_string(g.h)});
        ASSERT_TRUE(wait_for([&] { return geometry(r.wid).w == 400; }, 3000));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}
