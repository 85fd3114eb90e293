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
// Boxes from {"box": ...} dictionaries, in one transaction. Flags: 1 to the front, 2 scrolled into view,
// 4 at the patcher's offset, 8 widths fitted, 0x10 selected, 0x20 clear of other boxes, 0x40 kept in the
// visible area, 0x80 the pending prototype, 0x100 the pending position, 0x200 not recorded, 0x400 joined
// to the box or cord selected before, 0x800 remembered as recent.
KEL_API t_kel_err jpatchercontroller_newobjects(t_object* c, long count, t_atom* boxes, long flags);
// One box from its dictionary, with the insertion flags (see jpatchercontroller_newobjects).
KEL_API t_jbox* jpatchercontroller_createobject(t_object* c, t_dictionary* box, long flags);
KEL_API t_kel_err jpatchercontroller_removeobjects(t_object* c, long count, t_atom* boxes);
// The box's text typed anew: the box is made again from it, keeping its id, place and the cords that still fit.
KEL_API t_kel_err jpatchercontroller_entertext(t_object* c, t_jbox* b, const char* text);
KEL_API t_kel_err jpatchercontroller_setattr(t_object* c, t_jbox* b, t_symbol* attr, long ac, t_atom* av);
KEL_API t_kel_err jpatchercontroller_setpatcherattr(t_object* c, t_symbol* attr, long ac, t_atom* av);
// Stacking: 0 to front, 1 to back, 2 forward, 3 backward.
KEL_API t_kel_err jpatchercontroller_setzorder(t_object* c, long count, t_atom* boxes, long how);
KEL_API t_kel_err jpatchercontroller_hide(t_object* c, long count, t_atom* boxes, long hide);

// ---- arranging ----
// Lines the boxes up: on the y of the leftmost when they spread wider than tall, else on the x of the topmost.
KEL_API t_kel_err jpatchercontroller_alignboxes(t_object* c, t_symbol* attr, long count, t_atom* boxes);
// Side: "align_left", "align_center", "align_right", "align_top", "align_middle", "align_bottom".
KEL_API t_kel_err jpatchercontroller_alignboxes_specific(t_object* c, t_symbol* attr, t_symbol* side, long count,
                                                         t_atom* boxes);
// "distribute_horizontally" or "distribute_vertically": equal gaps between at least three boxes.
KEL_API t_kel_err jpatchercontroller_distribute(t_object* c, t_symbol* attr, t_symbol* word, long count, t_atom* boxes);
// Widths fitted to the text; a view chooses the rectangle by its presentation mode (null: both).
KEL_API t_kel_err jpatchercontroller_fixwidth(t_object* c, t_object* view, long count, t_atom* boxes);
// Into (1) or out of (0) the background layer.
KEL_API t_kel_err jpatchercontroller_background(t_object* c, long include, long count, t_atom* boxes);
// Boxes joined at their first inlet or outlet are moved sideways so that their cords run straight down.
KEL_API t_kel_err jpatchercontroller_alignconnections_imp(t_object* c, t_symbol* s, long count, t_atom* boxes);
// The attribute of the object bound to the name, not undoable.
KEL_API t_kel_err jpatchercontroller_setglobalattr(t_object* c, t_symbol* name, t_symbol* attr, long count, t_atom* values);
// The boxes' style-free look: style attributes follow their style again, appearance defaults come back.
KEL_API t_kel_err jpatchercontroller_setdefaults(t_object* c, long count, t_atom* boxes, long keepstyle);
// The attribute set undoably with an inheritance state: 1 follows the style again, 0 holds
// the value as the box's own, -1 leaves the state as it is.
KEL_API t_kel_err jpatchercontroller_setattr_inherited(t_object* c, t_jbox* b, t_symbol* attr, long inherited, long ac,
                                                       t_atom* av);
// Each key of the dictionary sets the attribute "prefix_key" of the boxes.
KEL_API t_kel_err jpatchercontroller_dictionary_setattr(t_object* c, t_symbol* prefix, t_dictionary* d, long count,
                                                       t_atom* boxes, long inherited);

// ---- cord bend points (cords as objects or monikers) ----
// Records the cords' bend points into a list (UNDO_LIST_DO or UNDO_LIST_UNDO) of the open transaction.
KEL_API t_kel_err jpatchercontroller_savelinemidpoints(t_object* c, long which, long count, t_atom* cords);
// Before: the first step of a drag, whose bend points undo goes back to.
KEL_API t_kel_err jpatchercontroller_movelines(t_object* c, long before, long count, t_atom* cords, double dx, double dy);
KEL_API t_kel_err jpatchercontroller_movesegment(t_object* c, t_jpatchline* cord, long before, long segment, double dx,
                                                 double dy);
KEL_API t_kel_err jpatchercontroller_removesegment(t_object* c, t_jpatchline* cord, long segment);

// ---- typing into a box ----
// Called when the text of a box's editor first changes: the box's state then is what undo brings back.
KEL_API long jpatchercontroller_beginentertext(t_object* c, t_jbox* b);
// The box's text and rectangles as an "entertext" step into a list of the open transaction.
KEL_API t_kel_err jpatchercontroller_savetext(t_object* c, long which, t_jbox* b);

// ---- new objects ----
KEL_API void jpatchercontroller_assignboxposition(t_object* c, long count, t_atom* boxes);
// New boxes moved right, clear of the others (not more than 500).
KEL_API t_kel_err jpatchercontroller_movetoavoidcollision(t_object* c, long count, t_atom* boxes, t_object* view);
// The first new box joined to the box or cord selected before the insertion.
KEL_API t_kel_err jpatchercontroller_autoconnectnewobjects(t_object* c, long count, t_atom* made);
// The boxes' current state as the "newobjects" step of a list that recreates them.
KEL_API t_kel_err jpatchercontroller_refreshboxes(t_object* c, t_undoable_command* cmd, long which, long count,
                                                 t_atom* boxes);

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

// Old message text pasted as one step (count: the text may reuse this patcher as its own).
KEL_API t_kel_err jpatchercontroller_pastefrombinbuf(t_object* c, t_binbuf* b, long count, long flags);
// The patcher evaluates a buffer of old messages as its own (flag: its first "vpatcher" is this patcher).
KEL_API t_kel_err jpatcher_pastefrombinbuf(t_jpatcher* p, t_binbuf* b, long flag);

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
// A cord being drawn made whole on the box's inlet (its outlet, for a cord from an inlet), as
// one undoable "connect" step; 0 when connected.
KEL_API t_kel_err jpatchercontroller_completeconnection(t_object* c, t_jpatchline* l, t_jbox* b, long number);

// ---- groups and dependencies ----
KEL_API t_kel_err jpatchercontroller_jboxgroup_create(t_object* c, long count, t_atom* boxes);
KEL_API t_kel_err jpatchercontroller_jboxgroup_delete(t_object* c, long count, t_atom* boxes);
// The boxes join the one group some of them are in; the boxes leave their groups.
KEL_API t_kel_err jpatchercontroller_jboxgroup_append(t_object* c, long count, t_atom* boxes);
KEL_API t_kel_err jpatchercontroller_jboxgroup_remove(t_object* c, long count, t_atom* boxes);
KEL_API t_kel_err jpatchercontroller_adddependency(t_object* c, t_symbol* name, uint32_t type);
KEL_API t_kel_err jpatchercontroller_removedependency(t_object* c, t_symbol* name, uint32_t type);
// The entry at that place of the patcher's list removed as one step; its lookup error otherwise.
KEL_API t_kel_err jpatchercontroller_removedependencyat(t_object* c, long index);
// Every entry removed as one step.
KEL_API t_kel_err jpatchercontroller_cleardependencies(t_object* c);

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

// Snapshot steps (category "snapshotlist"): each performs the change on the client's
// snapshot list and records its inverse.
KEL_API t_kel_err jpatchercontroller_addsnapshot(t_object* c, t_object* client, t_dictionary* container, long index);
KEL_API t_kel_err jpatchercontroller_deletesnapshot(t_object* c, t_object* client, t_symbol* id, long index);
KEL_API t_kel_err jpatchercontroller_replacesnapshot(t_object* c, t_object* client, t_symbol* id, t_dictionary* container);
KEL_API t_kel_err jpatchercontroller_movesnapshot(t_object* c, t_object* client, t_symbol* id, long to);
KEL_API t_kel_err jpatchercontroller_namesnapshot(t_object* c, t_object* client, t_symbol* id, t_symbol* oldname, t_symbol* newname);
KEL_API t_kel_err jpatchercontroller_autosavesnapshot(t_object* c, t_object* client, long value);
// A setting of the parameter description of that long name, undoable ("parameterattrchange").
KEL_API t_kel_err jpatchercontroller_setparameterattr(t_object* c, t_symbol* name, t_symbol* attr, long ac, t_atom* av);

// Mapping steps (category "parameter_map") on the patcher's parameter map: the dictionaries
// are mappings in full form, and "mapping_state" a dictionary with a "parameter_map" entry.
KEL_API t_kel_err jpatchercontroller_mapping_create(t_object* c, t_dictionary* mapping, long apply);
KEL_API t_kel_err jpatchercontroller_mapping_delete(t_object* c, t_dictionary* mapping, long apply);
KEL_API t_kel_err jpatchercontroller_mapping_update(t_object* c, t_dictionary* oldmapping, t_dictionary* newmapping);
KEL_API t_kel_err jpatchercontroller_mapping_state(t_object* c, t_dictionary* state);

KEL_END_C

#endif
