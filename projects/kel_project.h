// Projects: a folder with a "%s.kelproj" file of categorised items and a search path of
// its own, through which every file lookup goes while the project is current.
#ifndef KEL_PROJECT_H
#define KEL_PROJECT_H

#include "files/kel_path.h"
#include "files/kel_filewatcher.h"
#include "data/dictionary.h"

KEL_BEGIN_C

#define PROJECT_NOFOLDER ((short)0x7fff)
#define PROJECT_NUMCATEGORIES 6
#define PROJECT_NAME_MAX 511

typedef struct _project t_project;

// One file of a project.
typedef struct _projectitem {
    const char* name;          // interned text, with its suffix
    const char* kind;          // file-kind name; "file" when none is known
    long toplevel;
    long included;             // 0: only a dependency
    long local;                // the project-local copy is wanted
    long missing;
    long localchanged;
    struct _linklist* parents; // items that depend on this one (not owned)
    t_object* patcher;         // the open patcher, attached to the project
    long reopen;
    long mark;
    t_filewatcher* watcher;
    short folder;              // 0 unknown, PROJECT_NOFOLDER embedded
    t_object* embedded;
    char lname[PROJECT_NAME_MAX + 1];
} t_projectitem;

// One folder of a project's search path.
typedef struct _projectsearchpath {
    t_project* project;
    t_symbol* path;            // as given, or "<none>"
    short folder;
    char recursive;
    char enabled;
    char self;                 // the project folder itself
    t_symbol* label;
} t_projectsearchpath;

// The data of the "add", "delete" and "modified" notifications.
typedef struct _projectitem_path {
    char name[MAX_PATH_CHARS];
    short folder;
} t_projectitem_path;

// The project record; every field is the project's own.
struct _project {
    t_object ob;
    t_symbol* name;
    short folder;
    uint64_t creationdate, modificationdate;   // seconds since 1904, local time
    void* impl;                                // entries, item lists, the gathered folders
    t_pathcache_fast* cache;
    char searchpath_dirty;
    t_object* view;
    t_object* window;
    char preferlocal, autoorganize, saved_autoorganize, hideprojectwindow, showdependencies, autolocalize;
    long openitempatchers;
    t_object* organizewatchers[6];
    char noautoopen;
    t_object* searchpathwindow;
    double viewrect[4];
    t_object* otherwindows[2];
    char detailsvisible;
    t_projectitem* cachedselection;
    void* viewupdate;                          // queue element
    t_object* owner;
    short ownerfolder;
    t_fourcc bkldtype;
    void* coverimage;                          // image surface
    t_symbol* browsertext;
    char nodb;
    short pluginvol;
    char readonly;
    char freeing;
    long devpathtype;
    t_symbol* devpath;
    short devpathfolder;
    long sortmode;
    void* savequeue;                           // writes the project file after a change
    char loading;                              // reading the file: nothing is written back
    t_object* obex;                            // its watchers' scheduler ("#S") and other entries
};

// ---- the object ----
KEL_API void project_init(void);
KEL_API void project_shutdown(void);
KEL_API t_project* project_new(t_symbol* name, short folder, long flags);
KEL_API void project_free(t_project* x);
KEL_API long project_find_cat(t_symbol* kind);            // index of the kind's category, -1 none
KEL_API long project_resolve_catname(t_symbol* name);     // index of the category of that name, -1 none
KEL_API t_symbol* project_catname(long index);
KEL_API long project_isdevice(t_project* x);
KEL_API long project_isfrozendevice(t_project* x);
KEL_API t_object* project_getplugdevice(t_project* x);
KEL_API long project_addfolder(t_project* x, short folder);
KEL_API long project_addfile(t_project* x, const char* name, short folder);   // "add"
KEL_API void project_update(t_project* x);                // schedules a view refresh
KEL_API void* project_notify(t_project* x, t_symbol* s, t_symbol* msg, void* sender, void* data);
KEL_API void project_set_devpathtype(t_project* x, long type);
KEL_API void project_set_devpath(t_project* x, t_symbol* path, long rebuild);
KEL_API void project_setbkldtype(t_project* x, t_fourcc code);
KEL_API t_fourcc project_getbkldtype(t_project* x);
KEL_API void* project_getcoverimage(t_project* x);
// The drawing layer decodes and encodes the cover image (PNG inside Base64); until it is
// there, projects keep no cover image.
typedef void* (*t_project_image_decode_fn)(const char* base64, long length);
typedef void (*t_project_image_encode_fn)(void* surface, char** base64, long* length);
typedef void (*t_project_image_free_fn)(void* surface);
KEL_API void project_setimagecodec(t_project_image_decode_fn decode, t_project_image_encode_fn encode, t_project_image_free_fn release);
// The codec of the toolkit build: cover images as the drawing layer's surfaces.
KEL_UNEXPORTED void project_coverimage_usetoolkit(void);
KEL_API void project_setcoverimage(t_project* x, void* surface);   // the project owns it
// Writes "%s.kelproj" now (the queued write after a change of items, search path or settings).
KEL_API long project_save(t_project* x);
KEL_API void project_savelater(t_project* x);

// ---- items ----
KEL_API t_projectitem* project_init_dataspec(const char* name, const char* kind, long included, long local, long toplevel, short folder);
KEL_API t_projectitem* project_create_dataspec(t_project* x, const char* name, const char* kind, long included, long local, long toplevel, short folder);
KEL_API t_projectitem* project_create_dataspec_forfile(t_project* x, const char* name, short folder, long included, long local, long toplevel, short storedfolder);
KEL_API t_projectitem* project_create_dataspec_forjpatcher(t_project* x, t_object* patcher);
KEL_API long project_add_dataspec(t_project* x, t_projectitem* item);
KEL_API void project_delete_dataspec(t_project* x, t_projectitem* item, long force);
KEL_API void project_free_dataspec(t_project* x, t_projectitem* item);
// outname: MAX_PATH_CHARS bytes.
KEL_API long project_locate_dataspec(t_project* x, t_projectitem* item, char* outname, short* outfolder, long* local);
KEL_API void project_dataspec_topath(t_project* x, t_projectitem* item, t_projectitem_path* out);
KEL_API void project_watch_dataspec(t_project* x, t_projectitem* item);
KEL_API void project_watch_dataspec_forfile(t_project* x, t_projectitem* item, short folder);
KEL_API long project_open_dataspec_vis(t_project* x, t_projectitem* item, long visible);
KEL_API long project_open_dataspec(t_project* x, t_projectitem* item);
KEL_API t_object* project_open_patcher(t_project* x, const char* name, long visible);
KEL_API long project_itemname_is_unique(t_project* x, const char* name, t_projectitem** out);
typedef long (*t_project_itemvisitor)(t_project* x, t_projectitem* item, long category, void* data);
KEL_API long project_iterate_specs(t_project* x, t_project_itemvisitor fn, void* data);
KEL_API long project_spec_ispatcher(t_projectitem* item);
KEL_API long project_spec_holdsproject(t_projectitem* item, t_project* x);
KEL_API long project_getnumitems(t_project* x, long category);
KEL_API t_projectitem* project_getitem(t_project* x, long category, long index);
KEL_API void project_filechanged(t_project* x, t_symbol* name);
KEL_API void project_deleteitem(t_project* x, long category, long index);
KEL_API void project_updatelocations(t_project* x);

// ---- search path and folders ----
KEL_API long project_searchpath_doadd(t_project* x, t_symbol* path, long recursive, long position, long enabled, t_symbol* label);
KEL_API void project_searchpath_addself(t_project* x);
KEL_API void project_searchpath_removeself(t_project* x);
KEL_API void project_searchpath_rebuild(t_project* x);
KEL_API void project_searchpath_free(t_project* x);
KEL_API void project_searchpath_keldb_remove(t_project* x, short folder);
KEL_API char* project_searchpath_listpaths(t_project* x);   // sysmem_freeptr
KEL_API long project_searchpath_count(t_project* x);
KEL_API t_projectsearchpath* project_searchpath_get(t_project* x, long index);
KEL_API long project_addsearchpath(t_project* x, t_symbol* s, long ac, t_atom* av);
KEL_API void project_removesearchpath(t_project* x, long index);
KEL_API void project_listsearchpath(t_project* x);
KEL_API void project_reordersearchpath(t_project* x, long from, long to);
KEL_API void project_recursivesearchpath(t_project* x, long index, long on);
KEL_API void project_enablesearchpath(t_project* x, long index, long on);
KEL_API long project_folder_filtered(short folder, const char* name, long packagetest);
KEL_API long project_getsearchpath(t_project* x, long* count, short** ids);
KEL_API void project_searchpath_changed(t_project* x);   // drops the gathered folders
KEL_API short project_getprojectfolder(t_project* x);
KEL_API long project_getprojectfoldername(t_project* x, char* out);
KEL_API long project_has_path(t_project* x);
KEL_API long project_getdefaultpotentialpath(char* text, long devices);
KEL_API long project_setdefaultpotentialpath(char* text, long devices);
KEL_API short project_getdefaultpotentialvol(long devices);
KEL_API short project_get_defaultpath(t_project* x);
KEL_API short project_setdefaultpath(short folder, long devices);
KEL_API void project_clean_defaultpath(long devices);
KEL_API void project_forgetdefaultpaths(void);   // for tests: both defaults unset
KEL_API long project_path_contains_project(short folder);

// ---- file location ----
KEL_API t_project* event_getproject(t_object** toppatcher);
KEL_API long project_object_locatefile(t_project* x, char* name, short* outvol, t_fourcc* outtype, const t_fourcc* types, short numtypes, long flags);
KEL_API long project_locatefile_flags(t_project* x, char* name, short* outvol, t_fourcc* outtype, const t_fourcc* types, short numtypes, long* local, long flags);
KEL_API long project_locatefile_flags_nocollectives(t_project* x, char* name, short* outvol, t_fourcc* outtype, const t_fourcc* types, short numtypes, long* local, long flags);
KEL_API long project_docontainsfile(t_project* x, char* name, short* outvol, const t_fourcc* types, short numtypes, t_projectitem** out, long collectives);
KEL_API long project_doresolvefile(t_project* x, const char* name, short* outvol, long collectives);
KEL_API long project_resolvefile_extended(t_project* x, char* name, short* outvol, const t_fourcc* types, short numtypes);
KEL_API long project_locatefile_defaultsearchpath(char* name, short* outvol, t_fourcc* outtype, const t_fourcc* types, short numtypes);
KEL_API long project_path_resolvefile_recursive(const char* name, short folder, short* outvol);
KEL_API long project_locatefile(t_project* x, t_symbol* s, long ac, t_atom* av);   // "locatefile"

// ---- the project file and relative paths ----
KEL_API t_dictionary* project_serialize(t_project* x);
KEL_API long project_deserialize(t_project* x, t_dictionary* d);
KEL_API t_dictionary* project_serialize_contents(t_project* x, long skiptoplevel);
KEL_API t_dictionary* project_serialize_searchpath(t_project* x);
KEL_API void project_deserialize_contents(t_project* x, t_dictionary* d);
KEL_API void project_deserialize_searchpath(t_project* x, t_dictionary* d);
KEL_API char* project_dictionary_getconformedstring(t_dictionary* d, t_symbol* key);   // sysmem_freeptr
KEL_API t_symbol* project_dictionary_getconformedsym(t_dictionary* d, t_symbol* key);
KEL_API void project_coverimage_frompngdata(t_project* x, const char* base64, long length);
// Reads "%s.kelproj" of the project folder; 0 when a file was read.
KEL_API long project_readfile(t_project* x);
KEL_API long path_isrelativepath(const char* text);
KEL_API long path_torelativepath(short base, const char* pathname, char* out);
KEL_API long path_fromrelativepath(short base, const char* text, char* outname, short* outfolder, long create);
// A portable path name ("~/" for the home folder) back to a folder; 0 when it is one.
KEL_API long project_bootpath_tofolder(const char* text, short* folder);

// ---- opening, reloading, device projects, organize watchers ----
// The open projects (not device projects) are a list bound to the value of
// "##currently_open_projects##" while any is open.
KEL_API t_project* project_load(const char* filename, short folder);
KEL_API t_project* project_do_reload(t_project* x);
KEL_API void project_initload(t_project* x);
KEL_API void project_clear(t_project* x);
KEL_API long project_openactions_read(t_project* x);
KEL_API void project_unload(t_project* x);
KEL_API t_project* project_newfrompatcherdictionary(t_object* patcher, t_dictionary* d);
KEL_API t_project* project_newfromdevicepatcher(t_symbol* name, t_object* patcher);
KEL_API long project_embed_in_existing_patcher(t_project* x, t_object* patcher);
KEL_API void project_setowner(t_project* x, t_object* owner);
KEL_API short project_get_devpath(t_project* x);
KEL_API void project_updateprojectpath(t_project* x);
KEL_API void project_filewatchers_start(t_project* x);
KEL_API void project_filewatchers_stop(t_project* x);
KEL_API void project_filewatchers_free(t_project* x);
KEL_API long project_itfn_updatepathids(t_project* x, t_projectitem* item, long category, void* data);
KEL_API long project_itfn_free(t_project* x, t_projectitem* item, long category, void* data);
KEL_API long project_itfn_showdeps1(t_project* x, t_projectitem* item, long category, void* data);
KEL_API long project_itfn_showdeps2(t_project* x, t_projectitem* item, long category, void* data);
KEL_API long project_find_spec_forpatcher(t_projectitem* item, t_object* patcher);
KEL_API long project_load_find(t_project* x, void* key);
KEL_API void project_do_update_projectview(t_project* x);

// ---- organizing the folder, adding and making files ----
KEL_API long project_organize(t_project* x, long force);
KEL_API long project_do_organize(t_project* x, short folder, const char* foldername, long* moved, const char* dupname, long force);
KEL_API long project_folderinproject(void* ignored, const char* name);
KEL_API short project_getpathforcategory(t_project* x, t_symbol* category);
KEL_API void project_movelocalfile(t_project* x, t_symbol* category, const char* name, short from, short* outfolder);
KEL_API void project_copylocalfile(t_project* x, t_symbol* category, const char* name, short from, short* outfolder);
KEL_API long project_add_file(t_project* x, const char* name, short folder, long index, t_projectitem** out);
KEL_API void project_do_add_newfile(t_project* x, t_symbol* category);

// ---- what a patcher asks of its project (through the patcher's hooks) ----
// The project's items let go of a patcher that owned the project and is going.
void project_release_patcher(t_project* x, t_object* patcher);
// A device unfrozen into a project folder: from now on the project looks its files up there.
void project_adopt_folder(t_project* x);

KEL_END_C

#endif
