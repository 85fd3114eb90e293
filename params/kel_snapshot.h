// Snapshots: the snapshot dictionary with its reader and writer, ".kelsnap" files and
// their folder, and the ordered snapshot list a client object keeps of its own states.
#ifndef KEL_PARAMS_SNAPSHOT_H
#define KEL_PARAMS_SNAPSHOT_H

#include "data/dictionary.h"
#include "kernel/kel.h"
#include "patcher/jpatcher.h"
#include "ui/widgets/lists/kel_snapshotwindow.h"

KEL_BEGIN_C

typedef struct _snapshotreader t_snapshotreader;
typedef struct _snapshotwriter t_snapshotwriter;
typedef struct _snapshotlist t_snapshotlist;

// ---- reader ----
KEL_API t_snapshotreader* snapshotreader_from_dictionary(t_dictionary* d);
KEL_API t_snapshotreader* snapshotreader_from_filename(const char* filename, short path);
KEL_API t_snapshotreader* snapshotreader_from_userpath(t_symbol* s);
KEL_API t_snapshotreader* snapshotreader_from_fileref(t_snapshotreader* r);
KEL_API long snapshotreader_fitstype(t_snapshotreader* r, long count, t_symbol** types, long listflag);
KEL_API void snapshotreader_getsnapshot(t_snapshotreader* r, t_dictionary** out);
KEL_API void snapshotreader_getpayload(t_snapshotreader* r, t_dictionary** out);
KEL_API void snapshotreader_getlist(t_snapshotreader* r, t_dictionary** out);
KEL_API long snapshotreader_haspayload(t_snapshotreader* r);
KEL_API long snapshotreader_haslist(t_snapshotreader* r);
KEL_API t_symbol* snapshotreader_getname(t_snapshotreader* r);
KEL_API t_symbol* snapshotreader_getorigin(t_snapshotreader* r);
KEL_API t_symbol* snapshotreader_gettype(t_snapshotreader* r);
KEL_API t_atom_long snapshotreader_getversion(t_snapshotreader* r);
KEL_API t_atom_long snapshotreader_getminorversion(t_snapshotreader* r);
KEL_API t_symbol* snapshotreader_getsubtype(t_snapshotreader* r);
KEL_API t_atom_long snapshotreader_getfilepos(t_snapshotreader* r);

// ---- writer ----
KEL_API t_snapshotwriter* snapshotwriter_new(t_symbol* name, t_symbol* origin, const char* type, const char* subtype, long embed);
KEL_API t_snapshotwriter* snapshotwriter_fromsnapshot(t_dictionary* d);
KEL_API void snapshotwriter_copyfileref(t_snapshotwriter* w, t_dictionary* d);
KEL_API void snapshotwriter_copypayload(t_snapshotwriter* w, t_dictionary* d);
KEL_API void snapshotwriter_copylist(t_snapshotwriter* w, t_dictionary* d);
KEL_API void snapshotwriter_addpayload(t_snapshotwriter* w, t_dictionary* d);
KEL_API void snapshotwriter_addlist(t_snapshotwriter* w, t_dictionary* d);
KEL_API void snapshotwriter_addfileref(t_snapshotwriter* w, t_symbol* filename, t_symbol* folder, t_atom_long filepos);
KEL_API void snapshotwriter_setembed(t_snapshotwriter* w, long flag);
KEL_API void snapshotwriter_setorigin(t_snapshotwriter* w, t_symbol* origin);
KEL_API void snapshotwriter_resetfilename(t_snapshotwriter* w);
KEL_API t_kel_err snapshotwriter_buildtodictionary(t_snapshotwriter* w, t_dictionary** out);
KEL_API t_kel_err snapshotwriter_createdict(t_snapshotwriter* w, long withfileref);
// Gives the writer a file name and folder when it has none and writes the snapshot's
// ".kelsnap" file there (Kel writes the file; see docs/decisions.md). -1 when the place
// does not resolve or is not one a snapshot may write to.
KEL_API t_kel_err snapshotwriter_writefilesnapshot(t_snapshotwriter* w);
KEL_API t_symbol* snapshotwriter_getfilename(t_snapshotwriter* w);
KEL_API t_symbol* snapshotwriter_getfolder(t_snapshotwriter* w);

// ---- one snapshot dictionary ----
KEL_API t_symbol* snapshot_getname(t_dictionary* d);
KEL_API t_symbol* snapshot_getorigin(t_dictionary* d);
KEL_API t_symbol* snapshot_gettype(t_dictionary* d);
KEL_API t_symbol* snapshot_getsubtype(t_dictionary* d);
KEL_API void snapshot_setname(t_dictionary* d, t_symbol* name);
KEL_API long snapshot_getembed(t_dictionary* d);
KEL_API void snapshot_setembed(t_dictionary* d, long mode);
KEL_API t_symbol* snapshot_getfileid(t_dictionary* d);
KEL_API void snapshot_getfilepathandname(t_dictionary* d, t_symbol** folder, t_symbol** filename);
KEL_API long snapshot_getfilenameandvol(t_dictionary* d, t_symbol** filename, short* path);
KEL_API long snapshot_fileexists(t_dictionary* d);
// Deletes the snapshot's file only when it is a ".kelsnap" in the snapshots folder or a
// project folder whose name holds no "/" or "..".
KEL_API void snapshot_deletefile(t_dictionary* d);
KEL_API t_symbol* snapshot_createfileid(const char* filename, short path, t_symbol* origin, t_atom_long filepos);
KEL_API t_symbol* snapshot_snapshotfolder(void);
KEL_API t_symbol* snapshot_newname(t_snapshotwriter* w);
KEL_API long snapshot_userpathtofilename(t_symbol* userpath, const char* defaultname, char* name, short* path);
// 1 when a snapshot may write or delete that file: a ".kelsnap" name without "/" or ".."
// in the snapshots folder or a project folder.
KEL_API long snapshot_file_allowed(const char* folder, const char* filename);

// ---- the snapshot list of a client ----
KEL_API t_snapshotlist* snapshotlist_setup(t_object* client, t_symbol* name, t_symbol* origin, long typecount,
                                           t_symbol** types, t_dictionary* saved, char autosavedefault);
KEL_API void snapshotlist_appendtodictionary(t_snapshotlist* x, t_dictionary* d);
KEL_API long snapshotlist_initial_restore(t_snapshotlist* x);
KEL_API long snapshotlist_will_restore(t_snapshotlist* x);
KEL_API void snapshotlist_devalidate_snapshot(t_snapshotlist* x);
KEL_API void snapshotlist_fileusage(t_snapshotlist* x, void* usage);
KEL_API void snapshotlist_rewriteorigin(t_snapshotlist* x, t_symbol* origin);
KEL_API void snapshotlist_forceupdatefilesnapshots(t_snapshotlist* x);
KEL_API t_kel_err snapshotlist_momentary_snapshot(t_snapshotlist* x, t_dictionary** out);
KEL_API t_kel_err snapshotlist_getvalueof(t_snapshotlist* x, long* ac, t_atom** av);
KEL_API t_kel_err snapshotlist_setvalueof(t_snapshotlist* x, long ac, t_atom* av);
// Deletes every snapshot with its file, without undo (an unsaved patcher being freed);
// only files this list wrote in this run are deleted.
KEL_API void snapshotlist_deleteallsnapshots(t_snapshotlist* x);
KEL_API t_snapshotlist* snapshotlist_get(t_object* client);
// Reads a saved "autosave" and "snapshot" into a list made before its dictionary was known.
KEL_API void snapshotlist_readsaved(t_snapshotlist* x, t_dictionary* saved, char autosavedefault);
// The containers, for tests and views: the count, the one at an index (borrowed).
KEL_API long snapshotlist_count(t_snapshotlist* x);
KEL_API t_dictionary* snapshotlist_container(t_snapshotlist* x, long index);
KEL_API t_atom_long snapshotlist_currentindex(t_snapshotlist* x);

// The context a document's save runs in (the change context a snapshots window begins
// around a person's change is the interface's: ui/widgets/lists/kel_snapshotwindow.h).
enum { SNAPSHOT_SAVE_CONTEXT_KIND = JPATCHER_SAVE_CONTEXT_KIND };

KEL_END_C

#endif
