#include "xdg_tree.h"

#include <cstdlib>
#include <filesystem>

namespace keltest {

std::string xdg_tree(const char* tag) {
    std::string pattern = std::string("/tmp/kel-") + tag + "-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    std::string root = std::filesystem::canonical(made ? made : "/tmp").string();
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        std::filesystem::create_directories(root + "/" + v);
        setenv(v, (root + "/" + v).c_str(), 1);
    }
    setenv("HOME", root.c_str(), 1);
    return root;
}

} // namespace keltest
