// Key mapping as a person does it, in kel's own window driven with xdotool: the Key Mapping
// shortcut frames the canvas in the key source's colour and leaves the parameter box clear,
// a click on the box outlines it, the key "a" maps it in one undo step (undone and redone
// with the Edit shortcuts), Escape ends mapping mode, "a" then drives the box into [print],
// ctrl+S saves "parameter_map", and the patcher opened again is still driven by "a".
// Screenshots go to the build tree.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

using kelapptest::keys_in;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 100, kTop = 80;   // where the canvas starts on the screen

// A parameter box (40, 40, 20 by 80) into a print; nothing mapped yet.
const char* kPatcher = R"({"patcher":{"rect":[100,80,400,300],"locked":1,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"kelparamtest","id":"obj-1","patching_rect":[40,40,20,80],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"osc","parameter_mmax":1.0}}}},
{"box":{"kelclass":"newobj","text":"print mapped","id":"obj-2","patching_rect":[40,160,130,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";

std::string num(int v) { return std::to_string(v); }
void click(int x, int y) { xdisplay::xdo({"mousemove", num(x), num(y), "sleep", "0.25", "click", "1", "sleep", "0.3"}); }
// A pixel of a source's colour, not the grey and white of the patcher.
bool coloured(const kelapptest::Rgb& c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > 50; }

// A copy of the screenshot in the build tree, for looking at.
void keep(const std::string& png, const std::string& name) {
    std::error_code e;
    std::filesystem::copy_file(png, std::string(KEL_TEST_BINARY_DIR_VALUE) + "/tests/" + name + ".png",
                               std::filesystem::copy_options::overwrite_existing, e);
}

// How many prints the mapped box has posted.
long prints(const std::string& rows) { return (long)kelapptest::printed_by(rows, "mapped").size(); }

// ctrl+S until the file holds (or, with present false, lacks) the text.
bool saved_with(const std::string& wid, const std::string& file, const std::string& text, bool present = true) {
    return wait_for([&] {
        keys_in(wid, "ctrl+s");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return (slurp(file).find(text) != std::string::npos) == present;
    }, 8000);
}

} // namespace

TEST(MappingX, AKeyMapsTheClickedBoxInOneStepAndDrivesItAfterSavingAndReopening) {
    KEL_NEEDS_DISPLAY("MappingX.AKeyMapsTheClickedBoxInOneStepAndDrivesItAfterSavingAndReopening");
    std::string rows, file, png;
    {
        kelapptest::WindowedRun kel("mappingx");
        rows = kel.dir + "/rows.txt";
        file = kel.dir + "/mapped.kelpat";
        png = kel.dir + "/mapping.png";
        std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop, "KEL_TEST_CONSOLE_ROWS=" + rows);
        ASSERT_FALSE(wid.empty()) << slurp(kel.log);

        // Key mapping: the canvas gets a coloured frame; the parameter box is not veiled.
        run({"import", "-window", "root", png});
        kelapptest::Rgb boxBefore = kelapptest::mean_rgb(png, kLeft + 44, kTop + 60, 12, 40);
        keys_in(wid, "ctrl+shift+k");
        ASSERT_TRUE(wait_for([&] {
            run({"import", "-window", "root", png});
            return kelapptest::pixels_where(png, kLeft + 1, kTop + 100, 3, 100, coloured) > 200;
        }, 8000)) << "no frame of mapping mode " << png;
        keep(png, "mapping_x_mode");
        kelapptest::Rgb box = kelapptest::mean_rgb(png, kLeft + 44, kTop + 60, 12, 40);
        EXPECT_LT(box.r + box.g + box.b, boxBefore.r + boxBefore.g + boxBefore.b + 60) << "the parameter box is veiled";

        // A click on the box makes it the learning box: a frame just outside it.
        click(kLeft + 50, kTop + 80);
        ASSERT_TRUE(wait_for([&] {
            run({"import", "-window", "root", png});
            return kelapptest::pixels_where(png, kLeft + 38, kTop + 60, 2, 40, coloured) > 30;
        }, 8000)) << "the clicked box has no learning frame " << png;
        keep(png, "mapping_x_learning");

        // "a" maps it: one undo step, undone and redone.
        keys_in(wid, "a");
        ASSERT_TRUE(saved_with(wid, file, "parameter_map")) << slurp(file);
        EXPECT_NE(slurp(file).find("97.char.key"), std::string::npos) << slurp(file);
        keys_in(wid, "ctrl+z");
        EXPECT_TRUE(saved_with(wid, file, "97.char.key", false)) << "undo keeps the mapping " << slurp(file);
        keys_in(wid, "ctrl+shift+z");
        EXPECT_TRUE(saved_with(wid, file, "97.char.key")) << "redo does not bring it back " << slurp(file);

        // Escape ends mapping mode (the frame goes); "a" then drives the box into the print.
        keys_in(wid, "Escape");
        ASSERT_TRUE(wait_for([&] {
            run({"import", "-window", "root", png});
            return kelapptest::pixels_where(png, kLeft + 1, kTop + 100, 3, 100, coloured) == 0;
        }, 8000)) << png;
        long before = prints(rows);
        keys_in(wid, "a");
        ASSERT_TRUE(wait_for([&] { return prints(rows) > before; }, 8000)) << slurp(rows);
        EXPECT_TRUE(saved_with(wid, file, "97.char.key"));
    }
    // Opened again: the saved mapping still drives the box.
    kelapptest::WindowedRun again("mappingx_again");
    std::string rows2 = again.dir + "/rows.txt";
    std::string copy = again.dir + "/mapped.kelpat";
    std::string text = slurp(file);
    ASSERT_NE(text.find("parameter_map"), std::string::npos);
    std::string wid = kelapptest::open_patcher_file(again, copy, text.c_str(), kLeft, kTop, "KEL_TEST_CONSOLE_ROWS=" + rows2);
    ASSERT_FALSE(wid.empty()) << slurp(again.log);
    keys_in(wid, "a");
    EXPECT_TRUE(wait_for([&] { return prints(rows2) > 0; }, 8000)) << slurp(rows2);
}
