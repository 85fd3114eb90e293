// Undo: recorded invocations (a message with its atoms, owning the objects among them),
// undoable commands (a name, a serial number, a do list and an undo list) and the undo
// manager with its two stacks, serial numbers and the "undo" dictionary form.
#ifndef KEL_UNDO_H
#define KEL_UNDO_H

#include "data/dictionary.h"
#include "kernel/kel.h"

KEL_BEGIN_C

typedef struct _invocation t_invocation;
typedef struct _undoable_command t_undoable_command;
typedef struct _undomanager t_undomanager;

// Equal invocations are merged within a list (see undoable_command_add_invocation).
typedef long (*t_invocation_matchfn)(t_invocation* a, t_invocation* b);
// Writes an index key for the invocation into key (size bytes); answers 0 for none.
typedef long (*t_invocation_keyfn)(t_invocation* a, char* key, long size);

enum { UNDO_LIST_DO = 0, UNDO_LIST_UNDO = 1 };
// Merge modes, as bits: replace an equal invocation in the do list only, replace it in either
// list; with neither bit (the keep mode) the old one stays.
enum { INVOCATION_REPLACE_IN_DO = 1, INVOCATION_REPLACE = 2, INVOCATION_KEEP = 4 };

// Registers "invocation", "undoable_command" and "undomanager" in the "nobox" name space.
KEL_API void undomanager_initclass(void);

// The atoms are copied; object atoms that are dictionaries are cloned and owned.
KEL_API t_invocation* invocation_new(t_object* target, t_symbol* selector, long ac, t_atom* av);
KEL_API void invocation_free(t_invocation* x);
KEL_API t_symbol* invocation_getselector(t_invocation* x);
KEL_API long invocation_getargs(t_invocation* x, t_atom** av);
KEL_API t_kel_err invocation_invoke(t_invocation* x);

KEL_API t_undoable_command* undoable_command_new(const char* name);
KEL_API void undoable_command_free(t_undoable_command* x);
KEL_API const char* undoable_command_getname(t_undoable_command* x);
KEL_API void undoable_command_setname(t_undoable_command* x, const char* name);
KEL_API long undoable_command_getserialnumber(t_undoable_command* x);
KEL_API long undoable_command_count(t_undoable_command* x, long which);
KEL_API t_invocation* undoable_command_getinvocation(t_undoable_command* x, long which, long index);
// Takes the invocation (merging it with an equal one as the mode says).
KEL_API void undoable_command_add_invocation(t_undoable_command* x, long which, t_invocation* inv, long mode,
                                            t_invocation_matchfn match, t_invocation_keyfn key);
// The do list keeps the last of equal invocations, the undo list the first.
KEL_API void undoable_command_add_do_invocation(t_undoable_command* x, t_invocation* inv, t_invocation_matchfn match,
                                               t_invocation_keyfn key);
KEL_API void undoable_command_add_undo_invocation(t_undoable_command* x, t_invocation* inv, t_invocation_matchfn match,
                                                 t_invocation_keyfn key);
// Clones of the other command's undo invocations, in their own order, in front of this one's.
KEL_API void undoable_command_append_command_undo_invocations(t_undoable_command* x, t_undoable_command* other);
// A category groups commands for the interface (a snapshot list, parameter mappings).
KEL_API void undoable_command_set_category(t_undoable_command* x, t_symbol* category);
KEL_API t_symbol* undoable_command_get_category(t_undoable_command* x);
KEL_API void undoable_command_do(t_undoable_command* x);
KEL_API void undoable_command_undo(t_undoable_command* x);
KEL_API void undoable_command_discardlookups(t_undoable_command* x);
KEL_API void undoable_command_run(t_undoable_command* x, long which);

KEL_API t_undomanager* undomanager_new(t_object* owner);
KEL_API void undomanager_free(t_undomanager* x);
KEL_API t_object* undomanager_getowner(t_undomanager* x);
KEL_API void undomanager_pushundoablecommand(t_undomanager* x, t_undoable_command* c);
KEL_API t_kel_err undomanager_undo(t_undomanager* x);
KEL_API t_kel_err undomanager_redo(t_undomanager* x);
KEL_API long undomanager_canundo(t_undomanager* x);
KEL_API long undomanager_canredo(t_undomanager* x);
KEL_API long undomanager_undocount(t_undomanager* x);
KEL_API long undomanager_redocount(t_undomanager* x);
KEL_API const char* undomanager_topundoname(t_undomanager* x);
KEL_API const char* undomanager_topredoname(t_undomanager* x);
// The top undo command's serial number; with an empty undo stack the serial the history starts at.
KEL_API long undomanager_topserialnumber(t_undomanager* x);
KEL_API long undomanager_getsavedserialnumber(t_undomanager* x);
KEL_API void undomanager_setsavedserialnumber(t_undomanager* x, long serial);
KEL_API t_symbol* undomanager_topundocategory(t_undomanager* x);
KEL_API t_symbol* undomanager_topredocategory(t_undomanager* x);
KEL_API long undomanager_insideundo(t_undomanager* x);
KEL_API long undomanager_inside_undo_or_redo(t_undomanager* x);
KEL_API long undomanager_inside_loadfromlogfile(t_undomanager* x);
KEL_API void undomanager_set_inside_loadfromlogfile(t_undomanager* x, long on);
KEL_API void undomanager_inside_undo_raise(t_undomanager* x, long up);
KEL_API t_undoable_command* undomanager_currentcommand(t_undomanager* x);
KEL_API void undomanager_clear(t_undomanager* x);
// "savedserialnumber", "undostack", "redostack"; -1 (nothing written) when, without the
// whole flag, no step separates the saved state from the current one.
KEL_API t_kel_err undomanager_appendtodictionary(t_undomanager* x, t_dictionary* d, long whole);
KEL_API t_kel_err undomanager_fromdictionary(t_undomanager* x, t_dictionary* d);
// Asks for the editor log to be rewritten after the current event.
KEL_API void undomanager_updatelogfile(t_undomanager* x);
KEL_API void undomanager_doupdatelogfile(t_undomanager* x);
KEL_API void undomanager_loadfromlogfile(t_undomanager* x);
// Moving commands between the stacks while a log is replayed.
KEL_API long undomanager_serialcounter(t_undomanager* x);
KEL_API void undomanager_setserialcounter(t_undomanager* x, long n);

KEL_END_C

#endif
