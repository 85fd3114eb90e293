// Routing and event box classes: active, error, gate, grab, key and keyup.
#ifndef KEL_ROUTING_H
#define KEL_ROUTING_H
#include "kernel/kel_types.h"

KEL_BEGIN_C

KEL_API void active_initclass(void);
KEL_API void gate_initclass(void);
KEL_API void grab_initclass(void);
KEL_API void key_initclass(void);
KEL_API void keyup_initclass(void);
KEL_API void error_initclass(void);

// The four application-wide outlets of "key" (up 0) or "keyup" (up 1): character,
// platform key code, modifiers, platform-independent key code. All null until the
// first object of that class is made. The keyboard routines send through them.
KEL_API long key_getoutlets(long up, void** outlets);

KEL_END_C

#endif
