// Help ▸ Startup Tour as a person uses it, with the fixture tour on the search path: the
// tour window opens dimmed except its masks; the stop's next button slides stop 2 in; a
// click in the mask over the toolbar's New Patcher button opens a new patcher; menu
// commands the stop does not allow are disabled; "end" closes the window; choosing the
// menu item again opens the tour again. At launch the tour shows once, while its preference is on.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>
#include <string>
#include <thread>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

const char* kPatcher = R"({"patcher":{"rect":[60,60,600,260],"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"newobj","text":"print","id":"obj-1","numinlets":1,"numoutlets":0,"patching_rect":[40,40,80,22]}}],"lines":[]}})";

void click(int x, int y) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3", "click", "1", "sleep", "0.1"});
}
void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
// Pictures are kept in the build folder for a person to look at.
std::string shot(const char* name) { return std::string(KEL_TEST_BINARY_DIR_VALUE) + "/" + name; }

// Whether the label's row was enabled in the last menu of that title kel wrote; -1 when not written.
int row_enabled(const std::string& menus_file, const std::string& title, const std::string& label) {
    std::stringstream in(slurp(menus_file));
    std::string current;
    int found = -1;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
        if (f.size() >= 2 && f[0] == "menu") {
            current = f[1];
            if (current == title) found = -1;
        } else if (current == title && f.size() > 5 && f[0] == "row" && f[1] == "0" && f[5] == label)
            found = f[3] == "1" ? 1 : 0;
    }
    return found;
}

// The run's preferences (more of them after "kelatstartup") and the fixture tour on the
// search path; the plain patcher kel is started on.
std::string prepare(kelapptest::WindowedRun& kel, const std::string& more) {
    std::string prefs = kel.dir + "/xdg-CONFIG/kel";
    std::filesystem::create_directories(prefs);
    std::ofstream(prefs + "/kelpreferences.kelpref") << "{\"preferences\": {\"kelatstartup\": 0" << more << "}}";
    std::ofstream(prefs + "/kelsearchpath.txt")
        << "kel setsearchpath 5 \"" << KEL_TEST_SOURCE_DIR_VALUE << "/fixtures/tours\" tours;\n";
    std::string file = kel.dir + "/plain.kelpat";
    std::ofstream(file) << kPatcher;
    return file;
}

} // namespace

TEST(ToursX, HelpStartupTourDimsTheWindowSlidesToStopTwoAndEnds) {
    KEL_NEEDS_DISPLAY("ToursX.HelpStartupTourDimsTheWindowSlidesToStopTwoAndEnds");
    kelapptest::WindowedRun kel("toursx");
    std::string menus = kel.dir + "/menus.txt";
    std::string file = prepare(kel, ", \"startuptour\": 0");
    kel.start({file}, "KEL_TEST_MENU_ROWS=" + menus);
    std::string wid = kel.window("plain");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    pause(1500);
    EXPECT_TRUE(kel.find("Kel Tour").empty()) << "the preference is off: no tour at launch";

    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Help", "Startup Tour", menus)) << slurp(kel.log);
    std::string tour = kel.window("Kel Tour", 8000);
    ASSERT_FALSE(tour.empty()) << slurp(kel.log);
    // Dimmed except the stop's masks: the hole the plain mask makes (window colour) and the
    // toolbar's New Patcher button; the Open button beside it stays dimmed.
    std::string first = shot("tours-stop1.png");
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", tour, first});
        return kelapptest::mean_grey(first, 70, 180, 90, 30) > 0.8;
    }, 8000)) << first;
    EXPECT_LT(kelapptest::mean_grey(first, 400, 150, 100, 60), 0.45) << first;
    EXPECT_GT(kelapptest::mean_grey(first, 6, 30, 22, 20), kelapptest::mean_grey(first, 42, 30, 22, 20) + 0.03) << first;

    // Commands the stop does not allow are disabled; the masked New Patcher is not.
    EXPECT_FALSE(kelapptest::choose_menu_item(tour, "Help", "Startup Tour", menus)) << "disabled in the tour";
    EXPECT_EQ(row_enabled(menus, "Help", "Startup Tour"), 0);
    EXPECT_EQ(row_enabled(menus, "File", "Save"), 0);
    EXPECT_EQ(row_enabled(menus, "File", "New Patcher"), 1);

    // A click in the mask over the toolbar's New Patcher button presses that button.
    kelapptest::Geometry g = kelapptest::geometry(tour);
    click(g.x + 17, g.y + 40);
    std::string made = kel.window("Untitled.*", 8000);
    EXPECT_FALSE(made.empty()) << "no new patcher\n" << slurp(kel.log);

    // The person closes it again and comes back to the tour.
    if (!made.empty()) kelapptest::keys_in(made, "ctrl+w");
    EXPECT_TRUE(wait_for([&] { return kel.find("Untitled.*").empty(); }, 8000)) << "the new patcher stays";
    run({"xdotool", "windowraise", tour, "windowfocus", "--sync", tour});
    pause(500);

    // The stop's Next button slides stop 2 in from the right: a moment after the click the
    // left edge is not dimmed yet; then stop 2's Back label stands where stop 1 had none.
    std::string mid = shot("tours-sliding.png"), second = shot("tours-stop2.png");
    const int backX = 37, backY = 310;
    auto black = [](const kelapptest::Rgb& c) { return c.r < 40 && c.g < 40 && c.b < 40; };
    EXPECT_LT(kelapptest::pixels_where(first, backX, backY, 60, 16, black), 5) << first;
    run({"xdotool", "mousemove", std::to_string(g.x + 343), std::to_string(g.y + 319), "sleep", "0.3", "click", "1"});
    run({"import", "-window", tour, mid});
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", tour, second});
        return kelapptest::pixels_where(second, backX, backY, 60, 16, black) > 20;
    }, 8000)) << second;
    pause(800);
    run({"import", "-window", tour, second});
    EXPECT_GT(kelapptest::mean_grey(mid, 40, 420, 60, 60), kelapptest::mean_grey(second, 40, 420, 60, 60) + 0.1)
        << "the left edge was dimmed at once: " << mid;
    EXPECT_LT(kelapptest::mean_grey(second, 70, 180, 90, 30), 0.5) << "stop 2 has no mask there: " << second;

    // "end" (stop 2's button where Next was) closes the window and frees the guide.
    click(g.x + 343, g.y + 319);
    EXPECT_TRUE(wait_for([&] { return kel.find("Kel Tour").empty(); }, 8000)) << "the tour window stays";
    EXPECT_EQ(kel.wait_exit(300), -1) << slurp(kel.log);

    // Chosen again, the tour opens again at its first stop.
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Help", "Startup Tour", menus)) << slurp(kel.log);
    std::string again = kel.window("Kel Tour", 8000);
    ASSERT_FALSE(again.empty()) << "no second tour\n" << slurp(kel.log);
    std::string third = shot("tours-again.png");
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", again, third});
        return kelapptest::mean_grey(third, 70, 180, 90, 30) > 0.8;
    }, 8000)) << third;
    EXPECT_EQ(kel.wait_exit(300), -1) << slurp(kel.log);
}

TEST(ToursX, TheStartupTourShowsAtLaunchOnlyWhileThePreferenceIsOn) {
    KEL_NEEDS_DISPLAY("ToursX.TheStartupTourShowsAtLaunchOnlyWhileThePreferenceIsOn");
    kelapptest::WindowedRun kel("toursatlaunch");
    std::string prefs = kel.dir + "/xdg-CONFIG/kel";
    std::string file = prepare(kel, "");
    kel.start({file});
    ASSERT_FALSE(kel.window("plain").empty()) << slurp(kel.log);
    std::string tour = kel.window("Kel Tour", 10000);
    ASSERT_FALSE(tour.empty()) << "the preference is on by default\n" << slurp(kel.log);
    // Shown once: the preference is off from now on, also in the next run.
    kelapptest::keys_in(tour, "ctrl+q");
    ASSERT_TRUE(wait_for([&] { return kel.wait_exit(10) != -1; }, 10000)) << slurp(kel.log);
    kel.pid = -1;
    EXPECT_NE(slurp(prefs + "/kelpreferences.kelpref").find("\"startuptour\" : 0"), std::string::npos)
        << slurp(prefs + "/kelpreferences.kelpref");
    kel.start({file});
    ASSERT_FALSE(kel.window("plain").empty()) << slurp(kel.log);
    pause(3000);
    EXPECT_TRUE(kel.find("Kel Tour").empty()) << "shown again at the second launch";
}
