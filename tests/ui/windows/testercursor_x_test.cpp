// The cursor a box asks for, seen on the X server as a person moving the pointer sees it: in a
// locked patcher two drawing test boxes told "setmouse 18" and "setmouse -2" by a load bang
// show the bottom-right corner cursor and the drawn circle (32 by 32, hot spot in its middle,
// translucent red) while the pointer is over them, and the canvas's own arrow elsewhere.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Last: the X headers' macros would clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 100, kTop = 80;   // the canvas on the screen
// Boxes at canvas (40, 60) and (220, 60), 120 by 120.
const char* kPatcher = R"({"patcher":{"rect":[100,80,420,260],"locked":1,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"newobj","text":"loadbang","id":"lb","patching_rect":[20,10,70,22]}},
{"box":{"kelclass":"message","text":"setmouse 18","id":"m1","patching_rect":[100,10,80,22]}},
{"box":{"kelclass":"message","text":"setmouse -2","id":"m2","patching_rect":[200,10,80,22]}},
{"box":{"kelclass":"jgraphics_tester","id":"a","patching_rect":[40,60,120,120]}},
{"box":{"kelclass":"jgraphics_tester","id":"b","patching_rect":[220,60,120,120]}}],
"lines":[{"patchline":{"source":["lb",0],"destination":["m1",0]}},
{"patchline":{"source":["lb",0],"destination":["m2",0]}},
{"patchline":{"source":["m1",0],"destination":["a",0]}},
{"patchline":{"source":["m2",0],"destination":["b",0]}}]}})";

struct Pointer {
    int w = 0, h = 0, xhot = -1, yhot = -1;
    std::vector<unsigned long> pixels;   // ARGB, premultiplied
    bool operator==(const Pointer& o) const {
        return w == o.w && h == o.h && xhot == o.xhot && yhot == o.yhot && pixels == o.pixels;
    }
};

Pointer pointerNow() {
    Pointer c;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return c;
    if (XFixesCursorImage* img = XFixesGetCursorImage(d)) {
        c.w = img->width, c.h = img->height, c.xhot = img->xhot, c.yhot = img->yhot;
        c.pixels.assign(img->pixels, img->pixels + img->width * img->height);
        XFree(img);
    }
    XCloseDisplay(d);
    return c;
}

void pointerTo(int x, int y) { run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3"}); }

} // namespace

TEST(TesterCursorX, ABoxsCursorShowsOverItAndTheArrowElsewhere) {
    KEL_NEEDS_DISPLAY("TesterCursorX.ABoxsCursorShowsOverItAndTheArrowElsewhere");
    kelapptest::WindowedRun kel("testercursor");
    const std::string file = kel.dir + "/cursors.kelpat";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);

    pointerTo(kLeft + 200, kTop + 220);   // the empty canvas below the boxes
    const Pointer arrow = pointerNow();
    ASSERT_GT(arrow.w, 0);

    // Over the first box: a cursor of its own, not the arrow.
    Pointer corner;
    pointerTo(kLeft + 100, kTop + 120);
    EXPECT_TRUE(wait_for([&] {
        corner = pointerNow();
        return corner.w > 0 && !(corner == arrow);
    }, 5000)) << "the corner cursor over the first box";

    // Over the second: the drawn circle, its hot spot in the middle, translucent red there.
    Pointer circle;
    pointerTo(kLeft + 280, kTop + 120);
    EXPECT_TRUE(wait_for([&] {
        circle = pointerNow();
        return circle.w == 32 && circle.h == 32;
    }, 5000)) << circle.w << "x" << circle.h;
    if (circle.w == 32 && circle.h == 32) {
        EXPECT_EQ(circle.xhot, 16);
        EXPECT_EQ(circle.yhot, 16);
        const unsigned long mid = circle.pixels[16 * 32 + 16];
        const int a = int((mid >> 24) & 0xff), r = int((mid >> 16) & 0xff), g = int((mid >> 8) & 0xff);
        EXPECT_NEAR(a, 128, 8);
        EXPECT_GT(r, 3 * g + 20) << std::hex << mid;
        EXPECT_EQ(circle.pixels[0] >> 24, 0u) << "the corners are clear";
    }
    EXPECT_FALSE(circle == corner);

    // Back on the canvas: the arrow again.
    pointerTo(kLeft + 200, kTop + 220);
    EXPECT_TRUE(wait_for([&] {
        return pointerNow() == arrow;
    }, 5000)) << "the arrow on the empty canvas";
}
