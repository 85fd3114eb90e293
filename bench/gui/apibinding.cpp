// What binding the outside API library adds to start-up: finding and loading the
// library, its ABI call and every setter, then unloading it. Needs the recording
// library of the test build (build/tests/apirecorder/kelapirec.so).
#include "app/kel_apibinding.h"
#include "bench_util.h"

#include <algorithm>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

int main() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = 0;
    std::string exe = self;
    std::string dir = exe.substr(0, exe.find_last_of('/') + 1) + "../tests/apirecorder";
    if (access((dir + "/kelapirec.so").c_str(), R_OK) != 0) {
        std::fprintf(stderr, "apibinding: %s/kelapirec.so is missing (build the tests first)\n", dir.c_str());
        return 1;
    }
    // The recorder stands in the private folder under the name the binding looks for.
    char tmpl[] = "/tmp/kelapibench-XXXXXX";
    std::string folder = mkdtemp(tmpl);
    std::string lib = folder + "/libkelapi.so";
    if (symlink((dir + "/kelapirec.so").c_str(), lib.c_str()) != 0) return 1;
    machoglue_setfolders(folder.c_str(), "");
    std::vector<double> ms;
    long setters = 0;
    for (int i = 0; i < 50; ++i) {
        auto t0 = kelbench::clock::now();
        machoglue_init();
        double t = kelbench::seconds_since(t0) * 1000;
        if (void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            if (auto count = (long (*)())dlsym(h, "kelapirec_count")) setters = count() - 1;
            dlclose(h);
        }
        machoglue_close();
        ms.push_back(t);
    }
    std::sort(ms.begin(), ms.end());
    kelbench::report("apibinding_init_median", ms[ms.size() / 2], "ms");
    kelbench::report("apibinding_init_max", ms.back(), "ms");
    kelbench::report("apibinding_setters_called", (double)setters, "calls");
    unlink(lib.c_str());
    rmdir(folder.c_str());
    return 0;
}
