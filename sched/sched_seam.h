// The scheduler's side of the kernel: console lines, event contexts, named values,
// and the hooks through which the kernel reaches the scheduler.
#ifndef KEL_SCHED_SEAM_H
#define KEL_SCHED_SEAM_H

#include "kernel/kel_types.h"

KEL_BEGIN_C

// Fills the kernel's hook table (purges on free, the global critical region, thread
// stacks, the global scheduler at kernel start-up) and the crossing of named
// distribution to other schedulers. Start-up calls it once before obex_init.
KEL_API void sched_hooks_install(void);

// Shows a modal alert on the main thread; the shell installs its alert panel.
// Without one the text goes to the console as an error.
KEL_API void sched_setalerthandler(void (*handler)(const char* text));

// Removes everything the object owns here: clocks of its schedulers, queue
// elements, deferred calls aimed at it; frees the schedulers it owns.
KEL_API void sched_object_freeing(t_object* x);

KEL_END_C

#ifdef __cplusplus
namespace kelsched {
void postf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void errorf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void cpostf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void alert(const char* text);
void ec_begin(long kind, t_object* subject);
void ec_end();
void ec_setobject(t_object* subject);
void serial_advance();
void* obex_lookup(t_object* x, t_symbol* key);
void obex_store(t_object* x, t_symbol* key, void* value);
long method_typed(t_object* x, t_symbol* s, long ac, t_atom* av);
void outlet_thread_destroy();
// A record led by an object header that still carries the live mark.
inline bool valid(const void* x) { return x && static_cast<const t_object*>(x)->o_magic == KEL_MAGIC; }
// Event context kinds used here.
enum { EC_QUEUE = 3, EC_SCHEDULER = 4, EC_SYSQUEUE = 5, EC_OTHER = 14 };
} // namespace kelsched
#endif

#endif
