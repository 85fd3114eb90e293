// Inlets, proxies and outlets beyond the basic set in kel.h: placement, connection
// queries and edits, reordering for the box layer, monitors.
#ifndef KEL_INOUT_H
#define KEL_INOUT_H

#include "kernel/kel_types.h"

KEL_BEGIN_C

// A typed inlet of owner forwarding messages of type to dest as selector sel (int and
// float convert into each other); null type passes every message; null dest drops them.
KEL_API void* inlet4(void* owner, void* dest, const char* type, const char* sel);
KEL_API void* inlet_append(void* x, void* owner, void* unused1, void* unused2);
KEL_API void inlet_delete(void* inlet);
// Points an inlet at an object or an outlet; every message then passes on unchanged.
KEL_API void inlet_to(void* inlet, void* dest);
KEL_API void inlet_setx(void* inlet, short x);
KEL_API short inlet_getx(void* inlet);
KEL_API t_object* inlet_getowner(void* inlet);

KEL_API void* proxy_append(void* owner, long* stuffloc);
KEL_API void proxy_delete(void* proxy);
KEL_API long proxy_getinletnum(void* proxy);
KEL_API void proxy_initclass(void);

KEL_API void* outlet_append(void* x, t_symbol* type, void* unused);
KEL_API void outlet_delete(void* outlet);
KEL_API long outlet_ordinal(void* outlet);
KEL_API t_symbol* outlet_gettype(void* outlet);
KEL_API t_object* outlet_getowner(void* outlet);
KEL_API void* outlet_anything_exact(void* o, t_symbol* s, short ac, t_atom* av);
// One number as that number, a leading number as "list", else the first symbol as the message.
KEL_API void* outlet_atoms(void* o, short ac, t_atom* av);
// One atom: an integer as "int", a float as "float", a symbol as a message of that
// selector without arguments; other atoms send nothing.
KEL_API void* outlet_atom(void* o, const t_atom* a);
// Sends to target while the outlets of the object behind it (the owner of an inlet, or
// the object itself) are connected like the substitute outlets (a null-ended array, first
// outlet like the first); its own connections come back afterwards.
KEL_API void substmess(void* target, void** subst, t_symbol* s, long ac, t_atom* av);
// substmess to every object connected to the outlet.
KEL_API void outlet_substmess(void* outlet, void** subst, t_symbol* s, long ac, t_atom* av);
// The same over the outlet of a named distribution object (the objects it reaches).
KEL_API void outlet_fanmess(void* outlet, void** subst, t_symbol* s, long ac, t_atom* av);
// A hot method's send with one load fewer: the owner keeps, in its own memory, a copy
// of the outlet's one plain receiver (null while it has none, several, a monitored one or
// is off), which the outlet keeps up to date until it is freed, and passes it read with
// outlet_single_get. The slot must live in the outlet's owner.
KEL_API void outlet_setsingleslot(void* outlet, t_object** slot);
KEL_API void* outlet_int_single(void* outlet, t_object* single, t_atom_long v);
KEL_API void* outlet_float_single(void* outlet, t_object* single, double v);
#define outlet_single_get(slot) __atomic_load_n(&(slot), __ATOMIC_ACQUIRE)
KEL_API long outlet_canadd(void* outlet, void* target);
KEL_API long outlet_getorder(void* outlet, void* target);
KEL_API long outlet_hasmultipleconnections(void* outlet);
KEL_API long outlet_connected(void* outlet, void* object);
KEL_API long outlet_get(void* outlet);
KEL_API long outlet_connectioncount(void* outlet);
KEL_API void* outlet_connection_target(void* outlet, long n);
KEL_API void outlet_enable(void* outlet, long flag);
KEL_API void outlet_notify(void* outlet);
// Reorders the connections (delivery goes from the first); compare answers < 0 when
// target a goes before target b. Stable.
typedef long (*t_outlet_compare)(t_object* a, t_object* b, void* ctx);
KEL_API long outlet_sortconnections(void* outlet, t_outlet_compare compare, void* ctx);
// Connection flags: 1 the monitor receives "monitor" (selector, count, atoms) first;
// 2 the debugger hook runs before delivery.
KEL_API long outlet_setconnflags(void* outlet, void* target, long flags, t_object* monitor);
// Calls the selector on every connected object (owner of a connected inlet) of that class.
KEL_API void* outlet_msg(void* outlet, t_symbol* classname, t_symbol* s, short ac, t_atom* av);
// Releases what outlets keep for the calling thread.
KEL_API void outlet_thread_destroy(void);
// The last message of each outlet, kept while caching is on ("eventprobing"). A null
// atoms pointer asks for the selector, count and serial only; *atoms null gets a new
// array the caller frees; else at most *count atoms are copied. Answers whether
// outlets cache. Serials grow with every cached message.
KEL_API void outlet_cache_setenabled(long on);
KEL_API long outlet_cache_getdata(void* outlet, t_symbol** sel, long* count, t_atom** atoms, t_atom_long* serial);
// The event probe of an outlet: the object that gets "setdata" (selector, count, atoms)
// for every cached message; null stops it.
KEL_API void outlet_cache_setprobe(void* outlet, t_object* probe);
KEL_API t_object* outlet_cache_getprobe(void* outlet);

KEL_END_C

#endif
