// A locked patcher's cords deleted by the mouse, in kel's own window driven with xdotool as
// a person would: the patcher turns its "lockededit" on as it loads ("lockededit 1" packed
// at loadbang and sent to thispatcher); the mouse resting on a cord then shows the round
// red deleter under it, and a click on the deleter takes the cord away. ctrl+S writes what
// is left.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"
#include "tests/patcher/patcher_env.h"

#include "kernel/kel_attr.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using kelapptest::dark_pixels;
using kelapptest::geometry;
using kelapptest::output_of;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// "t b" over a "print" by a slanting cord; to the right what turns the attribute on. The
// canvas starts at screen point (100, 80).
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,500,360],"boxes":[
{"box":{"kelclass":"newobj","text":"t b","id":"obj-1","patching_rect":[40,40,60,22]}},
{"box":{"kelclass":"newobj","text":"print","id":"obj-2","patching_rect":[200,220,60,22]}},
{"box":{"kelclass":"newobj","text":"loadbang","id":"obj-5","patching_rect":[300,20,90,22]}},
{"box":{"kelclass":"newobj","text":"pack lockededit 1","id":"obj-3","patching_rect":[300,70,110,22]}},
{"box":{"kelclass":"newobj","text":"thispatcher","id":"obj-4","patching_rect":[300,120,90,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
{"patchline":{"source":["obj-5",0],"destination":["obj-3",0]}},
{"patchline":{"source":["obj-3",0],"destination":["obj-4",0]}}]}})";

constexpr int kLeft = 100, kTop = 80;

std::string at(int v) { return std::to_string(v); }
void move_to(int x, int y) { run({"xdotool", "mousemove", at(kLeft + x), at(kTop + y), "sleep", "0.3"}); }

// Pixels of the screenshot's rectangle near the deleter's red.
int red_pixels(const std::string& png, int x, int y, int w, int h) {
    return std::atoi(output_of("convert '" + png + "' -crop " + at(w) + "x" + at(h) + "+" + at(x) + "+" + at(y) +
                               " +repage -fuzz 15% -fill black +opaque '#FF2020' -fill white -opaque '#FF2020'"
                               " -colorspace Gray -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null")
                         .c_str());
}

// The column of the darkest pixel of the screenshot's row between x0 and x1.
int darkest_x(const std::string& png, int y, int x0, int x1) {
    std::istringstream in(output_of("convert '" + png + "' -crop " + at(x1 - x0) + "x1+" + at(x0) + "+" + at(y) +
                                    " +repage -colorspace Gray -compress none pgm:- 2>/dev/null"));
    std::string magic;
    int w = 0, h = 0, max = 0, best = -1, darkest = 1 << 30;
    in >> magic >> w >> h >> max;
    for (int x = 0, v = 0; x < w && in >> v; x++)
        if (v < darkest) darkest = v, best = x0 + x;
    return best;
}

// Whether the patcher class has the attribute this run needs.
bool patchers_have_lockededit() {
    kptest::init();
    t_class* c = class_findbyname(gensym("nobox"), gensym("jpatcher"));
    return c && class_attr_get(c, gensym("lockededit"));
}

const char* kFirstCord = R"("source":\["obj-1",0\])";
const char* kSecondCord = R"("source":\["obj-3",0\])";

} // namespace

TEST(LockedEditX, WithLockedEditOnAClickOnTheDeleterOverACordTakesTheCordAway) {
    if (!patchers_have_lockededit()) GTEST_SKIP() << "the patcher has no \"lockededit\" attribute yet";
    KEL_NEEDS_DISPLAY("LockedEditX.WithLockedEditOnAClickOnTheDeleterOverACordTakesTheCordAway");
    kelapptest::WindowedRun kel("lockededit");
    std::string file = kel.dir + "/lockededit.kelpat";
    std::ofstream(file) << kPatcher;
    kel.start({file});
    std::string wid = kel.window("lockededit");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = geometry(wid);
    ASSERT_EQ(g.x, kLeft);
    int top = kTop - g.y;
    std::string png = kel.dir + "/shot.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return dark_pixels(png, 40, top + 40, 60, 22) > 10;
    }, 8000)) << png;

    // Where the cord crosses the row 141 units down.
    const int cy = 141;
    int cx = darkest_x(png, top + cy, 50, 200);
    ASSERT_GT(cx, 50) << png;
    auto hovered = [&](const char* name) {
        move_to(150, 300);
        move_to(cx, cy);
        run({"import", "-window", wid, png});
        fs::copy_file(png, kel.dir + "/../" + name, fs::copy_options::overwrite_existing);
        return red_pixels(png, cx - 12, top + cy - 12, 24, 24);
    };
    int red = 0;
    wait_for([&] { return (red = hovered("lockededit-on.png")) > 60; }, 6000);
    EXPECT_GT(red, 60) << "the deleter under the mouse\n" << png;
    EXPECT_LT(red_pixels(png, 150, top + 260, 200, 60), 5) << "one deleter, where the mouse is\n" << png;

    run({"xdotool", "click", "1", "sleep", "0.5"});
    std::string saved = kelapptest::saved_matching(wid, file, std::string("^((?!") + kFirstCord + ").)*$");
    EXPECT_FALSE(std::regex_search(saved, std::regex(kFirstCord))) << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(kSecondCord))) << "the other cords stay\n" << saved;
    move_to(150, 300);
    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../lockededit-deleted.png", fs::copy_options::overwrite_existing);
    EXPECT_LT(dark_pixels(png, cx - 10, top + cy - 10, 20, 20), 3) << "the cord is gone from the canvas\n" << png;
}
