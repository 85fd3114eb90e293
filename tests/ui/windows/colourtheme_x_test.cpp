// The colour theme editor and the colour pop-up as a person uses them: in Interface Colors,
// the Style category chosen alone, a click on the object background colour's swatch opens
// the pop-up below its row; a hue picked there repaints the open patcher's box at once; a
// click on an empty slot of the first user palette keeps the colour there, which is written
// to the simple preferences when the pop-up closes and shown in that slot at the next start.
// The palette menu exports that palette to the file the dialog names, and the next run's
// import keeps a copy in the person's Palettes folder.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <string>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// Below the Interface Colors window, which opens at the top left.
constexpr int kLeft = 450, kTop = 520;
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[450,520,500,300],"boxes":[
{"box":{"kelclass":"newobj","text":"+ 5","id":"obj-1","patching_rect":[40,30,50,22]}}],"lines":[]}})";

// The Style rows' second swatch (bgcolor) in the Interface Colors window at the top left, and
// the pop-up's corner below its row.
constexpr int kSwatchX = 309, kSwatchY = 227;
constexpr int kPopX = 219, kPopY = 240;
// The name of a row left of the pop-up ("darkcolor"): a click there closes the pop-up.
constexpr int kRowNameX = 152, kRowNameY = 301;

std::string at(int v) { return std::to_string(v); }
void click(int x, int y) { run({"xdotool", "mousemove", at(x), at(y), "sleep", "0.3", "click", "1", "sleep", "0.5"}); }

// Interface Colors opened from the window's Options menu with the Style category alone, and the
// pop-up of its second row (bgcolor) opened by a click on its swatch; false when it did not show.
bool open_style_popup(kelapptest::WindowedRun& kel, const std::string& wid, const std::string& menus, const std::string& png,
                      const std::string& name) {
    if (!kelapptest::choose_menu_item(wid, "Options", "Edit Colors...", menus)) return false;
    std::string colors = kel.window("Interface Colors");
    if (colors.empty()) return false;
    kelapptest::Geometry g = kelapptest::geometry(colors);
    run({"sleep", "0.8"});
    if (!kelapptest::open_popup([&] { click(g.x + g.w * 7 / 8, g.y + 70); })) return false;
    run({"xdotool", "key", "--delay", "150", "Down", "Down", "Down", "Down", "Down", "Return", "sleep", "0.8"});
    click(kSwatchX, kSwatchY);
    bool shown = wait_for([&] {
        run({"import", "-window", "root", png});
        // The hue strip's red end and its cyan middle.
        kelapptest::Rgb red = kelapptest::mean_rgb(png, kPopX + 33, kPopY + 12, 3, 10),
                        cyan = kelapptest::mean_rgb(png, kPopX + 30 + 171 * 48 / 100, kPopY + 12, 3, 10);
        return red.r > 180 && red.g < 90 && cyan.g > 150 && cyan.b > 150 && cyan.r < 100;
    }, 6000);
    kelapptest::keep_shot(png, name);
    return shown;
}

bool green(const kelapptest::Rgb& c) { return c.g > c.r + 60 && c.g > c.b + 60; }
bool light(const kelapptest::Rgb& c) { return c.r > 150 && c.g > 150 && c.b > 150; }

} // namespace

TEST(ColourThemeX, AStyleColourPickedInInterfaceColorsRepaintsTheBoxAndAPaletteSlotIsKept) {
    KEL_NEEDS_DISPLAY("ColourThemeX.AStyleColourPickedInInterfaceColorsRepaintsTheBoxAndAPaletteSlotIsKept");
    kelapptest::WindowedRun kel("colourtheme");
    const std::string menus = kel.dir + "/menus.tsv", file = kel.dir + "/plus.kelpat", png = kel.dir + "/shot.png";
    const std::string simple = kel.dir + "/xdg-CONFIG/kel/kelsimplepreferences.json";
    // The file dialogs answer with this file.
    const std::string exported = kel.dir + "/Greens.kelpalette";
    const std::string env = "KEL_TEST_MENU_ROWS=" + menus + "\nKEL_TEST_DIALOGS=" + exported;
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop, env);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    auto box = [&] { return kelapptest::mean_rgb(png, kLeft + 40 + 30, kTop + 30 + 7, 16, 8); };
    ASSERT_TRUE(open_style_popup(kel, wid, menus, png, "colourtheme-popup.png")) << png;
    EXPECT_FALSE(green(box())) << png;
    // The pop-up's labels read whole: "opacity" to its end, and its value on one line, clear of
    // the chooser below it.
    EXPECT_GT(kelapptest::pixels_where(png, kPopX + 33, kPopY + 143, 12, 14, light), 3) << "\"opacity\" cut short " << png;
    EXPECT_EQ(kelapptest::pixels_where(png, kPopX + 159, kPopY + 160, 41, 16, light), 0) << "the value wraps " << png;

    // A green picked on the hue strip, full and bright in the field below, repaints the box at once.
    click(kPopX + 30 + 171 / 3, kPopY + 20);
    click(kPopX + 3 + 194, kPopY + 38 + 3);
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return green(box());
    }, 6000)) << "the box repainted " << png;
    // The first slot of user palette 1, empty, keeps the colour.
    EXPECT_FALSE(green(kelapptest::mean_rgb(png, kPopX + 7, kPopY + 168, 12, 10))) << png;
    click(kPopX + 3 + 10, kPopY + 164 + 9);
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return green(kelapptest::mean_rgb(png, kPopX + 7, kPopY + 168, 12, 10));
    }, 6000)) << "the slot shows the kept colour " << png;
    kelapptest::keep_shot(png, "colourtheme-kept.png");
    // The palette menu below its label: its last item exports user palette 1.
    auto palette_menu = [&] { return kelapptest::open_popup([&] { click(kPopX + 70, kPopY + 224 + 7); }); };
    ASSERT_TRUE(palette_menu()) << png;
    run({"xdotool", "key", "--delay", "150", "Up", "Return"});
    std::string text;
    EXPECT_TRUE(wait_for([&] { return (text = slurp(exported)).find("\"colorinfo\"") != std::string::npos; }, 6000)) << text;
    EXPECT_NE(text.find("\"Greens\""), std::string::npos) << "labelled by the file's name: " << text;
    // Closed by Escape, the pop-up writes the user palettes to the simple preferences.
    run({"xdotool", "key", "Escape"});
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return !green(kelapptest::mean_rgb(png, kPopX + 7, kPopY + 168, 12, 10));
    }, 6000)) << "Escape closes the pop-up " << png;
    kelapptest::keep_shot(png, "colourtheme-closed.png");
    EXPECT_TRUE(wait_for([&] {
        std::string text = slurp(simple);
        return text.find("\"userpalettes\"") != std::string::npos && text.find("\"colorinfo\"") != std::string::npos;
    }, 8000)) << slurp(simple);
    kelapptest::keys_in(wid, "ctrl+q");
    ASSERT_NE(kel.wait_exit(15000), -1) << slurp(kel.log);

    // The next start: the pop-up's first user palette shows the kept colour in its first slot.
    std::string again = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop, env);
    ASSERT_FALSE(again.empty()) << slurp(kel.log);
    ASSERT_TRUE(open_style_popup(kel, again, menus, png, "colourtheme-next-start.png")) << png;
    EXPECT_TRUE(green(kelapptest::mean_rgb(png, kPopX + 7, kPopY + 168, 12, 10))) << png;
    EXPECT_FALSE(green(box())) << "the style colour itself is not kept without Save Colors " << png;
    // Import (the item before Export) reads the exported file and keeps a copy to list at the next start.
    ASSERT_TRUE(palette_menu()) << png;
    run({"xdotool", "key", "--delay", "150", "Up", "Up", "Return"});
    const std::string kept = kel.dir + "/xdg-DATA/kel/Palettes/Greens.kelpalette";
    EXPECT_TRUE(wait_for([&] { return slurp(kept).find("\"colorinfo\"") != std::string::npos; }, 6000)) << kept;
    click(kRowNameX, kRowNameY);
    kelapptest::keys_in(again, "ctrl+q");
    EXPECT_NE(kel.wait_exit(15000), -1) << slurp(kel.log);
}
