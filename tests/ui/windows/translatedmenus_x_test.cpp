// A translation chosen in the preferences folder, as kel's next start reads it: its quoted
// pairs and comma table reach the menus of a patcher window, the translated item still does
// its command, and a text the translation does not know stays English.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;

namespace {
// The window's picture, kept for a person to look at (KEL_TEST_SHOTS).
void shoot(const std::string& wid, const std::string& dir, const std::string& name) {
    std::string png = dir + "/" + name;
    xdisplay::run({"import", "-window", wid, png});
    kelapptest::keep_shot(png, name);
}
} // namespace

TEST(TranslatedMenusX, TheChosenTranslationNamesTheMenusAndTheirItemsStillWork) {
    KEL_NEEDS_DISPLAY("TranslatedMenusX.TheChosenTranslationNamesTheMenusAndTheirItemsStillWork");
    kelapptest::WindowedRun kel("translated-menus");
    std::string menus = kel.dir + "/menus.txt";
    // The user's translations folder, one translation of two tables, and the choice.
    fs::path de = fs::path(kel.dir) / "xdg-DATA" / "kel" / "Translations" / "de";
    fs::create_directories(de);
    std::ofstream(de / "menus.txt") << "\"New Patcher\" \"Neuer Patcher\"\n\"Window\" \"Fenster\"\n";
    std::ofstream(de / "more.csv") << "Open...,\"Öffnen, bitte...\"\nSave,Sichern";   // no last line feed
    fs::path prefs = fs::path(kel.dir) / "xdg-CONFIG" / "kel";
    fs::create_directories(prefs);
    std::ofstream(prefs / "translation2.kelpref") << R"j({"current_translation":"Deutsch (de)"})j";
    std::string file = kel.dir + "/t.kelpat";
    std::ofstream(file) << R"({"patcher":{"toolbarvisible":0,"rect":[100,80,640,240],"boxes":[],"lines":[]}})";
    kel.start({file}, "KEL_TEST_MENU_ROWS=" + menus);
    std::string wid = kel.window("t");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);

    auto items = kelapptest::menu_items(wid, "File", menus);
    auto has = [&](const std::string& label) {
        for (auto& [text, enabled] : items)
            if (text == label) return enabled;
        return false;
    };
    EXPECT_TRUE(has("Neuer Patcher")) << slurp(menus);
    EXPECT_TRUE(has("Öffnen, bitte...")) << slurp(menus);
    EXPECT_TRUE(has("Sichern")) << slurp(menus);
    EXPECT_FALSE(has("New Patcher")) << slurp(menus);
    EXPECT_TRUE(has("Close")) << "a text with no translation stays English\n" << slurp(menus);
    // The bar's title is translated too.
    EXPECT_FALSE(kelapptest::menu_items(wid, "Fenster", menus).empty()) << slurp(menus);
    shoot(wid, kel.dir, "translated-menus.png");

    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "File", "Neuer Patcher", menus)) << slurp(menus);
    EXPECT_FALSE(kel.window("Untitled[0-9]*", 8000).empty())
        << kelapptest::output_of("for w in $(xdotool search --onlyvisible --pid " + std::to_string(kel.pid) +
                                 "); do xdotool getwindowname $w; done")
        << slurp(menus) << slurp(kel.log);
}
