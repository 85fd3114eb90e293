// The colour well in kel's own run, as a person uses it: a click on the well of a locked
// patcher opens the colour pop-up below it; "Rovi Colors 1" chosen from its palette menu
// fills the chooser; a click on one of its colours recolours the well; a click elsewhere
// leaves the pop-up open, a second click on the well closes it; ctrl+S saves the colour. Its
// picker button shows the colour panel, and a drag there recolours the well.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include "params/kel_params.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 60, kTop = 80;
// The well at canvas 40, 40, 60 by 30: its swatch is the circle at its left.
const char* kPatcher = R"({"patcher":{"rect":[60,80,500,400],"locked":1,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"colorwell","id":"obj-1","patching_rect":[40,40,60,30],"color":[0.0,0.0,1.0,1.0]}}],"lines":[]}})";

// The pop-up: 204 wide centred under the well, 4 below it, 286 high with the legend.
constexpr int kPopX = kLeft + 40 + 30 - 102, kPopY = kTop + 40 + 30 + 4;
constexpr int kSwatchX = kLeft + 40 + 8, kSwatchY = kTop + 40 + 8;

// Pictures to look at: beside the run's folder, and in KEL_TEST_SHOTS when it is set.
void keep(const std::string& png, const char* name) {
    kelapptest::keep_picture(png, name);
    if (const char* dir = std::getenv("KEL_TEST_SHOTS"))
        std::filesystem::copy_file(png, std::filesystem::path(dir) / name, std::filesystem::copy_options::overwrite_existing);
}

void click(int x, int y) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3", "click", "1"});
}

kelapptest::Rgb shot_rgb(const std::string& png, int x, int y, int w, int h) {
    run({"import", "-window", "root", png});
    return kelapptest::mean_rgb(png, x, y, w, h);
}

bool near(const kelapptest::Rgb& c, const t_jrgba& want, int tol = 14) {
    return kelapptest::near_rgb(c, (int)(want.red * 255 + 0.5), (int)(want.green * 255 + 0.5), (int)(want.blue * 255 + 0.5), tol);
}

// The pop-up's dark background at its top, right of the picker button.
bool popup_shown(const std::string& png) {
    kelapptest::Rgb c = shot_rgb(png, kPopX + 100, kPopY + 4, 60, 8);
    return c.r >= 0 && c.r < 90 && c.g < 90 && c.b < 90;
}

} // namespace

TEST(ColorWellX, AClickOpensThePopupAndAChosenColourRecoloursTheWellAndIsSaved) {
    KEL_NEEDS_DISPLAY("ColorWellX.AClickOpensThePopupAndAChosenColourRecoloursTheWellAndIsSaved");
    kelapptest::WindowedRun kel("colorwell");
    std::string file = kel.dir + "/well.kelpat";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    std::string png = kel.dir + "/shot.png";
    EXPECT_TRUE(wait_for([&] { return near(shot_rgb(png, kSwatchX, kSwatchY, 8, 8), {0, 0, 1, 1}); }, 6000)) << "the blue swatch";
    EXPECT_FALSE(popup_shown(png)) << "no pop-up before the click";

    // A click the window took before it was ready for the pointer is clicked again, as a person does.
    ASSERT_TRUE(wait_for([&] {
        click(kSwatchX + 4, kSwatchY + 4);
        return wait_for([&] { return popup_shown(png); }, 3000);
    }, 6000)) << "the pop-up below the well: " << png;
    keep(png, "colorwell_popup.png");
    // The hue strip (3, 43, 198 by 32) runs through the colours: red at its left, cyan near its middle.
    kelapptest::Rgb left = kelapptest::mean_rgb(png, kPopX + 8, kPopY + 50, 4, 10),
                    cyan = kelapptest::mean_rgb(png, kPopX + 3 + 198 * 48 / 100, kPopY + 50, 4, 10);
    EXPECT_TRUE(left.r > 180 && left.b < 90) << left.r << " " << left.g << " " << left.b;
    EXPECT_TRUE(cyan.g > 150 && cyan.b > 150 && cyan.r < 100) << cyan.r << " " << cyan.g << " " << cyan.b;
    // The first palette, user palette 1, starts empty: the chooser shows the background.
    kelapptest::Rgb chooser = kelapptest::mean_rgb(png, kPopX + 3, kPopY + 203, 198, 58);
    EXPECT_TRUE(chooser.r < 90 && chooser.g < 90 && chooser.b < 90) << "an empty chooser";

    // The palette menu below its label: user palettes 1 to 3, then "Rovi Colors 1".
    ASSERT_TRUE(kelapptest::open_popup([] { click(kPopX + 70, kPopY + 263 + 7); })) << "the palette menu: " << png;
    run({"xdotool", "sleep", "0.3", "key", "Down", "Down", "Down", "Down", "sleep", "0.2", "key", "Return"});
    EXPECT_TRUE(wait_for([] { return kelapptest::popup_menu().empty(); }, 5000)) << "Return closes the palette menu";
    const t_jrgba orange = rovi_default_color_rgba(6);
    // Slot 6 of the first row of 10 in the chooser (3, 203, 198 by 58).
    const int slotX = kPopX + 3 + (int)(6.5 * 19.8), slotY = kPopY + 203 + 9;
    EXPECT_TRUE(wait_for([&] { return near(shot_rgb(png, slotX - 3, slotY - 3, 6, 6), orange); }, 6000))
        << "the chooser shows Rovi Colors 1: " << png;
    keep(png, "colorwell_palette.png");
    click(slotX, slotY);
    EXPECT_TRUE(wait_for([&] { return near(shot_rgb(png, kSwatchX, kSwatchY, 8, 8), orange); }, 6000))
        << "the well shows the chosen colour: " << png;
    keep(png, "colorwell_recoloured.png");

    // Its holder does not go on a click elsewhere; a second click on the well closes it.
    click(kLeft + 400, kTop + 300);
    run({"sleep", "0.6"});
    EXPECT_TRUE(popup_shown(png)) << "still open after a click on the canvas";
    click(kSwatchX + 4, kSwatchY + 4);
    EXPECT_TRUE(wait_for([&] { return !popup_shown(png); }, 6000)) << "closed by the second click: " << png;
    run({"sleep", "0.8"});
    EXPECT_FALSE(popup_shown(png)) << "the release of the closing click opens nothing";

    std::string saved = kelapptest::saved_matching(wid, file, R"("color":\[(0\.[5-9]|1))");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(saved, m, std::regex(R"("color":\[([-0-9.e]+),([-0-9.e]+),([-0-9.e]+),([-0-9.e]+)\])"))) << saved;
    EXPECT_NEAR(std::stod(m[1]), orange.red, 1e-3);
    EXPECT_NEAR(std::stod(m[2]), orange.green, 1e-3);
    EXPECT_NEAR(std::stod(m[3]), orange.blue, 1e-3);
    EXPECT_NEAR(std::stod(m[4]), orange.alpha, 1e-3);
}

// The pop-up's picker button shows Kel's colour panel; a drag across its colour field recolours
// the well through its "pickercolor", and saving keeps the colour the drag ended on.
TEST(ColorWellX, ThePickerShowsTheColourPanelAndADragThereRecoloursTheWell) {
    KEL_NEEDS_DISPLAY("ColorWellX.ThePickerShowsTheColourPanelAndADragThereRecoloursTheWell");
    kelapptest::WindowedRun kel("colorwellpicker");
    std::string file = kel.dir + "/well.kelpat";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    std::string png = kel.dir + "/shot.png";
    ASSERT_TRUE(wait_for([&] { return near(shot_rgb(png, kSwatchX, kSwatchY, 8, 8), {0, 0, 1, 1}); }, 6000)) << "the blue swatch";
    // A click the window took before it was ready for the pointer is clicked again, as a person does.
    ASSERT_TRUE(wait_for([&] {
        click(kSwatchX + 4, kSwatchY + 4);
        return wait_for([&] { return popup_shown(png); }, 3000);
    }, 9000)) << "the pop-up below the well: " << png;

    // The picker: the rainbow button at the pop-up's top left (7, 16, 16 by 16), clicked again
    // when the pop-up took the first click before it was ready for the pointer.
    std::string panel;
    ASSERT_TRUE(wait_for([&] {
        click(kPopX + 15, kPopY + 24);
        return !(panel = kel.window("Colors", 4000)).empty();
    }, 12000)) << "the colour panel opens: " << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(panel);
    // Painted: its colour field is not the black of the empty screen.
    EXPECT_TRUE(wait_for([&] {
        kelapptest::Rgb c = shot_rgb(png, g.x + g.w / 3, g.y + g.h / 6, 20, 10);
        return c.r + c.g + c.b > 120;
    }, 6000)) << "the panel shows its colour field: " << png;
    keep(png, "colorwell_picker_panel.png");
    // A drag along the top of its colour field, from a third of its width to two thirds.
    const int y = g.y + g.h / 6, from = g.x + g.w / 3, to = g.x + 2 * g.w / 3;
    run({"xdotool", "mousemove", std::to_string(from), std::to_string(y), "sleep", "0.2", "mousedown", "1"});
    for (int x = from; x <= to; x += 20) run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.05"});
    run({"xdotool", "mouseup", "1"});
    kelapptest::Rgb swatch;
    EXPECT_TRUE(wait_for([&] {
        swatch = shot_rgb(png, kSwatchX, kSwatchY, 8, 8);
        return swatch.r >= 0 && !near(swatch, {0, 0, 1, 1}, 60);
    }, 6000)) << "the well follows the drag: " << swatch.r << " " << swatch.g << " " << swatch.b;
    keep(png, "colorwell_picker_dragged.png");
    std::string saved = kelapptest::saved_matching(wid, file, R"("color":\[)");
    EXPECT_EQ(saved.find(R"("color":[0.0,0.0,1.0,1.0])"), std::string::npos) << saved;
}

// A well with a preview icon draws the icon in its colour: a translucent colour as the
// gradient of that colour over black and over white, an opaque one flat. The translucent
// well's icon stayed black: the gradient its description gives was not applied.
TEST(ColorWellX, APreviewIconTakesTheWellsTranslucentColour) {
    KEL_NEEDS_DISPLAY("ColorWellX.APreviewIconTakesTheWellsTranslucentColour");
    kelapptest::WindowedRun kel("colorwellpreview");
    const char* patcher = R"({"patcher":{"rect":[60,80,500,300],"locked":1,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"colorwell","id":"obj-1","patching_rect":[40,40,60,30],"color":[1.0,0.0,0.0,0.5],"preview":"triangle_fill"}},
{"box":{"kelclass":"colorwell","id":"obj-2","patching_rect":[140,40,60,30],"color":[0.0,0.8,0.0,1.0],"preview":"triangle_fill"}}],
"lines":[]}})";
    std::string wid = kelapptest::open_patcher_file(kel, kel.dir + "/preview.kelpat", patcher, kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // The triangle's middle: the 16-unit icon drawn 24 wide at (3, 3) of the box.
    auto middle = [](int boxX) { return std::pair<int, int>{kLeft + boxX + 11, kTop + 40 + 12}; };
    std::string png = kel.dir + "/shot.png";
    kelapptest::Rgb translucent, opaque;
    EXPECT_TRUE(wait_for([&] {
        auto [ox, oy] = middle(140);
        opaque = shot_rgb(png, ox, oy, 4, 6);
        return opaque.g > 150 && opaque.r < 60;
    }, 6000)) << "the opaque well's icon is green: " << opaque.r << " " << opaque.g << " " << opaque.b << " " << png;
    auto [tx, ty] = middle(40);
    translucent = kelapptest::mean_rgb(png, tx, ty, 4, 6);
    keep(png, "colorwell_preview.png");
    // Half red over black: a dark red, not the icon's own black.
    EXPECT_TRUE(translucent.r > 90 && translucent.g < 40 && translucent.b < 40)
        << translucent.r << " " << translucent.g << " " << translucent.b << " " << png;
}
