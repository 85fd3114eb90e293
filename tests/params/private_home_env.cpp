// test_params runs beside other test programs: it gets XDG folders and a home of its own
// before any test, so no file database or preference file is shared with them.
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

namespace {
struct PrivateHome : ::testing::Environment {
    void SetUp() override { keltest::make_temp_home("kel-params"); }
};
[[maybe_unused]] ::testing::Environment* const s_home = ::testing::AddGlobalTestEnvironment(new PrivateHome);
} // namespace
