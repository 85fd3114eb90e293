// Inside the engine only: text files of the preferences folder read as messages.
#pragma once
#include <functional>

#include "kernel/kel.h"

// Reads NAME in the preferences folder (made first when create_folder is set) and hands
// each message (the atoms between semicolons) to `each`. 0 when read; -1 when the folder
// or the file cannot be opened (nothing posted); -2 when it is not text (posted).
long kel_prefs_readmessages(const char* name, long create_folder, long maxbytes,
                            const std::function<void(long n, t_atom* m)>& each);
