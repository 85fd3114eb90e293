// Patchers saved at one place and opened together, in kel's own windows: each opens a
// step down and right of the one before instead of hiding it, so a person sees every
// window's bar and title; a file saved elsewhere keeps its own place, and one saved off the
// screen comes onto it with its title strip showing.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>

namespace fs = std::filesystem;
using kelapptest::geometry;
using kelapptest::slurp;
using xdisplay::run;

namespace {
std::string patcher(int left, int top) {
    return "{\"patcher\":{\"rect\":[" + std::to_string(left) + "," + std::to_string(top) +
           ",300,200],\"boxes\":[],\"lines\":[]}}";
}
} // namespace

TEST(CascadeX, FilesSavedAtOnePlaceOpenTogetherStepDownAndRight) {
    KEL_NEEDS_DISPLAY("CascadeX.FilesSavedAtOnePlaceOpenTogetherStepDownAndRight");
    kelapptest::WindowedRun kel("cascade");
    std::vector<std::string> files;
    for (const char* name : {"one", "two", "three"}) {
        files.push_back(kel.dir + "/" + name + ".kelpat");
        std::ofstream(files.back()) << patcher(200, 150);
    }
    files.push_back(kel.dir + "/apart.kelpat");
    std::ofstream(files.back()) << patcher(700, 400);
    // Saved above the screen, and right of it.
    files.push_back(kel.dir + "/above.kelpat");
    std::ofstream(files.back()) << patcher(300, -400);
    files.push_back(kel.dir + "/beyond.kelpat");
    std::ofstream(files.back()) << patcher(5000, 300);
    kel.start(files);
    std::vector<kelapptest::Geometry> g;
    for (const char* name : {"one", "two", "three", "apart", "above", "beyond"}) {
        std::string wid = kel.window(name);
        ASSERT_FALSE(wid.empty()) << name << slurp(kel.log);
        g.push_back(geometry(wid));
    }
    std::string png = kel.dir + "/cascade.png";
    run({"import", "-window", "root", png});
    fs::copy_file(png, kel.dir + "/../cascade.png", fs::copy_options::overwrite_existing);
    // No two windows share a top left; the three of one place lie 25 pixels apart, in order.
    std::set<std::pair<int, int>> places;
    for (const auto& w : g) places.insert({w.x, w.y});
    EXPECT_EQ(places.size(), g.size());
    EXPECT_EQ(g[1].x - g[0].x, 25);
    EXPECT_EQ(g[1].y - g[0].y, 25);
    EXPECT_EQ(g[2].x - g[1].x, 25);
    EXPECT_EQ(g[2].y - g[1].y, 25);
    // The first and the one saved elsewhere where their files say: the canvas at the saved
    // place, the window around it by the same bars and toolbars.
    EXPECT_GT(g[0].x, 150);
    EXPECT_EQ(700 - g[3].x, 200 - g[0].x);
    EXPECT_EQ(400 - g[3].y, 150 - g[0].y);
    // Without a window manager's frame a title strip of 20 is allowed for: the window above
    // the screen comes down until that strip's top meets the screen's top and keeps its x;
    // the one right of the screen ends at the screen's right edge and keeps its y.
    std::string screen = kelapptest::output_of("xdotool getdisplaygeometry");
    const int screenWidth = std::stoi(screen.substr(0, screen.find(' ')));
    EXPECT_EQ(g[4].y, 20);
    EXPECT_EQ(g[4].x - g[0].x, 300 - 200);
    EXPECT_EQ(g[5].x + g[5].w, screenWidth);
    EXPECT_EQ(g[5].y - g[0].y, 300 - 150);
}
