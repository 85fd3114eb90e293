// The message debugger as a person uses it: kel started on a locked patcher whose button
// reaches a print through a cord with a break watchpoint. Debug ▸ Enable Debugging, a
// click on the button: the message stops on the cord (it pulses, print has posted
// nothing); Debug ▸ Continue lets it go and print's line comes.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <string>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {
// Pixels that differ between two pictures of the same window.
long differing(const std::string& a, const std::string& b) {
    return std::atol(
        kelapptest::output_of("compare -metric AE '" + a + "' '" + b + "' null: 2>&1 >/dev/null | cut -d' ' -f1").c_str());
}
// The same within a rectangle of both pictures.
long differing_in(const std::string& a, const std::string& b, int x, int y, int w, int h) {
    const std::string crop = std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
    kelapptest::output_of("convert '" + a + "' -crop " + crop + " +repage '" + a + ".crop.png'");
    kelapptest::output_of("convert '" + b + "' -crop " + crop + " +repage '" + b + ".crop.png'");
    return differing(a + ".crop.png", b + ".crop.png");
}
// kel started on the fixture with its console rows and menus written beside it: the
// patcher's window, "" when it did not come.
std::string start_on_fixture(kelapptest::WindowedRun& kel, const std::string& rows, const std::string& menus) {
    kel.start({std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/fixtures/watched_break.kelpat"},
              "KEL_TEST_CONSOLE_ROWS=" + rows + "\nKEL_TEST_MENU_ROWS=" + menus);
    return kel.window("watched_break");
}
// A click on the button, 40..100 on the canvas below the menu bar.
void click_button(const std::string& wid) {
    kelapptest::Geometry g = kelapptest::geometry(wid);
    run({"xdotool", "windowraise", wid});
    run({"xdotool", "mousemove", std::to_string(g.x + 70), std::to_string(g.y + 24 + 70), "sleep", "0.3", "click", "1"});
}
} // namespace

TEST(DebuggerX, ABreakWatchpointHoldsTheMessageUntilContinue) {
    KEL_NEEDS_DISPLAY("DebuggerX.ABreakWatchpointHoldsTheMessageUntilContinue");
    kelapptest::WindowedRun kel("debuggerx");
    const std::string rows = kel.dir + "/rows.txt", menus = kel.dir + "/menus.txt";
    std::string wid = start_on_fixture(kel, rows, menus);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Debug", "Enable Debugging", menus)) << slurp(menus);
    const std::string before = kel.dir + "/before.png", held = kel.dir + "/held.png";
    run({"import", "-window", wid, before});
    click_button(wid);
    // Held: the cord pulses (a dot runs along it) while print has posted nothing.
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, held});
        return differing(before, held) > 20;
    }, 8000)) << "the cord never changed: " << held << "\n" << slurp(kel.log);
    kelapptest::keep_shot(held, "debugger-held.png");
    EXPECT_TRUE(kelapptest::printed_by(rows, "print").empty()) << "print had the message while it was held: " << slurp(rows);
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Debug", "Continue", menus)) << slurp(menus);
    EXPECT_TRUE(wait_for([&] { return !kelapptest::printed_by(rows, "print").empty(); }, 8000)) << slurp(rows);
    EXPECT_EQ(kelapptest::printed_by(rows, "print"), (std::vector<std::string>{"bang"})) << slurp(rows);
    // Let go, Continue is dimmed again: the menu offers no stepping item.
    const std::string after = kel.dir + "/after.png";
    run({"import", "-window", wid, after});
    kelapptest::keep_shot(after, "debugger-continued.png");
}

namespace {
// Light text pixels of a row of a menu, from its left edge over 180 pixels.
int light_row(const std::string& png, int x, int y) {
    return kelapptest::pixels_where(png, x, y - 5, 180, 10,
                                    [](const kelapptest::Rgb& c) { return c.r > 170 && c.g > 170 && c.b > 170; });
}
} // namespace

// With debugging on, the watchpoint counts the message and keeps it in its history; the
// number cell's "Reset Count" and "Clear History" take the row back to how it started.
TEST(DebuggerX, ResetCountAndClearHistoryWhileDebugging) {
    KEL_NEEDS_DISPLAY("DebuggerX.ResetCountAndClearHistoryWhileDebugging");
    kelapptest::WindowedRun kel("debuggerreset");
    const std::string rows = kel.dir + "/rows.txt", menus = kel.dir + "/menus.txt";
    std::string wid = start_on_fixture(kel, rows, menus);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Debug", "Watchpoints", menus)) << slurp(menus);
    std::string table = kel.window("Watchpoints", 8000);
    ASSERT_FALSE(table.empty()) << slurp(kel.log);
    // Beside the patcher, not over it.
    run({"xdotool", "windowmove", "--sync", table, "20", "380"});
    kelapptest::Geometry t = kelapptest::geometry(table);
    const std::string start = kel.dir + "/start.png", counted = kel.dir + "/counted.png", reset = kel.dir + "/reset.png",
                      cleared = kel.dir + "/cleared.png", shot = kel.dir + "/screen.png";
    run({"import", "-window", table, start});
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Debug", "Enable Debugging", menus)) << slurp(menus);
    // Two clicks on the button, each held and let go: two counted, "bang bang" in the history.
    for (int i = 1; i <= 2; ++i) {
        click_button(wid);
        // Held: the row's count goes up before print has it.
        const std::string prev = kel.dir + "/prev.png";
        run({"cp", i == 1 ? start : counted, prev});
        ASSERT_TRUE(wait_for([&] {
            run({"import", "-window", table, counted});
            return differing(prev, counted) > 5;
        }, 8000)) << "the watchpoint counted nothing: " << counted;
        EXPECT_EQ((int)kelapptest::printed_by(rows, "print").size(), i - 1) << slurp(rows);
        ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Debug", "Continue", menus)) << slurp(menus);
        ASSERT_TRUE(wait_for([&] { return (int)kelapptest::printed_by(rows, "print").size() >= i; }, 8000))
            << slurp(rows);
    }
    run({"xdotool", "windowraise", table});
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", table, counted});
        return differing(start, counted) > 20;
    }, 5000)) << "the row shows no count: " << counted;
    kelapptest::keep_shot(counted, "debugger-counted.png");
    // The number cell's menu: Reset Count is its third item; Clear History, now with a
    // history to clear, is offered.
    const int cellX = t.x + 45, cellY = t.y + 93, itemX = t.x + 50;
    run({"xdotool", "mousemove", std::to_string(cellX), std::to_string(cellY), "sleep", "0.3", "click", "1"});
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", shot});
        return light_row(shot, itemX, t.y + 185) > 40;
    }, 5000)) << "Clear History is offered " << shot;
    kelapptest::keep_shot(shot, "debugger-numbermenu.png");
    run({"xdotool", "mousemove", std::to_string(itemX + 40), std::to_string(t.y + 142), "sleep", "0.3", "click", "1"});
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", table, reset});
        return differing(counted, reset) > 5;
    }, 5000)) << "Reset Count changed nothing: " << reset;
    run({"xdotool", "mousemove", std::to_string(cellX), std::to_string(cellY), "sleep", "0.3", "click", "1"});
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", shot});
        return light_row(shot, itemX, t.y + 185) > 40;
    }, 5000)) << shot;
    run({"xdotool", "mousemove", std::to_string(itemX + 40), std::to_string(t.y + 185), "sleep", "0.3", "click", "1"});
    // Count and history gone: those cells are as they started (the Value cell keeps the
    // last message). The first row's Count and History cells lie at 330..490, 80..104.
    EXPECT_GT(differing_in(start, counted, 330, 80, 160, 24), 5) << counted;
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", table, cleared});
        return differing_in(start, cleared, 330, 80, 160, 24) == 0;
    }, 5000)) << "count and history are not back to their start: " << cleared;
    kelapptest::keep_shot(cleared, "debugger-cleared.png");
}

// Autostep ticked: the held message steps on by itself, and print posts with no Continue.
TEST(DebuggerX, AutostepLetsTheHeldMessageGoOnByItself) {
    KEL_NEEDS_DISPLAY("DebuggerX.AutostepLetsTheHeldMessageGoOnByItself");
    kelapptest::WindowedRun kel("debuggerauto");
    const std::string rows = kel.dir + "/rows.txt", menus = kel.dir + "/menus.txt";
    std::string wid = start_on_fixture(kel, rows, menus);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Debug", "Enable Debugging", menus)) << slurp(menus);
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Debug", "Autostep", menus)) << slurp(menus);
    click_button(wid);
    EXPECT_TRUE(wait_for([&] { return !kelapptest::printed_by(rows, "print").empty(); }, 8000)) << slurp(rows);
    EXPECT_EQ(kelapptest::printed_by(rows, "print"), (std::vector<std::string>{"bang"})) << slurp(rows);
}
