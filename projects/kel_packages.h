// Packages: folders that add content (patchers, externals, help, interfaces, …) in
// subfolders of fixed names. They are found in the package roots at start-up, checked
// against this application and platform, and their subfolders join the search path.
#ifndef KEL_PACKAGES_H
#define KEL_PACKAGES_H

#include "kernel/kel_types.h"

typedef struct _linklist t_linklist;
typedef struct _dictionary t_dictionary;

KEL_BEGIN_C

// Domains: where a copy of a package was found.
enum {
    PACKAGE_DOMAIN_BASE = 1,       // a base package in the factory or application root
    PACKAGE_DOMAIN_USER = 4,       // the user's packages folder
    PACKAGE_DOMAIN_USERINFO = 16,  // only asked for by the info lookup of a domain
    PACKAGE_DOMAIN_FACTORY = 32    // any other package in the factory or application root
};

// One file found by packages_getsubpathcontents.
typedef struct _package_subpathcontent {
    t_symbol* filename;   // with its extension
    t_symbol* basename;   // without it
    short path;
} t_package_subpathcontent;

KEL_API void packages_initpaths(void);
KEL_API void packages_path_build(void);
KEL_API void packages_settranslation(t_symbol* name, short folder);
// Folders of that name in the enabled packages (lead: 0 none, negative a path id that
// comes first, positive the folder of that name on the search path first). The list
// holds path ids, not objects; free it with object_free.
KEL_API t_linklist* packages_createsubpathlist(const char* name, long lead);
KEL_API long packages_getsubpathcontents(const char* name, const char* ext, long lead, t_linklist** list,
                                         t_dictionary** dict);
KEL_API short packages_getpackagepath(const char* name);
KEL_API const char** packages_getsearchpaths(void);   // null-ended
KEL_API long packages_getenable(t_symbol* name);
KEL_API long packages_getactivedomain(t_symbol* name);
KEL_API t_dictionary* packages_cloneinfo(long summary);
KEL_API t_object* packages_getserverpackages(void);
KEL_API long packages_hasupdates(void);
KEL_API void packages_initclass(void);
KEL_API long packages_pathtodomain(t_symbol* name, short root);
// 0 when the package may load; posts why it may not.
KEL_API long packages_verifyversions(t_symbol* name, t_dictionary* info);
KEL_API t_symbol* packages_checkduplicatepackagename(t_symbol* name);
KEL_API t_symbol* packages_verifypackagename(t_symbol* name);
KEL_API t_symbol* packages_getlogicalname(t_symbol* name);
// Reads "kelpackages.json" again on next use (after the installer changed it).
KEL_API void packages_reloadpreferences(void);
// 1 from program start until package start-up has finished.
KEL_API long packages_instartup(void);
KEL_API void packages_setinstartup(long on);
// The package roots in scan order (factory, application, user), each 0 when it does not resolve.
KEL_API void packages_getroots(short* factory, short* application, short* user);

KEL_END_C

#endif
