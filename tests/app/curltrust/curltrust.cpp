// A stand-in for libcurl in the https tests. Its soname is "libcurl.so", so once a test
// has opened it, the toolkit's web streams open it under that name; every function but
// one comes from the real library it links. The one, curl_easy_init, gives each new
// handle the test's file of certificates to trust, as a user's certificate bundle would.
#include <curl/curl.h>
#include <dlfcn.h>

#include <mutex>
#include <string>

namespace {
std::mutex g_mu;
std::string g_certificates;
} // namespace

extern "C" {

// The file of certificates trusted besides the system's own; empty leaves curl as it is.
__attribute__((visibility("default"))) void curltrust_set(const char* file) {
    std::lock_guard<std::mutex> g(g_mu);
    g_certificates = file ? file : "";
}

__attribute__((visibility("default"))) CURL* curl_easy_init(void) {
    using Init = CURL* (*)();
    static Init real = [] {
        void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
        return lib ? reinterpret_cast<Init>(dlsym(lib, "curl_easy_init")) : nullptr;
    }();
    CURL* h = real ? real() : nullptr;
    std::lock_guard<std::mutex> g(g_mu);
    if (h && !g_certificates.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, g_certificates.c_str());
    return h;
}

} // extern "C"
