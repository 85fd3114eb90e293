// Threads, mutexes, critical regions, conditions, read-write locks, thread
// keys, thread marks and the monotonic millisecond clock.
#ifndef KEL_SYSTHREAD_H
#define KEL_SYSTHREAD_H

#include "kernel/kel_types.h"

KEL_BEGIN_C

typedef void* t_systhread;
typedef void* t_systhread_mutex;
typedef void* t_systhread_cond;
typedef void* t_critical;
typedef unsigned int t_systhread_key;
typedef struct _systhread_rwlock* t_systhread_rwlock;

enum {
    SYSTHREAD_MUTEX_NORMAL = 0,
    SYSTHREAD_MUTEX_ERRORCHECK = 1,
    SYSTHREAD_MUTEX_RECURSIVE = 2,
};
enum { SYSTHREAD_RWLOCK_NORMAL = 0, SYSTHREAD_RWLOCK_LITE = 1 };

typedef void* (*t_systhread_fn)(void*);

// ---- threads ----
KEL_API long systhread_create(t_systhread_fn fn, void* arg, unsigned long stacksize, long priority, long flags, t_systhread* thread);
KEL_API long systhread_join(t_systhread thread, unsigned int* retval);
KEL_API long systhread_detach(t_systhread thread);
KEL_API void systhread_exit(long status);
KEL_API long systhread_terminate(t_systhread thread);
KEL_API void systhread_sleep(long ms);
KEL_API t_systhread systhread_self(void);
KEL_API long systhread_setpriority(t_systhread thread, long priority);
KEL_API long systhread_getpriority(t_systhread thread);
KEL_API long systhread_ismainthread(void);
KEL_API long systhread_istimerthread(void);
KEL_API long systhread_isaudiothread(void);
KEL_API long systhread_markasaudiothread_begin(void);
KEL_API long systhread_markasaudiothread_end(void);
KEL_API void systhread_eliminatedenormals(void);
// Inside the application only.
long systhread_getstacksize(void);
void* systhread_getstackbase(void);
void systhread_timerstacksetup(void);
void systhread_init(void);

// ---- mutexes and critical regions ----
KEL_API long systhread_mutex_new(t_systhread_mutex* pmutex, long flags);
KEL_API long systhread_mutex_free(t_systhread_mutex mutex);
KEL_API long systhread_mutex_lock(t_systhread_mutex mutex);
KEL_API long systhread_mutex_unlock(t_systhread_mutex mutex);
KEL_API long systhread_mutex_trylock(t_systhread_mutex mutex);
KEL_API long systhread_mutex_newlock(t_systhread_mutex* pmutex, long flags);
KEL_API void critical_new(t_critical* x);
KEL_API void critical_enter(t_critical x);
KEL_API void critical_exit(t_critical x);
KEL_API long critical_tryenter(t_critical x);
KEL_API void critical_free(t_critical x);

// ---- conditions ----
KEL_API long systhread_cond_new(t_systhread_cond* pcond, long flags);
KEL_API long systhread_cond_free(t_systhread_cond cond);
KEL_API long systhread_cond_wait(t_systhread_cond cond, t_systhread_mutex mutex);
long systhread_cond_timedwait(t_systhread_cond cond, t_systhread_mutex mutex, double seconds);
KEL_API long systhread_cond_signal(t_systhread_cond cond);
KEL_API long systhread_cond_broadcast(t_systhread_cond cond);

// ---- read-write locks ----
KEL_API long systhread_rwlock_new(t_systhread_rwlock* plock, long kind);
KEL_API long systhread_rwlock_free(t_systhread_rwlock lock);
KEL_API long systhread_rwlock_rdlock(t_systhread_rwlock lock);
KEL_API long systhread_rwlock_tryrdlock(t_systhread_rwlock lock);
KEL_API long systhread_rwlock_rdunlock(t_systhread_rwlock lock);
KEL_API long systhread_rwlock_wrlock(t_systhread_rwlock lock);
KEL_API long systhread_rwlock_trywrlock(t_systhread_rwlock lock);
KEL_API long systhread_rwlock_wrunlock(t_systhread_rwlock lock);
KEL_API long systhread_rwlock_setspintime(t_systhread_rwlock lock, double ms);
KEL_API long systhread_rwlock_getspintime(t_systhread_rwlock lock, double* ms);

// ---- thread keys ----
KEL_API long systhread_key_create(t_systhread_key* key, void (*destructor)(void*));
KEL_API long systhread_key_delete(t_systhread_key key);
KEL_API long systhread_setspecific(t_systhread_key key, const void* value);
KEL_API void* systhread_getspecific(t_systhread_key key);

// ---- the millisecond clock ----
KEL_API double systimer_gettime(void);
void mactimer_init(void);
double mactimer_gettime(void);
void mactimer_settime(double ms);

KEL_END_C

#endif
