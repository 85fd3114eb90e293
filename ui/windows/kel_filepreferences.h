// The File Preferences window: it edits the search-path slots of a slot provider, or the
// application's own, through the slot operations (files/kel_pathslot.h).
#pragma once
#include "files/kel_pathslot.h"
#include "kernel/kel.h"

// The window patcher's attribute text for a rectangle and a title (quoted when it has a
// space); the caller frees it with sysmem_freeptr.
KEL_API char* filepreferences_attrtext(const double rect[4], const char* title);
KEL_API void filepreferences_initclass(void);
// What the window's class answers without being made: the search path's changed-slot hook.
KEL_API void filepreferences_installhooks(void);
KEL_API void filepreferences_doshow(t_object* x);
KEL_API void filepreferences_updatepaths(t_object* x);
KEL_API void filepreferences_refreshcommands(t_object* x);
// The application's own window, when open, shows a changed slot.
KEL_API void filepreferences_update(void);
// Opens (or brings to the front) the window on the application's own slots.
KEL_API t_object* filepreferences_show(void);
// The window's viewer box (null while closed), and its patcher.
KEL_API t_object* filepreferences_parts(t_object* x, t_object** patcher);
KEL_API t_object* fpviewer_last(void);
// The window's rectangle, kept from one opening to the next.
KEL_API void filepreferences_getrect(double rect[4]);
