// The patcher window's frame and viewport behind the canvas and its bars, in kel's own
// run. While ctrl+F slides the find bar out, the canvas has already given up the bar's
// room, and the strip the bar has not reached yet shows the frame: the canvas's own
// colour, never a white flash over a dark patcher. Locked, a far box brings both scroll
// bars: beside their thumbs the tracks show the locked colour.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using kelapptest::Picture;
using kelapptest::Rgb;
using kelapptest::slurp;

namespace {

constexpr int kLeft = 100, kTop = 80;
// Unlocked, dark green to edit on and dark blue when locked: the frame must follow the
// colour the canvas paints now.
const char* kPatcher = R"({"patcher":{"rect":[100,80,560,360],"locked":0,)"
                       R"("editing_bgcolor":[0.05,0.3,0.1,1.0],"locked_bgcolor":[0.1,0.15,0.4,1.0],"boxes":[)"
                       R"({"box":{"kelclass":"newobj","text":"print dark","id":"obj-1","patching_rect":[40,40,90,22]}},)"
                       R"({"box":{"kelclass":"newobj","text":"print far","id":"obj-2","patching_rect":[1400,1200,90,22]}}],)"
                       R"("lines":[]}})";

bool whiteish(const Rgb& c) { return c.r > 200 && c.g > 200 && c.b > 200; }
bool editingGreen(const Rgb& c) { return kelapptest::near_rgb(c, 13, 77, 26, 30); }
bool lockedBlue(const Rgb& c) { return kelapptest::near_rgb(c, 26, 38, 102, 12); }

// kel on a patcher file of that name and text, as a person opens one; the window's id
// ("" when it did not come) and its place.
std::string open_window(kelapptest::WindowedRun& kel, const std::string& name, const char* text, kelapptest::Geometry& g) {
    const std::string wid = kelapptest::open_patcher_file(kel, kel.dir + "/" + name + ".kelpat", text, kLeft, kTop);
    if (!wid.empty()) g = kelapptest::geometry(wid);
    return wid;
}

} // namespace

TEST(FrameBackgroundX, WhileTheFindBarSlidesOutTheStripItLeavesIsTheCanvasColour) {
    KEL_NEEDS_DISPLAY("FrameBackgroundX.WhileTheFindBarSlidesOutTheStripItLeavesIsTheCanvasColour");
    kelapptest::WindowedRun kel("framebackground");
    kelapptest::Geometry g;
    const std::string wid = open_window(kel, "dark", kPatcher, g);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // Window coordinates of the canvas's top, and a column clear of the bar's buttons and
    // the canvas's box.
    const int top = kTop - g.y, x = kLeft - g.x + 330;
    const std::string first = kel.dir + "/first.png";
    xdisplay::run({"import", "-window", wid, first});
    ASSERT_TRUE(editingGreen(Picture(first).at(x, top + 20))) << "the canvas is not the editing colour: " << first;
    // The key and, at once, pictures of the window as fast as they come, through the slide.
    constexpr int kShots = 60;
    const std::string w = kel.dir + "/slide";
    xdisplay::run({"sh", "-c",
                   "xdotool windowfocus --sync " + wid + " key ctrl+f; for i in $(seq " + std::to_string(kShots) +
                       "); do xwd -id " + wid + " -silent > " + w + "$i.xwd; done"});
    const std::string last = kel.dir + "/last.png";
    ASSERT_TRUE(kelapptest::wait_for([&] {
        xdisplay::run({"import", "-window", wid, last});
        return !editingGreen(Picture(last).at(x, top + 2));
    }, 5000)) << "ctrl+F showed no find bar: " << last;
    kelapptest::keep_shot(last, "framebackground-findbar.png");
    // The bar's height: the rows below the canvas's old top that are not the canvas.
    const Picture done(last);
    int bar = 0;
    while (bar < 60 && !editingGreen(done.at(x, top + bar))) ++bar;
    ASSERT_GT(bar, 10) << last;

    int midway = 0;
    for (int i = 1; i <= kShots; ++i) {
        const std::string xwd = w + std::to_string(i) + ".xwd", png = w + std::to_string(i) + ".png";
        xdisplay::run({"convert", "xwd:" + xwd, png});
        const Picture p(png);
        ASSERT_FALSE(p.rgb.empty()) << png;
        // Rows of the bar's place: the bar so far, then (mid-slide) the frame.
        int barRows = 0, before = midway;
        for (int y = top; y < top + bar; ++y) {
            const Rgb c = p.at(x, y);
            EXPECT_FALSE(whiteish(c)) << "white at row " << y - top << " of the bar's place: " << png;
            if (!editingGreen(c)) ++barRows;
            else if (barRows > 0 && barRows < bar - 1) ++midway;
        }
        if (before == 0 && midway > 0) kelapptest::keep_shot(png, "framebackground-midway.png");
    }
    EXPECT_GT(midway, 0) << "no picture caught the bar mid-slide";

    // Locked, the canvas shows its scroll bars; beside the thumbs their tracks are the
    // locked colour too, not what lies behind the canvas.
    kelapptest::keys_in(wid, "ctrl+e");
    const std::string locked = kel.dir + "/locked.png";
    ASSERT_TRUE(kelapptest::wait_for([&] {
        xdisplay::run({"import", "-window", wid, locked});
        return lockedBlue(Picture(locked).at(x, top + bar + 100));
    }, 5000)) << "ctrl+E did not lock: " << locked;
    kelapptest::keep_shot(locked, "framebackground-locked.png");
    const Picture l(locked);
    const int right = kLeft - g.x + 560, bottom = top + 360;
    for (auto [px, py, where] : {std::tuple{right - 5, top + 250, "right"}, std::tuple{right - 100, bottom - 5, "bottom"}}) {
        const Rgb c = l.at(px, py);
        EXPECT_TRUE(lockedBlue(c)) << "the " << where << " scroll bar's track is " << c.r << "," << c.g << "," << c.b << ": "
                                   << locked;
    }
}

namespace {

// Locked and dark blue, with a far box for the scroll bars; the message box tells the
// patcher a dark red background through "thispatcher".
const char* kRecolour = R"({"patcher":{"rect":[100,80,560,360],"locked_bgcolor":[0.1,0.15,0.4,1.0],"boxes":[)"
                        R"({"box":{"kelclass":"message","text":"bgcolor 0.5 0.1 0.1 1","id":"obj-1","patching_rect":[40,40,150,22]}},)"
                        R"({"box":{"kelclass":"newobj","text":"thispatcher","id":"obj-2","patching_rect":[40,100,90,22]}},)"
                        R"({"box":{"kelclass":"newobj","text":"print far","id":"obj-3","patching_rect":[1400,1200,90,22]}}],)"
                        R"("lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";

bool darkRed(const Rgb& c) { return kelapptest::near_rgb(c, 128, 26, 26, 12); }

} // namespace

TEST(FrameBackgroundX, ANewBackgroundSentToAShownPatcherRepaintsAllOfItsCanvas) {
    KEL_NEEDS_DISPLAY("FrameBackgroundX.ANewBackgroundSentToAShownPatcherRepaintsAllOfItsCanvas");
    kelapptest::WindowedRun kel("recolour");
    kelapptest::Geometry g;
    const std::string wid = open_window(kel, "recolour", kRecolour, g);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    const int left = kLeft - g.x, top = kTop - g.y;
    // Places far from the boxes (which repaint for their own reasons): the canvas's middle
    // and lower right, and the scroll bars' tracks.
    const std::vector<std::tuple<int, int, const char*>> places = {
        {left + 300, top + 200, "the canvas's middle"}, {left + 500, top + 320, "the canvas's lower right"},
        {left + 560 - 5, top + 250, "the right scroll bar's track"}, {left + 460, top + 360 - 5, "the bottom scroll bar's track"}};
    const std::string before = kel.dir + "/before.png";
    xdisplay::run({"import", "-window", wid, before});
    for (auto [x, y, where] : places) EXPECT_TRUE(lockedBlue(Picture(before).at(x, y))) << where << ": " << before;

    xdisplay::run({"xdotool", "mousemove", std::to_string(kLeft + 100), std::to_string(kTop + 51), "sleep", "0.15", "click", "1"});
    xdisplay::run({"xdotool", "mousemove", std::to_string(g.x + g.w + 100), std::to_string(g.y + g.h + 100)});
    const std::string after = kel.dir + "/after.png";
    const bool red = kelapptest::wait_for([&] {
        xdisplay::run({"import", "-window", wid, after});
        const Picture p(after);
        for (auto [x, y, where] : places)
            if (!darkRed(p.at(x, y))) return false;
        return true;
    }, 4000);
    kelapptest::keep_shot(after, "framebackground-recoloured.png");
    const Picture p(after);
    for (auto [x, y, where] : places) {
        const Rgb c = p.at(x, y);
        EXPECT_TRUE(darkRed(c)) << where << " is " << c.r << "," << c.g << "," << c.b << ": " << after;
    }
    EXPECT_TRUE(red);
}
