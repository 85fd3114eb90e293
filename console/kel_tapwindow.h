// The Watchpoints window: a locked patcher window holding one "tapviewer" box, a table
// of every watchpoint (badge, kind, sender, patcher, last message, count, history) whose
// menus change the watchpoints as undoable edits of their cords. One "tapcontroller"
// owns the window and remembers its rectangle and column widths.
#ifndef KEL_CONSOLE_TAPWINDOW_H
#define KEL_CONSOLE_TAPWINDOW_H

#include "kernel/kel.h"

KEL_BEGIN_C

typedef struct _history t_history;

// Registers the classes and the window's rectangle preference; the watchpoints' own
// class set-up calls it.
KEL_API void tapwindow_initclass(void);
// The window's rectangle preference and the show command's symbol, without the classes.
KEL_API void tapwindow_installhooks(void);
// Shows the window, building it on first use; bound to the symbol "tapcontroller_show".
KEL_API void tapcontroller_show(void);
// Redraws every row while the window is shown.
KEL_API void tapcontroller_redraw(void);
// A row for the watchpoint in the viewer (the current one when null); nothing without one.
KEL_API void tapviewer_addwiretap(t_object* watchpoint, t_object* viewer);
// The whole history in a text window titled after the sending class.
KEL_API void history_open(t_history* h, t_symbol* classname);

KEL_END_C

#endif
