// The slider laid horizontally, the dial and the number box in kel's window, played as a
// person plays them in a locked patcher, each cabled to a [print]: a click on the
// horizontal track and a drag to the right; "set" then "bang" clicked in message boxes; the
// dial focused by a click, stepped by Up and by Up held down (every repeat a step), then
// reset by a press on its triangle; the number box typed into and reset by its triangle;
// then "appearance 9" clicked into the number box makes it an LCD, which the saved file keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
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

// The canvas starts at screen point (100, 80). The horizontal slider's track runs from box
// x 6 to 133: 127 pixels for 0..127, at box y 4 to 6 (no name shown).
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"locked":1,"rect":[100,80,600,360],"boxes":[
{"box":{"kelclass":"rovi.slider","id":"hs","patching_rect":[20,20,139,18],"orientation":1,"showname":0,"shownumber":0,
 "tricolor":[0.0,0.0,1.0,1.0],"trioncolor":[0.0,0.0,1.0,1.0],"tribordercolor":[0.0,0.0,1.0,1.0],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"pan"}}}},
{"box":{"kelclass":"rovi.dial","id":"di","patching_rect":[200,20,41,47],"showname":0,"triangle":1,"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"turn","parameter_initial_enable":1,"parameter_initial":[100.0]}}}},
{"box":{"kelclass":"rovi.numbox","id":"nb","patching_rect":[280,20,50,15],"appearance":1,"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"count","parameter_initial_enable":1,"parameter_initial":[12.0]}}}},
{"box":{"kelclass":"message","text":"set 5","id":"m1","patching_rect":[20,100,50,22]}},
{"box":{"kelclass":"message","text":"bang","id":"m2","patching_rect":[100,100,50,22]}},
{"box":{"kelclass":"message","text":"appearance 9","id":"m3","patching_rect":[280,100,90,22]}},
{"box":{"kelclass":"newobj","text":"print hs","id":"p1","patching_rect":[20,200,60,22]}},
{"box":{"kelclass":"newobj","text":"print di","id":"p2","patching_rect":[200,200,60,22]}},
{"box":{"kelclass":"newobj","text":"print nb","id":"p3","patching_rect":[280,200,60,22]}}],
"lines":[{"patchline":{"source":["hs",0],"destination":["p1",0]}},{"patchline":{"source":["di",0],"destination":["p2",0]}},
{"patchline":{"source":["nb",0],"destination":["p3",0]}},{"patchline":{"source":["m1",0],"destination":["hs",0]}},
{"patchline":{"source":["m2",0],"destination":["hs",0]}},{"patchline":{"source":["m3",0],"destination":["nb",0]}}]}})";
constexpr int kLeft = 100, kTop = 80;

std::vector<double> values_of(const std::string& rows, const std::string& name) {
    std::vector<double> out;
    for (const std::string& s : kelapptest::printed_by(rows, name)) out.push_back(std::atof(s.c_str()));
    return out;
}

std::string at(int v) { return std::to_string(v); }

// A click at a canvas point, as a hand makes it.
void click_at(int cx, int cy) {
    xdo({"mousemove", at(kLeft + cx), at(kTop + cy), "sleep", "0.2", "mousedown", "1", "sleep", "0.1", "mouseup", "1",
         "sleep", "0.3"});
}

} // namespace

TEST(RoviKeysX, TheHorizontalSliderTheDialsKeysAndTrianglesAndTheNumberBoxsLook) {
    KEL_NEEDS_DISPLAY("RoviKeysX.TheHorizontalSliderTheDialsKeysAndTrianglesAndTheNumberBoxsLook");
    kelapptest::WindowedRun kel("rovikeys");
    std::string file = kel.dir + "/keys.kelpat", rows = kel.dir + "/rows.txt", png = kel.dir + "/keys.png";
    int top = 0;
    const std::string wid = roviperson::open_played(kel, file, kPatcher, rows, "keys", kLeft, kTop, top);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    auto shot = [&] { roviperson::shoot(wid, png); };
    // The thumb's triangle hangs below the track at its value: box y 7 to 16.
    auto thumb_at = [&](int v) { return kelapptest::mean_rgb(png, 20 + 6 + v - 1, top + 20 + 12, 3, 2); };
    ASSERT_TRUE(wait_for([&] {
        shot();
        return blue(thumb_at(0));
    }, 10000)) << png << slurp(kel.log);
    run({"xdotool", "windowraise", wid, "windowfocus", "--sync", wid});
    click_at(500, 300);

    // The horizontal slider: a press 40 right of the track's start sets 40, a drag of 10 to
    // the right 50; the thumb is drawn there.
    xdo({"mousemove", at(kLeft + 20 + 6 + 40), at(kTop + 20 + 8), "sleep", "0.2", "mousedown", "1"});
    ASSERT_TRUE(wait_for([&] { return last_is(rows, "hs", 40); }, 8000)) << slurp(rows) << slurp(kel.log);
    for (int k = 0; k < 5; k++) xdo({"mousemove_relative", "--", "2", "0", "sleep", "0.05"});
    ASSERT_TRUE(wait_for([&] { return last_is(rows, "hs", 50); }, 5000)) << slurp(rows);
    xdo({"sleep", "0.1", "mouseup", "1", "sleep", "0.3"});
    EXPECT_TRUE(wait_for([&] {
        shot();
        return blue(thumb_at(50)) && !blue(thumb_at(20)) && !blue(thumb_at(80));
    }, 5000)) << png;
    kelapptest::keep_shot(png, "rovikeys-slider.png");

    // "set 5" changes it silently; "bang" then sends 5.
    const size_t sent = values_of(rows, "hs").size();
    click_at(45, 111);
    xdo({"sleep", "0.5"});
    EXPECT_EQ(values_of(rows, "hs").size(), sent) << slurp(rows);
    click_at(125, 111);
    EXPECT_TRUE(wait_for([&] { return last_is(rows, "hs", 5); }, 5000)) << slurp(rows);

    // The dial (its initial 100 sent at load): a click in its circle gives it the keys and
    // sends nothing; Up steps to 101, Up held down once a repeat, one by one.
    ASSERT_TRUE(wait_for([&] { return last_is(rows, "di", 100); }, 5000)) << slurp(rows);
    const size_t loaded = values_of(rows, "di").size();
    click_at(220, 40);
    EXPECT_EQ(values_of(rows, "di").size(), loaded) << slurp(rows);
    xdo({"sleep", "0.3", "key", "Up"});
    ASSERT_TRUE(wait_for([&] { return last_is(rows, "di", 101); }, 5000)) << slurp(rows);
    xdo({"keydown", "Up", "sleep", "1.2", "keyup", "Up", "sleep", "0.3"});
    std::vector<double> turned = values_of(rows, "di");
    ASSERT_GE(turned.size(), loaded + 4) << slurp(rows);
    for (size_t i = loaded; i < turned.size(); ++i) EXPECT_DOUBLE_EQ(turned[i], turned[i - 1] + 1) << slurp(rows);
    // A press on the triangle at the top of the arc (box y 4, above the circle) sends the
    // initial value again.
    click_at(220, 24);
    EXPECT_TRUE(wait_for([&] { return last_is(rows, "di", 100); }, 5000)) << slurp(rows);

    // The number box: typed 30 and Return; a press on its triangle back to 12.
    click_at(295, 27);
    xdo({"type", "--delay", "80", "30"});
    xdo({"sleep", "0.3", "key", "Return"});
    ASSERT_TRUE(wait_for([&] { return last_is(rows, "nb", 30); }, 5000)) << slurp(rows);
    click_at(280 + 45, 27);
    EXPECT_TRUE(wait_for([&] { return last_is(rows, "nb", 12); }, 5000)) << slurp(rows);

    // "appearance 9" makes it an LCD (4), justified left, which saving keeps.
    click_at(300, 111);
    std::string saved = kelapptest::saved_matching(wid, file, R"("kelclass":"rovi.numbox".*"appearance":4)");
    const size_t from = saved.find("\"kelclass\":\"rovi.numbox\"");
    ASSERT_NE(from, std::string::npos) << saved;
    const std::string numbox = saved.substr(from, saved.find("\"kelclass\"", from + 1) - from);
    EXPECT_NE(numbox.find("\"appearance\":4"), std::string::npos) << numbox;
    EXPECT_NE(numbox.find("\"textjustification\":0"), std::string::npos) << numbox;
    shot();
    kelapptest::keep_shot(png, "rovikeys-lcd.png");
    EXPECT_EQ(slurp(kel.log).find("rror"), std::string::npos) << slurp(kel.log);
}
