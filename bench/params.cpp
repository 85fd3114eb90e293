// The parameter hub at host rates: one tick over 1,000 touched descriptions with ramps,
// one host automation value (counted allocations: none), gathering 1,000 descriptions,
// and loading 1,000 parameters that all ask for the same long name.
#include "bench_dial.h"
#include "app/kel_patcherclasses.h"
#include "bench_util.h"

#include "params/kel_param_hub.h"
#include "params/kel_preset.h"
#include "params/param_hub_impl.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_fileload.h"

#include <atomic>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

// The allocator's own entry points in glibc. The replacements below forward to them, because
// calling malloc from within malloc would recurse without end.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

namespace {
// Both are constant-initialised, so allocations made before main already find valid values. They
// are atomic because any thread may allocate; main raises the flag only around the automation
// loop.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocs{0};
} // namespace

// Counting allocator: every allocation of the process passes here.
extern "C" void* malloc(size_t n) {
    // Relaxed order is enough: only the total matters, and no other data is published through the
    // counter.
    if (g_counting.load(std::memory_order_relaxed)) g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t a, size_t b) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(a, b);
}
// Counts one per call, even when the block shrinks or stays in place. free needs no replacement,
// as the blocks come from glibc itself.
extern "C" void* realloc(void* p, size_t n) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}

namespace {



// A box the preset box records: one integer through preset_int.
struct Held {
    // Must stay the first member: the code casts a Held pointer to t_object and back.
    t_jbox box;
    t_atom_long value;
};
t_class* s_held = nullptr;
// Returns null when the allocation or jbox_new fails. The box is made to point at its own object
// before jbox_ready; main later casts what jbox_get_object returns to Held.
void* held_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (Held*)object_alloc(s_held);
    if (!x || jbox_new(&x->box, 0, ac, av) != 0) return nullptr;
    x->box.object = (t_object*)x;
    jbox_ready(&x->box);
    return x;
}
void held_free(Held* x) { jbox_free(&x->box); }
void held_int(Held* x, t_atom_long n) { x->value = n; }
// The two directions of a preset: this hands the value over when the box is asked for it, and a
// recall comes back through held_int.
void held_preset(Held* x) { preset_int((t_object*)x, x->value); }

// The kernel comes up first, then the parameters, then the box classes. Both classes must be
// registered before any patcher text naming benchdial or benchheld is loaded.
void init() {
    mess_init();
    obex_init();
    kel_patcherclasses_init();
    parameter_init();
    kelbench::dial_initclass();
    s_held = class_new("benchheld", (method)held_new, (method)held_free, (long)sizeof(Held), nullptr, A_GIMME, 0);
    class_setflags(s_held, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(s_held, 0);
    class_addmethod(s_held, (method)held_int, "int", A_LONG, 0);
    class_addmethod(s_held, (method)held_preset, "preset", 0);
    class_register(gensym("box"), s_held);
}

// With same_name every parameter asks for "osc"; otherwise the names run from p0 while ids run
// from 1, so obj-1 holds p0.
std::string document(int n, bool same_name) {
    std::string s = "{\"patcher\":{\"fileversion\":1,\"rect\":[0,0,400,300],\"boxes\":[";
    for (int i = 0; i < n; i++) {
        std::string name = same_name ? "osc" : "p" + std::to_string(i);
        s += (i ? "," : "") + std::string("{\"box\":{\"kelclass\":\"benchdial\",\"id\":\"obj-") + std::to_string(i + 1) +
             "\",\"patching_rect\":[10,10,40,40],\"parameter_enable\":1,\"saved_attribute_attributes\":{\"valueof\":{"
             "\"parameter_longname\":\"" + name + "\",\"parameter_mmax\":1.0}}}}";
    }
    return s + "],\"lines\":[]}}";
}

// Owns a patcher and the scheduler it runs on. Its time moves only when advance is called, so runs
// do not depend on the wall clock.
struct Loaded {
    t_jpatcher* p = nullptr;
    t_scheduler* s = nullptr;
    double load_ms = 0;
    Loaded(int n, bool same_name) {
        std::string doc = document(n, same_name);
        s = scheduler_new();
        scheduler_is_run_by_pluginterface(s);
        scheduler_settime(s, 1000);
        g_loader_inlowload++;
        p = jpatcher_load_text(doc.data(), doc.size(), "bench");
        g_loader_inlowload--;
        // Stored before the loadbang so that whatever the bang starts can find this scheduler. It
        // is stored as a reference; the destructor here frees it.
        object_obex_storeflags(p, gensym("#S"), s, OBJ_FLAG_REF);
        // load_ms covers the loadbang alone; building and parsing the text lie outside it.
        auto t0 = kelbench::clock::now();
        jpatcher_loadbang(p);
        load_ms = kelbench::seconds_since(t0) * 1e3;
    }
    ~Loaded() {
        // The patcher goes first because it still refers to the scheduler.
        object_free(p);
        scheduler_free(s);
    }
    t_object* hub() const { return parameter_get_hub_for_patcher((t_object*)p, 0); }
    // Runs what is due up to the new time, then sets the clock to it: after construction at 1000,
    // advance(10) ends at 1010.
    void advance(double ms) {
        double t = 0;
        scheduler_gettime(s, &t);
        scheduler_run(s, t + ms);
        scheduler_settime(s, t + ms);
    }
};

} // namespace

int main() {
    init();
    const int n = 1000;
    // Any value will do. It skips the same-name load and the snapshots and raises the tick
    // repetitions from 50 to 2,000; the other sections still run.
    bool tick_only = std::getenv("KEL_BENCH_TICK_ONLY") != nullptr;   // for profiling the tick alone
    if (!tick_only) {
        double best = 1e9;
        for (int rep = 0; rep < 5; rep++) {
            // A fresh patcher for each repetition, freed at the end of the loop body, so names
            // taken in one run cannot affect the next.
            Loaded l(n, true);
            best = std::min(best, l.load_ms);
        }
        kelbench::report("load_1000_same_name_ms", best, "ms");
    }
    Loaded l(n, false);
    t_object* hub = l.hub();
    {
        double best = 1e9;
        for (int rep = 0; rep < 20; rep++) {
            auto t0 = kelbench::clock::now();
            param_hub_gather(hub, 0);
            param_hub_swap_data(hub);
            best = std::min(best, kelbench::seconds_since(t0) * 1e3);
        }
        kelbench::report("gather_1000_ms", best, "ms");
    }
    {
        double best = 1e9;
        for (int rep = 0; rep < (tick_only ? 2000 : 50); rep++) {
            l.advance(1000);
            double now = 0;
            scheduler_gettime(l.s, &now);
            // The target alternates between 1.0 and 0.0, so each repetition asks for a change.
            // Setting the values and moving the time on by 10 stay outside the timed part, which
            // is the tick alone.
            for (int i = 0; i < n; i++) param_hub_set_automation_value(hub, i, (rep % 2) ? 0.0 : 1.0, now, 100, 0);
            l.advance(10);
            auto t0 = kelbench::clock::now();
            param_hub_tick(hub);
            best = std::min(best, kelbench::seconds_since(t0) * 1e6);
        }
        kelbench::report("hub_tick_1000_us", best, "us");
    }
    {
        double now = 0;
        scheduler_gettime(l.s, &now);
        const int calls = 200000;
        // Warm: every description scheduled once, so the loop measures the steady state.
        for (int i = 0; i < n; i++) param_hub_set_automation_value(hub, i, 0.5, now, 100, 0);
        // The count is cleared before the flag goes up, and the flag drops before report runs, so
        // allocations made by the reporting are not included.
        g_allocs.store(0);
        g_counting.store(true);
        auto t0 = kelbench::clock::now();
        // 200,000 calls over 1,000 descriptions reach each one 200 times.
        for (int i = 0; i < calls; i++) param_hub_set_automation_value(hub, i % n, (i % 100) / 100.0, now, 100, 0);
        double ns = kelbench::seconds_since(t0) * 1e9 / calls;
        g_counting.store(false);
        kelbench::report("setautomationvalue_ns", ns, "ns");
        kelbench::report("setautomationvalue_allocations", (double)g_allocs.load(), "count");
    }
    if (!tick_only) {
        // A snapshot of the 1,000 parameters: taken (its .kelsnap file written) and restored.
        char tmpl[] = "/tmp/kelbench_snap.XXXXXX";
        std::string home = mkdtemp(tmpl);
        std::filesystem::create_directories(home + "/kel");
        // Points the data directory at the temporary one before the first snapshot is taken; the
        // whole tree is removed after the last.
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        jpatcher_setname(l.p, gensym("bench"));
        double take = 1e9, restore = 1e9;
        t_atom zero;
        atom_setlong(&zero, 0);
        for (int rep = 0; rep < 20; rep++) {
            auto t0 = kelbench::clock::now();
            // The first message carries no argument; the later ones pass 0, the same number
            // restore is given.
            object_method_typed(l.p, gensym("snapshot"), rep ? 1 : 0, &zero, nullptr);
            take = std::min(take, kelbench::seconds_since(t0) * 1e3);
            // Work left on the scheduler runs here, between the two timed calls.
            l.advance(1000);
            t0 = kelbench::clock::now();
            object_method_typed(l.p, gensym("restore"), 1, &zero, nullptr);
            restore = std::min(restore, kelbench::seconds_since(t0) * 1e3);
            l.advance(1000);
        }
        kelbench::report("snapshot_take_1000_ms", take, "ms");
        kelbench::report("snapshot_restore_1000_ms", restore, "ms");
        std::filesystem::remove_all(home);
    }
    {
        // A preset box over 500 recorded boxes: one store, one recall.
        std::string doc = "{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"preset\",\"id\":\"obj-0\","
                          "\"patching_rect\":[0,0,100,40]}}";
        // Starts at 1 because obj-0 is the preset box, which also makes the leading comma right
        // for every entry.
        for (int i = 1; i <= 500; i++)
            doc += ",{\"box\":{\"kelclass\":\"benchheld\",\"id\":\"obj-" + std::to_string(i) +
                   "\",\"patching_rect\":[0,0,10,10]}}";
        doc += "],\"lines\":[]}}";
        t_jpatcher* p = jpatcher_load_text(doc.data(), doc.size(), "bench");
        t_object* x = jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-0")));
        t_atom one;
        atom_setlong(&one, 1);
        auto held = [&](int i) { return (Held*)jbox_get_object(jpatcher_getboxfromid(p, gensym(("obj-" + std::to_string(i)).c_str()))); };
        // Each box gets a different value, so a recall that mixed up two boxes would show in the
        // check.
        for (int i = 1; i <= 500; i++) held(i)->value = i;
        double store = 1e9, recall = 1e9;
        for (int rep = 0; rep < 20; rep++) {
            auto t0 = kelbench::clock::now();
            object_method_typed(x, gensym("store"), 1, &one, nullptr);
            store = std::min(store, kelbench::seconds_since(t0) * 1e3);
            t0 = kelbench::clock::now();
            object_method_typed(x, gensym("int"), 1, &one, nullptr);
            recall = std::min(recall, kelbench::seconds_since(t0) * 1e3);
        }
        // The figures count only when every box was recorded and brought back.
        for (int i = 1; i <= 500; i++) held(i)->value = 0;
        // The values were just set to 0, so only a working recall can bring each i back. A
        // mismatch returns before either preset figure is reported.
        object_method_typed(x, gensym("int"), 1, &one, nullptr);
        for (int i = 1; i <= 500; i++)
            if (held(i)->value != i) {
                std::fprintf(stderr, "preset bench: box %d not recalled\n", i);
                return 1;
            }
        kelbench::report("preset_store_500_ms", store, "ms");
        kelbench::report("preset_recall_500_ms", recall, "ms");
        object_free(p);
    }
    return 0;
}
