// The magnifier in kel's own run, as a person uses it: Window > Magnifier centres a round
// lens of 200 by 200 on the screen, dark while it magnifies nothing; over a patcher it shows
// the boxes under the mouse twice as large; the menu item hides it and shows it again in
// its place; closing the magnified patcher darkens it without a console error.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 60, kTop = 80;
// One dark box of 80 by 22 at canvas (40, 40).
const char* kPatcher = R"({"patcher":{"rect":[60,80,400,300],"locked":0,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"newobj","text":"print","id":"obj-1","patching_rect":[40,40,80,22]}}],"lines":[]}})";

void keep(const std::string& png, const char* name) {
    if (const char* dir = std::getenv("KEL_TEST_SHOTS"))
        fs::copy_file(png, fs::path(dir) / name, fs::copy_options::overwrite_existing);
}

// The rim's grey and the canvas's light pixels, in a rectangle of a picture (the screen
// around the lens is black: no window lies there).
int rim(const std::string& png, int x, int y, int w, int h) {
    return kelapptest::pixels_where(png, x, y, w, h, [](const kelapptest::Rgb& c) {
        return c.r > 30 && c.r < 140 && std::abs(c.r - c.g) < 12 && std::abs(c.r - c.b) < 12;
    });
}
int light(const std::string& png, int x, int y, int w, int h) {
    return kelapptest::pixels_where(png, x, y, w, h, [](const kelapptest::Rgb& c) { return c.r > 200 && c.g > 200; });
}

std::string shot(const kelapptest::WindowedRun& kel, const char* name) {
    std::string png = kel.dir + "/" + name;
    run({"import", "-window", "root", png});
    return png;
}

} // namespace

TEST(MagnifierX, TheWindowMenuShowsALensThatMagnifiesThePatcherUnderTheMouse) {
    KEL_NEEDS_DISPLAY("MagnifierX.TheWindowMenuShowsALensThatMagnifiesThePatcherUnderTheMouse");
    kelapptest::WindowedRun kel("magnifier");
    std::string file = kel.dir + "/lens.kelpat", menus = kel.dir + "/menus.txt", rows = kel.dir + "/rows.txt";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop,
                                                    "KEL_TEST_MENU_ROWS=" + menus + "\nKEL_TEST_CONSOLE_ROWS=" + rows);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    int sw = 0, sh = 0;
    std::sscanf(kelapptest::output_of("xdotool getdisplaygeometry").c_str(), "%d %d", &sw, &sh);
    ASSERT_GT(sw, 0);
    const int cx = sw / 2, cy = sh / 2;
    // The box as the window shows it: its dark pixels.
    std::string plain = shot(kel, "plain.png");
    int boxDark = kelapptest::dark_pixels(plain, kLeft + 40, kTop + 40, 80, 22);
    ASSERT_GT(boxDark, 400) << plain;
    // The lens's left half, where nothing shows before it comes.
    const int hx = cx - 104, hy = cy - 104, hw = 96, hh = 208;
    ASSERT_EQ(rim(plain, hx, hy, hw, hh) + light(plain, hx, hy, hw, hh), 0) << plain;

    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Window", "Magnifier", menus)) << slurp(menus);
    std::string shown;
    EXPECT_TRUE(wait_for([&] {
        shown = shot(kel, "shown.png");
        return rim(shown, hx, hy, hw, hh) > 150;
    }, 6000)) << "the lens's rim at the middle of the screen: " << shown;
    keep(shown, "magnifier_dark.png");
    EXPECT_EQ(light(shown, hx, hy, hw, hh), 0) << "dark while it magnifies nothing";
    // 200 wide: its rim 5 in from the window's edge, 100 left of the middle, and nothing beyond.
    EXPECT_GT(rim(shown, cx - 98, cy - 3, 6, 6), 10) << shown;
    EXPECT_EQ(rim(shown, cx - 112, cy - 20, 10, 40), 0) << shown;
    EXPECT_EQ(rim(shown, cx - 3, cy - 112, 6, 10), 0) << shown;

    // Over the box: the lens shows it twice as wide and twice as high.
    kelapptest::pointer_to(kLeft + 80, kTop + 51);
    std::string magnified;
    int lensDark = 0;
    EXPECT_TRUE(wait_for([&] {
        magnified = shot(kel, "magnified.png");
        lensDark = kelapptest::dark_pixels(magnified, cx - 95, cy - 30, 190, 60);
        return lensDark > 3 * boxDark && lensDark < 5 * boxDark;
    }, 6000)) << lensDark << " dark pixels in the lens for " << boxDark << " in the window: " << magnified << slurp(kel.log);
    keep(magnified, "magnifier_box.png");
    // Above and below the magnified box the lens shows the light canvas.
    EXPECT_GT(light(magnified, cx - 40, cy - 70, 80, 20), 1200) << magnified;

    // The menu item hides it, and shows it again in its place.
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Window", "Magnifier", menus)) << slurp(menus);
    EXPECT_TRUE(wait_for([&] {
        std::string hidden = shot(kel, "hidden.png");
        return rim(hidden, hx, hy, hw, hh) + light(hidden, hx, hy, hw, hh) == 0;
    }, 6000)) << "hidden";
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Window", "Magnifier", menus)) << slurp(menus);
    EXPECT_TRUE(wait_for([&] {
        std::string again = shot(kel, "again.png");
        return rim(again, cx - 98, cy - 3, 6, 6) > 10 && rim(again, hx, hy, hw, hh) > 150;
    }, 6000)) << "shown again in its place";

    // The magnified patcher closed: the lens is dark, no console error.
    kelapptest::pointer_to(kLeft + 80, kTop + 51);
    kelapptest::keys_in(wid, "ctrl+w");
    std::string closed;
    EXPECT_TRUE(wait_for([&] {
        closed = shot(kel, "closed.png");
        return light(closed, hx, hy, hw, hh) == 0 && rim(closed, hx, hy, hw, hh) > 150;
    }, 6000)) << "dark again, the rim still there: " << closed;
    keep(closed, "magnifier_closed.png");
    EXPECT_EQ(kelapptest::console_rows_with(rows, "error"), 0) << slurp(rows);
}
