// A vaultry with one-atom pattr clients, through the bundle loaded as the application
// loads it: a full harvest, "store", plain and interpolated recalls and a mix of four
// slots, in ms per call (median of repeated runs); and the data files of 1,000 clients by
// 100 slots written and read. Clients sit beside the vaultry (one
// level) or spread over ten nested subpatchers (ten levels).
#include <sys/wait.h>
#include "app/kel_patcherclasses.h"
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_loader.h"
#include "objects/kel_objects.h"
#include "patcher/jpatcher.h"
#include "sched/kel_qelem.h"

namespace {

// Measures a vaultry by driving it with text messages, as a patch would. Patcher text with the
// wanted number of clients is generated and loaded, the clients are found by walking the patcher,
// and slots are filled by setting each client and then sending "store". After that, run times
// harvest, store and recalls, while files times writing and reading. The bundle has to be loaded
// before either is called, and main does this once, ahead of the forks, so that the children
// inherit it.
std::string boxes(int count, int level, int levels) {
    std::string r;
    // The outermost level takes the remainder: 1003 clients over 10 levels give 103 at level 0 and
    // 100 at each of the others.
    int here = count / levels + (level == 0 ? count % levels : 0);
    for (int i = 0; i < here; ++i) {
        if (!r.empty()) r += ",";
        // The level is part of the client's name, as in "c3_7", so names differ across the nested
        // patchers, while the box ids start again from c0 in each one.
        r += "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"pattr c" + std::to_string(level) + "_" + std::to_string(i) +
             "\",\"id\":\"c" + std::to_string(i) + "\",\"patching_rect\":[10,10,60,22]}}";
    }
    // The next level is one more box in this list. Its leading comma relies on a client box before
    // it, so count must not be smaller than levels.
    if (level + 1 < levels)
        r += ",{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p l" + std::to_string(level + 1) +
             "\",\"id\":\"sub\",\"patching_rect\":[10,10,60,22],\"patcher\":{\"boxes\":[" +
             boxes(count, level + 1, levels) + "]}}}";
    return r;
}

// Walks depth first and appends to out, so a client's index is fixed by the document's order. The
// callers derive each client's value from that index.
void clients_of(t_jpatcher* p, std::vector<t_object*>& out) {
    for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) {
        t_object* o = jbox_get_object(b);
        if (!o) continue;
        if (jpatcher_is_patcher(o)) clients_of((t_jpatcher*)o, out);
        else if (object_classname(o) == gensym("pattr")) out.push_back(o);
    }
}

// Sends a line of text as a typed message. A leading symbol is the selector and the rest its
// arguments, so "store 3" becomes store with one argument; a lone "1" goes out as int and a lone
// "1.25" as float. Text with a number first and more atoms after it sends nothing.
void message(t_object* x, const char* text) {
    long ac = 0;
    t_atom* av = nullptr;
    atom_setparse(&ac, &av, text);
    if (ac > 0 && av[0].a_type == A_SYM) typedmess(x, av[0].a_w.w_sym, short(ac - 1), av + 1);
    else if (ac == 1 && av[0].a_type == A_LONG) typedmess(x, gensym("int"), 1, av);
    else if (ac == 1) typedmess(x, gensym("float"), 1, av);
    // atom_setparse was handed a null array and allocated this one, so it is released here.
    sysmem_freeptr(av);
}

// Calls f with the run's index, which lets callers alternate between two messages. With an odd
// number of runs the result is the true middle, as index 4 of 9; runs must be at least 1.
template <class F> double median_ms(int runs, F&& f) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        auto t0 = kelbench::clock::now();
        f(i);
        ms.push_back(kelbench::seconds_since(t0) * 1000.0);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void run(int count, int levels, bool all) {
    std::string doc = "{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"vaultry bench\",\"id\":\"v\","
                      "\"patching_rect\":[10,10,60,22]}}," +
                      boxes(count, 0, levels) + "]}}";
    t_jpatcher* p = jpatcher_load_text(doc.data(), doc.size(), "vaultry bench");
    if (!p) {
        std::printf("vaultry_bench_load failed -\n");
        return;
    }
    jpatcher_loadbang(p);
    for (int i = 0; i < 8; ++i) kel_pump_invoke();
    t_object* v = jbox_get_object(jpatcher_getboxfromid(p, gensym("v")));
    std::vector<t_object*> clients;
    clients_of(p, clients);
    std::string tail = "_" + std::to_string(count) + (levels > 1 ? "_10levels" : "") + "_ms";
    // Client i holds i * slot, so client 10 stores 10, 20, 30 and 40. The slots differ for each
    // client but the first, which gives interpolated recalls real work.
    for (int slot = 1; slot <= 4; ++slot) {
        for (size_t i = 0; i < clients.size(); ++i) {
            t_atom a;
            atom_setlong(&a, long(i) * slot);
            typedmess(clients[i], gensym("int"), 1, &a);
        }
        message(v, ("store " + std::to_string(slot)).c_str());
    }
    // The cases with 10,000 clients pass false and time the interpolated recall alone, with more
    // runs.
    if (all) {
        double h = median_ms(9, [&](int) { object_attr_setlong(v, gensym("greedy"), 0); });
        kelbench::report(("harvest" + tail).c_str(), h, "ms");
        // Slot 5 lies outside the four slots recalled below, so repeated stores leave those
        // unchanged.
        kelbench::report(("store" + tail).c_str(), median_ms(101, [&](int) { message(v, "store 5"); }), "ms");
        // Alternates between two slots, so that each recall moves the clients to other values
        // instead of setting the ones they already hold.
        kelbench::report(("recall_int" + tail).c_str(),
                         median_ms(101, [&](int i) { message(v, i % 2 ? "1" : "2"); }), "ms");
    }
    kelbench::report(("recall_float" + tail).c_str(),
                     median_ms(all ? 101 : 301, [&](int i) { message(v, i % 2 ? "1.25" : "1.75"); }), "ms");
    if (all)
        kelbench::report(("recallmulti4" + tail).c_str(),
                         median_ms(101, [&](int i) { message(v, i % 2 ? "recallmulti 1 2 3 4" : "recallmulti 1.5 2 3 4"); }),
                         "ms");
    object_free(p);
    for (int i = 0; i < 8; ++i) kel_pump_invoke();
}

// 1,000 clients by 100 slots written and read back as XML and as JSON, in ms per file.
void files() {
    std::string doc = "{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"vaultry files\",\"id\":\"v\","
                      "\"patching_rect\":[10,10,60,22]}}," +
                      boxes(1000, 0, 1) + "]}}";
    t_jpatcher* p = jpatcher_load_text(doc.data(), doc.size(), "vaultry files");
    if (!p) return;
    jpatcher_loadbang(p);
    for (int i = 0; i < 8; ++i) kel_pump_invoke();
    t_object* v = jbox_get_object(jpatcher_getboxfromid(p, gensym("v")));
    std::vector<t_object*> clients;
    clients_of(p, clients);
    // Each pair of client and slot gets its own value: client 5 in slot 3 holds 3.005.
    for (int slot = 1; slot <= 100; ++slot) {
        for (size_t i = 0; i < clients.size(); ++i) {
            t_atom a;
            atom_setfloat(&a, double(i) * 0.001 + slot);
            typedmess(clients[i], gensym("float"), 1, &a);
        }
        message(v, ("store " + std::to_string(slot)).c_str());
    }
    // An array rather than a pointer to a literal, because mkdtemp writes the final name into it.
    char dir[] = "/tmp/vaultrybenchXXXXXX";
    if (!mkdtemp(dir)) return;
    // The format name forms both the message, as in "writexml", and the file's extension; the read
    // message is the same for both formats.
    for (const char* fmt : {"xml", "json"}) {
        std::string file = std::string(dir) + "/bench." + fmt;
        std::string w = std::string("write") + fmt + " " + file;
        // The pumps run inside the timed function, so any work they carry out counts towards the
        // file's time.
        double wms = median_ms(5, [&](int) {
            message(v, w.c_str());
            for (int i = 0; i < 4; ++i) kel_pump_invoke();
        });
        // Reads the file that the last write left, hence the unlink only after both medians.
        double rms = median_ms(5, [&](int) {
            message(v, ("read " + file).c_str());
            for (int i = 0; i < 4; ++i) kel_pump_invoke();
        });
        kelbench::report((std::string(fmt) + "_write_1000x100_ms").c_str(), wms, "ms");
        kelbench::report((std::string(fmt) + "_read_1000x100_ms").c_str(), rms, "ms");
        unlink(file.c_str());
    }
    // rmdir removes only an empty directory, so it has to follow the unlink of both files.
    rmdir(dir);
    object_free(p);
    for (int i = 0; i < 8; ++i) kel_pump_invoke();
}

} // namespace

int main(int argc, char** argv) {
    obex_init();
    obj2_init();
    internals_initclass();
    kel_patcherclasses_init();
    std::string dir = std::string(KEL_BENCH_BINARY_DIR) + "/externals";
    kel_loader_addfolder(dir.c_str());
    if (external_load("vaultry", 0, gensym("vaultry")) != 0) {
        std::fprintf(stderr, "vaultry bundle not found in %s\n", dir.c_str());
        return 1;
    }
    // "deep" runs only the slowest case (for profiling).
    if (argc > 1 && std::string(argv[1]) == "deep") {
        // Runs in this process and not in a child, so a profiler attached to it sees the work
        // directly.
        run(10000, 10, false);
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "files") {
        files();
        return 0;
    }
    // Each case in a process of its own, so that none runs in the heap another left.
    struct Case {
        int count, levels;
        bool all;
    };
    for (Case c : {Case{1000, 1, true}, Case{1000, 10, true}, Case{10000, 1, false}, Case{10000, 10, false}}) {
        pid_t pid = fork();
        if (pid == 0) {
            run(c.count, c.levels, c.all);
            std::_Exit(0);
        }
        int status = 0;
        // Waiting here keeps the cases from running side by side and slowing each other. If fork
        // failed, pid is -1, which waitpid would take as any child, so the case is passed over.
        if (pid > 0) waitpid(pid, &status, 0);
    }
    pid_t pid = fork();
    if (pid == 0) {
        files();
        std::_Exit(0);
    }
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    return 0;
}
