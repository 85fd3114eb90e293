// The File Preferences window and the search-path slot operations it edits through: with a
// slot provider each operation is sent to it as the message of the same name; with none it
// works on the application's search-path preference slots.
#pragma once
#include "kernel/kel.h"

KEL_API t_symbol* pathslot_getname(t_object* provider, long slot);
KEL_API void pathslot_setname(t_object* provider, long slot, t_symbol* name);
KEL_API t_symbol* pathslot_getpath(t_object* provider, long slot);
KEL_API long pathslot_setpath(t_object* provider, long slot, t_symbol* path);
KEL_API long pathslot_getflags(t_object* provider, long slot);
KEL_API void pathslot_setflags(t_object* provider, long slot, long flags);
KEL_API long pathslot_isreadonly(t_object* provider, long slot);
KEL_API long pathslot_getprefsize(t_object* provider);
KEL_API void pathslot_addslot(t_object* provider, long slot, t_symbol* path, long flags, t_symbol* label, long readonly);
KEL_API void pathslot_removeslot(t_object* provider, long slot);
KEL_API t_handle pathslot_listpaths(t_object* provider);

// The window patcher's attribute text for a rectangle and a title (quoted when it has a
// space); the caller frees it with sysmem_freeptr.
KEL_API char* filepreferences_attrtext(const double rect[4], const char* title);
KEL_API void filepreferences_initclass(void);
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
