// A windowed run of the kel executable on the virtual display, in a folder of its own
// (also the folder it starts in, with every XDG folder inside it), stopped when the
// test is done with it; and the small X helpers the tests that drive it share.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace kelapptest {

// Standard output of a command line of the test's own making, without the last newlines.
std::string output_of(const std::string& command);
// Waits until the condition holds or the time is up; the condition's last answer.
bool wait_for(const std::function<bool()>& done, int ms = 15000);
std::string slurp(const std::string& path);

// The rows the console window writes to KEL_TEST_CONSOLE_ROWS, split at its tabs.
std::vector<std::vector<std::string>> console_rows(const std::string& path);
// How many rows of that file show the text, posted by the named object ("" for any).
long console_rows_with(const std::string& path, const std::string& text, const std::string& name = "");
// Whether any cell of the console rows written to the file holds the text.
bool console_holds(const std::string& path, const std::string& text);
// What the prints posted to the console rows, as "name text", in order.
std::vector<std::string> printed(const std::string& path);
// Moves the pointer to the screen point and lets it rest a moment, as a hand does.
void pointer_to(int x, int y);
// The texts the print named so posted, in order.
std::vector<std::string> printed_by(const std::string& path, const std::string& name);
// A copy of a screenshot beside the run's folder, kept for a person to look at; false when it failed.
bool keep_picture(const std::string& png, const std::string& name);
// keep_picture, and a copy into KEL_TEST_SHOTS when it is set, to look at after the run.
void keep_shot(const std::string& png, const std::string& name);

struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
};
Geometry geometry(const std::string& wid);

// What kel noted of a settled window's controls (KEL_TEST_WIDGETS): the window's place and,
// per showing control, its kind ("toolcontrol", "button", "box", …), screen place and enabled flag.
struct NotedControl {
    std::string kind;
    Geometry place;
    bool enabled = false;
};
struct NotedWindow {
    std::string title;
    Geometry place;
    std::vector<NotedControl> controls;
};
// The last whole note of the window (its native id) written after the file's first `from`
// bytes; false when there is none.
bool noted_window(const std::string& file, const std::string& wid, NotedWindow& out, size_t from = 0);

// Keys pressed in the window, focused first (xdotool key names, 50 ms apart).
void keys_in(const std::string& wid, const std::string& keys);
// The window's close button in its title bar pressed: what a window manager then sends the
// window (WM_DELETE_WINDOW); false when the display cannot be reached. The windows must have
// been made after close_protocol_named().
bool press_close_button(const std::string& wid);
// A window manager names its close protocol before any window asks for it; without one the
// toolkit finds none and ignores the close. A connection of this process stands in for it.
void close_protocol_named();
// The x ranges of a window picture's menu bar titles (light text in its top rows), left to right.
std::vector<std::pair<int, int>> bar_titles(const std::string& png, int w, int h);
// The screen x of the middle of the window's menu bar title of that place (0 for the first), or -1.
int bar_title_x(const std::string& wid, int index, int height = 20);
// Dark pixels (below 45% grey) of a rectangle of a PNG, and its mean grey (0 black … 1 white).
int dark_pixels(const std::string& png, int x, int y, int w, int h);
double mean_grey(const std::string& png, int x, int y, int w, int h);
// The mean colour (0-255 a channel) of a rectangle of a PNG; -1s when it cannot be read.
struct Rgb {
    int r = -1, g = -1, b = -1;
};
Rgb mean_rgb(const std::string& png, int x, int y, int w, int h);
// A PNG's pixels read once, for tests that look at many of them.
struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;   // 3 bytes a pixel, rows top to bottom; empty when unread
    explicit Picture(const std::string& png);
    // The pixel's colour; -1s outside the picture.
    Rgb at(int x, int y) const;
};
// Pixels of a rectangle of a PNG whose colour passes the test.
int pixels_where(const std::string& png, int x, int y, int w, int h, const std::function<bool(const Rgb&)>& test);
// Whether each channel of the colour is within the tolerance of (r, g, b).
bool near_rgb(const Rgb& c, int r, int g, int b, int tolerance = 8);
// The mean grey of a window's picture, written to png; with middle, of its middle quarter only.
double window_grey(const std::string& wid, const std::string& png, bool middle = false);
// Whether an empty canvas rectangle shows the editing grid: light with its faint marks,
// neither plain white (locked) nor the black of a window not painted yet.
bool showsGrid(const std::string& png, int x, int y, int w, int h);

struct WindowedRun {
    std::string dir, log;
    pid_t pid = -1;
    // A program kel is started under (a memory checker), with its options; empty: none.
    std::vector<std::string> wrapper;
    explicit WindowedRun(const std::string& name);
    ~WindowedRun();
    // Starts kel with the arguments; extra_env ("NAME=value" lines) joins the environment.
    void start(const std::vector<std::string>& args, const std::string& extra_env = "");
    // Once kel ended by itself (within ms): its wait status; -1 while it still runs.
    int wait_exit(int ms);
    // The newest visible window of kel whose whole title matches the pattern, or "".
    std::string find(const std::string& title) const;
    // The same, once it is there (within ms).
    std::string window(const std::string& title, int ms = 15000) const;
    // Started on the hello example (extra_env as for start), then ctrl+N over it: the new
    // patcher's window ("" when it does not come); top: the canvas's top below the window's.
    std::string open_untitled(const std::string& extra_env, int& top, int& left);
    // Started with no file, as a person starts it (extra_env as for start): the console, then
    // ctrl+N in it until the new patcher's window comes; its id, "" when it does not.
    std::string start_untitled(const std::string& extra_env);
};

// kel started on the patcher file, its canvas at screen point (left, top) and painted (the
// canvas rectangle given holds dark pixels), then unlocked with ctrl+E until the empty
// canvas at canvas point (gridX, gridY) shows the grid; the window's id ("" when any of it
// fails), and canvasTop: the canvas's top below the window's.
std::string start_unlocked(WindowedRun& kel, const std::string& file, int left, int top, int bx, int by, int bw, int bh,
                           int gridX, int gridY, int& canvasTop, const std::string& extra_env = "");
// kel on a patcher file written with the text, its canvas at screen point (left, top) at
// the latest and painted (dark pixels where its first box stands, 40 right of and below
// the canvas's corner); the window's id, "" when any of it fails.
std::string open_patcher_file(WindowedRun& kel, const std::string& file, const char* text, int left, int top,
                              const std::string& extra_env = "");
// Saved again (ctrl+S in the window) until the file, read without blanks, holds the pattern
// (a busy window may take keys late); the file's text so read.
std::string saved_matching(const std::string& wid, const std::string& file, const std::string& pattern);

// Chooses the item of that label in the window's menu of that title, as a person would: the
// bar's first title clicked, Right to the menu, Down to the item (counting the enabled rows
// kel wrote to menus_file, its KEL_TEST_MENU_ROWS), Return. False when the menu did not open
// or the item is not there enabled.
bool choose_menu_item(const std::string& wid, const std::string& title, const std::string& label,
                      const std::string& menus_file);

// The same for an item of the submenu of that label in that menu: Down to the submenu, Right
// into it, Down to the item, Return. False when the submenu or its item is not there enabled.
bool choose_submenu_item(const std::string& wid, const std::string& title, const std::string& submenu,
                         const std::string& label, const std::string& menus_file);
// The items of that submenu of the window's menu of that title (label, enabled), as kel
// wrote them when the menu opened (it is closed again).
std::vector<std::pair<std::string, bool>> submenu_items(const std::string& wid, const std::string& title,
                                                        const std::string& submenu, const std::string& menus_file);

// How many times kel noted a choice of the menu item of that label in menus_file (its
// KEL_TEST_MENU_ROWS): it notes a choice before it carries it out.
long menu_choices(const std::string& menus_file, const std::string& label);
// The toolkit's pop-up menu showing (a window named "menu"), "" when none shows.
std::string popup_menu();
// A pop-up menu opened by the press (a click on a cell, a right click on a row), pressed
// again when no menu came in three seconds (the press came before the window took the
// pointer), as a person presses again; false when none came within ms.
bool open_popup(const std::function<void()>& press, int ms = 9000);

// The items and submenus of the window's menu of that title, each with whether it is
// enabled, read from the rows kel wrote as the menu opened (a person's click on the bar,
// Right to the menu, Escape); empty when the menu did not open.
std::vector<std::pair<std::string, bool>> menu_items(const std::string& wid, const std::string& title,
                                                     const std::string& menus_file);

// File ▸ New From Template's first item chosen as a person does (the menu clicked open, the
// submenu's row, Return), tried up to three times; the screen with the submenu showing is
// kept in png. The new patcher's window, "" when it did not come.
std::string open_first_template(WindowedRun& kel, const std::string& wid, const std::string& png);

// The centres of the buttons of an alert window, left to right, found in its screenshot
// (written to png): the lowest row that crosses three runs of a colour other than the
// alert's own; empty when none shows within five seconds.
std::vector<std::pair<int, int>> alert_buttons(const std::string& wid, const std::string& png);

// A double click at a canvas point of the window (top and left as open_untitled gives them).
void double_click_canvas(const std::string& wid, int top, int left, int x, int y);
// The file's text once it holds a patcher's "boxes" (within ms), else what it holds then.
std::string saved_patcher(const std::string& path, int ms = 8000);

} // namespace kelapptest
