// Search-path cache: building it over 100,000 files and finding a name through it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bench_util.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"

// Builds a temporary tree of 100 folders with 1,000 empty files each, then times the path cache
// over it: first the build, then lookups of spread names, of one repeated name, with a disk check
// each time, and through the full locate call. The order is fixed: the environment is set before
// the libraries start, and the files exist before the cache is built. Two checks stop the program
// before the lookups are timed if files are missing from the cache or names cannot be found. The
// tree is removed at the end.
int main() {
    char tmpl[] = "/tmp/kel-bench-files-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::string root = tmpl;
    // These are set before path_init so that per-user folders looked up through them fall inside
    // the temporary tree. Each folder is simply named after its variable.
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        std::string d = root + "/" + v;
        mkdir(d.c_str(), 0700);
        setenv(v, d.c_str(), 1);
    }
    const int folders = 100, per = 1000;
    std::string search = root + "/search";
    mkdir(search.c_str(), 0755);
    std::vector<std::string> names;
    for (int f = 0; f < folders; ++f) {
        std::string folder = search + "/f" + std::to_string(f);
        mkdir(folder.c_str(), 0755);
        for (int i = 0; i < per; ++i) {
            std::string name = "obj" + std::to_string(f) + "_" + std::to_string(i) + ".txt";
            int fd = open((folder + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
            // A file that could not be created is passed over here; the count check after the
            // build catches the shortfall.
            if (fd >= 0) close(fd);
            // Takes files 0, 97, 194 up to 970, which is 11 from each folder and 1,100 names in
            // all.
            if (i % 97 == 0) names.push_back(name);
        }
    }
    obex_init();
    path_init();
    fileformat_init();
    short top = path_new_fromposix(search.c_str());
    path_addpath(top, 1, 0);

    // The cache lists its folders at its first use: the figure takes both.
    auto t0 = kelbench::clock::now();
    path_buildcache();
    t_pathcache_fast* cache = path_getcache();
    double build = kelbench::seconds_since(t0);
    long nfolders = 0, nfiles = 0, nbases = 0;
    pathcache_fast_counts(cache, &nfolders, &nfiles, &nbases);
    // More files than were made here are accepted; fewer mean the tree was not wholly cached and
    // the figures would be for a smaller job.
    if (nfiles < long(folders) * per) {
        std::fprintf(stderr, "cache holds %ld files, expected %d\n", nfiles, folders * per);
        return 1;
    }
    kelbench::report("cache_build_ms", build * 1000.0, "ms");

    // Warm once, then time many lookups of names spread over every folder.
    const int rounds = 200;
    char buf[MAX_PATH_CHARS];
    long found = 0;
    for (auto& n : names) {
        snprintf(buf, sizeof buf, "%s", n.c_str());
        short vol = 0;
        t_fourcc type = 0;
        // Zero means found, so the comparison adds 1 for each hit.
        found += pathcache_fast_locatefile(path_getcache(), buf, &vol, &type, nullptr, 0) == 0;
    }
    if (found != long(names.size())) {
        std::fprintf(stderr, "found %ld of %zu\n", found, names.size());
        return 1;
    }
    t0 = kelbench::clock::now();
    long lookups = 0;
    // 200 rounds of 1,100 names make 220,000 lookups.
    for (int r = 0; r < rounds; ++r)
        for (auto& n : names) {
            // The call takes a writable buffer, so each lookup starts from a new copy of the name;
            // the copying is part of the measured time.
            snprintf(buf, sizeof buf, "%s", n.c_str());
            short vol = 0;
            t_fourcc type = 0;
            long e = pathcache_fast_locatefile(path_getcache(), buf, &vol, &type, nullptr, 0);
            kelbench::keep(e);
            ++lookups;
        }
    double each = kelbench::seconds_since(t0) / double(lookups);
    kelbench::report("locate_cached_spread_ns", each * 1e9, "ns");

    // One name asked for again and again, as when a patcher holds many boxes of one class.
    const std::string one = names[names.size() / 2];
    t0 = kelbench::clock::now();
    lookups = 0;
    for (int r = 0; r < 200000; ++r) {
        // The name is entry 550 of 1,100, "obj50_0.txt". The extra byte carries the terminating
        // null.
        memcpy(buf, one.c_str(), one.size() + 1);
        short vol = 0;
        t_fourcc type = 0;
        long e = pathcache_fast_locatefile(path_getcache(), buf, &vol, &type, nullptr, 0);
        kelbench::keep(e);
        ++lookups;
    }
    kelbench::report("locate_cached_ns", kelbench::seconds_since(t0) / double(lookups) * 1e9, "ns");

    // With the freshness window off every lookup checks the file on disk once.
    pathcache_fast_setfreshness(0);
    t0 = kelbench::clock::now();
    lookups = 0;
    // Only 20 rounds, 22,000 lookups, as each one now goes to the disk.
    for (int r = 0; r < 20; ++r)
        for (auto& n : names) {
            memcpy(buf, n.c_str(), n.size() + 1);
            short vol = 0;
            t_fourcc type = 0;
            long e = pathcache_fast_locatefile(path_getcache(), buf, &vol, &type, nullptr, 0);
            kelbench::keep(e);
            ++lookups;
        }
    kelbench::report("locate_checked_ns", kelbench::seconds_since(t0) / double(lookups) * 1e9, "ns");
    // The freshness window is switched on again so that the next figure does not include a disk
    // check per lookup.
    pathcache_fast_setfreshness(100);

    // The whole road of a lookup by name (conforming, default path, cache).
    t0 = kelbench::clock::now();
    lookups = 0;
    // A quarter of the rounds: 50 passes, or 55,000 lookups.
    for (int r = 0; r < rounds / 4; ++r)
        for (auto& n : names) {
            snprintf(buf, sizeof buf, "%s", n.c_str());
            short vol = 0;
            t_fourcc type = 0;
            long e = locatefile_extended(buf, &vol, &type, nullptr, 0);
            kelbench::keep(e);
            ++lookups;
        }
    kelbench::report("locatefile_extended_ns", kelbench::seconds_since(t0) / double(lookups) * 1e9, "ns");

    std::string cmd = "rm -rf '" + root + "'";
    // If the tree cannot be removed the program exits with 1, although all figures have been
    // reported by then.
    if (system(cmd.c_str()) != 0) return 1;
    return 0;
}
