// Preference editors: the patchers of a folder named "preference-editors" on the search
// path, listed as menu items ("Name...") and opened from them.
#pragma once

#include "kernel/kel.h"

KEL_BEGIN_C

// The patchers of the folder as the items of a menu (the menu and the command it
// enumerates, as the menu layer's folder listing takes them); answers their count. A
// command is an item's id.
KEL_API long prefeditors_enumerate(t_object* menucomponent, t_object* menu);
KEL_API void prefeditors_fromcmd(long command);
// The command of the index-th editor listed (from 1), or 0.
KEL_API long prefeditors_command(long index);

KEL_END_C

#ifdef __cplusplus
namespace kelui {
// The file of a preference-editor menu command, or null.
const char* prefeditors_file(long command);
// Tests: forget the folder and the listed items.
void reset_prefeditors_for_testing();
} // namespace kelui
#endif
