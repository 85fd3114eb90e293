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

// A press on the All tab pops up the categories below it; the press that closes the pop-up
// opens no other; the category chosen from it is opened alone (the others closed above and
// below it).
TEST(InspectorToolbarsX, AllTabPopsUpTheCategoriesAndOpensTheChosenOneAlone) {
    KEL_NEEDS_DISPLAY("InspectorToolbarsX.AllTabPopsUpTheCategoriesAndOpensTheChosenOneAlone");
    kelapptest::WindowedRun kel("inspectorall");
    const std::string menus = kel.dir + "/menus.tsv";
    kel.start({}, "KEL_TEST_MENU_ROWS=" + menus);
    std::string console = kel.window("Kel Console");
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    ASSERT_TRUE(kelapptest::choose_menu_item(console, "Options", "Edit Colors...", menus)) << slurp(menus);
    std::string colors = kel.window("Interface Colors");
    ASSERT_FALSE(colors.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(colors);
    // On the screen: the All segment, and the pop-up's place below it and right of the press.
    const int allx = g.x + g.w * 7 / 8, ally = g.y + 70;
    const std::string png = kel.dir + "/all.png";
    auto text = [](const kelapptest::Rgb& c) { return c.r > 200 && c.g > 200 && c.b > 200; };
    auto popup_shown = [&] {
        run({"import", "-window", "root", png});
        // Its names stand over the window's right edge, where nothing light is otherwise.
        return kelapptest::pixels_where(png, g.x + g.w + 2, ally + 18, 40, 90, text) > 30;
    };
    ASSERT_TRUE(wait_for([&] {
        run({"xdotool", "mousemove", std::to_string(allx), std::to_string(ally), "sleep", "0.3", "click", "1", "sleep", "0.8"});
        return popup_shown();
    })) << "the categories below All " << png;
    kelapptest::keep_picture(png, "all-popup");
    // The press that closes it, a little to the left, opens none.
    run({"xdotool", "mousemove", std::to_string(allx - 10), std::to_string(ally), "sleep", "0.3", "click", "1", "sleep", "1"});
    EXPECT_FALSE(popup_shown()) << "closed, not opened again " << png;
    kelapptest::keep_picture(png, "all-closed");
    // After a second a press opens it again; the third category (Patcher) is chosen.
    run({"sleep", "0.5"});
    run({"xdotool", "click", "1", "sleep", "0.8"});
    ASSERT_TRUE(popup_shown()) << png;
    run({"xdotool", "key", "Down", "Down", "Down", "Return", "sleep", "1"});
    run({"import", "-window", "root", png});
    kelapptest::keep_picture(png, "all-chosen");
    EXPECT_FALSE(popup_shown()) << png;
    // Line by line down the list (centres below the window's top): a header has its
    // triangle left of its name, a row only text. Editor and General closed, Patcher open
    // with its two rows, then Patching, Style and Toolbar closed.
    auto light = [](const kelapptest::Rgb& c) { return c.r > 150 && c.g > 150 && c.b > 150; };
    struct Line {
        int y;
        bool triangle;
    } lines[] = {{124, true}, {148, true}, {172, true}, {198, false}, {222, false}, {244, true}, {268, true}, {292, true}};
    for (const Line& l : lines) {
        EXPECT_EQ(kelapptest::pixels_where(png, g.x + 8, g.y + l.y - 3, 12, 6, light) > 3, l.triangle) << l.y << " " << png;
        EXPECT_GT(kelapptest::pixels_where(png, g.x + 22, g.y + l.y - 5, 100, 10, light), 10) << l.y << " " << png;
    }
    kelapptest::keys_in(console, "ctrl+q");
    EXPECT_NE(kel.wait_exit(15000), -1);
}

// Preferences has its own toolbar: its folder button shows the preferences folder in the
// desktop's file browser.
TEST(InspectorToolbarsX, PreferencesToolbarShowsThePreferencesFolder) {
    KEL_NEEDS_DISPLAY("InspectorToolbarsX.PreferencesToolbarShowsThePreferencesFolder");
    kelapptest::WindowedRun kel("inspectorprefsbar");
    kel.start({});
    std::string console = kel.window("Kel Console");
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    kelapptest::keys_in(console, "ctrl+comma");
    std::string prefs = kel.window("Preferences");
    ASSERT_FALSE(prefs.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(prefs);
    const std::string png = kel.dir + "/prefsbar.png";
    auto light = [](const kelapptest::Rgb& c) { return c.r > 110 && c.g > 110 && c.b > 110; };
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", prefs, png});
        return kelapptest::pixels_where(png, g.w - 26, 28, 22, 24, light) > 10;
    })) << "the folder button " << png;
    kelapptest::keep_picture(png, "preferences-toolbar");
    auto opened = [&] {
        std::string all;
        std::error_code e;
        for (const auto& f : fs::directory_iterator(kel.dir, e))
            if (f.path().filename().string().rfind("opened-", 0) == 0) all += slurp(f.path().string());
        return all;
    };
    EXPECT_EQ(opened(), "") << "nothing shown before the click";
    run({"xdotool", "mousemove", std::to_string(g.x + g.w - 15), std::to_string(g.y + 40), "sleep", "0.3", "click", "1"});
    std::string shown;
    EXPECT_TRUE(wait_for([&] {
        shown = opened();
        return !shown.empty();
    })) << slurp(kel.log);
    EXPECT_NE(shown.find(kel.dir), std::string::npos) << shown;
    EXPECT_NE(shown.find("kel"), std::string::npos) << shown;
    EXPECT_EQ(slurp(kel.log).find("extra arguments"), std::string::npos) << slurp(kel.log);
    kelapptest::keys_in(console, "ctrl+q");
    EXPECT_NE(kel.wait_exit(15000), -1);
}
