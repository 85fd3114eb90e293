/*
 * Loads libcrypto at run time and fills a table of function pointers with dlsym. The first call of
 * kel_libcrypto does the work and later calls share the table. A missing library or symbol prints
 * a message and aborts, so callers need not test the listed pointers for null.
 */
#define KEL_LIBCRYPTO_LOADER
#include "data/kel_libcrypto.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

#ifndef KEL_LIBCRYPTO_SONAME
#define KEL_LIBCRYPTO_SONAME "libcrypto.so.3"
#endif

namespace {

KelLibcrypto load() {
    KelLibcrypto r{};
    void* lib = dlopen(KEL_LIBCRYPTO_SONAME, RTLD_NOW | RTLD_LOCAL);
    auto fail = [](const char* what) {
        std::fprintf(stderr, "kel: cannot load %s: %s\n", KEL_LIBCRYPTO_SONAME, what ? what : "");
        std::abort();
    };
    if (!lib) fail(dlerror());
#define KEL_LIBCRYPTO_LOAD(name)                                                                                       \
    if (!(r.name = reinterpret_cast<decltype(r.name)>(dlsym(lib, #name)))) fail(#name);
    KEL_LIBCRYPTO_NAMES(KEL_LIBCRYPTO_LOAD)
#undef KEL_LIBCRYPTO_LOAD
    return r;
}

} // namespace

const KelLibcrypto& kel_libcrypto() {
    static const KelLibcrypto r = load();   // thread-safe once
    return r;
}
