// Drivers of the signal layer: the device types the toolkit registers (JACK, ALSA), the
// NonRealtime driver (no sound, a thread that keeps the block rate) and offline runs.
#include "media/dsp/dsp_impl.h"

#include "kernel/kel.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace keldsp {

namespace {

std::vector<const Driver*>& drivers() {
    static std::vector<const Driver*> d;
    return d;
}

// ---- NonRealtime ----
std::thread g_thread;
std::atomic<bool> g_run{false};

bool nrt_open(double*, long*) { return true; }
void nrt_start() {
    g_run.store(true);
    const long io = engine().iovs.load();
    const double sr = engine().sr.load(), vs = double(io > 0 ? io : engine().vs.load());
    g_thread = std::thread([sr, vs] {
        using clock = std::chrono::steady_clock;
        const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(vs / sr));
        auto next = clock::now();
        while (g_run.load(std::memory_order_acquire)) {
            dsp_perform_io(nullptr, 0, nullptr, 0, long(vs));
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
}
void nrt_stop() {
    g_run.store(false);
    if (g_thread.joinable()) g_thread.join();
}
const Driver g_nonrealtime{"NonRealtime", nrt_open, nrt_start, nrt_stop, true, nullptr, nullptr, nullptr};
// A process that ends with audio on ends the thread first.
struct ThreadEnd {
    ~ThreadEnd() { nrt_stop(); }
} g_thread_end;

// ---- offline: blocks only when kelaudio_offline_run asks ----
bool off_open(double*, long*) { return true; }
void off_nothing() {}
const Driver g_offline{"offline", off_open, off_nothing, off_nothing, false, nullptr, nullptr, nullptr};

} // namespace

void register_driver(const Driver* d) {
    for (const Driver*& have : drivers())
        if (std::strcmp(have->name, d->name) == 0) {
            have = d;
            return;
        }
    drivers().push_back(d);
}

const Driver* find_driver(t_symbol* name) {
    if (!name) return nullptr;
    if (std::strcmp(name->s_name, g_nonrealtime.name) == 0) return &g_nonrealtime;
    if (std::strcmp(name->s_name, g_offline.name) == 0) return &g_offline;
    for (const Driver* d : drivers())
        if (std::strcmp(d->name, name->s_name) == 0) return d;
    return nullptr;
}

// JACK when a server answers, else ALSA when a device opens, else NonRealtime.
std::vector<const Driver*> all_drivers(void) {
    std::vector<const Driver*> v = drivers();
    v.push_back(&g_nonrealtime);
    v.push_back(&g_offline);
    return v;
}

const Driver* default_driver(std::string* why) {
    auto opens = [](const char* name) {
        const Driver* d = find_driver(gensym(name));
        double sr = engine().sr.load();
        long vs = engine().vs.load();
        return d && d->open(&sr, &vs) ? d : nullptr;
    };
    if (why) why->clear();
    if (const Driver* d = opens("JACK")) return d;
    if (const Driver* d = opens("ALSA")) {
        if (why) *why = "no JACK server is running; playing through ALSA";
        return d;
    }
    if (why) *why = "no JACK server is running and no sound card opens; running without sound (NonRealtime)";
    return &g_nonrealtime;
}

} // namespace keldsp
