// Idle cost of a windowed Kel: build/kel on a virtual display of the benchmark's own
// (Xvfb), one patcher open, nothing running. After the window shows and start-up's
// delayed work is over, ten seconds are measured: idle_cpu_percent is the process's CPU
// time (user and system, every thread: /proc/PID/stat) over that time, and
// idle_wakeups_per_s the context switches of all its threads (/proc/PID/task/*/status)
// per second. Runs three times and reports the medians.
#include "bench_xvfb.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using kelbench::dir_of_self;
using kelbench::on_path;
using kelbench::spawn;
using kelbench::start_xvfb;
using kelbench::stop;

// The settling pause is waited out before the first sample, so it never counts towards the ten
// measured seconds.
constexpr double kMeasureS = 10, kSettleS = 3;

// User and system CPU time of the whole process, in seconds.
double cpu_seconds(pid_t pid) {
    // A process that is gone leaves the stream unopened and the string empty; the search for a
    // parenthesis then finds nothing and the result is -1.
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The second field is the command name in parentheses, which may itself hold spaces or
    // parentheses, so splitting starts after the last one.
    size_t close_paren = s.rfind(')');
    if (close_paren == std::string::npos) return -1;
    // Skipping the parenthesis and the space after it makes the first word read field 3, the
    // process state; the loop's i is therefore the field number as proc(5) counts it, with utime
    // at 14 and stime at 15.
    std::istringstream in(s.substr(close_paren + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::atof(field.c_str());
        if (i == 15) stime = std::atof(field.c_str());
    }
    // Both fields are in clock ticks: at 100 ticks a second, 20 user and 5 system ticks give 0.25
    // s.
    return (utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

// Context switches, voluntary and not, summed over the process's threads.
long switches(pid_t pid) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(tasks.c_str());
    if (!d) return -1;
    long total = 0;
    while (dirent* e = readdir(d)) {
        // Skips "." and ".."; the other entries are thread ids.
        if (e->d_name[0] == '.') continue;
        std::ifstream f(tasks + "/" + e->d_name + "/status");
        std::string line;
        // A thread that ended after it was listed has no status to open, so it adds nothing. The
        // match is anchored at the line's start, which keeps "voluntary" from also matching inside
        // "nonvoluntary".
        while (std::getline(f, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::atol(line.substr(line.find(':') + 1).c_str());
    }
    closedir(d);
    return total;
}

bool window_shown(int display, const std::string& name) {
    // The name goes into a shell command between single quotes, so it must not contain one itself.
    std::string cmd = "DISPLAY=:" + std::to_string(display) + " xdotool search --onlyvisible --name '" + name +
                      "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    char line[64];
    // xdotool prints an id for each matching window, so one line read is enough; its content and
    // the exit status are not used.
    bool found = fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    return found;
}

const char* kPatcher = R"({ "patcher" : { "fileversion" : 1, "rect" : [ 100.0, 80.0, 500.0, 360.0 ],
"boxes" : [
{ "box" : { "kelclass" : "newobj", "text" : "+ 1", "id" : "obj-1", "numinlets" : 2, "numoutlets" : 1, "patching_rect" : [ 40.0, 40.0, 60.0, 22.0 ] } },
{ "box" : { "kelclass" : "newobj", "text" : "* 3", "id" : "obj-2", "numinlets" : 2, "numoutlets" : 1, "patching_rect" : [ 40.0, 100.0, 60.0, 22.0 ] } },
{ "box" : { "kelclass" : "newobj", "text" : "print", "id" : "obj-3", "numinlets" : 1, "numoutlets" : 0, "patching_rect" : [ 40.0, 160.0, 60.0, 22.0 ] } }
],
"lines" : [
{ "patchline" : { "source" : [ "obj-1", 0 ], "destination" : [ "obj-2", 0 ] } },
{ "patchline" : { "source" : [ "obj-2", 0 ], "destination" : [ "obj-3", 0 ] } }
] } }
)";

// One measured run; false when Kel could not be started or its window never showed.
bool measure(const std::string& kel, int display, double& cpu_percent, double& wakeups) {
    // mkdtemp writes the chosen name into this array, so it must be writable, and dir points into
    // it.
    char tmpl[] = "/tmp/kelbench-idle-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir) return false;
    std::string home = dir;
    // The window is later searched for by "idlepatcher", so this file name and that search must
    // change together.
    std::string file = home + "/idlepatcher.kelpat";
    // The temporary stream closes at the end of the statement, so the patcher is fully written
    // before Kel is started on it.
    std::ofstream(file) << kPatcher;
    mkdir((home + "/run").c_str(), 0700);
    // A fresh home and XDG folders keep the user's own settings and caches out of the figures, and
    // each run starts from the same state.
    std::vector<std::string> env = {"DISPLAY=:" + std::to_string(display), "HOME=" + home,
                                    "XDG_CONFIG_HOME=" + home + "/config", "XDG_DATA_HOME=" + home + "/data",
                                    "XDG_CACHE_HOME=" + home + "/cache", "XDG_RUNTIME_DIR=" + home + "/run"};
    pid_t pid = spawn({kel, file}, env);
    bool ok = false;
    auto deadline = kelbench::clock::now() + std::chrono::seconds(20);
    while (kelbench::clock::now() < deadline) {
        // Kel ended before showing a window: this call has already reaped it, so its pid is given
        // up and the wait stops early.
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            break;
        }
        if (window_shown(display, "idlepatcher")) {
            ok = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (ok) {
        std::this_thread::sleep_for(std::chrono::duration<double>(kSettleS));
        auto t0 = kelbench::clock::now();
        double c0 = cpu_seconds(pid);
        long s0 = switches(pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(kMeasureS));
        double c1 = cpu_seconds(pid);
        long s1 = switches(pid);
        // The real elapsed time is the divisor, since the sleep may overrun and reading /proc
        // takes time too.
        double wall = kelbench::seconds_since(t0);
        // Either reader returns -1 on failure, which would otherwise pass as a plausible
        // difference.
        ok = c0 >= 0 && c1 >= 0 && s0 >= 0 && s1 >= 0;
        // 100 means one core fully busy, so several threads can exceed it; 0.05 s of CPU over 10 s
        // gives 0.5.
        cpu_percent = 100.0 * (c1 - c0) / wall;
        wakeups = (double)(s1 - s0) / wall;
    }
    // Kel is stopped before its home is deleted, so that it isn't still writing there; the
    // error_code overload keeps a failed deletion from throwing.
    stop(pid);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return ok;
}

// Takes a copy because it sorts. The list must not be empty; for three runs it returns index 1,
// the middle one.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    std::string kel = dir_of_self() + "/../kel";
    if (access(kel.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "idle benchmark: no %s\n", kel.c_str());
        return 1;
    }
    if (!on_path("Xvfb") || !on_path("xdotool")) {
        std::fprintf(stderr, "idle benchmark: needs Xvfb and xdotool; skipped\n");
        // Missing tools count as a skip, not a failure, hence the zero exit status.
        return 0;
    }
    pid_t xvfb = -1;
    int display = start_xvfb(xvfb);
    if (display < 0) {
        stop(xvfb);
        std::fprintf(stderr, "idle benchmark: the virtual display did not start\n");
        return 1;
    }
    std::vector<double> cpu, wake;
    for (int run = 0; run < 3; ++run) {
        double c = 0, w = 0;
        // One failed run ends the benchmark without figures, as a median of fewer runs would not
        // compare; the display is stopped first.
        if (!measure(kel, display, c, w)) {
            stop(xvfb);
            std::fprintf(stderr, "idle benchmark: kel did not show its window\n");
            return 1;
        }
        cpu.push_back(c);
        wake.push_back(w);
    }
    stop(xvfb);
    kelbench::report("idle_cpu_percent", median(cpu), "%");
    kelbench::report("idle_wakeups_per_s", median(wake), "wakeups/s");
    return 0;
}
