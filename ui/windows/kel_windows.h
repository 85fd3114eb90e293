// Document windows: the window object "jwind" with its toolkit window, the view's side
// of a window (showing, hiding, activation, closing, rectangles, title, presentation,
// the legacy "window" messages, full screen) and the windowed run's set-up. Main
// thread only.
#pragma once

#include "kernel/kel.h"

KEL_BEGIN_C

// ---- the window object ----
KEL_API void jwind_initclass(void);
// The pop-up window class for a patcher view used as a chooser ("jpatcherholder").
KEL_API void jpatcherholder_initclass(void);
KEL_API long jwind_getcount(void);
// Kel's window objects now on the screen; -1 in a run that has made none (headless).
KEL_API long jwind_visiblecount(void);
KEL_API t_object* jwind_getat(long index);
KEL_API t_object* jwind_getactive(void);
KEL_API long jwind_canfullscreen(void);
KEL_API t_symbol* jwind_nextuntitled(void);
KEL_API const char* jwind_getuntitledprefix(void);
KEL_API void jwind_setuntitlednum_inuse(long n);
KEL_API t_object* jwind_gettopwindow(void);
KEL_API void* jwind_getsyswind(t_object* w);
KEL_API t_object* jwind_fromsyswind(void* native);
KEL_API void jwind_checkactive(t_object* w);
KEL_API void jwind_close_temporaries(void);
KEL_API void jwind_refreshscrollbarmode(void);
KEL_API void jwind_notifyprocessactive(long active);
// The close procedure (also the close button's): -1 when cancelled, else 0.
KEL_API long jwind_close(t_object* w);
KEL_API long jwind_save(t_object* w);
// While on, the close alert of a changed window offers "Save" and "Cancel" only.
KEL_API void jwind_sethidedontsave(long on);
KEL_API long jwind_gethidedontsave(void);
KEL_API long jwind_saveas(t_object* w);
// Closes every window object; -1 as soon as one refuses.
KEL_API long jwind_closeall(void);
// Window > Cascade, Tile Horizontally (bands one above another), Tile Vertically (columns
// side by side): how many windows were placed.
enum { JWIND_ARRANGE_CASCADE, JWIND_ARRANGE_TILEHORIZONTALLY, JWIND_ARRANGE_TILEVERTICALLY };
KEL_API long jwind_arrange(long how);
KEL_API long jwind_arrangeablecount(void);
// Window > Restore All: how many minimised windows came back.
KEL_API long jwind_restoreall(void);
// Calls fn(owner, arg, window) from the last window to the first; its first non-zero answer.
KEL_API long jwind_iterate(long (*fn)(t_object* owner, void* arg, t_object* window), void* arg);
// Gives the menu layer the window list (the Window menu) and the patchers of the windows
// (Options > Snap to Grid).
KEL_API void jwind_installsources(void);
// "refresh" to every window object, from the back to the front.
KEL_API void kel_refreshall(void);
// The platform glue's and the application's requests of the windows (zoom, minimise all,
// the menu bars, the pointer, "refresh"), and the window order that follows the focus.
KEL_API void jwind_installuihooks(void);

// ---- the view's side of its window ----
// A view class gets the window messages and the owner answers a window object asks for.
KEL_API void patcherview_window_addmethods(t_class* c);
KEL_API void patcherview_dovisible(t_object* v, long front);
KEL_API void patcherview_invis(t_object* v);
KEL_API void patcherview_activate(t_object* v, short active);
KEL_API void patcherview_getrect(t_object* v, t_rect* r);
KEL_API void patcherview_setrect(t_object* v, t_rect* r);
// The view's "rect" (x, y, width, height); 0, or nonzero without one.
KEL_API t_kel_err patcherview_get_rect(t_object* view, t_rect* r);
KEL_API t_kel_err patcherview_set_rect(t_object* view, t_rect* r);
// A window object moved to x, y with its size kept (brought to the front with front set).
void wind_noworrymove(t_object* wind, long x, long y, long front);
KEL_API void patcherview_getwindowrect(t_object* v, t_rect* r);
KEL_API void patcherview_setwindowrect(t_object* v, t_rect* r);
KEL_API void patcherview_getsaverect(t_object* v, t_rect* r);
KEL_API void patcherview_updatetitle(t_object* v);
KEL_API void patcherview_setpresentation(t_object* v, long on);
// The title the window shows (the owner's, the override, or the patcher's by its rules).
KEL_API t_symbol* patcherview_gettitle(t_object* v);
KEL_API long patcherview_gettitleoverride(t_object* v);
// The frame's share of a patcher notice to its view ("obtrusiveerror": the message bar
// shows the patcher's first obtrusive error anew; "begintransaction" and "endtransaction":
// the toolbars' timers restart; "updatetoolbar": the toolbar items are refreshed).
KEL_API void patcherview_framepatchernotify(t_object* v, t_symbol* what);

// ---- the windowed run ----
// Registers the window classes and the patcher view and
// binds the new-patcher command; called once when a display exists.
KEL_API void kel_windows_install(void);
// The application object's window commands (new patcher, arranging), for every run.
KEL_API void kel_windows_install_commands(void);
// Makes plug-in editor windows window objects (part of kel_windows_install).
KEL_API void kel_windows_install_editorhost(void);

KEL_END_C
