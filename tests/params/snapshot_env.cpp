/*
 * Gives a test a fresh temporary data folder that XDG_DATA_HOME points to, and small helpers for
 * its files. The fixture must be built before anything asks for the snapshot folder; its
 * destructor removes the tree and ignores errors.
 */
#include "snapshot_env.h"

#include "param_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;

namespace kparam {

SnapFolder::SnapFolder() {
    init();
    char tmpl[] = "/tmp/kelsnaptest.XXXXXX";
    root = mkdtemp(tmpl);
    keltest::remove_at_exit(root);
    fs::create_directories(root + "/kel");
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    // Only the path is set: a test that writes here first has to create it.
    snaps = root + "/kel/Snapshots";
    outside = root + "/elsewhere";
    fs::create_directories(outside);
}

SnapFolder::~SnapFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
}

bool exists(const std::string& path) { return fs::exists(path); }

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

t_dictionary* snap_from(const std::string& json) { return dictionary_fromjson(json.c_str()); }

} // namespace kparam
