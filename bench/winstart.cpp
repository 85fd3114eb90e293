// Windowed start: `kel FILE` started on a virtual display of its own (a fresh Xvfb each
// run, no window manager), timed from the fork until the X server maps the patcher's
// window (a top-level window whose name holds the file's name; the console maps first).
// window_start_ms is the median of five runs.
#include "bench_xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char* kPatcher = R"({ "patcher" : { "fileversion" : 1, "rect" : [ 100.0, 80.0, 500.0, 360.0 ],
"boxes" : [
{ "box" : { "kelclass" : "newobj", "text" : "+ 1", "id" : "obj-1", "numinlets" : 2, "numoutlets" : 1, "patching_rect" : [ 40.0, 40.0, 60.0, 22.0 ] } },
{ "box" : { "kelclass" : "newobj", "text" : "print", "id" : "obj-2", "numinlets" : 1, "numoutlets" : 0, "patching_rect" : [ 40.0, 100.0, 60.0, 22.0 ] } }
],
"lines" : [
{ "patchline" : { "source" : [ "obj-1", 0 ], "destination" : [ "obj-2", 0 ] } }
] } }
)";

// The toolkit writes the window's name as UTF-8, which XFetchName does not answer.
bool named(Display* d, Window w, const char* part) {
    XTextProperty tp{};
    if (!XGetWMName(d, w, &tp) || !tp.value) return false;
    std::string name((const char*)tp.value, tp.nitems);
    XFree(tp.value);
    return name.find(part) != std::string::npos;
}

// Milliseconds from the start of kel to the map of its patcher window; -1 when it never
// came within 20 s or kel ended first.
double one_run(const std::string& kel) {
    pid_t xvfb = -1;
    int display = kelbench::start_xvfb(xvfb);
    if (display < 0) {
        kelbench::stop(xvfb);
        return -1;
    }
    std::string name = ":" + std::to_string(display);
    Display* d = XOpenDisplay(name.c_str());
    if (!d) {
        kelbench::stop(xvfb);
        return -1;
    }
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
    char tmpl[] = "/tmp/kelbench-winstart-XXXXXX";
    if (!mkdtemp(tmpl)) {
        XCloseDisplay(d);
        kelbench::stop(xvfb);
        return -1;
    }
    std::string home = tmpl;
    std::string file = home + "/winstartpatcher.kelpat";
    std::ofstream(file) << kPatcher;
    mkdir((home + "/run").c_str(), 0700);
    std::vector<std::string> env = {"DISPLAY=" + name, "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                    "XDG_DATA_HOME=" + home + "/data", "XDG_CACHE_HOME=" + home + "/cache",
                                    "XDG_RUNTIME_DIR=" + home + "/run"};
    auto t0 = kelbench::clock::now();
    pid_t pid = kelbench::spawn({kel, file}, env);
    double ms = -1;
    std::vector<Window> mapped;   // mapped before they had the name: their name changes are watched
    while (ms < 0 && kelbench::seconds_since(t0) < 20) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            break;
        }
        if (!XPending(d)) {
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, 50);
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        Window w = 0;
        if (e.type == MapNotify) {
            w = e.xmap.window;
            XSelectInput(d, w, PropertyChangeMask);
            mapped.push_back(w);
        } else if (e.type == PropertyNotify) {
            w = e.xproperty.window;
        }
        if (w && named(d, w, "winstartpatcher")) ms = kelbench::seconds_since(t0) * 1000;
    }
    kelbench::stop(pid);
    XCloseDisplay(d);
    kelbench::stop(xvfb);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return ms;
}

} // namespace

int main() {
    std::string kel = kelbench::dir_of_self() + "/../kel";
    if (access(kel.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "winstart benchmark: no %s\n", kel.c_str());
        return 1;
    }
    if (!kelbench::on_path("Xvfb")) {
        std::fprintf(stderr, "winstart benchmark: needs Xvfb; skipped\n");
        return 0;
    }
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        double ms = one_run(kel);
        if (ms < 0) {
            std::fprintf(stderr, "winstart benchmark: kel did not map its patcher window\n");
            return 1;
        }
        runs.push_back(ms);
    }
    kelbench::report("window_start_ms", kelbench::median(runs), "ms");
    return 0;
}
