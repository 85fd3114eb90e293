// The channel count of a multichannel signal cord, as a person sees it: the mouse over the
// cord in a patcher unlocked for editing shows the badge on the cord's middle; the mouse
// gone, the badge goes.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 100, kTop = 80;
// A straight cord from [kelmctest 8]'s outlet at y 62 down to [print] at y 200.
const char* kPatcher = R"({"patcher":{"rect":[100,80,400,300],"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"newobj","text":"kelmctest 8","id":"obj-1","patching_rect":[40,40,120,22]}},
{"box":{"kelclass":"newobj","text":"print","id":"obj-2","patching_rect":[40,200,60,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";
constexpr int kMiddle = (62 + 200) / 2;

} // namespace

TEST(CordBadgeX, TheMouseOverAMultichannelCordShowsItsChannelCount) {
    KEL_NEEDS_DISPLAY("CordBadgeX.TheMouseOverAMultichannelCordShowsItsChannelCount");
    kelapptest::WindowedRun kel("cordbadge");
    std::string file = kel.dir + "/mc.kelpat", png = kel.dir + "/mc.png";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // Unlocked with ctrl+E, as a person edits: the grid shows.
    kelapptest::keys_in(wid, "ctrl+e");
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return kelapptest::showsGrid(png, kLeft + 250, kTop + 200, 80, 60);
    }, 8000)) << png;
    // The badge's fill (the cord's colour darkened) on both sides of a cord at x, wider
    // than the cord itself.
    auto teal = [&](int x, int y) {
        kelapptest::Rgb c = kelapptest::mean_rgb(png, kLeft + x, kTop + y, 2, 3);
        return c.g > c.r + 40 && c.g < 200;
    };
    auto badge_at = [&](int x) {
        run({"import", "-window", "root", png});
        return teal(x - 7, kMiddle - 6) && teal(x + 5, kMiddle - 6);
    };
    ASSERT_FALSE(badge_at(49)) << "no badge before the mouse comes " << png;
    // The outlet's cord runs a few pixels right of the box's edge: the mouse finds it there.
    int found = -1;
    for (int x = 42; x <= 56 && found < 0; ++x) {
        run({"xdotool", "mousemove", std::to_string(kLeft + x), std::to_string(kTop + kMiddle), "sleep", "0.25"});
        for (int cx = x - 2; cx <= x + 2 && found < 0; ++cx)
            if (badge_at(cx)) found = cx;
    }
    ASSERT_GE(found, 0) << "the badge shows over the cord " << png << slurp(kel.log);
    fs::copy_file(png, kel.dir + "/../cordbadge-shown.png", fs::copy_options::overwrite_existing);
    run({"xdotool", "mousemove", std::to_string(kLeft + 250), std::to_string(kTop + 250), "sleep", "0.2"});
    EXPECT_TRUE(wait_for([&] { return !badge_at(found); }, 3000)) << "gone with the mouse " << png;
}
