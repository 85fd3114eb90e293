// The MIDI sequencer record "cuelog" and the parts of it the score follower "follow" reuses.
#ifndef KEL_CUELOG_H
#define KEL_CUELOG_H

#include "kernel/kel.h"
#include "media/midi/kel_midifile.h"
#include "sched/kel_sched.h"

KEL_BEGIN_C

typedef struct _midicuelog t_midicuelog;
// Where played bytes go: cuelog's data outlet, the follower's parser.
typedef void (*t_midicuelog_emit)(t_midicuelog* x, t_atom_long byte);

struct _midicuelog {
    t_object m_ob;
    void* m_out;              // data outlet (left)
    void* m_done;             // done outlet (right); null for the follower
    int64_t m_ticks;          // "tick"s since the last start
    int64_t m_lasttick;       // scheduler time of the last tick, whole ms
    double m_sync;            // 0 own clock, -1 driven by "tick"
    t_clock* m_clock;
    double m_recstart;
    t_symbol* m_name;
    char m_playing;
    char m_recording;
    char m_following;
    char m_insysex;
    char m_fileop;            // pending file operation: 0 read, 1 write
    t_object* m_store;        // the "jmidifile"
    int64_t m_index;          // event due next
    double m_scale;           // real ms per sequence ms
    double m_pos;             // play position, sequence ms
    double m_offset;          // added to recorded times
    t_midicuelog_emit m_emit;
};

KEL_API void midicuelog_initclass(void);
KEL_API void follow_initclass(void);
KEL_API void* midicuelog_new(t_symbol* s, long ac, t_atom* av);
KEL_API void midicuelog_free(t_midicuelog* x);

// For the follower: set-up of the sequencer part (clock and store), its free, the shared messages.
KEL_API long midicuelog_setup(t_midicuelog* x);
KEL_API void midicuelog_release(t_midicuelog* x);
KEL_API void midicuelog_addmethods(t_class* c);
KEL_API void midicuelog_stop(t_midicuelog* x);
KEL_API void midicuelog_record(t_midicuelog* x);
KEL_API void midicuelog_recordbyte(t_midicuelog* x, t_atom_long b);
// Reads a file located by name (MIDI or text); 0 on success. "could not locate" is posted unless quiet.
KEL_API long midicuelog_readnamed(t_midicuelog* x, t_symbol* name, long quiet);
KEL_API long midicuelog_numevents(t_midicuelog* x);
KEL_API long midicuelog_getevent(t_midicuelog* x, int64_t index, t_midifile_event* ev);

// The text a "dump" shows: every byte as "%d " with a line break after every eighth.
KEL_API char* midicuelog_dumptext(const unsigned char* data, size_t size);
// Until the shared text editor exists, "dump" hands its text to this (null: an error).
typedef void (*t_midicuelog_textwindow)(const char* title, const char* text);
KEL_API t_midicuelog_textwindow midicuelog_settextwindow(t_midicuelog_textwindow fn);

KEL_END_C

#endif
