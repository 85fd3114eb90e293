// A translation chosen from a patcher as the Language preference chooses it: the choice is
// written to the preferences folder and this run's menus stay English; the next start reads
// it, the translation's quoted pairs and comma table name the menus of a patcher window, the
// translated item still does its command, and a text the translation does not know stays
// English.
#include "tests/app/window_titles.h"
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

TEST(TranslatedMenusX, TheChosenTranslationNamesTheMenusAndTheirItemsStillWork) {
    KEL_NEEDS_DISPLAY("TranslatedMenusX.TheChosenTranslationNamesTheMenusAndTheirItemsStillWork");
    kelapptest::WindowedRun kel("translated-menus");
    std::string menus = kel.dir + "/menus.txt";
    // The user's translations folder: one translation of two tables.
    fs::path de = fs::path(kel.dir) / "xdg-DATA" / "kel" / "Translations" / "de";
    fs::create_directories(de);
    std::ofstream(de / "menus.txt") << "\"New Patcher\" \"Neuer Patcher\"\n\"Window\" \"Fenster\"\n";
    std::ofstream(de / "more.csv") << "Open...,\"Öffnen, bitte...\"\nSave,Sichern";   // no last line feed
    // The patcher's message box chooses the language as the Language preference does.
    std::string file = kel.dir + "/t.kelpat";
    std::ofstream(file) << R"j({"patcher":{"toolbarvisible":0,"rect":[100,80,640,240],"boxes":[{"box":{)j"
                        << R"j("kelclass":"message","text":";kel translation \"Deutsch (de)\"","id":"obj-1",)j"
                        << R"j("patching_rect":[20,20,200,22]}}],"lines":[]}})j";
    std::string choice = kel.dir + "/xdg-CONFIG/kel/translation2.kelpref";
    kel.start({file}, "KEL_TEST_MENU_ROWS=" + menus);
    std::string wid = kel.window("t");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    auto file_items = [&] { return kelapptest::menu_items(wid, "File", menus); };
    auto shows = [](const std::vector<std::pair<std::string, bool>>& items, const std::string& label) {
        for (auto& [text, enabled] : items)
            if (text == label) return enabled;
        return false;
    };
    ASSERT_TRUE(shows(file_items(), "New Patcher")) << slurp(menus);
    // Clicked in the locked patcher: the choice is written for the next start, and this run's
    // menus stay as they were.
    xdisplay::run({"xdotool", "windowraise", wid});
    xdisplay::run({"xdotool", "mousemove", "200", "111", "sleep", "0.3", "click", "1"});
    EXPECT_TRUE(wait_for([&] { return slurp(choice).find("Deutsch (de)") != std::string::npos; }, 5000)) << slurp(choice);
    EXPECT_TRUE(shows(file_items(), "New Patcher")) << slurp(menus);
    kelapptest::keys_in(wid, "ctrl+q");
    ASSERT_NE(kel.wait_exit(15000), -1) << "ctrl+Q left kel running";

    // The next start reads the choice.
    kel.start({file}, "KEL_TEST_MENU_ROWS=" + menus);
    wid = kel.window("t");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);

    auto items = file_items();
    auto has = [&](const std::string& label) { return shows(items, label); };
    EXPECT_TRUE(has("Neuer Patcher")) << slurp(menus);
    EXPECT_TRUE(has("Öffnen, bitte...")) << slurp(menus);
    EXPECT_TRUE(has("Sichern")) << slurp(menus);
    EXPECT_FALSE(has("New Patcher")) << slurp(menus);
    EXPECT_TRUE(has("Close")) << "a text with no translation stays English\n" << slurp(menus);
    // The bar's title is translated too.
    EXPECT_FALSE(kelapptest::menu_items(wid, "Fenster", menus).empty()) << slurp(menus);
    kelapptest::keep_window_shot(wid, kel.dir, "translated-menus.png");

    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "File", "Neuer Patcher", menus)) << slurp(menus);
    EXPECT_FALSE(kel.window("Untitled[0-9]*", 8000).empty())
        << kelapptest::output_of("for w in $(xdotool search --onlyvisible --pid " + std::to_string(kel.pid) +
                                 "); do xdotool getwindowname $w; done")
        << slurp(menus) << slurp(kel.log);
}
