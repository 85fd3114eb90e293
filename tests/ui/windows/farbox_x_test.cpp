// A patcher whose file places a box at 1e308 opens in kel's own window as any other: the
// canvas paints its near box and, unlocked, its grid; a box typed in it works; and the
// saved file holds the far box within the canvas's bounds.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

TEST(FarBoxX, ABoxAt1e308LeavesTheCanvasPaintedAndWorkingAndIsSavedWithinItsBounds) {
    KEL_NEEDS_DISPLAY("FarBoxX.ABoxAt1e308LeavesTheCanvasPaintedAndWorkingAndIsSavedWithinItsBounds");
    kelapptest::WindowedRun kel("far-box");
    std::string file = kel.dir + "/far.kelpat";
    std::ofstream(file) << R"({"patcher":{"toolbarvisible":0,"rect":[100,80,400,260],"boxes":[)"
                        << R"({"box":{"kelclass":"newobj","text":"print near","id":"obj-1","patching_rect":[30,30,80,22]}},)"
                        << R"({"box":{"kelclass":"newobj","text":"print far","id":"obj-2","patching_rect":[1e308,1e308,80,22]}}],)"
                        << R"("lines":[]}})";
    int top = 0;
    // The near box painted, then unlocked: the grid shows on the empty canvas.
    std::string wid = kelapptest::start_unlocked(kel, file, 100, 80, 30, 30, 80, 22, 200, 150, top);
    ASSERT_FALSE(wid.empty()) << "the canvas did not paint or unlock: " << slurp(kel.log);
    std::string png = kel.dir + "/far.png";
    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../far-box.png", fs::copy_options::overwrite_existing);
    // A box typed on the canvas is made and saved beside the two.
    kelapptest::double_click_canvas(wid, top, 0, 60, 120);
    run({"xdotool", "type", "--delay", "60", "+ 1"});
    run({"xdotool", "key", "--delay", "80", "Return"});
    std::string saved = kelapptest::saved_matching(wid, file, "\"text\":\"\\+1\"");
    EXPECT_NE(saved.find("\"text\":\"+1\""), std::string::npos) << saved << slurp(kel.log);
    // The far box at the canvas's edge, a million units out.
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("printfar","patching_rect":\[1e\+06,1e\+06,80\.0,22\.0\])")))
        << saved;
    EXPECT_NE(saved.find("\"patching_rect\":[30.0,30.0,80.0,22.0]"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("e+308"), std::string::npos) << saved;
}
