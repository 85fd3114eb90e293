// Two canvas preferences tried in kel's own window as a person would, with xdotool: with
// "Edit Box Text on Click" on, one click on an object box of an unlocked patcher lets a
// person retype it (off, the click only selects it), and the saved file shows which; with
// "Help In Locked Patchers" on, a right click on a locked box still asks its object for a
// context menu, but with Option held the object hears the press itself.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using kelapptest::dark_pixels;
using kelapptest::geometry;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// The window's canvas starts at screen point (100, 80): the patcher's "rect", no toolbars.
constexpr int kLeft = 100, kTop = 80;

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Preferences as the Preferences window would have left them in the user's folder.
void write_prefs(const kelapptest::WindowedRun& kel, const std::string& json) {
    std::string dir = kel.dir + "/xdg-CONFIG/kel";
    fs::create_directories(dir);
    std::ofstream(dir + "/kelpreferences.kelpref") << "{\"preferences\": {" << json << "}}";
}

std::string one_box_patcher(const char* text, bool locked) {
    return std::string("{\"patcher\":{\"toolbarvisible\":0,\"rect\":[100,80,400,300],\"locked\":") + (locked ? "1" : "0") +
           ",\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"" + text +
           "\",\"id\":\"obj-1\",\"patching_rect\":[40,40,160,22]}}],\"lines\":[]}}";
}

// kel on the file, its window painted with the box in it; the window id ("" when it does not come).
std::string start_on(kelapptest::WindowedRun& kel, const std::string& file, const std::string& env = "") {
    kel.start({file}, env);
    std::string wid = kel.window(fs::path(file).stem().string());
    if (wid.empty()) return wid;
    kelapptest::Geometry g = geometry(wid);
    int top = kTop - g.y, left = kLeft - g.x;
    std::string png = kel.dir + "/start.png";
    wait_for([&] {
        run({"import", "-window", wid, png});
        return dark_pixels(png, left + 40, top + 40, 120, 22) > 20;
    }, 8000);
    pause_ms(300);
    return wid;
}

void click_at(int x, int y, const char* button = "1") {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", button});
}

long count(const std::string& text, const std::string& pattern) {
    std::regex re(pattern);
    return std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator());
}

} // namespace

TEST(CanvasPrefsX, OneClickOnABoxRetypesItOnlyWithEditBoxTextOnClick) {
    KEL_NEEDS_DISPLAY("CanvasPrefsX.OneClickOnABoxRetypesItOnlyWithEditBoxTextOnClick");
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "Edit Box Text on Click on" : "off");
        kelapptest::WindowedRun kel(on ? "clickedit-on" : "clickedit-off");
        write_prefs(kel, std::string("\"autoboxedit_patching\": 0, \"selecttextonclick_patching\": ") + (on ? "1" : "0"));
        std::string file = kel.dir + "/clickedit.kelpat";
        std::ofstream(file) << one_box_patcher("print", false);
        std::string wid = start_on(kel, file);
        ASSERT_FALSE(wid.empty()) << slurp(kel.log);
        kelapptest::Geometry g = geometry(wid);
        int top = kTop - g.y, left = kLeft - g.x;
        std::string png = kel.dir + "/clickedit.png";
        // Editing once the grid shows in an empty corner: the file opens unlocked.
        ASSERT_TRUE(wait_for([&] {
            run({"import", "-window", wid, png});
            return kelapptest::showsGrid(png, left + 320, top + 230, 60, 50);
        }, 8000)) << png;
        click_at(kLeft + 60, kTop + 51);
        pause_ms(600);
        run({"xdotool", "type", "--delay", "80", "+ 5"});
        pause_ms(300);
        run({"import", "-window", wid, png});
        fs::copy_file(png, kel.dir + "/../clickedit-" + std::string(on ? "on" : "off") + ".png",
                      fs::copy_options::overwrite_existing);
        // A click on the empty canvas ends the typing, then ctrl+S saves.
        click_at(kLeft + 300, kTop + 220);
        pause_ms(300);
        kelapptest::keys_in(wid, "ctrl+s");
        std::string saved;
        wait_for([&] {
            saved = slurp(file);
            return saved.find("\"fileversion\"") != std::string::npos;
        }, 5000);
        ASSERT_NE(saved.find("\"boxes\""), std::string::npos) << saved << slurp(kel.log);
        if (on) {
            EXPECT_TRUE(std::regex_search(saved, std::regex(R"("text"\s*:\s*"\+ 5")"))) << saved;
            EXPECT_TRUE(std::regex_search(saved, std::regex(R"("numinlets"\s*:\s*2\s*,)"))) << saved;
        } else {
            EXPECT_TRUE(std::regex_search(saved, std::regex(R"("text"\s*:\s*"print")"))) << saved;
        }
        EXPECT_EQ(count(saved, R"("kelclass")"), 1) << saved;
    }
}

TEST(CanvasPrefsX, OptionRightClickOnALockedBoxReachesItsObjectWithHelpInLockedPatchers) {
    KEL_NEEDS_DISPLAY("CanvasPrefsX.OptionRightClickOnALockedBoxReachesItsObjectWithHelpInLockedPatchers");
    kelapptest::WindowedRun kel("helpinlocked");
    write_prefs(kel, "\"helpinlockedpatchers\": 1");
    std::string file = kel.dir + "/helpinlocked.kelpat", rows = kel.dir + "/rows.txt";
    std::ofstream(file) << one_box_patcher("kelapptest mouse", true);
    std::string wid = start_on(kel, file, "KEL_TEST_CONSOLE_ROWS=" + rows);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    auto posted = [&](const char* what) { return count(slurp(rows), std::string("\\t") + what + "(\\t|\\n|$)"); };
    // A right click shows the box's context menu with the object's item; the press is the
    // menu's, and Escape closes it with nothing chosen.
    click_at(kLeft + 60, kTop + 51, "3");
    EXPECT_TRUE(wait_for([&] { return posted("boxcontextmenu") == 1; }, 5000)) << slurp(rows) << slurp(kel.log);
    pause_ms(400);
    run({"xdotool", "key", "Escape"});
    pause_ms(400);
    EXPECT_EQ(posted("mousedown"), 0) << slurp(rows);
    EXPECT_EQ(count(slurp(rows), "contextchosen"), 0) << slurp(rows);
    // With Option the question is skipped: the object hears the press.
    run({"xdotool", "mousemove", std::to_string(kLeft + 70), std::to_string(kTop + 51), "sleep", "0.2", "keydown", "alt",
         "click", "3", "keyup", "alt"});
    EXPECT_TRUE(wait_for([&] { return posted("mousedown") == 1; }, 5000)) << slurp(rows) << slurp(kel.log);
    EXPECT_EQ(posted("boxcontextmenu"), 1) << slurp(rows);
    std::string png = kel.dir + "/helpinlocked.png";
    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../helpinlocked.png", fs::copy_options::overwrite_existing);
    kelapptest::Geometry g = geometry(wid);
    EXPECT_GT(dark_pixels(png, kLeft - g.x + 40, kTop - g.y + 40, 120, 22), 20) << "the box is still there, " << png;
    // Nothing was edited: saving writes the box as it was.
    kelapptest::keys_in(wid, "ctrl+s");
    std::string saved;
    wait_for([&] {
        saved = slurp(file);
        return saved.find("\"fileversion\"") != std::string::npos;
    }, 5000);
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("text"\s*:\s*"kelapptest mouse")"))) << saved;
}
