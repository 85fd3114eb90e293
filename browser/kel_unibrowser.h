// "unibrowser": the browser windows of three kinds ("docs", "file", "pman"), their remembered
// rectangles and open states in the preferences, page versions and base URLs, and the window
// a request opens.
#ifndef KEL_BROWSER_UNIBROWSER_H
#define KEL_BROWSER_UNIBROWSER_H
#include "kernel/kel.h"

KEL_BEGIN_C

KEL_API void unibrowser_initclass(void);
KEL_API void unibrowser_communicator_initclass(void);
KEL_API void unibrowser_communicator_shutdown(void);
// Opens the file browser when the option byte "filebrowseratstartup" is on.
KEL_API void unibrowser_atstartup(void);
// Computes the three base URLs again from the shipped and downloaded page folders.
KEL_API void unibrowser_getbasepaths(void);
KEL_API void unibrowser_goto_url(t_object* browser, t_symbol* url);
// A browser of the kind made on the low-priority queue.
KEL_API void unibrowser_newbrowser(t_symbol* kind);

// Test access: the kind's base URL and page version; its remembered rectangle.
KEL_API const char* unibrowser_getbaseurl(t_symbol* kind);
KEL_API const char* unibrowser_getversion(t_symbol* kind);
KEL_API void unibrowser_getremembered(t_symbol* kind, double* rect);
// The page versions are read once per run; a test reads them again after changing pages.
KEL_API void unibrowser_forgetversions(void);
// The roles of an instance: web box and port source may be given by a test; the file
// browser view the window shows when it has no page.
KEL_API void unibrowser_setroles(t_object* browser, t_object* webbox, t_object* portsource, t_object* view);
KEL_API t_symbol* unibrowser_getcurrenturl(t_object* browser);
KEL_API t_object* unibrowser_getfilebrowser(t_object* browser);
KEL_API t_object* unibrowser_getview(t_object* browser);
// The open windows, newest first (null past the end).
KEL_API t_object* unibrowser_nth(long n);

KEL_END_C
#endif
