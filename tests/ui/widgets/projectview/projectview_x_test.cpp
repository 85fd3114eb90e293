// A project opened as a person opens one, on a virtual display: kel started on Song.kelproj
// shows the window "Song" with its categories; a file added with the toolbar joins "Media";
// a double click opens an item's patcher; a header opens and closes only left of x 24; Delete
// does nothing on a header and removes a selected item; a row dragged within its category
// moves; "Remove From Project" from an item's menu, chosen with the keys, rewrites the project
// file; the details pane shows the selected item's path. File > New Project opens an empty one.
// A box with no model shows the demonstration model and answers clicks, menus and drags.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace fs = std::filesystem;

namespace {

void click(int x, int y, int button = 1, int times = 1) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3", "click", "--repeat", std::to_string(times),
         "--delay", "90", std::to_string(button), "sleep", "0.4"});
}
void keys(const std::vector<std::string>& names) {
    for (const std::string& k : names) run({"xdotool", "key", k, "sleep", "0.15"});
}
void rest(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A row's menu opened by a right press held on the row at (x, y) and let go over the item
// `down` pixels below the menu's top, once the menu holds still (a quick click's release,
// come late after the menu's first draw, would choose "Open" under the pointer); `shown`
// runs while the menu is up. False when no menu came or it did not close.
bool choose_in_row_menu(int x, int y, int down, const std::function<void()>& shown) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3", "mousedown", "3"});
    kelapptest::Geometry mg;
    const bool settled = wait_for([&] {
        kelapptest::Geometry a = kelapptest::geometry(kelapptest::popup_menu());
        rest(250);
        mg = kelapptest::geometry(kelapptest::popup_menu());
        return mg.h > 0 && a.x == mg.x && a.y == mg.y && a.w == mg.w && a.h == mg.h;
    }, 9000);
    if (!settled) {
        run({"xdotool", "mouseup", "3"});
        return false;
    }
    shown();
    run({"xdotool", "mousemove", std::to_string(mg.x + 60), std::to_string(mg.y + down), "sleep", "0.3", "mouseup", "3",
         "sleep", "0.4"});
    return wait_for([] { return kelapptest::popup_menu().empty(); }, 5000);
}

// The window's picture; the top of its tree (found by the first header's white triangle at x 13).
int tree_top(const std::string& wid, const std::string& png) {
    run({"import", "-window", wid, png});
    for (int y = 30; y < 200; ++y)
        if (kelapptest::pixels_where(png, 11, y, 5, 1, [](const kelapptest::Rgb& c) { return c.r > 230 && c.g > 230 && c.b > 230; }) > 0)
            return y - 8;   // the open triangle's top is 4 above the row's middle
    return -1;
}
// Text pixels (light on the dark rows) of a row's text area.
int ink(const std::string& png, int top, int row) {
    return kelapptest::pixels_where(png, 32, top + 24 * row + 4, 250, 16, [](const kelapptest::Rgb& c) { return c.r > 150 && c.g > 150; });
}
// A copy in the build tree, for a person to look at.
void keep(const std::string& png, const std::string& name) {
    std::error_code e;
    fs::copy_file(png, std::string(KEL_TEST_BINARY_DIR_VALUE) + "/tests/" + name, fs::copy_options::overwrite_existing, e);
}
// Whether the row shows text (or shows none), once the window painted it (within 6 s).
bool row_shows(const std::string& wid, const std::string& png, int top, int row, bool text) {
    return wait_for(
        [&] {
            run({"import", "-window", wid, png});
            return (ink(png, top, row) > 20) == text;
        },
        6000);
}
bool holds(const std::string& file, const std::string& text) { return slurp(file).find(text) != std::string::npos; }

} // namespace

TEST(ProjectWindowX, OpenAddDoubleClickHeadersDeleteRemoveAndDetails) {
    KEL_NEEDS_DISPLAY("ProjectWindowX.OpenAddDoubleClickHeadersDeleteRemoveAndDetails");
    kelapptest::WindowedRun kel("projectwindowx");
    std::string song = kel.dir + "/Song", proj = song + "/Song.kelproj", png = kel.dir + "/shot.png";
    fs::copy(std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/fixtures/Song", song, fs::copy_options::recursive);
    EXPECT_NE(slurp(proj).find("\"hideprojectwindow\" : 0"), std::string::npos) << "the fixture shows its window";
    {
        // A silent WAVE file, one sample long.
        std::ofstream wav(kel.dir + "/beat.wav", std::ios::binary);
        const unsigned char head[46] = {'R', 'I', 'F', 'F', 38, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
                                        0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 2, 0, 0, 0, 0, 0};
        wav.write((const char*)head, sizeof head);
    }
    kel.start({proj}, "KEL_TEST_DIALOGS=" + kel.dir + "/beat.wav");

    std::string w = kel.window("Song", 20000);
    ASSERT_FALSE(w.empty()) << slurp(kel.log);
    std::string main = kel.window("main", 10000);
    ASSERT_FALSE(main.empty()) << "the top-level patcher opens with its project";
    run({"xdotool", "windowmove", main, "760", "300"});   // out of the project window's way
    rest(800);
    auto g = kelapptest::geometry(w);
    click(g.x + 300, g.y + 400);   // the window comes forward
    int top = tree_top(w, png);
    ASSERT_GT(top, 0) << "no header row";
    keep(png, "projectwindow_opened.png");
    EXPECT_TRUE(row_shows(w, png, top, 0, true)) << "Patchers";
    EXPECT_TRUE(row_shows(w, png, top, 1, true)) << "main.kelpat";
    EXPECT_TRUE(row_shows(w, png, top, 2, true)) << "songhelper.kelpat";
    EXPECT_TRUE(row_shows(w, png, top, 3, false));

    // The toolbar's first button adds the file the file panel gives: "Media" with it.
    click(g.x + 18, g.y + 40);
    ASSERT_TRUE(wait_for([&] { return holds(proj, "beat.wav"); }, 8000)) << slurp(proj);
    EXPECT_TRUE(row_shows(w, png, top, 3, true)) << "the added file's category";
    EXPECT_TRUE(row_shows(w, png, top, 4, true)) << "beat.wav";
    keep(png, "projectwindow_media.png");

    // A double click opens the item's patcher.
    click(g.x + 100, g.y + top + 24 * 2 + 12, 1, 2);
    std::string helper = kel.window("songhelper", 8000);
    EXPECT_FALSE(helper.empty()) << slurp(kel.log);
    // Closed again: an item whose patcher is open stays in its project.
    if (!helper.empty()) kelapptest::keys_in(helper, "ctrl+w");
    EXPECT_TRUE(wait_for([&] { return kel.find("songhelper").empty(); }, 8000));
    click(g.x + 300, g.y + 400);

    // A click left of x 24 closes the header; further right it only selects.
    click(g.x + 12, g.y + top + 12);
    EXPECT_TRUE(row_shows(w, png, top, 3, false)) << "the header stayed open";
    keep(png, "projectwindow_closed.png");
    EXPECT_TRUE(row_shows(w, png, top, 2, true)) << "the other category's item moved up under the closed header";
    click(g.x + 12, g.y + top + 12);
    EXPECT_TRUE(row_shows(w, png, top, 4, true)) << "the header did not open again";
    click(g.x + 150, g.y + top + 12);
    rest(500);
    EXPECT_TRUE(row_shows(w, png, top, 4, true)) << "a click right of the triangle closed the header";

    // Delete with the header selected: nothing goes.
    keys({"Delete"});
    rest(1500);
    EXPECT_TRUE(holds(proj, "main.kelpat"));
    EXPECT_TRUE(holds(proj, "beat.wav"));

    // Delete with an item selected removes it.
    click(g.x + 150, g.y + top + 24 * 4 + 12);
    keys({"Delete"});
    EXPECT_TRUE(wait_for([&] { return !holds(proj, "beat.wav"); }, 8000)) << slurp(proj);

    // A row dragged onto the next row of its category moves there.
    {
        int x0 = g.x + 80, y0 = g.y + top + 24 + 12, y1 = g.y + top + 24 * 2 + 16;
        run({"xdotool", "mousemove", std::to_string(x0), std::to_string(y0), "sleep", "0.3", "mousedown", "1", "sleep", "0.2"});
        for (int y = y0 + 3; y <= y1; y += 3) run({"xdotool", "mousemove", std::to_string(x0), std::to_string(y), "sleep", "0.03"});
        run({"xdotool", "sleep", "0.3", "mouseup", "1", "sleep", "0.4"});
    }
    EXPECT_TRUE(wait_for(
        [&] {
            std::string t = slurp(proj);
            return t.find("songhelper.kelpat") != std::string::npos && t.find("songhelper.kelpat") < t.find("main.kelpat");
        },
        8000))
        << slurp(proj);
    rest(500);

    // The item's menu opens on "Open": Remove From Project is two rows down. The right button
    // is held and let go over the row (a quick click's release, come late after the menu's
    // first draw, would be a choice of "Open" under the pointer).
    run({"xdotool", "mousemove", std::to_string(g.x + 150), std::to_string(g.y + top + 24 + 12), "sleep", "0.3", "mousedown",
         "3"});   // songhelper, first since the drag
    ASSERT_TRUE(wait_for([] { return !kelapptest::popup_menu().empty(); }, 9000)) << "the item's menu";
    rest(500);
    run({"import", "-window", "root", png});
    keep(png, "projectwindow_menu.png");
    // Remove From Project clicked: the third row, below "Open", "Reveal in Finder" and the
    // line (keys from the row under the pointer missed it when the menu's hover came late).
    {
        // The menu's place once it holds still (under load it may be laid out after it shows).
        kelapptest::Geometry mg;
        EXPECT_TRUE(wait_for([&] {
            kelapptest::Geometry a = kelapptest::geometry(kelapptest::popup_menu());
            rest(250);
            mg = kelapptest::geometry(kelapptest::popup_menu());
            return mg.h >= 70 && a.x == mg.x && a.y == mg.y && a.w == mg.w && a.h == mg.h;
        }, 5000)) << "the item's menu did not settle";
        run({"xdotool", "mousemove", std::to_string(mg.x + 60), std::to_string(mg.y + 67), "sleep", "0.3", "mouseup", "3",
             "sleep", "0.4"});
    }
    EXPECT_TRUE(wait_for([] { return kelapptest::popup_menu().empty(); }, 5000)) << "the choice closes the menu";
    EXPECT_TRUE(wait_for([&] { return !holds(proj, "songhelper"); }, 8000)) << slurp(proj);
    EXPECT_TRUE(holds(proj, "main.kelpat"));

    // The details pane: the toolbar's third button, then the selected item's path.
    click(g.x + 95, g.y + 40);
    click(g.x + 150, g.y + top + 24 + 12);
    EXPECT_TRUE(wait_for(
        [&] {
            run({"import", "-window", w, png});
            return kelapptest::pixels_where(png, 10, g.h - 110, 300, 100, [](const kelapptest::Rgb& c) { return c.r > 150 && c.g > 150; }) > 60;
        },
        6000))
        << "no details text";
    keep(png, "projectwindow_details.png");
}

// Where New Project makes its folder: the default projects folder of the run's data folder.
std::string untitled_folder(const kelapptest::WindowedRun& kel) { return kel.dir + "/xdg-DATA/kel/Projects/Untitled Project"; }

// kel started with no file, File > New Project chosen in the console as a person chooses it:
// the new project's window, "" when it did not come.
std::string new_project(kelapptest::WindowedRun& kel) {
    std::string menus = kel.dir + "/menus.txt";
    fs::remove_all(kel.dir + "/xdg-DATA/kel/Projects");   // an earlier run's project
    kel.start({}, "KEL_TEST_MENU_ROWS=" + menus);
    std::string console = kel.window("Kel Console", 20000);
    if (console.empty() || !kelapptest::choose_menu_item(console, "File", "New Project", menus)) return "";
    return kel.window("Untitled Project", 10000);
}

TEST(ProjectWindowX, FileNewProjectOpensAnEmptyProjectWindow) {
    KEL_NEEDS_DISPLAY("ProjectWindowX.FileNewProjectOpensAnEmptyProjectWindow");
    kelapptest::WindowedRun kel("newprojectx");
    std::string png = kel.dir + "/new.png";
    std::string w = new_project(kel);
    ASSERT_FALSE(w.empty()) << slurp(kel.log);
    // Its folder and file are there at once: what is added to it is kept.
    const std::string file = untitled_folder(kel) + "/Untitled Project.kelproj";
    EXPECT_TRUE(holds(file, "\"name\" : \"Untitled Project\"")) << slurp(file) << slurp(kel.log);
    // No rows: the view shows its large "+" in the middle.
    auto g = kelapptest::geometry(w);
    EXPECT_TRUE(wait_for(
        [&] {
            run({"import", "-window", w, png});
            keep(png, "projectwindow_new.png");
            return kelapptest::pixels_where(png, g.w / 2 - 60, 70, 120, g.h - 80,
                                            [](const kelapptest::Rgb& c) { return c.r > 110 && c.r < 200; }) > 200;
        },
        6000));
    keep(png, "projectwindow_new.png");
}

// The "+" an empty project shows, clicked: a menu of what adds a file; Add New File chosen
// there, a name typed into its dialog and Return make the file, list it in the project
// and open its patcher to be edited (unlocked).
TEST(ProjectWindowX, TheEmptyProjectsPlusAddsANewFileByTheNameTyped) {
    KEL_NEEDS_DISPLAY("ProjectWindowX.TheEmptyProjectsPlusAddsANewFileByTheNameTyped");
    kelapptest::WindowedRun kel("projectplusx");
    std::string png = kel.dir + "/plus.png";
    std::string w = new_project(kel);
    ASSERT_FALSE(w.empty()) << slurp(kel.log);
    auto g = kelapptest::geometry(w);
    auto menu_shows = [] { return !kelapptest::output_of("xdotool search --onlyvisible --name '^menu$' 2>/dev/null").empty(); };
    click(g.x + g.w / 2, g.y + g.h / 2);
    ASSERT_TRUE(wait_for(menu_shows, 4000)) << "a click on the \"+\" opened no menu";
    run({"import", "-window", "root", png});
    keep(png, "projectwindow_plus_menu.png");
    // Its second row, Add New File, clicked: the pointer rests on it, then the click.
    rest(300);
    std::string menu = kelapptest::output_of("xdotool search --onlyvisible --name '^menu$' 2>/dev/null | tail -n 1");
    auto mg = kelapptest::geometry(menu);
    kelapptest::pointer_to(mg.x + mg.w / 2, mg.y + mg.h * 3 / 4);
    click(mg.x + mg.w / 2, mg.y + mg.h * 3 / 4);
    // The dialog, a window of its own or shown inside the project's: its white name field,
    // which holds the text to type over.
    const std::string crop = std::to_string(g.w) + "x" + std::to_string(g.h) + "+" + std::to_string(g.x) + "+" + std::to_string(g.y);
    bool dialog = wait_for(
        [&] {
            run({"import", "-window", "root", "-crop", crop, "+repage", png});
            kelapptest::Picture pic(png);
            int white = 0;
            for (int y = 0; y < pic.h; ++y)
                for (int x = 0; x < pic.w; ++x)
                    if (kelapptest::Rgb c = pic.at(x, y); c.r > 245 && c.g > 245 && c.b > 245) ++white;
            return white > 2000;
        },
        6000);
    keep(png, "projectwindow_plus_dialog.png");
    ASSERT_TRUE(dialog) << "Add New File opened no dialog\n" << slurp(kel.log);
    rest(400);
    run({"xdotool", "type", "--delay", "40", "tune.kelpat"});
    rest(300);
    run({"import", "-window", "root", png});
    keep(png, "projectwindow_plus_typed.png");
    keys({"Return"});
    std::string tune = kel.window("tune", 8000);
    if (tune.empty()) {
        run({"import", "-window", "root", png});
        keep(png, "projectwindow_plus_nowindow.png");
    }
    ASSERT_FALSE(tune.empty()) << "no patcher window came for the new file (" << fs::exists(untitled_folder(kel) + "/patchers/tune.kelpat") << ")\n"
                               << kelapptest::output_of("for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do xdotool getwindowname $w; done")
                               << slurp(kel.log);
    // Made in the project folder, so in its kind's folder there, and kept in the project file.
    EXPECT_TRUE(fs::exists(untitled_folder(kel) + "/patchers/tune.kelpat"));
    EXPECT_TRUE(wait_for([&] { return holds(untitled_folder(kel) + "/Untitled Project.kelproj", "\"tune.kelpat\""); }, 5000))
        << slurp(untitled_folder(kel) + "/Untitled Project.kelproj");
    // Opened to be edited: its empty canvas shows the grid.
    EXPECT_TRUE(wait_for(
        [&] {
            run({"import", "-window", tune, png});
            return kelapptest::showsGrid(png, 100, 120, 200, 150);
        },
        5000))
        << "the new patcher opened locked";
    keep(png, "projectwindow_plus_patcher.png");
    // The project lists it: a header and a row of text under it.
    run({"xdotool", "windowraise", w});
    int top = -1;
    ASSERT_TRUE(wait_for([&] { return (top = tree_top(w, png)) >= 0; }, 5000)) << "no category in the project";
    EXPECT_TRUE(row_shows(w, png, top, 1, true)) << "the new file is not listed";
    keep(png, "projectwindow_plus_listed.png");
}

// A patcher holding a "projectview" box of no model, opened as a person opens it: the
// demonstration model's rows; a click and a double click post; "Create Local Revision" from
// a row's menu draws it bold; a row dragged within its category moves there, and its menu's
// "Open" then names it in its new place.
TEST(ProjectWindowX, DemonstrationModelClicksMenusAndDrags) {
    KEL_NEEDS_DISPLAY("ProjectWindowX.DemonstrationModelClicksMenusAndDrags");
    kelapptest::WindowedRun kel("projectviewdemox");
    std::string pat = kel.dir + "/demoview.kelpat", rows = kel.dir + "/rows.txt", png = kel.dir + "/shot.png";
    {
        std::ofstream out(pat);
        out << R"({ "patcher" : { "fileversion" : 1, "rect" : [ 100.0, 80.0, 400.0, 560.0 ], "locked" : 1, "toolbarvisible" : 0,
 "boxes" : [ { "box" : { "kelclass" : "projectview", "patching_rect" : [ 0.0, 0.0, 300.0, 500.0 ], "id" : "obj-1" } } ], "lines" : [ ] } })";
    }
    kel.start({pat}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string w = kel.window("demoview", 20000);
    ASSERT_FALSE(w.empty()) << slurp(kel.log);
    auto g = kelapptest::geometry(w);
    click(g.x + 350, g.y + 300);   // the window comes forward (outside the box)
    int top = tree_top(w, png);
    ASSERT_GT(top, 0) << "no header row";
    for (int row = 0; row < 19; ++row) EXPECT_TRUE(row_shows(w, png, top, row, true)) << "row " << row;
    EXPECT_TRUE(row_shows(w, png, top, 19, false)) << "4 headers and 15 items, no more";
    auto at = [&](int row) { return g.y + top + 24 * row + 12; };
    auto posted = [&](const std::string& text) { return wait_for([&] { return kelapptest::console_holds(rows, text); }, 8000); };

    // Rows 10-14: "CODE"'s manipulator.js, celery.js, argon.js, grub.js, shell.js.
    click(g.x + 100, at(11));
    EXPECT_TRUE(posted("click on CODE item index 1"));
    click(g.x + 100, at(10), 1, 2);
    EXPECT_TRUE(posted("double-click on CODE item index 0"));

    run({"import", "-window", w, png});
    const int plain = ink(png, top, 11);
    // "Open", the line, "Remove From Project", "Create Local Revision".
    ASSERT_TRUE(choose_in_row_menu(g.x + 100, at(11), 67, [&] {
        run({"import", "-window", "root", png});
        keep(png, "projectviewdemo_menu.png");
    })) << "the row's menu";
    EXPECT_TRUE(wait_for(
        [&] {
            run({"import", "-window", w, png});
            return ink(png, top, 11) > plain + plain / 10;
        },
        6000))
        << "celery.js not drawn bold: " << plain << " then " << ink(png, top, 11);
    keep(png, "projectviewdemo_bold.png");

    // celery.js dragged onto shell.js: taken out and put at shell.js's index, the last.
    {
        int x0 = g.x + 100, y0 = at(11), y1 = at(14);
        run({"xdotool", "mousemove", std::to_string(x0), std::to_string(y0), "sleep", "0.3", "mousedown", "1", "sleep", "0.2"});
        for (int y = y0 + 3; y <= y1; y += 3) run({"xdotool", "mousemove", std::to_string(x0), std::to_string(y), "sleep", "0.03"});
        run({"xdotool", "sleep", "0.3", "mouseup", "1", "sleep", "0.4"});
    }
    rest(500);
    ASSERT_TRUE(choose_in_row_menu(g.x + 100, at(14), 13, [] {})) << "the moved row's menu";
    EXPECT_TRUE(posted("opening the item celery.js")) << "the row dragged did not move to the end";
    run({"import", "-window", w, png});
    keep(png, "projectviewdemo_dragged.png");
}
