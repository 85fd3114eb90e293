// Sequential remote calls over the local socket: each is a connect, a request frame,
// a pass of the main thread that runs it, and the reply frame. The object server
// answers on this program's main thread, woken by the pump as the application's is.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include "bench_util.h"
#include "kernel/kel.h"
#include "sched/kel_qelem.h"
#include "sched/kel_remote.h"
#include "sched/kel_systhread.h"
#include "sched/sched_seam.h"

namespace {

constexpr int kCalls = 1000;

std::mutex g_mu;
std::condition_variable g_cv;
bool g_posted = false;
void post_now() {
    {
        std::lock_guard<std::mutex> g(g_mu);
        g_posted = true;
    }
    g_cv.notify_all();
}
void post_after(long) { post_now(); }

long target_work(t_object*, t_symbol*, long, t_atom*, t_atom* rv) {
    atom_setlong(rv, 1);
    return 0;
}
t_class* g_class = nullptr;
void* target_new() { return object_alloc(g_class); }

} // namespace

int main() {
    char tmpl[] = "/tmp/kelbenchremoteXXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir) return 1;
    setenv("XDG_RUNTIME_DIR", dir, 1);
    systhread_init();
    sched_hooks_install();
    obex_init();
    static const t_kel_pump_seam seam = {nullptr, post_now, post_after};
    kel_pump_seam_set(&seam);
    kelremote_init();
    g_class = class_new("benchremotetarget", (method)target_new, nullptr, sizeof(t_object), nullptr, 0, 0);
    class_addmethod(g_class, (method)target_work, "work", A_GIMMEBACK, 0);
    class_register(gensym("nobox"), g_class);
    gensym("benchremote_target")->s_thing = object_new(gensym("nobox"), gensym("benchremotetarget"));

    t_object* server = kelserver_new();
    kelserver_start(server, nullptr, 0, nullptr);
    std::atomic<bool> done{false};
    std::atomic<int> ok{0};
    double seconds = 0;
    std::thread client([&] {
        while (!kelserver_islistening(server)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        t_object* p = remote_object_get("kfr64_801_LS", gensym("benchremote_target"), 0, nullptr);
        auto t0 = kelbench::clock::now();
        for (int i = 0; i < kCalls && p; ++i) {
            t_atom r;
            if (remote_object_method_typed(p, gensym("work"), 0, nullptr, &r, 0, nullptr) == 0) ok++;
        }
        seconds = kelbench::seconds_since(t0);
        if (p) object_free(p);
        done = true;
        post_now();
    });
    while (!done) {
        std::unique_lock<std::mutex> lk(g_mu);
        g_cv.wait_for(lk, std::chrono::milliseconds(5), [] { return g_posted; });
        g_posted = false;
        lk.unlock();
        kel_pump_invoke();
        sched_dequeue();
    }
    client.join();
    for (int i = 0; i < 200 && kelserver_contextsalive() > 0; ++i) {
        sched_dequeue();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    object_free(server);
    if (ok.load() != kCalls) {
        std::fprintf(stderr, "remote: %d of %d calls answered\n", ok.load(), kCalls);
        return 1;
    }
    kelbench::report("remote_calls_per_s", kCalls / seconds, "calls/s");
    std::string cmd = std::string("rm -rf '") + dir + "'";
    return std::system(cmd.c_str()) == 0 ? 0 : 1;
}
