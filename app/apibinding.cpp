// The binding to the outside API library: found and loaded once, early in start-up,
// given the ABI value 1 and then the address of every function of the table whose
// setter it has, group by group; unloaded as the last step of shut-down. It runs
// before the console exists, so it reports nothing.
#include "app/kel_apibinding.h"

#include <cstdio>
#include <cstring>
#include <cstdint>
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Framework {
    std::string path;
    void* code = nullptr;
};
Framework* s_framework = nullptr;
bool s_folders_set = false;
std::string s_privatedir, s_systemdir;

constexpr const char* kLibrary = "libkelapi.so";
constexpr const char* kSystemDir = "/usr/lib/kel";

std::string private_dir() {
    if (s_folders_set) return s_privatedir;
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    exe[n] = 0;
    std::string dir(exe);
    dir.erase(dir.find_last_of('/') == std::string::npos ? 0 : dir.find_last_of('/'));
    return dir + "/../lib/kel";
}
std::string system_dir() { return s_folders_set ? s_systemdir : kSystemDir; }

// Code from a shared folder is loaded only when nobody but root can have put it there.
bool root_only(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The loaded segments of the image holding Kel's own functions, found once: asking
// the dynamic linker about each address would search its whole symbol table each time.
struct Range {
    uintptr_t from, to;
};
std::vector<Range> own_image() {
    struct Search {
        uintptr_t probe;
        std::vector<Range> ranges;
    } search{reinterpret_cast<uintptr_t>(&machoglue_init), {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            std::vector<Range> ranges;
            bool holds = false;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD) continue;
                Range r{info->dlpi_addr + ph.p_vaddr, info->dlpi_addr + ph.p_vaddr + ph.p_memsz};
                if (s->probe >= r.from && s->probe < r.to) holds = true;
                ranges.push_back(r);
            }
            if (!holds) return 0;
            s->ranges = ranges;
            return 1;
        },
        &search);
    return search.ranges;
}
bool in_image(const std::vector<Range>& image, const void* address) {
    auto a = reinterpret_cast<uintptr_t>(address);
    for (const Range& r : image)
        if (a >= r.from && a < r.to) return true;
    return false;
}

} // namespace

void* machoglue_get(const char* name) {
    std::string own = private_dir();
    struct stat st {};
    if (!own.empty() && stat((own + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return new Framework{own + "/" + name};
    std::string sys = system_dir();
    std::string file = sys + "/" + name;
    if (sys.empty() || stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    if (!root_only(sys) || !root_only(file)) return nullptr;
    return new Framework{file};
}

void machoglue_setfolders(const char* privatedir, const char* systemdir) {
    s_folders_set = privatedir || systemdir;
    s_privatedir = privatedir ? privatedir : "";
    s_systemdir = systemdir ? systemdir : "";
}

void kel_apibinding_bindgroup(short group) {
    if (!s_framework || !s_framework->code) return;
    const t_kel_apientry* entries = nullptr;
    long n = kel_apibinding_table(&entries);
    static const std::vector<Range> image = own_image();
    char name[256];
    for (long i = 0; i < n; ++i) {
        const t_kel_apientry& e = entries[i];
        if (e.group != group) continue;
        snprintf(name, sizeof name, "fset_%s", kel_apientry_name(&e));
        auto setter = (void (*)(void*))dlsym(s_framework->code, name);
        // A function Kel lacks has no address; a name a system library happens to
        // define is not Kel's function.
        if (!setter || !e.address || !in_image(image, e.address)) continue;
        setter(e.address);
    }
}

// One routine per group, named machoglue_link + the group's number + "_" + its name; the
// name does not say what the group holds (groups 9 and 14 are both systhread, group 16,
// timeline, holds two file-type helpers).
extern "C" {
#define KEL_API_ENTRY(group, fn, kind)
#define KEL_API_GROUP(number, routine) \
    void routine(void) { kel_apibinding_bindgroup(number); }
#include "app/kel_apibinding.def"
#undef KEL_API_GROUP
}

void machoglue_init(void) {
    if (s_framework) return;
    s_framework = (Framework*)machoglue_get(kLibrary);
    if (!s_framework) return;
    s_framework->code = dlopen(s_framework->path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!s_framework->code) return;
    if (auto abi_set = (void (*)(long))dlsym(s_framework->code, "abi_set")) abi_set(1);
#define KEL_API_GROUP(number, routine) routine();
#include "app/kel_apibinding.def"
#undef KEL_API_GROUP
#undef KEL_API_ENTRY
}

void machoglue_close(void) {
    if (!s_framework) return;
    if (s_framework->code) dlclose(s_framework->code);
    delete s_framework;
    s_framework = nullptr;
}
