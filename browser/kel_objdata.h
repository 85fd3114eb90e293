// The object catalogue ("obj-qlookup.json" of the interfaces folder and of every
// package), indexed by category for the palette; the finder (classes by category);
// and the object-search results source.
#ifndef KEL_OBJDATA_H
#define KEL_OBJDATA_H

#include "kernel/kel_types.h"
#include "ui/widgets/interface/kel_ui_hooks.h"

typedef struct _hashtab t_hashtab;
typedef struct _dictionary t_dictionary;
typedef struct _linklist t_linklist;

KEL_BEGIN_C

// Entry flags.
enum { OBJDATA_FLAG_PALETTE = 1, OBJDATA_FLAG_AUDIO = 8, OBJDATA_FLAG_PLENKO = 16 };
// performfilter flags: bit 1 also asks the source objects.
enum { OBJDATA_FILTER_SOURCES = 2 };

// The caller's test (t_objdata_test, with the interface's hooks): data, class name, digest
// (null for source names), flags and kind ("object", or the role name of a source's name).
// Nonzero keeps the entry.

KEL_API long objdata_init(void);
KEL_API t_dictionary* objdata_getcatalogue(void);   // null before objdata_init succeeded
KEL_API long objdata_ismemberofcategory(t_symbol* classname, t_symbol* category);
KEL_API t_symbol* objdata_getcategorybadge(t_symbol* category);
KEL_API void objdata_setcategorybadge(t_symbol* category, t_symbol* badge);
KEL_API void objdata_addobjecttocategory(t_symbol* classname, t_symbol* category);
// Category names in index order (case ignored); the caller frees the array with sysmem_freeptr.
KEL_API void objdata_getcategories(long* count, t_symbol*** names);
// The entries of one category in order (a list that does not own them), or null.
KEL_API t_linklist* objdata_getcategoryentries(t_symbol* category);
// Category name -> dictionary {"name": symbol, "entries": list of entry dictionaries in
// order of "name"}; null without a catalogue. Free it with object_free.
KEL_API t_hashtab* objdata_performfilter(t_objdata_test test, void* data, long flags, long count, t_object** sources);
// Order of the palette's categories: "Basic" first, the rest by byte order.
KEL_API long objdata_categoryname_sort(t_symbol* a, t_symbol* b);

KEL_API void finder_addclass(const char* category, const char* classname);
KEL_API void finder_symaddclass(t_symbol* category, t_symbol* classname);
KEL_API void finder_getcategories(long* count, t_symbol*** names);
KEL_API void finder_getclasses(t_symbol* category, long* count, t_symbol*** names);
KEL_API void finder_test(void);

KEL_API void objectsearch_initclass(void);
// The object search last made for a list view and not yet freed, or null.
KEL_API t_object* objectsearch_findforview(t_object* view);

KEL_END_C

#endif
