// The three classic buttons in kel's window, used as a person would with xdotool in a
// locked patcher file: a captionkey switch that sends on release, a led, and a clickzone
// lying over a second led named "g" that it hands a held click on to. Each is cabled to a
// print; the console rows are read back and the screenshots checked.
#include "kernel/kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// The canvas starts at screen point (100, 80).
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,480,320],"appversion":{"modernui":1},"boxes":[
{"box":{"kelclass":"captionkey","id":"obj-1","patching_rect":[40,40,120,24],"mode":1,"outputmode":1,"usebgoncolor":1,
 "bgcolor":[0.85,0.85,0.85,1.0],"bgoncolor":[0.1,0.7,0.2,1.0],"textcolor":[0.1,0.1,0.1,1.0],"textoncolor":[1.0,1.0,1.0,1.0]}},
{"box":{"kelclass":"led","id":"obj-2","patching_rect":[220,40,24,24],"oncolor":[1.0,0.0,0.0,1.0],"bgcolor":[0.9,0.9,0.9,1.0]}},
{"box":{"kelclass":"led","id":"obj-3","varname":"g","patching_rect":[40,120,80,60],"thickness":60,
 "oncolor":[1.0,0.0,0.0,1.0],"bgcolor":[0.9,0.9,0.9,1.0],"useoffcolor":1,"offcolor":[0.2,0.2,0.2,1.0]}},
{"box":{"kelclass":"clickzone","id":"obj-4","patching_rect":[40,120,80,60],"handoff":"g","handoffdelay":250}},
{"box":{"kelclass":"newobj","text":"print ck","id":"obj-5","patching_rect":[40,230,60,22]}},
{"box":{"kelclass":"newobj","text":"print idle","id":"obj-6","patching_rect":[120,230,60,22]}},
{"box":{"kelclass":"newobj","text":"print led","id":"obj-7","patching_rect":[220,230,60,22]}},
{"box":{"kelclass":"newobj","text":"print g","id":"obj-8","patching_rect":[300,230,60,22]}},
{"box":{"kelclass":"newobj","text":"print cz","id":"obj-9","patching_rect":[300,270,60,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-5",0]}},
{"patchline":{"source":["obj-1",1],"destination":["obj-5",0]}},
{"patchline":{"source":["obj-1",2],"destination":["obj-6",0]}},
{"patchline":{"source":["obj-2",0],"destination":["obj-7",0]}},
{"patchline":{"source":["obj-3",0],"destination":["obj-8",0]}},
{"patchline":{"source":["obj-4",0],"destination":["obj-9",0]}},
{"patchline":{"source":["obj-4",1],"destination":["obj-9",0]}},
{"patchline":{"source":["obj-4",2],"destination":["obj-9",0]}},
{"patchline":{"source":["obj-4",3],"destination":["obj-9",0]}}]}})";
constexpr int kLeft = 100, kTop = 80;

std::string at(int v) { return std::to_string(v); }
using xdisplay::xdo;
void move(int x, int y) { xdo({"mousemove", at(kLeft + x), at(kTop + y), "sleep", "0.2"}); }
void click(int x, int y) { xdo({"mousemove", at(kLeft + x), at(kTop + y), "sleep", "0.2", "click", "1", "sleep", "0.2"}); }

using Rows = std::vector<std::string>;

} // namespace

TEST(ClassicButtonsX, CaptionkeyLedAndClickzoneAsAPersonUsesThem) {
    KEL_NEEDS_DISPLAY("ClassicButtonsX.CaptionkeyLedAndClickzoneAsAPersonUsesThem");
    kelapptest::WindowedRun kel("classic");
    std::string file = kel.dir + "/classic.kelpat", rows = kel.dir + "/rows.txt", png = kel.dir + "/classic.png";
    std::ofstream(file) << kPatcher;
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("classic");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    ASSERT_EQ(g.x, kLeft);
    const int top = kTop - g.y;
    auto shot = [&] { run({"import", "-window", wid, png}); };
    auto box_rgb = [&](int x, int y, int w, int h) { return kelapptest::mean_rgb(png, x, top + y, w, h); };
    // Drawn: the captionkey's light face with its dark text, the leds' dark lamps on their light ground; the
    // clickzone over "g" is invisible while the patcher is locked and it is not lit.
    ASSERT_TRUE(wait_for([&] {
        shot();
        kelapptest::Rgb face = box_rgb(42, 42, 116, 20), lamp = box_rgb(228, 48, 8, 8), ground = box_rgb(221, 41, 3, 3);
        return face.g > 150 && kelapptest::dark_pixels(png, 42, top + 42, 116, 20) > 10 && lamp.g + 60 < ground.g;
    }, 10000)) << png << slurp(kel.log);
    kelapptest::Rgb under = box_rgb(108, 122, 10, 6);
    EXPECT_TRUE(kelapptest::near_rgb(under, 230, 230, 230, 10)) << "the zone shows the led's ground: " << under.r;
    kelapptest::keep_picture(png, "classic-drawn.png");

    // Onto the captionkey and off again: 1 then 0 from the idle outlet.
    move(100, 52);
    move(100, 100);
    ASSERT_TRUE(wait_for([&] { return kelapptest::printed_by(rows, "idle") == (Rows{"1", "0"}); }, 5000)) << slurp(rows);

    // Pressed, dragged off and released outside: nothing is sent.
    xdo({"mousemove", at(kLeft + 100), at(kTop + 52), "sleep", "0.2", "mousedown", "1", "sleep", "0.2"});
    for (int y = 60; y <= 110; y += 10) xdo({"mousemove", at(kLeft + 100), at(kTop + y), "sleep", "0.05"});
    xdo({"mouseup", "1", "sleep", "0.5"});
    EXPECT_TRUE(kelapptest::printed_by(rows, "ck").empty()) << slurp(rows);

    // A click: the on text, then 1, and the on colour.
    click(100, 52);
    ASSERT_TRUE(wait_for([&] { return kelapptest::printed_by(rows, "ck") == (Rows{"Button On", "1"}); }, 5000)) << slurp(rows);
    ASSERT_TRUE(wait_for([&] {
        shot();
        kelapptest::Rgb c = box_rgb(44, 56, 10, 6);
        return c.g > c.r + 40 && c.g > c.b + 40;
    }, 5000)) << "the on colour " << png;
    kelapptest::keep_picture(png, "classic-captionkey-on.png");
    move(100, 100);

    // The led: two clicks, 1 then 0.
    click(232, 52);
    click(232, 52);
    ASSERT_TRUE(wait_for([&] { return kelapptest::printed_by(rows, "led") == (Rows{"1", "0"}); }, 5000)) << slurp(rows);

    // A quick click in the zone: at the press 1, the position and a bang, at the release
    // the same; nothing reaches "g".
    click(60, 140);
    const Rows quick{"1", "20 20", "bang", "1", "20 20", "bang"};
    ASSERT_TRUE(wait_for([&] { return kelapptest::printed_by(rows, "cz") == quick; }, 5000)) << slurp(rows);
    EXPECT_TRUE(kelapptest::printed_by(rows, "g").empty()) << slurp(rows);

    // Held 300 ms, then dragged: the press goes on to "g", which switches on and lights.
    xdo({"mousemove", at(kLeft + 60), at(kTop + 140), "sleep", "0.2", "mousedown", "1", "sleep", "0.4"});
    for (int x = 62; x <= 70; x += 2) xdo({"mousemove", at(kLeft + x), at(kTop + 142), "sleep", "0.05"});
    xdo({"mouseup", "1", "sleep", "0.3"});
    ASSERT_TRUE(wait_for([&] { return kelapptest::printed_by(rows, "g") == (Rows{"1"}); }, 5000)) << slurp(rows);
    Rows cz = kelapptest::printed_by(rows, "cz");
    ASSERT_GE(cz.size(), quick.size() + 3) << slurp(rows);
    EXPECT_EQ(Rows(cz.begin() + 6, cz.begin() + 9), (Rows{"1", "20 20", "bang"})) << slurp(rows);
    EXPECT_EQ(Rows(cz.end() - 3, cz.end()), (Rows{"1", "30 22", "bang"})) << "released inside, where it was let go";
    ASSERT_TRUE(wait_for([&] {
        shot();
        kelapptest::Rgb c = box_rgb(76, 146, 8, 8);
        return c.r > 180 && c.g < 90;
    }, 5000)) << "g lit " << png;
    kelapptest::keep_picture(png, "classic-handoff.png");
    // Kel went on: no error rows.
    for (const auto& r : kelapptest::console_rows(rows))
        EXPECT_FALSE(!r.empty() && r[0] == std::to_string(POST_KIND_ERROR)) << (r.size() > 2 ? r[2] : "");
}

// The About window's copy button is a real captionkey: a click on it copies the support
// text to the clipboard.
TEST(ClassicButtonsX, TheAboutWindowsCopyButtonCopiesTheSupportText) {
    KEL_NEEDS_DISPLAY("ClassicButtonsX.TheAboutWindowsCopyButtonCopiesTheSupportText");
    if (kelapptest::output_of("which xclip").empty()) GTEST_SKIP() << "xclip is not installed (scripts/setup.sh installs it)";
    kelapptest::WindowedRun kel("classic-about");
    std::string file = kel.dir + "/classic.kelpat", rows = kel.dir + "/rows.txt", png = kel.dir + "/about.png";
    std::ofstream(file) << kPatcher;
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("classic");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    run({"sh", "-c", "printf before | xclip -selection clipboard"});
    // Kel ▸ About Kel, the first item of the bar's first menu.
    kelapptest::Geometry g = kelapptest::geometry(wid);
    const int kelmenu = kelapptest::bar_title_x(wid, 0, 22);
    ASSERT_GT(kelmenu, 0);
    std::string menu;
    ASSERT_TRUE(wait_for([&] {
        xdo({"mousemove", at(kelmenu), at(g.y + 11), "sleep", "0.2", "click", "1", "sleep", "0.2"});
        return wait_for([&] {
            menu = kelapptest::output_of("xdotool search --onlyvisible --name '^menu$' 2>/dev/null | tail -n 1");
            return !menu.empty();
        }, 2000);
    }, 8000)) << "no Kel menu";
    kelapptest::Geometry m = kelapptest::geometry(menu);
    xdo({"mousemove", at(m.x + 40), at(m.y + 12), "sleep", "0.2", "click", "1", "sleep", "0.2"});
    std::string about = kel.window("About Kel", 8000);
    ASSERT_FALSE(about.empty()) << slurp(kel.log);
    // The canvas begins below the menu bar and toolbar, right of the left toolbar; the
    // button lies at (17, 28), 260 by 20, under the version line, its text light on the window.
    kelapptest::Geometry a = kelapptest::geometry(about);
    const int cx = a.x + 34, cy = a.y + 58;
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return kelapptest::pixels_where(png, cx + 21, cy + 30, 200, 16, [](const kelapptest::Rgb& c) { return c.b > c.r + 15; }) > 20;
    }, 8000)) << "the button's text " << png;
    kelapptest::keep_picture(png, "classic-about.png");
    xdo({"mousemove", at(cx + 147), at(cy + 38), "sleep", "0.3", "click", "1", "sleep", "0.3"});
    std::string clip;
    EXPECT_TRUE(wait_for([&] {
        clip = kelapptest::output_of("xclip -selection clipboard -o 2>/dev/null");
        return clip.find("\"version\"") != std::string::npos;
    }, 8000)) << clip << slurp(rows) << slurp(kel.log);
    EXPECT_NE(clip.find("\"platform\""), std::string::npos) << clip;
    for (const auto& r : kelapptest::console_rows(rows))
        EXPECT_FALSE(!r.empty() && r[0] == std::to_string(POST_KIND_ERROR) && r.size() > 2) << r[1] << ": " << r[2];
}
