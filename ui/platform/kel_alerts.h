// Alerts: a text with one to three buttons, over a window when one is given. Without a
// window system they answer the first button and post the text. A warning (ouchstring)
// from another thread shows on the main thread, one at a time.
#ifndef KEL_UI_ALERTS_H
#define KEL_UI_ALERTS_H

#include "kernel/kel.h"

KEL_BEGIN_C

KEL_API void ouchstring(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
KEL_API short advise(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
KEL_API short advise_explain(const char* text, const char* explanation, const char* b1, const char* b2,
                             const char* b3);
KEL_API void readerror(const char* name);
KEL_API short wind_advise(t_object* window, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
KEL_API short wind_advise_explain(t_object* window, const char* text, const char* explanation, const char* b1,
                                  const char* b2, const char* b3);
// The next save-changes alert offers no Cancel; the window layer takes (reads and clears) the flag.
KEL_API void wind_nocancel(void);
KEL_API long wind_nocancel_take(void);

KEL_END_C

#endif
