// The parameter banks window in kel's window, used as a person would: a patcher put into
// the stand-in partner device opens "Parameter Banks in banks" from a message box, listing
// bank 1 with the mapped parameters in places 1 and 2; the bank's name typed into its cell
// and a parameter chosen in place 4's menu are what ctrl+S saves with the patcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// The patcher's canvas at screen (100, 430), below where the banks window opens (its
// canvas at 50, 100). The message box at canvas (20, 20).
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"locked":1,"rect":[100,430,640,260],"boxes":[
{"box":{"kelclass":"message","text":"partnerdevice, showbanks","id":"obj-9","patching_rect":[20,20,160,22]}},
{"box":{"kelclass":"kelparamtest","id":"obj-1","patching_rect":[260,40,20,80],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"left","parameter_mmax":1.0,"parameter_mapping_index":1}}}},
{"box":{"kelclass":"kelparamtest","id":"obj-3","patching_rect":[300,40,20,80],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"right","parameter_mmax":1.0,"parameter_mapping_index":2}}}}],
"lines":[{"patchline":{"source":["obj-9",0],"destination":["obj-1",0]}}]}})";
constexpr int kLeft = 100, kTop = 430;

int text_pixels(const std::string& png, int x, int y, int w, int h) {
    return kelapptest::pixels_where(png, x, y, w, h, [](const kelapptest::Rgb& c) { return c.r > 170 && c.g > 170; });
}

} // namespace

TEST(BanksWindowX, NamesABankAndPicksAPlaceThenSavesThem) {
    KEL_NEEDS_DISPLAY("BanksWindowX.NamesABankAndPicksAPlaceThenSavesThem");
    kelapptest::WindowedRun kel("bankswin");
    std::string file = kel.dir + "/banks.kelpat", png = kel.dir + "/banks.png";
    std::ofstream(file) << kPatcher;
    kel.start({file});
    std::string wid = kel.window("banks");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);

    std::string bw;
    ASSERT_TRUE(wait_for([&] {
        if (kel.find("Parameter Banks in banks").empty())
            run({"xdotool", "mousemove", std::to_string(kLeft + 60), std::to_string(kTop + 31), "sleep", "0.3", "click", "1"});
        return !(bw = kel.window("Parameter Banks in banks", 3000)).empty();
    }, 20000)) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(bw);
    // The first row's middle 54 below the window's top; the name column from 0, the
    // places' columns 100 wide each after it.
    const int row1 = g.y + 54, nameX = g.x + 30, place1 = g.x + 110, place4X = g.x + 450;
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return text_pixels(png, g.x + 4, row1 - 7, 60, 14) > 8 && text_pixels(png, place1, row1 - 7, 40, 14) > 8;
    }, 8000)) << png;
    fs::copy_file(png, kel.dir + "/../bankswindow-rows.png", fs::copy_options::overwrite_existing);

    // The name typed into the bank's name cell (a double click edits it).
    run({"xdotool", "mousemove", std::to_string(nameX), std::to_string(row1), "sleep", "0.3", "click", "--repeat", "2",
         "--delay", "80", "1", "sleep", "0.5", "key", "ctrl+a", "type", "--delay", "60", "lead"});
    run({"xdotool", "key", "Return", "sleep", "0.6"});
    // Place 4: "right", the menu's third item after "--" and "left".
    run({"xdotool", "mousemove", std::to_string(place4X), std::to_string(row1), "sleep", "0.3", "click", "1", "sleep",
         "0.6", "key", "--delay", "150", "Down", "Down", "Down", "Return", "sleep", "0.6"});
    run({"import", "-window", "root", png});
    fs::copy_file(png, kel.dir + "/../bankswindow-edited.png", fs::copy_options::overwrite_existing);
    std::string saved = kelapptest::saved_matching(
        wid, file, "\"parameterbanks\":\\{\"0\":\\{\"index\":0,\"name\":\"lead\",\"parameters\":\\[\"left\",\"right\",\"-\",\"right\"");
    EXPECT_NE(saved.find("\"name\":\"lead\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"parameters\":[\"left\",\"right\",\"-\",\"right\""), std::string::npos) << saved;
}
