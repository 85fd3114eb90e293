// poplist in kel's window, driven with xdotool in a locked patcher as a person would: a
// click opens the real pop-up beside the box and clicking an item prints it and its
// number; a Scrolling box steps two items up for a 4-pixel drag and sends once on
// release; a Toggle box flips and sends on a click and opens its menu on a right click.
// Screenshots in the build tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 100, kTop = 80;
// Three poplists of apple, banana, cherry: Normal, Scrolling and Toggle, each cabled to
// prints named after it (its number, its text, and the Toggle box's dump outlet).
const char* kPatcher = R"({"patcher":{"rect":[100,80,460,320],"locked":1,"toolbarvisible":0,
"appversion":{"major":8,"modernui":1},"boxes":[
{"box":{"kelclass":"poplist","id":"obj-1","patching_rect":[40,40,100,24],"items":["apple",",","banana",",","cherry"]}},
{"box":{"kelclass":"poplist","id":"obj-2","patching_rect":[180,40,100,24],"menumode":1,"items":["apple",",","banana",",","cherry"]}},
{"box":{"kelclass":"poplist","id":"obj-3","patching_rect":[320,40,100,24],"menumode":3,"items":["apple",",","banana",",","cherry"]}},
{"box":{"kelclass":"newobj","text":"print n","id":"obj-4","patching_rect":[40,200,60,22]}},
{"box":{"kelclass":"newobj","text":"print t","id":"obj-5","patching_rect":[110,200,60,22]}},
{"box":{"kelclass":"newobj","text":"print sn","id":"obj-6","patching_rect":[180,200,60,22]}},
{"box":{"kelclass":"newobj","text":"print st","id":"obj-7","patching_rect":[250,200,60,22]}},
{"box":{"kelclass":"newobj","text":"print tt","id":"obj-8","patching_rect":[320,200,60,22]}},
{"box":{"kelclass":"newobj","text":"print td","id":"obj-9","patching_rect":[390,200,60,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-4",0]}},
{"patchline":{"source":["obj-1",1],"destination":["obj-5",0]}},
{"patchline":{"source":["obj-2",0],"destination":["obj-6",0]}},
{"patchline":{"source":["obj-2",1],"destination":["obj-7",0]}},
{"patchline":{"source":["obj-3",1],"destination":["obj-8",0]}},
{"patchline":{"source":["obj-3",2],"destination":["obj-9",0]}}]}})";

using kelapptest::printed;
void at(int x, int y) { kelapptest::pointer_to(kLeft + x, kTop + y); }

} // namespace

TEST(PoplistX, ClicksDragsAndTheRealPopUp) {
    KEL_NEEDS_DISPLAY("PoplistX.ClicksDragsAndTheRealPopUp");
    kelapptest::WindowedRun kel("poplist");
    std::string file = kel.dir + "/pop.kelpat", rows = kel.dir + "/rows.txt", png = kel.dir + "/pop.png";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop, "KEL_TEST_CONSOLE_ROWS=" + rows);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    auto shot = [&] { run({"import", "-window", "root", png}); };
    // The box shows its first item: light text on the dark box.
    ASSERT_TRUE(wait_for([&] {
        shot();
        return kelapptest::pixels_where(png, kLeft + 44, kTop + 44, 50, 16, [](const kelapptest::Rgb& c) { return c.r > 180; }) > 10;
    }, 10000)) << png;

    // A click opens the menu just below the box: three rows of light text there.
    at(90, 52);
    run({"xdotool", "click", "1", "sleep", "0.8"});
    auto menu_rows = [&] {
        shot();
        int rowsFound = 0;
        for (int y = 0; y < 3; ++y)
            if (kelapptest::pixels_where(png, kLeft + 50, kTop + 66 + y * 18, 60, 16, [](const kelapptest::Rgb& c) { return c.r > 180; }) > 8)
                ++rowsFound;
        return rowsFound;
    };
    ASSERT_TRUE(wait_for([&] { return menu_rows() == 3; }, 5000)) << png;
    fs::copy_file(png, kel.dir + "/../poplist-menu.png", fs::copy_options::overwrite_existing);
    // banana, the second row.
    at(80, 91);
    run({"xdotool", "click", "1", "sleep", "0.5"});
    ASSERT_TRUE(wait_for([&] { return printed(rows).size() >= 2; }, 5000)) << slurp(rows);
    EXPECT_EQ(printed(rows), (std::vector<std::string>{"t banana", "n 1"}));
    shot();
    fs::copy_file(png, kel.dir + "/../poplist-banana.png", fs::copy_options::overwrite_existing);

    // Scrolling: press, 4 pixels up, release: cherry, sent once.
    at(230, 52);
    run({"xdotool", "mousedown", "1", "sleep", "0.3", "mousemove_relative", "--", "0", "-2", "sleep", "0.2",
         "mousemove_relative", "--", "0", "-2", "sleep", "0.3", "mouseup", "1", "sleep", "0.5"});
    ASSERT_TRUE(wait_for([&] { return printed(rows).size() >= 4; }, 5000)) << slurp(rows);
    EXPECT_EQ(printed(rows), (std::vector<std::string>{"t banana", "n 1", "st cherry", "sn 2"}));

    // Toggle: a click flips and sends "toggle 1", then the item; a right click opens the menu.
    at(370, 52);
    run({"xdotool", "click", "1", "sleep", "0.5"});
    ASSERT_TRUE(wait_for([&] { return printed(rows).size() >= 6; }, 5000)) << slurp(rows);
    std::vector<std::string> all = printed(rows);
    EXPECT_EQ(std::vector<std::string>(all.begin() + 4, all.end()), (std::vector<std::string>{"td toggle 1", "tt apple"}));
    run({"xdotool", "click", "3", "sleep", "0.8"});
    ASSERT_TRUE(wait_for([&] {
        shot();
        return kelapptest::pixels_where(png, kLeft + 330, kTop + 66, 60, 50, [](const kelapptest::Rgb& c) { return c.r > 180; }) > 20;
    }, 5000)) << "the Toggle box's menu " << png;
    fs::copy_file(png, kel.dir + "/../poplist-toggle-menu.png", fs::copy_options::overwrite_existing);
    run({"xdotool", "key", "Escape", "sleep", "0.3"});
    EXPECT_EQ(printed(rows).size(), 6u) << "the menu itself sends nothing";
}
