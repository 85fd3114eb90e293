// Built-in boxes at work: an int sent into the first of 100 [+ 1] boxes chained by
// cords in a patcher loaded from a file.
#include "bench_util.h"

#include "objects/kel_objects.h"
#include "patcher/jpatcher.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr long kHops = 100;
constexpr long kSends = 100000;

struct Feeder {
    t_object ob;
    void* out;
};
struct Last {
    t_object ob;
    t_atom_long value;
};
t_class* s_feeder;
t_class* s_last;
void* last_int(Last* x, t_atom_long v) {
    x->value = v;
    return nullptr;
}

std::string generate() {
    std::string s = "{\n\t\"patcher\" : {\n\t\t\"fileversion\" : 1,\n\t\t\"rect\" : [ 0.0, 0.0, 1200.0, 3200.0 ],\n\t\t\"boxes\" : [\n";
    for (long i = 1; i <= kHops; i++) {
        s += "\t\t\t{\n\t\t\t\t\"box\" : {\n\t\t\t\t\t\"kelclass\" : \"newobj\",\n\t\t\t\t\t\"text\" : \"+ 1\",\n"
             "\t\t\t\t\t\"patching_rect\" : [ 20.0, " + std::to_string(20 + i * 30) +
             ".0, 40.0, 22.0 ],\n\t\t\t\t\t\"id\" : \"obj-" + std::to_string(i) + "\"\n\t\t\t\t}\n\t\t\t}";
        s += i < kHops ? ",\n" : "\n";
    }
    s += "\t\t],\n\t\t\"lines\" : [\n";
    for (long i = 1; i < kHops; i++) {
        s += "\t\t\t{\n\t\t\t\t\"patchline\" : {\n\t\t\t\t\t\"source\" : [ \"obj-" + std::to_string(i) +
             "\", 0 ],\n\t\t\t\t\t\"destination\" : [ \"obj-" + std::to_string(i + 1) + "\", 0 ]\n\t\t\t\t}\n\t\t\t}";
        s += i + 1 < kHops ? ",\n" : "\n";
    }
    s += "\t\t]\n\t}\n}\n";
    return s;
}

} // namespace

int main() {
    mess_init();
    obex_init();
    jpatcher_api_init();
    obj2_init();
    internals_initclass();
    s_feeder = class_new("bench_feeder", nullptr, nullptr, sizeof(Feeder), nullptr, 0);
    class_register(gensym("nobox"), s_feeder);
    s_last = class_new("bench_last", nullptr, nullptr, sizeof(Last), nullptr, 0);
    class_addmethod(s_last, (method)(void (*)(void))last_int, "int", A_LONG, 0);
    class_register(gensym("nobox"), s_last);

    char dir[] = "/tmp/kel-bench-objects-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    std::string path = std::string(dir) + "/plus_chain.kelpat";
    std::string text = generate();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 1;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);

    t_jpatcher* p = jpatcher_load(path.c_str(), 0);
    unlink(path.c_str());
    rmdir(dir);
    if (!p || jpatcher_get_count(p) != kHops) {
        std::fprintf(stderr, "objects bench: the chain did not load\n");
        return 1;
    }
    t_object* first = jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-1")));
    t_object* lastplus = jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-100")));
    auto* feeder = (Feeder*)object_alloc(s_feeder);
    feeder->out = outlet_new(feeder, nullptr);
    outlet_add(feeder->out, first);
    auto* last = (Last*)object_alloc(s_last);
    outlet_add(outlet_nth(lastplus, 0), last);

    outlet_int(feeder->out, 0);
    if (last->value != kHops) {
        std::fprintf(stderr, "objects bench: the chain computed %lld, not %ld\n", last->value, kHops);
        return 1;
    }
    double best = 1e30;
    for (int run = 0; run < 7; ++run) {
        auto t0 = kelbench::clock::now();
        for (long i = 0; i < kSends; ++i) outlet_int(feeder->out, i);
        double t = kelbench::seconds_since(t0);
        if (t < best) best = t;
    }
    kelbench::keep(last->value);
    if (last->value != kSends - 1 + kHops) return 1;
    kelbench::report("plus_chain_ns_per_hop", best * 1e9 / (double(kSends) * kHops), "ns");
    object_free(feeder);
    object_free(last);
    object_free(p);
    return 0;
}
