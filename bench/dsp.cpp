// The signal layer offline: phasor~ per sample (control, signal and locked routines)
// beside a bare ramp loop, the cost of one chain entry, and one block of 1,000
// phasor~ -> snapshot~ pairs. The bundles are loaded as the application loads them.
#include <cstdio>
#include "app/kel_patcherclasses.h"
#include <string>

#include "bench_util.h"
#include "kernel/kel.h"
#include "kernel/kel_loader.h"
#include "media/dsp/kel_dsp.h"
#include "patcher/jpatcher.h"

namespace {

using kelbench::clock;

// An entry that does nothing: what the chain itself costs per object and vector.
t_class* s_empty;
void empty_perform(t_object*, t_dspchain*, double**, long, double**, long, long, long, void*) {}
void empty_dsp64(t_dspobject* x, t_dspchain* c, short*, double, long, long) { dsp_add64(c, &x->d_ob, empty_perform, 0, nullptr); }
void* empty_new(t_symbol*, long, t_atom*) {
    auto* x = static_cast<t_dspobject*>(object_alloc(s_empty));
    if (x) z_dsp_setup(&x->d_ob, 0);
    return x;
}
void empty_free(t_dspobject* x) { z_dsp_free(&x->d_ob); }

std::string box(long id, const std::string& text) {
    return "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"" + text + "\",\"id\":\"obj-" + std::to_string(id) +
           "\",\"patching_rect\":[10,10,80,22]}}";
}
std::string line(long a, long b) {
    return "{\"patchline\":{\"source\":[\"obj-" + std::to_string(a) + "\",0],\"destination\":[\"obj-" + std::to_string(b) +
           "\",0]}}";
}

// n boxes of text; with a source, every box takes the first box's signal.
t_jpatcher* patcher(long n, const std::string& text, const std::string& source = "", const std::string& after = "") {
    std::string boxes, lines;
    long id = 0;
    if (!source.empty()) boxes = box(++id, source);
    for (long i = 0; i < n; ++i) {
        boxes += std::string(boxes.empty() ? "" : ",") + box(++id, text);
        if (!source.empty()) lines += std::string(lines.empty() ? "" : ",") + line(1, id);
        if (!after.empty()) {
            boxes += "," + box(++id, after);
            lines += std::string(lines.empty() ? "" : ",") + line(id - 1, id);
        }
    }
    std::string doc = "{\"patcher\":{\"boxes\":[" + boxes + "],\"lines\":[" + lines + "]}}";
    return jpatcher_load_text(doc.data(), doc.size(), "bench");
}

// ns per run of frames, over about 100 ms.
double run_ns(long frames) {
    long count = 0;
    auto t0 = clock::now();
    double s = 0;
    do {
        kelaudio_offline_run(frames, nullptr, 0);
        ++count;
        s = kelbench::seconds_since(t0);
    } while (s < 0.1);
    return s * 1e9 / double(count);
}

double chain_ns(t_jpatcher* p, long vs, long frames) {
    dsp_setformat(44100, vs);
    dsp_start(p);
    double ns = run_ns(frames);
    dsp_stop();
    return ns;
}

double bare_ns_per_sample(long vs) {
    static double out[512];
    double p = 0, step = 1.0 / 44100;
    long count = 0;
    auto t0 = clock::now();
    double s = 0;
    do {
        for (long r = 0; r < 4096 / vs; ++r) {
            for (long i = 0; i < vs; ++i) {
                if (p < 0) p += 1;
                if (p > 1) p -= 1;
                out[i] = p;
                p += step;
            }
            kelbench::keep(out);
        }
        count += 4096 / vs * vs;
        s = kelbench::seconds_since(t0);
    } while (s < 0.05);
    return s * 1e9 / double(count);
}

} // namespace

int main() {
    obex_init();
    kel_patcherclasses_init();
    z_sysinit(0);
    dsp_setdriver(gensym("offline"));
    std::string dir = std::string(KEL_BENCH_BINARY_DIR) + "/externals";
    kel_loader_addfolder(dir.c_str());
    for (const char* b : {"phasor~", "snapshot~"})
        if (external_load(b, 0, gensym(b)) != 0) {
            std::fprintf(stderr, "%s bundle not found in %s\n", b, dir.c_str());
            return 1;
        }
    s_empty = class_new("kbench_empty", (method)empty_new, (method)empty_free, sizeof(t_dspobject), nullptr, A_GIMME, 0);
    class_addmethod(s_empty, (method)empty_dsp64, "dsp64", A_CANT, 0);
    class_dspinit(s_empty);
    class_register(gensym("box"), s_empty);

    const long n = 100, frames = 4096;
    struct Kind { const char* name; std::string text, source; };
    for (const Kind& k : {Kind{"control", "phasor~ 440", ""}, Kind{"signal", "phasor~", "phasor~ 0"},
                          Kind{"locked", "phasor~ 4n @lock 1", ""}}) {
        t_jpatcher* p = patcher(n, k.text, k.source);
        for (long vs : {1L, 16L, 64L, 512L}) {
            double ns = chain_ns(p, vs, frames) / double(n * frames);
            std::printf("phasor_%s_vs%ld_ns_per_sample %.3f ns\n", k.name, vs, ns);
        }
        object_free(p);
    }
    for (long vs : {1L, 16L, 64L, 512L}) std::printf("bare_ramp_vs%ld_ns_per_sample %.3f ns\n", vs, bare_ns_per_sample(vs));

    t_jpatcher* empty = patcher(1000, "kbench_empty");
    kelbench::report("chain_entry_ns", chain_ns(empty, 64, 64) / 1000.0, "ns");
    object_free(empty);

    t_jpatcher* pairs = patcher(1000, "phasor~ 440", "", "snapshot~ 100");
    kelbench::report("block_1000_pairs_us", chain_ns(pairs, 256, 256) / 1000.0, "us");
    object_free(pairs);
    return 0;
}
