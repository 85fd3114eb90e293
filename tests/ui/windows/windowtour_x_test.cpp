// Every window and side bar tab the menus offer, opened as a person opens it: kel started
// with no file (the console's menus) and with a patcher file (its window's menus), each
// window chosen from its menu, looked at (it shows its content, not a blank or black
// pane), closed with the key its File menu shows, with no error line in the console and
// nothing written to kel's output. The items whose window this build does not make are
// shown disabled. The pictures are kept for a person to look at (KEL_TEST_SHOTS).
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using kelapptest::Geometry;
using kelapptest::Rgb;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// Pixels of a rectangle of a picture lighter than half grey: the text and marks of Kel's
// dark windows.
int light_pixels(const std::string& png, int x, int y, int w, int h) {
    return std::atoi(kelapptest::output_of("convert '" + png + "' -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                                           std::to_string(x) + "+" + std::to_string(y) +
                                           " +repage -colorspace Gray -threshold 50% -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null")
                         .c_str());
}
// Marks to read on a rectangle of a dark window: some light pixels, while a window not
// painted yet (all black or all white) has none or nothing else.
bool marked(const std::string& png, int x, int y, int w, int h) {
    int n = light_pixels(png, x, y, w, h);
    return n > 60 && n < w * h * 3 / 4;
}
// What a window shows below its menu bar (22 rows).
bool shows_text(const std::string& png, const Geometry& g) { return marked(png, 0, 24, g.w, g.h - 24); }
// The clue window's pale yellow page below its bar.
bool shows_yellow_page(const std::string& png, const Geometry& g) {
    Rgb c = kelapptest::mean_rgb(png, 4, 30, g.w - 8, g.h - 34);
    return c.r > 225 && c.g > 225 && c.b < c.r - 20;
}

// What kel wrote, without the terminal bells the toolkit rings as its alert sound.
std::string written(const std::string& log) {
    std::string out;
    for (char c : slurp(log))
        if (c != '\a') out += c;
    return out;
}

struct Tour {
    kelapptest::WindowedRun& kel;
    std::string menus, rows;

    // The console's error and bug rows (kinds 1 and 3) from that row on.
    std::string errors_since(size_t from) const {
        auto all = kelapptest::console_rows(rows);
        std::string out;
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].size() > 2 && (all[i][0] == "1" || all[i][0] == "3")) out += all[i][1] + ": " + all[i][2] + "\n";
        return out;
    }
    size_t row_count() const { return kelapptest::console_rows(rows).size(); }
    std::string shot(const std::string& wid, const std::string& name) const {
        std::string png = kel.dir + "/" + name + ".png";
        run({"import", "-window", wid, png});
        kelapptest::keep_shot(png, "windowtour-" + name + ".png");
        return png;
    }
};

// A window chosen from a menu: the title it comes with and what it shows.
struct WindowCase {
    const char* menu;
    const char* item;
    const char* title;
    const char* shot;
    std::function<bool(const std::string&, const Geometry&)> shows;
};

// Chooses the item in the window's menu, waits for the window of that title, looks at it,
// closes it with ctrl+W (File ▸ Close) and checks that kel said nothing wrong meanwhile.
void open_look_close(Tour& t, const std::string& from, const WindowCase& c) {
    SCOPED_TRACE(std::string(c.menu) + " > " + c.item);
    size_t rows = t.row_count();
    size_t logged = written(t.kel.log).size();
    std::string before = t.kel.find(c.title);
    ASSERT_TRUE(kelapptest::choose_menu_item(from, c.menu, c.item, t.menus)) << "not there enabled";
    std::string wid;
    ASSERT_TRUE(wait_for([&] { return !(wid = t.kel.find(c.title)).empty() && wid != before; }, 8000))
        << "no window \"" << c.title << "\"\n" << written(t.kel.log);
    Geometry g = kelapptest::geometry(wid);
    EXPECT_GT(g.w, 100);
    EXPECT_GT(g.h, 100);
    std::string png;
    EXPECT_TRUE(wait_for([&] { return c.shows(png = t.shot(wid, c.shot), g); }, 8000)) << "shows nothing: " << png;
    kelapptest::keys_in(wid, "ctrl+w");
    EXPECT_TRUE(wait_for([&] { return t.kel.find(c.title) != wid; }, 5000))
        << "\"" << c.title << "\" stayed after ctrl+W";
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(t.kel.wait_exit(10), -1) << "kel ended\n" << written(t.kel.log);
    EXPECT_EQ(t.errors_since(rows), "");
    std::string out = written(t.kel.log);
    EXPECT_EQ(out.substr(std::min(logged, out.size())), "");
}

// Items shown disabled, as this build has no window for them.
void expect_disabled(Tour& t, const std::string& wid, const std::string& menu, const std::vector<std::string>& items) {
    auto rows = kelapptest::menu_items(wid, menu, t.menus);
    ASSERT_FALSE(rows.empty()) << menu << " did not open";
    for (const std::string& item : items) {
        bool found = false;
        for (auto& [text, enabled] : rows)
            if (text == item) {
                found = true;
                EXPECT_FALSE(enabled) << menu << " > " << item << " is enabled but opens nothing";
            }
        EXPECT_TRUE(found) << menu << " > " << item << " is not in the menu";
    }
}

} // namespace

TEST(WindowTourX, EachWindowTheConsolesMenusOfferOpensShowsAndCloses) {
    KEL_NEEDS_DISPLAY("WindowTourX.EachWindowTheConsolesMenusOfferOpensShowsAndCloses");
    kelapptest::WindowedRun kel("windowtour-console");
    Tour t{kel, kel.dir + "/menus.txt", kel.dir + "/rows.txt"};
    kel.start({}, "KEL_TEST_MENU_ROWS=" + t.menus + "\nKEL_TEST_CONSOLE_ROWS=" + t.rows);
    std::string console = kel.window("Kel Console");
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    const WindowCase cases[] = {
        {"Kel", "Preferences...", "Preferences", "preferences", shows_text},
        {"Kel", "File Preferences...", "File Preferences", "filepreferences", shows_text},
        {"Options", "MIDI Setup...", "MIDI Setup", "midisetup", shows_text},
        {"Options", "Edit Colors...", "Interface Colors", "editcolors", shows_text},
        {"Options", "Defaults", "Object Defaults", "defaults", shows_text},
        {"Debug", "Watchpoints", "Watchpoints", "watchpoints", shows_text},
        {"Window", "Clue Window", "Clue", "clue", shows_yellow_page},
        {"Window", "File Browser", "File Browser", "filebrowser", shows_text},
        // With no patcher in front the reference lists every class with a page.
        {"Help", "Reference", "Reference", "reference-index", shows_text},
        // Getting Started is the first lesson: its working copy with the player beside it.
        {"Help", "Getting Started", "lesson First Box and Cord", "gettingstarted", shows_text},
        {"File", "New Project", "Untitled Project", "project", shows_text},
    };
    for (const WindowCase& c : cases) open_look_close(t, console, c);
    expect_disabled(t, console, "Debug", {"Matrix Probe", "Debug Panel"});
    expect_disabled(t, console, "Help", {"Startup Tour", "Welcome Screen", "Check For Updates..."});
}

namespace {

// A patcher of a print box told "bang" as it loads, and a slider whose value is a
// parameter (it gives the window its parameters and mappings). No toolbars: the canvas
// starts at the window's left edge, under the menu bar.
const char* kPatcher = R"({"patcher":{"rect":[100,80,500,300],"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"newobj","text":"loadbang","id":"obj-1","numinlets":1,"numoutlets":1,"patching_rect":[40,10,80,22]}},
{"box":{"kelclass":"newobj","text":"print tour","id":"obj-2","numinlets":1,"numoutlets":0,"patching_rect":[40,50,80,22]}},
{"box":{"kelclass":"rovi.slider","id":"obj-3","patching_rect":[200,40,140,40],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"level"}}}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";

// A tab of the window's side bar chosen from a menu; how a person closes it again.
struct SideBarCase {
    const char* menu;
    const char* item;
    const char* shot;
    bool closed_by_item;   // choosing the item again; else the divider dragged to the right edge
};

// The side bar opens at the window's right, widening it, and shows its tab's content; it
// closes again: the window as wide as before, or, closed by the divider, the canvas
// widened over the side bar's place.
void open_look_close(Tour& t, const std::string& wid, const SideBarCase& c) {
    SCOPED_TRACE(std::string(c.menu) + " > " + c.item);
    size_t rows = t.row_count();
    size_t logged = written(t.kel.log).size();
    Geometry g0 = kelapptest::geometry(wid);
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, c.menu, c.item, t.menus)) << "not there enabled";
    Geometry g;
    // The window widens as the side bar slides out: its width once it has settled.
    ASSERT_TRUE(wait_for([&] {
        Geometry was = kelapptest::geometry(wid);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return (g = kelapptest::geometry(wid)).w == was.w && g.w > g0.w + 100;
    }, 8000)) << "no side bar";
    // The side bar's part of the picture, right of the divider.
    std::string png;
    EXPECT_TRUE(wait_for([&] {
        png = t.shot(wid, c.shot);
        return marked(png, g0.w + 6, 24, g.w - g0.w - 6, g.h - 24);
    }, 8000)) << "the side bar shows nothing: " << png;
    if (c.closed_by_item) {
        ASSERT_TRUE(kelapptest::choose_menu_item(wid, c.menu, c.item, t.menus));
    } else {
        int y = g.y + g.h / 2;
        run({"xdotool", "mousemove", std::to_string(g.x + g0.w + 2), std::to_string(y), "sleep", "0.2", "mousedown", "1",
             "sleep", "0.1", "mousemove", std::to_string(g.x + g0.w + 60), std::to_string(y), "sleep", "0.1", "mousemove",
             std::to_string(g.x + g.w - 4), std::to_string(y), "sleep", "0.2", "mouseup", "1"});
    }
    if (c.closed_by_item) {
        EXPECT_TRUE(wait_for([&] { return kelapptest::geometry(wid).w == g0.w; }, 5000))
            << "still " << kelapptest::geometry(wid).w << " wide, " << g0.w << " before";
    } else {
        // The canvas takes the room the divider gave it: its light grid where the side bar was.
        EXPECT_TRUE(wait_for([&] {
            png = t.shot(wid, std::string(c.shot) + "-closed");
            return kelapptest::mean_grey(png, g0.w + 6, 40, g.w - g0.w - 16, g.h - 60) > 0.8;
        }, 5000)) << "the side bar stayed: " << png;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(t.kel.wait_exit(10), -1) << "kel ended\n" << written(t.kel.log);
    EXPECT_EQ(t.errors_since(rows), "");
    std::string out = written(t.kel.log);
    EXPECT_EQ(out.substr(std::min(logged, out.size())), "");
}

} // namespace

TEST(WindowTourX, EachWindowAndSideBarAPatchersMenusOfferOpensShowsAndCloses) {
    KEL_NEEDS_DISPLAY("WindowTourX.EachWindowAndSideBarAPatchersMenusOfferOpensShowsAndCloses");
    kelapptest::WindowedRun kel("windowtour-patcher");
    Tour t{kel, kel.dir + "/menus.txt", kel.dir + "/rows.txt"};
    std::string file = kel.dir + "/tour.kelpat";
    std::ofstream(file) << kPatcher;
    int top = 0;
    std::string wid = kelapptest::start_unlocked(kel, file, 100, 80, 40, 50, 80, 22, 200, 150, top,
                                                 "KEL_TEST_MENU_ROWS=" + t.menus + "\nKEL_TEST_CONSOLE_ROWS=" + t.rows);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    ASSERT_TRUE(wait_for([&] { return kelapptest::console_rows_with(t.rows, "bang", "tour") == 1; }, 8000)) << slurp(t.rows);
    // The print box selected with a click inside its left edge.
    Geometry g = kelapptest::geometry(wid);
    run({"xdotool", "mousemove", std::to_string(g.x + 45), std::to_string(g.y + top + 61), "sleep", "0.25", "click", "1",
         "sleep", "0.3"});
    const SideBarCase bars[] = {
        {"Edit", "Inspector", "inspector", false},
        {"Window", "Sidebar Kel Console", "sidebar-console", true},
        {"Window", "Sidebar Snapshots", "sidebar-snapshots", true},
        {"Options", "Mappings", "sidebar-mappings", true},
    };
    for (const SideBarCase& c : bars) open_look_close(t, wid, c);
    // Kel ships no page for the search side bar: its item is there but off.
    bool listed = false;
    for (const auto& [label, enabled] : kelapptest::menu_items(wid, "Window", t.menus))
        if (label == "Sidebar Search") {
            listed = true;
            EXPECT_FALSE(enabled) << "a side bar that could show only a blank page";
        }
    EXPECT_TRUE(listed);
    open_look_close(t, wid, {"Help", "Open print Reference", "print reference", "reference", shows_text});
    // The Parameters window, then windows opened after it: each paints and takes its keys.
    open_look_close(t, wid, {"Window", "Parameters", "Parameter Objects in tour", "parameters", shows_text});
    // The console closed, then brought back from the patcher's Window menu, showing the row.
    std::string console = kel.window("Kel Console");
    ASSERT_FALSE(console.empty());
    kelapptest::keys_in(console, "ctrl+w");
    ASSERT_TRUE(wait_for([&] { return kel.find("Kel Console").empty(); }, 5000));
    open_look_close(t, wid, {"Window", "Kel Console", "Kel Console", "console", shows_text});
    // A new patcher from ctrl+N: its menu bar painted (light names on the dark bar, where an
    // unpainted window is plain white), and ctrl+W closes it.
    kelapptest::keys_in(wid, "ctrl+n");
    std::string made = kel.window("Untitled1", 8000);
    ASSERT_FALSE(made.empty()) << "ctrl+N made no patcher\n" << written(kel.log);
    Geometry mg = kelapptest::geometry(made);
    std::string png;
    EXPECT_TRUE(wait_for([&] { return marked(png = t.shot(made, "new-patcher"), 0, 0, mg.w, 22); }, 8000))
        << "the new patcher's menu bar is not painted: " << png;
    kelapptest::keys_in(made, "ctrl+w");
    EXPECT_TRUE(wait_for([&] { return kel.find("Untitled1").empty(); }, 5000)) << "the new patcher stayed after ctrl+W";
}
