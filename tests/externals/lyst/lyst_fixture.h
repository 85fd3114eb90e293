// The lyst tests make their boxes by name, so the kernel loads the built bundle
// through the loader, as the application does; nothing of the bundle is linked in.
#pragma once

#include <cstdlib>
#include "app/kel_patcherclasses.h"
#include <string>

#include "kernel/kel_loader.h"
#include "patcher/jpatcher.h"
#include "tests/externals/bundle_init.h"
#include "tests/objects/harness.h"

namespace lysttest {

inline std::string build_dir() {
    const char* b = std::getenv("KEL_TEST_BINARY_DIR");
    return b ? b : ".";
}

using bundletest::read_init_file;

class LystTest : public objtest::ObjectsTest {
protected:
    static void SetUpTestSuite() {
        objtest::ObjectsTest::SetUpTestSuite();
        kel_patcherclasses_init();
        kel_loader_addfolder((build_dir() + "/externals").c_str());
        kel_loader_addfolder((build_dir() + "/tests/bundles").c_str());
        read_init_file(build_dir() + "/init/lyst-objectmappings.txt");
    }
};

} // namespace lysttest
