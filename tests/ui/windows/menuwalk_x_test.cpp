// Every item of every menu of a patcher window and of the console window, chosen as a
// person would (the title clicked, the arrow keys down to the item, Return; Escape or the
// window's close for what opened): kel keeps running, writes nothing to its standard
// output or error, and every item it shows enabled does something a person can see (a
// window, a console line, a changed tick or canvas, a written file). The table of items
// and what each did is written to menu-walk.txt beside the screenshots.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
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
    std::stringstream in(output_of("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
    for (std::string id; std::getline(in, id);) {
        std::string t = output_of("xdotool getwindowname " + id + " 2>/dev/null");
        if (t != "menu") out[id] = t;
    }
    return out;
}
// The topmost of the process's windows (the root's children are listed top first).
std::string top_window(pid_t pid) {
    auto mine = windows_of(pid);
    std::stringstream in(output_of("xwininfo -root -children 2>/dev/null"));
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find("0x");
        if (at == std::string::npos) continue;
        std::string id = std::to_string(std::stoul(line.substr(at), nullptr, 16));
        if (mine.count(id)) return mine[id];
    }
    return "";
}
size_t rows_in(const std::string& file) { return kelapptest::console_rows(file).size(); }
std::string last_rows(const std::string& file, size_t from) {
    auto rows = kelapptest::console_rows(file);
    std::string out;
    for (size_t i = from; i < rows.size(); ++i) out += (rows[i].size() > 2 ? rows[i][2] : "") + "; ";
    return out;
}
long differing(const std::string& a, const std::string& b) {
    return std::atol(output_of("compare -metric AE '" + a + "' '" + b + "' null: 2>&1").c_str());
}
void click(int x, int y) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.15", "click", "1"});
}

// Items enabled whose work shows nothing on this display, each with the reason.
const std::map<std::string, std::string> kQuietOnThisDisplay = {
    {"Minimize All", "the test display has no window manager to minimise windows"},
    {"Bring All to Front", "kel's windows are in front already"},
    {"Remove All Watchpoints", "there are no watchpoints to remove"},
    {"Hide Subpatchers", "no subpatcher window is open"},
    {"Tile Vertically", "the walked window is the only one, and Tile Horizontally made it fill the screen already"},
    {"Restore All", "no window is minimised: the test display has no window manager to minimise them"},
};

// Enabled items whose window is being built by other work, not chosen here.
const std::map<std::string, std::string> kElsewhere = {
    {"About Kel", "the About window is being built elsewhere"},
};

struct Walk {
    kelapptest::WindowedRun& kel;
    std::string menus, rows;
    std::ofstream table;
    std::vector<std::string> silent;   // enabled items that showed nothing
    std::string window;                // the walked window's id
    std::string kind;                  // "patcher" or "console"
    int shot = 0;

    int titles() const { return 9; }
    // The first title clicked, then the right arrow to the menu of that place, as the keys
    // walk a menu bar.
    bool open(int index) {
        // Another window may lie over the walked one's bar: it comes to the front first.
        run({"xdotool", "windowraise", window, "windowfocus", "--sync", window});
        kelapptest::Geometry g = kelapptest::geometry(window);
        int x = g.x + 16;   // within the first title, "Kel", at the bar's left end
        size_t opened = menus_in(menus).size();
        if (!wait_for([&] {
                click(x, g.y + 11);
                return wait_for([&] { return !menu_window().empty(); }, 1500);
            }, 6000))
            return false;
        std::string first = menu_window();
        for (int i = 0; i < index; ++i) run({"xdotool", "key", "Right"});
        // The menu of that place is written as it is built, before its window replaces the first's.
        bool there = wait_for([&] {
            std::string now = menu_window();
            return menus_in(menus).size() >= opened + (size_t)index + 1 && !now.empty() && (index == 0 || now != first);
        }, 3000);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        return there && !menu_window().empty();
    }
    void close_menus() {
        for (int i = 0; i < 3 && !menu_window().empty(); ++i) {
            run({"xdotool", "key", "Escape"});
            wait_for([] { return menu_window().empty(); }, 800);
        }
    }
    Menu read(int index) {
        size_t before = menus_in(menus).size();
        if (!open(index)) return {};
        wait_for([&] { return menus_in(menus).size() > before; }, 3000);
        auto all = menus_in(menus);
        close_menus();
        return all.empty() ? Menu{} : all.back();
    }
    // The places the arrow keys stop at in a menu: enabled items and submenus at its top level.
    static std::vector<const Row*> stops(const Menu& m) {
        std::vector<const Row*> out;
        for (const Row& r : m.rows)
            if (r.depth == 0 && r.enabled && (r.kind == "item" || r.kind == "submenu")) out.push_back(&r);
        return out;
    }
    std::string picture() {
        fs::create_directories(kel.dir + "/../menuwalk-shots");
        std::string png = kel.dir + "/../menuwalk-shots/" + std::to_string(shot++) + ".png";
        run({"import", "-window", window, png});
        return png;
    }
    // Chooses the item at that stop (a submenu: its first item), watches what follows, and tidies up.
    void choose(int index, const Menu& m, size_t stop) {
        const Row& row = *stops(m)[stop];
        auto windows = windows_of(kel.pid);
        size_t console = rows_in(rows);
        size_t logsize = written(kel.log).size();
        long chosen = kelapptest::menu_choices(menus, row.text);
        std::string before = picture();
        std::map<std::string, kelapptest::Geometry> placed;
        for (auto& [id, title] : windows) placed[id] = kelapptest::geometry(id);
        auto files = std::distance(fs::directory_iterator(kel.dir), fs::directory_iterator());
        if (!open(index)) {
            table << kind << "\t" << m.title << "\t" << row.text << "\tmenu did not open\n";
            ADD_FAILURE() << m.title << " did not open";
            return;
        }
        std::string front = top_window(kel.pid);   // the walked window, raised to open its menu
        std::vector<std::string> keys = {"xdotool", "key", "--delay", "120"};
        for (size_t i = 0; i <= stop; ++i) keys.push_back("Down");
        std::string leaf;
        if (row.kind == "submenu") {
            // Its first enabled item (Right opens it with its first reachable row chosen).
            const Row* first = nullptr;
            for (const Row* r = &row + 1; r < m.rows.data() + m.rows.size() && r->depth > row.depth; ++r)
                if (r->depth == row.depth + 1 && r->enabled && r->kind == "item") {
                    first = r;
                    break;
                }
            if (!first) {
                close_menus();
                table << kind << "\t" << m.title << "\t" << row.text << " >\tevery item in it disabled\n";
                return;
            }
            leaf = first->text;
            keys.push_back("Right");
        }
        keys.push_back("Return");
        run(keys);
        // What happened within a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        close_menus();
        ASSERT_TRUE(alive(kel.pid)) << kind << ": " << m.title << " > " << row.text << " ended kel: " << slurp(kel.log);
        if (row.kind == "item") {
            EXPECT_GT(kelapptest::menu_choices(menus, row.text), chosen) << kind << ": the keys did not choose " << m.title << " > " << row.text;
        }
        std::string did;
        auto now = windows_of(kel.pid);
        for (auto& [id, title] : now)
            if (!windows.count(id)) did += "opened \"" + title + "\"; ";
            else if (windows[id] != title) did += "retitled \"" + windows[id] + "\" to \"" + title + "\"; ";
        for (auto& [id, title] : windows)
            if (!now.count(id)) did += "closed \"" + title + "\"; ";
        if (rows_in(rows) > console) did += "console: " + last_rows(rows, console);
        if (std::string top = top_window(kel.pid); did.empty() && top != front) did += "brought \"" + top + "\" to the front; ";
        for (auto& [id, was] : placed)
            if (now.count(id)) {
                kelapptest::Geometry at = kelapptest::geometry(id);
                if (at.x != was.x || at.y != was.y || at.w != was.w || at.h != was.h)
                    did += "moved \"" + now[id] + "\" to " + std::to_string(at.x) + "," + std::to_string(at.y) + " " +
                           std::to_string(at.w) + "x" + std::to_string(at.h) + "; ";
            }
        if (now.count(window)) {
            std::string after = picture();
            if (differing(before, after) > 30) did += "the window changed; ";
        }
        if (std::distance(fs::directory_iterator(kel.dir), fs::directory_iterator()) != files) did += "a file was written; ";
        Menu again = now.count(window) ? read(index) : Menu{};
        for (const Row& r : again.rows)
            for (const Row& o : m.rows)
                if (r.depth == o.depth && r.text == o.text && r.kind == o.kind &&
                    (r.checked != o.checked || r.enabled != o.enabled))
                    did += "\"" + r.text + "\" " + (r.checked != o.checked ? (r.checked ? "ticked" : "unticked")
                                                                           : (r.enabled ? "enabled" : "disabled")) + "; ";
        std::string logged = written(kel.log);
        logged = logged.substr(std::min(logsize, logged.size()));
        EXPECT_TRUE(logged.empty()) << kind << ": " << m.title << " > " << row.text << " wrote: " << logged;
        // Choosing the walked window from the Window menu's list brings forward what is in front already.
        if (did.empty() && row.depth == 0 && row.kind == "item" && (row.text == windows[window] || (kind == "console" && row.text == "Kel Console")))
            did = "kept its window in front";
        if (did.empty()) {
            auto quiet = kQuietOnThisDisplay.find(row.text);
            did = quiet == kQuietOnThisDisplay.end() ? "NOTHING" : "nothing shown: " + quiet->second;
            if (quiet == kQuietOnThisDisplay.end()) silent.push_back(kind + ": " + m.title + " > " + row.text);
        }
        table << kind << "\t" << m.title << "\t" << row.text << (leaf.empty() ? "" : " > " + leaf) << "\t"
              << did << "\n";
        tidy(windows);
    }
    // Closes what the choice opened and brings the walked window back when it went.
    void tidy(const std::map<std::string, std::string>& windows) {
        for (auto& [id, title] : windows_of(kel.pid))
            // The console that comes back when no window is left stays: it is the way on.
            if (!windows.count(id) && title != "Kel Console") {
                run({"xdotool", "windowfocus", "--sync", id, "key", "Escape"});
                if (wait_for([&] { return !windows_of(kel.pid).count(id); }, 1000)) continue;
                kelapptest::keys_in(id, "ctrl+w");
                if (wait_for([&] { return !windows_of(kel.pid).count(id); }, 2000)) continue;
                // An alert with only its OK button.
                kelapptest::keys_in(id, "Return");
                wait_for([&] { return !windows_of(kel.pid).count(id); }, 2000);
            }
        if (!windows_of(kel.pid).count(window)) reopen();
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
        run({"xdotool", "windowfocus", "--sync", window});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // Every item of every menu but the ones that end the window or the program, which go last.
    // Menus [from, to) of the bar; to -1: up to the last.
    void all(const std::set<std::string>& last, int from = 0, int to = -1) {
        for (int t = from; t < (to < 0 ? titles() : to); ++t) {
            Menu m = read(t);
            ASSERT_FALSE(m.title.empty()) << kind << ": menu " << t << " did not open";
            std::string png = kel.dir + "/../menuwalk-" + kind + "-" + std::to_string(t) + ".png";
            open(t);
            run({"import", "-window", "root", png});
            close_menus();
            if (m.rows.empty()) table << kind << "\t" << m.title << "\t(none)\tdisabled (an empty menu)\n";
            for (const Row& r : m.rows) {
                if (r.depth > 1 || r.kind == "separator" || r.kind == "header") continue;
                if (!r.enabled) table << kind << "\t" << m.title << "\t" << (r.depth ? "  " : "") << r.text << "\tdisabled\n";
            }
            std::vector<const Row*> s = stops(m);
            for (size_t i = 0; i < s.size(); ++i) {
                if (last.count(s[i]->text)) continue;
                if (auto other = kElsewhere.find(s[i]->text); other != kElsewhere.end()) {
                    table << kind << "\t" << m.title << "\t" << s[i]->text << "\tnot chosen: " << other->second << "\n";
                    continue;
                }
                Menu current = read(t);
                // The item's stop now (an earlier choice may have enabled another before it).
                auto cs = stops(current);
                for (size_t j = 0; j < cs.size(); ++j)
                    if (cs[j]->text == s[i]->text) {
                        choose(t, current, j);
                        break;
                    }
            }
        }
    }
    void only(int t, const std::string& label) {
        Menu m = read(t);
        auto s = stops(m);
        for (size_t j = 0; j < s.size(); ++j)
            if (s[j]->text == label) return choose(t, m, j);
        table << kind << "\t" << m.title << "\t" << label << "\tdisabled\n";
    }
};

} // namespace

namespace {

// Kel started as a person starts it, with no file; one window's bar walked item by item
// (a patcher window's, or the console window's own), then Kel > Quit Kel ends it cleanly.
void walk_bar(const std::string& kind, const std::string& name, int from = 0, int to = -1) {
    const std::string part = kind + "-" + std::to_string(from);
    kelapptest::WindowedRun kel("menu-walk-" + part);
    std::string menus = kel.dir + "/menus.txt", rows = kel.dir + "/rows.txt";
    kel.start({}, "KEL_TEST_MENU_ROWS=" + menus + "\nKEL_TEST_CONSOLE_ROWS=" + rows);
    std::string console = kel.window("Kel Console");
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    std::string table_path = kel.dir + "/../menu-walk-" + part + ".txt";
    Walk walk{kel, menus, rows, std::ofstream(table_path), {}, "", kind};
    walk.reopen();
    ASSERT_FALSE(walk.window.empty()) << slurp(kel.log);
    const std::set<std::string> last = {"Close", "Close All", "Quit Kel"};
    walk.all(last, from, to);
    // The items that end the window go last, with the part that holds the File menu. The
    // console closes for good: a patcher window is left open to reach the menus again.
    if (from == 0 && kind == "console") {
        kelapptest::keys_in(walk.window, "ctrl+n");
        ASSERT_TRUE(wait_for([&] { return windows_of(kel.pid).size() >= 2; }, 8000)) << "no patcher beside the console";
        run({"xdotool", "windowfocus", "--sync", walk.window});
    }
    if (from == 0) walk.only(1, "Close");
    if (from == 0 && kind == "patcher") walk.only(1, "Close All");
    walk.table.flush();
    EXPECT_TRUE(walk.silent.empty()) << "enabled but did nothing: " << ::testing::PrintToString(walk.silent) << "\n"
                                     << slurp(table_path);
    // Kel > Quit Kel ends the program cleanly.
    walk.reopen();
    Menu m = walk.read(0);
    auto s = Walk::stops(m);
    for (size_t j = 0; j < s.size(); ++j)
        if (s[j]->text == "Quit Kel") {
            ASSERT_TRUE(walk.open(0));
            std::vector<std::string> keys = {"xdotool", "key", "--delay", "120"};
            for (size_t i = 0; i <= j; ++i) keys.push_back("Down");
            keys.push_back("Return");
            run(keys);
        }
    int status = kel.wait_exit(15000);
    if (status == -1) {
        // What kept it: the windows still there and a picture of the screen.
        const std::string png = kel.dir + "/not-quit.png";
        run({"import", "-window", "root", png});
        kelapptest::keep_picture(png, "menuwalk-not-quit.png");
        if (const char* dir = std::getenv("KEL_TEST_SHOTS")) {
            std::error_code e;
            fs::copy_file(png, fs::path(dir) / ("menuwalk-not-quit-" + std::string(kind) + ".png"), fs::copy_options::overwrite_existing, e);
        }
        ADD_FAILURE() << "windows left: " << kelapptest::output_of("xdotool search --onlyvisible --name . getwindowname %@");
    }
    ASSERT_NE(status, -1) << "Quit Kel did not end kel";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << slurp(kel.log);
    walk.table << kind << "\tKel\tQuit Kel\tended kel with status 0\n";
    EXPECT_EQ(written(kel.log), "") << name << ": kel wrote to its output";
}

} // namespace

// Each bar is walked in runs of its own (a patcher window's in two halves, Kel to Options
// and Debug to Help): every item does what it says or is disabled.
TEST(MenuWalkX, EveryItemOfAPatcherWindowsFirstMenusDoesWhatItSaysOrIsDisabled) {
    KEL_NEEDS_DISPLAY("MenuWalkX.EveryItemOfAPatcherWindowsFirstMenusDoesWhatItSaysOrIsDisabled");
    walk_bar("patcher", "a patcher window", 0, 5);
}

TEST(MenuWalkX, EveryItemOfAPatcherWindowsLastMenusDoesWhatItSaysOrIsDisabled) {
    KEL_NEEDS_DISPLAY("MenuWalkX.EveryItemOfAPatcherWindowsLastMenusDoesWhatItSaysOrIsDisabled");
    walk_bar("patcher", "a patcher window", 5);
}

TEST(MenuWalkX, EveryItemOfTheConsoleWindowsMenusDoesWhatItSaysOrIsDisabled) {
    KEL_NEEDS_DISPLAY("MenuWalkX.EveryItemOfTheConsoleWindowsMenusDoesWhatItSaysOrIsDisabled");
    walk_bar("console", "the console window");
}
