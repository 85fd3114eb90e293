// A movie lesson as a person takes it in kel's own run (kel plays no movie, so the
// lesson's controls show without a picture): before the start the introduction pop-up
// shows beside the working canvas; a click on the play button starts the lesson and the
// pop-up becomes the first step's description, with its text. The pop-up's close button,
// its title-bar drag and, with a stand-in movie played to the end, the end's keys.
#include "kernel/kel_types.h"
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <fstream>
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


// kel's visible windows other than the lesson's own, and their geometries: the pop-up is
// the only one of its size.
std::string popup_window(const kelapptest::WindowedRun& kel, const std::string& main, int w) {
    std::stringstream in(kelapptest::output_of("xdotool search --onlyvisible --pid " + std::to_string(kel.pid) + " 2>/dev/null"));
    std::string id, found;
    while (in >> id) {
        if (id == main) continue;
        kelapptest::Geometry g = kelapptest::geometry(id);
        if (std::abs(g.w - w) <= 2 && g.h > 20 && g.h < 400) found = id;
    }
    return found;
}
void drag(int x, int y, int dx, int dy) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.25", "mousedown", "1", "sleep", "0.2",
         "mousemove", std::to_string(x + dx / 2), std::to_string(y + dy / 2), "sleep", "0.2", "mousemove",
         std::to_string(x + dx), std::to_string(y + dy), "sleep", "0.3", "mouseup", "1"});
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

namespace {

// kel on the movie lesson, the play button clicked once the introduction shows: the first
// step's pop-up window ("" when it does not come), the lesson window's id in wid.
std::string first_step(kelapptest::WindowedRun& kel, std::string& wid, juce::Point<int>* play_at = nullptr,
                       const std::string& env = "") {
    kel.start({std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/fixtures/lessons/movie.kellesson"}, env);
    wid = kel.window("lesson Watch");
    if (wid.empty()) return "";
    std::string png = kel.dir + "/start.png";
    juce::Point<int> at{-1, -1}, last{-2, -2};
    bool ready = wait_for([&] {
        run({"xdotool", "sleep", "0.4"});
        run({"import", "-window", "root", png});
        kelapptest::Geometry g = kelapptest::geometry(wid);
        last = at;
        Box play = orange_box(png, g.x + g.w / 3, g.y + g.h - 75, g.w * 2 / 3, 45, orangish);
        at = play.l >= 0 ? juce::Point<int>((play.l + play.r) / 2, (play.t + play.b) / 2) : juce::Point<int>(-1, -1);
        return play.r - play.l > 20 && at == last;
    }, 10000);
    if (!ready) return "";
    if (play_at) *play_at = at;
    click(at.x, at.y);
    std::string popup;
    wait_for([&] { return !(popup = popup_window(kel, wid, 220)).empty(); }, 6000);
    return popup;
}

} // namespace

// The close button at the pop-up's top right closes it, and it stays closed.
TEST(LessonDescriptionX, TheCloseButtonClosesTheStepDescription) {
    KEL_NEEDS_DISPLAY("LessonDescriptionX.TheCloseButtonClosesTheStepDescription");
    kelapptest::WindowedRun kel("lessondesc_close");
    std::string wid;
    std::string popup = first_step(kel, wid);
    ASSERT_FALSE(popup.empty()) << kelapptest::slurp(kel.log);
    kelapptest::Geometry p = kelapptest::geometry(popup);
    std::string before = kel.dir + "/before.png";
    run({"import", "-window", "root", before});
    keep(before, "lessondesc_beforeclose.png");
    // The button: 13 points square, 6 from the right edge and 5 from the top.
    click(p.x + p.w - 13, p.y + 11);
    EXPECT_TRUE(wait_for([&] { return popup_window(kel, wid, 220).empty(); }, 4000)) << "the pop-up closes: " << before;
    // The canvas is painted again where it stood: no orange title circle left on the
    // screen (the pointer kept still over the place, so nothing else repaints it).
    std::string after = kel.dir + "/after.png";
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", after});
        return orange_box(after, p.x, p.y, 90, 24).l < 0;
    }, 3000)) << after;
    keep(after, "lessondesc_afterclose.png");
    EXPECT_TRUE(popup_window(kel, wid, 220).empty()) << "the pop-up stays closed";
    EXPECT_EQ(kel.wait_exit(300), -1) << "kel runs on: " << kelapptest::slurp(kel.log);
}

namespace {

namespace fs = std::filesystem;

// A build tree of the test's own: kel and its bundles, with the stand-in movie box beside
// them, so that the lesson's video plays (by the clock) in kel's run.
std::string tree_with_movie(const kelapptest::WindowedRun& kel) {
    const char* built = std::getenv("KEL_TEST_BINARY_DIR");
    if (!built) return "";
    const fs::path tree = fs::path(kel.dir) / "tree", from = built;
    fs::create_directories(tree / "externals");
    std::error_code e;
    fs::create_hard_link(from / "kel", tree / "kel", e);
    if (e) fs::copy_file(from / "kel", tree / "kel");
    for (const auto& entry : fs::directory_iterator(from)) {
        const std::string n = entry.path().filename().string();
        if (n != "kel" && n != "externals") fs::create_directory_symlink(entry.path(), tree / n, e);
    }
    for (const auto& entry : fs::directory_iterator(from / "externals"))
        fs::create_directory_symlink(entry.path(), tree / "externals" / entry.path().filename(), e);
    const fs::path bundle = tree / "externals" / "imovie.klo";
    fs::create_directories(bundle);
    fs::copy_file(from / "tests" / "moviestandin" / "imovie.so", bundle / "imovie.so", e);
    std::ofstream(bundle / "Info.json") << R"({"CFBundleName": "imovie", "CFBundleExecutable": "imovie.so",
 "CFBundlePackageType": "iLaX", "CFBundleVersion": "0.1.0", "KelABIVersion": )" << KEL_ABI_VERSION << "}";
    return tree.string();
}

// The end's pop-up (385 wide) once the play button is clicked again after the first step.
std::string to_the_end(const kelapptest::WindowedRun& kel, const std::string& wid, juce::Point<int> play) {
    std::string end;
    // The first step stops by itself at its end; the next click plays the last to the end.
    // A click that came while the first step still played (a loaded machine plays it late)
    // only paused it: the next click goes on.
    for (int tries = 0; tries < 3 && end.empty(); tries++) {
        click(play.x, play.y);
        wait_for([&] { return !(end = popup_window(kel, wid, 385)).empty(); }, 8000);
    }
    return end;
}

// first_step in a tree with the stand-in movie: the lesson's video plays (by the clock).
std::string first_step_with_movie(kelapptest::WindowedRun& kel, std::string& wid, juce::Point<int>* play,
                                  const std::string& env = "") {
    std::string tree = tree_with_movie(kel);
    const char* built = std::getenv("KEL_TEST_BINARY_DIR");
    if (tree.empty() || !built) return "";
    std::string was = built;
    setenv("KEL_TEST_BINARY_DIR", tree.c_str(), 1);
    std::string step = first_step(kel, wid, play, env);
    setenv("KEL_TEST_BINARY_DIR", was.c_str(), 1);
    return step;
}

} // namespace

// Played to its end, the lesson offers Save, Close and Replay: Replay starts the lesson
// again from its first step, Save writes the work to the file chosen, and Close closes
// the working patcher without asking.
TEST(LessonDescriptionX, TheEndsSaveCloseAndReplayDoWhatTheySay) {
    KEL_NEEDS_DISPLAY("LessonDescriptionX.TheEndsSaveCloseAndReplayDoWhatTheySay");
    kelapptest::WindowedRun kel("lessondesc_end");
    const std::string saved = kel.dir + "/mywork.kelpat";
    std::string wid;
    juce::Point<int> play;
    std::string step = first_step_with_movie(kel, wid, &play, "KEL_TEST_DIALOGS=" + saved);
    ASSERT_FALSE(step.empty()) << kelapptest::slurp(kel.log);

    std::string end = to_the_end(kel, wid, play);
    ASSERT_FALSE(end.empty()) << "the lesson's end shows " << kelapptest::slurp(kel.log);
    kelapptest::Geometry p = kelapptest::geometry(end);
    std::string png = kel.dir + "/end.png";
    // The three keys' labels drawn: dark text on the light keys, white notes below.
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return kelapptest::pixels_where(png, p.x + 26, p.y + 75, 340, 38, lit) > 100;
    }, 4000)) << png;
    keep(png, "lessondesc_end.png");

    // Replay: the first step's pop-up again.
    click(p.x + 315, p.y + 55);
    EXPECT_TRUE(wait_for([&] { return !popup_window(kel, wid, 220).empty() && popup_window(kel, wid, 385).empty(); }, 6000))
        << "the lesson starts again";

    // Played to the end again: Save writes the working patcher to the file chosen.
    end = to_the_end(kel, wid, play);
    ASSERT_FALSE(end.empty()) << "the end again " << kelapptest::slurp(kel.log);
    p = kelapptest::geometry(end);
    click(p.x + 75, p.y + 55);
    std::string text;
    EXPECT_TRUE(wait_for([&] {
        text = kelapptest::slurp(saved);
        return text.find("Build your first patcher here") != std::string::npos;
    }, 6000)) << "saved: " << text << kelapptest::slurp(kel.log);

    // Close: the working patcher's window closes without a question.
    ASSERT_FALSE(popup_window(kel, wid, 385).empty()) << "the end stays after saving";
    click(p.x + 195, p.y + 55);
    EXPECT_TRUE(wait_for([&] { return kel.find("lesson Watch").empty() && kel.find("mywork.kelpat").empty(); }, 6000))
        << kelapptest::output_of("xwininfo -root -children");
    EXPECT_EQ(kel.wait_exit(300), -1) << "kel runs on: " << kelapptest::slurp(kel.log);
}

// Dragged by its title bar, the pop-up moves with the pointer; the next step's pop-up opens
// where it was left.
TEST(LessonDescriptionX, DraggingTheTitleBarMovesTheStepDescription) {
    KEL_NEEDS_DISPLAY("LessonDescriptionX.DraggingTheTitleBarMovesTheStepDescription");
    kelapptest::WindowedRun kel("lessondesc_drag");
    std::string wid;
    juce::Point<int> play;
    std::string popup = first_step_with_movie(kel, wid, &play);
    ASSERT_FALSE(popup.empty()) << kelapptest::slurp(kel.log);
    kelapptest::Geometry p = kelapptest::geometry(popup);
    const int dx = -70, dy = 90;
    // In the title bar, right of the step's title, left of the close button.
    drag(p.x + 130, p.y + 10, dx, dy);
    kelapptest::Geometry q;
    EXPECT_TRUE(wait_for([&] {
        q = kelapptest::geometry(popup);
        return std::abs(q.x - (p.x + dx)) <= 2 && std::abs(q.y - (p.y + dy)) <= 2;
    }, 4000)) << "from " << p.x << "," << p.y << " to " << q.x << "," << q.y;
    EXPECT_EQ(q.w, p.w);
    std::string png = kel.dir + "/dragged.png";
    run({"import", "-window", "root", png});
    keep(png, "lessondesc_dragged.png");
    // Its title circle drawn at the new place.
    Box c = orange_box(png, q.x, q.y, 90, 24);
    EXPECT_GE(c.l, q.x) << png;
    EXPECT_LE(c.l, q.x + 4) << png;
    // The first step has stopped by itself: play goes on to the second step.
    click(play.x, play.y);
    std::string next;
    EXPECT_TRUE(wait_for([&] {
        next = popup_window(kel, wid, 220);
        return !next.empty() && next != popup;
    }, 4000)) << "the second step's pop-up";
    kelapptest::Geometry n = kelapptest::geometry(next);
    EXPECT_NEAR(n.x, q.x, 2);
    EXPECT_NEAR(n.y, q.y, 2);
    EXPECT_EQ(kel.wait_exit(300), -1) << "kel runs on: " << kelapptest::slurp(kel.log);
}

