// The inspector windows' toolbars as a person uses them: Interface Colors shows its own
// toolbar (no patcher editing buttons), and its "Save Colors" button asks for a name and
// writes the colours under it.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace fs = std::filesystem;

TEST(InspectorToolbarsX, ColorsWindowSavesItsColoursFromItsToolbar) {
    KEL_NEEDS_DISPLAY("InspectorToolbarsX.ColorsWindowSavesItsColoursFromItsToolbar");
    kelapptest::WindowedRun kel("inspectortoolbars");
    const std::string menus = kel.dir + "/menus.tsv";
    kel.start({}, "KEL_TEST_MENU_ROWS=" + menus);
    std::string console = kel.window("Kel Console");
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    ASSERT_TRUE(kelapptest::choose_menu_item(console, "Options", "Edit Colors...", menus)) << slurp(menus);
    std::string colors = kel.window("Interface Colors");
    ASSERT_FALSE(colors.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(colors);
    // The toolbar under the menu bar: two buttons at the left, the palette at the right, and
    // nothing of the patcher window's top bar (its search field) between them.
    const std::string png = kel.dir + "/colors.png";
    auto light = [](const kelapptest::Rgb& c) { return c.r > 110 && c.g > 110 && c.b > 110; };
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", colors, png});
        return kelapptest::pixels_where(png, g.w - 26, 28, 22, 24, light) > 10;
    })) << "the Save Colors button " << png;
    kelapptest::keep_picture(png, "colors-toolbar");
    EXPECT_GT(kelapptest::pixels_where(png, 2, 28, 60, 24, light), 10) << "Revert and Set to Default " << png;
    EXPECT_EQ(kelapptest::pixels_where(png, g.w / 2 - 40, 28, 80, 24, light), 0) << "no search field " << png;

    // Save Colors asks for a file name; "mine" and Return write mine.kelcolors.
    run({"xdotool", "mousemove", std::to_string(g.x + g.w - 15), std::to_string(g.y + 40), "sleep", "0.3", "click", "1"});
    std::string dialog = kel.window("Color Filename");
    ASSERT_FALSE(dialog.empty()) << slurp(kel.log);
    run({"sleep", "0.5"});
    const std::string dpng = kel.dir + "/dialog.png";
    run({"import", "-window", "root", dpng});
    kelapptest::keep_picture(dpng, "colors-savedialog");
    kelapptest::keys_in(dialog, "ctrl+a");
    run({"xdotool", "type", "--delay", "60", "mine"});
    run({"xdotool", "key", "Return"});
    fs::path saved;
    ASSERT_TRUE(wait_for([&] {
        std::error_code e;
        for (auto it = fs::recursive_directory_iterator(kel.dir, e); it != fs::recursive_directory_iterator(); it.increment(e))
            if (it->path().filename() == "mine.kelcolors") saved = it->path();
        return !saved.empty();
    })) << slurp(kel.log);
    EXPECT_EQ(saved.parent_path().filename(), "customized-interfaces");
    std::string text = slurp(saved.string());
    EXPECT_NE(text.find("\"toolbar_background_active\""), std::string::npos) << text.substr(0, 400);
    kelapptest::keys_in(console, "ctrl+q");
    EXPECT_NE(kel.wait_exit(15000), -1);
}
