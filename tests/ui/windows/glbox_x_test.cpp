// A native view box in kel's window, used as a person would with xdotool: the test bundle's
// box shows a native window, which outside code (the test, as an external's renderer would)
// fills red; the red shows where the box stands. A right click on that window gives the
// box's context menu in the locked patcher, an item chosen with the keys reaches the
// object, and ctrl+S saves what it kept.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;
using xdisplay::xdo;

// Through Xlib (xlibpixels.cpp).
void fill_red(unsigned long window);
bool red_at(int x, int y);
void window_on_screen(unsigned long window, int* x, int* y, int* w, int* h);
unsigned long window_under_pointer();
bool window_viewable(unsigned long window);

namespace {

const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"locked":1,"rect":[100,80,400,300],"boxes":[
{"box":{"kelclass":"kelgltest","id":"obj-1","patching_rect":[60,60,120,80]}}],"lines":[]}})";

// What the box's object posted, in order.
std::vector<std::string> heard(const std::string& rows) { return kelapptest::printed_by(rows, "kelgltest"); }
bool has(const std::vector<std::string>& v, const std::string& text) { return std::find(v.begin(), v.end(), text) != v.end(); }

} // namespace

TEST(GLBoxX, ARightClickOnTheNativeWindowGivesTheBoxsMenu) {
    KEL_NEEDS_DISPLAY("GLBoxX.ARightClickOnTheNativeWindowGivesTheBoxsMenu");
    kelapptest::WindowedRun kel("glbox");
    std::string file = kel.dir + "/glview.kelpat", rows = kel.dir + "/rows.txt", png = kel.dir + "/glview.png";
    std::ofstream(file) << kPatcher;
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("glview");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    unsigned long native = 0;
    ASSERT_TRUE(wait_for([&] {
        for (const std::string& s : heard(rows))
            if (s.rfind("nativewindow ", 0) == 0) native = std::stoul(s.substr(13));
        return native != 0;
    }, 10000)) << slurp(rows);
    ASSERT_TRUE(wait_for([&] { return window_viewable(native); }, 5000));
    // The window lies over the box, inside its one-pixel frame.
    int x, y, w, h;
    window_on_screen(native, &x, &y, &w, &h);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    EXPECT_NEAR(x - g.x, 60, 2);
    EXPECT_NEAR(w, 120, 2);
    EXPECT_NEAR(h, 80, 2);
    const int cx = x + w / 2, cy = y + h / 2;
    ASSERT_TRUE(wait_for([&] {
        fill_red(native);
        return red_at(cx, cy) && red_at(x + 3, y + 3) && !red_at(x - 4, cy);
    }, 5000)) << "red at the box only";
    run({"import", "-window", wid, png});
    EXPECT_TRUE(kelapptest::keep_picture(png, "glbox-red.png"));

    // The right click starts in the native window and reaches the box: its menu opens.
    xdo({"mousemove", std::to_string(cx), std::to_string(cy), "sleep", "0.2"});
    ASSERT_TRUE(wait_for([&] { return window_under_pointer() == native; }, 5000));
    xdo({"click", "3"});
    ASSERT_TRUE(wait_for([&] { return has(heard(rows), "boxcontextmenu"); }, 5000)) << slurp(rows) << slurp(kel.log);
    std::string menu = kel.dir + "/glbox-menu.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", menu});
        // The menu's grey row under the box, neither the white canvas nor the red.
        double grey = kelapptest::mean_grey(menu, x + 2, y + h + 4, 10, 8);
        return grey > 0.6 && grey < 0.95;
    }, 5000)) << menu;
    EXPECT_TRUE(kelapptest::keep_picture(menu, "glbox-menu.png"));
    xdo({"sleep", "0.3", "key", "Down", "sleep", "0.2", "key", "Return"});
    ASSERT_TRUE(wait_for([&] { return has(heard(rows), "contextchosen 1"); }, 5000)) << slurp(rows);
    EXPECT_TRUE(red_at(x + 3, y + h - 4)) << "the window stays";

    std::string saved = kelapptest::saved_matching(wid, file, R"("chosen":1\b)");
    EXPECT_NE(saved.find("\"chosen\":1"), std::string::npos) << saved << slurp(kel.log);
}
