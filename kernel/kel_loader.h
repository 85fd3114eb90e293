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
// Loads the bundle folder at that full path (".../<name>.klo"); 0 on success.
KEL_API long external_loadbundleat(const char* folder);
// Bundles stored in collectives: asked first for a positive path; 0 when it loaded one.
typedef long (*t_loader_collective)(const char* filename, t_symbol* classname, long path);
KEL_API t_loader_collective kel_loader_set_collectiveload(t_loader_collective fn);
// Old code-fragment externals do not exist here: never loads, returns 0.
KEL_API long external_fragload(const char* name, short path);
// Nonzero when the class of that name was registered by a bundle's ext_main.
KEL_API long classname_isexternal(t_symbol* name);
// The path id of a folder on disk (0 when none), given by the files layer: the classes a
// bundle registers record the id of the folder that holds the bundle (class_getpath), and
// those of a collective's bundle the collective's. Answers the function it replaces.
typedef short (*t_loader_folderpath)(const char* folder);
KEL_API t_loader_folderpath kel_loader_set_folderpath(t_loader_folderpath fn);

// The object name table: which file defines a class, and its help name. Bundles'
// classes are entered when they register; code adds aliases such as "plus" for "+".
// An empty (or null) help name stands for the file name.
#define NAMETAB_TEXT_MAX 256
KEL_API void nametab_add(t_symbol* objname, t_symbol* filename, t_symbol* helpname, t_symbol* flags);
// 1 and the class listed for that file, else 0 and the file name without its suffix.
KEL_API long nametab_objectname(t_symbol* filename, t_symbol** classname);
// The file name of the class (out holds NAMETAB_TEXT_MAX bytes); empty when none.
KEL_API void nametab_filename(char* out, t_symbol* classname);
// 1 and the help name (out holds NAMETAB_TEXT_MAX bytes), else 0 and an empty text.
KEL_API long nametab_helpname(char* out, t_symbol* classname, long unused);
// Help categories, defined by the application object's "classnamehelpcategory",
// "texthelpcategory", "taghelpcategory" and "generalhelpcategory" (name, category): each
// appends the category to the name's list once; "categoryhelp" (category, help file, item)
// names where a category's help is.
enum { NAMETAB_HELP_CLASSNAME, NAMETAB_HELP_TEXT, NAMETAB_HELP_TAG, NAMETAB_HELP_GENERAL, NAMETAB_HELPCATEGORY_KINDS };
KEL_API void nametab_defineclassnamehelpcategory(void* x, t_symbol* name, t_symbol* category);
KEL_API void nametab_definetexthelpcategory(void* x, t_symbol* name, t_symbol* category);
KEL_API void nametab_definetaghelpcategory(void* x, t_symbol* name, t_symbol* category);
KEL_API void nametab_definegeneralhelpcategory(void* x, t_symbol* name, t_symbol* category);
KEL_API void nametab_definehelpnameforcategory(void* x, t_symbol* category, t_symbol* helpfile, t_symbol* helpitem);
// How many categories the name of that kind has; the first max of them go to out.
KEL_API long nametab_gethelpcategories(long kind, t_symbol* name, long max, t_symbol** out);
// 1 and the category's help file and item, else 0.
KEL_API long nametab_getcategoryhelp(t_symbol* category, t_symbol** helpfile, t_symbol** helpitem);
// 1 + the number of objects listed under that file name.
KEL_API long nametab_objectcount(t_symbol* name);
// Names that begin with (prefix 1) or contain (0) the text, sorted; none for texts under
// two characters. The caller frees the array with sysmem_freeptr.
KEL_API void nametab_getmatches(const char* text, long* count, t_symbol*** names, long prefix);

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
// The name of the bundle whose entry is running on this call's way, or null.
const char* kel_loader_entryname(void);

// Reference pages. Kel keeps no reference information for classes: these answer null,
// and callers take their path for a class without it.
KEL_API t_object* object_refpage_get_class_info_fromclassname_ex(t_symbol* name_space, t_symbol* classname);
KEL_API t_object* object_refpage_get_class_info_fromclassname(t_symbol* classname);
KEL_API t_object* object_refpage_get_class_info(t_class* c);
KEL_API t_object* object_refpage_get_fallback_dictionary_item(t_object* x, t_symbol* key);
// Clears buffer (512 bytes) and lets the class's "refpagename" method write the page's
// file name; without that method the buffer is left as it was.
KEL_API void object_getrefpagefilename_ext(t_object* x, t_symbol* name_space, char* buffer);
KEL_API void object_gethelpfilename(t_object* x, char* out);
// Bound to "info" by classes that want the message to do nothing.
KEL_API void inspector_open(t_object* x, void* a, void* b);

extern __attribute__((visibility("default"))) char g_kel_nocfmload;

KEL_END_C

#endif
