// The canvas's clues as a person meets them, with the clue window open from the start:
// resting on the inspector button at an unlocked box's left edge names the button in the
// window and moving off clears it; dragging the box reports the move there (the layout
// bubbles are off), the release clears it, and ctrl+S saves the box where it went.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// Beside the clue window's first place (200, 200, 140 wide).
constexpr int kLeft = 420, kTop = 60;
const char* kPatcher = R"({"patcher":{"rect":[420,60,400,250],"locked":0,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"newobj","text":"print","id":"obj-1","numinlets":1,"numoutlets":0,"patching_rect":[40,40,80,22]}}],"lines":[]}})";

void mouse_to(int x, int y) { run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3"}); }

// kel on the unlocked patcher, the clue window open from the start and the layout bubbles
// off; false when either window does not come.
bool open_with_clue(kelapptest::WindowedRun& kel, const std::string& file, std::string& wid, std::string& clue) {
    std::string prefs = kel.dir + "/xdg-CONFIG/kel";
    std::filesystem::create_directories(prefs);
    std::ofstream(prefs + "/kelpreferences.kelpref")
        << "{\"preferences\": {\"kelatstartup\": 0, \"cluewindow_startup\": 1, \"layoutbubbles\": 0}}";
    wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop);
    clue = wid.empty() ? "" : kel.window("Clue", 8000);
    return !clue.empty();
}

// The dark pixels of the clue window's text (below its menu bar) in a screenshot saved as png.
int clue_ink(const std::string& clue, const std::string& png) {
    run({"import", "-window", clue, png});
    return kelapptest::dark_pixels(png, 4, 28, 130, 60);
}

} // namespace

TEST(ClueCanvasX, TheInspectorButtonAndADraggedBoxWriteTheirCluesAndLeavingClearsThem) {
    KEL_NEEDS_DISPLAY("ClueCanvasX.TheInspectorButtonAndADraggedBoxWriteTheirCluesAndLeavingClearsThem");
    kelapptest::WindowedRun kel("cluecanvasx");
    std::string file = kel.dir + "/cluecanvas.kelpat";
    std::string wid, clue;
    ASSERT_TRUE(open_with_clue(kel, file, wid, clue)) << slurp(kel.log);
    auto ink = [&](const std::string& png) { return clue_ink(clue, png); };
    mouse_to(kLeft + 250, kTop + 180);
    std::string empty = kel.dir + "/empty.png";
    int blank = ink(empty);

    // The box's left strip brings the button half outside the box; resting on it names it.
    mouse_to(kLeft + 42, kTop + 51);
    mouse_to(kLeft + 35, kTop + 51);
    std::string named = kel.dir + "/inspector.png";
    EXPECT_TRUE(wait_for([&] { return ink(named) > blank + 80; }, 5000)) << "no clue for the button: " << named;
    mouse_to(kLeft + 250, kTop + 180);
    std::string cleared = kel.dir + "/cleared.png";
    EXPECT_TRUE(wait_for([&] { return ink(cleared) <= blank + 10; }, 5000)) << "moving off keeps the clue: " << cleared;

    // A drag of the box reports the move until the release.
    mouse_to(kLeft + 80, kTop + 51);
    run({"xdotool", "mousedown", "1", "sleep", "0.2"});
    for (int k = 1; k <= 8; ++k) mouse_to(kLeft + 80 + 5 * k, kTop + 51 + 5 * k);
    std::string moving = kel.dir + "/move.png";
    EXPECT_TRUE(wait_for([&] { return ink(moving) > blank + 80; }, 5000)) << "no move report: " << moving;
    run({"xdotool", "mouseup", "1", "sleep", "0.3"});
    // Kept beside the run's folder (and in KEL_TEST_SHOTS), for a person to look at.
    for (const char* kept : {"inspector.png", "move.png"})
        kelapptest::keep_shot(kel.dir + "/" + kept, std::string("cluecanvas-") + kept);
    std::string released = kel.dir + "/released.png";
    EXPECT_TRUE(wait_for([&] { return ink(released) <= blank + 10; }, 5000)) << "the report stays: " << released;
    std::string saved = kelapptest::saved_matching(wid, file, "\"patching_rect\":\\[(?!40\\.?0*,40)");
    EXPECT_EQ(saved.find("\"patching_rect\":[40.0,40.0"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"patching_rect\":["), std::string::npos) << saved;
}

// Resting on the resize handle of a selected box shows the handle's clue (its headline and
// text, not the names it is looked up by); moving off clears it.
TEST(ClueCanvasX, AResizeHandleShowsItsClueAndMovingOffClearsIt) {
    KEL_NEEDS_DISPLAY("ClueCanvasX.AResizeHandleShowsItsClueAndMovingOffClearsIt");
    kelapptest::WindowedRun kel("cluegrowx");
    std::string file = kel.dir + "/cluegrow.kelpat";
    std::string wid, clue;
    ASSERT_TRUE(open_with_clue(kel, file, wid, clue)) << slurp(kel.log);
    auto ink = [&](const std::string& png) { return clue_ink(clue, png); };
    mouse_to(kLeft + 250, kTop + 180);
    int blank = ink(kel.dir + "/empty.png");
    // A click selects the box; its lower right corner (120, 62) holds the handle.
    mouse_to(kLeft + 80, kTop + 51);
    run({"xdotool", "click", "1", "sleep", "0.3"});
    mouse_to(kLeft + 250, kTop + 180);
    std::string named = kel.dir + "/growbox.png";
    bool shown = false;
    for (int step = 0; step < 6 && !shown; ++step) {
        mouse_to(kLeft + 110 + 2 * step, kTop + 54 + step);
        mouse_to(kLeft + 118, kTop + 60);
        shown = wait_for([&] { return ink(named) > blank + 80; }, 1500);
    }
    EXPECT_TRUE(shown) << "no clue for the resize handle: " << named;
    run({"import", "-window", "root", kel.dir + "/growbox-root.png"});
    for (const char* kept : {"growbox.png", "growbox-root.png"})
        kelapptest::keep_shot(kel.dir + "/" + kept, std::string("cluecanvas-") + kept);
    mouse_to(kLeft + 250, kTop + 180);
    std::string cleared = kel.dir + "/cleared.png";
    EXPECT_TRUE(wait_for([&] { return ink(cleared) <= blank + 10; }, 5000)) << "moving off keeps the clue: " << cleared;
}
