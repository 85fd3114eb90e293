// Built-in boxes at work: an int sent into the first of 100 [+ 1] boxes chained by
// cords in a patcher loaded from a file.
#include "bench_util.h"
#include "app/kel_patcherclasses.h"

#include "objects/kel_objects.h"
#include "patcher/jpatcher.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// Length of the chain. generate writes this many boxes, and main checks the loaded box count and
// the computed sum against it. main finds the last box by the literal id obj-100, so that id has
// to change together with this number.
constexpr long kHops = 100;
// Used as a value, not as a loop count: main sends it once through the chain after the timing and
// expects 100100 at the end.
constexpr long kSends = 100000;

// The class has no new method, so whoever allocates a Feeder must create its outlet and store it
// in out.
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
// Keeps the first atom and leaves value alone when the list is empty. It is registered for both
// list and anything, so the selector is ignored.
void* last_list(Last* x, t_symbol*, long ac, t_atom* av) {
    if (ac > 0) x->value = atom_getlong(av);
    return nullptr;
}
void* last_int(Last* x, t_atom_long v) {
    x->value = v;
    return nullptr;
}

// Writes the patcher as JSON text: boxes obj-1 to obj-100, then 99 cords, each from outlet 0 of
// one box to inlet 0 of the next.
std::string generate() {
    std::string s = "{\n\t\"patcher\" : {\n\t\t\"fileversion\" : 1,\n\t\t\"rect\" : [ 0.0, 0.0, 1200.0, 3200.0 ],\n\t\t\"boxes\" : [\n";
    for (long i = 1; i <= kHops; i++) {
        s += "\t\t\t{\n\t\t\t\t\"box\" : {\n\t\t\t\t\t\"kelclass\" : \"newobj\",\n\t\t\t\t\t\"text\" : \"+ 1\",\n"
             "\t\t\t\t\t\"patching_rect\" : [ 20.0, " + std::to_string(20 + i * 30) +
             ".0, 40.0, 22.0 ],\n\t\t\t\t\t\"id\" : \"obj-" + std::to_string(i) + "\"\n\t\t\t\t}\n\t\t\t}";
        // JSON allows no comma after the last element. The cord loop ends one earlier, at 99,
        // hence its test on i + 1.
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

// Best time per message in nanoseconds of fn run n times.
template <class F>
double per_message(long n, F fn) {
    // The fastest of five runs is kept, since interruptions can only add time. 1,000,000 messages
    // in 0.05 s give 50 ns.
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
        auto t0 = kelbench::clock::now();
        for (long i = 0; i < n; ++i) fn(i);
        double t = kelbench::seconds_since(t0);
        if (t < best) best = t;
    }
    return best * 1e9 / double(n);
}

// The first atom names the class and the rest are its arguments: "pack 0 0 0" parses to four
// atoms, of which three are passed on. atom_setparse allocates the array because av starts null,
// so it is freed here once the object exists.
t_object* make(const char* text) {
    long ac = 0;
    t_atom* av = nullptr;
    atom_setparse(&ac, &av, text);
    auto* x = (t_object*)newinstance(atom_getsym(av), ac - 1, av + 1);
    sysmem_freeptr(av);
    return x;
}

// Every outlet of x into a sink that keeps the last int.
void sink_all(t_object* x, t_object* sink) {
    for (long i = 0; i < outlet_count(x); ++i) outlet_add(outlet_nth(x, i), sink);
}

// An outlet corded into the left inlet of x, as a box above it would be.
void* feed(t_object* x) {
    auto* f = (Feeder*)object_alloc(s_feeder);
    f->out = outlet_new(f, nullptr);
    outlet_add(f->out, x);
    return f->out;
}

void small_objects(Last* sink) {
    constexpr long n = 1000000;
    t_object* t = make("t i i i i");
    sink_all(t, &sink->ob);
    void* ft = feed(t);
    kelbench::report("trigger4_ns_per_message", per_message(n, [&](long i) { outlet_int(ft, i); }), "ns");

    t_object* pk = make("pack 0 0 0");
    sink_all(pk, &sink->ob);
    void* fp = feed(pk);
    kelbench::report("pack3_ns_per_message", per_message(n, [&](long i) { outlet_int(fp, i); }), "ns");

    t_atom list[3];
    atom_setlong(list, 3);
    atom_setlong(list + 1, 7);
    atom_setlong(list + 2, 9);
    t_object* r = make("route 1 2 3");
    sink_all(r, &sink->ob);
    void* fr = feed(r);
    // Only the payload of the middle atom is rewritten; its type was set by atom_setlong above and
    // stays valid. The list begins with 3, the last argument of the route box.
    kelbench::report("route3_ns_per_message",
                     per_message(n, [&](long i) { list[1].a_w.w_long = i; outlet_list(fr, nullptr, 3, list); }), "ns");

    t_object* u = make("unpack 0 0 0");
    sink_all(u, &sink->ob);
    void* fu = feed(u);
    kelbench::report("unpack3_ns_per_message",
                     per_message(n, [&](long i) { list[1].a_w.w_long = i; outlet_list(fu, nullptr, 3, list); }), "ns");

    t_object* snd = make("s kel_bench_objects_x");
    std::vector<t_object*> rs;
    for (int i = 0; i < 10; ++i) {
        rs.push_back(make("r kel_bench_objects_x"));
        outlet_add(outlet_nth(rs.back(), 0), &sink->ob);
    }
    void* fs = feed(snd);
    // A tenth of the messages, because each one fans out to ten receivers. The figure is per send,
    // not per receiver.
    kelbench::report("send_10_receives_ns", per_message(n / 10, [&](long i) { outlet_int(fs, i); }), "ns");
    for (t_object* x : rs) object_free(x);
    for (t_object* x : {t, pk, r, u, snd}) object_free(x);
}

// KEL_BENCH_HEAP_NOISE=N: N blocks of mixed sizes allocated, every other one freed, before
// the kernel starts, so that its classes, the patcher and its boxes are made over a heap
// in another state (as work done first leaves it). The rest stay until the end.
std::vector<void*> heap_noise() {
    // With the variable unset n is 0 and nothing is allocated. The seed is fixed, so equal N gives
    // the same sizes, from 16 to 1015 bytes. With N=4, blocks 1 and 3 are freed, and 0 and 2 are
    // returned for main to free.
    std::vector<void*> kept;
    const char* e = std::getenv("KEL_BENCH_HEAP_NOISE");
    const long n = e ? std::atol(e) : 0;
    unsigned r = 12345;
    for (long i = 0; i < n; ++i) {
        r = r * 1103515245u + 12345u;
        void* b = std::malloc(16 + (r >> 16) % 1000);
        kelbench::keep(b);
        if (i % 2) std::free(b);
        else kept.push_back(b);
    }
    return kept;
}

// KEL_BENCH_LAYOUT=1: where the chain's pieces sit, on stderr.
void show_layout(t_jpatcher* p) {
    // Only the presence of the variable counts, so a value of 0 also turns the printout on.
    if (!std::getenv("KEL_BENCH_LAYOUT")) return;
    for (long i = 1; i <= kHops; ++i) {
        t_object* x = jbox_get_object(jpatcher_getboxfromid(p, gensym(("obj-" + std::to_string(i)).c_str())));
        void* out = outlet_nth(x, 0);
        std::fprintf(stderr, "box %ld object %p class %p outlet %p\n", i, (void*)x, *(void**)x, out);
    }
}

} // namespace

int main() {
    kelbench::pin_to_one_cpu();
    std::vector<void*> noise = heap_noise();
    mess_init();
    obex_init();
    kel_patcherclasses_init();
    obj2_init();
    internals_initclass();
    s_feeder = class_new("bench_feeder", nullptr, nullptr, sizeof(Feeder), nullptr, 0);
    class_register(gensym("nobox"), s_feeder);
    s_last = class_new("bench_last", nullptr, nullptr, sizeof(Last), nullptr, 0);
    // The cast goes through void (*)(void), which GCC's -Wcast-function-type accepts as matching
    // any function type.
    class_addmethod(s_last, (method)(void (*)(void))last_int, "int", A_LONG, 0);
    class_addmethod(s_last, (method)(void (*)(void))last_list, "list", A_GIMME, 0);
    class_addmethod(s_last, (method)(void (*)(void))last_list, "anything", A_GIMME, 0);
    class_register(gensym("nobox"), s_last);

    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char dir[] = "/tmp/kel-bench-objects-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    std::string path = std::string(dir) + "/plus_chain.kelpat";
    std::string text = generate();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 1;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);

    t_jpatcher* p = jpatcher_load(path.c_str(), 0);
    // File and directory are removed before the result is checked, so a failed load leaves neither
    // behind.
    unlink(path.c_str());
    rmdir(dir);
    if (!p || jpatcher_get_count(p) != kHops) {
        std::fprintf(stderr, "objects bench: the chain did not load\n");
        return 1;
    }
    show_layout(p);
    t_object* first = jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-1")));
    t_object* lastplus = jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-100")));
    auto* feeder = (Feeder*)object_alloc(s_feeder);
    feeder->out = outlet_new(feeder, nullptr);
    outlet_add(feeder->out, first);
    auto* last = (Last*)object_alloc(s_last);
    outlet_add(outlet_nth(lastplus, 0), last);

    // Sending 0 through 100 boxes that each add 1 must give 100, which shows that every cord is in
    // place before anything is timed.
    outlet_int(feeder->out, 0);
    if (last->value != kHops) {
        std::fprintf(stderr, "objects bench: the chain computed %lld, not %ld\n", last->value, kHops);
        return 1;
    }
    // Timed as Pd's chain is: the last box's outlet leads nowhere, and the loop's own cost
    // (the same sends into an outlet with nothing on it) is taken off.
    outlet_rm(outlet_nth(lastplus, 0), last);
    auto* idle = (Feeder*)object_alloc(s_feeder);
    idle->out = outlet_new(idle, nullptr);
    constexpr long kPdSends = 300000;
    // The callback returns nanoseconds per hop. With 0.31 s for the chain and 0.01 s for the idle
    // loop, 0.3 s over 100 * 300,000 hops gives 10 ns.
    kelbench::against_pd("plus_chain_ns_per_hop", "plus_chain", kHops, kPdSends, [&] {
        auto t0 = kelbench::clock::now();
        for (long i = 0; i < kPdSends; ++i) outlet_int(feeder->out, i);
        const double chain = kelbench::seconds_since(t0);
        t0 = kelbench::clock::now();
        for (long i = 0; i < kPdSends; ++i) outlet_int(idle->out, i);
        const double loop = kelbench::seconds_since(t0);
        return (chain - loop) * 1e9 / (double(kHops) * double(kPdSends));
    });
    // The sink was off during the timing; it has to be back on for the next send to be seen.
    outlet_add(outlet_nth(lastplus, 0), last);
    outlet_int(feeder->out, kSends);
    kelbench::keep(last->value);
    if (last->value != kSends + kHops) return 1;
    object_free(idle);
    // last also serves as the sink of these boxes, so it is freed only after they are done.
    small_objects(last);
    object_free(feeder);
    object_free(last);
    object_free(p);
    for (void* b : noise) std::free(b);
    return 0;
}
