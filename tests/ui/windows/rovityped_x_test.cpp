// Two rovi controls typed into a new patcher as a person types them, looked at locked: the
// tab selector of the default size shows its third name whole (not cut at its tab's edge),
// and the slider shows its track, a dark column from under its name to above its number.
// Screenshot kept as rovityped.png.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

const int kLeft = 34, kTop = 58;   // the new window's canvas in the window
// The saved rectangle of the box of that class (x, y, w, h); false when it is not there.
bool saved_rect(const std::string& saved, const std::string& kelclass, double r[4]) {
    size_t at = saved.find("\"kelclass\":\"" + kelclass + "\"");
    if (at == std::string::npos) return false;
    size_t box = saved.rfind("{\"box\":{", at);
    size_t p = saved.find("\"patching_rect\":[", box);
    return p != std::string::npos &&
           std::sscanf(saved.c_str() + p, "\"patching_rect\":[%lf,%lf,%lf,%lf", r, r + 1, r + 2, r + 3) == 4;
}

} // namespace

TEST(RoviTypedX, TheTabShowsItsThirdNameWholeAndTheSliderItsTrack) {
    KEL_NEEDS_DISPLAY("RoviTypedX.TheTabShowsItsThirdNameWholeAndTheSliderItsTrack");
    kelapptest::WindowedRun kel("rovi-typed");
    std::string saved_path = kel.dir + "/rovi.kelpat", png = kel.dir + "/rovi.png";
    std::string wid = kel.start_untitled("KEL_TEST_DIALOGS=" + saved_path);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return kelapptest::showsGrid(png, kLeft + 20, kTop + 300, 200, 100);
    })) << "no grid on the new canvas: " << png;
    kelapptest::Geometry g = kelapptest::geometry(wid);
    run({"xdotool", "windowfocus", "--sync", wid});
    for (auto [name, x, y] : {std::tuple{"rovi.tab", 45, 45}, std::tuple{"rovi.slider", 240, 45}}) {
        run({"xdotool", "mousemove", std::to_string(g.x + kLeft + x), std::to_string(g.y + kTop + y), "sleep", "0.2", "click",
             "--repeat", "2", "--delay", "80", "1", "sleep", "0.4"});
        run({"xdotool", "type", "--delay", "30", name});
        run({"xdotool", "key", "Return", "sleep", "0.4"});
    }
    std::string saved = kelapptest::saved_matching(wid, saved_path, "\"kelclass\":\"rovi.slider\"");
    double tab[4], slider[4];
    ASSERT_TRUE(saved_rect(saved, "rovi.tab", tab)) << saved;
    ASSERT_TRUE(saved_rect(saved, "rovi.slider", slider)) << saved;
    EXPECT_EQ(tab[2], 100);
    EXPECT_EQ(tab[3], 20);
    // Locked, nothing but the boxes themselves shows.
    kelapptest::keys_in(wid, "ctrl+e");
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return !kelapptest::showsGrid(png, kLeft + 20, kTop + 300, 200, 100);
    })) << "not locked: " << png;
    kelapptest::keep_shot(png, "rovityped.png");
    kelapptest::Picture shown(png);
    auto rgb = [&](int x, int y) { return shown.at(kLeft + x, kTop + y); };
    // The third tab: from the right end of the box, the run of its fill along a row above the
    // names (a grey unlike the white canvas), then the light ink of its name inside it.
    const int tx = (int)tab[0], ty = (int)tab[1];
    auto fill = [&](int x) {
        kelapptest::Rgb c = rgb(x, ty + 3);
        return c.r < 220 && std::abs(c.r - rgb(tx + (int)tab[2] - 8, ty + 3).r) < 12;
    };
    int end = tx + (int)tab[2] - 3;
    while (end > tx && !fill(end)) --end;
    int start = end;
    while (start > tx && fill(start - 1)) --start;
    ASSERT_GT(end - start, 15) << "no third tab: " << png;
    const int base = rgb(start + 2, ty + 3).r;
    auto ink = [&](int x) {
        for (int y = ty + 5; y < ty + 16; ++y)
            if (std::abs(rgb(x, y).r - base) > 60) return true;
        return false;
    };
    int first = -1, last = -1;
    for (int x = start; x <= end; ++x)
        if (ink(x)) {
            if (first < 0) first = x;
            last = x;
        }
    ASSERT_GE(first, 0) << "no name in the third tab: " << png;
    EXPECT_GT(first, start) << "the third name runs into its tab's left edge: " << png;
    EXPECT_LT(last, end) << "the third name is cut at its tab's right edge: " << png;
    // The slider's track: a dark column through the box's middle rows.
    int dark_rows = 0;
    for (int y = (int)slider[1] + 25; y < (int)(slider[1] + slider[3]) - 25; ++y)
        for (int x = (int)slider[0]; x < (int)(slider[0] + slider[2]); ++x) {
            kelapptest::Rgb c = rgb(x, y);
            if (c.r >= 0 && c.r < 90 && c.g < 90 && c.b < 90) {
                ++dark_rows;
                break;
            }
        }
    EXPECT_GT(dark_rows, 30) << "no track: " << png;
}
