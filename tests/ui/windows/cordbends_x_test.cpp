// Bend points and pushing space in kel's own window, driven with xdotool as a person would:
// the inner segment of a cord laid with bend points dragged down (one undo step), and
// Edit ▸ Push Space after a click on the canvas, whose marker pushes the boxes below and to
// the right of it, their cord's bend points along. ctrl+S writes what the mouse did.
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

// "t b b" to "print" by a cord that runs down, across at y 210 and down again; "loadbang"
// lies above and to the left of everything. The canvas starts at screen point (100, 80).
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,500,360],"boxes":[
{"box":{"kelclass":"newobj","text":"loadbang","id":"obj-1","patching_rect":[40,40,80,22]}},
{"box":{"kelclass":"newobj","text":"t b b","id":"obj-2","patching_rect":[200,160,60,22]}},
{"box":{"kelclass":"newobj","text":"print","id":"obj-3","patching_rect":[300,240,60,22]}}],
"lines":[{"patchline":{"source":["obj-2",0],"destination":["obj-3",0],"midpoints":[209.5,210.0,309.5,210.0]}}]}})";

constexpr int kLeft = 100, kTop = 80;

void keys(const std::string& wid, const std::string& key) {
    kelapptest::keys_in(wid, key);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
}
// A press at canvas point (x0, y0), moved in eight steps to (x1, y1), released there.
void drag_on_canvas(int x0, int y0, int x1, int y1) {
    run({"xdotool", "mousemove", std::to_string(kLeft + x0), std::to_string(kTop + y0), "sleep", "0.2", "mousedown", "1"});
    for (int k = 1; k <= 8; k++)
        run({"xdotool", "mousemove", std::to_string(kLeft + x0 + (x1 - x0) * k / 8),
             std::to_string(kTop + y0 + (y1 - y0) * k / 8), "sleep", "0.03"});
    run({"xdotool", "sleep", "0.2", "mouseup", "1", "sleep", "0.3"});
}
void click_screen(int x, int y) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", "1", "sleep", "0.4"});
}

std::string saved_with(const std::string& wid, const std::string& file, const std::string& pattern) {
    return kelapptest::saved_matching(wid, file, pattern);
}

// kel on the patcher, painted, then unlocked with ctrl+E; the window's id and the menu
// bar's height through top.
std::string start_unlocked(kelapptest::WindowedRun& kel, const std::string& file, int& top) {
    std::ofstream(file) << kPatcher;
    return kelapptest::start_unlocked(kel, file, kLeft, kTop, 200, 160, 60, 22, 420, 60, top);
}

} // namespace

TEST(CordBendsX, DraggingAnInnerSegmentMovesItsBendPointsInOneUndoStep) {
    KEL_NEEDS_DISPLAY("CordBendsX.DraggingAnInnerSegmentMovesItsBendPointsInOneUndoStep");
    kelapptest::WindowedRun kel("cord-bends");
    std::string file = kel.dir + "/bends.kelpat";
    int top = 0;
    std::string wid = start_unlocked(kel, file, top);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // The level segment between the two bend points, pressed in its middle and pulled 40 down:
    // a level segment moves up and down only, so the sideways wobble is dropped.
    drag_on_canvas(259, 210, 265, 250);
    std::string saved = saved_with(wid, file, R"("midpoints":\[209\.5,250\.0,309\.5,250\.0\])");
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("midpoints":\[209\.5,250\.0,309\.5,250\.0\])"))) << saved;
    std::string png = kel.dir + "/bent.png";
    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../cord-bends-dragged.png", fs::copy_options::overwrite_existing);
    // The cord is drawn across at its new height, not at its old one.
    EXPECT_GT(dark_pixels(png, 240, top + 248, 40, 5), 20) << png;
    EXPECT_LT(dark_pixels(png, 240, top + 208, 40, 5), 5) << png;

    // One ctrl+Z puts both bend points back.
    keys(wid, "ctrl+z");
    saved = saved_with(wid, file, R"("midpoints":\[209\.5,210\.0,309\.5,210\.0\])");
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("midpoints":\[209\.5,210\.0,309\.5,210\.0\])"))) << saved;
}

TEST(CordBendsX, PushSpaceMovesTheBoxesBelowAndToTheRightOfTheClick) {
    KEL_NEEDS_DISPLAY("CordBendsX.PushSpaceMovesTheBoxesBelowAndToTheRightOfTheClick");
    kelapptest::WindowedRun kel("push-space");
    std::string file = kel.dir + "/push.kelpat";
    int top = 0;
    std::string wid = start_unlocked(kel, file, top);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = geometry(wid);
    // A click on the empty canvas at (150, 140) marks where to push from; then Edit ▸ Push Space.
    click_screen(kLeft + 150, kTop + 140);
    int edit = kelapptest::bar_title_x(wid, 2, top);   // the bar's third title
    ASSERT_GT(edit, 0);
    click_screen(edit, g.y + top / 2);
    std::string png = kel.dir + "/menu.png";
    run({"import", "-window", "root", png});
    fs::copy_file(png, kel.dir + "/../push-space-menu.png", fs::copy_options::overwrite_existing);
    // The item below Duplicate and the two scaling items, 245 pixels below the window's top,
    // in the menu that opens under Edit.
    click_screen(edit + 33, g.y + 245);
    // The marker square stands at the click, the two boxes beyond it selected.
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return dark_pixels(png, 148, top + 138, 24, 24) > 20;
    }, 5000)) << png;
    fs::copy_file(png, kel.dir + "/../push-space-marker.png", fs::copy_options::overwrite_existing);
    // The marker dragged 64 right and 40 down pushes them by as much.
    drag_on_canvas(160, 150, 224, 190);
    std::string saved = saved_with(wid, file, R"("patching_rect":\[264\.0,200\.0,60\.0,22\.0\])");
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("patching_rect":\[264\.0,200\.0,60\.0,22\.0\])"))) << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("patching_rect":\[364\.0,280\.0,60\.0,22\.0\])"))) << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("patching_rect":\[40\.0,40\.0,80\.0,22\.0\])")))
        << "the box above and to the left stays\n" << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("midpoints":\[273\.5,250\.0,373\.5,250\.0\])")))
        << "the cord between pushed boxes keeps its shape\n" << saved;
    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../push-space-pushed.png", fs::copy_options::overwrite_existing);
    EXPECT_GT(dark_pixels(png, 264, top + 200, 60, 22), 20) << png;
    EXPECT_LT(dark_pixels(png, 240, top + 162, 18, 18), 5) << "nothing left at the old place\n" << png;
}
