// libjack as Kel's sound devices and its JACK MIDI driver meet it.
#ifndef KEL_JACKLIB_H
#define KEL_JACKLIB_H

#include "kernel/kel_types.h"

// The library's own messages silenced, process-wide, before anything asks it for a server;
// 0 when the library is not installed.
KEL_API long kel_jack_quiet(void);
// Whether a JACK server may run (its socket is there; 1 when that cannot be told), without
// the library's milliseconds of asking.
KEL_API long kel_jack_server_may_run(void);

#endif
