// Loading and saving large patcher files: boxes in chains of 100, each box
// corded to the next one of its chain.
#include "bench_util.h"
#include "app/kel_patcherclasses.h"

#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_controller.h"

#include <cstddef>
#include <vector>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>


namespace {

struct Pass {
    t_object ob;
    void* out;
};
t_class* s_pass;

void* pass_new(t_symbol*, long, t_atom*) {
    Pass* x = (Pass*)object_alloc(s_pass);
    if (x) x->out = outlet_new(x, nullptr);
    return x;
}
void* pass_int(Pass* x, t_atom_long v) { return outlet_int(x->out, v); }

std::string generate(long boxes) {
    std::string s = "{\n\t\"patcher\" : {\n\t\t\"fileversion\" : 1,\n\t\t\"rect\" : [ 0.0, 0.0, 1200.0, 800.0 ],\n\t\t\"boxes\" : [\n";
    for (long i = 1; i <= boxes; i++) {
        long chain = (i - 1) / 100, pos = (i - 1) % 100;
        s += "\t\t\t{\n\t\t\t\t\"box\" : {\n\t\t\t\t\t\"kelclass\" : \"newobj\",\n\t\t\t\t\t\"text\" : \"bench_pass " +
             std::to_string(i) + "\",\n\t\t\t\t\t\"patching_rect\" : [ " + std::to_string(20 + chain * 90) + ".0, " +
             std::to_string(20 + pos * 30) + ".0, 80.0, 22.0 ],\n\t\t\t\t\t\"id\" : \"obj-" + std::to_string(i) +
             "\",\n\t\t\t\t\t\"numinlets\" : 1,\n\t\t\t\t\t\"numoutlets\" : 1\n\t\t\t\t}\n\t\t\t}";
        s += i < boxes ? ",\n" : "\n";
    }
    s += "\t\t],\n\t\t\"lines\" : [\n";
    bool first = true;
    for (long i = 1; i <= boxes; i++) {
        if (i % 100 == 0 || i == boxes) continue;   // the last box of a chain ends it
        if (!first) s += ",\n";
        first = false;
        s += "\t\t\t{\n\t\t\t\t\"patchline\" : {\n\t\t\t\t\t\"source\" : [ \"obj-" + std::to_string(i) +
             "\", 0 ],\n\t\t\t\t\t\"destination\" : [ \"obj-" + std::to_string(i + 1) + "\", 0 ]\n\t\t\t\t}\n\t\t\t}";
    }
    s += "\n\t\t]\n\t}\n}\n";
    return s;
}

// Best of a few runs, in milliseconds: load (read, parse, build) and save (write).
void measure(long boxes, const std::string& dir, double& load_ms, double& save_ms) {
    std::string in = dir + "/in-" + std::to_string(boxes) + ".kelpat";
    std::string out = dir + "/out-" + std::to_string(boxes) + ".kelpat";
    std::string text = generate(boxes);
    FILE* f = std::fopen(in.c_str(), "wb");
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    load_ms = save_ms = 1e30;
    for (int run = 0; run < 5; run++) {
        auto t0 = kelbench::clock::now();
        t_jpatcher* p = jpatcher_load(in.c_str(), 0);
        double l = kelbench::seconds_since(t0) * 1000;
        if (!p || jpatcher_get_count(p) != boxes) {
            std::fprintf(stderr, "patcher benchmark: loading %ld boxes failed\n", boxes);
            std::exit(1);
        }
        t0 = kelbench::clock::now();
        t_kel_err err = jpatcher_saveto(p, nullptr, out.c_str(), 0, 0);
        double s = kelbench::seconds_since(t0) * 1000;
        if (err) {
            std::fprintf(stderr, "patcher benchmark: saving %ld boxes failed\n", boxes);
            std::exit(1);
        }
        object_free(p);
        if (l < load_ms) load_ms = l;
        if (s < save_ms) save_ms = s;
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
}

// A stand-in view: all the point queries read of it is whether it shows presentation.
struct View {
    t_object ob;
    char presentation;
};

// A generated patcher of that many boxes, loaded from a file (the run ends when it cannot be).
t_jpatcher* load_generated(long boxes, const std::string& dir, const char* prefix) {
    std::string in = dir + "/" + prefix + "-" + std::to_string(boxes) + ".kelpat";
    std::string text = generate(boxes);
    FILE* f = std::fopen(in.c_str(), "wb");
    if (f) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    t_jpatcher* p = f ? jpatcher_load(in.c_str(), 0) : nullptr;
    std::remove(in.c_str());
    if (!p) {
        std::fprintf(stderr, "patcher benchmark: loading %ld boxes failed\n", boxes);
        std::exit(1);
    }
    return p;
}

// Point queries on a loaded patcher of that many boxes, in microseconds per query:
// a box hit test and a snap of a point to the left edges of all boxes.
void measure_queries(long boxes, const std::string& dir, double& hit_us, double& snap_us) {
    static t_class* view_class = nullptr;
    if (!view_class) {
        view_class = class_new("bench_view", nullptr, nullptr, sizeof(View), nullptr, 0, 0);
        class_addattr(view_class, attr_offset_new("presentation", gensym("char"), 0, nullptr, nullptr,
                                                  (long)offsetof(View, presentation)));
        class_register(gensym("nobox"), view_class);
    }
    t_jpatcher* p = load_generated(boxes, dir, "q");
    t_object* view = (t_object*)object_alloc(view_class);
    ((View*)view)->presentation = 0;
    // Points over boxes, between them and outside every box, spread over the canvas.
    const long queries = 2000;
    long chains = (boxes + 99) / 100, found = 0;
    hit_us = snap_us = 1e30;
    for (int run = 0; run < 3; run++) {
        auto t0 = kelbench::clock::now();
        for (long q = 0; q < queries; q++) {
            double x = 20 + (double)((q * 37) % (chains * 90)), y = 20 + (double)((q * 53) % 3000);
            long part = 0;
            t_jbox* b = nullptr;
            jpatcher_hittest(p, view, &part, &b, nullptr, x, y);
            if (b) found++;
        }
        double h = kelbench::seconds_since(t0) * 1e6 / queries;
        t0 = kelbench::clock::now();
        for (long q = 0; q < queries / 10; q++) {
            double x = 20 + (double)((q * 37) % (chains * 90)), y = 20 + (double)((q * 53) % 3000);
            jpatcher_snappointtoobject(p, nullptr, &x, &y, 0, nullptr, 5, 0, nullptr, 1);
        }
        double s = kelbench::seconds_since(t0) * 1e6 / (queries / 10);
        if (h < hit_us) hit_us = h;
        if (s < snap_us) snap_us = s;
    }
    if (found == 0) {
        std::fprintf(stderr, "patcher benchmark: no hit test found a box\n");
        std::exit(1);
    }
    object_free(view);
    object_free(p);
}

// One move of a box and its undo through the patcher's controller, on a loaded patcher
// of that many boxes, in microseconds (the best of several rounds).
double measure_edit_undo(long boxes, const std::string& dir) {
    t_jpatcher* p = load_generated(boxes, dir, "e");
    t_object* c = jpatcher_get_controller(p);
    double best = 1e30;
    const long edits = 200;
    std::vector<t_jbox*> picked;
    for (long i = 0; i < edits; i++) picked.push_back(jpatcher_getnthobject(p, (i * 7919) % boxes));
    for (int run = 0; run < 5; run++) {
        auto t0 = kelbench::clock::now();
        for (long i = 0; i < edits; i++) {
            t_atom a;
            atom_setobj(&a, picked[(size_t)i]);
            jpatchercontroller_moveboxes(c, 1, &a, nullptr, 5, 5);
            if (jpatchercontroller_undo(c) != 0) {
                std::fprintf(stderr, "patcher benchmark: an undo failed\n");
                std::exit(1);
            }
        }
        best = std::min(best, kelbench::seconds_since(t0) * 1e6 / edits);
    }
    object_free(p);
    return best;
}

// One box whose only outlet fans out to that many boxes, in a row whose x goes back and
// forth, so the cords' order from right to left is not their order in the file.
std::string generate_fanout(long cords) {
    std::string boxes = "{ \"box\" : { \"kelclass\" : \"newobj\", \"text\" : \"bench_pass\", \"id\" : \"src\", "
                        "\"numinlets\" : 1, \"numoutlets\" : 1, \"patching_rect\" : [ 10.0, 10.0, 80.0, 22.0 ] } }";
    std::string lines;
    for (long i = 0; i < cords; i++) {
        long x = (i * 7919) % cords;
        boxes += ",\n{ \"box\" : { \"kelclass\" : \"newobj\", \"text\" : \"bench_pass\", \"id\" : \"d" + std::to_string(i) +
                 "\", \"numinlets\" : 1, \"numoutlets\" : 1, \"patching_rect\" : [ " + std::to_string(20 + x * 3) + ".0, " +
                 std::to_string(60 + (i % 50) * 30) + ".0, 80.0, 22.0 ] } }";
        if (!lines.empty()) lines += ",\n";
        lines += "{ \"patchline\" : { \"source\" : [ \"src\", 0 ], \"destination\" : [ \"d" + std::to_string(i) + "\", 0 ] } }";
    }
    return "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 1200.0, 800.0 ],\n\"boxes\" : [\n" + boxes +
           "\n],\n\"lines\" : [\n" + lines + "\n] } }\n";
}

// Loading the fan-out patcher, in milliseconds (best of a few runs; -1 when it fails).
double measure_fanout(long cords, const std::string& dir) {
    std::string in = dir + "/fanout.kelpat";
    if (FILE* f = std::fopen(in.c_str(), "w")) {
        std::string text = generate_fanout(cords);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    double best = 1e30;
    for (int run = 0; run < 3; run++) {
        auto t0 = kelbench::clock::now();
        t_jpatcher* p = jpatcher_load(in.c_str(), 0);
        double ms = kelbench::seconds_since(t0) * 1000;
        if (!p) {
            std::fprintf(stderr, "patcher benchmark: loading the fan-out failed\n");
            return -1;
        }
        object_free(p);
        best = std::min(best, ms);
        if (ms > 5000) break;   // far off the mark: once is enough
    }
    return best;
}

// The whole-process figure's patcher: 100 chains, each a loadbang feeding 99 [+ 1],
// every chain ending in one shared [print]; chains = 0 gives an empty patcher.
std::string generate_chains(long chains) {
    std::string boxes, lines;
    long id = 0;
    auto box = [&](const std::string& text, int ins, int outs, long x, long y) {
        std::string name = "obj-" + std::to_string(++id);
        if (!boxes.empty()) boxes += ",\n";
        boxes += "{ \"box\" : { \"kelclass\" : \"newobj\", \"text\" : \"" + text + "\", \"id\" : \"" + name +
                 "\", \"numinlets\" : " + std::to_string(ins) + ", \"numoutlets\" : " + std::to_string(outs) +
                 ", \"patching_rect\" : [ " + std::to_string(x) + ".0, " + std::to_string(y) + ".0, 80.0, 22.0 ] } }";
        return name;
    };
    auto cord = [&](const std::string& from, const std::string& to) {
        if (!lines.empty()) lines += ",\n";
        lines += "{ \"patchline\" : { \"source\" : [ \"" + from + "\", 0 ], \"destination\" : [ \"" + to + "\", 0 ] } }";
    };
    if (chains > 0) {
        std::string print = box("print", 1, 0, 10, 10);
        for (long c = 0; c < chains; c++) {
            std::string prev = box("loadbang", 1, 1, 20 + c * 90, 40);
            for (long k = 0; k < 99; k++) {
                std::string next = box("+ 1", 2, 1, 20 + c * 90, 70 + k * 30);
                cord(prev, next);
                prev = next;
            }
            cord(prev, print);
        }
    }
    return "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 1200.0, 800.0 ],\n\"boxes\" : [\n" + boxes +
           "\n],\n\"lines\" : [\n" + lines + "\n] } }\n";
}

// Runs build/kel --headless on a file once, start-up to exit: the wall time in ms and the
// peak resident size in bytes. False if Kel failed.
bool run_kel(const std::string& kel, const std::string& file, double& ms, long& peak, long* faults = nullptr) {
    // A private home: the run reads and writes no one's preferences; no display.
    std::string home = file.substr(0, file.rfind('/'));
    std::vector<std::string> vars;
    for (char** e = environ; *e; e++) {
        std::string v = *e;
        bool ours = v.rfind("DISPLAY=", 0) == 0;
        for (const char* name : {"HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME="})
            ours = ours || v.rfind(name, 0) == 0;
        if (!ours) vars.push_back(v);
    }
    for (const char* name : {"HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME="}) vars.push_back(name + home);
    std::vector<char*> env;
    for (auto& v : vars) env.push_back(v.data());
    env.push_back(nullptr);
    std::vector<std::string> args{kel, "--headless", file};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child only points its output at nothing and starts Kel: anything more there (an
    // environment built after the fork) would cost the timed run copy-on-write faults in
    // this process's pages.
    auto t0 = kelbench::clock::now();
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        kelbench::silence_output();
        execve(argv[0], argv.data(), env.data());
        _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    ms = kelbench::seconds_since(t0) * 1000;
    peak = ru.ru_maxrss * 1024L;
    if (faults) *faults = ru.ru_minflt + ru.ru_majflt;
    return true;
}

// The same 100 chains for Pd (Debian's puredata-core),
// with a message that quits it once loaded, as Kel's headless run quits when idle.
std::string generate_pd_chains() {
    std::string text = "#N canvas 0 0 1200 800 12;\n#X obj 10 10 print;\n", cords;
    long n = 1;
    for (long c = 0; c < 100; c++) {
        long prev = n++;
        text += "#X obj " + std::to_string(20 + c * 90) + " 40 loadbang;\n";
        for (long k = 0; k < 99; k++) {
            text += "#X obj " + std::to_string(20 + c * 90) + " " + std::to_string(70 + k * 30) + " + 1;\n";
            cords += "#X connect " + std::to_string(prev) + " 0 " + std::to_string(n) + " 0;\n";
            prev = n++;
        }
        cords += "#X connect " + std::to_string(prev) + " 0 0 0;\n";
    }
    text += "#X obj 5 5 loadbang;\n#X msg 5 30 \\; pd quit;\n";
    cords += "#X connect " + std::to_string(n) + " 0 " + std::to_string(n + 1) + " 0;\n";
    return text + cords;
}

// An empty patcher for Pd that quits once loaded: its start and exit beside Kel's empty run.
std::string generate_pd_empty() {
    return "#N canvas 0 0 450 300 12;\n#X obj 5 5 loadbang;\n#X msg 5 30 \\; pd quit;\n#X connect 0 0 1 0;\n";
}

// Pd's whole-process time on that file (batch mode, no GUI), once; -1 when it is not
// installed or failed.
double run_pd(const std::string& file) {
    auto t0 = kelbench::clock::now();
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        kelbench::silence_output();
        execlp("pd", "pd", "-nogui", "-batch", "-noprefs", file.c_str(), (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return kelbench::seconds_since(t0) * 1000;
}

// The whole process: load_10k_process_ms, empty_process_ms and its peak resident size,
// and rss_per_box_bytes, from the kel beside this program's folder; Pd's load of the same
// chains beside Kel's where pd is installed, and Pd's empty run beside Kel's. Five rounds, each
// running Kel on the chains, Pd on the chains, then Kel and Pd on an empty patcher (which of
// the two first alternates); the figures are the medians, the load ratio the median of the
// rounds' ratios.
void measure_process(const std::string& dir) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return;
    self[n] = 0;
    std::string exe(self);
    std::string kel = exe.substr(0, exe.rfind('/')) + "/../kel";
    if (access(kel.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "patcher benchmark: no %s; whole-process figures skipped\n", kel.c_str());
        return;
    }
    std::string big = dir + "/chains.kelpat", empty = dir + "/empty.kelpat", pd = dir + "/chains.pd",
                pd_empty = dir + "/empty.pd";
    for (auto& [name, text] : {std::pair<std::string, std::string>{big, generate_chains(100)},
                               {empty, generate_chains(0)},
                               {pd, generate_pd_chains()},
                               {pd_empty, generate_pd_empty()}}) {
        FILE* f = std::fopen(name.c_str(), "wb");
        if (!f) return;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    std::vector<double> big_ms, empty_ms, pd_ms, pd_empty_ms, big_rss, empty_rss, empty_faults;
    bool ok = true, have_pd = true, have_pd_empty = true;
    for (int round = 0; round < 5 && ok; round++) {
        double ms;
        long peak;
        ok = run_kel(kel, big, ms, peak);
        big_ms.push_back(ms);
        big_rss.push_back((double)peak);
        if (have_pd) {
            double p = run_pd(pd);
            if (p < 0) have_pd = false;
            else pd_ms.push_back(p);
        }
        // The two empty runs take turns at going first, after the big runs.
        auto pd_empty_run = [&] {
            if (!have_pd || !have_pd_empty) return;
            double p = run_pd(pd_empty);
            if (p < 0) have_pd_empty = false;
            else pd_empty_ms.push_back(p);
        };
        if (round % 2) pd_empty_run();
        long faults = 0;
        ok = ok && run_kel(kel, empty, ms, peak, &faults);
        empty_ms.push_back(ms);
        empty_faults.push_back((double)faults);
        empty_rss.push_back((double)peak);
        if (round % 2 == 0) pd_empty_run();
    }
    std::remove(big.c_str());
    std::remove(empty.c_str());
    std::remove(pd.c_str());
    std::remove(pd_empty.c_str());
    if (!ok) {
        std::fprintf(stderr, "patcher benchmark: kel --headless failed\n");
        std::exit(1);
    }
    using kelbench::median;
    kelbench::report("load_10k_process_ms", median(big_ms), "ms");
    kelbench::report("empty_process_ms", median(empty_ms), "ms");
    kelbench::report("empty_process_rss_mb", median(empty_rss) / (1024.0 * 1024.0), "MB");
    kelbench::report("empty_process_page_faults", median(empty_faults), "faults");
    kelbench::report("rss_per_box_bytes", (median(big_rss) - median(empty_rss)) / 10000.0, "bytes");
    if (!have_pd) {
        std::fprintf(stderr, "patcher benchmark: no pd (puredata-core) to run beside Kel; its figures are skipped\n");
        return;
    }
    kelbench::report("pd_load_10k_process_ms", median(pd_ms), "ms");
    kelbench::report("load_10k_kel_over_pd", kelbench::median_ratio(big_ms, pd_ms), "ratio");
    if (have_pd_empty && !pd_empty_ms.empty()) kelbench::report("pd_empty_process_ms", median(pd_empty_ms), "ms");
}

} // namespace

// Routing cords across a 1,000-box patcher: ten columns of boxes, each cord from one column to
// another further down, around the boxes between them. Milliseconds per cord, best of the runs.
double measure_route(const std::string& dir) {
    std::string in = dir + "/route.kelpat";
    std::string text = generate(1000);
    FILE* f = std::fopen(in.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    t_jpatcher* p = jpatcher_load(in.c_str(), 0);
    std::remove(in.c_str());
    if (!p) {
        std::fprintf(stderr, "patcher benchmark: loading the routing patcher failed\n");
        std::exit(1);
    }
    const long pairs[][2] = {{10, 430}, {120, 360}, {250, 680}, {305, 545}, {470, 790}, {620, 915}};
    double best = 1e30;
    for (int run = 0; run < 3; run++) {
        double total = 0;
        for (const auto& pr : pairs) {
            t_jbox* a = jpatcher_getboxfromid(p, gensym(("obj-" + std::to_string(pr[0])).c_str()));
            t_jbox* b = jpatcher_getboxfromid(p, gensym(("obj-" + std::to_string(pr[1])).c_str()));
            t_jpatchline* l = jpatcher_doconnectobj(p, a, 0, b, 0);
            if (!l) {
                std::fprintf(stderr, "patcher benchmark: no cord to route\n");
                std::exit(1);
            }
            auto t0 = kelbench::clock::now();
            t_kel_err err = jpatchline_route(l);
            total += kelbench::seconds_since(t0) * 1e3;
            if (err != 0) std::fprintf(stderr, "patcher benchmark: a route fell back to lineup\n");
            object_free(l);
        }
        best = std::min(best, total / (double)(sizeof pairs / sizeof pairs[0]));
    }
    object_free(p);
    return best;
}

void setup_engine() {
    mess_init();
    obex_init();
    kel_patcherclasses_init();
    s_pass = class_new("bench_pass", (method)pass_new, nullptr, sizeof(Pass), nullptr, A_GIMME, 0);
    class_addmethod(s_pass, (method)pass_int, "int", A_LONG, 0);
    class_register(gensym("box"), s_pass);
}

int main() {
    if (const char* n = getenv("KEL_BENCH_FANOUT_ONLY")) {
        // Only the fan-out, of the given size: for looking at it under a profiler.
        setup_engine();
        char ftmpl[] = "/tmp/kelbench-fanout-XXXXXX";
        const char* fdir = mkdtemp(ftmpl);
        if (!fdir) return 1;
        kelbench::report("load_fanout_ms", measure_fanout(std::atol(n), fdir), "ms");
        std::error_code ec;
        std::filesystem::remove_all(fdir, ec);
        return 0;
    }
    // First, while this process is small: a child's peak size counts the parent's at fork.
    {
        char ptmpl[] = "/tmp/kelbench-process-XXXXXX";
        if (const char* pdir = mkdtemp(ptmpl)) {
            measure_process(pdir);
            std::error_code ec;
            std::filesystem::remove_all(pdir, ec);   // with what the runs wrote there
        }
    }
    setup_engine();
    char tmpl[] = "/tmp/kelbench-patcher-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir) return 1;
    double load10, save10, load40, save40;
    measure(10000, dir, load10, save10);
    if (!getenv("KEL_BENCH_SMALL")) measure(40000, dir, load40, save40); else load40 = save40 = 0;
    double hit10, snap10, hit40 = 0, snap40 = 0;
    measure_queries(10000, dir, hit10, snap10);
    if (!getenv("KEL_BENCH_SMALL")) measure_queries(40000, dir, hit40, snap40);
    double route_ms = measure_route(dir);
    double fanout_ms = measure_fanout(10000, dir);
    setenv("XDG_DATA_HOME", dir, 1);   // editor logs, should any be written, stay in the scratch folder
    double edit_undo = measure_edit_undo(10000, dir);
    std::error_code rmec;
    std::filesystem::remove_all(std::string(dir) + "/kel", rmec);
    rmdir(dir);
    kelbench::report("route_cord_ms", route_ms, "ms");
    kelbench::report("load_fanout_10k_ms", fanout_ms, "ms");
    kelbench::report("edit_undo_10k_us", edit_undo, "us");
    kelbench::report("hittest_10k_us", hit10, "us");
    kelbench::report("hittest_40k_us", hit40, "us");
    kelbench::report("snap_10k_us", snap10, "us");
    kelbench::report("snap_40k_us", snap40, "us");
    kelbench::report("load_10k_boxes_ms", load10, "ms");
    kelbench::report("save_10k_boxes_ms", save10, "ms");
    kelbench::report("load_40k_boxes_ms", load40, "ms");
    kelbench::report("save_40k_boxes_ms", save40, "ms");
    return 0;
}

