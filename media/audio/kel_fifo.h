// The bounded recent-items list: newest first, at most a maximum count; the items are
// never freed by the list (they are symbols or other things owned elsewhere).
#ifndef KEL_FIFO_H
#define KEL_FIFO_H

#include "kernel/kel_types.h"

KEL_BEGIN_C

typedef struct _fifo t_fifo;

// Flags of fifo_symbols_fromatoms.
enum { FIFO_FLAG_UNIQUE = 2, FIFO_FLAG_FIRSTTOLAST = 4 };

KEL_API t_fifo* fifo_new(long maxcount);
KEL_API long fifo_getitemcount(t_fifo* x);
// Puts the item first; answers the oldest item when it fell out, else null.
KEL_API void* fifo_add(t_fifo* x, void* item);
KEL_API void* fifo_add_unique(t_fifo* x, void* item);
KEL_API void fifo_deleteindex(t_fifo* x, long index);
KEL_API void fifo_clear(t_fifo* x);
KEL_API long fifo_contains(t_fifo* x, void* item);
KEL_API void fifo_getall_newestfirst(t_fifo* x, long* count, void*** items);
KEL_API void fifo_symbols_toatoms_newestfirst(t_fifo* x, long* count, t_atom** atoms);
KEL_API void fifo_symbols_fromatoms(t_fifo* x, long count, t_atom* atoms, long flags);

KEL_END_C

#endif
