// Loading and saving large patcher files: boxes in chains of 100, each box
// corded to the next one of its chain.
#include "bench_util.h"

#include "patcher/jpatcher.h"

#include <cstdio>
#include <cstdlib>
#include <string>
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

} // namespace

int main() {
    mess_init();
    obex_init();
    jpatcher_api_init();
    s_pass = class_new("bench_pass", (method)pass_new, nullptr, sizeof(Pass), nullptr, A_GIMME, 0);
    class_addmethod(s_pass, (method)pass_int, "int", A_LONG, 0);
    class_register(gensym("box"), s_pass);
    char tmpl[] = "/tmp/kelbench-patcher-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir) return 1;
    double load10, save10, load40, save40;
    measure(10000, dir, load10, save10);
    if (!getenv("KEL_BENCH_SMALL")) measure(40000, dir, load40, save40); else load40 = save40 = 0;
    rmdir(dir);
    kelbench::report("load_10k_boxes_ms", load10, "ms");
    kelbench::report("save_10k_boxes_ms", save10, "ms");
    kelbench::report("load_40k_boxes_ms", load40, "ms");
    kelbench::report("save_40k_boxes_ms", save40, "ms");
    return 0;
}

