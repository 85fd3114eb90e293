// Collections in temporary folders: the user's folder, a factory content file and
// one package's folder, made afresh for every test.
#pragma once

#include <string>

#include "tests/browser/browser_fixture.h"

namespace keltest {

class CollectionFolders : public BrowserTest {
protected:
    void SetUp() override;
    void TearDown() override;
    static std::string user_dir();
    static short user_folder();
    static void write(const std::string& file, const std::string& text);
};

} // namespace keltest
