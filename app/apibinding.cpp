// The binding to the outside API library: found and loaded once, early in start-up,
// given the ABI value 1 and then the address of every function of the table whose
// setter it has, group by group; unloaded as the last step of shut-down. It runs
// before the console exists, so it reports nothing.
#include "app/kel_apibinding.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

bool same_image(void* a, const void* b) {
    Dl_info ia{}, ib{};
    return dladdr(a, &ia) && dladdr(b, &ib) && ia.dli_fbase == ib.dli_fbase;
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
    char name[256];
    for (long i = 0; i < n; ++i) {
        const t_kel_apientry& e = entries[i];
        if (e.group != group) continue;
        snprintf(name, sizeof name, "fset_%s", e.name);
        auto setter = (void (*)(void*))dlsym(s_framework->code, name);
        // A function Kel lacks has no address; a name a system library happens to
        // define is not Kel's function.
        if (!setter || !e.address || !same_image(e.address, (const void*)&machoglue_init)) continue;
        setter(e.address);
    }
}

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
