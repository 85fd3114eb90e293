// Kernel figures: delivery along a chain of objects, typed dispatch, symbol lookup.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "kernel/kel.h"

// Counts heap allocations while `g_counting` is on, to show the delivery path makes none.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
static volatile bool g_counting = false;
static volatile long g_allocs = 0;
extern "C" void* malloc(size_t n) {
    if (g_counting) g_allocs = g_allocs + 1;
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t m) {
    if (g_counting) g_allocs = g_allocs + 1;
    return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, size_t n) {
    if (g_counting) g_allocs = g_allocs + 1;
    return __libc_realloc(p, n);
}

namespace {

struct Hop {
    t_object ob;
    void* out;
    t_atom_long last;
};

t_class* g_hop;

// Written as such methods usually are: nothing returned, the send last.
void hop_int(Hop* x, t_atom_long v) {
    x->last = v;
    outlet_int(x->out, v + 1);
}

// Written as Kel's own operators are: the outlet's receiver kept in the object.
struct SlotHop {
    t_object ob;
    void* out;
    t_object* single;
    t_atom_long last;
};

t_class* g_slothop;

void slothop_int(SlotHop* x, t_atom_long v) {
    x->last = v;
    outlet_int_single(x->out, outlet_single_get(x->single), v + 1);
}

// ns per hop of sends into feed, less the same loop into an outlet with nothing on it.
double chain_ns_per_hop(void* feed, void* idle, long hops, long sends) {
    auto t0 = kelbench::clock::now();
    for (long i = 0; i < sends; ++i) outlet_int(feed, i);
    const double chain = kelbench::seconds_since(t0);
    t0 = kelbench::clock::now();
    for (long i = 0; i < sends; ++i) outlet_int(idle, i);
    const double loop = kelbench::seconds_since(t0);
    return (chain - loop) * 1e9 / (double(hops) * double(sends));
}

struct Pair {
    t_object ob;
    t_atom_long a;
    double b;
};

void* pair_set(Pair* x, t_atom_long a, double b) {
    x->a += a;
    x->b += b;
    return nullptr;
}

void* pair_anything(Pair* x, t_symbol* s, long ac, t_atom* av) {
    x->a += ac;
    return nullptr;
}

} // namespace

int main() {
    kelbench::pin_to_one_cpu();
    obex_init();
    g_hop = class_new("benchhop", nullptr, nullptr, sizeof(Hop), nullptr, 0);
    class_addmethod(g_hop, (method)hop_int, "int", A_LONG, 0);
    class_register(gensym("nobox"), g_hop);

    // A chain of 100 objects, fed by one more object's outlet.
    constexpr int kHops = 100, kSends = 100000;
    std::vector<Hop*> chain;
    for (int i = 0; i <= kHops; ++i) {
        auto* x = static_cast<Hop*>(object_alloc(g_hop));
        x->out = outlet_new(x, nullptr);
        chain.push_back(x);
    }
    for (int i = 0; i < kHops; ++i) outlet_add(chain[i]->out, chain[i + 1]);
    void* feed = chain[0]->out;
    for (int i = 0; i < 1000; ++i) outlet_int(feed, i);  // warm up
    g_allocs = 0;
    g_counting = true;
    for (int i = 0; i < kSends; ++i) outlet_int(feed, i);
    g_counting = false;
    const long allocs = g_allocs;
    if (chain.back()->last != kSends - 2 + kHops) {
        std::fprintf(stderr, "chain delivered %lld, expected %d\n", chain.back()->last, kSends - 2 + kHops);
        return 1;
    }
    // The loop alone: the same send into an outlet with nothing connected.
    auto* idle = static_cast<Hop*>(object_alloc(g_hop));
    idle->out = outlet_new(idle, nullptr);

    // The same chain of objects written as Kel's operators are.
    g_slothop = class_new("benchslothop", nullptr, nullptr, sizeof(SlotHop), nullptr, 0);
    class_addmethod(g_slothop, (method)slothop_int, "int", A_LONG, 0);
    class_register(gensym("nobox"), g_slothop);
    std::vector<SlotHop*> slots;
    for (int i = 0; i <= kHops; ++i) {
        auto* x = static_cast<SlotHop*>(object_alloc(g_slothop));
        x->out = outlet_new(x, nullptr);
        outlet_setsingleslot(x->out, &x->single);
        slots.push_back(x);
    }
    for (int i = 0; i < kHops; ++i) outlet_add(slots[i]->out, slots[i + 1]);
    for (int i = 0; i < 1000; ++i) outlet_int(slots[0]->out, i);
    if (slots.back()->last != 998 + kHops) {
        std::fprintf(stderr, "slot chain delivered %lld, expected %d\n", slots.back()->last, 998 + kHops);
        return 1;
    }
    constexpr long kPdSends = 300000;
    kelbench::against_pd("chain_int_ns_per_hop", "chain_int", kHops, kPdSends,
                         [&] { return chain_ns_per_hop(slots[0]->out, idle->out, kHops, kPdSends); });
    kelbench::against_pd("chain_int_plain_ns_per_hop", "chain_int_plain", kHops, kPdSends,
                         [&] { return chain_ns_per_hop(feed, idle->out, kHops, kPdSends); });
    if (slots.back()->last != kPdSends - 2 + kHops || chain.back()->last != kPdSends - 2 + kHops) return 1;
    kelbench::report("chain_allocations", double(allocs), "count");
    double best = 1e30;

    // The same chain through each object's typed right inlet.
    class_addmethod(g_hop, (method)hop_int, "in1", A_LONG, 0);
    for (int i = 0; i < kHops; ++i) {
        outlet_rm(chain[i]->out, chain[i + 1]);
        outlet_add(chain[i]->out, intin(chain[i + 1], 1));
    }
    for (int i = 0; i < 1000; ++i) outlet_int(feed, i);
    best = 1e30;
    for (int round = 0; round < 5; ++round) {
        auto t0 = kelbench::clock::now();
        for (int i = 0; i < kSends; ++i) outlet_int(feed, i);
        double s = kelbench::seconds_since(t0);
        if (s < best) best = s;
    }
    if (chain.back()->last != kSends - 2 + kHops) return 1;
    kelbench::report("chain_int_inlet_ns_per_hop", best * 1e9 / (double(kSends) * kHops), "ns");
    for (int i = 0; i < kHops; ++i) {
        outlet_rm(chain[i]->out, outlet_connection_target(chain[i]->out, 0));
        outlet_add(chain[i]->out, chain[i + 1]);
    }

    // One outlet fanned out to eight receivers that keep the value.
    auto* fan = static_cast<Hop*>(object_alloc(g_hop));
    fan->out = outlet_new(fan, nullptr);
    std::vector<Hop*> leaves;
    for (int i = 0; i < 8; ++i) {
        auto* x = static_cast<Hop*>(object_alloc(g_hop));
        x->out = outlet_new(x, nullptr);  // not connected: the value stops here
        outlet_add(fan->out, x);
        leaves.push_back(x);
    }
    outlet_add(chain.back()->out, fan);  // reached nested, as inside a patch
    constexpr int kFanSends = 200000;
    best = 1e30;
    for (int round = 0; round < 5; ++round) {
        auto t0 = kelbench::clock::now();
        for (int i = 0; i < kFanSends; ++i) outlet_int(chain.back()->out, i);
        double s = kelbench::seconds_since(t0);
        if (s < best) best = s;
    }
    for (Hop* x : leaves)
        if (x->last != kFanSends) return 1;  // fan adds one before sending on
    kelbench::report("fanout8_ns_per_delivery", best * 1e9 / (double(kFanSends) * 8), "ns");

    // Typed dispatch of a two-argument method.
    t_class* pc = class_new("benchpair", nullptr, nullptr, sizeof(Pair), nullptr, 0);
    class_addmethod(pc, (method)pair_set, "pair", A_LONG, A_FLOAT, 0);
    class_addmethod(pc, (method)pair_anything, "anything", A_GIMME, 0);
    class_register(gensym("nobox"), pc);
    auto* p = static_cast<Pair*>(object_alloc(pc));
    t_symbol* sel = gensym("pair");
    t_atom av[2];
    atom_setlong(av, 1);
    atom_setfloat(av + 1, 0.5);
    constexpr int kCalls = 2000000;
    best = 1e30;
    for (int round = 0; round < 5; ++round) {
        auto t0 = kelbench::clock::now();
        for (int i = 0; i < kCalls; ++i) typedmess(&p->ob, sel, 2, av);
        double s = kelbench::seconds_since(t0);
        if (s < best) best = s;
    }
    if (p->a != 5LL * kCalls) return 1;
    kelbench::report("typedmess_ns", best * 1e9 / kCalls, "ns");

    // A name the class has no method for reaches its catch-all.
    t_symbol* unknown = gensym("benchnotamethod");
    p->a = 0;
    best = 1e30;
    for (int round = 0; round < 5; ++round) {
        auto t0 = kelbench::clock::now();
        for (int i = 0; i < kCalls; ++i) typedmess(&p->ob, unknown, 2, av);
        double s = kelbench::seconds_since(t0);
        if (s < best) best = s;
    }
    if (p->a != 2LL * 5 * kCalls) return 1;
    kelbench::report("typedmess_anything_ns", best * 1e9 / kCalls, "ns");

    // Lookup of names already in the table.
    constexpr int kNames = 1024, kLookups = 4000000;
    std::vector<std::string> names;
    for (int i = 0; i < kNames; ++i) names.push_back("benchname_" + std::to_string(i * 7919));
    std::vector<t_symbol*> want;
    for (auto& n : names) want.push_back(gensym(n.c_str()));
    best = 1e30;
    for (int round = 0; round < 5; ++round) {
        long wrong = 0;
        auto t0 = kelbench::clock::now();
        for (int i = 0; i < kLookups; ++i) {
            int k = i & (kNames - 1);
            wrong += gensym(names[k].c_str()) != want[k];
        }
        double s = kelbench::seconds_since(t0);
        if (wrong) return 1;
        if (s < best) best = s;
    }
    kelbench::report("gensym_existing_ns", best * 1e9 / kLookups, "ns");

    for (auto* x : chain) object_free(x);
    for (auto* x : slots) object_free(x);
    object_free(idle);
    for (auto* x : leaves) object_free(x);
    object_free(fan);
    object_free(p);
    return 0;
}
