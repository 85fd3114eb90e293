// The patcher controller: every undoable edit of a patcher is a transaction of its
// controller, which changes the patcher and records the messages that redo and undo
// the change. Undo and redo replay those messages, which then only act. The editor
// log keeps the steps that separate a patcher from its saved state, for crash recovery.
#ifndef KEL_CONTROLLER_H
#define KEL_CONTROLLER_H

#include "patcher/jpatcher.h"
#include "patcher/kel_undo.h"

KEL_BEGIN_C

KEL_API void jpatchercontroller_initclass(void);
KEL_API t_object* jpatchercontroller_new(t_jpatcher* p);
KEL_API t_jpatcher* jpatchercontroller_getpatcher(t_object* c);
KEL_API t_undomanager* jpatchercontroller_getundomanager(t_object* c);
// The view whose selection follows the edits; whoever sets it clears it before the view goes.
KEL_API void jpatchercontroller_setpatcherview(t_object* c, t_object* view);
KEL_API t_object* jpatchercontroller_getpatcherview(t_object* c);

// ---- transactions ----
KEL_API long jpatchercontroller_begintransaction(t_object* c, const char* name);
KEL_API long jpatchercontroller_endtransaction(t_object* c);
KEL_API long jpatchercontroller_canceltransaction(t_object* c, long rollback);
KEL_API long jpatchercontroller_begintransaction_localized(t_object* c, t_symbol* key);
// Named after the menu command (its label once the command table has one; the command's name meanwhile).
KEL_API long jpatchercontroller_begintransaction_command(t_object* c, t_symbol* command);
KEL_API long jpatchercontroller_begintransaction_submenu_command(t_object* c, t_symbol* menu, t_symbol* command);
KEL_API long jpatchercontroller_renametransaction_localized(t_object* c, t_symbol* key);
KEL_API long jpatchercontroller_insidetransaction(t_object* c);
KEL_API long jpatchercontroller_currenttransactionisempty(t_object* c);
KEL_API long jpatchercontroller_wrapper_begin(t_object* c, t_symbol* key);
KEL_API long jpatchercontroller_wrapper_end(t_object* c, long discard);
KEL_API const char* jpatchercontroller_currenttransactionname(t_object* c);

// ---- undo ----
KEL_API long jpatchercontroller_canundo(t_object* c);
KEL_API long jpatchercontroller_canredo(t_object* c);
KEL_API const char* jpatchercontroller_topundoname(t_object* c);
KEL_API const char* jpatchercontroller_topredoname(t_object* c);
KEL_API long jpatchercontroller_topserialnumber(t_object* c);
KEL_API t_symbol* jpatchercontroller_topundocategory(t_object* c);
KEL_API t_symbol* jpatchercontroller_topredocategory(t_object* c);
KEL_API t_kel_err jpatchercontroller_undo(t_object* c);
KEL_API t_kel_err jpatchercontroller_redo(t_object* c);
KEL_API t_kel_err jpatchercontroller_restoreundofromdictionary(t_object* c, t_dictionary* d);
KEL_API void jpatchercontroller_undo_or_redo_to_position(t_object* c, long position);
// The serial number of the undo history at the patcher's last save (or load).
KEL_API long jpatchercontroller_getsavedserialnumber(t_object* c);
KEL_API void jpatchercontroller_setsavedserialnumber(t_object* c, long serial);

// ---- box editing ----
// The first atom names the rectangle (or a view whose presentation mode does); the boxes' rectangles go to the undo list.
KEL_API t_kel_err jpatchercontroller_saveboxrect(t_object* c, long count, t_atom* atoms);
// The current value goes to the open transaction's undo list.
KEL_API t_kel_err jpatchercontroller_saveattr(t_object* c, t_jbox* b, t_symbol* attr);
KEL_API t_kel_err jpatchercontroller_savepatcherattr(t_object* c, t_symbol* attr);
KEL_API void jpatchercontroller_setautoeditnextbox(t_object* c, long on);
KEL_API void jpatchercontroller_setkeepnewobjects(t_object* c, long on);
// The view's selection before an insertion.
KEL_API void jpatchercontroller_saveselections(t_object* c, long nboxes, t_atom* boxes, long nlines, t_atom* lines);
KEL_API void jpatchercontroller_freesavedselections(t_object* c);
KEL_API t_kel_err jpatchercontroller_setboxrect(t_object* c, long flags, t_atom* box, t_symbol* attr, const t_rect* r);
KEL_API t_kel_err jpatchercontroller_dosaveboxrects(t_object* c, long which, t_symbol* attr, long count, t_atom* boxes);
KEL_API t_kel_err jpatchercontroller_moveboxes(t_object* c, long count, t_atom* boxes, t_symbol* attr, double dx,
                                               double dy);
KEL_API t_kel_err jpatchercontroller_finishmoveorsizebox(t_object* c, t_jbox* b, t_symbol* attr, const t_rect* old,
                                                         double oldfontsize);
// Boxes from {"box": ...} dictionaries, in one transaction; the new boxes through out (may be null).
KEL_API t_kel_err jpatchercontroller_newobjects(t_object* c, long count, t_atom* boxes, long flags);
KEL_API t_jbox* jpatchercontroller_createobject(t_object* c, t_dictionary* box);
KEL_API t_kel_err jpatchercontroller_removeobjects(t_object* c, long count, t_atom* boxes);
// The box's text typed anew: the box is made again from it, keeping its id, place and the cords that still fit.
KEL_API t_kel_err jpatchercontroller_entertext(t_object* c, t_jbox* b, const char* text);
KEL_API t_kel_err jpatchercontroller_setattr(t_object* c, t_jbox* b, t_symbol* attr, long ac, t_atom* av);
KEL_API t_kel_err jpatchercontroller_setpatcherattr(t_object* c, t_symbol* attr, long ac, t_atom* av);
// Stacking: 0 to front, 1 to back, 2 forward, 3 backward.
KEL_API t_kel_err jpatchercontroller_setzorder(t_object* c, long count, t_atom* boxes, long how);
KEL_API t_kel_err jpatchercontroller_hide(t_object* c, long count, t_atom* boxes, long hide);

// ---- clipboard, paste and replace ----
KEL_API t_kel_err jpatchercontroller_copytodictionary(t_object* c, long count, t_atom* boxes, t_dictionary** out);
KEL_API t_kel_err jpatchercontroller_copyboxes(t_object* c, long count, t_atom* boxes, long compressed);
KEL_API t_kel_err jpatchercontroller_cutboxes(t_object* c, long count, t_atom* boxes);
KEL_API t_kel_err jpatchercontroller_paste(t_object* c);
// The groups among boxes just pasted are recorded so that redo makes them again.
KEL_API void jpatchercontroller_processnewgroups(t_object* c, long count, t_jbox** made);
KEL_API t_kel_err jpatchercontroller_pastefromdictionary(t_object* c, t_dictionary* d, long flags);
KEL_API t_kel_err jpatchercontroller_duplicateboxes(t_object* c, long count, t_atom* boxes);
KEL_API long jpatchercontroller_disableoffset(t_object* c, long value);
KEL_API t_kel_err jpatchercontroller_replaceboxes(t_object* c, t_dictionary* box, long count, t_atom* boxes, long flags);
KEL_API t_kel_err jpatchercontroller_pastereplaceboxes(t_object* c, long count, t_atom* boxes);
// Replaces the box by one made from the named prototype of its object's class, as one
// step named after the prototype; -1 when the class has no such dictionary prototype.
KEL_API t_kel_err jpatchercontroller_applyboxprototype(t_object* c, t_jbox* b, t_symbol* name, long flags);

// ---- files and named dictionaries ----
// A patcher document read from a file (absolute, or found along the search path); the caller frees it.
KEL_API t_dictionary* jpatchercontroller_readpatcherfile(const char* name);
// Pasted with the top left of its boxes at the point, as one step.
KEL_API t_kel_err jpatchercontroller_pastedictobjat(t_object* c, t_dictionary* doc, double x, double y);
KEL_API t_kel_err jpatchercontroller_pastedictionaryat(t_object* c, t_symbol* name, t_symbol* tag, double x, double y);
KEL_API t_kel_err jpatchercontroller_pastefileat(t_object* c, const char* name, t_symbol* tag, double x, double y);
// The file's contents pasted into the subpatcher the box holds.
KEL_API t_kel_err jpatchercontroller_pastefileintoobject(t_object* c, t_jbox* b, const char* name);

// ---- cords ----
KEL_API t_kel_err jpatchercontroller_connectobjects(t_object* c, t_jbox* src, long outlet, t_jbox* dst, long inlet,
                                                   t_symbol* name);
KEL_API t_kel_err jpatchercontroller_doconnectobj(t_jpatcher* p, t_jbox* src, long outlet, t_jbox* dst, long inlet);
KEL_API t_kel_err jpatchercontroller_removelines(t_object* c, long count, t_atom* lines);

// ---- groups and dependencies ----
KEL_API t_kel_err jpatchercontroller_jboxgroup_create(t_object* c, long count, t_atom* boxes);
KEL_API t_kel_err jpatchercontroller_jboxgroup_delete(t_object* c, long count, t_atom* boxes);
// The boxes join the one group some of them are in; the boxes leave their groups.
KEL_API t_kel_err jpatchercontroller_jboxgroup_append(t_object* c, long count, t_atom* boxes);
KEL_API t_kel_err jpatchercontroller_jboxgroup_remove(t_object* c, long count, t_atom* boxes);
KEL_API t_kel_err jpatchercontroller_adddependency(t_object* c, t_symbol* name, uint32_t type);
KEL_API t_kel_err jpatchercontroller_removedependency(t_object* c, t_symbol* name, uint32_t type);

// ---- the editor log ----
// The folder of editor logs (made when missing); 0 when there is none.
KEL_API short jpatchercontroller_geteditorlogspath(void);
// The same folder as a file-system name ("" when none).
KEL_API const char* jpatchercontroller_geteditorlogsfolder(void);
KEL_API void jpatchercontroller_createlogfile(t_object* c);
KEL_API void jpatchercontroller_getlogfilepath(t_object* c, short* path, char* name);
// Only a plain log name ("stack-….log", no folders) of an existing file in the logs folder is taken.
KEL_API t_kel_err jpatchercontroller_setlogfilename(t_object* c, const char* name);
KEL_API void jpatchercontroller_deletelogfile(t_object* c, long notify);
KEL_API void jpatchercontroller_restorependingchanges(t_object* c);
KEL_API void jpatchercontroller_notifyloadfinished(t_object* c);
// True for a name the logs folder may hold.
KEL_API long jpatchercontroller_islogfilename(const char* name);
// Used by the undo manager: write the log now, read it (null when it cannot), and the preference.
KEL_API void jpatchercontroller_writelog(t_object* c, t_undomanager* m);
KEL_API t_dictionary* jpatchercontroller_readlog(t_object* c);
KEL_API long jpatchercontroller_crashrecovery_enabled(void);

// The dirty state after undoable steps: clean exactly when the history is at the saved step.
KEL_API void jpatcher_updatedirty(t_jpatcher* p);

KEL_END_C

#endif
