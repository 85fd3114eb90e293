// What the preference files share inside this folder, and the seams the tests use.
#pragma once

#include <string>

#include "kernel/kel.h"

namespace kelprefs {

// Writes text to name in the folder path through a temporary file renamed over the
// old one, so a write cut short leaves the old file as it was. 0, or an error code.
long write_file_atomic(short path, const char* name, const char* text, long length);
// Tests: the next write stops after this many bytes as if the process died there
// (the temporary file is left behind, nothing is renamed); -1 turns it off.
void simulate_cut_write(long bytes);
// Tests: how many files were written (renamed into place) so far.
long files_written();

// The class the preferences are attributes of, known from its set-up on.
void set_preferences_class(t_class* c);
// The application object: what "kel" is bound to.
t_object* app_object();
// The preferences folder, made when missing; 0 when there is none.
short prefs_folder();
// A file that cannot be read is set aside (name + ".unreadable") with a console error,
// so the next save does not destroy what the person had.
void set_aside_unreadable(short path, const char* name, const char* why);

// Tests: forget the store's state (file dictionaries, watcher, clients, definitions' options).
void reset_store_for_testing();
void reset_simpleprefs_for_testing();
void reset_localize_for_testing();
void reset_boxcolors_for_testing();
void reset_builtin_for_testing();

} // namespace kelprefs
