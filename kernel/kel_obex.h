// The extra table every object may carry: its patcher ("#P"), box ("#B") and
// scheduler ("#S") in fixed slots, other keys with ownership flags (OBJ_FLAG_*:
// 0 freed with object_free, 1/2 not owned, 4 freed with sysmem_freeptr), all
// released after the class's free routine when the object goes.
#ifndef KEL_OBEX_H
#define KEL_OBEX_H

#include "kernel/kel_types.h"

KEL_BEGIN_C

KEL_API t_kel_err object_obex_lookup(void* x, t_symbol* key, t_object** value);
KEL_API t_kel_err object_obex_lookuplong(void* x, t_symbol* key, t_atom_long* value);
KEL_API t_kel_err object_obex_lookupsym(void* x, t_symbol* key, t_symbol** value);
KEL_API t_kel_err object_obex_store(void* x, t_symbol* key, t_object* value);
KEL_API t_kel_err object_obex_storeflags(void* x, t_symbol* key, void* value, long flags);
KEL_API t_kel_err object_obex_storelong(void* x, t_symbol* key, t_atom_long value);
KEL_API t_kel_err object_obex_storesym(void* x, t_symbol* key, t_symbol* value);
// Removes the entry without freeing it; -1 when the object has no table or no such key.
KEL_API t_kel_err object_obex_chuck(void* x, t_symbol* key);
// The object's table (opaque) or null.
KEL_API void* object_obex_get(void* x);
// Sends the message out of the outlet stored under "dumpout".
KEL_API t_kel_err object_obex_dumpout(void* x, t_symbol* s, long ac, t_atom* av);
// Marks that freeing the object must purge its clocks / queue elements.
KEL_API void object_obex_needsschedpurge_set(void* x, long flag);
KEL_API void object_obex_needsqueuepurge_set(void* x, long flag);
// While on, the object's notifications also reach its own "notify"; -1 without a table.
KEL_API t_kel_err object_obex_autostimulate_set(void* x, long flag);

KEL_END_C

#endif
