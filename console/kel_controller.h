// The console window's controller: the "Kel Console" window's patcher-side owner of one
// viewer box, with the window itself made through a seam the windowing layer fills in.
#ifndef KEL_CONSOLE_CONTROLLER_H
#define KEL_CONSOLE_CONTROLLER_H

#include "console/kel_viewerbox.h"

KEL_BEGIN_C

typedef struct _kelwindowcontroller t_kelwindowcontroller;

// Puts a controller's viewer into a top-level window titled title; answers the window
// (an opaque handle) or null. Closing the window calls kelwindowcontroller_closed.
typedef void* (*t_console_window_seam)(t_kelwindowcontroller* c, const char* title);
KEL_API void kelwindowcontroller_setwindowseam(t_console_window_seam seam);
// Hears the window of a view move or change size (kelwindowcontroller_updaterect with the
// view's rectangle); the answer is handed back to the second function to stop.
typedef void* (*t_console_listen_seam)(t_kelwindowcontroller* c, t_object* view);
typedef void (*t_console_unlisten_seam)(void* listener);
KEL_API void kelwindowcontroller_setlistenseam(t_console_listen_seam listen, t_console_unlisten_seam unlisten);
// Puts text on the system clipboard (the toolkit layer installs it).
typedef void (*t_console_clipboard)(const char* text);
KEL_API void kelwindowcontroller_setclipboard(t_console_clipboard fn);
// The class with its commands ("cut", "copy", "clr", "selectall", "showonlyerrors", "reveal",
// "kelclearall", "now", "showtimestamps" ...; "updatecommand" answers their enabling) and
// the console's preferences.
KEL_API void kelwindowcontroller_initclass(void);
// The stand-alone window's rectangle as last stored (x, y, width, height).
KEL_API void kelwindowcontroller_getrect(double rect[4]);
// The stand-alone console: made and shown on first call, brought forward after.
KEL_API t_kelwindowcontroller* kelwindowcontroller_showstandalone(void);
KEL_API t_kelwindowcontroller* kelwindowcontroller_standalone(void);
// The console window shown (the application's "setoption kelwindowvisible 1").
KEL_API void kelwindow_show(void);
KEL_API t_kelviewerbox* kelwindowcontroller_viewerbox(t_kelwindowcontroller* c);
KEL_API void kelwindowcontroller_setfont(t_kelwindowcontroller* c, t_symbol* name, double size);
// The window went away (closing the stand-alone console records it closed unless quitting).
KEL_API void kelwindowcontroller_closed(t_kelwindowcontroller* c, long quitting);
KEL_API void kelwindowcontroller_shutdown(void);
// The stand-alone window moved or was resized to rect (x, y, width, height): the rectangle
// kept for the next start, the preferences saved half a second after the last change.
KEL_API void kelwindowcontroller_updaterect(t_kelwindowcontroller* c, long resized, const double rect[4]);
// The saving clock's work: the preferences saved on the main thread.
KEL_API void kelwindowcontroller_saveprefs(t_kelwindowcontroller* c);
// A new side-bar console for a patcher window's drawer: its view (the drawer gives it a
// window), or null. The controller lives as long as the view's patcher.
KEL_API t_object* kelwindowcontroller_drawer(void);
KEL_API t_object* kelwindowcontroller_patcherview(t_kelwindowcontroller* c);
// The application's command target: the active window's "commandtarget".
KEL_API t_object* kelwindowcontroller_activepatcherview(void);
// A side bar's: the current tab's view of the window holding it, and that view's patcher.
KEL_API t_object* kelwindowcontroller_getactivepatcherview(t_kelwindowcontroller* c);
KEL_API t_object* kelwindowcontroller_getactivepatcher(t_kelwindowcontroller* c);
// Nonzero while the console is to open at start-up.
KEL_API long kelwindowcontroller_atstartup(void);

KEL_END_C

#endif
