// Which of the view's own edit commands a menu shows enabled: a rule per command over
// what the view is doing (lock, selection, text being typed, the clipboard's contents).
#ifndef KEL_VIEWCOMMANDS_H
#define KEL_VIEWCOMMANDS_H

#include "kernel/kel.h"

KEL_BEGIN_C
KEL_API long patcherview_always_enable(t_object* view, t_symbol* name);
KEL_API long patcherview_donothing_enabler(t_object* view, t_symbol* name);

// What a view command does, and whether it is enabled.
typedef void (*t_viewcommand)(t_object* view, t_symbol* name, long ac, t_atom* av, t_atom* result);
typedef long (*t_viewenabler)(t_object* view, t_symbol* name);
// Registers a command of the view class; flags bit 0: the command acts on the window's root view.
KEL_API void patcherview_addcommand(t_class* c, t_viewcommand fn, t_viewenabler enabler, const char* name, long flags);
// Runs a command: an owner's method of that name first, then the view's own command.
KEL_API void* patcherview_command(t_object* view, t_symbol* name, long ac, t_atom* av, t_atom* result);
KEL_API t_object* patcherview_targetforcommand(t_object* view, t_symbol* name);
// The box that keeps the keys for the menus: the focused box when locked, or one that
// asks to keep focus unlocked.
KEL_API t_object* patcherview_focusedbox_for_menu_enablers(t_object* view);
KEL_API long patcherview_focusedbox_menu_enable(t_object* view, t_symbol* boxCommand, long* handled);
// A text editor outside the boxes has the keys (or a modal component blocks the canvas).
KEL_API long patcherview_texteditor_focused(t_object* view);
// The rule of a command that opens a drawer tab: 0 unless the window's root view has a frame and
// the window is resizable; 1 while the drawer shows tabName (isOpen set, the check mark set with
// setCheck); else 1, or the number of selected boxes with needsSelection (the check mark cleared).
KEL_API long patcherview_sidebartab_enable(t_object* view, t_symbol* command, t_symbol* tabName, long needsSelection,
                                           unsigned char* isOpen, long setCheck);
// The Reference item's rule: with one selected box the item names the box's help ("Open %s %s"
// with the label) in the "box" name space or for the "reference" command; label is the plain text.
KEL_API long patcherview_referenceitem_enable(t_object* view, t_symbol* command, t_symbol* label);
// The Parameters command's rule: enabled when the view's patcher has a parameter hub holding
// at least one parameter; the command sends that hub "show_window".
KEL_API long patcherview_showparameters_enable(t_object* view, t_symbol* name);
KEL_END_C

#ifdef __cplusplus
namespace kelview {

// Clipboard data kinds, as the clipboard class reports them.
enum : long { ClipText = 1, ClipPatcherOld = 2, ClipPatcherJson = 4 };

struct CommandState {
    bool hasCanvas = true;
    bool locked = false;
    bool textEditorFocused = false;   // a text editor outside the boxes has the keys
    bool editingBox = false;          // a box's text is being typed
    bool editCanCutOrCopy = false;    // ... and some of it is selected
    bool tracing = false;             // the message tracer is stepping
    long selectedBoxes = 0, selectedLines = 0;
    bool selectionOneClass = false;   // every selected box is of one class
    long clipTypes = 0;
    // The box that keeps the keys (locked, or one that asks to keep focus unlocked).
    t_object* focusedBox = nullptr;
};

// The focused box's say on a command: handled is set when the box (or the lock) decides.
long focusedBoxEnable(const CommandState& s, t_symbol* boxCommand, long* handled);
// Nonzero when the command is enabled; -1 for a name that is none of the view's.
long commandEnabled(t_symbol* name, const CommandState& s);

} // namespace kelview
#endif

#endif
