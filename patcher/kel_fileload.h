// Opening files by name: patcher documents become top-level patchers (with their load
// bangs), bundles load their classes, text files send their messages. The loaded
// top-level patchers are remembered so that a file can be opened once only.
#ifndef KEL_FILELOAD_H
#define KEL_FILELOAD_H

#include "kernel/kel_types.h"
#include "files/kel_path.h"

KEL_BEGIN_C

// A new copy of the file (type taken from the file); null on failure (posted).
KEL_API t_object* fileload(const char* name, short path);
// type 0 takes the type from the file.
KEL_API t_object* fileload_type(const char* name, short path, t_fourcc type);
// With unique set, the open top-level patcher of that file when there is one.
KEL_API t_object* fileload_unique(const char* name, short path, long flags, long unique);
// The open top-level patcher loaded from that file, or null.
KEL_API t_object* loader_findtoplevelwindow(const char* name, short path);
// Loads with argc/argv as the patcher's arguments (its "#1" ... substitutions).
KEL_API t_object* lowload_type(const char* name, short path, t_fourcc type, long argc, t_atom* argv, long flag);
// Finds name on the search path, then loads it with the atoms as arguments.
KEL_API t_object* nameload(const char* name, long argc, t_atom* argv, long unique);
KEL_API t_object* nameload_unique(const char* name, long argc, t_atom* argv, long visible, long unique);
// A text message file: its messages are sent; a patcher document loads without a window.
KEL_API t_object* primload(const char* name, short path);
// A whole file into a new handle; nonzero on error.
KEL_API long readtohandle(const char* name, short path, t_handle* h, long* size);
// The older loading calls: a file of a type with the patcher's arguments; by file with
// arguments; by name through the search path; by name, as nameload_unique.
KEL_API t_object* fileload_extended(const char* name, short path, t_fourcc type, long ac, t_atom* av);
KEL_API t_object* intload(const char* name, short path, t_symbol* s, long ac, t_atom* av, long couldedit);
KEL_API t_object* stringload(const char* name);
KEL_API t_object* nameload_unique_internal(const char* name, long ac, t_atom* av, long visible, long unique);
// Does nothing: collectives load through the file loader, which opens them itself.
void collective_load(void);
// Loads once (an open copy is reused) and shows the result ("vis").
KEL_API t_object* onecopy_fileload(const char* name, short path);
// Registers the "onecopy" box: a document holding one is opened once at a time.
KEL_API void onecopy_init(void);
// A start-up file, loaded while "//" names the global object; 1 when an object was loaded.
KEL_API long startupfile(const char* name, short path, t_fourcc type);
// Opens a file by its kind; nonzero when something was opened or loaded.
KEL_API long dropload(const char* name, short path);
// The open-file dialog; the chosen file opens by its kind and the patcher it opened shows
// in its window. Nonzero when something was opened.
KEL_API long menuload(void);
// A file of the recent-files menu, opened by its type as a file chosen in the open-file
// dialog is (type 0 opens nothing); the current time in seconds.
KEL_API uint64_t recent_openfile(const char* name, short path, t_fourcc type);
// The global object "//" is bound to during startupfile (set by the application).
KEL_API void fileload_setglobalobject(t_object* o);

// While suspended, loaded patchers wait in the load-bang queue.
KEL_API long loadbang_suspend(void);
KEL_API long loadbang_resume(void);

// Nonzero while a low-level load runs.
extern __attribute__((visibility("default"))) long g_loader_inlowload;

KEL_END_C

// The patcher layer tells the loader that a patcher is going away.
void kel_fileload_forget(t_object* patcher);

#endif
