// The Arrange menu in kel's own window, driven with xdotool as a person would: three
// boxes caught in a rubber band, Arrange ▸ Align ▸ Left from the menu bar, ctrl+S saves
// them on one left edge; ctrl+Z puts them back and the next save says so. The
// screenshots of the aligned and the undone canvas are kept in the build tree.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using kelapptest::dark_pixels;
using kelapptest::geometry;
using kelapptest::keys_in;
using kelapptest::output_of;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// Three boxes down a slope; no toolbars, so the canvas starts at the window's (100, 100).
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,100,500,360],"boxes":[
{"box":{"kelclass":"newobj","text":"+ 1","id":"obj-1","patching_rect":[60,60,50,22]}},
{"box":{"kelclass":"newobj","text":"* 2","id":"obj-2","patching_rect":[140,120,50,22]}},
{"box":{"kelclass":"newobj","text":"- 3","id":"obj-3","patching_rect":[220,180,50,22]}}],"lines":[]}})";

constexpr int kLeft = 100, kTop = 100;

// The saved boxes' patching rectangles, in the file's order.
std::vector<std::string> saved_rects(const std::string& text) {
    std::vector<std::string> out;
    const std::regex r(R"("patching_rect"\s*:\s*\[([^\]]*)\])");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), r); it != std::sregex_iterator(); ++it)
        out.push_back(std::regex_replace((*it)[1].str(), std::regex(R"(\s+)"), ""));
    return out;
}

// Waits until the file was written again (its text differs from before) and answers it.
std::string resaved(const std::string& path, const std::string& before) {
    std::string now;
    wait_for([&] {
        now = slurp(path);
        return now != before && now.find("\"boxes\"") != std::string::npos;
    }, 8000);
    return now;
}

} // namespace

TEST(ArrangeX, ThreeBoxesAlignLeftFromTheMenuAndUndoPutsThemBack) {
    KEL_NEEDS_DISPLAY("ArrangeX.ThreeBoxesAlignLeftFromTheMenuAndUndoPutsThemBack");
    kelapptest::WindowedRun kel("arrange");
    std::string file = kel.dir + "/three.kelpat";
    std::ofstream(file) << kPatcher;
    kel.start({file});
    std::string wid = kel.window("three");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = geometry(wid);
    ASSERT_EQ(g.x, kLeft);
    const int bar = kTop - g.y;   // the menu bar's height
    ASSERT_GT(bar, 10);
    std::string png = kel.dir + "/canvas.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return dark_pixels(png, 220, bar + 180, 50, 22) > 20;
    }, 8000)) << slurp(kel.log);

    // Into editing mode: the canvas shows its grid.
    for (int tries = 0; tries < 2; tries++) {
        run({"import", "-window", wid, png});
        if (kelapptest::showsGrid(png, 300, bar + 240, 150, 80)) break;
        keys_in(wid, "ctrl+e");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    run({"import", "-window", wid, png});
    ASSERT_TRUE(kelapptest::showsGrid(png, 300, bar + 240, 150, 80)) << png;

    // A rubber band around the three boxes.
    run({"xdotool", "mousemove", std::to_string(kLeft + 30), std::to_string(kTop + 30), "sleep", "0.2", "mousedown", "1",
         "sleep", "0.2", "mousemove", std::to_string(kLeft + 150), std::to_string(kTop + 120), "sleep", "0.1", "mousemove",
         std::to_string(kLeft + 300), std::to_string(kTop + 230), "sleep", "0.2", "mouseup", "1", "sleep", "0.3"});

    // Arrange is the menu bar's fourth title; in its menu Align is second, Left first in Align's.
    int ax = kelapptest::bar_title_x(wid, 3, bar);
    ASSERT_GT(ax, 0);
    run({"xdotool", "mousemove", std::to_string(ax), std::to_string(g.y + bar / 2), "sleep", "0.2", "click", "1", "sleep",
         "0.6", "key", "--delay", "200", "Down", "Down", "Right", "sleep", "0.4"});
    std::string menu = kel.dir + "/menu.png";
    run({"import", "-window", "root", menu});
    fs::copy_file(menu, kel.dir + "/../arrange-menu.png", fs::copy_options::overwrite_existing);
    run({"xdotool", "key", "Return", "sleep", "0.5"});

    keys_in(wid, "ctrl+s");
    std::string original = kPatcher;
    std::string aligned = resaved(file, original);
    std::vector<std::string> rects = saved_rects(aligned);
    ASSERT_EQ(rects.size(), 3u) << aligned;
    EXPECT_EQ(rects[0], "60.0,60.0,50.0,22.0");
    EXPECT_EQ(rects[1], "60.0,120.0,50.0,22.0");
    EXPECT_EQ(rects[2], "60.0,180.0,50.0,22.0");
    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../arrange-aligned.png", fs::copy_options::overwrite_existing);
    EXPECT_GT(dark_pixels(png, 60, bar + 180, 50, 22), 20) << "the third box drawn on the left edge";
    EXPECT_LT(dark_pixels(png, 225, bar + 185, 40, 12), 5) << "and no longer where it was";

    // ctrl+Z: the three are back where they were, on the canvas and in the next save.
    keys_in(wid, "ctrl+z");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../arrange-undone.png", fs::copy_options::overwrite_existing);
    EXPECT_GT(dark_pixels(png, 220, bar + 180, 50, 22), 20) << png;
    keys_in(wid, "ctrl+s");
    std::string undone = resaved(file, aligned);
    rects = saved_rects(undone);
    ASSERT_EQ(rects.size(), 3u) << undone;
    EXPECT_EQ(rects[1], "140.0,120.0,50.0,22.0");
    EXPECT_EQ(rects[2], "220.0,180.0,50.0,22.0");
}
