// Lookups through a current project: a hit among 2,000 items with 20 search folders of
// 50 files each, and the folders the path code asks of the project at every lookup; and a
// refresh of the dependency list of a patcher of 200 abstraction boxes over 50 unchanged
// files.
#include <algorithm>
#include "app/kel_patcherclasses.h"
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_post.h"
#include "patcher/jpatcher.h"
#include "projects/kel_dependencylist.h"
#include "projects/kel_project.h"

namespace fs = std::filesystem;

namespace {
// Takes each posted message and drops it, so posting adds no console output to the timed loops.
void quiet(t_object*, long, long, const char*) {}

// Sorts its own copy, so the caller's list keeps its order. The list must not be empty; nine
// rounds give element 4, the fifth smallest, so one slow round does not set the figure.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main() {
    char tmpl[] = "/tmp/kel-bench-projects-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    // mkdtemp fills in the X's of tmpl in place, so the copy is taken only after it has succeeded.
    std::string root = tmpl;
    // Set before the init calls below, so whatever they or later code look up through these
    // variables lands in the scratch folder.
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "HOME"}) {
        fs::create_directories(root + "/" + v);
        setenv(v, (root + "/" + v).c_str(), 1);
    }
    kel_set_post_sink(quiet);
    obex_init();
    kel_patcherclasses_init();
    path_init();
    fileformat_init();
    project_init();
    std::string proj = root + "/work/Bench";
    fs::create_directories(proj);
    // Each temporary stream closes at the end of its statement, so the file is complete on disk
    // before the next one is made.
    for (int i = 0; i < 2000; ++i) std::ofstream(proj + "/item_" + std::to_string(i) + ".txt") << "x";
    for (int f = 0; f < 20; ++f) {
        std::string folder = root + "/lib/f" + std::to_string(f);
        fs::create_directories(folder);
        for (int i = 0; i < 50; ++i) std::ofstream(folder + "/file_" + std::to_string(f) + "_" + std::to_string(i) + ".txt") << "y";
    }
    t_project* x = project_new(gensym("Bench"), path_new_fromposix(proj.c_str()), 1);
    if (!x) return 1;
    short pf = path_new_fromposix(proj.c_str());
    for (int i = 0; i < 2000; ++i) project_addfile(x, ("item_" + std::to_string(i) + ".txt").c_str(), pf);
    for (int f = 0; f < 20; ++f) {
        t_atom a;
        atom_setsym(&a, gensym((root + "/lib/f" + std::to_string(f)).c_str()));
        project_addsearchpath(x, nullptr, 1, &a);
    }
    project_searchpath_rebuild(x);
    // Both timed loops below rely on this context, which carries the project until
    // eventcontext_end.
    eventcontext_begin(EVENTCONTEXT_UI, 0, nullptr, (t_object*)x);

    const int n = 2000;
    std::vector<double> locate;
    for (int round = 0; round < 9; ++round) {
        auto t0 = kelbench::clock::now();
        long found = 0;
        for (int i = 0; i < n; ++i) {
            char name[MAX_PATH_CHARS];
            // 7919 shares no factor with 2000, so a round asks for each item exactly once in
            // scattered order: 0, 1919, 1838 and so on.
            snprintf(name, sizeof name, "item_%d.txt", (i * 7919) % 2000);
            short vol = 0;
            t_fourcc type = 0;
            // A result of 0 counts as a hit. The name buffer and both outputs are set afresh for
            // each lookup.
            found += locatefile_extended(name, &vol, &type, nullptr, 0) == 0;
        }
        locate.push_back(kelbench::seconds_since(t0) * 1e6 / n);
        if (found != n) std::fprintf(stderr, "only %ld of %d found\n", found, n);
    }
    std::vector<double> gather;
    long count = 0;
    for (int round = 0; round < 9; ++round) {
        auto t0 = kelbench::clock::now();
        for (int i = 0; i < 100000; ++i) {
            short* ids = nullptr;
            // The returned array is the caller's to free, and freeing it is part of the timed
            // cost. count keeps the value of the last call, which is reported below as the number
            // of folders.
            project_getsearchpath(x, &count, &ids);
            kelbench::keep(ids);
            if (ids) sysmem_freeptr(ids);
        }
        gather.push_back(kelbench::seconds_since(t0) * 1e6 / 100000);
    }
    eventcontext_end();
    std::string abs = root + "/abstractions";
    fs::create_directories(abs);
    const char* empty = "{ \"patcher\" : { \"fileversion\" : 1, \"classnamespace\" : \"box\", \"boxes\" : [ ], \"lines\" : [ ] } }\n";
    for (int i = 0; i < 50; ++i) std::ofstream(abs + "/abs" + std::to_string(i) + ".kelpat") << empty;
    {
        std::ofstream top(abs + "/top.kelpat");
        top << "{ \"patcher\" : { \"fileversion\" : 1, \"classnamespace\" : \"box\", \"boxes\" : [ ";
        // The names repeat every 50 boxes: boxes 0, 50, 100 and 150 all use abs0. The 200 boxes
        // therefore name only 50 different files, the count checked after the refreshes.
        for (int i = 0; i < 200; ++i)
            top << (i ? ", " : "") << "{ \"box\" : { \"kelclass\" : \"newobj\", \"text\" : \"abs" << i % 50 << "\", \"id\" : \"obj-"
                << i + 1 << "\", \"patching_rect\" : [ 10.0, 10.0, 60.0, 22.0 ] } }";
        top << " ], \"lines\" : [ ] } }\n";
    }
    short absfolder = path_new_fromposix(abs.c_str());
    path_addpath(absfolder, 0, 0);
    locatefile_setslowsearch(1);
    std::vector<double> refresh;
    long deps = 0;
    // If the load fails, deps stays 0 and refresh stays empty, so the mismatch is printed and the
    // refresh figure is left out.
    if (t_jpatcher* p = jpatcher_load("top.kelpat", absfolder)) {
        t_dependencylist* list = dependencylist_new(p);
        for (int round = 0; round < 9; ++round) {
            auto t0 = kelbench::clock::now();
            dependencylist_refresh(list);
            refresh.push_back(kelbench::seconds_since(t0) * 1e3);
        }
        deps = dependencylist_getsize(list);
        // The list was made from the patcher, so it goes first.
        object_free(list);
        object_free(p);
    }
    // A wrong count only prints a warning; the figures still follow and the exit status stays 0.
    if (deps != 50) std::fprintf(stderr, "%ld dependencies, not 50\n", deps);
    kelbench::report("project_locate_item_us", median(locate), "us");
    kelbench::report("project_getsearchpath_us", median(gather), "us");
    kelbench::report("project_getsearchpath_folders", (double)count, "folders");
    if (!refresh.empty()) kelbench::report("deplist_refresh_unchanged_ms", median(refresh), "ms");
    object_free(x);
    fs::remove_all(root);
    return 0;
}
