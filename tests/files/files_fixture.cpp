/*
 * Gives the file tests one private tree for the whole program and a fresh folder in it for each
 * test. The first call of files_root makes the tree and starts the library, and later calls answer
 * the same root. SetUp goes through it, so a fixture test finds the library ready and dir empty.
 * The helpers take names relative to dir, except read, which wants a full name.
 */
#include "files_fixture.h"
#include "tests/support/temp_home.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace keltest {

const std::string& files_root() {
    static const std::string root = [] {
        std::string r = make_temp_home("kel-files-test", {"Desktop", "Documents"});
        std::string home = r + "/home";
        // The variables must point into the tree before path_init, so that the library cannot pick
        // up the user's own folders.
        setenv("XDG_DESKTOP_DIR", (home + "/Desktop").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (home + "/Documents").c_str(), 1);
        obex_init();
        path_init();
        fileformat_init();
        return r;
    }();
    return root;
}

void FilesTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Names of parameterised tests contain slashes, which would turn into extra folders.
    for (auto& c : name)
        if (c == '/') c = '_';
    dir = files_root() + "/t/" + name;
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) {}
    ASSERT_TRUE(make_dirs(dir));
    // Path 0 names the default folder: a default an earlier test set would answer for it.
    path_freelist(path_getlist(4));
    path_sethooks(nullptr, nullptr);
}

std::string FilesTest::mkdir(const std::string& rel) {
    std::string p = dir + "/" + rel;
    EXPECT_TRUE(make_dirs(p)) << p;
    return p;
}

std::string FilesTest::write(const std::string& rel, const std::string& bytes) {
    std::string p = dir + "/" + rel;
    size_t slash = p.rfind('/');
    make_dirs(p.substr(0, slash));
    std::ofstream f(p, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    return p;
}

// A missing file reads as an empty string, the same as an empty one.
std::string FilesTest::read(const std::string& full) const {
    std::ifstream f(full, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

short FilesTest::id(const std::string& rel) { return path_new_fromposix((rel.empty() ? dir : dir + "/" + rel).c_str()); }

} // namespace keltest
