// The MIDI file store "jmidifile": the records its users hand it, and the check every
// Standard MIDI File passes before the toolkit reads it.
#ifndef KEL_MIDIFILE_H
#define KEL_MIDIFILE_H

#include <stddef.h>

#include "kernel/kel_types.h"

KEL_BEGIN_C

// One event as "getevent" fills it; the bytes belong to the store and stay valid until it changes.
typedef struct _midifile_event {
    double time;            // milliseconds from the sequence's start
    t_atom_long length;
    unsigned char* bytes;
} t_midifile_event;

// One recorded byte for "addbyte".
typedef struct _midifile_byte {
    double time;            // milliseconds
    unsigned char byte;
} t_midifile_byte;

// Limits on what a file may hold; bigger files are refused rather than read.
enum { SMF_MAX_BYTES = 16 * 1024 * 1024, SMF_MAX_EVENTS = 2000000 };

typedef struct _smf_info {
    long format;            // 0, 1 or 2
    long tracks;            // "MTrk" chunks
    long division;          // the header's time division word
    long events;            // events of all tracks, meta and end-of-track included
} t_smf_info;

// Walks the whole file: every chunk length, delta time and event length must stay inside
// the file and its chunk. Null when the file is sound, else the reason; info may be null.
KEL_API const char* smf_check(const unsigned char* data, size_t size, t_smf_info* info);

// Registers "jmidifile" in the "nobox" name space (in builds with the toolkit).
KEL_API void jmidifile_initclass(void);

KEL_END_C

#endif
