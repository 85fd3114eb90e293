// Patcher files of the boxes' tests: their fixtures, read back whole, compared without the
// version of Kel that wrote them, and the colours their boxes paint with.
#pragma once

#include <string>

#include "kernel/kel.h"

namespace boxfiles {

// A fixture file of the boxes' tests (tests/objects/fixtures).
std::string fixture(const char* name);
// A file's bytes.
std::string slurp(const std::string& path);
// Patcher text without its "appversion" entry.
std::string unversioned(std::string text);
// A colour attribute of a box as four values, or "" when it has none.
std::string colour_of(t_object* box, const char* name);
// The built-in style's value of an object box's colour, as colour_of writes it ("none").
std::string style_colour(const char* name);

} // namespace boxfiles
