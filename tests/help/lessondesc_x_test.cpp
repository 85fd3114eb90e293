// A movie lesson as a person takes it in kel's own run (kel plays no movie, so the
// lesson's controls show without a picture): before the start the introduction pop-up
// shows beside the working canvas; a click on the play button starts the lesson and the
// pop-up becomes the first step's description, with its text.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using kelapptest::wait_for;
using xdisplay::run;

namespace {

void click(int x, int y) { run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.25", "click", "1"}); }
void keep(const std::string& png, const char* name) {
    kelapptest::keep_picture(png, name);
    if (const char* dir = std::getenv("KEL_TEST_SHOTS")) {
        std::error_code e;
        std::filesystem::copy_file(png, std::filesystem::path(dir) / name, std::filesystem::copy_options::overwrite_existing, e);
    }
}
// The orange of the pop-up's title circle ("lesson_step_circle").
bool orange(juce::Colour c) { return c.getRed() > 220 && c.getGreen() > 130 && c.getGreen() < 185 && c.getBlue() < 90; }
bool lit(const kelapptest::Rgb& c) { return c.r > 190 && c.g > 190 && c.b > 190; }

// The title circle's box on the screen (left, top, right, bottom), or all -1.
struct Box {
    int l = -1, t = -1, r = -1, b = -1;
};
// Orange, bright or dimmed: the play button's circle pulses while it waits for a click.
bool orangish(juce::Colour c) {
    int r = c.getRed(), g = c.getGreen(), b = c.getBlue();
    return r > 120 && r - b > 70 && g * 10 > r * 5 && g * 10 < r * 8;
}
Box orange_box(const std::string& png, int x, int y, int w, int h, bool (*test)(juce::Colour) = orange) {
    Box o;
    juce::Image img = juce::ImageFileFormat::loadFrom(juce::File(png));
    if (!img.isValid()) return o;
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx)
            if (test(img.getPixelAt(xx, yy))) {
                if (o.l < 0 || xx < o.l) o.l = xx;
                if (o.t < 0) o.t = yy;
                o.r = std::max(o.r, xx), o.b = std::max(o.b, yy);
            }
    return o;
}

} // namespace

TEST(LessonDescriptionX, TheIntroductionGivesWayToTheFirstStepsDescription) {
    KEL_NEEDS_DISPLAY("LessonDescriptionX.TheIntroductionGivesWayToTheFirstStepsDescription");
    kelapptest::WindowedRun kel("lessondesc");
    kel.start({std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/fixtures/lessons/movie.kellesson"});
    std::string wid = kel.window("lesson Watch");
    ASSERT_FALSE(wid.empty()) << kelapptest::slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);

    // The introduction: its title circle near the window's top, wider than a step's.
    std::string intro = kel.dir + "/intro.png";
    Box a;
    juce::Point<int> at{-1, -1}, last{-2, -2};
    // The play button, the orange circle of the controls row; found at the same place
    // twice in a row once the drawer has finished opening and the window growing.
    EXPECT_TRUE(wait_for([&] {
        run({"xdotool", "sleep", "0.4"});
        run({"import", "-window", "root", intro});
        g = kelapptest::geometry(wid);
        a = orange_box(intro, g.x, g.y + 40, g.w, 160);
        last = at;
        Box play = orange_box(intro, g.x + g.w / 3, g.y + g.h - 75, g.w * 2 / 3, 45, orangish);
        at = play.l >= 0 ? juce::Point<int>((play.l + play.r) / 2, (play.t + play.b) / 2) : juce::Point<int>(-1, -1);
        return a.l >= 0 && a.r - a.l > 100 && play.r - play.l > 20 && at == last;
    }, 10000)) << "the introduction shows: " << intro;
    keep(intro, "lessondesc_intro.png");
    // Its picture: the white play circle inside the pop-up, below the title.
    EXPECT_GT(kelapptest::pixels_where(intro, a.l, a.b + 20, 120, 70, lit), 100) << intro;
    ASSERT_GT(at.x, 0) << intro;
    click(at.x, at.y);
    std::string step = kel.dir + "/step.png";
    Box s;
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", step});
        s = orange_box(step, g.x, g.y + 40, g.w, 160);
        return s.l >= 0 && s.r - s.l < 90;   // "Step 1" is a short title
    }, 6000)) << "the first step's description replaces the introduction: " << step;
    keep(step, "lessondesc_step1.png");
    // The step's text in white below the title bar, within the 220-wide pop-up.
    EXPECT_GT(kelapptest::pixels_where(step, s.l, s.b + 8, 210, 40, lit), 30) << step;

    EXPECT_EQ(kel.wait_exit(300), -1) << "kel runs on: " << kelapptest::slurp(kel.log);
}
