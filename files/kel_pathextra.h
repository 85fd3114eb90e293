// The search path an event asks for, the "paths" listing, UTF-16 names and bundles of code.
#ifndef KEL_PATHEXTRA_H
#define KEL_PATHEXTRA_H

#include "files/kel_path.h"

KEL_BEGIN_C

// A collective being loaded (its object) or the current project (null) fills a new
// array of path ids for the caller: 0 when it did.
typedef long (*t_path_contextsearch_fn)(t_object* subject, long* count, short** ids);
KEL_API void path_setcontextsearchhooks(t_path_contextsearch_fn collective, t_path_contextsearch_fn project);
KEL_API long path_getsearchpath_forcontext(long* count, short** ids);

KEL_API void path_printnamed(const char* name);
KEL_API void path_printpaths(void);              // the application's "paths" message
KEL_API void path_sendapppath(t_object* receiver);
KEL_API void path_test(void* receiver, t_symbol* name);   // "pathtest"

// The checked absolute name as a native UTF-16 name in a new block (sysmem_freeptr).
KEL_API long path_topotentialunicodename(short path, const char* file, uint16_t** out, long* length);
KEL_API long path_fromunicodepathname(const uint16_t* name, long length, short* path, char* filename, long mustexist);

// The bundle folder (or the program or library file) that holds the code at address.
KEL_API long path_bundleoffunction(const void* address, char* out, long size);
// The application's own bundle identifier; the last dot-separated part names its
// temporary folder.
#define KEL_BUNDLE_IDENTIFIER "org.kel.kel"
// A bundle's identifier into out (size bytes): the application's for the running program
// (reached by any name), none (-1) for anything else.
KEL_API long path_bundleidentifier(const char* bundle, char* out, long size);
// 1 when the bundle's identifier is the application's, compared without regard to case.
KEL_API long BundleIsKel(const char* bundle);
KEL_API long path_kfr_getapppath(char* out);
KEL_API long path_kfr_apppath(t_fileref* out);          // the running program's file record
KEL_API long path_kfr_appl_iskel(const char* name);     // 1 when the full name is the running program

// Search-path synchronisation with another process ("remotekelpathsync", made at path_init).
// The object's messages reach the peer through the remote-object client; a sender set here
// takes them instead (null restores the client), so the object can be tried alone.
typedef void (*t_remotepath_send_fn)(t_symbol* remoteobj, t_symbol* selector, long ac, t_atom* av);
KEL_API t_remotepath_send_fn remotepath_setsender(t_remotepath_send_fn fn);
KEL_API void remotepath_initclass(void);

// Watching cached folders with inotify: folderwatch_install plugs it into the cache;
// the main thread calls folderwatch_poll regularly, which tells the cache about each
// folder that changed and then stayed quiet for the debounce time (1000 ms).
KEL_API void folderwatch_install(void);
KEL_API long folderwatch_poll(void);             // how many folders were reported
// Watches one folder for another client than the cache: changed(context, path) comes
// from folderwatch_poll; after folderwatch_stop it never comes again.
KEL_API void* folderwatch_start(short path, t_folderwatch_changed_fn changed, void* context);
KEL_API void folderwatch_stop(void* watch);
KEL_API long folderwatch_setdebounce(long ms);   // answers the old value
// Kernel watches start this long after the first is asked for (0, the default: at
// once); folders changed meanwhile are reported then. Answers the old value.
KEL_API long folderwatch_setarmdelay(long ms);
// A one-shot timer of the main thread's loop that calls folderwatch_armdue after ms: with
// one, the watcher thread starts at the arming or at the first watch wanted at once, so a
// short run starts none (null, the default: the thread starts with the first watch and
// waits for the arming itself).
KEL_API void folderwatch_setarmtimer(void (*after)(long ms));
// The arming is due (the timer's call; main thread).
KEL_API void folderwatch_armdue(void);
KEL_API long folderwatch_count(void);
KEL_API void folderwatch_terminate(void);
// Caps the kernel watches made from now on (-1: no cap), as when the system's limit is reached; answers the old cap.
KEL_API long folderwatch_setlimit(long count);

KEL_END_C

#endif
