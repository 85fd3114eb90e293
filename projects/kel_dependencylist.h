// The dependency list of a top-level patcher and the collective built from it.
#ifndef KEL_DEPENDENCYLIST_H
#define KEL_DEPENDENCYLIST_H

#include "data/dictionary.h"
#include "files/kel_path.h"
#include "kernel/kel.h"

#ifdef __cplusplus
#include <cstdint>
#include <vector>
#endif

KEL_BEGIN_C

typedef struct _jpatcher t_jpatcher;
typedef struct _xpcoll t_xpcoll;
typedef struct _dependencylist t_dependencylist;

#define DEPENDENCY_FLAG_EXPLICIT 1          // declared in the top patcher's own list
#define DEPENDENCY_FLAG_FROMONLYFOLDER 2    // known only as a member of a dependency folder
#define DEPENDENCY_FLAG_REPORTED 4          // reported with bit 0 of a file-usage message
#define DEPENDENCY_FLAG_PACKAGE 16

typedef struct _dependency {
    t_object ob;
    t_symbol* name;
    t_fourcc type;                 // 'fold' a folder, 'pkg@' a package, 0 not found
    long flags;
    short path;                    // where it was found, 0 not located
    uint64_t moddate, size;        // of the file, 0 when not known
#ifdef __cplusplus
    std::vector<t_symbol*>* sources;   // each once, in the order first met
#else
    void* sources;
#endif
} t_dependency;

typedef void (*t_dependency_fn)(t_dependency* d, void* data);

KEL_API void dependencylist_initclass(void);
KEL_API void dependency_initclass(void);
KEL_API t_dependencylist* dependencylist_new(t_jpatcher* top);
KEL_API void dependencylist_refresh(t_dependencylist* x);
KEL_API long dependencylist_getsize(t_dependencylist* x);
KEL_API long dependencylist_getfilteredsize(t_dependencylist* x, long flags);
KEL_API t_dependency* dependencylist_getindex(t_dependencylist* x, long index);
KEL_API t_dependency* dependencylist_getnamed(t_dependencylist* x, t_symbol* name, const t_fourcc* types, short count);
KEL_API void dependencylist_funall(t_dependencylist* x, t_dependency_fn fn, void* data);
KEL_API t_dependency* dependencylist_adddependency(t_dependencylist* x, t_symbol* name, short folder, const t_fourcc* types,
                                                   short count, long flags, t_symbol* source, long noinvestigate);
KEL_API long dependencylist_isexcludedfromcollective(t_dependency* d, long flags);
KEL_API long dependencylist_buildcollective(t_dependencylist* x, t_xpcoll* coll, long flags);
KEL_API long dependencylist_buildtofile(t_dependencylist* x);

// ---- the patcher's computed dependencies ----
typedef struct _linklist t_linklist;
// The computed dependency list (a "dependencylist"), made on first request and refreshed
// while the patcher has unsaved changes; freed by "cleardependencylist" or with the patcher.
KEL_API t_object* jpatcher_getdependencylist(t_jpatcher* p);
KEL_API void jpatcher_cleardependencylist(t_jpatcher* p);
// "dependency dumpall": every entry of the computed list posted to the console.
void jpatcher_dumpdependencylist(t_jpatcher* p);
// "dependency build": a collective of the patcher and every file it needs, where the person chooses.
void jpatcher_builddependencycollective(t_jpatcher* p);
// A top-level patcher's "dependency_cache": the located files of its dependency list
// (with the filter on, only explicit ones and typed files that are not externals), then
// its externals. Other patchers write nothing.
KEL_API void jpatcher_doappenddependencycachetodictionary(t_jpatcher* p, t_dictionary* d, long filter);
// Appends to the list one object per class loaded from an external file (not factory,
// not excluded from collectives), first seen first, through "box" subpatchers.
KEL_API void jpatcher_unique3rdpartyexternslist(t_jpatcher* p, t_linklist* list);

KEL_END_C

#endif
