// The file browser's categories: one owner object per category and class name space,
// the helpers owners share, the browser model that runs queries through an owner, and
// "querykind", a named query whose rows give names.
#ifndef KEL_BROWSER_CATEGORIES_H
#define KEL_BROWSER_CATEGORIES_H

#include "kernel/kel.h"
#include "data/dictionary.h"
#include "data/linklist.h"

KEL_BEGIN_C

// Room for a name condition; a condition that would not fit matches nothing.
#define CATEGORYOWNER_CONDITION_MAX 1024
// Room for an owner's query text.
#define CATEGORYOWNER_QUERY_MAX 4096
// Fields of one row an owner fills in "nthresult".
#define CATEGORYOWNER_FIELDS_MAX 100

typedef t_object* (*t_categoryowner_creator)(t_symbol* category, t_symbol* classnamespace);

KEL_API void categoryowner_register(t_symbol* name, t_categoryowner_creator creator);
KEL_API void categoryowner_lookup(t_symbol* category, t_symbol* classnamespace, t_object** owner);
KEL_API void browsercategories_initclass(void);
// The owners' options in the preferences, for a start-up that makes the owners later.
KEL_API void browsercategories_defineprefs(void);
// flags bit 0: a text of under three characters also matches right after a full stop.
KEL_API void categoryowner_setfiltercondition(char* buffer, const char* column, t_symbol* text, long flags);
KEL_API void categoryowner_setfactorycontentcondition(char* buffer, long include);
KEL_API void categoryowner_append_description(const char* text, t_dictionary* metadata);
// Appends symbols to the list (which must not free its items).
KEL_API void categoryowner_testcollectionmembership(t_object* owner, t_symbol* filename, t_linklist* list);
KEL_API long categoryowner_isfileincollection(t_symbol* filename, t_symbol* collection);
KEL_API void categoryowner_sortcollectionlist(t_linklist* list);
KEL_API long categoryowner_handlecollectionnotify(t_object* owner, t_object* sender, t_symbol* message, void* data);
KEL_API void categoryowner_reinitializecollections(void);

KEL_API void browsermodel_initclass(void);
KEL_API t_object* browsermodel_new(void);
KEL_API void querykind_initclass(void);
typedef long (*t_querykind_fn)(t_object* kind, t_object** result);
KEL_API t_object* querykind_new(t_symbol* name, t_symbol* label, t_querykind_fn fn, void* data);
KEL_API void* querykind_getdata(t_object* kind);

// The application's "exportobjects": the objects the database knows as comma-separated lines.
KEL_API void* kel_exportobjects(t_object* app, t_symbol* filename);

KEL_END_C

#endif
