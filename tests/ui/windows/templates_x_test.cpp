// File ▸ New From Template in kel's window, driven with xdotool: the submenu lists the
// templates of the user's Templates folder, and choosing one opens a new patcher on the
// template's rectangle with its unlocked background, which saving writes to the file. A
// subpatcher typed into it opens with the look of the subpatcher template it names.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using kelapptest::geometry;
using kelapptest::keys_in;
using kelapptest::output_of;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

const char* kTemplate = R"({"patcher": {"rect": [220.0, 160.0, 480.0, 320.0],
 "editing_bgcolor": [0.95, 0.55, 0.15, 1.0], "default_fontsize": 16.0, "subpatcher_template": "Sub"}})";
// The look of the subpatchers made in a patcher from the template above.
const char* kSubTemplate = R"({"patcher": {"rect": [720.0, 520.0, 360.0, 240.0],
 "editing_bgcolor": [0.2, 0.7, 0.3, 1.0]}})";

// The colour of one pixel of a PNG as "r,g,b" (0-255).
std::string pixel(const std::string& png, int x, int y) {
    return output_of("convert '" + png + "' -format '%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) +
                     "}.r)],%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) + "}.g)],%[fx:int(255*p{" +
                     std::to_string(x) + "," + std::to_string(y) + "}.b)]' info: 2>/dev/null");
}
bool orange(const std::string& rgb) {
    int r = 0, g = 0, b = 0;
    return std::sscanf(rgb.c_str(), "%d,%d,%d", &r, &g, &b) == 3 && r > 220 && g > 115 && g < 165 && b < 70;
}
bool green(const std::string& rgb) {
    int r = 0, g = 0, b = 0;
    return std::sscanf(rgb.c_str(), "%d,%d,%d", &r, &g, &b) == 3 && r < 80 && g > 150 && b < 100;
}

} // namespace

TEST(TemplatesX, NewFromTemplateOpensAPatcherWithTheTemplatesLook) {
    KEL_NEEDS_DISPLAY("TemplatesX.NewFromTemplateOpensAPatcherWithTheTemplatesLook");
    kelapptest::WindowedRun kel("templates");
    fs::create_directories(kel.dir + "/xdg-DATA/kel/Templates");
    std::ofstream(kel.dir + "/xdg-DATA/kel/Templates/Dark.kelpat") << kTemplate;
    std::ofstream(kel.dir + "/xdg-DATA/kel/Templates/Sub.kelpat") << kSubTemplate;
    kel.start({std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/examples/hello.kelpat"});
    std::string hello = kel.window("hello");
    ASSERT_FALSE(hello.empty()) << slurp(kel.log);
    std::string wid = kelapptest::open_first_template(kel, hello, kel.dir + "/menu.png");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    fs::copy_file(kel.dir + "/menu.png", kel.dir + "/../templates-menu.png", fs::copy_options::overwrite_existing);
    // The canvas sits on the template's rectangle, painted with its unlocked background.
    std::string shot = kel.dir + "/new.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", shot});
        return orange(pixel(shot, 220 + 240, 160 + 160));
    }, 8000)) << pixel(shot, 460, 320) << " " << slurp(kel.log);
    fs::copy_file(shot, kel.dir + "/../templates-new.png", fs::copy_options::overwrite_existing);
    EXPECT_TRUE(orange(pixel(shot, 225, 165))) << pixel(shot, 225, 165);
    EXPECT_FALSE(orange(pixel(shot, 215, 320))) << "the canvas starts at the template's left edge";

    // A subpatcher typed into it ("p", the offered completion deleted, " sub", a click
    // beside the box) opens on the subpatcher template's rectangle with its background.
    run({"xdotool", "mousemove", "280", "220", "sleep", "0.2", "click", "--repeat", "2", "--delay", "80", "1", "sleep", "0.4"});
    run({"xdotool", "type", "--delay", "60", "p"});
    run({"xdotool", "sleep", "0.3", "key", "Delete", "type", "--delay", "60", " sub"});
    run({"xdotool", "sleep", "0.3", "mousemove", "600", "400", "sleep", "0.2", "click", "1"});
    std::string sub = kel.window("\\[sub\\]");   // the title "[sub]", as a pattern
    ASSERT_FALSE(sub.empty()) << slurp(kel.log);
    std::string subshot = kel.dir + "/sub.png";
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", subshot});
        return green(pixel(subshot, 720 + 187, 520 + 127)) && green(pixel(subshot, 725, 525));   // off the grid's dots
    }, 8000)) << pixel(subshot, 907, 647) << " " << slurp(kel.log);
    fs::copy_file(subshot, kel.dir + "/../templates-sub.png", fs::copy_options::overwrite_existing);
    EXPECT_FALSE(green(pixel(subshot, 715, 640))) << "the canvas starts at the subpatcher template's left edge";

    // Saved, the new patcher's file holds what the template gave it.
    keys_in(wid, "ctrl+s");
    std::string panel = kel.window("Save");
    ASSERT_FALSE(panel.empty()) << slurp(kel.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run({"xdotool", "windowfocus", "--sync", panel, "type", "--delay", "20", "fromdark.kelpat"});
    keys_in(panel, "Return");
    std::string saved = kelapptest::saved_patcher(kel.dir + "/fromdark.kelpat");
    EXPECT_NE(saved.find("\"rect\" : [ 220.0, 160.0, 480.0, 320.0 ]"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"editing_bgcolor\" : [ 0.95, 0.55, 0.15, 1.0 ]"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"default_fontsize\" : 16.0"), std::string::npos) << saved;
    // The subpatcher keeps the look and names the template for its own subpatchers.
    EXPECT_NE(saved.find("\"editing_bgcolor\" : [ 0.2, 0.7, 0.3, 1.0 ]"), std::string::npos) << saved;
    const std::string named = "\"subpatcher_template\" : \"Sub\"";
    EXPECT_NE(saved.find(named), saved.rfind(named)) << "the patcher's and its subpatcher's: " << saved;
}
