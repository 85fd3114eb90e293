// Buffered byte-by-byte files, the recent-file lists, file-usage messages and the
// cache folder with its index.
#ifndef KEL_TOOLFILE_H
#define KEL_TOOLFILE_H

#include "files/kel_path.h"
#include "files/kel_sysfile.h"

KEL_BEGIN_C

typedef struct _toolfile t_toolfile;

KEL_API void toolfile_initclass(void);
KEL_API t_toolfile* toolfile_new(const char* name, short path, t_fourcc createtype);
KEL_API t_toolfile* toolfile_fromhandle(t_handle h, long length);
KEL_API void toolfile_burp(t_toolfile* tf);
KEL_API long toolfile_getc(t_toolfile* tf);
KEL_API long toolfile_fread(t_toolfile* tf, void* buffer, long n);
KEL_API long toolfile_putc(t_toolfile* tf, long byte);
KEL_API long toolfile_fwrite(t_toolfile* tf, const void* buffer, long n);
KEL_API long toolfile_flush(t_toolfile* tf);
KEL_API void toolfile_seek(t_toolfile* tf, long pos);
KEL_API long toolfile_error(t_toolfile* tf);
KEL_API long toolfile_length(t_toolfile* tf);
KEL_API long toolfile_check(t_toolfile* tf, long version);
KEL_API void toolfile_freedata(t_toolfile* tf);
KEL_API void toolfile_free(t_toolfile* tf);

// ---- recent files: opened and saved files, kept in the preferences folder ----
KEL_API long recent_initializing(void);
KEL_API void recent_open(void);
KEL_API long recent_add(const char* name, short path, t_fourcc type);
KEL_API long recent_save(void);
KEL_API long recent_recentfile(void* receiver, t_symbol* type, t_symbol* fullname);
KEL_API long recent_getlist(long* count, t_atom** atoms);
KEL_API long recent_project_getlist(long* count, t_atom** atoms);
KEL_API void* recent_fromname(t_symbol* fullname);
KEL_API void* recent_project_fromname(t_symbol* fullname);
KEL_API void* recent_fromcmd(long cmd);
KEL_API void* recent_project_fromcmd(long cmd);

// ---- file-usage messages ("#CX" ...) appended to a message buffer ----
typedef struct _binbuf t_binbuf;
KEL_API void fileusage_addfile(t_binbuf* b, long flags, const char* name, short path);
KEL_UNEXPORTED void fileusage_addfiletype(t_binbuf* b, long flags, const char* name, short path, t_fourcc type);
KEL_API void fileusage_addfilename(t_binbuf* b, long flags, const char* name);
KEL_API void fileusage_addpathname(t_binbuf* b, long flags, const char* name);
KEL_API void fileusage_copyfolder(t_binbuf* b, const char* foldername, long flags);
KEL_API void fileusage_makefolder(t_binbuf* b, const char* foldername);
KEL_API void fileusage_addpackage(t_binbuf* b, const char* package, t_symbol** subfolders, long count);
KEL_API long fileusage_preparefilename(char* out, const char* name, long size, short* path);
// Packages answer whether one exists through this seam until they are built.
typedef long (*t_package_exists_fn)(const char* package);
KEL_API void fileusage_setpackagehook(t_package_exists_fn fn);

// ---- the cache folder and its index "cacheinfo.json" ----
KEL_API void kelcache_init(void);
KEL_API short kelcache_getpath(void);
KEL_API long kelcache_checkfile(t_symbol* key, short path, const char* name);
KEL_API void kelcache_usefile(t_symbol* key, short path, const char* name);
KEL_API void kelcache_reset_for_testing(void);   // writes what is pending, then forgets the index so the next call reads the file

KEL_END_C

#endif
