// Every item of every menu of a patcher window and of the console window, checked against a
// table of what it must do: the window it opens (by title), the change it makes, or
// "disabled". Kel is started as a person starts it, with no file; each item is chosen as a
// person would (the title clicked, the arrow keys down to the item, Return); what it opened
// is closed again by Escape or the close key. On the way the walk reads the pixels:
// - each menu, closed by Escape with the pointer moved off the bar, leaves the window's
//   picture as it was (no menu left painted, no title left highlighted);
// - every window an item opens, every menu and both walked windows are measured for the
//   lowest text contrast (goal 4.5:1) and the lowest edge of an enabled control (3:1).
// Kel keeps running, posts no error to its console and writes nothing to its output. The
// table of items and what each did is written to menu-walk-*.txt beside the screenshots,
// the contrast found to contrast-*.txt, the lowest ones cropped to contrast-*-text.png.
#include "tests/app/contrast.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using kelapptest::output_of;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// What an item does, by the bar it is chosen from:
//   "disabled"           shown disabled
//   "window TITLE"       a window of that title (a regular expression) opens
//   "dialog"             a dialog opens over the walked window (Escape closes it)
//   "front TITLE"        the window of that title comes to the front
//   "console TEXT"       the console shows a row holding the text
//   "tick"               the item's tick changes (chosen again, it changes back)
//   "enables ITEM"       another item of the menu becomes enabled (chosen, it is disabled again)
//   "picture"            the walked window's picture changes
//   "toggles"            the walked window's picture changes, and chosen again is as it was
//   "web"                a web page is handed to the desktop's browser
//   "quiet REASON"       nothing a display without a window manager can show
//   "last"               ends the window or Kel: chosen at the end of the walk
//   "sub EXPECT"         a submenu; its first enabled item does EXPECT
// The console's column "=" is the patcher's.
struct Entry {
    const char *menu, *item, *patcher, *console;
};
const Entry kTable[] = {
    {"Kel", "About Kel", "window About Kel", "="},
    {"Kel", "Preferences...", "window Preferences", "="},
    {"Kel", "File Preferences...", "window File Preferences", "="},
    {"Kel", "Preference Editors", "disabled", "="},   // no "preference-editors" folder
    {"Kel", "Quit Kel", "last", "="},

    {"File", "New Patcher", "window Untitled\\d+", "="},
    {"File", "New Project", "window Untitled Project\\d*", "="},
    {"File", "New Text", "window Untitled\\d+", "="},
    {"File", "New From Clipboard", "disabled", "="},
    {"File", "New From Template", "disabled", "="},   // no templates yet
    {"File", "Open...", "dialog", "="},
    {"File", "Open As Text...", "dialog", "="},
    {"File", "Open Recent", "disabled", "="},
    {"File", "Close", "last", "="},
    {"File", "Close All", "last", "="},
    {"File", "Save", "dialog", "="},
    {"File", "Save As...", "dialog", "="},
    {"File", "Save As Template...", "dialog", "disabled"},
    {"File", "Install...", "dialog", "="},
    {"File", "Show in File Manager", "disabled", "="},   // a saved document's file only
    {"File", "Open in External Editor", "disabled", "="},

    {"Edit", "Undo", "disabled", "="},
    {"Edit", "Redo", "disabled", "="},
    {"Edit", "Cut", "disabled", "="},
    {"Edit", "Copy", "disabled", "="},
    {"Edit", "Paste", "disabled", "="},
    {"Edit", "Clear", "disabled", "="},
    {"Edit", "Duplicate", "disabled", "="},
    {"Edit", "Scale Objects", "disabled", "="},
    {"Edit", "Scale Object Spacing", "disabled", "="},
    {"Edit", "Push Space", "toggles", "disabled"},
    {"Edit", "Select All", "disabled", "="},
    {"Edit", "Find...", "picture", "disabled"},
    {"Edit", "Edit Mode", "toggles", "disabled"},
    {"Edit", "Paste From", "disabled", "="},   // no snippets yet
    {"Edit", "Inspector", "picture", "disabled"},   // the inspector beside the canvas
    {"Edit", "Show Fonts", "window Fonts", "="},

    {"Arrange", "Line Up", "disabled", "="},
    {"Arrange", "Align", "disabled", "="},
    {"Arrange", "Distribute", "disabled", "="},
    {"Arrange", "Line Up Connections", "disabled", "="},
    {"Arrange", "Fit Width to Text", "disabled", "="},
    {"Arrange", "Bring to Front", "disabled", "="},
    {"Arrange", "Send to Back", "disabled", "="},
    {"Arrange", "Bring Forward", "disabled", "="},
    {"Arrange", "Send Backward", "disabled", "="},
    {"Arrange", "Include in Background", "disabled", "="},
    {"Arrange", "Exclude from Background", "disabled", "="},
    {"Arrange", "Hide on Lock", "disabled", "="},
    {"Arrange", "Show on Lock", "disabled", "="},
    {"Arrange", "Ignore Click", "disabled", "="},
    {"Arrange", "Respond to Click", "disabled", "="},
    {"Arrange", "Add to Presentation", "disabled", "="},
    {"Arrange", "Remove from Presentation", "disabled", "="},
    {"Arrange", "Route Cords", "disabled", "="},

    {"Options", "Overdrive", "tick", "="},
    {"Options", "Snap to Grid", "tick", "="},
    {"Options", "Stop Scheduler", "enables Resume", "="},
    {"Options", "Resume", "disabled", "="},
    {"Options", "MIDI Setup...", "window MIDI Setup", "="},
    {"Options", "MIDI Mapping", "toggles", "="},
    {"Options", "Key Mapping", "toggles", "="},
    {"Options", "Map to MIDI", "disabled", "="},
    {"Options", "Map to Key", "disabled", "="},
    {"Options", "Mappings", "disabled", "="},
    {"Options", "Edit Colors...", "window Interface Colors", "="},
    {"Options", "Load Colors", "disabled", "="},   // no colour files yet
    {"Options", "Defaults", "window Object Defaults", "="},

    {"Debug", "Enable Debugging", "enables Disable Debugging", "="},
    {"Debug", "Disable Debugging", "disabled", "="},
    {"Debug", "Step", "disabled", "="},
    {"Debug", "Step Over", "disabled", "="},
    {"Debug", "Step Out", "disabled", "="},
    {"Debug", "Continue", "disabled", "="},
    {"Debug", "Abort", "disabled", "="},
    {"Debug", "Pause", "disabled", "="},
    {"Debug", "Autostep", "tick", "="},
    {"Debug", "Matrix Probe", "disabled", "="},
    {"Debug", "Watchpoints", "window Watchpoints", "="},
    {"Debug", "Remove All Watchpoints", "disabled", "="},
    {"Debug", "Debug Panel", "disabled", "="},

    {"Extras", "(none)", "disabled", "="},

    {"Window", "Kel Console", "front Kel Console", "="},
    {"Window", "Sidebar Search", "disabled", "="},
    {"Window", "File Browser", "window File Browser", "="},
    {"Window", "Clue Window", "window Clue", "="},
    {"Window", "Magnifier", "tick", "="},
    {"Window", "Sidebar Snapshots", "toggles", "disabled"},
    {"Window", "Sidebar Kel Console", "toggles", "="},
    {"Window", "Sidebar Lessons", "toggles", "="},
    {"Window", "Parameters", "disabled", "="},
    {"Window", "Minimize All", "quiet the display has no window manager to minimise windows", "="},
    {"Window", "Bring All to Front", "quiet Kel's windows are in front already", "="},
    {"Window", "Cascade", "quiet the walked window stands at the first cascade place already", "disabled"},
    {"Window", "Tile Horizontally", "picture", "disabled"},   // the console is not arranged
    {"Window", "Tile Vertically", "quiet Tile Horizontally left the walked window filling the screen", "disabled"},
    {"Window", "Restore All", "quiet no window is minimised", "="},
    {"Window", "Hide Subpatchers", "quiet no subpatcher window is open", "="},
    {"Window", "Subwindows", "sub front Untitled\\d+", "disabled"},   // no window to list beside the console
    {"Window", "~Untitled\\d+", "front Untitled\\d+", "="},

    {"Help", "Getting Started", "window .+", "="},
    {"Help", "What's New", "window What's New", "="},
    {"Help", "Reference", "window Reference", "="},
    {"Help", "Kel Reference", "window Kel Reference", "="},
    {"Help", "Rux Reference", "window Rux Reference", "="},
    {"Help", "Plk Reference", "window Plk Reference", "="},
    {"Help", "Keyboard Shortcuts", "window Keyboard Shortcuts", "="},
    {"Help", "Key Commands", "window Key Commands", "="},
    {"Help", "Open Help", "disabled", "="},
    {"Help", "Examples", "disabled", "="},   // no examples on the search path
    {"Help", "Startup Tour", "disabled", "="},
    {"Help", "Welcome Screen", "disabled", "="},
    {"Help", "Support", "web", "="},
    {"Help", "Community", "web", "="},
    {"Help", "Check For Updates...", "disabled", "="},
};

// An item of the table is its text, or with a leading "~" a pattern (the windows' names).
bool matches(const std::string& entry, const std::string& item) {
    return entry.rfind("~", 0) == 0 ? std::regex_match(item, std::regex(entry.substr(1))) : entry == item;
}

struct Row {
    int depth = 0;
    std::string kind, text;
    bool enabled = false, checked = false;
};
struct Menu {
    std::string title;
    std::vector<Row> rows;
};

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) out.push_back(f);
    return out;
}
// The menus the dump file lists, in the order they opened.
std::vector<Menu> menus_in(const std::string& file) {
    std::vector<Menu> out;
    std::stringstream in(slurp(file));
    for (std::string line; std::getline(in, line);) {
        auto f = split(line);
        if (f.size() >= 2 && f[0] == "menu") out.push_back({f[1], {}});
        else if (f.size() >= 5 && f[0] == "row" && !out.empty())
            out.back().rows.push_back({std::stoi(f[1]), f[2], f.size() > 5 ? f[5] : "", f[3] == "1", f[4] == "1"});
    }
    return out;
}
// What kel wrote, without the terminal bells the toolkit rings as its alert sound on Linux.
std::string written(const std::string& log) {
    std::string out;
    for (char c : slurp(log))
        if (c != '\a') out += c;
    return out;
}
bool alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
std::string menu_window() { return output_of("xdotool search --onlyvisible --name '^menu$' 2>/dev/null | tail -n 1"); }
// The visible windows of the process but its menus: id and title.
std::map<std::string, std::string> windows_of(pid_t pid) {
    std::map<std::string, std::string> out;
    std::stringstream in(output_of("for w in $(xdotool search --onlyvisible --pid " + std::to_string(pid) +
                                   " 2>/dev/null); do printf '%s\\t' $w; xdotool getwindowname $w; done"));
    for (std::string line; std::getline(in, line);) {
        size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string id = line.substr(0, tab), title = line.substr(tab + 1);
        if (title != "menu") out[id] = title;
    }
    return out;
}
// The topmost of the process's windows (the root's children are listed top first).
std::string top_window(const std::map<std::string, std::string>& mine) {
    std::stringstream in(output_of("xwininfo -root -children 2>/dev/null"));
    std::string top;
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find("0x");
        if (at == std::string::npos) continue;
        std::string id = std::to_string(std::stoul(line.substr(at), nullptr, 16));
        if (mine.count(id) && top.empty()) top = mine.at(id);
    }
    return top;
}
size_t error_rows(const std::string& file) {
    size_t n = 0;
    for (const auto& r : kelapptest::console_rows(file))
        if (!r.empty() && (r[0] == "1" || r[0] == "3")) ++n;
    return n;
}
std::string rows_after(const std::string& file, size_t from) {
    auto rows = kelapptest::console_rows(file);
    std::string out;
    for (size_t i = from; i < rows.size(); ++i) out += (rows[i].size() > 2 ? rows[i][2] : "") + "; ";
    return out;
}
long differing(const std::string& a, const std::string& b) {
    return std::atol(output_of("compare -metric AE '" + a + "' '" + b + "' null: 2>&1").c_str());
}
size_t files_in(const std::string& dir, const std::string& prefix) {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
    return n;
}

// A window's controls as kel noted them once its picture settled (KEL_TEST_WIDGETS).
struct Noted {
    std::string title;
    int x = 0, y = 0, w = 0, h = 0;
    struct Control {
        std::string kind;
        juce::Rectangle<int> at;   // on the screen
        bool enabled;
    };
    std::vector<Control> controls;
};
// The last note of the window (by its id) written after the file's first `from` bytes.
bool noted(const std::string& file, const std::string& id, size_t from, Noted& out) {
    kelapptest::NotedWindow w;
    if (!kelapptest::noted_window(file, id, w, from)) return false;
    out = Noted{w.title, w.place.x, w.place.y, w.place.w, w.place.h, {}};
    for (const kelapptest::NotedControl& c : w.controls)
        out.controls.push_back({c.kind, {c.place.x, c.place.y, c.place.w, c.place.h}, c.enabled});
    return true;
}

struct Contrast {
    std::ofstream table;
    kelcontrast::Found text, control;
    std::string textWhere, controlWhere, textShot, controlShot;
    int windows = 0;
    // The window's picture (png) read: its texts, and the edges of its enabled controls.
    void measure(const std::string& what, const std::string& png, const Noted* controls, int left, int top) {
        juce::Image img = kelcontrast::read_png(png);
        if (!img.isValid()) {
            ADD_FAILURE() << what << ": no picture";
            return;
        }
        ++windows;
        kelcontrast::Found t = kelcontrast::lowest_text(img, img.getBounds()), c;
        if (controls)
            for (const auto& k : controls->controls) {
                // Disabled controls need not stand out; a sliver is a rule, not a control.
                if (!k.enabled || k.at.getWidth() < 6 || k.at.getHeight() < 6) continue;
                kelcontrast::Found e = kelcontrast::control_edge(img, k.at.translated(-left, -top));
                if (e.ratio < c.ratio) c = e;
            }
        table << what << "\ttext " << t.describe() << "\tcontrol " << (controls ? c.describe() : "(none noted)") << "\n";
        table.flush();
        if (t.ratio < text.ratio) text = t, textWhere = what, textShot = png;
        if (c.ratio < control.ratio) control = c, controlWhere = what, controlShot = png;
    }
};

const char* const kTitles[] = {"Kel", "File", "Edit", "Arrange", "Options", "Debug", "Extras", "Window", "Help"};

struct Walk {
    kelapptest::WindowedRun& kel;
    std::string menus, rows, widgets, kind;
    std::ofstream table;
    Contrast& contrast;
    std::string window;   // the walked window's id
    int shot = 0;
    std::vector<std::string> faults;

    std::string expectation(const std::string& menu, const std::string& item) const {
        for (const Entry& e : kTable)
            if (menu == e.menu && matches(e.item, item))
                return kind == "console" && std::string(e.console) != "=" ? e.console : e.patcher;
        return "";
    }
    // What the screen shows where the window stands (a window over it shows too).
    std::string picture(const std::string& wid) {
        std::string png = kel.dir + "/shot-" + std::to_string(shot++) + ".png";
        kelapptest::Geometry g = kelapptest::geometry(wid);
        run({"import", "-window", "root", "-crop",
             std::to_string(g.w) + "x" + std::to_string(g.h) + "+" + std::to_string(g.x) + "+" + std::to_string(g.y), "+repage",
             png});
        return png;
    }
    void front() {
        run({"xdotool", "windowraise", window, "windowfocus", "--sync", window});
    }
    // The menu of that place opened (the first title clicked, then Right along the bar); its
    // rows as kel wrote them when it opened. Empty when it did not open.
    // The menu of that place opened as a person opens it, its title clicked (the titles' places
    // read once from the window's bar); its rows as kel wrote them when it opened. Empty when
    // it did not open.
    std::map<std::string, std::vector<int>> titleX;   // by window and width
    Menu open(int index) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            front();
            kelapptest::Geometry g = kelapptest::geometry(window);
            std::vector<int>& xs = titleX[window + "/" + std::to_string(g.w)];
            if (attempt > 0) xs.clear();   // read again: the bar may not have been painted
            if (xs.empty())
                for (int t = 0; t < 9; ++t) xs.push_back(kelapptest::bar_title_x(window, t));
            if (xs[(size_t)index] <= 0) continue;   // its title not read off the bar: read again
            size_t before = menus_in(menus).size();
            run({"xdotool", "mousemove", std::to_string(xs[(size_t)index]), std::to_string(g.y + 11), "sleep", "0.1", "click", "1"});
            std::vector<Menu> all;
            bool came = wait_for([&] { return !menu_window().empty() && (all = menus_in(menus)).size() > before; }, 3000);
            if (came && all.back().title == kTitles[index]) {
                std::this_thread::sleep_for(std::chrono::milliseconds(120));
                return all.back();
            }
            close_menus();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        // What kept it shut, for a person to look at.
        std::string png = kel.dir + "/noopen.png";
        run({"import", "-window", "root", png});
        kelapptest::keep_shot(png, "menuwalk-" + kind + "-noopen-" + std::to_string(index) + "-" + std::to_string(shot++) + ".png");
        return {};
    }
    // The item chosen by the keys, nothing checked; false when it is not enabled.
    bool pick(int index, const std::string& label) {
        Menu m = open(index);
        auto s = stops(m);
        size_t stop = 0;
        while (stop < s.size() && s[stop]->text != label) ++stop;
        if (stop == s.size()) {
            close_menus();
            fault(kTitles[index] + std::string(" > ") + label + ": not enabled to be chosen again");
            return false;
        }
        std::vector<std::string> keys = {"xdotool", "key", "--delay", "40"};
        for (size_t i = 0; i <= stop; ++i) keys.push_back("Down");
        keys.push_back("Return");
        run(keys);
        wait_for([] { return menu_window().empty(); }, 1000);
        return true;
    }
    void close_menus() {
        for (int i = 0; i < 3 && !menu_window().empty(); ++i) {
            run({"xdotool", "key", "Escape"});
            wait_for([] { return menu_window().empty(); }, 800);
        }
    }
    static std::vector<const Row*> stops(const Menu& m) {
        std::vector<const Row*> out;
        for (const Row& r : m.rows)
            if (r.depth == 0 && r.enabled && (r.kind == "item" || r.kind == "submenu")) out.push_back(&r);
        return out;
    }
    void fault(const std::string& what) {
        faults.push_back(kind + ": " + what);
        ADD_FAILURE() << kind << ": " << what;
    }
    // Where the pointer rests while the walked window's picture is taken: over its middle,
    // away from the bar and the toolbars.
    void pointer_aside() {
        kelapptest::Geometry g = kelapptest::geometry(window);
        run({"xdotool", "mousemove", std::to_string(g.x + g.w / 2), std::to_string(g.y + g.h / 2)});
    }
    // The picture of the walked window once it has settled.
    std::string settled() {
        pointer_aside();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        std::string a = picture(window), b;
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
            b = picture(window);
            if (differing(a, b) == 0) return b;
            a = b;
        }
        return b;
    }
    // A window an item opened: measured once kel noted it settled, then closed by Escape,
    // the close key, or an alert's OK.
    void measure_and_close(const std::string& id, const std::string& title, size_t notes) {
        Noted n;
        bool have = wait_for([&] { return noted(widgets, id, notes, n); }, 4000);
        kelapptest::Geometry g = kelapptest::geometry(id);
        contrast.measure(kind + " " + title, picture(id), have ? &n : nullptr, g.x, g.y);
        run({"xdotool", "windowraise", id});
        bool gone = false;
        for (const char* key : {"Escape", "ctrl+w", "Return"}) {
            kelapptest::keys_in(id, key);
            if ((gone = wait_for([&] { return !windows_of(kel.pid).count(id); }, std::string(key) == "Escape" ? 700 : 1500)))
                break;
        }
        if (!gone) fault("\"" + title + "\" closed neither by Escape nor by the close key");
        // A page's web view is a program of its own whose window goes a moment after the page's.
        wait_for([] { return output_of("xdotool search --onlyvisible --name '^kel-webview$' 2>/dev/null").empty(); }, 3000);
    }

    // One menu read: its rows checked against the table, its picture measured, and the
    // window as it was once it closed.
    Menu read(int index) {
        front();   // the window active, as the click on its bar makes it
        std::string before = settled();
        Menu m = open(index);
        if (m.title.empty()) {
            fault("menu " + std::to_string(index) + " did not open");
            return m;
        }
        if (std::string id = menu_window(); !id.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            kelapptest::Geometry g = kelapptest::geometry(id);
            std::string png = picture(id);
            contrast.measure(kind + " menu " + m.title, png, nullptr, g.x, g.y);
            kelapptest::keep_picture(png, "menuwalk-" + kind + "-" + m.title + ".png");
        }
        close_menus();
        // The pointer leaves the bar, as a hand does: nothing of the menu stays, no title stays
        // lit (a field's caret may blink meanwhile).
        std::string after = settled();
        if (long d = differing(before, after); d > 40) {
            kelapptest::keep_shot(before, "menuwalk-" + kind + "-before-" + m.title + ".png");
            kelapptest::keep_shot(after, "menuwalk-" + kind + "-stale-" + m.title + ".png");
            fault("the " + m.title + " menu closed left " + std::to_string(d) + " pixels changed");
        }
        std::set<std::string> listed;
        // An empty menu shows one disabled row.
        if (m.rows.empty()) {
            listed.insert("(none)");
            if (expectation(m.title, "(none)") != "disabled") fault(m.title + ": empty, the table lists items");
            table << kind << "\t" << m.title << "\t(none)\tdisabled (an empty menu)\n";
        }
        for (const Row& r : m.rows) {
            if (r.depth != 0 || r.kind == "separator" || r.kind == "header") continue;
            listed.insert(r.text);
            std::string want = expectation(m.title, r.text);
            if (want.empty()) {
                fault(m.title + " > " + r.text + ": an item the table does not know");
                continue;
            }
            bool disabled = r.kind == "submenu" ? std::none_of(m.rows.begin(), m.rows.end(), [&](const Row& s) {
                return &s > &r && s.depth == 1 && s.enabled && s.kind == "item";
            }) || !r.enabled
                                                : !r.enabled;
            if ((want == "disabled") != disabled)
                fault(m.title + " > " + r.text + ": " + (disabled ? "disabled" : "enabled") + ", the table says " + want);
            if (disabled) table << kind << "\t" << m.title << "\t" << r.text << "\tdisabled\n";
        }
        for (const Entry& e : kTable)
            if (e.menu == m.title && e.item[0] != '~' && !listed.count(e.item))
                fault(m.title + " > " + e.item + ": in the table, not in the menu");
        return m;
    }

    // Chooses the item of the menu (a submenu: its first enabled item) and checks what follows.
    void choose(int index, const std::string& label) {
        auto started = std::chrono::steady_clock::now();
        auto windows = windows_of(kel.pid);
        size_t rowsBefore = kelapptest::console_rows(rows).size(), errors = error_rows(rows);
        size_t logsize = written(kel.log).size(), webs = files_in(kel.dir, "opened-");
        size_t notes = slurp(widgets).size();
        std::string want = expectation(kTitles[index], label);
        std::string before;
        if (want == "picture" || want == "toggles") {
            front();
            before = settled();
        }
        Menu m = open(index);
        if (m.title.empty()) return fault("menu " + std::to_string(index) + " did not open to choose " + label);
        auto s = stops(m);
        size_t stop = 0;
        while (stop < s.size() && s[stop]->text != label) ++stop;
        if (stop == s.size()) {
            close_menus();
            return fault(m.title + " > " + label + ": not enabled when it came to be chosen");
        }
        std::vector<std::string> keys = {"xdotool", "key", "--delay", "40"};
        for (size_t i = 0; i <= stop; ++i) keys.push_back("Down");
        std::string leaf;
        if (s[stop]->kind == "submenu") {
            keys.push_back("Right");
            for (const Row* r = s[stop] + 1; r < m.rows.data() + m.rows.size() && r->depth > 0; ++r)
                if (r->depth == 1 && r->enabled && r->kind == "item") {
                    leaf = r->text;
                    break;
                }
            want = want.substr(4);
        }
        keys.push_back("Return");
        run(keys);
        std::string did = verify(index, m, label, want, windows, rowsBefore, webs, before, notes);
        close_menus();
        if (!alive(kel.pid)) {
            fault(m.title + " > " + label + " ended kel: " + slurp(kel.log));
            return;
        }
        if (error_rows(rows) > errors) fault(m.title + " > " + label + " posted an error: " + rows_after(rows, rowsBefore));
        std::string logged = written(kel.log).substr(std::min(logsize, written(kel.log).size()));
        if (!logged.empty()) fault(m.title + " > " + label + " wrote: " + logged);
        tidy(windows);
        long ms = (long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        table << kind << "\t" << m.title << "\t" << label << (leaf.empty() ? "" : " > " + leaf) << "\t" << did << "\t"
              << ms << " ms\n";
        table.flush();
    }

    // Waits for what the table says the choice does; what happened, or the fault.
    std::string verify(int index, const Menu& m, const std::string& label, const std::string& want,
                       const std::map<std::string, std::string>& windows, size_t rowsBefore, size_t webs,
                       const std::string& before, size_t notes) {
        const std::string what = m.title + " > " + label;
        auto opened = [&](std::string& id, std::string& title) {
            for (auto& [i, t] : windows_of(kel.pid))
                if (!windows.count(i)) {
                    id = i;
                    title = t;
                    return true;
                }
            return false;
        };
        std::string id, title;
        if (want.rfind("window ", 0) == 0) {
            std::regex pattern(want.substr(7));
            bool came = wait_for([&] { return opened(id, title) && std::regex_match(title, pattern); }, 5000);
            if (!came) {
                fault(what + ": no window \"" + want.substr(7) + "\" came" +
                      (opened(id, title) ? " (opened \"" + title + "\")" : ""));
                return "NOTHING like " + want;
            }
            measure_and_close(id, title, notes);
            return "opened \"" + title + "\"";
        }
        if (want == "dialog") {
            // A dialog or panel of its own over the walked window: measured on the screen once
            // kel noted it settled, then closed by Escape.
            if (!wait_for([&] { return opened(id, title); }, 4000)) {
                fault(what + ": no dialog came");
                return "NOTHING like a dialog";
            }
            Noted n;
            bool have = wait_for([&] { return noted(widgets, id, notes, n); }, 4000);
            kelapptest::Geometry g = kelapptest::geometry(id);
            contrast.measure(kind + " " + what, picture(id), have ? &n : nullptr, g.x, g.y);
            run({"xdotool", "key", "Escape"});
            if (!wait_for([&] { return !windows_of(kel.pid).count(id); }, 2000)) fault(what + ": Escape left the dialog");
            return "a dialog" + (title.empty() ? std::string() : " \"" + title + "\"");
        }
        if (want.rfind("front ", 0) == 0) {
            std::regex pattern(want.substr(6));
            bool came = wait_for([&] { return std::regex_match(top_window(windows_of(kel.pid)), pattern); }, 3000);
            if (!came) fault(what + ": \"" + top_window(windows_of(kel.pid)) + "\" is in front, not " + want.substr(6));
            return "brought \"" + top_window(windows_of(kel.pid)) + "\" to the front";
        }
        if (want.rfind("console ", 0) == 0) {
            std::string text = want.substr(8);
            if (!wait_for([&] { return rows_after(rows, rowsBefore).find(text) != std::string::npos; }, 3000))
                fault(what + ": the console shows no \"" + text + "\" but " + rows_after(rows, rowsBefore));
            return "console: " + rows_after(rows, rowsBefore);
        }
        if (want == "web") {
            if (!wait_for([&] { return files_in(kel.dir, "opened-") > webs; }, 3000)) fault(what + ": no web page handed on");
            return "handed a web page to the browser";
        }
        if (want == "tick" || want.rfind("enables ", 0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            close_menus();
            // A note the choice put up (Stop Scheduler's alert) is read, then closed first.
            if (opened(id, title) && !title.empty()) measure_and_close(id, title, notes);
            std::string other = want == "tick" ? label : want.substr(8);
            auto row = [&](const Menu& in) -> const Row* {
                for (const Row& r : in.rows)
                    if (r.text == other && r.depth == 0) return &r;
                return nullptr;
            };
            Menu again = open(index);
            close_menus();
            const Row *was = row(m), *now = row(again);
            bool ok = was && now && (want == "tick" ? was->checked != now->checked : !was->enabled && now->enabled);
            if (!ok) fault(what + ": " + (want == "tick" ? "its tick did not change" : "\"" + other + "\" was not enabled"));
            // Chosen again (the other item: chosen), the menu is as it was.
            if (ok && pick(index, other)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                Menu back = open(index);
                close_menus();
                const Row* end = row(back);
                if (!end || end->checked != was->checked || end->enabled != was->enabled)
                    fault(what + ": \"" + other + "\" chosen again did not put the menu back");
            }
            return want == "tick" ? "ticked, and unticked again" : "enabled \"" + other + "\", which put it back";
        }
        if (want == "picture" || want == "toggles") {
            std::string after = settled();
            long d = differing(before, after);
            if (d <= 30) fault(what + ": the window did not change");
            if (want == "picture") return "the window changed";
            if (pick(index, label)) {
                front();   // active again, as it was
                std::string back = settled();
                if (long e = differing(before, back); e > 300) {
                    kelapptest::keep_shot(before, "menuwalk-" + kind + "-untoggled-" + label + ".png");
                    kelapptest::keep_shot(back, "menuwalk-" + kind + "-toggled-" + label + ".png");
                    fault(what + ": chosen again, " + std::to_string(e) + " pixels stayed changed");
                }
            }
            return "the window changed, and back";
        }
        if (want.rfind("quiet", 0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (opened(id, title)) fault(what + ": opened \"" + title + "\", the table says " + want);
            return "nothing shown: " + want.substr(6);
        }
        fault(what + ": the table says \"" + want + "\"");
        return "?";
    }

    // File > Close or Close All chosen in the walked window: the window goes (Close All: every
    // patcher window).
    void close_with(const std::string& item) {
        Menu m = open(1);
        auto s = stops(m);
        size_t stop = 0;
        while (stop < s.size() && s[stop]->text != item) ++stop;
        if (stop == s.size()) {
            close_menus();
            std::string rows;
            for (const Row& r : m.rows) rows += r.text + (r.enabled ? "" : " (disabled)") + ", ";
            return fault("File > " + item + " is not enabled in \"" + m.title + "\" of \"" + windows_of(kel.pid)[window] + "\": " + rows);
        }
        std::vector<std::string> keys = {"xdotool", "key", "--delay", "40"};
        for (size_t i = 0; i <= stop; ++i) keys.push_back("Down");
        keys.push_back("Return");
        auto before = windows_of(kel.pid);
        std::string closing = window;
        run(keys);
        bool gone = wait_for([&] {
            auto now = windows_of(kel.pid);
            if (now.count(closing)) return false;
            if (item == "Close All")
                for (auto& [id, title] : now)
                    if (title != "Kel Console") return false;
            return true;
        }, 5000);
        if (!gone) fault("File > " + item + " left windows: " + ::testing::PrintToString(windows_of(kel.pid)));
        table << kind << "\tFile\t" << item << "\tclosed " << (item == "Close" ? "its window" : "every patcher window") << "\n";
    }

    // Closes what the choice opened and brings the walked window back when it went.
    void tidy(const std::map<std::string, std::string>& windows) {
        for (auto& [id, title] : windows_of(kel.pid))
            if (!windows.count(id) && title != "Kel Console") {
                kelapptest::keys_in(id, "Escape");
                if (wait_for([&] { return !windows_of(kel.pid).count(id); }, 600)) continue;
                kelapptest::keys_in(id, "ctrl+w");
                if (wait_for([&] { return !windows_of(kel.pid).count(id); }, 1500)) continue;
                kelapptest::keys_in(id, "Return");
                wait_for([&] { return !windows_of(kel.pid).count(id); }, 1500);
            }
        if (!windows_of(kel.pid).count(window)) reopen();
    }
    void fresh() {
        std::string old = window;
        kelapptest::keys_in(old, "ctrl+w");
        if (!wait_for([&] { return !windows_of(kel.pid).count(old); }, 3000)) fault("the walked patcher did not close");
        tidy(windows_of(kel.pid));
    }
    void reopen() {
        if (kind == "console") {
            for (auto& [id, title] : windows_of(kel.pid))
                if (title != "Kel Console") kelapptest::keys_in(id, "ctrl+m");
            window = kel.window("Kel Console", 5000);
        } else {
            std::string console = kel.window("Kel Console", 3000);
            auto before = windows_of(kel.pid);
            kelapptest::keys_in(console, "ctrl+n");
            wait_for([&] {
                for (auto& [id, title] : windows_of(kel.pid))
                    if (!before.count(id)) return !(window = id).empty();
                return false;
            }, 8000);
        }
        front();
    }
};

// Kel started as a person starts it, with no file; one window's bar walked item by item
// (a patcher window's, or the console window's own), then Kel > Quit Kel ends it cleanly.
void walk_bar(const std::string& kind) {
    kelapptest::WindowedRun kel("menu-walk-" + kind);
    std::string menus = kel.dir + "/menus.txt", rows = kel.dir + "/rows.txt", widgets = kel.dir + "/widgets.txt";
    kel.start({}, "KEL_TEST_MENU_ROWS=" + menus + "\nKEL_TEST_CONSOLE_ROWS=" + rows + "\nKEL_TEST_WIDGETS=" + widgets);
    ASSERT_FALSE(kel.window("Kel Console").empty()) << slurp(kel.log);
    Contrast contrast{std::ofstream(kel.dir + "/../contrast-" + kind + ".txt"), {}, {}, {}, {}, {}, {}, 0};
    Walk walk{kel, menus, rows, widgets, kind, std::ofstream(kel.dir + "/../menu-walk-" + kind + ".txt"), contrast, "", 0, {}, {}};
    walk.reopen();
    ASSERT_FALSE(walk.window.empty()) << slurp(kel.log);
    {
        size_t from = 0;
        Noted n;
        wait_for([&] { return noted(widgets, walk.window, from, n); }, 4000);
        kelapptest::Geometry g = kelapptest::geometry(walk.window);
        contrast.measure(kind + " window", walk.settled(), &n, g.x, g.y);
    }
    for (int t = 0; t < 9; ++t) {
        // Each menu starts on a fresh patcher: what one menu's items left (a drawer, a bar) is gone.
        if (kind == "patcher" && t > 0) walk.fresh();
        Menu m = walk.read(t);
        ASSERT_FALSE(m.title.empty()) << kind << ": menu " << kTitles[t] << " did not open";
        for (const Row* r : Walk::stops(m)) {
            std::string want = walk.expectation(m.title, r->text);
            if (want == "last" || want == "disabled" || want.empty()) continue;
            walk.choose(t, r->text);
        }
    }
    // The items that end windows go last: a patcher's Close and Close All; the console's Close
    // with a patcher beside it to reach the menus again, then that patcher's Close All.
    if (kind == "console") {
        auto before = windows_of(kel.pid);
        kelapptest::keys_in(walk.window, "ctrl+n");
        ASSERT_TRUE(wait_for([&] { return windows_of(kel.pid).size() > before.size(); }, 8000)) << "no patcher came";
    }
    walk.close_with("Close");
    if (kind == "patcher") walk.reopen();
    else walk.window = windows_of(kel.pid).begin()->first;   // the patcher left
    walk.close_with("Close All");
    // The console comes back when no window is left: its Kel menu quits.
    walk.window = kel.window("Kel Console", 5000);
    ASSERT_FALSE(walk.window.empty()) << "no console after Close All";
    Menu m = walk.open(0);
    auto s = Walk::stops(m);
    size_t stop = 0;
    while (stop < s.size() && s[stop]->text != "Quit Kel") ++stop;
    ASSERT_LT(stop, s.size());
    std::vector<std::string> keys = {"xdotool", "key", "--delay", "40"};
    for (size_t i = 0; i <= stop; ++i) keys.push_back("Down");
    keys.push_back("Return");
    run(keys);
    int status = kel.wait_exit(15000);
    ASSERT_NE(status, -1) << "Quit Kel did not end kel: windows left " << output_of("xdotool search --onlyvisible --name . getwindowname %@");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << slurp(kel.log);
    walk.table << kind << "\tKel\tQuit Kel\tended kel with status 0\n";
    EXPECT_EQ(written(kel.log), "") << kind << ": kel wrote to its output";
    // The contrast over every window the walk saw.
    std::cout << kind << ": " << contrast.windows << " pictures; lowest text " << contrast.text.describe() << " in "
              << contrast.textWhere << "; lowest control edge " << contrast.control.describe() << " in "
              << contrast.controlWhere << "\n";
    contrast.table << "lowest text\t" << contrast.text.describe() << "\t" << contrast.textWhere << "\n";
    contrast.table << "lowest control\t" << contrast.control.describe() << "\t" << contrast.controlWhere << "\n";
    auto crop = [&](const std::string& png, const kelcontrast::Found& f, const std::string& name) {
        if (png.empty()) return;
        juce::Rectangle<int> r = f.where.expanded(12);
        run({"convert", png, "-crop", std::to_string(r.getWidth()) + "x" + std::to_string(r.getHeight()) + "+" +
                                          std::to_string(std::max(0, r.getX())) + "+" + std::to_string(std::max(0, r.getY())),
             "+repage", "-scale", "300%", kel.dir + "/" + name});
        kelapptest::keep_shot(kel.dir + "/" + name, name);
    };
    walk.table.flush();
    contrast.table.flush();
    kelapptest::keep_shot(kel.dir + "/../menu-walk-" + kind + ".txt", "menu-walk-" + kind + ".txt");
    kelapptest::keep_shot(kel.dir + "/../contrast-" + kind + ".txt", "contrast-" + kind + ".txt");
    crop(contrast.textShot, contrast.text, "contrast-" + kind + "-text.png");
    crop(contrast.controlShot, contrast.control, "contrast-" + kind + "-control.png");
    EXPECT_GE(contrast.text.ratio, 4.5) << "lowest text in " << contrast.textWhere << ": " << contrast.text.describe();
    EXPECT_GE(contrast.control.ratio, 3.0) << "lowest control edge in " << contrast.controlWhere << ": "
                                           << contrast.control.describe();
}

} // namespace

TEST(MenuWalkX, EveryItemOfAPatcherWindowsMenusDoesWhatItsTableSays) {
    KEL_NEEDS_DISPLAY("MenuWalkX.EveryItemOfAPatcherWindowsMenusDoesWhatItsTableSays");
    walk_bar("patcher");
}

TEST(MenuWalkX, EveryItemOfTheConsoleWindowsMenusDoesWhatItsTableSays) {
    KEL_NEEDS_DISPLAY("MenuWalkX.EveryItemOfTheConsoleWindowsMenusDoesWhatItsTableSays");
    walk_bar("console");
}
