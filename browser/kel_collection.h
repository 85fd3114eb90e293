// Collections: named lists of files, saved searches and folders of further
// collections, from the user's folder, the factory content file and the packages;
// the manager object that tells listeners when a collection file changes.
#ifndef KEL_BROWSER_COLLECTION_H
#define KEL_BROWSER_COLLECTION_H

#include "kernel/kel.h"
#include "data/atomarray.h"
#include "data/dictionary.h"

KEL_BEGIN_C

enum {
    COLLECTION_TYPE_CONTAINER = 1,
    COLLECTION_TYPE_FILELIST = 2,
    COLLECTION_TYPE_UNKNOWN = 3,
    COLLECTION_TYPE_QUERY = 4,
};
// Source flags of the gathering functions.
enum { COLLECTION_USER = 1, COLLECTION_FACTORY = 2, COLLECTION_PACKAGES = 4 };

typedef t_object t_collection;
typedef t_object t_collectionlist;

KEL_API void collection_initclass(void);
// The one manager; listeners attach to it (object_attach_byptr) and hear "modified" and "delete".
KEL_API t_object* collection_getmanager(void);

KEL_API t_collection* collection_new(t_symbol* name, long type, long argc, const t_atom* argv);
KEL_API t_collection* collection_fromdictionary(t_dictionary* d);
KEL_API t_dictionary* collection_todictionary(t_collection* c);
KEL_API t_symbol* collection_getname(t_collection* c);
KEL_API long collection_gettype(t_collection* c);
KEL_API t_symbol* collection_typename(long type);
// A new array the caller frees (nested collections as dictionaries, strings cloned).
KEL_API t_atomarray* collection_getcontents(t_collection* c);
KEL_API t_collection* collection_clone(t_collection* c);

KEL_API t_collectionlist* collectionlist_new(void);
KEL_API t_collectionlist* collectionlist_fromdictionary(t_dictionary* d);
KEL_API t_dictionary* collectionlist_todictionary(t_collectionlist* l);
KEL_API long collectionlist_getsize(t_collectionlist* l);
KEL_API t_collection* collectionlist_getindex(t_collectionlist* l, long index);
// The list keeps the collection.
KEL_API void collectionlist_append(t_collectionlist* l, t_collection* c);
KEL_API t_collection* collectionlist_findbyname(t_collectionlist* l, t_symbol* fullname);
// Full names of the non-containers, depth first; free names with sysmem_freeptr.
KEL_API long collectionlist_getnames(t_collectionlist* l, long* count, t_symbol*** names);
KEL_API long collectionlist_write(t_collectionlist* l, const char* filename, short folder);
KEL_API long collectionlist_read(const char* filename, short folder, t_collectionlist** list);

// The user's collections folder, made when missing when make is set; 0 when none.
KEL_API short collection_userfolder(long make);
// Whether a collection name may name a file: one plain component.
KEL_API long collection_nameisplain(t_symbol* name);
KEL_API long collection_write(t_collection* c, short folder);
KEL_API long collectionlist_writeindividual(t_collectionlist* l, short folder);
KEL_API long collection_updatefromdictionary(t_dictionary* d);
KEL_API long collection_deletenamed(t_symbol* name);
KEL_API long collection_renamenamed(t_symbol* oldname, t_symbol* newname);
KEL_API t_collection* collection_getnamedinvol(const char* filename, short folder, t_symbol* name);
KEL_API t_atomarray* collection_getatomarrayforvol(const char* filename, short folder);
KEL_API long collection_getnamesinvol(const char* filename, short folder, long* count, t_symbol*** names);
KEL_API long collection_getallnames(t_atomarray** out, long flags);
KEL_API long collection_getall(t_atomarray** out, long flags);
KEL_API t_collection* collection_findnamed(t_symbol* name, long flags);
KEL_API long collection_maketestdictionary(t_collection* c, t_dictionary** d);
// The factory content file's folder ("interfaces"), 0 when there is none.
KEL_API short collection_factoryfolder(void);

KEL_END_C

#ifdef __cplusplus
#include <functional>
namespace kel::browser {
// Calls fn(packagename, folder) for every package "collections" folder whose own and
// parent's names can be had, in the package list's order.
void collection_foreach_packagefolder(const std::function<void(const char* package, short folder)>& fn);
// Appends one source's names (as collection_getnamesinvol gives them) to arr; false when
// the folder or file is not there.
bool collection_appendnames(const char* file, short folder, t_atomarray* arr);
} // namespace kel::browser
#endif

#endif
