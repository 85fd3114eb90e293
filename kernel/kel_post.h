// Posting internals shared by the kernel and the console.
#ifndef KEL_POST_H
#define KEL_POST_H

#include "kernel/kel.h"

KEL_BEGIN_C

// Line flags of an ordinary posted line.
enum { POST_LINE_FLAGS = 7 };

// While set, every posted line also goes to the system log (with a newline added).
KEL_API void kel_set_mirrortoconsole(long on);
KEL_API long kel_get_mirrortoconsole(void);

// Where cpost and the mirror write; the default is syslog(3).
typedef void (*t_syslog_sink)(const char* text);
KEL_API t_syslog_sink kel_set_syslog_sink(t_syslog_sink sink);

// Called for every error with the posting object (or null) and the text; the
// registry fills it to deliver "error" to the subscribers.
typedef void (*t_error_listener)(t_object* x, const char* text);
KEL_API t_error_listener kel_set_error_listener(t_error_listener fn);

// The name shown for a posting object: its class name, or null.
const char* kel_post_sourcename(t_object* x);

// An error of the object that is also shown in its patcher's window where there is one.
KEL_API void object_error_obtrusive(t_object* x, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Nonzero while the message debugger holds execution in its stepping loop: the patcher
// views then begin no typing and delete nothing by key.
extern __attribute__((visibility("default"))) char g_msg_debug_intraceloop;

KEL_END_C

#ifdef __cplusplus
#include <atomic>
// Flags the application owns: every line copied to the system log; message tracing on.
extern __attribute__((visibility("default"))) std::atomic<long> g_kel_mirrortoconsole;
extern __attribute__((visibility("default"))) std::atomic<long> g_kel_trace;
#endif

#endif
