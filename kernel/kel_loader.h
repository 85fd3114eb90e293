// Loading external bundles. A bundle is a folder <name>.klo holding <name>.so and
// Info.json; its shared object exports one entry, ext_main(void* moduleref), which
// registers classes. A bundle is loaded at most once and never unloaded.
#ifndef KEL_LOADER_H
#define KEL_LOADER_H

#include "kernel/kel_types.h"

KEL_BEGIN_C

typedef void (*t_ext_main)(void* moduleref);

// Loads the bundle that defines classname (file name without ".klo"); 0 on success,
// also when the bundle was loaded before; nonzero on failure (posted).
KEL_API long external_load(const char* filename, short path, t_symbol* classname);
KEL_API long external_bundleload(void* unused, const char* bundlename, t_symbol* classname, short path);
// Old code-fragment externals do not exist here: never loads, returns 0.
KEL_API long external_fragload(const char* name, short path);
// Nonzero when a bundle of that name has been loaded.
KEL_API long classname_isexternal(t_symbol* name);

// Finding bundles. Until the search path exists, a list of folders is searched in order
// (the build's externals folder is always last). The files subsystem replaces the search
// with kel_loader_set_locate: the function writes the full path of "<name>.klo" into out
// and returns 0, or returns nonzero when there is no such bundle.
typedef long (*t_loader_locate)(const char* bundlename, char* out, long outsize);
KEL_API t_loader_locate kel_loader_set_locate(t_loader_locate fn);
KEL_API void kel_loader_addfolder(const char* folder);
KEL_API void kel_loader_clearfolders(void);
// Tries to load the bundle named like a class the kernel does not know; 0 when a bundle
// was loaded (or already was), nonzero otherwise. Names that are not plain file names are refused.
KEL_API long kel_loader_loadclass(t_symbol* name_space, t_symbol* classname);
// How many times a bundle entry has been called (once per loaded bundle).
KEL_API long kel_loader_entrycount(void);

extern __attribute__((visibility("default"))) char g_kel_nocfmload;

KEL_END_C

#endif
