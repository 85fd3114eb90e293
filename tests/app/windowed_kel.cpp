/*
 * Drives a running kel the way a person would and measures what comes of it. WindowedRun starts
 * the program in a folder of its own and finds its windows; the window ids it returns are what the
 * other functions send keys and clicks to through xdotool. Results are read back from the
 * tab-separated files kel writes and from screenshots measured with ImageMagick. Since kel answers
 * in its own time, steps are polled through wait_for, and a menu action compares the menus file
 * before and after. What cannot be found or opened comes back as an empty result, false or -1.
 */
#include "windowed_kel.h"

#include "run_kel.h"
#include "xdisplay.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

#include <X11/Xlib.h>

extern char** environ;
namespace fs = std::filesystem;

namespace kelapptest {

// The command goes through the shell, so pipes and redirections work and callers must quote paths
// themselves. The exit status is dropped: a failed command looks like one that printed nothing.
// Newlines and spaces at the end are cut, so ids can be compared and joined directly.
std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// The deadline is looked at only between calls of done, so a done that itself waits can run past
// ms. The call after the loop catches a condition that came true during the last sleep, and makes
// ms = 0 mean one try.
bool wait_for(const std::function<bool()>& done, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// A missing file gives no rows and an empty line a row without cells, so callers check the size
// before indexing. An empty cell at the end of a line is not seen: "a", tab, "b", tab gives two
// cells.
std::vector<std::vector<std::string>> console_rows(const std::string& path) {
    std::ifstream f(path);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(f, line);) {
        std::vector<std::string> cells;
        std::stringstream s(line);
        for (std::string c; std::getline(s, c, '\t');) cells.push_back(c);
        rows.push_back(cells);
    }
    return rows;
}

// Joins the second and third cells of each row, so the cells "x", "print", "hello" give "print
// hello". Shorter rows are passed over.
std::vector<std::string> printed(const std::string& path) {
    std::vector<std::string> r;
    for (const auto& row : console_rows(path))
        if (row.size() > 2) r.push_back(row[1] + " " + row[2]);
    return r;
}

// The sleep in the same xdotool call lets the program notice the pointer before the next step.
void pointer_to(int x, int y) { xdisplay::run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2"}); }

std::string slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Looks only at what was written after byte from, so a caller can pass the file's earlier size and
// ignore old records. A record counts once its "end" line is there, which keeps a half-written one
// from being returned; of several complete ones the last wins.
bool noted_window(const std::string& file, const std::string& wid, NotedWindow& out, size_t from) {
    std::string all = slurp(file);
    if (all.size() <= from) return false;
    std::stringstream in(all.substr(from));
    bool found = false, mine = false;
    NotedWindow current;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) f.push_back(cell);
        // Six cells are enough here because an empty title at the end of the line yields no
        // seventh cell.
        if (f.size() >= 6 && f[0] == "window") {
            // A record of another window switches this off, so the controls that follow it are not
            // added to ours.
            mine = f[1] == wid;
            if (mine)
                current = NotedWindow{f.size() > 6 ? f[6] : "", {std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5])}, {}};
        } else if (mine && f.size() >= 7 && f[0] == "control") {
            current.controls.push_back({f[1], {std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5])}, f[6] == "1"});
        } else if (mine && f.size() == 1 && f[0] == "end") {
            out = current;
            found = true;
            mine = false;
        }
    }
    return found;
}

// xdotool prints lines such as "X=100"; a line that is missing leaves that member of Geometry as
// it was constructed.
Geometry geometry(const std::string& wid) {
    Geometry g;
    std::stringstream s(output_of("xdotool getwindowgeometry --shell " + wid));
    std::string line;
    while (std::getline(s, line)) {
        if (line.rfind("X=", 0) == 0) g.x = std::stoi(line.substr(2));
        if (line.rfind("Y=", 0) == 0) g.y = std::stoi(line.substr(2));
        if (line.rfind("WIDTH=", 0) == 0) g.w = std::stoi(line.substr(6));
        if (line.rfind("HEIGHT=", 0) == 0) g.h = std::stoi(line.substr(7));
    }
    return g;
}

std::string WindowedRun::open_untitled(const std::string& extra_env, int& top, int& left) {
    start({std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/examples/hello.kelpat"}, extra_env);
    // hello's canvas starts at screen point (100, 80): the window's own top and left give the
    // height of the menu bar and the top toolbar, and the left toolbar's width.
    std::string hello = window("hello");
    if (hello.empty()) return "";
    Geometry g = geometry(hello);
    // With the window at (70, 20), top is 80 - 20 = 60 and left is 100 - 70 = 30. Callers add both
    // to canvas points, as double_click_canvas does.
    top = 80 - g.y;
    left = 100 - g.x;
    keys_in(hello, "ctrl+n");
    std::string wid = window("Untitled1");
    if (!wid.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return wid;
}

// The console may show before it accepts keys, so ctrl+n is sent again whenever no Untitled1
// appears within 3 seconds; no new round starts after 12.
std::string WindowedRun::start_untitled(const std::string& extra_env) {
    start({}, extra_env);
    std::string console = window("Kel Console"), wid;
    if (console.empty()) return "";
    wait_for([&] {
        keys_in(console, "ctrl+n");
        return !(wid = window("Untitled1", 3000)).empty();
    }, 12000);
    return wid;
}

void double_click_canvas(const std::string& wid, int top, int left, int x, int y) {
    // The window is asked for its place at each call, so it may have moved since. With the window
    // at x 70 and left 30, canvas point 50 is at screen x 150.
    Geometry g = geometry(wid);
    xdisplay::run({"xdotool", "mousemove", std::to_string(g.x + left + x), std::to_string(g.y + top + y), "sleep", "0.2", "click",
                   "--repeat", "2", "--delay", "80", "1", "sleep", "0.4"});
}

// The file can exist before it is fully written, so its "boxes" key is waited for. After the time
// is up the last text read is returned, possibly empty, and the caller has to check it.
std::string saved_patcher(const std::string& path, int ms) {
    std::string saved;
    wait_for([&] {
        saved = std::filesystem::exists(path) ? slurp(path) : "";
        return saved.find("\"boxes\"") != std::string::npos;
    }, ms);
    return saved;
}

// --sync holds the key back until the window has the focus; otherwise it could go to the window
// focused before. keys is passed as a single argument, so it is one key or chord such as "ctrl+s".
void keys_in(const std::string& wid, const std::string& keys) {
    xdisplay::run({"xdotool", "windowfocus", "--sync", wid, "key", "--delay", "50", keys});
}

namespace {
// The X library loaded by hand: the test programs do not link it.
struct X11 {
    Display* (*open)(const char*) = nullptr;
    Atom (*atom)(Display*, const char*, Bool) = nullptr;
    Status (*send)(Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*sync)(Display*, Bool) = nullptr;
    int (*close)(Display*) = nullptr;
    bool loaded = false;
};
// The library is loaded at the first call and stays loaded, since the pointers are used until
// exit. Callers need to test only loaded, which is true when all five functions were found.
const X11& x11() {
    static const X11 x = [] {
        X11 l;
        void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return l;
        l.open = (Display * (*)(const char*)) dlsym(lib, "XOpenDisplay");
        l.atom = (Atom(*)(Display*, const char*, Bool))dlsym(lib, "XInternAtom");
        l.send = (Status(*)(Display*, Window, Bool, long, XEvent*))dlsym(lib, "XSendEvent");
        l.sync = (int (*)(Display*, Bool))dlsym(lib, "XSync");
        l.close = (int (*)(Display*))dlsym(lib, "XCloseDisplay");
        l.loaded = l.open && l.atom && l.send && l.sync && l.close;
        return l;
    }();
    return x;
}
} // namespace

// False makes the server create the atoms when they do not exist yet, and the sync sees to it that
// this has happened on return. The static runs once: later calls do nothing, even if the first
// found no display.
void close_protocol_named() {
    // Open until exit: the server forgets its atoms when its last client leaves.
    static Display* const d = [] {
        Display* dd = x11().loaded ? x11().open(nullptr) : nullptr;
        if (dd) {
            x11().atom(dd, "WM_PROTOCOLS", False);
            x11().atom(dd, "WM_DELETE_WINDOW", False);
            x11().sync(dd, False);
        }
        return dd;
    }();
    (void)d;
}

// Sends the message a window manager sends for its close button, so the program itself decides
// what to do, such as asking first. True means that the message was sent, not that the window has
// closed.
bool press_close_button(const std::string& wid) {
    const X11& x = x11();
    Display* d = x.loaded && !wid.empty() ? x.open(nullptr) : nullptr;
    if (!d) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    // wid is the decimal id that xdotool prints; stoul throws on anything that does not start with
    // a number.
    e.xclient.window = (Window)std::stoul(wid);
    e.xclient.message_type = x.atom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)x.atom(d, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    Status ok = x.send(d, e.xclient.window, False, NoEventMask, &e);
    x.sync(d, False);
    x.close(d);
    return ok != 0;
}

// left and top are where the canvas is expected on the screen. The window is titled by the file's
// name without its extension, and the patcher must draw something near canvas point (40, 40),
// because that is what is waited for.
std::string open_patcher_file(WindowedRun& kel, const std::string& file, const char* text, int left, int top,
                              const std::string& extra_env) {
    // The temporary stream closes here, so the file is complete before kel is started on it.
    std::ofstream(file) << text;
    kel.start({file}, extra_env);
    std::string wid = kel.window(fs::path(file).stem().string());
    if (wid.empty()) return "";
    Geometry g = geometry(wid);
    // The canvas lies inside its window, so a window corner right of or below the expected point
    // means that the points the test uses would miss.
    if (g.x > left || g.y > top) return "";
    std::string png = kel.dir + "/start.png";
    wait_for([&] {
        xdisplay::run({"import", "-window", "root", png});
        return dark_pixels(png, left + 40, top + 40, 100, 22) > 20;
    }, 8000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return wid;
}

// Brings the patcher up and unlocks it. The b values frame something dark in the canvas and gridX,
// gridY an empty spot; both are measured from the canvas top, in pictures of the window alone.
// canvasTop is set only once the window is found at the expected left edge.
std::string start_unlocked(WindowedRun& kel, const std::string& file, int left, int top, int bx, int by, int bw, int bh,
                           int gridX, int gridY, int& canvasTop, const std::string& extra_env) {
    kel.start({file}, extra_env);
    std::string wid = kel.window(fs::path(file).stem().string());
    if (wid.empty()) return wid;
    Geometry g = geometry(wid);
    if (g.x != left) return "";
    // With the canvas expected at screen y 80 and the window at 20, the canvas begins 60 pixels
    // down in the window's picture.
    canvasTop = top - g.y;
    std::string png = kel.dir + "/start.png";
    wait_for([&] {
        xdisplay::run({"import", "-window", wid, png});
        return dark_pixels(png, bx, canvasTop + by, bw, bh) > 10;
    }, 8000);
    // Sent only after the box has been drawn or 8 seconds have gone by, so that the key does not
    // reach a window still loading. The grid appearing afterwards is the proof that it worked.
    keys_in(wid, "ctrl+e");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (!wait_for([&] {
            xdisplay::run({"import", "-window", wid, png});
            return showsGrid(png, gridX, canvasTop + gridY, 60, 50);
        }, 8000))
        return "";
    return wid;
}

// Saves again on each round, so a change that kel had not yet made at one save is caught by a
// later one. The text is returned whether or not it matched, and the caller has to check it.
std::string saved_matching(const std::string& wid, const std::string& file, const std::string& pattern) {
    std::string saved;
    wait_for([&] {
        keys_in(wid, "ctrl+s");
        std::this_thread::sleep_for(std::chrono::milliseconds(550));
        saved.clear();
        // All blanks are dropped, inside strings too, so a pattern has to be written without them:
        // "two words" becomes "twowords".
        for (char c : slurp(file))
            if (c != ' ' && c != '\n' && c != '\t') saved += c;
        return std::regex_search(saved, std::regex(pattern));
    }, 10000);
    return saved;
}

namespace {
// Returns the beginning of a shell command, not a result; callers append the rest. +repage drops
// the offset left by the crop, so later steps count from its corner. The path stands in single
// quotes and so must not contain one.
std::string crop(const std::string& png, int x, int y, int w, int h) {
    return "convert '" + png + "' -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
           std::to_string(y) + " +repage -colorspace Gray ";
}
} // namespace

int dark_pixels(const std::string& png, int x, int y, int w, int h) {
    return std::atoi(
        output_of(crop(png, x, y, w, h) + "-threshold 45% -negate -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null").c_str());
}

// Finds light letters on a darker bar: only pixels above 85% stay white, and squeezing the strip
// to one row leaves 0 in the columns without any. The pairs are the first and last column of each
// title.
std::vector<std::pair<int, int>> bar_titles(const std::string& png, int w, int h) {
    std::string pgm = output_of("convert '" + png + "' -crop " + std::to_string(w) + "x" + std::to_string(h) +
                                "+0+0 +repage -colorspace Gray -threshold 85% -scale " + std::to_string(w) +
                                "x1! -compress none pgm:- 2>/dev/null");
    std::istringstream in(pgm);
    std::string magic;
    int pw = 0, ph = 0, max = 0;
    in >> magic >> pw >> ph >> max;
    std::vector<std::pair<int, int>> titles;
    // Counts the empty columns since the last letter. Letters at 10-14, 17-20 and 40-45 leave gaps
    // of 2 and 19, which gives the titles {10, 20} and {40, 45}.
    int gap = 100;
    for (int x = 0, v = 0; x < pw && in >> v; x++) {
        if (v == 0) {
            gap++;
            continue;
        }
        if (gap > 7 || titles.empty()) titles.push_back({x, x});   // letters stand closer than titles
        titles.back().second = x;
        gap = 0;
    }
    return titles;
}

// The index counts from 0 at the left. The result is a screen position: a title over columns 40 to
// 45 in a window at x 100 gives 100 + 42 = 142; -1 when there are fewer titles.
int bar_title_x(const std::string& wid, int index, int height) {
    std::string png = temp_dir() + "/bar-" + wid + ".png";
    xdisplay::run({"import", "-window", wid, png});
    Geometry g = geometry(wid);
    auto titles = bar_titles(png, g.w, height);
    if (index < 0 || index >= (int)titles.size()) return -1;
    return g.x + (titles[(size_t)index].first + titles[(size_t)index].second) / 2;
}

// From 0 for black to 1 for white. A failed command gives 0 as well, so it cannot be told from
// black.
double mean_grey(const std::string& png, int x, int y, int w, int h) {
    return std::atof(output_of(crop(png, x, y, w, h) + "-format '%[fx:mean]' info: 2>/dev/null").c_str());
}

// Each channel is averaged by itself and rounded to 0-255: a mean of 0.5 gives 128. When the
// command prints nothing, c stays as constructed.
Rgb mean_rgb(const std::string& png, int x, int y, int w, int h) {
    Rgb c;
    std::string t = output_of("convert '" + png + "' -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                              std::to_string(x) + "+" + std::to_string(y) + " +repage " +
                              "-format '%[fx:int(255*mean.r+0.5)] %[fx:int(255*mean.g+0.5)] %[fx:int(255*mean.b+0.5)]' info: 2>/dev/null");
    std::sscanf(t.c_str(), "%d %d %d", &c.r, &c.g, &c.b);
    return c;
}

int pixels_where(const std::string& png, int x, int y, int w, int h, const std::function<bool(const Rgb&)>& test) {
    std::string rows = output_of("convert '" + png + "' -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                                 std::to_string(x) + "+" + std::to_string(y) + " +repage -depth 8 txt:- 2>/dev/null");
    int n = 0;
    // The listing has one line for each pixel, as in "3,0: (255,0,0)", and ": (" finds the start
    // of its colour. The heading line has no such mark and is passed over.
    for (size_t at = rows.find(": ("); at != std::string::npos; at = rows.find(": (", at + 1)) {
        Rgb c;
        if (std::sscanf(rows.c_str() + at, ": (%d,%d,%d", &c.r, &c.g, &c.b) == 3 && test(c)) n++;
    }
    return n;
}

// Each channel is held to the tolerance by itself, ends included: 100 with a tolerance of 5
// accepts 95 to 105.
bool near_rgb(const Rgb& c, int r, int g, int b, int tolerance) {
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
}

// Leaves the screenshot in png for the caller. With middle, only the central half of the width and
// height counts, so bars and borders do not weigh in. -1 means no picture was measured, which
// differs from the 0 of a black one.
double window_grey(const std::string& wid, const std::string& png, bool middle) {
    xdisplay::run({"import", "-window", wid, png});
    std::string mean = output_of("convert '" + png + "'" + (middle ? " -gravity center -crop 50%x50%+0+0 +repage" : "") +
                                 " -format '%[fx:mean]' info: 2>/dev/null");
    return mean.empty() ? -1 : std::atof(mean.c_str());
}

// Thin lines on a light ground pull the mean slightly below white. A plain white area, 1.0, fails
// the upper bound, and one with much dark in it fails the lower.
bool showsGrid(const std::string& png, int x, int y, int w, int h) {
    double m = mean_grey(png, x, y, w, h);
    return m > 0.8 && m < 0.995;
}

// Only prepares the folder and the log's name; no process runs until start. Files already in the
// folder are kept.
WindowedRun::WindowedRun(const std::string& name) {
    dir = temp_dir() + "/" + name;
    fs::create_directories(dir);
    log = dir + "/kel.log";
}

// Gives kel its own settings, data and cache folders and sends its output to log. A failed start
// is not reported here: pid becomes -1, which wait_exit and the destructor take as nothing to
// stop. A second start overwrites pid, so the first process has to be ended before it.
void WindowedRun::start(const std::vector<std::string>& args, const std::string& extra_env) {
    std::vector<std::string> env;
    // What kel hands to the desktop (web pages, folders) is written to a file of the
    // run's folder, one per call, never opened: "opened-PID.txt" holds the arguments.
    fs::create_directories(dir + "/bin");
    {
        // The inner block closes the script before it can be run; a file still open for writing
        // cannot be executed.
        std::ofstream opener(dir + "/bin/xdg-open");
        opener << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << dir << "/opened-$$.txt\"\n";
    }
    fs::permissions(dir + "/bin/xdg-open", fs::perms(0755));
    const char* path = std::getenv("PATH");
    // The run's bin folder comes first, so its xdg-open is found before the system's. The
    // inherited PATH is left out of the copy below, so the name appears once.
    env.push_back("PATH=" + dir + "/bin:" + (path ? path : "/usr/bin:/bin"));
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "XDG_", 4) && std::strncmp(*e, "KEL_TEST_DIALOGS=", 17) && std::strncmp(*e, "PATH=", 5))
            env.emplace_back(*e);
    // Takes the place of the inherited XDG variables, all of which the loop above dropped. Those
    // not set again here, such as XDG_RUNTIME_DIR, are absent unless extra_env brings them.
    for (const char* v : {"CONFIG", "DATA", "CACHE"}) {
        std::string d = dir + "/xdg-" + v;
        fs::create_directories(d);
        env.push_back(std::string("XDG_") + v + "_HOME=" + d);
    }
    // One NAME=value on each line; empty lines are skipped.
    std::stringstream extra(extra_env);
    for (std::string e; std::getline(extra, e);)
        if (!e.empty()) env.push_back(e);
    // These pointers lead into the strings of env, so env must not change from here until the
    // process is started. The same holds for argv and words.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = kel_path();
    // A wrapper goes before the program: {"nice", "-n", "5"} runs nice -n 5, then kel with its
    // arguments.
    std::vector<std::string> words = wrapper;
    words.push_back(exe);
    words.insert(words.end(), args.begin(), args.end());
    std::string program = words[0];
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Has to come after the open above, so that errors go to the log and not to the test's own
    // output.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    // A wrapper is looked up in the PATH, kel itself is started by its path. pid is then the
    // wrapper's, so find matches kel's windows only if the wrapper becomes kel by exec, as nice
    // does.
    if (wrapper.empty() ? posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0
                        : posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
}

// Returns the status as waitpid gives it, to be read with WIFEXITED and the like: an exit code of
// 1 is not 1 here. -1 means that nothing was running or that it did not end in time, and then the
// process is still the destructor's to stop.
int WindowedRun::wait_exit(int ms) {
    if (pid <= 0) return -1;
    int status = 0;
    bool ended = wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, ms);
    if (!ended) return -1;
    pid = -1;   // reaped: nothing left to stop
    return status;
}

// Asks first and gives the process 100 * 50 ms = 5 seconds to leave in good order, then kills it.
// Either way it is reaped, so no zombie outlives the run.
WindowedRun::~WindowedRun() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        bool ended = false;
        for (int i = 0; i < 100 && !ended; ++i) {
            ended = waitpid(pid, nullptr, WNOHANG) == pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // A run the test killed on purpose leaves its screen images behind.
    xdisplay::reap_orphan_shared_memory();
}

// --all demands that both the process and the name match. The title is used as a regular
// expression within single quotes, so special characters in it need escaping and a quote would end
// it.
std::string WindowedRun::find(const std::string& title) const {
    return output_of("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^" + title +
                     "$' 2>/dev/null | tail -n 1");   // the newest
}

std::string WindowedRun::window(const std::string& title, int ms) const {
    std::string wid;
    wait_for([&] { return !(wid = find(title)).empty(); }, ms);
    // A window just mapped is black until it first paints: what a test sees or types
    // should meet the painted window.
    if (!wid.empty()) {
        std::string png = dir + "/shown.png";
        // A window still dark after 5 seconds is returned all the same; only a window that never
        // appeared gives "". A failed picture, -1, counts as not painted yet.
        wait_for([&] { return window_grey(wid, png, true) > 0.05; }, 5000);
    }
    return wid;
}

} // namespace kelapptest

namespace kelapptest {
// The third cell must equal text exactly, and the second must equal name unless name is empty. For
// a part of a cell use console_holds.
long console_rows_with(const std::string& path, const std::string& text, const std::string& name) {
    long n = 0;
    for (const auto& r : console_rows(path))
        if (r.size() > 2 && r[2] == text && (name.empty() || r[1] == name)) ++n;
    return n;
}

bool console_holds(const std::string& path, const std::string& text) {
    for (const auto& r : console_rows(path))
        for (const std::string& cell : r)
            if (cell.find(text) != std::string::npos) return true;
    return false;
}

std::vector<std::string> printed_by(const std::string& path, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& r : console_rows(path))
        if (r.size() > 2 && r[1] == name) out.push_back(r[2]);
    return out;
}

// The copy goes beside the run's folder, not into it: /tmp/t/run/a.png is kept as /tmp/t/<name>,
// replacing an earlier one. A failure is returned, not thrown.
bool keep_picture(const std::string& png, const std::string& name) {
    std::error_code e;
    fs::copy_file(png, fs::path(png).parent_path() / ".." / name, fs::copy_options::overwrite_existing, e);
    return !e;
}

// Copies a second time into the folder KEL_TEST_SHOTS names, which has to exist already. Errors
// are ignored, so a picture that could not be kept does not fail a test.
void keep_shot(const std::string& png, const std::string& name) {
    keep_picture(png, name);
    std::error_code e;
    if (const char* dir = std::getenv("KEL_TEST_SHOTS"))
        fs::copy_file(png, fs::path(dir) / name, fs::copy_options::overwrite_existing, e);
}

namespace {
// The menus kel wrote to the file, in order: title and top-level rows (kind, enabled, label).
struct WrittenMenu {
    std::string title;
    std::vector<std::tuple<std::string, bool, std::string>> rows;
    // The rows of each submenu (depth 1), under the submenu's text.
    std::vector<std::pair<std::string, std::vector<std::tuple<std::string, bool, std::string>>>> subrows;
};
// Reads lines of the form menu, title and row, depth, kind, enabled, one cell not used here,
// label. The label is taken as empty when its cell is missing, as for a row that ends early. Rows
// deeper than 1 are left out.
std::vector<WrittenMenu> written_menus(const std::string& file) {
    std::vector<WrittenMenu> out;
    std::stringstream in(slurp(file));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
        if (f.size() >= 2 && f[0] == "menu") out.push_back({f[1], {}, {}});
        else if (f.size() >= 5 && f[0] == "row" && f[1] == "0" && !out.empty()) {
            out.back().rows.emplace_back(f[2], f[3] == "1", f.size() > 5 ? f[5] : "");
            // Opens an empty list for the rows of depth 1 that follow, which go to the latest
            // submenu. This relies on the rows being written directly after their submenu.
            if (f[2] == "submenu") out.back().subrows.push_back({f.size() > 5 ? f[5] : "", {}});
        } else if (f.size() >= 5 && f[0] == "row" && f[1] == "1" && !out.empty() && !out.back().subrows.empty())
            out.back().subrows.back().second.emplace_back(f[2], f[3] == "1", f.size() > 5 ? f[5] : "");
    }
    return out;
}
std::string open_menu_window() { return popup_menu(); }
} // namespace

// No process is named, so an open menu of any program on the display with that title is found.
// Tests using it need the display to themselves.
std::string popup_menu() { return output_of("xdotool search --onlyvisible --name '^menu$' 2>/dev/null | tail -n 1"); }

// Presses again when no menu shows within 3 seconds. ms only limits when a new press may start;
// the last one still gets its full wait.
bool open_popup(const std::function<void()>& press, int ms) {
    return wait_for([&] {
        press();
        return wait_for([] { return !popup_menu().empty(); }, 3000);
    }, ms);
}

std::string open_first_template(WindowedRun& kel, const std::string& wid, const std::string& png) {
    Geometry g = geometry(wid);
    // File in the window's menu bar, then New From Template (the fifth row: a click on it,
    // whichever of the rows above are enabled), its submenu and its first item by the
    // keyboard; the click is repeated when the menu did not come up.
    int file = bar_title_x(wid, 1);   // the bar's second title
    if (file <= 0) return "";
    std::string made;
    for (int attempt = 0; attempt < 3 && made.empty(); ++attempt) {
        xdisplay::run({"xdotool", "mousemove", std::to_string(file), std::to_string(g.y + 12), "sleep", "0.3", "click", "1",
                       "sleep", "0.8"});
        std::string menu = kel.find("menu");
        if (menu.empty()) continue;
        Geometry m = geometry(menu);
        // Rows are taken as 22 pixels high with the first centred at 13, so the fifth is at 13 + 4
        // * 22 = 101.
        xdisplay::run({"xdotool", "mousemove", std::to_string(m.x + 60), std::to_string(m.y + 13 + 4 * 22), "sleep", "0.3",
                       "click", "1", "sleep", "0.5"});
        // The submenu is a menu window of its own beside the first: its first row.
        std::string sub;
        // find returns the newest menu window, so an id other than the first menu's means that the
        // submenu is up.
        wait_for([&] { return !(sub = kel.find("menu")).empty() && sub != menu; }, 3000);
        if (!sub.empty() && sub != menu) {
            Geometry sm = geometry(sub);
            // The pointer is put on the first row so that the Return below chooses it.
            xdisplay::run({"xdotool", "mousemove", std::to_string(sm.x + 20), std::to_string(sm.y + 13), "sleep", "0.3"});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        xdisplay::run({"import", "-window", "root", png});
        xdisplay::run({"xdotool", "key", "Return"});
        made = kel.window("Untitled1", 4000);
        // One Escape for the submenu and one for its menu, so that the next attempt starts from a
        // closed bar.
        if (made.empty()) xdisplay::run({"xdotool", "key", "Escape", "Escape"});
    }
    return made;
}

// Counts whole lines, so a label that only begins alike does not match. The file keeps earlier
// choices, so callers compare the count from before with the one after.
long menu_choices(const std::string& menus_file, const std::string& label) {
    long n = 0;
    std::stringstream in(slurp(menus_file));
    for (std::string line; std::getline(in, line);)
        if (line == "chose\t" + label) ++n;
    return n;
}

namespace {
// The window's menu of that title opened as a person opens it: the bar's first title
// clicked, then Right along the bar, one menu at a time, to that title. Each menu is written
// as it is built, before its window shows: the next Right waits for the window, as a person
// waits to see the menu, and a Right nothing followed in three seconds is pressed again.
// Its rows as kel wrote them when it opened; false, with the menus closed, when it did not open.
bool open_menu(const std::string& wid, const std::string& title, const std::string& menus_file, WrittenMenu& out) {
    xdisplay::run({"xdotool", "windowraise", wid, "windowfocus", "--sync", wid});
    Geometry g = geometry(wid);
    // The file also holds the menus opened earlier; only a count above this one shows that the
    // click opened something.
    size_t before = written_menus(menus_file).size();
    std::vector<WrittenMenu> menus;
    std::string shown;
    if (!wait_for([&] {
            xdisplay::run({"xdotool", "mousemove", std::to_string(g.x + 16), std::to_string(g.y + 11), "sleep", "0.15",
                           "click", "1"});
            return wait_for([&] { return (menus = written_menus(menus_file)).size() > before && !(shown = open_menu_window()).empty(); },
                            3000);
        }, 9000))
        return false;
    bool there = false;
    // Around the bar twice at most: a Right pressed again after one only slow moves one too far.
    for (int i = 0; i < 24; ++i) {
        // The menu written last is the one showing. The list cannot be empty here, because the
        // wait above needed it to grow.
        if (menus.back().title == title) {
            there = true;
            break;
        }
        size_t seen = menus.size();
        std::string from = shown;
        auto moved = [&] {
            // Both signs are needed: a new entry in the file, and a menu window with another id
            // than the one before.
            return (menus = written_menus(menus_file)).size() > seen && !(shown = open_menu_window()).empty() && shown != from;
        };
        xdisplay::run({"xdotool", "key", "Right"});
        if (!wait_for(moved, 3000)) {
            // The menu has moved on though its window is not up yet, so another Right would skip a
            // title.
            if (menus.size() > seen) {
                if (!wait_for(moved, 5000)) break;   // written, its window late: only wait
            } else {
                xdisplay::run({"xdotool", "key", "Right"});
                if (!wait_for(moved, 5000)) break;
            }
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (!there) {
        xdisplay::run({"xdotool", "key", "--delay", "120", "Escape", "Escape"});
        wait_for([] { return open_menu_window().empty(); }, 2000);
        return false;
    }
    out = menus.back();
    return true;
}
} // namespace

// Opens the menu only to read it, then closes it. Disabled entries are kept with their flag, and
// other kinds of row are left out. An empty list can also mean that the menu did not open.
std::vector<std::pair<std::string, bool>> menu_items(const std::string& wid, const std::string& title,
                                                     const std::string& menus_file) {
    WrittenMenu m;
    if (!open_menu(wid, title, menus_file, m)) return {};
    xdisplay::run({"xdotool", "key", "--delay", "120", "Escape", "Escape"});
    wait_for([] { return open_menu_window().empty(); }, 2000);
    std::vector<std::pair<std::string, bool>> out;
    for (auto& [kind, enabled, text] : m.rows)
        if (kind == "item" || kind == "submenu") out.emplace_back(text, enabled);
    return out;
}

namespace {
using Rows = std::vector<std::tuple<std::string, bool, std::string>>;
// Where the keys stop at the row of that kind and text, counted among the enabled items and
// submenus from the first (Down once more than this reaches it); -1 when it is not there.
int key_stop(const Rows& rows, const std::string& text, const char* kind) {
    // For New, a separator, a disabled Save, a submenu Recent and Quit, the stops are New 0,
    // Recent 1 and Quit 2. Asking for Save gives -1, since the keys pass over it.
    int n = 0;
    for (auto& [k, enabled, t] : rows)
        if (enabled && (k == "item" || k == "submenu")) {
            if (t == text && k == kind) return n;
            ++n;
        }
    return -1;
}
// Escape until no menu shows (a submenu takes one of its own), three at most.
void close_menus() {
    // An Escape that closed only a submenu leaves its parent showing, so the wait runs out after
    // 700 ms and the next round closes that one.
    for (int i = 0; i < 3 && !open_menu_window().empty(); ++i) {
        xdisplay::run({"xdotool", "key", "Escape"});
        wait_for([] { return open_menu_window().empty(); }, 700);
    }
}
const Rows* rows_of(const WrittenMenu& m, const std::string& submenu) {
    // The pointer leads into m and is good only as long as m is.
    for (auto& [text, rows] : m.subrows)
        if (text == submenu) return &rows;
    return nullptr;
}
// Chooses with the keys (after any given first) the row the stop names: Down to it, Return.
// Kel writes the choice before it carries it out: once written, the menus are closed and
// what the test does next comes after the choice. A menu that took none of the keys in ten
// seconds is closed and chosen from again, as a person would.
template <class Keys>
bool choose_by_keys(const std::string& wid, const std::string& title, const std::string& label, const std::string& menus_file,
                    Keys&& first_keys) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Taken before the menu opens, so an earlier choice of the same label is not mistaken for
        // this one.
        long chosen = menu_choices(menus_file, label);
        WrittenMenu m;
        if (!open_menu(wid, title, menus_file, m)) continue;
        // first_keys may press keys of its own and returns how many Downs are still needed. A
        // negative number means the row is missing or disabled, which another attempt would not
        // change.
        int stop = first_keys(m);
        if (stop < 0) {
            close_menus();
            return false;
        }
        std::vector<std::string> keys = {"xdotool", "key", "--delay", "120"};
        for (int i = 0; i < stop; ++i) keys.push_back("Down");
        keys.push_back("Return");
        xdisplay::run(keys);
        if (wait_for([&] { return menu_choices(menus_file, label) > chosen; }, 10000)) return true;
        close_menus();
        // The choice may have been written while the menus were closing; without this look it
        // would be made a second time.
        if (menu_choices(menus_file, label) > chosen) return true;
    }
    return false;
}
} // namespace

bool choose_menu_item(const std::string& wid, const std::string& title, const std::string& label,
                      const std::string& menus_file) {
    return choose_by_keys(wid, title, label, menus_file, [&](const WrittenMenu& m) {
        int stop = key_stop(m.rows, label, "item");
        // Nothing is selected when a menu opens, so the first Down reaches stop 0 and stop 2 takes
        // three.
        return stop < 0 ? -1 : stop + 1;
    });
}

// The submenu itself is never opened: kel writes its rows along with those of the menu that holds
// it.
std::vector<std::pair<std::string, bool>> submenu_items(const std::string& wid, const std::string& title,
                                                        const std::string& submenu, const std::string& menus_file) {
    WrittenMenu m;
    if (!open_menu(wid, title, menus_file, m)) return {};
    close_menus();
    std::vector<std::pair<std::string, bool>> out;
    if (const Rows* rows = rows_of(m, submenu))
        for (auto& [kind, enabled, text] : *rows)
            if (kind == "item" || kind == "submenu") out.emplace_back(text, enabled);
    return out;
}

bool choose_submenu_item(const std::string& wid, const std::string& title, const std::string& submenu,
                         const std::string& label, const std::string& menus_file) {
    return choose_by_keys(wid, title, label, menus_file, [&](const WrittenMenu& m) {
        const Rows* rows = rows_of(m, submenu);
        int at = key_stop(m.rows, submenu, "submenu"), stop = rows ? key_stop(*rows, label, "item") : -1;
        // Both rows are checked before any key is pressed, so a missing label does not leave the
        // submenu open.
        if (at < 0 || stop < 0) return -1;
        // Down to the submenu; Right opens it on its first item.
        std::vector<std::string> keys = {"xdotool", "key", "--delay", "150"};
        for (int i = 0; i <= at; ++i) keys.push_back("Down");
        keys.push_back("Right");
        xdisplay::run(keys);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        // No 1 is added as in choose_menu_item, because Right already selected the first item.
        // With at = 1 and stop = 2 the keys are Down, Down, Right, then Down, Down, Return.
        return stop;
    });
}

// The centres of the buttons of an alert window, left to right, found in its screenshot:
// the lowest row that crosses three runs of a colour other than the alert's own.
std::vector<std::pair<int, int>> alert_buttons(const std::string& wid, const std::string& png) {
    std::vector<std::pair<int, int>> found;
    wait_for([&] {
        xdisplay::run({"import", "-window", wid, png});
        Geometry g = geometry(wid);
        // From the bottom edge upwards, every second row, as far as the middle. The first row that
        // fits ends the search.
        for (int y = g.h - 4; y > g.h / 2 && found.empty(); y -= 2) {
            std::string rows = output_of("convert '" + png + "' -crop " + std::to_string(g.w) + "x1+0+" + std::to_string(y) +
                                         " +repage -depth 8 txt:- 2>/dev/null");
            std::vector<int> grey;
            std::stringstream in(rows);
            std::string line;
            while (std::getline(in, line)) {
                int x = 0, yy = 0, r = 0, gg = 0, b = 0;
                if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d", &x, &yy, &r, &gg, &b) == 5) grey.push_back(r + gg + b);
            }
            if (grey.size() < 10) continue;
            // The second pixel is taken as the alert's own colour, since the first may belong to a
            // border. Colours are compared as the sum of their channels, 0 to 765.
            int bg = grey[1];
            if (bg < 30) return false;   // not painted yet
            std::vector<std::pair<int, int>> runs;
            int start = -1;
            // Goes one step past the last pixel, where other is false, so that a run reaching the
            // right edge is closed too.
            for (int x = 0; x <= (int)grey.size(); ++x) {
                bool other = x < (int)grey.size() && std::abs(grey[(size_t)x] - bg) > 30;
                if (other && start < 0) start = x;
                if (!other && start >= 0) {
                    // Runs of 25 pixels or fewer, such as letters and edges, are not taken for
                    // buttons.
                    if (x - start > 25) runs.emplace_back(start, x);
                    start = -1;
                }
            }
            // Exactly three are wanted, so an alert with another number of buttons gives an empty
            // list after 5 seconds. A run from 40 to 120 in a window at x 300 has its centre at
            // 380.
            if (runs.size() == 3)
                for (auto& r : runs) found.emplace_back(g.x + (r.first + r.second) / 2, g.y + y);
        }
        return !found.empty();
    }, 5000);
    return found;
}
// Reads the whole picture once, so that at can be asked for many pixels without a command for
// each. rgb stays empty when the size or the pixels cannot be read, and at then returns a default
// colour.
Picture::Picture(const std::string& png) {
    std::string size = output_of("identify -format '%w %h' '" + png + "' 2>/dev/null");
    if (std::sscanf(size.c_str(), "%d %d", &w, &h) != 2 || w <= 0 || h <= 0) return;
    rgb.resize((size_t)w * h * 3);
    FILE* p = popen(("convert '" + png + "' -depth 8 rgb:- 2>/dev/null").c_str(), "r");
    size_t n = p ? std::fread(rgb.data(), 1, rgb.size(), p) : 0;
    if (p) pclose(p);
    // A short read would leave the rest of the picture black, so all of it is dropped. w and h
    // keep their values.
    if (n != rgb.size()) rgb.clear();
}

Rgb Picture::at(int x, int y) const {
    if (rgb.empty() || x < 0 || y < 0 || x >= w || y >= h) return {};
    // Rows follow one another with three bytes a pixel: in a picture 10 wide, (2, 1) starts at (1
    // * 10 + 2) * 3 = 36.
    const unsigned char* c = &rgb[((size_t)y * w + x) * 3];
    return {c[0], c[1], c[2]};
}

} // namespace kelapptest
