// The five rovi controls in kel's window, played as a person plays them in a locked
// patcher, each cabled to a [print]: a click on the slider's track and a drag up from
// there, a drag down on the dial, a number typed into the number box (Return commits,
// Escape drops it) and a double click resetting it, a click on the text button toggle and
// on the second tab. The console rows show what each sent; the screenshot shows the
// slider's thumb at its new height and the second tab selected.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"
#include "tests/externals/roviwidgets/rovi_person_x.h"

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;
using xdisplay::xdo;
using roviperson::blue;
using roviperson::last_is;

namespace {

// The canvas starts at screen point (100, 80). The slider's track runs from canvas y 26
// to 153: 127 pixels for 0..127.
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"locked":1,"rect":[100,80,700,400],"boxes":[
{"box":{"kelclass":"rovi.slider","id":"sl","patching_rect":[20,20,39,139],"showname":0,"shownumber":0,
 "tricolor":[0.0,0.0,1.0,1.0],"trioncolor":[0.0,0.0,1.0,1.0],"tribordercolor":[0.0,0.0,1.0,1.0],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"level"}}}},
{"box":{"kelclass":"rovi.dial","id":"di","patching_rect":[80,20,41,47],"showname":0,"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"turn","parameter_initial_enable":1,"parameter_initial":[100.0]}}}},
{"box":{"kelclass":"rovi.numbox","id":"nb","patching_rect":[140,20,50,20],"focusbordercolor":[0.0,1.0,0.0,1.0],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"count","parameter_initial_enable":1,"parameter_initial":[12.0]}}}},
{"box":{"kelclass":"rovi.text","id":"tx","patching_rect":[200,20,50,20],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"onoff"}}}},
{"box":{"kelclass":"rovi.tab","id":"tb","patching_rect":[260,20,150,20],"activebgoncolor":[1.0,0.0,0.0,1.0],
 "activebgcolor":[1.0,1.0,1.0,1.0],"parameter_enable":1,"saved_attribute_attributes":{"valueof":{"parameter_longname":"pick"}}}},
{"box":{"kelclass":"newobj","text":"print sl","id":"p1","patching_rect":[20,220,60,22]}},
{"box":{"kelclass":"newobj","text":"print di","id":"p2","patching_rect":[90,220,60,22]}},
{"box":{"kelclass":"newobj","text":"print nb","id":"p3","patching_rect":[160,220,60,22]}},
{"box":{"kelclass":"newobj","text":"print tx","id":"p4","patching_rect":[230,220,60,22]}},
{"box":{"kelclass":"newobj","text":"print tb","id":"p5","patching_rect":[300,220,60,22]}}],
"lines":[{"patchline":{"source":["sl",0],"destination":["p1",0]}},{"patchline":{"source":["di",0],"destination":["p2",0]}},
{"patchline":{"source":["nb",0],"destination":["p3",0]}},{"patchline":{"source":["tx",0],"destination":["p4",0]}},
{"patchline":{"source":["tx",1],"destination":["p4",0]}},{"patchline":{"source":["tb",0],"destination":["p5",0]}},
{"patchline":{"source":["tb",1],"destination":["p5",0]}},{"patchline":{"source":["tb",2],"destination":["p5",0]}}]}})";
constexpr int kLeft = 100, kTop = 80;

std::vector<std::string> rows_of(const std::string& rows, const std::string& name) { return kelapptest::printed_by(rows, name); }

void press_at(int cx, int cy) {
    xdo({"mousemove", std::to_string(kLeft + cx), std::to_string(kTop + cy), "sleep", "0.2", "mousedown", "1"});
}

bool red(const kelapptest::Rgb& c) { return c.r > 180 && c.g < 90 && c.b < 90; }

} // namespace

TEST(RoviControlsX, EachControlPlayedAsAPersonWouldSendsWhatItShows) {
    KEL_NEEDS_DISPLAY("RoviControlsX.EachControlPlayedAsAPersonWouldSendsWhatItShows");
    kelapptest::WindowedRun kel("rovicontrols");
    std::string file = kel.dir + "/controls.kelpat", rows = kel.dir + "/rows.txt", png = kel.dir + "/controls.png";
    int top = 0;
    const std::string wid = roviperson::open_played(kel, file, kPatcher, rows, "controls", kLeft, kTop, top);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    auto shot = [&] { roviperson::shoot(wid, png); };

    // Shown: the first tab lit at the start.
    auto first_tab = [&] {
        shot();
        return red(kelapptest::mean_rgb(png, 260 + 6, top + 20 + 4, 3, 3));
    };
    ASSERT_TRUE(wait_for(first_tab, 10000)) << png << slurp(kel.log);
    run({"xdotool", "windowraise", wid, "windowfocus", "--sync", wid});
    // A first click on the empty canvas, as a person's first click lands on the window.
    xdo({"mousemove", std::to_string(kLeft + 500), std::to_string(kTop + 300), "sleep", "0.2", "click", "1", "sleep", "0.5"});

    // The slider: a click 40 above the track's bottom sets 40, a drag 20 up from there 60,
    // and the pointer is left on the thumb.
    const int trackbottom = 20 + 139 - 6;
    press_at(40, trackbottom - 40);
    ASSERT_TRUE(wait_for([&] { return last_is(rows, "sl", 40); }, 8000)) << slurp(rows) << slurp(kel.log);
    for (int k = 0; k < 10; k++) xdo({"mousemove_relative", "--", "0", "-2", "sleep", "0.05"});
    ASSERT_TRUE(wait_for([&] { return last_is(rows, "sl", 60); }, 5000)) << slurp(rows);
    xdo({"sleep", "0.1", "mouseup", "1", "sleep", "0.3"});
    const int thumby = trackbottom - 60;
    EXPECT_EQ(kelapptest::output_of("xdotool getmouselocation --shell | head -2 | tr '\\n' ' '"),
              "X=" + std::to_string(kLeft + 20 + (int)(39 * 0.5 + 5.5)) + " Y=" + std::to_string(kTop + thumby))
        << "the pointer on the thumb";

    // The dial, from its initial 100: 30 down is 70.
    press_at(100, 34);
    for (int k = 0; k < 15; k++) xdo({"mousemove_relative", "--", "0", "2", "sleep", "0.05"});
    ASSERT_TRUE(wait_for([&] { return last_is(rows, "di", 70); }, 5000)) << slurp(rows);
    xdo({"sleep", "0.1", "mouseup", "1", "sleep", "0.2"});

    // The number box: typed and committed, then a typing dropped with Escape, then a
    // double click back to the initial value.
    xdo({"mousemove", std::to_string(kLeft + 165), std::to_string(kTop + 30), "sleep", "0.2", "click", "1", "sleep", "0.3"});
    // Focused, it shows its focus frame.
    ASSERT_TRUE(wait_for(
        [&] {
            shot();
            kelapptest::Rgb c = kelapptest::mean_rgb(png, 140, top + 28, 1, 4);
            return c.g > 180 && c.r < 90 && c.b < 90;
        },
        5000))
        << png;
    xdo({"type", "--delay", "80", "64"});
    xdo({"sleep", "0.3", "key", "Return"});
    ASSERT_TRUE(wait_for([&] { return last_is(rows, "nb", 64); }, 5000)) << slurp(rows);
    size_t before = rows_of(rows, "nb").size();
    xdo({"type", "--delay", "80", "99"});
    xdo({"sleep", "0.3", "key", "Escape", "sleep", "0.5"});
    EXPECT_EQ(rows_of(rows, "nb").size(), before) << "Escape sends nothing";
    xdo({"click", "--repeat", "2", "--delay", "80", "1"});
    ASSERT_TRUE(wait_for([&] { return last_is(rows, "nb", 12); }, 5000)) << slurp(rows);

    // The text button, a toggle: B from the right, then 1 (first a click on the empty
    // canvas, which takes the typing focus from the number box).
    xdo({"sleep", "0.8", "mousemove", std::to_string(kLeft + 500), std::to_string(kTop + 300), "sleep", "0.2", "click", "1"});
    xdo({"sleep", "0.8", "mousemove", std::to_string(kLeft + 225), std::to_string(kTop + 30), "sleep", "0.2", "mousedown", "1",
         "sleep", "0.15", "mouseup", "1"});
    ASSERT_TRUE(wait_for([&] { return rows_of(rows, "tx").size() >= 2; }, 5000)) << slurp(rows);
    EXPECT_EQ(rows_of(rows, "tx"), (std::vector<std::string>{"B", "1"}));

    // The second tab: the raw value, the name, the index.
    // Past the double-click time of the click before.
    xdo({"sleep", "0.8", "mousemove", std::to_string(kLeft + 335), std::to_string(kTop + 30), "sleep", "0.2", "mousedown", "1",
         "sleep", "0.15", "mouseup", "1"});
    ASSERT_TRUE(wait_for([&] { return rows_of(rows, "tb").size() >= 3; }, 5000)) << slurp(rows);
    auto tb = rows_of(rows, "tb");
    ASSERT_EQ(tb.size(), 3u);
    EXPECT_NEAR(std::atof(tb[0].c_str()), 0.5, 1e-6);
    EXPECT_EQ(tb[1], "two");
    EXPECT_EQ(tb[2], "1");

    // The thumb beside the track at 60, the second tab lit and the others not.
    xdo({"mousemove", "5", "5", "sleep", "0.3"});
    // The thumb's triangle spans box x 22.5 to 31.5 at its value's height.
    auto thumb_at = [&](int y) { return kelapptest::mean_rgb(png, 20 + 28, top + y - 1, 2, 3); };
    auto tab_at = [&](int i) { return kelapptest::mean_rgb(png, 260 + 50 * i + 6, top + 20 + 4, 3, 3); };
    ASSERT_TRUE(wait_for(
        [&] {
            shot();
            return blue(thumb_at(thumby)) && !blue(thumb_at(thumby - 20)) && !blue(thumb_at(thumby + 20)) &&
                   red(tab_at(1)) && !red(tab_at(0)) && !red(tab_at(2));
        },
        5000))
        << png;
    EXPECT_EQ(kelapptest::dark_pixels(png, 26, top + 20 + 139 - 12, 11, 10), 0) << "the slider shows no number " << png;
    fs::copy_file(png, kel.dir + "/../rovicontrols-played.png", fs::copy_options::overwrite_existing);
    EXPECT_EQ(slurp(kel.log).find("rror"), std::string::npos) << slurp(kel.log);
}
