// Points where the projects and packages call into the application built on them. The
// application fills them during start-up, before the search path is first built; a null
// field answers as a run without the application would (no safe mode, the oldest
// version, no start-up folders, no package installed).
#ifndef KEL_PROJECTS_HOOKS_H
#define KEL_PROJECTS_HOOKS_H

#include "kernel/kel_types.h"

KEL_BEGIN_C

typedef struct _projects_hooks {
    // Nonzero in safe mode: the packages' own code and start-up files stay out.
    long (*safemode)(void);
    // The version number: major * 256 + minor * 16 + release.
    short (*version)(void);
    // Loads every file of a start-up folder (a package's "init" or "extensions") by its kind.
    void (*startup_load)(short folder);
    // Asks the person whether to install the package; nonzero to install.
    long (*askinstall)(const char* name, const char* version, long externals);
} t_projects_hooks;

// The one table; fields are filled during start-up.
KEL_API t_projects_hooks* projects_hooks(void);

KEL_END_C

#endif
