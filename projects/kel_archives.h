// Archives of projects and packages: the archiver class "kelzlib" and what packs,
// unpacks, installs or removes folders as a whole.
#ifndef KEL_ARCHIVES_H
#define KEL_ARCHIVES_H

#include "kernel/kel_types.h"

typedef struct _project t_project;
typedef struct _projectitem t_projectitem;
struct tm;

KEL_BEGIN_C

// Registers "kelzlib" in "nobox"; created by name with no arguments, it answers
// "kelzip", "unkelzip", "getfilelist", "getfiledata", "unzip" and "zipext".
KEL_API void kelzlib_initclass(void);
KEL_API t_object* kelzlib_create(void);   // registers the class when needed

// The default name of a snapshot archive at the given local time.
KEL_API void project_snapshotname(const char* project, long device, const struct tm* when, char* out, long size);
// Consolidating (1) or deconsolidating (0) the project folder; with snapshot, a consolidated
// copy packed into an archive the save dialog names.
KEL_API long project_consolidate(t_project* x, long consolidate, long snapshot);
KEL_API long project_snapshot(t_project* x, const struct tm* when);   // when: null for now
// A consolidation cut short: its parked entries back in place; how many there were.
KEL_API long project_recoverconsolidation(t_project* x);
KEL_API long project_toplevelcount(t_project* x, t_projectitem** first);
KEL_API long project_spec_hasfilepatcher(t_project* x, t_projectitem* item);
// The item's file loaded as a patcher: null for a file that is no patcher, or an item
// that lives only inside its device.
KEL_API t_object* project_spec_getfilepatcher(t_project* x, t_projectitem* item);
// The top-level patcher saved as a frozen device with a device project of its own.
KEL_API long project_do_exportbkld(t_project* x);
// The device file as last saved packed into ZIP_NAME in FOLDER under DEVICE_NAME; 0 or -1.
KEL_API long project_freezedevice_and_ziptofile(t_project* x, const char* device_name, short folder, const char* zip_name);
KEL_API t_project* project_clone(t_project* x, t_symbol* name, short folder);
KEL_API t_project* project_unpack(const char* name, short folder);

// Package installation (results: 1 waits for the next start, 0 done, -1 refused or failed).
KEL_API void packages_startup(void);
// A ".kelpack" a person opened or dropped: installed when the application's question allows it.
KEL_API long packages_dropload(const char* name, short folder);
KEL_API long packages_unpack(const char* name, short folder, long replace, long mark);
KEL_API long packages_removepackage(t_symbol* name);
KEL_API void packages_enablepackage_internal(t_symbol* name, long state, long notify);
KEL_API long packages_setactivedomain(t_symbol* name, long domain);
KEL_API void packages_removepackage_infodict(t_symbol* name);
KEL_API void packages_rebuild(long notify);
KEL_API long packages_needsrestart(short folder);
KEL_API long packages_ismodified(t_symbol* name);
KEL_API long packages_containslesson(short folder);
KEL_API void packages_notifymanager(void);
KEL_API long packages_isremoved(t_symbol* name);
// The installation folder, made when missing; 0 when it can't be had.
KEL_API short packages_installfolder(void);

KEL_END_C

#endif
