// Points where the MIDI layer calls into the layers built on it: the windows and the
// application. Each layer fills its own fields during start-up; a null field does nothing
// (no menu to choose a port from, no setup window, no debug output).
#ifndef KEL_MIDI_HOOKS_H
#define KEL_MIDI_HOOKS_H

#include "kernel/kel_types.h"

KEL_BEGIN_C

typedef struct _midi_hooks {
    // A port chooser (ui/): a menu of the items ("-" a separator) with the checked item (from
    // 1) ticked, its left edge dx and the checked item dy from the mouse; the item chosen,
    // from 1, or 0.
    long (*choose_at_mouse)(long count, t_symbol** items, long checked, long dx, long dy);
    // The MIDI Setup window (ui/): shown, and told that the ports changed.
    void (*setup_show)(void);
    void (*setup_invalidate)(void);
    // The application's "debug" switch (app/): nonzero while the packet queue reports.
    long (*debugging)(void);
} t_midi_hooks;

// The one table; fields are filled during start-up.
KEL_API t_midi_hooks* midi_hooks(void);

KEL_END_C

#endif
