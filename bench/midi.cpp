// MIDI input from a driver thread to an object's outlet: the latency of single notes
// queued by a driver thread until a [notein]'s outlet sends them (timer thread running),
// and how many packets a second the queue and dispatch carry.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "kernel/kel.h"
#include "media/midi/kel_midi.h"
#include "objects/kel_objects.h"
#include "sched/kel_sched.h"
#include "sched/kel_systhread.h"
#include "sched/sched_seam.h"

#pragma GCC diagnostic ignored "-Wcast-function-type"

namespace {

using kelbench::clock;

// A driver made in process: one input port, nothing sent.
struct t_benchdriver {
    t_mididriver d;
};
t_class* s_driver = nullptr;
t_midiportinfo* s_port = nullptr;
void bd_info(t_benchdriver* x) {
    x->d.d_name = gensym("bench");
    x->d.d_accept = 1;
}
void bd_setup(t_benchdriver* x, t_object*) {
    s_port = sysmidi_createport(sysmidi_uniqueid(), nullptr, gensym("bench in"), &x->d.d_ob, 1, SYSMIDI_PORT_ENABLED);
}

// Records when each pitch reached the object's outlet.
struct t_probe {
    t_object ob;
};
t_class* s_probe = nullptr;
std::atomic<long> s_arrived{0};
std::atomic<int64_t> s_last_ns{0};
void probe_int(t_probe*, t_atom_long) {
    s_last_ns.store(std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now().time_since_epoch()).count(),
                    std::memory_order_release);
    s_arrived.fetch_add(1, std::memory_order_acq_rel);
}

int64_t now_ns() { return std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now().time_since_epoch()).count(); }

} // namespace

int main() {
    systhread_init();
    sched_hooks_install();
    obex_init();
    obj2_init();
    internals_initclass();
    sysmidi_init();   // no driver folder here: the driver is added below
    s_driver = class_new("benchdriver", nullptr, nullptr, sizeof(t_benchdriver), nullptr, 0);
    class_addmethod(s_driver, (method)bd_info, "mididriverinfo", A_CANT, 0);
    class_addmethod(s_driver, (method)bd_setup, "setup", A_CANT, 0);
    class_register(gensym("nobox"), s_driver);
    auto* d = static_cast<t_benchdriver*>(object_alloc(s_driver));
    bd_info(d);
    object_method(sysmidi_getinstance(), gensym("adddriver"), gensym("bench"), d);
    if (!s_port) return 1;
    s_probe = class_new("benchprobe", nullptr, nullptr, sizeof(t_probe), nullptr, 0);
    class_addmethod(s_probe, (method)probe_int, "int", A_LONG, 0);
    class_register(gensym("nobox"), s_probe);
    auto* notein = static_cast<t_object*>(newinstance(gensym("notein"), 0, nullptr));
    auto* probe = static_cast<t_object*>(object_alloc(s_probe));
    outlet_add(outlet_nth(notein, 0), probe);
    sched_setoverdrive(1);
    systimer_start();

    // Latency: one note at a time from a driver thread.
    std::vector<double> us;
    std::thread driver([&] {
        for (int i = 0; i < 3000; ++i) {
            unsigned char note[3] = {0x90, (unsigned char)(i & 0x7F), 100};
            long before = s_arrived.load();
            int64_t t0 = now_ns();
            sysmidi_enqbigpacket(s_port, note, 3, 1, 0);
            while (s_arrived.load(std::memory_order_acquire) == before && now_ns() - t0 < 100000000) {
            }
            if (s_arrived.load() != before) us.push_back((double)(s_last_ns.load() - t0) / 1000.0);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    driver.join();
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        kelbench::report("midi_in_to_object_us_p50", us[us.size() / 2], "us");
        kelbench::report("midi_in_to_object_us_p99", us[us.size() * 99 / 100], "us");
    }

    // Throughput: packets queued as fast as a driver thread can.
    constexpr long kPackets = 200000;
    long start = s_arrived.load();
    auto t0 = kelbench::clock::now();
    std::thread flood([&] {
        for (long i = 0; i < kPackets; ++i) {
            unsigned char note[3] = {0x90, (unsigned char)(i & 0x7F), 100};
            sysmidi_enqbigpacket(s_port, note, 3, 1, 0);
        }
    });
    flood.join();
    while (s_arrived.load() - start < kPackets && kelbench::seconds_since(t0) < 30) std::this_thread::yield();
    double secs = kelbench::seconds_since(t0);
    kelbench::report("midi_packets_per_s", (double)(s_arrived.load() - start) / secs, "packets/s");
    systimer_stop();
    return 0;
}
