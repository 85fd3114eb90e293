// A lesson as a person takes it in kel's own run: kel started on a web lesson of three
// steps opens the working patcher "lesson Intro" with the player in its drawer; three
// clicks on the next button (the first starts the lesson) reach the last step, whose next
// button goes dim, and the calendar file holds the lesson's completion once; the working
// copy then closes without asking to be saved.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/help/lesson_x.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

using kelapptest::slurp;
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
// The light grey of an enabled step button ("patcherbrowser_results_textcolor").
bool lit(const kelapptest::Rgb& c) { return c.r > 190 && c.g > 190 && c.b > 190; }
long count_of(const std::string& text, const std::string& what) {
    long n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

} // namespace

TEST(LessonX, ThreeClicksOnNextReachTheLastStepAndRecordTheCompletion) {
    KEL_NEEDS_DISPLAY("LessonX.ThreeClicksOnNextReachTheLastStepAndRecordTheCompletion");
    kelapptest::WindowedRun kel("lesson");
    std::string lesson = std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/fixtures/lessons/intro.kellesson";
    std::string menus = kel.dir + "/menus.txt";
    kel.start({lesson}, "KEL_TEST_MENU_ROWS=" + menus);
    std::string wid = kel.window("lesson Intro");
    ASSERT_FALSE(wid.empty()) << "the working patcher is an untitled copy named after the lesson: " << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    ASSERT_GT(g.w, 400);

    // The player's buttons sit in the drawer's lower part: the next button is the rightmost
    // lit shape of that band before the lesson starts (the step comment is still empty).
    std::string start = kel.dir + "/start.png";
    int nextX = -1, nextY = -1;
    EXPECT_TRUE(lessontest::find_next_button(wid, start, nextX, nextY)) << "the player shows its next button: " << start;
    g = kelapptest::geometry(wid);
    keep(start, "lesson_start.png");
    // The step's page fills the media area of the drawer (its right edge shows no grey of the
    // box behind it) and covers none of the working canvas left of the drawer.
    // The drawer is the smaller of 500 and 38 % of the display's width.
    int displayWidth = std::atoi(kelapptest::output_of("xdotool getdisplaygeometry").c_str());
    ASSERT_GT(displayWidth, 0);
    const int drawerLeft = g.x + g.w - std::min(500, (int)(displayWidth * 0.38));
    EXPECT_FALSE(kelapptest::near_rgb(kelapptest::mean_rgb(start, g.x + g.w - 20, g.y + 160, 12, 80), 221, 221, 221, 8))
        << "the page leaves the drawer's right part: " << start;
    EXPECT_GT(kelapptest::mean_grey(start, drawerLeft - 28, g.y + 160, 16, 80), 0.9)
        << "the page lies over the working canvas: " << start;
    ASSERT_GT(nextX, 0);
    const int commentY = nextY + 30;
    EXPECT_EQ(kelapptest::pixels_where(start, nextX - 200, commentY, 220, 14, lit), 0) << "no step comment before the start";

    // The player's toolbar at the drawer's top: Stop at Each Step shown checked (on at the
    // start), Related Lessons dim; a click turns the stop off, Show Answer opens the finished
    // patcher in a window of its own, which closes again.
    const int barY = g.y + 40;
    auto blue = [](const kelapptest::Rgb& c) { return c.b > 180 && c.b > c.r + 60; };
    auto shot = [&](const std::string& png) { run({"import", "-window", "root", png}); };
    EXPECT_GT(kelapptest::pixels_where(start, drawerLeft + 8, barY - 10, 22, 20, blue), 10) << "auto-stop on: " << start;
    EXPECT_LT(kelapptest::mean_grey(start, drawerLeft + 84, barY - 10, 22, 20),
              kelapptest::mean_grey(start, drawerLeft + 45, barY - 10, 22, 20) - 0.01)
        << "Related Lessons is dimmer than Show Answer: " << start;
    std::string bar = kel.dir + "/bar.png";
    click(drawerLeft + 19, barY);
    EXPECT_TRUE(wait_for([&] {
        shot(bar);
        return kelapptest::pixels_where(bar, drawerLeft + 8, barY - 10, 22, 20, blue) == 0;
    }, 5000)) << "auto-stop off: " << bar;
    keep(bar, "lesson_toolbar.png");
    EXPECT_TRUE(kel.find("intro_answer.*").empty());
    click(drawerLeft + 55, barY);
    std::string answer = kel.window("intro_answer.*", 8000);
    EXPECT_FALSE(answer.empty()) << "Show Answer opens the finished patcher\n" << slurp(kel.log);
    if (!answer.empty()) {
        kelapptest::keys_in(answer, "ctrl+w");
        EXPECT_TRUE(wait_for([&] { return kel.find("intro_answer.*").empty(); }, 6000)) << "the answer stays open";
    }
    run({"xdotool", "windowraise", wid, "windowfocus", "--sync", wid});

    std::string cal = kel.dir + "/xdg-CONFIG/kel/kelcalendar.json";
    EXPECT_TRUE(wait_for([&] { return count_of(slurp(cal), "\"lesson\"") >= 1; }, 4000)) << "opening records the start";
    EXPECT_EQ(count_of(slurp(cal), "completed_lesson"), 0);

    for (int i = 0; i < 3; ++i) {
        click(nextX, nextY);
        run({"xdotool", "sleep", "0.6"});
    }
    std::string last = kel.dir + "/last.png";
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", last});
        return !lit(kelapptest::mean_rgb(last, nextX - 1, nextY - 1, 3, 3));
    }, 6000)) << "on the last step the next button goes dim: " << last;
    keep(last, "lesson_step3.png");
    EXPECT_GT(kelapptest::pixels_where(last, nextX - 220, commentY - 8, 240, 40,
                                       [](const kelapptest::Rgb& c) { return c.r > 120 && c.g > 120 && c.b > 120; }),
              20)
        << "the last step's comment shows under the controls: " << last;
    EXPECT_TRUE(wait_for([&] { return count_of(slurp(cal), "completed_lesson") == 1; }, 4000)) << slurp(cal);
    // Once more on the dim button: nothing moves and nothing more is recorded.
    click(nextX, nextY);
    run({"xdotool", "sleep", "0.6"});
    EXPECT_EQ(count_of(slurp(cal), "completed_lesson"), 1) << slurp(cal);
    EXPECT_NE(slurp(cal).find("intro.kellesson"), std::string::npos);
    // Window ▸ Sidebar Lessons: the side bar shows the lesson browser with its toolbar, whose
    // Search Lessons opens the file browser; chosen again, the side bar closes.
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Window", "Sidebar Lessons", menus)) << slurp(kel.log);
    std::string lessons = kel.dir + "/lessons.png";
    // The browser's rows in the side bar: lighter than the player's dark ground.
    auto sidebarGrey = [&](const std::string& png) {
        shot(png);
        return kelapptest::mean_grey(png, drawerLeft + 100, g.y + 200, 200, 100);
    };
    EXPECT_TRUE(wait_for([&] { return sidebarGrey(lessons) > 0.2; }, 6000)) << "the lesson browser in the side bar: " << lessons;
    keep(lessons, "lesson_sidebar.png");
    EXPECT_TRUE(kel.find("File Browser|Package Manager").empty());
    click(drawerLeft + 19, barY);
    std::string files = kel.window("File Browser|Package Manager", 8000);
    EXPECT_FALSE(files.empty()) << "Search Lessons opens the file browser\n" << slurp(kel.log);
    if (!files.empty()) kelapptest::keys_in(files, "ctrl+w");
    run({"xdotool", "windowraise", wid, "windowfocus", "--sync", wid});
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Window", "Sidebar Lessons", menus)) << slurp(kel.log);
    std::string closed = kel.dir + "/closed.png";
    // The window gives the side bar's room back.
    EXPECT_TRUE(wait_for([&] { return kelapptest::geometry(wid).w < g.w - 200; }, 6000)) << "the side bar stays";
    shot(closed);
    keep(closed, "lesson_sidebar_closed.png");
    g = kelapptest::geometry(wid);

    // The working copy closes without a question about saving: the person changed nothing.
    click(g.x + 150, g.y + 200);
    run({"xdotool", "key", "ctrl+w"});
    EXPECT_TRUE(wait_for([&] { return kel.find("lesson Intro").empty(); }, 6000)) << slurp(kel.log);
    EXPECT_EQ(kel.wait_exit(500), -1) << "kel runs on: " << slurp(kel.log);
    EXPECT_EQ(slurp(kel.log).find("Save changes"), std::string::npos) << slurp(kel.log);
}
