// The translation table, shared by the readers and the start-up code.
#pragma once

#include <unordered_map>

#include "kernel/kel.h"

namespace keltr {
std::unordered_map<t_symbol*, t_symbol*>& table();
extern bool g_current;   // a translation was read at start-up
} // namespace keltr

// Tests start over with no translation read (not exported).
void kelui_translation_reset_for_testing();
