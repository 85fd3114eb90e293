// Small file helpers of the project tests: files written with their folders, read whole,
// and folders by their path ids.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "files/kel_path.h"

namespace projtest {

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

} // namespace projtest
