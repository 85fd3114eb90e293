// The workspace of open documents: recovery data keyed by document name, the restore
// depth, the quit copy, and the workspace file that lets a later start reopen the
// documents and replay their editor logs after a crash.
#ifndef KEL_WORKSPACE_H
#define KEL_WORKSPACE_H

#include "data/dictionary.h"
#include "patcher/jpatcher.h"

KEL_BEGIN_C

KEL_API void kelworkspace_initclass(void);
KEL_API t_object* kelworkspace_getglobal(void);
KEL_API t_object* kelworkspace_new(void);
KEL_API void kelworkspace_free(t_object* w);
// Writes what the quit keeps and lets the workspace go (the application runs it as it quits).
KEL_API void kelworkspace_shutdown(void);
KEL_API t_kel_err kelworkspace_adddata(t_object* w, t_symbol* name, t_dictionary* d);
KEL_API t_kel_err kelworkspace_getdata(t_object* w, t_symbol* name, t_dictionary** out);
KEL_API t_kel_err kelworkspace_removedata(t_object* w, t_symbol* name);
KEL_API long kelworkspace_inside_restore(t_object* w, char* announce);
KEL_API void kelworkspace_set_inside_restore(t_object* w, long flag);
KEL_API long kelworkspace_hasclient(t_object* w, t_jpatcher* p);
KEL_API long kelworkspace_addclient(t_object* w, t_jpatcher* p);
KEL_API void kelworkspace_removeclient(t_object* w, t_jpatcher* p);
KEL_API void kelworkspace_removeclient_sync(t_object* w, t_jpatcher* p);
KEL_API void kelworkspace_notifychange(t_object* w, t_jpatcher* p);
KEL_API void kelworkspace_notifymightquit(t_object* w);
KEL_API void kelworkspace_notifywillquit(t_object* w);
KEL_API void kelworkspace_notifyquitcancelled(t_object* w);
// The quit copy, while a quit may happen (null otherwise).
KEL_API t_dictionary* kelworkspace_getquitcopy(t_object* w);

// ---- the workspace file ----
// "workspace.json" in the user's Kel folder ("" when there is no such folder).
KEL_API const char* kelworkspace_filename(void);
// Writes an entry for every open top-level document that has one; removes the file when none has.
KEL_API t_kel_err kelworkspace_writefile(void);
// Reads the file and restores each entry; answers how many documents were restored.
KEL_API long kelworkspace_restorefile(void);
// Who owns the file: a run that claims it (want 1) holds the lock beside it for its
// lifetime and reads, writes and removes it; a run that does not want it, or finds
// another live run holding the lock, never touches it. Answers 1 when this run owns it.
// Without a claim (a program using the engine alone) the run owns it unlocked.
KEL_API long kelworkspace_claim(long want);
KEL_API long kelworkspace_owned(void);
// 1 while the last write of the workspace file failed (it is retried).
KEL_API long kelworkspace_writefailed(void);

// ---- the patcher's side ----
KEL_API t_kel_err jpatcher_getkelworkspacedata(t_jpatcher* p, t_dictionary* d);
KEL_API t_jpatcher* jpatcher_restorefromkelworkspace(t_dictionary* entry, long flag);
KEL_API t_jpatcher* jpatcher_dorestorefromkelworkspace(t_dictionary* entry, long flag);
KEL_API void jpatcher_restorefromkelworkspace_initpatcher(t_jpatcher* p, t_dictionary* entry);
KEL_API void jpatcher_restorefromkelworkspace_initsubpatcher(t_jpatcher* p);
KEL_API void jpatcher_cleanupoldworkspace(t_dictionary* entry);
// The "jwind" iterate step that finds the patcher of the window titled as the entry
// (arg: the title and the patcher found); answers 1 to stop at it.
KEL_API long jpatcher_find_title_cb(t_object* view, void* arg, t_object* window);
// A device patcher opened with the load option "kelworkspace_restore_key": the entry kept
// under that key is applied and taken away. Answers 1 when there was one.
KEL_API long jpatcher_restore_from_key(t_jpatcher* p, t_symbol* key);
// The views of an entry or a patcher's part: the patcher opens in its window at its place.
KEL_API void jpatcher_restoreviewsfromkelworkspace(t_jpatcher* p, t_dictionary* part);
// While a quit goes ahead: whether the patcher's editor log outlives it (a document
// neither saved nor discarded, of the run that owns the workspace).
KEL_API long kelworkspace_keepslog_atquit(t_jpatcher* p);
// The person chose to discard the document's changes ("Don't Save"): its log goes with it.
KEL_API void kelworkspace_notifydiscarded(t_jpatcher* p);
// The open documents changed: the workspace file is rewritten after the current event.
KEL_API void jpatcher_notifykelworkspacechange(t_jpatcher* p);

KEL_END_C

#endif
