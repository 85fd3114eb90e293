// Fuzz target: the bytes up to the first zero are a pattern, the rest a text to
// search and, after a second zero, a replacement. Compiling, matching and
// replacing give a result or an error, never a crash or a leak.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "data/kel_pcre.h"

static void quiet(t_object*, long, long, const char*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        obex_init();
        kel_set_post_sink(quiet);
        kelpcre_init();
        return true;
    }();
    (void)ready;
    std::string all(reinterpret_cast<const char*>(data), size);
    size_t z = all.find('\0');
    std::string pattern = all.substr(0, z);
    std::string rest = z == std::string::npos ? std::string() : all.substr(z + 1);
    size_t z2 = rest.find('\0');
    std::string text = rest.substr(0, z2);
    t_kelpcre* x = kelpcre_new(pattern.c_str());
    if (!x) return 0;
    if (z2 != std::string::npos) kelpcre_setreplacement(x, rest.c_str() + z2 + 1);
    t_atomarray* m = nullptr;
    char* sub = nullptr;
    t_kel_err err = kelpcre_execute(x, text.c_str(), &m, &sub);
    if (err == 0 && !m) abort();
    if (err != 0 && (m || sub)) abort();
    if (m) object_free(m);
    sysmem_freeptr(sub);
    object_free(x);
    return 0;
}
