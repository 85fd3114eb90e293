// A box deleted by its patcher while a person drags it, in kel's own window driven with
// xdotool: the "d" key pressed during the drag reaches the patcher's key object, which has
// the box deleted by scripting. The person lets go and presses ctrl+Z; kel carries on, the
// next drag of another box is its own undo step, and ctrl+S writes the patcher without the
// deleted box and with every other box where it belongs.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

using kelapptest::dark_pixels;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;
using xdisplay::xdo;

namespace {

// "key" through "select 100" (the d key) bangs the message that has "thispatcher" delete the
// box named "victim". The canvas starts at screen point (100, 80).
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,520,340],"boxes":[
{"box":{"kelclass":"newobj","text":"key","id":"obj-1","patching_rect":[20,20,50,22]}},
{"box":{"kelclass":"newobj","text":"select 100","id":"obj-2","patching_rect":[20,60,80,22]}},
{"box":{"kelclass":"message","text":"script delete victim","id":"obj-3","patching_rect":[20,100,130,22]}},
{"box":{"kelclass":"newobj","text":"thispatcher","id":"obj-4","patching_rect":[20,140,90,22]}},
{"box":{"kelclass":"newobj","text":"print victim","id":"obj-5","varname":"victim","patching_rect":[250,60,90,22]}},
{"box":{"kelclass":"newobj","text":"print stays","id":"obj-6","patching_rect":[250,200,90,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
{"patchline":{"source":["obj-2",0],"destination":["obj-3",0]}},
{"patchline":{"source":["obj-3",0],"destination":["obj-4",0]}}]}})";

constexpr int kLeft = 100, kTop = 80;

std::string at(int v) { return std::to_string(v); }
// The pointer moved from canvas point (x0, y0) by (dx, dy) in steps, the button held.
void drag_steps(int x0, int y0, int dx, int dy, int steps) {
    for (int k = 1; k <= steps; k++)
        xdo({"mousemove", at(kLeft + x0 + dx * k / steps), at(kTop + y0 + dy * k / steps), "sleep", "0.04"});
}
// The file's text without blanks.
std::string compact(const std::string& file) {
    std::string s;
    for (char c : slurp(file))
        if (c != ' ' && c != '\n' && c != '\t') s += c;
    return s;
}

} // namespace

TEST(FreedMidDragX, ABoxDeletedWhileDraggedEndsTheDragAndTheFileIsRightAfterUndo) {
    KEL_NEEDS_DISPLAY("FreedMidDragX.ABoxDeletedWhileDraggedEndsTheDragAndTheFileIsRightAfterUndo");
    kelapptest::WindowedRun kel("freed-mid-drag");
    const std::string file = kel.dir + "/freed.kelpat";
    std::ofstream(file) << kPatcher;
    int top = 0;
    const std::string wid = kelapptest::start_unlocked(kel, file, kLeft, kTop, 250, 60, 90, 22, 380, 120, top);
    ASSERT_FALSE(wid.empty()) << "the canvas did not paint or unlock: " << slurp(kel.log);
    const std::string png = kel.dir + "/freed.png";
    ASSERT_GT(dark_pixels((run({"import", "-window", wid, png}), png), 250, top + 60, 90, 22), 10) << "the box is not shown";

    // Pressed on the box and dragged; "d" while the button is held; dragged on and let go.
    xdo({"mousemove", at(kLeft + 295), at(kTop + 71), "sleep", "0.3", "mousedown", "1"});
    drag_steps(295, 71, 60, 20, 6);
    xdo({"sleep", "0.2", "key", "d"});
    const bool gone = wait_for([&] {
        run({"import", "-window", wid, png});
        return dark_pixels(png, 330, top + 70, 120, 40) == 0;
    }, 6000);
    drag_steps(355, 91, 30, 10, 3);
    xdo({"sleep", "0.2", "mouseup", "1", "sleep", "0.3"});
    run({"import", "-window", wid, png});
    kelapptest::keep_shot(png, "freed-mid-drag-released.png");
    ASSERT_TRUE(gone) << "the patcher did not delete the dragged box: " << slurp(kel.log);
    EXPECT_EQ(dark_pixels(png, 240, top + 50, 200, 100), 0) << "the deleted box is still drawn";
    EXPECT_GT(dark_pixels(png, 250, top + 200, 90, 22), 10) << "the other box went too";

    kelapptest::keys_in(wid, "ctrl+z");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(kel.wait_exit(0), -1) << "kel ended: " << slurp(kel.log);
    ASSERT_FALSE(kel.window("freed", 3000).empty()) << "the window went";

    // The next drag is its own: 40 to the right, written so by ctrl+S.
    xdo({"mousemove", at(kLeft + 295), at(kTop + 211), "sleep", "0.3", "mousedown", "1"});
    drag_steps(295, 211, 40, 0, 8);
    xdo({"sleep", "0.2", "mouseup", "1", "sleep", "0.3"});
    std::string saved;
    wait_for([&] {
        kelapptest::keys_in(wid, "ctrl+s");
        std::this_thread::sleep_for(std::chrono::milliseconds(550));
        saved = compact(file);
        return saved.find("printvictim") == std::string::npos && saved.find("[290.0,200.0,90.0,22.0]") != std::string::npos;
    }, 10000);
    run({"import", "-window", wid, png});
    kelapptest::keep_shot(png, "freed-mid-drag-saved.png");
    EXPECT_EQ(saved.find("printvictim"), std::string::npos) << "the deleted box was saved: " << saved;
    EXPECT_NE(saved.find(R"("text":"printstays")"), std::string::npos) << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("id":"obj-6"[^}]*"patching_rect":\[290(\.0)?,200(\.0)?,90(\.0)?,22(\.0)?\])")) ||
                std::regex_search(saved, std::regex(R"("patching_rect":\[290(\.0)?,200(\.0)?,90(\.0)?,22(\.0)?\][^}]*"id":"obj-6")")))
        << "the other box is not where it was dragged: " << saved;
    for (const char* id : {"obj-1", "obj-2", "obj-3", "obj-4"})
        EXPECT_NE(saved.find(std::string("\"id\":\"") + id + "\""), std::string::npos) << id << " is missing: " << saved;
    EXPECT_NE(saved.find(R"("patching_rect":[20.0,20.0,50.0,22.0])"), std::string::npos) << "the key box moved: " << saved;
    // Undo: the drag of the other box first, back where it was; kel still runs.
    kelapptest::keys_in(wid, "ctrl+z");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(kel.wait_exit(0), -1) << "kel ended: " << slurp(kel.log);
    wait_for([&] {
        kelapptest::keys_in(wid, "ctrl+s");
        std::this_thread::sleep_for(std::chrono::milliseconds(550));
        saved = compact(file);
        return saved.find("[250.0,200.0,90.0,22.0]") != std::string::npos;
    }, 10000);
    EXPECT_NE(saved.find("[250.0,200.0,90.0,22.0]"), std::string::npos) << "ctrl+Z did not undo the other box's drag: " << saved;
    EXPECT_EQ(saved.find("printvictim"), std::string::npos) << saved;
}
