// Paths, path names, file location, the search-path cache and file operations.
// Files are named by (path id, file name): 0 is the default path, a negative id
// is a slot of the path table, a positive id the volume of an open collective.
#ifndef KEL_PATH_H
#define KEL_PATH_H

#include "kernel/kel.h"

KEL_BEGIN_C

#define MAX_PATH_CHARS 2048
#define MAX_FILENAME_CHARS 512

typedef uint32_t t_fourcc;

// Four-character codes: the first character in the most significant byte.
#define KEL_FOURCC(a, b, c, d) \
    ((t_fourcc)(((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d)))
// The code of a four-letter text ("TEXT").
#define KEL_FOURCC_S(s) KEL_FOURCC((s)[0], (s)[1], (s)[2], (s)[3])
// What folders report as their type.
#define KEL_FOURCC_FOLDER KEL_FOURCC_S("fold")

// The system file reference of a folder or file: its identity on disk, device and
// inode. 80 bytes, the size the path and file records were laid out for.
typedef struct FSRef {
    uint64_t dev;
    uint64_t ino;
    uint32_t valid;
    char reserved[60];
} t_fsref;
#ifdef __cplusplus
static_assert(sizeof(struct FSRef) == 80, "the file reference keeps its 80 bytes");
#endif

typedef struct pathobject {
    short id;
    t_fsref ref;
    char name[MAX_PATH_CHARS];   // POSIX name of the folder, empty until needed
    t_symbol* key;               // the name reversed and lower-cased
} t_pathobject;

typedef struct _pathlink {
    short path;
    short root;
    short mark;
    struct _pathlink* next;
    unsigned short parent;
    short recursive;
} t_pathlink;

typedef struct _pathlist t_pathlist;   // the head of a list of folders

enum e_pathlist_kind {
    PATHLIST_STARTUP = 0,
    PATHLIST_SEARCH = 1,
    PATHLIST_STARTUP2 = 2,
    PATHLIST_HELP = 3,
};

enum e_path_style {
    PATH_STYLE_MAX = 0,       // the system's own: Vol:/a/b
    PATH_STYLE_NATIVE = 1,
    PATH_STYLE_COLON = 2,
    PATH_STYLE_SLASH = 3,
    PATH_STYLE_NATIVE_WIN = 4,
};

enum e_path_type {
    PATH_TYPE_IGNORE = 0,
    PATH_TYPE_ABSOLUTE = 1,
    PATH_TYPE_RELATIVE = 2,
    PATH_TYPE_BOOT = 3,
    PATH_TYPE_SUPPORT = 4,   // the support folder, keyword "Q09"
    PATH_TYPE_PATH = 5,
    PATH_TYPE_DESKTOP = 6,
    PATH_TYPE_TILDE = 7,
    PATH_TYPE_TEMPFOLDER = 8,
    PATH_TYPE_USERKEL = 9,
    PATH_TYPE_DATABASE = 10,
    PATH_TYPE_PLUGININFO = 11,
};

// ---- path table ----
KEL_API void path_init(void);
KEL_API void path_startup(void);
// The preference file of the user's search-path slots, and its reading at start-up.
#define PATH_SEARCHPATH_PREFS "kelsearchpath.txt"
KEL_API void path_initprefs(void);
// Start-up: a step of Kel's own begins (1) or ends (0); within one, a folder of the table seen
// still there is not looked at again until Kel moves or removes a folder (path_forgetseen).
KEL_API void path_lookstep(long begin);
KEL_API void path_forgetseen(void);
KEL_API t_pathobject* path_indexlookup(short id);
KEL_API short pathobject_genpath_dir(t_pathobject* po);
KEL_API long pathobject_equal(t_pathobject* a, t_pathobject* b);
KEL_API long path_tablesize(void);
KEL_API short path_new_fromposix(const char* posixname);   // id of an existing folder, 0 when none
KEL_API long path_getname(short id, char* name, short* parent);
KEL_API long path_getpath(short id, const char* name, short* outid);
KEL_API long path_inpath(short id, short ancestor);
KEL_API long path_isroot(short id);
KEL_API long path_toposix(short id, char* out);              // the folder's POSIX name, 0 or -1
KEL_API t_symbol* pathobject_revlowerhash(t_pathobject* po);  // sets and answers the record's key
KEL_API short pathobject_lookup(t_pathobject* po);            // id of an equal record in the table, 0 when none
KEL_API short path_newfrompathobject(t_pathobject* po);       // enters a copy in a free slot; 0 when the table is full
KEL_API long pathobject_subfolder(t_pathobject* folder, const char* name, t_pathobject* out);

// ---- lists ----
KEL_API t_pathlist* path_getlist(long kind);
// Start-up's search folders are walked at the search or support list's first use; this walks
// them now if they still wait (any thread; a second caller waits for the first).
KEL_UNEXPORTED void path_ensuresearchpath(void);
// Whether start-up's look-up of a folder by name can answer "none" without the walk: its
// folders still wait, start-up runs, and none of them has that name.
KEL_UNEXPORTED long path_searchpath_lacks(const char* name);
// Start-up has ended: later look-ups walk the folders first.
KEL_UNEXPORTED void path_searchpath_endprobe(void);
// path_remove on the search list; while start-up's folders wait, it waits after them.
KEL_UNEXPORTED void path_removesearchfolder(short id, long withchildren);
KEL_API void path_build(t_pathlist* list, short id, long recursive);
KEL_API long pathlink_add(t_pathlist* list, t_pathobject* po, short root, short parent);
// 1 when appended; 0 when the list already holds that folder (its node in *existing;
// the caller keeps and frees its own node).
KEL_API long pathlink_append(t_pathlist* list, t_pathlink* node, t_pathlink** existing);
// Depth first through a folder's subfolders: callback(list, subfolder, value, parent id);
// a subfolder is entered when the callback answers non-zero.
typedef long (*t_path_eachdo_fn)(t_pathlist* list, t_pathobject* po, long value, short parent);
KEL_API void path_eachdo(short id, t_path_eachdo_fn callback, t_pathlist* list, long value);
KEL_API void path_addpath(short id, long recursive, long slot);
KEL_API void path_removepath(short id);
KEL_API long path_addnamed(long kind, const char* fullname, long recursive);
KEL_API void path_removenamed(const char* fullname);
KEL_UNEXPORTED long path_addsearchpath(short id, short parent);
KEL_API void path_removefromlist(t_pathlist* list, short root);
KEL_API void path_remove(t_pathlist* list, short id, long withchildren);
KEL_API void path_removechildren(t_pathlist* list, short parent, long recursive);
KEL_API long path_getnext(t_pathlist* list, short* id);
KEL_UNEXPORTED long path_listcount(t_pathlist* list);
KEL_API long path_listcontains(t_pathlist* list, short id);
KEL_API short path_getdefault(void);
KEL_API void path_setdefault(short id, long recursive);
KEL_API void path_restoredefault(short id);
KEL_API void path_printlist(t_pathlist* list);
KEL_API t_handle path_tobuffer(t_pathlist* list);
KEL_API void path_freelist(t_pathlist* list);
KEL_API void path_setskipnames(long on, long count, const char** names);

// Seams filled by the subsystems that own projects and event contexts.
typedef long (*t_path_projectcurrent_fn)(void);
typedef long (*t_path_startupcontext_fn)(void);
KEL_API void path_sethooks(t_path_projectcurrent_fn projectcurrent, t_path_startupcontext_fn instartup);

// ---- preference slots ----
KEL_API long path_setprefstring(long kind, long index, t_symbol* name, long flags, t_symbol* label);
KEL_API long path_getprefstring(long kind, long index, t_symbol** name);
KEL_API long path_getpreflabel(long index, t_symbol** label);
KEL_API long path_getprefflags(long index, long* flags);
KEL_API long path_getprefsize(long kind);
KEL_API long path_expandsearchnames(long index, long findfree, long flags);
KEL_API long path_setsearchpath(void* receiver, t_symbol* selector, long argc, t_atom* argv);
KEL_API long path_sethelppath(void* receiver, t_symbol* name);
KEL_UNEXPORTED void path_makefromsymbol(long kind, t_symbol* name, long recursive);
KEL_API long path_setactionpath(void* receiver, t_symbol* name);   // does nothing
KEL_API void path_saveprefpaths(void);   // the user's slots into PATH_SEARCHPATH_PREFS
KEL_API void path_setpermanent(short id, long permanent);          // does nothing
KEL_API void path_copyexamples(void);                              // does nothing

// ---- special folders (XDG on this platform) ----
// Remembers the executable the application runs from, before anything can move it.
KEL_API void path_getappfileref(void);
KEL_API short path_getapppath(void);
KEL_API short path_resourcespath(void);
KEL_API short path_getsupportpath(void);
KEL_API short path_userdocfolder(void);
KEL_API short path_userkelfolder(void);
KEL_API short path_userkelfolder_make(void);   // the same, the folder made when missing
KEL_API short path_systemkelfolder(void);
KEL_API short path_dokelfolder(short id);
KEL_API short path_appsupport_q09folder(void);
KEL_API short path_userfolder(void);
KEL_API short path_desktopfolder(void);
KEL_API short path_tempfolder(void);
KEL_API short path_examplesfolder(void);
KEL_API long path_isknownlocation(short id);
KEL_API const char* path_getboot(void);
KEL_API void path_setapppath_posix(const char* folder);   // set before path_startup (hosts, tools, tests)

// ---- path names ----
KEL_API long path_nameconform(const char* src, char* dst, long style, long type);
KEL_API void path_normalize(char* name, char separator);
KEL_API long path_tourl(const char* name, char* url);
KEL_API long path_getstyle(const char* name);
KEL_API char path_getseparator(const char* name);
KEL_API void path_finalseparator(char* name, long style);
KEL_API long path_namehasseparators(const char* name, long* qualified);
KEL_API long path_nameisrelative(const char* name, long* kind);
KEL_API void path_namefrompathname(const char* name, char* out);
KEL_API void path_lastname(const char* name, char* out);
KEL_API long path_splitnames(const char* name, char* folder, char* file);
KEL_API void path_concat(char* out, const char* folder, const char* name, char separator);
KEL_API long path_topotentialname(short path, const char* file, char* out, long check);
KEL_API long pathobject_topotentialname(t_pathobject* po, const char* file, char* out, long check);
KEL_API long path_topathname(short path, const char* file, char* out);
KEL_API long path_toabsolutesystempath(short path, const char* file, char* out);
KEL_API long path_frompathname(const char* name, short* path, char* filename);
KEL_API long path_frompotentialpathname(const char* name, short* path, char* filename);
KEL_API long pathobject_fromstring(t_pathobject* po, const char* name);
KEL_API long pathobject_tostring(t_pathobject* po, char* out);
KEL_API long pathobject_getname(t_pathobject* po, char* out);
KEL_API long path_namesafe(const char* name);   // 1 when one plain component (no separators, "..", NUL, leading ".")

// System references: a reference to an existing file or folder (its device and inode),
// and back to a path id (folders) or a folder and name (files and packages; a folder
// gives its own id and an empty name) while it still names the same file.
KEL_API long path_tofsref(short path, const char* name, t_fsref* ref);
KEL_API short path_fromfsref(const t_fsref* ref);
long pathname_fromfsref(short* path, char* name, const t_fsref* ref);
// The folder and file name of the open collective with that volume; -1 when none.
KEL_API long path_collpathnamefrompath(short vol, short* path, char* name);
// 0 for a folder of the disk, else what the collective says of the name.
KEL_API long path_fileisresource(const char* name, short path);
// The default folder, where a file name given without one is placed.
KEL_API short defvolume(void);
// The next bundle of that type (0: any) is looked for in that folder first.
KEL_API void loader_setpath(t_fourcc type, short path);
short loader_takepath(t_fourcc type);
// Searches the list (not the search path): the name as a path name, then the open
// collectives (a hit that is not low priority ends it), then, unless only collectives
// are searched, the list; "%s: no such file in collective" when only collectives are
// and nothing was found.
long locatefile_pathlist(t_pathlist* list, char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types,
                         short numtypes);

// ---- file location ----
KEL_API long locatefile_extended(char* name, short* outvol, t_fourcc* outtype, const t_fourcc* filetypelist, short numtypes);
KEL_API long locatefile_extended_flags(char* name, short* outvol, t_fourcc* outtype, const t_fourcc* filetypelist, short numtypes, long flags);
KEL_API long locatefile(const char* name, short* outvol, short* binflag);
KEL_API long locatefiletype(const char* name, short* outvol, t_fourcc filetype, t_fourcc creator);
KEL_API long locateanyfile(const char* name, char* outname, short* outvol);
KEL_API long locatefilelist(char* name, short* outvol, t_fourcc* outtype, const t_fourcc* filetypelist, short numtypes);
KEL_API long path_findfile(const char* name, short path, short* outpath, t_fourcc* outtype, const t_fourcc* types, t_fourcc creator, short numtypes, long resolve);
KEL_API long path_searchfilelist(t_pathlist* list, char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types, t_fourcc creator, short numtypes, long resolve);
KEL_API long path_searchpathname(char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types, t_fourcc creator, short numtypes);
KEL_API long path_resolvefile(char* name, short path, short* outpath);
// packages: a package folder (".klo") answers as a file in its parent folder.
KEL_API long path_resolvefile_pack(char* name, short path, short* outpath, long packages);
KEL_API long path_searchkelfile(t_pathlist* list, char* name, short* outpath, short* binflag);
KEL_API long path_xpcollextendedsearch(char* name, short* outvol, t_fourcc* outtype, const t_fourcc* types, short numtypes, long* lowpriority);
KEL_API long locatefile_extended_flags_internal(char* name, short* outvol, t_fourcc* outtype, const t_fourcc* types, short numtypes, long flags);
// Brings a typed name to the form names read from disk have; 0, or -1 when it would not fit.
KEL_API long locatefile_conformname(char* name);
KEL_API long path_pathlistextendedsearch(t_pathlist* list, char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types, short numtypes);
KEL_API long nameinpath(const char* name, short* outpath);
KEL_API long path_nameinpath(const char* name, short path, short* outpath);
KEL_API long path_sysnameinpath(const char* name, short* outpath);
KEL_API short updatepath_pathhaschanged(char* name, short path);
KEL_API long path_absolutepath(t_symbol** out, t_symbol* name, const t_fourcc* types, short numtypes);
KEL_API void locatefile_setslowsearch(long on);
KEL_API void locatefile_setcollectiveexclusive(long on);
// The loader of external bundles finds "<name>.klo" through this: the full POSIX
// name of the bundle folder (or file) on the search path; 0 when found.
KEL_API long locate_bundle(const char* classname, char* fullpath, long size);

// Collectives and projects answer lookups through these seams until they exist.
typedef long (*t_locate_collective_fn)(char* name, short* outvol, t_fourcc* outtype, const t_fourcc* types, short numtypes, long* lowpriority);
typedef long (*t_locate_project_fn)(char* name, short* outvol, t_fourcc* outtype, const t_fourcc* types, short numtypes, long* handled);
KEL_API void locatefile_sethooks(t_locate_collective_fn collective, t_locate_project_fn project);

// ---- search-path cache ----
typedef struct _pathcache_fast t_pathcache_fast;
typedef void (*t_pathcache_folderchanged)(void* userdata, short path);
KEL_API t_pathcache_fast* pathcache_fast_new(long buckets);
// The file watcher keeps cached folders current through these: start answers a handle
// and later calls changed(context, path) on the main thread; after stop returns it
// never calls again.
typedef void (*t_folderwatch_changed_fn)(void* context, short path);
typedef void* (*t_folderwatch_start_fn)(short path, t_folderwatch_changed_fn changed, void* context);
typedef void (*t_folderwatch_stop_fn)(void* watch);
KEL_API void pathcache_fast_setwatchhooks(t_folderwatch_start_fn start, t_folderwatch_stop_fn stop);
// A file checked on disk less than this many milliseconds ago is answered without
// checking again (100 by default; 0 checks at every lookup). Answers the old value.
KEL_API long pathcache_fast_setfreshness(long ms);
KEL_API void pathcache_fast_free(t_pathcache_fast* c);
KEL_API void pathcache_fast_setfolderchangedcallback(t_pathcache_fast* c, t_pathcache_folderchanged cb, void* userdata);
KEL_API long pathcache_fast_addfolder(t_pathcache_fast* c, short path);
KEL_API void pathcache_fast_removefolder(t_pathcache_fast* c, short path);
KEL_API long pathcache_fast_addfile(t_pathcache_fast* c, const char* name, short path, t_fourcc type);
KEL_API long pathcache_fast_removefile(t_pathcache_fast* c, const char* name);
KEL_API long pathcache_fast_removefileinfolder(t_pathcache_fast* c, const char* name, short path);
KEL_API long pathcache_fast_locatefile(t_pathcache_fast* c, char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types, short numtypes);
KEL_API long pathcache_fast_containsfolder(t_pathcache_fast* c, short path);
KEL_API long pathcache_fast_counts(t_pathcache_fast* c, long* folders, long* files, long* basenames);
KEL_API void pathcache_fast_folderchanged(t_pathcache_fast* c, short path);   // what the watcher's "filechanged" does
KEL_API void pathcache_fast_dump(t_pathcache_fast* c);
KEL_API long pathcache_fast_getsignature(t_pathcache_fast* c, short path, char* out33);
// A new list of the cached folders' path ids (items are ids, not owned): free with object_free.
KEL_API struct _linklist* pathcache_fast_getpaths(t_pathcache_fast* c);
KEL_API void path_dumppathcache(void);   // the application's "dumppathcache"
// The rescan of a changed recursive folder (a path_eachdo callback; value is the root id).
KEL_API long path_watch_updatefolder(t_pathlist* list, t_pathobject* po, long root, short parent);
KEL_API t_pathcache_fast* path_getcache(void);
KEL_API void path_buildcache(void);
KEL_API t_pathcache_fast* path_swapcache_for_testing(t_pathcache_fast* c);   // answers the cache it replaced
KEL_API long path_addfile(const char* fullname);
KEL_API long path_removefile(const char* fullname);
KEL_API long path_canaddpath(short path);
KEL_API void path_pathcache_notifyfolderchanged(void* userdata, short path);

// ---- folders and files ----
typedef struct _fileref {
    uint64_t flags;       // 1 folder, 2 package, 4 type decided
    short path;
    t_fsref ref;
    t_symbol* name;
    t_fourcc type;
    t_fourcc creator;
    long package;         // 0 unknown, 1 package, 2 not
    uint64_t created, modified, accessed, size;   // dates in seconds since 1904, local time
} t_fileref;

typedef struct _fileinfo {
    t_fourcc type;
    t_fourcc creator;
    long flags;           // 1 alias, 2 folder, 4 package
} t_fileinfo;

enum { PATH_FILEINFO_ALIAS = 1, PATH_FILEINFO_FOLDER = 2, PATH_FILEINFO_PACKAGE = 4 };
enum { PATH_REPORTPACKAGEASFOLDER = 1, PATH_FOLDER_SNIFF = 2, PATH_NOALIASRESOLUTION = 4 };
enum { PATH_READ_PERM = 1, PATH_WRITE_PERM = 2, PATH_RW_PERM = 3 };

typedef struct _folderstate t_folderstate;
typedef struct sysfile t_filehandle;

KEL_API t_folderstate* path_openfolder(short path);
KEL_API t_folderstate* path_openfolder_flags(short path, long flags);
KEL_API long path_foldernextfile(t_folderstate* f, t_fourcc* type, char* name, long flags);
KEL_API long path_foldernextfileref(t_folderstate* f, t_fileref* ref);
KEL_API long path_closefolder(t_folderstate* f);

// Fault seam for opening files: a nonzero answer (an errno value) makes the open fail so.
typedef int (*t_path_openfault_fn)(const char* posixname, int openflags);
KEL_API t_path_openfault_fn path_setopenfault(t_path_openfault_fn fn);
KEL_API long path_opensysfile(const char* name, short path, t_filehandle** fh, long perm);
KEL_API long path_createsysfile(const char* name, short path, t_fourcc type, t_filehandle** fh);
KEL_API long path_openressysfile(const char* name, short path, t_filehandle** fh, long perm);
// Files have no resource part on this system: these refuse (-1) and create nothing.
KEL_API long path_openresfile(const char* name, short path, t_filehandle** fh, long perm);
KEL_API long path_createressysfile(const char* name, short path, t_fourcc type, t_filehandle** fh);
KEL_API long pathobject_openresfile(t_pathobject* folder, const char* name, t_filehandle** fh, long perm);
KEL_API long pathobject_createresfile(t_pathobject* folder, const char* name, t_fourcc type, t_filehandle** fh);
KEL_API long path_infoforopensysfile(t_filehandle* fh, char* name, short* path);
KEL_API long path_copyfile(short srcpath, const char* srcname, short dstpath, const char* dstname);
KEL_API long path_movefile(short srcpath, const char* srcname, short dstpath, const char* dstname);
KEL_API long path_renamefile(const char* name, short path, const char* newname);
KEL_API long path_deletefile(const char* name, short path);
KEL_API long path_overwritefile(const char* srcname, short path, const char* dstname, t_fourcc type);
KEL_API long path_exists(short path, const char* name);
KEL_API void path_setexistingfile(const char* name, short path);
KEL_API long path_copytotempfile(short path, const char* name, short* outpath, char* outname);
KEL_API long path_tempfilename(const char* suffix, char* name, short* path);
KEL_API void path_appendtempfile(short path, const char* name);
KEL_API void path_deletetempfiles(void);

KEL_API long path_createfolder(short path, const char* name, short* newpath);
KEL_API long path_createnewfolder(short path, const char* name, short* newpath);
KEL_API long path_copyfolder(short src, short dst, const char* name, long recursive, short* newpath);
KEL_API long path_mergefolder(short src, short dst, const char* name, long recursive, short* newpath);
KEL_API long path_deletefolder(short path, const char* name);
KEL_API long path_namesfolder(short path, const char* name, long notpackage);
KEL_API long path_folder_is_essentially_empty(short path);
KEL_API long path_inprojectfolder_test(short path);
KEL_API long path_inprojectfolder(short path);

KEL_API long path_extendedfileinfo(const char* name, short path, t_fileinfo* info, const t_fourcc* types, short numtypes, long flag);
KEL_API long path_fileinfo(const char* name, short path, t_fileinfo* info);
KEL_API long path_setfileinfo(const char* name, short path, const t_fileinfo* info);
KEL_API long path_getkelfiletype(const char* name, short path, t_fourcc* type);
KEL_API t_fourcc fileref_getfiletype(t_fileref* ref, long flag);
KEL_API long fileref_ispackage(t_fileref* ref);
// An alias (a symbolic link, or a file whose type is an alias kind) is replaced by the
// record of what it names, through every link of a chain when asked; *wasalias 1. A
// record that names no alias is left as it is (*wasalias 0). 0, or -1 for a null record.
KEL_API long fileref_resolvealias(t_fileref* ref, long chains, long* isfolder, long* wasalias);
KEL_API long fileref_frompath(t_fileref* ref, short path, const char* name);
KEL_API long fileref_fromstring(t_fileref* ref, const char* fullname);
KEL_API long fileref_getname(t_fileref* ref, char* name);          // name: MAX_FILENAME_CHARS bytes
KEL_API long fileref_getparentpath(t_fileref* ref, short* path);
KEL_API long fileref_getparent(t_fileref* ref, t_fileref* parent);
// The record forms of file information and the special folders.
KEL_API long pathobject_getfileinfo(t_pathobject* folder, const char* name, t_fileinfo* info, const t_fourcc* types, short numtypes, long flag);
KEL_API long pathobject_userfolder(t_pathobject* out);
KEL_API long pathobject_desktopfolder(t_pathobject* out);
KEL_API long pathobject_tempfolder(t_pathobject* out);
KEL_API long path_getmoddate(short path, uint64_t* date);
KEL_API long path_getfilemoddate(const char* name, short path, uint64_t* date);
KEL_API long path_setfilemoddate(const char* name, short path, uint64_t date);
KEL_API long path_getfilecreationdate(const char* name, short path, uint64_t* date);
KEL_API long path_getfilesize(const char* name, short path, uint64_t* size);
KEL_API long path_getfiledatesandsize(const char* name, short path, uint64_t* created, uint64_t* modified, uint64_t* accessed, uint64_t* size);
KEL_API uint64_t path_unixtime_to1904(int64_t unixseconds);
KEL_API int64_t path_1904_tounixtime(uint64_t seconds1904);

KEL_END_C

#endif
