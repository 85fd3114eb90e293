// Sequential remote calls over the local socket: each is a connect, a request frame,
// a pass of the main thread that runs it, and the reply frame. Measured twice:
//   remote_calls_per_s          the object server in this program, its main thread a
//                               loop that sleeps until a request's post wakes it;
//   remote_calls_per_s_kel      a running `kel --headless` (private XDG folders) whose
//                               server a patcher starts, called from here.
// Each figure is the median of several rounds of calls.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench_util.h"
#include "kernel/kel.h"
#include "sched/kel_qelem.h"
#include "sched/kel_remote.h"
#include "sched/kel_systhread.h"
#include "sched/sched_seam.h"

namespace {

constexpr int kCalls = 1000;
constexpr int kRounds = 5;

// The bench's main loop: posts wake it, nothing else does.
std::mutex g_mu;
std::condition_variable g_cv;
bool g_posted = false;
std::deque<std::function<void()>> g_calls;
void post_now() {
    {
        std::lock_guard<std::mutex> g(g_mu);
        g_posted = true;
    }
    g_cv.notify_all();
}
void post_after(long) { post_now(); }
void post_call(void (*fn)(void*), void* arg) {
    {
        std::lock_guard<std::mutex> g(g_mu);
        g_calls.emplace_back([fn, arg] { fn(arg); });
    }
    g_cv.notify_all();
}

long target_work(t_object*, t_symbol*, long, t_atom*, t_atom* rv) {
    atom_setlong(rv, 1);
    return 0;
}
t_class* g_class = nullptr;
void* target_new() { return object_alloc(g_class); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Rounds of kCalls calls of SELECTOR on NAME at URL; calls per second of each round,
// or an empty list when a call went unanswered.
std::vector<double> call_rounds(const char* url, const char* name, const char* selector) {
    std::vector<double> rates;
    t_object* p = remote_object_get(url, gensym(name), 0, nullptr);
    if (!p) return rates;
    t_atom r;
    for (int i = 0; i < 50; ++i) remote_object_method_typed(p, gensym(selector), 0, nullptr, &r, 0, nullptr);
    for (int round = 0; round < kRounds; ++round) {
        int ok = 0;
        auto t0 = kelbench::clock::now();
        for (int i = 0; i < kCalls; ++i)
            if (remote_object_method_typed(p, gensym(selector), 0, nullptr, &r, 0, nullptr) == 0) ok++;
        double s = kelbench::seconds_since(t0);
        if (ok != kCalls) {
            std::fprintf(stderr, "remote: %d of %d calls answered\n", ok, kCalls);
            rates.clear();
            break;
        }
        rates.push_back(kCalls / s);
    }
    object_free(p);
    return rates;
}

bool measure_own_loop() {
    static const t_kel_pump_seam seam = {nullptr, post_now, post_after, post_call};
    kel_pump_seam_set(&seam);
    g_class = class_new("benchremotetarget", (method)target_new, nullptr, sizeof(t_object), nullptr, 0, 0);
    class_addmethod(g_class, (method)target_work, "work", A_GIMMEBACK, 0);
    class_register(gensym("nobox"), g_class);
    gensym("benchremote_target")->s_thing = object_new(gensym("nobox"), gensym("benchremotetarget"));

    t_object* server = kelserver_new();
    kelserver_start(server, nullptr, 0, nullptr);
    std::atomic<bool> done{false};
    std::vector<double> rates;
    std::thread client([&] {
        while (!kelserver_islistening(server)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        rates = call_rounds("kfr64_801_LS", "benchremote_target", "work");
        done = true;
        post_now();
    });
    while (!done) {
        std::unique_lock<std::mutex> lk(g_mu);
        g_cv.wait(lk, [] { return g_posted || !g_calls.empty(); });
        g_posted = false;
        std::deque<std::function<void()>> calls;
        calls.swap(g_calls);
        lk.unlock();
        for (auto& c : calls) c();
        kel_pump_invoke();
    }
    client.join();
    for (int i = 0; i < 200 && kelserver_contextsalive() > 0; ++i) {
        sched_dequeue();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    object_free(server);
    kel_pump_seam_set(nullptr);
    if (rates.empty()) return false;
    kelbench::report("remote_calls_per_s", median(rates), "calls/s");
    return true;
}

// The kel beside this program's folder, or empty.
std::string kel_path() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    self[n] = 0;
    std::string exe(self);
    std::string kel = exe.substr(0, exe.rfind('/')) + "/../kel";
    return access(kel.c_str(), X_OK) == 0 ? kel : std::string();
}

// A patcher whose load starts the object server, through the test bundle's box that
// sends its arguments to the global object (no standard box sends one a message yet).
const char* kServerPatcher = R"({ "patcher" : { "fileversion" : 1, "classnamespace" : "box",
  "rect" : [ 100.0, 80.0, 400.0, 300.0 ],
  "boxes" : [
    { "box" : { "kelclass" : "newobj", "text" : "kelapptest ask startkelserver", "id" : "obj-1",
                "numinlets" : 1, "numoutlets" : 0, "patching_rect" : [ 30.0, 20.0, 200.0, 22.0 ] } } ],
  "lines" : [ ] } }
)";

bool measure_kel(const std::string& dir) {
    std::string kel = kel_path();
    if (kel.empty()) {
        std::fprintf(stderr, "remote benchmark: no kel beside this program; its figure skipped\n");
        return true;
    }
    std::string runtime = dir + "/runtime", file = dir + "/server.kelpat";
    mkdir(runtime.c_str(), 0700);
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return false;
    std::fputs(kServerPatcher, f);
    std::fclose(f);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        std::string d = dir + "/" + v;
        mkdir(d.c_str(), 0700);
        setenv(v, d.c_str(), 1);
    }
    pid_t pid = fork();
    if (pid == 0) {
        kelbench::silence_output();
        unsetenv("DISPLAY");
        execl(kel.c_str(), kel.c_str(), "--headless", file.c_str(), (char*)nullptr);
        _exit(127);
    }
    if (pid < 0) return false;
    std::vector<double> rates;
    bool answered = false;
    std::thread client([&] {
        // The server listens once the patcher has loaded.
        auto end = kelbench::clock::now() + std::chrono::seconds(20);
        while (kelbench::clock::now() < end) {
            if (t_object* p = remote_object_get("kfr64_801_LS", gensym("kel"), 0, nullptr)) {
                object_free(p);
                answered = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (answered) rates = call_rounds("kfr64_801_LS", "kel", "v2");
        if (t_object* p = remote_object_get("kfr64_801_LS", gensym("kel"), 0, nullptr)) {
            t_atom r;
            remote_object_method_typed(p, gensym("quit"), 0, nullptr, &r, 0, nullptr);
            object_free(p);
        }
    });
    client.join();
    int status = 0;
    bool exited = false;
    for (int i = 0; i < 1000 && !exited; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) exited = true;
        else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        std::fprintf(stderr, "remote benchmark: kel did not quit when asked\n");
    }
    if (rates.empty()) {
        std::fprintf(stderr, "remote benchmark: kel --headless %s\n", answered ? "left calls unanswered" : "never answered");
        return false;
    }
    kelbench::report("remote_calls_per_s_kel", median(rates), "calls/s");
    return exited;
}

} // namespace

int main() {
    char tmpl[] = "/tmp/kelbenchremoteXXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir) return 1;
    setenv("XDG_RUNTIME_DIR", dir, 1);
    systhread_init();
    sched_hooks_install();
    obex_init();
    kelremote_init();
    bool ok = measure_own_loop() && measure_kel(dir);
    std::string cmd = std::string("rm -rf '") + dir + "'";
    return std::system(cmd.c_str()) == 0 && ok ? 0 : 1;
}
