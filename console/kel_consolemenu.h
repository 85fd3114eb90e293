// The console's pop-up menus (a row's menu, a search row's criterion and value menus).
#pragma once

#include "graphics/jgraphics.h"

#include <string>
#include <vector>

namespace kel {
// Pops up a menu in the standard style with the items (numbered from 1) below the screen
// rectangle; the chosen item's number, 0 for none or when the build has no pop-up menus.
int console_popupmenu(const std::vector<std::string>& items, t_rect below);
} // namespace kel
