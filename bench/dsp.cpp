// The signal layer offline: phasor~ per sample (control, signal and locked routines)
// beside a bare ramp loop, the cost of one chain entry, one block of 1,000
// phasor~ -> snapshot~ pairs, and 60 s rendered of N [phasor~ 440] summed into one
// output, beside Pd rendering the same patch (when pd is on PATH). The bundles are
// loaded as the application loads them.
//
// "dsp FILE.kelpat SECONDS" renders that patcher alone at 48 kHz, 64-sample vectors,
// and prints the wall time of the render (render_s).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include "app/kel_patcherclasses.h"
#include <string>
#include <vector>
#ifdef KEL_BENCH_TOOLKIT
#include <juce_events/juce_events.h>
#endif

#include "bench_util.h"
#include "files/kel_path.h"
#include "kernel/kel.h"
#include "kernel/kel_loader.h"
#include "media/dsp/kel_dsp.h"
#include "objects/kel_objects.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_fileload.h"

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

// ---- rendering a patcher file, and the same work in Pd ----

constexpr double kRate = 48000;
constexpr long kVector = 64;

// Wall seconds to render the patcher for that many seconds of sound into two output
// channels, one vector a call as a device's period would ask; negative when it cannot.
double render_file(const std::string& file, double seconds) {
    // As the application opens a file: its folder and name, its abstractions found beside it.
    std::error_code ec;
    const std::string full = std::filesystem::absolute(file, ec).string();
    char name[MAX_PATH_CHARS];
    short path = 0;
    if (ec || path_frompathname(full.c_str(), &path, name) != 0 || !name[0]) return -1;
    dsp_stop();
    dsp_setdriver(gensym("offline"));
    dsp_setformat(kRate, kVector);
    auto* p = reinterpret_cast<t_jpatcher*>(fileload(name, path));
    if (!p) return -1;
    // A patcher that starts audio as it loads runs what it started; any other, its own tree.
    if (!sys_getdspstate()) dsp_start(p);
    static float left[kVector], right[kVector];
    float* outs[2] = {left, right};
    const long blocks = long(seconds * kRate / double(kVector) + 0.5);
    auto t0 = clock::now();
    for (long b = 0; b < blocks; ++b) kelaudio_offline_run(kVector, outs, 2);
    const double took = kelbench::seconds_since(t0);
    kelbench::keep(left);
    dsp_stop();
    object_free(p);
    return took;
}

bool write_text(const std::string& file, const std::string& text) {
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// N [phasor~ 440] into the left inlet of one [speakon~].
std::string kel_fanin(long n) {
    std::string boxes = "{\"box\":{\"kelclass\":\"speakon~\",\"id\":\"obj-out\",\"patching_rect\":[10,400,45,45]}}", lines;
    for (long i = 1; i <= n; ++i) {
        boxes += "," + box(i, "phasor~ 440");
        lines += std::string(i > 1 ? "," : "") + "{\"patchline\":{\"source\":[\"obj-" + std::to_string(i) +
                 "\",0],\"destination\":[\"obj-out\",0]}}";
    }
    return "{\"patcher\":{\"boxes\":[" + boxes + "],\"lines\":[" + lines + "]}}";
}

// The same for Pd: audio on, then the wall time of SECONDS of logical time (its batch
// mode runs ticks as fast as it can) printed as "render_ms: MS", then quit.
std::string pd_fanin(long n, double seconds) {
    std::string t = "#N canvas 0 0 800 600 12;\n"
                    "#X obj 10 10 loadbang;\n"
                    "#X obj 10 40 t b b b;\n"
                    "#X msg 200 70 \\; pd dsp 1;\n"
                    "#X obj 10 70 delay " + std::to_string(long(seconds * 1000)) + ";\n"
                    "#X obj 10 100 t b b;\n"
                    "#X obj 100 130 realtime;\n"
                    "#X obj 100 160 print render_ms;\n"
                    "#X msg 10 190 \\; pd quit;\n"
                    "#X obj 300 400 dac~;\n";
    std::string c = "#X connect 0 0 1 0;\n#X connect 1 2 2 0;\n#X connect 1 1 5 0;\n#X connect 1 0 3 0;\n"
                    "#X connect 3 0 4 0;\n#X connect 4 1 5 1;\n#X connect 5 0 6 0;\n#X connect 4 0 7 0;\n";
    for (long i = 0; i < n; ++i) {
        t += "#X obj 300 300 phasor~ 440;\n";
        c += "#X connect " + std::to_string(9 + i) + " 0 8 0;\n";
    }
    return t + c;
}

bool have_pd() { return std::system("command -v pd >/dev/null 2>&1") == 0; }

// Pd's render time in seconds, from its own report; negative when it did not run.
double render_pd(const std::string& file) {
    std::string cmd = "pd -nogui -batch -noaudio -noprefs -r 48000 '" + file + "' 2>&1";
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return -1;
    char line[512];
    double ms = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "render_ms: %lf", &ms) == 1) continue;
    return pclose(f) == 0 && ms >= 0 ? ms / 1000.0 : -1;
}

// Kel and Pd interleaved, five runs each; the medians and the median of the runs' ratios. The patches stay
// in the build tree's bench/fanin/ for runs by hand.
void fanin_against_pd() {
    const double seconds = 60;
    const std::string dir = std::string(KEL_BENCH_BINARY_DIR) + "/bench/fanin";
    if (std::system(("mkdir -p '" + dir + "'").c_str()) != 0) return;
    const bool pd = have_pd();
    if (!pd) std::fprintf(stderr, "dsp: no pd on PATH: Kel's render figures only\n");
    for (long n : {1L, 100L, 1000L}) {
        const std::string kel = dir + "/fanin_" + std::to_string(n) + ".kelpat";
        const std::string pdf = dir + "/fanin_" + std::to_string(n) + ".pd";
        if (!write_text(kel, kel_fanin(n)) || (pd && !write_text(pdf, pd_fanin(n, seconds)))) return;
        std::vector<double> k, q;
        for (int run = 0; run < 5; ++run) {
            k.push_back(render_file(kel, seconds));
            if (pd) q.push_back(render_pd(pdf));
        }
        const std::string name = "fanin_" + std::to_string(n);
        if (kelbench::median(k) < 0) {
            std::fprintf(stderr, "dsp: %s did not render\n", kel.c_str());
            continue;
        }
        std::printf("%s_kel_render_s %.6f s\n", name.c_str(), kelbench::median(k));
        if (!pd || kelbench::median(q) <= 0) continue;
        std::printf("%s_pd_render_s %.6f s\n", name.c_str(), kelbench::median(q));
        kelbench::report((name + "_kel_over_pd").c_str(), kelbench::median_ratio(k, q), "ratio");
    }
}

} // namespace

int main(int argc, char** argv) {
#ifdef KEL_BENCH_TOOLKIT
    // speakon~ and the other boxes that draw need the toolkit's start.
    juce::ScopedJuceInitialiser_GUI toolkit;
#endif
    obex_init();
    obj2_init();
    path_init();
    kel_patcherclasses_init();
    z_sysinit(0);
    dsp_setdriver(gensym("offline"));
    std::string dir = std::string(KEL_BENCH_BINARY_DIR) + "/externals";
    kel_loader_addfolder(dir.c_str());
    if (argc == 3) {
        const double seconds = std::atof(argv[2]);
        const double s = seconds > 0 ? render_file(argv[1], seconds) : -1;
        if (s < 0) {
            std::fprintf(stderr, "usage: dsp FILE.kelpat SECONDS (the patcher must load)\n");
            return 1;
        }
        std::printf("render_s %.6f s\n", s);
        return 0;
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: dsp [FILE.kelpat SECONDS]\n");
        return 1;
    }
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
    fanin_against_pd();
    return 0;
}
