// A recording stand-in for the outside API library: "abi_set" and every "fset_"
// setter note their call. Built twice: complete, and (KELAPIREC_PARTIAL) without
// "abi_set" and without the setters of groups 2 and 30.
// With KELAPIREC_LOG set, unloading writes the calls there, one a line, each address
// judged against the program's own symbol of that name, and a last line "unloaded".
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {
struct Call {
    std::string name;
    void* address;
    std::string judged;
};
std::vector<Call>& calls() {
    // Kept past the library's own destructors: the log is written by one of them.
    static auto* v = new std::vector<Call>;
    return *v;
}
void record(const char* name, void* address) { calls().push_back({name, address, ""}); }

// Judged when the log is written: the program's own symbol of that name, or, for a
// name it does not export, an address inside the program.
std::string judge(const Call& c) {
    if (!c.judged.empty()) return c.judged;
    void* own = dlsym(RTLD_DEFAULT, c.name.c_str());
    Dl_info info{}, main_info{};
    bool in_main = dladdr(c.address, &info) && dladdr(dlsym(RTLD_DEFAULT, "machoglue_init"), &main_info) &&
                   info.dli_fbase == main_info.dli_fbase;
    return own == c.address ? "same" : (!own && in_main) ? "unexported" : "differs";
}

struct Log {
    ~Log() {
        const char* path = std::getenv("KELAPIREC_LOG");
        if (!path) return;
        if (FILE* f = std::fopen(path, "w")) {
            for (const Call& c : calls()) std::fprintf(f, "%s %s\n", c.name.c_str(), judge(c).c_str());
            std::fprintf(f, "unloaded\n");
            std::fclose(f);
        }
        std::fprintf(stderr, "kelapirec: unloaded\n");
    }
} s_log;
} // namespace

#define REC_VIS_DEFAULT __attribute__((visibility("default")))
#ifdef KELAPIREC_PARTIAL
#define REC_VIS_2 __attribute__((visibility("hidden")))
#define REC_VIS_30 __attribute__((visibility("hidden")))
#else
#define REC_VIS_2 REC_VIS_DEFAULT
#define REC_VIS_30 REC_VIS_DEFAULT
#endif
#define REC_VIS_1 REC_VIS_DEFAULT
#define REC_VIS_3 REC_VIS_DEFAULT
#define REC_VIS_4 REC_VIS_DEFAULT
#define REC_VIS_5 REC_VIS_DEFAULT
#define REC_VIS_6 REC_VIS_DEFAULT
#define REC_VIS_7 REC_VIS_DEFAULT
#define REC_VIS_8 REC_VIS_DEFAULT
#define REC_VIS_9 REC_VIS_DEFAULT
#define REC_VIS_10 REC_VIS_DEFAULT
#define REC_VIS_11 REC_VIS_DEFAULT
#define REC_VIS_12 REC_VIS_DEFAULT
#define REC_VIS_13 REC_VIS_DEFAULT
#define REC_VIS_14 REC_VIS_DEFAULT
#define REC_VIS_15 REC_VIS_DEFAULT
#define REC_VIS_16 REC_VIS_DEFAULT
#define REC_VIS_17 REC_VIS_DEFAULT
#define REC_VIS_18 REC_VIS_DEFAULT
#define REC_VIS_19 REC_VIS_DEFAULT
#define REC_VIS_20 REC_VIS_DEFAULT
#define REC_VIS_21 REC_VIS_DEFAULT
#define REC_VIS_22 REC_VIS_DEFAULT
#define REC_VIS_23 REC_VIS_DEFAULT
#define REC_VIS_24 REC_VIS_DEFAULT
#define REC_VIS_25 REC_VIS_DEFAULT
#define REC_VIS_26 REC_VIS_DEFAULT
#define REC_VIS_27 REC_VIS_DEFAULT
#define REC_VIS_28 REC_VIS_DEFAULT
#define REC_VIS_29 REC_VIS_DEFAULT
#define REC_VIS_31 REC_VIS_DEFAULT
#define REC_VIS_32 REC_VIS_DEFAULT

extern "C" {
#define KEL_API_GROUP(number, routine)
#define KEL_API_ENTRY(group, fn, kind) REC_##kind(group, fn)
#define REC_SETTER(group, fn) \
    REC_VIS_##group void fset_##fn(void* address) { record(#fn, address); }
#define REC_EXPORTED(group, fn) REC_SETTER(group, fn)
#define REC_HIDDEN(group, fn) REC_SETTER(group, fn)
#define REC_AGAIN(group, fn)
#include "app/kel_apibinding.def"

#ifndef KELAPIREC_PARTIAL
REC_VIS_DEFAULT void abi_set(long value) { calls().push_back({"abi_set", nullptr, std::to_string(value)}); }
#endif
REC_VIS_DEFAULT long kelapirec_count(void) { return (long)calls().size(); }
REC_VIS_DEFAULT const char* kelapirec_name(long i) { return calls()[(size_t)i].name.c_str(); }
REC_VIS_DEFAULT void* kelapirec_address(long i) { return calls()[(size_t)i].address; }
}
