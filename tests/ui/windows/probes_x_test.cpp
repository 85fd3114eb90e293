// Event probes in kel's own window, as a person uses them: with "eventprobing" on, the
// mouse resting on the cord from a "loadbang" to a "print" in a locked patcher shows the
// "bang" that went through it in a bubble; with Option held it is posted under the
// loadbang's name as well.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 100, kTop = 80;
// The cord runs straight down from the loadbang's outlet (canvas x 45) to the print.
const char* kPatcher = R"({"patcher":{"rect":[100,80,400,300],"locked":1,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"newobj","text":"loadbang","id":"obj-1","patching_rect":[40,30,70,22]}},
{"box":{"kelclass":"newobj","text":"print","id":"obj-2","patching_rect":[40,200,50,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";

// Pictures to look at go to KEL_TEST_SHOTS when it is set.
void keep(const std::string& png, const char* name) {
    if (const char* dir = std::getenv("KEL_TEST_SHOTS"))
        fs::copy_file(png, fs::path(dir) / name, fs::copy_options::overwrite_existing);
}

void write_prefs(const kelapptest::WindowedRun& kel, const std::string& json) {
    std::string dir = kel.dir + "/xdg-CONFIG/kel";
    fs::create_directories(dir);
    std::ofstream(dir + "/kelpreferences.kelpref") << "{\"preferences\": {" << json << "}}";
}

// Pixels of the area right of the cord's middle that differ from the white canvas.
int marked(const std::string& png, int x, int y) {
    return kelapptest::pixels_where(png, x + 4, y - 30, 80, 60, [](const kelapptest::Rgb& c) {
        return c.r < 200 || c.g < 200 || c.b < 200;
    });
}

} // namespace

TEST(ProbesX, RestingOnACordShowsTheBangThatWentThroughItAndOptionPostsIt) {
    KEL_NEEDS_DISPLAY("ProbesX.RestingOnACordShowsTheBangThatWentThroughItAndOptionPostsIt");
    kelapptest::WindowedRun kel("probes");
    write_prefs(kel, "\"eventprobing\": 1");
    std::string file = kel.dir + "/probe.kelpat", rows = kel.dir + "/rows.txt";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop, "KEL_TEST_CONSOLE_ROWS=" + rows);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    ASSERT_TRUE(wait_for([&] { return !kelapptest::printed_by(rows, "print").empty(); }, 6000)) << slurp(rows);
    const int cy = kTop + 130;
    run({"xdotool", "mousemove", std::to_string(kLeft + 200), std::to_string(cy)});
    std::string before = kel.dir + "/before.png";
    run({"import", "-window", "root", before});
    // The cord's column: the first dark pixel of its row right of the canvas's edge.
    int cx = -1;
    for (int x = kLeft + 20; x < kLeft + 80 && cx < 0; x++)
        if (kelapptest::dark_pixels(before, x, cy, 1, 1) > 0) cx = x + 1;
    ASSERT_GT(cx, 0) << before;
    int plain = marked(before, cx, cy);
    kelapptest::pointer_to(cx, cy);
    std::string shown = kel.dir + "/shown.png";
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", shown});
        return marked(shown, cx, cy) > plain + 60;
    }, 6000)) << "a bubble beside the mouse: " << shown;
    keep(shown, "probe_bang.png");
    EXPECT_EQ(kelapptest::console_rows_with(rows, "bang", "loadbang"), 0) << "nothing posted without Option";

    // Away and back with Option held: the text goes to the console too.
    kelapptest::pointer_to(kLeft + 200, cy);
    run({"xdotool", "keydown", "alt"});
    kelapptest::pointer_to(cx, cy);
    bool posted = wait_for([&] { return kelapptest::console_rows_with(rows, "bang", "loadbang") > 0; }, 6000);
    run({"xdotool", "keyup", "alt"});
    EXPECT_TRUE(posted) << slurp(rows);
}
