// Unpacking an archive of 1,000 files of 10 KB each into a fresh folder (the median of
// several runs, wall time, since most of the work is the file system's).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "projects/kel_zip.h"

namespace fs = std::filesystem;

// Writes the sample files in ten groups below a temporary folder, packs them once, then unpacks
// that archive seven times and reports the median in milliseconds. A failed pack or unpack prints
// its reason and ends the program with 1.
int main() {
    char tmpl[] = "/tmp/kel-bench-archives-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::string root = tmpl, src = root + "/src";
    uint32_t v = 1;
    for (int i = 0; i < 1000; ++i) {
        std::string dir = src + "/group" + std::to_string(i / 100);
        fs::create_directories(dir);
        std::string bytes(10 * 1024, '\0');
        for (char& c : bytes) {
            // Unsigned arithmetic wraps, so the fixed seed gives the same bytes in each run. The
            // remainder plus 40 lies between 40 and 87, which is printable ASCII.
            v = v * 1103515245u + 12345u;
            c = char((v >> 16) % 48 + 40);
        }
        std::ofstream(dir + "/file" + std::to_string(i) + ".txt", std::ios::binary) << bytes;
    }
    std::string archive = root + "/a.zip", why;
    if (!kelzip::pack(src, archive, "src", why)) {
        std::fprintf(stderr, "archives: %s\n", why.c_str());
        return 1;
    }
    std::vector<double> runs;
    for (int r = 0; r < 7; ++r) {
        std::string out = root + "/out" + std::to_string(r);
        fs::create_directories(out);
        auto t0 = kelbench::clock::now();
        bool ok = kelzip::unpack(archive, out, nullptr, why);
        runs.push_back(kelbench::seconds_since(t0) * 1000.0);
        if (!ok) {
            std::fprintf(stderr, "archives: %s\n", why.c_str());
            return 1;
        }
        // Removed after the time is taken, so deletion is not part of the figure.
        fs::remove_all(out);
    }
    kelbench::report("kelzlib_unpack_1k_files_ms", kelbench::median(runs), "ms");
    fs::remove_all(root);
    return 0;
}
