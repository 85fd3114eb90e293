// The file browser window in kel's own run, as a person uses it: Window > File Browser opens
// it, text typed into its toolbar's search field lists the matching objects, File > Close
// closes it without asking to save, and the menu opens a new one that shows its list.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// Pictures to look at go to KEL_TEST_SHOTS when it is set.
void keep(const std::string& png, const char* name) {
    if (const char* dir = std::getenv("KEL_TEST_SHOTS"))
        std::filesystem::copy_file(png, std::filesystem::path(dir) / name, std::filesystem::copy_options::overwrite_existing);
}

// Light text on the dark rows of the results list.
bool light(const kelapptest::Rgb& c) { return c.r > 150 && c.g > 150 && c.b > 150; }

// The top of the first box of the class in a saved patcher read without blanks; -1 without one.
double top_of(const std::string& saved, const std::string& cls) {
    const std::string key = "\"kelclass\":\"" + cls + "\",\"patching_rect\":[";
    const size_t at = saved.find(key);
    if (at == std::string::npos) return -1;
    const size_t comma = saved.find(',', at + key.size());
    return comma == std::string::npos ? -1 : std::atof(saved.c_str() + comma + 1);
}

// The rows from the first to the last that hold light pixels in the rectangle; 0 for none.
int ink_height(const std::string& png, int x, int y, int w, int h) {
    const kelapptest::Picture p(png);
    int first = -1, last = -1;
    for (int row = y; row < y + h; ++row)
        for (int col = x; col < x + w; ++col)
            if (light(p.at(col, row))) {
                if (first < 0) first = row;
                last = row;
                break;
            }
    return first < 0 ? 0 : last - first + 1;
}

} // namespace

TEST(BrowserWindowX, TheWindowMenuOpensItATypedSearchListsObjectsAndCloseAndReopenWork) {
    KEL_NEEDS_DISPLAY("BrowserWindowX.TheWindowMenuOpensItATypedSearchListsObjectsAndCloseAndReopenWork");
    kelapptest::WindowedRun kel("browserwindow");
    const std::string menus = kel.dir + "/menus.tsv";
    kel.start({}, "KEL_TEST_MENU_ROWS=" + menus);
    std::string console = kel.window("Kel Console");
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    ASSERT_TRUE(kelapptest::choose_menu_item(console, "Window", "File Browser", menus)) << slurp(menus);
    std::string browser = kel.window("File Browser");
    ASSERT_FALSE(browser.empty()) << slurp(kel.log);
    run({"xdotool", "windowmove", browser, "200", "120", "sleep", "0.3", "windowsize", browser, "640", "460", "sleep", "0.8"});
    kelapptest::Geometry g = kelapptest::geometry(browser);
    ASSERT_TRUE(wait_for([&] {
        g = kelapptest::geometry(browser);
        return g.w == 640 && g.h == 460;
    }, 6000)) << g.x << " " << g.y << " " << g.w << " " << g.h;

    // The toolbar's search field sits right of New, Open and Save; the results start below
    // the category column, 120 points right of the canvas's left edge.
    const int fieldX = g.x + 170, barY = g.y + 40;
    const std::string empty = kel.dir + "/empty.png";
    run({"import", "-window", "root", empty});
    keep(empty, "browserwindow-empty.png");
    // Rows are 22 points high: the first row's band, then the band of the next four.
    const int listX = g.x + 150, listY = g.y + 115, listW = 300, firstH = 28, restY = listY + firstH + 4, restH = 80;
    EXPECT_GT(kelapptest::pixels_where(empty, listX, restY, listW, restH, light), 20) << "an empty search lists all " << empty;
    const std::string shot = kel.dir + "/typed.png";
    ASSERT_TRUE(wait_for([&] {
        run({"xdotool", "mousemove", std::to_string(fieldX), std::to_string(barY), "sleep", "0.3", "click", "1", "sleep", "0.4"});
        run({"xdotool", "key", "ctrl+a", "type", "--delay", "60", "toggle"});
        run({"xdotool", "sleep", "0.2", "key", "Return"});
        run({"xdotool", "sleep", "1.2"});
        run({"import", "-window", "root", shot});
        keep(shot, "browserwindow-typed.png");
        return kelapptest::pixels_where(shot, listX, listY, listW, firstH, light) > 20 &&
               kelapptest::pixels_where(shot, listX, restY, listW, restH, light) == 0;
    }, 20000)) << "one row, the toggle class " << shot << "\n" << slurp(kel.log);
    keep(shot, "browserwindow-typed.png");

    // The window was made smaller than it opened: the list and the details below it follow
    // its canvas. A click on the row shows the class's details in the band above the bottom
    // toolbar (35 points), where the list no longer reaches.
    run({"xdotool", "mousemove", std::to_string(listX + 40), std::to_string(listY + 10), "sleep", "0.3", "click", "1"});
    const std::string details = kel.dir + "/details.png";
    const int bandY = g.y + g.h - 35 - 58, bandH = 30;
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", details});
        keep(details, "browserwindow-details.png");
        return kelapptest::pixels_where(details, g.x + 10, bandY, 300, bandH, light) > 20;
    }, 8000)) << "the details of toggle show above the bottom toolbar " << details;

    // Closed and opened again.
    ASSERT_TRUE(kelapptest::choose_menu_item(browser, "File", "Close", menus)) << slurp(menus);
    const std::string closing = kel.dir + "/closing.png";
    ASSERT_TRUE(wait_for([&] { return kel.find("File Browser").empty(); }, 8000)) << "the window closes " << [&] {
        run({"import", "-window", "root", closing});
        keep(closing, "browserwindow-closing.png");
        return closing;
    }();
    ASSERT_TRUE(kelapptest::choose_menu_item(console, "Window", "File Browser", menus)) << slurp(menus);
    std::string again = kel.window("File Browser");
    ASSERT_FALSE(again.empty()) << slurp(kel.log);
    EXPECT_NE(again, browser) << "a new window";
    const kelapptest::Geometry h = kelapptest::geometry(again);
    const std::string back = kel.dir + "/again.png";
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", back});
        keep(back, "browserwindow-again.png");
        return kelapptest::pixels_where(back, h.x + 150, h.y + 115, listW, firstH, light) > 20;
    }, 8000)) << "its list shows " << back;
}

// The window remembers where a person left it: moved, resized, closed and opened again, it
// comes back at that place and size; moved alone, it comes back at the new place.
TEST(BrowserWindowX, AMovedAndResizedWindowOpensAgainWhereItWasLeft) {
    KEL_NEEDS_DISPLAY("BrowserWindowX.AMovedAndResizedWindowOpensAgainWhereItWasLeft");
    kelapptest::WindowedRun kel("browserwindowrect");
    const std::string menus = kel.dir + "/menus.tsv";
    kel.start({}, "KEL_TEST_MENU_ROWS=" + menus);
    std::string console = kel.window("Kel Console");
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    struct Step {
        int x, y, w, h;
        bool resize;
    };
    for (const Step& s : {Step{220, 140, 620, 430, true}, Step{300, 90, 620, 430, false}}) {
        ASSERT_TRUE(kelapptest::choose_menu_item(console, "Window", "File Browser", menus)) << slurp(menus);
        std::string browser = kel.window("File Browser");
        ASSERT_FALSE(browser.empty()) << slurp(kel.log);
        const kelapptest::Geometry opened = kelapptest::geometry(browser);
        // What the window frame adds round the place xdotool moves it to.
        run({"xdotool", "windowmove", browser, std::to_string(s.x), std::to_string(s.y), "sleep", "0.3"});
        if (s.resize) run({"xdotool", "windowsize", browser, std::to_string(s.w), std::to_string(s.h), "sleep", "0.3"});
        kelapptest::Geometry left = kelapptest::geometry(browser);
        ASSERT_TRUE(wait_for([&] {
            left = kelapptest::geometry(browser);
            return left.w == s.w && left.h == s.h && left.x != opened.x;
        }, 6000)) << left.x << " " << left.y << " " << left.w << " " << left.h;
        run({"xdotool", "sleep", "0.5"});
        ASSERT_TRUE(kelapptest::choose_menu_item(browser, "File", "Close", menus)) << slurp(menus);
        ASSERT_TRUE(wait_for([&] { return kel.find("File Browser").empty(); }, 8000)) << "the window closes";
        ASSERT_TRUE(kelapptest::choose_menu_item(console, "Window", "File Browser", menus)) << slurp(menus);
        std::string again = kel.window("File Browser");
        ASSERT_FALSE(again.empty()) << slurp(kel.log);
        kelapptest::Geometry back = kelapptest::geometry(again);
        EXPECT_TRUE(wait_for([&] {
            back = kelapptest::geometry(again);
            return back.x == left.x && back.y == left.y && back.w == left.w && back.h == left.h;
        }, 4000)) << "left at " << left.x << " " << left.y << " " << left.w << " " << left.h << ", back at " << back.x << " "
                  << back.y << " " << back.w << " " << back.h << "\n" << slurp(kel.log);
        const std::string png = kel.dir + "/reopened.png";
        run({"import", "-window", "root", png});
        keep(png, s.resize ? "browserwindow-reopened-resized.png" : "browserwindow-reopened-moved.png");
        ASSERT_TRUE(kelapptest::choose_menu_item(again, "File", "Close", menus)) << slurp(menus);
        ASSERT_TRUE(wait_for([&] { return kel.find("File Browser").empty(); }, 8000)) << "the window closes";
    }
}

// A result double-clicked in the window goes into the patcher in front of the others, as a
// box at the centre of what its canvas shows; a result dragged onto that canvas goes where
// it is let go. The patcher saves both.
TEST(BrowserWindowX, ADoubleClickedResultGoesIntoTheFrontPatcherAndADraggedOneWhereItIsDropped) {
    KEL_NEEDS_DISPLAY("BrowserWindowX.ADoubleClickedResultGoesIntoTheFrontPatcherAndADraggedOneWhereItIsDropped");
    kelapptest::WindowedRun kel("browserwindowinsert");
    const std::string menus = kel.dir + "/menus.tsv", saved_path = kel.dir + "/inserted.kelpat", rows = kel.dir + "/console.tsv";
    std::string patcher = kel.start_untitled("KEL_TEST_MENU_ROWS=" + menus + "\nKEL_TEST_DIALOGS=" + saved_path +
                                             "\nKEL_TEST_CONSOLE_ROWS=" + rows);
    ASSERT_FALSE(patcher.empty()) << slurp(kel.log);
    run({"xdotool", "windowmove", patcher, "760", "120", "sleep", "0.3", "windowsize", patcher, "560", "460", "sleep", "0.5"});
    // Locked, as a patcher in use is: putting the box in unlocks it.
    kelapptest::keys_in(patcher, "ctrl+e");
    ASSERT_TRUE(kelapptest::choose_menu_item(patcher, "Window", "File Browser", menus)) << slurp(menus);
    std::string browser = kel.window("File Browser");
    ASSERT_FALSE(browser.empty()) << slurp(kel.log);
    // With no page in the window, Find has nothing to search: disabled, not silent.
    bool listed = false;
    for (const auto& [label, enabled] : kelapptest::menu_items(browser, "Edit", menus))
        if (label.rfind("Find", 0) == 0) {
            listed = true;
            EXPECT_FALSE(enabled) << label;
        }
    EXPECT_TRUE(listed) << slurp(menus);
    run({"xdotool", "windowmove", browser, "40", "120", "sleep", "0.3", "windowsize", browser, "640", "460", "sleep", "0.8"});
    kelapptest::Geometry g = kelapptest::geometry(browser);
    ASSERT_TRUE(wait_for([&] {
        g = kelapptest::geometry(browser);
        return g.w == 640 && g.h == 460 && g.x < 100;
    }, 6000)) << g.x << " " << g.y << " " << g.w << " " << g.h;

    const int listX = g.x + 150, listY = g.y + 115, listW = 300, firstH = 28, restY = listY + firstH + 4, restH = 80;
    // The class searched for in the first row; alone in the list when asked.
    auto search = [&](const char* text, const char* picture, bool alone) {
        const std::string shot = kel.dir + "/" + picture;
        return wait_for([&] {
            run({"xdotool", "mousemove", std::to_string(g.x + 170), std::to_string(g.y + 40), "sleep", "0.3", "click", "1",
                 "sleep", "0.4"});
            run({"xdotool", "key", "ctrl+a", "type", "--delay", "60", text});
            run({"xdotool", "sleep", "0.2", "key", "Return", "sleep", "1.2"});
            run({"import", "-window", "root", shot});
            keep(shot, picture);
            return kelapptest::pixels_where(shot, listX, listY, listW, firstH, light) > 20 &&
                   (!alone || kelapptest::pixels_where(shot, listX, restY, listW, restH, light) == 0);
        }, 20000);
    };
    ASSERT_TRUE(search("toggle", "browserwindow-insert-typed.png", true)) << "one row, the toggle class\n" << slurp(kel.log);
    run({"xdotool", "mousemove", std::to_string(listX + 40), std::to_string(listY + 10), "sleep", "0.3", "click", "--repeat",
         "2", "--delay", "80", "1", "sleep", "0.8"});

    // The patcher with the box comes forward for the saving keys.
    run({"xdotool", "windowfocus", "--sync", patcher, "sleep", "0.5"});
    std::string saved = kelapptest::saved_matching(patcher, saved_path, "\"kelclass\":\"toggle\"");
    EXPECT_NE(saved.find("\"kelclass\":\"toggle\""), std::string::npos) << saved << "\n" << slurp(kel.log);

    // A result held and moved onto the patcher's canvas, locked again: the Option (Alt) key
    // held over it unlocks it for the drop.
    kelapptest::keys_in(patcher, "ctrl+e");
    run({"xdotool", "windowfocus", "--sync", browser, "sleep", "0.5"});
    ASSERT_TRUE(search("button", "browserwindow-insert-button.png", false)) << "the button class first\n" << slurp(kel.log);
    const kelapptest::Geometry p = kelapptest::geometry(patcher);
    run({"xdotool", "mousemove", std::to_string(listX + 40), std::to_string(listY + 10), "sleep", "0.3", "mousedown", "1",
         "sleep", "0.3"});
    run({"xdotool", "keydown", "alt"});
    for (int step = 1; step <= 12; ++step) {
        const int x = listX + 40 + (p.x + 300 - listX - 40) * step / 12, y = listY + 10 + (p.y + 300 - listY - 10) * step / 12;
        run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.08"});
    }
    run({"xdotool", "sleep", "0.4", "mouseup", "1", "sleep", "0.3", "keyup", "alt", "sleep", "0.5"});
    const std::string dropped = kel.dir + "/dropped.png";
    run({"import", "-window", "root", dropped});
    keep(dropped, "browserwindow-insert-dropped.png");
    // The details of the button above the bottom toolbar, drawn whole: from the tops of "b"
    // and "l" to the tails of "g" and "y" (a stand-in font lost them, and the bold).
    const int bandY = g.y + g.h - 35 - 58;
    EXPECT_GE(ink_height(dropped, g.x + 20, bandY - 4, 400, 34), 10) << dropped;
    run({"xdotool", "windowfocus", "--sync", patcher, "sleep", "0.5"});
    saved = kelapptest::saved_matching(patcher, saved_path, "\"kelclass\":\"button\"");
    EXPECT_NE(saved.find("\"kelclass\":\"button\""), std::string::npos) << saved << "\n" << slurp(kel.log);
    EXPECT_NE(saved.find("\"kelclass\":\"toggle\""), std::string::npos) << saved;
    // The double-clicked box stands at the centre, the dropped one lower down, where it was let go.
    EXPECT_GT(top_of(saved, "button"), top_of(saved, "toggle") + 30) << saved;

    // With the patcher closed no window takes boxes (the console is none): the console says so.
    kelapptest::keys_in(patcher, "ctrl+w");
    ASSERT_TRUE(wait_for([&] { return kel.find("inserted.*").empty(); }, 8000)) << "the patcher closes\n" << slurp(kel.log);
    run({"xdotool", "windowfocus", "--sync", browser, "sleep", "0.5"});
    EXPECT_TRUE(wait_for([&] {
        run({"xdotool", "mousemove", std::to_string(listX + 40), std::to_string(listY + 10), "sleep", "0.3", "click",
             "--repeat", "2", "--delay", "80", "1", "sleep", "0.5"});
        return kelapptest::console_holds(rows, "no patcher window to put button in");
    }, 8000)) << slurp(rows);
}
