// A list inside a box in kel's window, used as a person would with xdotool: the test bundle's
// box shows three rows through the list; a left click on a row reaches its owner as a click,
// a right click pops up the owner's menu for that row at the pointer, and the entry chosen
// with the pointer reaches the owner with the row; Escape dismisses the menu and sends nothing.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;
using xdisplay::xdo;

namespace {

// The canvas starts at screen point (100, 80); the box spans canvas (60, 60) to (220, 150):
// three rows of 30 pixels.
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,400,300],"boxes":[
{"box":{"kelclass":"testlistowner","id":"obj-1","patching_rect":[60,60,160,90]}}],"lines":[]}})";
constexpr int kLeft = 100, kTop = 80;

// How many times the owner posted the text.
long heard(const std::string& rows, const std::string& text) {
    return kelapptest::console_rows_with(rows, text, "testlistowner");
}
// The mean brightness of a rectangle of the picture (0 … 1).
double brightness(const std::string& png, int x, int y, int w, int h) {
    return std::atof(kelapptest::output_of("convert '" + png + "' -crop " + std::to_string(w) + "x" + std::to_string(h) +
                                           "+" + std::to_string(x) + "+" + std::to_string(y) +
                                           " +repage -colorspace Gray -format '%[fx:mean]' info: 2>/dev/null")
                         .c_str());
}
void keep(const std::string& png, const char* name) {
    kelapptest::keep_picture(png, name);
    if (const char* dir = std::getenv("KEL_TEST_SHOTS"))
        std::filesystem::copy_file(png, std::filesystem::path(dir) / name, std::filesystem::copy_options::overwrite_existing);
}
// The screen point of canvas point (x, y).
std::string sx(int x) { return std::to_string(kLeft + x); }
std::string sy(int y) { return std::to_string(kTop + y); }

} // namespace

TEST(DragListX, ARightClickOnARowShowsItsMenuAndTheChoiceReachesTheOwner) {
    KEL_NEEDS_DISPLAY("DragListX.ARightClickOnARowShowsItsMenuAndTheChoiceReachesTheOwner");
    kelapptest::WindowedRun kel("draglist");
    std::string file = kel.dir + "/rows.kelpat", rows = kel.dir + "/console.txt";
    std::string shown = kel.dir + "/rows.png", menu = kel.dir + "/menu.png";
    std::ofstream(file) << kPatcher;
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("rows");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // The rows are drawn: dark text in each row, on the list's pale background.
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", shown});
        return brightness(shown, kLeft + 66, kTop + 60 + 10, 40, 12) < 0.9 &&
               brightness(shown, kLeft + 66, kTop + 120 + 10, 40, 12) < 0.9;
    }, 10000)) << shown << slurp(kel.log);
    keep(shown, "draglist-rows.png");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // A left click on the first row is a click.
    xdo({"mousemove", sx(100), sy(75), "sleep", "0.2", "click", "1"});
    ASSERT_TRUE(wait_for([&] { return heard(rows, "clicked 0") > 0; }, 5000)) << slurp(rows);

    // A right click on the second row pops up its menu at the pointer.
    xdo({"mousemove", sx(100), sy(105), "sleep", "0.2", "click", "3"});
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", menu});
        // The menu covers the canvas to the right of and below the pointer.
        return std::abs(brightness(menu, kLeft + 110, kTop + 115, 60, 30) - brightness(shown, kLeft + 110, kTop + 115, 60, 30)) > 0.1;
    }, 5000)) << menu;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    run({"import", "-window", "root", menu});
    keep(menu, "draglist-menu.png");
    EXPECT_EQ(heard(rows, "clicked 1"), 0) << "a right click is no click";
    // "Rename", the third entry (index 2), below the separator: about 43 pixels under the pointer.
    xdo({"mousemove", std::to_string(kLeft + 150), std::to_string(kTop + 105 + 43), "sleep", "0.3", "click", "1"});
    ASSERT_TRUE(wait_for([&] { return heard(rows, "menu 1 2") > 0; }, 5000)) << slurp(rows);

    // A menu dismissed with Escape sends nothing.
    xdo({"mousemove", sx(100), sy(135), "sleep", "0.2", "click", "3", "sleep", "0.8", "key", "Escape", "sleep", "0.5"});
    xdo({"mousemove", sx(100), sy(75), "sleep", "0.2", "click", "1"});
    ASSERT_TRUE(wait_for([&] { return heard(rows, "clicked 0") >= 2; }, 5000)) << slurp(rows);
    for (const char* entry : {"menu 2 0", "menu 2 1", "menu 2 2"}) EXPECT_EQ(heard(rows, entry), 0) << slurp(rows);
}
