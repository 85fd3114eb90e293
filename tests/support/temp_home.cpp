#include "tests/support/temp_home.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace keltest {

bool make_dirs(const std::string& p) {
    for (size_t i = 1; i <= p.size(); ++i)
        if (i == p.size() || p[i] == '/') ::mkdir(p.substr(0, i).c_str(), 0700);
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
std::mutex g_lock;
std::vector<std::string>* g_doomed;   // never freed: it is read by the exit handler

void remove_doomed() {
    // KEL_TEST_KEEP_TEMP keeps them, for looking at a run's screenshots and files afterwards.
    const char* keep = std::getenv("KEL_TEST_KEEP_TEMP");
    if (keep && *keep) return;
    std::lock_guard<std::mutex> hold(g_lock);
    for (const std::string& p : *g_doomed) {
        std::error_code ec;
        std::filesystem::remove_all(p, ec);
    }
    g_doomed->clear();
}
} // namespace

void remove_at_exit(const std::string& path) {
    // Only folders of our own under /tmp: a fallback of "/tmp" itself is never removed.
    if (path.rfind("/tmp/", 0) != 0 || path.size() <= 5) return;
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_doomed) {
        g_doomed = new std::vector<std::string>;
        // Registered before the fixtures' own objects live, so it runs after they are gone.
        std::atexit(remove_doomed);
    }
    g_doomed->push_back(path);
}

std::string make_temp_dir(const char* prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    const char* made = mkdtemp(tmpl.data());
    if (!made) return "";
    std::string r = made;
    remove_at_exit(r);
    char real[PATH_MAX];
    if (realpath(r.c_str(), real)) r = real;
    return r;
}

std::string make_temp_home(const char* prefix, std::initializer_list<const char*> extra) {
    std::string r = make_temp_dir(prefix);
    if (r.empty()) r = "/tmp";
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        std::string d = r + "/" + v;
        make_dirs(d);
        setenv(v, d.c_str(), 1);
    }
    std::string home = r + "/home";
    make_dirs(home);
    for (const char* e : extra) make_dirs(home + "/" + e);
    setenv("HOME", home.c_str(), 1);
    return r;
}

} // namespace keltest
