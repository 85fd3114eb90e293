// Event contexts: a per-thread stack of records that say which kind of event the
// current work belongs to (a mouse click, a clock, a loading class ...), and the
// user-gesture marks of the box layer.
#ifndef KEL_EVENTCONTEXT_H
#define KEL_EVENTCONTEXT_H

#include "kernel/kel_types.h"

KEL_BEGIN_C

// Kinds of kernel event contexts.
enum {
    EVENTCONTEXT_PATCHER = 0,
    EVENTCONTEXT_STARTUP = 1,
    EVENTCONTEXT_UI = 2,
    EVENTCONTEXT_LOWPRIORITY = 3,
    EVENTCONTEXT_SCHEDULER = 4,
    EVENTCONTEXT_SYSQUEUE = 5,
    EVENTCONTEXT_MIDI = 7,
    EVENTCONTEXT_CLASSLOAD = 8,
    EVENTCONTEXT_PARAMETER = 9,
    EVENTCONTEXT_COLLECTIVE = 10,
    EVENTCONTEXT_TRANSPORT = 11,
    EVENTCONTEXT_HELP = 12,
    EVENTCONTEXT_MAPPING = 16,
};

typedef struct _eventcontext {
    long ec_type;                  // the kind
    long ec_value;                 // the code within the kind
    void* ec_data;
    t_object* ec_object;           // the subject; deferred calls put their real target here
    struct _eventcontext* ec_next; // the enclosing context of the same thread
    t_atom_long ec_serial;         // identifies one event
    long ec_pooled;                // 1 when the record belongs to the pool
} t_eventcontext;

#define EVENTCONTEXT_POOLSIZE 256

KEL_API t_eventcontext* eventcontext_begin(long type, long value, void* data, t_object* subject);
KEL_API t_eventcontext* eventcontext_end(void);
KEL_API t_eventcontext* eventcontext_get(void);
// Makes ctx the calling thread's current context without touching the stack links.
KEL_API void eventcontext_set(t_eventcontext* ctx);
KEL_API void eventcontext_startup(void);

KEL_API void usergesture_begin(long kind);
KEL_API long usergesture_isopen(long kind);
KEL_API void usergesture_end(void);
// The object hears "usergesture" (begin 1 or 0, the kind) as each outermost gesture of a
// thread begins and ends, so that undo steps can follow the person's gestures.
KEL_API void usergesture_add_rovi_undo_subscriber(t_object* x);

KEL_END_C

#endif
