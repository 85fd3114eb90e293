// Drops onto a box in kel's windows, as a person makes them with xdotool: the colour of a
// colour selector's preview (in a locked patcher) dragged onto a message box of an unlocked
// patcher opens the menu of the box's colour attributes at the drop; choosing "Set
// Background Color" paints the box red (screenshot) and saving keeps the colour. A colour
// dropped on the empty canvas next to it is still the patcher's (its first action, the
// locked background, saved), and undo takes the box's colour back.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

using kelapptest::mean_rgb;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// The locked patcher with the selector, its canvas at (100, 80); its preview band's middle.
constexpr int kLeft = 100, kTop = 80;
constexpr int kPreviewX = kLeft + 20 + 150, kPreviewY = kTop + 80 + 19;
const char* kPicker = R"({"patcher":{"rect":[100,80,420,560],"locked":1,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"newobj","text":"loadbang","id":"lb","patching_rect":[20,10,70,22]}},
{"box":{"kelclass":"message","text":"color 1 0 0 1","id":"m","patching_rect":[20,40,100,22]}},
{"box":{"kelclass":"colorselector","id":"cs","patching_rect":[20,80,300,420]}}],
"lines":[{"patchline":{"source":["lb",0],"destination":["m",0]}},
{"patchline":{"source":["m",0],"destination":["cs",0]}}]}})";

// The unlocked patcher with the message box, its canvas at (600, 80); the box's middle.
constexpr int kTargetLeft = 600, kTargetTop = 80;
constexpr int kBoxX = kTargetLeft + 40 + 50, kBoxY = kTargetTop + 40 + 11;
const char* kTarget = R"({"patcher":{"rect":[600,80,400,300],"locked":0,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"message","text":"hello","id":"hello","patching_rect":[40,40,100,22]}}],"lines":[]}})";

std::string num(int v) { return std::to_string(v); }

// A red "bgcolor" in a saved text, and the part of the text that holds the boxes.
const char* const kRed = R"("bgcolor"\s*:\s*\[\s*1(\.0)?\s*,\s*0(\.0)?\s*,\s*0(\.0)?\s*,\s*1(\.0)?\s*\])";
std::string boxesOf(const std::string& saved) {
    size_t from = saved.find("\"boxes\""), to = saved.find("\"lines\"");
    return from == std::string::npos || to == std::string::npos || to < from ? "" : saved.substr(from, to - from);
}

// The preview's colour dragged in small steps and let go at the point.
void dragPreviewTo(int x, int y) {
    run({"xdotool", "mousemove", num(kPreviewX), num(kPreviewY), "sleep", "0.3", "mousedown", "1", "sleep", "0.2"});
    for (int i = 1; i <= 12; ++i)
        run({"xdotool", "mousemove", num(kPreviewX + (x - kPreviewX) * i / 12), num(kPreviewY + (y - kPreviewY) * i / 12),
             "sleep", "0.05"});
    run({"xdotool", "mousemove", num(x + 1), num(y), "sleep", "0.3", "mousemove", num(x), num(y), "sleep", "0.6",
         "mouseup", "1"});
}

std::string shot(const kelapptest::WindowedRun& kel, const std::string& name) {
    std::string png = kel.dir + "/" + name + ".png";
    run({"import", "-window", "root", png});
    return png;
}

} // namespace

TEST(BoxDropX, AColourDroppedOnAMessageBoxSetsTheChosenColourAttribute) {
    KEL_NEEDS_DISPLAY("BoxDropX.AColourDroppedOnAMessageBoxSetsTheChosenColourAttribute");
    kelapptest::WindowedRun kel("boxdrop");
    const std::string picker = kel.dir + "/picker.kelpat", target = kel.dir + "/target.kelpat";
    std::ofstream(picker) << kPicker;
    std::ofstream(target) << kTarget;
    kel.start({picker, target});
    std::string pickerWid = kel.window("picker");
    std::string targetWid = kel.window("target");
    ASSERT_FALSE(pickerWid.empty() || targetWid.empty()) << slurp(kel.log);
    // The load bang has shown red in the preview.
    std::string png;
    ASSERT_TRUE(wait_for([&] {
        png = shot(kel, "loaded");
        return kelapptest::near_rgb(mean_rgb(png, kPreviewX - 20, kPreviewY - 3, 40, 6), 255, 0, 0, 12);
    }, 15000)) << png << slurp(kel.log);
    const kelapptest::Rgb before = mean_rgb(png, kBoxX + 5, kBoxY - 5, 20, 10);
    ASSERT_FALSE(kelapptest::near_rgb(before, 255, 0, 0, 60)) << png;

    // Dropped on the empty canvas beside the box, the colour is still the patcher's: its
    // first action (no menu) sets the locked background, saved as the patcher's "bgcolor".
    dragPreviewTo(kTargetLeft + 250, kTargetTop + 200);
    std::string saved = kelapptest::saved_matching(targetWid, target, kRed);
    EXPECT_TRUE(std::regex_search(saved, std::regex(kRed))) << saved;
    EXPECT_FALSE(std::regex_search(boxesOf(saved), std::regex(kRed))) << saved;

    // Dropped on the box: the menu of its two colour attributes opens at the drop.
    dragPreviewTo(kBoxX, kBoxY);
    std::string menu;
    kelapptest::Geometry m;
    ASSERT_TRUE(wait_for([&] {
        menu = kelapptest::popup_menu();
        if (menu.empty()) return false;
        m = kelapptest::geometry(menu);
        return m.h > 10;
    }, 5000)) << shot(kel, "nomenu") << slurp(kel.log);
    png = shot(kel, "menu");
    kelapptest::keep_shot(png, "boxdrop-menu");
    // "Set Background Color" is the first of the two rows. The hand moves to it at a person's
    // pace and the menu stays open meanwhile (it used to close by itself as the drag's
    // picture went, taking the keys with it); then the click.
    for (int i = 1; i <= 6; ++i)
        run({"xdotool", "mousemove", num(kBoxX + (m.x + m.w / 2 - kBoxX) * i / 6), num(kBoxY + (m.y + m.h / 4 - kBoxY) * i / 6),
             "sleep", "0.15"});
    run({"xdotool", "sleep", "0.3"});
    EXPECT_EQ(kelapptest::popup_menu(), menu) << "the menu closed before a row was chosen";
    kelapptest::keep_shot(shot(kel, "hover"), "boxdrop-hover");
    run({"xdotool", "click", "1"});
    EXPECT_TRUE(wait_for([&] { return kelapptest::popup_menu().empty(); }, 5000));
    const bool red = wait_for([&] {
        png = shot(kel, "dropped");
        return kelapptest::near_rgb(mean_rgb(png, kBoxX + 5, kBoxY - 5, 20, 10), 255, 0, 0, 30);
    }, 5000);
    kelapptest::keep_shot(png, "boxdrop-red");
    ASSERT_TRUE(red) << png << slurp(kel.log);
    // Saved with the colour, the box's own now.
    saved = kelapptest::saved_matching(targetWid, target, R"("boxes".*"bgcolor":\[1(\.0)?,0(\.0)?,0(\.0)?,1(\.0)?\].*"lines")");
    EXPECT_TRUE(std::regex_search(boxesOf(saved), std::regex(kRed))) << saved;
    // The colour was one undoable step: ctrl+Z gives the box its grey back.
    kelapptest::keys_in(targetWid, "ctrl+z");
    EXPECT_TRUE(wait_for([&] {
        png = shot(kel, "undone");
        return kelapptest::near_rgb(mean_rgb(png, kBoxX + 5, kBoxY - 5, 20, 10), before.r, before.g, before.b, 12);
    }, 5000)) << png;
}
