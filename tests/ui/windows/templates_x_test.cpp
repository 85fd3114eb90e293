// File ▸ New From Template in kel's window, driven with xdotool: the submenu lists the
// templates of the user's Templates folder, and choosing one opens a new patcher on the
// template's rectangle with its unlocked background, which saving writes to the file.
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
 "editing_bgcolor": [0.95, 0.55, 0.15, 1.0], "default_fontsize": 16.0}})";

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

} // namespace

TEST(TemplatesX, NewFromTemplateOpensAPatcherWithTheTemplatesLook) {
    KEL_NEEDS_DISPLAY("TemplatesX.NewFromTemplateOpensAPatcherWithTheTemplatesLook");
    kelapptest::WindowedRun kel("templates");
    fs::create_directories(kel.dir + "/xdg-DATA/kel/Templates");
    std::ofstream(kel.dir + "/xdg-DATA/kel/Templates/Dark.kelpat") << kTemplate;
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
}
