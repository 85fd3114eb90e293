// The patcher interface as the application assembles it registers the search's token
// class with its own classes, so a search need not make it on first use.
#include "tests/patcher/patcher_env.h"

using namespace kptest;

namespace {

TEST(PatcherInterfaceClasses, TheSearchTokenClassIsRegisteredAtStart) {
    init();
    EXPECT_NE(class_findbyname(gensym("nobox"), gensym("searchterm_token")), nullptr);
}

} // namespace
