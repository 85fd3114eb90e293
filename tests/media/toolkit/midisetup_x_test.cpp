// Options > MIDI Setup... as a person uses it, with a dummy JACK server of the test's own:
// the window lists Kel's JACK ports under Inputs and Outputs, the input's "On" check box
// switches the port off and on again, the command a second time brings the same window
// to the front, and a window closed and opened again comes back where it was.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"
#include "tests/externals/jack_recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

void click(int x, int y) { run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.25", "click", "1", "sleep", "0.3"}); }

// Light pixels of a check box's inside: its cross when the box is on.
int cross(const std::string& png, int x, int y) {
    return kelapptest::pixels_where(png, x - 3, y - 3, 7, 7, [](const kelapptest::Rgb& c) { return c.r > 180 && c.g > 180; });
}

// The window's canvas: below the menu bar and the top toolbar, right of the left one.
constexpr int kTop = 58, kLeft = 34;
// The input's row: under the 22 high header and the Inputs section's 21 high row.
constexpr int kInputRow = 22 + 21 + 10, kOnColumn = 11;

} // namespace

TEST(MidiSetupX, TheWindowListsKelsJackPortsAndSwitchesThem) {
    KEL_NEEDS_DISPLAY("MidiSetupX.TheWindowListsKelsJackPortsAndSwitchesThem");
    jacktest::Server server;
    if (!server.start()) GTEST_SKIP() << "needs jackd";
    kelapptest::WindowedRun kel("midisetupx");
    std::string menus = kel.dir + "/menus.txt", png = kel.dir + "/midisetup.png";
    kel.start({}, "KEL_TEST_MENU_ROWS=" + menus + "\nJACK_NO_START_SERVER=1\nJACK_DEFAULT_SERVER=" + server.name());
    std::string console = kel.window("Kel Console", 20000);
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    ASSERT_TRUE(kelapptest::choose_menu_item(console, "Options", "MIDI Setup...", menus)) << slurp(menus);
    std::string wid = kel.window("MIDI Setup", 10000);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    EXPECT_EQ(g.x + kLeft, 300);
    EXPECT_EQ(g.y + kTop, 100);
    EXPECT_EQ(g.w - kLeft, 386);

    // Kel's JACK input is listed switched on; a click on its check box switches it off, another on.
    const int x = g.x + kLeft + kOnColumn, y = g.y + kTop + kInputRow;
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return cross(png, x, y) > 4;
    }, 10000)) << png;
    for (bool on : {false, true}) {
        EXPECT_TRUE(wait_for([&] {
            click(x, y);
            return wait_for([&] {
                run({"import", "-window", "root", png});
                return (cross(png, x, y) > 4) == on;
            }, 2000);
        }, 8000)) << (on ? "on again" : "off") << " " << png;
    }

    // The command again: the same window, in front.
    ASSERT_TRUE(kelapptest::choose_menu_item(console, "Options", "MIDI Setup...", menus));
    EXPECT_TRUE(wait_for([&] { return kel.window("MIDI Setup", 2000) == wid; }, 5000));

    // Moved, closed, opened again: where it was left.
    run({"xdotool", "windowmove", wid, "340", "150"});
    ASSERT_TRUE(wait_for([&] { return kelapptest::geometry(wid).x == 340; }, 5000));
    kelapptest::keys_in(wid, "ctrl+w");
    ASSERT_TRUE(wait_for([&] { return kel.find("MIDI Setup").empty(); }, 5000)) << "closed by ctrl+W";
    ASSERT_TRUE(kelapptest::choose_menu_item(console, "Options", "MIDI Setup...", menus));
    std::string again = kel.window("MIDI Setup", 10000);
    ASSERT_FALSE(again.empty());
    kelapptest::Geometry h = kelapptest::geometry(again);
    EXPECT_EQ(h.x, 340);
    EXPECT_EQ(h.y, 150);
    EXPECT_EQ(kel.wait_exit(100), -1) << slurp(kel.log);
}
