// Plain questions to the operating system, services on folders and on the process
// itself: the platform layer the rest of the application reaches through its wrappers.
#ifndef KEL_APP_SYSINFO_H
#define KEL_APP_SYSINFO_H

#include "kernel/kel.h"
#include "data/atomarray.h"
#include "data/dictionary.h"

#include <stdint.h>

KEL_BEGIN_C

// ---- system and process ----
KEL_API long cocoa_utils_runninglion(void);                  // 0: no old system to work around
KEL_API long cocoa_utils_get_sysv(void);                     // kernel release as BCD 0xMMmmpp
KEL_API void cocoa_utils_get_sysvers(long* major, long* minor, long* patch);
KEL_API t_symbol* cocoa_utils_get_systemversion(void);
KEL_API long cocoa_utils_get_pid(void);
KEL_API t_symbol* cocoa_utils_get_processname(void);
KEL_API long cocoa_utils_get_processorcount(void);
KEL_API uint64_t cocoa_utils_get_physicalmemory(void);
KEL_API t_symbol* cocoa_utils_get_hostname(void);
// One string object per command-line argument (the array owns them); null without arguments.
KEL_API t_atomarray* cocoa_utils_get_arguments(void);
// Every environment variable, its text parsed as message text. It holds whatever the
// environment holds (tokens included): never post it.
KEL_API t_dictionary* cocoa_utils_get_environment(void);
// New blocks of UTF-8 text (sysmem_freeptr). Main thread.
KEL_API void cocoa_utils_getpreferredlanguage(char** code, char** name);
KEL_API void cocoa_utils_getnameforlanguagecode(const char* code, char** name);
KEL_API long cocoa_utils_getfirstweekday(void);              // 1 Sunday ... 7 Saturday
KEL_API long cocoa_utils_getscrollbarpreference(void);
KEL_API long cocoa_utils_pasteboardchangenumber(void);
KEL_API void cocoa_utils_outputdebugstring(const char* text);   // one system-log message

// ---- folders ----
KEL_API void cocoa_utils_appsupportfolderpath(short* path);
// Domains: 1 user, 2 local, 8 system; the first that exists.
KEL_API void cocoa_utils_do_appsupportfolderpath(short* path, long domainmask);
KEL_API void cocoa_utils_usersharedfolderpath(short* path);
// 0 removed; 1 when the path cannot be built or nothing is there; else the error, 16 bits.
KEL_API long cocoa_utils_path_deletefolder(short path, const char* name);
// Copies the source folder to parent/name (replacing what is there only once the copy
// is complete), leaving out every item whose path below the copy contains a skip name.
// A destination that is the source, inside it or around it is refused (EINVAL).
// 0 with *outpath the copy's id; 1 when a path cannot be built; else the error, 16 bits.
KEL_API long cocoa_utils_path_copyfolder(short src, short dstparent, const char* dstname, short* outpath,
                                         t_atomarray* skipnames);

// ---- the process ----
// Starts the "relaunch" helper with this executable and this process's id, then sends
// "quit" to "kel". 0, or -1 when the helper is missing or does not start. Main thread.
KEL_API long cocoa_utils_relaunchkel(void);

KEL_END_C

#endif
