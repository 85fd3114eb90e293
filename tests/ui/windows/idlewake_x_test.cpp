// An idle Kel sleeps, yet answers a person at once: a window uncovered after it went idle
// is drawn again promptly, and a tip still comes when the mouse rests on a box after the
// pointer had been still long enough for the tip window to stop polling, whether the
// pointer enters a box or only moves within one.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <thread>

using kelapptest::dark_pixels;
using kelapptest::keep_shot;
using kelapptest::pixels_where;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {
constexpr int kLeft = 100, kTop = 80;
// A locked patcher of these boxes in its window at (kLeft, kTop), drawn; its window's id.
std::string open_locked(kelapptest::WindowedRun& kel, const std::string& name, const std::string& boxes) {
    std::string text = R"({"patcher":{"toolbarvisible":0,"locked":1,"rect":[100,80,500,360],"boxes":[)" + boxes +
                       R"(],"lines":[]}})";
    return kelapptest::open_patcher_file(kel, kel.dir + "/" + name + ".kelpat", text.c_str(), kLeft, kTop);
}
// The pointer comes to rest at the canvas point, as a hand's last small move does.
void hover(int x, int y) {
    kelapptest::pointer_to(kLeft + x, kTop + y);
    kelapptest::pointer_to(kLeft + x + 5, kTop + y);
}
void rest(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
bool red(const kelapptest::Rgb& c) { return c.r > 200 && c.g < 60 && c.b < 60; }

// A plain red window of another client laid over a part of the screen, and taken away.
class Cover {
public:
    Cover() : d(XOpenDisplay(nullptr)) {}
    ~Cover() {
        if (d) XCloseDisplay(d);
    }
    bool lay(int x, int y, int w, int h) {
        if (!d) return false;
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = 0xff0000;
        win = XCreateWindow(d, DefaultRootWindow(d), x, y, (unsigned)w, (unsigned)h, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        XMapRaised(d, win);
        XSync(d, False);
        return true;
    }
    void lift() {
        XDestroyWindow(d, win);
        XSync(d, False);
    }

private:
    Display* d;
    Window win = 0;
};
} // namespace

TEST(IdleWakeX, AWindowUncoveredAtIdleIsDrawnAgainPromptly) {
    KEL_NEEDS_DISPLAY("IdleWakeX.AWindowUncoveredAtIdleIsDrawnAgainPromptly");
    kelapptest::WindowedRun kel("idlewake");
    std::string wid = open_locked(kel, "covered", R"(
{"box":{"kelclass":"newobj","text":"print","id":"obj-1","patching_rect":[40,40,60,22]}},
{"box":{"kelclass":"newobj","text":"+ 1","id":"obj-2","patching_rect":[200,200,60,22]}})");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    std::string png = kel.dir + "/shot.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return dark_pixels(png, kLeft + 200, kTop + 200, 60, 22) > 10;
    }, 8000)) << png;
    // Long past the moment a window's frame clock stops.
    rest(1500);
    Cover cover;
    ASSERT_TRUE(cover.lay(kLeft - 20, kTop - 20, 400, 320));
    run({"import", "-window", "root", png});
    ASSERT_GT(pixels_where(png, kLeft + 180, kTop + 180, 100, 60, red), 5000) << "the cover is on screen\n" << png;
    rest(1500);
    cover.lift();
    rest(100);
    run({"import", "-window", "root", png});
    keep_shot(png, "idlewake-uncovered");
    EXPECT_LT(pixels_where(png, kLeft, kTop, 380, 300, red), 50) << "the uncovered part is not drawn again\n" << png;
    EXPECT_GT(dark_pixels(png, kLeft + 40, kTop + 40, 60, 22), 10) << "the first box is gone\n" << png;
    EXPECT_GT(dark_pixels(png, kLeft + 200, kTop + 200, 60, 22), 10) << "the second box is gone\n" << png;
}

TEST(IdleWakeX, ATipStillComesAfterThePointerRestedLongWithoutOne) {
    KEL_NEEDS_DISPLAY("IdleWakeX.ATipStillComesAfterThePointerRestedLongWithoutOne");
    kelapptest::WindowedRun kel("idlewake");
    std::string wid = open_locked(kel, "hinted", R"(
{"box":{"kelclass":"newobj","text":"print","id":"obj-1","hint":"Prints what it gets","patching_rect":[40,40,60,22]}},
{"box":{"kelclass":"newobj","text":"print","id":"obj-2","hint":"Prints this too","patching_rect":[200,160,100,22]}})");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    run({"xdotool", "windowfocus", "--sync", wid});
    // Under each box's bottom edge (canvas y 62 and 182) a line of tip text, or nothing.
    std::string png = kel.dir + "/shot.png";
    auto tipUnder = [&](int x, int bottom) {
        run({"import", "-window", "root", png});
        return dark_pixels(png, kLeft + x - 30, kTop + bottom + 6, 120, 12) > 200;
    };
    ASSERT_FALSE(tipUnder(40, 62));
    // The pointer comes to the empty canvas and stays still there well past a tip's delay.
    hover(300, 60);
    rest(2500);
    // Then it rests on the first box: its tip shows, though nothing polled while it was still.
    hover(60, 51);
    ASSERT_TRUE(wait_for([&] { return tipUnder(40, 62); }, 5000)) << png;
    keep_shot(png, "idlewake-first-tip");
    // The tip stays while the pointer stays; long after, a move to the second box changes it.
    rest(2500);
    EXPECT_TRUE(tipUnder(40, 62)) << "the tip went while the pointer stayed\n" << png;
    hover(220, 171);
    ASSERT_TRUE(wait_for([&] { return tipUnder(200, 182) && !tipUnder(40, 62); }, 5000)) << png;
    keep_shot(png, "idlewake-second-tip");
    // Long after that tip showed, a click dismisses it.
    rest(2500);
    run({"xdotool", "click", "1"});
    ASSERT_TRUE(wait_for([&] { return !tipUnder(200, 182); }, 3000)) << "a click left the tip\n" << png;
    // Still again, then a move within the same box: no new box to enter, yet the tip comes back.
    rest(2500);
    hover(260, 171);
    EXPECT_TRUE(wait_for([&] { return tipUnder(200, 182); }, 5000)) << "a move in the box brought no tip\n" << png;
}
