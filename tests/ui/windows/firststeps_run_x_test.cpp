// The first steps of a person in kel's windows, driven with xdotool on the virtual
// display: started without a file, the console window carries the menu bar (a menu opens
// from it) and ctrl+N begins a patcher that saves; File > Open (ctrl+O, or the menu item
// clicked) shows the chosen patcher in its window, an abstraction beside it working; the
// Window menu lists the open windows and choosing one raises it; Options > Snap to Grid
// reaches the patcher in front; a name typed into a box is remembered for the next run, and
// the files opened and saved are listed by the next run's File > Open Recent.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using kelapptest::Geometry;
using kelapptest::geometry;
using kelapptest::keys_in;
using kelapptest::output_of;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// The bar's height and where its second title, File, lies from the window's left edge.
constexpr int kBarHeight = 24, kFileX = 70;
// Rows of the toolkit's pop-up menus: the first item's middle below the menu's top, an
// item's height and a separator's.
constexpr int kFirstRow = 13, kRow = 22, kSeparator = 10;

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void click(int x, int y) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", "1"});
}
// A click on a title of the window's menu bar.
void click_title(const std::string& wid, int title_x) {
    Geometry g = geometry(wid);
    click(g.x + title_x, g.y + kBarHeight / 2);
}

// The middles of the bar's titles, left to right, from the window's left edge: its light
// text's runs of columns, words closer than 12 pixels being one title.
std::vector<int> title_middles(const std::string& wid, const std::string& png) {
    run({"import", "-window", wid, png});
    Geometry g = geometry(wid);
    std::string txt = output_of("convert '" + png + "' -crop " + std::to_string(g.w) + "x" + std::to_string(kBarHeight - 8) +
                                "+0+4 +repage -colorspace Gray -threshold 85% -scale " + std::to_string(g.w) +
                                "x1! -depth 8 txt:- 2>/dev/null");
    std::vector<bool> ink(size_t(g.w), false);
    std::stringstream in(txt);
    for (std::string line; std::getline(in, line);) {
        int x = 0, y = 0, v = 0;
        if (std::sscanf(line.c_str(), "%d,%d: (%d", &x, &y, &v) == 3 && x >= 0 && x < g.w) ink[size_t(x)] = v > 0;
    }
    std::vector<int> middles;
    for (int x = 0; x < g.w;) {
        if (!ink[size_t(x)]) {
            ++x;
            continue;
        }
        int from = x, last = x;
        for (; x < g.w && x - last < 12; ++x)
            if (ink[size_t(x)]) last = x;
        middles.push_back((from + last) / 2);
    }
    return middles;
}
// The bar ends with Options, Debug, Extras, Window and Help, whatever comes before them.
int window_title_x(const std::vector<int>& t) { return t.size() >= 2 ? t[t.size() - 2] : -1; }
int options_title_x(const std::vector<int>& t) { return t.size() >= 5 ? t[t.size() - 5] : -1; }

// The pop-up menu kel shows (the toolkit names its window "menu"), once it is there.
std::string menu_window(const kelapptest::WindowedRun& kel, int ms = 5000) {
    std::string wid;
    wait_for([&] { return !(wid = kel.find("menu")).empty(); }, ms);
    return wid;
}
// A click on a bar title, and the menu it opens. A window just raised can take the first
// click for its focus on a loaded display; a person then clicks again.
std::string open_menu(const kelapptest::WindowedRun& kel, const std::string& wid, int title_x) {
    std::string menu;
    for (int i = 0; i < 3 && menu.empty(); ++i) {
        click_title(wid, title_x);
        menu = menu_window(kel, 3000);
    }
    return menu;
}
// The middle of a menu's item that follows `items` items and `separators` separators.
int row_y(const Geometry& menu, int items, int separators) { return menu.y + kFirstRow + items * kRow + separators * kSeparator; }

struct Rgb {
    int r = -1, g = -1, b = -1;
};
Rgb pixel(const std::string& png, int x, int y) {
    Rgb p;
    std::string t = output_of("convert '" + png + "' -format '%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) +
                              "}]' info: 2>/dev/null");
    std::sscanf(t.c_str(), "srgb(%d,%d,%d", &p.r, &p.g, &p.b);
    return p;
}
double grey(const Rgb& p) { return (p.r + p.g + p.b) / (3.0 * 255.0); }
// Light pixels (above 85% grey) of a rectangle of a PNG: text drawn light on a dark ground.
int light_pixels(const std::string& png, int x, int y, int w, int h) {
    return std::atoi(output_of("convert '" + png + "' -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                               std::to_string(x) + "+" + std::to_string(y) +
                               " +repage -colorspace Gray -threshold 85% -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null")
                         .c_str());
}

// The ids of the shown top-level windows, bottom to top of the stacking order.
long stack_place(const std::string& wid) {
    std::vector<long> ids;
    std::stringstream in(output_of("xwininfo -root -children 2>/dev/null"));
    for (std::string line; std::getline(in, line);) {
        long id = 0;
        if (std::sscanf(line.c_str(), " 0x%lx", &id) == 1) ids.push_back(id);
    }
    std::reverse(ids.begin(), ids.end());   // listed top first
    auto it = std::find(ids.begin(), ids.end(), std::stol(wid));
    return it == ids.end() ? -1 : long(it - ids.begin());
}
// The name of the window that has the keyboard focus.
std::string focused() { return output_of("xdotool getwindowfocus getwindowname 2>/dev/null"); }

std::string hello_source() { return std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/examples/hello.kelpat"; }

TEST(FirstStepsX, StartedWithoutAFileTheConsoleHasTheMenusAndCtrlNBegins) {
    KEL_NEEDS_DISPLAY("FirstStepsX.StartedWithoutAFileTheConsoleHasTheMenusAndCtrlNBegins");
    kelapptest::WindowedRun kel("firststeps-begin");
    std::string saved_path = kel.dir + "/first.kelpat", png = kel.dir + "/console.png";
    kel.start({}, "KEL_TEST_DIALOGS=" + saved_path);
    std::string console = kel.window("Kel Console", 20000);
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    EXPECT_TRUE(kel.find("Untitled1").empty()) << "no patcher before the person asks for one";

    // The bar: a dark strip with the menus' light titles across the top of the console window.
    run({"import", "-window", console, png});
    fs::copy_file(png, kel.dir + "/../firststeps-console.png", fs::copy_options::overwrite_existing);
    Geometry g = geometry(console);
    EXPECT_LT(kelapptest::mean_grey(png, 0, 2, g.w, kBarHeight - 4), 0.35) << png;
    EXPECT_LT(kelapptest::mean_grey(png, 0, kBarHeight + 20, g.w, 100), 0.35) << "the console's rows below the bar";
    EXPECT_GT(light_pixels(png, 0, 0, 500, kBarHeight), 60) << "the titles of the bar";

    // A menu opens from it: File, with its items.
    std::string menu = open_menu(kel, console, kFileX);
    ASSERT_FALSE(menu.empty()) << "no menu opened from the console's bar";
    std::string menupng = kel.dir + "/filemenu.png";
    run({"import", "-window", menu, menupng});
    fs::copy_file(menupng, kel.dir + "/../firststeps-filemenu.png", fs::copy_options::overwrite_existing);
    EXPECT_GT(light_pixels(menupng, 0, 0, 200, kRow), 20) << "the first item's text";
    run({"xdotool", "key", "Escape"});
    ASSERT_TRUE(wait_for([&] { return kel.find("menu").empty(); }, 5000));

    // ctrl+N in the console window begins a patcher, which ctrl+S saves through the panel.
    keys_in(console, "ctrl+n");
    std::string patcher = kel.window("Untitled1");
    ASSERT_FALSE(patcher.empty()) << "ctrl+N in the console made no patcher\n" << slurp(kel.log);
    pause_ms(300);
    keys_in(patcher, "ctrl+s");
    std::string saved = kelapptest::saved_patcher(saved_path);
    EXPECT_NE(saved.find("\"patcher\""), std::string::npos) << slurp(kel.log);
    EXPECT_FALSE(kel.window("first").empty()) << "the window takes the saved file's name";
}

TEST(FirstStepsX, CtrlOShowsTheChosenPatcherInItsWindow) {
    KEL_NEEDS_DISPLAY("FirstStepsX.CtrlOShowsTheChosenPatcherInItsWindow");
    kelapptest::WindowedRun kel("firststeps-open");
    std::string file = kel.dir + "/hello.kelpat", png = kel.dir + "/hello.png";
    fs::copy_file(hello_source(), file, fs::copy_options::overwrite_existing);
    kel.start({}, "KEL_TEST_DIALOGS=" + file);
    std::string console = kel.window("Kel Console", 20000);
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    keys_in(console, "ctrl+o");
    std::string hello = kel.window("hello");
    ASSERT_FALSE(hello.empty()) << "ctrl+O loaded the patcher but showed no window\n" << slurp(kel.log);
    // Its boxes are drawn where the file puts them: the canvas starts at screen (100, 80).
    Geometry g = geometry(hello);
    int top = 80 - g.y, left = 100 - g.x;
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", hello, png});
        return kelapptest::dark_pixels(png, left + 30, top + 20, 90, 22) > 20;
    }, 5000)) << png;
    fs::copy_file(png, kel.dir + "/../firststeps-hello.png", fs::copy_options::overwrite_existing);
    EXPECT_GT(kelapptest::dark_pixels(png, left + 30, top + 140, 90, 22), 20) << "the trigger box";
    // Opened again, the same window comes back: no second copy.
    keys_in(console, "ctrl+o");
    pause_ms(800);
    EXPECT_EQ(output_of("xdotool search --all --onlyvisible --pid " + std::to_string(kel.pid) + " --name '^hello$' | wc -l"),
              "1");
}

TEST(FirstStepsX, AnAbstractionBesideThePatcherOpenedFromTheFileMenuWorks) {
    KEL_NEEDS_DISPLAY("FirstStepsX.AnAbstractionBesideThePatcherOpenedFromTheFileMenuWorks");
    kelapptest::WindowedRun kel("firststeps-abstraction");
    // A folder of its own, off the search path: the patcher and the abstraction it uses.
    std::string folder = kel.dir + "/project", rows = kel.dir + "/rows.txt", png = kel.dir + "/main.png";
    fs::create_directories(folder);
    std::ofstream(folder + "/beside.kelpat")
        << R"({"patcher":{"boxes":[{"box":{"kelclass":"newobj","text":"loadbang","id":"obj-1","patching_rect":[10,10,60,22]}},)"
        << R"({"box":{"kelclass":"newobj","text":"print beside","id":"obj-2","patching_rect":[10,50,80,22]}}],)"
        << R"("lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";
    std::ofstream(folder + "/main.kelpat")
        << R"({"patcher":{"rect":[100,80,360,240],"boxes":[{"box":{"kelclass":"newobj","text":"beside","id":"obj-1",)"
        << R"("patching_rect":[40,40,90,22]}}],"lines":[]}})";
    kel.start({}, "KEL_TEST_DIALOGS=" + folder + "/main.kelpat\nKEL_TEST_CONSOLE_ROWS=" + rows);
    std::string console = kel.window("Kel Console", 20000);
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    // File > Open..., clicked: the sixth row, after five items and a separator.
    std::string menu = open_menu(kel, console, kFileX);
    ASSERT_FALSE(menu.empty());
    Geometry m = geometry(menu);
    click(m.x + 60, row_y(m, 5, 1));
    std::string main = kel.window("main");
    ASSERT_FALSE(main.empty()) << "File > Open showed no window\n" << slurp(kel.log);
    // The abstraction is a working instance: its load bang printed through its own print box.
    std::vector<std::vector<std::string>> got;
    EXPECT_TRUE(wait_for([&] {
        got = kelapptest::console_rows(rows);
        for (auto& r : got)
            if (r.size() >= 3 && r[1] == "beside" && r[2] == "bang") return true;
        return false;
    }, 8000)) << slurp(rows);
    for (auto& r : got) {
        if (r.size() >= 3) {
            EXPECT_EQ(r[2].find("no such object"), std::string::npos) << r[2];
        }
    }
    // On screen the box is an object box with the abstraction's inlet-less, outlet-less
    // look, not the placeholder's colour: the same fill as a working box.
    Geometry g = geometry(main);
    int top = 80 - g.y, left = 100 - g.x;
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", main, png});
        return kelapptest::dark_pixels(png, left + 40, top + 40, 90, 22) > 10;
    }, 5000)) << png;
    fs::copy_file(png, kel.dir + "/../firststeps-abstraction.png", fs::copy_options::overwrite_existing);
    Rgb fill = pixel(png, left + 40 + 80, top + 40 + 11);
    EXPECT_LT(std::abs(fill.r - fill.b), 30) << "a placeholder's tinted fill: " << fill.r << "," << fill.g << "," << fill.b;
}

TEST(FirstStepsX, TheWindowMenuListsBothWindowsAndRaisesTheChosenOneWhereSnapToGridReaches) {
    KEL_NEEDS_DISPLAY("FirstStepsX.TheWindowMenuListsBothWindowsAndRaisesTheChosenOneWhereSnapToGridReaches");
    kelapptest::WindowedRun kel("firststeps-windows");
    std::string saved_path = kel.dir + "/snapped.kelpat", png = kel.dir + "/windows.png";
    kel.start({}, "KEL_TEST_DIALOGS=" + saved_path);
    std::string console = kel.window("Kel Console", 20000);
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    keys_in(console, "ctrl+n");
    std::string one = kel.window("Untitled1");
    ASSERT_FALSE(one.empty()) << slurp(kel.log);
    keys_in(one, "ctrl+n");
    std::string two = kel.window("Untitled2");
    ASSERT_FALSE(two.empty()) << slurp(kel.log);
    ASSERT_TRUE(wait_for([&] { return stack_place(two) > stack_place(one); }, 5000));

    // The Window menu of the window in front lists both patchers, last in the menu.
    std::vector<int> titles = title_middles(two, kel.dir + "/bar.png");
    ASSERT_GE(titles.size(), 7u) << kel.dir + "/bar.png";
    std::string menu = open_menu(kel, two, window_title_x(titles));
    ASSERT_FALSE(menu.empty());
    std::string menupng = kel.dir + "/windowmenu.png";
    run({"import", "-window", menu, menupng});
    fs::copy_file(menupng, kel.dir + "/../firststeps-windowmenu.png", fs::copy_options::overwrite_existing);
    Geometry m = geometry(menu);
    // Eighteen rows of the shipped Window menu (sixteen items, two separators) before the windows.
    EXPECT_GT(light_pixels(menupng, 0, row_y(m, 16, 2) - m.y - kRow / 2, 200, kRow), 15) << "Untitled1 listed";
    EXPECT_GT(light_pixels(menupng, 0, row_y(m, 17, 2) - m.y - kRow / 2, 200, kRow), 15) << "Untitled2 listed";
    EXPECT_LE(m.h, row_y(m, 18, 2) - m.y + kRow) << "nothing listed after the two windows";
    // Up twice from the end chooses the first window.
    run({"xdotool", "key", "--delay", "120", "Up", "Up", "Return"});
    ASSERT_TRUE(wait_for([&] { return stack_place(one) > stack_place(two); }, 5000))
        << output_of("xwininfo -root -children");
    EXPECT_TRUE(wait_for([&] { return focused() == "Untitled1"; }, 3000)) << focused();
    // The screenshot: where Untitled2's left toolbar lay, Untitled1's canvas now shows.
    Geometry g2 = geometry(two);
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return grey(pixel(png, g2.x + 15, g2.y + 250)) > 0.8;
    }, 5000)) << png;
    fs::copy_file(png, kel.dir + "/../firststeps-raised.png", fs::copy_options::overwrite_existing);

    // Options > Snap to Grid (the second item), then a box typed at canvas point (37, 52)
    // lands on the grid, and Right nudges it one grid step.
    menu = open_menu(kel, one, options_title_x(titles));
    ASSERT_FALSE(menu.empty());
    m = geometry(menu);
    click(m.x + 60, row_y(m, 1, 0));
    ASSERT_TRUE(wait_for([&] { return kel.find("menu").empty(); }, 5000));
    int top = 0, left = 0;
    {
        // The canvas's top-left below the bar and the toolbar, right of the left toolbar,
        // as the new patcher's default place shows: a second patcher of the same size.
        Geometry c = geometry(one);
        std::string shot = kel.dir + "/one.png";
        run({"import", "-window", one, shot});
        // The canvas is the light area: its first light row and column from the top left.
        for (top = kBarHeight; top < c.h && grey(pixel(shot, c.w / 2, top)) < 0.8; ++top) {}
        for (left = 0; left < c.w && grey(pixel(shot, left, c.h / 2)) < 0.8; ++left) {}
    }
    kelapptest::double_click_canvas(one, top, left, 37, 52);
    run({"xdotool", "type", "--delay", "60", "t b"});
    run({"xdotool", "key", "--delay", "80", "Return"});
    pause_ms(400);
    run({"xdotool", "key", "--delay", "80", "Right"});
    pause_ms(300);
    keys_in(one, "ctrl+s");
    std::string saved = kelapptest::saved_patcher(saved_path);
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("text"\s*:\s*"t b")"))) << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("patching_rect"\s*:\s*\[\s*45\.0\s*,\s*45\.0\s*,)")))
        << "placed on the grid (30, 45) and nudged one grid step right\n" << saved;
}

// A person clicks into a window that lost the keyboard to another and types at once, on
// a machine too busy to follow: the window hears that it has the focus back only after
// the double click has opened the new box's editor. What is typed goes into the box.
TEST(FirstStepsX, TypingRightAfterTheClickThatGaveTheFocusBackReachesTheNewBox) {
    KEL_NEEDS_DISPLAY("FirstStepsX.TypingRightAfterTheClickThatGaveTheFocusBackReachesTheNewBox");
    kelapptest::WindowedRun kel("firststeps-latefocus");
    std::string saved_path = kel.dir + "/late.kelpat", png = kel.dir + "/late.png";
    int top = 0, left = 0;
    std::string wid = kel.open_untitled("KEL_TEST_DIALOGS=" + saved_path, top, left);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    std::string hello = kel.window("hello");
    ASSERT_FALSE(hello.empty());
    // The other window takes the keyboard; the patcher's canvas had it.
    run({"xdotool", "windowfocus", "--sync", hello});
    ASSERT_TRUE(wait_for([&] { return focused() == "hello"; }, 3000)) << focused();
    pause_ms(300);
    // kel is held still while the double click lands, so it sees the click, the box's
    // editor and only then the focus coming back, as a loaded machine delivers them.
    ASSERT_EQ(kill(kel.pid, SIGSTOP), 0);
    Geometry g = geometry(wid);
    run({"xdotool", "mousemove", std::to_string(g.x + left + 80), std::to_string(g.y + top + 60), "click", "--repeat", "2",
         "--delay", "80", "1"});
    pause_ms(300);
    ASSERT_EQ(kill(kel.pid, SIGCONT), 0);
    ASSERT_TRUE(wait_for([&] { return focused() == "Untitled1"; }, 5000)) << focused();
    pause_ms(600);
    run({"xdotool", "type", "--delay", "60", "t b"});
    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../firststeps-latefocus.png", fs::copy_options::overwrite_existing);
    run({"xdotool", "key", "--delay", "80", "Return"});
    pause_ms(400);
    keys_in(wid, "ctrl+s");
    std::string saved = kelapptest::saved_patcher(saved_path);
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("text"\s*:\s*"t b")"))) << saved;
    EXPECT_EQ(saved.find(R"("text" : "")"), std::string::npos) << "no box left empty\n" << saved;
}

TEST(FirstStepsX, ANameTypedIntoABoxIsRememberedForTheNextRun) {
    KEL_NEEDS_DISPLAY("FirstStepsX.ANameTypedIntoABoxIsRememberedForTheNextRun");
    kelapptest::WindowedRun kel("firststeps-history");
    std::string saved_path = kel.dir + "/typed.kelpat";
    int top = 0, left = 0;
    std::string wid = kel.open_untitled("KEL_TEST_DIALOGS=" + saved_path, top, left);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::double_click_canvas(wid, top, left, 60, 50);
    run({"xdotool", "type", "--delay", "60", "metro 250"});
    run({"xdotool", "key", "--delay", "80", "Return"});
    pause_ms(400);
    keys_in(wid, "ctrl+s");
    ASSERT_NE(kelapptest::saved_patcher(saved_path).find("metro 250"), std::string::npos);
    // The person quits; what was typed is kept in the preferences folder.
    keys_in(wid, "ctrl+q");
    ASSERT_TRUE(wait_for([&] { return waitpid(kel.pid, nullptr, WNOHANG) == kel.pid; }, 15000)) << slurp(kel.log);
    kel.pid = -1;
    std::string prefs = kel.dir + "/xdg-CONFIG/kel";
    std::string history = slurp(prefs + "/userhistory.kelpref");
    EXPECT_TRUE(std::regex_search(history, std::regex(R"("text"\s*:\s*"metro")"))) << history;
    EXPECT_NE(slurp(prefs + "/kelsimplepreferences.json").find("metro 250"), std::string::npos);
    // The next run has the typed text among the recent ones.
    std::string list = kel.dir + "/list.kelpat";
    std::ofstream(list) << R"({"patcher":{"boxes":[{"box":{"kelclass":"newobj","text":"kelapptest recentlist",)"
                        << R"("id":"obj-1","patching_rect":[10,10,120,22]}}],"lines":[]}})";
    kel.start({"--headless", list});
    ASSERT_TRUE(wait_for([&] { return waitpid(kel.pid, nullptr, WNOHANG) == kel.pid; }, 15000)) << slurp(kel.log);
    kel.pid = -1;
    EXPECT_NE(slurp(kel.log).find("recent: metro 250"), std::string::npos) << slurp(kel.log);
}

// Files opened (on the command line and with ctrl+O) and saved are kept as recent ones:
// after quitting, the next run's File > Open Recent lists them, latest first, and
// choosing one opens it.
TEST(FirstStepsX, OpenRecentListsTheFilesOfTheLastRunAndOpensTheChosenOne) {
    KEL_NEEDS_DISPLAY("FirstStepsX.OpenRecentListsTheFilesOfTheLastRunAndOpensTheChosenOne");
    kelapptest::WindowedRun kel("firststeps-recent");
    std::string first = kel.dir + "/first.kelpat", second = kel.dir + "/second.kelpat", third = kel.dir + "/third.kelpat";
    std::string recent = kel.dir + "/xdg-CONFIG/kel/recentitems.txt";
    for (const std::string& f : {third, recent}) std::remove(f.c_str());
    for (const std::string& f : {first, second})
        std::ofstream(f) << R"({"patcher":{"rect":[100,80,300,200],"boxes":[{"box":{"kelclass":"newobj","text":"+ 1",)"
                         << R"("id":"obj-1","patching_rect":[20,20,40,22]}}],"lines":[]}})";
    auto quit = [&](const std::string& wid) {
        keys_in(wid, "ctrl+q");
        bool ended = wait_for([&] { return waitpid(kel.pid, nullptr, WNOHANG) == kel.pid; }, 15000);
        if (ended) kel.pid = -1;
        return ended;
    };

    // The first run: one file from the command line, one chosen with ctrl+O.
    kel.start({first}, "KEL_TEST_DIALOGS=" + second);
    ASSERT_FALSE(kel.window("first", 20000).empty()) << slurp(kel.log);
    std::string console = kel.window("Kel Console");
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    keys_in(console, "ctrl+o");
    std::string two = kel.window("second");
    ASSERT_FALSE(two.empty()) << "ctrl+O opened nothing\n" << slurp(kel.log);
    ASSERT_TRUE(quit(two)) << slurp(kel.log);
    std::string list = slurp(recent);
    EXPECT_LT(list.find(second), list.find(first)) << list;
    ASSERT_NE(list.find(first), std::string::npos) << list;

    // The next run, started without a file: a new patcher saved through the panel joins them.
    kel.start({}, "KEL_TEST_DIALOGS=" + third);
    console = kel.window("Kel Console", 20000);
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    keys_in(console, "ctrl+n");
    std::string untitled = kel.window("Untitled1");
    ASSERT_FALSE(untitled.empty()) << slurp(kel.log);
    pause_ms(300);
    keys_in(untitled, "ctrl+s");
    ASSERT_NE(kelapptest::saved_patcher(third).find("\"patcher\""), std::string::npos) << slurp(kel.log);
    ASSERT_FALSE(kel.window("third").empty()) << slurp(kel.log);

    // File > Open Recent (the ninth row, after eight items and a separator) opens its list.
    std::string menu = open_menu(kel, console, kFileX);
    ASSERT_FALSE(menu.empty()) << "no File menu";
    Geometry m = geometry(menu);
    run({"xdotool", "mousemove", std::to_string(m.x + 60), std::to_string(row_y(m, 7, 1))});
    std::string sub;
    ASSERT_TRUE(wait_for([&] {
        sub = kel.find("menu");
        return !sub.empty() && sub != menu;
    }, 5000)) << "Open Recent showed no list";
    std::string subpng = kel.dir + "/recent.png";
    Geometry sg = geometry(sub);
    // Three entries, latest first: the saved file, then the two opened the run before.
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", sub, subpng});
        return light_pixels(subpng, 0, 2 * kRow + 4, sg.w, kRow - 8) > 20;
    }, 5000)) << subpng;
    fs::copy_file(subpng, kel.dir + "/../firststeps-recent.png", fs::copy_options::overwrite_existing);
    EXPECT_LT(sg.h, 4 * kRow + 12) << "more entries than the files opened and saved";
    for (int row = 0; row < 3; ++row) EXPECT_GT(light_pixels(subpng, 0, row * kRow + 4, sg.w, kRow - 8), 20) << row;
    // Choosing the last entry opens the file the first run began with.
    // The pointer goes along the Open Recent row into the list, down to the entry, and
    // clicks once the entry shows it is under the pointer.
    double plain = kelapptest::mean_grey(subpng, 0, 2 * kRow + 2, sg.w, kRow - 4);
    run({"xdotool", "mousemove", std::to_string(sg.x + 40), std::to_string(row_y(m, 7, 1))});
    run({"xdotool", "mousemove", std::to_string(sg.x + 40), std::to_string(row_y(sg, 2, 0))});
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", sub, subpng});
        return std::abs(kelapptest::mean_grey(subpng, 0, 2 * kRow + 2, sg.w, kRow - 4) - plain) > 0.02;
    }, 5000)) << "the entry never showed the pointer over it";
    // The toolkit's menu now and then lets a synthetic click pass unseen; a person
    // clicks again, and the list stays open until one is taken.
    std::string one;
    for (int tries = 0; tries < 3 && one.empty(); ++tries) {
        run({"xdotool", "click", "1"});
        one = kel.window("first", 4000);
    }
    ASSERT_FALSE(one.empty()) << "choosing the entry opened nothing\n" << slurp(kel.log);
    ASSERT_TRUE(quit(one)) << slurp(kel.log);
    list = slurp(recent);
    size_t a = list.find(first), b = list.find(third), c = list.find(second);
    EXPECT_TRUE(a < b && b < c && c != std::string::npos) << "reopened first, then saved, then opened:\n" << list;
}

} // namespace
