// Whether freeing an object would do anything but give memory back.
#ifndef KEL_QUIETFREE_H
#define KEL_QUIETFREE_H

#include "kernel/kel.h"

KEL_BEGIN_C
// True when freeing x would only give memory back: it is not registered, attached,
// subscribed or bound to a global name, it has no clocks, queue elements or extra entries,
// and (unless own_free) no free method in its class or above. An ending process may
// leave such an object to the exit.
KEL_API long object_freeisquiet(void* x, long own_free);
KEL_END_C

#endif
