// The parameter map on the MIDI path: a controller message handed over by the MIDI input
// until its mapped dial holds the scaled value (p50 and p99, on the thread that takes
// MIDI input), and the event path's lookup of a source among 1,000 mappings.
#include "bench_dial.h"
#include "app/kel_patcherclasses.h"
#include "bench_util.h"

#include "kernel/kel_obex.h"
#include "params/kel_param_map.h"
#include "params/param_hub_impl.h"
#include "patcher/kel_fileload.h"

#include <string>
#include <thread>
#include <vector>

namespace {

kelbench::clock::time_point g_heard;
long g_count = 0;
void heard(double) {
    g_heard = kelbench::clock::now();
    g_count++;
}

std::string document(int n) {
    std::string s = "{\"patcher\":{\"fileversion\":1,\"rect\":[0,0,400,300],\"boxes\":[";
    for (int i = 0; i < n; i++)
        s += (i ? "," : "") + std::string("{\"box\":{\"kelclass\":\"benchdial\",\"id\":\"obj-") + std::to_string(i + 1) +
             "\",\"patching_rect\":[10,10,40,40],\"parameter_enable\":1,\"saved_attribute_attributes\":{\"valueof\":{"
             "\"parameter_longname\":\"p" + std::to_string(i) + "\",\"parameter_mmax\":127.0,\"parameter_speedlim\":0.0}}}}";
    return s + "],\"lines\":[]}}";
}

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, (size_t)(q * (double)v.size()))];
}

} // namespace

int main() {
    mess_init();
    obex_init();
    global_eventnotifier_init();
    kel_patcherclasses_init();
    parameter_init();
    parameter_map_init();
    kelbench::dial_initclass();
    const int n = 1000;
    std::string doc = document(n);
    t_scheduler* s = scheduler_new();
    scheduler_is_run_by_pluginterface(s);
    scheduler_settime(s, 1000);
    g_loader_inlowload++;
    t_jpatcher* p = jpatcher_load_text(doc.data(), doc.size(), "bench");
    g_loader_inlowload--;
    if (!p) return 1;
    object_obex_storeflags(p, gensym("#S"), s, OBJ_FLAG_REF);
    jpatcher_loadbang(p);
    t_object* hub = parameter_get_hub_for_patcher((t_object*)p, 0);
    param_hub_gather(hub, 0);
    param_hub_swap_data(hub);
    // Controller c on channel c / 128 drives parameter c: 1,000 sources, one record each.
    parameter_map_frompatcher((t_object*)p, 1);
    for (int i = 0; i < n; i++) {
        std::string json = "{\"srctype\":\"midi\",\"srcname\":\"" + std::to_string(i % 128) + ".ctrl." + std::to_string(i / 128) +
                           ".chan.midi\",\"dstname\":\"p" + std::to_string(i) + "\",\"min\":0.0,\"max\":127.0}";
        t_dictionary* d = dictionary_fromjson(json.c_str());
        parameter_map_docreate_direct((t_object*)p, d);
        object_free(d);
    }
    kelbench::g_dial_heard = heard;
    std::vector<double> us;
    std::thread input([&] {
        double now = 1000;
        for (int i = 0; i < 20000; i++) {
            now += 1;
            scheduler_settime(s, now);   // each message at its own time, as a controller sends them
            int c = (i * 7) % n;
            t_midi_eventnotification e{3, (unsigned char)(c % 128), (unsigned char)(i % 128), c / 128, nullptr, 0};
            long before = g_count;
            auto t0 = kelbench::clock::now();
            parameter_map_source_midi_newevent(&e);
            if (g_count == before) {
                std::fprintf(stderr, "mapping: message %d did not reach its dial\n", i);
                std::exit(1);
            }
            if (i >= 1000) us.push_back(std::chrono::duration<double, std::micro>(g_heard - t0).count());
        }
    });
    input.join();
    kelbench::g_dial_heard = nullptr;
    kelbench::report("midi_cc_to_parameter_us_p50", percentile(us, 0.5), "us");
    kelbench::report("midi_cc_to_parameter_us_p99", percentile(us, 0.99), "us");
    {
        // An event no mapping uses: the registry, the map's cache and index, and nothing else.
        const int calls = 2000000;
        t_atom raw;
        atom_setlong(&raw, 0);
        t_symbol* names[2] = {gensym("5.ctrl.9.chan.midi"), gensym("6.ctrl.9.chan.midi")};
        auto t0 = kelbench::clock::now();
        for (int i = 0; i < calls; i++)
            parameter_map_global_sourceevent_flags(gensym("midi"), names[i & 1], nullptr, &raw, 0.5, -1);
        kelbench::report("map_event_lookup_ns", kelbench::seconds_since(t0) * 1e9 / calls, "ns");
    }
    object_free(p);
    scheduler_free(s);
    return 0;
}
