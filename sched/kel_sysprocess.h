// Other processes: launching (never through a shell), finding, testing, killing and
// watching them; named semaphores and named shared memory shared with other processes.
#ifndef KEL_SCHED_SYSPROCESS_H
#define KEL_SCHED_SYSPROCESS_H

#include "kernel/kel.h"

KEL_BEGIN_C

// Process ids are the system's.
// The executable (an absolute, resolved path) runs with up to 12 arguments split from
// cmdline: blanks separate, double quotes group, backslash-blank is a blank. The
// program is started directly, no shell sees the text. The new process id; 0 when the
// path names no executable; -1 when no process could be made.
KEL_API long sysprocess_launch(const char* path, const char* cmdline);
KEL_API long sysprocess_launch_withflags(const char* path, const char* cmdline, long flags);
// A running process of that executable, or 0.
KEL_API long sysprocess_getid(const char* path);
KEL_API long sysprocess_getcurrentid(void);
// 0 and a new text (free with sysmem_freeptr) holding the process's executable path; -1 and null.
KEL_API long sysprocess_getpath(long pid, char** path);
KEL_API long sysprocess_isrunning(long pid);
// As sysprocess_isrunning; an ended child of this process is reaped and its raw wait
// status stored (once: the next call finds nothing to reap).
KEL_API long sysprocess_isrunning_with_returnvalue(long pid, long* status);
// 0 when the kill signal reached the process (a child of this one is also reaped), else -1.
KEL_API long sysprocess_kill(long pid);
// The same under older names.
long spawn_new(const char* path, const char* cmdline);
long spawn_kill(long pid);
// 0 when the process exists (this process is raised through the window layer), -1 otherwise.
KEL_API long sysprocess_activate(long pid);
KEL_API long sysprocess_isfront(void);
// 0x1000000 when the process runs 64-bit code, else 0.
KEL_API long sysprocess_fitsarch(long pid);

// Calls cb(arg) once, on its own thread, when the process is no longer running.
// Freeing the watcher (object_free) stops and joins its thread.
typedef void (*t_sysprocesswatcher_fn)(void* arg);
KEL_API void sysprocesswatcher_initclass(void);
KEL_API t_object* sysprocesswatcher_new(long pid, t_sysprocesswatcher_fn cb, void* arg);

// Named semaphores and shared memory. A name is one component of at most 250 bytes,
// with or without a leading "/"; other names are refused (-1). Objects are made for
// the owner only (mode 0600); create and alloc replace an object of the same name.
typedef void* t_syssem;
KEL_API long syssem_create(t_syssem* sem, const char* name, long flags, long value);
KEL_API long syssem_open(t_syssem* sem, const char* name, long flags);
KEL_API long syssem_close(t_syssem sem);
KEL_API long syssem_wait(t_syssem sem);
KEL_API long syssem_trywait(t_syssem sem);
KEL_API long syssem_post(t_syssem sem);

typedef struct _sysshmem {
    long size;
    void* addr;
    int fd;
} t_sysshmem;
enum { SYSSHMEM_READONLY = 1 };
KEL_API long sysshmem_alloc(t_sysshmem** shm, const char* name, long size, long flags);
KEL_API long sysshmem_open(t_sysshmem** shm, const char* name, long flags);
KEL_API long sysshmem_close(t_sysshmem* shm);
KEL_API long sysshmem_getsize(t_sysshmem* shm);
KEL_API void* sysshmem_getptr(t_sysshmem* shm);

// Inside Kel: the command-line splitter of sysprocess_launch. At most max arguments go
// to out (each a new text, freed by the caller with sysmem_freeptr); the count, and
// *more set when text that would give further arguments was left over.
long sysprocess_splitargs(const char* cmdline, long max, char** out, long* more);
// Inside Kel: the window layer tells whether this process is in front and raises it, or
// raises another process's window.
typedef struct _sysprocess_front_hooks {
    long (*isfront)(void);
    void (*activate)(void);
    void (*activateother)(long pid);
} t_sysprocess_front_hooks;
void sysprocess_setfronthooks(const t_sysprocess_front_hooks* hooks);

KEL_END_C

#endif
