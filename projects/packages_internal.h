// What the package installer shares with the package manager's table and preferences.
#ifndef KEL_PACKAGES_INTERNAL_H
#define KEL_PACKAGES_INTERNAL_H

#include "kernel/kel_types.h"

#include <string>

typedef struct _dictionary t_dictionary;

namespace kelpkg {

t_dictionary* table();         // the package information table, null before the first build
t_dictionary* preferences();   // "kelpackages.json" as read
long write_preferences();      // 0 when written
t_dictionary* sub(t_dictionary* d, const char* key);
const char* text(t_dictionary* d, const char* key);
t_atom_long number(t_dictionary* d, const char* key, t_atom_long def);
t_symbol* key_of(t_symbol* name);   // the table's key for the name, case ignored
std::string posix(short id);
const char* const* standard_subfolders();   // null-ended
void set_removed(t_symbol* name, bool removed);
bool removed(t_symbol* name);
bool forget_removed();   // a start begins with none; true when there were some
void watcher_init();   // the package watcher, one per run, watching the current roots

} // namespace kelpkg

#endif
