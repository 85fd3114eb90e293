// The kel executable in a windowed run on a virtual display, used as a person would
// with xdotool: a patcher file opens in a window named after it, showing its boxes and
// cords where they are and locked; ctrl+N twice starts two untitled patchers on the
// cascade; ctrl+W closes an unmodified one without asking.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;

namespace {

using xdisplay::run;

using kelapptest::Geometry;
using kelapptest::geometry;
using kelapptest::output_of;
using kelapptest::slurp;
using kelapptest::wait_for;

// One windowed run of kel on a copy of a patcher file, in a folder of its own.
struct WindowedKel : kelapptest::WindowedRun {
    std::string file;
    WindowedKel(const std::string& name, const std::string& source, const std::string& extra_env = "")
        : WindowedRun(name) {
        file = dir + "/" + fs::path(source).filename().string();
        fs::copy_file(source, file, fs::copy_options::overwrite_existing);
        start({file}, extra_env);
    }
    std::string window(const std::string& title, int ms = 5000) const { return WindowedRun::window(title, ms); }
};

// The colour of one pixel of a screenshot, as "r,g,b" from 0 to 255.
struct Pixel {
    int r = -1, g = -1, b = -1;
    bool dark() const { return r >= 0 && r < 110 && g < 110 && b < 110; }
    bool white() const { return r > 245 && g > 245 && b > 245; }
    // Drawn on: a box's grey outline counts, a light fill does not.
    bool ink() const { return r >= 0 && r < 200 && g < 200 && b < 200; }
};
Pixel pixel(const std::string& png, int x, int y) {
    Pixel p;
    std::string t = output_of("convert '" + png + "' -format '%[fx:int(255*p{" + std::to_string(x) + "," +
                              std::to_string(y) + "}.r)],%[fx:int(255*p{" + std::to_string(x) + "," +
                              std::to_string(y) + "}.g)],%[fx:int(255*p{" + std::to_string(x) + "," +
                              std::to_string(y) + "}.b)]' info: 2>/dev/null");
    std::sscanf(t.c_str(), "%d,%d,%d", &p.r, &p.g, &p.b);
    return p;
}
// Whether any pixel of the row from x0 to x1 at y is dark.
bool dark_along(const std::string& png, int x0, int x1, int y) {
    for (int x = x0; x <= x1; ++x)
        if (pixel(png, x, y).dark()) return true;
    return false;
}

void keys(const std::string& wid, const std::string& key) {
    run({"xdotool", "windowfocus", "--sync", wid, "key", "--delay", "50", key});
}

// A patcher file of three boxes, each one's left outlet into the next one's left inlet.
struct ChainBox {
    const char* kelclass;
    const char* text;   // null for an interface box
    int x, y, w, h;
};
std::string chain_patcher(const std::string& path, const char* rect, const ChainBox (&boxes)[3]) {
    std::ofstream out(path);
    out << "{\"patcher\":{\"rect\":[" << rect << "],\"boxes\":[";
    for (int i = 0; i < 3; ++i) {
        const ChainBox& b = boxes[i];
        out << (i ? "," : "") << "{\"box\":{\"kelclass\":\"" << b.kelclass << "\",";
        if (b.text) out << "\"text\":\"" << b.text << "\",";
        out << "\"id\":\"obj-" << i + 1 << "\",\"patching_rect\":[" << b.x << "," << b.y << "," << b.w << "," << b.h << "]}}";
    }
    out << "],\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}},"
           "{\"patchline\":{\"source\":[\"obj-2\",0],\"destination\":[\"obj-3\",0]}}]}}";
    return path;
}

// A patcher that marks itself modified as it loads: loadbang -> t dirty -> thispatcher.
std::string modified_patcher(const std::string& dir) {
    return chain_patcher(dir + "/modified.kelpat", "120,100,300,200",
                         {{"newobj", "loadbang", 20, 20, 80, 22}, {"newobj", "t dirty", 20, 60, 80, 22},
                          {"newobj", "thispatcher", 20, 100, 80, 22}});
}

// A patcher whose loadbang selects the drawing test box's first painter (a square
// outline inset by a tenth of the box) once it has loaded: loadbang -> t 0 -> the box.
std::string painter_patcher(const std::string& dir) {
    return chain_patcher(dir + "/painter.kelpat", "100,80,300,260",
                         {{"newobj", "loadbang", 20, 10, 80, 22}, {"newobj", "t 0", 20, 40, 80, 22},
                          {"jgraphics_tester", nullptr, 40, 80, 150, 150}});
}

void click(std::pair<int, int> at) {
    run({"xdotool", "mousemove", std::to_string(at.first), std::to_string(at.second), "sleep", "0.15", "click", "1"});
}
// As a pattern of the window name: the dot stands for the question mark.
const char* kPrompt = "Save changes to modified.kelpat before closing.";

} // namespace

TEST(WindowsRunX, APatcherFileOpensInItsWindowAndNewPatchersCascade) {
    KEL_NEEDS_DISPLAY("WindowsRunX.APatcherFileOpensInItsWindowAndNewPatchersCascade");
    WindowedKel kel("hello", std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/examples/hello.kelpat");
    ASSERT_GT(kel.pid, 0);
    std::string wid = kel.window("hello", 5000);
    ASSERT_FALSE(wid.empty()) << kel.log;
    // The canvas sits at the file's rectangle (100 80 400 300) under the menu bar and the top
    // toolbar, right of the left toolbar and above the bottom one.
    Geometry g = geometry(wid);
    int left = 100 - g.x;   // the left toolbar's width
    EXPECT_EQ(left, 34);
    EXPECT_EQ(g.w, 400 + left);
    int top = 80 - g.y;   // the menu bar's and the top toolbar's height
    EXPECT_EQ(g.y + g.h, 380 + 34);
    EXPECT_GT(top, 34);
    std::string png = kel.dir + "/hello.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        // Painted: the empty canvas white, the top-left corner of "loadbang" drawn.
        return pixel(png, left + 300, top + 100).white() && pixel(png, left + 30, top + 20).ink();
    }, 5000));
    // The menu bar shows its titles (light text on the bar) once the menus have started.
    auto bar_titled = [&] {
        run({"import", "-window", wid, png});
        for (int y = 2; y < top - 2; ++y)
            for (int x = 2; x < 200; ++x)
                if (pixel(png, x, y).r >= 220) return true;
        return false;
    };
    EXPECT_TRUE(wait_for(bar_titled, 5000));
    // Boxes at their rectangles: outlines at the edges, their fill inside.
    struct Probe {
        int x, y;
        bool ink;
    } probes[] = {
        {30, 30, true}, {119, 30, true},                    // loadbang at 30 20 90 22 (left, right edge)
        {150, 190, true}, {239, 190, true},                 // print at 150 180 90 22
        {300, 100, false}, {200, 260, false},               // empty canvas, flat: locked shows no grid
    };
    // Inside "loadbang", below its text: the built-in style's object fill.
    Pixel inside = pixel(png, left + 100, top + 33);
    EXPECT_TRUE(std::abs(inside.r - 74) < 8 && std::abs(inside.g - 79) < 8 && std::abs(inside.b - 77) < 8)
        << inside.r << "," << inside.g << "," << inside.b;
    for (const Probe& p : probes) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        Pixel px = pixel(png, left + p.x, top + p.y);
        EXPECT_EQ(px.ink(), p.ink) << px.r << "," << px.g << "," << px.b;
        if (!p.ink && p.x >= 200) {
            EXPECT_TRUE(px.white());
        }
    }
    // The cords: between loadbang's outlet and "+ 5", and from "trigger i i"'s right outlet down to "print".
    EXPECT_TRUE(dark_along(png, left + 28, left + 40, top + 51));
    EXPECT_TRUE(dark_along(png, left + 120, left + 160, top + 170));

    // ctrl+N twice: two untitled patchers on the cascade, unlocked (the grid shows).
    keys(wid, "ctrl+n");
    std::string u1 = kel.window("Untitled1");
    ASSERT_FALSE(u1.empty());
    keys(u1, "ctrl+n");
    std::string u2 = kel.window("Untitled2");
    ASSERT_FALSE(u2.empty());
    Geometry g1 = geometry(u1), g2 = geometry(u2);
    EXPECT_EQ(g1.x, 25);
    EXPECT_EQ(g1.y, 25);
    EXPECT_EQ(g2.x, 50);
    EXPECT_EQ(g2.y, 50);
    std::string upng = kel.dir + "/untitled2.png";
    run({"import", "-window", u2, upng});
    bool grid = false;
    for (int x = 100; x < 140 && !grid; ++x) {
        Pixel px = pixel(upng, x, 200);
        grid = !px.white() && !px.dark();
    }
    EXPECT_TRUE(grid);
    // ctrl+W on an unmodified patcher closes it without asking.
    keys(u2, "ctrl+w");
    EXPECT_TRUE(wait_for([&] { return kel.find("Untitled2").empty(); }, 5000));
    EXPECT_FALSE(kel.find("hello").empty());
}

TEST(WindowsRunX, ClosingAModifiedPatcherAsksAndAClickAnswers) {
    KEL_NEEDS_DISPLAY("WindowsRunX.ClosingAModifiedPatcherAsksAndAClickAnswers");
    std::string src = kelapptest::temp_dir() + "/modified-src";
    fs::create_directories(src);
    std::string original = modified_patcher(src);
    {
        WindowedKel kel("cancel-dontsave", original);
        std::string wid = kel.window("modified");
        ASSERT_FALSE(wid.empty()) << slurp(kel.log);
        // Cancel keeps the window.
        keys(wid, "ctrl+w");
        std::string alert = kel.window(kPrompt);
        ASSERT_FALSE(alert.empty()) << slurp(kel.log);
        auto buttons = kelapptest::alert_buttons(alert, kel.dir + "/alert.png");
        ASSERT_EQ(buttons.size(), 3u);   // Don't Save, Cancel, Save
        click(buttons[1]);
        EXPECT_TRUE(wait_for([&] { return kel.find(kPrompt).empty(); }, 5000));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(kel.find("modified").empty());
        // Don't Save closes it and leaves the file as it was.
        keys(wid, "ctrl+w");
        alert = kel.window(kPrompt);
        ASSERT_FALSE(alert.empty());
        buttons = kelapptest::alert_buttons(alert, kel.dir + "/alert2.png");
        ASSERT_EQ(buttons.size(), 3u);
        click(buttons[0]);
        EXPECT_TRUE(wait_for([&] { return kel.find("modified").empty(); }, 5000));
        EXPECT_EQ(slurp(kel.file), slurp(original));
    }
    {
        // Save writes the file, with the window's place as its rectangle.
        WindowedKel kel("save", original);
        std::string wid = kel.window("modified");
        ASSERT_FALSE(wid.empty()) << slurp(kel.log);
        // Moved once the window has settled where it opened.
        ASSERT_TRUE(wait_for([&] {
            run({"xdotool", "windowmove", "--sync", wid, "300", "260"});
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return geometry(wid).x == 300 && geometry(wid).y == 260;
        }, 8000));
        // The application hears of the move through the event that follows.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        keys(wid, "ctrl+w");
        std::string alert = kel.window(kPrompt);
        ASSERT_FALSE(alert.empty());
        auto buttons = kelapptest::alert_buttons(alert, kel.dir + "/alert.png");
        ASSERT_EQ(buttons.size(), 3u);
        click(buttons[2]);
        EXPECT_TRUE(wait_for([&] { return kel.find("modified").empty(); }, 5000));
        std::string saved = slurp(kel.file);
        EXPECT_NE(saved, slurp(original));
        // The canvas's place: right of the left toolbar, under the menu bar and the top toolbar.
        EXPECT_NE(saved.find("\"rect\" : [ 334.0, 318.0, 300.0, 200.0 ]"), std::string::npos) << saved;
    }
    {
        // The saved patcher reopens where it was.
        WindowedKel kel("reopen", src + "/../save/modified.kelpat");
        std::string wid = kel.window("modified");
        ASSERT_FALSE(wid.empty()) << slurp(kel.log);
        Geometry g = geometry(wid);
        EXPECT_EQ(g.x, 300);
        EXPECT_EQ(g.y, 260);
    }
}

TEST(WindowsRunX, SavingAnUntitledPatcherAsksWhereAndTakesTheName) {
    KEL_NEEDS_DISPLAY("WindowsRunX.SavingAnUntitledPatcherAsksWhereAndTakesTheName");
    WindowedKel kel("untitled", std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/examples/hello.kelpat");
    std::string wid = kel.window("hello");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    keys(wid, "ctrl+n");
    std::string u = kel.window("Untitled1");
    ASSERT_FALSE(u.empty());
    keys(u, "ctrl+s");
    std::string panel = kel.window("Save");
    ASSERT_FALSE(panel.empty()) << slurp(kel.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run({"xdotool", "windowfocus", "--sync", panel, "type", "--delay", "20", "song.kelpat"});
    keys(panel, "Return");
    EXPECT_TRUE(wait_for([&] { return fs::exists(kel.dir + "/song.kelpat"); }, 5000)) << slurp(kel.log);
    // The window is named after its file now.
    EXPECT_FALSE(kel.window("song").empty());
}

TEST(WindowsRunX, QuittingAsksForEachModifiedWindowAndCancelKeepsRunning) {
    KEL_NEEDS_DISPLAY("WindowsRunX.QuittingAsksForEachModifiedWindowAndCancelKeepsRunning");
    std::string src = kelapptest::temp_dir() + "/quit-src";
    fs::create_directories(src);
    WindowedKel kel("quit", modified_patcher(src));
    std::string wid = kel.window("modified");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    keys(wid, "ctrl+q");
    std::string alert = kel.window(kPrompt);
    ASSERT_FALSE(alert.empty()) << slurp(kel.log);
    auto buttons = kelapptest::alert_buttons(alert, kel.dir + "/alert.png");
    ASSERT_EQ(buttons.size(), 3u);
    click(buttons[1]);   // Cancel: the application goes on
    EXPECT_TRUE(wait_for([&] { return kel.find(kPrompt).empty(); }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(waitpid(kel.pid, nullptr, WNOHANG), 0);
    EXPECT_FALSE(kel.find("modified").empty());
    // Asked again, a click on "Don't Save" closes the window and the application ends.
    keys(wid, "ctrl+q");
    alert = kel.window(kPrompt);
    ASSERT_FALSE(alert.empty());
    buttons = kelapptest::alert_buttons(alert, kel.dir + "/alert2.png");
    ASSERT_EQ(buttons.size(), 3u);
    click(buttons[0]);
    int status = -1;
    EXPECT_TRUE(wait_for([&] { return waitpid(kel.pid, &status, WNOHANG) == kel.pid; }, 10000)) << slurp(kel.log);
    kel.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(slurp(kel.file), slurp(src + "/modified.kelpat"));
}

TEST(WindowsRunX, QuittingEndsOnceEveryWindowIsClosed) {
    KEL_NEEDS_DISPLAY("WindowsRunX.QuittingEndsOnceEveryWindowIsClosed");
    std::string src = kelapptest::temp_dir() + "/quit2-src";
    fs::create_directories(src);
    // The prompt answered "Don't Save" by the test switch: the window closes and the application ends.
    WindowedKel kel("quit2", modified_patcher(src), "KEL_TEST_DIALOGS=button3");
    std::string wid = kel.window("modified");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    keys(wid, "ctrl+q");
    int status = -1;
    EXPECT_TRUE(wait_for([&] { return waitpid(kel.pid, &status, WNOHANG) == kel.pid; }, 10000)) << slurp(kel.log);
    kel.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(slurp(kel.log).find("Save changes to modified.kelpat before closing?"), std::string::npos) << slurp(kel.log);
}

TEST(WindowsRunX, ALoadbangSelectsAPainterOfTheDrawingTestBox) {
    KEL_NEEDS_DISPLAY("WindowsRunX.ALoadbangSelectsAPainterOfTheDrawingTestBox");
    std::string src = kelapptest::temp_dir() + "/painter-src";
    fs::create_directories(src);
    WindowedKel kel("painter", painter_patcher(src));
    std::string wid = kel.window("painter");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    int top = 80 - geometry(wid).y;    // the menu bar's and the top toolbar's height
    int left = 100 - geometry(wid).x;  // the left toolbar's width
    // The box spans 40..190 both ways from 80 down; the square sits at a tenth inside it
    // (55..175 across, 95..215 down), two pixels either side of its line for antialiasing.
    const int bx = 40, by = 80, bw = 150;
    auto stroked_near = [&](const std::string& png, int x0, int x1, int y0, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (pixel(png, left + x, top + y).dark()) return true;
        return false;
    };
    std::string png = kel.dir + "/painter.png";
    const int inset = bw / 10, far = bw - bw / 10;
    struct Probe {
        const char* what;
        int x0, x1, y0, y1;
        bool stroked;
    } probes[] = {
        {"left side", bx + inset - 2, bx + inset + 2, by + 40, by + 40, true},
        {"right side", bx + far - 2, bx + far + 2, by + 100, by + 100, true},
        {"top side", bx + 70, bx + 70, by + inset - 2, by + inset + 2, true},
        {"bottom side", bx + 30, bx + 30, by + far - 2, by + far + 2, true},
        {"inside the square", bx + 40, bx + 110, by + 75, by + 75, false},
        {"between the box and the square", bx + 4, bx + inset - 5, by + 75, by + 75, false},
    };
    // A window not painted yet is black all over: wait until the picture is the square's.
    bool drawn = wait_for([&] {
        run({"import", "-window", wid, png});
        for (const Probe& p : probes)
            if (stroked_near(png, p.x0, p.x1, p.y0, p.y1) != p.stroked) return false;
        return true;
    }, 8000);
    EXPECT_TRUE(drawn) << slurp(kel.log);
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(stroked_near(png, p.x0, p.x1, p.y0, p.y1), p.stroked);
    }
    // Nothing of the square is drawn outside the box.
    EXPECT_FALSE(stroked_near(png, bx + bw + 4, bx + bw + 30, by + 40, by + 40));
}

// Closing a patcher first closes the modified window of an abstraction inside it, with that
// window's own prompt; Cancel there keeps both windows open, and Don't Save closes both and
// leaves the abstraction's file as it was. The patcher itself, unmodified, asks nothing.
TEST(WindowsRunX, ClosingAPatcherAsksFirstAboutItsAbstractionsModifiedWindow) {
    KEL_NEEDS_DISPLAY("WindowsRunX.ClosingAPatcherAsksFirstAboutItsAbstractionsModifiedWindow");
    kelapptest::WindowedRun kel("dependent");
    // The abstraction opens its own window as it loads and marks itself modified.
    const std::string abs = kel.dir + "/myabs.kelpat";
    {
        std::ofstream out(abs);
        out << R"({"patcher":{"rect":[420,100,300,200],"boxes":[)"
               R"({"box":{"kelclass":"newobj","text":"loadbang","id":"obj-1","patching_rect":[20,20,80,22]}},)"
               R"({"box":{"kelclass":"newobj","text":"t vis dirty","id":"obj-2","patching_rect":[20,60,80,22]}},)"
               R"({"box":{"kelclass":"newobj","text":"thispatcher","id":"obj-3","patching_rect":[20,100,80,22]}}],)"
               R"("lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},)"
               R"({"patchline":{"source":["obj-2",0],"destination":["obj-3",0]}},)"
               R"({"patchline":{"source":["obj-2",1],"destination":["obj-3",0]}}]}})";
    }
    const std::string main = kel.dir + "/main.kelpat";
    {
        std::ofstream out(main);
        out << R"({"patcher":{"rect":[60,100,300,200],"boxes":[)"
               R"({"box":{"kelclass":"newobj","text":"myabs","id":"obj-1","patching_rect":[20,20,80,22]}}],"lines":[]}})";
    }
    const std::string original = slurp(abs);
    kel.start({main});
    std::string mainw = kel.window("main", 15000), absw = kel.window("\\[myabs\\]", 5000);
    ASSERT_FALSE(mainw.empty()) << slurp(kel.log);
    ASSERT_FALSE(absw.empty()) << slurp(kel.log);
    const char* prompt = "Save changes to myabs.kelpat before closing.";

    keys(mainw, "ctrl+w");
    std::string alert = kel.window(prompt, 5000);
    ASSERT_FALSE(alert.empty()) << slurp(kel.log);
    std::vector<std::pair<int, int>> buttons = kelapptest::alert_buttons(alert, kel.dir + "/alert.png");
    kelapptest::keep_shot(kel.dir + "/alert.png", "dependent_close_prompt.png");
    ASSERT_EQ(buttons.size(), 3u);   // Don't Save, Cancel, Save
    click(buttons[1]);
    EXPECT_TRUE(wait_for([&] { return kel.find(prompt).empty(); }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(kel.find("main").empty()) << "Cancel keeps the patcher";
    EXPECT_FALSE(kel.find("\\[myabs\\]").empty()) << "and the abstraction's window";

    keys(mainw, "ctrl+w");
    alert = kel.window(prompt, 5000);
    ASSERT_FALSE(alert.empty()) << slurp(kel.log);
    buttons = kelapptest::alert_buttons(alert, kel.dir + "/alert2.png");
    ASSERT_EQ(buttons.size(), 3u);
    click(buttons[0]);
    EXPECT_TRUE(wait_for([&] { return kel.find("main").empty() && kel.find("\\[myabs\\]").empty(); }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(kel.find("Save changes to .* before closing.").empty()) << "the unmodified patcher asks nothing";
    EXPECT_EQ(slurp(abs), original);
}
