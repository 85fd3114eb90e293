// A private folder tree for a test program: every XDG folder and HOME point into it.
#pragma once

#include <string>

namespace keltest {

// Makes /tmp/kel-<tag>-XXXXXX with one folder per XDG variable (named like the
// variable), points the variables and HOME at it and answers its real path.
std::string xdg_tree(const char* tag);

} // namespace keltest
