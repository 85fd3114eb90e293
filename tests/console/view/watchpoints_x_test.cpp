// Debug ▸ Watchpoints as a person uses it: kel started on a patcher whose cord was saved
// with watchpoint 1 of the watch kind; the menu item opens the "Watchpoints" window, whose
// table shows that watchpoint's row with its orange badge; its action cell's menu makes it
// a print watchpoint, saved with the patcher and undone there.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// Pixels of the picture within a few percent of the colour, above the bottom toolbar (its
// title is drawn in the toolbar's own blue).
long pixels_of(const std::string& png, const char* colour) {
    std::string cmd = std::string("convert '") + png + "' -gravity North -crop 100%x90%+0+0 +repage -fuzz 6% -fill black +opaque '" + colour + "' -fill white -opaque '" +
                      colour + "' -format '%[fx:mean*w*h]' info: 2>/dev/null";
    return std::atol(kelapptest::output_of(cmd).c_str());
}

// Debug ▸ Watchpoints chosen in the patcher window by its label (kel started with
// KEL_TEST_MENU_ROWS=menus_file(kel)); the table window's id, "" when it never opened.
std::string menus_file(const kelapptest::WindowedRun& kel) { return kel.dir + "/menus.txt"; }
std::string open_watchpoints(kelapptest::WindowedRun& kel, const std::string& wid) {
    std::string table;
    for (int attempt = 0; attempt < 3 && table.empty(); ++attempt) {
        if (kelapptest::choose_menu_item(wid, "Debug", "Watchpoints", menus_file(kel))) table = kel.window("Watchpoints", 4000);
        if (table.empty()) run({"xdotool", "key", "Escape"});
    }
    return table;
}

// kel started on a copy of the watched fixture at file, with Debug ▸ Watchpoints opened:
// the patcher's and the table's windows, false when either did not come.
bool start_on_copy(kelapptest::WindowedRun& kel, const std::string& file, std::string& wid, std::string& table) {
    std::filesystem::copy_file(std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/fixtures/watched.kelpat", file,
                               std::filesystem::copy_options::overwrite_existing);
    kel.start({file}, "KEL_TEST_MENU_ROWS=" + menus_file(kel));
    wid = kel.window("watched");
    table = wid.empty() ? "" : open_watchpoints(kel, wid);
    return !table.empty();
}

} // namespace

TEST(WatchpointsX, DebugMenuOpensTheWindowWithTheSavedWatchpointsRow) {
    KEL_NEEDS_DISPLAY("WatchpointsX.DebugMenuOpensTheWindowWithTheSavedWatchpointsRow");
    kelapptest::WindowedRun kel("watchpointsx");
    kel.start({std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/fixtures/watched.kelpat"}, "KEL_TEST_MENU_ROWS=" + menus_file(kel));
    std::string wid = kel.window("watched");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    std::string table = open_watchpoints(kel, wid);
    ASSERT_FALSE(table.empty()) << slurp(kel.log);
    std::string png = kel.dir + "/../watchpoints-window.png";
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", table, png});
        return pixels_of(png, "rgb(235,161,88)") > 60;
    }, 5000)) << "no orange badge of a watch watchpoint: " << png;
    EXPECT_EQ(pixels_of(png, "rgb(95,173,210)"), 0) << "no print badge before anything changed it";
}

TEST(WatchpointsX, TheActionMenuMakesAPrintWatchpointThatSavesAndUndoes) {
    KEL_NEEDS_DISPLAY("WatchpointsX.TheActionMenuMakesAPrintWatchpointThatSavesAndUndoes");
    kelapptest::WindowedRun kel("watchpointsaction");
    const std::string file = kel.dir + "/watched.kelpat";
    std::string wid, table;
    ASSERT_TRUE(start_on_copy(kel, file, wid, table)) << slurp(kel.log);
    kelapptest::Geometry t = kelapptest::geometry(table);
    // The action cell of the first row opens its menu under the pointer; "print" is its last item.
    std::string png = kel.dir + "/../watchpoints-print.png";
    // Pressed on the cell, the menu opens with the current item ("watch") over it; the pointer
    // goes down three items to "print" and is let go there.
    run({"xdotool", "mousemove", std::to_string(t.x + 83), std::to_string(t.y + 93), "sleep", "0.3", "mousedown", "1",
         "sleep", "1.0", "mousemove", std::to_string(t.x + 90), std::to_string(t.y + 100), "sleep", "0.2", "mousemove",
         std::to_string(t.x + 90), std::to_string(t.y + 93 + 3 * 16), "sleep", "0.5", "mouseup", "1"});
    const bool printed = wait_for([&] {
        run({"import", "-window", table, png});
        return pixels_of(png, "rgb(95,173,210)") > 60;
    }, 10000);
    run({"cp", png, std::string(KEL_TEST_BINARY_DIR_VALUE) + "/watchpoints-print.png"});
    ASSERT_TRUE(printed) << "no blue badge of a print watchpoint: " << png << "\n" << slurp(kel.log);
    EXPECT_EQ(pixels_of(png, "rgb(235,161,88)"), 0) << "the watch badge is gone";
    // The patcher window saves the change; its undo takes it back.
    kelapptest::Geometry g = kelapptest::geometry(wid);
    run({"xdotool", "mousemove", std::to_string(g.x + g.w - 30), std::to_string(g.y + g.h - 30), "click", "1"});
    std::string saved = kelapptest::saved_matching(wid, file, "\"watchpoint_flags\":5");
    EXPECT_NE(saved.find("\"watchpoint_id\":1,\"watchpoint_flags\":5"), std::string::npos) << saved;
    kelapptest::keys_in(wid, "ctrl+z");
    saved = kelapptest::saved_matching(wid, file, "\"watchpoint_flags\":1");
    EXPECT_NE(saved.find("\"watchpoint_id\":1,\"watchpoint_flags\":1"), std::string::npos) << saved;
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", table, png});
        return pixels_of(png, "rgb(235,161,88)") > 60;
    }, 5000)) << "the undone watchpoint shows the watch badge again: " << png;
}

// Light text pixels of a row of a menu, from its left edge over 180 pixels.
int light_row(const std::string& png, int x, int y) {
    return kelapptest::pixels_where(png, x, y - 5, 180, 10, [](const kelapptest::Rgb& c) { return c.r > 170 && c.g > 170 && c.b > 170; });
}

TEST(WatchpointsX, TheNumberMenuRemovesTheWatchpointAndTheUndoBringsItsNumberBack) {
    KEL_NEEDS_DISPLAY("WatchpointsX.TheNumberMenuRemovesTheWatchpointAndTheUndoBringsItsNumberBack");
    kelapptest::WindowedRun kel("watchpointsnumber");
    const std::string file = kel.dir + "/watched.kelpat";
    std::string wid, table;
    ASSERT_TRUE(start_on_copy(kel, file, wid, table)) << slurp(kel.log);
    kelapptest::Geometry t = kelapptest::geometry(table);
    std::string png = kel.dir + "/../watchpoints-number.png", shot = kel.dir + "/screen.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", table, png});
        return pixels_of(png, "rgb(235,161,88)") > 60;
    }, 5000)) << png;
    // The number cell's menu opens below it: Remove Watchpoint, Show in Patcher, Reset Count,
    // a line, Disable History, Clear History, Open History in Text Window. Nothing passed the
    // cord yet, so the two history items that need a history are offered dimmed.
    const int cellX = t.x + 45, cellY = t.y + 93, itemX = t.x + 50;
    // A click a loaded display loses is given again (the menu is not open then).
    bool offered = false;
    for (int attempt = 0; attempt < 3 && !offered; ++attempt) {
        run({"xdotool", "mousemove", std::to_string(cellX), std::to_string(cellY), "sleep", "0.3", "click", "1", "sleep", "0.8"});
        offered = wait_for([&] {
            run({"import", "-window", "root", shot});
            return light_row(shot, itemX, t.y + 169) > 40;
        }, 3000);
    }
    ASSERT_TRUE(offered) << "Disable History is offered " << shot;
    ASSERT_TRUE(kelapptest::keep_picture(shot, "watchpoints-numbermenu.png"));
    EXPECT_GT(light_row(shot, itemX, t.y + 110), 40) << "Remove Watchpoint is offered " << shot;
    EXPECT_LT(light_row(shot, itemX, t.y + 185), 5) << "Clear History is dimmed " << shot;
    EXPECT_LT(light_row(shot, itemX, t.y + 201), 5) << "Open History in Text Window is dimmed " << shot;

    // Remove Watchpoint: the row goes, and the saved cord has no watchpoint.
    run({"xdotool", "mousemove", std::to_string(itemX + 40), std::to_string(t.y + 110), "sleep", "0.3", "click", "1"});
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", table, png});
        return pixels_of(png, "rgb(235,161,88)") == 0;
    }, 5000)) << "the removed watchpoint's row is gone: " << png;
    kelapptest::Geometry g = kelapptest::geometry(wid);
    run({"xdotool", "mousemove", std::to_string(g.x + g.w - 30), std::to_string(g.y + g.h - 30), "click", "1"});
    std::string saved = kelapptest::saved_matching(wid, file, "\"destination\":\\[\"obj-2\",0\\]\\}");
    EXPECT_EQ(saved.find("watchpoint"), std::string::npos) << saved;
    // Undone in the patcher: the watchpoint is back under its number, saved and listed again.
    kelapptest::keys_in(wid, "ctrl+z");
    saved = kelapptest::saved_matching(wid, file, "\"watchpoint_id\":1,\"watchpoint_flags\":1");
    EXPECT_NE(saved.find("\"watchpoint_id\":1,\"watchpoint_flags\":1"), std::string::npos) << saved;
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", table, png});
        return pixels_of(png, "rgb(235,161,88)") > 60;
    }, 5000)) << "the watchpoint's row is back: " << png;
}

// The table window's patcher is the window's own, no document: ctrl+S there offers no
// Save window and writes nothing, while ctrl+S in the patcher still saves it.
TEST(WatchpointsX, SavingInTheWatchpointsWindowWritesNothing) {
    KEL_NEEDS_DISPLAY("WatchpointsX.SavingInTheWatchpointsWindowWritesNothing");
    kelapptest::WindowedRun kel("watchpointssave");
    const std::string file = kel.dir + "/watched.kelpat";
    std::string wid, table;
    ASSERT_TRUE(start_on_copy(kel, file, wid, table)) << slurp(kel.log);
    const std::string before = slurp(file);
    kelapptest::keys_in(table, "ctrl+s");
    EXPECT_EQ(kel.window("Save.*", 3000), "") << "a Save window opened for the table's own patcher";
    run({"xdotool", "key", "Escape"});
    EXPECT_EQ(slurp(file), before);
    std::string shot = kel.dir + "/screen.png";
    run({"import", "-window", "root", shot});
    run({"cp", shot, std::string(KEL_TEST_BINARY_DIR_VALUE) + "/watchpoints-ctrl-s.png"});
    // The patcher's own ctrl+S still writes its file.
    { std::ofstream(file, std::ios::trunc) << "{}"; }
    std::string saved = kelapptest::saved_matching(wid, file, "\"watchpoint_id\":1");
    EXPECT_NE(saved.find("\"watchpoint_flags\":1"), std::string::npos) << saved;
}

// A print watchpoint as a person meets it: a click on the locked patcher's message box sends
// "set a b" through the watched cord. With debugging off only print posts; after Debug ▸
// Enable Debugging the watchpoint posts the message first, filed under the message box that
// sent it, its row badged with the watchpoint's number in the print colour.
TEST(WatchpointsX, APrintWatchpointPostsEachMessageUnderItsSenderWhileDebugging) {
    KEL_NEEDS_DISPLAY("WatchpointsX.APrintWatchpointPostsEachMessageUnderItsSenderWhileDebugging");
    kelapptest::WindowedRun kel("watchpointsprint");
    const std::string file = kel.dir + "/printwatch.kelpat", rows = kel.dir + "/rows.txt", png = kel.dir + "/console.png";
    std::ofstream(file) << R"({"patcher":{"locked":1,"toolbarvisible":0,"rect":[440,80,300,200],"boxes":[)"
                           R"({"box":{"kelclass":"message","text":"set a b","id":"obj-1","patching_rect":[40,40,80,22]}},)"
                           R"({"box":{"kelclass":"newobj","text":"print","id":"obj-2","patching_rect":[40,120,60,22]}}],)"
                           R"("lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0],)"
                           R"("watchpoint_id":3,"watchpoint_flags":5}}]}})";
    kel.start({file}, "KEL_TEST_MENU_ROWS=" + menus_file(kel) + "\nKEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("printwatch"), console = kel.window("Kel Console", 20000);
    ASSERT_FALSE(wid.empty() || console.empty()) << slurp(kel.log);
    auto shown = [&] {
        std::vector<std::string> v;
        for (const auto& r : kelapptest::console_rows(rows))
            if (r.size() >= 3) v.push_back(r[1] + ": " + r[2]);
        return v;
    };
    // The message box at canvas (40, 40); the canvas lies where the patcher's rectangle says.
    auto click_message = [&] {
        run({"xdotool", "windowraise", wid, "mousemove", "480", "131", "sleep", "0.3", "click", "1"});
    };
    click_message();
    ASSERT_TRUE(wait_for([&] { return shown() == std::vector<std::string>{"print: set a b"}; }, 8000)) << slurp(rows);
    run({"xdotool", "sleep", "0.5"});
    EXPECT_EQ(shown().size(), 1u) << "the watchpoint posted with debugging off:\n" << slurp(rows);

    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Debug", "Enable Debugging", menus_file(kel))) << slurp(menus_file(kel));
    click_message();
    const std::vector<std::string> want{"print: set a b", "message: (to print) set a b", "print: set a b"};
    EXPECT_TRUE(wait_for([&] { return shown() == want; }, 8000)) << slurp(rows);
    // The watchpoint's row (the second) carries the blue badge; the print rows none.
    run({"xdotool", "windowraise", console});
    auto blue = [&](int row) {
        return kelapptest::pixels_where(png, 0, 58 + 18 * row, 40, 18,
                                        [](const kelapptest::Rgb& c) { return kelapptest::near_rgb(c, 95, 173, 210, 12); });
    };
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", console, png});
        return blue(1) > 30;
    }, 5000)) << "no badge on the watchpoint's row: " << png;
    EXPECT_EQ(blue(0), 0) << png;
    EXPECT_EQ(blue(2), 0) << png;
    kelapptest::keep_shot(png, "watchpoints-print-console.png");
    kelapptest::keys_in(console, "ctrl+q");
    EXPECT_GE(kel.wait_exit(10000), 0) << slurp(kel.log);
}
