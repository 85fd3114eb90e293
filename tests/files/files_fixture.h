// Temporary folders for the file tests: every XDG folder points into one private
// tree made for the test program, and each test gets a fresh folder of its own.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_sysfile.h"

namespace keltest {

// The program's private tree (made on first use, XDG variables pointed into it).
const std::string& files_root();

class FilesTest : public ::testing::Test {
public:
    std::string dir;                    // this test's folder

protected:
    void SetUp() override;
    // A new folder under this test's folder (parents made as needed).
    std::string mkdir(const std::string& rel);
    // Writes bytes to a file under this test's folder; answers its full name.
    std::string write(const std::string& rel, const std::string& bytes);
    std::string read(const std::string& full) const;
    short id(const std::string& rel);   // path id of a folder under this test's folder
};

} // namespace keltest
