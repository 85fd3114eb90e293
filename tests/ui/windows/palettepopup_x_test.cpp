// The object palette as a person opens it: "palettepopup" typed into a box, the patcher
// locked, the box double-clicked. Hovering an icon names its class, the second tab shows the
// other category, and releasing on an icon puts that box in the patcher, which saves it.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

void move_to(const kelapptest::Geometry& g, int x, int y) {
    run({"xdotool", "mousemove", std::to_string(g.x + x), std::to_string(g.y + y), "sleep", "0.4"});
}
void click_at(const kelapptest::Geometry& g, int x, int y) {
    move_to(g, x, y);
    run({"xdotool", "click", "1", "sleep", "0.5"});
}
// Kept beside the run, and in KEL_TEST_SHOTS when it is set.
void shot(const std::string& png, const std::string& name) {
    kelapptest::keep_picture(png, name);
    if (const char* dir = std::getenv("KEL_TEST_SHOTS")) {
        std::error_code e;
        std::filesystem::copy_file(png, std::filesystem::path(dir) / name, std::filesystem::copy_options::overwrite_existing, e);
    }
}
int count(const std::string& text, const std::string& word) {
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

} // namespace

TEST(PalettePopupX, ADoubleClickedPaletteNamesAndPlacesItsClasses) {
    KEL_NEEDS_DISPLAY("PalettePopupX.ADoubleClickedPaletteNamesAndPlacesItsClasses");
    kelapptest::WindowedRun kel("palettepopup");
    std::string saved_path = kel.dir + "/palette.kelpat";
    int top = 0, left = 0;
    std::string wid = kel.open_untitled("KEL_TEST_DIALOGS=" + saved_path, top, left);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::double_click_canvas(wid, top, left, 60, 50);
    run({"xdotool", "type", "--delay", "60", "palettepopup"});
    run({"xdotool", "key", "--delay", "80", "Return"});
    kelapptest::double_click_canvas(wid, top, left, 300, 300);   // off the box
    kelapptest::keys_in(wid, "ctrl+e");
    run({"xdotool", "sleep", "0.5"});
    kelapptest::double_click_canvas(wid, top, left, 70, 58);
    std::string pal = kel.window("Palette", 8000);
    ASSERT_FALSE(pal.empty()) << slurp(kel.log);
    kelapptest::Geometry p = kelapptest::geometry(pal);
    // Two categories of at most four icons: the narrow canvas, 114 high, under the
    // window's menu bar.
    EXPECT_EQ(p.w, 240);
    const int bar = p.h - 114;
    EXPECT_GE(bar, 0);
    EXPECT_LE(bar, 40) << p.h;
    auto light = [](const kelapptest::Rgb& c) { return c.r + c.g + c.b > 450; };

    // Hovering the first icon (x 12, y 45) writes its class name under the divider (y 82, its line 2 points).
    const std::string png = kel.dir + "/palette.png";
    move_to(p, 120, bar + 200);   // below the palette, off its icons
    // Painted: the first icon's light frame shows, the name line is empty.
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", pal, png});
        return kelapptest::pixels_where(png, 12, bar + 45, 24, 24, light) > 20;
    }, 5000)) << png;
    EXPECT_LT(kelapptest::pixels_where(png, 8, bar + 87, 100, 14, light), 5);
    const int before = kelapptest::pixels_where(png, 8, bar + 87, 100, 14, light);
    move_to(p, 24, bar + 57);
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", pal, png});
        return kelapptest::pixels_where(png, 8, bar + 87, 100, 14, light) > before + 20;
    }, 5000)) << png;
    shot(png, "palette_hover.png");

    // Releasing on it places a button; the second tab shows the "rovi." classes.
    click_at(p, 24, bar + 57);
    click_at(p, 210, bar + 18);
    const std::string png2 = kel.dir + "/palette_rovi.png";
    run({"import", "-window", pal, png2});
    shot(png2, "palette_rovi.png");
    click_at(p, 24, bar + 57);

    kelapptest::keys_in(wid, "ctrl+s");
    std::string saved = kelapptest::saved_matching(wid, saved_path, "\"kelclass\":\"rovi.");
    EXPECT_NE(saved.find("\"palettepopup\""), std::string::npos) << saved;
    // One button and one dial, each at the centre of what the 640 by 480 canvas shows.
    EXPECT_EQ(count(saved, "\"kelclass\":\"button\",\"patching_rect\":[320.0,240.0,"), 1) << saved;
    EXPECT_EQ(count(saved, "\"kelclass\":\"rovi.dial\""), 1) << saved;
    EXPECT_NE(saved.find("\"patching_rect\":[320.0,240.0,29.5"), std::string::npos) << saved;
    EXPECT_EQ(slurp(kel.log).find("no such object"), std::string::npos) << slurp(kel.log);
}
