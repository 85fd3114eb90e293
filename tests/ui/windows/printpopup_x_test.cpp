// A print box's pop-up in kel's own run, as a person meets it: in a locked patcher a click
// on a message box wired to "print said @popup 1" shows the message in a bubble beside the
// print box; the bubble goes by itself after its time, and the next click shows it again.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <string>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 60, kTop = 80;
// The message at canvas (40, 40); the print box at (40, 140), 130 wide, so its bubble
// stands right of canvas x 170, around its middle height 151.
const char* kPatcher = R"({"patcher":{"rect":[60,80,500,360],"locked":1,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"message","text":"hello there","id":"obj-1","numinlets":2,"numoutlets":1,"patching_rect":[40,40,90,22]}},
{"box":{"kelclass":"newobj","text":"print said @popup 1","id":"obj-2","patching_rect":[40,140,130,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";

} // namespace

TEST(PrintPopupX, AClickedMessageShowsInABubbleBesideThePrintBoxUntilItGoes) {
    KEL_NEEDS_DISPLAY("PrintPopupX.AClickedMessageShowsInABubbleBesideThePrintBoxUntilItGoes");
    kelapptest::WindowedRun kel("printpopup");
    std::string file = kel.dir + "/popup.kelpat";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    std::string shot = kel.dir + "/bubble.png";
    // The bubble's pale yellow body right of the print box, and the dark letters on it.
    const int x = kLeft + 172, y = kTop + 125, w = 200, h = 52;
    auto pale = [&] {
        return kelapptest::pixels_where(shot, x, y, w, h, [](const kelapptest::Rgb& c) { return kelapptest::near_rgb(c, 255, 255, 224, 6); });
    };
    auto letters = [&] { return kelapptest::dark_pixels(shot, x, y, w, h); };
    auto message = [&] {
        run({"xdotool", "mousemove", std::to_string(kLeft + 80), std::to_string(kTop + 51), "sleep", "0.2", "click", "1"});
    };
    for (int round = 0; round < 2; ++round) {
        message();
        bool shown = wait_for([&] {
            run({"import", "-window", "root", shot});
            return pale() > 300 && letters() > 20;
        }, 5000);
        kelapptest::keep_shot(shot, round ? "printpopup-again.png" : "printpopup-shown.png");
        ASSERT_TRUE(shown) << "no bubble beside the print box (round " << round << "): " << shot << "\n" << slurp(kel.log);
        // It goes by itself once its time is up.
        EXPECT_TRUE(wait_for([&] {
            run({"import", "-window", "root", shot});
            return pale() == 0;
        }, 6000)) << "the bubble stayed: " << shot;
    }
}
