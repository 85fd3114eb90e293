// Two kinds of preference rows of the Preferences window as a person uses them, started with
// no file: a number typed into "Kel Console Font Size" makes the console's rows taller at
// once, and a choice from the "Audio Plug-In Scanning" menu shows in its row; both are in
// the preferences file after quitting, and the next start shows them again.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// Places in the window, from its content's top-left: the All tab lists Audio first, then Console.
constexpr int kScanX = 440, kScanY = 150;       // "Audio Plug-In Scanning"'s menu
constexpr int kSizeX = 460, kSizeY = 270;       // "Kel Console Font Size"'s field
// The end of the longer choice's text, "Complete/Slow" (where "Minimal/Fast" has ended).
constexpr int kLongEndX = 482, kLongEndY = 143;

std::string at(int v) { return std::to_string(v); }

// How many times the console's row stripes change along a line down its middle.
int stripe_edges(const std::string& png, const kelapptest::Geometry& c) {
    kelapptest::Picture p(png);
    int edges = 0, last = -1;
    for (int y = c.y + 100; y < c.y + c.h - 20; ++y) {
        kelapptest::Rgb px = p.at(c.x + c.w / 2, y);
        int grey = (px.r + px.g + px.b) / 3;
        if (last >= 0 && std::abs(grey - last) > 5) ++edges;
        last = grey;
    }
    return edges;
}

bool long_choice_shown(const std::string& png, const kelapptest::Geometry& g) {
    return kelapptest::pixels_where(png, g.x + kLongEndX, g.y + kLongEndY, 18, 12,
                                    [](const kelapptest::Rgb& c) { return c.r > 150 && c.g > 150 && c.b > 150; }) > 6;
}

} // namespace

TEST(PrefsRowsX, ANumberAndAMenuChoiceTakeEffectAreSavedAndShownAtTheNextStart) {
    KEL_NEEDS_DISPLAY("PrefsRowsX.ANumberAndAMenuChoiceTakeEffectAreSavedAndShownAtTheNextStart");
    kelapptest::WindowedRun kel("prefsrows");
    const std::string menus = kel.dir + "/menus.tsv", png = kel.dir + "/prefs.png";
    kel.start({}, "KEL_TEST_MENU_ROWS=" + menus);
    std::string console = kel.window("Kel Console");
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    kelapptest::keys_in(console, "ctrl+comma");
    std::string prefs = kel.window("Preferences");
    ASSERT_FALSE(prefs.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(prefs), c = kelapptest::geometry(console);
    run({"sleep", "1"});
    run({"import", "-window", "root", png});
    const int before = stripe_edges(png, c);
    EXPECT_GT(before, 12) << png;
    EXPECT_FALSE(long_choice_shown(png, g)) << png;

    // A double click edits the number; 20 and Return set it.
    run({"xdotool", "mousemove", at(g.x + kSizeX), at(g.y + kSizeY), "sleep", "0.3", "click", "--repeat", "2", "--delay", "80",
         "1", "sleep", "0.6", "key", "ctrl+a", "sleep", "0.2", "type", "--delay", "60", "20"});
    run({"xdotool", "key", "Return"});
    int after = before;
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        after = stripe_edges(png, c);
        return after * 4 < before * 3;
    }, 6000)) << "taller console rows: " << before << " edges, then " << after << " " << png;
    kelapptest::keep_shot(png, "prefs-fontsize-20.png");

    // A click on the menu row pops up its choices; the second is taken.
    ASSERT_TRUE(kelapptest::open_popup([&] {
        run({"xdotool", "mousemove", at(g.x + kScanX), at(g.y + kScanY), "sleep", "0.3", "click", "1"});
    }, 8000)) << png;
    run({"xdotool", "key", "--delay", "150", "Down", "Return"});
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return long_choice_shown(png, g);
    }, 6000)) << "Complete/Slow in its row " << png;
    kelapptest::keep_shot(png, "prefs-scanning-complete.png");

    kelapptest::keys_in(console, "ctrl+q");
    ASSERT_NE(kel.wait_exit(15000), -1) << slurp(kel.log);
    std::string saved;
    for (char ch : slurp(kel.dir + "/xdg-CONFIG/kel/kelpreferences.kelpref"))
        if (ch != ' ' && ch != '\n' && ch != '\t') saved += ch;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("kelwindow_fontsize":20(\.0*)?[,}])"))) << saved;
    EXPECT_NE(saved.find("\"vstscanmode\":1"), std::string::npos) << saved;

    // The next start: the console's rows are as tall from the first, the menu row shows the choice.
    kel.start({}, "KEL_TEST_MENU_ROWS=" + menus);
    console = kel.window("Kel Console");
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    kelapptest::keys_in(console, "ctrl+comma");
    prefs = kel.window("Preferences");
    ASSERT_FALSE(prefs.empty()) << slurp(kel.log);
    g = kelapptest::geometry(prefs);
    c = kelapptest::geometry(console);
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return long_choice_shown(png, g) && stripe_edges(png, c) * 4 < before * 3;
    }, 8000)) << png;
    kelapptest::keep_shot(png, "prefs-next-start.png");
    kelapptest::keys_in(console, "ctrl+q");
    EXPECT_NE(kel.wait_exit(15000), -1) << slurp(kel.log);
}
