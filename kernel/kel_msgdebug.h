// The message debugger: while tracing is on, each delivery of the main thread stands on
// a stack (sender, receiver, message) until its receiver returns; a cord with a break
// watchpoint, or single-stepping, holds the delivery in a nested event loop until the
// person steps, continues or aborts.
#ifndef KEL_MSGDEBUG_H
#define KEL_MSGDEBUG_H

#include "kernel/kel_types.h"
#include "kernel/kel_eventcontext.h"

KEL_BEGIN_C
typedef struct _msg_stack t_msg_stack;

typedef struct _msg_stack_entry {
    t_object* sender;       // the outlet's owner
    void* outlet;
    t_object* receiver;     // the object behind the inlet, once the connection is known
    t_symbol* selector;
    long argc;
    t_atom* argv;           // the sender's atoms, valid while the entry stands
    long breakpoint;        // the watchpoint number the delivery stopped at, 0 when none
    t_symbol* eventclass;   // "class_queue", "class_scheduler" or "class_other"
} t_msg_stack_entry;

KEL_API void msg_stack_init(void);
KEL_API t_msg_stack* msg_stack_get(void);
KEL_API long msg_stack_depth(t_msg_stack* stack);
// Entry i, 0 the outermost; null past the top.
KEL_API t_msg_stack_entry* msg_stack_entry(t_msg_stack* stack, long i);
KEL_API long msg_stack_objectcount(void);
KEL_API long msg_stack_contains_object(t_object* o);
KEL_API void message_debug_pop_outlet(t_msg_stack* stack, void* outlet);
KEL_API void msg_stack_traceloop(t_msg_stack* stack);

KEL_API void trace_enable(long on);
KEL_API long msg_debug_canstep(void);
KEL_API long msg_debug_canpause(void);
KEL_API void msg_debug_step(void);
KEL_API void msg_debug_continue(void);
KEL_API void msg_debug_abort(void);
KEL_API void msg_debug_pause(void);
KEL_API void msg_debug_setautostep(long on);
KEL_API long msg_debug_getautostep(void);

// How an event context is reported: "class_queue", "class_scheduler" or "class_other".
KEL_API t_symbol* eventcontext_classname(const t_eventcontext* ctx);
KEL_END_C

#endif
