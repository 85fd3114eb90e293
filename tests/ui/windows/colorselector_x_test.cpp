// A colour selector box in kel's own window, driven with xdotool as a person would: the load
// bang's "color 1 0 0 1" shows red in its preview, a drag in its colour field changes the
// box's "color" (the preview follows), and saving writes the new colour. Then the palette:
// a click on a swatch makes its colour the box's (saved), "store" and a click on another
// swatch stores the colour there (painted), "load" reads a palette file chosen in the open
// dialog, "save" writes the palette where the save dialog says, and quitting writes the
// changed palette into the preferences folder.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <vector>
#include <regex>
#include <string>
#include <sys/wait.h>

using kelapptest::mean_rgb;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 100, kTop = 80;                  // the canvas on the screen
constexpr int kSelX = kLeft + 20, kSelY = kTop + 80;   // the selector's corner
// The parts of a 300 × 420 selector: the preview band and the colour field.
constexpr int kPreviewX = kSelX + 150, kPreviewY = kSelY + 19;
constexpr int kFieldX = kSelX + 4, kFieldY = kSelY + 38, kFieldW = 247, kFieldH = 100;

const char* kPatcher = R"({"patcher":{"rect":[100,80,700,560],"locked":1,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"newobj","text":"loadbang","id":"lb","patching_rect":[20,10,70,22]}},
{"box":{"kelclass":"message","text":"color 1 0 0 1","id":"m","patching_rect":[20,40,100,22]}},
{"box":{"kelclass":"colorselector","id":"cs","patching_rect":[20,80,300,420]}}],
"lines":[{"patchline":{"source":["lb",0],"destination":["m",0]}},
{"patchline":{"source":["m",0],"destination":["cs",0]}}]}})";

std::string num(int v) { return std::to_string(v); }

// The middle of palette swatch i on the screen: eight to a row, 35 apart, rows 22 apart,
// below the buttons (the "store" button's middle is at selector 165, 244). A hovered swatch
// shows its number at its left, so its colour is read right of the middle.
int swatchX(int i) { return kSelX + 10 + 35 * (i % 8) + 15; }
int swatchY(int i) { return kSelY + 264 + 22 * (i / 8) + 9; }
constexpr int kStoreX = kSelX + 165, kStoreY = kSelY + 244;
constexpr int kLoadX = kSelX + 215, kSaveX = kSelX + 265;   // on the store button's row

void clickAt(int x, int y) { run({"xdotool", "mousemove", num(x), num(y), "sleep", "0.2", "click", "1", "sleep", "0.2"}); }

// The four numbers of the first "color" of a saved text.
bool colourIn(const std::string& text, const std::string& after, double c[4]) {
    size_t from = text.find(after);
    if (from == std::string::npos) return false;
    std::smatch m;
    const std::string rest = text.substr(from);
    const std::regex colour(R"re("color"\s*:\s*\[\s*([-0-9.e]+)\s*,\s*([-0-9.e]+)\s*,\s*([-0-9.e]+)\s*,\s*([-0-9.e]+)\s*\])re");
    if (!std::regex_search(rest, m, colour)) return false;
    for (int i = 0; i < 4; ++i) c[i] = std::stod(m[i + 1]);
    return true;
}

std::string shot(const kelapptest::WindowedRun& kel, const std::string& name) {
    std::string png = kel.dir + "/" + name + ".png";
    run({"import", "-window", "root", png});
    return png;
}

} // namespace

TEST(ColorSelectorX, LoadBangShowsRedAndADragChangesTheSavedColour) {
    KEL_NEEDS_DISPLAY("ColorSelectorX.LoadBangShowsRedAndADragChangesTheSavedColour");
    kelapptest::WindowedRun kel("colorselector");
    const std::string file = kel.dir + "/picker.kelpat";
    // The file dialogs answer with this palette file: swatch 1 blue in it, the rest unlisted.
    const std::string paletteFile = kel.dir + "/mine.kelswatches";
    std::ofstream(paletteFile) << R"({"swatches":[{"color":[0,0,0,1]},{"color":[0,0,1,1]}]})";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop, "KEL_TEST_DIALOGS=" + paletteFile);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    std::string png;
    ASSERT_TRUE(wait_for([&] {
        png = shot(kel, "loaded");
        return kelapptest::near_rgb(mean_rgb(png, kPreviewX - 20, kPreviewY - 3, 40, 6), 255, 0, 0, 12);
    }, 8000)) << "the preview shows the colour the load bang sent: " << png;
    // The field of a red hue: nearly white at its top left, strong red at its right.
    kelapptest::Rgb pale = mean_rgb(png, kFieldX + 8, kFieldY + 8, 4, 4);
    kelapptest::Rgb strong = mean_rgb(png, kFieldX + kFieldW - 20, kFieldY + 20, 4, 4);
    EXPECT_TRUE(pale.r > 235 && pale.g > 220 && pale.b > 220) << png;
    EXPECT_TRUE(strong.r > 180 && strong.g < 40 && strong.b < 40) << png;

    // A drag down the field to its lower middle: half saturation, dark.
    const int x0 = kFieldX + kFieldW - 20, y0 = kFieldY + 10;
    const int x1 = kFieldX + kFieldW / 2, y1 = kFieldY + kFieldH * 3 / 4;
    run({"xdotool", "mousemove", num(x0), num(y0), "sleep", "0.2", "mousedown", "1", "sleep", "0.1", "mousemove",
         num((x0 + x1) / 2), num((y0 + y1) / 2), "sleep", "0.1", "mousemove", num(x1), num(y1), "sleep", "0.2", "mouseup",
         "1"});
    ASSERT_TRUE(wait_for([&] {
        png = shot(kel, "dragged");
        kelapptest::Rgb c = mean_rgb(png, kPreviewX - 20, kPreviewY - 3, 40, 6);
        return c.r < 120 && c.r > 20 && c.g < c.r;
    }, 5000)) << png;
    kelapptest::Rgb shown = mean_rgb(png, kPreviewX - 20, kPreviewY - 3, 40, 6);

    std::string saved = kelapptest::saved_matching(wid, file, R"("kelclass":"colorselector")");
    std::smatch m;
    const std::regex colour(R"re("color":\[([-0-9.e]+),([-0-9.e]+),([-0-9.e]+),([-0-9.e]+)\])re");
    ASSERT_TRUE(std::regex_search(saved, m, colour)) << saved;
    const double r = std::stod(m[1]), g = std::stod(m[2]), b = std::stod(m[3]), a = std::stod(m[4]);
    EXPECT_NE(r, 1.0) << saved;
    EXPECT_NEAR(r * 255, shown.r, 12) << "the saved colour is the one shown";
    EXPECT_NEAR(g * 255, shown.g, 12);
    EXPECT_NEAR(b * 255, shown.b, 12);
    EXPECT_EQ(a, 1.0);
    EXPECT_NEAR(g, b, 0.02) << "still a red hue";

    // A click on swatch 8 (207, 95, 95 of the defaults): the preview and the saved box take it.
    clickAt(swatchX(8), swatchY(8));
    ASSERT_TRUE(wait_for([&] {
        png = shot(kel, "swatch");
        return kelapptest::near_rgb(mean_rgb(png, kPreviewX - 20, kPreviewY - 3, 40, 6), 207, 95, 95, 6);
    }, 5000)) << "the preview shows the swatch's colour: " << png;
    kelapptest::keep_shot(png, "colorselector-swatch");
    saved = kelapptest::saved_matching(wid, file, R"("color"\s*:\s*\[\s*0\.81)");
    double c[4] = {};
    ASSERT_TRUE(colourIn(saved, "", c)) << saved;
    EXPECT_NEAR(c[0], 207 / 255.0, 1e-4) << saved;
    EXPECT_NEAR(c[1], 95 / 255.0, 1e-4) << saved;
    EXPECT_NEAR(c[2], 95 / 255.0, 1e-4) << saved;
    EXPECT_EQ(c[3], 1.0) << saved;

    // "store", then swatch 20: the swatch now shows the current colour and the box keeps it.
    kelapptest::Rgb before = mean_rgb(png, swatchX(20) + 5, swatchY(20) - 3, 6, 6);
    EXPECT_TRUE(kelapptest::near_rgb(before, 128, 183, 195, 10)) << before.r << " " << before.g << " " << before.b << " " << png;
    clickAt(kStoreX, kStoreY);
    clickAt(swatchX(20), swatchY(20));
    ASSERT_TRUE(wait_for([&] {
        png = shot(kel, "stored");
        return kelapptest::near_rgb(mean_rgb(png, swatchX(20) + 5, swatchY(20) - 3, 6, 6), 207, 95, 95, 10);
    }, 5000)) << "the stored swatch shows the colour: " << png;
    kelapptest::keep_shot(png, "colorselector-stored");
    EXPECT_TRUE(kelapptest::near_rgb(mean_rgb(png, kPreviewX - 20, kPreviewY - 3, 40, 6), 207, 95, 95, 6)) << png;
    // Store mode ended with that click: swatch 9 picked next is the box's colour again.
    clickAt(swatchX(9), swatchY(9));
    ASSERT_TRUE(wait_for([&] {
        png = shot(kel, "picked");
        return kelapptest::near_rgb(mean_rgb(png, kPreviewX - 20, kPreviewY - 3, 40, 6), 211, 93, 138, 6);
    }, 5000)) << png;
    saved = kelapptest::saved_matching(wid, file, R"("color"\s*:\s*\[\s*0\.82)");

    // "load" through the open dialog: swatch 1 turns blue, swatch 20 keeps what was stored.
    clickAt(kLoadX, kStoreY);
    ASSERT_TRUE(wait_for([&] {
        png = shot(kel, "loaded-palette");
        return kelapptest::near_rgb(mean_rgb(png, swatchX(1) + 5, swatchY(1) - 3, 6, 6), 0, 0, 255, 10);
    }, 5000)) << "the loaded swatch is blue: " << png;
    kelapptest::keep_shot(png, "colorselector-loaded");
    EXPECT_TRUE(kelapptest::near_rgb(mean_rgb(png, swatchX(20) + 5, swatchY(20) - 3, 6, 6), 207, 95, 95, 10)) << png;
    // "save" through the save dialog writes the whole palette over that file.
    clickAt(kSaveX, kStoreY);
    size_t written = 0;
    ASSERT_TRUE(wait_for([&] {
        const std::string text = slurp(paletteFile);
        written = 0;
        for (size_t at = text.find("\"color\""); at != std::string::npos; at = text.find("\"color\"", at + 1)) ++written;
        return written == 56;
    }, 5000)) << written << " entries in " << slurp(paletteFile);

    // Quitting writes the changed palette: 56 entries, swatch 20 the stored colour.
    kelapptest::keys_in(wid, "ctrl+q");
    ASSERT_TRUE(wait_for([&] { return waitpid(kel.pid, nullptr, WNOHANG) == kel.pid; }, 15000)) << slurp(kel.log);
    kel.pid = -1;
    const std::string palette = slurp(kel.dir + "/xdg-CONFIG/kel/swatches.kelswatches");
    std::vector<std::array<double, 4>> entries;
    for (size_t at = palette.find("\"color\""); at != std::string::npos; at = palette.find("\"color\"", at + 1)) {
        double e[4] = {};
        if (colourIn(palette.substr(at), "\"color\"", e)) entries.push_back({e[0], e[1], e[2], e[3]});
    }
    ASSERT_EQ(entries.size(), 56u) << palette;
    EXPECT_NEAR(entries[20][0], 207 / 255.0, 1e-4) << palette;
    EXPECT_NEAR(entries[20][1], 95 / 255.0, 1e-4);
    EXPECT_NEAR(entries[19][0], 21 / 255.0, 1e-4) << "the others keep their colours";
    EXPECT_EQ(entries[1][2], 1.0) << "the loaded swatch";
    EXPECT_EQ(entries[1][0], 0.0);
}
