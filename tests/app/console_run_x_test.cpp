// A windowed run of kel on a virtual display: the "Kel Console" window opens at start-up
// with the rows that the patchers post, an error row in the error colours, as the
// screenshot shows and as the window's viewer model reports (KEL_TEST_CONSOLE_ROWS);
// a double click on a row brings the patcher of the box that posted it to the front
// with that box highlighted (KEL_TEST_REVEALED: what the view reports highlighted).
#include "run_kel.h"
#include "windowed_kel.h"
#include "xdisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

using kelapptest::output_of;
using kelapptest::wait_for;


// The application's menu bar (24) and the console's toolbar (34) lie over the console's rows.
constexpr int kBar = 58;

// The preferences file the run starts with, written with the text; its folder.
std::string starting_preferences(const kelapptest::WindowedRun& kel, const std::string& text) {
    std::string prefs = kel.dir + "/xdg-CONFIG/kel";
    std::filesystem::create_directories(prefs);
    std::ofstream(prefs + "/kelpreferences.kelpref") << text;
    return prefs;
}

// "srgb(r,g,b)" of one pixel of a screenshot.
std::vector<int> pixel(const std::string& png, int x, int y) {
    std::string p = output_of("convert '" + png + "' -format '%[pixel:p{" + std::to_string(x) + "," +
                                   std::to_string(y) + "}]' info: 2>/dev/null");
    std::vector<int> v;
    int r, g, b;
    if (std::sscanf(p.c_str(), "srgb(%d,%d,%d", &r, &g, &b) == 3) v = {r, g, b};
    return v;
}

TEST(ConsoleRunX, TheConsoleWindowOpensAtStartUpWithTheRows) {
    KEL_NEEDS_DISPLAY("ConsoleRunX.TheConsoleWindowOpensAtStartUpWithTheRows");
    kelapptest::WindowedRun kel("console-run");
    std::string rows = kel.dir + "/rows.txt", png = kel.dir + "/console.png";
    std::string bad = kelapptest::write_patcher("console-bad.kelpat", {"nosuchthing"});
    std::string hello = std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/examples/hello.kelpat";
    kel.start({hello, bad}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("Kel Console", 20000);
    ASSERT_FALSE(wid.empty()) << "no window titled Kel Console";
    // The viewer's model: the print rows of hello, then the error of the unknown object.
    std::vector<std::vector<std::string>> got;
    ASSERT_TRUE(wait_for([&] {
        got = kelapptest::console_rows(rows);
        return got.size() >= 3;
    }, 10000));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (std::vector<std::string>{"0", "print", "35", "1"}));
    EXPECT_EQ(got[1], (std::vector<std::string>{"0", "print", "7", "1"}));
    EXPECT_EQ(got[2][0], "1");
    EXPECT_NE(got[2][2].find("nosuchthing"), std::string::npos);

    // The screenshot: row backgrounds by kind (18-pixel rows of the 12-point font).
    std::vector<int> post, error;
    ASSERT_TRUE(wait_for([&] {
        xdisplay::run({"import", "-window", wid, png});
        post = pixel(png, 400, kBar + 9);
        error = pixel(png, 400, kBar + 2 * 18 + 9);
        return !post.empty() && post != std::vector<int>{0, 0, 0} && !error.empty();
    }, 5000));
    EXPECT_EQ(post, (std::vector<int>{51, 51, 54}));
    EXPECT_EQ(error, (std::vector<int>{84, 41, 41}));
    // Error text colour somewhere in the error row, none in the print rows.
    std::string reds_error = output_of("convert '" + png + "' -crop 400x18+0+" + std::to_string(kBar + 36) + " -fill white -fuzz 12% -opaque 'srgb(255,158,153)' -format '%[fx:mean]' info:");
    std::string reds_post = output_of("convert '" + png + "' -crop 400x18+0+" + std::to_string(kBar) + " -fill white -fuzz 12% -opaque 'srgb(255,158,153)' -format '%[fx:mean]' info:");
    std::string plain_error = output_of("convert '" + png + "' -crop 400x18+0+" + std::to_string(kBar + 36) + " -format '%[fx:mean]' info:");
    std::string plain_post = output_of("convert '" + png + "' -crop 400x18+0+" + std::to_string(kBar) + " -format '%[fx:mean]' info:");
    EXPECT_GT(std::stod(reds_error), std::stod(plain_error)) << "no error-coloured text in the error row";
    EXPECT_DOUBLE_EQ(std::stod(reds_post), std::stod(plain_post)) << "error-coloured text in a print row";
}

// The ids of the shown top-level windows, bottom to top of the stacking order.
std::vector<long> stacking() {
    std::vector<long> ids;
    std::stringstream in(output_of("xwininfo -root -children 2>/dev/null"));
    for (std::string line; std::getline(in, line);) {
        long id = 0;
        if (std::sscanf(line.c_str(), " 0x%lx", &id) == 1) ids.push_back(id);
    }
    std::reverse(ids.begin(), ids.end());   // listed top first
    return ids;
}
long stack_place(const std::string& wid) {
    std::vector<long> s = stacking();
    auto it = std::find(s.begin(), s.end(), std::stol(wid));
    return it == s.end() ? -1 : long(it - s.begin());
}
// The highlight laid over a light box fill: strong red, little blue.
// The passing highlight of a revealed box is the object tinge: clearly bluer than the box's white.
// The highlight's blue tint, over a light box or a dark one.
bool highlighted(const std::vector<int>& p) { return p.size() == 3 && p[2] > 100 && p[2] - p[0] > 40; }

TEST(ConsoleRunX, DoubleClickingARowRevealsTheBoxThatPostedIt) {
    KEL_NEEDS_DISPLAY("ConsoleRunX.DoubleClickingARowRevealsTheBoxThatPostedIt");
    kelapptest::WindowedRun kel("console-reveal");
    std::string rows = kel.dir + "/rows.txt", revealed = kel.dir + "/revealed.txt", png = kel.dir + "/hello.png";
    std::string hello = std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/examples/hello.kelpat";
    // A second patcher opened after hello, lying over it.
    std::string cover = kel.dir + "/cover.kelpat";
    std::ofstream(cover) << "{\"patcher\":{\"rect\":[120,100,300,200],\"boxes\":[{\"box\":{\"kelclass\":\"newobj\","
                            "\"text\":\"loadbang\",\"id\":\"obj-1\",\"patching_rect\":[20,20,80,22]}}],\"lines\":[]}}";
    kel.start({hello, cover}, "KEL_TEST_CONSOLE_ROWS=" + rows + "\nKEL_TEST_REVEALED=" + revealed);
    std::string console = kel.window("Kel Console", 20000), hw = kel.window("hello", 10000), cw = kel.window("cover", 10000);
    ASSERT_FALSE(console.empty() || hw.empty() || cw.empty()) << kel.log;
    ASSERT_TRUE(wait_for([&] { return kelapptest::console_rows(rows).size() >= 2; }, 10000));
    ASSERT_EQ(kelapptest::console_rows(rows)[0][2], "35");   // posted by hello's print box at 150 180 90 22

    // The print box before: not highlighted, and hello lies under the cover patcher.
    kelapptest::Geometry g = kelapptest::geometry(hw);
    int top = 80 - g.y;
    xdisplay::run({"import", "-window", "root", "-crop", std::to_string(g.w) + "x" + std::to_string(g.h) + "+" +
                   std::to_string(g.x) + "+" + std::to_string(g.y), "+repage", png});
    EXPECT_FALSE(highlighted(pixel(png, 230, top + 191)));
    EXPECT_LT(stack_place(hw), stack_place(cw));

    // The console in front; a double click on its first row.
    xdisplay::run({"xdotool", "windowraise", console});
    kelapptest::Geometry cg = kelapptest::geometry(console);
    ASSERT_TRUE(wait_for([&] { return stack_place(console) > stack_place(hw) && stack_place(console) > stack_place(cw); }, 5000));
    xdisplay::run({"xdotool", "mousemove", std::to_string(cg.x + 60), std::to_string(cg.y + kBar + 9), "sleep", "0.2", "click",
                   "--repeat", "2", "--delay", "80", "1"});

    // The view reports the print box highlighted; hello's window is in front of both others.
    ASSERT_TRUE(wait_for([&] { return kelapptest::slurp(revealed) == "150 180 90 22\n"; }, 5000)) << kelapptest::slurp(revealed);
    ASSERT_TRUE(wait_for([&] { return stack_place(hw) > stack_place(cw) && stack_place(hw) > stack_place(console); }, 5000))
        << stack_place(hw) << " " << stack_place(cw) << " " << stack_place(console) << "\n" << output_of("xwininfo -root -children");
    // The screenshot of the screen where hello lies: its print box highlighted, loadbang not.
    std::vector<int> on, off;
    ASSERT_TRUE(wait_for([&] {
        xdisplay::run({"import", "-window", "root", "-crop", std::to_string(g.w) + "x" + std::to_string(g.h) + "+" +
                       std::to_string(g.x) + "+" + std::to_string(g.y), "+repage", png});
        on = pixel(png, 230, top + 191);
        off = pixel(png, 100, top + 31);
        return highlighted(on);
    }, 5000)) << on.size();
    EXPECT_FALSE(highlighted(off));
}

} // namespace

// The console window opens at start-up only when the preference "kelatstartup" says it
// was open at the last quit; Window ▸ Kel Console opens it, and the quit records it open.
TEST(ConsoleRunX, AConsoleClosedAtTheLastQuitStaysClosedAtStartUp) {
    KEL_NEEDS_DISPLAY("ConsoleRunX.AConsoleClosedAtTheLastQuitStaysClosedAtStartUp");
    kelapptest::WindowedRun kel("console-closed");
    std::string prefs = starting_preferences(kel, "{\"preferences\": {\"kelatstartup\": 0}}");
    kel.start({std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/examples/hello.kelpat"});
    std::string hello = kel.window("hello");
    ASSERT_FALSE(hello.empty()) << kelapptest::slurp(kel.log);
    EXPECT_FALSE(wait_for([&] { return !kel.find("Kel Console").empty(); }, 2500)) << "the console opened";
    xdisplay::run({"import", "-window", "root", kel.dir + "/../console-closed.png"});
    // Window ▸ Kel Console, the Window menu's first item, chosen by the keyboard once the menu is open.
    // Window is the bar's eighth title (Kel, File, Edit, Arrange, Options, Debug, Extras, Window),
    // in reach although hello's window is narrower than the bar's titles at their own widths.
    kelapptest::Geometry g = kelapptest::geometry(hello);
    int windowTitle = kelapptest::bar_title_x(hello, 7);
    ASSERT_GT(windowTitle, 0);
    ASSERT_LT(windowTitle, g.x + g.w);
    std::string console;
    for (int attempt = 0; attempt < 3 && console.empty(); ++attempt) {
        xdisplay::run({"xdotool", "mousemove", std::to_string(windowTitle), std::to_string(g.y + 12), "sleep", "0.3",
                       "click", "1", "sleep", "0.8", "key", "--delay", "150", "Down", "Return"});
        console = kel.window("Kel Console", 4000);
        if (console.empty()) xdisplay::run({"xdotool", "key", "Escape"});
    }
    ASSERT_FALSE(console.empty()) << kelapptest::slurp(kel.log);
    xdisplay::run({"import", "-window", "root", kel.dir + "/../console-opened.png"});
    // Quitting with the console open records it open for the next start.
    kelapptest::keys_in(hello, "ctrl+q");
    int status = -1;
    ASSERT_TRUE(wait_for([&] { return waitpid(kel.pid, &status, WNOHANG) == kel.pid; }, 10000)) << kelapptest::slurp(kel.log);
    kel.pid = -1;
    std::string saved = kelapptest::slurp(prefs + "/kelpreferences.kelpref");
    EXPECT_NE(saved.find("\"kelatstartup\" : 1"), std::string::npos) << saved;
}

namespace {
// The four numbers after "kelwindow_rect" in a preferences file, or none.
std::vector<int> saved_console_rect(const std::string& prefs) {
    std::string text = kelapptest::slurp(prefs);
    size_t at = text.find("\"kelwindow_rect\"");
    std::vector<int> r;
    if (at == std::string::npos) return r;
    double v[4];
    if (std::sscanf(text.c_str() + at, "\"kelwindow_rect\" : [ %lf , %lf , %lf , %lf", v, v + 1, v + 2, v + 3) == 4)
        for (double d : v) r.push_back(int(d));
    return r;
}
} // namespace

// The console window moved and resized writes its rectangle to the preferences soon after
// (not only at quit), and the next start opens it there.
TEST(ConsoleRunX, TheConsoleWindowKeepsItsRectangleForTheNextStart) {
    KEL_NEEDS_DISPLAY("ConsoleRunX.TheConsoleWindowKeepsItsRectangleForTheNextStart");
    kelapptest::WindowedRun kel("console-rect");
    std::string prefs = starting_preferences(kel, "{\"preferences\": {\"kelatstartup\": 1}}");
    std::string hello = std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/examples/hello.kelpat";
    std::string rows = kel.dir + "/rows.txt";
    kel.start({hello}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string console = kel.window("Kel Console", 20000);
    ASSERT_FALSE(console.empty()) << kelapptest::slurp(kel.log);
    ASSERT_TRUE(wait_for([&] { return kelapptest::console_holds(rows, "35"); }, 10000)) << "hello's print did not show";
    xdisplay::run({"xdotool", "windowmove", console, "210", "140", "sleep", "0.3", "windowsize", console, "520", "410"});
    std::vector<int> want{210, 140, 520, 410};
    // What is kept is the view's rectangle: the window's less the bars over the rows.
    std::vector<int> view{210, 140 + kBar, 520, 410 - kBar};
    std::vector<int> got;
    EXPECT_TRUE(wait_for([&] { return (got = saved_console_rect(prefs + "/kelpreferences.kelpref")) == view; }, 6000))
        << "saved: " << kelapptest::slurp(prefs + "/kelpreferences.kelpref");
    kelapptest::Geometry g = kelapptest::geometry(console);
    EXPECT_EQ(std::vector<int>({g.x, g.y, g.w, g.h}), want);
    kelapptest::keys_in(console, "ctrl+q");
    ASSERT_GE(kel.wait_exit(10000), 0) << kelapptest::slurp(kel.log);
    EXPECT_EQ(saved_console_rect(prefs + "/kelpreferences.kelpref"), view) << "the quit changed the rectangle";

    kel.start({hello});
    console = kel.window("Kel Console", 20000);
    ASSERT_FALSE(console.empty()) << kelapptest::slurp(kel.log);
    std::vector<int> shown;
    EXPECT_TRUE(wait_for([&] {
        kelapptest::Geometry h = kelapptest::geometry(console);
        return (shown = {h.x, h.y, h.w, h.h}) == want;
    }, 5000)) << shown[0] << " " << shown[1] << " " << shown[2] << " " << shown[3];
    xdisplay::run({"import", "-window", "root", kel.dir + "/../console-rect.png"});
}

// A search row as a person uses it: the toolbar's "+" adds one, its criterion menu takes
// Class and its value menu "print", and the list keeps only the rows print objects posted;
// the row's "−" removes it and every row comes back.
TEST(ConsoleRunX, ASearchRowByClassKeepsOnlyThatClassesRowsUntilRemoved) {
    KEL_NEEDS_DISPLAY("ConsoleRunX.ASearchRowByClassKeepsOnlyThatClassesRowsUntilRemoved");
    kelapptest::WindowedRun kel("console-search");
    std::string rows = kel.dir + "/rows.txt", png = kel.dir + "/search.png";
    std::string hello = std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/examples/hello.kelpat";
    // A file that is not there: an error row that no object posted.
    kel.start({hello, kel.dir + "/missing.kelpat"}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("Kel Console", 20000);
    ASSERT_FALSE(wid.empty()) << kelapptest::slurp(kel.log);
    ASSERT_TRUE(wait_for([&] { return kelapptest::console_rows(rows).size() == 3; }, 10000)) << kelapptest::slurp(rows);
    xdisplay::run({"xdotool", "windowraise", wid});
    kelapptest::Geometry g = kelapptest::geometry(wid);
    const std::vector<int> errorbg{84, 41, 41};
    auto shot = [&] { xdisplay::run({"import", "-window", wid, png}); };
    // Row i of the list (18 pixels each) below `above` pixels of search rows.
    auto listrow = [&](int above, int i) { return pixel(png, 400, kBar + above + 18 * i + 9); };
    ASSERT_TRUE(wait_for([&] { return shot(), listrow(0, 2) == errorbg; }, 5000)) << png;

    // The toolbar's "+" (left in the bar under the menus): a row, and the list 30 pixels lower.
    xdisplay::run({"xdotool", "mousemove", std::to_string(g.x + 18), std::to_string(g.y + 41), "sleep", "0.2", "click", "1"});
    ASSERT_TRUE(wait_for([&] { return shot(), listrow(30, 2) == errorbg; }, 5000)) << "no search row: " << png;
    const int rowy = g.y + kBar;
    // A pop-up menu is a window of its own: looked for on the whole screen, as its plain
    // background laid over the list's stripes below the label whose left edge is at x.
    std::string screen = kel.dir + "/screen.png";
    auto menu_shown = [&](int x) {
        xdisplay::run({"import", "-window", "root", screen});
        return kelapptest::pixels_where(screen, g.x + x + 8, g.y + kBar + 32, 40, 24, [](const kelapptest::Rgb& c) {
            return kelapptest::near_rgb(c, 61, 61, 64, 2);
        }) < 60;
    };
    auto choose = [&](int x, int downs) {
        // A click the label took before it was ready for the pointer (the last menu still
        // closing) is clicked again, as a person does.
        EXPECT_TRUE(wait_for([&] {
            xdisplay::run({"xdotool", "mousemove", std::to_string(g.x + x + 20), std::to_string(rowy + 14), "sleep", "0.2", "click", "1"});
            return wait_for([&] { return menu_shown(x); }, 3000);
        }, 9000)) << "no menu at " << x << ": " << screen;
        kelapptest::keep_shot(screen, "console-search-menu-" + std::to_string(x));
        std::vector<std::string> keys{"xdotool", "key", "--delay", "150"};
        for (int i = 0; i < downs; ++i) keys.push_back("Down");
        keys.push_back("Return");
        xdisplay::run(keys);
        EXPECT_TRUE(wait_for([&] { return !menu_shown(x); }, 5000)) << "the menu stayed: " << screen;
    };
    // The criterion menu's first item, Class (the value stays "Any": all rows show).
    choose(5, 1);
    EXPECT_EQ(kelapptest::console_rows(rows).size(), 3u);
    // The value menu: "Any", then the classes that posted: "print".
    choose(131, 2);
    std::vector<std::vector<std::string>> got;
    EXPECT_TRUE(wait_for([&] { return (got = kelapptest::console_rows(rows)).size() == 2; }, 5000)) << kelapptest::slurp(rows);
    for (const auto& r : got) EXPECT_EQ(r.at(1), "print");
    ASSERT_TRUE(wait_for([&] { return shot(), listrow(30, 2) != errorbg && listrow(30, 1) != errorbg; }, 5000)) << png;
    kelapptest::keep_shot(png, "console-search-print");

    // The row's "−" (right end of the row): the row goes, every row is back, the list at the top.
    xdisplay::run({"xdotool", "mousemove", std::to_string(g.x + 540), std::to_string(rowy + 15), "sleep", "0.2", "click", "1"});
    EXPECT_TRUE(wait_for([&] { return kelapptest::console_rows(rows).size() == 3; }, 5000)) << kelapptest::slurp(rows);
    EXPECT_TRUE(wait_for([&] { return shot(), listrow(0, 2) == errorbg; }, 5000)) << png;
    kelapptest::keep_shot(png, "console-search-removed");
    kelapptest::keys_in(wid, "ctrl+q");
    EXPECT_GE(kel.wait_exit(10000), 0) << kelapptest::slurp(kel.log);
}

// A new search row reads "Class  is  Any": its bold "is" shows whole on the row's one line,
// neither cut to its "i" nor broken onto a second line below the row's text.
TEST(ConsoleRunX, ASearchRowShowsItsIsWholeOnOneLine) {
    KEL_NEEDS_DISPLAY("ConsoleRunX.ASearchRowShowsItsIsWholeOnOneLine");
    kelapptest::WindowedRun kel("console-isrow");
    std::string rows = kel.dir + "/rows.txt", png = kel.dir + "/isrow.png";
    kel.start({std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/examples/hello.kelpat"}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("Kel Console", 20000);
    ASSERT_FALSE(wid.empty()) << kelapptest::slurp(kel.log);
    ASSERT_TRUE(wait_for([&] { return kelapptest::console_rows(rows).size() == 2; }, 10000)) << kelapptest::slurp(rows);
    xdisplay::run({"xdotool", "windowraise", wid});
    kelapptest::Geometry g = kelapptest::geometry(wid);
    auto light = [](const kelapptest::Rgb& c) { return c.r > 170 && c.g > 170 && c.b > 170; };
    // The "is" label lies right of the criterion label (5 + 100 + 5) in the row's first 30 pixels.
    const int x0 = 110, top = kBar + 4;
    auto lit_columns = [&](int y, int h) {
        int n = 0;
        for (int x = x0; x < x0 + 22; ++x) n += kelapptest::pixels_where(png, x, y, 1, h, light) > 0;
        return n;
    };
    xdisplay::run({"xdotool", "mousemove", std::to_string(g.x + 18), std::to_string(g.y + 41), "sleep", "0.2", "click", "1"});
    ASSERT_TRUE(wait_for([&] { return xdisplay::run({"import", "-window", wid, png}), lit_columns(top, 16) > 0; }, 5000))
        << "no search row: " << png;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    xdisplay::run({"import", "-window", wid, png});
    kelapptest::keep_shot(png, "console-isrow.png");
    // Bold "is" at 12 points spans about 10 columns; its "i" alone spans 3.
    EXPECT_GE(lit_columns(top, 16), 7) << png;
    // A broken word's second line starts below the first line's text: nothing lit there.
    EXPECT_EQ(lit_columns(top + 16, 14), 0) << png;
    kelapptest::keys_in(wid, "ctrl+q");
    EXPECT_GE(kel.wait_exit(10000), 0) << kelapptest::slurp(kel.log);
}

// File ▸ Close All closes every window, the console's too; with none left the console comes
// back, so a person can still make a patcher, open a file or quit.
TEST(ConsoleRunX, CloseAllLeavesTheConsoleSoAPersonCanGoOn) {
    KEL_NEEDS_DISPLAY("ConsoleRunX.CloseAllLeavesTheConsoleSoAPersonCanGoOn");
    kelapptest::WindowedRun kel("console-closeall");
    kel.start({std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/examples/hello.kelpat"});
    std::string hello = kel.window("hello");
    std::string console = kel.window("Kel Console");
    ASSERT_FALSE(hello.empty() || console.empty()) << kelapptest::slurp(kel.log);
    kelapptest::keys_in(hello, "ctrl+alt+W");   // Close All
    ASSERT_TRUE(wait_for([&] { return kel.find("hello").empty(); }, 5000)) << "hello stayed open";
    std::string back;
    ASSERT_TRUE(wait_for([&] { return !(back = kel.find("Kel Console")).empty() && back != console; }, 5000))
        << "no new console window after Close All: " << output_of("xdotool search --onlyvisible --name . getwindowname %@");
    xdisplay::run({"import", "-window", "root", kel.dir + "/console-closeall.png"});
    kelapptest::keep_shot(kel.dir + "/console-closeall.png", "console-closeall.png");
    kelapptest::keys_in(back, "ctrl+n");
    EXPECT_FALSE(kel.window("Untitled[0-9]*", 8000).empty()) << "ctrl+N in the console made no patcher";
    kelapptest::keys_in(back, "ctrl+q");
    int status = -1;
    ASSERT_TRUE(wait_for([&] { return waitpid(kel.pid, &status, WNOHANG) == kel.pid; }, 10000)) << kelapptest::slurp(kel.log);
    kel.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The last patcher window closed any way a person closes it (ctrl+W, its close button,
// File ▸ Close All) brings back the console the person had closed before: in it ctrl+N
// makes a patcher and ctrl+Q quits.
TEST(ConsoleRunX, ClosingTheLastPatcherWindowAnyWayBringsTheConsoleBack) {
    KEL_NEEDS_DISPLAY("ConsoleRunX.ClosingTheLastPatcherWindowAnyWayBringsTheConsoleBack");
    struct Way {
        const char* name;
        void (*close)(const std::string& wid);
    };
    const Way ways[] = {
        {"ctrl-w", [](const std::string& w) { kelapptest::keys_in(w, "ctrl+w"); }},
        {"close-button", [](const std::string& w) { EXPECT_TRUE(kelapptest::press_close_button(w)); }},
        {"close-all", [](const std::string& w) { kelapptest::keys_in(w, "ctrl+alt+W"); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        kelapptest::WindowedRun kel(std::string("console-back-") + way.name);
        kelapptest::close_protocol_named();
        kel.start({std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/examples/hello.kelpat"});
        std::string hello = kel.window("hello"), console = kel.window("Kel Console");
        ASSERT_FALSE(hello.empty() || console.empty()) << kelapptest::slurp(kel.log);
        ASSERT_TRUE(kelapptest::press_close_button(console));
        ASSERT_TRUE(wait_for([&] { return kel.find("Kel Console").empty(); }, 5000)) << "the console stayed open";
        ASSERT_FALSE(kel.find("hello").empty()) << "hello went with the console";
        const std::string said = kelapptest::slurp(kel.log);
        way.close(hello);
        ASSERT_TRUE(wait_for([&] { return kel.find("hello").empty(); }, 5000)) << "hello stayed open";
        std::string back;
        ASSERT_TRUE(wait_for([&] { return !(back = kel.find("Kel Console")).empty(); }, 5000))
            << "no console after the last window closed: " << output_of("xdotool search --onlyvisible --name . getwindowname %@");
        std::string png = kel.dir + "/console-back.png";
        xdisplay::run({"import", "-window", "root", png});
        kelapptest::keep_shot(png, std::string("console-back-") + way.name + ".png");
        kelapptest::keys_in(back, "ctrl+n");
        EXPECT_FALSE(kel.window("Untitled[0-9]*", 8000).empty()) << "ctrl+N in the console made no patcher";
        EXPECT_EQ(kelapptest::slurp(kel.log), said) << "closing wrote to the output";
        kelapptest::keys_in(back, "ctrl+q");
        int status = -1;
        ASSERT_TRUE(wait_for([&] { return waitpid(kel.pid, &status, WNOHANG) == kel.pid; }, 10000)) << kelapptest::slurp(kel.log);
        kel.pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

// A floating window left open (the inspector on a box, the clue window, an inspector window
// of its own) is no document: closing the last patcher with ctrl+W brings back the console
// the person had closed, and closing that console with its close button then quits Kel.
TEST(ConsoleRunX, AFloatingWindowLeftOpenDoesNotKeepTheConsoleAway) {
    KEL_NEEDS_DISPLAY("ConsoleRunX.AFloatingWindowLeftOpenDoesNotKeepTheConsoleAway");
    struct Floating {
        const char* name;
        // Opens the floating window over the patcher window; the title it has ("" when it
        // lives in the patcher window's drawer).
        void (*open)(kelapptest::WindowedRun& kel, const std::string& wid, const std::string& menus);
        const char* title;
    };
    const Floating cases[] = {
        {"box-inspector",
         [](kelapptest::WindowedRun&, const std::string& wid, const std::string&) {
             kelapptest::Geometry g = kelapptest::geometry(wid);
             kelapptest::keys_in(wid, "ctrl+e");
             // hello's first box ("loadbang") lies 100 right of and 90 below the window's corner.
             xdisplay::run({"xdotool", "mousemove", std::to_string(g.x + 100), std::to_string(g.y + 90), "sleep", "0.3", "click", "1",
                            "sleep", "0.4"});
             kelapptest::keys_in(wid, "ctrl+i");
         },
         ""},
        {"clue-window",
         [](kelapptest::WindowedRun&, const std::string& wid, const std::string& menus) {
             EXPECT_TRUE(kelapptest::choose_menu_item(wid, "Window", "Clue Window", menus)) << kelapptest::slurp(menus);
         },
         "Clue"},
        {"defaults-inspector",
         [](kelapptest::WindowedRun&, const std::string& wid, const std::string& menus) {
             EXPECT_TRUE(kelapptest::choose_menu_item(wid, "Options", "Defaults", menus)) << kelapptest::slurp(menus);
         },
         "Object Defaults"},
    };
    for (const Floating& c : cases) {
        SCOPED_TRACE(c.name);
        kelapptest::WindowedRun kel(std::string("console-floating-") + c.name);
        kelapptest::close_protocol_named();
        const std::string menus = kel.dir + "/menus.tsv";
        kel.start({std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/examples/hello.kelpat"}, "KEL_TEST_MENU_ROWS=" + menus);
        std::string hello = kel.window("hello"), console = kel.window("Kel Console");
        ASSERT_FALSE(hello.empty() || console.empty()) << kelapptest::slurp(kel.log);
        ASSERT_TRUE(kelapptest::press_close_button(console));
        ASSERT_TRUE(wait_for([&] { return kel.find("Kel Console").empty(); }, 5000)) << "the console stayed open";
        c.open(kel, hello, menus);
        if (*c.title) {
            ASSERT_FALSE(kel.window(c.title, 8000).empty()) << kelapptest::slurp(kel.log);
        }
        std::string png = kel.dir + "/floating.png";
        xdisplay::run({"xdotool", "sleep", "1"});
        xdisplay::run({"import", "-window", "root", png});
        kelapptest::keep_shot(png, std::string("console-floating-") + c.name + "-open.png");
        // Back in the patcher, with a click on the empty part of its left toolbar (which the
        // other window leaves uncovered), then ctrl+W.
        kelapptest::Geometry g = kelapptest::geometry(hello);
        xdisplay::run({"xdotool", "mousemove", std::to_string(g.x + 16), std::to_string(g.y + 250), "sleep", "0.3", "click", "1",
                       "sleep", "0.4"});
        kelapptest::keys_in(hello, "ctrl+w");
        ASSERT_TRUE(wait_for([&] { return kel.find("hello").empty(); }, 5000)) << "hello stayed open";
        std::string back;
        ASSERT_TRUE(wait_for([&] { return !(back = kel.find("Kel Console")).empty(); }, 5000))
            << "no console after the last patcher closed: " << output_of("xdotool search --onlyvisible --name . getwindowname %@");
        xdisplay::run({"import", "-window", "root", png});
        kelapptest::keep_shot(png, std::string("console-floating-") + c.name + "-back.png");
        ASSERT_TRUE(kelapptest::press_close_button(back));
        int status = -1;
        ASSERT_TRUE(wait_for([&] { return waitpid(kel.pid, &status, WNOHANG) == kel.pid; }, 10000))
            << "closing the console beside the floating window did not quit: "
            << output_of("xdotool search --onlyvisible --name . getwindowname %@") << kelapptest::slurp(kel.log);
        kel.pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << kelapptest::slurp(kel.log);
    }
}

// The console closed with its close button when it is the only window quits Kel, as Quit
// does: a person is never left with no window. The console counts as open at that quit, so
// the next start, with no file, opens it again.
TEST(ConsoleRunX, ClosingTheConsoleWhenItIsTheOnlyWindowQuits) {
    KEL_NEEDS_DISPLAY("ConsoleRunX.ClosingTheConsoleWhenItIsTheOnlyWindowQuits");
    kelapptest::WindowedRun kel("console-alone");
    std::string prefs = starting_preferences(kel, "{\"preferences\": {\"kelatstartup\": 1}}");
    kelapptest::close_protocol_named();
    kel.start({});
    std::string console = kel.window("Kel Console", 20000);
    ASSERT_FALSE(console.empty()) << kelapptest::slurp(kel.log);
    std::string png = kel.dir + "/console-alone.png";
    xdisplay::run({"import", "-window", "root", png});
    kelapptest::keep_shot(png, "console-alone.png");
    ASSERT_TRUE(kelapptest::press_close_button(console));
    int status = -1;
    ASSERT_TRUE(wait_for([&] { return waitpid(kel.pid, &status, WNOHANG) == kel.pid; }, 10000))
        << "kel went on: " << output_of("xdotool search --onlyvisible --name . getwindowname %@") << kelapptest::slurp(kel.log);
    kel.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << kelapptest::slurp(kel.log);
    std::string saved = kelapptest::slurp(prefs + "/kelpreferences.kelpref");
    EXPECT_NE(saved.find("\"kelatstartup\" : 1"), std::string::npos) << saved;
}

// Started with no file after a quit with the console closed, Kel would open no window at
// all: the console shows, and ctrl+Q in it quits.
TEST(ConsoleRunX, AStartThatOpensNoWindowShowsTheConsole) {
    KEL_NEEDS_DISPLAY("ConsoleRunX.AStartThatOpensNoWindowShowsTheConsole");
    kelapptest::WindowedRun kel("console-nowindow");
    starting_preferences(kel, "{\"preferences\": {\"kelatstartup\": 0}}");
    kel.start({});
    std::string console = kel.window("Kel Console", 20000);
    ASSERT_FALSE(console.empty()) << "no window: " << output_of("xdotool search --onlyvisible --name . getwindowname %@")
                                  << kelapptest::slurp(kel.log);
    std::string png = kel.dir + "/console-nowindow.png";
    xdisplay::run({"import", "-window", "root", png});
    kelapptest::keep_shot(png, "console-nowindow.png");
    kelapptest::keys_in(console, "ctrl+q");
    EXPECT_GE(kel.wait_exit(10000), 0) << kelapptest::slurp(kel.log);
}

namespace {
// kel on hello with the console's rows and the menus written out, the console window in
// front once hello's rows show in it; the console's window id, "" when any of it fails.
std::string console_on_hello(kelapptest::WindowedRun& kel, const std::string& rows, const std::string& menus) {
    kel.start({std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/examples/hello.kelpat"},
              "KEL_TEST_CONSOLE_ROWS=" + rows + "\nKEL_TEST_MENU_ROWS=" + menus);
    std::string console = kel.window("Kel Console", 20000);
    if (console.empty() || kel.window("hello", 10000).empty()) return "";
    if (!wait_for([&] { return kelapptest::console_rows(rows).size() >= 2; }, 10000)) return "";
    xdisplay::run({"xdotool", "windowraise", console});
    return console;
}
} // namespace

// File ▸ Save As… in the console window, as a person saves it: the menu, a name typed into
// the save panel, Return; the file holds the console's rows as text, not its patcher.
TEST(ConsoleRunX, SaveAsInTheConsoleWritesItsRowsAsText) {
    KEL_NEEDS_DISPLAY("ConsoleRunX.SaveAsInTheConsoleWritesItsRowsAsText");
    kelapptest::WindowedRun kel("console-saveas");
    std::string rows = kel.dir + "/rows.txt", menus = kel.dir + "/menus.txt", png = kel.dir + "/console-saveas.png";
    std::string console = console_on_hello(kel, rows, menus);
    ASSERT_FALSE(console.empty()) << kelapptest::slurp(kel.log) << kelapptest::slurp(rows);
    ASSERT_TRUE(kelapptest::choose_menu_item(console, "File", "Save As...", menus))
        << "no enabled Save As... in the console's File menu: " << kelapptest::slurp(menus);
    std::string panel = kel.window("Save", 8000);
    ASSERT_FALSE(panel.empty()) << kelapptest::slurp(kel.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The panel as the person sees it (its name field offers a .txt name).
    xdisplay::run({"import", "-window", "root", png});
    kelapptest::keep_shot(png, "console-saveas-panel.png");
    xdisplay::run({"xdotool", "windowfocus", "--sync", panel, "key", "ctrl+a", "type", "--delay", "20", "console-rows.txt"});
    kelapptest::keys_in(panel, "Return");
    std::string saved = kel.dir + "/console-rows.txt";
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(saved) && !kelapptest::slurp(saved).empty(); }, 5000))
        << kelapptest::slurp(kel.log) << output_of("ls -la '" + kel.dir + "'");
    std::string text = kelapptest::slurp(saved);
    // hello's print rows, each on a line of its own; no patcher in it.
    EXPECT_NE(text.find("print: 35\n"), std::string::npos) << text;
    EXPECT_NE(text.find("print: 7\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\"patcher\""), std::string::npos) << text;
    EXPECT_EQ(text.find('{'), std::string::npos) << text;
    xdisplay::run({"import", "-window", "root", png});
    kelapptest::keep_shot(png, "console-saveas-done.png");
    kelapptest::keys_in(console, "ctrl+q");
    EXPECT_GE(kel.wait_exit(10000), 0) << kelapptest::slurp(kel.log);
}

// Edit ▸ Inspector in the console on a selected row, as a person does it: the row clicked,
// then the menu item; the patcher of the box that posted the row opens its side bar on the
// inspector of that box.
TEST(ConsoleRunX, InspectorOnARowOpensTheSideBarInspectorOfItsBox) {
    KEL_NEEDS_DISPLAY("ConsoleRunX.InspectorOnARowOpensTheSideBarInspectorOfItsBox");
    kelapptest::WindowedRun kel("console-inspector");
    std::string rows = kel.dir + "/rows.txt", menus = kel.dir + "/menus.txt", png = kel.dir + "/console-inspector.png";
    std::string console = console_on_hello(kel, rows, menus);
    ASSERT_FALSE(console.empty()) << kelapptest::slurp(kel.log) << kelapptest::slurp(rows);
    std::string hello = kel.window("hello");
    const int width = kelapptest::geometry(hello).w;
    kelapptest::Geometry cg = kelapptest::geometry(console);
    // Without a row chosen the item is off.
    EXPECT_FALSE(kelapptest::choose_menu_item(console, "Edit", "Inspector", menus)) << kelapptest::slurp(menus);
    xdisplay::run({"xdotool", "key", "Escape"});
    xdisplay::run({"xdotool", "mousemove", std::to_string(cg.x + 60), std::to_string(cg.y + kBar + 9), "sleep", "0.2", "click",
                   "1", "sleep", "0.3"});
    ASSERT_TRUE(kelapptest::choose_menu_item(console, "Edit", "Inspector", menus)) << "Inspector is off: " << kelapptest::slurp(menus);
    // hello's window grows by its side bar.
    EXPECT_TRUE(wait_for([&] { return kelapptest::geometry(hello).w > width + 200; }, 5000)) << kelapptest::geometry(hello).w;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    xdisplay::run({"import", "-window", "root", png});
    kelapptest::keep_shot(png, "console-inspector.png");
    kelapptest::keys_in(console, "ctrl+q");
    EXPECT_GE(kel.wait_exit(10000), 0) << kelapptest::slurp(kel.log);
}
