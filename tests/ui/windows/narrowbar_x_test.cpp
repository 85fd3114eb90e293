// A patcher window made narrower than its menu bar's titles, in kel's own window driven
// with xdotool: the titles that fit stay readable and the rest move under a last title
// "»", so Window and Help are still reached (here from the keyboard: the first title
// clicked, Left to the last one, its last row opened) and the bar still works.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using kelapptest::output_of;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {
long menu_windows() {
    return std::atol(output_of("xdotool search --onlyvisible --name '^menu$' 2>/dev/null | wc -l").c_str());
}
// The titles of the menus built since the dump file had that many bytes.
std::string menus_since(const std::string& file, size_t from) {
    std::string text = slurp(file).substr(std::min(from, slurp(file).size())), out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("menu\t", 0) == 0) out += line.substr(5) + ",";
    return out;
}
} // namespace

TEST(NarrowBarX, AWindowNarrowerThanItsBarReachesEveryMenu) {
    KEL_NEEDS_DISPLAY("NarrowBarX.AWindowNarrowerThanItsBarReachesEveryMenu");
    kelapptest::WindowedRun kel("narrow-bar");
    std::string menus = kel.dir + "/menus.txt";
    std::string wid = kel.start_untitled("KEL_TEST_MENU_ROWS=" + menus);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    run({"xdotool", "windowsize", wid, "220", "300"});
    ASSERT_TRUE(wait_for([&] { return kelapptest::geometry(wid).w == 220; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    std::string png = kel.dir + "/narrow.png";
    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../narrow-bar.png", fs::copy_options::overwrite_existing);
    kelapptest::Geometry g = kelapptest::geometry(wid);

    size_t before = slurp(menus).size();
    auto click_first_title = [&] {
        run({"xdotool", "windowfocus", "--sync", wid, "mousemove", std::to_string(g.x + 16), std::to_string(g.y + 11),
             "sleep", "0.2", "click", "1"});
    };
    click_first_title();
    // A click a loaded display gives to the window it has just focused is clicked again, as a person would.
    if (!wait_for([] { return menu_windows() == 1; }, 2500)) click_first_title();
    ASSERT_TRUE(wait_for([] { return menu_windows() == 1; }, 5000)) << "the first title did not open its menu";
    run({"xdotool", "key", "Left"});
    // The last title's menu holds the menus that had no room, Window and Help among them.
    ASSERT_TRUE(wait_for([&] { return menus_since(menus, before).find("Help,") != std::string::npos; }, 5000))
        << menus_since(menus, before);
    std::string built = menus_since(menus, before);
    EXPECT_EQ(built.find("Kel,"), 0u) << built;
    EXPECT_NE(built.find("Window,"), std::string::npos) << built;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    png = kel.dir + "/overflow.png";
    run({"import", "-window", "root", png});
    fs::copy_file(png, kel.dir + "/../narrow-bar-overflow.png", fs::copy_options::overwrite_existing);
    // Its last row, Help, opens beside it.
    run({"xdotool", "key", "--delay", "150", "Up", "Right"});
    EXPECT_TRUE(wait_for([] { return menu_windows() == 2; }, 5000)) << "Help did not open";
    png = kel.dir + "/help.png";
    run({"import", "-window", "root", png});
    fs::copy_file(png, kel.dir + "/../narrow-bar-help.png", fs::copy_options::overwrite_existing);
    run({"xdotool", "key", "--delay", "150", "Escape", "Escape", "Escape"});
    EXPECT_TRUE(wait_for([] { return menu_windows() == 0; }, 5000));
    EXPECT_EQ(kel.wait_exit(0), -1) << "kel ended: " << slurp(kel.log);
}
