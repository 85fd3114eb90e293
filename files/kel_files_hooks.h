// Points where the files layer calls into layers built after it. Each hook has a harmless
// default (null: what the comment says happens); the owning layer fills it once during
// start-up, before the call can happen.
#ifndef KEL_FILES_HOOKS_H
#define KEL_FILES_HOOKS_H

#include "files/kel_path.h"
#include "kernel/kel.h"

KEL_BEGIN_C

struct _project;

typedef struct _files_hooks {
    // Collectives. A document of a collective loaded as a patcher is (null: none loaded).
    t_object* (*load_document)(const char* name, short path, t_fourcc type);
    // A collective's "init*" text entry: its messages are run, or a patcher it holds is
    // loaded (null: loaded as a document).
    t_object* (*load_messages)(const char* name, short path);
    // A factory bundle rebuilt from a collective checked against the application's version:
    // -1 when it is older (null: every bundle is taken).
    long (*bundle_version_check)(const char* filename, short folder, const char* reportname, long report);
    // A rewritten patcher document: its open patchers load it again (null: they keep theirs).
    void (*document_rewritten)(t_symbol* name);
    // The project of the current event, and the folder a project without one of its own is
    // given (null: no project; no folder).
    struct _project* (*current_project)(t_object** toppatcher);
    short (*project_defaultpath)(struct _project* project);
    // A new archiver for an external stored as an archive (null: "kelzlib" made by name).
    t_object* (*archiver_new)(void);

    // The search path. Whether the application runs stand-alone (null: it never does).
    short (*standalone)(void);
    // A slot of the search path changed (the File Preferences window shows it).
    void (*search_slot_changed)(void);
    // A search folder entered or left the cache (the file database follows).
    void (*search_folder_added)(short id);
    void (*search_folder_removed)(short id);
} t_files_hooks;

// The one table; fields may be replaced during start-up.
KEL_API t_files_hooks* files_hooks(void);

KEL_END_C

#endif
