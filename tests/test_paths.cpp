// Every test program knows the source and build trees, also when it is run by hand
// outside ctest; values already in the environment win.
#include <cstdlib>

namespace {
const bool g_paths_set = [] {
    setenv("KEL_TEST_SOURCE_DIR", KEL_TEST_SOURCE_DIR_VALUE, 0);
    setenv("KEL_TEST_BINARY_DIR", KEL_TEST_BINARY_DIR_VALUE, 0);
    return true;
}();
}
