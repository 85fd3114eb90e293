#include "xdg_tree.h"

#include <cstdlib>

#include "tests/support/temp_home.h"

namespace keltest {

std::string xdg_tree(const char* tag) {
    std::string root = make_temp_home((std::string("kel-") + tag).c_str());
    setenv("HOME", root.c_str(), 1);   // these tests keep HOME at the tree's root
    return root;
}

} // namespace keltest
