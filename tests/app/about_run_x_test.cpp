// The About window as a person reaches it: Kel ▸ About Kel from the window kel opens when
// started with no file, asked again while it shows (still one window), closed and asked again.
#include "run_kel.h"
#include "windowed_kel.h"
#include "xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

using xdisplay::run;

namespace {

const char* kTitle = "About Kel";

long windows_titled(const std::string& title) {
    std::string ids = kelapptest::output_of("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
    std::istringstream in(ids);
    long n = 0;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) ++n;
    return n;
}

TEST(AboutRunX, KelMenuShowsOneAboutWindowAndBuildsItAgainAfterItCloses) {
    KEL_NEEDS_DISPLAY("AboutRunX.KelMenuShowsOneAboutWindowAndBuildsItAgainAfterItCloses");
    kelapptest::WindowedRun kel("aboutrun");
    std::string menus = kel.dir + "/menus.tsv", png = kel.dir + "/about.png";
    kel.start({}, "KEL_TEST_MENU_ROWS=" + menus);
    std::string console = kel.window("Kel Console", 20000);
    ASSERT_FALSE(console.empty()) << kelapptest::slurp(kel.log);

    ASSERT_TRUE(kelapptest::choose_menu_item(console, "Kel", "About Kel", menus)) << kelapptest::slurp(menus);
    std::string about = kel.window(kTitle, 8000);
    ASSERT_FALSE(about.empty()) << "Kel > About Kel showed no About window\n" << kelapptest::slurp(kel.log);
    // Centred on the display, its canvas at the About window's size (the window adds its bars).
    kelapptest::Geometry g = kelapptest::geometry(about);
    EXPECT_GE(g.w, 492) << g.x << "," << g.y << " " << g.w << "x" << g.h;
    EXPECT_GE(g.h, 444) << g.x << "," << g.y << " " << g.w << "x" << g.h;
    int dw = 0, dh = 0;
    std::istringstream(kelapptest::output_of("xdotool getdisplaygeometry")) >> dw >> dh;
    EXPECT_NEAR(g.x + g.w / 2, dw / 2, 40) << g.x << " of " << dw;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    run({"import", "-window", "root", png});
    kelapptest::keep_shot(png, "about-window.png");
    // Its version line is painted in the top rows, light on the dark picture.
    EXPECT_GT(kelapptest::pixels_where(png, g.x, g.y, g.w, 40, [](const kelapptest::Rgb& c) { return c.r > 150; }), 20);

    // Its button's hidden cord sends "copysupportinfotoclipboard" to the global object: a
    // click puts the support information on the system clipboard. The canvas lies at the
    // window's rectangle on the display, the button under the version line.
    int left = (int)(dw * 0.5 - 246), top = (int)(dh * 0.5 - 222);
    run({"xdotool", "mousemove", std::to_string(left + 147), std::to_string(top + 38), "sleep", "0.3", "click", "1"});
    std::string clip;
    EXPECT_TRUE(kelapptest::wait_for([&] {
        clip = kelapptest::output_of("timeout 3 xclip -o -selection clipboard 2>/dev/null");
        return clip.find("\"overdrive\"") != std::string::npos;
    }, 5000)) << "clipboard: " << clip;
    EXPECT_NE(clip.find("\"version\""), std::string::npos) << clip;

    // Asked again from the console: the same window, not a second one.
    ASSERT_TRUE(kelapptest::choose_menu_item(console, "Kel", "About Kel", menus)) << kelapptest::slurp(menus);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(windows_titled(kTitle), 1);
    EXPECT_EQ(kel.find(kTitle), about);

    // Closed with ctrl+W, then asked again: built anew, as one window.
    kelapptest::keys_in(about, "ctrl+w");
    ASSERT_TRUE(kelapptest::wait_for([&] { return windows_titled(kTitle) == 0; }, 5000)) << "ctrl+W left it open";
    ASSERT_TRUE(kelapptest::choose_menu_item(console, "Kel", "About Kel", menus)) << kelapptest::slurp(menus);
    std::string again = kel.window(kTitle, 8000);
    EXPECT_FALSE(again.empty()) << "no About window after it was closed\n" << kelapptest::slurp(kel.log);
    EXPECT_EQ(windows_titled(kTitle), 1);
    EXPECT_EQ(kel.wait_exit(0), -1) << "kel ended\n" << kelapptest::slurp(kel.log);
}

} // namespace
