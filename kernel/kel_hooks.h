// Points where the kernel calls into subsystems built after it. Each hook has a
// harmless default; the owning subsystem fills it once during start-up, before
// other threads run. This table is also the list of kernel behaviour that waits
// for those subsystems.
#ifndef KEL_HOOKS_H
#define KEL_HOOKS_H

#include <stddef.h>

#include "kernel/kel_types.h"

KEL_BEGIN_C

typedef struct _kel_hooks {
    // Scheduler (clocks, queues, critical region, thread stacks).
    void (*sched_purgeclocks)(t_object* x);       // object_free of an object marked for a clock purge
    void (*sched_purgeqelems)(t_object* x);       // object_free of an object marked for a queue purge
    void (*sched_free_owned)(t_object* x);        // object_free: free a scheduler the object owns
    void (*critical_enter)(t_object* owner);      // outlet_add/outlet_rm: owner scheduler's region
    void (*critical_exit)(t_object* owner);
    // Stack of the calling thread: lowest usable address and size; 0 when unknown.
    long (*thread_stack)(char** base, long* size);
    void (*scheduler_init)(void);                 // obex_init: the global scheduler

    // External loader: make the class of that name known (search path, bundle load).
    // Answers nonzero when something was loaded.
    long (*external_load)(t_symbol* name_space, t_symbol* classname);
    // newinstance/object_new of a "box" class through the box factory, when present.
    void* (*box_factory_new)(t_symbol* classname, long ac, t_atom* av);

    // Patcher layer.
    void (*patcher_disable_outlets)(t_object* sender);   // after a stack overflow in delivery
    void (*outlet_changed)(t_outlet* o);                 // outlet_notify: cords refresh type and drawing
    // object_method on a box passes the call to the object it holds: answer it or null.
    t_object* (*box_heldobject)(t_object* x);

    // Class registration extras: parameter attributes, style names, domain flags.
    void (*class_registered)(t_symbol* name_space, t_class* c);
    // object_alloc of a class with the parameter-by-value flag (0x40000): its initial settings.
    void (*parameter_alloc)(t_object* x);

    // Attributes: untyped calls on an attribute name (get when ac is 0 and av null).
    // Answers nonzero when the object has such an attribute and the call was handled.
    long (*attr_method)(t_object* x, t_symbol* s, void** args, void** result);
    void (*attr_free_object)(t_object* x);        // the object's own attribute table
    long (*attr_clone)(t_object* from, t_object* to);

    // Console and debugger.
    void (*object_consolepurge)(t_object* x);     // object_free, before the memory goes
    // The message debugger: a break watchpoint's number and cord, the watchpoints drawn
    // again when tracing starts or stops, and the sender of a held message shown.
    long (*watchpoint_id)(void* watchpoint);
    t_object* (*watchpoint_cord)(void* watchpoint);
    void (*watchpoints_redraw)(void);
    void (*debug_show_sender)(t_object* sender);
    // The debugger's nested loop ended: the scheduler's queue runs what waited meanwhile.
    void (*debug_loop_ended)(void);

    // Start-up steps of obex_init provided by later subsystems.
    void (*data_init)(void);                      // hash table and linked list classes
    // The data layer's hash table of a name space's objects, which reg_object_namespace_lookup
    // hands out and the registry keeps current as names come and go (none without it).
    void* (*names_table_new)(void);
    void (*names_table_store)(void* table, t_symbol* name, t_object* x);
    void (*names_table_remove)(void* table, t_symbol* name);
    void (*multigraph_init)(void);
    void (*obfile_init)(void);
    void (*sketch_image_init)(void);
    void (*project_init)(void);

    // The files layer's safe writer: the content of the file at the POSIX name replaced
    // whole; 0, else an errno value with the old file kept (null: a plain temporary file
    // renamed over it, kel_writefile).
    long (*write_file)(const char* posix, const char* data, size_t length);

    // Patcher layer: object_error_obtrusive shows the text in the window of the
    // object's patcher. Answers nonzero when the patcher took it (else a plain error).
    long (*error_obtrusive)(t_object* x, const char* text);

    // Steps of obex_shutdown provided by later subsystems (background tasks end with
    // the scheduler's closing step instead), in this order.
    void (*refpage_shutdown)(void);                // what the reference windows show and keep
    void (*parameter_shutdown)(void);              // hubs, their name tables and orphans
    void (*project_shutdown)(void);
} t_kel_hooks;

// The one table; fields may be replaced during start-up.
KEL_API t_kel_hooks* kel_hooks(void);

// Tracing flag: while nonzero every delivery takes the slow path.
KEL_API void kel_set_trace(long on);

// Stack guard for the calling thread: the lowest address deliveries may reach.
KEL_API void kel_set_stack_limit(void* lowest);

KEL_END_C

#endif
