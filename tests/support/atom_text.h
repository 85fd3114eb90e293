// Atoms to and from short text, for tables of cases.
#pragma once

#include <string>
#include <vector>

#include "kernel/kel.h"

namespace keltest {

// The atoms of a message text, parsed as the kernel parses it.
std::vector<t_atom> parse_atoms(const char* text);

// Atoms joined by spaces: longs plain, floats with an "f" (so a change of type
// shows), symbols as they are, objects as "obj", anything else "?".
std::string show_atoms(long ac, const t_atom* av);

} // namespace keltest
