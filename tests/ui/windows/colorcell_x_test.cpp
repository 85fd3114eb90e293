// The colour cell of the "jdatatest" box in kel's own run (row 4, column "five"): a click
// opens the colour pop-up below the cell with the swatch outlined; "Rovi Colors 1" chosen
// from the palette menu and one of its colours clicked reaches the box's value message as
// four values once; a second click closes it without opening it again; the saved patcher
// holds no hidden colour well.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include "params/kel_params.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 100, kTop = 80;
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"locked":1,"rect":[100,80,640,520],"boxes":[
{"box":{"kelclass":"jdatatest","id":"obj-1","patching_rect":[20,20,560,240]}}],"lines":[]}})";

// Row 4's cell of "five": 50 wide (a new column's width) from x 320, 18 high below the
// header and three rows.
constexpr int kCellX = kLeft + 20 + 200, kCellW = 50, kCellY = kTop + 20 + 40 + 18 * 5;
// The pop-up without the legend: 204 by 247, centred under the cell.
constexpr int kPopX = kCellX + kCellW / 2 - 102, kPopY = kCellY + 18;

void keep(const std::string& png, const char* name) {
    kelapptest::keep_picture(png, name);
    if (const char* dir = std::getenv("KEL_TEST_SHOTS"))
        std::filesystem::copy_file(png, std::filesystem::path(dir) / name, std::filesystem::copy_options::overwrite_existing);
}

void click(int x, int y) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3", "click", "1"});
}

bool popup_shown(const std::string& png) {
    run({"import", "-window", "root", png});
    kelapptest::Rgb c = kelapptest::mean_rgb(png, kPopX + 40, kPopY + 222, 120, 8);   // below the chooser
    return c.r >= 0 && c.r < 90 && c.g < 90 && c.b < 90;
}

} // namespace

TEST(ColorCellX, AChosenColourReachesTheClientAsFourValuesAndNoWellIsSaved) {
    KEL_NEEDS_DISPLAY("ColorCellX.AChosenColourReachesTheClientAsFourValuesAndNoWellIsSaved");
    kelapptest::WindowedRun kel("colorcell");
    std::string file = kel.dir + "/cell.kelpat", rows = kel.dir + "/rows.txt";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop, "KEL_TEST_CONSOLE_ROWS=" + rows);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    std::string png = kel.dir + "/shot.png";
    EXPECT_FALSE(popup_shown(png));
    // A click the window took before it was ready for the pointer is clicked again, as a person does.
    ASSERT_TRUE(wait_for([&] {
        click(kCellX + 25, kCellY + 9);
        return wait_for([&] { return popup_shown(png); }, 3000);
    }, 6000)) << "the pop-up below the cell: " << png;
    keep(png, "colorcell_popup.png");
    // The swatch (4, 3, at most 100 wide) is outlined in the editing colour, light on the selected row.
    EXPECT_GT(kelapptest::pixels_where(png, kCellX + 4, kCellY + 2, kCellW - 8, 3, [](const kelapptest::Rgb& c) {
                  return c.r > 200 && c.g > 200 && c.b > 200;
              }), 20);

    // The palette menu below its label: user palettes 1 to 3, then "Rovi Colors 1".
    ASSERT_TRUE(kelapptest::open_popup([] { click(kPopX + 70, kPopY + 224 + 7); })) << "the palette menu: " << png;
    run({"xdotool", "sleep", "0.3", "key", "Down", "Down", "Down", "Down", "sleep", "0.2", "key", "Return"});
    ASSERT_TRUE(wait_for([] { return kelapptest::popup_menu().empty(); }, 5000)) << "Return closes the palette menu";
    const t_jrgba orange = rovi_default_color_rgba(6);
    // Slot 6 of the chooser's first row, clicked once the chooser shows the palette.
    const int slotX = kPopX + 3 + (int)(6.5 * 19.8), slotY = kPopY + 164 + 9;
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return kelapptest::near_rgb(kelapptest::mean_rgb(png, slotX - 3, slotY - 3, 6, 6), (int)(orange.red * 255 + 0.5),
                                    (int)(orange.green * 255 + 0.5), (int)(orange.blue * 255 + 0.5), 14);
    }, 6000)) << "the chooser shows Rovi Colors 1: " << png;
    click(slotX, slotY);
    char want[128];
    std::snprintf(want, sizeof want, "row four value5 %.3f %.3f %.3f %.3f", orange.red, orange.green, orange.blue, orange.alpha);
    EXPECT_TRUE(wait_for([&] { return kelapptest::console_holds(rows, want); }, 6000)) << want << "\n" << slurp(rows);
    run({"sleep", "0.5"});
    EXPECT_EQ(kelapptest::console_rows_with(rows, want), 1) << "one click, one value: " << slurp(rows);
    run({"import", "-window", "root", png});
    keep(png, "colorcell_chosen.png");
    kelapptest::Rgb pill = kelapptest::mean_rgb(png, kCellX + 15, kCellY + 7, 20, 4);
    EXPECT_TRUE(kelapptest::near_rgb(pill, (int)(orange.red * 255 + 0.5), (int)(orange.green * 255 + 0.5),
                                     (int)(orange.blue * 255 + 0.5), 16))
        << pill.r << " " << pill.g << " " << pill.b;

    // A second click on the cell closes the pop-up, and that click opens nothing; a later one opens it again.
    click(kCellX + 25, kCellY + 9);
    EXPECT_TRUE(wait_for([&] { return !popup_shown(png); }, 6000)) << "closed by the second click: " << png;
    run({"sleep", "0.8"});
    EXPECT_FALSE(popup_shown(png)) << "the closing click opened nothing";
    click(kCellX + 25, kCellY + 9);
    EXPECT_TRUE(wait_for([&] { return popup_shown(png); }, 6000)) << "a later click opens it again: " << png;
    click(kCellX + 25, kCellY + 9);
    EXPECT_TRUE(wait_for([&] { return !popup_shown(png); }, 6000));

    std::string saved = kelapptest::saved_matching(wid, file, "jdatatest");
    EXPECT_NE(saved.find("jdatatest"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("colorwell"), std::string::npos) << "no hidden well saved: " << saved;
}

// A click on the cell closes its pop-up; another click on the cell in the next 500 ms opens
// nothing, and a click after that opens it again.
TEST(ColorCellX, AClickOnTheCellSoonAfterThePopupClosedOpensNothing) {
    KEL_NEEDS_DISPLAY("ColorCellX.AClickOnTheCellSoonAfterThePopupClosedOpensNothing");
    kelapptest::WindowedRun kel("colorcellsoon");
    std::string file = kel.dir + "/cell.kelpat";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    std::string png = kel.dir + "/shot.png";
    // A click the window took before it was ready for the pointer is clicked again, as a person does.
    ASSERT_TRUE(wait_for([&] {
        click(kCellX + 25, kCellY + 9);
        return wait_for([&] { return popup_shown(png); }, 3000);
    }, 6000)) << "the pop-up below the cell: " << png;
    // Two clicks on the cell a quarter of a second apart: the first closes, the second is too soon.
    run({"xdotool", "mousemove", std::to_string(kCellX + 25), std::to_string(kCellY + 9), "sleep", "0.3", "click", "1", "sleep",
         "0.25", "click", "1"});
    run({"sleep", "0.8"});
    EXPECT_FALSE(popup_shown(png)) << "closed, and the quick click opened nothing: " << png;
    keep(png, "colorcell_soon.png");
    click(kCellX + 25, kCellY + 9);
    EXPECT_TRUE(wait_for([&] { return popup_shown(png); }, 6000)) << "a later click opens it: " << png;
}

// A colour dragged from a draggable colour well (role "color") onto the cell is stored: the
// client's value message gets the well's colour as four values.
TEST(ColorCellX, AColourDraggedFromAWellOntoTheCellIsStored) {
    KEL_NEEDS_DISPLAY("ColorCellX.AColourDraggedFromAWellOntoTheCellIsStored");
    kelapptest::WindowedRun kel("colorcelldrop");
    const char* patcher = R"({"patcher":{"toolbarvisible":0,"locked":1,"rect":[100,80,640,520],"boxes":[
{"box":{"kelclass":"jdatatest","id":"obj-1","patching_rect":[20,20,560,240]}},
{"box":{"kelclass":"colorwell","id":"obj-2","patching_rect":[20,300,60,30],"draggable":1,"dragrole":"color",
 "color":[0.2,0.8,0.3,1.0]}}],"lines":[]}})";
    std::string file = kel.dir + "/drop.kelpat", rows = kel.dir + "/rows.txt";
    std::string wid = kelapptest::open_patcher_file(kel, file, patcher, kLeft, kTop, "KEL_TEST_CONSOLE_ROWS=" + rows);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    const int fromX = kLeft + 50, fromY = kTop + 315, toX = kCellX + 25, toY = kCellY + 9;
    run({"xdotool", "mousemove", std::to_string(fromX), std::to_string(fromY), "sleep", "0.3", "mousedown", "1", "sleep", "0.2"});
    for (int i = 1; i <= 20; i++)
        run({"xdotool", "mousemove", std::to_string(fromX + (toX - fromX) * i / 20), std::to_string(fromY + (toY - fromY) * i / 20),
             "sleep", "0.04"});
    run({"xdotool", "sleep", "0.3", "mouseup", "1", "sleep", "0.5"});
    const char* want = "row four value5 0.200 0.800 0.300 1.000";
    EXPECT_TRUE(wait_for([&] { return kelapptest::console_holds(rows, want); }, 6000)) << want << "\n" << slurp(rows);
    std::string png = kel.dir + "/shot.png";
    run({"import", "-window", "root", png});
    keep(png, "colorcell_dropped.png");
    EXPECT_TRUE(kelapptest::near_rgb(kelapptest::mean_rgb(png, kCellX + 15, kCellY + 7, 20, 4), 51, 204, 77, 16)) << png;
    EXPECT_FALSE(popup_shown(png)) << "a drag opens no pop-up";
}
