// The table of the calls the MIDI layer makes into the layers built on it.
#include "media/midi/kel_midi_hooks.h"

KEL_API t_midi_hooks* midi_hooks(void) {
    static t_midi_hooks table{};
    return &table;
}
