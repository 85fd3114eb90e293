// Mapping mode in kel's own window, as a person reaches it: Options ▸ MIDI Mapping veils the
// canvas (halfway to white smoke) and frames it in the mapping colour; Escape in the canvas
// ends it and the canvas shows again as it was; Options ▸ Key Mapping veils it again.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <string>

using kelapptest::Rgb;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 100, kTop = 80;
// Dark, so that the veil shows plainly.
const char* kPatcher = R"({"patcher":{"rect":[100,80,400,300],"locked":1,"toolbarvisible":0,"locked_bgcolor":[0.1,0.15,0.4,1.0],"boxes":[
{"box":{"kelclass":"newobj","text":"print","id":"obj-1","patching_rect":[40,30,50,22]}}],
"lines":[]}})";

bool dark(const Rgb& c) { return kelapptest::near_rgb(c, 26, 38, 102, 14); }
// The dark blue halfway to white smoke.
bool veiled(const Rgb& c) { return kelapptest::near_rgb(c, 135, 141, 173, 16); }

} // namespace

TEST(MappingModeX, TheOptionsMenuVeilsTheCanvasAndEscapeEndsIt) {
    KEL_NEEDS_DISPLAY("MappingModeX.TheOptionsMenuVeilsTheCanvasAndEscapeEndsIt");
    kelapptest::WindowedRun kel("mappingmode");
    const std::string menus = kel.dir + "/menus.tsv", file = kel.dir + "/mapping.kelpat";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop, "KEL_TEST_MENU_ROWS=" + menus);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    const std::string png = kel.dir + "/shot.png";
    // Middle of the empty canvas, and just inside its left edge (in the overlay's frame).
    auto middle = [&] { return kelapptest::Picture(png).at(kLeft + 250, kTop + 180); };
    auto edge = [&] { return kelapptest::Picture(png).at(kLeft + 2, kTop + 180); };
    auto shot = [&] { run({"import", "-window", "root", png}); };
    shot();
    ASSERT_TRUE(dark(middle()) && dark(edge())) << png;
    struct Step {
        const char* item;
    };
    for (const Step& s : {Step{"MIDI Mapping"}, Step{"Key Mapping"}}) {
        SCOPED_TRACE(s.item);
        ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Options", s.item, menus)) << slurp(menus);
        EXPECT_TRUE(wait_for([&] {
            shot();
            return veiled(middle());
        }, 5000)) << "no veil: " << middle().r << "," << middle().g << "," << middle().b << " " << png;
        EXPECT_FALSE(dark(edge()) || veiled(edge())) << "no frame along the edge: " << edge().r << "," << edge().g << ","
                                                     << edge().b;
        kelapptest::keep_shot(png, std::string("mappingmode-") + (s.item[0] == 'M' ? "midi" : "key") + ".png");
        kelapptest::keys_in(wid, "Escape");
        EXPECT_TRUE(wait_for([&] {
            shot();
            return dark(middle()) && dark(edge());
        }, 5000)) << "Escape leaves the veil: " << png;
    }
}
