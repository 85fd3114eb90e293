// The MIDI Setup window (one for the run): opened or brought to the front, redrawn after
// the ports changed, and its parts while it is open.
#pragma once
#include "kernel/kel.h"

KEL_API void midisetup_show(void);
KEL_API void midisetup_invalidate(void);
KEL_API t_object* midisetup_parts(t_object** patcher);
