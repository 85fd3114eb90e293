// The menu, toggle, button, arrows and line in kel's window, used as a person would with
// xdotool in a locked patcher: a click opens the menu's real pop-up under it with the
// current item checked, and a click on "two" sends it; clicks flip the toggle; a press and
// release bang the button twice; a click on the right arrow sends "right". The console rows
// show what reached the prints; the screenshots show the pop-up, the toggle on and the line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 100, kTop = 80;
const char* kPatcher = R"({"patcher":{"rect":[100,80,460,320],"locked":1,"toolbarvisible":0,
"appversion":{"major":8,"modernui":1},"boxes":[
{"box":{"kelclass":"rovi.menu","id":"obj-1","patching_rect":[40,40,100,15],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"menu"}}}},
{"box":{"kelclass":"rovi.toggle","id":"obj-2","patching_rect":[180,40,30,30],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"toggle"}}}},
{"box":{"kelclass":"rovi.button","id":"obj-3","patching_rect":[250,40,30,30],"transition":2,"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"button"}}}},
{"box":{"kelclass":"rovi.arrows","id":"obj-4","patching_rect":[320,40,70,15]}},
{"box":{"kelclass":"rovi.line","id":"obj-5","patching_rect":[40,150,350,15],"justification":1,"border":3,"arrows":3}},
{"box":{"kelclass":"newobj","text":"print m","id":"obj-6","patching_rect":[40,200,60,22]}},
{"box":{"kelclass":"newobj","text":"print t","id":"obj-7","patching_rect":[180,200,60,22]}},
{"box":{"kelclass":"newobj","text":"print b","id":"obj-8","patching_rect":[250,200,60,22]}},
{"box":{"kelclass":"newobj","text":"print a","id":"obj-9","patching_rect":[320,200,60,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-6",0]}},
{"patchline":{"source":["obj-1",1],"destination":["obj-6",0]}},
{"patchline":{"source":["obj-1",2],"destination":["obj-6",0]}},
{"patchline":{"source":["obj-2",0],"destination":["obj-7",0]}},
{"patchline":{"source":["obj-3",0],"destination":["obj-8",0]}},
{"patchline":{"source":["obj-4",0],"destination":["obj-9",0]}}]}})";

using kelapptest::printed;
void at(int x, int y) { kelapptest::pointer_to(kLeft + x, kTop + y); }

} // namespace

TEST(RoviControls2X, MenuToggleButtonArrowsAndLineAsAPersonUsesThem) {
    KEL_NEEDS_DISPLAY("RoviControls2X.MenuToggleButtonArrowsAndLineAsAPersonUsesThem");
    kelapptest::WindowedRun kel("rovi2");
    std::string file = kel.dir + "/rovi2.kelpat", rows = kel.dir + "/rows.txt", png = kel.dir + "/rovi2.png";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop, "KEL_TEST_CONSOLE_ROWS=" + rows);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    auto shot = [&] { run({"import", "-window", "root", png}); };
    ASSERT_TRUE(wait_for([&] {
        shot();
        return kelapptest::dark_pixels(png, kLeft + 40, kTop + 150, 350, 15) > 100;
    }, 10000)) << "the line " << png;
    fs::copy_file(png, kel.dir + "/../rovi2-start.png", fs::copy_options::overwrite_existing);

    // A click on the menu opens its pop-up under it: three rows of text, the current one
    // (the first) highlighted.
    kelapptest::Rgb toggle_off = kelapptest::mean_rgb(png, kLeft + 190, kTop + 50, 10, 10);
    at(90, 47);
    run({"xdotool", "click", "1", "sleep", "0.5"});
    auto menu_rows = [&] {
        shot();
        int found = 0;
        for (int row = 0; row < 3; ++row)
            if (kelapptest::dark_pixels(png, kLeft + 44, kTop + 58 + row * 17, 60, 13) > 8) ++found;
        return found;
    };
    ASSERT_TRUE(wait_for([&] { return menu_rows() == 3; }, 5000)) << png;
    kelapptest::Rgb first = kelapptest::mean_rgb(png, kLeft + 110, kTop + 60, 20, 8);
    kelapptest::Rgb second = kelapptest::mean_rgb(png, kLeft + 110, kTop + 77, 20, 8);
    EXPECT_FALSE(kelapptest::near_rgb(first, second.r, second.g, second.b, 10)) << "the current item stands out " << png;
    fs::copy_file(png, kel.dir + "/../rovi2-menu.png", fs::copy_options::overwrite_existing);
    at(70, 81);
    run({"xdotool", "click", "1", "sleep", "0.3"});
    ASSERT_TRUE(wait_for([&] { return printed(rows).size() >= 3; }, 5000)) << slurp(rows);
    EXPECT_EQ(printed(rows), (std::vector<std::string>{"m 0.500000", "m two", "m 1"}));

    // The toggle: a click sends 1 and shows it on, a second sends 0.
    at(195, 55);
    run({"xdotool", "click", "1", "sleep", "0.3"});
    ASSERT_TRUE(wait_for([&] { return printed(rows).size() >= 4; }, 5000)) << slurp(rows);
    ASSERT_TRUE(wait_for([&] {
        shot();
        kelapptest::Rgb on = kelapptest::mean_rgb(png, kLeft + 190, kTop + 50, 10, 10);
        return !kelapptest::near_rgb(on, toggle_off.r, toggle_off.g, toggle_off.b, 20);
    }, 5000)) << "the toggle shows on " << png;
    fs::copy_file(png, kel.dir + "/../rovi2-toggle-on.png", fs::copy_options::overwrite_existing);
    run({"xdotool", "click", "1", "sleep", "0.3"});
    ASSERT_TRUE(wait_for([&] { return printed(rows).size() >= 5; }, 5000)) << slurp(rows);

    // The button, transition Both: a press and a release bang twice.
    at(265, 55);
    run({"xdotool", "sleep", "0.4", "mousedown", "1", "sleep", "0.4", "mouseup", "1", "sleep", "0.3"});
    ASSERT_TRUE(wait_for([&] { return printed(rows).size() >= 7; }, 5000)) << slurp(rows);

    // The right arrow, the fourth of four.
    at(382, 47);
    run({"xdotool", "click", "1", "sleep", "0.3"});
    ASSERT_TRUE(wait_for([&] { return printed(rows).size() >= 8; }, 5000)) << slurp(rows);
    std::vector<std::string> all = printed(rows);
    EXPECT_EQ(std::vector<std::string>(all.begin() + 3, all.end()),
              (std::vector<std::string>{"t 1", "t 0", "b bang", "b bang", "a right"}));
    shot();
    EXPECT_EQ(slurp(kel.log).find("rror"), std::string::npos) << slurp(kel.log);
}
