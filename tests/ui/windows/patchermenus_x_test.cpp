// A patcher's own menus in kel's window, driven with xdotool: a loadbang shows the bar of
// a menu-bar box (its script kept in the file), the window's bar shows its menus, the
// script's key sends the item's number to a print box; deleting the box gives the window
// the application's menus back. Screenshots of both bars are kept in the build tree.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using kelapptest::dark_pixels;
using kelapptest::geometry;
using kelapptest::keys_in;
using kelapptest::output_of;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// loadbang -> i 1 -> menubar 5, whose File outlet goes to print; the canvas starts at (100, 80).
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,420,300],"boxes":[
{"box":{"kelclass":"newobj","text":"loadbang","id":"obj-1","patching_rect":[30,30,70,22]}},
{"box":{"kelclass":"newobj","text":"i 1","id":"obj-4","patching_rect":[150,30,40,22]}},
{"box":{"kelclass":"newobj","text":"menubar 5","id":"obj-2","patching_rect":[30,90,100,22],
 "script":"#X about \"Demo About\";\n#X file 1 Load/L;\n#X menutitle 5 Tools;\n#X item 5 1 First;\n#X end;\n"}},
{"box":{"kelclass":"newobj","text":"print","id":"obj-3","patching_rect":[30,160,60,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-4",0]}},
{"patchline":{"source":["obj-4",0],"destination":["obj-2",0]}},
{"patchline":{"source":["obj-2",1],"destination":["obj-3",0]}}]}})";

constexpr int kLeft = 100, kTop = 80;

long print_rows(const std::string& path, const std::string& text) {
    return kelapptest::console_rows_with(path, text, "print");
}
// The bar's titles are drawn light on its grey.
int light_pixels(const std::string& png, int w, int h) {
    std::string n = output_of("convert '" + png + "' -crop " + std::to_string(w) + "x" + std::to_string(h) +
                              "+0+0 +repage -colorspace Gray -threshold 85% -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null");
    return std::atoi(n.c_str());
}

} // namespace

TEST(PatcherMenusX, AMenuBarBoxShowsItsMenusAndDeletingItGivesTheApplicationsBack) {
    KEL_NEEDS_DISPLAY("PatcherMenusX.AMenuBarBoxShowsItsMenusAndDeletingItGivesTheApplicationsBack");
    kelapptest::WindowedRun kel("patcher-menus");
    std::string file = kel.dir + "/menus.kelpat", rows = kel.dir + "/rows.txt";
    std::ofstream(file) << kPatcher;
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("menus");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = geometry(wid);
    ASSERT_EQ(g.x, kLeft);
    int top = kTop - g.y;   // the menu bar's height
    ASSERT_GT(top, 10);
    std::string own = kel.dir + "/own.png", back = kel.dir + "/back.png";
    // The boxes are drawn, the bar is the box's.
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, own});
        return dark_pixels(own, 30, top + 90, 100, 22) > 20 && light_pixels(own, g.w, top) > 20;
    }, 8000)) << slurp(kel.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    run({"import", "-window", wid, own});
    fs::copy_file(own, kel.dir + "/../patcher-menus-own.png", fs::copy_options::overwrite_existing);
    int own_ink = light_pixels(own, g.w, top);

    // The script's key for its first File item: item number 1 out of the File outlet.
    keys_in(wid, "ctrl+l");
    ASSERT_TRUE(wait_for([&] { return print_rows(rows, "1") == 1; }, 5000)) << slurp(rows) << slurp(kel.log);

    // Unlocked, the menu-bar box clicked and deleted: the application's bar comes back.
    keys_in(wid, "ctrl+e");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run({"xdotool", "mousemove", std::to_string(kLeft + 80), std::to_string(kTop + 101), "sleep", "0.2", "click", "1",
         "sleep", "0.3"});
    keys_in(wid, "Delete");
    int back_ink = 0;
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, back});
        back_ink = light_pixels(back, g.w, top);
        return dark_pixels(back, 30, top + 90, 100, 22) < 5 && back_ink != own_ink;
    }, 5000)) << slurp(kel.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run({"import", "-window", wid, back});
    back_ink = light_pixels(back, g.w, top);
    fs::copy_file(back, kel.dir + "/../patcher-menus-back.png", fs::copy_options::overwrite_existing);
    // Eight application menus against the box's five titles.
    EXPECT_GT(back_ink, own_ink + 20) << own << " " << back;
    // The box's key is gone with it.
    keys_in(wid, "ctrl+e");
    keys_in(wid, "ctrl+l");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(print_rows(rows, "1"), 1) << slurp(rows);
}
