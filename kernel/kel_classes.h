// More of classes and objects: subclasses, commands with their enablers, method
// records as objects, adornments, the extra table's own life, the registry's names
// and subscriptions, posting helpers, outlet monitors and placed proxies.
#ifndef KEL_CLASSES_H
#define KEL_CLASSES_H

#include "kernel/kel_types.h"

KEL_BEGIN_C

struct _messlist_entry;
struct _hashtab;

// ---- subclasses ----
// subclass gets superclass as its super and every method and attribute of it that it
// does not define itself (and the extra-table offset when it has none).
KEL_API t_kel_err class_subclass(t_class* superclass, t_class* subclass);
// Runs the superclass's constructor with up to ten raw words, the instance it allocates
// being one of c (so c's constructor can build on it); null when c has no super.
KEL_API void* class_super_construct(t_class* c, ...);
// Untyped calls of the superclass's method, and of the class's own (passing over the
// object's instance methods); null when there is none.
KEL_API void* object_super_method(t_object* x, t_symbol* s, ...);
KEL_API void* object_this_method(t_object* x, t_symbol* s, ...);
// Takes the class out of every name space it is known in; instances alive keep working.
KEL_API t_kel_err class_free(t_class* c);
// "dumpout" becomes a method sending out of the object's dump outlet.
KEL_API void class_dumpout_wrap(t_class* c);
// An adornment is an object a class keeps by the adornment's class name.
KEL_API t_kel_err class_addadornment(t_class* c, t_object* adornment);
KEL_API void* class_adornment_get(t_class* c, t_symbol* classname);
// Whether object_clone can copy instances of the class (it has "object_clone" or "clone").
KEL_API long class_clonable(t_class* c);
KEL_API long object_clonable(void* x);
// Zeroes the object's bytes after its header, up to size bytes in all.
KEL_API void object_zero(void* x, long size);
// Removes an instance method; delete also frees its method record.
KEL_API t_kel_err object_chuckmethod(void* x, t_symbol* s);
KEL_API t_kel_err object_deletemethod(void* x, t_symbol* s);

// ---- commands ----
// Registers the message name (a list and a reply atom) bound to handler, or to cmd when
// handler is null, and keeps cmd and enabler in the class's "commandtab" and "enablertab".
typedef long (*t_command_fn)(t_object* x, t_symbol* name, long ac, t_atom* av, t_atom* rv);
typedef long (*t_enabler_fn)(t_object* x, t_symbol* name);
KEL_API t_kel_err class_addcommand(t_class* c, method cmd, method enabler, method handler, const char* name);
KEL_API method object_getcommand(void* x, t_symbol* name);
KEL_API method object_getenabler(void* x, t_symbol* name);
// The command's result, 0 when the object's class has no such command.
KEL_API long object_handlecommand(void* x, t_symbol* name, long ac, t_atom* av, t_atom* rv);
// The enabler's answer, 0 (disabled) when the class registered none.
KEL_API long object_commandenabled(void* x, t_symbol* name);

// ---- method records as objects (class "method_object") ----
typedef struct _method_object t_method_object;
KEL_API t_method_object* method_object_new(method fn, const char* selector, ...);
KEL_API t_method_object* method_object_new_messlist(struct _messlist_entry* m);
KEL_API void method_object_free(t_method_object* m);
KEL_API method method_object_getmethod(t_method_object* m);
KEL_API void method_object_setmethod(t_method_object* m, method fn);
KEL_API t_symbol* method_object_getname(t_method_object* m);
KEL_API void method_object_setname(t_method_object* m, t_symbol* s);
KEL_API struct _messlist_entry* method_object_getmesslist(t_method_object* m);
KEL_API void method_object_setmesslist(t_method_object* m, struct _messlist_entry* entry);
// The record of the class's method of that name (made on first asking), or null.
KEL_API t_method_object* class_getmethod_object(t_class* c, t_symbol* s);
// The object's own instance method first, else its class's.
KEL_API t_method_object* object_getmethod_object(void* x, t_symbol* s);
// Called with each record of the class's methods as it is made (at its first asking), before
// anyone sees it: a class with hundreds of methods marks the few records asked for, not all.
typedef void (*t_method_record_made)(t_class* c, t_method_object* record);
KEL_API void class_setmethodrecordhook(t_class* c, t_method_record_made made);

// Reference information: a method marked "undocumented" 1 or "obsolete" 1 is left out;
// one marked "groupreference" 1 is described with a group of methods.
KEL_API long object_refpage_method_is_undocumented(t_object* x, t_method_object* m, long flags);
KEL_API long object_refpage_method_is_groupreference(t_object* x, t_method_object* m, long flags);

// ---- the extra table ----
KEL_API t_kel_err object_obex_enforce(void* x);
// Releases the table (and what it owns) now; the object goes on without one.
KEL_API t_kel_err object_obex_free(void* x);
// Null releases the table; the object's own table is accepted unchanged; any other
// table is refused (-1), since tables are never shared.
KEL_API t_kel_err object_obex_set(void* x, void* obex);
// The names a user can send the object: its typed messages, then its attributes;
// the caller frees the array with sysmem_freeptr.
KEL_API t_kel_err object_obex_quickref(void* x, long* count, t_symbol*** names);

// ---- the registry ----
// Names registered in a name space; the caller frees the array with sysmem_freeptr.
KEL_API t_kel_err object_register_getnames(t_symbol* name_space, long* count, t_symbol*** names);
// A hash table (not to be changed or freed) of the objects registered in the name space,
// by name, kept current; null when the name space has none.
KEL_API struct _hashtab* reg_object_namespace_lookup(t_symbol* name_space);
// Attaches client to the object registered as name (of classname, when given) now or
// as soon as one registers, and again after it is replaced; the client hears
// "subscribe_attach" each time. Answers the object registered now, or null.
KEL_API void* object_subscribe(t_symbol* name_space, t_symbol* name, t_symbol* classname, void* client);
KEL_API t_kel_err object_unsubscribe(t_symbol* name_space, t_symbol* name, t_symbol* classname, void* client);
// Tells the object's clients that it is going ("free").
KEL_API void notify_free(t_object* x);

// ---- global symbols ----
// Registers the class "globalsymbol" ("nobox") and makes the table of bindings.
KEL_API void globalsymbol_initclass(void);
// The object bound to the name (of classname, when given), or null; x is told of
// bindings from now on. Freeing x ends its reference.
KEL_API void* globalsymbol_reference(t_object* x, const char* name, const char* classname);
KEL_API void globalsymbol_dereference(t_object* x, const char* name, const char* classname);
// Binds x to the name (its symbol's thing) unless another object holds it (flag 1
// replaces it); those referring hear "globalsymbol_binding". Freeing x lets it go.
enum { GLOBALSYMBOL_BIND_REPLACE = 1 };
KEL_API t_kel_err globalsymbol_bind(t_object* x, const char* name, long flags);
// Lets the name go when x holds it; those referring hear "globalsymbol_unbinding".
KEL_API t_kel_err globalsymbol_unbind(t_object* x, const char* name, long flags);
// Sends every object referring to the name the notice msg, from x, with data.
KEL_API void globalsymbol_notify(t_object* x, const char* name, t_symbol* msg, void* data);

// ---- named connections inside the process ----
// A server takes the name (null when another has it); clients of the name reach it.
// A client's send goes to the server, the server's to every client: each end's function
// gets (end, selector, count, atoms). The count of ends reached is answered.
KEL_API void* connection_server(const char* name, method fn);
KEL_API void* connection_client(const char* name, method fn);
KEL_API long connection_send(void* end, t_symbol* s, long ac, t_atom* av);
KEL_API void connection_delete(void* end);

// ---- posting ----
// Every error posted reaches each subscriber as "error" with its text as atoms, led by
// the posting object's name (its "postname", else its class name) and a colon. An object
// freed while subscribed is forgotten.
KEL_API void error_subscribe(t_object* x);
KEL_API void error_unsubscribe(t_object* x);
KEL_API void post_sym(void* x, t_symbol* s);
KEL_API void error_sym(void* x, t_symbol* s);
// The text as it is (never a format).
KEL_API void poststring(const char* text);
KEL_API void postatom(const t_atom* a);
// The count of errors posted, and setting it (0 starts again).
KEL_API long errorcount_get(void);
KEL_API void errorcount_set(long n);
// How many lines have been posted since start-up.
KEL_API long post_getpos(void);
// Shows the console window when the application has one.
KEL_API void post_displayrecent(void);
typedef void (*t_post_display_fn)(void);
KEL_API void kel_post_set_display(t_post_display_fn fn);
// Debug output: the formatted text goes to the system log, never the console.
KEL_API void debug_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The help file name of a class (its file name when empty).
KEL_API void helpstring(const char* classname, const char* helpname);
// Spreads a list over the object's inlets, last atom first: atom i to inlet i (0 the
// object itself); numbers as "int" or "float", symbols as themselves.
KEL_API void* stdlist(t_object* x, t_symbol* s, long ac, t_atom* av);

// ---- calls of another system: nothing here can have their effect ----
// Posting went to another window there; here every line goes to the console already.
KEL_API void xsetpost(void);
// Strings kept in resources: there are none here; dst is left empty.
KEL_API void assist_string(long resid, long msg, long arg, long firstin, long firstout, char* dst, ...);
// Interrupt-level lockout: no such level here; the flag is only kept and answered.
KEL_API long lockout_set(long flag);
// Resources: there are none here; null.
KEL_API void* rescopy(long type, long id);

// ---- outlets and proxies ----
// Stores monitor on the outlet's first connection to receiver (an object or the owner
// of a connected inlet), which then hears "monitor" before each delivery; flags bit 2
// also stops at the debugger. Nonzero when no connection has that receiver.
KEL_API t_kel_err outlet_addmonitor(void* outlet, t_object* monitor, t_object* receiver, t_symbol* selector, long flags);
KEL_API t_kel_err outlet_removemonitor(void* outlet, t_object* receiver, t_symbol* selector, long flags);
// A proxy at position index among the owner's inlets (1: right of the leftmost), numbered index.
KEL_API void* proxy_new_forinlet(void* owner, long index, long* stuffloc);
// Where the proxy writes its number when a message comes through it.
KEL_API long* proxy_getinletptr(void* proxy);
KEL_API void proxy_setinletptr(void* proxy, long* stuffloc);

KEL_END_C

#endif
