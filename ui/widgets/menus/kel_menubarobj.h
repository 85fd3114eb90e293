// The "menubar" box (a patcher's own menu bar) and the receiver of its menus' choices.
// Main thread only.
#pragma once

#include "kernel/kel.h"

KEL_BEGIN_C

KEL_API void menubar_initclass(void);
// An item text of a script: a leading "(" disables the item, a closing "/" and letter
// make that letter its key (0: none). The rest goes to text.
KEL_API void menubar_parseitemtext(const char* given, char* text, long size, long* key, long* enabled);
// A choice of the shown bar ("itemchosen" with the item's id, "customsave", ...).
KEL_API void menubar_notify(t_object* x, t_symbol* what, t_atom_long n);
KEL_API long menubar_isinstalled(t_object* x);
// The script as the editor shows it (a new copy in *out, freed with sysmem_freeptr; 0 when
// made), and a new script given as text, as the editor hands it back.
KEL_API long menubar_scripttext(t_object* x, char** out);
KEL_API void menubar_loadscript(t_object* x, const char* text);

// The bar a menu-bar box shows (null when none), and the application's bar it gives
// way to, for a box that showed its bar before the application had one.
KEL_API struct _jmmodel* menubar_shownbar(void);
KEL_API void menubar_setapplicationbar(struct _jmmodel* app);
// The application's "kelinwmenu" 0 sets it: the console's command is left out of the
// Window menu when a box's bar is built.
void menubar_setnostatusitem(long on);

KEL_END_C
