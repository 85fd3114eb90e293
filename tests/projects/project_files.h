// Small file helpers of the project tests: files written with their folders, read whole,
// folders by their path ids, the main-thread queue run, and a fresh folder per test.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "files/kel_fileformat.h"
#include "files/kel_collective.h"
#include "files/kel_path.h"
#include "projects/kel_project.h"
#include "sched/kel_qelem.h"
#include "tests/patcher/patcher_env.h"
#include "tests/support/xdg_tree.h"

#include <gtest/gtest.h>

namespace projtest {

// The kernel, paths, file kinds and projects, once per program, under private folders.
inline void start_projects(const char* xdg) {
    static bool once = [xdg] {
        keltest::xdg_tree(xdg);
        kptest::init();
        path_init();
        fileformat_init();
        project_init();
#ifdef KEL_TEST_WITH_GUI
        project_coverimage_usetoolkit();   // as the application's start-up does
#endif
        return true;
    }();
    (void)once;
}

// The collectives, once per program (a second start would hand out volume ids again).
inline void start_collectives() {
    static bool once = [] {
        xpcoll_init();
        return true;
    }();
    (void)once;
}

inline void write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}
inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
inline short folder(const std::string& posix) { return path_new_fromposix(posix.c_str()); }
// Runs what waits on the main-thread queue (deferred open actions, writes, frees).
inline void pump() {
    for (int i = 0; i < 4; ++i) sched_dequeue();
}
// $HOME/t/<test name>, made empty.
inline std::string fresh_dir() {
    std::string dir = std::string(std::getenv("HOME")) + "/t/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace projtest
