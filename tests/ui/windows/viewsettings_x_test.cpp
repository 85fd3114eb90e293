// A patcher's view settings changed while its window is shown, in kel's own run as a
// person changes them: message boxes clicked in a locked patcher tell "thispatcher" to
// take the scroll bars away ("enablehscroll 0", "enablevscroll 0") and to show another
// toolbar set ("toolbarid"); the window follows each at once.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using kelapptest::Picture;
using kelapptest::Rgb;
using kelapptest::slurp;

namespace {

constexpr int kLeft = 100, kTop = 80;
// Dark blue, locked, a far box so that both scroll bars show; three message boxes into a
// "thispatcher".
const char* kPatcher = R"({"patcher":{"rect":[100,80,560,360],"locked_bgcolor":[0.1,0.15,0.4,1.0],"boxes":[)"
                       R"({"box":{"kelclass":"message","text":"enablehscroll 0","id":"obj-1","patching_rect":[40,40,110,22]}},)"
                       R"({"box":{"kelclass":"message","text":"enablevscroll 0","id":"obj-2","patching_rect":[180,40,110,22]}},)"
                       R"({"box":{"kelclass":"message","text":"toolbarid standalonekelwindow","id":"obj-3","patching_rect":[40,160,200,22]}},)"
                       R"({"box":{"kelclass":"newobj","text":"thispatcher","id":"obj-4","patching_rect":[40,100,90,22]}},)"
                       R"({"box":{"kelclass":"newobj","text":"print far","id":"obj-5","patching_rect":[1400,1200,90,22]}}],)"
                       R"("lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-4",0]}},)"
                       R"({"patchline":{"source":["obj-2",0],"destination":["obj-4",0]}},)"
                       R"({"patchline":{"source":["obj-3",0],"destination":["obj-4",0]}}]}})";

bool canvasBlue(const Rgb& c) { return kelapptest::near_rgb(c, 26, 38, 102, 12); }

// Pixels of the thumbs' outline, lighter than the canvas, in a thin strip of the window's picture.
int light_in(const std::string& png, int x, int y, int w, int h) {
    return kelapptest::pixels_where(png, x, y, w, h, [](const Rgb& c) { return c.r > 50 && c.g > 60 && c.b > 115; });
}

void click_screen(int x, int y) {
    xdisplay::run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.15", "click", "1"});
}

} // namespace

TEST(ViewSettingsX, ScrollBarsAndToolbarsFollowTheSettingsSentToAShownPatcher) {
    KEL_NEEDS_DISPLAY("ViewSettingsX.ScrollBarsAndToolbarsFollowTheSettingsSentToAShownPatcher");
    kelapptest::WindowedRun kel("viewsettings");
    const std::string file = kel.dir + "/settings.kelpat";
    const std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    const kelapptest::Geometry g = kelapptest::geometry(wid);
    const int left = kLeft - g.x, top = kTop - g.y;
    // The thumbs: along the canvas's bottom edge near its left, along its right edge near its top.
    const int hx = left + 2, hy = top + 360 - 12, vx = left + 560 - 12, vy = top + 2;
    const std::string png = kel.dir + "/window.png";
    xdisplay::run({"import", "-window", wid, png});
    kelapptest::keep_shot(png, "viewsettings-before.png");
    ASSERT_GT(light_in(png, hx, hy, 150, 10), 20) << "no horizontal scroll bar to begin with: " << png;
    ASSERT_GT(light_in(png, vx, vy, 10, 60), 20) << "no vertical scroll bar to begin with: " << png;
    ASSERT_FALSE(canvasBlue(Picture(png).at(left - 17, top + 20))) << "no left toolbar to begin with: " << png;

    click_screen(kLeft + 60, kTop + 51);
    EXPECT_TRUE(kelapptest::wait_for([&] {
        xdisplay::run({"import", "-window", wid, png});
        return light_in(png, hx, hy, 150, 10) == 0;
    }, 4000)) << "\"enablehscroll 0\" left the horizontal scroll bar: " << png;
    EXPECT_GT(light_in(png, vx, vy, 10, 60), 20) << "the vertical scroll bar went too: " << png;

    click_screen(kLeft + 200, kTop + 51);
    EXPECT_TRUE(kelapptest::wait_for([&] {
        xdisplay::run({"import", "-window", wid, png});
        return light_in(png, vx, vy, 10, 60) == 0;
    }, 4000)) << "\"enablevscroll 0\" left the vertical scroll bar: " << png;
    kelapptest::keep_shot(png, "viewsettings-noscrollbars.png");

    // The other set has a top toolbar only: the editor's left toolbar goes.
    click_screen(kLeft + 60, kTop + 171);
    EXPECT_TRUE(kelapptest::wait_for([&] {
        xdisplay::run({"import", "-window", wid, png});
        return canvasBlue(Picture(png).at(left - 17, top + 20));
    }, 4000)) << "\"toolbarid\" left the editor's toolbars: " << png;
    kelapptest::keep_shot(png, "viewsettings-toolbarid.png");
}

namespace {

// Locked: "script hide a" and "script show a" for the "print a" box, and a message box
// "hello" (named b) into a print that "script sendbox b ignoreclick 1" makes deaf to clicks.
const char* kBoxes = R"({"patcher":{"rect":[100,80,460,320],"boxes":[)"
                     R"({"box":{"kelclass":"message","text":"script hide a","id":"obj-1","patching_rect":[20,20,100,22]}},)"
                     R"({"box":{"kelclass":"message","text":"script show a","id":"obj-2","patching_rect":[140,20,100,22]}},)"
                     R"({"box":{"kelclass":"message","text":"script sendbox b ignoreclick 1","id":"obj-3","patching_rect":[20,60,220,22]}},)"
                     R"({"box":{"kelclass":"newobj","text":"thispatcher","id":"obj-4","patching_rect":[20,110,90,22]}},)"
                     R"({"box":{"kelclass":"message","text":"hello","varname":"b","id":"obj-5","patching_rect":[260,20,60,22]}},)"
                     R"({"box":{"kelclass":"newobj","text":"print heard","id":"obj-6","patching_rect":[260,110,90,22]}},)"
                     R"({"box":{"kelclass":"newobj","text":"print a","varname":"a","id":"obj-7","patching_rect":[150,180,90,22]}}],)"
                     R"("lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-4",0]}},)"
                     R"({"patchline":{"source":["obj-2",0],"destination":["obj-4",0]}},)"
                     R"({"patchline":{"source":["obj-3",0],"destination":["obj-4",0]}},)"
                     R"({"patchline":{"source":["obj-5",0],"destination":["obj-6",0]}}]}})";

} // namespace

TEST(ViewSettingsX, ABoxHiddenShownOrMadeDeafByScriptingChangesOnTheShownCanvas) {
    KEL_NEEDS_DISPLAY("ViewSettingsX.ABoxHiddenShownOrMadeDeafByScriptingChangesOnTheShownCanvas");
    kelapptest::WindowedRun kel("scriptedboxes");
    const std::string file = kel.dir + "/boxes.kelpat", rows = kel.dir + "/console.txt";
    const std::string wid = kelapptest::open_patcher_file(kel, file, kBoxes, kLeft, kTop, "KEL_TEST_CONSOLE_ROWS=" + rows);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    const std::string png = kel.dir + "/window.png";
    const kelapptest::Geometry g = kelapptest::geometry(wid);
    // The "print a" box in the window's picture.
    const int ax = kLeft - g.x + 150, ay = kTop - g.y + 180;
    auto boxShown = [&] {
        xdisplay::run({"import", "-window", wid, png});
        return kelapptest::dark_pixels(png, ax + 5, ay + 3, 80, 16) > 40;
    };
    ASSERT_TRUE(boxShown()) << png;

    click_screen(kLeft + 60, kTop + 31);
    EXPECT_TRUE(kelapptest::wait_for([&] { return !boxShown(); }, 4000)) << "\"script hide a\" left the box shown: " << png;
    kelapptest::keep_shot(png, "scriptedboxes-hidden.png");
    click_screen(kLeft + 180, kTop + 31);
    EXPECT_TRUE(kelapptest::wait_for(boxShown, 4000)) << "\"script show a\" did not bring the box back: " << png;

    // "hello" is heard once clicked; made deaf, a second click says nothing.
    click_screen(kLeft + 290, kTop + 31);
    ASSERT_TRUE(kelapptest::wait_for([&] { return kelapptest::console_rows_with(rows, "hello", "heard") == 1; }, 4000))
        << slurp(rows);
    click_screen(kLeft + 130, kTop + 71);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    click_screen(kLeft + 290, kTop + 31);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(kelapptest::console_rows_with(rows, "hello", "heard"), 1) << "a box set to ignore clicks still took one: "
                                                                         << slurp(rows);
}
