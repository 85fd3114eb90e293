// Cords in kel's own window, driven with xdotool as a person would: the inlet handle of a
// selected cord dragged onto another box's inlet re-attaches the cord (the cord drawn anew
// from its outlet follows the mouse meanwhile) and ctrl+Z puts it back; let go over nothing
// the cord stays away as one step; a drag from an inlet up to an outlet makes a cord. ctrl+S
// writes what the mouse did.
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

// "t b" over a "print" by a straight cord, and a second "print" to the right. The canvas
// starts at screen point (100, 80).
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,500,360],"boxes":[
{"box":{"kelclass":"newobj","text":"t b","id":"obj-1","patching_rect":[40,40,60,22]}},
{"box":{"kelclass":"newobj","text":"print","id":"obj-2","patching_rect":[40,200,60,22]}},
{"box":{"kelclass":"newobj","text":"print","id":"obj-3","patching_rect":[260,200,60,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";

constexpr int kLeft = 100, kTop = 80;

void keys(const std::string& wid, const std::string& key) {
    kelapptest::keys_in(wid, key);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
}
std::string at(int v) { return std::to_string(v); }
void move_to(int x, int y) { run({"xdotool", "mousemove", at(kLeft + x), at(kTop + y), "sleep", "0.2"}); }
void click(int x, int y) { run({"xdotool", "mousemove", at(kLeft + x), at(kTop + y), "sleep", "0.2", "click", "1", "sleep", "0.3"}); }
// From canvas point (x0, y0), pressed, in ten steps to (x1, y1).
void press_and_drag(int x0, int y0, int x1, int y1) {
    run({"xdotool", "mousemove", at(kLeft + x0), at(kTop + y0), "sleep", "0.3", "mousedown", "1"});
    for (int k = 1; k <= 10; k++)
        run({"xdotool", "mousemove", at(kLeft + x0 + (x1 - x0) * k / 10), at(kTop + y0 + (y1 - y0) * k / 10), "sleep", "0.03"});
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
}
void let_go() { run({"xdotool", "sleep", "0.1", "mouseup", "1", "sleep", "0.5"}); }

std::string saved_with(const std::string& wid, const std::string& file, const std::string& pattern) {
    return kelapptest::saved_matching(wid, file, pattern);
}

const char* kToFirst = R"("destination":\["obj-2",0\])";
const char* kToSecond = R"("destination":\["obj-3",0\])";

std::string start_unlocked(kelapptest::WindowedRun& kel, const std::string& file, int& top) {
    std::ofstream(file) << kPatcher;
    return kelapptest::start_unlocked(kel, file, kLeft, kTop, 40, 200, 60, 22, 420, 60, top);
}

} // namespace

TEST(ConnectingX, TheInletHandleReattachesTheCordAndCtrlZPutsItBack) {
    KEL_NEEDS_DISPLAY("ConnectingX.TheInletHandleReattachesTheCordAndCtrlZPutsItBack");
    kelapptest::WindowedRun kel("reattach");
    std::string file = kel.dir + "/reattach.kelpat";
    int top = 0;
    std::string wid = start_unlocked(kel, file, top);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // A click on the cord selects it; its red handle sits 6.6 units above the inlet.
    click(49, 120);
    move_to(49, 193);
    // Dragged to the second print's inlet: the cord drawn anew from "t b" follows the mouse.
    press_and_drag(49, 193, 269, 201);
    std::string png = kel.dir + "/dragging.png";
    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../reattach-dragging.png", fs::copy_options::overwrite_existing);
    EXPECT_LT(dark_pixels(png, 46, top + 150, 8, 30), 4) << "the old cord is away while the end moves\n" << png;
    EXPECT_GT(dark_pixels(png, 150, top + 110, 60, 60), 10) << "the new cord runs across to the mouse\n" << png;
    let_go();
    std::string saved = saved_with(wid, file, kToSecond);
    EXPECT_TRUE(std::regex_search(saved, std::regex(kToSecond))) << saved;
    EXPECT_FALSE(std::regex_search(saved, std::regex(kToFirst))) << saved;
    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../reattach-done.png", fs::copy_options::overwrite_existing);
    keys(wid, "ctrl+z");
    saved = saved_with(wid, file, kToFirst);
    EXPECT_TRUE(std::regex_search(saved, std::regex(kToFirst))) << saved;
    EXPECT_FALSE(std::regex_search(saved, std::regex(kToSecond))) << saved;

    // Let go over empty canvas, the cord stays away; one ctrl+Z brings it back.
    click(49, 120);
    move_to(49, 193);
    press_and_drag(49, 193, 200, 320);
    let_go();
    saved = saved_with(wid, file, R"("lines":\[\])");
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("lines":\[\])"))) << saved;
    keys(wid, "ctrl+z");
    saved = saved_with(wid, file, kToFirst);
    EXPECT_TRUE(std::regex_search(saved, std::regex(kToFirst))) << saved;
}

TEST(ConnectingX, ADragFromAnInletUpToAnOutletMakesACord) {
    KEL_NEEDS_DISPLAY("ConnectingX.ADragFromAnInletUpToAnOutletMakesACord");
    kelapptest::WindowedRun kel("from-inlet");
    std::string file = kel.dir + "/frominlet.kelpat";
    int top = 0;
    std::string wid = start_unlocked(kel, file, top);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // From the second print's inlet tab up to the outlet of "t b".
    press_and_drag(269, 201, 49, 61);
    std::string png = kel.dir + "/frominlet.png";
    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../from-inlet-dragging.png", fs::copy_options::overwrite_existing);
    let_go();
    std::string saved = saved_with(wid, file, kToSecond);
    EXPECT_TRUE(std::regex_search(saved, std::regex(kToSecond))) << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(kToFirst))) << "the first cord stays\n" << saved;
}
