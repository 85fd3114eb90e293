// The old "window" messages of patcher scripting in kel's own window, as a person sends
// them: message boxes clicked in a locked patcher (and one its load bang sends as it opens)
// go through "thispatcher" to the window; "getflags" and "getsize" answer out of its outlet,
// "flags" waits for "exec", "size" with "exec" moves and sizes the window, and a save keeps
// the new rectangle.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 60, kTop = 80;
const char* kPatcher = R"({"patcher":{"rect":[60,80,460,320],"locked":1,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"message","text":"window getflags","id":"obj-1","patching_rect":[40,40,120,22]}},
{"box":{"kelclass":"message","text":"window flags nogrow noclose","id":"obj-2","patching_rect":[40,80,200,22]}},
{"box":{"kelclass":"message","text":"window exec","id":"obj-3","patching_rect":[260,80,100,22]}},
{"box":{"kelclass":"message","text":"window getsize","id":"obj-4","patching_rect":[40,120,120,22]}},
{"box":{"kelclass":"message","text":"window size 150 170 570 450, window exec","id":"obj-5","patching_rect":[40,160,310,22]}},
{"box":{"kelclass":"newobj","text":"thispatcher","id":"obj-6","patching_rect":[40,220,90,22]}},
{"box":{"kelclass":"newobj","text":"print wind","id":"obj-7","patching_rect":[40,260,80,22]}},
{"box":{"kelclass":"newobj","text":"loadbang","id":"obj-8","patching_rect":[200,200,70,22]}},
{"box":{"kelclass":"message","text":"window flags nominimize, window exec","id":"obj-9","patching_rect":[200,240,240,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-6",0]}},
{"patchline":{"source":["obj-2",0],"destination":["obj-6",0]}},
{"patchline":{"source":["obj-3",0],"destination":["obj-6",0]}},
{"patchline":{"source":["obj-4",0],"destination":["obj-6",0]}},
{"patchline":{"source":["obj-5",0],"destination":["obj-6",0]}},
{"patchline":{"source":["obj-6",0],"destination":["obj-7",0]}},
{"patchline":{"source":["obj-8",0],"destination":["obj-9",0]}},
{"patchline":{"source":["obj-9",0],"destination":["obj-6",0]}}]}})";

// A click on a message box whose canvas is at screen point (left, top); the box's left end.
void click_box(int left, int top, int x, int y) {
    run({"xdotool", "mousemove", std::to_string(left + x + 12), std::to_string(top + y + 11), "sleep", "0.2", "click", "1"});
}

// The last row "print wind" wrote once the press made a new one (a click the window took
// before it was ready is clicked again, as a person does); "" when none came.
std::string answer(const std::string& rows, const std::function<void()>& press) {
    size_t seen = kelapptest::printed_by(rows, "wind").size();
    std::vector<std::string> got;
    wait_for([&] {
        press();
        return wait_for([&] { return (got = kelapptest::printed_by(rows, "wind")).size() > seen; }, 2000);
    }, 8000);
    return got.size() > seen ? got.back() : std::string();
}

} // namespace

TEST(WindowMessagesX, ThispatchersWindowMessagesReachTheWindowAndItsAnswersComeBack) {
    KEL_NEEDS_DISPLAY("WindowMessagesX.ThispatchersWindowMessagesReachTheWindowAndItsAnswersComeBack");
    kelapptest::WindowedRun kel("windowmessages");
    std::string file = kel.dir + "/wind.kelpat", rows = kel.dir + "/rows.txt";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop, "KEL_TEST_CONSOLE_ROWS=" + rows);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);

    // The patcher's load bang sent "flags nominimize" and "exec" as it opened.
    EXPECT_EQ(answer(rows, [] { click_box(kLeft, kTop, 40, 40); }), "window flags grow close zoom nofloat nominimize")
        << slurp(rows);
    // The flags wait for "exec": asked before it, the window is as it was.
    click_box(kLeft, kTop, 40, 80);
    EXPECT_EQ(answer(rows, [] { click_box(kLeft, kTop, 40, 40); }), "window flags grow close zoom nofloat nominimize")
        << slurp(rows);
    click_box(kLeft, kTop, 260, 80);
    EXPECT_EQ(answer(rows, [] { click_box(kLeft, kTop, 40, 40); }), "window flags nogrow noclose zoom nofloat nominimize")
        << slurp(rows);
    // The new style made a new native window.
    wid = kel.window("wind.*", 6000);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);

    // "getsize": the canvas's rectangle on the screen, as left, top, right, bottom.
    EXPECT_EQ(answer(rows, [] { click_box(kLeft, kTop, 40, 120); }), "window size 60 80 520 400") << slurp(rows);

    // "size" then "exec": the window moves and takes the new size at once.
    click_box(kLeft, kTop, 40, 160);
    kelapptest::Geometry g{};
    EXPECT_TRUE(wait_for([&] {
        g = kelapptest::geometry(wid);
        return g.w == 420 && g.x == 150;
    }, 6000)) << g.x << " " << g.y << " " << g.w << " " << g.h;
    const int top = g.y + g.h - 280;   // the canvas's top, under any title bar
    EXPECT_GE(top, 150);
    std::string png = kel.dir + "/moved.png";
    run({"import", "-window", "root", png});
    kelapptest::keep_shot(png, "windowmessages_moved.png");
    EXPECT_GT(kelapptest::dark_pixels(png, 150 + 40, top + 120, 100, 22), 0) << "the boxes moved with the canvas: " << png;
    EXPECT_EQ(answer(rows, [&] { click_box(150, top, 40, 120); }), "window size 150 170 570 450") << slurp(rows);

    // Saved, the file keeps the new rectangle.
    std::string saved = kelapptest::saved_matching(wid, file, R"("rect":\[150(\.0)?,170(\.0)?,420(\.0)?,280(\.0)?\])");
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("rect"\s*:\s*\[\s*150(\.0)?\s*,\s*170(\.0)?\s*,\s*420(\.0)?\s*,\s*280(\.0)?\s*\])")))
        << saved;
    EXPECT_FALSE(kelapptest::console_holds(rows, "bad arguments")) << slurp(rows);
}
