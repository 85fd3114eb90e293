// The patcher's animator: one per patcher, it runs short timed animations (a new
// cord's wiggle, fades) by calling each animatee's "animate" method about 30 times a
// second on the main thread until the animation's duration has passed.
#ifndef KEL_PATCHER_JPATCHERANIMATOR_H
#define KEL_PATCHER_JPATCHERANIMATOR_H

#include "kernel/kel.h"

KEL_BEGIN_C

typedef struct _jpatcheranimator t_jpatcheranimator;

// What the animator calls: done is 1 on the last call, when progress is 1.0.
typedef void (*t_jpatcheranimator_fn)(t_object* animatee, void* data, long done, double progress, double duration);

// Milliseconds between two ticks while tasks remain.
enum { JPATCHERANIMATOR_INTERVAL = 33 };

KEL_API void jpatcheranimator_initclass(void);
KEL_API t_jpatcheranimator* jpatcheranimator_new(t_object* owner);
KEL_API void jpatcheranimator_free(t_jpatcheranimator* x);
// The owner's animator, made and kept in the owner's extension storage on first use.
KEL_API t_jpatcheranimator* jpatcheranimator_get(t_object* owner);
KEL_API void jpatcheranimator_addtask(t_jpatcheranimator* x, t_object* animatee, void* data, double duration);
KEL_API void jpatcheranimator_canceltasks(t_jpatcheranimator* x, t_object* animatee);

// Seams for tests: the time source (null: the system timer), and how the animator's clock
// is set (null: its own main-thread clock; the hook gets the delay in ms).
KEL_API void jpatcheranimator_settimesource(double (*now)(void));
KEL_API void jpatcheranimator_setclockhook(void (*hook)(t_jpatcheranimator* x, double delay));
// One tick, as the clock runs it.
KEL_API void jpatcheranimator_tick(t_jpatcheranimator* x);
KEL_API long jpatcheranimator_taskcount(t_jpatcheranimator* x);

KEL_END_C

#endif
