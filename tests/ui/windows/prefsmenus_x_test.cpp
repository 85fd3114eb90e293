// The menus that reach the colour files and the preference editors, as a person uses them:
// Options ▸ Load Colors lists the person's colour files, and the one chosen repaints the
// open patcher's boxes in its object colour at once; Kel ▸ Preference Editors lists the patchers of the
// "preference-editors" folder (never an "Audio Status" one), and the one chosen opens once
// however often it is chosen.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace fs = std::filesystem;

namespace {

constexpr int kLeft = 100, kTop = 80;
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,520,320],"boxes":[
{"box":{"kelclass":"newobj","text":"+ 5","id":"obj-1","patching_rect":[40,30,50,22]}}],"lines":[]}})";
const char* kEditor = R"({"patcher":{"toolbarvisible":0,"rect":[660,80,300,200],"boxes":[
{"box":{"kelclass":"comment","text":"zoom","id":"obj-1","patching_rect":[20,20,80,20]}}],"lines":[]}})";

void write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

int windows_named(const std::string& title) {
    std::string ids = kelapptest::output_of("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
    int n = 0;
    for (char c : ids) n += c == '\n';
    return n + (ids.empty() ? 0 : 1);
}

} // namespace

TEST(PrefsMenusX, LoadColorsRepaintsTheBoxesAndAPreferenceEditorOpensOnce) {
    KEL_NEEDS_DISPLAY("PrefsMenusX.LoadColorsRepaintsTheBoxesAndAPreferenceEditorOpensOnce");
    kelapptest::WindowedRun kel("prefsmenus");
    const std::string menus = kel.dir + "/menus.tsv", rows = kel.dir + "/rows.tsv", file = kel.dir + "/plus.kelpat";
    const std::string prefs = kel.dir + "/xdg-CONFIG/kel";
    // A colour file saved earlier: the object background green, and a key of no colour.
    write(prefs + "/customized-interfaces/Green Boxes.kelcolors",
          R"({"bgcolor":[0.1,0.7,0.1,1.0],"no_such_colour":[0,0,1,1]})");
    // Two patchers in a "preference-editors" folder of the person's search path.
    write(kel.dir + "/search/preference-editors/Zoom Editor.kelpat", kEditor);
    write(kel.dir + "/search/preference-editors/Audio Status.kelpat", kEditor);
    write(prefs + "/kelsearchpath.txt", "kel setsearchpath 5 " + kel.dir + "/search userpath_5;\n");

    std::string wid =
        kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop, "KEL_TEST_MENU_ROWS=" + menus + "\nKEL_TEST_CONSOLE_ROWS=" + rows);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    const std::string png = kel.dir + "/canvas.png";
    auto green = [](const kelapptest::Rgb& c) { return c.g > 150 && c.r < 60 && c.b < 60; };
    // The box's right part, clear of its text.
    auto box_green = [&] {
        run({"import", "-window", "root", png});
        return kelapptest::pixels_where(png, kLeft + 40 + 30, kTop + 30 + 7, 16, 8, green) > 100;
    };
    EXPECT_FALSE(box_green()) << png;

    auto files = kelapptest::submenu_items(wid, "Options", "Load Colors", menus);
    ASSERT_EQ(files.size(), 1u) << slurp(menus);
    EXPECT_EQ(files[0].first, "Green Boxes");
    ASSERT_TRUE(kelapptest::choose_submenu_item(wid, "Options", "Load Colors", "Green Boxes", menus)) << slurp(menus);
    EXPECT_TRUE(wait_for(box_green, 8000)) << "the box repainted in the loaded colour " << png;
    kelapptest::keep_shot(png, "load-colors-green.png");

    auto editors = kelapptest::submenu_items(wid, "Kel", "Preference Editors", menus);
    ASSERT_EQ(editors.size(), 1u) << slurp(menus);
    EXPECT_EQ(editors[0].first, "Zoom Editor...");
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(kelapptest::choose_submenu_item(wid, "Kel", "Preference Editors", "Zoom Editor...", menus))
            << i << " " << slurp(menus);
        EXPECT_FALSE(kel.window("Zoom Editor", 8000).empty()) << slurp(kel.log);
    }
    auto posted = [&] {
        int n = 0;
        for (auto& row : kelapptest::console_rows(rows))
            for (auto& cell : row) n += cell.rfind("prefeditors_fromcmd cmd ", 0) == 0;
        return n;
    };
    EXPECT_TRUE(wait_for([&] { return posted() == 2; }, 5000)) << slurp(rows);
    EXPECT_EQ(windows_named("Zoom Editor"), 1) << "opened once";
    kelapptest::keys_in(wid, "ctrl+q");
    EXPECT_NE(kel.wait_exit(15000), -1) << slurp(kel.log);
}
