// A colour row of the side bar's Inspector in kel's own run: a click on its swatch opens
// the colour pop-up below the row; a colour chosen there recolours the swatch and the box,
// ctrl+S saves it, and one ctrl+Z takes it back.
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

constexpr int kLeft = 100, kTop = 80;
// The side bar's own toolbar above the inspector's tab box.
constexpr int kBar = 34;
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,600,400],"boxes":[
{"box":{"kelclass":"calendargrid","id":"obj-1","patching_rect":[30,30,140,140]}}],"lines":[]}})";

// The drawer's Basic tab lists the calendar grid's colours; "Event 1 Color" ("color") is
// the second, its swatch in the value column, and the pop-up opens below its row.
constexpr int kSwatchX = kLeft + 798, kSwatchY = kTop + kBar + 162;
constexpr int kPopX = kLeft + 722, kPopY = kTop + kBar + 175;

void keep(const std::string& png, const char* name) {
    kelapptest::keep_picture(png, name);
    if (const char* dir = std::getenv("KEL_TEST_SHOTS"))
        std::filesystem::copy_file(png, std::filesystem::path(dir) / name, std::filesystem::copy_options::overwrite_existing);
}
void click(int x, int y) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3", "click", "1"});
}
// The pop-up's hue strip (30, 4, 171 by 32): red at its left, cyan near its middle.
bool popup_shown(const std::string& png) {
    run({"import", "-window", "root", png});
    kelapptest::Rgb red = kelapptest::mean_rgb(png, kPopX + 33, kPopY + 10, 3, 10),
                    cyan = kelapptest::mean_rgb(png, kPopX + 30 + 171 * 48 / 100, kPopY + 10, 3, 10);
    return red.r > 180 && red.g < 90 && red.b < 90 && cyan.g > 150 && cyan.b > 150 && cyan.r < 100;
}
// The saved "color" of the box, or -1s.
t_jrgba saved_colour(const std::string& saved) {
    std::smatch m;
    static const std::regex re(R"("color":\[([-0-9.e]+),([-0-9.e]+),([-0-9.e]+),([-0-9.e]+)\])");
    if (!std::regex_search(saved, m, re)) return {-1, -1, -1, -1};
    return {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
}

} // namespace

TEST(InspectorColourX, AColourChosenFromARowsPopupIsSetAsOneUndoStep) {
    KEL_NEEDS_DISPLAY("InspectorColourX.AColourChosenFromARowsPopupIsSetAsOneUndoStep");
    kelapptest::WindowedRun kel("inspectorcolour");
    const std::string file = kel.dir + "/grid.kelpat";
    {
        FILE* f = std::fopen(file.c_str(), "w");
        std::fputs(kPatcher, f);
        std::fclose(f);
    }
    int top = 0;
    std::string wid = kelapptest::start_unlocked(kel, file, kLeft, kTop, 30, 30, 140, 140, 400, 300, top);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    std::string first = kelapptest::saved_matching(wid, file, "calendargrid");
    const t_jrgba before = saved_colour(first);
    click(kLeft + 100, kTop + 100);
    kelapptest::keys_in(wid, "ctrl+i");
    const std::string png = kel.dir + "/shot.png";
    auto highlighted = [](const kelapptest::Rgb& c) { return c.b > c.r + 40 && c.b > 180; };
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return kelapptest::pixels_where(png, kLeft + 600, kTop + kBar, 300, 30, highlighted) > 200;
    })) << png;
    EXPECT_FALSE(popup_shown(png));
    click(kSwatchX, kSwatchY);
    ASSERT_TRUE(wait_for([&] { return popup_shown(png); }, 6000)) << "the pop-up below the row: " << png;
    keep(png, "inspector_colour_popup.png");
    click(kPopX + 70, kPopY + 224 + 7);
    run({"xdotool", "sleep", "0.6", "key", "Down", "Down", "Down", "Down", "sleep", "0.2", "key", "Return", "sleep", "0.5"});
    const t_jrgba orange = rovi_default_color_rgba(6);
    click(kPopX + 3 + (int)(6.5 * 19.8), kPopY + 164 + 9);
    const auto is_orange = [&](const kelapptest::Rgb& c) {
        return kelapptest::near_rgb(c, (int)(orange.red * 255 + 0.5), (int)(orange.green * 255 + 0.5), (int)(orange.blue * 255 + 0.5),
                                    16);
    };
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return is_orange(kelapptest::mean_rgb(png, kSwatchX - 20, kSwatchY - 2, 30, 4));
    }, 6000)) << "the swatch shows the chosen colour: " << png;
    keep(png, "inspector_colour_chosen.png");

    std::string saved = kelapptest::saved_matching(wid, file, R"("color":\[1)");
    t_jrgba now = saved_colour(saved);
    EXPECT_NEAR(now.red, orange.red, 1e-3) << saved;
    EXPECT_NEAR(now.green, orange.green, 1e-3);
    EXPECT_NEAR(now.blue, orange.blue, 1e-3);
    kelapptest::keys_in(wid, "ctrl+z");
    ASSERT_TRUE(wait_for([&] {
        saved = kelapptest::saved_matching(wid, file, "calendargrid");
        t_jrgba back = saved_colour(saved);
        return back.red == before.red && back.green == before.green && back.blue == before.blue;
    }, 8000)) << "one ctrl+Z takes the colour back: " << saved;
}
