// The "preset" box: numbered slots of recorded object states. Objects take part by
// answering "preset" with one of the recording calls below.
#ifndef KEL_PRESET_H
#define KEL_PRESET_H

#include "kernel/kel_types.h"

KEL_BEGIN_C

// Record one message for the store in progress on this thread; nothing otherwise.
KEL_API void preset_int(t_object* x, t_atom_long n);
KEL_API void preset_set(t_object* x, t_atom_long n);
// Format characters: 'o' object, 's' symbol, 'l' 32-bit integer, 'f' float; the message
// must start with the object, its class name and a selector ("ossl").
KEL_API void preset_store(const char* fmt, ...);

// Registers "preset" (box), the slot record and the old-patcher collector.
KEL_API void jpreset_initclass(void);
// The presets' file format, known from the start whether or not a preset box is made.
KEL_API void jpreset_addfileformat(void);
// The collector of old text patchers' "append" lines, bound to "#X" while it lives.
KEL_API void* vpreset_new(void);

KEL_END_C

#endif
