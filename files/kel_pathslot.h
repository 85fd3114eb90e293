// The search-path slot operations: with a slot provider each operation is sent to it as
// the message of the same name; with none it works on the application's search-path
// preference slots.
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
