#include "tests/support/temp_home.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace keltest {

bool make_dirs(const std::string& p) {
    for (size_t i = 1; i <= p.size(); ++i)
        if (i == p.size() || p[i] == '/') ::mkdir(p.substr(0, i).c_str(), 0700);
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string make_temp_home(const char* prefix, std::initializer_list<const char*> extra) {
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    const char* made = mkdtemp(tmpl.data());
    std::string r = made ? made : "/tmp";
    char real[PATH_MAX];
    if (realpath(r.c_str(), real)) r = real;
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
